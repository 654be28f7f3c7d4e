#include "backend/primitives.h"

#include <cmath>

#include <VG/openvg.h>

#include "backend/drawing_surface.h"
#include "backend/render_context.h"

namespace {

constexpr f32 kZeroThreshold = 1.1920929e-7f;  // 2^-23
// The view of a draw reaches this far beyond the surface besides the
// surface's larger side and the stroke's reach: the device box's own pixel
// margin and the edges anti-aliasing reads.
constexpr double kViewMarginPixels = 4.0;
// A view grows no farther than this (device pixels), which already holds
// every curve a draw could show.
constexpr double kViewMaxGrowth = 1e30;

// The device-space float box of a user box, as far as the whole-pixel
// sides of the device box see it. A matrix without rotation or shear maps
// two opposite corners alone: each of the other two has the x of one and the
// y of the other, up to the sign of a zero (its zero-weighted term is the
// other zero), which moving out by a pixel turns into the same side. Every
// box value is weighted by zero in one of the two corners, so a box or
// matrix that is not finite shows as NaN there and takes the four corners.
void deviceFloatBox(FloatBox* t, const FloatBox& box, const f32 m[9]) {
  if (m[1] == 0.0f && m[3] == 0.0f) {
    const f32 xa = m[0] * box.minX + m[1] * box.minY + m[2];
    const f32 ya = m[3] * box.minX + m[4] * box.minY + m[5];
    const f32 xb = m[0] * box.maxX + m[1] * box.maxY + m[2];
    const f32 yb = m[3] * box.maxX + m[4] * box.maxY + m[5];
    if (xa == xa && ya == ya && xb == xb && yb == yb) {
      *t = FloatBox{minOf(xa, xb), minOf(ya, yb), maxOf(xa, xb), maxOf(ya, yb)};
      return;
    }
  }
  boxTransformAffine(t, box, m);
}

}  // namespace

i32 primitivesDeviceBox(AABox* deviceBox, const FloatBox& userBox, const f32 matrix[9], const SurfacePixels* surface) {
  FloatBox t;
  deviceFloatBox(&t, userBox, matrix);
  i32 x0 = deviceFloorCoordinate(t.minX - 1.0f);
  i32 y0 = deviceFloorCoordinate(t.minY - 1.0f);
  i32 x1 = deviceCeilCoordinate(t.maxX + 1.0f);
  i32 y1 = deviceCeilCoordinate(t.maxY + 1.0f);
  const i32 width = surface->width;
  const i32 height = surface->height;
  i32 result = kDeviceBoxInside;
  if (x0 < 0) {
    x0 = 0;
    result = kDeviceBoxClamped;
  }
  if (y0 < 0) {
    y0 = 0;
    result = kDeviceBoxClamped;
  }
  if (x1 > width) {
    if (x0 >= width) return kDeviceBoxOutside;
    x1 = width;
    result = kDeviceBoxClamped;
  }
  if (y1 > height) {
    if (y0 >= height) return kDeviceBoxOutside;
    y1 = height;
    result = kDeviceBoxClamped;
  }
  if (x0 >= width || x1 <= x0 || y1 <= y0 || y0 >= height) return kDeviceBoxOutside;
  *deviceBox = AABox{x0, y0, x1, y1};
  return result;
}

i32 imageDeviceQuad(AABox* deviceBox, Point2 corners[4], i32 width, i32 height, const DrawTransform* transform) {
  if (transform->flags & kMatrixSingular) return 0;
  const f32* m = transform->matrix;
  const f32 w = static_cast<f32>(width);
  const f32 h = static_cast<f32>(height);
  const f32 xs[4] = {0.0f, w, w, 0.0f};
  const f32 ys[4] = {0.0f, 0.0f, h, h};
  f32 minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const f32 x = xs[k], y = ys[k];
    // An affine draw maps by m0..m5 alone, as its copies and fillers do.
    const f32 q = transform->affine ? 1.0f : m[6] * x + m[7] * y + m[8];
    if (!(q > kZeroThreshold)) return 0;
    const f32 r = 1.0f / q;
    const Point2 p{(m[0] * x + m[1] * y + m[2]) * r, (m[3] * x + m[4] * y + m[5]) * r};
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
    corners[k] = p;
    minX = k == 0 ? p.x : minOf(minX, p.x);
    minY = k == 0 ? p.y : minOf(minY, p.y);
    maxX = k == 0 ? p.x : maxOf(maxX, p.x);
    maxY = k == 0 ? p.y : maxOf(maxY, p.y);
  }
  *deviceBox = AABox{deviceFloorCoordinate(minX), deviceFloorCoordinate(minY), deviceCeilCoordinate(maxX),
                     deviceCeilCoordinate(maxY)};
  return 1;
}

void primitivesFlattenView(FlattenView* view, const f32 matrix[9], const SurfacePixels* surface, f32 reach) {
  // Whatever the matrix, a user length r spans at most r times the
  // Frobenius norm of its linear part in device space.
  const double norm =
      std::sqrt(static_cast<double>(matrix[0]) * matrix[0] + static_cast<double>(matrix[1]) * matrix[1] +
                static_cast<double>(matrix[3]) * matrix[3] + static_cast<double>(matrix[4]) * matrix[4]);
  const double side = maxOf(surface->width, surface->height);
  double grow = side + kViewMarginPixels + norm * static_cast<double>(maxOf(reach, 0.0f));
  // An unbounded reach (or a NaN) leaves every curve whole.
  if (!(grow <= kViewMaxGrowth)) grow = kViewMaxGrowth;
  for (int i = 0; i < 3; ++i) {
    view->matrix[i] = matrix[i];
    view->matrix[3 + i] = matrix[3 + i];
  }
  view->minX = -grow;
  view->minY = -grow;
  view->maxX = surface->width + grow;
  view->maxY = surface->height + grow;
  view->pieceSide = side + 2.0 * grow;
}

f32 flatteningSquaredTolerance(const RenderContext* context, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform) {
  const f32 s = maxOf(transform->scaleFactors[0], transform->scaleFactors[1]);
  f32 e = context->flattenTolerance.baseTolerance / (s * s);

  // A wide stroke is flattened finer, so that its offset outline stays
  // within the tolerance.
  const f32 halfWidth = context->strokeHalfWidth;
  if ((paintModes & VG_STROKE_PATH) && halfWidth > 1.0f) {
    const f32 d =
        minOf(static_cast<f32>(deviceBox.maxY - deviceBox.minY), static_cast<f32>(deviceBox.maxX - deviceBox.minX));
    if (d > kZeroThreshold) {
      const f32 q = halfWidth / d + 1.0f;
      f32 f = 1.0f / (q * q);
      if (context->dashTotal > 0.0f) f = f * (1.0f / halfWidth);
      e = e * f;
    }
  }
  return e;
}

void flatteningToleranceUpdate(RenderContext* context, i32 straightOnly, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform) {
  FlattenTolerance* t = &context->flattenTolerance;
  f32 e = flatteningSquaredTolerance(context, paintModes, deviceBox, transform);
  if (!(e == e)) return;  // no meaningful tolerance: keep the previous one
  // A huge scale would let e underflow, and every step count derived from
  // it would be unbounded.
  if (e < FLT_MIN) e = FLT_MIN;

  const int neverComputed = t->squaredTolerance <= 0.0f;
  if (!neverComputed && (e == t->squaredTolerance || straightOnly)) return;

  flattenToleranceSet(t, e);
}
