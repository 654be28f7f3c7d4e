// Arc length and the inverse of arc length, shared by every curve kind: one
// body for Bezier curves and elliptical arcs, specialised at compile time by
// the curve's speed and length functions.
#pragma once

#include <cmath>

#include "geometry/point.h"
#include "utils/integrate.h"
#include "utils/numeric.h"

// Newton updates spent looking for the parameter at a length.
constexpr i32 kCurveParamMaxIterations = 15;
// Relative length error at which the search accepts a parameter (2^-22).
constexpr f32 kCurveParamTolerance = 2.3841858e-7f;

// |C'(t)|, the length of the derivative, and 0 when the derivative is the
// zero vector: the integrand of the arc length. The square root is taken of
// the plain float sum of squares, the same for every curve kind.
template <typename Curve, void (*Derivative)(Point2*, const Curve*, f32)>
f32 curveSpeed(const Curve* curve, f32 t) {
  Point2 d;
  Derivative(&d, curve, t);
  const f32 squared = d.x * d.x + d.y * d.y;
  return squared > 0.0f ? std::sqrt(squared) : 0.0f;
}

template <typename Curve, f32 (*Speed)(const Curve*, f32)>
f32 curveSpeedIntegrand(void* curve, f32 t) {
  return Speed(static_cast<const Curve*>(curve), t);
}

// Arc length over [t0, t1]: the integral of the speed. A Romberg run that
// does not converge still returns a usable estimate, and nothing better is
// to be had, so its flag is not looked at.
template <typename Curve, f32 (*Speed)(const Curve*, f32)>
f32 curveLength(const Curve* curve, f32 t0, f32 t1) {
  f32 length = 0.0f;
  integrateRomberg(&length, curveSpeedIntegrand<Curve, Speed>, const_cast<Curve*>(curve), t0, t1, kGeometryEpsilon);
  return length;
}

// The parameter t at which the length from 0 reaches d. Returns 1 when t was
// found or is trivial, 0 when the Newton iteration ran out (t then holds its
// last estimate). `Straight` tells when the curve is a straight run, whose
// length grows linearly with t.
template <typename Curve, f32 (*Length)(const Curve*, f32, f32), f32 (*Speed)(const Curve*, f32),
          i32 (*Straight)(const Curve*)>
i32 curveParamAtLength(f32* t, const Curve* curve, f32 d) {
  if (!(d > 0.0f)) {
    *t = 0.0f;
    return 1;
  }
  const f32 total = Length(curve, 0.0f, 1.0f);
  if (d >= total) {
    *t = 1.0f;
    return 1;
  }
  f32 estimate = d / total;
  if (Straight(curve)) {
    *t = estimate;
    return 1;
  }
  for (i32 i = 0; i < kCurveParamMaxIterations; ++i) {
    const f32 error = Length(curve, 0.0f, estimate) - d;
    if (std::fabs(error / total) <= kCurveParamTolerance) {
      *t = estimate;
      return 1;
    }
    estimate = estimate - error / Speed(curve, estimate);
    // A step out of [0, 1] (or a zero speed) restarts just inside the range.
    if (estimate < 0.0f || !(estimate == estimate)) {
      estimate = 0.001f;
    } else if (estimate > 1.0f) {
      estimate = 0.999f;
    }
  }
  *t = estimate;
  return 0;
}

// For curve kinds that are never treated as a straight run here.
template <typename Curve>
i32 curveNeverStraight(const Curve*) {
  return 0;
}
