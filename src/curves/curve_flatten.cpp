#include "curves/curve_flatten.h"

#include <cmath>

namespace {

i32 positiveFinite(f32 v) { return v > 0.0f && v <= FLT_MAX; }

constexpr f32 kNeverComputed = -1.0f;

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

void flattenToleranceSanitize(FlattenTolerance* out, const FlattenTolerance* in) {
  *out = *in;
  f32 e = in->squaredTolerance;
  if (e >= FLT_MIN && e <= FLT_MAX && positiveFinite(in->tolerance) && positiveFinite(in->quadStepFactor) &&
      positiveFinite(in->cubicStepRatio) && positiveFinite(in->cubicSqrtStepFactor) &&
      positiveFinite(in->cubicCbrtStepFactor) && positiveFinite(in->flatnessLimit) && in->uniformStepCount > 0) {
    return;
  }
  if (!(e >= FLT_MIN && e <= FLT_MAX)) e = FLT_MIN;
  const f32 s = std::sqrt(e);
  const f32 fourthRoot = std::sqrt(s);
  out->squaredTolerance = e;
  out->tolerance = s;
  out->quadStepFactor = 2.0f * fourthRoot;
  out->cubicStepRatio = 3.0f / s;
  out->cubicSqrtStepFactor = 2.0f * std::sqrt(s / 3.0f);
  out->cubicCbrtStepFactor = 2.0f * std::cbrt(s / 3.0f);
  out->flatnessLimit = 64.0f * s;
  // e >= FLT_MIN bounds this by about 18400, so the conversion is exact.
  out->uniformStepCount = floatToInt32(1.0f / (3.0f * std::sqrt(fourthRoot))) + 1;
}
