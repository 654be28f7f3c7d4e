// Filled axis-aligned rectangles drawn by the rectangle shortcut of the
// exact-area scan converter against the same rectangles through the full
// event sweep: aligned and unaligned edges, rectangles past every surface
// edge, a few pixels wide or less than one, translucent and opaque colours,
// with and without the mask and a scissor. Translucent Src and SrcOver on
// premultiplied pixels without the mask write their rows as box rows (the
// whole rows of a box in one block, eight pixels at a time where the
// processor has AVX2 and four at a time where it has not: both are drawn);
// the others must go through the coverage row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "test_support.h"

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

class RectangleFillTest : public SurfaceDrawTest {};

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
      std::vector<u32> background(static_cast<size_t>(width) * height);
      for (size_t i = 0; i < background.size(); ++i) {
        const u32 w = static_cast<u32>(i * 2654435761u) | 0x40000000u;
        const u32 a = w >> 24;
        // Colour channels at most alpha: valid on either kind of surface.
        background[i] = (a << 24) | (std::min((w >> 16) & 0xFF, a) << 16) | (std::min((w >> 8) & 0xFF, a) << 8) |
                        std::min(w & 0xFF, a);
      }
      VGPaint paint = colorPaint(p.color);
      vgSetPaint(paint, VG_FILL_PATH);
      vgSeti(VG_BLEND_MODE, p.blend);
      if (p.masked) {
        vgSeti(VG_MASKING, VG_TRUE);
        vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, width, height);
        vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 5, 3, 20, 30);
      }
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
        VGPath path = makePolygonPath(Shape{rectangle(x0, y0, x1, y1)});
        std::vector<u32> result[2];
        for (int shortcut = 0; shortcut < 2; ++shortcut) {
          std::memcpy(pixels(), background.data(), background.size() * sizeof(u32));
          rasterizer->boxShortcutsOff = shortcut ? 0 : 1;
          vgDrawPath(path, VG_FILL_PATH);
          result[shortcut] = snapshot();
        }
        rasterizer->boxShortcutsOff = 0;
        vgDestroyPath(path);
        ASSERT_EQ(result[1], result[0]) << "rectangle " << i << " from " << x0 << "," << y0 << " to " << x1 << ","
                                        << y1;
        changed += result[1] != background;
      }
      // Most rectangles change some pixel: the comparison is not between two
      // untouched surfaces.
      EXPECT_GT(changed, rectangles / 2);
      // The draws of the shortcut wrote box rows where the draw has a writer
      // for them (an opaque colour's whole rows go straight to the surface,
      // its partly covered ones as box rows), the others none.
      if (p.boxRows) {
        EXPECT_GT(rasterizer->boxRows - boxRowsBefore, static_cast<u32>(rectangles / 2));
      } else {
        EXPECT_EQ(rasterizer->boxRows, boxRowsBefore);
      }
      vgSeti(VG_MASKING, VG_FALSE);
      vgSeti(VG_SCISSORING, VG_FALSE);
      vgDestroyPaint(paint);
    }
}

}  // namespace
