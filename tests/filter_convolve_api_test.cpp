// The convolutions and the Gaussian blur through the public API, against a
// model of the fixed-point rule written here: flipped column-major kernels,
// every tiling, exact clamped results for any scale and bias, the alpha
// outside the channel mask, and failed allocations.
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "backend/filter_taps.h"
#include "test_support.h"

namespace {

class FilterConvolveApiTest : public CurrentContextTest {};

constexpr float kInf = std::numeric_limits<float>::infinity();

// The fixed-point form of a scale (2^24) or bias (2^32) as the rule forms it
// in single precision, then held far beyond any sum so that huge and
// infinite values saturate as the exact result would.
i128 fixedPoint(float value, float unit) {
  const float v = value * unit + 0.5f;
  constexpr double kCap = 1208925819614629174706176.0;  // 2^80
  const double d = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), -kCap, kCap);
  return static_cast<i128>(std::trunc(d));
}
i64 floorShift24(i128 v) {
  const i128 q = v >= 0 ? v / (i128(1) << 24) : -((-v + (i128(1) << 24) - 1) / (i128(1) << 24));
  return static_cast<i64>(std::clamp<i128>(q, -1000000, 1000000));
}

// The working word of the fill colour for a working format of `kind`.
FilterRgba fillTexel(const VGfloat color[4], int kind) {
  float c[4];
  for (int k = 0; k < 4; ++k) c[k] = std::clamp(color[k], 0.0f, 1.0f);
  FilterRgba out{};
  u32* channel[3] = {&out.r, &out.g, &out.b};
  for (int k = 0; k < 3; ++k) {
    float v = c[k];
    if (kind & 2) v = v <= 0.03928f ? v / 12.92f : static_cast<float>(std::pow((v + 0.0556) / 1.0556, 2.4));
    *channel[k] = static_cast<u32>(std::floor((kind & 1) ? v * 255.0f * c[3] + 0.5f : v * 255.0f + 0.5f));
  }
  out.a = static_cast<u32>(std::floor(c[3] * 255.0f + 0.5f));
  return out;
}

struct ConvolveArgs {
  int kw, kh;
  i64 shiftX, shiftY;
  std::vector<VGshort> kernel;   // vgConvolve: column-major kw x kh
  std::vector<VGshort> kernelX;  // the separable kernels
  std::vector<VGshort> kernelY;
  float scale, bias;
  VGTilingMode tiling;
  float scaleX = 1.0f;  // the separable horizontal pass's scale
  // vgGaussianBlur's deviations when positive (the kernels, shifts and
  // scales then those the blur builds: see gaussianArgs).
  float sigmaX = 0.0f, sigmaY = 0.0f;
};

// The blur as the separable engine runs it: the taps of each deviation,
// centred, each pass scaled by the inverse of its taps' sum.
ConvolveArgs gaussianArgs(float sigmaX, float sigmaY, VGTilingMode tiling) {
  const GaussianTaps x = gaussianTapsModel(sigmaX), y = gaussianTapsModel(sigmaY);
  const int kw = static_cast<int>(x.taps.size()), kh = static_cast<int>(y.taps.size());
  return {kw, kh, kw / 2, kh / 2, {}, x.taps, y.taps, 1.0f / y.sum, 0.0f, tiling, 1.0f / x.sum, sigmaX, sigmaY};
}

// The source as the filters read it: working texels of a VG_sRGBA_8888
// image.
struct WorkingImage {
  int width, height;
  std::vector<FilterRgba> texels;
  FilterRgba fill;
  const FilterRgba* at(i64 x, i64 y, VGTilingMode tiling) const {
    const i64 tx = tiledTexelIndex(x, width, tiling), ty = tiledTexelIndex(y, height, tiling);
    if (tx < 0 || ty < 0) return &fill;
    return &texels[static_cast<size_t>(ty) * width + static_cast<size_t>(tx)];
  }
};

WorkingImage workingImage(const ImageData& source, int kind, const VGfloat fillColor[4]) {
  WorkingImage w{source.width, source.height, {}, fillTexel(fillColor, kind)};
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) w.texels.push_back(filterWorkingTexel(source.pixel(x, y), kind));
  return w;
}

// The result of four sums: (sum x S + B) >> 24, alpha clamped (or the
// source's own outside the mask), colours clamped to the limit.
FilterRgba finish(const i128 sums[4], i128 S, i128 B, const FilterRgba& own, int kind, int mask) {
  i64 out[4];
  for (int k = 0; k < 4; ++k) out[k] = floorShift24(sums[k] * S + B);
  const u32 a = (mask & VG_ALPHA) ? static_cast<u32>(std::clamp<i64>(out[3], 0, 255)) : own.a;
  const i64 limit = (kind & 1) ? a : 255;
  return {static_cast<u32>(std::clamp<i64>(out[0], 0, limit)), static_cast<u32>(std::clamp<i64>(out[1], 0, limit)),
          static_cast<u32>(std::clamp<i64>(out[2], 0, limit)), a};
}

void addTexel(i128 sums[4], i128 tap, const FilterRgba& t) {
  sums[0] += tap * t.r;
  sums[1] += tap * t.g;
  sums[2] += tap * t.b;
  sums[3] += tap * t.a;
}

FilterRgba convolveModel(const WorkingImage& src, const ConvolveArgs& a, int x, int y, int kind, int mask) {
  i128 sums[4] = {0, 0, 0, 0};
  for (int i = 0; i < a.kw; ++i)
    for (int j = 0; j < a.kh; ++j)
      addTexel(sums, a.kernel[static_cast<size_t>((a.kw - 1 - i) * a.kh + (a.kh - 1 - j))],
               *src.at(x - a.shiftX + i, y - a.shiftY + j, a.tiling));
  return finish(sums, fixedPoint(a.scale, 16777216.0f), fixedPoint(a.bias, 4294967296.0f), *src.at(x, y, VG_TILE_PAD),
                kind, mask);
}

// The separable engine: the horizontal sums scaled by SX (floored, 32
// bits) for every source row, then the vertical kernel over them, rows
// tiled against the source height; a row in the fill reads the filtered
// fill colour, (c x sum of the horizontal taps x SX) >> 24 per channel.
FilterRgba separableModel(const WorkingImage& src, const ConvolveArgs& a, int x, int y, int kind, int mask) {
  const i128 SX = fixedPoint(a.scaleX, 16777216.0f);
  const auto horizontal = [&](i64 row) {
    std::vector<i128> h(4, 0);
    i128 sums[4] = {0, 0, 0, 0};
    const i64 r = tiledTexelIndex(row, src.height, a.tiling);
    if (r < 0) {
      i128 tapSum = 0;
      for (VGshort t : a.kernelX) tapSum += t;
      addTexel(sums, tapSum, src.fill);
    } else {
      for (int t = 0; t < a.kw; ++t)
        addTexel(sums, a.kernelX[static_cast<size_t>(a.kw - 1 - t)], *src.at(x - a.shiftX + t, r, a.tiling));
    }
    for (int k = 0; k < 4; ++k) {
      const i128 scaled = sums[k] * SX;
      const i128 floored = scaled >= 0 ? scaled >> 24 : -((-scaled + (i128(1) << 24) - 1) >> 24);
      h[k] = std::clamp<i128>(floored, INT32_MIN, INT32_MAX);
    }
    return h;
  };
  i128 sums[4] = {0, 0, 0, 0};
  for (int t = 0; t < a.kh; ++t) {
    const std::vector<i128> h = horizontal(y - a.shiftY + t);
    for (int k = 0; k < 4; ++k) sums[k] += a.kernelY[static_cast<size_t>(a.kh - 1 - t)] * h[k];
  }
  return finish(sums, fixedPoint(a.scale, 16777216.0f), fixedPoint(a.bias, 4294967296.0f), *src.at(x, y, VG_TILE_PAD),
                kind, mask);
}

const VGfloat kFillColor[4] = {0.2f, 0.9f, 0.45f, 0.8f};

// Where children put the source and destination inside larger roots of
// random pixels: odd offsets, so sub-byte pixels start inside a byte.
constexpr int kChildSourceX = 3, kChildSourceY = 1, kChildDestX = 5, kChildDestY = 3;

// Runs vgConvolve, vgSeparableConvolve or (when a.sigmaX is set)
// vgGaussianBlur from a VG_sRGBA_8888 source into a destination of the
// format holding random pixels, and compares every destination pixel with
// the model (pixels outside the processed area kept). With children, source
// and destination are children of larger roots and the whole destination
// root is compared (pixels outside the child kept). Answers the number of
// wrong pixels (the first few reported).
int convolveAgainstModel(const ImageData& source, VGImageFormat dstFormat, int dstWidth, int dstHeight,
                         const ConvolveArgs& a, bool separable, int kind, int mask, const std::string& label,
                         bool children = false) {
  setFilterFormat((kind & 2) != 0, (kind & 1) != 0, mask);
  vgSetfv(VG_TILE_FILL_COLOR, 4, kFillColor);
  const int sx = children ? kChildSourceX : 0, sy = children ? kChildSourceY : 0;
  const int dx = children ? kChildDestX : 0, dy = children ? kChildDestY : 0;
  VGImage srcRoot =
      imageFromData(children ? randomImageData(VG_sRGBA_8888, source.width + 7, source.height + 4, 4321) : source);
  VGImage dstRoot = imageFromData(randomImageData(dstFormat, dstWidth + 2 * dx, dstHeight + 2 * dy, 1234));
  VGImage src = children ? vgChildImage(srcRoot, sx, sy, source.width, source.height) : srcRoot;
  VGImage dst = children ? vgChildImage(dstRoot, dx, dy, dstWidth, dstHeight) : dstRoot;
  if (children) vgImageSubData(src, source.bytes(), source.stride, source.format, 0, 0, source.width, source.height);
  const ImageData before = imageSnapshot(dstRoot);
  if (a.sigmaX > 0.0f)
    vgGaussianBlur(dst, src, a.sigmaX, a.sigmaY, a.tiling);
  else if (separable)
    vgSeparableConvolve(dst, src, a.kw, a.kh, static_cast<VGint>(a.shiftX), static_cast<VGint>(a.shiftY),
                        a.kernelX.data(), a.kernelY.data(), a.scale, a.bias, a.tiling);
  else
    vgConvolve(dst, src, a.kw, a.kh, static_cast<VGint>(a.shiftX), static_cast<VGint>(a.shiftY), a.kernel.data(),
               a.scale, a.bias, a.tiling);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR) << label;
  const ImageData after = imageSnapshot(dstRoot);
  const WorkingImage working = workingImage(source, kind, kFillColor);
  const bool separableEngine = separable || a.sigmaX > 0.0f;
  const char* const engine = a.sigmaX > 0.0f ? " gaussian" : (separable ? " separable" : " convolve");
  int wrong = 0;
  for (int ry = 0; ry < after.height; ++ry)
    for (int rx = 0; rx < after.width; ++rx) {
      const int x = rx - dx, y = ry - dy;
      u32 expected = before.pixel(rx, ry);
      if (x >= 0 && y >= 0 && x < std::min(dstWidth, source.width) && y < std::min(dstHeight, source.height)) {
        const FilterRgba v = separableEngine ? separableModel(working, a, x, y, kind, mask)
                                             : convolveModel(working, a, x, y, kind, mask);
        expected = filterStoredPixel(dstFormat, kind, v, mask, expected);
      }
      if (after.pixel(rx, ry) != expected && ++wrong <= 3)
        ADD_FAILURE() << label << engine << (children ? " children" : "") << " kind " << kind << " mask " << mask
                      << " root pixel " << rx << ", " << ry << ": got " << std::hex << after.pixel(rx, ry)
                      << ", expected " << expected;
    }
  if (children) {
    vgDestroyImage(src);
    vgDestroyImage(dst);
  }
  vgDestroyImage(srcRoot);
  vgDestroyImage(dstRoot);
  return wrong;
}

ImageData greyRow(const std::vector<u32>& values, bool vertical = false) {
  const int n = static_cast<int>(values.size());
  ImageData data = imageData(VG_sRGBA_8888, vertical ? 1 : n, vertical ? n : 1);
  for (int i = 0; i < n; ++i) data.setPixel(vertical ? 0 : i, vertical ? i : 0, values[i] * 0x01010100u | 0xFFu);
  return data;
}

std::vector<VGshort> randomTaps(size_t n, int limit, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<VGshort> taps(n);
  for (VGshort& t : taps) t = static_cast<VGshort>(static_cast<int>(rng() % (2 * limit + 1)) - limit);
  return taps;
}

// ---------------------------------------------------------------------------
// vgConvolve, one table: each row a source, kernel and arguments; the
// result must match the model and, where the row gives them, the greys of
// its bottom row (opaque grey sources)

struct ConvolveRow {
  std::string name;
  ImageData source;
  ConvolveArgs args;
  std::vector<int> greys;  // expected red = green = blue of the bottom row, or empty
};

ConvolveArgs kernelArgs(int kw, int kh, std::vector<VGshort> kernel, i64 sx, i64 sy, float scale, float bias,
                        VGTilingMode tiling) {
  return {kw, kh, sx, sy, std::move(kernel), {}, {}, scale, bias, tiling};
}

std::vector<ConvolveRow> convolveRows() {
  std::vector<ConvolveRow> rows = {
      {"OneByOneCopies", randomImageData(VG_sRGBA_8888, 7, 5, 3), kernelArgs(1, 1, {1}, 0, 0, 1, 0, VG_TILE_PAD), {}},
      // Results are floored: 60 / 3 and 62 / 3 both give 20.
      {"ThirdsFloor", greyRow({10, 20, 30}), kernelArgs(3, 1, {1, 1, 1}, 1, 0, 1.0f / 3, 0, VG_TILE_PAD), {13, 20, 26}},
      {"ThirdsFloorAgain",
       greyRow({10, 20, 32}),
       kernelArgs(3, 1, {1, 1, 1}, 1, 0, 1.0f / 3, 0, VG_TILE_PAD),
       {13, 20, 28}},
      {"BiasHalfAdds128",
       greyRow({0, 10, 100, 200}),
       kernelArgs(1, 1, {1}, 0, 0, 1, 0.5f, VG_TILE_PAD),
       {128, 138, 228, 255}},
      {"BiasOneSaturates", greyRow({0, 10}), kernelArgs(1, 1, {1}, 0, 0, 1, 1.0f, VG_TILE_PAD), {255, 255}},
      {"NegativeSumsGive0", greyRow({0, 10, 200}), kernelArgs(1, 1, {-1}, 0, 0, 1, 0, VG_TILE_PAD), {0, 0, 0}},
      {"NegativeTapsDifference", greyRow({10, 50, 20}), kernelArgs(2, 1, {1, -1}, 0, 0, 1, 0, VG_TILE_PAD), {40, 0, 0}},
      // Taps apply flipped: out(x) = k[1] src(x) + k[0] src(x + 1).
      {"FlippedHorizontally",
       greyRow({0, 0, 0, 10, 0}),
       kernelArgs(2, 1, {1, 2}, 0, 0, 1, 0, VG_TILE_PAD),
       {0, 0, 10, 20, 0}},
      {"FlippedVertically", greyRow({0, 0, 10, 0}, true), kernelArgs(1, 2, {1, 2}, 0, 0, 1, 0, VG_TILE_PAD), {}},
      {"ColumnMajorRandom",
       randomImageData(VG_sRGBA_8888, 6, 5, 4),
       kernelArgs(3, 2, {1, -2, 3, 4, -5, 6}, 1, 0, 0.05f, 0.1f, VG_TILE_REFLECT),
       {}},
      {"WideKernelOnTinyImage",
       randomImageData(VG_sRGBA_8888, 3, 2, 5),
       kernelArgs(255, 255, randomTaps(255 * 255, 3, 6), 127, -40, 0.01f, 0.3f, VG_TILE_REPEAT),
       {}},
      // The faults: exact results clamped, whatever the scale and bias.
      {"Kernel255Of32767AtScale2White",
       greyRow({255, 255}),
       kernelArgs(255, 255, std::vector<VGshort>(255 * 255, 32767), 127, 127, 2.0f, 0, VG_TILE_PAD),
       {255, 255}},
      {"Kernel255OfMinus32768AtScale2White",
       greyRow({255, 255}),
       kernelArgs(255, 255, std::vector<VGshort>(255 * 255, -32768), 127, 127, 2.0f, 0, VG_TILE_PAD),
       {0, 0}},
      {"ScaleInfinite", greyRow({0, 1, 200}), kernelArgs(1, 1, {1}, 0, 0, kInf, 0, VG_TILE_PAD), {0, 255, 255}},
      {"Scale1e12", greyRow({0, 1, 200}), kernelArgs(1, 1, {1}, 0, 0, 1e12f, 0, VG_TILE_PAD), {0, 255, 255}},
      {"Scale2Pow40", greyRow({0, 1}), kernelArgs(1, 1, {3}, 0, 0, 1099511627776.0f, 0, VG_TILE_PAD), {0, 255}},
      {"ScaleMinusInfinite", greyRow({0, 1, 200}), kernelArgs(1, 1, {1}, 0, 0, -kInf, 0, VG_TILE_PAD), {0, 0, 0}},
      {"BiasInfinite", greyRow({0, 200}), kernelArgs(1, 1, {-5}, 0, 0, 1, kInf, VG_TILE_PAD), {255, 255}},
      {"Bias3e9", greyRow({0, 200}), kernelArgs(1, 1, {-5}, 0, 0, 1, 3e9f, VG_TILE_PAD), {255, 255}},
      {"BiasMinusInfinite", greyRow({0, 200}), kernelArgs(1, 1, {5}, 0, 0, 1, -kInf, VG_TILE_PAD), {0, 0}},
      {"BiasMinus3e9", greyRow({0, 200}), kernelArgs(1, 1, {5}, 0, 0, 1, -3e9f, VG_TILE_PAD), {0, 0}},
      {"ShiftBeyond16Bits",
       greyRow({10, 20, 30, 40}),
       kernelArgs(1, 1, {1}, 40000, 0, 1, 0, VG_TILE_REPEAT),
       {10, 20, 30, 40}},
      {"ShiftBeyond16BitsPad",
       greyRow({10, 20, 30, 40}),
       kernelArgs(1, 1, {1}, 40001, -40000, 1, 0, VG_TILE_PAD),
       {10, 10, 10, 10}},
  };
  // Each tiling at shifts of +-3 in both directions.
  const VGTilingMode tilings[] = {VG_TILE_FILL, VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT};
  const char* const tilingNames[] = {"Fill", "Pad", "Repeat", "Reflect"};
  for (int t = 0; t < 4; ++t)
    for (int s : {3, -3}) {
      rows.push_back({std::string(tilingNames[t]) + (s > 0 ? "Shift3" : "ShiftMinus3"),
                      randomImageData(VG_sRGBA_8888, 5, 4, 40 + t),
                      kernelArgs(3, 3, randomTaps(9, 40, 50 + t), s, -s, 1.0f / 64, 0.02f, tilings[t]),
                      {}});
      rows.push_back({std::string(tilingNames[t]) + (s > 0 ? "Shift3Wide" : "ShiftMinus3Wide"),
                      randomImageData(VG_sRGBA_8888, 4, 3, 60 + t),
                      kernelArgs(5, 2, randomTaps(10, 30, 70 + t), s, s, 1.0f / 50, 0, tilings[t]),
                      {}});
    }
  return rows;
}

class ConvolveTableTest : public RowTest<ConvolveRow, CurrentContextTest> {};

ROW_TEST(ConvolveTableTest, MatchesTheRule) {
  const ConvolveRow& row = GetParam();
  const ImageData& s = row.source;
  // The working format of sRGB; premultiplied and linear ones on the
  // random rows.
  for (int kind = 0; kind < 4; ++kind) {
    if (kind > 0 && !row.greys.empty()) break;
    EXPECT_EQ(convolveAgainstModel(s, VG_sRGBA_8888, s.width, s.height, row.args, false, kind, 15, row.name), 0);
  }
  if (row.greys.empty()) return;
  // The stated greys, read back directly.
  setFilterFormat(false, false);
  VGImage src = imageFromData(s);
  VGImage dst = vgCreateImage(VG_sRGBA_8888, s.width, s.height, VG_IMAGE_QUALITY_BETTER);
  vgConvolve(dst, src, row.args.kw, row.args.kh, static_cast<VGint>(row.args.shiftX),
             static_cast<VGint>(row.args.shiftY), row.args.kernel.data(), row.args.scale, row.args.bias,
             row.args.tiling);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData out = imageSnapshot(dst);
  for (size_t x = 0; x < row.greys.size(); ++x) {
    const FilterRgba v = rgbaOf(out.pixel(static_cast<int>(x), 0));
    EXPECT_EQ(static_cast<int>(v.r), row.greys[x]) << x;
    EXPECT_TRUE(v.g == v.r && v.b == v.r) << x;
  }
  vgDestroyImage(src);
  vgDestroyImage(dst);
}

INSTANTIATE_ROWS(Cases, ConvolveTableTest, convolveRows());

// The convolutions into other destination formats, smaller and larger than
// the source, under every working format and some channel masks.
TEST_F(FilterConvolveApiTest, ConvolveIntoOtherFormatsAndMasks) {
  const ImageData source = randomImageData(VG_sRGBA_8888, 7, 6, 8);
  const ConvolveArgs a = {
      3, 2, 1, -1, randomTaps(6, 50, 9), randomTaps(3, 20, 10), randomTaps(2, 20, 11), 0.02f, 0.05f, VG_TILE_REFLECT};
  const VGImageFormat formats[] = {VG_sARGB_8888_PRE, VG_lRGBA_8888, VG_sRGB_565, VG_sL_8, VG_A_4, VG_BW_1};
  int wrong = 0;
  for (VGImageFormat format : formats)
    for (int kind = 0; kind < 4; ++kind)
      for (int mask : {15, VG_RED | VG_BLUE, VG_ALPHA | VG_GREEN})
        for (bool separable : {false, true}) {
          wrong += convolveAgainstModel(source, format, 9, 4, a, separable, kind, mask, "larger");
          wrong += convolveAgainstModel(source, format, 5, 8, a, separable, kind, mask, "narrower");
        }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// Tap positions: a 1x1 kernel {1} over a source of 3 or 4 texels moved by
// extreme shifts, horizontally and vertically, through both convolutions

struct TapRow {
  const char* name;
  VGTilingMode tiling;
  int length;
  i64 shift;
  int expected[4];  // the source texel each destination texel shows
};

const TapRow kTapRows[] = {
    {"RepeatMaxShift", VG_TILE_REPEAT, 4, INT_MAX, {1, 2, 3, 0}},
    {"RepeatMinShift", VG_TILE_REPEAT, 4, INT_MIN, {0, 1, 2, 3}},
    {"PadMaxShift", VG_TILE_PAD, 4, INT_MAX, {0, 0, 0, 0}},
    {"PadMinShift", VG_TILE_PAD, 4, INT_MIN, {3, 3, 3, 3}},
    {"ReflectMaxShift", VG_TILE_REFLECT, 4, INT_MAX, {1, 2, 3, 3}},
    {"ReflectMinShift", VG_TILE_REFLECT, 4, INT_MIN, {0, 1, 2, 3}},
    {"Repeat40000", VG_TILE_REPEAT, 4, 40000, {0, 1, 2, 3}},
    {"Repeat39999", VG_TILE_REPEAT, 4, 39999, {1, 2, 3, 0}},
    {"Reflect40001", VG_TILE_REFLECT, 4, 40001, {0, 0, 1, 2}},
    // Three rows reflected: -1..-4 give 0, 1, 2, 2 and 3..6 give 2, 1, 0, 0.
    {"ReflectThreeBelow", VG_TILE_REFLECT, 3, 1, {0, 0, 1, -1}},
    {"ReflectThreeFarBelow", VG_TILE_REFLECT, 3, 4, {2, 2, 1, -1}},
    {"ReflectThreeAbove", VG_TILE_REFLECT, 3, -3, {2, 1, 0, -1}},
    {"ReflectThreeFarAbove", VG_TILE_REFLECT, 3, -4, {1, 0, 0, -1}},
    {"RepeatThreeBelow", VG_TILE_REPEAT, 3, 1, {2, 0, 1, -1}},
    {"RepeatThreeAbove", VG_TILE_REPEAT, 3, -1, {1, 2, 0, -1}},
    {"PadThree", VG_TILE_PAD, 3, -2, {2, 2, 2, -1}},
};

class TapPositionTest : public RowTest<TapRow, CurrentContextTest> {};

ROW_TEST(TapPositionTest, TilesTapsIn64Bits) {
  const TapRow& row = GetParam();
  const u32 values[4] = {rgbaWord(10, 20, 30, 255), rgbaWord(40, 50, 60, 200), rgbaWord(70, 80, 90, 150),
                         rgbaWord(100, 110, 120, 100)};
  const VGshort one = 1;
  const VGint shift = static_cast<VGint>(row.shift);
  for (bool vertical : {false, true}) {
    const int w = vertical ? 1 : row.length, h = vertical ? row.length : 1;
    std::vector<u32> words(values, values + row.length);
    VGImage src = rgbaImageOf(w, h, words);
    for (int engine = 0; engine < 2; ++engine) {
      VGImage dst = vgCreateImage(VG_sRGBA_8888, w, h, VG_IMAGE_QUALITY_BETTER);
      const VGint sx = vertical ? 0 : shift, sy = vertical ? shift : 0;
      if (engine == 0)
        vgConvolve(dst, src, 1, 1, sx, sy, &one, 1, 0, row.tiling);
      else
        vgSeparableConvolve(dst, src, 1, 1, sx, sy, &one, &one, 1, 0, row.tiling);
      ASSERT_EQ(vgGetError(), VG_NO_ERROR);
      const ImageData out = imageSnapshot(dst);
      for (int i = 0; i < row.length; ++i)
        EXPECT_EQ(out.pixel(vertical ? 0 : i, vertical ? i : 0), values[row.expected[i]])
            << (vertical ? "vertical " : "horizontal ") << (engine ? "separable " : "convolve ") << i;
      vgDestroyImage(dst);
    }
    vgDestroyImage(src);
  }
}

INSTANTIATE_ROWS(Shifts, TapPositionTest, kTapRows);

// ---------------------------------------------------------------------------
// The fill colour

// Every tap outside: the fill colour clamped to [0, 1], as a working texel,
// identical whatever the source format; the separable filter sees it too.
TEST_F(FilterConvolveApiTest, FillColourIsClampedAndIndependentOfTheSourceFormat) {
  const VGfloat fill[4] = {2.0f, -1.0f, 0.5f, 0.75f};
  vgSetfv(VG_TILE_FILL_COLOR, 4, fill);
  const VGshort one = 1;
  for (int kind = 0; kind < 4; ++kind) {
    setFilterFormat((kind & 2) != 0, (kind & 1) != 0);
    const FilterRgba texel = fillTexel(fill, kind);
    // In sRGB: red 2.0 acts as 1.0, green -1.0 as 0, alpha 0.75 rounds to 191.
    const u32 expected = kind == 0 ? rgbaWord(255, 0, 128, 191) : filterStoredPixel(VG_sRGBA_8888, kind, texel, 15, 0);
    for (VGImageFormat format : {VG_sRGBA_8888, VG_sARGB_8888, VG_lBGRA_8888_PRE, VG_A_4, VG_sRGB_565}) {
      VGImage src = imageFromData(randomImageData(format, 6, 3, 17));
      for (int engine = 0; engine < 2; ++engine) {
        VGImage dst = imageFromData(randomImageData(VG_sRGBA_8888, 6, 3, 18));
        if (engine == 0)
          vgConvolve(dst, src, 1, 1, 100, 0, &one, 1, 0, VG_TILE_FILL);
        else
          vgSeparableConvolve(dst, src, 1, 1, 0, -100, &one, &one, 1, 0, VG_TILE_FILL);
        ASSERT_EQ(vgGetError(), VG_NO_ERROR);
        const ImageData out = imageSnapshot(dst);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 6; ++x)
            EXPECT_EQ(out.pixel(x, y), expected) << "kind " << kind << " format " << format << " engine " << engine;
        vgDestroyImage(dst);
      }
      vgDestroyImage(src);
    }
  }
}

// ---------------------------------------------------------------------------
// vgSeparableConvolve

// Equal to vgConvolve with the outer product of its kernels, on sources
// taller than the destination (rows above the processed area count), every
// tiling, several shifts, every working format.
TEST_F(FilterConvolveApiTest, SeparableEqualsConvolveWithTheOuterProduct) {
  const VGTilingMode tilings[] = {VG_TILE_FILL, VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT};
  const int shifts[][2] = {{0, 0}, {2, 3}, {-3, -2}, {5, -7}, {1, 9}};
  vgSetfv(VG_TILE_FILL_COLOR, 4, kFillColor);
  int round = 0;
  for (VGTilingMode tiling : tilings)
    for (const auto& shift : shifts) {
      ++round;
      const int kw = 2 + round % 4, kh = 1 + (round * 7) % 5;
      const std::vector<VGshort> kx = randomTaps(kw, 120, 100 + round), ky = randomTaps(kh, 120, 200 + round);
      std::vector<VGshort> product(static_cast<size_t>(kw * kh));
      for (int i = 0; i < kw; ++i)
        for (int j = 0; j < kh; ++j) product[static_cast<size_t>(i * kh + j)] = static_cast<VGshort>(kx[i] * ky[j]);
      const float scale = 1.0f / (300.0f + round * 50), bias = 0.01f * (round % 5);
      const int kind = round % 4;
      setFilterFormat((kind & 2) != 0, (kind & 1) != 0, round % 3 ? 15 : VG_RED | VG_GREEN | VG_BLUE);
      VGImage src = imageFromData(randomImageData(VG_sRGBA_8888, 9, 13, 300 + round));
      VGImage a = imageFromData(randomImageData(VG_sRGBA_8888, 7, 6, 7));
      VGImage b = imageFromData(randomImageData(VG_sRGBA_8888, 7, 6, 7));
      vgConvolve(a, src, kw, kh, shift[0], shift[1], product.data(), scale, bias, tiling);
      vgSeparableConvolve(b, src, kw, kh, shift[0], shift[1], kx.data(), ky.data(), scale, bias, tiling);
      ASSERT_EQ(vgGetError(), VG_NO_ERROR);
      EXPECT_TRUE(samePixels(imageSnapshot(a), imageSnapshot(b)))
          << "tiling " << tiling << " shift " << shift[0] << ", " << shift[1] << " kernel " << kw << "x" << kh;
      vgDestroyImage(src);
      vgDestroyImage(a);
      vgDestroyImage(b);
    }
}

// The separable filter against its own model (32-bit horizontal sums, the
// vertical pass tiled against the source height), random cases.
TEST_F(FilterConvolveApiTest, SeparableMatchesTheRule) {
  const VGTilingMode tilings[] = {VG_TILE_FILL, VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT};
  int wrong = 0;
  for (int t = 0; t < 4; ++t)
    for (int kind = 0; kind < 4; ++kind) {
      const ConvolveArgs a = {
          4,           3,      t - 1,     2 - t, {}, randomTaps(4, 300, 400 + t), randomTaps(3, 300, 500 + kind),
          1.0f / 5000, -0.02f, tilings[t]};
      wrong += convolveAgainstModel(randomImageData(VG_sRGBA_8888, 6, 8, 600 + t), VG_sRGBA_8888, 6, 5, a, true, kind,
                                    15, "taller source");
      wrong += convolveAgainstModel(randomImageData(VG_sRGBA_8888, 4, 4, 700 + t), VG_sRGBA_8888, 4, 4, a, true, kind,
                                    15, "power of two");
    }
  EXPECT_EQ(wrong, 0);
}

// The faults: sums of two 255-tap kernels of 32767 overflow 64 bits once
// scaled; the exact result is white, and 0 when one kernel is negative.
struct SeparableFaultRow {
  const char* name;
  VGshort tapX, tapY;
  float scale, bias;
  u32 grey;
  int expected;
};

const SeparableFaultRow kSeparableFaultRows[] = {
    {"Taps32767White", 32767, 32767, 1, 0, 255, 255},
    {"NegativeXWhite", -32768, 32767, 1, 0, 255, 0},
    {"NegativeYWhite", 32767, -32768, 1, 0, 255, 0},
    {"BothNegativeWhite", -32768, -32768, 1, 0, 255, 255},
    {"Taps32767Black", 32767, 32767, 1, 0, 0, 0},
    {"ScaleInfinitePositive", 1, 1, kInf, 0, 3, 255},
    {"ScaleInfiniteZero", 1, 1, kInf, 0, 0, 0},
    {"Scale1e12", 1, 1, 1e12f, 0, 3, 255},
    {"ScaleMinusInfinite", 1, 1, -kInf, 0, 3, 0},
    {"BiasInfinite", -1, 1, 1, kInf, 200, 255},
    {"Bias3e9", -1, 1, 1, 3e9f, 200, 255},
    {"BiasMinusInfinite", 1, 1, 1, -kInf, 200, 0},
    // Huge sums under infinite scales and huge biases.
    {"Taps32767ScaleInfinite", 32767, 32767, kInf, 0, 64, 255},
    {"Taps32767ScaleMinusInfinite", 32767, 32767, -kInf, 0, 64, 0},
    {"Taps32767Bias3e9", 32767, 32767, 1, 3e9f, 0, 255},
    {"Taps32767BiasMinusInfinite", 32767, 32767, 1, -kInf, 255, 0},
};

class SeparableFaultTest : public RowTest<SeparableFaultRow, CurrentContextTest> {};

ROW_TEST(SeparableFaultTest, GivesTheExactClampedResult) {
  const SeparableFaultRow& row = GetParam();
  const int n = row.tapX == 1 || row.tapX == -1 ? 1 : 255;
  const std::vector<VGshort> kx(static_cast<size_t>(n), row.tapX), ky(static_cast<size_t>(n), row.tapY);
  VGImage src = rgbaImageOf(3, 2, std::vector<u32>(6, row.grey * 0x01010100u | 0xFFu));
  VGImage dst = vgCreateImage(VG_sRGBA_8888, 3, 2, VG_IMAGE_QUALITY_BETTER);
  vgSeparableConvolve(dst, src, n, n, n / 2, n / 2, kx.data(), ky.data(), row.scale, row.bias, VG_TILE_PAD);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData out = imageSnapshot(dst);
  // Every colour channel; the alpha too where the source is white (its
  // alpha then sums like the colours).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const FilterRgba p = rgbaOf(out.pixel(x, y));
      EXPECT_TRUE(static_cast<int>(p.r) == row.expected && static_cast<int>(p.g) == row.expected &&
                  static_cast<int>(p.b) == row.expected)
          << x << ", " << y << ": " << std::hex << out.pixel(x, y);
      if (row.grey == 255) {
        EXPECT_EQ(static_cast<int>(p.a), row.expected) << x << ", " << y;
      }
    }
  vgDestroyImage(src);
  vgDestroyImage(dst);
}

INSTANTIATE_ROWS(Faults, SeparableFaultTest, kSeparableFaultRows);

// ---------------------------------------------------------------------------
// The alpha outside the channel mask, in all three filters: the destination
// keeps its alpha, and with a premultiplied working format colours are
// limited by the source pixel's own alpha.

using FilterRun = void (*)(VGImage dst, VGImage src);

struct AlphaKeptRow {
  const char* name;
  FilterRun run;
};

const VGshort kDouble[9] = {0, 0, 0, 0, 3, 0, 0, 0, 0};
const AlphaKeptRow kAlphaKeptRows[] = {
    {"Convolve", [](VGImage d, VGImage s) { vgConvolve(d, s, 3, 3, 1, 1, kDouble, 1, 0, VG_TILE_PAD); }},
    {"Separable",
     [](VGImage d, VGImage s) {
       vgSeparableConvolve(d, s, 3, 3, 1, 1, kDouble + 3, kDouble + 3, 0.5f, 0, VG_TILE_PAD);
     }},
    {"Gaussian", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.2f, 0.8f, VG_TILE_REFLECT); }},
};

class AlphaKeptTest : public RowTest<AlphaKeptRow, CurrentContextTest> {};

ROW_TEST(AlphaKeptTest, DestinationAlphaStaysAndSourceAlphaLimits) {
  const AlphaKeptRow& row = GetParam();
  // Premultiplied random source: a transparent pixel beside opaque ones.
  ImageData sourceData = randomImageData(VG_sRGBA_8888_PRE, 8, 6, 808);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const FilterRgba p = rgbaOf(sourceData.pixel(x, y));
      const u32 a = (x + y) % 3 == 0 ? 0 : p.a;
      sourceData.setPixel(x, y, rgbaWord(std::min(p.r, a), std::min(p.g, a), std::min(p.b, a), a));
    }
  for (bool premultiplied : {true, false}) {
    setFilterFormat(false, premultiplied, VG_RED | VG_GREEN | VG_BLUE);
    VGImage src = imageFromData(sourceData);
    VGImage dst = imageFromData(randomImageData(VG_sRGBA_8888_PRE, 8, 6, 909));
    const ImageData before = imageSnapshot(dst);
    row.run(dst, src);
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
    const ImageData after = imageSnapshot(dst);
    int changed = 0;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const FilterRgba got = rgbaOf(after.pixel(x, y)), was = rgbaOf(before.pixel(x, y));
        const u32 sourceAlpha = rgbaOf(sourceData.pixel(x, y)).a;
        EXPECT_EQ(got.a, was.a) << x << ", " << y;
        changed += got.r != was.r || got.g != was.g || got.b != was.b;
        // The premultiplied working format keeps colours within the
        // source alpha, and they are stored as they are.
        if (premultiplied) {
          EXPECT_TRUE(got.r <= sourceAlpha && got.g <= sourceAlpha && got.b <= sourceAlpha)
              << x << ", " << y << " alpha " << sourceAlpha;
        }
      }
    EXPECT_GT(changed, 24);
    vgDestroyImage(src);
    vgDestroyImage(dst);
  }
}

INSTANTIATE_ROWS(Filters, AlphaKeptTest, kAlphaKeptRows);

// The same rule checked exactly for the two convolutions.
TEST_F(FilterConvolveApiTest, ConvolutionsWithoutAlphaMatchTheRule) {
  const ImageData source = randomImageData(VG_sRGBA_8888, 6, 5, 44);
  const ConvolveArgs a = {3, 3, 1, 1, {0, 0, 0, 0, 2, 1, 0, 1, 0}, {0, 2, 1}, {1, 1, 0}, 1, 0, VG_TILE_PAD};
  int wrong = 0;
  for (int kind = 0; kind < 4; ++kind)
    for (bool separable : {false, true})
      for (VGImageFormat format : {VG_sRGBA_8888, VG_sRGBA_8888_PRE, VG_lABGR_8888_PRE, VG_sRGBA_4444})
        wrong += convolveAgainstModel(source, format, 6, 5, a, separable, kind, VG_RED | VG_GREEN | VG_BLUE,
                                      "without alpha");
  EXPECT_EQ(wrong, 0);
}

// All three filters between children at odd offsets inside larger roots:
// the child's pixels read and written in place (sub-byte ones by root
// column), everything else in both roots untouched.
TEST_F(FilterConvolveApiTest, ChildrenMatchTheRuleAndKeepTheirRoots) {
  const ImageData source = randomImageData(VG_sRGBA_8888, 7, 6, 91);
  const ConvolveArgs kernels = {
      3, 2, 1, -1, randomTaps(6, 50, 92), randomTaps(3, 20, 93), randomTaps(2, 20, 94), 0.02f, 0.05f, VG_TILE_FILL};
  const ConvolveArgs gaussian = gaussianArgs(1.3f, 0.6f, VG_TILE_REFLECT);
  const VGImageFormat formats[] = {VG_BW_1, VG_A_4, VG_lARGB_8888_PRE, VG_sRGB_565};
  int wrong = 0;
  for (VGImageFormat format : formats)
    for (int kind = 0; kind < 4; ++kind)
      for (int mask : {15, VG_RED | VG_ALPHA}) {
        const std::string label = "format " + std::to_string(format);
        wrong += convolveAgainstModel(source, format, 7, 6, kernels, false, kind, mask, label, true);
        wrong += convolveAgainstModel(source, format, 5, 9, kernels, true, kind, mask, label, true);
        wrong += convolveAgainstModel(source, format, 9, 5, gaussian, true, kind, mask, label, true);
      }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// vgGaussianBlur

// The blur against the separable model with its own taps and scales:
// different deviations in x and y, every tiling (the fill colour filtered
// by the horizontal taps and scale), every working format.
TEST_F(FilterConvolveApiTest, GaussianMatchesTheRule) {
  const VGTilingMode tilings[] = {VG_TILE_FILL, VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT};
  const float sigmas[][2] = {{0.8f, 2.2f}, {3.1f, 0.4f}, {1.0f, 0.1f}, {0.229f, 5.0f}};
  int wrong = 0;
  for (int t = 0; t < 4; ++t)
    for (const auto& sigma : sigmas)
      for (int kind = 0; kind < 4; ++kind)
        wrong += convolveAgainstModel(randomImageData(VG_sRGBA_8888, 9, 7, 950 + t), VG_sRGBA_8888, 9, 7,
                                      gaussianArgs(sigma[0], sigma[1], tilings[t]), true, kind, 15,
                                      "sigma " + std::to_string(sigma[0]) + ", " + std::to_string(sigma[1]));
  EXPECT_EQ(wrong, 0);
}

// An opaque black image with one grey pixel at (cx, cy).
ImageData impulseImage(int width, int height, int cx, int cy, u32 grey) {
  ImageData data = imageData(VG_sRGBA_8888, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) data.setPixel(x, y, x == cx && y == cy ? grey * 0x01010100u | 0xFFu : 0xFFu);
  return data;
}

ImageData blurred(const ImageData& source, float sx, float sy, VGTilingMode tiling) {
  VGImage src = imageFromData(source);
  VGImage dst = vgCreateImage(VG_sRGBA_8888, source.width, source.height, VG_IMAGE_QUALITY_BETTER);
  vgGaussianBlur(dst, src, sx, sy, tiling);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  ImageData out = imageSnapshot(dst);
  vgDestroyImage(src);
  vgDestroyImage(dst);
  return out;
}

// Below 0.229 a direction has a single tap: nothing spreads along it, and
// with both below, the image is copied.
TEST_F(FilterConvolveApiTest, GaussianSmallSigmaSpreadsNothingOnItsAxis) {
  const ImageData impulse = impulseImage(11, 9, 5, 4, 250);
  const ImageData alongY = blurred(impulse, 0.2f, 2.0f, VG_TILE_PAD);
  const ImageData alongX = blurred(impulse, 2.0f, 0.228f, VG_TILE_PAD);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) {
      // Colour only: the opaque alpha may lose a step to flooring.
      if (x != 5) {
        EXPECT_EQ(alongY.pixel(x, y) >> 8, 0u) << "x " << x << ", " << y;
      }
      if (y != 4) {
        EXPECT_EQ(alongX.pixel(x, y) >> 8, 0u) << "y " << x << ", " << y;
      }
    }
  EXPECT_GT(alongY.pixel(5, 5) >> 24, 0u) << "spreads along y";
  EXPECT_GT(alongX.pixel(6, 4) >> 24, 0u) << "spreads along x";
  const ImageData random = randomImageData(VG_sRGBA_8888, 7, 5, 12);
  EXPECT_TRUE(samePixels(blurred(random, 0.2f, 0.1f, VG_TILE_REPEAT), random));
}

// An impulse in the middle blurs symmetrically about it in both directions.
TEST_F(FilterConvolveApiTest, GaussianImpulseIsSymmetric) {
  for (float sx : {0.7f, 1.5f, 3.0f})
    for (float sy : {0.5f, 2.5f}) {
      const ImageData out = blurred(impulseImage(17, 15, 8, 7, 255), sx, sy, VG_TILE_PAD);
      for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
          const u32 p = out.pixel(8 + dx, 7 + dy);
          EXPECT_EQ(p, out.pixel(8 - dx, 7 + dy)) << sx << " " << sy << ": " << dx << ", " << dy;
          EXPECT_EQ(p, out.pixel(8 + dx, 7 - dy)) << sx << " " << sy << ": " << dx << ", " << dy;
        }
      EXPECT_GT(out.pixel(9, 7) >> 24, 0u);
      EXPECT_GE(out.pixel(8, 7) >> 24, out.pixel(9, 7) >> 24);
    }
}

// A flat image stays within 2 below its value (results floor, a step per
// pass at most), under every tiling that reads only the image.
TEST_F(FilterConvolveApiTest, GaussianKeepsAFlatImageWithinTwoBelow) {
  const u32 flat = rgbaWord(200, 101, 37, 255);
  const ImageData source = [&] {
    ImageData data = imageData(VG_sRGBA_8888, 12, 10);
    for (u32& w : data.words) w = flat;
    return data;
  }();
  for (VGTilingMode tiling : {VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT})
    for (float sigma : {0.3f, 1.0f, 2.7f, 9.0f}) {
      const ImageData out = blurred(source, sigma, sigma * 0.7f, tiling);
      const FilterRgba f = rgbaOf(flat);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
          const FilterRgba p = rgbaOf(out.pixel(x, y));
          const u32 got[4] = {p.r, p.g, p.b, p.a}, want[4] = {f.r, f.g, f.b, f.a};
          for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(got[k] <= want[k] && got[k] + 2 >= want[k])
                << sigma << " at " << x << ", " << y << " channel " << k << ": " << got[k];
        }
    }
}

// ---------------------------------------------------------------------------
// Failed allocations: vgSeparableConvolve and vgGaussianBlur record
// VG_OUT_OF_MEMORY_ERROR, leave the destination as it was and hold nothing.

struct AllocationRow {
  const char* name;
  FilterRun run;
};

const VGshort kThreeTaps[3] = {1, 2, 1};
const AllocationRow kAllocationRows[] = {
    {"Separable",
     [](VGImage d, VGImage s) {
       vgSeparableConvolve(d, s, 3, 3, 1, 1, kThreeTaps, kThreeTaps, 0.0625f, 0, VG_TILE_PAD);
     }},
    {"SeparableTiny",
     [](VGImage d, VGImage s) { vgSeparableConvolve(d, s, 1, 1, 0, 0, kThreeTaps, kThreeTaps, 1, 0, VG_TILE_FILL); }},
    {"Gaussian", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.5f, 2.0f, VG_TILE_REPEAT); }},
};

class FilterAllocationTest : public RowTest<AllocationRow, CurrentContextTest> {};

ROW_TEST(FilterAllocationTest, FailureChangesNothingAndLeaksNothing) {
  const AllocationRow& row = GetParam();
  const ImageData start = randomImageData(VG_sRGBA_8888, 9, 7, 5);
  VGImage src = imageFromData(randomImageData(VG_sRGBA_8888, 9, 11, 6));
  VGImage dst = imageFromData(start);
  row.run(dst, src);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData reference = imageSnapshot(dst);
  ASSERT_FALSE(samePixels(reference, start));
  long liveBefore = 0;
  int reported = 0;
  sweepFailingAllocations(
      [&] {
        vgImageSubData(dst, start.bytes(), start.stride, start.format, 0, 0, start.width, start.height);
        liveBefore = memLiveBlocks();
      },
      [&] { row.run(dst, src); },
      [&](long n, bool) {
        const VGErrorCode error = vgGetError();
        EXPECT_EQ(memLiveBlocks(), liveBefore) << "allocation " << n;
        if (error == VG_NO_ERROR) {
          EXPECT_TRUE(samePixels(imageSnapshot(dst), reference)) << "allocation " << n;
        } else {
          EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << n;
          EXPECT_TRUE(samePixels(imageSnapshot(dst), start)) << "allocation " << n;
          ++reported;
        }
      },
      16, 1);
  EXPECT_GT(reported, 0);
  vgDestroyImage(src);
  vgDestroyImage(dst);
}

INSTANTIATE_ROWS(Filters, FilterAllocationTest, kAllocationRows);

}  // namespace
