// The stroker's outline primitives: caps, joins (round arcs, miters,
// bevels and the split outline of wide strokes), contour and run cursors,
// and the walk of one undashed contour.
#include "backend/stroke_outline.h"

#include <cmath>

#include <VG/openvg.h>

#include "backend/flatten_slot.h"
#include "geometry/lines.h"

namespace {

constexpr f32 kPi = 3.14159265f;
// Round joins and caps never take more points than this.
constexpr i32 kRoundArcMaxPoints = 256;

Point2 add(Point2 a, Point2 b) { return {a.x + b.x, a.y + b.y}; }
Point2 sub(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }
Point2 scaled(Point2 a, f32 k) { return {a.x * k, a.y * k}; }
Point2 midpoint(Point2 a, Point2 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }
Point2 mirrored(Point2 p, Point2 centre) { return {2.0f * centre.x - p.x, 2.0f * centre.y - p.y}; }
f32 dot(Point2 a, Point2 b) { return a.x * b.x + a.y * b.y; }
f32 cross(Point2 a, Point2 b) { return a.x * b.y - a.y * b.x; }

// Offsets of p by the half width to the left and to the right of d.
Point2 leftOffset(Point2 p, Point2 d, f32 hw) { return {p.x - hw * d.y, p.y + hw * d.x}; }
Point2 rightOffset(Point2 p, Point2 d, f32 hw) { return {p.x + hw * d.y, p.y - hw * d.x}; }

// The angle between two unit directions, robust at the ends of acos.
f32 turnAngle(Point2 dIn, Point2 dOut) {
  const f32 c = dot(dIn, dOut);
  if (c <= -1.0f) return kPi;
  if (c >= 1.0f) return 0.0f;
  if (!(c == c)) return 0.0f;
  return std::acos(c);
}

// Appends one element: 0 when the array could not grow (its sticky
// allocFailed flag is then set). Outlines of long dashed paths run to
// millions of points; the arrays grow geometrically, so appending stays
// linear.
template <typename T>
i32 put(GrowableArray<T>* array, T value) {
  return arrayAppend(array, value);
}

// The last point of a non-empty array. Every caller first checks that the
// array has a point: a failed append leaves an array shorter than the walk
// expects, and a build stops at the first one (strokeFailed).
Point2 lastOf(const GrowableArray<Point2>* array) { return array->items[array->count - 1]; }

// Appends an arc of `angle` radians around c from a to b. Few steps give
// the chord's midpoint (a join seen from far away needs no more), or with
// `keepEnds` at least both ends: a cap must keep the full width of the line
// however thin it is.
void strokeRoundArc(GrowableArray<Point2>* array, Point2 c, Point2 a, Point2 b, i32 counterClockwise, f32 angle,
                    f32 stepsPerRadian, i32 keepEnds) {
  i32 m = floatToInt32(angle * stepsPerRadian);
  if (m <= 1 && keepEnds) m = 2;
  if (m <= 1) {
    put(array, midpoint(a, b));
    return;
  }
  if (!put(array, a)) return;
  if (m > 2) {
    const i32 k = minOf(m, kRoundArcMaxPoints);
    const f32 step = (counterClockwise ? angle : -angle) / static_cast<f32>(k - 1);
    const f32 cs = std::cos(step);
    const f32 sn = std::sin(step);
    Point2 v = sub(a, c);
    for (i32 i = 0; i < k - 2; ++i) {
      v = Point2{v.x * cs - v.y * sn, v.x * sn + v.y * cs};
      if (!put(array, add(c, v))) return;
    }
  }
  put(array, b);
}

// A wide stroke bends around a vertex inside a curve more tightly than its
// half width, so its inner offsets cross over: the outline is cut there
// into the polygon so far (closed across the previous vertex), the wedge
// of the round join on each side of the vertex, and a fresh polygon that
// starts at the outgoing edge's offsets.
void strokeSplit(StrokeScratch* s, const StrokeParams* params, Point2 p, Point2 dIn, Point2 dOut, i32 leftTurn) {
  const f32 hw = params->halfWidth;
  const Point2 li = leftOffset(p, dIn, hw), ri = rightOffset(p, dIn, hw);
  const Point2 lo = leftOffset(p, dOut, hw), ro = rightOffset(p, dOut, hw);
  // A turn of one step takes the chords' midpoints whatever its angle (as
  // strokeJoin's round joins do): the angle is then left at 0.
  const f32 a = dot(dIn, dOut) > params->roundMidpointCos ? 0.0f : turnAngle(dIn, dOut);
  const f32 spr = params->stepsPerRadian;
  GrowableArray<Point2>* outline = &s->outline;
  if (strokeFailed(s)) return;

  Point2 left, right;
  if (s->rightSide.count > 0) {
    left = lastOf(outline);
    right = lastOf(&s->rightSide);
    strokeOutlineClose(s);
  } else if (s->pendingValid) {
    left = s->pending[0];
    right = s->pending[1];
  } else if (outline->count > s->polyStart) {
    // Only a start cap so far: it runs from the right offset to the left one.
    left = lastOf(outline);
    right = outline->items[s->polyStart];
    strokeOutlineClose(s);
  } else {
    left = li;
    right = ri;
  }
  const Point2 centre = midpoint(left, right);
  if (strokeFailed(s)) return;

  if (outline->count == s->polyStart) {
    put(outline, right);
    put(outline, centre);
    put(outline, left);
  }
  put(outline, li);
  if (leftTurn) {
    put(outline, p);
    put(outline, ro);
    strokeRoundArc(outline, p, ro, ri, 0, a, spr, 0);
  } else {
    strokeRoundArc(outline, p, li, lo, 0, a, spr, 0);
    put(outline, lo);
    put(outline, p);
  }
  put(outline, ri);
  strokeOutlineClose(s);
  if (strokeFailed(s)) return;

  put(outline, p);
  if (leftTurn) {
    put(outline, lo);
    strokeRoundArc(outline, p, lo, li, 0, a, spr, 0);
    put(outline, li);
  } else {
    put(outline, ri);
    strokeRoundArc(outline, p, ri, ro, 0, a, spr, 0);
    put(outline, ro);
  }
  strokeOutlineClose(s);

  s->pending[0] = lo;
  s->pending[1] = ro;
  s->pending[2] = p;
  s->pendingValid = 1;
}

}  // namespace
f32 strokeRoundArcMidpointCos(f32 stepsPerRadian) {
  // An angle below x = 0.99 * 2 / stepsPerRadian gives at most one step even
  // after acos and the product each round (by far less than 1%): its
  // cosine lies above cos x, which the bound keeps above in turn.
  if (!(stepsPerRadian > 0.0f)) return 2.0f;
  const double x = 1.98 / static_cast<double>(stepsPerRadian);
  const double x2 = x * x;
  const double bound = 1.0 - x2 / 2.0 + x2 * x2 / 24.0;
  if (!(bound < 1.0)) return 2.0f;
  f32 rounded = static_cast<f32>(bound);
  if (static_cast<double>(rounded) < bound) rounded = std::nextafter(rounded, 2.0f);
  return rounded;
}

u32 strokeRunTake(StrokeRunCursor* cursor) {
  cursor->left = cursor->next < cursor->count ? cursor->runs[cursor->next++] : 0;
  return cursor->left;
}

i32 strokeRunPassVertex(StrokeRunCursor* cursor) {
  if (cursor->left > 0) --cursor->left;
  return cursor->left == 0 ? 1 : 0;
}

i32 strokeContourNext(StrokeContourCursor* cursor, const Point2** points, u32* n, i32* closed) {
  const FlattenCacheSlot* slot = cursor->slot;
  while (cursor->index < slot->contourCounts.count) {
    const u32 k = cursor->index++;
    const u32 count = minOf(slot->contourCounts.items[k], slot->points.count - cursor->first);
    *points = slot->points.items + cursor->first;
    *n = count;
    *closed = k < slot->contourClosed.count ? slot->contourClosed.items[k] : 0;
    cursor->first += count;
    if (count > 0) return 1;
  }
  return 0;
}

Point2 strokeDirection(Point2 a, Point2 b, f32* length) {
  const Point2 d = sub(b, a);
  // In double precision the squares of the largest floats do not overflow.
  const double dx = d.x, dy = d.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (!(len > kGeometryEpsilon) || !(len <= FLT_MAX)) {
    *length = 0.0f;
    return {0.0f, 0.0f};
  }
  *length = static_cast<f32>(len);
  return {static_cast<f32>(dx / len), static_cast<f32>(dy / len)};
}

void strokePolygonBegin(StrokeScratch* s) {
  s->rightSide.count = 0;
  s->pendingValid = 0;
}

void strokeCap(StrokeScratch* s, const StrokeParams* params, Point2 p, Point2 d, i32 capStyle) {
  if (strokeFailed(s)) return;
  const f32 hw = params->halfWidth;
  if (s->pendingValid) {
    put(&s->outline, s->pending[1]);
    put(&s->outline, s->pending[0]);
    s->pendingValid = 0;
  }
  const Point2 a = leftOffset(p, d, hw);
  const Point2 b = rightOffset(p, d, hw);
  switch (capStyle) {
    case VG_CAP_BUTT:
      put(&s->outline, a);
      put(&s->outline, b);
      break;
    case VG_CAP_SQUARE:
      put(&s->outline, add(a, scaled(d, hw)));
      put(&s->outline, add(b, scaled(d, hw)));
      break;
    case VG_CAP_ROUND:
      strokeRoundArc(&s->outline, p, a, b, 0, kPi, params->stepsPerRadian, 1);
      break;
    default:
      break;
  }
}

void strokeJoin(StrokeScratch* s, const StrokeParams* params, f32 lenIn, f32 lenOut, Point2 p, Point2 dIn, Point2 dOut,
                i32 noLengths, i32 userJoin) {
  if (strokeFailed(s)) return;
  const f32 hw = params->halfWidth;
  const i32 leftTurn = cross(dIn, dOut) > 0.0f ? 1 : 0;
  GrowableArray<Point2>* inner = leftTurn ? &s->outline : &s->rightSide;
  GrowableArray<Point2>* outer = leftTurn ? &s->rightSide : &s->outline;
  const Point2 ii = leftTurn ? leftOffset(p, dIn, hw) : rightOffset(p, dIn, hw);
  const Point2 io = leftTurn ? leftOffset(p, dOut, hw) : rightOffset(p, dOut, hw);
  const Point2 oi = mirrored(ii, p);
  const Point2 oo = mirrored(io, p);
  const i32 style = userJoin ? params->key.join : VG_JOIN_ROUND;

  // Where the inner offset lines meet; mirrored through the vertex it is
  // where the outer ones meet, the miter point.
  f32 t[2] = {0.0f, 0.0f};
  i32 code = kLineIntersectParallel;
  const f32 lineIn[4] = {ii.x, ii.y, -dIn.x, -dIn.y};
  const f32 lineOut[4] = {io.x, io.y, dOut.x, dOut.y};
  const i32 meet = lineLineIntersect(t, &code, lineIn, lineOut) && code == kLineIntersectPoint;
  const Point2 x = sub(ii, scaled(dIn, t[0]));

  i32 useCorner = 0;
  if (!noLengths && meet && t[0] >= 0.0f && t[0] <= lenIn && t[1] >= 0.0f && t[1] <= lenOut) {
    useCorner = 1;
    if (!params->key.thin) {
      // A wide stroke takes the corner only when it lies ahead of the inner
      // side so far and the incoming edge is long enough to reach it;
      // otherwise the offsets (through the vertex) keep the side simple.
      const i32 innerHasPoint = leftTurn ? s->outline.count > s->polyStart : s->rightSide.count > 0;
      if (innerHasPoint && !(dot(dOut, sub(x, lastOf(inner))) > 0.0f)) useCorner = 0;
      const Point2 q = add(io, scaled(dIn, lenIn));
      if ((cross(sub(ii, p), sub(q, p)) > 0.0f ? 1 : 0) == leftTurn) useCorner = 0;
    }
  }
  if (useCorner) {
    put(inner, x);
  } else if (params->key.thin) {
    put(inner, ii);
    put(inner, io);
  } else if (userJoin) {
    put(inner, ii);
    put(inner, p);
    put(inner, io);
  } else {
    strokeSplit(s, params, p, dIn, dOut, leftTurn);
    return;
  }

  if (s->pendingValid) {
    // The polygon opened by a split starts at these offsets; the order keeps
    // its boundary continuous once the right side is reversed.
    if (outer == &s->outline) {
      put(outer, s->pending[1]);
      put(outer, s->pending[0]);
    } else {
      put(outer, s->pending[0]);
      put(outer, s->pending[1]);
    }
  }

  switch (style) {
    case VG_JOIN_ROUND:
      // Most joins inside a curve turn too little for a second step: the
      // chord's midpoint, as strokeRoundArc gives it, without the angle.
      if (dot(dIn, dOut) > params->roundMidpointCos) {
        put(outer, midpoint(oi, oo));
        break;
      }
      strokeRoundArc(outer, p, oi, oo, leftTurn, turnAngle(dIn, dOut), params->stepsPerRadian, 0);
      break;
    case VG_JOIN_MITER: {
      const Point2 m = mirrored(x, p);
      const Point2 reach = sub(m, p);
      if (meet && dot(reach, reach) <= params->miterReachSq) {
        put(outer, m);
        break;
      }
      put(outer, oi);
      put(outer, oo);
      break;
    }
    default:
      put(outer, oi);
      put(outer, oo);
      break;
  }
  s->pendingValid = 0;
}

void strokeOutlineClose(StrokeScratch* s) {
  GrowableArray<Point2>* outline = &s->outline;
  if (strokeFailed(s)) return;
  const u32 left = outline->count - s->polyStart;
  const u32 right = s->rightSide.count;
  if (left < 3 && right == 0) {
    outline->count = s->polyStart;
    return;
  }
  if (arrayEnsureRoom(outline, right)) {
    for (u32 i = 0; i < right; ++i) outline->items[outline->count++] = s->rightSide.items[right - 1 - i];
    put(&s->polyCounts, outline->count - s->polyStart);
  }
  s->rightSide.count = 0;
  s->polyStart = outline->count;
}

i32 strokeFailed(const StrokeScratch* s) {
  return (s->outline.allocFailed | s->rightSide.allocFailed | s->polyCounts.allocFailed) ? 1 : 0;
}

i32 strokeScratchHealthy(StrokeScratch* s) {
  const i32 failed = s->outline.allocFailed | s->rightSide.allocFailed | s->polyCounts.allocFailed;
  s->outline.allocFailed = 0;
  s->rightSide.allocFailed = 0;
  s->polyCounts.allocFailed = 0;
  return failed ? 0 : 1;
}

i32 strokeContour(StrokeScratch* s, const StrokeParams* params, StrokeRunCursor* runs, const Point2* points, u32 n,
                  i32 closed) {
  strokePolygonBegin(s);
  strokeRunTake(runs);
  // Each edge's direction is taken once: the edge out of one vertex is the
  // edge into the next.
  f32 lenEdge, lenClose = 0.0f;
  Point2 dEdge = strokeDirection(points[0], points[1], &lenEdge);
  Point2 dClose{0.0f, 0.0f};
  Point2 firstLeft = points[0], firstRight = points[0];
  if (!closed) {
    f32 lenBack;
    strokeCap(s, params, points[0], strokeDirection(points[1], points[0], &lenBack), params->key.startCap);
  } else {
    dClose = strokeDirection(points[n - 1], points[0], &lenClose);
    strokeJoin(s, params, lenClose, lenEdge, points[0], dClose, dEdge, 0, 1);
    if (s->outline.count > s->polyStart) firstLeft = s->outline.items[s->polyStart];
    if (s->rightSide.count > 0) firstRight = s->rightSide.items[0];
  }
  for (u32 i = 1; i + 1 < n; ++i) {
    const Point2 dIn = dEdge;
    const f32 lenIn = lenEdge;
    dEdge = strokeDirection(points[i], points[i + 1], &lenEdge);
    const i32 segmentEnd = strokeRunPassVertex(runs);
    if (segmentEnd) strokeRunTake(runs);
    strokeJoin(s, params, lenIn, lenEdge, points[i], dIn, dEdge, 0, segmentEnd);
  }
  const i32 lastEnds = strokeRunPassVertex(runs);
  if (!closed) {
    strokeCap(s, params, points[n - 1], dEdge, params->key.endCap);
  } else {
    strokeJoin(s, params, lenEdge, lenClose, points[n - 1], dEdge, dClose, 0, 1);
    // The bridge from the left ring to the right ring: filled non-zero,
    // the one polygon is the band between them.
    put(&s->outline, firstLeft);
    put(&s->outline, firstRight);
    if (lastEnds) strokeRunTake(runs);  // the closing edge's own run
  }
  strokeOutlineClose(s);
  return strokeScratchHealthy(s);
}

i32 strokeDotContour(StrokeScratch* s, const StrokeParams* params, StrokeRunCursor* runs, Point2 point) {
  strokePolygonBegin(s);
  strokeRunTake(runs);
  strokeCap(s, params, point, Point2{-1.0f, 0.0f}, params->key.startCap);
  strokeCap(s, params, point, Point2{1.0f, 0.0f}, params->key.endCap);
  strokeOutlineClose(s);
  return strokeScratchHealthy(s);
}

// ---------------------------------------------------------------------------
// Builds
