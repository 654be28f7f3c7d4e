// The proper-crossing test of two straight edges of the exact-area sweep,
// and the quick test that rules it out for edges apart in x.
#pragma once

#include "raster/rasterizer.h"
#include "utils/numeric.h"

// The sides of two edges, A and B, from their upper ends. With dA = A.lower
// - A.upper, dB = B.lower - B.upper, w = B.upper - A.upper and cross(u, v) =
// u.x v.y - u.y v.x, B's ends lie on the sides sB1 = cross(dA, w) and sB2 =
// sB1 + h of A (h = cross(dA, dB)), and A's ends on the sides sA1 =
// cross(w, dB) and sA2 = sA1 - h of B; the products are taken in 64 bits,
// their differences can pass 2^31 for far-apart edges of a clipped polygon.
struct EdgePairSides {
  i64 h;
  i64 sA1;
  i64 sB1;
};

inline EdgePairSides rasterEdgePairSides(const RasterEdge* a, const RasterEdge* b) {
  const i64 ax = rasterPointX(a->upper), ay = rasterPointY(a->upper);
  const i64 bx = rasterPointX(b->upper), by = rasterPointY(b->upper);
  const i64 dax = static_cast<i64>(rasterPointX(a->lower)) - ax, day = static_cast<i64>(rasterPointY(a->lower)) - ay;
  const i64 dbx = static_cast<i64>(rasterPointX(b->lower)) - bx, dby = static_cast<i64>(rasterPointY(b->lower)) - by;
  const i64 wx = bx - ax, wy = by - ay;
  return EdgePairSides{dax * dby - day * dbx, wx * dby - wy * dbx, dax * wy - day * wx};
}

// Whether the edges cross properly: each pair of sides has opposite,
// non-zero signs (touching at an end point or overlapping collinearly is no
// crossing). The sides of 16-bit coordinates stay below 2^34, so their signs
// are told without their products: with h negative, B's sides fall from
// sB1 > 0 to sB2 = sB1 + h < 0 and A's rise from sA1 < 0 to sA2 = sA1 - h
// > 0 (four values of one sign, whose AND is then negative, and only then);
// with h positive every sign turns. No branch per sign: the outcome is as
// good as random.
inline i64 rasterEdgeSidesCrossSign(i64 h, i64 sA1, i64 sB1) { return -sB1 & (sB1 + h) & sA1 & (h - sA1); }

// Whether the edges cross properly with h negative: A, left of B above the
// crossing, lies right of B below it.
inline i32 rasterEdgeSidesCrossFalling(const EdgePairSides& s) {
  return static_cast<i32>(static_cast<u64>(rasterEdgeSidesCrossSign(s.h, s.sA1, s.sB1)) >> 63);
}

inline i32 rasterEdgeSidesCross(const EdgePairSides& s) {
  const i64 either = rasterEdgeSidesCrossSign(s.h, s.sA1, s.sB1) | rasterEdgeSidesCrossSign(-s.h, -s.sA1, -s.sB1);
  return static_cast<i32>(static_cast<u64>(either) >> 63);
}

// Whether the x ranges of the two edges meet in one x at most. Such edges
// never cross properly: a common point is then an end of one of them, or
// both lie on one vertical line. Cheaper than the sides, and the rule for
// the neighbours of a small shape, whose sides lie apart.
inline i32 rasterEdgesApartInX(const RasterEdge* a, const RasterEdge* b) {
  const u32 a0 = rasterPointX(a->upper), a1 = rasterPointX(a->lower);
  const u32 b0 = rasterPointX(b->upper), b1 = rasterPointX(b->lower);
  return (maxOf(a0, a1) <= minOf(b0, b1)) | (maxOf(b0, b1) <= minOf(a0, a1));
}
