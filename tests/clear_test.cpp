// vgClear and the back end's clear: the clear pixel, clipping to the
// surface, argument errors, the dirty-rectangle shortcut as the application
// sees it, and the alpha mask left alone.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "backend/drawing_surface.h"
#include "test_support.h"

namespace {

class ClearTest : public SurfaceDrawTest {
 protected:
  // Surfaces are not premultiplied unless a test asks.
  void init(int width, int height, VGboolean linear = VG_FALSE, VGboolean premultiplied = VG_FALSE) {
    SurfaceDrawTest::init(width, height, linear, premultiplied);
  }
  static void setClearColor(f32 r, f32 g, f32 b, f32 a) {
    const VGfloat c[4] = {r, g, b, a};
    vgSetfv(VG_CLEAR_COLOR, 4, c);
  }
};

struct ClearColorRow {
  const char* name;
  f32 color[4];
  VGboolean linear;
  VGboolean premultiplied;
  u32 expected;
};

TEST_F(ClearTest, ClearColourIsClampedAndPackedForTheSurfaceFormat) {
  const ClearColorRow rows[] = {
      {"out_of_range_channels_clamp", {2.0f, -1.0f, 0.5f, 1.0f}, VG_FALSE, VG_FALSE, 0xFFFF0080u},
      {"out_of_range_on_premultiplied", {2.0f, -1.0f, 0.5f, 1.0f}, VG_FALSE, VG_TRUE, 0xFFFF0080u},
      {"half_alpha_kept_apart", {1.0f, 1.0f, 1.0f, 0.5f}, VG_FALSE, VG_FALSE, 0x80FFFFFFu},
      {"half_alpha_premultiplied", {1.0f, 1.0f, 1.0f, 0.5f}, VG_FALSE, VG_TRUE, 0x80808080u},
      // sRGB 0.5 is linear ((0.5 + 0.0556) / 1.0556)^2.4 = 0.2140, 54.6 of 255.
      {"linear_surface_decodes", {0.5f, 0.0f, 1.0f, 1.0f}, VG_TRUE, VG_FALSE, 0xFF3700FFu},
      {"transparent_black", {0.0f, 0.0f, 0.0f, 0.0f}, VG_FALSE, VG_TRUE, 0x00000000u},
  };
  for (const ClearColorRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(5, 4, row.linear, row.premultiplied);
    setClearColor(row.color[0], row.color[1], row.color[2], row.color[3]);
    vgClear(0, 0, 5, 4);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(countPixels(row.expected), 20) << std::hex << pixels()[0];
    vgDestroyContextZN();
  }
}

struct RectRow {
  const char* name;
  int x, y, width, height;
  int x0, y0, x1, y1;  // the part inside the 16 x 12 surface, device coordinates
};

TEST_F(ClearTest, RectanglesAreClippedToTheSurface) {
  const RectRow rows[] = {
      {"inside", 3, 2, 4, 5, 3, 2, 7, 7},
      {"over_the_bottom_left", -5, -5, 8, 7, 0, 0, 3, 2},
      {"over_the_top_right", 12, 9, 10, 10, 12, 9, 16, 12},
      {"width_near_the_largest_int", 10, 3, INT_MAX, 2, 10, 3, 16, 5},
      {"far_left_with_huge_width", INT_MIN + 1, 0, INT_MAX, 1, 0, 0, 0, 0},
      {"covering_the_surface_from_outside", -100, -100, 300, 300, 0, 0, 16, 12},
      {"wholly_outside", 20, 0, 5, 5, 0, 0, 0, 0},
  };
  for (const RectRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(16, 12);
    setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    vgClear(row.x, row.y, row.width, row.height);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= row.x0 && x < row.x1 && y >= row.y0 && y < row.y1;
        ASSERT_EQ(at(x, y), inside ? 0xFFFF0000u : 0u) << "pixel " << x << "," << y;
      }
    vgDestroyContextZN();
  }
}

TEST_F(ClearTest, EmptyRectanglesAreIllegalArgumentsAndClearNothing) {
  init(8, 8);
  setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}, {INT_MIN, INT_MIN}};
  for (const auto& size : sizes) {
    vgClear(0, 0, size[0], size[1]);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << size[0] << " x " << size[1];
    EXPECT_EQ(countPixels(0u), 64);
  }
}

TEST_F(ClearTest, WithoutACurrentContextNothingHappens) {
  vgClear(0, 0, 4, 4);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

// The application may write surface pixels behind the library's back, so a
// poked pixel shows which clears rewrite the whole surface: a full clear
// with the colour of the previous full clear rewrites only what the library
// drew since, a new colour or a partial clear in between rewrites all.
TEST_F(ClearTest, RepeatedFullClearsRewriteOnlyWhatChanged) {
  init(100, 100);
  setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  vgClear(0, 0, 100, 100);
  const u32 blue = 0xFF0000FFu;
  ASSERT_EQ(countPixels(blue), 10000);

  at(50, 50) = 0x12345678u;
  vgClear(0, 0, 100, 100);
  EXPECT_EQ(at(50, 50), 0x12345678u) << "same colour, nothing drawn: nothing rewritten";

  setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  vgClear(-1, -1, 102, 102);
  EXPECT_EQ(countPixels(0xFF00FF00u), 10000) << "a new colour rewrites everything";

  at(50, 50) = 0x12345678u;
  vgClear(0, 0, 1, 1);  // partial: the next full clear cannot trust its records
  vgClear(0, 0, 100, 100);
  EXPECT_EQ(countPixels(0xFF00FF00u), 10000);
}

// A small filled square at (x, y).
void drawSquare(float x, float y, float size) {
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  const VGubyte commands[5] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
  const VGfloat coords[8] = {x, y, x + size, y, x + size, y + size, x, y + size};
  vgAppendPathData(path, 5, commands, coords);
  vgDrawPath(path, VG_FILL_PATH);
  vgDestroyPath(path);
}

struct ShortcutRow {
  const char* name;
  int size;                    // square surface
  std::vector<float> squares;  // x, y, size of each square drawn
  int pokeX, pokeY;            // a pixel the application writes after drawing
  bool pokeSurvives;           // the full clear does not rewrite it
};

// Which pixels a full clear with an unchanged colour rewrites after draws:
// only the boxes drawn while the surface is large against the record,
// boxes far apart one by one, boxes covering most of their bounding box as
// that box, and everything once the record is long against the surface.
TEST_F(ClearTest, FullClearAfterDrawsRewritesWhatWasDrawn) {
  const ShortcutRow rows[] = {
      {"one_box_on_100", 100, {10, 10, 5}, 50, 50, true},
      {"two_boxes_on_100_fill_everything", 100, {10, 10, 5, 80, 80, 5}, 50, 50, false},
      {"far_apart_boxes_one_by_one", 200, {2, 2, 6, 190, 190, 6}, 100, 100, true},
      {"overlapping_boxes_as_their_bounds", 200, {20, 20, 30, 26, 26, 30}, 22, 55, false},
  };
  for (const ShortcutRow& row : rows) {
    SCOPED_TRACE(row.name);
    init(row.size, row.size);
    setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    vgClear(0, 0, row.size, row.size);
    for (size_t i = 0; i + 2 < row.squares.size(); i += 3)
      drawSquare(row.squares[i], row.squares[i + 1], row.squares[i + 2]);
    at(row.pokeX, row.pokeY) = 0x12345678u;
    vgClear(0, 0, row.size, row.size);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(countPixels(0xFFFFFFFFu), row.size * row.size - (row.pokeSurvives ? 1 : 0));
    EXPECT_EQ(at(row.pokeX, row.pokeY), row.pokeSurvives ? 0x12345678u : 0xFFFFFFFFu);
    vgDestroyContextZN();
  }
}

TEST_F(ClearTest, ClearsLeaveTheAlphaMaskAlone) {
  init(9, 7);
  DrawingSurface* surface = registryGet()->currentSurface;
  ASSERT_NE(surface->maskPlane, nullptr);
  std::vector<u8> mask(63);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<u8>(i * 37 + 5);
  std::memcpy(surface->maskPlane, mask.data(), mask.size());
  setClearColor(0.2f, 0.4f, 0.6f, 0.8f);
  vgClear(0, 0, 9, 7);
  vgClear(2, 1, 3, 3);
  vgClear(-4, -4, 100, 100);
  EXPECT_EQ(std::memcmp(surface->maskPlane, mask.data(), mask.size()), 0);
}

}  // namespace
