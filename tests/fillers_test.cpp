// The path span fillers, their table and the filler set-up. A filler is
// reached through the API only behind a whole scan conversion, which hides
// which pixel got which weight; these tests drive the fillers directly with
// chosen coverage rows and check every pixel against a reference written
// from the frame: weight from the running sum (and the mask byte), paint
// colour at the pixel centre, blendPixel, and per-channel interpolation.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pixels/blend_modes.h"
#include "fillers/fillers.h"
#include "fillers/filler_runs.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"
#include "raster/rasterizer.h"
#include "backend/drawing_surface.h"
#include "objects/vgpaintstate.h"
#include "backend/primitives.h"
#include "objects/vgcontext.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

std::string hexWord(u32 word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

constexpr i32 kSpreads[3] = {VG_COLOR_RAMP_SPREAD_PAD, VG_COLOR_RAMP_SPREAD_REPEAT, VG_COLOR_RAMP_SPREAD_REFLECT};
constexpr u32 kSentinel = SpanBench::kSentinel;

// The shared span bench, premultiplied unless told otherwise.
struct Bench : SpanBench {
  explicit Bench(i32 width, i32 height, i32 format = VG_sARGB_8888_PRE) : SpanBench(width, height, format) {}
};

// The paint of a test: every field a filler of any kind reads.
struct PaintSetup {
  GradientRamps ramps{};
  PaintDrawState state{};
  std::vector<u32> ramp;
  std::vector<i32> angles;
  FillerState fs{};
  // Pattern texels are a function of the 16.16 position; every call is
  // counted and its position kept.
  static std::vector<std::pair<i32, i32>>* samples;

  static u32 texelAt(i32 u, i32 v) {
    u32 h = static_cast<u32>(u) * 0x9E3779B1u ^ static_cast<u32>(v) * 0x85EBCA77u;
    h ^= h >> 15;
    return h * 0x2C1B3C6Du;
  }
  static u32 testSampler(ImageSampleState* request) {
    if (samples) samples->push_back({request->sampleX, request->sampleY});
    return texelAt(request->sampleX, request->sampleY);
  }

  PaintSetup() {
    state.spreadMode = VG_COLOR_RAMP_SPREAD_PAD;
    state.ramps = &ramps;
    angles.resize(kConicalAngleSide * kConicalAngleSide);
    ConicalAngleTable table;
    conicalAngleTableBuild(&table);
    for (size_t i = 0; i < angles.size(); ++i) angles[i] = table.entries[i];
    fs.paintState = &state;
    fs.conical.angles = angles.data();
    fs.pattern.sampler = testSampler;
  }
};
std::vector<std::pair<i32, i32>>* PaintSetup::samples = nullptr;

// ---------------------------------------------------------------------------
// Reference paint, written from the frame's rules with 32-bit wrap-around
// where they give it.

struct RefPaint {
  const FillerState& fs;
  i32 spread;
  u32 u, v;
  f32 x, y, dot, cross;
  RefPaint(const FillerState& state, i32 kind, i32 spread_, i32 px, i32 py) : fs(state), spread(spread_) {
    const f32 cx = static_cast<f32>(px) + 0.5f, cy = static_cast<f32>(py) + 0.5f;
    const f32* m = fs.paintInverse;
    const f32 X = m[0] * cx + m[1] * cy + m[2];
    const f32 Y = m[3] * cx + m[4] * cy + m[5];
    u = static_cast<u32>(
        floatToInt32((kind == kPaintKindLinear ? X * fs.linear.dirX + Y * fs.linear.dirY : X) * 65536.0f));
    v = static_cast<u32>(floatToInt32(Y * 65536.0f));
    x = X;
    y = Y;
    const f32 dx = fs.radial.focusX - fs.radial.centerX, dy = fs.radial.focusY - fs.radial.centerY;
    dot = Y * dy + X * dx;
    cross = dy * X - dx * Y;
  }
  void step(i32 kind) {
    if (kind == kPaintKindLinear) {
      u += static_cast<u32>(fs.linear.du);
    } else if (kind == kPaintKindPattern) {
      u += static_cast<u32>(fs.pattern.du);
      v += static_cast<u32>(fs.pattern.dv);
    } else if (kind == kPaintKindRadial) {
      x += fs.radial.dx;
      y += fs.radial.dy;
      dot += fs.radial.dotDx;
      cross += fs.radial.crossDx;
    } else {
      x += fs.conical.dx;
      y += fs.conical.dy;
    }
  }
  u32 value(i32 kind) const {
    switch (kind) {
      case kPaintKindColor:
        return fs.color.pixel;
      case kPaintKindLinear: {
        const i32 s = static_cast<i32>(u);
        const u32 p = spread == VG_COLOR_RAMP_SPREAD_PAD      ? static_cast<u32>(s < 0 ? 0 : (s > 0xFFFF ? 0xFFFF : s))
                      : spread == VG_COLOR_RAMP_SPREAD_REPEAT ? u & 0xFFFFu
                                                              : (u >> 1) & 0xFFFFu;
        return fs.ramp.pixels[p >> 6];
      }
      case kPaintKindRadial: {
        const f32 dx = fs.radial.focusX - fs.radial.centerX, dy = fs.radial.focusY - fs.radial.centerY;
        const f32 scale = 1048576.0f / (fs.radial.radiusSq - (dx * dx + dy * dy));
        const f32 q2 = (x * x + y * y) * fs.radial.radiusSq - cross * cross;
        const f32 q = q2 == 0.0f ? 0.0f : std::sqrt(q2);
        const i32 i = floatToInt32((q + dot) * scale);
        const u32 p = spread == VG_COLOR_RAMP_SPREAD_PAD ? static_cast<u32>(i < 0 ? 0 : (i > 0xFFFFF ? 0xFFFFF : i))
                      : spread == VG_COLOR_RAMP_SPREAD_REPEAT ? static_cast<u32>(i) & 0xFFFFFu
                                                              : (static_cast<u32>(i) >> 1) & 0xFFFFFu;
        return fs.ramp.pixels[p >> 10];
      }
      case kPaintKindPattern:
        return PaintSetup::texelAt(static_cast<i32>(u), static_cast<i32>(v));
      default: {
        const f32 d = x * x + y * y;
        f32 nx = x, ny = y;
        if (d != 0.0f) {
          const f32 r0 = floatFromBits(0x5F3759DFu - (floatBits(d) >> 1));
          const f32 r = r0 * ((r0 * r0) * (d * -0.5f) + 1.5f);
          nx = x * r;
          ny = y * r;
        }
        const i32 column = floatToInt32(nx * 31.5f + 31.5f);
        const i32 row = floatToInt32(ny * 31.5f + 31.5f);
        const u32 e = (static_cast<u32>(fs.conical.angles[row * 64 + column]) * static_cast<u32>(fs.conical.repeats))
                      << 10;
        u32 p = (e >> 18) & 0x3FFu;
        if (spread == VG_COLOR_RAMP_SPREAD_PAD) p = e > 0x0FFFFFFFu ? 1023 : e >> 18;
        if (spread == VG_COLOR_RAMP_SPREAD_REFLECT && (e >> 28) & 1u) p ^= 0x3FFu;
        return fs.ramp.pixels[p];
      }
    }
  }
};

// D + (R - D) * weight / 65536 per channel, rounded to nearest (halves up).
u32 refInterpolate(u32 d, u32 r, u32 weight) {
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const i32 dc = static_cast<i32>((d >> shift) & 0xFFu), rc = static_cast<i32>((r >> shift) & 0xFFu);
    const i32 c = dc + static_cast<i32>(std::floor((rc - dc) * static_cast<double>(weight) / 65536.0 + 0.5));
    out |= static_cast<u32>(c) << shift;
  }
  return out;
}

// The weight of a pixel in 65536ths: the coverage level (sum >> 22, 0 to
// 256) times 256, and with the mask times mask/255, rounded (no ties occur:
// 2·256·level·mask is even, 255 times an odd number is not).
u32 refWeight(i32 sum, bool masked, u8 mask) {
  const i32 level = sum >> 22;
  if (!masked) return static_cast<u32>(level) * 256u;
  return static_cast<u32>(std::lround(level * mask * 256.0 / 255.0));
}

// The frame applied to a copy of the surface: returns the expected pixels.
std::vector<u32> refSpan(const Bench& b, const FillerState& fs, i32 kind, i32 spread, i32 mode, bool masked, i32 y,
                         i32 xFirst, i32 xLast) {
  std::vector<u32> out = b.pixels;
  RefPaint paint(fs, kind, spread, xFirst - 1, y);
  i32 sum = 0;
  for (i32 x = xFirst; x <= xLast; ++x) {
    paint.step(kind);
    sum += b.cells[x];
    const size_t at = b.index(x, y);
    const u32 weight = refWeight(sum, masked, b.mask[at]);
    if (weight == 0) continue;
    const u32 d = out[at];
    const u32 r = blendPixel(mode, paint.value(kind), d);
    out[at] = refInterpolate(d, r, weight);
  }
  return out;
}

// A random word: a valid premultiplied colour, or any word (colour above
// alpha), or one of the extremes.
u32 randomWord(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: {
      const u32 a = rng() & 0xFFu;
      auto c = [&] { return a == 0 ? 0u : static_cast<u32>(rng() % (a + 1)); };
      return a << 24 | c() << 16 | c() << 8 | c();
    }
    case 1:
      return static_cast<u32>(rng());
    case 2:
      return (rng() & 1) ? 0xFFFFFFFFu : 0u;
    default: {
      const u32 a = 0xFFu;
      return a << 24 | (rng() & 0xFFFFFFu);
    }
  }
}

// Random geometry for each paint kind, small enough that no 32-bit position
// wraps within a span.
void randomPaint(PaintSetup* p, i32 kind, i32 spread, std::mt19937& rng) {
  std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
  FillerState& fs = p->fs;
  p->state.spreadMode = spread;
  p->ramp.resize(kColorRampSize);
  for (u32& w : p->ramp) w = randomWord(rng);
  fs.ramp.pixels = p->ramp.data();
  fs.color.pixel = randomWord(rng);
  const f32 scale = 0.02f + 0.2f * std::fabs(unit(rng));
  const f32 m[9] = {scale * unit(rng),
                    scale * unit(rng),
                    8.0f * unit(rng),
                    scale * unit(rng),
                    scale * unit(rng),
                    8.0f * unit(rng),
                    0.0f,
                    0.0f,
                    1.0f};
  for (int k = 0; k < 9; ++k) fs.paintInverse[k] = m[k];
  fs.linear.dirX = 0.3f * unit(rng);
  fs.linear.dirY = 0.3f * unit(rng);
  fs.linear.du = floatToInt32((fs.linear.dirX * m[0] + fs.linear.dirY * m[3]) * 65536.0f);
  fs.pattern.du = floatToInt32(m[0] * 65536.0f);
  fs.pattern.dv = floatToInt32(m[3] * 65536.0f);
  fs.radial.dx = fs.conical.dx = m[0];
  fs.radial.dy = fs.conical.dy = m[3];
  fs.radial.centerX = 0.3f * unit(rng);
  fs.radial.centerY = 0.3f * unit(rng);
  fs.radial.focusX = 0.0f;
  fs.radial.focusY = 0.0f;
  fs.radial.radiusSq = 1.0f + std::fabs(unit(rng));
  const f32 dx = -fs.radial.centerX, dy = -fs.radial.centerY;
  fs.radial.dotDx = dx * fs.radial.dx + dy * fs.radial.dy;
  fs.radial.crossDx = dy * fs.radial.dx - dx * fs.radial.dy;
  fillerRadialSetScale(&fs.radial);
  fs.conical.repeats = static_cast<i32>(rng() % 513);
  p->state.paintType = kind == kPaintKindConical ? VG_PAINT_TYPE_CONICAL_GRADIENT_BRL : VG_PAINT_TYPE_COLOR + kind;
  fs.paintType = p->state.paintType;
}

// ---------------------------------------------------------------------------
// The table

class FillerTableTest : public NoLeakTest {};

TEST_F(FillerTableTest, ContextCreationFillsEveryDrawingSlotWithItsOwnFiller) {
  Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
  ASSERT_NE(c, nullptr);
  std::set<SpanFiller> distinct;
  for (i32 kind = 0; kind < kPaintKindCount; ++kind) {
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
      for (i32 masked = 0; masked < 2; ++masked) {
        const SpanFiller f = c->fillerTable.paint[kind][blend][masked];
        if (blend == kBlendIndexClear || blend == kBlendIndexDst) {
          EXPECT_EQ(f, nullptr) << kind << " " << blend << " " << masked;
        } else {
          EXPECT_NE(f, nullptr) << kind << " " << blend << " " << masked;
          distinct.insert(f);
        }
      }
    }
  }
  EXPECT_EQ(distinct.size(), 220u);
  const SpanFiller colorBurnRadialMasked = &pathFiller<PaintRadialPolicy, BlendColorBurn, true>;
  EXPECT_EQ(c->fillerTable.paint[kPaintKindRadial][kBlendIndexColorBurn][1], colorBurnRadialMasked);
  const SpanFiller srcOverColor = &pathFiller<PaintColorPolicy, BlendSrcOver, false>;
  EXPECT_EQ(c->fillerTable.paint[kPaintKindColor][kBlendIndexSrcOver][0], srcOverColor);
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
}

TEST_F(FillerTableTest, SelectionFollowsSurfaceKindMaskAndMode) {
  Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
  ASSERT_NE(c, nullptr);
  struct Row {
    const char* name;
    i32 format;
    i32 paintType;
    i32 mode;
    i32 masking;
    SpanFiller expected;
  } rows[] = {
      {"premultiplied colour SrcOver", VG_sARGB_8888_PRE, VG_PAINT_TYPE_COLOR, VG_BLEND_SRC_OVER, 0,
       c->fillerTable.paint[kPaintKindColor][kBlendIndexSrcOver][0]},
      {"linear premultiplied masked Xor", VG_lARGB_8888_PRE, VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_XOR_BRL, 1,
       c->fillerTable.paint[kPaintKindLinear][kBlendIndexXor][1]},
      {"conical Exclusion", VG_sARGB_8888_PRE, VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, VG_BLEND_EXCLUSION_BRL, 0,
       c->fillerTable.paint[kPaintKindConical][kBlendIndexExclusion][0]},
      {"pattern Src", VG_sARGB_8888_PRE, VG_PAINT_TYPE_PATTERN, VG_BLEND_SRC, 0,
       c->fillerTable.paint[kPaintKindPattern][kBlendIndexSrc][0]},
      {"non-premultiplied masked SrcOver", VG_sARGB_8888, VG_PAINT_TYPE_COLOR, VG_BLEND_SRC_OVER, 1,
       &pathFiller<PaintColorPolicy, BlendSrcOver, true, PixelsUnpremultiplied>},
      {"non-premultiplied conical", VG_lARGB_8888, VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, VG_BLEND_SRC, 0,
       &pathFiller<PaintConicalPolicy, BlendSrc, false, PixelsUnpremultiplied>},
      {"non-premultiplied colour Src", VG_sARGB_8888, VG_PAINT_TYPE_COLOR, VG_BLEND_SRC, 0,
       fillerUnpremultipliedSrcColor},
      {"non-premultiplied colour SrcOver", VG_sARGB_8888, VG_PAINT_TYPE_COLOR, VG_BLEND_SRC_OVER, 0,
       fillerUnpremultipliedSrcOverColor},
      {"non-premultiplied linear Src", VG_lARGB_8888, VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC, 0,
       fillerUnpremultipliedSrcLinear},
      {"non-premultiplied linear SrcOver", VG_sARGB_8888, VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC_OVER, 0,
       fillerUnpremultipliedSrcOverLinear},
      {"non-premultiplied radial Src", VG_sARGB_8888, VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC, 0,
       fillerUnpremultipliedSrcRadial},
      {"non-premultiplied radial SrcOver", VG_lARGB_8888, VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_SRC_OVER, 0,
       fillerUnpremultipliedSrcOverRadial},
      {"non-premultiplied masked linear Src", VG_sARGB_8888, VG_PAINT_TYPE_LINEAR_GRADIENT, VG_BLEND_SRC, 1,
       &pathFiller<PaintLinearPolicy, BlendSrc, true, PixelsUnpremultiplied>},
      {"non-premultiplied colour Multiply", VG_sARGB_8888, VG_PAINT_TYPE_COLOR, VG_BLEND_MULTIPLY, 0,
       fillerUnpremultipliedGeneric},
      {"non-premultiplied radial DstOver", VG_sARGB_8888, VG_PAINT_TYPE_RADIAL_GRADIENT, VG_BLEND_DST_OVER, 0,
       fillerUnpremultipliedGeneric},
      {"non-premultiplied pattern Src", VG_sARGB_8888, VG_PAINT_TYPE_PATTERN, VG_BLEND_SRC, 0,
       &pathFiller<PaintPatternPolicy, BlendSrc, false, PixelsUnpremultiplied>},
      {"non-premultiplied masked pattern SrcOver", VG_lARGB_8888, VG_PAINT_TYPE_PATTERN, VG_BLEND_SRC_OVER, 1,
       &pathFiller<PaintPatternPolicy, BlendSrcOver, true, PixelsUnpremultiplied>},
      {"non-premultiplied pattern Multiply", VG_sARGB_8888, VG_PAINT_TYPE_PATTERN, VG_BLEND_MULTIPLY, 0,
       fillerUnpremultipliedGeneric},
      {"Dst draws nothing", VG_sARGB_8888_PRE, VG_PAINT_TYPE_COLOR, VG_BLEND_DST_BRL, 0, nullptr},
  };
  for (const Row& row : rows) {
    // Every row but Dst names a filler that draws.
    EXPECT_EQ(row.expected == nullptr, row.mode == VG_BLEND_DST_BRL) << row.name;
    Bench b(4, 4, row.format);
    PaintSetup p;
    p.state.paintType = row.paintType;
    p.state.blendMode = row.mode;
    p.state.masking = row.masking;
    EXPECT_EQ(fillerSelectPaint(&c->fillerTable, &b.s, &p.fs), row.expected) << row.name;
  }
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
}

// ---------------------------------------------------------------------------
// Every filler against the reference frame

TEST(PathFillers, EveryFillerGivesFramePlusBlendPixel) {
  FillerTable table{};
  // The table as contexts receive it.
  Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
  ASSERT_NE(c, nullptr);
  table = c->fillerTable;
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));

  std::mt19937 rng(20261214);
  const i32 width = 70, height = 3;
  for (i32 kind = 0; kind < kPaintKindCount; ++kind) {
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
      if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
      for (i32 masked = 0; masked < 2; ++masked) {
        const bool gradient = kind == kPaintKindLinear || kind == kPaintKindRadial || kind == kPaintKindConical;
        for (i32 round = 0; round < 6; ++round) {
          const i32 spread = kSpreads[round % 3];
          Bench b(width, height);
          for (u32& w : b.pixels) w = randomWord(rng);
          for (u8& m : b.mask) m = static_cast<u8>(rng() % 4 == 0 ? (rng() & 1) * 255 : rng() & 0xFF);
          PaintSetup p;
          randomPaint(&p, kind, spread, rng);
          p.state.masking = masked;
          p.fs.masking = masked;
          const i32 y = static_cast<i32>(rng() % height);
          const i32 xFirst = static_cast<i32>(rng() % (width - 1));
          const i32 xLast = xFirst + static_cast<i32>(rng() % (width - xFirst));
          std::vector<i32> sums;
          for (i32 x = xFirst; x <= xLast; ++x) {
            if (rng() % 10 == 0) {
              // Gaps between spans: runs of uncovered pixels the fillers jump.
              for (i32 gap = static_cast<i32>(rng() % 24); gap >= 0 && x <= xLast; --gap, ++x) sums.push_back(0);
              --x;
              continue;
            }
            // Runs of equal sums exercise the reuse of the last result.
            sums.push_back(!sums.empty() && rng() % 3 == 0 ? sums.back() : randomSum(rng));
          }
          b.setSums(xFirst, sums);
          p.fs.coverage = b.cells.data();
          const std::vector<u32> expected =
              refSpan(b, p.fs, kind, spread, blendModeFromIndex(blend), masked, y, xFirst, xLast);
          table.paint[kind][blend][masked](&b.s, &p.fs, y, xFirst, xLast);
          const std::string where = std::string(kBlendModeWords[blend]) + " kind " + std::to_string(kind) +
                                    (masked ? " masked" : "") + (gradient ? " spread " + std::to_string(spread) : "");
          for (size_t i = 0; i < b.pixels.size(); ++i)
            ASSERT_EQ(b.pixels[i], expected[i])
                << where << " pixel " << i << ": " << hexWord(b.pixels[i]) << " expected " << hexWord(expected[i]);
          for (i32 x = 0; x < static_cast<i32>(kCoverageRowCells); ++x) {
            const bool inside = x >= xFirst && x <= xLast + 1;
            ASSERT_EQ(b.cells[x], inside ? 0 : static_cast<i32>(kSentinel)) << where << " cell " << x;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Every filler against the blend formulas in real arithmetic

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRealRounds = 3;
#else
constexpr int kRealRounds = 24;
#endif

// Valid premultiplied words (no colour byte above the alpha byte), with the
// extremes often: the formulas in real arithmetic do not model the carries
// between bytes of other words.
u32 validWord(std::mt19937& rng, bool opaque = false) {
  const u32 pick = rng() % 8;
  if (pick == 0) return opaque ? 0xFFFFFFFFu : 0u;
  if (pick == 1) return 0xFFFFFFFFu;
  if (pick == 2) return 0xFF000000u;
  const u32 a = opaque || pick == 3 ? 255u : static_cast<u32>(rng() & 0xFFu);
  auto c = [&] { return static_cast<u32>(rng() % (a + 1)); };
  return a << 24 | c() << 16 | c() << 8 | c();
}

// A pattern texel that is a valid premultiplied word, a function of the
// position; opaque for the surfaces whose words are not premultiplied.
bool g_opaqueTexels = false;
u32 validTexel(ImageSampleState* request) {
  const u32 h = PaintSetup::texelAt(request->sampleX, request->sampleY);
  const u32 a = g_opaqueTexels ? 255u : h >> 24;
  return a << 24 | mulDiv255Lanes(h & kLaneMask, a) | mulDiv255((h >> 8) & 0xFFu, a) << 8;
}

// A random paint of the kind whose every word is valid (or opaque).
void validPaint(PaintSetup* p, i32 kind, i32 spread, std::mt19937& rng, bool opaque) {
  randomPaint(p, kind, spread, rng);
  for (u32& w : p->ramp) w = validWord(rng, opaque);
  p->fs.color.pixel = validWord(rng, opaque);
  g_opaqueTexels = opaque;
  p->fs.pattern.sampler = validTexel;
}

// The paint word of every pixel of a row of `width`, as a Src filler stores
// it at full coverage (the filler of every mode drawing Src unmasked).
std::vector<u32> paintWordsOf(SpanFiller src, PaintSetup* p, i32 width, i32 format) {
  Bench run(width, 1, format);
  run.setSums(0, std::vector<i32>(static_cast<size_t>(width), kCoverageFull));
  p->fs.coverage = run.cells.data();
  const i32 mode = p->fs.blendMode, masking = p->fs.masking;
  p->fs.blendMode = VG_BLEND_SRC;
  p->fs.masking = 0;
  src(&run.s, &p->fs, 0, 0, width - 1);
  p->fs.blendMode = mode;
  p->fs.masking = masking;
  return run.pixels;
}

// D + (R - D)·weight per byte, R the real blend.
RealPixel realWeighted(i32 mode, u32 paint, u32 dst, double weight) {
  RealPixel r = blendReal(mode, paint, dst);
  for (int k = 0; k < 4; ++k) {
    const double d = static_cast<double>((dst >> (8 * k)) & 0xFFu);
    r.c[k] = d + (r.c[k] - d) * weight;
  }
  return r;
}

// Random valid (or opaque) destination words, mask bytes (a quarter of them
// 255) and coverage sums for the row of a bench; returns the sums.
std::vector<i32> benchRandomRow(Bench* b, std::mt19937& rng, bool opaque) {
  for (u32& w : b->pixels) w = validWord(rng, opaque);
  for (u8& m : b->mask) m = static_cast<u8>(rng() % 4 == 0 ? 255 : rng() & 0xFF);
  std::vector<i32> sums;
  for (size_t x = 0; x < b->pixels.size(); ++x) sums.push_back(randomSum(rng));
  b->setSums(0, sums);
  return sums;
}

// The real result of a filler's pixel: the mode's formula weighted by the
// coverage level of the sum and, when masked, by the mask byte.
RealPixel realFillerPixel(i32 blend, u32 paint, u32 dst, i32 sum, u8 mask, i32 masked) {
  const double weight = (sum >> 22) / 256.0 * (masked ? mask / 255.0 : 1.0);
  return realWeighted(blendModeFromIndex(blend), paint, dst, weight);
}

// Each pixel of every filler lies within one level of its mode's formula in
// real arithmetic on the same inputs: the paint word at the pixel, the
// destination word, the coverage level (the running sum >> 22) and the mask
// byte, as D + (R - D)·level/256·mask/255 with R the formula's real value.
TEST(PathFillers, EveryFillerLiesWithinOneLevelOfTheRealFormula) {
  Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
  ASSERT_NE(c, nullptr);
  const FillerTable table = c->fillerTable;
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
  std::mt19937 rng(15);
  const i32 width = 96;
  double worst = 0.0;
  for (i32 kind = 0; kind < kPaintKindCount; ++kind) {
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
      if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
      for (i32 masked = 0; masked < 2; ++masked) {
        for (i32 round = 0; round < kRealRounds; ++round) {
          PaintSetup p;
          validPaint(&p, kind, kSpreads[round % 3], rng, false);
          const std::vector<u32> paint =
              paintWordsOf(table.paint[kind][kBlendIndexSrc][0], &p, width, VG_sARGB_8888_PRE);
          Bench b(width, 1);
          const std::vector<i32> sums = benchRandomRow(&b, rng, false);
          p.fs.coverage = b.cells.data();
          const std::vector<u32> before = b.pixels;
          table.paint[kind][blend][masked](&b.s, &p.fs, 0, 0, width - 1);
          for (i32 x = 0; x < width; ++x) {
            const double distance =
                realDistance(b.pixels[x], realFillerPixel(blend, paint[x], before[x], sums[x], b.mask[x], masked));
            worst = std::max(worst, distance);
            ASSERT_LE(distance, 1.0) << kBlendModeWords[blend] << " kind " << kind << (masked ? " masked" : "") << ": "
                                     << hexWord(paint[x]) << " over " << hexWord(before[x]) << " at level "
                                     << (sums[x] >> 22) << " mask " << int(b.mask[x]) << " gave "
                                     << hexWord(b.pixels[x]);
          }
        }
      }
    }
  }
  // Rounded once per byte, the blends keep well inside the bound.
  EXPECT_GT(worst, 0.5);
}

// The same on surfaces whose words are not premultiplied, for the fillers
// the selection gives them and the generic one, with opaque paints over
// opaque destinations (whose words the premultiplied form keeps exactly),
// wherever the real result is opaque.
TEST(UnpremultipliedFiller, EveryFillerLiesWithinOneLevelOfTheRealFormulaOnOpaqueWords) {
  Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
  ASSERT_NE(c, nullptr);
  std::mt19937 rng(16);
  const i32 width = 64;
  int compared = 0;
  for (i32 kind = 0; kind < kPaintKindCount; ++kind) {
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
      if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
      for (i32 masked = 0; masked < 2; ++masked) {
        for (i32 round = 0; round < kRealRounds / 3 + 1; ++round) {
          PaintSetup p;
          validPaint(&p, kind, kSpreads[round % 3], rng, true);
          p.fs.masking = p.state.masking = masked;
          p.fs.blendMode = p.state.blendMode = blendModeFromIndex(blend);
          Bench probe(width, 1, VG_sARGB_8888);
          const SpanFiller selected = fillerSelectPaint(&c->fillerTable, &probe.s, &p.fs);
          const std::vector<u32> paint = paintWordsOf(&fillerUnpremultipliedGeneric, &p, width, VG_sARGB_8888);
          for (const SpanFiller filler : {selected, &fillerUnpremultipliedGeneric}) {
            Bench b(width, 1, VG_sARGB_8888);
            const std::vector<i32> sums = benchRandomRow(&b, rng, true);
            p.fs.coverage = b.cells.data();
            const std::vector<u32> before = b.pixels;
            filler(&b.s, &p.fs, 0, 0, width - 1);
            for (i32 x = 0; x < width; ++x) {
              const RealPixel real = realFillerPixel(blend, paint[x], before[x], sums[x], b.mask[x], masked);
              if (real.c[3] != 255.0) continue;
              ++compared;
              ASSERT_LE(realDistance(b.pixels[x], real), 1.0)
                  << kBlendModeWords[blend] << " kind " << kind << (masked ? " masked" : "") << ": "
                  << hexWord(paint[x]) << " over " << hexWord(before[x]) << " at level " << (sums[x] >> 22) << " mask "
                  << int(b.mask[x]) << " gave " << hexWord(b.pixels[x]);
            }
          }
        }
      }
    }
  }
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
  EXPECT_GT(compared, 10000);
}

// Long runs of full coverage (where the solid fillers may work on whole
// vectors of pixels) broken by single partial pixels, over destinations of
// every kind.
TEST(PathFillers, SolidFillersOverLongFullRunsMatchTheFrame) {
  std::mt19937 rng(77);
  const i32 width = 301;
  for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
    if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
    for (i32 round = 0; round < 8; ++round) {
      Bench b(width, 1);
      const u32 background = randomWord(rng);
      for (u32& w : b.pixels) w = rng() % 4 == 0 ? randomWord(rng) : background;
      PaintSetup p;
      // Round 0: colour above alpha, so the sums carry between bytes.
      p.fs.color.pixel = round == 0 ? 0x20F0F0F0u : randomWord(rng);
      p.fs.coverage = b.cells.data();
      std::vector<i32> sums;
      for (i32 x = 0; x < width; ++x) sums.push_back(rng() % 23 == 0 ? randomSum(rng) : kCoverageFull);
      b.setSums(0, sums);
      const std::vector<u32> expected = refSpan(b, p.fs, kPaintKindColor, VG_COLOR_RAMP_SPREAD_PAD,
                                                blendModeFromIndex(blend), false, 0, 0, width - 1);
      Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
      ASSERT_NE(c, nullptr);
      const SpanFiller filler = c->fillerTable.paint[kPaintKindColor][blend][0];
      vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
      filler(&b.s, &p.fs, 0, 0, width - 1);
      for (i32 x = 0; x < width; ++x)
        ASSERT_EQ(hexWord(b.pixels[x]), hexWord(expected[x])) << kBlendModeWords[blend] << " pixel " << x;
      for (i32 x = 0; x <= width; ++x) ASSERT_EQ(b.cells[x], 0) << kBlendModeWords[blend] << " cell " << x;
    }
  }
}

#if ZN_FILLER_SSE2
// The AVX2 run must write the words of the SSE2 run and stop at the same
// pixel, whatever the run's length and wherever its first non-zero cell.
TEST(PathFillers, WideSrcOverRunMatchesTheNarrowOne) {
  if (!cpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 rng(91);
  for (int round = 0; round < 2000; ++round) {
    const i32 n = 1 + static_cast<i32>(rng() % 90);
    std::vector<i32> cells(static_cast<size_t>(n) + 24, 0);
    if (rng() % 4 != 0) cells[rng() % static_cast<u32>(n)] = 1 + static_cast<i32>(rng() % 1000);
    std::vector<u32> narrow(static_cast<size_t>(n) + 24);
    for (u32& w : narrow) w = randomWord(rng);
    std::vector<u32> wide = narrow;
    // Round 0 of every ten: colour above alpha, so sums carry between bytes.
    const u32 s = round % 10 == 0 ? 0x20F0F0F0u : randomWord(rng);
    const i32 start = static_cast<i32>(rng() % static_cast<u32>(n));
    const i32 endNarrow = fillerSrcOverFullRun(narrow.data(), cells.data(), start, n, s);
    const i32 endWide = fillerSrcOverFullRunAvx2(wide.data(), cells.data(), start, n, s);
    ASSERT_EQ(endWide, endNarrow) << "round " << round;
    ASSERT_EQ(wide, narrow) << "round " << round;
  }
}
#endif

// The jump over empty cells lands on the first non-zero cell from `from` on
// (n when there is none), whatever the lengths of the empty stretches, the
// place of the first non-zero cell in the vectors it reads and the row's end.
TEST(PathFillers, NextCoveredCellIsTheFirstNonZeroOne) {
  std::mt19937 rng(23);
  for (int round = 0; round < 3000; ++round) {
    const i32 n = 1 + static_cast<i32>(rng() % 140);
    std::vector<i32> cells(static_cast<size_t>(n), 0);
    const u32 marks = rng() % 4;
    for (u32 k = 0; k < marks; ++k) cells[rng() % static_cast<u32>(n)] = (rng() & 1 ? 1 : -1) * (1 << (rng() % 31));
    const i32 from = static_cast<i32>(rng() % static_cast<u32>(n + 1));
    i32 expected = from;
    while (expected < n && cells[static_cast<size_t>(expected)] == 0) ++expected;
    ASSERT_EQ(fillerNextCoveredCell(cells.data(), from, n), expected) << "round " << round << " n " << n;
  }
}

// ---------------------------------------------------------------------------
// Worked examples

struct ColourExample {
  const char* name;
  i32 mode;
  u32 paint;
  u32 dst;
  i32 sum;
  i32 maskByte;  // -1: unmasked
  u32 expected;
};

TEST(PathFillers, ColourExamples) {
  const ColourExample rows[] = {
      {"SrcOver half black over white", VG_BLEND_SRC_OVER, 0x80000000u, 0xFFFFFFFFu, kCoverageFull, -1, 0xFF7F7F7Fu},
      // 127.5 either way, halves rounding up
      {"Src white over transparent at level 128", VG_BLEND_SRC, 0xFFFFFFFFu, 0u, 128 << 22, -1, 0x80808080u},
      {"Src transparent over white at level 128", VG_BLEND_SRC, 0u, 0xFFFFFFFFu, 128 << 22, -1, 0x80808080u},
      {"Src white, mask 255 over transparent weighs in full", VG_BLEND_SRC, 0xFFFFFFFFu, 0u, kCoverageFull, 255,
       0xFFFFFFFFu},
      {"Src white, mask 255 over opaque black weighs in full", VG_BLEND_SRC, 0xFFFFFFFFu, 0xFF000000u, kCoverageFull,
       255, 0xFFFFFFFFu},
      // 255·128/255 = 128 of 256, half way
      {"Src white, mask 128 over transparent", VG_BLEND_SRC, 0xFFFFFFFFu, 0u, kCoverageFull, 128, 0x80808080u},
      {"mask 0 leaves the pixel", VG_BLEND_SRC, 0xFFFFFFFFu, 0x12345678u, kCoverageFull, 0, 0x12345678u},
      {"sum 2^30 - 1 is level 255", VG_BLEND_SRC, 0xFFFFFFFFu, 0u, kCoverageFull - 1, -1, 0xFEFEFEFEu},
      {"sum below 2^22 leaves the pixel", VG_BLEND_SRC, 0xFFFFFFFFu, 0x01020304u, (1 << 22) - 1, -1, 0x01020304u},
      {"Xor of two opaque colours", VG_BLEND_XOR_BRL, 0xFF336699u, 0xFF996633u, kCoverageFull, -1, 0u},
      {"DstOut of an opaque paint", VG_BLEND_DST_OUT_BRL, 0xFF102030u, 0xC0808080u, kCoverageFull, -1, 0u},
      {"SrcAtop keeps the destination alpha", VG_BLEND_SRC_ATOP_BRL, 0x80402010u, 0x60303030u, kCoverageFull, -1,
       0x6030241Eu},
      {"Src copies a word that is not premultiplied", VG_BLEND_SRC, 0x10FF00FFu, 0xFFFFFFFFu, kCoverageFull, -1,
       0x10FF00FFu},
      {"DstIn with a transparent paint scales down", VG_BLEND_DST_IN, 0u, 0xFF808080u, 64 << 22, -1, 0xBF606060u},
  };
  for (const ColourExample& row : rows) {
    for (i32 span : {1, 5}) {
      Bench b(span + 2, 2);
      for (u32& w : b.pixels) w = row.dst;
      for (u8& m : b.mask) m = static_cast<u8>(row.maskByte < 0 ? 255 : row.maskByte);
      PaintSetup p;
      p.fs.color.pixel = row.paint;
      p.fs.coverage = b.cells.data();
      std::vector<i32> sums(static_cast<size_t>(span), row.sum);
      b.setSums(1, sums);
      const bool masked = row.maskByte >= 0;
      Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
      ASSERT_NE(c, nullptr);
      const SpanFiller filler = c->fillerTable.paint[kPaintKindColor][blendIndex(row.mode)][masked ? 1 : 0];
      vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
      filler(&b.s, &p.fs, 1, 1, span);
      for (i32 x = 1; x <= span; ++x) EXPECT_EQ(hexWord(b.pixels[b.index(x, 1)]), hexWord(row.expected)) << row.name;
      EXPECT_EQ(b.pixels[b.index(0, 1)], row.dst) << row.name << ": left of the span";
      EXPECT_EQ(b.pixels[b.index(span + 1, 1)], row.dst) << row.name << ": right of the span";
      EXPECT_EQ(b.pixels[b.index(1, 0)], row.dst) << row.name << ": other row";
    }
  }
}

// The ramp entry a gradient filler takes: a ramp whose entry k is k, drawn
// with Src at full coverage over one pixel.
template <class Policy>
u32 rampEntryAt(PaintSetup* p) {
  std::vector<u32> ramp(kColorRampSize);
  for (u32 k = 0; k < kColorRampSize; ++k) ramp[k] = 0xFF000000u | k;
  p->fs.ramp.pixels = ramp.data();
  Bench b(1, 1);
  p->fs.coverage = b.cells.data();
  b.setSums(0, {kCoverageFull});
  pathFiller<Policy, BlendSrc, false>(&b.s, &p->fs, 0, 0, 0);
  return b.pixels[0] & 0xFFFFFFu;
}

// A linear gradient whose parameter is `u` (16.16) at pixel 0: the step is
// 0, the translation carries u.
void linearAt(PaintSetup* p, i32 spread, f32 u) {
  p->state.spreadMode = spread;
  for (f32& v : p->fs.paintInverse) v = 0.0f;
  p->fs.paintInverse[2] = u / 65536.0f;
  p->fs.linear.dirX = 1.0f;
  p->fs.linear.du = 0;
}

TEST(PathFillers, LinearSpreadEdges) {
  struct Row {
    const char* name;
    i32 spread;
    f32 u;
    u32 entry;
  } rows[] = {
      {"PAD one length", VG_COLOR_RAMP_SPREAD_PAD, 65536.0f, 1023},
      {"REPEAT one length", VG_COLOR_RAMP_SPREAD_REPEAT, 65536.0f, 0},
      {"REFLECT one length", VG_COLOR_RAMP_SPREAD_REFLECT, 65536.0f, 512},
      {"PAD -1", VG_COLOR_RAMP_SPREAD_PAD, -1.0f, 0},
      {"REPEAT -1", VG_COLOR_RAMP_SPREAD_REPEAT, -1.0f, 1023},
      {"REFLECT -1", VG_COLOR_RAMP_SPREAD_REFLECT, -1.0f, 1023},
      {"PAD far beyond the 16.16 range", VG_COLOR_RAMP_SPREAD_PAD, 1e30f, 1023},
      {"PAD far before the 16.16 range", VG_COLOR_RAMP_SPREAD_PAD, -1e30f, 0},
  };
  for (const Row& row : rows) {
    PaintSetup p;
    linearAt(&p, row.spread, row.u);
    EXPECT_EQ(rampEntryAt<PaintLinearPolicy>(&p), row.entry) << row.name;
  }
}

// Far pixels of a tiny gradient: the 64-bit parameter keeps PAD on the side
// it started, also when the 32-bit sum would wrap within the span.
TEST(PathFillers, LinearPadDoesNotWrapAlongASpan) {
  PaintSetup p;
  p.state.spreadMode = VG_COLOR_RAMP_SPREAD_PAD;
  std::vector<u32> ramp(kColorRampSize);
  for (u32 k = 0; k < kColorRampSize; ++k) ramp[k] = 0xFF000000u | k;
  p.fs.ramp.pixels = ramp.data();
  for (f32& v : p.fs.paintInverse) v = 0.0f;
  p.fs.paintInverse[0] = 1.0f;
  p.fs.linear.dirX = 30000.0f;  // a gradient 1/30000 pixel long
  p.fs.linear.du = floatToInt32(30000.0f * 65536.0f);
  const i32 width = 2048;
  Bench b(width, 1);
  p.fs.coverage = b.cells.data();
  b.setSums(0, std::vector<i32>(width, kCoverageFull));
  pathFiller<PaintLinearPolicy, BlendSrc, false>(&b.s, &p.fs, 0, 0, width - 1);
  for (i32 x = 0; x < width; ++x) ASSERT_EQ(b.pixels[x] & 0xFFFFFFu, 1023u) << "pixel " << x;
}

// A radial gradient of radius r around the origin (focus = centre) whose
// distance from the centre at pixel 0 is `distance`.
void radialAt(PaintSetup* p, i32 spread, f32 distance, f32 radius) {
  p->state.spreadMode = spread;
  for (f32& v : p->fs.paintInverse) v = 0.0f;
  p->fs.paintInverse[2] = distance;
  p->fs.radial.radiusSq = radius * radius;
  fillerRadialSetScale(&p->fs.radial);
}

TEST(PathFillers, RadialPositionsSaturate) {
  struct Row {
    const char* name;
    i32 spread;
    f32 distance;
    f32 radius;
    u32 entry;
  } rows[] = {
      {"PAD at the focus", VG_COLOR_RAMP_SPREAD_PAD, 0.0f, 1.0f, 0},
      {"PAD halfway", VG_COLOR_RAMP_SPREAD_PAD, 0.5f, 1.0f, 512},
      {"PAD far from a tiny circle", VG_COLOR_RAMP_SPREAD_PAD, 1e6f, 1e-3f, 1023},
      {"REPEAT beyond 2^31 saturates", VG_COLOR_RAMP_SPREAD_REPEAT, 1e6f, 1e-3f, 1023},
      {"REFLECT beyond 2^31 saturates", VG_COLOR_RAMP_SPREAD_REFLECT, 1e6f, 1e-3f, 1023},
      {"an infinite radicand saturates", VG_COLOR_RAMP_SPREAD_REPEAT, 1e30f, 1e3f, 1023},
  };
  for (const Row& row : rows) {
    PaintSetup p;
    radialAt(&p, row.spread, row.distance, row.radius);
    EXPECT_EQ(rampEntryAt<PaintRadialPolicy>(&p), row.entry) << row.name;
  }
}

// A conical gradient seen at paint-space position (x, y) at pixel 0.
void conicalAt(PaintSetup* p, i32 spread, f32 x, f32 y, i32 repeats) {
  p->state.spreadMode = spread;
  for (f32& v : p->fs.paintInverse) v = 0.0f;
  p->fs.paintInverse[2] = x;
  p->fs.paintInverse[5] = y;
  p->fs.conical.repeats = repeats * 32;
}

TEST(PathFillers, ConicalTableIndexStaysInTheTable) {
  const f32 inf = INFINITY, nan = NAN;
  struct Row {
    const char* name;
    i32 spread;
    f32 x, y;
    i32 repeats;
    i32 entry;  // -1: any entry; -2: cell 31, 31; -3: 1023 minus the REPEAT entry
  } rows[] = {
      {"centre reads cell 31, 31", VG_COLOR_RAMP_SPREAD_REPEAT, 0.0f, 0.0f, 1, -2},
      {"no repeats paints entry 0", VG_COLOR_RAMP_SPREAD_REPEAT, -3.0f, -1.0f, 0, 0},
      {"PAD second turn is the last entry", VG_COLOR_RAMP_SPREAD_PAD, 0.0f, -1.0f, 2, 1023},
      {"REFLECT second turn runs backwards", VG_COLOR_RAMP_SPREAD_REFLECT, 1.0f, -0.001f, 2, -3},
      {"x^2 + y^2 overflows", VG_COLOR_RAMP_SPREAD_REPEAT, 3e38f, 3e38f, 1, -1},
      {"infinite position", VG_COLOR_RAMP_SPREAD_PAD, inf, -inf, 1, -1},
      {"NaN position", VG_COLOR_RAMP_SPREAD_REFLECT, nan, 1.0f, 1, -1},
  };
  for (const Row& row : rows) {
    PaintSetup p;
    conicalAt(&p, row.spread, row.x, row.y, row.repeats);
    // Guard cells around the table: a read outside it shows under the
    // address sanitizer, and an index into them gives a marked entry.
    std::vector<i32> guarded(3 * kConicalAngleSide * kConicalAngleSide, 0x1000);
    for (size_t i = 0; i < p.angles.size(); ++i) guarded[p.angles.size() + i] = p.angles[i];
    p.fs.conical.angles = guarded.data() + p.angles.size();
    const u32 entry = rampEntryAt<PaintConicalPolicy>(&p);
    EXPECT_LT(entry, 1024u) << row.name;
    if (row.entry == -2) {
      const u32 e = static_cast<u32>(p.angles[31 * 64 + 31]) * 32u << 10;
      EXPECT_EQ(entry, (e >> 18) & 0x3FFu) << row.name;
    } else if (row.entry == -3) {
      PaintSetup repeat;
      conicalAt(&repeat, VG_COLOR_RAMP_SPREAD_REPEAT, row.x, row.y, row.repeats);
      EXPECT_EQ(entry, 1023u - rampEntryAt<PaintConicalPolicy>(&repeat)) << row.name;
    } else if (row.entry >= 0) {
      EXPECT_EQ(entry, static_cast<u32>(row.entry)) << row.name;
    }
  }
}

TEST(PathFillers, PatternSamplesOnlyCoveredPixelsAtTheirCentres) {
  PaintSetup p;
  for (f32& v : p.fs.paintInverse) v = 0.0f;
  p.fs.paintInverse[0] = 1.0f;
  p.fs.paintInverse[4] = 1.0f;
  p.fs.pattern.du = 0x10000;
  p.fs.pattern.dv = 0;
  std::vector<std::pair<i32, i32>> samples;
  PaintSetup::samples = &samples;
  Bench b(8, 4);
  p.fs.coverage = b.cells.data();
  b.setSums(1, {kCoverageFull, 0, 100, kCoverageFull / 2, kCoverageFull});
  pathFiller<PaintPatternPolicy, BlendSrc, false>(&b.s, &p.fs, 2, 1, 5);
  PaintSetup::samples = nullptr;
  const std::vector<std::pair<i32, i32>> expected = {{0x18000, 0x28000}, {0x48000, 0x28000}, {0x58000, 0x28000}};
  EXPECT_EQ(samples, expected);
}

// ---------------------------------------------------------------------------
// Set-up

class FillerSetupTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    c_ = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
    ASSERT_NE(c_, nullptr);
    matrixSetIdentityAll();
  }
  void TearDown() override {
    vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c_));
    NoLeakTest::TearDown();
  }
  void matrixSetIdentityAll() {
    for (int k = 0; k < 9; ++k) drawMatrix_[k] = drawInverse_[k] = (k % 4 == 0) ? 1.0f : 0.0f;
    transform_.matrix = drawMatrix_;
    transform_.inverse = drawInverse_;
    transform_.affine = 1;
    for (int k = 0; k < 9; ++k) paintDerived_.inverse[k] = (k % 4 == 0) ? 1.0f : 0.0f;
  }
  Context* c_ = nullptr;
  f32 drawMatrix_[9];
  f32 drawInverse_[9];
  DrawTransform transform_{};
  MatrixDerived paintDerived_{};
};

TEST_F(FillerSetupTest, ColourIsPackedForTheSurfaceAndTheSolidRows) {
  Bench b(4, 4, VG_sARGB_8888_PRE);
  PaintSetup p;
  p.state.paintType = VG_PAINT_TYPE_COLOR;
  p.state.blendMode = VG_BLEND_SRC;
  const f32 colour[4] = {1.0f, 0.5f, 0.0f, 0.5f};
  for (int k = 0; k < 4; ++k) p.state.color[k] = colour[k];
  p.state.drawTransform = &transform_;
  p.state.paintMatrixDerived = &paintDerived_;
  fillerStateSetupPaint(&p.fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                        c_->conicalAngles->entries, c_->effectiveColorTransform);
  EXPECT_EQ(hexWord(p.fs.color.pixel), hexWord(colorToPixel(colour, pixelFormatIndex(VG_sARGB_8888_PRE))));
  EXPECT_EQ(hexWord(p.fs.color.pixel), "0x80804000");
  EXPECT_EQ(p.fs.coverage, c_->rasterizer->coverageRow->cells);
  EXPECT_EQ(p.fs.pathDraw, 1);
  EXPECT_EQ(p.fs.paintType, VG_PAINT_TYPE_COLOR);
  EXPECT_EQ(p.fs.blendMode, VG_BLEND_SRC);
}

// A colour is packed in the surface's form and in the sRGB premultiplied
// form of the surface's channel order (one packing serves both where they
// are the same format): on every 32-bit surface, for colours in and out of
// range and NaN, each as colorToPixel packs it.
TEST_F(FillerSetupTest, ColourIsPackedInBothFormsOnEverySurface) {
  const i32 bases[] = {VG_sRGBX_8888, VG_sRGBA_8888, VG_sRGBA_8888_PRE,
                       VG_lRGBX_8888, VG_lRGBA_8888, VG_lRGBA_8888_PRE};
  const i32 orders[] = {0, 1 << 6, 1 << 7, (1 << 6) | (1 << 7)};
  const f32 pool[] = {0.0f, 1.0f, 0.5f, -0.25f, 1.5f, NAN};
  std::mt19937 rng(5077);
  std::uniform_real_distribution<f32> channel(-0.1f, 1.1f);
  for (const i32 base : bases) {
    for (const i32 order : orders) {
      const i32 format = base | order;
      Bench b(4, 4, format);
      const i32 index = pixelFormatIndex(format);
      const i32 srgbPre = kSrgbPremultipliedIndex[pixelFormatTable[index].orderCode & 3];
      for (int round = 0; round < 300; ++round) {
        PaintSetup p;
        p.state.paintType = VG_PAINT_TYPE_COLOR;
        p.state.blendMode = VG_BLEND_SRC_OVER;
        f32 colour[4];
        for (f32& v : colour) v = rng() % 4 == 0 ? pool[rng() % std::size(pool)] : channel(rng);
        for (int k = 0; k < 4; ++k) p.state.color[k] = colour[k];
        p.state.drawTransform = &transform_;
        p.state.paintMatrixDerived = &paintDerived_;
        fillerStateSetupPaint(&p.fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                              c_->conicalAngles->entries, c_->effectiveColorTransform);
        EXPECT_EQ(hexWord(p.fs.color.pixel), hexWord(colorToPixel(colour, index))) << "format " << format;
        EXPECT_EQ(hexWord(p.fs.color.pixelSrgbPre), hexWord(colorToPixel(colour, srgbPre))) << "format " << format;
      }
    }
  }
}

// The set-up starts from a cleared state: whatever the state held before
// (every byte 0xA5 here), it ends byte for byte as from a value-initialised
// one, for every paint kind.
TEST_F(FillerSetupTest, SetUpClearsEveryByteOfTheStateFirst) {
  struct Row {
    const char* name;
    i32 paintType;
  } rows[] = {{"colour", VG_PAINT_TYPE_COLOR},
              {"linear", VG_PAINT_TYPE_LINEAR_GRADIENT},
              {"radial", VG_PAINT_TYPE_RADIAL_GRADIENT},
              {"conical", VG_PAINT_TYPE_CONICAL_GRADIENT_BRL},
              {"pattern", VG_PAINT_TYPE_PATTERN}};
  Bench b(4, 4);
  for (const Row& row : rows) {
    PaintSetup p;
    p.state.paintType = row.paintType;
    p.state.blendMode = VG_BLEND_SRC_OVER;
    p.state.color[3] = 1.0f;
    p.state.linearEnd[0] = 8.0f;
    p.state.radialCenter[0] = 3.0f;
    p.state.radialRadius = 6.0f;
    p.state.conicalEnd[1] = 5.0f;
    p.state.conicalRepeats = 1.0f;
    p.state.patternFormat = VG_sRGBA_8888;
    p.state.tilingMode = VG_TILE_FILL;
    p.state.drawTransform = &transform_;
    p.state.paintMatrixDerived = &paintDerived_;
    const auto setUp = [&](FillerState* fs) {
      fillerStateSetupPaint(fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                            c_->conicalAngles->entries, c_->effectiveColorTransform);
    };
    std::vector<unsigned char> stale(sizeof(FillerState), 0xA5), fresh(sizeof(FillerState), 0);
    FillerState* fromStale = reinterpret_cast<FillerState*>(stale.data());
    FillerState* fromFresh = reinterpret_cast<FillerState*>(fresh.data());
    *fromFresh = FillerState{};
    setUp(fromStale);
    setUp(fromFresh);
    for (size_t k = 0; k < sizeof(FillerState); ++k) ASSERT_EQ(stale[k], fresh[k]) << row.name << ": byte " << k;
  }
}

TEST_F(FillerSetupTest, LinearGradientStepsAndRowStart) {
  Bench b(4, 4);
  PaintSetup p;
  p.state.paintType = VG_PAINT_TYPE_LINEAR_GRADIENT;
  p.state.linearStart[0] = 0.0f;
  p.state.linearStart[1] = 0.0f;
  p.state.linearEnd[0] = 256.0f;
  p.state.linearEnd[1] = 0.0f;
  p.state.drawTransform = &transform_;
  p.state.paintMatrixDerived = &paintDerived_;
  drawInverse_[2] = -10.0f;  // the path drawn 10 pixels to the right
  fillerStateSetupPaint(&p.fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                        c_->conicalAngles->entries, c_->effectiveColorTransform);
  EXPECT_EQ(p.fs.linear.du, 256);
  fillerLinearStartRow(&p.fs, 19, 0);
  EXPECT_EQ(p.fs.linear.u, 2432);  // (19.5 - 10) / 256 of a length
}

TEST_F(FillerSetupTest, RadialRowStartAtTheFocus) {
  Bench b(4, 4);
  PaintSetup p;
  p.state.paintType = VG_PAINT_TYPE_RADIAL_GRADIENT;
  p.state.radialCenter[0] = 10.0f;
  p.state.radialCenter[1] = 10.0f;
  p.state.radialFocus[0] = 2.5f;
  p.state.radialFocus[1] = 3.5f;
  p.state.radialRadius = 20.0f;
  p.state.drawTransform = &transform_;
  p.state.paintMatrixDerived = &paintDerived_;
  fillerStateSetupPaint(&p.fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                        c_->conicalAngles->entries, c_->effectiveColorTransform);
  fillerRadialStartRow(&p.fs, 2, 3);
  EXPECT_EQ(p.fs.radial.x, 0.0f);
  EXPECT_EQ(p.fs.radial.y, 0.0f);
  EXPECT_EQ(p.fs.radial.dot, 0.0f);
  EXPECT_EQ(p.fs.radial.cross, 0.0f);
  EXPECT_FLOAT_EQ(p.fs.radial.scale, 1048576.0f / (400.0f - (7.5f * 7.5f + 6.5f * 6.5f)));
}

// The scale of a radial gradient is the draw's: set with its other
// constants, before any row starts, and left as it is by every row start.
TEST_F(FillerSetupTest, RadialScaleIsSetOnceForTheDraw) {
  struct Row {
    const char* name;
    f32 focus[2];
    f32 radius;
  } rows[] = {
      {"focus off the centre", {2.5f, 3.5f}, 20.0f},
      {"focus at the centre", {10.0f, 10.0f}, 4.0f},
      {"focus near the circle", {10.0f, 29.5f}, 20.0f},
  };
  for (const Row& row : rows) {
    Bench b(4, 4);
    PaintSetup p;
    p.state.paintType = VG_PAINT_TYPE_RADIAL_GRADIENT;
    p.state.radialCenter[0] = 10.0f;
    p.state.radialCenter[1] = 10.0f;
    p.state.radialFocus[0] = row.focus[0];
    p.state.radialFocus[1] = row.focus[1];
    p.state.radialRadius = row.radius;
    p.state.drawTransform = &transform_;
    p.state.paintMatrixDerived = &paintDerived_;
    fillerStateSetupPaint(&p.fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                          c_->conicalAngles->entries, c_->effectiveColorTransform);
    const f32 dx = row.focus[0] - 10.0f, dy = row.focus[1] - 10.0f;
    const f32 scale = 1048576.0f / (row.radius * row.radius - (dx * dx + dy * dy));
    EXPECT_EQ(floatBits(p.fs.radial.scale), floatBits(scale)) << row.name << " after the set-up";
    const i32 starts[][2] = {{0, 0}, {3, 1}, {-7, 12}, {250, -40}};
    for (const auto& start : starts) {
      fillerRadialStartRow(&p.fs, start[0], start[1]);
      EXPECT_EQ(floatBits(p.fs.radial.scale), floatBits(scale)) << row.name << " row from " << start[0];
    }
  }
}

TEST_F(FillerSetupTest, ConicalStartsOnItsDirection) {
  Bench b(4, 4);
  PaintSetup p;
  p.state.paintType = VG_PAINT_TYPE_CONICAL_GRADIENT_BRL;
  p.state.conicalStart[0] = 10.0f;
  p.state.conicalStart[1] = 10.0f;
  p.state.conicalEnd[0] = 10.0f;
  p.state.conicalEnd[1] = 30.0f;  // straight up
  p.state.conicalRepeats = 1.5f;
  p.state.drawTransform = &transform_;
  p.state.paintMatrixDerived = &paintDerived_;
  fillerStateSetupPaint(&p.fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                        c_->conicalAngles->entries, c_->effectiveColorTransform);
  EXPECT_EQ(p.fs.conical.repeats, 48);
  EXPECT_EQ(p.fs.conical.angles, c_->conicalAngles->entries);
  fillerConicalStartRow(&p.fs, 9, 14);  // centre (9.5, 14.5): 4.5 along the direction, 0.5 to its left
  // The direction is normalised by one Newton step from the bit-level
  // estimate: within 0.2 % of unit length, and along the axis.
  EXPECT_NEAR(p.fs.conical.x, 4.5f, 4.5f * 0.002f);
  EXPECT_NEAR(p.fs.conical.y, 0.5f, 0.5f * 0.002f);
  EXPECT_NEAR(p.fs.conical.x / p.fs.conical.y, 9.0f, 1e-4f);
}

// Far pixels of a tiny pattern scale: the 16.16 conversions saturate instead
// of overflowing (the sanitised build checks that nothing is undefined).
TEST_F(FillerSetupTest, HugeCoordinatesConvertWithoutOverflow) {
  Bench b(2048, 1);
  PaintSetup p;
  p.state.paintType = VG_PAINT_TYPE_PATTERN;
  p.state.tilingMode = VG_TILE_FILL;
  // A one-texel pattern, which every pixel centre lies far outside of.
  u32 texel = 0xFF0000FFu;
  ImagePixels image{};
  image.pixels = reinterpret_cast<u8*>(&texel);
  image.stride = 4;
  imagePixelsSetSize(&image, 1, 1);
  p.state.patternPixels = &image;
  p.state.patternFormat = VG_sRGBA_8888;
  const f32 fill[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  for (int k = 0; k < 4; ++k) p.state.tileFillColor[k] = fill[k];
  p.state.drawTransform = &transform_;
  p.state.paintMatrixDerived = &paintDerived_;
  paintDerived_.inverse[0] = 1e9f;
  paintDerived_.inverse[4] = 1e9f;
  fillerStateSetupPaint(&p.fs, &b.s, c_->rasterizer->coverageRow->cells, &p.state, kColorTransformKeyIdentity,
                        c_->conicalAngles->entries, c_->effectiveColorTransform);
  EXPECT_EQ(p.fs.pattern.du, INT32_MAX);
  p.fs.coverage = b.cells.data();
  b.setSums(0, std::vector<i32>(2048, kCoverageFull));
  // The first pixel centre maps to (5e8, 5e8), beyond the one texel: every
  // pixel takes the fill colour.
  pathFiller<PaintPatternPolicy, BlendSrcOver, false>(&b.s, &p.fs, 0, 0, 2047);
  for (u32 w : b.pixels) ASSERT_EQ(hexWord(w), "0xFF00FF00");
  fillerPatternStartRow(&p.fs, 2047, 0);
  EXPECT_EQ(p.fs.pattern.u, INT32_MAX);
}

// ---------------------------------------------------------------------------
// Non-premultiplied surfaces

// Premultiplied form, and the two stores back into a non-premultiplied
// pixel, channel by channel.
u32 refPremultiply(u32 x) {
  const u32 a = x >> 24;
  u32 out = a << 24;
  for (u32 shift = 0; shift < 24; shift += 8) {
    const u32 t = ((x >> shift) & 0xFFu) * a + 128u;
    out |= ((t + (t >> 8)) >> 8) << shift;
  }
  return out;
}

// The partial store interpolates each byte at 8 fraction bits, rounded
// (weight in 65536ths), then rounds the alpha to a byte and divides each
// colour by it at 11 bits, rounded.
u32 refStore(u32 r, u32 dp, u32 weight) {
  if (weight == 65536) {
    u32 out = r & 0xFF000000u;
    for (u32 shift = 0; shift < 24; shift += 8)
      out |= ((((r >> shift) & 0xFFu) * unpremultiplyTable[r >> 24] >> 23) & 0xFFu) << shift;
    return out;
  }
  auto w = [&](u32 shift) {
    const u32 fine = ((r >> shift) & 0xFFu) * weight + ((dp >> shift) & 0xFFu) * (65536u - weight);
    return (fine + 128u) >> 8;
  };
  const u32 wa = w(24);
  u32 out = ((wa + 128u) >> 8) << 24;
  for (u32 shift = 0; shift < 24; shift += 8)
    out |= ((((w(shift) >> 5) * unpremultiplyTable2048[wa >> 5] + (1u << 22)) >> 23) & 0xFFu) << shift;
  return out;
}

// Every draw onto a non-premultiplied surface, through the filler the
// selection gives it and through the generic filler: premultiplied paint and
// destination, blendPixel, and the store back through the reciprocal
// tables. The exceptions are Src at full weight (coverage, and mask byte
// 255), which stores the paint word itself, and a blend that gives the
// loaded destination back, which leaves the stored word.
TEST(UnpremultipliedFiller, EveryKindModeAndMaskGivesBlendPixelThroughPremultipliedForm) {
  Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
  ASSERT_NE(c, nullptr);
  std::mt19937 rng(1214);
  const i32 width = 40, height = 2;
  std::set<SpanFiller> used;
  for (i32 kind = 0; kind < kPaintKindCount; ++kind) {
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
      if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
      for (i32 masked = 0; masked < 2; ++masked) {
        for (i32 round = 0; round < 3; ++round) {
          const i32 spread = kSpreads[round];
          Bench b(width, height, round == 1 ? VG_lARGB_8888 : VG_sARGB_8888);
          // Runs of equal destination words exercise the reuse of the last
          // result.
          const u32 background = static_cast<u32>(rng());
          for (u32& w : b.pixels) w = rng() % 3 == 0 ? static_cast<u32>(rng()) : background;
          for (u8& m : b.mask) m = static_cast<u8>(rng() & 0xFF);
          PaintSetup p;
          randomPaint(&p, kind, spread, rng);
          p.fs.masking = p.state.masking = masked;
          p.fs.blendMode = p.state.blendMode = blendModeFromIndex(blend);
          const SpanFiller selected = fillerSelectPaint(&c->fillerTable, &b.s, &p.fs);
          used.insert(selected);
          const i32 y = static_cast<i32>(rng() % height);
          const i32 xFirst = static_cast<i32>(rng() % (width / 2));
          const i32 xLast = xFirst + static_cast<i32>(rng() % (width - xFirst));
          std::vector<i32> sums;
          for (i32 x = xFirst; x <= xLast; ++x)
            sums.push_back(!sums.empty() && rng() % 3 == 0 ? sums.back() : randomSum(rng));

          for (const SpanFiller filler : {selected, &fillerUnpremultipliedGeneric}) {
            const bool copyAtFull = blend == kBlendIndexSrc;
            Bench run = b;
            run.s.pixels = run.pixels.data();
            run.s.maskPlane = run.mask.data();
            run.setSums(xFirst, sums);
            p.fs.coverage = run.cells.data();
            std::vector<u32> expected = run.pixels;
            RefPaint paint(p.fs, kind, spread, xFirst - 1, y);
            i32 sum = 0;
            for (i32 x = xFirst; x <= xLast; ++x) {
              paint.step(kind);
              sum += run.cells[x];
              const size_t at = run.index(x, y);
              const u32 weight = refWeight(sum, masked, run.mask[at]);
              if (weight == 0) continue;
              if (copyAtFull && weight == 65536) {
                expected[at] = paint.value(kind);
                continue;
              }
              const u32 dp = refPremultiply(expected[at]);
              const u32 r = blendPixel(p.fs.blendMode, refPremultiply(paint.value(kind)), dp);
              if (r == dp) continue;  // the blend gives the destination back: the word stays
              expected[at] = refStore(r, dp, weight);
            }
            filler(&run.s, &p.fs, y, xFirst, xLast);
            const std::string where = std::string(kBlendModeWords[blend]) + " kind " + std::to_string(kind) +
                                      (masked ? " masked" : "") +
                                      (filler == &fillerUnpremultipliedGeneric ? " generic" : " selected");
            for (size_t i = 0; i < run.pixels.size(); ++i)
              ASSERT_EQ(hexWord(run.pixels[i]), hexWord(expected[i])) << where << " pixel " << i;
            for (i32 x = 0; x < static_cast<i32>(kCoverageRowCells); ++x)
              ASSERT_EQ(run.cells[x], x >= xFirst && x <= xLast + 1 ? 0 : static_cast<i32>(kSentinel)) << where;
          }
        }
      }
    }
  }
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
  // The generic filler (for the modes other than Src and SrcOver) and the
  // fillers of Src and SrcOver, with and without the mask, for each of the
  // five paints, whose spans all go four pixels at a time, were all reached.
  EXPECT_EQ(used.size(), 1u + 5u * 2u * 2u);
}

TEST(UnpremultipliedFiller, WorkedExamples) {
  struct Row {
    const char* name;
    i32 mode;
    u32 paint;
    u32 dst;
    i32 sum;
    i32 maskByte;
    u32 expected;
  } rows[] = {
      {"Src masked 255 over transparent stores the paint word", VG_BLEND_SRC, 0x03640000u, 0u, kCoverageFull, 255,
       0x03640000u},
      {"SrcOver opaque paint at full coverage", VG_BLEND_SRC_OVER, 0xFF204060u, 0x80FFFFFFu, kCoverageFull, -1,
       0xFF204060u},
      // 127.5 rounds up
      {"SrcOver opaque at level 128 over opaque", VG_BLEND_SRC_OVER, 0xFF000000u, 0xFFFFFFFFu, 128 << 22, -1,
       0xFF808080u},
      {"level 0 keeps a translucent pixel", VG_BLEND_SRC, 0xFF000000u, 0x40FF8000u, (1 << 22) - 1, -1, 0x40FF8000u},
      {"alpha 0 result stores 0", VG_BLEND_DST_OUT_BRL, 0xFF000000u, 0xFFFFFFFFu, kCoverageFull, -1, 0u},
      {"Src at full weight stores the paint word", VG_BLEND_SRC, 0x00FF00FFu, 0xFFFFFFFFu, kCoverageFull, -1,
       0x00FF00FFu},
      {"Src under mask 255 stores the paint word", VG_BLEND_SRC, 0x00FF00FFu, 0xFFFFFFFFu, kCoverageFull, 255,
       0x00FF00FFu},
  };
  for (const Row& row : rows) {
    Bench b(3, 1, VG_sARGB_8888);
    for (u32& w : b.pixels) w = row.dst;
    b.mask.assign(b.mask.size(), static_cast<u8>(row.maskByte < 0 ? 255 : row.maskByte));
    PaintSetup p;
    p.fs.color.pixel = row.paint;
    p.fs.paintType = VG_PAINT_TYPE_COLOR;
    p.fs.blendMode = row.mode;
    p.fs.masking = row.maskByte >= 0;
    p.fs.coverage = b.cells.data();
    b.setSums(1, {row.sum});
    fillerUnpremultipliedGeneric(&b.s, &p.fs, 0, 1, 1);
    EXPECT_EQ(hexWord(b.pixels[1]), hexWord(row.expected)) << row.name;
    EXPECT_EQ(b.pixels[0], row.dst) << row.name;
    EXPECT_EQ(b.pixels[2], row.dst) << row.name;
    EXPECT_EQ(b.cells[1], 0) << row.name;
    EXPECT_EQ(b.cells[2], 0) << row.name;
  }
}

// ---------------------------------------------------------------------------
// Non-premultiplied surfaces through vgDrawPath

class UnpremultipliedSurfaceTest : public NoLeakTest {
 protected:
  static constexpr int kSide = 16;
  void TearDown() override {
    vgDestroyContextZN();
    NoLeakTest::TearDown();
  }
  void init(VGboolean linear) {
    ASSERT_EQ(vgInitContextZN(kSide, kSide, linear, VG_FALSE), VG_TRUE);
    pixels_ = static_cast<u32*>(vgGetSurfacePixelsZN());
    paint_ = vgCreatePaint();
    vgSetPaint(paint_, VG_FILL_PATH);
  }
  void release() {
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(paint_);
  }
  // Device coordinates, y up.
  u32& at(int x, int y) { return pixels_[static_cast<size_t>(kSide - 1 - y) * kSide + x]; }
  // A closed polygon through the (x, y) pairs, filled with the paint.
  static void fillPolygon(const std::vector<VGfloat>& xy) {
    VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
    std::vector<VGubyte> commands(xy.size() / 2, VG_LINE_TO_ABS);
    commands[0] = VG_MOVE_TO_ABS;
    commands.push_back(VG_CLOSE_PATH);
    vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), xy.data());
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
  }
  u32* pixels_ = nullptr;
  VGPaint paint_ = VG_INVALID_HANDLE;
};

// The colour (red, green, blue, alpha) whose bytes over 255 are those of
// the word.
void colorOfWord(u32 word, VGfloat color[4]) {
  const u32 shifts[4] = {16, 8, 0, 24};
  for (int k = 0; k < 4; ++k) color[k] = static_cast<VGfloat>((word >> shifts[k]) & 0xFFu) / 255.0f;
}

// Columns 0 and 1 fully covered, column 2 by half (level 128), column 3 not
// at all; the mask plane starts fully open, so the masked draws weigh a
// fully covered pixel 255.
TEST_F(UnpremultipliedSurfaceTest, WorkedExamples) {
  struct Row {
    const char* name;
    i32 mode;
    u32 paint;  // not premultiplied, as the surface stores it
    VGboolean masking;
    u32 dst;
    u32 full;  // columns 0 and 1
    u32 half;  // column 2; 0: computed from the store rule
  } rows[] = {
      {"Src of a translucent colour stores it unchanged", VG_BLEND_SRC, 0x03640000u, VG_FALSE, 0xFF808080u, 0x03640000u,
       0},
      {"the same draw under the open mask stores it unchanged too", VG_BLEND_SRC, 0x03640000u, VG_TRUE, 0u, 0x03640000u,
       0},
      {"SrcOver of an opaque colour stores it exactly", VG_BLEND_SRC_OVER, 0xFF204060u, VG_FALSE, 0x80FFFFFFu,
       0xFF204060u, 0},
      {"SrcOver opaque over opaque at half coverage", VG_BLEND_SRC_OVER, 0xFF000000u, VG_FALSE, 0xFFFFFFFFu,
       0xFF000000u, 0xFF808080u},
      {"SrcOver of a translucent colour", VG_BLEND_SRC_OVER, 0x80FF0000u, VG_FALSE, 0xFF0000FFu, 0xFF80007Fu, 0},
      {"Multiply white over white", VG_BLEND_MULTIPLY, 0xFFFFFFFFu, VG_FALSE, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
  };
  for (const Row& row : rows) {
    init(VG_FALSE);
    for (int i = 0; i < kSide * kSide; ++i) pixels_[i] = row.dst;
    VGfloat color[4];
    colorOfWord(row.paint, color);
    vgSetParameterfv(paint_, VG_PAINT_COLOR, 4, color);
    vgSeti(VG_BLEND_MODE, row.mode);
    vgSeti(VG_MASKING, row.masking);
    fillPolygon({0, 0, 2.5f, 0, 2.5f, kSide, 0, kSide});
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    const u32 dp = refPremultiply(row.dst);
    // Half coverage, the open mask weighing as no mask.
    const u32 half = row.half ? row.half : refStore(blendPixel(row.mode, refPremultiply(row.paint), dp), dp, 128 * 256);
    for (int y = 0; y < kSide; ++y) {
      EXPECT_EQ(hexWord(at(0, y)), hexWord(row.full)) << row.name << " row " << y;
      EXPECT_EQ(hexWord(at(1, y)), hexWord(row.full)) << row.name << " row " << y;
      EXPECT_EQ(hexWord(at(2, y)), hexWord(half)) << row.name << " row " << y;
      EXPECT_EQ(hexWord(at(3, y)), hexWord(row.dst)) << row.name << " row " << y;
    }
    release();
    vgDestroyContextZN();
  }
}

// Src of a gradient whose ramp is one translucent colour: fully covered
// pixels receive the ramp word itself, which a round trip through
// premultiplied form would turn from 0x03640000 into 0x03550000.
TEST_F(UnpremultipliedSurfaceTest, SrcGradientsStoreTranslucentRampWordsUnchanged) {
  const VGfloat stops[] = {0.0f, 100 / 255.0f, 0.0f, 0.0f, 3 / 255.0f, 1.0f, 100 / 255.0f, 0.0f, 0.0f, 3 / 255.0f};
  struct Row {
    const char* name;
    VGint type;
    VGint param;
    VGint count;
    VGfloat geometry[5];
  } rows[] = {
      {"linear", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, 4, {0, 0, 16, 0, 0}},
      {"radial", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_PAINT_RADIAL_GRADIENT, 5, {8, 8, 8, 8, 6}},
  };
  for (const Row& row : rows) {
    init(VG_FALSE);
    for (int i = 0; i < kSide * kSide; ++i) pixels_[i] = 0xFF808080u;
    vgSetParameteri(paint_, VG_PAINT_TYPE, row.type);
    vgSetParameterfv(paint_, row.param, row.count, row.geometry);
    vgSetParameterfv(paint_, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
    fillPolygon({0, 0, 2.5f, 0, 2.5f, kSide, 0, kSide});
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    const u32 dp = refPremultiply(0xFF808080u);
    const u32 half = refStore(refPremultiply(0x03640000u), dp, 128 * 256);
    for (int y = 0; y < kSide; ++y) {
      EXPECT_EQ(hexWord(at(0, y)), "0x03640000") << row.name << " row " << y;
      EXPECT_EQ(hexWord(at(1, y)), "0x03640000") << row.name << " row " << y;
      EXPECT_EQ(hexWord(at(2, y)), hexWord(half)) << row.name << " row " << y;
      EXPECT_EQ(hexWord(at(3, y)), "0xFF808080") << row.name << " row " << y;
    }
    release();
    vgDestroyContextZN();
  }
}

// Every blend mode, with every gradient kind and a translucent colour, with
// and without the mask, on both colour spaces, over destinations of every
// alpha: nothing outside the shape changes, a colour fill gives the store
// rule's word inside, and the sanitised build checks every table read.
TEST_F(UnpremultipliedSurfaceTest, EveryBlendModeDrawsOnBothColourSpaces) {
  std::mt19937 rng(7);
  const VGfloat stops[] = {0.0f, 1.0f, 0.2f, 0.1f, 0.3f, 0.5f, 0.0f, 0.9f, 0.4f, 1.0f, 1.0f, 0.1f, 0.1f, 1.0f, 0.0f};
  const std::vector<VGfloat> octagon = {5, 1, 11, 1, 15, 5, 15, 11, 11, 15, 5, 15, 1, 11, 1, 5};
  for (const VGboolean linear : {VG_FALSE, VG_TRUE}) {
    init(linear);
    const i32 format = linear ? VG_lARGB_8888 : VG_sARGB_8888;
    const VGfloat geometry[][5] = {{0, 0, 16, 16, 0}, {8, 8, 6, 7, 8}, {8, 8, 16, 8, 2}};
    const VGint kinds[] = {VG_PAINT_TYPE_COLOR, VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_TYPE_RADIAL_GRADIENT,
                           VG_PAINT_TYPE_CONICAL_GRADIENT_BRL};
    const VGint params[] = {0, VG_PAINT_LINEAR_GRADIENT, VG_PAINT_RADIAL_GRADIENT, VG_PAINT_CONICAL_GRADIENT_BRL};
    const VGint sizes[] = {0, 4, 5, 5};
    vgSetParameterfv(paint_, VG_PAINT_COLOR_RAMP_STOPS, 15, stops);
    for (int kind = 0; kind < 4; ++kind) {
      vgSetParameteri(paint_, VG_PAINT_TYPE, kinds[kind]);
      if (kind > 0) vgSetParameterfv(paint_, params[kind], sizes[kind], geometry[kind - 1]);
      for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
        for (const VGboolean masking : {VG_FALSE, VG_TRUE}) {
          const i32 mode = blendModeFromIndex(blend);
          const u32 paintWord = 0x01000000u * (1 + rng() % 254) | (static_cast<u32>(rng()) & 0xFFFFFFu);
          VGfloat color[4];
          colorOfWord(paintWord, color);
          vgSetParameterfv(paint_, VG_PAINT_COLOR, 4, color);
          std::vector<u32> before(static_cast<size_t>(kSide * kSide));
          for (u32& w : before) w = rng() % 5 == 0 ? static_cast<u32>(rng()) & 0x00FFFFFFu : static_cast<u32>(rng());
          std::copy(before.begin(), before.end(), pixels_);
          vgSeti(VG_BLEND_MODE, mode);
          vgSeti(VG_MASKING, masking);
          fillPolygon(octagon);
          const std::string where = std::string(kBlendModeWords[blend]) + " kind " + std::to_string(kind) +
                                    (masking ? " masked" : "") + (linear ? " linear" : " sRGB");
          ASSERT_EQ(vgGetError(), VG_NO_ERROR) << where;
          for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
              if (x >= 1 && x < 15 && y >= 1 && y < 15) continue;
              const size_t i = static_cast<size_t>(kSide - 1 - y) * kSide + x;
              ASSERT_EQ(pixels_[i], before[i]) << where << " outside at " << x << "," << y;
            }
          }
          if (kind != 0) continue;
          const u32 p = colorToPixel(color, pixelFormatIndex(format));
          const u32 d = before[static_cast<size_t>(kSide - 1 - 8) * kSide + 8];
          const i32 drawn = mode == VG_BLEND_CLEAR_BRL ? VG_BLEND_SRC : mode;
          const u32 s = mode == VG_BLEND_CLEAR_BRL ? 0u : p;
          const u32 r = blendPixel(drawn, refPremultiply(s), refPremultiply(d));
          u32 expected = refStore(r, refPremultiply(d), 65536);
          if (drawn == VG_BLEND_SRC) expected = s;
          if (mode == VG_BLEND_DST_BRL || (drawn != VG_BLEND_SRC && r == refPremultiply(d))) expected = d;
          EXPECT_EQ(hexWord(at(8, 8)), hexWord(expected)) << where;
        }
      }
    }
    release();
    vgDestroyContextZN();
  }
}

// A colour paint and a pattern of the colour's own word in the surface's
// format (two different cursors: a constant colour and texels sampled from
// an image) store the same words, in every mode that draws, with and
// without a mask of random bytes, over random destinations that include
// words premultiplying to the same word (alpha 0, alphas 1 to 3).
TEST_F(UnpremultipliedSurfaceTest, EveryModeDrawsAColourAsAPatternOfItsWord) {
  std::mt19937 rng(1216);
  const std::vector<VGfloat> slanted = {0.3f, 2.6f, 9.2f, 0.4f, 15.7f, 6.1f, 12.4f, 15.2f, 3.9f, 13.3f};
  for (const VGboolean linear : {VG_FALSE, VG_TRUE}) {
    init(linear);
    const VGImageFormat format = linear ? VG_lARGB_8888 : VG_sARGB_8888;
    VGImage texels = vgCreateImage(format, kSide, kSide, VG_IMAGE_QUALITY_NONANTIALIASED);
    VGImage maskBytes = vgCreateImage(VG_A_8, kSide, kSide, VG_IMAGE_QUALITY_NONANTIALIASED);
    VGPaint pattern = vgCreatePaint();
    ASSERT_NE(texels, VG_INVALID_HANDLE);
    ASSERT_NE(maskBytes, VG_INVALID_HANDLE);
    vgSetParameteri(pattern, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
    vgSetParameteri(pattern, VG_PAINT_PATTERN_TILING_MODE, VG_TILE_REPEAT);
    vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_NONANTIALIASED);
    int changed = 0;
    for (const VGBlendMode mode : drawingBlendModes()) {
      for (const VGboolean masking : {VG_FALSE, VG_TRUE}) {
        const u32 paintWord = rng() % 4 == 0
                                  ? (static_cast<u32>(rng() % 4) << 24) | (static_cast<u32>(rng()) & 0xFFFFFFu)
                                  : static_cast<u32>(rng());
        VGfloat color[4];
        colorOfWord(paintWord, color);
        vgSetParameterfv(paint_, VG_PAINT_COLOR, 4, color);
        const u32 word = colorToPixel(color, pixelFormatIndex(format));
        const std::vector<u32> words(static_cast<size_t>(kSide * kSide), word);
        vgImageSubData(texels, words.data(), kSide * 4, format, 0, 0, kSide, kSide);
        vgPaintPattern(pattern, texels);
        std::vector<u8> bytes(static_cast<size_t>(kSide * kSide));
        for (u8& b : bytes) b = rng() % 3 == 0 ? 255 : static_cast<u8>(rng());
        vgImageSubData(maskBytes, bytes.data(), kSide, VG_A_8, 0, 0, kSide, kSide);
        vgMask(maskBytes, VG_SET_MASK, 0, 0, kSide, kSide);
        std::vector<u32> before(static_cast<size_t>(kSide * kSide));
        for (u32& w : before)
          w = rng() % 3 == 0 ? (static_cast<u32>(rng() % 4) << 24) | (static_cast<u32>(rng()) & 0xFFFFFFu)
                             : static_cast<u32>(rng());
        vgSeti(VG_BLEND_MODE, mode);
        vgSeti(VG_MASKING, masking);
        std::vector<u32> drawn[2];
        for (int k = 0; k < 2; ++k) {
          std::copy(before.begin(), before.end(), pixels_);
          vgSetPaint(k == 0 ? paint_ : pattern, VG_FILL_PATH);
          fillPolygon(slanted);
          drawn[k].assign(pixels_, pixels_ + kSide * kSide);
        }
        const std::string where = std::string(kBlendModeWords[blendIndex(mode)]) + (masking ? " masked" : "") +
                                  (linear ? " linear" : " sRGB");
        ASSERT_EQ(vgGetError(), VG_NO_ERROR) << where;
        for (size_t i = 0; i < before.size(); ++i)
          ASSERT_EQ(hexWord(drawn[0][i]), hexWord(drawn[1][i])) << where << " pixel " << i;
        changed += drawn[0] != before;
      }
    }
    // Nearly every draw changed some pixel (a nearly transparent paint may
    // leave all in some modes): the words compared are the draws' own.
    EXPECT_GT(changed, 36);
    vgSetPaint(paint_, VG_FILL_PATH);
    vgDestroyPaint(pattern);
    vgDestroyImage(maskBytes);
    vgDestroyImage(texels);
    release();
    vgDestroyContextZN();
  }
}

}  // namespace
