// The span fillers that take several pixels per step against the same
// fillers taking one pixel at a time: the filler a context's table (or the
// selection for surfaces whose pixels are not premultiplied) holds, and the
// span frame over the same paint policy with a cursor that offers only the
// single steps. On random spans (coverage in runs of no, full and partial
// cover, random destinations, paints, positions and spread modes) both must
// store the same words, clear the same cells and leave the paint's position
// at the same place.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fillers/fillers.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"
#include "pixels/blend_modes.h"
#include "pixels/gradient_ramps.h"
#include "lanes_support.h"
#include "test_support.h"

namespace {

template <i32 kKind, class Blend, class Pixels, bool kMasked = false>
constexpr SpanFiller kOneAtATime =
    &pathFiller<OnePixelAtATime<typename PaintPolicyOf<kKind>::Type>, Blend, kMasked, Pixels>;

// The paint of a span: ramp, conical table and filler state, with random
// geometry whose scale runs from fractions of a pixel to far beyond the
// gradient, so that positions saturate and radicands go negative.
struct LanesPaint {
  PaintDrawState state{};
  std::vector<u32> ramp;
  std::vector<i32> angles;
  FillerState fs{};

  LanesPaint(i32 kind, i32 spread, i32 mode, std::mt19937& rng) {
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    ConicalAngleTable table;
    conicalAngleTableBuild(&table);
    angles.assign(table.entries, table.entries + kConicalAngleSide * kConicalAngleSide);
    ramp.resize(kColorRampSize);
    for (u32& w : ramp) w = static_cast<u32>(rng());
    state.spreadMode = spread;
    state.paintType = kind == kPaintKindConical ? VG_PAINT_TYPE_CONICAL_GRADIENT_BRL : VG_PAINT_TYPE_COLOR + kind;
    state.blendMode = mode;
    fs.paintState = &state;
    fs.paintType = state.paintType;
    fs.blendMode = mode;
    fs.ramp.pixels = ramp.data();
    fs.color.pixel = rng() % 3 == 0 ? (static_cast<u32>(rng()) | 0xFF000000u) : static_cast<u32>(rng());
    const f32 scale = std::ldexp(1.0f, static_cast<i32>(rng() % 24) - 14);
    const f32 reach = std::ldexp(1.0f, static_cast<i32>(rng() % 20) - 4);
    const f32 m[9] = {scale * unit(rng),
                      scale * unit(rng),
                      reach * unit(rng),
                      scale * unit(rng),
                      scale * unit(rng),
                      reach * unit(rng),
                      0.0f,
                      0.0f,
                      1.0f};
    for (int k = 0; k < 9; ++k) fs.paintInverse[k] = m[k];
    fs.linear.dirX = unit(rng);
    fs.linear.dirY = unit(rng);
    fs.linear.du = floatToInt32((fs.linear.dirX * m[0] + fs.linear.dirY * m[3]) * 65536.0f);
    fs.radial.dx = fs.conical.dx = m[0];
    fs.radial.dy = fs.conical.dy = m[3];
    fs.radial.focusX = 0.0f;
    fs.radial.focusY = 0.0f;
    fs.radial.centerX = unit(rng);
    fs.radial.centerY = unit(rng);
    // Sometimes the focus lies almost on the circle: a huge scale.
    const f32 d2 = fs.radial.centerX * fs.radial.centerX + fs.radial.centerY * fs.radial.centerY;
    fs.radial.radiusSq = rng() % 4 == 0 ? d2 * (1.0f + 1e-6f) : d2 + std::fabs(unit(rng)) + 0.01f;
    const f32 dx = fs.radial.focusX - fs.radial.centerX, dy = fs.radial.focusY - fs.radial.centerY;
    fs.radial.dotDx = dx * fs.radial.dx + dy * fs.radial.dy;
    fs.radial.crossDx = dy * fs.radial.dx - dx * fs.radial.dy;
    fillerRadialSetScale(&fs.radial);
    fs.conical.angles = angles.data();
    fs.conical.repeats = static_cast<i32>(rng() % 513);
  }
};

// A random word that many others premultiply to the same word with: alpha 0
// (every such word premultiplies to 0) or an alpha of 1 to 3, where colours
// far apart round to the same byte.
u32 twinWord(std::mt19937& rng) { return (static_cast<u32>(rng() % 4) << 24) | (static_cast<u32>(rng()) & 0xFFFFFFu); }

// A random word whose bytes are mostly 0, 1, 127, 128, 254 or 255.
u32 edgyWord(std::mt19937& rng) {
  constexpr u8 kEnds[6] = {0, 1, 127, 128, 254, 255};
  u32 w = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const u32 pick = static_cast<u32>(rng());
    const u32 byte = pick % 3 == 0 ? (pick >> 8) & 0xFF : kEnds[(pick >> 8) % 6];
    w |= byte << shift;
  }
  return w;
}

struct LanesRow {
  const char* name;
  i32 kind;
  i32 mode;
  i32 format;
  SpanFiller scalar;
  bool masked = false;    // drawn through the alpha mask, whose bytes are random
  bool evenRuns = false;  // destinations in runs of equal words as well as random ones
  // Destination words whose bytes favour the ends of their range (alpha 0
  // and 255, colours above their alpha) as well as random ones.
  bool edgyWords = false;
  bool fewerSpans = false;  // a quarter of the spans (each mode's rows of the slower per-pixel form)
  // Destination and paint words that premultiply to the same word as others
  // (alpha 0, and alphas so low that colours far apart round together).
  bool twinWords = false;
  SpanFiller lanes = nullptr;  // the filler under test; null: the one the selection gives
};

// Src and SrcOver of every paint kind that has no sampler, on surfaces
// whose pixels are premultiplied and on those whose pixels are not, with
// and without the alpha mask.
const LanesRow kLanesRows[] = {
    {"SrcColorPremultiplied", kPaintKindColor, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindColor, BlendSrc, PixelsPremultiplied>},
    {"SrcOverColorPremultiplied", kPaintKindColor, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindColor, BlendSrcOver, PixelsPremultiplied>},
    {"SrcColorUnpremultiplied", kPaintKindColor, VG_BLEND_SRC, VG_sARGB_8888,
     kOneAtATime<kPaintKindColor, BlendSrc, PixelsUnpremultiplied>},
    {"SrcOverColorUnpremultiplied", kPaintKindColor, VG_BLEND_SRC_OVER, VG_lARGB_8888,
     kOneAtATime<kPaintKindColor, BlendSrcOver, PixelsUnpremultiplied>},
    {"SrcLinearPremultiplied", kPaintKindLinear, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindLinear, BlendSrc, PixelsPremultiplied>},
    {"SrcOverLinearPremultiplied", kPaintKindLinear, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindLinear, BlendSrcOver, PixelsPremultiplied>},
    {"SrcLinearUnpremultiplied", kPaintKindLinear, VG_BLEND_SRC, VG_sARGB_8888,
     kOneAtATime<kPaintKindLinear, BlendSrc, PixelsUnpremultiplied>},
    {"SrcOverLinearUnpremultiplied", kPaintKindLinear, VG_BLEND_SRC_OVER, VG_lARGB_8888,
     kOneAtATime<kPaintKindLinear, BlendSrcOver, PixelsUnpremultiplied>},
    {"SrcRadialPremultiplied", kPaintKindRadial, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindRadial, BlendSrc, PixelsPremultiplied>},
    {"SrcOverRadialPremultiplied", kPaintKindRadial, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindRadial, BlendSrcOver, PixelsPremultiplied>},
    {"SrcRadialUnpremultiplied", kPaintKindRadial, VG_BLEND_SRC, VG_sARGB_8888,
     kOneAtATime<kPaintKindRadial, BlendSrc, PixelsUnpremultiplied>},
    {"SrcOverRadialUnpremultiplied", kPaintKindRadial, VG_BLEND_SRC_OVER, VG_lARGB_8888,
     kOneAtATime<kPaintKindRadial, BlendSrcOver, PixelsUnpremultiplied>},
    {"SrcConicalPremultiplied", kPaintKindConical, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindConical, BlendSrc, PixelsPremultiplied>},
    {"SrcOverConicalPremultiplied", kPaintKindConical, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindConical, BlendSrcOver, PixelsPremultiplied>},
    {"SrcConicalUnpremultiplied", kPaintKindConical, VG_BLEND_SRC, VG_sARGB_8888,
     kOneAtATime<kPaintKindConical, BlendSrc, PixelsUnpremultiplied>},
    {"SrcOverConicalUnpremultiplied", kPaintKindConical, VG_BLEND_SRC_OVER, VG_lARGB_8888,
     kOneAtATime<kPaintKindConical, BlendSrcOver, PixelsUnpremultiplied>},
    {"SrcColorMasked", kPaintKindColor, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindColor, BlendSrc, PixelsPremultiplied, true>, true},
    {"SrcOverColorMasked", kPaintKindColor, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindColor, BlendSrcOver, PixelsPremultiplied, true>, true},
    {"SrcLinearMasked", kPaintKindLinear, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindLinear, BlendSrc, PixelsPremultiplied, true>, true},
    {"SrcOverLinearMasked", kPaintKindLinear, VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindLinear, BlendSrcOver, PixelsPremultiplied, true>, true},
    {"SrcRadialMasked", kPaintKindRadial, VG_BLEND_SRC, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindRadial, BlendSrc, PixelsPremultiplied, true>, true},
    {"SrcOverRadialMasked", kPaintKindRadial, VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindRadial, BlendSrcOver, PixelsPremultiplied, true>, true},
    {"SrcConicalMasked", kPaintKindConical, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindConical, BlendSrc, PixelsPremultiplied, true>, true},
    {"SrcOverConicalMasked", kPaintKindConical, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindConical, BlendSrcOver, PixelsPremultiplied, true>, true},
    {"SrcColorUnpremultipliedMasked", kPaintKindColor, VG_BLEND_SRC, VG_sARGB_8888,
     kOneAtATime<kPaintKindColor, BlendSrc, PixelsUnpremultiplied, true>, true, true, true},
    {"SrcOverColorUnpremultipliedMasked", kPaintKindColor, VG_BLEND_SRC_OVER, VG_lARGB_8888,
     kOneAtATime<kPaintKindColor, BlendSrcOver, PixelsUnpremultiplied, true>, true, true, true},
    {"SrcLinearUnpremultipliedMasked", kPaintKindLinear, VG_BLEND_SRC, VG_lARGB_8888,
     kOneAtATime<kPaintKindLinear, BlendSrc, PixelsUnpremultiplied, true>, true, false, true},
    {"SrcOverRadialUnpremultipliedMasked", kPaintKindRadial, VG_BLEND_SRC_OVER, VG_sARGB_8888,
     kOneAtATime<kPaintKindRadial, BlendSrcOver, PixelsUnpremultiplied, true>, true, false, true},
    {"SrcOverColorUnpremultipliedEdgy", kPaintKindColor, VG_BLEND_SRC_OVER, VG_sARGB_8888,
     kOneAtATime<kPaintKindColor, BlendSrcOver, PixelsUnpremultiplied>, false, true, true},
    {"SrcConicalUnpremultipliedEdgy", kPaintKindConical, VG_BLEND_SRC, VG_lARGB_8888,
     kOneAtATime<kPaintKindConical, BlendSrc, PixelsUnpremultiplied>, false, false, true},
};

class SpanLanesTest : public RowTest<LanesRow> {};

constexpr int kSpansPerRow = kSanitizedBuild ? 40 : 400;

// The ramp tables of a gradient span built from random stops: one left
// partial, filled as the fillers read it, and one complete.
struct LanesRamps {
  GradientRamps partial, complete;
  i32 which = kRampTableNormal;
  LanesRamps() {
    gradientRampsInit(&partial);
    gradientRampsInit(&complete);
  }
  ~LanesRamps() {
    gradientRampsFree(&partial);
    gradientRampsFree(&complete);
  }
  LanesRamps(const LanesRamps&) = delete;
  LanesRamps& operator=(const LanesRamps&) = delete;
  // New stops (two to six, with repeated offsets now and then) in both.
  bool make(std::mt19937& rng, i32 spread, i32 kind, i32 format) {
    std::vector<ColorStop> stops(2 + rng() % 5);
    f32 offset = 0.0f;
    for (ColorStop& stop : stops) {
      stop.offset = offset;
      if (rng() % 4 != 0) offset += std::uniform_real_distribution<f32>(0.0f, 0.5f)(rng);
      for (f32& c : stop.color) c = std::uniform_real_distribution<f32>(0.0f, 1.0f)(rng);
    }
    which = spread == VG_COLOR_RAMP_SPREAD_REFLECT && kind != kPaintKindConical ? kRampTableReflect : kRampTableNormal;
    const i32 linear = static_cast<i32>(rng() % 2), premultiplied = static_cast<i32>(rng() % 2);
    gradientRampsInvalidate(&partial);
    gradientRampsInvalidate(&complete);
    const u32 n = static_cast<u32>(stops.size());
    return gradientRampsUpdate(&partial, which, stops.data(), n, linear, premultiplied, format, nullptr, 0, 1) == 1 &&
           gradientRampsUpdate(&complete, which, stops.data(), n, linear, premultiplied, format, nullptr, 0, 0) == 1;
  }
};

// A copy of a span bench with pixels, mask and cells of its own.
SpanBench spanBenchCopy(const SpanBench& bench) {
  SpanBench copy = bench;
  copy.s.pixels = copy.pixels.data();
  copy.s.maskPlane = copy.mask.data();
  return copy;
}

// Both benches hold the same words, and each filler cleared the span's cells
// and left every other cell.
void spanBenchesMatch(const SpanBench& lanes, const SpanBench& single, i32 xFirst, i32 xLast,
                      const std::string& where) {
  for (size_t i = 0; i < lanes.pixels.size(); ++i)
    ASSERT_EQ(lanes.pixels[i], single.pixels[i]) << where << " pixel " << i;
  ASSERT_TRUE(lanes.cellsCleared(xFirst, xLast)) << where;
  ASSERT_TRUE(single.cellsCleared(xFirst, xLast)) << where;
}

// The lanes filler of `row` against the row's one-pixel frame on random
// spans; with `ramps` the lanes filler reads a partial table and the frame
// the complete one, else both read the paint's random words.
void spansCompare(const LanesRow& row, LanesRamps* ramps) {
  FillerTable table{};
  fillerTableInit(&table);
  std::mt19937 rng(20261215u + static_cast<u32>(row.kind * 7 + row.mode + row.format) + (ramps ? 1000u : 0u));
  constexpr i32 kSpreads[3] = {VG_COLOR_RAMP_SPREAD_PAD, VG_COLOR_RAMP_SPREAD_REPEAT, VG_COLOR_RAMP_SPREAD_REFLECT};
  const i32 width = 700, height = 3;
  const int spans = row.fewerSpans ? kSpansPerRow / 4 : kSpansPerRow;
  for (int round = 0; round < spans; ++round) {
    const i32 spread = kSpreads[round % 3];
    LanesPaint paint(row.kind, spread, row.mode, rng);
    paint.state.masking = paint.fs.masking = row.masked ? 1 : 0;
    SpanBench lanes(width, height, row.format);
    // Mask bytes in runs: none, full, and any between.
    if (row.masked) {
      for (size_t i = 0; i < lanes.mask.size();) {
        const u32 kind = static_cast<u32>(rng() % 3);
        const size_t end = std::min(lanes.mask.size(), i + 1 + rng() % 24);
        for (; i < end; ++i) lanes.mask[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<u8>(rng());
      }
    }
    const SpanFiller filler = row.lanes ? row.lanes : fillerSelectPaint(&table, &lanes.s, &paint.fs);
    ASSERT_NE(filler, nullptr);
    for (u32& w : lanes.pixels) w = row.edgyWords && rng() % 2 ? edgyWord(rng) : static_cast<u32>(rng());
    if (row.twinWords) {
      for (u32& w : lanes.pixels)
        if (rng() % 3 == 0) w = twinWord(rng);
      for (u32& w : paint.ramp)
        if (rng() % 4 == 0) w = twinWord(rng);
      if (rng() % 4 == 0) paint.fs.color.pixel = twinWord(rng);
    }
    if (row.evenRuns) {
      for (size_t i = 0; i < lanes.pixels.size();) {
        const size_t end = std::min(lanes.pixels.size(), i + 1 + rng() % 40);
        if (rng() % 2)
          std::fill(lanes.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                    lanes.pixels.begin() + static_cast<std::ptrdiff_t>(end), static_cast<u32>(rng()));
        i = end;
      }
    }
    const i32 y = static_cast<i32>(rng() % height);
    const i32 xFirst = static_cast<i32>(rng() % 40);
    // Short spans as well as long ones: a partial table completes itself
    // only after many entries.
    const i32 reach = ramps && round % 2 ? 24 : width - 1 - xFirst;
    const i32 xLast = xFirst + static_cast<i32>(rng() % static_cast<u32>(reach));
    lanes.setSums(xFirst, randomCoverageRuns(rng, xLast - xFirst + 1, round % 8 == 7));
    SpanBench single = spanBenchCopy(lanes);
    FillerState fsSingle = paint.fs;
    paint.fs.coverage = lanes.cells.data();
    fsSingle.coverage = single.cells.data();
    if (ramps) {
      ASSERT_TRUE(ramps->make(rng, spread, row.kind, row.format));
      RampTableKey* partial = &ramps->partial.built[ramps->which];
      ASSERT_EQ(partial->complete, 0);
      paint.fs.ramp.pixels = partial->pixels;
      paint.fs.ramp.partial = partial;
      fsSingle.ramp.pixels = ramps->complete.built[ramps->which].pixels;
      fsSingle.ramp.partial = nullptr;
    }

    filler(&lanes.s, &paint.fs, y, xFirst, xLast);
    row.scalar(&single.s, &fsSingle, y, xFirst, xLast);

    const std::string where = "span " + std::to_string(round) + " x " + std::to_string(xFirst) + ".." +
                              std::to_string(xLast) + " spread " + std::to_string(spread);
    ASSERT_NO_FATAL_FAILURE(spanBenchesMatch(lanes, single, xFirst, xLast, where));
    EXPECT_EQ(paint.fs.linear.u, fsSingle.linear.u) << where;
    const f32 after[] = {paint.fs.radial.x,     paint.fs.radial.y,  paint.fs.radial.dot,
                         paint.fs.radial.cross, paint.fs.conical.x, paint.fs.conical.y};
    const f32 expected[] = {fsSingle.radial.x,     fsSingle.radial.y,  fsSingle.radial.dot,
                            fsSingle.radial.cross, fsSingle.conical.x, fsSingle.conical.y};
    for (size_t k = 0; k < std::size(after); ++k)
      EXPECT_EQ(floatBits(after[k]), floatBits(expected[k])) << where << " position field " << k;
  }
}

ROW_TEST(SpanLanesTest, StoresTheWordsOfTheOnePixelFrame) { spansCompare(GetParam(), nullptr); }

INSTANTIATE_ROWS(Fillers, SpanLanesTest, kLanesRows);

// A solid colour's last one to three pixels go as one more group of four
// where the row has room for it. Short spans at every distance from the
// right border, whose deltas close at the cell after the span or leave a sum
// there that the pixels past the span must not take (of level 0, of level 1,
// full, negative), some with sums in the span below 0 or above full, against
// the one-pixel frame, every pixel of the surface and every cell compared.
template <i32 kBlend, class Pixels = PixelsPremultiplied>
constexpr LanesRow tailRow(const char* name) {
  constexpr i32 kFormat = Pixels::kPremultiplied ? (kBlend % 2 ? VG_lARGB_8888_PRE : VG_sARGB_8888_PRE)
                                                 : (kBlend % 2 ? VG_lARGB_8888 : VG_sARGB_8888);
  return {name, kPaintKindColor, BlendPolicyAt<kBlend>::kMode, kFormat,
          kOneAtATime<kPaintKindColor, BlendPolicyAt<kBlend>, Pixels>};
}

const LanesRow kTailRows[] = {
    tailRow<kBlendIndexSrc>("Src"),
    tailRow<kBlendIndexSrcOver>("SrcOver"),
    tailRow<kBlendIndexMultiply>("Multiply"),
    tailRow<kBlendIndexDarken>("Darken"),
    tailRow<kBlendIndexXor>("Xor"),
    tailRow<kBlendIndexOverlay>("Overlay"),
    tailRow<kBlendIndexSoftLight>("SoftLight"),
    tailRow<kBlendIndexSrc, PixelsUnpremultiplied>("SrcUnpremultiplied"),
    tailRow<kBlendIndexSrcOver, PixelsUnpremultiplied>("SrcOverUnpremultiplied"),
    // These modes on such a surface go through the filler that takes the
    // mode per call, four pixels at a time through the mode's blend chosen
    // once: the rows check that the span's last pixels come out the same
    // there too, for modes of products and modes that divide.
    tailRow<kBlendIndexMultiply, PixelsUnpremultiplied>("MultiplyUnpremultiplied"),
    tailRow<kBlendIndexDstIn, PixelsUnpremultiplied>("DstInUnpremultiplied"),
    tailRow<kBlendIndexXor, PixelsUnpremultiplied>("XorUnpremultiplied"),
    tailRow<kBlendIndexColorDodge, PixelsUnpremultiplied>("ColorDodgeUnpremultiplied"),
};

class SpanLanesTailTest : public RowTest<LanesRow> {};

ROW_TEST(SpanLanesTailTest, StoresTheWordsOfTheOnePixelFrameAtTheRightBorder) {
  const LanesRow& row = GetParam();
  FillerTable table{};
  fillerTableInit(&table);
  std::mt19937 rng(0x7A11u + static_cast<u32>(row.mode));
  const i32 width = 24, height = 2;
  const i32 kLeftOver[] = {0, 0, 0, 1 << 21, (1 << 22) - 1, 1 << 22, kCoverageFull, -1, -(1 << 22)};
  const int rounds = kSanitizedBuild ? 300 : 3000;
  int changed = 0;
  for (int round = 0; round < rounds; ++round) {
    LanesPaint paint(kPaintKindColor, VG_COLOR_RAMP_SPREAD_PAD, row.mode, rng);
    SpanBench lanes(width, height, row.format);
    const SpanFiller filler = fillerSelectPaint(&table, &lanes.s, &paint.fs);
    ASSERT_NE(filler, nullptr);
    for (u32& w : lanes.pixels) w = static_cast<u32>(rng());
    const i32 n = 1 + static_cast<i32>(rng() % 11);
    const i32 xLast = width - 1 - static_cast<i32>(rng() % 9);
    const i32 xFirst = xLast - n + 1;
    lanes.setSums(xFirst, randomCoverageRuns(rng, n, round % 8 == 7));
    lanes.cells[xLast + 1] += kLeftOver[rng() % std::size(kLeftOver)];
    if (round % 8 == 3) {
      // Sums above full, out of the contract as well.
      lanes.cells[xFirst] += 1 << 29;
      lanes.cells[xLast + 1] -= 1 << 29;
    }
    const i32 y = static_cast<i32>(rng() % height);
    SpanBench single = spanBenchCopy(lanes);
    FillerState fsSingle = paint.fs;
    paint.fs.coverage = lanes.cells.data();
    fsSingle.coverage = single.cells.data();
    const std::vector<u32> before = lanes.pixels;

    filler(&lanes.s, &paint.fs, y, xFirst, xLast);
    row.scalar(&single.s, &fsSingle, y, xFirst, xLast);

    const std::string where = "span " + std::to_string(round) + " x " + std::to_string(xFirst) + ".." +
                              std::to_string(xLast) + " row " + std::to_string(y);
    ASSERT_NO_FATAL_FAILURE(spanBenchesMatch(lanes, single, xFirst, xLast, where));
    changed += lanes.pixels != before;
  }
  // Most spans change some pixel: the comparison is not between untouched rows.
  EXPECT_GT(changed, rounds / 2) << row.name;
}

INSTANTIATE_ROWS(Fillers, SpanLanesTailTest, kTailRows);

// Every other mode with a filler of its own, on premultiplied surfaces: a
// colour (whose one-pixel frame reuses its last word) and a gradient, the
// gradient kind and the format taken in turn from mode to mode, each with
// and without the mask. Destinations are random words, colours above their
// alpha included, and runs of one word (where a solid paint's blend may be
// taken again); so are the colours and ramps.
template <i32 kBlend>
void addModeRows(std::vector<LanesRow>* rows, std::vector<std::string>* names) {
  using Blend = BlendPolicyAt<kBlend>;
  if constexpr (Blend::kDraws && kBlend != kBlendIndexSrc && kBlend != kBlendIndexSrcOver) {
    constexpr i32 kGradient = kBlend % 3 == 0   ? kPaintKindLinear
                              : kBlend % 3 == 1 ? kPaintKindRadial
                                                : kPaintKindConical;
    constexpr i32 kFormat = kBlend % 2 == 0 ? VG_sARGB_8888_PRE : VG_lARGB_8888_PRE;
    const std::string mode = kBlendModeWords[kBlend];
    const std::string gradient = kGradient == kPaintKindLinear   ? "Linear"
                                 : kGradient == kPaintKindRadial ? "Radial"
                                                                 : "Conical";
    const auto add = [&](const std::string& name, i32 kind, SpanFiller scalar, bool masked) {
      names->push_back(mode + name);
      rows->push_back({nullptr, kind, Blend::kMode, kFormat, scalar, masked, true});
    };
    add("Color", kPaintKindColor, kOneAtATime<kPaintKindColor, Blend, PixelsPremultiplied>, false);
    add("ColorMasked", kPaintKindColor, kOneAtATime<kPaintKindColor, Blend, PixelsPremultiplied, true>, true);
    add(gradient, kGradient, kOneAtATime<kGradient, Blend, PixelsPremultiplied>, false);
    add(gradient + "Masked", kGradient, kOneAtATime<kGradient, Blend, PixelsPremultiplied, true>, true);
    // The same on a surface whose pixels are not premultiplied (where these
    // modes share the filler that takes the mode per call), over
    // destinations with alpha 0 and 255 and colours above their alpha.
    constexpr i32 kPlainFormat = kBlend % 2 == 0 ? VG_lARGB_8888 : VG_sARGB_8888;
    const auto addPlain = [&](const std::string& name, i32 kind, SpanFiller scalar, bool masked) {
      names->push_back(mode + name + "Unpremultiplied");
      rows->push_back({nullptr, kind, Blend::kMode, kPlainFormat, scalar, masked, true, true, true});
    };
    addPlain("Color", kPaintKindColor, kOneAtATime<kPaintKindColor, Blend, PixelsUnpremultiplied>, false);
    addPlain("ColorMasked", kPaintKindColor, kOneAtATime<kPaintKindColor, Blend, PixelsUnpremultiplied, true>, true);
    addPlain(gradient, kGradient, kOneAtATime<kGradient, Blend, PixelsUnpremultiplied>, false);
    addPlain(gradient + "Masked", kGradient, kOneAtATime<kGradient, Blend, PixelsUnpremultiplied, true>, true);
  }
}

template <i32... kBlend>
std::vector<LanesRow> modeRows(std::integer_sequence<i32, kBlend...>) {
  static std::vector<std::string> names;
  std::vector<LanesRow> rows;
  (addModeRows<kBlend>(&rows, &names), ...);
  for (size_t k = 0; k < rows.size(); ++k) rows[k].name = names[k].c_str();
  return rows;
}

class SpanLanesModeTest : public RowTest<LanesRow> {};

ROW_TEST(SpanLanesModeTest, StoresTheWordsOfTheOnePixelFrame) { spansCompare(GetParam(), nullptr); }

INSTANTIATE_ROWS(Fillers, SpanLanesModeTest, modeRows(std::make_integer_sequence<i32, kBlendIndexCount>{}));

// The filler that takes the mode per call on surfaces whose pixels are not
// premultiplied, called directly: every mode that draws (Src and SrcOver
// included, which the selection gives fillers of their own), every paint
// kind whose cursor gives four colours at once, with and without the mask,
// against the same frame one pixel at a time, blendPixel per pixel.
// Destinations mix random and edgy words with words that premultiply to the
// same word as others, in runs of equal words too; the paints give such
// words now and then as well.
template <i32 kKind>
void addOfDrawRows(std::vector<LanesRow>* rows, std::vector<std::string>* names, i32 blend, const char* kindWord) {
  const i32 format = (blend + kKind) % 2 == 0 ? VG_sARGB_8888 : VG_lARGB_8888;
  for (const bool masked : {false, true}) {
    names->push_back(std::string(kBlendModeWords[blend]) + kindWord + (masked ? "Masked" : ""));
    LanesRow row{nullptr,
                 kKind,
                 blendModeFromIndex(blend),
                 format,
                 masked ? kOneAtATime<kKind, BlendOfDraw, PixelsUnpremultiplied, true>
                        : kOneAtATime<kKind, BlendOfDraw, PixelsUnpremultiplied, false>,
                 masked,
                 true,
                 true,
                 true};
    row.twinWords = true;
    row.lanes = fillerUnpremultipliedGeneric;
    rows->push_back(row);
  }
}

std::vector<LanesRow> ofDrawRows() {
  static std::vector<std::string> names;
  std::vector<LanesRow> rows;
  for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
    if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
    addOfDrawRows<kPaintKindColor>(&rows, &names, blend, "Color");
    addOfDrawRows<kPaintKindLinear>(&rows, &names, blend, "Linear");
    addOfDrawRows<kPaintKindRadial>(&rows, &names, blend, "Radial");
    addOfDrawRows<kPaintKindConical>(&rows, &names, blend, "Conical");
  }
  for (size_t k = 0; k < rows.size(); ++k) rows[k].name = names[k].c_str();
  return rows;
}

class SpanLanesOfDrawTest : public RowTest<LanesRow> {};

ROW_TEST(SpanLanesOfDrawTest, StoresTheWordsOfTheOnePixelFrame) { spansCompare(GetParam(), nullptr); }

INSTANTIATE_ROWS(Unpremultiplied, SpanLanesOfDrawTest, ofDrawRows());

// The gradients over a table left partial by a small draw: the lanes read
// four entries at a time, filling those the table lacks together, and give
// the words of the one-pixel frame over the complete table.
const LanesRow kPartialLanesRows[] = {
    {"SrcLinear", kPaintKindLinear, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindLinear, BlendSrc, PixelsPremultiplied>},
    {"SrcOverLinear", kPaintKindLinear, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindLinear, BlendSrcOver, PixelsPremultiplied>},
    {"SrcRadial", kPaintKindRadial, VG_BLEND_SRC, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindRadial, BlendSrc, PixelsPremultiplied>},
    {"SrcOverRadial", kPaintKindRadial, VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindRadial, BlendSrcOver, PixelsPremultiplied>},
    {"SrcConical", kPaintKindConical, VG_BLEND_SRC, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindConical, BlendSrc, PixelsPremultiplied>},
    {"SrcOverConical", kPaintKindConical, VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindConical, BlendSrcOver, PixelsPremultiplied>},
    {"SrcOverLinearMasked", kPaintKindLinear, VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE,
     kOneAtATime<kPaintKindLinear, BlendSrcOver, PixelsPremultiplied, true>, true},
    {"SrcRadialMasked", kPaintKindRadial, VG_BLEND_SRC, VG_lARGB_8888_PRE,
     kOneAtATime<kPaintKindRadial, BlendSrc, PixelsPremultiplied, true>, true},
};

class SpanLanesPartialRampTest : public RowTest<LanesRow> {};

ROW_TEST(SpanLanesPartialRampTest, StoresTheWordsOfTheOnePixelFrameOverTheCompleteTable) {
  LanesRamps ramps;
  spansCompare(GetParam(), &ramps);
}

INSTANTIATE_ROWS(Fillers, SpanLanesPartialRampTest, kPartialLanesRows);

#if ZN_FILLER_SSE2
// A paint policy whose cursor is the policy's own without lanesAhead: the
// span fills its ramp entries group by group as it reads them.
template <class Paint>
struct WithoutAhead {
  static constexpr bool kConstant = Paint::kConstant;
  struct Cursor : Paint::Cursor {
    using Paint::Cursor::Cursor;
    void lanesAhead() = delete;
  };
};

struct AheadRow {
  const char* name;
  i32 mode;
  i32 format;
  SpanFiller reference;
  bool focusOutside;     // the focus outside the circle: radicands below 0, negative scales
  bool withAvx2 = true;  // else as where the processor lacks AVX2 (indexes four at a time)
  // Spans that read every pixel (levels 1 to 256), mostly of 1 to 24
  // pixels, a quarter of them ending at the surface's right border: the
  // indexes of each length's last group of eight, and the last pixels
  // taken as one group of four where the row has room for it.
  bool dense = false;
  // Spans of 8 to 120 pixels as a shape's row crosses them: one to three
  // partly covered pixels at either end, full coverage between, which the
  // span takes as runs of the words made ready before it.
  bool fullInside = false;
};

template <class Blend>
constexpr SpanFiller kRadialWithoutAhead = &pathFiller<WithoutAhead<PaintRadialPolicy>, Blend, false>;

const AheadRow kAheadRows[] = {
    {"Src", VG_BLEND_SRC, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendSrc>, false},
    {"SrcOver", VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE, kRadialWithoutAhead<BlendSrcOver>, false},
    {"SrcFocusOutside", VG_BLEND_SRC, VG_lARGB_8888_PRE, kRadialWithoutAhead<BlendSrc>, true},
    {"SrcOverFocusOutside", VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendSrcOver>, true},
    {"Multiply", VG_BLEND_MULTIPLY, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendMultiply>, false},
    {"SrcWithoutAvx2", VG_BLEND_SRC, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendSrc>, false, false},
    {"SrcOverFocusOutsideWithoutAvx2", VG_BLEND_SRC_OVER, VG_lARGB_8888_PRE, kRadialWithoutAhead<BlendSrcOver>, true,
     false},
    {"SrcDense", VG_BLEND_SRC, VG_lARGB_8888_PRE, kRadialWithoutAhead<BlendSrc>, false, true, true},
    {"SrcOverFocusOutsideDense", VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendSrcOver>, true, true,
     true},
    {"SrcOverDenseWithoutAvx2", VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendSrcOver>, false, false,
     true},
    {"SrcOverFullInside", VG_BLEND_SRC_OVER, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendSrcOver>, false, true, false,
     true},
    {"SrcFullInside", VG_BLEND_SRC, VG_lARGB_8888_PRE, kRadialWithoutAhead<BlendSrc>, true, true, false, true},
    {"MultiplyFullInside", VG_BLEND_MULTIPLY, VG_sARGB_8888_PRE, kRadialWithoutAhead<BlendMultiply>, false, true, false,
     true},
};

class RadialAheadTest : public RowTest<AheadRow> {};

// A radial gradient's spans over a partial table, each span's entries
// filled before it is read, against the same spans filling their entries
// as they read them: runs of spans share one pair of tables with the same
// stops (so that tables fill and complete part-way through a run), spans
// short and long (past the longest one filled ahead), in every spread mode.
// After every span both hold the same words, cells, position and table
// state (entries held, count filled alone, complete or not).
ROW_TEST(RadialAheadTest, StoresTheWordsAndLeavesTheTableOfSpansFillingAsTheyRead) {
  const AheadRow& row = GetParam();
  std::optional<WithoutAvx2> baseline;
  if (!row.withAvx2) baseline.emplace();
  FillerTable table{};
  fillerTableInit(&table);
  std::mt19937 rng(0xA4EADu + static_cast<u32>(row.mode * 3 + row.format) + (row.focusOutside ? 77u : 0u));
  constexpr i32 kSpreads[3] = {VG_COLOR_RAMP_SPREAD_PAD, VG_COLOR_RAMP_SPREAD_REPEAT, VG_COLOR_RAMP_SPREAD_REFLECT};
  const i32 width = 300, height = 2;
  const int runs = kSanitizedBuild ? 30 : 240;
  int completed = 0, partialSpans = 0;
  for (int run = 0; run < runs; ++run) {
    const i32 spread = kSpreads[run % 3];
    LanesRamps ahead, asRead;
    std::mt19937 same = rng;
    ASSERT_TRUE(ahead.make(rng, spread, kPaintKindRadial, row.format));
    ASSERT_TRUE(asRead.make(same, spread, kPaintKindRadial, row.format));
    RampTableKey* aheadTable = &ahead.partial.built[ahead.which];
    RampTableKey* asReadTable = &asRead.partial.built[asRead.which];
    LanesPaint paint(kPaintKindRadial, spread, row.mode, rng);
    if (row.focusOutside) {
      const f32 d2 =
          paint.fs.radial.centerX * paint.fs.radial.centerX + paint.fs.radial.centerY * paint.fs.radial.centerY;
      paint.fs.radial.radiusSq = d2 * std::uniform_real_distribution<f32>(0.05f, 0.95f)(rng);
      fillerRadialSetScale(&paint.fs.radial);
    }
    const int spans = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < spans; ++k) {
      SpanBench lanes(width, height, row.format);
      const SpanFiller filler = fillerSelectPaint(&table, &lanes.s, &paint.fs);
      ASSERT_NE(filler, nullptr);
      for (u32& w : lanes.pixels) w = static_cast<u32>(rng());
      const i32 y = static_cast<i32>(rng() % height);
      i32 xFirst = static_cast<i32>(rng() % 40);
      const i32 reach = rng() % 8 == 0 ? width - 1 - xFirst : 20;
      i32 xLast = xFirst + static_cast<i32>(rng() % static_cast<u32>(reach));
      if (row.dense) {
        const i32 length = 1 + static_cast<i32>(rng() % (rng() % 8 == 0 ? 200u : 24u));
        xLast = rng() % 4 == 0 ? width - 1 : xFirst + length - 1;
        xFirst = xLast - length + 1;
        std::vector<i32> sums(static_cast<size_t>(length));
        for (i32& sum : sums)
          sum = rng() % 3 == 0 ? kCoverageFull : (1 << 22) + static_cast<i32>(rng() % (kCoverageFull - (1 << 22)));
        lanes.setSums(xFirst, sums);
      } else if (row.fullInside) {
        const i32 length = 8 + static_cast<i32>(rng() % 113);
        xLast = xFirst + length - 1;
        const i32 left = 1 + static_cast<i32>(rng() % 3), right = 1 + static_cast<i32>(rng() % 3);
        std::vector<i32> sums(static_cast<size_t>(length), kCoverageFull);
        const auto partly = [&] { return (1 << 22) + static_cast<i32>(rng() % (kCoverageFull - (1 << 22))); };
        for (i32 j = 0; j < left; ++j) sums[static_cast<size_t>(j)] = partly();
        for (i32 j = 0; j < right; ++j) sums[static_cast<size_t>(length - 1 - j)] = partly();
        lanes.setSums(xFirst, sums);
      } else {
        lanes.setSums(xFirst, randomCoverageRuns(rng, xLast - xFirst + 1, rng() % 3 == 0));
      }
      SpanBench single = spanBenchCopy(lanes);
      FillerState fsAhead = paint.fs, fsAsRead = paint.fs;
      fsAhead.coverage = lanes.cells.data();
      fsAsRead.coverage = single.cells.data();
      fsAhead.ramp.pixels = aheadTable->pixels;
      fsAhead.ramp.partial = aheadTable->complete ? nullptr : aheadTable;
      fsAsRead.ramp.pixels = asReadTable->pixels;
      fsAsRead.ramp.partial = asReadTable->complete ? nullptr : asReadTable;
      partialSpans += aheadTable->complete ? 0 : 1;

      filler(&lanes.s, &fsAhead, y, xFirst, xLast);
      row.reference(&single.s, &fsAsRead, y, xFirst, xLast);

      const std::string where = "run " + std::to_string(run) + " span " + std::to_string(k) + " x " +
                                std::to_string(xFirst) + ".." + std::to_string(xLast) + " spread " +
                                std::to_string(spread);
      ASSERT_NO_FATAL_FAILURE(spanBenchesMatch(lanes, single, xFirst, xLast, where));
      const f32 after[] = {fsAhead.radial.x, fsAhead.radial.y, fsAhead.radial.dot, fsAhead.radial.cross};
      const f32 expected[] = {fsAsRead.radial.x, fsAsRead.radial.y, fsAsRead.radial.dot, fsAsRead.radial.cross};
      for (size_t j = 0; j < std::size(after); ++j)
        ASSERT_EQ(floatBits(after[j]), floatBits(expected[j])) << where << " position field " << j;
      ASSERT_EQ(rampTableState(*aheadTable), rampTableState(*asReadTable)) << where;
    }
    completed += aheadTable->complete;
  }
  // Runs where the table completed and spans over tables still partial both
  // came up.
  EXPECT_GT(completed, 0);
  EXPECT_LT(completed, runs);
  EXPECT_GT(partialSpans, runs);
}

INSTANTIATE_ROWS(Fillers, RadialAheadTest, kAheadRows);

// The four-pixel blend of every mode that draws, as the table by blend
// index gives it, against its policy's word, on random words whose bytes favour the ends of their range (0, 1,
// 127, 128, 254, 255), colours above their alpha included, so that carries
// between bytes and limited channel sums come up often.
struct BlendLanesRow {
  const char* name;
  __m128i (*lanes)(__m128i d, __m128i s);
  u32 (*scalar)(u32 src, u32 dst);
};

// The mode's four-pixel blend as the filler that takes the mode per call
// finds it in its table by blend index: blendLanes of the index's policy.
template <class Blend>
__m128i blendLanesOf(__m128i d, __m128i s) {
  return blendLanesOfIndex(Blend::kIndex)(d, s);
}

template <i32... kBlend>
std::vector<BlendLanesRow> blendLanesRows(std::integer_sequence<i32, kBlend...>) {
  std::vector<BlendLanesRow> rows;
  ((BlendPolicyAt<kBlend>::kDraws
        ? rows.push_back({kBlendModeWords[kBlend], &blendLanesOf<BlendPolicyAt<kBlend>>, &BlendPolicyAt<kBlend>::blend})
        : void()),
   ...);
  return rows;
}

class BlendLanesTest : public RowTest<BlendLanesRow> {};

ROW_TEST(BlendLanesTest, GivesThePolicysWordForEachPixel) {
  const BlendLanesRow& row = GetParam();
  std::mt19937 rng(0xB1E4Du + static_cast<u32>(std::string(row.name).size()));
  constexpr int kGroups = kSanitizedBuild ? 20000 : 200000;
  for (int g = 0; g < kGroups; ++g) {
    alignas(16) u32 d[4], s[4], out[4];
    for (u32 k = 0; k < 4; ++k) {
      d[k] = rng() % 2 ? edgyWord(rng) : static_cast<u32>(rng());
      // Now and then the same source and destination as the pixel before.
      s[k] = k > 0 && rng() % 8 == 0 ? s[k - 1] : (rng() % 2 ? edgyWord(rng) : static_cast<u32>(rng()));
      if (k > 0 && rng() % 8 == 0) d[k] = d[k - 1];
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(out), row.lanes(_mm_load_si128(reinterpret_cast<const __m128i*>(d)),
                                                               _mm_load_si128(reinterpret_cast<const __m128i*>(s))));
    for (u32 k = 0; k < 4; ++k)
      ASSERT_EQ(out[k], row.scalar(s[k], d[k])) << std::hex << "source " << s[k] << " destination " << d[k];
  }
}

INSTANTIATE_ROWS(Blends, BlendLanesTest, blendLanesRows(std::make_integer_sequence<i32, kBlendIndexCount>{}));

// The four-pixel stencil blend of every mode that draws, as the filler of
// the mode inlines it (blendLanesStencil of its policy) and as the filler
// that takes the mode per call finds it by blend index, against the
// policy's blendStencil, on random source words, source alphas and
// destination words whose bytes favour the ends of their range, colours
// above their alpha included; the dividing modes in their SSE2 form and in
// the one the processor takes.
struct BlendLanesStencilRow {
  std::string name;
  __m128i (*lanes)(__m128i d, __m128i s, __m128i alphas);
  u32 (*scalar)(u32 src, u32 srcAlpha, u32 dst);
  bool sse2 = false;  // the SSE2 form where the processor has AVX2
};

template <class Blend>
__m128i blendLanesStencilInline(__m128i d, __m128i s, __m128i alphas) {
  return blendLanesStencil<Blend>(d, s, alphas);
}

template <class Blend>
__m128i blendLanesStencilByIndex(__m128i d, __m128i s, __m128i alphas) {
  return blendLanesStencilOfIndex(Blend::kIndex)(d, s, alphas);
}

template <class Blend>
void blendLanesStencilRowsOf(std::vector<BlendLanesStencilRow>* rows) {
  if constexpr (Blend::kDraws) {
    const std::string name = kBlendModeWords[Blend::kIndex];
    rows->push_back({name, &blendLanesStencilInline<Blend>, &Blend::blendStencil});
    rows->push_back({name + "ByIndex", &blendLanesStencilByIndex<Blend>, &Blend::blendStencil});
    if (Blend::kIndex == kBlendIndexColorDodge || Blend::kIndex == kBlendIndexColorBurn ||
        Blend::kIndex == kBlendIndexSoftLight)
      rows->push_back({name + "Sse2", &blendLanesStencilInline<Blend>, &Blend::blendStencil, true});
  }
}

template <i32... kBlend>
std::vector<BlendLanesStencilRow> blendLanesStencilRows(std::integer_sequence<i32, kBlend...>) {
  std::vector<BlendLanesStencilRow> rows;
  (blendLanesStencilRowsOf<BlendPolicyAt<kBlend>>(&rows), ...);
  return rows;
}

class BlendLanesStencilTest : public RowTest<BlendLanesStencilRow> {
 protected:
  void SetUp() override { gBlendLanesAvx2Off = GetParam().sse2 ? 1 : 0; }
  void TearDown() override { gBlendLanesAvx2Off = 0; }
};

ROW_TEST(BlendLanesStencilTest, GivesThePolicysWordForEachPixel) {
  const BlendLanesStencilRow& row = GetParam();
  std::mt19937 rng(0x57E4Cu + static_cast<u32>(row.name.size()));
  constexpr int kGroups = kSanitizedBuild ? 20000 : 200000;
  const auto word = [&rng] { return rng() % 2 ? edgyWord(rng) : static_cast<u32>(rng()); };
  for (int g = 0; g < kGroups; ++g) {
    alignas(16) u32 d[4], s[4], a[4], out[4];
    for (u32 k = 0; k < 4; ++k) {
      d[k] = word();
      s[k] = word();
      // Source alphas as a stencil draw makes them now and then (the
      // texel's channels times one paint alpha), else any bytes.
      a[k] = rng() % 3 == 0 ? mulDiv255Word(word(), rng() & 0xFF) : word();
      if (k > 0 && rng() % 8 == 0) d[k] = d[k - 1];
    }
    const auto load = [](const u32* w) { return _mm_load_si128(reinterpret_cast<const __m128i*>(w)); };
    _mm_store_si128(reinterpret_cast<__m128i*>(out), row.lanes(load(d), load(s), load(a)));
    for (u32 k = 0; k < 4; ++k)
      ASSERT_EQ(out[k], row.scalar(s[k], a[k], d[k]))
          << std::hex << "source " << s[k] << " alphas " << a[k] << " destination " << d[k];
  }
}

INSTANTIATE_ROWS(Blends, BlendLanesStencilTest,
                 blendLanesStencilRows(std::make_integer_sequence<i32, kBlendIndexCount>{}));

// The modes whose channels divide, take a root or sum past 16 bits, swept
// against their policies: at each pair of alpha bytes on a grid (every
// 25th value and those next to 0, 128 and 255) every pair of colour bytes,
// most above their alpha, in each of the three colour channels, the four
// pixels of a group at different alphas; then random words. Word for word,
// the dividing modes in their SSE2 form and in the one the processor takes
// (AVX2 where it has it).
struct SeparableSweepRow {
  const char* name;
  __m128i (*lanes)(__m128i d, __m128i s);
  u32 (*scalar)(u32 src, u32 dst);
  bool sse2 = false;  // the SSE2 form where the processor has AVX2
};

template <class Blend>
constexpr SeparableSweepRow separableSweepRow(const char* name, bool sse2) {
  return {name, &blendLanesOf<Blend>, &Blend::blend, sse2};
}

const SeparableSweepRow kSeparableSweepRows[] = {
    separableSweepRow<BlendOverlay>("Overlay", false),
    separableSweepRow<BlendHardLight>("HardLight", false),
    separableSweepRow<BlendColorDodge>("ColorDodge", false),
    separableSweepRow<BlendColorBurn>("ColorBurn", false),
    separableSweepRow<BlendSoftLight>("SoftLight", false),
    separableSweepRow<BlendColorDodge>("ColorDodgeSse2", true),
    separableSweepRow<BlendColorBurn>("ColorBurnSse2", true),
    separableSweepRow<BlendSoftLight>("SoftLightSse2", true),
};

class SeparableSweepTest : public RowTest<SeparableSweepRow> {
 protected:
  void SetUp() override { gBlendLanesAvx2Off = GetParam().sse2 ? 1 : 0; }
  void TearDown() override { gBlendLanesAvx2Off = 0; }
};

// The four words of the lane blend and of the policy, compared; false with
// a failure noted at the first that differs.
bool separableGroupMatches(const SeparableSweepRow& row, const u32 (&d)[4], const u32 (&s)[4]) {
  alignas(16) u32 dw[4], sw[4], out[4];
  std::copy(d, d + 4, dw);
  std::copy(s, s + 4, sw);
  _mm_store_si128(reinterpret_cast<__m128i*>(out), row.lanes(_mm_load_si128(reinterpret_cast<const __m128i*>(dw)),
                                                             _mm_load_si128(reinterpret_cast<const __m128i*>(sw))));
  for (u32 k = 0; k < 4; ++k) {
    const u32 expected = row.scalar(s[k], d[k]);
    if (out[k] != expected) {
      ADD_FAILURE() << std::hex << row.name << " source " << s[k] << " destination " << d[k] << " gives " << out[k]
                    << ", the policy " << expected;
      return false;
    }
  }
  return true;
}

ROW_TEST(SeparableSweepTest, EveryColourPairOnAnAlphaGridGivesThePolicysWord) {
  const SeparableSweepRow& row = GetParam();
  std::vector<u32> alphas;
  for (u32 a = 0; a < 256; a += kSanitizedBuild ? 51 : 25) alphas.push_back(a);
  for (const u32 a : {1u, 2u, 127u, 128u, 129u, 254u, 255u}) alphas.push_back(a);
  std::vector<u32> pairs;
  for (const u32 sa : alphas)
    for (const u32 da : alphas) pairs.push_back(sa << 8 | da);
  const u32 count = static_cast<u32>(pairs.size());
  // Each colour channel meets every (Sc, Dc) pair, offset by a third of
  // them from channel to channel.
  const u32 step = kSanitizedBuild ? 7 : 1;
  for (u32 p = 0; p < count; ++p) {
    for (u32 colours = 0; colours < 65536; colours += 4 * step) {
      u32 d[4], s[4];
      for (u32 k = 0; k < 4; ++k) {
        const u32 alpha = pairs[(p + k) % count];
        s[k] = (alpha >> 8) << 24;
        d[k] = (alpha & 0xFF) << 24;
        for (u32 c = 0; c < 3; ++c) {
          const u32 pair = (colours + k * step + c * 21845) & 0xFFFF;
          s[k] |= (pair >> 8) << (8 * c);
          d[k] |= (pair & 0xFF) << (8 * c);
        }
      }
      ASSERT_TRUE(separableGroupMatches(row, d, s));
    }
  }
}

ROW_TEST(SeparableSweepTest, RandomWordsGiveThePolicysWord) {
  const SeparableSweepRow& row = GetParam();
  std::mt19937 rng(0x5EAB1Eu + static_cast<u32>(std::string(row.name).size()));
  const int groups = kSanitizedBuild ? 40000 : 400000;
  for (int g = 0; g < groups; ++g) {
    u32 d[4], s[4];
    for (u32 k = 0; k < 4; ++k) {
      d[k] = rng() % 4 == 0 ? edgyWord(rng) : static_cast<u32>(rng());
      s[k] = rng() % 4 == 0 ? edgyWord(rng) : static_cast<u32>(rng());
    }
    ASSERT_TRUE(separableGroupMatches(row, d, s));
  }
}

INSTANTIATE_ROWS(Modes, SeparableSweepTest, kSeparableSweepRows);

// The masked weights of every level and mask byte, and the fine step of
// every pair of bytes at weights across the whole range, against the scalar
// forms the one-pixel frame uses.
TEST(SpanLanesMaskedTest, WeightsAndFineStepsAreThoseOfTheScalarForms) {
  for (u32 level = 0; level <= 256; ++level) {
    for (u32 m = 0; m < 256; m += 4) {
      const u8 bytes[4] = {static_cast<u8>(m), static_cast<u8>(m + 1), static_cast<u8>(m + 2), static_cast<u8>(m + 3)};
      alignas(16) u32 weights[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(weights),
                      spanLanesMaskedWeights(_mm_set1_epi32(static_cast<i32>(level)), bytes));
      for (u32 k = 0; k < 4; ++k) ASSERT_EQ(weights[k], maskedWeight(level, m + k)) << level << " " << m + k;
    }
  }
  std::mt19937 rng(0xF1E5u);
  std::vector<u32> weights = {0, 1, 127, 128, 255, 256, 257, 32767, 32768, 32769, 65279, 65280, 65535, 65536};
  for (int i = 0; i < 18; ++i) weights.push_back(static_cast<u32>(rng() % 65537));
  for (const u32 w : weights) {
    for (u32 pair = 0; pair < 65536; pair += 4) {
      // Four pixels whose bytes run through every (d, r) pair.
      alignas(16) u32 d[4], r[4], out[4];
      for (u32 k = 0; k < 4; ++k) {
        const u32 dByte = (pair + k) >> 8, rByte = (pair + k) & 0xFF;
        d[k] = dByte * 0x01010101u ^ (k << 8);
        r[k] = rByte * 0x01010101u ^ (k << 16);
      }
      const __m128i dv = _mm_load_si128(reinterpret_cast<const __m128i*>(d));
      const __m128i rv = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
      _mm_store_si128(reinterpret_cast<__m128i*>(out), spanLanesLerpFine(dv, rv, _mm_set1_epi32(static_cast<i32>(w))));
      for (u32 k = 0; k < 4; ++k) {
        const u32 expected = w == 65536u ? r[k] : coverageLerpFine(d[k], r[k], w);
        ASSERT_EQ(out[k], expected) << "weight " << w << " d " << std::hex << d[k] << " r " << r[k];
      }
    }
  }
}
#endif

}  // namespace
