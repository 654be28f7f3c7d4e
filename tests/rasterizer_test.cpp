// The rasterizer record, polygon loading and clipping, and the exact-area
// scan converter, driven directly: the drawing entry points that would reach
// them come later. A recording filler checks the filler contract on every
// call and keeps the coverage of every pixel.
#include <gtest/gtest.h>

#include <VG/openvg.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <map>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fillers/fillers.h"
#include "raster/edge_crossing.h"
#include "raster/path_fill_cache.h"
#include "raster/rasterizer.h"
#include "raster/rasterizer_better.h"
#include "raster/rasterizer_common.h"
#include "backend/drawing_surface.h"
#include "pixels/pixel_formats.h"
#include "sweep_support.h"
#include "utils/memory.h"

namespace {

constexpr i64 kFull = i64{1} << 30;
constexpr i64 kLevel = i64{1} << 22;
constexpr double kPi = 3.14159265358979323846;

using Contour = std::vector<Point2>;
using Shape = std::vector<Contour>;

// A surface of the sweep's own: only width, height, pixels and format are read.
struct TestSurface {
  DrawingSurface s{};
  std::vector<u32> pixels;
  TestSurface(i32 width, i32 height, i32 format = VG_sARGB_8888_PRE, u32 fill = 0) {
    // One guard row past the end catches writes beyond the last pixel.
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height + 1), fill);
    s.width = width;
    s.height = height;
    s.pixels = pixels.data();
    s.stride = width * 4;
    s.format = format;
  }
  u32 at(i32 x, i32 y) const { return pixels[static_cast<size_t>(s.height - 1 - y) * s.width + x]; }
  bool guardIntact(u32 fill) const {
    for (size_t i = static_cast<size_t>(s.width) * s.height; i < pixels.size(); ++i)
      if (pixels[i] != fill) return false;
    return true;
  }
};

// The filler state is the recorder's first member, so the filler finds the
// recorder from the state pointer it is given.
struct Recorder {
  FillerState fs{};
  i32* cells = nullptr;
  i32 width = 0;
  i32 height = 0;
  std::vector<i64> sums;  // running sum per pixel, row y at y * width
  std::vector<i32> rows;  // y of every call, in call order
  i32 maxXLast = -1;
  std::vector<std::string> violations;

  Recorder(Rasterizer* r, i32 w, i32 h) : cells(r->coverageRow->cells), width(w), height(h) {
    fs.coverage = cells;
    sums.assign(static_cast<size_t>(w) * h, 0);
  }
  i32 level(i32 x, i32 y) const { return static_cast<i32>(sums[static_cast<size_t>(y) * width + x] >> 22); }
  i64 sum(i32 x, i32 y) const { return sums[static_cast<size_t>(y) * width + x]; }
};

void recordingFiller(SurfacePixels* surface, FillerState* state, i32 y, i32 xFirst, i32 xLast) {
  Recorder* rec = reinterpret_cast<Recorder*>(state);
  if (surface->width != rec->width) rec->violations.push_back("wrong surface");
  if (y < 0 || y >= rec->height) rec->violations.push_back("row outside the surface: " + std::to_string(y));
  if (!rec->rows.empty() && y >= rec->rows.back()) rec->violations.push_back("rows not strictly top-down");
  if (xFirst < 0 || xFirst > xLast || xLast > rec->width - 1)
    rec->violations.push_back("bad span " + std::to_string(xFirst) + ".." + std::to_string(xLast));
  rec->rows.push_back(y);
  rec->maxXLast = std::max(rec->maxXLast, xLast);
  for (i32 x = 0; x < static_cast<i32>(kCoverageRowCells); ++x) {
    if ((x < xFirst || x > xLast + 1) && rec->cells[x] != 0)
      rec->violations.push_back("delta outside the span at cell " + std::to_string(x));
  }
  if (y < 0 || y >= rec->height || xFirst < 0 || xLast >= rec->width || xFirst > xLast) return;
  i64 sum = 0;
  for (i32 x = xFirst; x <= xLast; ++x) {
    sum += rec->cells[x];
    rec->cells[x] = 0;
    if (sum < 0 || sum > kFull) rec->violations.push_back("running sum out of range");
    rec->sums[static_cast<size_t>(y) * rec->width + x] = sum;
  }
  rec->cells[xLast + 1] = 0;
}

bool rowIsZero(const Rasterizer* r) {
  for (u32 i = 0; i < kCoverageRowCells; ++i)
    if (r->coverageRow->cells[i] != 0) return false;
  return true;
}

// Growable-array views over test vectors (never freed by the library).
struct PolygonInput {
  std::vector<Point2> points;
  std::vector<u32> counts;
  GrowableArray<Point2> pointArray{};
  GrowableArray<u32> countArray{};
  explicit PolygonInput(const Shape& shape) {
    for (const Contour& c : shape) {
      points.insert(points.end(), c.begin(), c.end());
      counts.push_back(static_cast<u32>(c.size()));
    }
    pointArray =
        GrowableArray<Point2>{points.data(), static_cast<u32>(points.size()), static_cast<u32>(points.size()), 0};
    countArray = GrowableArray<u32>{counts.data(), static_cast<u32>(counts.size()), static_cast<u32>(counts.size()), 0};
  }
};

const f32 kScaled[6] = {32, 0, 0, 0, 32, 0};
const f32 kIdentity[6] = {1, 0, 0, 0, 1, 0};

Contour rect(f32 x0, f32 y0, f32 x1, f32 y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
Contour rectClockwise(f32 x0, f32 y0, f32 x1, f32 y1) { return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; }

// A clip box that cuts the random contours of the sweep comparisons.
const AABox kCuttingBox{5, 4, 19, 17};

// Star polygon {n/k}: n points on a circle, each joined to the k-th next.
Contour starPolygon(u32 n, u32 k, f32 cx, f32 cy, f32 radius) {
  Contour c;
  for (u32 i = 0; i < n; ++i) {
    const double a = 2.0 * kPi * static_cast<double>((i * k) % n) / n + 0.1;
    c.push_back({cx + radius * static_cast<f32>(std::cos(a)), cy + radius * static_cast<f32>(std::sin(a))});
  }
  return c;
}

// The loaded points are truncated to 1/32 pixel; references use the same.
Shape quantized(const Shape& shape) {
  Shape out = shape;
  for (Contour& c : out)
    for (Point2& p : c) {
      p.x = std::trunc(p.x * 32.0f) / 32.0f;
      p.y = std::trunc(p.y * 32.0f) / 32.0f;
    }
  return out;
}

// ---------------------------------------------------------------------------
// Exact reference: the area of every pixel covered under the fill rule,
// computed in double precision strip by strip (strips bounded by row
// boundaries, vertex heights and crossing heights, inside which no two edges
// cross), with the exact integral of each edge clamped to each column.

struct RefEdge {
  double x0, y0, x1, y1;  // y0 < y1
  int dir;
  double xAt(double y) const { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); }
};

// Integral over a strip of height h of clamp(x, c, c + 1) - c, x running
// linearly from xa (bottom) to xb (top).
double clampIntegral(double xa, double xb, double h, double c) {
  auto f = [&](double t) { return std::clamp(xa + (xb - xa) * t, c, c + 1.0) - c; };
  std::vector<double> ts = {0.0, 1.0};
  if (xb != xa) {
    for (double edge : {c, c + 1.0}) {
      const double t = (edge - xa) / (xb - xa);
      if (t > 0.0 && t < 1.0) ts.push_back(t);
    }
  }
  std::sort(ts.begin(), ts.end());
  double sum = 0.0;
  for (size_t i = 0; i + 1 < ts.size(); ++i) sum += (f(ts[i]) + f(ts[i + 1])) * 0.5 * (ts[i + 1] - ts[i]);
  return sum * h;
}

std::vector<double> exactCoverage(const Shape& shape, i32 w, i32 h, i32 fillRule) {
  std::vector<RefEdge> edges;
  for (const Contour& c : shape) {
    for (size_t i = 0; i < c.size(); ++i) {
      const Point2 p = c[i];
      const Point2 q = c[(i + 1) % c.size()];
      if (p.y == q.y) continue;
      if (p.y < q.y) {
        edges.push_back({p.x, p.y, q.x, q.y, 1});
      } else {
        edges.push_back({q.x, q.y, p.x, p.y, -1});
      }
    }
  }
  std::vector<double> area(static_cast<size_t>(w) * h, 0.0);
  for (i32 j = 0; j < h; ++j) {
    std::vector<const RefEdge*> inRow;
    for (const RefEdge& e : edges)
      if (e.y0 < j + 1 && e.y1 > j) inRow.push_back(&e);
    std::vector<double> ys = {static_cast<double>(j), static_cast<double>(j + 1)};
    for (const RefEdge* e : inRow) {
      if (e->y0 > j) ys.push_back(e->y0);
      if (e->y1 < j + 1) ys.push_back(e->y1);
    }
    for (size_t a = 0; a < inRow.size(); ++a) {
      for (size_t b = a + 1; b < inRow.size(); ++b) {
        const RefEdge& A = *inRow[a];
        const RefEdge& B = *inRow[b];
        const double ux = A.x1 - A.x0, uy = A.y1 - A.y0, vx = B.x1 - B.x0, vy = B.y1 - B.y0;
        const double den = ux * vy - uy * vx;
        if (den == 0.0) continue;
        const double t = ((B.x0 - A.x0) * vy - (B.y0 - A.y0) * vx) / den;
        const double s = ((B.x0 - A.x0) * uy - (B.y0 - A.y0) * ux) / den;
        if (t <= 0.0 || t >= 1.0 || s <= 0.0 || s >= 1.0) continue;
        const double y = A.y0 + t * uy;
        if (y > j && y < j + 1) ys.push_back(y);
      }
    }
    std::sort(ys.begin(), ys.end());
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
      const double ya = ys[k], yb = ys[k + 1];
      if (yb - ya < 1e-12) continue;
      const double ym = 0.5 * (ya + yb);
      std::vector<const RefEdge*> active;
      for (const RefEdge* e : inRow)
        if (e->y0 < ym && e->y1 > ym) active.push_back(e);
      std::sort(active.begin(), active.end(),
                [ym](const RefEdge* a, const RefEdge* b) { return a->xAt(ym) < b->xAt(ym); });
      auto addSpan = [&](const RefEdge* l, const RefEdge* r) {
        const double la = l->xAt(ya), lb = l->xAt(yb), ra = r->xAt(ya), rb = r->xAt(yb);
        const i32 c0 = std::max(0, static_cast<i32>(std::floor(std::min(la, lb))));
        const i32 c1 = std::min(w - 1, static_cast<i32>(std::floor(std::max(ra, rb))));
        for (i32 c = c0; c <= c1; ++c)
          area[static_cast<size_t>(j) * w + c] += clampIntegral(ra, rb, yb - ya, c) - clampIntegral(la, lb, yb - ya, c);
      };
      int winding = 0;
      const RefEdge* start = nullptr;
      for (const RefEdge* e : active) {
        const bool wasInside = fillRule == VG_EVEN_ODD ? (winding & 1) != 0 : winding != 0;
        winding += e->dir;
        const bool inside = fillRule == VG_EVEN_ODD ? (winding & 1) != 0 : winding != 0;
        if (inside && !wasInside) start = e;
        if (!inside && wasInside) addSpan(start, e);
      }
    }
  }
  return area;
}

// ---------------------------------------------------------------------------

class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memFailNever();
    baselineBlocks_ = memLiveBlocks();
    ASSERT_EQ(rasterizerCreate(&r_), 1);
  }
  void TearDown() override {
    memFailNever();
    rasterizerDestroy(r_);
    EXPECT_EQ(memLiveBlocks(), baselineBlocks_) << "allocations left behind";
  }

  // Loads the shape (device pixels) and sweeps it with the recording filler.
  // clipBox null loads through the scaled matrix without clipping.
  int fill(Recorder* rec, TestSurface* surface, const Shape& shape, i32 fillRule, const AABox* clipBox = nullptr,
           i32 recordRows = 0) {
    PolygonInput in(shape);
    if (!rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, clipBox ? kIdentity : kScaled, clipBox)) return -1;
    return sweepWith<rasterizerBetterSweep>(&surface->s, r_, &rec->fs, recordingFiller, fillRule, recordRows);
  }

  // Fills the shape on a fresh recorder, expecting success and no contract
  // violation, and returns the recorder.
  Recorder fillChecked(TestSurface* surface, const Shape& shape, i32 fillRule, const AABox* clipBox = nullptr) {
    Recorder rec(r_, surface->s.width, surface->s.height);
    EXPECT_EQ(fill(&rec, surface, shape, fillRule, clipBox), 1);
    for (const std::string& v : rec.violations) ADD_FAILURE() << v;
    EXPECT_TRUE(rowIsZero(r_)) << "coverage row not zero after the sweep";
    return rec;
  }

  // The crossings the last sweep found, in the order found, and the work it
  // charged.
  std::vector<i64> crossingState() const {
    std::vector<i64> words;
    for (u32 c = 0; c < r_->intersections.count; ++c) {
      const EdgeIntersection& x = r_->intersections.items[c];
      words.insert(words.end(),
                   {x.xNumerator, x.yNumerator, x.denominator, x.left - r_->edges.items, x.right - r_->edges.items});
    }
    words.push_back(r_->sweepAllowance);
    return words;
  }

  // The words of a fill cache's build of the shape: whether it gave up as
  // dense, its x values, then each band's count and heights.
  std::vector<u32> cacheBuildWords(TestSurface* surface, const Shape& shape, i32 fillRule, const AABox* clipBox) {
    PathFillCache cache{};
    EXPECT_EQ(arrayCreate(&cache.xValues, 1u), 1);
    EXPECT_EQ(arrayCreate(&cache.bands, 1u), 1);
    PolygonInput in(shape);
    EXPECT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, clipBox ? kIdentity : kScaled, clipBox), 1);
    EXPECT_EQ(betterCacheBuild(&cache, r_, &surface->s, fillRule), 1);
    std::vector<u32> words{static_cast<u32>(cache.dense)};
    words.insert(words.end(), cache.xValues.items, cache.xValues.items + cache.xValues.count);
    for (u32 i = 0; i < cache.bands.count; ++i) {
      const FillCacheBand& band = cache.bands.items[i];
      words.insert(words.end(), {band.count, band.height, band.fineHeight});
    }
    pathFillCacheFree(&cache);
    return words;
  }

  Rasterizer* r_ = nullptr;
  long baselineBlocks_ = 0;
};

// ---------------------------------------------------------------------------
// Record lifecycle

TEST_F(RasterTest, CreateGivesZeroRowAndUnitArrays) {
  EXPECT_TRUE(rowIsZero(r_));
  EXPECT_EQ(r_->layerMode, 0);
  EXPECT_EQ(r_->points.capacity, 1u);
  EXPECT_EQ(r_->events.capacity, 1u);
  EXPECT_EQ(r_->emittedRows.capacity, 1u);
  EXPECT_EQ(r_->activeEdges.count, 0u);
}

TEST_F(RasterTest, CreateUnwindsEveryAllocationFailure) {
  const long before = memAllocationCount();
  Rasterizer* probe = nullptr;
  ASSERT_EQ(rasterizerCreate(&probe), 1);
  const long allocations = memAllocationCount() - before;
  rasterizerDestroy(probe);
  ASSERT_GT(allocations, 10);
  for (long n = 0; n < allocations; ++n) {
    const long live = memLiveBlocks();
    Rasterizer* out = reinterpret_cast<Rasterizer*>(1);
    memFailAfter(n);
    EXPECT_EQ(rasterizerCreate(&out), 0) << "failure at allocation " << n;
    memFailNever();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(memLiveBlocks(), live) << "failure at allocation " << n;
  }
}

// ---------------------------------------------------------------------------
// Row hand-over

// A row inside the surface is handed over inline; the out-of-line path clamps
// and clears any row. Both must make the same filler calls, leave the same
// cells and record the same rows: fixed rows at the borders and random rows.
TEST_F(RasterTest, RowHandOverInlineMatchesClampedPath) {
  constexpr i32 kWidth = 40, kHeight = 10;
  TestSurface surface(kWidth, kHeight);
  SurfacePixels* pixels = &surface.s;
  struct Row {
    i32 y, xMin, xMax, recordRows;
  };
  std::vector<Row> rows = {
      {3, 0, 0, 0},                                  // one pixel at the left border
      {kHeight - 1, 5 * 32 + 7, 9 * 32 + 31, 1},     // top row, recorded
      {0, 2 * 32, (kWidth - 1) * 32 + 31, 0},        // last pixel of the surface
      {4, 30 * 32, kWidth * 32 + 3, 1},              // deltas one cell past the border
      {2, (kWidth + 2) * 32, (kWidth + 9) * 32, 0},  // wholly right of the surface
      {kHeight, 3 * 32, 20 * 32, 1},                 // the row above the surface
      {kHeight + 5, 0, 3 * 32, 0},                   // far above
  };
  std::mt19937 rng(2207);
  for (int i = 0; i < 3000; ++i) {
    const i32 a = static_cast<i32>(rng() % ((kWidth + 12) * 32));
    const i32 b = static_cast<i32>(rng() % ((kWidth + 12) * 32));
    rows.push_back(
        {static_cast<i32>(rng() % (kHeight + 3)), std::min(a, b), std::max(a, b), static_cast<i32>(rng() & 1)});
  }
  i32 inline_ = 0, clamped = 0;
  for (const Row& row : rows) {
    // Random deltas over the cells the row may occupy.
    std::vector<i32> deltas(kCoverageRowCells, 0);
    for (i32 x = row.xMin >> 5; x <= (row.xMax >> 5) + 1; ++x)
      deltas[static_cast<size_t>(x)] = static_cast<i32>(rng() % (1u << 26));
    struct Outcome {
      std::vector<i32> calls;
      std::vector<i64> sums;
      std::vector<i32> cells;
      std::vector<u32> emitted;
    };
    auto run = [&](bool viaInline) {
      Recorder rec(r_, kWidth, kHeight);
      std::copy(deltas.begin(), deltas.end(), r_->coverageRow->cells);
      r_->emittedRows.count = 0;
      if (viaInline) {
        rasterRowHandOver(pixels, r_, &rec.fs, recordingFiller, row.y, row.xMin, row.xMax, row.recordRows);
      } else {
        rasterRowHandOverClamped(pixels, r_, &rec.fs, recordingFiller, row.y, row.xMin, row.xMax, row.recordRows);
      }
      Outcome o{rec.rows, rec.sums, {}, {}};
      o.calls.push_back(rec.maxXLast);  // the last pixel handed over
      o.cells.assign(r_->coverageRow->cells, r_->coverageRow->cells + kCoverageRowCells);
      o.emitted.assign(r_->emittedRows.items, r_->emittedRows.items + r_->emittedRows.count);
      std::fill(r_->coverageRow->cells, r_->coverageRow->cells + kCoverageRowCells, 0);
      return o;
    };
    const Outcome fast = run(true);
    const Outcome reference = run(false);
    const std::string where =
        "row " + std::to_string(row.y) + " span " + std::to_string(row.xMin) + ".." + std::to_string(row.xMax);
    EXPECT_EQ(fast.calls, reference.calls) << where;
    EXPECT_EQ(fast.sums, reference.sums) << where;
    EXPECT_EQ(fast.cells, reference.cells) << where;
    EXPECT_EQ(fast.emitted, reference.emitted) << where;
    (row.y < kHeight && (row.xMax >> 5) < kWidth ? inline_ : clamped)++;
  }
  // Both ways are exercised.
  EXPECT_GT(inline_, 500);
  EXPECT_GT(clamped, 500);
}

TEST_F(RasterTest, TrimMemoryKeepsOrEmptiesAndLaterFillsMatch) {
  TestSurface surface(64, 64);
  const Shape star = {starPolygon(50, 21, 32, 32, 28)};
  const Recorder before = fillChecked(&surface, star, VG_NON_ZERO);
  ASSERT_GE(r_->events.capacity, 50u);
  ASSERT_GT(r_->crossingQueue.capacity, 1u) << "the star's edges cross";

  rasterizerTrimMemory(r_, 0);
  EXPECT_EQ(r_->points.capacity, std::max(r_->points.count, 1u));
  EXPECT_EQ(r_->activeEdges.capacity, std::max(r_->activeEdges.count, 1u));
  EXPECT_GT(r_->points.count, 0u) << "a keeping trim leaves contents";

  rasterizerTrimMemory(r_, 1);
  EXPECT_EQ(r_->points.count, 0u);
  EXPECT_EQ(r_->points.capacity, 1u);
  EXPECT_EQ(r_->events.capacity, 1u);
  EXPECT_EQ(r_->intersections.capacity, 1u);
  EXPECT_EQ(r_->crossingQueue.capacity, 1u);
  ASSERT_NE(r_->coverageRow, nullptr);

  const Recorder after = fillChecked(&surface, star, VG_NON_ZERO);
  EXPECT_EQ(after.sums, before.sums);
}

TEST_F(RasterTest, FailedTrimLeavesArraysUsable) {
  TestSurface surface(64, 64);
  const Shape star = {starPolygon(50, 21, 32, 32, 28)};
  const Recorder before = fillChecked(&surface, star, VG_EVEN_ODD);
  const u32 capacity = r_->events.capacity;
  memFailAfter(0);
  rasterizerTrimMemory(r_, 1);
  memFailNever();
  EXPECT_EQ(r_->events.allocFailed, 0);
  EXPECT_EQ(r_->points.allocFailed, 0) << "a failed shrink must not read as a failed fill later";
  EXPECT_LE(r_->events.capacity, capacity);
  const Recorder after = fillChecked(&surface, star, VG_EVEN_ODD);
  EXPECT_EQ(after.sums, before.sums);
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(RasterTest, LoadWithoutBoxTruncatesAndSaturates) {
  struct Row {
    const char* name;
    Point2 p;
    u32 x, y;
  } rows[] = {
      {"whole pixels", {3, 5}, 96, 160},
      {"truncated toward zero", {3.99f, 0.04f}, 127, 1},
      {"left of the surface saturates to 0", {-1, 5}, 0, 160},
      {"beyond 2048 saturates to the top", {3000, 2100}, 65535, 65535},
      // 0 * NaN is NaN: a NaN x poisons the y of the same point as well.
      {"not a number loads as 0", {NAN, 1}, 0, 0},
  };
  for (const Row& row : rows) {
    PolygonInput in(Shape{{row.p}});
    ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1) << row.name;
    ASSERT_EQ(r_->points.count, 1u) << row.name;
    EXPECT_EQ(rasterPointX(r_->points.items[0]), row.x) << row.name;
    EXPECT_EQ(rasterPointY(r_->points.items[0]), row.y) << row.name;
  }
}

TEST_F(RasterTest, LoadCutsContourCountsThatClaimTooManyPoints) {
  PolygonInput in(Shape{rect(1, 1, 3, 3)});
  in.counts = {2, 5, 7};
  in.countArray = GrowableArray<u32>{in.counts.data(), 3, 3, 0};
  ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
  EXPECT_EQ(r_->points.count, 4u);
  ASSERT_EQ(r_->contourCounts.count, 2u);
  EXPECT_EQ(r_->contourCounts.items[0], 2u);
  EXPECT_EQ(r_->contourCounts.items[1], 2u);
}

TEST_F(RasterTest, LoadFailureReturnsZeroWithFlagsCleared) {
  const Shape big = {starPolygon(200, 1, 30, 30, 20)};
  PolygonInput in(big);
  const AABox box{0, 0, 64, 64};
  for (const AABox* clip : {static_cast<const AABox*>(nullptr), &box}) {
    rasterizerTrimMemory(r_, 1);
    memFailAfter(0);
    EXPECT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, clip ? kIdentity : kScaled, clip), 0);
    memFailNever();
    EXPECT_EQ(r_->points.allocFailed, 0);
    EXPECT_EQ(r_->contourCounts.allocFailed, 0);
    EXPECT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, clip ? kIdentity : kScaled, clip), 1);
  }
}

// ---------------------------------------------------------------------------
// Clipping to the device box

TEST_F(RasterTest, ClipToBoxContours) {
  const AABox box{0, 0, 16, 16};
  struct Row {
    const char* name;
    Shape shape;
    u32 contours;
  } rows[] = {
      {"inside stays whole", {rect(2, 2, 5, 6)}, 1},
      {"wholly left is dropped", {rect(-9, 2, -1, 6)}, 0},
      {"wholly above is dropped", {rect(2, 17, 5, 30)}, 0},
      {"reduced to a border segment is dropped", {{{-3, 2}, {0, 5}, {-3, 8}}}, 0},
      {"enclosing the box becomes the box", {rect(-50, -50, 50, 50)}, 1},
      {"huge coordinates", {{{-1e30f, -1e30f}, {1e30f, 3}, {FLT_MAX, FLT_MAX}, {-FLT_MAX, 10}}}, 1},
  };
  for (const Row& row : rows) {
    PolygonInput in(row.shape);
    ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kIdentity, &box), 1) << row.name;
    EXPECT_EQ(r_->contourCounts.count, row.contours) << row.name;
    u32 total = 0;
    for (u32 c = 0; c < r_->contourCounts.count; ++c) total += r_->contourCounts.items[c];
    EXPECT_EQ(total, r_->points.count) << row.name;
    for (u32 i = 0; i < r_->points.count; ++i) {
      EXPECT_LE(rasterPointX(r_->points.items[i]), 16u * 32) << row.name;
      EXPECT_LE(rasterPointY(r_->points.items[i]), 16u * 32) << row.name;
    }
  }
}

// Whatever the input, clipping to a box away from the origin keeps every
// point in that box: crossings computed from infinite or NaN coordinates
// used to come out at fixed-point 0, left of and below the box (a scissored
// draw then wrote outside its scissor rectangle).
TEST_F(RasterTest, ClippedPointsStayInsideAnOffsetBox) {
  const AABox box{5, 3, 12, 9};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    Shape shape;
  } rows[] = {
      {"NaN vertices", {{{6, 4}, {nan, 7}, {10, nan}, {11, 8}}}},
      {"infinite vertices", {{{-inf, 5}, {8, inf}, {inf, -inf}, {7, 6}}}},
      {"huge and NaN together", {{{1e30f, 93.4f}, {-10.07f, nan}, {1e30f, nan}, {-10.07f, -inf}, {1e30f, 98.2f}}}},
      {"huge coordinates", {{{-1e30f, -1e30f}, {1e30f, 3}, {FLT_MAX, FLT_MAX}, {-FLT_MAX, 10}}}},
      {"an infinite vertex beside far ones", {{{inf, -5}, {15, 10}, {0, -1e30f}, {10, 20}, {15, 3}}}},
      {"ordinary triangle across the box", {{{0, 0}, {20, 5}, {8, 20}}}},
  };
  for (const Row& row : rows) {
    PolygonInput in(row.shape);
    const float matrices[][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                 {-1.41461f, -0.366675f, 7.49546f, 0.567978f, 2.50147f, -19.1964f, 0, 0, 1}};
    for (const float* m : matrices) {
      ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, m, &box), 1) << row.name;
      for (u32 i = 0; i < r_->points.count; ++i) {
        const u32 x = rasterPointX(r_->points.items[i]), y = rasterPointY(r_->points.items[i]);
        ASSERT_TRUE(x >= 5u * 32 && x <= 12u * 32 && y >= 3u * 32 && y <= 9u * 32)
            << row.name << ": point " << i << " at " << x << "," << y << " (1/32 pixel)";
      }
    }
  }
}

TEST_F(RasterTest, ClippedFillCoversExactlyTheInsidePart) {
  TestSurface surface(16, 16);
  const AABox box{0, 0, 16, 16};
  struct Row {
    const char* name;
    Shape shape;
    Shape inside;  // the same region already clipped
  } rows[] = {
      {"band through the box", {rect(-100, 3, 1e9f, 7)}, {rect(0, 3, 16, 7)}},
      {"box inside a huge square", {rect(-1e20f, -1e20f, 1e20f, 1e20f)}, {rect(0, 0, 16, 16)}},
      {"triangle round a corner", {{{-8, 4}, {8, -8}, {8, 4}}}, {{{0, 0}, {8, 0}, {8, 4}, {0, 4}}}},
      {"partly outside on two sides", {rect(10.5f, 12.25f, 40, 40)}, {rect(10.5f, 12.25f, 16, 16)}},
  };
  for (const Row& row : rows) {
    const Recorder rec = fillChecked(&surface, row.shape, VG_NON_ZERO, &box);
    const std::vector<double> area = exactCoverage(row.inside, 16, 16, VG_NON_ZERO);
    for (i32 y = 0; y < 16; ++y)
      for (i32 x = 0; x < 16; ++x)
        EXPECT_EQ(rec.sum(x, y), std::llround(area[y * 16 + x] * kFull)) << row.name << " at " << x << "," << y;
  }
}

TEST_F(RasterTest, ClipKeepsFixedPointInRangeAndSplitsLongSteps) {
  struct Row {
    const char* name;
    AABox box;
    Shape shape;
    u32 maxX;
    u32 points;
  } rows[] = {
      {"a 2048 box clips at 2047.96875", {0, 0, 2048, 2048}, {rect(100, 100, 5000, 200)}, 65535, 6},
      {"a 2000 pixel edge gets a midpoint", {0, 0, 2048, 2048}, {{{10, 10}, {2010, 20}, {10, 30}}}, 64320, 5},
      {"a long vertical border step is not split",
       {0, 0, 2048, 2048},
       {{{-5, 0}, {30, 0}, {30, 2040}, {-5, 2040}}},
       960,
       5},
  };
  for (const Row& row : rows) {
    PolygonInput in(row.shape);
    ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kIdentity, &row.box), 1) << row.name;
    u32 maxX = 0;
    for (u32 i = 0; i < r_->points.count; ++i) maxX = std::max(maxX, rasterPointX(r_->points.items[i]));
    EXPECT_EQ(maxX, row.maxX) << row.name;
    EXPECT_EQ(r_->points.count, row.points) << row.name;
  }
}

TEST_F(RasterTest, VerticalSegmentOnTheLeftBorderHeadsInward) {
  // A contour with a side lying exactly on minX keeps that side.
  const AABox box{2, 0, 10, 10};
  PolygonInput in(Shape{rect(2, 1, 6, 5)});
  ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kIdentity, &box), 1);
  ASSERT_EQ(r_->contourCounts.count, 1u);
  TestSurface surface(10, 10);
  Recorder rec(r_, 10, 10);
  ASSERT_EQ(sweepWith<rasterizerBetterSweep>(&surface.s, r_, &rec.fs, recordingFiller, VG_NON_ZERO, 0), 1);
  EXPECT_EQ(rec.sum(2, 3), kFull);
  EXPECT_EQ(rec.sum(5, 1), kFull);
  EXPECT_EQ(rec.sum(6, 1), 0);
  EXPECT_EQ(rec.sum(1, 1), 0);
}

// ---------------------------------------------------------------------------
// Exact areas

TEST_F(RasterTest, RectangleAreasAreExact) {
  struct Row {
    const char* name;
    Contour shape;
  } rows[] = {
      {"whole pixels", rect(1, 1, 5, 4)},
      {"half pixel on the left", rect(1.5f, 2, 3, 3)},
      {"quarter heights", rect(2, 2.25f, 6, 3.75f)},
      {"inside one pixel", rect(3.125f, 3.5f, 3.625f, 3.75f)},
      {"fractions everywhere", rect(0.40625f, 1.96875f, 7.03125f, 6.5f)},
      {"clockwise", rectClockwise(1.25f, 0.5f, 6.75f, 2)},
  };
  TestSurface surface(8, 8);
  for (const Row& row : rows) {
    for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      const Recorder rec = fillChecked(&surface, {row.shape}, rule);
      const std::vector<double> area = exactCoverage({row.shape}, 8, 8, rule);
      for (i32 y = 0; y < 8; ++y)
        for (i32 x = 0; x < 8; ++x)
          ASSERT_EQ(rec.sum(x, y), std::llround(area[y * 8 + x] * kFull)) << row.name << " at " << x << "," << y;
    }
  }
}

TEST_F(RasterTest, CoverageLevels) {
  TestSurface surface(8, 8);
  // Aligned: levels exactly 0 and 256.
  Recorder aligned = fillChecked(&surface, {rect(1, 1, 5, 4)}, VG_NON_ZERO);
  EXPECT_EQ(aligned.level(1, 1), 256);
  EXPECT_EQ(aligned.level(4, 3), 256);
  EXPECT_EQ(aligned.level(5, 3), 0);
  EXPECT_EQ(aligned.level(0, 0), 0);
  // Half a pixel wide: level 128.
  Recorder half = fillChecked(&surface, {rect(1.5f, 2, 3, 3)}, VG_NON_ZERO);
  EXPECT_EQ(half.level(1, 2), 128);
  EXPECT_EQ(half.level(2, 2), 256);
  // A diagonal through two pixel corners halves the pixels it crosses.
  Recorder diagonal = fillChecked(&surface, {{{0, 0}, {4, 0}, {0, 4}}}, VG_NON_ZERO);
  for (i32 i = 0; i < 4; ++i) {
    EXPECT_EQ(diagonal.sum(3 - i, i), kFull / 2) << i;
    EXPECT_EQ(diagonal.level(3 - i, i), 128) << i;
  }
  EXPECT_EQ(diagonal.level(0, 0), 256);
}

// The sweep keeps every edge's x to 1/32 pixel, rounded down, at each band
// boundary: a triangle whose edges meet the row boundaries on that grid comes
// out within one level of its exact area, any other within one 1/32-pixel
// column of area (8 levels) per edge through the pixel.
TEST_F(RasterTest, TrianglesMatchTheirExactArea) {
  TestSurface surface(12, 12);
  struct Row {
    const char* name;
    Shape shape;
    i64 tolerance;
  } rows[] = {
      {"edges on the grid at row boundaries", {{{1, 1}, {9, 1}, {3, 9}}}, kLevel},
      {"more edges on the grid", {{{2, 0}, {10, 8}, {4.5f, 8}}}, kLevel},
      {"general position", {{{1.3f, 0.7f}, {9.6f, 2.2f}, {4.1f, 8.9f}}}, 8 * kLevel},
      {"general position, clockwise", {{{11.9f, 0.1f}, {0.2f, 5.55f}, {7.77f, 11.6f}}}, 8 * kLevel},
      {"thin and steep", {{{5, 0.5f}, {5.4f, 11.5f}, {4.7f, 6}}}, 8 * kLevel},
  };
  for (const Row& row : rows) {
    const Recorder rec = fillChecked(&surface, row.shape, VG_NON_ZERO);
    const std::vector<double> area = exactCoverage(quantized(row.shape), 12, 12, VG_NON_ZERO);
    for (i32 y = 0; y < 12; ++y)
      for (i32 x = 0; x < 12; ++x)
        EXPECT_LE(std::abs(static_cast<double>(rec.sum(x, y)) - area[y * 12 + x] * kFull),
                  static_cast<double>(row.tolerance))
            << row.name << " pixel " << x << "," << y;
  }
}

TEST_F(RasterTest, EdgeAlongTheRightBorder) {
  TestSurface surface(8, 6);
  Recorder rec = fillChecked(&surface, {rect(5.5f, 1, 8, 4)}, VG_NON_ZERO);
  EXPECT_EQ(rec.maxXLast, 7);
  EXPECT_EQ(rec.level(5, 2), 128);
  EXPECT_EQ(rec.level(7, 2), 256);
  EXPECT_EQ(r_->coverageRow->cells[8], 0);
  // A slanted edge ending on the border too.
  Recorder slanted = fillChecked(&surface, {{{3, 0}, {8, 0}, {8, 5}}}, VG_EVEN_ODD);
  EXPECT_EQ(slanted.maxXLast, 7);
  EXPECT_EQ(slanted.sum(7, 0), kFull);
}

// ---------------------------------------------------------------------------
// Fill rules

TEST_F(RasterTest, FillRulesOnOverlaps) {
  TestSurface surface(10, 10);
  const Contour pentagram = starPolygon(5, 2, 5, 5, 4.5f);
  struct Row {
    const char* name;
    Shape shape;
    i32 probeX, probeY;  // a pixel inside the doubly covered part
    i32 evenOdd, nonZero;
  } rows[] = {
      {"pentagram centre", {pentagram}, 5, 5, 0, 256},
      {"squares, same winding", {rect(1, 1, 6, 6), rect(4, 4, 9, 9)}, 4, 4, 0, 256},
      {"squares, opposite winding", {rect(1, 1, 6, 6), rectClockwise(4, 4, 9, 9)}, 4, 4, 0, 0},
      {"nested square, same winding", {rect(1, 1, 9, 9), rect(3, 3, 6, 6)}, 4, 4, 0, 256},
  };
  for (const Row& row : rows) {
    const Recorder eo = fillChecked(&surface, row.shape, VG_EVEN_ODD);
    const Recorder nz = fillChecked(&surface, row.shape, VG_NON_ZERO);
    EXPECT_EQ(eo.level(row.probeX, row.probeY), row.evenOdd) << row.name;
    EXPECT_EQ(nz.level(row.probeX, row.probeY), row.nonZero) << row.name;
    for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      const Recorder& rec = rule == VG_EVEN_ODD ? eo : nz;
      const std::vector<double> area = exactCoverage(quantized(row.shape), 10, 10, rule);
      for (i32 y = 0; y < 10; ++y)
        for (i32 x = 0; x < 10; ++x)
          EXPECT_LE(std::abs(static_cast<double>(rec.sum(x, y)) - area[y * 10 + x] * kFull),
                    static_cast<double>(8 * kLevel))
              << row.name << " rule " << rule << " at " << x << "," << y;
    }
  }
}

TEST_F(RasterTest, BowTieIsTheSameUnderBothRules) {
  TestSurface surface(10, 10);
  const Shape bowTie = {{{1, 1}, {9, 9}, {9, 1}, {1, 9}}};
  const Recorder eo = fillChecked(&surface, bowTie, VG_EVEN_ODD);
  const Recorder nz = fillChecked(&surface, bowTie, VG_NON_ZERO);
  EXPECT_EQ(eo.sums, nz.sums);
  EXPECT_EQ(eo.level(8, 5), 256);
  EXPECT_EQ(eo.level(5, 8), 0);
}

TEST_F(RasterTest, ManyCrossingsMatchTheExactReference) {
  const i32 size = 64;
  TestSurface surface(size, size);
  struct Row {
    const char* name;
    Shape shape;
  } rows[] = {
      {"50-point star {50/21}", {starPolygon(50, 21, 32, 32, 29.3f)}},
      {"50-point star {50/7}", {starPolygon(50, 7, 31.7f, 32.2f, 30)}},
      {"three edges through one point", {{{10, 10}, {50, 50}, {50, 10}, {10, 50}, {30, 5}, {30, 55}}}},
      // Every other edge runs through (32, 32): pairs meet there again and
      // again and must each change places once.
      {"eight edges through one point",
       {{{52, 35},
         {12, 29},
         {27, 50},
         {37, 14},
         {47, 20},
         {17, 44},
         {40, 52},
         {24, 12},
         {14, 25},
         {50, 39},
         {35, 10},
         {29, 54},
         {54, 41},
         {10, 23},
         {20, 46},
         {44, 18}}}},
      {"overlapping stars", {starPolygon(17, 5, 25, 30, 20), starPolygon(23, 9, 38, 34, 22)}},
  };
  for (const Row& row : rows) {
    for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      const Recorder rec = fillChecked(&surface, row.shape, rule);
      const std::vector<double> area = exactCoverage(quantized(row.shape), size, size, rule);
      double worst = 0.0, total = 0.0, refTotal = 0.0;
      for (i32 y = 0; y < size; ++y)
        for (i32 x = 0; x < size; ++x) {
          const double got = static_cast<double>(rec.sum(x, y)) / kFull;
          worst = std::max(worst, std::abs(got - area[y * size + x]));
          total += got;
          refTotal += area[y * size + x];
        }
      // The sweep keeps edge x values to 1/32 pixel: a pixel may differ by
      // at most one such column of area per edge through it.
      EXPECT_LE(worst, 2.0 / 32) << row.name << " rule " << rule;
      // In total, at most 1/32 pixel of area per pixel of height of every
      // slanted edge.
      double slantedHeight = 0.0;
      for (const Contour& c : quantized(row.shape))
        for (size_t i = 0; i < c.size(); ++i) {
          const Point2 p = c[i], q = c[(i + 1) % c.size()];
          if (p.x != q.x) slantedHeight += std::abs(q.y - p.y);
        }
      EXPECT_NEAR(total, refTotal, slantedHeight / 32) << row.name << " rule " << rule;
    }
  }
}

// Vertices on a coarse grid make every degenerate case common: three or more
// edges through one point, vertices lying on other edges, collinear
// overlapping edges, repeated vertices. Crossings between grid heights cut
// their band into strips, so two edges are never out of order inside a
// band: what remains is the 1/32-pixel rounding of the edges at the band
// boundaries. A crossing missed or left unresolved would cost whole spans.
TEST_F(RasterTest, RandomGridPolygonsMatchTheExactReference) {
  const i32 size = 24;
  TestSurface surface(size, size);
  std::mt19937 rng(1234);
  for (int trial = 0; trial < 300; ++trial) {
    Shape shape(1 + rng() % 2);
    const u32 step = trial % 3 == 0 ? 4 : (trial % 3 == 1 ? 2 : 1);
    for (Contour& c : shape) {
      const u32 n = 3 + rng() % 18;
      for (u32 i = 0; i < n; ++i) {
        const u32 x = rng() % (size / step + 1) * step;
        const u32 y = rng() % (size / step + 1) * step;
        c.push_back({static_cast<f32>(x), static_cast<f32>(y)});
      }
    }
    for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      const Recorder rec = fillChecked(&surface, shape, rule);
      const std::vector<double> area = exactCoverage(shape, size, size, rule);
      double total = 0.0, refTotal = 0.0;
      for (i32 y = 0; y < size; ++y)
        for (i32 x = 0; x < size; ++x) {
          const double got = static_cast<double>(rec.sum(x, y)) / kFull;
          ASSERT_NEAR(got, area[y * size + x], 2.0 / 32)
              << "trial " << trial << " rule " << rule << " at " << x << "," << y;
          total += got;
          refTotal += area[y * size + x];
        }
      ASSERT_NEAR(total, refTotal, 1.0) << "trial " << trial << " rule " << rule;
    }
  }
}

TEST_F(RasterTest, FillsInARowCarryNothingOver) {
  TestSurface surface(64, 64);
  const Shape star = {starPolygon(50, 21, 32, 32, 28)};
  const Shape squares = {rect(5, 5, 40, 40), rect(20, 20, 60, 60)};
  const Recorder starEO = fillChecked(&surface, star, VG_EVEN_ODD);
  const Recorder squaresNZ = fillChecked(&surface, squares, VG_NON_ZERO);
  const Recorder starNZ = fillChecked(&surface, star, VG_NON_ZERO);
  Rasterizer* fresh = nullptr;
  ASSERT_EQ(rasterizerCreate(&fresh), 1);
  std::swap(fresh, r_);
  const Recorder starNZAlone = fillChecked(&surface, star, VG_NON_ZERO);
  const Recorder squaresNZAlone = fillChecked(&surface, squares, VG_NON_ZERO);
  std::swap(fresh, r_);
  rasterizerDestroy(fresh);
  EXPECT_EQ(starNZ.sums, starNZAlone.sums);
  EXPECT_EQ(squaresNZ.sums, squaresNZAlone.sums);
  EXPECT_NE(starEO.sums, starNZ.sums);
}

TEST_F(RasterTest, ContoursFarApartHandOverEachRowOnce) {
  TestSurface surface(16, 64);
  Recorder rec(r_, 16, 64);
  const Shape two = {rect(2, 50.5f, 6, 52.25f), rect(3, 3.75f, 9, 5)};
  ASSERT_EQ(fill(&rec, &surface, two, VG_NON_ZERO, nullptr, 1), 1);
  for (const std::string& v : rec.violations) ADD_FAILURE() << v;
  const std::vector<i32> expected = {52, 51, 50, 4, 3};
  EXPECT_EQ(rec.rows, expected);
  ASSERT_EQ(r_->emittedRows.count, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r_->emittedRows.items[i], static_cast<u32>(expected[i]));
  EXPECT_EQ(rec.level(3, 52), 64);
  EXPECT_EQ(rec.level(3, 50), 128);
  EXPECT_EQ(rec.level(4, 3), 64);
}

TEST_F(RasterTest, NothingToDrawCallsNoFiller) {
  TestSurface surface(8, 8);
  struct Row {
    const char* name;
    Shape shape;
  } rows[] = {
      {"no contour", {}},
      {"an empty contour", {{}}},
      {"two vertices", {{{1, 1}, {5, 5}}}},
      {"flat polygon", {{{1, 2}, {5, 2}, {3, 2}}}},
  };
  for (const Row& row : rows) {
    Recorder rec(r_, 8, 8);
    EXPECT_EQ(fill(&rec, &surface, row.shape, VG_NON_ZERO), 1) << row.name;
    EXPECT_TRUE(rec.rows.empty()) << row.name;
    EXPECT_TRUE(rowIsZero(r_)) << row.name;
  }
}

// Coordinates loaded against the guarantee (no clip box, off the surface)
// saturate instead of wrapping; coverage off the surface never reaches the
// filler and never stays in the row.
TEST_F(RasterTest, CoverageOffTheSurfaceStaysOffIt) {
  TestSurface surface(8, 8);
  struct Row {
    const char* name;
    Shape shape;
  } rows[] = {
      {"above the surface", {rect(1, 9, 5, 12)}},
      {"right of the surface", {rect(6.5f, 2, 30, 5)}},
      {"wholly right", {rect(10, 2, 30, 5)}},
      {"left of the surface", {rect(-5, 2, 3, 5)}},
  };
  for (const Row& row : rows) {
    Recorder rec(r_, 8, 8);
    EXPECT_EQ(fill(&rec, &surface, row.shape, VG_NON_ZERO), 1) << row.name;
    for (const std::string& v : rec.violations) ADD_FAILURE() << row.name << ": " << v;
    EXPECT_TRUE(rowIsZero(r_)) << row.name;
  }
}

// ---------------------------------------------------------------------------
// Sorting and big polygons

TEST_F(RasterTest, KeySortOrdersEveryShape) {
  std::mt19937 rng(7);
  struct Row {
    const char* name;
    u32 n;
    int kind;
  } rows[] = {
      {"empty", 0, 0},        {"one", 1, 0},           {"random small", 7, 0},
      {"random", 5000, 0},    {"sorted", 3000, 1},     {"reversed", 3000, 2},
      {"all equal", 4000, 3}, {"organ pipe", 4001, 4}, {"few distinct", 70000, 5},
  };
  for (const Row& row : rows) {
    std::vector<EventSortKey> keys(row.n);
    for (u32 i = 0; i < row.n; ++i) {
      u32 k = rng();
      if (row.kind == 1) k = i;
      if (row.kind == 2) k = row.n - i;
      if (row.kind == 3) k = 42;
      if (row.kind == 4) k = i < row.n / 2 ? i : row.n - i;
      if (row.kind == 5) k = rng() % 5;
      keys[i] = EventSortKey{k, i};
    }
    std::vector<EventSortKey> expected = keys;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const EventSortKey& a, const EventSortKey& b) { return a.key < b.key; });
    rasterSortKeys(keys.data(), row.n);
    std::vector<u32> seen(row.n, 0);
    for (u32 i = 0; i < row.n; ++i) {
      ASSERT_EQ(keys[i].key, expected[i].key) << row.name << " at " << i;
      ++seen[keys[i].index];
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](u32 c) { return c == 1; })) << row.name;
  }
}

TEST_F(RasterTest, EventsComeOutTopDownThenLeftToRight) {
  PolygonInput in(Shape{starPolygon(31, 12, 40, 40, 30), rect(3, 3, 7, 9)});
  ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
  TestSurface surface(80, 80);
  ASSERT_EQ(rasterizerBetterBuildEdges(r_, &surface.s), 1);
  ASSERT_EQ(r_->events.count, 35u);
  for (u32 i = 1; i < r_->events.count; ++i) {
    const RasterVertexEvent& a = r_->events.items[i - 1];
    const RasterVertexEvent& b = r_->events.items[i];
    EXPECT_TRUE(a.y > b.y || (a.y == b.y && a.x <= b.x)) << i;
  }
}

// More than 32767 events take the key sort instead of the run merge; the
// padding contours (every point the same) add events but no edge.
TEST_F(RasterTest, BigEventListsSortTheSameWay) {
  TestSurface surface(64, 64);
  const Shape star = {starPolygon(50, 21, 32, 32, 28)};
  const Recorder plain = fillChecked(&surface, star, VG_NON_ZERO);
  Shape padded = star;
  for (u32 i = 0; i < 11000; ++i) padded.push_back({{0.5f, 0.25f}, {0.5f, 0.25f}, {0.5f, 0.25f}});
  const Recorder big = fillChecked(&surface, padded, VG_NON_ZERO);
  EXPECT_GT(r_->points.count, 32767u);
  EXPECT_EQ(big.sums, plain.sums);
}

// The run merge as first written, every heap entry in memory: the order
// the sorted events must keep, ties between runs included.
std::vector<RasterVertexEvent> eventsMergedPlainly(const RasterVertexEvent* raw, u32 n) {
  auto key = [raw](u32 i) { return static_cast<u32>(raw[i].x) | (static_cast<u32>(raw[i].y) << 16); };
  std::vector<EventRun> heap;
  for (u32 i = 0; i < n;) {
    u32 j = i + 1;
    if (j < n && key(j) < key(i)) {
      while (j < n && key(j) <= key(j - 1)) ++j;
      heap.push_back(EventRun{key(j - 1), static_cast<u16>(j - 1), static_cast<i16>(-static_cast<i32>(j - i))});
    } else {
      while (j < n && key(j) >= key(j - 1)) ++j;
      heap.push_back(EventRun{key(i), static_cast<u16>(i), static_cast<i16>(j - i)});
    }
    i = j;
  }
  auto siftDown = [&heap](u32 count, u32 root) {
    const EventRun v = heap[root];
    for (;;) {
      u32 child = 2 * root + 1;
      if (child >= count) break;
      if (child + 1 < count && heap[child + 1].key < heap[child].key) ++child;
      if (heap[child].key >= v.key) break;
      heap[root] = heap[child];
      root = child;
    }
    heap[root] = v;
  };
  u32 runs = static_cast<u32>(heap.size());
  for (u32 k = runs / 2; k-- > 0;) siftDown(runs, k);
  std::vector<RasterVertexEvent> out;
  while (runs > 0) {
    EventRun& top = heap[0];
    out.push_back(raw[top.start]);
    out.back().y = static_cast<u16>(kFixedMax - raw[top.start].y);
    top.start = static_cast<u16>(top.start + (top.length > 0 ? 1 : -1));
    top.length = static_cast<i16>(top.length + (top.length > 0 ? -1 : 1));
    if (top.length == 0) {
      heap[0] = heap[--runs];
    } else {
      top.key = key(top.start);
    }
    siftDown(runs, 0);
  }
  return out;
}

// Random contours on a coarse grid, so that many vertices share a point
// across runs (as a stroke's inner joins do): the run merge must give the
// events, ties included, in exactly the order of the plain merge.
TEST_F(RasterTest, RunMergeKeepsThePlainMergeOrder) {
  struct Row {
    const char* name;
    u32 contours;
    u32 points;  // per contour
    u32 grid;    // distinct coordinates per axis, a quarter pixel apart
  } rows[] = {
      {"one triangle", 1, 3, 8},         {"few points, many ties", 3, 12, 3}, {"zig-zags", 2, 60, 6},
      {"many runs", 4, 200, 12},         {"fine grid", 5, 90, 200},           {"one point", 1, 40, 1},
      {"two rows of points", 6, 25, 40},
  };
  std::mt19937 rng(11);
  TestSurface surface(64, 64);
  for (const Row& row : rows) {
    for (u32 trial = 0; trial < 40; ++trial) {
      Shape shape(row.contours);
      for (Contour& c : shape)
        for (u32 i = 0; i < row.points; ++i) {
          const f32 x = 2 + 0.25f * static_cast<f32>(rng() % row.grid);
          const f32 y = 2 + 0.25f * static_cast<f32>(rng() % (row.grid > 2 && trial % 3 == 0 ? 2 : row.grid));
          c.push_back({x, y});
        }
      PolygonInput in(shape);
      ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1) << row.name;
      ASSERT_EQ(rasterizerBetterBuildEdges(r_, &surface.s), 1) << row.name;
      const u32 n = r_->rawEvents.count;
      if (n <= 2) continue;
      const std::vector<RasterVertexEvent> expected = eventsMergedPlainly(r_->rawEvents.items, n);
      ASSERT_EQ(r_->events.count, expected.size()) << row.name;
      for (u32 i = 0; i < n; ++i) {
        const RasterVertexEvent& a = r_->events.items[i];
        const RasterVertexEvent& b = expected[i];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.index == b.index && a.edgeIn == b.edgeIn && a.edgeOut == b.edgeOut)
            << row.name << " trial " << trial << " event " << i;
      }
    }
  }
}

TEST_F(RasterTest, ZigZagWithManyRunsMatchesTheReference) {
  TestSurface surface(64, 16);
  Contour zig;
  for (u32 i = 0; i <= 600; ++i) zig.push_back({2 + i * 0.1f, (i & 1) ? 12.0f : 4.0f});
  zig.push_back({62, 1});
  zig.push_back({2, 1});
  const Shape shape = {zig};
  const Recorder rec = fillChecked(&surface, shape, VG_NON_ZERO);
  const std::vector<double> area = exactCoverage(quantized(shape), 64, 16, VG_NON_ZERO);
  for (i32 y = 0; y < 16; ++y)
    for (i32 x = 0; x < 64; ++x)
      EXPECT_NEAR(static_cast<double>(rec.sum(x, y)) / kFull, area[y * 64 + x], 2.0 / 32) << x << "," << y;
}

// Triangles hanging from one apex at the top, their far corners on an arc
// below it: every triangle starts two edges at the apex, neighbours share a
// spoke (coincident edges), and `twice` draws every triangle a second time.
// `flipEvery` > 0 reverses the orientation of every flipEvery-th triangle.
Shape apexFan(u32 triangles, bool twice, u32 flipEvery) {
  const f32 ax = 32, ay = 60, radius = 28;
  Contour arc;
  for (u32 i = 0; i <= triangles; ++i) {
    const double a = kPi * (1.05 + 0.9 * static_cast<double>(i) / triangles);
    // Corners on the 1/32 grid, as loaded.
    arc.push_back({std::round((ax + radius * static_cast<f32>(std::cos(a))) * 32) / 32,
                   std::round((ay + radius * static_cast<f32>(std::sin(a))) * 32) / 32});
  }
  Shape shape;
  for (u32 copy = 0; copy < (twice ? 2u : 1u); ++copy) {
    for (u32 i = 0; i < triangles; ++i) {
      const bool flip = flipEvery > 0 && i % flipEvery == 0;
      shape.push_back(flip ? Contour{{ax, ay}, arc[i + 1], arc[i]} : Contour{{ax, ay}, arc[i], arc[i + 1]});
    }
  }
  return shape;
}

// The number of edges of the shape that pass through pixel (x, y).
i32 edgesThroughPixel(const Shape& shape, i32 x, i32 y) {
  i32 n = 0;
  for (const Contour& c : shape)
    for (size_t i = 0; i < c.size(); ++i) {
      const Point2 p = c[i], q = c[(i + 1) % c.size()];
      const double y0 = std::max<double>(y, std::min(p.y, q.y)), y1 = std::min<double>(y + 1, std::max(p.y, q.y));
      if (y0 > y1) continue;
      auto xAt = [&](double yy) { return p.y == q.y ? p.x : p.x + (q.x - p.x) * (yy - p.y) / (q.y - p.y); };
      const double lo = std::min(xAt(y0), xAt(y1)), hi = std::max(xAt(y0), xAt(y1));
      n += hi >= x && lo <= x + 1;
    }
  return n;
}

// Many edges entering the active list at one point are put in the order in
// which they continue below it, however many there are and in whatever
// order their contours come: edges out of order would never cross to put it
// right, and whole spans would go wrong down their length.
TEST_F(RasterTest, EdgesStartingAtOnePointMatchTheReferenceInAnyContourOrder) {
  const i32 size = 64;
  TestSurface surface(size, size);
  struct Row {
    const char* name;
    Shape shape;
  } rows[] = {
      {"one triangle", apexFan(1, false, 0)},
      {"eight triangles", apexFan(8, false, 0)},
      {"nine triangles", apexFan(9, false, 0)},
      {"twenty triangles", apexFan(20, false, 0)},
      {"eight triangles drawn twice", apexFan(8, true, 0)},
      {"twelve triangles, every third reversed", apexFan(12, false, 3)},
      {"six triangles drawn twice, every other reversed", apexFan(6, true, 2)},
  };
  for (const Row& row : rows) {
    for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      const Recorder rec = fillChecked(&surface, row.shape, rule);
      const std::vector<double> area = exactCoverage(row.shape, size, size, rule);
      double total = 0.0, refTotal = 0.0;
      for (i32 y = 0; y < size; ++y)
        for (i32 x = 0; x < size; ++x) {
          // At most one 1/32-pixel column of area per edge through the pixel.
          const double got = static_cast<double>(rec.sum(x, y)) / kFull;
          ASSERT_NEAR(got, area[y * size + x], (1.0 + edgesThroughPixel(row.shape, x, y)) / 32)
              << row.name << " rule " << rule << " at " << x << "," << y;
          total += got;
          refTotal += area[y * size + x];
        }
      EXPECT_NEAR(total, refTotal, 1.0) << row.name << " rule " << rule;
      // Under the non-zero rule every fan covers its triangles; under
      // even-odd a fan drawn twice cancels out.
      if (rule == VG_NON_ZERO) {
        EXPECT_GT(refTotal, 1.0) << row.name;
      }
      // The same edges in another order give the very same coverage.
      Shape reversed(row.shape.rbegin(), row.shape.rend());
      Shape rotated = row.shape;
      std::rotate(rotated.begin(), rotated.begin() + static_cast<std::ptrdiff_t>(rotated.size() / 2), rotated.end());
      EXPECT_EQ(fillChecked(&surface, reversed, rule).sums, rec.sums) << row.name << " reversed, rule " << rule;
      EXPECT_EQ(fillChecked(&surface, rotated, rule).sums, rec.sums) << row.name << " rotated, rule " << rule;
    }
  }
}

// ---------------------------------------------------------------------------
// Allocation failure

TEST_F(RasterTest, AllocationFailureMidSweepThenCleanRetry) {
  TestSurface surface(64, 64);
  const Shape star = {starPolygon(50, 21, 32, 32, 28), rect(4, 4, 20, 12)};
  const Recorder reference = fillChecked(&surface, star, VG_EVEN_ODD);

  // Count the allocations of one sweep on a fresh rasterizer.
  auto freshLoaded = [&]() {
    Rasterizer* fresh = nullptr;
    EXPECT_EQ(rasterizerCreate(&fresh), 1);
    PolygonInput in(star);
    EXPECT_EQ(rasterizerLoadPolygon(fresh, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
    return fresh;
  };
  Rasterizer* probe = freshLoaded();
  Recorder probeRec(probe, 64, 64);
  const long before = memAllocationCount();
  ASSERT_EQ(sweepWith<rasterizerBetterSweep>(&surface.s, probe, &probeRec.fs, recordingFiller, VG_EVEN_ODD, 1), 1);
  const long allocations = memAllocationCount() - before;
  rasterizerDestroy(probe);
  ASSERT_GE(allocations, 5) << "the sweep should grow several arrays on a fresh rasterizer";

  for (long n = 0; n < allocations; ++n) {
    Rasterizer* r = freshLoaded();
    Recorder failing(r, 64, 64);
    memFailAfter(n);
    EXPECT_EQ(sweepWith<rasterizerBetterSweep>(&surface.s, r, &failing.fs, recordingFiller, VG_EVEN_ODD, 1), 0)
        << "failure at allocation " << n;
    memFailNever();
    for (const std::string& v : failing.violations) ADD_FAILURE() << "allocation " << n << ": " << v;
    EXPECT_EQ(r->events.allocFailed | r->rawEvents.allocFailed | r->edges.allocFailed | r->activeEdges.allocFailed |
                  r->intersections.allocFailed | r->eventRuns.allocFailed | r->emittedRows.allocFailed,
              0)
        << "allocation " << n;
    // The fill entry point zeroes the row after a failed sweep.
    std::fill(r->coverageRow->cells, r->coverageRow->cells + kCoverageRowCells, 0);
    std::swap(r, r_);
    const Recorder retry = fillChecked(&surface, star, VG_EVEN_ODD);
    std::swap(r, r_);
    rasterizerDestroy(r);
    EXPECT_EQ(retry.sums, reference.sums) << "allocation " << n;
  }
}

// ---------------------------------------------------------------------------
// Trapezoid areas

TEST_F(RasterTest, EdgeAreasSumToTheBandAndStayInTheirCells) {
  std::mt19937 rng(11);
  struct Row {
    const char* name;
    u32 x0, x1;
    i32 dy;
  } rows[] = {
      {"inside one pixel", 100, 120, 32},
      {"vertical on a boundary", 64, 64, 17},
      {"two pixels", 60, 70, 32},
      {"a few middle pixels", 33, 300, 5},
      {"many middle pixels", 0, 4000, 32},
      {"wider than 2047", 10, 65535, 32},
      {"one sub-pixel wide across", 31, 32, 32},
      {"right border", 65504, 65535, 1},
  };
  std::vector<Row> all(std::begin(rows), std::end(rows));
  for (int i = 0; i < 2000; ++i) {
    const u32 x0 = static_cast<u32>(rng() & 0xFFFF), x1 = static_cast<u32>(rng() & 0xFFFF);
    all.push_back({"random", x0, x1, static_cast<i32>(rng() % 32) + 1});
  }
  std::vector<i32> row(kCoverageRowCells, 0);
  for (const Row& c : all) {
    std::fill(row.begin(), row.end(), 0);
    EXPECT_EQ(coverageAddLeftEdge(row.data(), c.x0, c.x1, c.dy), std::min(c.x0, c.x1));
    const u32 p0 = std::min(c.x0, c.x1) >> 5;
    const u32 p1 = std::max(c.x0, c.x1) >> 5;
    i64 sum = 0, running = 0;
    for (u32 x = 0; x < kCoverageRowCells; ++x) {
      if (x < p0 || x > p1 + 1) {
        EXPECT_EQ(row[x], 0) << c.name;
      }
      running += row[x];
      EXPECT_GE(running, 0) << c.name;
      EXPECT_LE(running, i64{c.dy} << 25) << c.name;
      sum += row[x];
    }
    EXPECT_EQ(sum, i64{c.dy} << 25) << c.name << " " << c.x0 << ".." << c.x1;
    EXPECT_EQ(coverageAddRightEdge(row.data(), c.x1, c.x0, c.dy), std::max(c.x0, c.x1));
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](i32 v) { return v == 0; })) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Clip layers

struct LayerStore {
  GrowableArray<RasterEdge> edges{};
  GrowableArray<RasterVertexEvent> events{};
  ~LayerStore() {
    arrayFree(&edges);
    arrayFree(&events);
  }
};

TEST_F(RasterTest, ClipLayersLimitCoverageToTheirInside) {
  TestSurface surface(16, 16);
  struct Row {
    const char* name;
    Shape drawn;
    i32 drawnRule;
    std::vector<Shape> layers;
    std::vector<i32> layerRules;
    Shape expected;  // the same region without layers
    i32 expectedRule;
  } rows[] = {
      {"one rectangle",
       {rect(2, 2, 12, 12)},
       VG_NON_ZERO,
       {{rect(6.5f, 0, 16, 8.25f)}},
       {VG_NON_ZERO},
       {rect(6.5f, 2, 12, 8.25f)},
       VG_NON_ZERO},
      {"two layers",
       {rect(1, 1, 15, 15)},
       VG_EVEN_ODD,
       {{rect(0, 0, 10, 10)}, {rect(5, 5, 16, 16)}},
       {VG_NON_ZERO, VG_EVEN_ODD},
       {rect(5, 5, 10, 10)},
       VG_NON_ZERO},
      {"layer with a hole",
       {rect(1, 1, 15, 15)},
       VG_NON_ZERO,
       {{rect(0, 0, 16, 16), rect(4, 4, 12, 12)}},
       {VG_EVEN_ODD},
       {rect(1, 1, 15, 15), rectClockwise(4, 4, 12, 12)},
       VG_NON_ZERO},
      {"diagonal layer",
       {rect(2, 2, 14, 14)},
       VG_NON_ZERO,
       {{{{0, 0}, {16, 0}, {0, 16}}}},
       {VG_NON_ZERO},
       {{{2, 2}, {14, 2}, {2, 14}}},
       VG_NON_ZERO},
  };
  for (const Row& row : rows) {
    LayerStore store;
    ASSERT_EQ(arrayCreate(&store.edges, 1u), 1);
    ASSERT_EQ(arrayCreate(&store.events, 1u), 1);
    for (size_t i = 0; i < row.layers.size(); ++i) {
      PolygonInput in(row.layers[i]);
      ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
      u32 edgeCount = 0, eventCount = 0;
      ASSERT_EQ(rasterizerAppendLayerRecords(r_, static_cast<u32>(i), &store.edges, &store.events, &edgeCount,
                                             &eventCount),
                1);
      EXPECT_EQ(eventCount, r_->points.count);
    }
    const u32 n = static_cast<u32>(row.layers.size());
    r_->layerMode = 1;
    r_->fillRules[0] = row.drawnRule;
    for (u32 i = 0; i < n; ++i) r_->fillRules[i + 1] = row.layerRules[i];
    r_->startMask = static_cast<i32>(~0u << (n + 1));
    r_->layerEdges = &store.edges;
    r_->layerEvents = &store.events;
    const Recorder clipped = fillChecked(&surface, row.drawn, row.drawnRule);
    r_->layerMode = 0;
    const Recorder plain = fillChecked(&surface, row.expected, row.expectedRule);
    for (i32 y = 0; y < 16; ++y)
      for (i32 x = 0; x < 16; ++x)
        EXPECT_EQ(clipped.level(x, y), plain.level(x, y)) << row.name << " at " << x << "," << y;
  }
}

// The bands that hold crossings between grid heights are cut into strips;
// between two strips the sweep follows the swaps of neighbours to keep the
// non-zero span boundaries, and keeps them from band to band until the
// active list changes otherwise, where it could gather them afresh from the
// active list for every strip and band. Under the even-odd rule each strip
// takes its x values at the top from the strip above, following the swaps
// between them, where it could take them afresh. Both must give the same
// words, cell for cell, on small dense self-crossing polygons (many strips
// per band, boundaries changing at every swap, several swaps between two
// strips), under both rules, clipped to a box or not, and with a clip layer
// taking part.
TEST_F(RasterTest, StripBoundariesFollowedAcrossSwapsGiveTheWordsOfAFreshGather) {
  struct Row {
    const char* name;
    u32 contours;
    u32 vertices;
    f32 size;
    bool clipped;  // to a box that cuts the shape
    bool layered;  // with a clip layer
  } rows[] = {
      {"40 vertices in 8 pixels", 1, 40, 8, false, false},
      {"40 vertices in 16 pixels", 1, 40, 16, false, false},
      {"10 vertices in 4 pixels", 1, 10, 4, false, false},
      {"two contours of 20 in 12 pixels", 2, 20, 12, false, false},
      {"80 vertices in 24 pixels", 1, 80, 24, false, false},
      {"40 vertices in 16 pixels, clipped", 1, 40, 16, true, false},
      {"40 vertices in 12 pixels, clip layer", 1, 40, 12, false, true},
      {"160 vertices in 8 pixels", 1, 160, 8, false, false},
  };
  const i32 size = 32;
  const int trials = 40;
  TestSurface surface(size, size);
  std::mt19937 rng(0x5791u);
  for (const Row& row : rows) {
    LayerStore store;
    ASSERT_EQ(arrayCreate(&store.edges, 1u), 1);
    ASSERT_EQ(arrayCreate(&store.events, 1u), 1);
    if (row.layered) {
      PolygonInput in(Shape{rect(4.5f, 3.25f, 14.75f, 12.5f), starPolygon(7, 3, 10, 9, 6)});
      ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
      u32 edgeCount = 0, eventCount = 0;
      ASSERT_EQ(rasterizerAppendLayerRecords(r_, 0, &store.edges, &store.events, &edgeCount, &eventCount), 1);
    }
    u64 strips = 0;
    for (int trial = 0; trial < trials; ++trial) {
      Shape shape;
      for (u32 k = 0; k < row.contours; ++k)
        shape.push_back(randomCrossingContour<Point2>(rng, row.vertices, 2.0f, 1.5f, row.size));
      for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
        if (row.layered) {
          r_->layerMode = 1;
          r_->fillRules[0] = rule;
          r_->fillRules[1] = VG_EVEN_ODD;
          r_->startMask = static_cast<i32>(~0u << 2);
          r_->layerEdges = &store.edges;
          r_->layerEvents = &store.events;
        }
        const AABox* box = row.clipped ? &kCuttingBox : nullptr;
        r_->stripBoundsGathered = 1;
        const Recorder gathered = fillChecked(&surface, shape, rule, box);
        r_->stripBoundsGathered = 0;
        const Recorder followed = fillChecked(&surface, shape, rule, box);
        r_->layerMode = 0;
        ASSERT_EQ(followed.sums, gathered.sums) << row.name << ", trial " << trial << ", rule " << rule;
        strips += r_->intersections.count;
        ASSERT_NE(followed.sums, std::vector<i64>(followed.sums.size(), 0)) << row.name << ", trial " << trial;
      }
    }
    // The shapes do cross: many bands are cut into strips.
    EXPECT_GT(strips, static_cast<u64>(trials) * 10) << row.name;
  }
}

// A row of the sweep comparisons below: a fixed shape, or (vertices != 0) a
// random self-crossing contour of that many points, a fresh one each trial.
struct SweepShapeRow {
  const char* name;
  u32 vertices;
  Shape shape;
  bool clipped;     // to kCuttingBox
  f32 grid = 0.0f;  // when not 0, the random vertices are rounded to multiples of it
};

// Calls check(row, trial, shape, rule, box) for every trial of every row
// under both fill rules; random rows take 30 trials.
template <typename Check>
void sweepShapeRowsEach(const std::vector<SweepShapeRow>& rows, u32 seed, Check check) {
  const int trials = 30;
  std::mt19937 rng(seed);
  for (const SweepShapeRow& row : rows) {
    for (int trial = 0; trial < (row.vertices ? trials : 1); ++trial) {
      Shape shape = row.shape;
      if (row.vertices) {
        Contour c = randomCrossingContour<Point2>(rng, row.vertices, 2.0f, 1.5f, 8.0f + trial % 13);
        if (row.grid > 0.0f)
          for (Point2& v : c) v = {std::round(v.x / row.grid) * row.grid, std::round(v.y / row.grid) * row.grid};
        shape.push_back(c);
      }
      for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) check(row, trial, shape, rule, row.clipped ? &kCuttingBox : nullptr);
    }
  }
}

// Thin triangles hanging from the point (cx, cy), their bases at height
// `base`, and a thin band whose lower side passes through that point.
Shape fanUnderABand(f32 cx, f32 cy, f32 base, u32 triangles) {
  Shape shape;
  for (u32 i = 0; i < triangles; ++i) {
    const f32 x = cx - 10.0f + 20.0f * static_cast<f32>(i) / static_cast<f32>(triangles);
    shape.push_back({{cx, cy}, {x, base}, {x + 0.5f, base}});
  }
  shape.push_back({{cx - 10.0f, cy - 5.0f}, {cx + 10.0f, cy + 5.0f}, {cx + 10.0f, cy + 5.5f}, {cx - 10.0f, cy - 4.5f}});
  return shape;
}

// A zigzag of `teeth` thin teeth whose tips all lie at one height: the
// active list grows by two edges at each tip.
Contour comb(u32 teeth, f32 x0, f32 y0, f32 y1) {
  Contour c;
  for (u32 i = 0; i < teeth; ++i) {
    c.push_back({x0 + 0.5f * static_cast<f32>(i), y0});
    c.push_back({x0 + 0.5f * static_cast<f32>(i) + 0.25f, y1});
  }
  return c;
}

// The vertex shortcuts give the words of the general removal and
// insertion: a vertex where one edge passes on to the next puts the new
// edge in the old one's place when it belongs there, and the edges
// starting at one point find their places from the sides of that point
// taken once, with two entering edges next to each other left untested for
// a crossing. On round shapes (every vertex passes on), stars and dense
// random contours (crossings at and next to the vertices, new edges that
// belong elsewhere), random contours on a coarse grid and shapes with
// vertices on other edges (edges through the point, which take their
// continuation), many edges from one point, and an active list longer than
// the side masks hold; clipped and under both rules. The pass-on's place
// checked by testing the items its search would test side by side, and its
// span boundary's place read from the boundary, give the words of the two
// searches too.
TEST_F(RasterTest, EdgePassingOnAtAVertexGivesTheWordsOfRemovalAndInsertion) {
  const std::vector<SweepShapeRow> rows = {
      {"64-gon", 0, {starPolygon(64, 1, 12.3f, 11.7f, 9.6f)}, false},
      {"two 40-gons, overlapping", 0, {starPolygon(40, 1, 10, 11, 7.4f), starPolygon(40, 1, 14, 12, 6.2f)}, false},
      {"star {50/21}", 0, {starPolygon(50, 21, 12, 12, 10.5f)}, false},
      {"star {50/21}, clipped", 0, {starPolygon(50, 21, 12, 12, 10.5f)}, true},
      {"40 random vertices in 8 pixels", 40, {}, false},
      {"40 random vertices in 16 pixels, clipped", 40, {}, true},
      {"12 random vertices in 20 pixels", 12, {}, false},
      {"40 random vertices on a 1-pixel grid", 40, {}, false, 1.0f},
      {"16 random vertices on a 2-pixel grid", 16, {}, false, 2.0f},
      {"30 random vertices on a half-pixel grid, clipped", 30, {}, true, 0.5f},
      {"diamond in a square, its corners on the sides",
       0,
       {rectClockwise(4, 4, 20, 20), {{12, 4}, {20, 12}, {12, 20}, {4, 12}}, {{12, 8}, {16, 12}, {12, 16}, {8, 12}}},
       false},
      {"6 triangles from a point on an edge", 0, fanUnderABand(12, 20, 4, 6), false},
      {"20 triangles from a point on an edge", 0, fanUnderABand(12, 20, 4, 20), false},
      {"comb of 40 teeth", 0, {comb(40, 2, 2, 22)}, false},
  };
  TestSurface surface(32, 32);
  sweepShapeRowsEach(rows, 0x7e41u,
                     [&](const SweepShapeRow& row, int trial, const Shape& shape, i32 rule, const AABox* box) {
                       r_->vertexShortcutsOff = 1;
                       const Recorder general = fillChecked(&surface, shape, rule, box);
                       const std::vector<i64> generalState = crossingState();
                       r_->vertexShortcutsOff = 0;
                       r_->passOnSearched = 1;
                       const Recorder searched = fillChecked(&surface, shape, rule, box);
                       const std::vector<i64> searchedState = crossingState();
                       r_->passOnSearched = 0;
                       const Recorder passed = fillChecked(&surface, shape, rule, box);
                       ASSERT_EQ(passed.sums, general.sums) << row.name << ", trial " << trial << ", rule " << rule;
                       ASSERT_EQ(crossingState(), generalState) << row.name << ", trial " << trial << ", rule " << rule;
                       ASSERT_EQ(searched.sums, general.sums) << row.name << ", trial " << trial << ", rule " << rule;
                       ASSERT_EQ(searchedState, generalState) << row.name << ", trial " << trial << ", rule " << rule;
                       ASSERT_NE(passed.sums, std::vector<i64>(passed.sums.size(), 0))
                           << row.name << ", trial " << trial;
                     });
}

// Thin triangles whose long sides all pass through (cx, cy) away from
// their ends: many pairs of edges cross at that one point.
Shape trianglesThroughAPoint(f32 cx, f32 cy, const std::vector<Point2>& directions) {
  Shape shape;
  for (const Point2& v : directions)
    shape.push_back({{cx - v.x, cy - v.y}, {cx + v.x, cy + v.y}, {cx + v.x + 0.5f, cy + v.y - 0.25f}});
  return shape;
}

// The sweep's shortcuts for crossings (a pair found again told by its edges
// before any comparison of points; a crossing already passed told by the
// pair's order and sides, without its key; a crossing reached in a band
// looked up in the active list once, its strip height taken from its key
// without a division) give the words, the crossings found in their order and
// the work charged of the general way: on dense random contours (pairs found
// again many times, several crossings in one band), many crossings at one
// point, stars, clipped, under both rules, past the sweep's allowance, and
// after a crossing was left out.
TEST_F(RasterTest, CrossingShortcutsGiveTheWordsOfTheGeneralWay) {
  const std::vector<SweepShapeRow> rows = {
      {"40 random vertices in 8 pixels", 40, {}, false},
      {"40 random vertices in 16 pixels, clipped", 40, {}, true},
      {"100 random vertices in 8 pixels", 100, {}, false},
      {"700 random vertices in 8 pixels, past the allowance", 0,
       [] {
         std::mt19937 rng(0xDE45u);
         return Shape{randomCrossingContour<Point2>(rng, 700, 2.0f, 1.5f, 8.0f)};
       }(),
       false},
      {"star {50/21}", 0, {starPolygon(50, 21, 12, 12, 10.5f)}, false},
      {"triangles through one point", 0,
       trianglesThroughAPoint(12.25f, 11.75f, {{6, 1}, {5, 4}, {-2, 5}, {4, -3}, {1, 7}, {-6, 2.5f}, {3.5f, 0.5f}}),
       false},
      {"triangles through one point, twice", 0,
       [] {
         Shape s = trianglesThroughAPoint(12.25f, 11.75f, {{6, 1}, {5, 4}, {-2, 5}, {4, -3}});
         const Shape t = trianglesThroughAPoint(12.25f, 11.75f, {{-5, 4}, {6, -1}, {2, 5}});
         s.insert(s.end(), t.begin(), t.end());
         s.push_back(starPolygon(7, 3, 12, 12, 6));
         return s;
       }(),
       true},
  };
  u32 overBudget = 0;
  std::map<std::string, u64> crossings;
  // With `fill` false, the fill cache's build alone.
  auto check = [&](TestSurface& surface, const SweepShapeRow& row, int trial, const Shape& shape, i32 rule,
                   const AABox* box, bool fill) {
    const std::string where =
        std::string(row.name) + ", trial " + std::to_string(trial) + ", rule " + std::to_string(rule);
    // A fill cache's build: the exact sweep alone, which stops where the
    // allowance runs out.
    PathFillCache caches[2]{};
    std::vector<i64> states[2];
    for (i32 off = 0; off < 2; ++off) {
      PathFillCache* cache = &caches[off];
      ASSERT_EQ(arrayCreate(&cache->xValues, 1u), 1);
      ASSERT_EQ(arrayCreate(&cache->bands, 1u), 1);
      PolygonInput in(shape);
      ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, box ? kIdentity : kScaled, box), 1);
      r_->crossingShortcutsOff = off == 0 ? 1 : 0;
      ASSERT_EQ(betterCacheBuild(cache, r_, &surface.s, rule), 1);
      states[off] = crossingState();
    }
    r_->crossingShortcutsOff = 0;
    const PathFillCache& general = caches[0];
    const PathFillCache& fast = caches[1];
    EXPECT_EQ(states[1], states[0]) << where;
    EXPECT_EQ(fast.dense, general.dense) << where;
    EXPECT_EQ(std::vector<u16>(fast.xValues.items, fast.xValues.items + fast.xValues.count),
              std::vector<u16>(general.xValues.items, general.xValues.items + general.xValues.count))
        << where;
    ASSERT_EQ(fast.bands.count, general.bands.count) << where;
    for (u32 i = 0; i < general.bands.count; ++i) {
      const FillCacheBand& x = fast.bands.items[i];
      const FillCacheBand& y = general.bands.items[i];
      ASSERT_TRUE(x.count == y.count && x.height == y.height && x.fineHeight == y.fineHeight)
          << where << ", band " << i;
    }
    overBudget += static_cast<u32>(general.dense);
    crossings[row.name] += r_->intersections.count;
    for (PathFillCache& cache : caches) pathFillCacheFree(&cache);
    if (general.dense || !fill) return;
    // The sweep into the coverage row.
    r_->crossingShortcutsOff = 1;
    const Recorder generalFill = fillChecked(&surface, shape, rule, box);
    const std::vector<i64> generalState = crossingState();
    r_->crossingShortcutsOff = 0;
    const Recorder fastFill = fillChecked(&surface, shape, rule, box);
    ASSERT_EQ(fastFill.sums, generalFill.sums) << where;
    ASSERT_EQ(crossingState(), generalState) << where;
    ASSERT_NE(fastFill.sums, std::vector<i64>(fastFill.sums.size(), 0)) << where;
  };
  TestSurface surface(32, 32);
  sweepShapeRowsEach(rows, 0xC405u,
                     [&](const SweepShapeRow& row, int trial, const Shape& shape, i32 rule, const AABox* box) {
                       check(surface, row, trial, shape, rule, box, true);
                     });
  // The shapes cross, and the densest ones run past the allowance.
  for (const SweepShapeRow& row : rows) EXPECT_GT(crossings[row.name], 10u) << row.name;
  EXPECT_GT(overBudget, 0u);
  // Long edges crossing high up, with a large denominator, just below a
  // height of the strips' grid: the quotient in the crossing's key rounds
  // up to that height, one above the strip height the crossing has.
  auto bowtie = [](Point2 aUpper, Point2 aLower, Point2 bUpper, Point2 bLower) {
    const auto pixels = [](Point2 p) { return Point2{p.x / 32.0f, p.y / 32.0f}; };
    return Shape{{pixels(aUpper), pixels(aLower), pixels(bLower), pixels(bUpper)}};
  };
  const std::vector<SweepShapeRow> longRows = {
      {"long edges, first", 0, bowtie({3123, 63903}, {32026, 38144}, {29459, 61197}, {8215, 35252}), true},
      {"long edges, second", 0, bowtie({5590, 64881}, {29543, 34561}, {46609, 60705}, {20550, 35148}), true},
      {"long edges, third", 0, bowtie({22485, 61050}, {44011, 32481}, {44431, 63031}, {24180, 34238}), true},
  };
  // The fill cache's build records each strip's height, which these test;
  // the shapes lie beyond the small surface, which the build does not touch.
  const AABox whole{0, 0, 1536, 2048};
  sweepShapeRowsEach(longRows, 0xC405u,
                     [&](const SweepShapeRow& row, int trial, const Shape& shape, i32 rule, const AABox*) {
                       check(surface, row, trial, shape, rule, &whole, false);
                     });
  for (const SweepShapeRow& row : longRows) EXPECT_GT(crossings[row.name], 0u) << row.name;
  // Two edges across the whole fixed-point range, longer than loading
  // without a clip box allows, whose crossing's denominator is too large to
  // store: the sweep leaves that crossing out, and the two stay in their
  // order above it. Stars lying across both lower down cross them there,
  // with the list out of order.
  struct StarAt {
    f32 x, y, radius;
  };
  auto crossedBox = [](const std::vector<StarAt>& stars) {
    Shape s = {{{0, 2047.9f}, {1535.9f, 0}, {0, 0}, {1535.9f, 2047.9f}}};
    for (const StarAt& t : stars) s.push_back(starPolygon(7, 3, t.x, t.y, t.radius));
    return s;
  };
  const std::vector<SweepShapeRow> leftOutRows = {
      {"a crossing left out, a star below it", 0, crossedBox({{768, 950, 80}}), false},
      {"a crossing left out, a wide star below it", 0, crossedBox({{760, 880, 170}}), false},
      {"a crossing left out, stars below it and on an edge", 0, crossedBox({{790, 820, 230}, {1152, 512, 40}}), false},
  };
  sweepShapeRowsEach(leftOutRows, 0xC405u,
                     [&](const SweepShapeRow& row, int trial, const Shape& shape, i32 rule, const AABox*) {
                       check(surface, row, trial, shape, rule, nullptr, false);
                       // The last sweep, the one with the shortcuts, did leave it out.
                       EXPECT_EQ(r_->crossingLeftOut, 1) << row.name << ", rule " << rule;
                     });
  for (const SweepShapeRow& row : leftOutRows) EXPECT_GT(crossings[row.name], 0u) << row.name;
}

// The pieces a stroke outline is made of: one quad per side of the contour,
// `half` either side of it, each overlapping its neighbours at the corners.
Shape sidePieces(const Contour& contour, f32 half) {
  Shape pieces;
  for (size_t i = 0; i < contour.size(); ++i) {
    const Point2 a = contour[i], b = contour[(i + 1) % contour.size()];
    const f32 dx = b.x - a.x, dy = b.y - a.y;
    const f32 length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f) continue;
    const f32 nx = -dy / length * half, ny = dx / length * half;
    pieces.push_back({{a.x + nx, a.y + ny}, {a.x - nx, a.y - ny}, {b.x - nx, b.y - ny}, {b.x + nx, b.y + ny}});
  }
  return pieces;
}

// The sweep keeps the non-zero span boundaries from band to band while the
// active list stays as it is, where it could gather them afresh for each
// band. Both give the same words on overlapping pieces (many edges, few of
// them boundaries), round and star shapes, dense random contours, clipped
// or not, under both rules.
TEST_F(RasterTest, BandBoundariesKeptFromBandToBandGiveTheWordsOfAGatherPerBand) {
  const std::vector<SweepShapeRow> rows = {
      {"sides of a 12-gon as pieces", 0, sidePieces(starPolygon(12, 1, 12, 12, 8.3f), 1.0f), false},
      {"sides of a 5-gon as pieces, wide", 0, sidePieces(starPolygon(5, 1, 11.5f, 12.25f, 9), 2.5f), false},
      {"sides of a 12-gon as pieces, clipped", 0, sidePieces(starPolygon(12, 1, 12, 12, 8.3f), 1.0f), true},
      {"64-gon", 0, {starPolygon(64, 1, 12.3f, 11.7f, 9.6f)}, false},
      {"star {50/21}", 0, {starPolygon(50, 21, 12, 12, 10.5f)}, false},
      {"two overlapping rectangles", 0, {rect(2.25f, 3.5f, 17.75f, 20.125f), rect(6.5f, 1.25f, 21.0f, 14.75f)}, false},
      {"12 random vertices in 20 pixels", 12, {}, false},
      {"40 random vertices in 16 pixels, clipped", 40, {}, true},
  };
  TestSurface surface(32, 32);
  sweepShapeRowsEach(rows, 0xBA4Du,
                     [&](const SweepShapeRow& row, int trial, const Shape& shape, i32 rule, const AABox* box) {
                       r_->stripBoundsGathered = 1;
                       const Recorder gathered = fillChecked(&surface, shape, rule, box);
                       r_->stripBoundsGathered = 0;
                       const Recorder kept = fillChecked(&surface, shape, rule, box);
                       ASSERT_EQ(kept.sums, gathered.sums) << row.name << ", trial " << trial << ", rule " << rule;
                       ASSERT_NE(kept.sums, std::vector<i64>(kept.sums.size(), 0)) << row.name << ", trial " << trial;
                     });
}

// When two edges change places in a crossing's band, the non-zero span
// boundaries they were or become are put in place from the places the
// boundaries keep (theirs, or a neighbour's) instead of by a search. Both
// give the same words, crossings and work charged, into the coverage row
// and in the fill cache's build: on dense random contours (boundaries
// opening and closing gaps), overlapping pieces of a random contour (high
// windings, where neither the pair nor their neighbour is a boundary), two
// contours, a star and clipped shapes, under both rules.
TEST_F(RasterTest, BoundaryPlacesKeptAtSwapsGiveTheWordsOfASearch) {
  std::mt19937 rng(0x5EA2u);
  const std::vector<SweepShapeRow> rows = {
      {"40 random vertices in 8 pixels", 40, {}, false},
      {"100 random vertices in 8 pixels", 100, {}, false},
      {"40 random vertices in 16 pixels, clipped", 40, {}, true},
      {"sides of 30 random vertices as pieces", 0, sidePieces(randomCrossingContour<Point2>(rng, 30, 2, 2, 20), 1.5f),
       false},
      {"sides of 16 random vertices as wide pieces, clipped", 0,
       sidePieces(randomCrossingContour<Point2>(rng, 16, 3, 2, 18), 3.0f), true},
      {"two contours of 30 random vertices",
       0,
       {randomCrossingContour<Point2>(rng, 30, 2, 2, 10), randomCrossingContour<Point2>(rng, 30, 5, 4, 12)},
       false},
      {"star {50/21}", 0, {starPolygon(50, 21, 12, 12, 10.5f)}, false},
  };
  u64 crossings = 0;
  TestSurface surface(32, 32);
  sweepShapeRowsEach(rows, 0x5EA3u,
                     [&](const SweepShapeRow& row, int trial, const Shape& shape, i32 rule, const AABox* box) {
                       const std::string where = std::string(row.name) + ", trial " + std::to_string(trial) +
                                                 ", rule " + std::to_string(rule);
                       r_->stripBoundsSearched = 1;
                       const Recorder searched = fillChecked(&surface, shape, rule, box);
                       const std::vector<i64> searchedState = crossingState();
                       const std::vector<u32> searchedCache = cacheBuildWords(&surface, shape, rule, box);
                       r_->stripBoundsSearched = 0;
                       const Recorder placed = fillChecked(&surface, shape, rule, box);
                       ASSERT_EQ(placed.sums, searched.sums) << where;
                       ASSERT_EQ(crossingState(), searchedState) << where;
                       ASSERT_EQ(cacheBuildWords(&surface, shape, rule, box), searchedCache) << where;
                       ASSERT_NE(placed.sums, std::vector<i64>(placed.sums.size(), 0)) << where;
                       crossings += r_->intersections.count;
                     });
  EXPECT_GT(crossings, 10000u);
}

// The fill cache's build walks the same strips through its own sink: the
// recorded x values and bands match word for word as well.
TEST_F(RasterTest, FillCacheBuildFollowsStripBoundariesAsAFreshGatherDoes) {
  TestSurface surface(32, 32);
  std::mt19937 rng(0xCA5Eu);
  const int trials = 60;
  for (int trial = 0; trial < trials; ++trial) {
    const f32 side = trial % 2 ? 8.0f : 16.0f;
    const Shape shape = {randomCrossingContour<Point2>(rng, 40, 3.0f, 2.0f, side)};
    for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      PathFillCache caches[2]{};
      for (i32 gathered = 0; gathered < 2; ++gathered) {
        PathFillCache* cache = &caches[gathered];
        ASSERT_EQ(arrayCreate(&cache->xValues, 1u), 1);
        ASSERT_EQ(arrayCreate(&cache->bands, 1u), 1);
        PolygonInput in(shape);
        ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
        r_->stripBoundsGathered = gathered;
        ASSERT_EQ(betterCacheBuild(cache, r_, &surface.s, rule), 1);
        r_->stripBoundsGathered = 0;
        ASSERT_EQ(cache->dense, 0);
      }
      const PathFillCache& a = caches[0];
      const PathFillCache& b = caches[1];
      ASSERT_GT(a.bands.count, 0u);
      EXPECT_EQ(std::vector<u16>(a.xValues.items, a.xValues.items + a.xValues.count),
                std::vector<u16>(b.xValues.items, b.xValues.items + b.xValues.count))
          << "trial " << trial << ", rule " << rule;
      ASSERT_EQ(a.bands.count, b.bands.count) << "trial " << trial << ", rule " << rule;
      u32 fineBands = 0;
      for (u32 i = 0; i < a.bands.count; ++i) {
        const FillCacheBand& x = a.bands.items[i];
        const FillCacheBand& y = b.bands.items[i];
        ASSERT_TRUE(x.count == y.count && x.height == y.height && x.fineHeight == y.fineHeight)
            << "trial " << trial << ", rule " << rule << ", band " << i;
        fineBands += x.fineHeight != 0;
      }
      EXPECT_GT(fineBands, 10u) << "trial " << trial << ": the build cuts bands into strips";
      for (PathFillCache& cache : caches) pathFillCacheFree(&cache);
    }
  }
}

// Neighbours whose x ranges meet in one x at most are ruled out before
// their sides are taken: on random edges, from a grid small enough for
// shared ends, collinear and vertical edges to be common up to the whole
// fixed-point range, and from ends at the borders and the middle of that
// range (the largest sides), the quick test never rules out a pair that
// crosses, and the sides give the crossings of the orientation tests taken
// end by end, the falling ones (A right of B below the crossing) alone when
// asked.
TEST(EdgeCrossing, PairsApartInXNeverCrossAndTheSidesMatchTheOrientations) {
  struct Case {
    u32 xSpan;
    u32 ySpan;
    u32 pairs;
    bool extremes;  // coordinates from kExtremes alone
  };
  const Case cases[] = {{8, 8, 200000, false},
                        {3, 40, 100000, false},
                        {256, 256, 100000, false},
                        {65536, 65536, 100000, false},
                        {65536, 65536, 100000, true}};
  const u32 kExtremes[] = {0, 1, 2, 32767, 32768, 65533, 65534, 65535};
  std::mt19937 rng(20261215);
  auto orient = [](u32 p, u32 q, u32 t) {
    const i64 ux = static_cast<i64>(rasterPointX(q)) - rasterPointX(p);
    const i64 uy = static_cast<i64>(rasterPointY(q)) - rasterPointY(p);
    const i64 vx = static_cast<i64>(rasterPointX(t)) - rasterPointX(p);
    const i64 vy = static_cast<i64>(rasterPointY(t)) - rasterPointY(p);
    const i64 o = ux * vy - uy * vx;
    return (o > 0) - (o < 0);
  };
  for (const Case& c : cases) {
    std::uniform_int_distribution<u32> x(0, c.xSpan - 1), y(0, c.ySpan - 1), pick(0, 7);
    auto point = [&]() {
      if (c.extremes) return rasterPointPack(kExtremes[pick(rng)], kExtremes[pick(rng)]);
      const u32 px = x(rng);
      return rasterPointPack(px, y(rng));
    };
    u32 apart = 0, crossing = 0, falling = 0;
    for (u32 i = 0; i < c.pairs; ++i) {
      RasterEdge a{}, b{};
      const u32 a0 = point(), a1 = point(), b0 = point(), b1 = point();
      if (!rasterEdgeMake(&a, a0, a1, 0) || !rasterEdgeMake(&b, b0, b1, 0)) continue;
      const bool expected = orient(a.upper, a.lower, b.upper) * orient(a.upper, a.lower, b.lower) < 0 &&
                            orient(b.upper, b.lower, a.upper) * orient(b.upper, b.lower, a.lower) < 0;
      const EdgePairSides pairSides = rasterEdgePairSides(&a, &b);
      const bool sides = 0 != rasterEdgeSidesCross(pairSides);
      ASSERT_EQ(sides, expected) << "span " << c.xSpan << " pair " << i;
      ASSERT_EQ(rasterEdgeSidesCrossFalling(pairSides) != 0, expected && pairSides.h < 0)
          << "span " << c.xSpan << " pair " << i;
      const bool quick = rasterEdgesApartInX(&a, &b) != 0;
      ASSERT_FALSE(quick && sides) << "span " << c.xSpan << " pair " << i;
      ASSERT_EQ(rasterEdgesApartInX(&b, &a) != 0, quick);
      apart += quick;
      crossing += sides;
      falling += expected && pairSides.h < 0;
    }
    // Each outcome is common, so the comparison covers each of them.
    EXPECT_GT(apart, c.pairs / 50) << "span " << c.xSpan;
    EXPECT_GT(crossing, c.pairs / 50) << "span " << c.xSpan;
    EXPECT_GT(falling, c.pairs / 100) << "span " << c.xSpan;
    EXPECT_GT(crossing - falling, c.pairs / 100) << "span " << c.xSpan;
  }
}

// An edge inside one pixel column adds its strip's area in closed form; it
// must give the words of the 64-bit form over the edge's ordered ends, from
// either end, at the borders of the pixel and in the last pixel column.
TEST(FineEdgeArea, OnePixelClosedFormMatchesTheOrderedForm) {
  constexpr u32 kPixel = 1u << (5 + kCoverageFineShift);
  auto reference = [](i32 sign, u32 x0, u32 x1, i32 dy, std::vector<i32>* cells) {
    const i64 lo = std::min(x0, x1), hi = std::max(x0, x1);
    const u32 p = static_cast<u32>(lo / kPixel);
    const i64 right = static_cast<i64>(p + 1) * kPixel;
    const i32 area = static_cast<i32>((dy * (2 * right - lo - hi)) >> 1);
    (*cells)[p] += sign * area;
    (*cells)[p + 1] += sign * (dy * static_cast<i32>(kPixel) - area);
  };
  struct Row {
    const char* name;
    u32 pixel;
    u32 offsetMax;  // ends at 0 .. offsetMax within the pixel
  } rows[] = {
      {"first pixel", 0, kPixel - 1},
      {"a middle pixel", 917, kPixel - 1},
      {"last pixel column", 2047, kPixel - 1},
      {"near the left border", 301, 40},
  };
  std::mt19937 rng(0xF1E7u);
  std::vector<i32> got(2050), want(2050);
  for (const Row& row : rows) {
    std::uniform_int_distribution<u32> offset(0, row.offsetMax);
    std::uniform_int_distribution<i32> height(1, 1024);
    for (int i = 0; i < 2000; ++i) {
      const u32 x0 = row.pixel * kPixel + (i % 7 == 0 ? 0 : offset(rng));
      const u32 x1 = row.pixel * kPixel + (i % 11 == 0 ? row.offsetMax : offset(rng));
      const i32 dy = i % 13 == 0 ? 1024 : height(rng);
      std::fill(got.begin(), got.end(), 0);
      std::fill(want.begin(), want.end(), 0);
      EXPECT_EQ(coverageAddLeftFineEdge(got.data(), x0, x1, dy), std::min(x0, x1));
      reference(1, x0, x1, dy, &want);
      ASSERT_EQ(got, want) << row.name << ": left edge " << x0 << " to " << x1 << ", height " << dy;
      EXPECT_EQ(coverageAddRightFineEdge(got.data(), x0, x1, dy), std::max(x0, x1));
      reference(-1, x0, x1, dy, &want);
      ASSERT_EQ(got, want) << row.name << ": right edge " << x0 << " to " << x1 << ", height " << dy;
    }
  }
}

// ---------------------------------------------------------------------------
// Opaque solid rows

struct SolidCase {
  i32 format;
  u32 colour;
};

// Reference colour filler, one channel at a time, as the span fillers blend
// a VG_BLEND_SRC colour: level 256 writes the colour, level 0 leaves the
// pixel, anything between interpolates, rounded to nearest (on
// non-premultiplied surfaces in premultiplied form, divided back with the
// 11-bit table).
void referenceColourFiller(SurfacePixels* surface, FillerState* state, i32 y, i32 xFirst, i32 xLast) {
  i32* cells = state->coverage;
  u32* row = surface->pixels + static_cast<size_t>(surface->height - 1 - y) * surface->width;
  const bool pre = pixelFormatDescriptor(surface->format)->flags & kPixelFormatPremultiplied;
  const u32 colour = state->color.pixel;
  i32 sum = 0;
  for (i32 x = xFirst; x <= xLast; ++x) {
    sum += cells[x];
    cells[x] = 0;
    const u32 level = static_cast<u32>(sum) >> 22;
    if (level == 0) continue;
    if (level >= 256) {
      row[x] = colour;
      continue;
    }
    const u32 d = row[x];
    if (pre) {
      u32 out = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        const i32 dc = (d >> sh) & 0xFF, sc = (colour >> sh) & 0xFF;
        const i32 v = dc + static_cast<i32>(std::floor((sc - dc) * static_cast<double>(level) / 256.0 + 0.5));
        out |= static_cast<u32>(v) << sh;
      }
      row[x] = out;
    } else {
      const u32 da = d >> 24, sa = colour >> 24;
      // The alpha and each quotient rounded.
      const u32 a16 = sa * level + da * (256 - level);
      const u32 a11 = a16 >> 5;
      u32 out = ((a16 + 128) >> 8) << 24;
      for (int sh = 0; sh < 24; sh += 8) {
        const u32 c16 = colorPremultiply8((colour >> sh) & 0xFF, sa) * level +
                        colorPremultiply8((d >> sh) & 0xFF, da) * (256 - level);
        out |= ((std::min(c16 >> 5, a11) * unpremultiplyTable2048[a11] + (1u << 22)) >> 23) << sh;
      }
      row[x] = out;
    }
  }
  cells[xLast + 1] = 0;
}

TEST_F(RasterTest, SolidRowsGiveTheFillerPixels) {
  const SolidCase cases[] = {
      {VG_sARGB_8888_PRE, 0xFF3366CCu},
      {VG_lARGB_8888_PRE, 0x80402010u},
      {VG_sARGB_8888, 0xFF3366CCu},
      {VG_sARGB_8888, 0x80FF7F01u},
  };
  struct Row {
    const char* name;
    Shape shape;
    bool exact;  // no shallow edge whose remainder the direct rows place differently
  } rows[] = {
      {"rectangle", {rect(2.25f, 3.5f, 40.75f, 30.125f)}, true},
      {"steep triangle", {{{10, 2}, {30, 60}, {29, 61.5f}}}, true},
      {"narrow spans", {rect(3.1f, 1, 3.6f, 40), rect(5.05f, 1, 6.9f, 40)}, true},
      {"spans sharing a pixel", {rect(3.1f, 1, 10.6f, 40), rect(10.8f, 1, 16, 40)}, true},
      {"star with shallow edges", {starPolygon(50, 21, 32, 32, 29)}, false},
      {"to the right border", {{{20, 2}, {64, 2}, {64, 60}}}, false},
  };
  const u32 background = 0x7F102030u;
  for (const SolidCase& sc : cases) {
    for (const Row& row : rows) {
      for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
        TestSurface direct(64, 64, sc.format, background);
        TestSurface reference(64, 64, sc.format, background);
        FillerState fs{};
        fs.coverage = r_->coverageRow->cells;
        fs.color.pixel = sc.colour;
        fs.pathDraw = 1;
        fs.paintType = VG_PAINT_TYPE_COLOR;
        fs.blendMode = VG_BLEND_SRC;
        PolygonInput in(row.shape);
        ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
        ASSERT_EQ(sweepWith<rasterizerBetterSweep>(&direct.s, r_, &fs, referenceColourFiller, rule, 0), 1);
        ASSERT_TRUE(rowIsZero(r_));
        fs.pathDraw = 0;  // the same draw forced through the coverage row
        ASSERT_EQ(sweepWith<rasterizerBetterSweep>(&reference.s, r_, &fs, referenceColourFiller, rule, 0), 1);
        EXPECT_TRUE(direct.guardIntact(background)) << row.name;
        int differing = 0;
        for (size_t i = 0; i < 64 * 64; ++i) {
          if (direct.pixels[i] == reference.pixels[i]) continue;
          ++differing;
          for (int sh = 0; sh < 32; sh += 8) {
            const int a = (direct.pixels[i] >> sh) & 0xFF, b = (reference.pixels[i] >> sh) & 0xFF;
            EXPECT_LE(std::abs(a - b), 1) << row.name << " pixel " << i;
          }
        }
        if (row.exact) {
          EXPECT_EQ(differing, 0) << row.name << " format " << sc.format;
        }
      }
    }
  }
}

TEST_F(RasterTest, SolidRowsAreTakenOnlyWhenAllowed) {
  const u32 background = 0x11223344u;
  TestSurface surface(32, 32, VG_sARGB_8888_PRE, background);
  // Rows 3..28 are whole pixel rows; rows 2 and 29 are half covered.
  const Shape shape = {rect(2, 2.5f, 30, 29.5f)};
  struct Row {
    const char* name;
    i32 pathDraw, paintType, masking, blendMode, layerMode;
    u32 colour;
    u32 fillerRows;  // rows handed to the (non-writing) recording filler
    u32 centre;      // pixel (15, 15) afterwards
  } rows[] = {
      {"SRC colour fill writes directly", 1, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_SRC, 0, 0xFFABCDEFu, 2, 0xFFABCDEFu},
      {"SRC with a translucent colour too", 1, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_SRC, 0, 0x40102030u, 2, 0x40102030u},
      {"DST_IN opaque draws nothing", 1, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_DST_IN, 0, 0xFF000000u, 0, background},
      {"DST_IN transparent clears directly", 1, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_DST_IN, 0, 0x00000000u, 2, 0},
      {"DST_IN half transparent uses the filler", 1, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_DST_IN, 0, 0x80000000u, 28,
       background},
      {"masked uses the filler", 1, VG_PAINT_TYPE_COLOR, 1, VG_BLEND_SRC, 0, 0xFFABCDEFu, 28, background},
      {"gradient uses the filler", 1, VG_PAINT_TYPE_LINEAR_GRADIENT, 0, VG_BLEND_SRC, 0, 0xFFABCDEFu, 28, background},
      {"image draw uses the filler", 0, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_SRC, 0, 0xFFABCDEFu, 28, background},
      {"other blends use the filler", 1, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_SRC_OVER, 0, 0xFFABCDEFu, 28, background},
      {"clip layers use the filler", 1, VG_PAINT_TYPE_COLOR, 0, VG_BLEND_SRC, 1, 0xFFABCDEFu, 28, background},
  };
  for (const Row& row : rows) {
    std::fill(surface.pixels.begin(), surface.pixels.end(), background);
    Recorder rec(r_, 32, 32);
    rec.fs.color.pixel = row.colour;
    rec.fs.pathDraw = row.pathDraw;
    rec.fs.paintType = row.paintType;
    rec.fs.masking = row.masking;
    rec.fs.blendMode = row.blendMode;
    // Layer mode without any clip layer: the fill's own rule alone.
    r_->layerMode = row.layerMode;
    r_->fillRules[0] = VG_NON_ZERO;
    r_->startMask = -2;
    r_->layerEdges = nullptr;
    r_->layerEvents = nullptr;
    PolygonInput in(shape);
    ASSERT_EQ(rasterizerLoadPolygon(r_, &in.pointArray, &in.countArray, kScaled, nullptr), 1);
    ASSERT_EQ(sweepWith<rasterizerBetterSweep>(&surface.s, r_, &rec.fs, recordingFiller, VG_NON_ZERO, 0), 1)
        << row.name;
    r_->layerMode = 0;
    for (const std::string& v : rec.violations) ADD_FAILURE() << row.name << ": " << v;
    EXPECT_EQ(rec.rows.size(), row.fillerRows) << row.name;
    EXPECT_EQ(surface.at(15, 15), row.centre) << row.name;
    EXPECT_TRUE(rowIsZero(r_)) << row.name;
    EXPECT_TRUE(surface.guardIntact(background)) << row.name;
  }
}

TEST_F(RasterTest, SolidPixelBlendLanesMatchChannels) {
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const u32 dst = rng(), colour = rng();
    const i32 c = static_cast<i32>(rng() % (kFull + 1));
    SolidRowPaint paint{colour, colour, 1};
    const u32 level = static_cast<u32>(c) >> 22;
    u32 expected = dst;
    if (level >= 256) {
      expected = colour;
    } else if (level > 0) {
      expected = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        const i32 dc = (dst >> sh) & 0xFF, sc = (colour >> sh) & 0xFF;
        const i32 v = dc + static_cast<i32>(std::floor((sc - dc) * static_cast<double>(level) / 256.0 + 0.5));
        expected |= static_cast<u32>(v) << sh;
      }
    }
    ASSERT_EQ(solidPixelBlend(dst, c, paint), expected) << std::hex << dst << " " << colour << " " << std::dec << c;
  }
}

// The partly covered pixels of a solid row come out as the colour filler of
// the surface's kind stores them: the pixel form's store of the premultiplied
// edge colour over the loaded destination, on either kind of surface.
template <class Pixels>
u32 fillerColourPixel(u32 dst, u32 fill, u32 edge, i32 c) {
  const u32 level = static_cast<u32>(c) >> 22;
  if (level == 0) return dst;
  return level >= 256 ? fill : Pixels::store(edge, Pixels::load(dst), level);
}

TEST_F(RasterTest, SolidPixelBlendStoresAsTheColourFiller) {
  struct Kind {
    const char* name;
    i32 premultiplied;
    u32 (*expected)(u32 dst, u32 fill, u32 edge, i32 c);
  };
  const Kind kinds[] = {
      {"premultiplied", 1, fillerColourPixel<PixelsPremultiplied>},
      {"not premultiplied", 0, fillerColourPixel<PixelsUnpremultiplied>},
  };
  std::mt19937 rng(11);
  for (const Kind& kind : kinds) {
    for (int i = 0; i < 50000; ++i) {
      const u32 dst = rng();
      u32 colour = rng();
      if (i % 4 == 0) colour |= 0xFF000000u;  // opaque colours, whose edges keep every byte
      if (kind.premultiplied) colour = premultiplyWord(colour);
      const u32 edge = kind.premultiplied ? colour : premultiplyWord(colour);
      const i32 c = static_cast<i32>(rng() % (kFull + 1));
      const SolidRowPaint paint{colour, edge, kind.premultiplied};
      ASSERT_EQ(solidPixelBlend(dst, c, paint), kind.expected(dst, colour, edge, c))
          << kind.name << std::hex << " dst " << dst << " colour " << colour << std::dec << " c " << c;
    }
  }
}

}  // namespace
