// Numerical integration, used for the arc lengths of curves.
#pragma once

#include "utils/numeric.h"

typedef f32 (*IntegrandFunction)(void* data, f32 t);

// Romberg integration of f over [a, b] (b < a gives the negated integral).
// Refines the trapezoid rule up to 11 times, halving the step each time, and
// extrapolates across the table. Returns 1 once the relative change falls to
// tolerance (at most 2^-22) from the third refinement on, and 0 when the
// estimates diverge or the refinements run out; *result receives the last
// estimate either way. f is called at most 2^11 + 1 times.
i32 integrateRomberg(f32* result, IntegrandFunction f, void* data, f32 a, f32 b, f32 tolerance);
