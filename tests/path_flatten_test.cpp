// Path flattening without drawing: the polygons pathFlatten builds (their
// accuracy, their contour layout and segment runs), the five-slot cache
// keyed on the squared tolerance, its reset on every edit, tolerance keys
// and bucketing records that once made the bucket search endless, and
// running out of memory while flattening.
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "backend/primitives.h"
#include "curves/bezier.h"
#include "backend/config.h"
#include "objects/namespace_life.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "objects/vgpath.h"
#include "objects/vgpathflatten.h"
#include "objects/vgpathsegments.h"
#include "test_support.h"

namespace {

using PathFlattenTest = CurrentContextTest;

constexpr double kCircleKappa = 0.55228474983079;
constexpr f32 kMergeDistance = 2.3841858e-7f;  // 2^-22

PathObject* record(VGPath handle) { return pathFromHandle(ctx(), handle); }

// A circle of radius r around the origin from four quarter arcs, closed.
VGPath arcCircle(f32 r) {
  return pathOf({VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS,
                 VG_CLOSE_PATH},
                {r, 0, r, r, 0, 0, r, r, r, 0, -r, 0, r, r, 0, 0, -r, r, r, 0, r, 0});
}

// The same circle from the four cubics an ellipse builder uses.
VGPath cubicCircle(f32 r) {
  const f32 k = static_cast<f32>(kCircleKappa) * r;
  return pathOf({VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH},
                {r, 0, r, k, k, r, 0, r, -k, r, -r, k, -r, 0, -r, -k, -k, -r, 0, -r, k, -r, r, -k, r, 0});
}

// The base tolerance the configuration gives a curves quality.
f32 baseForQuality(int quality) {
  std::string pattern = testing::TempDir() + "zn_flatten_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  EXPECT_GE(fd, 0);
  const std::string text = "CURVESQUALITY " + std::to_string(quality) + "\n";
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  ContextConfig config;
  configReadFile(&config, name.data());
  unlink(name.data());
  return config.curvesQuality;
}

// What a draw does before flattening: a fresh tolerance block from the base,
// then the tolerance of a draw whose matrix scales by `scale`.
void setDrawTolerance(f32 base, f32 scale = 1.0f) {
  flattenToleranceInit(&ctx()->flattenTolerance, base);
  f32 factors[2] = {scale, scale};
  const DrawTransform transform = {nullptr, nullptr, factors, 0, 1};
  flatteningToleranceUpdate(ctx(), 0, VG_FILL_PATH, AABox{0, 0, 16, 16}, &transform);
}

struct FlattenResult {
  int ok;
  u32 slot;
  i32 rebuilt;
};

FlattenResult flatten(VGPath p, const FlattenView* view = nullptr) {
  FlattenResult r = {0, 99, -1};
  r.ok = pathFlatten(&r.slot, record(p), ctx(), view, &r.rebuilt);
  return r;
}

const FlattenCacheSlot& slotOf(VGPath p, u32 index) { return record(p)->flattenSlots[index]; }

struct Polygon {
  std::vector<Point2> points;
  std::vector<u32> counts;
  std::vector<i32> closed;
  std::vector<u32> runs;
};

Polygon polygonOf(const FlattenCacheSlot& slot) {
  return {std::vector<Point2>(slot.points.items, slot.points.items + slot.points.count),
          std::vector<u32>(slot.contourCounts.items, slot.contourCounts.items + slot.contourCounts.count),
          std::vector<i32>(slot.contourClosed.items, slot.contourClosed.items + slot.contourClosed.count),
          std::vector<u32>(slot.segmentRuns.items, slot.segmentRuns.items + slot.segmentRuns.count)};
}

bool samePolygon(const Polygon& a, const Polygon& b) {
  if (a.points.size() != b.points.size()) return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
  }
  return a.counts == b.counts && a.closed == b.closed && a.runs == b.runs;
}

// The layout every slot keeps: contour counts cover the points, each run
// list covers the contour's edges (n - 1, plus the closing edge), and no
// two consecutive points of a contour coincide.
void expectConsistentLayout(const Polygon& polygon, const char* what) {
  ASSERT_EQ(polygon.counts.size(), polygon.closed.size()) << what;
  u64 points = 0;
  u64 edges = 0;
  for (size_t k = 0; k < polygon.counts.size(); ++k) {
    const u32 n = polygon.counts[k];
    EXPECT_GT(n, 0u) << what;
    edges += (n == 1) ? 1 : n - 1 + (polygon.closed[k] ? 1 : 0);
    for (u32 i = 1; i < n; ++i) {
      const Point2 a = polygon.points[points + i - 1];
      const Point2 b = polygon.points[points + i];
      EXPECT_FALSE(std::fabs(a.x - b.x) <= kMergeDistance && std::fabs(a.y - b.y) <= kMergeDistance)
          << what << ": point " << points + i << " repeats the one before";
    }
    points += n;
  }
  EXPECT_EQ(points, polygon.points.size()) << what;
  u64 runTotal = 0;
  for (u32 r : polygon.runs) runTotal += r;
  EXPECT_EQ(runTotal, edges) << what;
}

// ---------------------------------------------------------------------------
// Accuracy and density

// The farthest the polygon strays from the circle of radius r: at its
// vertices and along its edges.
double circleDeviation(const Polygon& polygon, double r) {
  double worst = 0.0;
  const size_t n = polygon.points.size();
  for (size_t i = 0; i < n; ++i) {
    const Point2 a = polygon.points[i];
    const Point2 b = polygon.points[(i + 1) % n];
    for (int k = 0; k <= 16; ++k) {
      const double t = k / 16.0;
      const double x = a.x + (b.x - a.x) * t;
      const double y = a.y + (b.y - a.y) * t;
      worst = std::max(worst, std::fabs(std::hypot(x, y) - r));
    }
  }
  return worst;
}

// Angles of the vertices, unwrapped: a polygon that goes round the circle
// once counter-clockwise has them increasing through one turn.
bool goesRoundOnce(const Polygon& polygon) {
  double previous = std::atan2(polygon.points[0].y, polygon.points[0].x);
  double turned = 0.0;
  for (size_t i = 1; i <= polygon.points.size(); ++i) {
    const Point2 p = polygon.points[i % polygon.points.size()];
    const double angle = std::atan2(p.y, p.x);
    double step = angle - previous;
    if (step < -kPi) step += 2.0 * kPi;
    if (step > kPi) step -= 2.0 * kPi;
    if (step <= 0.0) return false;
    turned += step;
    previous = angle;
  }
  return std::fabs(turned - 2.0 * kPi) < 1e-4;
}

struct CircleRow {
  const char* name;
  std::function<VGPath()> make;
  double approximationError;  // of the path itself against the true circle
};

TEST_F(PathFlattenTest, CirclePolygonStaysWithinTheToleranceAndDensifiesWithQuality) {
  const double r = 100.0;
  // The cubic quarter circle bulges out by 0.027 % of the radius.
  const CircleRow rows[] = {
      {"four arcs", [] { return arcCircle(100.0f); }, 5e-4},
      {"four cubics", [] { return cubicCircle(100.0f); }, 2.8e-4 * r},
  };
  const int qualities[] = {0, 50, 90, 100};
  for (const CircleRow& row : rows) {
    u32 previousCount = 0;
    for (int quality : qualities) {
      const f32 base = baseForQuality(quality);
      for (f32 scale : {1.0f, 4.0f}) {
        VGPath p = row.make();
        setDrawTolerance(base, scale);
        const FlattenResult f = flatten(p);
        ASSERT_TRUE(f.ok) << row.name;
        const Polygon polygon = polygonOf(slotOf(p, f.slot));
        const std::string what =
            std::string(row.name) + ", quality " + std::to_string(quality) + ", scale " + std::to_string(scale);
        expectConsistentLayout(polygon, what.c_str());
        ASSERT_EQ(polygon.counts.size(), 1u) << what;
        EXPECT_EQ(polygon.closed[0], 1) << what;
        EXPECT_TRUE(goesRoundOnce(polygon)) << what;
        // The tolerance is in device pixels: in user space it shrinks with
        // the scale.
        const double tolerance = std::sqrt(static_cast<double>(base)) / scale;
        EXPECT_LE(circleDeviation(polygon, r), tolerance + row.approximationError) << what;
        if (scale == 1.0f) {
          EXPECT_GT(polygon.points.size(), previousCount) << what << ": a higher quality takes more points";
          previousCount = static_cast<u32>(polygon.points.size());
        } else {
          EXPECT_GT(polygon.points.size(), previousCount) << what << ": a larger scale takes more points";
        }
        vgDestroyPath(p);
      }
    }
  }
}

TEST_F(PathFlattenTest, QuarterArcAtTheDefaultQualityTakesFourteenSteps) {
  VGPath p = pathOf({VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {100, 0, 100, 100, 0, 0, 100});
  setDrawTolerance(ctx()->config.curvesQuality);
  EXPECT_FLOAT_EQ(ctx()->flattenTolerance.tolerance, 0.15779734f);
  const FlattenResult f = flatten(p);
  ASSERT_TRUE(f.ok);
  // Start, a point a thousandth of a step in, 13 inner steps, a point a
  // thousandth of a step before the end, and the end.
  const Polygon polygon = polygonOf(slotOf(p, f.slot));
  EXPECT_EQ(polygon.points.size(), 17u);
  EXPECT_EQ(polygon.runs, std::vector<u32>{16u});
  EXPECT_EQ(polygon.closed, std::vector<i32>{0});
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Contour layout

struct LayoutRow {
  const char* name;
  std::vector<VGubyte> commands;
  std::vector<VGfloat> values;
  std::vector<Point2> points;
  std::vector<u32> counts;
  std::vector<i32> closed;
  std::vector<u32> runs;
};

// A path of moves, lines and closes is built by a loop of its own; a path
// with a curve by the general one. The same straight segments followed by a
// contour holding a curve give the general build, whose first contours
// must be word for word the straight build: random paths of absolute and
// relative moves, lines, horizontal and vertical lines and closes, over
// coordinates that repeat, differ by less than the merge distance, give
// lines shorter than the smallest kept step, or are NaN or infinite.
TEST_F(PathFlattenTest, StraightPathsBuildAsTheGeneralBuildDoes) {
  const std::vector<VGubyte> kinds = {VG_MOVE_TO, VG_LINE_TO, VG_HLINE_TO, VG_VLINE_TO, VG_CLOSE_PATH};
  const f32 pool[] = {0.0f,    -0.0f,      1.0f,   5.0f,  -3.0f, 1e-7f,    2e-7f, 3e-7f,
                      1.5e-7f, 5.0000005f, 1e-30f, 7.25f, NAN,   INFINITY, 1e20f};
  std::mt19937 rng(2203);
  std::uniform_real_distribution<f32> coordinate(-20.0f, 20.0f);
  const auto value = [&] { return rng() % 3 == 0 ? coordinate(rng) : pool[rng() % std::size(pool)]; };
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    const u32 count = 1 + rng() % 12;
    PathData straight = randomPathData(rng, kinds, count, value);
    PathData curved = straight;
    curved.commands.insert(curved.commands.end(), {VG_MOVE_TO_ABS, VG_QUAD_TO_ABS});
    curved.values.insert(curved.values.end(), {40, 40, 50, 60, 70, 40});

    setDrawTolerance(0.25f);
    // (The data pointer must not be null even when no segment reads it.)
    if (straight.values.empty()) straight.values.push_back(0.0f);
    VGPath p = pathOf(straight);
    VGPath q = pathOf(curved);
    ASSERT_TRUE(record(p)->flags & kPathStraightOnly);
    ASSERT_FALSE(record(q)->flags & kPathStraightOnly);
    const FlattenResult a = flatten(p);
    const FlattenResult b = flatten(q);
    ASSERT_TRUE(a.ok && b.ok) << "round " << round;
    const Polygon fast = polygonOf(slotOf(p, a.slot));
    Polygon general = polygonOf(slotOf(q, b.slot));
    // The curve's contour is the last one, and the last of its runs.
    ASSERT_GE(general.counts.size(), 1u);
    ASSERT_EQ(general.counts.size(), fast.counts.size() + 1) << "round " << round;
    general.points.resize(general.points.size() - general.counts.back());
    general.counts.pop_back();
    general.closed.pop_back();
    // The curve's contour holds one run, the quad's.
    ASSERT_EQ(general.runs.size(), fast.runs.size() + 1) << "round " << round;
    general.runs.resize(fast.runs.size());
    ASSERT_EQ(fast.points.size(), general.points.size()) << "round " << round;
    // Bit for bit (an empty polygon has no data to compare).
    EXPECT_TRUE(fast.points.empty() ||
                std::memcmp(fast.points.data(), general.points.data(), fast.points.size() * sizeof(Point2)) == 0)
        << "round " << round;
    EXPECT_EQ(fast.counts, general.counts) << "round " << round;
    EXPECT_EQ(fast.closed, general.closed) << "round " << round;
    EXPECT_EQ(fast.runs, general.runs) << "round " << round;
    compared += !fast.points.empty();
    vgDestroyPath(p);
    vgDestroyPath(q);
  }
  EXPECT_GT(compared, 2000);
}

TEST_F(PathFlattenTest, ContoursAndSegmentRuns) {
  const LayoutRow rows[] = {
      {"closed rectangle",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH},
       {0, 0, 10, 0, 10, 10, 0, 10},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       {4},
       {1},
       {1, 1, 1, 1}},
      {"rectangle back at its start before the close",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH},
       {0, 0, 10, 0, 10, 10, 0, 10, 0, 0},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
       {4},
       {1},
       {1, 1, 1, 1}},
      {"open polyline",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_HLINE_TO_REL},
       {1, 2, 3, 4, 5},
       {{1, 2}, {3, 4}, {8, 4}},
       {3},
       {0},
       {1, 1}},
      {"a move and a close: one closed point", {VG_MOVE_TO_ABS, VG_CLOSE_PATH}, {5, 5}, {{5, 5}}, {1}, {1}, {1}},
      {"a lone move: nothing", {VG_MOVE_TO_ABS}, {5, 5}, {}, {}, {}, {}},
      {"a zero line: one open point", {VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 0, 0}, {{0, 0}}, {1}, {0}, {1}},
      {"coincident points are stored once",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS},
       {0, 0, 2e-7f, 0, 5, 0},
       {{0, 0}, {5, 0}},
       {2},
       {0},
       {1}},
      {"two subpaths",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS},
       {0, 0, 1, 0, 5, 5, 6, 5, 6, 6},
       {{0, 0}, {1, 0}, {5, 5}, {6, 5}, {6, 6}},
       {2, 3},
       {0, 0},
       {1, 1, 1}},
      {"drawing on after a close starts at the subpath start",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH, VG_LINE_TO_ABS},
       {0, 0, 4, 0, 4, 4, 0, 4},
       {{0, 0}, {4, 0}, {4, 4}, {0, 0}, {0, 4}},
       {3, 2},
       {1, 0},
       {1, 1, 1, 1}},
      {"trailing move after a close adds nothing",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH, VG_MOVE_TO_ABS},
       {0, 0, 4, 0, 9, 9},
       {{0, 0}, {4, 0}},
       {2},
       {1},
       {1, 1}},
      {"a point at the lowest coordinates is a point like any other",
       {VG_MOVE_TO_ABS, VG_LINE_TO_ABS},
       {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX},
       {{-FLT_MAX, -FLT_MAX}},
       {1},
       {0},
       {1}},
      {"zero-radius arc: a straight edge",
       {VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_LINE_TO_ABS},
       {0, 0, 0, 0, 0, 30, 40, 30, 0},
       {{0, 0}, {30, 40}, {30, 0}},
       {3},
       {0},
       {1, 1}},
  };
  setDrawTolerance(ctx()->config.curvesQuality);
  for (const LayoutRow& row : rows) {
    VGPath p = pathOf(row.commands, row.values);
    const FlattenResult f = flatten(p);
    ASSERT_TRUE(f.ok) << row.name;
    const Polygon polygon = polygonOf(slotOf(p, f.slot));
    ASSERT_EQ(polygon.points.size(), row.points.size()) << row.name;
    for (size_t i = 0; i < row.points.size(); ++i) {
      EXPECT_EQ(polygon.points[i].x, row.points[i].x) << row.name << ", point " << i;
      EXPECT_EQ(polygon.points[i].y, row.points[i].y) << row.name << ", point " << i;
    }
    EXPECT_EQ(polygon.counts, row.counts) << row.name;
    EXPECT_EQ(polygon.closed, row.closed) << row.name;
    EXPECT_EQ(polygon.runs, row.runs) << row.name;
    expectConsistentLayout(polygon, row.name);
    vgDestroyPath(p);
  }
}

TEST_F(PathFlattenTest, StepsBelowTheMergeDistanceLeaveNoRepeatedPoint) {
  // At a tolerance this fine a curve this small takes 256 uniform steps of
  // about 1.7e-7, below the merge distance: steps merge, and so does the end
  // point with the last step kept.
  VGPath p = pathOf({VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS},
                    {0, 0, 1e-5f, 2e-5f, 2e-5f, 0, 1, 1, 1.00001f, 1.00002f, 1.00002f, 1, 1.00003f, 1.00001f});
  setDrawTolerance(1e-24f);
  ASSERT_GT(ctx()->flattenTolerance.uniformStepCount, 256);
  const FlattenResult f = flatten(p);
  ASSERT_TRUE(f.ok);
  const Polygon polygon = polygonOf(slotOf(p, f.slot));
  ASSERT_EQ(polygon.counts.size(), 2u);
  EXPECT_LT(polygon.counts[0], 256u);
  EXPECT_GT(polygon.counts[0], 32u);
  expectConsistentLayout(polygon, "tiny curves");
  vgDestroyPath(p);
}

TEST_F(PathFlattenTest, CurvesOwnTheEdgesOfTheirPolylines) {
  // A line, a quadratic, a cubic and an arc in one closed contour: one run
  // per segment, the curves' runs counting their inner vertices.
  VGPath p = pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_QUAD_TO_ABS, VG_CUBIC_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
                    {0, 0, 40, 0, 80, 0, 80, 40, 80, 80, 40, 100, 20, 80, 20, 20, 0, 0, 40});
  setDrawTolerance(ctx()->config.curvesQuality);
  const FlattenResult f = flatten(p);
  ASSERT_TRUE(f.ok);
  const Polygon polygon = polygonOf(slotOf(p, f.slot));
  expectConsistentLayout(polygon, "mixed contour");
  ASSERT_EQ(polygon.runs.size(), 5u);
  EXPECT_EQ(polygon.runs[0], 1u) << "the line";
  EXPECT_GT(polygon.runs[1], 2u) << "the quadratic";
  EXPECT_GT(polygon.runs[2], 2u) << "the cubic";
  EXPECT_GT(polygon.runs[3], 2u) << "the arc";
  EXPECT_EQ(polygon.runs[4], 1u) << "the closing edge";
  // Vertices between segments are where the segments meet.
  u32 vertex = 0;
  const Point2 joints[] = {{0, 0}, {40, 0}, {80, 40}, {20, 80}, {0, 40}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(polygon.points[vertex].x, joints[i].x, 1e-4f) << "joint " << i;
    EXPECT_NEAR(polygon.points[vertex].y, joints[i].y, 1e-4f) << "joint " << i;
    vertex += polygon.runs[i];
  }
  EXPECT_EQ(vertex, polygon.points.size());
  vgDestroyPath(p);
}

// Paths of several cubics joined by lines, whose cubics the build flattens
// side by side: each cubic's run holds the words the same cubic gives in a
// path of its own, where it is flattened alone. With a view that cuts some
// of the cubics, those go the one-curve way and the others still together.
TEST_F(PathFlattenTest, CubicsFlattenedTogetherGiveTheWordsOfEachAlone) {
  std::mt19937 rng(5120);
  std::uniform_real_distribution<f32> place(-50.0f, 50.0f);
  std::uniform_real_distribution<f32> offset(-20.0f, 20.0f);
  std::uniform_real_distribution<f32> exponent(-3.0f, 3.0f);
  setDrawTolerance(0.25f);
  const FlattenView cut = {{1, 0, 0, 0, 1, 0}, -30, -30, 30, 30, 8};
  u32 compared = 0;
  for (int round = 0; round < 400; ++round) {
    const FlattenView* view = round % 2 ? &cut : nullptr;
    const int cubics = 2 + static_cast<int>(rng() % 6);
    std::vector<VGubyte> commands = {VG_MOVE_TO_ABS};
    std::vector<VGfloat> values = {place(rng), place(rng)};
    std::vector<VGPath> alone;
    for (int k = 0; k < cubics; ++k) {
      const f32 sx = values[values.size() - 2];
      const f32 sy = values[values.size() - 1];
      const f32 scale = std::exp2(exponent(rng));
      std::vector<VGfloat> control;
      for (int i = 0; i < 6; ++i) control.push_back((i % 2 ? sy : sx) + scale * offset(rng));
      alone.push_back(pathOf({VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS},
                             {sx, sy, control[0], control[1], control[2], control[3], control[4], control[5]}));
      commands.insert(commands.end(), {VG_CUBIC_TO_ABS, VG_LINE_TO_ABS});
      values.insert(values.end(), control.begin(), control.end());
      values.insert(values.end(), {place(rng), place(rng)});
    }
    VGPath together = pathOf(commands, values);
    const FlattenResult f = flatten(together, view);
    ASSERT_TRUE(f.ok);
    const Polygon polygon = polygonOf(slotOf(together, f.slot));
    ASSERT_EQ(polygon.runs.size(), 2u * cubics) << "round " << round;
    size_t first = 0;
    for (int k = 0; k < cubics; ++k) {
      const FlattenResult g = flatten(alone[k], view);
      ASSERT_TRUE(g.ok);
      const Polygon own = polygonOf(slotOf(alone[k], g.slot));
      SCOPED_TRACE(testing::Message() << "round " << round << " cubic " << k << (view ? " in the view" : ""));
      // Its polyline less the end, which the line after it starts from.
      ASSERT_EQ(polygon.runs[2 * k] + 1, own.points.size());
      ASSERT_LE(first + own.points.size() - 1, polygon.points.size());
      EXPECT_EQ(std::memcmp(&polygon.points[first], own.points.data(), (own.points.size() - 1) * sizeof(Point2)), 0);
      first += polygon.runs[2 * k] + polygon.runs[2 * k + 1];
      compared += polygon.runs[2 * k];
      vgDestroyPath(alone[k]);
    }
    vgDestroyPath(together);
  }
  EXPECT_GT(compared, 4000u);
}

// A path whose cubics all lie well inside a view skips the test of each
// against the view: on random cubics and lines under scaled, turned and
// moved matrices, with view boxes whose borders pass near the cubics' box,
// whenever pathCubicsWellInsideView says so every cubic is whole in the
// view by the per-cubic test the flattening takes otherwise, and it says so
// often, and never for a box a cubic's control point leaves.
TEST_F(PathFlattenTest, CubicsWellInsideAViewAreEachWholeInIt) {
  std::mt19937 rng(7321);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
  int wellInside = 0;
  int leftOut = 0;
  for (int round = 0; round < 2000; ++round) {
    const int cubics = 1 + static_cast<int>(rng() % 5);
    std::vector<VGubyte> commands = {VG_MOVE_TO_ABS};
    std::vector<VGfloat> values = {static_cast<f32>(between(-50, 50)), static_cast<f32>(between(-50, 50))};
    for (int k = 0; k < cubics; ++k) {
      commands.push_back(VG_CUBIC_TO_ABS);
      for (int i = 0; i < 6; ++i) values.push_back(static_cast<f32>(between(-50, 50)));
      if (rng() % 2) {
        commands.push_back(VG_LINE_TO_ABS);
        values.insert(values.end(), {static_cast<f32>(between(-50, 50)), static_cast<f32>(between(-50, 50))});
      }
    }
    const double angle = between(0, 6.2831853), scale = between(0.2, 4.0);
    FlattenView view{};
    const double turn = round % 3 == 0 ? 0.0 : angle;
    view.matrix[0] = scale * std::cos(turn);
    view.matrix[1] = -scale * std::sin(turn);
    view.matrix[2] = between(-100, 100);
    view.matrix[3] = scale * std::sin(turn);
    view.matrix[4] = scale * std::cos(turn);
    view.matrix[5] = between(-100, 100);
    // The device box of the control points; the view's borders within a
    // pixel inside it to a few pixels (or, every other round, 40) outside.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
      const double x = values[i], y = values[i + 1];
      const double d[2] = {view.matrix[0] * x + view.matrix[1] * y + view.matrix[2],
                           view.matrix[3] * x + view.matrix[4] * y + view.matrix[5]};
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], d[a]);
        hi[a] = std::max(hi[a], d[a]);
      }
    }
    const double reachOut = round % 2 ? 3.0 : 40.0;
    view.minX = lo[0] - between(-1.0, reachOut);
    view.minY = lo[1] - between(-1.0, reachOut);
    view.maxX = hi[0] + between(-1.0, reachOut);
    view.maxY = hi[1] + between(-1.0, reachOut);
    view.pieceSide = 8;
    VGPath p = pathOf(commands, values);
    const PathObject* path = record(p);
    const i32 inside = pathCubicsWellInsideView(path, &view);
    bool allWhole = true;
    for (u32 i = 0; i < path->segments.count; ++i) {
      const PathSegment* segment = &path->segments.items[i];
      if (segment->kind != kSegmentCubic) continue;
      CubicBezier curve;
      segmentCubicPoints(&curve, segment);
      const FlattenView moved = flattenViewMoved(&view, Point2{segment->startX, segment->startY});
      double side = 0.0;
      const Point2 control[4] = {curve.p0, curve.p1, curve.p2, curve.p3};
      allWhole = allWhole && flattenViewPlace(&moved, control, 4, &side) == kViewInside;
    }
    if (inside) {
      EXPECT_TRUE(allWhole) << "round " << round;
      ++wellInside;
    } else if (!allWhole) {
      ++leftOut;
    }
    vgDestroyPath(p);
  }
  EXPECT_GT(wellInside, 300);
  EXPECT_GT(leftOut, 300);
}

// ---------------------------------------------------------------------------
// The cache

struct CacheStep {
  const char* name;
  f32 key;
  u32 slot;
  i32 rebuilt;
  f32 lo, hi;
};

TEST_F(PathFlattenTest, SlotsServeGridCellsAndTheFarthestIsReplaced) {
  VGPath p = pathOf({VG_MOVE_TO_ABS, VG_QUAD_TO_ABS}, {0, 0, 50, 80, 100, 0});
  // The grid is anchored at the base tolerance: cells [u 2^k, u 2^(k+1)).
  const f32 u = 0.01f;
  setDrawTolerance(u);
  const CacheStep steps[] = {
      {"a key on the grid", 0.01f, 0, 1, u, 2 * u},
      {"above: the next cell up", 0.03f, 1, 1, 2 * u, 4 * u},
      {"below: two cells down", 0.004f, 2, 1, u / 4, u / 2},
      {"a cell's upper end belongs to the cell above", 0.02f, 1, 0, 2 * u, 4 * u},
      {"inside the first cell", 0.015f, 0, 0, u, 2 * u},
      {"fourth slot", 0.06f, 3, 1, 4 * u, 8 * u},
      {"fifth slot", 0.3f, 4, 1, 16 * u, 32 * u},
      // Distances to the nearer ends: 0.009, 0.019, 0.0015, 0.039, 0.159.
      {"all full: the farthest slot goes", 0.001f, 4, 1, u / 16, u / 8},
      // Distances: 0.08, 0.06, 0.095, 0.02 and 0.09875.
      {"all full again", 0.1f, 4, 1, 8 * u, 16 * u},
  };
  for (const CacheStep& step : steps) {
    f32 before[kFlattenSlotCount][2];
    for (u32 i = 0; i < kFlattenSlotCount; ++i) {
      before[i][0] = slotOf(p, i).rangeLo;
      before[i][1] = slotOf(p, i).rangeHi;
    }
    ctx()->flattenTolerance.squaredTolerance = step.key;
    const long allocations = memAllocationCount();
    const FlattenResult f = flatten(p);
    ASSERT_TRUE(f.ok) << step.name;
    EXPECT_EQ(f.slot, step.slot) << step.name;
    EXPECT_EQ(f.rebuilt, step.rebuilt) << step.name;
    EXPECT_FLOAT_EQ(slotOf(p, f.slot).rangeLo, step.lo) << step.name;
    EXPECT_FLOAT_EQ(slotOf(p, f.slot).rangeHi, step.hi) << step.name;
    if (!step.rebuilt) {
      EXPECT_EQ(memAllocationCount(), allocations) << step.name << ": a hit allocates nothing";
    }
    for (u32 i = 0; i < kFlattenSlotCount; ++i) {
      if (i == f.slot) continue;
      EXPECT_EQ(slotOf(p, i).rangeLo, before[i][0]) << step.name << ", slot " << i;
      EXPECT_EQ(slotOf(p, i).rangeHi, before[i][1]) << step.name << ", slot " << i;
    }
  }
  vgDestroyPath(p);
}

TEST_F(PathFlattenTest, EqualDistancesReplaceTheLowestSlot) {
  VGPath p = pathOf({VG_MOVE_TO_ABS, VG_QUAD_TO_ABS}, {0, 0, 50, 80, 100, 0});
  setDrawTolerance(1.0f);
  for (f32 key : {1.0f, 4.0f, 0.5f, 8.0f, 0.25f}) {
    ctx()->flattenTolerance.squaredTolerance = key;
    ASSERT_TRUE(flatten(p).ok);
  }
  // Seen from 1e30 every range end is equally far (in single precision).
  ctx()->flattenTolerance.squaredTolerance = 1e30f;
  const FlattenResult f = flatten(p);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.slot, 0u);
  EXPECT_EQ(f.rebuilt, 1);
  EXPECT_LE(slotOf(p, 0).rangeLo, 1e30f);
  EXPECT_GT(slotOf(p, 0).rangeHi, 1e30f);
  EXPECT_EQ(slotOf(p, 0).rangeHi, 2.0f * slotOf(p, 0).rangeLo);
  vgDestroyPath(p);
}

// What a slot holds depends on its cell alone: every key of a cell gets the
// polygon flattened at the cell's lower end, whatever was flattened, kept or
// dropped before.
TEST_F(PathFlattenTest, ACellsPolygonDoesNotDependOnHistory) {
  const f32 base = 0.0249f;
  struct HistoryRow {
    const char* name;
    std::vector<f32> before;  // keys flattened first
    i32 compact;              // then a recovery compaction drops the cache
    f32 key;                  // the key looked at
  };
  const HistoryRow rows[] = {
      {"fresh path, key on the grid", {}, 0, base},
      {"fresh path, key inside the cell", {}, 0, 1.7f * base},
      {"another cell first", {base / 3}, 0, 1.3f * base},
      {"a key just above the cell first", {2.1f * base}, 0, base},
      {"five cells first, the slots recycled",
       {base / 5, base / 9, 3 * base, 7 * base, 20 * base, 50 * base},
       0,
       1.9f * base},
      {"another cell, then the cache dropped", {0.6f * base}, 1, 1.2f * base},
  };
  Polygon reference;
  for (const HistoryRow& row : rows) {
    VGPath p = cubicCircle(40.0f);
    setDrawTolerance(base);
    for (f32 key : row.before) {
      ctx()->flattenTolerance.squaredTolerance = key;
      ASSERT_TRUE(flatten(p).ok) << row.name;
    }
    if (row.compact) contextCompact(ctx(), kCompactRecovery);
    ctx()->flattenTolerance.squaredTolerance = row.key;
    const FlattenResult f = flatten(p);
    ASSERT_TRUE(f.ok) << row.name;
    EXPECT_EQ(slotOf(p, f.slot).rangeLo, base) << row.name;
    EXPECT_EQ(slotOf(p, f.slot).rangeHi, 2 * base) << row.name;
    const Polygon polygon = polygonOf(slotOf(p, f.slot));
    if (reference.points.empty()) {
      reference = polygon;
      ASSERT_GT(reference.points.size(), 16u);
    } else {
      EXPECT_TRUE(samePolygon(polygon, reference)) << row.name;
    }
    vgDestroyPath(p);
  }
}

TEST_F(PathFlattenTest, RepeatedFlatteningReusesTheSlotWithoutAllocating) {
  VGPath p = cubicCircle(50.0f);
  setDrawTolerance(0.0249f);
  const FlattenResult first = flatten(p);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.rebuilt, 1);
  const Polygon polygon = polygonOf(slotOf(p, first.slot));
  const Point2* storage = slotOf(p, first.slot).points.items;
  const long allocations = memAllocationCount();
  for (int i = 0; i < 3; ++i) {
    const FlattenResult again = flatten(p);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.slot, first.slot);
    EXPECT_EQ(again.rebuilt, 0);
  }
  EXPECT_EQ(memAllocationCount(), allocations);
  EXPECT_EQ(slotOf(p, first.slot).points.items, storage);
  EXPECT_TRUE(samePolygon(polygonOf(slotOf(p, first.slot)), polygon));
  vgDestroyPath(p);
}

TEST_F(PathFlattenTest, StraightPathsAreFlattenedOnceForEveryTolerance) {
  VGPath p = pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_VLINE_TO_ABS, VG_CLOSE_PATH}, {0, 0, 10, 0, 10});
  setDrawTolerance(0.0249f);
  const FlattenResult first = flatten(p);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.rebuilt, 1);
  EXPECT_EQ(slotOf(p, 0).rangeLo, 0.0f);
  EXPECT_EQ(slotOf(p, 0).rangeHi, std::numeric_limits<f32>::infinity());
  for (f32 key : {1e-20f, 0.001f, 7.0f, 1e30f, FLT_MAX}) {
    ctx()->flattenTolerance.squaredTolerance = key;
    const FlattenResult f = flatten(p);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.slot, 0u) << key;
    EXPECT_EQ(f.rebuilt, 0) << key;
  }
  for (u32 i = 1; i < kFlattenSlotCount; ++i) EXPECT_LT(slotOf(p, i).rangeLo, 0.0f) << i;
  vgDestroyPath(p);
}

TEST_F(PathFlattenTest, AnEmptyPathMarksItsSlotWithoutBuilding) {
  VGPath p = pathOf({}, {});
  setDrawTolerance(0.0249f);
  const FlattenResult f = flatten(p);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.rebuilt, 0);
  EXPECT_EQ(slotOf(p, f.slot).points.count, 0u);
  EXPECT_EQ(slotOf(p, f.slot).contourCounts.count, 0u);
  EXPECT_TRUE(record(p)->flags & kPathFlattenValid);
  EXPECT_TRUE(flatten(p).ok);
  vgDestroyPath(p);
}

struct EditRow {
  const char* name;
  std::function<void(VGPath)> edit;
  Point2 firstPoint;  // of the polygon after the edit
};

// Every kind of edit of a path's segments.
const std::vector<EditRow>& segmentEdits() {
  static const std::vector<EditRow> rows = {
      {"append data",
       [](VGPath p) {
         const VGubyte line = VG_LINE_TO_ABS;
         const VGfloat to[] = {-5, -5};
         vgAppendPathData(p, 1, &line, to);
       },
       {0, 0}},
      {"modify coordinates",
       [](VGPath p) {
         const VGfloat to[] = {3, 4};
         vgModifyPathCoords(p, 0, 1, to);
       },
       {3, 4}},
      {"append another path",
       [](VGPath p) {
         VGPath other = pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {7, 7, 8, 8});
         vgAppendPath(p, other);
         vgDestroyPath(other);
       },
       {0, 0}},
      {"clear and refill",
       [](VGPath p) {
         vgClearPath(p, VG_PATH_CAPABILITY_ALL);
         const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_QUAD_TO_ABS};
         const VGfloat values[] = {9, 9, 20, 30, 40, 9};
         vgAppendPathData(p, 2, commands, values);
       },
       {9, 9}},
  };
  return rows;
}

TEST_F(PathFlattenTest, EveryEditOfTheSegmentsResetsTheCache) {
  for (const EditRow& row : segmentEdits()) {
    VGPath p = pathOf({VG_MOVE_TO_ABS, VG_QUAD_TO_ABS}, {0, 0, 50, 80, 100, 0});
    for (f32 key : {0.01f, 0.1f, 1.0f}) {
      setDrawTolerance(key);
      ASSERT_TRUE(flatten(p).ok) << row.name;
    }
    row.edit(p);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    EXPECT_FALSE(record(p)->flags & kPathFlattenValid) << row.name;
    // The same key as a slot held before: built anew in slot 0, every other
    // slot emptied.
    setDrawTolerance(0.1f);
    const FlattenResult f = flatten(p);
    ASSERT_TRUE(f.ok) << row.name;
    EXPECT_EQ(f.slot, 0u) << row.name;
    EXPECT_EQ(f.rebuilt, 1) << row.name;
    EXPECT_EQ(slotOf(p, 0).rangeLo, 0.1f) << row.name;
    EXPECT_EQ(slotOf(p, 0).rangeHi, 0.2f) << row.name;
    for (u32 i = 1; i < kFlattenSlotCount; ++i) EXPECT_LT(slotOf(p, i).rangeLo, 0.0f) << row.name << ", slot " << i;
    ASSERT_GT(slotOf(p, 0).points.count, 0u) << row.name;
    EXPECT_EQ(slotOf(p, 0).points.items[0].x, row.firstPoint.x) << row.name;
    EXPECT_EQ(slotOf(p, 0).points.items[0].y, row.firstPoint.y) << row.name;
    vgDestroyPath(p);
  }
}

// Whether a slot is exactly as flattenSlotReset leaves it: a reset of a
// copy changes none of the fields a reset writes.
bool slotIsReset(const FlattenCacheSlot& slot) {
  FlattenCacheSlot copy = slot;
  flattenSlotReset(&copy);
  return copy.rangeLo == slot.rangeLo && copy.rangeHi == slot.rangeHi && copy.points.count == slot.points.count &&
         copy.contourCounts.count == slot.contourCounts.count && copy.contourClosed.count == slot.contourClosed.count &&
         copy.segmentRuns.count == slot.segmentRuns.count && copy.strokePoints.count == slot.strokePoints.count &&
         copy.strokeCounts.count == slot.strokeCounts.count &&
         std::memcmp(&copy.strokeKey, &slot.strokeKey, sizeof slot.strokeKey) == 0;
}

// A clear resets only the slots taken since the last reset: after random
// runs of flattening at random tolerances (filling and replacing slots) and
// random edits, every slot is as a reset of all five would leave it.
TEST_F(PathFlattenTest, AClearLeavesEverySlotAsAFullResetWould) {
  const std::vector<EditRow>& edits = segmentEdits();
  std::mt19937 random(20261215u);
  std::uniform_real_distribution<f32> scale(0.05f, 40.0f);
  for (int trial = 0; trial < 200; ++trial) {
    VGPath p = pathOf({VG_MOVE_TO_ABS, VG_QUAD_TO_ABS}, {0, 0, 50, 80, 100, 0});
    for (int round = 0; round < 4; ++round) {
      const int draws = static_cast<int>(random() % 8u);
      for (int d = 0; d < draws; ++d) {
        setDrawTolerance(0.1f, scale(random));
        ASSERT_TRUE(flatten(p).ok);
      }
      const EditRow& edit = edits[random() % edits.size()];
      edit.edit(p);
      ASSERT_EQ(vgGetError(), VG_NO_ERROR) << edit.name;
      pathCacheClear(record(p), 0);
      for (u32 i = 0; i < kFlattenSlotCount; ++i) {
        EXPECT_TRUE(slotIsReset(slotOf(p, i))) << "trial " << trial << ", " << edit.name << ", slot " << i;
      }
    }
    vgDestroyPath(p);
  }
}

TEST_F(PathFlattenTest, RecoveryCompactionDropsTheCache) {
  VGPath p = cubicCircle(20.0f);
  setDrawTolerance(0.0249f);
  ASSERT_TRUE(flatten(p).ok);
  contextCompact(ctx(), kCompactRecovery);
  EXPECT_FALSE(record(p)->flags & kPathFlattenValid);
  const FlattenResult f = flatten(p);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.rebuilt, 1);
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Tolerance keys and grid anchors that could stall or break the cell choice

struct KeyRow {
  const char* name;
  f32 squaredTolerance;
};

TEST_F(PathFlattenTest, KeysThatAreNotPositiveNormalFloatsCountAsTheSmallestOne) {
  const KeyRow rows[] = {
      {"zero", 0.0f},
      {"negative zero", -0.0f},
      {"never computed", -1.0f},
      {"subnormal", 1e-40f},
      {"NaN", std::numeric_limits<f32>::quiet_NaN()},
      {"infinity", std::numeric_limits<f32>::infinity()},
  };
  for (const KeyRow& row : rows) {
    EXPECT_EQ(flattenCacheKey(row.squaredTolerance), FLT_MIN) << row.name;
    // A curve small enough to stay cheap at the finest tolerance.
    VGPath p = pathOf({VG_MOVE_TO_ABS, VG_QUAD_TO_ABS}, {0, 0, 0.00002f, 0.00003f, 0.00004f, 0});
    setDrawTolerance(0.0249f);
    ctx()->flattenTolerance.squaredTolerance = row.squaredTolerance;
    FlattenResult f = flatten(p);
    ASSERT_TRUE(f.ok) << row.name;
    EXPECT_LE(slotOf(p, f.slot).rangeLo, FLT_MIN) << row.name;
    EXPECT_GT(slotOf(p, f.slot).rangeHi, FLT_MIN) << row.name;
    // An ordinary key then gets a cell of its own.
    setDrawTolerance(0.0249f);
    f = flatten(p);
    ASSERT_TRUE(f.ok) << row.name;
    EXPECT_EQ(f.slot, 1u) << row.name;
    EXPECT_EQ(slotOf(p, 1).rangeLo, 0.0249f) << row.name;
    EXPECT_EQ(slotOf(p, 1).rangeHi, 2 * 0.0249f) << row.name;
    vgDestroyPath(p);
  }
}

struct AnchorRow {
  const char* name;
  f32 anchor;
};

TEST_F(PathFlattenTest, GridCellsHoldEveryKeyWhateverTheAnchor) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  const AnchorRow rows[] = {
      {"base 0", 0.0f},          {"negative base", -1.0f},   {"NaN base", nan},
      {"infinite base", inf},    {"subnormal base", 1e-42f}, {"smallest normal base", FLT_MIN},
      {"largest base", FLT_MAX}, {"default base", 0.0249f},  {"coarsest base", 1.5f},
  };
  for (const AnchorRow& row : rows) {
    for (f32 key : {FLT_MIN, 1e-30f, 0.0249f, 3e7f, FLT_MAX}) {
      f32 lo = -1.0f;
      f32 hi = -1.0f;
      flattenBucket(&lo, &hi, row.anchor > 0.0f && row.anchor <= FLT_MAX ? row.anchor : 1.0f, key);
      EXPECT_LE(lo, key) << row.name << ", key " << key;
      EXPECT_GT(hi, key) << row.name << ", key " << key;

      VGPath p = pathOf({VG_MOVE_TO_ABS, VG_QUAD_TO_ABS}, {0, 0, 50, 80, 100, 0});
      setDrawTolerance(0.5f);
      ASSERT_TRUE(flatten(p).ok);
      ctx()->flattenTolerance.baseTolerance = row.anchor;
      ctx()->flattenTolerance.squaredTolerance = key;
      const FlattenResult f = flatten(p);
      ASSERT_TRUE(f.ok) << row.name << ", key " << key;
      EXPECT_EQ(f.slot, 1u) << row.name << ", key " << key;
      EXPECT_LE(slotOf(p, 1).rangeLo, key) << row.name << ", key " << key;
      EXPECT_GT(slotOf(p, 1).rangeHi, key) << row.name << ", key " << key;
      // A second lookup of the same key finds the slot just built.
      const FlattenResult again = flatten(p);
      EXPECT_EQ(again.slot, 1u) << row.name << ", key " << key;
      EXPECT_EQ(again.rebuilt, 0) << row.name << ", key " << key;
      vgDestroyPath(p);
    }
  }
  // On a normal anchor the cells are exact powers of two apart.
  const struct {
    f32 anchor, key, lo;
  } exact[] = {{0.0249f, 0.0249f, 0.0249f},     {0.0249f, 0.0498f, 0.0498f}, {0.0249f, 0.04979f, 0.0249f},
               {0.0249f, 0.0124f, 0.0249f / 4}, {1.0f, 3.0f, 2.0f},          {1.0f, FLT_MAX, 0x1p127f},
               {1.5f, 1e-30f, 1.5f * 0x1p-101f}};
  for (const auto& row : exact) {
    f32 lo = -1.0f;
    f32 hi = -1.0f;
    flattenBucket(&lo, &hi, row.anchor, row.key);
    EXPECT_EQ(lo, row.lo) << row.anchor << ", key " << row.key;
    EXPECT_EQ(hi, 2 * row.lo) << row.anchor << ", key " << row.key;
  }
}

// ---------------------------------------------------------------------------
// Curves reaching out of the view

// The view of a draw under the identity matrix: the box [lo, hi] on both
// axes, pieces halved down to `pieceSide`.
FlattenView boxView(double lo, double hi, double pieceSide) {
  return FlattenView{{1, 0, 0, 0, 1, 0}, lo, lo, hi, hi, pieceSide};
}

FlattenResult flattenIn(VGPath p, const FlattenView* view) {
  FlattenResult r = {0, 99, -1};
  r.ok = pathFlatten(&r.slot, record(p), ctx(), view, &r.rebuilt);
  return r;
}

double segmentDistance(Point2 p, Point2 a, Point2 b) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((static_cast<double>(p.x) - a.x) * dx + (static_cast<double>(p.y) - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// The farthest a point of `a` inside the box [lo, hi] (its vertices and the
// middles of its edges) lies from the polyline `b`: both follow the same
// curves within the tolerance, so within twice that of each other.
double strayInside(const Polygon& a, const Polygon& b, double lo, double hi) {
  double worst = 0.0;
  for (size_t i = 0; i + 1 < a.points.size(); ++i) {
    const Point2 ends[2] = {a.points[i], a.points[i + 1]};
    for (int k = 0; k < 3; ++k) {
      const Point2 q = k < 2 ? ends[k] : Point2{(ends[0].x + ends[1].x) / 2, (ends[0].y + ends[1].y) / 2};
      if (q.x < lo || q.x > hi || q.y < lo || q.y > hi) continue;
      double nearest = HUGE_VAL;
      for (size_t j = 0; j + 1 < b.points.size(); ++j)
        nearest = std::min(nearest, segmentDistance(q, b.points[j], b.points[j + 1]));
      worst = std::max(worst, nearest);
    }
  }
  return worst;
}

struct ViewRow {
  const char* name;
  PathData data;
  i32 limited;        // the view cuts something
  u32 maxPoints;      // bound on the polygon in the view
  u32 pointsOutside;  // exact count when the whole path lies outside, else 0
};

TEST_F(PathFlattenTest, AViewCutsCurvesDownToWhatShows) {
  // The box [-40, 140]; a piece reaching out of it is halved down to 200.
  const double lo = -40;
  const double hi = 140;
  const FlattenView view = boxView(lo, hi, 200);
  const f32 far = 5000;
  const ViewRow rows[] = {
      {"curves inside: flattened as they are",
       {{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_QUAD_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
        {0, 0, 30, 100, 70, -30, 100, 50, 120, 120, 60, 100, 40, 40, 0, 20, 20}},
       0,
       1000,
       0},
      {"curves wholly outside: their chords",
       {{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_QUAD_TO_ABS, VG_LCWARC_TO_ABS, VG_CLOSE_PATH},
        {-100, 0, -far, far, -far, -far, -100, 300, -3000, 2000, 400, 300, 300, 300, 0, 500, 0}},
       1,
       4,
       4},
      {"a cubic from inside out to its far control points and back",
       {{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH},
        {10, 10, far, -far, -far, -far, 100, 20, 50, 100}},
       1,
       600,
       0},
      {"a quadratic reaching far out and back",
       {{VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_CLOSE_PATH}, {0, 50, 60, far, 120, 50}},
       1,
       600,
       0},
      // Its top at (50, 50), its ends about 1478 to either side.
      {"a huge circular arc through the box",
       {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH},
        {1527.6f, -173.4f, far, far, 0, -1427.6f, -173.4f, 50, 0}},
       1,
       600,
       0},
      {"a huge elliptical arc through the box",
       {{VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH},
        {-1427.6f, -307.4f, far, 1.6f * far, 0, 1527.6f, -307.4f, 50, 0}},
       1,
       600,
       0},
  };
  for (const ViewRow& row : rows) {
    VGPath p = pathOf(row.data);
    setDrawTolerance(0.0249f);
    const FlattenResult whole = flattenIn(p, nullptr);
    ASSERT_TRUE(whole.ok) << row.name;
    const Polygon full = polygonOf(slotOf(p, whole.slot));
    EXPECT_EQ(slotOf(p, whole.slot).viewLimited, 0) << row.name;
    vgDestroyPath(p);

    p = pathOf(row.data);
    const FlattenResult f = flattenIn(p, &view);
    ASSERT_TRUE(f.ok) << row.name;
    const Polygon cut = polygonOf(slotOf(p, f.slot));
    expectConsistentLayout(cut, row.name);
    EXPECT_EQ(slotOf(p, f.slot).viewLimited, row.limited) << row.name;
    EXPECT_LE(cut.points.size(), row.maxPoints) << row.name;
    if (!row.limited) {
      EXPECT_TRUE(samePolygon(cut, full)) << row.name;
    } else if (row.pointsOutside) {
      EXPECT_EQ(cut.points.size(), row.pointsOutside) << row.name;
    } else {
      EXPECT_GT(full.points.size(), 2 * cut.points.size()) << row.name << ": the cut saves points";
      // Inside the box both polygons follow the same curves.
      const double s = std::sqrt(0.0249);
      EXPECT_LE(strayInside(cut, full, lo, hi), 2.02 * s) << row.name;
      EXPECT_LE(strayInside(full, cut, lo, hi), 2.02 * s) << row.name;
    }
    vgDestroyPath(p);
  }
}

// A slot built for one view serves that view again, and a slot that
// follows every curve serves any view that would cut none; otherwise the
// cell's slot is built again in its place, so that what a draw gets never
// depends on which view built the slot first.
TEST_F(PathFlattenTest, ASlotServesTheViewsThatGiveItsPolygon) {
  const PathData reaching = {{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH},
                             {10, 10, 4000, -4000, -4000, -4000, 100, 20}};
  const FlattenView small = boxView(-40, 140, 200);
  const FlattenView smallMoved = {{1, 0, 7, 0, 1, 0}, -40, -40, 140, 140, 200};
  const FlattenView large = boxView(-10000, 10000, 20000);
  struct Step {
    const char* name;
    const FlattenView* view;
    i32 rebuilt;
  };
  const Step steps[] = {
      {"first build, for the small view", &small, 1},    {"the same view again", &small, 0},
      {"a moved view cuts differently", &smallMoved, 1}, {"no view: every curve followed", nullptr, 1},
      {"a view holding every control point", &large, 0}, {"the small view again", &small, 1},
  };
  VGPath p = pathOf(reaching);
  setDrawTolerance(0.0249f);
  for (const Step& step : steps) {
    const FlattenResult f = flattenIn(p, step.view);
    ASSERT_TRUE(f.ok) << step.name;
    EXPECT_EQ(f.slot, 0u) << step.name << ": one slot per cell";
    EXPECT_EQ(f.rebuilt, step.rebuilt) << step.name;
    for (u32 i = 1; i < kFlattenSlotCount; ++i) EXPECT_LT(slotOf(p, i).rangeLo, 0.0f) << step.name;
    // Whatever came before, the polygon is the one a fresh path gets.
    VGPath fresh = pathOf(reaching);
    const FlattenResult g = flattenIn(fresh, step.view);
    ASSERT_TRUE(g.ok) << step.name;
    EXPECT_TRUE(samePolygon(polygonOf(slotOf(p, f.slot)), polygonOf(slotOf(fresh, g.slot)))) << step.name;
    vgDestroyPath(fresh);
  }
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Running out of memory

TEST_F(PathFlattenTest, RunningOutOfMemoryLeavesAUsablePath) {
  // The reference polygon at the second tolerance, from an undisturbed path.
  VGPath reference = arcCircle(100.0f);
  setDrawTolerance(0.0249f, 8.0f);
  const FlattenResult r = flatten(reference);
  ASSERT_TRUE(r.ok);
  const Polygon expected = polygonOf(slotOf(reference, r.slot));
  ASSERT_GT(expected.points.size(), 64u) << "the build must grow its arrays";
  vgDestroyPath(reference);

  // Every round takes a fresh record: a recycled one would bring the arrays
  // of the round before and need no allocation.
  std::vector<VGPath> paths;
  int failures = 0;
  for (long n = 0; n < 100; ++n) {
    VGPath p = arcCircle(100.0f);
    paths.push_back(p);
    setDrawTolerance(0.0249f);
    ASSERT_TRUE(flatten(p).ok);
    const Polygon first = polygonOf(slotOf(p, 0));

    setDrawTolerance(0.0249f, 8.0f);
    const long before = memAllocationCount();
    memFailAfter(n);
    FlattenResult f = flatten(p);
    memFailNever();
    if (f.ok) {
      EXPECT_TRUE(samePolygon(polygonOf(slotOf(p, f.slot)), expected)) << "no failure at " << n;
      break;
    }
    ++failures;
    EXPECT_EQ(memAllocationCount() - before, n + 1) << "nothing is tried after the failure at " << n;
    EXPECT_EQ(f.slot, 1u) << n;
    const FlattenCacheSlot& failed = slotOf(p, 1);
    EXPECT_EQ(failed.rangeLo, -1.0f) << n;
    EXPECT_EQ(failed.points.count, 0u) << n;
    EXPECT_EQ(failed.contourCounts.count, 0u) << n;
    EXPECT_EQ(failed.points.allocFailed | failed.contourCounts.allocFailed | failed.contourClosed.allocFailed |
                  failed.segmentRuns.allocFailed,
              0)
        << n;
    EXPECT_TRUE(samePolygon(polygonOf(slotOf(p, 0)), first)) << "the other slot keeps its polygon, failure " << n;
    EXPECT_NEAR(vgPathLength(p, 0, 6), 200.0 * kPi, 200.0 * kPi * 1e-5) << n;

    // Once memory is back, the same call builds the same polygon.
    f = flatten(p);
    ASSERT_TRUE(f.ok) << n;
    EXPECT_EQ(f.rebuilt, 1) << n;
    EXPECT_TRUE(samePolygon(polygonOf(slotOf(p, f.slot)), expected)) << "after the failure at " << n;
  }
  EXPECT_GT(failures, 1);
  for (VGPath p : paths) vgDestroyPath(p);
}

TEST_F(PathFlattenTest, FirstBuildFailingLeavesTheCacheToBeResetNextTime) {
  VGPath p = cubicCircle(100.0f);
  setDrawTolerance(0.0249f);
  memFailAfter(0);
  const FlattenResult failed = flatten(p);
  memFailNever();
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(record(p)->flags & kPathFlattenValid);
  const FlattenResult f = flatten(p);
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.slot, 0u);
  EXPECT_EQ(f.rebuilt, 1);
  expectConsistentLayout(polygonOf(slotOf(p, 0)), "after the failed first build");
  vgDestroyPath(p);
}

TEST_F(PathFlattenTest, ASegmentCountWhoseRoomDoesNotFitFailsWithoutAllocating) {
  VGPath p = pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 1, 1});
  setDrawTolerance(0.0249f);
  // Two points of room per segment would not fit the arrays' 32-bit sizes;
  // the room is checked before any segment is read.
  const u32 count = record(p)->segments.count;
  record(p)->segments.count = 0x80000000u;
  const long before = memAllocationCount();
  const FlattenResult f = flatten(p);
  EXPECT_EQ(memAllocationCount(), before);
  record(p)->segments.count = count;
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(slotOf(p, 0).points.allocFailed, 0);
  EXPECT_TRUE(flatten(p).ok);
  vgDestroyPath(p);
}

}  // namespace
