// Paths whose edges cross in bulk (a dense scribble, untrusted data) and
// paths with many coincident contours, at BETTER quality: the exact-area
// sweep follows a few crossings per edge and then hands the rest of the
// fill to its bounded-cost form (sixteen sample lines per pixel row), whose
// cost never grows with the crossings. Drawn through vgDrawPath; the
// rasterizer's count of bounded sweeps tells which form drew.
#include <VG/openvg.h>
#include <VG/vgext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "objects/vgcontext.h"
#include "raster/rasterizer.h"
#include "test_support.h"

namespace {

// n random points on the 1/32-pixel grid in the square [x0, x0 + side)^2,
// joined by lines: one open contour, closed by the fill.
PathData scribble(std::mt19937& rng, int n, float x0, float side) {
  std::uniform_int_distribution<int> grid(0, static_cast<int>(side * 32) - 1);
  std::vector<Pt> points;
  for (int i = 0; i < n; ++i) points.push_back({x0 + grid(rng) / 32.0f, x0 + grid(rng) / 32.0f});
  PathData data;
  appendPolyline(&data, points, false);
  return data;
}

class DensePathTest : public SurfaceDrawTest {
 protected:
  u32 boundedSweeps() const { return ctx()->rasterizer->boundedSweeps; }
  // Draws the path at BETTER with opaque black, the default paint, and
  // tells whether the bounded-cost form drew (part of) it.
  bool draw(VGPath path, VGbitfield modes, VGFillRule rule = VG_NON_ZERO) {
    vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
    vgSeti(VG_FILL_RULE, rule);
    const u32 before = boundedSweeps();
    vgDrawPath(path, modes);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    return boundedSweeps() != before;
  }
};

// A scribble of 700 segments in a 24-pixel square crosses itself some
// 40,000 times, too often for the exact sweep: the bounded form draws it,
// within 4 levels of the exact area of the loaded polygon on average over
// every pixel it touches (four lines per row would be off by 6 to 8 levels,
// two by 15), and within an eighth of full coverage everywhere.
TEST_F(DensePathTest, BoundedFormStaysNearTheExactArea) {
  std::mt19937 rng(7);
  const PathData data = scribble(rng, 700, 4.0f, 24.0f);
  std::vector<Pt> points;
  for (size_t i = 0; i + 1 < data.values.size(); i += 2) points.push_back({data.values[i], data.values[i + 1]});
  const PixelAreas exact = exactPixelAreas(std::vector<std::vector<Pt>>{points}, 32, 32);
  init(32, 32);
  VGPath path = pathOf(data);
  for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
    SCOPED_TRACE(rule == VG_EVEN_ODD ? "even-odd" : "non-zero");
    vgClear(0, 0, 32, 32);
    EXPECT_TRUE(draw(path, VG_FILL_PATH, rule));
    const std::vector<double>& area = rule == VG_EVEN_ODD ? exact.evenOdd : exact.nonZero;
    double total = 0.0, worst = 0.0;
    int touched = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const double want = area[static_cast<size_t>(y) * 32 + x] * 255.0;
        const double got = alpha(x, y);
        if (want == 0.0 && got == 0.0) continue;
        ++touched;
        total += std::fabs(got - want);
        worst = std::max(worst, std::fabs(got - want));
      }
    ASSERT_GT(touched, 22 * 22);
    EXPECT_LE(total / touched, 4.0);
    EXPECT_LE(worst, 32.0);
  }
  vgDestroyPath(path);
}

// Rectangles below a scribble the bounded form takes over: the upper one
// ends half way down a row (the form jumps from there to the lower one's
// top), the lower one ends the fill half way down a row. Their half-covered
// rows come out in their own rows, not added to a later row or dropped, and
// nothing is left over in the coverage row for the next fill (a row half
// covered all along, drawn straight after, not as a box).
TEST_F(DensePathTest, BoundedFormHandsOverRowsWhoseEdgesEndPartWay) {
  std::mt19937 rng(11);
  init(32, 32);
  for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
    SCOPED_TRACE(rule == VG_EVEN_ODD ? "even-odd" : "non-zero");
    PathData data = scribble(rng, 700, 9.0f, 22.0f);
    appendPolyline(&data, std::vector<Pt>(rectangle(1, 5.5f, 3, 6.5f)), true);
    appendPolyline(&data, std::vector<Pt>(rectangle(1, 1.5f, 3, 3.5f)), true);
    VGPath path = pathOf(data);
    vgClear(0, 0, 32, 32);
    EXPECT_TRUE(draw(path, VG_FILL_PATH, rule));
    vgDestroyPath(path);
    // Level 2: whole, 1: half covered, 0: untouched, in columns 1 and 2.
    const int levels[] = {0, 1, 2, 1, 0, 1, 1, 0};
    for (int y = 0; y < 8; ++y)
      for (int x = 1; x <= 2; ++x)
        EXPECT_NEAR(alpha(x, y), levels[y] == 2 ? 255 : levels[y] * 128, 1) << "pixel " << x << "," << y;
    vgClear(0, 0, 32, 32);
    VGPath half = makePolygonPath(Shape{{{0, 0.5f}, {16, 0.5f}, {32, 0.5f}, {32, 1}, {0, 1}}});
    EXPECT_FALSE(draw(half, VG_FILL_PATH, rule));
    vgDestroyPath(half);
    for (int x = 0; x < 32; ++x) EXPECT_NEAR(alpha(x, 0), 128, 1) << "pixel " << x << ",0 after the bounded fill";
  }
}

// Fonts, shapes and their strokes, with the few crossings they have, are
// always drawn by the exact sweep.
TEST_F(DensePathTest, OrdinaryPathsStayExact) {
  init(128, 128);
  std::mt19937 rng(3);
  struct Row {
    const char* name;
    VGbitfield modes;
    std::function<void(VGPath)> build;
  } rows[] = {
      {"overlapping ellipses of cubic arcs", VG_FILL_PATH | VG_STROKE_PATH,
       [](VGPath p) {
         constexpr float k = 0.5522847f;  // control distance of a quarter circle
         for (int i = 0; i < 20; ++i) {
           const float cx = 10.0f + 5 * i, cy = 64.0f + (i % 3) * 7, rx = 9.0f + i, ry = 30.0f - i;
           const VGubyte commands[] = {VG_MOVE_TO_ABS,  VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS,
                                       VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH};
           const VGfloat values[] = {cx + rx, cy,          cx + rx,     cy + k * ry, cx + k * rx, cy + ry, cx,
                                     cy + ry, cx - k * rx, cy + ry,     cx - rx,     cy + k * ry, cx - rx, cy,
                                     cx - rx, cy - k * ry, cx - k * rx, cy - ry,     cx,          cy - ry, cx + k * rx,
                                     cy - ry, cx + rx,     cy - k * ry, cx + rx,     cy};
           vgAppendPathData(p, 6, commands, values);
         }
       }},
      {"a star of 9 points", VG_FILL_PATH | VG_STROKE_PATH,
       [](VGPath p) {
         std::vector<Pt> star;
         for (int i = 0; i < 9; ++i) {
           const double a = 2 * kPi * ((i * 4) % 9) / 9;
           star.push_back(
               {64.0f + 60.0f * static_cast<float>(std::cos(a)), 64.0f + 60.0f * static_cast<float>(std::sin(a))});
         }
         PathData data;
         appendPolyline(&data, star, true);
         vgAppendPathData(p, static_cast<VGint>(data.commands.size()), data.commands.data(), data.values.data());
       }},
      {"random polygons of 40 vertices", VG_FILL_PATH,
       [&rng](VGPath p) {
         for (int i = 0; i < 8; ++i) {
           const PathData data = scribble(rng, 40, 2.0f + 15 * i, 14.0f);
           vgAppendPathData(p, static_cast<VGint>(data.commands.size()), data.commands.data(), data.values.data());
         }
       }},
      {"a 300-point line chart, stroked 2 wide", VG_STROKE_PATH,
       [&rng](VGPath p) {
         std::vector<Pt> chart;
         float y = 64.0f;
         for (int i = 0; i < 300; ++i) {
           y = std::clamp(y + std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng), 8.0f, 120.0f);
           chart.push_back({4.0f + i * 0.4f, y});
         }
         PathData data;
         appendPolyline(&data, chart, false);
         vgAppendPathData(p, static_cast<VGint>(data.commands.size()), data.commands.data(), data.values.data());
       }},
  };
  vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VGPath path = pathOf(PathData{});
    row.build(path);
    for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) EXPECT_FALSE(draw(path, row.modes, rule));
    vgDestroyPath(path);
  }
}

// Thousands of contours on top of one another cost the exact sweep one
// pass over its edges at each shared vertex, not one per contour, and one
// step per crossing where an edge crosses thousands of coincident ones at
// one point; they are drawn exactly. The same triangle 2^14 times is one
// triangle under non-zero and nothing under even-odd; 2^13 copies of a
// sliver across a triangle are the sliver once across it. A stroke whose
// path ends in 32,768 CLOSE_PATH commands (each a zero-length subpath, whose
// butt caps give a polygon without area) is the stroke without them.
TEST_F(DensePathTest, CoincidentContoursAreDrawnExactly) {
  const std::vector<Pt> triangle = {{3.0f, 3.0f}, {60.0f, 15.5f}, {22.25f, 58.0f}};
  const std::vector<Pt> sliver = {{1.0f, 30.0f}, {63.0f, 33.0f}, {1.0f, 31.0f}};
  init(64, 64);
  VGPath once = makePolygonPath(std::vector<std::vector<Pt>>{triangle});
  EXPECT_FALSE(draw(once, VG_FILL_PATH));
  const std::vector<u32> single = snapshot();
  vgClear(0, 0, 64, 64);
  VGPath many = makePolygonPath(std::vector<std::vector<Pt>>(1 << 14, triangle));
  EXPECT_FALSE(draw(many, VG_FILL_PATH, VG_NON_ZERO));
  EXPECT_EQ(snapshot(), single);
  vgClear(0, 0, 64, 64);
  EXPECT_FALSE(draw(many, VG_FILL_PATH, VG_EVEN_ODD));
  EXPECT_EQ(countPixels(0), 64 * 64);

  vgClear(0, 0, 64, 64);
  VGPath crossedOnce = makePolygonPath(std::vector<std::vector<Pt>>{triangle, sliver});
  EXPECT_FALSE(draw(crossedOnce, VG_FILL_PATH));
  const std::vector<u32> crossed = snapshot();
  std::vector<std::vector<Pt>> slivers(1 << 13, sliver);
  slivers.push_back(triangle);
  VGPath crossedMany = makePolygonPath(slivers);
  vgClear(0, 0, 64, 64);
  EXPECT_FALSE(draw(crossedMany, VG_FILL_PATH));
  // Where the edges cross, the band is cut and each edge followed to 1/32
  // pixel once more: a level or two.
  const std::vector<u32> got = snapshot();
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i] >> 24, crossed[i] >> 24, 2) << i;

  vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);
  vgClear(0, 0, 64, 64);
  EXPECT_FALSE(draw(once, VG_STROKE_PATH));
  const std::vector<u32> stroke = snapshot();
  PathData closes;
  appendPolyline(&closes, triangle, true);
  closes.commands.insert(closes.commands.end(), 32768, VG_CLOSE_PATH);
  VGPath trailing = pathOf(closes);
  vgClear(0, 0, 64, 64);
  EXPECT_FALSE(draw(trailing, VG_STROKE_PATH));
  EXPECT_EQ(snapshot(), stroke);
  for (VGPath path : {once, many, crossedOnce, crossedMany, trailing}) vgDestroyPath(path);
}

// The bounded form takes over below the height where the exact sweep
// stopped, so a dense scribble under a sparse shape keeps the shape's rows
// exact, and no row is drawn twice: under additive blending a row drawn
// twice would show twice the coverage. Redrawn at whole-pixel offsets
// (where a fill cache would take over), a dense path gives the same pixels
// moved, uncached.
TEST_F(DensePathTest, TakeOverDrawsEachRowOnce) {
  init(48, 64);
  std::mt19937 rng(11);
  const std::vector<Pt> sparse = {{4.0f, 44.0f}, {44.0f, 44.5f}, {44.0f, 60.0f}, {4.0f, 59.25f}};
  // Additive blending of a half-transparent colour: a pixel covered once
  // differs from one covered twice.
  VGPaint grey = colorPaint({0.0f, 0.0f, 0.0f, 0.5f});
  vgSetPaint(grey, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, VG_BLEND_ADDITIVE);
  VGPath alone = makePolygonPath(std::vector<std::vector<Pt>>{sparse});
  EXPECT_FALSE(draw(alone, VG_FILL_PATH));
  vgDestroyPath(alone);
  const std::vector<u32> exactRows = snapshot();
  vgClear(0, 0, 48, 64);

  PathData data = scribble(rng, 1200, 8.0f, 24.0f);
  appendPolyline(&data, sparse, true);
  VGPath path = pathOf(data);
  EXPECT_TRUE(draw(path, VG_FILL_PATH));
  const std::vector<u32> first = snapshot();
  // The sparse shape's rows, above the scribble, are those of the shape
  // drawn alone.
  for (int y = 40; y < 64; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(at(x, y), exactRows[static_cast<size_t>(63 - y) * 48 + x]) << x << "," << y;
  // Every pixel got coverage at most once: alpha at most 128 (0.5 once),
  // and the fully covered ones exactly that.
  int most = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 48; ++x) most = std::max(most, alpha(x, y));
  EXPECT_EQ(most, 128);

  for (int shift = 1; shift <= 4; ++shift) {
    SCOPED_TRACE("shifted by " + std::to_string(shift));
    vgClear(0, 0, 48, 64);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    vgLoadIdentity();
    vgTranslate(0.0f, -static_cast<float>(shift));
    EXPECT_TRUE(draw(path, VG_FILL_PATH));
    for (int y = 0; y + shift < 64; ++y)
      for (int x = 0; x < 48; ++x)
        ASSERT_EQ(at(x, y), first[static_cast<size_t>(63 - y - shift) * 48 + x]) << x << "," << y;
  }
  vgDestroyPath(path);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(grey);
}

// A scribble of a million segments (a hundred thousand under the
// sanitisers) fills and strokes; before the bounded form it took minutes.
TEST_F(DensePathTest, HugeScribbleFinishes) {
  init(96, 96);
  std::mt19937 rng(5);
  const int segments = kSanitizedBuild ? 100000 : 1000000;
  VGPath path = pathOf(scribble(rng, segments, 16.0f, 64.0f));
  EXPECT_TRUE(draw(path, VG_FILL_PATH, VG_EVEN_ODD));
  // Even-odd coverage of a dense scribble is about half everywhere inside.
  EXPECT_GT(alpha(48, 48), 64);
  EXPECT_LT(alpha(48, 48), 192);
  EXPECT_EQ(alpha(4, 4), 0);
  vgClear(0, 0, 96, 96);
  vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);
  vgDestroyPath(path);
  path = pathOf(scribble(rng, segments / 10, 16.0f, 64.0f));
  EXPECT_TRUE(draw(path, VG_STROKE_PATH));
  EXPECT_EQ(alpha(48, 48), 255);
  vgDestroyPath(path);
}

// A stroke some 10^19 pixels wide with round caps, about a 65 by 68 pixel
// surface: its outline, cut to the surface, holds thousands of nearly
// parallel edges that cross one another in the square of their number
// between two sample lines of one row. The exact sweep gives up on that row
// after a bounded number of crossings (it had queued millions, for seconds
// and gigabytes, before finishing the row), the bounded form draws the rest,
// and the stroke covers the whole surface, fill or no fill.
TEST_F(DensePathTest, CrossingsInsideOneRowStayBounded) {
  const std::vector<VGubyte> commands = {VG_MOVE_TO_ABS,   VG_LINE_TO_ABS,  VG_SQUAD_TO_ABS,
                                         VG_CLOSE_PATH,    VG_CLOSE_PATH,   VG_LINE_TO_ABS,
                                         VG_SCUBIC_TO_ABS, VG_SQUAD_TO_ABS, VG_SCUBIC_TO_ABS};
  const std::vector<VGfloat> values = {-0x1.5863ep+3f, 0x1.6eecc8p+5f,  0x1.78714ap+6f,  0x1.c3d8fcp+6f, 0x1.c9daecp+6f,
                                       0x1.492d3cp+5f, 0x1.ed4b7p+5f,   0x1.bf1c6p+2f,   0x1.c77c7p+6f,  0x1.64412ep+6f,
                                       0x1.533ec4p+5f, 0x1.666752p+6f,  -0x1.9b7f4ap+3f, 0x1.1f202ep+5f, -0x1.2dc4p-2f,
                                       0x1.9bb874p+5f, -0x1.4a23aap+3f, 0x1.d3fa94p+5f};
  const VGfloat matrix[9] = {-0x1.54b092p-2f, -0x1.0fe874p+1f, 0.0f, 0x1.403c9cp+1f, -0x1.913e6p-2f, 0.0f,
                             0x1.31b024p+4f,  0x1.08238ap+5f,  1.0f};
  init(65, 68);
  VGPath path = pathOf(commands, values);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadMatrix(matrix);
  vgSetf(VG_STROKE_LINE_WIDTH, 6.13949096e18f);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_BEVEL);
  for (VGbitfield modes : {VGbitfield{VG_STROKE_PATH}, VGbitfield{VG_FILL_PATH | VG_STROKE_PATH}}) {
    SCOPED_TRACE(modes);
    vgClear(0, 0, 65, 68);
    EXPECT_TRUE(draw(path, modes));
    const Rasterizer* r = ctx()->rasterizer;
    EXPECT_GT(r->edges.count, 10000u);
    EXPECT_LE(r->intersections.count, 8 * r->edges.count);
    for (int y = 0; y < 68; ++y)
      for (int x = 0; x < 65; ++x) ASSERT_EQ(alpha(x, y), 255) << "pixel " << x << "," << y;
  }
  vgLoadIdentity();
  vgDestroyPath(path);
}

}  // namespace
