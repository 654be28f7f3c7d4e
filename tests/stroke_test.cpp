// Stroked paths through vgDrawPath, read back from the surface. Strokes are
// drawn with opaque black over a transparent premultiplied surface, so a
// pixel's alpha is its coverage and the summed alpha is the stroked area.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>
#include <VG/vgu.h>

#include "backend/stroke.h"
#include "backend/stroke_outline.h"
#include "fillers/fillers.h"
#include "objects/vgcontext.h"
#include "objects/vgpaint.h"
#include "objects/vgpath.h"
#include "raster/rasterizer.h"
#include "test_support.h"

namespace {

// An open polyline, or a closed polygon.
VGPath polylineOf(const std::vector<Pt>& points, bool closed) {
  PathData data;
  appendPolyline(&data, points, closed);
  return pathOf(data);
}

VGPath lineOf(float x0, float y0, float x1, float y1) { return polylineOf({{x0, y0}, {x1, y1}}, false); }

std::vector<Pt> square(float x0, float y0, float side) { return rectangle(x0, y0, x0 + side, y0 + side); }

void setCaps(VGint start, VGint end) {
  vgSeti(VG_STROKE_START_CAP_STYLE_BRL, start);
  vgSeti(VG_STROKE_END_CAP_STYLE_BRL, end);
}

void setDash(const std::vector<VGfloat>& pattern, VGfloat phase) {
  vgSetfv(VG_STROKE_DASH_PATTERN, static_cast<VGint>(pattern.size()), pattern.empty() ? nullptr : pattern.data());
  vgSetf(VG_STROKE_DASH_PHASE, phase);
}

// Area of the polygon a round cap of radius 1 becomes with k points on its
// half circle: k - 1 triangles at the centre.
double roundCapArea(int k) { return (k - 1) / 2.0 * std::sin(kPi / (k - 1)); }

class StrokeTest : public SurfaceDrawTest {
 protected:
  void init(int width, int height) {
    SurfaceDrawTest::init(width, height);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  }
  void clear() { vgClear(0, 0, width_, height_); }
  // Draws the stroke of a path and lets it go.
  void stroke(VGPath path) {
    vgDrawPath(path, VG_STROKE_PATH);
    vgDestroyPath(path);
  }
};

// Premultiplied words of varied translucent colours, one per pixel, for a
// stroke to blend over.
std::vector<u32> translucentBackground(int width, int height) {
  std::vector<u32> background(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < background.size(); ++i) {
    const u32 a = 0x40u + static_cast<u32>(i * 2654435761u >> 26);
    const u32 c = static_cast<u32>(i * 40503u) & 0xFFu;
    background[i] = (a << 24) | (std::min(c, a) << 16) | (std::min(c ^ 0x5Au, a) << 8) | std::min(c ^ 0xA5u, a);
  }
  return background;
}

// Empties a stroker's scratch outline as a build does, keeping its storage.
void strokeScratchEmptied(StrokeScratch* s) {
  s->outline.count = 0;
  s->rightSide.count = 0;
  s->polyCounts.count = 0;
  s->polyStart = 0;
  s->pendingValid = 0;
}

// ---------------------------------------------------------------------------
// Areas

struct CapRow {
  const char* name;
  VGint startCap;
  VGint endCap;
  double butts;    // area of the line with butt caps
  int roundCaps;   // how many of the two caps are round
  double squares;  // area the square caps add
};

// A line 10 long and 2 wide: butt caps add nothing, a square cap adds a
// 1 x 2 rectangle, a round cap the polygon its tessellation gives, which at
// the default tolerance is coarse: more than the triangle (1) of a cap
// with a single point between its corners, less than the half disc (pi/2).
TEST_F(StrokeTest, CapsOfAStraightLineAddTheirAreas) {
  const CapRow rows[] = {
      {"butt", VG_CAP_BUTT, VG_CAP_BUTT, 20, 0, 0},
      {"square", VG_CAP_SQUARE, VG_CAP_SQUARE, 20, 0, 4},
      {"round", VG_CAP_ROUND, VG_CAP_ROUND, 20, 2, 0},
      {"butt_start_square_end", VG_CAP_BUTT, VG_CAP_SQUARE, 20, 0, 2},
      {"square_start_butt_end", VG_CAP_SQUARE, VG_CAP_BUTT, 20, 0, 2},
      {"round_start_square_end", VG_CAP_ROUND, VG_CAP_SQUARE, 20, 1, 2},
  };
  for (const CapRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(24, 12);
    vgSetf(VG_STROKE_LINE_WIDTH, 2);
    setCaps(row.startCap, row.endCap);
    stroke(lineOf(6, 6, 16, 6));
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const double sum = summedCoverage();
    const double straight = row.butts + row.squares;
    if (row.roundCaps == 0) {
      EXPECT_NEAR(sum, straight, 0.01);
    } else {
      const double capsArea = sum - straight;
      EXPECT_GE(capsArea, row.roundCaps * 1.0 - 0.02);
      EXPECT_LE(capsArea, row.roundCaps * kPi / 2);
      // The caps are polygons with the same number of points on their arcs
      // (their vertices placed to 1/32 pixel).
      double nearest = 1e9;
      for (int k = 3; k <= 256; ++k) nearest = std::min(nearest, std::fabs(capsArea - row.roundCaps * roundCapArea(k)));
      EXPECT_LT(nearest, 0.06) << "caps add " << capsArea;
    }
    vgDestroyContextZN();
  }
}

struct JoinRow {
  const char* name;
  VGint join;
  double low, high;
};

// A closed 10 x 10 square stroked 2 wide is a ring from 8 x 8 to 12 x 12:
// 80 with miter joins, each bevel cuts a corner triangle of 1/2, round
// joins lie between the two.
TEST_F(StrokeTest, ClosedSquareRingAreaFollowsTheJoin) {
  const JoinRow rows[] = {
      {"miter", VG_JOIN_MITER, 80, 80},
      {"bevel", VG_JOIN_BEVEL, 78, 78},
      {"round", VG_JOIN_ROUND, 78, 80 - 4 * (1 - kPi / 4)},
  };
  for (const JoinRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(20, 20);
    vgSetf(VG_STROKE_LINE_WIDTH, 2);
    vgSeti(VG_STROKE_JOIN_STYLE, row.join);
    stroke(polylineOf(square(5, 5, 10), true));
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const double sum = summedCoverage();
    EXPECT_GE(sum, row.low - 0.02);
    EXPECT_LE(sum, row.high + 0.02);
    // The hole is untouched, the band is solid.
    EXPECT_EQ(alpha(10, 10), 0);
    EXPECT_EQ(alpha(5, 10), 255);
    EXPECT_EQ(alpha(10, 14), 255);
    vgDestroyContextZN();
  }
}

// A right-angle corner reaches its miter point hw·sqrt(2) from the vertex:
// within a limit of 4, beyond one of 1.4, which bevels. The difference is
// the miter triangle (1/2 at half width 1). The same path is redrawn: the
// new limit must rebuild its outline.
TEST_F(StrokeTest, MiterLimitDecidesBetweenMiterAndBevel) {
  init(24, 24);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
  VGPath corner = polylineOf({{5, 5}, {15, 5}, {15, 15}}, false);
  vgSetf(VG_STROKE_MITER_LIMIT, 4);
  vgDrawPath(corner, VG_STROKE_PATH);
  const double mitered = summedCoverage();
  EXPECT_EQ(alpha(15, 4), 255) << "the miter fills the outer corner";
  clear();
  vgSetf(VG_STROKE_MITER_LIMIT, 1.4f);
  vgDrawPath(corner, VG_STROKE_PATH);
  const double beveled = summedCoverage();
  EXPECT_NEAR(mitered, 40, 0.02);
  EXPECT_NEAR(mitered - beveled, 0.5, 0.02);
  EXPECT_NEAR(alpha(15, 4), 128, 2) << "the bevel halves the corner pixel";
  vgDestroyPath(corner);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Stroked rectangles drawn as box rows

// Transforms under which a rectangle keeps its sides vertical and
// horizontal (vgLoadMatrix order).
struct AxisTransformRow {
  const char* name;
  VGfloat m[9];
};

struct RingPaintRow {
  const char* name;
  VGPaintType type;
  VGBlendMode blend;
  VGfloat color[4];
  bool premultiplied;        // the surface's pixels
  bool withoutAvx2 = false;  // drawn as on processors without AVX2
  VGColorRampSpreadMode spread = VG_COLOR_RAMP_SPREAD_PAD;
  // Small rectangles, thin strokes and new stops before each draw: the
  // gradient's ramp table starts partial every time.
  bool small = false;
};

// How a random rectangle is stroked.
struct RingStroke {
  std::vector<Pt> corners;  // in path order
  VGfloat width;
  VGint join;
  VGfloat miterLimit;
};

// A rectangle at a fractional position with fractional sides, walked in
// either direction from any corner, stroked with a random width and join
// (mostly mitred within the limit, which the box rows take).
RingStroke randomRingStroke(std::mt19937* rng, float surfaceSize, bool small = false) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  RingStroke r;
  const float x0 = -2.0f + unit(*rng) * surfaceSize * 0.6f;
  const float y0 = -2.0f + unit(*rng) * surfaceSize * 0.6f;
  const float sides = small ? 7.0f : surfaceSize * 0.5f;
  const float w = 0.25f + unit(*rng) * sides;
  const float h = 0.25f + unit(*rng) * sides;
  r.corners = rectangle(x0, y0, x0 + w, y0 + h);
  if ((*rng)() & 1) std::reverse(r.corners.begin(), r.corners.end());
  std::rotate(r.corners.begin(), r.corners.begin() + (*rng)() % 4, r.corners.end());
  r.width = 0.2f + unit(*rng) * (small ? 1.5f : 5.0f);
  const u32 style = (*rng)() % 8;
  r.join = style == 6 ? VG_JOIN_BEVEL : style == 7 ? VG_JOIN_ROUND : VG_JOIN_MITER;
  // A right angle's miter reaches sqrt(2) half widths: 1.3 bevels it.
  r.miterLimit = style == 5 ? 1.3f : 4.0f;
  return r;
}

// The stroke of every random rectangle, under every transform that keeps
// the axes and every paint, gives the words of the full event sweep over a
// patterned background; the box rows take every mitred or bevelled one
// well inside the surface.
TEST_F(StrokeTest, StrokedRectanglesAsBoxRowsMatchTheFullSweep) {
  const AxisTransformRow transforms[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"translate", {1, 0, 0, 0, 1, 0, 3.37f, -1.71875f, 1}},
      {"scale", {1.75f, 0, 0, 0, 0.6f, 0, 0.5f, 2.25f, 1}},
      {"quarter turn", {0, 1, 0, -1, 0, 0, 60.3f, 0.4f, 1}},
      {"half turn", {-1.25f, 0, 0, 0, -1, 0, 61.1f, 47.9f, 1}},
      {"mirror", {-1, 0, 0, 0, 1.5f, 0, 63.9f, -3.2f, 1}},
  };
  const RingPaintRow paints[] = {
      {"translucent SRC_OVER", VG_PAINT_TYPE_COLOR, VG_BLEND_SRC_OVER, {0.9f, 0.3f, 0.1f, 0.6f}, true},
      {"translucent SRC_OVER, without AVX2",
       VG_PAINT_TYPE_COLOR,
       VG_BLEND_SRC_OVER,
       {0.4f, 0.7f, 0.2f, 0.55f},
       true,
       true},
      {"opaque SRC_OVER", VG_PAINT_TYPE_COLOR, VG_BLEND_SRC_OVER, {0.1f, 0.9f, 0.3f, 1.0f}, true},
      {"opaque SRC", VG_PAINT_TYPE_COLOR, VG_BLEND_SRC, {0.2f, 0.6f, 0.9f, 1.0f}, true},
      {"translucent MULTIPLY", VG_PAINT_TYPE_COLOR, VG_BLEND_MULTIPLY, {0.7f, 0.2f, 0.5f, 0.8f}, true},
      {"linear gradient", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC_OVER, {0, 0, 0, 1}, true},
      {"radial gradient", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC_OVER, {0, 0, 0, 1}, true},
      {"linear SRC, reflect",
       VG_PAINT_TYPE_LINEAR_GRADIENT,
       VG_BLEND_SRC,
       {},
       true,
       false,
       VG_COLOR_RAMP_SPREAD_REFLECT},
      {"radial SRC, repeat", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC, {}, true, false, VG_COLOR_RAMP_SPREAD_REPEAT},
      // Small ones: partial ramp tables.
      {"small linear",
       VG_PAINT_TYPE_LINEAR_GRADIENT,
       VG_BLEND_SRC_OVER,
       {},
       true,
       false,
       VG_COLOR_RAMP_SPREAD_PAD,
       true},
      {"small radial SRC",
       VG_PAINT_TYPE_RADIAL_GRADIENT,
       VG_BLEND_SRC,
       {},
       true,
       false,
       VG_COLOR_RAMP_SPREAD_REFLECT,
       true},
      {"small radial",
       VG_PAINT_TYPE_RADIAL_GRADIENT,
       VG_BLEND_SRC_OVER,
       {},
       true,
       false,
       VG_COLOR_RAMP_SPREAD_PAD,
       true},
      {"unpremultiplied surface", VG_PAINT_TYPE_COLOR, VG_BLEND_SRC_OVER, {0.3f, 0.8f, 0.6f, 0.7f}, false},
      {"opaque SRC, unpremultiplied surface", VG_PAINT_TYPE_COLOR, VG_BLEND_SRC, {0.8f, 0.1f, 0.4f, 1.0f}, false},
      {"opaque SRC_OVER, unpremultiplied surface",
       VG_PAINT_TYPE_COLOR,
       VG_BLEND_SRC_OVER,
       {0.2f, 0.4f, 0.9f, 1},
       false},
      {"transparent DST_IN", VG_PAINT_TYPE_COLOR, VG_BLEND_DST_IN, {0.5f, 0.5f, 0.5f, 0.0f}, true},
  };
  const int width = 64, height = 48;
  const int rectsPerRow = kSanitizedBuild ? 40 : 200;
  std::mt19937 rng(0x5A17u);
  int eligible[2] = {0, 0}, taken[2] = {0, 0};  // mitred, bevelled
  for (const RingPaintRow& p : paints) {
    SCOPED_TRACE(p.name);
    std::optional<WithoutAvx2> plain;
    if (p.withoutAvx2) plain.emplace();
    SurfaceDrawTest::init(width, height, VG_FALSE, p.premultiplied ? VG_TRUE : VG_FALSE);
    std::vector<u32> background(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < background.size(); ++i) {
      const u32 w = 0x80000000u | static_cast<u32>(i * 2654435761u) >> 8;
      const u32 a = w >> 24;
      // Colour channels at most alpha: valid on either kind of surface.
      background[i] = (a << 24) | (std::min((w >> 16) & 0xFF, a) << 16) | (std::min((w >> 8) & 0xFF, a) << 8) |
                      std::min(w & 0xFF, a);
    }
    VGPaint paint = vgCreatePaint();
    vgSetParameteri(paint, VG_PAINT_TYPE, p.type);
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, p.spread);
    const VGfloat stops[] = {0, 1, 0, 0, 0.8f, 0.5f, 0, 1, 0, 1, 1, 0, 0, 1, 0.5f};
    const VGfloat line[] = {3, 5, 50, 40};
    const VGfloat circle[] = {30, 20, 36, 25, 28};
    vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
    vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
    vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, circle);
    vgSetParameterfv(paint, VG_PAINT_COLOR, 4, p.color);
    vgSetPaint(paint, VG_STROKE_PATH);
    vgSeti(VG_BLEND_MODE, p.blend);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    Rasterizer* rasterizer = ctx()->rasterizer;
    const u32 boxRowsBefore = rasterizer->boxRows;
    const u32 ringRowsBefore = rasterizer->boxRingRows;
    for (const AxisTransformRow& t : transforms) {
      SCOPED_TRACE(t.name);
      vgLoadMatrix(t.m);
      for (int i = 0; i < rectsPerRow; ++i) {
        const RingStroke r = randomRingStroke(&rng, static_cast<float>(width), p.small);
        VGfloat fresh[15];
        for (int k = 0; k < 15; ++k) fresh[k] = k % 5 == 0 ? stops[k] : static_cast<float>(rng() % 1001) / 1000.0f;
        vgSetf(VG_STROKE_LINE_WIDTH, r.width);
        vgSeti(VG_STROKE_JOIN_STYLE, r.join);
        vgSetf(VG_STROKE_MITER_LIMIT, r.miterLimit);
        VGPath path = polylineOf(r.corners, true);
        std::vector<u32> result[2];
        u32 ringsDrawn = 0;
        for (int shortcut = 0; shortcut < 2; ++shortcut) {
          std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
          rasterizer->boxShortcutsOff = shortcut ? 0 : 1;
          if (p.small) vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, fresh);
          const u32 before = rasterizer->ringSweeps;
          vgDrawPath(path, VG_STROKE_PATH);
          ringsDrawn += rasterizer->ringSweeps - before;
          result[shortcut] = snapshot();
        }
        rasterizer->boxShortcutsOff = 0;
        vgDestroyPath(path);
        ASSERT_EQ(result[1], result[0]) << "rectangle " << i << " from " << r.corners[0].x << "," << r.corners[0].y
                                        << " to " << r.corners[2].x << "," << r.corners[2].y << " width " << r.width
                                        << " join " << r.join << " limit " << r.miterLimit;
        ASSERT_LE(ringsDrawn, 1u) << "the shortcut was taken with the shortcut off";
        // Mitred or bevelled, well inside the surface, sides longer than the
        // width.
        const float side =
            std::min(std::fabs(r.corners[2].x - r.corners[0].x), std::fabs(r.corners[2].y - r.corners[0].y));
        float lo = 1e9f, hi = -1e9f;
        for (const Pt& c : r.corners)
          for (const float q : {c.x, c.y}) {
            lo = std::min(lo, q);
            hi = std::max(hi, q);
          }
        const bool inside = std::strcmp(t.name, "identity") == 0 && lo > r.width && hi + r.width < height - 1;
        if (r.join != VG_JOIN_ROUND && side > 2 * r.width && inside) {
          const int bevelled = r.join == VG_JOIN_BEVEL || r.miterLimit < 2 ? 1 : 0;
          ++eligible[bevelled];
          taken[bevelled] += static_cast<int>(ringsDrawn);
        }
      }
    }
    EXPECT_NE(snapshot(), background) << "the strokes drew nothing";
    // A colour or a linear or radial gradient blended Src or SrcOver on
    // premultiplied pixels writes the rings' rows as box rows; every other draw goes
    // through the filler.
    const bool boxRowWriter = p.premultiplied && (p.blend == VG_BLEND_SRC_OVER || p.blend == VG_BLEND_SRC) &&
                              (p.type == VG_PAINT_TYPE_COLOR || p.type == VG_PAINT_TYPE_LINEAR_GRADIENT ||
                               p.type == VG_PAINT_TYPE_RADIAL_GRADIENT);
    if (boxRowWriter) {
      EXPECT_GT(rasterizer->boxRows, boxRowsBefore);
    } else {
      EXPECT_EQ(rasterizer->boxRows, boxRowsBefore);
    }
    // A gradient's rows with the hole go to the writer of rows in pieces,
    // the cursor carried across the hole.
    if (boxRowWriter && p.type != VG_PAINT_TYPE_COLOR) {
      EXPECT_GT(rasterizer->boxRingRows, ringRowsBefore);
    } else {
      EXPECT_EQ(rasterizer->boxRingRows, ringRowsBefore);
    }
    vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
    vgDestroyPaint(paint);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyContextZN();
  }
  for (int bevelled = 0; bevelled < 2; ++bevelled) {
    ASSERT_GT(eligible[bevelled], 0);
    EXPECT_EQ(taken[bevelled], eligible[bevelled])
        << (bevelled ? "bevelled" : "mitred") << " rectangles inside the surface missed the box rows";
  }
}

// Small stroked rectangles in a gradient on a partial ramp table: the rows
// beside the hole fill the entries they read together before the rows,
// and give the words of rows that fill each entry on its first read, with
// the table left exactly as those leave it (entries, marks, the count
// towards completing it). Four rectangles share each stop set, so the
// count carries from draw to draw and some tables are completed on the
// way.
TEST_F(StrokeTest, RingRowsFillingTheirEntriesFirstMatchRowsFillingThemAsRead) {
  const struct {
    const char* name;
    VGPaintType type;
    VGBlendMode blend;
    VGColorRampSpreadMode spread;
    bool linearInterpolation;
  } paints[] = {
      {"linear", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC_OVER, VG_COLOR_RAMP_SPREAD_PAD, false},
      {"linear SRC, reflect", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC, VG_COLOR_RAMP_SPREAD_REFLECT, true},
      {"linear, repeat", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC_OVER, VG_COLOR_RAMP_SPREAD_REPEAT, false},
      {"radial", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC_OVER, VG_COLOR_RAMP_SPREAD_PAD, false},
      {"radial SRC, reflect", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC, VG_COLOR_RAMP_SPREAD_REFLECT, true},
      {"radial, repeat", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC_OVER, VG_COLOR_RAMP_SPREAD_REPEAT, false},
  };
  const int width = 48, height = 40;
  const int setsPerPaint = kSanitizedBuild ? 40 : 200;
  constexpr int kDrawsPerSet = 4;
  std::mt19937 rng(0x21A6u);
  for (const auto& p : paints) {
    SCOPED_TRACE(p.name);
    SurfaceDrawTest::init(width, height, VG_FALSE, VG_TRUE);
    const std::vector<u32> background = translucentBackground(width, height);
    VGPaint paint = vgCreatePaint();
    vgSetParameteri(paint, VG_PAINT_TYPE, p.type);
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, p.spread);
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL,
                    p.linearInterpolation ? VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL
                                          : VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
    vgSetPaint(paint, VG_STROKE_PATH);
    vgSeti(VG_BLEND_MODE, p.blend);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    vgLoadIdentity();
    PaintObject* object = paintFromHandle(ctx(), paint);
    const RampTableKey& table =
        object->ramps.built[p.spread == VG_COLOR_RAMP_SPREAD_REFLECT ? kRampTableReflect : kRampTableNormal];
    Rasterizer* rasterizer = ctx()->rasterizer;
    int partialAfter = 0, completedOnTheWay = 0;
    for (int set = 0; set < setsPerPaint; ++set) {
      std::uniform_real_distribution<float> unit(0.0f, 1.0f);
      VGfloat stops[15];
      for (int k = 0; k < 15; ++k) stops[k] = k % 5 == 0 ? 0.5f * static_cast<float>(k / 5) : unit(rng);
      const VGfloat line[] = {unit(rng) * width, unit(rng) * height, unit(rng) * width, unit(rng) * height};
      const VGfloat circle[] = {20 + unit(rng) * 8, 16 + unit(rng) * 8, 18 + unit(rng) * 8, 14 + unit(rng) * 8,
                                4 + unit(rng) * 30};
      vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
      vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, circle);
      RingStroke strokes[kDrawsPerSet];
      for (RingStroke& r : strokes) {
        r = randomRingStroke(&rng, static_cast<float>(width) * 0.6f, true);
        r.join = VG_JOIN_MITER;
        r.miterLimit = 4.0f;
      }
      // Half the first draws wide enough for pieces of four pixels and more
      // around a hole, small enough for a table still partial after them.
      if (rng() & 1) {
        const float x0 = 4.0f + unit(rng) * 24.0f, y0 = 4.0f + unit(rng) * 20.0f;
        strokes[0].corners = rectangle(x0, y0, x0 + 4.5f + unit(rng) * 2.0f, y0 + 4.5f + unit(rng) * 2.0f);
        strokes[0].width = 3.5f + unit(rng);
      }
      // Rows filling each entry as read (0), and rows filling them first
      // with each row's indexes from its own cursor (1) or a radial ring's
      // rows worked out side by side (2).
      std::vector<u32> words[3];
      std::vector<std::vector<u32>> tables[3];
      u32 ringRows[3] = {0, 0, 0};
      for (int ahead = 0; ahead < 3; ++ahead) {
        gBoxRingEntriesAhead = ahead > 0 ? 1 : 0;
        gBoxRingIndexes8Off = ahead == 1 ? 1 : 0;
        std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
        vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
        for (const RingStroke& r : strokes) {
          vgSetf(VG_STROKE_LINE_WIDTH, r.width);
          vgSeti(VG_STROKE_JOIN_STYLE, r.join);
          vgSetf(VG_STROKE_MITER_LIMIT, r.miterLimit);
          VGPath path = polylineOf(r.corners, true);
          const u32 before = rasterizer->boxRingRows;
          vgDrawPath(path, VG_STROKE_PATH);
          ringRows[ahead] += rasterizer->boxRingRows - before;
          vgDestroyPath(path);
          tables[ahead].push_back(rampTableState(table));
        }
        words[ahead] = snapshot();
      }
      gBoxRingEntriesAhead = 1;
      gBoxRingIndexes8Off = 0;
      for (int ahead = 1; ahead < 3; ++ahead) {
        ASSERT_EQ(words[ahead], words[0]) << "stop set " << set << ", way " << ahead;
        ASSERT_EQ(ringRows[ahead], ringRows[0]);
        for (int d = 0; d < kDrawsPerSet; ++d)
          ASSERT_EQ(tables[ahead][d], tables[0][d]) << "stop set " << set << ", draw " << d << ", way " << ahead;
      }
      if (ringRows[0] > 0 && !rampStateComplete(tables[0].back())) ++partialAfter;
      if (ringRows[0] > 0 && rampStateComplete(tables[0].back()) && !rampStateComplete(tables[0].front()))
        ++completedOnTheWay;
    }
    // Ring rows on partial tables, some of which the draws completed.
    EXPECT_GT(partialAfter, setsPerPaint / 10);
    EXPECT_GT(completedOnTheWay, 0);
    vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
    vgDestroyPaint(paint);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyContextZN();
  }
}

// The rows above and below a stroked rectangle's hole (a partly covered
// row and whole rows, no hole among them) go to the writer of a box's
// blocks in one call, and give the words and ramp tables of those blocks
// handed over one by one as box rows, in gradients on tables fresh at
// each draw (partial) and on kept ones; the blocks writer is taken.
TEST_F(StrokeTest, RingRowsOutsideTheHoleAsBlocksMatchTheBlocksOneByOne) {
  const struct {
    const char* name;
    VGPaintType type;
    VGBlendMode blend;
    VGColorRampSpreadMode spread;
    bool freshStops;  // new stops before each draw: a partial table
  } paints[] = {
      {"linear, fresh stops", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC_OVER, VG_COLOR_RAMP_SPREAD_PAD, true},
      {"linear SRC, reflect", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC, VG_COLOR_RAMP_SPREAD_REFLECT, false},
      {"radial, fresh stops", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC_OVER, VG_COLOR_RAMP_SPREAD_PAD, true},
      {"radial SRC, repeat, fresh stops", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC, VG_COLOR_RAMP_SPREAD_REPEAT,
       true},
      {"radial, reflect", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC_OVER, VG_COLOR_RAMP_SPREAD_REFLECT, false},
  };
  const int width = 48, height = 40;
  const int draws = kSanitizedBuild ? 60 : 300;
  std::mt19937 rng(0xB7C5u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const auto& p : paints) {
    SCOPED_TRACE(p.name);
    SurfaceDrawTest::init(width, height, VG_FALSE, VG_TRUE);
    const std::vector<u32> background = translucentBackground(width, height);
    // One paint per way, so that kept stops carry each way's table on.
    VGPaint ways[2];
    gradientPaintsMake(p.type, p.spread, ways);
    vgSeti(VG_BLEND_MODE, p.blend);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    vgLoadIdentity();
    Rasterizer* rasterizer = ctx()->rasterizer;
    u32 sweeps[2] = {0, 0};
    int changed = 0;
    for (int i = 0; i < draws; ++i) {
      RingStroke r = randomRingStroke(&rng, static_cast<float>(width) * 0.7f, i % 2 == 0);
      r.join = VG_JOIN_MITER;
      r.miterLimit = 4.0f;
      VGfloat stops[15];
      for (int k = 0; k < 15; ++k) stops[k] = k % 5 == 0 ? 0.5f * static_cast<float>(k / 5) : unit(rng);
      const VGfloat line[] = {unit(rng) * width, unit(rng) * height, unit(rng) * width, unit(rng) * height};
      const VGfloat circle[] = {10 + unit(rng) * 28, 10 + unit(rng) * 20, 10 + unit(rng) * 28, 10 + unit(rng) * 20,
                                4 + unit(rng) * 30};
      vgSetf(VG_STROKE_LINE_WIDTH, r.width);
      vgSeti(VG_STROKE_JOIN_STYLE, r.join);
      vgSetf(VG_STROKE_MITER_LIMIT, r.miterLimit);
      VGPath path = polylineOf(r.corners, true);
      std::vector<u32> words[2], tables[2];
      for (int together = 0; together < 2; ++together) {
        const VGPaint paint = ways[together];
        vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
        vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, circle);
        if (p.freshStops || i == 0) vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
        vgSetPaint(paint, VG_STROKE_PATH);
        std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
        rasterizer->boxBlocksOff = together ? 0 : 1;
        const u32 before = rasterizer->boxBlockSweeps;
        vgDrawPath(path, VG_STROKE_PATH);
        sweeps[together] += rasterizer->boxBlockSweeps - before;
        rasterizer->boxBlocksOff = 0;
        words[together] = snapshot();
        tables[together] = rampTablesState(paint);
      }
      vgDestroyPath(path);
      ASSERT_EQ(words[1], words[0]) << "draw " << i << " from " << r.corners[0].x << "," << r.corners[0].y << " to "
                                    << r.corners[2].x << "," << r.corners[2].y << " width " << r.width;
      ASSERT_EQ(tables[1], tables[0]) << "after draw " << i;
      changed += words[1] != background ? 1 : 0;
    }
    EXPECT_GT(changed, draws / 2);
    EXPECT_EQ(sweeps[0], 0u);
    EXPECT_GT(sweeps[1], static_cast<u32>(draws / 4)) << "the rings' blocks went one by one";
    vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
    for (VGPaint paint : ways) vgDestroyPaint(paint);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyContextZN();
  }
}

// The sweep keeps the non-zero span boundaries from band to band while the
// active list stays as it is. Small rounded rectangles, filled and
// stroked (their strokes are many overlapping pieces), give the words of a
// gather per band, with opaque colours (whole rows written straight to the
// surface between bands), translucent ones and a gradient.
TEST_F(StrokeTest, SmallRoundedRectanglesGiveTheWordsOfABandBoundaryGatherPerBand) {
  struct PaintRow {
    const char* name;
    VGint type;
    VGfloat color[4];
  } paints[] = {
      {"opaque colour", VG_PAINT_TYPE_COLOR, {0.1f, 0.9f, 0.3f, 1.0f}},
      {"translucent colour", VG_PAINT_TYPE_COLOR, {0.7f, 0.2f, 0.5f, 0.6f}},
      {"linear gradient", VG_PAINT_TYPE_LINEAR_GRADIENT, {0, 0, 0, 1}},
  };
  const int width = 64, height = 48;
  const int shapesPerPaint = kSanitizedBuild ? 30 : 150;
  init(width, height);
  std::mt19937 rng(0xB0B5u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Rasterizer* rasterizer = ctx()->rasterizer;
  for (const PaintRow& p : paints) {
    SCOPED_TRACE(p.name);
    VGPaint paint = vgCreatePaint();
    vgSetParameteri(paint, VG_PAINT_TYPE, p.type);
    const VGfloat stops[] = {0, 1, 0, 0, 0.8f, 0.5f, 0, 1, 0, 1, 1, 0, 0, 1, 0.5f};
    const VGfloat line[] = {3, 5, 50, 40};
    vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
    vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
    vgSetParameterfv(paint, VG_PAINT_COLOR, 4, p.color);
    vgSetPaint(paint, VG_FILL_PATH | VG_STROKE_PATH);
    for (int i = 0; i < shapesPerPaint; ++i) {
      const float side = 3.0f + 37.0f * unit(rng);
      const float w = side * (0.6f + 0.4f * unit(rng)), h = side * (0.6f + 0.4f * unit(rng));
      const float x = 2.0f + (width - 4.0f - w) * unit(rng), y = 2.0f + (height - 4.0f - h) * unit(rng);
      const float corner = 0.5f * std::min(w, h) * unit(rng);
      const VGbitfield mode = i % 2 ? VG_STROKE_PATH : VG_FILL_PATH;
      vgSetf(VG_STROKE_LINE_WIDTH, 0.5f + 3.5f * unit(rng));
      VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
      ASSERT_EQ(vguRoundRect(path, x, y, w, h, corner, corner), VGU_NO_ERROR);
      std::vector<u32> result[2];
      for (int gathered = 0; gathered < 2; ++gathered) {
        clear();
        rasterizer->stripBoundsGathered = gathered;
        vgDrawPath(path, mode);
        result[gathered] = snapshot();
      }
      rasterizer->stripBoundsGathered = 0;
      vgDestroyPath(path);
      ASSERT_EQ(result[0], result[1]) << "shape " << i << " at " << x << "," << y << " size " << w << "x" << h;
      clear();
      ASSERT_NE(result[0], snapshot()) << "shape " << i << " drew nothing";
    }
    vgDestroyPaint(paint);
  }
}

// An edge passing on to the next at a lone vertex keeps the span boundaries
// kept so far. Stroked small rounded rectangles (many overlapping pieces
// whose edges pass on at most vertices), with random widths, joins, caps
// and transforms, give the words of a gather per band and of the general
// removal and insertion at every vertex.
TEST_F(StrokeTest, SmallRoundedRectangleStrokesKeepBandBoundariesAtVerticesPassingOn) {
  struct TransformRow {
    const char* name;
    VGfloat m[9];
  } transforms[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"scale and translate", {1.6f, 0, 0, 0, 0.75f, 0, 0.37f, 1.21875f, 1}},
      {"rotation", {0.8f, 0.6f, 0, -0.6f, 0.8f, 0, 22.3f, -6.4f, 1}},
      {"shear", {1, 0.15f, 0, 0.4f, 1, 0, -3.1f, 0.7f, 1}},
      {"mirror", {-1, 0, 0, 0, 1.25f, 0, 63.9f, -2.2f, 1}},
  };
  const VGint joins[] = {VG_JOIN_MITER, VG_JOIN_ROUND, VG_JOIN_BEVEL};
  const VGint caps[] = {VG_CAP_BUTT, VG_CAP_ROUND, VG_CAP_SQUARE};
  const int width = 64, height = 48;
  const int shapesPerTransform = kSanitizedBuild ? 24 : 120;
  init(width, height);
  std::mt19937 rng(0x5EA7u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Rasterizer* rasterizer = ctx()->rasterizer;
  VGPaint paint = vgCreatePaint();
  const VGfloat color[] = {0.7f, 0.2f, 0.5f, 0.6f};
  vgSetParameterfv(paint, VG_PAINT_COLOR, 4, color);
  vgSetPaint(paint, VG_STROKE_PATH);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  for (const TransformRow& t : transforms) {
    SCOPED_TRACE(t.name);
    vgLoadMatrix(t.m);
    for (int i = 0; i < shapesPerTransform; ++i) {
      // Mostly 5 to 20 pixels, as the rows that draw many small strokes.
      const float side = 5.0f + 15.0f * unit(rng);
      const float w = side * (0.7f + 0.3f * unit(rng)), h = side * (0.7f + 0.3f * unit(rng));
      const float x = 6.0f + (36.0f - w) * unit(rng), y = 6.0f + (30.0f - h) * unit(rng);
      const float corner = 0.5f * std::min(w, h) * unit(rng);
      vgSetf(VG_STROKE_LINE_WIDTH, 0.5f + 3.5f * unit(rng));
      vgSeti(VG_STROKE_JOIN_STYLE, joins[i % 3]);
      vgSeti(VG_STROKE_CAP_STYLE, caps[(i / 3) % 3]);
      vgSetf(VG_STROKE_MITER_LIMIT, 1.0f + 5.0f * unit(rng));
      VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
      // Every third shape open: a rounded rectangle without its last side.
      if (i % 3 == 2) {
        const VGubyte segments[] = {VG_MOVE_TO_ABS,  VG_LINE_TO_ABS, VG_CUBIC_TO_ABS, VG_LINE_TO_ABS,
                                    VG_CUBIC_TO_ABS, VG_LINE_TO_ABS, VG_CUBIC_TO_ABS};
        const float k = corner * 0.4477f;
        const VGfloat data[] = {x + corner, y,     x + w - corner, y,     x + w - k,      y,     x + w,
                                y + k,      x + w, y + corner,     x + w, y + h - corner, x + w, y + h - k,
                                x + w - k,  y + h, x + w - corner, y + h, x + corner,     y + h, x + k,
                                y + h,      x,     y + h - k,      x,     y + h - corner};
        vgAppendPathData(path, 7, segments, data);
      } else {
        ASSERT_EQ(vguRoundRect(path, x, y, w, h, 2 * corner, 2 * corner), VGU_NO_ERROR);
      }
      // Kept at vertices passing on, a gather per band, every vertex the
      // general way.
      std::vector<u32> result[3];
      for (int way = 0; way < 3; ++way) {
        clear();
        rasterizer->stripBoundsGathered = way == 1;
        rasterizer->vertexShortcutsOff = way == 2;
        vgDrawPath(path, VG_STROKE_PATH);
        result[way] = snapshot();
      }
      rasterizer->stripBoundsGathered = 0;
      rasterizer->vertexShortcutsOff = 0;
      vgDestroyPath(path);
      ASSERT_EQ(result[0], result[1]) << "shape " << i << " at " << x << "," << y << " size " << w << "x" << h;
      ASSERT_EQ(result[0], result[2]) << "shape " << i << " at " << x << "," << y << " size " << w << "x" << h;
      clear();
      ASSERT_NE(result[0], snapshot()) << "shape " << i << " drew nothing";
    }
  }
  vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
  vgDestroyPaint(paint);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// The walk of one undashed contour as it was before the directions of its
// edges were taken once each: both directions of every vertex taken there.
i32 strokeContourDirectionsPerVertex(StrokeScratch* s, const StrokeParams* params, StrokeRunCursor* runs,
                                     const Point2* points, u32 n, i32 closed) {
  strokePolygonBegin(s);
  strokeRunTake(runs);
  f32 lenIn, lenOut;
  Point2 firstLeft = points[0], firstRight = points[0];
  if (!closed) {
    strokeCap(s, params, points[0], strokeDirection(points[1], points[0], &lenIn), params->key.startCap);
  } else {
    const Point2 dIn = strokeDirection(points[n - 1], points[0], &lenIn);
    const Point2 dOut = strokeDirection(points[0], points[1], &lenOut);
    strokeJoin(s, params, lenIn, lenOut, points[0], dIn, dOut, 0, 1);
    if (s->outline.count > s->polyStart) firstLeft = s->outline.items[s->polyStart];
    if (s->rightSide.count > 0) firstRight = s->rightSide.items[0];
  }
  for (u32 i = 1; i + 1 < n; ++i) {
    const Point2 dIn = strokeDirection(points[i - 1], points[i], &lenIn);
    const Point2 dOut = strokeDirection(points[i], points[i + 1], &lenOut);
    const i32 segmentEnd = strokeRunPassVertex(runs);
    if (segmentEnd) strokeRunTake(runs);
    strokeJoin(s, params, lenIn, lenOut, points[i], dIn, dOut, 0, segmentEnd);
  }
  const i32 lastEnds = strokeRunPassVertex(runs);
  const Point2 dLast = strokeDirection(points[n - 2], points[n - 1], &lenIn);
  if (!closed) {
    strokeCap(s, params, points[n - 1], dLast, params->key.endCap);
  } else {
    const Point2 dClose = strokeDirection(points[n - 1], points[0], &lenOut);
    strokeJoin(s, params, lenIn, lenOut, points[n - 1], dLast, dClose, 0, 1);
    arrayAppend(&s->outline, firstLeft);
    arrayAppend(&s->outline, firstRight);
    if (lastEnds) strokeRunTake(runs);
  }
  strokeOutlineClose(s);
  return strokeScratchHealthy(s);
}

// The contour walk takes each edge's direction once, for the vertex it
// leaves and the vertex it enters: its outline is word for word the one of
// a walk taking both directions at every vertex. Random closed and open
// polylines (short edges among long ones, as flattened rounded corners
// have, repeated points), every join, thin and wide, segment runs of
// random lengths.
TEST(StrokeOutline, ContourWalkTakingEachDirectionOnceGivesTheWordsOfTwoPerVertex) {
  struct Row {
    const char* name;
    i32 join;
    i32 thin;
    f32 halfWidth;
    bool closed;
  } rows[] = {
      {"closed, round, wide", VG_JOIN_ROUND, 0, 1.0f, true}, {"closed, miter, wide", VG_JOIN_MITER, 0, 2.5f, true},
      {"closed, bevel, thin", VG_JOIN_BEVEL, 1, 0.4f, true}, {"open, round, wide", VG_JOIN_ROUND, 0, 1.5f, false},
      {"open, miter, thin", VG_JOIN_MITER, 1, 0.3f, false},
  };
  std::mt19937 rng(0xD1EC7u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  StrokeScratch scratch[2] = {};
  for (StrokeScratch& s : scratch) {
    ASSERT_EQ(arrayCreate(&s.outline, 1u), 1);
    ASSERT_EQ(arrayCreate(&s.rightSide, 1u), 1);
    ASSERT_EQ(arrayCreate(&s.polyCounts, 1u), 1);
  }
  u64 splits = 0;
  for (const Row& row : rows) {
    StrokeParams params{};
    params.key.join = row.join;
    params.key.startCap = VG_CAP_ROUND;
    params.key.endCap = VG_CAP_SQUARE;
    params.key.thin = row.thin;
    params.halfWidth = row.halfWidth;
    params.miterReachSq = 16.0f * row.halfWidth * row.halfWidth;
    params.stepsPerRadian = 4.0f;
    for (int trial = 0; trial < 400; ++trial) {
      const u32 n = 2 + static_cast<u32>(unit(rng) * 18.0f);
      std::vector<Point2> points;
      Point2 at{20.0f * unit(rng), 20.0f * unit(rng)};
      for (u32 i = 0; i < n; ++i) {
        points.push_back(at);
        // Edges of 0 to 6 pixels, some tiny and some none at all.
        const f32 reach = trial % 4 == 0 ? 0.0f : unit(rng) < 0.3f ? 0.15f : 6.0f;
        at = Point2{at.x + reach * (2.0f * unit(rng) - 1.0f), at.y + reach * (2.0f * unit(rng) - 1.0f)};
      }
      std::vector<u32> runs;
      for (u32 left = n; left > 0;) {
        const u32 run = std::min(left, 1 + static_cast<u32>(unit(rng) * 4.0f));
        runs.push_back(run);
        left -= run;
      }
      std::vector<Point2> outlines[2];
      std::vector<u32> counts[2];
      std::pair<u32, u32> cursors[2];  // where each walk left the runs
      for (int way = 0; way < 2; ++way) {
        StrokeScratch* s = &scratch[way];
        // Emptied as a build empties them: the storage stays.
        strokeScratchEmptied(s);
        s->dashWork = 0;
        StrokeRunCursor cursor{runs.data(), static_cast<u32>(runs.size()), 0, 0};
        const i32 ok = way ? strokeContourDirectionsPerVertex(s, &params, &cursor, points.data(), n, row.closed)
                           : strokeContour(s, &params, &cursor, points.data(), n, row.closed);
        ASSERT_EQ(ok, 1);
        outlines[way].assign(s->outline.items, s->outline.items + s->outline.count);
        counts[way].assign(s->polyCounts.items, s->polyCounts.items + s->polyCounts.count);
        cursors[way] = {cursor.next, cursor.left};
      }
      splits += counts[0].size() > 1;
      ASSERT_FALSE(outlines[0].empty()) << row.name << ", trial " << trial;
      ASSERT_EQ(counts[0], counts[1]) << row.name << ", trial " << trial;
      ASSERT_EQ(cursors[0], cursors[1]) << row.name << ", trial " << trial;
      ASSERT_EQ(outlines[0].size(), outlines[1].size()) << row.name << ", trial " << trial;
      ASSERT_EQ(std::memcmp(outlines[0].data(), outlines[1].data(), outlines[0].size() * sizeof(Point2)), 0)
          << row.name << ", trial " << trial;
    }
  }
  // Wide strokes around short edges are cut into pieces.
  EXPECT_GT(splits, 100u);
  for (StrokeScratch& s : scratch) strokeScratchFree(&s);
}

// A round join whose turn takes one step is told by its cosine against the
// bound of strokeRoundArcMidpointCos instead of its angle: its outline is
// word for word the one the angle gives, for turns on both sides of the
// two-step angle, joins that take their corner and joins split around a
// short edge, at densities from less than a step per turn to very many.
// Where two steps take from a hundredth of a radian to one the bound tells
// most one-step turns (it is not merely safe by telling none).
TEST(StrokeOutline, RoundJoinsToldOneStepByTheirCosineKeepTheirPoints) {
  const f32 densities[] = {0.05f, 0.6f, 1.0f, 2.0f, 4.0f, 7.3f, 16.0f, 181.0f, 4096.0f};
  StrokeScratch scratch[2] = {};
  for (StrokeScratch& s : scratch) {
    ASSERT_EQ(arrayCreate(&s.outline, 1u), 1);
    ASSERT_EQ(arrayCreate(&s.rightSide, 1u), 1);
    ASSERT_EQ(arrayCreate(&s.polyCounts, 1u), 1);
  }
  std::mt19937 rng(0x0E5CA);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const f32 spr : densities) {
    SCOPED_TRACE(spr);
    StrokeParams params[2] = {};
    for (StrokeParams& q : params) {
      q.key.join = VG_JOIN_ROUND;
      q.halfWidth = 1.0f;
      q.miterReachSq = 16.0f;
      q.stepsPerRadian = spr;
    }
    // The first takes the bound; the second has none and takes every angle.
    params[0].roundMidpointCos = strokeRoundArcMidpointCos(spr);
    ASSERT_EQ(params[1].roundMidpointCos, 2.0f);
    const double twoSteps = 2.0 / spr;
    int oneStep = 0, told = 0;
    for (int k = 0; k < 2000; ++k) {
      // Turns from half to one and a half times the two-step angle (and
      // beyond a half turn for the sparsest densities), either way.
      const double turn = std::min(twoSteps * (0.5 + k / 2000.0), 3.1);
      const double from = kPi * 2.0 * unit(rng), to = from + (k % 2 ? turn : -turn);
      const Point2 dIn{static_cast<f32>(std::cos(from)), static_cast<f32>(std::sin(from))};
      const Point2 dOut{static_cast<f32>(std::cos(to)), static_cast<f32>(std::sin(to))};
      // Long edges take the corner; short ones split the outline.
      const f32 length = k % 3 == 0 ? 0.25f : 10.0f;
      std::vector<Point2> words[2];
      for (int way = 0; way < 2; ++way) {
        StrokeScratch* s = &scratch[way];
        strokeScratchEmptied(s);
        strokeJoin(s, &params[way], length, length, Point2{20.0f, 20.0f}, dIn, dOut, 0, 0);
        strokeOutlineClose(s);
        ASSERT_EQ(strokeScratchHealthy(s), 1);
        words[way].assign(s->outline.items, s->outline.items + s->outline.count);
      }
      ASSERT_EQ(words[0].size(), words[1].size()) << "turn " << turn;
      ASSERT_EQ(std::memcmp(words[0].data(), words[1].data(), words[0].size() * sizeof(Point2)), 0) << "turn " << turn;
      const f32 c = dIn.x * dOut.x + dIn.y * dOut.y;
      oneStep += static_cast<i32>(std::acos(std::min(c, 1.0f)) * spr) <= 1;
      told += c > params[0].roundMidpointCos;
    }
    EXPECT_LE(told, oneStep);
    // Where two steps take a radian or less the bound is close (but not so
    // little that a float's steps near 1 are coarser than the turn).
    if (twoSteps <= 1.0 && twoSteps >= 0.01) {
      EXPECT_GE(told, oneStep * 9 / 10) << "the bound tells most one-step turns";
    }
  }
  for (StrokeScratch& s : scratch) strokeScratchFree(&s);
}

// ---------------------------------------------------------------------------
// Dashing

// {4, 6} along a line 100 long: ten periods of 4 on, whatever the phase.
TEST_F(StrokeTest, DashPatternCoversItsOnLengthForAnyPhase) {
  init(120, 20);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  VGPath line = lineOf(10, 10, 110, 10);
  for (VGfloat phase : {0.0f, 1.5f, 3.0f, 4.0f, 6.0f, 7.0f, 9.75f, 10.0f, -3.0f, -0.25f, 1234.5f, -1e4f}) {
    SCOPED_TRACE(phase);
    clear();
    setDash({4, 6}, phase);
    vgDrawPath(line, VG_STROKE_PATH);
    EXPECT_NEAR(summedCoverage(), 80, 0.1);
  }
  // Phase -3 starts 7 into the pattern: 3 units off, then the first dash.
  clear();
  setDash({4, 6}, -3);
  vgDrawPath(line, VG_STROKE_PATH);
  EXPECT_EQ(alpha(11, 10), 0);
  EXPECT_EQ(alpha(14, 10), 255);
  EXPECT_EQ(alpha(17, 10), 0);
  vgDestroyPath(line);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Two lines 7 long under {4, 6}: the second continues the pattern (3 units
// off are left, then a dash), or with VG_STROKE_DASH_PHASE_RESET starts it
// again. Only the reset flag changes between the draws of one path.
TEST_F(StrokeTest, PhaseResetRestartsThePatternAtEachSubpath) {
  init(24, 20);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  setDash({4, 6}, 0);
  VGPath lines =
      pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {10, 5, 17, 5, 10, 15, 17, 15});
  for (VGint reset : {VG_FALSE, VG_TRUE, VG_FALSE}) {
    SCOPED_TRACE(reset);
    clear();
    vgSeti(VG_STROKE_DASH_PHASE_RESET, reset);
    vgDrawPath(lines, VG_STROKE_PATH);
    EXPECT_EQ(alpha(11, 5), 255);
    EXPECT_EQ(alpha(15, 5), 0);
    EXPECT_EQ(alpha(11, 15), reset ? 255 : 0);
    EXPECT_EQ(alpha(15, 15), reset ? 0 : 255);
    EXPECT_NEAR(summedCoverage(), 16, 0.02);
  }
  vgDestroyPath(lines);
}

struct ClosedDashRow {
  const char* name;
  std::vector<VGfloat> pattern;
  VGfloat phase;
  std::vector<Pt> reference;  // the undashed path it must look like
  bool referenceClosed;
};

// A closed square (perimeter 40, start at its lower left corner) dashed so
// that one dash runs through the start point: it is one piece with a
// mitered corner there, the same pixels as the open path along those sides;
// a dash that starts at the start point is drawn from there on its own; a
// dash longer than the contour strokes it closed.
TEST_F(StrokeTest, DashesOfAClosedContourJoinThroughTheStartPoint) {
  const ClosedDashRow rows[] = {
      {"dash_through_the_start", {30, 10}, 20, {{15, 15}, {5, 15}, {5, 5}, {15, 5}}, false},
      {"dash_from_the_start", {30, 10}, 0, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, false},
      {"dash_longer_than_the_contour", {100, 1}, 0, square(5, 5, 10), true},
  };
  for (const ClosedDashRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(20, 20);
    vgSetf(VG_STROKE_LINE_WIDTH, 2);
    vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
    stroke(polylineOf(row.reference, row.referenceClosed));
    const std::vector<u32> expected = snapshot();
    clear();
    setDash(row.pattern, row.phase);
    stroke(polylineOf(square(5, 5, 10), true));
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u32> dashed = snapshot();
    int worst = 0;
    for (size_t i = 0; i < dashed.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<int>(dashed[i] >> 24) - static_cast<int>(expected[i] >> 24)));
    EXPECT_LE(worst, 1);
    EXPECT_NEAR(summedCoverage(), row.referenceClosed ? 80 : 60, 0.05);
    vgDestroyContextZN();
  }
}

// Rounding can leave a remainder after the last entry when the phase is
// reduced (here the phase is the float just below the pattern's total):
// the pattern then starts over, as with phase 0.
TEST_F(StrokeTest, PhaseJustBelowThePatternTotalStartsThePatternOver) {
  const std::vector<VGfloat> pattern = {0x1.545906p+1f, 0x1.10a51p+1f, 0x1.14075p+0f, 0x1.6aceacp+0f};
  init(60, 12);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  setDash(pattern, 0);
  stroke(lineOf(4, 6, 54, 6));
  const std::vector<u32> fromZero = snapshot();
  clear();
  setDash(pattern, 0x1.d2348ap+2f);
  stroke(lineOf(4, 6, 54, 6));
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(snapshot(), fromZero);
}

// Dashes far shorter than the path would make pieces without end: the draw
// gives up with VG_OUT_OF_MEMORY_ERROR, touches no pixel, and the context
// strokes normally afterwards.
TEST_F(StrokeTest, TooManyDashPiecesAreReportedAsOutOfMemory) {
  init(40, 12);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  const std::vector<u32> before = snapshot();
  VGPath line = lineOf(0, 6, 100000, 6);
  setDash({1e-3f, 1e-3f}, 0);
  vgDrawPath(line, VG_STROKE_PATH);
  EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
  EXPECT_EQ(snapshot(), before);
  setDash({4, 6}, 0);
  vgDrawPath(line, VG_STROKE_PATH);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_NEAR(summedCoverage(), 4 * 2 * 4, 0.02) << "four dashes on the surface";
  vgDestroyPath(line);
}

// ---------------------------------------------------------------------------
// Dots

struct DotRow {
  const char* name;
  VGint cap;
  double low, high;  // area at width 4
};

// A subpath of one point is a dot shaped by the caps; a zero-length dash
// is one too.
TEST_F(StrokeTest, ZeroLengthSubpathsAndDashesAreDots) {
  const DotRow rows[] = {
      {"butt", VG_CAP_BUTT, 0, 0},
      {"square", VG_CAP_SQUARE, 16, 16},
      {"round", VG_CAP_ROUND, 0.8 * kPi * 4, kPi * 4},
  };
  for (const DotRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(120, 20);
    vgSetf(VG_STROKE_LINE_WIDTH, 4);
    setCaps(row.cap, row.cap);
    stroke(pathOf({VG_MOVE_TO_ABS, VG_CLOSE_PATH}, {10, 10}));
    const double dot = summedCoverage();
    EXPECT_GE(dot, row.low - 0.02);
    EXPECT_LE(dot, row.high + 0.02);
    clear();
    stroke(pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {10, 10, 10, 10}));
    EXPECT_NEAR(summedCoverage(), dot, 0.02) << "a line to its own start";
    clear();
    // {0, 10} along 100 units: a dot every 10 units, both ends included.
    // (A dashed wide stroke is flattened finer: its round dots may have
    // more points than the lone one.)
    setDash({0, 10}, 0);
    stroke(lineOf(8, 10, 108, 10));
    EXPECT_GE(summedCoverage(), 11 * (row.low - 0.02));
    EXPECT_LE(summedCoverage(), 11 * (row.high + 0.02));
    EXPECT_GE(summedCoverage(), 11 * dot - 0.2);
    for (int i = 0; i <= 10; ++i) {
      EXPECT_EQ(alpha(8 + 10 * i, 10), row.cap == VG_CAP_BUTT ? 0 : 255) << "dot " << i;
      EXPECT_EQ(alpha(13 + 10 * i, 10), 0) << "between dots " << i;
    }
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyContextZN();
  }
}

// ---------------------------------------------------------------------------
// Round parts and their density

// A round cap keeps both corners however coarse its arc: a round-capped
// line thinner than a pixel stays visible, with at least its butt area
// (less what placing its edges to 1/32 pixel takes).
TEST_F(StrokeTest, ThinRoundCappedLinesStayVisible) {
  for (VGfloat width : {0.5f, 0.3f, 0.1f}) {
    SCOPED_TRACE(width);
    init(20, 12);
    vgSetf(VG_STROKE_LINE_WIDTH, width);
    setCaps(VG_CAP_ROUND, VG_CAP_ROUND);
    stroke(lineOf(4, 6.5f, 14, 6.5f));
    const double area = 10 * width;
    EXPECT_GE(summedCoverage(), 10 * (width - 1.0 / 32) - 0.05);
    EXPECT_LE(summedCoverage(), area + kPi * width * width / 4 + 0.05);
    EXPECT_GT(alpha(9, 6), 0);
    vgDestroyContextZN();
  }
}

// Round caps follow the scale of each draw: the same line drawn at scale 1
// and then at scale 20 gets the pixels of a first draw at scale 20, caps
// within the flattening tolerance of half discs.
TEST_F(StrokeTest, RoundCapsFollowTheScaleWhateverWasDrawnBefore) {
  auto drawAtScale20 = [this](VGPath line) {
    clear();
    vgLoadIdentity();
    vgScale(20, 20);
    vgDrawPath(line, VG_STROKE_PATH);
  };
  init(260, 60);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  setCaps(VG_CAP_ROUND, VG_CAP_ROUND);
  VGPath line = lineOf(1.5f, 1.5f, 11.5f, 1.5f);
  drawAtScale20(line);
  const std::vector<u32> fresh = snapshot();
  // Half discs of radius 20 pixels, short of them by at most the chord
  // sagitta (the tolerance, under 0.16 pixels) along their arcs.
  EXPECT_NEAR(summedCoverage() / 400.0, 20 + kPi, 2 * 0.16 * kPi * 20 / 400.0);
  vgDestroyPath(line);
  vgDestroyContextZN();

  init(260, 60);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  setCaps(VG_CAP_ROUND, VG_CAP_ROUND);
  line = lineOf(1.5f, 1.5f, 11.5f, 1.5f);
  vgDrawPath(line, VG_STROKE_PATH);
  drawAtScale20(line);
  EXPECT_EQ(snapshot(), fresh);
  vgDestroyPath(line);
}

// Distance from p to the polyline through `curve`.
double distanceTo(const std::vector<Pt>& curve, double px, double py) {
  double best = 1e30;
  for (size_t i = 0; i + 1 < curve.size(); ++i) {
    const double ax = curve[i].x, ay = curve[i].y;
    const double dx = curve[i + 1].x - ax, dy = curve[i + 1].y - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
  }
  return best;
}

struct CurveRow {
  const char* name;
  std::vector<VGubyte> commands;
  std::vector<VGfloat> coords;
  std::function<Pt(double)> at;  // the curve at t in [0, 1]
  VGfloat width;
  bool oneSegment;  // every vertex of the polyline lies inside the curve
};

// With round caps a stroke is every point within half the width of the
// curve. Strokes wider than the curve's radius of curvature fold their
// inner side over; the outline is then split, and must still cover all of
// that without a gap. Pixels well inside are full, pixels well outside
// untouched, whatever the join style (vertices inside a curve always get
// round joins; the miter limit of 1 keeps the miter distance, and with it
// the device box and the tolerance of the draw, that of the other styles).
TEST_F(StrokeTest, WideStrokesOfTightCurvesCoverEveryPointWithinHalfTheWidth) {
  const CurveRow rows[] = {
      {"circle_radius_2_width_10",
       {VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
       {32, 30, 2, 2, 0, 28, 30, 2, 2, 0, 32, 30},
       [](double t) {
         return Pt{static_cast<float>(30 + 2 * std::cos(2 * kPi * t)),
                   static_cast<float>(30 + 2 * std::sin(2 * kPi * t))};
       },
       10,
       false},
      {"s_cubic_width_12",
       {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS},
       {12, 30, 40, -5, 20, 65, 48, 30},
       [](double t) {
         const double u = 1 - t;
         const double x = u * u * u * 12 + 3 * u * u * t * 40 + 3 * u * t * t * 20 + t * t * t * 48;
         const double y = u * u * u * 30 + 3 * u * u * t * -5 + 3 * u * t * t * 65 + t * t * t * 30;
         return Pt{static_cast<float>(x), static_cast<float>(y)};
       },
       12,
       true},
      {"sharp_quad_width_8",
       {VG_MOVE_TO_ABS, VG_QUAD_TO_ABS},
       {15, 15, 45, 30, 15, 45},
       [](double t) {
         const double u = 1 - t;
         return Pt{static_cast<float>(u * u * 15 + 2 * u * t * 45 + t * t * 15),
                   static_cast<float>(u * u * 15 + 2 * u * t * 30 + t * t * 45)};
       },
       8,
       true},
      {"thin_circle_width_1",
       {VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
       {45, 30, 15, 15, 0, 15, 30, 15, 15, 0, 45, 30},
       [](double t) {
         return Pt{static_cast<float>(30 + 15 * std::cos(2 * kPi * t)),
                   static_cast<float>(30 + 15 * std::sin(2 * kPi * t))};
       },
       1,
       false},
  };
  for (const CurveRow& row : rows) {
    std::vector<Pt> curve;
    for (int i = 0; i <= 1000; ++i) curve.push_back(row.at(i / 1000.0));
    std::vector<double> distance(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) distance[y * 64 + x] = distanceTo(curve, x + 0.5, y + 0.5);
    const double hw = row.width / 2;
    std::vector<u32> first;
    for (VGint join : {VG_JOIN_ROUND, VG_JOIN_MITER, VG_JOIN_BEVEL}) {
      SCOPED_TRACE(std::string(row.name) + " join " + std::to_string(join));
      init(64, 64);
      vgSetf(VG_STROKE_LINE_WIDTH, row.width);
      vgSeti(VG_STROKE_JOIN_STYLE, join);
      vgSetf(VG_STROKE_MITER_LIMIT, 1);
      setCaps(VG_CAP_ROUND, VG_CAP_ROUND);
      stroke(pathOf(row.commands, row.coords));
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      int inside = 0, outside = 0, lowest = 255;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const double d = distance[y * 64 + x];
          if (d < hw - 1.0) {
            inside += alpha(x, y) < 240;
            lowest = std::min(lowest, alpha(x, y));
          }
          if (d > hw + 1.0) outside += alpha(x, y) != 0;
        }
      EXPECT_EQ(inside, 0) << "pixels within the stroke left uncovered, lowest " << lowest;
      EXPECT_EQ(outside, 0) << "pixels beyond the stroke covered";
      if (first.empty()) {
        first = snapshot();
      } else if (row.oneSegment) {
        EXPECT_EQ(snapshot(), first) << "the user's join style applied inside a curve";
      }
      vgDestroyContextZN();
    }
  }
}

// ---------------------------------------------------------------------------
// The outline kept in the path

struct KeyRow {
  const char* name;
  void (*change)();
  bool rebuilds;
};

// The outline is kept with the path's flattened polylines and reused while
// the stroke state and the density of its round parts stay the same. The
// kept outline is moved aside after the first draw: a reused outline then
// draws there, a rebuilt one where the path is.
TEST_F(StrokeTest, KeptOutlineIsReusedUntilAStrokeParameterChanges) {
  const KeyRow rows[] = {
      {"nothing", [] {}, false},
      {"same_values_set_again",
       [] {
         vgSetf(VG_STROKE_LINE_WIDTH, 2);
         vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_BUTT);
       },
       false},
      {"line_width", [] { vgSetf(VG_STROKE_LINE_WIDTH, 3); }, true},
      {"start_cap", [] { vgSeti(VG_STROKE_START_CAP_STYLE_BRL, VG_CAP_ROUND); }, true},
      {"end_cap", [] { vgSeti(VG_STROKE_END_CAP_STYLE_BRL, VG_CAP_SQUARE); }, true},
      {"join", [] { vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND); }, true},
      {"miter_limit", [] { vgSetf(VG_STROKE_MITER_LIMIT, 5); }, true},
      {"dash_pattern",
       [] {
         setDash({100, 1}, 0);
       },
       true},
      {"dash_phase", [] { vgSetf(VG_STROKE_DASH_PHASE, 0.5f); }, true},
      {"dash_phase_reset", [] { vgSeti(VG_STROKE_DASH_PHASE_RESET, VG_TRUE); }, true},
      {"scale_of_the_draw", [] { vgScale(2, 2); }, true},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(160, 60);
    vgSetf(VG_STROKE_LINE_WIDTH, 2);
    VGPath line = lineOf(10, 10, 30, 10);
    vgDrawPath(line, VG_STROKE_PATH);
    PathObject* record = pathFromHandle(registryGet()->currentContext, line);
    ASSERT_NE(record, nullptr);
    int kept = 0;
    for (FlattenCacheSlot& slot : record->flattenSlots) {
      for (u32 i = 0; i < slot.strokePoints.count; ++i) slot.strokePoints.items[i].x += 40;
      kept += slot.strokeCounts.count > 0;
    }
    ASSERT_EQ(kept, 1);
    clear();
    row.change();
    vgDrawPath(line, VG_STROKE_PATH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    VGfloat m[9];
    vgGetMatrix(m);
    auto mapped = [&m](float x, float y) { return Pt{m[0] * x + m[3] * y + m[6], m[1] * x + m[4] * y + m[7]}; };
    const Pt here = mapped(20, 10), moved = mapped(60, 10);
    EXPECT_EQ(alpha(static_cast<int>(here.x), static_cast<int>(here.y)), row.rebuilds ? 255 : 0);
    EXPECT_EQ(alpha(static_cast<int>(moved.x), static_cast<int>(moved.y)), row.rebuilds ? 0 : 255);
    vgDestroyPath(line);
    vgDestroyContextZN();
  }
}

// ---------------------------------------------------------------------------
// Drawing

// The stroke is drawn after the fill, with the stroke paint.
TEST_F(StrokeTest, StrokeIsDrawnOverTheFillWithTheStrokePaint) {
  init(40, 40);
  VGPaint red = colorPaint({1, 0, 0, 1});
  VGPaint blue = colorPaint({0, 0, 1, 1});
  vgSetPaint(red, VG_FILL_PATH);
  vgSetPaint(blue, VG_STROKE_PATH);
  vgSetf(VG_STROKE_LINE_WIDTH, 4);
  VGPath box = polylineOf(square(10, 10, 20), true);
  vgDrawPath(box, VG_FILL_PATH | VG_STROKE_PATH);
  EXPECT_EQ(at(11, 20), 0xFF0000FFu) << "inside the fill, under the stroke";
  EXPECT_EQ(at(20, 20), 0xFFFF0000u) << "inside the fill only";
  EXPECT_EQ(at(9, 20), 0xFF0000FFu) << "outside the fill, under the stroke";
  EXPECT_EQ(at(5, 20), 0u);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
  vgDestroyPaint(red);
  vgDestroyPaint(blue);
  vgDestroyPath(box);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

struct NoStrokeRow {
  const char* name;
  void (*prepare)();
};

TEST_F(StrokeTest, StrokesThatDrawNothingRecordNoError) {
  const NoStrokeRow rows[] = {
      {"zero_width", [] { vgSetf(VG_STROKE_LINE_WIDTH, 0); }},
      {"negative_width", [] { vgSetf(VG_STROKE_LINE_WIDTH, -3); }},
      {"nan_width", [] { vgSetf(VG_STROKE_LINE_WIDTH, NAN); }},
      {"stroke_blend_dst", [] { vgSeti(VG_STROKE_BLEND_MODE_BRL, VG_BLEND_DST_BRL); }},
      {"butt_capped_dots_only",
       [] {
         setCaps(VG_CAP_BUTT, VG_CAP_BUTT);
         setDash({0, 5}, 0);
       }},
  };
  for (const NoStrokeRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(20, 20);
    vgSetf(VG_STROKE_LINE_WIDTH, 2);
    row.prepare();
    stroke(polylineOf(square(5, 5, 10), true));
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(summedCoverage(), 0.0);
    vgDestroyContextZN();
  }
}

// A flat path has no fill but its stroke is drawn.
TEST_F(StrokeTest, FlatPathDrawsItsStrokeOnly) {
  init(20, 10);
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  VGPath line = lineOf(5, 5, 15, 5);
  vgDrawPath(line, VG_FILL_PATH | VG_STROKE_PATH);
  EXPECT_NEAR(summedCoverage(), 20, 0.01);
  vgDestroyPath(line);
}

struct ReachRow {
  const char* name;
  VGint startCap, endCap;
};

// The box a stroke may draw in is recorded for the next clear, which then
// rewrites only what was drawn. A square cap reaches half the width times
// sqrt(2) from the path (the corners of a diagonal line's cap), at either
// end: a box that missed it would leave pixels behind after the clear.
TEST_F(StrokeTest, ClearAfterASquareCappedStrokeRestoresEveryPixel) {
  const ReachRow rows[] = {
      {"square_start", VG_CAP_SQUARE, VG_CAP_BUTT},
      {"square_end", VG_CAP_BUTT, VG_CAP_SQUARE},
      {"both_square", VG_CAP_SQUARE, VG_CAP_SQUARE},
  };
  const VGfloat white[4] = {1, 1, 1, 1};
  for (const ReachRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(200, 200);
    vgSetfv(VG_CLEAR_COLOR, 4, white);
    clear();
    const std::vector<u32> cleared = snapshot();
    vgSetf(VG_STROKE_LINE_WIDTH, 20);
    vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
    setCaps(row.startCap, row.endCap);
    VGPath diagonals =
        pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {60, 60, 100, 100, 160, 100, 120, 60});
    vgDrawPath(diagonals, VG_STROKE_PATH);
    // Pixels in the far corners of the caps, 11 units above the ends and
    // beyond the half width the path's box would grow by without them.
    const u32 expectStart = row.startCap == VG_CAP_SQUARE ? 0xFF000000u : cleared[0];
    const u32 expectEnd = row.endCap == VG_CAP_SQUARE ? 0xFF000000u : cleared[0];
    EXPECT_EQ(at(160, 111), expectStart);
    EXPECT_EQ(at(100, 111), expectEnd);
    clear();
    EXPECT_EQ(snapshot(), cleared);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyPath(diagonals);
    vgDestroyContextZN();
  }
}

// Hostile geometry and widths finish without writing off the surface (the
// sanitised build checks the memory). Dashing along huge coordinates may
// give up as out of memory; nothing else may fail.
TEST_F(StrokeTest, HugeInfiniteAndNanGeometryStaysOnTheSurface) {
  const float inf = INFINITY;
  const float nan = NAN;
  const std::vector<std::vector<Pt>> shapes = {
      {{-1e30f, -1e30f}, {1e30f, -3e29f}, {2e29f, 1e30f}},
      {{2, 2}, {inf, 10}, {10, 14}},
      {{2, 2}, {nan, 10}, {10, 14}, {12, 3}},
      {{3, 3}, {3.0000001f, 3}, {3, 3.0000001f}, {20, 7}},
      {{-inf, 3}, {inf, 4}},
  };
  const VGfloat widths[] = {1, 7, 1e6f, FLT_MAX, INFINITY};
  init(24, 16);
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (VGfloat width : widths) {
      // Dashing along huge edges gives up only after many pieces: two widths.
      for (int dashed = 0; dashed < (width == 1 || width == FLT_MAX ? 2 : 1); ++dashed) {
        SCOPED_TRACE("shape " + std::to_string(s) + " width " + std::to_string(width) + (dashed ? " dashed" : ""));
        vgSetf(VG_STROKE_LINE_WIDTH, width);
        vgSeti(VG_STROKE_JOIN_STYLE, s % 2 ? VG_JOIN_MITER : VG_JOIN_ROUND);
        setCaps(VG_CAP_ROUND, VG_CAP_SQUARE);
        setDash(dashed ? std::vector<VGfloat>{3, 2} : std::vector<VGfloat>{}, 0);
        for (bool closed : {false}) stroke(polylineOf(shapes[s], closed));
        const VGErrorCode error = vgGetError();
        if (dashed)
          EXPECT_TRUE(error == VG_NO_ERROR || error == VG_OUT_OF_MEMORY_ERROR) << error;
        else
          EXPECT_EQ(error, VG_NO_ERROR);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Running out of memory

struct OomRow {
  const char* name;
  VGbitfield modes;
  std::vector<VGfloat> dash;
};

// Every single allocation of a first stroked draw made to fail in turn: a
// failure before the first pixel write (flattening, building the outline)
// is recovered by repeating the draw and gives the pixels of an undisturbed
// draw; one after it is reported as VG_OUT_OF_MEMORY_ERROR, also when only
// the stroke's part failed after the fill was drawn. Nothing leaks.
TEST_F(StrokeTest, AllocationFailuresDuringAStrokeAreRetriedOrReported) {
  const OomRow rows[] = {
      {"stroke", VG_STROKE_PATH, {}},
      {"dashed_stroke", VG_STROKE_PATH, {3, 2, 0.5f, 2}},
      {"fill_and_stroke", VG_FILL_PATH | VG_STROKE_PATH, {}},
  };
  const std::vector<VGubyte> commands = {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_LINE_TO_ABS,
                                         VG_CLOSE_PATH,  VG_MOVE_TO_ABS,  VG_LINE_TO_ABS};
  const std::vector<VGfloat> coords = {4, 4, 40, -10, 20, 50, 36, 30, 8, 30, 30, 6, 30, 6};
  for (const OomRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto start = [&] {
      init(40, 36);
      vgSetf(VG_STROKE_LINE_WIDTH, 5);
      vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
      setCaps(VG_CAP_ROUND, VG_CAP_SQUARE);
      setDash(row.dash, 0.5f);
      return pathOf(commands, coords);
    };
    VGPath path = start();
    vgDrawPath(path, row.modes);
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u32> reference = snapshot();
    vgDestroyPath(path);
    vgDestroyContextZN();

    int recovered = 0;
    int reported = 0;
    sweepAllocationFailures([&] { path = start(); }, [&] { vgDrawPath(path, row.modes); },
                            [&] {
                              vgDestroyPath(path);
                              vgDestroyContextZN();
                            },
                            reference, 300, &recovered, &reported);
    EXPECT_GT(recovered, 0) << "no failure was recovered by the repeat";
    EXPECT_GT(reported, 0) << "no failure came after the first pixel write";
  }
}

}  // namespace
