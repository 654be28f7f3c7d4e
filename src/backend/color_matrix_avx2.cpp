// The AVX2 form of the colour matrix run: eight words at a time, the same
// body as the baseline form (color_matrix_vector.h).
#include "backend/color_matrix_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Defined before the shared body is included, so its templates are compiled here for AVX2 only,
// while the rest of the program keeps its own instruction set.
#define COLOR_MATRIX_TARGET __attribute__((target("avx2")))
#include "backend/color_matrix_vector.h"

namespace {

#define COLOR_MATRIX_AVX2 COLOR_MATRIX_TARGET COLOR_MATRIX_INLINE

struct ColorMatrixVector256 {
  using Word = __m256i;
  // Eight 32-bit words fill a 256-bit vector, so the run covers the largest multiple of 8 words;
  // for n = 21 it returns 16 and leaves 5.
  static constexpr size_t kWords = 8;
  static COLOR_MATRIX_AVX2 Word load(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static COLOR_MATRIX_AVX2 void store(u8* p, Word v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static COLOR_MATRIX_AVX2 Word set1(i32 v) { return _mm256_set1_epi32(v); }
  static COLOR_MATRIX_AVX2 Word bitOr(Word a, Word b) { return _mm256_or_si256(a, b); }
  static COLOR_MATRIX_AVX2 Word bitAnd(Word a, Word b) { return _mm256_and_si256(a, b); }
  static COLOR_MATRIX_AVX2 Word add32(Word a, Word b) { return _mm256_add_epi32(a, b); }
  // Multiplies 16-bit lanes and adds each adjacent pair into one 32-bit lane, so two channel
  // products of a word are summed in one step.
  static COLOR_MATRIX_AVX2 Word madd16(Word a, Word b) { return _mm256_madd_epi16(a, b); }
  template <int kBits>
  static COLOR_MATRIX_AVX2 Word shiftRight32(Word v) {
    return _mm256_srli_epi32(v, kBits);
  }
  template <int kBits>
  static COLOR_MATRIX_AVX2 Word shiftRightArith32(Word v) {
    return _mm256_srai_epi32(v, kBits);
  }
  template <int kBits>
  static COLOR_MATRIX_AVX2 Word shiftLeft32(Word v) {
    return _mm256_slli_epi32(v, kBits);
  }
  static COLOR_MATRIX_AVX2 Word shiftRight32By(Word v, __m128i count) { return _mm256_srl_epi32(v, count); }
  // Shifts each 128-bit half on its own rather than the whole vector, so no word crosses from one
  // half into the other.
  static COLOR_MATRIX_AVX2 Word shiftBytesRight8(Word v) { return _mm256_srli_si256(v, 8); }
  static COLOR_MATRIX_AVX2 Word packs32(Word a, Word b) { return _mm256_packs_epi32(a, b); }
  static COLOR_MATRIX_AVX2 Word packus16(Word a, Word b) { return _mm256_packus_epi16(a, b); }
  static COLOR_MATRIX_AVX2 Word unpackLow16(Word a, Word b) { return _mm256_unpacklo_epi16(a, b); }
  static COLOR_MATRIX_AVX2 Word unpackHigh16(Word a, Word b) { return _mm256_unpackhi_epi16(a, b); }
  static COLOR_MATRIX_AVX2 Word minU8(Word a, Word b) { return _mm256_min_epu8(a, b); }
};

}  // namespace

// Only this function carries the AVX2 target; colorMatrixRun calls it only after cpuHasAvx2
// reports the processor has it.
__attribute__((target("avx2"))) size_t colorMatrixRunAvx2(const ColorMatrixLanes& l, u8* dst, const u8* src, size_t n) {
  return colorMatrixRunVector<ColorMatrixVector256>(l, dst, src, n);
}

#else

// Off x86 no words are done here, and the SSE2 form answers 0 as well, so the one-by-one loop does
// the whole run.
size_t colorMatrixRunAvx2(const ColorMatrixLanes&, u8*, const u8*, size_t) { return 0; }

#endif
