// A point or vector in single precision.
#pragma once

#include "utils/numeric.h"

struct Point2 {
  f32 x;
  f32 y;
};

// Below this a length, coordinate or determinant counts as zero.
constexpr f32 kGeometryEpsilon = 1.1920929e-7f;  // 2^-23
// 2 pi rounded to single precision.
constexpr f32 kTwoPi = 6.2831855f;
// Degrees to radians in single precision.
constexpr f32 kRadiansPerDegree = 0.017453292f;
