#include "curves/ellipse_arc.h"

#include <cmath>

#include "curves/curve_flatten.h"
#include "curves/curve_measure.h"
#include "curves/curve_vector.h"
#include "geometry/matrix_svd2.h"

namespace {

constexpr f32 kEpsilon = kGeometryEpsilon;
constexpr f32 kPi = 3.1415927f;
// The interior steps of one arc, so that with its four end and near-end
// points it stays within kCurveMaxPoints.
constexpr i32 kArcMaxSteps = static_cast<i32>(kCurveMaxPoints) - 3;

// How a record is drawn.
enum ArcShape {
  kArcEmpty,     // the degenerate record: nothing but its centre
  kArcStraight,  // a straight run from one end point to the other
  kArcCurved,    // an elliptical arc proper
};

f32 atan2Single(f32 y, f32 x) { return static_cast<f32>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }

// Angles are stored in [0, 2 pi]; 2 pi itself stays.
f32 arcNormaliseAngle(f32 angle) {
  if (angle < 0.0f) return angle + std::ceil(-angle / kTwoPi) * kTwoPi;
  if (angle > kTwoPi) return angle - std::floor(angle / kTwoPi) * kTwoPi;
  return angle;
}

// The unsigned sweep. Equal angles sweep a full turn counter-clockwise and
// nothing clockwise.
f32 arcSweep(const EllipseArc* arc) {
  const f32 s = arc->startAngle;
  const f32 e = arc->endAngle;
  if (arc->counterClockwise) return s >= e ? e - s + kTwoPi : e - s;
  return s >= e ? s - e : s - e + kTwoPi;
}

// R (x, y): the ellipse's own axes to user space.
Point2 arcRotate(const EllipseArc* arc, f32 x, f32 y) {
  return {x * arc->cosRotation - y * arc->sinRotation, x * arc->sinRotation + y * arc->cosRotation};
}

void arcSetDegenerate(EllipseArc* arc, Point2 p0) {
  arc->centre = p0;
  arc->rh = 0.0f;
  arc->rv = 0.0f;
  arc->rotation = 0.0f;
  arc->cosRotation = 1.0f;
  arc->sinRotation = 0.0f;
  arc->startAngle = 0.0f;
  arc->endAngle = 0.0f;
  arc->counterClockwise = 1;
  arc->isLine = 0;
  arc->lineStart = p0;
  arc->lineEnd = p0;
}

// The shape of a record and, for a straight run, its two ends. Besides the
// line records, a record with exactly one radius at or below 2^-23 (which
// only a hand-built or stored record can have) is the straight run between
// its end points.
ArcShape arcShape(const EllipseArc* arc, Point2* start, Point2* end) {
  if (arc->isLine) {
    *start = arc->lineStart;
    *end = arc->lineEnd;
    return kArcStraight;
  }
  const i32 hOk = arc->rh > kEpsilon;
  const i32 vOk = arc->rv > kEpsilon;
  if (hOk && vOk) return kArcCurved;
  if (hOk || vOk) {
    ellipsePointAtAngle(start, arc, arc->startAngle);
    ellipsePointAtAngle(end, arc, arc->endAngle);
    return kArcStraight;
  }
  *start = arc->centre;
  *end = arc->centre;
  return kArcEmpty;
}

// Parametric angle at t, for t from 0 (start) to 1 (end). The counter-
// clockwise forward case interpolates from the nearer end so that t = 1
// gives the end angle exactly.
f32 arcAngleAt(const EllipseArc* arc, f32 t) {
  const f32 s = arc->startAngle;
  const f32 e = arc->endAngle;
  if (arc->counterClockwise) {
    if (s >= e) {
      f32 angle = s + (e - s + kTwoPi) * t;
      if (angle > kTwoPi) angle -= kTwoPi;
      return angle;
    }
    return t > 0.5f ? e + (1.0f - t) * (s - e) : s + (e - s) * t;
  }
  if (s >= e) return s + (e - s) * t;
  f32 angle = s + (e - s - kTwoPi) * t;
  if (angle < 0.0f) angle += kTwoPi;
  return angle;
}

// The point at t on the straight run from `start` to `end`, interpolated from
// the nearer end.
Point2 arcStraightPoint(Point2 start, Point2 end, f32 t) {
  if (t > 0.5f) return pointAdd(end, pointScale(pointSub(start, end), 1.0f - t));
  return pointAdd(start, pointScale(pointSub(end, start), t));
}

i32 arcIsStraight(const EllipseArc* arc) {
  Point2 start;
  Point2 end;
  return arcShape(arc, &start, &end) == kArcStraight;
}

void arcBoxAdd(Point2* lo, Point2* hi, Point2 p) {
  lo->x = minOf(lo->x, p.x);
  lo->y = minOf(lo->y, p.y);
  hi->x = maxOf(hi->x, p.x);
  hi->y = maxOf(hi->y, p.y);
}

Point2 matrixMapPoint(const f32 m[9], Point2 p) {
  return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
}

}  // namespace

void ellipseArcFromEndpoints(EllipseArc* arc, Point2 p0, Point2 p1, i32 large, i32 counterClockwise, f32 rh, f32 rv,
                             f32 rotation) {
  if (maxOf(std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)) <= kEpsilon) {
    arcSetDegenerate(arc, p0);
    return;
  }
  rh = std::fabs(rh);
  rv = std::fabs(rv);
  // A zero radius makes the arc a line; so does a NaN one.
  if (!(rh > kEpsilon) || !(rv > kEpsilon)) {
    ellipseArcLineInit(arc, p0, p1, counterClockwise);
    return;
  }
  const f32 cosR = std::cos(rotation);
  const f32 sinR = std::sin(rotation);
  // Both points in the unit space of the ellipse, where it is a unit circle.
  Point2 q0 = {(p0.x * cosR + p0.y * sinR) / rh, (p0.y * cosR - p0.x * sinR) / rv};
  Point2 q1 = {(p1.x * cosR + p1.y * sinR) / rh, (p1.y * cosR - p1.x * sinR) / rv};
  f32 dx = q1.x - q0.x;
  f32 dy = q1.y - q0.y;
  f32 distance;
  if (dx != 0.0f) {
    const f32 ratio = dy / dx;
    distance = std::fabs(dx) * std::sqrt(ratio * ratio + 1.0f);
  } else {
    distance = std::fabs(dy);
  }
  // Distinct end points that coincide on the unit circle: the radii dwarf
  // the chord, and the arc between them is the chord.
  if (!(distance > kEpsilon)) {
    ellipseArcLineInit(arc, p0, p1, counterClockwise);
    return;
  }
  Point2 mid = {(q0.x + q1.x) * 0.5f, (q0.y + q1.y) * 0.5f};
  Point2 centreA;
  Point2 centreB;
  if (distance > 2.0f) {
    // The radii cannot reach: grow them until the chord is a diameter.
    const f32 grow = distance * 0.5f;
    const f32 shrink = 2.0f / distance;
    centreA = pointScale(mid, shrink);
    centreB = centreA;
    q0 = pointScale(q0, shrink);
    q1 = pointScale(q1, shrink);
    rh *= grow;
    rv *= grow;
  } else {
    const f32 k = std::sqrt((2.0f - distance) * (2.0f + distance)) / (2.0f * distance);
    centreA = {mid.x + k * dy, mid.y - k * dx};
    centreB = {mid.x - k * dy, mid.y + k * dx};
  }
  arc->rh = rh;
  arc->rv = rv;
  arc->rotation = rotation;
  arc->cosRotation = cosR;
  arc->sinRotation = sinR;
  arc->counterClockwise = counterClockwise;
  arc->isLine = 0;
  const Point2 userA = arcRotate(arc, centreA.x * rh, centreA.y * rv);
  const f32 turn = pointCross(pointSub(p0, userA), pointSub(p1, userA));
  // Seen from centre A the arc from p0 to p1 turns counter-clockwise when
  // turn > 0 and is then the small one; pick the centre that gives the
  // requested size and direction.
  i32 useA;
  if (!large) {
    useA = turn > 0.0f ? counterClockwise : !counterClockwise;
  } else {
    useA = turn >= 0.0f ? !counterClockwise : counterClockwise;
  }
  const Point2 chosen = useA ? centreA : centreB;
  arc->centre = useA ? userA : arcRotate(arc, centreB.x * rh, centreB.y * rv);
  arc->startAngle = arcNormaliseAngle(atan2Single(q0.y - chosen.y, q0.x - chosen.x));
  arc->endAngle = arcNormaliseAngle(atan2Single(q1.y - chosen.y, q1.x - chosen.x));
  arc->lineStart = arc->centre;
  arc->lineEnd = arc->centre;
}

void ellipseArcInitCentre(EllipseArc* arc, Point2 centre, f32 rh, f32 rv, f32 cosRotation, f32 sinRotation,
                          f32 startAngle, f32 endAngle, i32 counterClockwise) {
  arc->centre = centre;
  arc->rh = rh;
  arc->rv = rv;
  arc->rotation = atan2Single(sinRotation, cosRotation);
  arc->cosRotation = cosRotation;
  arc->sinRotation = sinRotation;
  arc->startAngle = startAngle;
  arc->endAngle = endAngle;
  arc->counterClockwise = counterClockwise;
  arc->isLine = 0;
  arc->lineStart = centre;
  arc->lineEnd = centre;
}

void ellipseArcLineInit(EllipseArc* arc, Point2 p0, Point2 p1, i32 counterClockwise) {
  arcSetDegenerate(arc, p0);
  arc->counterClockwise = counterClockwise;
  arc->isLine = 1;
  arc->lineEnd = p1;
}

i32 ellipseArcAngleInRange(const EllipseArc* arc, f32 angle) {
  if (arc->isLine) return 0;
  angle = arcNormaliseAngle(angle);
  const f32 s = arc->startAngle;
  const f32 e = arc->endAngle;
  if (arc->counterClockwise) {
    if (s >= e) return angle >= s || angle <= e;
    return s <= angle && angle <= e;
  }
  if (s >= e) return e <= angle && angle <= s;
  return angle <= s || angle >= e;
}

void ellipsePointAtAngle(Point2* out, const EllipseArc* arc, f32 angle) {
  const Point2 offset = arcRotate(arc, arc->rh * std::cos(angle), arc->rv * std::sin(angle));
  *out = pointAdd(arc->centre, offset);
}

void ellipseArcEndPoints(Point2* start, Point2* end, const EllipseArc* arc) {
  if (arcShape(arc, start, end) == kArcCurved) {
    ellipsePointAtAngle(start, arc, arc->startAngle);
    ellipsePointAtAngle(end, arc, arc->endAngle);
  }
}

void ellipseArcPoint(Point2* out, const EllipseArc* arc, f32 t) {
  Point2 start;
  Point2 end;
  switch (arcShape(arc, &start, &end)) {
    case kArcCurved:
      ellipsePointAtAngle(out, arc, arcAngleAt(arc, t));
      return;
    case kArcStraight:
      *out = arcStraightPoint(start, end, t);
      return;
    case kArcEmpty:
      *out = arc->centre;
      return;
  }
}

void ellipseArcDerivative(Point2* out, const EllipseArc* arc, f32 t) {
  Point2 start;
  Point2 end;
  switch (arcShape(arc, &start, &end)) {
    case kArcCurved: {
      const f32 angle = arcAngleAt(arc, t);
      const f32 sweep = arc->counterClockwise ? arcSweep(arc) : -arcSweep(arc);
      const Point2 d = arcRotate(arc, -arc->rh * std::sin(angle), arc->rv * std::cos(angle));
      *out = pointScale(d, sweep);
      return;
    }
    case kArcStraight:
      *out = pointSub(end, start);
      return;
    case kArcEmpty:
      *out = {0.0f, 0.0f};
      return;
  }
}

f32 ellipseArcSpeed(const EllipseArc* arc, f32 t) { return curveSpeed<EllipseArc, ellipseArcDerivative>(arc, t); }

f32 ellipseArcLength(const EllipseArc* arc, f32 t0, f32 t1) {
  Point2 start;
  Point2 end;
  switch (arcShape(arc, &start, &end)) {
    case kArcCurved:
      return curveLength<EllipseArc, ellipseArcSpeed>(arc, t0, t1);
    case kArcStraight:
      return pointLength(pointSub(arcStraightPoint(start, end, t1), arcStraightPoint(start, end, t0)));
    case kArcEmpty:
      break;
  }
  return 0.0f;
}

i32 ellipseArcParamAtLength(f32* t, const EllipseArc* arc, f32 d) {
  return curveParamAtLength<EllipseArc, ellipseArcLength, ellipseArcSpeed, arcIsStraight>(t, arc, d);
}

void ellipseArcBounds(Point2* minCorner, Point2* maxCorner, const EllipseArc* arc) {
  Point2 start;
  Point2 end;
  const ArcShape shape = arcShape(arc, &start, &end);
  if (shape == kArcCurved) {
    ellipsePointAtAngle(&start, arc, arc->startAngle);
    ellipsePointAtAngle(&end, arc, arc->endAngle);
  }
  Point2 lo = start;
  Point2 hi = start;
  arcBoxAdd(&lo, &hi, end);
  if (shape == kArcCurved) {
    // The angles where x, then y, of the rotated ellipse is extreme.
    const f32 slope = arc->cosRotation != 0.0f ? arc->sinRotation / arc->cosRotation : FLT_MAX;
    const f32 a = atan2Single(arc->rv * slope, arc->rh);
    const f32 b = atan2Single(arc->rv, slope * arc->rh);
    const f32 candidates[6] = {-a, kPi - a, -a - kPi, b, b + kPi, b - kPi};
    for (f32 angle : candidates) {
      if (!ellipseArcAngleInRange(arc, angle)) continue;
      Point2 p;
      ellipsePointAtAngle(&p, arc, angle);
      arcBoxAdd(&lo, &hi, p);
    }
  }
  *minCorner = lo;
  *maxCorner = hi;
}

void ellipseArcFlatten(GrowableArray<Point2>* points, const EllipseArc* arc, const FlattenTolerance* tolerance,
                       i32 appendEnd) {
  Point2 start;
  Point2 end;
  switch (arcShape(arc, &start, &end)) {
    case kArcEmpty:
      curvePointAppend(points, arc->centre);
      return;
    case kArcStraight:
      if (curvePointAppend(points, start)) curvePointAppend(points, end);
      return;
    case kArcCurved:
      break;
  }
  FlattenTolerance safe;
  flattenToleranceSanitize(&safe, tolerance);
  const f32 largest = maxOf(arc->rh, arc->rv);
  f32 allowed = safe.tolerance;
  const f32 ceiling = largest - largest * kEpsilon;
  if (allowed > ceiling) allowed = ceiling;
  if (!(allowed >= kEpsilon)) allowed = kEpsilon;

  const f32 sweep = arcSweep(arc);
  const f32 relative = allowed / largest;
  f32 steps = sweep;
  if (std::fabs(relative) > kEpsilon) {
    // The angle step whose chord strays `allowed` from a circle of the
    // larger radius.
    const f32 cosine = 1.0f - relative;
    const f32 stepAngle = cosine <= -1.0f ? 2.0f * kPi : (cosine >= 1.0f ? 0.0f : 2.0f * std::acos(cosine));
    steps = sweep / stepAngle;
  }
  f32 rounded = steps > 3.0f ? std::ceil(steps) : 3.0f;
  if (!(rounded <= static_cast<f32>(kArcMaxSteps))) rounded = static_cast<f32>(kArcMaxSteps);
  const i32 n = floatToInt32(rounded);
  f32 delta = sweep / static_cast<f32>(n);
  if (!arc->counterClockwise) delta = -delta;

  Point2 p;
  ellipsePointAtAngle(&p, arc, arc->startAngle);
  if (!curvePointAppend(points, p)) return;
  // A point a thousandth of a step in makes the first edge follow the start
  // tangent; the same is done at the end.
  ellipsePointAtAngle(&p, arc, arc->startAngle + 0.001f * delta);
  if (!curvePointAppend(points, p)) return;
  // Rotation recurrence in the ellipse's own axes: one sine and cosine for
  // the whole arc instead of one per point.
  const f32 cosDelta = std::cos(delta);
  const f32 sinDelta = std::sin(delta);
  const f32 hOverV = arc->rh / arc->rv;
  const f32 vOverH = arc->rv / arc->rh;
  f32 x = arc->rh * std::cos(arc->startAngle);
  f32 y = arc->rv * std::sin(arc->startAngle);
  for (i32 k = 1; k < n; ++k) {
    const f32 nextX = x * cosDelta - hOverV * sinDelta * y;
    const f32 nextY = y * cosDelta + vOverH * sinDelta * x;
    x = nextX;
    y = nextY;
    if (!curvePointAppend(points, pointAdd(arc->centre, arcRotate(arc, x, y)))) return;
  }
  ellipsePointAtAngle(&p, arc, arc->endAngle - 0.001f * delta);
  if (!curvePointAppend(points, p)) return;
  if (appendEnd) {
    ellipsePointAtAngle(&p, arc, arc->endAngle);
    curvePointAppend(points, p);
  }
}

namespace {

// Pieces of an arc are not halved below this sweep, in radians: far above
// the spacing of single-precision angles, so that a piece's two angles
// always tell its sweep, and an arc of any radius then flattens to a few
// hundred points per piece at most (its steps are uniform in angle).
constexpr f32 kArcMinPieceSweep = 1.0f / 1024.0f;

// The halving of one arc against a view.
struct ArcViewWalk {
  const EllipseArc* arc;
  const FlattenView* view;
  const FlattenTolerance* tolerance;
  f32 sweep;   // of the whole arc
  u32 pieces;  // made so far, bounded by kViewMaxPieces
};

// Where the box of the arc's piece lies against the view.
i32 arcPiecePlace(const EllipseArc* piece, const FlattenView* view, double* side) {
  Point2 lo;
  Point2 hi;
  ellipseArcBounds(&lo, &hi, piece);
  const Point2 corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
  return flattenViewPlace(view, corners, 4, side);
}

// The piece of the arc from parameter t0 to t1: the same ellipse between
// the angles at those parameters.
EllipseArc arcPieceBetween(const EllipseArc* arc, f32 t0, f32 t1) {
  EllipseArc piece = *arc;
  piece.startAngle = arcAngleAt(arc, t0);
  piece.endAngle = arcAngleAt(arc, t1);
  return piece;
}

// Appends the piece's start and whatever it needs before its end, as the
// Bezier flatteners do for their pieces.
void arcFlattenPieceInView(GrowableArray<Point2>* points, ArcViewWalk* walk, f32 t0, f32 t1, u32 depth) {
  const EllipseArc piece = arcPieceBetween(walk->arc, t0, t1);
  double side = 0.0;
  const i32 place = arcPiecePlace(&piece, walk->view, &side);
  const i32 small =
      !(side > walk->view->pieceSide) || depth >= kViewMaxDepth || walk->sweep * (t1 - t0) < 2.0f * kArcMinPieceSweep;
  if (place == kViewInside || (place == kViewAcross && small)) {
    ellipseArcFlatten(points, &piece, walk->tolerance, 0);
    return;
  }
  if (place == kViewOutside || walk->pieces >= kViewMaxPieces) {
    Point2 start;
    ellipsePointAtAngle(&start, &piece, piece.startAngle);
    curvePointAppend(points, start);
    return;
  }
  const f32 middle = 0.5f * (t0 + t1);
  walk->pieces += 2;
  arcFlattenPieceInView(points, walk, t0, middle, depth + 1);
  if (points->allocFailed) return;
  arcFlattenPieceInView(points, walk, middle, t1, depth + 1);
}

}  // namespace

i32 ellipseArcFlattenInView(GrowableArray<Point2>* points, const EllipseArc* arc, const FlattenTolerance* tolerance,
                            const FlattenView* view, i32 appendEnd) {
  Point2 start;
  Point2 end;
  double side = 0.0;
  const i32 place = view && arcShape(arc, &start, &end) == kArcCurved ? arcPiecePlace(arc, view, &side) : kViewInside;
  if (place == kViewInside || (place == kViewAcross && !(side > view->pieceSide))) {
    ellipseArcFlatten(points, arc, tolerance, appendEnd);
    return 0;
  }
  ArcViewWalk walk = {arc, view, tolerance, arcSweep(arc), 1};
  arcFlattenPieceInView(points, &walk, 0.0f, 1.0f, 0);
  if (appendEnd) {
    ellipsePointAtAngle(&end, arc, arc->endAngle);
    curvePointAppend(points, end);
  }
  return 1;
}

void ellipseArcTransform(EllipseArc* out, const f32 matrix[9], const EllipseArc* arc) {
  Point2 start;
  Point2 end;
  const ArcShape shape = arcShape(arc, &start, &end);
  if (shape == kArcCurved) {
    ellipsePointAtAngle(&start, arc, arc->startAngle);
    ellipsePointAtAngle(&end, arc, arc->endAngle);
  }
  start = matrixMapPoint(matrix, start);
  end = matrixMapPoint(matrix, end);
  const i32 counterClockwise = arc->counterClockwise;
  if (shape == kArcEmpty) {
    arcSetDegenerate(out, matrixMapPoint(matrix, arc->centre));
    return;
  }
  // The ellipse's points are centre + A (cos t, sin t) with A = L R diag(rh,
  // rv), L the matrix without its translation and R the ellipse's rotation.
  // Splitting A = Rot(phi) diag(major, minor) Rot(theta) gives the mapped
  // ellipse in closed form: rotation phi, radii major and |minor|, and the
  // point at angle t maps to the point at angle t + theta of the new axes,
  // or at -(t + theta) when minor < 0 (a mirroring matrix), which also turns
  // the direction around. The whole arc is taken in double precision, so
  // that a thin ellipse keeps its small radius.
  MatrixSvd2 svd = {};
  const double m0 = matrix[0], m1 = matrix[1], m3 = matrix[3], m4 = matrix[4];
  const double cosR = arc->cosRotation, sinR = arc->sinRotation;
  const double rh = arc->rh, rv = arc->rv;
  const i32 decomposed =
      shape == kArcCurved && matrixSvd2(&svd, (m0 * cosR + m1 * sinR) * rh, (m1 * cosR - m0 * sinR) * rv,
                                        (m3 * cosR + m4 * sinR) * rh, (m4 * cosR - m3 * sinR) * rv);
  const f32 major = decomposed ? static_cast<f32>(svd.major) : 0.0f;
  const f32 minor = decomposed ? static_cast<f32>(std::fabs(svd.minor)) : 0.0f;
  // A singular matrix flattens any ellipse into a line: its image is a
  // segment, which the line between the mapped ends stands for (the part of
  // an arc folded back beyond an end is not kept). So does a matrix that
  // leaves a radius too small to bend the arc, or a non-finite one. A
  // straight record stays straight.
  if (!(major > kEpsilon && major <= FLT_MAX && minor > kEpsilon)) {
    ellipseArcLineInit(out, start, end, counterClockwise);
    return;
  }
  const i32 mirrored = svd.minor < 0.0;
  const double turn = svd.rightAngle;
  const double startAngle = mirrored ? -(arc->startAngle + turn) : arc->startAngle + turn;
  const double endAngle = mirrored ? -(arc->endAngle + turn) : arc->endAngle + turn;
  const Point2 centre = matrixMapPoint(matrix, arc->centre);
  out->centre = centre;
  out->rh = major;
  out->rv = minor;
  out->rotation = static_cast<f32>(svd.leftAngle);
  out->cosRotation = static_cast<f32>(std::cos(svd.leftAngle));
  out->sinRotation = static_cast<f32>(std::sin(svd.leftAngle));
  out->startAngle = arcNormaliseAngle(static_cast<f32>(startAngle));
  out->endAngle = arcNormaliseAngle(static_cast<f32>(endAngle));
  out->counterClockwise = mirrored ? !counterClockwise : counterClockwise;
  out->isLine = 0;
  out->lineStart = centre;
  out->lineEnd = centre;
}
