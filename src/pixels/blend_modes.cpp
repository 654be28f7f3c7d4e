// The run-time blend: one table of the policies' functions, in index order.
#include "pixels/blend_modes.h"

namespace {

struct BlendDispatch {
  BlendFunction normal[kBlendIndexCount];
  BlendStencilFunction stencil[kBlendIndexCount];
};

// Entry i of each array is the policy of blend index i: the policy list is
// checked to be in index order where it is declared.
template <class... Policies>
constexpr BlendDispatch blendDispatchMake(BlendPolicyList<Policies...>) {
  return BlendDispatch{{&Policies::blend...}, {&Policies::blendStencil...}};
}

constexpr BlendDispatch kBlendDispatch = blendDispatchMake(BlendPolicies{});

}  // namespace

u32 blendPixel(i32 mode, u32 src, u32 dst) {
  const i32 index = blendIndex(mode);
  if (index < 0) return src;
  return kBlendDispatch.normal[index](src, dst);
}

u32 blendPixelStencil(i32 mode, u32 src, u32 srcAlpha, u32 dst) {
  const i32 index = blendIndex(mode);
  if (index < 0) return src;
  return kBlendDispatch.stencil[index](src, srcAlpha, dst);
}
