// Intersection of two parametric lines, as the stroker needs it for joins.
#pragma once

#include <cmath>

#include "utils/numeric.h"

// What lineLineIntersect found.
constexpr i32 kLineIntersectParallel = 0;   // parallel and distinct: no common point
constexpr i32 kLineIntersectPoint = 2;      // one common point
constexpr i32 kLineIntersectSameLine = 12;  // both describe the same line

// A line is {point x, point y, direction x, direction y}: P + s·d and Q + u·e.
// For one common point: code kLineIntersectPoint, t[0] = s (on p), t[1] = u
// (on q), returns 1. For the same line: code kLineIntersectSameLine, t left
// as it was, returns 1. For distinct parallel lines: code
// kLineIntersectParallel, returns 0. Directions whose cross product is within
// 2^-23 of zero count as parallel. Inline: the stroker asks at every join.
inline i32 lineLineIntersect(f32 t[2], i32* code, const f32 p[4], const f32 q[4]) {
  constexpr f32 kEpsilon = 1.1920929e-7f;  // 2^-23
  const f32 dx = p[2], dy = p[3];
  const f32 ex = q[2], ey = q[3];
  const f32 wx = q[0] - p[0], wy = q[1] - p[1];
  const f32 cross = ex * dy - ey * dx;
  if (std::fabs(cross) > kEpsilon) {
    const f32 inverse = 1.0f / cross;
    t[0] = (ex * wy - ey * wx) * inverse;
    t[1] = (dx * wy - dy * wx) * inverse;
    *code = kLineIntersectPoint;
    return 1;
  }
  // Parallel directions: the lines coincide when Q lies on the first line.
  if (std::fabs(wy * dx - wx * dy) > kEpsilon) {
    *code = kLineIntersectParallel;
    return 0;
  }
  *code = kLineIntersectSameLine;
  return 1;
}
