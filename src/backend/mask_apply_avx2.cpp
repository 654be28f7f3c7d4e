// The AVX2 forms of the mask row kernels, thirty-two bytes at a time, for
// processors that have it. The lanes hold the same 16-bit products as the
// SSE2 forms; unpacking and packing work within the 128-bit halves, which
// keeps the bytes in place.
#include <cstring>

#include "backend/mask_apply_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

__attribute__((target("avx2"))) inline __m256i loadBytes(const u8* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The byte at the field's shift of each of 32 words: packing eight-word
// groups a, b, c, d leaves their quarters in the order a0 b0 c0 d0 a1 b1
// c1 d1, which the permutation sorts.
__attribute__((target("avx2"))) void fetchWords32Avx2(u8* out, const u8* row, i64 column, i32 n,
                                                      const MaskSourceField& f) {
  const u8* p = row + 4 * column;
  const __m128i shift = _mm_cvtsi32_si128(f.shift);
  const __m256i low = _mm256_set1_epi32(0xFF);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  i32 i = 0;
  for (; i + 32 <= n; i += 32) {
    const u8* q = p + 4 * i;
    const __m256i a = _mm256_and_si256(_mm256_srl_epi32(loadBytes(q), shift), low);
    const __m256i b = _mm256_and_si256(_mm256_srl_epi32(loadBytes(q + 32), shift), low);
    const __m256i c = _mm256_and_si256(_mm256_srl_epi32(loadBytes(q + 64), shift), low);
    const __m256i d = _mm256_and_si256(_mm256_srl_epi32(loadBytes(q + 96), shift), low);
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(packed, order));
  }
  for (; i < n; ++i) {
    u32 w;
    std::memcpy(&w, p + 4 * i, sizeof w);
    out[i] = static_cast<u8>(w >> f.shift);
  }
}

// div255 of sixteen 16-bit products a * b.
__attribute__((target("avx2"))) inline __m256i productDiv255(__m256i a, __m256i b) {
  const __m256i u = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(u, _mm256_set1_epi16(257));
}

template <i32 kOperation>
__attribute__((target("avx2"))) void combineRowAvx2(u8* mask, const u8* source, i32 n) {
  using Op = MaskOperation<kOperation>;
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i zero = _mm256_setzero_si256();
  i32 i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i m = loadBytes(mask + i);
    __m256i s = loadBytes(source + i);
    if (Op::kComplementMask) m = _mm256_xor_si256(m, ones);
    if (Op::kComplementSource) s = _mm256_xor_si256(s, ones);
    const __m256i lo = productDiv255(_mm256_unpacklo_epi8(m, zero), _mm256_unpacklo_epi8(s, zero));
    const __m256i hi = productDiv255(_mm256_unpackhi_epi8(m, zero), _mm256_unpackhi_epi8(s, zero));
    __m256i r = _mm256_packus_epi16(lo, hi);
    if (Op::kComplementResult) r = _mm256_xor_si256(r, ones);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mask + i), r);
  }
  // Sixteen more in one half, so that a row's tail costs at most 15 single
  // bytes.
  if (i + 16 <= n) {
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    if (Op::kComplementMask) m = _mm_xor_si128(m, _mm256_castsi256_si128(ones));
    if (Op::kComplementSource) s = _mm_xor_si128(s, _mm256_castsi256_si128(ones));
    const __m256i product = productDiv255(_mm256_cvtepu8_epi16(m), _mm256_cvtepu8_epi16(s));
    __m128i r = _mm_packus_epi16(_mm256_castsi256_si128(product), _mm256_extracti128_si256(product, 1));
    if (Op::kComplementResult) r = _mm_xor_si128(r, _mm256_castsi256_si128(ones));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + i), r);
    i += 16;
  }
  for (; i < n; ++i) mask[i] = maskCombineValue<kOperation>(mask[i], source[i]);
}

void copyRow(u8* mask, const u8* source, i32 n) { std::memcpy(mask, source, static_cast<size_t>(n)); }

}  // namespace

MaskFetchRow maskFetchKernelAvx2(i32 bitsPerPixel) { return bitsPerPixel == 32 ? fetchWords32Avx2 : nullptr; }

MaskCombineRow maskCombineKernelAvx2(i32 operation) {
  switch (operation) {
    case VG_SET_MASK:
      return copyRow;
    case VG_UNION_MASK:
      return combineRowAvx2<VG_UNION_MASK>;
    case VG_INTERSECT_MASK:
      return combineRowAvx2<VG_INTERSECT_MASK>;
    case VG_SUBTRACT_MASK:
      return combineRowAvx2<VG_SUBTRACT_MASK>;
    default:
      return nullptr;
  }
}

#else

MaskFetchRow maskFetchKernelAvx2(i32) { return nullptr; }
MaskCombineRow maskCombineKernelAvx2(i32) { return nullptr; }

#endif
