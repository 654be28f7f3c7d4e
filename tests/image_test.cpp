// Images through the public API: creation limits, the pixels of new images,
// conversions between formats on the way in and out, clearing, children and
// their parents, copies, the entry points' checks, the image parameters and
// the references that paints take on their pattern images.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "objects/vgimage.h"
#include "test_support.h"

namespace {

using ImageTest = CurrentContextTest;

// The value a pixel of a new image reads as VG_sRGBA_8888: formats with
// colour and alpha start transparent black, formats without alpha opaque
// black, the alpha-only formats white of alpha 0.
u32 newImageReadback(VGImageFormat format) {
  // Only the low four bits pick the base format, so every channel order of one base format gets
  // the same readback. The order sits higher up, as the readback of 32-bit clears below shows.
  switch (format & 15) {
    case VG_A_8:
    case VG_A_1:
    case VG_A_4:
      // The value is in RGBA byte order, red in the top byte and alpha in the lowest. Here that is
      // white colour under an alpha of zero.
      return 0xFFFFFF00u;
    case VG_sRGBX_8888:
    case VG_lRGBX_8888:
    case VG_sRGB_565:
    case VG_sL_8:
    case VG_lL_8:
    case VG_BW_1:
      // These formats have no alpha channel, so the readback has alpha 255 over black. The X byte
      // of the 32-bit X formats counts as no alpha too.
      return 0x000000FFu;
    default:
      return 0u;
  }
}

// Marks an image as the memory of the current surface, as binding a surface
// made from it does: the entry points must refuse it.
void setInUse(VGImage image, i32 inUse) { imageFromHandle(ctx(), image)->inUse = inUse; }

// ---------------------------------------------------------------------------
// Creation

struct BadFormatRow {
  const char* name;
  VGint format;
};

// Each value here must be refused as an unsupported format. The "negative" and "above_255" rows
// reach past any bit layout a format value could hold.
const BadFormatRow kBadFormatRows[] = {
    {"argb_565", 67}, {"argb_luminance", 70}, {"bgra_luminance", 134}, {"abgr_565", 195}, {"abgr_luminance", 198},
    {"abgr_a8", 202}, {"base_15", 15},        {"above_255", 0x101},    {"negative", -1},
};

class ImageBadFormatTest : public RowTest<BadFormatRow, ImageTest> {};

// The three sizes are valid, zero, and a negative width with a height and quality that are also
// out of range. The format error must win over every argument error, so the format is checked
// first.
ROW_TEST(ImageBadFormatTest, IsRefusedBeforeTheSize) {
  const struct {
    VGint width, height;
    VGbitfield quality;
  } sizes[] = {{4, 4, VG_IMAGE_QUALITY_BETTER}, {0, 0, VG_IMAGE_QUALITY_BETTER}, {-1, 23171, 0}};
  for (const auto& size : sizes) {
    EXPECT_EQ(vgCreateImage(static_cast<VGImageFormat>(GetParam().format), size.width, size.height, size.quality),
              VG_INVALID_HANDLE);
    // Streaming the width tells which of the three sizes failed.
    EXPECT_EQ(vgGetError(), VG_UNSUPPORTED_IMAGE_FORMAT_ERROR) << size.width;
  }
}

INSTANTIATE_ROWS(Formats, ImageBadFormatTest, kBadFormatRows);

struct CreateArgumentsRow {
  const char* name;
  VGImageFormat format;
  VGint width;
  VGint height;
  VGbitfield quality;
  VGErrorCode error;
};

// Each dimension is accepted up to 23170 and refused at 23171, even when the other dimension is 1.
// Quality values 1 to 7 are accepted, while 0 and 8 are refused.
const CreateArgumentsRow kCreateArgumentsRows[] = {
    {"zero_width", VG_sRGBA_8888, 0, 4, 1, VG_ILLEGAL_ARGUMENT_ERROR},
    {"zero_height", VG_sRGBA_8888, 4, 0, 1, VG_ILLEGAL_ARGUMENT_ERROR},
    {"negative_width", VG_A_1, -1, 4, 1, VG_ILLEGAL_ARGUMENT_ERROR},
    {"negative_height", VG_A_1, 4, -1, 1, VG_ILLEGAL_ARGUMENT_ERROR},
    {"too_wide", VG_A_8, 23171, 1, 1, VG_ILLEGAL_ARGUMENT_ERROR},
    {"too_high", VG_A_8, 1, 23171, 1, VG_ILLEGAL_ARGUMENT_ERROR},
    {"quality_0", VG_sRGB_565, 4, 4, 0, VG_ILLEGAL_ARGUMENT_ERROR},
    {"quality_8", VG_sRGB_565, 4, 4, 8, VG_ILLEGAL_ARGUMENT_ERROR},
    {"quality_7", VG_sRGB_565, 4, 4, 7, VG_NO_ERROR},
    {"quality_1", VG_lL_8, 3, 5, 1, VG_NO_ERROR},
    {"widest", VG_A_1, 23170, 1, 4, VG_NO_ERROR},
    {"highest", VG_BW_1, 1, 23170, 2, VG_NO_ERROR},
};

class ImageCreateArgumentsTest : public RowTest<CreateArgumentsRow, ImageTest> {};

ROW_TEST(ImageCreateArgumentsTest, AreChecked) {
  const CreateArgumentsRow& row = GetParam();
  const VGImage image = vgCreateImage(row.format, row.width, row.height, row.quality);
  EXPECT_EQ(vgGetError(), row.error);
  // A handle comes back exactly when no error was recorded, and a failing create returns
  // VG_INVALID_HANDLE.
  EXPECT_EQ(image != VG_INVALID_HANDLE, row.error == VG_NO_ERROR);
  // The size queries and the destroy are only meaningful for a created image.
  if (image == VG_INVALID_HANDLE) return;
  EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_WIDTH), row.width);
  EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_HEIGHT), row.height);
  vgDestroyImage(image);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

INSTANTIATE_ROWS(Arguments, ImageCreateArgumentsTest, kCreateArgumentsRows);

// The largest image passes every limit; with no memory to be had the call
// then runs out instead of refusing the size.
TEST_F(ImageTest, TheLargestImagesPassTheLimits) {
  for (VGImageFormat format : {VG_sRGBA_8888, VG_sRGB_565, VG_A_1}) {
    // Allocation failure is switched on so that an image of 23170 by 23170 gets past every size
    // check and fails only when its storage is allocated. The failure is switched off again before
    // the error is queried, so that only the create call sees it.
    memFailAfter(0, -1);
    EXPECT_EQ(vgCreateImage(format, 23170, 23170, VG_IMAGE_QUALITY_BETTER), VG_INVALID_HANDLE);
    memFailNever();
    // Out of memory here, rather than an illegal argument, shows that the limits accept the
    // largest size in each format.
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR) << format;
  }
}

using ImageWithoutContextTest = NoLeakTest;

// With no current context, each call returns VG_INVALID_HANDLE. None of them sets up the registry,
// because initialised stays 0.
TEST_F(ImageWithoutContextTest, DoesNothing) {
  EXPECT_EQ(vgCreateImage(VG_sRGBA_8888, 4, 4, VG_IMAGE_QUALITY_BETTER), VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetParent(1), VG_INVALID_HANDLE);
  EXPECT_EQ(vgChildImage(1, 0, 0, 1, 1), VG_INVALID_HANDLE);
  EXPECT_EQ(registryGet()->initialised, 0);
}

TEST_F(ImageTest, NewImagesReadAsTheirZeroPixel) {
  // The count is asserted so that a format added to or dropped from the list shows up here before
  // the loop hides it.
  ASSERT_EQ(everyImageFormat().size(), 40u);
  for (VGImageFormat format : everyImageFormat()) {
    const VGImage image = vgCreateImage(format, 5, 3, VG_IMAGE_QUALITY_NONANTIALIASED);
    ASSERT_NE(image, VG_INVALID_HANDLE) << format;
    // Reading every format as VG_sRGBA_8888 lets a single table of readbacks cover all 40 formats.
    const ImageData data = readImage(image, VG_sRGBA_8888, 0, 0, 5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(data.pixel(x, y), newImageReadback(format)) << format << " " << x;
    // The format parameter must report the format the image was created with, not the base format.
    EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_FORMAT), format);
    vgDestroyImage(image);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Conversions on the way in and out

struct ConversionRow {
  const char* name;
  VGImageFormat imageFormat;
  VGImageFormat writeFormat;
  // The pixel value is given in writeFormat's own layout, as setPixel stores it.
  u32 written;
  VGImageFormat readFormat;
  // Only the masked bits are compared, so narrow read formats can be checked through a u32 pixel.
  u32 mask;  // the bits of the read pixel that are checked
  u32 expected;
};

// With alpha zero, any colour in a premultiplied pixel reads as zero in every checked format
// below. The transparent_pre rows expect 0 in all checked bits.
constexpr u32 kTransparentPre = 0xFF804000u;  // colour above alpha 0

// Unpremultiplying 0x80402080 by alpha 128 gives red 255, green 127.5 and blue 63.75. The expected
// bytes 0xFF, 0x7F and 0x3F take the two fractions downward. The 565 row packs the same colour as
// red 31, green 31 and blue 7, which gives 0xFBE7.
const ConversionRow kConversionRows[] = {
    {"pre_to_straight", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGBA_8888, ~0u, 0xFF7F3F80u},
    {"pre_to_x", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGBX_8888, ~0u, 0x804020FFu},
    {"pre_to_565", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGB_565, 0xFFFFu, 0xFBE7u},
    {"pre_written_to_straight", VG_sRGBA_8888, VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGBA_8888, ~0u, 0xFF7F3F80u},
    {"colour_above_alpha", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, 0xC8000064u, VG_sRGBA_8888, 0xFF000000u, 0xFE000000u},
    {"transparent_pre_to_565", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_sRGB_565, 0xFFFFu, 0},
    {"transparent_pre_to_sl8", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_sL_8, 0xFFu, 0},
    {"transparent_pre_to_ll8", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_lL_8, 0xFFu, 0},
    {"transparent_pre_to_bw1", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_BW_1, 1u, 0},
    {"transparent_pre_to_a8", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_A_8, 0xFFu, 0},
    {"transparent_pre_to_straight", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_sRGBA_8888, ~0u, 0},
    {"transparent_pre_to_linear", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_lRGBA_8888, ~0u, 0},
    {"transparent_pre_to_linear_pre", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_lRGBA_8888_PRE, ~0u, 0},
    {"transparent_pre_to_argb", VG_sRGBA_8888_PRE, VG_sRGBA_8888_PRE, kTransparentPre, VG_sARGB_8888, ~0u, 0},
    {"red_565_widens", VG_sRGB_565, VG_sRGB_565, 16u << 11, VG_sRGBA_8888, 0xFF000000u, 131u << 24},
    {"abgr_1555_alpha_set", VG_sABGR_1555, VG_sABGR_1555, 0x8000u, VG_sRGBA_8888, ~0u, 0x000000FFu},
    {"abgr_1555_alpha_clear", VG_sABGR_1555, VG_sABGR_1555, 0x7FFFu, VG_sRGBA_8888, ~0u, 0xFFFFFF00u},
    {"red_to_srgb_luminance", VG_sL_8, VG_sRGBA_8888, 0xFF0000FFu, VG_sL_8, 0xFFu, 127u},
    {"green_to_linear_luminance", VG_lL_8, VG_sRGBA_8888, 0x00FF00FFu, VG_lL_8, 0xFFu, 182u},
    {"x_byte_is_not_alpha", VG_sRGBX_8888, VG_sRGBX_8888, 0x10203000u, VG_sRGBA_8888, ~0u, 0x102030FFu},
    {"xrgb_byte_is_not_alpha", VG_sXRGB_8888, VG_sXRGB_8888, 0x00102030u, VG_sARGB_8888, ~0u, 0xFF102030u},
};

class ImageConversionTest : public RowTest<ConversionRow, ImageTest> {};

ROW_TEST(ImageConversionTest, ReadsTheConvertedPixel) {
  const ConversionRow& row = GetParam();
  const VGImage image = vgCreateImage(row.imageFormat, 3, 2, VG_IMAGE_QUALITY_BETTER);
  // The same pixel fills all six places, so every position must read back the same converted
  // value.
  ImageData in = imageData(row.writeFormat, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) in.setPixel(x, y, row.written);
  vgImageSubData(image, in.bytes(), in.stride, row.writeFormat, 0, 0, 3, 2);
  const ImageData out = readImage(image, row.readFormat, 0, 0, 3, 2);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out.pixel(x, y) & row.mask, row.expected) << x << "," << y;
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Pixels, ImageConversionTest, kConversionRows);

// The X byte of a 32-bit format is no data: application pixels written
// into such an image get 255 there.
u32 xByteMask(VGImageFormat format) {
  // Only the two X base formats have a byte that carries no data. Other formats give a mask of 0
  // and are compared bit for bit.
  const int base = format & 15;
  if (base != VG_sRGBX_8888 && base != VG_lRGBX_8888) return 0;
  // Bit 6 is set for the orders that put the X byte first, so there it is the top byte; otherwise
  // it is the lowest byte.
  return (format >> 6) & 1 ? 0xFF000000u : 0xFFu;  // XRGB and XBGR lead with it
}

TEST_F(ImageTest, EveryFormatRoundTripsItsBits) {
  constexpr int kWidth = 13, kHeight = 5;
  for (VGImageFormat format : everyImageFormat()) {
    // The seed differs per format, so no two formats share the same random pixels.
    const ImageData in = randomImageData(format, kWidth, kHeight, static_cast<u32>(format) + 7);
    const VGImage image = imageFromData(in);
    const ImageData out = readImage(image, format, 0, 0, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(out.pixel(x, y), in.pixel(x, y) | xByteMask(format)) << format << " " << x << "," << y;
    vgDestroyImage(image);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// The X byte of a cleared image holds the clear alpha; it is still no
// alpha when the image is read in a format with alpha.
TEST_F(ImageTest, XByteNeverReadsAsAlpha) {
  const VGfloat color[] = {1, 1, 1, 0.25f};
  vgSetfv(VG_CLEAR_COLOR, 4, color);
  for (VGImageFormat format : everyImageFormat()) {
    // Only the formats with an X byte take part.
    if (!xByteMask(format)) continue;
    const VGImage image = vgCreateImage(format, 3, 2, VG_IMAGE_QUALITY_BETTER);
    vgClearImage(image, 0, 0, 3, 2);
    // Alpha 0.25 × 255 = 63.75 rounds to 0x40. The X byte stores that value while the colour bytes
    // are masked off.
    EXPECT_EQ(readImage(image, format, 0, 0, 3, 2).pixel(2, 1) & xByteMask(format), 0x40404040u & xByteMask(format))
        << format;
    for (VGImageFormat read : {VG_sRGBA_8888, VG_sARGB_8888_PRE, VG_lABGR_8888}) {
      // White with alpha 1 reads as 0xFFFFFFFF in straight, premultiplied and linear forms alike.
      // An X byte taken as alpha 0x40 would break all three.
      EXPECT_EQ(readImage(image, read, 0, 0, 3, 2).pixel(1, 0), 0xFFFFFFFFu) << format << " as " << read;
    }
    vgDestroyImage(image);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Narrow pixels share bytes: a write or read of a rectangle leaves the
// neighbouring pixels of each byte as they were.
TEST_F(ImageTest, NarrowPixelsBesideARectangleKeepTheirValues) {
  const VGfloat white[] = {1, 1, 1, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, white);
  for (VGImageFormat format : {VG_A_1, VG_BW_1, VG_A_4}) {
    constexpr int kWidth = 20;
    // The all-ones pixel value is 1 for the 1-bit formats and 15 for VG_A_4.
    const u32 ones = (1u << imageFormatBits(format)) - 1;
    const VGImage image = vgCreateImage(format, kWidth, 2, VG_IMAGE_QUALITY_BETTER);
    vgClearImage(image, 0, 0, kWidth, 2);
    // The five pixels are left as imageData makes them, which the expectations below take as zero.
    const ImageData zeros = imageData(format, 5, 1);
    // The zeros go to row 1, x 3 to 7. Those pixels share bytes with white pixels on both sides.
    vgImageSubData(image, zeros.bytes(), zeros.stride, format, 3, 1, 5, 1);
    const ImageData all = readImage(image, format, 0, 0, kWidth, 2);
    for (int x = 0; x < kWidth; ++x) {
      EXPECT_EQ(all.pixel(x, 0), ones) << format << " " << x;
      EXPECT_EQ(all.pixel(x, 1), x >= 3 && x < 8 ? 0u : ones) << format << " " << x;
    }
    // A read at x = -3 fills data columns 3 on; columns 0 to 2 stay.
    ImageData out = imageData(format, 9, 1);
    out.setPixel(0, 0, 1);
    out.setPixel(2, 0, 1);
    vgGetImageSubData(image, out.bytes(), out.stride, format, -3, 1, 9, 1);
    // Data columns 3 to 5 are image x 0 to 2, which are still white. Columns 6 to 8 are image x 3
    // to 5, which were written as zero.
    const u32 expected[] = {1, 0, 1, ones, ones, ones, 0, 0, 0};
    for (int x = 0; x < 9; ++x) EXPECT_EQ(out.pixel(x, 0), expected[x]) << format << " " << x;
    vgDestroyImage(image);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Sub-data: clipping and strides

TEST_F(ImageTest, SubDataClipsAndMovesTheDataStart) {
  const ImageData data = randomImageData(VG_sRGBA_8888, 6, 4, 3);
  const struct {
    VGint x, y;
  } origins[] = {{-2, 0}, {0, -3}, {-5, -1}, {4, 2}, {-6, 0}, {8, 0}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 0}};
  for (const auto& origin : origins) {
    const VGImage image = vgCreateImage(VG_sRGBA_8888, 8, 5, VG_IMAGE_QUALITY_BETTER);
    vgImageSubData(image, data.bytes(), data.stride, VG_sRGBA_8888, origin.x, origin.y, 6, 4);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const ImageData out = readImage(image, VG_sRGBA_8888, 0, 0, 8, 5);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 8; ++x) {
        // The expected position is worked out in 64-bit, so origins near INT_MIN or INT_MAX cannot
        // overflow. For example, with origin (-2, 0), image pixel (0, 0) holds data pixel (2, 0).
        const i64 u = static_cast<i64>(x) - origin.x, v = static_cast<i64>(y) - origin.y;
        const bool inside = u >= 0 && u < 6 && v >= 0 && v < 4;
        EXPECT_EQ(out.pixel(x, y), inside ? data.pixel(static_cast<int>(u), static_cast<int>(v)) : 0u)
            << origin.x << "," << origin.y << " at " << x << "," << y;
      }
    }
    // Reading back through the same window gives the data where it landed.
    ImageData back = imageData(VG_sRGBA_8888, 6, 4);
    vgGetImageSubData(image, back.bytes(), back.stride, VG_sRGBA_8888, origin.x, origin.y, 6, 4);
    for (int v = 0; v < 4; ++v) {
      for (int u = 0; u < 6; ++u) {
        const i64 x = origin.x + static_cast<i64>(u), y = origin.y + static_cast<i64>(v);
        const bool inside = x >= 0 && x < 8 && y >= 0 && y < 5;
        // Data cells that fall outside the image must be left untouched, which here means still
        // zero.
        EXPECT_EQ(back.pixel(u, v), inside ? data.pixel(u, v) : 0u);
      }
    }
    vgDestroyImage(image);
  }
}

TEST_F(ImageTest, SizesPastTheIntegerRangeWriteNothing) {
  const ImageData data = randomImageData(VG_sRGBA_8888, 2, 2, 5);
  const VGImage image = vgCreateImage(VG_sRGBA_8888, 4, 4, VG_IMAGE_QUALITY_BETTER);
  const struct {
    VGint x, y, width, height;
  } rects[] = {{INT_MIN, 0, INT_MAX, 1}, {0, INT_MIN, 1, INT_MAX}, {INT_MAX, 0, INT_MAX, 1}, {0, INT_MAX, 1, INT_MAX}};
  for (const auto& r : rects) {
    // A stride of 0 is allowed because no row is ever reached.
    vgImageSubData(image, data.bytes(), 0, VG_sRGBA_8888, r.x, r.y, r.width, r.height);
    vgGetImageSubData(image, const_cast<u8*>(data.bytes()), 0, VG_sRGBA_8888, r.x, r.y, r.width, r.height);
    vgClearImage(image, r.x, r.y, r.width, r.height);
    // The source swaps x and y, so the copy also tries offsets crossed between the two axes.
    vgCopyImage(image, r.x, r.y, image, r.y, r.x, r.width, r.height, VG_FALSE);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData out = readImage(image, VG_sRGBA_8888, 0, 0, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.pixel(x, y), 0u);
  vgDestroyImage(image);
}

// Data row r starts at data + r * stride, whatever the stride: negative
// (rows downward in memory), or not a multiple of the pixel size.
TEST_F(ImageTest, DataStridesOfAnyByteCount) {
  constexpr int kWidth = 3, kHeight = 4;
  const ImageData source = randomImageData(VG_sRGBA_8888, kWidth, kHeight, 11);
  // The strides are the exact row size (12), odd, 17, wide, and their negatives, plus 0. A stride
  // of 0 makes every row read the same bytes.
  for (int stride : {12, 13, 9 + 8, 32, -12, -13, -17, 0}) {
    // A buffer where row r lies at base + r * stride.
    const int rowBytes = kWidth * 4;
    // The buffer spans the first row to the last plus one row. For stride -13 that is 13 × 3 + 12
    // = 51 bytes.
    const int span = std::abs(stride) * (kHeight - 1) + rowBytes;
    // The 0xAB fill makes stray reads of bytes outside the rows give wrong pixels. The four spare
    // words leave room for the base to move up.
    std::vector<u32> words(static_cast<size_t>(span) / 4 + 4, 0xABABABABu);
    u8* const start = reinterpret_cast<u8*>(words.data());
    // The base stays aligned to the pixel size; the rows need not be.
    const int lowest = stride < 0 ? std::abs(stride) * (kHeight - 1) : 0;
    // Rounding lowest + 7 down to a multiple of 4 keeps the base 4-aligned and above the lowest
    // row. For stride -13, lowest is 39, the base sits at 44, and the last row starts at 5.
    u8* base = start + (lowest + 7) / 4 * 4;
    // With stride 0 only row 0 is copied, because every row address is the same.
    const int rows = stride == 0 ? 1 : kHeight;
    for (int r = 0; r < rows; ++r) std::memcpy(base + static_cast<ptrdiff_t>(r) * stride, source.row(r), rowBytes);
    const VGImage image = vgCreateImage(VG_sRGBA_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
    vgImageSubData(image, base, stride, VG_sRGBA_8888, 0, 0, kWidth, kHeight);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const ImageData out = readImage(image, VG_sRGBA_8888, 0, 0, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        EXPECT_EQ(out.pixel(x, y), source.pixel(x, stride == 0 ? rows - 1 : y)) << stride << " " << x << "," << y;
    // And out again through the same layout, bytes between rows untouched.
    if (stride != 0) {
      // The 0xCD fill is different from the write fill, so a byte the read leaves untouched can be
      // told from one it writes.
      std::vector<u32> back(words.size(), 0xCDCDCDCDu);
      // The read uses the same offset from the buffer start as the write did, so the rows fit the
      // buffer in the same way.
      u8* backBase = reinterpret_cast<u8*>(back.data()) + (base - start);
      vgGetImageSubData(image, backBase, stride, VG_sRGBA_8888, 0, 0, kWidth, kHeight);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      for (int r = 0; r < kHeight; ++r)
        EXPECT_EQ(std::memcmp(backBase + static_cast<ptrdiff_t>(r) * stride, out.row(r), rowBytes), 0)
            << stride << " row " << r;
      // Where rows have a gap, the byte just past row 0 is either in that gap or, for negative
      // strides, above every row. The read must not touch it.
      if (std::abs(stride) > rowBytes) {
        EXPECT_EQ(backBase[rowBytes], 0xCD) << stride;
      }
    }
    vgDestroyImage(image);
  }
}

// ---------------------------------------------------------------------------
// Clearing

struct ClearRow {
  const char* name;
  VGImageFormat format;
  VGfloat color[4];
  VGint width;  // of the image (height 1)
  VGint x;      // the cleared span
  VGint count;
  // The stored row is compared as bytes loaded little-endian into a u64. Pixel 0 of a packed
  // format is in the low bits.
  u64 expected;              // the image's storage row, little-endian
  // The default false lets most rows leave it out.
  bool filledFirst = false;  // the whole image is cleared to opaque white first
};

// Premultiplied {1, 0.5, 0, 0.5} gives red 0.5 × 255 = 127.5, which becomes 0x80, and green 63.75,
// which becomes 0x40. The 1-bit rows set bit x for pixel x: x 1 to 3 give 0x000E, and white over x
// 2 to 6 of nine bits gives 0x1FF with 0x7C cleared, which is 0x183. The 4-bit rows use 0.2 × 15 =
// 3 and 0.5 × 15 = 7.5, which becomes 8. The 5551 row packs 31, 16, 0 and 1 into 0xFC01. The last
// two rows clip to pixels 7 to 9 and to pixels 0 to 1.
const ClearRow kClearRows[] = {
    {"premultiplied", VG_sRGBA_8888_PRE, {1, 0.5f, 0, 0.5f}, 1, 0, 1, 0x80400080u},
    {"x_byte_takes_alpha", VG_sRGBX_8888, {1, 0.5f, 0, 0.5f}, 1, 0, 1, 0xFF800080u},
    {"xrgb_byte_takes_alpha", VG_sXRGB_8888, {1, 0.5f, 0, 0.5f}, 1, 0, 1, 0x80FF8000u},
    {"clamped", VG_sRGBA_8888, {2, -1, 0.25f, 0.5f}, 1, 0, 1, 0xFF004080u},
    {"linear_luminance_white", VG_lL_8, {1, 1, 1, 1}, 1, 0, 1, 0xFFu},
    {"bw_mid_grey_is_black", VG_BW_1, {0.5f, 0.5f, 0.5f, 1}, 1, 0, 1, 0u},
    {"bw_white", VG_BW_1, {1, 1, 1, 1}, 1, 0, 1, 1u},
    {"a1_span", VG_A_1, {0, 0, 0, 1}, 12, 1, 3, 0x000Eu},
    {"a1_half_alpha_sets", VG_A_1, {0, 0, 0, 0.5f}, 16, 6, 4, 0x03C0u},
    {"a1_below_half_clears", VG_A_1, {1, 1, 1, 0.49f}, 10, 1, 8, 0x0201u, true},
    {"a4_over_white", VG_A_4, {1, 1, 1, 0.2f}, 4, 1, 2, 0xF33Fu, true},
    {"bw_black_over_white", VG_BW_1, {0.1f, 0.1f, 0.1f, 1}, 9, 2, 5, 0x0183u, true},
    {"a4_span", VG_A_4, {0, 0, 0, 0.5f}, 5, 1, 3, 0x008880u},
    {"a8", VG_A_8, {1, 1, 1, 0.25f}, 2, 1, 1, 0x4000u},
    {"rgba_5551", VG_sRGBA_5551, {1, 0.5f, 0, 1}, 1, 0, 1, 0xFC01u},
    {"rgba_4444", VG_sRGBA_4444, {1, 0.5f, 0, 0.5f}, 1, 0, 1, 0xF808u},
    {"rgb_565", VG_sRGB_565, {0.5f, 1, 0.5f, 0}, 1, 0, 1, 0x87F0u},
    {"bw_span_past_the_end", VG_BW_1, {1, 1, 1, 1}, 10, 7, 100, 0x0380u},
    {"a4_span_before_the_start", VG_A_4, {0, 0, 0, 1}, 4, -3, 5, 0x00FFu},
};

class ImageClearTest : public RowTest<ClearRow, ImageTest> {};

ROW_TEST(ImageClearTest, StoresTheFormatsValue) {
  const ClearRow& row = GetParam();
  const VGImage image = vgCreateImage(row.format, row.width, 1, VG_IMAGE_QUALITY_BETTER);
  // The filled rows need neighbouring pixels at all ones, so that a clear which touches them
  // shows.
  if (row.filledFirst) {
    const VGfloat white[] = {1, 1, 1, 1};
    vgSetfv(VG_CLEAR_COLOR, 4, white);
    vgClearImage(image, 0, 0, row.width, 1);
  }
  vgSetfv(VG_CLEAR_COLOR, 4, row.color);
  vgClearImage(image, row.x, 0, row.count, 1);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData out = readImage(image, row.format, 0, 0, row.width, 1);
  // For example, VG_A_1 at width 12 needs (12 + 7) / 8 = 2 bytes. At most 8 bytes fit the u64.
  const int bytes = (row.width * imageFormatBits(row.format) + 7) / 8;
  u64 stored = 0;
  std::memcpy(&stored, out.row(0), static_cast<size_t>(std::min(bytes, 8)));
  EXPECT_EQ(stored, row.expected) << std::hex << stored;
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Values, ImageClearTest, kClearRows);

// The 32-bit formats against the rule: linear formats decode the colour,
// premultiplied ones multiply by alpha, each channel to nearest.
TEST_F(ImageTest, ClearOfEvery32BitFormatFollowsTheRule) {
  const VGfloat color[] = {0.81f, 0.33f, 0.62f, 0.72f};
  vgSetfv(VG_CLEAR_COLOR, 4, color);
  // Only the colour channels are decoded for the linear formats; alpha never is.
  auto linear = [](double x) { return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.0556) / 1.0556, 2.4); };
  for (VGImageFormat format : everyImageFormat()) {
    if (imageFormatBits(format) != 32) continue;
    const int base = format & 15;
    const bool isLinear = base >= VG_lRGBX_8888 && base <= VG_lRGBA_8888_PRE;
    const bool premultiplied = base == VG_sRGBA_8888_PRE || base == VG_lRGBA_8888_PRE;
    u32 c[4];
    for (int k = 0; k < 4; ++k) {
      double v = color[k];
      if (k < 3 && isLinear) v = linear(v);
      if (k < 3 && premultiplied) v *= color[3];
      // For example, alpha 0.72 × 255 = 183.6 gives 184, and sRGB red 0.81 × 255 = 206.55 gives
      // 207. Premultiplied red is taken as 0.81 × 0.72 before scaling.
      c[k] = static_cast<u32>(std::floor(v * 255.0 + 0.5));
    }
    // Read as the same order's RGBA form: the X byte holds alpha too.
    const VGImage image = vgCreateImage(format, 2, 2, VG_IMAGE_QUALITY_BETTER);
    vgClearImage(image, 0, 0, 2, 2);
    // Reading in the image's own format gives the stored bytes, including the X byte. The expected
    // pixel puts alpha in the X position as well.
    const ImageData out = readImage(image, format, 0, 0, 2, 2);
    const int order = format >> 6;  // 0 RGBA, 1 ARGB, 2 BGRA, 3 ABGR
    const u32 r = c[0], g = c[1], b = c[2], a = c[3];
    const u32 expected[4] = {r << 24 | g << 16 | b << 8 | a, a << 24 | r << 16 | g << 8 | b,
                             b << 24 | g << 16 | r << 8 | a, a << 24 | b << 16 | g << 8 | r};
    EXPECT_EQ(out.pixel(1, 1), expected[order]) << format;
    vgDestroyImage(image);
  }
}

TEST_F(ImageTest, ClearWithinAChildStaysInsideIt) {
  const VGfloat color[] = {1, 1, 1, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, color);
  const VGImage root = vgCreateImage(VG_A_8, 8, 6, VG_IMAGE_QUALITY_BETTER);
  const VGImage child = vgChildImage(root, 2, 1, 4, 3);
  // In child coordinates the rectangle clips to x 0 to 3 and y 1 to 2. Those are root x 2 to 5 and
  // y 2 to 3, so nothing outside the child may change.
  vgClearImage(child, -1, 1, 100, 100);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData out = readImage(root, VG_A_8, 0, 0, 8, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out.pixel(x, y), x >= 2 && x < 6 && y >= 2 && y < 4 ? 255u : 0u);
  vgDestroyImage(child);
  vgDestroyImage(root);
}

// ---------------------------------------------------------------------------
// Children and parents

TEST_F(ImageTest, ChildrenAreWindowsOnTheRootsPixels) {
  const ImageData data = randomImageData(VG_sRGBA_8888, 10, 8, 21);
  const VGImage root = imageFromData(data);
  const VGImage middle = vgChildImage(root, 2, 1, 6, 6);
  // The leaf sits at (1, 2) in the middle image, which is at (2, 1) in the root. So the leaf's
  // origin is root (3, 3).
  const VGImage leaf = vgChildImage(middle, 1, 2, 3, 2);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetParameteri(leaf, VG_IMAGE_FORMAT), VG_sRGBA_8888);
  EXPECT_EQ(vgGetParameteri(leaf, VG_IMAGE_WIDTH), 3);
  EXPECT_EQ(vgGetParameteri(leaf, VG_IMAGE_HEIGHT), 2);
  // The leaf's (0, 0) is the root's (3, 3).
  const ImageData seen = readImage(leaf, VG_sRGBA_8888, 0, 0, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(seen.pixel(x, y), data.pixel(x + 3, y + 3));
  // A write through the leaf lands in the root.
  const ImageData patch = randomImageData(VG_sRGBA_8888, 3, 2, 22);
  vgImageSubData(leaf, patch.bytes(), patch.stride, VG_sRGBA_8888, 0, 0, 3, 2);
  const ImageData after = readImage(root, VG_sRGBA_8888, 0, 0, 10, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inLeaf = x >= 3 && x < 6 && y >= 3 && y < 5;
      EXPECT_EQ(after.pixel(x, y), inLeaf ? patch.pixel(x - 3, y - 3) : data.pixel(x, y));
    }
  }
  // A root is its own parent.
  EXPECT_EQ(vgGetParent(root), root);
  EXPECT_EQ(vgGetParent(middle), root);
  EXPECT_EQ(vgGetParent(leaf), middle);
  vgDestroyImage(middle);
  // Destroying the middle image hands its child on to the middle's parent.
  EXPECT_EQ(vgGetParent(leaf), root);
  // A destroyed handle answers 0 and records a bad handle error.
  EXPECT_EQ(vgGetParameteri(middle, VG_IMAGE_WIDTH), 0);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  vgDestroyImage(root);
  // With the root's handle gone, the leaf has no parent and reports itself.
  EXPECT_EQ(vgGetParent(leaf), leaf);
  // The storage outlives its root's handle.
  const ImageData still = readImage(leaf, VG_sRGBA_8888, 0, 0, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(still.pixel(x, y), patch.pixel(x, y));
  vgDestroyImage(leaf);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

TEST_F(ImageTest, DestroyingTheRootLeavesItsChildrenTheirStorage) {
  // Live blocks are counted from here, so the test measures only this image's storage.
  const long before = memLiveBlocks();
  const ImageData data = randomImageData(VG_A_8, 6, 6, 9);
  const VGImage root = imageFromData(data);
  const VGImage a = vgChildImage(root, 0, 0, 3, 3);
  const VGImage b = vgChildImage(root, 3, 3, 3, 3);
  vgDestroyImage(root);
  EXPECT_EQ(vgGetParent(a), a);
  EXPECT_EQ(vgGetParent(b), b);
  vgDestroyImage(a);
  EXPECT_EQ(readImage(b, VG_A_8, 0, 0, 3, 3).pixel(2, 2), data.pixel(5, 5));
  // Storage freed with a, or with the root, would bring the count back to before. It must stay
  // while b lives.
  EXPECT_GT(memLiveBlocks(), before);
  vgDestroyImage(b);
  // The last holder of the storage frees it.
  EXPECT_EQ(memLiveBlocks(), before);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// A child made after its root was destroyed shares its parent's root; the
// storage stays while the child lives, whoever else goes.
TEST_F(ImageTest, ChildOfAnOrphanKeepsTheStorage) {
  const long before = memLiveBlocks();
  const ImageData data = randomImageData(VG_sRGBA_8888, 8, 8, 31);
  const VGImage root = imageFromData(data);
  const VGImage parent = vgChildImage(root, 1, 1, 6, 6);
  vgDestroyImage(root);
  const VGImage child = vgChildImage(parent, 1, 1, 4, 4);
  // The parent is reported even though the root is gone, because the child's parent is its
  // creator.
  EXPECT_EQ(vgGetParent(child), parent);
  vgDestroyImage(parent);
  EXPECT_EQ(vgGetParent(child), child);
  // Memory freed by now would be reused by this image of the same size.
  const ImageData other = randomImageData(VG_sRGBA_8888, 8, 8, 32);
  // An image of the root's size would take over freed storage, so wrong reads through the child
  // would show data from other.
  const VGImage reuse = imageFromData(other);
  const ImageData seen = readImage(child, VG_sRGBA_8888, 0, 0, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(seen.pixel(x, y), data.pixel(x + 2, y + 2));
  vgDestroyImage(reuse);
  vgDestroyImage(child);
  // Once both the reuse image and the child are gone, no block is left.
  EXPECT_EQ(memLiveBlocks(), before);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

TEST_F(ImageTest, DestroyingAMiddleImageHandsOnEveryChild) {
  const VGImage root = vgCreateImage(VG_sRGB_565, 16, 16, VG_IMAGE_QUALITY_BETTER);
  const VGImage first = vgChildImage(root, 0, 0, 4, 4);
  const VGImage middle = vgChildImage(root, 4, 4, 12, 12);
  std::vector<VGImage> grandchildren;
  // Seventy grandchildren at (i % 12, i / 12) cover rows 0 to 5 of the middle image. That is
  // enough for the handover to walk many children.
  for (int i = 0; i < 70; ++i) grandchildren.push_back(vgChildImage(middle, i % 12, i / 12, 1, 1));
  vgDestroyImage(middle);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetParent(first), root);
  // Each grandchild moves to the root, and first, which is not under the middle image, keeps its
  // parent.
  for (VGImage g : grandchildren) EXPECT_EQ(vgGetParent(g), root);
  // Destroying the root then orphans all of them.
  vgDestroyImage(root);
  for (VGImage g : grandchildren) EXPECT_EQ(vgGetParent(g), g);
  for (VGImage g : grandchildren) vgDestroyImage(g);
  vgDestroyImage(first);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Copies

struct CopyRow {
  const char* name;
  VGint dx, dy, sx, sy, width, height;
};

const CopyRow kCopyRows[] = {
    {"right", 3, 0, 0, 0, 9, 10},
    {"left", 0, 0, 3, 0, 9, 10},
    {"up", 0, 2, 0, 0, 12, 8},
    {"down", 0, 0, 0, 2, 12, 8},
    {"diagonal", 2, 3, 4, 1, 7, 6},
    {"onto_itself", 1, 1, 1, 1, 5, 5},
    {"negative_source", 4, 4, -3, -2, 8, 8},
    {"negative_destination", -3, -2, 1, 1, 8, 8},
    {"past_every_edge", -100, -100, -100, -100, 1000, 1000},
    {"wide_offsets", INT_MAX, 0, INT_MIN, 0, INT_MAX, 5},
    {"wide_offsets_reversed", INT_MIN, 0, INT_MAX, 0, INT_MAX, 5},
    {"most_negative", INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX},
};

// The buffered copy, in 64-bit arithmetic: every source pixel read before
// any destination pixel is written.
std::vector<u32> bufferedCopy(const std::vector<u32>& pixels, int width, int height, const CopyRow& r) {
  std::vector<u32> out = pixels;
  // The caps keep the loops short. Any u or v that reaches a pixel lies below 2 × size + 200,
  // because the rows start at -100 or beyond the int range.
  for (i64 v = 0; v < r.height && v < 2 * height + 200; ++v) {
    for (i64 u = 0; u < r.width && u < 2 * width + 200; ++u) {
      const i64 sx = r.sx + u, sy = r.sy + v, dx = r.dx + u, dy = r.dy + v;
      // A pixel is copied only when both its source and its destination lie in the image, which is
      // the copy's clipping rule.
      if (sx < 0 || sy < 0 || sx >= width || sy >= height || dx < 0 || dy < 0 || dx >= width || dy >= height) continue;
      // Reading from the untouched pixels while writing into out makes every read come before any
      // write.
      out[static_cast<size_t>(dy * width + dx)] = pixels[static_cast<size_t>(sy * width + sx)];
    }
  }
  return out;
}

std::vector<u32> pixelList(const ImageData& data) {
  std::vector<u32> out;
  for (int y = 0; y < data.height; ++y)
    for (int x = 0; x < data.width; ++x) out.push_back(data.pixel(x, y));
  return out;
}

class ImageCopyTest : public RowTest<CopyRow, ImageTest> {};

ROW_TEST(ImageCopyTest, OntoTheSameImageEqualsABufferedCopy) {
  const CopyRow& row = GetParam();
  const ImageData data = randomImageData(VG_sRGBA_8888, 12, 10, 41);
  const VGImage image = imageFromData(data);
  vgCopyImage(image, row.dx, row.dy, image, row.sx, row.sy, row.width, row.height, VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // The copy must act as the buffered model does, whatever the overlap direction.
  EXPECT_EQ(pixelList(readImage(image, VG_sRGBA_8888, 0, 0, 12, 10)), bufferedCopy(pixelList(data), 12, 10, row));
  vgDestroyImage(image);
}

// Two overlapping children of one root: the copy works in the root's
// pixels as if through a buffer.
ROW_TEST(ImageCopyTest, BetweenOverlappingChildrenEqualsABufferedCopy) {
  CopyRow row = GetParam();
  const ImageData data = randomImageData(VG_sARGB_8888_PRE, 16, 14, 42);
  const VGImage root = imageFromData(data);
  // Both children are 12 by 10, at root (1, 2) and (3, 1), so they overlap in the root's storage.
  const VGImage to = vgChildImage(root, 1, 2, 12, 10);
  const VGImage from = vgChildImage(root, 3, 1, 12, 10);
  vgCopyImage(to, row.dx, row.dy, from, row.sx, row.sy, row.width, row.height, VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // In the root's pixels, clipped to the two windows.
  std::vector<u32> expected = pixelList(data);
  const std::vector<u32> before = expected;
  // The cap of 300 works like the model's: it covers every u and v that can reach the 12 by 10
  // windows.
  for (i64 v = 0; v < row.height && v < 300; ++v) {
    for (i64 u = 0; u < row.width && u < 300; ++u) {
      const i64 sx = row.sx + u, sy = row.sy + v, dx = row.dx + u, dy = row.dy + v;
      if (sx < 0 || sy < 0 || sx >= 12 || sy >= 10 || dx < 0 || dy < 0 || dx >= 12 || dy >= 10) continue;
      // Destination (dx, dy) is root (dx + 1, dy + 2) and source (sx, sy) is root (sx + 3, sy +
      // 1). The values come from a snapshot, as a buffered copy needs.
      expected[static_cast<size_t>((dy + 2) * 16 + dx + 1)] = before[static_cast<size_t>((sy + 1) * 16 + sx + 3)];
    }
  }
  EXPECT_EQ(pixelList(readImage(root, VG_sARGB_8888_PRE, 0, 0, 16, 14)), expected);
  vgDestroyImage(to);
  vgDestroyImage(from);
  vgDestroyImage(root);
}

INSTANTIATE_ROWS(Rectangles, ImageCopyTest, kCopyRows);

// Between formats the copy converts as a write of the source's pixels does.
TEST_F(ImageTest, CopyConvertsBetweenFormats) {
  const ImageData data = randomImageData(VG_sRGBA_8888, 9, 7, 51);
  const VGImage source = imageFromData(data);
  for (VGImageFormat format : everyImageFormat()) {
    const VGImage copied = vgCreateImage(format, 9, 7, VG_IMAGE_QUALITY_BETTER);
    // Copying and writing the same source pixels must give the same stored result in every format.
    vgCopyImage(copied, 0, 0, source, 0, 0, 9, 7, VG_FALSE);
    const VGImage written = vgCreateImage(format, 9, 7, VG_IMAGE_QUALITY_BETTER);
    vgImageSubData(written, data.bytes(), data.stride, VG_sRGBA_8888, 0, 0, 9, 7);
    EXPECT_EQ(pixelList(readImage(copied, format, 0, 0, 9, 7)), pixelList(readImage(written, format, 0, 0, 9, 7)))
        << format;
    vgDestroyImage(copied);
    vgDestroyImage(written);
  }
  vgDestroyImage(source);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Only VG_TRUE dithers: any other value copies as VG_FALSE does.
TEST_F(ImageTest, DitherOnlyForTrue) {
  constexpr int kWidth = 64, kHeight = 8;
  ImageData ramp = imageData(VG_sRGBA_8888, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ramp.setPixel(x, y, (x * 4u) << 24 | (x * 2u + y) << 16 | (x * 3u) << 8 | 0xFF);
  const VGImage source = imageFromData(ramp);
  std::vector<std::vector<u32>> results;
  // The value 2 is neither VG_FALSE nor VG_TRUE.
  for (VGboolean dither : {VG_FALSE, static_cast<VGboolean>(2), VG_TRUE}) {
    const VGImage target = vgCreateImage(VG_sRGB_565, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
    vgCopyImage(target, 0, 0, source, 0, 0, kWidth, kHeight, dither);
    results.push_back(pixelList(readImage(target, VG_sRGB_565, 0, 0, kWidth, kHeight)));
    vgDestroyImage(target);
  }
  // Any value that is not VG_TRUE copies exactly as VG_FALSE does.
  EXPECT_EQ(results[1], results[0]);
  // Only VG_TRUE gives a different result.
  EXPECT_NE(results[2], results[0]);
  vgDestroyImage(source);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// The entry points' checks, first failure first

struct Handles {
  VGImage image;  // 8x8 sRGBA_8888
  VGImage inUse;  // 8x8 sRGBA_8888, the current surface's memory
  VGPath path;    // a handle of another kind
  VGPaint paint;
  // The u32 array makes the words 4-aligned, so offsets 1 and 2 give addresses aligned to only 1
  // and 2 bytes.
  u32 words[16];  // aligned data
};

struct CheckRow {
  const char* name;
  // Calls that make no handle return VG_INVALID_HANDLE.
  std::function<VGHandle(Handles&)> call;  // a handle it returns, or 0
  VGErrorCode error;
};

// An address off by one byte is misaligned for any pixel wider than 8 bits.
u8* oddAddress(Handles& h) { return reinterpret_cast<u8*>(h.words) + 1; }
// An address off by two bytes suits 16-bit pixels but not 32-bit ones.
u8* evenAddress(Handles& h) { return reinterpret_cast<u8*>(h.words) + 2; }

// Each row makes one call whose arguments fail more than one check. The expected error shows which
// check comes first, or that the call passes.
const std::vector<CheckRow> kCheckRows = {
    {"create_format_before_size", [](Handles&) { return vgCreateImage(static_cast<VGImageFormat>(15), 0, 0, 0); },
     VG_UNSUPPORTED_IMAGE_FORMAT_ERROR},
    {"destroy_other_kind",
     [](Handles& h) {
       vgDestroyImage(h.path);
       return VG_INVALID_HANDLE;
     },
     VG_BAD_HANDLE_ERROR},
    {"destroy_in_use_is_accepted",
     [](Handles& h) {
       vgDestroyImage(h.inUse);
       // Clearing the handle stops the cleanup from touching an image that is already destroyed.
       h.inUse = VG_INVALID_HANDLE;
       return VG_INVALID_HANDLE;
     },
     VG_NO_ERROR},
    {"clear_handle_before_size",
     [](Handles& h) {
       vgClearImage(h.path, 0, 0, 0, 0);
       return VG_INVALID_HANDLE;
     },
     VG_BAD_HANDLE_ERROR},
    {"clear_size_before_use",
     [](Handles& h) {
       // A zero height on an in-use image gives an illegal argument, so the size is checked before
       // use.
       vgClearImage(h.inUse, 0, 0, 1, 0);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"clear_in_use",
     [](Handles& h) {
       vgClearImage(h.inUse, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_IMAGE_IN_USE_ERROR},
    {"subdata_handle_before_data",
     [](Handles&) {
       // A bad handle is reported before the null data.
       vgImageSubData(VG_INVALID_HANDLE, nullptr, 0, VG_sRGBA_8888, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_BAD_HANDLE_ERROR},
    {"subdata_null_before_format",
     [](Handles& h) {
       // Null data is reported before the unsupported format.
       vgImageSubData(h.image, nullptr, 0, static_cast<VGImageFormat>(15), 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"subdata_format_before_use",
     [](Handles& h) {
       vgImageSubData(h.inUse, h.words, 0, static_cast<VGImageFormat>(15), 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_UNSUPPORTED_IMAGE_FORMAT_ERROR},
    {"subdata_in_use",
     [](Handles& h) {
       vgImageSubData(h.inUse, h.words, 0, VG_sRGBA_8888, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_IMAGE_IN_USE_ERROR},
    {"subdata_zero_height",
     [](Handles& h) {
       vgImageSubData(h.image, h.words, 0, VG_sRGBA_8888, 0, 0, 1, 0);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"subdata_16_bit_odd_address",
     [](Handles& h) {
       vgImageSubData(h.image, oddAddress(h), 0, VG_sRGB_565, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"subdata_32_bit_half_aligned",
     [](Handles& h) {
       vgImageSubData(h.image, evenAddress(h), 0, VG_sARGB_8888, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"subdata_16_bit_even_address",
     [](Handles& h) {
       vgImageSubData(h.image, evenAddress(h), 0, VG_sRGBA_4444, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_NO_ERROR},
    {"subdata_8_bit_any_address",
     [](Handles& h) {
       vgImageSubData(h.image, oddAddress(h), 0, VG_A_8, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_NO_ERROR},
    {"subdata_1_bit_any_address",
     [](Handles& h) {
       vgImageSubData(h.image, oddAddress(h), 0, VG_BW_1, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_NO_ERROR},
    {"get_subdata_null_before_format",
     [](Handles& h) {
       vgGetImageSubData(h.image, nullptr, 0, static_cast<VGImageFormat>(-1), 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"get_subdata_odd_address",
     [](Handles& h) {
       vgGetImageSubData(h.image, oddAddress(h), 0, VG_lRGBA_8888, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"get_subdata_format_before_use",
     [](Handles& h) {
       vgGetImageSubData(h.inUse, h.words, 0, static_cast<VGImageFormat>(67), 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_UNSUPPORTED_IMAGE_FORMAT_ERROR},
    {"get_subdata_in_use",
     [](Handles& h) {
       vgGetImageSubData(h.inUse, h.words, 0, VG_A_1, 0, 0, 1, 1);
       return VG_INVALID_HANDLE;
     },
     VG_IMAGE_IN_USE_ERROR},
    {"child_handle", [](Handles& h) { return vgChildImage(h.paint, 0, 0, 1, 1); }, VG_BAD_HANDLE_ERROR},
    {"child_use_before_arguments", [](Handles& h) { return vgChildImage(h.inUse, -1, 0, 0, 1); },
     VG_IMAGE_IN_USE_ERROR},
    {"child_negative_x", [](Handles& h) { return vgChildImage(h.image, -1, 0, 1, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
    {"child_negative_y", [](Handles& h) { return vgChildImage(h.image, 0, -1, 1, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
    {"child_x_at_width", [](Handles& h) { return vgChildImage(h.image, 8, 0, 1, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
    {"child_y_at_height", [](Handles& h) { return vgChildImage(h.image, 0, 8, 1, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
    {"child_zero_width", [](Handles& h) { return vgChildImage(h.image, 0, 0, 0, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
    {"child_width_past_the_parent", [](Handles& h) { return vgChildImage(h.image, 1, 0, INT_MAX, 1); },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"child_height_past_the_parent", [](Handles& h) { return vgChildImage(h.image, 0, 3, 1, 6); },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"child_to_the_corner", [](Handles& h) { return vgChildImage(h.image, 3, 2, 5, 6); }, VG_NO_ERROR},
    {"parent_handle", [](Handles& h) { return vgGetParent(h.path); }, VG_BAD_HANDLE_ERROR},
    {"parent_in_use", [](Handles& h) { return vgGetParent(h.inUse); }, VG_IMAGE_IN_USE_ERROR},
    {"copy_destination_first",
     [](Handles& h) {
       // The destination handle is checked before the source, since both are of the wrong kind.
       vgCopyImage(h.path, 0, 0, h.paint, 0, 0, 0, 0, VG_FALSE);
       return VG_INVALID_HANDLE;
     },
     VG_BAD_HANDLE_ERROR},
    {"copy_source",
     [](Handles& h) {
       vgCopyImage(h.image, 0, 0, h.paint, 0, 0, 0, 0, VG_FALSE);
       return VG_INVALID_HANDLE;
     },
     VG_BAD_HANDLE_ERROR},
    {"copy_size_before_use",
     [](Handles& h) {
       // A negative height is refused before either in-use image is noticed.
       vgCopyImage(h.inUse, 0, 0, h.inUse, 0, 0, 1, -1, VG_FALSE);
       return VG_INVALID_HANDLE;
     },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"copy_destination_in_use",
     [](Handles& h) {
       vgCopyImage(h.inUse, 0, 0, h.image, 0, 0, 1, 1, VG_FALSE);
       return VG_INVALID_HANDLE;
     },
     VG_IMAGE_IN_USE_ERROR},
    {"copy_source_in_use",
     [](Handles& h) {
       vgCopyImage(h.image, 0, 0, h.inUse, 0, 0, 1, 1, VG_FALSE);
       return VG_INVALID_HANDLE;
     },
     VG_IMAGE_IN_USE_ERROR},
    {"pattern_in_use",
     [](Handles& h) {
       // Setting an in-use image as a pattern is refused as well.
       vgPaintPattern(h.paint, h.inUse);
       return VG_INVALID_HANDLE;
     },
     VG_IMAGE_IN_USE_ERROR},
    {"pattern_other_kind",
     [](Handles& h) {
       vgPaintPattern(h.paint, h.path);
       return VG_INVALID_HANDLE;
     },
     VG_BAD_HANDLE_ERROR},
};

class ImageChecksTest : public RowTest<CheckRow, ImageTest> {};

ROW_TEST(ImageChecksTest, RecordTheFirstFailure) {
  const CheckRow& row = GetParam();
  // Zero-initialising h also zeroes the words that the data calls read.
  Handles h{};
  h.image = vgCreateImage(VG_sRGBA_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  h.inUse = vgCreateImage(VG_sRGBA_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  h.path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  h.paint = vgCreatePaint();
  // The flag is set directly, as binding the image as a surface would set it. Every check on
  // h.inUse depends on it.
  setInUse(h.inUse, 1);
  // Setup must leave no error pending, or it would mask the row's error.
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const VGHandle made = row.call(h);
  EXPECT_EQ(vgGetError(), row.error);
  // A call that fails returns no handle.
  if (row.error != VG_NO_ERROR) {
    EXPECT_EQ(made, VG_INVALID_HANDLE);
  }
  // A successful call that makes an image, such as vgChildImage, returns a handle that must be
  // freed.
  if (made != VG_INVALID_HANDLE) vgDestroyImage(made);
  // Failed calls changed nothing: both images still answer.
  EXPECT_EQ(vgGetParameteri(h.image, VG_IMAGE_WIDTH), 8);
  if (h.inUse != VG_INVALID_HANDLE) {
    EXPECT_EQ(vgGetParameteri(h.inUse, VG_IMAGE_WIDTH), 8);
    // The flag is cleared first, so that the destroy and the final error check see an image that
    // is not in use.
    setInUse(h.inUse, 0);
    vgDestroyImage(h.inUse);
  }
  vgDestroyImage(h.image);
  vgDestroyPath(h.path);
  vgDestroyPaint(h.paint);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

INSTANTIATE_ROWS(EntryPoints, ImageChecksTest, kCheckRows);

// A pending error is kept: later failures record nothing.
TEST_F(ImageTest, TheFirstErrorStays) {
  // Width 0 records an illegal argument.
  vgCreateImage(VG_sRGBA_8888, 0, 1, 1);
  // This unsupported format would record an error of its own, but the earlier one is kept.
  vgCreateImage(static_cast<VGImageFormat>(15), 1, 1, 1);
  vgDestroyImage(VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  // Reading the error clears it.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Parameters

struct ParameterRow {
  const char* name;
  VGImageFormat format;
  VGint width;
  VGint height;
};

const ParameterRow kParameterRows[] = {
    {"rgba", VG_sRGBA_8888, 7, 3},
    {"a1", VG_A_1, 33, 1},
    {"abgr_pre_widest", VG_sABGR_8888_PRE, 23170, 1},
    {"bw_highest", VG_BW_1, 2, 23170},
};

class ImageParameterTest : public RowTest<ParameterRow, ImageTest> {};

ROW_TEST(ImageParameterTest, AnswerFormatAndSize) {
  const ParameterRow& row = GetParam();
  const VGImage image = vgCreateImage(row.format, row.width, row.height, VG_IMAGE_QUALITY_FASTER);
  const VGint types[] = {VG_IMAGE_FORMAT, VG_IMAGE_WIDTH, VG_IMAGE_HEIGHT};
  const VGint values[] = {row.format, row.width, row.height};
  // Bound as the drawing surface, the image answers all the same.
  for (i32 inUse : {0, 1}) {
    setInUse(image, inUse);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(vgGetParameteri(image, types[k]), values[k]);
      EXPECT_EQ(vgGetParameterf(image, types[k]), static_cast<VGfloat>(values[k]));
      // Each image parameter is a scalar, with a vector size of 1.
      EXPECT_EQ(vgGetParameterVectorSize(image, types[k]), 1);
      // The -5 starting values show up if the vector calls write nothing.
      VGint i = -5;
      VGfloat f = -5.0f;
      vgGetParameteriv(image, types[k], 1, &i);
      vgGetParameterfv(image, types[k], 1, &f);
      EXPECT_EQ(i, values[k]);
      EXPECT_EQ(f, static_cast<VGfloat>(values[k]));
      // Read-only: a set is ignored without an error.
      vgSetParameteri(image, types[k], 99);
      vgSetParameterf(image, types[k], 99.0f);
      const VGint nine[] = {9};
      vgSetParameteriv(image, types[k], 1, nine);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      // The value from before the sets must still be reported.
      EXPECT_EQ(vgGetParameteri(image, types[k]), values[k]);
    }
  }
  setInUse(image, 0);
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Images, ImageParameterTest, kParameterRows);

TEST_F(ImageTest, ParametersOfOtherKindsAreRefused) {
  const VGImage image = vgCreateImage(VG_sRGBA_8888, 4, 4, VG_IMAGE_QUALITY_BETTER);
  // The list holds parameters of paths, paints and fonts, plus the two values on either side of
  // the image parameters.
  const VGint foreign[] = {VG_PATH_FORMAT, VG_PAINT_TYPE, VG_FONT_NUM_GLYPHS, VG_IMAGE_FORMAT - 1, VG_IMAGE_HEIGHT + 1};
  for (VGint type : foreign) {
    // A refused get returns 0.
    EXPECT_EQ(vgGetParameteri(image, type), 0);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << type;
    vgSetParameteri(image, type, 1);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << type;
    // A refused vector-size query returns 0 and records an error as well.
    EXPECT_EQ(vgGetParameterVectorSize(image, type), 0);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << type;
  }
  // A count other than 1 for a scalar.
  VGint values[2];
  // The two-element array lets the refused call write nothing out of bounds.
  vgGetParameteriv(image, VG_IMAGE_WIDTH, 2, values);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgDestroyImage(image);
  // A destroyed image has no parameters.
  EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_WIDTH), 0);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
}

// ---------------------------------------------------------------------------
// Pattern images

TEST_F(ImageTest, APatternSetTwiceIsHeldOnce) {
  const VGPaint paint = vgCreatePaint();
  // The paint's own block is counted before the image exists, so only image storage is measured.
  const long before = memLiveBlocks();
  const VGImage image = vgCreateImage(VG_sRGBA_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  vgPaintPattern(paint, image);
  // Setting the same image again must not take a second hold.
  vgPaintPattern(paint, image);
  vgDestroyImage(image);
  // The paint's hold keeps the storage after the handle is destroyed.
  EXPECT_GT(memLiveBlocks(), before);  // the paint keeps it
  vgPaintPattern(paint, VG_INVALID_HANDLE);
  // A single release frees everything, which shows the image was held once.
  EXPECT_EQ(memLiveBlocks(), before);
  vgDestroyPaint(paint);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

TEST_F(ImageTest, APaintKeepsItsDestroyedPatternAlive) {
  const VGPaint paint = vgCreatePaint();
  const long before = memLiveBlocks();
  const ImageData data = randomImageData(VG_sRGBA_8888, 4, 4, 61);
  const VGImage image = imageFromData(data);
  vgPaintPattern(paint, image);
  vgDestroyImage(image);
  // The handle is already invalid for every call, even though the image lives on.
  EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_WIDTH), 0);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  // The handle stays taken while the paint holds the image: a new image
  // gets another one.
  const VGImage next = vgCreateImage(VG_A_8, 2, 2, VG_IMAGE_QUALITY_BETTER);
  // The new image gets a handle different from the one the held image still takes.
  EXPECT_NE(next, image);
  vgDestroyImage(next);
  EXPECT_GT(memLiveBlocks(), before);
  vgDestroyPaint(paint);
  // Destroying the paint drops its hold and frees the image.
  EXPECT_EQ(memLiveBlocks(), before);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

struct PatternOrderRow {
  const char* name;
  bool child;       // the pattern is a child of a root
  bool paintFirst;  // the paint is destroyed before the image
  bool replaced;    // the pattern is replaced by another image first
};

const PatternOrderRow kPatternOrderRows[] = {
    {"paint_then_image", false, true, false},       {"image_then_paint", false, false, false},
    {"child_paint_then_images", true, true, false}, {"child_images_then_paint", true, false, false},
    {"replaced_then_paint", false, false, true},    {"child_replaced", true, false, true},
};

class ImagePatternOrderTest : public RowTest<PatternOrderRow, ImageTest> {};

ROW_TEST(ImagePatternOrderTest, FreesEverything) {
  const PatternOrderRow& row = GetParam();
  const VGPaint paint = vgCreatePaint();
  const long before = memLiveBlocks();  // the paint pool keeps its block
  const VGImage root = vgCreateImage(VG_sRGBA_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  // In the child rows, the paint holds the child while the root is a separate handle.
  const VGImage pattern = row.child ? vgChildImage(root, 2, 2, 4, 4) : root;
  vgPaintPattern(paint, pattern);
  // The paint is also set on the context, so the context holds it as well.
  vgSetPaint(paint, VG_FILL_PATH);
  VGImage other = VG_INVALID_HANDLE;
  if (row.replaced) {
    other = vgCreateImage(VG_A_8, 3, 3, VG_IMAGE_QUALITY_BETTER);
    // Replacing the pattern must release the hold on the first image.
    vgPaintPattern(paint, other);
  }
  auto destroyImages = [&] {
    if (row.child) vgDestroyImage(pattern);
    vgDestroyImage(root);
    if (other != VG_INVALID_HANDLE) vgDestroyImage(other);
  };
  if (row.paintFirst) {
    vgDestroyPaint(paint);
    // Setting no paint releases the context's hold, which the block count needs.
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    destroyImages();
  } else {
    // When the images go first, the paint still holds the pattern until it is destroyed.
    destroyImages();
    vgDestroyPaint(paint);
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Every order must end with all image storage freed.
  EXPECT_EQ(memLiveBlocks(), before);
}

INSTANTIATE_ROWS(Orders, ImagePatternOrderTest, kPatternOrderRows);

// ---------------------------------------------------------------------------
// Namespaces

// Images die with their namespace: live roots, children, and images only a
// paint still holds.
using ImageNamespaceTest = NoLeakTest;

TEST_F(ImageNamespaceTest, ImagesDieWithTheirNamespace) {
  const long before = memLiveBlocks();
  // The context is made here rather than by a shared setup, so that destroying it below also
  // destroys its namespace.
  ASSERT_EQ(vgInitContextZN(8, 8, VG_FALSE, VG_TRUE), VG_TRUE);
  const VGImage root = vgCreateImage(VG_sRGBA_8888, 16, 16, VG_IMAGE_QUALITY_BETTER);
  const VGImage child = vgChildImage(root, 1, 1, 8, 8);
  // The grandchild is never destroyed.
  vgChildImage(child, 2, 2, 2, 2);
  const VGImage held = vgCreateImage(VG_A_4, 5, 5, VG_IMAGE_QUALITY_BETTER);
  const VGPaint paint = vgCreatePaint();
  vgPaintPattern(paint, held);
  // The held image lives on only through the paint.
  vgDestroyImage(held);
  // The root goes, while its child, the grandchild and their storage stay.
  vgDestroyImage(root);
  // This image is never destroyed.
  vgCreateImage(VG_BW_1, 9, 9, VG_IMAGE_QUALITY_BETTER);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyContextZN();
  // Every image is freed with the namespace: the child, the grandchild, the held pattern, the last
  // image and the root's storage.
  EXPECT_EQ(memLiveBlocks(), before);
}

}  // namespace
