// The AVX2 form of the colour matrix run: eight words at a time, the same
// 16-bit lanes and multiply-adds as the SSE2 form. Packing and unpacking
// work within the 128-bit halves, which keeps each word in place.
#include "backend/color_matrix_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

__attribute__((target("avx2"))) inline __m256i resultByte(const ColorMatrixLanes& l, i32 p, __m256i even, __m256i odd) {
  const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(even, _mm256_set1_epi32(l.evenLow[p])),
                                       _mm256_madd_epi16(odd, _mm256_set1_epi32(l.oddLow[p])));
  const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(even, _mm256_set1_epi32(l.evenHigh[p])),
                                        _mm256_madd_epi16(odd, _mm256_set1_epi32(l.oddHigh[p])));
  return _mm256_add_epi32(high, _mm256_srai_epi32(_mm256_add_epi32(low, _mm256_set1_epi32(l.offset[p])), 11));
}

}  // namespace

__attribute__((target("avx2"))) size_t colorMatrixRunAvx2(const ColorMatrixLanes& l, u8* dst, const u8* src, size_t n) {
  const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i inFill = _mm256_set1_epi32(static_cast<i32>(l.inFill));
  const __m256i outFill = _mm256_set1_epi32(static_cast<i32>(l.outFill));
  const __m128i alphaShift = _mm_cvtsi32_si128(8 * l.alphaByte);
  const __m256i lowByte = _mm256_set1_epi32(0xFF);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i w = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i)), inFill);
    const __m256i even = _mm256_and_si256(w, evenBytes);
    const __m256i odd = _mm256_and_si256(_mm256_srli_epi32(w, 8), evenBytes);
    const __m256i u = _mm256_packs_epi32(resultByte(l, 0, even, odd), resultByte(l, 2, even, odd));
    const __m256i v = _mm256_packs_epi32(resultByte(l, 1, even, odd), resultByte(l, 3, even, odd));
    const __m256i z = _mm256_packus_epi16(_mm256_unpacklo_epi16(u, v), _mm256_unpackhi_epi16(u, v));
    __m256i out = _mm256_unpacklo_epi16(z, _mm256_srli_si256(z, 8));
    if (l.limitToAlpha) {
      __m256i a = _mm256_and_si256(_mm256_srl_epi32(out, alphaShift), lowByte);
      a = _mm256_or_si256(a, _mm256_slli_epi32(a, 8));
      a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
      out = _mm256_min_epu8(out, a);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_or_si256(out, outFill));
  }
  return i;
}

#else

size_t colorMatrixRunAvx2(const ColorMatrixLanes&, u8*, const u8*, size_t) { return 0; }

#endif
