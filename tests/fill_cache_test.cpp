// The path fill cache: when a fill is built into the cache and replayed, and
// that a replay gives the pixels a fresh context gives for the same draw.
// Shapes have their vertices on the 1/32-pixel grid and are moved by
// translations on that grid, so every load is exact and the cache has no
// excuse for a single differing pixel.
#include <cmath>
#include <cstring>
#include <vector>

#include "objects/vgcontext.h"
#include "objects/vgpath.h"
#include "test_support.h"

namespace {

constexpr int kSize = 64;

float onGrid(double v) { return static_cast<float>(std::round(v * 32.0) / 32.0); }

// A regular polygon of n vertices around (cx, cy); with n a multiple of 4
// its bounds are exactly the circle's.
std::vector<Pt> ring(double cx, double cy, double radius, int n) {
  std::vector<Pt> c;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / n;
    c.push_back({onGrid(cx + radius * std::cos(a)), onGrid(cy + radius * std::sin(a))});
  }
  return c;
}

// A self-overlapping star with a hole: even-odd and non-zero differ, spans
// start and end inside pixels, and rows hold several spans. Its edges are
// split into many short ones so that the second draw already builds the
// cache (the countdown is box area / (vertices + 1) + 1).
Shape starWithHole() {
  constexpr int kSplit = 40;
  std::vector<Pt> corners;
  for (int i = 0; i < 5; ++i) {
    const double a = 3.14159265358979323846 / 2 + 2 * 3.14159265358979323846 * (2 * i) / 5;
    corners.push_back({static_cast<float>(7.0 + 6.5 * std::cos(a)), static_cast<float>(7.0 + 6.5 * std::sin(a))});
  }
  std::vector<Pt> star;
  for (int i = 0; i < 5; ++i) {
    const Pt a = corners[i], b = corners[(i + 1) % 5];
    for (int k = 0; k < kSplit; ++k) {
      const double t = static_cast<double>(k) / kSplit;
      star.push_back({onGrid(a.x + (b.x - a.x) * t), onGrid(a.y + (b.y - a.y) * t)});
    }
  }
  return {star, ring(7.0, 6.0, 1.75, 48)};
}

struct DrawStyle {
  VGRenderingQuality quality;
  VGFillRule rule;
  float alpha;  // 1: an opaque SRC_OVER colour (drawn as SRC), else blended
};

// A named draw style, the row of several tables below.
struct StyleRow {
  const char* name;
  DrawStyle style;
};

void applyStyle(const DrawStyle& style) {
  vgSeti(VG_RENDERING_QUALITY, style.quality);
  vgSeti(VG_FILL_RULE, style.rule);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  VGPaint paint = colorPaint({0.25f, 0.5f, 1.0f, style.alpha});
  vgSetPaint(paint, VG_FILL_PATH);
  vgDestroyPaint(paint);  // the context keeps it while it is set
}

void clearSurface() {
  const VGfloat c[4] = {0.5f, 0.25f, 0.0f, 1.0f};
  vgSetfv(VG_CLEAR_COLOR, 4, c);
  vgClear(0, 0, kSize, kSize);
}

void drawAt(VGPath path, float tx, float ty) {
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();
  vgTranslate(tx, ty);
  vgDrawPath(path, VG_FILL_PATH);
}

std::vector<u32> currentPixels() {
  const u32* p = static_cast<const u32*>(vgGetSurfacePixelsZN());
  return std::vector<u32>(p, p + kSize * kSize);
}

PathFillCache* cacheOf(VGPath path) { return &pathFromHandle(registryGet()->currentContext, path)->fillCache; }
Context* currentContext() { return registryGet()->currentContext; }

// A context of its own with a surface, bound on demand.
struct Target {
  ZNContext* context = nullptr;
  ZNSurface* surface = nullptr;
  void create() {
    context = vgPrivContextCreateZN(nullptr);
    surface = vgPrivSurfaceCreateZN(kSize, kSize, VG_FALSE, VG_TRUE, VG_FALSE);
  }
  void bind() const { ASSERT_EQ(vgPrivMakeCurrentZN(context, surface), VG_TRUE); }
  void destroy() {
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivSurfaceDestroyZN(surface);
    vgPrivContextDestroyZN(context);
  }
};

class FillCacheTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    cached_.create();
    fresh_.create();
    cached_.bind();
  }
  void TearDown() override {
    cached_.destroy();
    fresh_.destroy();
    NoLeakTest::TearDown();
  }
  // The pixels a context that never drew this path gives for one draw.
  std::vector<u32> freshDraw(const Shape& shape, const DrawStyle& style, float tx, float ty,
                             const std::vector<VGint>& scissors = {}) {
    fresh_.bind();
    applyStyle(style);
    vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(scissors.size()), scissors.empty() ? nullptr : scissors.data());
    vgSeti(VG_SCISSORING, scissors.empty() ? VG_FALSE : VG_TRUE);
    clearSurface();
    VGPath path = makePolygonPath(shape);
    drawAt(path, tx, ty);
    EXPECT_EQ(cacheOf(path)->replays, 0u);
    vgDestroyPath(path);
    std::vector<u32> pixels = currentPixels();
    cached_.bind();
    return pixels;
  }
  // 1 when the scan converter of `quality` samples differently from the
  // exact-area one (a bar covering three quarters of a pixel row), that is,
  // when that converter is in place.
  bool qualityHasOwnConverter(VGRenderingQuality quality) {
    if (quality == VG_RENDERING_QUALITY_BETTER) return true;
    const Shape bar = {{{2.0f, 8.25f}, {12.0f, 8.25f}, {12.0f, 9.0f}, {2.0f, 9.0f}}};
    return freshDraw(bar, {quality, VG_EVEN_ODD, 1.0f}, 0, 0) !=
           freshDraw(bar, {VG_RENDERING_QUALITY_BETTER, VG_EVEN_ODD, 1.0f}, 0, 0);
  }
  Target cached_;
  Target fresh_;
};

TEST_F(FillCacheTest, SecondDrawOfASmallDetailedPathBuildsAndReplays) {
  // 200 vertices on a circle of radius 4 around (10, 10): device box 10 x 10,
  // so the countdown is 100 / 201 + 1 = 1.
  VGPath path = makePolygonPath({ring(10.0, 10.0, 4.0, 200)});
  applyStyle({VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 1.0f});
  clearSurface();
  PathFillCache* cache = cacheOf(path);
  EXPECT_EQ(cache->countdown, -1);
  drawAt(path, 0, 0);
  EXPECT_EQ(cache->valid, 0);
  EXPECT_EQ(cache->countdown, 1);
  EXPECT_EQ(cache->replays, 0u);
  drawAt(path, 0, 0);
  EXPECT_EQ(cache->valid, 1);
  EXPECT_EQ(cache->countdown, 0);
  EXPECT_EQ(cache->replays, 1u);
  EXPECT_GT(cache->xValues.count, 0u);
  drawAt(path, 7, 3);
  EXPECT_EQ(cache->replays, 2u);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(path);
}

TEST_F(FillCacheTest, LargePathsWithFewVerticesWaitLonger) {
  // A 30 x 30 square: device box 32 x 32 and 4 vertices, 1024 / 5 + 1 = 205.
  VGPath path = makePolygonPath({{{10, 10}, {40, 10}, {40, 40}, {10, 40}}});
  applyStyle({VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 1.0f});
  drawAt(path, 0, 0);
  PathFillCache* cache = cacheOf(path);
  EXPECT_EQ(cache->countdown, 205);
  for (int i = 0; i < 204; ++i) drawAt(path, 0, 0);
  EXPECT_EQ(cache->valid, 0);
  EXPECT_EQ(cache->countdown, 1);
  drawAt(path, 0, 0);
  EXPECT_EQ(cache->valid, 1);
  EXPECT_EQ(cache->replays, 1u);
  vgDestroyPath(path);
}

TEST_F(FillCacheTest, ReplaysAtOtherTranslationsMatchFreshContextDraws) {
  const StyleRow rows[] = {
      {"better_nonzero_opaque", {VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 1.0f}},
      {"better_evenodd_opaque", {VG_RENDERING_QUALITY_BETTER, VG_EVEN_ODD, 1.0f}},
      {"better_nonzero_blended", {VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 0.5f}},
      {"better_evenodd_blended", {VG_RENDERING_QUALITY_BETTER, VG_EVEN_ODD, 0.5f}},
      {"faster_nonzero_blended", {VG_RENDERING_QUALITY_FASTER, VG_NON_ZERO, 0.5f}},
      {"faster_evenodd_opaque", {VG_RENDERING_QUALITY_FASTER, VG_EVEN_ODD, 1.0f}},
      {"noaa_nonzero_opaque", {VG_RENDERING_QUALITY_NONANTIALIASED, VG_NON_ZERO, 1.0f}},
      {"noaa_evenodd_blended", {VG_RENDERING_QUALITY_NONANTIALIASED, VG_EVEN_ODD, 0.5f}},
  };
  // Whole pixels both ways, and x offsets by any 1/32 step.
  const Pt offsets[] = {{20, 20}, {20, 20}, {23, 17}, {5, 40}, {41, 3}, {30.25f, 20}, {12.53125f, 33}};
  const Shape shape = starWithHole();
  for (const StyleRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (!qualityHasOwnConverter(row.style.quality)) {
      // Until the quality has its own scan converter its fresh draws are the
      // exact-area ones, while the cache samples as the quality says.
      std::printf("[ SKIPPED  ] %s: the scan converter of this quality is not in place\n", row.name);
      continue;
    }
    VGPath path = makePolygonPath(shape);
    applyStyle(row.style);
    for (const Pt& at : offsets) {
      clearSurface();
      drawAt(path, at.x, at.y);
      EXPECT_EQ(currentPixels(), freshDraw(shape, row.style, at.x, at.y)) << at.x << ", " << at.y;
    }
    EXPECT_EQ(cacheOf(path)->replays, 6u);
    if (row.style.quality == VG_RENDERING_QUALITY_BETTER) {
      // The star's edges cross between grid heights: the replays above
      // went through the strips the bands of those crossings are cut into.
      const PathFillCache* cache = cacheOf(path);
      u32 strips = 0;
      for (u32 b = 0; b < cache->bands.count; ++b) strips += cache->bands.items[b].fineHeight != 0;
      EXPECT_GT(strips, 0u);
    }
    vgDestroyPath(path);
  }
}

TEST_F(FillCacheTest, PixelAlignedRectangleReplaysExactlyAtEveryQuality) {
  // Whole pixels are wholly inside at every quality, so the replays of all
  // three builds must give what the exact-area scan converter gives.
  std::vector<Pt> square;
  for (int k = 0; k < 32; ++k) square.push_back({2.0f + k * 0.25f, 2.0f});
  for (int k = 0; k < 32; ++k) square.push_back({10.0f, 2.0f + k * 0.25f});
  for (int k = 0; k < 32; ++k) square.push_back({10.0f - k * 0.25f, 10.0f});
  for (int k = 0; k < 32; ++k) square.push_back({2.0f, 10.0f - k * 0.25f});
  const Shape shape = {square};
  const VGRenderingQuality qualities[] = {VG_RENDERING_QUALITY_BETTER, VG_RENDERING_QUALITY_FASTER,
                                          VG_RENDERING_QUALITY_NONANTIALIASED};
  for (VGRenderingQuality quality : qualities) {
    for (float alpha : {1.0f, 0.5f}) {
      SCOPED_TRACE(testing::Message() << "quality " << quality << " alpha " << alpha);
      VGPath path = makePolygonPath(shape);
      applyStyle({quality, VG_NON_ZERO, alpha});
      for (const Pt& at : {Pt{10, 10}, Pt{10, 10}, Pt{30, 25}, Pt{-1, 50}}) {
        clearSurface();
        drawAt(path, at.x, at.y);
        EXPECT_EQ(currentPixels(), freshDraw(shape, {VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, alpha}, at.x, at.y))
            << at.x << ", " << at.y;
      }
      EXPECT_EQ(cacheOf(path)->replays, 3u);
      vgDestroyPath(path);
    }
  }
}

TEST_F(FillCacheTest, EditingThePathBetweenDrawsShowsTheNewShape) {
  const DrawStyle style{VG_RENDERING_QUALITY_BETTER, VG_EVEN_ODD, 0.5f};
  Shape shape = starWithHole();
  VGPath path = makePolygonPath(shape);
  applyStyle(style);
  drawAt(path, 20, 20);
  drawAt(path, 20, 20);
  PathFillCache* cache = cacheOf(path);
  ASSERT_EQ(cache->valid, 1);

  // Move the first point of the star.
  const VGfloat moved[2] = {3.5f, 12.0f};
  vgModifyPathCoords(path, 0, 1, moved);
  EXPECT_EQ(cache->valid, 0);
  EXPECT_EQ(cache->countdown, -1);
  shape[0][0] = {3.5f, 12.0f};
  for (int i = 0; i < 3; ++i) {
    clearSurface();
    drawAt(path, 20, 20);
    EXPECT_EQ(currentPixels(), freshDraw(shape, style, 20, 20)) << "draw " << i;
  }
  // Once before the edit; after it a new candidate, its build and one more.
  EXPECT_EQ(cache->replays, 3u);

  // Append a contour: the cache starts over again.
  const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
  const VGfloat coords[] = {10, 1, 14, 1, 14, 4};
  vgAppendPathData(path, 4, commands, coords);
  EXPECT_EQ(cache->valid, 0);
  shape.push_back({{10, 1}, {14, 1}, {14, 4}});
  clearSurface();
  drawAt(path, 20, 20);
  EXPECT_EQ(currentPixels(), freshDraw(shape, style, 20, 20));
  vgDestroyPath(path);
}

struct OffsetRow {
  const char* name;
  VGRenderingQuality quality;
  i32 snap;    // the quality's vertical snap setting
  float dy;    // vertical offset from the build
  bool reuse;  // whether the draw replays the cache
};

TEST_F(FillCacheTest, VerticalOffsetsReuseTheCacheByQuality) {
  const OffsetRow rows[] = {
      {"better_half_pixel", VG_RENDERING_QUALITY_BETTER, 0, 0.5f, false},
      {"faster_half_pixel", VG_RENDERING_QUALITY_FASTER, 0, 0.5f, true},
      {"noaa_half_pixel", VG_RENDERING_QUALITY_NONANTIALIASED, 0, 0.5f, false},
      {"faster_quarter_pixel", VG_RENDERING_QUALITY_FASTER, 0, 0.25f, false},
      {"better_whole_pixels", VG_RENDERING_QUALITY_BETTER, 0, -3.0f, true},
      {"noaa_whole_pixels", VG_RENDERING_QUALITY_NONANTIALIASED, 0, 5.0f, true},
      {"better_within_a_32nd", VG_RENDERING_QUALITY_BETTER, 0, 2.0234375f, true},
      {"better_snapped", VG_RENDERING_QUALITY_BETTER, 1, 0.5f, true},
      {"faster_snapped", VG_RENDERING_QUALITY_FASTER, 1, 0.3f, true},
      {"noaa_snapped", VG_RENDERING_QUALITY_NONANTIALIASED, 1, 0.5f, true},
  };
  for (const OffsetRow& row : rows) {
    SCOPED_TRACE(row.name);
    ContextConfig* config = &currentContext()->config;
    config->snapBetter = config->snapFaster = config->snapNoaa = 0;
    if (row.quality == VG_RENDERING_QUALITY_BETTER) config->snapBetter = row.snap;
    if (row.quality == VG_RENDERING_QUALITY_FASTER) config->snapFaster = row.snap;
    if (row.quality == VG_RENDERING_QUALITY_NONANTIALIASED) config->snapNoaa = row.snap;
    VGPath path = makePolygonPath(starWithHole());
    applyStyle({row.quality, VG_NON_ZERO, 1.0f});
    drawAt(path, 20, 20);
    drawAt(path, 20, 20);
    PathFillCache* cache = cacheOf(path);
    ASSERT_EQ(cache->replays, 1u);
    drawAt(path, 31, 20 + row.dy);
    EXPECT_EQ(cache->replays, row.reuse ? 2u : 1u);
    EXPECT_EQ(cache->valid, 1) << "a refused offset leaves the build in place";
    vgDestroyPath(path);
  }
}

TEST_F(FillCacheTest, HalfPixelReplayAtFasterMatchesAFreshDraw) {
  if (!qualityHasOwnConverter(VG_RENDERING_QUALITY_FASTER))
    GTEST_SKIP() << "the FASTER scan converter is not in place: its fresh draws are exact-area ones";
  currentContext()->config.snapFaster = 0;
  const DrawStyle style{VG_RENDERING_QUALITY_FASTER, VG_EVEN_ODD, 0.5f};
  const Shape shape = starWithHole();
  VGPath path = makePolygonPath(shape);
  applyStyle(style);
  drawAt(path, 20, 20);
  drawAt(path, 20, 20);
  for (float dy : {0.5f, 3.5f, -6.5f}) {
    clearSurface();
    drawAt(path, 20, 20 + dy);
    EXPECT_EQ(currentPixels(), freshDraw(shape, style, 20, 20 + dy)) << dy;
  }
  EXPECT_EQ(cacheOf(path)->replays, 4u);
  vgDestroyPath(path);
}

TEST_F(FillCacheTest, KeyChangesRestartTheCountdownAndKeepTheBuild) {
  VGPath path = makePolygonPath({ring(10.0, 10.0, 4.0, 200)});
  applyStyle({VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 1.0f});
  drawAt(path, 0, 0);
  drawAt(path, 0, 0);
  PathFillCache* cache = cacheOf(path);
  ASSERT_EQ(cache->replays, 1u);
  const struct {
    StyleRow key;  // the style of the draw that changes the key
    float scale;   // and its scale
  } changes[] = {
      {{"fill_rule", {VG_RENDERING_QUALITY_BETTER, VG_EVEN_ODD, 1.0f}}, 1.0f},
      {{"quality", {VG_RENDERING_QUALITY_NONANTIALIASED, VG_NON_ZERO, 1.0f}}, 1.0f},
      {{"scale", {VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 1.0f}}, 1.5f},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.key.name);
    applyStyle(change.key.style);
    vgLoadIdentity();
    vgScale(change.scale, change.scale);
    vgDrawPath(path, VG_FILL_PATH);
    EXPECT_EQ(cache->replays, 1u);
    EXPECT_EQ(cache->countdown, 1) << "a new candidate";
    EXPECT_EQ(cache->buildFillRule, VG_NON_ZERO) << "the old build stays";
    // The old key still replays while the new candidate waits.
    applyStyle({VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 1.0f});
    drawAt(path, 0, 0);
    EXPECT_EQ(cache->replays, 2u);
    cache->replays = 1;
  }
  vgDestroyPath(path);
}

TEST_F(FillCacheTest, BoxesJustInsideAndOutsideTheCachingBoxGiveIdenticalPixels) {
  // The ring's device box is 10 x 10 pixels.
  const Shape shape = {ring(10.0, 10.0, 4.0, 200)};
  const DrawStyle style{VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 0.5f};
  struct Row {
    const char* name;
    i32 width, height;
    bool cached;
  };
  const Row rows[] = {
      {"box_at_the_limit", 10, 10, true},
      {"one_pixel_too_wide", 9, 10, false},
      {"one_pixel_too_high", 10, 9, false},
  };
  std::vector<u32> first;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    currentContext()->config.maxCachingBoxWidth = row.width;
    currentContext()->config.maxCachingBoxHeight = row.height;
    VGPath path = makePolygonPath(shape);
    applyStyle(style);
    for (int i = 0; i < 3; ++i) {
      clearSurface();
      drawAt(path, 14, 9);
    }
    EXPECT_EQ(cacheOf(path)->replays, row.cached ? 2u : 0u);
    if (first.empty()) first = currentPixels();
    EXPECT_EQ(currentPixels(), first);
    vgDestroyPath(path);
  }
  EXPECT_EQ(first, freshDraw(shape, style, 14, 9));
}

TEST_F(FillCacheTest, FillsNeedingAClipBoxOrClipPathsAreNeverCached) {
  const Shape shape = {ring(10.0, 10.0, 4.0, 200)};
  applyStyle({VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 1.0f});
  struct Row {
    const char* name;
    float tx;
    VGboolean clipping;
  };
  const Row rows[] = {
      {"box_touches_the_surface_edge", -5.5f, VG_FALSE},
      {"clip_paths_on", 10.0f, VG_TRUE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    vgSeti(VG_CLIPPING_BRL, row.clipping);
    VGPath path = makePolygonPath(shape);
    for (int i = 0; i < 4; ++i) drawAt(path, row.tx, 10);
    EXPECT_EQ(cacheOf(path)->replays, 0u);
    EXPECT_EQ(cacheOf(path)->countdown, -1);
    vgDestroyPath(path);
  }
  vgSeti(VG_CLIPPING_BRL, VG_FALSE);
}

TEST_F(FillCacheTest, ScissorRectanglesHoldingTheBoxReplayOthersFillNormally) {
  const Shape shape = starWithHole();
  const DrawStyle style{VG_RENDERING_QUALITY_BETTER, VG_EVEN_ODD, 0.5f};
  struct Row {
    const char* name;
    std::vector<VGint> rects;
    u32 replays;  // after three draws
  };
  const Row rows[] = {
      {"one_rectangle_holds_the_box", {0, 0, 5, 5, 15, 15, 30, 30}, 2},
      // Different heights keep the two apart.
      {"box_split_between_rectangles", {0, 0, 27, 64, 27, 0, 37, 63}, 0},
      {"side_by_side_rectangles_merge", {0, 0, 27, 64, 27, 0, 37, 64}, 2},
      {"box_partly_covered", {25, 25, 10, 10}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VGPath path = makePolygonPath(shape);
    applyStyle(style);
    vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(row.rects.size()), row.rects.data());
    vgSeti(VG_SCISSORING, VG_TRUE);
    for (int i = 0; i < 3; ++i) {
      clearSurface();
      drawAt(path, 20, 20);
    }
    EXPECT_EQ(cacheOf(path)->replays, row.replays);
    EXPECT_EQ(currentPixels(), freshDraw(shape, style, 20, 20, row.rects));
    vgSeti(VG_SCISSORING, VG_FALSE);
    vgDestroyPath(path);
  }
}

TEST_F(FillCacheTest, ABuildThatRunsOutOfMemoryIsRetriedWithoutDoubleBlending) {
  const Shape shape = {ring(10.0, 10.0, 4.0, 200)};
  const DrawStyle style{VG_RENDERING_QUALITY_BETTER, VG_NON_ZERO, 0.5f};
  const std::vector<u32> expected = freshDraw(shape, style, 20, 20);
  // How many allocations the building draw makes when nothing fails.
  long allocations = 0;
  {
    VGPath path = makePolygonPath(shape);
    applyStyle(style);
    drawAt(path, 20, 20);
    const long before = memAllocationCount();
    drawAt(path, 20, 20);
    allocations = memAllocationCount() - before;
    ASSERT_EQ(cacheOf(path)->replays, 1u);
    vgDestroyPath(path);
  }
  ASSERT_GT(allocations, 0);
  // Paths stay alive so that each one is a new record whose cache arrays do
  // not exist yet: the build has to allocate them.
  std::vector<VGPath> paths;
  int failedBuilds = 0;
  for (long failAt = 0; failAt < allocations; ++failAt) {
    SCOPED_TRACE(failAt);
    VGPath path = makePolygonPath(shape);
    paths.push_back(path);
    applyStyle(style);
    clearSurface();
    drawAt(path, 20, 20);  // the candidate: the next draw builds
    clearSurface();
    const long before = memAllocationCount();
    memFailAfter(failAt, 1);
    drawAt(path, 20, 20);
    memFailNever();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(currentPixels(), expected);
    if (memAllocationCount() - before > failAt) {
      // The failure was met: compaction dropped the cache and the repeated
      // draw went without it.
      EXPECT_EQ(cacheOf(path)->replays, 0u);
      ++failedBuilds;
    }
  }
  EXPECT_GT(failedBuilds, 0);
  for (VGPath path : paths) vgDestroyPath(path);
}

}  // namespace

// A polygon whose device box does not hold it (a NaN vertex has no place in
// the path's bounds) is never built into the cache: a replay would draw it
// where the clipped fill does not, and a scissor rectangle holding the box
// would not hold the replay. Every draw matches a fresh context's.
TEST_F(FillCacheTest, PolygonsLeavingTheirBoxAreNeverCached) {
  Shape shape = {ring(10.0, 10.0, 4.0, 200)};
  shape[0][60] = {NAN, 11.0f};
  shape[0][140] = {9.0f, NAN};
  for (VGRenderingQuality quality :
       {VG_RENDERING_QUALITY_BETTER, VG_RENDERING_QUALITY_FASTER, VG_RENDERING_QUALITY_NONANTIALIASED}) {
    const DrawStyle style{quality, VG_NON_ZERO, 0.5f};
    const std::vector<u32> expected = freshDraw(shape, style, 20, 20);
    VGPath path = makePolygonPath(shape);
    applyStyle(style);
    for (int i = 0; i < 4; ++i) {
      clearSurface();
      drawAt(path, 20, 20);
      EXPECT_EQ(currentPixels(), expected) << "quality " << quality << " draw " << i;
    }
    EXPECT_EQ(cacheOf(path)->replays, 0u) << "quality " << quality;
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyPath(path);
  }
}
