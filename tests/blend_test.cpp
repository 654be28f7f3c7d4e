// The blend arithmetic of every blend mode: the blend index, the shared byte
// arithmetic, blendPixel and blendPixelStencil, and the per-mode policies the
// span fillers inline. The blends are internal: no entry point returns one
// pixel's blend without the coverage and paint machinery around it, so they
// are tested directly, and every worked result of the normal blend is drawn
// once more through vgDrawPath, where the paint colour and the surface
// pixels can give its words.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>

#include "pixels/blend_modes.h"
#include "pixels/blend_arithmetic.h"
#include "test_support.h"

namespace {

std::string hexWord(u32 word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

constexpr u32 pixel(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }

u32 byteOf(u32 word, u32 shift) { return (word >> shift) & 0xFFu; }

// ---------------------------------------------------------------------------
// The policies, listed here by name against their mode values rather than
// through the library's own list, so that a policy filed under the wrong
// index shows.

struct PolicyRow {
  const char* name;
  i32 mode;
  i32 index;
  bool draws;
  BlendFunction blend;
  BlendStencilFunction blendStencil;
};

template <class P>
PolicyRow policyRow(const char* name, i32 mode) {
  return PolicyRow{name, mode, P::kIndex, P::kDraws, &P::blend, &P::blendStencil};
}

const PolicyRow kPolicies[] = {
    policyRow<BlendSrc>("Src", VG_BLEND_SRC),
    policyRow<BlendSrcOver>("SrcOver", VG_BLEND_SRC_OVER),
    policyRow<BlendDstOver>("DstOver", VG_BLEND_DST_OVER),
    policyRow<BlendSrcIn>("SrcIn", VG_BLEND_SRC_IN),
    policyRow<BlendDstIn>("DstIn", VG_BLEND_DST_IN),
    policyRow<BlendMultiply>("Multiply", VG_BLEND_MULTIPLY),
    policyRow<BlendScreen>("Screen", VG_BLEND_SCREEN),
    policyRow<BlendDarken>("Darken", VG_BLEND_DARKEN),
    policyRow<BlendLighten>("Lighten", VG_BLEND_LIGHTEN),
    policyRow<BlendAdditive>("Additive", VG_BLEND_ADDITIVE),
    policyRow<BlendClear>("Clear", VG_BLEND_CLEAR_BRL),
    policyRow<BlendDst>("Dst", VG_BLEND_DST_BRL),
    policyRow<BlendSrcOut>("SrcOut", VG_BLEND_SRC_OUT_BRL),
    policyRow<BlendDstOut>("DstOut", VG_BLEND_DST_OUT_BRL),
    policyRow<BlendSrcAtop>("SrcAtop", VG_BLEND_SRC_ATOP_BRL),
    policyRow<BlendDstAtop>("DstAtop", VG_BLEND_DST_ATOP_BRL),
    policyRow<BlendXor>("Xor", VG_BLEND_XOR_BRL),
    policyRow<BlendOverlay>("Overlay", VG_BLEND_OVERLAY_BRL),
    policyRow<BlendColorDodge>("ColorDodge", VG_BLEND_COLOR_DODGE_BRL),
    policyRow<BlendColorBurn>("ColorBurn", VG_BLEND_COLOR_BURN_BRL),
    policyRow<BlendHardLight>("HardLight", VG_BLEND_HARD_LIGHT_BRL),
    policyRow<BlendSoftLight>("SoftLight", VG_BLEND_SOFT_LIGHT_BRL),
    policyRow<BlendDifference>("Difference", VG_BLEND_DIFFERENCE_BRL),
    policyRow<BlendExclusion>("Exclusion", VG_BLEND_EXCLUSION_BRL),
};

const PolicyRow& policyOf(i32 mode) {
  for (const PolicyRow& row : kPolicies) {
    if (row.mode == mode) return row;
  }
  ADD_FAILURE() << "no policy for mode " << mode;
  return kPolicies[0];
}

// Random words: any bit pattern, or a valid premultiplied colour (no colour
// byte above alpha) with the alphas that matter most drawn often.
struct WordSource {
  std::mt19937 engine;
  explicit WordSource(u32 seed) : engine(seed) {}

  u32 any() { return static_cast<u32>(engine()); }
  u32 byte() { return static_cast<u32>(engine()) & 0xFFu; }
  u32 premultiplied() {
    static const u32 kAlphas[] = {0, 1, 127, 128, 254, 255};
    const u32 pick = byte();
    const u32 alpha = pick < 96 ? kAlphas[pick % 6] : byte();
    return pixel(alpha, byte() % (alpha + 1), byte() % (alpha + 1), byte() % (alpha + 1));
  }
  u32 opaque() { return 0xFF000000u | (any() & 0x00FFFFFFu); }
};

bool isPremultiplied(u32 word) {
  const u32 alpha = word >> 24;
  return byteOf(word, 16) <= alpha && byteOf(word, 8) <= alpha && byteOf(word, 0) <= alpha;
}

constexpr int kRandomRounds = 20000;

// ---------------------------------------------------------------------------
// Blend index

struct IndexCase {
  const char* name;
  i32 mode;
  i32 index;  // -1: no blend mode
  const char* word;
};

const IndexCase kIndexCases[] = {
    {"src", VG_BLEND_SRC, 0, "Src"},
    {"src_over", VG_BLEND_SRC_OVER, 1, "SrcOver"},
    {"dst_over", VG_BLEND_DST_OVER, 2, "DstOver"},
    {"src_in", VG_BLEND_SRC_IN, 3, "SrcIn"},
    {"dst_in", VG_BLEND_DST_IN, 4, "DstIn"},
    {"multiply", VG_BLEND_MULTIPLY, 5, "Multiply"},
    {"screen", VG_BLEND_SCREEN, 6, "Screen"},
    {"darken", VG_BLEND_DARKEN, 7, "Darken"},
    {"lighten", VG_BLEND_LIGHTEN, 8, "Lighten"},
    {"additive", VG_BLEND_ADDITIVE, 9, "Additive"},
    {"clear", VG_BLEND_CLEAR_BRL, 10, "Clear"},
    {"dst", VG_BLEND_DST_BRL, 11, "Dst"},
    {"src_out", VG_BLEND_SRC_OUT_BRL, 12, "SrcOut"},
    {"dst_out", VG_BLEND_DST_OUT_BRL, 13, "DstOut"},
    {"src_atop", VG_BLEND_SRC_ATOP_BRL, 14, "SrcAtop"},
    {"dst_atop", VG_BLEND_DST_ATOP_BRL, 15, "DstAtop"},
    {"xor", VG_BLEND_XOR_BRL, 16, "Xor"},
    {"overlay", VG_BLEND_OVERLAY_BRL, 17, "Overlay"},
    {"color_dodge", VG_BLEND_COLOR_DODGE_BRL, 18, "ColorDodge"},
    {"color_burn", VG_BLEND_COLOR_BURN_BRL, 19, "ColorBurn"},
    {"hard_light", VG_BLEND_HARD_LIGHT_BRL, 20, "HardLight"},
    {"soft_light", VG_BLEND_SOFT_LIGHT_BRL, 21, "SoftLight"},
    {"difference", VG_BLEND_DIFFERENCE_BRL, 22, "Difference"},
    {"exclusion", VG_BLEND_EXCLUSION_BRL, 23, "Exclusion"},
    {"below_the_standard_modes", 0x1FFF, -1, nullptr},
    {"after_additive", 0x200A, -1, nullptr},
    {"before_clear", 0x208F, -1, nullptr},
    {"after_exclusion", 0x209E, -1, nullptr},
    {"zero", 0, -1, nullptr},
    {"negative", -1, -1, nullptr},
    {"standard_value_in_high_bits", 0x10002000, -1, nullptr},
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << "mode 0x" << std::hex << c.mode; }

class BlendIndexTest : public RowTest<IndexCase> {};

ROW_TEST(BlendIndexTest, MapsModeToIndex) {
  const IndexCase& c = GetParam();
  EXPECT_EQ(blendIndex(c.mode), c.index);
  if (c.index < 0) return;
  EXPECT_EQ(blendModeFromIndex(c.index), c.mode);
  EXPECT_STREQ(kBlendModeWords[c.index], c.word);
  const PolicyRow& policy = policyOf(c.mode);
  EXPECT_EQ(policy.index, c.index) << policy.name;
  EXPECT_EQ(policy.draws, c.index != kBlendIndexClear && c.index != kBlendIndexDst) << policy.name;
}

INSTANTIATE_ROWS(Blend, BlendIndexTest, kIndexCases);

TEST(BlendIndex, PolicyLookupByIndexAgreesWithTheNamedPolicies) {
  static_assert(BlendPolicyAt<kBlendIndexSrc>::kMode == VG_BLEND_SRC);
  static_assert(BlendPolicyAt<kBlendIndexAdditive>::kMode == VG_BLEND_ADDITIVE);
  static_assert(BlendPolicyAt<kBlendIndexClear>::kMode == VG_BLEND_CLEAR_BRL);
  static_assert(BlendPolicyAt<kBlendIndexExclusion>::kMode == VG_BLEND_EXCLUSION_BRL);
  EXPECT_EQ(&BlendPolicyAt<kBlendIndexColorBurn>::blend, &BlendColorBurn::blend);
  EXPECT_EQ(&BlendPolicyAt<kBlendIndexSoftLight>::blendStencil, &BlendSoftLight::blendStencil);
  EXPECT_EQ(&BlendPolicyAt<kBlendIndexDstAtop>::blend, &BlendDstAtop::blend);
}

// ---------------------------------------------------------------------------
// Shared byte arithmetic

TEST(BlendArithmetic, MulDiv255IsTheRoundedQuotientForEveryPairOfBytes) {
  for (u32 x = 0; x < 256; ++x) {
    for (u32 a = 0; a < 256; ++a) {
      const u32 rounded = (2 * x * a + 255) / 510;  // x·a/255 to nearest; no ties
      ASSERT_EQ(mulDiv255(x, a), rounded) << x << " * " << a;
    }
  }
  EXPECT_EQ(mulDiv255(255, 255), 255u);
  EXPECT_EQ(mulDiv256(255, 255), 254u);
}

TEST(BlendArithmetic, LaneProductsEqualTheProductOfEachByte) {
  for (u32 x = 0; x < 256; ++x) {
    for (u32 a = 0; a < 256; ++a) {
      const u32 y = 255 - x;  // a different byte in the other lane
      const u32 lanes = mulDiv255Lanes(y << 16 | x, a);
      ASSERT_EQ(lanes, mulDiv255(y, a) << 16 | mulDiv255(x, a)) << x << " * " << a;
    }
  }
  WordSource words(11);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 w = words.any(), a = words.byte(), b = words.any();
    u32 rounded = 0, truncated = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
      rounded |= mulDiv255(byteOf(w, shift), a) << shift;
      truncated |= mulDiv256(byteOf(w, shift), byteOf(b, shift)) << shift;
    }
    ASSERT_EQ(mulDiv255Word(w, a), rounded) << hexWord(w) << " * " << a;
    ASSERT_EQ(mulDiv256Bytes(w, b), truncated) << hexWord(w) << " * " << hexWord(b);
  }
}

TEST(BlendArithmetic, SaturatingByteSumLimitsEachByteWithoutCarrying) {
  WordSource words(12);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 p = words.any(), q = i % 4 == 0 ? ~p + words.byte() : words.any();
    u32 expected = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
      const u32 sum = byteOf(p, shift) + byteOf(q, shift);
      expected |= (sum > 255 ? 255 : sum) << shift;
    }
    ASSERT_EQ(bytesAddSaturate(p, q), expected) << hexWord(p) << " + " << hexWord(q);
  }
  EXPECT_EQ(bytesAddSaturate(0xFF000000u, 0x01000000u), 0xFF000000u);  // the alpha byte saturates too
  EXPECT_EQ(bytesAddSaturate(0x80808080u, 0x80808080u), 0xFFFFFFFFu);
  EXPECT_EQ(bytesAddSaturate(0x7F7F7F7Fu, 0x80808080u), 0xFFFFFFFFu);
}

TEST(BlendArithmetic, ByteMinimumAndMaximumCompareEachByteUnsigned) {
  WordSource words(14);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 p = words.any();
    // Equal, near and far bytes, with top bits alike and unlike.
    const u32 q = i % 3 == 0 ? p ^ (words.any() & 0x81818181u) : words.any();
    u32 smaller = 0, larger = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
      const u32 a = byteOf(p, shift), b = byteOf(q, shift);
      smaller |= (a < b ? a : b) << shift;
      larger |= (a < b ? b : a) << shift;
    }
    ASSERT_EQ(hexWord(bytesMin(p, q)), hexWord(smaller)) << hexWord(p) << " " << hexWord(q);
    ASSERT_EQ(hexWord(bytesMax(p, q)), hexWord(larger)) << hexWord(p) << " " << hexWord(q);
  }
  EXPECT_EQ(bytesMin(0x80FF0001u, 0x7F00FF01u), 0x7F000001u);
  EXPECT_EQ(bytesMax(0x80FF0001u, 0x7F00FF01u), 0x80FFFF01u);
}

struct LerpCase {
  const char* name;
  u32 d, r, level, expected;
};

const LerpCase kLerpCases[] = {
    {"half_way_up", 0x00000000u, 0xFFFFFFFFu, 128, 0x7F7F7F7Fu},
    {"half_way_down", 0xFFFFFFFFu, 0x00000000u, 128, 0x7F7F7F7Fu},
    {"masked_full_coverage_stops_short", 0x00000000u, 0xFFFFFFFFu, 255, 0xFEFEFEFEu},
    {"white_over_black_at_weight_255", 0xFF000000u, 0xFFFFFFFFu, 255, 0xFFFEFEFEu},
    {"level_zero_keeps_destination", 0x12345678u, 0x9ABCDEF0u, 0, 0x12345678u},
};

void PrintTo(const LerpCase& c, std::ostream* os) {
  *os << hexWord(c.d) << " to " << hexWord(c.r) << " at " << c.level;
}

class BlendCoverageLerpTest : public RowTest<LerpCase> {};

ROW_TEST(BlendCoverageLerpTest, Interpolates) {
  const LerpCase& c = GetParam();
  EXPECT_EQ(hexWord(coverageLerp(c.d, c.r, c.level)), hexWord(c.expected));
}

INSTANTIATE_ROWS(Blend, BlendCoverageLerpTest, kLerpCases);

TEST(BlendArithmetic, CoverageLerpEqualsThePerChannelStepAndStaysBetweenTheWords) {
  WordSource words(13);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 d = words.any(), r = words.any();
    for (u32 level = i % 16; level < 256; level += 16) {
      const u32 got = coverageLerp(d, r, level);
      u32 expected = 0;
      for (u32 shift = 0; shift < 32; shift += 8) {
        const i32 dc = static_cast<i32>(byteOf(d, shift)), rc = static_cast<i32>(byteOf(r, shift));
        const i32 channel = dc + (((rc - dc) * static_cast<i32>(level)) >> 8);  // floor
        expected |= static_cast<u32>(channel) << shift;
        const u32 gc = byteOf(got, shift);
        ASSERT_TRUE(gc >= static_cast<u32>(dc < rc ? dc : rc) && gc <= static_cast<u32>(dc < rc ? rc : dc));
      }
      ASSERT_EQ(hexWord(got), hexWord(expected)) << hexWord(d) << " -> " << hexWord(r) << " at " << level;
      // Towards 0 the step is floor(D·(256 - level)/256) per channel.
      u32 faded = 0;
      for (u32 shift = 0; shift < 32; shift += 8) faded |= (byteOf(d, shift) * (256 - level) >> 8) << shift;
      ASSERT_EQ(coverageLerp(d, 0, level), faded) << hexWord(d) << " at " << level;
    }
  }
}

TEST(BlendArithmetic, IntegerSquareRootIsExactForEveryByteProduct) {
  u32 root = 0;
  for (u32 v = 0; v <= 65025; ++v) {
    while ((root + 1) * (root + 1) <= v) ++root;
    ASSERT_EQ(isqrt16(v), static_cast<i32>(root)) << v;
  }
}

// ---------------------------------------------------------------------------
// blendPixel: the worked results, a table per mode. Words are written as
// pixel(alpha, red, green, blue) or as hexadecimal words. Rows named
// "invalid_..." have a colour byte above its alpha, where the packed sums
// pass carries from byte to byte (or, in saturating sums, do not).

struct BlendCase {
  const char* name;
  i32 mode;
  u32 src, dst, expected;
};

void PrintTo(const BlendCase& c, std::ostream* os) {
  *os << "mode 0x" << std::hex << c.mode << ": " << hexWord(c.src) << " over " << hexWord(c.dst);
}

class BlendPixelTest : public RowTest<BlendCase, NoLeakTest> {
 protected:
  void TearDown() override {
    vgDestroyContextZN();  // the drawing rows make one current
    NoLeakTest::TearDown();
  }
};

ROW_TEST(BlendPixelTest, GivesTheWorkedResult) {
  const BlendCase& c = GetParam();
  EXPECT_EQ(hexWord(blendPixel(c.mode, c.src, c.dst)), hexWord(c.expected));
  EXPECT_EQ(hexWord(policyOf(c.mode).blend(c.src, c.dst)), hexWord(c.expected));
}

// The paint colour (bytes over 255, not premultiplied) that a premultiplied
// surface receives as `word`. Every premultiplied word has one: with alpha
// a, the rounded c·a/255 takes every value from 0 to a as c runs over the
// bytes. A word with a colour byte above its alpha has none.
bool paintColorFor(u32 word, VGfloat color[4]) {
  const u32 alpha = word >> 24;
  color[3] = static_cast<VGfloat>(alpha) / 255.0f;
  for (int k = 0; k < 3; ++k) {
    const u32 wanted = byteOf(word, 16 - 8 * static_cast<u32>(k));
    u32 c = 0;
    while (c < 256 && mulDiv255(c, alpha) != wanted) ++c;
    if (c == 256) return false;
    color[k] = static_cast<VGfloat>(c) / 255.0f;
  }
  return true;
}

// The rectangle from (0, 0) to (x1, y1), filled with the current paint.
void fillRectangle(VGfloat x1, VGfloat y1) {
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_ABS, VG_HLINE_TO_ABS, VG_CLOSE_PATH};
  const VGfloat coords[] = {0.0f, 0.0f, x1, y1, 0.0f};
  vgAppendPathData(path, 5, commands, coords);
  vgDrawPath(path, VG_FILL_PATH);
  vgDestroyPath(path);
}

// A 4 x 2 premultiplied surface holding the destination word everywhere;
// the paint is the source word. The rectangle covers columns 0 and 1 fully
// and column 2 by half (coverage level 128), so the first two columns take
// the blend R, the third the destination moved half way towards R, and the
// fourth keeps the destination. Clear (drawn as Src with transparent black)
// and Dst (drawn as nothing) fit the same rule with their R; opaque paints
// reach the fillers of the modes they simplify to, with the same words.
ROW_TEST(BlendPixelTest, DrawnThroughVgDrawPathFullyAndHalfCovered) {
  const BlendCase& c = GetParam();
  VGfloat color[4];
  if (!paintColorFor(c.src, color)) {
    // A source with a colour byte above its alpha is no paint colour; such
    // rows are drawn by the filler property test (fillers_test.cpp).
    EXPECT_FALSE(isPremultiplied(c.src)) << "a premultiplied source must be reachable as a paint colour";
    return;
  }
  ASSERT_EQ(vgInitContextZN(4, 2, VG_FALSE, VG_TRUE), VG_TRUE);
  u32* pixels = static_cast<u32*>(vgGetSurfacePixelsZN());
  for (int i = 0; i < 8; ++i) pixels[i] = c.dst;
  VGPaint paint = vgCreatePaint();
  vgSetParameterfv(paint, VG_PAINT_COLOR, 4, color);
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, c.mode);
  fillRectangle(2.5f, 2.0f);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const u32 half = coverageLerp(c.dst, c.expected, 128);
  for (int row = 0; row < 2; ++row) {
    const u32* line = pixels + 4 * row;
    EXPECT_EQ(hexWord(line[0]), hexWord(c.expected)) << "fully covered, row " << row;
    EXPECT_EQ(hexWord(line[1]), hexWord(c.expected)) << "fully covered, row " << row;
    EXPECT_EQ(hexWord(line[2]), hexWord(half)) << "half covered, row " << row;
    EXPECT_EQ(hexWord(line[3]), hexWord(c.dst)) << "outside, row " << row;
  }
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(paint);
}

const BlendCase kSrcCases[] = {
    {"returns_the_source", VG_BLEND_SRC, 0x80402010u, 0xFFFFFFFFu, 0x80402010u},
    {"returns_an_invalid_source_unchanged", VG_BLEND_SRC, 0x10FF8040u, 0xFF000000u, 0x10FF8040u},
};
const BlendCase kSrcOverCases[] = {
    {"half_black_over_white", VG_BLEND_SRC_OVER, 0x80000000u, 0xFFFFFFFFu, 0xFF7F7F7Fu},
    {"opaque_source_returns_source", VG_BLEND_SRC_OVER, 0xFF123456u, 0x80402010u, 0xFF123456u},
    {"transparent_source_returns_destination", VG_BLEND_SRC_OVER, 0u, 0x80402010u, 0x80402010u},
    // blue 0xFF + 0xFF carries into green
    {"invalid_blue_carries_into_green", VG_BLEND_SRC_OVER, 0x000000FFu, 0x000000FFu, 0x000001FEu},
    // red 0xFF + 0xFF carries into alpha 0x00 + 0xFF, whose carry is lost
    {"invalid_red_carry_wraps_alpha", VG_BLEND_SRC_OVER, 0x00FF0000u, 0xFFFF0000u, 0x00FE0000u},
};
const BlendCase kDstOverCases[] = {
    {"opaque_destination_returns_destination", VG_BLEND_DST_OVER, 0x80402010u, 0xFF102030u, 0xFF102030u},
    // 0x00FEFEFE + 0xFEFEFEFE: every byte carries into the next
    {"invalid_carries_between_bytes", VG_BLEND_DST_OVER, 0xFEFEFEFEu, 0x00FEFEFEu, 0xFFFDFDFCu},
};
const BlendCase kSrcInCases[] = {
    {"opaque_destination_returns_source", VG_BLEND_SRC_IN, 0x80402010u, 0xFF000000u, 0x80402010u},
    {"transparent_destination_gives_zero", VG_BLEND_SRC_IN, 0xFF402010u, 0u, 0u},
};
const BlendCase kDstInCases[] = {
    {"half_black_over_white", VG_BLEND_DST_IN, pixel(0x80, 0, 0, 0), 0xFFFFFFFFu, 0x80808080u},
    {"opaque_source_leaves_destination", VG_BLEND_DST_IN, 0xFF000000u, 0x80402010u, 0x80402010u},
};
const BlendCase kMultiplyCases[] = {
    {"white_over_white", VG_BLEND_MULTIPLY, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFEFEFEu},
    {"white_over_colour_truncates", VG_BLEND_MULTIPLY, 0xFFFFFFFFu, pixel(255, 128, 64, 32), pixel(255, 127, 63, 31)},
    {"transparent_paint_leaves_destination", VG_BLEND_MULTIPLY, 0u, pixel(255, 128, 64, 32), pixel(255, 128, 64, 32)},
    {"over_transparent_stores_paint", VG_BLEND_MULTIPLY, pixel(255, 128, 64, 32), 0u, pixel(255, 128, 64, 32)},
    // blue: U 0xFF + n(0xFF, 0xFF) + V 0xFF saturates at 0xFF, nothing carries
    {"invalid_saturates_without_carry", VG_BLEND_MULTIPLY, 0x000000FFu, 0x000000FFu, 0x000000FFu},
};
const BlendCase kScreenCases[] = {
    {"transparent_over_white", VG_BLEND_SCREEN, 0u, 0xFFFFFFFFu, 0xFEFEFEFEu},
    {"black_over_colour", VG_BLEND_SCREEN, 0xFF000000u, pixel(255, 128, 64, 32), pixel(255, 127, 63, 31)},
    {"white_over_colour", VG_BLEND_SCREEN, 0xFFFFFFFFu, pixel(255, 128, 64, 32), 0xFFFFFFFFu},
    {"transparent_over_colour_lowers_alpha_too", VG_BLEND_SCREEN, 0u, pixel(255, 128, 64, 32), pixel(254, 127, 63, 31)},
    {"over_transparent_stores_paint", VG_BLEND_SCREEN, pixel(200, 100, 50, 25), 0u, pixel(200, 100, 50, 25)},
};
const BlendCase kDarkenCases[] = {
    {"half_red_over_opaque_blue", VG_BLEND_DARKEN, pixel(0x80, 0x80, 0, 0), pixel(0xFF, 0, 0, 0xFF),
     pixel(0xFF, 0, 0, 0x7F)},
};
const BlendCase kLightenCases[] = {
    {"larger_byte_of_two_opaque_colours", VG_BLEND_LIGHTEN, pixel(255, 128, 64, 32), pixel(255, 32, 128, 64),
     pixel(255, 128, 128, 64)},
    {"over_transparent_stores_paint", VG_BLEND_LIGHTEN, pixel(200, 100, 50, 25), 0u, pixel(200, 100, 50, 25)},
};
const BlendCase kAdditiveCases[] = {
    {"alpha_saturates", VG_BLEND_ADDITIVE, pixel(0x80, 0x40, 0x20, 0x10), pixel(0xC0, 0xB0, 0x80, 0x40),
     pixel(0xFF, 0xF0, 0xA0, 0x50)},
    {"invalid_saturates_without_carry", VG_BLEND_ADDITIVE, 0x000000FFu, 0x000000FFu, 0x000000FFu},
};
const BlendCase kClearCases[] = {
    {"gives_transparent_black", VG_BLEND_CLEAR_BRL, 0xFF804020u, 0xFFFFFFFFu, 0u},
};
const BlendCase kDstCases[] = {
    {"keeps_the_destination", VG_BLEND_DST_BRL, 0xFF804020u, 0x10FF8040u, 0x10FF8040u},
};
const BlendCase kSrcOutCases[] = {
    {"opaque_destination_gives_zero", VG_BLEND_SRC_OUT_BRL, 0xFF804020u, 0xFF000000u, 0u},
    {"transparent_destination_returns_source", VG_BLEND_SRC_OUT_BRL, 0x80402010u, 0u, 0x80402010u},
};
const BlendCase kDstOutCases[] = {
    {"opaque_source_gives_zero", VG_BLEND_DST_OUT_BRL, 0xFF804020u, 0xFF102030u, 0u},
};
const BlendCase kSrcAtopCases[] = {
    // red m(0x80, 0x40) = 0x20, green m(0x40, 0xFF - 0x80) = 0x20, alpha Da
    {"keeps_destination_alpha", VG_BLEND_SRC_ATOP_BRL, pixel(0x80, 0x80, 0, 0), pixel(0x40, 0, 0x40, 0),
     pixel(0x40, 0x20, 0x20, 0)},
    // red 0xFF + 0xFF: the carry out of red is dropped, alpha is Da
    {"invalid_red_carry_dropped", VG_BLEND_SRC_ATOP_BRL, 0x00FF0000u, 0xFFFF0000u, 0xFFFE0000u},
};
const BlendCase kDstAtopCases[] = {
    {"alpha_is_the_source_alpha", VG_BLEND_DST_ATOP_BRL, pixel(0x80, 0, 0, 0), 0xFFFFFFFFu, 0x80808080u},
};
const BlendCase kXorCases[] = {
    {"two_opaque_words_give_zero", VG_BLEND_XOR_BRL, 0xFF123456u, 0xFF654321u, 0u},
};
const BlendCase kOverlayCases[] = {
    {"over_mid_grey_takes_second_form", VG_BLEND_OVERLAY_BRL, pixel(255, 128, 64, 32), pixel(255, 128, 128, 128),
     pixel(255, 128, 64, 32)},
    {"over_darker_grey_takes_first_form", VG_BLEND_OVERLAY_BRL, pixel(255, 128, 64, 32), pixel(255, 127, 127, 127),
     pixel(255, 126, 62, 30)},
    {"white_over_white", VG_BLEND_OVERLAY_BRL, 0xFFFFFFFFu, 0xFFFFFFFFu, pixel(255, 254, 254, 254)},
    // 2·Dc = Da takes the second form (the first would give 98 per channel)
    {"half_alpha_destination_takes_second_form", VG_BLEND_OVERLAY_BRL, pixel(255, 100, 100, 100),
     pixel(254, 127, 127, 127), pixel(255, 100, 100, 100)},
    {"over_transparent_stores_paint", VG_BLEND_OVERLAY_BRL, pixel(128, 100, 0, 128), 0u, pixel(128, 100, 0, 128)},
    // X = 0xFF + 0xFF: blue keeps 0xFE and clamps to 0 in the second form,
    // green receives the carry
    {"invalid_green_receives_carry_of_x", VG_BLEND_OVERLAY_BRL, 0x000000FFu, 0x000000FFu, 0x00000100u},
};
const BlendCase kColorDodgeCases[] = {
    {"white_over_white", VG_BLEND_COLOR_DODGE_BRL, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFEFEFEu},
    {"grey_over_grey", VG_BLEND_COLOR_DODGE_BRL, 0xFF808080u, 0xFF808080u, 0xFFFEFEFEu},
    {"black_over_grey_leaves_destination", VG_BLEND_COLOR_DODGE_BRL, 0xFF000000u, 0xFF808080u, 0xFF808080u},
    {"white_over_grey", VG_BLEND_COLOR_DODGE_BRL, 0xFFFFFFFFu, 0xFF808080u, 0xFFFEFEFEu},
};
const BlendCase kColorBurnCases[] = {
    {"black_over_white_takes_no_quotient", VG_BLEND_COLOR_BURN_BRL, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u},
    {"grey_over_grey", VG_BLEND_COLOR_BURN_BRL, 0xFF808080u, 0xFF808080u, 0xFF030303u},
    {"half_grey_over_white_clamps", VG_BLEND_COLOR_BURN_BRL, 0x80404040u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"dark_grey_over_grey", VG_BLEND_COLOR_BURN_BRL, 0xFF404040u, 0xFF808080u, 0xFF000000u},
    {"white_over_grey", VG_BLEND_COLOR_BURN_BRL, 0xFFFFFFFFu, 0xFF808080u, 0xFF818181u},
};
const BlendCase kHardLightCases[] = {
    {"mid_grey_takes_second_form", VG_BLEND_HARD_LIGHT_BRL, pixel(255, 128, 128, 128), pixel(255, 128, 64, 32),
     pixel(255, 128, 64, 32)},
    {"darker_grey_takes_first_form", VG_BLEND_HARD_LIGHT_BRL, pixel(255, 127, 127, 127), pixel(255, 128, 64, 32),
     pixel(255, 126, 62, 30)},
    // 2·Sc = Sa takes the second form (the first would give 98 per channel)
    {"half_alpha_source_takes_second_form", VG_BLEND_HARD_LIGHT_BRL, pixel(254, 127, 127, 127),
     pixel(255, 100, 100, 100), pixel(255, 100, 100, 100)},
    {"colour_over_colour", VG_BLEND_HARD_LIGHT_BRL, pixel(255, 128, 64, 32), pixel(255, 32, 128, 64),
     pixel(255, 32, 64, 16)},
    {"over_transparent_stores_paint", VG_BLEND_HARD_LIGHT_BRL, pixel(200, 150, 50, 0), 0u, pixel(200, 150, 50, 0)},
};
const BlendCase kSoftLightCases[] = {
    {"white_darkens_dark_channels_to_black", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 31, 31, 31), 0xFF000000u},
    {"white_keeps_channel_of_one", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 1, 1, 1), pixel(255, 1, 1, 1)},
    {"white_square_root_case", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 32, 32, 32), pixel(255, 89, 89, 89)},
    {"white_over_colour", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 128, 64, 32), pixel(255, 179, 126, 89)},
    {"black_over_colour_brightens", VG_BLEND_SOFT_LIGHT_BRL, 0xFF000000u, pixel(255, 128, 64, 32),
     pixel(255, 190, 110, 58)},
    {"half_source_gives_base", VG_BLEND_SOFT_LIGHT_BRL, pixel(254, 127, 127, 127), pixel(255, 128, 64, 32),
     pixel(255, 128, 64, 32)},
    {"colour_over_colour", VG_BLEND_SOFT_LIGHT_BRL, pixel(255, 128, 64, 32), pixel(255, 32, 128, 64),
     pixel(255, 32, 159, 99)},
    {"over_transparent_stores_paint", VG_BLEND_SOFT_LIGHT_BRL, pixel(200, 150, 50, 0), 0u, pixel(200, 150, 50, 0)},
    // Dark case: B = 145 + 4, then (8·6 - 3·56)·183·1 / (56·56 + 1) = -21960 / 3137 = -7.0003,
    // truncated to -7
    {"dark_destination_quotient_truncates", VG_BLEND_SOFT_LIGHT_BRL, pixel(183, 183, 183, 183), pixel(56, 6, 6, 6),
     pixel(199, 142, 142, 142)},
    // Dc above Da: E = n((200 - 210) mod 256, 210) = 201, so B = 236 rises by 201·15/201
    {"invalid_destination_wraps_alpha_minus_colour", VG_BLEND_SOFT_LIGHT_BRL, pixel(255, 120, 120, 120),
     pixel(200, 210, 210, 210), pixel(255, 251, 251, 251)},
};
const BlendCase kDifferenceCases[] = {
    {"grey_over_white", VG_BLEND_DIFFERENCE_BRL, pixel(0xFF, 0x80, 0x80, 0x80), 0xFFFFFFFFu, 0xFF7F7F7Fu},
    {"alpha_divides_by_256", VG_BLEND_DIFFERENCE_BRL, 0x80000000u, 0x80000000u, 0xBF000000u},
    {"equal_opaque_words_give_black", VG_BLEND_DIFFERENCE_BRL, 0xFF8040C0u, 0xFF8040C0u, 0xFF000000u},
};
const BlendCase kExclusionCases[] = {
    {"over_transparent_lowers_colour_by_one", VG_BLEND_EXCLUSION_BRL, pixel(255, 128, 64, 32), 0u,
     pixel(255, 127, 63, 31)},
    {"white_over_white", VG_BLEND_EXCLUSION_BRL, 0xFFFFFFFFu, 0xFFFFFFFFu, pixel(255, 0, 0, 0)},
    {"black_over_colour", VG_BLEND_EXCLUSION_BRL, 0xFF000000u, pixel(255, 128, 64, 32), pixel(255, 127, 63, 31)},
};
const BlendCase kNotAModeCases[] = {
    {"after_additive", 0x200A, 0x12345678u, 0x9ABCDEF0u, 0x12345678u},
    {"before_clear", 0x208F, 0x80402010u, 0xFFFFFFFFu, 0x80402010u},
    {"after_exclusion", 0x209E, 0x80402010u, 0xFFFFFFFFu, 0x80402010u},
};

INSTANTIATE_ROWS(Src, BlendPixelTest, kSrcCases);
INSTANTIATE_ROWS(SrcOver, BlendPixelTest, kSrcOverCases);
INSTANTIATE_ROWS(DstOver, BlendPixelTest, kDstOverCases);
INSTANTIATE_ROWS(SrcIn, BlendPixelTest, kSrcInCases);
INSTANTIATE_ROWS(DstIn, BlendPixelTest, kDstInCases);
INSTANTIATE_ROWS(Multiply, BlendPixelTest, kMultiplyCases);
INSTANTIATE_ROWS(Screen, BlendPixelTest, kScreenCases);
INSTANTIATE_ROWS(Darken, BlendPixelTest, kDarkenCases);
INSTANTIATE_ROWS(Lighten, BlendPixelTest, kLightenCases);
INSTANTIATE_ROWS(Additive, BlendPixelTest, kAdditiveCases);
INSTANTIATE_ROWS(Clear, BlendPixelTest, kClearCases);
INSTANTIATE_ROWS(Dst, BlendPixelTest, kDstCases);
INSTANTIATE_ROWS(SrcOut, BlendPixelTest, kSrcOutCases);
INSTANTIATE_ROWS(DstOut, BlendPixelTest, kDstOutCases);
INSTANTIATE_ROWS(SrcAtop, BlendPixelTest, kSrcAtopCases);
INSTANTIATE_ROWS(DstAtop, BlendPixelTest, kDstAtopCases);
INSTANTIATE_ROWS(Xor, BlendPixelTest, kXorCases);
INSTANTIATE_ROWS(Overlay, BlendPixelTest, kOverlayCases);
INSTANTIATE_ROWS(ColorDodge, BlendPixelTest, kColorDodgeCases);
INSTANTIATE_ROWS(ColorBurn, BlendPixelTest, kColorBurnCases);
INSTANTIATE_ROWS(HardLight, BlendPixelTest, kHardLightCases);
INSTANTIATE_ROWS(SoftLight, BlendPixelTest, kSoftLightCases);
INSTANTIATE_ROWS(Difference, BlendPixelTest, kDifferenceCases);
INSTANTIATE_ROWS(Exclusion, BlendPixelTest, kExclusionCases);

class BlendPixelNotAModeTest : public RowTest<BlendCase> {};

ROW_TEST(BlendPixelNotAModeTest, ReturnsTheSource) {
  const BlendCase& c = GetParam();
  EXPECT_EQ(hexWord(blendPixel(c.mode, c.src, c.dst)), hexWord(c.expected));
  EXPECT_EQ(hexWord(blendPixelStencil(c.mode, c.src, 0x80808080u, c.dst)), hexWord(c.expected));
}

INSTANTIATE_ROWS(Blend, BlendPixelNotAModeTest, kNotAModeCases);

// ---------------------------------------------------------------------------
// blendPixelStencil: the worked results. In a stencil draw the source S is
// paint times texel and srcAlpha holds the paint alpha times each texel
// channel; the rows give S and srcAlpha as the blend receives them.

struct StencilCase {
  const char* name;
  i32 mode;
  u32 src, srcAlpha, dst, expected;
};

void PrintTo(const StencilCase& c, std::ostream* os) {
  *os << "mode 0x" << std::hex << c.mode << ": " << hexWord(c.src) << " alphas " << hexWord(c.srcAlpha) << " over "
      << hexWord(c.dst);
}

class BlendPixelStencilTest : public RowTest<StencilCase> {};

ROW_TEST(BlendPixelStencilTest, GivesTheWorkedResult) {
  const StencilCase& c = GetParam();
  EXPECT_EQ(hexWord(blendPixelStencil(c.mode, c.src, c.srcAlpha, c.dst)), hexWord(c.expected));
  EXPECT_EQ(hexWord(policyOf(c.mode).blendStencil(c.src, c.srcAlpha, c.dst)), hexWord(c.expected));
}

// One pixel through every mode: paint 0x80804020 through texel 0xFFFF8000
// gives S 0x7F7F2000 and srcAlpha 0x80804000, over 0xFFC0C0C0.
constexpr u32 kOneS = 0x7F7F2000u, kOneA = 0x80804000u, kOneD = 0xFFC0C0C0u;
// Opaque white paint through texel 0xFFC0C0C0 over 0xFF202020.
constexpr u32 kGreyS = 0xFEBFBFBFu, kGreyA = 0xFFC0C0C0u, kGreyD = 0xFF202020u;

const StencilCase kStencilCases[] = {
    {"src_over_truncates_destination_weight", VG_BLEND_SRC_OVER, 0x80000000u, 0x80808080u, 0xFFFFFFFFu, 0xFE7E7E7Eu},
    {"one_pixel_src", VG_BLEND_SRC, kOneS, kOneA, kOneD, 0x7F7F2000u},
    {"one_pixel_src_over", VG_BLEND_SRC_OVER, kOneS, kOneA, kOneD, 0xFDDEAFBFu},
    {"one_pixel_dst_over", VG_BLEND_DST_OVER, kOneS, kOneA, kOneD, 0xFFC0C0C0u},
    {"one_pixel_src_in", VG_BLEND_SRC_IN, kOneS, kOneA, kOneD, 0x7F7F2000u},
    {"one_pixel_dst_in", VG_BLEND_DST_IN, kOneS, kOneA, kOneD, 0x7F603000u},
    {"one_pixel_multiply", VG_BLEND_MULTIPLY, kOneS, kOneA, kOneD, 0xFDBEA7BFu},
    {"one_pixel_screen", VG_BLEND_SCREEN, kOneS, kOneA, kOneD, 0xFEDFC7BFu},
    {"one_pixel_darken", VG_BLEND_DARKEN, kOneS, kOneA, kOneD, 0xFDC0AFBFu},
    {"one_pixel_lighten", VG_BLEND_LIGHTEN, kOneS, kOneA, kOneD, 0xFFDEC0C0u},
    {"one_pixel_additive", VG_BLEND_ADDITIVE, kOneS, kOneA, kOneD, 0xFFFFE0C0u},
    {"one_pixel_src_out", VG_BLEND_SRC_OUT_BRL, kOneS, kOneA, kOneD, 0x00000000u},
    {"one_pixel_dst_out", VG_BLEND_DST_OUT_BRL, kOneS, kOneA, kOneD, 0x7E5F8FBFu},
    {"one_pixel_src_atop", VG_BLEND_SRC_ATOP_BRL, kOneS, kOneA, kOneD, 0xFFDEAFBFu},
    {"one_pixel_dst_atop", VG_BLEND_DST_ATOP_BRL, kOneS, kOneA, kOneD, 0x7F603000u},
    {"one_pixel_xor", VG_BLEND_XOR_BRL, kOneS, kOneA, kOneD, 0x7E5F8FBFu},
    {"one_pixel_overlay", VG_BLEND_OVERLAY_BRL, kOneS, kOneA, kOneD, 0xFDDFBFBFu},
    {"one_pixel_color_dodge", VG_BLEND_COLOR_DODGE_BRL, kOneS, kOneA, kOneD, 0xFDDECEBFu},
    {"one_pixel_color_burn", VG_BLEND_COLOR_BURN_BRL, kOneS, kOneA, kOneD, 0xFDBEAFBFu},
    {"one_pixel_hard_light", VG_BLEND_HARD_LIGHT_BRL, kOneS, kOneA, kOneD, 0xFDDFBFBFu},
    {"one_pixel_soft_light", VG_BLEND_SOFT_LIGHT_BRL, kOneS, kOneA, kOneD, 0xFDCDBFBFu},
    {"one_pixel_difference", VG_BLEND_DIFFERENCE_BRL, kOneS, kOneA, kOneD, 0xFE7FA0C0u},
    {"one_pixel_exclusion", VG_BLEND_EXCLUSION_BRL, kOneS, kOneA, kOneD, 0xFE7FAEBFu},
    {"one_pixel_clear", VG_BLEND_CLEAR_BRL, kOneS, kOneA, kOneD, 0u},
    {"one_pixel_dst", VG_BLEND_DST_BRL, kOneS, kOneA, kOneD, kOneD},
    {"grey_texel_overlay", VG_BLEND_OVERLAY_BRL, kGreyS, kGreyA, kGreyD, 0xFE353535u},
    {"grey_texel_color_dodge", VG_BLEND_COLOR_DODGE_BRL, kGreyS, kGreyA, kGreyD, 0xFEC6C6C6u},
    {"grey_texel_color_burn", VG_BLEND_COLOR_BURN_BRL, kGreyS, kGreyA, kGreyD, 0xFE1E1E1Eu},
    {"grey_texel_hard_light", VG_BLEND_HARD_LIGHT_BRL, kGreyS, kGreyA, kGreyD, 0xFEC6C6C6u},
    {"grey_texel_soft_light", VG_BLEND_SOFT_LIGHT_BRL, kGreyS, kGreyA, kGreyD, 0xFE4A4A4Au},
    {"grey_texel_difference", VG_BLEND_DIFFERENCE_BRL, kGreyS, kGreyA, kGreyD, 0xFEAFAFAFu},
    // White paint through texel 0xFF000000: S 0xFE000000, srcAlpha 0xFF000000.
    {"colourless_texel_dst_out_leaves_colour_above_alpha", VG_BLEND_DST_OUT_BRL, 0xFE000000u, 0xFF000000u, 0xFFFFFFFFu,
     0x00FEFEFEu},
    {"colourless_texel_xor_leaves_colour_above_alpha", VG_BLEND_XOR_BRL, 0xFE000000u, 0xFF000000u, 0xFFFFFFFFu,
     0x00FEFEFEu},
    // White paint through a white texel: S 0xFEFEFEFE, srcAlpha 0xFFFFFFFF.
    {"white_dst_over_invalid_destination_carries", VG_BLEND_DST_OVER, 0xFEFEFEFEu, 0xFFFFFFFFu, 0x00FEFEFEu,
     0xFFFDFDFCu},
    {"white_src_over_black_keeps_alpha_254", VG_BLEND_SRC_OVER, 0xFEFEFEFEu, 0xFFFFFFFFu, 0xFF000000u, 0xFEFEFEFEu},
    {"white_src_over_black", VG_BLEND_SRC, 0xFEFEFEFEu, 0xFFFFFFFFu, 0xFF000000u, 0xFEFEFEFEu},
    // White paint through texel 0xFF00FF00: S 0xFE00FE00, srcAlpha 0xFF00FF00.
    {"channels_without_texel_drop_by_one", VG_BLEND_SRC_OVER, 0xFE00FE00u, 0xFF00FF00u, 0xFF808080u, 0xFE7FFE7Fu},
    // A transparent paint: S 0 and srcAlpha 0 through any texel.
    {"transparent_paint_lowers_every_byte", VG_BLEND_SRC_OVER, 0u, 0u, 0xFFC08040u, 0xFEBF7F3Fu},
    {"transparent_paint_over_white", VG_BLEND_SRC_OVER, 0u, 0u, 0xFFFFFFFFu, 0xFEFEFEFEu},
    // Paint 0xFF204080 through texel 0xC0C0C0C0: S 0xBF183060, srcAlpha 0xC0C0C0C0.
    {"exclusion_over_transparent", VG_BLEND_EXCLUSION_BRL, 0xBF183060u, 0xC0C0C0C0u, 0u, 0xBF172F5Fu},
};

INSTANTIATE_ROWS(Blend, BlendPixelStencilTest, kStencilCases);

// ---------------------------------------------------------------------------
// Properties over random words

TEST(BlendProperties, EveryPolicyGivesWhatBlendPixelGives) {
  WordSource words(21);
  for (int i = 0; i < kRandomRounds; ++i) {
    const bool valid = i % 2 == 0;
    const u32 s = valid ? words.premultiplied() : words.any();
    const u32 d = valid ? words.premultiplied() : words.any();
    const u32 aw = words.any();
    for (const PolicyRow& p : kPolicies) {
      ASSERT_EQ(hexWord(p.blend(s, d)), hexWord(blendPixel(p.mode, s, d)))
          << p.name << " " << hexWord(s) << " over " << hexWord(d);
      ASSERT_EQ(hexWord(p.blendStencil(s, aw, d)), hexWord(blendPixelStencil(p.mode, s, aw, d)))
          << p.name << " " << hexWord(s) << " alphas " << hexWord(aw) << " over " << hexWord(d);
    }
  }
}

TEST(BlendProperties, SrcClearAndDstIgnoreTheOtherWord) {
  WordSource words(22);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.any(), d = words.any(), aw = words.any();
    ASSERT_EQ(blendPixel(VG_BLEND_SRC, s, d), s);
    ASSERT_EQ(blendPixelStencil(VG_BLEND_SRC, s, aw, d), s);
    ASSERT_EQ(blendPixel(VG_BLEND_CLEAR_BRL, s, d), 0u);
    ASSERT_EQ(blendPixelStencil(VG_BLEND_CLEAR_BRL, s, aw, d), 0u);
    ASSERT_EQ(blendPixel(VG_BLEND_DST_BRL, s, d), d);
    ASSERT_EQ(blendPixelStencil(VG_BLEND_DST_BRL, s, aw, d), d);
  }
}

TEST(BlendProperties, OpaqueAndTransparentSourcesOverAnyDestination) {
  WordSource words(23);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 opaque = words.opaque(), d = words.any();
    ASSERT_EQ(blendPixel(VG_BLEND_SRC_OVER, opaque, d), opaque) << hexWord(opaque) << " over " << hexWord(d);
    ASSERT_EQ(blendPixel(VG_BLEND_SRC_OVER, 0, d), d) << hexWord(d);
    ASSERT_EQ(blendPixel(VG_BLEND_DST_IN, opaque, d), d) << hexWord(opaque) << " over " << hexWord(d);
    ASSERT_EQ(blendPixel(VG_BLEND_MULTIPLY, 0, d), d) << hexWord(d);
  }
}

TEST(BlendProperties, AtopModesTakeTheirAlphaUnchanged) {
  WordSource words(24);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.any(), d = words.any(), aw = words.any();
    ASSERT_EQ(blendPixel(VG_BLEND_SRC_ATOP_BRL, s, d) >> 24, d >> 24);
    ASSERT_EQ(blendPixel(VG_BLEND_DST_ATOP_BRL, s, d) >> 24, s >> 24);
    ASSERT_EQ(blendPixelStencil(VG_BLEND_SRC_ATOP_BRL, s, aw, d) >> 24, d >> 24);
    ASSERT_EQ(blendPixelStencil(VG_BLEND_DST_ATOP_BRL, s, aw, d) >> 24, s >> 24);
  }
}

TEST(BlendProperties, OverTransparentBlackThePaintIsStored) {
  const i32 kKeepPaint[] = {VG_BLEND_MULTIPLY,       VG_BLEND_SCREEN,      VG_BLEND_LIGHTEN,
                            VG_BLEND_HARD_LIGHT_BRL, VG_BLEND_OVERLAY_BRL, VG_BLEND_SOFT_LIGHT_BRL};
  WordSource words(25);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.premultiplied();
    for (i32 mode : kKeepPaint) {
      ASSERT_EQ(hexWord(blendPixel(mode, s, 0)), hexWord(s)) << policyOf(mode).name;
    }
    // Exclusion lowers each non-zero colour byte by one and keeps alpha.
    u32 lowered = s & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) {
      const u32 c = byteOf(s, shift);
      lowered |= (c > 0 ? c - 1 : 0) << shift;
    }
    ASSERT_EQ(hexWord(blendPixel(VG_BLEND_EXCLUSION_BRL, s, 0)), hexWord(lowered));
  }
}

TEST(BlendProperties, EqualOpaqueWordsCancelInDifferenceAndXor) {
  WordSource words(26);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 a = words.opaque(), b = words.opaque();
    ASSERT_EQ(hexWord(blendPixel(VG_BLEND_DIFFERENCE_BRL, a, a)), hexWord(0xFF000000u));
    ASSERT_EQ(blendPixel(VG_BLEND_XOR_BRL, a, b), 0u) << hexWord(a) << " " << hexWord(b);
  }
}

// For valid premultiplied words no packed sum carries out of a byte, so
// these modes equal their formulas taken one channel at a time.
u32 channelwiseBlend(i32 mode, u32 s, u32 d) {
  const i32 sa = static_cast<i32>(s >> 24), da = static_cast<i32>(d >> 24);
  auto m = [](i32 x, i32 a) { return static_cast<i32>(mulDiv255(static_cast<u32>(x), static_cast<u32>(a))); };
  auto clamp = [](i32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const bool alpha = shift == 24;
    const i32 sc = static_cast<i32>(byteOf(s, shift)), dc = static_cast<i32>(byteOf(d, shift));
    i32 r = 0;
    switch (mode) {
      case VG_BLEND_SRC_OVER:
        r = sc + m(dc, 255 - sa);
        break;
      case VG_BLEND_DST_OVER:
        r = dc + m(sc, 255 - da);
        break;
      case VG_BLEND_SRC_IN:
        r = m(sc, da);
        break;
      case VG_BLEND_DST_IN:
        r = m(dc, sa);
        break;
      case VG_BLEND_SRC_OUT_BRL:
        r = m(sc, 255 - da);
        break;
      case VG_BLEND_DST_OUT_BRL:
        r = m(dc, 255 - sa);
        break;
      case VG_BLEND_SRC_ATOP_BRL:
        r = alpha ? da : m(sc, da) + m(dc, 255 - sa);
        break;
      case VG_BLEND_DST_ATOP_BRL:
        r = alpha ? sa : m(dc, sa) + m(sc, 255 - da);
        break;
      case VG_BLEND_XOR_BRL:
        r = m(sc, 255 - da) + m(dc, 255 - sa);
        break;
      case VG_BLEND_ADDITIVE:
        r = sc + dc > 255 ? 255 : sc + dc;
        break;
      case VG_BLEND_DARKEN: {
        const i32 a = sc + m(dc, 255 - sa), b = dc + m(sc, 255 - da);
        r = alpha ? sa + m(da, 255 - sa) : (a < b ? a : b);
        break;
      }
      case VG_BLEND_LIGHTEN: {
        const i32 a = sc + m(dc, 255 - sa), b = dc + m(sc, 255 - da);
        r = alpha ? sa + m(da, 255 - sa) : (a < b ? b : a);
        break;
      }
      case VG_BLEND_DIFFERENCE_BRL: {
        const i32 a = m(sc, da), b = m(dc, sa);
        r = alpha ? sa + ((da * (255 - sa)) >> 8) : clamp(sc + dc - 2 * (a < b ? a : b));
        break;
      }
      case VG_BLEND_COLOR_DODGE_BRL: {
        if (alpha) {
          r = sa + m(da, 255 - sa);
          break;
        }
        const i32 base = m(sc, 255 - da) + m(dc, 255 - sa);
        const i32 x = m(dc, sa), y = (da * (sa - sc)) >> 8;
        const i32 term = x >= y ? (da * sa) >> 8 : x * sa / (sa - sc);
        r = clamp(base + term);
        break;
      }
      case VG_BLEND_COLOR_BURN_BRL: {
        if (alpha) {
          r = sa + m(da, 255 - sa);
          break;
        }
        const i32 base = m(sc, 255 - da) + m(dc, 255 - sa);
        const i32 v = m(sc, da) + m(dc, sa) - ((sa * da) >> 8);
        const i32 term = v > 0 && sc != 0 ? v * sa / sc : 0;
        r = clamp(base + term);
        break;
      }
      default:
        ADD_FAILURE() << "no channel formula for " << mode;
        break;
    }
    EXPECT_LE(r, 255) << "mode " << mode << " channel at bit " << shift;
    out |= static_cast<u32>(r & 0xFF) << shift;
  }
  return out;
}

TEST(BlendProperties, ValidWordsBlendChannelByChannel) {
  const i32 kModes[] = {VG_BLEND_SRC_OVER,       VG_BLEND_DST_OVER,        VG_BLEND_SRC_IN,
                        VG_BLEND_DST_IN,         VG_BLEND_SRC_OUT_BRL,     VG_BLEND_DST_OUT_BRL,
                        VG_BLEND_SRC_ATOP_BRL,   VG_BLEND_DST_ATOP_BRL,    VG_BLEND_XOR_BRL,
                        VG_BLEND_ADDITIVE,       VG_BLEND_DARKEN,          VG_BLEND_LIGHTEN,
                        VG_BLEND_DIFFERENCE_BRL, VG_BLEND_COLOR_DODGE_BRL, VG_BLEND_COLOR_BURN_BRL};
  WordSource words(27);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.premultiplied(), d = words.premultiplied();
    for (i32 mode : kModes) {
      ASSERT_EQ(hexWord(blendPixel(mode, s, d)), hexWord(channelwiseBlend(mode, s, d)))
          << policyOf(mode).name << " " << hexWord(s) << " over " << hexWord(d);
    }
  }
}

// The separable modes one channel at a time, for valid words (whose packed
// sums never carry). In the stencil blend each channel's own source alpha
// stands for Sa where it weights the destination, and the destination
// weights are truncated.
u32 separableBlend(i32 mode, u32 s, u32 aw, u32 d, bool stencil) {
  auto m = [](i32 x, i32 a) { return static_cast<i32>(mulDiv255(static_cast<u32>(x), static_cast<u32>(a))); };
  auto n = [](i32 x, i32 a) { return (x * a) >> 8; };
  auto clamp = [](i32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  auto isqrt = [](i32 v) {
    i32 r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
  };
  const i32 sa = static_cast<i32>(s >> 24), da = static_cast<i32>(d >> 24);
  const i32 aa = stencil ? static_cast<i32>(aw >> 24) : sa;
  auto weigh = [&](i32 x, i32 a) { return stencil ? n(x, a) : m(x, a); };
  u32 out = 0;
  for (u32 shift = 0; shift < 24; shift += 8) {
    const i32 sc = static_cast<i32>(byteOf(s, shift)), dc = static_cast<i32>(byteOf(d, shift));
    const i32 ac = stencil ? static_cast<i32>(byteOf(aw, shift)) : sa;
    const i32 uc = m(sc, 255 - da), vc = weigh(dc, 255 - ac), xc = uc + vc;
    const i32 q = n(sc, dc);
    i32 r = 0;
    switch (mode) {
      case VG_BLEND_MULTIPLY:
        r = clamp(uc + q + vc);
        break;
      case VG_BLEND_SCREEN:
        r = clamp(sc + n(255 - sc, dc));
        break;
      case VG_BLEND_OVERLAY_BRL:
      case VG_BLEND_HARD_LIGHT_BRL: {
        const bool first = mode == VG_BLEND_OVERLAY_BRL ? 2 * dc < da : 2 * sc < ac;
        r = first ? clamp(xc + 2 * q) : clamp(xc + ((sc * da + dc * ac) >> 7) - n(ac, da) - 2 * q);
        break;
      }
      case VG_BLEND_COLOR_DODGE_BRL: {
        const i32 qd = weigh(dc, ac);
        r = qd < ((ac - sc) * da) >> 8 ? clamp(xc + qd * ac / (ac - sc)) : clamp(xc + n(ac, da));
        break;
      }
      case VG_BLEND_COLOR_BURN_BRL: {
        const i32 y = m(sc, da) + weigh(dc, ac) - (stencil ? m(ac, da) : n(sa, da));
        r = y > 0 && sc > 0 ? clamp(xc + y * ac / sc) : clamp(xc);
        break;
      }
      case VG_BLEND_SOFT_LIGHT_BRL: {
        const i32 b = xc + weigh(dc, ac), l = 2 * sc - ac, e = n((da - dc) & 0xFF, dc);
        if (l < 0) {
          r = clamp(b - e * l / (da + 1));
        } else if (8 * dc > da) {
          r = clamp(b + (((isqrt(dc * da) - dc) * l) >> 8));
        } else {
          r = clamp(b + (8 * dc - 3 * da) * l * e / (da * da + 1));
        }
        break;
      }
      case VG_BLEND_DIFFERENCE_BRL: {
        const i32 a = m(sc, da), b = weigh(dc, ac);
        r = clamp(sc + dc - 2 * (a < b ? a : b));
        break;
      }
      case VG_BLEND_EXCLUSION_BRL:
        r = n(dc, 255 - sc) + n(sc, 255 - dc);
        break;
      default:
        ADD_FAILURE() << "no channel formula for " << mode;
        break;
    }
    out |= static_cast<u32>(r) << shift;
  }
  i32 alpha = sa + weigh(da, 255 - aa);
  if (mode == VG_BLEND_SCREEN) alpha = clamp(sa + n(255 - sa, da));
  if (mode == VG_BLEND_DIFFERENCE_BRL || mode == VG_BLEND_EXCLUSION_BRL) alpha = sa + n(da, 255 - sa);
  EXPECT_LE(alpha, 255) << "mode " << mode;
  return out | static_cast<u32>(alpha) << 24;
}

const i32 kSeparableModes[] = {VG_BLEND_MULTIPLY,       VG_BLEND_SCREEN,          VG_BLEND_OVERLAY_BRL,
                               VG_BLEND_HARD_LIGHT_BRL, VG_BLEND_COLOR_DODGE_BRL, VG_BLEND_COLOR_BURN_BRL,
                               VG_BLEND_SOFT_LIGHT_BRL, VG_BLEND_DIFFERENCE_BRL,  VG_BLEND_EXCLUSION_BRL};

TEST(BlendProperties, ValidWordsBlendSeparableModesChannelByChannel) {
  WordSource words(31);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.premultiplied(), d = words.premultiplied();
    for (i32 mode : kSeparableModes) {
      ASSERT_EQ(hexWord(blendPixel(mode, s, d)), hexWord(separableBlend(mode, s, 0, d, false)))
          << policyOf(mode).name << " " << hexWord(s) << " over " << hexWord(d);
    }
  }
}

// In these modes every colour term is the matching alpha term with smaller
// inputs, so valid words stay valid.
TEST(BlendProperties, ValidWordsStayValidInTheBoundedModes) {
  const i32 kModes[] = {VG_BLEND_SRC,         VG_BLEND_SRC_OVER,    VG_BLEND_DST_OVER,     VG_BLEND_SRC_IN,
                        VG_BLEND_DST_IN,      VG_BLEND_MULTIPLY,    VG_BLEND_SCREEN,       VG_BLEND_DARKEN,
                        VG_BLEND_LIGHTEN,     VG_BLEND_ADDITIVE,    VG_BLEND_CLEAR_BRL,    VG_BLEND_DST_BRL,
                        VG_BLEND_SRC_OUT_BRL, VG_BLEND_DST_OUT_BRL, VG_BLEND_SRC_ATOP_BRL, VG_BLEND_DST_ATOP_BRL,
                        VG_BLEND_XOR_BRL};
  WordSource words(28);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.premultiplied(), d = words.premultiplied();
    for (i32 mode : kModes) {
      const u32 r = blendPixel(mode, s, d);
      ASSERT_TRUE(isPremultiplied(r)) << policyOf(mode).name << " " << hexWord(s) << " over " << hexWord(d) << " gave "
                                      << hexWord(r);
    }
  }
}

TEST(BlendProperties, StencilModesWithoutSourceAlphaMatchTheNormalBlend) {
  const i32 kModes[] = {VG_BLEND_SRC,      VG_BLEND_SRC_IN,      VG_BLEND_DST_OVER,     VG_BLEND_SCREEN,
                        VG_BLEND_ADDITIVE, VG_BLEND_SRC_OUT_BRL, VG_BLEND_EXCLUSION_BRL};
  WordSource words(29);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.any(), d = words.any(), aw = words.any();
    for (i32 mode : kModes) {
      ASSERT_EQ(hexWord(blendPixelStencil(mode, s, aw, d)), hexWord(blendPixel(mode, s, d)))
          << policyOf(mode).name << " " << hexWord(s) << " alphas " << hexWord(aw) << " over " << hexWord(d);
    }
  }
}

// The stencil source of a premultiplied paint P and texel T: colour and
// alpha bytes P·T/256 truncated; each channel's source alpha is T·Pa/255
// rounded.
void stencilInputs(u32 paint, u32 texel, u32* src, u32* srcAlpha) {
  *src = mulDiv256Bytes(paint, texel);
  *srcAlpha = mulDiv255Word(texel, paint >> 24);
}

TEST(BlendProperties, StencilSeparableModesChannelByChannel) {
  WordSource words(32);
  for (int i = 0; i < kRandomRounds; ++i) {
    u32 s, aw;
    stencilInputs(words.premultiplied(), words.premultiplied(), &s, &aw);
    const u32 d = words.premultiplied();
    for (i32 mode : kSeparableModes) {
      ASSERT_EQ(hexWord(blendPixelStencil(mode, s, aw, d)), hexWord(separableBlend(mode, s, aw, d, true)))
          << policyOf(mode).name << " " << hexWord(s) << " alphas " << hexWord(aw) << " over " << hexWord(d);
    }
  }
}

TEST(BlendProperties, StencilOntoTransparentBlack) {
  const i32 kGiveZero[] = {VG_BLEND_SRC_IN, VG_BLEND_DST_IN, VG_BLEND_DST_OUT_BRL, VG_BLEND_SRC_ATOP_BRL};
  WordSource words(30);
  for (int i = 0; i < kRandomRounds; ++i) {
    u32 s, aw;
    stencilInputs(words.premultiplied(), words.premultiplied(), &s, &aw);
    u32 excluded = s & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8) excluded |= mulDiv256(byteOf(s, shift), 255) << shift;
    for (const PolicyRow& p : kPolicies) {
      u32 expected = s;
      for (i32 mode : kGiveZero) {
        if (p.mode == mode) expected = 0;
      }
      if (p.mode == VG_BLEND_CLEAR_BRL || p.mode == VG_BLEND_DST_BRL) expected = 0;
      if (p.mode == VG_BLEND_EXCLUSION_BRL) expected = excluded;
      ASSERT_EQ(hexWord(blendPixelStencil(p.mode, s, aw, 0)), hexWord(expected))
          << p.name << " " << hexWord(s) << " alphas " << hexWord(aw);
    }
  }
}

}  // namespace
