// The texel samplers read directly: an image view over a local buffer, one
// request per texel. Tiling, filtering, forced alpha, the colour transform
// and the conversion into the destination format, for every storage layout.
#include <gtest/gtest.h>

#include <VG/openvg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

#include "fillers/image_sampler.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

#define PRINT_ROW_BY_NAME(Row) \
  [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

constexpr i32 kFill = -1;  // an expected column or row that is the fill colour

// An image of `format` as a window (offsetX, offsetY, width, height) on
// storage of storageWidth x storageHeight pixels; texels are set raw, in the
// bits of the format.
struct TestImage {
  i32 format;
  i32 storageWidth;
  std::vector<u8> storage;
  ImagePixels view;

  TestImage(i32 f, i32 width, i32 height, i32 offsetX = 0, i32 offsetY = 0, i32 extraWidth = 0, i32 extraHeight = 0)
      : format(f), storageWidth(offsetX + width + extraWidth) {
    const i32 storageHeight = offsetY + height + extraHeight;
    const i32 stride = static_cast<i32>(imageFormatRowBytes(format, storageWidth));
    storage.assign(static_cast<size_t>(stride) * storageHeight, 0);
    view = ImagePixels{};
    view.pixels = storage.data();
    view.stride = stride;
    view.offsetX = offsetX;
    view.offsetY = offsetY;
    imagePixelsSetSize(&view, width, height);
  }
  i32 bits() const { return pixelFormatDescriptor(format)->bitsPerPixel; }
  // Storage pixel (x, y), raw.
  void setStored(i32 x, i32 y, u32 value) {
    u8* row = storage.data() + static_cast<size_t>(y) * view.stride;
    switch (bits()) {
      case 32:
        std::memcpy(row + 4 * x, &value, 4);
        break;
      case 16: {
        const u16 v = static_cast<u16>(value);
        std::memcpy(row + 2 * x, &v, 2);
        break;
      }
      case 8:
        row[x] = static_cast<u8>(value);
        break;
      case 4:
        row[x >> 1] = static_cast<u8>((row[x >> 1] & ~(0xF << (4 * (x & 1)))) | (value & 0xF) << (4 * (x & 1)));
        break;
      default:
        row[x >> 3] = static_cast<u8>((row[x >> 3] & ~(1 << (x & 7))) | (value & 1) << (x & 7));
        break;
    }
  }
  u32 stored(i32 x, i32 y) const {
    const u8* row = storage.data() + static_cast<size_t>(y) * view.stride;
    switch (bits()) {
      case 32: {
        u32 v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
      }
      case 16: {
        u16 v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
      }
      case 8:
        return row[x];
      case 4:
        return (row[x >> 1] >> (4 * (x & 1))) & 0xFu;
      default:
        return (row[x >> 3] >> (x & 7)) & 1u;
    }
  }
  // Texel (x, y) of the image.
  void set(i32 x, i32 y, u32 value) { setStored(view.offsetX + x, view.offsetY + y, value); }
  void fill(u32 value) {
    for (i32 y = 0; y < view.height; ++y)
      for (i32 x = 0; x < view.width; ++x) set(x, y, value);
  }
  void randomise(std::mt19937* rng) {
    for (u8& b : storage) b = static_cast<u8>((*rng)());
  }
};

struct Request {
  i32 tiling = VG_TILE_PAD;
  i32 dstFormat = VG_sRGBA_8888;
  bool bilinear = false;
  u32 fillColor = 0;
  const FixedColorTransform* transform = nullptr;
};

u32 sample(const TestImage& image, i32 x, i32 y, const Request& r) {
  ImageSampler sampler = imageSamplerSelect(image.format);
  EXPECT_NE(sampler, nullptr);
  if (!sampler) return 0;
  ImageSampleState s{};
  s.image = &image.view;
  s.srcFormatIndex = static_cast<u32>(pixelFormatIndex(image.format));
  s.sampleX = x;
  s.sampleY = y;
  s.tilingMode = r.tiling;
  s.fillColor = r.fillColor;
  s.dstFormatIndex = static_cast<u32>(pixelFormatIndex(r.dstFormat));
  s.bilinear = r.bilinear ? 1 : 0;
  if (r.transform) {
    s.colorTransform = *r.transform;
    s.colorTransformPtr = &s.colorTransform;
  }
  return sampler(&s);
}

// Position of the centre of texel i, 16.16.
constexpr i32 centre(i32 i) { return static_cast<i32>(static_cast<u32>(i) << 16) + 0x8000; }

// The tiled coordinate of c for size n by the tiling rules, in 64-bit
// arithmetic; kFill for FILL outside.
i64 tiled(i64 c, i64 n, i32 tiling) {
  if (c >= 0 && c < n) return c;
  switch (tiling) {
    case VG_TILE_FILL:
      return kFill;
    case VG_TILE_PAD:
      return c < 0 ? 0 : n - 1;
    case VG_TILE_REPEAT:
      return ((c % n) + n) % n;
    default: {
      const i64 m = ((c % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
  }
}

// a + floor((b - a) * f / 256) per byte: the blend of two neighbours.
u32 lerpBytes(u32 a, u32 b, u32 f) {
  u32 out = 0;
  for (int k = 0; k < 32; k += 8) {
    const i32 ca = static_cast<i32>((a >> k) & 0xFF);
    const i32 cb = static_cast<i32>((b >> k) & 0xFF);
    const i32 d = (cb - ca) * static_cast<i32>(f);
    const i32 step = d >= 0 ? d / 256 : -((-d + 255) / 256);
    out |= static_cast<u32>(ca + step) << k;
  }
  return out;
}

FixedColorTransform fixedTransform(const f32 (&t)[8]) {
  FixedColorTransform out;
  colorTransformToFixed(&out, t);
  return out;
}

const i32 kTilingModes[] = {VG_TILE_FILL, VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT};

// ---------------------------------------------------------------------------
// Tiling of nearest texels: columns -3..5 of a row and rows -3..5 of a
// column, each texel a distinct word read back unchanged.

struct TilingRow {
  const char* name;
  i32 size;
  i32 tiling;
  i32 expected[9];  // the texel read at coordinate -3 .. 5
};
PRINT_ROW_BY_NAME(TilingRow)

const TilingRow kTilingRows[] = {
    {"Reflect3", 3, VG_TILE_REFLECT, {2, 1, 0, 0, 1, 2, 2, 1, 0}},
    {"Reflect4", 4, VG_TILE_REFLECT, {2, 1, 0, 0, 1, 2, 3, 3, 2}},
    {"Reflect1", 1, VG_TILE_REFLECT, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Repeat3", 3, VG_TILE_REPEAT, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
    {"Repeat4", 4, VG_TILE_REPEAT, {1, 2, 3, 0, 1, 2, 3, 0, 1}},
    {"Pad3", 3, VG_TILE_PAD, {0, 0, 0, 0, 1, 2, 2, 2, 2}},
    {"Pad4", 4, VG_TILE_PAD, {0, 0, 0, 0, 1, 2, 3, 3, 3}},
    {"Fill3", 3, VG_TILE_FILL, {kFill, kFill, kFill, 0, 1, 2, kFill, kFill, kFill}},
    {"Fill4", 4, VG_TILE_FILL, {kFill, kFill, kFill, 0, 1, 2, 3, kFill, kFill}},
};

class TilingTest : public RowTest<TilingRow> {};

u32 texelWord(i32 i) { return 0x11223344u * static_cast<u32>(i + 1) | 0x80u; }
constexpr u32 kFillWord = 0xA5A5A5A5u;

ROW_TEST(TilingTest, NearestTexelsFollowTheTilingMode) {
  const TilingRow& row = GetParam();
  Request r;
  r.tiling = row.tiling;
  r.fillColor = kFillWord;
  TestImage horizontal(VG_sRGBA_8888, row.size, 1);
  TestImage vertical(VG_sRGBA_8888, 1, row.size);
  for (i32 i = 0; i < row.size; ++i) {
    horizontal.set(i, 0, texelWord(i));
    vertical.set(0, i, texelWord(i));
  }
  for (i32 c = -3; c <= 5; ++c) {
    SCOPED_TRACE(testing::Message() << "coordinate " << c);
    const i32 e = row.expected[c + 3];
    const u32 want = e == kFill ? kFillWord : texelWord(e);
    // Anywhere inside the texel, its left or bottom edge included.
    for (i32 frac : {0, 1, 0x8000, 0xFFFF}) {
      const i32 pos = static_cast<i32>(static_cast<u32>(c) << 16) + frac;
      EXPECT_EQ(sample(horizontal, pos, 0x8000, r), want) << frac;
      EXPECT_EQ(sample(vertical, 0x8000, pos, r), want) << frac;
    }
  }
}

INSTANTIATE_ROWS(Modes, TilingTest, kTilingRows);

// Power-of-two images tile with masks and shifts, others by division: the
// same storage seen both ways gives the same texel, and the texel of the
// tiling rules, at random positions of every size and tiling mode.
TEST(ImageSamplerTiling, PowerOfTwoImagesGiveTheSameTexelsAsOthers) {
  std::mt19937 rng(7);
  const int positions = kSanitizedBuild ? 300 : 3000;
  for (i32 format : {VG_sARGB_8888, VG_sRGB_565, VG_A_8, VG_A_4, VG_BW_1}) {
    for (i32 width : {1, 2, 4, 8, 16}) {
      for (i32 height : {1, 2, 8}) {
        TestImage image(format, width, height, 3, 2, 5, 1);
        image.randomise(&rng);
        ASSERT_EQ(image.view.isPowerOfTwo, 1);
        TestImage divided = image;
        divided.view.pixels = divided.storage.data();
        divided.view.isPowerOfTwo = 0;
        divided.view.log2Width = 0;
        divided.view.log2Height = 0;
        for (i32 tiling : kTilingModes) {
          for (bool bilinear : {false, true}) {
            Request r;
            r.tiling = tiling;
            r.bilinear = bilinear;
            r.fillColor = 0x5A;
            for (int k = 0; k < positions; ++k) {
              // Mostly a few tiles around the image, sometimes anywhere.
              const i32 x = k % 8 == 0 ? static_cast<i32>(rng()) : static_cast<i32>(rng() % (40u << 16)) - (20 << 16);
              const i32 y = k % 8 == 1 ? static_cast<i32>(rng()) : static_cast<i32>(rng() % (40u << 16)) - (20 << 16);
              const u32 pow2 = sample(image, x, y, r);
              ASSERT_EQ(pow2, sample(divided, x, y, r)) << "format " << format << " size " << width << "x" << height
                                                        << " tiling " << tiling << " at " << x << ", " << y;
              if (bilinear) continue;
              const i64 cx = tiled(x >> 16, width, tiling);
              const i64 cy = tiled(y >> 16, height, tiling);
              Request same = r;
              same.tiling = VG_TILE_PAD;
              const u32 want = cx == kFill || cy == kFill
                                   ? sample(image, -1 << 16, 0, Request{VG_TILE_FILL, r.dstFormat, false, 0x5A})
                                   : sample(image, centre(static_cast<i32>(cx)), centre(static_cast<i32>(cy)), same);
              ASSERT_EQ(pow2, want) << "tiling " << tiling << " at " << x << ", " << y;
            }
          }
        }
      }
    }
  }
}

// 1- and 4-bit texels of a window whose columns do not start on a byte:
// every tiled column reads the bit or nibble of the storage column it names.
struct PackedWindowRow {
  const char* name;
  i32 format;
  i32 offsetX;
  i32 width;
};
PRINT_ROW_BY_NAME(PackedWindowRow)

const PackedWindowRow kPackedWindowRows[] = {
    {"BW1_Offset5_Width11", VG_BW_1, 5, 11}, {"A1_Offset3_Width7", VG_A_1, 3, 7}, {"A1_Offset0_Width9", VG_A_1, 0, 9},
    {"BW1_Offset13_Width1", VG_BW_1, 13, 1}, {"A4_Offset1_Width5", VG_A_4, 1, 5}, {"A4_Offset0_Width3", VG_A_4, 0, 3},
    {"A4_Offset3_Width4", VG_A_4, 3, 4},
};

class PackedWindowTest : public RowTest<PackedWindowRow> {};

ROW_TEST(PackedWindowTest, TiledColumnsReadTheirStorageColumn) {
  const PackedWindowRow& row = GetParam();
  std::mt19937 rng(static_cast<u32>(row.offsetX * 31 + row.width));
  TestImage image(row.format, row.width, 2, row.offsetX, 1, 6, 1);
  image.randomise(&rng);
  const bool oneBit = image.bits() == 1;
  for (i32 tiling : {VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT}) {
    Request r;
    r.tiling = tiling;
    for (i32 c = -3 * row.width - 2; c < 4 * row.width + 2; ++c) {
      const i32 column = static_cast<i32>(tiled(c, row.width, tiling));
      const u32 raw = image.stored(row.offsetX + column, 2);
      const u32 v = oneBit ? (raw ? 255u : 0u) : raw * 17u;
      // A_* formats read the value as alpha (white); BW_1 as grey.
      const u32 want = row.format == VG_BW_1 ? (v << 24 | v << 16 | v << 8 | 0xFFu) : (0xFFFFFF00u | v);
      EXPECT_EQ(sample(image, centre(c), centre(1), r), want) << "tiling " << tiling << " column " << c;
    }
  }
}

INSTANTIATE_ROWS(Windows, PackedWindowTest, kPackedWindowRows);

// Positions at the ends of the 16.16 range: the half-texel step and the
// tiling of far coordinates wrap instead of overflowing. A uniform image
// gives its texel whatever the position; another gives one of its texels.
TEST(ImageSamplerTiling, PositionsNearTheEndsOfTheRangeGiveATexel) {
  const i32 positions[] = {INT_MIN,
                           INT_MIN + 1,
                           INT_MIN + 0x7FFF,
                           INT_MIN + 0x8000,
                           INT_MIN + 0x10000,
                           INT_MAX,
                           INT_MAX - 1,
                           INT_MAX - 0x7FFF,
                           INT_MAX - 0x8000,
                           0x7FFF8000,
                           -0x80000000LL,
                           -0x7FFF8001LL,
                           0,
                           -1,
                           0x8000};
  for (i32 format : {VG_sRGBA_8888, VG_sBGRA_8888_PRE, VG_sARGB_4444, VG_sRGB_565, VG_lL_8, VG_A_4, VG_A_1}) {
    for (i32 width : {3, 4, 5}) {
      TestImage uniform(format, width, width - 1, 1, 1, 1, 1);
      TestImage varied(format, width, width - 1, 1, 1, 1, 1);
      const u32 top = format == VG_A_1 ? 1u : format == VG_A_4 ? 0xFu : 0xFFFFFFFFu;
      uniform.fill(top);
      std::vector<u32> texels;
      for (i32 y = 0; y < width - 1; ++y)
        for (i32 x = 0; x < width; ++x) varied.set(x, y, static_cast<u32>(x * 5 + y * 3 + 1) * 0x01030507u & top);
      for (i32 tiling : kTilingModes) {
        Request r;
        r.tiling = tiling;
        r.fillColor = 0xFFFFFFFFu;  // the uniform texel in every working form
        for (i32 y = 0; y < width - 1; ++y)
          for (i32 x = 0; x < width; ++x) texels.push_back(sample(varied, centre(x), centre(y), r));
        texels.push_back(sample(varied, -1 << 16, 0, r));
        const u32 uniformTexel = sample(uniform, centre(0), centre(0), r);
        for (i32 x : positions) {
          for (i32 y : positions) {
            for (bool bilinear : {false, true}) {
              r.bilinear = bilinear;
              EXPECT_EQ(sample(uniform, x, y, r), uniformTexel)
                  << "format " << format << " tiling " << tiling << " at " << x << ", " << y;
              if (bilinear) continue;
              const u32 got = sample(varied, x, y, r);
              EXPECT_NE(std::find(texels.begin(), texels.end(), got), texels.end())
                  << "format " << format << " tiling " << tiling << " at " << x << ", " << y;
            }
            r.bilinear = false;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Bilinear filtering

// Every layout returns the texel itself at a texel centre: the weights are
// 0 and the blend keeps a uniform neighbourhood unchanged.
struct CentreRow {
  const char* name;
  i32 format;
  u32 texel;  // raw
  u32 neighbour;
  u32 expected;  // in VG_sRGBA_8888_PRE
};
PRINT_ROW_BY_NAME(CentreRow)

const CentreRow kCentreRows[] = {
    {"sRGBA_8888_PRE", VG_sRGBA_8888_PRE, 0x60402080u, 0x10101010u, 0x60402080u},
    {"sARGB_8888", VG_sARGB_8888, 0xFF804020u, 0x00000000u, 0x804020FFu},
    {"sRGB_565", VG_sRGB_565, 0xF81Fu, 0x0000u, 0xFF00FFFFu},
    {"sARGB_4444", VG_sARGB_4444, 0xFF00u, 0x0000u, 0xFF0000FFu},
    {"sL_8", VG_sL_8, 200u, 0u, 0xC8C8C8FFu},
    {"A_8_Opaque", VG_A_8, 255u, 0u, 0xFFFFFFFFu},
    {"A_8_One", VG_A_8, 1u, 0u, 0x01010101u},
    {"A_4", VG_A_4, 0xFu, 0u, 0xFFFFFFFFu},
    {"A_1", VG_A_1, 1u, 0u, 0xFFFFFFFFu},
    {"BW_1", VG_BW_1, 1u, 0u, 0xFFFFFFFFu},
};

class BilinearCentreTest : public RowTest<CentreRow> {};

ROW_TEST(BilinearCentreTest, ReturnsTheTexelUnchanged) {
  const CentreRow& row = GetParam();
  TestImage image(row.format, 4, 4);
  image.fill(row.neighbour);
  image.set(1, 2, row.texel);
  Request r;
  r.bilinear = true;
  r.dstFormat = VG_sRGBA_8888_PRE;
  EXPECT_EQ(sample(image, centre(1), centre(2), r), row.expected);
  // A uniform image gives its texel anywhere, whatever the weights.
  image.fill(row.texel);
  for (i32 tiling : {VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT}) {
    r.tiling = tiling;
    for (i32 pos : {0, 0x1234, 0x8000, 0x18765, 0x3FFFF, -0x12345})
      EXPECT_EQ(sample(image, pos, 0x27FFF - pos, r), row.expected) << tiling << " " << pos;
  }
}

INSTANTIATE_ROWS(Layouts, BilinearCentreTest, kCentreRows);

// Halfway between a black and a white texel: 0x7F in every colour channel,
// for the word layouts and the 8-bit ones alike.
struct HalfwayRow {
  const char* name;
  i32 format;
  u32 black;
  u32 white;
  u32 expected;  // in VG_sRGBA_8888
};
PRINT_ROW_BY_NAME(HalfwayRow)

const HalfwayRow kHalfwayRows[] = {
    {"sRGBA_8888", VG_sRGBA_8888, 0x000000FFu, 0xFFFFFFFFu, 0x7F7F7FFFu},
    {"sXBGR_8888", VG_sXBGR_8888, 0x00000000u, 0x00FFFFFFu, 0x7F7F7FFFu},
    {"sBGR_565", VG_sBGR_565, 0x0000u, 0xFFFFu, 0x7F7F7FFFu},
    {"sL_8", VG_sL_8, 0u, 255u, 0x7F7F7FFFu},
    {"BW_1", VG_BW_1, 0u, 1u, 0x7F7F7FFFu},
    {"A_8", VG_A_8, 0u, 255u, 0xFFFFFF7Fu},
};

class BilinearHalfwayTest : public RowTest<HalfwayRow> {};

ROW_TEST(BilinearHalfwayTest, GivesHalfTheRangeRoundedDown) {
  const HalfwayRow& row = GetParam();
  TestImage image(row.format, 2, 1);
  image.set(0, 0, row.black);
  image.set(1, 0, row.white);
  Request r;
  r.bilinear = true;
  EXPECT_EQ(sample(image, 1 << 16, 0x8000, r), row.expected);
  // And the same up a column.
  TestImage column(row.format, 1, 2);
  column.set(0, 0, row.black);
  column.set(0, 1, row.white);
  EXPECT_EQ(sample(column, 0x8000, 1 << 16, r), row.expected);
}

INSTANTIATE_ROWS(Layouts, BilinearHalfwayTest, kHalfwayRows);

// A fully opaque alpha image stays fully opaque under filtering, at any
// position and tiling that reads only texels.
TEST(ImageSamplerBilinear, OpaqueAlphaImagesStayOpaque) {
  std::mt19937 rng(3);
  for (i32 format : {VG_A_8, VG_A_4, VG_A_1}) {
    TestImage image(format, 5, 3);
    image.fill(0xFF);
    for (i32 tiling : {VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT}) {
      Request r;
      r.tiling = tiling;
      r.bilinear = true;
      for (int k = 0; k < 200; ++k) {
        const i32 x = static_cast<i32>(rng() % (20u << 16)) - (10 << 16);
        const i32 y = static_cast<i32>(rng() % (20u << 16)) - (10 << 16);
        ASSERT_EQ(sample(image, x, y, r), 0xFFFFFFFFu) << format << " " << tiling << " " << x << ", " << y;
      }
    }
  }
}

// Four random neighbours at random fractions: the blend of each channel is
// a + floor((b - a) * f / 256), horizontally then vertically, whichever way
// the two-channels-per-multiply arithmetic borrows.
TEST(ImageSamplerBilinear, BlendsEachChannelByTheFractions) {
  std::mt19937 rng(11);
  TestImage image(VG_sRGBA_8888, 2, 2);
  Request r;
  r.bilinear = true;
  for (int k = 0; k < (kSanitizedBuild ? 2000 : 20000); ++k) {
    u32 t[4];
    for (u32& w : t) w = static_cast<u32>(rng());
    image.set(0, 0, t[0]);
    image.set(1, 0, t[1]);
    image.set(0, 1, t[2]);
    image.set(1, 1, t[3]);
    const u32 fx = rng() & 0xFF, fy = rng() & 0xFF;
    const u32 low = rng() & 0xFF;  // below the weights' resolution
    const i32 x = static_cast<i32>(0x8000 + (fx << 8) + low);
    const i32 y = static_cast<i32>(0x8000 + (fy << 8) + (low ^ 0x5A));
    const u32 want = lerpBytes(lerpBytes(t[0], t[1], fx), lerpBytes(t[2], t[3], fx), fy);
    ASSERT_EQ(sample(image, x, y, r), want)
        << std::hex << t[0] << " " << t[1] << " " << t[2] << " " << t[3] << " " << fx << " " << fy;
  }
}

// Under FILL only the samples outside take the fill colour word: along the
// edge the texel is blended with it.
struct FillEdgeRow {
  const char* name;
  i32 x;
  i32 y;
  u32 expectedWeightsOfFill;  // how many of the four samples are outside
};
PRINT_ROW_BY_NAME(FillEdgeRow)

const FillEdgeRow kFillEdgeRows[] = {
    {"LeftEdge", 0, centre(1), 2},
    {"RightEdge", 3 << 16, centre(1), 2},
    {"BottomEdge", centre(1), 0, 2},
    {"TopEdge", centre(1), 3 << 16, 2},
    {"Corner", 0, 0, 3},
    {"Inside", 1 << 16, 1 << 16, 0},
    {"FarOutside", -(5 << 16), 0, 4},
};

class FillEdgeTest : public RowTest<FillEdgeRow> {};

ROW_TEST(FillEdgeTest, BlendsTheTexelsWithTheFillWord) {
  const FillEdgeRow& row = GetParam();
  TestImage image(VG_sRGBA_8888_PRE, 3, 3);
  for (i32 y = 0; y < 3; ++y)
    for (i32 x = 0; x < 3; ++x) image.set(x, y, 0x20406080u + static_cast<u32>(x * 0x10 + y * 0x100000));
  const u32 fill = 0x10203040u;
  Request r;
  r.tiling = VG_TILE_FILL;
  r.bilinear = true;
  r.fillColor = fill;
  r.dstFormat = VG_sRGBA_8888_PRE;
  // The four samples by hand.
  const i32 xs = row.x - 0x8000, ys = row.y - 0x8000;
  const i32 x0 = xs >> 16, y0 = ys >> 16;
  const u32 fx = (static_cast<u32>(xs) >> 8) & 0xFF, fy = (static_cast<u32>(ys) >> 8) & 0xFF;
  u32 outside = 0;
  auto at = [&](i32 x, i32 y) {
    if (x < 0 || x > 2 || y < 0 || y > 2) {
      ++outside;
      return fill;
    }
    return image.stored(x, y);
  };
  const u32 p = at(x0, y0), q = at(x0 + 1, y0), s = at(x0, y0 + 1), t = at(x0 + 1, y0 + 1);
  EXPECT_EQ(outside, row.expectedWeightsOfFill);
  EXPECT_EQ(sample(image, row.x, row.y, r), lerpBytes(lerpBytes(p, q, fx), lerpBytes(s, t, fx), fy));
}

INSTANTIATE_ROWS(Positions, FillEdgeTest, kFillEdgeRows);

// ---------------------------------------------------------------------------
// Formats without alpha

// Under FILL an X or 565 image (and the luminance formats) returns an
// opaque fill colour whatever alpha the fill word holds, filtered or not.
struct OpaqueFillRow {
  const char* name;
  i32 format;
  u32 fill;      // the fill word, alpha 0 where the format would have alpha
  u32 expected;  // in VG_sRGBA_8888
};
PRINT_ROW_BY_NAME(OpaqueFillRow)

const OpaqueFillRow kOpaqueFillRows[] = {
    {"sRGBX_8888", VG_sRGBX_8888, 0x11223300u, 0x112233FFu},
    {"sXRGB_8888", VG_sXRGB_8888, 0x00112233u, 0x112233FFu},
    {"sBGRX_8888", VG_sBGRX_8888, 0x33221100u, 0x112233FFu},
    {"sXBGR_8888", VG_sXBGR_8888, 0x00332211u, 0x112233FFu},
    {"sRGB_565_RgbaWord", VG_sRGB_565, 0x11223300u, 0x112233FFu},
    {"sBGR_565_RgbaWord", VG_sBGR_565, 0x11223300u, 0x112233FFu},
    {"sL_8", VG_sL_8, 0x00000044u, 0x444444FFu},
};

class OpaqueFillTest : public RowTest<OpaqueFillRow> {};

ROW_TEST(OpaqueFillTest, FillColourComesOutOpaque) {
  const OpaqueFillRow& row = GetParam();
  TestImage image(row.format, 2, 2);
  for (bool bilinear : {false, true}) {
    Request r;
    r.tiling = VG_TILE_FILL;
    r.fillColor = row.fill;
    r.bilinear = bilinear;
    EXPECT_EQ(sample(image, -(4 << 16), centre(0), r), row.expected) << bilinear;
    // The texels too, whatever their X byte holds.
    image.fill(0xFFFFFF00u);
    EXPECT_EQ(sample(image, centre(1), centre(1), r) & 0xFFu, 0xFFu);
  }
}

INSTANTIATE_ROWS(Formats, OpaqueFillTest, kOpaqueFillRows);

// ---------------------------------------------------------------------------
// Channels and conversion

// Every 32-bit format reads its channels where its order puts them: a texel
// of alpha 255 comes back in the RGBA-order format of the same flags.
TEST(ImageSamplerConversion, EveryWordFormatReadsItsChannels) {
  int checked = 0;
  for (u32 i = 0; i < kPixelFormatTableSize; ++i) {
    const PixelFormatDescriptor& d = pixelFormatTable[i];
    if (d.bitsPerPixel != 32) continue;
    const i32 format = static_cast<i32>(i % 15) | static_cast<i32>(i / 15) << 6;
    ASSERT_EQ(pixelFormatIndex(format), static_cast<i32>(i));
    TestImage image(format, 1, 1);
    image.set(0, 0, 0x12u << d.redShift | 0x34u << d.greenShift | 0x56u << d.blueShift | 0xFFu << d.alphaShift);
    Request r;
    r.dstFormat = static_cast<i32>(i % 15);  // same flags, RGBA order
    EXPECT_EQ(sample(image, 0, 0, r), 0x123456FFu) << "format " << format;
    ++checked;
  }
  EXPECT_EQ(checked, 24);
}

struct ConversionRow {
  const char* name;
  i32 srcFormat;
  u32 texel;  // raw
  i32 dstFormat;
  u32 expected;
};
PRINT_ROW_BY_NAME(ConversionRow)

const ConversionRow kConversionRows[] = {
    // Premultiplied to straight: 0x40 / 0x80 gives 127.
    {"PreToStraight", VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGBA_8888, 0xFF7F3F80u},
    {"PreToStraightArgb", VG_sRGBA_8888_PRE, 0x80402080u, VG_sARGB_8888, 0x80FF7F3Fu},
    {"StraightToPre", VG_sRGBA_8888, 0xFF7F3F80u, VG_sRGBA_8888_PRE, 0x80402080u},
    {"PreToPreOtherOrder", VG_sARGB_8888_PRE, 0x80402010u, VG_sBGRA_8888_PRE, 0x10204080u},
    // Linear 1 is sRGB 13, the second entry of the encoding table.
    {"LinearToSrgb", VG_lRGBA_8888, 0x010000FFu, VG_sRGBA_8888, 0x0D0000FFu},
    {"LinearL8ToSrgb", VG_lL_8, 1u, VG_sRGBA_8888, 0x0D0D0DFFu},
    {"SrgbL8ToSrgbPre", VG_sL_8, 77u, VG_sRGBA_8888_PRE, 0x4D4D4DFFu},
    {"SrgbL8Of7ToLinear", VG_sL_8, 7u, VG_lRGBA_8888, 0x010101FFu},
    {"SrgbL8Of6ToLinear", VG_sL_8, 6u, VG_lRGBA_8888, 0x000000FFu},
    // 5-bit 16 widens to 131, 6-bit 63 to 255.
    {"Rgb565Red16", VG_sRGB_565, 16u << 11 | 63u << 5, VG_sRGBA_8888, 0x83FF00FFu},
    {"Bgr565", VG_sBGR_565, 31u << 11 | 1u, VG_sRGBA_8888, 0x080000FFu | 0xFFu << 8},
    {"Abgr1555AlphaBit", VG_sABGR_1555, 0x8000u | 31u, VG_sRGBA_8888, 0xFF0000FFu},
    {"Abgr1555NoAlpha", VG_sABGR_1555, 31u, VG_sRGBA_8888, 0xFF000000u},
    {"Rgba5551ToPre", VG_sRGBA_5551, 31u << 11 | 1u, VG_sRGBA_8888_PRE, 0xFF0000FFu},
    {"Rgba5551ClearToPre", VG_sRGBA_5551, 31u << 11, VG_sRGBA_8888_PRE, 0x00000000u},
    {"Argb4444", VG_sARGB_4444, 0x8F10u, VG_sRGBA_8888, 0xFF110088u},
    {"Bgra4444", VG_sBGRA_4444, 0x1F08u, VG_sARGB_8888, 0x8800FF11u},
    {"XrgbToPreForcesAlpha", VG_sXRGB_8888, 0x00112233u, VG_sRGBA_8888_PRE, 0x112233FFu},
    {"A8ToPre", VG_A_8, 0x80u, VG_sRGBA_8888_PRE, 0x80808080u},
    {"A8ToStraight", VG_A_8, 0x80u, VG_sRGBA_8888, 0xFFFFFF80u},
    {"A8ToLinearPre", VG_A_8, 0x80u, VG_lARGB_8888_PRE, 0x80808080u},
    {"A4Nibble8", VG_A_4, 8u, VG_sRGBA_8888, 0xFFFFFF88u},
    {"A1Clear", VG_A_1, 0u, VG_sRGBA_8888_PRE, 0x00000000u},
    {"BW1WhiteToLinear", VG_BW_1, 1u, VG_lRGBA_8888, 0xFFFFFFFFu},
    {"BW1BlackToSrgb", VG_BW_1, 0u, VG_sARGB_8888_PRE, 0xFF000000u},
    // A premultiplied texel of alpha 0 in a format of other flags is 0.
    {"PreAlpha0ToStraight", VG_sRGBA_8888_PRE, 0x00000000u, VG_sRGBA_8888, 0u},
    {"PreAlpha0ToLinearPre", VG_sARGB_8888_PRE, 0x00000000u, VG_lARGB_8888_PRE, 0u},
    {"PreAlpha0ToLinear", VG_lBGRA_8888_PRE, 0x00000000u, VG_sABGR_8888, 0u},
    {"PreAlpha0InconsistentToStraight", VG_sRGBA_8888_PRE, 0x80402000u, VG_sARGB_8888, 0u},
};

class ConversionTest : public RowTest<ConversionRow> {};

ROW_TEST(ConversionTest, GivesTheDestinationPixel) {
  const ConversionRow& row = GetParam();
  TestImage image(row.srcFormat, 1, 1);
  image.set(0, 0, row.texel);
  for (bool bilinear : {false, true}) {
    Request r;
    r.dstFormat = row.dstFormat;
    r.bilinear = bilinear;
    EXPECT_EQ(sample(image, centre(0), centre(0), r), row.expected) << std::hex << bilinear;
  }
}

INSTANTIATE_ROWS(Pairs, ConversionTest, kConversionRows);

// ---------------------------------------------------------------------------
// Colour transform

struct TransformRow {
  const char* name;
  i32 srcFormat;
  u32 texel;
  u32 fillWord;  // the texel in the sampler's working form
  i32 dstFormat;
  f32 transform[8];  // scales R, G, B, A, then biases
  u32 expected;
};
PRINT_ROW_BY_NAME(TransformRow)

const TransformRow kTransformRows[] = {
    // Straight: c * s + 256 * b, clamped.
    {"StraightBias",
     VG_sRGBA_8888,
     0x80402080u,
     0x80402080u,
     VG_sRGBA_8888,
     {1, 1, 1, 1, 0.25f, 0, 0, 0.5f},
     0xC04020FFu},
    {"StraightNegative",
     VG_sRGBA_8888,
     0x80402080u,
     0x80402080u,
     VG_sRGBA_8888,
     {-1, 1, 1, 1, 0, -0.5f, 0, 0},
     0x00002080u},
    // The forced alpha 255 is transformed: 255 * 0.5 = 127.5, shifted down.
    {"XAlphaHalved", VG_sRGBX_8888, 0x10203000u, 0x10203000u, VG_sRGBA_8888, {1, 1, 1, 0.5f, 0, 0, 0, 0}, 0x1020307Fu},
    {"Rgb565Scaled", VG_sRGB_565, 31u << 11, 0xFF000000u, VG_sRGBA_8888, {0.5f, 1, 1, 1, 0, 0.25f, 0, 0}, 0x7F4000FFu},
    // Premultiplied: straight 127 (64 / 128) transformed, then multiplied by
    // the new alpha 255.
    {"PreAlphaRaised",
     VG_sRGBA_8888_PRE,
     0x40404080u,
     0x40404080u,
     VG_sRGBA_8888_PRE,
     {1, 1, 1, 1, 0, 0, 0, 0.5f},
     0x7F7F7FFFu},
    // Straight 253 (0x7F / 0x80) doubled past the new alpha 128: clamped to it.
    {"PreClampedToAlpha",
     VG_sRGBA_8888_PRE,
     0x7F000080u,
     0x7F000080u,
     VG_sRGBA_8888_PRE,
     {2, 1, 1, 1, 0, 0, 0, 0},
     0x80000080u},
    // Alpha 0: only the biases remain: alpha 0.5 -> 128, colours 0.25 -> 64
    // times 128 / 255 -> 32; red's bias above alpha is clamped to it.
    {"PreAlpha0Biases",
     VG_sRGBA_8888_PRE,
     0x00000000u,
     0x00000000u,
     VG_sRGBA_8888_PRE,
     {3, 3, 3, 3, 1, 0.25f, 0, 0.5f},
     0x80200080u},
    {"PreAlpha0NoAlphaBias",
     VG_sRGBA_8888_PRE,
     0x00000000u,
     0x00000000u,
     VG_sRGBA_8888_PRE,
     {1, 1, 1, 1, 1, 1, 1, 0},
     0u},
    // Alpha formats transform white and their alpha; the colour counts as
    // linear, which a linear destination keeps.
    {"A8ToPre", VG_A_8, 0xFFu, 0xFFu, VG_lRGBA_8888_PRE, {0.5f, 1, 0, 1, 0, 0, 0, 0}, 0x7FFF00FFu},
    {"A4HalfAlpha", VG_A_4, 0xFu, 0xFFu, VG_lRGBA_8888, {1, 1, 1, 0.5f, 0, 0, 0, 0}, 0xFFFFFF7Fu},
    // Luminance: the grey transformed, alpha 255 transformed.
    {"LinearL8", VG_lL_8, 100u, 100u, VG_lRGBA_8888, {1, 2, 0, 0.5f, 0, 0, 0.5f, 0}, 0x64C8807Fu},
    {"BW1Black", VG_BW_1, 0u, 0u, VG_lRGBA_8888_PRE, {1, 1, 1, 1, 0.5f, 0, 0, 0}, 0x800000FFu},
};

class TransformTest : public RowTest<TransformRow> {};

ROW_TEST(TransformTest, AppliesScaleAndBiasPerChannel) {
  const TransformRow& row = GetParam();
  TestImage image(row.srcFormat, 1, 1);
  image.set(0, 0, row.texel);
  const FixedColorTransform T = fixedTransform(row.transform);
  Request r;
  r.dstFormat = row.dstFormat;
  r.transform = &T;
  EXPECT_EQ(sample(image, centre(0), centre(0), r), row.expected) << std::hex << sample(image, 0, 0, r);
  // The fill colour word is transformed like any texel.
  r.tiling = VG_TILE_FILL;
  r.fillColor = row.fillWord;
  EXPECT_EQ(sample(image, -(2 << 16), 0, r), row.expected);
}

INSTANTIATE_ROWS(Transforms, TransformTest, kTransformRows);

// The transformed colour of the alpha formats and of VG_BW_1 is linear: it
// is encoded for an sRGB destination.
TEST(ImageSamplerTransform, AlphaFormatColourIsEncodedForSrgbDestinations) {
  const f32 t[8] = {0.5f, 1, 0, 1, 0, 0, 0, 0};
  const FixedColorTransform T = fixedTransform(t);
  for (i32 format : {VG_A_8, VG_A_1, VG_BW_1}) {
    TestImage image(format, 1, 1);
    image.set(0, 0, 0xFF);
    Request r;
    r.transform = &T;
    r.dstFormat = VG_sRGBA_8888;
    const u32 half = linearToSrgbTable[127];
    EXPECT_EQ(sample(image, 0, 0, r), half << 24 | 0xFF00FFu) << format;
    r.dstFormat = VG_sARGB_8888_PRE;
    EXPECT_EQ(sample(image, 0, 0, r), 0xFF00FF00u | half << 16) << format;
  }
  EXPECT_GT(linearToSrgbTable[127], 127u);
}

// ---------------------------------------------------------------------------
// Selection and fill words

TEST(ImageSamplerSelect, EveryFormatHasASamplerAndNothingElse) {
  int formats = 0;
  for (i32 value = -2; value < 300; ++value) {
    const i32 valid = imageFormatIsValid(value);
    EXPECT_EQ(imageSamplerSelect(value) != nullptr, valid != 0) << value;
    formats += valid;
  }
  EXPECT_EQ(formats, 40);
  EXPECT_EQ(imageSamplerSelect(INT_MIN), nullptr);
  EXPECT_EQ(imageSamplerSelect(INT_MAX), nullptr);
  // The layouts that share a working form share a sampler; others do not.
  EXPECT_EQ(imageSamplerSelect(VG_sRGBA_8888), imageSamplerSelect(VG_lRGBX_8888));
  EXPECT_EQ(imageSamplerSelect(VG_sRGB_565), imageSamplerSelect(VG_sBGRA_4444));
  EXPECT_EQ(imageSamplerSelect(VG_sARGB_1555), imageSamplerSelect(VG_sABGR_4444));
  EXPECT_NE(imageSamplerSelect(VG_sRGB_565), imageSamplerSelect(VG_sARGB_4444));
  EXPECT_NE(imageSamplerSelect(VG_sRGBA_8888), imageSamplerSelect(VG_sBGRA_8888));
  EXPECT_EQ(imageSamplerSelect(VG_A_1), imageSamplerSelect(VG_BW_1));
  EXPECT_EQ(imageSamplerSelect(VG_sL_8), imageSamplerSelect(VG_A_8));
}

struct FillWordRow {
  const char* name;
  i32 format;
  f32 color[4];
  u32 expected;
};
PRINT_ROW_BY_NAME(FillWordRow)

const FillWordRow kFillWordRows[] = {
    {"sRGBA_8888", VG_sRGBA_8888, {1, 0.5f, 0, 0.5f}, 0xFF800080u},
    {"sARGB_8888_PRE", VG_sARGB_8888_PRE, {1, 0.5f, 0, 0.5f}, 0x80804000u},
    {"lRGBA_8888_Of1", VG_lRGBA_8888, {1, 0, 1, 1}, 0xFF00FFFFu},
    {"Rgb565TakesRgbaWord", VG_sRGB_565, {1, 0.5f, 0, 0.25f}, 0xFF800040u},
    {"Bgra4444TakesRgbaWord", VG_sBGRA_4444, {1, 0.5f, 0, 0.25f}, 0xFF800040u},
    {"Argb1555TakesArgbWord", VG_sARGB_1555, {1, 0.5f, 0, 0.25f}, 0x40FF8000u},
    {"Abgr4444TakesArgbWord", VG_sABGR_4444, {1, 0.5f, 0, 0.25f}, 0x40FF8000u},
    {"A8", VG_A_8, {0, 0, 0, 0.5f}, 0x80u},
    {"A4", VG_A_4, {0, 0, 0, 0.5f}, 0x88u},
    {"A4Full", VG_A_4, {0, 0, 0, 1}, 0xFFu},
    {"A1Half", VG_A_1, {1, 1, 1, 0.5f}, 0u},
    {"A1AboveHalf", VG_A_1, {1, 1, 1, 0.5001f}, 0xFFu},
    // The sRGB fill colour is decoded before a linear grey is taken.
    {"lL8Grey", VG_lL_8, {0.5f, 0.5f, 0.5f, 1}, 55u},
    {"lL8Green", VG_lL_8, {0, 1, 0, 1}, 182u},
    {"sL8White", VG_sL_8, {1, 1, 1, 0}, 255u},
    {"sL8Black", VG_sL_8, {0, 0, 0, 1}, 0u},
    {"BW1Light", VG_BW_1, {0.8f, 0.8f, 0.8f, 1}, 0xFFu},
    {"BW1MidGreyIsDark", VG_BW_1, {0.6f, 0.6f, 0.6f, 1}, 0u},
    {"BW1Dark", VG_BW_1, {0.4f, 0.5f, 0.4f, 1}, 0u},
    {"Clamped", VG_sRGBA_8888, {2, -1, 0.5f, 7}, 0xFF0080FFu},
    {"NoFormat", 67, {1, 1, 1, 1}, 0u},
};

class FillWordTest : public RowTest<FillWordRow> {};

ROW_TEST(FillWordTest, PacksTheTileFillColourForTheImage) {
  const FillWordRow& row = GetParam();
  EXPECT_EQ(imageSamplerFillWord(row.color, row.format), row.expected)
      << std::hex << imageSamplerFillWord(row.color, row.format);
}

INSTANTIATE_ROWS(Colours, FillWordTest, kFillWordRows);

// sL_8 decodes the colour, takes the luminance and encodes it again: a grey
// comes back as itself (within the rounding of the tables), and the fill
// word sampled under FILL gives that grey.
TEST(ImageSamplerFillWord, SrgbLuminanceOfAGreyIsThatGrey) {
  for (int v = 0; v <= 255; v += 5) {
    const f32 g = static_cast<f32>(v) / 255.0f;
    const f32 colour[4] = {g, g, g, 1};
    const u32 word = imageSamplerFillWord(colour, VG_sL_8);
    EXPECT_LE(word, 255u);
    EXPECT_NEAR(static_cast<int>(word), v, v < 40 ? 6 : 3) << v;
    TestImage image(VG_sL_8, 1, 1);
    Request r;
    r.tiling = VG_TILE_FILL;
    r.fillColor = word;
    EXPECT_EQ(sample(image, -(1 << 16), 0, r), word << 24 | word << 16 | word << 8 | 0xFFu);
  }
}

}  // namespace
