#include "backend/cpxcompositing.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "fillers/paint_draw_state.h"

namespace {

// The mode that gives the same result as `mode` for an opaque source.
i32 blendForOpaqueSource(i32 mode) {
  switch (mode) {
    case VG_BLEND_SRC_OVER:
      return VG_BLEND_SRC;
    case VG_BLEND_DST_IN:  // the destination times an alpha of 1
      return VG_BLEND_DST_BRL;
    case VG_BLEND_SRC_ATOP_BRL:
      return VG_BLEND_SRC_IN;
    case VG_BLEND_XOR_BRL:
      return VG_BLEND_SRC_OUT_BRL;
    default:
      return mode;
  }
}

}  // namespace

void cpxCompositingSimplify(PaintDrawState* state, i32 opaqueSource) {
  if (opaqueSource) state->blendMode = blendForOpaqueSource(state->blendMode);
  if (state->blendMode == VG_BLEND_CLEAR_BRL) state->blendMode = VG_BLEND_SRC;
}
