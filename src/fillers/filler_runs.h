// Runs of full coverage: the vector loops a span filler uses where a run
// of cells holds no change, to jump over pixels nothing covers and to blend
// a solid SrcOver over pixels the shape covers fully. The words are those
// of the per-pixel loop.
#pragma once

#include "utils/cpu_features.h"
#include "utils/numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZN_FILLER_SSE2 1
#else
#define ZN_FILLER_SSE2 0
#endif

#if ZN_FILLER_SSE2
// Each byte of d times 255 - Sa, rounded exactly as mulDiv255: with
// t = x * f + 128, (t + (t >> 8)) >> 8 equals (t * 257) >> 16, the high half
// of one unsigned 16-bit product.
inline __m128i fillerScaleBytes(__m128i d, __m128i outside) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi16(128);
  const __m128i k257 = _mm_set1_epi16(257);
  const __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), outside), round), k257);
  const __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), outside), round), k257);
  return _mm_packus_epi16(lo, hi);
}

// SrcOver of the solid colour s over the pixels after pixel i while their
// coverage cells stay 0 (the coverage stays full): eight at a time, then four,
// and a last group of four blends only the pixels before the first non-zero
// cell. Stops before pixel n and returns the index of the last pixel
// written. The words are those of the scalar blend: the sum is one 32-bit
// addition per pixel, so carries between bytes of words whose colour exceeds
// their alpha pass on as in the packed sum.
inline i32 fillerSrcOverFullRun(u32* pixel, const i32* cells, i32 i, i32 n, u32 s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i src = _mm_set1_epi32(static_cast<i32>(s));
  const __m128i outside = _mm_set1_epi16(static_cast<i16>(255u - (s >> 24)));
  while (i + 8 < n) {
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i + 1));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i + 5));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(c0, c1), zero)) != 0xFFFF) break;
    __m128i* p = reinterpret_cast<__m128i*>(pixel + i + 1);
    const __m128i d0 = _mm_loadu_si128(p);
    const __m128i d1 = _mm_loadu_si128(p + 1);
    _mm_storeu_si128(p, _mm_add_epi32(src, fillerScaleBytes(d0, outside)));
    _mm_storeu_si128(p + 1, _mm_add_epi32(src, fillerScaleBytes(d1, outside)));
    i += 8;
  }
  while (i + 4 < n) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i + 1));
    const u32 zeroLanes = static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi32(c, zero)));
    __m128i* p = reinterpret_cast<__m128i*>(pixel + i + 1);
    const __m128i d = _mm_loadu_si128(p);
    const __m128i blended = _mm_add_epi32(src, fillerScaleBytes(d, outside));
    if (zeroLanes == 0xFFFFu) {
      _mm_storeu_si128(p, blended);
      i += 4;
      continue;
    }
    // Only the lanes before the first non-zero cell are still at full
    // coverage; the others keep their words for the per-pixel loop.
    const i32 lanes = __builtin_ctz(~zeroLanes) >> 2;
    const __m128i keep = _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(lanes));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(keep, blended), _mm_andnot_si128(keep, d)));
    return i + lanes;
  }
  return i;
}

// The same run eight pixels to a vector with AVX2, then as above; the words
// are the same. Only called where cpuHasAvx2().
i32 fillerSrcOverFullRunAvx2(u32* pixel, const i32* cells, i32 i, i32 n, u32 s);

// SrcOver of the solid colour s over pixels 0..n - 1 whatever their cells,
// eight at a time with AVX2 while eight remain; returns the number done (a
// multiple of eight), the words of the run above. Only called where
// cpuHasAvx2().
i32 fillerSrcOverEightsAvx2(u32* pixel, i32 n, u32 s);

// fillerSrcOverFullRun with the widest vectors the processor runs.
inline i32 fillerSrcOverRun(u32* pixel, const i32* cells, i32 i, i32 n, u32 s) {
  if (cpuHasAvx2()) return fillerSrcOverFullRunAvx2(pixel, cells, i, n, s);
  return fillerSrcOverFullRun(pixel, cells, i, n, s);
}
#endif

// The index of the first non-zero cell from `from` on, or n when cells
// from..n - 1 are all 0: outside a shape's spans the filler jumps over the
// empty pixels instead of summing them one by one.
inline i32 fillerNextCoveredCell(const i32* cells, i32 from, i32 n) {
  i32 j = from;
#if ZN_FILLER_SSE2
  const __m128i zero = _mm_setzero_si128();
  // Sixteen cells a step across long empty stretches (the hole of a
  // stroked outline), then four.
  while (j + 16 <= n) {
    const __m128i* c = reinterpret_cast<const __m128i*>(cells + j);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(c), _mm_loadu_si128(c + 1)),
                                     _mm_or_si128(_mm_loadu_si128(c + 2), _mm_loadu_si128(c + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF) break;
    j += 16;
  }
  while (j + 4 <= n) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + j));
    const u32 zeroLanes = static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi32(c, zero)));
    if (zeroLanes != 0xFFFFu) return j + (__builtin_ctz(~zeroLanes) >> 2);
    j += 4;
  }
#endif
  while (j < n && cells[j] == 0) ++j;
  return j;
}
