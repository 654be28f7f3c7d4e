// Pattern paints through the API: an image drawn as the paint of a path,
// with its tiling, filtering, colour transform and colour-space conversion
// onto the surface.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>

#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

#define PRINT_ROW_BY_NAME(Row) \
  [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

constexpr VGbitfield kEveryQuality =
    VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER;

// Draws patterns over the whole surface: a rectangle path covering it, the
// fill-paint matrix as each test sets it.
class PatternDrawTest : public SurfaceDrawTest {
 protected:
  void TearDown() override {
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    for (VGPaint p : paints_) vgDestroyPaint(p);
    for (VGImage i : images_) vgDestroyImage(i);
    SurfaceDrawTest::TearDown();
  }
  // An image of the format holding `texels` (raw values), row 0 first.
  VGImage image(VGImageFormat format, int width, int height, const std::vector<u32>& texels) {
    ImageData data = imageData(format, width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) data.setPixel(x, y, texels[static_cast<size_t>(y * width + x)]);
    VGImage made = imageFromData(data, kEveryQuality);
    images_.push_back(made);
    return made;
  }
  // A child of `parent`: the window of the given size at (x, y).
  VGImage childImage(VGImage parent, int x, int y, int width, int height) {
    VGImage made = vgChildImage(parent, x, y, width, height);
    EXPECT_NE(made, VG_INVALID_HANDLE);
    images_.push_back(made);
    return made;
  }
  void usePattern(VGImage img, VGint tiling) { paints_.push_back(patternPaint(img, tiling)); }
  // The fill-paint matrix: a translation.
  void paintOffset(VGfloat x, VGfloat y) {
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
    vgLoadIdentity();
    vgTranslate(x, y);
  }
  void fillSurface() {
    VGPath path = makePolygonPath(Shape{rectangle(0, 0, static_cast<float>(width_), static_cast<float>(height_))});
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }

 private:
  std::vector<VGPaint> paints_;
  std::vector<VGImage> images_;
};

// Opaque texels of three colours, as VG_sRGBA_8888 and as the surface's
// VG_sARGB_8888(_PRE) words (opaque, so both surface kinds store the same).
constexpr u32 kTexels[3] = {0xFF0000FFu, 0x00FF00FFu, 0x2040C0FFu};
constexpr u32 kSurfaceTexels[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF2040C0u};
constexpr u32 kSurfaceFill = 0xFF336699u;  // the tile fill colour below

struct TilingRow {
  const char* name;
  VGint tiling;
  int expected[9];  // texel at pattern columns -3 .. 5; -1 the fill colour
  VGboolean premultiplied;
};
PRINT_ROW_BY_NAME(TilingRow)

const TilingRow kTilingRows[] = {
    {"Reflect", VG_TILE_REFLECT, {2, 1, 0, 0, 1, 2, 2, 1, 0}, VG_TRUE},
    {"Repeat", VG_TILE_REPEAT, {0, 1, 2, 0, 1, 2, 0, 1, 2}, VG_TRUE},
    {"Pad", VG_TILE_PAD, {0, 0, 0, 0, 1, 2, 2, 2, 2}, VG_TRUE},
    {"Fill", VG_TILE_FILL, {-1, -1, -1, 0, 1, 2, -1, -1, -1}, VG_TRUE},
    {"ReflectNotPremultiplied", VG_TILE_REFLECT, {2, 1, 0, 0, 1, 2, 2, 1, 0}, VG_FALSE},
    {"RepeatNotPremultiplied", VG_TILE_REPEAT, {0, 1, 2, 0, 1, 2, 0, 1, 2}, VG_FALSE},
    {"FillNotPremultiplied", VG_TILE_FILL, {-1, -1, -1, 0, 1, 2, -1, -1, -1}, VG_FALSE},
};

class PatternTilingTest : public RowTest<TilingRow, PatternDrawTest> {};

// Three texels at paint offset 6: surface columns 3..11 show pattern columns
// -3..5, one texel each (a whole-pixel offset samples texel centres).
ROW_TEST(PatternTilingTest, ColumnsAroundThePatternFollowItsTiling) {
  const TilingRow& row = GetParam();
  init(14, 2, VG_FALSE, row.premultiplied);
  usePattern(image(VG_sRGBA_8888, 3, 1, {kTexels[0], kTexels[1], kTexels[2]}), row.tiling);
  const VGfloat fill[4] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f};
  vgSetfv(VG_TILE_FILL_COLOR, 4, fill);
  paintOffset(6, 0);
  fillSurface();
  for (int y = 0; y < 2; ++y) {
    for (int c = -3; c <= 5; ++c) {
      const int texel = row.expected[c + 3];
      // Row 0 of the pattern is its only row: row 1 is outside it.
      const bool outside = texel < 0 || (y == 1 && row.tiling == VG_TILE_FILL);
      EXPECT_EQ(at(6 + c, y), outside ? kSurfaceFill : kSurfaceTexels[texel]) << "column " << c << " row " << y;
    }
  }
}

INSTANTIATE_ROWS(Modes, PatternTilingTest, kTilingRows);

// Halfway between a black and a white texel, bilinear filtering gives 0x7F
// in each colour channel; at texel centres the texels themselves.
TEST_F(PatternDrawTest, BilinearHalfwayBetweenBlackAndWhite) {
  init(3, 1);
  usePattern(image(VG_sRGBA_8888, 2, 1, {0x000000FFu, 0xFFFFFFFFu}), VG_TILE_PAD);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  // Pixel centre 0.5 maps to pattern x 1.0, the border of the two texels.
  paintOffset(-0.5f, 0);
  fillSurface();
  EXPECT_EQ(at(0, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(at(1, 0), 0xFFFFFFFFu);  // pattern x 2.0: white padded
  // The same offset without filtering takes the texel the centre is in.
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
  vgClear(0, 0, 3, 1);
  fillSurface();
  EXPECT_EQ(at(0, 0), 0xFFFFFFFFu);
  // Only the image's allowed qualities filter.
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  ImageData data = imageData(VG_sRGBA_8888, 2, 1);
  data.setPixel(0, 0, 0x000000FFu);
  data.setPixel(1, 0, 0xFFFFFFFFu);
  VGImage nearestOnly = imageFromData(data, VG_IMAGE_QUALITY_NONANTIALIASED);
  VGPaint paint = patternPaint(nearestOnly, VG_TILE_PAD);
  vgClear(0, 0, 3, 1);
  fillSurface();
  EXPECT_EQ(at(0, 0), 0xFFFFFFFFu);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(paint);
  vgDestroyImage(nearestOnly);
}

// An opaque alpha-only pattern draws full alpha, with and without
// filtering, on both surface kinds.
struct OpaqueAlphaRow {
  const char* name;
  VGImageFormat format;
  u32 texel;
  VGfloat offsetX, offsetY;
  VGboolean premultiplied;
};
PRINT_ROW_BY_NAME(OpaqueAlphaRow)

const OpaqueAlphaRow kOpaqueAlphaRows[] = {
    {"A8Nearest", VG_A_8, 0xFFu, 2, 1, VG_TRUE},
    {"A8Bilinear", VG_A_8, 0xFFu, 0.25f, 0.625f, VG_TRUE},
    {"A8BilinearNotPremultiplied", VG_A_8, 0xFFu, 0.25f, 0.625f, VG_FALSE},
    {"A4Bilinear", VG_A_4, 0xFu, 0.375f, 0.5f, VG_TRUE},
    {"A1Bilinear", VG_A_1, 1u, 0.75f, 0.125f, VG_TRUE},
};

class OpaqueAlphaPatternTest : public RowTest<OpaqueAlphaRow, PatternDrawTest> {};

ROW_TEST(OpaqueAlphaPatternTest, DrawsAlpha255) {
  const OpaqueAlphaRow& row = GetParam();
  init(8, 8, VG_FALSE, row.premultiplied);
  usePattern(image(row.format, 3, 3, std::vector<u32>(9, row.texel)), VG_TILE_REPEAT);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  paintOffset(row.offsetX, row.offsetY);
  fillSurface();
  EXPECT_EQ(countPixels(0xFFFFFFFFu), 64);
}

INSTANTIATE_ROWS(Formats, OpaqueAlphaPatternTest, kOpaqueAlphaRows);

// Under a colour transform every texel, and the fill colour outside the
// image, is scaled and biased once.
TEST_F(PatternDrawTest, ColourTransformAppliesToTexelsAndFillColour) {
  init(4, 1);
  usePattern(image(VG_sRGBA_8888, 2, 1, {0xC8649600u | 0xFFu, 0x10F00AFFu}), VG_TILE_FILL);
  const VGfloat fill[4] = {1.0f, 0.0f, 0.5f, 1.0f};  // packed 255, 0, 128
  vgSetfv(VG_TILE_FILL_COLOR, 4, fill);
  // Red halved, green raised by a quarter (64), alpha kept.
  const VGfloat transform[8] = {0.5f, 1.0f, 1.0f, 1.0f, 0.0f, 0.25f, 0.0f, 0.0f};
  vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, transform);
  vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
  paintOffset(1, 0);
  fillSurface();
  const u32 expected[4] = {
      0xFF7F4080u,  // fill: 255 / 2, 0 + 64, 128
      0xFF64A496u,  // 0xC8 / 2, 0x64 + 64, 0x96
      0xFF08FF0Au,  // 0x10 / 2, 0xF0 + 64 clamped, 0x0A
      0xFF7F4080u,
  };
  for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, 0), expected[x]) << x;
  vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
}

// Texels move between colour spaces on the way to the surface.
struct ColourSpaceRow {
  const char* name;
  VGImageFormat format;
  u32 texel;
  VGboolean linearSurface;
  u32 channel;       // 8-bit value of the image's red channel
  const u32* table;  // its conversion, or null for none
};
PRINT_ROW_BY_NAME(ColourSpaceRow)

const ColourSpaceRow kColourSpaceRows[] = {
    {"LinearOnSrgb", VG_lRGBA_8888, 0x010000FFu, VG_FALSE, 1, linearToSrgbTable},
    {"LinearMidOnSrgb", VG_lRGBA_8888, 0x800000FFu, VG_FALSE, 0x80, linearToSrgbTable},
    {"LinearPreOnSrgb", VG_lARGB_8888_PRE, 0xFF400000u, VG_FALSE, 0x40, linearToSrgbTable},
    {"LinearLuminanceOnSrgb", VG_lL_8, 0x40u, VG_FALSE, 0x40, linearToSrgbTable},
    {"SrgbOnLinear", VG_sRGBA_8888, 0x400000FFu, VG_TRUE, 0x40, srgbToLinearTable},
    {"Srgb565OnLinear", VG_sRGB_565, 16u << 11, VG_TRUE, 131, srgbToLinearTable},
    {"LinearOnLinear", VG_lRGBA_8888, 0x400000FFu, VG_TRUE, 0x40, nullptr},
    {"SrgbOnSrgb", VG_sRGBA_8888, 0x400000FFu, VG_FALSE, 0x40, nullptr},
};

class PatternColourSpaceTest : public RowTest<ColourSpaceRow, PatternDrawTest> {};

ROW_TEST(PatternColourSpaceTest, TexelsAreConvertedToTheSurface) {
  const ColourSpaceRow& row = GetParam();
  init(2, 2, row.linearSurface);
  usePattern(image(row.format, 1, 1, {row.texel}), VG_TILE_REPEAT);
  fillSurface();
  const u32 red = row.table ? row.table[row.channel] : row.channel;
  // The luminance formats carry the value in every colour channel.
  const u32 grey = row.format == VG_lL_8 ? red : 0;
  const u32 want = 0xFF000000u | red << 16 | grey << 8 | grey;
  EXPECT_EQ(countPixels(want), 4) << std::hex << at(0, 0) << " want " << want;
  if (row.table) {
    EXPECT_NE(red, row.channel);
  }
}

INSTANTIATE_ROWS(Formats, PatternColourSpaceTest, kColourSpaceRows);

// The tile fill colour is an sRGB colour whatever the pattern's format: a
// grey one reaches an sRGB surface as that grey from the grey formats of
// either colour space (to within the rounding of the 8-bit tables).
TEST_F(PatternDrawTest, TileFillColourKeepsItsGreyInEveryGreyFormat) {
  for (VGImageFormat format : {VG_sL_8, VG_lL_8}) {
    init(4, 1);
    usePattern(image(format, 1, 1, {0u}), VG_TILE_FILL);
    const VGfloat grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    vgSetfv(VG_TILE_FILL_COLOR, 4, grey);
    paintOffset(2, 0);
    fillSurface();
    const u32 pixel = at(0, 0);
    EXPECT_EQ(pixel >> 24, 0xFFu) << format;
    for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFFu), 128, 2) << format;
    EXPECT_EQ(at(2, 0), 0xFF000000u) << format << ": the black texel";
  }
}

// REPEAT patterns of the surface's own format at unit scale are copied by
// address; any other format goes through the sampler. With unfiltered
// sampling the two give the same pixels, partial coverage, both blends and
// both surface kinds included.
struct CopyRow {
  const char* name;
  VGboolean premultiplied;
  VGImageFormat surfaceFormat;  // the copied pattern's format
  VGImageFormat otherFormat;    // the same texels, sampled
  VGBlendMode blend;
  VGfloat offsetX, offsetY;
  int width, height;  // of the pattern
};
PRINT_ROW_BY_NAME(CopyRow)

// The 16-wide patterns run four texels at a time inside a row of the
// pattern and wrap within a group of four at its end.
const CopyRow kCopyRows[] = {
    {"PreSrcOver", VG_TRUE, VG_sARGB_8888_PRE, VG_sRGBA_8888_PRE, VG_BLEND_SRC_OVER, 3, -2, 5, 3},
    {"PreSrc", VG_TRUE, VG_sARGB_8888_PRE, VG_sRGBA_8888_PRE, VG_BLEND_SRC, -7, 5, 5, 3},
    {"PreSrcOverQuarter", VG_TRUE, VG_sARGB_8888_PRE, VG_sRGBA_8888_PRE, VG_BLEND_SRC_OVER, 2.25f, 1.75f, 5, 3},
    {"PreSrcOverWide", VG_TRUE, VG_sARGB_8888_PRE, VG_sRGBA_8888_PRE, VG_BLEND_SRC_OVER, -5, 2, 16, 4},
    {"PreSrcOverWideOdd", VG_TRUE, VG_sARGB_8888_PRE, VG_sRGBA_8888_PRE, VG_BLEND_SRC_OVER, 6.5f, -1, 13, 2},
    {"PreSrcWide", VG_TRUE, VG_sARGB_8888_PRE, VG_sRGBA_8888_PRE, VG_BLEND_SRC, 9, 3, 16, 4},
    {"StraightSrcOver", VG_FALSE, VG_sARGB_8888, VG_sRGBA_8888, VG_BLEND_SRC_OVER, 1, 9, 5, 3},
    {"StraightSrc", VG_FALSE, VG_sARGB_8888, VG_sRGBA_8888, VG_BLEND_SRC, -0.75f, 0.5f, 5, 3},
};

// Random straight or premultiplied ARGB words (colour within alpha), and the
// same pixels in RGBA order.
void randomTexels(std::mt19937* rng, size_t count, VGboolean premultiplied, std::vector<u32>* argb,
                  std::vector<u32>* rgba) {
  argb->resize(count);
  rgba->resize(count);
  for (size_t i = 0; i < count; ++i) {
    const u32 a = (*rng)() % 256u;
    const u32 limit = premultiplied ? a : 255u;
    const u32 r = limit ? (*rng)() % (limit + 1) : 0, g = limit ? (*rng)() % (limit + 1) : 0,
              b = limit ? (*rng)() % (limit + 1) : 0;
    (*argb)[i] = a << 24 | r << 16 | g << 8 | b;
    (*rgba)[i] = r << 24 | g << 16 | b << 8 | a;
  }
}

// Two shapes with edges of every slope and runs of full coverage.
const Shape kCopyShapes = {{{1.3f, 0.7f}, {27.6f, 3.2f}, {20.1f, 17.9f}, {4.4f, 12.5f}},
                           {{9.5f, 2.5f}, {15.5f, 5.25f}, {11, 14.75f}}};

class PatternCopyTest : public RowTest<CopyRow, PatternDrawTest> {};

ROW_TEST(PatternCopyTest, CopiesWhatTheSamplerGives) {
  const CopyRow& row = GetParam();
  std::mt19937 rng(77);
  std::vector<u32> texels, rgba;
  randomTexels(&rng, static_cast<size_t>(row.width * row.height), row.premultiplied, &texels, &rgba);
  std::vector<u32> drawn[2];
  for (int pass = 0; pass < 2; ++pass) {
    init(30, 20, VG_FALSE, row.premultiplied);
    vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
    const VGfloat backdrop[4] = {0.2f, 0.6f, 0.4f, 0.7f};
    vgSetfv(VG_CLEAR_COLOR, 4, backdrop);
    vgClear(0, 0, 30, 20);
    vgSeti(VG_BLEND_MODE, row.blend);
    usePattern(pass == 0 ? image(row.surfaceFormat, row.width, row.height, texels)
                         : image(row.otherFormat, row.width, row.height, rgba),
               VG_TILE_REPEAT);
    paintOffset(row.offsetX, row.offsetY);
    VGPath path = makePolygonPath(kCopyShapes);
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    drawn[pass] = snapshot();
  }
  int differ = 0;
  for (size_t i = 0; i < drawn[0].size(); ++i) differ += drawn[0][i] != drawn[1][i];
  EXPECT_EQ(differ, 0);
  EXPECT_GT(countPixels(drawn[0][0]), 0);  // the backdrop shows around the shapes
}

INSTANTIATE_ROWS(Draws, PatternCopyTest, kCopyRows);

// REPEAT patterns of the surface's own format under any affine transform
// read their texels in place; the same texels in another format go through
// the sampler. Both give the same pixels under random rotations, scales,
// shears and translations (far ones too, where pattern coordinates are
// negative or near the end of their range), at both filterings, both
// blends, power-of-two sizes and others, whole images and children of
// larger ones.
struct RepeatReadRow {
  const char* name;
  VGImageQuality quality;
  VGBlendMode blend;
  int width, height;
  float reach;  // largest translation
  bool child;   // the pattern is the window at (2, 1) of an image 3 wider and 2 taller
};
PRINT_ROW_BY_NAME(RepeatReadRow)

const RepeatReadRow kRepeatReadRows[] = {
    {"NearestSrcOverSquare", VG_IMAGE_QUALITY_NONANTIALIASED, VG_BLEND_SRC_OVER, 8, 8, 40, false},
    {"NearestSrcOdd", VG_IMAGE_QUALITY_NONANTIALIASED, VG_BLEND_SRC, 5, 3, 40, false},
    {"NearestSrcOverOddFar", VG_IMAGE_QUALITY_NONANTIALIASED, VG_BLEND_SRC_OVER, 7, 6, 30000, false},
    {"NearestSrcOverChild", VG_IMAGE_QUALITY_NONANTIALIASED, VG_BLEND_SRC_OVER, 4, 4, 40, true},
    {"BilinearSrcOverSquare", VG_IMAGE_QUALITY_BETTER, VG_BLEND_SRC_OVER, 16, 4, 40, false},
    {"BilinearSrcOdd", VG_IMAGE_QUALITY_FASTER, VG_BLEND_SRC, 5, 3, 40, false},
    {"BilinearSrcOverOddFar", VG_IMAGE_QUALITY_BETTER, VG_BLEND_SRC_OVER, 3, 5, 30000, false},
    {"BilinearSrcOverSquareFar", VG_IMAGE_QUALITY_BETTER, VG_BLEND_SRC_OVER, 4, 2, 30000, false},
    {"BilinearSrcChild", VG_IMAGE_QUALITY_BETTER, VG_BLEND_SRC, 4, 2, 40, true},
    {"BilinearSrcOverOddChild", VG_IMAGE_QUALITY_BETTER, VG_BLEND_SRC_OVER, 5, 3, 40, true},
};

class PatternRepeatReadTest : public RowTest<RepeatReadRow, PatternDrawTest> {};

ROW_TEST(PatternRepeatReadTest, ReadsWhatTheSamplerGives) {
  const RepeatReadRow& row = GetParam();
  std::mt19937 rng(static_cast<u32>(row.width * 131 + row.height));
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const int storedWidth = row.child ? row.width + 3 : row.width;
  const int storedHeight = row.child ? row.height + 2 : row.height;
  std::vector<u32> texels, rgba;
  randomTexels(&rng, static_cast<size_t>(storedWidth * storedHeight), VG_TRUE, &texels, &rgba);
  for (int draw = 0; draw < 8; ++draw) {
    // A rotation, a scale of 1/4 to 4 on each axis, a shear and a
    // translation.
    const float angle = 3.14159265f * unit(rng);
    const float sx = std::exp2(2.0f * unit(rng)), sy = std::exp2(2.0f * unit(rng)), shear = unit(rng);
    const float c = std::cos(angle), s = std::sin(angle);
    const VGfloat matrix[9] = {
        c * sx, s * sx, 0, (c * shear - s) * sy, (s * shear + c) * sy, 0, row.reach * unit(rng), row.reach * unit(rng),
        1};
    std::vector<u32> drawn[2];
    for (int pass = 0; pass < 2; ++pass) {
      init(30, 20);
      vgSeti(VG_IMAGE_QUALITY, row.quality);
      const VGfloat backdrop[4] = {0.2f, 0.6f, 0.4f, 0.7f};
      vgSetfv(VG_CLEAR_COLOR, 4, backdrop);
      vgClear(0, 0, 30, 20);
      vgSeti(VG_BLEND_MODE, row.blend);
      VGImage stored = pass == 0 ? image(VG_sARGB_8888_PRE, storedWidth, storedHeight, texels)
                                 : image(VG_sRGBA_8888_PRE, storedWidth, storedHeight, rgba);
      if (row.child) stored = childImage(stored, 2, 1, row.width, row.height);
      usePattern(stored, VG_TILE_REPEAT);
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
      vgLoadMatrix(matrix);
      VGPath path = makePolygonPath(kCopyShapes);
      vgDrawPath(path, VG_FILL_PATH);
      vgDestroyPath(path);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      drawn[pass] = snapshot();
    }
    int differ = 0;
    for (size_t i = 0; i < drawn[0].size(); ++i) differ += drawn[0][i] != drawn[1][i];
    EXPECT_EQ(differ, 0) << "draw " << draw;
    // The texels show: the shapes hold more than the backdrop and one word.
    std::vector<u32> words = drawn[0];
    std::sort(words.begin(), words.end());
    EXPECT_GT(std::unique(words.begin(), words.end()) - words.begin(), 10) << "draw " << draw;
  }
}

INSTANTIATE_ROWS(Draws, PatternRepeatReadTest, kRepeatReadRows);

// A copied pattern takes its texels whole at the truncated position: moved
// by -0.75 it shows column (x + 1) mod 4 even at the best quality; moved by
// 1, pixel 0 shows the last column, in the surface's format and in another.
TEST_F(PatternDrawTest, CopiedTexelsAreTakenWholeAtTheTruncatedPosition) {
  const std::vector<u32> argb = {0xFF000010u, 0xFF000020u, 0xFF000030u, 0xFF000040u};
  const std::vector<u32> rgba = {0x000010FFu, 0x000020FFu, 0x000030FFu, 0x000040FFu};
  struct Case {
    VGImageFormat format;
    VGfloat offset;
    VGImageQuality quality;
    int firstColumn;  // the column pixel 0 shows; pixel x shows the next ones
  };
  for (const Case& c : {Case{VG_sARGB_8888_PRE, -0.75f, VG_IMAGE_QUALITY_BETTER, 1},
                        Case{VG_sARGB_8888_PRE, 1, VG_IMAGE_QUALITY_BETTER, 3},
                        Case{VG_sRGBA_8888, 1, VG_IMAGE_QUALITY_NONANTIALIASED, 3}}) {
    init(8, 1);
    vgSeti(VG_IMAGE_QUALITY, c.quality);
    usePattern(image(c.format, 4, 1, c.format == VG_sARGB_8888_PRE ? argb : rgba), VG_TILE_REPEAT);
    paintOffset(c.offset, 0);
    fillSurface();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), argb[static_cast<size_t>((x + c.firstColumn) % 4)]) << x;
  }
}

// A pattern moved far (beyond 2^15 pixels, where 16.16 positions no longer
// hold it) repeats as it does near the origin, by every way of reading it:
// copied (the surface's format, moved only), read in place (the surface's
// format, stretched vertically) and sampled (another format).
struct FarRow {
  const char* name;
  VGImageFormat format;
  VGint tiling;
  VGfloat offset;  // the paint's translation along x
  VGfloat scaleY;
};
PRINT_ROW_BY_NAME(FarRow)

const FarRow kFarRows[] = {
    {"CopiedLeft", VG_sARGB_8888_PRE, VG_TILE_REPEAT, -70000.0f, 1.0f},
    {"CopiedRight", VG_sARGB_8888_PRE, VG_TILE_REPEAT, 1e6f, 1.0f},
    {"ReadLeft", VG_sARGB_8888_PRE, VG_TILE_REPEAT, -70000.0f, 2.0f},
    {"ReadRight", VG_sARGB_8888_PRE, VG_TILE_REPEAT, 1e6f, 2.0f},
    {"SampledLeft", VG_sRGBA_8888, VG_TILE_REPEAT, -70000.0f, 1.0f},
    {"SampledRight", VG_sRGBA_8888, VG_TILE_REPEAT, 1e6f, 1.0f},
    {"ReflectedLeft", VG_sRGBA_8888, VG_TILE_REFLECT, -70003.0f, 1.0f},
    {"ReflectedRight", VG_sRGBA_8888, VG_TILE_REFLECT, 1e6f, 1.0f},
};

class PatternFarTest : public RowTest<FarRow, PatternDrawTest> {};

ROW_TEST(PatternFarTest, RepeatsAsNearTheOrigin) {
  const FarRow& row = GetParam();
  constexpr int kWidth = 7, kPixels = 20;
  init(kPixels, 1);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
  std::vector<u32> argb(kWidth), texels(kWidth);
  for (int c = 0; c < kWidth; ++c) {
    argb[static_cast<size_t>(c)] = 0xFF000000u | static_cast<u32>(0x10 * (c + 1));
    texels[static_cast<size_t>(c)] =
        row.format == VG_sRGBA_8888 ? static_cast<u32>(0x10 * (c + 1)) << 8 | 0xFFu : argb[static_cast<size_t>(c)];
  }
  usePattern(image(row.format, kWidth, 1, texels), row.tiling);
  paintOffset(row.offset, 0);
  vgScale(1.0f, row.scaleY);
  fillSurface();
  const long period = row.tiling == VG_TILE_REFLECT ? 2 * kWidth : kWidth;
  for (int x = 0; x < kPixels; ++x) {
    // The pattern column under the pixel centre, x + 0.5 - offset.
    const long t =
        ((static_cast<long>(std::floor(x + 0.5 - static_cast<double>(row.offset))) % period) + period) % period;
    const long column = t < kWidth ? t : period - 1 - t;
    EXPECT_EQ(at(x, 0), argb[static_cast<size_t>(column)]) << "pixel " << x;
  }
}

INSTANTIATE_ROWS(Offsets, PatternFarTest, kFarRows);

// On a non-premultiplied surface a copied texel under Src arrives unchanged.
TEST_F(PatternDrawTest, CopiedTexelKeepsItsWordOnAStraightSurface) {
  init(3, 2, VG_FALSE, VG_FALSE);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  usePattern(image(VG_sARGB_8888, 1, 1, {0x80FF8040u}), VG_TILE_REPEAT);
  fillSurface();
  EXPECT_EQ(countPixels(0x80FF8040u), 6);
}
}  // namespace
