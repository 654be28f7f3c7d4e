// Real roots of a·x^2 + b·x + c, in single precision.
#pragma once

#include <cmath>

#include "utils/numeric.h"

inline constexpr f32 kQuadraticEpsilon = 1.1920929e-7f;  // 2^-23

// Returns the number of real roots: 0, 1 (a double root, or a linear
// equation when |a| <= 2^-23; x0 = x1) or 2 (in no particular order). The
// outputs are written only when a root is returned. Coefficient tests are
// strict, so NaN coefficients end in the "no root" or linear branches.
//
// Inline: curve bounds solve two of these per curve on every draw.
inline i32 quadraticSolve(f32* x0, f32* x1, f32 a, f32 b, f32 c) {
  if (std::fabs(a) > kQuadraticEpsilon) {
    const f32 discriminant = b * b - 4.0f * a * c;
    if (!(std::fabs(discriminant) > kQuadraticEpsilon)) {
      *x0 = *x1 = b / (-2.0f * a);
      return 1;
    }
    if (!(discriminant > 0.0f)) return 0;
    if (!(std::fabs(b) > kQuadraticEpsilon)) {
      const f32 r = std::sqrt(-c / a);
      *x1 = r;
      *x0 = -r;
      return 2;
    }
    // Cancellation-free form: with p = b/(2a) and q = c/(a·p^2) the roots are
    // p·(-1 - sqrt(1 - q)) and the other from their product q·p^2. q is
    // rounded separately from the discriminant, so for a near-double root
    // 1 - q can come out slightly negative although the discriminant is
    // positive: clamp at 0 rather than take the root of a negative number.
    const f32 p = b / (2.0f * a);
    const f32 q = c / (a * p * p);
    const f32 oneMinusQ = 1.0f - q;
    const f32 s = oneMinusQ > 0.0f ? std::sqrt(oneMinusQ) : 0.0f;
    const f32 e = -1.0f - s;
    *x1 = e * p;
    *x0 = q * p / e;
    return 2;
  }
  if (!(std::fabs(b) > kQuadraticEpsilon)) return 0;
  *x0 = *x1 = -c / b;
  return 1;
}
