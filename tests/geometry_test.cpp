/*
 * Tests the integer box helpers and the parametric line intersection against hand-picked tables
 * and a brute-force reference. A box is a half-open pixel set covering minX <= x < maxX and minY
 * <= y < maxY, so boxes that only touch share no pixel, and zero-width or inverted boxes cover
 * nothing. Each box row runs through boxOverlaps and boxIntersect in both argument orders,
 * including coordinates at the int32 limits. Each line is four floats, an origin and a direction,
 * and the tests check either the two parameters of the crossing point or the code reported for
 * parallel and coincident lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>

#include "geometry/box.h"
#include "geometry/lines.h"
#include "test_support.h"

namespace {

// Both mins are at INT32_MAX and both maxes are at INT32_MIN, so this box is inverted on both axes
// and covers no pixel. The rows expect it to overlap nothing, not even kEverything.
constexpr AABox kEmptyAccumulator = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
// Spans the whole int32 range. As a half-open set it covers every pixel except those whose x or y
// is INT32_MAX.
constexpr AABox kEverything = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

// Reference: do the half-open pixel sets share a pixel?
int referenceOverlaps(const AABox& a, const AABox& b) {
  // Takes the overlap of the two ranges on each axis. A shared pixel exists only when both ranges
  // are non-empty. For {0,0,10,10} and {10,0,20,10}, loX = hiX = 10, so the result is 0. An
  // inverted input always gives lo > hi on its inverted axis.
  const long long loX = std::max<long long>(a.minX, b.minX);
  const long long hiX = std::min<long long>(a.maxX, b.maxX);
  const long long loY = std::max<long long>(a.minY, b.minY);
  const long long hiY = std::min<long long>(a.maxY, b.maxY);
  return (loX < hiX && loY < hiY) ? 1 : 0;
}

// One table row. overlaps is the 0 or 1 that boxOverlaps and boxIntersect must both return, in
// either argument order.
struct BoxPairCase {
  const char* name;
  AABox a;
  AABox b;
  int overlaps;
};

// The edge rows follow the half-open rule. one_pixel_corner shares only pixel (9,9).
// extreme_touching_halves splits at x = 0 with no shared pixel, and raising the first maxX to 1
// makes pixel column 0 shared.
const BoxPairCase kBoxPairCases[] = {
    {"touching_in_x", {0, 0, 10, 10}, {10, 0, 20, 10}, 0},
    {"touching_in_y", {0, 0, 10, 10}, {0, 10, 10, 20}, 0},
    {"touching_at_corner", {0, 0, 10, 10}, {10, 10, 20, 20}, 0},
    {"one_pixel_corner", {0, 0, 10, 10}, {9, 9, 20, 20}, 1},
    {"contained", {0, 0, 10, 10}, {5, 5, 7, 7}, 1},
    {"identical", {-3, -4, 5, 6}, {-3, -4, 5, 6}, 1},
    {"apart", {0, 0, 10, 10}, {30, 30, 40, 40}, 0},
    {"overlap_in_x_only", {0, 0, 10, 10}, {5, 20, 15, 30}, 0},
    {"negative_coordinates", {-20, -20, -5, -5}, {-6, -6, 0, 0}, 1},
    {"zero_width_inside", {0, 0, 10, 10}, {5, 0, 5, 10}, 0},
    {"zero_height_inside", {0, 0, 10, 10}, {0, 5, 10, 5}, 0},
    {"inverted_inside", {0, 0, 10, 10}, {6, 6, 4, 4}, 0},
    {"inverted_in_x_only", {0, 0, 10, 10}, {8, 2, 3, 8}, 0},
    {"inverted_larger_min_x", {0, 0, 10, 10}, {5, 5, 3, 8}, 0},
    {"empty_accumulator_vs_box", kEmptyAccumulator, {0, 0, 10, 10}, 0},
    {"empty_accumulator_vs_itself", kEmptyAccumulator, kEmptyAccumulator, 0},
    {"empty_accumulator_vs_everything", kEmptyAccumulator, kEverything, 0},
    {"everything_vs_box", kEverything, {0, 0, 1, 1}, 1},
    {"everything_vs_itself", kEverything, kEverything, 1},
    {"extreme_low_corner", {INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1}, kEverything, 1},
    {"extreme_high_corner", {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}, kEverything, 1},
    {"extreme_opposite_corners",
     {INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1},
     {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX},
     0},
    {"extreme_touching_halves", {INT32_MIN, 0, 0, 10}, {0, 0, INT32_MAX, 10}, 0},
    {"extreme_overlapping_halves", {INT32_MIN, 0, 1, 10}, {0, 0, INT32_MAX, 10}, 1},
};

class BoxPairTest : public RowTest<BoxPairCase> {};

// The two calls with swapped arguments pin symmetry.
ROW_TEST(BoxPairTest, OverlapsInBothOrders) {
  const BoxPairCase& c = GetParam();
  EXPECT_EQ(boxOverlaps(c.a, c.b), c.overlaps);
  EXPECT_EQ(boxOverlaps(c.b, c.a), c.overlaps);
}

ROW_TEST(BoxPairTest, IntersectAgreesWithOverlap) {
  const BoxPairCase& c = GetParam();
  for (int order = 0; order < 2; ++order) {
    const AABox& a = order ? c.b : c.a;
    const AABox& b = order ? c.a : c.b;
    // out starts as a non-empty box. The checks below read it only when the call reports a hit, so
    // what a miss leaves in out is not constrained here.
    AABox out = {1, 2, 3, 4};
    const int result = boxIntersect(&out, a, b);
    EXPECT_EQ(result, c.overlaps) << "order " << order;
    if (result) {
      EXPECT_FALSE(boxIsEmpty(out));
      // On a hit the result must be the larger of the mins and the smaller of the maxes on each
      // axis.
      EXPECT_EQ(out.minX, std::max(a.minX, b.minX));
      EXPECT_EQ(out.minY, std::max(a.minY, b.minY));
      EXPECT_EQ(out.maxX, std::min(a.maxX, b.maxX));
      EXPECT_EQ(out.maxY, std::min(a.maxY, b.maxY));
    }
  }
}

INSTANTIATE_ROWS(Boxes, BoxPairTest, kBoxPairCases);

// The contained box gives the inner box exactly. Boxes that touch at x = 10 give 0.
TEST(BoxIntersect, DocumentedResults) {
  AABox out;
  ASSERT_EQ(boxIntersect(&out, {0, 0, 10, 10}, {5, 5, 7, 7}), 1);
  EXPECT_EQ(out.minX, 5);
  EXPECT_EQ(out.minY, 5);
  EXPECT_EQ(out.maxX, 7);
  EXPECT_EQ(out.maxY, 7);
  EXPECT_EQ(boxIntersect(&out, {0, 0, 10, 10}, {10, 0, 12, 5}), 0);
}

// kEverything is neutral for intersection. The test box is only one pixel tall, minY 3 and maxY 4.
TEST(BoxIntersect, EverythingLeavesTheOtherBox) {
  const AABox box = {-7, 3, 100, 4};
  AABox out;
  ASSERT_EQ(boxIntersect(&out, kEverything, box), 1);
  EXPECT_EQ(out.minX, box.minX);
  EXPECT_EQ(out.minY, box.minY);
  EXPECT_EQ(out.maxX, box.maxX);
  EXPECT_EQ(out.maxY, box.maxY);
}

// out aliases the first input, so the result must equal what separate storage would give: minX
// max(0,4)=4, minY max(0,-5)=0, maxX min(10,20)=10, maxY min(10,6)=6.
TEST(BoxIntersect, OutputMayAliasAnInput) {
  AABox a = {0, 0, 10, 10};
  const AABox b = {4, -5, 20, 6};
  ASSERT_EQ(boxIntersect(&a, a, b), 1);
  EXPECT_EQ(a.minX, 4);
  EXPECT_EQ(a.minY, 0);
  EXPECT_EQ(a.maxX, 10);
  EXPECT_EQ(a.maxY, 6);
}

// boxIsEmpty returns 1 when either extent is zero or negative. {5,5,4,6} is inverted in x only.
TEST(BoxIsEmpty, Cases) {
  EXPECT_EQ(boxIsEmpty({0, 0, 1, 1}), 0);
  EXPECT_EQ(boxIsEmpty({0, 0, 0, 1}), 1);
  EXPECT_EQ(boxIsEmpty({0, 0, 1, 0}), 1);
  EXPECT_EQ(boxIsEmpty({5, 5, 4, 6}), 1);
  EXPECT_EQ(boxIsEmpty(kEmptyAccumulator), 1);
  EXPECT_EQ(boxIsEmpty(kEverything), 0);
}

// Random boxes, small enough that many touch, overlap or are inverted, mixed
// with extreme coordinates: both functions must match the pixel-set reference.
TEST(Boxes, RandomBoxesMatchPixelSetReference) {
  // A fixed seed makes any failing pair reproducible.
  std::mt19937 rng(12345);
  const i32 extremes[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  auto coordinate = [&]() -> i32 {
    // One coordinate in eight comes from the extremes table, and the others are drawn from
    // -10..10.
    if (rng() % 8 == 0) return extremes[rng() % 7];
    return static_cast<i32>(rng() % 21) - 10;
  };
  for (int i = 0; i < 20000; ++i) {
    const AABox a = {coordinate(), coordinate(), coordinate(), coordinate()};
    const AABox b = {coordinate(), coordinate(), coordinate(), coordinate()};
    // The extra emptiness checks agree with the reference. An inverted axis already makes lo > hi
    // there.
    const int expected = referenceOverlaps(a, b) && !boxIsEmpty(a) && !boxIsEmpty(b);
    AABox out;
    // ASSERT stops at the first mismatch and prints both boxes.
    ASSERT_EQ(boxOverlaps(a, b), expected) << a.minX << " " << a.minY << " " << a.maxX << " " << a.maxY << " / "
                                           << b.minX << " " << b.minY << " " << b.maxX << " " << b.maxY;
    ASSERT_EQ(boxIntersect(&out, a, b), expected);
  }
}

// ---------------------------------------------------------------------------

struct CrossingCase {
  // Each line is the points (p[0], p[1]) + s * (p[2], p[3]). For scaled_directions the lines cross
  // at (3,0), so s = 3/4 and u = 5/10.
  const char* name;
  f32 p[4];
  f32 q[4];
  f32 s;  // expected parameter on p
  f32 u;  // expected parameter on q
};

// Parameters may be negative, because the crossing can lie behind both origins. For
// steep_almost_parallel, q reaches y = 0 at u = -1000, where x = 5 - 1000 = -995 = s.
const CrossingCase kCrossingCases[] = {
    {"axes_at_origin", {-1, 0, 1, 0}, {0, -1, 0, 1}, 1, 1},
    {"unit_square_diagonals", {0, 0, 1, 1}, {1, 0, -1, 1}, 0.5f, 0.5f},
    {"scaled_directions", {0, 0, 4, 0}, {3, 5, 0, -10}, 0.75f, 0.5f},
    {"behind_both_starts", {0, 0, 1, 0}, {-2, 3, 0, 1}, -2, -3},
    {"offset_origin", {10, 20, 2, 1}, {14, 18, 0, 2}, 2, 2},
    {"steep_almost_parallel", {0, 0, 1, 0}, {5, 1, 1, 0.001f}, -995, -1000},
};

class LineCrossingTest : public RowTest<CrossingCase> {};

ROW_TEST(LineCrossingTest, FindsParametersOnBothLines) {
  const CrossingCase& c = GetParam();
  // NaN start values make any parameter left unwritten fail EXPECT_NEAR.
  f32 t[2] = {NAN, NAN};
  i32 code = -1;
  ASSERT_EQ(lineLineIntersect(t, &code, c.p, c.q), 1);
  EXPECT_EQ(code, kLineIntersectPoint);
  // The tolerance grows with the size of the parameters. For the steep row it is about 1e-5 *
  // 1996, roughly 0.02.
  const f32 tolerance = 1e-5f * (1.0f + std::fabs(c.s) + std::fabs(c.u));
  EXPECT_NEAR(t[0], c.s, tolerance);
  EXPECT_NEAR(t[1], c.u, tolerance);
  // Both parameters name the same point.
  EXPECT_NEAR(c.p[0] + t[0] * c.p[2], c.q[0] + t[1] * c.q[2], 1e-2f);
  EXPECT_NEAR(c.p[1] + t[0] * c.p[3], c.q[1] + t[1] * c.q[3], 1e-2f);
}

INSTANTIATE_ROWS(Lines, LineCrossingTest, kCrossingCases);

// result is what lineLineIntersect must return and code is what it must store. Distinct parallel
// lines give 0, and lines on one line give 1.
struct ParallelCase {
  const char* name;
  f32 p[4];
  f32 q[4];
  int result;
  i32 code;
};

// A zero direction whose point lies on q counts as the same line. A cross product of 1e-8 counts
// as parallel even though the two lines lie 1 apart.
const ParallelCase kParallelCases[] = {
    {"distinct_horizontal", {0, 0, 1, 0}, {0, 1, 1, 0}, 0, kLineIntersectParallel},
    {"distinct_opposite_directions", {0, 0, 1, 1}, {1, 0, -2, -2}, 0, kLineIntersectParallel},
    {"same_line_same_start", {1, 2, 3, 4}, {1, 2, 3, 4}, 1, kLineIntersectSameLine},
    {"same_line_shifted_start", {0, 0, 1, 1}, {5, 5, 2, 2}, 1, kLineIntersectSameLine},
    {"same_line_reversed", {0, 3, 2, 0}, {-7, 3, -1, 0}, 1, kLineIntersectSameLine},
    {"zero_direction_on_point", {2, 2, 0, 0}, {2, 2, 1, 0}, 1, kLineIntersectSameLine},
    {"cross_product_below_epsilon", {0, 0, 1, 0}, {0, 1, 1, 1e-8f}, 0, kLineIntersectParallel},
};

class LineParallelTest : public RowTest<ParallelCase> {};

ROW_TEST(LineParallelTest, ReportsCodeAndLeavesParameters) {
  const ParallelCase& c = GetParam();
  // Distinct start values show that neither outcome writes the parameters.
  f32 t[2] = {-123.0f, 456.0f};
  i32 code = -1;
  EXPECT_EQ(lineLineIntersect(t, &code, c.p, c.q), c.result);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(t[0], -123.0f);
  EXPECT_EQ(t[1], 456.0f);
}

INSTANTIATE_ROWS(Lines, LineParallelTest, kParallelCases);

}  // namespace
