// Recognising the outlines the box shortcuts fill: a rectangle, and the ring
// a stroked rectangle's outline makes.
#include "raster/box_outlines.h"

#include <VG/openvg.h>

#include <initializer_list>

#include "raster/rasterizer_common.h"

namespace {

inline i64 pointX(u32 p) { return static_cast<i64>(rasterPointX(p)); }
inline i64 pointY(u32 p) { return static_cast<i64>(rasterPointY(p)); }

// The turn from side a->b to side b->c: 1 counter-clockwise, -1 clockwise, 0
// straight on.
inline i32 turnAt(u32 a, u32 b, u32 c) {
  const i64 cross =
      (pointX(b) - pointX(a)) * (pointY(c) - pointY(b)) - (pointY(b) - pointY(a)) * (pointX(c) - pointX(b));
  return (cross > 0) - (cross < 0);
}

// Whether four packed points have sides alternating between vertical and
// horizontal; their box then.
bool boxOf(const u32* p, RectExtent* box) {
  const u32 ax = rasterPointX(p[0]), ay = rasterPointY(p[0]);
  const u32 bx = rasterPointX(p[1]), by = rasterPointY(p[1]);
  const u32 cx = rasterPointX(p[2]), cy = rasterPointY(p[2]);
  const u32 dx = rasterPointX(p[3]), dy = rasterPointY(p[3]);
  const bool verticalFirst = ax == bx && by == cy && cx == dx && dy == ay;
  const bool horizontalFirst = ay == by && bx == cx && cy == dy && dx == ax;
  if (!verticalFirst && !horizontalFirst) return false;
  *box = RectExtent{minOf(ax, cx), maxOf(ax, cx), minOf(ay, cy), maxOf(ay, cy)};
  return true;
}

// The box of four packed points whose sides alternate between vertical and
// horizontal: 1 when they turn counter-clockwise, -1 clockwise, 0 when they
// are no such box or it is empty.
i32 boxTurn(const u32* p, RectExtent* box) {
  if (!boxOf(p, box) || box->x0 == box->x1 || box->y0 == box->y1) return 0;
  // The first side and the turn at its end give the direction.
  return turnAt(p[0], p[1], p[2]);
}

// The side of a bevelled outline at x: its vertical part from the points
// a and b, and the two bevels that end on it.
void bevelSideOf(const u32* p, u32 verticalAt, RingSide* side) {
  const u32 a = p[verticalAt], b = p[(verticalAt + 1) & 7];
  side->x = rasterPointX(a);
  side->yLow = minOf(rasterPointY(a), rasterPointY(b));
  side->yHigh = maxOf(rasterPointY(a), rasterPointY(b));
  // The bevels before a and after b, built from the walk's points as the
  // sweep builds the edges of every side.
  const u32 before = p[(verticalAt + 7) & 7], after = p[(verticalAt + 2) & 7];
  const bool aLow = rasterPointY(a) < rasterPointY(b);
  rasterEdgeMake(aLow ? &side->low : &side->high, before, a, 0);
  rasterEdgeMake(aLow ? &side->high : &side->low, b, after, 0);
}

// The outline of eight packed points that cuts the four corners of a box
// with diagonal sides: convex, its sides alternating between one along a
// side of the box (each side of the box once) and a diagonal one. 1 when it
// turns counter-clockwise, -1 clockwise, 0 when it is no such outline; fills
// the box and its left and right sides.
i32 bevelTurn(const u32* p, RectExtent* box, RingSide* left, RingSide* right) {
  *box = RectExtent{kFixedMax, 0, kFixedMax, 0};
  for (u32 i = 0; i < 8; ++i) {
    box->x0 = minOf(box->x0, rasterPointX(p[i]));
    box->x1 = maxOf(box->x1, rasterPointX(p[i]));
    box->y0 = minOf(box->y0, rasterPointY(p[i]));
    box->y1 = maxOf(box->y1, rasterPointY(p[i]));
  }
  const i32 turn = turnAt(p[7], p[0], p[1]);
  if (turn == 0) return 0;
  const bool firstAlong = rasterPointX(p[0]) == rasterPointX(p[1]) || rasterPointY(p[0]) == rasterPointY(p[1]);
  u32 boxSides = 0;
  u32 leftAt = 0, rightAt = 0;
  for (u32 i = 0; i < 8; ++i) {
    const u32 a = p[i], b = p[(i + 1) & 7];
    if (turnAt(a, b, p[(i + 2) & 7]) != turn) return 0;
    const bool vertical = rasterPointX(a) == rasterPointX(b);
    const bool horizontal = rasterPointY(a) == rasterPointY(b);
    // Sides along the box at every other place, diagonal ones between.
    const bool along = vertical || horizontal;
    if (along != (((i & 1) == 0) == firstAlong)) return 0;
    if (!along) continue;
    u32 bit = 0;
    if (vertical && rasterPointX(a) == box->x0) {
      bit = 1;
      leftAt = i;
    } else if (vertical && rasterPointX(a) == box->x1) {
      bit = 2;
      rightAt = i;
    } else if (horizontal && rasterPointY(a) == box->y0) {
      bit = 4;
    } else if (horizontal && rasterPointY(a) == box->y1) {
      bit = 8;
    }
    if (bit == 0 || (boxSides & bit)) return 0;
    boxSides |= bit;
  }
  if (boxSides != 15) return 0;
  bevelSideOf(p, leftAt, left);
  bevelSideOf(p, rightAt, right);
  return turn;
}

// Whether packed point q lies strictly inside the bevelled box: right of the
// left side's bevels and left of the right side's (the box itself is
// checked apart).
inline bool insideBevels(const RingExtent& ring, u32 q) {
  auto side = [q](const RasterEdge& e) {
    return turnAt(e.lower, e.upper, q);  // 1: left of the edge going up
  };
  return side(ring.left.low) < 0 && side(ring.left.high) < 0 && side(ring.right.low) > 0 && side(ring.right.high) > 0;
}

// Whether packed point q lies strictly inside the outer outline.
inline bool insideOuter(const RingExtent& ring, u32 q) {
  const RectExtent& o = ring.outer;
  const u32 x = rasterPointX(q), y = rasterPointY(q);
  return x > o.x0 && x < o.x1 && y > o.y0 && y < o.y1 && (!ring.bevelled || insideBevels(ring, q));
}

// Whether x lies on the lower half of [lo, hi].
inline bool nearLow(u32 x, u32 lo, u32 hi) { return 2 * static_cast<i64>(x - lo) < static_cast<i64>(hi - lo); }

// A corner of the hole of a ring as the polygon walks it: the corner itself
// (count 1), or three points that run past it along the incoming side, turn
// out to a point diagonally off the corner and come back along the outgoing
// side (count 3): the inner side of a wide stroke's join.
struct RingCorner {
  u32 first;   // index of its first point in the hole's walk
  u32 count;   // 1 or 3
  u32 corner;  // packed
};

// i mod m for i < 2m.
inline u32 ringWrap(u32 i, u32 m) { return i >= m ? i - m : i; }

// 1 when x lies between a and b, in either order.
inline bool ringBetween(u32 x, u32 a, u32 b) { return minOf(a, b) <= x && x <= maxOf(a, b); }

// Whether the join from the hole's first point h0 (a corner of its own) to
// the outer walk's first point o0 can meet no edge of the hole but at h0:
// it runs outwards in both directions from that corner, and its box is
// apart from that of every non-horizontal hole side not ending at h0. Two
// edges that cross cut the sweep's band there into strips, which a bevel
// crossing that band would feel.
bool bevelJoinClear(const u32* hole, u32 m, const RectExtent& box, u32 o0) {
  const u32 h0 = hole[0];
  const bool outX =
      rasterPointX(h0) == box.x0 ? rasterPointX(o0) <= rasterPointX(h0) : rasterPointX(o0) >= rasterPointX(h0);
  const bool outY =
      rasterPointY(h0) == box.y0 ? rasterPointY(o0) <= rasterPointY(h0) : rasterPointY(o0) >= rasterPointY(h0);
  if (!outX || !outY) return false;
  const u32 jx0 = minOf(rasterPointX(h0), rasterPointX(o0)), jx1 = maxOf(rasterPointX(h0), rasterPointX(o0));
  const u32 jy0 = minOf(rasterPointY(h0), rasterPointY(o0)), jy1 = maxOf(rasterPointY(h0), rasterPointY(o0));
  for (u32 i = 1; i + 1 < m; ++i) {
    const u32 a = hole[i], b = hole[i + 1];
    if (rasterPointY(a) == rasterPointY(b)) continue;
    const bool apartX = maxOf(rasterPointX(a), rasterPointX(b)) < jx0 || minOf(rasterPointX(a), rasterPointX(b)) > jx1;
    const bool apartY = maxOf(rasterPointY(a), rasterPointY(b)) < jy0 || minOf(rasterPointY(a), rasterPointY(b)) > jy1;
    if (!apartX && !apartY) return false;
  }
  return true;
}

// Reads the hole's walk of m points as four corners from `start` on; each
// corner turns the hole's way (`turn`), each three-point one the other way at
// all three points. Checks that the corners make a box strictly inside the
// outer outline, that every three-point corner's loop lies outside the box
// and strictly inside the outer outline on the lines of the box's sides,
// and that the polygon's joining edges, from the hole's first point to the
// outer walk's first point, stay in one corner between the two outlines.
// The walk then winds once around the hole and once the other way around
// each loop: the loops add to the outer outline's winding, the hole cancels
// it. Loops wind twice, so they need the non-zero rule.
i32 ringCorners(const u32* hole, const i32* turns, u32 m, u32 start, i32 turn, u32 outerStart, i32 fillRule,
                RingExtent* ring) {
  const RectExtent& outer = ring->outer;
  RectExtent* box = &ring->hole;
  RingCorner corners[4];
  u32 k = 0;
  for (u32 i = 0; i < m;) {
    const u32 at = ringWrap(start + i, m);
    if (k == 4) return 0;
    if (turns[at] == turn) {
      corners[k++] = RingCorner{at, 1, hole[at]};
      i += 1;
      continue;
    }
    if (i + 3 > m || turns[ringWrap(at + 1, m)] == turn || turns[ringWrap(at + 2, m)] == turn) return 0;
    const u32 a = hole[at], apex = hole[ringWrap(at + 1, m)], b = hole[ringWrap(at + 2, m)];
    const u32 cx = rasterPointX(a) + rasterPointX(b) - rasterPointX(apex);
    const u32 cy = rasterPointY(a) + rasterPointY(b) - rasterPointY(apex);
    corners[k++] = RingCorner{at, 3, rasterPointPack(cx, cy)};
    i += 3;
  }
  if (k != 4) return 0;
  const u32 cornerPoints[4] = {corners[0].corner, corners[1].corner, corners[2].corner, corners[3].corner};
  if (boxTurn(cornerPoints, box) != turn) return 0;
  for (const u32 c : cornerPoints)
    if (!insideOuter(*ring, c)) return 0;
  RingCorner startCorner{};
  for (u32 j = 0; j < 4; ++j) {
    const RingCorner& c = corners[j];
    if (c.first == 0 || c.first + c.count > m) startCorner = c;
    if (c.count == 1) continue;
    if (fillRule != VG_NON_ZERO) return 0;
    const u32 before = hole[ringWrap(c.first + m - 1, m)], a = hole[c.first], apex = hole[ringWrap(c.first + 1, m)];
    const u32 b = hole[ringWrap(c.first + 2, m)], after = hole[ringWrap(c.first + 3, m)];
    const u32 cx = rasterPointX(c.corner), cy = rasterPointY(c.corner);
    const u32 px = rasterPointX(apex), py = rasterPointY(apex);
    const bool offX = cx == box->x0 ? px < cx : px > cx;
    const bool offY = cy == box->y0 ? py < cy : py > cy;
    const bool inOuter = insideOuter(*ring, apex) && insideOuter(*ring, a) && insideOuter(*ring, b);
    const bool onSides = ringBetween(cx, rasterPointX(before), rasterPointX(a)) &&
                         ringBetween(cy, rasterPointY(before), rasterPointY(a)) &&
                         ringBetween(cx, rasterPointX(b), rasterPointX(after)) &&
                         ringBetween(cy, rasterPointY(b), rasterPointY(after));
    if (!offX || !offY || !inOuter || !onSides) return 0;
  }
  // The outer walk's first point and the hole's lie towards the same
  // corner of the two boxes.
  const u32 sx = rasterPointX(startCorner.corner), sy = rasterPointY(startCorner.corner);
  const bool sameX = nearLow(rasterPointX(outerStart), outer.x0, outer.x1) == (sx == box->x0);
  const bool sameY = nearLow(rasterPointY(outerStart), outer.y0, outer.y1) == (sy == box->y0);
  if (!sameX || !sameY) return 0;
  if (!ring->bevelled) return 1;
  return startCorner.first == 0 && startCorner.count == 1 && bevelJoinClear(hole, m, *box, outerStart) ? 1 : 0;
}

// The ring of an outer walk of k points (4: a box, 8: a bevelled box) and a
// hole walked in m points, the polygon joining them between their first
// points.
i32 ringOf(const u32* outerPoints, u32 k, const u32* hole, u32 m, i32 fillRule, RingExtent* out) {
  constexpr u32 kMaxHolePoints = 12;
  if (m < 4 || m > kMaxHolePoints || (m & 1)) return 0;
  out->bevelled = k == 8;
  const i32 outerTurn =
      k == 8 ? bevelTurn(outerPoints, &out->outer, &out->left, &out->right) : boxTurn(outerPoints, &out->outer);
  if (outerTurn == 0) return 0;
  // Sides alternate between horizontal and vertical, none empty; the turn
  // at every point.
  i32 turns[kMaxHolePoints];
  for (u32 i = 0; i < m; ++i) {
    const u32 prev = hole[ringWrap(i + m - 1, m)], at = hole[i], next = hole[ringWrap(i + 1, m)];
    const i64 ux = pointX(at) - pointX(prev), uy = pointY(at) - pointY(prev);
    const i64 vx = pointX(next) - pointX(at), vy = pointY(next) - pointY(at);
    if ((ux == 0) == (uy == 0) || (vx == 0) == (vy == 0) || (ux == 0) == (vx == 0)) return 0;
    turns[i] = ux * vy - uy * vx > 0 ? 1 : -1;
  }
  // Corners start after a point turning the hole's way; with none, the
  // walk is four loops and starts at one of its first three points.
  const i32 turn = -outerTurn;
  u32 first = m;
  for (u32 i = 0; i < m && first == m; ++i)
    if (turns[i] == turn) first = ringWrap(i + 1, m);
  const u32 tries = first == m ? 3 : 1;
  if (first == m) first = 0;
  for (u32 t = 0; t < tries; ++t) {
    if (ringCorners(hole, turns, m, ringWrap(first + t, m), turn, outerPoints[0], fillRule, out)) return 1;
  }
  return 0;
}

// The distinct heights of the n points, highest first.
void ringHeights(const u32* p, u32 n, RingExtent* ring) {
  u32 count = 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 y = rasterPointY(p[i]);
    u32 j = count;
    while (j > 0 && ring->heights[j - 1] < y) --j;
    if (j > 0 && ring->heights[j - 1] == y) continue;
    for (u32 t = count; t > j; --t) ring->heights[t] = ring->heights[t - 1];
    ring->heights[j] = y;
    ++count;
  }
  ring->heightCount = count;
}

// Whether, in every band the bevels cross, the span boundaries come in x
// order at the band's top and bottom: left side, the hole's sides where the
// hole is, right side. The event sweep raises a boundary left of the one
// before it to that one; where none is, its cells are those of the sides
// and the hole alone.
bool bevelBandsOrdered(const RingExtent& ring) {
  const u32 middleLow = maxOf(ring.left.yLow, ring.right.yLow);
  const u32 middleHigh = minOf(ring.left.yHigh, ring.right.yHigh);
  if (middleLow > middleHigh) return false;
  const RectExtent& hole = ring.hole;
  auto bandOrdered = [&](u32 b, u32 t) {
    const bool inHole = b >= hole.y0 && t <= hole.y1;
    for (const u32 y : {b, t}) {
      const u32 l = ringSideX(ring.left, b, y), r = ringSideX(ring.right, b, y);
      if (inHole ? (l > hole.x0 || hole.x1 > r) : l > r) return false;
    }
    return true;
  };
  for (u32 t = ring.outer.y1; t > middleHigh;) {
    const u32 b = ringBandBelow(ring, t, middleHigh);
    if (!bandOrdered(b, t)) return false;
    t = b;
  }
  for (u32 t = middleLow; t > ring.outer.y0;) {
    const u32 b = ringBandBelow(ring, t, ring.outer.y0);
    if (!bandOrdered(b, t)) return false;
    t = b;
  }
  return true;
}

}  // namespace

i32 boxRectangleOf(const Rasterizer* r, RectExtent* out) {
  if (r->layerMode || r->contourCounts.count != 1 || r->points.count != 4 || r->contourCounts.items[0] != 4) return 0;
  return boxOf(r->points.items, out) ? 1 : 0;
}

// The polygon is [o0 .. o(k-1) o0 h0 ... h0] or [h0 ... h0 o0 .. o(k-1) o0]:
// the outer walk and the hole's, each closed on its first point, the one
// following the other. The two edges that join them run along one line in
// opposite directions and cancel, so the polygon covers the outer outline
// less the hole. That is how a closed rectangle's stroke outline comes with
// mitred or bevelled corners.
i32 boxRingOf(const Rasterizer* r, i32 fillRule, RingExtent* out) {
  if (r->layerMode || r->contourCounts.count != 1) return 0;
  const u32 n = r->points.count;
  if (n < 10 || n > kRingMaxPoints || r->contourCounts.items[0] != n) return 0;
  const u32* p = r->points.items;
  for (const u32 k : {4u, 8u}) {
    if (n < k + 6) continue;
    const u32 m = n - k - 2;
    const bool found = (p[k] == p[0] && p[n - 1] == p[k + 1] && ringOf(p, k, p + k + 1, m, fillRule, out)) ||
                       (p[m] == p[0] && p[n - 1] == p[m + 1] && ringOf(p + m + 1, k, p, m, fillRule, out));
    if (found) {
      // Only the rows the bevels cross are cut at the points' heights.
      if (!out->bevelled) {
        out->heightCount = 0;
        return 1;
      }
      ringHeights(p, n, out);
      return bevelBandsOrdered(*out) ? 1 : 0;
    }
  }
  return 0;
}
