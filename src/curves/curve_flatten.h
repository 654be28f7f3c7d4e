// What the curve flatteners share: the bound on the points of one curve,
// appending with a stop on allocation failure, and a tolerance block that is
// safe to step with.
#pragma once

#include "geometry/point.h"
#include "utils/growable_array.h"

// Flattening constants of the current draw, refreshed before every
// flattening and read by the curve flatteners. The flatteners receive a
// pointer to the block and read the fields in this order.
struct FlattenTolerance {
  f32 baseTolerance;        // squared tolerance in device pixels (the curves-quality setting)
  f32 squaredTolerance;     // e: squared tolerance in the user space of the draw; the flatten-cache key
  f32 tolerance;            // sqrt(e)
  f32 quadStepFactor;       // 2 e^(1/4)
  f32 cubicStepRatio;       // 3 / sqrt(e)
  f32 cubicSqrtStepFactor;  // 2 sqrt(sqrt(e) / 3)
  f32 cubicCbrtStepFactor;  // 2 cbrt(sqrt(e) / 3)
  f32 flatnessLimit;        // 64 sqrt(e)
  i32 uniformStepCount;     // trunc(1 / (3 e^(1/8))) + 1
};

// Before any flattening: the base from the configuration, everything else
// marked as never computed (-1).
void flattenToleranceInit(FlattenTolerance* tolerance, f32 baseTolerance);

// Sets the squared tolerance to `squaredTolerance` (a positive normal float)
// and every field derived from it; the base is left alone. The one place the
// step constants are computed, so that equal squared tolerances always step
// alike.
void flattenToleranceSet(FlattenTolerance* tolerance, f32 squaredTolerance);

// The fields of the last squared tolerance set through a memo, for draws
// that set the same one again (flattenToleranceSetRemembered).
struct FlattenToleranceMemo {
  FlattenTolerance last;
  i32 held;  // 0 until a first tolerance is set through it
};

inline void flattenToleranceMemoInit(FlattenToleranceMemo* memo) { memo->held = 0; }

// flattenToleranceSet through `memo`: a squared tolerance with the bits of
// the one set through it last takes the fields worked out then (the same
// values: they depend on the squared tolerance alone). The base is left
// alone.
void flattenToleranceSetRemembered(FlattenTolerance* tolerance, f32 squaredTolerance, FlattenToleranceMemo* memo);

// The part of the plane a flattening has to follow faithfully: a box in
// device space, already grown by whatever a stroke or a join may reach
// beyond its path, and the affine map from the curve's coordinates to
// device space. A curve, or a piece split off one, whose control points lie
// wholly outside the box only needs its end points there: the curve and
// the chord between its ends both stay inside the convex hull of the
// control points, so neither enters the box, and a closed path keeps its
// winding number at every point of the box when one replaces the other.
// A stroke of either stays within the stroke's reach of that hull.
// Computed in double precision, so that control points far beyond the range
// of the surface map without overflowing.
struct FlattenView {
  double matrix[6];  // x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5
  double minX, minY, maxX, maxY;
  // A piece reaching out of the box is split until the larger side of its
  // device box is at most this long; then it is flattened whole.
  double pieceSide;
};

// Where the control points of a curve lie against a view.
enum FlattenViewPlace : i32 {
  kViewInside = 0,   // all inside the box: the curve is flattened as it is
  kViewOutside = 1,  // their box misses the box: the chord stands for the curve
  kViewAcross = 2,   // some in, some out
};

// The place of `count` control points, and in *side the larger side of
// their device box.
i32 flattenViewPlace(const FlattenView* view, const Point2* points, u32 count, double* side);

// The view of the same box for coordinates relative to `origin`: the curve
// records of path segments start at (0, 0).
FlattenView flattenViewMoved(const FlattenView* view, Point2 origin);

// Most pieces a curve is split into against a view. Each split halves a
// piece; a curve crosses the border of the box a few times at most, so only
// a few pieces per halving reach across it, and the halvings end at the
// precision of single floats. The bound keeps hostile data to bounded work:
// pieces reaching across the box beyond it take their chord.
constexpr u32 kViewMaxPieces = 4096;
constexpr u32 kViewMaxDepth = 64;

// Most points one flatten call appends for one curve.
//
// The step rules take about sqrt(size / tolerance) chords per curve (a cubic
// whose flatness comes from its third-order term takes fewer), so even a
// curve spanning 2^28 device pixels, far beyond the +-32768 the scan
// converters can address, at the finest configurable tolerance (0.1 pixel)
// stays below 50000 points. More are asked for only when the tolerance has
// collapsed or the curve dwarfs its own float precision, where finer steps
// cannot change what is drawn; the bound keeps such a curve to 512 KiB of
// points and a bounded time instead of an endless or memory-exhausting loop.
constexpr u32 kCurveMaxPoints = 65536;

// Appends p unless the array has already failed to grow. Returns 0 once the
// array's allocFailed is set: the caller stops flattening, because everything
// it would still append is lost anyway and the owner discards the result.
inline i32 curvePointAppend(GrowableArray<Point2>* points, Point2 p) {
  if (points->allocFailed) return 0;
  return arrayAppend(points, p) ? 1 : 0;
}

// Points appended since `firstIndex` (the count when the flatten call began).
inline u32 curvePointsSince(const GrowableArray<Point2>* points, u32 firstIndex) { return points->count - firstIndex; }

// Copies `in` to `out` when its squared tolerance and every derived field the
// flatteners read are usable. Otherwise rebuilds the derived fields from the
// squared tolerance, where a squared tolerance that is not positive, not
// finite or below the smallest normal float (it underflows for huge scale
// factors) counts as the smallest normal float: every step then stays finite
// and positive and the step loops end.
void flattenToleranceSanitize(FlattenTolerance* out, const FlattenTolerance* in);

// 1 when flattenToleranceSanitize would copy `in` unchanged: its squared
// tolerance is a positive normal float and every derived field is positive
// and finite.
inline i32 flattenToleranceUsable(const FlattenTolerance* in) {
  const auto positiveFinite = [](f32 v) { return v > 0.0f && v <= FLT_MAX; };
  const f32 e = in->squaredTolerance;
  return e >= FLT_MIN && e <= FLT_MAX && positiveFinite(in->tolerance) && positiveFinite(in->quadStepFactor) &&
         positiveFinite(in->cubicStepRatio) && positiveFinite(in->cubicSqrtStepFactor) &&
         positiveFinite(in->cubicCbrtStepFactor) && positiveFinite(in->flatnessLimit) && in->uniformStepCount > 0;
}

// The tolerance a flattener steps with: `in` itself when usable, else its
// sanitized copy, made in *scratch.
inline const FlattenTolerance* flattenToleranceSafe(FlattenTolerance* scratch, const FlattenTolerance* in) {
  if (flattenToleranceUsable(in)) return in;
  flattenToleranceSanitize(scratch, in);
  return scratch;
}
