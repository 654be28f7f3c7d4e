// The pointwise filter engines and the row fetch they read through, driven
// directly: source rows in working words against the texel samplers for
// every format, tiling far outside the image, the colour matrix kernel (its
// vector forms against the rule, with and without AVX2), the run over whole
// storages against the chunked rows, and the lookups. The engines' results
// are taken from a recording writer, so what they hand to the writers shows
// without the writers' own conversions.
#include <gtest/gtest.h>

#include <VG/openvg.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "backend/color_matrix_kernel.h"
#include "backend/filter_rows.h"
#include "backend/filters.h"
#include "fillers/image_sampler.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

constexpr int kRounds = kSanitizedBuild ? 1 : 4;

// Each tiling mode is tried in turn, so the row fetch has to match the sampler under fill, pad,
// repeat and reflect alike.
constexpr i32 kTilingModes[4] = {VG_TILE_FILL, VG_TILE_PAD, VG_TILE_REPEAT, VG_TILE_REFLECT};
// The fetch returns this word, and sampledTexel returns it, wherever the tiled column or row comes
// out negative.
constexpr u32 kFillWord = 0x11223344u;

// The four working formats as (linear, premultiplied).
struct WorkingFormat {
  i32 linear;
  i32 premultiplied;
};
// Each pair goes through filterWorkingFormatIndex to get the working format index that the engines
// and the sampler are given.
constexpr WorkingFormat kWorkingFormats[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

// Random image data with a filter view on a window of it.
struct SourceImage {
  ImageData data;
  ImagePixels view;
  // The trailing 0 marks the view as not a root. The path cases below show that a non-root image
  // always goes through the chunked rows, never the storage run.
  FilterImage image() const { return FilterImage{&view, data.format, 0}; }
};

SourceImage sourceWindow(VGImageFormat format, int x, int y, int width, int height, u32 seed) {
  // The storage is 5 columns wider and 2 rows taller than the window's far corner. The random
  // pixels around the window then make any read outside the window show up as a mismatch.
  SourceImage s{randomImageData(format, x + width + 5, y + height + 2, seed), {}};
  s.view = imagePixelsOf(s.data, x, y, width, height);
  return s;
}

// The texel at (c, y) the slow way: both coordinates tiled, then one sampler
// call inside the image.
u32 sampledTexel(const FilterImage& src, i64 c, i64 y, i32 tiling, u32 fill, i32 working) {
  // The two axes are tiled separately on the 64-bit coordinate. A negative result means the texel
  // falls outside under VG_TILE_FILL, so the fill word is returned unsampled.
  const i64 column = tiledTexelIndex(c, src.pixels->width, static_cast<VGTilingMode>(tiling));
  const i64 row = tiledTexelIndex(y, src.pixels->height, static_cast<VGTilingMode>(tiling));
  if (column < 0 || row < 0) return fill;
  ImageSampleState request{};
  request.image = src.pixels;
  request.srcFormatIndex = static_cast<u32>(pixelFormatIndex(src.format));
  // Both coordinates already lie inside the image here, so the 16.16 fixed-point values fit in 32
  // bits for any test image size.
  request.sampleX = static_cast<i32>(column << 16);
  request.sampleY = static_cast<i32>(row << 16);
  // The coordinate is already tiled, so pad is used only because it never moves a coordinate that
  // lies inside.
  request.tilingMode = VG_TILE_PAD;
  // Asking for the working format as the destination index makes the sampler convert straight into
  // the same working word that the fetch produces.
  request.dstFormatIndex = static_cast<u32>(working);
  return imageSamplerSelect(src.format)(&request);
}

// ---------------------------------------------------------------------------
// Row fetch

TEST(FilterRowFetchTest, EqualsTheSamplerForEveryFormatWorkingFormatAndTiling) {
  // The starts run from inside the image, past both ends, out to INT_MAX and INT_MIN, and to the
  // first values outside 32 bits. With n up to 60, a start at INT_MAX also runs its later columns
  // past 32 bits.
  const i64 kStarts[] = {-7, -1, 0, 2, 9, 13, 40000, -40000, INT_MAX, INT_MIN, i64{INT_MAX} + 1, -5 - i64{INT_MAX}};
  for (bool avx2 : {true, false}) {
    // Each case runs twice: once plain and once while a WithoutAvx2 guard is alive.
    std::unique_ptr<WithoutAvx2> off(avx2 ? nullptr : new WithoutAvx2);
    for (VGImageFormat format : everyImageFormat()) {
      // An odd window position puts sub-byte pixels mid-byte.
      const SourceImage src = sourceWindow(format, 3, 1, 11, 3, static_cast<u32>(format) + 17u);
      for (const WorkingFormat& wf : kWorkingFormats) {
        const i32 working = filterWorkingFormatIndex(wf.linear, wf.premultiplied);
        for (i32 tiling : kTilingModes) {
          for (i64 x0 : kStarts) {
            // Rows -1 and 4 lie above and below the three-row window, which tests row tiling. Row
            // 1 lies inside.
            for (i64 y : {i64{-1}, i64{1}, i64{4}}) {
              for (i32 n : {1, 5, 60}) {
                SCOPED_TRACE(::testing::Message()
                             << "format " << format << " working " << working << " tiling " << tiling << " x0 " << x0
                             << " y " << y << " n " << n << " avx2 " << avx2);
                // One extra slot holds a sentinel, so a fetch that writes n + 1 words fails the
                // check after the loop.
                std::vector<u32> got(static_cast<size_t>(n) + 1, 0xDEADBEEFu);
                filterRowFetch(got.data(), src.image(), x0, y, n, tiling, kFillWord, working);
                int wrong = 0;
                // The loop stops after three mismatches, which keeps a broken case from flooding
                // the output with a failure per column.
                for (i32 i = 0; i < n && wrong < 3; ++i) {
                  const u32 want = sampledTexel(src.image(), x0 + i, y, tiling, kFillWord, working);
                  if (got[static_cast<size_t>(i)] != want) ++wrong;
                  EXPECT_EQ(got[static_cast<size_t>(i)], want) << "column " << i;
                }
                EXPECT_EQ(got[static_cast<size_t>(n)], 0xDEADBEEFu) << "written past the row";
              }
            }
          }
        }
      }
    }
  }
}

// A row of four texels a b c d read from far away: the tiling is computed on
// the 64-bit column, so shifts at the ends of the 32-bit range wrap nothing.
struct FarTilingRow {
  const char* name;
  i64 x0;
  i32 tiling;
  const char* columns;  // the source columns read, as letters a-d
};

// A fixture parameterised by one FarTilingRow per instance.
class FarTilingTest : public RowTest<FarTilingRow> {};

ROW_TEST(FarTilingTest, ReadsTheTiledColumns) {
  const FarTilingRow& row = GetParam();
  ImageData data = imageData(VG_sRGBA_8888, 4, 1);
  // Each column gets its own red byte (0x20, 0x40, 0x60, 0x80) and opaque alpha. The word in the
  // non-linear, non-premultiplied working format then equals the stored word, which the comparison
  // with data.pixel relies on.
  for (int x = 0; x < 4; ++x) data.setPixel(x, 0, (0x20u * static_cast<u32>(x + 1)) << 24 | 0x4050FFu);
  const ImagePixels view = imagePixelsOf(data);
  // This view is a root (third field 1), unlike the windows used elsewhere.
  const FilterImage src{&view, VG_sRGBA_8888, 1};
  u32 got[4];
  filterRowFetch(got, src, row.x0, 0, 4, row.tiling, kFillWord, filterWorkingFormatIndex(0, 0));
  // A letter minus 'a' gives the expected source column.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], data.pixel(row.columns[i] - 'a', 0)) << "column " << i;
}

// For example, RepeatMaxShift starts at -2147483647, which is 1 mod 4, so it reads b c d a.
// ReflectMaxShift is 1 mod 8 on the reflect period of 8: columns 1, 2, 3 read forward, then column
// 4 reflects to 7 - 4 = 3, giving b c d d. ReflectBack starts at -2, which is 6 mod 8 and reflects
// to 1, giving b a a b.
INSTANTIATE_ROWS(Shifts, FarTilingTest,
                 (std::vector<FarTilingRow>{
                     {"RepeatMaxShift", -i64{INT_MAX}, VG_TILE_REPEAT, "bcda"},
                     {"RepeatMinShift", i64{INT_MAX} + 1, VG_TILE_REPEAT, "abcd"},
                     {"PadMaxShift", -i64{INT_MAX}, VG_TILE_PAD, "aaaa"},
                     {"PadMinShift", i64{INT_MAX} + 1, VG_TILE_PAD, "dddd"},
                     {"ReflectMaxShift", -i64{INT_MAX}, VG_TILE_REFLECT, "bcdd"},
                     {"Reflect40000", -40000, VG_TILE_REFLECT, "abcd"},
                     {"ReflectBack", -2, VG_TILE_REFLECT, "baab"},
                     {"Repeat40000", 40001, VG_TILE_REPEAT, "bcda"},
                 }));

// ---------------------------------------------------------------------------
// Colour matrix rule

// The rule written out: entries clamped to +-511 and truncated at 2048ths,
// offsets times 255, sums shifted down by 11 and clamped.
u32 matrixRule(const f32 m[20], u32 r, u32 g, u32 b, u32 a, bool limited, u32* alphaOut) {
  // Each entry is clamped to plus or minus 511, then scaled by 2048 and truncated toward zero. For
  // example, 0.5 becomes 1024, and 600 clamps to 511, which becomes 1046528.
  const auto fixed = [&](int i) {
    const f32 v = std::fmax(-511.0f, std::fmin(511.0f, m[i]));
    return static_cast<i64>(std::trunc(static_cast<double>(v) * 2048.0));
  };
  const i64 c[4] = {r, g, b, a};
  i64 s[4];
  for (int k = 0; k < 4; ++k) {
    // The offset row (entries 16 to 19) is scaled by 255 so that an offset of 1.0 counts as a full
    // channel. For example, 2048 × 255 / 2048 gives 255.
    s[k] = fixed(16 + k) * 255;
    // Entry 4 * i + k carries input channel i into output channel k, so the identity matrix has
    // its ones at 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i) s[k] += fixed(4 * i + k) * c[i];
    // Floor rather than truncation sends negative sums downward. For example, a sum of -1 gives
    // -1, not 0, and is then clamped to 0.
    s[k] = static_cast<i64>(std::floor(static_cast<double>(s[k]) / 2048.0));
  }
  const i64 alpha = std::clamp<i64>(s[3], 0, 255);
  // With limitToAlpha set, each colour channel is capped at the result's alpha, as a premultiplied
  // word requires. Otherwise the cap is 255.
  const i64 limit = limited ? alpha : 255;
  *alphaOut = static_cast<u32>(alpha);
  return static_cast<u32>(std::clamp<i64>(s[0], 0, limit) << 24 | std::clamp<i64>(s[1], 0, limit) << 16 |
                          std::clamp<i64>(s[2], 0, limit) << 8 | alpha);
}

// Matrices of every kind of entry: small fractions, large factors that
// clamp, negatives, +-FLT_MAX (sanitised infinities), and zeros.
std::vector<f32> randomMatrix(std::mt19937& rng) {
  std::vector<f32> m(20);
  std::uniform_real_distribution<f32> unit(-2.0f, 2.0f);
  for (f32& v : m) {
    // Three eighths of the entries are special: zero, plus or minus FLT_MAX, or an integer under
    // 700 (some of which clamp at 511). One eighth sits on a fixed-point edge, and half are plain
    // values in (-2, 2).
    switch (rng() % 8) {
      case 0:
        v = 0.0f;
        break;
      case 1:
        v = (rng() & 1) ? FLT_MAX : -FLT_MAX;
        break;
      case 2:
        v = (rng() & 1 ? 1.0f : -1.0f) * static_cast<f32>(rng() % 700);
        break;
      case 3:
        // A multiple of 1/2048 plus 1/4096 lies halfway between two fixed-point steps, which tests
        // the direction of truncation.
        v = static_cast<f32>(static_cast<i32>(rng() % 4096) - 2048) / 2048.0f + 1.0f / 4096.0f;
        break;
      default:
        v = unit(rng);
        break;
    }
  }
  return m;
}

// The channel shifts of a 32-bit format's word as red, green, blue, alpha.
void shiftsOf(VGImageFormat format, i32 out[4]) {
  // Only the four byte shifts of the descriptor are copied. The caller has to pass a 32-bit
  // format, as formats32 provides.
  const PixelFormatDescriptor& d = *pixelFormatDescriptor(format);
  out[0] = d.redShift;
  out[1] = d.greenShift;
  out[2] = d.blueShift;
  out[3] = d.alphaShift;
}

std::vector<VGImageFormat> formats32() {
  std::vector<VGImageFormat> list;
  for (VGImageFormat f : everyImageFormat())
    if (imageFormatBits(f) == 32) list.push_back(f);
  return list;
}

TEST(ColorMatrixKernelTest, RunsGiveTheRuleWithAndWithoutAvx2) {
  std::mt19937 rng(7);
  const std::vector<VGImageFormat> layouts = formats32();
  // Each round draws a new matrix, a random in and out layout, the alpha cap, and a run length.
  for (int round = 0; round < 24 * kRounds; ++round) {
    const std::vector<f32> m = randomMatrix(rng);
    const VGImageFormat in = layouts[rng() % layouts.size()];
    const VGImageFormat out = layouts[rng() % layouts.size()];
    const bool limited = rng() & 1;
    ColorMatrixKernel kernel{};
    colorMatrixKernelSetMatrix(&kernel, m.data());
    shiftsOf(in, kernel.inShift);
    shiftsOf(out, kernel.outShift);
    // Formats without the alpha flag are X formats. For these, the rule below treats the input
    // alpha as 255 and expects 255 in the output's X byte.
    const bool inX = !(pixelFormatDescriptor(in)->flags & kPixelFormatHasAlpha);
    const bool outX = !(pixelFormatDescriptor(out)->flags & kPixelFormatHasAlpha);
    // The fills OR a full alpha byte in at the layout's alpha shift, but only for X layouts, which
    // matches the 255 that the expected word assumes.
    kernel.inFill = inX ? 0xFFu << kernel.inShift[3] : 0u;
    kernel.outFill = outX ? 0xFFu << kernel.outShift[3] : 0u;
    kernel.limitToAlpha = limited;
    // Lengths from 1 to 77 cover runs shorter than a vector block, exact multiples of one, and
    // blocks with a scalar tail.
    const size_t n = 1 + rng() % 77;
    std::vector<u32> words(n);
    for (u32& w : words) w = rng();
    for (bool avx2 : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " in " << in << " out " << out << " limited " << limited
                                        << " avx2 " << avx2);
      std::unique_ptr<WithoutAvx2> off(avx2 ? nullptr : new WithoutAvx2);
      std::vector<u32> got(n + 1, 0xDEADBEEFu);
      // The run takes byte pointers and a word count, so the u32 buffers are passed reinterpreted.
      colorMatrixRun(kernel, reinterpret_cast<u8*>(got.data()), reinterpret_cast<const u8*>(words.data()), n);
      // In place gives the same words.
      std::vector<u32> inPlace = words;
      colorMatrixRun(kernel, reinterpret_cast<u8*>(inPlace.data()), reinterpret_cast<const u8*>(inPlace.data()), n);
      for (size_t i = 0; i < n; ++i) {
        const u32 w = words[i];
        const auto channel = [&](int c) { return (w >> kernel.inShift[c]) & 0xFFu; };
        u32 alpha;
        const u32 rgba =
            matrixRule(m.data(), channel(0), channel(1), channel(2), inX ? 255u : channel(3), limited, &alpha);
        const u32 want = (rgba >> 24) << kernel.outShift[0] | ((rgba >> 16) & 0xFFu) << kernel.outShift[1] |
                         ((rgba >> 8) & 0xFFu) << kernel.outShift[2] | (outX ? 255u : alpha) << kernel.outShift[3];
        ASSERT_EQ(got[i], want) << "word " << i << " of " << n << " source " << std::hex << w;
        ASSERT_EQ(inPlace[i], want) << "in place, word " << i;
      }
      EXPECT_EQ(got[n], 0xDEADBEEFu) << "written past the run";
    }
  }
}

// Entries at the edges of the fixed point, on one RGBA pixel.
struct MatrixCase {
  const char* name;
  std::vector<f32> matrix;
  u32 source;  // RGBA word
  bool limited;
  u32 result;  // RGBA word
};

TEST(ColorMatrixKernelTest, FixedPointEdges) {
  const std::vector<f32> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  std::vector<f32> half = identity, offsetOne(20, 0.0f), big = identity, alphaHalf = identity;
  // For example, 0.5 becomes 1024, and 255 × 1024 / 2048 = 127.5 floors to 127, so an all-0xFF
  // pixel becomes 0x7F7F7F7F.
  for (int k = 0; k < 4; ++k) half[5 * k] = 0.5f;
  for (int k = 16; k < 20; ++k) offsetOne[k] = 1.0f;
  // For the source 0x01000000, red is 511 × 1 = 511, which clamps to 255. For 0x01010000, red is
  // 511 - 511 = 0, and green keeps its 1.
  big[0] = 600.0f;    // clamps to 511: 1 x 511 still saturates
  big[4] = -FLT_MAX;  // green into red, clamped to -511
  // Alpha 0xFF × 0.5 gives 127. With the cap on, every colour channel drops to 127 as well.
  // Without it, the colours stay at 255.
  alphaHalf[15] = 0.5f;
  const MatrixCase cases[] = {
      {"identity", identity, 0x12345678u, false, 0x12345678u},
      {"half", half, 0xFFFFFFFFu, false, 0x7F7F7F7Fu},
      {"offset one", offsetOne, 0x00000000u, false, 0xFFFFFFFFu},
      {"clamped entries", big, 0x01000000u, false, 0xFF000000u},
      {"clamped negative", big, 0x01010000u, false, 0x00010000u},
      {"colour cut at alpha", alphaHalf, 0xFFFFFFFFu, true, 0x7F7F7F7Fu},
      {"colour not cut", alphaHalf, 0xFFFFFFFFu, false, 0xFFFFFF7Fu},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    ColorMatrixKernel kernel{};
    colorMatrixKernelSetMatrix(&kernel, c.matrix.data());
    shiftsOf(VG_sRGBA_8888, kernel.inShift);
    shiftsOf(VG_sRGBA_8888, kernel.outShift);
    kernel.limitToAlpha = c.limited;
    // Eight copies reach the vector forms, one more the scalar tail.
    std::vector<u32> words(9, c.source), got(9);
    colorMatrixRun(kernel, reinterpret_cast<u8*>(got.data()), reinterpret_cast<const u8*>(words.data()), 9);
    for (u32 w : got) EXPECT_EQ(w, c.result);
  }
}

// ---------------------------------------------------------------------------
// The engines through a recording writer

// What a writer was handed: the words at each destination position.
struct Recorded {
  // The writer derives the row from this pointer. The storage holds every recorded position, so x0
  // is a column of the root storage, not of the window.
  const u8* storage = nullptr;  // the destination's storage
  i32 stride = 0;
  // The mask is taken from the latest call. The engines' tests check that the mask in the settings
  // reaches the writer unchanged.
  i32 mask = -1;
  i32 calls = 0;
  std::vector<std::vector<u32>> rows;    // by storage row, by root column
  std::vector<std::vector<u8>> written;  // the same: 1 where written
};
// The writer is a plain function pointer with no context argument, so what it records goes to this
// one global. Only one RecordedDestination can record at a time.
Recorded gRecorded;

void recordingWriter(u8* row, i64 x0, const u32* words, i32 n, i32 channelMask) {
  Recorded& r = gRecorded;
  ++r.calls;
  r.mask = channelMask;
  // The row pointer must lie a whole number of strides past the storage start, and the quotient
  // gives the storage row.
  const ptrdiff_t y = (row - r.storage) / r.stride;
  ASSERT_EQ((row - r.storage) % r.stride, 0) << "row pointer off a storage row";
  ASSERT_GE(y, 0);
  ASSERT_LT(static_cast<size_t>(y), r.rows.size());
  for (i32 i = 0; i < n; ++i) {
    ASSERT_LT(static_cast<size_t>(x0 + i), r.rows[static_cast<size_t>(y)].size());
    u8& written = r.written[static_cast<size_t>(y)][static_cast<size_t>(x0 + i)];
    // Any position handed over twice fails here, which catches chunks that overlap.
    EXPECT_EQ(written, 0) << "written twice at " << x0 + i << ", " << y;
    written = 1;
    r.rows[static_cast<size_t>(y)][static_cast<size_t>(x0 + i)] = words[i];
  }
}

// A destination window whose writer of one (format, kind) slot records.
struct RecordedDestination {
  ImageData data;
  ImagePixels view;
  FilterWriterTable writers{};
  // margin 0 with (x, y) = (0, 0) makes the window the whole storage.
  RecordedDestination(VGImageFormat format, int x, int y, int width, int height, i32 kind, int margin = 3)
      : data(imageData(format, x + width + margin, y + height + (margin ? 1 : 0))) {
    view = imagePixelsOf(data, x, y, width, height);
    // Only the slot for the destination's format and the given kind gets the recorder. Every other
    // slot stays null.
    writers.writers[pixelFormatIndex(format) * kFilterWriterKinds + kind] = recordingWriter;
    // Constructing a destination clears all earlier recording, so the constructor has to run
    // before the engine call it observes.
    gRecorded = Recorded{};
    gRecorded.storage = data.bytes();
    gRecorded.stride = data.stride;
    gRecorded.rows.assign(static_cast<size_t>(data.height), std::vector<u32>(static_cast<size_t>(data.width)));
    gRecorded.written.assign(static_cast<size_t>(data.height), std::vector<u8>(static_cast<size_t>(data.width)));
  }
  FilterImage image() const { return FilterImage{&view, data.format, 0}; }
  // The word recorded for destination pixel (x, y) of the window.
  u32 at(int x, int y) const {
    // The window's offsets turn window coordinates into the storage coordinates that the writer
    // recorded under.
    return gRecorded.rows[static_cast<size_t>(view.offsetY + y)][static_cast<size_t>(view.offsetX + x)];
  }
  // Every recorded cell lies in the w x h corner of the window, and all of it
  // is recorded.
  void expectArea(int w, int h) const {
    int outside = 0, missing = 0;
    for (int y = 0; y < data.height; ++y)
      for (int x = 0; x < data.width; ++x) {
        // The processed area is the w x h corner at the window's origin. A cell written outside
        // that area, or an area cell never written, is counted separately.
        const bool inside = x >= view.offsetX && x < view.offsetX + w && y >= view.offsetY && y < view.offsetY + h;
        const bool set = gRecorded.written[static_cast<size_t>(y)][static_cast<size_t>(x)] != 0;
        if (set && !inside) ++outside;
        if (!set && inside) ++missing;
      }
    EXPECT_EQ(outside, 0) << "pixels written outside the processed area";
    EXPECT_EQ(missing, 0) << "pixels of the processed area not written";
  }
};

FilterSettings settingsOf(const WorkingFormat& wf, i32 mask, const FilterWriterTable* writers) {
  // The fields follow the order linear, premultiplied, channel mask, writer table.
  return FilterSettings{wf.linear, wf.premultiplied, mask, writers};
}

TEST(ColorMatrixApplyTest, ChunkedRowsGiveTheRuleOnTheWorkingTexels) {
  std::mt19937 rng(11);
  for (VGImageFormat format : everyImageFormat()) {
    for (const WorkingFormat& wf : kWorkingFormats) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " linear " << wf.linear << " premultiplied "
                                        << wf.premultiplied);
      const std::vector<f32> m = randomMatrix(rng);
      // Wider than a chunk, so a row is written in several calls.
      const SourceImage src = sourceWindow(format, 5, 1, 300, 3, rng());
      // The destination window is 290 x 4 and the source is 300 x 3, so only the 290 x 3 overlap
      // is processed, which expectArea checks.
      RecordedDestination dst(VG_sRGBA_8888, 2, 1, 290, 4, filterWriterKind(wf.linear, wf.premultiplied));
      // A mask of 13 is passed only to see that the writer receives it unchanged.
      colorMatrixApply(dst.image(), src.image(), m.data(), settingsOf(wf, 13, &dst.writers));
      dst.expectArea(290, 3);
      EXPECT_EQ(gRecorded.mask, 13);
      const i32 working = filterWorkingFormatIndex(wf.linear, wf.premultiplied);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 290; ++x) {
          // The pixels lie inside the source, so pad tiling and the 0 fill never come into play.
          const u32 t = sampledTexel(src.image(), x, y, VG_TILE_PAD, 0, working);
          u32 alpha;
          const u32 want =
              matrixRule(m.data(), t >> 24, (t >> 16) & 0xFFu, (t >> 8) & 0xFFu, t & 0xFFu, wf.premultiplied, &alpha);
          ASSERT_EQ(dst.at(x, y), want) << "pixel " << x << ", " << y;
        }
    }
  }
}

// The run over whole storages against the chunked rows on the same data:
// every pair of 32-bit formats it takes, in both colour spaces.
TEST(ColorMatrixApplyTest, StorageRunEqualsChunkedRows) {
  std::mt19937 rng(5);
  const std::vector<VGImageFormat> layouts = formats32();
  int runs = 0;
  for (VGImageFormat in : layouts)
    for (VGImageFormat out : layouts) {
      const PixelFormatDescriptor& s = *pixelFormatDescriptor(in);
      const PixelFormatDescriptor& d = *pixelFormatDescriptor(out);
      // Premultiplied formats never take the storage run (see the path cases), so those pairs are
      // skipped. Pairs that mix colour spaces are skipped for the same reason.
      if ((s.flags | d.flags) & kPixelFormatPremultiplied) continue;
      if ((s.flags ^ d.flags) & kPixelFormatLinear) continue;
      SCOPED_TRACE(::testing::Message() << "source " << in << " destination " << out);
      // The working format's colour space is chosen to match both formats, and it is never
      // premultiplied, so the storage run applies.
      const WorkingFormat wf{(s.flags & kPixelFormatLinear) ? 1 : 0, 0};
      const std::vector<f32> m = randomMatrix(rng);
      ImageData srcData = randomImageData(in, 37, 5, rng());
      const ImagePixels srcView = imagePixelsOf(srcData);
      ImageData dstData = randomImageData(out, 37, 5, rng());
      const ImagePixels dstView = imagePixelsOf(dstData);
      FilterWriterTable none{};
      // Both images are roots of equal width with the full mask, so the storage run writes
      // straight into dstData. The empty writer table is never consulted on that path.
      colorMatrixApply(FilterImage{&dstView, out, 1}, FilterImage{&srcView, in, 1}, m.data(),
                       settingsOf(wf, 15, &none));
      // The same source as a window that is not a root takes the rows.
      RecordedDestination rows(VG_sRGBA_8888, 0, 0, 37, 5, filterWriterKind(wf.linear, 0));
      // The same source passed with a root flag of 0 forces the chunked rows into a recording
      // destination that covers the whole storage.
      colorMatrixApply(rows.image(), FilterImage{&srcView, in, 0}, m.data(), settingsOf(wf, 15, &rows.writers));
      ++runs;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) {
          const u32 w = rows.at(x, y);
          const u32 p = dstData.pixel(x, y);
          const bool xByte = !(d.flags & kPixelFormatHasAlpha);
          ASSERT_EQ((p >> d.redShift) & 0xFFu, w >> 24) << x << ", " << y;
          ASSERT_EQ((p >> d.greenShift) & 0xFFu, (w >> 16) & 0xFFu) << x << ", " << y;
          ASSERT_EQ((p >> d.blueShift) & 0xFFu, (w >> 8) & 0xFFu) << x << ", " << y;
          // An X byte in the destination reads 255 whatever alpha the rule produced.
          ASSERT_EQ((p >> d.alphaShift) & 0xFFu, xByte ? 255u : w & 0xFFu) << x << ", " << y;
        }
    }
  EXPECT_EQ(runs, 2 * 8 * 8) << "pairs of non-premultiplied 32-bit formats of one colour space";
}

// When the stored words are used and when the rows: the recording writer is
// called only by the rows.
struct PathCase {
  const char* name;
  VGImageFormat src, dst;
  i32 srcRoot, dstRoot;
  int srcWidth, dstWidth;
  i32 mask;
  WorkingFormat working;
  bool storageRun;
};

TEST(ColorMatrixApplyTest, TakesTheStorageRunOnlyWhereItAgrees) {
  const PathCase cases[] = {
      {"equal roots", VG_sRGBA_8888, VG_sARGB_8888, 1, 1, 8, 8, 15, {0, 0}, true},
      {"X formats", VG_sRGBX_8888, VG_sXBGR_8888, 1, 1, 8, 8, 15, {0, 0}, true},
      {"linear", VG_lRGBA_8888, VG_lBGRA_8888, 1, 1, 8, 8, 15, {1, 0}, true},
      {"source not a root", VG_sRGBA_8888, VG_sRGBA_8888, 0, 1, 8, 8, 15, {0, 0}, false},
      {"destination not a root", VG_sRGBA_8888, VG_sRGBA_8888, 1, 0, 8, 8, 15, {0, 0}, false},
      {"widths differ", VG_sRGBA_8888, VG_sRGBA_8888, 1, 1, 9, 8, 15, {0, 0}, false},
      {"mask 7", VG_sRGBA_8888, VG_sRGBA_8888, 1, 1, 8, 8, 7, {0, 0}, false},
      {"mask with high bits", VG_sRGBA_8888, VG_sRGBA_8888, 1, 1, 8, 8, 31, {0, 0}, false},
      {"premultiplied working", VG_sRGBA_8888, VG_sRGBA_8888, 1, 1, 8, 8, 15, {0, 1}, false},
      {"premultiplied source", VG_sRGBA_8888_PRE, VG_sRGBA_8888, 1, 1, 8, 8, 15, {0, 0}, false},
      {"premultiplied destination", VG_sRGBA_8888, VG_sRGBA_8888_PRE, 1, 1, 8, 8, 15, {0, 0}, false},
      {"working linear", VG_sRGBA_8888, VG_sRGBA_8888, 1, 1, 8, 8, 15, {1, 0}, false},
      {"destination linear", VG_sRGBA_8888, VG_lRGBA_8888, 1, 1, 8, 8, 15, {0, 0}, false},
      {"16-bit source", VG_sRGB_565, VG_sRGBA_8888, 1, 1, 8, 8, 15, {0, 0}, false},
      {"8-bit destination", VG_sRGBA_8888, VG_sL_8, 1, 1, 8, 8, 15, {0, 0}, false},
  };
  // Halving every channel changes nearly every random pixel, so a storage run shows up as changed
  // words.
  const f32 half[20] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0};
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageData srcData = randomImageData(c.src, c.srcWidth, 3, 9);
    ImageData srcCopy = srcData;
    const ImagePixels srcView = imagePixelsOf(srcCopy);
    // A margin of 0 with origin (0, 0) makes the window the whole storage, so the destination
    // widths here equal the storage widths.
    RecordedDestination dst(c.dst, 0, 0, c.dstWidth, 3, filterWriterKind(c.working.linear, c.working.premultiplied), 0);
    // This snapshot is compared after the call. Only a storage run writes the stored words,
    // because the recording writer leaves them alone.
    const std::vector<u32> before = dst.data.words;
    colorMatrixApply(FilterImage{&dst.view, c.dst, c.dstRoot}, FilterImage{&srcView, c.src, c.srcRoot}, half,
                     settingsOf(c.working, c.mask, &dst.writers));
    const bool storageChanged = dst.data.words != before;
    // The recording writer leaves the storage alone: the storage changes
    // only by the run over stored words, and the writer is called only by
    // the rows.
    EXPECT_EQ(storageChanged, c.storageRun);
    EXPECT_EQ(gRecorded.calls > 0, !c.storageRun);
  }
}

// In place: the image as both source and destination, root or window.
TEST(ColorMatrixApplyTest, InPlaceEqualsTwoImages) {
  std::mt19937 rng(3);
  for (int round = 0; round < 4 * kRounds; ++round) {
    const std::vector<f32> m = randomMatrix(rng);
    ImageData data = randomImageData(VG_sARGB_8888, 21, 4, rng());
    const ImageData before = data;
    ImageData separate = imageData(VG_sARGB_8888, 21, 4);
    const ImagePixels view = imagePixelsOf(data), separateView = imagePixelsOf(separate);
    ImageData source = before;
    const ImagePixels sourceView = imagePixelsOf(source);
    FilterWriterTable none{};
    const FilterSettings settings = settingsOf({0, 0}, 15, &none);
    // The separate pair gives the expected words. The second call then filters data onto itself
    // through one shared view.
    colorMatrixApply(FilterImage{&separateView, VG_sARGB_8888, 1}, FilterImage{&sourceView, VG_sARGB_8888, 1}, m.data(),
                     settings);
    colorMatrixApply(FilterImage{&view, VG_sARGB_8888, 1}, FilterImage{&view, VG_sARGB_8888, 1}, m.data(), settings);
    EXPECT_EQ(data.words, separate.words) << "round " << round;
    // Each random matrix changes the image, so the in-place call cannot match just by leaving the
    // words as they were.
    EXPECT_NE(data.words, before.words) << "round " << round;
  }
}

// ---------------------------------------------------------------------------
// Lookups

TEST(FilterLookupTest, TablesApplyToTheWorkingTexels) {
  std::mt19937 rng(21);
  // Each of the four tables holds 256 random bytes and is indexed by one working channel: red,
  // green, blue, alpha.
  std::vector<u8> tables[4];
  for (auto& t : tables) {
    t.resize(256);
    for (u8& v : t) v = static_cast<u8>(rng());
  }
  const u8* const pointers[4] = {tables[0].data(), tables[1].data(), tables[2].data(), tables[3].data()};
  for (VGImageFormat format : everyImageFormat())
    for (const WorkingFormat& wf : kWorkingFormats)
      for (const WorkingFormat& output : kWorkingFormats) {
        SCOPED_TRACE(::testing::Message() << "format " << format << " working " << wf.linear << wf.premultiplied
                                          << " output " << output.linear << output.premultiplied);
        const SourceImage src = sourceWindow(format, 3, 2, 9, 2, rng());
        // The A_4 format only picks the writer slot. What is recorded are the working words before
        // any conversion. The destination has three rows against the source's two, so only 7 x 2
        // is processed.
        RecordedDestination dst(VG_A_4, 1, 0, 7, 3, filterWriterKind(output.linear, output.premultiplied));
        filterLookup(dst.image(), src.image(), pointers, output.linear, output.premultiplied,
                     settingsOf(wf, 2, &dst.writers));
        dst.expectArea(7, 2);
        const i32 working = filterWorkingFormatIndex(wf.linear, wf.premultiplied);
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 7; ++x) {
            const u32 t = sampledTexel(src.image(), x, y, VG_TILE_PAD, 0, working);
            // Alpha comes from the fourth table at the working alpha. A premultiplied output then
            // caps the three colour results at that alpha.
            const u32 a = tables[3][t & 0xFFu];
            const u32 limit = output.premultiplied ? a : 255u;
            const u32 want = std::min<u32>(tables[0][t >> 24], limit) << 24 |
                             std::min<u32>(tables[1][(t >> 16) & 0xFFu], limit) << 16 |
                             std::min<u32>(tables[2][(t >> 8) & 0xFFu], limit) << 8 | a;
            ASSERT_EQ(dst.at(x, y), want) << "pixel " << x << ", " << y;
          }
      }
}

// The index of vgLookupSingle's table for a stored pixel, as the filter
// defines it for each kind of source.
u32 singleIndex(const SourceImage& src, int x, int y, i32 channel, i32 working) {
  const VGImageFormat f = src.data.format;
  // The stored pixel is read at window coordinates shifted into storage coordinates, as the
  // sampler sees it.
  const u32 stored = src.data.pixel(src.view.offsetX + x, src.view.offsetY + y);
  const bool linear = working >= 8;
  switch (imageFormatBits(f)) {
    case 1:
      // A 1-bit pixel indexes 0 or 255.
      return stored ? 255u : 0u;
    case 4:
      // A 4-bit value is scaled by 17, so 0 to 15 spreads over 0 to 255. For example, 15 gives
      // 255.
      return stored * 17u;
    case 8:
      // A grey byte is moved across colour spaces through the conversion tables only when its
      // stored space differs from the working one. Every other 8-bit value indexes as stored.
      if (f == VG_sL_8 && linear) return srgbToLinearTable[stored];
      if (f == VG_lL_8 && !linear) return linearToSrgbTable[stored];
      return stored;
    default: {
      // Wider formats index by the chosen channel of the working texel. VG_ALPHA falls through to
      // shift 0, the alpha byte.
      const u32 t = sampledTexel(src.image(), x, y, VG_TILE_PAD, 0, working);
      const int shift = channel == VG_RED ? 24 : channel == VG_GREEN ? 16 : channel == VG_BLUE ? 8 : 0;
      return (t >> shift) & 0xFFu;
    }
  }
}

TEST(FilterLookupTest, SingleChannelIndexesTheTable) {
  std::mt19937 rng(33);
  std::vector<u32> table(256);
  for (u32& e : table) e = rng();
  for (VGImageFormat format : everyImageFormat())
    for (i32 channel : {VG_RED, VG_GREEN, VG_BLUE, VG_ALPHA})
      for (const WorkingFormat& wf : kWorkingFormats)
        for (const WorkingFormat& output : {WorkingFormat{0, 0}, WorkingFormat{1, 1}}) {
          SCOPED_TRACE(::testing::Message() << "format " << format << " channel " << channel << " working " << wf.linear
                                            << wf.premultiplied << " output " << output.linear << output.premultiplied);
          // Window columns 3.. and 4.. start in mid-byte for both sub-byte layouts.
          const SourceImage src = sourceWindow(format, 3 + (channel & 1), 1, 13, 2, rng());
          RecordedDestination dst(VG_sRGBA_8888, 2, 1, 12, 2, filterWriterKind(output.linear, output.premultiplied));
          filterLookupSingle(dst.image(), src.image(), table.data(), channel, output.linear, output.premultiplied,
                             settingsOf(wf, 15, &dst.writers));
          dst.expectArea(12, 2);
          const i32 working = filterWorkingFormatIndex(wf.linear, wf.premultiplied);
          for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 12; ++x) {
              // The table entry is read as an RGBA word. Its low byte is the alpha, which caps the
              // colour bytes when the output is premultiplied.
              const u32 e = table[singleIndex(src, x, y, channel, working)];
              const u32 a = e & 0xFFu;
              const u32 limit = output.premultiplied ? a : 255u;
              const u32 want = std::min(e >> 24, limit) << 24 | std::min((e >> 16) & 0xFFu, limit) << 16 |
                               std::min((e >> 8) & 0xFFu, limit) << 8 | a;
              ASSERT_EQ(dst.at(x, y), want) << "pixel " << x << ", " << y;
            }
        }
}

}  // namespace
