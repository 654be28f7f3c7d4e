// vgDrawImage through the public API, read back from surface memory: where
// an image lands, what each pixel of it shows and how it meets the surface
// (direct copies, scissored and clipped draws, scaling and sampling, the
// image modes and blend modes, quality, colour transform and colour
// order), what is refused, what draws nothing, and extreme transforms.
// Every expectation comes from a model in this file: blends in real
// arithmetic (blendReal), exact pixel areas of the transformed quad, and
// the texel each pixel centre maps to.
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "backend/drawing_surface.h"
#include "test_support.h"

namespace {

// A 3x3 matrix in rows: m0 m1 m2 / m3 m4 m5 / m6 m7 m8, translation in m2
// and m5.
using Mat = std::array<float, 9>;

constexpr Mat translation(float x, float y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }
constexpr Mat scaling(float sx, float sy, float x, float y) { return {sx, 0, x, 0, sy, y, 0, 0, 1}; }
Mat rotation(double degrees, float x, float y) {
  const double r = degrees * kPi / 180.0;
  const float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
  return {c, -s, x, s, c, y, 0, 0, 1};
}

constexpr VGbitfield kEveryQuality =
    VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER;

// The same format with its channels in RGBA order: an image that never
// has the surface's own format.
VGImageFormat rgbaOrder(VGImageFormat format) { return static_cast<VGImageFormat>(format & ~(3 << 6)); }

// Random words: valid premultiplied ones (colour within alpha; a quarter
// opaque, some transparent) or straight ones (opaque when asked).
u32 premultipliedWord(std::mt19937& rng) {
  const u32 pick = rng() % 8u;
  const u32 a = pick < 2 ? 255u : pick == 2 ? 0u : static_cast<u32>(rng() & 0xFFu);
  const auto channel = [&]() { return a ? static_cast<u32>(rng() % (a + 1)) : 0u; };
  const u32 r = channel(), g = channel(), b = channel();
  return a << 24 | r << 16 | g << 8 | b;
}
u32 straightWord(std::mt19937& rng, bool opaque) {
  const u32 a = opaque ? 255u : static_cast<u32>(rng() & 0xFFu);
  return a << 24 | (static_cast<u32>(rng()) & 0xFFFFFFu);
}

RealPixel realOf(u32 word) {
  RealPixel p{};
  for (int k = 0; k < 4; ++k) p.c[k] = static_cast<double>((word >> (8 * k)) & 0xFFu);
  return p;
}

// d + (r - d)·weight per channel.
RealPixel realMix(u32 d, const RealPixel& r, double weight) {
  RealPixel out = r;
  for (int k = 0; k < 4; ++k) {
    const double dc = static_cast<double>((d >> (8 * k)) & 0xFFu);
    out.c[k] = dc + (r.c[k] - dc) * weight;
  }
  return out;
}

// A straight (not premultiplied) source over an opaque straight
// destination: the result is opaque, so its straight and premultiplied
// words agree.
RealPixel realStraightOverOpaque(u32 s, u32 d) {
  const double sa = static_cast<double>(s >> 24) / 255.0;
  RealPixel out{};
  for (int k = 0; k < 3; ++k) {
    const double sc = static_cast<double>((s >> (8 * k)) & 0xFFu), dc = static_cast<double>((d >> (8 * k)) & 0xFFu);
    out.c[k] = sc * sa + dc * (1.0 - sa);
  }
  out.c[3] = 255.0;
  return out;
}

std::string hexWord(u32 w) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", w);
  return text;
}

// The largest byte distance between two words.
int byteDistance(u32 a, u32 b) {
  int worst = 0;
  for (int k = 0; k < 4; ++k)
    worst =
        std::max(worst, std::abs(static_cast<int>((a >> (8 * k)) & 0xFFu) - static_cast<int>((b >> (8 * k)) & 0xFFu)));
  return worst;
}

// Where an image point lands on the surface under a matrix; w is the
// homogeneous divisor.
struct Mapped {
  double x, y, w;
};
Mapped mapPoint(const Mat& m, double x, double y) {
  const double w = m[6] * x + m[7] * y + m[8];
  return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w, w};
}

// The image point that a surface point comes from (the inverse matrix in
// double precision).
std::array<double, 2> unmapPoint(const Mat& f, double x, double y) {
  const double a = f[0], b = f[1], c = f[2], d = f[3], e = f[4], g = f[5], h = f[6], i = f[7], j = f[8];
  const double inv[9] = {e * j - g * i, c * i - b * j, b * g - c * e, g * h - d * j, a * j - c * h,
                         c * d - a * g, d * i - e * h, b * h - a * i, a * e - b * d};
  const double w = inv[6] * x + inv[7] * y + inv[8];
  return {(inv[0] * x + inv[1] * y + inv[2]) / w, (inv[3] * x + inv[4] * y + inv[5]) / w};
}

// The area of every surface pixel covered by an image's quad (all corners
// in front, w > 0), row y at y * width: exactly, and with the corners on
// the 1/32-pixel grid of the scan converters (cut toward zero).
struct QuadAreas {
  std::vector<double> exact, onGrid;
  bool inside(size_t i) const { return exact[i] == 1.0 && onGrid[i] == 1.0; }
  bool outside(size_t i) const { return exact[i] == 0.0 && onGrid[i] == 0.0; }
  // Whether a level (0 to 255) is one of the two areas', within a tolerance.
  bool near(size_t i, double level, double tolerance) const {
    return std::fabs(level - 255.0 * exact[i]) <= tolerance || std::fabs(level - 255.0 * onGrid[i]) <= tolerance;
  }
};

QuadAreas quadAreas(const Mat& m, int imageWidth, int imageHeight, int width, int height) {
  Contour quad, snapped;
  const double corners[4][2] = {
      {0, 0}, {1.0 * imageWidth, 0}, {1.0 * imageWidth, 1.0 * imageHeight}, {0, 1.0 * imageHeight}};
  for (const auto& c : corners) {
    const Mapped p = mapPoint(m, c[0], c[1]);
    quad.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    snapped.push_back(
        {static_cast<float>(std::trunc(p.x * 32.0) / 32.0), static_cast<float>(std::trunc(p.y * 32.0) / 32.0)});
  }
  return {exactPixelAreas(Shape{quad}, width, height).nonZero, exactPixelAreas(Shape{snapped}, width, height).nonZero};
}

// The tolerance of a coverage level: two levels for the exact areas of
// axis-aligned edges (copies weigh edges in 256ths), more where a sloped
// edge passes, which the scan converter follows to 1/32 pixel per band.
double coverageTolerance(const Mat& m) { return m[1] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 ? 2.0 : 8.0; }

// ---------------------------------------------------------------------------
// The fixture

class DrawImageTest : public SurfaceDrawTest {
 protected:
  void TearDown() override {
    release();
    SurfaceDrawTest::TearDown();
  }
  // Frees what the test made in the current context.
  void release() {
    if (ctx()) {
      vgClipPathClearZN();
      vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
      for (VGPaint p : paints_) vgDestroyPaint(p);
      for (VGImage i : images_) vgDestroyImage(i);
      for (VGPath p : paths_) vgDestroyPath(p);
    }
    paints_.clear();
    images_.clear();
    paths_.clear();
  }
  void restart(int width, int height, VGboolean premultiplied = VG_TRUE) {
    release();
    reinit(width, height, VG_FALSE, premultiplied);
  }
  VGImageFormat surfaceFormat() const { return static_cast<VGImageFormat>(vgGetSurfaceFormatZN()); }

  // An image of a 32-bit format from ARGB words, row 0 (the bottom row)
  // first.
  VGImage image(VGImageFormat format, int width, int height, const std::vector<u32>& argb,
                VGbitfield allowed = kEveryQuality) {
    ImageData data = imageData(format, width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        data.setPixel(x, y, argbInOrder(argb[static_cast<size_t>(y * width + x)], format));
    return keep(imageFromData(data, allowed));
  }
  VGImage uniformImage(VGImageFormat format, int width, int height, u32 argb) {
    return image(format, width, height, std::vector<u32>(static_cast<size_t>(width * height), argb));
  }
  VGImage keep(VGImage image) {
    images_.push_back(image);
    return image;
  }
  VGPath keepPath(VGPath path) {
    paths_.push_back(path);
    return path;
  }
  VGPaint keepPaint(VGPaint paint) {
    paints_.push_back(paint);
    return paint;
  }
  void imageMatrix(const Mat& m) { loadMatrixRows(VG_MATRIX_IMAGE_USER_TO_SURFACE, m.data()); }
  void fillPaintColor(const VGfloat (&rgba)[4]) { vgSetPaint(keepPaint(colorPaint(rgba)), VG_FILL_PATH); }
  // Clipping on, to the polygons (in surface coordinates) under the rule.
  void clipTo(const Shape& shape, VGFillRule rule = VG_NON_ZERO) {
    vgSeti(VG_CLIP_FILL_RULE_BRL, rule);
    vgClipPathPushZN(keepPath(makePolygonPath(shape)));
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  }
  void scissorTo(const std::vector<std::array<VGint, 4>>& rects) {
    std::vector<VGint> values;
    for (const auto& r : rects) values.insert(values.end(), r.begin(), r.end());
    vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(values.size()), values.data());
    vgSeti(VG_SCISSORING, VG_TRUE);
  }
  // Surface words in memory order (top row first), as snapshot() gives.
  size_t index(int x, int y) const { return static_cast<size_t>(height_ - 1 - y) * width_ + x; }
  void setWords(const std::vector<u32>& words) { std::copy(words.begin(), words.end(), pixels()); }
  void fillWords(u32 word) { setWords(std::vector<u32>(static_cast<size_t>(width_ * height_), word)); }
  std::vector<u32> randomWords(std::mt19937& rng, bool premultiplied, bool opaque = false) {
    std::vector<u32> words(static_cast<size_t>(width_ * height_));
    for (u32& w : words) w = premultiplied && !opaque ? premultipliedWord(rng) : straightWord(rng, opaque);
    return words;
  }
  // The mask plane, which the API cannot write yet: byte per pixel, laid
  // out as the pixels.
  u8* maskBytes() const { return currentSurface()->maskPlane; }
  void drawImage(VGImage image) {
    vgDrawImage(image);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }

 private:
  std::vector<VGPaint> paints_;
  std::vector<VGImage> images_;
  std::vector<VGPath> paths_;
};

// A byte distance that tolerates the last bit of rounding in a blend.
constexpr double kHalfLevel = 0.5 + 1.0 / 256.0;

// ---------------------------------------------------------------------------
// A 16x16 image drawn SRC_OVER at (10, 20): every texel lands on its pixel
// blended over it, and nothing outside the image's box (or outside the
// scissor rectangles and the clip path) changes, whether the draw is
// copied directly, scan-converted per ScissorRect, clipped, masked or made
// from data of another channel order.

struct BoxRow {
  const char* name;
  VGboolean premultiplied;
  bool rgba;                                   // image in RGBA order
  std::vector<std::array<VGint, 4>> scissors;  // none: scissoring off
  bool clip;                                   // clipped to kClipBox
  bool masked;                                 // alpha mask on (all 255)
};
void PrintTo(const BoxRow& row, std::ostream* os) { *os << row.name; }

constexpr int kBoxX = 10, kBoxY = 20, kBoxSize = 16, kBoxSurface = 48;
constexpr int kClipBox[4] = {14, 24, 40, 48};  // x0, y0, x1, y1

const BoxRow kBoxRows[] = {
    {"Direct", VG_TRUE, false, {}, false, false},
    {"OneScissorRect", VG_TRUE, false, {{5, 15, 30, 30}}, false, false},
    {"TwoScissorRects", VG_TRUE, false, {{0, 0, 18, 48}, {18, 0, 30, 30}}, false, false},
    {"ClipPath", VG_TRUE, false, {}, true, false},
    {"Masked", VG_TRUE, false, {}, false, true},
    {"RgbaData", VG_TRUE, true, {}, false, false},
    {"RgbaDataTwoScissorRects", VG_TRUE, true, {{0, 0, 18, 48}, {18, 0, 30, 30}}, false, false},
    {"StraightDirect", VG_FALSE, false, {}, false, false},
    {"StraightClipPath", VG_FALSE, false, {}, true, false},
    {"StraightMasked", VG_FALSE, false, {}, false, true},
    {"StraightMaskedClipPath", VG_FALSE, false, {}, true, true},
    {"StraightTwoScissorRects", VG_FALSE, false, {{0, 0, 18, 48}, {18, 0, 30, 30}}, false, false},
    {"StraightRgbaData", VG_FALSE, true, {}, false, false},
};

class DrawImageBoxTest : public RowTest<BoxRow, DrawImageTest> {};

ROW_TEST(DrawImageBoxTest, TexelsBlendOverTheirPixelsAndNothingElseChanges) {
  const BoxRow& row = GetParam();
  init(kBoxSurface, kBoxSurface, VG_FALSE, row.premultiplied);
  std::mt19937 rng(1000 + static_cast<u32>(row.premultiplied));
  std::vector<u32> texels(kBoxSize * kBoxSize);
  for (u32& t : texels) t = row.premultiplied ? premultipliedWord(rng) : straightWord(rng, false);
  // Straight destinations are opaque, so that the model's result is exact
  // in both forms.
  const std::vector<u32> before = randomWords(rng, row.premultiplied, !row.premultiplied);
  setWords(before);
  const VGImageFormat format = row.rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat();
  VGImage img = image(format, kBoxSize, kBoxSize, texels);
  if (!row.scissors.empty()) scissorTo(row.scissors);
  if (row.clip) clipTo({rectangle(kClipBox[0], kClipBox[1], kClipBox[2], kClipBox[3])});
  vgSeti(VG_MASKING, row.masked ? VG_TRUE : VG_FALSE);
  imageMatrix(translation(kBoxX, kBoxY));
  drawImage(img);
  int drawn = 0;
  for (int y = 0; y < kBoxSurface; ++y) {
    for (int x = 0; x < kBoxSurface; ++x) {
      bool inside = x >= kBoxX && x < kBoxX + kBoxSize && y >= kBoxY && y < kBoxY + kBoxSize;
      if (!row.scissors.empty()) {
        bool any = false;
        for (const auto& r : row.scissors) any = any || (x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]);
        inside = inside && any;
      }
      if (row.clip) inside = inside && x >= kClipBox[0] && x < kClipBox[2] && y >= kClipBox[1] && y < kClipBox[3];
      const u32 d = before[index(x, y)], got = at(x, y);
      if (!inside) {
        ASSERT_EQ(hexWord(got), hexWord(d)) << "outside at (" << x << ", " << y << ")";
        continue;
      }
      ++drawn;
      const u32 s = texels[static_cast<size_t>((y - kBoxY) * kBoxSize + x - kBoxX)];
      const RealPixel want = row.premultiplied ? blendReal(VG_BLEND_SRC_OVER, s, d) : realStraightOverOpaque(s, d);
      ASSERT_LE(realDistance(got, want), row.premultiplied ? kHalfLevel : 1.0)
          << "(" << x << ", " << y << "): " << hexWord(s) << " over " << hexWord(d) << " gave " << hexWord(got);
    }
  }
  EXPECT_GT(drawn, 100);
}

INSTANTIATE_ROWS(Draws, DrawImageBoxTest, kBoxRows);

// ---------------------------------------------------------------------------
// Scaling and sampling of a 4x1 image drawn SRC over an opaque grey row:
// each pixel shows a texel, or a lerp of two at a weight in 256ths, with a
// coverage; copied (the surface's format) or scan-converted (RGBA order),
// the same pixels.

struct Sample {
  int i0, i1;    // texels lerped; i0 < 0 leaves the pixel alone
  int weight;    // of i1, in 256ths
  double cover;  // share of the pixel the image covers
};

struct ScaleRow {
  const char* name;
  float sx, tx;
  VGImageQuality quality;
  std::vector<Sample> columns;  // from column 0; the rest stay as they were
};
void PrintTo(const ScaleRow& row, std::ostream* os) { *os << row.name; }

const ScaleRow kScaleRows[] = {
    // Centres 0.5 and 1.5 map to image x 1 and 3: texels 1 and 3.
    {"HalfNearest", 0.5f, 0, VG_IMAGE_QUALITY_NONANTIALIASED, {{1, 1, 0, 1}, {3, 3, 0, 1}}},
    {"DoubleNearest",
     2,
     0,
     VG_IMAGE_QUALITY_NONANTIALIASED,
     {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 0, 1}, {2, 2, 0, 1}, {2, 2, 0, 1}, {3, 3, 0, 1}, {3, 3, 0, 1}}},
    // Centre i + 0.5 maps to texel space i/2 - 0.25: texel 0 repeated, then
    // quarter steps, the last clamped to texel 3.
    {"DoubleBilinear",
     2,
     0,
     VG_IMAGE_QUALITY_BETTER,
     {{0, 0, 0, 1},
      {0, 1, 64, 1},
      {0, 1, 192, 1},
      {1, 2, 64, 1},
      {1, 2, 192, 1},
      {2, 3, 64, 1},
      {2, 3, 192, 1},
      {3, 3, 0, 1}}},
    // Half a pixel to the right: the first and last columns half covered,
    // the ones between halfway between two texels.
    {"HalfPixelShift",
     1,
     0.5f,
     VG_IMAGE_QUALITY_BETTER,
     {{0, 0, 0, 0.5}, {0, 1, 128, 1}, {1, 2, 128, 1}, {2, 3, 128, 1}, {3, 3, 0, 0.5}}},
    // Unfiltered, the same shift takes the texel under each centre.
    {"HalfPixelShiftNearest",
     1,
     0.5f,
     VG_IMAGE_QUALITY_NONANTIALIASED,
     {{0, 0, 0, 0.5}, {1, 1, 0, 1}, {2, 2, 0, 1}, {3, 3, 0, 1}, {3, 3, 0, 0.5}}},
    // Centres 2.5, 3.5, 4.5 and 5.5 map to image x 0.64, 1.92, 3.2 and
    // (clamped) 4.48; the last column is covered an eighth.
    {"TwentyFiveThirtySeconds",
     0.78125f,
     2,
     VG_IMAGE_QUALITY_NONANTIALIASED,
     {{-1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 0, 1}, {3, 3, 0, 1}, {3, 3, 0, 0.125}}},
};

class DrawImageScaleTest : public RowTest<ScaleRow, DrawImageTest> {};

ROW_TEST(DrawImageScaleTest, PixelsShowTheirTexelsOrLerps) {
  const ScaleRow& row = GetParam();
  const std::vector<u32> texels = {0xFF102030u, 0xFF70A0C0u, 0xFFF02080u, 0xFF40FF00u};
  constexpr u32 kGrey = 0xFF404040u;
  for (int pass = 0; pass < 2; ++pass) {
    restart(12, 3);
    fillWords(kGrey);
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
    vgSeti(VG_IMAGE_QUALITY, row.quality);
    VGImage img = image(pass == 0 ? surfaceFormat() : rgbaOrder(surfaceFormat()), 4, 1, texels);
    imageMatrix(scaling(row.sx, 1, row.tx, 1));
    drawImage(img);
    const char* how = pass == 0 ? "copied" : "scan-converted";
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 12; ++x) {
        const Sample s = y == 1 && x < static_cast<int>(row.columns.size()) ? row.columns[x] : Sample{-1, 0, 0, 0};
        if (s.i0 < 0) {
          EXPECT_EQ(hexWord(at(x, y)), hexWord(kGrey)) << how << " (" << x << ", " << y << ")";
          continue;
        }
        RealPixel lerp = realMix(texels[s.i0], realOf(texels[s.i1]), s.weight / 256.0);
        RealPixel want{};
        for (int k = 0; k < 4; ++k) {
          const double g = static_cast<double>((kGrey >> (8 * k)) & 0xFFu);
          want.c[k] = g + (lerp.c[k] - g) * s.cover;
        }
        EXPECT_LE(realDistance(at(x, y), want), 1.0) << how << " column " << x << " gave " << hexWord(at(x, y));
      }
    }
  }
}

INSTANTIATE_ROWS(Samples, DrawImageScaleTest, kScaleRows);

// ---------------------------------------------------------------------------
// Rotations by quarter turns and mirrors at whole-pixel translations move
// every texel to one pixel, unfiltered: texel (c, r) at the pixel its
// centre maps to, blended SRC_OVER, nothing else changed.

struct OrthoRow {
  const char* name;
  Mat m;
  bool rgba;
};
void PrintTo(const OrthoRow& row, std::ostream* os) { *os << row.name; }

const OrthoRow kOrthoRows[] = {
    // A quarter turn: texel (c, r) at (tx - 1 - r, ty + c).
    {"QuarterTurn", {0, -1, 12, 1, 0, 4, 0, 0, 1}, false},
    {"QuarterTurnRgba", {0, -1, 12, 1, 0, 4, 0, 0, 1}, true},
    {"ThreeQuarterTurn", {0, 1, 3, -1, 0, 13, 0, 0, 1}, false},
    {"HalfTurn", {-1, 0, 13, 0, -1, 11, 0, 0, 1}, false},
    {"MirrorY", {1, 0, 4, 0, -1, 9, 0, 0, 1}, false},
    {"MirrorYRgba", {1, 0, 4, 0, -1, 9, 0, 0, 1}, true},
    {"MirrorX", {-1, 0, 11, 0, 1, 2, 0, 0, 1}, false},
};

class DrawImageOrthoTest : public RowTest<OrthoRow, DrawImageTest> {};

ROW_TEST(DrawImageOrthoTest, EachTexelLandsOnOnePixel) {
  const OrthoRow& row = GetParam();
  constexpr int kW = 5, kH = 3;
  init(16, 14);
  std::mt19937 rng(31);
  std::vector<u32> texels(kW * kH);
  for (u32& t : texels) t = premultipliedWord(rng);
  const std::vector<u32> before = randomWords(rng, true);
  setWords(before);
  VGImage img = image(row.rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat(), kW, kH, texels);
  imageMatrix(row.m);
  drawImage(img);
  std::vector<int> source(static_cast<size_t>(width_ * height_), -1);
  for (int r = 0; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const Mapped p = mapPoint(row.m, c + 0.5, r + 0.5);
      const int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
      ASSERT_TRUE(x >= 0 && x < width_ && y >= 0 && y < height_);
      source[index(x, y)] = r * kW + c;
    }
  }
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const int t = source[index(x, y)];
      const u32 d = before[index(x, y)];
      if (t < 0) {
        ASSERT_EQ(hexWord(at(x, y)), hexWord(d)) << "(" << x << ", " << y << ")";
        continue;
      }
      ASSERT_LE(realDistance(at(x, y), blendReal(VG_BLEND_SRC_OVER, texels[t], d)), kHalfLevel)
          << "texel " << t % kW << ", " << t / kW << " at (" << x << ", " << y << ") gave " << hexWord(at(x, y));
    }
  }
}

INSTANTIATE_ROWS(Turns, DrawImageOrthoTest, kOrthoRows);

// ---------------------------------------------------------------------------
// NORMAL mode in the 22 drawing blend modes, scan-converted (an image of
// another channel order, or turned a quarter): every covered pixel is the
// mode's formula of its texel and its old value, weighted by its mask byte
// when the mask is on; nothing else changes.

enum class NormalWay { kRgba, kQuarterTurn, kProjective, kMaskedRgba, kStraightOpaque };

struct ModeRow {
  std::string name;
  VGBlendMode mode;
  NormalWay way;
};
void PrintTo(const ModeRow& row, std::ostream* os) { *os << row.name; }

std::vector<ModeRow> modeRows() {
  std::vector<ModeRow> rows;
  const std::pair<NormalWay, const char*> ways[] = {{NormalWay::kRgba, "Rgba"},
                                                    {NormalWay::kQuarterTurn, "QuarterTurn"},
                                                    {NormalWay::kProjective, "Projective"},
                                                    {NormalWay::kMaskedRgba, "MaskedRgba"},
                                                    {NormalWay::kStraightOpaque, "StraightOpaque"}};
  for (const auto& way : ways) {
    for (VGBlendMode mode : drawingBlendModes()) {
      char name[64];
      std::snprintf(name, sizeof name, "%s_0x%04X", way.second, static_cast<unsigned>(mode));
      rows.push_back({name, mode, way.first});
    }
  }
  return rows;
}

class DrawImageModeTest : public RowTest<ModeRow, DrawImageTest> {};

ROW_TEST(DrawImageModeTest, NormalPixelsFollowTheModeFormula) {
  const ModeRow& row = GetParam();
  constexpr int kSize = 8, kSurface = 14;
  const bool straight = row.way == NormalWay::kStraightOpaque;
  init(kSurface, kSurface, VG_FALSE, straight ? VG_FALSE : VG_TRUE);
  std::mt19937 rng(static_cast<u32>(row.mode) * 7u + static_cast<u32>(row.way));
  std::vector<u32> texels(kSize * kSize);
  for (u32& t : texels) t = straight ? straightWord(rng, true) : premultipliedWord(rng);
  const std::vector<u32> before = randomWords(rng, !straight, straight);
  setWords(before);
  std::vector<u8> mask(static_cast<size_t>(kSurface * kSurface), 255);
  if (row.way == NormalWay::kMaskedRgba) {
    for (u8& m : mask) m = static_cast<u8>(rng() % 3 == 0 ? 255 : rng() & 0xFF);
    std::copy(mask.begin(), mask.end(), maskBytes());
    vgSeti(VG_MASKING, VG_TRUE);
  }
  // Turned a quarter or projective, in the surface's format; otherwise
  // translated, in RGBA order. Unfiltered: each pixel shows one texel.
  const bool turned = row.way == NormalWay::kQuarterTurn, projective = row.way == NormalWay::kProjective;
  const Mat m = turned       ? Mat{0, -1, 11, 1, 0, 3, 0, 0, 1}
                : projective ? Mat{1.1f, 0.05f, 2, 0.03f, 1, 2.5f, 0.004f, 0.006f, 1}
                             : translation(3, 2);
  VGImage img = image(turned || projective ? surfaceFormat() : rgbaOrder(surfaceFormat()), kSize, kSize, texels);
  vgSeti(VG_BLEND_MODE, row.mode);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
  imageMatrix(m);
  drawImage(img);
  const QuadAreas areas = quadAreas(m, kSize, kSize, kSurface, kSurface);
  int compared = 0;
  for (int y = 0; y < kSurface; ++y) {
    for (int x = 0; x < kSurface; ++x) {
      const auto p = unmapPoint(m, x + 0.5, y + 0.5);
      const int c = static_cast<int>(std::floor(p[0])), r = static_cast<int>(std::floor(p[1]));
      const u32 d = before[index(x, y)], got = at(x, y);
      const size_t cell = static_cast<size_t>(y * kSurface + x);
      if (areas.outside(cell)) {
        ASSERT_EQ(hexWord(got), hexWord(d)) << "outside at (" << x << ", " << y << ")";
        continue;
      }
      // Only whole pixels whose centre is clearly inside one texel.
      const double fx = p[0] - c, fy = p[1] - r;
      if (!areas.inside(cell) || fx < 0.01 || fx > 0.99 || fy < 0.01 || fy > 0.99) continue;
      const u32 s = texels[static_cast<size_t>(r * kSize + c)];
      if (straight) {
        // Opaque texels over opaque pixels: the formula's premultiplied
        // result, compared where it is opaque (its straight word is then
        // the same).
        const RealPixel want = blendReal(row.mode, s, d);
        ++compared;
        if (want.c[3] == 0.0) {
          ASSERT_EQ(got >> 24, 0u) << hexWord(s) << " over " << hexWord(d) << " gave " << hexWord(got);
          continue;
        }
        if (want.c[3] != 255.0) continue;
        ASSERT_LE(realDistance(got, want), 1.0) << hexWord(s) << " over " << hexWord(d) << " gave " << hexWord(got);
        continue;
      }
      ++compared;
      const double weight = mask[index(x, y)] / 255.0;
      const RealPixel want = realMix(d, blendReal(row.mode, s, d), weight);
      ASSERT_LE(realDistance(got, want), weight == 1.0 ? kHalfLevel : 1.0)
          << hexWord(s) << " over " << hexWord(d) << " mask " << static_cast<int>(mask[index(x, y)]) << " gave "
          << hexWord(got) << " at (" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(compared, straight ? 0 : kSize * kSize / 2);
}

INSTANTIATE_ROWS(Modes, DrawImageModeTest, modeRows());

// ---------------------------------------------------------------------------
// MULTIPLY and STENCIL: the colour paint P = 0x80804020 (premultiplied
// sRGB: alpha and red 0x80, green 0x40, blue 0x20) through the texel
// T = 0xFFFF8000 onto 0xFFC0C0C0. MULTIPLY blends the source
// S = (P·T) >> 8 per byte (0x7F7F2000) by the mode; STENCIL blends the same
// S with one source alpha per channel, T·Pa/255 (0x80804000). Each drawn
// word is the mode's formula of those inputs in real arithmetic, rounded;
// and it lies within one level of the worked word below wherever that word
// is itself within one level of the formula (some worked words take
// truncated products through a division, which moves them further).
struct WordsRow {
  const char* name;
  VGBlendMode mode;
  u32 multiply, stencil;
};
void PrintTo(const WordsRow& row, std::ostream* os) { *os << row.name; }

const WordsRow kWordsRows[] = {
    {"Src", VG_BLEND_SRC, 0x7F7F2000u, 0x7F7F2000u},
    {"SrcOver", VG_BLEND_SRC_OVER, 0xFFDF8060u, 0xFDDEAFBFu},
    {"DstOver", VG_BLEND_DST_OVER, 0xFFC0C0C0u, 0xFFC0C0C0u},
    {"SrcIn", VG_BLEND_SRC_IN, 0x7F7F2000u, 0x7F7F2000u},
    {"DstIn", VG_BLEND_DST_IN, 0x7F606060u, 0x7F603000u},
    {"Multiply", VG_BLEND_MULTIPLY, 0xFFBF7860u, 0xFDBEA7BFu},
    {"Screen", VG_BLEND_SCREEN, 0xFEDFC7BFu, 0xFEDFC7BFu},
    {"Darken", VG_BLEND_DARKEN, 0xFFC08060u, 0xFDC0AFBFu},
    {"Lighten", VG_BLEND_LIGHTEN, 0xFFDFC0C0u, 0xFFDEC0C0u},
    {"Additive", VG_BLEND_ADDITIVE, 0xFFFFE0C0u, 0xFFFFE0C0u},
    {"SrcOut", VG_BLEND_SRC_OUT_BRL, 0x00000000u, 0x00000000u},
    {"DstOut", VG_BLEND_DST_OUT_BRL, 0x80606060u, 0x7E5F8FBFu},
    {"SrcAtop", VG_BLEND_SRC_ATOP_BRL, 0xFFDF8060u, 0xFFDEAFBFu},
    {"DstAtop", VG_BLEND_DST_ATOP_BRL, 0x7F606060u, 0x7F603000u},
    {"Xor", VG_BLEND_XOR_BRL, 0x80606060u, 0x7E5F8FBFu},
    {"Overlay", VG_BLEND_OVERLAY_BRL, 0xFFDFB0A0u, 0xFDDFBFBFu},
    {"ColorDodge", VG_BLEND_COLOR_DODGE_BRL, 0xFFDEDEC0u, 0xFDDECEBFu},
    {"ColorBurn", VG_BLEND_COLOR_BURN_BRL, 0xFFC16760u, 0xFDBEAFBFu},
    {"HardLight", VG_BLEND_HARD_LIGHT_BRL, 0xFFDF9060u, 0xFDDFBFBFu},
    {"SoftLight", VG_BLEND_SOFT_LIGHT_BRL, 0xFFCECBD7u, 0xFDCDBFBFu},
    {"Difference", VG_BLEND_DIFFERENCE_BRL, 0xFE7FA0C0u, 0xFE7FA0C0u},
    {"Exclusion", VG_BLEND_EXCLUSION_BRL, 0xFE7FAEBFu, 0xFE7FAEBFu},
};

class DrawImageWordsTest : public RowTest<WordsRow, DrawImageTest> {};

// (x·y) >> 8 and x·y/255 rounded, per byte of two words.
u32 bytesProduct256(u32 a, u32 b) {
  u32 out = 0;
  for (int k = 0; k < 32; k += 8) out |= ((((a >> k) & 0xFFu) * ((b >> k) & 0xFFu)) >> 8) << k;
  return out;
}
u32 bytesProduct255(u32 a, u32 b) {
  u32 out = 0;
  for (int k = 0; k < 32; k += 8) {
    const double v = static_cast<double>((a >> k) & 0xFFu) * static_cast<double>((b >> k) & 0xFFu) / 255.0;
    out |= static_cast<u32>(std::lround(v)) << k;
  }
  return out;
}

ROW_TEST(DrawImageWordsTest, MultiplyAndStencilGiveTheWorkedWords) {
  const WordsRow& row = GetParam();
  // The straight colour whose premultiplied sRGB word is 0x80804020.
  const VGfloat paint[4] = {1.0f, 128 / 255.0f, 64 / 255.0f, 128 / 255.0f};
  constexpr u32 kDst = 0xFFC0C0C0u, kTexel = 0xFFFF8000u;
  for (VGImageMode mode : {VG_DRAW_IMAGE_MULTIPLY, VG_DRAW_IMAGE_STENCIL}) {
    for (int pass = 0; pass < 2; ++pass) {
      restart(6, 5);
      fillWords(kDst);
      fillPaintColor(paint);
      vgSeti(VG_IMAGE_MODE, mode);
      vgSeti(VG_BLEND_MODE, row.mode);
      VGImage img = uniformImage(pass == 0 ? surfaceFormat() : rgbaOrder(surfaceFormat()), 2, 2, kTexel);
      imageMatrix(translation(2, 1));
      drawImage(img);
      const bool stencil = mode == VG_DRAW_IMAGE_STENCIL;
      const u32 worked = stencil ? row.stencil : row.multiply;
      constexpr u32 kPaint = 0x80804020u;
      const u32 source = bytesProduct256(kPaint, kTexel);
      const RealPixel real =
          blendReal(row.mode, source, kDst, bytesProduct255(kTexel, (kPaint >> 24) * 0x01010101u), stencil);
      const bool workedFits = realDistance(worked, real) <= 1.0;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
          const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
          if (!inside) {
            ASSERT_EQ(hexWord(at(x, y)), hexWord(kDst)) << "(" << x << ", " << y << ")";
            continue;
          }
          const char* how =
              stencil ? (pass ? "stencil from RGBA data" : "stencil") : (pass ? "multiply from RGBA data" : "multiply");
          EXPECT_LE(realDistance(at(x, y), real), kHalfLevel)
              << how << ": drawn " << hexWord(at(x, y)) << ", formula " << real.c[3] << " " << real.c[2] << " "
              << real.c[1] << " " << real.c[0];
          if (workedFits) {
            EXPECT_LE(byteDistance(at(x, y), worked), 1)
                << how << ": worked word " << hexWord(worked) << ", drawn " << hexWord(at(x, y));
          }
        }
      }
    }
  }
}

INSTANTIATE_ROWS(Modes, DrawImageWordsTest, kWordsRows);

// Under a projective transform MULTIPLY and STENCIL draw as NORMAL: the
// same pixels, although the half-transparent paint would change every one
// of them in its own mode.
TEST_F(DrawImageTest, ProjectiveMultiplyAndStencilDrawAsNormal) {
  const Mat projective = {1.1f, 0.2f, 3, 0.1f, 0.9f, 2, 0.01f, 0.004f, 1};
  const Mat affine = {1.1f, 0.2f, 3, 0.1f, 0.9f, 2, 0, 0, 1};
  const VGfloat paint[4] = {0.2f, 0.9f, 0.5f, 0.5f};
  std::mt19937 rng(9);
  std::vector<u32> texels(12 * 10);
  for (u32& t : texels) t = premultipliedWord(rng);
  const auto draw = [&](VGImageMode mode, const Mat& m) {
    restart(24, 20);
    fillWords(0xFF203040u);
    fillPaintColor(paint);
    vgSeti(VG_IMAGE_MODE, mode);
    imageMatrix(m);
    drawImage(image(surfaceFormat(), 12, 10, texels));
    EXPECT_GT(countPixels(0xFF203040u), 0);
    EXPECT_LT(countPixels(0xFF203040u), 24 * 20 - 60);
    return snapshot();
  };
  const std::vector<u32> normal = draw(VG_DRAW_IMAGE_NORMAL, projective);
  EXPECT_EQ(draw(VG_DRAW_IMAGE_MULTIPLY, projective), normal) << "projective MULTIPLY";
  EXPECT_EQ(draw(VG_DRAW_IMAGE_STENCIL, projective), normal) << "projective STENCIL";
  // Under the affine part alone the paint shows in both modes.
  const std::vector<u32> affineNormal = draw(VG_DRAW_IMAGE_NORMAL, affine);
  EXPECT_NE(draw(VG_DRAW_IMAGE_MULTIPLY, affine), affineNormal) << "affine MULTIPLY";
  EXPECT_NE(draw(VG_DRAW_IMAGE_STENCIL, affine), affineNormal) << "affine STENCIL";
}

// ---------------------------------------------------------------------------
// CLEAR clears the image's quad (partly covered pixels partly) and DST
// draws nothing.

struct QuadRow {
  const char* name;
  Mat m;
  VGboolean premultiplied;
  // Clear fills with transparent black in every image mode, whatever colour
  // transform is on.
  VGImageMode mode = VG_DRAW_IMAGE_NORMAL;
  bool transformed = false;
};
void PrintTo(const QuadRow& row, std::ostream* os) { *os << row.name; }

const QuadRow kClearRows[] = {
    {"Translated", translation(3, 4), VG_TRUE},
    {"Rotated", rotation(30, 9.3f, 2.6f), VG_TRUE},
    {"Projective", {1, 0.3f, 2, 0.2f, 1.2f, 3, 0.02f, 0.01f, 1}, VG_TRUE},
    {"StraightTranslated", translation(3, 4), VG_FALSE},
    {"StraightRotated", rotation(30, 9.3f, 2.6f), VG_FALSE},
    {"StencilTransformed", rotation(30, 9.3f, 2.6f), VG_TRUE, VG_DRAW_IMAGE_STENCIL, true},
    {"MultiplyTransformed", translation(3, 4), VG_TRUE, VG_DRAW_IMAGE_MULTIPLY, true},
    {"StraightStencilTransformed", translation(3.5f, 4), VG_FALSE, VG_DRAW_IMAGE_STENCIL, true},
};

class DrawImageClearTest : public RowTest<QuadRow, DrawImageTest> {};

ROW_TEST(DrawImageClearTest, ClearEmptiesTheQuadAndDstKeepsEverything) {
  const QuadRow& row = GetParam();
  constexpr int kW = 9, kH = 7, kSurface = 24;
  init(kSurface, kSurface, VG_FALSE, row.premultiplied);
  std::mt19937 rng(5);
  std::vector<u32> texels(kW * kH);
  for (u32& t : texels) t = premultipliedWord(rng);
  // Opaque pixels: cleared partly, a straight pixel keeps its colour and
  // loses alpha, a premultiplied one loses both.
  const std::vector<u32> before = randomWords(rng, row.premultiplied, true);
  setWords(before);
  VGImage img = image(surfaceFormat(), kW, kH, texels);
  imageMatrix(row.m);
  vgSeti(VG_IMAGE_MODE, row.mode);
  if (row.transformed) {
    const VGfloat transform[8] = {0.5f, 1.0f, 0.25f, 1.0f, 0.25f, 0.5f, 0.75f, 0.5f};
    vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, transform);
    vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
  }
  vgSeti(VG_BLEND_MODE, VG_BLEND_DST_BRL);
  drawImage(img);
  EXPECT_EQ(snapshot(), before) << "DST";
  vgSeti(VG_BLEND_MODE, VG_BLEND_CLEAR_BRL);
  drawImage(img);
  const QuadAreas areas = quadAreas(row.m, kW, kH, kSurface, kSurface);
  int cleared = 0;
  for (int y = 0; y < kSurface; ++y) {
    for (int x = 0; x < kSurface; ++x) {
      const size_t i = static_cast<size_t>(y * kSurface + x);
      const u32 d = before[index(x, y)], got = at(x, y);
      if (areas.outside(i)) {
        ASSERT_EQ(hexWord(got), hexWord(d)) << "(" << x << ", " << y << ")";
      } else if (areas.inside(i)) {
        ++cleared;
        ASSERT_EQ(hexWord(got), hexWord(0u)) << "(" << x << ", " << y << ")";
      } else {
        ASSERT_TRUE(areas.near(i, 255.0 - static_cast<double>(got >> 24), coverageTolerance(row.m)))
            << "(" << x << ", " << y << ") gave " << hexWord(got) << " for area " << areas.exact[i];
      }
    }
  }
  EXPECT_GT(cleared, 20);
}

INSTANTIATE_ROWS(Quads, DrawImageClearTest, kClearRows);

// ---------------------------------------------------------------------------
// Quality: an image that allows only NONANTIALIASED is never filtered,
// whatever is asked: at scale 4 each texel fills a 4x4 block exactly. One
// that allows BETTER is filtered when it is asked for.

struct QualityRow {
  const char* name;
  VGbitfield allowed;
  bool rgba;
  bool exact;  // every pixel a texel
};
void PrintTo(const QualityRow& row, std::ostream* os) { *os << row.name; }

const QualityRow kQualityRows[] = {
    {"NonantialiasedOnlyCopied", VG_IMAGE_QUALITY_NONANTIALIASED, false, true},
    {"NonantialiasedOnlyScanConverted", VG_IMAGE_QUALITY_NONANTIALIASED, true, true},
    {"BetterAllowedCopied", kEveryQuality, false, false},
    {"BetterAllowedScanConverted", kEveryQuality, true, false},
};

class DrawImageQualityTest : public RowTest<QualityRow, DrawImageTest> {};

ROW_TEST(DrawImageQualityTest, AllowedQualityDecidesFiltering) {
  const QualityRow& row = GetParam();
  init(16, 12);
  const std::vector<u32> texels = {0xFF000000u, 0xFFFFFFFFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF0000FFu, 0xFF808080u};
  fillWords(0xFF123456u);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  VGImage img = image(row.rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat(), 3, 2, texels, row.allowed);
  imageMatrix(scaling(4, 4, 2, 1));
  drawImage(img);
  int exact = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 14 && y >= 1 && y < 9;
      if (!inside) {
        ASSERT_EQ(hexWord(at(x, y)), hexWord(0xFF123456u)) << "(" << x << ", " << y << ")";
        continue;
      }
      const u32 texel = texels[static_cast<size_t>((y - 1) / 4 * 3 + (x - 2) / 4)];
      exact += at(x, y) == texel;
      if (row.exact) {
        EXPECT_EQ(hexWord(at(x, y)), hexWord(texel)) << "(" << x << ", " << y << ")";
      }
    }
  }
  if (!row.exact) {
    EXPECT_LT(exact, 12 * 8 - 16) << "filtered pixels lie between texels";
  }
}

INSTANTIATE_ROWS(Allowed, DrawImageQualityTest, kQualityRows);

// ---------------------------------------------------------------------------
// A straight sARGB_8888 surface: SRC of the half-transparent 0x80FF8040
// stores it unchanged from the surface's own format, and from RGBA-order
// data passes through premultiplication and back (0x80FF7F3F).

struct StraightRow {
  const char* name;
  VGImageFormat format;
  u32 expected;
};
void PrintTo(const StraightRow& row, std::ostream* os) { *os << row.name; }

const StraightRow kStraightRows[] = {
    {"SameFormat", VG_sARGB_8888, 0x80FF8040u},
    {"RgbaOrder", VG_sRGBA_8888, 0x80FF7F3Fu},
};

class DrawImageStraightTest : public RowTest<StraightRow, DrawImageTest> {};

ROW_TEST(DrawImageStraightTest, SrcStoresTheTexel) {
  const StraightRow& row = GetParam();
  init(6, 6, VG_FALSE, VG_FALSE);
  ASSERT_EQ(surfaceFormat(), VG_sARGB_8888);
  fillWords(0xFF336699u);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  VGImage img = uniformImage(row.format, 3, 2, 0x80FF8040u);
  imageMatrix(translation(1, 2));
  drawImage(img);
  EXPECT_EQ(countPixels(row.expected), 6) << hexWord(at(1, 2));
  EXPECT_EQ(countPixels(0xFF336699u), 30);
}

INSTANTIATE_ROWS(Formats, DrawImageStraightTest, kStraightRows);

// ---------------------------------------------------------------------------
// A colour transform halving red acts once: a texel of red 200 shows 100.
// In NORMAL mode it acts on the texel, exactly; in MULTIPLY on the product
// with an opaque white paint (254/255 of the texel), in STENCIL on the paint
// only, each within two levels (halving twice would give 50).

struct TransformRow {
  const char* name;
  VGboolean premultiplied;
  bool rgba;
  VGImageMode mode;
  int tolerance;
};
void PrintTo(const TransformRow& row, std::ostream* os) { *os << row.name; }

const TransformRow kTransformRows[] = {
    {"SurfaceFormat", VG_TRUE, false, VG_DRAW_IMAGE_NORMAL, 0},
    {"RgbaOrder", VG_TRUE, true, VG_DRAW_IMAGE_NORMAL, 0},
    {"StraightSurfaceFormat", VG_FALSE, false, VG_DRAW_IMAGE_NORMAL, 0},
    {"StraightRgbaOrder", VG_FALSE, true, VG_DRAW_IMAGE_NORMAL, 0},
    {"Multiply", VG_TRUE, false, VG_DRAW_IMAGE_MULTIPLY, 2},
    {"MultiplyRgbaOrder", VG_TRUE, true, VG_DRAW_IMAGE_MULTIPLY, 2},
    {"StraightMultiply", VG_FALSE, false, VG_DRAW_IMAGE_MULTIPLY, 2},
    {"Stencil", VG_TRUE, false, VG_DRAW_IMAGE_STENCIL, 2},
    {"StraightStencil", VG_FALSE, true, VG_DRAW_IMAGE_STENCIL, 2},
};

class DrawImageTransformTest : public RowTest<TransformRow, DrawImageTest> {};

ROW_TEST(DrawImageTransformTest, RedScaleHalvesTheTexelOnce) {
  const TransformRow& row = GetParam();
  init(5, 4, VG_FALSE, row.premultiplied);
  fillWords(0xFF000000u);
  const VGfloat white[4] = {1, 1, 1, 1};
  fillPaintColor(white);
  vgSeti(VG_IMAGE_MODE, row.mode);
  const VGfloat transform[8] = {0.5f, 1, 1, 1, 0, 0, 0, 0};
  vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, transform);
  vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
  VGImage img = uniformImage(row.rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat(), 2, 2, 0xFFC81040u);
  imageMatrix(translation(1, 1));
  drawImage(img);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      if (!inside) {
        EXPECT_EQ(hexWord(at(x, y)), hexWord(0xFF000000u)) << "(" << x << ", " << y << ")";
        continue;
      }
      EXPECT_LE(byteDistance(at(x, y), 0xFF641040u), row.tolerance) << hexWord(at(x, y));
    }
  }
}

INSTANTIATE_ROWS(Surfaces, DrawImageTransformTest, kTransformRows);

// ---------------------------------------------------------------------------
// Footprint and sampling under general transforms: scaled, mirrored,
// rotated, projective, and with a last row (0, 0, m8) that divides the
// whole picture by m8. An opaque white image drawn SRC over opaque black
// covers every pixel by its exact area; a ramp image (red 16 per column,
// green 16 per row) shows at each fully covered pixel the bilinear value
// at the image point of its centre.

struct FootprintRow {
  const char* name;
  Mat m;
  int width, height;  // of the image
  bool masked;
};

constexpr int kFootprintSurface = 40;

const FootprintRow kFootprintRows[] = {
    {"Translated", translation(10, 20), 16, 16, false},
    {"Fractional", translation(10.3f, 20.7f), 16, 16, false},
    {"ScaledDown", scaling(0.37f, 0.6f, 5.2f, 3.9f), 16, 16, false},
    {"ScaledUp", scaling(2.3f, 1.7f, 1.6f, 2.2f), 16, 16, false},
    {"ScaledUpMasked", scaling(2.3f, 1.7f, 1.6f, 2.2f), 16, 16, true},
    {"MirroredY", scaling(1, -1, 10, 30.25f), 16, 16, false},
    // The bottom row of these is covered 0.75 and 0.95; the top one 0.25.
    {"MirroredYShort", scaling(1, -1, 10, 10.25f), 3, 4, false},
    {"MirroredYScaled", scaling(1, -1.3f, 10, 10.25f), 3, 4, false},
    {"MirroredYScaledDown", scaling(0.8f, -0.7f, 4.4f, 33.3f), 16, 16, false},
    {"Rotated", rotation(30, 20.5f, 3.25f), 16, 16, false},
    {"Perspective", {1, 0.2f, 5, 0.1f, 1, 5, 0.004f, 0.002f, 1}, 16, 16, false},
    // The quad is 8x8 at (20, 20); the picture is not 16x16 at (40, 40).
    {"LastRowTwoMasked", {1, 0, 40, 0, 1, 40, 0, 0, 2}, 16, 16, true},
    {"LastRowTwo", {1, 0, 40, 0, 1, 40, 0, 0, 2}, 16, 16, false},
    // Pixel x of (10.5 .. 18.5) needs image column 2x - 20.5, not x - 10.
    {"LastRowTwoOdd", {1, 0, 21, 0, 1, 41, 0, 0, 2}, 16, 16, false},
    {"LastRowHalf", {1, 0, 2, 0, 1, 2, 0, 0, 0.5f}, 16, 16, false},
};

// Each row of a table on both surface kinds, from the surface's format and
// from RGBA order.
template <class Row>
struct KindCase {
  std::string name;
  const Row* row;
  VGboolean premultiplied;
  bool rgba;
};
template <class Row>
void PrintTo(const KindCase<Row>& c, std::ostream* os) {
  *os << c.name;
}

template <class Row, size_t kCount>
std::vector<KindCase<Row>> kindCases(const Row (&rows)[kCount]) {
  std::vector<KindCase<Row>> cases;
  for (const Row& row : rows) {
    for (int kind = 0; kind < 4; ++kind) {
      const VGboolean premultiplied = kind < 2 ? VG_TRUE : VG_FALSE;
      const bool rgba = kind % 2 == 1;
      cases.push_back({std::string(row.name) + (premultiplied ? "" : "Straight") + (rgba ? "Rgba" : ""), &row,
                       premultiplied, rgba});
    }
  }
  return cases;
}

using FootprintCase = KindCase<FootprintRow>;

class DrawImageFootprintTest : public RowTest<FootprintCase, DrawImageTest> {
 protected:
  void drawCase(const std::vector<u32>& texels) {
    const FootprintCase& c = GetParam();
    init(kFootprintSurface, kFootprintSurface, VG_FALSE, c.premultiplied);
    fillWords(0xFF000000u);
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
    vgSeti(VG_MASKING, c.row->masked ? VG_TRUE : VG_FALSE);
    VGImage img = image(c.rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat(), c.row->width, c.row->height, texels);
    imageMatrix(c.row->m);
    drawImage(img);
    areas_ = quadAreas(c.row->m, c.row->width, c.row->height, kFootprintSurface, kFootprintSurface);
  }
  static size_t cell(int x, int y) { return static_cast<size_t>(y * kFootprintSurface + x); }
  QuadAreas areas_;
};

ROW_TEST(DrawImageFootprintTest, WhiteCoversEachPixelByItsArea) {
  const FootprintRow& row = *GetParam().row;
  drawCase(std::vector<u32>(static_cast<size_t>(row.width * row.height), 0xFFFFFFFFu));
  for (int y = 0; y < kFootprintSurface; ++y) {
    for (int x = 0; x < kFootprintSurface; ++x) {
      const u32 got = at(x, y);
      ASSERT_EQ(got >> 24, 0xFFu) << "(" << x << ", " << y << ")";
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(areas_.near(cell(x, y), static_cast<double>((got >> (8 * k)) & 0xFFu), coverageTolerance(row.m)))
            << "(" << x << ", " << y << ") gave " << hexWord(got) << " for area " << areas_.exact[cell(x, y)];
      }
    }
  }
}

ROW_TEST(DrawImageFootprintTest, RampShowsTheValueAtEachCentre) {
  const FootprintRow& row = *GetParam().row;
  std::vector<u32> ramp(static_cast<size_t>(row.width * row.height));
  for (int r = 0; r < row.height; ++r)
    for (int c = 0; c < row.width; ++c)
      ramp[static_cast<size_t>(r * row.width + c)] = 0xFF000000u | (16u * c) << 16 | (16u * r) << 8 | 0x55u;
  drawCase(ramp);
  int interior = 0;
  for (int y = 0; y < kFootprintSurface; ++y) {
    for (int x = 0; x < kFootprintSurface; ++x) {
      if (areas_.outside(cell(x, y))) {
        ASSERT_EQ(hexWord(at(x, y)), hexWord(0xFF000000u)) << "(" << x << ", " << y << ")";
        continue;
      }
      if (!areas_.inside(cell(x, y))) continue;
      ++interior;
      // A linear ramp is its own bilinear interpolation, clamped at the
      // texel centres of the edges (where these draws are not filtered,
      // the centres fall on texel centres).
      const auto p = unmapPoint(row.m, x + 0.5, y + 0.5);
      const double red = 16.0 * std::clamp(p[0] - 0.5, 0.0, row.width - 1.0);
      const double green = 16.0 * std::clamp(p[1] - 0.5, 0.0, row.height - 1.0);
      const u32 got = at(x, y);
      EXPECT_NEAR(static_cast<double>((got >> 16) & 0xFFu), red, 2.5) << "(" << x << ", " << y << ") " << hexWord(got);
      EXPECT_NEAR(static_cast<double>((got >> 8) & 0xFFu), green, 2.5) << "(" << x << ", " << y << ") " << hexWord(got);
      ASSERT_EQ(got & 0xFF0000FFu, 0xFF000055u) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(interior, 0);
}

INSTANTIATE_ROWS(Transforms, DrawImageFootprintTest, kindCases(kFootprintRows));

// The mirrored rows exactly, unfiltered: at m4 = -1, m5 = 10.25 device row
// y (below the partly covered top row 10) shows image row 9 - y.
TEST_F(DrawImageTest, MirroredRowsComeFromTheRowsAboveThem) {
  for (int rgba = 0; rgba < 2; ++rgba) {
    restart(8, 12);
    fillWords(0xFF000000u);
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
    vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
    std::vector<u32> rows;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) rows.push_back(0xFF000000u | (40u * r + 20) << 8 | (50u * c + 10));
    VGImage img = image(rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat(), 3, 4, rows);
    imageMatrix(scaling(1, -1, 2, 10.25f));
    drawImage(img);
    for (int y = 7; y <= 9; ++y)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(hexWord(at(2 + c, y)), hexWord(rows[static_cast<size_t>((9 - y) * 3 + c)]))
            << (rgba ? "RGBA " : "") << "row " << y;
  }
}

// ---------------------------------------------------------------------------
// Without anti-aliasing, a copied image covers the pixels whose centres it
// holds, exactly as scan conversion does: drawn whole (copied) and across
// two ScissorRects (scan-converted in each), the words are the same, at
// whole and fractional translations and scales.

struct NoaaRow {
  const char* name;
  Mat m;
};
void PrintTo(const NoaaRow& row, std::ostream* os) { *os << row.name; }

const NoaaRow kNoaaRows[] = {
    {"Whole", translation(10, 20)},
    {"Fractional", translation(10.7f, 20.3f)},
    {"FractionalLow", translation(10.3f, 20.7f)},
    {"Scaled", scaling(1.5f, 0.75f, 10.2f, 20.6f)},
    {"Mirrored", scaling(1, -1, 10.6f, 40.4f)},
};

class DrawImageNoaaTest : public RowTest<NoaaRow, DrawImageTest> {};

ROW_TEST(DrawImageNoaaTest, CopyCoversWhatScanConversionCovers) {
  const NoaaRow& row = GetParam();
  constexpr int kSurface = 48, kW = 16, kH = 16;
  std::mt19937 rng(11);
  std::vector<u32> texels(kW * kH);
  for (u32& t : texels) t = 0xFF000000u | (rng() & 0x00FFFFFFu);
  std::vector<u32> words[2];
  for (int split = 0; split < 2; ++split) {
    restart(kSurface, kSurface);
    fillWords(0xFF000000u);
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
    vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_NONANTIALIASED);
    vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
    // Two ScissorRects side by side that hold the image's box together; of
    // different heights, so that they stay two.
    if (split) scissorTo({{0, 0, 19, kSurface}, {19, 0, kSurface - 19, kSurface - 1}});
    VGImage img = image(surfaceFormat(), kW, kH, texels);
    imageMatrix(row.m);
    drawImage(img);
    words[split] = snapshot();
  }
  int drawn = 0;
  for (u32 w : words[0]) drawn += w != 0xFF000000u;
  EXPECT_GT(drawn, 100);
  for (int y = 0; y < kSurface; ++y)
    for (int x = 0; x < kSurface; ++x)
      ASSERT_EQ(hexWord(words[0][index(x, y)]), hexWord(words[1][index(x, y)])) << "(" << x << ", " << y << ")";
}

INSTANTIATE_ROWS(Placements, DrawImageNoaaTest, kNoaaRows);

// ---------------------------------------------------------------------------
// Wide images drawn narrow: 16.16 steps of 65536 / scale exceed 32 bits.
// Column c of the image encodes c in its red (low byte) and green (high
// byte); unantialiased, each pixel whose centre the quad holds shows the
// texel under that centre.

struct WideRow {
  const char* name;
  int width;
  float scale, tx;
  bool rgba;
  // A last row (m6, 0, 1) with m6 within 2^-23 of 0 counts as affine: the
  // quad must then be the affine one too, not divided by w (over a wide
  // image, 2^-23 times its width moves the far edge by pixels).
  float m6 = 0.0f;
};
void PrintTo(const WideRow& row, std::ostream* os) { *os << row.name; }

const WideRow kWideRows[] = {
    // Pixel 10 shows texel 400.
    {"Copied20000", 20000, 2.5e-5f, 10.49f, false},
    {"ScanConverted20000", 20000, 2.5e-5f, 10.49f, true},
    {"Copied23170", 23170, 1e-4f, 3.20005f, false},
    {"ScanConverted23170", 23170, 1e-4f, 3.20005f, true},
    {"Copied23170Tenth", 23170, 4.3e-4f, 1.7f, false},
    {"CopiedNearlyAffine", 23170, 9.1e-4f, 1.37f, false, 1.1920929e-7f},
    {"ScanConvertedNearlyAffine", 23170, 9.1e-4f, 1.37f, true, 1.1920929e-7f},
    {"ScanConvertedNearlyAffineBelow", 23170, 9.1e-4f, 1.37f, true, -1.1920929e-7f},
};

u32 columnWord(int c) { return 0xFF00005Au | static_cast<u32>(c & 0xFF) << 16 | static_cast<u32>(c >> 8) << 8; }

class DrawImageWideTest : public RowTest<WideRow, DrawImageTest> {};

ROW_TEST(DrawImageWideTest, EachPixelShowsTheTexelUnderItsCentre) {
  const WideRow& row = GetParam();
  init(24, 4);
  fillWords(0xFF000000u);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_NONANTIALIASED);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
  std::vector<u32> texels(static_cast<size_t>(row.width));
  for (int c = 0; c < row.width; ++c) texels[static_cast<size_t>(c)] = columnWord(c);
  VGImage img = image(row.rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat(), row.width, 1, texels);
  imageMatrix({row.scale, 0, row.tx, 0, 1, 1, row.m6, 0, 1});
  drawImage(img);
  // The quad's edges, exactly and on the scan converters' 1/32 grid; a
  // pixel shows a texel when its centre lies inside both, and keeps its
  // word when its centre lies outside both (copied or scan-converted alike).
  const double left = row.tx, right = row.tx + static_cast<double>(row.width) * row.scale;
  const double inLeft = std::max(left, std::trunc(left * 32) / 32),
               inRight = std::min(right, std::trunc(right * 32) / 32);
  int shown = 0;
  for (int x = 0; x < 24; ++x) {
    const double u = (x + 0.5 - static_cast<double>(row.tx)) / static_cast<double>(row.scale);
    if (x + 0.5 < left - 1.0 / 32 || x + 0.5 > right + 1.0 / 32) {
      EXPECT_EQ(hexWord(at(x, 1)), hexWord(0xFF000000u)) << x;
      continue;
    }
    if (!(x + 0.5 > inLeft && x + 0.5 < inRight)) continue;
    // Well inside a texel, so that rounding cannot choose its neighbour.
    ASSERT_GT(u - std::floor(u), 0.005);
    ASSERT_LT(u - std::floor(u), 0.995);
    ++shown;
    EXPECT_EQ(hexWord(at(x, 1)), hexWord(columnWord(static_cast<int>(u))))
        << "pixel " << x << " should show texel " << static_cast<int>(u) << ", gave " << hexWord(at(x, 1));
  }
  EXPECT_GT(shown, 0);
  for (int x = 0; x < 24; ++x) {
    EXPECT_EQ(hexWord(at(x, 0)), hexWord(0xFF000000u));
    EXPECT_EQ(hexWord(at(x, 2)), hexWord(0xFF000000u));
  }
}

INSTANTIATE_ROWS(Images, DrawImageWideTest, kWideRows);

// ---------------------------------------------------------------------------
// Nothing outside an image is read. The image is a child inside a parent
// whose other texels are pure red; the child's texels have no red, nor has
// the surface, so any red that shows came from outside the child. Random
// scales (down and up), translations, mirrors, rotations and perspectives,
// on both surface kinds, copied, clipped, masked and in every image mode.

struct FenceRow {
  const char* name;
  VGboolean premultiplied;
  VGBlendMode blend;
  VGImageMode mode;
  bool masked, clip, nearest;
};
void PrintTo(const FenceRow& row, std::ostream* os) { *os << row.name; }

const FenceRow kFenceRows[] = {
    {"SrcBilinear", VG_TRUE, VG_BLEND_SRC, VG_DRAW_IMAGE_NORMAL, false, false, false},
    {"SrcOverNearest", VG_TRUE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_NORMAL, false, false, true},
    {"SrcOverMasked", VG_TRUE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_NORMAL, true, false, false},
    {"SrcOverClipped", VG_TRUE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_NORMAL, false, true, false},
    {"Multiply", VG_TRUE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_MULTIPLY, false, false, false},
    {"Stencil", VG_TRUE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_STENCIL, false, false, false},
    {"StraightSrcBilinear", VG_FALSE, VG_BLEND_SRC, VG_DRAW_IMAGE_NORMAL, false, false, false},
    {"StraightSrcOver", VG_FALSE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_NORMAL, false, false, false},
    {"StraightSrcOverClipped", VG_FALSE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_NORMAL, false, true, false},
    {"StraightSrcOverMaskedClipped", VG_FALSE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_NORMAL, true, true, false},
    {"StraightMultiplyClipped", VG_FALSE, VG_BLEND_SRC_OVER, VG_DRAW_IMAGE_MULTIPLY, false, true, false},
};

// The transforms: near-unit and whole-pixel ones (the translated and copied
// paths) among random ones.
std::vector<Mat> fenceTransforms() {
  std::vector<Mat> out = {
      translation(3, 4),
      translation(2.99f, 5.01f),
      scaling(1.0000001f, 1, 3.03124f, 6),
      scaling(1, 1.0000001f, 7.5f, 2.03124f),
      scaling(0.999f, 0.998f, 4.9999f, 3.0001f),
      scaling(1, -1, 4, 30.5f),
  };
  std::mt19937 rng(404);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int count = kSanitizedBuild ? 24 : 72;
  for (int i = 0; i < count; ++i) {
    const float sx = i % 2 ? 0.3f + 0.7f * unit(rng) : 1.0f + 2.0f * unit(rng);
    const float sy = (i % 3 ? 0.3f + 0.7f * unit(rng) : 1.0f + 2.0f * unit(rng)) * (i % 5 == 0 ? -1.0f : 1.0f);
    const float tx = 1 + 20 * unit(rng), ty = (sy < 0 ? 30 : 1) + 12 * unit(rng);
    if (i % 7 == 3) {
      Mat r = rotation(360.0 * unit(rng), 24, 24);
      out.push_back(r);
    } else if (i % 7 == 5) {
      out.push_back({sx, 0.1f, tx, -0.05f, std::fabs(sy), ty, 0.003f * unit(rng), 0.002f * unit(rng), 1});
    } else {
      out.push_back(scaling(sx, sy, tx, ty));
    }
  }
  return out;
}

class DrawImageFenceTest : public RowTest<FenceRow, DrawImageTest> {};

ROW_TEST(DrawImageFenceTest, NoTexelOutsideTheImageShows) {
  const FenceRow& row = GetParam();
  constexpr int kSurface = 48, kW = 13, kH = 9;
  const std::vector<Mat> transforms = fenceTransforms();
  std::mt19937 rng(77);
  std::vector<u32> inner(kW * kH);
  for (u32& t : inner) {
    const u32 a = 128u + rng() % 128u;
    const u32 g = rng() % (a + 1), b = rng() % (a + 1);
    t = a << 24 | g << 8 | b;  // red 0; within alpha, so valid either way
  }
  const VGfloat white[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < transforms.size(); ++i) {
    restart(kSurface, kSurface, row.premultiplied);
    fillWords(0xFF002040u);
    const VGImageFormat format = surfaceFormat();
    std::vector<u32> parent((kW + 4) * (kH + 4), 0xFFFF0000u);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        parent[static_cast<size_t>((y + 2) * (kW + 4) + x + 2)] = inner[static_cast<size_t>(y * kW + x)];
    VGImage whole = image(format, kW + 4, kH + 4, parent);
    VGImage child = keep(vgChildImage(whole, 2, 2, kW, kH));
    ASSERT_NE(child, VG_INVALID_HANDLE);
    vgSeti(VG_BLEND_MODE, row.blend);
    vgSeti(VG_IMAGE_MODE, row.mode);
    vgSeti(VG_IMAGE_QUALITY, row.nearest ? VG_IMAGE_QUALITY_NONANTIALIASED : VG_IMAGE_QUALITY_BETTER);
    vgSeti(VG_MASKING, row.masked ? VG_TRUE : VG_FALSE);
    fillPaintColor(white);
    if (row.clip) clipTo({rectangle(0, 0, kSurface, kSurface)});
    imageMatrix(transforms[i]);
    drawImage(child);
    int changed = 0;
    for (int y = 0; y < kSurface; ++y) {
      for (int x = 0; x < kSurface; ++x) {
        changed += at(x, y) != 0xFF002040u;
        ASSERT_EQ(at(x, y) & 0x00FF0000u, 0u)
            << "transform " << i << ": red at (" << x << ", " << y << ") " << hexWord(at(x, y));
      }
    }
    ASSERT_GT(changed, 0) << "transform " << i;
  }
}

INSTANTIATE_ROWS(Draws, DrawImageFenceTest, kFenceRows);

// The translated fillers of straight surfaces at the edge: 100 texels at
// m0 = 1 + 2^-23 and m2 = 3.03124 cover pixel 103 by 1/32; it takes the
// last column, not the red one beyond it.
struct EdgeRow {
  const char* name;
  VGImageMode mode;
  bool masked;
};
void PrintTo(const EdgeRow& row, std::ostream* os) { *os << row.name; }

const EdgeRow kEdgeRows[] = {
    {"Normal", VG_DRAW_IMAGE_NORMAL, false},
    {"NormalMasked", VG_DRAW_IMAGE_NORMAL, true},
    {"MultiplyColour", VG_DRAW_IMAGE_MULTIPLY, false},
};

class DrawImageEdgeTest : public RowTest<EdgeRow, DrawImageTest> {};

ROW_TEST(DrawImageEdgeTest, LastCoveredPixelTakesTheLastColumn) {
  const EdgeRow& row = GetParam();
  init(110, 4, VG_FALSE, VG_FALSE);
  fillWords(0xFF000000u);
  std::vector<u32> parent(102 * 3, 0xFFFF0000u);
  for (int x = 1; x <= 100; ++x) parent[static_cast<size_t>(102 + x)] = 0xF000F000u;
  VGImage whole = image(VG_sARGB_8888, 102, 3, parent);
  VGImage child = keep(vgChildImage(whole, 1, 1, 100, 1));
  const VGfloat white[4] = {1, 1, 1, 1};
  fillPaintColor(white);
  vgSeti(VG_IMAGE_MODE, row.mode);
  vgSeti(VG_MASKING, row.masked ? VG_TRUE : VG_FALSE);
  // Clipping rules the direct copy out.
  clipTo({rectangle(0, 0, 110, 4)});
  imageMatrix(scaling(1.0f + 1.0f / 8388608.0f, 1, 3.03124f, 1));
  drawImage(child);
  EXPECT_EQ(at(103, 1) & 0x00FF0000u, 0u) << hexWord(at(103, 1));
  EXPECT_NE(at(103, 1), 0xFF000000u) << "pixel 103 is partly covered";
  EXPECT_EQ(hexWord(at(104, 1)), hexWord(0xFF000000u));
  for (int x = 0; x < 110; ++x) EXPECT_EQ(at(x, 1) & 0x00FF0000u, 0u) << x;
}

INSTANTIATE_ROWS(Modes, DrawImageEdgeTest, kEdgeRows);

// Pixels of the quad that a clip path's hole leaves uncovered keep their
// exact words on a straight surface, translucent ones included.
struct HoleRow {
  const char* name;
  VGImageMode mode;
  VGBlendMode blend;
  bool masked, rgba;
};
void PrintTo(const HoleRow& row, std::ostream* os) { *os << row.name; }

const HoleRow kHoleRows[] = {
    {"TranslatedSrcOver", VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, false, false},
    {"TranslatedSrcOverMasked", VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, true, false},
    {"TranslatedMultiply", VG_DRAW_IMAGE_MULTIPLY, VG_BLEND_SRC_OVER, false, false},
    {"AffineSrcOver", VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, false, true},
    {"AffineSrc", VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC, false, true},
    {"Stencil", VG_DRAW_IMAGE_STENCIL, VG_BLEND_SRC_OVER, false, false},
};

class DrawImageHoleTest : public RowTest<HoleRow, DrawImageTest> {};

ROW_TEST(DrawImageHoleTest, PixelsInTheHoleKeepTheirWords) {
  const HoleRow& row = GetParam();
  init(16, 16, VG_FALSE, VG_FALSE);
  constexpr u32 kPixel = 0x03640000u;
  fillWords(kPixel);
  const VGfloat paint[4] = {0.9f, 0.8f, 0.7f, 0.6f};
  fillPaintColor(paint);
  std::mt19937 rng(12);
  std::vector<u32> texels(12 * 12);
  for (u32& t : texels) t = straightWord(rng, false);
  VGImage img = image(row.rgba ? VG_sRGBA_8888 : VG_sARGB_8888, 12, 12, texels);
  vgSeti(VG_IMAGE_MODE, row.mode);
  vgSeti(VG_BLEND_MODE, row.blend);
  vgSeti(VG_MASKING, row.masked ? VG_TRUE : VG_FALSE);
  clipTo({rectangle(0, 0, 16, 16), rectangle(5, 5, 11, 11)}, VG_EVEN_ODD);
  imageMatrix(translation(2, 2));
  drawImage(img);
  int changed = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool hole = x >= 5 && x < 11 && y >= 5 && y < 11;
      const bool quad = x >= 2 && x < 14 && y >= 2 && y < 14;
      if (hole || !quad) {
        EXPECT_EQ(hexWord(at(x, y)), hexWord(kPixel)) << (hole ? "hole" : "outside") << " (" << x << ", " << y << ")";
      } else {
        changed += at(x, y) != kPixel;
      }
    }
  }
  EXPECT_GT(changed, 60);
}

INSTANTIATE_ROWS(Fillers, DrawImageHoleTest, kHoleRows);

// ---------------------------------------------------------------------------
// Refused draws record their error and draw nothing: a handle that is no
// image (none, a path, a paint, a destroyed image, a made-up number) gives
// VG_BAD_HANDLE_ERROR; the image that the current surface draws into gives
// VG_IMAGE_IN_USE_ERROR. An error already pending stays.

enum class Handle { kNone, kPath, kPaint, kDestroyed, kMadeUp };

struct HandleRow {
  const char* name;
  Handle handle;
};
void PrintTo(const HandleRow& row, std::ostream* os) { *os << row.name; }

const HandleRow kHandleRows[] = {
    {"None", Handle::kNone},           {"Path", Handle::kPath},     {"Paint", Handle::kPaint},
    {"Destroyed", Handle::kDestroyed}, {"MadeUp", Handle::kMadeUp},
};

class DrawImageHandleTest : public RowTest<HandleRow, DrawImageTest> {};

ROW_TEST(DrawImageHandleTest, BadHandleDrawsNothing) {
  const HandleRow& row = GetParam();
  init(8, 8);
  fillWords(0xFF445566u);
  VGImage real = uniformImage(surfaceFormat(), 4, 4, 0xFFFFFFFFu);
  VGHandle handle = VG_INVALID_HANDLE;
  switch (row.handle) {
    case Handle::kNone:
      break;
    case Handle::kPath:
      handle = keepPath(vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL));
      break;
    case Handle::kPaint:
      handle = keepPaint(vgCreatePaint());
      break;
    case Handle::kDestroyed: {
      VGImage gone = vgCreateImage(surfaceFormat(), 4, 4, kEveryQuality);
      vgDestroyImage(gone);
      handle = gone;
      break;
    }
    case Handle::kMadeUp:
      handle = static_cast<VGHandle>(real) + 0x10000u;
      break;
  }
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  vgDrawImage(static_cast<VGImage>(handle));
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  EXPECT_EQ(countPixels(0xFF445566u), 64);
  // A pending error is not replaced, and the image itself still draws.
  vgSeti(VG_BLEND_MODE, 12345);
  ASSERT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgSeti(VG_BLEND_MODE, 12345);
  vgDrawImage(static_cast<VGImage>(handle));
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  drawImage(real);
  EXPECT_EQ(countPixels(0xFFFFFFFFu), 16);
}

INSTANTIATE_ROWS(Handles, DrawImageHandleTest, kHandleRows);

TEST_F(DrawImageTest, ImageOfTheCurrentSurfaceIsInUse) {
  init(8, 8);
  ZNContext* context = reinterpret_cast<ZNContext*>(ctx());
  ZNSurface* memory = reinterpret_cast<ZNSurface*>(currentSurface());
  VGImage target = uniformImage(VG_sARGB_8888_PRE, 6, 6, 0xFF102030u);
  VGImage other = uniformImage(VG_sARGB_8888_PRE, 2, 2, 0xFFFFFFFFu);
  ZNSurface* onImage = vgPrivSurfaceCreateFromImageZN(target, VG_FALSE);
  ASSERT_NE(onImage, nullptr);
  ASSERT_EQ(vgPrivMakeCurrentZN(context, onImage), VG_TRUE);
  vgDrawImage(target);
  EXPECT_EQ(vgGetError(), VG_IMAGE_IN_USE_ERROR);
  // Another image draws into it.
  vgDrawImage(other);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  ASSERT_EQ(vgPrivMakeCurrentZN(context, memory), VG_TRUE);
  vgPrivSurfaceDestroyZN(onImage);
  // Unbound, the image holds what was drawn: only its corner changed.
  const ImageData back = readImage(target, VG_sARGB_8888_PRE, 0, 0, 6, 6);
  EXPECT_EQ(hexWord(back.pixel(0, 0)), hexWord(0xFFFFFFFFu));
  EXPECT_EQ(hexWord(back.pixel(1, 1)), hexWord(0xFFFFFFFFu));
  EXPECT_EQ(hexWord(back.pixel(2, 2)), hexWord(0xFF102030u));
  EXPECT_EQ(hexWord(back.pixel(5, 5)), hexWord(0xFF102030u));
  // No longer in use, it draws, with what was drawn into it.
  drawImage(target);
  EXPECT_EQ(hexWord(at(0, 0)), hexWord(0xFFFFFFFFu));
  EXPECT_EQ(hexWord(at(4, 3)), hexWord(0xFF102030u));
}

// ---------------------------------------------------------------------------
// A singular matrix, or one under which a corner of the image lies at or
// behind w = 2^-23, draws nothing and records nothing.

struct NothingRow {
  const char* name;
  Mat m;
};
void PrintTo(const NothingRow& row, std::ostream* os) { *os << row.name; }

const NothingRow kNothingRows[] = {
    {"Zero", {0, 0, 3, 0, 0, 3, 0, 0, 1}},
    {"NoWidth", {0, 0, 3, 0, 1, 3, 0, 0, 1}},
    {"RankOne", {1, 2, 3, 0.5f, 1, 2, 0, 0, 1}},
    // w = 1 - x/8 reaches 0 at the image's right edge.
    {"CornerAtInfinity", {1, 0, 2, 0, 1, 2, -0.125f, 0, 1}},
    {"CornerBehind", {1, 0, 2, 0, 1, 2, -0.2f, 0, 1}},
    {"CornerBelowTolerance", {1, 0, 2, 0, 1, 2, -0.125f, 0, 1.00000006f}},
    {"AllBehind", {1, 0, 2, 0, 1, 2, 0, 0, -1}},
};

class DrawImageNothingTest : public RowTest<NothingRow, DrawImageTest> {};

ROW_TEST(DrawImageNothingTest, DrawsNothing) {
  const NothingRow& row = GetParam();
  init(24, 24);
  fillWords(0xFF445566u);
  VGImage img = uniformImage(surfaceFormat(), 8, 8, 0xFFFFFFFFu);
  imageMatrix(row.m);
  vgDrawImage(img);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(countPixels(0xFF445566u), 24 * 24);
}

INSTANTIATE_ROWS(Matrices, DrawImageNothingTest, kNothingRows);

// ---------------------------------------------------------------------------
// Extreme transforms run clean (the sanitised build watches every read and
// every overflow) and draw plausibly: no error, and when every corner lies
// in front, nothing changes outside the box of the quad.

struct WildRow {
  const char* name;
  Mat m;
  int width;  // of the image: 16 rows high when 16 wide, else 2
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

const WildRow kWildRows[] = {
    {"HugeScale", scaling(1e30f, 1e30f, 3, 3), 16},
    {"HugeNegativeScale", scaling(-1e30f, -3e29f, 3, 3), 16},
    {"HugeTranslation", translation(1e30f, -1e30f), 16},
    {"NearlyOffTheSurface", translation(-15.99f, 31.99f), 16},
    {"InfiniteScale", scaling(kInf, 1, 3, 3), 16},
    {"InfiniteTranslation", translation(-kInf, 2), 16},
    {"NotANumber", scaling(kNan, 1, 3, 3), 16},
    {"NotANumberW", {1, 0, 3, 0, 1, 3, kNan, 0, 1}, 16},
    {"HugeProjective", {1, 0, 3, 0, 1, 3, 1e-30f, 1e-30f, 1e-30f}, 16},
    {"SteepProjective", {1, 0, 3, 0, 1, 3, 0.06f, 0.06f, 0.001f}, 16},
    {"NearlyFlatProjective", {1e6f, 0, 3, 0, 1e6f, 3, 1e6f, 1e6f, 1}, 16},
    {"TinyScale", scaling(1e-30f, 1e-30f, 5, 5), 16},
    {"Wide23170Tiny", scaling(1e-7f, 1, 5.5f, 5), 23170},
    {"Wide23170Tiny2", scaling(3e-5f, 1, 5.25f, 5), 23170},
    {"Wide23170Fraction", scaling(8.63e-5f, 2, 0.999f, 5), 23170},
    {"Wide23170Rotated", {0, -2, 20.3f, 3e-4f, 0, 2.7f, 0, 0, 1}, 23170},
    {"Wide23170Projective", {1e-3f, 0, 1, 0, 1, 3, 1e-4f, 0, 1}, 23170},
    {"Wide23170Mirrored", scaling(1e-3f, -2, 1.1f, 20.2f), 23170},
};

using WildCase = KindCase<WildRow>;

class DrawImageWildTest : public RowTest<WildCase, DrawImageTest> {};

ROW_TEST(DrawImageWildTest, RunsCleanAndStaysInItsBox) {
  const WildCase& c = GetParam();
  const WildRow& row = *c.row;
  constexpr int kSurface = 32;
  const int height = row.width > 16 ? 2 : 16;
  for (VGImageMode mode : {VG_DRAW_IMAGE_NORMAL, VG_DRAW_IMAGE_MULTIPLY, VG_DRAW_IMAGE_STENCIL}) {
    restart(kSurface, kSurface, c.premultiplied);
    fillWords(0xFF445566u);
    std::mt19937 rng(3);
    std::vector<u32> texels(static_cast<size_t>(row.width * height));
    for (u32& t : texels) t = c.premultiplied ? premultipliedWord(rng) : straightWord(rng, false);
    VGImage img = image(c.rgba ? rgbaOrder(surfaceFormat()) : surfaceFormat(), row.width, height, texels);
    const VGfloat paint[4] = {0.3f, 0.6f, 0.9f, 0.8f};
    fillPaintColor(paint);
    vgSeti(VG_IMAGE_MODE, mode);
    imageMatrix(row.m);
    vgDrawImage(img);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    // The box of the corners, when they are finite and in front.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    bool bounded = true;
    for (const auto& corner :
         {std::array<double, 2>{0, 0}, std::array<double, 2>{1.0 * row.width, 0},
          std::array<double, 2>{1.0 * row.width, 1.0 * height}, std::array<double, 2>{0, 1.0 * height}}) {
      const Mapped p = mapPoint(row.m, corner[0], corner[1]);
      if (!(p.w > 1e-6) || !std::isfinite(p.x) || !std::isfinite(p.y)) bounded = false;
      minX = std::min(minX, p.x);
      minY = std::min(minY, p.y);
      maxX = std::max(maxX, p.x);
      maxY = std::max(maxY, p.y);
    }
    if (!bounded) continue;
    for (int y = 0; y < kSurface; ++y) {
      for (int x = 0; x < kSurface; ++x) {
        if (x + 1 > minX - 1 && x < maxX + 1 && y + 1 > minY - 1 && y < maxY + 1) continue;
        ASSERT_EQ(hexWord(at(x, y)), hexWord(0xFF445566u)) << "mode " << mode << " (" << x << ", " << y << ")";
      }
    }
  }
}

INSTANTIATE_ROWS(Matrices, DrawImageWildTest, kindCases(kWildRows));

// ---------------------------------------------------------------------------
// Running out of memory in a draw (clip layers, scissor rectangles, scan
// conversion) records VG_OUT_OF_MEMORY_ERROR; any draw that records no
// error gives the pixels of an undisturbed one, and the context draws
// normally afterwards.

TEST_F(DrawImageTest, RunningOutOfMemoryRecordsTheError) {
  std::vector<u32> texels(10 * 8);
  std::mt19937 rng(8);
  for (u32& t : texels) t = premultipliedWord(rng);
  VGImage img = VG_INVALID_HANDLE;
  const auto setUp = [&]() {
    init(32, 32);
    img = image(rgbaOrder(surfaceFormat()), 10, 8, texels);
    clipTo({rectangle(2, 2, 30, 28)});
    scissorTo({{0, 0, 16, 32}, {16, 0, 16, 20}});
    imageMatrix(rotation(20, 12.5f, 6.25f));
  };
  const auto draw = [&]() { vgDrawImage(img); };
  const auto tearDown = [&]() {
    release();
    vgDestroyContextZN();
  };
  setUp();
  draw();
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u32> reference = snapshot();
  EXPECT_LT(countPixels(reference[0]), 32 * 32);
  tearDown();
  int recovered = 0, reported = 0;
  sweepAllocationFailures(setUp, draw, tearDown, reference, 400, &recovered, &reported);
  EXPECT_GT(recovered + reported, 0) << "the draw allocates";
  EXPECT_GT(reported, 0);
  // Every allocation from the n-th on failing: nothing recovers.
  sweepAllocationFailures(setUp, draw, tearDown, reference, 400, &recovered, &reported, -1);
  EXPECT_GT(reported, 0);
}

}  // namespace
