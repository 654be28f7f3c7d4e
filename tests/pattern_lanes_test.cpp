// Pattern fills four pixels at a time against the same fills one pixel at a
// time: each pattern cursor (the sampler's, the copied REPEAT rows, the
// REPEAT texels read in place, nearest and bilinear) in the fillers the
// library selects, against the span frame over the same cursor seen through
// its single steps only. Random images of many formats, premultiplied and
// not, every tiling, random paint transforms (tiny to huge, turned or not),
// colour transforms now and then, random destinations and coverage (no,
// full and partial cover), with and without the alpha mask, on surfaces
// whose pixels are premultiplied and on those whose pixels are not: both
// must store the same words, clear the same cells and leave the pattern's
// position at the same place.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fillers/fillers.h"
#include "fillers/image_sampler.h"
#include "fillers/paint_policies.h"
#include "fillers/span_frame.h"
#include "pixels/blend_modes.h"
#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "lanes_support.h"
#include "test_support.h"

namespace {

template <class Paint, class Blend, class Pixels, bool kMasked>
constexpr SpanFiller kOneAtATime = &pathFiller<OnePixelAtATime<Paint>, Blend, kMasked, Pixels>;

// Which pattern cursor a row's fillers use.
enum class PatternCursor {
  kSampler,         // PaintPatternPolicy: any image, tiling and transform
  kCopy,            // PaintPatternCopyPolicy: REPEAT rows of the surface's format, unit scale
  kRepeatNearest,   // PaintPatternRepeatPolicy<false>
  kRepeatBilinear,  // PaintPatternRepeatPolicy<true>
};

struct PatternLanesRow {
  const char* name;
  PatternCursor cursor;
  i32 mode;
  i32 surfaceFormat;
  bool masked;
  SpanFiller scalar;
};

// The images the sampler's rows take in turn: 32-bit ones of every order,
// premultiplied and not, without alpha, 16-bit, alpha-only, grey and
// black-and-white.
constexpr i32 kImageFormats[] = {VG_sRGBA_8888, VG_sARGB_8888_PRE, VG_lRGBA_8888_PRE, VG_sRGB_565, VG_sRGBA_4444,
                                 VG_A_8,        VG_sL_8,           VG_BW_1,           VG_A_4,      VG_sXRGB_8888,
                                 VG_lABGR_8888, VG_sARGB_8888};
constexpr i32 kTilings[] = {VG_TILE_FILL, VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT};

// A random image of a format: random bytes, each premultiplied word's
// colour at most its alpha, at a random place in its storage (a child's
// window) now and then.
struct PatternImage {
  std::vector<u8> storage;
  ImagePixels view{};
  PatternImage(i32 format, std::mt19937& rng) {
    const PixelFormatDescriptor& d = pixelFormatTable[pixelFormatIndex(format)];
    const bool pow2 = rng() % 3 == 0;
    const i32 width = pow2 ? 1 << (rng() % 7) : 1 + static_cast<i32>(rng() % 70);
    const i32 height = pow2 ? 1 << (rng() % 7) : 1 + static_cast<i32>(rng() % 50);
    const i32 offsetX = rng() % 4 == 0 ? static_cast<i32>(rng() % 9) : 0;
    const i32 offsetY = rng() % 4 == 0 ? static_cast<i32>(rng() % 5) : 0;
    const i32 rowBytes = ((width + offsetX) * d.bitsPerPixel + 7) / 8;
    const i32 stride = (rowBytes + 3 + static_cast<i32>(rng() % 3) * 4) & ~3;
    storage.resize(static_cast<size_t>(stride) * static_cast<size_t>(height + offsetY));
    for (u8& b : storage) b = static_cast<u8>(rng() % 3 == 0 ? (rng() % 2 ? 0 : 255) : rng());
    if (d.bitsPerPixel == 32 && (d.flags & kPixelFormatPremultiplied)) {
      for (size_t k = 0; k + 4 <= storage.size(); k += 4) {
        u32 w;
        std::memcpy(&w, &storage[k], 4);
        const u32 alpha = (w >> d.alphaShift) & 0xFF;
        for (const i32 shift : {d.redShift, d.greenShift, d.blueShift}) {
          const u32 c = (w >> shift) & 0xFF;
          if (c > alpha) w = (w & ~(0xFFu << shift)) | alpha << shift;
        }
        std::memcpy(&storage[k], &w, 4);
      }
    }
    view.pixels = storage.data();
    view.stride = stride;
    view.offsetX = offsetX;
    view.offsetY = offsetY;
    imagePixelsSetSize(&view, width, height);
  }
};

// The filler state of a pattern draw as the set-up makes it, for a random
// paint transform: tiny to huge scales, turned or axis-aligned, at unit
// scale now and then (long runs of whole texels).
struct PatternPaint {
  PaintDrawState state{};
  FillerState fs{};
  PatternPaint(const PatternLanesRow& row, const PatternImage& image, i32 imageFormat, i32 tiling, bool bilinear,
               bool colorTransform, std::mt19937& rng) {
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    state.paintType = VG_PAINT_TYPE_PATTERN;
    state.blendMode = row.mode;
    state.masking = row.masked ? 1 : 0;
    state.tilingMode = tiling;
    state.patternPixels = const_cast<ImagePixels*>(&image.view);
    state.patternFormat = imageFormat;
    state.patternQuality = bilinear ? VG_IMAGE_QUALITY_BETTER : VG_IMAGE_QUALITY_NONANTIALIASED;
    state.colorTransformOn = colorTransform ? 1 : 0;
    fs.paintState = &state;
    fs.paintType = state.paintType;
    fs.blendMode = row.mode;
    fs.masking = state.masking;
    const f32 reach = std::ldexp(1.0f, static_cast<i32>(rng() % 14) - 2);
    f32 m[9] = {1, 0, reach * unit(rng), 0, 1, reach * unit(rng), 0, 0, 1};
    // The copied rows need unit scale, the rows read in place anything
    // else (at unit scale the selection copies them).
    const bool turned = row.cursor == PatternCursor::kSampler ? rng() % 4 != 0 : row.cursor != PatternCursor::kCopy;
    if (turned) {
      const f32 scale = std::ldexp(1.0f, static_cast<i32>(rng() % 14) - 7) * (0.5f + std::fabs(unit(rng)));
      const f32 angle = rng() % 3 == 0 ? 0.0f : 3.14159265f * unit(rng);
      m[0] = scale * std::cos(angle);
      m[1] = -scale * std::sin(angle);
      m[3] = scale * std::sin(angle);
      m[4] = scale * std::cos(angle);
    }
    for (int k = 0; k < 9; ++k) fs.paintInverse[k] = m[k];
    PatternState& pattern = fs.pattern;
    pattern.du = floatToInt32(m[0] * 65536.0f);
    pattern.dv = floatToInt32(m[3] * 65536.0f);
    pattern.sampler = imageSamplerSelect(imageFormat);
    ImageSampleState& sample = pattern.sample;
    sample.image = &image.view;
    sample.srcFormatIndex = static_cast<u32>(pixelFormatIndex(imageFormat));
    sample.tilingMode = tiling;
    sample.dstFormatIndex = static_cast<u32>(pixelFormatIndex(row.surfaceFormat));
    sample.bilinear = bilinear ? 1 : 0;
    f32 fill[4];
    for (f32& c : fill) c = std::fabs(unit(rng));
    sample.fillColor = tiling == VG_TILE_FILL ? imageSamplerFillWord(fill, imageFormat) : 0;
    sample.colorTransformPtr = nullptr;
    if (colorTransform) {
      f32 t[8];
      for (int k = 0; k < 4; ++k) t[k] = 1.5f * unit(rng) + 0.5f;
      for (int k = 4; k < 8; ++k) t[k] = 0.5f * unit(rng);
      colorTransformToFixed(&sample.colorTransform, t);
      sample.colorTransformPtr = &sample.colorTransform;
    }
  }
};

bool surfacePremultiplied(i32 format) {
  return (pixelFormatTable[pixelFormatIndex(format)].flags & kPixelFormatPremultiplied) != 0;
}

// The filler the library has for the row's draw: the table's (or, on
// surfaces whose pixels are not premultiplied, the lane filler of its mode)
// for the sampler's cursor, the selection's for the others, which must be
// the filler of the row's cursor.
SpanFiller laneFillerOf(const PatternLanesRow& row, const FillerTable& table, const SurfacePixels* surface,
                        const FillerState& fs) {
  const i32 blend = blendIndex(row.mode);
  const bool premultiplied = surfacePremultiplied(row.surfaceFormat);
  const bool src = blend == kBlendIndexSrc;
  switch (row.cursor) {
    case PatternCursor::kSampler:
      if (premultiplied) return table.paint[kPaintKindPattern][blend][row.masked ? 1 : 0];
      // Modes without a lane filler of their own there go through the
      // filler that takes the mode per call.
      if (!src && blend != kBlendIndexSrcOver) return fillerUnpremultipliedGeneric;
      return fillerUnpremultipliedOfMode(kPaintKindPattern, blend, row.masked ? 1 : 0);
    case PatternCursor::kCopy: {
      const SpanFiller expected =
          premultiplied ? (src ? fillerPatternRepeatSrc : fillerPatternRepeatSrcOver)
                        : (src ? fillerUnpremultipliedPatternRepeatSrc : fillerUnpremultipliedPatternRepeatSrcOver);
      const SpanFiller selected = fillerSelectPaint(&table, surface, &fs);
      return selected == expected ? selected : nullptr;
    }
    default: {
      const SpanFiller expected =
          fillerPatternRepeatRead[row.cursor == PatternCursor::kRepeatBilinear ? 1 : 0][src ? 0 : 1];
      const SpanFiller selected = fillerSelectPaint(&table, surface, &fs);
      return selected == expected ? selected : nullptr;
    }
  }
}

constexpr int kSpansPerRow = kSanitizedBuild ? 30 : 240;

void patternSpansCompare(const PatternLanesRow& row) {
  FillerTable table{};
  fillerTableInit(&table);
  std::mt19937 rng(20261216u + static_cast<u32>(row.mode * 13 + row.surfaceFormat * 5 + (row.masked ? 7 : 0)) +
                   static_cast<u32>(row.cursor) * 1000u);
  const i32 width = 700, height = 3;
  const bool premultiplied = surfacePremultiplied(row.surfaceFormat);
  for (int round = 0; round < kSpansPerRow; ++round) {
    const bool sampler = row.cursor == PatternCursor::kSampler;
    const i32 imageFormat = sampler ? kImageFormats[round % std::size(kImageFormats)] : row.surfaceFormat;
    const i32 tiling = sampler ? kTilings[(round / 3) % 4] : VG_TILE_REPEAT;
    const bool bilinear = sampler ? rng() % 2 == 0 : row.cursor == PatternCursor::kRepeatBilinear;
    const bool colorTransform = sampler && rng() % 3 == 0;
    const PatternImage image(imageFormat, rng);
    PatternPaint paint(row, image, imageFormat, tiling, bilinear, colorTransform, rng);
    SpanBench lanes(width, height, row.surfaceFormat);
    if (row.masked) {
      for (size_t i = 0; i < lanes.mask.size();) {
        const u32 kind = static_cast<u32>(rng() % 3);
        const size_t end = std::min(lanes.mask.size(), i + 1 + rng() % 24);
        for (; i < end; ++i) lanes.mask[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<u8>(rng());
      }
    }
    const SpanFiller filler = laneFillerOf(row, table, &lanes.s, paint.fs);
    ASSERT_NE(filler, nullptr) << "round " << round;
    // Random destinations, runs of one word among them; on surfaces whose
    // pixels are not premultiplied, alpha 0 and 255 and colours above their
    // alpha often.
    for (u32& w : lanes.pixels) {
      w = static_cast<u32>(rng());
      if (!premultiplied && rng() % 2) w = rng() % 2 ? (w | 0xFF000000u) : (w & 0x00FFFFFFu);
    }
    for (size_t i = 0; i < lanes.pixels.size();) {
      const size_t end = std::min(lanes.pixels.size(), i + 1 + rng() % 40);
      if (rng() % 3 == 0)
        std::fill(lanes.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                  lanes.pixels.begin() + static_cast<std::ptrdiff_t>(end), static_cast<u32>(rng()));
      i = end;
    }
    const i32 y = static_cast<i32>(rng() % height);
    const i32 xFirst = static_cast<i32>(rng() % 40);
    const i32 xLast = xFirst + static_cast<i32>(rng() % static_cast<u32>(width - 1 - xFirst));
    lanes.setSums(xFirst, randomCoverageRuns(rng, xLast - xFirst + 1, round % 8 == 7));
    SpanBench single = lanes;
    single.s.pixels = single.pixels.data();
    single.s.maskPlane = single.mask.data();
    FillerState fsSingle = paint.fs;
    paint.fs.coverage = lanes.cells.data();
    fsSingle.coverage = single.cells.data();

    filler(&lanes.s, &paint.fs, y, xFirst, xLast);
    row.scalar(&single.s, &fsSingle, y, xFirst, xLast);

    const std::string where = "span " + std::to_string(round) + " x " + std::to_string(xFirst) + ".." +
                              std::to_string(xLast) + " image format " + std::to_string(imageFormat) + " tiling " +
                              std::to_string(tiling) + (bilinear ? " bilinear" : " nearest");
    for (size_t i = 0; i < lanes.pixels.size(); ++i)
      ASSERT_EQ(lanes.pixels[i], single.pixels[i]) << where << " pixel " << i;
    ASSERT_TRUE(lanes.cellsCleared(xFirst, xLast)) << where;
    ASSERT_TRUE(single.cellsCleared(xFirst, xLast)) << where;
    EXPECT_EQ(paint.fs.pattern.u, fsSingle.pattern.u) << where;
    EXPECT_EQ(paint.fs.pattern.v, fsSingle.pattern.v) << where;
  }
}

class PatternLanesTest : public RowTest<PatternLanesRow> {};

ROW_TEST(PatternLanesTest, StoresTheWordsOfTheOnePixelFrame) { patternSpansCompare(GetParam()); }

// The sampler's cursor in every mode with a filler of its own, with and
// without the mask, on premultiplied surfaces (sRGB and linear in turn
// from mode to mode), and in every mode on surfaces whose pixels are not
// premultiplied: Src and SrcOver through fillers of their own, the others
// through the filler that takes the mode per call.
template <i32 kBlend>
void addSamplerRows(std::vector<PatternLanesRow>* rows, std::vector<std::string>* names) {
  using Blend = BlendPolicyAt<kBlend>;
  if constexpr (Blend::kDraws) {
    constexpr i32 kFormat = kBlend % 2 == 0 ? VG_sARGB_8888_PRE : VG_lARGB_8888_PRE;
    const std::string mode = kBlendModeWords[kBlend];
    const auto add = [&](const std::string& name, i32 format, bool masked, SpanFiller scalar) {
      names->push_back(mode + name);
      rows->push_back({nullptr, PatternCursor::kSampler, Blend::kMode, format, masked, scalar});
    };
    add("Sampler", kFormat, false, kOneAtATime<PaintPatternPolicy, Blend, PixelsPremultiplied, false>);
    add("SamplerMasked", kFormat, true, kOneAtATime<PaintPatternPolicy, Blend, PixelsPremultiplied, true>);
    constexpr i32 kPlain = kBlend % 2 == 0 ? VG_sARGB_8888 : VG_lARGB_8888;
    add("SamplerUnpremultiplied", kPlain, false, kOneAtATime<PaintPatternPolicy, Blend, PixelsUnpremultiplied, false>);
    add("SamplerUnpremultipliedMasked", kPlain, true,
        kOneAtATime<PaintPatternPolicy, Blend, PixelsUnpremultiplied, true>);
  }
}

// The REPEAT cursors of the surface's own format: Src and SrcOver without
// the mask, as the selection takes them.
template <class Blend>
void addRepeatRows(std::vector<PatternLanesRow>* rows, std::vector<std::string>* names) {
  const std::string mode = kBlendModeWords[Blend::kIndex];
  const auto add = [&](const std::string& name, PatternCursor cursor, i32 format, SpanFiller scalar) {
    names->push_back(mode + name);
    rows->push_back({nullptr, cursor, Blend::kMode, format, false, scalar});
  };
  add("Copy", PatternCursor::kCopy, VG_sARGB_8888_PRE,
      kOneAtATime<PaintPatternCopyPolicy, Blend, PixelsPremultiplied, false>);
  add("CopyUnpremultiplied", PatternCursor::kCopy, VG_lARGB_8888,
      kOneAtATime<PaintPatternCopyPolicy, Blend, PixelsUnpremultiplied, false>);
  add("RepeatNearest", PatternCursor::kRepeatNearest, VG_lARGB_8888_PRE,
      kOneAtATime<PaintPatternRepeatPolicy<false>, Blend, PixelsPremultiplied, false>);
  add("RepeatBilinear", PatternCursor::kRepeatBilinear, VG_sARGB_8888_PRE,
      kOneAtATime<PaintPatternRepeatPolicy<true>, Blend, PixelsPremultiplied, false>);
}

template <i32... kBlend>
std::vector<PatternLanesRow> patternRows(std::integer_sequence<i32, kBlend...>) {
  static std::vector<std::string> names;
  std::vector<PatternLanesRow> rows;
  (addSamplerRows<kBlend>(&rows, &names), ...);
  addRepeatRows<BlendSrc>(&rows, &names);
  addRepeatRows<BlendSrcOver>(&rows, &names);
  for (size_t k = 0; k < rows.size(); ++k) rows[k].name = names[k].c_str();
  return rows;
}

INSTANTIATE_ROWS(Fillers, PatternLanesTest, patternRows(std::make_integer_sequence<i32, kBlendIndexCount>{}));

}  // namespace
