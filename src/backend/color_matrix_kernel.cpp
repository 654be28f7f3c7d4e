// The colour matrix kernel: the fixed-point matrix, its vector coefficients,
// and the run over words in SSE2 (with AVX2 where the processor has it).
#include "backend/color_matrix_kernel.h"

#include <cstring>

#include "utils/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

void colorMatrixKernelSetMatrix(ColorMatrixKernel* kernel, const f32 matrix[20]) {
  for (int i = 0; i < 20; ++i) {
    const i32 scaled = floatToInt32(clampTo(matrix[i], -511.0f, 511.0f) * 2048.0f);
    if (i < 16) {
      kernel->multiplier[i] = scaled;
    } else {
      kernel->offset[i - 16] = scaled * 255;
    }
  }
}

ColorMatrixLanes colorMatrixLanesOf(const ColorMatrixKernel& k) {
  // The channel (0 red .. 3 alpha) at each byte of a source and of a result.
  i32 inChannel[4] = {};
  i32 outChannel[4] = {};
  for (i32 c = 0; c < 4; ++c) {
    inChannel[(k.inShift[c] >> 3) & 3] = c;
    outChannel[(k.outShift[c] >> 3) & 3] = c;
  }
  const auto low = [](i32 m) { return static_cast<u32>(m & 2047); };
  const auto high = [](i32 m) { return static_cast<u32>(m >> 11) & 0xFFFFu; };
  const auto pair = [](u32 first, u32 second) { return static_cast<i32>(first | second << 16); };
  ColorMatrixLanes lanes{};
  for (i32 p = 0; p < 4; ++p) {
    const i32 j = outChannel[p];
    const i32* m = k.multiplier;
    const i32 b0 = m[4 * inChannel[0] + j], b1 = m[4 * inChannel[1] + j];
    const i32 b2 = m[4 * inChannel[2] + j], b3 = m[4 * inChannel[3] + j];
    lanes.evenLow[p] = pair(low(b0), low(b2));
    lanes.evenHigh[p] = pair(high(b0), high(b2));
    lanes.oddLow[p] = pair(low(b1), low(b3));
    lanes.oddHigh[p] = pair(high(b1), high(b3));
    lanes.offset[p] = k.offset[j];
  }
  lanes.alphaByte = (k.outShift[3] >> 3) & 3;
  lanes.inFill = k.inFill;
  lanes.outFill = k.outFill;
  lanes.limitToAlpha = k.limitToAlpha;
  return lanes;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)

// Result byte p of four words: the high part of the sums plus the low part
// with the offset, shifted down.
inline __m128i resultByte(const ColorMatrixLanes& l, i32 p, __m128i even, __m128i odd) {
  const __m128i low = _mm_add_epi32(_mm_madd_epi16(even, _mm_set1_epi32(l.evenLow[p])),
                                    _mm_madd_epi16(odd, _mm_set1_epi32(l.oddLow[p])));
  const __m128i high = _mm_add_epi32(_mm_madd_epi16(even, _mm_set1_epi32(l.evenHigh[p])),
                                     _mm_madd_epi16(odd, _mm_set1_epi32(l.oddHigh[p])));
  return _mm_add_epi32(high, _mm_srai_epi32(_mm_add_epi32(low, _mm_set1_epi32(l.offset[p])), 11));
}

// Four words at a time. Packing with saturation clamps each sum to 0..255
// and the unpacking puts result byte p of each word in place.
size_t colorMatrixRunSse2(const ColorMatrixLanes& l, u8* dst, const u8* src, size_t n) {
  const __m128i evenBytes = _mm_set1_epi32(0x00FF00FF);
  const __m128i inFill = _mm_set1_epi32(static_cast<i32>(l.inFill));
  const __m128i outFill = _mm_set1_epi32(static_cast<i32>(l.outFill));
  const __m128i alphaShift = _mm_cvtsi32_si128(8 * l.alphaByte);
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i w = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)), inFill);
    const __m128i even = _mm_and_si128(w, evenBytes);
    const __m128i odd = _mm_and_si128(_mm_srli_epi32(w, 8), evenBytes);
    const __m128i u = _mm_packs_epi32(resultByte(l, 0, even, odd), resultByte(l, 2, even, odd));
    const __m128i v = _mm_packs_epi32(resultByte(l, 1, even, odd), resultByte(l, 3, even, odd));
    const __m128i z = _mm_packus_epi16(_mm_unpacklo_epi16(u, v), _mm_unpackhi_epi16(u, v));
    __m128i out = _mm_unpacklo_epi16(z, _mm_srli_si128(z, 8));
    if (l.limitToAlpha) {
      __m128i a = _mm_and_si128(_mm_srl_epi32(out, alphaShift), lowByte);
      a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
      a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
      out = _mm_min_epu8(out, a);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(out, outFill));
  }
  return i;
}

#else

size_t colorMatrixRunSse2(const ColorMatrixLanes&, u8*, const u8*, size_t) { return 0; }

#endif

}  // namespace

void colorMatrixRun(const ColorMatrixKernel& kernel, u8* dst, const u8* src, size_t n) {
  const ColorMatrixLanes lanes = colorMatrixLanesOf(kernel);
  size_t done = cpuHasAvx2() ? colorMatrixRunAvx2(lanes, dst, src, n) : 0;
  done += colorMatrixRunSse2(lanes, dst + 4 * done, src + 4 * done, n - done);
  for (size_t i = done; i < n; ++i) {
    u32 w;
    std::memcpy(&w, src + 4 * i, sizeof w);
    w = colorMatrixWord(kernel, w);
    std::memcpy(dst + 4 * i, &w, sizeof w);
  }
}
