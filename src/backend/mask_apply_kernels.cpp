// The mask row kernels: scalar rules and their SSE2 forms, sixteen bytes at
// a time. The products of the combining kernels stay exact in 16-bit lanes:
// m s <= 65025, and with u = m s + 128 the rounding u + (u >> 8) <= 65407,
// whose >> 8 is the high half of u * 257.
#include <cstring>

#include "backend/mask_apply_kernels.h"
#include "utils/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZN_MASK_SSE2 1
#else
#define ZN_MASK_SSE2 0
#endif

namespace {

// --- Fetching source values -------------------------------------------------

// Each byte value as the eight 0/255 bytes of its bits, the lowest bit first
// (the order of the 1-bit formats).
struct BitBytes {
  u64 bytes[256];
  constexpr BitBytes() : bytes() {
    for (u32 v = 0; v < 256; ++v)
      for (u32 k = 0; k < 8; ++k)
        if (v & (1u << k)) bytes[v] |= u64{0xFF} << (8 * k);
  }
};
constexpr BitBytes kBitBytes;

// Each byte value as its two nibbles times 17, the low nibble first (the
// order of VG_A_4).
struct NibbleBytes {
  u16 bytes[256];
  constexpr NibbleBytes() : bytes() {
    for (u32 v = 0; v < 256; ++v) bytes[v] = static_cast<u16>((v & 15u) * 17u | ((v >> 4) * 17u) << 8);
  }
};
constexpr NibbleBytes kNibbleBytes;

// 1 bit per pixel: single pixels up to a byte boundary, then eight pixels
// per source byte.
void fetchBits1(u8* out, const u8* row, i64 column, i32 n, const MaskSourceField&) {
  i32 i = 0;
  for (; i < n && ((column + i) & 7) != 0; ++i) out[i] = (row[(column + i) >> 3] >> ((column + i) & 7)) & 1u ? 255 : 0;
  const u8* bytes = row + ((column + i) >> 3);
  for (; i + 8 <= n; i += 8) std::memcpy(out + i, &kBitBytes.bytes[*bytes++], 8);
  for (; i < n; ++i) out[i] = (row[(column + i) >> 3] >> ((column + i) & 7)) & 1u ? 255 : 0;
}

// 4 bits per pixel: a lone high nibble first, then two pixels per byte.
void fetchBits4(u8* out, const u8* row, i64 column, i32 n, const MaskSourceField&) {
  i32 i = 0;
  if (n > 0 && (column & 1) != 0) {
    out[0] = static_cast<u8>((row[column >> 1] >> 4) * 17u);
    i = 1;
  }
  const u8* bytes = row + ((column + i) >> 1);
  for (; i + 2 <= n; i += 2) std::memcpy(out + i, &kNibbleBytes.bytes[*bytes++], 2);
  if (i < n) out[i] = static_cast<u8>((*bytes & 15u) * 17u);
}

inline u32 load16(const u8* p) {
  u16 w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline u32 load32(const u8* p) {
  u32 w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// 16 bits per pixel: the field widened through its multiplier. The widest
// product, 31 x 2106, fits a 16-bit lane.
void fetchWords16(u8* out, const u8* row, i64 column, i32 n, const MaskSourceField& f) {
  const u8* p = row + 2 * column;
  i32 i = 0;
#if ZN_MASK_SSE2
  const __m128i shift = _mm_cvtsi32_si128(f.shift);
  const __m128i mask = _mm_set1_epi16(static_cast<i16>(f.mask));
  const __m128i widen = _mm_set1_epi16(static_cast<i16>(f.widen));
  for (; i + 16 <= n; i += 16) {
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
    const __m128i v0 = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srl_epi16(w0, shift), mask), widen), 8);
    const __m128i v1 = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srl_epi16(w1, shift), mask), widen), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v0, v1));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<u8>((((load16(p + 2 * i) >> f.shift) & f.mask) * f.widen) >> 8);
}

// 32 bits per pixel: the byte at the field's shift.
void fetchWords32(u8* out, const u8* row, i64 column, i32 n, const MaskSourceField& f) {
  const u8* p = row + 4 * column;
  i32 i = 0;
#if ZN_MASK_SSE2
  const __m128i shift = _mm_cvtsi32_si128(f.shift);
  const __m128i low = _mm_set1_epi32(0xFF);
  for (; i + 16 <= n; i += 16) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p + 4 * i);
    const __m128i v0 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q), shift), low);
    const __m128i v1 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q + 1), shift), low);
    const __m128i v2 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q + 2), shift), low);
    const __m128i v3 = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q + 3), shift), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3)));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<u8>(load32(p + 4 * i) >> f.shift);
}

// --- Combining ----------------------------------------------------------------

#if ZN_MASK_SSE2
// div255 of eight 16-bit products a * b.
inline __m128i productDiv255(__m128i a, __m128i b) {
  const __m128i u = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_mulhi_epu16(u, _mm_set1_epi16(257));
}
#endif

template <i32 kOperation>
void combineRow(u8* mask, const u8* source, i32 n) {
  if constexpr (kOperation == VG_SET_MASK) {
    std::memcpy(mask, source, static_cast<size_t>(n));
  } else {
    using Op = MaskOperation<kOperation>;
    i32 i = 0;
#if ZN_MASK_SSE2
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
      if (Op::kComplementMask) m = _mm_xor_si128(m, ones);
      if (Op::kComplementSource) s = _mm_xor_si128(s, ones);
      const __m128i lo = productDiv255(_mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(s, zero));
      const __m128i hi = productDiv255(_mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(s, zero));
      __m128i r = _mm_packus_epi16(lo, hi);
      if (Op::kComplementResult) r = _mm_xor_si128(r, ones);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + i), r);
    }
#endif
    for (; i < n; ++i) mask[i] = maskCombineValue<kOperation>(mask[i], source[i]);
  }
}

}  // namespace

MaskFetchRow maskFetchKernel(i32 bitsPerPixel) {
  if (cpuHasAvx2()) {
    MaskFetchRow vector = maskFetchKernelAvx2(bitsPerPixel);
    if (vector != nullptr) return vector;
  }
  switch (bitsPerPixel) {
    case 1:
      return fetchBits1;
    case 4:
      return fetchBits4;
    case 16:
      return fetchWords16;
    case 32:
      return fetchWords32;
    default:
      return nullptr;
  }
}

MaskCombineRow maskCombineKernel(i32 operation) {
  if (cpuHasAvx2()) return maskCombineKernelAvx2(operation);
  switch (operation) {
    case VG_SET_MASK:
      return combineRow<VG_SET_MASK>;
    case VG_UNION_MASK:
      return combineRow<VG_UNION_MASK>;
    case VG_INTERSECT_MASK:
      return combineRow<VG_INTERSECT_MASK>;
    case VG_SUBTRACT_MASK:
      return combineRow<VG_SUBTRACT_MASK>;
    default:
      return nullptr;
  }
}
