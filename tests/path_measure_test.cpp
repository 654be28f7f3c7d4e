// Path measurement: vgPathLength, vgPointAlongPath, vgPathBounds and
// vgPathTransformedBounds against values worked out here independently (in
// double precision, or in closed form), their range and output rules, their
// errors, and the bounds cache.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "objects/vgpath.h"
#include "objects/vgpathdata.h"
#include "objects/vgpathmeasure.h"
#include "objects/vgpathsegments.h"
#include "test_support.h"

namespace {

using PathMeasureTest = CurrentContextTest;
using PathMeasureNoContextTest = NoLeakTest;

// The control distance of a cubic quarter circle of radius 1.
constexpr double kCircleKappa = 0.55228474983079;

// Checks the four path measurement queries against geometry recomputed here in double precision.
// De Casteljau evaluation, Simpson integration of the speed, bisection on length and dense
// sampling give reference lengths, points, unit tangents and boxes for the curve constants, and
// curvePath turns the same control points into path data. Most tests are tables: each row builds a
// path with pathOf, calls a query, checks vgGetError, compares within a tolerance scaled to the
// expected size, then destroys the path. Other tests use record, the PathObject that
// pathFromHandle returns for a handle in ctx(), to poke cached lengths, bounds and flags and to
// see which edits drop them.
PathObject* record(VGPath handle) { return pathFromHandle(ctx(), handle); }

// ---------------------------------------------------------------------------
// Independent reference geometry, in double precision.

struct D2 {
  // A point or vector in double precision, kept apart from the library's float types so references
  // do not share its rounding.
  double x, y;
};

// de Casteljau on any number of control points.
D2 bezierPoint(std::vector<D2> p, double t) {
  // Each pass replaces the first n-1 points by interpolations between neighbours, so a curve of k
  // control points takes k-1 passes and leaves the point at t in p[0]; p is taken by value, so the
  // caller's points stay as they were.
  for (size_t n = p.size(); n > 1; --n) {
    for (size_t i = 0; i + 1 < n; ++i) p[i] = {p[i].x + (p[i + 1].x - p[i].x) * t, p[i].y + (p[i + 1].y - p[i].y) * t};
  }
  // Needs at least one control point: an empty vector has no p[0].
  return p[0];
}

D2 bezierDerivative(const std::vector<D2>& p, double t) {
  // The derivative of a degree-n Bezier curve is a degree n-1 curve whose control points are n
  // times the differences of neighbours; for a cubic (four points) the weight is 3.
  const double degree = static_cast<double>(p.size() - 1);
  std::vector<D2> d;
  for (size_t i = 0; i + 1 < p.size(); ++i)
    d.push_back({degree * (p[i + 1].x - p[i].x), degree * (p[i + 1].y - p[i].y)});
  // The hodograph is evaluated with the same de Casteljau routine, so the derivative at t needs no
  // separate formula.
  return bezierPoint(d, t);
}

// Composite Simpson over [t0, t1] of the speed: far below float rounding for
// these smooth curves.
double bezierLength(const std::vector<D2>& p, double t0, double t1) {
  // Simpson's rule needs an even number of intervals; 4096 gives 4097 samples of the speed per
  // call.
  constexpr int kIntervals = 4096;
  const double h = (t1 - t0) / kIntervals;
  auto speed = [&](double t) {
    const D2 d = bezierDerivative(p, t);
    return std::hypot(d.x, d.y);
  };
  double sum = speed(t0) + speed(t1);
  // Interior samples at odd i weigh 4 and at even i weigh 2, the composite Simpson pattern 1, 4,
  // 2, 4, ..., 4, 1 with the two ends added above.
  for (int i = 1; i < kIntervals; ++i) sum += speed(t0 + i * h) * (i % 2 ? 4.0 : 2.0);
  // Example: on the line (0,0)-(3,4) the speed is 5 everywhere, so the weights sum to 3 * 4096 and
  // sum * h / 3 gives 5 * 3 * 4096 * (1/4096) / 3 = 5.
  return sum * h / 3.0;
}

// The parameter at which the length reaches d, by bisection.
double bezierParamAtLength(const std::vector<D2>& p, double d) {
  double lo = 0.0;
  double hi = 1.0;
  // Arc length grows with t because the speed is never negative, so bisection applies: 60 halvings
  // leave an interval of 2^-60, below double spacing near 1. Each step integrates afresh from 0,
  // so a call costs 60 Simpson runs.
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (bezierLength(p, 0.0, mid) < d ? lo : hi) = mid;
  }
  // The midpoint of the last bracket is the reference parameter.
  return 0.5 * (lo + hi);
}

// The box of a curve, sampled densely; extrema are flat, so the sampling
// error is quadratic in the step.
void bezierBox(const std::vector<D2>& p, double box[4]) {
  // The box starts inverted so that the first sample sets all four sides.
  box[0] = box[1] = std::numeric_limits<double>::max();
  box[2] = box[3] = -std::numeric_limits<double>::max();
  // 100001 evenly spaced samples, both ends included, so endpoint extrema are hit exactly.
  for (int i = 0; i <= 100000; ++i) {
    const D2 q = bezierPoint(p, i / 100000.0);
    box[0] = std::min(box[0], q.x);
    box[1] = std::min(box[1], q.y);
    box[2] = std::max(box[2], q.x);
    box[3] = std::max(box[3], q.y);
  }
}

// Commands with their data, for building rows.
std::vector<VGfloat> controlsOf(const std::vector<D2>& p) {
  std::vector<VGfloat> v;
  // Skips p[0]: the first point becomes the move's coordinates in curvePath, and the rest are the
  // curve command's data, x before y.
  for (size_t i = 1; i < p.size(); ++i) {
    v.push_back(static_cast<VGfloat>(p[i].x));
    v.push_back(static_cast<VGfloat>(p[i].y));
  }
  return v;
}

PathData curvePath(const std::vector<D2>& p) {
  // The start point leads the values, so they read start, controls, end in the order the move and
  // the absolute curve command consume them.
  std::vector<VGfloat> values = {static_cast<VGfloat>(p[0].x), static_cast<VGfloat>(p[0].y)};
  const std::vector<VGfloat> rest = controlsOf(p);
  values.insert(values.end(), rest.begin(), rest.end());
  // Three points pick a quadratic; any other count is given a cubic command. The path has two
  // segments, the move and the curve.
  return {{VG_MOVE_TO_ABS, static_cast<VGubyte>(p.size() == 3 ? VG_QUAD_TO_ABS : VG_CUBIC_TO_ABS)}, values};
}

// Runs counter-clockwise from (100,0) to (0,100) around the origin, with controls kCircleKappa *
// 100 along the end tangents.
const std::vector<D2> kQuarterCubic = {
    {100.0, 0.0}, {100.0, 100.0 * kCircleKappa}, {100.0 * kCircleKappa, 100.0}, {0.0, 100.0}};
const std::vector<D2> kArchQuad = {{0.0, 0.0}, {50.0, 100.0}, {100.0, 0.0}};
// The control point lies far to one side of the chord, so the curve reverses along x before
// ending, giving interior extrema to find.
const std::vector<D2> kLopsidedQuad = {{-20.0, 10.0}, {90.0, -60.0}, {15.0, 35.0}};
const std::vector<D2> kSCubic = {{0.0, 0.0}, {30.0, 80.0}, {70.0, -80.0}, {100.0, 0.0}};
// The controls cross over, so the curve loops through itself between its ends at (0,0) and
// (100,0).
const std::vector<D2> kLoopCubic = {{0.0, 0.0}, {120.0, 60.0}, {-20.0, 60.0}, {100.0, 0.0}};

// ---------------------------------------------------------------------------
// Lengths

struct LengthRow {
  const char* name;
  PathData path;
  double expected;
};

// A quarter of the ellipse with semi-axes a and b, as a fine polyline.
double quarterEllipseLength(double a, double b) {
  // Sums 200000 chords of (a cos θ, b sin θ) for θ from 0 to π/2; chords fall short of the arc by
  // an amount quadratic in the step, far inside the 1e-4 relative tolerance used.
  constexpr int kSteps = 200000;
  double sum = 0.0;
  for (int i = 0; i < kSteps; ++i) {
    const double a0 = kPi * i / (2.0 * kSteps);
    const double a1 = kPi * (i + 1) / (2.0 * kSteps);
    sum += std::hypot(a * (std::cos(a1) - std::cos(a0)), b * (std::sin(a1) - std::sin(a0)));
  }
  return sum;
}

TEST_F(PathMeasureTest, LengthsMatchIndependentReferences) {
  // T reflects the quad's control (10, 10) through (20, 0) to (30, -10).
  const double smoothQuad = bezierLength({{0, 0}, {10, 10}, {20, 0}}, 0, 1) * 2.0;
  // S reflects the cubic's second control (10, 10) through (10, 0).
  const double smoothCubic = bezierLength({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 0, 1) +
                             bezierLength({{10, 0}, {10, -10}, {20, -10}, {20, 0}}, 0, 1);
  // Arc rows worked out: chord 2 with radius 2 gives a half angle of 30 degrees, so the small arc
  // sweeps π/3 (length 2π/3) and the large one 5π/3. With radii 1 and a chord of 10 the radii are
  // too small and grow to 5, a half circle of length 5π. The relative arc starts at (0,100) and
  // ends at (100,0).
  const LengthRow rows[] = {
      {"quarter circle of radius 100 as an arc",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {100, 0, 100, 100, 0, 0, 100}},
       kPi * 50.0},
      {"quarter circle of radius 100, relative arc",
       {{VG_MOVE_TO_ABS, VG_SCWARC_TO_REL}, {0, 100, 100, 100, 0, 100, -100}},
       kPi * 50.0},
      {"small counter-clockwise arc (0,0)-(2,0) of radius 2",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 2, 2, 0, 2, 0}},
       2.0 * kPi / 3.0},
      {"large counter-clockwise arc (0,0)-(2,0) of radius 2",
       {{VG_MOVE_TO_ABS, VG_LCCWARC_TO_ABS}, {0, 0, 2, 2, 0, 2, 0}},
       2.0 * 5.0 * kPi / 3.0},
      {"radii too small: a half circle through both ends",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 1, 1, 0, 10, 0}},
       kPi * 5.0},
      // Turned by 90 degrees the 30 x 10 ellipse through (0, 0) and (10, 30)
      // has its centre at (0, 30).
      {"quarter of a turned ellipse",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 30, 10, 90, 10, 30}},
       quarterEllipseLength(10.0, 30.0)},
      {"quarter circle as a cubic", curvePath(kQuarterCubic), bezierLength(kQuarterCubic, 0, 1)},
      {"arched quadratic", curvePath(kArchQuad), bezierLength(kArchQuad, 0, 1)},
      {"quadratic turning back", curvePath(kLopsidedQuad), bezierLength(kLopsidedQuad, 0, 1)},
      {"S-shaped cubic", curvePath(kSCubic), bezierLength(kSCubic, 0, 1)},
      {"self-intersecting cubic", curvePath(kLoopCubic), bezierLength(kLoopCubic, 0, 1)},
      {"relative quadratic and cubic",
       {{VG_MOVE_TO_ABS, VG_QUAD_TO_REL, VG_CUBIC_TO_REL}, {-20, 10, 110, -70, 35, 25, 30, 80, 70, -80, 100, 0}},
       bezierLength(kLopsidedQuad, 0, 1) + bezierLength({{15, 35}, {45, 115}, {85, -45}, {115, 35}}, 0, 1)},
      {"smooth quadratic",
       {{VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_SQUAD_TO_ABS}, {0, 0, 10, 10, 20, 0, 40, 0}},
       smoothQuad},
      {"smooth cubic",
       {{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_SCUBIC_TO_ABS}, {0, 0, 0, 10, 10, 10, 10, 0, 20, -10, 20, 0}},
       smoothCubic},
      {"absolute H, V and close",
       {{VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_ABS, VG_HLINE_TO_ABS, VG_CLOSE_PATH}, {0, 0, 10, 10, 0}},
       40.0},
      {"relative l, h, v and close",
       {{VG_MOVE_TO_ABS, VG_LINE_TO_REL, VG_HLINE_TO_REL, VG_VLINE_TO_REL, VG_CLOSE_PATH}, {10, 10, 3, 4, -5, 12}},
       5.0 + 5.0 + 12.0 + std::hypot(2.0, 16.0)},
      {"relative move after a close starts at the subpath start",
       {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH, VG_MOVE_TO_REL, VG_LINE_TO_REL}, {0, 0, 3, 4, 1, 1, 0, 2}},
       10.0 + 2.0},
      {"zero-radius arc: the straight line to its end",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 0, 0, 0, 30, 40}},
       50.0},
      {"arc with one zero radius: the straight line to its end",
       {{VG_MOVE_TO_ABS, VG_LCWARC_TO_ABS}, {0, 0, 0, 5, 30, 30, 40}},
       50.0},
      {"arc to its own start point: nothing", {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {5, 5, 3, 3, 0, 5, 5}}, 0.0},
  };
  // Each row measures from segment 0 over every segment, so the move, any close and all curves are
  // summed.
  for (const LengthRow& row : rows) {
    VGPath p = pathOf(row.path);
    const VGint segments = vgGetParameteri(p, VG_PATH_NUM_SEGMENTS);
    const VGfloat length = vgPathLength(p, 0, segments);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    // The tolerance is relative, with a floor of 1e-4 so the row whose expected length is 0 still
    // has a margin.
    EXPECT_NEAR(length, row.expected, 1e-4 * std::max(row.expected, 1.0)) << row.name;
    vgDestroyPath(p);
  }
}

// The arc and its cubic approximation, both of two segments (move and curve), measured over the
// whole path.
TEST_F(PathMeasureTest, QuarterCircleCubicComesCloseToTheTrueArc) {
  VGPath cubic = pathOf(curvePath(kQuarterCubic));
  VGPath arc = pathOf({{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {100, 0, 100, 100, 0, 0, 100}});
  // 157.0796 is 50π, a quarter of the circumference of a circle of radius 100.
  EXPECT_NEAR(vgPathLength(arc, 0, 2), 157.0796f, 157.08f * 1e-4f);
  // The cubic strays from the circle by 0.027 % of the radius at most.
  EXPECT_NEAR(vgPathLength(cubic, 0, 2), 157.0796f, 157.08f * 5e-4f);
  vgDestroyPath(cubic);
  vgDestroyPath(arc);
}

struct RangeRow {
  const char* name;
  VGint start;
  VGint count;
  VGfloat expected;
};

// Move at (0,0), line to (3,4) of length 5, close back of length 5, so each range sums a known
// subset: the move adds 0.
TEST_F(PathMeasureTest, LengthSumsTheChosenSegments) {
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH}, {0, 0, 3, 4}});
  const RangeRow rows[] = {
      {"all three", 0, 3, 10.0f},
      {"the move alone", 0, 1, 0.0f},
      {"line and close", 1, 2, 10.0f},
      {"the close alone", 2, 1, 5.0f},
  };
  for (const RangeRow& row : rows) {
    // Exact float comparison holds because 5 and 10 come out of hypot(3,4) without rounding.
    EXPECT_FLOAT_EQ(vgPathLength(p, row.start, row.count), row.expected) << row.name;
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
  vgDestroyPath(p);
}

// A right triangle: legs of 10 and the close along the hypotenuse of √200.
TEST_F(PathMeasureTest, LengthsAreCachedPerSegmentAndRefreshedAfterAModification) {
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH}, {0, 0, 10, 0, 10, 10}});
  EXPECT_NEAR(vgPathLength(p, 0, 4), 20.0f + std::sqrt(200.0f), 1e-4f);
  // The flag is set on all four segments, the move included, after a single whole-path query.
  for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(record(p)->segments.items[i].flags & kSegmentLengthCached) << i;
  // A cached length is what later calls read.
  record(p)->segments.items[1].length = 1000.0f;
  EXPECT_FLOAT_EQ(vgPathLength(p, 1, 1), 1000.0f);
  // Moving the start point changes the first line and the close, and every
  // cached length from there on is measured again.
  const VGfloat moved[] = {10, -10};
  // Replaces the first coordinate pair, the move point, with (10,-10): the first line becomes 10
  // long and the close runs from (10,10) to (10,-10), 20 long, so the sum 10 + 10 + 20 = 40 also
  // shows the poked 1000 is gone.
  vgModifyPathCoords(p, 0, 1, moved);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_FLOAT_EQ(vgPathLength(p, 0, 4), 40.0f);
  EXPECT_FLOAT_EQ(vgPathLength(p, 3, 1), 20.0f);
  vgDestroyPath(p);
}

// Appending leaves earlier segments alone: the poked 7 survives and the new relative line of 10 is
// added, 7 + 10 = 17, where a remeasure would give 15.
TEST_F(PathMeasureTest, AppendingKeepsTheCachedLengthsOfEarlierSegments) {
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 3, 4}});
  EXPECT_FLOAT_EQ(vgPathLength(p, 0, 2), 5.0f);
  record(p)->segments.items[1].length = 7.0f;  // marks the cached value
  const VGubyte line = VG_LINE_TO_REL;
  const VGfloat d[] = {0, 10};
  vgAppendPathData(p, 1, &line, d);
  EXPECT_FLOAT_EQ(vgPathLength(p, 0, 3), 17.0f);
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Point along path

struct AlongRow {
  const char* name;
  PathData path;
  VGint start;
  // A zero count makes the loop below use the path's segment count.
  VGint count;  // 0: every segment
  VGfloat distance;
  D2 point;
  D2 tangent;
};

// Builds a row for the point at a fraction of the reference length: bisection finds the parameter
// t at that length, and the derivative at t divided by its norm is the expected unit tangent; the
// row spans every segment.
AlongRow curveRow(const char* name, const std::vector<D2>& p, double fraction) {
  const double d = bezierLength(p, 0, 1) * fraction;
  const double t = bezierParamAtLength(p, d);
  const D2 q = bezierPoint(p, t);
  D2 tangent = bezierDerivative(p, t);
  const double norm = std::hypot(tangent.x, tangent.y);
  tangent = {tangent.x / norm, tangent.y / norm};
  return {name, curvePath(p), 0, 0, static_cast<VGfloat>(d), q, tangent};
}

TEST_F(PathMeasureTest, PointAlongPathMatchesReferences) {
  // h is cos 45 degrees, used for diagonal points and tangents.
  const double h = std::sqrt(0.5);
  const PathData square = {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH}, {0, 0, 10, 0, 10, 10}};
  const PathData line = {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 10, 0}};
  const PathData quarterArc = {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {100, 0, 100, 100, 0, 0, 100}};
  const PathData clockwiseArc = {{VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS}, {0, 100, 100, 100, 0, 100, 0}};
  // Worked rows: the square's edges are 10, 10 and a close of 10√2 ≈ 14.14, so distance 25 is 5
  // into the close. The zero-radius arc is the line (0,0)-(30,40) of length 50, halfway at (15,20)
  // with tangent (0.6,0.8). Distances below 0 or NaN clamp to the start, beyond the length to the
  // end; a range of moves alone gives the last move, with tangent (1,0) at 0 and none when
  // distance is left over.
  const AlongRow rows[] = {
      {"line at 0", line, 0, 0, 0.0f, {0, 0}, {1, 0}},
      {"line inside", line, 0, 0, 2.5f, {2.5, 0}, {1, 0}},
      {"line at its end", line, 0, 0, 10.0f, {10, 0}, {1, 0}},
      {"beyond the end: the end", line, 0, 0, 25.0f, {10, 0}, {1, 0}},
      {"negative: the start", line, 0, 0, -1.0f, {0, 0}, {1, 0}},
      {"NaN counts as 0", line, 0, 0, std::numeric_limits<float>::quiet_NaN(), {0, 0}, {1, 0}},
      {"infinity: the end", line, 0, 0, std::numeric_limits<float>::infinity(), {10, 0}, {1, 0}},
      {"exactly at a corner: the segment that ends there", square, 0, 0, 10.0f, {10, 0}, {1, 0}},
      {"second edge of a square", square, 0, 0, 15.0f, {10, 5}, {0, 1}},
      {"inside the close", square, 0, 0, 25.0f, {10.0 - 5.0 * h, 10.0 - 5.0 * h}, {-h, -h}},
      {"end of a closed path: back at the start", square, 0, 0, 100.0f, {0, 0}, {-h, -h}},
      {"range from the close", square, 3, 1, 0.0f, {10, 10}, {-h, -h}},
      {"arc a third of the way",
       quarterArc,
       0,
       0,
       static_cast<VGfloat>(100.0 * kPi / 6.0),
       {100.0 * std::cos(kPi / 6.0), 100.0 * std::sin(kPi / 6.0)},
       {-std::sin(kPi / 6.0), std::cos(kPi / 6.0)}},
      {"clockwise arc halfway",
       clockwiseArc,
       0,
       0,
       static_cast<VGfloat>(100.0 * kPi / 4.0),
       {100.0 * h, 100.0 * h},
       {h, -h}},
      {"arc at 0 faces along its start tangent", quarterArc, 0, 0, 0.0f, {100, 0}, {0, 1}},
      {"zero-radius arc halfway",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 0, 0, 0, 30, 40}},
       0,
       0,
       25.0f,
       {15, 20},
       {0.6, 0.8}},
      {"moves only (first two segments), distance 0",
       {{VG_MOVE_TO_ABS, VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {1, 2, 5, 6, 9, 6}},
       0,
       2,
       0.0f,
       {5, 6},
       {1, 0}},
      {"moves only, distance left over: the last move, no tangent",
       {{VG_MOVE_TO_ABS, VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {1, 2, 5, 6, 9, 6}},
       0,
       2,
       5.0f,
       {5, 6},
       {0, 0}},
      {"path ending in a move: its point, no tangent",
       {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_MOVE_TO_ABS}, {0, 0, 10, 0, 20, 20}},
       0,
       0,
       100.0f,
       {20, 20},
       {0, 0}},
      {"cubic leaving its start along a zero derivative: tangent left as it is",
       {{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS}, {0, 0, 0, 0, 10, 10, 20, 0}},
       0,
       0,
       0.0f,
       {0, 0},
       {0, 0}},
      {"a tangent of length 2^-23 or less is left as it is",
       {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 1e-8f, 0}},
       0,
       0,
       0.0f,
       {0, 0},
       {1e-8, 0}},
      curveRow("quadratic at a quarter", kArchQuad, 0.25),
      curveRow("quadratic turning back, past its turn", kLopsidedQuad, 0.7),
      curveRow("cubic at a third", kSCubic, 1.0 / 3.0),
      curveRow("self-intersecting cubic at 0.8", kLoopCubic, 0.8),
      curveRow("cubic quarter circle at half", kQuarterCubic, 0.5),
  };
  for (const AlongRow& row : rows) {
    VGPath p = pathOf(row.path);
    // A row count of 0 stands for the whole path, read from VG_PATH_NUM_SEGMENTS.
    const VGint count = row.count ? row.count : vgGetParameteri(p, VG_PATH_NUM_SEGMENTS);
    // Outputs start at -1 so a query that writes nothing fails the comparisons.
    VGfloat x = -1, y = -1, tx = -1, ty = -1;
    vgPointAlongPath(p, row.start, count, row.distance, &x, &y, &tx, &ty);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    // The point tolerance grows with the point's distance from the origin, with a floor of 2e-4.
    const double tolerance = 2e-4 * std::max(1.0, std::hypot(row.point.x, row.point.y));
    EXPECT_NEAR(x, row.point.x, tolerance) << row.name;
    EXPECT_NEAR(y, row.point.y, tolerance) << row.name;
    EXPECT_NEAR(tx, row.tangent.x, 1e-4) << row.name;
    EXPECT_NEAR(ty, row.tangent.y, 1e-4) << row.name;
    vgDestroyPath(p);
  }
}

// The arc goes from (30,30) to (30,40): a chord of 10 with radius 5, hence a half circle; the
// close returns from (30,40) to (0,0).
TEST_F(PathMeasureTest, PointAlongPathWalksEverySegmentKindInOnePath) {
  // Line 10, quadratic, cubic, arc (a half circle of radius 5) and close, one
  // after the other: at the cumulated length of each segment the point is
  // that segment's end.
  VGPath p =
      pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_QUAD_TO_ABS, VG_CUBIC_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
              {0, 0, 10, 0, 20, 0, 20, 10, 20, 20, 30, 20, 30, 30, 5, 5, 0, 30, 40}});
  const D2 ends[] = {{10, 0}, {20, 10}, {30, 30}, {30, 40}, {0, 0}};
  double cumulated = 0.0;
  // Segment i's own length is added to the running sum, and the point at that sum must be segment
  // i's end; segment 0 is the move, of length 0.
  for (int i = 1; i <= 5; ++i) {
    cumulated += vgPathLength(p, i, 1);
    VGfloat x, y;
    vgPointAlongPath(p, 0, 6, static_cast<VGfloat>(cumulated), &x, &y, nullptr, nullptr);
    // Float rounding in each measured length accumulates over the sum, hence a looser 2e-3 than
    // the single-row tests.
    EXPECT_NEAR(x, ends[i - 1].x, 2e-3) << "end of segment " << i;
    EXPECT_NEAR(y, ends[i - 1].y, 2e-3) << "end of segment " << i;
  }
  // The whole-path length must match the sum of the five single-segment lengths.
  EXPECT_NEAR(vgPathLength(p, 0, 6), cumulated, 1e-4 * cumulated);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(p);
}

// The self-intersecting cubic changes direction fastest around its loop, where normalisation is
// most likely to go wrong.
TEST_F(PathMeasureTest, TangentsAreUnitVectors) {
  VGPath p = pathOf(curvePath(kLoopCubic));
  const VGfloat total = vgPathLength(p, 0, 2);
  // 21 distances from 0 to the total length, both ends included.
  for (int i = 0; i <= 20; ++i) {
    VGfloat tx, ty;
    vgPointAlongPath(p, 0, 2, total * static_cast<VGfloat>(i) / 20.0f, nullptr, nullptr, &tx, &ty);
    EXPECT_NEAR(std::hypot(tx, ty), 1.0f, 1e-5f) << "at " << i << "/20";
  }
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Output pointers of vgPointAlongPath

struct OutputRow {
  const char* name;
  VGbitfield capabilities;
  bool giveX, giveY, giveTangentX, giveTangentY;
  VGErrorCode error;
  // On a capability error the given outputs must hold zeros rather than the result.
  bool written;  // whether the given outputs hold the result (else zeros)
};

// The rows encode the rule: the point capability is needed only when both x and y are asked for,
// the tangent capability only when both tangent outputs are.
TEST_F(PathMeasureTest, PointAlongPathOutputsFollowTheCapabilityRules) {
  const VGbitfield all = VG_PATH_CAPABILITY_ALL;
  const VGbitfield noPoint = all & ~VG_PATH_CAPABILITY_POINT_ALONG_PATH;
  const VGbitfield noTangent = all & ~VG_PATH_CAPABILITY_TANGENT_ALONG_PATH;
  const OutputRow rows[] = {
      {"all four", all, true, true, true, true, VG_NO_ERROR, true},
      {"no output at all", all, false, false, false, false, VG_NO_ERROR, true},
      {"point only", all, true, true, false, false, VG_NO_ERROR, true},
      {"x alone needs no point capability", noPoint, true, false, false, false, VG_NO_ERROR, true},
      {"x and y without the point capability", noPoint, true, true, true, false, VG_PATH_CAPABILITY_ERROR, false},
      {"tangents without the point capability", noPoint, false, false, true, true, VG_NO_ERROR, true},
      {"both tangents without the tangent capability", noTangent, true, false, true, true, VG_PATH_CAPABILITY_ERROR,
       false},
      {"one tangent needs no tangent capability", noTangent, true, true, false, true, VG_NO_ERROR, true},
  };
  // A vertical line of length 10 from (1,2): at distance 5 the point is (1,7) and the tangent
  // (0,1), the values in result below.
  const PathData data = {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {1, 2, 1, 12}};
  for (const OutputRow& row : rows) {
    VGPath p = pathOf(data, row.capabilities);
    // -7 marks an output the query must not touch.
    VGfloat out[4] = {-7, -7, -7, -7};
    vgPointAlongPath(p, 0, 2, 5.0f, row.giveX ? &out[0] : nullptr, row.giveY ? &out[1] : nullptr,
                     row.giveTangentX ? &out[2] : nullptr, row.giveTangentY ? &out[3] : nullptr);
    EXPECT_EQ(vgGetError(), row.error) << row.name;
    const VGfloat result[4] = {1, 7, 0, 1};
    const bool given[4] = {row.giveX, row.giveY, row.giveTangentX, row.giveTangentY};
    for (int i = 0; i < 4; ++i) {
      // An output not given keeps -7; a given one holds the result, or 0 on error.
      const VGfloat expected = !given[i] ? -7.0f : (row.written ? result[i] : 0.0f);
      EXPECT_EQ(out[i], expected) << row.name << ", output " << i;
    }
    vgDestroyPath(p);
  }
}

// Whichever error comes first, a misaligned output is never written through
// (not even with the zeros the other errors leave).
struct MisalignedRow {
  const char* name;
  std::function<VGPath()> make;
  VGint start;
  VGErrorCode error;
};

TEST_F(PathMeasureTest, PointAlongPathNeverWritesThroughAMisalignedOutput) {
  const PathData data = {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 10, 0}};
  // With one output misaligned in every row, even the otherwise valid call fails with
  // VG_ILLEGAL_ARGUMENT_ERROR; the other rows show a handle, capability or range error wins, yet
  // nothing is written either way.
  const MisalignedRow rows[] = {
      {"valid call", [&] { return pathOf(data); }, 0, VG_ILLEGAL_ARGUMENT_ERROR},
      {"bad handle", [] { return static_cast<VGPath>(VG_INVALID_HANDLE); }, 0, VG_BAD_HANDLE_ERROR},
      {"no capability", [&] { return pathOf(data, VG_PATH_CAPABILITY_PATH_LENGTH); }, 0, VG_PATH_CAPABILITY_ERROR},
      {"range", [&] { return pathOf(data); }, 5, VG_ILLEGAL_ARGUMENT_ERROR},
  };
  // Each of the four outputs takes its turn as the misaligned one.
  for (int which = 0; which < 4; ++which) {
    for (const MisalignedRow& row : rows) {
      // Outputs lie 8 bytes apart in an 8-aligned buffer; the chosen one is moved by 1 byte, so it
      // is not float-aligned while the others are.
      alignas(8) unsigned char buffer[64];
      // The fill pattern and its copy let memcmp catch any write, zeros included.
      std::memset(buffer, 0xAB, sizeof buffer);
      unsigned char before[sizeof buffer];
      std::memcpy(before, buffer, sizeof buffer);
      VGfloat* outputs[4];
      for (int i = 0; i < 4; ++i) outputs[i] = reinterpret_cast<VGfloat*>(buffer + 8 * i + (i == which ? 1 : 0));
      VGPath p = row.make();
      vgPointAlongPath(p, row.start, 2, 5.0f, outputs[0], outputs[1], outputs[2], outputs[3]);
      EXPECT_EQ(vgGetError(), row.error) << row.name << ", misaligned output " << which;
      EXPECT_EQ(std::memcmp(buffer, before, sizeof buffer), 0) << row.name << ", misaligned output " << which;
      // The bad-handle row never created a path, so there is nothing to destroy.
      if (p != VG_INVALID_HANDLE) vgDestroyPath(p);
    }
  }
}

// ---------------------------------------------------------------------------
// Ranges and errors of the four entry points

struct SegmentRangeRow {
  const char* name;
  VGint start;
  VGint count;
  bool valid;
};

// The path has three segments, so a valid range needs start ≥ 0, count > 0 and start + count ≤ 3.
TEST_F(PathMeasureTest, SegmentRangesAreCheckedByLengthAndPointAlongPath) {
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 10, 0, 10, 10}});
  // Example: start 2 with count INT_MAX has an end that does not fit in VGint; the row expects
  // refusal, not a wrapped end that looks in range.
  const SegmentRangeRow rows[] = {
      {"whole path", 0, 3, true},
      {"last segment", 2, 1, true},
      {"negative start", -1, 2, false},
      {"zero count", 0, 0, false},
      {"negative count", 1, -1, false},
      {"start at the segment count", 3, 1, false},
      {"end past the segment count", 1, 3, false},
      {"end overflowing", 2, std::numeric_limits<VGint>::max(), false},
      {"most negative start", std::numeric_limits<VGint>::min(), 5, false},
  };
  for (const SegmentRangeRow& row : rows) {
    const VGfloat length = vgPathLength(p, row.start, row.count);
    EXPECT_EQ(vgGetError(), row.valid ? VG_NO_ERROR : VG_ILLEGAL_ARGUMENT_ERROR) << row.name;
    if (!row.valid) {
      // An invalid range makes vgPathLength return -1.
      EXPECT_EQ(length, -1.0f) << row.name;
    }
    VGfloat out[4] = {-7, -7, -7, -7};
    vgPointAlongPath(p, row.start, row.count, 3.0f, &out[0], &out[1], &out[2], &out[3]);
    EXPECT_EQ(vgGetError(), row.valid ? VG_NO_ERROR : VG_ILLEGAL_ARGUMENT_ERROR) << row.name;
    if (!row.valid) {
      // An invalid range leaves zeros in all four outputs of vgPointAlongPath.
      for (VGfloat v : out) EXPECT_EQ(v, 0.0f) << row.name;
    }
  }
  vgDestroyPath(p);
}

struct ErrorRow {
  const char* name;
  // Zero removes nothing, leaving the path with every capability.
  VGbitfield removed;  // capabilities taken from the path first
  VGErrorCode error;
  std::function<void(VGPath)> call;
};

TEST_F(PathMeasureTest, EntryPointErrors) {
  const PathData data = {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 10, 0}};
  alignas(8) VGfloat out[8] = {};
  // Points 2 bytes past out[4], still inside the array but not float-aligned.
  VGfloat* misaligned = reinterpret_cast<VGfloat*>(reinterpret_cast<unsigned char*>(&out[4]) + 2);
  // Each query needs its own capability: a path holding every other one is
  // still refused.
  const ErrorRow rows[] = {
      {"length: no capability", VG_PATH_CAPABILITY_PATH_LENGTH, VG_PATH_CAPABILITY_ERROR,
       [](VGPath p) { EXPECT_EQ(vgPathLength(p, 0, 2), -1.0f); }},
      {"length: capability checked before the range", VG_PATH_CAPABILITY_PATH_LENGTH, VG_PATH_CAPABILITY_ERROR,
       [](VGPath p) { EXPECT_EQ(vgPathLength(p, 0, 0), -1.0f); }},
      {"length: bad range", 0, VG_ILLEGAL_ARGUMENT_ERROR, [](VGPath p) { EXPECT_EQ(vgPathLength(p, 0, 3), -1.0f); }},
      {"point: no capability", VG_PATH_CAPABILITY_POINT_ALONG_PATH, VG_PATH_CAPABILITY_ERROR,
       [&](VGPath p) { vgPointAlongPath(p, 0, 2, 1.0f, &out[0], &out[1], nullptr, nullptr); }},
      {"tangent: no capability", VG_PATH_CAPABILITY_TANGENT_ALONG_PATH, VG_PATH_CAPABILITY_ERROR,
       [&](VGPath p) { vgPointAlongPath(p, 0, 2, 1.0f, nullptr, nullptr, &out[0], &out[1]); }},
      {"point: capability checked before the range", VG_PATH_CAPABILITY_POINT_ALONG_PATH, VG_PATH_CAPABILITY_ERROR,
       [&](VGPath p) { vgPointAlongPath(p, -1, 2, 1.0f, &out[0], &out[1], nullptr, nullptr); }},
      {"point: misaligned output", 0, VG_ILLEGAL_ARGUMENT_ERROR,
       [&](VGPath p) { vgPointAlongPath(p, 0, 2, 1.0f, misaligned, nullptr, nullptr, nullptr); }},
      {"bounds: no capability", VG_PATH_CAPABILITY_PATH_BOUNDS, VG_PATH_CAPABILITY_ERROR,
       [&](VGPath p) { vgPathBounds(p, &out[0], &out[1], &out[2], &out[3]); }},
      {"bounds: capability checked before the pointers", VG_PATH_CAPABILITY_PATH_BOUNDS, VG_PATH_CAPABILITY_ERROR,
       [&](VGPath p) { vgPathBounds(p, nullptr, nullptr, nullptr, nullptr); }},
      {"bounds: null output", 0, VG_ILLEGAL_ARGUMENT_ERROR,
       [&](VGPath p) { vgPathBounds(p, &out[0], &out[1], &out[2], nullptr); }},
      {"bounds: misaligned output", 0, VG_ILLEGAL_ARGUMENT_ERROR,
       [&](VGPath p) { vgPathBounds(p, misaligned, &out[1], &out[2], &out[3]); }},
      {"transformed bounds: no capability", VG_PATH_CAPABILITY_PATH_TRANSFORMED_BOUNDS, VG_PATH_CAPABILITY_ERROR,
       [&](VGPath p) { vgPathTransformedBounds(p, &out[0], &out[1], &out[2], &out[3]); }},
      {"transformed bounds: null output", 0, VG_ILLEGAL_ARGUMENT_ERROR,
       [&](VGPath p) { vgPathTransformedBounds(p, nullptr, &out[1], &out[2], &out[3]); }},
      {"transformed bounds: misaligned output", 0, VG_ILLEGAL_ARGUMENT_ERROR,
       [&](VGPath p) { vgPathTransformedBounds(p, &out[0], &out[1], misaligned, &out[3]); }},
  };
  for (const ErrorRow& row : rows) {
    VGPath p = pathOf(data);
    // Every row gets a fresh path, so capabilities removed for one row do not carry to the next.
    vgRemovePathCapabilities(p, row.removed);
    row.call(p);
    EXPECT_EQ(vgGetError(), row.error) << row.name;
    vgDestroyPath(p);
  }
}

TEST_F(PathMeasureTest, EveryEntryPointRefusesWhatIsNotALivePath) {
  VGPath live = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 10, 0}});
  // A path created and destroyed at once gives a handle that no longer names a live path.
  VGPath destroyed = pathOf({});
  vgDestroyPath(destroyed);
  // A share group id different from the context's, kept below 64 by the modulo.
  const u32 otherGroup = (ctx()->shareGroupId + 1) % 64;
  struct BadHandle {
    const char* name;
    VGPath handle;
  } handles[] = {
      {"invalid handle", VG_INVALID_HANDLE},
      {"destroyed path", destroyed},
      {"another share group", (live & kHandleSlotMask) | (otherGroup << kHandleSlotBits)},
  };
  for (const BadHandle& bad : handles) {
    // vgPathLength reports -1 for a bad handle, as for a bad range.
    EXPECT_EQ(vgPathLength(bad.handle, 0, 1), -1.0f) << bad.name;
    EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "vgPathLength, " << bad.name;
    VGfloat x = -7, tangentX = -7;
    // Unlike the bounds below, vgPointAlongPath writes zeros to the outputs it is given even for a
    // bad handle.
    vgPointAlongPath(bad.handle, 0, 1, 0.0f, &x, nullptr, &tangentX, nullptr);
    EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "vgPointAlongPath, " << bad.name;
    EXPECT_EQ(x, 0.0f) << bad.name;
    EXPECT_EQ(tangentX, 0.0f) << bad.name;
    VGfloat b[4] = {-7, -7, -7, -7};
    vgPathBounds(bad.handle, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "vgPathBounds, " << bad.name;
    // All-null outputs still yield VG_BAD_HANDLE_ERROR, so the handle is checked before the
    // pointers.
    vgPathTransformedBounds(bad.handle, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "vgPathTransformedBounds, " << bad.name;
    // The bounds outputs keep -7: vgPathBounds writes nothing on a bad handle.
    for (VGfloat v : b) EXPECT_EQ(v, -7.0f) << bad.name;
  }
  vgDestroyPath(live);
}

// Without a current context no output is written, not even the zeros a bad handle gets, and
// vgGetError returns VG_NO_CONTEXT_ERROR.
TEST_F(PathMeasureNoContextTest, WithoutACurrentContextLengthIsMinusOneAndNothingIsWritten) {
  VGfloat out[4] = {-7, -7, -7, -7};
  EXPECT_EQ(vgPathLength(1, 0, 1), -1.0f);
  vgPointAlongPath(1, 0, 1, 0.0f, &out[0], &out[1], &out[2], &out[3]);
  vgPathBounds(1, &out[0], &out[1], &out[2], &out[3]);
  vgPathTransformedBounds(1, &out[0], &out[1], &out[2], &out[3]);
  for (VGfloat v : out) EXPECT_EQ(v, -7.0f);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

// ---------------------------------------------------------------------------
// Bounds

struct BoundsRow {
  const char* name;
  PathData path;
  // The rows hold corners, while vgPathBounds reports x, y, width and height; the checks convert.
  double box[4];  // minX, minY, maxX, maxY
};

BoundsRow curveBoundsRow(const char* name, const std::vector<D2>& p) {
  BoundsRow row = {name, curvePath(p), {}};
  bezierBox(p, row.box);
  return row;
}

// The arcs with chord (0,0)-(2,0) and radius 2 have centres at (1,±√3). The small
// counter-clockwise arc dips to √3 - 2 ≈ -0.27 below the chord; the large one goes round its
// centre (1,-√3), reaching x = 1 ± 2 and y = -√3 - 2.
TEST_F(PathMeasureTest, BoundsMatchIndependentReferences) {
  const double root3 = std::sqrt(3.0);
  const BoundsRow rows[] = {
      {"empty path", {}, {0, 0, 0, 0}},
      {"a lone move", {{VG_MOVE_TO_ABS}, {5, 5}}, {5, 5, 5, 5}},
      {"moves count too", {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_MOVE_TO_ABS}, {0, 0, 1, 1, -4, 9}}, {-4, 0, 1, 9}},
      {"square",
       {{VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_ABS, VG_HLINE_TO_ABS, VG_CLOSE_PATH}, {2, 3, 12, 13, 2}},
       {2, 3, 12, 13}},
      {"small counter-clockwise arc (0,0)-(2,0) of radius 2",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 2, 2, 0, 2, 0}},
       {0, root3 - 2.0, 2, 0}},
      {"large counter-clockwise arc (0,0)-(2,0) of radius 2",
       {{VG_MOVE_TO_ABS, VG_LCCWARC_TO_ABS}, {0, 0, 2, 2, 0, 2, 0}},
       {-1, -root3 - 2.0, 3, 0}},
      {"quarter circle arc", {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {100, 0, 100, 100, 0, 0, 100}}, {0, 0, 100, 100}},
      // Clockwise from the bottom to the top of the ellipse, which is 20 wide
      // once turned: through its left side.
      {"half ellipse turned by 90 degrees",
       {{VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS}, {0, 0, 30, 10, 90, 0, 60}},
       {-10, 0, 0, 60}},
      {"zero-radius arc: the line's box",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 0, 0, 0, 30, -40}},
       {0, -40, 30, 0}},
      curveBoundsRow("arched quadratic", kArchQuad),
      curveBoundsRow("quadratic turning back", kLopsidedQuad),
      curveBoundsRow("S-shaped cubic", kSCubic),
      curveBoundsRow("self-intersecting cubic", kLoopCubic),
  };
  for (const BoundsRow& row : rows) {
    VGPath p = pathOf(row.path);
    VGfloat x = -7, y = -7, w = -7, h = -7;
    vgPathBounds(p, &x, &y, &w, &h);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    // Tolerance relative to the box's width plus height, with a floor of 1e-4 for empty and
    // single-point boxes.
    const double tolerance =
        1e-4 * std::max(1.0, std::fabs(row.box[2] - row.box[0]) + std::fabs(row.box[3] - row.box[1]));
    EXPECT_NEAR(x, row.box[0], tolerance) << row.name;
    EXPECT_NEAR(y, row.box[1], tolerance) << row.name;
    EXPECT_NEAR(w, row.box[2] - row.box[0], tolerance) << row.name;
    EXPECT_NEAR(h, row.box[3] - row.box[1], tolerance) << row.name;
    vgDestroyPath(p);
  }
}

TEST_F(PathMeasureTest, BoundsAreCachedUntilTheSegmentsChange) {
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 10, 5}});
  VGfloat b[4];
  vgPathBounds(p, &b[0], &b[1], &b[2], &b[3]);
  // A first query stores the box and sets kPathBoundsValid.
  EXPECT_TRUE(record(p)->flags & kPathBoundsValid);
  // The cached box is what a second query reads.
  record(p)->bounds[2] = 99.0f;
  vgPathBounds(p, &b[0], &b[1], &b[2], &b[3]);
  EXPECT_EQ(b[2], 99.0f);

  struct Edit {
    const char* name;
    std::function<void()> apply;
    VGfloat box[4];  // x, y, width, height afterwards
  } edits[] = {
      {"append",
       [&] {
         const VGubyte line = VG_LINE_TO_ABS;
         const VGfloat to[] = {-5, 20};
         vgAppendPathData(p, 1, &line, to);
       },
       {-5, 0, 15, 20}},
      {"modify",
       [&] {
         const VGfloat to[] = {30, 1};
         vgModifyPathCoords(p, 1, 1, to);
       },
       {-5, 0, 35, 20}},
      {"clear", [&] { vgClearPath(p, VG_PATH_CAPABILITY_ALL); }, {0, 0, 0, 0}},
  };
  for (const Edit& edit : edits) {
    // Each edit starts from a forced-valid cache holding a bogus 1234, so a query that still read
    // the cache would fail the comparison.
    record(p)->flags |= kPathBoundsValid;
    record(p)->bounds[0] = 1234.0f;
    edit.apply();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << edit.name;
    vgPathBounds(p, &b[0], &b[1], &b[2], &b[3]);
    // Append adds (-5,20) to (0,0) and (10,5): x from -5 to 10, width 15, height 20. Modify then
    // moves the line's end, coordinate pair 1, to (30,1): width 35. Clear leaves an empty path,
    // boxed as zeros.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(b[i], edit.box[i]) << edit.name << ", value " << i;
  }
  // After the clear the query above left the flag unset.
  EXPECT_FALSE(record(p)->flags & kPathBoundsValid) << "an empty path caches nothing";
  vgDestroyPath(p);
}

// Lines, closes and moves are boxed in the bounds loop itself (x and y side
// by side in a vector), the other kinds through the segment table: on
// random paths over coordinates that are signed zeros, tiny, huge, infinite
// or NaN, the box is word for word the fold of the table's box of every
// segment. Rows: every kind, mostly ordinary values; the straight kinds
// alone over special values, and over signed zeros (where a lone -0 decides
// a box).
TEST_F(PathMeasureTest, BoundsAreTheFoldOfTheSegmentTableBoxes) {
  const std::vector<VGubyte> every = {VG_MOVE_TO,  VG_LINE_TO,  VG_HLINE_TO,  VG_VLINE_TO,   VG_CLOSE_PATH, VG_QUAD_TO,
                                      VG_CUBIC_TO, VG_SQUAD_TO, VG_SCUBIC_TO, VG_SCCWARC_TO, VG_LCWARC_TO};
  const std::vector<VGubyte> straight = {VG_MOVE_TO, VG_LINE_TO, VG_HLINE_TO, VG_VLINE_TO, VG_CLOSE_PATH};
  struct Row {
    const char* name;
    const std::vector<VGubyte>* kinds;
    std::vector<f32> pool;
    // With 1 every value comes from the pool; with 3 about a third do.
    u32 poolOneIn;  // a value from the pool one time in this many
    u32 maxCount;
    bool userSpace;  // appended as user-space values, which keep -0 (through scale and bias it becomes +0)
  };
  const std::vector<f32> special = {0.0f, -0.0f, 1.0f, -3.0f, 1e-7f, -2e-38f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN};
  const Row rows[] = {
      {"every kind", &every, special, 3, 10, false},
      {"straight kinds, special values", &straight, special, 1, 24, true},
      {"straight kinds, signed zeros", &straight, {0.0f, -0.0f, 1.0f}, 1, 6, true},
  };
  const SegmentFunctionTables* tables = ctx()->segmentTables;
  for (const Row& row : rows) {
    // A fixed seed per row makes every run replay the same paths.
    std::mt19937 rng(4417);
    std::uniform_real_distribution<f32> coordinate(-50.0f, 50.0f);
    // Mostly uniform coordinates in [-50,50), and one time in poolOneIn a value from the row's
    // pool.
    const auto value = [&] { return rng() % row.poolOneIn == 0 ? row.pool[rng() % row.pool.size()] : coordinate(rng); };
    for (int round = 0; round < 3000; ++round) {
      // Between 1 and maxCount segments per path.
      const u32 count = 1 + rng() % row.maxCount;
      PathData data = randomPathData(rng, *row.kinds, count, value);
      // A path of closes alone has no values; one padding value keeps the values array from being
      // empty.
      if (data.values.empty()) data.values.push_back(0.0f);
      // User-space rows start empty and take their segments through pathAppendSegments, keeping -0
      // as the row comment explains; the other rows go through pathOf.
      VGPath p = row.userSpace ? pathOf(PathData{}) : pathOf(data);
      if (row.userSpace) {
        ASSERT_TRUE(pathAppendSegments(record(p), count, data.commands.data(), data.values.data(), VG_PATH_DATATYPE_F,
                                       ctx(), 0));
      }
      const PathObject* path = record(p);
      // Each command must give one segment, or the fold below would cover the wrong list.
      ASSERT_EQ(path->segments.count, count) << row.name << ", round " << round;
      FloatBox expected{};
      for (u32 i = 0; i < count; ++i) {
        const PathSegment* segment = &path->segments.items[i];
        // The kind indexes the bounds table, so it is checked to lie in range first.
        ASSERT_TRUE(segment->kind >= kSegmentMove && segment->kind < kSegmentKindCount) << "round " << round;
        FloatBox part;
        tables->bounds[segment->kind](&part, segment);
        // The fold starts from segment 0's own box, not from an empty box, so a lone segment's
        // signed zeros and NaNs survive unchanged.
        if (i == 0) {
          expected = part;
          continue;
        }
        expected.minX = minOf(expected.minX, part.minX);
        expected.minY = minOf(expected.minY, part.minY);
        expected.maxX = maxOf(expected.maxX, part.maxX);
        expected.maxY = maxOf(expected.maxY, part.maxY);
      }
      FloatBox box;
      ASSERT_TRUE(pathBoundsBox(&box, record(p), ctx())) << row.name << ", round " << round;
      // memcmp compares bits, so -0 against +0 and NaN payloads count as differences where ==
      // would not.
      EXPECT_EQ(std::memcmp(&box, &expected, sizeof box), 0)
          << row.name << ", round " << round << ": " << box.minX << " " << box.minY << " " << box.maxX << " "
          << box.maxY << " against " << expected.minX << " " << expected.minY << " " << expected.maxX << " "
          << expected.maxY;
      vgDestroyPath(p);
    }
  }
}

TEST_F(PathMeasureTest, RemovingTheDataCapabilitiesKeepsThePathMeasurable) {
  // The arc from (10,0) to (20,0) with radius 5 is a half circle about (15,0), below the x axis,
  // down to y = -5; the path spans x from 0 to 20.
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 10, 0, 5, 5, 0, 20, 0}});
  const VGfloat length = vgPathLength(p, 0, 3);
  // The mask removes capabilities after the first measurement; the queries below must still work
  // and give the same length and box.
  vgRemovePathCapabilities(p, 0x7F);
  EXPECT_FLOAT_EQ(vgPathLength(p, 0, 3), length);
  VGfloat b[4];
  vgPathBounds(p, &b[0], &b[1], &b[2], &b[3]);
  EXPECT_NEAR(b[1], -5.0f, 1e-4f);
  EXPECT_NEAR(b[2], 20.0f, 1e-4f);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(p);
}

struct TransformRow {
  const char* name;
  std::function<void()> matrix;
  PathData path;
  double box[4];  // x, y, width, height
};

// 45 degrees takes the unit square's corners to (0,0), (h,h), (0,√2) and (-h,h) with h = √2/2.
// Translate then scale maps (x,y) to (5 + 2x, -3 - 4y), so y runs from -7 to -3. The circle of
// radius 10 has a 20 x 20 box whose rotated corners lie 10√2 from the centre, wider than the
// circle itself.
TEST_F(PathMeasureTest, TransformedBoundsMapTheBoxCorners) {
  const double r2 = std::sqrt(2.0);
  const PathData unitSquare = {{VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_ABS, VG_HLINE_TO_ABS, VG_CLOSE_PATH},
                               {0, 0, 1, 1, 0}};
  const PathData circle = {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS},
                           {10, 0, 10, 10, 0, 0, 10, 10, 10, 0, -10, 0, 10, 10, 0, 0, -10, 10, 10, 0, 10, 0}};
  const TransformRow rows[] = {
      {"identity", [] {}, unitSquare, {0, 0, 1, 1}},
      {"45 degree rotation", [] { vgRotate(45.0f); }, unitSquare, {-r2 / 2.0, 0, r2, r2}},
      {"scale and translation",
       [] {
         vgTranslate(5.0f, -3.0f);
         vgScale(2.0f, -4.0f);
       },
       unitSquare,
       {5, -7, 2, 4}},
      {"rotated circle: the box of the box, not of the circle",
       [] { vgRotate(45.0f); },
       circle,
       {-10.0 * r2, -10.0 * r2, 20.0 * r2, 20.0 * r2}},
      {"shear", [] { vgShear(1.0f, 0.0f); }, unitSquare, {0, 0, 2, 1}},
      {"empty path: the matrix's translation",
       [] {
         vgTranslate(7.0f, 9.0f);
         vgRotate(30.0f);
       },
       {},
       {7, 9, 0, 0}},
  };
  for (const TransformRow& row : rows) {
    // Each row resets the path matrix, so one row's transform does not leak into the next.
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    vgLoadIdentity();
    row.matrix();
    VGPath p = pathOf(row.path);
    VGfloat x = -7, y = -7, w = -7, h = -7;
    vgPathTransformedBounds(p, &x, &y, &w, &h);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    EXPECT_NEAR(x, row.box[0], 1e-4) << row.name;
    EXPECT_NEAR(y, row.box[1], 1e-4) << row.name;
    EXPECT_NEAR(w, row.box[2], 1e-4) << row.name;
    EXPECT_NEAR(h, row.box[3], 1e-4) << row.name;
    vgDestroyPath(p);
  }
  // Leaves the path matrix at identity after the rows.
  vgLoadIdentity();
}

TEST_F(PathMeasureTest, TransformedBoundsOfAClearedPathAreTheTranslation) {
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {3, 3, 8, 8}});
  vgClearPath(p, VG_PATH_CAPABILITY_ALL);
  // Applies to whichever matrix is current; the cleared path's box is then the image of the
  // origin, (4,-2), with zero size.
  vgTranslate(4.0f, -2.0f);
  VGfloat b[4];
  vgPathTransformedBounds(p, &b[0], &b[1], &b[2], &b[3]);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_FLOAT_EQ(b[0], 4.0f);
  EXPECT_FLOAT_EQ(b[1], -2.0f);
  EXPECT_EQ(b[2], 0.0f);
  EXPECT_EQ(b[3], 0.0f);
  // Restores the identity before the path is destroyed.
  vgLoadIdentity();
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// The arc with zero radii, through every query

TEST_F(PathMeasureTest, AZeroRadiusArcIsTheSameLineForEveryQuery) {
  // The arc, with both radii zero and rotation 33, runs from (-6,2) to (24,-16) and must act as
  // the straight line the second path has, for length, point, tangent and bounds.
  VGPath arc = pathOf({{VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS, VG_LINE_TO_REL}, {-6, 2, 0, 0, 33, 24, -16, 0, 10}});
  VGPath line = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_REL}, {-6, 2, 24, -16, 0, 10}});
  EXPECT_FLOAT_EQ(vgPathLength(arc, 0, 3), vgPathLength(line, 0, 3));
  // The arc's chord is (30,-18), so its length is hypot(30,18) ≈ 34.99.
  EXPECT_FLOAT_EQ(vgPathLength(arc, 1, 1), std::hypot(30.0f, 18.0f));
  // 35 lies just past the arc, inside the relative line of 10, and 100 is beyond the end of both
  // paths.
  for (VGfloat d : {0.0f, 7.5f, 30.0f, 35.0f, 100.0f}) {
    VGfloat a[4];
    VGfloat l[4];
    vgPointAlongPath(arc, 0, 3, d, &a[0], &a[1], &a[2], &a[3]);
    vgPointAlongPath(line, 0, 3, d, &l[0], &l[1], &l[2], &l[3]);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], l[i], 1e-4f) << "at " << d << ", value " << i;
  }
  VGfloat a[4];
  VGfloat l[4];
  vgPathBounds(arc, &a[0], &a[1], &a[2], &a[3]);
  vgPathBounds(line, &l[0], &l[1], &l[2], &l[3]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a[i], l[i]) << "bounds value " << i;
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(arc);
  vgDestroyPath(line);
}

TEST_F(PathMeasureTest, QueriesAllocateNothing) {
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_LCCWARC_TO_ABS}, {0, 0, 5, 9, 3, -2, 8, 1, 4, 6, 10, 2, 2}});
  // The allocation counter is read before and after the four queries; any allocation inside them
  // changes it.
  const long before = memAllocationCount();
  VGfloat v[4];
  vgPathLength(p, 0, 3);
  vgPointAlongPath(p, 0, 3, 4.0f, &v[0], &v[1], &v[2], &v[3]);
  vgPathBounds(p, &v[0], &v[1], &v[2], &v[3]);
  vgPathTransformedBounds(p, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(memAllocationCount(), before);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(p);
}

}  // namespace
