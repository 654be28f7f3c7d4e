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
// destination by the source alpha, the stencil blend by each channel's own
// source alpha.
//
// Every product that stands for x·y/255 is rounded to nearest, and a
// channel whose value is a sum of such products (the separable modes, the
// atop modes, exclusive or) is rounded once, from the exact sum over 255:
// each result lies within half a level of the mode's formula in real
// arithmetic, and the identities of the formulas hold exactly (a source of
// alpha 0 leaves the destination in every mode that says so, multiply by
// opaque white leaves an opaque destination, and so on), so that repeated
// draws do not drift.
//
// Sums that the formulas make on whole words (source over, destination
// over, the extremum modes) keep their carries between bytes exactly: a
// premultiplied surface can hold words whose colour exceeds their alpha,
// and every filler must give the same word for them as blendPixel does.
// The per-channel forms limit such words' channels to 255 instead.
#pragma once

#include <cmath>

#include "pixels/blend_arithmetic.h"

// ---------------------------------------------------------------------------
// Channel helpers

// ifTrue when condition holds, else ifFalse, by masking: both values are
// already formed, and a per-channel data-dependent branch would mispredict.
inline i32 blendSelect(bool condition, i32 ifTrue, i32 ifFalse) {
  return ifFalse ^ ((ifTrue ^ ifFalse) & -static_cast<i32>(condition));
}

// The exact quotient num/den (den > 0) rounded to nearest, halves up, and
// limited to a byte; 0 for num <= 0.
inline i32 blendRoundDiv(i64 num, i64 den) {
  if (num <= 0) return 0;
  const u64 top = 2 * static_cast<u64>(num) + static_cast<u64>(den), bottom = 2 * static_cast<u64>(den);
  // Most quotients of the modes fit 32 bits, whose division is the quicker.
  const u64 q = (top | bottom) >> 32 == 0 ? static_cast<u32>(top) / static_cast<u32>(bottom) : top / bottom;
  return q > 255 ? 255 : static_cast<i32>(q);
}

// floor(sqrt(v)) for any 32-bit v. The square root of a double is
// correctly rounded, and below 2^32 it cannot round up to the next whole
// number: sqrt(k² - 1) lies about 1/(2k) >= 2^-17 below k, far more than a
// double's spacing there.
inline u32 isqrt32(u32 v) { return static_cast<u32>(std::sqrt(static_cast<double>(v))); }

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

// The normal blend: every source alpha is Sa. srcAlpha is ignored.
struct BlendWeightsNormal {
  // The source alpha that weights channel `shift` (alpha byte at 24).
  static inline i32 channelAlpha(u32 /*srcAlpha*/, i32 sa, u32 /*shift*/) { return sa; }
  // The source alphas as a word, one per byte.
  static inline u32 alphaWord(u32 /*srcAlpha*/, u32 sa) { return sa * 0x01010101u; }
  // Every destination byte times its source alpha: Dx·Sa/255.
  static inline u32 dstScale(u32 d, u32 /*srcAlpha*/, u32 sa) { return mulDiv255Word(d, sa); }
  // Every destination byte times one minus its source alpha: V.
  static inline u32 dstScaleOutside(u32 d, u32 /*srcAlpha*/, u32 sa) { return mulDiv255Word(d, 255u - sa); }
};

// The stencil blend: each byte of srcAlpha weights its own channel.
struct BlendWeightsStencil {
  static inline i32 channelAlpha(u32 srcAlpha, i32 /*sa*/, u32 shift) {
    return static_cast<i32>((srcAlpha >> shift) & 0xFFu);
  }
  static inline u32 alphaWord(u32 srcAlpha, u32 /*sa*/) { return srcAlpha; }
  static inline u32 dstScale(u32 d, u32 srcAlpha, u32 /*sa*/) { return mulDiv255Bytes(d, srcAlpha); }
  static inline u32 dstScaleOutside(u32 d, u32 srcAlpha, u32 /*sa*/) { return mulDiv255Bytes(d, ~srcAlpha); }
};

// ---------------------------------------------------------------------------
// Porter-Duff shape: R = (S · Fs) + (D · Fd). Where one term is the word
// itself (or nothing) the sum is one packed 32-bit addition; where both
// terms are scaled (the atop modes, exclusive or) each byte is rounded
// once from the exact sum of its two products and limited to 255. The atop
// modes take their alpha from one of the words.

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

// Each byte of (Sx·f + Dx·gx)/255, rounded once and limited to 255, with
// gx the byte of g of the same channel.
inline u32 blendMixBytes(u32 s, u32 f, u32 d, u32 g) {
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const u32 sum = ((s >> shift) & 0xFFu) * f + ((d >> shift) & 0xFFu) * ((g >> shift) & 0xFFu);
    out |= roundDiv255(sum < 65025u ? sum : 65025u) << shift;
  }
  return out;
}

template <BlendSrcFactor kSrcFactor, BlendDstFactor kDstFactor, BlendAlphaFrom kAlpha>
struct BlendPorterDuff {
  static constexpr bool kMixed =
      (kSrcFactor == BlendSrcFactor::kDstAlpha || kSrcFactor == BlendSrcFactor::kOneMinusDstAlpha) &&
      (kDstFactor == BlendDstFactor::kSrcAlpha || kDstFactor == BlendDstFactor::kOneMinusSrcAlpha);

  template <class W>
  static inline u32 apply(u32 s, u32 srcAlpha, u32 d) {
    u32 sum;
    if constexpr (kMixed) {
      const u32 da = d >> 24;
      const u32 alphas = W::alphaWord(srcAlpha, s >> 24);
      sum = blendMixBytes(s, kSrcFactor == BlendSrcFactor::kDstAlpha ? da : 255u - da, d,
                          kDstFactor == BlendDstFactor::kSrcAlpha ? alphas : ~alphas);
    } else {
      sum = blendSrcTerm<kSrcFactor>(s, d >> 24) + blendDstTerm<kDstFactor, W>(d, srcAlpha, s >> 24);
    }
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

// Sx + (255 - Sx)·Dx/255, rounded, saturated per byte.
struct BlendScreenShape {
  template <class W>
  static inline u32 apply(u32 s, u32 /*srcAlpha*/, u32 d) {
    return bytesAddSaturate(s, mulDiv255Bytes(~s, d));
  }
};

// ---------------------------------------------------------------------------
// Separable shape: one formula per colour channel, from the channel's bytes,
// rounded once and limited to 0..255; the alpha byte from an alpha rule.

// What a channel formula may use. x is 255 times the channel's byte of
// X = U + V, exact: Sc·(255 - Da) + Dc·(255 - a), the source outside the
// destination plus the destination outside the source.
struct BlendChannel {
  i32 s, d;    // source and destination byte of the channel
  i32 a;       // the channel's source alpha (Sa in the normal blend)
  i32 sa, da;  // source and destination alpha bytes
  i32 x;       // 255·Xc
};

template <class W, u32 kShift>
inline BlendChannel blendChannel(u32 s, u32 srcAlpha, u32 d) {
  BlendChannel c;
  c.s = static_cast<i32>((s >> kShift) & 0xFFu);
  c.d = static_cast<i32>((d >> kShift) & 0xFFu);
  c.sa = static_cast<i32>(s >> 24);
  c.da = static_cast<i32>(d >> 24);
  c.a = W::channelAlpha(srcAlpha, c.sa, kShift);
  c.x = c.s * (255 - c.da) + c.d * (255 - c.a);
  return c;
}

// Alpha rules, both Sa + Da·(255 - A)/255 rounded and limited to 255: Over
// takes A the alpha byte of the blend's source alphas (Sa in the normal
// blend), OverSource always Sa.
template <bool kSourceAlpha>
struct BlendAlphaOverRule {
  template <class W>
  static inline u32 alpha(u32 s, u32 srcAlpha, u32 d) {
    const u32 sa = s >> 24;
    const u32 aa = kSourceAlpha ? sa : static_cast<u32>(W::channelAlpha(srcAlpha, static_cast<i32>(sa), 24));
    const u32 a = sa + mulDiv255(d >> 24, 255u - aa);
    return a > 255u ? 255u : a;
  }
};
using BlendAlphaOver = BlendAlphaOverRule<false>;
using BlendAlphaOverSource = BlendAlphaOverRule<true>;

template <class ChannelFormula, class AlphaRule>
struct BlendSeparable {
  template <class W, u32 kShift>
  static inline u32 channel(u32 s, u32 srcAlpha, u32 d) {
    const i32 value = ChannelFormula::template channel<W>(blendChannel<W, kShift>(s, srcAlpha, d));
    return static_cast<u32>(value) << kShift;
  }

  template <class W>
  static inline u32 apply(u32 s, u32 srcAlpha, u32 d) {
    return AlphaRule::template alpha<W>(s, srcAlpha, d) << 24 | channel<W, 16>(s, srcAlpha, d) |
           channel<W, 8>(s, srcAlpha, d) | channel<W, 0>(s, srcAlpha, d);
  }
};

// The channel formulas. Each returns the channel byte, rounded once from
// the exact value of its formula and limited to 0..255.

// Xc + Sc·Dc/255.
struct BlendMultiplyChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    return static_cast<i32>(roundDiv255Byte(c.x + c.s * c.d));
  }
};

// Overlay and hard light share their two forms and differ in the test that
// picks one: the destination channel against its alpha for overlay, the
// source channel against its alpha for hard light; equality takes the
// second form. First form Xc + 2·Sc·Dc/255; second form
// Xc + 2·(Sc·Da + Dc·A)/255 - A·Da/255 - 2·Sc·Dc/255.
template <bool kTestSource>
struct BlendLightChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 q = 2 * c.s * c.d;
    const i32 first = c.x + q;
    const i32 second = c.x + 2 * (c.s * c.da + c.d * c.a) - c.a * c.da - q;
    const bool takeFirst = kTestSource ? 2 * c.s < c.a : 2 * c.d < c.da;
    return static_cast<i32>(roundDiv255Byte(blendSelect(takeFirst, first, second)));
  }
};

// Where Dc·A/255 < (A - Sc)·Da/255: Xc + (Dc·A/255)·A/(A - Sc); elsewhere
// Xc + A·Da/255. The quotient is taken only where its divisor is positive.
struct BlendColorDodgeChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 room = c.a - c.s;
    if (c.d * c.a < room * c.da) {
      return blendRoundDiv(static_cast<i64>(c.x) * room + static_cast<i64>(c.d) * c.a * c.a, 255 * room);
    }
    return static_cast<i32>(roundDiv255Byte(c.x + c.a * c.da));
  }
};

// Y = (Sc·Da + Dc·A - A·Da)/255; where Y > 0 and Sc > 0: Xc + Y·A/Sc;
// elsewhere Xc.
struct BlendColorBurnChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 y = c.s * c.da + c.d * c.a - c.a * c.da;
    if (y > 0 && c.s > 0) {
      return blendRoundDiv(static_cast<i64>(c.x) * c.s + static_cast<i64>(y) * c.a, 255 * c.s);
    }
    return static_cast<i32>(roundDiv255Byte(c.x));
  }
};

// B = Xc + Dc·A/255, L = 2·Sc - A, E = ((Da - Dc) mod 256)·Dc/255, in three
// cases: L < 0: B - E·L/(Da + 1); else where 8·Dc > Da:
// B + (sqrt(Dc·Da) - Dc)·L/255, the root taken to 1/256; else
// B + (8·Dc - 3·Da)·L·E/(Da·Da + 1). (Da - Dc) wraps to a byte for words
// whose colour exceeds their alpha.
struct BlendSoftLightChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i64 b = c.x + c.d * c.a;
    const i64 light = 2 * c.s - c.a;
    const i64 e = ((c.da - c.d) & 0xFF) * c.d;
    if (light < 0) return blendRoundDiv(b * (c.da + 1) - e * light, 255 * (c.da + 1));
    if (8 * c.d > c.da) {
      const i64 root = isqrt32(static_cast<u32>(c.d * c.da) << 16);  // sqrt(Dc·Da)·256
      return blendRoundDiv(256 * b + (root - 256 * c.d) * light, 255 * 256);
    }
    const i64 squares = static_cast<i64>(c.da) * c.da + 1;
    return blendRoundDiv(b * squares + (8 * c.d - 3 * c.da) * light * e, 255 * squares);
  }
};

// Sc + Dc - 2·min(Sc·Da, Dc·A)/255.
struct BlendDifferenceChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    const i32 srcIn = c.s * c.da;
    const i32 dstIn = c.d * c.a;
    return static_cast<i32>(roundDiv255Byte(255 * (c.s + c.d) - 2 * (srcIn < dstIn ? srcIn : dstIn)));
  }
};

// (Dc·(255 - Sc) + Sc·(255 - Dc))/255, never above 255.
struct BlendExclusionChannel {
  template <class W>
  static inline i32 channel(const BlendChannel& c) {
    return static_cast<i32>(roundDiv255Byte(c.d * (255 - c.s) + c.s * (255 - c.d)));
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
    BlendPolicy<kBlendIndexDifference, BlendSeparable<BlendDifferenceChannel, BlendAlphaOverSource>>;
using BlendExclusion = BlendPolicy<kBlendIndexExclusion, BlendSeparable<BlendExclusionChannel, BlendAlphaOverSource>>;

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
