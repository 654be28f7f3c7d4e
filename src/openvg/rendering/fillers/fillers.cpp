#include "openvg/rendering/fillers/fillers.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "geometry/matrix.h"
#include "openvg/rendering/rasterizer/rasterizer.h"
#include "openvg/rendering/vgdrawingsurface.h"
#include "openvg/rendering/vgprimitives.h"
#include "openvg/vgcontext.h"
#include "openvg/vgpaint.h"
#include "openvg/vgpixelformats.h"

namespace {

// pixelFormatTable index of the sRGB premultiplied 32-bit format of each
// channel order (kPixelOrder*).
constexpr i32 kSrgbPremultipliedIndex[4] = {2, 47, 17, 32};

// Fixed-point positions truncate toward zero and saturate: a pixel far from
// a small gradient must not overflow the conversion.
inline i32 fixed16(f32 v) { return floatToInt32(v * 65536.0f); }

// The texel of a pattern until image sampling exists: every position counts
// as outside the image, so the sampler returns the fill colour. The pattern
// image samplers replace it.
u32 fillerPatternSampleFill(ImageSampleState* request) { return request->fillColor; }

f32 clampUnit(f32 v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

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

void fillerSetupRamps(FillerState* fs, const PaintObject* paint, i32 mirrored) {
  fs->ramp = mirrored ? paint->rampReflect.pixels : paint->rampNormal.pixels;
  fs->rampSrgbPre = mirrored ? paint->rampReflectSrgbPre.pixels : paint->rampNormalSrgbPre.pixels;
}

void fillerSetupPattern(FillerState* fs, Context* context, const DrawingSurface* surface,
                        const PaintDrawState* state, u32 key, const f32 surfaceToPaint[9]) {
  for (int k = 0; k < 9; ++k) fs->paintInverse[k] = surfaceToPaint[k];
  fs->paintDu = fixed16(surfaceToPaint[0]);
  fs->paintDv = fixed16(surfaceToPaint[3]);
  ImageSampleState* request = &fs->patternSample;
  const i32 tiling = state->paint->tilingMode;
  const i32 transform = key != kColorTransformKeyIdentity && state->colorTransformOn;
  request->image = nullptr;
  request->tilingMode = tiling;
  request->dstFormatIndex = static_cast<u32>(pixelFormatIndex(surface->format));
  request->srcFormatIndex = request->dstFormatIndex;
  request->bilinear = state->patternQuality != VG_IMAGE_QUALITY_NONANTIALIASED;
  request->colorTransformPtr = nullptr;
  if (transform) {
    colorTransformToFixed(&request->colorTransform, context->effectiveColorTransform);
    request->colorTransformPtr = &request->colorTransform;
  }
  // The fill colour in the form the sampler returns: the surface format,
  // with the transform the sampler would apply to it. With image samplers
  // it is packed for the pattern image and the sampler converts it.
  request->fillColor = 0;
  if (tiling == VG_TILE_FILL) {
    f32 fill[4];
    const f32* T = context->effectiveColorTransform;
    for (int k = 0; k < 4; ++k)
      fill[k] = transform ? clampUnit(state->tileFillColor[k] * T[k] + T[4 + k]) : state->tileFillColor[k];
    request->fillColor = colorToPixel(fill, pixelFormatIndex(surface->format));
  }
  fs->patternSampler = fillerPatternSampleFill;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void fillerStateSetupPaint(FillerState* fs, Context* context, DrawingSurface* surface, Rasterizer* rasterizer,
                           PaintDrawState* state, u32 key) {
  *fs = FillerState{};
  fs->paintState = state;
  fs->coverage = rasterizer->coverageRow->cells;
  fs->conicalAngles = context->conicalAngles->entries;
  fs->pathDraw = state->image == nullptr ? 1 : 0;
  fs->paintType = state->paintType;
  fs->masking = state->masking;
  fs->blendMode = state->blendMode;

  const i32 surfaceIndex = pixelFormatIndex(surface->format);
  const PaintObject* paint = state->paint;
  if (state->paintType == VG_PAINT_TYPE_COLOR) {
    fs->colorPixel = colorToPixel(state->color, surfaceIndex);
    fs->colorPixelSrgbPre = colorToPixel(state->color, kSrgbPremultipliedIndex[pixelFormatTable[surfaceIndex].orderCode & 3]);
    return;
  }

  // Surface to paint space: back through the draw's transform to user
  // space, then through the inverse paint matrix.
  f32 A[9];
  matrixMultiply(A, state->paintMatrixDerived->inverse, state->drawTransform->inverse);
  const i32 mirrored = paint->spreadMode == VG_COLOR_RAMP_SPREAD_REFLECT;

  switch (state->paintType) {
    case VG_PAINT_TYPE_LINEAR_GRADIENT: {
      const f32 x0 = paint->linearGradient[0], y0 = paint->linearGradient[1];
      for (int k = 0; k < 9; ++k) fs->paintInverse[k] = A[k];
      matrixPreTranslate(fs->paintInverse, x0, y0);
      const f32 dx = paint->drawLinearEnd[0] - x0, dy = paint->drawLinearEnd[1] - y0;
      const f32 lengthSq = dx * dx + dy * dy;
      // The end point was moved off the start, so the length is not 0; a
      // length that underflows leaves the direction 0 (the start colour).
      fs->linearDirX = lengthSq > 0.0f ? dx / lengthSq : 0.0f;
      fs->linearDirY = lengthSq > 0.0f ? dy / lengthSq : 0.0f;
      fs->paintDu = fixed16(fs->linearDirX * fs->paintInverse[0] + fs->linearDirY * fs->paintInverse[3]);
      fillerSetupRamps(fs, paint, mirrored);
      break;
    }
    case VG_PAINT_TYPE_RADIAL_GRADIENT: {
      const f32 fx = paint->drawRadialFocus[0], fy = paint->drawRadialFocus[1];
      for (int k = 0; k < 9; ++k) fs->paintInverse[k] = A[k];
      matrixPreTranslate(fs->paintInverse, fx, fy);
      fs->gradDx = fs->paintInverse[0];
      fs->gradDy = fs->paintInverse[3];
      fs->radialFocusX = fx;
      fs->radialFocusY = fy;
      fs->radialCenterX = paint->radialGradient[0];
      fs->radialCenterY = paint->radialGradient[1];
      fs->radialRadiusSq = paint->drawRadialRadius * paint->drawRadialRadius;
      const f32 dx = fx - fs->radialCenterX, dy = fy - fs->radialCenterY;
      fs->radialDotDx = dx * fs->gradDx + dy * fs->gradDy;
      fs->radialCrossDx = dy * fs->gradDx - dx * fs->gradDy;
      fillerSetupRamps(fs, paint, mirrored);
      break;
    }
    case VG_PAINT_TYPE_CONICAL_GRADIENT_BRL: {
      const f32 x0 = paint->conicalGradient[0], y0 = paint->conicalGradient[1];
      const f32 ex = paint->drawConicalEnd[0] - x0, ey = paint->drawConicalEnd[1] - y0;
      const f32 s = ex * ex + ey * ey;
      const f32 r0 = floatFromBits(0x5F3759DFu - (floatBits(s) >> 1));
      const f32 r = r0 * -0.5f * (s * r0 * r0 - 3.0f);
      const f32 ux = ex * r, uy = ey * r;
      const f32 R[9] = {ux, uy, -(ux * x0 + uy * y0), -uy, ux, uy * x0 - ux * y0, 0.0f, 0.0f, 1.0f};
      matrixMultiply(fs->paintInverse, R, A);
      fs->gradDx = fs->paintInverse[0];
      fs->gradDy = fs->paintInverse[3];
      fillerSetupRamps(fs, paint, 0);
      fs->conicalRepeats = floatToInt32(paint->drawConicalRepeats * 32.0f);
      break;
    }
    case VG_PAINT_TYPE_PATTERN:
      fillerSetupPattern(fs, context, surface, state, key, A);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Row starts

void fillerLinearStartRow(FillerState* fs, i32 x, i32 y) {
  f32 X, Y;
  fillerPaintPosition(fs, x, y, &X, &Y);
  fs->paintU = fixed16(X * fs->linearDirX + Y * fs->linearDirY);
}

void fillerRadialStartRow(FillerState* fs, i32 x, i32 y) {
  f32 X, Y;
  fillerPaintPosition(fs, x, y, &X, &Y);
  const f32 dx = fs->radialFocusX - fs->radialCenterX;
  const f32 dy = fs->radialFocusY - fs->radialCenterY;
  fs->gradX = X;
  fs->gradY = Y;
  fs->radialScale = 1048576.0f / (fs->radialRadiusSq - (dx * dx + dy * dy));
  fs->radialDot = Y * dy + X * dx;
  fs->radialCross = dy * X - dx * Y;
}

void fillerConicalStartRow(FillerState* fs, i32 x, i32 y) {
  fillerPaintPosition(fs, x, y, &fs->gradX, &fs->gradY);
}

void fillerPatternStartRow(FillerState* fs, i32 x, i32 y) {
  f32 X, Y;
  fillerPaintPosition(fs, x, y, &X, &Y);
  fs->paintU = fixed16(X);
  fs->paintV = fixed16(Y);
}

// ---------------------------------------------------------------------------
// Selection

SpanFiller fillerSelectPaint(Context* context, DrawingSurface* surface, FillerState* fs) {
  const PaintDrawState* state = fs->paintState;
  const i32 kind = paintKindIndex(state->paintType);
  const i32 blend = blendIndex(state->blendMode);
  if (kind < 0 || blend < 0 || blend == kBlendIndexClear || blend == kBlendIndexDst) return nullptr;
  const PixelFormatDescriptor* format = pixelFormatDescriptor(surface->format);
  if (format && (format->flags & kPixelFormatPremultiplied)) {
    // The copy fillers of REPEAT patterns at an identity scale join with
    // the image samplers; until then the table's pattern fillers draw them.
    return context->fillerTable.paint[kind][blend][state->masking ? 1 : 0];
  }
  // Non-premultiplied surfaces never use the table: Src and SrcOver of a
  // colour or a linear or radial gradient without the mask have their own
  // fillers, everything else (the REPEAT pattern copies too, until images
  // exist) goes through the generic one.
  if (state->masking || (blend != kBlendIndexSrc && blend != kBlendIndexSrcOver)) return fillerUnpremultipliedGeneric;
  const bool src = blend == kBlendIndexSrc;
  switch (kind) {
    case kPaintKindColor:
      return src ? fillerUnpremultipliedSrcColor : fillerUnpremultipliedSrcOverColor;
    case kPaintKindLinear:
      return src ? fillerUnpremultipliedSrcLinear : fillerUnpremultipliedSrcOverLinear;
    case kPaintKindRadial:
      return src ? fillerUnpremultipliedSrcRadial : fillerUnpremultipliedSrcOverRadial;
    default:
      return fillerUnpremultipliedGeneric;
  }
}
