// The compiled part of the full-coverage runs: the AVX2 form of the solid
// SrcOver run, built for that instruction set alone and called only where
// the processor has it.
#include "fillers/filler_runs.h"

#if ZN_FILLER_SSE2
#include <immintrin.h>

namespace {

// fillerScaleBytes on eight pixels: unpacking and packing both stay within
// each 128-bit half, so the bytes come back in their places.
__attribute__((target("avx2"))) inline __m256i fillerScaleBytes256(__m256i d, __m256i outside) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi16(128);
  const __m256i k257 = _mm256_set1_epi16(257);
  const __m256i lo =
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), outside), round), k257);
  const __m256i hi =
      _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), outside), round), k257);
  return _mm256_packus_epi16(lo, hi);
}

}  // namespace

__attribute__((target("avx2"))) i32 fillerSrcOverFullRunAvx2(u32* pixel, const i32* cells, i32 i, i32 n, u32 s) {
  const __m256i src = _mm256_set1_epi32(static_cast<i32>(s));
  const __m256i outside = _mm256_set1_epi16(static_cast<i16>(255u - (s >> 24)));
  while (i + 8 < n) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + i + 1));
    if (!_mm256_testz_si256(c, c)) break;
    __m256i* p = reinterpret_cast<__m256i*>(pixel + i + 1);
    _mm256_storeu_si256(p, _mm256_add_epi32(src, fillerScaleBytes256(_mm256_loadu_si256(p), outside)));
    i += 8;
  }
  // The rest, shorter than eight pixels or ending at a covered cell.
  return fillerSrcOverFullRun(pixel, cells, i, n, s);
}

__attribute__((target("avx2"))) i32 fillerSrcOverEightsAvx2(u32* pixel, i32 n, u32 s) {
  const __m256i src = _mm256_set1_epi32(static_cast<i32>(s));
  const __m256i outside = _mm256_set1_epi16(static_cast<i16>(255u - (s >> 24)));
  i32 i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(pixel + i);
    _mm256_storeu_si256(p, _mm256_add_epi32(src, fillerScaleBytes256(_mm256_loadu_si256(p), outside)));
  }
  return i;
}
#endif
