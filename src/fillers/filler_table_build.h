// Path filler tables built at compile time: an entry for every paint kind,
// blend index and mask use, each pathFiller of its own slot, so that no
// filler can sit under the wrong slot.
#pragma once

#include <utility>

#include "fillers/fillers.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"
#include "pixels/blend_modes.h"

// The filler of a slot on surfaces of the pixel form Pixels: null for the
// modes that draw nothing and, with kLanesOnly, for the paints whose cursor
// cannot give four colours at once and for every mode but Src and SrcOver
// (a filler of its own per mode, paint and mask use costs about 5 KB of
// code; the other modes share one filler per paint and mask use that takes
// the mode per call, four pixels at a time through the mode's four-pixel
// blend chosen once).
template <class Pixels, bool kLanesOnly, i32 kKind, class Blend, bool kMasked>
constexpr SpanFiller pathFillerSlot() {
  using Paint = typename PaintPolicyOf<kKind>::Type;
  constexpr bool kLanes = paintHasLanes<Paint>();
  constexpr bool kSourceMode = Blend::kIndex == kBlendIndexSrc || Blend::kIndex == kBlendIndexSrcOver;
  if constexpr (Blend::kDraws && (!kLanesOnly || (kLanes && kSourceMode))) {
    return &pathFiller<Paint, Blend, kMasked, Pixels>;
  } else {
    return nullptr;
  }
}

template <class Pixels, bool kLanesOnly, i32 kKind, i32... kBlend>
constexpr void pathFillerTableKind(FillerTable* table, std::integer_sequence<i32, kBlend...>) {
  ((table->paint[kKind][kBlend][0] = pathFillerSlot<Pixels, kLanesOnly, kKind, BlendPolicyAt<kBlend>, false>()), ...);
  ((table->paint[kKind][kBlend][1] = pathFillerSlot<Pixels, kLanesOnly, kKind, BlendPolicyAt<kBlend>, true>()), ...);
}

template <class Pixels, bool kLanesOnly, i32... kKind>
constexpr FillerTable pathFillerTableBuild(std::integer_sequence<i32, kKind...>) {
  FillerTable table{};
  (pathFillerTableKind<Pixels, kLanesOnly, kKind>(&table, std::make_integer_sequence<i32, kBlendIndexCount>{}), ...);
  return table;
}

// The path part of a table (the image part left null).
template <class Pixels, bool kLanesOnly>
constexpr FillerTable pathFillerTableBuild() {
  return pathFillerTableBuild<Pixels, kLanesOnly>(std::make_integer_sequence<i32, kPaintKindCount>{});
}
