// Glyph drawing read back from the surface: where path and image glyphs
// land under the glyph-user-to-surface matrix (never the path or image
// matrix), which paint modes draw what, glyphs without objects, runs of
// glyphs with adjustments, calls that draw nothing (a missing glyph, a
// singular or overflowing matrix, a NaN adjustment), the values a glyph
// keeps of infinite and NaN input, and the order of the glyph origin's
// advance. Every row states the whole surface and the glyph origin after
// the call. A second table checks that a glyph draws exactly what vgDrawPath
// or vgDrawImage draws under the same matrix, paints and image mode.
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "test_support.h"

namespace {

constexpr int kSize = 32;
constexpr u32 kRed = 0xFFFF0000u;   // the fill paint, premultiplied ARGB
constexpr u32 kBlue = 0xFF0000FFu;  // the stroke paint
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The glyphs of every row's font.
enum : VGuint {
  kRect = 1,   // the rectangle (0, 0)-(6, 4), glyph origin (1, 1), escapement (7, 1)
  kEmpty = 2,  // path 0, escapement (5, 2)
  kImage = 3,  // the 5x4 image, glyph origin (1, 2), escapement (7, 0)
  kSmall = 4,  // the rectangle (0, 0)-(3, 2), glyph origin (0, 0), escapement (5, 0)
  kThree = 8,  // path 0, escapement (3, 0)
  kSpare = 9,  // set by rows that need more
};

struct Scene {
  VGFont font = VG_INVALID_HANDLE;
  VGPath rect = VG_INVALID_HANDLE;
  VGPath small = VG_INVALID_HANDLE;
  VGImage image = VG_INVALID_HANDLE;
  ImageData imageData = ::imageData(VG_sARGB_8888_PRE, 5, 4);
};

// The expected surface: premultiplied ARGB words, row 0 the lowest.
struct Picture {
  std::vector<u32> words = std::vector<u32>(kSize * kSize, 0u);
  void box(int x0, int y0, int x1, int y1, u32 color) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) words[y * kSize + x] = color;
  }
  // The rectangle filled red inside a blue band 2 wide around its edges
  // (the stroke is drawn over the fill).
  void filledAndStroked(int x0, int y0, int x1, int y1, bool fill) {
    box(x0 - 1, y0 - 1, x1 + 1, y1 + 1, kBlue);
    box(x0 + 1, y0 + 1, x1 - 1, y1 - 1, fill ? kRed : 0u);
  }
  // The image with its lower left corner at (x, y), each texel a
  // scale x scale square.
  void image(const ImageData& data, int x, int y, int scale) {
    for (int ty = 0; ty < data.height * scale; ++ty)
      for (int tx = 0; tx < data.width * scale; ++tx)
        words[(y + ty) * kSize + x + tx] = data.pixel(tx / scale, ty / scale);
  }
};

// Loads the glyph-user-to-surface matrix given in rows.
void glyphMatrix(std::initializer_list<VGfloat> rows) {
  const std::vector<VGfloat> m(rows);
  loadMatrixRows(VG_MATRIX_GLYPH_USER_TO_SURFACE, m.data());
}

void drawOne(const Scene& s, VGuint index, VGbitfield modes) { vgDrawGlyph(s.font, index, modes, VG_FALSE); }
void drawMany(const Scene& s, std::vector<VGuint> indices, const VGfloat* x, const VGfloat* y, VGbitfield modes) {
  vgDrawGlyphs(s.font, static_cast<VGint>(indices.size()), indices.data(), x, y, modes, VG_FALSE);
}

struct DrawRow {
  const char* name;
  std::function<void(Scene&)> prepare;  // after the common state: matrices, origin, glyphs
  std::function<void(Scene&)> draw;
  std::function<void(Picture&, const Scene&)> expect;  // on the blank surface
  float originX, originY;                              // VG_GLYPH_ORIGIN afterwards (NaN for NaN)
  VGErrorCode error;
};

void PrintTo(const DrawRow& row, std::ostream* os) { *os << row.name; }

const auto kNothing = [](Picture&, const Scene&) {};
const auto kNoPreparation = [](Scene&) {};

// The common glyph origin is (5, 6): the rectangle glyph lands at
// (5, 6) - (1, 1) = (4, 5), the image glyph at (5, 6) - (1, 2) = (4, 4).
const DrawRow kDrawRows[] = {
    {"PathIdentity", kNoPreparation, [](Scene& s) { drawOne(s, kRect, VG_FILL_PATH); },
     [](Picture& p, const Scene&) { p.box(4, 5, 10, 9, kRed); }, 12, 7, VG_NO_ERROR},
    // (x, y) -> (2x + 1, 2y + 2) of (4, 5)-(10, 9).
    {"PathTranslateAndScale",
     [](Scene&) {
       glyphMatrix({2, 0, 1, 0, 2, 2, 0, 0, 1});
     },
     [](Scene& s) { drawOne(s, kRect, VG_FILL_PATH); }, [](Picture& p, const Scene&) { p.box(9, 12, 21, 20, kRed); },
     12, 7, VG_NO_ERROR},
    // (x, y) -> (30 - y, x) of (4, 5)-(10, 9).
    {"PathQuarterTurn",
     [](Scene&) {
       glyphMatrix({0, -1, 30, 1, 0, 0, 0, 0, 1});
     },
     [](Scene& s) { drawOne(s, kRect, VG_FILL_PATH); }, [](Picture& p, const Scene&) { p.box(21, 4, 25, 10, kRed); },
     12, 7, VG_NO_ERROR},
    {"PathStroke", kNoPreparation, [](Scene& s) { drawOne(s, kRect, VG_STROKE_PATH); },
     [](Picture& p, const Scene&) { p.filledAndStroked(4, 5, 10, 9, false); }, 12, 7, VG_NO_ERROR},
    {"PathFillAndStroke", kNoPreparation, [](Scene& s) { drawOne(s, kRect, VG_FILL_PATH | VG_STROKE_PATH); },
     [](Picture& p, const Scene&) { p.filledAndStroked(4, 5, 10, 9, true); }, 12, 7, VG_NO_ERROR},
    {"PathWithoutPaintModes", kNoPreparation, [](Scene& s) { drawOne(s, kRect, 0); }, kNothing, 12, 7, VG_NO_ERROR},
    {"PathlessGlyph", kNoPreparation, [](Scene& s) { drawOne(s, kEmpty, VG_FILL_PATH | VG_STROKE_PATH); }, kNothing, 10,
     8, VG_NO_ERROR},
    {"HintedPath",
     [](Scene& s) {
       setPathGlyph(s.font, kSpare, s.rect, 1, 1, 7, 1, VG_TRUE);
       glyphMatrix({2, 0, 1, 0, 2, 2, 0, 0, 1});
     },
     [](Scene& s) { drawOne(s, kSpare, VG_FILL_PATH); }, [](Picture& p, const Scene&) { p.box(9, 12, 21, 20, kRed); },
     12, 7, VG_NO_ERROR},
    {"ImageWholePixel", kNoPreparation, [](Scene& s) { drawOne(s, kImage, VG_FILL_PATH); },
     [](Picture& p, const Scene& s) { p.image(s.imageData, 4, 4, 1); }, 12, 6, VG_NO_ERROR},
    {"ImageByStrokePaintMode", kNoPreparation, [](Scene& s) { drawOne(s, kImage, VG_STROKE_PATH); },
     [](Picture& p, const Scene& s) { p.image(s.imageData, 4, 4, 1); }, 12, 6, VG_NO_ERROR},
    // (x, y) -> (2x, 2y) of (4, 4).
    {"ImageScaled",
     [](Scene&) {
       glyphMatrix({2, 0, 0, 0, 2, 0, 0, 0, 1});
       vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
     },
     [](Scene& s) { drawOne(s, kImage, VG_FILL_PATH); },
     [](Picture& p, const Scene& s) { p.image(s.imageData, 8, 8, 2); }, 12, 6, VG_NO_ERROR},
    {"ImageWithoutPaintModes", kNoPreparation, [](Scene& s) { drawOne(s, kImage, 0); }, kNothing, 12, 6, VG_NO_ERROR},
    // Each glyph at the origin, which then advances by adjustment plus
    // escapement: x 2, 2 + 1 + 5 = 8, 8 + 2 + 5 = 15, 15 + 0 + 5 = 20.
    {"RunWithXAdjustments", [](Scene&) { setGlyphOrigin(2, 3); },
     [](Scene& s) {
       const VGfloat x[3] = {1, 2, 0};
       drawMany(s, {kSmall, kSmall, kSmall}, x, nullptr, VG_FILL_PATH);
     },
     [](Picture& p, const Scene&) {
       p.box(2, 3, 5, 5, kRed);
       p.box(8, 3, 11, 5, kRed);
       p.box(15, 3, 18, 5, kRed);
     },
     20, 3, VG_NO_ERROR},
    {"RunWithYAdjustments", [](Scene&) { setGlyphOrigin(2, 3); },
     [](Scene& s) {
       const VGfloat y[3] = {3, 5, 0};
       drawMany(s, {kSmall, kSmall, kSmall}, nullptr, y, VG_FILL_PATH);
     },
     [](Picture& p, const Scene&) {
       p.box(2, 3, 5, 5, kRed);
       p.box(7, 6, 10, 8, kRed);
       p.box(12, 11, 15, 13, kRed);
     },
     17, 11, VG_NO_ERROR},
    // The rectangle at (1, 1) - (1, 1), the image at (8, 2) - (1, 2), the
    // pathless glyph, the small one at (20, 4).
    {"RunOfEveryKind", [](Scene&) { setGlyphOrigin(1, 1); },
     [](Scene& s) {
       drawMany(s, {kRect, kImage, kEmpty, kSmall}, nullptr, nullptr, VG_FILL_PATH);
     },
     [](Picture& p, const Scene& s) {
       p.box(0, 0, 6, 4, kRed);
       p.image(s.imageData, 7, 0, 1);
       p.box(20, 4, 23, 6, kRed);
     },
     25, 4, VG_NO_ERROR},
    {"RunWithoutPaintModes", kNoPreparation,
     [](Scene& s) {
       drawMany(s, {kRect, kImage}, nullptr, nullptr, 0);
     },
     kNothing, 19, 7, VG_NO_ERROR},
    {"RunWithAMissingGlyph", [](Scene&) { setGlyphOrigin(2, 3); },
     [](Scene& s) {
       drawMany(s, {kSmall, 99, kSmall}, nullptr, nullptr, VG_FILL_PATH);
     },
     kNothing, 2, 3, VG_ILLEGAL_ARGUMENT_ERROR},
    {"SingularMatrix",
     [](Scene&) {
       glyphMatrix({0, 0, 3, 0, 0, 4, 0, 0, 1});
     },
     [](Scene& s) { drawOne(s, kRect, VG_FILL_PATH); }, kNothing, 5, 6, VG_NO_ERROR},
    {"SingularMatrixRun",
     [](Scene&) {
       glyphMatrix({1, 2, 0, 2, 4, 0, 0, 0, 1});
     },
     [](Scene& s) {
       drawMany(s, {kSmall, kImage, kEmpty}, nullptr, nullptr, VG_FILL_PATH);
     },
     kNothing, 5, 6, VG_NO_ERROR},
    {"SingularMatrixWithoutPaintModes",
     [](Scene&) {
       glyphMatrix({0, 0, 0, 0, 0, 0, 0, 0, 1});
     },
     [](Scene& s) { drawOne(s, kImage, 0); }, kNothing, 5, 6, VG_NO_ERROR},
    // FLT_MAX less -FLT_MAX overflows: nothing is drawn; the origin still
    // advances, (7 + FLT_MAX) rounding to FLT_MAX.
    {"OverflowingPathOrigin",
     [](Scene& s) {
       setPathGlyph(s.font, kSpare, s.rect, -FLT_MAX, 1, 7, 1);
       setGlyphOrigin(FLT_MAX, 6);
     },
     [](Scene& s) { drawOne(s, kSpare, VG_FILL_PATH | VG_STROKE_PATH); }, kNothing, FLT_MAX, 7, VG_NO_ERROR},
    {"OverflowingImageOrigin",
     [](Scene& s) {
       setImageGlyph(s.font, kSpare, s.image, -FLT_MAX, 0, 1, 0);
       setGlyphOrigin(FLT_MAX, 6);
     },
     [](Scene& s) { drawOne(s, kSpare, VG_FILL_PATH); }, kNothing, FLT_MAX, 6, VG_NO_ERROR},
    // 4 x 1e38 overflows in the drawing matrix though the origin does not.
    {"OverflowingMatrix",
     [](Scene&) {
       glyphMatrix({4, 0, 0, 0, 4, 0, 0, 0, 1});
       setGlyphOrigin(1e38f, 2);
     },
     [](Scene& s) {
       drawMany(s, {kSmall, kImage}, nullptr, nullptr, VG_FILL_PATH);
     },
     kNothing, 1e38f, 2, VG_NO_ERROR},
    // The first glyph draws, then the origin becomes NaN and the second
    // draws nothing.
    {"NaNAdjustment", [](Scene&) { setGlyphOrigin(2, 3); },
     [](Scene& s) {
       const VGfloat x[2] = {kNaN, 0};
       drawMany(s, {kSmall, kSmall}, x, nullptr, VG_FILL_PATH);
     },
     [](Picture& p, const Scene&) { p.box(2, 3, 5, 5, kRed); }, kNaN, 3, VG_NO_ERROR},
    {"NaNAdjustmentOfAnImage", [](Scene&) { setGlyphOrigin(5, 6); },
     [](Scene& s) {
       const VGfloat y[2] = {kNaN, 0};
       drawMany(s, {kImage, kImage}, nullptr, y, VG_FILL_PATH);
     },
     [](Picture& p, const Scene& s) { p.image(s.imageData, 4, 4, 1); }, 19, kNaN, VG_NO_ERROR},
    // A glyph keeps -infinity as -FLT_MAX and NaN as 0: at origin
    // (-FLT_MAX, 6) it lands at (0, 6), and its escapement (FLT_MAX, 0)
    // brings the origin back to x 0.
    {"InfiniteAndNaNGlyphValues",
     [](Scene& s) {
       setPathGlyph(s.font, kSpare, s.rect, -kInf, kNaN, kInf, kNaN);
       setGlyphOrigin(-FLT_MAX, 6);
     },
     [](Scene& s) { drawOne(s, kSpare, VG_FILL_PATH); }, [](Picture& p, const Scene&) { p.box(0, 6, 6, 10, kRed); }, 0,
     6, VG_NO_ERROR},
    {"InfiniteImageGlyphValues",
     [](Scene& s) {
       setImageGlyph(s.font, kSpare, s.image, kNaN, kInf, -kInf, kNaN);
       setGlyphOrigin(3, FLT_MAX);
     },
     [](Scene& s) { drawOne(s, kSpare, VG_FILL_PATH); },
     [](Picture& p, const Scene& s) { p.image(s.imageData, 3, 0, 1); }, -FLT_MAX, FLT_MAX, VG_NO_ERROR},
    // The advance is (adjustment + escapement) + origin in floats: 1e8 + 3
    // rounds back to 1e8, 1e8 + (3 + 3) to 100000008.
    {"AdvanceOfOneGlyph", [](Scene&) { setGlyphOrigin(1e8f, 0); }, [](Scene& s) { drawOne(s, kThree, VG_FILL_PATH); },
     kNothing, 1e8f, 0, VG_NO_ERROR},
    {"AdvanceWithAnAdjustment", [](Scene&) { setGlyphOrigin(1e8f, 0); },
     [](Scene& s) {
       const VGfloat x[1] = {3};
       drawMany(s, {kThree}, x, nullptr, VG_FILL_PATH);
     },
     kNothing, 100000008.0f, 0, VG_NO_ERROR},
};

class GlyphDrawTest : public RowTest<DrawRow, SurfaceDrawTest> {
 protected:
  // Red fill and blue stroke 2 wide; a path and an image matrix far from
  // identity, which glyphs must not use; the font of every row.
  void makeScene(Scene* s) {
    const VGfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    fill_ = colorPaint(red);
    stroke_ = colorPaint(blue);
    vgSetPaint(fill_, VG_FILL_PATH);
    vgSetPaint(stroke_, VG_STROKE_PATH);
    vgSetf(VG_STROKE_LINE_WIDTH, 2);
    const VGfloat skewed[9] = {3, 1, 7, 0, 2, 3, 0, 0, 1};
    loadMatrixRows(VG_MATRIX_PATH_USER_TO_SURFACE, skewed);
    loadMatrixRows(VG_MATRIX_IMAGE_USER_TO_SURFACE, skewed);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_GLYPH_USER_TO_SURFACE);
    vgLoadIdentity();

    std::mt19937 rng(11);
    for (u32& word : s->imageData.words) {
      const u32 a = rng() % 3 == 0 ? 255u : static_cast<u32>(rng() % 256u);
      const auto channel = [&]() { return static_cast<u32>(rng() % (a + 1)); };
      word = a << 24 | channel() << 16 | channel() << 8 | channel();
    }
    s->image = imageFromData(s->imageData);
    s->rect = makePolygonPath(Shape{rectangle(0, 0, 6, 4)});
    s->small = makePolygonPath(Shape{rectangle(0, 0, 3, 2)});
    s->font = vgCreateFont(8);
    setPathGlyph(s->font, kRect, s->rect, 1, 1, 7, 1);
    setPathGlyph(s->font, kEmpty, VG_INVALID_HANDLE, 0, 0, 5, 2);
    setImageGlyph(s->font, kImage, s->image, 1, 2, 7, 0);
    setPathGlyph(s->font, kSmall, s->small, 0, 0, 5, 0);
    setPathGlyph(s->font, kThree, VG_INVALID_HANDLE, 0, 0, 3, 0);
    setGlyphOrigin(5, 6);
  }
  void release(const Scene& s) {
    vgDestroyFont(s.font);
    vgDestroyPath(s.rect);
    vgDestroyPath(s.small);
    vgDestroyImage(s.image);
    vgDestroyPaint(fill_);
    vgDestroyPaint(stroke_);
  }
  VGPaint fill_ = VG_INVALID_HANDLE;
  VGPaint stroke_ = VG_INVALID_HANDLE;
};

ROW_TEST(GlyphDrawTest, DrawsWhereTheOriginSays) {
  const DrawRow& row = GetParam();
  init(kSize, kSize);
  Scene s;
  makeScene(&s);
  row.prepare(s);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  row.draw(s);
  EXPECT_EQ(vgGetError(), row.error);
  std::vector<u32> words(kSize * kSize);
  vgReadPixels(words.data(), kSize * 4, VG_sARGB_8888_PRE, 0, 0, kSize, kSize);
  Picture expected;
  row.expect(expected, s);
  int wrong = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const u32 got = words[y * kSize + x], want = expected.words[y * kSize + x];
      if (got != want && ++wrong <= 8)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of " << want;
    }
  EXPECT_EQ(wrong, 0);
  const GlyphOrigin origin = glyphOrigin();
  EXPECT_TRUE(sameFloat(origin.x, row.originX)) << origin.x;
  EXPECT_TRUE(sameFloat(origin.y, row.originY)) << origin.y;
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  release(s);
}

INSTANTIATE_ROWS(Glyphs, GlyphDrawTest, kDrawRows);

// A glyph draws what vgDrawPath or vgDrawImage draws under the glyph matrix
// moved by origin - glyph origin, with the context's paints, stroke, image
// mode and image quality. The matrices are exact in floats, so that both
// ways of building them agree to the bit.
struct DirectRow {
  const char* name;
  bool image;
  VGImageMode mode;
  VGImageQuality quality;
  VGbitfield paintModes;
  const VGfloat* glyphMatrix;  // in rows
};

void PrintTo(const DirectRow& row, std::ostream* os) { *os << row.name; }

constexpr VGfloat kSheared[9] = {0.75f, -0.5f, 13.25f, 0.5f, 0.75f, 1.5f, 0, 0, 1};
constexpr VGfloat kStretched[9] = {1.5f, 0, 0.25f, 0, 2.5f, 0.75f, 0, 0, 1};

const DirectRow kDirectRows[] = {
    {"PathFillSheared", false, VG_DRAW_IMAGE_NORMAL, VG_IMAGE_QUALITY_BETTER, VG_FILL_PATH, kSheared},
    {"PathStrokeSheared", false, VG_DRAW_IMAGE_NORMAL, VG_IMAGE_QUALITY_BETTER, VG_STROKE_PATH, kSheared},
    {"PathFillAndStrokeStretched", false, VG_DRAW_IMAGE_NORMAL, VG_IMAGE_QUALITY_BETTER, VG_FILL_PATH | VG_STROKE_PATH,
     kStretched},
    {"ImageNormalSheared", true, VG_DRAW_IMAGE_NORMAL, VG_IMAGE_QUALITY_BETTER, VG_FILL_PATH, kSheared},
    {"ImageMultiplyStretched", true, VG_DRAW_IMAGE_MULTIPLY, VG_IMAGE_QUALITY_FASTER, VG_FILL_PATH, kStretched},
    {"ImageStencilSheared", true, VG_DRAW_IMAGE_STENCIL, VG_IMAGE_QUALITY_NONANTIALIASED, VG_STROKE_PATH, kSheared},
};

class GlyphAsDirectDrawTest : public RowTest<DirectRow, SurfaceDrawTest> {};

ROW_TEST(GlyphAsDirectDrawTest, DrawsWhatTheDirectDrawDraws) {
  const DirectRow& row = GetParam();
  init(kSize, kSize);
  const VGfloat fillColor[4] = {0.2f, 0.6f, 0.9f, 0.8f}, strokeColor[4] = {0.9f, 0.3f, 0.1f, 1.0f};
  VGPaint fill = colorPaint(fillColor), stroke = colorPaint(strokeColor);
  vgSetPaint(fill, VG_FILL_PATH);
  vgSetPaint(stroke, VG_STROKE_PATH);
  vgSetf(VG_STROKE_LINE_WIDTH, 1.5f);
  vgSeti(VG_IMAGE_MODE, row.mode);
  vgSeti(VG_IMAGE_QUALITY, row.quality);
  const VGPath path = makePolygonPath(Shape{{{0, 0}, {9, 1}, {4, 3}, {10, 8}, {1, 7}}, rectangle(2, 2, 5, 5)});
  const VGImage image = imageFromData(randomImageData(VG_sRGBA_8888, 7, 5, 3));
  const VGFont font = vgCreateFont(1);
  if (row.image) {
    setImageGlyph(font, 42, image, 1, 2, 0, 0);
  } else {
    setPathGlyph(font, 42, path, 1, 2, 0, 0);
  }
  // Directly, under G x translate(6 - 1, 4 - 2).
  loadMatrixRows(row.image ? VG_MATRIX_IMAGE_USER_TO_SURFACE : VG_MATRIX_PATH_USER_TO_SURFACE, row.glyphMatrix);
  vgTranslate(5, 2);
  if (row.image) {
    vgDrawImage(image);
  } else {
    vgDrawPath(path, row.paintModes);
  }
  const std::vector<u32> direct = snapshot();
  ASSERT_GT(kSize * kSize - countPixels(0u), 20) << "the direct draw drew nearly nothing";
  // As a glyph, with the path and image matrices back at identity.
  vgClear(0, 0, kSize, kSize);
  vgLoadIdentity();
  loadMatrixRows(VG_MATRIX_GLYPH_USER_TO_SURFACE, row.glyphMatrix);
  setGlyphOrigin(6, 4);
  vgDrawGlyph(font, 42, row.paintModes, VG_TRUE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(snapshot(), direct);
  vgDestroyFont(font);
  vgDestroyPath(path);
  vgDestroyImage(image);
  vgDestroyPaint(fill);
  vgDestroyPaint(stroke);
}

INSTANTIATE_ROWS(Glyphs, GlyphAsDirectDrawTest, kDirectRows);

}  // namespace
