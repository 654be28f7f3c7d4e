// The blend of a span's groups of four pixels, for the fillers of one mode
// and for the filler that serves every mode: the mode's blend fixed at
// compile time, or the draw's mode chosen once per call from a table of
// four-pixel blends, one per blend index, each blendLanes (or, for the
// stencil blend, blendLanesStencil) of the index's policy. The words are
// those of the mode's policy (blendPixel, blendPixelStencil) either way.
#pragma once

#include "fillers/filler_runs.h"
#include "fillers/span_lanes_blend.h"
#include "pixels/blend_modes.h"
#include "utils/numeric.h"

// The blend policy of a filler that serves every mode: the mode comes from
// the filler state, once per call, and blendPixel dispatches it per pixel.
struct BlendOfDraw {
  static constexpr i32 kIndex = -1;
};

#if ZN_FILLER_SSE2

// The blend of four source words s over four destination words d.
typedef __m128i (*BlendLanesFunction)(__m128i d, __m128i s);

// The four-pixel blend of a blend index (0 to kBlendIndexCount - 1); a
// value that is no blend mode blends as Src does (blendPixel gives the
// source back), though without Src's copy at full weight.
BlendLanesFunction blendLanesOfIndex(i32 index);

// The blend of a span's groups of four pixels under the policy Blend:
//   src               the mode is Src (the paint's word stored at full weight)
//   four(d, s)        the blend of four premultiplied words
//   one(s, d)         the blend of one pixel, as the frame's per-pixel loop takes it
template <class Blend>
struct SpanLanesBlend {
  static constexpr bool src = Blend::kIndex == kBlendIndexSrc;

  explicit SpanLanesBlend(i32) {}
  __attribute__((always_inline)) __m128i four(__m128i d, __m128i s) { return blendLanes<Blend>(d, s); }
  static u32 one(u32 s, u32 d) { return Blend::blend(s, d); }
};

// The same for the draw's mode, chosen once.
template <>
struct SpanLanesBlend<BlendOfDraw> {
  BlendLanesFunction function;
  i32 mode;
  bool src;

  explicit SpanLanesBlend(i32 drawMode)
      : function(blendLanesOfIndex(blendIndex(drawMode))),
        mode(drawMode),
        src(blendIndex(drawMode) == kBlendIndexSrc) {}
  __attribute__((always_inline)) __m128i four(__m128i d, __m128i s) { return function(d, s); }
  u32 one(u32 s, u32 d) const { return blendPixel(mode, s, d); }
};

// The stencil blend of four source words s with their per-channel source
// alphas over four destination words d.
typedef __m128i (*BlendLanesStencilFunction)(__m128i d, __m128i s, __m128i alphas);

// The four-pixel stencil blend of a blend index, as blendLanesOfIndex.
BlendLanesStencilFunction blendLanesStencilOfIndex(i32 index);

// The stencil blend of a span's groups of four pixels, for a cursor whose
// values come with their source alphas: the cursor's alphas of its last
// four values (at `fourAlphas`) or of its last value (at `oneAlpha`) weight
// the destination. The draw's mode is chosen once per call, for the
// fillers of every mode (a stencil draw's sampled texels cost far more
// than the call).
struct SpanLanesStencilBlend {
  BlendLanesStencilFunction function;
  const __m128i* fourAlphas;
  const u32* oneAlpha;
  i32 mode;
  bool src;

  SpanLanesStencilBlend(i32 drawMode, const __m128i* four, const u32* one)
      : function(blendLanesStencilOfIndex(blendIndex(drawMode))),
        fourAlphas(four),
        oneAlpha(one),
        mode(drawMode),
        src(blendIndex(drawMode) == kBlendIndexSrc) {}
  __attribute__((always_inline)) __m128i four(__m128i d, __m128i s) { return function(d, s, *fourAlphas); }
  u32 one(u32 s, u32 d) const { return blendPixelStencil(mode, s, *oneAlpha, d); }
};

#endif
