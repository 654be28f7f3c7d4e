#include "openvg/rendering/cpx/cpxcompositing.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "openvg/rendering/vgpaintstate.h"
#include "openvg/vgcontext.h"
#include "openvg/vgpaint.h"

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

void blendRewrite(PaintDrawState* state, i32 opaque) {
  if (opaque) state->blendMode = blendForOpaqueSource(state->blendMode);
  if (state->blendMode == VG_BLEND_CLEAR_BRL) state->blendMode = VG_BLEND_SRC;
}

}  // namespace

void cpxCompositingSimplifyPathBlend(PaintDrawState* state, const Context* context) {
  blendRewrite(state, paintDrawStateIsOpaque(state, 1, context));
}

void cpxCompositingSimplifyImageBlend(PaintDrawState* state, const Context* context) {
  const f32 scale = context->effectiveColorTransform[3];
  const f32 oneMinusBias = 1.0f - context->effectiveColorTransform[7];
  const i32 transformed = state->colorTransformOn;
  const ObjectHeader* image = reinterpret_cast<const ObjectHeader*>(state->image);
  const i32 imageOpaque = image ? paintImageIsOpaque(image) : 0;
  i32 opaque = 0;
  switch (state->imageMode) {
    case VG_DRAW_IMAGE_NORMAL:
      // An image with alpha is opaque only when the transform lifts every
      // alpha to 1.
      opaque = imageOpaque ? !transformed || oneMinusBias <= scale
                           : transformed && scale >= 0.0f && context->effectiveColorTransform[7] >= 1.0f;
      break;
    case VG_DRAW_IMAGE_MULTIPLY:
      // Paint and texel are multiplied with truncation, so an opaque pair
      // gives alpha 254, not 255; the draw is still turned into a copy, and
      // a fully covered pixel receives that 254.
      opaque = imageOpaque && paintDrawStateIsOpaque(state, 0, context) && (!transformed || oneMinusBias <= scale);
      break;
    default:  // VG_DRAW_IMAGE_STENCIL: per-channel alphas
      opaque = 0;
      break;
  }
  blendRewrite(state, opaque);
}
