#include "objects/vgpathflatten.h"

#include <cfloat>
#include <cmath>

#include "objects/vgcontext.h"
#include "objects/vgpathsegments.h"

namespace {

// Consecutive points closer than this on both axes are stored once.
constexpr f32 kPointMergeDistance = 2.3841858e-7f;  // 2^-22
// The last point appended before anything was: far from every real point.
constexpr Point2 kNoPoint = {-FLT_MAX, -FLT_MAX};

// Room reserved per contour in the contour arrays of a slot before building.
constexpr u32 kContourRoom = 4;

// The ratios a bucketing series may have. With a ratio of at least 1.5 a
// search between two positive normal floats (2^-126 to 2^128) takes at most
// 435 steps; kBucketMaxSteps bounds it whatever the record holds.
constexpr f32 kBucketRatioMin = 1.5f;
constexpr f32 kBucketRatioMax = 65536.0f;
constexpr u32 kBucketMaxSteps = 512;

i32 keyIsNormal(f32 value) { return value >= FLT_MIN && value <= FLT_MAX; }

i32 pointsNear(Point2 a, Point2 b) {
  return std::fabs(a.x - b.x) <= kPointMergeDistance && std::fabs(a.y - b.y) <= kPointMergeDistance;
}

f32 productCapped(f32 a, f32 b) { return a > FLT_MAX / b ? FLT_MAX : a * b; }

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

// The tolerance bucket of `key` in the path's series: the range between two
// consecutive powers of the ratio (times the base) that holds the key.
//
// The base and ratio come from the record; one that could make the search
// endless or empty (a base that is 0, subnormal, NaN or infinite, a ratio
// too close to 1 or absurdly large) starts a new series at the key. The
// search is bounded besides, and the range always holds the key, so the
// lookup that follows a build finds the slot it built.
void flattenBucket(f32* lo, f32* hi, PathObject* path, f32 key) {
  if (!keyIsNormal(path->cacheBase) || !(path->cacheRatio >= kBucketRatioMin && path->cacheRatio <= kBucketRatioMax)) {
    path->cacheBase = key;
    path->cacheRatio = kFlattenCacheRatio;
  }
  const f32 ratio = path->cacheRatio;
  f32 b = path->cacheBase;
  u32 steps = 0;
  if (key >= b) {
    while (b < key && steps < kBucketMaxSteps) {
      if (b > FLT_MAX / ratio) {
        b = FLT_MAX;
        break;
      }
      b *= ratio;
      ++steps;
    }
    *lo = b / ratio;
    *hi = b;
  } else {
    while (b > key && steps < kBucketMaxSteps) {
      b /= ratio;
      ++steps;
    }
    *lo = b;
    *hi = productCapped(b, ratio);
  }
  if (steps >= kBucketMaxSteps) {
    *lo = key;
    *hi = productCapped(key, ratio);
  }
  // Rounding in the subnormal range could leave the key a hair outside.
  *lo = minOf(*lo, key);
  *hi = maxOf(*hi, key);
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

// Flattens every segment of the path into the slot. Returns 0 when an
// array could not grow.
i32 slotBuild(FlattenCacheSlot* slot, const PathObject* path, Context* context) {
  const u32 segmentCount = path->segments.count;
  slot->points.count = 0;
  slot->contourCounts.count = 0;
  slot->contourClosed.count = 0;
  slot->segmentRuns.count = 0;
  if (!slotReserve(slot, segmentCount)) return 0;

  const SegmentFunctionTables* tables = context->segmentTables;
  const FlattenTolerance* tolerance = &context->flattenTolerance;
  ContourBuild build = {slot, kNoPoint, {0.0f, 0.0f}, 0, 0};
  for (u32 i = 0; i < segmentCount; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    const u32 kind = segment->kind;
    if (kind >= kSegmentMove && kind < kSegmentKindCount) {
      const u32 first = slot->points.count;
      tables->flatten[kind](&slot->points, segment, tolerance);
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

}  // namespace

f32 flattenCacheKey(f32 squaredTolerance) { return keyIsNormal(squaredTolerance) ? squaredTolerance : FLT_MIN; }

i32 pathFlatten(u32* slotIndex, PathObject* path, Context* context, i32* rebuilt) {
  const f32 key = flattenCacheKey(context->flattenTolerance.squaredTolerance);
  *rebuilt = 0;

  u32 index;
  f32 lo;
  f32 hi;
  if (!(path->flags & kPathFlattenValid)) {
    // The segments changed since the last build (or nothing was built):
    // every slot goes and the bucketing starts again from this key.
    pathCacheClear(path, 0);
    path->cacheRatio = kFlattenCacheRatio;
    path->cacheBase = key;
    index = 0;
    lo = key;
    hi = productCapped(key, kFlattenCacheRatio);
  } else {
    for (u32 i = 0; i < kFlattenSlotCount; ++i) {
      const FlattenCacheSlot* slot = &path->flattenSlots[i];
      if (slot->rangeLo <= key && key <= slot->rangeHi) {
        *slotIndex = i;
        return 1;
      }
    }
    index = flattenSlotChoose(path, key);
    flattenBucket(&lo, &hi, path, key);
  }
  *slotIndex = index;
  FlattenCacheSlot* slot = &path->flattenSlots[index];

  if (path->segments.count == 0) {
    // Nothing to flatten: the slot only records that it serves this range.
    flattenSlotReset(slot);
    slot->rangeLo = lo;
    slot->rangeHi = hi;
    path->flags |= kPathFlattenValid;
    return 1;
  }

  if (!slotBuild(slot, path, context)) {
    slotClearFailures(slot);
    flattenSlotReset(slot);
    return 0;
  }
  path->flags |= kPathFlattenValid;
  if (path->flags & kPathStraightOnly) {
    // Straight segments flatten the same at every tolerance.
    lo = 0.0f;
    hi = FLT_MAX;
  }
  slot->rangeLo = lo;
  slot->rangeHi = hi;
  *rebuilt = 1;
  return 1;
}
