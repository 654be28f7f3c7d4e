// vgDrawPath: fills drawn through the whole pipeline and read back from the
// surface. Paths are filled with opaque black over a transparent
// premultiplied surface, so a pixel's alpha is its coverage.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <VG/vgext.h>

#include "backend/polygon_fill.h"
#include "raster/rasterizer.h"
#include "backend/drawing_surface.h"
#include "objects/vgpaintstate.h"
#include "backend/primitives.h"
#include "objects/vgcontext.h"
#include "objects/namespace_life.h"
#include "objects/vgmatrix.h"
#include "objects/vgpath.h"
#include "objects/vgpathdraw.h"
#include "objects/vgpathmeasure.h"
#include "test_support.h"

namespace {

void fillShape(const Shape& shape, VGFillRule rule) {
  VGPath path = makePolygonPath(shape);
  vgSeti(VG_FILL_RULE, rule);
  vgDrawPath(path, VG_FILL_PATH);
  vgDestroyPath(path);
}

// Device points are kept to 1/32 pixel; vertices on that grid are drawn
// exactly where they are, so the exact area is known.
Contour onGrid(Contour c) {
  for (Pt& p : c) {
    p.x = std::round(p.x * 32.0f) / 32.0f;
    p.y = std::round(p.y * 32.0f) / 32.0f;
  }
  return c;
}

// Coverage of every pixel (0..255): the inside of each of 256 sample lines
// per pixel row is found exactly and its length added to the pixels it
// crosses, which is within about one level of the exact area.
std::vector<int> referenceCoverage(const Shape& shape, VGFillRule rule, int width, int height) {
  constexpr int kLines = 256;
  std::vector<double> area(static_cast<size_t>(width) * height, 0.0);
  for (int y = 0; y < height; ++y)
    for (int k = 0; k < kLines; ++k) {
      const double py = y + (k + 0.5) / kLines;
      std::vector<std::pair<double, int>> crossings;
      for (const Contour& c : shape)
        for (size_t i = 0; i < c.size(); ++i) {
          const Pt a = c[i];
          const Pt b = c[(i + 1) % c.size()];
          if ((a.y <= py) == (b.y <= py)) continue;
          const double t = (py - a.y) / (static_cast<double>(b.y) - a.y);
          crossings.push_back({a.x + t * (static_cast<double>(b.x) - a.x), b.y > a.y ? 1 : -1});
        }
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        winding += crossings[i].second;
        if (!(rule == VG_EVEN_ODD ? (winding & 1) : winding != 0)) continue;
        const double x0 = std::max(crossings[i].first, 0.0);
        const double x1 = std::min(crossings[i + 1].first, static_cast<double>(width));
        for (int x = static_cast<int>(std::floor(x0)); x < width && x < x1; ++x)
          area[static_cast<size_t>(y) * width + x] +=
              (std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x))) / kLines;
      }
    }
  std::vector<int> out(area.size());
  for (size_t i = 0; i < area.size(); ++i) out[i] = static_cast<int>(std::lround(area[i] * 255));
  return out;
}

double shoelaceArea(const Contour& c) {
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Pt p = c[i];
    const Pt q = c[(i + 1) % c.size()];
    a += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
  }
  return std::fabs(a) / 2;
}

double perimeter(const Contour& c) {
  double l = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Pt p = c[i];
    const Pt q = c[(i + 1) % c.size()];
    l += std::hypot(static_cast<double>(q.x) - p.x, static_cast<double>(q.y) - p.y);
  }
  return l;
}

// A simple polygon, star-shaped around (cx, cy): the angles between
// neighbouring vertices stay below a half turn.
Contour randomStarShaped(std::mt19937& rng, float cx, float cy, float rMin, float rMax, int n) {
  std::uniform_real_distribution<double> jitter(0.0, 0.45);
  std::uniform_real_distribution<float> radius(rMin, rMax);
  Contour c;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * (i + jitter(rng)) / n;
    const float r = radius(rng);
    c.push_back({cx + r * static_cast<float>(std::cos(a)), cy + r * static_cast<float>(std::sin(a))});
  }
  return c;
}

Contour starPolygon(float cx, float cy, float r, int points, int step) {
  Contour c;
  for (int i = 0; i < points; ++i) {
    const double a = kPi / 2 + 2 * kPi * ((i * step) % points) / points;
    c.push_back({cx + static_cast<float>(r * std::cos(a)), cy + static_cast<float>(r * std::sin(a))});
  }
  return c;
}

using DrawPathTest = SurfaceDrawTest;

TEST_F(DrawPathTest, PixelAlignedRectangleIsOpaqueInsideAndUntouchedOutside) {
  init(16, 12);
  fillShape({rectangle(2, 3, 11, 9)}, VG_NON_ZERO);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 11 && y >= 3 && y < 9;
      ASSERT_EQ(at(x, y), inside ? 0xFF000000u : 0u) << x << "," << y;
    }
}

TEST_F(DrawPathTest, DiagonalEdgeCoversItsPixelsByHalf) {
  init(16, 16);
  fillShape({{{1, 1}, {13, 1}, {13, 13}}}, VG_NON_ZERO);
  for (int i = 1; i < 13; ++i) {
    EXPECT_NEAR(alpha(i, i), 128, 1) << "pixel on the diagonal " << i;
    for (int x = i + 1; x < 13; ++x) ASSERT_EQ(alpha(x, i), 255) << x << "," << i;
    for (int x = 0; x < i; ++x) ASSERT_EQ(alpha(x, i), 0) << x << "," << i;
  }
}

struct ShapeRow {
  const char* name;
  Shape shape;
  int tolerance = 0;
};

// Self-intersecting shapes against their exact coverage, under both fill
// rules. The scan converter follows an edge to 1/32 pixel: edges whose
// slope is a short binary fraction come out within rounding of the exact
// area, any other edge within 1/32 of a pixel (8 levels).
TEST_F(DrawPathTest, SelfIntersectingShapesFollowTheFillRule) {
  const ShapeRow rows[] = {
      {"bow_tie", {{{2, 2}, {22, 18}, {22, 2}, {2, 18}}}, 2},
      {"pentagram", {onGrid(starPolygon(12, 11, 10, 5, 2))}, 8},
      {"three_edges_through_one_point", {{{2, 2}, {14, 14}, {14, 2}, {2, 14}, {8, 15}, {8, 1}}}, 2},
      {"nested_same_direction", {rectangle(1, 1, 21, 19), rectangle(5, 5, 15, 13)}, 0},
      {"crossing_heptagram", {onGrid(starPolygon(11.3f, 10.7f, 9.6f, 7, 3))}, 8},
  };
  for (const ShapeRow& row : rows) {
    for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      SCOPED_TRACE(std::string(row.name) + (rule == VG_EVEN_ODD ? " even-odd" : " non-zero"));
      init(24, 24);
      fillShape(row.shape, rule);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      const std::vector<int> ref = referenceCoverage(row.shape, rule, 24, 24);
      int worst = 0;
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) worst = std::max(worst, std::abs(alpha(x, y) - ref[y * 24 + x]));
      EXPECT_LE(worst, row.tolerance);
      vgDestroyContextZN();
    }
  }
}

TEST_F(DrawPathTest, PentagramCentreDependsOnTheFillRule) {
  init(32, 32);
  fillShape({starPolygon(16, 16, 14, 5, 2)}, VG_EVEN_ODD);
  EXPECT_EQ(alpha(16, 16), 0);
  EXPECT_EQ(alpha(16, 23), 255) << "inside a tip";
  reinit(32, 32);
  fillShape({starPolygon(16, 16, 14, 5, 2)}, VG_NON_ZERO);
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(16, 23), 255);
}

TEST_F(DrawPathTest, SummedCoverageOfRandomPolygonsIsTheirArea) {
  std::mt19937 rng(20261214);
  for (int i = 0; i < 40; ++i) {
    const int n = 3 + i % 30;
    const Contour c = onGrid(randomStarShaped(rng, 40.3f, 37.9f, 5.0f, 34.0f, n));
    const VGFillRule rule = i % 2 ? VG_EVEN_ODD : VG_NON_ZERO;
    init(80, 80);
    fillShape({c}, rule);
    const double area = shoelaceArea(c);
    // Each pixel an edge crosses loses less than two levels to rounding.
    EXPECT_NEAR(summedCoverage(), area, 0.02 * perimeter(c) + 0.5) << "polygon " << i << " of " << n << " points";
    vgDestroyContextZN();
  }
}

TEST_F(DrawPathTest, PolygonEnclosingTheSurfaceFillsItExactly) {
  const Shape shapes[] = {
      {rectangle(-1000, -1000, 3000, 3000)},
      {{{-5000, -10}, {9000, -10}, {40, 6000}}},
      {rectangle(0, 0, 50, 30)},
  };
  for (const Shape& shape : shapes) {
    init(50, 30);
    fillShape(shape, VG_EVEN_ODD);
    for (int i = 0; i < 50 * 30; ++i) ASSERT_EQ(pixels()[i], 0xFF000000u) << i;
    vgDestroyContextZN();
  }
}

struct BorderRow {
  const char* name;
  Shape shape;
  int tolerance;
};

// The clipped load gives the same pixels as the same shape lying wholly
// inside a larger surface. Where an edge meets the border at a point the
// single-precision clipper computes exactly, the pixels are the same; other
// border points are placed to 1/32 pixel, a few levels.
TEST_F(DrawPathTest, ShapeCrossingEveryBorderMatchesALargerSurface) {
  const BorderRow rows[] = {
      {"exact_border_points", {{{-8, 4}, {24, -4}, {40, 12}, {8, 44}, {-8, 12}}}, 0},
      {"star_and_triangle",
       {starPolygon(15.2f, 12.6f, 22.3f, 7, 2), {{-4.3f, 3.1f}, {34.6f, -5.2f}, {13.1f, 30.7f}}},
       8},
  };
  for (const BorderRow& row : rows) {
    Shape moved = row.shape;
    for (Contour& c : moved)
      for (Pt& p : c) {
        p.x += 40;
        p.y += 40;
      }
    for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      SCOPED_TRACE(std::string(row.name) + (rule == VG_EVEN_ODD ? " even-odd" : " non-zero"));
      init(32, 32);
      fillShape(row.shape, rule);
      const std::vector<u32> small = snapshot();
      reinit(120, 120);
      fillShape(moved, rule);
      int worst = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          worst = std::max(worst, std::abs(static_cast<int>(small[(31 - y) * 32 + x] >> 24) - alpha(x + 40, y + 40)));
      EXPECT_LE(worst, row.tolerance);
      vgDestroyContextZN();
    }
  }
}

// Nothing carries over from one draw to the next: a draw after others gives
// the pixels it gives on a fresh context.
TEST_F(DrawPathTest, DrawsDoNotDependOnEarlierDraws) {
  std::mt19937 rng(7);
  std::vector<Shape> shapes;
  for (int i = 0; i < 12; ++i) {
    Shape s = {randomStarShaped(rng, 30, 25, 2, 40, 5 + i * 3)};
    if (i % 3 == 0) s.push_back(starPolygon(20, 20, 15, 7, 3));
    if (i % 4 == 1) s.push_back(rectangle(-20, -20, 90, 3.5f));
    shapes.push_back(s);
  }
  std::vector<std::vector<u32>> alone;
  for (size_t i = 0; i < shapes.size(); ++i) {
    init(60, 50);
    fillShape(shapes[i], i % 2 ? VG_EVEN_ODD : VG_NON_ZERO);
    alone.push_back(snapshot());
    vgDestroyContextZN();
  }
  init(60, 50);
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < shapes.size(); ++i) {
      vgClear(0, 0, 60, 50);
      fillShape(shapes[i], i % 2 ? VG_EVEN_ODD : VG_NON_ZERO);
      ASSERT_EQ(snapshot(), alone[i]) << "shape " << i << " round " << round;
    }
}

TEST_F(DrawPathTest, PaintAlphaAndBlendApply) {
  init(8, 8);
  VGPaint paint = colorPaint({1.0f, 0.0f, 0.0f, 0.5f});
  vgSetPaint(paint, VG_FILL_PATH);
  const VGfloat white[4] = {1, 1, 1, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, white);
  vgClear(0, 0, 8, 8);
  fillShape({rectangle(0, 0, 4, 8)}, VG_NON_ZERO);
  // Half-transparent red (premultiplied 0x80800000) over white: green and
  // blue keep 255 x 127/255.
  EXPECT_EQ(at(1, 1), 0xFFFF7F7Fu) << std::hex << at(1, 1);
  EXPECT_EQ(at(6, 1), 0xFFFFFFFFu);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(paint);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Blend modes through the whole pipeline: a fully covered rectangle over a
// cleared premultiplied surface gives the blend of the two colours.
TEST_F(DrawPathTest, BlendModesOfFullyCoveredDraws) {
  struct Row {
    const char* name;
    VGint blendMode;
    VGfloat destination[4];  // clear colour, not premultiplied
    VGfloat paint[4];        // not premultiplied
    u32 expected;
  } rows[] = {
      {"src_over_half_black_over_white", VG_BLEND_SRC_OVER, {1, 1, 1, 1}, {0, 0, 0, 0.5f}, 0xFF7F7F7Fu},
      {"src_replaces", VG_BLEND_SRC, {1, 1, 1, 1}, {0, 0, 0, 0.5f}, 0x80000000u},
      {"multiply_white_over_white", VG_BLEND_MULTIPLY, {1, 1, 1, 1}, {1, 1, 1, 1}, 0xFFFFFFFFu},
      {"xor_of_two_opaque_colours", VG_BLEND_XOR_BRL, {0, 0, 1, 1}, {1, 0, 0, 1}, 0x00000000u},
      {"dst_in_with_opaque_paint_keeps_the_destination", VG_BLEND_DST_IN, {0, 0, 1, 1}, {1, 0, 0, 1}, 0xFF0000FFu},
      {"clear_writes_transparent_black", VG_BLEND_CLEAR_BRL, {0, 0, 1, 1}, {1, 0, 0, 1}, 0x00000000u},
      {"dst_draws_nothing", VG_BLEND_DST_BRL, {0, 0, 1, 1}, {1, 0, 0, 1}, 0xFF0000FFu},
      {"additive_saturates", VG_BLEND_ADDITIVE, {0, 1, 0, 1}, {0, 1, 1, 1}, 0xFF00FFFFu},
      {"darken_takes_the_smaller", VG_BLEND_DARKEN, {1, 0, 1, 1}, {0, 1, 1, 1}, 0xFF0000FFu},
      {"lighten_takes_the_larger", VG_BLEND_LIGHTEN, {1, 0, 0, 1}, {0, 1, 0, 1}, 0xFFFFFF00u},
  };
  init(8, 8);
  VGPaint paint = vgCreatePaint();
  vgSetPaint(paint, VG_FILL_PATH);
  for (const Row& row : rows) {
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
    vgSetfv(VG_CLEAR_COLOR, 4, row.destination);
    vgClear(0, 0, 8, 8);
    vgSetParameterfv(paint, VG_PAINT_COLOR, 4, row.paint);
    vgSeti(VG_BLEND_MODE, row.blendMode);
    fillShape({rectangle(0, 0, 8, 8)}, VG_NON_ZERO);
    EXPECT_EQ(at(3, 3), row.expected) << row.name << ": 0x" << std::hex << at(3, 3);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(paint);
}

// ---------------------------------------------------------------------------
// Errors and draws that draw nothing

struct ErrorRow {
  const char* name;
  int handleKind;  // 0 a valid path, 1 VG_INVALID_HANDLE, 2 a paint, 3 a destroyed path
  VGbitfield paintModes;
  VGErrorCode expected;
};

TEST_F(DrawPathTest, ErrorTable) {
  const ErrorRow rows[] = {
      {"invalid_handle_before_bad_modes", 1, 0, VG_BAD_HANDLE_ERROR},
      {"invalid_handle_with_good_modes", 1, VG_FILL_PATH, VG_BAD_HANDLE_ERROR},
      {"paint_handle", 2, 7, VG_BAD_HANDLE_ERROR},
      {"destroyed_path", 3, VG_FILL_PATH, VG_BAD_HANDLE_ERROR},
      {"modes_zero", 0, 0, VG_ILLEGAL_ARGUMENT_ERROR},
      {"modes_four", 0, 4, VG_ILLEGAL_ARGUMENT_ERROR},
      {"modes_seven", 0, 7, VG_ILLEGAL_ARGUMENT_ERROR},
      {"fill", 0, VG_FILL_PATH, VG_NO_ERROR},
      {"stroke", 0, VG_STROKE_PATH, VG_NO_ERROR},
      {"both", 0, VG_FILL_PATH | VG_STROKE_PATH, VG_NO_ERROR},
  };
  init(16, 16);
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.name);
    vgClear(0, 0, 16, 16);
    VGPath path = makePolygonPath({rectangle(2, 2, 9, 9)});
    VGPaint paint = vgCreatePaint();
    VGHandle handle = path;
    if (row.handleKind == 1) handle = VG_INVALID_HANDLE;
    if (row.handleKind == 2) handle = paint;
    if (row.handleKind == 3) vgDestroyPath(path);
    vgDrawPath(handle, row.paintModes);
    EXPECT_EQ(vgGetError(), row.expected);
    const bool filled = row.expected == VG_NO_ERROR && (row.paintModes & VG_FILL_PATH);
    EXPECT_EQ(alpha(4, 4), filled ? 255 : 0);
    if (row.handleKind != 3) vgDestroyPath(path);
    vgDestroyPaint(paint);
  }
  vgDestroyContextZN();
  vgDrawPath(VG_INVALID_HANDLE, 0);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

struct NothingRow {
  const char* name;
  void (*prepare)();
  Shape shape;      // no contour: a path without segments
  bool recordsBox;  // the device box is recorded before the fill is looked at
};

TEST_F(DrawPathTest, DrawsThatDrawNothingRecordNoError) {
  const Shape square = {rectangle(2, 2, 9, 9)};
  const NothingRow rows[] = {
      {"empty_path", [] {}, {}, false},
      {"singular_matrix", [] { vgScale(0.0f, 1.0f); }, square, false},
      {"box_left_of_the_surface", [] { vgTranslate(-100.0f, 0.0f); }, square, false},
      {"box_above_the_surface", [] { vgTranslate(0.0f, 40.0f); }, square, false},
      {"blend_dst", [] { vgSeti(VG_BLEND_MODE, VG_BLEND_DST_BRL); }, square, true},
      {"flat_path", [] {}, {{{2, 5}, {12, 5}, {7, 5}}}, true},
  };
  for (const NothingRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(16, 16);
    DrawingSurface* surface = registryGet()->currentSurface;
    VGPath path = makePolygonPath(row.shape);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    row.prepare();
    const std::vector<u32> before = snapshot();
    vgDrawPath(path, VG_FILL_PATH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(surface->dirtyRects.count, row.recordsBox ? 4u : 0u);
    vgDestroyPath(path);
    vgDestroyContextZN();
  }
}

// ---------------------------------------------------------------------------
// Clearing what was drawn

TEST_F(DrawPathTest, ClearAfterAnyNumberOfDrawsRestoresEveryPixel) {
  const int counts[] = {0, 1, 2, 3, 17, 1023, 1024, 1025, 1100};
  const VGfloat color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (int n : counts) {
    SCOPED_TRACE(n);
    init(64, 48);
    vgSetfv(VG_CLEAR_COLOR, 4, color);
    vgClear(0, 0, 64, 48);
    const std::vector<u32> cleared = snapshot();
    VGPath path = makePolygonPath({{{0, 0}, {3.5f, 0.2f}, {1.2f, 2.7f}}});
    for (int i = 0; i < n; ++i) {
      vgLoadIdentity();
      vgTranslate(static_cast<VGfloat>((i * 7) % 62), static_cast<VGfloat>((i * 13) % 46));
      vgDrawPath(path, VG_FILL_PATH);
    }
    if (n > 0) {
      EXPECT_NE(snapshot(), cleared);
    }
    vgClear(0, 0, 64, 48);
    EXPECT_EQ(snapshot(), cleared);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyPath(path);
    vgDestroyContextZN();
  }
}

TEST_F(DrawPathTest, DrawingLeavesTheAlphaMaskAlone) {
  init(20, 20);
  DrawingSurface* surface = registryGet()->currentSurface;
  std::vector<u8> mask(400);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<u8>(i * 31);
  std::memcpy(surface->maskPlane, mask.data(), mask.size());
  fillShape({starPolygon(10, 10, 12, 5, 2)}, VG_NON_ZERO);
  vgClear(0, 0, 20, 20);
  EXPECT_EQ(std::memcmp(surface->maskPlane, mask.data(), mask.size()), 0);
}

// ---------------------------------------------------------------------------
// Hostile geometry: every pixel written lies on the surface (the sanitised
// build checks the memory), and the drawing finishes without error.

TEST_F(DrawPathTest, WidestSurfaceTakesRandomPolygonsAcrossItsWidth) {
  init(2048, 64);
  std::mt19937 rng(2048);
  std::uniform_real_distribution<float> x(-100.0f, 2150.0f);
  std::uniform_real_distribution<float> y(-20.0f, 84.0f);
  for (int i = 0; i < 12; ++i) {
    Contour c;
    for (int k = 0; k < 6 + i * 3; ++k) c.push_back({x(rng), y(rng)});
    fillShape({c}, i % 2 ? VG_EVEN_ODD : VG_NON_ZERO);
  }
  // A slab spanning the whole width is filled without a gap.
  vgClear(0, 0, 2048, 64);
  fillShape({{{0, 10}, {2048, 10}, {2048, 20}, {0, 20}}}, VG_NON_ZERO);
  for (int x0 = 0; x0 < 2047; ++x0) ASSERT_EQ(alpha(x0, 15), 255) << x0;
  // The last column ends at the largest fixed-point coordinate, 2047.96875.
  EXPECT_EQ(alpha(2047, 15), 247);
  EXPECT_EQ(alpha(5, 25), 0);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

TEST_F(DrawPathTest, HugeInfiniteAndNanCoordinatesStayOnTheSurface) {
  const float inf = INFINITY;
  const float nan = NAN;
  const ShapeRow rows[] = {
      {"huge", {{{-1e30f, -1e30f}, {1e30f, -3e29f}, {2e29f, 1e30f}}}},
      {"huge_thin", {{{-3e37f, 5}, {3e37f, 5.5f}, {3e37f, 6}}}},
      {"infinite_vertex", {{{2, 2}, {inf, 10}, {10, 14}}}},
      {"infinity_minus_infinity", {{{-inf, 3}, {inf, 4}, {inf, inf}, {-inf, -inf}}}},
      {"nan_vertex", {{{2, 2}, {nan, 10}, {10, 14}}}},
      {"all_nan", {{{nan, nan}, {nan, nan}, {nan, nan}}}},
      {"nan_next_to_a_good_contour", {rectangle(1, 1, 5, 5), {{nan, 3}, {12, nan}, {14, 14}}}},
  };
  for (const ShapeRow& row : rows) {
    for (int scaled = 0; scaled < 2; ++scaled) {
      SCOPED_TRACE(std::string(row.name) + (scaled ? " scaled" : ""));
      init(24, 16);
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
      if (scaled) vgScale(1e20f, 1e20f);
      fillShape(row.shape, VG_NON_ZERO);
      fillShape(row.shape, VG_EVEN_ODD);
      const VGErrorCode error = vgGetError();
      EXPECT_EQ(error, VG_NO_ERROR);
      vgDestroyContextZN();
    }
  }
}

// A NaN vertex next to finite ones leaves the finite contour drawn as it is.
TEST_F(DrawPathTest, NanContourDoesNotDisturbItsNeighbour) {
  init(24, 16);
  fillShape({rectangle(1, 1, 5, 5), {{NAN, 3}, {12, NAN}, {14, 14}}}, VG_NON_ZERO);
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 5; ++x) EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
}

// ---------------------------------------------------------------------------
// Running out of memory

struct PaintSetup {
  const char* name;
  VGPaint (*make)();  // the fill paint, or VG_INVALID_HANDLE for the default
};

// Every single allocation of a first draw made to fail in turn: a failure
// before the first pixel write (flattening, the gradient ramp of the paint)
// is recovered by repeating the draw and gives the pixels of an undisturbed
// draw; one after it (the scan converter's storage) is reported as
// VG_OUT_OF_MEMORY_ERROR without a second pass. Nothing leaks either way.
TEST_F(DrawPathTest, AllocationFailuresDuringADrawAreRetriedOrReported) {
  const PaintSetup paints[] = {
      {"default_colour", [] { return static_cast<VGPaint>(VG_INVALID_HANDLE); }},
      {"linear_gradient",
       [] {
         VGPaint paint = vgCreatePaint();
         const VGfloat points[4] = {0, 0, 40, 30};
         const VGfloat stops[10] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
         vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
         vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, points);
         vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
         return paint;
       }},
  };
  const Shape shape = {starPolygon(20, 18, 17, 7, 3), rectangle(-5, -5, 60, 4)};
  for (const PaintSetup& setup : paints) {
    SCOPED_TRACE(setup.name);
    auto start = [&] {
      init(40, 36);
      VGPaint paint = setup.make();
      vgSetPaint(paint, VG_FILL_PATH);
      vgSeti(VG_FILL_RULE, VG_NON_ZERO);
      return paint;
    };
    auto finish = [](VGPaint paint) {
      vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
      if (paint != VG_INVALID_HANDLE) vgDestroyPaint(paint);
      vgDestroyContextZN();
    };
    VGPaint paint = start();
    VGPath path = makePolygonPath(shape);
    vgDrawPath(path, VG_FILL_PATH);
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u32> reference = snapshot();
    vgDestroyPath(path);
    finish(paint);

    int recovered = 0;
    int reported = 0;
    sweepAllocationFailures(
        [&] {
          paint = start();
          path = makePolygonPath(shape);
        },
        [&] { vgDrawPath(path, VG_FILL_PATH); },
        [&] {
          vgDestroyPath(path);
          finish(paint);
        },
        reference, 200, &recovered, &reported);
    EXPECT_GT(recovered, 0) << "no failure was recovered by the repeat";
    EXPECT_GT(reported, 0) << "no failure came after the first pixel write";
  }
}

// With every allocation failing, the draw is reported and nothing is drawn.
TEST_F(DrawPathTest, PersistentAllocationFailureIsReported) {
  init(40, 36);
  VGPath path = makePolygonPath({starPolygon(20, 18, 17, 7, 3)});
  const std::vector<u32> before = snapshot();
  memFailAfter(0, -1);
  vgDrawPath(path, VG_FILL_PATH);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(snapshot(), before);
  vgDestroyPath(path);
}

}  // namespace

// ---------------------------------------------------------------------------
// The fill entry point's own guard, which no public call reaches: a caller
// that asks for no clipping although the polygon leaves the surface (as a
// square cap beyond the path's box would) gets the clipped result, never a
// write outside the pixels.

namespace {

struct FillEntryRow {
  const char* name;
  std::vector<Point2> points;
};

}  // namespace

TEST_F(DrawPathTest, UnclippedFillOfAPolygonOffTheSurfaceFallsBackToClipping) {
  const float inf = INFINITY;
  const FillEntryRow rows[] = {
      {"past_the_right_and_top", {{10, 10}, {40, 12}, {30, 45}}},
      {"below_and_left", {{-6, -3}, {20, 2}, {4, 19}}},
      {"wider_than_the_unsplit_limit", {{-1500, 5}, {1500, 6}, {0, 14}}},
      {"nan_and_infinity", {{2, 2}, {NAN, 9}, {inf, 12}, {9, 14}}},
  };
  for (const FillEntryRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(24, 20);
    Context* context = registryGet()->currentContext;
    DrawingSurface* surface = registryGet()->currentSurface;
    matricesUpdate(context);
    MatrixDerived* derived = &context->matrixDerived[kMatrixPathUserToSurface];
    DrawTransform transform{context->matrices[kMatrixPathUserToSurface], derived->inverse, derived->scaleFactors,
                            derived->flags, 1};
    PaintDrawState paintState;
    ASSERT_EQ(paintDrawStatePrepareFill(&paintState, context, surface, &transform, 0), 1);
    std::vector<Point2> points = row.points;
    std::vector<u32> counts = {static_cast<u32>(points.size())};
    const GrowableArray<Point2> pointArray{points.data(), static_cast<u32>(points.size()),
                                           static_cast<u32>(points.size()), 0};
    const GrowableArray<u32> countArray{counts.data(), 1, 1, 0};

    const f32 times32[9] = {32, 0, 0, 0, 32, 0, 0, 0, 1};
    EXPECT_EQ(polygonFitsSurface(&pointArray, &countArray, times32, 24, 20), 0);
    const AABox surfaceBox{0, 0, 24, 20};
    ASSERT_EQ(rasterizerFillPath(context, surface, context->rasterizer, &pointArray, &countArray, &paintState,
                                 &surfaceBox),
              1);
    const std::vector<u32> clipped = snapshot();
    vgClear(0, 0, 24, 20);
    ASSERT_EQ(rasterizerFillPath(context, surface, context->rasterizer, &pointArray, &countArray, &paintState, nullptr),
              1);
    EXPECT_EQ(snapshot(), clipped);
    // Within a scissor rectangle the rectangle is the limit: an unclipped
    // fill that leaves it is clipped to it, never drawn beyond it.
    const AABox rect{3, 4, 15, 12};
    vgClear(0, 0, 24, 20);
    ASSERT_EQ(rasterizerFillPath(context, surface, context->rasterizer, &pointArray, &countArray, &paintState, &rect),
              1);
    const std::vector<u32> inRect = snapshot();
    vgClear(0, 0, 24, 20);
    ASSERT_EQ(rasterizerFillPath(context, surface, context->rasterizer, &pointArray, &countArray, &paintState, nullptr,
                                 &rect),
              1);
    EXPECT_EQ(snapshot(), inRect);
    vgDestroyContextZN();
  }
}

TEST_F(DrawPathTest, PolygonsOnTheSurfaceFitForTheUnclippedLoad) {
  std::vector<Point2> points = {{0, 0}, {24, 0}, {24, 20}, {0, 20}};
  std::vector<u32> counts = {4};
  const GrowableArray<Point2> pointArray{points.data(), 4, 4, 0};
  const GrowableArray<u32> countArray{counts.data(), 1, 1, 0};
  const f32 times32[9] = {32, 0, 0, 0, 32, 0, 0, 0, 1};
  EXPECT_EQ(polygonFitsSurface(&pointArray, &countArray, times32, 24, 20), 1) << "borders included";
  EXPECT_EQ(polygonFitsSurface(&pointArray, &countArray, times32, 23, 20), 0);
  EXPECT_EQ(polygonFitsSurface(&pointArray, &countArray, times32, 24, 19), 0);
  // The 2048-pixel border lies one step past the 16-bit range.
  std::vector<Point2> wide = {{1100, 0}, {2048, 0}, {2048, 1}};
  const GrowableArray<Point2> wideArray{wide.data(), 3, 3, 0};
  const GrowableArray<u32> threeArray{counts.data(), 1, 1, 0};
  counts[0] = 3;
  EXPECT_EQ(polygonFitsSurface(&wideArray, &threeArray, times32, 2048, 2048), 0);
  wide[1].x = 2047.9f;
  wide[2].x = 2047.9f;
  EXPECT_EQ(polygonFitsSurface(&wideArray, &threeArray, times32, 2048, 2048), 1);
  // Spans of 1023.5 pixels (0x7FF0 steps) or more are left to the clipper.
  wide[0].x = 2047.9f - 1023.5f;
  EXPECT_EQ(polygonFitsSurface(&wideArray, &threeArray, times32, 2048, 2048), 0);
}

// The one-pass load of a polygon that fits gives word for word what the fit
// test and the unclipped load give, and declines (loading nothing usable)
// whenever the test fails or the rasterizer's arrays would have to grow:
// random polygons in and around random boxes, with points outside, NaN and
// infinity, spans past the unsplit limit and count lists longer than the
// points.
TEST_F(DrawPathTest, OnePassLoadMatchesTheFitTestAndTheUnclippedLoad) {
  Rasterizer* fast = nullptr;
  Rasterizer* twoStep = nullptr;
  ASSERT_EQ(rasterizerCreate(&fast), 1);
  ASSERT_EQ(rasterizerCreate(&twoStep), 1);
  std::mt19937 rng(2202);
  std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
  const f32 oddValues[] = {NAN, INFINITY, -INFINITY, -0.0f, 1e30f, -1e30f};
  int loaded = 0;
  int declinedFits = 0;
  for (int round = 0; round < 4000; ++round) {
    // Every seventh box is around the unsplit limit (1023.5 pixels) wide.
    const bool wide = round % 7 == 0;
    const i32 x0 = static_cast<i32>(rng() % (wide ? 400 : 40)), y0 = static_cast<i32>(rng() % (wide ? 400 : 40));
    const AABox box{x0, y0, x0 + (wide ? 900 : 1) + static_cast<i32>(rng() % (wide ? 600 : 40)),
                    y0 + (wide ? 900 : 1) + static_cast<i32>(rng() % (wide ? 600 : 40))};
    const f32 scale = 0.5f + 2.0f * unit(rng);
    const f32 matrix32[9] = {32.0f * scale,
                             32.0f * (unit(rng) - 0.5f) * (round % 3 == 0 ? 1.0f : 0.0f),
                             32.0f * static_cast<f32>(box.minX),
                             0.0f,
                             32.0f * scale,
                             32.0f * static_cast<f32>(box.minY),
                             0,
                             0,
                             1};
    const f32 reachX = static_cast<f32>(box.maxX - box.minX) / scale;
    const f32 reachY = static_cast<f32>(box.maxY - box.minY) / scale;
    std::vector<Point2> points;
    std::vector<u32> counts;
    const u32 contours = 1 + rng() % 3;
    for (u32 c = 0; c < contours; ++c) {
      const u32 n = 1 + rng() % 8;
      counts.push_back(n + (rng() % 16 == 0 ? 5 : 0));
      for (u32 i = 0; i < n; ++i) {
        const f32 margin = wide ? 0.0f : 0.05f;
        Point2 p{(unit(rng) * (1.0f + 2.0f * margin) - margin) * reachX,
                 (unit(rng) * (1.0f + 2.0f * margin) - margin) * reachY};
        if (rng() % 64 == 0) p.x = oddValues[rng() % 6];
        if (rng() % 64 == 0) p.y = oddValues[rng() % 6];
        points.push_back(p);
      }
    }
    const GrowableArray<Point2> pointArray{points.data(), static_cast<u32>(points.size()),
                                           static_cast<u32>(points.size()), 0};
    const GrowableArray<u32> countArray{counts.data(), static_cast<u32>(counts.size()), static_cast<u32>(counts.size()),
                                        0};
    const i32 fits = polygonFitsBox(&pointArray, &countArray, matrix32, box);
    const u32 roomBefore = fast->points.capacity;
    const u32 contourRoomBefore = fast->contourCounts.capacity;
    const i32 took = rasterizerLoadIfFits(fast, &pointArray, &countArray, matrix32, box);
    if (!took) {
      // Declined: unfit, or the arrays lacked the room; loading grows them.
      if (fits) {
        EXPECT_TRUE(roomBefore < points.size() || contourRoomBefore < counts.size()) << "round " << round;
        ++declinedFits;
      }
      ASSERT_EQ(rasterizerLoadPolygon(fast, &pointArray, &countArray, matrix32, nullptr), 1);
      continue;
    }
    ++loaded;
    ASSERT_EQ(fits, 1) << "round " << round;
    ASSERT_EQ(rasterizerLoadPolygon(twoStep, &pointArray, &countArray, matrix32, nullptr), 1);
    ASSERT_EQ(std::vector<u32>(fast->points.items, fast->points.items + fast->points.count),
              std::vector<u32>(twoStep->points.items, twoStep->points.items + twoStep->points.count))
        << "round " << round;
    ASSERT_EQ(std::vector<u32>(fast->contourCounts.items, fast->contourCounts.items + fast->contourCounts.count),
              std::vector<u32>(twoStep->contourCounts.items,
                               twoStep->contourCounts.items + twoStep->contourCounts.count))
        << "round " << round;
  }
  EXPECT_GT(loaded, 500);
  EXPECT_GT(declinedFits, 0);
  rasterizerDestroy(fast);
  rasterizerDestroy(twoStep);
}

// Axis-aligned rectangles take a shortcut past the event sweep. The same
// rectangle with a fifth, collinear vertex goes through the full sweep; the
// two must give the same words for fractional and aligned extents, at the
// surface borders, in both fill rules, with an opaque colour (direct solid
// rows under SRC), a translucent colour over a patterned background (the
// vector runs of SRC_OVER) and a gradient.
TEST_F(DrawPathTest, RectangleShortcutMatchesTheFullSweep) {
  struct Rect {
    float x0, y0, x1, y1;
  };
  const Rect rects[] = {
      {2, 3, 41, 9},     {2.25f, 3.5f, 40.75f, 9.125f}, {0.03125f, 0.5f, 7.9f, 1.2f}, {5.4f, 2.2f, 5.6f, 30},
      {-10, -4, 60, 33}, {47.5f, 30.5f, 80, 40},        {3, 1.1f, 3.96875f, 1.9f},    {10.5f, 0, 33.25f, 32},
  };
  struct Paint {
    const char* name;
    VGBlendMode blend;
    VGfloat color[4];
    bool gradient;
  };
  const Paint paints[] = {
      {"opaque SRC", VG_BLEND_SRC, {0.2f, 0.6f, 0.9f, 1.0f}, false},
      {"translucent SRC_OVER", VG_BLEND_SRC_OVER, {0.9f, 0.3f, 0.1f, 0.6f}, false},
      {"opaque SRC_OVER", VG_BLEND_SRC_OVER, {0.1f, 0.9f, 0.3f, 1.0f}, false},
      {"linear gradient", VG_BLEND_SRC_OVER, {0, 0, 0, 1}, true},
  };
  init(48, 32);
  std::vector<u32> background(48 * 32);
  for (size_t i = 0; i < background.size(); ++i) background[i] = 0x80000000u | static_cast<u32>(i * 2654435761u) >> 8;
  // A valid premultiplied background: colour channels at most alpha.
  for (u32& w : background) {
    const u32 a = w >> 24;
    w = (a << 24) | (std::min((w >> 16) & 0xFF, a) << 16) | (std::min((w >> 8) & 0xFF, a) << 8) | std::min(w & 0xFF, a);
  }
  VGPaint paint = vgCreatePaint();
  vgSetPaint(paint, VG_FILL_PATH);
  for (const Paint& p : paints) {
    if (p.gradient) {
      const VGfloat stops[] = {0, 1, 0, 0, 0.8f, 1, 0, 0, 1, 0.5f};
      const VGfloat line[] = {0, 0, 40, 20};
      vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
      vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
      vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
    } else {
      vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
      vgSetParameterfv(paint, VG_PAINT_COLOR, 4, p.color);
    }
    vgSeti(VG_BLEND_MODE, p.blend);
    for (const Rect& r : rects)
      for (VGFillRule rule : {VG_NON_ZERO, VG_EVEN_ODD}) {
        std::vector<u32> result[2];
        for (int withMidpoint = 0; withMidpoint < 2; ++withMidpoint) {
          std::memcpy(vgGetSurfacePixelsZN(), background.data(), background.size() * sizeof(u32));
          Contour c = rectangle(r.x0, r.y0, r.x1, r.y1);
          if (withMidpoint) c.insert(c.begin() + 1, Pt{(r.x0 + r.x1) / 2, r.y0});
          fillShape({c}, rule);
          result[withMidpoint] = snapshot();
        }
        ASSERT_EQ(result[0], result[1]) << p.name << " rect " << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
        ASSERT_NE(result[0], background) << p.name << ": the rectangle drew nothing";
      }
  }
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(paint);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

namespace {

// The box of a draw of a curved path is first tried from two boxes around
// the path's bounds, the box of the end points and the widened box of the
// control points, without solving the curves: on random rounded
// rectangles and curves, under turned, scaled and mirrored matrices, filled
// and stroked with every cap, the box, its result and the flags match
// word for word the box worked out from the path's bounds (a second call,
// once the bounds are kept in the path). Each row checks that the bracket
// settled some of its draws (the bounds are then not kept) and, for shapes
// that can land across the surface's border, that some of those were
// clamped or missed it.
TEST_F(DrawPathTest, BracketedDrawBoxIsTheBoxOfThePathBounds) {
  struct Row {
    const char* name;
    std::function<PathData(std::mt19937&)> make;
    float settledShare;  // the bracket settles at least this share of the draws
    bool borders;        // some settled draws are clamped or miss the surface
  };
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto between = [&unit](std::mt19937& rng, float lo, float hi) { return lo + (hi - lo) * unit(rng); };
  const std::vector<VGubyte> curves = {VG_MOVE_TO, VG_LINE_TO, VG_QUAD_TO, VG_CUBIC_TO, VG_SCUBIC_TO, VG_CLOSE_PATH};
  const Row rows[] = {
      {"small rounded rectangles",
       [&](std::mt19937& rng) {
         const float w = between(rng, 2.0f, 12.0f), h = between(rng, 2.0f, 12.0f);
         return roundedRectangleData(between(rng, 2.0f, 40.0f), between(rng, 2.0f, 40.0f), w, h,
                                     between(rng, 0.05f, 0.5f) * std::min(w, h));
       },
       0.9f, false},
      {"rounded rectangles across the borders",
       [&](std::mt19937& rng) {
         const float w = between(rng, 2.0f, 40.0f), h = between(rng, 2.0f, 40.0f);
         return roundedRectangleData(between(rng, -50.0f, 60.0f), between(rng, -50.0f, 60.0f), w, h,
                                     between(rng, 0.05f, 0.5f) * std::min(w, h));
       },
       0.8f, true},
      {"random curves",
       [&](std::mt19937& rng) {
         return randomPathData(rng, curves, 1 + rng() % 8, [&] { return between(rng, -20.0f, 80.0f); });
       },
       0.2f, true},
      {"random curves on whole and half pixels",
       [&](std::mt19937& rng) {
         return randomPathData(rng, curves, 1 + rng() % 8, [&] { return std::round(between(rng, -8.0f, 136.0f)) / 2; });
       },
       0.2f, true},
      {"flat curves",
       [&](std::mt19937& rng) {
         const float y = between(rng, 0.0f, 60.0f);
         PathData data = randomPathData(rng, curves, 1 + rng() % 6, [&] { return between(rng, 0.0f, 60.0f); });
         for (size_t i = 1; i < data.values.size(); i += 2) data.values[i] = y;
         for (VGubyte& command : data.commands) command = command == VG_CLOSE_PATH ? command : (command & ~1);
         return data;
       },
       0.0f, false},
      {"huge and tiny coordinates",
       [&](std::mt19937& rng) {
         const float scales[] = {1e-30f, 1e-20f, 1e19f, 1e30f};
         const float scale = scales[rng() % 4];
         return randomPathData(rng, curves, 1 + rng() % 6, [&] { return between(rng, -2.0f, 2.0f) * scale; });
       },
       0.0f, false},
  };
  const VGCapStyle caps[] = {VG_CAP_BUTT, VG_CAP_ROUND, VG_CAP_SQUARE};
  std::mt19937 rng(8086);
  init(64, 48);
  Context* context = registryGet()->currentContext;
  DrawingSurface* surface = registryGet()->currentSurface;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int settled = 0, settledAtBorder = 0;
    constexpr int kDraws = 600;
    for (int draw = 0; draw < kDraws; ++draw) {
      const PathData data = row.make(rng);
      // Identity, scaled, turned and mirrored matrices.
      const float angle = between(rng, 0.0f, 6.2831853f);
      const float scale = between(rng, 0.25f, 3.0f);
      const float flip = rng() % 2 ? -1.0f : 1.0f;
      const int kind = draw % 4;
      VGfloat m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      if (kind == 1) {
        m[0] = scale;
        m[4] = scale * flip;
        m[7] = flip < 0 ? 48.0f : 0.0f;
      } else if (kind >= 2) {
        m[0] = scale * std::cos(angle);
        m[1] = scale * std::sin(angle);
        m[3] = -scale * std::sin(angle) * flip;
        m[4] = scale * std::cos(angle) * flip;
        m[6] = between(rng, -20.0f, 60.0f);
        m[7] = between(rng, -20.0f, 60.0f);
      }
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
      vgLoadMatrix(m);
      vgSetf(VG_STROKE_LINE_WIDTH, between(rng, 0.0f, 6.0f));
      vgSeti(VG_STROKE_CAP_STYLE, caps[rng() % 3]);
      vgSeti(VG_STROKE_JOIN_STYLE, rng() % 2 ? VG_JOIN_MITER : VG_JOIN_ROUND);
      const VGbitfield modes = rng() % 2 ? VG_STROKE_PATH : VG_FILL_PATH;
      VGPath handle = pathOf(data);
      PathObject* path = pathFromHandle(context, handle);
      matricesUpdate(context);
      MatrixDerived* derived = &context->matrixDerived[kMatrixPathUserToSurface];
      DrawTransform transform{context->matrices[kMatrixPathUserToSurface], derived->inverse, derived->scaleFactors,
                              derived->flags, 1};
      PathDrawBox first{};
      const i32 firstResult = pathDrawBoxFind(&first, context, surface, &transform, path, modes);
      const bool bracketed = !(path->flags & kPathBoundsValid);
      // With the bounds kept in the path the box is worked out from them.
      FloatBox bounds;
      const i32 hasBounds = pathBoundsBox(&bounds, path, context);
      ASSERT_EQ(hasBounds, (path->flags & kPathBoundsValid) ? 1 : 0) << "draw " << draw;
      PathDrawBox second{};
      const i32 secondResult = pathDrawBoxFind(&second, context, surface, &transform, path, modes);
      ASSERT_EQ(firstResult, secondResult) << "draw " << draw;
      if (firstResult) {
        EXPECT_EQ(first.deviceBox.minX, second.deviceBox.minX) << "draw " << draw;
        EXPECT_EQ(first.deviceBox.minY, second.deviceBox.minY) << "draw " << draw;
        EXPECT_EQ(first.deviceBox.maxX, second.deviceBox.maxX) << "draw " << draw;
        EXPECT_EQ(first.deviceBox.maxY, second.deviceBox.maxY) << "draw " << draw;
        EXPECT_EQ(first.needClip, second.needClip) << "draw " << draw;
        EXPECT_EQ(first.flat, second.flat) << "draw " << draw;
        EXPECT_EQ(floatBits(first.reach), floatBits(second.reach)) << "draw " << draw;
      }
      if (bracketed && hasBounds) {
        ++settled;
        settledAtBorder += !firstResult || second.needClip;
      }
      vgDestroyPath(handle);
    }
    EXPECT_GE(settled, static_cast<int>(row.settledShare * kDraws));
    if (row.borders) {
      EXPECT_GT(settledAtBorder, 0);
    }
  }
}

using HistoryDrawTest = SurfaceDrawTest;

// ---------------------------------------------------------------------------
// The same draw gives the same pixels

// A path of every curve kind under a wide translucent stroke: a stroke this
// wide narrows the flattening tolerance, a dash pattern by a further factor
// of its half width (1.5), and other scales change it too, so the draws
// before look for polylines at tolerances near the one of the draw.
PathData curvesOfEveryKind() {
  return {{VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_QUAD_TO_ABS, VG_SCCWARC_TO_ABS, VG_LCWARC_TO_ABS, VG_CLOSE_PATH},
          {8, 8, 20, 60, 50, -10, 56, 40, 60, 58, 30, 56, 14, 14, 0, 18, 44, 9, 7, 30, 8, 8}};
}

// Other curves, held by the same path before it is refilled.
PathData otherCurves() {
  return {{VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_CUBIC_TO_ABS, VG_LINE_TO_ABS, VG_SCWARC_TO_ABS, VG_CLOSE_PATH},
          {10, 80, 60, 90, 90, 40, 70, 20, 50, 70, 40, 10, 20, 60, 9, 5, 30, 12, 70}};
}

// Draws the path, filled and stroked, at several scales.
void drawAtScales(VGPath p) {
  for (VGfloat scale : {0.3f, 2.7f, 1.1f}) {
    vgLoadIdentity();
    vgScale(scale, scale);
    vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
  }
  vgLoadIdentity();
}

struct HistoryRow {
  const char* name;
  std::function<void(VGPath)> before;  // on the fresh context, before the clear and the draw
};

TEST_F(HistoryDrawTest, ADrawGivesTheSamePixelsWhateverCameBefore) {
  const VGfloat translucent[4] = {0.1f, 0.5f, 0.9f, 0.6f};
  VGPath path = VG_INVALID_HANDLE;
  VGPaint stroke = VG_INVALID_HANDLE;
  const auto setUp = [&] {
    init(96, 96);
    path = pathOf(curvesOfEveryKind());
    stroke = colorPaint(translucent);
    vgSetPaint(stroke, VG_STROKE_PATH);
    vgSetf(VG_STROKE_LINE_WIDTH, 3.0f);
    vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
  };
  const auto draw = [&] { vgDrawPath(path, VG_FILL_PATH | VG_STROKE_PATH); };
  const auto tearDown = [&] {
    vgDestroyPaint(stroke);
    vgDestroyPath(path);
    vgDestroyContextZN();
  };
  setUp();
  draw();
  const std::vector<u32> reference = snapshot();
  ASSERT_GT(countPixels(0), 0);
  ASSERT_GT(countPixels(0xFFFFFFFFu) + 1, 0);
  tearDown();

  const HistoryRow rows[] = {
      {"drawn dashed",
       [](VGPath p) {
         const VGfloat dashes[] = {7, 4};
         vgSetfv(VG_STROKE_DASH_PATTERN, 2, dashes);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
       }},
      {"drawn at other scales", drawAtScales},
      {"drawn at other scales, then cleared and refilled",
       [](VGPath p) {
         drawAtScales(p);
         pathRefill(p, curvesOfEveryKind());
       }},
      {"other curves drawn at this and other scales, then refilled and drawn at another",
       [](VGPath p) {
         pathRefill(p, otherCurves());
         drawAtScales(p);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         pathRefill(p, curvesOfEveryKind());
         vgScale(2.7f, 2.7f);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         vgLoadIdentity();
       }},
      {"other curves filled until their fill cache serves them, then refilled",
       [](VGPath p) {
         pathRefill(p, otherCurves());
         for (int i = 0; i < 400; ++i) vgDrawPath(p, VG_FILL_PATH);
         EXPECT_GT(pathFromHandle(ctx(), p)->fillCache.replays, 0u);
         pathRefill(p, curvesOfEveryKind());
       }},
      {"other curves drawn, then cleared twice with an empty draw between",
       [](VGPath p) {
         pathRefill(p, otherCurves());
         drawAtScales(p);
         vgClearPath(p, VG_PATH_CAPABILITY_ALL);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         pathRefill(p, curvesOfEveryKind());
       }},
      {"other curves rendered into the mask at other scales, then refilled",
       [](VGPath p) {
         pathRefill(p, otherCurves());
         for (VGfloat scale : {0.4f, 3.1f}) {
           vgLoadIdentity();
           vgScale(scale, scale);
           vgRenderToMask(p, VG_FILL_PATH | VG_STROKE_PATH, VG_SET_MASK);
         }
         vgLoadIdentity();
         pathRefill(p, curvesOfEveryKind());
       }},
      {"stroked alone, then filled alone",
       [](VGPath p) {
         vgDrawPath(p, VG_STROKE_PATH);
         vgDrawPath(p, VG_FILL_PATH);
       }},
      {"drawn with a thin stroke",
       [](VGPath p) {
         vgSetf(VG_STROKE_LINE_WIDTH, 0.5f);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         vgSetf(VG_STROKE_LINE_WIDTH, 3.0f);
       }},
      {"drawn many times",
       [](VGPath p) {
         for (int i = 0; i < 40; ++i) vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
       }},
      {"filled alone until its fill cache serves it",
       [](VGPath p) {
         for (int i = 0; i < 100; ++i) vgDrawPath(p, VG_FILL_PATH);
         EXPECT_GT(pathFromHandle(ctx(), p)->fillCache.replays, 0u);
       }},
      {"its caches dropped by a recovery compaction",
       [](VGPath p) {
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         contextCompact(ctx(), kCompactRecovery);
       }},
      {"drawn dashed, then its caches shrunk by a periodic compaction",
       [](VGPath p) {
         const VGfloat dashes[] = {3, 2};
         vgSetfv(VG_STROKE_DASH_PATTERN, 2, dashes);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
         contextCompact(ctx(), kCompactPeriodic);
       }},
      {"a draw that ran out of memory and was repeated",
       [](VGPath p) {
         vgScale(1.7f, 1.7f);
         memFailAfter(0);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         memFailNever();
         EXPECT_EQ(vgGetError(), VG_NO_ERROR);
         vgLoadIdentity();
       }},
      {"edited and restored",
       [](VGPath p) {
         const VGfloat moved[] = {30, 30};
         const VGfloat original[] = {8, 8};
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         vgModifyPathCoords(p, 0, 1, moved);
         vgDrawPath(p, VG_FILL_PATH | VG_STROKE_PATH);
         vgModifyPathCoords(p, 0, 1, original);
       }},
  };
  for (const HistoryRow& row : rows) {
    SCOPED_TRACE(row.name);
    setUp();
    row.before(path);
    vgClear(0, 0, 96, 96);
    draw();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(snapshot(), reference);
    tearDown();
  }
}

// ---------------------------------------------------------------------------
// Curves off the surface

using OffSurfaceDrawTest = SurfaceDrawTest;

u32 flattenedPoints(VGPath path) {
  const PathObject* record = pathFromHandle(ctx(), path);
  u32 points = 0;
  for (const FlattenCacheSlot& slot : record->flattenSlots) points += slot.points.count;
  return points;
}

// A path through a corner of the surface whose curves reach out of its
// left and lower sides, far enough to be cut down to their chords on a
// 48-pixel surface but not on a 1024-pixel one.
PathData curvesOffTwoSides() {
  return {{VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CUBIC_TO_ABS, VG_QUAD_TO_ABS,
           VG_SCWARC_TO_ABS, VG_LINE_TO_ABS, VG_CUBIC_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH},
          {10,   10,                            // move
           30,   -5,   40,   12,                // quadratic on the surface
           46,   30,   -130, 40,                // lines out to the left
           -400, 300,  -900, -200, -140, -30,   // cubic far left
           -600, -500, -120, -150,              // quadratic far left and below
           200,  100,  0,    -200, -160,        // arc far below
           20,   -130,                          // line
           40,   -600, 300,  -400, 130,  -140,  // cubic far below
           30,   44}};                          // line back
}

// The fill's pixels do not change at all: the chord of a curve whose
// control points lie outside the view leaves the winding number of every
// point on the surface as it was. A dashed stroke makes the draw follow
// every curve; with a transparent stroke paint it shows the fill alone.
TEST_F(OffSurfaceDrawTest, FillingFarOffCurvesAsChordsChangesNoPixel) {
  const VGfloat transparent[4] = {0, 0, 0, 0};
  const VGfloat dashes[] = {5, 5};
  for (VGFillRule rule : {VG_NON_ZERO, VG_EVEN_ODD}) {
    for (VGfloat scale : {1.0f, 0.8f}) {
      SCOPED_TRACE(std::to_string(rule) + " at scale " + std::to_string(scale));
      init(48, 48);
      VGPath path = pathOf(curvesOffTwoSides());
      VGPaint hidden = colorPaint(transparent);
      vgSetPaint(hidden, VG_STROKE_PATH);
      vgSeti(VG_FILL_RULE, rule);
      vgScale(scale, scale);
      vgDrawPath(path, VG_FILL_PATH);
      const u32 cut = flattenedPoints(path);
      const std::vector<u32> chords = snapshot();
      vgClear(0, 0, 48, 48);
      vgSetfv(VG_STROKE_DASH_PATTERN, 2, dashes);
      vgDrawPath(path, VG_FILL_PATH | VG_STROKE_PATH);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      EXPECT_GT(flattenedPoints(path), cut + 100) << "the dashed draw followed the far curves";
      EXPECT_EQ(snapshot(), chords);
      EXPECT_GT(48 * 48 - countPixels(0), 200);
      vgDestroyPaint(hidden);
      vgDestroyPath(path);
      vgDestroyContextZN();
    }
  }
}

// Fills and strokes agree with the same draw on a larger surface, which
// follows the far curves, as closely as a clipped draw agrees with an
// unclipped one anywhere (edges meeting the border are placed to 1/32
// pixel).
TEST_F(OffSurfaceDrawTest, FarOffCurvesMatchALargerSurface) {
  struct Row {
    const char* name;
    VGbitfield modes;
    VGfloat scale;
    VGJoinStyle join;
  } rows[] = {
      {"fill", VG_FILL_PATH, 1.0f, VG_JOIN_ROUND},
      {"fill, scaled", VG_FILL_PATH, 0.8f, VG_JOIN_ROUND},
      {"fill and round stroke", VG_FILL_PATH | VG_STROKE_PATH, 1.0f, VG_JOIN_ROUND},
      {"miter stroke", VG_STROKE_PATH, 1.0f, VG_JOIN_MITER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<u32> pixels[2];
    u32 points[2] = {0, 0};
    const int sizes[2] = {48, 1024};
    for (int i = 0; i < 2; ++i) {
      init(sizes[i], sizes[i]);
      VGPath path = pathOf(curvesOffTwoSides());
      vgScale(row.scale, row.scale);
      vgSetf(VG_STROKE_LINE_WIDTH, 3.0f);
      vgSeti(VG_STROKE_JOIN_STYLE, row.join);
      vgDrawPath(path, row.modes);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      points[i] = flattenedPoints(path);
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) pixels[i].push_back(at(x, y));
      vgDestroyPath(path);
      vgDestroyContextZN();
    }
    // The far curves took their chords on the small surface only.
    EXPECT_LT(points[0], 40u);
    EXPECT_GT(points[1], 4 * points[0]);
    int worst = 0;
    int covered = 0;
    for (size_t k = 0; k < pixels[0].size(); ++k) {
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((pixels[0][k] >> shift) & 0xFF) -
                                         static_cast<int>((pixels[1][k] >> shift) & 0xFF)));
      covered += pixels[0][k] != 0;
    }
    EXPECT_LE(worst, 8);
    EXPECT_GT(covered, 200);
  }
}

// Cubics whose every point lies at +-1e10 around a small surface cost what
// shows of them, not a full polyline each.
TEST_F(OffSurfaceDrawTest, CurvesReachingFarBeyondTheSurfaceStayCheap) {
  std::mt19937 rng(3);
  PathData data;
  const auto far = [&] { return (rng() & 1) ? 1e10f : -1e10f; };
  data.commands.push_back(VG_MOVE_TO_ABS);
  data.values = {far(), far()};
  for (int i = 0; i < 400; ++i) {
    data.commands.push_back(VG_CUBIC_TO_ABS);
    for (int k = 0; k < 6; ++k) data.values.push_back(far());
  }
  // And curves between points of the surface with far control points.
  data.commands.insert(data.commands.end(), {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_QUAD_TO_ABS, VG_CLOSE_PATH});
  data.values.insert(data.values.end(), {20, 20, 1e9f, -1e9f, -1e9f, -1e9f, 120, 100, 1e8f, 3e8f, 20, 20});
  init(150, 120);
  VGPath path = pathOf(data);
  vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);
  vgDrawPath(path, VG_FILL_PATH | VG_STROKE_PATH);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_GT(countPixels(0), 0);
  EXPECT_LT(countPixels(0), 150 * 120);
  const PathObject* record = pathFromHandle(ctx(), path);
  u32 outline = 0;
  for (const FlattenCacheSlot& slot : record->flattenSlots) outline += slot.strokePoints.count;
  // Followed in full, each cubic would take tens of thousands of points.
  EXPECT_LT(flattenedPoints(path), 400u * 64u);
  EXPECT_LT(outline, 400u * 256u);
  vgDestroyPath(path);
}

}  // namespace
