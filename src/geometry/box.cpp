#include "geometry/box.h"

namespace {

// Twice the distance of the centres below the sum of the widths. The sums
// need 33 bits: done in 32 bits they overflow for boxes near the i32 limits.
// Only meaningful for non-empty extents; the caller rules out empty boxes,
// whose negative widths would otherwise pass the test.
i32 axisOverlaps(i32 aMin, i32 aMax, i32 bMin, i32 bMax) {
  i64 centres = (static_cast<i64>(bMin) + bMax) - (static_cast<i64>(aMin) + aMax);
  i64 widths = (static_cast<i64>(aMax) - aMin) + (static_cast<i64>(bMax) - bMin);
  if (centres < 0) centres = -centres;
  return centres < widths ? 1 : 0;
}

}  // namespace

i32 boxIsEmpty(const AABox& box) { return (box.minX >= box.maxX || box.minY >= box.maxY) ? 1 : 0; }

i32 boxOverlaps(const AABox& a, const AABox& b) {
  if (boxIsEmpty(a) || boxIsEmpty(b)) return 0;
  return axisOverlaps(a.minX, a.maxX, b.minX, b.maxX) && axisOverlaps(a.minY, a.maxY, b.minY, b.maxY);
}

i32 boxContains(const AABox& outer, const AABox& inner) {
  return inner.minX >= outer.minX && inner.minY >= outer.minY && inner.maxX <= outer.maxX && inner.maxY <= outer.maxY
             ? 1
             : 0;
}

i32 boxIntersect(AABox* out, const AABox& a, const AABox& b) {
  // Clamp both edges on both axes before judging: testing only the larger
  // minimum against the other box's maximum misses an inverted input box,
  // whose own maximum lies below its minimum.
  AABox common;
  common.minX = maxOf(a.minX, b.minX);
  common.minY = maxOf(a.minY, b.minY);
  common.maxX = minOf(a.maxX, b.maxX);
  common.maxY = minOf(a.maxY, b.maxY);
  *out = common;
  return boxIsEmpty(common) ? 0 : 1;
}

void boxTransformAffine(FloatBox* out, const FloatBox& box, const f32 m[9]) {
  const f32 xs[4] = {box.minX, box.maxX, box.maxX, box.minX};
  const f32 ys[4] = {box.minY, box.minY, box.maxY, box.maxY};
  for (int i = 0; i < 4; ++i) {
    const f32 x = m[0] * xs[i] + m[1] * ys[i] + m[2];
    const f32 y = m[3] * xs[i] + m[4] * ys[i] + m[5];
    if (i == 0) {
      *out = FloatBox{x, y, x, y};
      continue;
    }
    out->minX = minOf(out->minX, x);
    out->minY = minOf(out->minY, y);
    out->maxX = maxOf(out->maxX, x);
    out->maxY = maxOf(out->maxY, y);
  }
}
