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
