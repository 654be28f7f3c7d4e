// The convolution engines: fixed-point scale and bias at their extremes,
// vgConvolve after a failed allocation, the separable intermediate (its size
// checks and its row tiling), the Gaussian taps, the fill word, and the
// vector tap loops against the scalar ones.
#include <climits>

#include "backend/filter_rows.h"
#include "backend/filter_separable.h"
#include "backend/filter_taps.h"
#include "backend/filters.h"
#include "test_support.h"

namespace {

// A white, opaque or empty VG_sRGBA_8888 source of the size, a destination
// of the same size filled with a marker, and the result read back.
class ConvolveExtremesTest : public CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    setFilterFormat(false, false);
  }
  // The destination's pixels after `filter` ran from a source of one word.
  std::vector<u32> run(u32 sourceWord, int width, int height, const std::function<void(VGImage, VGImage)>& filter) {
    ImageData s = imageData(VG_sRGBA_8888, width, height);
    for (u32& w : s.words) w = sourceWord;
    ImageData d = imageData(VG_sRGBA_8888, width, height);
    for (u32& w : d.words) w = kMarker;
    VGImage src = imageFromData(s);
    VGImage dst = imageFromData(d);
    filter(dst, src);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const ImageData out = readImage(dst, VG_sRGBA_8888, 0, 0, width, height);
    vgDestroyImage(src);
    vgDestroyImage(dst);
    return out.words;
  }
  static constexpr u32 kMarker = 0x5A3C1E7Fu;
};

TEST_F(ConvolveExtremesTest, HugeKernelsScalesAndBiasesGiveTheClampedExactResult) {
  const std::vector<VGshort> big(255 * 255, 32767);
  const std::vector<VGshort> bigNegative(255 * 255, -32768);
  const float inf = INFINITY;
  struct Case {
    const char* name;
    u32 source;
    std::function<void(VGImage, VGImage)> filter;
    u32 expected;
  };
  auto convolve = [](const std::vector<VGshort>* k, int size, float scale, float bias) {
    return [=](VGImage d, VGImage s) { vgConvolve(d, s, size, size, 0, 0, k->data(), scale, bias, VG_TILE_PAD); };
  };
  static const std::vector<VGshort> one{1};
  const u32 white = 0xFFFFFFFFu, grey = 0x40404040u;
  const std::vector<Case> cases = {
      {"Convolve255x255Of32767Scale2", white, convolve(&big, 255, 2.0f, 0.0f), white},
      {"Convolve255x255OfMinus32768", white, convolve(&bigNegative, 255, 2.0f, 0.0f), 0u},
      {"ScaleInfinityPositiveSum", grey, convolve(&one, 1, inf, 0.0f), white},
      {"ScaleInfinityZeroSum", 0u, convolve(&one, 1, inf, 0.0f), 0u},
      {"Scale1e12PositiveSum", grey, convolve(&one, 1, 1e12f, 0.0f), white},
      {"Scale1e12ZeroSum", 0u, convolve(&one, 1, 1e12f, 0.0f), 0u},
      {"Scale2To39", grey, convolve(&one, 1, 549755813888.0f, 0.0f), white},
      {"ScaleMinusInfinity", grey, convolve(&one, 1, -inf, 0.0f), 0u},
      {"BiasInfinity", 0u, convolve(&one, 1, 1.0f, inf), white},
      {"Bias3e9", 0u, convolve(&one, 1, 1.0f, 3e9f), white},
      {"BiasMinusInfinity", white, convolve(&one, 1, 1.0f, -inf), 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u32> got = run(c.source, 3, 2, c.filter);
    for (u32 w : got) EXPECT_EQ(w, c.expected);
  }
}

// vgConvolve survives a failed allocation with the same result: a failed
// ring allocation falls back to fetching rows again (the separable filters'
// failed allocations are swept through the public API elsewhere).
TEST_F(ConvolveExtremesTest, FailedRingAllocationGivesTheSameResult) {
  const ImageData s = randomImageData(VG_sRGBA_8888, 9, 7, 5);
  ImageData d = imageData(VG_sRGBA_8888, 9, 7);
  for (u32& w : d.words) w = kMarker;
  VGImage src = imageFromData(s);
  VGImage dst = imageFromData(d);
  const VGshort kernel2d[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  vgConvolve(dst, src, 3, 3, 1, 1, kernel2d, 0.0625f, 0, VG_TILE_REFLECT);
  const ImageData expected = readImage(dst, VG_sRGBA_8888, 0, 0, 9, 7);
  vgImageSubData(dst, d.bytes(), d.stride, d.format, 0, 0, 9, 7);
  memFailAfter(0, -1);
  vgConvolve(dst, src, 3, 3, 1, 1, kernel2d, 0.0625f, 0, VG_TILE_REFLECT);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(readImage(dst, VG_sRGBA_8888, 0, 0, 9, 7).words, expected.words);
  EXPECT_NE(expected.words, d.words);
  vgDestroyImage(src);
  vgDestroyImage(dst);
}

// The three filters give the same pixels on the baseline loops as with
// AVX2, with 32-bit lanes and with 64-bit ones, on a source wider than a
// strip of columns.
TEST_F(ConvolveExtremesTest, FiltersGiveTheSamePixelsWithoutAvx2) {
  const int width = 300, height = 9;
  const ImageData s = randomImageData(VG_sRGBA_8888, width, height, 11);
  std::vector<VGshort> small(5 * 3), large(40 * 7);
  for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<VGshort>(static_cast<int>(i * 37 % 19) - 6);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<VGshort>(static_cast<int>(i * 7919 % 65536) - 32768);
  struct Case {
    const char* name;
    bool premultiplied;
    std::function<void(VGImage, VGImage)> filter;
  };
  const std::vector<Case> cases = {
      {"Convolve32BitLanes", false,
       [&](VGImage d, VGImage r) { vgConvolve(d, r, 5, 3, 2, -1, small.data(), 0.1f, 0.2f, VG_TILE_REFLECT); }},
      {"Convolve64BitLanes", true,
       [&](VGImage d, VGImage r) { vgConvolve(d, r, 40, 7, 20, 3, large.data(), 1e-6f, 0.5f, VG_TILE_REPEAT); }},
      {"Separable", false,
       [&](VGImage d, VGImage r) {
         vgSeparableConvolve(d, r, 15, 3, 7, 1, small.data(), small.data(), 0.01f, 0.25f, VG_TILE_FILL);
       }},
      {"Gaussian", true, [&](VGImage d, VGImage r) { vgGaussianBlur(d, r, 3.5f, 1.25f, VG_TILE_PAD); }},
  };
  VGImage src = imageFromData(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setFilterFormat(false, c.premultiplied);
    std::vector<u32> results[2];
    for (int baseline = 0; baseline < 2; ++baseline) {
      VGImage dst = vgCreateImage(VG_sRGBA_8888, width, height, VG_IMAGE_QUALITY_BETTER);
      if (baseline) {
        WithoutAvx2 plain;
        c.filter(dst, src);
      } else {
        c.filter(dst, src);
      }
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      results[baseline] = readImage(dst, VG_sRGBA_8888, 0, 0, width, height).words;
      vgDestroyImage(dst);
    }
    EXPECT_EQ(results[0], results[1]);
    // Not a trivial image: the filter produced more than one value.
    EXPECT_NE(std::count(results[0].begin(), results[0].end(), results[0][0]),
              static_cast<std::ptrdiff_t>(results[0].size()));
  }
  vgDestroyImage(src);
}

// An intermediate whose byte count overflows is refused before anything is
// read or written (the views have no storage at all).
TEST(SeparableIntermediate, SizesBeyondTheAddressSpaceAreRefused) {
  ImagePixels huge{};
  huge.width = INT_MAX;
  huge.height = INT_MAX;
  const FilterImage image{&huge, VG_sRGBA_8888, 1};
  const FilterWriterTable writers{};
  const FilterSettings settings{0, 0, 15, &writers};
  const i16 tap = 1;
  const f32 fill[4] = {0, 0, 0, 0};
  EXPECT_EQ(separableConvolveApply(image, image, 1, 1, 0, 0, 1.0f, 1.0f, 0.0f, &tap, &tap, VG_TILE_PAD, fill, settings),
            0);
}

// Intermediate rows tiled by each mode, for a height that is a power of two
// (masks and shifts) and one that is not.
TEST(SeparableIntermediate, RowsAreTiledByTheMode) {
  struct Case {
    VGTilingMode mode;
    i32 height;
    i64 row;
    i64 expected;  // -1: the fill row
  };
  const std::vector<Case> cases = {
      {VG_TILE_REFLECT, 3, -1, 0},
      {VG_TILE_REFLECT, 3, -2, 1},
      {VG_TILE_REFLECT, 3, -3, 2},
      {VG_TILE_REFLECT, 3, -4, 2},
      {VG_TILE_REFLECT, 3, 3, 2},
      {VG_TILE_REFLECT, 3, 4, 1},
      {VG_TILE_REFLECT, 3, 5, 0},
      {VG_TILE_REFLECT, 3, 6, 0},
      {VG_TILE_REPEAT, 3, -1, 2},
      {VG_TILE_REPEAT, 3, 3, 0},
      {VG_TILE_PAD, 3, -7, 0},
      {VG_TILE_PAD, 3, 9, 2},
      {VG_TILE_FILL, 3, -1, -1},
      {VG_TILE_FILL, 3, 3, -1},
      {VG_TILE_FILL, 3, 2, 2},
      {VG_TILE_REFLECT, 4, -1, 0},
      {VG_TILE_REFLECT, 4, -5, 3},
      {VG_TILE_REFLECT, 4, -6, 2},
      {VG_TILE_REFLECT, 4, 4, 3},
      {VG_TILE_REFLECT, 4, 9, 1},
      {VG_TILE_REPEAT, 4, -1, 3},
      {VG_TILE_REPEAT, 4, -6, 2},
      {VG_TILE_REPEAT, 4, 6, 2},
      {VG_TILE_PAD, 4, -1, 0},
      {VG_TILE_REFLECT, 4, INT_MAX + 2LL, 1},
      {VG_TILE_REFLECT, 3, INT_MIN - 1LL, 2},
      {VG_TILE_REPEAT, 4, INT_MIN - 3LL, 1},
  };
  const i32 width = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << std::hex << c.mode << std::dec << " height " << c.height << " row "
                                    << c.row);
    std::vector<i32> entries(static_cast<size_t>(4 * width * c.height));
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<i32>(i);
    const std::vector<i32> fillRow(4 * width, -9);
    SeparableBuffer buffer{};
    buffer.entries = entries.data();
    buffer.fillRow = fillRow.data();
    buffer.tilingMode = c.mode;
    separableBufferShape(&buffer, width, c.height);
    EXPECT_EQ(buffer.powerOfTwo, c.height == 4 ? 1 : 0);
    for (i32 x = 0; x < width; ++x) {
      const i32* got = separableFetchIntermediate(buffer, x, c.row);
      for (i32 ch = 0; ch < 4; ++ch) {
        const i32 expected = c.expected < 0 ? -9 : static_cast<i32>(4 * (c.expected * width + x) + ch);
        EXPECT_EQ(got[ch], expected) << "column " << x << " channel " << ch;
      }
    }
  }
}

TEST(GaussianKernel, TapCountsSymmetryAndSum) {
  struct Case {
    f32 sigma;
    i32 count;
  };
  const std::vector<Case> cases = {{0.2f, 1},  {0.2289f, 1}, {0.229f, 3},   {0.5f, 5}, {1.0f, 7},  {1.5f, 11},
                                   {4.0f, 25}, {16.0f, 97},  {128.0f, 769}, {0.7f, 5}, {2.3f, 15}, {37.5f, 227}};
  std::vector<i16> taps(769);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sigma " << c.sigma);
    std::fill(taps.begin(), taps.end(), static_cast<i16>(-1));
    f32 sum = 0;
    const i32 n = gaussianKernelBuild(taps.data(), c.sigma, &sum);
    ASSERT_EQ(n, c.count);
    // Every tap exactly as the single-precision rule gives it (truncated).
    const GaussianTaps model = gaussianTapsModel(c.sigma);
    ASSERT_EQ(static_cast<size_t>(n), model.taps.size());
    for (i32 i = 0; i < n; ++i) EXPECT_EQ(taps[i], model.taps[i]) << "tap " << i;
    EXPECT_EQ(sum, model.sum);
    f32 expectedSum = 0;
    for (i32 i = 0; i < n; ++i) {
      EXPECT_EQ(taps[i], taps[n - 1 - i]) << "tap " << i;
      if (i > 0 && i <= n / 2) {
        EXPECT_LE(taps[i - 1], taps[i]) << "tap " << i;
      }
      expectedSum += static_cast<f32>(taps[i]);
    }
    EXPECT_EQ(sum, expectedSum);
    if (n == 1) {
      EXPECT_EQ(taps[0], 1);
      continue;
    }
    // The centre tap is the peak of the normal density scaled to 16384.
    const double peak = 16384.0 / std::sqrt(2.0 * M_PI * c.sigma * c.sigma);
    EXPECT_NEAR(taps[n / 2], peak, 1.0);
    // From a deviation of 1 on the taps cover the density well: 16384 in
    // total, less under one per tap to truncation.
    if (c.sigma < 1.0f) continue;
    EXPECT_LE(sum, 16384.0f * 1.001f);
    EXPECT_GE(sum, 16384.0f * 0.997f - static_cast<f32>(n));
  }
}

TEST(FilterFillWord, ClampsAndConvertsTheColour) {
  struct Case {
    f32 color[4];
    i32 linear;
    i32 premultiplied;
    u32 expected;
  };
  const std::vector<Case> cases = {
      {{2.0f, 0.5f, -1.0f, 1.0f}, 0, 0, 0xFF800000u | 0xFF},
      {{1.0f, 0.5f, 0.0f, 0.5f}, 0, 1, rgbaWord(128, 64, 0, 128)},
      {{1.0f, 0.5f, 0.0f, 3.0f}, 1, 0, rgbaWord(255, 55, 0, 255)},
      {{0.02f, 0.5f, 1.0f, 0.5f}, 1, 1, rgbaWord(0, 27, 128, 128)},
      {{NAN, 0.25f, 0.75f, 0.0f}, 0, 1, rgbaWord(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "linear " << c.linear << " premultiplied " << c.premultiplied);
    EXPECT_EQ(filterFillWord(c.color, c.linear, c.premultiplied), c.expected);
  }
}

// The fixed-point scale saturates instead of overflowing; the bias is exact
// below 2^120 and saturates there, beyond any sum x scale.
TEST(FilterFixedPoint, ScaleAndBiasFormsSaturate) {
  struct ScaleCase {
    f32 value;
    i64 expected;
  };
  const std::vector<ScaleCase> scales = {
      {1.0f, 1LL << 24},     {-1.0f, -(1LL << 24)},        {0.0f, 0},          {INFINITY, INT64_MAX},
      {-FLT_MAX, INT64_MIN}, {549755813888.0f, INT64_MAX}, {1e12f, INT64_MAX}, {0.25f, 1LL << 22},
  };
  for (const ScaleCase& c : scales) EXPECT_EQ(filterFixedPoint(c.value, 24), c.expected) << "scale " << c.value;
  const i128 cap = static_cast<i128>(1) << 120;
  struct BiasCase {
    f32 value;
    i128 expected;
  };
  const std::vector<BiasCase> biases = {
      {0.5f, static_cast<i128>(1) << 31},
      {-1.0f, -(static_cast<i128>(1) << 32)},
      {3e9f, static_cast<i128>(3000000000LL) << 32},
      {1e20f, static_cast<i128>(static_cast<double>(1e20f)) << 32},
      {-1e20f, -(static_cast<i128>(static_cast<double>(1e20f)) << 32)},
      {1e30f, cap},
      {INFINITY, cap},
      {-FLT_MAX, -cap},
  };
  for (const BiasCase& c : biases) EXPECT_TRUE(filterFixedBias(c.value) == c.expected) << "bias " << c.value;
}

// The tap loops: AVX2 against the baseline, 32-bit lanes against 64-bit
// ones, and the 64-bit scaling against the 128-bit one, on random rows.
TEST(FilterTaps, VectorAndWideFormsEqualTheScalarRule) {
  std::mt19937 rng(19);
  std::uniform_int_distribution<i32> channel(0, 255), tap(-32768, 32767), small(-300, 300);
  for (i32 trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const i32 count = 1 + trial % 13;
    const i32 lanes = 4 * (1 + (trial * 7) % 37);
    std::vector<std::vector<i32>> rows(count, std::vector<i32>(static_cast<size_t>(lanes)));
    std::vector<const i32*> in(count);
    std::vector<i32> taps(count);
    std::vector<i16> taps16(count);
    for (i32 t = 0; t < count; ++t) {
      for (i32& v : rows[t]) v = channel(rng);
      in[t] = rows[t].data();
      taps[t] = trial % 2 ? small(rng) : tap(rng) / count;
      taps16[t] = static_cast<i16>(taps[t]);
    }
    // The plain rule.
    std::vector<i64> reference(static_cast<size_t>(lanes), 0);
    for (i32 t = 0; t < count; ++t)
      for (i32 j = 0; j < lanes; ++j) reference[j] += static_cast<i64>(taps[t]) * rows[t][j];
    const i64 bound = filterTapsBound(taps16.data(), count, 255);
    ASSERT_LE(bound, INT32_MAX);
    for (i32 avx = 0; avx < 2; ++avx) {
      std::vector<i32> sums32(static_cast<size_t>(lanes), 0);
      std::vector<i64> sums64(static_cast<size_t>(lanes), 0);
      if (avx) {
        filterTapsAccumulate32(sums32.data(), in.data(), taps.data(), count, lanes);
        filterTapsAccumulate64(sums64.data(), in.data(), taps.data(), count, lanes);
      } else {
        WithoutAvx2 baseline;
        filterTapsAccumulate32(sums32.data(), in.data(), taps.data(), count, lanes);
        filterTapsAccumulate64(sums64.data(), in.data(), taps.data(), count, lanes);
      }
      for (i32 j = 0; j < lanes; ++j) {
        ASSERT_EQ(sums32[j], reference[j]) << "lane " << j << " avx " << avx;
        ASSERT_EQ(sums64[j], reference[j]) << "lane " << j << " avx " << avx;
      }
      // Scaling: the 64-bit form against the 128-bit form of the same S, B.
      const i64 s = filterFixedPoint(1.0f / static_cast<f32>(1 + trial), 24);
      const i64 b = static_cast<i64>(filterFixedBias(static_cast<f32>(trial % 5) * 0.25f - 0.5f));
      FilterScale fast = filterScaleMake(s, b, bound);
      ASSERT_EQ(fast.fast64, 1);
      FilterScale wide = fast;
      wide.fast64 = 0;
      std::vector<i32> a(static_cast<size_t>(lanes)), c(static_cast<size_t>(lanes)), e(static_cast<size_t>(lanes));
      if (avx) {
        filterScaleClamp32(a.data(), sums32.data(), lanes, fast);
      } else {
        WithoutAvx2 baseline;
        filterScaleClamp32(a.data(), sums32.data(), lanes, fast);
      }
      filterScaleClamp32(c.data(), sums32.data(), lanes, wide);
      filterScaleClamp64(e.data(), sums64.data(), lanes, fast);
      // The intermediate's form: no bias, no clamp.
      const FilterScale raw = filterScaleMake(s, 0, bound);
      ASSERT_EQ(raw.raw32, 1);
      FilterScale rawWide = raw;
      rawWide.fast64 = 0;
      rawWide.raw32 = 0;
      std::vector<i32> r(static_cast<size_t>(lanes)), rw(static_cast<size_t>(lanes));
      if (avx) {
        filterScaleRaw32(r.data(), sums32.data(), lanes, raw);
      } else {
        WithoutAvx2 baseline;
        filterScaleRaw32(r.data(), sums32.data(), lanes, raw);
      }
      filterScaleRaw32(rw.data(), sums32.data(), lanes, rawWide);
      for (i32 j = 0; j < lanes; ++j) {
        const i64 v = (reference[j] * s) >> 24;
        ASSERT_EQ(r[j], v) << "lane " << j;
        ASSERT_EQ(rw[j], v) << "lane " << j;
      }
      for (i32 j = 0; j < lanes; ++j) {
        const i64 v = (reference[j] * s + b) >> 24;
        const i32 expected = static_cast<i32>(std::clamp<i64>(v, 0, 255));
        ASSERT_EQ(a[j], expected) << "lane " << j;
        ASSERT_EQ(c[j], expected) << "lane " << j;
        ASSERT_EQ(e[j], expected) << "lane " << j;
      }
    }
  }
}

// The 64-bit fast form is refused when the bound could overflow it.
TEST(FilterTaps, BoundsChooseTheExactForm) {
  struct Case {
    i64 s;
    i128 b;
    i64 bound;
    i32 fast64;
  };
  const std::vector<Case> cases = {
      {1LL << 24, 0, 2130739200LL, 1},
      {1LL << 25, 0, 255LL * 255 * 255 * 32767, 0},
      {INT64_MAX, 0, 255, 0},
      {1LL << 24, INT64_MAX, 1, 0},
      {0, static_cast<i128>(1) << 120, 0, 0},
      {1LL << 24, 1LL << 32, 1LL << 30, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(filterScaleMake(c.s, c.b, c.bound).fast64, c.fast64) << c.s << " " << c.bound;
}

}  // namespace
