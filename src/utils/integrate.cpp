#include "utils/integrate.h"

namespace {

constexpr int kMaxSteps = 11;
constexpr f32 kMaxTolerance = 2.3841858e-7f;  // 2^-22

// 1 / (4^c - 1): the Richardson weight of column c.
constexpr f32 kRichardsonWeights[kMaxSteps + 1] = {
    0.0f,           1.0f / 3.0f,     1.0f / 15.0f,    1.0f / 63.0f,     1.0f / 255.0f,     1.0f / 1023.0f,
    1.0f / 4095.0f, 1.0f / 16383.0f, 1.0f / 65535.0f, 1.0f / 262143.0f, 1.0f / 1048575.0f, 1.0f / 4194303.0f,
};

}  // namespace

i32 integrateRomberg(f32* result, IntegrandFunction f, void* data, f32 a, f32 b, f32 tolerance) {
  if (!(tolerance < kMaxTolerance)) tolerance = kMaxTolerance;
  // rows[c] holds column c of the previous row of the Romberg table.
  f32 rows[kMaxSteps + 1];
  f32 h = b - a;
  rows[0] = (f(data, a) + f(data, b)) * 0.5f * h;
  f32 previousError = FLT_MAX;
  f32 estimate = rows[0];
  for (int step = 1; step <= kMaxSteps; ++step) {
    h *= 0.5f;
    // The new midpoints are the odd multiples of h. Each is computed from its
    // index: stepping t by 2h drifts, and near large |a| the addition can
    // even leave t unchanged, so a "while t < b" walk would take the wrong
    // number of points or never end.
    const u32 points = 1u << (step - 1);
    f32 sum = 0.0f;
    for (u32 k = 0; k < points; ++k) {
      sum += f(data, a + static_cast<f32>(2u * k + 1u) * h);
    }
    const f32 trapezoid = rows[0] * 0.5f + sum * h;

    f32 difference = trapezoid - rows[0];
    estimate = trapezoid + difference * kRichardsonWeights[1];
    rows[0] = trapezoid;
    for (int column = 2; column <= step; ++column) {
      difference = estimate - rows[column - 1];
      rows[column - 1] = estimate;
      estimate = estimate + difference * kRichardsonWeights[column];
    }

    const f32 error = std::fabs(difference) / (std::fabs(estimate) + 1.0f);
    if (error <= tolerance && step >= 3) {
      *result = estimate;
      return 1;
    }
    if (error > tolerance && step >= 7 && error > previousError) {
      *result = estimate;  // diverging: more steps would only make it worse
      return 0;
    }
    rows[step] = estimate;
    previousError = error;
  }
  *result = estimate;
  return 0;
}
