// The direct copies of image draws: which draws may take them, the texels,
// edge coverage and blends they write through vgDrawImage, and that a copy
// gives the pixels the scan conversion of the same draw gives.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backend/drawing_surface.h"
#include "backend/image_blit.h"
#include "fillers/paint_draw_state.h"
#include "geometry/matrix.h"
#include "pixels/blend_arithmetic.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_forms.h"
#include "test_support.h"

namespace {

std::string hexWord(u32 word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

constexpr u32 kBlack = 0xFF000000u;
constexpr u32 kWhite = 0xFFFFFFFFu;
constexpr VGbitfield kAllQualities =
    VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER;

// The image format of the surface's own pixels.
VGImageFormat surfaceImageFormat(VGboolean linear, VGboolean premultiplied) {
  if (linear) return premultiplied ? VG_lARGB_8888_PRE : VG_lARGB_8888;
  return premultiplied ? VG_sARGB_8888_PRE : VG_sARGB_8888;
}

// A scale-and-translate image matrix.
struct Placement {
  f32 sx, sy, tx, ty;
};

class ImageBlitTest : public SurfaceDrawTest {
 protected:
  // An image of `format` with the given texels (row 0 at the bottom, as
  // image rows are stored). The context frees it with itself.
  VGImage makeImage(int width, int height, const std::vector<u32>& texels, VGImageFormat format) {
    const VGImage image = vgCreateImage(format, width, height, kAllQualities);
    EXPECT_NE(image, VG_INVALID_HANDLE);
    vgImageSubData(image, texels.data(), width * 4, format, 0, 0, width, height);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    return image;
  }
  void fillSurface(u32 word) { std::fill(pixels(), pixels() + width_ * height_, word); }
  // Draws the image under the scale and translation.
  void drawImage(VGImage image, const Placement& at) {
    const VGfloat m[9] = {at.sx, 0, 0, 0, at.sy, 0, at.tx, at.ty, 1};  // column-major
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_IMAGE_USER_TO_SURFACE);
    vgLoadMatrix(m);
    vgDrawImage(image);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
  // The same draw with the surface split into two ScissorRects at column
  // `split`: a box that straddles them is always scan-converted. The right
  // one leaves out the bottom row, so that the two do not merge into one;
  // the draw must not reach that row.
  void drawImageScanConverted(VGImage image, const Placement& at, int split) {
    const VGint rects[8] = {0, 0, split, height_, split, 1, width_ - split, height_ - 1};
    vgSetiv(VG_SCISSOR_RECTS, 8, rects);
    vgSeti(VG_SCISSORING, VG_TRUE);
    drawImage(image, at);
    vgSeti(VG_SCISSORING, VG_FALSE);
  }
};

// ---------------------------------------------------------------------------
// Which draws the copies take

struct AllowedRow {
  const char* name;
  f32 matrix[9];  // row-major
  i32 imageMode;
  i32 blendMode;
  i32 masking;
  i32 paintType;
  i32 otherFormat;  // the image is not of the surface format
  i32 colorTransformOn;
  i32 clamped;
  i32 clearBlend;
  i32 clipping;
  i32 affine;
  i32 expected;
};
void PrintTo(const AllowedRow& row, std::ostream* os) { *os << row.name; }

constexpr i32 kNormal = VG_DRAW_IMAGE_NORMAL;
constexpr i32 kMultiply = VG_DRAW_IMAGE_MULTIPLY;
constexpr i32 kStencil = VG_DRAW_IMAGE_STENCIL;
constexpr i32 kSrc = VG_BLEND_SRC;
constexpr i32 kOver = VG_BLEND_SRC_OVER;
constexpr i32 kColor = VG_PAINT_TYPE_COLOR;
constexpr i32 kLinear = VG_PAINT_TYPE_LINEAR_GRADIENT;

#define IDENTITY_AT(x, y) \
  { 1, 0, x, 0, 1, y, 0, 0, 1 }
const AllowedRow kAllowedRows[] = {
    {"normal_src", IDENTITY_AT(10, 20), kNormal, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 1},
    {"normal_srcover_scaled_mirrored",
     {1.5f, 0, 3.25f, 0, -0.7f, 9.5f, 0, 0, 1},
     kNormal,
     kOver,
     0,
     kColor,
     0,
     0,
     0,
     0,
     0,
     1,
     1},
    {"normal_x_mirrored", {-1, 0, 20, 0, 1, 0, 0, 0, 1}, kNormal, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"normal_other_mode", IDENTITY_AT(1, 2), kNormal, VG_BLEND_MULTIPLY, 0, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"normal_other_format", IDENTITY_AT(1, 2), kNormal, kSrc, 0, kColor, 1, 0, 0, 0, 0, 1, 0},
    {"rotated", {1, 1e-3f, 1, 0, 1, 1, 0, 0, 1}, kNormal, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"sheared", {1, 0, 1, 1e-3f, 1, 1, 0, 0, 1}, kNormal, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"clamped", IDENTITY_AT(-1, 0), kNormal, kSrc, 0, kColor, 0, 0, 1, 0, 0, 1, 0},
    {"clear_blend", IDENTITY_AT(1, 2), kNormal, kSrc, 0, kColor, 0, 0, 0, 1, 0, 1, 0},
    {"clip_paths", IDENTITY_AT(1, 2), kNormal, kSrc, 0, kColor, 0, 0, 0, 0, 1, 1, 0},
    {"color_transform", IDENTITY_AT(1, 2), kNormal, kSrc, 0, kColor, 0, 1, 0, 0, 0, 1, 0},
    {"projective", IDENTITY_AT(1, 2), kNormal, kSrc, 0, kColor, 0, 0, 0, 0, 0, 0, 0},
    {"masked_unit_near_whole", IDENTITY_AT(3.01f, 4), kNormal, kOver, 1, kColor, 0, 0, 0, 0, 0, 1, 1},
    {"masked_below_whole", IDENTITY_AT(2.99f, 4), kNormal, kOver, 1, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"masked_scaled", {1.5f, 0, 3, 0, 1.5f, 4, 0, 0, 1}, kNormal, kOver, 1, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"masked_src", IDENTITY_AT(3, 4), kNormal, kSrc, 1, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"masked_other_format", IDENTITY_AT(3, 4), kNormal, kOver, 1, kColor, 1, 0, 0, 0, 0, 1, 0},
    {"multiply_color", IDENTITY_AT(3, 4), kMultiply, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 1},
    {"multiply_srcover", IDENTITY_AT(3, 4.02f), kMultiply, kOver, 0, kColor, 0, 0, 0, 0, 0, 1, 1},
    {"multiply_gradient", IDENTITY_AT(3, 4), kMultiply, kSrc, 0, kLinear, 0, 0, 0, 0, 0, 1, 0},
    {"multiply_masked", IDENTITY_AT(3, 4), kMultiply, kOver, 1, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"multiply_scaled", {2, 0, 3, 0, 1, 4, 0, 0, 1}, kMultiply, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"multiply_half_pixel", IDENTITY_AT(3.5f, 4), kMultiply, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 0},
    {"multiply_color_transform", IDENTITY_AT(3, 4), kMultiply, kSrc, 0, kColor, 0, 1, 0, 0, 0, 1, 0},
    {"stencil", IDENTITY_AT(3, 4), kStencil, kSrc, 0, kColor, 0, 0, 0, 0, 0, 1, 0},
};
#undef IDENTITY_AT

class BlitAllowedTest : public RowTest<AllowedRow, CurrentContextTest> {};

ROW_TEST(BlitAllowedTest, FollowsTheDirectCopyTest) {
  const AllowedRow& row = GetParam();
  DrawingSurface* surface = currentSurface();
  f32 matrix[9];
  for (int k = 0; k < 9; ++k) matrix[k] = row.matrix[k];
  DrawTransform transform{matrix, nullptr, nullptr, 0, row.affine};
  ImagePixels view{};
  PaintDrawState state{};
  state.imagePixels = &view;
  state.imageFormat = row.otherFormat ? VG_sRGBA_8888 : surface->format;
  state.drawTransform = &transform;
  state.imageMode = row.imageMode;
  state.blendMode = row.blendMode;
  state.masking = row.masking;
  state.paintType = row.paintType;
  state.colorTransformOn = row.colorTransformOn;
  EXPECT_EQ(cpxImageBlitAllowed(surface, &state, row.clamped, row.clearBlend, row.clipping), row.expected);
}
INSTANTIATE_ROWS(Cases, BlitAllowedTest, kAllowedRows);

// ---------------------------------------------------------------------------
// Texels, edges and blends of the copies, through vgDrawImage

// What a pixel shows.
struct PixelCheck {
  int x, y;
  u32 word;
};

struct CopyRow {
  const char* name;
  int width, height;
  u32 (*texel)(int x, int y);
  Placement at;
  VGRenderingQuality rendering;
  VGImageQuality quality;
  VGBlendMode blend;
  VGboolean premultiplied;
  u32 background;
  std::vector<PixelCheck> checks;
};
void PrintTo(const CopyRow& row, std::ostream* os) { *os << row.name; }

// Four opaque primaries along x.
u32 primaries(int x, int) {
  static const u32 kWords[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  return kWords[x & 3];
}
// Four words whose interpolations at quarter weights are exact.
u32 ramps(int x, int) {
  static const u32 kWords[4] = {0xFF000000u, 0xFF000080u, 0xFF008000u, 0xFF800000u};
  return kWords[x & 3];
}
u32 white(int, int) { return kWhite; }
// Transparent and part-transparent premultiplied texels between opaque ones.
u32 holes(int x, int) {
  static const u32 kWords[4] = {0x00000000u, 0xFF00FF00u, 0x00000000u, 0x80400000u};
  return kWords[x & 3];
}
// The same transparent texels with colour, as a surface whose colours are
// not premultiplied may hold them.
u32 holesUnpremultiplied(int x, int) {
  static const u32 kWords[4] = {0x00FFFFFFu, 0xFF00FF00u, 0x0012FF34u, 0x80800000u};
  return kWords[x & 3];
}
// Blue levels 0x30, 0x60, 0x90, 0xC0 by row.
u32 rowLevels(int, int y) { return kBlack | static_cast<u32>(0x30 * (y + 1)); }
// The column number in the low bits.
u32 columnNumber(int x, int) { return kBlack | static_cast<u32>(x); }

constexpr u32 kTeal = 0xFF336699u;

const std::vector<CopyRow>& copyRows() {
  static const std::vector<CopyRow> rows = {
      // x scale 0.5: 16.16 positions 65536 and 196608.
      {"nearest_half",
       4,
       1,
       primaries,
       {0.5f, 1, 0, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{0, 0, 0xFF00FF00u}, {1, 0, kWhite}, {2, 0, kTeal}, {0, 1, kTeal}}},
      {"nearest_double",
       4,
       1,
       primaries,
       {2, 1, 0, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{0, 0, 0xFF0000FFu},
        {1, 0, 0xFF0000FFu},
        {2, 0, 0xFF00FF00u},
        {3, 0, 0xFF00FF00u},
        {4, 0, 0xFFFF0000u},
        {5, 0, 0xFFFF0000u},
        {6, 0, kWhite},
        {7, 0, kWhite},
        {8, 0, kTeal}}},
      // Bilinear at x scale 2: the first pixel repeats texel 0, the last
      // clamps to texel 3, the others mix neighbours at 1/4 and 3/4.
      {"bilinear_double",
       4,
       1,
       ramps,
       {2, 1, 0, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_BETTER,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{0, 0, 0xFF000000u},
        {1, 0, 0xFF000020u},
        {2, 0, 0xFF000060u},
        {3, 0, 0xFF002060u},
        {4, 0, 0xFF006020u},
        {5, 0, 0xFF206000u},
        {6, 0, 0xFF602000u},
        {7, 0, 0xFF800000u},
        {8, 0, kTeal}}},
      // Scale 0.75 from 0.25: a box of the image's own size, still
      // filtered; pixel 1 mixes texels 1 and 2 at 42/256.
      {"bilinear_box_of_image_size",
       3,
       1,
       ramps,
       {0.75f, 1, 0.25f, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_BETTER,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{1, 0, 0xFF00156Bu}, {3, 0, kTeal}}},
      // Half a pixel in: the first column is covered 127/255 and the last
      // 128/256; Src mixes the image with the old surface.
      {"half_pixel_edges",
       4,
       1,
       white,
       {1, 1, 0.5f, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kBlack,
       {{0, 0, 0xFF7F7F7Fu}, {1, 0, kWhite}, {3, 0, kWhite}, {4, 0, 0xFF808080u}, {5, 0, kBlack}}},
      {"half_pixel_unpremultiplied",
       4,
       1,
       white,
       {1, 1, 0.5f, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_FALSE,
       kBlack,
       {{0, 0, 0xFF7F7F7Fu}, {1, 0, kWhite}, {4, 0, 0xFF808080u}, {5, 0, kBlack}}},
      // Without antialiasing a pixel of the box is drawn in full when its
      // centre lies in the image (a centre on the low edge counts), and not
      // at all otherwise, as the scan converter draws it.
      {"nonantialiased_centres_inside",
       4,
       1,
       primaries,
       {1, 1, 0.5f, 0.5f},
       VG_RENDERING_QUALITY_NONANTIALIASED,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{0, 0, 0xFF0000FFu},
        {1, 0, 0xFF00FF00u},
        {3, 0, kWhite},
        {4, 0, kTeal},
        {0, 1, kTeal},
        {5, 0, kTeal},
        {0, 2, kTeal}}},
      // Source alpha 0 leaves the pixel; x scale 1.5 samples texels 0, 0,
      // 1, 2, 2, 3.
      {"srcover_alpha_zero",
       4,
       1,
       holes,
       {1.5f, 1, 0, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC_OVER,
       VG_TRUE,
       kTeal,
       {{0, 0, kTeal}, {1, 0, kTeal}, {2, 0, 0xFF00FF00u}, {3, 0, kTeal}, {4, 0, kTeal}, {5, 0, 0xFF59334Cu}}},
      {"srcover_alpha_zero_unpremultiplied",
       4,
       1,
       holesUnpremultiplied,
       {1.5f, 1, 0, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC_OVER,
       VG_FALSE,
       kTeal,
       {{0, 0, kTeal}, {1, 0, kTeal}, {2, 0, 0xFF00FF00u}, {3, 0, kTeal}, {4, 0, kTeal}}},
      // A box one row high covers the row between both image edges
      // (3.25 to 3.75): half.
      {"one_row_box",
       4,
       2,
       white,
       {1, 0.25f, 0, 3.25f},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kBlack,
       {{0, 3, 0xFF808080u}, {3, 3, 0xFF808080u}, {0, 2, kBlack}, {0, 4, kBlack}}},
      // A box one column wide likewise (10.25 to 10.75).
      {"one_column_box",
       2,
       4,
       white,
       {0.25f, 1, 10.25f, 0},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kBlack,
       {{10, 0, 0xFF808080u}, {10, 3, 0xFF808080u}, {9, 0, kBlack}, {11, 0, kBlack}}},
      // Mirrored at whole pixels: the rows in reverse order.
      {"mirrored_whole",
       2,
       4,
       rowLevels,
       {1, -1, 0, 4},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{0, 3, 0xFF000030u}, {1, 2, 0xFF000060u}, {0, 1, 0xFF000090u}, {1, 0, 0xFF0000C0u}, {0, 4, kTeal}}},
      // Mirrored with its top edge at 10.25: image row 0 spans device y
      // 9.25 to 10.25, so row 9 shows it; row 10 is covered by a quarter and
      // row 6 (from 6.25) by three quarters.
      {"mirrored_quarter",
       2,
       4,
       rowLevels,
       {1, -1, 0, 10.25f},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kBlack,
       {{0, 10, 0xFF00000Cu},
        {0, 9, 0xFF000030u},
        {1, 8, 0xFF000060u},
        {0, 7, 0xFF000090u},
        {0, 6, 0xFF000090u},
        {0, 11, kBlack},
        {0, 5, kBlack}}},
      // Mirrored at y scale -1.3 from 10.25: the bottom edge is at 5.05, so
      // device row 5 is covered by 0.95.
      {"mirrored_scaled_bottom_edge",
       2,
       4,
       white,
       {1, -1.3f, 0, 10.25f},
       VG_RENDERING_QUALITY_BETTER,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kBlack,
       {{0, 10, 0xFF404040u}, {0, 9, kWhite}, {0, 6, kWhite}, {1, 5, 0xFFF3F3F3u}, {0, 4, kBlack}}},
      // 20000 texels in half a pixel: 16.16 steps beyond 32 bits. Pixel 10's
      // centre is 0.01 right of the image's edge at 10.49: texel 400.
      {"wide_image_narrow",
       20000,
       1,
       columnNumber,
       {2.5e-5f, 1, 10.49f, 0},
       VG_RENDERING_QUALITY_NONANTIALIASED,
       VG_IMAGE_QUALITY_NONANTIALIASED,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{10, 0, kBlack | 400u}, {9, 0, kTeal}, {11, 0, kTeal}}},
      // 23170 texels in 0.23 pixel over pixel 5's centre, which shows
      // texel (5.5 - 5.299995) / 1e-5, half a texel from either border.
      {"widest_image_tiniest_scale",
       23170,
       1,
       columnNumber,
       {1e-5f, 1, 5.299995f, 0},
       VG_RENDERING_QUALITY_NONANTIALIASED,
       VG_IMAGE_QUALITY_BETTER,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{5, 0, kBlack | 20000u}, {4, 0, kTeal}, {6, 0, kTeal}}},
      // Below 1/32 pixel wide a copied image draws nothing.
      {"narrower_than_a_32nd",
       23170,
       1,
       columnNumber,
       {1e-6f, 1, 5.25f, 0},
       VG_RENDERING_QUALITY_NONANTIALIASED,
       VG_IMAGE_QUALITY_BETTER,
       VG_BLEND_SRC,
       VG_TRUE,
       kTeal,
       {{5, 0, kTeal}}},
  };
  return rows;
}

class BlitCopyTest : public RowTest<CopyRow, ImageBlitTest> {};

ROW_TEST(BlitCopyTest, WritesTheTexelsAtTheirCoverage) {
  const CopyRow& row = GetParam();
  init(16, 16, VG_FALSE, row.premultiplied);
  std::vector<u32> texels(static_cast<size_t>(row.width) * row.height);
  for (int y = 0; y < row.height; ++y)
    for (int x = 0; x < row.width; ++x) texels[static_cast<size_t>(y) * row.width + x] = row.texel(x, y);
  const VGImage image = makeImage(row.width, row.height, texels, surfaceImageFormat(VG_FALSE, row.premultiplied));
  vgSeti(VG_RENDERING_QUALITY, row.rendering);
  vgSeti(VG_IMAGE_QUALITY, row.quality);
  vgSeti(VG_BLEND_MODE, row.blend);
  fillSurface(row.background);
  drawImage(image, row.at);
  for (const PixelCheck& c : row.checks) {
    EXPECT_EQ(hexWord(at(c.x, c.y)), hexWord(c.word)) << "pixel (" << c.x << ", " << c.y << ")";
  }
}
INSTANTIATE_ROWS(Cases, BlitCopyTest, copyRows());

// ---------------------------------------------------------------------------
// Bilinear samples stay inside the image

struct InsideRow {
  const char* name;
  Placement at;
};
void PrintTo(const InsideRow& row, std::ostream* os) { *os << row.name; }

const InsideRow kInsideRows[] = {
    {"down_0_75", {0.75f, 0.75f, 0.3f, 0.6f}},     {"down_0_51", {0.51f, 0.9f, 1.7f, 0.2f}},
    {"down_0_99", {0.99f, 0.99f, 2.01f, 3.99f}},   {"down_mirrored", {0.6f, -0.8f, 0.45f, 7.9f}},
    {"up_1_3", {1.3f, 1.7f, 0.12f, 0.87f}},        {"up_3", {3, 3, 0.5f, 0.5f}},
    {"one_to_one_offset", {1, 1, 0.999f, 0.001f}}, {"tiny", {0.07f, 0.07f, 5.5f, 5.5f}},
};

class BlitInsideTest : public RowTest<InsideRow, ImageBlitTest> {};

// A child image of its root's left half, whose right half is red: no pixel
// of any draw of the child may take some red from beyond its last column
// or row.
ROW_TEST(BlitInsideTest, BilinearSamplesNeverLeaveTheImage) {
  const InsideRow& row = GetParam();
  init(24, 24);
  constexpr int kRoot = 8;
  std::vector<u32> texels(kRoot * kRoot);
  for (int y = 0; y < kRoot; ++y)
    for (int x = 0; x < kRoot; ++x)
      texels[y * kRoot + x] = x >= 6 || y >= 6 ? 0xFFFF0000u : kBlack | static_cast<u32>(0x20 * x + 0x2000 * y);
  const VGImage root = makeImage(kRoot, kRoot, texels, VG_sARGB_8888_PRE);
  const VGImage child = vgChildImage(root, 0, 0, 6, 6);
  ASSERT_NE(child, VG_INVALID_HANDLE);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  for (VGBlendMode blend : {VG_BLEND_SRC, VG_BLEND_SRC_OVER}) {
    vgSeti(VG_BLEND_MODE, blend);
    fillSurface(kBlack);
    drawImage(child, row.at);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        ASSERT_EQ(at(x, y) & 0x00FF0000u, 0u) << "pixel (" << x << ", " << y << ") " << hexWord(at(x, y));
  }
}
INSTANTIATE_ROWS(Cases, BlitInsideTest, kInsideRows);

// ---------------------------------------------------------------------------
// The masked and multiply copies

struct MultiplyRow {
  const char* name;
  VGBlendMode blend;
  u32 expected;
};
void PrintTo(const MultiplyRow& row, std::ostream* os) { *os << row.name; }

// Paint (1, 128/255, 64/255, 1) times texel 0xFFFF8000: each byte
// (q·p) >> 8 gives 0xFEFE4000; over 0xFFC0C0C0 each destination byte adds
// mulDiv255(d, 1).
const MultiplyRow kMultiplyRows[] = {
    {"src", VG_BLEND_SRC, 0xFEFE4000u},
    {"srcover", VG_BLEND_SRC_OVER, 0xFFFF4101u},
};

class BlitMultiplyTest : public RowTest<MultiplyRow, ImageBlitTest> {};

ROW_TEST(BlitMultiplyTest, MultipliesTheTexelByThePaint) {
  const MultiplyRow& row = GetParam();
  init(16, 16);
  const VGImage image = makeImage(4, 4, std::vector<u32>(16, 0xFFFF8000u), VG_sARGB_8888_PRE);
  const VGfloat color[4] = {1.0f, 128.0f / 255.0f, 64.0f / 255.0f, 1.0f};
  const VGPaint paint = colorPaint(color);
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_MULTIPLY);
  vgSeti(VG_BLEND_MODE, row.blend);
  fillSurface(0xFFC0C0C0u);
  drawImage(image, {1, 1, 5.02f, 7});
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const bool inside = x >= 5 && x < 9 && y >= 7 && y < 11;
      EXPECT_EQ(hexWord(at(x, y)), hexWord(inside ? row.expected : 0xFFC0C0C0u)) << x << ", " << y;
    }
  vgDestroyPaint(paint);
}
INSTANTIATE_ROWS(Cases, BlitMultiplyTest, kMultiplyRows);

// ---------------------------------------------------------------------------
// A copy equals the scan conversion of the same draw

struct DrawCase {
  int width, height;
  Placement at;
  VGBlendMode blend;
  VGRenderingQuality rendering;
  VGImageQuality quality;
  bool masking;
  bool multiply;     // image mode MULTIPLY with a colour paint
  VGfloat paint[4];  // its colour
};

struct SurfaceRow {
  const char* name;
  VGboolean linear;
  VGboolean premultiplied;
  bool withoutAvx2;  // the paths of processors without AVX2
};
void PrintTo(const SurfaceRow& row, std::ostream* os) { *os << row.name; }

const SurfaceRow kSurfaceRows[] = {
    {"srgb_premultiplied", VG_FALSE, VG_TRUE, false},
    {"srgb", VG_FALSE, VG_FALSE, false},
    {"linear_premultiplied", VG_TRUE, VG_TRUE, false},
    {"linear", VG_TRUE, VG_FALSE, false},
    {"srgb_premultiplied_without_avx2", VG_FALSE, VG_TRUE, true},
    {"srgb_without_avx2", VG_FALSE, VG_FALSE, true},
};

class BlitMatchesScanTest : public RowTest<SurfaceRow, ImageBlitTest> {};

// A random draw that the copies take: scales and fractional translations
// when antialiased; whole pixels at scales whose image edges fall exactly on
// whole pixels otherwise (a copy then covers every pixel of its box, as the
// scan converter does); unit scale and whole pixels within 1/32 when masked
// or multiplied by a colour paint.
// No draw reaches the surface's bottom two rows.
// Whether no pixel centre of `pixels` pixels showing `texels` texels falls
// on a border between two texels: (j + 1/2)·texels/pixels is never whole.
bool centresClearOfBorders(int texels, int pixels) {
  for (int j = 0; j < pixels; ++j)
    if ((2 * j + 1) * texels % (2 * pixels) == 0) return false;
  return true;
}

DrawCase randomDrawCaseOnce(std::mt19937& rng, int surfaceSize) {
  static const f32 kScales[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f, 3.0f};
  std::uniform_int_distribution<int> size(1, 12);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kScales)) - 1);
  std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
  DrawCase c{};
  c.width = size(rng);
  c.height = size(rng);
  c.blend = coin(rng) ? VG_BLEND_SRC_OVER : VG_BLEND_SRC;
  c.quality = coin(rng) ? VG_IMAGE_QUALITY_BETTER : VG_IMAGE_QUALITY_NONANTIALIASED;
  const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
  c.masking = kind == 3;
  c.multiply = kind == 4;
  c.rendering = kind == 2 ? VG_RENDERING_QUALITY_NONANTIALIASED : VG_RENDERING_QUALITY_BETTER;
  for (VGfloat& channel : c.paint) channel = static_cast<VGfloat>(rng() % 256) / 255.0f;
  if (c.masking || c.multiply) {
    if (c.masking) c.blend = VG_BLEND_SRC_OVER;
    c.at = {1, 1, 2 + std::floor(unit(rng) * 20) + unit(rng) / 40, 2 + std::floor(unit(rng) * 20) + unit(rng) / 40};
    return c;
  }
  c.at.sx = kScales[pick(rng)];
  c.at.sy = kScales[pick(rng)] * (coin(rng) ? -1.0f : 1.0f);
  if (c.rendering == VG_RENDERING_QUALITY_NONANTIALIASED) {
    const int columns = size(rng);
    const int rows = size(rng);
    c.at.sx = static_cast<f32>(columns) / c.width;
    c.at.sy = static_cast<f32>(rows) / c.height * (coin(rng) ? -1.0f : 1.0f);
    // Edges exactly on whole pixels and no pixel centre on a texel border,
    // or another case.
    if (c.at.sx * c.width != columns || std::fabs(c.at.sy) * c.height != rows ||
        !centresClearOfBorders(c.width, columns) || !centresClearOfBorders(c.height, rows))
      c.width = 0;
  }
  const f32 room = static_cast<f32>(surfaceSize) - 40.0f;
  c.at.tx = 2.0f + std::floor(unit(rng) * room);
  c.at.ty = 2.0f + std::floor(unit(rng) * room) + (c.at.sy < 0 ? 36.0f : 0.0f);
  if (c.rendering != VG_RENDERING_QUALITY_NONANTIALIASED) {
    // Odd multiples of 1/32 and 1/2048: the scan converter places the
    // edges within 1/2048 pixel; at these scales no pixel centre maps to a
    // texel border, nor within a few units of 1/65536 texel of a change of
    // bilinear weight, where both draws could choose differently.
    std::uniform_int_distribution<int> odd(0, 15);
    c.at.tx += static_cast<f32>(2 * odd(rng) + 1) / 32.0f + 1.0f / 2048.0f;
    c.at.ty += static_cast<f32>(2 * odd(rng) + 1) / 32.0f + 1.0f / 2048.0f;
  }
  return c;
}

// The same with a box at least two pixels wide, so that a ScissorRect split
// inside it makes it straddle both.
DrawCase randomDrawCase(std::mt19937& rng, int surfaceSize) {
  for (;;) {
    const DrawCase c = randomDrawCaseOnce(rng, surfaceSize);
    if (static_cast<f32>(c.width) * c.at.sx >= 1.5f) return c;
  }
}

// The texels of a random draw: a quarter of them opaque or transparent, the
// rest of any alpha, in the surface's form.
std::vector<u32> randomTexels(std::mt19937& rng, const DrawCase& c, bool premultiplied) {
  std::vector<u32> texels(static_cast<size_t>(c.width) * c.height);
  for (u32& t : texels) {
    const u32 a = rng() % 4 == 0 ? (rng() % 2) * 255u : rng() & 0xFFu;
    const u32 word = (a << 24) | (rng() & 0x00FFFFFFu);
    t = premultiplied ? (a << 24) | (mulDiv255Word(word, a) & 0x00FFFFFFu) : word;
  }
  return texels;
}

// Random surface words under a draw (opaque on premultiplied surfaces).
std::vector<u32> randomBackground(std::mt19937& rng, int size, bool premultiplied) {
  std::vector<u32> background(static_cast<size_t>(size) * size);
  for (u32& b : background) b = rng() | (premultiplied ? 0xFF000000u : 0u);
  return background;
}

ROW_TEST(BlitMatchesScanTest, CopyEqualsScanConversion) {
  const SurfaceRow& row = GetParam();
  constexpr int kSize = 64;
  init(kSize, kSize, row.linear, row.premultiplied);
  std::unique_ptr<WithoutAvx2> vectorsOff;
  if (row.withoutAvx2) vectorsOff = std::make_unique<WithoutAvx2>();
  std::mt19937 rng(0xB117u + static_cast<u32>(row.linear) * 7u + static_cast<u32>(row.premultiplied) +
                   static_cast<u32>(row.withoutAvx2) * 13u);
  const int draws = kSanitizedBuild ? 60 : 300;
  // A copy's edge coverage is a level 0 to 255 (the far edges' 1/256
  // offset, 255 less the near edges'), a corner's the rounded product of
  // two, where the scan conversion has the exact area: within a level per
  // edge and one of rounding.
  constexpr int kTolerance = 3;
  int worst = 0;
  int totalChanged = 0;
  ASSERT_NE(currentSurface()->maskPlane, nullptr);
  for (int n = 0; n < draws; ++n) {
    const DrawCase c = randomDrawCase(rng, kSize);
    const VGImage image = makeImage(c.width, c.height, randomTexels(rng, c, row.premultiplied),
                                    surfaceImageFormat(row.linear, row.premultiplied));
    const std::vector<u32> background = randomBackground(rng, kSize, row.premultiplied);
    std::vector<u8> mask(kSize * kSize);
    for (u8& m : mask) m = static_cast<u8>(rng() % 3 == 0 ? 255 : rng());
    vgSeti(VG_BLEND_MODE, c.blend);
    vgSeti(VG_RENDERING_QUALITY, c.rendering);
    vgSeti(VG_IMAGE_QUALITY, c.quality);
    vgSeti(VG_MASKING, c.masking ? VG_TRUE : VG_FALSE);
    vgSeti(VG_IMAGE_MODE, c.multiply ? VG_DRAW_IMAGE_MULTIPLY : VG_DRAW_IMAGE_NORMAL);
    const VGPaint paint = colorPaint(c.paint);
    vgSetPaint(paint, VG_FILL_PATH);
    vgDestroyPaint(paint);
    if (c.masking) std::copy(mask.begin(), mask.end(), currentSurface()->maskPlane);

    std::copy(background.begin(), background.end(), pixels());
    drawImage(image, c.at);
    const std::vector<u32> copied = snapshot();
    std::copy(background.begin(), background.end(), pixels());
    // A split column inside the image's box.
    const f32 left = c.at.tx;
    const int split = static_cast<int>(std::floor(left)) + 1;
    drawImageScanConverted(image, c.at, split);
    const std::vector<u32> scanned = snapshot();
    vgDestroyImage(image);

    const std::string what = "draw " + std::to_string(n) + ": " + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + " at scale (" + std::to_string(c.at.sx) + ", " +
                             std::to_string(c.at.sy) + ") + (" + std::to_string(c.at.tx) + ", " +
                             std::to_string(c.at.ty) + ") blend " + std::to_string(c.blend) + " rendering " +
                             std::to_string(c.rendering) + " quality " + std::to_string(c.quality) + " masking " +
                             std::to_string(c.masking) + " multiply " + std::to_string(c.multiply);
    int changed = 0;
    for (int i = 0; i < kSize * kSize; ++i) {
      changed += copied[i] != background[i];
      // Words whose colours are not premultiplied are compared
      // premultiplied: a level of rounding grows by 255/alpha when divided
      // back.
      const u32 a = row.premultiplied ? copied[i] : premultiplyWord(copied[i]);
      const u32 b = row.premultiplied ? scanned[i] : premultiplyWord(scanned[i]);
      int diff = 0;
      for (int shift = 0; shift < 32; shift += 8)
        diff = std::max(diff, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
      worst = std::max(worst, diff);
      ASSERT_LE(diff, kTolerance) << what << ", pixel (" << i % kSize << ", " << kSize - 1 - i / kSize << "): copy "
                                  << hexWord(copied[i]) << ", scan " << hexWord(scanned[i]) << ", before "
                                  << hexWord(background[i]);
    }
    totalChanged += changed;
  }
  // The draws wrote something.
  EXPECT_GT(totalChanged, draws * 2);
  RecordProperty("worst", worst);
}
INSTANTIATE_ROWS(Surfaces, BlitMatchesScanTest, kSurfaceRows);

const SurfaceRow kUnpremultipliedRows[] = {
    {"srgb", VG_FALSE, VG_FALSE, false},
    {"linear", VG_TRUE, VG_FALSE, false},
};

class BlitLanesTest : public RowTest<SurfaceRow, ImageBlitTest> {};

// SrcOver copies onto surfaces whose pixels are not premultiplied blend four
// pixels at a time: over random pixels, from random texels (opaque,
// transparent and in between), unscaled and scaled, nearest and bilinear,
// at full and edge coverage, and multiplied by a colour paint, every word
// is the one the one-pixel copy writes.
ROW_TEST(BlitLanesTest, WordsOfTheOnePixelCopy) {
  const SurfaceRow& row = GetParam();
  constexpr int kSize = 64;
  init(kSize, kSize, row.linear, row.premultiplied);
  std::mt19937 rng(0x1A9E5u + static_cast<u32>(row.linear));
  const int draws = kSanitizedBuild ? 60 : 300;
  int changed = 0;
  for (int n = 0; n < draws; ++n) {
    DrawCase c = randomDrawCase(rng, kSize);
    c.blend = VG_BLEND_SRC_OVER;
    c.masking = false;
    const VGImage image =
        makeImage(c.width, c.height, randomTexels(rng, c, false), surfaceImageFormat(row.linear, VG_FALSE));
    const std::vector<u32> background = randomBackground(rng, kSize, false);
    vgSeti(VG_BLEND_MODE, c.blend);
    vgSeti(VG_RENDERING_QUALITY, c.rendering);
    vgSeti(VG_IMAGE_QUALITY, c.quality);
    vgSeti(VG_MASKING, VG_FALSE);
    vgSeti(VG_IMAGE_MODE, c.multiply ? VG_DRAW_IMAGE_MULTIPLY : VG_DRAW_IMAGE_NORMAL);
    const VGPaint paint = colorPaint(c.paint);
    vgSetPaint(paint, VG_FILL_PATH);
    vgDestroyPaint(paint);
    gBlitLanesOff = 1;
    std::copy(background.begin(), background.end(), pixels());
    drawImage(image, c.at);
    const std::vector<u32> one = snapshot();
    gBlitLanesOff = 0;
    std::copy(background.begin(), background.end(), pixels());
    drawImage(image, c.at);
    const std::vector<u32> four = snapshot();
    vgDestroyImage(image);
    for (int i = 0; i < kSize * kSize; ++i) {
      ASSERT_EQ(four[i], one[i]) << "draw " << n << ": " << c.width << "x" << c.height << " at scale (" << c.at.sx
                                 << ", " << c.at.sy << ") + (" << c.at.tx << ", " << c.at.ty << "), pixel " << i
                                 << ", before " << hexWord(background[i]);
      changed += one[i] != background[i];
    }
  }
  // The draws wrote something.
  EXPECT_GT(changed, draws * 2);
}

INSTANTIATE_ROWS(Surfaces, BlitLanesTest, kUnpremultipliedRows);

}  // namespace
