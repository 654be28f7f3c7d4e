#include "objects/vgpathflatten.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "curves/bezier.h"
#include "curves/ellipse_arc.h"
#include "objects/vgcontext.h"
#include "objects/vgpathsegments.h"

namespace {

// Consecutive points closer than this on both axes are stored once.
constexpr f32 kPointMergeDistance = 2.3841858e-7f;  // 2^-22
// The last point appended before anything was: far from every real point.
constexpr Point2 kNoPoint = {-FLT_MAX, -FLT_MAX};

// Room reserved per contour in the contour arrays of a slot before building.
constexpr u32 kContourRoom = 4;

// A hull this close to the border of a view counts as reaching out of it:
// the slot's hull and the builder's per-curve test round differently.
constexpr double kHullMargin = 1.0;

i32 keyIsNormal(f32 value) { return value >= FLT_MIN && value <= FLT_MAX; }

i32 pointsNear(Point2 a, Point2 b) {
  return std::fabs(a.x - b.x) <= kPointMergeDistance && std::fabs(a.y - b.y) <= kPointMergeDistance;
}

i32 slotFailed(const FlattenCacheSlot* slot) {
  return slot->points.allocFailed || slot->contourCounts.allocFailed || slot->contourClosed.allocFailed ||
         slot->segmentRuns.allocFailed;
}

void slotClearFailures(FlattenCacheSlot* slot) {
  slot->points.allocFailed = 0;
  slot->contourCounts.allocFailed = 0;
  slot->contourClosed.allocFailed = 0;
  slot->segmentRuns.allocFailed = 0;
}

template <typename T>
i32 reserveAtLeast(GrowableArray<T>* array, size_t n) {
  if (n > UINT32_MAX) {
    array->allocFailed = 1;
    return 0;
  }
  if (array->capacity >= n) return 1;
  return arrayReserveExact(array, static_cast<u32>(n));
}

// Room for a typical build at once, so that a path of straight segments
// grows none of its arrays while being flattened. The sizes are checked: a
// count whose room does not fit fails like an allocation.
i32 slotReserve(FlattenCacheSlot* slot, u32 segmentCount) {
  size_t pointRoom;
  size_t runRoom;
  if (!sizeMulChecked(segmentCount, 2, &pointRoom)) {
    slot->points.allocFailed = 1;
    return 0;
  }
  if (!sizeAddChecked(segmentCount, 1, &runRoom)) {
    slot->segmentRuns.allocFailed = 1;
    return 0;
  }
  return reserveAtLeast(&slot->points, pointRoom) && reserveAtLeast(&slot->contourCounts, kContourRoom) &&
         reserveAtLeast(&slot->contourClosed, kContourRoom) && reserveAtLeast(&slot->segmentRuns, runRoom);
}

// The slot to rebuild for `key`: the first empty one, else the one whose
// nearer range end lies farthest from the key (the lowest index on a tie).
u32 flattenSlotChoose(const PathObject* path, f32 key) {
  u32 chosen = 0;
  f32 farthest = -1.0f;
  for (u32 i = 0; i < kFlattenSlotCount; ++i) {
    const FlattenCacheSlot* slot = &path->flattenSlots[i];
    if (slot->rangeLo < 0.0f) return i;
    const f32 distance = minOf(std::fabs(key - slot->rangeLo), std::fabs(key - slot->rangeHi));
    if (distance > farthest) {
      farthest = distance;
      chosen = i;
    }
  }
  return chosen;
}

i32 viewEqual(const FlattenView& a, const FlattenView& b) {
  for (int i = 0; i < 6; ++i) {
    if (a.matrix[i] != b.matrix[i]) return 0;
  }
  return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY && a.pieceSide == b.pieceSide;
}

// 1 when a build for `view` would give the slot's polylines: the slot was
// built for that very view, or it follows every curve and the view would
// cut none of them (all control points well inside its box).
i32 slotServesView(const FlattenCacheSlot* slot, const FlattenView* view) {
  if (view && slot->hasView && viewEqual(slot->view, *view)) return 1;
  if (slot->viewLimited) return 0;
  if (!view || slot->hull[0] > slot->hull[2]) return 1;
  const Point2 corners[4] = {{static_cast<f32>(slot->hull[0]), static_cast<f32>(slot->hull[1])},
                             {static_cast<f32>(slot->hull[2]), static_cast<f32>(slot->hull[1])},
                             {static_cast<f32>(slot->hull[2]), static_cast<f32>(slot->hull[3])},
                             {static_cast<f32>(slot->hull[0]), static_cast<f32>(slot->hull[3])}};
  FlattenView inner = *view;
  inner.minX += kHullMargin;
  inner.minY += kHullMargin;
  inner.maxX -= kHullMargin;
  inner.maxY -= kHullMargin;
  double side = 0.0;
  return flattenViewPlace(&inner, corners, 4, &side) == kViewInside;
}

// Widens the hull by points relative to `origin`.
void hullAdd(double hull[4], Point2 origin, const Point2* points, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const double x = static_cast<double>(origin.x) + points[i].x;
    const double y = static_cast<double>(origin.y) + points[i].y;
    hull[0] = x < hull[0] ? x : hull[0];
    hull[1] = y < hull[1] ? y : hull[1];
    hull[2] = x > hull[2] ? x : hull[2];
    hull[3] = y > hull[3] ? y : hull[3];
  }
}

// Flattens a curved segment against the view (points relative to its
// start, as the segment functions append them) and widens the hull by its
// control points. Returns 1 when the view changed its polyline.
i32 curveSegmentFlatten(GrowableArray<Point2>* points, const PathSegment* segment, const FlattenTolerance* tolerance,
                        const FlattenView* view, double hull[4]) {
  const Point2 origin = {segment->startX, segment->startY};
  FlattenView moved;
  if (view) moved = flattenViewMoved(view, origin);
  const FlattenView* relative = view ? &moved : nullptr;
  if (segment->kind == kSegmentQuad) {
    QuadBezier curve;
    segmentQuadPoints(&curve, segment);
    const Point2 control[3] = {curve.p0, curve.p1, curve.p2};
    hullAdd(hull, origin, control, 3);
    return quadBezierFlattenInView(points, &curve, tolerance, relative, 1);
  }
  if (segment->kind == kSegmentCubic) {
    CubicBezier curve;
    segmentCubicPoints(&curve, segment);
    const Point2 control[4] = {curve.p0, curve.p1, curve.p2, curve.p3};
    hullAdd(hull, origin, control, 4);
    return cubicBezierFlattenInView(points, &curve, tolerance, relative, 1);
  }
  EllipseArc arc;
  segmentArcCurve(&arc, segment);
  Point2 corners[2];
  ellipseArcBounds(&corners[0], &corners[1], &arc);
  hullAdd(hull, origin, corners, 2);
  return ellipseArcFlattenInView(points, &arc, tolerance, relative, 1);
}

// The coordinates and matrix entries pathCubicsWellInsideView takes: at
// most 2^20 in size (NaN fails), so that its mapping of the cubics' box and
// the per-cubic mapping of flattenViewPlace each round by far less than
// kHullMargin (their products stay below 2^41, their sums below 2^43).
constexpr double kWellInsideMost = 1048576.0;  // 2^20

bool wellInsideTakes(double v) { return std::fabs(v) <= kWellInsideMost; }

// The cubics of a build flattened side by side ahead of their turn: those
// of segments[0..count) that the view leaves whole, from the segments up to
// scanEnd.
struct CubicLookahead {
  CubicFlattenBatch batch;
  CubicBezier curves[kCubicBatchLanes];
  u32 segments[kCubicBatchLanes];
  u32 count;
  u32 scanEnd;
  i32 wellInside;  // the view leaves every cubic whole (pathCubicsWellInsideView)
};

// Gathers the cubics from segment `from` on, up to kCubicBatchLanes, that
// are flattened whole, and flattens them together when there are two or more.
void cubicLookaheadFill(CubicLookahead* ahead, const PathObject* path, u32 from, const FlattenTolerance* tolerance,
                        const FlattenView* view) {
  CubicBezier* curves = ahead->curves;
  u32 count = 0;
  u32 i = from;
  for (; i < path->segments.count && count < kCubicBatchLanes; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    if (segment->kind != kSegmentCubic) continue;
    segmentCubicPoints(&curves[count], segment);
    if (view && !ahead->wellInside) {
      const FlattenView moved = flattenViewMoved(view, Point2{segment->startX, segment->startY});
      if (!cubicBezierWholeInView(&curves[count], &moved)) continue;
    }
    ahead->segments[count++] = i;
  }
  ahead->scanEnd = i;
  ahead->count = count >= 2 ? count : 0;
  if (ahead->count) cubicBezierFlattenBatch(&ahead->batch, curves, count, tolerance);
}

// The lane holding segment i's points, or kCubicBatchLanes.
u32 cubicLookaheadLane(const CubicLookahead* ahead, u32 i) {
  for (u32 lane = 0; lane < ahead->count; ++lane) {
    if (ahead->segments[lane] == i) return ahead->batch.ready[lane] ? lane : kCubicBatchLanes;
  }
  return kCubicBatchLanes;
}

// curveSegmentFlatten for the cubic of lane `lane`, whose points are ready.
void cubicSegmentTake(GrowableArray<Point2>* points, const PathSegment* segment, const CubicLookahead* ahead, u32 lane,
                      double hull[4]) {
  const CubicBezier& curve = ahead->curves[lane];
  const Point2 control[4] = {curve.p0, curve.p1, curve.p2, curve.p3};
  hullAdd(hull, Point2{segment->startX, segment->startY}, control, 4);
  for (u32 k = 0; k < ahead->batch.counts[lane]; ++k) {
    if (!curvePointAppend(points, ahead->batch.points[lane][k])) return;
  }
}

// The walk state of one build.
struct ContourBuild {
  FlattenCacheSlot* slot;
  Point2 last;     // the last point appended (kNoPoint at a contour start)
  Point2 pending;  // end point of the last segment, not yet stored
  i32 hasPending;
  u32 contourFirst;  // index in points of the contour's first point
};

// Turns the `produced` points a segment flattener just appended (relative to
// the segment start, from index `first` on) into absolute points in place:
// all but the last are kept unless they repeat the point before, the last
// becomes the pending point, which the next segment usually starts with.
// Returns the number of points kept. Writing never overtakes reading, so the
// segment's points need no array of their own.
u32 contourTakeSegment(ContourBuild* build, const PathSegment* segment, u32 first, u32 produced) {
  GrowableArray<Point2>* points = &build->slot->points;
  const Point2 start = {segment->startX, segment->startY};
  u32 written = first;
  for (u32 i = 0; i + 1 < produced; ++i) {
    const Point2 q = {points->items[first + i].x + start.x, points->items[first + i].y + start.y};
    if (pointsNear(q, build->last)) continue;
    points->items[written++] = q;
    build->last = q;
  }
  const Point2 end = points->items[first + produced - 1];
  build->pending = Point2{end.x + start.x, end.y + start.y};
  build->hasPending = 1;
  points->count = written;
  return written - first;
}

// Ends the current contour (at a close, at a later move or at the end of
// the path) and records it unless it has no point.
void contourFinish(ContourBuild* build, i32 closed) {
  FlattenCacheSlot* slot = build->slot;
  GrowableArray<Point2>* points = &slot->points;
  // The pending point owns no edge of its own: the edge into it belongs to
  // the segment that ended there.
  if (build->hasPending) {
    // (A contour without a point yet takes it whatever its coordinates.)
    if (points->count == build->contourFirst || !pointsNear(build->pending, build->last)) {
      arrayAppend(points, build->pending);
    } else if (slot->segmentRuns.count > 0) {  // 0 only when its growth failed
      // The end merged into the last point kept, which now starts no edge
      // (or, closed, the closing edge, which is the close's): its segment
      // owns one edge less, so that the runs still add up to the edges. That
      // point was appended in this contour, so the last run is its segment's.
      u32* run = &slot->segmentRuns.items[slot->segmentRuns.count - 1];
      if (--*run == 0) --slot->segmentRuns.count;
    }
  }
  build->hasPending = 0;
  build->last = kNoPoint;

  u32 n = points->count - build->contourFirst;
  if (n > 0) {
    if (closed) {
      if (n >= 2 && pointsNear(points->items[points->count - 1], points->items[build->contourFirst])) {
        // The contour came back to its start: the closing edge is the last
        // segment's, so the repeated point goes.
        --points->count;
        --n;
      } else {
        arrayAppend(&slot->segmentRuns, 1u);  // the closing edge, owned by the close
      }
    } else if (n == 1) {
      arrayAppend(&slot->segmentRuns, 1u);  // a lone point still strokes as a dot
    }
    arrayAppend(&slot->contourCounts, n);
    arrayAppend(&slot->contourClosed, closed);
  }
  build->contourFirst = points->count;
}

// The slot's record of what its polylines were built for, before a build:
// no curve yet, nothing cut.
void slotSetView(FlattenCacheSlot* slot, const FlattenView* view) {
  slot->viewLimited = 0;
  slot->hasView = view ? 1 : 0;
  if (view) slot->view = *view;
  slot->hull[0] = 1.0;
  slot->hull[1] = 1.0;
  slot->hull[2] = 0.0;
  slot->hull[3] = 0.0;
}

// Empties the slot and makes room for a build of the path's segments.
// Returns 0 when an array could not grow.
i32 slotBuildStart(FlattenCacheSlot* slot, const PathObject* path, const FlattenView* view) {
  slot->points.count = 0;
  slot->contourCounts.count = 0;
  slot->contourClosed.count = 0;
  slot->segmentRuns.count = 0;
  slotSetView(slot, view);
  return slotReserve(slot, path->segments.count);
}

// Flattens every segment of the path into the slot at `tolerance` for the
// view. Returns 0 when an array could not grow.
i32 slotBuild(FlattenCacheSlot* slot, const PathObject* path, Context* context, const FlattenTolerance* tolerance,
              const FlattenView* view) {
  const u32 segmentCount = path->segments.count;
  if (!slotBuildStart(slot, path, view)) return 0;

  const SegmentFunctionTables* tables = context->segmentTables;
  ContourBuild build = {slot, kNoPoint, {0.0f, 0.0f}, 0, 0};
  CubicLookahead ahead;
  ahead.count = 0;
  ahead.scanEnd = 0;
  ahead.wellInside = view ? pathCubicsWellInsideView(path, view) : 0;
  for (u32 i = 0; i < segmentCount; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    const u32 kind = segment->kind;
    if (kind >= kSegmentMove && kind < kSegmentKindCount) {
      const u32 first = slot->points.count;
      if (kind == kSegmentQuad || kind == kSegmentCubic || kind == kSegmentArc) {
        u32 lane = kCubicBatchLanes;
        if (kind == kSegmentCubic) {
          if (i >= ahead.scanEnd) cubicLookaheadFill(&ahead, path, i, tolerance, view);
          lane = cubicLookaheadLane(&ahead, i);
        }
        if (lane < kCubicBatchLanes) {
          cubicSegmentTake(&slot->points, segment, &ahead, lane, slot->hull);
        } else if (curveSegmentFlatten(&slot->points, segment, tolerance, view, slot->hull)) {
          slot->viewLimited = 1;
        }
      } else {
        tables->flatten[kind](&slot->points, segment, tolerance);
      }
      if (slot->points.allocFailed) return 0;
      const u32 produced = slot->points.count - first;
      if (produced > 0) {
        const u32 kept = contourTakeSegment(&build, segment, first, produced);
        if (kept > 0) arrayAppend(&slot->segmentRuns, kept);
      }
    }
    const i32 isClose = kind == kSegmentClose;
    if (isClose || (kind == kSegmentMove && i > 0) || i + 1 == segmentCount) contourFinish(&build, isClose);
    if (slotFailed(slot)) return 0;
  }
  return 1;
}

// slotBuild for a path of moves, lines and closes, which most draws are:
// the points a line or close would append relative to its start and
// contourTakeSegment would then move go straight to where they end, by the
// same arithmetic. A line adds its start and its end (unless its vector is
// within kGeometryEpsilon of 0 on both axes), a close only its start; the
// last point each adds is pending.
//
// The room slotReserve made holds the whole build: a line stores at most a
// point and a run, a contour's end at most a point and a run, and contours
// end only at a close, a move or the last segment. So at most 2 points a
// segment, and one run a segment plus one (the last segment, a line, can
// store a run and end the contour). A line's point and run are stored
// without asking for room.
i32 slotBuildStraight(FlattenCacheSlot* slot, const PathObject* path, const FlattenView* view) {
  const u32 segmentCount = path->segments.count;
  if (!slotBuildStart(slot, path, view)) return 0;

  ContourBuild build = {slot, kNoPoint, {0.0f, 0.0f}, 0, 0};
  for (u32 i = 0; i < segmentCount; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    const u32 kind = segment->kind;
    if (kind == kSegmentLine || kind == kSegmentClose) {
      const f32 dx = segment->data[0];
      const f32 dy = segment->data[1];
      const Point2 start = {0.0f + segment->startX, 0.0f + segment->startY};
      if (kind == kSegmentLine && (std::fabs(dx) > kGeometryEpsilon || std::fabs(dy) > kGeometryEpsilon)) {
        if (!pointsNear(start, build.last)) {
          slot->points.items[slot->points.count++] = start;
          build.last = start;
          slot->segmentRuns.items[slot->segmentRuns.count++] = 1u;
        }
        build.pending = Point2{dx + segment->startX, dy + segment->startY};
      } else {
        build.pending = start;
      }
      build.hasPending = 1;
    }
    const i32 isClose = kind == kSegmentClose;
    if (isClose || (kind == kSegmentMove && i > 0) || i + 1 == segmentCount) contourFinish(&build, isClose);
  }
  // An append that failed wrote nothing and the steps after it only read
  // what was written, so the failure is seen here as well as at once.
  return slotFailed(slot) ? 0 : 1;
}

}  // namespace

i32 pathCubicsWellInsideView(const PathObject* path, const FlattenView* view) {
  for (int i = 0; i < 6; ++i) {
    if (!wellInsideTakes(view->matrix[i])) return 0;
  }
  if (!wellInsideTakes(view->minX) || !wellInsideTakes(view->minY) || !wellInsideTakes(view->maxX) ||
      !wellInsideTakes(view->maxY))
    return 0;
  double hull[4] = {kWellInsideMost, kWellInsideMost, -kWellInsideMost, -kWellInsideMost};
  u32 cubics = 0;
  for (u32 i = 0; i < path->segments.count; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    if (segment->kind != kSegmentCubic) continue;
    const Point2 origin = {segment->startX, segment->startY};
    if (!wellInsideTakes(origin.x) || !wellInsideTakes(origin.y)) return 0;
    const Point2 control[4] = {{0.0f, 0.0f},
                               {segment->data[0], segment->data[1]},
                               {segment->data[2], segment->data[3]},
                               {segment->data[4], segment->data[5]}};
    for (const Point2& p : control) {
      if (!wellInsideTakes(p.x) || !wellInsideTakes(p.y)) return 0;
    }
    hullAdd(hull, origin, control, 4);
    ++cubics;
  }
  if (cubics == 0) return 0;
  const double* m = view->matrix;
  for (int corner = 0; corner < 4; ++corner) {
    const double x = hull[corner == 1 || corner == 2 ? 2 : 0];
    const double y = hull[corner >= 2 ? 3 : 1];
    const double dx = m[0] * x + m[1] * y + m[2];
    const double dy = m[3] * x + m[4] * y + m[5];
    if (!(dx >= view->minX + kHullMargin && dx <= view->maxX - kHullMargin && dy >= view->minY + kHullMargin &&
          dy <= view->maxY - kHullMargin))
      return 0;
  }
  return 1;
}

f32 flattenCacheKey(f32 squaredTolerance) { return keyIsNormal(squaredTolerance) ? squaredTolerance : FLT_MIN; }

void flattenBucket(f32* lo, f32* hi, f32 anchor, f32 key) {
  // key / anchor = (mk / ma) 2^(ek - ea) with both mantissas in [0.5, 1):
  // the power of two at or below it is 2^(ek - ea), one less when mk < ma.
  f32 b;
  if (keyIsNormal(key) && keyIsNormal(anchor)) {
    // Every draw comes here: the exponent and fraction fields give the same
    // answer without the library calls.
    const u32 keyBits = std::bit_cast<u32>(key);
    const u32 anchorBits = std::bit_cast<u32>(anchor);
    const i32 k = static_cast<i32>(keyBits >> 23) - static_cast<i32>(anchorBits >> 23) -
                  ((keyBits & 0x7FFFFFu) < (anchorBits & 0x7FFFFFu) ? 1 : 0);
    const i32 exponent = static_cast<i32>(anchorBits >> 23) + k;
    b = exponent >= 1 && exponent <= 254
            ? std::bit_cast<f32>((anchorBits & 0x7FFFFFu) | static_cast<u32>(exponent) << 23)
            : std::ldexp(anchor, k);
  } else {
    int keyExponent = 0;
    int anchorExponent = 0;
    const f32 keyMantissa = std::frexp(key, &keyExponent);
    const f32 anchorMantissa = std::frexp(anchor, &anchorExponent);
    const int k = keyExponent - anchorExponent - (keyMantissa < anchorMantissa ? 1 : 0);
    // Exact unless the end falls among the subnormal floats, whose rounding
    // the two clamps absorb.
    b = std::ldexp(anchor, k);
  }
  *lo = minOf(b, key);
  *hi = 2.0f * b > key ? 2.0f * b : std::nextafter(key, FLT_MAX * 2.0f);
}

i32 pathFlatten(u32* slotIndex, PathObject* path, Context* context, const FlattenView* view, i32* rebuilt) {
  const f32 key = flattenCacheKey(context->flattenTolerance.squaredTolerance);
  // Straight segments flatten the same at every tolerance: their slot
  // serves the whole range, and the key's cell is not needed. (Every slot
  // of such a path was built for that range: slots built before the
  // segments changed are cleared below.)
  const i32 straight = (path->flags & kPathStraightOnly) && path->segments.count > 0 ? 1 : 0;
  f32 lo = 0.0f;
  f32 hi = std::numeric_limits<f32>::infinity();
  if (!straight) {
    const f32 base = context->flattenTolerance.baseTolerance;
    flattenBucket(&lo, &hi, keyIsNormal(base) ? base : 1.0f, key);
  }
  *rebuilt = 0;

  u32 index = 0;
  if (!(path->flags & kPathFlattenValid)) {
    // The segments changed since the last build (or nothing was built):
    // every slot goes.
    pathCacheClear(path, 0);
  }
  // The caller may write into the slot (its outline) or the fill cache.
  path->flags &= ~kPathCachesReset;
  if (path->flags & kPathFlattenValid) {
    // Each grid cell has at most one slot; a straight path's single slot
    // serves every cell.
    i32 sameCell = -1;
    for (u32 i = 0; i < kFlattenSlotCount; ++i) {
      const FlattenCacheSlot* slot = &path->flattenSlots[i];
      const i32 wholeRange = slot->rangeLo == 0.0f && key < slot->rangeHi;
      if (!wholeRange && !(slot->rangeLo == lo && slot->rangeHi == hi)) continue;
      if (slotServesView(slot, view)) {
        *slotIndex = i;
        path->flags |= 1u << (kPathSlotTakenShift + i);
        return 1;
      }
      sameCell = static_cast<i32>(i);
    }
    index = sameCell >= 0 ? static_cast<u32>(sameCell) : flattenSlotChoose(path, key);
  }
  *slotIndex = index;
  path->flags |= 1u << (kPathSlotTakenShift + index);
  FlattenCacheSlot* slot = &path->flattenSlots[index];

  if (path->segments.count == 0) {
    // Nothing to flatten: the slot only records that it serves this range.
    flattenSlotReset(slot);
    slotSetView(slot, view);
    slot->rangeLo = lo;
    slot->rangeHi = hi;
    path->flags |= kPathFlattenValid;
    return 1;
  }

  // The finest tolerance of the cell, whatever key in it asked. Straight
  // segments flatten the same at every tolerance and never read it.
  FlattenTolerance tolerance = context->flattenTolerance;
  if (!straight) flattenToleranceSetRemembered(&tolerance, keyIsNormal(lo) ? lo : FLT_MIN, &context->flattenCellMemo);
  if (!(straight ? slotBuildStraight(slot, path, view) : slotBuild(slot, path, context, &tolerance, view))) {
    slotClearFailures(slot);
    flattenSlotReset(slot);
    return 0;
  }
  path->flags |= kPathFlattenValid;
  slot->rangeLo = lo;
  slot->rangeHi = hi;
  *rebuilt = 1;
  return 1;
}
