// The direct copies of image draws: the masked and multiply copies at unit
// scale, the unscaled copy and the scaled blits.
//
// Coverage of the image's edge pixels is a level c of 0 to 255 (255 full).
// It weighs, like the span fillers' coverage and mask, in 65536ths
// (maskedWeight(256, c): 255 gives 65536 exactly), and the blended word is
// stored through the surface's pixel form, so a copied pixel is the word an
// image filler writes for the same texel at that weight.
#include "backend/image_blit.h"

#include <VG/openvg.h>

#include <cmath>
#include <cstring>

#include "backend/drawing_surface.h"
#include "fillers/paint_draw_state.h"
#include "fillers/pixel_form_lanes.h"
#include "geometry/matrix.h"
#include "fillers/source_runs.h"
#include "pixels/blend_modes.h"
#include "pixels/color.h"
#include "pixels/image_pixels.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_forms.h"
#include "utils/cpu_features.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define ZN_BLIT_SSE2 1
#else
#define ZN_BLIT_SSE2 0
#endif

i32 gBlitLanesOff = 0;

namespace {

// 2^-23: how far a matrix entry may be from the value a copy needs.
constexpr f32 kEntryTolerance = 1.1920929e-7f;
// Columns whose texel positions are worked out at once (the table lives on
// the stack).
constexpr i32 kColumnChunk = 512;
constexpr u32 kFullWeight = 65536u;
constexpr u32 kFullCover = 255u;

i32 surfacePremultiplied(const SurfacePixels* surface) {
  const PixelFormatDescriptor* descriptor = pixelFormatDescriptor(surface->format);
  return descriptor != nullptr && (descriptor->flags & kPixelFormatPremultiplied) != 0 ? 1 : 0;
}

// The texel row y of the image (0 is the bottom row), from its column 0.
inline const u32* imageRow(const ImagePixels* image, i32 y) {
  return reinterpret_cast<const u32*>(imagePixelsRow(image, image->offsetY + y)) + image->offsetX;
}

// The weight in 65536ths of a coverage level 0 to 255.
inline u32 coverWeight(u32 cover) { return maskedWeight(256u, cover); }

// The premultiplied source sp blended over the pixel at p and stored at
// `weight` (1 to 65536) through the pixel form. A SrcOver source of alpha 0
// leaves the pixel.
template <class Blend, class Pixels>
inline void blitBlendPremultiplied(u32* p, u32 sp, u32 weight) {
  if constexpr (Blend::kIndex == kBlendIndexSrcOver) {
    if ((sp >> 24) == 0) return;
  }
  const u32 dp = Pixels::load(*p);
  const u32 r = Blend::blend(sp, dp);
  if constexpr (!Pixels::kPremultiplied) {
    // A blend that gives the destination back leaves the stored word.
    if (r == dp) return;
  }
  *p = Pixels::storeFine(r, dp, weight);
}

// The same for a source word in the surface's own form. At full weight a
// Src source, or an opaque SrcOver source, is the pixel itself.
template <class Blend, class Pixels>
inline void blitPixel(u32* p, u32 s, u32 weight) {
  if (weight == kFullWeight) {
    if constexpr (Blend::kIndex == kBlendIndexSrc) {
      *p = s;
      return;
    } else {
      if ((s >> 24) == 255u) {
        *p = s;
        return;
      }
    }
  }
  if constexpr (Blend::kIndex == kBlendIndexSrcOver) {
    if ((s >> 24) == 0) return;
  }
  blitBlendPremultiplied<Blend, Pixels>(p, Pixels::load(s), weight);
}

// SrcOver of the texels src[0..n) over n pixels of a surface whose pixels
// are not premultiplied, at one weight, four at a time; returns how many
// were done (a multiple of four). The texels are words in the surface's
// form, or with kMultiply each premultiplied texel times the paint word
// (bytesProductTruncated), as the multiply copy takes them. Each word is
// the one the one-pixel copy stores: the pixel form's four-pixel stores are
// those of its one-pixel ones, an opaque word comes back from premultiplied
// form as it is, and a transparent source gives the destination back,
// which keeps it.
template <class Blend, bool kMultiply>
i32 blitLanesUnpremultiplied(u32* dst, const u32* src, i32 n, u32 weight, u32 paint) {
  i32 i = 0;
#if ZN_FILLER_SSE2
  if (gBlitLanesOff) return 0;
  SpanLanesBlend<Blend> blend(0);
  const __m128i weights = _mm_set1_epi32(static_cast<i32>(weight));
  const __m128i widePaint = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<i32>(paint)), _mm_setzero_si128());
  for (; i + 4 <= n; i += 4) {
    __m128i* at = reinterpret_cast<__m128i*>(dst + i);
    const __m128i d = _mm_loadu_si128(at);
    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i premultiplied = pixelLanesPremultiply(texels);
    if constexpr (kMultiply) {
      const __m128i sp = bytesProductTruncatedFour(premultiplied, widePaint);
      _mm_storeu_si128(at,
                       pixelLanesUnpremultiplied<Blend, true, LaneSource::kPremultiplied>(d, sp, sp, weights, &blend));
    } else {
      _mm_storeu_si128(at, pixelLanesUnpremultiplied<Blend, true, LaneSource::kStored>(d, texels, premultiplied,
                                                                                       weights, &blend));
    }
  }
#else
  (void)dst;
  (void)src;
  (void)n;
  (void)weight;
  (void)paint;
#endif
  return i;
}

// n pixels of a destination row from n source words, all at one weight. At
// full weight Src copies the words (nothing when they were sampled in
// place) and SrcOver on premultiplied pixels blends four at a time; SrcOver
// on other pixels goes four at a time at any weight.
template <class Blend, class Pixels>
inline void blitSpan(u32* dst, const u32* src, i32 n, u32 weight) {
  if (weight == kFullWeight) {
    if constexpr (Blend::kIndex == kBlendIndexSrc) {
      if (dst != src) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(u32));
      return;
    }
    if constexpr (Blend::kIndex == kBlendIndexSrcOver && Pixels::kPremultiplied) {
      // A source of alpha 0 gives the destination back: the same words as
      // blitPixel's skip.
      sourceRunSrcOver(dst, src, n);
      return;
    }
  }
  i32 i = 0;
  if constexpr (Blend::kIndex == kBlendIndexSrcOver && !Pixels::kPremultiplied) {
    i = blitLanesUnpremultiplied<Blend, false>(dst, src, n, weight, 0);
  }
  for (; i < n; ++i) blitPixel<Blend, Pixels>(dst + i, src[i], weight);
}

// One sample position along an axis of `size` texels: the nearest texel,
// or the two texels of a bilinear sample and the weight of the second.
struct AxisSample {
  i32 first;
  i32 second;
  u32 weight;
};

inline AxisSample axisSample(i64 position, i32 size, bool bilinear) {
  if (!bilinear) {
    const i64 x = position >> 16;
    const i32 t = x <= 0 ? 0 : (x >= size ? size - 1 : static_cast<i32>(x));
    return {t, t, 0};
  }
  const i64 shifted = position - 32768;
  if (shifted <= 0) return {0, 0, 0};
  if (shifted >= static_cast<i64>(size - 1) * 65536) return {size - 1, size - 1, 0};
  const i32 x = static_cast<i32>(shifted >> 16);
  return {x, x + 1, static_cast<u32>((shifted >> 8) & 255)};
}

// The texel columns of a run of destination columns: the first (and, for
// bilinear samples, second) texel column of each and the weight of the
// second, in both 16-bit halves of a word for the vector lerp.
struct ColumnTable {
  i32 first[kColumnChunk];
  i32 second[kColumnChunk];
  u32 weights[kColumnChunk];
};

// The bilinear sample of destination column i between rows row0 and row1
// (weight wy of row1).
inline u32 bilinearSample(const ColumnTable& t, const u32* row0, const u32* row1, u32 wy, i32 i) {
  const u32 wx = t.weights[i] & 0xFFFFu;
  const u32 bottom = imageLerpWord(row0[t.first[i]], row0[t.second[i]], wx);
  if (wy == 0) return bottom;
  return imageLerpWord(bottom, imageLerpWord(row1[t.first[i]], row1[t.second[i]], wx), wy);
}

#if ZN_BLIT_SSE2
// Two bilinear samples (columns i and i + 1 of the texel words p, q of row
// 0 and r, t of row 1 in the low or high halves) in 16-bit lanes.
template <bool kTwoRows>
inline __m128i bilinearLanes(__m128i p, __m128i q, __m128i r, __m128i t, __m128i wx, __m128i wy) {
  const __m128i bottom = imageLerpLanes(p, q, wx);
  if constexpr (!kTwoRows) return bottom;
  return imageLerpLanes(bottom, imageLerpLanes(r, t, wx), wy);
}

inline __m128i gather4(const u32* row, const i32* columns) {
  return _mm_setr_epi32(static_cast<i32>(row[columns[0]]), static_cast<i32>(row[columns[1]]),
                        static_cast<i32>(row[columns[2]]), static_cast<i32>(row[columns[3]]));
}

// Bilinear samples of columns first..last-1 into out, four at a time.
template <bool kTwoRows>
inline i32 bilinearRunVector(u32* out, const ColumnTable& t, const u32* row0, const u32* row1, u32 wy, i32 first,
                             i32 last) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wyLanes = _mm_set1_epi16(static_cast<i16>(wy));
  i32 i = first;
  for (; i + 4 <= last; i += 4) {
    const __m128i p = gather4(row0, t.first + i);
    const __m128i q = gather4(row0, t.second + i);
    __m128i r = zero, s = zero;
    if constexpr (kTwoRows) {
      r = gather4(row1, t.first + i);
      s = gather4(row1, t.second + i);
    }
    const __m128i wx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.weights + i));
    const __m128i wxLow = _mm_unpacklo_epi32(wx, wx);
    const __m128i wxHigh = _mm_unpackhi_epi32(wx, wx);
    const __m128i low = bilinearLanes<kTwoRows>(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero),
                                                _mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(s, zero), wxLow, wyLanes);
    const __m128i high =
        bilinearLanes<kTwoRows>(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero), _mm_unpackhi_epi8(r, zero),
                                _mm_unpackhi_epi8(s, zero), wxHigh, wyLanes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
  return i;
}
#endif

#if ZN_BLIT_SSE2
__attribute__((target("avx2"))) inline __m256i lerpLanesAvx2(__m256i a, __m256i b, __m256i w) {
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, keep), _mm256_mullo_epi16(b, w)), 8);
}

// bilinearRunVector eight at a time, in AVX2, with gathered texels, or
// loaded where the samples' columns are consecutive (first texel column
// i + k, second i + k + 1).
template <bool kTwoRows, bool kConsecutive>
__attribute__((target("avx2"))) i32 bilinearRunAvx2(u32* out, const ColumnTable& t, const u32* row0, const u32* row1,
                                                    u32 wy, i32 first, i32 last) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wyLanes = _mm256_set1_epi16(static_cast<i16>(wy));
  const int* base0 = reinterpret_cast<const int*>(row0);
  const int* base1 = reinterpret_cast<const int*>(row1);
  i32 i = first;
  for (; i + 8 <= last; i += 8) {
    const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.first + i));
    const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.second + i));
    const __m256i wx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.weights + i));
    const __m256i wxLow = _mm256_unpacklo_epi32(wx, wx);
    const __m256i wxHigh = _mm256_unpackhi_epi32(wx, wx);
    __m256i p, q;
    if constexpr (kConsecutive) {
      p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + t.first[i]));
      q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + t.first[i] + 1));
    } else {
      p = _mm256_i32gather_epi32(base0, c0, 4);
      q = _mm256_i32gather_epi32(base0, c1, 4);
    }
    __m256i low = lerpLanesAvx2(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(q, zero), wxLow);
    __m256i high = lerpLanesAvx2(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(q, zero), wxHigh);
    if constexpr (kTwoRows) {
      __m256i r, s;
      if constexpr (kConsecutive) {
        r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + t.first[i]));
        s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + t.first[i] + 1));
      } else {
        r = _mm256_i32gather_epi32(base1, c0, 4);
        s = _mm256_i32gather_epi32(base1, c1, 4);
      }
      const __m256i topLow = lerpLanesAvx2(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(s, zero), wxLow);
      const __m256i topHigh = lerpLanesAvx2(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(s, zero), wxHigh);
      low = lerpLanesAvx2(low, topLow, wyLanes);
      high = lerpLanesAvx2(high, topHigh, wyLanes);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
  }
  return i;
}
#endif

// The samples of destination columns first..last-1 of one row, written to
// out[first..last-1].
template <bool kBilinear>
inline void sampleRun(u32* out, const ColumnTable& t, const u32* row0, const u32* row1, u32 wy, i32 first, i32 last,
                      bool consecutive) {
  i32 i = first;
  if constexpr (kBilinear) {
#if ZN_BLIT_SSE2
    if (cpuHasAvx2()) {
      if (consecutive) {
        i = wy == 0 ? bilinearRunAvx2<false, true>(out, t, row0, row1, wy, first, last)
                    : bilinearRunAvx2<true, true>(out, t, row0, row1, wy, first, last);
      } else {
        i = wy == 0 ? bilinearRunAvx2<false, false>(out, t, row0, row1, wy, first, last)
                    : bilinearRunAvx2<true, false>(out, t, row0, row1, wy, first, last);
      }
    }
    i = wy == 0 ? bilinearRunVector<false>(out, t, row0, row1, wy, i, last)
                : bilinearRunVector<true>(out, t, row0, row1, wy, i, last);
#endif
    for (; i < last; ++i) out[i] = bilinearSample(t, row0, row1, wy, i);
  } else {
    for (; i < last; ++i) out[i] = row0[t.first[i]];
  }
}

// The scaled blit, nearest or bilinear, for one blend policy and one pixel
// form: the box's columns in chunks, whose texel columns are found once,
// then every row of the chunk: its edge pixels weighted by their coverage,
// the pixels between sampled into a row of words (or read in place where
// nearest samples are consecutive texels) and blended as a span.
template <class Blend, class Pixels, bool kBilinear>
void blitScaled(DrawingSurface* surface, const ImagePixels* image, const ScaledBlitParams& p) {
  ColumnTable table;
  u32 samples[kColumnChunk];
  const i64 halfStepX = p.stepX >> 1;
  const i64 halfStepY = p.stepY >> 1;
  for (i32 chunk = 0; chunk < p.dstWidth; chunk += kColumnChunk) {
    const i32 n = minOf(kColumnChunk, p.dstWidth - chunk);
    for (i32 i = 0; i < n; ++i) {
      const AxisSample a =
          axisSample(p.startX + halfStepX + static_cast<i64>(chunk + i) * p.stepX, image->width, kBilinear);
      table.first[i] = a.first;
      table.second[i] = a.second;
      table.weights[i] = a.weight * 0x00010001u;
    }
    const bool hasFirst = chunk == 0;
    const bool hasLast = chunk + n == p.dstWidth && p.dstWidth >= 2;
    const i32 first = hasFirst ? 1 : 0;
    const i32 last = hasLast ? n - 1 : n;
    // Consecutive texel columns: nearest samples are read where they lie,
    // bilinear ones loaded instead of gathered.
    const bool firstsConsecutive = last > first && table.first[last - 1] - table.first[first] == last - 1 - first;
    const bool inPlace = !kBilinear && firstsConsecutive;
    bool consecutive = kBilinear && firstsConsecutive;
    for (i32 i = first; consecutive && i < last; ++i) consecutive = table.second[i] == table.first[i] + 1;
    for (i32 j = 0; j < p.dstHeight; ++j) {
      u32 rowCover = kFullCover;
      if (j == 0) {
        rowCover = p.coverFirst;
      } else if (j == p.dstHeight - 1) {
        rowCover = p.coverLast;
      }
      if (rowCover == 0) continue;
      const i32 y = p.flipY ? p.dstY + p.dstHeight - 1 - j : p.dstY + j;
      const AxisSample rows =
          axisSample(p.startY + halfStepY + static_cast<i64>(j) * p.stepY, image->height, kBilinear);
      const u32* row0 = imageRow(image, rows.first);
      const u32* row1 = imageRow(image, rows.second);
      const u32 wy = rows.weight;
      const auto sampleAt = [&](i32 i) -> u32 {
        if constexpr (kBilinear) return bilinearSample(table, row0, row1, wy, i);
        return row0[table.first[i]];
      };
      u32* dst = surfaceRow(surface, y) + p.dstX + chunk;
      if (hasFirst) {
        const u32 cover = mulDiv255(rowCover, p.coverLeft);
        if (cover != 0) blitPixel<Blend, Pixels>(dst, sampleAt(0), coverWeight(cover));
      }
      if (hasLast) {
        const u32 cover = mulDiv255(rowCover, p.coverRight);
        if (cover != 0) blitPixel<Blend, Pixels>(dst + n - 1, sampleAt(n - 1), coverWeight(cover));
      }
      if (last <= first) continue;
      const u32 weight = coverWeight(rowCover);
      const u32* src;
      if (inPlace) {
        src = row0 + table.first[first];
      } else {
        // Src at full weight samples straight into the surface.
        u32* out = Blend::kIndex == kBlendIndexSrc && weight == kFullWeight ? dst : samples;
        sampleRun<kBilinear>(out, table, row0, row1, wy, first, last, consecutive);
        src = out + first;
      }
      blitSpan<Blend, Pixels>(dst + first, src, last - first, weight);
    }
  }
}

template <class Blend, class Pixels>
void blitScaledOf(DrawingSurface* surface, const ImagePixels* image, const ScaledBlitParams& params) {
  if (params.bilinear) {
    blitScaled<Blend, Pixels, true>(surface, image, params);
  } else {
    blitScaled<Blend, Pixels, false>(surface, image, params);
  }
}

template <class Blend>
void blitScaledFor(DrawingSurface* surface, const ImagePixels* image, const ScaledBlitParams& params) {
  if (surfacePremultiplied(surface)) {
    blitScaledOf<Blend, PixelsPremultiplied>(surface, image, params);
  } else {
    blitScaledOf<Blend, PixelsUnpremultiplied>(surface, image, params);
  }
}

void blitScaledAny(DrawingSurface* surface, const PaintDrawState* state, const ScaledBlitParams& params,
                   i32 blendMode) {
  if (params.dstWidth <= 0 || params.dstHeight <= 0 || state->imagePixels == nullptr) return;
  if (blendMode == VG_BLEND_SRC_OVER) {
    blitScaledFor<BlendSrcOver>(surface, state->imagePixels, params);
  } else {
    blitScaledFor<BlendSrc>(surface, state->imagePixels, params);
  }
}

// The image copied pixel for pixel with its rows in order (or reversed when
// mirrored) to the box origin: Src copies the rows, SrcOver blends them.
template <class Blend, class Pixels>
void blitUnscaled(DrawingSurface* surface, const ImagePixels* image, i32 x, i32 y, i32 flipY) {
  const i32 w = image->width;
  const i32 h = image->height;
  for (i32 r = 0; r < h; ++r) {
    const u32* src = imageRow(image, r);
    u32* dst = surfaceRow(surface, flipY ? y + h - 1 - r : y + r) + x;
    if constexpr (Blend::kIndex == kBlendIndexSrc) {
      std::memcpy(dst, src, static_cast<size_t>(w) * sizeof(u32));
    } else {
      blitSpan<Blend, Pixels>(dst, src, w, kFullWeight);
    }
  }
}

template <class Blend>
void blitUnscaledFor(DrawingSurface* surface, const ImagePixels* image, i32 x, i32 y, i32 flipY) {
  if (surfacePremultiplied(surface)) {
    blitUnscaled<Blend, PixelsPremultiplied>(surface, image, x, y, flipY);
  } else {
    blitUnscaled<Blend, PixelsUnpremultiplied>(surface, image, x, y, flipY);
  }
}

// The part of the image at unit scale with its texel (0, 0) at device
// (originX, originY) that lies on the surface: image columns and rows
// [c0, c1) and [r0, r1).
struct UnitWindow {
  i32 c0, c1, r0, r1;
};

UnitWindow unitWindow(const SurfacePixels* surface, const ImagePixels* image, i32 originX, i32 originY) {
  const i64 ox = originX;
  const i64 oy = originY;
  const i64 c0 = maxOf<i64>(0, -ox);
  const i64 c1 = minOf<i64>(image->width, surface->width - ox);
  const i64 r0 = maxOf<i64>(0, -oy);
  const i64 r1 = minOf<i64>(image->height, surface->height - oy);
  return {static_cast<i32>(c0), static_cast<i32>(maxOf(c0, c1)), static_cast<i32>(r0), static_cast<i32>(maxOf(r0, r1))};
}

// The masked copy: SrcOver at unit scale, each pixel weighed by its mask
// byte.
template <class Pixels>
void blitMasked(DrawingSurface* surface, const ImagePixels* image, i32 originX, i32 originY) {
  const UnitWindow win = unitWindow(surface, image, originX, originY);
  for (i32 r = win.r0; r < win.r1; ++r) {
    const u32* src = imageRow(image, r);
    const size_t index = surfaceRowIndex(surface, originY + r) + static_cast<size_t>(originX);
    u32* dst = surface->pixels + index;
    const u8* mask = surface->maskPlane + index;
    for (i32 c = win.c0; c < win.c1; ++c) {
      const u32 m = mask[c];
      if (m == 0) continue;
      blitPixel<BlendSrcOver, Pixels>(dst + c, src[c], coverWeight(m));
    }
  }
}

// The multiply copy: the premultiplied texel times the paint word, then
// Src or SrcOver, at unit scale. On premultiplied surfaces a row of
// products is blended as a span.
template <class Blend, class Pixels>
void blitMultiply(DrawingSurface* surface, const ImagePixels* image, i32 originX, i32 originY, u32 paint) {
  const UnitWindow win = unitWindow(surface, image, originX, originY);
  u32 products[kColumnChunk];
  for (i32 r = win.r0; r < win.r1; ++r) {
    const u32* src = imageRow(image, r);
    u32* dst = surfaceRow(surface, originY + r) + originX;
    if constexpr (Pixels::kPremultiplied) {
      for (i32 c = win.c0; c < win.c1; c += kColumnChunk) {
        const i32 n = minOf(kColumnChunk, win.c1 - c);
        // Src writes the products in place.
        u32* out = Blend::kIndex == kBlendIndexSrc ? dst + c : products;
        sourceRunProduct(out, src + c, n, paint);
        blitSpan<Blend, Pixels>(dst + c, out, n, kFullWeight);
      }
    } else {
      // SrcOver four pixels at a time; Src keeps a pixel whose blend gives
      // it back, which the four-pixel Src store does not, and goes one at a
      // time.
      i32 c = win.c0;
      if constexpr (Blend::kIndex == kBlendIndexSrcOver) {
        c += blitLanesUnpremultiplied<Blend, true>(dst + c, src + c, win.c1 - c, kFullWeight, paint);
      }
      for (; c < win.c1; ++c) {
        blitBlendPremultiplied<Blend, Pixels>(dst + c, bytesProductTruncated(Pixels::load(src[c]), paint), kFullWeight);
      }
    }
  }
}

template <class Blend>
void blitMultiplyFor(DrawingSurface* surface, const ImagePixels* image, i32 originX, i32 originY, u32 paint) {
  if (surfacePremultiplied(surface)) {
    blitMultiply<Blend, PixelsPremultiplied>(surface, image, originX, originY, paint);
  } else {
    blitMultiply<Blend, PixelsUnpremultiplied>(surface, image, originX, originY, paint);
  }
}

// Coverage (0 to 255, 255 full) of the pixel [p, p + 1) by the part of an
// axis above `edge` (the low edge): 255 less the edge's position inside the
// pixel in 1/256, or full when the edge is on the pixel's border.
u32 lowEdgeCover(double edge, i32 pixel) {
  const i32 inside = doubleToInt32(std::floor(256.0 * (edge - pixel)));
  if (inside <= 0) return kFullCover;
  if (inside >= 255) return 0;
  return kFullCover - static_cast<u32>(inside);
}

// Coverage of the pixel [p, p + 1) by the part of an axis below `edge` (the
// high edge): the edge's position inside the pixel in 1/256, full when it is
// on the pixel's far border.
u32 highEdgeCover(double edge, i32 pixel) {
  const i32 inside = doubleToInt32(std::floor(256.0 * (edge - pixel)));
  if (inside <= 0) return 0;
  if (inside >= 255) return kFullCover;
  return static_cast<u32>(inside);
}

// The coverage of a box one pixel across, between both edges.
u32 bothEdgesCover(u32 low, u32 high) { return low + high > kFullCover ? low + high - kFullCover : 0; }

// The record of a scaled blit of the image (width x height) under the
// matrix m, m0 > 0, into `box`; 0 when the image is too small to draw.
i32 scaledBlitParams(ScaledBlitParams* p, const f32* m, i32 width, i32 height, const AABox& box, i32 antialiased) {
  const double m0 = m[0];
  const double m2 = m[2];
  const double m5 = m[5];
  const double sy = std::fabs(static_cast<double>(m[4]));
  const double drawnWidth = width * m0;
  const double drawnHeight = height * sy;
  if (!(drawnWidth >= 1.0 / 32.0) || !(drawnHeight >= 1.0 / 32.0)) return 0;
  p->dstX = box.minX;
  p->dstY = box.minY;
  p->dstWidth = box.maxX - box.minX;
  p->dstHeight = box.maxY - box.minY;
  p->flipY = m[4] < 0.0f ? 1 : 0;
  // Source units per pixel, by exact division.
  p->stepX = doubleToInt64(65536.0 / m0);
  p->stepY = doubleToInt64(65536.0 / sy);
  // The box's left edge in the image, and the edge of its first processed
  // row: its bottom edge, or the top edge when the image is mirrored (the
  // image's top edge is then m5, its bottom edge m5 - height·|m4|).
  p->startX = doubleToInt64(65536.0 * (box.minX - m2) / m0);
  p->startY = p->flipY ? doubleToInt64(65536.0 * (m5 - box.maxY) / sy) : doubleToInt64(65536.0 * (box.minY - m5) / sy);
  const double left = m2;
  const double right = m2 + drawnWidth;
  const double bottom = p->flipY ? m5 - drawnHeight : m5;
  const double top = p->flipY ? m5 : m5 + drawnHeight;
  // Without anti-aliasing a pixel is drawn in full when its centre lies in
  // the image, as the scan converter draws it, and not at all otherwise.
  const auto lowCover = [antialiased](double edge, i32 pixel) {
    if (antialiased) return lowEdgeCover(edge, pixel);
    return pixel + 0.5 >= edge ? kFullCover : 0u;
  };
  const auto highCover = [antialiased](double edge, i32 pixel) {
    if (antialiased) return highEdgeCover(edge, pixel);
    return pixel + 0.5 < edge ? kFullCover : 0u;
  };
  p->coverLeft = lowCover(left, box.minX);
  p->coverRight = highCover(right, box.maxX - 1);
  if (p->dstWidth == 1) p->coverLeft = bothEdgesCover(p->coverLeft, p->coverRight);
  const u32 coverBottom = lowCover(bottom, box.minY);
  const u32 coverTop = highCover(top, box.maxY - 1);
  if (p->dstHeight == 1) {
    p->coverFirst = p->coverLast = bothEdgesCover(coverBottom, coverTop);
  } else {
    p->coverFirst = p->flipY ? coverTop : coverBottom;
    p->coverLast = p->flipY ? coverBottom : coverTop;
  }
  return 1;
}

// |x| <= limit, false for NaN.
inline bool within(f32 x, f32 limit) { return std::fabs(x) <= limit; }

// Unit scale and a translation within 1/32 of whole pixels.
bool unitTransform(const f32* m) {
  return within(m[0] - 1.0f, kEntryTolerance) && within(m[4] - 1.0f, kEntryTolerance) &&
         matrixTranslationIsWholePixel(m);
}

}  // namespace

i32 cpxImageBlitAllowed(const DrawingSurface* surface, const PaintDrawState* state, i32 clamped, i32 clearBlend,
                        i32 clipping) {
  if (clamped || clearBlend || clipping || state->colorTransformOn) return 0;
  if (state->imagePixels == nullptr || state->drawTransform == nullptr || !state->drawTransform->affine) return 0;
  const f32* m = state->drawTransform->matrix;
  if (!within(m[1], kEntryTolerance) || !within(m[3], kEntryTolerance)) return 0;
  const bool sameFormat = state->imageFormat == surface->format;
  const bool srcOrOver = state->blendMode == VG_BLEND_SRC || state->blendMode == VG_BLEND_SRC_OVER;
  switch (state->imageMode) {
    case VG_DRAW_IMAGE_NORMAL:
      if (state->masking) return state->blendMode == VG_BLEND_SRC_OVER && sameFormat && unitTransform(m) ? 1 : 0;
      return srcOrOver && sameFormat && m[0] >= 0.0f ? 1 : 0;
    case VG_DRAW_IMAGE_MULTIPLY:
      return !state->masking && state->paintType == VG_PAINT_TYPE_COLOR && srcOrOver && sameFormat && unitTransform(m)
                 ? 1
                 : 0;
    default:
      return 0;
  }
}

void cpxDrawImageBlit(DrawingSurface* surface, const PaintDrawState* state, const AABox& deviceBox) {
  const ImagePixels* image = state->imagePixels;
  if (image == nullptr || image->width <= 0 || image->height <= 0) return;
  const f32* m = state->drawTransform->matrix;
  const bool srcOver = state->blendMode == VG_BLEND_SRC_OVER;

  if (state->imageMode == VG_DRAW_IMAGE_MULTIPLY || state->masking) {
    const i32 originX = floatToInt32(m[2]);
    const i32 originY = floatToInt32(m[5]);
    if (state->imageMode == VG_DRAW_IMAGE_MULTIPLY) {
      const PixelFormatDescriptor* descriptor = pixelFormatDescriptor(surface->format);
      const i32 order = descriptor != nullptr ? descriptor->orderCode : kPixelOrderArgb;
      const u32 paint = colorToPixel(state->color, kSrgbPremultipliedIndex[order]);
      if (srcOver) {
        blitMultiplyFor<BlendSrcOver>(surface, image, originX, originY, paint);
      } else {
        blitMultiplyFor<BlendSrc>(surface, image, originX, originY, paint);
      }
    } else if (surfacePremultiplied(surface)) {
      blitMasked<PixelsPremultiplied>(surface, image, originX, originY);
    } else {
      blitMasked<PixelsUnpremultiplied>(surface, image, originX, originY);
    }
    return;
  }

  // Only the part of the box on the surface is ever written.
  AABox box;
  if (!boxIntersect(&box, deviceBox, AABox{0, 0, surface->width, surface->height})) return;
  ScaledBlitParams params;
  const i32 antialiased = state->renderingQuality != VG_RENDERING_QUALITY_NONANTIALIASED;
  if (!scaledBlitParams(&params, m, image->width, image->height, box, antialiased)) return;
  // At one texel per pixel a box of the image's size whose edges are all
  // covered in full is the image copied pixel for pixel.
  const bool unitSteps = params.stepX == 65536 && params.stepY == 65536;
  if (unitSteps && params.dstWidth == image->width && params.dstHeight == image->height &&
      params.coverLeft == kFullCover && params.coverRight == kFullCover && params.coverFirst == kFullCover &&
      params.coverLast == kFullCover) {
    if (srcOver) {
      blitUnscaledFor<BlendSrcOver>(surface, image, params.dstX, params.dstY, params.flipY);
    } else {
      blitUnscaledFor<BlendSrc>(surface, image, params.dstX, params.dstY, params.flipY);
    }
    return;
  }
  // Bilinear samples that all fall on texel centres are the nearest texels.
  const bool onCentres = unitSteps && params.startX % 65536 == 0 && params.startY % 65536 == 0;
  params.bilinear = !onCentres && state->imageQuality != VG_IMAGE_QUALITY_NONANTIALIASED ? 1 : 0;
  if (params.dstWidth <= image->width && params.dstHeight <= image->height) {
    cpxBlitScaledDown(surface, state, params, state->blendMode);
  } else {
    cpxBlitScaledUp(surface, state, params, state->blendMode);
  }
}

void cpxBlitScaledDown(DrawingSurface* surface, const PaintDrawState* state, const ScaledBlitParams& params,
                       i32 blendMode) {
  blitScaledAny(surface, state, params, blendMode);
}

void cpxBlitScaledUp(DrawingSurface* surface, const PaintDrawState* state, const ScaledBlitParams& params,
                     i32 blendMode) {
  blitScaledAny(surface, state, params, blendMode);
}
