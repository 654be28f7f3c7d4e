// Random draws through every drawing feature at once: paths of every segment
// kind (with occasional huge, infinite and NaN coordinates), fills and
// strokes with random joins, caps and dashes, every blend mode and paint
// kind, all three qualities, random transforms (singular ones included),
// scissor rectangles and clip paths. A draw may only succeed or report
// running out of memory, the sanitised build checks every access, and with
// scissoring on nothing outside the rectangles may change.
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Fixture that builds random drawing state; every helper draws from the one generator below, so
// the values a draw gets depend on the exact order of helper calls.
class RandomDrawTest : public NoLeakTest {
 protected:
  // A fixed seed makes each run draw the same sequence, so a round and draw named in a failure can
  // be reproduced; adding or moving any helper call shifts every later value.
  std::mt19937 rng_{20261214};

  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  // The result lies in 0..n-1 and n must be positive; chance(3), for example, is true when pick(3)
  // gives 0, about one time in three.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  bool chance(int oneIn) { return pick(oneIn) == 0; }

  // A coordinate near the surface, now and then far off, infinite or NaN.
  float coordinate(int extent) {
    // Four of the forty cases are extreme, about one draw in ten; the rest stay within 30% of the
    // extent past each side, e.g. -3..13 for extent 10.
    switch (pick(40)) {
      case 0:
        return 1e30f;
      case 1:
        return -INFINITY;
      case 2:
        return NAN;
      case 3:
        return uniform(-1e6f, 1e6f);
      default:
        return uniform(-0.3f * extent, 1.3f * extent);
    }
  }

  VGPath randomPath(int extent) {
    static const VGubyte kSegments[] = {VG_MOVE_TO,    VG_LINE_TO,   VG_HLINE_TO,  VG_VLINE_TO,   VG_QUAD_TO,
                                        VG_CUBIC_TO,   VG_SQUAD_TO,  VG_SCUBIC_TO, VG_SCCWARC_TO, VG_SCWARC_TO,
                                        VG_LCCWARC_TO, VG_LCWARC_TO, VG_CLOSE_PATH};
    // kCoords[k] is the number of values that kSegments[k] takes, so the two tables must stay in
    // the same order; each arc takes two radii, a rotation and an end point.
    static const int kCoords[] = {2, 2, 1, 1, 4, 6, 2, 4, 5, 5, 5, 5, 0};
    VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
    std::vector<VGubyte> commands;
    std::vector<VGfloat> coords;
    const int count = 1 + pick(14);
    for (int i = 0; i < count; ++i) {
      // The first segment is always a MOVE_TO, so the path starts at a point; later segments may
      // be any kind, including more moves and closes.
      const int k = i == 0 ? 0 : pick(static_cast<int>(sizeof kCoords / sizeof kCoords[0]));
      commands.push_back(static_cast<VGubyte>(kSegments[k] | (chance(4) ? VG_RELATIVE : VG_ABSOLUTE)));
      for (int c = 0; c < kCoords[k]; ++c) {
        // Only the four arc kinds are at or above VG_SCCWARC_TO here; their radii and rotation
        // come from a finite range that allows negative values, while end points may be extreme.
        const bool arcRadiusOrAngle = kSegments[k] >= VG_SCCWARC_TO && c < 3;
        coords.push_back(arcRadiusOrAngle ? uniform(-5.0f, 0.6f * extent) : coordinate(extent));
      }
    }
    // Each command has all of its coordinates, and the first MOVE_TO brings two, so the coordinate
    // array is never empty.
    vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), coords.data());
    return path;
  }

  VGPaint randomPaint(int extent) {
    VGPaint paint = vgCreatePaint();
    const VGfloat color[4] = {uniform(0, 1), uniform(0, 1), uniform(0, 1), chance(3) ? 1.0f : uniform(0, 1)};
    vgSetParameterfv(paint, VG_PAINT_COLOR, 4, color);
    // Two ramp stops of five values each (offset, red, green, blue, alpha), at offsets 0 and 1;
    // the ramp is set whatever the paint type.
    const VGfloat stops[10] = {0, uniform(0, 1), 0, 1, uniform(0, 1), 1, 1, uniform(0, 1), 0, uniform(0, 1)};
    vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
    // Adding 0..2 to PAD selects pad, repeat or reflect.
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_PAD + pick(3));
    switch (pick(4)) {
      case 0:
        vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
        break;
      case 1: {
        // Both ends come from coordinate(), so they may coincide or be infinite or NaN, giving
        // degenerate gradients.
        const VGfloat line[4] = {coordinate(extent), coordinate(extent), coordinate(extent), coordinate(extent)};
        vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
        vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
        break;
      }
      case 2: {
        const VGfloat radial[5] = {coordinate(extent), coordinate(extent), coordinate(extent), coordinate(extent),
                                   uniform(0, static_cast<float>(extent))};
        vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, radial);
        vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_RADIAL_GRADIENT);
        break;
      }
      default: {
        const VGfloat conical[5] = {coordinate(extent), coordinate(extent), coordinate(extent), coordinate(extent),
                                    uniform(0, 20)};
        vgSetParameterfv(paint, VG_PAINT_CONICAL_GRADIENT_BRL, 5, conical);
        vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_CONICAL_GRADIENT_BRL);
        break;
      }
    }
    return paint;
  }

  void randomMatrix() {
    // OpenVG column order: m[0], m[4] scale, m[1], m[3] shear, m[6], m[7] translate, last row 0 0
    // 1.
    VGfloat m[9] = {uniform(-3, 3),   uniform(-1, 1),   0, uniform(-1, 1), uniform(-3, 3), 0,
                    uniform(-20, 40), uniform(-20, 40), 1};
    // With the 2x2 part zeroed, every point maps to (m[6], m[7]).
    if (chance(10)) m[0] = m[1] = m[3] = m[4] = 0;  // singular
    // The matrix and the singular choice are drawn before this branch, so each call uses the same
    // number of random values whichever matrix is loaded.
    if (chance(3)) {
      const VGfloat identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      vgLoadMatrix(identity);
      return;
    }
    vgLoadMatrix(m);
  }

  void randomStroke() {
    // Widths run from zero up to 300, far wider than any surface here.
    static const float kWidths[] = {0.0f, 0.2f, 1.0f, 3.5f, 12.0f, 300.0f};
    vgSetf(VG_STROKE_LINE_WIDTH, kWidths[pick(6)]);
    vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER + pick(3));
    vgSeti(VG_STROKE_START_CAP_STYLE_BRL, VG_CAP_BUTT + pick(3));
    vgSeti(VG_STROKE_END_CAP_STYLE_BRL, VG_CAP_BUTT + pick(3));
    vgSetf(VG_STROKE_MITER_LIMIT, uniform(0.5f, 12));
    // Zero to five entries, with some of zero length; an empty pattern is passed as a null array
    // with count 0, which turns dashing off.
    std::vector<VGfloat> dashes(static_cast<size_t>(pick(6)));
    for (VGfloat& d : dashes) d = chance(5) ? 0.0f : uniform(0.01f, 9);
    vgSetfv(VG_STROKE_DASH_PATTERN, static_cast<VGint>(dashes.size()), dashes.empty() ? nullptr : dashes.data());
    vgSetf(VG_STROKE_DASH_PHASE, uniform(-30, 30));
    vgSeti(VG_STROKE_DASH_PHASE_RESET, pick(2));
  }
};

std::string scissorText(const std::vector<VGint>& rects) {
  std::ostringstream text;
  text << " (rectangles";
  // Each complete group of four is written as "x,y wxh".
  for (size_t r = 0; r + 3 < rects.size(); r += 4)
    text << " " << rects[r] << "," << rects[r + 1] << " " << rects[r + 2] << "x" << rects[r + 3];
  text << ")";
  return text.str();
}

TEST_F(RandomDrawTest, AnyDrawSucceedsAndStaysInsideTheScissors) {
  for (int round = 0; round < 40; ++round) {
    // Each side is 1..72 pixels.
    const int width = 1 + pick(72), height = 1 + pick(72);
    const int extent = width > height ? width : height;
    ASSERT_EQ(vgInitContextZN(width, height, chance(3) ? VG_TRUE : VG_FALSE, chance(2) ? VG_TRUE : VG_FALSE), VG_TRUE);
    const VGfloat clearColor[4] = {uniform(0, 1), uniform(0, 1), uniform(0, 1), uniform(0, 1)};
    vgSetfv(VG_CLEAR_COLOR, 4, clearColor);
    vgClear(0, 0, width, height);

    std::vector<VGPath> clips;
    if (chance(3)) {
      // Clip paths take the clip matrix in force when they are pushed, so it is loaded first; each
      // pushed path gets its own fill rule.
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);
      randomMatrix();
      for (int i = 0, n = 1 + pick(2); i < n; ++i) {
        vgSeti(VG_CLIP_FILL_RULE_BRL, chance(2) ? VG_EVEN_ODD : VG_NON_ZERO);
        clips.push_back(randomPath(extent));
        vgClipPathPushZN(clips.back());
      }
    }
    // Set-up errors are caught here so they are not blamed on a draw.
    ASSERT_EQ(vgGetError(), VG_NO_ERROR) << "round " << round;

    for (int draw = 0; draw < 8; ++draw) {
      vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_NONANTIALIASED + pick(3));
      vgSeti(VG_FILL_RULE, chance(2) ? VG_EVEN_ODD : VG_NON_ZERO);
      vgSeti(VG_BLEND_MODE, kEveryBlendMode[pick(24)]);
      // Clipping is turned on only when clip paths were pushed, and then only half the time.
      vgSeti(VG_CLIPPING_BRL, clips.empty() || chance(2) ? VG_FALSE : VG_TRUE);
      randomStroke();
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
      randomMatrix();
      std::vector<VGint> rects;
      const bool scissoring = chance(3);
      if (scissoring) {
        // Zero to three rectangles that may start outside the surface and may have zero or
        // negative size; with none, every pixel counts as outside, so the draw must change
        // nothing.
        for (int i = 0, n = pick(4); i < n; ++i) {
          rects.push_back(pick(width + 8) - 4);
          rects.push_back(pick(height + 8) - 4);
          rects.push_back(pick(width + 4) - 2);
          rects.push_back(pick(height + 4) - 2);
        }
        // Rectangles are set on every scissored draw, so ones left from an earlier draw never take
        // part.
        vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(rects.size()), rects.empty() ? nullptr : rects.data());
      }
      vgSeti(VG_SCISSORING, scissoring ? VG_TRUE : VG_FALSE);
      VGPaint fill = randomPaint(extent);
      VGPaint stroke = randomPaint(extent);
      vgSetPaint(fill, VG_FILL_PATH);
      vgSetPaint(stroke, VG_STROKE_PATH);
      VGPath path = randomPath(extent);
      ASSERT_EQ(vgGetError(), VG_NO_ERROR) << "round " << round << " draw " << draw << " set-up";

      // The pointer is read before the draw and used after it, so the check relies on the surface
      // staying at the same address; before holds a copy.
      const u32* pixels = static_cast<const u32*>(vgGetSurfacePixelsZN());
      const std::vector<u32> before(pixels, pixels + width * height);
      // 1, 2 and 3 are VG_FILL_PATH, VG_STROKE_PATH and both together.
      const VGbitfield modes = static_cast<VGbitfield>(1 + pick(3));  // fill, stroke or both
      vgDrawPath(path, modes);
      const VGErrorCode error = vgGetError();
      // Only these two error codes pass.
      ASSERT_TRUE(error == VG_NO_ERROR || error == VG_OUT_OF_MEMORY_ERROR)
          << "round " << round << " draw " << draw << " error " << std::hex << error;

      if (scissoring) {
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            bool inside = false;
            for (size_t r = 0; r + 3 < rects.size(); r += 4)
              inside = inside || (rects[r + 2] > 0 && rects[r + 3] > 0 && x >= rects[r] &&
                                  x < rects[r] + rects[r + 2] && y >= rects[r + 1] && y < rects[r + 1] + rects[r + 3]);
            // Rows are stored top first while y counts up from the bottom: with height 10, y 0 is
            // memory row 9.
            const size_t i = static_cast<size_t>(height - 1 - y) * width + x;
            if (!inside) {
              ASSERT_EQ(pixels[i], before[i]) << "round " << round << " draw " << draw << " at " << x << "," << y
                                              << " outside the scissor rectangles" << scissorText(rects);
            }
          }
      }
      // The paints are unbound before they are destroyed, so the context holds no handle to a
      // destroyed paint.
      vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
      vgDestroyPaint(fill);
      vgDestroyPaint(stroke);
      vgDestroyPath(path);
    }
    // The clip stack is cleared before its paths are destroyed, and the check after the loop
    // catches any teardown error.
    vgClipPathClearZN();
    for (VGPath p : clips) vgDestroyPath(p);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyContextZN();
  }
}

}  // namespace
