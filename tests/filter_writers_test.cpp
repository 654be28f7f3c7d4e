// The filter writers below the API: every (format, kind) writer against a
// model of the storing rule written here from the colour curves and the
// channel layouts, under every channel mask, at every root column of the
// sub-byte formats and over long rows; the table the writers live in; and
// the documented points of the rule as plain numbers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pixels/filter_writers.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// The model

// The colour curves to the nearest step, in double precision.
struct ModelCurves {
  u32 toSrgb[256];
  u32 toLinear[256];
};

const ModelCurves& modelCurves() {
  static const ModelCurves curves = [] {
    ModelCurves c{};
    for (int i = 0; i < 256; ++i) {
      const double x = i / 255.0;
      const double g = x <= 0.00304 ? 12.92 * x : 1.0556 * std::pow(x, 1.0 / 2.4) - 0.0556;
      const double h = x <= 0.03928 ? x / 12.92 : std::pow((x + 0.0556) / 1.0556, 2.4);
      c.toSrgb[i] = static_cast<u32>(std::floor(255.0 * g + 0.5));
      c.toLinear[i] = static_cast<u32>(std::floor(255.0 * h + 0.5));
    }
    return c;
  }();
  return curves;
}

u32 modelUnpremultiply(u32 c, u32 a) { return a == 0 ? 0 : static_cast<u32>((c * ((u64{255} << 23) / a)) >> 23); }
u32 modelPremultiply(u32 c, u32 a) { return (c * a + ((c * a + 128) >> 8) + 128) >> 8; }

struct ModelColour {
  u32 c[3];  // red, green, blue
  u32 a;
};

// A working word of a kind brought into a destination's colour space.
ModelColour modelToSpace(u32 word, int kind, bool dstLinear, bool dstPremultiplied) {
  const bool kindLinear = (kind & 2) != 0;
  const bool kindPremultiplied = (kind & 1) != 0;
  ModelColour m{{word >> 24, (word >> 16) & 255, (word >> 8) & 255}, word & 255};
  if (kindPremultiplied && dstPremultiplied && kindLinear == dstLinear) return m;
  for (u32& c : m.c) {
    if (kindPremultiplied) c = modelUnpremultiply(c, m.a);
    if (kindLinear != dstLinear) c = kindLinear ? modelCurves().toSrgb[c] : modelCurves().toLinear[c];
    if (dstPremultiplied) c = modelPremultiply(c, m.a);
  }
  return m;
}

// Linear luminance of a word of a kind.
u32 modelLuminance(u32 word, int kind) {
  const ModelColour m = modelToSpace(word, kind, true, false);
  return (13933 * m.c[0] + 46871 * m.c[1] + 4732 * m.c[2]) >> 16;
}

bool destIsLinear(VGImageFormat format) {
  const int base = format & 15;
  return base == VG_lRGBX_8888 || base == VG_lRGBA_8888 || base == VG_lRGBA_8888_PRE || base == VG_lL_8 ||
         base == VG_BW_1;
}
bool destIsX(VGImageFormat format) {
  const int base = format & 15;
  return base == VG_sRGBX_8888 || base == VG_lRGBX_8888;
}

u32 fieldReplaced(u32 pixel, const ChannelField& f, u32 value) {
  const u32 mask = ((1u << f.bits) - 1) << f.shift;
  return (pixel & ~mask) | ((value << f.shift) & mask);
}

// The stored value of a pixel (its word, byte, nibble or bit) after a writer
// of `kind` stored `word` over `old` under the channel mask.
u32 modelPixel(VGImageFormat format, int kind, u32 word, u32 old, int mask) {
  const int base = format & 15;
  const u32 a = word & 255;
  switch (base) {
    case VG_sL_8:
      return modelCurves().toSrgb[modelLuminance(word, kind)];
    case VG_lL_8:
      return modelLuminance(word, kind);
    case VG_BW_1:
      return modelLuminance(word, kind) >= 128 ? 1 : 0;
    case VG_A_8:
      return (mask & VG_ALPHA) ? a : old;
    case VG_A_1:
      return (mask & VG_ALPHA) ? (a >= 128 ? 1 : 0) : old;
    case VG_A_4:
      return (mask & VG_ALPHA) ? (a * 30 + 255) / 510 : old;  // a x 15 / 255 to nearest
    default:
      break;
  }
  const FormatChannels layout = formatChannels(format);
  const ModelColour m = modelToSpace(word, kind, destIsLinear(format), layout.premultiplied);
  const ChannelField* colour[3] = {&layout.red, &layout.green, &layout.blue};
  const int colourBits[3] = {VG_RED, VG_GREEN, VG_BLUE};
  u32 pixel = old;
  for (int k = 0; k < 3; ++k) {
    if (mask & colourBits[k]) pixel = fieldReplaced(pixel, *colour[k], m.c[k] >> (8 - colour[k]->bits));
  }
  if (destIsX(format)) pixel = fieldReplaced(pixel, layout.alpha, 255);
  if (layout.hasAlpha && (mask & VG_ALPHA)) pixel = fieldReplaced(pixel, layout.alpha, a >> (8 - layout.alpha.bits));
  return pixel;
}

// ---------------------------------------------------------------------------
// Rows of storage

u32 pixelAt(VGImageFormat format, const std::vector<u8>& row, i64 x) {
  switch (imageFormatBits(format)) {
    case 32: {
      u32 w;
      std::memcpy(&w, row.data() + 4 * x, 4);
      return w;
    }
    case 16: {
      u16 w;
      std::memcpy(&w, row.data() + 2 * x, 2);
      return w;
    }
    case 8:
      return row[x];
    case 4:
      return (row[x >> 1] >> (4 * (x & 1))) & 15u;
    default:
      return (row[x >> 3] >> (x & 7)) & 1u;
  }
}

void pixelSet(VGImageFormat format, std::vector<u8>* row, i64 x, u32 v) {
  switch (imageFormatBits(format)) {
    case 32:
      std::memcpy(row->data() + 4 * x, &v, 4);
      return;
    case 16: {
      const u16 w = static_cast<u16>(v);
      std::memcpy(row->data() + 2 * x, &w, 2);
      return;
    }
    case 8:
      (*row)[x] = static_cast<u8>(v);
      return;
    case 4: {
      const int s = 4 * static_cast<int>(x & 1);
      (*row)[x >> 1] = static_cast<u8>(((*row)[x >> 1] & ~(15 << s)) | (v << s));
      return;
    }
    default: {
      const int s = static_cast<int>(x & 7);
      (*row)[x >> 3] = static_cast<u8>(((*row)[x >> 3] & ~(1 << s)) | (v << s));
      return;
    }
  }
}

// Storage for root columns 0 .. x0 + n + 8 of random bytes.
std::vector<u8> randomRow(VGImageFormat format, i64 x0, size_t n, std::mt19937* rng) {
  const size_t bytes = (static_cast<size_t>(x0) + n + 8) * static_cast<size_t>(imageFormatBits(format)) / 8 + 4;
  std::vector<u8> row(bytes);
  for (u8& b : row) b = static_cast<u8>((*rng)());
  return row;
}

// The row after the model stores the words from root column x0.
std::vector<u8> modelRow(VGImageFormat format, int kind, std::vector<u8> row, i64 x0, const std::vector<u32>& words,
                         int mask) {
  for (size_t i = 0; i < words.size(); ++i) {
    const i64 x = x0 + static_cast<i64>(i);
    pixelSet(format, &row, x, modelPixel(format, kind, words[i], pixelAt(format, row, x), mask));
  }
  return row;
}

const FilterWriterTable& writerTable() {
  static const FilterWriterTable table = [] {
    FilterWriterTable t;
    filterWritersInit(&t);
    return t;
  }();
  return table;
}

// The row after the library's writer stores the words from root column x0.
std::vector<u8> writtenRow(VGImageFormat format, int kind, std::vector<u8> row, i64 x0, const std::vector<u32>& words,
                           int mask) {
  const FilterRowWriter writer = filterWriterFor(&writerTable(), format, kind);
  if (writer == nullptr) {
    ADD_FAILURE() << "no writer for format " << format << " kind " << kind;
    return row;
  }
  writer(row.data(), x0, words.data(), static_cast<i32>(words.size()), mask);
  return row;
}

// Describes the first pixel at which two rows differ (the rows are equal
// when the result is empty).
std::string rowDifference(VGImageFormat format, const std::vector<u8>& got, const std::vector<u8>& want,
                          const std::vector<u32>& words, i64 x0) {
  if (got == want) return {};
  const i64 pixels = static_cast<i64>(got.size()) * 8 / imageFormatBits(format);
  for (i64 x = 0; x < pixels; ++x) {
    if (pixelAt(format, got, x) == pixelAt(format, want, x)) continue;
    std::ostringstream text;
    text << "root column " << x << ": got 0x" << std::hex << pixelAt(format, got, x) << ", want 0x"
         << pixelAt(format, want, x);
    const i64 i = x - x0;
    if (i >= 0 && i < static_cast<i64>(words.size())) text << " for word 0x" << words[static_cast<size_t>(i)];
    return text.str();
  }
  return "rows differ outside whole pixels";
}

// ---------------------------------------------------------------------------
// Words

constexpr int kKinds = 4;
const char* const kKindNames[kKinds] = {"srgb", "srgb_pre", "linear", "linear_pre"};

// A working word of a kind: straight colour as it is, premultiplied colour
// multiplied by alpha, so that no colour exceeds its alpha.
u32 wordOf(int kind, u32 r, u32 g, u32 b, u32 a) {
  if (kind & 1) r = modelPremultiply(r, a), g = modelPremultiply(g, a), b = modelPremultiply(b, a);
  return (r << 24) | (g << 16) | (b << 8) | a;
}

// A random word of a kind; a premultiplied one keeps colour within alpha.
u32 randomWord(int kind, std::mt19937* rng) {
  const u32 a = (*rng)() & 255;
  u32 c[3];
  for (u32& v : c) v = (kind & 1) ? (*rng)() % (a + 1) : (*rng)() & 255;
  return (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | a;
}

// Colours that reach every step of the rule (greys 187 and 188 straddle the
// 1-bit luminance threshold from sRGB, 127 and 128 from linear) at alphas 0,
// 1, 128 and 255, then random words.
std::vector<u32> sampleWords(int kind, u32 seed) {
  static const u32 kColours[][3] = {{0, 0, 0},       {255, 255, 255}, {187, 187, 187}, {188, 188, 188},
                                    {127, 127, 127}, {128, 128, 128}, {200, 100, 50},  {13, 250, 77},
                                    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {1, 2, 3}};
  std::vector<u32> words;
  for (u32 a : {0u, 1u, 128u, 255u}) {
    for (const auto& c : kColours) words.push_back(wordOf(kind, c[0], c[1], c[2], a));
  }
  std::mt19937 rng(seed);
  for (int i = 0; i < 64; ++i) words.push_back(randomWord(kind, &rng));
  return words;
}

// ---------------------------------------------------------------------------
// Every writer against the model

struct WriterRow {
  std::string name;
  VGImageFormat format;
  int kind;
};

std::vector<WriterRow> everyWriter() {
  static const char* const kBase[15] = {"sRGBX_8888", "sRGBA_8888", "sRGBA_8888_PRE", "sRGB_565",   "sRGBA_5551",
                                        "sRGBA_4444", "sL_8",       "lRGBX_8888",     "lRGBA_8888", "lRGBA_8888_PRE",
                                        "lL_8",       "A_8",        "BW_1",           "A_1",        "A_4"};
  static const char* const kOrder[4] = {"", "_argb", "_bgra", "_abgr"};
  std::vector<WriterRow> rows;
  for (VGImageFormat format : everyImageFormat()) {
    for (int kind = 0; kind < kKinds; ++kind) {
      rows.push_back(
          {std::string(kBase[format & 15]) + kOrder[(format >> 6) & 3] + "_from_" + kKindNames[kind], format, kind});
    }
  }
  return rows;
}

class FilterRowWriterTest : public RowTest<WriterRow> {};

// Sample words under all sixteen channel masks (0, single bits, 15 and the
// rest) over random storage, from an odd root column.
ROW_TEST(FilterRowWriterTest, StoresTheRuleUnderEveryMask) {
  const WriterRow& row = GetParam();
  std::mt19937 rng(static_cast<u32>(row.format * 4 + row.kind));
  const std::vector<u32> words = sampleWords(row.kind, static_cast<u32>(row.format));
  for (int mask = 0; mask < 16; ++mask) {
    const i64 x0 = 3;
    const std::vector<u8> before = randomRow(row.format, x0, words.size(), &rng);
    const std::vector<u8> got = writtenRow(row.format, row.kind, before, x0, words, mask);
    const std::vector<u8> want = modelRow(row.format, row.kind, before, x0, words, mask);
    EXPECT_EQ(rowDifference(row.format, got, want, words, x0), "") << "mask " << mask;
  }
}

// Short runs from every root column of a byte and beyond: the sub-byte
// formats address pixels by root column, and nothing beside the run moves.
ROW_TEST(FilterRowWriterTest, StartsAtAnyRootColumn) {
  const WriterRow& row = GetParam();
  std::mt19937 rng(static_cast<u32>(row.format * 4 + row.kind + 7));
  for (i64 x0 = 0; x0 < 18; ++x0) {
    for (size_t n : {size_t{1}, size_t{2}, size_t{5}, size_t{8}, size_t{13}}) {
      std::vector<u32> words(n);
      for (u32& w : words) w = randomWord(row.kind, &rng);
      const int mask = static_cast<int>(rng() & 15) | ((x0 & 1) ? VG_ALPHA : 0);
      const std::vector<u8> before = randomRow(row.format, x0, n, &rng);
      const std::vector<u8> got = writtenRow(row.format, row.kind, before, x0, words, mask);
      const std::vector<u8> want = modelRow(row.format, row.kind, before, x0, words, mask);
      EXPECT_EQ(rowDifference(row.format, got, want, words, x0), "") << "x0 " << x0 << " n " << n << " mask " << mask;
    }
  }
}

// Rows long enough for every vector path (with and without AVX2), at
// aligned and unaligned starts, whole words (mask 15) and kept channels.
ROW_TEST(FilterRowWriterTest, LongRowsMatchTheModel) {
  const WriterRow& row = GetParam();
  std::mt19937 rng(static_cast<u32>(row.format * 4 + row.kind + 11));
  std::vector<u32> words(kSanitizedBuild ? 301 : 1031);
  for (u32& w : words) w = randomWord(row.kind, &rng);
  for (bool avx2 : {true, false}) {
    std::optional<WithoutAvx2> scalar;
    if (!avx2) scalar.emplace();
    for (i64 x0 : {i64{0}, i64{5}}) {
      for (int mask : {15, 7, 14, 9}) {
        const std::vector<u8> before = randomRow(row.format, x0, words.size(), &rng);
        const std::vector<u8> got = writtenRow(row.format, row.kind, before, x0, words, mask);
        const std::vector<u8> want = modelRow(row.format, row.kind, before, x0, words, mask);
        EXPECT_EQ(rowDifference(row.format, got, want, words, x0), "")
            << "x0 " << x0 << " mask " << mask << (avx2 ? "" : " without AVX2");
      }
    }
  }
}

INSTANTIATE_ROWS(EveryWriter, FilterRowWriterTest, everyWriter());

// ---------------------------------------------------------------------------
// The documented points of the rule, as numbers

struct PointRow {
  const char* name;
  VGImageFormat format;
  int kind;
  u32 word;
  u32 old;  // the stored pixel before
  int mask;
  u32 expected;
};

const PointRow kPointRows[] = {
    {"bw1_linear_grey_127_clears", VG_BW_1, 2, 0x7F7F7FFF, 1, 15, 0},
    {"bw1_linear_grey_128_sets_under_mask_0", VG_BW_1, 2, 0x808080FF, 0, 0, 1},
    {"bw1_srgb_grey_187_clears", VG_BW_1, 0, 0xBBBBBBFF, 1, 15, 0},
    {"bw1_srgb_grey_188_sets", VG_BW_1, 0, 0xBCBCBCFF, 0, 15, 1},
    {"ll8_green_under_mask_0", VG_lL_8, 2, 0x00FF00FF, 7, 0, 182},
    {"sl8_white_premultiplied", VG_sL_8, 1, 0xFFFFFFFF, 7, 15, 255},
    {"x_byte_under_mask_0", VG_sRGBX_8888, 0, 0x11223344, 0x55667700, 0, 0x556677FF},
    {"x_byte_of_xrgb_with_alpha_0", VG_sXRGB_8888, 0, 0x11223300, 0x00AABBCC, 15, 0xFF112233},
    {"half_white_divided_back", VG_sRGBA_8888, 1, 0x80808080, 0, 15, 0xFFFFFF80},
    {"straight_200_at_128_premultiplied", VG_sRGBA_8888_PRE, 0, 0xC8C8C880, 0, 15, 0x64646480},
    {"srgb_premultiplied_kept", VG_sRGBA_8888_PRE, 1, 0x40302080, 0, 15, 0x40302080},
    {"linear_premultiplied_kept_abgr", VG_lABGR_8888_PRE, 3, 0x40302080, 0, 15, 0x80203040},
    {"red_only_keeps_the_rest", VG_sRGBA_8888, 0, 0x11223344, 0x55667788, VG_RED, 0x11667788},
    {"alpha_only_keeps_colour", VG_sBGRA_8888, 0, 0x11223344, 0x55667788, VG_ALPHA, 0x55667744},
    {"rgb565_narrows", VG_sRGB_565, 0, 0xFF8008FF, 0, 15, 0xFC01},
    {"bgr565_narrows", VG_sBGR_565, 0, 0xFF8008FF, 0, 15, 0x0C1F},
    {"rgba5551_alpha_128", VG_sRGBA_5551, 0, 0x00000080, 0, 15, 0x0001},
    {"rgba5551_alpha_127", VG_sRGBA_5551, 0, 0x0000007F, 1, 15, 0x0000},
    {"argb1555_alpha_in_bit_15", VG_sARGB_1555, 0, 0x00000080, 0, 15, 0x8000},
    {"rgba4444_alpha_9_drops", VG_sRGBA_4444, 0, 0xFFFFFF09, 0, 15, 0xFFF0},
    {"a4_alpha_9_to_nearest", VG_A_4, 0, 0x00000009, 0, 15, 1},
    {"a4_without_alpha_kept", VG_A_4, 0, 0x000000FF, 5, 14, 5},
    {"a1_alpha_128", VG_A_1, 0, 0x00000080, 0, VG_ALPHA, 1},
    {"a1_alpha_127", VG_A_1, 0, 0x0000007F, 1, VG_ALPHA, 0},
    {"a8_without_alpha_kept", VG_A_8, 0, 0xFFFFFF80, 9, 14, 9},
    {"a8_alpha", VG_A_8, 3, 0x01020380, 9, 15, 0x80},
};

class FilterRowWriterPointTest : public RowTest<PointRow> {};

ROW_TEST(FilterRowWriterPointTest, StoresTheDocumentedValue) {
  const PointRow& p = GetParam();
  std::vector<u8> before(8, 0);
  pixelSet(p.format, &before, 0, p.old);
  const std::vector<u8> got = writtenRow(p.format, p.kind, before, 0, {p.word}, p.mask);
  EXPECT_EQ(pixelAt(p.format, got, 0), p.expected);
}

INSTANTIATE_ROWS(RulePoints, FilterRowWriterPointTest, kPointRows);

// ---------------------------------------------------------------------------
// The table

// Stands in the slots before the table is filled.
void strayWriter(u8*, i64, const u32*, i32, i32) {}

TEST(FilterRowWriterTable, HoldsFourWritersForEveryImageFormatAndNothingElse) {
  FilterWriterTable table;
  for (FilterRowWriter& w : table.writers) w = &strayWriter;
  filterWritersInit(&table);
  const std::vector<VGImageFormat>& formats = everyImageFormat();
  for (int format = -2; format < 260; ++format) {
    const bool isImageFormat = std::find(formats.begin(), formats.end(), format) != formats.end();
    for (int kind = -1; kind <= kKinds; ++kind) {
      const bool expected = isImageFormat && kind >= 0 && kind < kKinds;
      EXPECT_EQ(filterWriterFor(&table, format, kind) != nullptr, expected) << "format " << format << " kind " << kind;
    }
  }
  int filled = 0;
  for (FilterRowWriter w : table.writers) {
    filled += w != nullptr ? 1 : 0;
    EXPECT_NE(w, &strayWriter);
  }
  EXPECT_EQ(filled, 160);
}

// A context is made with the same writers.
class FilterRowWriterContextTest : public CurrentContextTest {};

TEST_F(FilterRowWriterContextTest, ContextHasTheWriterTable) {
  ASSERT_NE(ctx(), nullptr);
  for (u32 slot = 0; slot < kFilterWriterSlots; ++slot) {
    EXPECT_EQ(ctx()->filterWriters.writers[slot], writerTable().writers[slot]) << "slot " << slot;
  }
}

}  // namespace
