// Flattening of paths into polylines, cached in the path.
//
// Every draw of a path works on the polylines of its analysed segments, in
// user space. A path keeps five FlattenCacheSlots, each serving a range of
// squared tolerances, so that redrawing at a similar scale flattens nothing.
// Ranges are buckets of a geometric series: powers of kFlattenCacheRatio
// apart, starting from the first tolerance seen after the cache was last
// reset (every edit of the segments resets it).
#pragma once

#include "objects/vgpath.h"

struct Context;

// Ratio between the ends of one tolerance bucket.
constexpr f32 kFlattenCacheRatio = 2.0f;

// The cache key of a squared tolerance: the value itself when it is a
// positive normal float, else the smallest normal float. That is the
// tolerance the curve flatteners fall back to for such values, so the key
// always names what the polylines were built with.
f32 flattenCacheKey(f32 squaredTolerance);

// Finds or builds the slot for the context's current squared tolerance (set
// by flatteningToleranceUpdate just before). On return *slotIndex names the
// slot in path->flattenSlots and *rebuilt is 1 when its polylines were made
// by this call (anything derived from them, like a stroke outline, is then
// stale), else 0.
//
// The slot's `points` hold every contour's points in absolute user
// coordinates, contour k taking contourCounts[k] of them; contourClosed[k]
// is 1 for a contour ended by a close (its first point is not repeated at
// its end); segmentRuns gives, per segment that made edges, the number of
// polyline edges it owns, so that vertices between segments can be told
// from vertices inside a curve.
//
// Returns 0 when memory ran out: the chosen slot is then left empty, every
// other slot keeps its contents and the path stays usable; a later call
// (after the caller freed memory) builds the slot again.
i32 pathFlatten(u32* slotIndex, PathObject* path, Context* context, i32* rebuilt);
