// Intersection of two parametric lines, as the stroker needs it for joins.
#pragma once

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
// 2^-23 of zero count as parallel.
i32 lineLineIntersect(f32 t[2], i32* code, const f32 p[4], const f32 q[4]);
