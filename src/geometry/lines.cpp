/*
 * Finds where two lines, each a point and a direction, meet: the parameter on each, or whether
 * they are parallel or the same line.
 */
#include "geometry/lines.h"

namespace {

constexpr f32 kEpsilon = 1.1920929e-7f;  // 2^-23

}  // namespace

i32 lineLineIntersect(f32 t[2], i32* code, const f32 p[4], const f32 q[4]) {
  const f32 dx = p[2], dy = p[3];
  const f32 ex = q[2], ey = q[3];
  const f32 wx = q[0] - p[0], wy = q[1] - p[1];
  const f32 cross = ex * dy - ey * dx;
  if (std::fabs(cross) > kEpsilon) {
    const f32 inverse = 1.0f / cross;
    // For example, p = {0,0,1,0} and q = {0,1,0,-1} give cross 1, t[0] = 0 and t[1] = 1, which
    // both land at the origin.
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
