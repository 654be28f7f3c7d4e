// Box rows: the rows of an axis-aligned box (or of a box with a box cut out
// of it) written straight from their coverage, without a coverage row for
// the filler to sum. A box row is its first pixel, a run at one coverage and
// its last pixel; the writer blends each exactly as the span filler it
// stands in for blends a pixel at that coverage. Here for a colour paint,
// Src and SrcOver on premultiplied pixels.
#include <cstring>
#include <type_traits>

#include <VG/openvg.h>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"
#include "fillers/span_lanes.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_forms.h"

namespace {

#if ZN_FILLER_SSE2
// The first `count` (1 to 4) pixels at p in the low lanes of a vector, the
// others 0, and back: the ends of a run without reading or writing past it.
inline __m128i boxLoad(const u32* p, i32 count) {
  switch (count) {
    case 1:
      return _mm_cvtsi32_si128(static_cast<i32>(p[0]));
    case 2:
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    case 3:
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                _mm_cvtsi32_si128(static_cast<i32>(p[2])));
    default:
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

inline void boxStore(u32* p, __m128i v, i32 count) {
  switch (count) {
    case 1:
      p[0] = static_cast<u32>(_mm_cvtsi128_si32(v));
      return;
    case 2:
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
      return;
    case 3:
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
      p[2] = static_cast<u32>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
      return;
    default:
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

// `count` (1 to 4) pixels from p at one level (1 to 256), blended as the
// frame's lanes blend them.
template <bool kSrcOver>
inline void boxGroup(u32* p, i32 count, u32 s, u32 level) {
  const __m128i levels = _mm_set1_epi32(static_cast<i32>(level));
  const __m128i blended =
      spanLanesBlend<kSrcOver>(boxLoad(p, count), _mm_set1_epi32(static_cast<i32>(s)), levels, level == 256);
  boxStore(p, blended, count);
}

// n pixels from p at one level (1 to 256): a SrcOver run at full coverage
// eight at a time where the processor has AVX2, then four at a time, the
// rest in one shorter group.
template <bool kSrcOver>
inline void boxRun(u32* p, i32 n, u32 s, u32 level) {
  i32 i = 0;
  if (kSrcOver && level == 256 && n >= 8 && cpuHasAvx2()) i = fillerSrcOverEightsAvx2(p, n, s);
  const __m128i values = _mm_set1_epi32(static_cast<i32>(s));
  const __m128i levels = _mm_set1_epi32(static_cast<i32>(level));
  for (; i + 4 <= n; i += 4) spanLanesStore<kSrcOver>(p + i, values, levels, level == 256);
  if (i < n) boxGroup<kSrcOver>(p + i, n - i, s, level);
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

// `count` (1 to 4) pixels from p, pixel k at `levels` lane k, blended as
// the frame's lanes blend them.
template <bool kSrcOver>
inline void boxGroupAt(u32* p, i32 count, u32 s, __m128i levels, bool whole) {
  boxStore(p, spanLanesBlend<kSrcOver>(boxLoad(p, count), _mm_set1_epi32(static_cast<i32>(s)), levels, whole), count);
}

// Pixels xFirst..xLast of row y. A first or last pixel at the run's level
// joins the run; one that is not goes in a group of up to four with the
// run's pixels next to it, each at its own level, and the run between takes
// the rest. Pixels at level 0 keep their words.
template <class Blend>
void boxRowColor(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast, const BoxRowSums& sums) {
  u32* p = surfaceRow(surface, y) + xFirst;
  const u32 s = fs->color.pixel;
  i32 n = xLast - xFirst + 1;
  u32 first = static_cast<u32>(sums.first >> 22);
  const u32 inner = n > 2 ? static_cast<u32>(sums.inner >> 22) : first;
  u32 last = n > 1 ? static_cast<u32>(sums.last >> 22) : inner;
#if ZN_FILLER_SSE2
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  // An end pixel at level 0 is left out.
  if (n > 1 && last == 0) {
    --n;
    last = n > 1 ? inner : first;
  }
  if (n > 1 && first == 0) {
    ++p;
    --n;
    first = n > 1 ? inner : last;
  }
  const i32 lastAt = n - 1;
  i32 from = 0, to = n;
  if (first != inner || n <= 4) {
    // Pixels 0..3 (or fewer), the last among them at its level.
    from = minOf(n, 4);
    const auto at = [&](i32 k) { return static_cast<i32>(k == 0 ? first : k == lastAt ? last : inner); };
    const __m128i levels = _mm_setr_epi32(at(0), at(1), at(2), at(3));
    const bool whole = first == 256 && inner == 256 && (n > 4 || last == 256);
    boxGroupAt<kSrcOver>(p, from, s, levels, whole);
    if (from == n) return;
  }
  if (last != inner) {
    // The last pixel and up to three before it, after those already done.
    const i32 start = maxOf(from, n - 4);
    const i32 count = n - start;
    const auto at = [&](i32 k) { return static_cast<i32>(start + k == lastAt ? last : inner); };
    const __m128i levels = _mm_setr_epi32(at(0), at(1), at(2), at(3));
    boxGroupAt<kSrcOver>(p + start, count, s, levels, false);
    to = start;
  }
  if (inner != 0 && to > from) boxRun<kSrcOver>(p + from, to - from, s, inner);
#else
  for (i32 i = 0; i < n; ++i) {
    const u32 level = i == 0 ? first : i == n - 1 ? last : inner;
    if (level != 0) boxPixel<Blend>(p + i, s, level);
  }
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

// Pixels xFirst..xLast of row y in a gradient paint. The cursor starts at
// the row's first pixel and steps once per pixel, as the filler steps it
// over a row handed over from there, so every pixel has the filler's
// colour; each pixel is blended at its level as the filler blends it:
// whole groups of four at full coverage as one run, the rest four at a
// time, the last pixels (fewer than four) one by one.
template <class Paint, class Blend>
void boxRowGradient(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast, const BoxRowSums& sums) {
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  u32* row = surfaceRow(surface, y) + xFirst;
  const i32 n = xLast - xFirst + 1;
  const i32 first = sums.first >> 22;
  const i32 inner = n > 2 ? sums.inner >> 22 : first;
  const i32 last = n > 1 ? sums.last >> 22 : inner;
  const i32 lastAt = n - 1;
  const auto levelAt = [&](i32 k) { return k == 0 ? first : k == lastAt ? last : inner; };
  // The pixels of the run at full coverage: 1..n - 2, with the first and
  // the last when they are full too.
  const i32 runFrom = first == 256 ? 0 : 1;
  const i32 runEnd = last == 256 ? n : lastAt;
  typename Paint::Cursor paint(fs, xFirst - 1, y);
  paint.lanesBegin();
  alignas(64) u32 values[kSourceRunLength];
  // Groups of four, then the last pixels one by one as the filler takes
  // them.
  const i32 whole = n & ~3;
  for (i32 from = 0; from < whole; from += kSourceRunLength) {
    const i32 m = minOf(whole - from, kSourceRunLength);
    boxRowValues(&paint, fs, values, m);
    u32* p = row + from;
    i32 i = 0;
    while (i < m) {
      const i32 at = from + i;
      if (inner == 256 && at >= runFrom && at + 4 <= runEnd) {
        const i32 count = (minOf(runEnd, from + m) - at) & ~3;
        const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(values + i));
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
        spanLanesStore<kSrcOver>(p + i, _mm_load_si128(reinterpret_cast<const __m128i*>(values + i)), levels, full);
      }
      i += 4;
    }
  }
  paint.lanesEnd();
  for (i32 i = whole; i < n; ++i) {
    paint.step();
    const u32 level = static_cast<u32>(levelAt(i));
    if (level == 0) continue;
    const u32 v = paint.value(fs);
    if (!kSrcOver && level == 256) {
      row[i] = v;
      continue;
    }
    const u32 d = row[i];
    row[i] = PixelsPremultiplied::store(Blend::blend(v, d), d, level);
  }
  paint.finish(fs);
}

// The gradient writer of `filler`, or null.
template <class Paint>
SpanBoxRow boxRowGradientFor(SpanFiller filler) {
  if (filler == &pathFiller<Paint, BlendSrcOver, false>) return &boxRowGradient<Paint, BlendSrcOver>;
  if (filler == &pathFiller<Paint, BlendSrc, false>) return &boxRowGradient<Paint, BlendSrc>;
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
  if (filler == &pathFiller<PaintColorPolicy, BlendSrcOver, false>) return &boxRowColor<BlendSrcOver>;
  if (filler == &pathFiller<PaintColorPolicy, BlendSrc, false>) return &boxRowColor<BlendSrc>;
  return nullptr;
}
