// The eight-lane runs of the gradient cursors: built for AVX2 alone and
// called only where the processor has it. No fused multiply-add is enabled
// here, so every product and sum rounds as in the four-lane form.
#include "fillers/paint_policies.h"

#if ZN_FILLER_SSE2
#include <immintrin.h>

namespace {

// The next n pixels (a multiple of eight) of a radial gradient whose lanes
// stand at *lanes, eight at a time: with kWords their words, else their
// ramp indexes. The lanes are left after `stop` steps (n - 7 to n). With
// kAnyPast, when `stop` falls in the first half of the last group, that
// half alone is stepped and its indexes stand for the second half too
// (pixels past the stop are any of the gradient's indexes): the chain of
// additions the last group waits on is four long instead of eight.
template <bool kWords, bool kAnyPast>
__attribute__((target("avx2"), always_inline)) inline void radialLanesAvx2(const RadialLanesRun* run, __m128* lanes,
                                                                           u32* out, i32 n, i32 stop) {
  __m128 position = *lanes;
  __m128 last = position;
  const RadialIndexConstants constants =
      radialIndexConstants(run->radiusSq, run->scale, run->low, run->high, run->shift);
  for (i32 k = 0; k + 8 <= n; k += 8) {
    last = position;
    // Four vectors of x, y, dot and cross, pixels 0 to 3 and 4 to 7.
    __m128 column[2][4];
    FloatLaneSums sums;
    sums.begin(position, run->step);
    sums.nextFour(column[0]);
    if (kAnyPast && stop - k <= 4) {
      for (i32 j = 0; j < 4; ++j) column[1][j] = column[0][j];
    } else {
      sums.nextFour(column[1]);
    }
    position = sums.lanes;
    const __m256i index =
        radialIndexesEight(constants, _mm256_set_m128(column[1][0], column[0][0]),
                           _mm256_set_m128(column[1][1], column[0][1]), _mm256_set_m128(column[1][2], column[0][2]),
                           _mm256_set_m128(column[1][3], column[0][3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        kWords ? _mm256_i32gather_epi32(reinterpret_cast<const int*>(run->ramp), index, 4) : index);
  }
  if (kAnyPast && stop != n) {
    // The last group's steps again, up to `stop`, by the same additions.
    position = last;
    for (i32 k = n - 8; k < stop; ++k) position = _mm_add_ps(position, run->step);
  }
  *lanes = position;
}

}  // namespace

__attribute__((target("avx2"))) void radialLanesRunAvx2(const RadialLanesRun* run, __m128* lanes, u32* out, i32 n) {
  radialLanesAvx2<true, false>(run, lanes, out, n, n);
}

__attribute__((target("avx2"))) void radialLanesIndexesAvx2(const RadialLanesRun* run, __m128* lanes, u32* out, i32 n) {
  radialLanesAvx2<false, false>(run, lanes, out, n, n);
}

__attribute__((target("avx2"))) void radialLanesIndexesToAvx2(const RadialLanesRun* run, __m128* lanes, u32* out,
                                                              i32 n) {
  radialLanesAvx2<false, true>(run, lanes, out, (n + 7) & ~7, n);
}

__attribute__((target("avx2"))) void linearLanesRunAvx2(const u32* ramp, i64 u, i64 du, i32 pad, u32 shift, u32* out,
                                                        i32 n) {
  const u32 step = static_cast<u32>(du);
  __m256i position = _mm256_add_epi32(_mm256_set1_epi32(static_cast<i32>(static_cast<u32>(u))),
                                      _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<i32>(step)),
                                                         _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8)));
  const __m256i advance = _mm256_set1_epi32(static_cast<i32>(step * 8u));
  const __m256i low = _mm256_set1_epi32(pad ? 0 : INT32_MIN), high = _mm256_set1_epi32(pad ? 0xFFFF : INT32_MAX);
  const __m128i count = _mm_cvtsi32_si128(static_cast<i32>(shift));
  for (i32 k = 0; k + 8 <= n; k += 8) {
    const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(position, low), high);
    const __m256i index =
        _mm256_srli_epi32(_mm256_and_si256(_mm256_srl_epi32(clamped, count), _mm256_set1_epi32(0xFFFF)), 6);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(ramp), index, 4));
    position = _mm256_add_epi32(position, advance);
  }
}
#endif
