// vgClear: the entry point that fills a rectangle of the current surface
// with the clear colour.
#include <VG/openvg.h>

#include "objects/registry.h"
#include "backend/cpxprimitives.h"
#include "objects/namespace_life.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"

extern "C" {

VG_API_CALL void VG_API_ENTRY vgClear(VGint x, VGint y, VGint width, VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  if (width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // A clear is never repeated: part of it may already be written.
  if (!cpxClear(context, surface, x, y, width, height)) {
    contextCompact(context, kCompactRecovery);
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
  }
}

}  // extern "C"
