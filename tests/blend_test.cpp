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
}

TEST(BlendArithmetic, RoundDiv255IsTheRoundedQuotientOverItsWholeRange) {
  for (u32 n = 0; n <= 65662; ++n) ASSERT_EQ(roundDiv255(n), (2 * n + 255) / 510) << n;
  // The byte form limits any signed sum first.
  EXPECT_EQ(roundDiv255Byte(-1000), 0u);
  EXPECT_EQ(roundDiv255Byte(127), 0u);
  EXPECT_EQ(roundDiv255Byte(128), 1u);
  EXPECT_EQ(roundDiv255Byte(65025), 255u);
  EXPECT_EQ(roundDiv255Byte(200000), 255u);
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
    u32 rounded = 0, byByte = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
      rounded |= mulDiv255(byteOf(w, shift), a) << shift;
      byByte |= mulDiv255(byteOf(w, shift), byteOf(b, shift)) << shift;
    }
    ASSERT_EQ(mulDiv255Word(w, a), rounded) << hexWord(w) << " * " << a;
    ASSERT_EQ(mulDiv255Bytes(w, b), byByte) << hexWord(w) << " * " << hexWord(b);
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
    // 127.5 either way: halves round up
    {"half_way_up", 0x00000000u, 0xFFFFFFFFu, 128, 0x80808080u},
    {"half_way_down", 0xFFFFFFFFu, 0x00000000u, 128, 0x80808080u},
    // 255·255/256 = 254.004
    {"level_255_stops_short_of_the_blend", 0x00000000u, 0xFFFFFFFFu, 255, 0xFEFEFEFEu},
    {"white_over_black_at_level_255", 0xFF000000u, 0xFFFFFFFFu, 255, 0xFFFEFEFEu},
    {"full_level_gives_the_blend", 0x12345678u, 0x9ABCDEF0u, 256, 0x9ABCDEF0u},
    {"level_zero_keeps_destination", 0x12345678u, 0x9ABCDEF0u, 0, 0x12345678u},
    // 1·1/256 rounds to 0, 255·1/256 to 1
    {"level_one_moves_far_channels_only", 0x000000FFu, 0x010000FEu, 1, 0x000000FFu},
    {"level_one_far", 0x00000000u, 0xFFFFFFFFu, 1, 0x01010101u},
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
        // The real step rounded to nearest, halves up.
        const double exact = dc + (rc - dc) * static_cast<double>(level) / 256.0;
        const i32 channel = static_cast<i32>(std::floor(exact + 0.5));
        expected |= static_cast<u32>(channel) << shift;
        const u32 gc = byteOf(got, shift);
        ASSERT_TRUE(gc >= static_cast<u32>(dc < rc ? dc : rc) && gc <= static_cast<u32>(dc < rc ? rc : dc));
      }
      ASSERT_EQ(hexWord(got), hexWord(expected)) << hexWord(d) << " -> " << hexWord(r) << " at " << level;
      // The finer weight of the masked fillers gives the same words at
      // level·256, and stays within half a level of its own real step.
      ASSERT_EQ(hexWord(coverageLerpFine(d, r, level * 256)), hexWord(got)) << hexWord(d) << " at " << level;
      const u32 fine = words.byte() << 8 | level;
      const u32 gotFine = coverageLerpFine(d, r, fine);
      for (u32 shift = 0; shift < 32; shift += 8) {
        const double dc = byteOf(d, shift), rc = byteOf(r, shift);
        ASSERT_LE(std::fabs(byteOf(gotFine, shift) - (dc + (rc - dc) * fine / 65536.0)), 0.5)
            << hexWord(d) << " -> " << hexWord(r) << " at " << fine << "/65536";
      }
    }
  }
  EXPECT_EQ(coverageLerpFine(0x12345678u, 0x9ABCDEF0u, 65536), 0x9ABCDEF0u);
  EXPECT_EQ(coverageLerpFine(0x12345678u, 0x9ABCDEF0u, 0), 0x12345678u);
}

// The masked weight is level·mask/255 in 65536ths, rounded: a mask byte of
// 255 weighs exactly as no mask, and a full level under it is full weight.
TEST(BlendArithmetic, MaskedWeightTreatsMask255AsNoMask) {
  for (u32 level = 0; level <= 256; ++level) {
    ASSERT_EQ(maskedWeight(level, 255), level * 256) << level;
    ASSERT_EQ(maskedWeight(level, 0), 0u) << level;
    for (u32 mask = 0; mask < 256; ++mask) {
      const double exact = level * mask * 65536.0 / (256.0 * 255.0);
      ASSERT_LE(std::fabs(maskedWeight(level, mask) - exact), 0.5) << level << " " << mask;
    }
  }
  EXPECT_EQ(maskedWeight(256, 255), 65536u);
}

// The rounded quotient on either side of the 32-bit range, where it takes
// the narrower division, against the quotient in 64 bits.
TEST(BlendArithmetic, RoundedQuotientIsTheWideOneOnBothSidesOf32Bits) {
  std::mt19937_64 rng(0x9D17u);
  const auto wide = [](i64 num, i64 den) -> i32 {
    if (num <= 0) return 0;
    const i64 q = (2 * num + den) / (2 * den);
    return q > 255 ? 255 : static_cast<i32>(q);
  };
  for (int i = 0; i < 2000000; ++i) {
    // Numerators and denominators of every size up to 2^40, many near 2^31
    // (where twice the numerator passes 32 bits), and quotients near 255.
    const i64 den = 1 + static_cast<i64>(rng() >> (24 + rng() % 40));
    i64 num;
    switch (i % 4) {
      case 0:
        num = static_cast<i64>(rng() >> (24 + rng() % 40)) - (1 << 20);
        break;
      case 1:
        num = (i64{1} << 31) - den + static_cast<i64>(rng() % 64) - 32;
        break;
      case 2:
        num = den * static_cast<i64>(rng() % 300) + static_cast<i64>(rng() % 3) * (den / 2);
        break;
      default:
        num = (i64{1} << 32) - 2 * den + static_cast<i64>(rng() % 8) - 4;
        break;
    }
    ASSERT_EQ(blendRoundDiv(num, den), wide(num, den)) << num << " / " << den;
  }
}

TEST(BlendArithmetic, IntegerSquareRootIsExactForEveryByteProductAt8FractionBits) {
  for (u32 v = 0; v <= 65025; ++v) {
    // sqrt(v)·256 rounded down: the root the soft light takes.
    const u32 got = isqrt32(v << 16);
    ASSERT_LE(static_cast<u64>(got) * got, static_cast<u64>(v) << 16) << v;
    ASSERT_GT(static_cast<u64>(got + 1) * (got + 1), static_cast<u64>(v) << 16) << v;
  }
  EXPECT_EQ(isqrt32(0xFFFFFFFFu), 65535u);
  EXPECT_EQ(isqrt32(65536u * 65025u), 65280u);
  // Either side of every square below 2^32, where a root rounded up would
  // show.
  for (u32 k = 1; k < 65536; ++k) {
    const u32 square = k * k;
    ASSERT_EQ(isqrt32(square), k) << k;
    ASSERT_EQ(isqrt32(square - 1), k - 1) << k;
    if (k < 65535) ASSERT_EQ(isqrt32(square + 2 * k), k) << k;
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
    {"white_over_white", VG_BLEND_MULTIPLY, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"white_over_colour_leaves_it", VG_BLEND_MULTIPLY, 0xFFFFFFFFu, pixel(255, 128, 64, 32), pixel(255, 128, 64, 32)},
    {"transparent_paint_leaves_destination", VG_BLEND_MULTIPLY, 0u, pixel(255, 128, 64, 32), pixel(255, 128, 64, 32)},
    {"over_transparent_stores_paint", VG_BLEND_MULTIPLY, pixel(255, 128, 64, 32), 0u, pixel(255, 128, 64, 32)},
    // blue: (255·255 + 255·255 + 255·255)/255 is limited to 0xFF, nothing carries
    {"invalid_saturates_without_carry", VG_BLEND_MULTIPLY, 0x000000FFu, 0x000000FFu, 0x000000FFu},
};
const BlendCase kScreenCases[] = {
    {"transparent_leaves_white", VG_BLEND_SCREEN, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"black_leaves_colour", VG_BLEND_SCREEN, 0xFF000000u, pixel(255, 128, 64, 32), pixel(255, 128, 64, 32)},
    {"white_over_colour", VG_BLEND_SCREEN, 0xFFFFFFFFu, pixel(255, 128, 64, 32), 0xFFFFFFFFu},
    {"transparent_leaves_colour_and_alpha", VG_BLEND_SCREEN, 0u, pixel(255, 128, 64, 32), pixel(255, 128, 64, 32)},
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
    // red (255·255 + 255·255)/255 is limited to 0xFF, alpha is Da
    {"invalid_red_limited_to_255", VG_BLEND_SRC_ATOP_BRL, 0x00FF0000u, 0xFFFF0000u, 0xFFFF0000u},
};
const BlendCase kDstAtopCases[] = {
    {"alpha_is_the_source_alpha", VG_BLEND_DST_ATOP_BRL, pixel(0x80, 0, 0, 0), 0xFFFFFFFFu, 0x80808080u},
};
const BlendCase kXorCases[] = {
    {"two_opaque_words_give_zero", VG_BLEND_XOR_BRL, 0xFF123456u, 0xFF654321u, 0u},
};
const BlendCase kOverlayCases[] = {
    {"over_mid_grey_takes_second_form", VG_BLEND_OVERLAY_BRL, pixel(255, 128, 64, 32), pixel(255, 128, 128, 128),
     pixel(255, 128, 65, 33)},
    {"over_darker_grey_takes_first_form", VG_BLEND_OVERLAY_BRL, pixel(255, 128, 64, 32), pixel(255, 127, 127, 127),
     pixel(255, 127, 64, 32)},
    {"white_over_white", VG_BLEND_OVERLAY_BRL, 0xFFFFFFFFu, 0xFFFFFFFFu, pixel(255, 255, 255, 255)},
    // 2·Dc = Da takes the second form (the first would give 98 per channel)
    {"half_alpha_destination_takes_second_form", VG_BLEND_OVERLAY_BRL, pixel(255, 100, 100, 100),
     pixel(254, 127, 127, 127), pixel(255, 100, 100, 100)},
    {"over_transparent_stores_paint", VG_BLEND_OVERLAY_BRL, pixel(128, 100, 0, 128), 0u, pixel(128, 100, 0, 128)},
    // blue: X = 0xFF + 0xFF, less 2·255·255/255 in the second form, is 0;
    // each channel is limited on its own, so green receives no carry
    {"invalid_channels_do_not_carry", VG_BLEND_OVERLAY_BRL, 0x000000FFu, 0x000000FFu, 0x00000000u},
};
const BlendCase kColorDodgeCases[] = {
    {"white_over_white", VG_BLEND_COLOR_DODGE_BRL, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"grey_over_grey", VG_BLEND_COLOR_DODGE_BRL, 0xFF808080u, 0xFF808080u, 0xFFFFFFFFu},
    {"black_over_grey_leaves_destination", VG_BLEND_COLOR_DODGE_BRL, 0xFF000000u, 0xFF808080u, 0xFF808080u},
    {"white_over_grey", VG_BLEND_COLOR_DODGE_BRL, 0xFFFFFFFFu, 0xFF808080u, 0xFFFFFFFFu},
};
const BlendCase kColorBurnCases[] = {
    {"black_over_white_takes_no_quotient", VG_BLEND_COLOR_BURN_BRL, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u},
    {"grey_over_grey", VG_BLEND_COLOR_BURN_BRL, 0xFF808080u, 0xFF808080u, 0xFF020202u},
    {"half_grey_over_white_clamps", VG_BLEND_COLOR_BURN_BRL, 0x80404040u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"dark_grey_over_grey", VG_BLEND_COLOR_BURN_BRL, 0xFF404040u, 0xFF808080u, 0xFF000000u},
    {"white_over_grey", VG_BLEND_COLOR_BURN_BRL, 0xFFFFFFFFu, 0xFF808080u, 0xFF808080u},
};
const BlendCase kHardLightCases[] = {
    {"mid_grey_takes_second_form", VG_BLEND_HARD_LIGHT_BRL, pixel(255, 128, 128, 128), pixel(255, 128, 64, 32),
     pixel(255, 128, 65, 33)},
    {"darker_grey_takes_first_form", VG_BLEND_HARD_LIGHT_BRL, pixel(255, 127, 127, 127), pixel(255, 128, 64, 32),
     pixel(255, 127, 64, 32)},
    // 2·Sc = Sa takes the second form (the first would give 98 per channel)
    {"half_alpha_source_takes_second_form", VG_BLEND_HARD_LIGHT_BRL, pixel(254, 127, 127, 127),
     pixel(255, 100, 100, 100), pixel(255, 100, 100, 100)},
    {"colour_over_colour", VG_BLEND_HARD_LIGHT_BRL, pixel(255, 128, 64, 32), pixel(255, 32, 128, 64),
     pixel(255, 33, 64, 16)},
    {"over_transparent_stores_paint", VG_BLEND_HARD_LIGHT_BRL, pixel(200, 150, 50, 0), 0u, pixel(200, 150, 50, 0)},
};
const BlendCase kSoftLightCases[] = {
    {"white_darkens_dark_channels_to_black", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 31, 31, 31), 0xFF000000u},
    {"white_darkens_channel_of_one_to_black", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 1, 1, 1),
     pixel(255, 0, 0, 0)},
    {"white_square_root_case", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 32, 32, 32), pixel(255, 90, 90, 90)},
    {"white_over_colour", VG_BLEND_SOFT_LIGHT_BRL, 0xFFFFFFFFu, pixel(255, 128, 64, 32), pixel(255, 181, 128, 90)},
    {"black_over_colour_brightens", VG_BLEND_SOFT_LIGHT_BRL, 0xFF000000u, pixel(255, 128, 64, 32),
     pixel(255, 192, 112, 60)},
    {"half_source_gives_base", VG_BLEND_SOFT_LIGHT_BRL, pixel(254, 127, 127, 127), pixel(255, 128, 64, 32),
     pixel(255, 128, 64, 32)},
    {"colour_over_colour", VG_BLEND_SOFT_LIGHT_BRL, pixel(255, 128, 64, 32), pixel(255, 32, 128, 64),
     pixel(255, 32, 160, 100)},
    {"over_transparent_stores_paint", VG_BLEND_SOFT_LIGHT_BRL, pixel(200, 150, 50, 0), 0u, pixel(200, 150, 50, 0)},
    // Dark case: B = 144.51 + 4.31, then (8·6 - 3·56)·183·(50·6/255) / (56·56 + 1) = -8.24,
    // 140.58 rounded
    {"dark_destination_quotient_rounds", VG_BLEND_SOFT_LIGHT_BRL, pixel(183, 183, 183, 183), pixel(56, 6, 6, 6),
     pixel(199, 141, 141, 141)},
    // Dc above Da: E = ((200 - 210) mod 256)·210/255 = 202.4, so B = 236.5 rises by 202.4·15/201
    {"invalid_destination_wraps_alpha_minus_colour", VG_BLEND_SOFT_LIGHT_BRL, pixel(255, 120, 120, 120),
     pixel(200, 210, 210, 210), pixel(255, 251, 251, 251)},
};
const BlendCase kDifferenceCases[] = {
    {"grey_over_white", VG_BLEND_DIFFERENCE_BRL, pixel(0xFF, 0x80, 0x80, 0x80), 0xFFFFFFFFu, 0xFF7F7F7Fu},
    {"alpha_is_source_over", VG_BLEND_DIFFERENCE_BRL, 0x80000000u, 0x80000000u, 0xC0000000u},
    {"equal_opaque_words_give_black", VG_BLEND_DIFFERENCE_BRL, 0xFF8040C0u, 0xFF8040C0u, 0xFF000000u},
};
const BlendCase kExclusionCases[] = {
    {"over_transparent_stores_paint", VG_BLEND_EXCLUSION_BRL, pixel(255, 128, 64, 32), 0u, pixel(255, 128, 64, 32)},
    {"white_over_white", VG_BLEND_EXCLUSION_BRL, 0xFFFFFFFFu, 0xFFFFFFFFu, pixel(255, 0, 0, 0)},
    {"black_leaves_colour", VG_BLEND_EXCLUSION_BRL, 0xFF000000u, pixel(255, 128, 64, 32), pixel(255, 128, 64, 32)},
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

// One pixel through every mode: S 0x7F7F2000 with srcAlpha 0x80804000 (each
// colour's alpha at least the colour), over 0xFFC0C0C0.
constexpr u32 kOneS = 0x7F7F2000u, kOneA = 0x80804000u, kOneD = 0xFFC0C0C0u;
// A grey source of alpha 254 with opaque grey alphas, over 0xFF202020.
constexpr u32 kGreyS = 0xFEBFBFBFu, kGreyA = 0xFFC0C0C0u, kGreyD = 0xFF202020u;

const StencilCase kStencilCases[] = {
    {"src_over_rounds_destination_weight", VG_BLEND_SRC_OVER, 0x80000000u, 0x80808080u, 0xFFFFFFFFu, 0xFF7F7F7Fu},
    {"one_pixel_src", VG_BLEND_SRC, kOneS, kOneA, kOneD, 0x7F7F2000u},
    {"one_pixel_src_over", VG_BLEND_SRC_OVER, kOneS, kOneA, kOneD, 0xFEDFB0C0u},
    {"one_pixel_dst_over", VG_BLEND_DST_OVER, kOneS, kOneA, kOneD, 0xFFC0C0C0u},
    {"one_pixel_src_in", VG_BLEND_SRC_IN, kOneS, kOneA, kOneD, 0x7F7F2000u},
    {"one_pixel_dst_in", VG_BLEND_DST_IN, kOneS, kOneA, kOneD, 0x80603000u},
    {"one_pixel_multiply", VG_BLEND_MULTIPLY, kOneS, kOneA, kOneD, 0xFEBFA8C0u},
    {"one_pixel_screen", VG_BLEND_SCREEN, kOneS, kOneA, kOneD, 0xFFDFC8C0u},
    {"one_pixel_darken", VG_BLEND_DARKEN, kOneS, kOneA, kOneD, 0xFEC0B0C0u},
    {"one_pixel_lighten", VG_BLEND_LIGHTEN, kOneS, kOneA, kOneD, 0xFFDFC0C0u},
    {"one_pixel_additive", VG_BLEND_ADDITIVE, kOneS, kOneA, kOneD, 0xFFFFE0C0u},
    {"one_pixel_src_out", VG_BLEND_SRC_OUT_BRL, kOneS, kOneA, kOneD, 0x00000000u},
    {"one_pixel_dst_out", VG_BLEND_DST_OUT_BRL, kOneS, kOneA, kOneD, 0x7F6090C0u},
    {"one_pixel_src_atop", VG_BLEND_SRC_ATOP_BRL, kOneS, kOneA, kOneD, 0xFFDFB0C0u},
    {"one_pixel_dst_atop", VG_BLEND_DST_ATOP_BRL, kOneS, kOneA, kOneD, 0x7F603000u},
    {"one_pixel_xor", VG_BLEND_XOR_BRL, kOneS, kOneA, kOneD, 0x7F6090C0u},
    {"one_pixel_overlay", VG_BLEND_OVERLAY_BRL, kOneS, kOneA, kOneD, 0xFEDFC0C0u},
    {"one_pixel_color_dodge", VG_BLEND_COLOR_DODGE_BRL, kOneS, kOneA, kOneD, 0xFEE0D0C0u},
    {"one_pixel_color_burn", VG_BLEND_COLOR_BURN_BRL, kOneS, kOneA, kOneD, 0xFEC0B0C0u},
    {"one_pixel_hard_light", VG_BLEND_HARD_LIGHT_BRL, kOneS, kOneA, kOneD, 0xFEDFC0C0u},
    {"one_pixel_soft_light", VG_BLEND_SOFT_LIGHT_BRL, kOneS, kOneA, kOneD, 0xFECEC0C0u},
    {"one_pixel_difference", VG_BLEND_DIFFERENCE_BRL, kOneS, kOneA, kOneD, 0xFF7EA0C0u},
    {"one_pixel_exclusion", VG_BLEND_EXCLUSION_BRL, kOneS, kOneA, kOneD, 0xFF80B0C0u},
    {"one_pixel_clear", VG_BLEND_CLEAR_BRL, kOneS, kOneA, kOneD, 0u},
    {"one_pixel_dst", VG_BLEND_DST_BRL, kOneS, kOneA, kOneD, kOneD},
    {"grey_texel_overlay", VG_BLEND_OVERLAY_BRL, kGreyS, kGreyA, kGreyD, 0xFE383838u},
    {"grey_texel_color_dodge", VG_BLEND_COLOR_DODGE_BRL, kGreyS, kGreyA, kGreyD, 0xFEC8C8C8u},
    {"grey_texel_color_burn", VG_BLEND_COLOR_BURN_BRL, kGreyS, kGreyA, kGreyD, 0xFE1F1F1Fu},
    {"grey_texel_hard_light", VG_BLEND_HARD_LIGHT_BRL, kGreyS, kGreyA, kGreyD, 0xFEC6C6C6u},
    {"grey_texel_soft_light", VG_BLEND_SOFT_LIGHT_BRL, kGreyS, kGreyA, kGreyD, 0xFE4B4B4Bu},
    {"grey_texel_difference", VG_BLEND_DIFFERENCE_BRL, kGreyS, kGreyA, kGreyD, 0xFFAFAFAFu},
    // A colourless source: S 0xFE000000, srcAlpha 0xFF000000.
    {"colourless_texel_dst_out_leaves_colour_above_alpha", VG_BLEND_DST_OUT_BRL, 0xFE000000u, 0xFF000000u, 0xFFFFFFFFu,
     0x00FFFFFFu},
    {"colourless_texel_xor_leaves_colour_above_alpha", VG_BLEND_XOR_BRL, 0xFE000000u, 0xFF000000u, 0xFFFFFFFFu,
     0x00FFFFFFu},
    // A source of alpha 254: S 0xFEFEFEFE, srcAlpha 0xFFFFFFFF.
    {"white_dst_over_invalid_destination_carries", VG_BLEND_DST_OVER, 0xFEFEFEFEu, 0xFFFFFFFFu, 0x00FEFEFEu,
     0xFFFDFDFCu},
    {"white_src_over_black_keeps_alpha_254", VG_BLEND_SRC_OVER, 0xFEFEFEFEu, 0xFFFFFFFFu, 0xFF000000u, 0xFEFEFEFEu},
    {"white_src_over_black", VG_BLEND_SRC, 0xFEFEFEFEu, 0xFFFFFFFFu, 0xFF000000u, 0xFEFEFEFEu},
    // Alphas in two channels only: S 0xFE00FE00, srcAlpha 0xFF00FF00.
    {"channels_without_alpha_keep_the_destination", VG_BLEND_SRC_OVER, 0xFE00FE00u, 0xFF00FF00u, 0xFF808080u,
     0xFE80FE80u},
    // A transparent source: S 0 and srcAlpha 0.
    {"transparent_paint_leaves_every_byte", VG_BLEND_SRC_OVER, 0u, 0u, 0xFFC08040u, 0xFFC08040u},
    {"transparent_paint_over_white", VG_BLEND_SRC_OVER, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    // S 0xBF183060 with srcAlpha 0xC0C0C0C0.
    {"exclusion_over_transparent", VG_BLEND_EXCLUSION_BRL, 0xBF183060u, 0xC0C0C0C0u, 0u, 0xBF183060u},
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
    // The modes an opaque source's draw is sent to give the same words.
    ASSERT_EQ(blendPixel(VG_BLEND_SRC_ATOP_BRL, opaque, d), blendPixel(VG_BLEND_SRC_IN, opaque, d))
        << hexWord(opaque) << " over " << hexWord(d);
    ASSERT_EQ(blendPixel(VG_BLEND_XOR_BRL, opaque, d), blendPixel(VG_BLEND_SRC_OUT_BRL, opaque, d))
        << hexWord(opaque) << " over " << hexWord(d);
    ASSERT_EQ(blendPixel(VG_BLEND_SRC_OVER, opaque, d), blendPixel(VG_BLEND_SRC, opaque, d));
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

// Every mode that adds the source outside the destination stores the paint
// over transparent black exactly, exclusion included.
TEST(BlendProperties, OverTransparentBlackThePaintIsStored) {
  const i32 kKeepPaint[] = {VG_BLEND_SRC_OVER,       VG_BLEND_DST_OVER,        VG_BLEND_MULTIPLY,
                            VG_BLEND_SCREEN,         VG_BLEND_DARKEN,          VG_BLEND_LIGHTEN,
                            VG_BLEND_ADDITIVE,       VG_BLEND_SRC_OUT_BRL,     VG_BLEND_XOR_BRL,
                            VG_BLEND_OVERLAY_BRL,    VG_BLEND_COLOR_DODGE_BRL, VG_BLEND_COLOR_BURN_BRL,
                            VG_BLEND_HARD_LIGHT_BRL, VG_BLEND_SOFT_LIGHT_BRL,  VG_BLEND_DIFFERENCE_BRL,
                            VG_BLEND_EXCLUSION_BRL};
  WordSource words(25);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.premultiplied();
    for (i32 mode : kKeepPaint) {
      ASSERT_EQ(hexWord(blendPixel(mode, s, 0)), hexWord(s)) << policyOf(mode).name;
    }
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

// For valid premultiplied words no packed sum carries out of a byte, and
// every mode lies within half a level of its formula in real arithmetic,
// byte by byte: each byte is rounded once from its exact value (the soft
// light's square root is taken to 1/256, which adds at most 1/256).
constexpr double kHalfLevel = 0.5 + 1.0 / 256.0;

TEST(BlendProperties, ValidWordsLieWithinHalfALevelOfTheRealFormula) {
  WordSource words(27);
  for (int i = 0; i < kRandomRounds; ++i) {
    const u32 s = words.premultiplied(), d = words.premultiplied();
    for (const PolicyRow& p : kPolicies) {
      const u32 got = blendPixel(p.mode, s, d);
      ASSERT_LE(realDistance(got, blendReal(p.mode, s, d)), kHalfLevel)
          << p.name << " " << hexWord(s) << " over " << hexWord(d) << " gave " << hexWord(got);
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
// alpha bytes P·T/255 rounded; each channel's source alpha is T·Pa/255
// rounded.
void stencilInputs(u32 paint, u32 texel, u32* src, u32* srcAlpha) {
  *src = mulDiv255Bytes(paint, texel);
  *srcAlpha = mulDiv255Word(texel, paint >> 24);
}

TEST(BlendProperties, StencilBlendLiesWithinHalfALevelOfTheRealFormula) {
  WordSource words(32);
  for (int i = 0; i < kRandomRounds; ++i) {
    u32 s, aw;
    stencilInputs(words.premultiplied(), words.premultiplied(), &s, &aw);
    const u32 d = words.premultiplied();
    for (const PolicyRow& p : kPolicies) {
      const u32 got = blendPixelStencil(p.mode, s, aw, d);
      ASSERT_LE(realDistance(got, blendReal(p.mode, s, d, aw, true)), kHalfLevel)
          << p.name << " " << hexWord(s) << " alphas " << hexWord(aw) << " over " << hexWord(d) << " gave "
          << hexWord(got);
    }
  }
}

TEST(BlendProperties, StencilOntoTransparentBlack) {
  const i32 kGiveZero[] = {VG_BLEND_SRC_IN, VG_BLEND_DST_IN, VG_BLEND_DST_OUT_BRL, VG_BLEND_SRC_ATOP_BRL};
  WordSource words(30);
  for (int i = 0; i < kRandomRounds; ++i) {
    u32 s, aw;
    stencilInputs(words.premultiplied(), words.premultiplied(), &s, &aw);
    for (const PolicyRow& p : kPolicies) {
      u32 expected = s;
      for (i32 mode : kGiveZero) {
        if (p.mode == mode) expected = 0;
      }
      if (p.mode == VG_BLEND_CLEAR_BRL || p.mode == VG_BLEND_DST_BRL) expected = 0;
      ASSERT_EQ(hexWord(blendPixelStencil(p.mode, s, aw, 0)), hexWord(expected))
          << p.name << " " << hexWord(s) << " alphas " << hexWord(aw);
    }
  }
}

}  // namespace
