// Runs of source words at full coverage: the span frame asks a source that
// can produce the words of a whole run of fully covered pixels at once for
// them, then blends the run in one pass. Here are that blend, the kernels
// the image sources build their runs with, and the word and four-word
// steps both share with the per-pixel path. Every word is the one the
// per-pixel path gives; the kernels take eight words at a time where the
// processor has AVX2, four with SSE2, and one otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fillers/filler_runs.h"
#include "pixels/blend_arithmetic.h"
#include "utils/numeric.h"

// ---------------------------------------------------------------------------
// Building blocks, one word or four at a time

// The filter step of the 32-bit samplers: a + floor((b - a)·f / 256) for
// each byte, two bytes per multiplication (the borrow of a negative lane
// only reaches bits the masks drop).
inline u32 imageLerpWord(u32 a, u32 b, u32 f) {
  const u32 even = ((((b & kLaneMask) - (a & kLaneMask)) * f) >> 8) + (a & kLaneMask);
  const u32 odd = (((b >> 8) & kLaneMask) - ((a >> 8) & kLaneMask)) * f + (a & ~kLaneMask);
  return (even & kLaneMask) | (odd & ~kLaneMask);
}

// (a·b) >> 8 for each byte of a word and the same byte of another: the
// truncated products of the multiply and stencil modes (255·255 gives 254).
inline u32 bytesProductTruncated(u32 a, u32 b) {
#if ZN_FILLER_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i wideA = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<i32>(a)), zero);
  const __m128i wideB = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<i32>(b)), zero);
  const __m128i q = _mm_srli_epi16(_mm_mullo_epi16(wideA, wideB), 8);
  return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
#else
  u32 q = 0;
  for (u32 shift = 0; shift < 32; shift += 8) q |= ((((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu)) >> 8) << shift;
  return q;
#endif
}

#if ZN_FILLER_SSE2
// SrcOver of four premultiplied source words over the four pixels at p:
// each byte of the destination times 255 minus its own source's alpha
// (rounded as mulDiv255), plus the source as one 32-bit sum per pixel, the
// words of the scalar blend.
inline void frameSrcOverFour(u32* p, __m128i src) {
  const __m128i zero = _mm_setzero_si128();
  __m128i outside = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(src, 24));
  outside = _mm_or_si128(outside, _mm_slli_epi32(outside, 16));
  const __m128i round = _mm_set1_epi16(128);
  const __m128i k257 = _mm_set1_epi16(257);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = _mm_mulhi_epu16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(outside, outside)), round), k257);
  const __m128i hi = _mm_mulhi_epu16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(outside, outside)), round), k257);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi32(src, _mm_packus_epi16(lo, hi)));
}

// Four filtered texels at once, the words of imageLerpWord in each lane:
// in 16-bit lanes a + floor((b - a)·f / 256) is (a·(256 - f) + b·f) >> 8
// (a·256 is whole in 256ths), and neither product nor their sum passes
// 255·256.
inline __m128i imageLerpLanes(__m128i a, __m128i b, __m128i f) {
  const __m128i g = _mm_sub_epi16(_mm_set1_epi16(256), f);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}

// Horizontal filter of four texel pairs (left words, right words) by four
// weights, then vertical between the bottom and top results by four more
// (weights as imageWeightsFour lays them out: pixels 0 and 1 low, 2 and 3
// high).
inline __m128i imageBilinearFour(__m128i bottomLeft, __m128i bottomRight, __m128i topLeft, __m128i topRight,
                                 __m128i fxLow, __m128i fxHigh, __m128i fyLow, __m128i fyHigh) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bottomLow =
      imageLerpLanes(_mm_unpacklo_epi8(bottomLeft, zero), _mm_unpacklo_epi8(bottomRight, zero), fxLow);
  const __m128i bottomHigh =
      imageLerpLanes(_mm_unpackhi_epi8(bottomLeft, zero), _mm_unpackhi_epi8(bottomRight, zero), fxHigh);
  const __m128i topLow = imageLerpLanes(_mm_unpacklo_epi8(topLeft, zero), _mm_unpacklo_epi8(topRight, zero), fxLow);
  const __m128i topHigh = imageLerpLanes(_mm_unpackhi_epi8(topLeft, zero), _mm_unpackhi_epi8(topRight, zero), fxHigh);
  return _mm_packus_epi16(imageLerpLanes(bottomLow, topLow, fyLow), imageLerpLanes(bottomHigh, topHigh, fyHigh));
}

// The left and right words of four texel pairs, each pair two adjacent
// words (left first) in the low half of its vector.
inline void imagePairsSplit(__m128i p0, __m128i p1, __m128i p2, __m128i p3, __m128i* left, __m128i* right) {
  const __m128i a = _mm_shuffle_epi32(_mm_unpacklo_epi64(p0, p1), _MM_SHUFFLE(3, 1, 2, 0));  // l0 l1 r0 r1
  const __m128i b = _mm_shuffle_epi32(_mm_unpacklo_epi64(p2, p3), _MM_SHUFFLE(3, 1, 2, 0));  // l2 l3 r2 r3
  *left = _mm_unpacklo_epi64(a, b);
  *right = _mm_unpackhi_epi64(a, b);
}

inline __m128i imageLoadPair(const u8* row, i64 column) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * column));
}

inline __m128i imageLoadFour(const u8* row, i64 column) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * column));
}

// Four weights, one per pixel, each in the four 16-bit lanes of its pixel:
// pixels 0 and 1 in *low, 2 and 3 in *high.
inline void imageWeightsFour(u32 f0, u32 f1, u32 f2, u32 f3, __m128i* low, __m128i* high) {
  const __m128i w =
      _mm_setr_epi32(static_cast<i32>(f0), static_cast<i32>(f1), static_cast<i32>(f2), static_cast<i32>(f3));
  const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(w, w), _mm_packs_epi32(w, w));  // f0 f0 f1 f1 ...
  *low = _mm_unpacklo_epi32(pairs, pairs);
  *high = _mm_unpackhi_epi32(pairs, pairs);
}

// (a·b) >> 8 for each byte of four words and the same byte of a word whose
// bytes are given widened to 16 bits (twice): bytesProductTruncated in each
// lane.
inline __m128i bytesProductTruncatedFour(__m128i a, __m128i wideB) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wideB), 8);
  const __m128i high = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wideB), 8);
  return _mm_packus_epi16(low, high);
}
#endif

// The 32-bit texels of an image read in place: row 0 (the bottom row) at
// origin, rows stride bytes apart.
struct ImageWords {
  const u8* origin;  // texel (0, 0)
  ptrdiff_t stride;
  i32 lastColumn, lastRow;
  u32 word(i64 column, i64 row) const {
    u32 w;
    std::memcpy(&w, origin + stride * row + 4 * column, sizeof w);
    return w;
  }
  // The texel the image's sampler returns under PAD tiling at a 16.16
  // position: the nearest, or the bilinear filter of the four neighbours
  // half a texel back, each clamped to the image.
  u32 nearestAt(i64 x, i64 y) const {
    return word(clampTo<i64>(x >> 16, 0, lastColumn), clampTo<i64>(y >> 16, 0, lastRow));
  }
  u32 bilinearAt(i64 x, i64 y) const {
    const i64 bx = x - 0x8000, by = y - 0x8000;
    const i64 x0 = bx >> 16, y0 = by >> 16;
    const u32 fx = static_cast<u32>(bx >> 8) & 0xFFu;
    const u32 fy = static_cast<u32>(by >> 8) & 0xFFu;
    const i64 left = clampTo<i64>(x0, 0, lastColumn), right = clampTo<i64>(x0 + 1, 0, lastColumn);
    const i64 bottom = clampTo<i64>(y0, 0, lastRow), top = clampTo<i64>(y0 + 1, 0, lastRow);
    return imageLerpWord(imageLerpWord(word(left, bottom), word(right, bottom), fx),
                         imageLerpWord(word(left, top), word(right, top), fx), fy);
  }
};

#if ZN_FILLER_SSE2
// floatToInt32 in each lane: truncation, NaN to 0, saturation beyond the
// range (the conversion's own answer below it is INT32_MIN already).
inline __m128i floatToInt32Four(__m128 v) {
  const __m128i t = _mm_cvttps_epi32(v);
  const __m128i above = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(2147483648.0f)));
  const __m128i saturated = _mm_or_si128(_mm_andnot_si128(above, t), _mm_and_si128(above, _mm_set1_epi32(INT32_MAX)));
  return _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(v, v)), saturated);
}
#endif

// ---------------------------------------------------------------------------
// Runs

// The longest run the frame asks for at once (its scratch buffer).
constexpr i32 kSourceRunLength = 256;

// The scratch words of a run, which a copy or blend then reads in step with
// the destination words it writes. Where the two lie nearly a multiple of
// 4 KB apart, a read of the one can be taken to depend on a write to the
// other just before it (their low twelve address bits agree) and wait for
// it, and how far apart they lie turned on the stack's layout: the room
// holds the run at one of two places 2 KB apart, and at(dst) gives the one
// whose words lie 1 to 3 KB (modulo 4 KB) below dst's.
struct SourceRunScratch {
  static constexpr i32 kApartWords = 512;
  alignas(64) u32 room[kSourceRunLength + kApartWords];
  u32* at(const u32* dst) {
    const uintptr_t apart = (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(room)) & 4095u;
    return room + (((apart - 1024u) & 4095u) < 2048u ? 0 : kApartWords);
  }
};

// SrcOver of the n premultiplied words at src over the n pixels at dst:
// each destination byte times 255 minus its source's alpha (rounded as
// mulDiv255), plus the source as one 32-bit sum per pixel.
void sourceRunSrcOver(u32* dst, const u32* src, i32 n);

// out[k] = (src[k]·paint) >> 8 for each byte (the truncated product of the
// multiply mode). out may be src.
void sourceRunProduct(u32* out, const u32* src, i32 n, u32 paint);

// Nearest samples of an image row of 32-bit texels: sample k is the texel
// at column (x + k·dx) >> 16, inside the row for every k, at a position
// below 2^31.
void sourceRunNearest(u32* out, const u8* row, i64 x, i64 dx, i32 n);

// Bilinear samples between two image rows of 32-bit texels: sample k lies
// at the 16.16 position x + k·dx, already half a texel back, whose column c
// and c + 1 are inside both rows for every k; fx is bits 8..15 of the
// position and fy (0..255) the vertical weight. Each word is the rows'
// horizontal lerps by fx, then their vertical lerp by fy, per byte
// a + floor((b - a)·f / 256).
void sourceRunBilinear(u32* out, const u8* bottom, const u8* top, u32 fy, i64 x, i64 dx, i32 n);

// The same for samples anywhere in an image of 32-bit texels whose row 0
// starts at origin, rows stride bytes apart: sample k lies at (x + k·dx,
// y + k·dy), both already half a texel back, its columns c, c + 1 and rows
// r, r + 1 inside the image for every k.
void sourceRunBilinearAffine(u32* out, const u8* origin, ptrdiff_t stride, i64 x, i64 y, i64 dx, i64 dy, i32 n);

// The texels at n 16.16 positions (xs[k], ys[k]) as ImageWords gives them,
// nearest or bilinear; groups of four filtered samples inside the image
// are filtered together.
void sourceRunAt(u32* out, const ImageWords& image, const i32* xs, const i32* ys, i32 n, bool bilinear);

// The index of the first non-zero cell from `from` on, or n: the end of a
// run at full coverage. Sixteen cells at a time while they are all 0.
inline i32 sourceRunEnd(const i32* cells, i32 from, i32 n) {
  i32 j = from;
#if ZN_FILLER_SSE2
  while (j + 16 <= n) {
    const __m128i* c = reinterpret_cast<const __m128i*>(cells + j);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(c), _mm_loadu_si128(c + 1)),
                                     _mm_or_si128(_mm_loadu_si128(c + 2), _mm_loadu_si128(c + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) != 0xFFFF) break;
    j += 16;
  }
#endif
  return fillerNextCoveredCell(cells, j, n);
}

// The number of leading samples s, s + ds, ... (at most n) whose 16.16
// column stays within [0, last], given that the first one does.
inline i32 sourceRunInside(i64 s, i64 ds, i64 last, i32 n) {
  i64 steps;
  if (ds > 0) {
    steps = ((last << 16) + 0xFFFF - s) / ds;
  } else if (ds < 0) {
    steps = s / -ds;
  } else {
    return n;
  }
  return steps + 1 < n ? static_cast<i32>(steps + 1) : n;
}
