// The pixel form of surfaces whose pixels are not premultiplied, four
// pixels at a time: the words premultiplied as premultiplyWord makes them,
// the blend of the span lanes, and the stores of PixelsUnpremultiplied
// (unpremultiplyFull at full weight, unpremultiplyWeighted of the weighted
// pixel below it, the fine weights under the mask), each lane keeping its
// stored word where its weight is 0 or the blend gives its loaded
// destination back, as the per-pixel frame keeps it. Every word is the one
// the scalar forms give.
#pragma once

#include "fillers/filler_runs.h"
#include "fillers/span_lanes_blend.h"
#include "fillers/span_lanes_of_draw.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_forms.h"
#include "utils/numeric.h"

// How the words of a span's source meet a surface whose pixels are not
// premultiplied (on premultiplied surfaces every source is a word taken as
// it is):
//   kWord           in the surface's form, premultiplied for the blend; Src
//                   at full weight stores the word itself (the paints)
//   kStored         in the surface's form, premultiplied for the blend; Src
//                   at full weight stores it back from premultiplied form,
//                   as any blend result (an image's texel)
//   kPremultiplied  already premultiplied, blended as it is; Src at full
//                   weight stores it from premultiplied form (the product
//                   of a multiply draw)
enum class LaneSource { kWord, kStored, kPremultiplied };

#if ZN_FILLER_SSE2

// premultiplyWord of four words: each colour byte times its alpha, rounded
// as mulDiv255, the alpha kept.
__attribute__((always_inline)) inline __m128i pixelLanesPremultiply(__m128i x) {
  return blendLanesAlphaFrom(blendLanesScale(BlendLanesBytes(x), blendLanesAlpha(x)), x);
}

// The source words s premultiplied for the blend.
template <LaneSource kSource>
__attribute__((always_inline)) inline __m128i pixelLanesSourcePremultiplied(__m128i s) {
  if constexpr (kSource == LaneSource::kPremultiplied) {
    return s;
  } else {
    return pixelLanesPremultiply(s);
  }
}

// The entries of `table` at the four indexes (one per 32-bit lane).
__attribute__((always_inline)) inline __m128i pixelLanesTable(const u32* table, __m128i index) {
  alignas(16) u32 at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
  return _mm_setr_epi32(static_cast<i32>(table[at[0]]), static_cast<i32>(table[at[1]]), static_cast<i32>(table[at[2]]),
                        static_cast<i32>(table[at[3]]));
}

// A reciprocal of each pixel in the 16-bit lanes of its bytes, as its low
// and high halves (pixels 0 and 1 in the `low` vectors, 2 and 3 in `high`).
struct PixelLanesReciprocal {
  __m128i lowOfLow, lowOfHigh, highOfLow, highOfHigh;
  __attribute__((always_inline)) explicit PixelLanesReciprocal(__m128i t) {
    spanLanesWiden(_mm_and_si128(t, _mm_set1_epi32(0xFFFF)), &lowOfLow, &lowOfHigh);
    spanLanesWiden(_mm_srli_epi32(t, 16), &highOfLow, &highOfHigh);
  }
};

// Bits 23 to 30 of the 32-bit product c·t plus bias·2^16, wrapping as the
// scalar u32 product does, for values c below 2^16 in 16-bit lanes: the
// product's upper half is c times t's upper half plus the carry of c times
// its lower half, taken modulo 2^16; the lower half adds nothing above it.
__attribute__((always_inline)) inline __m128i pixelLanesQuotient(__m128i c, __m128i tLow, __m128i tHigh, __m128i bias) {
  const __m128i upper = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(c, tLow), _mm_mullo_epi16(c, tHigh)), bias);
  return _mm_and_si128(_mm_srli_epi16(upper, 7), _mm_set1_epi16(0xFF));
}

// The colour values c (16-bit lanes, laid out as BlendLanesBytes) divided
// by the reciprocals t with the rounding bias, packed to bytes; the alpha
// bytes are whatever the division gives them.
__attribute__((always_inline)) inline __m128i pixelLanesDivide(const BlendLanesBytes& c, const PixelLanesReciprocal& t,
                                                               __m128i bias) {
  return _mm_packus_epi16(pixelLanesQuotient(c.low, t.lowOfLow, t.highOfLow, bias),
                          pixelLanesQuotient(c.high, t.lowOfHigh, t.highOfHigh, bias));
}

// unpremultiplyFull of four words.
__attribute__((always_inline)) inline __m128i pixelLanesUnpremultiplyFull(__m128i r) {
  const PixelLanesReciprocal t(pixelLanesTable(unpremultiplyTable, _mm_srli_epi32(r, 24)));
  return blendLanesAlphaFrom(pixelLanesDivide(BlendLanesBytes(r), t, _mm_setzero_si128()), r);
}

// unpremultiplyWeighted of four weighted pixels, each byte's sum (at most
// 65280) in its 16-bit lane.
__attribute__((always_inline)) inline __m128i pixelLanesUnpremultiplyWeighted(const BlendLanesBytes& sums) {
  // Each pixel's alpha sum to 11 bits, one per 32-bit lane.
  const __m128i alphaLow = _mm_shuffle_epi32(_mm_srli_epi64(sums.low, 48), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i alphaHigh = _mm_shuffle_epi32(_mm_srli_epi64(sums.high, 48), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i alpha11 = _mm_srli_epi32(_mm_unpacklo_epi64(alphaLow, alphaHigh), 5);
  const PixelLanesReciprocal t(pixelLanesTable(unpremultiplyTable2048, alpha11));
  const BlendLanesBytes colour11(_mm_srli_epi16(sums.low, 5), _mm_srli_epi16(sums.high, 5));
  const __m128i colour = pixelLanesDivide(colour11, t, _mm_set1_epi16(1 << 6));
  const __m128i half = _mm_set1_epi16(0x80);
  const __m128i alpha = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(sums.low, half), 8),
                                         _mm_srli_epi16(_mm_add_epi16(sums.high, half), 8));
  return blendLanesAlphaFrom(colour, alpha);
}

// weightedPixel of four pixels at the levels (1 to 255, one per 32-bit
// lane; others give sums of no use): r·level + dp·(256 - level) per byte.
__attribute__((always_inline)) inline BlendLanesBytes pixelLanesWeighted(__m128i r, __m128i dp, __m128i levels) {
  __m128i low, high;
  spanLanesWiden(levels, &low, &high);
  const __m128i k256 = _mm_set1_epi16(256);
  const BlendLanesBytes rb(r), db(dp);
  return {_mm_add_epi16(_mm_mullo_epi16(rb.low, low), _mm_mullo_epi16(db.low, _mm_sub_epi16(k256, low))),
          _mm_add_epi16(_mm_mullo_epi16(rb.high, high), _mm_mullo_epi16(db.high, _mm_sub_epi16(k256, high)))};
}

// weightedPixelFine of four pixels at the weights (1 to 65535, one per
// 32-bit lane; others give sums of no use): (r·w + dp·(65536 - w) + 128)
// >> 8 per byte, at most 65280.
__attribute__((always_inline)) inline BlendLanesBytes pixelLanesWeightedFine(__m128i r, __m128i dp, __m128i weights) {
  const auto sums = [](__m128i dw, __m128i rw, __m128i w) {
    const __m128i first = spanLanesFineSums<8>(dw, rw, w, false);
    const __m128i second = spanLanesFineSums<8>(dw, rw, w, true);
    // At most 65280: the low halves, read as signed, pack back unchanged.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(first, 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(second, 16), 16));
  };
  __m128i low, high;
  spanLanesWiden(weights, &low, &high);
  const BlendLanesBytes rb(r), db(dp);
  return {sums(db.low, rb.low, low), sums(db.high, rb.high, high)};
}

// The words a span on a surface whose pixels are not premultiplied stores
// for the four source words s (sp premultiplied) over its stored words d at
// the weights (0 to 256 by level, or 0 to 65536 under the mask, one per
// 32-bit lane): the blend of the premultiplied words, stored by the pixel
// form; a lane keeps d where its weight is 0 or its blend is its
// premultiplied destination. Src at full weight stores the paint's word
// where the source is a word in the surface's form, else the blend (sp)
// stored from premultiplied form as at any other mode (kSource). The blend
// is the mode's (fixed, or the draw's chosen once per call), normal or
// stencil (LanesBlend).
template <class Blend, bool kMasked, LaneSource kSource = LaneSource::kWord, class LanesBlend = SpanLanesBlend<Blend>>
__attribute__((always_inline)) inline __m128i pixelLanesUnpremultiplied(__m128i d, __m128i s, __m128i sp,
                                                                        __m128i weights, LanesBlend* blend) {
  const bool src = blend->src;
  const __m128i dp = pixelLanesPremultiply(d);
  const __m128i r = blend->four(dp, sp);
  const __m128i full = _mm_cmpeq_epi32(weights, _mm_set1_epi32(kMasked ? 65536 : 256));
  const __m128i given = _mm_cmpeq_epi32(r, dp);
  const __m128i kept =
      _mm_or_si128(_mm_cmpeq_epi32(weights, _mm_setzero_si128()), src ? _mm_andnot_si128(full, given) : given);
  const auto select = [](__m128i lanes, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(lanes, a), _mm_andnot_si128(lanes, b));
  };
  __m128i out = d;
  const __m128i whole = _mm_andnot_si128(kept, full);
  if (_mm_movemask_epi8(whole) != 0)
    out = select(whole, kSource == LaneSource::kWord && src ? s : pixelLanesUnpremultiplyFull(r), out);
  const __m128i partial = _mm_andnot_si128(_mm_or_si128(kept, full), _mm_set1_epi32(-1));
  if (_mm_movemask_epi8(partial) != 0) {
    const BlendLanesBytes sums = kMasked ? pixelLanesWeightedFine(r, dp, weights) : pixelLanesWeighted(r, dp, weights);
    out = select(partial, pixelLanesUnpremultiplyWeighted(sums), out);
  }
  return out;
}

#endif
