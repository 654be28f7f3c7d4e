// Projective warps between the unit square and quadrilaterals.
#include "geometry/warp.h"

#include <cmath>

#include "geometry/matrix.h"

namespace {

i32 warpEntriesFinite(const f32 m[9]) {
  for (i32 i = 0; i < 9; ++i)
    if (!floatIsFinite(m[i])) return 0;
  return 1;
}

// The determinant in double precision from the single-precision entries: for
// finite entries it is finite, and it does not vanish by cancellation in
// the last float bits the way a single-precision expansion can.
double warpDeterminant(const f32 m[9]) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], k = m[8];
  return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
}

// 1 when a matrix may be handed out: every entry finite and the
// determinant clear of zero. A projective map whose determinant vanishes
// squeezes the plane onto a line or a point and has no inverse.
i32 warpUsable(const f32 m[9]) {
  if (!warpEntriesFinite(m)) return 0;
  return std::fabs(warpDeterminant(m)) > static_cast<double>(kGeometryEpsilon) ? 1 : 0;
}

// The matrix taking (0,0), (1,0), (0,1), (1,1) to corners 0, 1, 2, 3, with
// w2 = 1 so that (0,0) maps to corner 0 with unit weight. 0 when degenerate.
i32 warpConstruct(f32 out[9], const f32 c[8]) {
  const f32 x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3], x2 = c[4], y2 = c[5], x3 = c[6], y3 = c[7];
  // How far corner 3 is from completing the parallelogram on 0, 1 and 2.
  const f32 sumX = x0 - x1 - x2 + x3;
  const f32 sumY = y0 - y1 - y2 + y3;
  if (!floatIsFinite(sumX) || !floatIsFinite(sumY)) return 0;
  f32 m[9];
  if (std::fabs(sumX) > kGeometryEpsilon || std::fabs(sumY) > kGeometryEpsilon) {
    const f32 den = (x1 - x3) * (y2 - y3) - (x2 - x3) * (y1 - y3);
    if (!floatIsFinite(den) || std::fabs(den) <= kGeometryEpsilon) return 0;
    const f32 g = (sumX * (y2 - y3) - sumY * (x2 - x3)) / den;
    const f32 h = (sumY * (x1 - x3) - sumX * (y1 - y3)) / den;
    m[0] = x1 - x0 + g * x1;
    m[1] = x2 - x0 + h * x2;
    m[2] = x0;
    m[3] = y1 - y0 + g * y1;
    m[4] = y2 - y0 + h * y2;
    m[5] = y0;
    m[6] = g;
    m[7] = h;
    m[8] = 1.0f;
  } else {
    // A parallelogram: an affine map.
    m[0] = x1 - x0;
    m[1] = x3 - x1;
    m[2] = x0;
    m[3] = y1 - y0;
    m[4] = y3 - y1;
    m[5] = y0;
    m[6] = 0.0f;
    m[7] = 0.0f;
    m[8] = 1.0f;
  }
  // den alone does not see corner 0: (0,0), (1,0), (2,0), (5,5) passes it
  // and still collapses the square onto a line.
  if (!warpUsable(m)) return 0;
  for (i32 i = 0; i < 9; ++i) out[i] = m[i];
  return 1;
}

// Corners 2 and 3 exchanged: both quadrilaterals of a quad-to-quad warp are
// built from the square's corners taken around its rim, which maps each
// source corner onto its destination corner all the same.
void warpCornersAround(f32 out[8], const f32 c[8]) {
  for (i32 i = 0; i < 4; ++i) out[i] = c[i];
  out[4] = c[6];
  out[5] = c[7];
  out[6] = c[4];
  out[7] = c[5];
}

}  // namespace

i32 warpSquareToQuad(f32 out[9], const f32 corners[8]) { return warpConstruct(out, corners); }

i32 warpQuadToSquare(f32 out[9], const f32 corners[8]) {
  f32 forward[9];
  if (!warpConstruct(forward, corners)) return 0;
  f32 inverse[9];
  if (!matrixInvert3x3(inverse, nullptr, forward) || !warpEntriesFinite(inverse)) return 0;
  for (i32 i = 0; i < 9; ++i) out[i] = inverse[i];
  return 1;
}

i32 warpQuadToQuad(f32 out[9], const f32 destination[8], const f32 source[8]) {
  f32 around[8];
  warpCornersAround(around, source);
  f32 fromSource[9];
  if (!warpConstruct(fromSource, around)) return 0;
  f32 toSquare[9];
  if (!matrixInvert3x3(toSquare, nullptr, fromSource) || !warpEntriesFinite(toSquare)) return 0;
  warpCornersAround(around, destination);
  f32 toDestination[9];
  if (!warpConstruct(toDestination, around)) return 0;
  f32 product[9];
  matrixMultiply(product, toDestination, toSquare);
  if (!warpEntriesFinite(product)) return 0;
  for (i32 i = 0; i < 9; ++i) out[i] = product[i];
  return 1;
}
