// The span fillers of surfaces whose pixels are not premultiplied: the path
// filler body with the pixels going through premultiplied form. The
// specialised ones fix their blend at compile time (Src and SrcOver, with
// and without the mask, four pixels at a time for the paints that allow
// it); the generic one serves every other draw and takes the mode from the
// filler state: four pixels at a time as well for those paints, through the
// mode's four-pixel blend chosen once per call, one filler per paint kind
// and mask use rather than one per mode.
#include "fillers/fillers.h"

#include <utility>

#include "fillers/filler_table_build.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"

namespace {

// The filler of a paint kind and blend policy without the mask.
template <class Paint, class Blend>
constexpr SpanFiller kUnmasked = &pathFiller<Paint, Blend, false, PixelsUnpremultiplied>;

// The generic fillers, by paint kind and mask use; the blend mode is the
// draw's (its four-pixel blend, for the paints with lanes, chosen once per
// call).
template <i32 kKind, bool kMasked>
constexpr SpanFiller kOfDraw =
    &pathFiller<typename PaintPolicyOf<kKind>::Type, BlendOfDraw, kMasked, PixelsUnpremultiplied>;

struct FillersOfDraw {
  SpanFiller byKind[kPaintKindCount][2];
};

template <i32... kKind>
constexpr FillersOfDraw fillersOfDrawMake(std::integer_sequence<i32, kKind...>) {
  return FillersOfDraw{{{kOfDraw<kKind, false>, kOfDraw<kKind, true>}...}};
}

constexpr FillersOfDraw kFillersOfDraw = fillersOfDrawMake(std::make_integer_sequence<i32, kPaintKindCount>{});

// The fillers of Src and SrcOver for the paints whose cursor gives four
// colours at once (the span lanes), with and without the mask: null for
// the other paints and modes.
constexpr FillerTable kFillersOfMode = pathFillerTableBuild<PixelsUnpremultiplied, true>();

}  // namespace

extern const SpanFiller fillerUnpremultipliedSrcColor = kUnmasked<PaintColorPolicy, BlendSrc>;
extern const SpanFiller fillerUnpremultipliedSrcLinear = kUnmasked<PaintLinearPolicy, BlendSrc>;
extern const SpanFiller fillerUnpremultipliedSrcRadial = kUnmasked<PaintRadialPolicy, BlendSrc>;
extern const SpanFiller fillerUnpremultipliedSrcOverColor = kUnmasked<PaintColorPolicy, BlendSrcOver>;
extern const SpanFiller fillerUnpremultipliedSrcOverLinear = kUnmasked<PaintLinearPolicy, BlendSrcOver>;
extern const SpanFiller fillerUnpremultipliedSrcOverRadial = kUnmasked<PaintRadialPolicy, BlendSrcOver>;
extern const SpanFiller fillerUnpremultipliedPatternRepeatSrc = kUnmasked<PaintPatternCopyPolicy, BlendSrc>;
extern const SpanFiller fillerUnpremultipliedPatternRepeatSrcOver = kUnmasked<PaintPatternCopyPolicy, BlendSrcOver>;

SpanFiller fillerUnpremultipliedOfMode(i32 kind, i32 blend, i32 masked) {
  if (kind < 0 || kind >= kPaintKindCount || blend < 0 || blend >= kBlendIndexCount) return nullptr;
  return kFillersOfMode.paint[kind][blend][masked ? 1 : 0];
}

void fillerUnpremultipliedGeneric(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  const i32 kind = paintKindIndex(fs->paintType);
  kFillersOfDraw.byKind[kind < 0 ? kPaintKindColor : kind][fs->masking ? 1 : 0](surface, fs, y, xFirst, xLast);
}
