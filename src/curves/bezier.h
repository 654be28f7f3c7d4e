// Quadratic and cubic Bezier curves: evaluation, arc length, the parameter at
// a length, and adaptive flattening into a polyline. Single precision
// throughout; 2^-23 (kGeometryEpsilon) is the threshold below which a length
// or coordinate counts as zero.
#pragma once

#include "geometry/point.h"
#include "curves/curve_flatten.h"
#include "utils/growable_array.h"
#include "utils/numeric.h"

// A quadratic curve with the coefficients of its derivative B'(t) = a t + b.
struct QuadBezier {
  Point2 p0, p1, p2;
  Point2 a;  // 2 (p0 - 2 p1 + p2)
  Point2 b;  // 2 (p1 - p0)
};

// A cubic curve with the coefficients of its derivative B'(t) = a t^2 + b t + c.
struct CubicBezier {
  Point2 p0, p1, p2, p3;
  Point2 a;  // 3 (p3 - 3 p2 + 3 p1 - p0)
  Point2 b;  // 6 (p2 - 2 p1 + p0)
  Point2 c;  // 3 (p1 - p0)
};

void quadBezierInit(QuadBezier* curve, Point2 p0, Point2 p1, Point2 p2);
void cubicBezierInit(CubicBezier* curve, Point2 p0, Point2 p1, Point2 p2, Point2 p3);

// The control points alone, the derivative coefficients left unset: enough
// for the point at t and for the flatteners, which read the control points
// only.
inline void quadBezierSetPoints(QuadBezier* curve, Point2 p0, Point2 p1, Point2 p2) {
  curve->p0 = p0;
  curve->p1 = p1;
  curve->p2 = p2;
}
inline void cubicBezierSetPoints(CubicBezier* curve, Point2 p0, Point2 p1, Point2 p2, Point2 p3) {
  curve->p0 = p0;
  curve->p1 = p1;
  curve->p2 = p2;
  curve->p3 = p3;
}

// The point at t, from the Bernstein form.
void quadBezierPoint(Point2* out, const QuadBezier* curve, f32 t);
void cubicBezierPoint(Point2* out, const CubicBezier* curve, f32 t);

// B'(t), not normalised.
void quadBezierDerivative(Point2* out, const QuadBezier* curve, f32 t);
void cubicBezierDerivative(Point2* out, const CubicBezier* curve, f32 t);

// |B'(t)|, 0 when the derivative is the zero vector: the integrand of the
// arc length.
f32 quadBezierSpeed(const QuadBezier* curve, f32 t);
f32 cubicBezierSpeed(const CubicBezier* curve, f32 t);

// Arc length over [t0, t1].
f32 quadBezierLength(const QuadBezier* curve, f32 t0, f32 t1);
f32 cubicBezierLength(const CubicBezier* curve, f32 t0, f32 t1);

// The parameter at which the length from t = 0 reaches d: 0 for d <= 0 (or
// NaN), 1 for d at or beyond the whole length. Returns 1 when found or
// trivial, 0 when the search ran out; *t is written either way.
i32 quadBezierParamAtLength(f32* t, const QuadBezier* curve, f32 d);
i32 cubicBezierParamAtLength(f32* t, const CubicBezier* curve, f32 d);

// Appends the polyline of the curve to `points` (never clearing it): p0
// first, interior points in increasing parameter order, and the last control
// point when appendEnd is set; consecutive points may coincide. A curve whose
// control points all lie within 2^-23 of each other appends p0 only, and only
// when appendEnd is set. At most kCurveMaxPoints points are appended;
// flattening stops as soon as the array's allocFailed is set (the only way
// running out of memory is reported). A squared tolerance that is not a
// positive normal float is taken as the smallest one.
void quadBezierFlatten(GrowableArray<Point2>* points, const QuadBezier* curve, const FlattenTolerance* tolerance,
                       i32 appendEnd);
void cubicBezierFlatten(GrowableArray<Point2>* points, const CubicBezier* curve, const FlattenTolerance* tolerance,
                        i32 appendEnd);

// Up to kCubicBatchLanes cubics flattened side by side: row i of `points`
// receives what cubicBezierFlatten(points, &curves[i], tolerance, 1) appends,
// and ready[i] says whether it did. A curve split at a turning point, a tiny
// or degenerate one, or one needing more than kCubicBatchRoom points is left
// not ready, to be flattened on its own.
constexpr u32 kCubicBatchLanes = 4;
constexpr u32 kCubicBatchRoom = 128;
struct CubicFlattenBatch {
  Point2 points[kCubicBatchLanes][kCubicBatchRoom];
  u32 counts[kCubicBatchLanes];
  i32 ready[kCubicBatchLanes];
};
void cubicBezierFlattenBatch(CubicFlattenBatch* batch, const CubicBezier* curves, u32 count,
                             const FlattenTolerance* tolerance);

// The same for a curve of which only the part inside `view` shows (null:
// all of it). A curve whose control points lie inside the view's box is
// flattened exactly as above, and one whose control points all lie outside
// it appends its chord. Any other is halved until each piece either lies
// outside the box, taking its chord, or is at most the view's piece side
// long, and is then flattened whole; so a curve reaching far beyond the box
// costs points only where it shows. Returns 1 when the view changed the
// polyline, 0 when it is the one quadBezierFlatten or cubicBezierFlatten
// appends.
i32 quadBezierFlattenInView(GrowableArray<Point2>* points, const QuadBezier* curve, const FlattenTolerance* tolerance,
                            const FlattenView* view, i32 appendEnd);
i32 cubicBezierFlattenInView(GrowableArray<Point2>* points, const CubicBezier* curve, const FlattenTolerance* tolerance,
                             const FlattenView* view, i32 appendEnd);
// 1 when cubicBezierFlattenInView appends exactly what cubicBezierFlatten
// does for the curve and view.
i32 cubicBezierWholeInView(const CubicBezier* curve, const FlattenView* view);

// The incremental stepping the flatteners run on whole curves or on the
// pieces they split off: appends p0, then one point per step, then the end
// point when appendEnd is set. Same bounds as the flatteners.
void quadBezierFlattenStep(GrowableArray<Point2>* points, const QuadBezier* curve, const FlattenTolerance* tolerance,
                           i32 appendEnd);
void cubicBezierFlattenStep(GrowableArray<Point2>* points, const CubicBezier* curve, const FlattenTolerance* tolerance,
                            i32 appendEnd);
