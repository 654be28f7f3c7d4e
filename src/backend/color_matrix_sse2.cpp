// The baseline (SSE2) form of the colour matrix run: four words at a time,
// the same body as the AVX2 form (color_matrix_vector.h).
#include "backend/color_matrix_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#define COLOR_MATRIX_TARGET
#include "backend/color_matrix_vector.h"

namespace {

// Four words a step, in the baseline instruction set.
struct ColorMatrixVector128 {
  using Word = __m128i;
  // Four 32-bit words fill a 128-bit vector; if the AVX2 form did 16 of 21 words, this form gets
  // 5, does 4 and leaves 1 for the one-by-one loop.
  static constexpr size_t kWords = 4;
  // Unaligned load and store: a run may start at any word, including just after the words the AVX2
  // form took.
  static COLOR_MATRIX_INLINE Word load(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static COLOR_MATRIX_INLINE void store(u8* p, Word v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static COLOR_MATRIX_INLINE Word set1(i32 v) { return _mm_set1_epi32(v); }
  static COLOR_MATRIX_INLINE Word bitOr(Word a, Word b) { return _mm_or_si128(a, b); }
  static COLOR_MATRIX_INLINE Word bitAnd(Word a, Word b) { return _mm_and_si128(a, b); }
  static COLOR_MATRIX_INLINE Word add32(Word a, Word b) { return _mm_add_epi32(a, b); }
  static COLOR_MATRIX_INLINE Word madd16(Word a, Word b) { return _mm_madd_epi16(a, b); }
  template <int kBits>
  static COLOR_MATRIX_INLINE Word shiftRight32(Word v) {
    return _mm_srli_epi32(v, kBits);
  }
  template <int kBits>
  static COLOR_MATRIX_INLINE Word shiftRightArith32(Word v) {
    return _mm_srai_epi32(v, kBits);
  }
  template <int kBits>
  static COLOR_MATRIX_INLINE Word shiftLeft32(Word v) {
    return _mm_slli_epi32(v, kBits);
  }
  // The count sits in the low bits of a 128-bit register and applies to every lane; it brings the
  // alpha byte, whose position is known only at run time, to the bottom.
  static COLOR_MATRIX_INLINE Word shiftRight32By(Word v, __m128i count) { return _mm_srl_epi32(v, count); }
  static COLOR_MATRIX_INLINE Word shiftBytesRight8(Word v) { return _mm_srli_si128(v, 8); }
  static COLOR_MATRIX_INLINE Word packs32(Word a, Word b) { return _mm_packs_epi32(a, b); }
  static COLOR_MATRIX_INLINE Word packus16(Word a, Word b) { return _mm_packus_epi16(a, b); }
  static COLOR_MATRIX_INLINE Word unpackLow16(Word a, Word b) { return _mm_unpacklo_epi16(a, b); }
  static COLOR_MATRIX_INLINE Word unpackHigh16(Word a, Word b) { return _mm_unpackhi_epi16(a, b); }
  // Unsigned byte minimum: with alpha copied into every byte of its word, it caps each colour byte
  // at that alpha.
  static COLOR_MATRIX_INLINE Word minU8(Word a, Word b) { return _mm_min_epu8(a, b); }
};

}  // namespace

// Compiled with no extra target (COLOR_MATRIX_TARGET is empty), so colorMatrixRun calls it without
// a processor check.
size_t colorMatrixRunSse2(const ColorMatrixLanes& l, u8* dst, const u8* src, size_t n) {
  return colorMatrixRunVector<ColorMatrixVector128>(l, dst, src, n);
}

#else

size_t colorMatrixRunSse2(const ColorMatrixLanes&, u8*, const u8*, size_t) { return 0; }

#endif
