// The stroker's outline primitives, shared by the solid and the dashed
// walks: the per-build parameters, cursors over a slot's contours and
// segment runs, caps, joins, the split outline of wide strokes, and the walk
// of one undashed contour.
#pragma once

#include "backend/stroke_state.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

struct FlattenCacheSlot;

// The per-build parameters, taken from the context once: the key's styles,
// lengths and dash settings and what is derived from them.
struct StrokeParams {
  StrokeKey key;
  f32 halfWidth;
  f32 miterReachSq;
  f32 stepsPerRadian;
  // Two directions whose dot product lies above this turn by less than the
  // angle of two steps (strokeRoundArcMidpointCos): a round join between
  // them takes the chord's midpoint alone (caps always take their angle).
  f32 roundMidpointCos = 2.0f;  // (none)
  const f32* dashes;            // the dash array in effect (alternating on and off, key.dashCount of them)
  f32 dashTotal;
};

// A cosine above which a turn's angle times stepsPerRadian stays below 2,
// however acos rounds: strokeRoundArc then takes one point. Bounded from
// above by the series 1 - x^2/2 + x^4/24 >= cos x at 0.99 of the angle, and
// rounded up to a float; a larger turn, or one this bound cannot tell, takes
// its angle.
f32 strokeRoundArcMidpointCos(f32 stepsPerRadian);

// Walks the slot's segment runs: how many polyline edges each path segment
// owns, so that vertices between segments can be told from vertices inside
// a curve.
struct StrokeRunCursor {
  const u32* runs;
  u32 count;
  u32 next;  // index of the run to take next
  u32 left;  // edges left in the current run
};

// The next run (0 when the runs are used up).
u32 strokeRunTake(StrokeRunCursor* cursor);
// Steps past a vertex: 1 when it ends the current run, which then makes
// way for the next one.
i32 strokeRunPassVertex(StrokeRunCursor* cursor);

// Walks the contours of a slot in order.
struct StrokeContourCursor {
  const FlattenCacheSlot* slot;
  u32 index;  // of the next contour
  u32 first;  // its first point
};

// The next contour with at least one point: 1 with its points, their count
// and its closed flag, 0 after the last.
i32 strokeContourNext(StrokeContourCursor* cursor, const Point2** points, u32* n, i32* closed);

// The unit direction from a to b and the distance; (0, 0) and 0 when the
// points are closer than 2^-23 or not finite.
Point2 strokeDirection(Point2 a, Point2 b, f32* length);

// Starts a polygon: empties the right side and forgets any split.
void strokePolygonBegin(StrokeScratch* s);
// A cap at p facing d.
void strokeCap(StrokeScratch* s, const StrokeParams* params, Point2 p, Point2 d, i32 capStyle);
// The join at p between an incoming edge (dIn, lenIn) and an outgoing one.
// With `noLengths` the inner side takes the two inner offsets, never their
// intersection; `userJoin` selects the user's join style, else round.
void strokeJoin(StrokeScratch* s, const StrokeParams* params, f32 lenIn, f32 lenOut, Point2 p, Point2 dIn, Point2 dOut,
                i32 noLengths, i32 userJoin);
// Finishes the current polygon.
void strokeOutlineClose(StrokeScratch* s);
// 1 once one of the scratch arrays failed to grow during the build. The
// caps, joins and closes above then do nothing: the build has failed, and
// its outline is short of points that later steps would read.
i32 strokeFailed(const StrokeScratch* s);
// 1 unless one of the scratch arrays failed to grow (the flags are cleared).
i32 strokeScratchHealthy(StrokeScratch* s);

// One undashed contour of n >= 2 points, and one of fewer than two points.
i32 strokeContour(StrokeScratch* s, const StrokeParams* params, StrokeRunCursor* runs, const Point2* points, u32 n,
                  i32 closed);
i32 strokeDotContour(StrokeScratch* s, const StrokeParams* params, StrokeRunCursor* runs, Point2 point);

// The dashed walk over every contour of a slot (stroke_dash.cpp).
i32 strokeDashSlot(StrokeScratch* s, const StrokeParams* params, const FlattenCacheSlot* slot);
