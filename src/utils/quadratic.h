// Real roots of a·x^2 + b·x + c, in single precision.
#pragma once

#include "utils/numeric.h"

// Returns the number of real roots: 0, 1 (a double root, or a linear
// equation when |a| <= 2^-23; x0 = x1) or 2 (in no particular order). The
// outputs are written only when a root is returned. Coefficient tests are
// strict, so NaN coefficients end in the "no root" or linear branches.
i32 quadraticSolve(f32* x0, f32* x1, f32 a, f32 b, f32 c);
