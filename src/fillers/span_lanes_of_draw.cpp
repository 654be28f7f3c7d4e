// The tables of four-pixel blends by blend index, normal and stencil,
// generated from blendLanes and blendLanesStencil over the policy list, so
// that no entry can sit under the wrong index.
#include "fillers/span_lanes_of_draw.h"

#include <utility>

#if ZN_FILLER_SSE2

namespace {

template <class Blend>
__m128i blendLanesOf(__m128i d, __m128i s) {
  return blendLanes<Blend>(d, s);
}

template <class Blend>
__m128i blendLanesStencilOf(__m128i d, __m128i s, __m128i alphas) {
  return blendLanesStencil<Blend>(d, s, alphas);
}

struct BlendLanesTable {
  BlendLanesFunction byIndex[kBlendIndexCount];
  BlendLanesStencilFunction stencilByIndex[kBlendIndexCount];
};

template <i32... kIndex>
constexpr BlendLanesTable blendLanesTableMake(std::integer_sequence<i32, kIndex...>) {
  return BlendLanesTable{{&blendLanesOf<BlendPolicyAt<kIndex>>...}, {&blendLanesStencilOf<BlendPolicyAt<kIndex>>...}};
}

constexpr BlendLanesTable kBlendLanesTable = blendLanesTableMake(std::make_integer_sequence<i32, kBlendIndexCount>{});

}  // namespace

BlendLanesFunction blendLanesOfIndex(i32 index) {
  if (index < 0 || index >= kBlendIndexCount) return kBlendLanesTable.byIndex[kBlendIndexSrc];
  return kBlendLanesTable.byIndex[index];
}

BlendLanesStencilFunction blendLanesStencilOfIndex(i32 index) {
  if (index < 0 || index >= kBlendIndexCount) return kBlendLanesTable.stencilByIndex[kBlendIndexSrc];
  return kBlendLanesTable.stencilByIndex[index];
}

#endif
