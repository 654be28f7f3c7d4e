// The flattened form of a path that a draw hands to the back end: one slot
// of a path's flatten cache, with the stroke outline built from it.
#pragma once

#include "backend/stroke_state.h"
#include "curves/curve_flatten.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

// Flattened polylines of a path for one range of squared tolerances.
// Contour k takes contourCounts[k] consecutive points; a closed contour
// does not repeat its first point. segmentRuns gives, per segment that made
// edges, how many polyline edges it owns.
// The stroke outline built from these points (strokePoints, strokeCounts)
// and the StrokeKey it was built with are kept here too, by the stroker.
//
// Curves reaching out of the view a draw flattens for are cut down to what
// shows there (see FlattenView), so the polylines may depend on the view as
// well as on the tolerance: `viewLimited` says whether they do, `view` and
// `hasView` keep the view they were built for, and `hull` bounds the control
// points of every curve, so that a slot following every curve can tell
// whether another view would cut nothing either.
struct FlattenCacheSlot {
  f32 rangeLo;  // squared tolerances lo <= e < hi; (-1, -1): empty
  f32 rangeHi;
  i32 viewLimited;
  i32 hasView;
  FlattenView view;
  double hull[4];  // minX, minY, maxX, maxY in user space; min > max: no curve
  GrowableArray<Point2> points;
  GrowableArray<u32> contourCounts;
  GrowableArray<i32> contourClosed;
  GrowableArray<u32> segmentRuns;
  GrowableArray<Point2> strokePoints;  // the stroke outline's polygons, one after the other
  GrowableArray<u32> strokeCounts;     // the point count of each
  StrokeKey strokeKey;                 // what strokePoints was built with
};
constexpr u32 kFlattenSlotCount = 5;

enum PathFlags : u32 {
  kPathFlattenValid = 1u << 0,  // the flatten slots may be used
  kPathStraightOnly = 1u << 1,  // no curve or arc segment
  kPathBoundsValid = 1u << 2,   // `bounds` is current
  // The slots and the fill cache are as a reset leaves them: nothing was
  // flattened since. Whatever takes a slot does so through pathFlatten,
  // which drops the flag first.
  kPathCachesReset = 1u << 3,
  // Bit kPathSlotTakenShift + i: slot i was handed out by pathFlatten since
  // the slots were last reset. A slot without its bit is as a reset left it.
  kPathSlotTakenShift = 4,
  kPathSlotsTaken = ((1u << kFlattenSlotCount) - 1u) << kPathSlotTakenShift,
};
