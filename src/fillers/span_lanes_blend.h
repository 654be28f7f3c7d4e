// The blend of four pixels at once for every blend mode, as the span lanes
// take it, normal or stencil (one source alpha per channel): the word of
// each pixel is the one its mode's policy gives for the same source and
// destination words (and source alphas), every rounding and every limit as
// the policy makes them. Where a mode's formula is a few byte products and sums
// it is formed in 16-bit lanes, one per byte. Overlay, hard light, colour
// dodge, colour burn and soft light, whose channel sums outgrow 16 bits,
// work in 32-bit lanes, one vector per colour channel
// (span_lanes_separable.h); those that divide or take a root do so in
// double lanes, whose exact quotients and roots floor to the policy's
// integers, out of line in an SSE2 or an AVX2 form as the processor has.
//
// Words whose colour exceeds their alpha stay in reach: the packed sums of
// source over, destination over and the extremum modes are 32-bit
// additions that carry between bytes as the policies' sums do, a channel
// sum that passes 255·255 is limited to 255 as the policies limit it, and
// soft light wraps Da - Dc to a byte as its policy does.
#pragma once

#include "fillers/filler_runs.h"
#include "fillers/span_lanes_separable.h"
#include "pixels/blend_modes.h"
#include "utils/numeric.h"

#if ZN_FILLER_SSE2

// The value of each pixel's 32-bit lane (below 2^16) in the four 16-bit
// lanes of its bytes: pixels 0 and 1 in *low, 2 and 3 in *high.
__attribute__((always_inline)) inline void spanLanesWiden(__m128i v, __m128i* low, __m128i* high) {
  v = _mm_or_si128(v, _mm_slli_epi32(v, 16));
  *low = _mm_unpacklo_epi32(v, v);
  *high = _mm_unpackhi_epi32(v, v);
}

// Each byte d moved towards r by the weight w in 65536ths, (d·65536 - d·w +
// r·w + 2^(kShift-1)) >> kShift without a sign, for bytes and weights (below
// 65536) in 16-bit lanes: lanes 0 to 3 (or 4 to 7 when `upper`), one per
// 32-bit lane of the result.
template <int kShift>
__attribute__((always_inline)) inline __m128i spanLanesFineSums(__m128i dw, __m128i rw, __m128i w, bool upper) {
  const __m128i dwLo = _mm_mullo_epi16(dw, w), dwHi = _mm_mulhi_epu16(dw, w);
  const __m128i rwLo = _mm_mullo_epi16(rw, w), rwHi = _mm_mulhi_epu16(rw, w);
  const __m128i zero = _mm_setzero_si128();
  const __m128i d32 = upper ? _mm_unpackhi_epi16(dw, zero) : _mm_unpacklo_epi16(dw, zero);
  const __m128i dProduct = upper ? _mm_unpackhi_epi16(dwLo, dwHi) : _mm_unpacklo_epi16(dwLo, dwHi);
  const __m128i rProduct = upper ? _mm_unpackhi_epi16(rwLo, rwHi) : _mm_unpacklo_epi16(rwLo, rwHi);
  const __m128i sum = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(d32, 16), dProduct),
                                    _mm_add_epi32(rProduct, _mm_set1_epi32(1 << (kShift - 1))));
  return _mm_srli_epi32(sum, kShift);
}

// x·a/255 rounded as mulDiv255, for bytes in 16-bit lanes: (t + (t >> 8))
// >> 8 with t = x·a + 128 is (t·257) >> 16, t staying below 2^16. Also the
// rounding of a sum n of products limited to 255 (roundDiv255Byte) when n
// comes saturated to 65535 in place of x·a: every n from 65025 up gives 255
// or 256, which the packing to bytes limits to 255.
__attribute__((always_inline)) inline __m128i blendLanesRound(__m128i t) {
  return _mm_mulhi_epu16(_mm_adds_epu16(t, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// The bytes of four words in 16-bit lanes.
struct BlendLanesBytes {
  __m128i low, high;
  __attribute__((always_inline)) explicit BlendLanesBytes(__m128i w)
      : low(_mm_unpacklo_epi8(w, _mm_setzero_si128())), high(_mm_unpackhi_epi8(w, _mm_setzero_si128())) {}
  BlendLanesBytes(__m128i l, __m128i h) : low(l), high(h) {}
  __attribute__((always_inline)) __m128i pack() const { return _mm_packus_epi16(low, high); }
};

// Each pixel's alpha byte in every 16-bit lane of its bytes.
__attribute__((always_inline)) inline BlendLanesBytes blendLanesAlpha(__m128i w) {
  __m128i low, high;
  spanLanesWiden(_mm_srli_epi32(w, 24), &low, &high);
  return {low, high};
}

// 255 - x in every 16-bit lane.
__attribute__((always_inline)) inline BlendLanesBytes blendLanesInverse(const BlendLanesBytes& x) {
  const __m128i k255 = _mm_set1_epi16(255);
  return {_mm_sub_epi16(k255, x.low), _mm_sub_epi16(k255, x.high)};
}

// Each byte of x times the matching lane of a, over 255 (mulDiv255Word when
// a is one byte per pixel, mulDiv255Bytes when it varies by byte).
__attribute__((always_inline)) inline __m128i blendLanesScale(const BlendLanesBytes& x, const BlendLanesBytes& a) {
  return _mm_packus_epi16(blendLanesRound(_mm_mullo_epi16(x.low, a.low)),
                          blendLanesRound(_mm_mullo_epi16(x.high, a.high)));
}

// Each byte of (x·f + y·g)/255 rounded once and limited to 255
// (blendMixBytes): the two products summed with saturation.
__attribute__((always_inline)) inline __m128i blendLanesMix(const BlendLanesBytes& x, const BlendLanesBytes& f,
                                                            const BlendLanesBytes& y, const BlendLanesBytes& g) {
  const auto mix = [](__m128i xl, __m128i fl, __m128i yl, __m128i gl) {
    return blendLanesRound(_mm_adds_epu16(_mm_mullo_epi16(xl, fl), _mm_mullo_epi16(yl, gl)));
  };
  return _mm_packus_epi16(mix(x.low, f.low, y.low, g.low), mix(x.high, f.high, y.high, g.high));
}

// The alpha byte of every pixel from `alpha`, the colour bytes from `colour`.
__attribute__((always_inline)) inline __m128i blendLanesAlphaFrom(__m128i colour, __m128i alpha) {
  const __m128i top = _mm_set1_epi32(static_cast<i32>(0xFF000000u));
  return _mm_or_si128(_mm_and_si128(top, alpha), _mm_andnot_si128(top, colour));
}

// The alpha rule of the separable modes in vectors: Sa + Da·(255 - A)/255
// limited to 255, in the alpha lanes of the result, for A the source alpha
// of the rule (`outer`: Sa, or the alpha byte of the stencil blend's source
// alphas).
__attribute__((always_inline)) inline __m128i blendLanesAlphaOver(const BlendLanesBytes& sa,
                                                                  const BlendLanesBytes& outer,
                                                                  const BlendLanesBytes& da) {
  const BlendLanesBytes outside = blendLanesInverse(outer);
  const auto over = [](__m128i s, __m128i d, __m128i o) {
    return _mm_add_epi16(s, blendLanesRound(_mm_mullo_epi16(d, o)));
  };
  return _mm_packus_epi16(over(sa.low, da.low, outside.low), over(sa.high, da.high, outside.high));
}

// The source alphas that weight the destination's bytes, one per 16-bit
// lane: the source word's alpha in every byte of a pixel (the normal
// blend), or each byte's own from the alpha words (the stencil blend).
template <bool kStencil>
__attribute__((always_inline)) inline BlendLanesBytes blendLanesWeights(__m128i s, __m128i alphas) {
  if constexpr (kStencil) {
    return BlendLanesBytes(alphas);
  } else {
    return blendLanesAlpha(s);
  }
}

// The mode's blend of the four source words s over the destination words
// d: the normal blend (kStencil false, alphas ignored), or the stencil
// blend with the per-channel source alphas `alphas` (Blend::blendStencil).
// The two differ only in the weights of the destination.
template <class Blend, bool kStencil>
__attribute__((always_inline)) inline __m128i blendLanesWeighted(__m128i d, __m128i s, __m128i alphas) {
  constexpr i32 kIndex = Blend::kIndex;
  if constexpr (kIndex == kBlendIndexSrc) {
    return s;
  } else if constexpr (kIndex == kBlendIndexClear) {
    return _mm_setzero_si128();
  } else if constexpr (kIndex == kBlendIndexDst) {
    return d;
  } else if constexpr (kIndex == kBlendIndexAdditive) {
    return _mm_adds_epu8(s, d);
  } else if constexpr (kIndex == kBlendIndexScreen) {
    const __m128i ones = _mm_set1_epi32(-1);
    return _mm_adds_epu8(s, blendLanesScale(BlendLanesBytes(_mm_xor_si128(s, ones)), BlendLanesBytes(d)));
  } else if constexpr (kIndex == kBlendIndexSrcOver || kIndex == kBlendIndexDstOver || kIndex == kBlendIndexSrcIn ||
                       kIndex == kBlendIndexDstIn || kIndex == kBlendIndexSrcOut || kIndex == kBlendIndexDstOut ||
                       kIndex == kBlendIndexDarken || kIndex == kBlendIndexLighten) {
    // One word scaled by the other's alphas, perhaps plus the other word.
    // Forced inline: left to itself the compiler put the source-over blend
    // out of line in some fillers, a call per four pixels in their loops.
    const auto overlaid =
        [](__m128i top, const BlendLanesBytes& topAlphas, __m128i under) __attribute__((always_inline)) {
      return _mm_add_epi32(top, blendLanesScale(BlendLanesBytes(under), blendLanesInverse(topAlphas)));
    };
    const auto srcOver = [&]() __attribute__((always_inline)) {
      return overlaid(s, blendLanesWeights<kStencil>(s, alphas), d);
    };
    const auto dstOver = [&]() __attribute__((always_inline)) { return overlaid(d, blendLanesAlpha(d), s); };
    if constexpr (kIndex == kBlendIndexSrcOver) return srcOver();
    if constexpr (kIndex == kBlendIndexDstOver) return dstOver();
    if constexpr (kIndex == kBlendIndexSrcIn) return blendLanesScale(BlendLanesBytes(s), blendLanesAlpha(d));
    if constexpr (kIndex == kBlendIndexDstIn)
      return blendLanesScale(BlendLanesBytes(d), blendLanesWeights<kStencil>(s, alphas));
    if constexpr (kIndex == kBlendIndexSrcOut)
      return blendLanesScale(BlendLanesBytes(s), blendLanesInverse(blendLanesAlpha(d)));
    if constexpr (kIndex == kBlendIndexDstOut)
      return blendLanesScale(BlendLanesBytes(d), blendLanesInverse(blendLanesWeights<kStencil>(s, alphas)));
    if constexpr (kIndex == kBlendIndexDarken) return _mm_min_epu8(srcOver(), dstOver());
    if constexpr (kIndex == kBlendIndexLighten) return _mm_max_epu8(srcOver(), dstOver());
  } else if constexpr (kIndex == kBlendIndexSrcAtop || kIndex == kBlendIndexDstAtop || kIndex == kBlendIndexXor) {
    const BlendLanesBytes sa = blendLanesWeights<kStencil>(s, alphas), da = blendLanesAlpha(d);
    const BlendLanesBytes sb(s), db(d);
    if constexpr (kIndex == kBlendIndexSrcAtop) {
      return blendLanesAlphaFrom(blendLanesMix(sb, da, db, blendLanesInverse(sa)), d);
    } else if constexpr (kIndex == kBlendIndexDstAtop) {
      return blendLanesAlphaFrom(blendLanesMix(sb, blendLanesInverse(da), db, sa), s);
    } else {
      return blendLanesMix(sb, blendLanesInverse(da), db, blendLanesInverse(sa));
    }
  } else if constexpr (kIndex == kBlendIndexMultiply || kIndex == kBlendIndexExclusion ||
                       kIndex == kBlendIndexDifference) {
    // Colour channels from saturated 16-bit sums of byte products, the
    // alpha byte from its rule (over the alpha byte of the weights for
    // multiply, over the source word's alpha for the other two).
    const BlendLanesBytes sb(s), db(d), sa = blendLanesWeights<kStencil>(s, alphas), da = blendLanesAlpha(d);
    const auto channels = [](__m128i sl, __m128i dl, __m128i sal, __m128i dal) {
      const __m128i k255 = _mm_set1_epi16(255);
      if constexpr (kIndex == kBlendIndexMultiply) {
        // Sc·(255 - Da) + Dc·(255 - Sa) + Sc·Dc.
        const __m128i outside = _mm_adds_epu16(_mm_mullo_epi16(sl, _mm_sub_epi16(k255, dal)),
                                               _mm_mullo_epi16(dl, _mm_sub_epi16(k255, sal)));
        return blendLanesRound(_mm_adds_epu16(outside, _mm_mullo_epi16(sl, dl)));
      } else if constexpr (kIndex == kBlendIndexExclusion) {
        // Dc·(255 - Sc) + Sc·(255 - Dc), never above 255·255.
        return blendLanesRound(
            _mm_add_epi16(_mm_mullo_epi16(dl, _mm_sub_epi16(k255, sl)), _mm_mullo_epi16(sl, _mm_sub_epi16(k255, dl))));
      } else {
        // 255·Sc - m + 255·Dc - m for m = min(Sc·Da, Dc·Sa), each part
        // between 0 and 255·255.
        const __m128i srcIn = _mm_mullo_epi16(sl, dal), dstIn = _mm_mullo_epi16(dl, sal);
        const __m128i least = _mm_sub_epi16(srcIn, _mm_subs_epu16(srcIn, dstIn));
        return blendLanesRound(_mm_adds_epu16(_mm_sub_epi16(_mm_mullo_epi16(sl, k255), least),
                                              _mm_sub_epi16(_mm_mullo_epi16(dl, k255), least)));
      }
    };
    const __m128i colour =
        _mm_packus_epi16(channels(sb.low, db.low, sa.low, da.low), channels(sb.high, db.high, sa.high, da.high));
    const BlendLanesBytes wordAlpha = kStencil ? blendLanesAlpha(s) : sa;
    return blendLanesAlphaFrom(colour,
                               blendLanesAlphaOver(wordAlpha, kIndex == kBlendIndexMultiply ? sa : wordAlpha, da));
  } else if constexpr (kIndex == kBlendIndexOverlay || kIndex == kBlendIndexHardLight) {
    return blendLanesLight<kIndex == kBlendIndexHardLight, kStencil>(d, s, alphas);
  } else {
    static_assert(kIndex == kBlendIndexColorDodge || kIndex == kBlendIndexColorBurn || kIndex == kBlendIndexSoftLight);
    return blendLanesDivided<kIndex, kStencil>(d, s, alphas);
  }
}

// The mode's normal blend of the four source words s over the destination
// words d (Blend::blend).
template <class Blend>
__attribute__((always_inline)) inline __m128i blendLanes(__m128i d, __m128i s) {
  return blendLanesWeighted<Blend, false>(d, s, s);
}

// The mode's stencil blend of the four source words s, with the source
// alphas `alphas` (one byte per channel), over the destination words d
// (Blend::blendStencil).
template <class Blend>
__attribute__((always_inline)) inline __m128i blendLanesStencil(__m128i d, __m128i s, __m128i alphas) {
  return blendLanesWeighted<Blend, true>(d, s, alphas);
}

#endif
