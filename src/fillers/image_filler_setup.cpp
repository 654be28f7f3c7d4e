// The filler state of an image draw: the image's sampler and its request,
// the steps of the image position and its row start, the paint of the
// multiply and stencil modes with the colour space and transform placement
// of each mode, and the test for whole-pixel translations.
#include <cmath>

#include <VG/openvg.h>

#include "fillers/fillers.h"
#include "fillers/image_policies.h"
#include "geometry/matrix.h"
#include "pixels/pixel_formats.h"

namespace {

// The inverse of an affine draw matrix in double precision, from the
// matrix itself: an image drawn thousands of times narrower than it is
// needs the fraction of its texel positions that a single-precision inverse
// loses (at x scale 2.5e-5 and translation 10.49, the centre of pixel 10 lies
// 400.009 texels in, and the single-precision inverse may put it at 399.98).
// 0 when the matrix has no finite inverse; the single-precision one serves
// then.
i32 imageAffineInverse(const DrawTransform* transform, double inverse[6]) {
  const f32* m = transform->matrix;
  const double det = double{m[0]} * double{m[4]} - double{m[1]} * double{m[3]};
  if (!std::isfinite(det) || det == 0.0) return 0;
  const double a = double{m[4]} / det, b = -double{m[1]} / det, d = -double{m[3]} / det, e = double{m[0]} / det;
  inverse[0] = a;
  inverse[1] = b;
  inverse[2] = -(a * double{m[2]} + b * double{m[5]});
  inverse[3] = d;
  inverse[4] = e;
  inverse[5] = -(d * double{m[2]} + e * double{m[5]});
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(inverse[k])) return 0;
  return 1;
}

// The same, or the single-precision inverse of the transform.
void imageAffineInverseOrSingle(const DrawTransform* transform, double inverse[6]) {
  if (imageAffineInverse(transform, inverse)) return;
  for (int k = 0; k < 6; ++k) inverse[k] = transform->inverse[k];
}

}  // namespace

void fillerStateSetupImage(FillerState* fs, const SurfacePixels* surface, i32* coverage, PaintDrawState* state, u32 key,
                           const i32* conicalAngles, const f32* colorTransform) {
  const i32 mode = state->imageMode;
  const bool withPaint = mode == VG_DRAW_IMAGE_MULTIPLY || mode == VG_DRAW_IMAGE_STENCIL;
  if (withPaint) {
    // Stencil draws transform the paint (colours, ramps and the pattern's
    // texels); multiply draws transform the product instead.
    const u32 paintKey = mode == VG_DRAW_IMAGE_STENCIL && state->colorTransformOn ? key : kColorTransformKeyIdentity;
    fillerStateSetupPaint(fs, surface, coverage, state, paintKey, conicalAngles, colorTransform);
  } else {
    *fs = FillerState{};
    fs->paintState = state;
    fs->coverage = coverage;
    fs->paintType = state->paintType;
    fs->masking = state->masking;
    fs->blendMode = state->blendMode;
  }
  fs->pathDraw = 0;

  ImageSourceState* image = &fs->image;
  const i32 imageIndex = pixelFormatIndex(state->imageFormat);
  const i32 surfaceIndex = pixelFormatIndex(surface->format);
  const PixelFormatDescriptor& surfaceFormat = pixelFormatTable[surfaceIndex];
  image->sampler = imageSamplerSelect(state->imageFormat);
  ImageSampleState* request = &image->sample;
  request->image = state->imagePixels;
  request->srcFormatIndex = static_cast<u32>(imageIndex);
  request->sampleX = 0;
  request->sampleY = 0;
  request->tilingMode = VG_TILE_PAD;
  request->fillColor = 0;
  request->bilinear = state->imageQuality != VG_IMAGE_QUALITY_NONANTIALIASED;
  request->colorTransformPtr = nullptr;
  image->multiplyTransformPtr = nullptr;

  const DrawTransform* transform = state->drawTransform;
  const f32* inverse = transform->inverse;
  if (transform->affine) {
    double* exact = image->affineInverse;
    imageAffineInverseOrSingle(transform, exact);
    image->du = clampTo(doubleToInt64(65536.0 * exact[0]), -kImageStepLimit, kImageStepLimit);
    image->dv = clampTo(doubleToInt64(65536.0 * exact[3]), -kImageStepLimit, kImageStepLimit);
  } else {
    image->projDu = inverse[0] * 65536.0f;
    image->projDv = inverse[3] * 65536.0f;
    image->projDw = inverse[6];
  }

  if (!withPaint) {
    request->dstFormatIndex = static_cast<u32>(surfaceIndex);
    if (state->colorTransformOn) {
      colorTransformToFixed(&request->colorTransform, colorTransform);
      request->colorTransformPtr = &request->colorTransform;
    }
    return;
  }
  // Paint and texel meet premultiplied, in the surface's channel order and
  // the image's colour space.
  request->dstFormatIndex = static_cast<u32>(
      premultipliedFormatIndex(surfaceFormat.orderCode, pixelFormatTable[imageIndex].flags & kPixelFormatLinear));
  if (mode != VG_DRAW_IMAGE_MULTIPLY) return;
  // The multiply product takes the paint as sRGB premultiplied words (the
  // ramp is already the sRGB premultiplied table, the pattern's texels are
  // premultiplied in the pattern's colour space) and is transformed once,
  // after the product.
  fs->color.pixel = fs->color.pixelSrgbPre;
  if (state->paintType == VG_PAINT_TYPE_PATTERN) {
    const i32 patternLinear = pixelFormatTable[pixelFormatIndex(state->patternFormat)].flags & kPixelFormatLinear;
    fs->pattern.sample.dstFormatIndex =
        static_cast<u32>(premultipliedFormatIndex(surfaceFormat.orderCode, patternLinear));
  }
  if (state->colorTransformOn) {
    colorTransformToFixed(&image->multiplyTransform, colorTransform);
    image->multiplyTransformPtr = &image->multiplyTransform;
  }
}

// Affine positions are taken in double precision from the matrix (see
// imageAffineInverse, found once by the set-up), once per row; they are
// limited as image_policies.h says.
void fillerImageStartRow(FillerState* fs, i32 x, i32 y) {
  const DrawTransform* transform = fs->paintState->drawTransform;
  const f32* m = transform->inverse;
  ImageSourceState* image = &fs->image;
  if (transform->affine) {
    const double* inverse = image->affineInverse;
    const double px = static_cast<double>(x) + 0.5, py = static_cast<double>(y) + 0.5;
    const double X = inverse[0] * px + inverse[1] * py + inverse[2];
    const double Y = inverse[3] * px + inverse[4] * py + inverse[5];
    image->u = clampTo(doubleToInt64(X * 65536.0), -kImageStartLimit, kImageStartLimit);
    image->v = clampTo(doubleToInt64(Y * 65536.0), -kImageStartLimit, kImageStartLimit);
    return;
  }
  const f32 px = static_cast<f32>(x) + 0.5f, py = static_cast<f32>(y) + 0.5f;
  image->projU = (m[0] * px + m[1] * py + m[2]) * 65536.0f;
  image->projV = (m[3] * px + m[4] * py + m[5]) * 65536.0f;
  image->projW = m[6] * px + m[7] * py + m[8];
}

i32 imageDrawIsIntegerTranslate(const SurfacePixels* surface, const PaintDrawState* state) {
  const DrawTransform* transform = state->drawTransform;
  if (!transform->affine || state->colorTransformOn || state->blendMode != VG_BLEND_SRC_OVER) return 0;
  if (state->imageFormat != surface->format) return 0;
  const f32* m = transform->matrix;
  constexpr f32 kUnit = 1.0f / 8388608.0f;  // 2^-23
  if (!(std::fabs(1.0f - m[0]) <= kUnit && std::fabs(m[1]) <= kUnit && std::fabs(m[3]) <= kUnit &&
        std::fabs(1.0f - m[4]) <= kUnit))
    return 0;
  return matrixTranslationIsWholePixel(m);
}
