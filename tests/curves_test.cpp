// Quadratic and cubic Bezier curves and elliptical arcs, tested on the
// internal functions (path segments do not reach them yet). Reference values
// are computed here independently, in double precision: closed forms where
// there are some, otherwise dense numerical integration and sampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "curves/bezier.h"
#include "curves/curve_flatten.h"
#include "curves/ellipse_arc.h"
#include "utils/memory.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Double-precision references

struct Vec {
  double x;
  double y;
};

// Widens a single-precision point to double so the references below work in double precision.
Vec vecOf(Point2 p) { return {p.x, p.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
// The z component of the 2D cross product: positive when b lies counter-clockwise of a. When a has
// unit length, its absolute value is b's distance from the line along a.
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double norm(Vec a) { return std::sqrt(dot(a, a)); }
double distance(Vec a, Vec b) { return norm(a - b); }
Vec lerp(Vec a, Vec b, double t) { return a + (b - a) * t; }
// Projects p onto the segment and clamps the parameter to [0, 1] so the nearest point stays on the
// segment; a zero-length segment falls back to a. Example: p (5, 3), a (0, 0), b (10, 0) gives t
// 0.5 and distance 3.
double distanceToSegment(Vec p, Vec a, Vec b) {
  const Vec ab = b - a;
  const double lengthSquared = dot(ab, ab);
  const double t = lengthSquared > 0.0 ? std::clamp(dot(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
  return distance(p, lerp(a, b, t));
}

using Curve = std::function<Vec(double)>;

// A Bezier curve of any degree by de Casteljau, and its derivative.
Vec bezierAt(const std::vector<Vec>& control, double t) {
  // Each level replaces work[i] by the lerp of work[i] and work[i + 1]. Going up in i reads work[i
  // + 1] before it is overwritten, so one array is enough. Example: (0,0), (50,100), (100,0) at t
  // 0.5 gives (25,50) and (75,50), then (50,50).
  std::vector<Vec> work = control;
  for (size_t level = 1; level < work.size(); ++level) {
    for (size_t i = 0; i + level < work.size(); ++i) work[i] = lerp(work[i], work[i + 1], t);
  }
  return work[0];
}

Vec bezierDerivativeAt(const std::vector<Vec>& control, double t) {
  // The derivative of a degree-n Bezier is the degree n-1 Bezier on n times the differences of
  // neighbouring control points. For (0,0), (50,100), (100,0) that is (100,200) and (100,-200), so
  // the derivative at t 0.5 is (100, 0).
  std::vector<Vec> hodograph;
  const double degree = static_cast<double>(control.size() - 1);
  for (size_t i = 0; i + 1 < control.size(); ++i) hodograph.push_back((control[i + 1] - control[i]) * degree);
  return bezierAt(hodograph, t);
}

// Composite Simpson over [a, b] with n (even) intervals.
double simpson(const std::function<double(double)>& f, double a, double b, int n = 20000) {
  // Simpson weights: 1 at both ends, 4 at odd inner nodes and 2 at even ones, all times h / 3. n
  // must be even so that the last inner node, n - 1, is odd.
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += f(a + i * h) * ((i & 1) ? 4.0 : 2.0);
  return sum * h / 3.0;
}

double bezierLengthReference(const std::vector<Vec>& control, double t0, double t1) {
  // Arc length is the integral of the speed, the norm of the derivative, from t0 to t1.
  return simpson([&](double t) { return norm(bezierDerivativeAt(control, t)); }, t0, t1);
}

// Distance from p to a parametric curve on [0, 1]: dense sampling, then a
// golden-section refinement around the nearest sample.
double distanceToCurve(const Curve& curve, Vec p, int samples = 4000) {
  // First pass: the nearest of samples + 1 evenly spaced parameters, so the true minimum lies
  // within one spacing of sample best.
  int best = 0;
  double bestDistance = distance(curve(0.0), p);
  for (int i = 1; i <= samples; ++i) {
    const double d = distance(curve(static_cast<double>(i) / samples), p);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  // Golden-section search on the bracket between best's two neighbours, clamped to [0, 1]. Each of
  // the 100 rounds keeps the side with the smaller distance and shrinks the bracket by about
  // 0.618. Taking the min with bestDistance keeps the sampled value if the refinement ends worse.
  double lo = std::max(0.0, (best - 1.0) / samples);
  double hi = std::min(1.0, (best + 1.0) / samples);
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int i = 0; i < 100; ++i) {
    const double m1 = hi - ratio * (hi - lo);
    const double m2 = lo + ratio * (hi - lo);
    if (distance(curve(m1), p) < distance(curve(m2), p)) {
      hi = m2;
    } else {
      lo = m1;
    }
  }
  return std::min(bestDistance, distance(curve((lo + hi) * 0.5), p));
}

// Largest distance from the midpoint of a chord of the polyline to the
// curve: how far the polyline strays.
double polylineDeviation(const GrowableArray<Point2>& points, const Curve& curve) {
  // Only chord midpoints are measured, so the result never exceeds the largest distance of any
  // chord point from the curve. Fewer than two points give 0.
  double worst = 0.0;
  for (u32 i = 0; i + 1 < points.count; ++i) {
    const Vec mid = (vecOf(points.items[i]) + vecOf(points.items[i + 1])) * 0.5;
    worst = std::max(worst, distanceToCurve(curve, mid));
  }
  return worst;
}

// An elliptical arc in double: the reference parametrisation by the swept
// angle.
struct ArcReference {
  Vec centre;
  double rh, rv, rotation;
  double start, sweep;  // sweep signed: positive counter-clockwise

  // Scales by the radii along the axes, rotates by rotation radians, then adds the centre.
  Vec pointAtAngle(double angle) const {
    const double x = rh * std::cos(angle);
    const double y = rv * std::sin(angle);
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    return {centre.x + x * c - y * s, centre.y + x * s + y * c};
  }
  // t from 0 to 1 moves the angle from start to start + sweep, so a negative sweep runs clockwise.
  Vec at(double t) const { return pointAtAngle(start + sweep * t); }
  Curve curve() const {
    // The closure captures this, so the ArcReference must outlive every use of the returned Curve.
    return [this](double t) { return at(t); };
  }
};

// The speed of at(t) is |sweep| times the length of (-rh sin, rv cos). Rotation and centre do not
// change it, so they are left out. Example: radius 100 swept by pi / 2 has constant speed 50 pi,
// and the length is also 50 pi.
double arcLengthReference(const ArcReference& arc) {
  return simpson(
      [&](double t) {
        const double angle = arc.start + arc.sweep * t;
        return std::hypot(arc.rh * std::sin(angle), arc.rv * std::cos(angle)) * std::fabs(arc.sweep);
      },
      0.0, 1.0);
}

// The sweep of a record as the library defines it, computed in double.
double recordSweep(const EllipseArc& arc) {
  // Counter-clockwise, g is end minus start, plus a full turn when start >= end, so equal angles
  // give a full turn. Example: start 5, end 1 gives 1 - 5 + 2 pi, about 2.283. Clockwise mirrors
  // this with start minus end.
  const double s = arc.startAngle;
  const double e = arc.endAngle;
  double g;
  if (arc.counterClockwise) {
    g = s >= e ? e - s + 2.0 * kPi : e - s;
  } else {
    g = s >= e ? s - e : s - e + 2.0 * kPi;
  }
  // The sign gives the direction as ArcReference expects it: positive counter-clockwise, negative
  // clockwise.
  return arc.counterClockwise ? g : -g;
}

ArcReference referenceOf(const EllipseArc& arc) {
  // atan2 of the stored sine and cosine gives the rotation angle back.
  return {vecOf(arc.centre), arc.rh,          arc.rv, std::atan2(arc.sinRotation, arc.cosRotation),
          arc.startAngle,    recordSweep(arc)};
}

// ---------------------------------------------------------------------------
// Tolerance blocks

// The worked values of the block for the default base 0.0249 at scale 1.
const FlattenTolerance kDefaultTolerance = {0.0249f,     0.0249f,    0.15779734f,
                                            0.79447424f, 19.011728f, 0.45868993f,
                                            0.74935818f, 10.09903f,  1};

// A block for the squared tolerance e, derived in double.
FlattenTolerance toleranceFor(double e) {
  // Worked for e 0.0249: tolerance sqrt(e) = 0.15779734. quadStepFactor 2 e^0.25 = 0.79447424,
  // cubicStepRatio 3 / s = 19.011728. The square and cube root factors are 2 sqrt(s / 3) =
  // 0.45868993 and 2 cbrt(s / 3) = 0.74935818, and flatnessLimit 64 s = 10.09903.
  const double s = std::sqrt(e);
  FlattenTolerance t;
  // The base is set equal to the squared tolerance, as in kDefaultTolerance where both are 0.0249.
  t.baseTolerance = static_cast<f32>(e);
  t.squaredTolerance = static_cast<f32>(e);
  t.tolerance = static_cast<f32>(s);
  t.quadStepFactor = static_cast<f32>(2.0 * std::pow(e, 0.25));
  t.cubicStepRatio = static_cast<f32>(3.0 / s);
  t.cubicSqrtStepFactor = static_cast<f32>(2.0 * std::sqrt(s / 3.0));
  t.cubicCbrtStepFactor = static_cast<f32>(2.0 * std::cbrt(s / 3.0));
  t.flatnessLimit = static_cast<f32>(64.0 * s);
  // 1 / (3 e^0.125) truncated, plus one. For 0.0249 that is 1 / 1.8908, about 0.529, so 0 + 1 = 1,
  // the count in kDefaultTolerance.
  t.uniformStepCount = static_cast<i32>(1.0 / (3.0 * std::pow(e, 0.125))) + 1;
  return t;
}

// Owns the output array of a flattening.
struct PointList {
  GrowableArray<Point2> array;
  // Starts empty and frees on destruction; copying is deleted because two copies would free the
  // same storage.
  PointList() { arrayClear(&array); }
  ~PointList() { arrayFree(&array); }
  PointList(const PointList&) = delete;
  PointList& operator=(const PointList&) = delete;
  // Room for the most points one curve may give, so that tests which run
  // into that bound do not spend their time growing the array.
  void reserveForOneCurve() { ASSERT_TRUE(arrayReserveExact(&array, kCurveMaxPoints)); }
  Vec at(u32 i) const { return vecOf(array.items[i]); }
  // Reads items[count - 1], so the array must hold at least one point.
  Vec last() const { return vecOf(array.items[array.count - 1]); }
};

// ---------------------------------------------------------------------------
// Bezier curves

struct BezierCase {
  const char* name;
  std::vector<Point2> control;  // 3 points: quadratic, 4: cubic
};

const BezierCase kBezierCases[] = {
    {"quad_symmetric_arch", {{0, 0}, {50, 100}, {100, 0}}},
    {"quad_offset_and_skewed", {{10, -20}, {200, 30}, {40, 150}}},
    {"quad_nearly_straight", {{0, 0}, {50, 1}, {100, 0}}},
    {"quad_sharp_turn", {{0, 0}, {100, 0}, {0, 40}}},
    {"cubic_s_curve", {{0, 0}, {100, 200}, {200, -100}, {300, 100}}},
    {"cubic_loop", {{0, 0}, {300, 300}, {-200, 300}, {100, 0}}},
    {"cubic_arch", {{0, 0}, {0, 100}, {100, 100}, {100, 0}}},
    {"cubic_small", {{1, 1}, {2, 3}, {4, 3}, {5, 1}}},
    {"cubic_cusp", {{0, 0}, {100, 100}, {0, 100}, {100, 0}}},
};

// Runs the library's function of the matching degree.
struct BezierUnderTest {
  QuadBezier quad;
  CubicBezier cubic;
  bool isCubic;

  // Four control points select the cubic, otherwise the first three make the quadratic; only the
  // selected member is initialised.
  explicit BezierUnderTest(const std::vector<Point2>& c) : isCubic(c.size() == 4) {
    if (isCubic) {
      cubicBezierInit(&cubic, c[0], c[1], c[2], c[3]);
    } else {
      quadBezierInit(&quad, c[0], c[1], c[2]);
    }
  }
  Point2 point(f32 t) const {
    Point2 p;
    if (isCubic) {
      cubicBezierPoint(&p, &cubic, t);
    } else {
      quadBezierPoint(&p, &quad, t);
    }
    return p;
  }
  Point2 derivative(f32 t) const {
    Point2 p;
    if (isCubic) {
      cubicBezierDerivative(&p, &cubic, t);
    } else {
      quadBezierDerivative(&p, &quad, t);
    }
    return p;
  }
  f32 speed(f32 t) const { return isCubic ? cubicBezierSpeed(&cubic, t) : quadBezierSpeed(&quad, t); }
  f32 length(f32 t0, f32 t1) const {
    return isCubic ? cubicBezierLength(&cubic, t0, t1) : quadBezierLength(&quad, t0, t1);
  }
  i32 paramAtLength(f32* t, f32 d) const {
    return isCubic ? cubicBezierParamAtLength(t, &cubic, d) : quadBezierParamAtLength(t, &quad, d);
  }
  // appendEnd goes through unchanged: 1 appends the end point, 0 leaves it off, as
  // AppendsWithoutClearing checks.
  void flatten(GrowableArray<Point2>* points, const FlattenTolerance* tolerance, i32 appendEnd) const {
    if (isCubic) {
      cubicBezierFlatten(points, &cubic, tolerance, appendEnd);
    } else {
      quadBezierFlatten(points, &quad, tolerance, appendEnd);
    }
  }
};

std::vector<Vec> vecsOf(const std::vector<Point2>& points) {
  std::vector<Vec> out;
  for (Point2 p : points) out.push_back(vecOf(p));
  return out;
}

class BezierGeometryTest : public RowTest<BezierCase> {};

ROW_TEST(BezierGeometryTest, PointDerivativeAndSpeedMatchTheReference) {
  const BezierUnderTest curve(GetParam().control);
  const std::vector<Vec> control = vecsOf(GetParam().control);
  // Each bound is relative, 1e-4 times (1 + magnitude), so coordinates of a few hundred may carry
  // proportionally more float error.
  for (double t : {0.0, 0.1, 0.25, 0.5, 0.7, 0.95, 1.0}) {
    SCOPED_TRACE(t);
    const Vec p = bezierAt(control, t);
    const Vec d = bezierDerivativeAt(control, t);
    const Point2 gotP = curve.point(static_cast<f32>(t));
    const Point2 gotD = curve.derivative(static_cast<f32>(t));
    EXPECT_NEAR(gotP.x, p.x, 1e-4 * (1.0 + std::fabs(p.x)));
    EXPECT_NEAR(gotP.y, p.y, 1e-4 * (1.0 + std::fabs(p.y)));
    EXPECT_NEAR(gotD.x, d.x, 1e-4 * (1.0 + std::fabs(d.x)));
    EXPECT_NEAR(gotD.y, d.y, 1e-4 * (1.0 + std::fabs(d.y)));
    // The speed must match the norm of the reference derivative.
    EXPECT_NEAR(curve.speed(static_cast<f32>(t)), norm(d), 1e-4 * (1.0 + norm(d)));
  }
}

ROW_TEST(BezierGeometryTest, LengthMatchesNumericalIntegration) {
  const BezierUnderTest curve(GetParam().control);
  const std::vector<Vec> control = vecsOf(GetParam().control);
  // All ranges start at 0 and end at 1, 0.3 or 0.75, so partial lengths are checked as well as the
  // whole.
  for (auto range : {std::pair<double, double>{0.0, 1.0}, {0.0, 0.3}, {0.0, 0.75}}) {
    SCOPED_TRACE(range.second);
    const double expected = bezierLengthReference(control, range.first, range.second);
    EXPECT_NEAR(curve.length(static_cast<f32>(range.first), static_cast<f32>(range.second)), expected, 1e-4 * expected);
  }
}

ROW_TEST(BezierGeometryTest, ParamAtLengthRoundTrips) {
  const BezierUnderTest curve(GetParam().control);
  const double total = bezierLengthReference(vecsOf(GetParam().control), 0.0, 1.0);
  for (double fraction : {0.05, 0.25, 0.5, 0.8, 0.99}) {
    SCOPED_TRACE(fraction);
    // Each target is a fraction of the reference total, cast to float. The t returned must lie
    // strictly inside (0, 1), and the reference length up to it must match d within 1e-4 of the
    // total.
    const f32 d = static_cast<f32>(fraction * total);
    // t starts at -1, so a call that leaves it unwritten fails the range checks.
    f32 t = -1.0f;
    EXPECT_EQ(curve.paramAtLength(&t, d), 1);
    ASSERT_GT(t, 0.0f);
    ASSERT_LT(t, 1.0f);
    EXPECT_NEAR(bezierLengthReference(vecsOf(GetParam().control), 0.0, t), d, 1e-4 * total);
  }
}

ROW_TEST(BezierGeometryTest, ParamAtLengthEnds) {
  const BezierUnderTest curve(GetParam().control);
  // Lengths outside the curve clamp. Zero, negative and NaN give t 0. The library's own total and
  // anything beyond give t 1. The call returns 1 in every row.
  const f32 total = curve.length(0.0f, 1.0f);
  const struct {
    f32 d;
    f32 t;
  } rows[] = {{0.0f, 0.0f}, {-5.0f, 0.0f}, {NAN, 0.0f}, {total, 1.0f}, {total * 2.0f, 1.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.d);
    // t starts at 0.5, so each row shows that the call wrote it.
    f32 t = 0.5f;
    EXPECT_EQ(curve.paramAtLength(&t, row.d), 1);
    EXPECT_EQ(t, row.t);
  }
}

ROW_TEST(BezierGeometryTest, FlattenedVerticesLieOnTheCurveFromStartToEnd) {
  const BezierUnderTest curve(GetParam().control);
  const std::vector<Vec> control = vecsOf(GetParam().control);
  const Curve reference = [&](double t) { return bezierAt(control, t); };
  // The default squared tolerance, one sixteenth of it (a quarter of the distance) and a coarse
  // 1.0.
  for (double e : {0.0249, 0.0249 / 16.0, 1.0}) {
    SCOPED_TRACE(e);
    const FlattenTolerance tolerance = toleranceFor(e);
    PointList points;
    curve.flatten(&points.array, &tolerance, 1);
    ASSERT_GE(points.array.count, 2u);
    // The end vertices are compared exactly, so no evaluation error at t 0 or t 1 is allowed.
    EXPECT_EQ(points.at(0).x, control.front().x);
    EXPECT_EQ(points.at(0).y, control.front().y);
    EXPECT_EQ(points.last().x, control.back().x);
    EXPECT_EQ(points.last().y, control.back().y);
    for (u32 i = 0; i < points.array.count; ++i) {
      // Every vertex, not just the ends, lies within 1e-3 of the reference curve.
      EXPECT_LT(distanceToCurve(reference, points.at(i)), 1e-3) << "vertex " << i;
    }
  }
}

INSTANTIATE_ROWS(Curves, BezierGeometryTest, kBezierCases);

// Curves without sharp turns or inflections. The step rule estimates a
// chord's deviation to first order from the distances of the control points
// to the current start tangent, taking the second- and third-order terms one
// at a time; where the curve turns sharply within a step, or the two terms
// add up around an inflection (the turns, loops, cusps and the S-curve
// above), the chords stray further than the tolerance, by up to about 2.5
// times, so the bound is checked on these.
const BezierCase kGentleCurves[] = {
    {"quad_shallow_arch", {{0, 0}, {50, 20}, {100, 0}}},
    {"quad_large_shallow_arch", {{0, 0}, {500, 300}, {1000, 0}}},
    {"quad_nearly_straight", {{0, 0}, {50, 1}, {100, 0}}},
    {"cubic_quarter_circle", {{100, 0}, {100, 55.228f}, {55.228f, 100}, {0, 100}}},
    {"cubic_arch", {{0, 0}, {0, 100}, {100, 100}, {100, 0}}},
    {"cubic_skewed_arch", {{0, 0}, {40, 80}, {250, 120}, {300, 0}}},
    {"cubic_small", {{1, 1}, {2, 3}, {4, 3}, {5, 1}}},
};

class BezierToleranceTest : public RowTest<BezierCase> {};

ROW_TEST(BezierToleranceTest, ChordsStayWithinTheTolerance) {
  const BezierUnderTest curve(GetParam().control);
  const std::vector<Vec> control = vecsOf(GetParam().control);
  const Curve reference = [&](double t) { return bezierAt(control, t); };
  // Squared tolerances 0.0249, /16 and /256 allow distances of about 0.158, 0.039 and 0.0099.
  for (double e : {0.0249, 0.0249 / 16.0, 0.0249 / 256.0}) {
    SCOPED_TRACE(e);
    const FlattenTolerance tolerance = toleranceFor(e);
    PointList points;
    curve.flatten(&points.array, &tolerance, 1);
    ASSERT_GE(points.array.count, 3u);
    const double deviation = polylineDeviation(points.array, reference);
    // Upper bound: sqrt(e) plus 5% and an absolute 1e-4.
    EXPECT_LE(deviation, std::sqrt(e) * 1.05 + 1e-4);
    // Not needlessly fine either: the worst chord uses a fair part of it.
    EXPECT_GE(deviation, std::sqrt(e) * 0.3);
  }
}

INSTANTIATE_ROWS(Curves, BezierToleranceTest, kGentleCurves);

// The step rule in double: append the start, cut off the step the rule
// allows until it says the rest is flat, append the end. Returns the count.
int referenceStepCount(std::vector<Vec> piece, const FlattenTolerance& tol) {
  // Each round estimates a step from the current piece, splits there, keeps the rest and counts
  // one vertex. It stops when the first leg is shorter than eps, when the estimate finds the rest
  // flat, or when the step would reach the end.
  const double eps = kGeometryEpsilon;
  int count = 1;
  for (;;) {
    const double l = norm(piece[1] - piece[0]);
    // Written as !(l > eps) so that a NaN length also stops.
    if (!(l > eps)) break;
    double dt;
    const Vec u = (piece[1] - piece[0]) * (1.0 / l);
    if (piece.size() == 3) {
      // Quadratic: dist is the control point's distance from the start tangent, and dt = 2 e^0.25
      // / sqrt(dist). Example: the arch (0,0), (50,100), (100,0) at e 0.0249 has dist 89.44, so dt
      // = 0.79447 / 9.457, about 0.084.
      const double dist = std::fabs(cross(u, piece[2] - piece[0]));
      if (!(dist > eps)) break;
      dt = 2.0 * std::pow(double(tol.squaredTolerance), 0.25) / std::sqrt(dist);
    } else {
      const double s = std::sqrt(double(tol.squaredTolerance));
      const double d2 = std::fabs(cross(u, piece[2] - piece[0]));
      const double d3 = std::fabs(cross(u, piece[3] - piece[0]));
      // Cubic: second- and third-order estimates come from the distances of control points 2 and 3
      // from the start tangent, and the smaller one wins. A zero distance makes its estimate
      // infinite; both infinite means flat. Example: (0,0), (30,0), (60,40), (100,0) has d2 40 and
      // d3 0, so dt = 2 sqrt(0.15779734 / 120), about 0.0725.
      const double second = d2 > 0.0 ? 2.0 * std::sqrt(s / (3.0 * d2)) : INFINITY;
      const double third = d3 > 0.0 ? 2.0 * std::cbrt(s / (3.0 * d3)) : INFINITY;
      dt = std::min(second, third);
      if (std::isinf(dt)) break;
    }
    // A step reaching within eps of the end leaves one straight chord to the end.
    if (dt + eps >= 1.0) break;
    // Keep the second piece of the de Casteljau split.
    std::vector<Vec> work = piece;
    // Split at dt. After each level, work[size - 1 - level] is the next control point of the
    // second piece, filled from the end backwards; rest's last entry is the old end point.
    std::vector<Vec> rest(piece.size());
    rest.back() = work.back();
    for (size_t level = 1; level < work.size(); ++level) {
      for (size_t i = 0; i + level < work.size(); ++i) work[i] = lerp(work[i], work[i + 1], dt);
      rest[work.size() - 1 - level] = work[work.size() - 1 - level];
    }
    piece = rest;
    ++count;
  }
  // count began at 1 for the start vertex and grew by one per split; the + 1 adds the end vertex.
  return count + 1;
}

struct StepCountCase {
  const char* name;
  std::vector<Point2> control;
};

// Curves that the flatteners step whole (no hairpin or turning point).
const StepCountCase kStepCountCases[] = {
    {"quad_arch", {{0, 0}, {50, 100}, {100, 0}}},
    {"quad_large_arch", {{0, 0}, {500, 800}, {1000, 0}}},
    {"quad_skewed", {{10, -20}, {200, 30}, {40, 150}}},
    {"cubic_s_curve", {{0, 0}, {100, 200}, {200, -100}, {300, 100}}},
    {"cubic_arch", {{0, 0}, {0, 100}, {100, 100}, {100, 0}}},
    {"cubic_wide", {{0, 0}, {400, 50}, {800, 350}, {1200, 0}}},
};

class BezierStepCountTest : public RowTest<StepCountCase> {};

ROW_TEST(BezierStepCountTest, PointCountFollowsTheStepRule) {
  const BezierUnderTest curve(GetParam().control);
  PointList points;
  curve.flatten(&points.array, &kDefaultTolerance, 1);
  const int expected = referenceStepCount(vecsOf(GetParam().control), kDefaultTolerance);
  // At least four points means at least two real steps, so the rule is tested beyond the flat
  // case.
  EXPECT_GE(expected, 4);
  EXPECT_EQ(static_cast<int>(points.array.count), expected);
}

INSTANTIATE_ROWS(Curves, BezierStepCountTest, kStepCountCases);

struct SpecialFlattenCase {
  const char* name;
  std::vector<Point2> control;
  FlattenTolerance tolerance;
  i32 appendEnd;
  std::vector<Point2> expected;  // the exact output
};

// A copy of the default block with only the uniform step count changed.
FlattenTolerance withUniformSteps(i32 n) {
  FlattenTolerance t = kDefaultTolerance;
  t.uniformStepCount = n;
  return t;
}

// Coincident control points give the start alone, or nothing when appendEnd is 0; an end 1e-7 away
// still counts as coincident. A control point on the start, or collinear points, give just start
// and end. At t = 1/3 the tiny quadratic has x = 4/9 * 2.5e-5 + 1/9 * 5e-5 = 1.6667e-5 and y = 4/9
// * 5e-5 = 2.2222e-5.
const SpecialFlattenCase kSpecialFlattenCases[] = {
    {"quad_all_points_together_with_end", {{3, 4}, {3, 4}, {3, 4 + 1e-7f}}, kDefaultTolerance, 1, {{3, 4}}},
    {"quad_all_points_together_without_end", {{3, 4}, {3, 4}, {3, 4}}, kDefaultTolerance, 0, {}},
    {"cubic_all_points_together_with_end", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, kDefaultTolerance, 1, {{1, 1}}},
    {"cubic_all_points_together_without_end", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, kDefaultTolerance, 0, {}},
    {"quad_control_on_start", {{0, 0}, {0, 0}, {10, 5}}, kDefaultTolerance, 1, {{0, 0}, {10, 5}}},
    {"quad_control_on_start_without_end", {{0, 0}, {0, 0}, {10, 5}}, kDefaultTolerance, 0, {{0, 0}}},
    {"quad_straight", {{0, 0}, {5, 5}, {10, 10}}, kDefaultTolerance, 1, {{0, 0}, {10, 10}}},
    {"cubic_straight_run", {{0, 0}, {0, 0}, {0, 0}, {7, -3}}, kDefaultTolerance, 1, {{0, 0}, {7, -3}}},
    {"cubic_straight", {{0, 0}, {1, 2}, {2, 4}, {3, 6}}, kDefaultTolerance, 1, {{0, 0}, {3, 6}}},
    {"quad_tiny_three_uniform_steps",
     {{0, 0}, {2.5e-5f, 5e-5f}, {5e-5f, 0}},
     withUniformSteps(3),
     1,
     {{0, 0}, {1.6666667e-5f, 2.2222222e-5f}, {3.3333333e-5f, 2.2222222e-5f}, {5e-5f, 0}}},
    {"cubic_tiny_one_uniform_step",
     {{0, 0}, {0, 5e-5f}, {5e-5f, 5e-5f}, {5e-5f, 0}},
     kDefaultTolerance,
     1,
     {{0, 0}, {5e-5f, 0}}},
};

class BezierSpecialFlattenTest : public RowTest<SpecialFlattenCase> {};

ROW_TEST(BezierSpecialFlattenTest, AppendsExactlyTheExpectedPoints) {
  const SpecialFlattenCase& c = GetParam();
  const BezierUnderTest curve(c.control);
  PointList points;
  curve.flatten(&points.array, &c.tolerance, c.appendEnd);
  ASSERT_EQ(points.array.count, c.expected.size());
  for (u32 i = 0; i < points.array.count; ++i) {
    EXPECT_NEAR(points.array.items[i].x, c.expected[i].x, 1e-11) << "point " << i;
    EXPECT_NEAR(points.array.items[i].y, c.expected[i].y, 1e-11) << "point " << i;
  }
}

INSTANTIATE_ROWS(Curves, BezierSpecialFlattenTest, kSpecialFlattenCases);

// 1000 uniform steps are asked for but only 256 are taken, so there are 257 points. Point 128 is
// at u = 0.5, where x = 2 * 0.25 * 2.5e-5 + 0.25 * 5e-5 = 2.5e-5.
TEST(BezierFlatten, TinyCurveUsesAtMost256UniformSteps) {
  const BezierUnderTest curve({{0, 0}, {2.5e-5f, 5e-5f}, {5e-5f, 0}});
  const FlattenTolerance tolerance = withUniformSteps(1000);
  PointList points;
  curve.flatten(&points.array, &tolerance, 1);
  EXPECT_EQ(points.array.count, 257u);
  EXPECT_NEAR(points.at(128).x, 2.5e-5, 1e-10);  // u = 128/256
}

TEST(BezierFlatten, ThinQuadraticHairpinIsSplitAtItsTip) {
  // The curve runs out along x and back: x(t) = 20 t (1 - t) peaks at t 0.5 with x 5 and y = 0.001
  // t^2 = 0.00025, the exact tip vertex searched for below.
  const BezierUnderTest curve({{0, 0}, {10, 0}, {0, 0.001f}});
  PointList points;
  curve.flatten(&points.array, &kDefaultTolerance, 1);
  bool tipFound = false;
  for (u32 i = 0; i < points.array.count; ++i) {
    if (points.at(i).x == 5.0 && std::fabs(points.at(i).y - 0.00025) < 1e-9) tipFound = true;
  }
  EXPECT_TRUE(tipFound);
  EXPECT_EQ(points.at(0).x, 0.0);
  EXPECT_NEAR(points.last().y, 0.001, 1e-9);
  const std::vector<Vec> control = {{0, 0}, {10, 0}, {0, 0.001}};
  // 0.16 is just above the default distance 0.15779734.
  EXPECT_LE(polylineDeviation(points.array, [&](double t) { return bezierAt(control, t); }), 0.16);
}

TEST(BezierFlatten, ThinCubicHairpinKeepsItsTip) {
  // Doubles back along its start tangent; all of it lies within the
  // flatness limit of the tangent.
  const std::vector<Point2> c = {{0, 0}, {40, 0.5f}, {40, 1}, {0, 1.5f}};
  // The reference x at t 0.5 is (3 * 40 + 3 * 40) / 8 = 30; the farthest vertex must come within
  // 0.16 of it, so the tip is kept.
  const BezierUnderTest curve(c);
  PointList points;
  curve.flatten(&points.array, &kDefaultTolerance, 1);
  const std::vector<Vec> control = vecsOf(c);
  double farthest = 0.0;
  for (u32 i = 0; i < points.array.count; ++i) farthest = std::max(farthest, points.at(i).x);
  EXPECT_NEAR(farthest, bezierAt(control, 0.5).x, 0.16);
  // The bound is the default distance 0.15779734 plus 5%.
  EXPECT_LE(polylineDeviation(points.array, [&](double t) { return bezierAt(control, t); }), 0.15779734 * 1.05);
}

TEST(BezierFlatten, CubicWithEndOnTheStartTangentUsesTheSecondOrderStep) {
  // d3 = 0 at the start, so only the second-order estimate gives a step.
  const std::vector<Point2> c = {{0, 0}, {30, 0}, {60, 40}, {100, 0}};
  const BezierUnderTest curve(c);
  PointList points;
  curve.flatten(&points.array, &kDefaultTolerance, 1);
  ASSERT_GE(points.array.count, 3u);
  // The start tangent is the x axis. Control point 2 is 40 from it and the end 0, so dt = 2
  // sqrt(0.15779734 / 120), about 0.0725, and the first step's vertex is the curve at that t.
  const double dt = 2.0 * std::sqrt(0.15779734 / (3.0 * 40.0));
  const Vec expected = bezierAt(vecsOf(c), dt);
  EXPECT_NEAR(points.at(1).x, expected.x, 1e-3);
  EXPECT_NEAR(points.at(1).y, expected.y, 1e-3);
}

TEST(BezierFlatten, AppendsWithoutClearing) {
  const BezierUnderTest curve({{0, 0}, {50, 100}, {100, 0}});
  PointList points;
  // A sentinel point goes in first; it must stay at index 0, with the curve's start right after
  // it.
  ASSERT_TRUE(arrayAppend(&points.array, Point2{-7, -7}));
  curve.flatten(&points.array, &kDefaultTolerance, 0);
  EXPECT_EQ(points.at(0).x, -7.0);
  EXPECT_EQ(points.at(1).x, 0.0);
  // With appendEnd 0 the last vertex is not the end point (100, 0).
  EXPECT_NE(points.last().x, 100.0) << "no end point without appendEnd";
}

// ---------------------------------------------------------------------------
// Elliptical arcs: endpoint to centre conversion

struct ArcConversionCase {
  const char* name;
  Point2 p0, p1;
  i32 large, counterClockwise;
  f32 rh, rv, rotation;
  Vec centre;
  double rhOut, rvOut;
  double startAngle, endAngle;
};

const double kSqrt3 = std::sqrt(3.0);

// Hand-worked expectations. Radius 1 cannot span a chord of 10, so the radii grow to 5: a half
// circle about (5, 0) from pi to 0. Radius 2 on (0,0)-(2,0) puts the centre at (1, ±sqrt 3). Small
// ccw and large cw use (1, sqrt 3); the other two use (1, -sqrt 3). In rotated_diameter the chord
// of 4 equals 2 rh, so the centre is its midpoint (0, 2).
const ArcConversionCase kArcConversionCases[] = {
    {"radii_too_small_scaled_up", {0, 0}, {10, 0}, 0, 1, 1, 1, 0, {5, 0}, 5, 5, kPi, 0},
    {"radii_too_small_large_cw", {0, 0}, {10, 0}, 1, 0, 1, 1, 0, {5, 0}, 5, 5, kPi, 0},
    {"radii_too_small_elliptic", {0, 0}, {10, 0}, 0, 1, 1, 0.5f, 0, {5, 0}, 5, 2.5, kPi, 0},
    {"small_ccw", {0, 0}, {2, 0}, 0, 1, 2, 2, 0, {1, kSqrt3}, 2, 2, 4 * kPi / 3, 5 * kPi / 3},
    {"large_ccw", {0, 0}, {2, 0}, 1, 1, 2, 2, 0, {1, -kSqrt3}, 2, 2, 2 * kPi / 3, kPi / 3},
    {"small_cw", {0, 0}, {2, 0}, 0, 0, 2, 2, 0, {1, -kSqrt3}, 2, 2, 2 * kPi / 3, kPi / 3},
    {"large_cw", {0, 0}, {2, 0}, 1, 0, 2, 2, 0, {1, kSqrt3}, 2, 2, 4 * kPi / 3, 5 * kPi / 3},
    {"negative_radii_taken_as_absolute", {0, 0}, {2, 0}, 0, 1, -2, -2, 0, {1, kSqrt3}, 2, 2, 4 * kPi / 3, 5 * kPi / 3},
    {"quarter_circle", {100, 0}, {0, 100}, 0, 1, 100, 100, 0, {0, 0}, 100, 100, 0, kPi / 2},
    {"rotated_diameter", {0, 0}, {0, 4}, 0, 1, 2, 1, static_cast<f32>(kPi / 2), {0, 2}, 2, 1, kPi, 0},
};

class ArcConversionTest : public RowTest<ArcConversionCase> {};

ROW_TEST(ArcConversionTest, FindsCentreRadiiAndAngles) {
  const ArcConversionCase& c = GetParam();
  EllipseArc arc;
  ellipseArcFromEndpoints(&arc, c.p0, c.p1, c.large, c.counterClockwise, c.rh, c.rv, c.rotation);
  EXPECT_EQ(arc.isLine, 0);
  EXPECT_NEAR(arc.centre.x, c.centre.x, 1e-5 * (1 + std::fabs(c.centre.x)));
  EXPECT_NEAR(arc.centre.y, c.centre.y, 1e-5 * (1 + std::fabs(c.centre.y)));
  EXPECT_NEAR(arc.rh, c.rhOut, 1e-5 * c.rhOut);
  EXPECT_NEAR(arc.rv, c.rvOut, 1e-5 * c.rvOut);
  // 0 and 2 pi are the same angle.
  EXPECT_NEAR(std::remainder(arc.startAngle - c.startAngle, 2 * kPi), 0.0, 1e-5);
  EXPECT_NEAR(std::remainder(arc.endAngle - c.endAngle, 2 * kPi), 0.0, 1e-5);
  EXPECT_EQ(arc.counterClockwise, c.counterClockwise);
}

ROW_TEST(ArcConversionTest, ArcRunsBetweenTheEndPointsAsAsked) {
  const ArcConversionCase& c = GetParam();
  EllipseArc arc;
  ellipseArcFromEndpoints(&arc, c.p0, c.p1, c.large, c.counterClockwise, c.rh, c.rv, c.rotation);
  // size scales the bounds with the chord, so 1e-5 is relative for long chords and about absolute
  // for short ones.
  const double size = 1.0 + distance(vecOf(c.p0), vecOf(c.p1));
  Point2 start, end;
  ellipsePointAtAngle(&start, &arc, arc.startAngle);
  ellipsePointAtAngle(&end, &arc, arc.endAngle);
  EXPECT_NEAR(start.x, c.p0.x, 1e-5 * size);
  EXPECT_NEAR(start.y, c.p0.y, 1e-5 * size);
  EXPECT_NEAR(end.x, c.p1.x, 1e-5 * size);
  EXPECT_NEAR(end.y, c.p1.y, 1e-5 * size);
  // The sweep is at most half a turn for the small arc and at least half a
  // turn for the large one (exactly half when the radii had to grow).
  const double sweep = std::fabs(recordSweep(arc));
  if (c.large) {
    EXPECT_GE(sweep, kPi - 1e-5);
  } else {
    EXPECT_LE(sweep, kPi + 1e-5);
  }
  // The signed area swept about the centre has the requested direction.
  const ArcReference ref = referenceOf(arc);
  // The centre-to-point vectors at a quarter and a half of the sweep differ by a quarter of it, at
  // most pi / 2, so their cross product is positive exactly when the arc runs counter-clockwise.
  const double turn = cross(ref.at(0.25) - ref.centre, ref.at(0.5) - ref.centre);
  EXPECT_EQ(turn > 0.0, c.counterClockwise != 0);
}

INSTANTIATE_ROWS(Curves, ArcConversionTest, kArcConversionCases);

TEST(ArcConversion, RotatedEllipseThroughGivenPoints) {
  // A general case: rotated, unequal radii that reach.
  const f32 rotation = 0.6f;
  EllipseArc arc;
  // Radii 6 and 3 span the chord from (3, -2) to (9, 4), so they come out as given. The arc is
  // small and clockwise, so its sweep is negative and at most pi in size.
  ellipseArcFromEndpoints(&arc, {3, -2}, {9, 4}, 0, 0, 6, 3, rotation);
  EXPECT_EQ(arc.isLine, 0);
  EXPECT_FLOAT_EQ(arc.rh, 6.0f);
  EXPECT_FLOAT_EQ(arc.rv, 3.0f);
  EXPECT_NEAR(arc.cosRotation, std::cos(0.6), 1e-7);
  EXPECT_NEAR(arc.sinRotation, std::sin(0.6), 1e-7);
  Point2 start, end;
  ellipsePointAtAngle(&start, &arc, arc.startAngle);
  ellipsePointAtAngle(&end, &arc, arc.endAngle);
  EXPECT_NEAR(start.x, 3.0, 1e-4);
  EXPECT_NEAR(start.y, -2.0, 1e-4);
  EXPECT_NEAR(end.x, 9.0, 1e-4);
  EXPECT_NEAR(end.y, 4.0, 1e-4);
  EXPECT_LE(std::fabs(recordSweep(arc)), kPi);
  EXPECT_LT(recordSweep(arc), 0.0);  // clockwise
}

TEST(ArcConversion, CoincidentEndPointsGiveTheDegenerateRecord) {
  for (f32 r : {0.0f, 5.0f}) {
    EllipseArc arc;
    // 4 + 1e-8f rounds to 4 in single precision, so both end points are equal and each radius
    // gives the degenerate record.
    ellipseArcFromEndpoints(&arc, {3, 4}, {3, 4 + 1e-8f}, 1, 0, r, r, 1.0f);
    EXPECT_EQ(arc.isLine, 0);
    EXPECT_EQ(arc.centre.x, 3.0f);
    EXPECT_EQ(arc.centre.y, 4.0f);
    EXPECT_EQ(arc.rh, 0.0f);
    EXPECT_EQ(arc.rv, 0.0f);
    EXPECT_EQ(arc.cosRotation, 1.0f);
    EXPECT_EQ(arc.sinRotation, 0.0f);
    EXPECT_EQ(arc.startAngle, 0.0f);
    EXPECT_EQ(arc.endAngle, 0.0f);
    EXPECT_EQ(arc.counterClockwise, 1);
    // Nothing to draw: its point is the start, its length 0, it flattens
    // to that one point.
    Point2 p;
    // Any t gives the centre, which is also the start.
    ellipseArcPoint(&p, &arc, 0.7f);
    EXPECT_EQ(p.x, 3.0f);
    EXPECT_EQ(ellipseArcLength(&arc, 0.0f, 1.0f), 0.0f);
    PointList points;
    ellipseArcFlatten(&points.array, &arc, &kDefaultTolerance, 1);
    ASSERT_EQ(points.array.count, 1u);
    EXPECT_EQ(points.at(0).y, 4.0);
  }
}

// ---------------------------------------------------------------------------
// Elliptical arcs: angles, lengths, points

struct AngleCase {
  const char* name;
  f32 start, end;
  i32 counterClockwise;
  f32 angle;
  i32 inRange;
};

// Unit-circle arcs by start and end angle. Counter-clockwise 5 to 1 wraps through 2 pi, so 6 and
// 0.5 lie on it and 3 does not. -0.5, the same angle as 2 pi - 0.5, and 1.5 + 2 pi must count as
// on the arc. Equal angles make a full turn, so 4 lies on it. Clockwise 1 to 5 wraps down through
// 0.
const AngleCase kAngleCases[] = {
    {"ccw_inside", 1, 2, 1, 1.5f, 1},
    {"ccw_outside", 1, 2, 1, 3, 0},
    {"ccw_on_start", 1, 2, 1, 1, 1},
    {"ccw_wrapping_inside_high", 5, 1, 1, 6, 1},
    {"ccw_wrapping_inside_low", 5, 1, 1, 0.5f, 1},
    {"ccw_wrapping_outside", 5, 1, 1, 3, 0},
    {"ccw_negative_angle_normalised", 5, 1, 1, -0.5f, 1},
    {"ccw_angle_beyond_two_pi_normalised", 1, 2, 1, 1.5f + 6.2831855f, 1},
    {"ccw_equal_angles_full_turn", 2, 2, 1, 4, 1},
    {"cw_inside", 2, 1, 0, 1.5f, 1},
    {"cw_outside", 2, 1, 0, 3, 0},
    {"cw_wrapping_inside", 1, 5, 0, 0.5f, 1},
    {"cw_wrapping_outside", 1, 5, 0, 3, 0},
};

class ArcAngleTest : public RowTest<AngleCase> {};

ROW_TEST(ArcAngleTest, TellsWhetherTheAngleLiesOnTheArc) {
  const AngleCase& c = GetParam();
  EllipseArc arc;
  ellipseArcInitCentre(&arc, {0, 0}, 1, 1, 1, 0, c.start, c.end, c.counterClockwise);
  EXPECT_EQ(ellipseArcAngleInRange(&arc, c.angle) != 0, c.inRange != 0);
}

INSTANTIATE_ROWS(Curves, ArcAngleTest, kAngleCases);

struct ArcCase {
  const char* name;
  Point2 p0, p1;
  i32 large, counterClockwise;
  f32 rh, rv, rotation;
  double expectedLength;  // closed form, or < 0: numerical integration
};

// Closed forms: a quarter of radius 100 is 50 pi; the 60 degree arcs of radius 2 are 2 pi / 3 and
// the 300 degree one 10 pi / 3; the half circle of radius 5 after growth is 5 pi. Rows with -1
// rely on integration alone.
const ArcCase kArcCases[] = {
    {"quarter_circle_r100", {100, 0}, {0, 100}, 0, 1, 100, 100, 0, 50 * kPi},
    {"small_ccw_60_degrees", {0, 0}, {2, 0}, 0, 1, 2, 2, 0, 2 * kPi / 3},
    {"large_ccw_300_degrees", {0, 0}, {2, 0}, 1, 1, 2, 2, 0, 10 * kPi / 3},
    {"small_cw_60_degrees", {0, 0}, {2, 0}, 0, 0, 2, 2, 0, 2 * kPi / 3},
    {"half_circle_scaled_up", {0, 0}, {10, 0}, 0, 1, 1, 1, 0, 5 * kPi},
    {"elliptic_quarter", {200, 0}, {0, 100}, 0, 1, 200, 100, 0, -1},
    {"rotated_ellipse_cw_large", {3, -2}, {9, 4}, 1, 0, 6, 3, 0.6f, -1},
    {"thin_ellipse", {0, 0}, {50, 1}, 0, 1, 40, 2, 0.02f, -1},
};

EllipseArc arcOf(const ArcCase& c) {
  EllipseArc arc;
  ellipseArcFromEndpoints(&arc, c.p0, c.p1, c.large, c.counterClockwise, c.rh, c.rv, c.rotation);
  return arc;
}

class ArcGeometryTest : public RowTest<ArcCase> {};

ROW_TEST(ArcGeometryTest, LengthMatchesTheReference) {
  const EllipseArc arc = arcOf(GetParam());
  ASSERT_EQ(arc.isLine, 0);
  // The reference is built from the record itself, so only the length routine is under test here,
  // not the conversion.
  const double integrated = arcLengthReference(referenceOf(arc));
  // Where a closed form exists, it first confirms the integration to 1e-6; the library is then
  // held to 1e-4 of the integrated value.
  if (GetParam().expectedLength > 0) {
    EXPECT_NEAR(integrated, GetParam().expectedLength, 1e-6 * integrated);
  }
  EXPECT_NEAR(ellipseArcLength(&arc, 0.0f, 1.0f), integrated, 1e-4 * integrated);
}

ROW_TEST(ArcGeometryTest, PointsAndDerivativesFollowTheSweep) {
  const EllipseArc arc = arcOf(GetParam());
  const ArcReference ref = referenceOf(arc);
  // Bounds scale with the larger radius.
  const double size = std::max<double>(arc.rh, arc.rv);
  for (double t : {0.0, 0.2, 0.5, 0.6, 0.9, 1.0}) {
    SCOPED_TRACE(t);
    const Vec expected = ref.at(t);
    Point2 p;
    ellipseArcPoint(&p, &arc, static_cast<f32>(t));
    EXPECT_NEAR(p.x, expected.x, 1e-5 * size);
    EXPECT_NEAR(p.y, expected.y, 1e-5 * size);
    // d/dt by a central difference of the reference.
    const double h = 1e-6;
    // A double central difference with h 1e-6 has error around 1e-10 relative. At t 1 it reads the
    // arc's formula just past the end.
    const Vec slope = (ref.at(t + h) - ref.at(t - h)) * (1.0 / (2.0 * h));
    Point2 d;
    ellipseArcDerivative(&d, &arc, static_cast<f32>(t));
    EXPECT_NEAR(d.x, slope.x, 1e-4 * norm(slope) + 1e-6);
    EXPECT_NEAR(d.y, slope.y, 1e-4 * norm(slope) + 1e-6);
    EXPECT_NEAR(ellipseArcSpeed(&arc, static_cast<f32>(t)), norm(slope), 1e-4 * norm(slope) + 1e-6);
  }
}

ROW_TEST(ArcGeometryTest, ParamAtLengthRoundTrips) {
  const EllipseArc arc = arcOf(GetParam());
  const ArcReference ref = referenceOf(arc);
  const double total = arcLengthReference(ref);
  for (double fraction : {0.1, 0.33, 0.5, 0.9}) {
    SCOPED_TRACE(fraction);
    f32 t = -1.0f;
    const f32 d = static_cast<f32>(fraction * total);
    EXPECT_EQ(ellipseArcParamAtLength(&t, &arc, d), 1);
    // A copy cut to sweep * t measures the length from the start to t.
    ArcReference part = ref;
    part.sweep = ref.sweep * t;
    EXPECT_NEAR(arcLengthReference(part), d, 1e-4 * total);
  }
  f32 t = 0.5f;
  EXPECT_EQ(ellipseArcParamAtLength(&t, &arc, 0.0f), 1);
  EXPECT_EQ(t, 0.0f);
  // 1% past the reference total must clamp to 1.
  EXPECT_EQ(ellipseArcParamAtLength(&t, &arc, static_cast<f32>(total * 1.01)), 1);
  EXPECT_EQ(t, 1.0f);
}

ROW_TEST(ArcGeometryTest, FlattenedPolylineStaysWithinTolerance) {
  const EllipseArc arc = arcOf(GetParam());
  const ArcReference ref = referenceOf(arc);
  // e and e / 64, an eighth of the distance.
  for (double e : {0.0249, 0.0249 / 64.0}) {
    SCOPED_TRACE(e);
    const FlattenTolerance tolerance = toleranceFor(e);
    PointList points;
    ellipseArcFlatten(&points.array, &arc, &tolerance, 1);
    const double size = std::max<double>(arc.rh, arc.rv);
    EXPECT_NEAR(points.at(0).x, GetParam().p0.x, 1e-5 * size);
    EXPECT_NEAR(points.at(0).y, GetParam().p0.y, 1e-5 * size);
    EXPECT_NEAR(points.last().x, GetParam().p1.x, 1e-5 * size);
    EXPECT_NEAR(points.last().y, GetParam().p1.y, 1e-5 * size);
    for (u32 i = 0; i < points.array.count; ++i) {
      EXPECT_LT(distanceToCurve(ref.curve(), points.at(i)), 1e-5 * size) << "vertex " << i;
    }
    // Bound: sqrt(e) plus 1% and the same size-relative term as the vertex check.
    EXPECT_LE(polylineDeviation(points.array, ref.curve()), std::sqrt(e) * 1.01 + 1e-5 * size);
  }
}

ROW_TEST(ArcGeometryTest, PointCountFollowsTheStepRule) {
  const EllipseArc arc = arcOf(GetParam());
  // n steps of the angle whose chord strays s from the larger circle; the
  // start, end and the two near-end points come on top.
  const double s = kDefaultTolerance.tolerance;
  const double m = std::max<double>(arc.rh, arc.rv);
  // A chord of angle a on radius m strays m (1 - cos(a / 2)) from the circle; setting that to s
  // gives a = 2 acos(1 - s / m), and h counts such angles in the sweep.
  const double h = std::fabs(recordSweep(arc)) / (2.0 * std::acos(1.0 - s / m));
  // Fewer than three steps are raised to three.
  const int n = h > 3.0 ? static_cast<int>(std::ceil(h)) : 3;
  PointList points;
  ellipseArcFlatten(&points.array, &arc, &kDefaultTolerance, 1);
  EXPECT_EQ(static_cast<int>(points.array.count), n + 3);
  PointList withoutEnd;
  ellipseArcFlatten(&withoutEnd.array, &arc, &kDefaultTolerance, 0);
  EXPECT_EQ(static_cast<int>(withoutEnd.array.count), n + 2);
}

ROW_TEST(ArcGeometryTest, BoundsHoldEverySampleAndTouchTheExtremes) {
  const EllipseArc arc = arcOf(GetParam());
  const ArcReference ref = referenceOf(arc);
  Vec lo = {INFINITY, INFINITY};
  Vec hi = {-INFINITY, -INFINITY};
  // 100001 samples of the reference give the extremes the bounds must touch within slack.
  for (int i = 0; i <= 100000; ++i) {
    const Vec p = ref.at(i / 100000.0);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  Point2 minCorner, maxCorner;
  ellipseArcBounds(&minCorner, &maxCorner, &arc);
  // slack is 1e-5 of the larger radius.
  const double slack = 1e-5 * std::max<double>(arc.rh, arc.rv);
  EXPECT_NEAR(minCorner.x, lo.x, slack);
  EXPECT_NEAR(minCorner.y, lo.y, slack);
  EXPECT_NEAR(maxCorner.x, hi.x, slack);
  EXPECT_NEAR(maxCorner.y, hi.y, slack);
}

INSTANTIATE_ROWS(Curves, ArcGeometryTest, kArcCases);

TEST(ArcGeometry, SmallArcDipsToSqrt3MinusTwo) {
  EllipseArc arc;
  // Radius 2 on (0,0)-(2,0), small and counter-clockwise: centre (1, sqrt 3), 60 degrees from 4 pi
  // / 3 to 5 pi / 3. The middle is straight below the centre at y = sqrt 3 - 2, about -0.268.
  ellipseArcFromEndpoints(&arc, {0, 0}, {2, 0}, 0, 1, 2, 2, 0);
  Point2 middle;
  ellipseArcPoint(&middle, &arc, 0.5f);
  EXPECT_NEAR(middle.x, 1.0, 1e-6);
  EXPECT_NEAR(middle.y, kSqrt3 - 2.0, 1e-6);
  PointList points;
  ellipseArcFlatten(&points.array, &arc, &kDefaultTolerance, 1);
  double lowest = 0.0;
  for (u32 i = 0; i < points.array.count; ++i) lowest = std::min(lowest, points.at(i).y);
  EXPECT_NEAR(lowest, kSqrt3 - 2.0, 0.15779734);
  EXPECT_GE(lowest, kSqrt3 - 2.0 - 1e-6) << "the polyline never leaves the arc's side of the chord";
  Point2 lo, hi;
  ellipseArcBounds(&lo, &hi, &arc);
  EXPECT_NEAR(lo.y, kSqrt3 - 2.0, 1e-6);
  EXPECT_NEAR(hi.y, 0.0, 1e-6);
}

TEST(ArcFlatten, DocumentedStepCounts) {
  EllipseArc quarter;
  ellipseArcFromEndpoints(&quarter, {100, 0}, {0, 100}, 0, 1, 100, 100, 0);
  PointList quarterPoints;
  ellipseArcFlatten(&quarterPoints.array, &quarter, &kDefaultTolerance, 1);
  // Radius 100 at s 0.15779734: each step spans 2 acos(1 - 0.0015779734), about 0.1124 radians. pi
  // / 2 divided by that is about 13.98, so n = 14 and 14 + 3 = 17 points.
  EXPECT_EQ(quarterPoints.array.count, 17u);  // n = 14

  EllipseArc circle;  // equal angles counter-clockwise: a full turn
  ellipseArcInitCentre(&circle, {0, 0}, 1, 1, 1, 0, 0, 0, 1);
  PointList circlePoints;
  ellipseArcFlatten(&circlePoints.array, &circle, &kDefaultTolerance, 1);
  // Unit circle: 2 acos(1 - 0.15779734) is about 1.139 radians per step, and 2 pi / 1.139 is about
  // 5.52, so n = 6 and there are 9 points.
  EXPECT_EQ(circlePoints.array.count, 9u);  // n = 6

  EllipseArc sliver;
  ellipseArcFromEndpoints(&sliver, {100, 0}, {99.99f, 1}, 0, 1, 100, 100, 0);
  PointList sliverPoints;
  ellipseArcFlatten(&sliverPoints.array, &sliver, &kDefaultTolerance, 1);
  // The sliver sweeps about 0.01 radians, far below one step, so n is raised to 3, giving 6
  // points.
  EXPECT_EQ(sliverPoints.array.count, 6u);  // never fewer than n = 3
}

// ---------------------------------------------------------------------------
// Arcs whose radius is zero draw as straight lines

struct ZeroRadiusCase {
  const char* name;
  f32 rh, rv;
};

// radius_at_threshold is FLT_EPSILON, 2^-23, and must still count as zero; radii of 1e30 over a
// chord of 10 must also give the line.
const ZeroRadiusCase kZeroRadiusCases[] = {
    {"horizontal_radius_zero", 0, 5},
    {"vertical_radius_zero", 5, 0},
    {"radius_at_threshold", 1.1920929e-7f, 5},
    {"negative_zero_radius", -0.0f, -5},
    {"both_radii_zero", 0, 0},
    {"both_radii_tiny", 1e-9f, 1e-8f},
    {"radii_dwarfing_the_chord", 1e30f, 1e30f},
};

class ArcZeroRadiusTest : public RowTest<ZeroRadiusCase> {};

ROW_TEST(ArcZeroRadiusTest, IsATenUnitStraightLine) {
  const ZeroRadiusCase& c = GetParam();
  EllipseArc arc;
  // The chord (0,0)-(10,0) makes every result easy to predict: length 10, half of it between t
  // 0.25 and 0.75, x 3 at t 0.3, speed 10 everywhere, and length 4 at t 0.4.
  ellipseArcFromEndpoints(&arc, {0, 0}, {10, 0}, 1, 1, c.rh, c.rv, 0.3f);
  EXPECT_EQ(arc.isLine, 1);
  EXPECT_NEAR(ellipseArcLength(&arc, 0.0f, 1.0f), 10.0, 1e-6);
  EXPECT_NEAR(ellipseArcLength(&arc, 0.25f, 0.75f), 5.0, 1e-6);
  Point2 p, d;
  ellipseArcPoint(&p, &arc, 0.3f);
  EXPECT_NEAR(p.x, 3.0, 1e-6);
  EXPECT_EQ(p.y, 0.0f);
  ellipseArcPoint(&p, &arc, 1.0f);
  EXPECT_EQ(p.x, 10.0f);
  ellipseArcDerivative(&d, &arc, 0.8f);
  EXPECT_EQ(d.x, 10.0f);
  EXPECT_EQ(d.y, 0.0f);
  EXPECT_EQ(ellipseArcSpeed(&arc, 0.1f), 10.0f);
  f32 t = 0.0f;
  EXPECT_EQ(ellipseArcParamAtLength(&t, &arc, 4.0f), 1);
  EXPECT_NEAR(t, 0.4, 1e-6);

  PointList points;
  ellipseArcFlatten(&points.array, &arc, &kDefaultTolerance, 1);
  ASSERT_EQ(points.array.count, 2u);
  EXPECT_EQ(points.at(0).x, 0.0);
  EXPECT_EQ(points.at(1).x, 10.0);
  EXPECT_EQ(points.at(1).y, 0.0);

  Point2 lo, hi;
  ellipseArcBounds(&lo, &hi, &arc);
  EXPECT_EQ(lo.x, 0.0f);
  EXPECT_EQ(lo.y, 0.0f);
  EXPECT_EQ(hi.x, 10.0f);
  EXPECT_EQ(hi.y, 0.0f);
  Point2 start, end;
  ellipseArcEndPoints(&start, &end, &arc);
  EXPECT_EQ(start.x, 0.0f);
  EXPECT_EQ(end.x, 10.0f);
  // A line record reports no angle as on the arc.
  EXPECT_EQ(ellipseArcAngleInRange(&arc, 1.0f), 0);

  // A matrix maps it to the line between the mapped end points.
  const f32 matrix[9] = {0, -2, 5, 3, 0, 1, 0, 0, 1};
  // The matrix maps (x, y) to (-2 y + 5, 3 x + 1). (0, 0) goes to (5, 1) and (10, 0) to (5, 31), a
  // line of length 30.
  EllipseArc mapped;
  ellipseArcTransform(&mapped, matrix, &arc);
  EXPECT_EQ(mapped.isLine, 1);
  ellipseArcEndPoints(&start, &end, &mapped);
  EXPECT_EQ(start.x, 5.0f);
  EXPECT_EQ(start.y, 1.0f);
  EXPECT_EQ(end.x, 5.0f);
  EXPECT_EQ(end.y, 31.0f);
  EXPECT_NEAR(ellipseArcLength(&mapped, 0.0f, 1.0f), 30.0, 1e-5);
}

INSTANTIATE_ROWS(Curves, ArcZeroRadiusTest, kZeroRadiusCases);

TEST(ArcZeroRadius, FlattenAppendsTheEndWhateverAppendEndSays) {
  EllipseArc arc;
  // rh 0 makes a line; even with appendEnd 0, both end points are appended.
  ellipseArcFromEndpoints(&arc, {1, 2}, {4, 6}, 0, 0, 0, 5, 0);
  PointList points;
  ellipseArcFlatten(&points.array, &arc, &kDefaultTolerance, 0);
  ASSERT_EQ(points.array.count, 2u);
  EXPECT_EQ(points.at(0).x, 1.0);
  EXPECT_EQ(points.at(1).y, 6.0);
}

TEST(ArcZeroRadius, LineInitMatchesTheConversion) {
  EllipseArc converted;
  EllipseArc built;
  ellipseArcFromEndpoints(&converted, {1, 2}, {4, 6}, 1, 1, 0, 0, 0);
  // Built directly, the line record must match the conversion for zero radii; (1,2) to (4,6) is a
  // 3-4-5 triangle, hence length 5.
  ellipseArcLineInit(&built, {1, 2}, {4, 6}, 1);
  EXPECT_EQ(built.isLine, converted.isLine);
  EXPECT_EQ(built.lineStart.x, converted.lineStart.x);
  EXPECT_EQ(built.lineEnd.y, converted.lineEnd.y);
  EXPECT_EQ(ellipseArcLength(&built, 0.0f, 1.0f), 5.0f);
}

// ---------------------------------------------------------------------------
// Arcs through a matrix

struct TransformCase {
  const char* name;
  f32 matrix[9];
};

// Rows are row-major with the translation in entries 2 and 5, as mapPoint applies them. mirror_x
// and mirror_and_shear have negative determinants (-1 and -2).
const TransformCase kTransformCases[] = {
    {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"translation", {1, 0, 30, 0, 1, -40, 0, 0, 1}},
    {"uniform_scale", {2, 0, 0, 0, 2, 0, 0, 0, 1}},
    {"non_uniform_scale", {3, 0, 0, 0, 0.5f, 0, 0, 0, 1}},
    {"rotation", {0.8f, -0.6f, 5, 0.6f, 0.8f, 7, 0, 0, 1}},
    {"shear", {1, 0.7f, 0, 0, 1, 0, 0, 0, 1}},
    {"mirror_x", {-1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"mirror_and_shear", {0.5f, 1.5f, -3, 1.2f, -0.4f, 2, 0, 0, 1}},
};

const ArcCase kTransformedArcs[] = {
    {"quarter_circle", {100, 0}, {0, 100}, 0, 1, 100, 100, 0, 0},
    {"small_ccw", {0, 0}, {2, 0}, 0, 1, 2, 2, 0, 0},
    {"large_ccw", {0, 0}, {2, 0}, 1, 1, 2, 2, 0, 0},
    {"small_cw", {0, 0}, {2, 0}, 0, 0, 2, 2, 0, 0},
    {"rotated_ellipse_large_cw", {3, -2}, {9, 4}, 1, 0, 6, 3, 0.6f, 0},
    {"half_ellipse", {0, 0}, {10, 0}, 0, 1, 1, 0.5f, 0, 0},
};

// Applies the top two rows of a 3 by 3 matrix to (x, y, 1).
Vec mapPoint(const f32 m[9], Vec p) { return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]}; }

// Every arc through every matrix.
struct TransformedArcCase {
  std::string name;
  TransformCase transform;
  ArcCase arc;
};

std::vector<TransformedArcCase> transformedArcCases() {
  std::vector<TransformedArcCase> cases;
  for (const TransformCase& m : kTransformCases) {
    // One case for each matrix and arc pair, 8 by 6 = 48 in all, named matrix_arc.
    for (const ArcCase& a : kTransformedArcs) cases.push_back({std::string(m.name) + "_" + a.name, m, a});
  }
  return cases;
}

// Lets gtest print a case by its two row names.
void PrintTo(const TransformedArcCase& c, std::ostream* os) {
  *os << "(" << c.transform.name << ", " << c.arc.name << ")";
}

class ArcTransformTest : public RowTest<TransformedArcCase> {};

ROW_TEST(ArcTransformTest, MatchesTheMappedFlattening) {
  const TransformCase& m = GetParam().transform;
  const EllipseArc arc = arcOf(GetParam().arc);
  EllipseArc mapped;
  ellipseArcTransform(&mapped, m.matrix, &arc);
  ASSERT_EQ(mapped.isLine, 0);

  // The original arc, finely flattened and mapped point by point.
  const FlattenTolerance fine = toleranceFor(1e-8);
  // A squared tolerance of 1e-8 keeps the original polyline within 1e-4 of the arc before mapping.
  PointList original;
  ellipseArcFlatten(&original.array, &arc, &fine, 1);
  std::vector<Vec> expected;
  for (u32 i = 0; i < original.array.count; ++i) expected.push_back(mapPoint(m.matrix, original.at(i)));
  double size = 0.0;
  // size is the largest distance of a mapped point from the mapped start; slack is 2e-4 of it.
  for (const Vec& p : expected) size = std::max(size, distance(p, expected.front()));
  const double slack = 2e-4 * size;

  // Same end points.
  Point2 start, end;
  ellipseArcEndPoints(&start, &end, &mapped);
  EXPECT_NEAR(start.x, expected.front().x, slack);
  EXPECT_NEAR(start.y, expected.front().y, slack);
  EXPECT_NEAR(end.x, expected.back().x, slack);
  EXPECT_NEAR(end.y, expected.back().y, slack);

  // Every mapped point lies on the new arc, and every point of the new arc
  // lies on the mapped points' polyline, in the same order.
  const ArcReference ref = referenceOf(mapped);
  // Every seventh mapped point still spans the whole arc while calling distanceToCurve less often.
  for (size_t i = 0; i < expected.size(); i += 7) {
    EXPECT_LT(distanceToCurve(ref.curve(), expected[i]), slack) << "mapped point " << i;
  }
  // The nearest segment index must strictly grow as t goes from 0.1 to 0.9, so the new arc runs
  // along the mapped polyline in the same direction.
  size_t previousNearest = 0;
  for (int k = 1; k < 10; ++k) {
    const Vec p = ref.at(k / 10.0);
    size_t nearest = 0;
    double nearestDistance = INFINITY;
    for (size_t i = 0; i + 1 < expected.size(); ++i) {
      const double d = distanceToSegment(p, expected[i], expected[i + 1]);
      if (d < nearestDistance) {
        nearestDistance = d;
        nearest = i;
      }
    }
    EXPECT_LT(nearestDistance, slack) << "new arc at t=" << k / 10.0;
    EXPECT_GT(nearest, previousNearest) << "direction at t=" << k / 10.0;
    previousNearest = nearest;
  }
  // A negative determinant mirrors the plane and turns counter-clockwise into clockwise.
  const double determinant = double(m.matrix[0]) * m.matrix[4] - double(m.matrix[1]) * m.matrix[3];
  EXPECT_EQ(mapped.counterClockwise, determinant > 0 ? arc.counterClockwise : !arc.counterClockwise);
}

INSTANTIATE_ROWS(Curves, ArcTransformTest, transformedArcCases());

TEST(ArcTransform, DegenerateRecordStaysDegenerateAtTheMappedPoint) {
  EllipseArc arc;
  // Equal end points give the degenerate record. The matrix takes its centre (3, 4) to (2 * 3 + 1,
  // 2 * 4 - 1) = (7, 7), and the radii stay zero.
  ellipseArcFromEndpoints(&arc, {3, 4}, {3, 4}, 0, 1, 5, 5, 0);
  const f32 matrix[9] = {2, 0, 1, 0, 2, -1, 0, 0, 1};
  EllipseArc mapped;
  ellipseArcTransform(&mapped, matrix, &arc);
  EXPECT_EQ(mapped.isLine, 0);
  EXPECT_EQ(mapped.rh, 0.0f);
  EXPECT_EQ(mapped.rv, 0.0f);
  EXPECT_EQ(mapped.centre.x, 7.0f);
  EXPECT_EQ(mapped.centre.y, 7.0f);
}

TEST(ArcTransform, CollapsingMatrixGivesTheLineBetweenTheMappedEnds) {
  EllipseArc arc;
  ellipseArcFromEndpoints(&arc, {100, 0}, {0, 100}, 0, 1, 100, 100, 0);
  // The second row is all zero, so every mapped y is 0; the quarter circle collapses onto the x
  // axis between (100, 0) and (0, 0).
  const f32 matrix[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1};  // onto the x axis
  EllipseArc mapped;
  ellipseArcTransform(&mapped, matrix, &arc);
  Point2 start, end;
  ellipseArcEndPoints(&start, &end, &mapped);
  EXPECT_NEAR(start.x, 100.0, 1e-3);
  EXPECT_NEAR(start.y, 0.0, 1e-3);
  EXPECT_NEAR(end.x, 0.0, 1e-3);
  EXPECT_NEAR(end.y, 0.0, 1e-3);
  PointList points;
  ellipseArcFlatten(&points.array, &mapped, &kDefaultTolerance, 1);
  for (u32 i = 0; i < points.array.count; ++i) {
    EXPECT_NEAR(points.at(i).y, 0.0, 1e-3);
  }
}

// ---------------------------------------------------------------------------
// Flattening always ends: degenerate tolerances, huge curves, no memory

struct BrokenToleranceCase {
  const char* name;
  FlattenTolerance tolerance;
};

// Fills all eight float fields with one value and the step count with another.
FlattenTolerance filledWith(f32 value, i32 count) {
  return {value, value, value, value, value, value, value, value, count};
}

// underflowed_to_zero keeps the base but has zero tolerance fields, an infinite ratio and the
// largest step count. The others are all -1, all NaN or all infinite, or the block for a subnormal
// squared tolerance.
const BrokenToleranceCase kBrokenTolerances[] = {
    {"underflowed_to_zero", {0.0249f, 0.0f, 0.0f, 0.0f, INFINITY, 0.0f, 0.0f, 0.0f, INT32_MAX}},
    {"never_computed", filledWith(-1.0f, -1)},
    {"not_a_number", filledWith(NAN, 1)},
    {"infinite", filledWith(INFINITY, 1)},
    {"subnormal", toleranceFor(1e-42)},
};

class CurveBrokenToleranceTest : public RowTest<BrokenToleranceCase> {};

ROW_TEST(CurveBrokenToleranceTest, FlattenersEndWithABoundedPolyline) {
  const FlattenTolerance& tolerance = GetParam().tolerance;
  // One curve of each degree: each runs into the point bound.
  for (const BezierCase& c : {kBezierCases[0], kBezierCases[4]}) {
    SCOPED_TRACE(c.name);
    const BezierUnderTest curve(c.control);
    PointList points;
    points.reserveForOneCurve();
    curve.flatten(&points.array, &tolerance, 1);
    // The array had room reserved, so no allocation failure may be recorded.
    EXPECT_EQ(points.array.allocFailed, 0);
    EXPECT_GE(points.array.count, 2u);
    EXPECT_LE(points.array.count, kCurveMaxPoints);
    EXPECT_EQ(points.last().x, c.control.back().x);
    EXPECT_EQ(points.last().y, c.control.back().y);
  }
  for (const ArcCase& c : {kArcCases[0], kArcCases[1], kArcCases[5]}) {
    SCOPED_TRACE(c.name);
    const EllipseArc arc = arcOf(c);
    PointList points;
    ellipseArcFlatten(&points.array, &arc, &tolerance, 1);
    // At least six points: the minimum of three arc steps plus the start, the end and the two
    // near-end points.
    EXPECT_GE(points.array.count, 6u);
    EXPECT_LE(points.array.count, kCurveMaxPoints);
    EXPECT_NEAR(points.last().x, c.p1.x, 1e-4 * c.rh + 1e-4);
  }
}

INSTANTIATE_ROWS(Curves, CurveBrokenToleranceTest, kBrokenTolerances);

TEST(CurveFlattenTolerance, BrokenBlocksAreRebuiltFromTheSmallestNormalFloat) {
  for (const BrokenToleranceCase& c : kBrokenTolerances) {
    SCOPED_TRACE(c.name);
    FlattenTolerance safe;
    flattenToleranceSanitize(&safe, &c.tolerance);
    // Every broken block is rebuilt as the block for FLT_MIN, the smallest normal float, matching
    // toleranceFor(FLT_MIN) to 1e-6 relative; the usable default is kept field for field.
    const FlattenTolerance expected = toleranceFor(FLT_MIN);
    EXPECT_EQ(safe.squaredTolerance, FLT_MIN);
    EXPECT_NEAR(safe.tolerance, expected.tolerance, 1e-6 * expected.tolerance);
    EXPECT_NEAR(safe.quadStepFactor, expected.quadStepFactor, 1e-6 * expected.quadStepFactor);
    EXPECT_NEAR(safe.cubicStepRatio, expected.cubicStepRatio, 1e-6 * expected.cubicStepRatio);
    EXPECT_NEAR(safe.cubicSqrtStepFactor, expected.cubicSqrtStepFactor, 1e-6 * expected.cubicSqrtStepFactor);
    EXPECT_NEAR(safe.cubicCbrtStepFactor, expected.cubicCbrtStepFactor, 1e-6 * expected.cubicCbrtStepFactor);
    EXPECT_NEAR(safe.flatnessLimit, expected.flatnessLimit, 1e-6 * expected.flatnessLimit);
    EXPECT_EQ(safe.uniformStepCount, expected.uniformStepCount);
  }
  FlattenTolerance kept;
  flattenToleranceSanitize(&kept, &kDefaultTolerance);
  EXPECT_EQ(kept.quadStepFactor, kDefaultTolerance.quadStepFactor);
  EXPECT_EQ(kept.uniformStepCount, 1);
}

// Setting a squared tolerance through a memo gives word for word the block
// flattenToleranceSet gives, the base kept: over runs of values that repeat,
// alternate, differ in the last bit or only in the sign of a zero, and NaN,
// with a base that changes between calls.
TEST(CurveFlattenTolerance, RememberedBlocksMatchTheBlocksSetAfresh) {
  const auto words = [](const FlattenTolerance& t) {
    return std::vector<u32>{
        floatBits(t.baseTolerance),       floatBits(t.squaredTolerance), floatBits(t.tolerance),
        floatBits(t.quadStepFactor),      floatBits(t.cubicStepRatio),   floatBits(t.cubicSqrtStepFactor),
        floatBits(t.cubicCbrtStepFactor), floatBits(t.flatnessLimit),    static_cast<u32>(t.uniformStepCount)};
  };
  // The first 12 rounds take these in order: a repeat, a one-ulp step, zero then negative zero
  // then zero, FLT_MIN, a tiny and a plain value, and two NaNs before returning to 0.25.
  const f32 pool[] = {0.25f, 0.25f, std::nextafter(0.25f, 1.0f), 0.0f, -0.0f, 0.0f, FLT_MIN, 1e-30f, 3.5f, NAN,
                      NAN,   0.25f};
  std::mt19937 rng(1231);
  FlattenToleranceMemo memo;
  flattenToleranceMemoInit(&memo);
  for (int round = 0; round < 400; ++round) {
    // Later rounds take a pool value two times in three. Otherwise they take a random 1 to 2 times
    // 2^-30 to 2^9.
    const f32 e = round < 12
                      ? pool[round]
                      : (rng() % 3 ? pool[rng() % 12]
                                   : std::ldexp(1.0f + (rng() % 1000) / 1000.0f, static_cast<int>(rng() % 40) - 30));
    FlattenTolerance expected;
    // The base cycles through 0, 0.1 ... 0.6 with round % 7, and both blocks start from it, so the
    // remembered block must carry the current base, not an earlier one.
    flattenToleranceInit(&expected, 0.1f * static_cast<f32>(round % 7));
    FlattenTolerance remembered = expected;
    flattenToleranceSet(&expected, e);
    flattenToleranceSetRemembered(&remembered, e, &memo);
    // Blocks are compared as bit patterns, so signed zeros and NaN bits must match too.
    EXPECT_EQ(words(remembered), words(expected)) << "round " << round << ", e " << e;
  }
}

TEST(CurveFlatten, HugeCurvesEndWithABoundedPolyline) {
  // Coordinates of 1e16 and 1e30; the end point must still come out exactly.
  const f32 big = 1e16f;
  const std::vector<std::vector<Point2>> curves = {
      {{0, 0}, {big, 2 * big}, {2 * big, 0}},
      {{-big, big}, {big, 3 * big}, {3 * big, -big}, {4 * big, big}},
      {{0, 0}, {1e30f, 1e30f}, {2e30f, 0}},
  };
  for (const auto& control : curves) {
    const BezierUnderTest curve(control);
    PointList points;
    points.reserveForOneCurve();
    curve.flatten(&points.array, &kDefaultTolerance, 1);
    EXPECT_GE(points.array.count, 2u);
    EXPECT_LE(points.array.count, kCurveMaxPoints);
    EXPECT_EQ(points.last().x, control.back().x);
  }
  EllipseArc arc;
  // A large arc of radius 1e16 must also stay within the per-curve bound.
  ellipseArcFromEndpoints(&arc, {0, 0}, {big, big}, 1, 1, big, big, 0);
  PointList points;
  ellipseArcFlatten(&points.array, &arc, &kDefaultTolerance, 1);
  EXPECT_LE(points.array.count, kCurveMaxPoints);
}

TEST(CurveFlatten, PointCountIsCappedPerCurve) {
  // A tolerance this fine would take several hundred thousand steps.
  const FlattenTolerance fine = toleranceFor(1e-36);
  // A squared tolerance of 1e-36 is a distance of 1e-18.
  const BezierUnderTest quad({{0, 0}, {0.5f, 1}, {1, 0}});
  PointList points;
  points.reserveForOneCurve();
  quad.flatten(&points.array, &fine, 1);
  // More than 1000 points show that the fine tolerance takes effect, and the cap still holds.
  EXPECT_GT(points.array.count, 1000u);
  EXPECT_LE(points.array.count, kCurveMaxPoints);
  EXPECT_EQ(points.last().x, 1.0);

  // An arc's step count is bounded by its angle step, which single
  // precision keeps above about 1e-3 radians.
  EllipseArc circle;
  ellipseArcInitCentre(&circle, {0, 0}, 1, 1, 1, 0, 0, 0, 1);
  // A squared tolerance of 4e-14 is a distance of 2e-7 on the unit circle; the full turn must take
  // over 5000 points and still stay under the cap.
  const FlattenTolerance tight = toleranceFor(4e-14);
  PointList arcPoints;
  ellipseArcFlatten(&arcPoints.array, &circle, &tight, 1);
  EXPECT_GT(arcPoints.array.count, 5000u);
  EXPECT_LE(arcPoints.array.count, kCurveMaxPoints);
}

// Each flattener runs with its second growth of the array failing: it must
// stop there, neither appending nor trying to allocate any further.
class CurveAllocFailureTest : public testing::Test {
 protected:
  // Runs even after an assertion ends the test early, so armed allocation failures never leak into
  // the next test.
  void TearDown() override { memFailNever(); }

  void expectStopsAtFirstFailure(const std::function<void(GrowableArray<Point2>*)>& flatten) {
    PointList complete;
    flatten(&complete.array);
    ASSERT_EQ(complete.array.allocFailed, 0);
    // The unhindered run must hold more than two array steps of points, so the failure on the
    // second growth falls mid-curve.
    ASSERT_GT(complete.array.count, 2 * kGrowableArrayStep) << "the curve must need three growths";

    PointList failing;
    const long before = memAllocationCount();
    // Lets one allocation through and fails the next. The array keeps the first growth's
    // kGrowableArrayStep points and sets its failure flag.
    memFailAfter(1);
    flatten(&failing.array);
    memFailNever();
    EXPECT_EQ(failing.array.allocFailed, 1);
    EXPECT_EQ(failing.array.count, kGrowableArrayStep);
    // Exactly two allocation calls: the first growth and the failed second one; any later attempt
    // would raise the count.
    EXPECT_EQ(memAllocationCount() - before, 2) << "no allocation after the failed one";
  }
};

TEST_F(CurveAllocFailureTest, QuadraticStops) {
  const FlattenTolerance fine = toleranceFor(1e-10);
  const BezierUnderTest curve({{0, 0}, {500, 1000}, {1000, 0}});
  expectStopsAtFirstFailure([&](GrowableArray<Point2>* p) { curve.flatten(p, &fine, 1); });
}

TEST_F(CurveAllocFailureTest, CubicStops) {
  const FlattenTolerance fine = toleranceFor(1e-10);
  const BezierUnderTest curve({{0, 0}, {100, 200}, {200, -100}, {300, 100}});
  expectStopsAtFirstFailure([&](GrowableArray<Point2>* p) { curve.flatten(p, &fine, 1); });
}

TEST_F(CurveAllocFailureTest, TinyCurveStops) {
  const FlattenTolerance many = withUniformSteps(256);
  const BezierUnderTest curve({{0, 0}, {2.5e-5f, 5e-5f}, {5e-5f, 0}});
  expectStopsAtFirstFailure([&](GrowableArray<Point2>* p) { curve.flatten(p, &many, 1); });
}

TEST_F(CurveAllocFailureTest, ArcStops) {
  const FlattenTolerance fine = toleranceFor(1e-6);
  EllipseArc arc;
  // Radius 100 across a chord of 200 gives a half circle.
  ellipseArcFromEndpoints(&arc, {0, 0}, {200, 0}, 1, 1, 100, 100, 0);
  expectStopsAtFirstFailure([&](GrowableArray<Point2>* p) { ellipseArcFlatten(p, &arc, &fine, 1); });
}

// ---------------------------------------------------------------------------
// The flatteners read the control points and a usable tolerance block as they
// are: a record whose derivative fields are garbage and a block used without
// a sanitized copy give the words of the full record and the copy.

struct FlattenInputsCase {
  const char* name;
  FlattenTolerance tolerance;
  bool usable;  // every field fit to step with as it is
};

// uniform_steps_zero, infinite_ratio and the broken blocks are unusable; the default, fine, coarse
// and seven-step blocks are usable.
const FlattenInputsCase kFlattenInputsCases[] = {
    {"default", kDefaultTolerance, true},
    {"fine", toleranceFor(1e-6), true},
    {"coarse", toleranceFor(4.0), true},
    {"uniform_steps_7", withUniformSteps(7), true},
    {"uniform_steps_zero", withUniformSteps(0), false},
    {"never_computed", filledWith(-1.0f, -1), false},
    {"not_a_number", filledWith(NAN, 1), false},
    {"infinite_ratio",
     {0.0249f, 0.0249f, 0.15779734f, 0.79447424f, INFINITY, 0.45868993f, 0.74935818f, 10.09903f, 1},
     false},
    {"subnormal", toleranceFor(1e-42), false},
};

// A random control point; some families make degenerate, tiny, huge or
// non-finite curves.
Point2 randomControlPoint(std::mt19937& rng, int family, Point2 previous) {
  std::uniform_real_distribution<float> wide(-100.0f, 100.0f);
  std::uniform_int_distribution<int> pick(0, 9);
  // Only families 1 to 3 use previous, and family 2 stays within 4e-5 of it.
  switch (family) {
    case 0:
      return {wide(rng), wide(rng)};
    case 1:  // repeats the point before now and then
      return pick(rng) < 4 ? previous : Point2{wide(rng), wide(rng)};
    case 2:  // below the tiny-curve side
      return {previous.x + wide(rng) * 4e-7f, previous.y + wide(rng) * 4e-7f};
    case 3:  // on one line: hairpins and turning points
      return {wide(rng), 0.25f * previous.x + 3.0f};
    case 4:  // huge
      return {wide(rng) * 1e30f, wide(rng) * 1e30f};
    default: {  // now and then not finite
      const float odd[] = {NAN, INFINITY, -INFINITY};
      Point2 p = {wide(rng), wide(rng)};
      if (pick(rng) < 2) p.x = odd[pick(rng) % 3];
      if (pick(rng) < 2) p.y = odd[pick(rng) % 3];
      return p;
    }
  }
}

void expectSameWords(const GrowableArray<Point2>& got, const GrowableArray<Point2>& want) {
  ASSERT_EQ(got.count, want.count);
  ASSERT_EQ(got.allocFailed, want.allocFailed);
  if (got.count == 0) return;  // nothing to compare, and the storage may be null
  // memcmp compares exact bits, so 0 against -0 or differing NaN bits count as different.
  ASSERT_EQ(std::memcmp(got.items, want.items, sizeof(Point2) * got.count), 0);
}

// Flattens `full` at `sanitized` into *want and `bare` at `raw` into *got
// with the flattener chosen by `kind`: whole, step loop, or in a null view.
template <typename Curve>
void flattenBothWays(int kind, const Curve& full, const Curve& bare, const FlattenTolerance& sanitized,
                     const FlattenTolerance& raw, i32 appendEnd, GrowableArray<Point2>* want,
                     GrowableArray<Point2>* got,
                     void (*whole)(GrowableArray<Point2>*, const Curve*, const FlattenTolerance*, i32),
                     void (*step)(GrowableArray<Point2>*, const Curve*, const FlattenTolerance*, i32),
                     i32 (*inView)(GrowableArray<Point2>*, const Curve*, const FlattenTolerance*, const FlattenView*,
                                   i32)) {
  // Both sides go through the same flattener: kind 0 the whole-curve one, 1 the step loop, 2 the
  // view form with a null view.
  if (kind == 0) {
    whole(want, &full, &sanitized, appendEnd);
    whole(got, &bare, &raw, appendEnd);
  } else if (kind == 1) {
    step(want, &full, &sanitized, appendEnd);
    step(got, &bare, &raw, appendEnd);
  } else {
    inView(want, &full, &sanitized, nullptr, appendEnd);
    inView(got, &bare, &raw, nullptr, appendEnd);
  }
}

class FlattenInputsTest : public RowTest<FlattenInputsCase> {};

ROW_TEST(FlattenInputsTest, PointsOnlyRecordAndRawBlockGiveTheWordsOfTheFullRecord) {
  const FlattenTolerance& raw = GetParam().tolerance;
  // The block a sanitized copy holds: the same one when usable, else one
  // rebuilt from the squared tolerance (the smallest normal float when that
  // is not a positive normal float).
  FlattenTolerance sanitized = raw;
  if (!GetParam().usable) {
    const f32 e = raw.squaredTolerance;
    flattenToleranceSet(&sanitized, e >= FLT_MIN && e <= FLT_MAX ? e : FLT_MIN);
  }
  // flattenToleranceUsable must agree with the row's usable column.
  EXPECT_EQ(flattenToleranceUsable(&raw) != 0, GetParam().usable);
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> garbage(-1e6f, 1e6f);
  u32 compared = 0;
  for (int round = 0; round < 1200; ++round) {
    // Huge curves run into the point bound: a few of them are enough.
    const int family = round % 6 == 4 && round % 60 != 4 ? 0 : round % 6;
    // The degree switches every six rounds and appendEnd every twelve, so each family meets both
    // degrees and both end modes.
    const int n = 3 + (round / 6) % 2;
    Point2 c[4];
    // Family 2 starts from a family 0 point, so its tiny curve lies somewhere in the plane instead
    // of at the origin.
    c[0] = randomControlPoint(rng, family == 2 ? 0 : family, Point2{0.0f, 0.0f});
    for (int i = 1; i < n; ++i) c[i] = randomControlPoint(rng, family, c[i - 1]);
    const i32 appendEnd = (round / 12) % 2;
    // Derivative fields the flatteners must not read.
    const f32 poison = round % 3 == 0 ? NAN : garbage(rng);
    for (int kind = 0; kind < 3; ++kind) {
      PointList want;
      PointList got;
      if (n == 4) {
        CubicBezier full;
        cubicBezierInit(&full, c[0], c[1], c[2], c[3]);
        CubicBezier bare;
        // The derivative fields get the poison first: NaN one round in three, otherwise a random
        // value of up to 1e6 in size. cubicBezierSetPoints then stores the control points over it.
        bare.a = bare.b = bare.c = Point2{poison, -poison};
        cubicBezierSetPoints(&bare, c[0], c[1], c[2], c[3]);
        flattenBothWays(kind, full, bare, sanitized, raw, appendEnd, &want.array, &got.array, cubicBezierFlatten,
                        cubicBezierFlattenStep, cubicBezierFlattenInView);
      } else {
        QuadBezier full;
        quadBezierInit(&full, c[0], c[1], c[2]);
        QuadBezier bare;
        bare.a = bare.b = Point2{poison, -poison};
        quadBezierSetPoints(&bare, c[0], c[1], c[2]);
        flattenBothWays(kind, full, bare, sanitized, raw, appendEnd, &want.array, &got.array, quadBezierFlatten,
                        quadBezierFlattenStep, quadBezierFlattenInView);
      }
      SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind);
      expectSameWords(got.array, want.array);
      // compared sums the points checked; more than 1200 shows the rounds produced real output,
      // not just empty arrays.
      compared += want.array.count;
    }
  }
  EXPECT_GT(compared, 1200u);
}

// Groups of one to four cubics of mixed kinds and sizes (so mixed step
// counts, some past the batch's room) flattened side by side: every ready
// row holds the words cubicBezierFlatten appends for its curve.
ROW_TEST(FlattenInputsTest, BatchedCubicsGiveTheWordsOfOneAtATime) {
  const FlattenTolerance& raw = GetParam().tolerance;
  std::mt19937 rng(4321);
  // Groups of 1 to kCubicBatchLanes curves.
  std::uniform_int_distribution<int> groupSize(1, static_cast<int>(kCubicBatchLanes));
  std::uniform_int_distribution<int> familyOf(0, 7);
  std::uniform_real_distribution<float> scaleOf(-6.0f, 3.0f);
  u32 ready = 0;
  u32 notReady = 0;
  for (int round = 0; round < 400; ++round) {
    const int count = groupSize(rng);
    CubicBezier curves[kCubicBatchLanes];
    for (int i = 0; i < count; ++i) {
      // Families 6 and 7 are plain curves scaled down, which step a few times.
      const int family = familyOf(rng);
      // Families 6 and 7 take a family 0 curve scaled by 2^-6 to 2^3.
      const f32 scale = family >= 6 ? std::exp2(scaleOf(rng)) : 1.0f;
      Point2 c[4];
      c[0] = randomControlPoint(rng, family == 2 || family >= 6 ? 0 : family, Point2{0.0f, 0.0f});
      for (int k = 1; k < 4; ++k) c[k] = randomControlPoint(rng, family >= 6 ? 0 : family, c[k - 1]);
      for (int k = 0; k < 4; ++k) c[k] = Point2{c[k].x * scale, c[k].y * scale};
      cubicBezierSetPoints(&curves[i], c[0], c[1], c[2], c[3]);
    }
    CubicFlattenBatch batch;
    // Rows the batch marks not ready are skipped below. Ready rows must match cubicBezierFlatten
    // with the same raw block and appendEnd 1.
    cubicBezierFlattenBatch(&batch, curves, static_cast<u32>(count), &raw);
    for (int i = 0; i < count; ++i) {
      if (!batch.ready[i]) {
        ++notReady;
        continue;
      }
      ++ready;
      PointList want;
      cubicBezierFlatten(&want.array, &curves[i], &raw, 1);
      SCOPED_TRACE(testing::Message() << "round " << round << " curve " << i);
      ASSERT_EQ(batch.counts[i], want.array.count);
      ASSERT_EQ(std::memcmp(batch.points[i], want.array.items, sizeof(Point2) * want.array.count), 0);
    }
  }
  // Both outcomes must occur often, over 300 ready rows and over 20 not ready.
  EXPECT_GT(ready, 300u);
  EXPECT_GT(notReady, 20u);
}

INSTANTIATE_ROWS(Curves, FlattenInputsTest, kFlattenInputsCases);

TEST(CurveFlattenTolerance, UsableBlocksAreTheOnesTheSanitizerKeeps) {
  for (const FlattenInputsCase& c : kFlattenInputsCases) {
    SCOPED_TRACE(c.name);
    FlattenTolerance scratch;
    // flattenToleranceSafe returns the caller's block itself when usable and otherwise fills
    // scratch; either way its bits must equal the sanitized copy.
    const FlattenTolerance* used = flattenToleranceSafe(&scratch, &c.tolerance);
    FlattenTolerance sanitized;
    flattenToleranceSanitize(&sanitized, &c.tolerance);
    EXPECT_EQ(std::memcmp(used, &sanitized, sizeof sanitized), 0);
    EXPECT_EQ(used == &c.tolerance, flattenToleranceUsable(&c.tolerance) != 0);
  }
  EXPECT_TRUE(flattenToleranceUsable(&kDefaultTolerance));
  // Index 4 is uniform_steps_zero: a step count of zero alone makes the default block unusable.
  EXPECT_FALSE(flattenToleranceUsable(&kFlattenInputsCases[4].tolerance));
}

}  // namespace
