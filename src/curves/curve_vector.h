// Point and vector arithmetic shared by the curve evaluators, in single
// precision and spelled out component by component so that the rounding of
// every result is that of the plain float expression.
#pragma once

#include <cmath>

#include "geometry/point.h"

inline Point2 pointAdd(Point2 a, Point2 b) { return {a.x + b.x, a.y + b.y}; }
inline Point2 pointSub(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }
inline Point2 pointScale(Point2 a, f32 s) { return {a.x * s, a.y * s}; }
inline Point2 pointDivide(Point2 a, f32 s) { return {a.x / s, a.y / s}; }
inline f32 pointDot(Point2 a, Point2 b) { return a.x * b.x + a.y * b.y; }
// z component of a x b: positive when b lies counter-clockwise of a.
inline f32 pointCross(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }
inline f32 pointLength(Point2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// The larger of |x| and |y|.
inline f32 pointMaxAbs(Point2 a) { return maxOf(std::fabs(a.x), std::fabs(a.y)); }
// a + (b - a) t: the de Casteljau step.
inline Point2 pointLerp(Point2 a, Point2 b, f32 t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
inline i32 pointEqual(Point2 a, Point2 b) { return a.x == b.x && a.y == b.y; }
