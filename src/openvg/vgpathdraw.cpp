// The entry points of vgpathdraw.
#include <VG/openvg.h>

#include "objects/vgpathdraw.h"
#include "backend/cpxprimitives.h"
#include "backend/drawing_surface.h"
#include "backend/fill_cache_draw.h"
#include "backend/primitives.h"
#include "backend/stroke.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcliplayers.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "objects/vgpaintstate.h"
#include "objects/vgpath.h"
#include "objects/vgpathflatten.h"
#include "objects/vgpathmeasure.h"

extern "C" {

VG_API_CALL void VG_API_ENTRY vgDrawPath(VGPath handle, VGbitfield paintModes) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  // The handle is judged before the paint modes.
  PathObject* path = pathOrBadHandle(context, handle);
  if (!path) return;
  if (paintModes != VG_STROKE_PATH && paintModes != VG_FILL_PATH && paintModes != (VG_STROKE_PATH | VG_FILL_PATH)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  const i32 modes = static_cast<i32>(paintModes);
  if (!pathDraw(context, surface, path, modes)) {
    contextCompact(context, kCompactRecovery);
    // Compaction may move paths: look the path up again. A draw that had
    // written pixels before it failed is not repeated, so that nothing is
    // blended twice.
    path = pathFromHandle(context, handle);
    if (!context->drawRetryAllowed || !path || !pathDraw(context, surface, path, modes)) {
      contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
      return;
    }
  }
  contextTick(context);
}

}  // extern "C"
