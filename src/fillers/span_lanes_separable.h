// The blend of four pixels in the separable modes whose channel sums
// outgrow 16 bits or divide: overlay, hard light, colour dodge, colour burn
// and soft light. They work in 32-bit lanes, one pixel per lane and one
// vector per colour channel, and give the word of the mode's policy for
// every source and destination word, colour above alpha included.
//
// Every product of two bytes (or of a byte and a signed value below 2^15 in
// magnitude) comes from _mm_madd_epi16 on lanes whose upper halves are 0 in
// one factor, and two products sum in one madd from operands paired as
// low | high << 16. The modes that divide form their quotients, and soft
// light its root, in double lanes: the numbers are whole and exact there,
// and the correctly rounded quotient and root floor to the policy's
// integers. Their blends are built once for SSE2 and once for AVX2 (four
// doubles to a vector), chosen by the processor; both give the same words.
#pragma once

#include "fillers/filler_runs.h"
#include "pixels/blend_arithmetic.h"
#include "utils/numeric.h"

#if ZN_FILLER_SSE2

// 1 to take the SSE2 form of the dividing modes where the processor has
// AVX2 (tests compare both ways); 0 (the default) to take the AVX2 form
// there.
extern i32 gBlendLanesAvx2Off;

// The alpha bytes of four pixels and their pairings for the channels. Sa is
// the source alpha that weights the channel: the source word's alpha, or
// in the stencil blend the channel's own.
struct BlendLanesAlphas {
  __m128i sa, da;
  __m128i outside;  // (255 - Da) | (255 - Sa) << 16
  __m128i inside;   // Da | Sa << 16
  __m128i both;     // Sa·Da
  __attribute__((always_inline)) BlendLanesAlphas(__m128i s, __m128i d)
      : BlendLanesAlphas(_mm_srli_epi32(s, 24), _mm_srli_epi32(d, 24), 0) {}
  // From the alpha bytes themselves, one per 32-bit lane.
  __attribute__((always_inline)) BlendLanesAlphas(__m128i srcAlpha, __m128i dstAlpha, int)
      : sa(srcAlpha), da(dstAlpha) {
    const __m128i k255 = _mm_set1_epi32(255);
    outside = _mm_or_si128(_mm_sub_epi32(k255, da), _mm_slli_epi32(_mm_sub_epi32(k255, sa), 16));
    inside = _mm_or_si128(da, _mm_slli_epi32(sa, 16));
    both = _mm_madd_epi16(sa, da);
  }
};

// The alphas of the colour channel at `shift`: in the normal blend those of
// the source word, in the stencil blend the channel's byte of the source
// alphas.
template <bool kStencil>
__attribute__((always_inline)) inline BlendLanesAlphas blendLanesChannelAlphas(__m128i s, __m128i d, __m128i alphas,
                                                                               int shift) {
  if constexpr (!kStencil) {
    return BlendLanesAlphas(s, d);
  } else {
    return BlendLanesAlphas(_mm_and_si128(_mm_srli_epi32(alphas, shift), _mm_set1_epi32(0xFF)), _mm_srli_epi32(d, 24),
                            0);
  }
}

// One colour channel of four pixels: its source and destination bytes,
// 255·Xc = Sc·(255 - Da) + Dc·(255 - Sa) and Sc·Da + Dc·Sa.
struct BlendLanesChannel {
  __m128i s, d, x, cross;
  __attribute__((always_inline)) BlendLanesChannel(__m128i sw, __m128i dw, int shift, const BlendLanesAlphas& a) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    s = _mm_and_si128(_mm_srli_epi32(sw, shift), byte);
    d = _mm_and_si128(_mm_srli_epi32(dw, shift), byte);
    const __m128i pair = _mm_or_si128(s, _mm_slli_epi32(d, 16));
    x = _mm_madd_epi16(pair, a.outside);
    cross = _mm_madd_epi16(pair, a.inside);
  }
};

// Lanes of ifTrue where mask is set, else of ifFalse.
__attribute__((always_inline)) inline __m128i blendLanesSelect(__m128i mask, __m128i ifTrue, __m128i ifFalse) {
  return _mm_or_si128(_mm_and_si128(mask, ifTrue), _mm_andnot_si128(mask, ifFalse));
}

// roundDiv255Byte of each 32-bit lane n, up to the limit to a byte, which
// the packing takes: (t + (t >> 8)) >> 8 with t = n + 128, shifted with the
// sign. It grows with n, so every n from 65025 up gives 255 or more; an n
// below 0 gives 0 (t below 128) or less.
__attribute__((always_inline)) inline __m128i blendLanesRound32(__m128i n) {
  const __m128i t = _mm_add_epi32(n, _mm_set1_epi32(128));
  return _mm_srai_epi32(_mm_add_epi32(t, _mm_srai_epi32(t, 8)), 8);
}

// Overlay or hard light of one colour channel of four pixels, before the
// limit to a byte: first form Xc + 2·Sc·Dc/255 where the tested channel
// (the destination's for overlay, the source's for hard light) is below
// half its alpha, else Xc + 2·(Sc·Da + Dc·Sa)/255 - Sa·Da/255 - 2·Sc·Dc/255.
template <bool kTestSource>
__attribute__((always_inline)) inline __m128i blendLanesLightChannel(const BlendLanesChannel& c,
                                                                     const BlendLanesAlphas& a) {
  const __m128i twice = _mm_slli_epi32(_mm_madd_epi16(c.s, c.d), 1);
  const __m128i first = _mm_add_epi32(c.x, twice);
  const __m128i second = _mm_sub_epi32(_mm_add_epi32(c.x, _mm_slli_epi32(c.cross, 1)), _mm_add_epi32(a.both, twice));
  const __m128i takeFirst =
      kTestSource ? _mm_cmpgt_epi32(a.sa, _mm_add_epi32(c.s, c.s)) : _mm_cmpgt_epi32(a.da, _mm_add_epi32(c.d, c.d));
  return blendLanesRound32(blendLanesSelect(takeFirst, first, second));
}

// A channel's value as the quotient (B·W + K·F)/(255·W), W > 0, each term a
// 32-bit lane; soft light adds floor(sqrt(R·65536)) to K in the lanes of
// `rooted`, whose root is left to the division's form.
struct BlendLanesQuotient {
  __m128i b, w, k, f;
  __m128i rooted = _mm_setzero_si128(), r = _mm_setzero_si128();
};

// The quotient of colour dodge, colour burn or soft light for one colour
// channel of four pixels.
template <i32 kIndex>
__attribute__((always_inline)) inline BlendLanesQuotient blendLanesQuotient(const BlendLanesChannel& c,
                                                                            const BlendLanesAlphas& a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi32(1);
  if constexpr (kIndex == kBlendIndexColorDodge) {
    // Where Dc·Sa < (Sa - Sc)·Da: (Xc·(Sa - Sc) + Dc·Sa·Sa)/(255·(Sa - Sc)),
    // else (Xc + Da·Sa)/255. Sa - Sc may be below 0: its upper half is then
    // all ones, which meets Da's upper half of 0.
    const __m128i room = _mm_sub_epi32(a.sa, c.s);
    const __m128i dstIn = _mm_madd_epi16(c.d, a.sa);
    const __m128i divides = _mm_cmpgt_epi32(_mm_madd_epi16(room, a.da), dstIn);
    return {c.x, blendLanesSelect(divides, room, one), blendLanesSelect(divides, dstIn, a.da), a.sa};
  } else if constexpr (kIndex == kBlendIndexColorBurn) {
    // Y = Sc·Da + Dc·Sa - Sa·Da; where Y > 0 and Sc > 0:
    // (Xc·Sc + Y·Sa)/(255·Sc), else Xc/255.
    const __m128i y = _mm_sub_epi32(c.cross, a.both);
    const __m128i divides = _mm_and_si128(_mm_cmpgt_epi32(y, zero), _mm_cmpgt_epi32(c.s, zero));
    return {c.x, blendLanesSelect(divides, c.s, one), _mm_and_si128(divides, y), a.sa};
  } else {
    static_assert(kIndex == kBlendIndexSoftLight);
    // B = Xc + Dc·Sa, L = 2·Sc - Sa, E = ((Da - Dc) mod 256)·Dc, and by
    // case: L < 0: W = Da + 1, K = -L, F = E; else where 8·Dc > Da: W = 256,
    // K = sqrt(Dc·Da·65536) - 256·Dc (the root added by the division),
    // F = L; else W = Da·Da + 1, K = (8·Dc - 3·Da)·L (one madd: the first
    // factor's upper half cleared), F = E.
    const __m128i b = _mm_add_epi32(c.x, _mm_madd_epi16(c.d, a.sa));
    const __m128i light = _mm_sub_epi32(_mm_add_epi32(c.s, c.s), a.sa);
    const __m128i e = _mm_madd_epi16(_mm_and_si128(_mm_sub_epi32(a.da, c.d), _mm_set1_epi32(0xFF)), c.d);
    const __m128i dark = _mm_cmpgt_epi32(zero, light);
    const __m128i rooted = _mm_andnot_si128(dark, _mm_cmpgt_epi32(_mm_slli_epi32(c.d, 3), a.da));
    const __m128i slope = _mm_sub_epi32(_mm_slli_epi32(c.d, 3), _mm_add_epi32(a.da, _mm_add_epi32(a.da, a.da)));
    const __m128i curveTerm = _mm_madd_epi16(_mm_and_si128(slope, _mm_set1_epi32(0xFFFF)), light);
    const __m128i w =
        blendLanesSelect(dark, _mm_add_epi32(a.da, one),
                         blendLanesSelect(rooted, _mm_set1_epi32(256), _mm_add_epi32(_mm_madd_epi16(a.da, a.da), one)));
    const __m128i k =
        blendLanesSelect(dark, _mm_sub_epi32(zero, light),
                         blendLanesSelect(rooted, _mm_sub_epi32(zero, _mm_slli_epi32(c.d, 8)), curveTerm));
    return {b, w, k, blendLanesSelect(rooted, light, e), rooted, _mm_madd_epi16(c.d, a.da)};
  }
}

// The alpha rule of the separable modes, Sa + Da·(255 - A)/255 before the
// limit to a byte, one per 32-bit lane: A is the source word's alpha Sa in
// the normal blend, the alpha byte of the source alphas in the stencil
// blend.
template <bool kStencil>
__attribute__((always_inline)) inline __m128i blendLanesAlphaRule(__m128i s, __m128i d, __m128i alphas) {
  const __m128i sa = _mm_srli_epi32(s, 24);
  const __m128i outer = kStencil ? _mm_srli_epi32(alphas, 24) : sa;
  return _mm_add_epi32(sa, blendLanesRound32(
                               _mm_madd_epi16(_mm_srli_epi32(d, 24), _mm_sub_epi32(_mm_set1_epi32(255), outer))));
}

// The words of four pixels from their colour channels and alpha (32-bit
// lanes, any value: each limited to a byte).
__attribute__((always_inline)) inline __m128i blendLanesWords(__m128i blue, __m128i green, __m128i red, __m128i alpha) {
  // Bytes B0..B3 R0..R3 G0..G3 A0..A3, then each byte beside the one 8 on,
  // then each pair beside the pair 4 on: the words B G R A.
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(blue, red), _mm_packs_epi32(green, alpha));
  const __m128i pairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
  return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
}

// Overlay or hard light of four pixels, inline: a few products and sums;
// in the stencil blend each channel weighted by its own source alphas.
template <bool kTestSource, bool kStencil>
__attribute__((always_inline)) inline __m128i blendLanesLight(__m128i d, __m128i s, __m128i alphas) {
  const auto channel = [&](int shift) {
    const BlendLanesAlphas a = blendLanesChannelAlphas<kStencil>(s, d, alphas, shift);
    return blendLanesLightChannel<kTestSource>(BlendLanesChannel(s, d, shift, a), a);
  };
  return blendLanesWords(channel(0), channel(8), channel(16), blendLanesAlphaRule<kStencil>(s, d, alphas));
}

// Colour dodge, colour burn or soft light (kIndex) of the four source words
// s over the destination words d, in the form the processor takes best; the
// stencil form weights each channel by its byte of the source alphas
// (ignored by the normal form). Out of line: one copy per mode and blend
// serves every filler.
template <i32 kIndex, bool kStencil>
__m128i blendLanesDivided(__m128i d, __m128i s, __m128i alphas);

extern template __m128i blendLanesDivided<kBlendIndexColorDodge, false>(__m128i d, __m128i s, __m128i alphas);
extern template __m128i blendLanesDivided<kBlendIndexColorBurn, false>(__m128i d, __m128i s, __m128i alphas);
extern template __m128i blendLanesDivided<kBlendIndexSoftLight, false>(__m128i d, __m128i s, __m128i alphas);
extern template __m128i blendLanesDivided<kBlendIndexColorDodge, true>(__m128i d, __m128i s, __m128i alphas);
extern template __m128i blendLanesDivided<kBlendIndexColorBurn, true>(__m128i d, __m128i s, __m128i alphas);
extern template __m128i blendLanesDivided<kBlendIndexSoftLight, true>(__m128i d, __m128i s, __m128i alphas);

#endif
