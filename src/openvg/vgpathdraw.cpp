// vgDrawPath: the entry point that fills and strokes a path into the
// current surface.
#include <VG/openvg.h>

#include "main.h"
#include "openvg/rendering/vgprimitives.h"
#include "openvg/vgcontext.h"
#include "openvg/vgnamespace.h"
#include "openvg/vgpath.h"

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
  if (!primitivesDrawPath(context, surface, path, modes)) {
    contextCompact(context, kCompactRecovery);
    // Compaction may move paths: look the path up again. A draw that had
    // written pixels before it failed is not repeated, so that nothing is
    // blended twice.
    path = pathFromHandle(context, handle);
    if (!context->drawRetryAllowed || !path || !primitivesDrawPath(context, surface, path, modes)) {
      contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
      return;
    }
  }
  contextTick(context);
}

}  // extern "C"
