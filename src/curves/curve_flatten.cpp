/*
 * Computes the step constants of a flattening tolerance block from its squared tolerance, reuses
 * them through a memo when the same squared tolerance bits come again, and rebuilds them when a
 * block cannot be stepped with. flattenToleranceInit leaves every derived field at -1, so a block
 * has to be set or sanitized before a flattener steps with it. It also places control points
 * against a device box through the view's affine map, and shifts that map to a new origin.
 */
#include "curves/curve_flatten.h"

#include <cmath>

#include "utils/numeric.h"

namespace {

constexpr f32 kNeverComputed = -1.0f;
// Single-precision 1/3, the cube-root exponent.
constexpr double kCubeRootExponent = 0.3333333432674408;

}  // namespace

void flattenToleranceInit(FlattenTolerance* t, f32 baseTolerance) {
  t->baseTolerance = baseTolerance;
  t->squaredTolerance = kNeverComputed;
  t->tolerance = kNeverComputed;
  t->quadStepFactor = kNeverComputed;
  t->cubicStepRatio = kNeverComputed;
  t->cubicSqrtStepFactor = kNeverComputed;
  t->cubicCbrtStepFactor = kNeverComputed;
  t->flatnessLimit = kNeverComputed;
  t->uniformStepCount = -1;
}

void flattenToleranceSet(FlattenTolerance* t, f32 e) {
  t->squaredTolerance = e;
  const f32 root = std::sqrt(e);
  const f32 fourthRoot = std::sqrt(root);
  t->tolerance = root;
  t->quadStepFactor = 2.0f * fourthRoot;
  t->cubicStepRatio = 3.0f / root;
  t->cubicSqrtStepFactor = 2.0f * std::sqrt(root / 3.0f);
  t->cubicCbrtStepFactor = 2.0f * static_cast<f32>(std::pow(static_cast<double>(root / 3.0f), kCubeRootExponent));
  t->flatnessLimit = 64.0f * root;
  // e >= FLT_MIN bounds this by about 18400, so the conversion is exact;
  // below that (0, or NaN from a caller that did not check) the count
  // saturates rather than overflowing.
  const i32 steps = floatToInt32((1.0f / std::sqrt(fourthRoot)) * (1.0f / 3.0f));
  // The +1 is skipped at saturation so that INT32_MAX does not overflow; for e = 1 the product is
  // 1/3, which truncates to 0, giving a count of 1.
  t->uniformStepCount = steps < INT32_MAX ? steps + 1 : steps;
}

void flattenToleranceSetRemembered(FlattenTolerance* t, f32 e, FlattenToleranceMemo* memo) {
  // Comparing bits rather than values lets a repeated NaN reuse its own earlier fields, which ==
  // would never match.
  if (!memo->held || floatBits(memo->last.squaredTolerance) != floatBits(e)) {
    flattenToleranceSet(&memo->last, e);
    memo->held = 1;
  }
  // Copying the memo overwrites the whole block, so the base is saved first and restored
  // afterwards.
  const f32 base = t->baseTolerance;
  *t = memo->last;
  t->baseTolerance = base;
}

i32 flattenViewPlace(const FlattenView* view, const Point2* points, u32 count, double* side) {
  const double* m = view->matrix;
  double loX = 0.0;
  double loY = 0.0;
  double hiX = 0.0;
  double hiY = 0.0;
  for (u32 i = 0; i < count; ++i) {
    const double x = points[i].x;
    const double y = points[i].y;
    const double dx = m[0] * x + m[1] * y + m[2];
    const double dy = m[3] * x + m[4] * y + m[5];
    // The first point seeds the box; with count 0 the box stays at the origin and *side is 0.
    if (i == 0) {
      loX = hiX = dx;
      loY = hiY = dy;
      continue;
    }
    loX = dx < loX ? dx : loX;
    loY = dy < loY ? dy : loY;
    hiX = dx > hiX ? dx : hiX;
    hiY = dy > hiY ? dy : hiY;
  }
  *side = hiX - loX > hiY - loY ? hiX - loX : hiY - loY;
  if (hiX < view->minX || loX > view->maxX || hiY < view->minY || loY > view->maxY) return kViewOutside;
  if (loX >= view->minX && hiX <= view->maxX && loY >= view->minY && hiY <= view->maxY) return kViewInside;
  // NaN coordinates land here too: such a curve is flattened as it is.
  return kViewAcross;
}

FlattenView flattenViewMoved(const FlattenView* view, Point2 origin) {
  FlattenView moved = *view;
  const double* m = view->matrix;
  // The new translation is the old map applied to origin, so a relative point p lands where origin
  // + p did.
  moved.matrix[2] = m[0] * origin.x + m[1] * origin.y + m[2];
  moved.matrix[5] = m[3] * origin.x + m[4] * origin.y + m[5];
  return moved;
}

void flattenToleranceSanitize(FlattenTolerance* out, const FlattenTolerance* in) {
  *out = *in;
  f32 e = in->squaredTolerance;
  if (flattenToleranceUsable(in)) return;
  // Zero, negative, subnormal, infinite and NaN values all become FLT_MIN; the base survives from
  // the copy above.
  if (!(e >= FLT_MIN && e <= FLT_MAX)) e = FLT_MIN;
  flattenToleranceSet(out, e);
}
