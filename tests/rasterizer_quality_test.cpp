// The FASTER and NONANTIALIASED rendering qualities: the two sample-row scan
// converters drawn through vgDrawPath and read back from the surface (and
// BETTER against the exact area of random self-crossing shapes), and,
// where the API cannot reach (clip layers, the coverage handed to a filler,
// writes past a row's end, running out of memory mid-sweep), driven through
// the rasterizer directly.
#include <VG/openvg.h>
#include <VG/vgext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fillers/fillers.h"
#include "raster/rasterizer.h"
#include "raster/rasterizer_common.h"
#include "raster/sample_sweep.h"
#include "backend/drawing_surface.h"
#include "test_support.h"
#include "sweep_support.h"
#include "utils/memory.h"

namespace {

constexpr double kTau = 6.283185307179586;

using Poly = std::vector<Point2>;
using Polys = std::vector<Poly>;

Poly box(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Vertices moved to the 1/32-pixel grid are loaded exactly where they are.
float grid(float v) { return std::round(v * 32.0f) / 32.0f; }

// {points/step} star around (cx, cy), on the grid.
Poly star(float cx, float cy, float radius, int points, int step) {
  Poly p;
  for (int i = 0; i < points; ++i) {
    const double a = kTau / 4 + kTau * ((i * step) % points) / points;
    p.push_back(
        {grid(cx + radius * static_cast<float>(std::cos(a))), grid(cy + radius * static_cast<float>(std::sin(a)))});
  }
  return p;
}

Poly randomPoly(std::mt19937& rng, int n, float lo, float hi) {
  std::uniform_real_distribution<float> coordinate(lo, hi);
  Poly p;
  for (int i = 0; i < n; ++i) p.push_back({grid(coordinate(rng)), grid(coordinate(rng))});
  return p;
}

constexpr VGRenderingQuality kSampled[] = {VG_RENDERING_QUALITY_FASTER, VG_RENDERING_QUALITY_NONANTIALIASED};
constexpr VGRenderingQuality kEveryQuality[] = {VG_RENDERING_QUALITY_BETTER, VG_RENDERING_QUALITY_FASTER,
                                                VG_RENDERING_QUALITY_NONANTIALIASED};

std::string qualityName(VGRenderingQuality q) {
  return q == VG_RENDERING_QUALITY_FASTER ? "faster" : q == VG_RENDERING_QUALITY_NONANTIALIASED ? "noaa" : "better";
}

// Alpha of opaque black blended at a coverage level (0..256) over a
// transparent premultiplied pixel: 255 * level / 256, rounded to nearest.
int alphaOfLevel(int level) { return (255 * level + 128) / 256; }

// Every crossing of the polygons with the horizontal line at y, as
// (x, direction), sorted by x. An edge counts when lower.y < y <= upper.y.
std::vector<std::pair<double, int>> lineCrossings(const Polys& polys, double y) {
  std::vector<std::pair<double, int>> out;
  for (const Poly& p : polys)
    for (size_t i = 0; i < p.size(); ++i) {
      const Point2 a = p[i], b = p[(i + 1) % p.size()];
      const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
      if (!(lo < y && y <= hi)) continue;
      out.push_back(
          {a.x + (y - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y), b.y > a.y ? 1 : -1});
    }
  std::sort(out.begin(), out.end());
  return out;
}

// The inside intervals of a line under a fill rule.
std::vector<std::pair<double, double>> lineSpans(const Polys& polys, double y, VGFillRule rule) {
  const auto c = lineCrossings(polys, y);
  std::vector<std::pair<double, double>> spans;
  int winding = 0;
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    winding += c[i].second;
    if (rule == VG_EVEN_ODD ? (winding & 1) : winding != 0) spans.push_back({c[i].first, c[i + 1].first});
  }
  return spans;
}

// ---------------------------------------------------------------------------
// Through vgDrawPath: opaque black (the default paint) over a transparent
// premultiplied surface, so a pixel's alpha shows its coverage.

class QualityDrawTest : public SurfaceDrawTest {
 protected:
  void open(int width, int height, VGboolean premultiplied = VG_TRUE) {
    reinit(width, height, VG_FALSE, premultiplied);
  }
  void draw(const Polys& polys, VGRenderingQuality quality, VGFillRule rule = VG_NON_ZERO) {
    vgSeti(VG_RENDERING_QUALITY, quality);
    vgSeti(VG_FILL_RULE, rule);
    VGPath path = makePolygonPath(polys);
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
  }
};

// FASTER samples each pixel row at heights 1/4 and 3/4; an edge takes part
// in a sample line when its bottom lies below the line and its top at or
// above it.
TEST_F(QualityDrawTest, FasterSamplesTwoLinesPerRow) {
  struct Row {
    const char* name;
    float y0, y1;
    int levels[4];  // coverage level of rows 7..10
  } rows[] = {
      {"8.5 to 9.0: the upper sample of row 8 only", 8.5f, 9.0f, {0, 128, 0, 0}},
      {"8.0 to 8.25: top on the lower sample", 8.0f, 8.25f, {0, 128, 0, 0}},
      {"8.25 to 8.5: bottom on the lower sample", 8.25f, 8.5f, {0, 0, 0, 0}},
      {"8.3 to 8.7: between the sample lines", 8.3125f, 8.6875f, {0, 0, 0, 0}},
      {"8.75 to 9.5: bottom on the upper sample", 8.75f, 9.5f, {0, 0, 128, 0}},
      {"7.0 to 9.0: whole rows", 7.0f, 9.0f, {256, 256, 0, 0}},
      {"7.9 to 10.1", 7.90625f, 10.09375f, {0, 256, 256, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(16, 16);
    draw({box(2, row.y0, 10, row.y1)}, VG_RENDERING_QUALITY_FASTER);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int level = x >= 2 && x < 10 && y >= 7 && y <= 10 ? row.levels[y - 7] : 0;
        ASSERT_EQ(alpha(x, y), alphaOfLevel(level)) << x << "," << y;
      }
  }
}

// NONANTIALIASED covers a pixel when its centre lies on or right of an
// entering edge and left of the leaving one, on the line through the row's
// centres.
TEST_F(QualityDrawTest, NonAntialiasedCoversPixelsByTheirCentre) {
  struct Row {
    const char* name;
    Poly shape;
    int firstX, lastX;  // covered columns of row 3; lastX < firstX for none
  } rows[] = {
      {"x 1.5 to 3.5 covers pixels 1 and 2", box(1.5f, 0, 3.5f, 8), 1, 2},
      {"a 32nd wider covers pixels 1 to 3", box(1.46875f, 0, 3.53125f, 8), 1, 3},
      {"a 32nd narrower covers pixel 2", box(1.53125f, 0, 3.46875f, 8), 2, 2},
      {"between two centres covers nothing", box(1.53125f, 0, 2.46875f, 8), 1, 0},
      {"top on the centre line is sampled", box(0, 2.0f, 8, 3.5f), 0, 7},
      {"bottom on the centre line is not", box(0, 3.5f, 8, 4.0f), 1, 0},
      {"between two centre lines draws nothing", box(0, 3.53125f, 8, 4.46875f), 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(8, 8);
    draw({row.shape}, VG_RENDERING_QUALITY_NONANTIALIASED);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(alpha(x, 3), x >= row.firstX && x <= row.lastX ? 255 : 0) << x;
  }
}

// Random self-intersecting polygons (on the surface, so that no clipping
// moves their edges) against references sampled the same way in double
// precision. The converters follow an edge to 1/32 pixel, so only pixels
// whose coverage hinges on that last bit may differ: FASTER by a few
// levels, NONANTIALIASED only where a centre lies within 1/16 pixel of a
// crossing.
TEST_F(QualityDrawTest, RandomPolygonsMatchTheirSampledReference) {
  std::mt19937 rng(81);
  for (int round = 0; round < 24; ++round) {
    const Polys shape = {randomPoly(rng, 5 + round, 0.5f, 31.5f), randomPoly(rng, 4, 3.0f, 29.0f)};
    const VGFillRule rule = round % 2 ? VG_EVEN_ODD : VG_NON_ZERO;
    SCOPED_TRACE("round " + std::to_string(round));

    open(32, 32);
    draw(shape, VG_RENDERING_QUALITY_FASTER, rule);
    int worst = 0, total = 0;
    for (int y = 0; y < 32; ++y) {
      std::vector<double> cover(32, 0.0);
      for (double line : {y + 0.25, y + 0.75})
        for (const auto& [x0, x1] : lineSpans(shape, line, rule))
          for (int x = 0; x < 32; ++x) cover[x] += 0.5 * std::max(0.0, std::min(x1, x + 1.0) - std::max(x0, 1.0 * x));
      for (int x = 0; x < 32; ++x) {
        const int difference = std::abs(alpha(x, y) - static_cast<int>(cover[x] * 255));
        worst = std::max(worst, difference);
        total += difference;
      }
    }
    // One 1/32 step on one sample line is 4 levels; a pixel crossed by a
    // few edges may collect three such steps.
    EXPECT_LE(worst, 12) << "faster";
    EXPECT_LT(total, 32 * 32) << "faster: off by a level per pixel on average";

    open(32, 32);
    draw(shape, VG_RENDERING_QUALITY_NONANTIALIASED, rule);
    for (int y = 0; y < 32; ++y) {
      const auto spans = lineSpans(shape, y + 0.5, rule);
      const auto crossings = lineCrossings(shape, y + 0.5);
      for (int x = 0; x < 32; ++x) {
        const double c = x + 0.5;
        ASSERT_TRUE(alpha(x, y) == 0 || alpha(x, y) == 255) << x << "," << y;
        bool nearEdge = false;
        for (const auto& crossing : crossings) nearEdge |= std::fabs(crossing.first - c) < 1.0 / 16;
        if (nearEdge) continue;
        bool inside = false;
        for (const auto& [x0, x1] : spans) inside |= x0 <= c && c < x1;
        ASSERT_EQ(alpha(x, y), inside ? 255 : 0) << "noaa " << x << "," << y;
      }
    }
  }
}

TEST_F(QualityDrawTest, FillRulesAtEveryQuality) {
  const Poly bowTie = {{2, 2}, {22, 18}, {22, 2}, {2, 18}};
  const Poly pentagram = star(16, 16, 14, 5, 2);
  for (VGRenderingQuality q : kEveryQuality) {
    SCOPED_TRACE(qualityName(q));
    // A bow-tie's two triangles wind once each: the rules agree.
    open(24, 20);
    draw({bowTie}, q, VG_EVEN_ODD);
    const std::vector<u32> evenOdd = snapshot();
    open(24, 20);
    draw({bowTie}, q, VG_NON_ZERO);
    EXPECT_EQ(snapshot(), evenOdd);
    EXPECT_EQ(alpha(5, 10), 255);
    EXPECT_EQ(alpha(12, 5), 0) << "below the crossing, between the triangles";
    // A pentagram's centre winds twice: filled under non-zero only.
    open(32, 32);
    draw({pentagram}, q, VG_EVEN_ODD);
    EXPECT_EQ(alpha(16, 16), 0);
    EXPECT_EQ(alpha(16, 24), 255) << "inside a tip";
    open(32, 32);
    draw({pentagram}, q, VG_NON_ZERO);
    EXPECT_EQ(alpha(16, 16), 255);
    EXPECT_EQ(alpha(16, 24), 255);
  }
}

// Nothing carries over between draws of different qualities and rules on
// one context: each gives the pixels it gives on a fresh context.
TEST_F(QualityDrawTest, QualitiesSwitchWithoutCarryOver) {
  std::mt19937 rng(3);
  const Polys shape = {randomPoly(rng, 23, 0.5f, 23.5f), star(12, 12, 9, 7, 2)};
  std::vector<std::vector<u32>> fresh;
  for (VGRenderingQuality q : kEveryQuality)
    for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      open(24, 24);
      draw(shape, q, rule);
      fresh.push_back(snapshot());
    }
  open(24, 24);
  for (int pass = 0; pass < 2; ++pass) {
    size_t i = 0;
    for (VGRenderingQuality q : kEveryQuality)
      for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
        vgClear(0, 0, 24, 24);
        draw(shape, q, rule);
        EXPECT_EQ(snapshot(), fresh[i++]) << qualityName(q) << " pass " << pass;
      }
  }
  EXPECT_NE(fresh[0], fresh[2]) << "the qualities differ";
  EXPECT_NE(fresh[2], fresh[4]);
}

// An opaque colour fill is written straight into the surface; a gradient
// whose stops all carry that colour goes through the span filler. Both must
// give the same pixels, on either kind of surface.
TEST_F(QualityDrawTest, OpaqueRowsGiveTheSpanFillerPixels) {
  const VGfloat colour[4] = {0.2f, 0.6f, 0.9f, 1.0f};
  const VGfloat stops[10] = {0, 0.2f, 0.6f, 0.9f, 1.0f, 1, 0.2f, 0.6f, 0.9f, 1.0f};
  const VGfloat background[4] = {0.8f, 0.3f, 0.1f, 0.5f};
  const VGfloat gradientLine[4] = {0, 0, 40, 40};
  std::mt19937 rng(7);
  const Polys shapes[] = {
      {box(2.25f, 3.5f, 30.75f, 28.125f)},
      {star(20, 20, 18, 7, 3)},
      {box(3.09375f, 1, 3.59375f, 38), box(4.0625f, 1, 6.90625f, 38), {{10, 2}, {30, 36}, {29, 37.5f}}},
      {{{20, 2}, {40, 2}, {40, 38}}, box(0, 30, 40, 31.5f)},  // up to the right border
      {randomPoly(rng, 30, -3, 43)},
  };
  for (VGboolean premultiplied : {VG_TRUE, VG_FALSE})
    for (VGRenderingQuality q : kEveryQuality)
      for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO})
        for (size_t s = 0; s < std::size(shapes); ++s) {
          SCOPED_TRACE(qualityName(q) + " shape " + std::to_string(s) + (premultiplied ? " pre" : " nonpre") +
                       (rule == VG_EVEN_ODD ? " even-odd" : " non-zero"));
          std::vector<u32> results[2];
          for (int gradient = 0; gradient < 2; ++gradient) {
            open(40, 40, premultiplied);
            vgSetfv(VG_CLEAR_COLOR, 4, background);
            vgClear(0, 0, 40, 40);
            vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
            VGPaint paint = vgCreatePaint();
            if (gradient) {
              vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
              vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, gradientLine);
              vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
            } else {
              vgSetParameterfv(paint, VG_PAINT_COLOR, 4, colour);
            }
            vgSetPaint(paint, VG_FILL_PATH);
            draw(shapes[s], q, rule);
            vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
            vgDestroyPaint(paint);
            EXPECT_EQ(vgGetError(), VG_NO_ERROR);
            results[gradient] = snapshot();
          }
          EXPECT_EQ(results[0], results[1]);
        }
}

// A shape crossing every border of a small surface gives the same pixels
// as the same shape drawn on a larger surface and cut out.
TEST_F(QualityDrawTest, SurfaceBordersClipLikeALargerSurface) {
  // Every side crosses the borders at points of the 1/32 grid, so that the
  // clipped polygon has exactly the edges of the unclipped one.
  const Poly shape = {{-3.75f, 8.25f}, {10.25f, -5.75f}, {26.25f, 10.25f}, {12.25f, 24.25f}, {-3.75f, 12.25f}};
  for (VGRenderingQuality q : kSampled)
    for (VGFillRule rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
      SCOPED_TRACE(qualityName(q));
      open(20, 16);
      draw({shape}, q, rule);
      const std::vector<u32> small = snapshot();
      open(60, 56);
      Poly moved = shape;
      for (Point2& v : moved) {
        v.x += 20;
        v.y += 20;
      }
      draw({moved}, q, rule);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
          ASSERT_EQ(small[static_cast<size_t>(15 - y) * 20 + x], at(x + 20, y + 20)) << x << "," << y;
    }
}

// Hostile coordinates finish without error and write only surface pixels
// (the sanitised build checks the memory); a good contour beside them is
// drawn as if alone.
TEST_F(QualityDrawTest, HugeInfiniteAndNanCoordinatesAreSafe) {
  const float inf = INFINITY, nan = NAN;
  const Polys rows[] = {
      {{{-1e30f, -1e30f}, {1e30f, -3e29f}, {2e29f, 1e30f}}},
      {{{-3e37f, 5}, {3e37f, 5.5f}, {3e37f, 6}}},
      {{{-inf, 3}, {inf, 4}, {inf, inf}, {-inf, -inf}}},
      {{{2, 2}, {nan, 10}, {10, 14}}},
      {{{nan, nan}, {nan, nan}, {nan, nan}}},
      {box(1, 1, 5, 5), {{nan, 3}, {12, nan}, {14, 14}}},
  };
  for (VGRenderingQuality q : kSampled)
    for (const Polys& shape : rows)
      for (float scale : {1.0f, 1e20f}) {
        open(24, 16);
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
        vgScale(scale, scale);
        draw(shape, q, VG_NON_ZERO);
        draw(shape, q, VG_EVEN_ODD);
        EXPECT_EQ(vgGetError(), VG_NO_ERROR) << qualityName(q);
      }
  for (VGRenderingQuality q : kSampled) {
    open(24, 16);
    draw(rows[5], q);
    for (int y = 1; y < 5; ++y)
      for (int x = 1; x < 5; ++x) EXPECT_EQ(alpha(x, y), 255) << qualityName(q) << " " << x << "," << y;
  }
}

TEST_F(QualityDrawTest, WidestSurfaceAtTheSampledQualities) {
  for (VGRenderingQuality q : kSampled) {
    SCOPED_TRACE(qualityName(q));
    open(2048, 48);
    std::mt19937 rng(2048);
    std::uniform_real_distribution<float> x(-100.0f, 2150.0f), y(-20.0f, 68.0f);
    for (int i = 0; i < 10; ++i) {
      Poly p;
      for (int k = 0; k < 6 + 4 * i; ++k) p.push_back({x(rng), y(rng)});
      draw({p}, q, i % 2 ? VG_EVEN_ODD : VG_NON_ZERO);
    }
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgClear(0, 0, 2048, 48);
    draw({box(0, 10, 2048, 20)}, q);
    for (int x0 = 0; x0 < 2047; ++x0) ASSERT_EQ(alpha(x0, 15), 255) << x0;
    // The last column ends at 2047.96875, the largest fixed-point x: FASTER
    // covers 31/32 of it; its centre lies inside.
    EXPECT_EQ(alpha(2047, 15), q == VG_RENDERING_QUALITY_FASTER ? alphaOfLevel(248) : 255);
    EXPECT_EQ(alpha(100, 25), 0);
  }
}

// ---------------------------------------------------------------------------
// BETTER against the exact area.

// A random shape of one of the kinds that cross themselves with shallow
// edges, on the grid, inside a side x side surface: random polygons of 10
// and of 40 vertices, stars (squashed ones have long shallow edges), and
// overlapping nearly horizontal bands (some ending in a thin tip).
Polys crossingShape(std::mt19937& rng, int kind, int side) {
  auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const float size = uniform(8.0f, 64.0f);
  const float x0 = uniform(1.0f, static_cast<float>(side) - 1.0f - size);
  const float y0 = uniform(1.0f, static_cast<float>(side) - 1.0f - size);
  Polys shape;
  if (kind < 2) {
    shape.push_back({});
    for (int i = 0; i < (kind == 0 ? 10 : 40); ++i)
      shape.back().push_back({grid(x0 + uniform(0.0f, size)), grid(y0 + uniform(0.0f, size))});
  } else if (kind == 2) {
    const int points = 5 + static_cast<int>(rng() % 36);
    const int step = 2 + static_cast<int>(rng() % static_cast<unsigned>((points - 1) / 2 - 1));
    const float rx = size / 2, ry = rx * (rng() % 2 ? uniform(0.05f, 0.3f) : uniform(0.3f, 1.0f));
    const double turn = rng() % 2 ? uniform(-0.1f, 0.1f) : uniform(0.0f, static_cast<float>(kTau));
    shape.push_back({});
    for (int i = 0; i < points; ++i) {
      const double a = kTau * ((i * step) % points) / points;
      const double px = rx * std::cos(a), py = ry * std::sin(a);
      shape.back().push_back({grid(x0 + rx + static_cast<float>(px * std::cos(turn) - py * std::sin(turn))),
                              grid(y0 + rx + static_cast<float>(px * std::sin(turn) + py * std::cos(turn)))});
    }
  } else {
    const int bands = 2 + static_cast<int>(rng() % 6);
    for (int b = 0; b < bands; ++b) {
      const float left = x0 + uniform(0.0f, size / 3), right = x0 + size - uniform(0.0f, size / 3);
      const float slope = uniform(-0.1f, 0.1f);
      const float bottom = y0 + uniform(0.0f, size - 1.0f - 0.1f * size);
      const float thickness = uniform(1.0f / 32, 3.0f);
      const float rise = slope * (right - left);
      Poly band = {{grid(left), grid(bottom)}, {grid(right), grid(bottom + rise)}};
      if (rng() % 4) band.push_back({grid(right), grid(bottom + rise + thickness)});
      band.push_back({grid(left), grid(bottom + thickness)});
      if (rng() % 2) std::reverse(band.begin(), band.end());
      shape.push_back(band);
    }
  }
  return shape;
}

// How far a side x side surface's alphas (rows bottom up) lie from the
// exact areas: the pixels partly covered, those more than 20 and 32 levels
// off, and the worst, with `what` drew it.
struct AreaErrors {
  long partial = 0, over20 = 0, over32 = 0;
  double worst = 0.0;
  std::string worstAt;
  void add(const u32* surface, const std::vector<double>& area, int side, const std::string& what) {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const double level = area[static_cast<size_t>(y) * side + x] * 256.0;
        const double got = (surface[static_cast<size_t>(side - 1 - y) * side + x] >> 24) * 256.0 / 255.0;
        const double error = std::fabs(got - level);
        partial += level > 0.5 && level < 255.5;
        over20 += error > 20.0;
        over32 += error > 32.0;
        if (error > worst) {
          worst = error;
          worstAt = what + " pixel " + std::to_string(x) + "," + std::to_string(y) + ": level " + std::to_string(got) +
                    " for " + std::to_string(level);
        }
      }
  }
};

// Every pixel gets the exact area of the polygon as loaded (vertices on the
// 1/32 grid, which these shapes are already on), also in rows where edges
// cross: the sweep follows each edge to 1/32 pixel at each band boundary,
// which may cost a pixel a few levels per edge through it. Read back as the
// alpha of opaque white drawn with SRC over a transparent surface; every
// eighth shape is drawn once more through a clip path holding the whole
// surface, which brings its edges into the sweep as well.
TEST_F(QualityDrawTest, BetterCoverageIsTheExactAreaAlsoWhereEdgesCross) {
  // An unoptimised build draws fewer (the sanitised one, optimised, takes
  // about 25 s for all of them).
#if defined(__OPTIMIZE__)
  constexpr int kShapes = 20000;
#else
  constexpr int kShapes = 2000;
#endif
  constexpr int kSide = 72;
  open(kSide, kSide);
  VGPaint white = colorPaint({1, 1, 1, 1});
  vgSetPaint(white, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  VGPath whole = makePolygonPath(Polys{box(0, 0, kSide, kSide)});
  vgClipPathPushZN(whole);
  std::mt19937 rng(15);
  AreaErrors errors;
  for (int i = 0; i < kShapes; ++i) {
    const Polys shape = crossingShape(rng, i % 4, kSide);
    const PixelAreas exact = exactPixelAreas(shape, kSide, kSide);
    for (int pass = 0; pass < (i % 8 == 0 ? 4 : 2); ++pass) {
      const VGFillRule rule = pass % 2 ? VG_NON_ZERO : VG_EVEN_ODD;
      vgSeti(VG_CLIPPING_BRL, pass >= 2);
      vgClear(0, 0, kSide, kSide);
      draw(shape, VG_RENDERING_QUALITY_BETTER, rule);
      errors.add(pixels(), rule == VG_EVEN_ODD ? exact.evenOdd : exact.nonZero, kSide,
                 "shape " + std::to_string(i) + (rule == VG_EVEN_ODD ? " even-odd" : " non-zero") +
                     (pass >= 2 ? " clipped" : ""));
    }
  }
  vgClipPathPopZN();
  vgDestroyPath(whole);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(white);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_GT(errors.partial, 100L * kShapes) << "the shapes cover many pixels partly";
  EXPECT_EQ(errors.over20, 0) << errors.over20 << " pixels off by more than 20 levels, " << errors.over32
                              << " by more than 32, of " << errors.partial << " partly covered; worst " << errors.worst
                              << " at " << errors.worstAt;
}

// Contours that share vertices, as a wide stroke's pieces do where it is cut
// at a curve's vertices: points drawn from a small pool (on few heights, so
// sides are often horizontal), so that most vertices hold events of several
// contours whose edges end there, start there in either order (the two
// edges of a peak), or are missing (a flat side). Every pixel still gets the
// exact area under both rules.
TEST_F(QualityDrawTest, BetterCoverageIsTheExactAreaWhereContoursShareVertices) {
  constexpr int kSide = 40;
  open(kSide, kSide);
  VGPaint white = colorPaint({1, 1, 1, 1});
  vgSetPaint(white, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  std::mt19937 rng(0x5A4ED);
  long shared = 0;
  AreaErrors errors;
  for (int i = 0; i < 3000; ++i) {
    // Up to 10 points on 3 to 6 heights and 3 to 6 columns.
    std::vector<float> rows, columns;
    const int rowCount = 3 + static_cast<int>(rng() % 4), columnCount = 3 + static_cast<int>(rng() % 4);
    for (int k = 0; k < rowCount; ++k) rows.push_back(grid(2.0f + 36.0f * (rng() % 1024) / 1024.0f));
    for (int k = 0; k < columnCount; ++k) columns.push_back(grid(2.0f + 36.0f * (rng() % 1024) / 1024.0f));
    std::vector<Point2> pool;
    for (int k = 0; k < 10; ++k) pool.push_back({columns[rng() % columnCount], rows[rng() % rowCount]});
    Polys shape(2 + rng() % 4);
    std::vector<int> uses(pool.size(), 0);
    for (Poly& contour : shape) {
      const int n = 3 + static_cast<int>(rng() % 5);
      for (int k = 0; k < n; ++k) {
        const size_t at = rng() % pool.size();
        contour.push_back(pool[at]);
        ++uses[at];
      }
    }
    for (int u : uses) shared += u > 1;
    const PixelAreas exact = exactPixelAreas(shape, kSide, kSide);
    for (const VGFillRule rule : {VG_NON_ZERO, VG_EVEN_ODD}) {
      vgClear(0, 0, kSide, kSide);
      draw(shape, VG_RENDERING_QUALITY_BETTER, rule);
      errors.add(pixels(), rule == VG_EVEN_ODD ? exact.evenOdd : exact.nonZero, kSide,
                 "shape " + std::to_string(i) + (rule == VG_EVEN_ODD ? " even-odd" : " non-zero"));
    }
  }
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(white);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_GT(shared, 3000L * 5) << "most pool points hold vertices of several contours";
  EXPECT_GT(errors.partial, 3000L * 20) << "the shapes cover many pixels partly";
  EXPECT_EQ(errors.over20, 0) << errors.over20 << " pixels off by more than 20 levels; worst " << errors.worst << " at "
                              << errors.worstAt;
}

// ---------------------------------------------------------------------------
// The rasterizer driven directly.

typedef int (*Sweep)(SurfacePixels*, Rasterizer*, FillerState*, SpanFiller, i32, i32);

struct SweepKind {
  const char* name;
  Sweep sweep;
};
const SweepKind kSweeps[] = {{"faster", sweepWith<rasterizerFasterSweep>}, {"noaa", sweepWith<rasterizerNoaaSweep>}};

// A surface with one guard row after its last row in memory (the bottom
// row), so a write past the end of row 0 shows.
struct Canvas {
  DrawingSurface s{};
  std::vector<u32> memory;
  Canvas(i32 w, i32 h, u32 fill, i32 format = VG_sARGB_8888_PRE) : memory(static_cast<size_t>(w) * (h + 1), fill) {
    s.width = w;
    s.height = h;
    s.pixels = memory.data();
    s.stride = w * 4;
    s.format = format;
  }
  u32 pixel(i32 x, i32 y) const { return memory[static_cast<size_t>(s.height - 1 - y) * s.width + x]; }
  bool guardIs(u32 fill) const {
    return std::all_of(memory.end() - s.width, memory.end(), [fill](u32 p) { return p == fill; });
  }
};

// The filler state comes first, so the filler finds the capture from it.
// The capture checks the hand-over contract, keeps every pixel's coverage
// level and, with `blend`, blends the fill colour as the solid rows do.
struct Capture {
  FillerState fs{};
  std::vector<int> levels;
  std::vector<i32> rows;
  std::vector<std::string> faults;
  i32 width;
  bool blend = false;
  SolidRowPaint paint{};
  Capture(Rasterizer* r, i32 w, i32 h) : levels(static_cast<size_t>(w) * h, 0), width(w) {
    fs.coverage = r->coverageRow->cells;
  }
  int level(i32 x, i32 y) const { return levels[static_cast<size_t>(y) * width + x]; }
  // A path draw with an opaque-row candidate: a colour paint, no mask.
  void colourFill(u32 colour, i32 blendMode) {
    fs.color.pixel = colour;
    fs.pathDraw = 1;
    fs.paintType = VG_PAINT_TYPE_COLOR;
    fs.blendMode = blendMode;
  }
};

void captureFiller(SurfacePixels* surface, FillerState* state, i32 y, i32 xFirst, i32 xLast) {
  Capture* c = reinterpret_cast<Capture*>(state);
  i32* cells = state->coverage;
  if (y < 0 || y >= surface->height || xFirst < 0 || xFirst > xLast || xLast >= surface->width) {
    c->faults.push_back("span " + std::to_string(xFirst) + ".." + std::to_string(xLast) + " of row " +
                        std::to_string(y));
    return;
  }
  if (!c->rows.empty() && c->rows.back() <= y) c->faults.push_back("rows out of order");
  c->rows.push_back(y);
  for (i32 x = 0; x < static_cast<i32>(kCoverageRowCells); ++x)
    if ((x < xFirst || x > xLast + 1) && cells[x]) c->faults.push_back("delta outside the span");
  u32* row = surface->pixels + static_cast<size_t>(surface->height - 1 - y) * surface->width;
  i32 sum = 0;
  for (i32 x = xFirst; x <= xLast; ++x) {
    sum += cells[x];
    cells[x] = 0;
    if (sum < 0 || sum > kCoverageFull) c->faults.push_back("coverage out of range");
    c->levels[static_cast<size_t>(y) * c->width + x] = sum >> 22;
    if (c->blend) row[x] = solidPixelBlend(row[x], sum, c->paint);
  }
  cells[xLast + 1] = 0;
}

class SampledSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memFailNever();
    blocks_ = memLiveBlocks();
    ASSERT_EQ(rasterizerCreate(&r_), 1);
  }
  void TearDown() override {
    memFailNever();
    rasterizerDestroy(r_);
    EXPECT_EQ(memLiveBlocks(), blocks_);
  }
  // Loads polygons given in pixels (no clipping: they lie on the surface).
  void load(const Polys& polys) {
    std::vector<Point2> points;
    std::vector<u32> counts;
    for (const Poly& p : polys) {
      for (const Point2& v : p) points.push_back({v.x, v.y});
      counts.push_back(static_cast<u32>(p.size()));
    }
    const GrowableArray<Point2> pa{points.data(), static_cast<u32>(points.size()), static_cast<u32>(points.size()), 0};
    const GrowableArray<u32> ca{counts.data(), static_cast<u32>(counts.size()), static_cast<u32>(counts.size()), 0};
    const f32 toFixed[6] = {32, 0, 0, 0, 32, 0};
    ASSERT_EQ(rasterizerLoadPolygon(r_, &pa, &ca, toFixed, nullptr), 1);
  }
  // Sweeps what is loaded into a fresh capture and checks the contract.
  Capture sweep(const SweepKind& kind, Canvas* canvas, i32 rule, i32 recordRows = 0) {
    Capture c(r_, canvas->s.width, canvas->s.height);
    EXPECT_EQ(kind.sweep(&canvas->s, r_, &c.fs, captureFiller, rule, recordRows), 1) << kind.name;
    for (const std::string& f : c.faults) ADD_FAILURE() << kind.name << ": " << f;
    EXPECT_TRUE(rowIsZero()) << kind.name;
    return c;
  }
  bool rowIsZero() const {
    return std::all_of(r_->coverageRow->cells, r_->coverageRow->cells + kCoverageRowCells,
                       [](i32 v) { return v == 0; });
  }
  Rasterizer* r_ = nullptr;
  long blocks_ = 0;
};

// Clip layers join the sweep as extra edges: the fill covers where it and
// every layer are inside, exactly as the intersection drawn alone.
TEST_F(SampledSweepTest, ClipLayersLimitCoverageToTheirInside) {
  struct Row {
    const char* name;
    Polys drawn;
    i32 drawnRule;
    std::vector<Polys> layers;
    std::vector<i32> layerRules;
    Polys alone;  // the intersection
  } rows[] = {
      {"rectangle",
       {box(2, 2, 12, 12)},
       VG_NON_ZERO,
       {{box(6.5f, 0, 16, 8.25f)}},
       {VG_NON_ZERO},
       {box(6.5f, 2, 12, 8.25f)}},
      {"two layers",
       {box(1, 1, 15, 15)},
       VG_EVEN_ODD,
       {{box(0, 0, 10, 10)}, {box(5.25f, 4.75f, 16, 16)}},
       {VG_NON_ZERO, VG_EVEN_ODD},
       {box(5.25f, 4.75f, 10, 10)}},
      {"layer with a hole",
       {box(1, 1, 15, 15)},
       VG_NON_ZERO,
       {{box(0, 0, 16, 16), box(4, 4, 12, 12)}},
       {VG_EVEN_ODD},
       {box(1, 1, 15, 4), box(1, 12, 15, 15), box(1, 4, 4, 12), box(12, 4, 15, 12)}},
      {"triangle layer",
       {box(2, 2, 14, 14)},
       VG_NON_ZERO,
       {{{{0, 0}, {16, 0}, {0, 16}}}},
       {VG_NON_ZERO},
       {{{2, 2}, {14, 2}, {2, 14}}}},
      {"overlapping layer contours",
       {box(2, 2, 14, 14)},
       VG_NON_ZERO,
       {{box(0, 0, 10, 16), box(6.5f, 0, 16, 16)}},
       {VG_NON_ZERO},
       {box(2, 2, 14, 14)}},
      {"pentagram drawn under even-odd",
       {star(8, 8, 7.5f, 5, 2)},
       VG_EVEN_ODD,
       {{box(0, 0, 16, 16)}},
       {VG_NON_ZERO},
       {star(8, 8, 7.5f, 5, 2)}},
  };
  for (const SweepKind& kind : kSweeps)
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind.name) + " " + row.name);
      Canvas canvas(16, 16, 0);
      GrowableArray<RasterEdge> edges{};
      GrowableArray<RasterVertexEvent> events{};
      ASSERT_EQ(arrayCreate(&edges, 1u), 1);
      ASSERT_EQ(arrayCreate(&events, 1u), 1);
      for (size_t i = 0; i < row.layers.size(); ++i) {
        load(row.layers[i]);
        u32 edgeCount = 0, eventCount = 0;
        ASSERT_EQ(rasterizerAppendLayerRecords(r_, static_cast<u32>(i), &edges, &events, &edgeCount, &eventCount), 1);
      }
      const u32 n = static_cast<u32>(row.layers.size());
      r_->layerMode = 1;
      r_->fillRules[0] = row.drawnRule;
      for (u32 i = 0; i < n; ++i) r_->fillRules[i + 1] = row.layerRules[i];
      r_->startMask = static_cast<i32>(~0u << (n + 1));
      r_->layerEdges = &edges;
      r_->layerEvents = &events;
      load(row.drawn);
      const Capture clipped = sweep(kind, &canvas, row.drawnRule);
      r_->layerMode = 0;
      load(row.alone);
      const Capture alone = sweep(kind, &canvas, row.drawnRule);
      arrayFree(&edges);
      arrayFree(&events);
      EXPECT_EQ(clipped.levels, alone.levels);
      EXPECT_GT(std::count(alone.levels.begin(), alone.levels.end(), 256), 8);
    }
}

// The coverage handed to the filler: FASTER adds half a pixel per sample
// line resolved to 1/32 pixel, NONANTIALIASED all or nothing.
TEST_F(SampledSweepTest, CoverageLevelsOfOneRow) {
  // Row 4: x from 2.25 to 5.5 on both samples of FASTER; the centre line of
  // NONANTIALIASED as well.
  Canvas canvas(8, 8, 0);
  load({box(2.25f, 4, 5.5f, 5)});
  const Capture faster = sweep(kSweeps[0], &canvas, VG_NON_ZERO);
  const int fasterRow[8] = {0, 0, 192, 256, 256, 128, 0, 0};
  load({box(2.25f, 4, 5.5f, 5)});
  const Capture noaa = sweep(kSweeps[1], &canvas, VG_NON_ZERO);
  const int noaaRow[8] = {0, 0, 256, 256, 256, 0, 0, 0};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(faster.level(x, 4), fasterRow[x]) << x;
    EXPECT_EQ(noaa.level(x, 4), noaaRow[x]) << x;
  }
  EXPECT_EQ(faster.rows, std::vector<i32>{4});
  EXPECT_EQ(noaa.rows, std::vector<i32>{4});
}

// Opaque colour rows written straight into the surface equal the filler's
// pixels, up to the right border and no further (the guard row after the
// bottom row stays untouched).
TEST_F(SampledSweepTest, SolidRowsMatchTheFillerAndStopAtTheRightBorder) {
  const u32 background = 0x7F102030u;
  struct Paint {
    i32 format;
    u32 colour;
  } paints[] = {{VG_sARGB_8888_PRE, 0xFF3366CCu}, {VG_sARGB_8888, 0x80FF7F01u}};
  struct Shape {
    Polys polys;
    bool fasterSolid;  // FASTER writes some rows directly (NONANTIALIASED always does)
  } shapes[] = {
      {{{{20, 0}, {32, 0}, {32, 31}}}, true},
      {{box(3.09375f, 0, 3.59375f, 30), box(4.0625f, 0, 6.90625f, 30), box(7.0f, 0, 32, 2.75f)}, true},
      {{star(16, 16, 15.5f, 9, 4)}, true},
      {{box(1.25f, 0.75f, 30.5f, 29.25f), box(4, 4, 28, 26)}, true},               // nested, one direction
      {{box(2, 0, 10, 30), box(14, 0, 20, 20.5f), box(22, 10.5f, 30, 30)}, true},  // edges start and end mid-row
      {{box(3.09375f, 0, 10.59375f, 31), box(10.8125f, 0, 16, 31)}, false},        // two spans in pixel 10
      {{{{2, 2}, {30, 30}, {30, 2}, {2, 30}}}, true},                              // a pair crossing mid-row
  };
  for (const SweepKind& kind : kSweeps)
    for (const Paint& p : paints)
      for (size_t s = 0; s < std::size(shapes); ++s)
        for (i32 rule : {VG_EVEN_ODD, VG_NON_ZERO}) {
          SCOPED_TRACE(std::string(kind.name) + " shape " + std::to_string(s));
          Canvas direct(32, 32, background, p.format), filled(32, 32, background, p.format);
          std::vector<i32> fillerRows[2];
          for (int viaFiller = 0; viaFiller < 2; ++viaFiller) {
            load(shapes[s].polys);
            Capture c(r_, 32, 32);
            c.colourFill(p.colour, VG_BLEND_SRC);
            ASSERT_EQ(fillerSolidRows(&direct.s, &c.fs, r_->layerMode, &c.paint), kSolidRowsOn);
            c.fs.pathDraw = viaFiller ? 0 : 1;  // an image draw never takes solid rows
            c.blend = true;
            Canvas* canvas = viaFiller ? &filled : &direct;
            ASSERT_EQ(kind.sweep(&canvas->s, r_, &c.fs, captureFiller, rule, 0), 1);
            for (const std::string& f : c.faults) ADD_FAILURE() << f;
            EXPECT_TRUE(rowIsZero());
            fillerRows[viaFiller] = c.rows;
          }
          EXPECT_EQ(direct.memory, filled.memory);
          EXPECT_TRUE(direct.guardIs(background));
          if (shapes[s].fasterSolid || kind.sweep == sweepWith<rasterizerNoaaSweep>) {
            EXPECT_LT(fillerRows[0].size(), fillerRows[1].size()) << "solid rows were taken";
          } else {
            EXPECT_EQ(fillerRows[0], fillerRows[1]) << "every row was refused";
          }
        }
}

TEST_F(SampledSweepTest, SolidRowsNeedUnchangingEdgesAcrossTheRow) {
  // FASTER: rows 3..28 are whole; rows 2 and 29 see an edge end or start
  // between their two samples and go through the filler.
  Canvas canvas(32, 32, 0x11223344u);
  load({box(2, 2.5f, 30, 29.5f)});
  Capture c(r_, 32, 32);
  c.colourFill(0xFFABCDEFu, VG_BLEND_SRC);
  ASSERT_EQ(sweepWith<rasterizerFasterSweep>(&canvas.s, r_, &c.fs, captureFiller, VG_NON_ZERO, 1), 1);
  EXPECT_EQ(c.rows, (std::vector<i32>{29, 2}));
  EXPECT_EQ(std::vector<u32>(r_->emittedRows.items, r_->emittedRows.items + r_->emittedRows.count),
            (std::vector<u32>{29, 2}));
  EXPECT_EQ(canvas.pixel(15, 15), 0xFFABCDEFu);
  EXPECT_EQ(c.level(15, 29), 128);
  EXPECT_EQ(c.level(15, 2), 128);
  // DST_IN with an opaque colour changes nothing and calls no filler.
  load({box(2, 2.5f, 30, 29.5f)});
  Capture none(r_, 32, 32);
  none.colourFill(0xFF000000u, VG_BLEND_DST_IN);
  const std::vector<u32> before = canvas.memory;
  for (const SweepKind& kind : kSweeps) {
    ASSERT_EQ(kind.sweep(&canvas.s, r_, &none.fs, captureFiller, VG_NON_ZERO, 0), 1);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(canvas.memory, before);
  }
}

// Every allocation of a sweep on a trimmed rasterizer made to fail in turn:
// the sweep returns 0 with its failure flags cleared, and once the caller
// has zeroed the coverage row the next sweep gives the pixels of a fresh one.
TEST_F(SampledSweepTest, AllocationFailureMidSweepThenCleanRetry) {
  std::mt19937 rng(5);
  const Polys shape = {star(40, 40, 38, 101, 40), randomPoly(rng, 90, 1, 79)};
  for (const SweepKind& kind : kSweeps) {
    SCOPED_TRACE(kind.name);
    Canvas canvas(80, 80, 0);
    load(shape);
    const Capture fresh = sweep(kind, &canvas, VG_NON_ZERO, 1);
    bool failedOnce = false;
    for (long n = 0; n < 64; ++n) {
      rasterizerTrimMemory(r_, 1);
      load(shape);
      Capture c(r_, 80, 80);
      memFailAfter(n);
      const int result = kind.sweep(&canvas.s, r_, &c.fs, captureFiller, VG_NON_ZERO, 1);
      memFailNever();
      if (result == 1) break;
      failedOnce = true;
      EXPECT_EQ(r_->activeEdges.allocFailed | r_->sampleCrossings.allocFailed | r_->edges.allocFailed |
                    r_->rawEdges.allocFailed | r_->edgeKeys16.allocFailed | r_->emittedRows.allocFailed,
                0);
      std::fill(r_->coverageRow->cells, r_->coverageRow->cells + kCoverageRowCells, 0);
      const Capture again = sweep(kind, &canvas, VG_NON_ZERO, 1);
      EXPECT_EQ(again.levels, fresh.levels) << "after failing at allocation " << n;
    }
    EXPECT_TRUE(failedOnce);
  }
}

// Edges come out highest top first, with both key widths; crossings sort
// by x at every count.
TEST_F(SampledSweepTest, EdgesAndCrossingsAreSorted) {
  std::mt19937 rng(12);
  for (int vertices : {3, 40, 70000}) {
    load({randomPoly(rng, vertices, 0, 2000)});
    ASSERT_EQ(rasterizerSampledBuildEdges(r_, nullptr), 1);
    ASSERT_GT(r_->edges.count, static_cast<u32>(vertices) * 9 / 10);
    for (u32 i = 1; i < r_->edges.count; ++i)
      ASSERT_GE(rasterPointY(r_->edges.items[i - 1].upper), rasterPointY(r_->edges.items[i].upper)) << vertices;
  }
  // Crossings: every small count, and long lines both almost in order (the
  // insertion pass) and shuffled (past a few moves per crossing the
  // counting sort takes over); the result is the same multiset of x, sorted.
  std::vector<RasterCrossing> crossings, scratch;
  std::vector<u16> expected;
  std::vector<u32> counts;
  for (u32 n = 0; n < 60; ++n) counts.push_back(n);
  counts.insert(counts.end(), {500, 20000});
  for (u32 n : counts) {
    for (bool shuffled : {false, true}) {
      crossings.clear();
      for (u32 i = 0; i < n; ++i) {
        const u32 x = shuffled ? rng() % (n < 10 ? 4 : 65536) : (i * 3 + rng() % 8) % 65536;
        crossings.push_back({nullptr, static_cast<u16>(x)});
      }
      expected.clear();
      for (const RasterCrossing& c : crossings) expected.push_back(c.x);
      std::sort(expected.begin(), expected.end());
      scratch.assign(n, RasterCrossing{nullptr, 0});
      crossingsSort(crossings.data(), n, scratch.data());
      std::vector<u16> got;
      for (const RasterCrossing& c : crossings) got.push_back(c.x);
      EXPECT_EQ(got, expected) << n << (shuffled ? " shuffled" : " in order");
    }
  }
}

}  // namespace
