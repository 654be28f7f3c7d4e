// The entry points of vgcontext.
#include <cmath>
#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/vgcontext.h"
#include "objects/registry.h"
#include "backend/drawing_surface.h"
#include "backend/stroke.h"
#include "objects/vgnamespace.h"
#include "raster/rasterizer.h"
#include "objects/vgpaint.h"
#include "objects/vgpathsegments.h"
#include "utils/hash.h"

extern "C" {

VG_API_CALL VGErrorCode VG_API_ENTRY vgGetError(void) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_NO_CONTEXT_ERROR;
  VGErrorCode error = static_cast<VGErrorCode>(context->error);
  context->error = VG_NO_ERROR;
  return error;
}

// Drawing is finished when each drawing call returns.
VG_API_CALL void VG_API_ENTRY vgFlush(void) VG_API_EXIT {}
VG_API_CALL void VG_API_ENTRY vgFinish(void) VG_API_EXIT {}

}  // extern "C"
