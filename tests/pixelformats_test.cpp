// The pixel format descriptors and the constant colour tables. None of this
// is visible through the API as such, so the tables are checked directly:
// their documented entries, and every entry against its defining formula
// computed here at run time with the C math library.
#include <gtest/gtest.h>

#include <VG/openvg.h>

#include <climits>
#include <cmath>
#include <ostream>
#include <random>
#include <vector>
#include <string>

#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

// Failure messages name the row instead of dumping its bytes.
#define PRINT_ROW_BY_NAME(Row) \
  [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// ---------------------------------------------------------------------------
// Descriptors of the 40 formats.

struct FormatRow {
  // Each row pairs an OpenVG format value with the table slot it must land in and the descriptor
  // that slot must hold; name is only for failure output.
  const char* name;
  i32 format;
  // Slot number in pixelFormatTable, kept in the row by hand so the lookup rule below can be
  // checked against it.
  i32 index;
  PixelFormatDescriptor expected;
};
PRINT_ROW_BY_NAME(FormatRow)

// {redShift, greenShift, blueShift, alphaShift, bitsPerPixel,
//  redBits, greenBits, blueBits, alphaBits, orderCode, flags}
const FormatRow kFormatRows[] = {
    {"sRGBX_8888", VG_sRGBX_8888, 0, {24, 16, 8, 0, 32, 8, 8, 8, 8, 0, 0}},
    {"sRGBA_8888", VG_sRGBA_8888, 1, {24, 16, 8, 0, 32, 8, 8, 8, 8, 0, 4}},
    {"sRGBA_8888_PRE", VG_sRGBA_8888_PRE, 2, {24, 16, 8, 0, 32, 8, 8, 8, 8, 0, 6}},
    {"sRGB_565", VG_sRGB_565, 3, {11, 5, 0, 0, 16, 5, 6, 5, 0, 0, 0}},
    {"sRGBA_5551", VG_sRGBA_5551, 4, {11, 6, 1, 0, 16, 5, 5, 5, 1, 0, 4}},
    {"sRGBA_4444", VG_sRGBA_4444, 5, {12, 8, 4, 0, 16, 4, 4, 4, 4, 0, 4}},
    {"sL_8", VG_sL_8, 6, {0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}},
    {"lRGBX_8888", VG_lRGBX_8888, 7, {24, 16, 8, 0, 32, 8, 8, 8, 8, 0, 1}},
    {"lRGBA_8888", VG_lRGBA_8888, 8, {24, 16, 8, 0, 32, 8, 8, 8, 8, 0, 5}},
    {"lRGBA_8888_PRE", VG_lRGBA_8888_PRE, 9, {24, 16, 8, 0, 32, 8, 8, 8, 8, 0, 7}},
    {"lL_8", VG_lL_8, 10, {0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1}},
    {"A_8", VG_A_8, 11, {0, 0, 0, 0, 8, 0, 0, 0, 8, 0, 4}},
    {"BW_1", VG_BW_1, 12, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    {"A_1", VG_A_1, 13, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4}},
    {"A_4", VG_A_4, 14, {0, 0, 0, 0, 4, 0, 0, 0, 4, 0, 4}},
    {"sXRGB_8888", VG_sXRGB_8888, 15, {16, 8, 0, 24, 32, 8, 8, 8, 8, 2, 0}},
    {"sARGB_8888", VG_sARGB_8888, 16, {16, 8, 0, 24, 32, 8, 8, 8, 8, 2, 4}},
    {"sARGB_8888_PRE", VG_sARGB_8888_PRE, 17, {16, 8, 0, 24, 32, 8, 8, 8, 8, 2, 6}},
    {"sARGB_1555", VG_sARGB_1555, 19, {10, 5, 0, 15, 16, 5, 5, 5, 1, 2, 4}},
    {"sARGB_4444", VG_sARGB_4444, 20, {8, 4, 0, 12, 16, 4, 4, 4, 4, 2, 4}},
    {"lXRGB_8888", VG_lXRGB_8888, 22, {16, 8, 0, 24, 32, 8, 8, 8, 8, 2, 1}},
    {"lARGB_8888", VG_lARGB_8888, 23, {16, 8, 0, 24, 32, 8, 8, 8, 8, 2, 5}},
    {"lARGB_8888_PRE", VG_lARGB_8888_PRE, 24, {16, 8, 0, 24, 32, 8, 8, 8, 8, 2, 7}},
    {"sBGRX_8888", VG_sBGRX_8888, 30, {8, 16, 24, 0, 32, 8, 8, 8, 8, 3, 0}},
    {"sBGRA_8888", VG_sBGRA_8888, 31, {8, 16, 24, 0, 32, 8, 8, 8, 8, 3, 4}},
    {"sBGRA_8888_PRE", VG_sBGRA_8888_PRE, 32, {8, 16, 24, 0, 32, 8, 8, 8, 8, 3, 6}},
    {"sBGR_565", VG_sBGR_565, 33, {0, 5, 11, 0, 16, 5, 6, 5, 0, 3, 0}},
    {"sBGRA_5551", VG_sBGRA_5551, 34, {1, 6, 11, 0, 16, 5, 5, 5, 1, 3, 4}},
    {"sBGRA_4444", VG_sBGRA_4444, 35, {4, 8, 12, 0, 16, 4, 4, 4, 4, 3, 4}},
    {"lBGRX_8888", VG_lBGRX_8888, 37, {8, 16, 24, 0, 32, 8, 8, 8, 8, 3, 1}},
    {"lBGRA_8888", VG_lBGRA_8888, 38, {8, 16, 24, 0, 32, 8, 8, 8, 8, 3, 5}},
    {"lBGRA_8888_PRE", VG_lBGRA_8888_PRE, 39, {8, 16, 24, 0, 32, 8, 8, 8, 8, 3, 7}},
    {"sXBGR_8888", VG_sXBGR_8888, 45, {0, 8, 16, 24, 32, 8, 8, 8, 8, 1, 0}},
    {"sABGR_8888", VG_sABGR_8888, 46, {0, 8, 16, 24, 32, 8, 8, 8, 8, 1, 4}},
    {"sABGR_8888_PRE", VG_sABGR_8888_PRE, 47, {0, 8, 16, 24, 32, 8, 8, 8, 8, 1, 6}},
    {"sABGR_1555", VG_sABGR_1555, 49, {0, 5, 10, 15, 16, 5, 5, 5, 1, 1, 4}},
    {"sABGR_4444", VG_sABGR_4444, 50, {0, 4, 8, 12, 16, 4, 4, 4, 4, 1, 4}},
    {"lXBGR_8888", VG_lXBGR_8888, 52, {0, 8, 16, 24, 32, 8, 8, 8, 8, 1, 1}},
    {"lABGR_8888", VG_lABGR_8888, 53, {0, 8, 16, 24, 32, 8, 8, 8, 8, 1, 5}},
    {"lABGR_8888_PRE", VG_lABGR_8888_PRE, 54, {0, 8, 16, 24, 32, 8, 8, 8, 8, 1, 7}},
};

// Compares field by field so that each differing field is reported on its own and the test goes on
// to the rest, instead of one opaque mismatch of the whole struct.
void expectDescriptorEq(const PixelFormatDescriptor& actual, const PixelFormatDescriptor& expected) {
  EXPECT_EQ(actual.redShift, expected.redShift);
  EXPECT_EQ(actual.greenShift, expected.greenShift);
  EXPECT_EQ(actual.blueShift, expected.blueShift);
  EXPECT_EQ(actual.alphaShift, expected.alphaShift);
  EXPECT_EQ(actual.bitsPerPixel, expected.bitsPerPixel);
  EXPECT_EQ(actual.redBits, expected.redBits);
  EXPECT_EQ(actual.greenBits, expected.greenBits);
  EXPECT_EQ(actual.blueBits, expected.blueBits);
  EXPECT_EQ(actual.alphaBits, expected.alphaBits);
  EXPECT_EQ(actual.orderCode, expected.orderCode);
  EXPECT_EQ(actual.flags, expected.flags);
}

// Parameterised fixture: GetParam() yields the current FormatRow, one test instance per row of
// kFormatRows.
class FormatDescriptorTest : public RowTest<FormatRow> {};

ROW_TEST(FormatDescriptorTest, LookupFindsTheDocumentedDescriptor) {
  const FormatRow& row = GetParam();
  // The row's hand-written slot is checked first against the index rule: the low four bits plus 15
  // times the group in bits 6 and 7. A typo in the table then shows here rather than as a wrong
  // descriptor; for example value 67 has low bits 3 and group 1, giving 3 + 15 = 18.
  EXPECT_EQ(row.index, (row.format & 15) + 15 * ((row.format >> 6) & 3));
  EXPECT_EQ(pixelFormatIndex(row.format), row.index);
  const PixelFormatDescriptor* d = pixelFormatDescriptor(row.format);
  ASSERT_NE(d, nullptr);
  // The descriptor must be the table entry itself, the same address, so a lookup that returns some
  // other equal-looking struct still fails.
  EXPECT_EQ(d, &pixelFormatTable[row.index]);
  expectDescriptorEq(*d, row.expected);
}

INSTANTIATE_ROWS(Formats, FormatDescriptorTest, kFormatRows);

// In every 16-bit and 32-bit format each channel lies inside the pixel word
// and no bit belongs to two channels.
TEST(PixelFormatTable, WordChannelsAreDisjointAndInsideTheWord) {
  // Counts the slots examined. Of the 40 formats, the six with fewer than 16 bits per pixel (sL_8,
  // lL_8, A_8, BW_1, A_1, A_4) are skipped, which leaves the 34 expected at the end.
  int checked = 0;
  for (u32 i = 0; i < kPixelFormatTableSize; ++i) {
    const PixelFormatDescriptor& d = pixelFormatTable[i];
    // Sub-16-bit formats have all shifts at 0 and are not packed channel fields; empty slots have
    // bitsPerPixel 0. Both are passed over here.
    if (d.bitsPerPixel < 16) continue;
    SCOPED_TRACE(testing::Message() << "slot " << i);
    const i32 shifts[4] = {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
    const i32 widths[4] = {d.redBits, d.greenBits, d.blueBits, d.alphaBits};
    u64 used = 0;
    for (int k = 0; k < 4; ++k) {
      // ASSERT rather than EXPECT, because a channel reaching past the word would make the mask
      // below meaningless.
      ASSERT_LE(shifts[k] + widths[k], d.bitsPerPixel) << "channel " << k;
      // The mask is built in 64 bits, so a shift of 24 plus a width of 8 cannot overflow. For the
      // red channel of sRGB_565, width 5 at shift 11 gives 0x1F << 11 = 0xF800. A zero-width
      // channel gives an empty mask and can never overlap.
      const u64 bits = ((u64{1} << widths[k]) - 1) << shifts[k];
      EXPECT_EQ(used & bits, 0u) << "channel " << k << " overlaps another";
      used |= bits;
    }
    ++checked;
  }
  EXPECT_EQ(checked, 34);
}

// Each X format must be its alpha twin with only the has-alpha flag cleared: same shifts, widths,
// order and other flags.
TEST(PixelFormatTable, XFormatsDifferFromAlphaFormatsOnlyInTheHasAlphaFlag) {
  const struct {
    i32 x;
    i32 alpha;
  } pairs[] = {
      {VG_sRGBX_8888, VG_sRGBA_8888}, {VG_lRGBX_8888, VG_lRGBA_8888}, {VG_sXRGB_8888, VG_sARGB_8888},
      {VG_lXRGB_8888, VG_lARGB_8888}, {VG_sBGRX_8888, VG_sBGRA_8888}, {VG_lBGRX_8888, VG_lBGRA_8888},
      {VG_sXBGR_8888, VG_sABGR_8888}, {VG_lXBGR_8888, VG_lABGR_8888},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.x);
    // Taken by value so that its flags can be overwritten below without touching the table.
    PixelFormatDescriptor x = *pixelFormatDescriptor(p.x);
    const PixelFormatDescriptor& a = *pixelFormatDescriptor(p.alpha);
    // The alpha format's flags are exactly the X flags plus the has-alpha bit, and the X format
    // must not already carry that bit.
    EXPECT_EQ(x.flags | kPixelFormatHasAlpha, a.flags);
    EXPECT_EQ(x.flags & kPixelFormatHasAlpha, 0);
    // With the flags made equal, every remaining field must match exactly.
    x.flags = a.flags;
    expectDescriptorEq(x, a);
  }
}

// In sABGR_1555, blue takes bits 10 to 14 and the single alpha bit is bit 15, the same top bit as
// in sARGB_1555.
TEST(PixelFormatTable, AbgrAlphaBitSitsAboveBlueAsInArgb) {
  const PixelFormatDescriptor& abgr = *pixelFormatDescriptor(VG_sABGR_1555);
  const PixelFormatDescriptor& argb = *pixelFormatDescriptor(VG_sARGB_1555);
  EXPECT_EQ(abgr.alphaShift, 15);
  EXPECT_EQ(abgr.alphaBits, 1);
  EXPECT_EQ(abgr.blueShift, 10);
  EXPECT_EQ(abgr.blueShift + abgr.blueBits, 15);
  EXPECT_EQ(argb.alphaShift, abgr.alphaShift);
}

// Each of the four channel orders puts its premultiplied 32-bit format at a fixed slot, in both
// the s and l variants. Slot, order code, premultiplied flag and width are all pinned down; in the
// RGBA group (group 0), for example, slot 2 is 2 + 15 * 0.
TEST(PixelFormatTable, PremultipliedSlotsOfEachChannelOrder) {
  const struct {
    u32 index;
    i32 format;
    i32 order;
  } rows[] = {
      {2, VG_sRGBA_8888_PRE, kPixelOrderRgba},  {17, VG_sARGB_8888_PRE, kPixelOrderArgb},
      {32, VG_sBGRA_8888_PRE, kPixelOrderBgra}, {47, VG_sABGR_8888_PRE, kPixelOrderAbgr},
      {9, VG_lRGBA_8888_PRE, kPixelOrderRgba},  {24, VG_lARGB_8888_PRE, kPixelOrderArgb},
      {39, VG_lBGRA_8888_PRE, kPixelOrderBgra}, {54, VG_lABGR_8888_PRE, kPixelOrderAbgr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(pixelFormatDescriptor(r.format), &pixelFormatTable[r.index]);
    EXPECT_EQ(pixelFormatTable[r.index].orderCode, r.order);
    EXPECT_NE(pixelFormatTable[r.index].flags & kPixelFormatPremultiplied, 0);
    EXPECT_EQ(pixelFormatTable[r.index].bitsPerPixel, 32);
  }
}

// The 20 slots between the formats: all zero but for the group's order code.
TEST(PixelFormatTable, EmptySlotsCarryOnlyTheGroupOrder) {
  // Well-formed values whose slot holds no format, each the low nibble plus the group. For
  // example, 134 is group 2 with low bits 6, so slot 6 + 30 = 36; 195 is group 3 with low bits 3,
  // so slot 48.
  const i32 emptyValues[] = {67,  70,  74,  75,  76,  77,  78,  134, 138, 139,
                             140, 141, 142, 195, 198, 202, 203, 204, 205, 206};
  // Indexed by bits 6 and 7 of the value, the same group selector the index rule uses.
  const i32 groupOrder[4] = {kPixelOrderRgba, kPixelOrderArgb, kPixelOrderBgra, kPixelOrderAbgr};
  for (i32 value : emptyValues) {
    SCOPED_TRACE(value);
    const PixelFormatDescriptor* d = pixelFormatDescriptor(value);
    ASSERT_NE(d, nullptr);
    // An empty slot must still report its group's order code, with every other field zero.
    const PixelFormatDescriptor expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, groupOrder[(value >> 6) & 3], 0};
    expectDescriptorEq(*d, expected);
  }
  // The documented example: value 67 is slot 18 of the ARGB group.
  EXPECT_EQ(pixelFormatIndex(67), 18);
  // bitsPerPixel 0 is what marks a slot as holding no format.
  EXPECT_EQ(pixelFormatTable[18].bitsPerPixel, 0);
  EXPECT_EQ(pixelFormatTable[18].orderCode, kPixelOrderArgb);
}

// Exactly the 40 formats have a non-zero bitsPerPixel, and the index rule is
// a one-to-one map from the 60 well-formed values onto the table.
TEST(PixelFormatTable, IndexRuleCoversTheTableOnce) {
  // One counter per table slot, filled by scanning every byte value through the lookup.
  int hits[kPixelFormatTableSize] = {};
  int formats = 0;
  // Only values 0 to 255 can be well-formed. Those with bits 4 and 5 clear and a low nibble of 0
  // to 14 give 15 * 4 = 60 values, which should map onto slots 0 to 59.
  for (i32 value = 0; value <= 0xFF; ++value) {
    const i32 index = pixelFormatIndex(value);
    // A negative index means the value was rejected; rejected values are exercised separately by
    // InvalidFormatTest.
    if (index < 0) continue;
    // Asserted before hits[index] is written, so an out-of-range index stops the test instead of
    // writing past the array.
    ASSERT_LT(index, static_cast<i32>(kPixelFormatTableSize));
    EXPECT_EQ(index, (value & 15) + 15 * ((value >> 6) & 3)) << value;
    ++hits[index];
    if (pixelFormatTable[index].bitsPerPixel != 0) ++formats;
  }
  // Exactly one hit per slot means the rule is one-to-one and onto the table.
  for (u32 i = 0; i < kPixelFormatTableSize; ++i) EXPECT_EQ(hits[i], 1) << "slot " << i;
  EXPECT_EQ(formats, 40);
  // Every listed format's slot must be one of the non-empty ones, tying the count of 40 to the
  // named rows.
  for (const FormatRow& row : kFormatRows) EXPECT_NE(pixelFormatTable[row.index].bitsPerPixel, 0) << row.name;
}

// Values the lookup must reject: negatives (including one whose low byte is valid), a low nibble
// of 15 (the value 15 | (3 << 6) would give slot 60, past the table), bits 4 or 5 set, anything
// above a byte, and the largest values.
struct InvalidFormatRow {
  const char* name;
  i32 value;
};
PRINT_ROW_BY_NAME(InvalidFormatRow)

const InvalidFormatRow kInvalidFormatRows[] = {
    {"minus_one", -1},
    {"most_negative", INT32_MIN},
    {"negative_with_valid_low_bits", -256 + VG_sARGB_8888},
    {"base_15_rgba", 15},
    {"base_15_argb", 15 | (1 << 6)},
    {"base_15_abgr_past_the_table", 15 | (3 << 6)},
    {"bit_4_set", 0x10},
    {"bit_5_set", 0x20 | VG_sRGBA_8888},
    {"bits_4_and_5_set", 0x30 | VG_sABGR_8888},
    {"just_above_a_byte", 256},
    {"high_bits_over_a_valid_format", 0x100 | VG_sARGB_8888_PRE},
    {"largest", INT32_MAX},
    {"force_size", VG_IMAGE_FORMAT_FORCE_SIZE},
};

class InvalidFormatTest : public RowTest<InvalidFormatRow> {};

// A rejected value must give index -1 and a null descriptor, never a pointer into the table.
ROW_TEST(InvalidFormatTest, HasNoDescriptor) {
  EXPECT_EQ(pixelFormatIndex(GetParam().value), -1);
  EXPECT_EQ(pixelFormatDescriptor(GetParam().value), nullptr);
}

INSTANTIATE_ROWS(Values, InvalidFormatTest, kInvalidFormatRows);

// ---------------------------------------------------------------------------
// Colour-space tables against the curves computed here in double precision.

u32 referenceNearest(double v) { return static_cast<u32>(std::floor(v + 0.5)); }

// Reference for entry i of the linear-to-sRGB table: a straight segment of slope 12.92 up to
// 0.00304, otherwise the 1/2.4 power, then scaled to 255 and rounded half up. For i = 1, x is
// about 0.00392, above the threshold, so the curve gives about 0.0493, times 255 is 12.58, which
// rounds to 13.
u32 referenceLinearToSrgb(int i) {
  const double x = i / 255.0;
  const double g = x <= 0.00304 ? 12.92 * x : 1.0556 * std::pow(x, 1.0 / 2.4) - 0.0556;
  return referenceNearest(255.0 * g);
}

// Reference for the sRGB-to-linear table. Up to 0.03928 it divides by 12.92, so 255 * h is just i
// / 12.92: entry 6 gives 0.46, which rounds to 0, and entry 7 gives 0.54, which rounds to 1. That
// is where the documented head first becomes 1.
u32 referenceSrgbToLinear(int i) {
  const double x = i / 255.0;
  const double h = x <= 0.03928 ? x / 12.92 : std::pow((x + 0.0556) / 1.0556, 2.4);
  return referenceNearest(255.0 * h);
}

TEST(ColorTables, LinearToSrgbFollowsTheCurve) {
  // All 256 entries are compared, not a sample, so a single misrounded entry is caught.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(linearToSrgbTable[i], referenceLinearToSrgb(i)) << i;
}

TEST(ColorTables, SrgbToLinearFollowsTheCurve) {
  for (int i = 0; i < 256; ++i) EXPECT_EQ(srgbToLinearTable[i], referenceSrgbToLinear(i)) << i;
}

// The float rules turned into 8 bits agree with the 8-bit tables.
TEST(ColorTables, FloatRulesAgreeWithTheTables) {
  // x is formed in single precision, as the float rules receive it; the 8-bit result of each float
  // curve must equal the table entry at every index.
  for (int i = 0; i < 256; ++i) {
    const f32 x = static_cast<f32>(i) / 255.0f;
    EXPECT_EQ(colorFloatToChannel(colorSrgbToLinear(x), 8), srgbToLinearTable[i]) << i;
    EXPECT_EQ(colorFloatToChannel(colorLinearToSrgb(x), 8), linearToSrgbTable[i]) << i;
  }
}

// Entry 0 is not checked here; the span rows below pin it to 0 in every table.
TEST(ColorTables, ColourSpaceTablesAreMonotoneAndKeepTheEnds) {
  for (int i = 1; i < 256; ++i) {
    EXPECT_LE(linearToSrgbTable[i - 1], linearToSrgbTable[i]) << i;
    EXPECT_LE(srgbToLinearTable[i - 1], srgbToLinearTable[i]) << i;
  }
  EXPECT_EQ(linearToSrgbTable[255], 255u);
  EXPECT_EQ(srgbToLinearTable[255], 255u);
}

// A run of expected entries: table to read, first index and count, with at most 10 values per row.
// The unpremultiply values follow from (255 << 23) / i: entry 1 is 2139095040, entry 255 is 2^23 =
// 8388608, and entry 2047 truncates to 1044990.
struct TableSpanRow {
  const char* name;
  const u32* table;
  int first;
  u32 values[10];
  int count;
};
PRINT_ROW_BY_NAME(TableSpanRow)

const TableSpanRow kTableSpanRows[] = {
    {"linear_to_srgb_head", linearToSrgbTable, 0, {0, 13, 22, 28, 33, 38, 42, 46, 49, 53}, 10},
    {"linear_to_srgb_tail", linearToSrgbTable, 251, {253, 254, 254, 255, 255}, 5},
    {"srgb_to_linear_head", srgbToLinearTable, 0, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1}, 10},
    {"srgb_to_linear_tail", srgbToLinearTable, 251, {246, 248, 250, 253, 255}, 5},
    {"unpremultiply_first", unpremultiplyTable, 0, {0, 2139095040}, 2},
    {"unpremultiply_last", unpremultiplyTable, 255, {8388608}, 1},
    {"unpremultiply2048_first", unpremultiplyTable2048, 0, {0, 2139095040}, 2},
    {"unpremultiply2048_last", unpremultiplyTable2048, 2047, {1044990}, 1},
};

class TableSpanTest : public RowTest<TableSpanRow> {};

ROW_TEST(TableSpanTest, HoldsTheDocumentedValues) {
  const TableSpanRow& row = GetParam();
  // count bounds the loop, so the unused tail of values is never read.
  for (int k = 0; k < row.count; ++k) {
    EXPECT_EQ(row.table[row.first + k], row.values[k]) << "entry " << row.first + k;
  }
}

INSTANTIATE_ROWS(Entries, TableSpanTest, kTableSpanRows);

// ---------------------------------------------------------------------------
// Unpremultiplication.

u32 referenceUnpremultiplyEntry(u64 i) { return i == 0 ? 0u : static_cast<u32>((u64{255} << 23) / i); }

// Entry i is the truncated quotient (255 << 23) / i, a reciprocal scaled by 2^23, and entry 0 is
// 0. Multiplying a colour by the entry and shifting right by 23 approximates c * 255 / a. The
// first 256 entries of the 2048-entry table must equal the 256-entry table.
TEST(ColorTables, UnpremultiplyTablesFollowTheQuotient) {
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(unpremultiplyTable[i], referenceUnpremultiplyEntry(i)) << i;
  for (u32 i = 0; i < 2048; ++i) EXPECT_EQ(unpremultiplyTable2048[i], referenceUnpremultiplyEntry(i)) << i;
  for (u32 i = 0; i < 256; ++i) EXPECT_EQ(unpremultiplyTable2048[i], unpremultiplyTable[i]) << i;
}

// One case of an 8-bit rule: colour c, alpha a, and the expected 8-bit result.
struct ChannelRuleRow {
  const char* name;
  u32 c;
  u32 a;
  u32 expected;
};
PRINT_ROW_BY_NAME(ChannelRuleRow)

const ChannelRuleRow kUnpremultiplyRows[] = {
    {"colour_above_alpha_is_clamped", 200, 100, 254},
    {"half_of_alpha", 50, 100, 127},
    {"opaque_white", 255, 255, 255},
    {"faintest_alpha", 1, 1, 255},
    {"zero_alpha_gives_zero", 200, 0, 0},
    {"zero_colour", 0, 77, 0},
};

class UnpremultiplyTest : public RowTest<ChannelRuleRow> {};

// Clamping and truncation show up in the rows. For 200 over 100, the colour is clamped to 100 and
// the entry for 100 is 21390950, so 100 * 21390950 >> 23 = 254 rather than 255. For 50 over 100
// the same steps give 127.
ROW_TEST(UnpremultiplyTest, GivesTheDocumentedValue) {
  EXPECT_EQ(colorUnpremultiply8(GetParam().c, GetParam().a), GetParam().expected);
}

INSTANTIATE_ROWS(Values, UnpremultiplyTest, kUnpremultiplyRows);

// Over every colour and alpha the rule stays in range and at most one step
// below the exact quotient of the clamped colour.
TEST(ColorRules, UnpremultiplyIsTheTruncatedQuotientOfTheClampedColour) {
  // All 65536 pairs are tried. ASSERT stops at the first failure rather than printing thousands.
  for (u32 a = 0; a < 256; ++a) {
    for (u32 c = 0; c < 256; ++c) {
      const u32 result = colorUnpremultiply8(c, a);
      // A premultiplied colour above its alpha is clamped to the alpha before dividing.
      const u32 clamped = c < a ? c : a;
      // The product is taken in 64 bits, since up to 255 times 255 << 23 does not fit in 32.
      const u32 expected = static_cast<u32>((u64{clamped} * referenceUnpremultiplyEntry(a)) >> 23);
      ASSERT_EQ(result, expected) << c << "/" << a;
      ASSERT_LE(result, 255u);
      if (a != 0) {
        // Because the reciprocal is truncated, the result may sit one below the exact integer
        // quotient, as in 100 over 100, which gives 254 against an exact 255. It may never sit
        // more than one below.
        const u32 exact = clamped * 255 / a;
        ASSERT_TRUE(result == exact || result + 1 == exact) << c << "/" << a;
      }
    }
  }
}

// For half alpha, 200 * 128 / 255 = 100.39, which rounds to 100.
const ChannelRuleRow kPremultiplyRows[] = {
    {"opaque_keeps_colour", 200, 255, 200},
    {"half_alpha_halves", 200, 128, 100},
    {"transparent_gives_zero", 255, 0, 0},
};

class PremultiplyTest : public RowTest<ChannelRuleRow> {};

ROW_TEST(PremultiplyTest, GivesTheDocumentedValue) {
  EXPECT_EQ(colorPremultiply8(GetParam().c, GetParam().a), GetParam().expected);
}

INSTANTIATE_ROWS(Values, PremultiplyTest, kPremultiplyRows);

// c * a is at most 65025, so it fits in u32 before the division in double. The rule must be that
// product over 255, rounded half up, for every pair.
TEST(ColorRules, PremultiplyRoundsTheProductOver255) {
  for (u32 a = 0; a < 256; ++a) {
    for (u32 c = 0; c < 256; ++c) {
      ASSERT_EQ(colorPremultiply8(c, a), referenceNearest(c * a / 255.0)) << c << "*" << a;
    }
  }
}

// The green weight is 0.7152 in float, and 255 * 0.7152 = 182.4 gives 182. Every grey must map to
// itself, so the three weights have to add up to exactly one step.
TEST(ColorRules, LuminanceWeights) {
  EXPECT_EQ(colorLuminance8(255, 255, 255), 255u);
  EXPECT_EQ(colorLuminance8(0, 255, 0), 182u);
  EXPECT_EQ(colorLuminance8(0, 0, 0), 0u);
  for (u32 v = 0; v < 256; ++v) EXPECT_EQ(colorLuminance8(v, v, v), v) << "grey " << v;
  EXPECT_FLOAT_EQ(colorLuminance(1.0f, 1.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(colorLuminance(0.0f, 1.0f, 0.0f), 0.7152f);
}

// ---------------------------------------------------------------------------
// Float colour rules.

TEST(ColorRules, FloatSrgbToLinearUsesTheStraightSegmentBelowTheThreshold) {
  // 6/255 is about 0.0235, below the 0.03928 threshold, so the result must be exactly x / 12.92.
  // The threshold itself still uses the straight segment, since the comparison is "<=".
  const f32 x = 6.0f / 255.0f;
  EXPECT_EQ(colorSrgbToLinear(x), x / 12.92f);
  EXPECT_EQ(colorSrgbToLinear(0.0f), 0.0f);
  EXPECT_EQ(colorSrgbToLinear(0.03928f), 0.03928f / 12.92f);
}

// 1001 evenly spaced inputs from 0 to 1. The reference runs in double but compares against the
// thresholds in float, as the rule sees them.
TEST(ColorRules, FloatCurvesFollowThePowersAboveTheThresholds) {
  for (int k = 0; k <= 1000; ++k) {
    const f32 x = static_cast<f32>(k) / 1000.0f;
    const double xd = x;
    const double lin = x <= 0.03928f ? xd / 12.92 : std::pow((xd + 0.0556) / 1.0556, 2.4);
    const double srgb = x <= 0.00304f ? 12.92 * xd : 1.0556 * std::pow(xd, 1.0 / 2.4) - 0.0556;
    EXPECT_NEAR(colorSrgbToLinear(x), lin, 1e-6) << x;
    EXPECT_NEAR(colorLinearToSrgb(x), srgb, 1e-6) << x;
    // The two curves invert each other closely.
    EXPECT_NEAR(colorLinearToSrgb(colorSrgbToLinear(x)), x, 2e-4) << x;
  }
  EXPECT_NEAR(colorSrgbToLinear(1.0f), 1.0f, 1e-6);
  EXPECT_NEAR(colorLinearToSrgb(1.0f), 1.0f, 1e-6);
}

// One case of colorFloatToChannel: input, channel width in bits, expected step. For example 0.5 at
// 8 bits is 128 and 0.49 at 1 bit rounds to 0.
struct FloatToChannelRow {
  const char* name;
  f32 x;
  i32 bits;
  u32 expected;
};
PRINT_ROW_BY_NAME(FloatToChannelRow)

const FloatToChannelRow kFloatToChannelRows[] = {
    {"one_8bit", 1.0f, 8, 255},          {"half_8bit_rounds_up", 0.5f, 8, 128},
    {"zero_8bit", 0.0f, 8, 0},           {"one_4bit", 1.0f, 4, 15},
    {"half_1bit", 0.5f, 1, 1},           {"just_below_half_1bit", 0.49f, 1, 0},
    {"one_5bit", 1.0f, 5, 31},           {"one_6bit", 1.0f, 6, 63},
    {"negative_saturates", -0.5f, 8, 0}, {"above_one_saturates", 2.0f, 8, 255},
    {"nan_is_zero", NAN, 8, 0},
};

class FloatToChannelTest : public RowTest<FloatToChannelRow> {};

// Each row is one case; together they cover saturation at both ends and a NaN input that gives 0.
ROW_TEST(FloatToChannelTest, RoundsToNearestStep) {
  EXPECT_EQ(colorFloatToChannel(GetParam().x, GetParam().bits), GetParam().expected);
}

INSTANTIATE_ROWS(Values, FloatToChannelTest, kFloatToChannelRows);

// The 8-bit conversion of paint colours takes a shortcut for channels in
// range: word for word the general conversion, on the rounding boundaries
// (each step's midpoint and the floats beside it), on the values beyond
// the range and on random values and bit patterns.
TEST(ColorChannel8Test, GivesTheGeneralConversionsValue) {
  // Signed zeros, NaNs of both signs, infinities, the float extremes, the smallest denormal and
  // values far outside the 0 to 1 range.
  std::vector<f32> values = {0.0f,    -0.0f,    1.0f,    -1.0f,    NAN,    -NAN, INFINITY, -INFINITY,
                             FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, 1e-45f, 3e9f, -3e9f};
  // For each step k from -2 to 258: the midpoint (k - 0.5) / 255, where rounding switches from k -
  // 1 to k, the nearest floats on either side of it, and k / 255 itself. The levels beyond 0 and
  // 255 cover saturation.
  for (int k = -2; k <= 258; ++k) {
    const f32 midpoint = (static_cast<f32>(k) - 0.5f) / 255.0f;
    values.push_back(midpoint);
    values.push_back(std::nextafter(midpoint, -INFINITY));
    values.push_back(std::nextafter(midpoint, INFINITY));
    values.push_back(static_cast<f32>(k) / 255.0f);
  }
  // Fixed seed, so any mismatch reproduces on every run.
  std::mt19937 rng(2201);
  std::uniform_real_distribution<f32> near(-0.25f, 1.25f);
  // 200000 uniform values just around 0 to 1, plus 200000 raw bit patterns, which include NaNs,
  // infinities and denormals.
  for (int i = 0; i < 200000; ++i) {
    values.push_back(near(rng));
    values.push_back(floatFromBits(static_cast<u32>(rng())));
  }
  int mismatches = 0;
  for (f32 x : values) {
    const u32 fast = colorChannel8(x);
    const u32 general = colorFloatToChannel(x, 8);
    // Every mismatch is counted, but only the first five are printed.
    if (fast != general && ++mismatches <= 5)
      ADD_FAILURE() << "x = " << x << " (bits " << std::hex << floatBits(x) << std::dec << "): " << fast << " vs "
                    << general;
  }
  EXPECT_EQ(mismatches, 0);
}

// The four channels of a colour are converted together when all are in
// range: word for word colorChannel8 of each, for colours whose channels
// are all near the rounding boundaries, all in range, or mixed with values
// out of range, NaN and random bit patterns.
TEST(ColorChannel8Test, FourChannelsAtOnceGiveEachChannelsValue) {
  std::mt19937 rng(2207);
  std::uniform_real_distribution<f32> inRange(0.0f, 1.0f);
  std::uniform_int_distribution<int> level(-2, 258);
  const f32 odd[] = {-0.0f, NAN, INFINITY, -INFINITY, 1.5f, -0.25f, FLT_MAX, -FLT_MIN, 1.0f, 0.0f};
  // Picks a random level from -2 to 258 and returns its rounding midpoint, or the float just below
  // or just above it, chosen by side 0, 1 or 2.
  const auto boundary = [&] {
    const f32 midpoint = (static_cast<f32>(level(rng)) - 0.5f) / 255.0f;
    const int side = static_cast<int>(rng() % 3);
    return side == 0 ? midpoint : std::nextafter(midpoint, side == 1 ? -INFINITY : INFINITY);
  };
  int mismatches = 0;
  int allInRange = 0;
  for (int i = 0; i < 300000; ++i) {
    // Colours cycle through four kinds: all channels at boundaries, all uniform in range, in range
    // with a 1-in-8 chance per channel of an odd value, and raw bit patterns.
    const int kind = i % 4;
    f32 color[4];
    for (f32& c : color) {
      const u32 pick = static_cast<u32>(rng() % 8);
      c = kind == 0   ? boundary()
          : kind == 1 ? inRange(rng)
          : kind == 2 ? (pick == 0 ? odd[rng() % std::size(odd)] : inRange(rng))
                      : floatFromBits(static_cast<u32>(rng()));
    }
    u32 channels[4];
    // The four-channel result is checked channel by channel against colorChannel8, which the test
    // above ties to the general conversion.
    colorToChannels8(channels, color);
    bool inside = true;
    for (int k = 0; k < 4; ++k) {
      // Counts colours whose four channels all round into 0 to 255. The last check requires more
      // than 100000 of the 300000 to be such colours.
      const f32 t = color[k] * 255.0f + 0.5f;
      inside = inside && t >= 0.0f && t < 256.0f;
      if (channels[k] != colorChannel8(color[k]) && ++mismatches <= 5)
        ADD_FAILURE() << "channel " << k << " = " << color[k] << ": " << channels[k] << " vs "
                      << colorChannel8(color[k]);
    }
    allInRange += inside ? 1 : 0;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(allInRange, 100000) << "most colours take the four-channel conversion";
}

// ---------------------------------------------------------------------------
// Channel depth change.

struct DepthRow {
  // fromBits[k] is the multiplier for a source of kSourceWidths[k] bits into dstBits bits.
  const char* name;
  int dstBits;
  u32 fromBits[5];  // sources of 1, 4, 5, 6 and 8 bits
};
PRINT_ROW_BY_NAME(DepthRow)

const DepthRow kDepthRows[] = {
    {"to_1_bit", 1, {256, 32, 16, 0, 2}},
    {"to_4_bits", 4, {3840, 256, 128, 64, 16}},
    {"to_5_bits", 5, {0, 530, 256, 128, 32}},
    {"to_6_bits", 6, {0, 1076, 521, 256, 64}},
    {"to_8_bits", 8, {65280, 4352, 2106, 1037, 256}},
};
// Source widths in the order of DepthRow::fromBits; the table is indexed by width minus one.
const int kSourceWidths[5] = {1, 4, 5, 6, 8};

class ChannelDepthTest : public RowTest<DepthRow> {};

ROW_TEST(ChannelDepthTest, RowHoldsTheDocumentedMultipliers) {
  const DepthRow& row = GetParam();
  for (int k = 0; k < 5; ++k) {
    // Entries are read as channelDepthTable[dst - 1][src - 1].
    EXPECT_EQ(channelDepthTable[row.dstBits - 1][kSourceWidths[k] - 1], row.fromBits[k]) << "from " << kSourceWidths[k];
  }
}

// Widening takes the smallest multiplier that maps the source maximum onto
// the destination maximum; narrowing keeps the top bits of every value.
ROW_TEST(ChannelDepthTest, NonZeroEntriesFollowTheRule) {
  // Widening 5 to 8 bits: 255 * 256 / 31 = 2105.8, rounded up to 2106, and 31 * 2106 >> 8 = 255.
  // Narrowing 8 to 4 bits: 2^(8 + 4 - 8) = 16, and v * 16 >> 8 = v >> 4.
  const int d = GetParam().dstBits;
  for (int s : kSourceWidths) {
    const u32 m = channelDepthTable[d - 1][s - 1];
    // A zero entry is a pair the table does not cover, such as 5 or 6 bits to 1, and is skipped.
    if (m == 0) continue;
    SCOPED_TRACE(testing::Message() << s << " to " << d << " bits");
    const u32 srcMax = (1u << s) - 1;
    const u32 dstMax = (1u << d) - 1;
    if (d >= s) {
      EXPECT_EQ(m, static_cast<u32>(std::ceil(dstMax * 256.0 / srcMax)));
      // channelDepthConvert takes the value, then the destination width, then the source width.
      EXPECT_EQ(channelDepthConvert(srcMax, d, s), dstMax);
      // One less than m must fall short of the maximum, which shows m is the smallest multiplier
      // that works.
      EXPECT_LT((srcMax * (m - 1)) >> 8, dstMax);
    } else {
      EXPECT_EQ(m, 1u << (8 + d - s));
      for (u32 v = 0; v <= srcMax; ++v) EXPECT_EQ(channelDepthConvert(v, d, s), v >> (s - d)) << v;
    }
  }
}

INSTANTIATE_ROWS(Rows, ChannelDepthTest, kDepthRows);

// Widths 2, 3 and 7 must be zero both as source and as destination, for every width from 1 to 8.
TEST(ChannelDepth, WidthsNoFormatUsesHaveNoEntries) {
  for (int other = 1; other <= 8; ++other) {
    for (int unused : {2, 3, 7}) {
      EXPECT_EQ(channelDepthTable[unused - 1][other - 1], 0u) << other << " to " << unused;
      EXPECT_EQ(channelDepthTable[other - 1][unused - 1], 0u) << unused << " to " << other;
    }
  }
}

TEST(ChannelDepth, WideningToEightBitsReachesFullRange) {
  // 16 * 2106 = 33696, and 33696 >> 8 = 131. From 1 bit, 1 * 65280 >> 8 = 255.
  EXPECT_EQ(channelDepthConvert(16, 8, 5), 131u);
  EXPECT_EQ(channelDepthConvert(31, 8, 5), 255u);
  EXPECT_EQ(channelDepthConvert(63, 8, 6), 255u);
  EXPECT_EQ(channelDepthConvert(15, 8, 4), 255u);
  EXPECT_EQ(channelDepthConvert(1, 8, 1), 255u);
  EXPECT_EQ(channelDepthConvert(0, 8, 5), 0u);
}

// ---------------------------------------------------------------------------
// 8-bit to 4-bit alpha.

TEST(ColorTables, Channel8To4RoundsToTheNearestStep) {
  for (int i = 0; i < 256; ++i) {
    // The rounded value of i * 15 / 255, that is i / 17. Entry 8 gives 0.47, which rounds to 0;
    // entry 9 gives 0.53, which rounds to 1; entry 25 gives 1.47 and entry 26 gives 1.53, so the
    // step to 2 comes at 26.
    EXPECT_EQ(channel8To4Table[i], referenceNearest(i * 15 / 255.0)) << i;
  }
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(channel8To4Table[i], 0) << i;
  for (int i = 9; i <= 25; ++i) EXPECT_EQ(channel8To4Table[i], 1) << i;
  EXPECT_EQ(channel8To4Table[26], 2);
  EXPECT_EQ(channel8To4Table[255], 15);
}

// ---------------------------------------------------------------------------
// Dithering.

// The order-16 Bayer value from the bits of row and column: the lowest bit
// pair selects the most significant base-4 digit.
u32 referenceBayer16(int row, int column) {
  // The order-2 Bayer pattern, indexed by one bit of the row and one bit of the column.
  static const u32 kBase[2][2] = {{0, 2}, {3, 1}};
  u32 value = 0;
  // Bit 0 is added first and then multiplied by 4 three more times, so it ends up as the most
  // significant base-4 digit. Row 0, column 1 gives 2 * 64 = 128, and row 1, column 0 gives 3 * 64
  // = 192, as in the documented rows.
  for (int bit = 0; bit < 4; ++bit) value = value * 4 + kBase[(row >> bit) & 1][(column >> bit) & 1];
  return value;
}

TEST(Dither, MatrixIsTheBayerMatrixWithoutItsExtremes) {
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      u32 expected = referenceBayer16(r, c);
      // The Bayer 0 and 255 are moved inward to 1 and 254.
      if (expected == 0) expected = 1;
      if (expected == 255) expected = 254;
      EXPECT_EQ(ditherMatrix[r][c], expected) << r << "," << c;
      // A threshold test "entry < v" is never true for 0 and always for 255.
      EXPECT_GE(ditherMatrix[r][c], 1);
      EXPECT_LE(ditherMatrix[r][c], 254);
    }
  }
}

TEST(Dither, MatrixDocumentedRows) {
  // Entry 0 is 1 rather than the Bayer 0, because that extreme was moved inward.
  const u8 firstRow[16] = {1, 128, 32, 160, 8, 136, 40, 168, 2, 130, 34, 162, 10, 138, 42, 170};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(ditherMatrix[0][c], firstRow[c]) << c;
  const u8 secondRowStart[4] = {192, 64, 224, 96};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(ditherMatrix[1][c], secondRowStart[c]) << c;
}

struct NoiseRow {
  // channel selects the red, green or blue noise table, numbered 0, 1 and 2; firstRow is its fixed
  // top row.
  const char* name;
  int channel;
  u8 firstRow[16];
};
PRINT_ROW_BY_NAME(NoiseRow)

const NoiseRow kNoiseRows[] = {
    {"red", 0, {192, 11, 183, 125, 26, 145, 44, 244, 8, 168, 139, 38, 174, 27, 141, 43}},
    {"green", 1, {184, 63, 169, 99, 204, 70, 111, 179, 62, 231, 101, 206, 132, 85, 237, 109}},
    {"blue", 2, {23, 233, 121, 159, 89, 149, 46, 82, 157, 122, 24, 150, 52, 226, 61, 143}},
};

class DitherNoiseTest : public RowTest<NoiseRow> {};

ROW_TEST(DitherNoiseTest, FirstRowIsFixed) {
  const NoiseRow& row = GetParam();
  for (int c = 0; c < 16; ++c) EXPECT_EQ(ditherNoiseTables[row.channel][0][c], row.firstRow[c]) << c;
}

ROW_TEST(DitherNoiseTest, TableIsAPermutation) {
  // Each 16 by 16 noise table must hold every value from 0 to 255 exactly once.
  int seen[256] = {};
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) ++seen[ditherNoiseTables[GetParam().channel][r][c]];
  }
  for (int v = 0; v < 256; ++v) EXPECT_EQ(seen[v], 1) << "value " << v;
}

INSTANTIATE_ROWS(Channels, DitherNoiseTest, kNoiseRows);

// ---------------------------------------------------------------------------
// Lookup channel shifts.

TEST(LookupChannelShift, RgbaTexelPositions) {
  const struct {
    const char* name;
    i32 channel;
    i32 shift;
  } rows[] = {
      {"blue", VG_BLUE, 8}, {"green", VG_GREEN, 16}, {"red", VG_RED, 24}, {"unused_3", 3, 0},
      {"unused_5", 5, 0},   {"unused_6", 6, 0},      {"unused_7", 7, 0},
  };
  // The table is indexed by the channel value minus 2. The unused channel values must read as
  // shift 0.
  for (const auto& row : rows) EXPECT_EQ(lookupChannelShiftTable[row.channel - 2], row.shift) << row.name;
  // The shifts select the same bytes as the RGBA descriptor's channels.
  const PixelFormatDescriptor& rgba = *pixelFormatDescriptor(VG_sRGBA_8888);
  // The red, green and blue shifts must equal those of the sRGBA_8888 descriptor, so a lookup
  // texel and a packed RGBA pixel select the same bytes.
  EXPECT_EQ(lookupChannelShiftTable[VG_RED - 2], rgba.redShift);
  EXPECT_EQ(lookupChannelShiftTable[VG_GREEN - 2], rgba.greenShift);
  EXPECT_EQ(lookupChannelShiftTable[VG_BLUE - 2], rgba.blueShift);
}

}  // namespace
