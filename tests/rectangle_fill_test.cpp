// Filled axis-aligned rectangles drawn by the rectangle shortcut of the
// exact-area scan converter against the same rectangles through the full
// event sweep: aligned and unaligned edges, rectangles past every surface
// edge, a few pixels wide or less than one, translucent and opaque colours,
// with and without the mask and a scissor. Translucent Src and SrcOver on
// premultiplied pixels without the mask write their rows as box rows (the
// whole rows of a box in one block, eight pixels at a time where the
// processor has AVX2 and four at a time where it has not: both are drawn);
// the others must go through the coverage row. So do linear and radial
// gradients, whose colours depend on where each row starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "objects/vgpaint.h"
#include "pixels/gradient_ramps.h"
#include "test_support.h"
#include "utils/cpu_features.h"

namespace {

struct RectangleFillRow {
  const char* name;
  VGfloat color[4];
  VGBlendMode blend;
  bool premultiplied;
  bool masked;
  bool scissored;
  bool thin;     // boxes at most two pixels across in x
  bool boxRows;  // the draws write box rows
};

class RectangleFillTest : public SurfaceDrawTest {
 protected:
  // The rectangle from (x0, y0) to (x1, y1) filled over `background` with
  // the box shortcuts off, then on, `before` called ahead of each draw:
  // the words must be the same, and so must what `after` reads once each
  // draw is done. Returns 1 when the draw changed a word.
  template <class Before, class After>
  int drawBothWays(const std::vector<u32>& background, float x0, float y0, float x1, float y1, Before before,
                   After after) {
    Rasterizer* rasterizer = ctx()->rasterizer;
    return drawTwoWays(
        background, x0, y0, x1, y1, [&](int way) { rasterizer->boxShortcutsOff = way ? 0 : 1; }, before, after);
  }

  // As drawBothWays, way(0) and way(1) setting up the two ways to compare
  // (the second also left set).
  template <class Way, class Before, class After>
  int drawTwoWays(const std::vector<u32>& background, float x0, float y0, float x1, float y1, Way way, Before before,
                  After after) {
    Rasterizer* rasterizer = ctx()->rasterizer;
    VGPath path = makePolygonPath(Shape{rectangle(x0, y0, x1, y1)});
    std::vector<u32> result[2], state[2];
    for (int shortcut = 0; shortcut < 2; ++shortcut) {
      before();
      std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
      way(shortcut);
      vgDrawPath(path, VG_FILL_PATH);
      result[shortcut] = snapshot();
      state[shortcut] = after();
    }
    rasterizer->boxShortcutsOff = 0;
    vgDestroyPath(path);
    EXPECT_EQ(result[1], result[0]) << "rectangle from " << x0 << "," << y0 << " to " << x1 << "," << y1;
    EXPECT_EQ(state[1], state[0]) << "after the rectangle from " << x0 << "," << y0 << " to " << x1 << "," << y1;
    return result[1] != background ? 1 : 0;
  }

  template <class Before>
  int drawBothWays(const std::vector<u32>& background, float x0, float y0, float x1, float y1, Before before) {
    return drawBothWays(background, x0, y0, x1, y1, before, [] { return std::vector<u32>(); });
  }

  // Most rectangles changed some pixel (the comparison is not between two
  // untouched surfaces), and the draws of the shortcut wrote box rows where
  // the draw has a writer for them, the others none.
  void expectDrawn(int changed, int rectangles, bool boxRows, u32 boxRowsBefore) {
    EXPECT_GT(changed, rectangles / 2);
    const u32 written = ctx()->rasterizer->boxRows - boxRowsBefore;
    if (boxRows) {
      EXPECT_GT(written, static_cast<u32>(rectangles / 2));
    } else {
      EXPECT_EQ(written, 0u);
    }
  }
};

// A rectangle corner: a whole pixel half the time, else any 1/32 position,
// from a little left of (or below) the surface to a little past it.
float randomCorner(std::mt19937* rng, int extent) {
  std::uniform_int_distribution<int> whole(-4, extent + 4);
  std::uniform_int_distribution<int> fine(0, 31);
  const float x = static_cast<float>(whole(*rng));
  return (*rng)() & 1 ? x : x + static_cast<float>(fine(*rng)) / 32.0f;
}

// The far corner of a thin box: 1/32 to two pixels right of x0.
float randomThinCorner(std::mt19937* rng, float x0) {
  std::uniform_int_distribution<int> step(1, 64);
  return x0 + static_cast<float>(step(*rng)) / 32.0f;
}

// Three random stops at 0, somewhere between 0.2 and 0.8, and 1.
void randomThreeStops(std::mt19937* rng, VGfloat stops[15]) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float offsets[3] = {0.0f, 0.2f + 0.6f * unit(*rng), 1.0f};
  for (int k = 0; k < 3; ++k) {
    stops[5 * k] = offsets[k];
    for (int c = 1; c < 5; ++c) stops[5 * k + c] = unit(*rng);
  }
}

// Masking on, the mask full but for a box cleared in it.
void maskWithHole(int width, int height) {
  vgSeti(VG_MASKING, VG_TRUE);
  vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, width, height);
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 5, 3, 20, 30);
}

// A background of varied words whose colour channels are at most their
// alpha: valid on either kind of surface.
std::vector<u32> patternedBackground(int width, int height) {
  std::vector<u32> background(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < background.size(); ++i) {
    const u32 w = static_cast<u32>(i * 2654435761u) | 0x40000000u;
    const u32 a = w >> 24;
    background[i] =
        (a << 24) | (std::min((w >> 16) & 0xFF, a) << 16) | (std::min((w >> 8) & 0xFF, a) << 8) | std::min(w & 0xFF, a);
  }
  return background;
}

TEST_F(RectangleFillTest, ShortcutGivesTheWordsOfTheEventSweep) {
  const RectangleFillRow rows[] = {
      {"translucent SrcOver", {0.8f, 0.4f, 0.2f, 0.6f}, VG_BLEND_SRC_OVER, true, false, false, false, true},
      {"translucent SrcOver, thin", {0.7f, 0.1f, 0.5f, 0.65f}, VG_BLEND_SRC_OVER, true, false, false, true, true},
      {"opaque SrcOver", {0.1f, 0.7f, 0.3f, 1.0f}, VG_BLEND_SRC_OVER, true, false, false, false, true},
      {"translucent SrcOver, scissored", {0.3f, 0.5f, 0.9f, 0.45f}, VG_BLEND_SRC_OVER, true, false, true, false, true},
      {"translucent SrcOver, masked", {0.6f, 0.2f, 0.7f, 0.7f}, VG_BLEND_SRC_OVER, true, true, false, false, false},
      {"translucent SrcOver, not premultiplied",
       {0.8f, 0.4f, 0.2f, 0.6f},
       VG_BLEND_SRC_OVER,
       false,
       false,
       false,
       false,
       false},
      {"translucent Src", {0.2f, 0.9f, 0.4f, 0.5f}, VG_BLEND_SRC, true, false, false, false, true},
      {"translucent Src, thin", {0.9f, 0.3f, 0.4f, 0.35f}, VG_BLEND_SRC, true, false, false, true, true},
      {"translucent Multiply", {0.9f, 0.6f, 0.1f, 0.55f}, VG_BLEND_MULTIPLY, true, false, false, false, false},
  };
  const int width = 70, height = 37;
  const int rectangles = kSanitizedBuild ? 60 : 400;
  std::mt19937 rng(0x3EC7u);
  for (const bool vectors : {true, false})
    for (const RectangleFillRow& p : rows) {
      SCOPED_TRACE(p.name);
      SCOPED_TRACE(vectors ? "with AVX2 where present" : "without AVX2");
      std::optional<WithoutAvx2> plain;
      if (!vectors) plain.emplace();
      reinit(width, height, VG_FALSE, p.premultiplied ? VG_TRUE : VG_FALSE);
      const std::vector<u32> background = patternedBackground(width, height);
      VGPaint paint = colorPaint(p.color);
      vgSetPaint(paint, VG_FILL_PATH);
      vgSeti(VG_BLEND_MODE, p.blend);
      if (p.masked) maskWithHole(width, height);
      if (p.scissored) {
        const VGint scissor[] = {3, 2, 50, 30, 40, 20, 25, 15};
        vgSetiv(VG_SCISSOR_RECTS, 8, scissor);
        vgSeti(VG_SCISSORING, VG_TRUE);
      }
      Rasterizer* rasterizer = ctx()->rasterizer;
      const u32 boxRowsBefore = rasterizer->boxRows;
      int changed = 0;
      for (int i = 0; i < rectangles; ++i) {
        const float x0 = randomCorner(&rng, width);
        const float x1 = p.thin ? randomThinCorner(&rng, x0) : randomCorner(&rng, width);
        const float y0 = randomCorner(&rng, height), y1 = randomCorner(&rng, height);
        changed += drawBothWays(background, x0, y0, x1, y1, [] {});
        if (HasFailure()) return;
      }
      // An opaque colour's whole rows go straight to the surface, its partly
      // covered ones as box rows.
      expectDrawn(changed, rectangles, p.boxRows, boxRowsBefore);
      vgSeti(VG_MASKING, VG_FALSE);
      vgSeti(VG_SCISSORING, VG_FALSE);
      vgDestroyPaint(paint);
    }
}

struct GradientRectangleRow {
  const char* name;
  VGPaintType type;
  VGColorRampSpreadMode spread;
  VGBlendMode blend;
  bool premultiplied;
  bool masked;
  bool small;    // boxes at most ten pixels across: partial ramp tables
  bool boxRows;  // the draws write box rows
};

// Gradient paints over random rectangles, each with gradient geometry and
// stops of its own, give the same words through the box rows as through the
// event sweep: Src and SrcOver, every spread mode, small boxes (whose ramp
// tables fill entry by entry; a linear one's entries found for all its
// rows and filled together) and large ones (whole tables, runs eight pixels
// at a time).
TEST_F(RectangleFillTest, GradientBoxRowsGiveTheWordsOfTheEventSweep) {
  const GradientRectangleRow rows[] = {
      {"linear SrcOver", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, true, false, false,
       true},
      {"linear SrcOver, small", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC_OVER, true,
       false, true, true},
      {"linear Src, reflect", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC, true, false,
       false, true},
      {"linear SrcOver, small, pad", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, true,
       false, true, true},
      {"linear Src, small, reflect", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC, true,
       false, true, true},
      {"radial SrcOver", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, true, false, false,
       true},
      {"radial SrcOver, small", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC_OVER, true,
       false, true, true},
      {"radial Src, small", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC, true, false, true,
       true},
      {"radial SrcOver, masked", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, true, true,
       false, false},
      {"linear SrcOver, not premultiplied", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER,
       false, false, false, false},
      {"linear Multiply", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_MULTIPLY, true, false,
       false, false},
  };
  const int width = 70, height = 37;
  const int rectangles = kSanitizedBuild ? 60 : 400;
  std::mt19937 rng(0x6A3Du);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const GradientRectangleRow& p : rows) {
    SCOPED_TRACE(p.name);
    reinit(width, height, VG_FALSE, p.premultiplied ? VG_TRUE : VG_FALSE);
    const std::vector<u32> background = patternedBackground(width, height);
    VGPaint paint = vgCreatePaint();
    vgSetParameteri(paint, VG_PAINT_TYPE, p.type);
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, p.spread);
    vgSetPaint(paint, VG_FILL_PATH);
    vgSeti(VG_BLEND_MODE, p.blend);
    if (p.masked) maskWithHole(width, height);
    Rasterizer* rasterizer = ctx()->rasterizer;
    const u32 boxRowsBefore = rasterizer->boxRows;
    int changed = 0;
    for (int i = 0; i < rectangles; ++i) {
      const float x0 = randomCorner(&rng, width), y0 = randomCorner(&rng, height);
      float x1 = randomCorner(&rng, width), y1 = randomCorner(&rng, height);
      if (p.small) {
        x1 = x0 + 0.5f + 9.5f * unit(rng);
        y1 = y0 + 0.5f + 9.5f * unit(rng);
      }
      // Geometry around the box, a little past it, and fresh stops.
      const float cx = 0.5f * (x0 + x1), cy = 0.5f * (y0 + y1);
      const float w = std::fabs(x1 - x0) + 1.0f, h = std::fabs(y1 - y0) + 1.0f;
      const VGfloat line[] = {cx - w * unit(rng), cy - h * unit(rng), cx + w * unit(rng), cy + h * unit(rng)};
      const VGfloat circle[] = {cx, cy, cx + 0.3f * w * (unit(rng) - 0.5f), cy + 0.3f * h * (unit(rng) - 0.5f),
                                (0.3f + unit(rng)) * std::max(w, h)};
      VGfloat stops[15];
      randomThreeStops(&rng, stops);
      vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
      vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, circle);
      // New stops before each draw: a small draw starts a partial table.
      changed += drawBothWays(background, x0, y0, x1, y1,
                              [&] { vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops); });
      if (HasFailure()) return;
    }
    expectDrawn(changed, rectangles, p.boxRows, boxRowsBefore);
    vgSeti(VG_MASKING, VG_FALSE);
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(paint);
  }
}

struct LinearAheadRow {
  const char* name;
  VGColorRampSpreadMode spread;
  VGBlendMode blend;
  float largest;  // boxes up to this many pixels across
  bool started;   // the table partly filled by an earlier draw
  bool withAvx2;  // else drawn as where the processor lacks AVX2
  // Against the same boxes with their indexes worked out row by row four at
  // a time, instead of against rows written from their cursors.
  bool againstRowByRow = false;
  float lineScale = 1.0f;  // gradient lines this much shorter: far positions, wrapped and clamped
};

// Small boxes in a linear gradient on a partial table, whose rows find the
// ramp entries they use and fill them together, against the same rows
// written from their cursors, entries filled group by group: the same
// words, and afterwards the same table (which entries it holds and their
// words, how many it filled alone, whether it completed itself). Boxes up
// to 16 pixels across use more entries than a table fills alone.
TEST_F(RectangleFillTest, SmallLinearBoxesFillTheEntriesTheirRowsRead) {
  const LinearAheadRow rows[] = {
      {"pad SrcOver", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 10.0f, false, true},
      {"pad Src, started", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC, 10.0f, true, true},
      {"repeat SrcOver, started", VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC_OVER, 16.0f, true, true},
      {"reflect Src", VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC, 16.0f, false, true},
      {"pad SrcOver, up to 16", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 16.0f, true, true},
      {"pad SrcOver, without AVX2", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 16.0f, true, false},
      {"pad SrcOver, started, row by row", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 16.0f, true, true, true},
      {"repeat Src, row by row", VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC, 10.0f, false, true, true},
      {"reflect SrcOver, short lines, row by row", VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC_OVER, 16.0f, true, true,
       true, 1e-3f},
      {"pad Src, far positions, row by row", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC, 10.0f, false, true, true, 1e-5f},
      {"pad SrcOver, positions near the 32-bit limits, row by row", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 16.0f,
       false, true, true, 3e-5f},
      {"pad Src, positions up to the 32-bit limits, row by row", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC, 16.0f, true,
       true, true, 2e-5f},
      {"repeat SrcOver, far positions, row by row", VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC_OVER, 16.0f, true, true,
       true, 1e-5f},
  };
  const int width = 40, height = 30;
  const int rectangles = kSanitizedBuild ? 200 : 500;
  std::mt19937 rng(0x51A7u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const LinearAheadRow& p : rows) {
    SCOPED_TRACE(p.name);
    std::optional<WithoutAvx2> baseline;
    if (!p.withAvx2) baseline.emplace();
    reinit(width, height, VG_FALSE, VG_TRUE);
    Rasterizer* rasterizer = ctx()->rasterizer;
    const std::vector<u32> background = patternedBackground(width, height);
    VGPaint paint = vgCreatePaint();
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, p.spread);
    vgSetPaint(paint, VG_FILL_PATH);
    vgSeti(VG_BLEND_MODE, p.blend);
    const u32 boxRowsBefore = rasterizer->boxRows;
    int changed = 0, completed = 0;
    for (int i = 0; i < rectangles; ++i) {
      const float x0 = randomCorner(&rng, width - 12), y0 = randomCorner(&rng, height - 12);
      const float x1 = x0 + 0.5f + (p.largest - 0.5f) * unit(rng), y1 = y0 + 0.5f + (p.largest - 0.5f) * unit(rng);
      const float cx = 0.5f * (x0 + x1), cy = 0.5f * (y0 + y1);
      const float w = (x1 - x0 + 1.0f) * p.lineScale, h = (y1 - y0 + 1.0f) * p.lineScale;
      const VGfloat line[] = {cx - w * unit(rng), cy - h * unit(rng), cx + w * unit(rng), cy + h * unit(rng)};
      VGfloat stops[15];
      randomThreeStops(&rng, stops);
      vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
      // An earlier box elsewhere on the same table, through the event sweep.
      VGPath earlier = makePolygonPath(Shape{rectangle(x1 + 1.0f, y0, x1 + 4.5f, y1)});
      const auto before = [&] {
        vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
        if (!p.started) return;
        rasterizer->boxShortcutsOff = 1;
        vgDrawPath(earlier, VG_FILL_PATH);
      };
      const auto way = [&](int ahead) {
        rasterizer->boxShortcutsOff = 0;
        if (p.againstRowByRow)
          gBoxLinearRowsIndexes8Off = ahead ? 0 : 1;
        else
          gFillerBoxEntriesAheadOff = ahead ? 0 : 1;
      };
      changed += drawTwoWays(background, x0, y0, x1, y1, way, before, [&] { return rampTablesState(paint); });
      for (const RampTableKey& table : paintFromHandle(ctx(), paint)->ramps.built)
        completed += table.current && table.complete ? 1 : 0;
      gFillerBoxEntriesAheadOff = 0;
      gBoxLinearRowsIndexes8Off = 0;
      vgDestroyPath(earlier);
      if (HasFailure()) return;
    }
    expectDrawn(changed, rectangles, true, boxRowsBefore);
    if (p.largest > 12.0f) {
      EXPECT_GT(completed, 0) << "some box used more entries than a table fills alone";
    }
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(paint);
  }
}

// Small boxes in a linear gradient whose 16.16 positions come up to the
// 32-bit limits, cross them within a row or between rows, or lie beyond
// them (gradient lines a thousandth of a pixel long, set that far from the
// box in each direction): rows whose indexes are worked out eight rows at
// a time against the same rows worked out row by row, word for word, and
// the ramp tables after.
TEST_F(RectangleFillTest, SmallLinearBoxesNearThe32BitPositionLimitsMatchRowByRow) {
  const float directions[][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.6f, -0.8f}, {-0.28f, 0.96f}};
  const float length = 1e-3f;
  // Gradient lengths to the box centre, around 2^31 / 2^16.
  const float reaches[] = {32000.0f, 32768.0f, 33500.0f, 36000.0f};
  const int width = 40, height = 30;
  reinit(width, height, VG_FALSE, VG_TRUE);
  const std::vector<u32> background = patternedBackground(width, height);
  VGPaint paint = vgCreatePaint();
  vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
  vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_PAD);
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  std::mt19937 rng(0x1D17u);
  int changed = 0, boxes = 0;
  for (const auto& d : directions) {
    for (const float reach : reaches) {
      for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(testing::Message() << "direction " << d[0] << "," << d[1] << " reach " << sign * reach);
        const float x0 = randomCorner(&rng, width - 20), y0 = randomCorner(&rng, height - 20);
        const float x1 = x0 + 8.0f + 8.0f * static_cast<float>(rng() % 2), y1 = y0 + 8.5f;
        const float cx = 0.5f * (x0 + x1), cy = 0.5f * (y0 + y1);
        // The line starts `reach` lengths before the centre (after it for -1).
        const float back = sign * reach * length;
        const VGfloat line[] = {cx - d[0] * back, cy - d[1] * back, cx - d[0] * back + d[0] * length,
                                cy - d[1] * back + d[1] * length};
        vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
        VGfloat stops[15];
        randomThreeStops(&rng, stops);
        const auto before = [&] { vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops); };
        const auto way = [&](int eight) { gBoxLinearRowsIndexes8Off = eight ? 0 : 1; };
        changed += drawTwoWays(background, x0, y0, x1, y1, way, before, [&] { return rampTablesState(paint); });
        gBoxLinearRowsIndexes8Off = 0;
        ++boxes;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(changed, boxes / 2);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(paint);
}

}  // namespace

namespace {

struct RadialBoxRow {
  const char* name;
  VGColorRampSpreadMode spread;
  VGBlendMode blend;
  float maxWidth, maxHeight;  // box extents, at least half a pixel each
  int stopsEvery;             // new stops every this many boxes: kept, the table fills and completes
};

}  // namespace

// Small boxes in a radial gradient on a partial ramp table, whose rows'
// ramp indexes are worked out first (eight rows side by side) and their
// entries read together, give the words of the rows written one by one
// (the writer without AVX2), and leave the ramp table as it leaves it: the
// same entries held and counted, completed at the same draw. Boxes of one
// row, of more rows than lanes, a last partial group of four and none,
// rows ending in pixels at level 0; centres and foci anywhere, foci almost
// on the circle.
TEST_F(RectangleFillTest, SmallRadialBoxesGiveTheWordsOfRowsWrittenOneByOne) {
  const RadialBoxRow rows[] = {
      {"SrcOver, about 8 by 8, pad", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 10.0f, 10.0f, 1},
      {"Src, about 8 by 8, repeat", VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC, 10.0f, 10.0f, 1},
      {"SrcOver, tall and thin, reflect", VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC_OVER, 4.0f, 60.0f, 1},
      {"Src, wide and low, pad", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC, 40.0f, 5.0f, 1},
      {"SrcOver, up to 16 by 16, reflect", VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC_OVER, 16.0f, 16.0f, 1},
      {"SrcOver, stops kept, repeat", VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC_OVER, 9.0f, 9.0f, 4},
      {"Src, stops kept, tall, pad", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC, 3.0f, 40.0f, 5},
      {"SrcOver, stops kept, small, reflect", VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC_OVER, 5.0f, 5.0f, 20},
  };
  const int width = 64, height = 70;
  const int boxes = kSanitizedBuild ? 80 : 500;
  std::mt19937 rng(0x8AD1u);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const RadialBoxRow& p : rows) {
    SCOPED_TRACE(p.name);
    reinit(width, height);
    const std::vector<u32> background = patternedBackground(width, height);
    // Drawn with the indexes ahead, and row by row.
    VGPaint paints[2];
    gradientPaintsMake(VG_PAINT_TYPE_RADIAL_GRADIENT, p.spread, paints);
    vgSeti(VG_BLEND_MODE, p.blend);
    Rasterizer* rasterizer = ctx()->rasterizer;
    const u32 boxRowsBefore = rasterizer->boxRows;
    int changed = 0, completed = 0;
    for (int i = 0; i < boxes; ++i) {
      const float x0 = randomCorner(&rng, width - 20), y0 = randomCorner(&rng, height - 20);
      // Extents of whole pixels half the time: on whole corners, boxes whose
      // rows end in pixels at level 0.
      const auto extent = [&](float most) {
        const float e = 0.5f + (most - 0.5f) * unit(rng);
        return rng() & 1 ? std::max(1.0f, std::floor(e)) : e;
      };
      const float x1 = x0 + extent(p.maxWidth), y1 = y0 + extent(p.maxHeight);
      const float cx = x0 + (x1 - x0) * (2.0f * unit(rng) - 0.5f), cy = y0 + (y1 - y0) * (2.0f * unit(rng) - 0.5f);
      const float fx = cx + 4.0f * (unit(rng) - 0.5f), fy = cy + 4.0f * (unit(rng) - 0.5f);
      const float reach = std::hypot(fx - cx, fy - cy);
      const float radius = i % 5 == 0 ? reach * (1.0f + 1e-6f) : reach + 0.25f + 12.0f * unit(rng);
      const VGfloat circle[] = {cx, cy, fx, fy, radius};
      VGfloat stops[15];
      const float offsets[3] = {0.0f, 0.2f + 0.6f * unit(rng), 1.0f};
      for (int k = 0; k < 3; ++k) {
        stops[5 * k] = offsets[k];
        for (int c = 1; c < 5; ++c) stops[5 * k + c] = unit(rng);
      }
      std::vector<u32> result[2];
      for (int way = 0; way < 2; ++way) {
        std::optional<WithoutAvx2> plain;
        if (way) plain.emplace();
        vgSetParameterfv(paints[way], VG_PAINT_RADIAL_GRADIENT, 5, circle);
        if (i % p.stopsEvery == 0) vgSetParameterfv(paints[way], VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
        vgSetPaint(paints[way], VG_FILL_PATH);
        std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
        VGPath path = makePolygonPath(Shape{rectangle(x0, y0, x1, y1)});
        vgDrawPath(path, VG_FILL_PATH);
        vgDestroyPath(path);
        result[way] = snapshot();
      }
      ASSERT_EQ(result[0], result[1]) << "box from " << x0 << "," << y0 << " to " << x1 << "," << y1;
      const std::vector<u32> tables = rampTablesState(paints[0]);
      ASSERT_EQ(tables, rampTablesState(paints[1])) << "box " << i;
      changed += result[0] != background ? 1 : 0;
      for (const RampTableKey& table : paintFromHandle(ctx(), paints[0])->ramps.built)
        completed += table.current & table.complete;
    }
    EXPECT_GT(changed, boxes / 2);
    EXPECT_GT(rasterizer->boxRows - boxRowsBefore, static_cast<u32>(boxes / 2));
    // Kept stops complete the table (later draws read a whole one).
    if (p.stopsEvery > 1) {
      EXPECT_GT(completed, 0);
    }
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    for (VGPaint paint : paints) vgDestroyPaint(paint);
  }
}

namespace {

struct BoxBlocksRow {
  const char* name;
  VGPaintType type;
  VGColorRampSpreadMode spread;
  VGBlendMode blend;
  float largest;   // boxes up to this many pixels across
  float tallest;   // and this many high
  int stopsEvery;  // new stops every this many boxes: kept, the table fills and completes
  bool withAvx2;   // else drawn as where the processor lacks AVX2
  // Against the same blocks in one call with their indexes worked out block
  // by block and every word read back from the ramp table, instead of
  // against the blocks handed over one by one.
  bool againstBlockByBlock = false;
};

}  // namespace

// A rectangle in a gradient whose blocks of rows (a partly covered top row,
// whole rows, a partly covered bottom row) go to the writer of a box's
// blocks in one call, which marks or reads the ramp entries of all of them
// together, against the same blocks handed over one by one: the same words,
// and afterwards the same ramp tables (entries held and their words, the
// count of entries filled alone, the draw at which a table completes).
// Linear and radial, Src and SrcOver, every spread, new stops for every box
// or kept over several (tables that complete), boxes past the size written
// together, and without AVX2 (radial blocks one by one are always written
// row by row without it); radial boxes narrow and tall (several groups
// of rows side by side, a last group of one row, no whole columns of four)
// and wide and low (rows of 4, 12, 20... whole columns); linear boxes also
// against the same blocks in one call with their indexes worked out block
// by block and their words read back from the table.
TEST_F(RectangleFillTest, BoxBlocksInOneCallGiveTheWordsOfBlocksOneByOne) {
  const BoxBlocksRow rows[] = {
      {"linear SrcOver, pad", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 10.0f, 10.0f,
       1, true},
      {"linear Src, reflect", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC, 10.0f, 10.0f,
       1, true},
      {"linear SrcOver, repeat, stops kept", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT,
       VG_BLEND_SRC_OVER, 12.0f, 12.0f, 3, true},
      {"linear Src, pad, up to 20", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC, 20.0f, 20.0f,
       2, true},
      {"linear SrcOver, without AVX2", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER,
       12.0f, 12.0f, 2, false},
      {"radial SrcOver, pad", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, 10.0f, 10.0f,
       1, true},
      {"radial Src, repeat", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC, 10.0f, 10.0f, 1,
       true},
      {"radial SrcOver, reflect, stops kept", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT,
       VG_BLEND_SRC_OVER, 9.0f, 9.0f, 4, true},
      {"radial Src, pad, up to 20", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC, 20.0f, 20.0f,
       2, true},
      {"radial SrcOver, without AVX2", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER,
       10.0f, 10.0f, 4, false},
      {"radial SrcOver, narrow and tall, pad", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD,
       VG_BLEND_SRC_OVER, 3.5f, 18.0f, 1, true},
      {"radial Src, narrow and tall, reflect, stops kept", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT,
       VG_BLEND_SRC, 6.0f, 18.0f, 3, true},
      {"radial SrcOver, wide and low, repeat", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT,
       VG_BLEND_SRC_OVER, 24.0f, 6.0f, 1, true},
      {"linear SrcOver, pad, block by block", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD,
       VG_BLEND_SRC_OVER, 10.0f, 10.0f, 1, true, true},
      {"linear Src, reflect, stops kept, block by block", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT,
       VG_BLEND_SRC, 9.0f, 9.0f, 3, true, true},
      {"linear SrcOver, repeat, up to 20, block by block", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT,
       VG_BLEND_SRC_OVER, 20.0f, 20.0f, 2, true, true},
  };
  const int width = 48, height = 40;
  const int boxes = kSanitizedBuild ? 200 : 400;
  std::mt19937 rng(0xB10Cu);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int keptCompleted = 0;
  for (const BoxBlocksRow& p : rows) {
    SCOPED_TRACE(p.name);
    std::optional<WithoutAvx2> baseline;
    if (!p.withAvx2) baseline.emplace();
    reinit(width, height);
    Rasterizer* rasterizer = ctx()->rasterizer;
    const std::vector<u32> background = patternedBackground(width, height);
    // One paint per way, so that kept stops carry each way's table on.
    VGPaint paints[2];
    gradientPaintsMake(p.type, p.spread, paints);
    vgSeti(VG_BLEND_MODE, p.blend);
    const u32 sweepsBefore = rasterizer->boxBlockSweeps;
    int changed = 0, completed = 0;
    for (int i = 0; i < boxes; ++i) {
      const float x0 = randomCorner(&rng, width - 22);
      float y0 = randomCorner(&rng, height - 22);
      float x1 = x0 + 0.25f + (p.largest - 0.25f) * unit(rng), y1 = y0 + 0.25f + (p.tallest - 0.25f) * unit(rng);
      // Half the boxes end within 3/32 past a whole pixel: a right edge
      // whose last pixels lie at level 0 in some blocks (or all), top and
      // bottom rows barely covered.
      if (rng() & 1) {
        const auto nearWhole = [&](float v) { return std::floor(v) + static_cast<float>(rng() % 4) / 32.0f; };
        x1 = std::max(x0 + 1.0f / 32.0f, nearWhole(x1));
        y1 = std::max(y0 + 1.0f / 32.0f, nearWhole(y1));
        y0 = std::min(y1 - 1.0f / 32.0f, std::ceil(y0) - static_cast<float>(rng() % 4) / 32.0f);
      }
      const float cx = x0 + (x1 - x0) * (2.0f * unit(rng) - 0.5f), cy = y0 + (y1 - y0) * (2.0f * unit(rng) - 0.5f);
      const float w = x1 - x0 + 1.0f, h = y1 - y0 + 1.0f;
      const VGfloat line[] = {cx - w * unit(rng), cy - h * unit(rng), cx + w * unit(rng), cy + h * unit(rng)};
      const VGfloat circle[] = {cx, cy, cx + 2.0f * (unit(rng) - 0.5f), cy + 2.0f * (unit(rng) - 0.5f),
                                2.5f + (0.3f + unit(rng)) * std::max(w, h)};
      VGfloat stops[15];
      randomThreeStops(&rng, stops);
      std::vector<u32> result[2], tables[2];
      for (int together = 0; together < 2; ++together) {
        // Radial blocks handed over one by one are written row by row, as
        // where the processor lacks AVX2: the rows both ways stand in for.
        std::optional<WithoutAvx2> rowByRow;
        if (!together && p.type == VG_PAINT_TYPE_RADIAL_GRADIENT) rowByRow.emplace();
        const VGPaint paint = paints[together];
        vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
        vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, circle);
        if (i % p.stopsEvery == 0) vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
        vgSetPaint(paint, VG_FILL_PATH);
        std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
        if (p.againstBlockByBlock)
          gBoxLinearBlocksOneGoOff = together ? 0 : 1;
        else
          rasterizer->boxBlocksOff = together ? 0 : 1;
        VGPath path = makePolygonPath(Shape{rectangle(x0, y0, x1, y1)});
        vgDrawPath(path, VG_FILL_PATH);
        vgDestroyPath(path);
        rasterizer->boxBlocksOff = 0;
        gBoxLinearBlocksOneGoOff = 0;
        result[together] = snapshot();
        tables[together] = rampTablesState(paint);
      }
      ASSERT_EQ(result[1], result[0]) << "box from " << x0 << "," << y0 << " to " << x1 << "," << y1;
      ASSERT_EQ(tables[1], tables[0]) << "after the box from " << x0 << "," << y0 << " to " << x1 << "," << y1;
      changed += result[1] != background ? 1 : 0;
      for (const RampTableKey& table : paintFromHandle(ctx(), paints[1])->ramps.built)
        completed += table.current & table.complete;
    }
    EXPECT_GT(changed, boxes / 2);
    // The boxes of the second way went to the writer of blocks but for
    // those that reach past the surface's top or none of it.
    EXPECT_GT(rasterizer->boxBlockSweeps - sweepsBefore, static_cast<u32>(boxes * 3 / 4));
    if (p.stopsEvery > 1) keptCompleted += completed;
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    for (VGPaint paint : paints) vgDestroyPaint(paint);
  }
  // Whether a row's boxes complete a kept table is down to chance; over
  // all the rows with kept stops some do.
  EXPECT_GT(keptCompleted, 0) << "kept stops complete the table";
}

// A small linear box on a table no draw has filled leaves the entries it
// read pending in the table, stored when a draw next uses it (a radial box
// leaves those of its last pixels, and the count of its groups' reads,
// pending): against the
// same draws storing them as each box is written, the words of every draw
// and every table's state after it are the same, whether the next draw on
// the paint brings new stops, is another small box, a triangle read
// through the spans, a box large enough to complete the table, or the
// same box with its stroke.
TEST_F(RectangleFillTest, PendingBoxEntriesGiveTheWordsOfEntriesStoredAtOnce) {
  struct PendingRow {
    const char* name;
    VGPaintType type;
    VGColorRampSpreadMode spread;
    VGBlendMode blend;
    // Rectangles stroked alone too: rings whose rows in pieces and whole
    // rows (and, where joins are bevelled, spans) read the table in turn.
    bool rings;
  };
  const PendingRow rows[] = {
      {"pad or reflect, SrcOver", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER, false},
      {"reflect or pad, Src", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC, false},
      {"repeat or reflect, SrcOver", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC_OVER,
       false},
      {"rings, pad or reflect, SrcOver", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER,
       true},
      {"rings, reflect or pad, Src", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC, true},
      {"radial, pad or reflect, SrcOver", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER,
       false},
      {"radial, repeat or reflect, Src", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC,
       false},
      {"radial rings, pad or reflect, SrcOver", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD,
       VG_BLEND_SRC_OVER, true},
      {"radial rings, reflect or pad, Src", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC,
       true},
  };
  const int width = 48, height = 40;
  const int draws = kSanitizedBuild ? 150 : 300;
  int pendingLeft = 0, pendingStored = 0, radialPendingLeft = 0;
  for (const PendingRow& p : rows) {
    SCOPED_TRACE(p.name);
    std::mt19937 rng(0x9E4D1u), ringRng(0x51A7Eu);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    reinit(width, height);
    const std::vector<u32> background = patternedBackground(width, height);
    // One paint per way, so that kept stops carry each way's table on.
    VGPaint paints[2];
    gradientPaintsMake(p.type, p.spread, paints);
    vgSeti(VG_BLEND_MODE, p.blend);
    vgSetf(VG_STROKE_LINE_WIDTH, 1.5f);
    for (int i = 0; i < draws; ++i) {
      // Every other draw a small box on new stops (0); after it, on the
      // same stops, 1 a small box, 2 a triangle, 3 a box that completes
      // the table or 4 a small box stroked too.
      const int kind = i % 2 == 0 ? 0 : 1 + static_cast<int>(rng() % 4);
      const float x0 = randomCorner(&rng, width - 22), y0 = randomCorner(&rng, height - 22);
      // A triangle in a box of up to 16 pixels square reads about as many
      // entries as a table fills alone (with those pending) or more.
      const float reach = kind == 3 ? 20.0f : (kind == 2 ? 1.5f : 9.0f), least = kind == 2 ? 14.0f : 0.25f;
      const float x1 = x0 + least + reach * unit(rng), y1 = y0 + least + reach * unit(rng);
      const float cx = x0 + (x1 - x0) * unit(rng), cy = y0 + (y1 - y0) * unit(rng);
      const VGfloat line[] = {cx - 10.0f * unit(rng), cy - 10.0f * unit(rng), cx + 10.0f * unit(rng),
                              cy + 10.0f * unit(rng)};
      // A circle about the box, its focus inside it.
      const float radius = 4.0f + 14.0f * unit(rng);
      const VGfloat circle[] = {cx, cy, cx + 0.6f * radius * (unit(rng) - 0.5f),
                                cy + 0.6f * radius * (unit(rng) - 0.5f), radius};
      VGfloat stops[15];
      randomThreeStops(&rng, stops);
      const bool spreadOther = rng() % 3 == 0;
      // A rectangle stroked alone: its width and joins.
      const bool ring = p.rings && kind != 2 && ringRng() % 3 != 0;
      if (p.rings) {
        static const VGJoinStyle joins[] = {VG_JOIN_MITER, VG_JOIN_MITER, VG_JOIN_BEVEL, VG_JOIN_ROUND};
        vgSeti(VG_STROKE_JOIN_STYLE, joins[ringRng() % 4]);
        vgSetf(VG_STROKE_LINE_WIDTH, 0.75f + 2.5f * unit(ringRng));
      }
      // Larger rings, some past the surface's edges, read more entries than
      // a table fills alone; those with bevelled corners read some in spans.
      const bool large = ring && ringRng() % 2 == 0;
      const float ringY0 = large ? y0 + 16.0f * unit(ringRng) : y0;
      const float ringX1 = large ? x0 + 3.0f + 25.0f * unit(ringRng) : x1;
      const float ringY1 = large ? ringY0 + 6.0f + 30.0f * unit(ringRng) : y1;
      std::vector<u32> result[2], tables[2];
      u32 pendingAfter[2] = {0, 0};
      for (int later = 0; later < 2; ++later) {
        const VGPaint paint = paints[later];
        gBoxLinearPendingOff = gBoxRadialPendingOff = gSpanRadialPendingOff = later ? 0 : 1;
        if (p.type == VG_PAINT_TYPE_RADIAL_GRADIENT)
          vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, circle);
        else
          vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
        if (kind == 0) vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
        // New stops sometimes come with the other table: the one left
        // pending goes stale.
        if (kind == 0)
          vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE,
                          spreadOther ? (p.spread == VG_COLOR_RAMP_SPREAD_REFLECT ? VG_COLOR_RAMP_SPREAD_PAD
                                                                                  : VG_COLOR_RAMP_SPREAD_REFLECT)
                                      : p.spread);
        vgSetPaint(paint, VG_FILL_PATH | VG_STROKE_PATH);
        std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
        VGPath path = makePolygonPath(
            kind == 2 ? Shape{{{x0, y0}, {x1, y0 + 0.5f * (y1 - y0)}, {x0 + 0.3f * (x1 - x0), y1}}}
                      : Shape{ring ? rectangle(x0, ringY0, ringX1, ringY1) : rectangle(x0, y0, x1, y1)});
        vgDrawPath(path, ring ? VG_STROKE_PATH : (kind == 4 ? VG_FILL_PATH | VG_STROKE_PATH : VG_FILL_PATH));
        vgDestroyPath(path);
        gBoxLinearPendingOff = gBoxRadialPendingOff = gSpanRadialPendingOff = 0;
        result[later] = snapshot();
        tables[later] = rampTablesState(paint);
        for (const RampTableKey& table : paintFromHandle(ctx(), paint)->ramps.built) {
          pendingAfter[later] += table.pendingCount + table.pendingReads;
          // What is left pending cannot complete the table when stored.
          ASSERT_LE(table.pendingCount + table.pendingReads, kRampEntriesAlone) << "draw " << i;
        }
      }
      ASSERT_EQ(result[1], result[0]) << "draw " << i << " (" << kind << ")";
      ASSERT_EQ(tables[1], tables[0]) << "after draw " << i << " (" << kind << ")";
      ASSERT_EQ(pendingAfter[0], 0u) << "stored at once";
      pendingLeft += pendingAfter[1] != 0 ? 1 : 0;
      radialPendingLeft += p.type == VG_PAINT_TYPE_RADIAL_GRADIENT && pendingAfter[1] != 0 ? 1 : 0;
      pendingStored += kind != 0 && i > 0 && pendingAfter[1] == 0 ? 1 : 0;
    }
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
    for (VGPaint paint : paints) vgDestroyPaint(paint);
  }
  // Many draws left entries pending, and many a later draw on the same
  // stops took them up (the rows that leave them work eight side by side,
  // where the processor has AVX2).
  if (cpuHasAvx2()) {
    EXPECT_GT(pendingLeft, draws / 4);
    EXPECT_GT(pendingStored, draws / 4);
    EXPECT_GT(radialPendingLeft, draws / 4);
  }
}

// Turned squares on a radial gradient go through spans, which read their
// entries ahead. Drawn with the entries left pending and with them stored
// as each span is written, every draw gives the same words and leaves the
// same table state, whether the next draw brings new stops, reads a few
// entries more on the same stops, or reads enough to complete the table.
TEST_F(RectangleFillTest, TurnedRadialSquaresLeaveTheirSpansEntriesPending) {
  struct TurnedRow {
    const char* name;
    VGColorRampSpreadMode spread;
    VGBlendMode blend;
  };
  const TurnedRow rows[] = {
      {"pad, SrcOver", VG_COLOR_RAMP_SPREAD_PAD, VG_BLEND_SRC_OVER},
      {"reflect, Src", VG_COLOR_RAMP_SPREAD_REFLECT, VG_BLEND_SRC},
      {"repeat, SrcOver", VG_COLOR_RAMP_SPREAD_REPEAT, VG_BLEND_SRC_OVER},
  };
  const int width = 48, height = 40;
  const int draws = kSanitizedBuild ? 60 : 200;
  for (const TurnedRow& t : rows) {
    SCOPED_TRACE(t.name);
    std::mt19937 rng(0x7E4D5u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    reinit(width, height);
    const std::vector<u32> background = patternedBackground(width, height);
    VGPaint paints[2];
    gradientPaintsMake(VG_PAINT_TYPE_RADIAL_GRADIENT, t.spread, paints);
    vgSeti(VG_BLEND_MODE, t.blend);
    int pendingLeft = 0;
    for (int i = 0; i < draws; ++i) {
      // 0: new stops; 1: a square as small on the same stops; 2: a square
      // large enough to complete the table.
      const int kind = i % 2 == 0 ? 0 : 1 + static_cast<int>(rng() % 2);
      const float half = kind == 2 ? 14.0f : 3.0f + 4.0f * unit(rng);
      const float cx = half + (width - 2.0f * half) * unit(rng), cy = half + (height - 2.0f * half) * unit(rng);
      const float angle = 6.2831853f * unit(rng), c = half * std::cos(angle), s = half * std::sin(angle);
      const float radius = 0.7f * half + half * unit(rng);
      const VGfloat circle[] = {cx, cy, cx + 0.3f * radius, cy - 0.2f * radius, radius};
      VGfloat stops[15];
      randomThreeStops(&rng, stops);
      std::vector<u32> result[2], tables[2];
      u32 pending[2] = {0, 0};
      for (int way = 0; way < 2; ++way) {
        const VGPaint paint = paints[way];
        gSpanRadialPendingOff = way ? 0 : 1;
        vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, circle);
        if (kind == 0) vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
        vgSetPaint(paint, VG_FILL_PATH);
        std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
        VGPath path = makePolygonPath(Shape{{{cx + c, cy + s}, {cx - s, cy + c}, {cx - c, cy - s}, {cx + s, cy - c}}});
        vgDrawPath(path, VG_FILL_PATH);
        vgDestroyPath(path);
        gSpanRadialPendingOff = 0;
        result[way] = snapshot();
        tables[way] = rampTablesState(paint);
        for (const RampTableKey& table : paintFromHandle(ctx(), paint)->ramps.built) {
          pending[way] += table.pendingCount;
          ASSERT_LE(table.pendingCount + table.pendingReads, kRampEntriesAlone) << "draw " << i;
        }
      }
      ASSERT_EQ(result[1], result[0]) << "draw " << i << " (" << kind << ")";
      ASSERT_EQ(tables[1], tables[0]) << "after draw " << i << " (" << kind << ")";
      ASSERT_EQ(pending[0], 0u) << "stored as each span is written";
      pendingLeft += kind == 0 && pending[1] != 0 ? 1 : 0;
    }
    // The small squares on new stops left their entries pending (where the
    // processor has AVX2, which reads the entries ahead).
    if (cpuHasAvx2()) EXPECT_GT(pendingLeft, draws / 4);
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    for (VGPaint paint : paints) vgDestroyPaint(paint);
  }
}
