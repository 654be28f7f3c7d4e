// The path part of every context's filler table, generated from the filler
// template: each entry is pathFiller of its paint kind, blend mode and mask
// use, so the table cannot list a filler under the wrong slot.
#include "fillers/filler_table_build.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"

namespace {

// Built at compile time; every context copies it.
constexpr FillerTable kPathFillerTable = pathFillerTableBuild<PixelsPremultiplied, false>();

}  // namespace

void fillerTableInit(FillerTable* table) {
  for (i32 kind = 0; kind < kPaintKindCount; ++kind)
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend)
      for (i32 masked = 0; masked < 2; ++masked)
        table->paint[kind][blend][masked] = kPathFillerTable.paint[kind][blend][masked];
}

// REPEAT patterns of the surface's format at unit scale, copied by address.
extern const SpanFiller fillerPatternRepeatSrc = &pathFiller<PaintPatternCopyPolicy, BlendSrc, false>;
extern const SpanFiller fillerPatternRepeatSrcOver = &pathFiller<PaintPatternCopyPolicy, BlendSrcOver, false>;

// REPEAT patterns of the surface's format under any affine transform, read in
// place: [bilinear][SrcOver].
extern const SpanFiller fillerPatternRepeatRead[2][2] = {
    {&pathFiller<PaintPatternRepeatPolicy<false>, BlendSrc, false>,
     &pathFiller<PaintPatternRepeatPolicy<false>, BlendSrcOver, false>},
    {&pathFiller<PaintPatternRepeatPolicy<true>, BlendSrc, false>,
     &pathFiller<PaintPatternRepeatPolicy<true>, BlendSrcOver, false>},
};
