// One blend policy per blend mode, for the span fillers to inline.
//
// A policy is a struct with
//   static constexpr i32 kIndex;                     its blend index
//   static constexpr i32 kMode;                      its blend mode value
//   static constexpr bool kDraws;                    false for Clear and Dst, which have no filler
//   static u32 blend(u32 src, u32 dst);              the normal blend
//   static u32 blendStencil(u32 src, u32 srcAlpha, u32 dst);
//                                                    the blend with one source alpha per channel
// and nothing else, so a filler template takes it as a parameter and its
// per-pixel loop holds the formula of one mode with no dispatch.
//
// The modes come in a few shapes, each written once:
//   - Porter-Duff: a packed sum of the source scaled by a factor of the
//     destination alpha and the destination scaled by a factor of the source
//     alpha (Src, SrcOver, DstOver, SrcIn, DstIn, SrcOut, DstOut, SrcAtop,
//     DstAtop, Xor, Clear, Dst);
//   - extremum: the byte-wise minimum or maximum of source-over and
//     destination-over (Darken, Lighten);
//   - byte-wise: a saturating sum over all four bytes (Additive, Screen);
//   - separable: a per-colour-channel formula around the shared terms U, V
//     and X = U + V, with an alpha rule (Multiply, Overlay, HardLight,
//     ColorDodge, ColorBurn, SoftLight, Difference, Exclusion).
// Each shape is a template over the weighting of the destination, the only
// thing in which the stencil blend differs: the normal blend weights the
// destination by the source alpha with rounded products, the stencil blend
// by each channel's own source alpha with truncated products (and colour
// burn's product of two alphas goes the other way in each).
//
// Sums that the formulas make on whole words keep their carries between
// bytes exactly: a premultiplied surface can hold words whose colour exceeds
// their alpha, and every filler must give the same word for them as
// blendPixel does.
#pragma once

#include "pixels/blend_arithmetic.h"

// ---------------------------------------------------------------------------
// Channel helpers

inline i32 blendClampByte(i32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// ifTrue when condition holds, else ifFalse, by masking: both values are
// already formed, and a per-channel data-dependent branch would mispredict.
inline i32 blendSelect(bool condition, i32 ifTrue, i32 ifFalse) {
  return ifFalse ^ ((ifTrue ^ ifFalse) & -static_cast<i32>(condition));
}

// Rounded and truncated products of two bytes, on signed channel values.
inline i32 blendMulRound(i32 x, i32 a) { return static_cast<i32>(mulDiv255(static_cast<u32>(x), static_cast<u32>(a))); }
inline i32 blendMulTrunc(i32 x, i32 a) { return (x * a) >> 8; }

// floor(sqrt(v)) for v below 2^16, one result bit per step, without a
// branch or a division.
inline i32 isqrt16(u32 v) {
  u32 root = 0;
  for (u32 bit = 1u << 14; bit != 0; bit >>= 2) {
    const u32 trial = root + bit;
    const u32 take = 0u - static_cast<u32>(v >= trial);  // all ones when this bit is set
    v -= trial & take;
    root = (root >> 1) + (bit & take);
  }
  return static_cast<i32>(root);
}

// Byte-wise unsigned minimum and maximum of two words. The mask has 0xFF in
// each byte where p's byte is at least q's: the low seven bits are compared
// by a subtraction that cannot borrow across bytes (p's top bit forced on,
// q's forced off), and where the top bits differ they decide alone.
inline u32 bytesAtLeastMask(u32 p, u32 q) {
  const u32 low = (p | 0x80808080u) - (q & 0x7F7F7F7Fu);
  const u32 differ = p ^ q;
  const u32 atLeast = ((differ & p) | (~differ & low)) & 0x80808080u;
  return (atLeast >> 7) * 0xFFu;
}
inline u32 bytesMin(u32 p, u32 q) {
  const u32 mask = bytesAtLeastMask(p, q);
  return (q & mask) | (p & ~mask);
}
inline u32 bytesMax(u32 p, u32 q) {
  const u32 mask = bytesAtLeastMask(p, q);
  return (p & mask) | (q & ~mask);
}

// ---------------------------------------------------------------------------
// Destination weighting

// The normal blend: every source alpha is Sa, and the destination is scaled
// with rounded products. srcAlpha is ignored.
struct BlendWeightsNormal {
  // The source alpha that weights channel `shift` (alpha byte at 24).
  static inline i32 channelAlpha(u32 /*srcAlpha*/, i32 sa, u32 /*shift*/) { return sa; }
  // Every destination byte times its source alpha: Dx·Sa/255.
  static inline u32 dstScale(u32 d, u32 /*srcAlpha*/, u32 sa) { return mulDiv255Word(d, sa); }
  // Every destination byte times one minus its source alpha: V.
  static inline u32 dstScaleOutside(u32 d, u32 /*srcAlpha*/, u32 sa) { return mulDiv255Word(d, 255u - sa); }
  // One destination channel times its source alpha.
  static inline i32 dstWeight(i32 dc, i32 ac) { return blendMulRound(dc, ac); }
  // The product of the two alphas that colour burn subtracts. It is
  // truncated here but rounded in the stencil blend; results depend on
  // both choices.
  static inline i32 burnAlphaProduct(i32 ac, i32 da) { return blendMulTrunc(ac, da); }
};

// The stencil blend: each byte of srcAlpha weights its own channel, and the
// destination is scaled with truncated products.
struct BlendWeightsStencil {
  static inline i32 channelAlpha(u32 srcAlpha, i32 /*sa*/, u32 shift) {
    return static_cast<i32>((srcAlpha >> shift) & 0xFFu);
  }
  static inline u32 dstScale(u32 d, u32 srcAlpha, u32 /*sa*/) { return mulDiv256Bytes(d, srcAlpha); }
  static inline u32 dstScaleOutside(u32 d, u32 srcAlpha, u32 /*sa*/) { return mulDiv256Bytes(d, ~srcAlpha); }
  static inline i32 dstWeight(i32 dc, i32 ac) { return blendMulTrunc(dc, ac); }
  static inline i32 burnAlphaProduct(i32 ac, i32 da) { return blendMulRound(ac, da); }
};

// ---------------------------------------------------------------------------
// Porter-Duff shape: R = (S · Fs) + (D · Fd) as one packed 32-bit sum, or,
// for the atop modes, a 24-bit packed sum of the colour bytes (a carry out
// of red is dropped) under an alpha taken from one of the words.

enum class BlendSrcFactor { kZero, kOne, kDstAlpha, kOneMinusDstAlpha };
enum class BlendDstFactor { kZero, kOne, kSrcAlpha, kOneMinusSrcAlpha };
enum class BlendAlphaFrom { kSum, kSrc, kDst };

template <BlendSrcFactor kSrcFactor>
inline u32 blendSrcTerm(u32 s, u32 da) {
  if constexpr (kSrcFactor == BlendSrcFactor::kZero) return 0;
  if constexpr (kSrcFactor == BlendSrcFactor::kOne) return s;
  if constexpr (kSrcFactor == BlendSrcFactor::kDstAlpha) return mulDiv255Word(s, da);
  if constexpr (kSrcFactor == BlendSrcFactor::kOneMinusDstAlpha) return mulDiv255Word(s, 255u - da);
}

template <BlendDstFactor kDstFactor, class W>
inline u32 blendDstTerm(u32 d, u32 srcAlpha, u32 sa) {
  if constexpr (kDstFactor == BlendDstFactor::kZero) return 0;
  if constexpr (kDstFactor == BlendDstFactor::kOne) return d;
  if constexpr (kDstFactor == BlendDstFactor::kSrcAlpha) return W::dstScale(d, srcAlpha, sa);
  if constexpr (kDstFactor == BlendDstFactor::kOneMinusSrcAlpha) return W::dstScaleOutside(d, srcAlpha, sa);
}

template <BlendSrcFactor kSrcFactor, BlendDstFactor kDstFactor, BlendAlphaFrom kAlpha>
struct BlendPorterDuff {
  template <class W>
  static inline u32 apply(u32 s, u32 srcAlpha, u32 d) {
    const u32 sum = blendSrcTerm<kSrcFactor>(s, d >> 24) + blendDstTerm<kDstFactor, W>(d, srcAlpha, s >> 24);
    if constexpr (kAlpha == BlendAlphaFrom::kSum) return sum;
    if constexpr (kAlpha == BlendAlphaFrom::kSrc) return (sum & 0x00FFFFFFu) | (s & 0xFF000000u);
    if constexpr (kAlpha == BlendAlphaFrom::kDst) return (sum & 0x00FFFFFFu) | (d & 0xFF000000u);
  }
};

// ---------------------------------------------------------------------------
// Extremum shape: the byte-wise minimum or maximum of S + V and D + U, both
// packed sums (source-over and destination-over).

template <bool kLighter>
struct BlendExtremum {
  template <class W>
  static inline u32 apply(u32 s, u32 srcAlpha, u32 d) {
    const u32 srcOver = s + W::dstScaleOutside(d, srcAlpha, s >> 24);
    const u32 dstOver = d + mulDiv255Word(s, 255u - (d >> 24));
    if constexpr (kLighter) return bytesMax(srcOver, dstOver);
    return bytesMin(srcOver, dstOver);
  }
};

// ---------------------------------------------------------------------------
// Byte-wise shapes: the same saturating formula in all four bytes, with no
// destination weighting, so both blends agree.

struct BlendAdditiveShape {
  template <class W>
  static inline u32 apply(u32 s, u32 /*srcAlpha*/, u32 d) {
    return bytesAddSaturate(s, d);
  }
};

// Sx + (255 - Sx)·Dx/256, truncated, saturated per byte.
struct BlendScreenShape {
  template <class W>
  static inline u32 apply(u32 s, u32 /*srcAlpha*/, u32 d) {
    return bytesAddSaturate(s, mulDiv256Bytes(~s, d));
  }
};

// ---------------------------------------------------------------------------
// Separable shape: one formula per colour channel, from the channel's bytes
// and the words' shared terms, clamped to 0..255; the alpha byte from an
// alpha rule.

// What a channel formula may use. U = the source outside the destination
// (bytes Sx·(255 - Da)/255, rounded), V = the destination outside the source
// (weighted by the blend's destination weighting), X = U + V as one packed
// sum, so x carries what the lower channel passed up.
struct BlendChannel {
  i32 s, d;     // source and destination byte of the channel
  i32 a;        // the channel's source alpha (Sa in the normal blend)
  i32 sa, da;   // source and destination alpha bytes
  i32 u, v, x;  // the channel's bytes of U, V and X
};

// The words' shared terms, formed once per pixel; the channel formulas take
// their bytes.
struct BlendTerms {
  u32 s, srcAlpha, d;
  u32 u, v, x;
  i32 sa, da;
};

template <class W>
inline BlendTerms blendTerms(u32 s, u32 srcAlpha, u32 d) {
  BlendTerms t;
  t.s = s;
  t.srcAlpha = srcAlpha;
  t.d = d;
  t.sa = static_cast<i32>(s >> 24);
  t.da = static_cast<i32>(d >> 24);
  t.u = mulDiv255Word(s, 255u - (d >> 24));
  t.v = W::dstScaleOutside(d, srcAlpha, s >> 24);
  t.x = t.u + t.v;
  return t;
}

template <class W, u32 kShift>
inline BlendChannel blendChannel(const BlendTerms& t) {
  BlendChannel c;
  c.s = static_cast<i32>((t.s >> kShift) & 0xFFu);
  c.d = static_cast<i32>((t.d >> kShift) & 0xFFu);
  c.a = W::channelAlpha(t.srcAlpha, t.sa, kShift);
  c.sa = t.sa;
  c.da = t.da;
  c.u = static_cast<i32>((t.u >> kShift) & 0xFFu);
  c.v = static_cast<i32>((t.v >> kShift) & 0xFFu);
  c.x = static_cast<i32>((t.x >> kShift) & 0xFFu);
  return c;
}

// Alpha rules. Over: Sa plus the destination alpha outside the source alpha
// (rounded in the normal blend, truncated by the alpha byte of srcAlpha in
// the stencil blend); it never exceeds 255 in the normal blend, and the
// stencil blend keeps only its low byte. Truncated over: always
// Sa + Da·(255 - Sa)/256 rounded down.
struct BlendAlphaOver {
  template <class W>
  static inline u32 alpha(const BlendTerms& t) {
    const i32 aa = W::channelAlpha(t.srcAlpha, t.sa, 24);
    return static_cast<u32>(t.sa + W::dstWeight(t.da, 255 - aa)) & 0xFFu;
  }
};
struct BlendAlphaOverTruncated {
  template <class W>
  static inline u32 alpha(const BlendTerms& t) {
    return static_cast<u32>(t.sa + blendMulTrunc(t.da, 255 - t.sa));
  }
};

template <class ChannelFormula, class AlphaRule>
struct BlendSeparable {
  template <class W, u32 kShift>
  static inline u32 channel(const BlendTerms& t) {
    const i32 value = ChannelFormula::template channel<W>(blendChannel<W, kShift>(t));
    return static_cast<u32>(blendClampByte(value)) << kShift;
  }

  template <class W>
  static inline u32 apply(u32 s, u32 srcAlpha, u32 d) {
    const BlendTerms t = blendTerms<W>(s, srcAlpha, d);
    return AlphaRule::template alpha<W>(t) << 24 | channel<W, 16>(t) | channel<W, 8>(t) | channel<W, 0>(t);
  }
};

// The channel formulas. Each returns the unclamped value; the frame clamps.

// U + S·D/256 + V, byte-wise without carries (clamping stands in for the
// two saturating sums, all terms being non-negative).
struct BlendMultiplyChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    return c.u + blendMulTrunc(c.s, c.d) + c.v;
  }
};

// Overlay and hard light share their two forms and differ in the test that
// picks one: the destination channel against its alpha for overlay, the
// source channel against its alpha for hard light; equality takes the
// second form.
template <bool kTestSource>
struct BlendLightChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 q = blendMulTrunc(c.s, c.d);
    const i32 first = c.x + 2 * q;
    const i32 second = c.x + ((c.s * c.da + c.d * c.a) >> 7) - blendMulTrunc(c.a, c.da) - 2 * q;
    const bool takeFirst = kTestSource ? 2 * c.s < c.a : 2 * c.d < c.da;
    return blendSelect(takeFirst, first, second);
  }
};

// The quotient is taken only where its divisor is positive.
struct BlendColorDodgeChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 q = W::dstWeight(c.d, c.a);
    const i32 limit = ((c.a - c.s) * c.da) >> 8;
    if (q < limit) return c.x + (q * c.a) / (c.a - c.s);
    return c.x + blendMulTrunc(c.a, c.da);
  }
};

// y mixes rounded and truncated products, so it can be positive with a
// source channel of 0; such a channel keeps X like any with y <= 0.
struct BlendColorBurnChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 y = blendMulRound(c.s, c.da) + W::dstWeight(c.d, c.a) - W::burnAlphaProduct(c.a, c.da);
    if (y > 0 && c.s > 0) return c.x + (y * c.a) / c.s;
    return c.x;
  }
};

// Three cases by the sign of 2·S - A and, for a light source, by how dark
// the destination is; (Da - Dc) wraps to a byte for words whose colour
// exceeds their alpha. Divisions truncate toward zero, shifts round down.
struct BlendSoftLightChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 base = c.x + W::dstWeight(c.d, c.a);
    const i32 light = 2 * c.s - c.a;
    const i32 e = blendMulTrunc((c.da - c.d) & 0xFF, c.d);
    if (light < 0) return base - (e * light) / (c.da + 1);
    if (8 * c.d > c.da) return base + (((isqrt16(static_cast<u32>(c.d * c.da)) - c.d) * light) >> 8);
    return base + ((8 * c.d - 3 * c.da) * light * e) / (c.da * c.da + 1);
  }
};

struct BlendDifferenceChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 srcIn = blendMulRound(c.s, c.da);
    const i32 dstIn = W::dstWeight(c.d, c.a);
    return c.s + c.d - 2 * (srcIn < dstIn ? srcIn : dstIn);
  }
};

// Never above 254, so the saturating sum never saturates.
struct BlendExclusionChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    return blendMulTrunc(c.d, 255 - c.s) + blendMulTrunc(c.s, 255 - c.d);
  }
};

// ---------------------------------------------------------------------------
// The policies

template <i32 kBlendIndex, class Shape>
struct BlendPolicy {
  static constexpr i32 kIndex = kBlendIndex;
  static constexpr i32 kMode = blendModeFromIndex(kBlendIndex);
  static constexpr bool kDraws = kBlendIndex != kBlendIndexClear && kBlendIndex != kBlendIndexDst;

  static inline u32 blend(u32 src, u32 dst) { return Shape::template apply<BlendWeightsNormal>(src, 0, dst); }
  static inline u32 blendStencil(u32 src, u32 srcAlpha, u32 dst) {
    return Shape::template apply<BlendWeightsStencil>(src, srcAlpha, dst);
  }
};

using BlendSrc =
    BlendPolicy<kBlendIndexSrc, BlendPorterDuff<BlendSrcFactor::kOne, BlendDstFactor::kZero, BlendAlphaFrom::kSum>>;
using BlendSrcOver =
    BlendPolicy<kBlendIndexSrcOver,
                BlendPorterDuff<BlendSrcFactor::kOne, BlendDstFactor::kOneMinusSrcAlpha, BlendAlphaFrom::kSum>>;
using BlendDstOver =
    BlendPolicy<kBlendIndexDstOver,
                BlendPorterDuff<BlendSrcFactor::kOneMinusDstAlpha, BlendDstFactor::kOne, BlendAlphaFrom::kSum>>;
using BlendSrcIn = BlendPolicy<kBlendIndexSrcIn,
                               BlendPorterDuff<BlendSrcFactor::kDstAlpha, BlendDstFactor::kZero, BlendAlphaFrom::kSum>>;
using BlendDstIn = BlendPolicy<kBlendIndexDstIn,
                               BlendPorterDuff<BlendSrcFactor::kZero, BlendDstFactor::kSrcAlpha, BlendAlphaFrom::kSum>>;
using BlendMultiply = BlendPolicy<kBlendIndexMultiply, BlendSeparable<BlendMultiplyChannel, BlendAlphaOver>>;
using BlendScreen = BlendPolicy<kBlendIndexScreen, BlendScreenShape>;
using BlendDarken = BlendPolicy<kBlendIndexDarken, BlendExtremum<false>>;
using BlendLighten = BlendPolicy<kBlendIndexLighten, BlendExtremum<true>>;
using BlendAdditive = BlendPolicy<kBlendIndexAdditive, BlendAdditiveShape>;
using BlendClear =
    BlendPolicy<kBlendIndexClear, BlendPorterDuff<BlendSrcFactor::kZero, BlendDstFactor::kZero, BlendAlphaFrom::kSum>>;
using BlendDst =
    BlendPolicy<kBlendIndexDst, BlendPorterDuff<BlendSrcFactor::kZero, BlendDstFactor::kOne, BlendAlphaFrom::kSum>>;
using BlendSrcOut =
    BlendPolicy<kBlendIndexSrcOut,
                BlendPorterDuff<BlendSrcFactor::kOneMinusDstAlpha, BlendDstFactor::kZero, BlendAlphaFrom::kSum>>;
using BlendDstOut =
    BlendPolicy<kBlendIndexDstOut,
                BlendPorterDuff<BlendSrcFactor::kZero, BlendDstFactor::kOneMinusSrcAlpha, BlendAlphaFrom::kSum>>;
using BlendSrcAtop =
    BlendPolicy<kBlendIndexSrcAtop,
                BlendPorterDuff<BlendSrcFactor::kDstAlpha, BlendDstFactor::kOneMinusSrcAlpha, BlendAlphaFrom::kDst>>;
using BlendDstAtop =
    BlendPolicy<kBlendIndexDstAtop,
                BlendPorterDuff<BlendSrcFactor::kOneMinusDstAlpha, BlendDstFactor::kSrcAlpha, BlendAlphaFrom::kSrc>>;
using BlendXor = BlendPolicy<kBlendIndexXor, BlendPorterDuff<BlendSrcFactor::kOneMinusDstAlpha,
                                                             BlendDstFactor::kOneMinusSrcAlpha, BlendAlphaFrom::kSum>>;
using BlendOverlay = BlendPolicy<kBlendIndexOverlay, BlendSeparable<BlendLightChannel<false>, BlendAlphaOver>>;
using BlendColorDodge = BlendPolicy<kBlendIndexColorDodge, BlendSeparable<BlendColorDodgeChannel, BlendAlphaOver>>;
using BlendColorBurn = BlendPolicy<kBlendIndexColorBurn, BlendSeparable<BlendColorBurnChannel, BlendAlphaOver>>;
using BlendHardLight = BlendPolicy<kBlendIndexHardLight, BlendSeparable<BlendLightChannel<true>, BlendAlphaOver>>;
using BlendSoftLight = BlendPolicy<kBlendIndexSoftLight, BlendSeparable<BlendSoftLightChannel, BlendAlphaOver>>;
using BlendDifference =
    BlendPolicy<kBlendIndexDifference, BlendSeparable<BlendDifferenceChannel, BlendAlphaOverTruncated>>;
using BlendExclusion =
    BlendPolicy<kBlendIndexExclusion, BlendSeparable<BlendExclusionChannel, BlendAlphaOverTruncated>>;

// ---------------------------------------------------------------------------
// All 24 policies in blend-index order, for building tables over the modes.

template <class... Policies>
struct BlendPolicyList {
  static constexpr i32 kCount = static_cast<i32>(sizeof...(Policies));
  // True when the i-th policy has blend index i for every i.
  static constexpr bool inIndexOrder() {
    i32 position = 0;
    return ((Policies::kIndex == position++) && ...);
  }
};

using BlendPolicies =
    BlendPolicyList<BlendSrc, BlendSrcOver, BlendDstOver, BlendSrcIn, BlendDstIn, BlendMultiply, BlendScreen,
                    BlendDarken, BlendLighten, BlendAdditive, BlendClear, BlendDst, BlendSrcOut, BlendDstOut,
                    BlendSrcAtop, BlendDstAtop, BlendXor, BlendOverlay, BlendColorDodge, BlendColorBurn, BlendHardLight,
                    BlendSoftLight, BlendDifference, BlendExclusion>;

static_assert(BlendPolicies::kCount == kBlendIndexCount, "one policy per blend mode");
static_assert(BlendPolicies::inIndexOrder(), "the policies are listed by blend index");

template <i32 kIndex, class List>
struct BlendPolicyAtImpl;
template <i32 kIndex, class First, class... Rest>
struct BlendPolicyAtImpl<kIndex, BlendPolicyList<First, Rest...>>
    : BlendPolicyAtImpl<kIndex - 1, BlendPolicyList<Rest...>> {};
template <class First, class... Rest>
struct BlendPolicyAtImpl<0, BlendPolicyList<First, Rest...>> {
  using Type = First;
};

// The policy of a blend index, for the filler tables.
template <i32 kIndex>
using BlendPolicyAt = typename BlendPolicyAtImpl<kIndex, BlendPolicies>::Type;

// ---------------------------------------------------------------------------
// Run-time blend

// The blend of a source word over a destination word.
typedef u32 (*BlendFunction)(u32 src, u32 dst);
// The blend with a separate source alpha per channel (srcAlpha holds one per
// byte, alpha included), as drawing an image in stencil mode needs.
typedef u32 (*BlendStencilFunction)(u32 src, u32 srcAlpha, u32 dst);

// The blended word of `mode`: 0 for clear, the destination for Dst, and the
// source unchanged for a value that is no blend mode. The premultiplied span
// fillers compute the same words with the mode's policy inlined; this serves
// callers that choose the mode per pixel.
u32 blendPixel(i32 mode, u32 src, u32 dst);

// blendPixel with per-channel source alphas; the same rules for clear, Dst
// and values that are no blend mode.
u32 blendPixelStencil(i32 mode, u32 src, u32 srcAlpha, u32 dst);
