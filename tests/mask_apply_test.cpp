// The mask operations driven directly on a surface stand-in: the source
// value of every image format, the combining arithmetic on every pair of
// bytes, clipping with positions and sizes at the ends of the integer range,
// the vector kernels against a per-pixel model, the luminance mask and the
// copy into mask layers. The expected values come from the model of the
// formats in test_support.h, written from their channel layouts, not from
// the library's tables.
#include <climits>

#include "backend/mask_apply.h"
#include "test_support.h"

namespace {

// The formats are modelled in test_support.h (formatChannels,
// maskSourceValue, maskLuminanceValue) from their channel layouts.

// The value vgMask reads from pixel (x, y) of the data.
int sourceValue(const ImageData& data, int x, int y) { return maskSourceValue(data.format, data.pixel(x, y)); }

// The luminance mask value of pixel (x, y) of colour data.
int luminanceValue(const ImageData& data, int x, int y) { return maskLuminanceValue(data.format, data.pixel(x, y)); }

const VGMaskOperation kCombining[] = {VG_SET_MASK, VG_UNION_MASK, VG_INTERSECT_MASK, VG_SUBTRACT_MASK};

// Fills a surface stand-in's mask plane with pseudo-random bytes.
void randomizeMask(SpanBench& bench, u32 seed) {
  std::mt19937 rng(seed);
  for (u8& m : bench.mask) m = static_cast<u8>(rng());
}

// A device rectangle [x0, x1) x [y0, y1) and the position in the source
// view of the value its first pixel takes.
struct Placement {
  int x0, y0, x1, y1;
  int sourceX, sourceY;
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Checks every mask byte: inside the placement the operation of the old
// byte and the source value of the view at (viewX, viewY) in the data,
// outside the old byte.
void expectCombined(const SpanBench& bench, const std::vector<u8>& before, const ImageData& data, int viewX, int viewY,
                    VGMaskOperation operation, const Placement& p, const std::string& what) {
  int wrong = 0;
  for (int y = 0; y < bench.s.height; ++y) {
    for (int x = 0; x < bench.s.width; ++x) {
      const size_t i = bench.index(x, y);
      int expected = before[i];
      if (p.contains(x, y)) {
        const int s = operation == VG_CLEAR_MASK || operation == VG_FILL_MASK
                          ? 0
                          : sourceValue(data, viewX + p.sourceX + x - p.x0, viewY + p.sourceY + y - p.y0);
        expected = roundedMaskOperation(operation, before[i], s);
      }
      if (bench.mask[i] != expected && ++wrong <= 3)
        ADD_FAILURE() << what << ": mask at (" << x << ", " << y << ") is " << int(bench.mask[i]) << ", expected "
                      << expected;
    }
  }
}

// --- Source values --------------------------------------------------------------

// Every format read through a window that starts inside a byte for the
// narrow formats, wide enough for the vector loops and their tails.
TEST(MaskApplyTest, SourceValueOfEveryFormat) {
  constexpr int kWidth = 53, kHeight = 3, kViewX = 3, kViewY = 1;
  for (VGImageFormat format : everyImageFormat()) {
    ImageData data = randomImageData(format, kWidth + kViewX + 2, kHeight + kViewY + 1, format + 1);
    const ImagePixels view = imagePixelsOf(data, kViewX, kViewY, kWidth, kHeight);
    SpanBench bench(kWidth + 4, kHeight + 2, VG_sARGB_8888_PRE);
    randomizeMask(bench, 7);
    const std::vector<u8> before = bench.mask;
    maskApplyImage(&bench.s, &view, format, VG_SET_MASK, 0, 0, kWidth + 4, kHeight + 2);
    expectCombined(bench, before, data, kViewX, kViewY, VG_SET_MASK, {0, 0, kWidth, kHeight, 0, 0},
                   "format " + std::to_string(format));
  }
}

// Values the 16-bit fields widen to: every value of each field width.
TEST(MaskApplyTest, SixteenBitFieldsWidenOverTheirRange) {
  struct Case {
    VGImageFormat format;
    int steps;  // values of the field
  };
  const Case cases[] = {{VG_sRGB_565, 32},  {VG_sBGR_565, 32},   {VG_sRGBA_5551, 2},
                        {VG_sABGR_1555, 2}, {VG_sRGBA_4444, 16}, {VG_sARGB_4444, 16}};
  for (const Case& c : cases) {
    const FormatChannels layout = formatChannels(c.format);
    const ChannelField field = layout.hasAlpha ? layout.alpha : layout.red;
    ImageData data = imageData(c.format, c.steps, 1);
    for (int v = 0; v < c.steps; ++v) data.setPixel(v, 0, static_cast<u32>(v) << field.shift);
    const ImagePixels view = imagePixelsOf(data);
    SpanBench bench(c.steps, 1, VG_sARGB_8888_PRE);
    maskApplyImage(&bench.s, &view, c.format, VG_SET_MASK, 0, 0, c.steps, 1);
    for (int v = 0; v < c.steps; ++v) {
      // The top value is full, and the values rise with the field.
      const u32 m = bench.mask[bench.index(v, 0)];
      EXPECT_EQ(m, widenTo8(v, field.bits)) << c.format << " value " << v;
      if (v == c.steps - 1) {
        EXPECT_EQ(m, 255u) << c.format;
      }
      if (v > 0) {
        EXPECT_GT(m, bench.mask[bench.index(v - 1, 0)]) << c.format << " value " << v;
      }
    }
  }
}

// --- Combining ------------------------------------------------------------------

// Every (m, s) pair: mask column m, source row s, with and without AVX2.
TEST(MaskApplyTest, CombiningOperationsOnEveryPair) {
  ImageData data = imageData(VG_A_8, 256, 256);
  for (int s = 0; s < 256; ++s) std::memset(data.row(s), s, 256);
  const ImagePixels view = imagePixelsOf(data);
  for (bool vector : {true, false}) {
    for (VGMaskOperation operation : kCombining) {
      SpanBench bench(256, 256, VG_sARGB_8888_PRE);
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) bench.mask[bench.index(x, y)] = static_cast<u8>(x);
      const std::vector<u8> before = bench.mask;
      if (vector) {
        maskApplyImage(&bench.s, &view, VG_A_8, operation, 0, 0, 256, 256);
      } else {
        WithoutAvx2 scalar;
        maskApplyImage(&bench.s, &view, VG_A_8, operation, 0, 0, 256, 256);
      }
      expectCombined(bench, before, data, 0, 0, operation, {0, 0, 256, 256, 0, 0},
                     "operation " + std::to_string(operation) + (vector ? "" : " without AVX2"));
    }
  }
}

// The values the operations are known by: 128 with 128.
TEST(MaskApplyTest, HalfWithHalf) {
  const struct {
    VGMaskOperation operation;
    u32 expected;
  } cases[] = {{VG_SET_MASK, 128}, {VG_UNION_MASK, 192}, {VG_INTERSECT_MASK, 64}, {VG_SUBTRACT_MASK, 64}};
  ImageData data = imageData(VG_A_8, 40, 1, 128);
  const ImagePixels view = imagePixelsOf(data);
  for (const auto& c : cases) {
    SpanBench bench(40, 1, VG_sARGB_8888_PRE);
    std::fill(bench.mask.begin(), bench.mask.end(), u8{128});
    maskApplyImage(&bench.s, &view, VG_A_8, c.operation, 0, 0, 40, 1);
    for (u8 m : bench.mask) ASSERT_EQ(m, c.expected) << c.operation;
  }
}

// CLEAR and FILL need no source, over the whole plane and a part of it.
TEST(MaskApplyTest, ClearAndFillRectangles) {
  struct Case {
    const char* name;
    VGMaskOperation operation;
    int x, y, width, height;
    Placement expected;
  };
  const Case cases[] = {
      {"whole clear", VG_CLEAR_MASK, 0, 0, 19, 7, {0, 0, 19, 7, 0, 0}},
      {"whole fill", VG_FILL_MASK, 0, 0, 19, 7, {0, 0, 19, 7, 0, 0}},
      {"larger than the surface", VG_FILL_MASK, -4, -2, 40, 40, {0, 0, 19, 7, 0, 0}},
      {"part clear", VG_CLEAR_MASK, 3, 2, 5, 4, {3, 2, 8, 6, 0, 0}},
      {"part fill", VG_FILL_MASK, 17, 6, 10, 10, {17, 6, 19, 7, 0, 0}},
      {"whole width INT_MAX", VG_CLEAR_MASK, 0, 0, INT_MAX, INT_MAX, {0, 0, 19, 7, 0, 0}},
      {"x INT_MIN", VG_FILL_MASK, INT_MIN, 0, INT_MAX, 7, {0, 0, 0, 0, 0, 0}},
      {"x INT_MAX", VG_CLEAR_MASK, INT_MAX, 0, INT_MAX, 7, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SpanBench bench(19, 7, VG_sARGB_8888_PRE);
    randomizeMask(bench, 3);
    const std::vector<u8> before = bench.mask;
    ImageData unused = imageData(VG_A_8, 1, 1);
    maskApplyImage(&bench.s, nullptr, 0, c.operation, c.x, c.y, c.width, c.height);
    expectCombined(bench, before, unused, 0, 0, c.operation, c.expected, c.name);
  }
}

// --- Clipping -------------------------------------------------------------------

// A 16x8 surface and a 12x6 source view at (5, 3) inside its data, for
// sources of each storage layout.
TEST(MaskApplyTest, ClippingToTheSurfaceAndTheSource) {
  struct Case {
    const char* name;
    int x, y, width, height;
    Placement expected;  // empty when nothing changes
  };
  const Case cases[] = {
      {"inside", 2, 1, 5, 3, {2, 1, 7, 4, 0, 0}},
      {"x = -3 starts 3 columns in", -3, 0, 10, 2, {0, 0, 7, 2, 3, 0}},
      {"y = -2 starts 2 rows in", 1, -2, 4, 5, {1, 0, 5, 3, 0, 2}},
      {"width INT_MAX ends at the source", 2, 2, INT_MAX, 2, {2, 2, 14, 4, 0, 0}},
      {"height INT_MAX ends at the source", 0, 1, 3, INT_MAX, {0, 1, 3, 7, 0, 0}},
      {"x = -3, width INT_MAX", -3, 0, INT_MAX, 1, {0, 0, 9, 1, 3, 0}},
      {"y = -5, height INT_MAX", 4, -5, 2, INT_MAX, {4, 0, 6, 1, 0, 5}},
      {"ends at the surface", 10, 6, 9, 9, {10, 6, 16, 8, 0, 0}},
      {"last column", 15, 0, 1, 1, {15, 0, 16, 1, 0, 0}},
      {"x = INT_MIN", INT_MIN, 0, 20, 2, {0, 0, 0, 0, 0, 0}},
      {"x = INT_MIN, width INT_MAX", INT_MIN, 0, INT_MAX, 2, {0, 0, 0, 0, 0, 0}},
      {"y = INT_MIN + 1, height INT_MAX", 0, INT_MIN + 1, 4, INT_MAX, {0, 0, 0, 0, 0, 0}},
      {"x = INT_MAX, width INT_MAX", INT_MAX, 0, INT_MAX, 2, {0, 0, 0, 0, 0, 0}},
      {"y = INT_MAX", 0, INT_MAX, 3, INT_MAX, {0, 0, 0, 0, 0, 0}},
      {"right of the surface", 16, 0, 4, 4, {0, 0, 0, 0, 0, 0}},
      {"beside the source", -12, 0, 13, 2, {0, 0, 0, 0, 0, 0}},
      {"below the source", 0, -6, 2, 8, {0, 0, 0, 0, 0, 0}},
      {"width 0", 0, 0, 0, 4, {0, 0, 0, 0, 0, 0}},
      {"negative height", 0, 0, 4, -1, {0, 0, 0, 0, 0, 0}},
  };
  for (VGImageFormat format : {VG_A_8, VG_A_1, VG_A_4, VG_sRGBA_5551, VG_sARGB_8888}) {
    ImageData data = randomImageData(format, 20, 10, 11);
    const ImagePixels view = imagePixelsOf(data, 5, 3, 12, 6);
    for (const Case& c : cases) {
      for (VGMaskOperation operation : {VG_SET_MASK, VG_SUBTRACT_MASK}) {
        SpanBench bench(16, 8, VG_sARGB_8888_PRE);
        randomizeMask(bench, 5);
        const std::vector<u8> before = bench.mask;
        maskApplyImage(&bench.s, &view, format, operation, c.x, c.y, c.width, c.height);
        expectCombined(bench, before, data, 5, 3, operation, c.expected,
                       std::string(c.name) + ", format " + std::to_string(format));
      }
    }
  }
}

// Without a mask plane nothing is read or written; without a source or
// with an operation that is none, nothing changes.
TEST(MaskApplyTest, NothingWithoutAPlaneASourceOrAnOperation) {
  ImageData data = randomImageData(VG_sRGBA_8888, 8, 8, 2);
  const ImagePixels view = imagePixelsOf(data);
  SpanBench bench(8, 8, VG_sARGB_8888_PRE);
  randomizeMask(bench, 9);
  const std::vector<u8> before = bench.mask;
  bench.s.maskPlane = nullptr;
  maskApplyImage(&bench.s, &view, VG_sRGBA_8888, VG_SET_MASK, 0, 0, 8, 8);
  maskApplyImage(&bench.s, nullptr, 0, VG_FILL_MASK, 0, 0, 8, 8);
  maskApplyLuminance(&bench.s, &view, VG_sRGBA_8888, 0, 0, 8, 8);
  ImageData layer = imageData(VG_A_8, 8, 8, 0x33);
  ImagePixels layerView = imagePixelsOf(layer);
  maskCopyToLayer(&layerView, &bench.s, 0, 0, 0, 0, 8, 8);
  EXPECT_EQ(layer.words, imageData(VG_A_8, 8, 8, 0x33).words);
  bench.s.maskPlane = bench.mask.data();
  maskApplyImage(&bench.s, nullptr, VG_A_8, VG_SET_MASK, 0, 0, 8, 8);
  maskApplyImage(&bench.s, &view, VG_sRGBA_8888, VG_SUBTRACT_MASK + 1, 0, 0, 8, 8);
  maskApplyImage(&bench.s, &view, VG_sRGBA_8888, VG_CLEAR_MASK - 1, 0, 0, 8, 8);
  maskApplyImage(&bench.s, &view, 15, VG_SET_MASK, 0, 0, 8, 8);
  EXPECT_EQ(bench.mask, before);
}

// --- Vector kernels against the model ----------------------------------------------

// Random formats, operations, sizes and view positions (so narrow formats
// start at any bit and rows end anywhere in a vector), with AVX2 and without.
TEST(MaskApplyTest, KernelsMatchTheModelOnRandomRectangles) {
  const int iterations = kSanitizedBuild ? 60 : 400;
  const std::vector<VGImageFormat>& formats = everyImageFormat();
  for (bool vector : {true, false}) {
    std::mt19937 rng(vector ? 21 : 22);
    for (int n = 0; n < iterations; ++n) {
      const VGImageFormat format = formats[rng() % formats.size()];
      const VGMaskOperation operation = kCombining[rng() % 4];
      const int width = 1 + static_cast<int>(rng() % 140), height = 1 + static_cast<int>(rng() % 4);
      const int viewX = static_cast<int>(rng() % 9), viewY = static_cast<int>(rng() % 3);
      ImageData data = randomImageData(format, width + viewX + 3, height + viewY, static_cast<u32>(n));
      const ImagePixels view = imagePixelsOf(data, viewX, viewY, width, height);
      SpanBench bench(width + 5, height + 1, VG_sARGB_8888_PRE);
      randomizeMask(bench, static_cast<u32>(n) + 100);
      const int x = static_cast<int>(rng() % 6), y = static_cast<int>(rng() % 2);
      const std::vector<u8> before = bench.mask;
      if (vector) {
        maskApplyImage(&bench.s, &view, format, operation, x, y, width, height);
      } else {
        WithoutAvx2 scalar;
        maskApplyImage(&bench.s, &view, format, operation, x, y, width, height);
      }
      const int x1 = std::min(x + width, width + 5), y1 = std::min(y + height, height + 1);
      expectCombined(bench, before, data, viewX, viewY, operation, {x, y, x1, y1, 0, 0},
                     "case " + std::to_string(n) + ", format " + std::to_string(format) + ", operation " +
                         std::to_string(operation) + (vector ? "" : " without AVX2"));
      if (HasFailure()) return;
    }
  }
}

// --- Luminance ----------------------------------------------------------------------

TEST(MaskApplyTest, SingleChannelFormats) {
  for (VGImageFormat format : everyImageFormat())
    EXPECT_EQ(maskFormatIsSingleChannel(format), isSingleChannelFormat(format) ? 1 : 0) << format;
  for (int notAFormat : {-1, 15, 0x46, 0x4B, 0x100, 0x1B})
    EXPECT_EQ(maskFormatIsSingleChannel(notAFormat), 0) << notAFormat;
}

// Every colour format: random pixels (premultiplied ones with colours above
// their alpha among them), through a window, with SET over a random mask.
TEST(MaskApplyTest, LuminanceOfEveryColourFormat) {
  constexpr int kWidth = 37, kHeight = 3;
  for (VGImageFormat format : everyImageFormat()) {
    if (isSingleChannelFormat(format)) continue;
    ImageData data = randomImageData(format, kWidth + 2, kHeight + 1, format + 40);
    const ImagePixels view = imagePixelsOf(data, 1, 1, kWidth, kHeight);
    SpanBench bench(kWidth + 3, kHeight + 1, VG_sARGB_8888_PRE);
    randomizeMask(bench, 8);
    const std::vector<u8> before = bench.mask;
    maskApplyLuminance(&bench.s, &view, format, -1, 0, INT_MAX, INT_MAX);
    int wrong = 0;
    for (int y = 0; y < kHeight + 1; ++y) {
      for (int x = 0; x < kWidth + 3; ++x) {
        const size_t i = bench.index(x, y);
        // x = -1 starts one column in: device x reads view column x + 1.
        const bool inside = x < kWidth - 1 && y < kHeight;
        const int expected = inside ? luminanceValue(data, x + 2, y + 1) : before[i];
        if (bench.mask[i] != expected && ++wrong <= 3)
          ADD_FAILURE() << "format " << format << " at (" << x << ", " << y << "): " << int(bench.mask[i])
                        << ", expected " << expected;
      }
    }
  }
}

// Pixels whose luminance mask is known: the premultiplied colour above its
// alpha is clamped to the alpha before it is divided back.
TEST(MaskApplyTest, LuminanceOfKnownPixels) {
  struct Case {
    const char* name;
    VGImageFormat format;
    u32 pixel;
    int expected;
  };
  const Case cases[] = {
      {"opaque white", VG_sRGBA_8888, 0xFFFFFFFF, 255},
      {"opaque green", VG_sRGBA_8888, 0x00FF00FF, 182},
      {"opaque red", VG_sRGBA_8888, 0xFF0000FF, 54},
      {"opaque blue", VG_sRGBA_8888, 0x0000FFFF, 18},
      {"white of alpha 128", VG_sRGBA_8888, 0xFFFFFF80, 128},
      {"premultiplied half", VG_sRGBA_8888_PRE, 0x80808080, 128},
      {"premultiplied colour above alpha", VG_sRGBA_8888_PRE, 0xFFFFFF10, 16},
      {"premultiplied alpha 0", VG_sARGB_8888_PRE, 0x00FFFFFF, 0},
      {"X byte is not alpha", VG_sRGBX_8888, 0xFFFFFF00, 255},
      {"565 white", VG_sRGB_565, 0xFFFF, 255},
      {"5551 white of alpha 0", VG_sRGBA_5551, 0xFFFE, 0},
  };
  for (const Case& c : cases) {
    ImageData data = imageData(c.format, 1, 1);
    data.setPixel(0, 0, c.pixel);
    const ImagePixels view = imagePixelsOf(data);
    SpanBench bench(1, 1, VG_sARGB_8888_PRE);
    maskApplyLuminance(&bench.s, &view, c.format, 0, 0, 1, 1);
    EXPECT_EQ(bench.mask[0], c.expected) << c.name;
    EXPECT_EQ(luminanceValue(data, 0, 0), c.expected) << c.name << " (the model)";
  }
}

// --- Copy into a mask layer -------------------------------------------------------------

// A 16x8 surface copied into a 10x6 layer view at (2, 1) inside 14x9 bytes.
TEST(MaskApplyTest, CopyToLayerClipping) {
  struct Case {
    const char* name;
    int dx, dy, sx, sy, width, height;
    Placement expected;  // layer rectangle and the device position of its first pixel
  };
  const Case cases[] = {
      {"inside", 1, 1, 2, 3, 4, 2, {1, 1, 5, 3, 2, 3}},
      {"negative sx moves dx", 1, 0, -3, 0, 6, 2, {4, 0, 7, 2, 0, 0}},
      {"negative dx moves sx", -2, 0, 5, 1, 6, 2, {0, 0, 4, 2, 7, 1}},
      {"negative sy moves dy", 0, 2, 0, -1, 3, 3, {0, 3, 3, 5, 0, 0}},
      {"negative dy moves sy", 0, -1, 0, 2, 3, 3, {0, 0, 3, 2, 0, 3}},
      {"ends at the surface", 0, 0, 12, 0, 10, 1, {0, 0, 4, 1, 12, 0}},
      {"ends at the layer", 7, 0, 0, 0, 8, 1, {7, 0, 10, 1, 0, 0}},
      {"INT_MAX sizes", 0, 0, 0, 0, INT_MAX, INT_MAX, {0, 0, 10, 6, 0, 0}},
      {"dx - sx beyond INT_MAX", INT_MAX - 5, 0, -10, 0, 20, 1, {0, 0, 0, 0, 0, 0}},
      {"sx - dx beyond INT_MAX", INT_MIN, 0, 5, 0, 20, 1, {0, 0, 0, 0, 0, 0}},
      {"sx = INT_MIN, width INT_MAX", 0, 0, INT_MIN, 0, INT_MAX, 1, {0, 0, 0, 0, 0, 0}},
      {"sy = INT_MIN, dy = INT_MAX", 0, INT_MAX, 0, INT_MIN, 1, INT_MAX, {0, 0, 0, 0, 0, 0}},
      {"sx = INT_MAX", 0, 0, INT_MAX, 0, INT_MAX, 1, {0, 0, 0, 0, 0, 0}},
      {"dx = INT_MAX", INT_MAX, 0, 0, 0, INT_MAX, 1, {0, 0, 0, 0, 0, 0}},
      {"dy = INT_MIN", 0, INT_MIN, 0, 0, 1, INT_MAX, {0, 0, 0, 0, 0, 0}},
  };
  constexpr u8 kUntouched = 0xA7;
  for (const Case& c : cases) {
    SpanBench bench(16, 8, VG_sARGB_8888_PRE);
    randomizeMask(bench, 12);
    ImageData layer = imageData(VG_A_8, 14, 9, kUntouched);
    ImagePixels view = imagePixelsOf(layer, 2, 1, 10, 6);
    maskCopyToLayer(&view, &bench.s, c.dx, c.dy, c.sx, c.sy, c.width, c.height);
    int wrong = 0;
    for (int y = 0; y < layer.height; ++y) {
      for (int x = 0; x < layer.width; ++x) {
        const int lx = x - 2, ly = y - 1;
        u32 expected = kUntouched;
        if (c.expected.contains(lx, ly))
          expected =
              bench.mask[bench.index(c.expected.sourceX + lx - c.expected.x0, c.expected.sourceY + ly - c.expected.y0)];
        if (layer.pixel(x, y) != expected && ++wrong <= 3)
          ADD_FAILURE() << c.name << ": storage (" << x << ", " << y << ") is " << layer.pixel(x, y) << ", expected "
                        << expected;
      }
    }
  }
}

// A copy into a layer and SET from that layer at the same place give the
// mask back.
TEST(MaskApplyTest, CopyToLayerAndSetBack) {
  SpanBench bench(40, 9, VG_sARGB_8888_PRE);
  randomizeMask(bench, 30);
  const std::vector<u8> original = bench.mask;
  ImageData layer = imageData(VG_A_8, 40, 9);
  ImagePixels view = imagePixelsOf(layer);
  maskCopyToLayer(&view, &bench.s, 3, 2, 3, 2, 33, 6);
  maskApplyImage(&bench.s, nullptr, 0, VG_CLEAR_MASK, 0, 0, 40, 9);
  const ImagePixels part = imagePixelsOf(layer, 3, 2, 33, 6);
  maskApplyImage(&bench.s, &part, VG_A_8, VG_SET_MASK, 3, 2, 33, 6);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool copied = x >= 3 && x < 36 && y >= 2 && y < 8;
      ASSERT_EQ(bench.mask[bench.index(x, y)], copied ? original[bench.index(x, y)] : 0) << x << ", " << y;
    }
}

}  // namespace
