#include "fillers/fillers.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "geometry/matrix.h"
#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_forms.h"

namespace {

// Fixed-point positions truncate toward zero and saturate: a pixel far from
// a small gradient must not overflow the conversion.
inline i32 fixed16(f32 v) { return floatToInt32(v * 65536.0f); }

// (X, Y) of the centre of pixel (x, y) in paint space.
inline void fillerPaintPosition(const FillerState* fs, i32 x, i32 y, f32* outX, f32* outY) {
  const f32 px = static_cast<f32>(x) + 0.5f;
  const f32 py = static_cast<f32>(y) + 0.5f;
  const f32* m = fs->paintInverse;
  *outX = m[0] * px + m[1] * py + m[2];
  *outY = m[3] * px + m[4] * py + m[5];
}

// m = T * m for T the translation by (-x, -y).
void matrixPreTranslate(f32 m[9], f32 x, f32 y) {
  for (int k = 0; k < 3; ++k) {
    m[k] -= x * m[6 + k];
    m[3 + k] -= y * m[6 + k];
  }
}

// *fs = FillerState{} (every byte 0): sixteen bytes a store. The state is
// over 500 bytes, which the compiler clears with a string instruction whose
// start-up costs more than the stores; it is kept from turning the stores
// back into one.
#if defined(__GNUC__) && !defined(__clang__)
#define ZN_STORES_STAY_STORES __attribute__((optimize("no-tree-loop-distribute-patterns")))
#else
#define ZN_STORES_STAY_STORES
#endif
ZN_STORES_STAY_STORES void fillerStateClear(FillerState* fs) {
  static_assert(std::is_trivially_copyable_v<FillerState>, "the state is cleared bytewise");
  unsigned char* bytes = reinterpret_cast<unsigned char*>(fs);
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 64
  for (; k + 16 <= sizeof(FillerState); k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + k), zero);
#endif
  std::memset(bytes + k, 0, sizeof(FillerState) - k);
}

// The table the paint resolution brought up to date for the draw.
void fillerSetupRamps(FillerState* fs, const PaintDrawState* state) {
  RampTableKey* table = &state->ramps->built[paintDrawStateRampTable(state)];
  // Entries an earlier draw left pending are stored before any is read.
  gradientRampPendingStore(table);
  fs->ramp.pixels = table->pixels;
  fs->ramp.partial = table->complete ? nullptr : table;
}

void fillerSetupPattern(FillerState* fs, const SurfacePixels* surface, const PaintDrawState* state, u32 key,
                        const f32 surfaceToPaint[9], const f32* colorTransform) {
  // Pattern space is paint space, the image's pixel (0, 0) at the origin.
  for (int k = 0; k < 9; ++k) fs->paintInverse[k] = surfaceToPaint[k];
  PatternState* pattern = &fs->pattern;
  pattern->du = fixed16(surfaceToPaint[0]);
  pattern->dv = fixed16(surfaceToPaint[3]);
  pattern->sampler = imageSamplerSelect(state->patternFormat);
  ImageSampleState* request = &pattern->sample;
  request->image = state->patternPixels;
  request->srcFormatIndex = static_cast<u32>(pixelFormatIndex(state->patternFormat));
  request->sampleX = 0;
  request->sampleY = 0;
  request->tilingMode = state->tilingMode;
  request->dstFormatIndex = static_cast<u32>(pixelFormatIndex(surface->format));
  request->bilinear = state->patternQuality != VG_IMAGE_QUALITY_NONANTIALIASED;
  // The fill colour in the sampler's working form for the image. It is not
  // transformed here: the sampler transforms every texel it returns, the
  // fill colour included.
  request->fillColor =
      state->tilingMode == VG_TILE_FILL ? imageSamplerFillWord(state->tileFillColor, state->patternFormat) : 0;
  request->colorTransformPtr = nullptr;
  if (key != kColorTransformKeyIdentity && state->colorTransformOn) {
    colorTransformToFixed(&request->colorTransform, colorTransform);
    request->colorTransformPtr = &request->colorTransform;
  }
}

}  // namespace

i32 gSpanRadialPendingOff = 0;

// ---------------------------------------------------------------------------
// Set-up

void fillerStateSetupPaint(FillerState* fs, const SurfacePixels* surface, i32* coverage, PaintDrawState* state, u32 key,
                           const i32* conicalAngles, const f32* colorTransform) {
  fillerStateClear(fs);
  fs->paintState = state;
  fs->coverage = coverage;
  fs->pathDraw = state->image == nullptr ? 1 : 0;
  fs->paintType = state->paintType;
  fs->masking = state->masking;
  fs->blendMode = state->blendMode;

  const i32 surfaceIndex = pixelFormatIndex(surface->format);
  if (state->paintType == VG_PAINT_TYPE_COLOR) {
    u32 channels[4];
    colorToChannels8(channels, state->color);
    fs->color.pixel = colorChannelsToPixel(channels, surfaceIndex);
    // On an sRGB premultiplied surface the two forms are one.
    const i32 srgbPreIndex = kSrgbPremultipliedIndex[pixelFormatTable[surfaceIndex].orderCode & 3];
    fs->color.pixelSrgbPre =
        srgbPreIndex == surfaceIndex ? fs->color.pixel : colorChannelsToPixel(channels, srgbPreIndex);
    return;
  }

  // Surface to paint space: back through the draw's transform to user
  // space, then through the inverse paint matrix.
  f32 A[9];
  matrixMultiply(A, state->paintMatrixDerived->inverse, state->drawTransform->inverse);

  switch (state->paintType) {
    case VG_PAINT_TYPE_LINEAR_GRADIENT: {
      const f32 x0 = state->linearStart[0], y0 = state->linearStart[1];
      for (int k = 0; k < 9; ++k) fs->paintInverse[k] = A[k];
      matrixPreTranslate(fs->paintInverse, x0, y0);
      const f32 dx = state->linearEnd[0] - x0, dy = state->linearEnd[1] - y0;
      const f32 lengthSq = dx * dx + dy * dy;
      // The end point was moved off the start, so the length is not 0; a
      // length that underflows leaves the direction 0 (the start colour).
      LinearState* linear = &fs->linear;
      linear->dirX = lengthSq > 0.0f ? dx / lengthSq : 0.0f;
      linear->dirY = lengthSq > 0.0f ? dy / lengthSq : 0.0f;
      linear->du = fixed16(linear->dirX * fs->paintInverse[0] + linear->dirY * fs->paintInverse[3]);
      fillerSetupRamps(fs, state);
      break;
    }
    case VG_PAINT_TYPE_RADIAL_GRADIENT: {
      const f32 fx = state->radialFocus[0], fy = state->radialFocus[1];
      for (int k = 0; k < 9; ++k) fs->paintInverse[k] = A[k];
      matrixPreTranslate(fs->paintInverse, fx, fy);
      RadialState* radial = &fs->radial;
      radial->dx = fs->paintInverse[0];
      radial->dy = fs->paintInverse[3];
      radial->focusX = fx;
      radial->focusY = fy;
      radial->centerX = state->radialCenter[0];
      radial->centerY = state->radialCenter[1];
      radial->radiusSq = state->radialRadius * state->radialRadius;
      const f32 dx = fx - radial->centerX, dy = fy - radial->centerY;
      radial->dotDx = dx * radial->dx + dy * radial->dy;
      radial->crossDx = dy * radial->dx - dx * radial->dy;
      fillerRadialSetScale(radial);
      fillerSetupRamps(fs, state);
      break;
    }
    case VG_PAINT_TYPE_CONICAL_GRADIENT_BRL: {
      const f32 x0 = state->conicalStart[0], y0 = state->conicalStart[1];
      const f32 ex = state->conicalEnd[0] - x0, ey = state->conicalEnd[1] - y0;
      const f32 s = ex * ex + ey * ey;
      const f32 r0 = floatFromBits(0x5F3759DFu - (floatBits(s) >> 1));
      const f32 r = r0 * -0.5f * (s * r0 * r0 - 3.0f);
      const f32 ux = ex * r, uy = ey * r;
      const f32 R[9] = {ux, uy, -(ux * x0 + uy * y0), -uy, ux, uy * x0 - ux * y0, 0.0f, 0.0f, 1.0f};
      matrixMultiply(fs->paintInverse, R, A);
      ConicalState* conical = &fs->conical;
      conical->dx = fs->paintInverse[0];
      conical->dy = fs->paintInverse[3];
      conical->angles = conicalAngles;
      conical->repeats = floatToInt32(state->conicalRepeats * 32.0f);
      fillerSetupRamps(fs, state);
      break;
    }
    case VG_PAINT_TYPE_PATTERN:
      fillerSetupPattern(fs, surface, state, key, A, colorTransform);
      break;
    default:
      break;
  }
}

void conicalAngleTableBuild(ConicalAngleTable* table) {
  const f32 twoPi = 6.2831855f;
  const f32 factor = 8192.0f / twoPi;
  for (u32 i = 0; i < kConicalAngleSide; ++i) {
    for (u32 j = 0; j < kConicalAngleSide; ++j) {
      f32 y = static_cast<f32>(static_cast<i32>(i) - 32);
      f32 x = static_cast<f32>(static_cast<i32>(j) - 32);
      f32 a = static_cast<f32>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
      if (a < 0.0f) a += twoPi;
      table->entries[i * kConicalAngleSide + j] = floatToInt32(a * factor);
    }
  }
}

// ---------------------------------------------------------------------------
// Row starts

void fillerLinearStartRow(FillerState* fs, i32 x, i32 y) {
  f32 X, Y;
  fillerPaintPosition(fs, x, y, &X, &Y);
  fs->linear.u = fixed16(X * fs->linear.dirX + Y * fs->linear.dirY);
}

void fillerRadialSetScale(RadialState* radial) {
  const f32 dx = radial->focusX - radial->centerX;
  const f32 dy = radial->focusY - radial->centerY;
  radial->scale = 1048576.0f / (radial->radiusSq - (dx * dx + dy * dy));
}

void fillerRadialStartRow(FillerState* fs, i32 x, i32 y) {
  f32 X, Y;
  fillerPaintPosition(fs, x, y, &X, &Y);
  RadialState* radial = &fs->radial;
  const f32 dx = radial->focusX - radial->centerX;
  const f32 dy = radial->focusY - radial->centerY;
  radial->x = X;
  radial->y = Y;
  radial->dot = Y * dy + X * dx;
  radial->cross = dy * X - dx * Y;
}

void fillerConicalStartRow(FillerState* fs, i32 x, i32 y) {
  fillerPaintPosition(fs, x, y, &fs->conical.x, &fs->conical.y);
}

i32 fillerPatternFixed(f32 position, i32 period) {
  // Within 2^14 texels the 16.16 value and a span's steps stay far from
  // the 32-bit limits: the position is used as it is.
  constexpr f32 kNear = 16384.0f;
  if (period <= 0 || !(std::fabs(position) >= kNear)) return fixed16(position);
  const double p = static_cast<double>(period);
  const double moved = static_cast<double>(position) - p * std::floor(static_cast<double>(position) / p);
  return doubleToInt32(moved * 65536.0);
}

namespace {

// The period of the pattern's tiling along an axis of `size` texels, 0 for
// the tilings that do not repeat.
i32 patternPeriod(const PatternState& pattern, i32 size) {
  if (pattern.sample.tilingMode == VG_TILE_REPEAT) return size;
  if (pattern.sample.tilingMode == VG_TILE_REFLECT) return 2 * size;
  return 0;
}

}  // namespace

void fillerPatternStartRow(FillerState* fs, i32 x, i32 y) {
  f32 X, Y;
  fillerPaintPosition(fs, x, y, &X, &Y);
  PatternState& pattern = fs->pattern;
  const ImagePixels* image = pattern.sample.image;
  pattern.u = fillerPatternFixed(X, image ? patternPeriod(pattern, image->width) : 0);
  pattern.v = fillerPatternFixed(Y, image ? patternPeriod(pattern, image->height) : 0);
}

// ---------------------------------------------------------------------------
// Selection

namespace {

// 1 when a pattern draw can copy its texels: a REPEAT pattern of the
// surface's own format, Src or SrcOver, no mask, no colour transform, and a
// surface-to-pattern transform of unit scale without rotation or shear.
i32 fillerPatternCopies(const SurfacePixels* surface, const FillerState* fs, i32 blend) {
  const PaintDrawState* state = fs->paintState;
  if (state->masking || state->colorTransformOn || state->tilingMode != VG_TILE_REPEAT) return 0;
  if (blend != kBlendIndexSrc && blend != kBlendIndexSrcOver) return 0;
  if (!state->patternPixels || state->patternFormat != surface->format) return 0;
  const f32* m = fs->paintInverse;
  constexpr f32 kUnit = 1.0f / 8388608.0f;  // 2^-23
  return std::fabs(1.0f - m[0]) <= kUnit && std::fabs(m[1]) <= kUnit && std::fabs(m[3]) <= kUnit &&
                 std::fabs(1.0f - m[4]) <= kUnit
             ? 1
             : 0;
}

// 1 when a pattern draw on a premultiplied surface can read its texels in
// place: a REPEAT pattern of the surface's own format, Src or SrcOver, no
// mask and no colour transform, under any affine transform.
i32 fillerPatternReads(const SurfacePixels* surface, const FillerState* fs, i32 blend) {
  const PaintDrawState* state = fs->paintState;
  if (state->masking || fs->pattern.sample.colorTransformPtr || state->tilingMode != VG_TILE_REPEAT) return 0;
  if (blend != kBlendIndexSrc && blend != kBlendIndexSrcOver) return 0;
  const PixelFormatDescriptor* format = pixelFormatDescriptor(surface->format);
  if (!format || format->bitsPerPixel != 32 || !(format->flags & kPixelFormatHasAlpha)) return 0;
  return state->patternPixels && state->patternFormat == surface->format ? 1 : 0;
}

}  // namespace

SpanFiller fillerSelectPaint(const FillerTable* table, const SurfacePixels* surface, const FillerState* fs) {
  const PaintDrawState* state = fs->paintState;
  const i32 kind = paintKindIndex(state->paintType);
  const i32 blend = blendIndex(state->blendMode);
  if (kind < 0 || blend < 0 || blend == kBlendIndexClear || blend == kBlendIndexDst) return nullptr;
  const bool src = blend == kBlendIndexSrc;
  const i32 copies = kind == kPaintKindPattern && fillerPatternCopies(surface, fs, blend);
  const PixelFormatDescriptor* format = pixelFormatDescriptor(surface->format);
  if (format && (format->flags & kPixelFormatPremultiplied)) {
    if (copies) return src ? fillerPatternRepeatSrc : fillerPatternRepeatSrcOver;
    if (kind == kPaintKindPattern && fillerPatternReads(surface, fs, blend))
      return fillerPatternRepeatRead[fs->pattern.sample.bilinear ? 1 : 0][src ? 0 : 1];
    return table->paint[kind][blend][state->masking ? 1 : 0];
  }
  // Non-premultiplied surfaces never use the table: a copied pattern, and
  // Src and SrcOver of the paints whose cursor gives four colours at once,
  // have fillers of their own; everything else goes through the generic
  // one.
  if (copies) return src ? fillerUnpremultipliedPatternRepeatSrc : fillerUnpremultipliedPatternRepeatSrcOver;
  if (const SpanFiller ofMode = fillerUnpremultipliedOfMode(kind, blend, state->masking)) return ofMode;
  return fillerUnpremultipliedGeneric;
}

SpanTarget fillerSpanTarget(const SurfacePixels* surface, FillerState* fs, SpanFiller filler, i32 layerMode) {
  SpanTarget target{filler, fs, kSolidRowsOff, SolidRowPaint{0, 0, 0}, nullptr, 0, nullptr, nullptr};
  target.solidMode = fillerSolidRows(surface, fs, layerMode, &target.solidPaint);
  target.boxRow = fillerBoxRowFor(surface, fs, filler, layerMode);
  target.boxRowWhole = fs->paintType != VG_PAINT_TYPE_COLOR ? 1 : 0;
  if (target.boxRow && target.boxRowWhole) {
    target.boxRingRow = fillerBoxRingRowFor(filler);
    target.boxBlocks = fillerBoxBlocksFor(filler);
  }
  return target;
}

SolidRowMode fillerSolidRows(const SurfacePixels* surface, const FillerState* fs, i32 layerMode, SolidRowPaint* paint) {
  if (!fs->pathDraw || layerMode || fs->paintType != VG_PAINT_TYPE_COLOR || fs->masking) return kSolidRowsOff;
  const u32 alpha = fs->color.pixel >> 24;
  u32 fill;
  if (fs->blendMode == VG_BLEND_SRC) {
    fill = fs->color.pixel;
  } else if (fs->blendMode == VG_BLEND_DST_IN && alpha == 0) {
    fill = 0;
  } else if (fs->blendMode == VG_BLEND_DST_IN && alpha == 255) {
    return kSolidRowsNothing;
  } else {
    return kSolidRowsOff;
  }
  const PixelFormatDescriptor* format = pixelFormatDescriptor(surface->format);
  const i32 premultiplied = format && (format->flags & kPixelFormatPremultiplied) ? 1 : 0;
  paint->fill = fill;
  paint->edge = premultiplied ? fill : premultiplyWord(fill);
  paint->premultipliedSurface = premultiplied;
  return kSolidRowsOn;
}
