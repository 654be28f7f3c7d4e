/*
 * Holds the per-kind function tables through which every segment is measured, searched by length,
 * evaluated, bounded and flattened, plus the converters from the application's coordinate types to
 * floats. A segment keeps its start in absolute coordinates and its data relative to that start.
 * Each function here builds its curve from (0, 0) and adds the start back only when it writes a
 * point or a box. Curved kinds share one template body per operation, bound to a curve type and
 * its library calls by a small Kind struct. Lengths are stored in the segment once computed, and a
 * context reaches the single shared table through pathFunctionTablesInit.
 */
#include "objects/vgpathsegments.h"

#include <cmath>
#include <cstring>

#include "curves/bezier.h"
#include "curves/ellipse_arc.h"
#include "objects/vgcontext.h"
#include "utils/quadratic.h"

namespace {

Point2 segmentStart(const PathSegment* segment) { return {segment->startX, segment->startY}; }
Point2 segmentDataPoint(const PathSegment* segment, u32 index) {
  return {segment->data[2 * index], segment->data[2 * index + 1]};
}

// Either output may be null and is then skipped, so a caller that wants only the tangent can pass
// null coordinates.
void segmentWritePoint(const PathSegment* segment, Point2 relative, f32* x, f32* y) {
  if (x) *x = segment->startX + relative.x;
  if (y) *y = segment->startY + relative.y;
}

void segmentWriteTangent(Point2 tangent, f32* tangentX, f32* tangentY) {
  if (tangentX) *tangentX = tangent.x;
  if (tangentY) *tangentY = tangent.y;
}

// Sets kSegmentLengthCached, which pathSegmentLength checks before dispatching, so later queries
// return this stored value without measuring again.
f32 segmentCacheLength(PathSegment* segment, f32 length) {
  segment->length = length;
  segment->flags |= kSegmentLengthCached;
  return length;
}

void boxOfPoint(FloatBox* box, Point2 p) { *box = FloatBox{p.x, p.y, p.x, p.y}; }

void boxAddPoint(FloatBox* box, Point2 p) {
  box->minX = minOf(box->minX, p.x);
  box->minY = minOf(box->minY, p.y);
  box->maxX = maxOf(box->maxX, p.x);
  box->maxY = maxOf(box->maxY, p.y);
}

// Moves a box computed around (0, 0) to the segment's absolute start.
void boxTranslate(FloatBox* box, Point2 by) {
  box->minX += by.x;
  box->maxX += by.x;
  box->minY += by.y;
  box->maxY += by.y;
}

// Moves: a point with no extent.

f32 segmentLengthMove(PathSegment* segment) { return segmentCacheLength(segment, 0.0f); }

// A move has no length, so every distance maps to t = 0.
f32 segmentParamAtLengthMove(PathSegment*, f32) { return 0.0f; }

// The tangent is the zero vector, which tangentNormalised hands back unchanged.
void segmentEvalMove(const PathSegment* segment, f32, f32* x, f32* y, f32* tangentX, f32* tangentY) {
  segmentWritePoint(segment, Point2{0.0f, 0.0f}, x, y);
  segmentWriteTangent(Point2{0.0f, 0.0f}, tangentX, tangentY);
}

void segmentBoundsMove(FloatBox* box, const PathSegment* segment) { boxOfPoint(box, segmentStart(segment)); }

// A move adds no polyline points.
void segmentFlattenMove(GrowableArray<Point2>*, const PathSegment*, const FlattenTolerance*) {}

// Lines, and closes, which keep the same data: the vector to their end.

f32 segmentLengthLine(PathSegment* segment) {
  const f32 dx = segment->data[0];
  const f32 dy = segment->data[1];
  // For a vector (3, 4) the squared length is 25 and the cached length is 5.
  const f32 squared = dx * dx + dy * dy;
  return segmentCacheLength(segment, squared == 0.0f ? 0.0f : std::sqrt(squared));
}

// Measures (and caches) the length again, then scales linearly. For length 5 and distance 2 this
// gives t = 0.4. A zero-length line gives 0 rather than dividing by zero.
f32 segmentParamAtLengthLine(PathSegment* segment, f32 distance) {
  const f32 length = segmentLengthLine(segment);
  return length > 0.0f ? distance / length : 0.0f;
}

// The tangent is the whole vector d at every t, not a unit vector. For d = (3, 4) at t = 0.5 this
// writes start + (1.5, 2) with tangent (3, 4).
void segmentEvalLine(const PathSegment* segment, f32 t, f32* x, f32* y, f32* tangentX, f32* tangentY) {
  const Point2 d = segmentDataPoint(segment, 0);
  segmentWritePoint(segment, Point2{t * d.x, t * d.y}, x, y);
  segmentWriteTangent(d, tangentX, tangentY);
}

// The box of (0, 0) and the end vector, moved to the start. Thus (3, -4) from (10, 10) gives {10,
// 6, 13, 10}.
void segmentBoundsLine(FloatBox* box, const PathSegment* segment) {
  boxOfPoint(box, Point2{0.0f, 0.0f});
  boxAddPoint(box, segmentDataPoint(segment, 0));
  boxTranslate(box, segmentStart(segment));
}

// Points are relative to the segment's start, as in every flatten function here. The end is
// appended only when a component exceeds kGeometryEpsilon, so a degenerate line contributes a
// single point.
void segmentFlattenLine(GrowableArray<Point2>* points, const PathSegment* segment, const FlattenTolerance*) {
  arrayAppend(points, Point2{0.0f, 0.0f});
  const Point2 d = segmentDataPoint(segment, 0);
  if (std::fabs(d.x) > kGeometryEpsilon || std::fabs(d.y) > kGeometryEpsilon) arrayAppend(points, d);
}

// A close contributes only its start: the closing edge is implied by the
// contour's closed flag.
void segmentFlattenClose(GrowableArray<Point2>* points, const PathSegment*, const FlattenTolerance*) {
  arrayAppend(points, Point2{0.0f, 0.0f});
}

// Curved segments: one body per family, specialised by the curve kind.

// The box of a quadratic from (0, 0): its end points and the extremum of
// each axis, where 2c + 2t(e - 2c) vanishes.
void quadRelativeBounds(FloatBox* box, const QuadBezier* curve) {
  // Without a control point beyond the end points, the box is the segment's end points; an
  // interior extremum can only widen it.
  const Point2 c = curve->p1;
  const Point2 e = curve->p2;
  boxOfPoint(box, Point2{0.0f, 0.0f});
  boxAddPoint(box, e);
  const f32 cs[2] = {c.x, c.y};
  const f32 es[2] = {e.x, e.y};
  for (int axis = 0; axis < 2; ++axis) {
    // The derivative along one axis is 2c + 2t(e - 2c). With a zero denominator it is constant, so
    // that axis has no interior extremum.
    const f32 denominator = es[axis] - 2.0f * cs[axis];
    if (denominator == 0.0f) continue;
    // For c.x = 2 and e.x = 0, t = -2 / -4 = 0.5, and the curve reaches x = 1 there.
    const f32 t = -cs[axis] / denominator;
    // The negated range test also rejects a NaN t.
    if (!(t >= 0.0f && t <= 1.0f)) continue;
    Point2 p;
    quadBezierPoint(&p, curve, t);
    boxAddPoint(box, p);
  }
}

// The box of a cubic from (0, 0): its end points and the points where an
// axis of the derivative vanishes inside [0, 1].
void cubicRelativeBounds(FloatBox* box, const CubicBezier* curve) {
  // Control points and end are relative to the start, so the box begins as {0, 0, 0, 0} widened by
  // the end.
  const Point2 c1 = curve->p1;
  const Point2 c2 = curve->p2;
  const Point2 e = curve->p3;
  boxOfPoint(box, Point2{0.0f, 0.0f});
  boxAddPoint(box, e);
  const f32 c1s[2] = {c1.x, c1.y};
  const f32 c2s[2] = {c2.x, c2.y};
  const f32 es[2] = {e.x, e.y};
  for (int axis = 0; axis < 2; ++axis) {
    // The derivative divided by 3 is a t^2 + b t + c1 on each axis. For example, c1 = 1, c2 = -1
    // and e = 0 give a = 6, b = -6 and c = 1.
    const f32 a = 3.0f * (c1s[axis] - c2s[axis]) + es[axis];
    const f32 b = 2.0f * (c2s[axis] - 2.0f * c1s[axis]);
    f32 roots[2];
    const int n = quadraticSolve(&roots[0], &roots[1], a, b, c1s[axis]);
    for (int k = 0; k < n; ++k) {
      // Roots outside [0, 1], or NaN, are not on the segment and are skipped.
      if (!(roots[k] >= 0.0f && roots[k] <= 1.0f)) continue;
      Point2 p;
      cubicBezierPoint(&p, curve, roots[k]);
      boxAddPoint(box, p);
    }
  }
}

// The arc library gives opposite corners, which become the box as they stand.
void arcRelativeBounds(FloatBox* box, const EllipseArc* arc) {
  Point2 lo;
  Point2 hi;
  ellipseArcBounds(&lo, &hi, arc);
  *box = FloatBox{lo.x, lo.y, hi.x, hi.y};
}

// build feeds length, parameter search and evaluation. buildPoints feeds bounds and flattening;
// for an arc both are the same call.
struct QuadSegment {
  typedef QuadBezier Curve;
  static void build(Curve* curve, const PathSegment* segment) { segmentQuadCurve(curve, segment); }
  static void buildPoints(Curve* curve, const PathSegment* segment) { segmentQuadPoints(curve, segment); }
  static f32 length(const Curve* curve) { return quadBezierLength(curve, 0.0f, 1.0f); }
  static void paramAtLength(f32* t, const Curve* curve, f32 d) { quadBezierParamAtLength(t, curve, d); }
  static void point(Point2* out, const Curve* curve, f32 t) { quadBezierPoint(out, curve, t); }
  static void derivative(Point2* out, const Curve* curve, f32 t) { quadBezierDerivative(out, curve, t); }
  static void bounds(FloatBox* box, const Curve* curve) { quadRelativeBounds(box, curve); }
  static void flatten(GrowableArray<Point2>* points, const Curve* curve, const FlattenTolerance* tolerance) {
    quadBezierFlatten(points, curve, tolerance, 1);
  }
};

struct CubicSegment {
  typedef CubicBezier Curve;
  static void build(Curve* curve, const PathSegment* segment) { segmentCubicCurve(curve, segment); }
  static void buildPoints(Curve* curve, const PathSegment* segment) { segmentCubicPoints(curve, segment); }
  static f32 length(const Curve* curve) { return cubicBezierLength(curve, 0.0f, 1.0f); }
  static void paramAtLength(f32* t, const Curve* curve, f32 d) { cubicBezierParamAtLength(t, curve, d); }
  static void point(Point2* out, const Curve* curve, f32 t) { cubicBezierPoint(out, curve, t); }
  static void derivative(Point2* out, const Curve* curve, f32 t) { cubicBezierDerivative(out, curve, t); }
  static void bounds(FloatBox* box, const Curve* curve) { cubicRelativeBounds(box, curve); }
  static void flatten(GrowableArray<Point2>* points, const Curve* curve, const FlattenTolerance* tolerance) {
    cubicBezierFlatten(points, curve, tolerance, 1);
  }
};

struct ArcSegment {
  typedef EllipseArc Curve;
  static void build(Curve* arc, const PathSegment* segment) { segmentArcCurve(arc, segment); }
  static void buildPoints(Curve* arc, const PathSegment* segment) { segmentArcCurve(arc, segment); }
  static f32 length(const Curve* arc) { return ellipseArcLength(arc, 0.0f, 1.0f); }
  static void paramAtLength(f32* t, const Curve* arc, f32 d) { ellipseArcParamAtLength(t, arc, d); }
  static void point(Point2* out, const Curve* arc, f32 t) { ellipseArcPoint(out, arc, t); }
  static void derivative(Point2* out, const Curve* arc, f32 t) { ellipseArcDerivative(out, arc, t); }
  static void bounds(FloatBox* box, const Curve* arc) { arcRelativeBounds(box, arc); }
  static void flatten(GrowableArray<Point2>* points, const Curve* arc, const FlattenTolerance* tolerance) {
    ellipseArcFlatten(points, arc, tolerance, 1);
  }
};

// Builds the curve, measures it over [0, 1] and stores the result in the segment.
template <typename Kind>
f32 segmentLengthCurve(PathSegment* segment) {
  typename Kind::Curve curve;
  Kind::build(&curve, segment);
  return segmentCacheLength(segment, Kind::length(&curve));
}

// The distance is measured from the segment's start along its own curve; pathPointAlong passes
// what remains after the earlier segments.
template <typename Kind>
f32 segmentParamAtLengthCurve(PathSegment* segment, f32 distance) {
  typename Kind::Curve curve;
  Kind::build(&curve, segment);
  f32 t = 0.0f;
  Kind::paramAtLength(&t, &curve, distance);
  return t;
}

// The curve is built once per call. The point or the derivative is computed only when at least one
// of its outputs is non-null, and the derivative is written as it comes, not normalised.
template <typename Kind>
void segmentEvalCurve(const PathSegment* segment, f32 t, f32* x, f32* y, f32* tangentX, f32* tangentY) {
  typename Kind::Curve curve;
  Kind::build(&curve, segment);
  if (x || y) {
    Point2 p;
    Kind::point(&p, &curve, t);
    segmentWritePoint(segment, p, x, y);
  }
  if (tangentX || tangentY) {
    Point2 d;
    Kind::derivative(&d, &curve, t);
    segmentWriteTangent(d, tangentX, tangentY);
  }
}

// Bounds are found on the curve relative to (0, 0) and then moved to the absolute start.
template <typename Kind>
void segmentBoundsCurve(FloatBox* box, const PathSegment* segment) {
  typename Kind::Curve curve;
  Kind::buildPoints(&curve, segment);
  Kind::bounds(box, &curve);
  boxTranslate(box, segmentStart(segment));
}

// Appends the curve's polyline to the shared array, relative to the segment's start, as the line
// and close functions do.
template <typename Kind>
void segmentFlattenCurve(GrowableArray<Point2>* points, const PathSegment* segment, const FlattenTolerance* tolerance) {
  typename Kind::Curve curve;
  Kind::buildPoints(&curve, segment);
  Kind::flatten(points, &curve, tolerance);
}

// out = in x scale + bias for each of `count` values of type In, read
// byte-wise: the application's data need not be aligned for us.
template <typename In>
void coordConvert(f32* out, const u8* in, u32 count, f32 scale, f32 bias) {
  // The index is widened to size_t before scaling, so the byte offset cannot wrap in 32 bits. As
  // an example, an i16 value of -3 with scale 0.5 and bias 1 gives -0.5.
  for (u32 i = 0; i < count; ++i) {
    In value;
    std::memcpy(&value, in + static_cast<size_t>(i) * sizeof(In), sizeof(In));
    out[i] = static_cast<f32>(value) * scale + bias;
  }
}

}  // namespace

// Each per-kind row is indexed by segment kind, and its first entry is null. A close shares every
// line function except flattening. The coordinate row follows the datatype order in its comment.
const SegmentFunctionTables kSegmentFunctionTables = {
    // length
    {nullptr, segmentLengthMove, segmentLengthLine, segmentLengthCurve<QuadSegment>, segmentLengthCurve<CubicSegment>,
     segmentLengthCurve<ArcSegment>, segmentLengthLine},
    // parameter at length
    {nullptr, segmentParamAtLengthMove, segmentParamAtLengthLine, segmentParamAtLengthCurve<QuadSegment>,
     segmentParamAtLengthCurve<CubicSegment>, segmentParamAtLengthCurve<ArcSegment>, segmentParamAtLengthLine},
    // point and tangent
    {nullptr, segmentEvalMove, segmentEvalLine, segmentEvalCurve<QuadSegment>, segmentEvalCurve<CubicSegment>,
     segmentEvalCurve<ArcSegment>, segmentEvalLine},
    // bounds
    {nullptr, segmentBoundsMove, segmentBoundsLine, segmentBoundsCurve<QuadSegment>, segmentBoundsCurve<CubicSegment>,
     segmentBoundsCurve<ArcSegment>, segmentBoundsLine},
    // flatten
    {nullptr, segmentFlattenMove, segmentFlattenLine, segmentFlattenCurve<QuadSegment>,
     segmentFlattenCurve<CubicSegment>, segmentFlattenCurve<ArcSegment>, segmentFlattenClose},
    // coordinates, by VG_PATH_DATATYPE_S_8, _S_16, _S_32, _F
    {coordConvert<i8>, coordConvert<i16>, coordConvert<i32>, coordConvert<f32>},
};

// Must run before anything dispatches through context->segmentTables. Every context shares this
// one constant table.
void pathFunctionTablesInit(Context* context) { context->segmentTables = &kSegmentFunctionTables; }

// The curve starts at (0, 0). The data holds the control point and then the end, both relative to
// the start.
void segmentQuadCurve(QuadBezier* curve, const PathSegment* segment) {
  quadBezierInit(curve, Point2{0.0f, 0.0f}, segmentDataPoint(segment, 0), segmentDataPoint(segment, 1));
}

void segmentCubicCurve(CubicBezier* curve, const PathSegment* segment) {
  cubicBezierInit(curve, Point2{0.0f, 0.0f}, segmentDataPoint(segment, 0), segmentDataPoint(segment, 1),
                  segmentDataPoint(segment, 2));
}

void segmentQuadPoints(QuadBezier* curve, const PathSegment* segment) {
  quadBezierSetPoints(curve, Point2{0.0f, 0.0f}, segmentDataPoint(segment, 0), segmentDataPoint(segment, 1));
}

void segmentCubicPoints(CubicBezier* curve, const PathSegment* segment) {
  cubicBezierSetPoints(curve, Point2{0.0f, 0.0f}, segmentDataPoint(segment, 0), segmentDataPoint(segment, 1),
                       segmentDataPoint(segment, 2));
}

// An arc flagged kSegmentArcIsLine becomes a straight arc to its end vector. Any other arc takes
// data[0..1] as one point and data[2..7] as further parameters, with the direction from the
// counter-clockwise flag.
void segmentArcCurve(EllipseArc* arc, const PathSegment* segment) {
  const i32 counterClockwise = (segment->flags & kSegmentArcCounterClockwise) ? 1 : 0;
  if (segment->flags & kSegmentArcIsLine) {
    ellipseArcLineInit(arc, Point2{0.0f, 0.0f}, segmentDataPoint(segment, 0), counterClockwise);
    return;
  }
  const f32* d = segment->data;
  ellipseArcInitCentre(arc, segmentDataPoint(segment, 0), d[2], d[3], d[4], d[5], d[6], d[7], counterClockwise);
}
