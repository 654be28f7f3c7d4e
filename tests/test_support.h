// Shared fixtures for tests that go through the public API.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/drawing_surface.h"
#include "objects/registry.h"
#include "objects/vgpaint.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "pixels/gradient_ramps.h"
#include "pixels/image_pixels.h"
#include "pixels/pixel_formats.h"
#include "pixels/surface_pixels.h"
#include "raster/rasterizer.h"
#include "raster/span_contract.h"
#include "utils/cpu_features.h"
#include "utils/memory.h"
#include "utils/numeric.h"

// Every test starts and ends with nothing registered: no context, no surface,
// no block held through the allocation layer.
class NoLeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memFailNever();
    ASSERT_EQ(registryGet()->initialised, 0) << "an earlier test left the registry set up";
    baselineBlocks_ = memLiveBlocks();
  }
  void TearDown() override {
    memFailNever();
    EXPECT_EQ(registryGet()->initialised, 0) << "the test left contexts or surfaces behind";
    EXPECT_EQ(memLiveBlocks(), baselineBlocks_) << "the test left allocations behind";
  }

 private:
  long baselineBlocks_ = 0;
};

// Makes each allocation of `call` fail in turn, each time after `setUp`:
// with `failCount` 1 the n-th alone, with -1 every one from the n-th on.
// `check(n, reached)` then reads the result with allocations working again;
// `reached` tells whether the call got as far as the n-th allocation. Ends
// with the first n the call does not reach.
inline void sweepFailingAllocations(const std::function<void()>& setUp, const std::function<void()>& call,
                                    const std::function<void(long n, bool reached)>& check, long limit,
                                    long failCount) {
  for (long n = 0;; ++n) {
    setUp();
    const long before = memAllocationCount();
    memFailAfter(n, failCount);
    call();
    const bool reached = memAllocationCount() - before > n;
    memFailNever();
    check(n, reached);
    if (!reached) break;
    ASSERT_LT(n, limit) << "the call never stops allocating";
  }
}

// A current context and 16x16 surface made by vgInitContextZN.
class CurrentContextTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    ASSERT_EQ(vgInitContextZN(16, 16, VG_FALSE, VG_FALSE), VG_TRUE);
  }
  void TearDown() override {
    vgDestroyContextZN();
    NoLeakTest::TearDown();
  }
};

// A current context with a surface of the size given to init(), read back
// in device coordinates (y up); the surface is premultiplied sRGB unless
// init() is told otherwise. Fills with the default paint (opaque black) over
// the new transparent premultiplied surface leave each pixel's coverage in
// its alpha.
class SurfaceDrawTest : public NoLeakTest {
 protected:
  void TearDown() override {
    vgDestroyContextZN();
    NoLeakTest::TearDown();
  }
  void init(int width, int height, VGboolean linear = VG_FALSE, VGboolean premultiplied = VG_TRUE) {
    ASSERT_EQ(vgInitContextZN(width, height, linear, premultiplied), VG_TRUE);
    width_ = width;
    height_ = height;
  }
  // The same after ending the current context, if there is one.
  void reinit(int width, int height, VGboolean linear = VG_FALSE, VGboolean premultiplied = VG_TRUE) {
    vgDestroyContextZN();
    init(width, height, linear, premultiplied);
  }
  u32* pixels() const { return static_cast<u32*>(vgGetSurfacePixelsZN()); }
  u32& at(int x, int y) const { return pixels()[static_cast<size_t>(height_ - 1 - y) * width_ + x]; }
  int alpha(int x, int y) const { return static_cast<int>(at(x, y) >> 24); }
  std::vector<u32> snapshot() const { return std::vector<u32>(pixels(), pixels() + width_ * height_); }
  int countPixels(u32 value) const {
    int n = 0;
    for (int i = 0; i < width_ * height_; ++i) n += pixels()[i] == value;
    return n;
  }
  double summedCoverage() const {
    double sum = 0;
    for (int i = 0; i < width_ * height_; ++i) sum += (pixels()[i] >> 24) / 255.0;
    return sum;
  }
  // Makes each single allocation of `draw` fail in turn, each time after
  // `setUp` (which makes the context) and before `tearDown` (which ends it):
  // a draw that records no error must give `reference`, any other must
  // record VG_OUT_OF_MEMORY_ERROR, and the same draw on the cleared surface
  // then works. Counts the reached failures that a repeat recovered and the
  // ones reported. With `failCount` -1 every allocation from the n-th on
  // fails instead, so that nothing can be recovered by a repeat.
  void sweepAllocationFailures(const std::function<void()>& setUp, const std::function<void()>& draw,
                               const std::function<void()>& tearDown, const std::vector<u32>& reference, long limit,
                               int* recovered, int* reported, long failCount = 1) {
    *recovered = 0;
    *reported = 0;
    sweepFailingAllocations(
        setUp, draw,
        [&](long n, bool reached) {
          const VGErrorCode error = vgGetError();
          if (error == VG_NO_ERROR) {
            EXPECT_EQ(snapshot(), reference) << "failure at allocation " << n;
            if (reached) ++*recovered;
          } else {
            EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << n;
            ++*reported;
          }
          // The context works normally afterwards.
          vgClear(0, 0, width_, height_);
          draw();
          EXPECT_EQ(vgGetError(), VG_NO_ERROR);
          EXPECT_EQ(snapshot(), reference);
          tearDown();
        },
        limit, failCount);
  }
  int width_ = 0;
  int height_ = 0;
};

constexpr double kPi = 3.14159265358979323846;

// Whether the tests run under the address sanitiser, where each call costs
// several times as much: long sweeps sample their cases there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// The records behind the current context and surface (null unless a pair is
// current), for what the API does not show.
inline Context* ctx() { return contextCurrent(); }
inline DrawingSurface* currentSurface() {
  Context* context;
  DrawingSurface* surface;
  contextGetCurrent(&context, &surface);
  return surface;
}
// The record behind a context of the private API.
inline Context* asContext(ZNContext* context) { return reinterpret_cast<Context*>(context); }

// What draws left in a ramp table: whether it is current and complete, how
// many entries it counts as filled alone while partial (a complete table
// no longer reads the count), which entries it holds and their words.
// Entries a draw left pending count as the table holds them once stored:
// their words are worked out here, the table left as it is.
inline std::vector<u32> rampTableState(const RampTableKey& table) {
  u32 filled[kColorRampSize / 32];
  std::copy(std::begin(table.filled), std::end(table.filled), filled);
  // Pending reads count as entries filled alone once stored.
  u32 alone = table.filledAlone + (table.complete ? 0u : table.pendingReads);
  std::vector<u32> pendingWords(table.pendingCount + 8);
  if (!table.complete && table.pendingCount != 0) {
    // A stale table keeps what it held, its words no longer shown.
    if (table.current) gradientRampEntriesWords(&table, table.pending, table.pendingCount, pendingWords.data());
    for (u32 j = 0; j < table.pendingCount; ++j) {
      const u32 k = table.pending[j];
      alone += ~filled[k >> 5] >> (k & 31) & 1u;
      filled[k >> 5] |= 1u << (k & 31);
    }
  }
  std::vector<u32> state{static_cast<u32>(table.current), static_cast<u32>(table.complete),
                         table.complete ? 0u : alone};
  state.insert(state.end(), std::begin(filled), std::end(filled));
  if (!table.current || !table.pixels) return state;
  for (u32 k = 0; k < kColorRampSize; ++k) {
    if (!(filled[k >> 5] >> (k & 31) & 1u)) continue;
    u32 word = table.pixels[k];
    // The last pending word of an entry is the one its store leaves.
    if (!table.complete)
      for (u32 j = 0; j < table.pendingCount; ++j)
        if (table.pending[j] == k) word = pendingWords[j];
    state.push_back(word);
  }
  return state;
}

// Whether the table a rampTableState came from was complete.
inline bool rampStateComplete(const std::vector<u32>& state) { return state[1] != 0; }

// The state of every ramp table of a paint, one after the other.
inline std::vector<u32> rampTablesState(VGPaint handle) {
  std::vector<u32> state;
  for (const RampTableKey& table : paintFromHandle(ctx(), handle)->ramps.built) {
    const std::vector<u32> one = rampTableState(table);
    state.insert(state.end(), one.begin(), one.end());
  }
  return state;
}

// ---------------------------------------------------------------------------
// Paths and paints, made in the current context

// Segments and their coordinates, as vgAppendPathData takes them.
struct PathData {
  std::vector<VGubyte> commands;
  std::vector<VGfloat> values;
};

// A path of float coordinates (scale 1, bias 0) holding the segments.
inline VGPath pathOf(const std::vector<VGubyte>& commands, const std::vector<VGfloat>& values,
                     VGbitfield capabilities = VG_PATH_CAPABILITY_ALL) {
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, capabilities);
  EXPECT_NE(path, VG_INVALID_HANDLE);
  if (!commands.empty()) vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), values.data());
  return path;
}
inline VGPath pathOf(const PathData& data, VGbitfield capabilities = VG_PATH_CAPABILITY_ALL) {
  return pathOf(data.commands, data.values, capabilities);
}

// `count` random commands of the kinds given (each absolute or relative at
// random, a close as it is), with their coordinates drawn from `value`.
inline PathData randomPathData(std::mt19937& rng, const std::vector<VGubyte>& kinds, u32 count,
                               const std::function<VGfloat()>& value) {
  PathData data;
  for (u32 i = 0; i < count; ++i) {
    const VGubyte kind = kinds[rng() % kinds.size()];
    const VGubyte command = kind == VG_CLOSE_PATH ? kind : static_cast<VGubyte>(kind | (rng() % 2));
    data.commands.push_back(command);
    const int n = kind == VG_CLOSE_PATH                                               ? 0
                  : (kind == VG_HLINE_TO || kind == VG_VLINE_TO)                      ? 1
                  : (kind == VG_QUAD_TO || kind == VG_SCUBIC_TO)                      ? 4
                  : kind == VG_CUBIC_TO                                               ? 6
                  : (kind == VG_MOVE_TO || kind == VG_LINE_TO || kind == VG_SQUAD_TO) ? 2
                                                                                      : 5;  // the arcs
    for (int k = 0; k < n; ++k) data.values.push_back(value());
  }
  return data;
}

// A rectangle from (x, y), w by h, with corners rounded to radius r by cubic
// quarter circles, as absolute commands: move, then line and corner in turn,
// closed.
inline PathData roundedRectangleData(float x, float y, float w, float h, float r) {
  constexpr float kKappa = 0.55228475f;  // a quarter circle's control distance
  const float k = r * kKappa;
  PathData data;
  const auto add = [&data](VGubyte command, std::initializer_list<float> values) {
    data.commands.push_back(command);
    data.values.insert(data.values.end(), values);
  };
  add(VG_MOVE_TO_ABS, {x + r, y});
  add(VG_LINE_TO_ABS, {x + w - r, y});
  add(VG_CUBIC_TO_ABS, {x + w - r + k, y, x + w, y + r - k, x + w, y + r});
  add(VG_LINE_TO_ABS, {x + w, y + h - r});
  add(VG_CUBIC_TO_ABS, {x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h});
  add(VG_LINE_TO_ABS, {x + r, y + h});
  add(VG_CUBIC_TO_ABS, {x + r - k, y + h, x, y + h - r + k, x, y + h - r});
  add(VG_LINE_TO_ABS, {x, y + r});
  add(VG_CUBIC_TO_ABS, {x, y + r - k, x + r - k, y, x + r, y});
  add(VG_CLOSE_PATH, {});
  return data;
}

// Empties the path (every capability kept) and appends the segments, as an
// application redrawing a shape rebuilds its path.
inline void pathRefill(VGPath path, const PathData& data) {
  vgClearPath(path, VG_PATH_CAPABILITY_ALL);
  vgAppendPathData(path, static_cast<VGint>(data.commands.size()), data.commands.data(), data.values.data());
}

// Polygons in user coordinates.
struct Pt {
  float x, y;
};
using Contour = std::vector<Pt>;
using Shape = std::vector<Contour>;

// The axis-aligned rectangle from (x0, y0) to (x1, y1), counter-clockwise
// when x0 < x1 and y0 < y1.
inline Contour rectangle(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The segments of an open polyline, or of a closed polygon, through points
// with x and y.
template <typename Point>
void appendPolyline(PathData* data, const std::vector<Point>& points, bool closed) {
  for (size_t i = 0; i < points.size(); ++i) {
    data->commands.push_back(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS);
    data->values.push_back(points[i].x);
    data->values.push_back(points[i].y);
  }
  if (closed) data->commands.push_back(VG_CLOSE_PATH);
}

// A path of closed polygons (every capability).
template <typename Point>
VGPath makePolygonPath(const std::vector<std::vector<Point>>& polygons) {
  PathData data;
  for (const std::vector<Point>& polygon : polygons) appendPolyline(&data, polygon, true);
  return pathOf(data);
}
inline VGPath makePolygonPath(const Shape& shape) { return makePolygonPath<Pt>(shape); }

// A colour paint of the non-premultiplied sRGBA colour.
inline VGPaint colorPaint(const VGfloat (&rgba)[4]) {
  VGPaint paint = vgCreatePaint();
  vgSetParameterfv(paint, VG_PAINT_COLOR, 4, rgba);
  return paint;
}

// ---------------------------------------------------------------------------
// Exact pixel areas of polygons

// The area of every pixel of a width x height surface (y up, row y at
// y * width, 0 to 1) covered by closed polygons under each fill rule,
// computed in double precision: every pixel row is cut into strips at the
// vertex and crossing heights inside it, so that no two edges cross inside
// a strip, and each span of a strip is integrated exactly per pixel column.
struct PixelAreas {
  std::vector<double> evenOdd;
  std::vector<double> nonZero;
};

namespace pixel_areas {

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  int direction;          // +1 when the polygon runs upward along it
  double xAt(double y) const { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); }
};

// The mean over a strip of clamp(x, c, c + 1) - c for x running linearly
// from xa to xb: the integral of that clamp over x, divided by the run.
inline double columnMean(double xa, double xb, double c) {
  auto integral = [c](double x) {
    const double u = x - c;
    return u <= 0.0 ? 0.0 : u >= 1.0 ? u - 0.5 : 0.5 * u * u;
  };
  if (std::fabs(xb - xa) < 1e-7) return std::clamp(0.5 * (xa + xb) - c, 0.0, 1.0);
  return (integral(xb) - integral(xa)) / (xb - xa);
}

// Adds sign * (the area of the strip right of the edge, per column) to a
// row: a part per column the edge passes, the strip height to every column
// right of it through the running delta.
inline void addEdge(std::vector<double>* partial, std::vector<double>* delta, int width, double xa, double xb,
                    double height, double sign) {
  const int first = static_cast<int>(std::floor(std::min(xa, xb)));
  const int last = static_cast<int>(std::floor(std::max(xa, xb)));
  for (int c = std::max(first, 0); c <= std::min(last, width - 1); ++c)
    (*partial)[c] += sign * height * (1.0 - columnMean(xa, xb, c));
  const int right = std::max(last + 1, 0);
  if (right < width) (*delta)[right] += sign * height;
}

}  // namespace pixel_areas

template <typename Point>
PixelAreas exactPixelAreas(const std::vector<std::vector<Point>>& polygons, int width, int height) {
  using pixel_areas::Edge;
  std::vector<Edge> edges;
  for (const std::vector<Point>& polygon : polygons) {
    for (size_t i = 0; i < polygon.size(); ++i) {
      const double ax = polygon[i].x, ay = polygon[i].y;
      const double bx = polygon[(i + 1) % polygon.size()].x, by = polygon[(i + 1) % polygon.size()].y;
      if (ay < by) edges.push_back({ax, ay, bx, by, 1});
      if (ay > by) edges.push_back({bx, by, ax, ay, -1});
    }
  }
  // The heights where strips must end, by pixel row: vertices and proper
  // crossings.
  std::vector<std::vector<double>> cuts(static_cast<size_t>(std::max(height, 0)));
  auto cutAt = [&cuts, height](double y) {
    const int row = static_cast<int>(std::floor(y));
    if (row >= 0 && row < height && y > row) cuts[static_cast<size_t>(row)].push_back(y);
  };
  for (size_t a = 0; a < edges.size(); ++a) {
    const Edge& p = edges[a];
    cutAt(p.y0);
    cutAt(p.y1);
    for (size_t b = a + 1; b < edges.size(); ++b) {
      const Edge& q = edges[b];
      if (q.y0 >= p.y1 || p.y0 >= q.y1) continue;
      const double ux = p.x1 - p.x0, uy = p.y1 - p.y0, vx = q.x1 - q.x0, vy = q.y1 - q.y0;
      const double den = ux * vy - uy * vx;
      if (den == 0.0) continue;
      const double t = ((q.x0 - p.x0) * vy - (q.y0 - p.y0) * vx) / den;
      const double s = ((q.x0 - p.x0) * uy - (q.y0 - p.y0) * ux) / den;
      if (t > 0.0 && t < 1.0 && s > 0.0 && s < 1.0) cutAt(p.y0 + t * uy);
    }
  }
  PixelAreas out;
  out.evenOdd.assign(static_cast<size_t>(width) * height, 0.0);
  out.nonZero.assign(static_cast<size_t>(width) * height, 0.0);
  std::vector<double> partial[2], delta[2];
  std::vector<const Edge*> inRow, active;
  for (int row = 0; row < height; ++row) {
    inRow.clear();
    for (const Edge& e : edges)
      if (e.y0 < row + 1 && e.y1 > row) inRow.push_back(&e);
    if (inRow.empty()) continue;
    for (int rule = 0; rule < 2; ++rule) {
      partial[rule].assign(static_cast<size_t>(width), 0.0);
      delta[rule].assign(static_cast<size_t>(width), 0.0);
    }
    std::vector<double>& ys = cuts[static_cast<size_t>(row)];
    ys.push_back(row);
    ys.push_back(row + 1);
    std::sort(ys.begin(), ys.end());
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
      const double ya = ys[k], yb = ys[k + 1], strip = yb - ya;
      if (strip < 1e-12) continue;
      const double ym = 0.5 * (ya + yb);
      active.clear();
      for (const Edge* e : inRow)
        if (e->y0 < ym && e->y1 > ym) active.push_back(e);
      std::sort(active.begin(), active.end(), [ym](const Edge* a, const Edge* b) { return a->xAt(ym) < b->xAt(ym); });
      int winding = 0;
      for (const Edge* e : active) {
        const int before = winding;
        winding += e->direction;
        // A span is the area right of its opening edge less the area right
        // of its closing edge.
        const bool changes[2] = {true, (before == 0) != (winding == 0)};
        const double sign[2] = {(before & 1) ? -1.0 : 1.0, before == 0 ? 1.0 : -1.0};
        for (int rule = 0; rule < 2; ++rule) {
          if (changes[rule])
            pixel_areas::addEdge(&partial[rule], &delta[rule], width, e->xAt(ya), e->xAt(yb), strip, sign[rule]);
        }
      }
    }
    for (int rule = 0; rule < 2; ++rule) {
      std::vector<double>& area = rule == 0 ? out.evenOdd : out.nonZero;
      double running = 0.0;
      for (int c = 0; c < width; ++c) {
        running += delta[rule][c];
        area[static_cast<size_t>(row) * width + c] = running + partial[rule][c];
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Tests over a table of rows
//
// ROW_TEST and INSTANTIATE_ROWS stand for TEST_P and INSTANTIATE_TEST_SUITE_P
// over ValuesIn(table) named by each row's `name`: one test per row and
// body, named Prefix/Fixture.Body/name, whose GetParam() is that row. They
// register the tests directly, where the parameterised-suite templates cost
// seconds of compile time per suite (several times more with the
// sanitisers).
//
//   struct WidthRow { const char* name; float width; double area; };
//   const WidthRow kWidthRows[] = {{"thin", 0.5f, 5.0}, {"wide", 8.0f, 80.0}};
//   class StrokeWidthTest : public RowTest<WidthRow> {};   // or RowTest<WidthRow, SomeFixture>
//   ROW_TEST(StrokeWidthTest, CoversItsArea) { ... GetParam().width ... }
//   INSTANTIATE_ROWS(Widths, StrokeWidthTest, kWidthRows);
//
// The table is an array or a vector (a temporary one is kept alive). A
// fixture's INSTANTIATE_ROWS comes after all its ROW_TESTs; a fixture may be
// instantiated several times under different prefixes.
template <typename Row, typename Base = ::testing::Test>
class RowTest : public Base {
 public:
  using RowType = Row;
  const Row& GetParam() const { return *row_; }
  void setRow(const Row* row) { row_ = row; }

 private:
  const Row* row_ = nullptr;
};

namespace row_tests {

inline const char* nameOf(const char* name) { return name; }
inline const char* nameOf(const std::string& name) { return name.c_str(); }

// What a PrintTo(row, stream) beside the row's type says of it, which gtest
// lists and reports as the test's parameter; nothing without one.
template <typename Row>
concept Printable = requires(const Row& row, std::ostream* os) {
  PrintTo(row, os);
};

template <typename Row>
std::string describe(const Row& row) {
  if constexpr (Printable<Row>) {
    std::ostringstream text;
    PrintTo(row, &text);
    return text.str();
  } else {
    return {};
  }
}

[[noreturn]] inline void misuse(const std::string& what, const char* fixture) {
  std::fprintf(stderr, "row tests of %s: %s\n", fixture, what.c_str());
  std::abort();
}

// One ROW_TEST: registers its body for one row.
struct Body {
  const char* name;
  const char* file;
  int line;
  void (*add)(const char* suite, const char* test, const char* value, const char* file, int line, const void* row);
};

// The bodies of one fixture, in the order of their ROW_TESTs, and whether
// an INSTANTIATE_ROWS has registered them.
struct Bodies {
  std::vector<Body> list;
  bool instantiated = false;
};

template <typename Fixture>
Bodies& bodiesOf() {
  static Bodies bodies;
  return bodies;
}

template <typename Fixture, typename Test>
void addTest(const char* suite, const char* test, const char* value, const char* file, int line, const void* row) {
  using Row = typename Fixture::RowType;
  ::testing::RegisterTest(suite, test, nullptr, value, file, line, [row = static_cast<const Row*>(row)]() -> Fixture* {
    Test* made = new Test;
    made->setRow(row);
    return made;
  });
}

// Fails the run when a fixture has bodies but no INSTANTIATE_ROWS, whose
// tests would otherwise silently not exist.
class InstantiatedCheck : public ::testing::Environment {
 public:
  InstantiatedCheck(const char* fixture, const Bodies* bodies) : fixture_(fixture), bodies_(bodies) {}
  void SetUp() override {
    EXPECT_TRUE(bodies_->instantiated) << "ROW_TESTs of " << fixture_ << " without INSTANTIATE_ROWS";
  }

 private:
  const char* fixture_;
  const Bodies* bodies_;
};

inline int addBody(Bodies* bodies, const char* fixture, const Body& body) {
  if (bodies->instantiated) misuse("a ROW_TEST after INSTANTIATE_ROWS would never run", fixture);
  if (bodies->list.empty()) ::testing::AddGlobalTestEnvironment(new InstantiatedCheck(fixture, bodies));
  bodies->list.push_back(body);
  return 0;
}

// Registers every body once per row, after checking the names as gtest
// checks parameterised tests: letters, digits and underscores, each name
// used once. Row i is at rows + i * stride.
inline int addRows(Bodies* bodies, const char* prefix, const char* fixture, const std::vector<std::string>& names,
                   const std::vector<std::string>& values, const char* rows, size_t stride) {
  if (bodies->list.empty()) misuse("INSTANTIATE_ROWS before any ROW_TEST", fixture);
  bodies->instantiated = true;
  for (size_t i = 0; i < names.size(); ++i) {
    bool valid = !names[i].empty();
    for (char c : names[i]) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!valid) misuse("the row name '" + names[i] + "' is not letters, digits and _", fixture);
    for (size_t j = 0; j < i; ++j) {
      if (names[j] == names[i]) misuse("two rows are named '" + names[i] + "'", fixture);
    }
  }
  const std::string suite = std::string(prefix) + "/" + fixture;
  for (const Body& body : bodies->list) {
    for (size_t i = 0; i < names.size(); ++i) {
      body.add(suite.c_str(), (std::string(body.name) + "/" + names[i]).c_str(),
               values[i].empty() ? nullptr : values[i].c_str(), body.file, body.line, rows + i * stride);
    }
  }
  return 0;
}

template <typename Fixture, typename Rows>
int instantiate(const char* prefix, const char* fixture, const Rows& rows) {
  using Row = typename Fixture::RowType;
  const Row* first = std::data(rows);
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (size_t i = 0; i < std::size(rows); ++i) {
    names.push_back(nameOf(first[i].name));
    values.push_back(describe(first[i]));
  }
  return addRows(&bodiesOf<Fixture>(), prefix, fixture, names, values, reinterpret_cast<const char*>(first),
                 sizeof(Row));
}

}  // namespace row_tests

#define ROW_TEST(Fixture, Name)                                                                                  \
  class Fixture##_##Name##_RowTest final : public Fixture {                                                      \
   public:                                                                                                       \
    void TestBody() override;                                                                                    \
  };                                                                                                             \
  [[maybe_unused]] const int Fixture##_##Name##_row_test =                                                       \
      row_tests::addBody(&row_tests::bodiesOf<Fixture>(), #Fixture,                                              \
                         {#Name, __FILE__, __LINE__, &row_tests::addTest<Fixture, Fixture##_##Name##_RowTest>}); \
  void Fixture##_##Name##_RowTest::TestBody()

// The table is bound to a reference first: a temporary vector then lives as
// long as the tests that point into it.
#define INSTANTIATE_ROWS(Prefix, Fixture, rows)          \
  const auto& Prefix##_##Fixture##_table = rows;         \
  [[maybe_unused]] const int Prefix##_##Fixture##_rows = \
      row_tests::instantiate<Fixture>(#Prefix, #Fixture, Prefix##_##Fixture##_table)

// ---------------------------------------------------------------------------
// Blend formulas in real arithmetic

// The blend of premultiplied words by the formula of `mode` evaluated in
// double precision, byte by byte (index 0 blue, 1 green, 2 red, 3 alpha),
// each limited to 0..255: every product x·y/255 exact, every quotient and
// square root exact. With `stencil` each byte of srcAlpha is the source
// alpha that weights its channel of the destination (the stencil blend);
// otherwise that is Sa everywhere. A value that is no blend mode gives the
// source. For words whose colour exceeds their alpha the library's packed
// sums pass carries between bytes, which this reference does not model.
struct RealPixel {
  double c[4];
};

// Every blend mode in blend-index order, and the 22 that draw (all but
// Clear and Dst).
inline constexpr VGBlendMode kEveryBlendMode[24] = {
    VG_BLEND_SRC,
    VG_BLEND_SRC_OVER,
    VG_BLEND_DST_OVER,
    VG_BLEND_SRC_IN,
    VG_BLEND_DST_IN,
    VG_BLEND_MULTIPLY,
    VG_BLEND_SCREEN,
    VG_BLEND_DARKEN,
    VG_BLEND_LIGHTEN,
    VG_BLEND_ADDITIVE,
    VG_BLEND_CLEAR_BRL,
    VG_BLEND_DST_BRL,
    VG_BLEND_SRC_OUT_BRL,
    VG_BLEND_DST_OUT_BRL,
    VG_BLEND_SRC_ATOP_BRL,
    VG_BLEND_DST_ATOP_BRL,
    VG_BLEND_XOR_BRL,
    VG_BLEND_OVERLAY_BRL,
    VG_BLEND_COLOR_DODGE_BRL,
    VG_BLEND_COLOR_BURN_BRL,
    VG_BLEND_HARD_LIGHT_BRL,
    VG_BLEND_SOFT_LIGHT_BRL,
    VG_BLEND_DIFFERENCE_BRL,
    VG_BLEND_EXCLUSION_BRL,
};
inline const std::vector<VGBlendMode>& drawingBlendModes() {
  static const std::vector<VGBlendMode> modes = [] {
    std::vector<VGBlendMode> out;
    for (VGBlendMode m : kEveryBlendMode)
      if (m != VG_BLEND_CLEAR_BRL && m != VG_BLEND_DST_BRL) out.push_back(m);
    return out;
  }();
  return modes;
}

inline RealPixel blendReal(i32 mode, u32 src, u32 dst, u32 srcAlpha = 0, bool stencil = false) {
  const double sa = static_cast<double>(src >> 24), da = static_cast<double>(dst >> 24);
  const auto m = [](double x, double a) { return x * a / 255.0; };
  RealPixel out{};
  for (int k = 0; k < 4; ++k) {
    const u32 shift = 8u * static_cast<u32>(k);
    const bool alpha = k == 3;
    const double s = static_cast<double>((src >> shift) & 0xFFu), d = static_cast<double>((dst >> shift) & 0xFFu);
    const double a = stencil ? static_cast<double>((srcAlpha >> shift) & 0xFFu) : sa;
    const double u = m(s, 255.0 - da), v = m(d, 255.0 - a), x = u + v;
    const double over = sa + m(da, 255.0 - a);  // the alpha of the separable modes
    double r = 0.0;
    switch (mode) {
      case VG_BLEND_SRC:
        r = s;
        break;
      case VG_BLEND_SRC_OVER:
        r = s + v;
        break;
      case VG_BLEND_DST_OVER:
        r = d + u;
        break;
      case VG_BLEND_SRC_IN:
        r = m(s, da);
        break;
      case VG_BLEND_DST_IN:
        r = m(d, a);
        break;
      case VG_BLEND_MULTIPLY:
        r = alpha ? over : x + m(s, d);
        break;
      case VG_BLEND_SCREEN:
        r = s + m(255.0 - s, d);
        break;
      case VG_BLEND_DARKEN:
        r = std::min(s + v, d + u);
        break;
      case VG_BLEND_LIGHTEN:
        r = std::max(s + v, d + u);
        break;
      case VG_BLEND_ADDITIVE:
        r = s + d;
        break;
      case VG_BLEND_CLEAR_BRL:
        r = 0.0;
        break;
      case VG_BLEND_DST_BRL:
        r = d;
        break;
      case VG_BLEND_SRC_OUT_BRL:
        r = u;
        break;
      case VG_BLEND_DST_OUT_BRL:
        r = v;
        break;
      case VG_BLEND_SRC_ATOP_BRL:
        r = alpha ? da : m(s, da) + v;
        break;
      case VG_BLEND_DST_ATOP_BRL:
        r = alpha ? sa : m(d, a) + u;
        break;
      case VG_BLEND_XOR_BRL:
        r = u + v;
        break;
      case VG_BLEND_OVERLAY_BRL:
      case VG_BLEND_HARD_LIGHT_BRL: {
        const bool first = mode == VG_BLEND_OVERLAY_BRL ? 2.0 * d < da : 2.0 * s < a;
        r = alpha ? over : first ? x + 2.0 * m(s, d) : x + 2.0 * (m(s, da) + m(d, a)) - m(a, da) - 2.0 * m(s, d);
        break;
      }
      case VG_BLEND_COLOR_DODGE_BRL:
        r = alpha ? over : (m(d, a) < m(a - s, da) ? x + m(d, a) * a / (a - s) : x + m(a, da));
        break;
      case VG_BLEND_COLOR_BURN_BRL: {
        const double y = m(s, da) + m(d, a) - m(a, da);
        r = alpha ? over : (y > 0.0 && s > 0.0 ? x + y * a / s : x);
        break;
      }
      case VG_BLEND_SOFT_LIGHT_BRL: {
        const double b = x + m(d, a), l = 2.0 * s - a;
        const double e = m(static_cast<double>((static_cast<i32>(da) - static_cast<i32>(d)) & 0xFF), d);
        r = alpha        ? over
            : l < 0.0    ? b - e * l / (da + 1.0)
            : 8 * d > da ? b + (std::sqrt(d * da) - d) * l / 255.0
                         : b + (8.0 * d - 3.0 * da) * l * e / (da * da + 1.0);
        break;
      }
      case VG_BLEND_DIFFERENCE_BRL:
        r = alpha ? sa + m(da, 255.0 - sa) : s + d - 2.0 * std::min(m(s, da), m(d, a));
        break;
      case VG_BLEND_EXCLUSION_BRL:
        r = alpha ? sa + m(da, 255.0 - sa) : m(d, 255.0 - s) + m(s, 255.0 - d);
        break;
      default:
        r = s;
        break;
    }
    out.c[k] = std::clamp(r, 0.0, 255.0);
  }
  return out;
}

// The largest distance of a word's bytes from a real pixel.
inline double realDistance(u32 word, const RealPixel& p) {
  double worst = 0.0;
  for (int k = 0; k < 4; ++k)
    worst = std::max(worst, std::fabs(static_cast<double>((word >> (8 * k)) & 0xFFu) - p.c[k]));
  return worst;
}

// ---------------------------------------------------------------------------
// Images, made in the current context

// The 40 image formats: the 15 base formats, then the channel-order
// variants (ARGB, BGRA, ABGR).
inline const std::vector<VGImageFormat>& everyImageFormat() {
  static const std::vector<VGImageFormat> formats = [] {
    std::vector<VGImageFormat> list;
    for (int base = VG_sRGBX_8888; base <= VG_A_4; ++base) list.push_back(static_cast<VGImageFormat>(base));
    // The 32-bit, 5551 and 4444 formats come in every order, 565 as BGR too.
    for (int order : {1 << 6, 1 << 7, 3 << 6}) {
      for (int base : {0, 1, 2, 3, 4, 5, 7, 8, 9})
        if (base != VG_sRGB_565 || order == 1 << 7) list.push_back(static_cast<VGImageFormat>(base | order));
    }
    return list;
  }();
  return formats;
}

// Bits per pixel of an image format, from its base format.
inline int imageFormatBits(VGImageFormat format) {
  switch (format & 15) {
    case VG_sRGB_565:
    case VG_sRGBA_5551:
    case VG_sRGBA_4444:
      return 16;
    case VG_sL_8:
    case VG_lL_8:
    case VG_A_8:
      return 8;
    case VG_A_4:
      return 4;
    case VG_BW_1:
    case VG_A_1:
      return 1;
    default:
      return 32;
  }
}

// Bytes of a row of `width` pixels, rounded up to whole 32-bit words so
// that every row of a buffer is aligned for any format.
inline int imageRowStride(VGImageFormat format, int width) { return (width * imageFormatBits(format) + 31) / 32 * 4; }

// Image pixels in application memory: rows of `stride` bytes, row 0 the
// bottom row, in a word-aligned buffer.
struct ImageData {
  VGImageFormat format;
  int width;
  int height;
  int stride;
  std::vector<u32> words;
  u8* bytes() { return reinterpret_cast<u8*>(words.data()); }
  const u8* bytes() const { return reinterpret_cast<const u8*>(words.data()); }
  u8* row(int y) { return bytes() + static_cast<size_t>(y) * stride; }
  const u8* row(int y) const { return bytes() + static_cast<size_t>(y) * stride; }
  // Pixel x of row y as an integer (the low bits for narrow formats).
  u32 pixel(int x, int y) const {
    const int bits = imageFormatBits(format);
    const u8* r = row(y);
    if (bits >= 8) {
      u32 v = 0;
      std::memcpy(&v, r + static_cast<size_t>(x) * (bits / 8), static_cast<size_t>(bits / 8));
      return v;
    }
    const int bit = x * bits;
    return (r[bit / 8] >> (bit % 8)) & ((1u << bits) - 1);
  }
  void setPixel(int x, int y, u32 value) {
    const int bits = imageFormatBits(format);
    u8* r = row(y);
    if (bits >= 8) {
      std::memcpy(r + static_cast<size_t>(x) * (bits / 8), &value, static_cast<size_t>(bits / 8));
      return;
    }
    const int bit = x * bits;
    const u32 mask = ((1u << bits) - 1) << (bit % 8);
    r[bit / 8] = static_cast<u8>((r[bit / 8] & ~mask) | ((value << (bit % 8)) & mask));
  }
};

// A buffer for width x height pixels of the format, every byte `fill`.
inline ImageData imageData(VGImageFormat format, int width, int height, u8 fill = 0) {
  ImageData data{format, width, height, imageRowStride(format, width), {}};
  data.words.assign(static_cast<size_t>(data.stride / 4) * height, fill * 0x01010101u);
  return data;
}

// The same filled with pseudo-random bytes of the seed.
inline ImageData randomImageData(VGImageFormat format, int width, int height, u32 seed) {
  ImageData data = imageData(format, width, height);
  u32 state = seed * 2654435761u + 1;
  for (u32& word : data.words) {
    state = state * 1664525u + 1013904223u;
    word = state ^ (state >> 15);
  }
  return data;
}

// A new image of the data's format and size holding the data.
inline VGImage imageFromData(const ImageData& data, VGbitfield quality = VG_IMAGE_QUALITY_BETTER) {
  VGImage image = vgCreateImage(data.format, data.width, data.height, quality);
  EXPECT_NE(image, VG_INVALID_HANDLE);
  vgImageSubData(image, data.bytes(), data.stride, data.format, 0, 0, data.width, data.height);
  return image;
}

// A rectangle of an image read in `format`.
inline ImageData readImage(VGImage image, VGImageFormat format, int x, int y, int width, int height) {
  ImageData data = imageData(format, width, height);
  vgGetImageSubData(image, data.bytes(), data.stride, format, x, y, width, height);
  return data;
}

// Gradient paints of one type and spread, one per way a test draws (two
// ways that must not share a paint's ramp tables).
inline void gradientPaintsMake(VGPaintType type, VGColorRampSpreadMode spread, VGPaint paints[2]) {
  for (int k = 0; k < 2; ++k) {
    paints[k] = vgCreatePaint();
    vgSetParameteri(paints[k], VG_PAINT_TYPE, type);
    vgSetParameteri(paints[k], VG_PAINT_COLOR_RAMP_SPREAD_MODE, spread);
  }
}

// A pattern paint of the image with the tiling mode, set as the fill paint
// (the context's fill slot keeps it).
inline VGPaint patternPaint(VGImage image, VGint tiling) {
  VGPaint paint = vgCreatePaint();
  vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
  vgSetParameteri(paint, VG_PAINT_PATTERN_TILING_MODE, tiling);
  vgPaintPattern(paint, image);
  vgSetPaint(paint, VG_FILL_PATH);
  return paint;
}

// ---------------------------------------------------------------------------
// Span fillers driven directly

// A surface stand-in for calling span fillers: width x height words of the
// format with a mask plane, and a coverage row whose cells outside the span
// hold a sentinel, so that stray reads and writes show.
struct SpanBench {
  static constexpr u32 kSentinel = 0x5A5A5A5Au;
  SurfacePixels s{};
  std::vector<u32> pixels;
  std::vector<u8> mask;
  std::vector<i32> cells;
  SpanBench(i32 width, i32 height, i32 format) {
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    mask.assign(pixels.size(), 255);
    cells.assign(kCoverageRowCells, static_cast<i32>(kSentinel));
    s.width = width;
    s.height = height;
    s.pixels = pixels.data();
    s.maskPlane = mask.data();
    s.stride = width * 4;
    s.format = format;
  }
  // The index of device pixel (x, y), y up.
  size_t index(i32 x, i32 y) const { return static_cast<size_t>(s.height - 1 - y) * s.width + x; }
  // Cells of a span whose running sums are `sums` (one per pixel), as a scan
  // converter leaves them: the last delta in cell xLast + 1.
  void setSums(i32 xFirst, const std::vector<i32>& sums) {
    i32 previous = 0;
    for (size_t i = 0; i < sums.size(); ++i) {
      cells[xFirst + i] = sums[i] - previous;
      previous = sums[i];
    }
    cells[xFirst + sums.size()] = -previous;
  }
  // 1 when every cell of the span and the one after it is 0 and every other
  // cell still holds the sentinel.
  bool cellsCleared(i32 xFirst, i32 xLast) const {
    for (i32 x = 0; x < static_cast<i32>(cells.size()); ++x) {
      const bool inside = x >= xFirst && x <= xLast + 1;
      if (cells[x] != (inside ? 0 : static_cast<i32>(kSentinel))) return false;
    }
    return true;
  }
};

// A running sum of one of the classes the span frame treats apart: none,
// full, just below full, weight 0 but not 0, and any other.
inline i32 randomSum(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0:
      return 0;
    case 1:
      return kCoverageFull;
    case 2:
      return kCoverageFull - 1;
    case 3:
      return static_cast<i32>(rng() % (1u << 22));
    default:
      return static_cast<i32>(rng() % (static_cast<u32>(kCoverageFull) + 1));
  }
}

// Running sums for a span of n pixels in runs, as shapes leave them: runs
// of no cover, of full cover, of one partial cover (a shallow edge along
// the row), of sums rising or falling by steps, and of randomSum each. With
// `outOfContract`, some runs hold sums outside 0..2^30 that no scan
// converter gives, for fillers that must still agree word for word.
inline std::vector<i32> randomCoverageRuns(std::mt19937& rng, i32 n, bool outOfContract = false) {
  std::vector<i32> sums;
  while (static_cast<i32>(sums.size()) < n) {
    const i32 length = 1 + static_cast<i32>(rng() % (rng() % 4 == 0 ? 300u : 24u));
    const u32 kind = rng() % (outOfContract ? 6u : 5u);
    const i32 partial = static_cast<i32>(rng() % static_cast<u32>(kCoverageFull));
    const i32 step = static_cast<i32>(rng() % (1u << 25)) * (rng() % 2 ? 1 : -1);
    for (i32 k = 0; k < length && static_cast<i32>(sums.size()) < n; ++k) {
      switch (kind) {
        case 0:
          sums.push_back(0);
          break;
        case 1:
          sums.push_back(kCoverageFull);
          break;
        case 2:
          sums.push_back(partial);
          break;
        case 3:
          sums.push_back(static_cast<i32>(std::clamp<i64>(partial + static_cast<i64>(step) * k, 0, kCoverageFull)));
          break;
        case 4:
          sums.push_back(randomSum(rng));
          break;
        default:
          sums.push_back(rng() % 2 ? -static_cast<i32>(rng() % (1u << 28)) - 1
                                   : kCoverageFull + 1 + static_cast<i32>(rng() % (1u << 28)));
          break;
      }
    }
  }
  return sums;
}

// The view of an image's pixels on image data, as the samplers and fillers
// read them: the window of width x height at (x, y) inside the data (the
// whole data by default).
inline ImagePixels imagePixelsOf(ImageData& data, int x = 0, int y = 0, int width = -1, int height = -1) {
  ImagePixels view{};
  view.pixels = data.bytes();
  view.stride = data.stride;
  view.offsetX = x;
  view.offsetY = y;
  imagePixelsSetSize(&view, width < 0 ? data.width : width, height < 0 ? data.height : height);
  return view;
}

// ---------------------------------------------------------------------------
// Words and matrices in the forms the API takes

// An ARGB word (alpha in bits 24-31, then red, green, blue) in the channel
// order of a 32-bit image format, as image data holds it.
inline u32 argbInOrder(u32 argb, VGImageFormat format) {
  const u32 a = argb >> 24, r = (argb >> 16) & 0xFFu, g = (argb >> 8) & 0xFFu, b = argb & 0xFFu;
  switch ((format >> 6) & 3) {
    case 0:
      return r << 24 | g << 16 | b << 8 | a;  // RGBA
    case 2:
      return b << 24 | g << 16 | r << 8 | a;  // BGRA
    case 3:
      return a << 24 | b << 16 | g << 8 | r;  // ABGR
    default:
      return argb;  // ARGB
  }
}

// Loads a matrix given in rows (m0 m1 m2 / m3 m4 m5 / m6 m7 m8, the
// translation in m2 and m5) into the matrix of `mode`, which is left
// current; vgLoadMatrix takes the columns.
inline void loadMatrixRows(VGMatrixMode mode, const VGfloat* m) {
  vgSeti(VG_MATRIX_MODE, mode);
  const VGfloat columns[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
  vgLoadMatrix(columns);
}

// ---------------------------------------------------------------------------
// Vector code

// While alive, the library takes the paths it takes on processors without
// AVX2, whatever this one has.
class WithoutAvx2 {
 public:
  WithoutAvx2() : saved_(gCpuAvx2State) { gCpuAvx2State = 1; }
  ~WithoutAvx2() { gCpuAvx2State = saved_; }
  WithoutAvx2(const WithoutAvx2&) = delete;
  WithoutAvx2& operator=(const WithoutAvx2&) = delete;

 private:
  int saved_;
};

// ---------------------------------------------------------------------------
// Masks

// The mask of the current surface (premultiplied sRGB, with a mask plane) as
// drawing sees it: an opaque white VG_BLEND_SRC fill of the whole surface
// over transparent black under VG_MASKING leaves the four bytes of each
// pixel equal to its mask byte. Returns the bytes by device position (row y
// at y * width, y up) and fails the test where a pixel's bytes differ. The
// surface's pixels are overwritten; the state the fill changes (clear
// colour, masking, scissoring, blend mode, fill paint, path matrix) is put
// back.
inline std::vector<u8> maskThroughDrawing() {
  const int width = vgGetSurfaceWidthZN(), height = vgGetSurfaceHeightZN();
  VGfloat clearColor[4];
  vgGetfv(VG_CLEAR_COLOR, 4, clearColor);
  const VGint masking = vgGeti(VG_MASKING), scissoring = vgGeti(VG_SCISSORING), blend = vgGeti(VG_BLEND_MODE);
  const VGint matrixMode = vgGeti(VG_MATRIX_MODE);
  const VGPaint fillPaint = vgGetPaint(VG_FILL_PATH);
  VGfloat pathMatrix[9];
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgGetMatrix(pathMatrix);
  vgLoadIdentity();
  vgSeti(VG_SCISSORING, VG_FALSE);
  const VGfloat transparent[4] = {0, 0, 0, 0};
  vgSetfv(VG_CLEAR_COLOR, 4, transparent);
  vgClear(0, 0, width, height);
  const VGfloat white[4] = {1, 1, 1, 1};
  VGPaint paint = colorPaint(white);
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  vgSeti(VG_MASKING, VG_TRUE);
  VGPath path = makePolygonPath(Shape{rectangle(0, 0, static_cast<float>(width), static_cast<float>(height))});
  vgDrawPath(path, VG_FILL_PATH);
  vgDestroyPath(path);
  std::vector<u32> words(static_cast<size_t>(width) * height);
  vgReadPixels(words.data(), width * 4, VG_sARGB_8888_PRE, 0, 0, width, height);
  vgSetPaint(fillPaint, VG_FILL_PATH);
  vgDestroyPaint(paint);
  vgSeti(VG_MASKING, masking);
  vgSeti(VG_SCISSORING, scissoring);
  vgSeti(VG_BLEND_MODE, blend);
  vgSetfv(VG_CLEAR_COLOR, 4, clearColor);
  vgLoadMatrix(pathMatrix);
  vgSeti(VG_MATRIX_MODE, matrixMode);
  std::vector<u8> mask(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    mask[i] = static_cast<u8>(words[i] & 0xFFu);
    EXPECT_EQ(words[i], mask[i] * 0x01010101u) << "pixel " << i % width << ", " << i / width;
  }
  return mask;
}

// The mask plane of the current surface read directly, by device position
// as maskThroughDrawing gives it; empty for a surface without a plane.
inline std::vector<u8> maskPlaneBytes() {
  const DrawingSurface* surface = currentSurface();
  if (!surface || !surface->maskPlane) return {};
  const int width = surface->width, height = surface->height;
  std::vector<u8> mask(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(&mask[static_cast<size_t>(y) * width], surface->maskPlane + static_cast<size_t>(height - 1 - y) * width,
                static_cast<size_t>(width));
  return mask;
}

// A VG_A_8 image of width x height holding the bytes (row y at y * width,
// bottom row first).
inline VGImage alphaImageOf(int width, int height, const std::vector<u8>& bytes) {
  ImageData data = imageData(VG_A_8, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) data.setPixel(x, y, bytes[static_cast<size_t>(y) * width + x]);
  return imageFromData(data);
}

// Sets the mask of the whole current surface to the bytes (by device
// position) through vgMask VG_SET_MASK from a VG_A_8 image.
inline void setMaskTo(const std::vector<u8>& bytes) {
  const int width = vgGetSurfaceWidthZN(), height = vgGetSurfaceHeightZN();
  VGImage image = alphaImageOf(width, height, bytes);
  vgMask(image, VG_SET_MASK, 0, 0, width, height);
  vgDestroyImage(image);
}

// A mask operation on mask byte m and source (or coverage) byte s in real
// arithmetic.
inline double realMaskOperation(VGMaskOperation operation, double m, double s) {
  switch (operation) {
    case VG_CLEAR_MASK:
      return 0.0;
    case VG_FILL_MASK:
      return 255.0;
    case VG_SET_MASK:
      return s;
    case VG_UNION_MASK:
      return 255.0 - (255.0 - m) * (255.0 - s) / 255.0;
    case VG_INTERSECT_MASK:
      return m * s / 255.0;
    default:  // VG_SUBTRACT_MASK
      return m * (255.0 - s) / 255.0;
  }
}

// Whether a mask byte is the operation's result: exact where the real value
// is a whole number, else within one level of it.
inline bool maskByteMatches(int got, VGMaskOperation operation, int m, int s) {
  const double real = realMaskOperation(operation, m, s);
  if (real == std::floor(real)) return got == static_cast<int>(real);
  return std::fabs(got - real) <= 1.0;
}

// The same rounded to the nearest byte (never a tie: 255 is odd).
inline int roundedMaskOperation(VGMaskOperation operation, int m, int s) {
  return static_cast<int>(std::lround(realMaskOperation(operation, m, s)));
}

// a * b / 255 to the nearest integer for bytes a and b.
inline u32 roundedProduct(u32 a, u32 b) { return (2 * a * b + 255) / 510; }

// Every cell of the current context's coverage row is 0.
inline bool coverageRowIsClear() {
  const i32* cells = ctx()->rasterizer->coverageRow->cells;
  return std::all_of(cells, cells + kCoverageRowCells, [](i32 v) { return v == 0; });
}

// ---------------------------------------------------------------------------
// A model of the formats a mask is made from, written from their channel
// layouts rather than from the library's tables

// A channel of a pixel word: its lowest bit and its width (0 when absent).
struct ChannelField {
  int shift = 0;
  int bits = 0;
};

// Red, green, blue and alpha of a 16-bit or 32-bit format, laid out from
// the top bit down in the order the format's name gives (the X byte of the
// X formats in the alpha position, without hasAlpha).
struct FormatChannels {
  ChannelField red, green, blue, alpha;
  bool hasAlpha = false;
  bool premultiplied = false;
};

inline FormatChannels formatChannels(VGImageFormat format) {
  const int base = format & 15;
  const int order = (format >> 6) & 3;  // RGBA, ARGB, BGRA, ABGR
  int widths[4] = {8, 8, 8, 8};         // red, green, blue, alpha
  int total = 32;
  if (base == VG_sRGB_565) widths[0] = 5, widths[1] = 6, widths[2] = 5, widths[3] = 0, total = 16;
  if (base == VG_sRGBA_5551) widths[0] = widths[1] = widths[2] = 5, widths[3] = 1, total = 16;
  if (base == VG_sRGBA_4444) widths[0] = widths[1] = widths[2] = widths[3] = 4, total = 16;
  static const int kSequence[4][4] = {{0, 1, 2, 3}, {3, 0, 1, 2}, {2, 1, 0, 3}, {3, 2, 1, 0}};
  ChannelField channels[4];
  int top = total;
  for (int k = 0; k < 4; ++k) {
    const int c = kSequence[order][k];
    top -= widths[c];
    channels[c] = {top, widths[c]};
  }
  FormatChannels layout{channels[0], channels[1], channels[2], channels[3]};
  layout.hasAlpha = base == VG_sRGBA_8888 || base == VG_sRGBA_8888_PRE || base == VG_sRGBA_5551 ||
                    base == VG_sRGBA_4444 || base == VG_lRGBA_8888 || base == VG_lRGBA_8888_PRE;
  layout.premultiplied = base == VG_sRGBA_8888_PRE || base == VG_lRGBA_8888_PRE;
  return layout;
}

inline bool isSingleChannelFormat(VGImageFormat format) { return imageFormatBits(format) <= 8; }

// A channel value of `bits` bits widened to 8 bits by the multipliers of
// the depth rule: ceil(255 x 256 / (2^bits - 1)), then >> 8.
inline u32 widenTo8(u32 v, int bits) {
  switch (bits) {
    case 1:
      return v * 255;
    case 4:
      return v * 17;
    case 5:
      return (v * 2106) >> 8;
    case 6:
      return (v * 1037) >> 8;
    default:
      return v;
  }
}

inline u32 channelValue(u32 word, const ChannelField& c) {
  return widenTo8((word >> c.shift) & ((1u << c.bits) - 1), c.bits);
}

// The value vgMask reads from a stored pixel of the format: a set bit 255,
// a nibble times 17, a byte as it is, the alpha field of a 16-bit or 32-bit
// format (else its red field) widened to 8 bits.
inline int maskSourceValue(VGImageFormat format, u32 pixel) {
  if (isSingleChannelFormat(format)) return static_cast<int>(widenTo8(pixel, imageFormatBits(format)));
  const FormatChannels layout = formatChannels(format);
  return static_cast<int>(channelValue(pixel, layout.hasAlpha ? layout.alpha : layout.red));
}

// The mask value vgMaskZN sets from a stored pixel of a colour format: the
// rounded product of luminance and alpha of the colour as stored, 16-bit
// channels widened, formats without alpha opaque, premultiplied colours
// divided back by their alpha after clamping each channel to it.
inline int maskLuminanceValue(VGImageFormat format, u32 pixel) {
  const FormatChannels layout = formatChannels(format);
  const u32 a = layout.hasAlpha ? channelValue(pixel, layout.alpha) : 255;
  u32 rgb[3] = {channelValue(pixel, layout.red), channelValue(pixel, layout.green), channelValue(pixel, layout.blue)};
  if (layout.premultiplied) {
    const u64 reciprocal = a == 0 ? 0 : (255ull << 23) / a;
    for (u32& c : rgb) c = static_cast<u32>((std::min(c, a) * reciprocal) >> 23);
  }
  const u32 luma = (13933 * rgb[0] + 46871 * rgb[1] + 4732 * rgb[2]) >> 16;
  return static_cast<int>(roundedProduct(luma, a));
}

// ---------------------------------------------------------------------------
// Objects of every kind a mask call may be handed

enum class HandleKind {
  kLayer,           // a 12x10 mask layer, every byte 255
  kImage,           // an 8x8 VG_A_8 image, every byte 200
  kColourImage,     // an 8x8 VG_sRGBA_8888 image, opaque green
  kPath,            // the path of the rectangle from (1, 1) to (5, 5)
  kPaint,           // a paint
  kDestroyedLayer,  // the handle of a destroyed mask layer
  kDestroyedImage,  // the handle of a destroyed image
  kDestroyedPath,   // the handle of a destroyed path
  kNone,            // VG_INVALID_HANDLE
  kUnknown,         // a number no object ever had
  kBound,           // the image bound as the current surface (fixtures that bind one)
};

// One object of each kind, made in the current context; release() destroys
// them before the context goes.
struct HandleObjects {
  static constexpr int kLayerWidth = 12;
  static constexpr int kLayerHeight = 10;
  static constexpr u8 kImageValue = 200;
  static constexpr u8 kGreenLuminance = 182;

  VGMaskLayer layer = vgCreateMaskLayer(kLayerWidth, kLayerHeight);
  VGImage image = alphaImageOf(8, 8, std::vector<u8>(64, kImageValue));
  VGImage colour = [] {
    ImageData data = imageData(VG_sRGBA_8888, 8, 8);
    for (u32& word : data.words) word = 0x00FF00FFu;
    return imageFromData(data);
  }();
  VGPath path = makePolygonPath(Shape{rectangle(1, 1, 5, 5)});
  VGPaint paint = vgCreatePaint();
  VGMaskLayer destroyedLayer = [] {
    VGMaskLayer made = vgCreateMaskLayer(4, 4);
    vgDestroyMaskLayer(made);
    return made;
  }();
  VGImage destroyedImage = [] {
    VGImage made = vgCreateImage(VG_A_8, 4, 4, VG_IMAGE_QUALITY_BETTER);
    vgDestroyImage(made);
    return made;
  }();
  VGPath destroyedPath = [] {
    VGPath made = makePolygonPath(Shape{rectangle(1, 1, 5, 5)});
    vgDestroyPath(made);
    return made;
  }();
  VGImage bound = VG_INVALID_HANDLE;

  VGHandle of(HandleKind kind) const {
    switch (kind) {
      case HandleKind::kLayer:
        return layer;
      case HandleKind::kImage:
        return image;
      case HandleKind::kColourImage:
        return colour;
      case HandleKind::kPath:
        return path;
      case HandleKind::kPaint:
        return paint;
      case HandleKind::kDestroyedLayer:
        return destroyedLayer;
      case HandleKind::kDestroyedImage:
        return destroyedImage;
      case HandleKind::kDestroyedPath:
        return destroyedPath;
      case HandleKind::kNone:
        return VG_INVALID_HANDLE;
      case HandleKind::kUnknown:
        return 0x5EEDF00Du;
      default:
        return bound;
    }
  }
  void release() {
    vgDestroyMaskLayer(layer);
    vgDestroyImage(image);
    vgDestroyImage(colour);
    vgDestroyPath(path);
    vgDestroyPaint(paint);
  }
};

// ---------------------------------------------------------------------------
// Filters

// The colour matrix that changes nothing (columns: red, green, blue, alpha
// factors, then the offsets).
inline constexpr VGfloat kIdentityColorMatrix[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};

// The filter parameters of the current context: the working format (sRGB or
// linear, premultiplied or not) and the channel mask.
inline void setFilterFormat(bool linear, bool premultiplied, VGint channelMask = 15) {
  vgSeti(VG_FILTER_FORMAT_LINEAR, linear ? VG_TRUE : VG_FALSE);
  vgSeti(VG_FILTER_FORMAT_PREMULTIPLIED, premultiplied ? VG_TRUE : VG_FALSE);
  vgSeti(VG_FILTER_CHANNEL_MASK, channelMask);
}

// A filter result or working texel: four channels 0..255.
struct FilterRgba {
  u32 r, g, b, a;
};

// A VG_sRGBA_8888 word (red in the top byte) and back.
inline u32 rgbaWord(u32 r, u32 g, u32 b, u32 a) { return r << 24 | g << 16 | b << 8 | a; }
inline FilterRgba rgbaOf(u32 word) { return {word >> 24, (word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu}; }

// c x a / 255 to the nearest, as the library premultiplies.
inline u32 filterPremultiplied(u32 c, u32 a) {
  const u32 t = c * a;
  return (t + ((t + 128) >> 8) + 128) >> 8;
}

// A VG_sRGBA_8888 texel as a filter reads it in the working format of a
// writer kind (2 x linear + premultiplied).
inline FilterRgba filterWorkingTexel(u32 srgbaWord, int kind) {
  FilterRgba t = rgbaOf(srgbaWord);
  for (u32* c : {&t.r, &t.g, &t.b}) {
    if (kind & 2) *c = srgbToLinearTable[*c];
    if (kind & 1) *c = filterPremultiplied(*c, t.a);
  }
  return t;
}

// Whether a format is linear, premultiplied, alpha only, or luminance.
inline bool formatIsLinear(VGImageFormat format) {
  const int base = format & 15;
  return base == VG_lRGBX_8888 || base == VG_lRGBA_8888 || base == VG_lRGBA_8888_PRE || base == VG_lL_8;
}
inline bool formatIsAlphaOnly(VGImageFormat format) {
  const int base = format & 15;
  return base == VG_A_8 || base == VG_A_1 || base == VG_A_4;
}
inline bool formatIsLuminance(VGImageFormat format) {
  const int base = format & 15;
  return base == VG_sL_8 || base == VG_lL_8 || base == VG_BW_1;
}

// What a filter stores for the result `v` of a writer kind (2 x linear +
// premultiplied; colours at most alpha when premultiplied) into a pixel of
// the format that held `old`, under the channel mask, written from the
// rules rather than from the library's writers: colours are divided back by
// alpha unless the destination is premultiplied in the same space, moved
// into the destination's space, premultiplied for a premultiplied
// destination unless they already are in its space, then cut to the
// channel widths; the X byte is always 255, luminance always written,
// alpha-only formats only with VG_ALPHA.
inline u32 filterStoredPixel(VGImageFormat format, int kind, FilterRgba v, int mask, u32 old) {
  const int base = format & 15;
  if (formatIsAlphaOnly(format)) {
    if (!(mask & VG_ALPHA)) return old;
    if (base == VG_A_8) return v.a;
    if (base == VG_A_1) return v.a >= 128 ? 1 : 0;
    return (v.a * 30 + 255) / 510;  // floor(a x 15 / 255 + 0.5)
  }
  const bool kindLinear = (kind & 2) != 0, kindPre = (kind & 1) != 0;
  const bool dstPre = base == VG_sRGBA_8888_PRE || base == VG_lRGBA_8888_PRE;
  // Luminance is weighed in linear light; 16-bit formats are sRGB.
  const bool dstLinear = formatIsLuminance(format) || formatIsLinear(format);
  u32 c[3] = {v.r, v.g, v.b};
  for (u32& x : c) {
    if (kindPre && !(dstPre && kindLinear == dstLinear)) x = (x * unpremultiplyTable[v.a]) >> 23;
    if (kindLinear != dstLinear) x = dstLinear ? srgbToLinearTable[x] : linearToSrgbTable[x];
    if (dstPre && !(kindPre && kindLinear == dstLinear)) x = filterPremultiplied(x, v.a);
  }
  if (formatIsLuminance(format)) {
    const u32 y = (13933 * c[0] + 46871 * c[1] + 4732 * c[2]) >> 16;
    if (base == VG_sL_8) return linearToSrgbTable[y];
    if (base == VG_lL_8) return y;
    return y >= 128 ? 1 : 0;
  }
  const FormatChannels layout = formatChannels(format);
  u32 out = old;
  const auto put = [&out](const ChannelField& field, u32 value) {
    if (field.bits == 0) return;
    const u32 fieldMask = ((1u << field.bits) - 1) << field.shift;
    out = (out & ~fieldMask) | ((value >> (8 - field.bits)) << field.shift);
  };
  if (mask & VG_RED) put(layout.red, c[0]);
  if (mask & VG_GREEN) put(layout.green, c[1]);
  if (mask & VG_BLUE) put(layout.blue, c[2]);
  if (layout.hasAlpha ? (mask & VG_ALPHA) != 0 : true) put(layout.alpha, layout.hasAlpha ? v.a : 255u);
  return out;
}

// The whole of an image read in its own format.
inline ImageData imageSnapshot(VGImage image) {
  const VGImageFormat format = static_cast<VGImageFormat>(vgGetParameteri(image, VG_IMAGE_FORMAT));
  return readImage(image, format, 0, 0, vgGetParameteri(image, VG_IMAGE_WIDTH),
                   vgGetParameteri(image, VG_IMAGE_HEIGHT));
}
inline bool samePixels(const ImageData& a, const ImageData& b) {
  if (a.format != b.format || a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

// A column or row of an image n texels long under a tiling mode, in 64
// bits; -1 for one that reads the fill colour.
inline i64 tiledTexelIndex(i64 c, i64 n, VGTilingMode mode) {
  if (c >= 0 && c < n) return c;
  switch (mode) {
    case VG_TILE_PAD:
      return c < 0 ? 0 : n - 1;
    case VG_TILE_REPEAT:
      return ((c % n) + n) % n;
    case VG_TILE_REFLECT: {
      const i64 m = ((c % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    default:
      return -1;
  }
}

// The taps of a Gaussian of deviation sigma as the blur builds them, in
// single precision: an odd count of 6 sigma + 1 (at most 769; one tap of 1
// below 0.229), tap i = trunc(exp(-(i - half)^2 / (2 sigma^2)) x g) with
// g = 16384 / sqrt(2 pi sigma^2), and their single-precision sum.
struct GaussianTaps {
  std::vector<VGshort> taps;
  float sum;
};
inline GaussianTaps gaussianTapsModel(float sigma) {
  if (!(sigma >= 0.229f)) return {{1}, 1.0f};
  int n = static_cast<int>(6.0f * sigma + 1.0f);
  if (n % 2 == 0) ++n;
  n = std::min(n, 769);
  const int half = n / 2;
  const float twoSigmaSquared = 2.0f * sigma * sigma;
  const float g = 16384.0f / std::sqrt(6.2831855f * (sigma * sigma));
  GaussianTaps out{{}, 0.0f};
  for (int i = 0; i < n; ++i) {
    const float d = static_cast<float>(i - half);
    const float value = std::trunc(std::exp(-(d * d) / twoSigmaSquared) * g);
    out.taps.push_back(static_cast<VGshort>(std::clamp(value, -32768.0f, 32767.0f)));
    out.sum += static_cast<float>(out.taps.back());
  }
  return out;
}

// A VG_sRGBA_8888 image of width x height holding words (row y at
// y * width, bottom row first).
inline VGImage rgbaImageOf(int width, int height, const std::vector<u32>& words, VGImageFormat format = VG_sRGBA_8888) {
  ImageData data = imageData(format, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) data.setPixel(x, y, words[static_cast<size_t>(y) * width + x]);
  return imageFromData(data);
}

// ---------------------------------------------------------------------------
// Fonts

// Sets a glyph to a path (0 for none) or an image with its glyph origin and
// escapement.
inline void setPathGlyph(VGFont font, VGuint index, VGPath path, VGfloat originX, VGfloat originY, VGfloat escapementX,
                         VGfloat escapementY, VGboolean hinted = VG_FALSE) {
  const VGfloat origin[2] = {originX, originY}, escapement[2] = {escapementX, escapementY};
  vgSetGlyphToPath(font, index, path, hinted, origin, escapement);
}
inline void setImageGlyph(VGFont font, VGuint index, VGImage image, VGfloat originX, VGfloat originY,
                          VGfloat escapementX, VGfloat escapementY) {
  const VGfloat origin[2] = {originX, originY}, escapement[2] = {escapementX, escapementY};
  vgSetGlyphToImage(font, index, image, origin, escapement);
}

// VG_GLYPH_ORIGIN of the current context.
struct GlyphOrigin {
  VGfloat x, y;
};
inline GlyphOrigin glyphOrigin() {
  VGfloat v[2] = {0, 0};
  vgGetfv(VG_GLYPH_ORIGIN, 2, v);
  return {v[0], v[1]};
}
inline void setGlyphOrigin(VGfloat x, VGfloat y) {
  const VGfloat v[2] = {x, y};
  vgSetfv(VG_GLYPH_ORIGIN, 2, v);
}
// The same float, NaN matching NaN.
inline bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// VG_FONT_NUM_GLYPHS.
inline VGint glyphCount(VGFont font) { return vgGetParameteri(font, VG_FONT_NUM_GLYPHS); }

// Whether the font has the glyph: vgDrawGlyph without paint modes draws
// nothing and records VG_ILLEGAL_ARGUMENT_ERROR only for a missing glyph.
// The glyph origin is put back (a present glyph advances it). Reads the
// error state, so that no error may be pending.
inline bool hasGlyph(VGFont font, VGuint index) {
  const GlyphOrigin saved = glyphOrigin();
  vgDrawGlyph(font, index, 0, VG_FALSE);
  const VGErrorCode error = vgGetError();
  setGlyphOrigin(saved.x, saved.y);
  EXPECT_TRUE(error == VG_NO_ERROR || error == VG_ILLEGAL_ARGUMENT_ERROR) << error;
  return error == VG_NO_ERROR;
}

// The reference count of the record behind a handle, also after the
// application destroyed it; 0 once the record is freed and its handle
// given back.
inline i32 objectReferences(VGHandle handle) {
  const ObjectHeader* object = namespaceLookup(ctx(), handle);
  return object ? object->refCount : 0;
}

// ---------------------------------------------------------------------------
// Elliptical arcs in double precision, as references for the library's
// single-precision arcs

// An affine map x' = a x + b y + tx, y' = c x + d y + ty.
struct AffineD {
  double a, b, tx, c, d, ty;
  void apply(double x, double y, double* outX, double* outY) const {
    *outX = a * x + b * y + tx;
    *outY = c * x + d * y + ty;
  }
};

// An arc command in centre form: the point at angle t is centre + Rot(rotation)
// (rh cos t, rv sin t), for t from `start` to start + sweep (sweep < 0:
// clockwise). A zero radius makes it the straight line between its ends;
// coincident ends make it the single point x0, y0.
struct ArcModel {
  double x0, y0, x1, y1;
  bool straight;
  double cx, cy, rh, rv, rotation, start, sweep;
  void pointAt(double t, double* x, double* y) const {
    const double px = rh * std::cos(t), py = rv * std::sin(t);
    *x = cx + px * std::cos(rotation) - py * std::sin(rotation);
    *y = cy + px * std::sin(rotation) + py * std::cos(rotation);
  }
};

// The arc from (x0, y0) to (x1, y1) with radii |rh| and |rv|, the x axis
// turned by rotationDegrees, of the size and direction given; radii too
// small to reach are grown together until they do.
inline ArcModel arcModelOf(double x0, double y0, double x1, double y1, double rh, double rv, double rotationDegrees,
                           bool large, bool counterClockwise) {
  ArcModel arc = {x0, y0, x1, y1, true, x0, y0, 0, 0, 0, 0, 0};
  rh = std::fabs(rh);
  rv = std::fabs(rv);
  if ((x0 == x1 && y0 == y1) || rh == 0 || rv == 0) return arc;
  const double phi = rotationDegrees * kPi / 180.0, cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  // Half the chord in the ellipse's own axes.
  const double hx = 0.5 * (cosPhi * (x0 - x1) + sinPhi * (y0 - y1));
  const double hy = 0.5 * (-sinPhi * (x0 - x1) + cosPhi * (y0 - y1));
  const double reach = (hx * hx) / (rh * rh) + (hy * hy) / (rv * rv);
  if (reach > 1) {
    rh *= std::sqrt(reach);
    rv *= std::sqrt(reach);
  }
  const double numerator = rh * rh * rv * rv - rh * rh * hy * hy - rv * rv * hx * hx;
  const double denominator = rh * rh * hy * hy + rv * rv * hx * hx;
  double k = std::sqrt(std::max(0.0, numerator / denominator));
  if (large == counterClockwise) k = -k;
  const double ox = k * rh * hy / rv, oy = -k * rv * hx / rh;
  arc.straight = false;
  arc.rh = rh;
  arc.rv = rv;
  arc.rotation = phi;
  arc.cx = cosPhi * ox - sinPhi * oy + 0.5 * (x0 + x1);
  arc.cy = sinPhi * ox + cosPhi * oy + 0.5 * (y0 + y1);
  arc.start = std::atan2((hy - oy) / rv, (hx - ox) / rh);
  const double end = std::atan2((-hy - oy) / rv, (-hx - ox) / rh);
  double sweep = end - arc.start;
  if (counterClockwise && sweep < 0) sweep += 2 * kPi;
  if (!counterClockwise && sweep > 0) sweep -= 2 * kPi;
  arc.sweep = sweep;
  return arc;
}

// The axis-aligned box {minX, minY, maxX, maxY} of the arc mapped through
// m: its mapped ends and the points where the mapped ellipse's x or y is
// extreme and that lie on the arc.
inline std::vector<double> mappedArcBox(const ArcModel& arc, const AffineD& m) {
  double x, y;
  m.apply(arc.x0, arc.y0, &x, &y);
  std::vector<double> box = {x, y, x, y};
  auto add = [&box](double px, double py) {
    box[0] = std::min(box[0], px);
    box[1] = std::min(box[1], py);
    box[2] = std::max(box[2], px);
    box[3] = std::max(box[3], py);
  };
  m.apply(arc.x1, arc.y1, &x, &y);
  add(x, y);
  if (arc.straight) return box;
  // The mapped ellipse is centre' + (p cos t + q sin t, r cos t + s sin t).
  const double cr = std::cos(arc.rotation), sr = std::sin(arc.rotation);
  const double p = (m.a * cr + m.b * sr) * arc.rh, q = (m.b * cr - m.a * sr) * arc.rv;
  const double r = (m.c * cr + m.d * sr) * arc.rh, s = (m.d * cr - m.c * sr) * arc.rv;
  for (double base : {std::atan2(q, p), std::atan2(s, r)}) {
    for (double t : {base, base + kPi}) {
      // On the arc when t lies between start and start + sweep, turn for turn.
      double along = arc.sweep >= 0 ? t - arc.start : arc.start - t;
      along = std::fmod(std::fmod(along, 2 * kPi) + 2 * kPi, 2 * kPi);
      if (along > std::fabs(arc.sweep)) continue;
      double px, py;
      arc.pointAt(t, &px, &py);
      m.apply(px, py, &x, &y);
      add(x, y);
    }
  }
  return box;
}

// The larger radius of the arc's ellipse mapped through m (its larger
// singular value); for a straight arc the mapped chord's half length.
inline double mappedArcLargerRadius(const ArcModel& arc, const AffineD& m) {
  if (arc.straight) {
    double ax, ay, bx, by;
    m.apply(arc.x0, arc.y0, &ax, &ay);
    m.apply(arc.x1, arc.y1, &bx, &by);
    return 0.5 * std::hypot(bx - ax, by - ay);
  }
  const double cr = std::cos(arc.rotation), sr = std::sin(arc.rotation);
  const double p = (m.a * cr + m.b * sr) * arc.rh, q = (m.b * cr - m.a * sr) * arc.rv;
  const double r = (m.c * cr + m.d * sr) * arc.rh, s = (m.d * cr - m.c * sr) * arc.rv;
  const double sum = p * p + q * q + r * r + s * s, det = p * s - q * r;
  return std::sqrt(0.5 * (sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))));
}
