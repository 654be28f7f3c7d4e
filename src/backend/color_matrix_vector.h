// The colour matrix run over vectors of words, written once for every
// vector width. V gives the width (kWords words a step) and the operations
// on its vectors of 32-bit words. A source word is split into its even
// bytes and its odd bytes as 16-bit lanes, the sums come from multiply-adds
// of the lane pairs (color_matrix_kernel.h), and packing with saturation
// clamps each result byte to 0..255; packing and unpacking work within
// 128-bit halves, which keeps each word in place at every width.
//
// Each file that includes this defines COLOR_MATRIX_TARGET first: the
// instruction set its copy is compiled for (empty for the baseline). The
// copies are private to their files.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "backend/color_matrix_kernel.h"

#define COLOR_MATRIX_INLINE inline __attribute__((always_inline))

namespace {

// Result byte p of the words: the high part of the sums plus the low part
// with the offset, shifted down.
template <class V>
COLOR_MATRIX_TARGET inline typename V::Word colorMatrixResultByte(const ColorMatrixLanes& l, i32 p,
                                                                  typename V::Word even, typename V::Word odd) {
  using W = typename V::Word;
  const W low = V::add32(V::madd16(even, V::set1(l.evenLow[p])), V::madd16(odd, V::set1(l.oddLow[p])));
  const W high = V::add32(V::madd16(even, V::set1(l.evenHigh[p])), V::madd16(odd, V::set1(l.oddHigh[p])));
  return V::add32(high, V::template shiftRightArith32<11>(V::add32(low, V::set1(l.offset[p]))));
}

// The first words of the run, a multiple of V::kWords of them, through the
// lanes; answers how many.
template <class V>
COLOR_MATRIX_TARGET size_t colorMatrixRunVector(const ColorMatrixLanes& l, u8* dst, const u8* src, size_t n) {
  using W = typename V::Word;
  const W evenBytes = V::set1(0x00FF00FF);
  const W inFill = V::set1(static_cast<i32>(l.inFill));
  const W outFill = V::set1(static_cast<i32>(l.outFill));
  const __m128i alphaShift = _mm_cvtsi32_si128(8 * l.alphaByte);
  const W lowByte = V::set1(0xFF);
  size_t i = 0;
  for (; i + V::kWords <= n; i += V::kWords) {
    const W w = V::bitOr(V::load(src + 4 * i), inFill);
    const W even = V::bitAnd(w, evenBytes);
    const W odd = V::bitAnd(V::template shiftRight32<8>(w), evenBytes);
    const W u = V::packs32(colorMatrixResultByte<V>(l, 0, even, odd), colorMatrixResultByte<V>(l, 2, even, odd));
    const W v = V::packs32(colorMatrixResultByte<V>(l, 1, even, odd), colorMatrixResultByte<V>(l, 3, even, odd));
    const W z = V::packus16(V::unpackLow16(u, v), V::unpackHigh16(u, v));
    W out = V::unpackLow16(z, V::shiftBytesRight8(z));
    if (l.limitToAlpha) {
      W a = V::bitAnd(V::shiftRight32By(out, alphaShift), lowByte);
      a = V::bitOr(a, V::template shiftLeft32<8>(a));
      a = V::bitOr(a, V::template shiftLeft32<16>(a));
      out = V::minU8(out, a);
    }
    V::store(dst + 4 * i, V::bitOr(out, outFill));
  }
  return i;
}

}  // namespace

#endif
