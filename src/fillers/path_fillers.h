// The path span fillers: one body for every paint kind, blend mode and mask
// use. A filler is pathFiller<Paint, Blend, kMasked>: the paint policy says
// how the colour of a pixel is found, the blend policy (blend_modes.h) how
// it meets the destination, and the flag whether the alpha mask scales the
// coverage. The filler table instantiates it once per table entry, so the
// per-pixel loop holds the formula of one mode and one paint kind with no
// dispatch.
//
// A paint policy has
//   static constexpr bool kConstant;   the same colour at every pixel
//   struct Cursor {
//     Cursor(FillerState* fs, i32 x, i32 y);  the position at the centre of pixel (x, y)
//     void step();                            one pixel to the right
//     void skip(u32 n);                       n pixels to the right, exactly as n steps
//     u32 value(FillerState* fs);             the colour at the current pixel
//     void finish(FillerState* fs);           stores the stepping fields back
//   };
// Cursors keep their position in locals so that the loop does not go
// through the state's memory; value() is called only for pixels of non-zero
// weight, so a gradient costs nothing where nothing is drawn.
//
// The same body serves surfaces whose pixels are not premultiplied: a pixel
// policy (PixelsPremultiplied, PixelsUnpremultiplied) says how paint and
// destination words enter the blend and how the result is stored, and the
// blend policy BlendOfDraw stands for the draw's own mode, dispatched per
// pixel, where no filler per mode exists.
#pragma once

#include <cmath>
#include <type_traits>

#include <VG/openvg.h>

#include "pixels/blend_modes.h"
#include "fillers/fillers.h"
#include "pixels/surface_pixels.h"
#include "pixels/gradient_ramps.h"
#include "pixels/pixel_formats.h"
#include "utils/cpu_features.h"

// ---------------------------------------------------------------------------
// Paint policies

// A cursor whose position is a floating-point sum jumps n pixels by n single
// steps: the sum then rounds exactly as it does pixel by pixel.
template <class Cursor>
inline void cursorStepTimes(Cursor* cursor, u32 n) {
  for (u32 k = 0; k < n; ++k) cursor->step();
}

inline i32 fillerSpreadMode(const FillerState* fs) { return fs->paintState->spreadMode; }

struct PaintColorPolicy {
  static constexpr bool kConstant = true;
  struct Cursor {
    u32 color;
    Cursor(FillerState* fs, i32 /*x*/, i32 /*y*/) : color(fs->colorPixel) {}
    void step() {}
    void skip(u32 /*n*/) {}
    u32 value(FillerState* /*fs*/) const { return color; }
    void finish(FillerState* /*fs*/) const {}
  };
};

// The 16.16 parameter runs in 64 bits within a call: a span is at most 2048
// steps, so it cannot wrap, and PAD clamps the true value where 32-bit
// wrap-around would jump to the far end of the ramp. REPEAT and REFLECT read
// only the low bits, which are those of the 32-bit sum.
struct PaintLinearPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    i64 u;
    i64 du;
    i64 low, high;  // PAD clamps to 0..0xFFFF; the others pass every value
    u32 shift;      // REFLECT halves: the mirrored ramp spans two periods
    const u32* ramp;
    Cursor(FillerState* fs, i32 x, i32 y) {
      fillerLinearStartRow(fs, x, y);
      u = fs->paintU;
      du = fs->paintDu;
      ramp = fs->ramp;
      const i32 spread = fillerSpreadMode(fs);
      low = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0 : INT64_MIN;
      high = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0xFFFF : INT64_MAX;
      shift = spread == VG_COLOR_RAMP_SPREAD_PAD || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0 : 1;
    }
    void step() { u += du; }
    void skip(u32 n) { u += du * static_cast<i64>(n); }
    u32 value(FillerState* /*fs*/) const {
      const u32 p = (static_cast<u32>(clampTo(u, low, high)) >> shift) & 0xFFFFu;
      return ramp[p >> 6];
    }
    void finish(FillerState* fs) const { fs->paintU = static_cast<i32>(static_cast<u32>(u)); }
  };
};

// t converts with saturation: a position beyond 2^31 (a small gradient seen
// from far away) stays at the top of the range instead of wrapping to the
// bottom, in every spread mode; NaN gives 0.
struct PaintRadialPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    f32 x, y, dx, dy;
    f32 dot, cross, dotDx, crossDx;
    f32 radiusSq, scale;
    i32 low, high;
    u32 shift;
    const u32* ramp;
    Cursor(FillerState* fs, i32 px, i32 py) {
      fillerRadialStartRow(fs, px, py);
      x = fs->gradX;
      y = fs->gradY;
      dx = fs->gradDx;
      dy = fs->gradDy;
      dot = fs->radialDot;
      cross = fs->radialCross;
      dotDx = fs->radialDotDx;
      crossDx = fs->radialCrossDx;
      radiusSq = fs->radialRadiusSq;
      scale = fs->radialScale;
      ramp = fs->ramp;
      const i32 spread = fillerSpreadMode(fs);
      low = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0 : INT32_MIN;
      high = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0xFFFFF : INT32_MAX;
      shift = spread == VG_COLOR_RAMP_SPREAD_PAD || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0 : 1;
    }
    void step() {
      x += dx;
      y += dy;
      dot += dotDx;
      cross += crossDx;
    }
    void skip(u32 n) { cursorStepTimes(this, n); }
    u32 value(FillerState* /*fs*/) const {
      const f32 q2 = (x * x + y * y) * radiusSq - cross * cross;
      // A negative radicand (rounding at the circle) has no root: NaN, as an
      // estimate-based root would give, and position 0.
      const f32 q = q2 >= 0.0f ? std::sqrt(q2) : NAN;
      const i32 t = floatToInt32((q + dot) * scale);
      const u32 p = (static_cast<u32>(clampTo(t, low, high)) >> shift) & 0xFFFFFu;
      return ramp[p >> 10];
    }
    void finish(FillerState* fs) const {
      fs->gradX = x;
      fs->gradY = y;
      fs->radialDot = dot;
      fs->radialCross = cross;
    }
  };
};

// The direction is normalised with the bit-level inverse square root and
// looked up in the 64 x 64 angle table. A direction that is not finite (an
// overflowing x^2 + y^2, a degenerate transform) converts to anything; row
// and column are clamped to the table.
struct PaintConicalPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    f32 x, y, dx, dy;
    const i32* angles;
    u32 repeats;
    u32 flipMask;  // 0x3FF under REFLECT: every second turn runs backwards
    u32 padMask;   // all ones under PAD: past the first turn is the last entry
    const u32* ramp;
    Cursor(FillerState* fs, i32 px, i32 py) {
      fillerConicalStartRow(fs, px, py);
      x = fs->gradX;
      y = fs->gradY;
      dx = fs->gradDx;
      dy = fs->gradDy;
      angles = fs->conicalAngles;
      repeats = static_cast<u32>(fs->conicalRepeats);
      ramp = fs->ramp;
      const i32 spread = fillerSpreadMode(fs);
      flipMask = spread == VG_COLOR_RAMP_SPREAD_REFLECT ? 0x3FFu : 0u;
      padMask = spread == VG_COLOR_RAMP_SPREAD_PAD ? ~0u : 0u;
    }
    void step() {
      x += dx;
      y += dy;
    }
    void skip(u32 n) { cursorStepTimes(this, n); }
    u32 value(FillerState* /*fs*/) const {
      const f32 d = x * x + y * y;
      f32 nx = x, ny = y;
      if (d != 0.0f) {
        const f32 r0 = floatFromBits(0x5F3759DFu - (floatBits(d) >> 1));
        const f32 r = r0 * ((r0 * r0) * (d * -0.5f) + 1.5f);
        nx = x * r;
        ny = y * r;
      }
      const i32 column = clampTo(floatToInt32(nx * 31.5f + 31.5f), 0, 63);
      const i32 row = clampTo(floatToInt32(ny * 31.5f + 31.5f), 0, 63);
      const u32 e = (static_cast<u32>(angles[row * 64 + column]) * repeats) << 10;
      const u32 flip = flipMask & (0u - ((e >> 28) & 1u));
      const u32 pad = padMask & (0u - static_cast<u32>(e > 0x0FFFFFFFu));
      return ramp[(((e >> 18) & 0x3FFu) ^ flip) | (pad & 0x3FFu)];
    }
    void finish(FillerState* fs) const {
      fs->gradX = x;
      fs->gradY = y;
    }
  };
};

// Texels come from the pattern's sampler, which applies tiling, filtering
// and the colour transform; the cursor only steps the 16.16 position (with
// wrap-around, as the tiling reads it modulo the image).
struct PaintPatternPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    u32 u, v, du, dv;
    Cursor(FillerState* fs, i32 x, i32 y) {
      fillerPatternStartRow(fs, x, y);
      u = static_cast<u32>(fs->paintU);
      v = static_cast<u32>(fs->paintV);
      du = static_cast<u32>(fs->paintDu);
      dv = static_cast<u32>(fs->paintDv);
    }
    void step() {
      u += du;
      v += dv;
    }
    // 32-bit sums wrap, so n steps are one product.
    void skip(u32 n) {
      u += du * n;
      v += dv * n;
    }
    u32 value(FillerState* fs) const {
      fs->patternSample.sampleX = static_cast<i32>(u);
      fs->patternSample.sampleY = static_cast<i32>(v);
      return fs->patternSampler(&fs->patternSample);
    }
    void finish(FillerState* fs) const {
      fs->paintU = static_cast<i32>(u);
      fs->paintV = static_cast<i32>(v);
    }
  };
};

// The paint policy of each paint kind, in table order.
template <i32 kKind>
struct PaintPolicyOf;
template <> struct PaintPolicyOf<kPaintKindColor> { using Type = PaintColorPolicy; };
template <> struct PaintPolicyOf<kPaintKindLinear> { using Type = PaintLinearPolicy; };
template <> struct PaintPolicyOf<kPaintKindRadial> { using Type = PaintRadialPolicy; };
template <> struct PaintPolicyOf<kPaintKindPattern> { using Type = PaintPatternPolicy; };
template <> struct PaintPolicyOf<kPaintKindConical> { using Type = PaintConicalPolicy; };

// ---------------------------------------------------------------------------
// Runs of full coverage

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

// fillerSrcOverFullRun with the widest vectors the processor runs.
inline i32 fillerSrcOverRun(u32* pixel, const i32* cells, i32 i, i32 n, u32 s) {
  if (cpuHasAvx2()) return fillerSrcOverFullRunAvx2(pixel, cells, i, n, s);
  return fillerSrcOverFullRun(pixel, cells, i, n, s);
}
#endif

// ---------------------------------------------------------------------------
// Pixel forms

// Colour bytes times alpha (rounded), alpha kept.
inline u32 premultiplyWord(u32 x) {
  const u32 a = x >> 24;
  return (a << 24) | mulDiv255Lanes(x & kLaneMask, a) | (mulDiv255((x >> 8) & 0xFFu, a) << 8);
}

// A premultiplied result at full weight, divided back by its alpha. A
// colour byte above its alpha (some blends leave one) wraps in the 32-bit
// product and keeps its low byte; the table is indexed by a byte either way.
inline u32 unpremultiplyFull(u32 r) {
  const u32 a = r >> 24;
  const u32 t = unpremultiplyTable[a];
  u32 out = a << 24;
  for (u32 shift = 0; shift < 24; shift += 8) out |= ((((r >> shift) & 0xFFu) * t >> 23) & 0xFFu) << shift;
  return out;
}

// The result at weight `level` (1 to 255) over the premultiplied
// destination: each byte interpolated at 8 fraction bits, the colours divided
// by the interpolated alpha at 11 bits (at most 65280 >> 5 = 2040, inside
// the 2048-entry table).
inline u32 unpremultiplyPartial(u32 r, u32 dp, u32 level) {
  const u32 keep = 256u - level;
  const u32 wa = (r >> 24) * level + (dp >> 24) * keep;
  const u32 t = unpremultiplyTable2048[wa >> 5];
  u32 out = (wa >> 8) << 24;
  for (u32 shift = 0; shift < 24; shift += 8) {
    const u32 wc = ((r >> shift) & 0xFFu) * level + ((dp >> shift) & 0xFFu) * keep;
    out |= ((((wc >> 5) * t) >> 23) & 0xFFu) << shift;
  }
  return out;
}

// A pixel policy has
//   static constexpr bool kPremultiplied;
//   static u32 load(u32 word);                 the word as the blend takes it
//   static u32 store(u32 r, u32 dp, u32 level); the pixel for blend r over the
//                                              loaded destination dp at weight level
struct PixelsPremultiplied {
  static constexpr bool kPremultiplied = true;
  static u32 load(u32 word) { return word; }
  static u32 store(u32 r, u32 dp, u32 level) { return level == 256 ? r : coverageLerp(dp, r, level); }
};

// Opaque words pass through premultiplication and back unchanged.
struct PixelsUnpremultiplied {
  static constexpr bool kPremultiplied = false;
  static u32 load(u32 word) { return premultiplyWord(word); }
  static u32 store(u32 r, u32 dp, u32 level) {
    return level == 256 ? unpremultiplyFull(r) : unpremultiplyPartial(r, dp, level);
  }
};

// The blend policy of a filler that serves every mode: the mode comes from
// the filler state, once per call, and blendPixel dispatches it per pixel.
struct BlendOfDraw {
  static constexpr i32 kIndex = -1;
};

template <class Blend>
inline u32 blendWith(i32 mode, u32 src, u32 dst) {
  if constexpr (std::is_same_v<Blend, BlendOfDraw>) {
    return blendPixel(mode, src, dst);
  } else {
    return Blend::blend(src, dst);
  }
}

// The index of the first non-zero cell from `from` on, or n when cells
// from..n - 1 are all 0: outside a shape's spans the filler jumps over the
// empty pixels instead of summing them one by one.
inline i32 fillerNextCoveredCell(const i32* cells, i32 from, i32 n) {
  i32 j = from;
#if ZN_FILLER_SSE2
  const __m128i zero = _mm_setzero_si128();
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

// ---------------------------------------------------------------------------
// The frame

// Weight of a pixel: the coverage level sum >> 22 (0 to 256), or with the
// mask (level * mask byte) >> 8, which never reaches 256. Weight 256 stores
// the blend R; any other non-zero weight moves the destination towards R by
// weight/256, rounded down (coverageLerp).
//
// The sum is kept unsigned so that a scan converter breaking its range
// cannot make the addition undefined; within the range it is the signed sum.
template <class Paint, class Blend, bool kMasked, class Pixels = PixelsPremultiplied>
void pathFiller(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  // A solid paint over a run of equal destination words at an unchanged
  // level gives the same word again: the last result is reused without
  // blending.
  constexpr bool kReuse = Paint::kConstant && !kMasked;
  // Src at full weight is the paint itself, stored as the paint word (on
  // either kind of surface): the destination is not read.
  constexpr bool kCopyAtFull = Blend::kIndex == kBlendIndexSrc && !kMasked;
  // A solid SrcOver inside a shape: whole vectors of pixels at full
  // coverage, skipping the per-pixel sum while the cells stay 0.
  constexpr bool kVectorRuns =
      ZN_FILLER_SSE2 && kReuse && Blend::kIndex == kBlendIndexSrcOver && Pixels::kPremultiplied;

  const size_t index = surfaceRowIndex(surface, y) + static_cast<size_t>(xFirst);
  u32* pixel = surface->pixels + index;
  const u8* mask = nullptr;
  if constexpr (kMasked) mask = surface->maskPlane + index;
  i32* cells = fs->coverage + xFirst;
  const i32 n = xLast - xFirst + 1;

  const i32 mode = fs->blendMode;
  typename Paint::Cursor paint(fs, xFirst - 1, y);
  u32 sum = 0;
  u32 lastDst = 0, lastLevel = 0, lastOut = 0;
  for (i32 i = 0; i < n; ++i) {
    paint.step();
    sum += static_cast<u32>(cells[i]);
    cells[i] = 0;
    u32 level = static_cast<u32>(static_cast<i32>(sum) >> 22);
    if constexpr (kMasked) level = (level * mask[i]) >> 8;
    if (level == 0) {
      if (sum == 0) {
        // Pixels up to the next non-zero cell stay uncovered.
        const i32 next = fillerNextCoveredCell(cells, i + 1, n);
        paint.skip(static_cast<u32>(next - 1 - i));
        i = next - 1;
      }
      continue;
    }
    const u32 s = paint.value(fs);
    if constexpr (kCopyAtFull) {
      if (level == 256) {
        pixel[i] = s;
        continue;
      }
    }
    const u32 d = pixel[i];
    if constexpr (kReuse) {
      if (d == lastDst && level == lastLevel) {
        pixel[i] = lastOut;
        continue;
      }
    }
    const u32 dp = Pixels::load(d);
    const u32 out = Pixels::store(blendWith<Blend>(mode, Pixels::load(s), dp), dp, level);
    pixel[i] = out;
    if constexpr (kReuse) {
      lastDst = d;
      lastLevel = level;
      lastOut = out;
    }
#if ZN_FILLER_SSE2
    if constexpr (kVectorRuns) {
      if (level == 256) i = fillerSrcOverRun(pixel, cells, i, n, s);
    }
#endif
  }
  fs->coverage[xLast + 1] = 0;
  paint.finish(fs);
}

// The entry of the filler table for a paint kind, blend policy and mask use:
// null for the modes that have no filler.
template <i32 kKind, class Blend, bool kMasked>
constexpr SpanFiller pathFillerFor() {
  if constexpr (Blend::kDraws) {
    return &pathFiller<typename PaintPolicyOf<kKind>::Type, Blend, kMasked>;
  } else {
    return nullptr;
  }
}
