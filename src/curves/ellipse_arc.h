// Elliptical arcs: conversion from the endpoint form of path arc commands to
// a centre form, evaluation, arc length, the parameter at a length, bounds,
// flattening into a polyline and mapping through an affine matrix. Single
// precision except the atan2 calls (double, stored as float); 2^-23
// (kGeometryEpsilon) is the zero threshold.
//
// Three kinds of record come out of the conversion:
// - an elliptical arc: both radii above 2^-23;
// - a straight line (isLine): the end points differ but a radius is at or
//   below 2^-23, or the radii are so large against the chord that the arc
//   cannot be told from it. Drawing such an arc as an ellipse would either
//   blow the zero radius up to the chord's size or drop the segment, so it
//   is a line from lineStart to lineEnd for every function here;
// - the degenerate record: coincident end points, nothing to draw. Its
//   centre is the start point and both radii are 0.
#pragma once

#include "geometry/point.h"
#include "curves/curve_flatten.h"
#include "utils/growable_array.h"
#include "utils/numeric.h"

struct EllipseArc {
  Point2 centre;
  f32 rh, rv;    // radius along the ellipse's own x and y axis
  f32 rotation;  // of the ellipse's x axis, radians
  f32 cosRotation;
  f32 sinRotation;
  f32 startAngle;  // parametric angles of the end points, in [0, 2 pi]
  f32 endAngle;
  i32 counterClockwise;  // 1: runs towards increasing angle
  i32 isLine;            // 1: a straight line from lineStart to lineEnd
  Point2 lineStart;      // the end points of a line record (else the centre)
  Point2 lineEnd;
};

// Fills `arc` from an arc command: start p0, end p1, the large-arc and
// counter-clockwise choices, the radii (their absolute values are used) and
// the rotation of the x axis in radians. Radii too small to reach from p0 to
// p1 are scaled up together until they do.
void ellipseArcFromEndpoints(EllipseArc* arc, Point2 p0, Point2 p1, i32 large, i32 counterClockwise, f32 rh, f32 rv,
                             f32 rotation);

// Fills `arc` from a stored centre form (as the path segments keep it);
// the rotation angle is recovered from its cosine and sine.
void ellipseArcInitCentre(EllipseArc* arc, Point2 centre, f32 rh, f32 rv, f32 cosRotation, f32 sinRotation,
                          f32 startAngle, f32 endAngle, i32 counterClockwise);

// Fills `arc` as the straight line record from p0 to p1.
void ellipseArcLineInit(EllipseArc* arc, Point2 p0, Point2 p1, i32 counterClockwise);

// 1 when the angle (normalised to [0, 2 pi]) lies on the arc; always 0 for a
// line record, which has no angles.
i32 ellipseArcAngleInRange(const EllipseArc* arc, f32 angle);

// The point of the full ellipse at parametric angle `angle`, no range test.
void ellipsePointAtAngle(Point2* out, const EllipseArc* arc, f32 angle);

// The points where the arc starts and ends, for every kind of record.
void ellipseArcEndPoints(Point2* start, Point2* end, const EllipseArc* arc);

// t runs from 0 at the start to 1 at the end. The derivative is with respect
// to t, so its length is the speed; the degenerate record has the point
// `centre` and a zero derivative.
void ellipseArcPoint(Point2* out, const EllipseArc* arc, f32 t);
void ellipseArcDerivative(Point2* out, const EllipseArc* arc, f32 t);
f32 ellipseArcSpeed(const EllipseArc* arc, f32 t);
f32 ellipseArcLength(const EllipseArc* arc, f32 t0, f32 t1);

// The parameter at which the length from t = 0 reaches d: 0 for d <= 0 (or
// NaN), 1 for d at or beyond the whole length. Returns 1 when found or
// trivial, 0 when the search ran out; *t is written either way.
i32 ellipseArcParamAtLength(f32* t, const EllipseArc* arc, f32 d);

// The axis-aligned box of the arc: its end points and the extreme points of
// the ellipse that lie on it (the two end points for a line record).
void ellipseArcBounds(Point2* minCorner, Point2* maxCorner, const EllipseArc* arc);

// Appends the polyline of the arc to `points` (never clearing it), reading
// the `tolerance` field (the largest allowed deviation) of the block. An
// elliptical arc appends its start, a point a thousandth of a step along,
// the interior steps, a point a thousandth of a step before the end and,
// when appendEnd is set, the end. A line record appends its two end points
// (the end whatever appendEnd says); the degenerate record its centre. At
// most kCurveMaxPoints points are appended and flattening stops as soon as
// the array's allocFailed is set. A tolerance that is not positive and
// finite is taken as the smallest one.
void ellipseArcFlatten(GrowableArray<Point2>* points, const EllipseArc* arc, const FlattenTolerance* tolerance,
                       i32 appendEnd);

// The same for an arc of which only the part inside `view` shows (null: all
// of it), as the Bezier flatteners do it: an arc whose box lies inside the
// view's box is flattened as above, one whose box misses it appends its
// chord, and any other is halved by angle until each piece misses the box
// or is short enough to be flattened whole. Returns 1 when the view changed
// the polyline, else 0.
i32 ellipseArcFlattenInView(GrowableArray<Point2>* points, const EllipseArc* arc, const FlattenTolerance* tolerance,
                            const FlattenView* view, i32 appendEnd);

// The arc mapped through the affine part of a 3x3 row-major matrix (x' = m0 x
// + m1 y + m2, y' = m3 x + m4 y + m5). A matrix with negative determinant
// reverses the direction. A line record maps to the line between the mapped
// end points, as does an arc the matrix flattens into a line (a mapped
// radius at or below 2^-23); the degenerate record stays degenerate at the
// mapped centre. The radii and rotation come in closed form from the
// matrix and the ellipse, so a thin ellipse keeps its shape. `out` may be
// `arc` itself.
void ellipseArcTransform(EllipseArc* out, const f32 matrix[9], const EllipseArc* arc);
