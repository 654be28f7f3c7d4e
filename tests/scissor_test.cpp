// Scissoring: the disjoint rectangles the scissor rectangles are cut into,
// and clears and path fills limited to exactly their union.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <vector>

#include "backend/drawing_surface.h"
#include "backend/scissors.h"
#include "objects/vgcontext.h"
#include "test_support.h"

namespace {

constexpr u32 kBackground = 0xFF000000u;  // opaque black, premultiplied
constexpr u32 kWhite = 0xFFFFFFFFu;

// A square premultiplied surface of the size given to init.
class ScissorTest : public SurfaceDrawTest {
 protected:
  void init(int size) { SurfaceDrawTest::init(size, size); }
  static Context* context() { return registryGet()->currentContext; }
  static DrawingSurface* surface() { return registryGet()->currentSurface; }

  static void setColor(VGParamType type, float r, float g, float b, float a) {
    const VGfloat c[4] = {r, g, b, a};
    vgSetfv(type, 4, c);
  }
  static void setRects(const std::vector<VGint>& rects) {
    vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(rects.size()), rects.empty() ? nullptr : rects.data());
  }
  // Fills the whole surface with kBackground, scissoring off.
  void clearBackground() const {
    vgSeti(VG_SCISSORING, VG_FALSE);
    setColor(VG_CLEAR_COLOR, 0, 0, 0, 1);
    vgClear(0, 0, width_, height_);
  }
  // Fills with a new colour paint (the namespace frees it with the context).
  static void useFillColor(float r, float g, float b, float a) { vgSetPaint(colorPaint({r, g, b, a}), VG_FILL_PATH); }
  // A full clear to white with scissoring on, after a full unscissored
  // clear to kBackground.
  void scissoredWhiteClear() const {
    clearBackground();
    vgSeti(VG_SCISSORING, VG_TRUE);
    setColor(VG_CLEAR_COLOR, 1, 1, 1, 1);
    vgClear(0, 0, width_, height_);
  }
  // A rectangle path in user space.
  static VGPath rectPath(float x0, float y0, float x1, float y1) {
    return makePolygonPath({rectangle(x0, y0, x1, y1)});
  }
  // Fills a path covering the surface and more with the current fill paint.
  void fillEverything() const {
    VGPath path = rectPath(-5.0f, -5.0f, static_cast<float>(width_) + 5.0f, static_cast<float>(height_) + 5.0f);
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
  }
  // Per pixel (row y from the bottom, x), whether it lies in one of the
  // rectangles (x, y, w, h): each rectangle painted into a grid.
  std::vector<bool> unionMask(const std::vector<VGint>& rects) const {
    std::vector<bool> in(static_cast<size_t>(width_) * height_, false);
    for (size_t i = 0; i + 3 < rects.size(); i += 4) {
      const long long x0 = std::max<long long>(rects[i], 0);
      const long long y0 = std::max<long long>(rects[i + 1], 0);
      const long long x1 = std::min<long long>(static_cast<long long>(rects[i]) + rects[i + 2], width_);
      const long long y1 = std::min<long long>(static_cast<long long>(rects[i + 1]) + rects[i + 3], height_);
      for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) in[static_cast<size_t>(y * width_ + x)] = true;
    }
    return in;
  }
  // Counts the pixels that differ from `inside` within the union of the
  // rectangles or from kBackground outside it.
  int unionMismatches(const std::vector<VGint>& rects, u32 inside) const {
    const std::vector<bool> in = unionMask(rects);
    int bad = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        bad += at(x, y) != (in[static_cast<size_t>(y) * width_ + x] ? inside : kBackground);
    return bad;
  }
};

struct ScissorSetRow {
  const char* name;
  std::vector<VGint> rects;
};

std::vector<ScissorSetRow> scissorSets() {
  std::vector<VGint> scattered;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> position(-10, 70), size(-3, 25);
  for (int i = 0; i < 60; ++i) {
    scattered.push_back(position(rng));
    scattered.push_back(position(rng));
    scattered.push_back(size(rng));
    scattered.push_back(size(rng));
  }
  return {
      {"single", {5, 7, 20, 11}},
      {"overlapping", {0, 0, 10, 10, 5, 5, 10, 10}},
      {"overlapping_cross", {10, 25, 40, 6, 27, 5, 6, 40}},
      {"duplicate", {12, 12, 9, 9, 12, 12, 9, 9, 12, 12, 9, 9}},
      {"touching_side_by_side", {0, 0, 10, 10, 10, 0, 10, 10}},
      {"touching_stacked", {3, 0, 10, 10, 3, 10, 10, 10}},
      {"touching_staggered", {0, 0, 10, 10, 10, 5, 10, 10, 20, 10, 10, 10}},
      {"nested", {5, 5, 40, 40, 10, 10, 5, 5}},
      {"zero_width", {4, 4, 0, 30, 40, 40, 5, 5}},
      {"negative_height", {4, 4, 30, -3, 40, 40, 5, 5}},
      {"left_of_and_below_surface", {-30, 10, 20, 5, 10, -30, 5, 20, 50, 50, 4, 4}},
      {"right_of_and_above_surface", {64, 0, 10, 10, 0, 64, 10, 10, 70, 70, 3, 3, 1, 1, 2, 2}},
      {"clipped_by_surface", {-10, -10, 30, 30, 50, 50, 30, 30}},
      {"near_int_max_width", {10, 20, INT_MAX - 5, 8}},
      {"near_int_max_both", {INT_MAX - 1, 3, INT_MAX, INT_MAX, 40, 30, INT_MAX, INT_MAX}},
      {"whole_surface", {0, 0, 64, 64}},
      {"scattered", scattered},
  };
}

TEST_F(ScissorTest, ClearAndFillChangeExactlyTheUnion) {
  init(64);
  for (const ScissorSetRow& row : scissorSets()) {
    SCOPED_TRACE(row.name);
    setRects(row.rects);
    scissoredWhiteClear();
    EXPECT_EQ(unionMismatches(row.rects, kWhite), 0) << "full clear";

    clearBackground();
    vgSeti(VG_SCISSORING, VG_TRUE);
    setColor(VG_CLEAR_COLOR, 1, 1, 1, 1);
    vgClear(-100, 8, 1000, 30);  // a partial clear: rows 8 to 37 only
    const std::vector<bool> in = unionMask(row.rects);
    int bad = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) bad += at(x, y) != (in[y * 64 + x] && y >= 8 && y < 38 ? kWhite : kBackground);
    EXPECT_EQ(bad, 0) << "partial clear";

    clearBackground();
    vgSeti(VG_SCISSORING, VG_TRUE);
    useFillColor(1, 1, 1, 1);
    fillEverything();
    EXPECT_EQ(unionMismatches(row.rects, kWhite), 0) << "fill";
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
}

TEST_F(ScissorTest, ScissoringWithoutRectanglesDrawsNothing) {
  init(32);
  clearBackground();
  setRects({});
  vgSeti(VG_SCISSORING, VG_TRUE);
  setColor(VG_CLEAR_COLOR, 1, 1, 1, 1);
  vgClear(0, 0, 32, 32);
  fillEverything();
  EXPECT_EQ(unionMismatches({}, kWhite), 0);
  // Rectangles that are all off the surface leave nothing either.
  setRects({40, 0, 5, 5, 0, -20, 5, 10});
  vgClear(0, 0, 32, 32);
  fillEverything();
  EXPECT_EQ(unionMismatches({}, kWhite), 0);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

TEST_F(ScissorTest, SemiTransparentFillIsBlendedOnceAcrossSeams) {
  init(64);
  const std::vector<VGint> rects = {0,  0,  20, 20, 20, 0,  20, 20, 0, 20, 20, 20,  // a 2 x 2 grid, touching
                                    10, 10, 20, 20,                                 // overlapping all four
                                    40, 0,  10, 64, 45, 30, 19, 10};
  useFillColor(1, 1, 1, 0.5f);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);

  clearBackground();
  fillEverything();  // unscissored: every pixel blended exactly once
  const u32 once = at(1, 1);
  ASSERT_NE(once, kBackground);

  clearBackground();
  setRects(rects);
  vgSeti(VG_SCISSORING, VG_TRUE);
  fillEverything();
  EXPECT_EQ(unionMismatches(rects, once), 0);
  // A path that only reaches across the seams in its middle.
  clearBackground();
  vgSeti(VG_SCISSORING, VG_TRUE);
  VGPath path = rectPath(5.0f, 5.0f, 59.0f, 59.0f);
  vgDrawPath(path, VG_FILL_PATH);
  vgDestroyPath(path);
  const std::vector<bool> mask = unionMask(rects);
  int bad = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool in = mask[y * 64 + x] && x >= 5 && x < 59 && y >= 5 && y < 59;
      bad += at(x, y) != (in ? once : kBackground);
    }
  EXPECT_EQ(bad, 0);
}

TEST_F(ScissorTest, HundredThousandRectanglesAreHandled) {
  init(512);
  std::vector<VGint> rects;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> position(-20, 520), size(0, 12);
  for (int i = 0; i < 100000; ++i) {
    rects.push_back(position(rng));
    rects.push_back(position(rng));
    rects.push_back(size(rng));
    rects.push_back(size(rng));
  }
  // Heavy overlap as well: the same column of rectangles many times over.
  for (int i = 0; i < 20000; ++i) {
    rects.push_back(100);
    rects.push_back(i % 500);
    rects.push_back(7);
    rects.push_back(13);
  }
  clearBackground();
  setRects(rects);
  vgSeti(VG_SCISSORING, VG_TRUE);
  setColor(VG_CLEAR_COLOR, 1, 1, 1, 1);
  const auto start = std::chrono::steady_clock::now();
  vgClear(0, 0, 512, 512);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::printf("decomposing %zu scissor rectangles and clearing took %.1f ms\n", rects.size() / 4,
              std::chrono::duration<double, std::milli>(elapsed).count());
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(unionMismatches(rects, kWhite), 0);
  // The pieces are disjoint and cover exactly the union's pixels.
  long long area = 0;
  for (u32 i = 0; i < context()->scissorList.count; ++i) {
    const ScissorRect& r = context()->scissorList.items[i];
    area += static_cast<long long>(r.maxX - r.minX) * (r.maxY - r.minY);
  }
  long long covered = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) covered += at(x, y) == kWhite;
  EXPECT_EQ(area, covered);
}

// The decomposition itself: how many rectangles, which ones, what area.
struct DecomposeRow {
  const char* name;
  std::vector<VGint> rects;
  std::vector<ScissorRect> expected;  // in any order
  i32 area;
  AABox unionBox;
};

TEST_F(ScissorTest, DecompositionGivesDisjointRectanglesAndTheirBounds) {
  init(100);
  const DecomposeRow rows[] = {
      {"clamped_to_surface", {-10, -10, 30, 30}, {{0, 0, 20, 20}}, 400, {0, 0, 20, 20}},
      {"side_by_side_merge", {0, 0, 10, 10, 10, 0, 10, 10}, {{0, 0, 20, 10}}, 200, {0, 0, 20, 10}},
      {"stacked_merge", {0, 0, 10, 10, 0, 10, 10, 10}, {{0, 0, 10, 20}}, 200, {0, 0, 10, 20}},
      {"overlap_three_pieces",
       {0, 0, 10, 10, 5, 5, 10, 10},
       {{0, 0, 5, 10}, {5, 0, 10, 15}, {10, 5, 15, 15}},
       175,
       {0, 0, 15, 15}},
      {"duplicate_once", {3, 4, 5, 6, 3, 4, 5, 6}, {{3, 4, 8, 10}}, 30, {3, 4, 8, 10}},
      {"huge_width_clamps", {60, 0, INT_MAX - 10, 5}, {{60, 0, 100, 5}}, 200, {60, 0, 100, 5}},
  };
  for (const DecomposeRow& row : rows) {
    SCOPED_TRACE(row.name);
    GrowableArray<i32> input{};
    ASSERT_TRUE(arrayCreate(&input, static_cast<u32>(row.rects.size())));
    for (VGint v : row.rects) input.items[input.count++] = v;
    GrowableArray<ScissorRect> list{};
    ASSERT_TRUE(arrayCreate(&list, 1u));
    i32 area = -1;
    AABox box{};
    EXPECT_EQ(scissorRectsDecompose(&area, &list, &box, &input, &surface()->scissorScratch, surface()->width,
                                    surface()->height),
              1);
    EXPECT_EQ(area, row.area);
    EXPECT_EQ(box.minX, row.unionBox.minX);
    EXPECT_EQ(box.minY, row.unionBox.minY);
    EXPECT_EQ(box.maxX, row.unionBox.maxX);
    EXPECT_EQ(box.maxY, row.unionBox.maxY);
    ASSERT_EQ(list.count, row.expected.size());
    for (const ScissorRect& want : row.expected) {
      bool found = false;
      for (u32 i = 0; i < list.count; ++i) {
        const ScissorRect& got = list.items[i];
        found =
            found || (got.minX == want.minX && got.minY == want.minY && got.maxX == want.maxX && got.maxY == want.maxY);
      }
      EXPECT_TRUE(found) << want.minX << "," << want.minY << " - " << want.maxX << "," << want.maxY;
    }
    arrayFree(&input);
    arrayFree(&list);
  }
}

TEST_F(ScissorTest, DecompositionOutOfMemoryFailsCleanlyAndIsRebuiltLater) {
  init(64);
  clearBackground();
  setRects({0, 0, 10, 10, 5, 5, 10, 10});
  vgSeti(VG_SCISSORING, VG_TRUE);
  setColor(VG_CLEAR_COLOR, 1, 1, 1, 1);
  memFailAfter(0, 1000);
  vgClear(0, 0, 64, 64);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(context()->scissorDirty, 1);
  EXPECT_EQ(unionMismatches({}, kWhite), 0) << "nothing cleared";
  vgClear(0, 0, 64, 64);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(unionMismatches({0, 0, 10, 10, 5, 5, 10, 10}, kWhite), 0);
}

TEST_F(ScissorTest, RectanglesAreRebuiltWhenTheyOrTheSurfaceSizeChange) {
  init(64);
  setRects({50, 50, 100, 100});
  scissoredWhiteClear();
  EXPECT_EQ(context()->scissorDirty, 0);
  EXPECT_EQ(unionMismatches({50, 50, 100, 100}, kWhite), 0);

  // The surface grows: the same rectangle now reaches further.
  ASSERT_EQ(vgResizeSurfaceZN(96, 96), VG_TRUE);
  width_ = height_ = 96;
  EXPECT_EQ(context()->scissorDirty, 1);
  scissoredWhiteClear();
  EXPECT_EQ(unionMismatches({50, 50, 100, 100}, kWhite), 0);

  setRects({0, 0, 4, 4});
  EXPECT_EQ(context()->scissorDirty, 1);
  scissoredWhiteClear();
  EXPECT_EQ(unionMismatches({0, 0, 4, 4}, kWhite), 0);
}

TEST_F(ScissorTest, RectanglesAreRebuiltForANewlyBoundSurface) {
  init(64);
  setRects({20, 20, 100, 100});
  scissoredWhiteClear();
  EXPECT_EQ(unionMismatches({20, 20, 100, 100}, kWhite), 0);
  // The same context bound to a smaller surface clamps to that one.
  ZNContext* c = reinterpret_cast<ZNContext*>(context());
  ZNSurface* first = reinterpret_cast<ZNSurface*>(surface());
  ZNSurface* second = vgPrivSurfaceCreateZN(32, 32, VG_FALSE, VG_TRUE, VG_FALSE);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(vgPrivMakeCurrentZN(c, second), VG_TRUE);
  EXPECT_EQ(context()->scissorDirty, 1);
  width_ = height_ = 32;
  scissoredWhiteClear();
  EXPECT_EQ(unionMismatches({20, 20, 100, 100}, kWhite), 0);
  EXPECT_EQ(context()->scissorUnion.maxX, 32);
  ASSERT_EQ(vgPrivMakeCurrentZN(c, first), VG_TRUE);
  vgPrivSurfaceDestroyZN(second);
  width_ = height_ = 64;
  scissoredWhiteClear();
  EXPECT_EQ(context()->scissorUnion.maxX, 64);
}

TEST_F(ScissorTest, DirtyTrackingFollowsScissoredDrawsAndClears) {
  init(64);
  clearBackground();  // full unscissored clear: tracking on
  DrawingSurface* s = surface();
  ASSERT_EQ(s->dirtyTracking, 1);
  setRects({0, 0, 20, 20, 0, 40, 20, 20});  // bounding box (0, 0) - (20, 60)
  vgSeti(VG_SCISSORING, VG_TRUE);
  // A path whose box misses their bounding box: nothing recorded.
  VGPath inGap = rectPath(30.0f, 10.0f, 40.0f, 20.0f);
  vgDrawPath(inGap, VG_FILL_PATH);
  EXPECT_EQ(s->dirtyRects.count, 0u);
  // One that reaches into it: its device box (9, 9) - (31, 21) clipped to
  // that bounding box.
  VGPath across = rectPath(10.0f, 10.0f, 30.0f, 20.0f);
  vgDrawPath(across, VG_FILL_PATH);
  ASSERT_EQ(s->dirtyRects.count, 4u);
  EXPECT_EQ(s->dirtyRects.items[0], 9);
  EXPECT_EQ(s->dirtyRects.items[1], 9);
  EXPECT_EQ(s->dirtyRects.items[2], 20 - 9);
  EXPECT_EQ(s->dirtyRects.items[3], 21 - 9);
  // A scissored clear switches tracking off.
  vgClear(0, 0, 64, 64);
  EXPECT_EQ(s->dirtyTracking, 0);
  EXPECT_EQ(s->dirtyRects.count, 0u);
  vgDestroyPath(inGap);
  vgDestroyPath(across);
}

TEST_F(ScissorTest, FullClearRewritesMergedDirtyRectangles) {
  // Unscissored draws after a full clear are merged before the next full
  // clear with the same colour rewrites them; the surface must end up
  // wholly cleared whichever way the merge goes.
  struct Row {
    const char* name;
    std::vector<std::vector<float>> paths;  // x0, y0, x1, y1
  };
  const Row rows[] = {
      {"far_apart", {{2, 2, 6, 6}, {150, 150, 154, 154}}},
      {"overlapping", {{20, 20, 60, 60}, {30, 30, 70, 70}, {25, 40, 65, 50}}},
  };
  init(160);
  useFillColor(1, 1, 1, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clearBackground();
    for (const auto& p : row.paths) {
      VGPath path = rectPath(p[0], p[1], p[2], p[3]);
      vgDrawPath(path, VG_FILL_PATH);
      vgDestroyPath(path);
    }
    ASSERT_EQ(surface()->dirtyRects.count, 4 * row.paths.size());
    clearBackground();
    EXPECT_EQ(unionMismatches({}, kWhite), 0);
  }
}

TEST_F(ScissorTest, FailedDirtyMergeClearsNothingAndKeepsTheDirtyState) {
  init(160);
  useFillColor(1, 1, 1, 1);
  clearBackground();
  for (float x : {2.0f, 150.0f}) {
    VGPath path = rectPath(x, x, x + 4.0f, x + 4.0f);
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
  }
  const std::vector<VGint> drawn = {2, 2, 4, 4, 150, 150, 4, 4};
  ASSERT_EQ(unionMismatches(drawn, kWhite), 0);
  memFailAfter(0, -1);
  vgClear(0, 0, 160, 160);  // same colour, two rectangles: merged first
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(unionMismatches(drawn, kWhite), 0) << "nothing cleared";
  EXPECT_EQ(surface()->dirtyTracking, 1);
  EXPECT_EQ(surface()->dirtyRects.count, 8u);
  vgClear(0, 0, 160, 160);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(unionMismatches({}, kWhite), 0);
}

}  // namespace
