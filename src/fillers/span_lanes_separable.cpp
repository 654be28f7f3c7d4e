// The out-of-line blends of colour dodge, colour burn and soft light, four
// pixels at a time, in an SSE2 form (two doubles to a vector) and an AVX2
// form (four), the second taken where the processor has it. Both work the
// same exact numbers and give the same words.
#include "fillers/span_lanes_separable.h"

#include "utils/cpu_features.h"

#if ZN_FILLER_SSE2
#include <immintrin.h>

i32 gBlendLanesAvx2Off = 0;

namespace {

// The division of a quotient's terms, rounded as blendRoundDiv and short
// of the limit to a byte: floor(q + 1/2) for q = (B·W + K·F)/(255·W), at
// most 256. The sum and the divisor are whole numbers below 2^37 and so
// exact doubles, and the division is correctly rounded: where q is a half
// its double is exact, and elsewhere q lies at least 1/(2·255·W) >= 2^-25
// from every half, far beyond the error of the division and the added half
// below 256 (2^-44), so the truncation of the double q + 1/2 is the exact
// floor and needs no correction. A quotient of 0 or less gives 0 or less.
// The roots are isqrt32(R << 16), floor(sqrt(R·65536)) for R below 2^16,
// from the same correctly rounded square root of the same double, taken
// only for a channel with a lane that uses it (none where the source
// channel is dark in all four pixels, as with most solid paints).

__attribute__((always_inline)) inline __m128i divideHalfSse2(__m128i b, __m128i w, __m128i k, __m128i f) {
  const __m128d wd = _mm_cvtepi32_pd(w);
  const __m128d num =
      _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(b), wd), _mm_mul_pd(_mm_cvtepi32_pd(k), _mm_cvtepi32_pd(f)));
  const __m128d q = _mm_min_pd(_mm_div_pd(num, _mm_mul_pd(wd, _mm_set1_pd(255.0))), _mm_set1_pd(256.0));
  return _mm_cvttpd_epi32(_mm_add_pd(q, _mm_set1_pd(0.5)));
}

__attribute__((always_inline)) inline __m128i rootHalfSse2(__m128i r) {
  return _mm_cvttpd_epi32(_mm_sqrt_pd(_mm_mul_pd(_mm_cvtepi32_pd(r), _mm_set1_pd(65536.0))));
}

// A channel's quotient in two-double vectors.
template <bool kRoot>
__attribute__((always_inline)) inline __m128i divideSse2(BlendLanesQuotient q) {
  const auto upper = [](__m128i v) { return _mm_unpackhi_epi64(v, v); };
  if constexpr (kRoot) {
    if (_mm_movemask_epi8(q.rooted) != 0) {
      const __m128i root = _mm_unpacklo_epi64(rootHalfSse2(q.r), rootHalfSse2(upper(q.r)));
      q.k = _mm_add_epi32(q.k, _mm_and_si128(q.rooted, root));
    }
  }
  return _mm_unpacklo_epi64(divideHalfSse2(q.b, q.w, q.k, q.f),
                            divideHalfSse2(upper(q.b), upper(q.w), upper(q.k), upper(q.f)));
}

// The same in four-double vectors.
template <bool kRoot>
__attribute__((target("avx2"), always_inline)) inline __m128i divideAvx2(BlendLanesQuotient q) {
  if constexpr (kRoot) {
    if (_mm_movemask_epi8(q.rooted) != 0) {
      const __m128i root =
          _mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(q.r), _mm256_set1_pd(65536.0))));
      q.k = _mm_add_epi32(q.k, _mm_and_si128(q.rooted, root));
    }
  }
  const __m256d wd = _mm256_cvtepi32_pd(q.w);
  const __m256d num = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(q.b), wd),
                                    _mm256_mul_pd(_mm256_cvtepi32_pd(q.k), _mm256_cvtepi32_pd(q.f)));
  const __m256d quotient =
      _mm256_min_pd(_mm256_div_pd(num, _mm256_mul_pd(wd, _mm256_set1_pd(255.0))), _mm256_set1_pd(256.0));
  return _mm256_cvttpd_epi32(_mm256_add_pd(quotient, _mm256_set1_pd(0.5)));
}

constexpr bool takesRoot(i32 index) { return index == kBlendIndexSoftLight; }

template <i32 kIndex, bool kStencil>
__m128i dividedSse2(__m128i d, __m128i s, __m128i alphas) {
  __m128i channels[3];
  for (int c = 0; c < 3; ++c) {
    const BlendLanesAlphas a = blendLanesChannelAlphas<kStencil>(s, d, alphas, 8 * c);
    channels[c] = divideSse2<takesRoot(kIndex)>(blendLanesQuotient<kIndex>(BlendLanesChannel(s, d, 8 * c, a), a));
  }
  return blendLanesWords(channels[0], channels[1], channels[2], blendLanesAlphaRule<kStencil>(s, d, alphas));
}

template <i32 kIndex, bool kStencil>
__attribute__((target("avx2"))) __m128i dividedAvx2(__m128i d, __m128i s, __m128i alphas) {
  __m128i channels[3];
  for (int c = 0; c < 3; ++c) {
    const BlendLanesAlphas a = blendLanesChannelAlphas<kStencil>(s, d, alphas, 8 * c);
    channels[c] = divideAvx2<takesRoot(kIndex)>(blendLanesQuotient<kIndex>(BlendLanesChannel(s, d, 8 * c, a), a));
  }
  return blendLanesWords(channels[0], channels[1], channels[2], blendLanesAlphaRule<kStencil>(s, d, alphas));
}

}  // namespace

template <i32 kIndex, bool kStencil>
__m128i blendLanesDivided(__m128i d, __m128i s, __m128i alphas) {
  if (cpuHasAvx2() && !gBlendLanesAvx2Off) return dividedAvx2<kIndex, kStencil>(d, s, alphas);
  return dividedSse2<kIndex, kStencil>(d, s, alphas);
}

template __m128i blendLanesDivided<kBlendIndexColorDodge, false>(__m128i d, __m128i s, __m128i alphas);
template __m128i blendLanesDivided<kBlendIndexColorBurn, false>(__m128i d, __m128i s, __m128i alphas);
template __m128i blendLanesDivided<kBlendIndexSoftLight, false>(__m128i d, __m128i s, __m128i alphas);
template __m128i blendLanesDivided<kBlendIndexColorDodge, true>(__m128i d, __m128i s, __m128i alphas);
template __m128i blendLanesDivided<kBlendIndexColorBurn, true>(__m128i d, __m128i s, __m128i alphas);
template __m128i blendLanesDivided<kBlendIndexSoftLight, true>(__m128i d, __m128i s, __m128i alphas);

#endif
