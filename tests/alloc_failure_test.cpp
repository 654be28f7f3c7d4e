// Every creating call, with each of its allocations failed in turn, must
// return its failure value and leave the registry, the namespaces and the
// allocation layer exactly as they were.
#include <functional>

#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "test_support.h"

namespace {

struct RegistrySnapshot {
  i32 initialised;
  u32 contextCount;
  u32 surfaceCount;
  u64 liveShareGroups;
  long liveBlocks;

  static RegistrySnapshot take() {
    const ContextRegistry* r = registryGet();
    return {r->initialised, r->contextCount, r->initialised ? r->surfaces.count : 0, r->liveShareGroups,
            memLiveBlocks()};
  }
  bool operator==(const RegistrySnapshot&) const = default;
};

// Runs `create` with allocation n failing, for n = 0, 1, ... until it
// succeeds (a null or zero result is the failure value); `undo` releases the
// successful result. Returns the number of failures seen.
template <typename T>
int failEachAllocation(const std::function<T()>& create, const std::function<void(T)>& undo) {
  for (long n = 0; n < 1000; ++n) {
    const RegistrySnapshot before = RegistrySnapshot::take();
    memFailAfter(n);
    T result = create();
    memFailNever();
    if (result) {
      undo(result);
      return static_cast<int>(n);
    }
    EXPECT_TRUE(RegistrySnapshot::take() == before) << "allocation " << n << " left state behind";
  }
  ADD_FAILURE() << "never succeeded";
  return 0;
}

using AllocFailureTest = NoLeakTest;

TEST_F(AllocFailureTest, ContextCreation) {
  int failures = failEachAllocation<ZNContext*>([] { return vgPrivContextCreateZN(nullptr); },
                                                [](ZNContext* c) { vgPrivContextDestroyZN(c); });
  EXPECT_GE(failures, 5) << "registry, record, namespace and context arrays all allocate";
}

TEST_F(AllocFailureTest, ContextCreationWithLiveRegistry) {
  ZNContext* first = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(first, nullptr);
  int failures = failEachAllocation<ZNContext*>([] { return vgPrivContextCreateZN(nullptr); },
                                                [](ZNContext* c) { vgPrivContextDestroyZN(c); });
  EXPECT_GE(failures, 4);
  vgPrivContextDestroyZN(first);
}

TEST_F(AllocFailureTest, SharedContextCreationGivesTheUserBack) {
  ZNContext* first = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(first, nullptr);
  ObjectNamespace* ns = reinterpret_cast<Context*>(first)->objectNamespace;
  int failures = failEachAllocation<ZNContext*>(
      [&] {
        ZNContext* c = vgPrivContextCreateZN(first);
        if (!c) {
          EXPECT_EQ(ns->users, 1);
        }
        return c;
      },
      [](ZNContext* c) { vgPrivContextDestroyZN(c); });
  EXPECT_GE(failures, 3);
  vgPrivContextDestroyZN(first);
}

TEST_F(AllocFailureTest, SurfaceCreation) {
  int failures =
      failEachAllocation<ZNSurface*>([] { return vgPrivSurfaceCreateZN(32, 16, VG_FALSE, VG_TRUE, VG_TRUE); },
                                     [](ZNSurface* s) { vgPrivSurfaceDestroyZN(s); });
  EXPECT_GE(failures, 5) << "registry, record, list, pixels, mask and arrays all allocate";
}

TEST_F(AllocFailureTest, InitContext) {
  int failures = failEachAllocation<int>([] { return vgInitContextZN(8, 8, VG_FALSE, VG_FALSE) == VG_TRUE ? 1 : 0; },
                                         [](int) { vgDestroyContextZN(); });
  EXPECT_GE(failures, 8);
}

TEST_F(AllocFailureTest, ResizeKeepsTheOldBuffersOnFailure) {
  ZNSurface* s = vgPrivSurfaceCreateZN(10, 10, VG_FALSE, VG_FALSE, VG_TRUE);
  ASSERT_NE(s, nullptr);
  void* pixels = vgPrivGetSurfacePixelsZN(s);
  for (long n = 0; n < 2; ++n) {
    memFailAfter(n);
    EXPECT_EQ(vgPrivSurfaceResizeZN(s, 20, 30), VG_FALSE) << "allocation " << n;
    memFailNever();
    EXPECT_EQ(vgPrivGetSurfaceWidthZN(s), 10);
    EXPECT_EQ(vgPrivGetSurfaceHeightZN(s), 10);
    EXPECT_EQ(vgPrivGetSurfacePixelsZN(s), pixels);
  }
  EXPECT_EQ(vgPrivSurfaceResizeZN(s, 20, 30), VG_TRUE);
  EXPECT_EQ(vgPrivGetSurfaceWidthZN(s), 20);
  vgPrivSurfaceDestroyZN(s);
}

// ---------------------------------------------------------------------------
// Drawing with allocations failing

struct DrawOomRow {
  const char* name;
  VGbitfield modes;
  VGfloat width;
  VGint join;
  std::vector<VGfloat> dash;
  bool straight = false;  // drawn on straightContours() instead of arcWithPolyline()
};

// A path of 32-bit integer coordinates: a clockwise arc with a polyline
// appended by a second call and closed, so that the stroker meets curve
// vertices (where wide joins split the outline), segment vertices and the
// joins of a closed contour.
VGPath arcWithPolyline() {
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_S_32, 0.25f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  const VGubyte arc[] = {VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS};
  const VGint arcCoords[] = {40, 96, 56, 32, 30, 152, 96};
  vgAppendPathData(path, 2, arc, arcCoords);
  const VGubyte polyline[] = {VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
  const VGint polylineCoords[] = {140, 40, 80, 60, 60, 24, 28, 52};
  vgAppendPathData(path, 5, polyline, polylineCoords);
  return path;
}

// A path of lines only, flattened by the straight build: ten small squares,
// more contours than a flatten slot has room for at first.
VGPath straightContours() {
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  for (int i = 0; i < 10; ++i) {
    const VGubyte square[] = {VG_MOVE_TO_ABS, VG_HLINE_TO_REL, VG_VLINE_TO_REL, VG_HLINE_TO_REL, VG_CLOSE_PATH};
    const VGfloat coords[] = {2.0f + 4.5f * static_cast<VGfloat>(i), 3.0f + 3.0f * static_cast<VGfloat>(i % 5), 3.5f,
                              6.0f, -3.5f};
    vgAppendPathData(path, 5, square, coords);
  }
  return path;
}

// Every allocation of a draw that fills and strokes, failing once or from
// some point on with nothing recoverable, at each rendering quality: the
// draw never crashes and either gives the pixels of an undisturbed draw or
// reports VG_OUT_OF_MEMORY_ERROR, and the context then draws as before.
// NoLeakTest (and the sanitizers' leak check) see that nothing is left.
class DrawAllocFailureTest : public RowTest<DrawOomRow, SurfaceDrawTest> {};

const DrawOomRow kDrawOomRows[] = {
    {"fill_and_stroke", VG_FILL_PATH | VG_STROKE_PATH, 4.5f, VG_JOIN_MITER, {}},
    {"dashed_stroke", VG_STROKE_PATH, 4.5f, VG_JOIN_BEVEL, {3, 2, 0.5f, 2}},
    {"wide_round_joins", VG_FILL_PATH | VG_STROKE_PATH, 11.0f, VG_JOIN_ROUND, {}},
    {"straight_contours", VG_FILL_PATH | VG_STROKE_PATH, 1.5f, VG_JOIN_BEVEL, {}, true},
};

ROW_TEST(DrawAllocFailureTest, EveryAllocationFailureIsSurvived) {
  const DrawOomRow& row = GetParam();
  const VGint qualities[] = {VG_RENDERING_QUALITY_NONANTIALIASED, VG_RENDERING_QUALITY_FASTER,
                             VG_RENDERING_QUALITY_BETTER};
  for (VGint quality : qualities) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    VGPath path = VG_INVALID_HANDLE;
    auto start = [&] {
      init(48, 40);
      vgSeti(VG_RENDERING_QUALITY, quality);
      vgSetf(VG_STROKE_LINE_WIDTH, row.width);
      vgSeti(VG_STROKE_JOIN_STYLE, row.join);
      vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
      vgSetfv(VG_STROKE_DASH_PATTERN, static_cast<VGint>(row.dash.size()),
              row.dash.empty() ? nullptr : row.dash.data());
      path = row.straight ? straightContours() : arcWithPolyline();
    };
    auto finish = [&] {
      vgDestroyPath(path);
      vgDestroyContextZN();
    };
    start();
    vgDrawPath(path, row.modes);
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u32> reference = snapshot();
    ASSERT_GT(countPixels(0), 0);
    ASSERT_LT(countPixels(0), width_ * height_ - 100) << "the draw covers a fair part of the surface";
    finish();

    for (long failCount : {1L, -1L}) {
      SCOPED_TRACE(failCount == 1 ? "single failures" : "failing from then on");
      int recovered = 0;
      int reported = 0;
      sweepAllocationFailures(
          start, [&] { vgDrawPath(path, row.modes); }, finish, reference, 400, &recovered, &reported, failCount);
      EXPECT_GT(reported, 0);
      if (failCount == 1) {
        EXPECT_GT(recovered, 0) << "no failure was recovered by the repeat";
      }
    }
  }
}

INSTANTIATE_ROWS(Draw, DrawAllocFailureTest, kDrawOomRows);

}  // namespace
