// Shared fixtures for tests that go through the public API.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/registry.h"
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
    for (long n = 0;; ++n) {
      setUp();
      const long before = memAllocationCount();
      memFailAfter(n, failCount);
      draw();
      const bool reached = memAllocationCount() - before > n;
      memFailNever();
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
      if (!reached) break;
      ASSERT_LT(n, limit) << "the draw never stops allocating";
    }
  }
  int width_ = 0;
  int height_ = 0;
};

constexpr double kPi = 3.14159265358979323846;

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
