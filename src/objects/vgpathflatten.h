// Flattening of paths into polylines, cached in the path.
//
// Every draw of a path works on the polylines of its analysed segments, in
// user space. A path keeps five FlattenCacheSlots, each serving a range of
// squared tolerances, so that redrawing at a similar scale flattens nothing.
// The ranges are the cells of a fixed grid: [b 2^k, b 2^(k+1)) for whole k,
// b being the context's base tolerance (the curves-quality setting), and a
// slot's polylines are flattened at the lower end of its range, the finest
// tolerance it serves. What a slot holds is therefore a function of the
// path, the grid cell and the view alone: a draw's polylines, and so its
// pixels, do not depend on what was drawn, cached or dropped before.
#pragma once

#include "curves/curve_flatten.h"
#include "objects/vgpath.h"

struct Context;

// The bucket of the grid anchored at `anchor` (a positive normal float)
// that holds `key`: lo <= key < hi, hi = 2 lo.
void flattenBucket(f32* lo, f32* hi, f32 anchor, f32 key);

// 1 when the view leaves every cubic of the path whole: the control points
// of each, mapped from its start as cubicBezierWholeInView maps them, lie
// inside the view's box, as the box of all of them lying inside the box
// shrunk by a pixel shows. 0 when that is not shown (a cubic near the
// border or beyond it, no cubic, or a value above 2^20 in size or NaN).
i32 pathCubicsWellInsideView(const PathObject* path, const FlattenView* view);

// The cache key of a squared tolerance: the value itself when it is a
// positive normal float, else the smallest normal float, the tolerance the
// curve flatteners fall back to for such values.
f32 flattenCacheKey(f32 squaredTolerance);

// Finds or builds the slot for the context's current squared tolerance (set
// by flatteningToleranceUpdate just before) and the draw's view (null: every
// curve is followed wherever it lies). On return *slotIndex names the slot
// in path->flattenSlots and *rebuilt is 1 when its polylines were made by
// this call (anything derived from them, like a stroke outline, is then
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
i32 pathFlatten(u32* slotIndex, PathObject* path, Context* context, const FlattenView* view, i32* rebuilt);
