// Rendering into the mask below the API: the span writers' arithmetic and
// the extent each operation writes, and the render entry point's guard that
// keeps a render asked for without clipping inside its box, with the
// coverage row left all zero.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "backend/drawing_surface.h"
#include "backend/mask_render.h"
#include "fillers/fillers.h"
#include "fillers/mask_writers.h"
#include "fillers/paint_draw_state.h"
#include "objects/vgcontext.h"
#include "raster/rasterizer.h"
#include "test_support.h"

namespace {

constexpr i32 kSet = 0, kUnion = 1, kIntersect = 2, kSubtract = 3;
const char* const kOperationNames[4] = {"set", "union", "intersect", "subtract"};
// Whether an operation writes the whole width of the clip box on each row
// (coverage 0 beside the span still changes the mask) or only the span.
constexpr bool kWritesWholeBox[4] = {true, false, true, false};

// The coverage byte of a running sum in real arithmetic: the level is the
// sum in 256ths of a full pixel, rounded down and kept to 0..256, and the
// byte is 255/256 of it, rounded down.
int coverageByteReal(i32 sum) {
  const double level = std::clamp(std::floor(static_cast<double>(sum) / 4194304.0), 0.0, 256.0);
  return static_cast<int>(std::floor(level * 255.0 / 256.0));
}

// What an operation (kSet .. kSubtract) makes of mask byte m under
// coverage byte c, rounded to nearest from real arithmetic.
int maskOperationReal(i32 op, int m, int c) {
  return roundedMaskOperation(static_cast<VGMaskOperation>(VG_SET_MASK + op), m, c);
}

// One writer call on the bench: the span of `sums` from xFirst in row y,
// under clipBox.
void writeSpan(SpanBench* bench, i32 op, const AABox& clipBox, i32 y, i32 xFirst, const std::vector<i32>& sums) {
  bench->setSums(xFirst, sums);
  AABox box = clipBox;
  FillerState fs{};
  fs.coverage = bench->cells.data();
  fs.clipBox = &box;
  maskSpanWriterTable[op](&bench->s, &fs, y, xFirst, xFirst + static_cast<i32>(sums.size()) - 1);
}

// ---------------------------------------------------------------------------
// The exact points of the arithmetic

struct WriterPointRow {
  const char* name;
  i32 op;
  u8 m;
  i32 sum;
  int expected;
};

const WriterPointRow kWriterPointRows[] = {
    {"set_none", kSet, 200, 0, 0},
    {"set_full", kSet, 17, kCoverageFull, 255},
    {"set_half", kSet, 200, kCoverageFull / 2, 127},
    {"set_just_below_full", kSet, 0, kCoverageFull - 1, 254},
    {"union_none_keeps", kUnion, 200, 0, 200},
    {"union_full", kUnion, 17, kCoverageFull, 255},
    {"union_half_over_128", kUnion, 128, kCoverageFull / 2, 191},
    {"intersect_none", kIntersect, 200, 0, 0},
    {"intersect_full_keeps", kIntersect, 200, kCoverageFull, 200},
    {"intersect_half_over_128", kIntersect, 128, kCoverageFull / 2, 64},
    {"subtract_none_keeps", kSubtract, 200, 0, 200},
    {"subtract_full", kSubtract, 200, kCoverageFull, 0},
    {"subtract_half_over_128", kSubtract, 128, kCoverageFull / 2, 64},
    // A sum out of range is kept to the range: never a byte past 255 or
    // below 0.
    {"set_above_full", kSet, 9, 0x7FFFFFFF, 255},
    {"set_negative", kSet, 9, -kCoverageFull, 0},
    {"union_negative_keeps", kUnion, 9, -kCoverageFull, 9},
    {"subtract_above_full", kSubtract, 9, 0x7FFFFFFF, 0},
};

class MaskWriterPointTest : public RowTest<WriterPointRow> {};

ROW_TEST(MaskWriterPointTest, GivesTheByteOfTheOperation) {
  const WriterPointRow& row = GetParam();
  SpanBench bench(8, 3, VG_sARGB_8888_PRE);
  for (i32 x = 0; x < 8; ++x) bench.mask[bench.index(x, 1)] = row.m;
  writeSpan(&bench, row.op, AABox{0, 0, 8, 3}, 1, 3, {row.sum});
  EXPECT_EQ(bench.mask[bench.index(3, 1)], row.expected);
  EXPECT_TRUE(bench.cellsCleared(3, 3));
}

INSTANTIATE_ROWS(Points, MaskWriterPointTest, kWriterPointRows);

// ---------------------------------------------------------------------------
// Every mask byte at every level, in runs of one coverage and pixel by pixel

struct OperationRow {
  const char* name;
  i32 op;
};

const OperationRow kOperationRows[] = {
    {"set", kSet}, {"union", kUnion}, {"intersect", kIntersect}, {"subtract", kSubtract}};

class MaskWriterArithmeticTest : public RowTest<OperationRow> {};

ROW_TEST(MaskWriterArithmeticTest, RunsOfOneCoverageMatchTheRealFormula) {
  // Row 0 holds every mask byte 0..255 once; the span covers all of it at
  // one sum, so the writer meets one long run (and its vector loop).
  const i32 op = GetParam().op;
  SpanBench bench(260, 1, VG_sARGB_8888_PRE);
  std::vector<i32> sums;
  for (i32 level = 0; level <= 256; ++level) {
    sums.push_back(level << 22);
    if (level > 0 && level < 256) sums.push_back((level << 22) + 0x2A5F3);
  }
  sums.push_back(kCoverageFull - 1);
  int mismatches = 0;
  std::string first;
  for (const i32 sum : sums) {
    for (i32 x = 0; x < 256; ++x) bench.mask[bench.index(x, 0)] = static_cast<u8>(x);
    writeSpan(&bench, op, AABox{0, 0, 260, 1}, 0, 0, std::vector<i32>(256, sum));
    ASSERT_TRUE(bench.cellsCleared(0, 255)) << "sum " << sum;
    for (i32 m = 0; m < 256; ++m) {
      const int expected = maskOperationReal(op, m, coverageByteReal(sum));
      if (bench.mask[bench.index(m, 0)] == expected) continue;
      if (mismatches++ == 0)
        first = "m " + std::to_string(m) + " sum " + std::to_string(sum) + ": " +
                std::to_string(bench.mask[bench.index(m, 0)]) + " for " + std::to_string(expected);
    }
  }
  EXPECT_EQ(mismatches, 0) << first;
}

ROW_TEST(MaskWriterArithmeticTest, PixelByPixelSumsMatchTheRealFormula) {
  // Random mask bytes under random sums of every class, spans of random
  // place and length: the per-pixel path and its switches between runs.
  const i32 op = GetParam().op;
  constexpr i32 kWidth = 96;
  SpanBench bench(kWidth, 2, VG_sARGB_8888_PRE);
  std::mt19937 rng(0x5EED0 + static_cast<u32>(op));
  const int rounds = kSanitizedBuild ? 300 : 3000;
  for (int round = 0; round < rounds; ++round) {
    const i32 y = static_cast<i32>(rng() % 2);
    const i32 xFirst = static_cast<i32>(rng() % kWidth);
    const i32 count = 1 + static_cast<i32>(rng() % static_cast<u32>(kWidth - xFirst));
    std::vector<i32> sums(static_cast<size_t>(count));
    // Runs of one sum, as a scan converter leaves inside a shape.
    for (size_t i = 0; i < sums.size(); ++i) sums[i] = i > 0 && rng() % 3 == 0 ? sums[i - 1] : randomSum(rng);
    std::vector<u8> before(bench.mask);
    for (u8& m : before) m = static_cast<u8>(rng());
    bench.mask = before;
    bench.s.maskPlane = bench.mask.data();
    writeSpan(&bench, op, AABox{0, 0, kWidth, 2}, y, xFirst, sums);
    ASSERT_TRUE(bench.cellsCleared(xFirst, xFirst + count - 1)) << "round " << round;
    for (i32 i = 0; i < count; ++i) {
      const size_t at = bench.index(xFirst + i, y);
      ASSERT_EQ(bench.mask[at], maskOperationReal(op, before[at], coverageByteReal(sums[static_cast<size_t>(i)])))
          << "round " << round << " pixel " << xFirst + i << " m " << int{before[at]} << " sum " << sums[i];
    }
    // The cells are back to the sentinel outside the span for the next
    // round.
    for (i32 x = xFirst; x <= xFirst + count; ++x) bench.cells[static_cast<size_t>(x)] = SpanBench::kSentinel;
  }
}

INSTANTIATE_ROWS(Operations, MaskWriterArithmeticTest, kOperationRows);

// ---------------------------------------------------------------------------
// What each operation writes: the clip box's row or the span

struct ExtentRow {
  std::string name;
  i32 op;
  i32 xFirst;
  i32 count;
};

// The box is columns 6..32 of a 40-pixel row; spans in its middle and at
// both of its borders (the last delta then lies in the cell at the box's
// right border), and across them.
std::vector<ExtentRow> extentRows() {
  struct Span {
    const char* name;
    i32 xFirst, count;
    bool acrossTheBox;
  };
  // The writers that cover the box read it: a span the scan converter
  // should never hand them, reaching across a border of the box, still has
  // its cells summed and cleared but writes nothing outside the box. (The
  // others never look at the box.)
  const Span spans[] = {{"middle", 10, 11, false},
                        {"at_the_borders", 6, 27, false},
                        {"one_pixel_at_the_right", 32, 1, false},
                        {"across_the_left_border", 2, 10, true},
                        {"across_the_right_border", 28, 10, true}};
  std::vector<ExtentRow> rows;
  for (i32 op = 0; op < 4; ++op) {
    for (const Span& span : spans) {
      if (span.acrossTheBox && !kWritesWholeBox[op]) continue;
      rows.push_back({std::string(kOperationNames[op]) + "_" + span.name, op, span.xFirst, span.count});
    }
  }
  return rows;
}

class MaskWriterExtentTest : public RowTest<ExtentRow> {};

ROW_TEST(MaskWriterExtentTest, WritesTheBoxRowOrOnlyTheSpan) {
  const ExtentRow& row = GetParam();
  constexpr i32 kWidth = 40, kHeight = 3;
  const AABox box{6, 0, 33, kHeight};
  SpanBench bench(kWidth, kHeight, VG_sARGB_8888_PRE);
  for (size_t i = 0; i < bench.mask.size(); ++i) bench.mask[i] = static_cast<u8>(37 * i + 11);
  const std::vector<u8> before = bench.mask;
  // Full, partial and empty pixels, starting and ending partly covered.
  std::vector<i32> sums;
  for (i32 i = 0; i < row.count; ++i)
    sums.push_back(i % 5 == 1 ? 0 : i % 3 == 0 ? kCoverageFull / 3 + (i << 20) : kCoverageFull);
  sums.front() = kCoverageFull / 4;
  sums.back() = 3 * (kCoverageFull / 4);
  writeSpan(&bench, row.op, box, 1, row.xFirst, sums);

  EXPECT_TRUE(bench.cellsCleared(row.xFirst, row.xFirst + row.count - 1));
  EXPECT_EQ(maskClearsRows[row.op], kWritesWholeBox[row.op] ? 1 : 0);
  for (i32 y = 0; y < kHeight; ++y) {
    for (i32 x = 0; x < kWidth; ++x) {
      const size_t at = bench.index(x, y);
      const int m = before[at];
      const bool inSpan = y == 1 && x >= row.xFirst && x < row.xFirst + row.count;
      const bool inBoxRow = y == 1 && x >= box.minX && x < box.maxX;
      int expected = m;
      if (inSpan && inBoxRow) {
        expected = maskOperationReal(row.op, m, coverageByteReal(sums[static_cast<size_t>(x - row.xFirst)]));
      } else if (inBoxRow && kWritesWholeBox[row.op]) {
        expected = maskOperationReal(row.op, m, 0);
      }
      EXPECT_EQ(bench.mask[at], expected) << "pixel " << x << ", " << y;
    }
  }
}

INSTANTIATE_ROWS(Extents, MaskWriterExtentTest, extentRows());

// ---------------------------------------------------------------------------
// The render entry point: a render asked for without clipping stays inside
// its box even when the polygon leaves it, rows the sweep skips are cleared
// by SET and INTERSECT, and the coverage row is all zero afterwards.

constexpr i32 kSurfaceWidth = 24, kSurfaceHeight = 20;
// How far a BETTER byte may lie from the one of the exact area.
constexpr int kBetterLevels = 8;
// How far a FASTER byte may lie from it: each of the two sample lines of a
// row stands for half the pixel, so an edge between a line and the nearer
// border of its half moves at most a quarter of the pixel's area (64
// levels); each line places an edge to 1/32 pixel, worth at most 1/64 of
// the pixel (4 levels) per line; one level for rounding.
constexpr int kFasterLevels = 64 + 2 * 4 + 1;
const AABox kRenderBox{3, 2, 17, 15};

struct PolygonCase {
  const char* name;
  Contour contour;  // vertices on the 1/32-pixel grid; the box's borders cut its edges on it too
};

const PolygonCase kPolygonCases[] = {
    {"leaves_right_and_top", {{5.5f, 3.25f}, {25.5f, 8.25f}, {10.5f, 23.25f}}},
    {"around_the_box", {{-1.0f, 8.5f}, {10.0f, -2.5f}, {21.0f, 8.5f}, {10.0f, 19.5f}}},
    {"inside_the_box", {{6.25f, 5.5f}, {13.75f, 7.25f}, {8.5f, 11.75f}}},
    {"empty", {}},
};

struct RenderRow {
  std::string name;
  i32 op;
  VGRenderingQuality quality;
  const PolygonCase* polygon;
};

std::vector<RenderRow> renderRows() {
  const std::pair<VGRenderingQuality, const char*> qualities[] = {{VG_RENDERING_QUALITY_BETTER, "better"},
                                                                  {VG_RENDERING_QUALITY_FASTER, "faster"},
                                                                  {VG_RENDERING_QUALITY_NONANTIALIASED, "noaa"}};
  std::vector<RenderRow> rows;
  for (const PolygonCase& polygon : kPolygonCases) {
    for (i32 op = 0; op < 4; ++op) {
      for (const auto& [quality, qualityName] : qualities)
        rows.push_back(
            {std::string(polygon.name) + "_" + kOperationNames[op] + "_" + qualityName, op, quality, &polygon});
    }
  }
  return rows;
}

class MaskRenderBoxTest : public RowTest<RenderRow, SurfaceDrawTest> {
 protected:
  // The mask byte of device pixel (x, y).
  u8& maskAt(i32 x, i32 y) {
    return surface()->maskPlane[static_cast<size_t>(kSurfaceHeight - 1 - y) * kSurfaceWidth + x];
  }
  DrawingSurface* surface() { return registryGet()->currentSurface; }
  // A mask of assorted bytes, none of them 0 or 255.
  void maskFillPattern() {
    for (i32 y = 0; y < kSurfaceHeight; ++y)
      for (i32 x = 0; x < kSurfaceWidth; ++x) maskAt(x, y) = static_cast<u8>(1 + (29 * x + 83 * y) % 253);
  }
  std::vector<u8> maskBytes() {
    std::vector<u8> bytes;
    for (i32 y = 0; y < kSurfaceHeight; ++y)
      for (i32 x = 0; x < kSurfaceWidth; ++x) bytes.push_back(maskAt(x, y));
    return bytes;
  }
  // One render of the row's polygon under the identity into the box, with
  // or without clipping asked for.
  i32 render(i32 useBox) {
    Context* context = registryGet()->currentContext;
    f32 matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    f32 inverse[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    f32 scale[2] = {1, 1};
    DrawTransform transform{matrix, inverse, scale, 0, 1};
    PaintDrawState state{};
    state.paintType = VG_PAINT_TYPE_RADIAL_GRADIENT;
    state.blendMode = VG_BLEND_SRC;
    state.fillRule = VG_NON_ZERO;
    state.renderingQuality = GetParam().quality;
    state.drawTransform = &transform;
    std::vector<Point2> points;
    for (const Pt& p : GetParam().polygon->contour) points.push_back(Point2{p.x, p.y});
    std::vector<u32> counts;
    if (!points.empty()) counts.push_back(static_cast<u32>(points.size()));
    const GrowableArray<Point2> pointArray{points.data(), static_cast<u32>(points.size()),
                                           static_cast<u32>(points.size()), 0};
    const GrowableArray<u32> countArray{counts.data(), static_cast<u32>(counts.size()), static_cast<u32>(counts.size()),
                                        0};
    return rasterizerRenderToMask(context, surface(), context->rasterizer, &pointArray, &countArray, &state,
                                  VG_SET_MASK + GetParam().op, kRenderBox, useBox);
  }
};

ROW_TEST(MaskRenderBoxTest, StaysInItsBoxAndLeavesTheCoverageRowZero) {
  const RenderRow& row = GetParam();
  init(kSurfaceWidth, kSurfaceHeight);
  ASSERT_NE(surface()->maskPlane, nullptr);
  maskFillPattern();
  const std::vector<u8> before = maskBytes();
  ASSERT_EQ(render(0), 1);
  EXPECT_TRUE(coverageRowIsClear());
  const std::vector<u8> unclipped = maskBytes();

  const PixelAreas areas = exactPixelAreas(Shape{row.polygon->contour}, kSurfaceWidth, kSurfaceHeight);
  for (i32 y = 0; y < kSurfaceHeight; ++y) {
    for (i32 x = 0; x < kSurfaceWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * kSurfaceWidth + x;
      const int m = before[at];
      const int got = unclipped[at];
      const bool inBox = x >= kRenderBox.minX && x < kRenderBox.maxX && y >= kRenderBox.minY && y < kRenderBox.maxY;
      if (!inBox) {
        EXPECT_EQ(got, m) << "outside the box at " << x << ", " << y;
        continue;
      }
      const double area = areas.nonZero[at];
      if (area == 0.0) {
        // No coverage at any quality: SET and INTERSECT give 0 (rows the
        // sweep never reached included), UNION and SUBTRACT keep m.
        EXPECT_EQ(got, maskOperationReal(row.op, m, 0)) << "uncovered " << x << ", " << y;
      } else if (row.quality == VG_RENDERING_QUALITY_NONANTIALIASED) {
        // Whole pixels or nothing.
        const int none = maskOperationReal(row.op, m, 0), full = maskOperationReal(row.op, m, 255);
        EXPECT_TRUE(got == none || got == full) << got << " at " << x << ", " << y;
      } else {
        // The exact area, within the few levels the BETTER sweep may lose
        // where it follows an edge to 1/32 pixel at its band boundaries, or
        // the error of the two FASTER sample lines.
        const int expected = maskOperationReal(row.op, m, coverageByteReal(static_cast<i32>(area * kCoverageFull)));
        const int levels = row.quality == VG_RENDERING_QUALITY_BETTER ? kBetterLevels : kFasterLevels;
        EXPECT_NEAR(got, expected, levels) << "area " << area << " at " << x << ", " << y;
      }
    }
  }

  // Asked to clip, the render gives the same bytes.
  maskFillPattern();
  ASSERT_EQ(render(1), 1);
  EXPECT_TRUE(coverageRowIsClear());
  EXPECT_EQ(maskBytes(), unclipped);
}

INSTANTIATE_ROWS(Renders, MaskRenderBoxTest, renderRows());

}  // namespace
