/*
 * Checks a set of small utility routines against fixed rows and against reference results computed
 * in the test. Each row table feeds a RowTest subclass through ROW_TEST and INSTANTIATE_ROWS, so a
 * new row becomes a new case with no other change. The integration tests pass the integrand
 * through a recorder that logs every sample, so the order and count of samples can be matched
 * against the refinement schedule as well as the result. The allocation tests measure against
 * memLiveBlocks and memAllocationCount taken just before, and every memFailAfter(0) is paired with
 * memFailNever so that later allocations in the same process succeed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pixels/color_ramp_table.h"
#include "utils/bits.h"
#include "utils/growable_array.h"
#include "utils/hash.h"
#include "utils/integrate.h"
#include "utils/memory.h"
#include "utils/numeric.h"
#include "utils/quadratic.h"
#include "utils/sort.h"
#include "utils/word_fill.h"
#include "utils/strings.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// hashUInt32Array

struct HashCase {
  // Row label, the words to hash, and the expected hash.
  const char* name;
  std::vector<u32> words;
  u32 expected;
};

// The rows expect the running value to be multiplied by 31 with 32-bit wraparound before each word
// is added, and a result of 0xFFFFFFFB or more to come out reduced modulo it: {2, 1} gives 2*31+1
// = 63, 0xFFFFFFFF gives 4, and 0x10000000*31 wraps to 0xF0000000.
const HashCase kHashCases[] = {
    {"no_words", {}, 0u},
    {"single_word", {5u}, 5u},
    {"two_words_weighted_by_31", {1u, 0u}, 31u},
    {"order_matters_a", {1u, 2u}, 33u},
    {"order_matters_b", {2u, 1u}, 63u},
    {"prime_reduces_to_zero", {0xFFFFFFFBu}, 0u},
    {"top_value_reduced", {0xFFFFFFFFu}, 4u},
    {"product_wraps_in_32_bits", {0x10000000u, 0u}, 0xF0000000u},
    {"identity_colour_transform",
     {floatBits(1.0f), floatBits(1.0f), floatBits(1.0f), floatBits(1.0f), floatBits(0.0f), floatBits(0.0f),
      floatBits(0.0f), floatBits(0.0f)},
     0xE0000000u},
};

class HashTest : public RowTest<HashCase> {};

ROW_TEST(HashTest, Hashes) {
  const HashCase& c = GetParam();
  // The empty row passes the data pointer of an empty vector with a count of 0.
  EXPECT_EQ(hashUInt32Array(c.words.data(), static_cast<u32>(c.words.size())), c.expected);
}

INSTANTIATE_ROWS(Hash, HashTest, kHashCases);

TEST(Hash, ColourTransformsThatDifferHashDifferently) {
  u32 identity[8], tinted[8];
  const f32 values[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) identity[i] = tinted[i] = floatBits(values[i]);
  // Only the fifth word differs, so any collision here would mean that word is ignored.
  tinted[4] = floatBits(0.5f);
  EXPECT_NE(hashUInt32Array(identity, 8), hashUInt32Array(tinted, 8));
  // 4294967291 is 0xFFFFFFFB, the value the reduction rows wrap at, so every result must stay
  // below it.
  EXPECT_LT(hashUInt32Array(tinted, 8), 4294967291u);
}

// ---------------------------------------------------------------------------
// integrateRomberg

struct Recorder {
  // The real integrand; points logs each argument in the order the integrator asks for it.
  f32 (*function)(f32 t);
  std::vector<f32> points;
};

// Matches the callback shape integrateRomberg takes, a context pointer plus t, and recovers the
// Recorder from the context.
f32 recordAndEvaluate(void* data, f32 t) {
  Recorder* recorder = static_cast<Recorder*>(data);
  recorder->points.push_back(t);
  return recorder->function(t);
}

// 2^j + 1 evaluations mean the table was refined j times; 0 when the count
// has no such form.
int refinementsFromCalls(size_t calls) {
  // The limit of 11 matches the noise test's cap of 2^11 + 1 = 2049 samples. Two calls give j = 0,
  // the same answer as a count of no such form, so callers that need a refinement reject both.
  for (int j = 0; j <= 11; ++j) {
    if (calls == (static_cast<size_t>(1) << j) + 1) return j;
  }
  return 0;
}

// Checks that refinement j sampled exactly the 2^(j-1) odd multiples of
// (b - a) / 2^j, in order, for every refinement made.
void expectMidpointsOfEveryRefinement(const std::vector<f32>& points, f32 a, f32 b) {
  ASSERT_GE(points.size(), 2u);
  // The first two samples must be the endpoints themselves, taken before any midpoint.
  EXPECT_EQ(points[0], a);
  EXPECT_EQ(points[1], b);
  const int refinements = refinementsFromCalls(points.size());
  ASSERT_GE(refinements, 1) << points.size() << " evaluations";
  // Samples from index 2 on belong to the refinements, in order.
  size_t index = 2;
  for (int j = 1; j <= refinements; ++j) {
    const long count = 1L << (j - 1);
    // Expected positions are computed in double so that they carry none of the float rounding
    // being checked. With a = -0.5, b = 1.5 and j = 2, h = 0.5 and the two expected points are 0
    // and 1.
    const double h = (static_cast<double>(b) - a) / static_cast<double>(1L << j);
    for (long k = 0; k < count; ++k, ++index) {
      const double expected = a + static_cast<double>(2 * k + 1) * h;
      // The slack is a couple of float rounding steps at the scale of the endpoints, plus a tiny
      // floor for ranges at zero.
      const double slack = 2e-7 * (std::fabs(a) + std::fabs(b)) + 1e-12;
      ASSERT_NEAR(points[index], expected, slack) << "refinement " << j << " point " << k;
    }
  }
  // Rejects samples beyond the last full refinement.
  EXPECT_EQ(index, points.size());
}

struct RombergCase {
  const char* name;
  f32 (*function)(f32 t);
  f32 a;
  f32 b;
  // Reference value in double; the reversed rows expect the sign to flip, e.g. 1 to 0 of t*t gives
  // -1/3.
  double exact;
};

const RombergCase kRombergCases[] = {
    {"square_on_unaligned_range", [](f32 t) { return t * t; }, 0.1f, 0.7f, (0.343 - 0.001) / 3.0},
    {"sine_over_half_period", [](f32 t) { return std::sin(t); }, 0.0f, 3.14159265f, 2.0},
    {"exponential", [](f32 t) { return std::exp(t); }, -1.0f, 2.0f, std::exp(2.0) - std::exp(-1.0)},
    {"cubic_across_zero", [](f32 t) { return t * t * t; }, -2.0f, 3.0f, 16.25},
    {"square_root", [](f32 t) { return std::sqrt(t); }, 1.0f, 4.0f, 14.0 / 3.0},
    {"cosine_on_odd_range", [](f32 t) { return std::cos(t); }, 0.3f, 2.9f, std::sin(2.9) - std::sin(0.3)},
    {"square_on_reversed_range", [](f32 t) { return t * t; }, 1.0f, 0.0f, -1.0 / 3.0},
    {"sine_on_reversed_range", [](f32 t) { return std::sin(t); }, 2.0f, -1.0f, std::cos(2.0) - std::cos(-1.0)},
};

class RombergTest : public RowTest<RombergCase> {};

ROW_TEST(RombergTest, ConvergesToTheIntegral) {
  const RombergCase& c = GetParam();
  Recorder recorder = {c.function, {}};
  // Starting at NaN shows whether the call wrote a result at all.
  f32 result = NAN;
  // 1 means the estimates converged within the tolerance.
  EXPECT_EQ(integrateRomberg(&result, recordAndEvaluate, &recorder, c.a, c.b, 1e-6f), 1);
  // Relative error for large integrals, absolute for ones near zero.
  EXPECT_NEAR(result, c.exact, 2e-6 * (std::fabs(c.exact) + 1.0));
  expectMidpointsOfEveryRefinement(recorder.points, c.a, c.b);
}

INSTANTIATE_ROWS(Romberg, RombergTest, kRombergCases);

TEST(Romberg, ConstantIsExactAfterThirdRefinement) {
  // The trapezoid rule is exact for a constant: 3 over a width of 2 gives 6.
  Recorder recorder = {[](f32) { return 3.0f; }, {}};
  f32 result = NAN;
  EXPECT_EQ(integrateRomberg(&result, recordAndEvaluate, &recorder, -0.5f, 1.5f, 1e-6f), 1);
  EXPECT_EQ(result, 6.0f);
  // Even with an exact answer the call takes three refinements before reporting convergence.
  EXPECT_EQ(recorder.points.size(), 9u);  // 2 ends + 1 + 2 + 4 midpoints
  expectMidpointsOfEveryRefinement(recorder.points, -0.5f, 1.5f);
}

TEST(Romberg, EmptyRangeGivesZero) {
  Recorder recorder = {[](f32 t) { return t + 1.0f; }, {}};
  f32 result = NAN;
  // A zero-width range still reports success.
  EXPECT_EQ(integrateRomberg(&result, recordAndEvaluate, &recorder, 2.5f, 2.5f, 1e-6f), 1);
  EXPECT_EQ(result, 0.0f);
}

// A loose tolerance must not end the refinement early: it is tightened to
// 2^-22, so a function that needs more refinements still gets them.
TEST(Romberg, ToleranceIsTightenedToTheLibraryBound) {
  Recorder recorder = {[](f32 t) { return std::exp(4.0f * t); }, {}};
  f32 result = NAN;
  EXPECT_EQ(integrateRomberg(&result, recordAndEvaluate, &recorder, 0.0f, 2.0f, 0.5f), 1);
  // More than 9 samples means more than three refinements despite the loose 0.5.
  EXPECT_GT(recorder.points.size(), 9u);
  // The exact integral of exp(4t) from 0 to 2 is (e^8 - 1) / 4.
  EXPECT_NEAR(result, (std::exp(8.0) - 1.0) / 4.0, 2e-6 * std::exp(8.0) / 4.0);
}

// Near 2^24 the float spacing is 2, so the midpoints of the later refinements
// are closer together than the spacing: stepping t by 2h stops moving there.
// The sample count must still be exactly 2^(j-1) per refinement and the call
// must end.
TEST(Romberg, LargeOffsetStillTakesTheRightNumberOfPoints) {
  const f32 a = 16777216.0f;
  const f32 b = a + 64.0f;
  // Half a sine period over the 64-wide range, so the exact area is 64 * 2 / pi = 128 / pi.
  Recorder recorder = {[](f32 t) { return std::sin((t - 16777216.0f) * (3.14159265f / 64.0f)); }, {}};
  f32 result = NAN;
  // The return value is ignored; only the sample count, positions and area are checked.
  integrateRomberg(&result, recordAndEvaluate, &recorder, a, b, 1e-6f);
  const int refinements = refinementsFromCalls(recorder.points.size());
  EXPECT_GE(refinements, 3) << recorder.points.size() << " evaluations";
  // Rounding may move interior samples, but never outside [a, b].
  for (size_t i = 2; i < recorder.points.size(); ++i) {
    ASSERT_GE(recorder.points[i], a);
    ASSERT_LE(recorder.points[i], b);
  }
  // The samples snap to the float spacing, about as often up as down, so the
  // area moves only slightly (under 0.1% here); 1% still catches samples that
  // are misplaced or missing.
  EXPECT_NEAR(result, 128.0 / 3.14159265358979, 0.01 * 128.0 / 3.14159265358979);
}

// Values without any smooth structure never settle: the call gives up (0)
// but still writes its last estimate, having sampled at most 2^11 + 1 times.
TEST(Romberg, NoiseDoesNotConvergeButWritesAnEstimate) {
  Recorder recorder = {[](f32 t) {
                         // Mixes the bit pattern of t so that the sign of each sample bears no
                         // relation to its neighbours.
                         u32 x = floatBits(t);
                         x ^= x >> 16;
                         x *= 0x85EBCA6Bu;
                         x ^= x >> 13;
                         x *= 0xC2B2AE35u;
                         x ^= x >> 16;
                         return (x & 1u) ? 1.0f : -1.0f;
                       },
                       {}};
  f32 result = NAN;
  EXPECT_EQ(integrateRomberg(&result, recordAndEvaluate, &recorder, 0.0f, 1.0f, 1e-6f), 0);
  EXPECT_TRUE(std::isfinite(result));
  EXPECT_LE(std::fabs(result), 1.0f + 1e-3f);
  // At least 7 refinements, 129 samples, before giving up.
  EXPECT_GE(refinementsFromCalls(recorder.points.size()), 7);
  EXPECT_LE(recorder.points.size(), 2049u);
}

// ---------------------------------------------------------------------------
// quadraticSolve

struct QuadraticCase {
  // Row label, coefficients of a*x^2 + b*x + c, expected root count, expected roots and tolerance.
  const char* name;
  f32 a, b, c;
  int count;
  f32 root0, root1;  // in any order; equal for a single root
  f32 tolerance;
};

// A leading coefficient as small as 1e-8 is treated as zero, so 2x - 4 gives the one root 2. In
// the far-apart row the small root must hold to 1e-9 absolute, which a plain (-b - sqrt(d)) / 2a
// would lose to cancellation.
const QuadraticCase kQuadraticCases[] = {
    {"two_roots", 1, -3, 2, 2, 1, 2, 1e-6f},
    {"double_root", 1, 2, 1, 1, -1, -1, 0},
    {"no_equation", 0, 0, 5, 0, 0, 0, 0},
    {"linear", 0, 2, -4, 1, 2, 2, 0},
    {"linear_when_a_below_epsilon", 1e-8f, 2, -4, 1, 2, 2, 0},
    {"complex_roots", 1, 1, 1, 0, 0, 0, 0},
    {"no_linear_term", 1, 0, -4, 2, -2, 2, 1e-6f},
    {"no_linear_term_complex", 1, 0, 4, 0, 0, 0, 0},
    {"zero_constant", 2, -10, 0, 2, 0, 5, 1e-6f},
    {"negative_leading", -1, 3, -2, 2, 1, 2, 1e-6f},
    {"roots_far_apart_keep_small_one", 1, -10000.0001f, 1, 2, 1.00000001e-4f, 9999.9999f, 1e-9f},
    // Near-double roots whose discriminant is positive but whose 1 - q rounds
    // below zero: both roots must come out finite, at the double root.
    {"near_double_root_large", 19, -79.5f, 0x1.4ca50cp+6f, 2, 2.09156132f, 2.09264921f, 1e-3f},
    {"near_double_root_small", 44, -3.25f, 0x1.eba2e6p-5f, 2, 0.0369210733f, 0.0369425631f, 3e-5f},
};

class QuadraticTest : public RowTest<QuadraticCase> {};

ROW_TEST(QuadraticTest, Solves) {
  const QuadraticCase& c = GetParam();
  // Sentinels show whether the outputs were written.
  f32 x0 = -777.0f, x1 = -777.0f;
  ASSERT_EQ(quadraticSolve(&x0, &x1, c.a, c.b, c.c), c.count);
  if (c.count == 0) {
    // With no roots neither output may be touched.
    EXPECT_EQ(x0, -777.0f);
    EXPECT_EQ(x1, -777.0f);
    return;
  }
  if (c.count == 1) {
    // A single root is written to both outputs.
    EXPECT_EQ(x0, x1);
  }
  f32 low = std::min(x0, x1), high = std::max(x0, x1);
  ASSERT_TRUE(std::isfinite(low) && std::isfinite(high)) << x0 << " " << x1;
  // Relative for large roots, absolute for small ones.
  EXPECT_NEAR(low, c.root0, c.tolerance * std::max(1.0f, std::fabs(c.root0)));
  EXPECT_NEAR(high, c.root1, c.tolerance * std::max(1.0f, std::fabs(c.root1)));
}

INSTANTIATE_ROWS(Quadratic, QuadraticTest, kQuadraticCases);

// The coefficient tests are strict, so NaN takes the "not greater" branch of
// each: a NaN leading coefficient means a linear equation, a NaN discriminant
// a double root at -b / 2a, a NaN linear coefficient of a linear equation no
// root.
TEST(Quadratic, NanCoefficientsTakeTheNotGreaterBranches) {
  f32 x0 = -777.0f, x1 = -777.0f;
  ASSERT_EQ(quadraticSolve(&x0, &x1, NAN, 2, -4), 1);
  EXPECT_EQ(x0, 2.0f);
  EXPECT_EQ(x1, 2.0f);
  // A NaN b makes the discriminant NaN, so both outputs are -b / 2a, which is NaN too.
  ASSERT_EQ(quadraticSolve(&x0, &x1, 1, NAN, 1), 1);
  EXPECT_TRUE(std::isnan(x0));
  EXPECT_TRUE(std::isnan(x1));
  x0 = x1 = -777.0f;
  EXPECT_EQ(quadraticSolve(&x0, &x1, 0, NAN, 1), 0);
  EXPECT_EQ(x0, -777.0f);
  EXPECT_EQ(x1, -777.0f);
  ASSERT_EQ(quadraticSolve(&x0, &x1, 1, 1, NAN), 1);
  // A NaN c leaves b finite, so the double root is -1 / (2 * 1) = -0.5.
  EXPECT_EQ(x0, -0.5f);
  EXPECT_EQ(x1, -0.5f);
}

// Quadratics built from two well separated roots must give both back.
TEST(Quadratic, RandomSeparatedRootsAreRecovered) {
  // A fixed seed keeps the 2000 quadratics the same on every run.
  std::mt19937 rng(99);
  std::uniform_real_distribution<f32> rootDist(-100.0f, 100.0f);
  std::uniform_real_distribution<f32> scaleDist(0.25f, 8.0f);
  for (int i = 0; i < 2000; ++i) {
    f32 r0 = rootDist(rng), r1 = rootDist(rng);
    // Pairs closer than 1 are skipped, so every quadratic has two well separated roots.
    if (std::fabs(r0 - r1) < 1.0f) continue;
    if (r1 < r0) std::swap(r0, r1);
    // Odd and even passes alternate the sign of a.
    const f32 a = (i & 1) ? scaleDist(rng) : -scaleDist(rng);
    // Expanding a(x - r0)(x - r1) gives b = -a(r0 + r1) and c = a r0 r1.
    const f32 b = -a * (r0 + r1), c = a * r0 * r1;
    f32 x0, x1;
    ASSERT_EQ(quadraticSolve(&x0, &x1, a, b, c), 2) << a << " " << b << " " << c;
    // The tolerance grows with root size, since b and c carry rounding in proportion to it.
    const f32 tolerance = 1e-3f * (1.0f + std::fabs(r0) + std::fabs(r1));
    EXPECT_NEAR(std::min(x0, x1), r0, tolerance);
    EXPECT_NEAR(std::max(x0, x1), r1, tolerance);
  }
}

// ---------------------------------------------------------------------------
// stringToInt

struct StringToIntCase {
  // Row label, input text, and the expected i32.
  const char* name;
  const char* text;
  i32 expected;
};

// The rows expect codes 9 to 14 and blanks to be skipped, then one optional sign, then digits up
// to the first non-digit, with the value wrapping modulo 2^32. 99999999999 minus 23 * 2^32 is
// 1215752191; 4294967295 wraps to -1, so its negation is 1.
const StringToIntCase kStringToIntCases[] = {
    {"blanks_sign_digits_letters", "  -42abc", -42},
    {"plus_sign", "+7", 7},
    {"leading_letter", "x12", 0},
    {"empty", "", 0},
    {"only_white_space", " \t ", 0},
    {"codes_9_to_14_and_blank_skipped", "\t\n\v\f\r\x0e 15", 15},
    {"code_15_not_skipped",
     "\x0f"
     "5",
     0},
    {"code_8_not_skipped",
     "\x08"
     "5",
     0},
    {"sign_alone", "-", 0},
    {"two_signs", "+-5", 0},
    {"blank_after_sign", "- 5", 0},
    {"stops_at_blank", "12 34", 12},
    {"leading_zeros", "007", 7},
    {"minus_zero", "-0", 0},
    {"largest", "2147483647", INT32_MAX},
    {"smallest", "-2147483648", INT32_MIN},
    {"wraps_past_largest", "2147483648", INT32_MIN},
    {"wraps_full_circle", "4294967296", 0},
    {"wraps_full_circle_plus_one", "4294967297", 1},
    {"negated_wrap", "-4294967295", 1},
    {"many_digits_wrap", "99999999999", 1215752191},
};

class StringToIntTest : public RowTest<StringToIntCase> {};

ROW_TEST(StringToIntTest, Parses) {
  const StringToIntCase& c = GetParam();
  EXPECT_EQ(stringToInt(c.text), c.expected);
}

INSTANTIATE_ROWS(StringToInt, StringToIntTest, kStringToIntCases);

// ---------------------------------------------------------------------------
// sortUIntsDescending

void expectSortedLikeReference(std::vector<u32> values, u32 maxDepth, bool limitDepth) {
  // The reference is sorted by the standard library; values was taken by copy and is then sorted
  // in place by the code under test.
  std::vector<u32> expected = values;
  std::sort(expected.begin(), expected.end(), std::greater<u32>());
  if (limitDepth) {
    // maxDepth is read only on this path.
    sortUIntsDescendingWithDepth(values.data(), static_cast<u32>(values.size()), maxDepth);
  } else {
    sortUIntsDescending(values.data(), static_cast<u32>(values.size()));
  }
  ASSERT_EQ(values, expected) << values.size() << " values";
}

TEST(Sort, DocumentedExample) {
  u32 values[] = {9, 1, 8, 2, 7, 3, 6, 4, 5, 0};
  sortUIntsDescending(values, 10);
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(values[i], 9 - i);
}

TEST(Sort, NothingToDoForFewerThanTwo) {
  // A null pointer with a count of 0 must not be dereferenced.
  sortUIntsDescending(nullptr, 0);
  u32 one = 42;
  sortUIntsDescending(&one, 1);
  EXPECT_EQ(one, 42u);
  u32 two[] = {1, 0xFFFFFFFFu};
  sortUIntsDescending(two, 2);
  // The largest u32 must sort first, so the comparison is unsigned.
  EXPECT_EQ(two[0], 0xFFFFFFFFu);
  EXPECT_EQ(two[1], 1u);
}

struct SortPattern {
  const char* name;
  // Makes the value at index i of an n-long array, drawing from the shared generator when needed.
  u32 (*value)(u32 i, u32 n, std::mt19937& rng);
};

// Covers random, heavily duplicated, constant and already ordered inputs in both directions;
// almost_sorted replaces about one value in 20 with a random one.
const SortPattern kSortPatterns[] = {
    {"random_full_range", [](u32, u32, std::mt19937& rng) { return static_cast<u32>(rng()); }},
    {"random_few_distinct", [](u32, u32, std::mt19937& rng) { return static_cast<u32>(rng() % 4); }},
    {"all_equal", [](u32, u32, std::mt19937&) { return 7u; }},
    {"ascending", [](u32 i, u32, std::mt19937&) { return i; }},
    {"descending", [](u32 i, u32 n, std::mt19937&) { return n - i; }},
    {"organ_pipe", [](u32 i, u32 n, std::mt19937&) { return i < n / 2 ? i : n - i; }},
    {"sawtooth", [](u32 i, u32, std::mt19937&) { return i % 17; }},
    {"ascending_with_extremes",
     [](u32 i, u32, std::mt19937&) { return (i % 3 == 0) ? 0xFFFFFFFFu : (i % 3 == 1 ? 0u : i); }},
    {"almost_sorted",
     [](u32 i, u32 n, std::mt19937& rng) { return (rng() % 20 == 0) ? static_cast<u32>(rng() % n) : n - i; }},
};

class SortTest : public RowTest<SortPattern> {};

ROW_TEST(SortTest, MatchesReferenceAtManySizes) {
  const SortPattern& pattern = GetParam();
  // Fixed seed, so every failure can be reproduced.
  std::mt19937 rng(2024);
  // Sizes sit around 8, 16 and 32, at odd values and at large counts.
  const u32 sizes[] = {2, 3, 7, 8, 9, 10, 16, 17, 31, 64, 100, 257, 1000, 4096, 50000};
  for (u32 n : sizes) {
    // Random patterns get fresh values in each of the three rounds; fixed patterns repeat.
    for (int round = 0; round < 3; ++round) {
      std::vector<u32> values(n);
      for (u32 i = 0; i < n; ++i) values[i] = pattern.value(i, n, rng);
      expectSortedLikeReference(values, 0, false);
    }
  }
}

// Parts that reach the depth bound are finished by heapsort: bound 0 sorts by
// heapsort alone, small bounds mix both.
ROW_TEST(SortTest, DepthBoundFallbackSortsToo) {
  const SortPattern& pattern = GetParam();
  std::mt19937 rng(77);
  // Each pattern is run at every bound and size, from 2 to 3001.
  for (u32 maxDepth : {0u, 1u, 3u}) {
    for (u32 n : {2u, 9u, 33u, 500u, 3001u}) {
      std::vector<u32> values(n);
      for (u32 i = 0; i < n; ++i) values[i] = pattern.value(i, n, rng);
      expectSortedLikeReference(values, maxDepth, true);
    }
  }
}

INSTANTIATE_ROWS(Sort, SortTest, kSortPatterns);

TEST(Sort, ManyRandomArraysWithDuplicates) {
  std::mt19937 rng(31337);
  for (int round = 0; round < 500; ++round) {
    // n can be 0, so empty arrays are covered too.
    const u32 n = rng() % 300;
    const u32 range = 1 + rng() % 50;  // small ranges force many duplicates
    std::vector<u32> values(n);
    for (u32& v : values) v = static_cast<u32>(rng() % range);
    expectSortedLikeReference(values, 0, false);
  }
}

// ---------------------------------------------------------------------------
// powerOfTwoLog2

struct Log2Case {
  const char* name;
  // Input value and the index of its lowest set bit.
  i32 value;
  i32 expected;
};

// Zero has no set bit and gives 32; negative values use their two's-complement bits, so -2 gives 1
// and INT32_MIN gives 31; 12 is 0b1100 and gives 2.
const Log2Case kLog2Cases[] = {
    {"zero", 0, 32},
    {"one", 1, 0},
    {"two", 2, 1},
    {"8192", 8192, 13},
    {"bit_30", 0x40000000, 30},
    {"sign_bit_only", INT32_MIN, 31},
    {"minus_one", -1, 0},
    {"minus_two", -2, 1},
    {"not_a_power_lowest_bit_wins", 12, 2},
    {"largest_odd", INT32_MAX, 0},
};

class Log2Test : public RowTest<Log2Case> {};

ROW_TEST(Log2Test, LowestSetBit) { EXPECT_EQ(powerOfTwoLog2(GetParam().value), GetParam().expected); }

INSTANTIATE_ROWS(Bits, Log2Test, kLog2Cases);

TEST(Bits, EveryPowerOfTwo) {
  for (i32 bit = 0; bit < 32; ++bit) {
    // At bit 31 the unsigned value converts to the sign bit, INT32_MIN.
    EXPECT_EQ(powerOfTwoLog2(static_cast<i32>(1u << bit)), bit);
  }
}

// ---------------------------------------------------------------------------
// ColorRampTable

TEST(ColorRampTable, InitClearsWhateverWasThere) {
  ColorRampTable table;
  table.width = 1024;
  table.height = 4;
  // The address is made up and never dereferenced here; the test only checks that init overwrites
  // all three fields.
  table.pixels = reinterpret_cast<u32*>(static_cast<uintptr_t>(0x1234));
  colorRampTableInit(&table);
  EXPECT_EQ(table.width, 0u);
  EXPECT_EQ(table.height, 0u);
  EXPECT_EQ(table.pixels, nullptr);
}

TEST(ColorRampTable, FreeReleasesPixelsAndResets) {
  // Counting from a baseline keeps the check independent of blocks other tests leave live.
  const long liveBefore = memLiveBlocks();
  ColorRampTable table;
  colorRampTableInit(&table);
  // The block comes from the same allocation layer that colorRampTableFree releases to and that
  // memLiveBlocks counts.
  table.pixels = memAllocOf<u32>(1024 * 4);
  ASSERT_NE(table.pixels, nullptr);
  table.width = 1024;
  table.height = 4;
  EXPECT_EQ(memLiveBlocks(), liveBefore + 1);
  colorRampTableFree(&table);
  EXPECT_EQ(memLiveBlocks(), liveBefore);
  EXPECT_EQ(table.width, 0u);
  EXPECT_EQ(table.height, 0u);
  EXPECT_EQ(table.pixels, nullptr);
  // A second free, and freeing a table that never held pixels, do nothing.
  colorRampTableFree(&table);
  EXPECT_EQ(memLiveBlocks(), liveBefore);
  EXPECT_EQ(table.pixels, nullptr);
}

// ---------------------------------------------------------------------------
// GrowableArray

// n appends move the block O(log n) times: every growth at least doubles
// the capacity. Counted through the allocation layer, one attempt per move.
TEST(GrowableArray, AppendsGrowTheStorageGeometrically) {
  for (u32 n : {1u, 64u, 65u, 1000u, 200000u}) {
    SCOPED_TRACE(n);
    GrowableArray<u32> array;
    // Brings the array to its empty state before the first append.
    arrayClear(&array);
    // The allocation count and live-block count are taken before the appends.
    const long before = memAllocationCount();
    const long liveBefore = memLiveBlocks();
    for (u32 i = 0; i < n; ++i) ASSERT_EQ(arrayAppend(&array, i * 7u), 1);
    const long moves = memAllocationCount() - before;
    // 64, 128, 256, ...: one allocation for the first 64, then one per doubling.
    long expected = 1;
    // For n = 1000, c goes 64, 128, 256, 512, each below 1000, so four doublings plus the first
    // allocation give 5; n = 64 gives 1 and n = 65 gives 2. c is u64 so the doubling cannot wrap.
    for (u64 c = kGrowableArrayStep; c < n; c *= 2) ++expected;
    EXPECT_EQ(moves, expected);
    EXPECT_EQ(array.count, n);
    EXPECT_GE(array.capacity, n);
    // Growth may overshoot by at most a doubling, or up to the 64 minimum.
    EXPECT_LE(array.capacity, std::max(2 * n, kGrowableArrayStep));
    EXPECT_EQ(array.allocFailed, 0);
    for (u32 i = 0; i < n; ++i) ASSERT_EQ(array.items[i], i * 7u) << i;
    // All the growth leaves one live block: each move released the old one.
    EXPECT_EQ(memLiveBlocks(), liveBefore + 1);
    arrayFree(&array);
    EXPECT_EQ(memLiveBlocks(), liveBefore);
  }
}

struct GrowthCase {
  const char* name;
  // count and capacity are the current state, extra the items to add and elemSize the byte size of
  // one; ok and grown are the expected result.
  u32 count;
  u32 capacity;
  u32 extra;
  size_t elemSize;
  i32 ok;
  u32 grown;
};

class GrowthTest : public RowTest<GrowthCase> {};

ROW_TEST(GrowthTest, NewCapacity) {
  const GrowthCase& row = GetParam();
  // grown is read only when the call reports success.
  u32 grown = 12345;
  EXPECT_EQ(arrayGrownCapacity(row.count, row.capacity, row.extra, row.elemSize, &grown), row.ok);
  if (row.ok) {
    EXPECT_EQ(grown, row.grown);
  }
}

constexpr u32 kU32Max = UINT32_MAX;
constexpr size_t kHugeElement = SIZE_MAX / 100;  // 99 of them fit in a size_t, 101 do not

// Growth doubles with a floor of 64 and meets a larger need exactly: 64 + 1000 beats 128, so 1064.
// Doubling past UINT32_MAX stops at it, and a need past it fails. With huge elements 128 of them
// overflow size_t, so exactly 65 are taken; 101 do not fit at all.
const GrowthCase kGrowthCases[] = {
    {"empty_takes_the_minimum", 0, 0, 1, 4, 1, 64},
    {"small_capacity_takes_the_minimum", 1, 1, 1, 4, 1, 64},
    {"doubles", 64, 64, 1, 4, 1, 128},
    {"doubles_a_large_one", 3000000, 3000000, 1, 16, 1, 6000000},
    {"a_large_extra_is_met_exactly", 64, 64, 1000, 4, 1, 1064},
    {"doubling_past_the_limit_stops_at_it", 3000000000u, 3000000000u, 1, 1, 1, kU32Max},
    {"just_below_the_limit", kU32Max - 1, kU32Max - 1, 1, 1, 1, kU32Max},
    {"at_the_limit", kU32Max, kU32Max, 1, 1, 0, 0},
    {"extra_past_the_limit", kU32Max - 5, kU32Max - 5, 10, 1, 0, 0},
    {"extra_alone_past_the_limit", 1, 1, kU32Max, 1, 0, 0},
    {"doubled_bytes_overflow_takes_just_enough", 64, 64, 1, kHugeElement, 1, 65},
    {"bytes_overflow", 99, 99, 2, kHugeElement, 0, 0},
};

INSTANTIATE_ROWS(Growth, GrowthTest, kGrowthCases);

// Near the u32 limit an append that cannot fit fails cleanly: the flag is
// set, nothing is allocated and the array is as it was.
TEST(GrowableArray, GrowthPastTheLimitFailsWithoutAllocating) {
  // The storage is never touched: no growth is tried.
  u32 storage[1] = {5};
  const long before = memAllocationCount();
  // count equals capacity, so any extra needs growth.
  GrowableArray<u32> nearly{storage, kU32Max - 3, kU32Max - 3, 0};
  // Asking for no extra room needs no growth and succeeds.
  EXPECT_EQ(arrayEnsureRoom(&nearly, 0), 1);
  EXPECT_EQ(nearly.allocFailed, 0);
  // count + 4 is above UINT32_MAX, so the call fails before allocating.
  EXPECT_EQ(arrayEnsureRoom(&nearly, 4), 0);
  EXPECT_EQ(nearly.allocFailed, 1);
  EXPECT_EQ(nearly.count, kU32Max - 3);
  EXPECT_EQ(nearly.capacity, kU32Max - 3);
  GrowableArray<u32> full{storage, kU32Max, kU32Max, 0};
  EXPECT_EQ(arrayAppend(&full, 1u), 0);
  EXPECT_EQ(full.allocFailed, 1);
  EXPECT_EQ(full.items, storage);
  EXPECT_EQ(full.count, kU32Max);
  EXPECT_EQ(full.capacity, kU32Max);
  // No allocation was attempted by either call.
  EXPECT_EQ(memAllocationCount(), before);
  EXPECT_EQ(storage[0], 5u);
}

// A failed growth stores nothing and keeps the contents; the flag stays set
// after later appends succeed, and the exact reserve and the trims still size
// the storage exactly.
TEST(GrowableArray, FailedGrowthIsStickyAndExactSizesStayExact) {
  GrowableArray<u16> array;
  // arrayCreate sets the capacity exactly to the count asked for.
  ASSERT_EQ(arrayCreate(&array, 3u), 1);
  EXPECT_EQ(array.capacity, 3u);
  for (u16 i = 0; i < 3; ++i) ASSERT_EQ(arrayAppend(&array, i), 1);
  EXPECT_EQ(array.capacity, 3u) << "no growth while there is room";
  // The next allocation fails.
  memFailAfter(0);
  EXPECT_EQ(arrayAppend(&array, u16{9}), 0);
  memFailNever();
  EXPECT_EQ(array.allocFailed, 1);
  EXPECT_EQ(array.count, 3u);
  EXPECT_EQ(array.capacity, 3u);
  EXPECT_EQ(array.items[2], 2);
  EXPECT_EQ(arrayAppend(&array, u16{9}), 1);
  // The growth from a capacity of 3 jumps to the 64 minimum.
  EXPECT_EQ(array.capacity, 64u);
  EXPECT_EQ(array.allocFailed, 1) << "the flag is sticky";
  // An exact reserve takes the count asked for, not the next doubling.
  EXPECT_EQ(arrayReserveExact(&array, 500u), 1);
  EXPECT_EQ(array.capacity, 500u);
  // Trimming keeps the 4 items and shrinks the capacity to match.
  arrayTrimKeep(&array);
  EXPECT_EQ(array.capacity, 4u);
  EXPECT_EQ(array.items[3], 9);
  arrayTrimEmpty(&array);
  EXPECT_EQ(array.count, 0u);
  // Trimming to empty drops every item and leaves a capacity of 1.
  EXPECT_EQ(array.capacity, 1u);
  arrayFree(&array);
  EXPECT_EQ(array.items, nullptr);

  // A failed create leaves a capacity of 0 and sets the flag.
  memFailAfter(0);
  EXPECT_EQ(arrayCreate(&array, 8u), 0);
  memFailNever();
  EXPECT_EQ(array.capacity, 0u);
  EXPECT_EQ(array.allocFailed, 1);
}

}  // namespace

// wordFill writes exactly n words, on either side of its seed block and
// through its memset branch, and nothing around them.
TEST(WordFill, WritesExactlyTheRequestedWords) {
  // Includes zero, a word whose four bytes are equal and words whose bytes differ.
  const u32 values[] = {0u, 0xABABABABu, 0x12345678u, 0xFF000000u};
  // Counts include zero and sit on either side of 4096.
  const size_t counts[] = {0, 1, 3, 1023, 4095, 4096, 4097, 10000};
  for (u32 value : values)
    for (size_t n : counts) {
      // A guard word on each side, in a pattern unlike every fill value, catches writes one word
      // before or after the range.
      std::vector<u32> buffer(n + 2, 0x5A5A5A5Bu);
      wordFill(buffer.data() + 1, value, n);
      ASSERT_EQ(buffer.front(), 0x5A5A5A5Bu) << n;
      ASSERT_EQ(buffer.back(), 0x5A5A5A5Bu) << n;
      for (size_t i = 1; i <= n; ++i) ASSERT_EQ(buffer[i], value) << "value " << value << " n " << n << " at " << i;
    }
}
