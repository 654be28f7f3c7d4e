// Box rows: the rows of an axis-aligned box (or of a box with a box cut out
// of it) written straight from their coverage, without a coverage row for
// the filler to sum. A box row is its first pixel, a run at one coverage and
// its last pixel; the writer blends each exactly as the span filler it
// stands in for blends a pixel at that coverage. Here for a colour paint,
// Src and SrcOver on premultiplied pixels, for a colour and for linear and
// radial gradients.
//
// A call writes a block of rows at the same coverage: the levels, the colour
// and the blend's constants are formed once for the block, and each row is
// a first group of pixels at their own levels, the run between and a last
// group, whole vectors throughout. The last group overlaps the ones before
// it where the row is not a multiple of the vector long: it is read before
// any of them is stored, so every overlapped pixel is blended once from its
// old word, at the same level, and gets the same word either way. A
// gradient's rows differ from row to row: its writer takes them one by one.
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include <VG/openvg.h>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"
#include "fillers/span_lanes.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_forms.h"

#if ZN_FILLER_SSE2
#include <immintrin.h>
#endif

namespace {

// The levels (0 to 256) of a box row's pixels: `first` at pixel 0, `last`
// at pixel n - 1, `inner` between. A row of one pixel is at `first`.
struct BoxLevels {
  i32 n;
  u32 first;
  u32 inner;
  u32 last;

  u32 at(i32 k) const { return k == 0 ? first : k == n - 1 ? last : inner; }
};

#if ZN_FILLER_SSE2
// The first `count` (1 to 3) pixels at p in the low lanes of a vector, the
// others 0, and back: rows shorter than a vector without reading or writing
// past them.
inline __m128i boxLoadShort(const u32* p, i32 count) {
  switch (count) {
    case 1:
      return _mm_cvtsi32_si128(static_cast<i32>(p[0]));
    case 2:
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    default:
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                _mm_cvtsi32_si128(static_cast<i32>(p[2])));
  }
}

inline void boxStoreShort(u32* p, __m128i v, i32 count) {
  if (count == 1) {
    p[0] = static_cast<u32>(_mm_cvtsi128_si32(v));
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  if (count == 3) p[2] = static_cast<u32>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
}

// The levels of pixels from..from + 3 of a row, one per 32-bit lane.
inline __m128i boxLevels4(const BoxLevels& l, i32 from) {
  const __m128i index = _mm_add_epi32(_mm_set1_epi32(from), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i isFirst = _mm_cmpeq_epi32(index, _mm_setzero_si128());
  const __m128i isLast = _mm_andnot_si128(isFirst, _mm_cmpeq_epi32(index, _mm_set1_epi32(l.n - 1)));
  const auto pick = [](__m128i mask, u32 level, __m128i other) {
    return _mm_or_si128(_mm_and_si128(mask, _mm_set1_epi32(static_cast<i32>(level))), _mm_andnot_si128(mask, other));
  };
  return pick(isFirst, l.first, pick(isLast, l.last, _mm_set1_epi32(static_cast<i32>(l.inner))));
}

// Four pixels at the weights w (every level 256 when `whole`), blended as
// the frame's lanes blend them.
template <bool kSrcOver>
__attribute__((always_inline)) inline __m128i boxBlend4(__m128i d, __m128i s, const SpanLanesWeights& w, bool whole) {
  if (!kSrcOver && whole) return s;
  const __m128i r = spanLanesFull<kSrcOver>(d, s);
  return whole ? r : spanLanesWeigh(d, r, w);
}

// Rows of n pixels (1 to 3, or at least 4) four at a time, the weights of
// every group formed once for the block; the paint words of pixels i to
// i + 3 of row `row` are source(row, i) (for a short row, the low lanes).
template <bool kSrcOver, class Source>
__attribute__((always_inline)) inline void boxRowsLanes4Of(u32* p, size_t stride, i32 rows, const BoxLevels& l,
                                                           Source source) {
  const i32 n = l.n;
  if (n < 4) {
    const SpanLanesWeights w = spanLanesWeights(boxLevels4(l, 0));
    const bool whole = l.first == 256 && l.last == 256 && (n < 3 || l.inner == 256);
    for (i32 row = 0; row < rows; ++row, p += stride)
      boxStoreShort(p, boxBlend4<kSrcOver>(boxLoadShort(p, n), source(row, 0), w, whole), n);
    return;
  }
  const SpanLanesWeights head = spanLanesWeights(boxLevels4(l, 0)), tail = spanLanesWeights(boxLevels4(l, n - 4));
  const SpanLanesWeights inner = spanLanesWeights(_mm_set1_epi32(static_cast<i32>(l.inner)));
  const bool innerWhole = l.inner == 256;
  const bool headWhole = innerWhole && l.first == 256 && (n > 4 || l.last == 256);
  const bool tailWhole = innerWhole && l.last == 256 && (n > 4 || l.first == 256);
  for (i32 row = 0; row < rows; ++row, p += stride) {
    __m128i* at = reinterpret_cast<__m128i*>(p);
    __m128i* end = reinterpret_cast<__m128i*>(p + n - 4);
    const __m128i before = _mm_loadu_si128(end);
    _mm_storeu_si128(at, boxBlend4<kSrcOver>(_mm_loadu_si128(at), source(row, 0), head, headWhole));
    for (i32 i = 4; i < n - 4; i += 4) {
      at = reinterpret_cast<__m128i*>(p + i);
      _mm_storeu_si128(at, boxBlend4<kSrcOver>(_mm_loadu_si128(at), source(row, i), inner, innerWhole));
    }
    _mm_storeu_si128(end, boxBlend4<kSrcOver>(before, source(row, n - 4), tail, tailWhole));
  }
}

// Rows of one colour s.
template <bool kSrcOver>
void boxRowsLanes4(u32* p, size_t stride, i32 rows, u32 s, const BoxLevels& l) {
  const __m128i values = _mm_set1_epi32(static_cast<i32>(s));
  boxRowsLanes4Of<kSrcOver>(p, stride, rows, l, [values](i32, i32) { return values; });
}

// The levels of eight pixels in the 16-bit lanes of their bytes, as the
// byte unpacking lays the pixels out (0, 1 and 4, 5 low; 2, 3 and 6, 7
// high), with 256 less each: the weights of the result and of the old word.
struct BoxWeights8 {
  __m256i low;
  __m256i high;
  __m256i restLow;
  __m256i restHigh;
  bool whole;  // every level 256
};

__attribute__((target("avx2"))) inline BoxWeights8 boxWeights8(const BoxLevels& l, i32 from) {
  const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(from), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  __m256i v = _mm256_set1_epi32(static_cast<i32>(l.inner));
  v = _mm256_blendv_epi8(v, _mm256_set1_epi32(static_cast<i32>(l.last)),
                         _mm256_cmpeq_epi32(index, _mm256_set1_epi32(l.n - 1)));
  v = _mm256_blendv_epi8(v, _mm256_set1_epi32(static_cast<i32>(l.first)),
                         _mm256_cmpeq_epi32(index, _mm256_setzero_si256()));
  const __m256i all = _mm256_set1_epi32(256);
  const bool whole = _mm256_movemask_epi8(_mm256_cmpeq_epi32(v, all)) == -1;
  v = _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
  const __m256i low = _mm256_unpacklo_epi32(v, v), high = _mm256_unpackhi_epi32(v, v);
  const __m256i k256 = _mm256_set1_epi16(256);
  return BoxWeights8{low, high, _mm256_sub_epi16(k256, low), _mm256_sub_epi16(k256, high), whole};
}

// Bytes d (old) and r (blended) in 16-bit lanes weighed by level and
// 256 - level: (d·rest + r·level + 128) >> 8, below 65536 throughout.
__attribute__((target("avx2"), always_inline)) inline __m256i boxWeigh8(__m256i d, __m256i r, __m256i level,
                                                                        __m256i rest) {
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(d, rest), _mm256_mullo_epi16(r, level));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}

// spanLanesBlend on eight pixels: unpacking and packing both stay within
// each 128-bit half, so every byte comes back in its place. `outsideLow`
// and `outsideHigh` hold 255 - Sa of each pixel in the 16-bit lanes of its
// bytes, laid out as the byte unpacking lays out the pixels.
template <bool kSrcOver>
__attribute__((target("avx2"), always_inline)) inline __m256i boxBlend8(__m256i d, __m256i s, __m256i outsideLow,
                                                                        __m256i outsideHigh, const BoxWeights8& w) {
  const __m256i zero = _mm256_setzero_si256();
  if (!kSrcOver && w.whole) return s;
  const __m256i dLow = _mm256_unpacklo_epi8(d, zero), dHigh = _mm256_unpackhi_epi8(d, zero);
  __m256i r = s;
  if constexpr (kSrcOver) {
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i k257 = _mm256_set1_epi16(257);
    const __m256i low = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(dLow, outsideLow), round), k257);
    const __m256i high = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(dHigh, outsideHigh), round), k257);
    r = _mm256_add_epi32(s, _mm256_packus_epi16(low, high));
    if (w.whole) return r;
  }
  return _mm256_packus_epi16(boxWeigh8(dLow, _mm256_unpacklo_epi8(r, zero), w.low, w.restLow),
                             boxWeigh8(dHigh, _mm256_unpackhi_epi8(r, zero), w.high, w.restHigh));
}

// boxBlend8 of one colour, whose 255 - Sa `outside` holds in every
// 16-bit lane.
template <bool kSrcOver>
__attribute__((target("avx2"), always_inline)) inline __m256i boxBlend8(__m256i d, __m256i s, __m256i outside,
                                                                        const BoxWeights8& w) {
  return boxBlend8<kSrcOver>(d, s, outside, outside, w);
}

// boxBlend8 of eight words of their own.
template <bool kSrcOver>
__attribute__((target("avx2"), always_inline)) inline __m256i boxBlendWords8(__m256i d, __m256i s,
                                                                             const BoxWeights8& w) {
  __m256i outside = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(s, 24));
  outside = _mm256_or_si256(outside, _mm256_slli_epi32(outside, 16));
  return boxBlend8<kSrcOver>(d, s, _mm256_unpacklo_epi32(outside, outside), _mm256_unpackhi_epi32(outside, outside), w);
}

// 255 less the alpha of eight paint words s in the 16-bit lanes of their
// bytes as the byte unpacking lays them out.
__attribute__((target("avx2"), always_inline)) inline void boxOutside8(__m256i s, __m256i* low, __m256i* high) {
  __m256i outside = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(s, 24));
  outside = _mm256_or_si256(outside, _mm256_slli_epi32(outside, 16));
  *low = _mm256_unpacklo_epi32(outside, outside);
  *high = _mm256_unpackhi_epi32(outside, outside);
}

// Rows of at least eight pixels eight at a time. Started on a 64-byte
// line so that where the code around it moves does not move the inner
// loop across more cache lines (measured: ~10% on large boxes).
template <bool kSrcOver>
__attribute__((target("avx2"), aligned(64))) void boxRowsLanes8(u32* p, size_t stride, i32 rows, u32 s,
                                                                const BoxLevels& l) {
  const i32 n = l.n;
  const __m256i values = _mm256_set1_epi32(static_cast<i32>(s));
  const __m256i outside = _mm256_set1_epi16(static_cast<i16>(255u - (s >> 24)));
  const BoxWeights8 head = boxWeights8(l, 0), tail = boxWeights8(l, n - 8);
  const BoxWeights8 inner = boxWeights8(BoxLevels{0, l.inner, l.inner, l.inner}, 0);
  for (i32 row = 0; row < rows; ++row, p += stride) {
    __m256i* at = reinterpret_cast<__m256i*>(p);
    __m256i* end = reinterpret_cast<__m256i*>(p + n - 8);
    const __m256i before = _mm256_loadu_si256(end);
    _mm256_storeu_si256(at, boxBlend8<kSrcOver>(_mm256_loadu_si256(at), values, outside, outside, head));
    for (i32 i = 8; i < n - 8; i += 8) {
      at = reinterpret_cast<__m256i*>(p + i);
      _mm256_storeu_si256(at, boxBlend8<kSrcOver>(_mm256_loadu_si256(at), values, outside, outside, inner));
    }
    _mm256_storeu_si256(end, boxBlend8<kSrcOver>(before, values, outside, outside, tail));
  }
}

#else
// The pixel at p at level 1..256, as the colour filler stores it: Src at
// full coverage is the colour's word, anything else the blend moved towards
// by level/256.
template <class Blend>
inline void boxPixel(u32* p, u32 s, u32 level) {
  if (Blend::kIndex == kBlendIndexSrc && level == 256) {
    *p = s;
    return;
  }
  const u32 d = *p;
  *p = PixelsPremultiplied::store(Blend::blend(s, d), d, level);
}
#endif

// Pixels xFirst..xLast of rows y down to y - rows + 1. End pixels at level
// 0 are left out; the other pixels at level 0 keep their words.
template <class Blend>
void boxRowsColor(SurfacePixels* surface, FillerState* fs, i32 y, i32 rows, i32 xFirst, i32 xLast,
                  const BoxRowSums& sums) {
  u32* p = surfaceRow(surface, y) + xFirst;
  // Row y - 1 follows row y in memory.
  const size_t stride = static_cast<size_t>(surface->width);
  const u32 s = fs->color.pixel;
  BoxLevels l{xLast - xFirst + 1, static_cast<u32>(sums.first >> 22), 0, 0};
  l.inner = l.n > 2 ? static_cast<u32>(sums.inner >> 22) : l.first;
  l.last = l.n > 1 ? static_cast<u32>(sums.last >> 22) : l.inner;
  if (l.n > 1 && l.last == 0) {
    --l.n;
    l.last = l.n > 1 ? l.inner : l.first;
  }
  if (l.n > 1 && l.first == 0) {
    ++p;
    --l.n;
    l.first = l.n > 1 ? l.inner : l.last;
  }
#if ZN_FILLER_SSE2
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  if (l.n >= 8 && cpuHasAvx2()) {
    boxRowsLanes8<kSrcOver>(p, stride, rows, s, l);
  } else {
    boxRowsLanes4<kSrcOver>(p, stride, rows, s, l);
  }
#else
  for (i32 row = 0; row < rows; ++row, p += stride)
    for (i32 i = 0; i < l.n; ++i)
      if (l.at(i) != 0) boxPixel<Blend>(p + i, s, l.at(i));
#endif
}

#if ZN_FILLER_SSE2
// The colours of the next n pixels (a multiple of four) of a gradient
// cursor into `out`. On a partial ramp
// table a radial gradient, whose pixels seldom share an entry, has its n
// entries computed together from its indexes; a linear one, whose pixels
// share entries along its lines, fills the table's entries four at a time.
template <class Cursor>
void boxRowValues(Cursor* paint, FillerState* fs, u32* out, i32 n) {
  if (paint->partial) {
    if constexpr (std::is_same_v<Cursor, PaintRadialPolicy::Cursor>) {
      for (i32 k = 0; k < n; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(out + k), paint->lanesIndexes());
      gradientRampEntriesRead(paint->partial, out, static_cast<u32>(n), out);
    } else {
      for (i32 k = 0; k < n; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(out + k), paint->lanesValues(fs));
    }
    return;
  }
  paint->lanesFill(fs, out, n);
}

// The coverage levels (0..256) of the n pixels of a piece from its edge
// sums: the first pixel, the last, and those between.
struct BoxPieceLevels {
  i32 first, inner, last, lastAt;
  BoxPieceLevels(i32 n, const BoxRowSums& sums) {
    first = sums.first >> 22;
    inner = n > 2 ? sums.inner >> 22 : first;
    last = n > 1 ? sums.last >> 22 : inner;
    lastAt = n - 1;
  }
  i32 at(i32 k) const { return k == 0 ? first : k == lastAt ? last : inner; }
};

// How many pixels from its first the writer of a piece reads: all of
// them, but not its last ones (fewer than four) when all their levels are
// 0.
inline i32 boxPieceReads(const BoxRowPiece& piece) {
  const i32 n = piece.to - piece.from + 1;
  const i32 whole = n & ~3, rest = n - whole;
  const BoxPieceLevels levels(n, piece.sums);
  const bool restRead = rest > 0 && (levels.at(whole) != 0 || (rest > 1 && levels.at(whole + 1) != 0) ||
                                     (rest > 2 && levels.at(whole + 2) != 0));
  return restRead ? n : whole;
}

// Three words in the low lanes of a vector, built in registers: words
// stored one by one and read back as a vector would stall the load.
inline __m128i boxThreeWords(u32 a, u32 b, u32 c) {
  const auto word = [](u32 w) { return _mm_cvtsi32_si128(static_cast<i32>(w)); };
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(a), word(b)), word(c));
}

// The colours of the next `rest` pixels (1 to 3) in the low lanes, the
// others anything. A linear cursor, whose lane form is its steps, takes
// them one by one (a lane past them could fill a partial table's entry
// for nothing); a radial one takes four colours from a copy of the cursor,
// which then steps only over those pixels, and on a partial table reads
// just their entries, each filled on its first read.
template <class Cursor>
__m128i boxRestValues(Cursor* paint, FillerState* fs, i32 rest) {
  if constexpr (std::is_same_v<Cursor, PaintRadialPolicy::Cursor>) {
    const Cursor before = *paint;
    __m128i four;
    if (paint->partial) {
      const __m128i at = paint->lanesIndexes();
      u32 w[3] = {0, 0, 0};
      w[0] = gradientRampEntry(paint->partial, static_cast<u32>(_mm_cvtsi128_si32(at)));
      if (rest > 1)
        w[1] = gradientRampEntry(paint->partial, static_cast<u32>(_mm_cvtsi128_si32(_mm_srli_si128(at, 4))));
      if (rest > 2)
        w[2] = gradientRampEntry(paint->partial, static_cast<u32>(_mm_cvtsi128_si32(_mm_srli_si128(at, 8))));
      four = boxThreeWords(w[0], w[1], w[2]);
    } else {
      four = paint->lanesValues(fs);
    }
    *paint = before;
    paint->lanesSkip(static_cast<u32>(rest));
    return four;
  } else {
    u32 w[3] = {0, 0, 0};
    for (i32 k = 0; k < rest; ++k) {
      paint->step();
      w[k] = paint->value(fs);
    }
    return boxThreeWords(w[0], w[1], w[2]);
  }
}

// A paint whose words are looked up before its rows (below).
struct BoxWordsPaint;

// The n pixels at `row` in a gradient paint, from the cursor's next pixel
// on, the cursor stepped once per pixel as the filler steps it, so every
// pixel has the filler's colour; each pixel is blended at its level as the
// filler blends it: whole groups of four at full coverage as one run, the
// rest four at a time. The last pixels (fewer than four) take the colours
// of a group of four from a copy of the cursor, which then steps only over
// them, and are read and written alone.
template <class Paint, class Blend>
void boxPieceGradient(u32* row, typename Paint::Cursor* paint, FillerState* fs, i32 n, const BoxRowSums& sums) {
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  const BoxPieceLevels pieceLevels(n, sums);
  const i32 first = pieceLevels.first, inner = pieceLevels.inner, last = pieceLevels.last;
  const i32 lastAt = pieceLevels.lastAt;
  const auto levelAt = [&](i32 k) { return k == 0 ? first : k == lastAt ? last : inner; };
  // The pixels of the run at full coverage: 1..n - 2, with the first and
  // the last when they are full too.
  const i32 runFrom = first == 256 ? 0 : 1;
  const i32 runEnd = last == 256 ? n : lastAt;
  alignas(64) u32 buffer[kSourceRunLength];
  // Four words of the buffer (aligned) or of looked-up words (not).
  const auto fourAt = [](const u32* at) {
    if constexpr (std::is_same_v<Paint, BoxWordsPaint>) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
  };
  const i32 whole = n & ~3;
  const i32 rest = n - whole;
  for (i32 from = 0; from < whole; from += kSourceRunLength) {
    const i32 m = minOf(whole - from, kSourceRunLength);
    // A cursor over looked-up words lends them as they are.
    const u32* values = buffer;
    if constexpr (std::is_same_v<Paint, BoxWordsPaint>) {
      values = paint->lend(m);
    } else {
      boxRowValues(paint, fs, buffer, m);
    }
    u32* p = row + from;
    i32 i = 0;
    while (i < m) {
      const i32 at = from + i;
      if (inner == 256 && at >= runFrom && at + 4 <= runEnd) {
        const i32 count = (minOf(runEnd, from + m) - at) & ~3;
        const __m128i four = fourAt(values + i);
        if (count == 4) {
          spanLanesStore<kSrcOver>(p + i, four, _mm_set1_epi32(256), true);
        } else if constexpr (kSrcOver) {
          sourceRunSrcOver(p + i, values + i, count);
        } else {
          std::memcpy(p + i, values + i, 4 * static_cast<size_t>(count));
        }
        i += count;
        continue;
      }
      const __m128i levels = at > 0 && at + 3 < lastAt
                                 ? _mm_set1_epi32(inner)
                                 : _mm_setr_epi32(levelAt(at), levelAt(at + 1), levelAt(at + 2), levelAt(at + 3));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(levels, _mm_setzero_si128())) != 0xFFFF) {
        const bool full = _mm_movemask_epi8(_mm_cmpeq_epi32(levels, _mm_set1_epi32(256))) == 0xFFFF;
        spanLanesStore<kSrcOver>(p + i, fourAt(values + i), levels, full);
      }
      i += 4;
    }
  }
  if (rest == 0) return;
  // Lanes past the piece at level 0.
  const __m128i levels =
      _mm_setr_epi32(levelAt(whole), rest > 1 ? levelAt(whole + 1) : 0, rest > 2 ? levelAt(whole + 2) : 0, 0);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(levels, _mm_setzero_si128())) == 0xFFFF) {
    paint->lanesSkip(static_cast<u32>(rest));
    return;
  }
  const __m128i four = boxRestValues(paint, fs, rest);
  u32* p = row + whole;
  boxStoreShort(p, spanLanesBlend<kSrcOver>(boxLoadShort(p, rest), four, levels, false), rest);
}

// Rows of a block taken together in a gradient paint.
constexpr i32 kBoxGradientRows = 4;

// Steps each of the `group` cursors n times. A radial cursor's steps are
// additions each waiting for the one before: the cursors of four rows
// step side by side, each by the very additions it makes alone.
template <class Cursor>
void boxCursorsSkip(Cursor* cursors, i32 group, u32 n) {
  if constexpr (std::is_same_v<Cursor, PaintRadialPolicy::Cursor>) {
    if (group == kBoxGradientRows) {
      __m128 a = cursors[0].sums.lanes, b = cursors[1].sums.lanes;
      __m128 c = cursors[2].sums.lanes, d = cursors[3].sums.lanes;
      const __m128 stepA = cursors[0].sums.step, stepB = cursors[1].sums.step;
      const __m128 stepC = cursors[2].sums.step, stepD = cursors[3].sums.step;
      for (u32 k = 0; k < n; ++k) {
        a = _mm_add_ps(a, stepA);
        b = _mm_add_ps(b, stepB);
        c = _mm_add_ps(c, stepC);
        d = _mm_add_ps(d, stepD);
      }
      cursors[0].sums.lanes = a;
      cursors[1].sums.lanes = b;
      cursors[2].sums.lanes = c;
      cursors[3].sums.lanes = d;
      return;
    }
  }
  for (i32 g = 0; g < group; ++g) cursors[g].lanesSkip(n);
}

// The cursors of rows y down to y - kRows + 1, each made as the filler
// makes it for a row handed over from pixel x + 1.
template <class Cursor, size_t... kRow>
std::array<Cursor, sizeof...(kRow)> boxCursors(FillerState* fs, i32 x, i32 y, std::index_sequence<kRow...>) {
  return {Cursor(fs, x, y - static_cast<i32>(kRow))...};
}

// Rows y down to y - kRows + 1 in a gradient paint, each in `count`
// pieces, the rows together piece by piece. A row's cursor starts one
// pixel before `start`, as the filler's does for a row handed over from
// there, and steps over the pixels between the pieces.
template <class Paint, class Blend, i32 kRows>
void boxRowsGradientBlock(SurfacePixels* surface, FillerState* fs, i32 y, i32 start, const BoxRowPiece* pieces,
                          i32 count) {
  using Cursor = typename Paint::Cursor;
  std::array<Cursor, kRows> paint = boxCursors<Cursor>(fs, start - 1, y, std::make_index_sequence<kRows>());
  u32* row[kRows];
  for (i32 g = 0; g < kRows; ++g) {
    paint[g].lanesBegin();
    row[g] = surfaceRow(surface, y - g);
  }
  i32 at = start;
  for (i32 j = 0; j < count; ++j) {
    const BoxRowPiece& piece = pieces[j];
    if (piece.from > at) boxCursorsSkip(paint.data(), kRows, static_cast<u32>(piece.from - at));
    for (i32 g = 0; g < kRows; ++g)
      boxPieceGradient<Paint, Blend>(row[g] + piece.from, &paint[g], fs, piece.to - piece.from + 1, piece.sums);
    at = piece.to + 1;
  }
  for (i32 g = 0; g < kRows; ++g) {
    paint[g].lanesEnd();
    paint[g].finish(fs);
  }
}

// Boxes of at most this many pixels in a linear gradient on a partial
// table have their rows' entries found and filled first.
constexpr i32 kBoxLinearEntriesAhead = 256;

// Clears a bitmap of one bit per ramp entry.
inline void boxEntryBitsClear(u32* bits) { gradientRampBitsClear(bits); }

// A cursor over words already looked up, one per pixel, that steps as a
// gradient cursor does.
struct BoxWordsPaint {
  struct Cursor {
    const u32* words;  // the word of the pixel after the current one
    u32 current = 0;
    void step() { current = *words++; }
    u32 value(FillerState* /*fs*/) const { return current; }
    void lanesSkip(u32 n) { words += n; }
    // The next n words where they lie, the cursor stepped over them.
    const u32* lend(i32 n) {
      const u32* at = words;
      words += n;
      return at;
    }
  };
};

// The ramp indexes of the next m pixels of a linear cursor into out, the
// cursor stepped over them: four at a time in 32-bit lanes where those
// hold every position PAD clamps (the other spreads read only the low 32
// bits of a position), one by one otherwise and for the last ones. With
// kPastEnd out has room for m rounded up to four, and the last ones (fewer
// than four) are a group of four too when its lanes hold their positions.
template <bool kPastEnd = false>
inline void boxLinearIndexes(PaintLinearPolicy::Cursor* paint, u32* out, i32 m) {
  i32 i = 0;
  const bool pad = paint->low == 0;
  const i32 lanes = kPastEnd ? (m + 3) & ~3 : m;
  const i64 first = paint->u + paint->du, last = paint->u + paint->du * lanes;
  if (!pad || (minOf(first, last) >= INT32_MIN && maxOf(first, last) <= INT32_MAX)) {
    const u32 base = static_cast<u32>(paint->u), du = static_cast<u32>(paint->du);
    __m128i steps = _mm_setr_epi32(static_cast<i32>(base + du), static_cast<i32>(base + 2 * du),
                                   static_cast<i32>(base + 3 * du), static_cast<i32>(base + 4 * du));
    const __m128i step = _mm_set1_epi32(static_cast<i32>(4 * du));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<i32>(paint->shift));
    for (; kPastEnd ? i < m : i + 4 <= m; i += 4) {
      const __m128i at = pad ? fillerClampFour(steps, 0, 0xFFFF) : steps;
      const __m128i k = _mm_srli_epi32(_mm_and_si128(_mm_srl_epi32(at, shift), _mm_set1_epi32(0xFFFF)), 6);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), k);
      steps = _mm_add_epi32(steps, step);
    }
    i = minOf(i, m);
    paint->skip(static_cast<u32>(i));
  }
  for (; i < m; ++i) {
    paint->step();
    out[i] = paint->index();
  }
}

// The table words of the entries at[0..count) written over them, eight at
// a time; at[] has room up to the next multiple of eight, its indexes
// there valid.
__attribute__((target("avx2"))) void boxWordsGather8(const u32* ramp, u32* at, i32 count) {
  for (i32 i = 0; i < count; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(at + i);
    _mm256_storeu_si256(p, _mm256_i32gather_epi32(reinterpret_cast<const int*>(ramp), _mm256_loadu_si256(p), 4));
  }
}

// Eight paint words s at p blended over the old words d at the weights w.
template <bool kSrcOver>
__attribute__((target("avx2"), always_inline)) inline __m256i boxWordsBlend8(__m256i d, const u32* s,
                                                                             const BoxWeights8& w) {
  const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  __m256i low, high;
  boxOutside8(words, &low, &high);
  return boxBlend8<kSrcOver>(d, words, low, high, w);
}

// Rows of at least eight pixels blended from their words, which lie n
// apart from `words`, eight at a time (a row of eight as one group).
template <bool kSrcOver>
__attribute__((target("avx2"))) void boxRowsWords8(u32* p, size_t stride, i32 rows, const u32* words,
                                                   const BoxLevels& l) {
  const i32 n = l.n;
  const BoxWeights8 head = boxWeights8(l, 0), tail = boxWeights8(l, n - 8);
  const BoxWeights8 inner = boxWeights8(BoxLevels{0, l.inner, l.inner, l.inner}, 0);
  for (i32 row = 0; row < rows; ++row, p += stride, words += n) {
    __m256i* at = reinterpret_cast<__m256i*>(p);
    __m256i* end = reinterpret_cast<__m256i*>(p + n - 8);
    const __m256i before = _mm256_loadu_si256(end);
    if (n > 8) _mm256_storeu_si256(at, boxWordsBlend8<kSrcOver>(_mm256_loadu_si256(at), words, head));
    for (i32 i = 8; i < n - 8; i += 8) {
      at = reinterpret_cast<__m256i*>(p + i);
      _mm256_storeu_si256(at, boxWordsBlend8<kSrcOver>(_mm256_loadu_si256(at), words + i, inner));
    }
    _mm256_storeu_si256(end, boxWordsBlend8<kSrcOver>(before, words + n - 8, tail));
  }
}

// r[0]·x + r[1]·y + r[2] in each lane, as the paint position is made.
__attribute__((target("avx2"), always_inline)) inline __m256 boxAffineRow(const f32* r, __m256 x, __m256 y) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(r[0]), x), _mm256_mul_ps(_mm256_set1_ps(r[1]), y)),
                       _mm256_set1_ps(r[2]));
}

// floatToInt32 of each lane: truncated towards zero, NaN to 0, values
// beyond the 32-bit range saturated.
__attribute__((target("avx2"), always_inline)) inline __m256i boxFloatToInt8(__m256 v) {
  const __m256i t = _mm256_cvttps_epi32(v);
  const __m256 high = _mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ);
  const __m256i saturated = _mm256_blendv_epi8(t, _mm256_set1_epi32(INT32_MAX), _mm256_castps_si256(high));
  return _mm256_and_si256(saturated, _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_ORD_Q)));
}

// The 16.16 linear positions at which the cursors of rows y down to
// y - 7 at column x start, one per lane, with the float operations of the
// filler's row start.
__attribute__((target("avx2"), always_inline)) inline __m256i boxLinearRowStarts8(const FillerState* fs, i32 x, i32 y) {
  const f32* m = fs->paintInverse;
  const __m256 px = _mm256_set1_ps(static_cast<f32>(x) + 0.5f);
  const __m256i ys = _mm256_sub_epi32(_mm256_set1_epi32(y), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256 py = _mm256_add_ps(_mm256_cvtepi32_ps(ys), _mm256_set1_ps(0.5f));
  const __m256 X = boxAffineRow(m, px, py), Y = boxAffineRow(m + 3, px, py);
  const __m256 dot = _mm256_add_ps(_mm256_mul_ps(X, _mm256_set1_ps(fs->linear.dirX)),
                                   _mm256_mul_ps(Y, _mm256_set1_ps(fs->linear.dirY)));
  return boxFloatToInt8(_mm256_mul_ps(dot, _mm256_set1_ps(65536.0f)));
}

// Whether rows starting at linear positions starts[0..rows), each read
// `read` pixels on, keep every position PAD clamps within 32-bit lanes.
inline bool boxLinearRowsFit(const i32* starts, i32 rows, i64 du, i32 read) {
  i32 low = starts[0], high = starts[0];
  for (i32 g = 1; g < rows; ++g) {
    low = minOf(low, starts[g]);
    high = maxOf(high, starts[g]);
  }
  return low + minOf<i64>(du, du * read) >= INT32_MIN && high + maxOf<i64>(du, du * read) <= INT32_MAX;
}

// A linear cursor's positions eight pixels at a time in 32-bit lanes and
// their ramp indexes.
struct BoxLinearLanes8 {
  bool pad;
  __m128i shift;
  __m256i steps, step8;
  __attribute__((target("avx2"))) explicit BoxLinearLanes8(const FillerState* fs) {
    const i32 spread = fillerSpreadMode(fs);
    const i64 du = fs->linear.du;
    pad = spread == VG_COLOR_RAMP_SPREAD_PAD;
    shift = _mm_cvtsi32_si128(spread == VG_COLOR_RAMP_SPREAD_PAD || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0 : 1);
    steps = _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<i32>(du)), _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8));
    step8 = _mm256_set1_epi32(static_cast<i32>(8 * static_cast<u32>(du)));
  }
  // The positions of the first eight pixels of a row whose cursor starts at `start`.
  __attribute__((target("avx2"), always_inline)) __m256i first(i32 start) const {
    return _mm256_add_epi32(_mm256_set1_epi32(start), steps);
  }
  __attribute__((target("avx2"), always_inline)) __m256i index(__m256i lanes) const {
    const __m256i top = _mm256_set1_epi32(0xFFFF);
    const __m256i position = pad ? _mm256_min_epi32(_mm256_max_epi32(lanes, _mm256_setzero_si256()), top) : lanes;
    return _mm256_srli_epi32(_mm256_and_si256(_mm256_srl_epi32(position, shift), top), 6);
  }
};

// The ramp indexes of the first `read` pixels of rows y down to
// y - rows + 1, n pixels from `start`, into at[] row after row, `stride`
// (read or n) apart (each row's other pixels within it, fewer than four,
// at entry 0), every entry they use marked in `used`: the rows' cursors
// started eight rows at a time, the indexes of a row eight at a time in
// 32-bit lanes. Leaves the paint's position where the last row's cursor
// leaves it. Returns false having written nothing when those lanes do not
// hold every position PAD clamps.
__attribute__((target("avx2"))) bool boxLinearRowsIndexes8(FillerState* fs, u32* at, i32 stride, u32* used, i32 y,
                                                           i32 rows, i32 start, i32 n, i32 read) {
  if (rows <= 0) return false;
  const i64 du = fs->linear.du;
  const i32 spread = fillerSpreadMode(fs);
  const bool pad = spread == VG_COLOR_RAMP_SPREAD_PAD;
  alignas(32) i32 starts[kBoxLinearEntriesAhead + 8];
  for (i32 g = 0; g < rows; g += 8)
    _mm256_store_si256(reinterpret_cast<__m256i*>(starts + g), boxLinearRowStarts8(fs, start - 1, y - g));
  if (pad && !boxLinearRowsFit(starts, rows, du, read)) return false;
  const BoxLinearLanes8 eight(fs);
  const __m256i one = _mm256_set1_epi32(1), low5 = _mm256_set1_epi32(31);
  // The bit of each index within its word of `used`, for one row.
  alignas(32) u32 bits[kBoxLinearEntriesAhead + 8];
  for (i32 g = 0; g < rows; ++g) {
    u32* row = at + g * stride;
    __m256i lanes = eight.first(starts[g]);
    for (i32 i = 0; i < read; i += 8) {
      const __m256i k = eight.index(lanes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), k);
      _mm256_store_si256(reinterpret_cast<__m256i*>(bits + i), _mm256_sllv_epi32(one, _mm256_and_si256(k, low5)));
      lanes = _mm256_add_epi32(lanes, eight.step8);
    }
#pragma GCC unroll 4
    for (i32 i = 0; i < read; ++i) used[row[i] >> 5] |= bits[i];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + read), _mm_setzero_si128());
  }
  fs->linear.u = static_cast<i32>(static_cast<u32>(starts[rows - 1] + du * n));
  return true;
}

// The entry indexes of rows y down to y - rows + 1 of n pixels from
// `start` in a linear gradient into at (row g at at + g·stride), each row's from a
// cursor made as the filler makes it, every entry they use marked in
// `used`. A row reads its first `read` pixels; those past them (fewer than
// four) take entry 0, and the zeros past them fall on the next row's
// indexes, written after, or on the four words past the last row. The last
// row's cursor is finished where a row written from its cursor leaves it.
__attribute__((always_inline)) inline void boxLinearRowsIndexes(FillerState* fs, i32 y, i32 rows, i32 start, i32 n,
                                                                i32 read, i32 stride, u32* at, u32* used) {
  const __m128i zero = _mm_setzero_si128();
  for (i32 g = 0; g < rows; ++g) {
    PaintLinearPolicy::Cursor paint(fs, start - 1, y - g);
    u32* row = at + g * stride;
    boxLinearIndexes(&paint, row, read);
#pragma GCC unroll 4
    for (i32 i = 0; i < read; ++i) used[row[i] >> 5] |= 1u << (row[i] & 31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + read), zero);
    if (g == rows - 1) {
      paint.skip(static_cast<u32>(n - read));
      paint.finish(fs);
    }
  }
}

// The entry indexes of those rows, as boxLinearRowsIndexes writes them,
// eight rows' cursors started together where the processor and the
// positions allow.
__attribute__((always_inline)) inline void boxLinearRowsIndexesAny(FillerState* fs, i32 y, i32 rows, i32 start, i32 n,
                                                                   i32 read, i32 stride, u32* at, u32* used) {
  if (cpuHasAvx2() && !gBoxLinearRowsIndexes8Off &&
      boxLinearRowsIndexes8(fs, at, stride, used, y, rows, start, n, read))
    return;
  boxLinearRowsIndexes(fs, y, rows, start, n, read, stride, at, used);
}

// The table words of the entries at[0..total) written over them; at[] has
// room for eight words past them.
__attribute__((always_inline)) inline void boxLinearWords(const u32* ramp, u32* at, i32 total) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + total), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at + total + 4), zero);
  if (cpuHasAvx2()) {
    boxWordsGather8(ramp, at, total);
  } else {
    for (i32 i = 0; i < total; ++i) at[i] = ramp[at[i]];
  }
}

// Rows y down to y - rows + 1 of l.n pixels from `start` blended from their
// words (row g's at words + g·n) as a colour box's rows are, the levels of
// each group of pixels formed once for the block; a short row's words are
// read four at a time, past it.
template <bool kSrcOver>
__attribute__((always_inline)) inline void boxLinearRowsBlend(SurfacePixels* surface, i32 y, i32 rows, i32 start,
                                                              const BoxLevels& l, const u32* words) {
  // Row y - 1 follows row y in memory.
  const i32 n = l.n;
  u32* p = surfaceRow(surface, y) + start;
  const size_t stride = static_cast<size_t>(surface->width);
  if (n >= 8 && cpuHasAvx2()) {
    boxRowsWords8<kSrcOver>(p, stride, rows, words, l);
    return;
  }
  boxRowsLanes4Of<kSrcOver>(p, stride, rows, l, [words, n](i32 row, i32 i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + row * n + i));
  });
}

// Rows y down to y - rows + 1 of one piece of n pixels from `start` in a
// linear gradient on a partial table: each row's entry indexes from a
// cursor made as the filler makes it, every entry they use marked, the
// entries the table lacks filled together, then the indexes turned into
// the table's words and the rows blended from them as a colour box's rows
// are, the levels of each group of pixels formed once for the block. A row
// reads the entries of all its pixels but the last ones (fewer than four)
// when all their levels are 0, as a row written from its cursor does;
// those pixels, at level 0, keep their words: the rows end before them.
template <class Blend>
void boxLinearRowsAhead(SurfacePixels* surface, FillerState* fs, RampTableKey* table, i32 y, i32 rows, i32 start, i32 n,
                        const BoxRowSums& sums) {
  const BoxPieceLevels levels(n, sums);
  const i32 read = boxPieceReads(BoxRowPiece{start, start + n - 1, sums});
  const i32 m = read > 0 ? read : n;  // the pixels written of each row
  alignas(16) u32 used[kColorRampSize / 32];
  boxEntryBitsClear(used);
  // Indexes, then words, row after row; room for a last group of eight.
  alignas(32) u32 at[kBoxLinearEntriesAhead + 8];
  boxLinearRowsIndexesAny(fs, y, rows, start, n, read, m, at, used);
  const u32 total = static_cast<u32>(rows * m);
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  const BoxLevels l{m, static_cast<u32>(levels.first), static_cast<u32>(levels.inner),
                    static_cast<u32>(levels.at(m - 1))};
  // On a table no draw has stored entries in, each pixel's word is
  // computed from its index and the entries (every one the rows read) are
  // left pending in the table after those other rows of the draw left.
  if (read > 0 && !gBoxLinearPendingOff && gradientRampPendingFits(table, total)) {
    alignas(32) u32 computed[kBoxLinearEntriesAhead + 8];
    // Indexes past the reads are read (never used) with them.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + total), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + total + 4), _mm_setzero_si128());
    gradientRampEntriesWords(table, at, total, computed);
    // A short row's words are read four at a time, past the last row.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(computed + total), _mm_setzero_si128());
    std::memcpy(table->pending + table->pendingCount, at, total * sizeof(u32));
    table->pendingCount += total;
    boxLinearRowsBlend<kSrcOver>(surface, y, rows, start, l, computed);
    return;
  }
  if (gradientRampPendingAny(table)) gradientRampPendingStore(table);
  gradientRampEntriesFillUsed(table, used);
  boxLinearWords(table->pixels, at, rows * m);
  boxLinearRowsBlend<kSrcOver>(surface, y, rows, start, l, at);
}

// Clears 32 bytes at each p + 32·kAt (p 32-byte aligned) in stores written
// out: a loop of them becomes a string store, which costs more.
template <size_t... kAt>
__attribute__((target("avx2"), always_inline)) inline void boxBytesClear32(u8* p, std::index_sequence<kAt...>) {
  (_mm256_store_si256(reinterpret_cast<__m256i*>(p) + kAt, _mm256_setzero_si256()), ...);
}

// Sets the bytes of `seen` at the eight indexes k to 0xFF, taken from
// the register (indexes just stored and read back wait on the stores).
__attribute__((target("avx2"), always_inline)) inline void boxBytesMark8(u8* seen, __m256i k) {
  const __m128i low = _mm256_castsi256_si128(k), high = _mm256_extracti128_si256(k, 1);
  seen[_mm_cvtsi128_si32(low)] = 0xFF;
  seen[_mm_extract_epi32(low, 1)] = 0xFF;
  seen[_mm_extract_epi32(low, 2)] = 0xFF;
  seen[_mm_extract_epi32(low, 3)] = 0xFF;
  seen[_mm_cvtsi128_si32(high)] = 0xFF;
  seen[_mm_extract_epi32(high, 1)] = 0xFF;
  seen[_mm_extract_epi32(high, 2)] = 0xFF;
  seen[_mm_extract_epi32(high, 3)] = 0xFF;
}

// The bitmap of the entries whose bytes in `seen` (kColorRampSize bytes,
// 32-byte aligned) are 0xFF, 32 entries a word.
__attribute__((target("avx2"))) inline void boxBytesBits(const u8* seen, u32* bits) {
  for (u32 w = 0; w < kColorRampSize / 32; ++w)
    bits[w] =
        static_cast<u32>(_mm256_movemask_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(seen + 32 * w))));
}

// The ramp indexes of the rows of a box's blocks, y down, n pixels from
// `start`, row g of the box at at + g·n: each row's first `read` pixels
// (its block's boxPieceReads), its others (fewer than four) a copy of its
// last read index, every read entry's byte in `seen` (kColorRampSize
// bytes, 32-byte aligned, cleared first) set to 0xFF, a store per lane
// from the lanes of each group of eight (those past the reads holding the
// last read index). The rows' cursors started eight at a time, a row's
// indexes eight at a time in 32-bit lanes, as boxLinearRowsIndexes8 works
// them out; without kMark `seen` is left as it is. Leaves the paint's
// position where the last row's cursor leaves it. Returns false having
// written nothing when a block reads none of its pixels or those lanes do
// not hold every position PAD clamps.
template <bool kMark>
__attribute__((target("avx2"))) bool boxLinearBlocksIndexes8(FillerState* fs, const BoxRowBlocks& blocks, i32 y,
                                                             i32 start, i32 n, u32* at, u8* seen) {
  const i64 du = fs->linear.du;
  const i32 spread = fillerSpreadMode(fs);
  const bool pad = spread == VG_COLOR_RAMP_SPREAD_PAD;
  i32 rows = 0, reads[3];
  for (i32 b = 0; b < blocks.count; ++b) {
    reads[b] = boxPieceReads(BoxRowPiece{start, start + n - 1, blocks.sums[b]});
    if (reads[b] == 0) return false;
    rows += blocks.rows[b];
  }
  alignas(32) i32 starts[kBoxLinearEntriesAhead + 8];
  for (i32 g = 0; g < rows; g += 8)
    _mm256_store_si256(reinterpret_cast<__m256i*>(starts + g), boxLinearRowStarts8(fs, start - 1, y - g));
  if (pad)
    for (i32 b = 0, g = 0; b < blocks.count; g += blocks.rows[b++])
      if (!boxLinearRowsFit(starts + g, blocks.rows[b], du, reads[b])) return false;
  const BoxLinearLanes8 eight(fs);
  if constexpr (kMark) boxBytesClear32(seen, std::make_index_sequence<kColorRampSize / 32>{});
  const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  u32* row = at;
  for (i32 b = 0, g = 0; b < blocks.count; ++b) {
    const i32 read = reads[b];
    const __m256i last = _mm256_set1_epi32((read - 1) & 7);
    for (const i32 end = g + blocks.rows[b]; g < end; ++g, row += n) {
      __m256i lanes = eight.first(starts[g]), k = _mm256_setzero_si256();
      for (i32 i = 0; i < read; i += 8) {
        // Lanes past the row's reads hold its last read index.
        k = _mm256_permutevar8x32_epi32(eight.index(lanes), _mm256_min_epi32(iota, _mm256_set1_epi32(read - 1 - i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), k);
        if constexpr (kMark) boxBytesMark8(seen, k);
        lanes = _mm256_add_epi32(lanes, eight.step8);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + read),
                       _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(k, last)));
    }
  }
  fs->linear.u = static_cast<i32>(static_cast<u32>(starts[rows - 1] + du * n));
  return true;
}

// The blocks of a box (at most kBoxLinearEntriesAhead pixels) from row y
// down, pixels start .. start + n - 1, in a linear gradient on a partial
// table, as boxLinearRowsAhead writes each block in turn, but the entries
// of all the blocks' rows marked together and the missing ones filled in
// one go: the same entries filled and counted (each block fills only those
// the ones above it did not), and the table completed when their count
// passes what it fills alone, as one of the blocks would complete it.
// Where the processor has AVX2 the indexes of all the rows are worked out
// in one go and, when most entries are new to the table, each pixel's word
// is computed from its index instead of read back from the table; on a
// table no draw has stored entries in, the entries read are then left
// pending in it (RampTableKey::pending) instead of filled.
template <class Blend>
void boxLinearBlocksAhead(SurfacePixels* surface, FillerState* fs, RampTableKey* table, i32 y, i32 start, i32 n,
                          const BoxRowBlocks& blocks) {
  alignas(16) u32 used[kColorRampSize / 32];
  alignas(32) u32 at[kBoxLinearEntriesAhead + 8];
  alignas(32) u32 computed[kBoxLinearEntriesAhead + 8];
  i32 total = 0;
  for (i32 k = 0; k < blocks.count; ++k) total += blocks.rows[k] * n;
  const u32* words = at;
  alignas(32) u8 seen[kColorRampSize];
  if (gradientRampPendingAny(table)) gradientRampPendingStore(table);
  // A table no draw has filled yet: each pixel's word is computed from its
  // index, and the entries are left pending in the table, stored when a
  // draw next uses it (new stops before then drop them). More reads than
  // the table fills alone may complete it instead: those go the way that
  // counts the new entries first.
  const bool fresh = gradientRampPendingFits(table, static_cast<u32>(total));
  if (fresh && cpuHasAvx2() && !gBoxLinearRowsIndexes8Off && !gBoxLinearBlocksOneGoOff && !gBoxLinearPendingOff &&
      boxLinearBlocksIndexes8<false>(fs, blocks, y, start, n, table->pending, seen)) {
    // A short row's words are read four at a time, past the last row.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(computed + total), _mm_setzero_si128());
    gradientRampEntriesWords(table, table->pending, static_cast<u32>(total), computed);
    table->pendingCount = static_cast<u32>(total);
    words = computed;
  } else if (cpuHasAvx2() && !gBoxLinearRowsIndexes8Off && !gBoxLinearBlocksOneGoOff &&
             boxLinearBlocksIndexes8<true>(fs, blocks, y, start, n, at, seen)) {
    // A short row's words are read four at a time, past the last row.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(computed + total), _mm_setzero_si128());
    // The words computed before the marks are read back, by which time
    // their stores are done.
    if (fresh) gradientRampEntriesWords(table, at, static_cast<u32>(total), computed);
    boxBytesBits(seen, used);
    if (fresh) {
      gradientRampEntriesStoreUsed(table, used, at, computed, static_cast<u32>(total));
      words = computed;
    } else if (gradientRampEntriesFillUsedWords(table, used, at, static_cast<u32>(total), computed)) {
      words = computed;
    } else {
      boxLinearWords(table->pixels, at, total);
    }
  } else {
    boxEntryBitsClear(used);
    i32 row = y, offset = 0;
    for (i32 k = 0; k < blocks.count; ++k) {
      const i32 read = boxPieceReads(BoxRowPiece{start, start + n - 1, blocks.sums[k]});
      boxLinearRowsIndexesAny(fs, row, blocks.rows[k], start, n, read, n, at + offset, used);
      offset += blocks.rows[k] * n;
      row -= blocks.rows[k];
    }
    gradientRampEntriesFillUsed(table, used);
    boxLinearWords(table->pixels, at, total);
  }
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  i32 row = y;
  for (i32 k = 0; k < blocks.count; ++k) {
    const BoxPieceLevels levels(n, blocks.sums[k]);
    const BoxLevels l{n, static_cast<u32>(levels.first), static_cast<u32>(levels.inner), static_cast<u32>(levels.last)};
    boxLinearRowsBlend<kSrcOver>(surface, row, blocks.rows[k], start, l, words);
    words += blocks.rows[k] * n;
    row -= blocks.rows[k];
  }
}

// Boxes of at most this many pixels in a radial gradient on a partial
// table have the ramp indexes of all their pixels worked out first.
constexpr i32 kBoxRadialEntriesAhead = 256;

// Rows of a box whose radial positions step side by side, one per lane.
constexpr i32 kBoxRadialLanes = 8;

// Eight vectors of eight words transposed: word j of vector g becomes
// word g of vector j.
__attribute__((target("avx2"), always_inline)) inline void boxTranspose8(__m256i v[8]) {
  __m256i t[8], u[8];
  for (i32 k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
  }
  for (i32 k = 0; k < 8; k += 4) {
    u[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
    u[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
    u[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
    u[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
  }
  for (i32 k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// Four vectors of eight words (a column of eight rows each) turned into
// rows: row g's four words are the low half of u[g] for g < 4, the high
// half of u[g - 4] for the others.
__attribute__((target("avx2"), always_inline)) inline void boxTranspose4x8(const __m256i a[4], __m256i u[4]) {
  const __m256i t0 = _mm256_unpacklo_epi32(a[0], a[1]), t1 = _mm256_unpackhi_epi32(a[0], a[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(a[2], a[3]), t3 = _mm256_unpackhi_epi32(a[2], a[3]);
  u[0] = _mm256_unpacklo_epi64(t0, t2);
  u[1] = _mm256_unpackhi_epi64(t0, t2);
  u[2] = _mm256_unpacklo_epi64(t1, t3);
  u[3] = _mm256_unpackhi_epi64(t1, t3);
}

// The first `count` rows of boxTranspose4x8's rows stored `stride` words
// apart from `to`, four words each.
__attribute__((target("avx2"), always_inline)) inline void boxRowsStore4(u32* to, i32 stride, i32 count,
                                                                         const __m256i u[4]) {
#pragma GCC unroll 8
  for (i32 g = 0; g < kBoxRadialLanes; ++g) {
    if (g >= count) break;
    const __m128i row = g < 4 ? _mm256_castsi256_si128(u[g]) : _mm256_extracti128_si256(u[g - 4], 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + g * stride), row);
  }
}

// The ramp indexes of pixels start .. start + n - 1 of rows y down to
// y - rows + 1 in a radial gradient, each row's position made as the
// filler makes it for a row handed over from pixel start and stepped by
// the very additions its cursor makes, row after row: each row's first
// `whole` (a multiple of four) `whole` apart from wholeAt, its others
// (fewer than four) four apart from restAt (each row's four words there
// written, those past its n anything). Eight rows step side by side, one
// per lane, and their columns are turned into rows eight or four at a
// time; a last group of a single row steps along itself, four lanes a
// pixel, writing up to eleven indexes past the rows' whole columns. Takes
// the scale of the filler's radial state, which the draw's set-up sets.
__attribute__((target("avx2"))) void boxRadialRowsIndexes(const FillerState* fs, i32 y, i32 rows, i32 start, i32 n,
                                                          i32 whole, u32* wholeAt, u32* restAt) {
  const RadialState& radial = fs->radial;
  const i32 spread = fillerSpreadMode(fs);
  const bool pad = spread == VG_COLOR_RAMP_SPREAD_PAD;
  const i32 low = pad ? 0 : INT32_MIN, high = pad ? 0xFFFFF : INT32_MAX;
  const u32 shift = pad || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0u : 1u;
  const RadialIndexConstants constants = radialIndexConstants(radial.radiusSq, radial.scale, low, high, shift);
  const f32* m = fs->paintInverse;
  const f32 focusDx = radial.focusX - radial.centerX, focusDy = radial.focusY - radial.centerY;
  const __m256 px = _mm256_set1_ps(static_cast<f32>(start - 1) + 0.5f);
  const __m256 stepX = _mm256_set1_ps(radial.dx), stepY = _mm256_set1_ps(radial.dy);
  const __m256 stepDot = _mm256_set1_ps(radial.dotDx), stepCross = _mm256_set1_ps(radial.crossDx);
  for (i32 from = 0; from < rows; from += kBoxRadialLanes) {
    const i32 count = minOf(rows - from, kBoxRadialLanes);
    // The row starts, as the row start makes each.
    const __m256 py = _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_set1_epi32(y - from),
                                                                        _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
                                    _mm256_set1_ps(0.5f));
    __m256 xs = boxAffineRow(m, px, py), ys = boxAffineRow(m + 3, px, py);
    __m256 dots = _mm256_add_ps(_mm256_mul_ps(ys, _mm256_set1_ps(focusDy)), _mm256_mul_ps(xs, _mm256_set1_ps(focusDx)));
    __m256 crosses =
        _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(focusDy), xs), _mm256_mul_ps(_mm256_set1_ps(focusDx), ys));
    if (count == 1) {
      // One row: its x, y, dot and cross in the lanes of one vector, stepped
      // as its cursor's lanes step.
      const __m128 xy = _mm_unpacklo_ps(_mm256_castps256_ps128(xs), _mm256_castps256_ps128(ys));
      const __m128 dc = _mm_unpacklo_ps(_mm256_castps256_ps128(dots), _mm256_castps256_ps128(crosses));
      __m128 lanes = _mm_movelh_ps(xy, dc);
      const RadialLanesRun run{_mm_setr_ps(radial.dx, radial.dy, radial.dotDx, radial.crossDx),
                               radial.radiusSq,
                               radial.scale,
                               low,
                               high,
                               shift,
                               nullptr};
      u32* to = wholeAt + from * whole;
      radialLanesIndexesAvx2(&run, &lanes, to, (n + 7) & ~7);
      if (whole < n)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(restAt + from * 4),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + whole)));
      continue;
    }
    const auto step = [&]() __attribute__((target("avx2"), always_inline)) {
      xs = _mm256_add_ps(xs, stepX);
      ys = _mm256_add_ps(ys, stepY);
      dots = _mm256_add_ps(dots, stepDot);
      crosses = _mm256_add_ps(crosses, stepCross);
      return radialIndexesEight(constants, xs, ys, dots, crosses);
    };
    u32* to = wholeAt + from * whole;
    i32 i = 0;
    for (; i + 8 <= whole; i += 8) {
      __m256i v[8];
      for (__m256i& column : v) column = step();
      boxTranspose8(v);
#pragma GCC unroll 8
      for (i32 g = 0; g < kBoxRadialLanes; ++g) {
        if (g >= count) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + g * whole + i), v[g]);
      }
    }
    __m256i a[4], u[4];
    if (i < whole) {
      for (__m256i& column : a) column = step();
      boxTranspose4x8(a, u);
      boxRowsStore4(to + i, whole, count, u);
    }
    if (whole < n) {
      for (i32 j = 0; j < 4; ++j) a[j] = whole + j < n ? step() : _mm256_setzero_si256();
      boxTranspose4x8(a, u);
      boxRowsStore4(restAt + from * 4, 4, count, u);
    }
  }
}

// Rows of n pixels from p, `stride` words apart, each blended from n words
// of its own (row g's at words + g·wordsStride, wordsStride at least n),
// each pixel at its level in `l` as the gradient writer blends it: eight
// at a time where n is at least eight, else four at a time or as one
// short group. A row's last group overlaps the ones before it and is read
// before any of them is stored (a row of exactly eight or four pixels is
// that group alone).
template <bool kSrcOver>
__attribute__((target("avx2"))) void boxWordsRows(u32* p, size_t stride, i32 rows, const u32* words, i32 wordsStride,
                                                  const BoxLevels& l) {
  const i32 n = l.n;
  if (n == 8) {
    // A row of eight is one group, whose weights alone are formed.
    const BoxWeights8 w = boxWeights8(l, 0);
    for (i32 row = 0; row < rows; ++row, p += stride, words += wordsStride) {
      __m256i* at = reinterpret_cast<__m256i*>(p);
      _mm256_storeu_si256(at, boxBlendWords8<kSrcOver>(_mm256_loadu_si256(at),
                                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), w));
    }
    return;
  }
  if (n > 8) {
    const BoxWeights8 head = boxWeights8(l, 0), tail = boxWeights8(l, n - 8);
    const BoxWeights8 inner = boxWeights8(BoxLevels{0, l.inner, l.inner, l.inner}, 0);
    for (i32 row = 0; row < rows; ++row, p += stride, words += wordsStride) {
      const __m256i* from = reinterpret_cast<const __m256i*>(words);
      __m256i* at = reinterpret_cast<__m256i*>(p);
      __m256i* end = reinterpret_cast<__m256i*>(p + n - 8);
      const __m256i before = _mm256_loadu_si256(end);
      const __m256i endWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + n - 8));
      _mm256_storeu_si256(at, boxBlendWords8<kSrcOver>(_mm256_loadu_si256(at), _mm256_loadu_si256(from), head));
      for (i32 i = 8; i < n - 8; i += 8) {
        at = reinterpret_cast<__m256i*>(p + i);
        from = reinterpret_cast<const __m256i*>(words + i);
        _mm256_storeu_si256(at, boxBlendWords8<kSrcOver>(_mm256_loadu_si256(at), _mm256_loadu_si256(from), inner));
      }
      _mm256_storeu_si256(end, boxBlendWords8<kSrcOver>(before, endWords, tail));
    }
    return;
  }
  if (n >= 4) {
    const SpanLanesWeights head = spanLanesWeights(boxLevels4(l, 0)), tail = spanLanesWeights(boxLevels4(l, n - 4));
    const bool innerWhole = l.inner == 256;
    const bool headWhole = innerWhole && l.first == 256 && (n > 4 || l.last == 256);
    const bool tailWhole = innerWhole && l.last == 256 && (n > 4 || l.first == 256);
    for (i32 row = 0; row < rows; ++row, p += stride, words += wordsStride) {
      __m128i* at = reinterpret_cast<__m128i*>(p);
      __m128i* end = reinterpret_cast<__m128i*>(p + n - 4);
      const __m128i before = _mm_loadu_si128(end);
      const __m128i endWords = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + n - 4));
      if (n > 4)
        _mm_storeu_si128(at, boxBlend4<kSrcOver>(_mm_loadu_si128(at),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), head,
                                                 headWhole));
      _mm_storeu_si128(end, boxBlend4<kSrcOver>(before, endWords, tail, tailWhole));
    }
    return;
  }
  const SpanLanesWeights w = spanLanesWeights(boxLevels4(l, 0));
  const bool whole = l.first == 256 && l.last == 256 && (n < 3 || l.inner == 256);
  for (i32 row = 0; row < rows; ++row, p += stride, words += wordsStride)
    boxStoreShort(p, boxBlend4<kSrcOver>(boxLoadShort(p, n), boxLoadShort(words, n), w, whole), n);
}

// The distinct entries a partial table lacks among those noted, in the
// order first noted. A note stores its entry at entries[count] whether or
// not it counts it (a branch on whether an entry is new is seldom
// foreseen), so fewer than kCapacity may be counted when an entry is
// noted.
template <u32 kCapacity>
struct BoxEntriesMissing {
  const RampTableKey* table;
  alignas(16) u32 seen[kColorRampSize / 32];
  u32 entries[kCapacity];
  u32 count = 0;
  explicit BoxEntriesMissing(const RampTableKey* t) : table(t) { boxEntryBitsClear(seen); }
  void note(u32 k) {
    const u32 word = k >> 5, bit = 1u << (k & 31);
    const u32 fresh = ((table->filled[word] | seen[word]) & bit) == 0 ? 1u : 0u;
    seen[word] |= bit;
    entries[count] = k;
    count += fresh;
  }
};

// The blocks (one to three) of a box of at most kBoxRadialEntriesAhead
// pixels from row y down, pixels start .. start + n - 1, in a radial
// gradient on a partial table, as boxRowsGradientBlock writes their rows
// one by one: the ramp indexes of all their rows first (rows of different
// blocks side by side), then the entries read together (computed without
// being stored, each read counted as an entry filled alone), the last
// pixels' missing entries (fewer than four a row) filled and stored
// together, each counted once, and each row blended from its looked-up
// words. A block's last pixels when all at level 0 are neither read nor
// written. A box whose reads would complete the table (or that meets it
// complete) returns false having written nothing: its rows one by one
// complete the table at the very read they always did. On a table no draw
// has stored entries in, the entries and the count are left pending
// (RampTableKey::pending) for the draw that next uses it.
template <class Blend>
bool boxRadialBlocksAhead(SurfacePixels* surface, FillerState* fs, RampTableKey* table, i32 y, i32 start, i32 n,
                          const BoxRowBlocks& blocks) {
  const i32 whole = n & ~3, rest = n - whole;
  // Each block's pixels read a row (whole ones, or all n: last pixels
  // whose entries are not read are at level 0 and keep their words) and
  // its first row's place below y.
  i32 reads[3], first[3];
  i32 rows = 0, columns = 0, lastRead = -1;
  for (i32 k = 0; k < blocks.count; ++k) {
    reads[k] = boxPieceReads(BoxRowPiece{start, start + n - 1, blocks.sums[k]});
    first[k] = rows;
    rows += blocks.rows[k];
    columns = maxOf(columns, reads[k]);
    if (reads[k] > 0) lastRead = k;
  }
  if (columns == 0) return true;
  // The filler's radial state as the last block read leaves it (and its
  // scale set).
  fillerRadialStartRow(fs, start - 1, y - first[lastRead]);
  // Each row's whole columns' indexes, then words, row after row; the
  // other columns' four to a row.
  alignas(32) u32 wholeAt[kBoxRadialEntriesAhead + 12];
  alignas(32) u32 restAt[4 * kBoxRadialEntriesAhead];
  boxRadialRowsIndexes(fs, y, rows, start, columns, whole, wholeAt, restAt);
  const u32 wholeCount = static_cast<u32>(rows * whole);
  // On a table no draw has stored entries in, the words of every pixel
  // read are computed from their indexes; the last pixels' entries and
  // the count of the groups' reads are left pending in the table.
  i32 restRows = 0;
  for (i32 k = 0; k < blocks.count; ++k)
    if (reads[k] > whole) restRows += blocks.rows[k];
  const u32 restCount = static_cast<u32>(restRows * rest);
  const bool direct = !gBoxRadialPendingOff && gradientRampPendingFits(table, wholeCount + restCount);
  if (direct) {
    // The last pixels' indexes follow the whole columns' without gaps (a
    // single row's run on there already), so that every word read comes
    // from one call, and are left pending in that order.
    u32* packed = wholeAt + wholeCount;
    if (rows > 1)
      for (i32 k = 0; k < blocks.count; ++k)
        if (reads[k] > whole)
          for (i32 r = first[k]; r < first[k] + blocks.rows[k]; ++r, packed += rest)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(packed),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(restAt + 4 * r)));
    if (restCount) std::memcpy(table->pending + table->pendingCount, wholeAt + wholeCount, restCount * sizeof(u32));
    table->pendingCount += restCount;
    table->pendingReads += wholeCount;
    gradientRampEntriesWords(table, wholeAt, wholeCount + restCount, wholeAt);
  } else {
    if (gradientRampPendingAny(table)) gradientRampPendingStore(table);
    BoxEntriesMissing<kBoxRadialEntriesAhead> missing(table);
    for (i32 k = 0; k < blocks.count; ++k)
      if (reads[k] > whole)
        for (i32 r = first[k]; r < first[k] + blocks.rows[k]; ++r)
          for (i32 j = 0; j < rest; ++j) missing.note(restAt[4 * r + j]);
    if (table->complete || table->filledAlone + wholeCount + missing.count > kRampEntriesAlone) return false;
    if (missing.count) gradientRampEntriesFillMissing(table, missing.entries, missing.count);
    if (wholeCount) gradientRampEntriesRead(table, wholeAt, wholeCount, wholeAt);
  }
  const u32* ramp = table->pixels;
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  // Row y - 1 follows row y in memory.
  const size_t stride = static_cast<size_t>(surface->width);
  // The next block's last-pixel words computed with the whole columns'.
  const u32* packedWords = wholeAt + wholeCount;
  for (i32 k = 0; k < blocks.count; ++k) {
    if (reads[k] == 0) continue;
    const i32 rows = blocks.rows[k];
    u32* p = surfaceRow(surface, y - first[k]) + start;
    const BoxPieceLevels levels(n, blocks.sums[k]);
    // The whole columns, then the others: each pixel blended once, at its
    // level, from its own word.
    if (whole > 0) {
      const BoxLevels l{whole, static_cast<u32>(levels.first), static_cast<u32>(levels.inner),
                        static_cast<u32>(levels.at(whole - 1))};
      boxWordsRows<kSrcOver>(p, stride, rows, wholeAt + first[k] * whole, whole, l);
    }
    if (reads[k] > whole) {
      const BoxLevels l{rest, static_cast<u32>(levels.at(whole)), static_cast<u32>(levels.inner),
                        static_cast<u32>(levels.at(n - 1))};
      if (direct) {
        boxWordsRows<kSrcOver>(p + whole, stride, rows, packedWords, rest, l);
        packedWords += rows * rest;
        continue;
      }
      // A row's words built in registers and stored as one vector, which
      // its blend reads back whole.
      u32* restWords = restAt + 4 * first[k];
      for (i32 r = 0; r < rows; ++r) {
        const u32* at = restWords + 4 * r;
        const __m128i w = rest == 1   ? _mm_cvtsi32_si128(static_cast<i32>(ramp[at[0]]))
                          : rest == 2 ? boxThreeWords(ramp[at[0]], ramp[at[1]], 0)
                                      : boxThreeWords(ramp[at[0]], ramp[at[1]], ramp[at[2]]);
        _mm_store_si128(reinterpret_cast<__m128i*>(restWords + 4 * r), w);
      }
      boxWordsRows<kSrcOver>(p + whole, stride, rows, restWords, 4, l);
    }
  }
  return true;
}

// Rows y down to y - rows + 1 of one piece of n pixels from `start` in a
// radial gradient on a partial table, as boxRowsGradientBlock writes them
// one by one: boxRadialBlocksAhead of a single block.
template <class Blend>
bool boxRadialRowsAhead(SurfacePixels* surface, FillerState* fs, RampTableKey* table, i32 y, i32 rows, i32 start, i32 n,
                        const BoxRowSums& sums) {
  const BoxRowBlocks block{1, {rows, 0, 0}, {sums, BoxRowSums{}, BoxRowSums{}}};
  return boxRadialBlocksAhead<Blend>(surface, fs, table, y, start, n, block);
}

// The entries of a partial table that rows y down to y - rows + 1 in
// `count` pieces (as boxRowsGradientBlock writes them) would fill one by
// one, filled together first: a linear gradient fills the entry of every
// pixel it reads, a radial one only those of each piece's last pixels
// (fewer than four; its groups of four are read without being stored, and
// counted so, as before). A piece's last pixels are read unless all their
// levels are 0. Collecting stops once the entries found would complete the
// table anyway: it is completed, as filling them one by one would.
template <class Paint>
void boxRingEntriesAhead(FillerState* fs, RampTableKey* table, i32 y, i32 rows, i32 start, const BoxRowPiece* pieces,
                         i32 count) {
  constexpr bool kRadial = std::is_same_v<Paint, PaintRadialPolicy>;
  using Cursor = typename Paint::Cursor;
  BoxEntriesMissing<kRampEntriesAlone + 1> missing(table);
  const u32 room = kRampEntriesAlone - minOf(table->filledAlone, kRampEntriesAlone);
  u32& found = missing.count;
  constexpr i32 kChunk = 64;
  u32 at[kChunk];
  for (i32 g = 0; g < rows && found <= room; ++g) {
    Cursor paint(fs, start - 1, y - g);
    if constexpr (kRadial) paint.lanesBegin();
    i32 next = start;  // the pixel after the cursor's
    for (i32 j = 0; j < count && found <= room; ++j) {
      const BoxRowPiece& piece = pieces[j];
      const i32 whole = (piece.to - piece.from + 1) & ~3;
      const i32 from = kRadial ? piece.from + whole : piece.from;
      const i32 end = piece.from + boxPieceReads(piece);
      for (i32 x = from; x < end && found <= room; x += kChunk) {
        const i32 m = minOf(end - x, kChunk);
        if constexpr (kRadial) {
          // At most three pixels: a group of four from a copy of the cursor.
          paint.lanesSkip(static_cast<u32>(x - next));
          Cursor four = paint;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at), four.lanesIndexes());
        } else {
          paint.skip(static_cast<u32>(x - next));
          boxLinearIndexes(&paint, at, m);
        }
        next = kRadial ? x : x + m;
        for (i32 i = 0; i < m && found <= room; ++i) missing.note(at[i]);
      }
    }
  }
  if (found) gradientRampEntriesFillMissing(table, missing.entries, found);
}

// 1 while box rows in pieces on a partial table fill their entries first
// (boxRingEntriesAhead); tests clear it to compare with rows that fill
// their own.
}  // namespace

i32 gBoxRingEntriesAhead = 1;
i32 gBoxLinearRowsIndexes8Off = 0;
i32 gBoxLinearBlocksOneGoOff = 0;
i32 gBoxLinearPendingOff = 0;
i32 gBoxRadialPendingOff = 0;
i32 gBoxRingIndexes8Off = 0;

namespace {

// A piece of n pixels (1 to 3) at `row` blended from its looked-up words
// (in the low lanes of `words`, the others 0) as boxPieceGradient blends a
// piece's last pixels: read and written alone, left as they are when all
// their levels are 0.
template <class Blend>
__attribute__((always_inline)) inline void boxShortPieceWords(u32* row, __m128i words, i32 n, const BoxRowSums& sums) {
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  const BoxPieceLevels l(n, sums);
  const __m128i levels = _mm_setr_epi32(l.at(0), n > 1 ? l.at(1) : 0, n > 2 ? l.at(2) : 0, 0);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(levels, _mm_setzero_si128())) == 0xFFFF) return;
  boxStoreShort(row, spanLanesBlend<kSrcOver>(boxLoadShort(row, n), words, levels, false), n);
}

// Pixels of rows in pieces whose words are looked up before the rows.
constexpr i32 kBoxRingWordsAhead = 256;

// The ramp indexes of rows y down to y - rows + 1 in `count` pieces of a
// radial gradient, row after row and piece after piece into `words` (each
// piece's size[j] pixels, those past its reads[j] 0), as the cursors of
// boxRingRowsAhead give them: every column from `start` (the hole's too),
// columns of them, worked out eight rows side by side as a box's are. The
// filler's radial state is left at the last row's start (each row writer
// starts its rows afresh). Only called where cpuHasAvx2(), with rows *
// columns at most kBoxRadialEntriesAhead.
void boxRingRadialIndexes(FillerState* fs, i32 y, i32 rows, i32 start, i32 columns, const BoxRowPiece* pieces,
                          i32 count, const i32* size, const i32* reads, u32* words) {
  // The last row's start, which sets the scale the indexes take.
  fillerRadialStartRow(fs, start - 1, y - rows + 1);
  const i32 whole = columns & ~3;
  alignas(32) u32 wholeAt[kBoxRadialEntriesAhead + 12];
  alignas(32) u32 restAt[4 * kBoxRadialEntriesAhead];
  boxRadialRowsIndexes(fs, y, rows, start, columns, whole, wholeAt, restAt);
  u32* row = words;
  for (i32 g = 0; g < rows; ++g)
    for (i32 j = 0; j < count; ++j) {
      const i32 from = pieces[j].from - start;
      for (i32 i = 0; i < reads[j]; ++i) {
        const i32 c = from + i;
        row[i] = c < whole ? wholeAt[g * whole + c] : restAt[4 * g + c - whole];
      }
      for (i32 i = reads[j]; i < size[j]; ++i) row[i] = 0;
      row += size[j];
    }
}

// Rows y down to y - rows + 1 in `count` pieces on a partial table, at
// most kBoxRingWordsAhead pixels: each row's entry indexes from a cursor
// made and stepped as boxRowsGradientBlock steps it, the entries the table
// lacks filled together (those the block fills one by one: every pixel of
// a linear gradient, a radial one's last pixels of each piece), a radial
// piece's groups of four read as the block reads them, then each piece
// blended from its words. A piece's last pixels are read unless all their
// levels are 0. The last row's cursor is finished where the block leaves
// it. 0 (nothing done) for more pixels.
template <class Paint, class Blend>
bool boxRingRowsAhead(SurfacePixels* surface, FillerState* fs, RampTableKey* table, i32 y, i32 rows, i32 start,
                      const BoxRowPiece* pieces, i32 count) {
  constexpr bool kRadial = std::is_same_v<Paint, PaintRadialPolicy>;
  using Cursor = typename Paint::Cursor;
  // Each piece's pixels and the pixels it reads, the same in every row.
  constexpr i32 kMostPieces = 3;
  if (count > kMostPieces) return false;
  i32 size[kMostPieces], reads[kMostPieces];
  i32 span = 0;
  for (i32 j = 0; j < count; ++j) {
    size[j] = pieces[j].to - pieces[j].from + 1;
    reads[j] = boxPieceReads(pieces[j]);
    span += size[j];
  }
  if (rows < 1 || span > kBoxRingWordsAhead / rows) return false;
  // Indexes, then words, row after row; room for a last group written or
  // read whole, or for the indexes read past the rows.
  u32 words[kBoxRingWordsAhead + 8];
  // Rows of a radial gradient side by side where the processor has AVX2.
  bool indexed = false;
  if constexpr (kRadial) {
    const i32 columns = pieces[count - 1].to - start + 1;
    if (rows > 1 && !gBoxRingIndexes8Off && columns <= kBoxRadialEntriesAhead / rows && cpuHasAvx2()) {
      boxRingRadialIndexes(fs, y, rows, start, columns, pieces, count, size, reads, words);
      indexed = true;
    }
  }
  for (i32 g = 0; g < rows && !indexed; ++g) {
    Cursor paint(fs, start - 1, y - g);
    paint.lanesBegin();
    i32 next = start;  // the pixel after the cursor's
    u32* row = words + g * span;
    for (i32 j = 0; j < count; ++j) {
      const i32 n = size[j], read = reads[j];
      paint.lanesSkip(static_cast<u32>(pieces[j].from - next));
      if constexpr (kRadial) {
        // Groups of four from the cursor, the last pixels (fewer than four)
        // as a group of four from a copy of it.
        const i32 whole = n & ~3;
        for (i32 i = 0; i < whole; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), paint.lanesIndexes());
        if (read > whole) {
          Cursor four = paint;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(row + whole), four.lanesIndexes());
        }
        paint.lanesSkip(static_cast<u32>(n - whole));
      } else {
        boxLinearIndexes<true>(&paint, row, read);
        paint.skip(static_cast<u32>(n - read));
      }
      for (i32 i = read; i < n; ++i) row[i] = 0;
      next = pieces[j].to + 1;
      row += n;
    }
    if (g == rows - 1) {
      paint.lanesEnd();
      paint.finish(fs);
    }
  }
  // On a table no draw has stored entries in, the words are computed from
  // their indexes and the entries the rows fill are left pending in the
  // table after those other rows of the draw left (with the count of a
  // radial piece's group reads).
  i32 readsRow = 0, groupsRow = 0;
  for (i32 j = 0; j < count; ++j) {
    readsRow += reads[j];
    if constexpr (kRadial) groupsRow += size[j] & ~3;
  }
  const u32 total = static_cast<u32>(rows * readsRow);
  const bool direct = !(kRadial ? gBoxRadialPendingOff : gBoxLinearPendingOff) && gradientRampPendingFits(table, total);
  if (direct) {
    const u32 all = static_cast<u32>(rows * span);
    // Indexes past the rows are read (never used) with them.
    for (u32 i = 0; i < 8; ++i) words[all + i] = 0;
    u32* kept = table->pending + table->pendingCount;
    const u32* row = words;
    for (i32 g = 0; g < rows; ++g)
      for (i32 j = 0; j < count; ++j) {
        for (i32 i = kRadial ? size[j] & ~3 : 0; i < reads[j]; ++i) *kept++ = row[i];
        row += size[j];
      }
    const u32 groups = static_cast<u32>(rows * groupsRow);
    table->pendingCount += total - groups;
    table->pendingReads += groups;
    // The words in place of the indexes, now kept.
    gradientRampEntriesWords(table, words, all, words);
  } else {
    if (gradientRampPendingAny(table)) gradientRampPendingStore(table);
    // The entries the rows fill, in the order they read them.
    BoxEntriesMissing<kBoxRingWordsAhead> missing(table);
    const u32* noted = words;
    for (i32 g = 0; g < rows; ++g)
      for (i32 j = 0; j < count; ++j) {
        for (i32 i = kRadial ? size[j] & ~3 : 0; i < reads[j]; ++i) missing.note(noted[i]);
        noted += size[j];
      }
    if (missing.count) gradientRampEntriesFillMissing(table, missing.entries, missing.count);
  }
  // Room for a last group read whole.
  for (i32 i = 0; i < 4; ++i) words[rows * span + i] = 0;
  // Each piece's words, then the piece blended, row after row. A radial
  // piece's groups read their entries without storing them, each read
  // counted; every other entry is in the table now. The words of a short
  // piece stay in registers and those of a group of four are stored as
  // one vector: a vector read back over words stored one by one waits for
  // the stores.
  const u32* ramp = table->pixels;
  u32* at = words;
  for (i32 g = 0; g < rows; ++g) {
    u32* row = surfaceRow(surface, y - g);
    for (i32 j = 0; j < count; ++j) {
      const i32 n = size[j];
      if (n < 4) {
        const __m128i four = direct ? boxThreeWords(at[0], n > 1 ? at[1] : 0, n > 2 ? at[2] : 0)
                                    : boxThreeWords(ramp[at[0]], n > 1 ? ramp[at[1]] : 0, n > 2 ? ramp[at[2]] : 0);
        boxShortPieceWords<Blend>(row + pieces[j].from, four, n, pieces[j].sums);
      } else if (direct) {
        BoxWordsPaint::Cursor paint{at};
        boxPieceGradient<BoxWordsPaint, Blend>(row + pieces[j].from, &paint, fs, n, pieces[j].sums);
      } else {
        const i32 whole = n & ~3;
        if constexpr (kRadial) {
          gradientRampEntriesRead(table, at, static_cast<u32>(whole), at);
        } else {
          for (i32 i = 0; i < whole; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i),
                             _mm_setr_epi32(static_cast<i32>(ramp[at[i]]), static_cast<i32>(ramp[at[i + 1]]),
                                            static_cast<i32>(ramp[at[i + 2]]), static_cast<i32>(ramp[at[i + 3]])));
        }
        for (i32 i = whole; i < n; ++i) at[i] = ramp[at[i]];
        BoxWordsPaint::Cursor paint{at};
        boxPieceGradient<BoxWordsPaint, Blend>(row + pieces[j].from, &paint, fs, n, pieces[j].sums);
      }
      at += n;
    }
  }
  return true;
}

// Rows y down to y - rows + 1 in a gradient paint, each in `count` pieces:
// rows with pixels left out between their pieces kBoxGradientRows at a
// time, the others one by one. On a partial table such rows have the
// entries they would fill filled together first. The rows of a small box in a linear
// gradient on a partial table, one piece each, have their entries filled
// first and read them as from a whole table; those of a small box in a
// radial one, where the processor has AVX2, have their entries read
// together first.
template <class Paint, class Blend>
void boxRowsGradientPieces(SurfacePixels* surface, FillerState* fs, i32 y, i32 rows, i32 start,
                           const BoxRowPiece* pieces, i32 count) {
  if constexpr (std::is_same_v<Paint, PaintLinearPolicy>) {
    RampTableKey* table = fs->ramp.partial;
    const i32 n = pieces[0].to - pieces[0].from + 1;
    if (table && count == 1 && rows > 0 && pieces[0].from == start && n <= kBoxLinearEntriesAhead / rows &&
        !gFillerBoxEntriesAheadOff) {
      boxLinearRowsAhead<Blend>(surface, fs, table, y, rows, start, n, pieces[0].sums);
      return;
    }
  }
  if constexpr (std::is_same_v<Paint, PaintRadialPolicy>) {
    RampTableKey* table = fs->ramp.partial;
    const i32 n = pieces[0].to - pieces[0].from + 1;
    if (table && count == 1 && rows > 0 && pieces[0].from == start && n <= kBoxRadialEntriesAhead / rows &&
        cpuHasAvx2() && boxRadialRowsAhead<Blend>(surface, fs, table, y, rows, start, n, pieces[0].sums))
      return;
  }
  i32 k = 0;
  const bool inPieces = count > 1 || pieces[0].from > start;
  if (inPieces && fs->ramp.partial && gBoxRingEntriesAhead &&
      boxRingRowsAhead<Paint, Blend>(surface, fs, fs->ramp.partial, y, rows, start, pieces, count))
    return;
  // The rows below read the table's marks and words themselves.
  fillerRampPendingStore(fs);
  if (inPieces && fs->ramp.partial && gBoxRingEntriesAhead)
    boxRingEntriesAhead<Paint>(fs, fs->ramp.partial, y, rows, start, pieces, count);
  if (inPieces)
    for (; k + kBoxGradientRows <= rows; k += kBoxGradientRows)
      boxRowsGradientBlock<Paint, Blend, kBoxGradientRows>(surface, fs, y - k, start, pieces, count);
  for (; k < rows; ++k) boxRowsGradientBlock<Paint, Blend, 1>(surface, fs, y - k, start, pieces, count);
}

// Rows y down to y - rows + 1 in a gradient paint, one piece each.
template <class Paint, class Blend>
void boxRowGradient(SurfacePixels* surface, FillerState* fs, i32 y, i32 rows, i32 xFirst, i32 xLast,
                    const BoxRowSums& sums) {
  const BoxRowPiece piece{xFirst, xLast, sums};
  boxRowsGradientPieces<Paint, Blend>(surface, fs, y, rows, xFirst, &piece, 1);
}

// The blocks of a box from row y down, pixels xFirst..xLast, in a gradient
// paint: two or three written together when small enough and on a partial
// table (radial ones where the processor has AVX2; linear ones while the
// table holds no pending entries), else block by block as boxRowGradient
// writes them.
template <class Paint, class Blend>
void boxBlocksGradient(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast,
                       const BoxRowBlocks& blocks) {
  RampTableKey* table = fs->ramp.partial;
  const i32 n = xLast - xFirst + 1;
  i32 rows = 0;
  for (i32 k = 0; k < blocks.count; ++k) rows += blocks.rows[k];
  if (table && blocks.count > 1) {
    if constexpr (std::is_same_v<Paint, PaintLinearPolicy>) {
      // Entries earlier rows of the draw left pending (a ring's rows above)
      // stay pending with the blocks written one by one, which add theirs.
      if (n <= kBoxLinearEntriesAhead / rows && !gFillerBoxEntriesAheadOff && !gradientRampPendingAny(table)) {
        boxLinearBlocksAhead<Blend>(surface, fs, table, y, xFirst, n, blocks);
        return;
      }
    } else {
      if (n <= kBoxRadialEntriesAhead / rows && cpuHasAvx2() &&
          boxRadialBlocksAhead<Blend>(surface, fs, table, y, xFirst, n, blocks))
        return;
    }
  }
  for (i32 k = 0; k < blocks.count; ++k) {
    boxRowGradient<Paint, Blend>(surface, fs, y, blocks.rows[k], xFirst, xLast, blocks.sums[k]);
    y -= blocks.rows[k];
  }
}

template <class Paint>
SpanBoxBlocks boxBlocksGradientFor(SpanFiller filler) {
  if (filler == &pathFiller<Paint, BlendSrcOver, false>) return &boxBlocksGradient<Paint, BlendSrcOver>;
  if (filler == &pathFiller<Paint, BlendSrc, false>) return &boxBlocksGradient<Paint, BlendSrc>;
  return nullptr;
}

// The gradient writer of `filler`, or null.
template <class Paint>
SpanBoxRow boxRowGradientFor(SpanFiller filler) {
  if (filler == &pathFiller<Paint, BlendSrcOver, false>) return &boxRowGradient<Paint, BlendSrcOver>;
  if (filler == &pathFiller<Paint, BlendSrc, false>) return &boxRowGradient<Paint, BlendSrc>;
  return nullptr;
}

template <class Paint>
SpanBoxRingRow boxRingGradientFor(SpanFiller filler) {
  if (filler == &pathFiller<Paint, BlendSrcOver, false>) return &boxRowsGradientPieces<Paint, BlendSrcOver>;
  if (filler == &pathFiller<Paint, BlendSrc, false>) return &boxRowsGradientPieces<Paint, BlendSrc>;
  return nullptr;
}
#endif

}  // namespace

SpanBoxRow fillerBoxRowFor(const SurfacePixels* surface, const FillerState* fs, SpanFiller filler, i32 layerMode) {
  if (!fs->pathDraw || layerMode || fs->masking) return nullptr;
  const PixelFormatDescriptor* format = pixelFormatDescriptor(surface->format);
  if (!format || !(format->flags & kPixelFormatPremultiplied)) return nullptr;
#if ZN_FILLER_SSE2
  if (fs->paintType == VG_PAINT_TYPE_LINEAR_GRADIENT) return boxRowGradientFor<PaintLinearPolicy>(filler);
  if (fs->paintType == VG_PAINT_TYPE_RADIAL_GRADIENT) return boxRowGradientFor<PaintRadialPolicy>(filler);
#endif
  if (fs->paintType != VG_PAINT_TYPE_COLOR) return nullptr;
  if (filler == &pathFiller<PaintColorPolicy, BlendSrcOver, false>) return &boxRowsColor<BlendSrcOver>;
  if (filler == &pathFiller<PaintColorPolicy, BlendSrc, false>) return &boxRowsColor<BlendSrc>;
  return nullptr;
}

SpanBoxBlocks fillerBoxBlocksFor(SpanFiller filler) {
#if ZN_FILLER_SSE2
  if (SpanBoxBlocks writer = boxBlocksGradientFor<PaintLinearPolicy>(filler)) return writer;
  return boxBlocksGradientFor<PaintRadialPolicy>(filler);
#else
  (void)filler;
  return nullptr;
#endif
}

SpanBoxRingRow fillerBoxRingRowFor(SpanFiller filler) {
#if ZN_FILLER_SSE2
  if (SpanBoxRingRow writer = boxRingGradientFor<PaintLinearPolicy>(filler)) return writer;
  return boxRingGradientFor<PaintRadialPolicy>(filler);
#else
  (void)filler;
  return nullptr;
#endif
}
