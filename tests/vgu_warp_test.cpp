// The VGU warps: exact matrices of simple quadrilaterals, every corner
// mapped where it belongs, degenerate quadrilaterals refused with nine
// zeros, and bad matrix pointers refused without a write, with or without
// a current context.
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <VG/vgu.h>

#include "test_support.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Four corners x0, y0, ..., x3, y3, the images of (0,0), (1,0), (0,1), (1,1).
struct Quad {
  float c[8];
};

// Nine entries in the API's order: sx, shy, w0, shx, sy, w1, tx, ty, w2.
using Warp = std::vector<float>;

VGUErrorCode squareToQuad(const Quad& q, float* m) {
  return vguComputeWarpSquareToQuad(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7], m);
}
VGUErrorCode quadToSquare(const Quad& q, float* m) {
  return vguComputeWarpQuadToSquare(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7], m);
}
VGUErrorCode quadToQuad(const Quad& d, const Quad& s, float* m) {
  return vguComputeWarpQuadToQuad(d.c[0], d.c[1], d.c[2], d.c[3], d.c[4], d.c[5], d.c[6], d.c[7], s.c[0], s.c[1],
                                  s.c[2], s.c[3], s.c[4], s.c[5], s.c[6], s.c[7], m);
}

// Where a warp takes (x, y), in double precision.
struct Mapped {
  double x, y;
};
Mapped mapThrough(const float* m, double x, double y) {
  const double w = m[2] * x + m[5] * y + m[8];
  return {(m[0] * x + m[3] * y + m[6]) / w, (m[1] * x + m[4] * y + m[7]) / w};
}

const Quad kUnitSquare = {{0, 0, 1, 0, 0, 1, 1, 1}};
constexpr double kSquareCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

void expectMapsCorners(const float* m, const Quad& from, const Quad& to, double tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) {
    const Mapped p = mapThrough(m, from.c[2 * i], from.c[2 * i + 1]);
    EXPECT_NEAR(p.x, to.c[2 * i], tolerance) << what << ", corner " << i;
    EXPECT_NEAR(p.y, to.c[2 * i + 1], tolerance) << what << ", corner " << i;
  }
}

using WarpTest = NoLeakTest;

// ---------------------------------------------------------------------------
// Exact matrices

struct ExactRow {
  const char* name;
  Quad quad;
  Warp expected;
};

const ExactRow kExactRows[] = {
    {"UnitSquareIsTheIdentity", kUnitSquare, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"TwoByOneRectangle", {{0, 0, 2, 0, 0, 1, 2, 1}}, {2, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"Trapezoid", {{0, 0, 2, 0, 0, 1, 3, 1}}, {2, 0, 0, 0, 2.0f / 3, -1.0f / 3, 0, 0, 1}},
    {"ShearedParallelogram", {{1, 2, 3, 3, 2, 5, 4, 6}}, {2, 1, 0, 1, 3, 0, 1, 2, 1}},
    {"NaNCornerIsZero", {{kNaN, kNaN, 1, 0, 0, 1, 1, 1}}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {"InfiniteCornersAreLargest", {{0, 0, kInf, 0, 0, 1, kInf, 1}}, {FLT_MAX, 0, 0, 0, 1, 0, 0, 0, 1}},
};

class WarpExactTest : public RowTest<ExactRow, WarpTest> {};

ROW_TEST(WarpExactTest, SquareToQuadGivesTheMatrix) {
  const ExactRow& row = GetParam();
  float m[9];
  ASSERT_EQ(squareToQuad(row.quad, m), VGU_NO_ERROR);
  // Entries a float holds (0, 1, 2, 3, FLT_MAX) come out exactly; only the
  // trapezoid's thirds carry a rounding.
  for (int i = 0; i < 9; ++i) {
    const float e = row.expected[i];
    if (e == std::trunc(e)) {
      EXPECT_EQ(m[i], e) << "entry " << i;
    } else {
      EXPECT_NEAR(m[i], e, 1e-6 * std::max(1.0f, std::fabs(e))) << "entry " << i;
    }
  }
}

// The quadrilateral's own corners go back onto the square's.
ROW_TEST(WarpExactTest, QuadToSquareUndoesIt) {
  const ExactRow& row = GetParam();
  float m[9];
  ASSERT_EQ(quadToSquare(row.quad, m), VGU_NO_ERROR);
  Quad sanitized = row.quad;
  for (float& v : sanitized.c) v = std::isnan(v) ? 0.0f : std::clamp(v, -FLT_MAX, FLT_MAX);
  expectMapsCorners(m, sanitized, kUnitSquare, 1e-6, row.name);
}

INSTANTIATE_ROWS(Quads, WarpExactTest, kExactRows);

// The trapezoid's perspective term takes (1,1) to (3,1) through w.
TEST_F(WarpTest, TrapezoidMapsTheFarCornerThroughItsWeight) {
  float m[9];
  ASSERT_EQ(squareToQuad({{0, 0, 2, 0, 0, 1, 3, 1}}, m), VGU_NO_ERROR);
  const Mapped p = mapThrough(m, 1, 1);
  EXPECT_NEAR(p.x, 3.0, 1e-6);
  EXPECT_NEAR(p.y, 1.0, 1e-6);
  EXPECT_NEAR(m[2] * 1 + m[5] * 1 + m[8], 2.0 / 3.0, 1e-6);
}

// ---------------------------------------------------------------------------
// Corners of general quadrilaterals

struct QuadRow {
  const char* name;
  Quad quad;
};

const QuadRow kQuadRows[] = {
    {"Kite", {{10, 10, 60, 0, 0, 70, 80, 90}}},
    {"Perspective", {{-5, -3, 12, -1, -2, 9, 7, 6}}},
    {"Large", {{1000, 2000, 5000, 2100, 1200, 6000, 5300, 6500}}},
    {"Offset", {{100, 100, 102, 100.5f, 99.5f, 103, 102.5f, 104}}},
    {"Mirrored", {{0, 0, -4, 0, 0, 3, -5, 4}}},
};

class WarpCornerTest : public RowTest<QuadRow, WarpTest> {};

ROW_TEST(WarpCornerTest, SquareToQuadMapsEveryCorner) {
  const QuadRow& row = GetParam();
  float m[9];
  ASSERT_EQ(squareToQuad(row.quad, m), VGU_NO_ERROR);
  double scale = 0;
  for (float v : row.quad.c) scale = std::max(scale, std::fabs(static_cast<double>(v)));
  expectMapsCorners(m, kUnitSquare, row.quad, 1e-5 * std::max(1.0, scale), row.name);
}

ROW_TEST(WarpCornerTest, QuadToSquareMapsEveryCorner) {
  const QuadRow& row = GetParam();
  float m[9];
  ASSERT_EQ(quadToSquare(row.quad, m), VGU_NO_ERROR);
  expectMapsCorners(m, row.quad, kUnitSquare, 1e-4, row.name);
}

// Onto every other quadrilateral of the table, corner by corner; the matrix
// is the destination's square-to-quad after the source's quad-to-square,
// with its weight as that product gives it.
ROW_TEST(WarpCornerTest, QuadToQuadMapsEveryCorner) {
  const QuadRow& source = GetParam();
  for (const QuadRow& destination : kQuadRows) {
    float m[9];
    ASSERT_EQ(quadToQuad(destination.quad, source.quad, m), VGU_NO_ERROR) << destination.name;
    double scale = 0;
    for (float v : destination.quad.c) scale = std::max(scale, std::fabs(static_cast<double>(v)));
    expectMapsCorners(m, source.quad, destination.quad, 2e-4 * std::max(1.0, scale), destination.name);

    float toQuad[9], toSquare[9];
    ASSERT_EQ(squareToQuad(destination.quad, toQuad), VGU_NO_ERROR);
    ASSERT_EQ(quadToSquare(source.quad, toSquare), VGU_NO_ERROR);
    // Column-major entries: element (r, c) is m[3c + r].
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        double product = 0, magnitude = 0;
        for (int k = 0; k < 3; ++k) {
          product += static_cast<double>(toQuad[3 * k + r]) * toSquare[3 * c + k];
          magnitude += std::fabs(static_cast<double>(toQuad[3 * k + r]) * toSquare[3 * c + k]);
        }
        EXPECT_NEAR(m[3 * c + r], product, 1e-4 * std::max(1e-3, magnitude))
            << destination.name << " (" << r << ", " << c << ")";
      }
    }
  }
}

ROW_TEST(WarpCornerTest, QuadToItselfIsTheIdentity) {
  const QuadRow& row = GetParam();
  float m[9];
  ASSERT_EQ(quadToQuad(row.quad, row.quad, m), VGU_NO_ERROR);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double scale = 1;
  for (float v : row.quad.c) scale = std::max(scale, std::fabs(static_cast<double>(v)));
  // Scaled by its weight w2, the matrix is the identity, up to rounding
  // relative to the coordinates for the translation and to their inverse
  // for the perspective terms.
  const double tolerance[9] = {1e-4, 1e-4, 1e-4 / scale, 1e-4, 1e-4, 1e-4 / scale, 1e-4 * scale, 1e-4 * scale, 1e-4};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i] / m[8], identity[i], tolerance[i]) << "entry " << i;
  expectMapsCorners(m, row.quad, row.quad, 1e-4 * scale, row.name);
}

INSTANTIATE_ROWS(Quads, WarpCornerTest, kQuadRows);

// ---------------------------------------------------------------------------
// Degenerate quadrilaterals: nine zeros and VGU_BAD_WARP_ERROR from every
// function, whether the quadrilateral is the source or the destination.

const QuadRow kDegenerateRows[] = {
    {"FourOnALine", {{0, 0, 1, 0, 2, 0, 3, 0}}},
    {"FourEqual", {{3, 3, 3, 3, 3, 3, 3, 3}}},
    {"ThreeOnALineWithTheFirst", {{0, 0, 1, 0, 2, 0, 5, 5}}},
    {"LastThreeOnALine", {{0, 0, 1, 0, 0, 1, 2, -1}}},
    {"FlatParallelogram", {{1, 1, 3, 2, 2, 1.5f, 4, 2.5f}}},
    {"TinySquare", {{0, 0, 1e-4f, 0, 0, 1e-4f, 1e-4f, 1e-4f}}},
    {"CornersAtTheFloatLimits", {{-FLT_MAX, -FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}}},
    {"PerspectiveNearTheFloatLimits", {{0, 0, FLT_MAX, 0, 0, FLT_MAX, 3e38f, 2e38f}}},
    {"InfiniteCorners", {{-kInf, 0, kInf, 0, 0, kInf, 1, 1}}},
};

using WarpCall = std::function<VGUErrorCode(const Quad&, float*)>;

struct CallRow {
  const char* what;
  WarpCall call;
};

const Quad kGoodQuad = {{-5, -3, 12, -1, -2, 9, 7, 6}};

const CallRow kCalls[] = {
    {"square to quad", squareToQuad},
    {"quad to square", quadToSquare},
    {"quad to quad, as source", [](const Quad& q, float* m) { return quadToQuad(kGoodQuad, q, m); }},
    {"quad to quad, as destination", [](const Quad& q, float* m) { return quadToQuad(q, kGoodQuad, m); }},
    {"quad to quad, both", [](const Quad& q, float* m) { return quadToQuad(q, q, m); }},
};

class WarpDegenerateTest : public RowTest<QuadRow, WarpTest> {};

ROW_TEST(WarpDegenerateTest, EveryFunctionWritesZerosAndRefuses) {
  const QuadRow& row = GetParam();
  for (const CallRow& call : kCalls) {
    float m[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(call.call(row.quad, m), VGU_BAD_WARP_ERROR) << call.what;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], 0.0f) << call.what << ", entry " << i;
  }
}

INSTANTIATE_ROWS(Quads, WarpDegenerateTest, kDegenerateRows);

// ---------------------------------------------------------------------------
// A null or misaligned matrix: VGU_ILLEGAL_ARGUMENT_ERROR before anything
// else (even for a degenerate quadrilateral), nothing written, with or
// without a current context; the context's error is left alone.

struct PointerRow {
  const char* name;
  bool withContext;
};

const PointerRow kPointerRows[] = {{"WithoutContext", false}, {"WithContext", true}};

class WarpPointerTest : public RowTest<PointerRow, WarpTest> {};

ROW_TEST(WarpPointerTest, NullAndMisalignedMatricesAreRefused) {
  if (GetParam().withContext) {
    ASSERT_EQ(vgInitContextZN(4, 4, VG_FALSE, VG_FALSE), VG_TRUE);
  }
  alignas(4) unsigned char bytes[40];
  for (const CallRow& call : kCalls) {
    for (const Quad& quad : {kUnitSquare, kDegenerateRows[0].quad}) {
      EXPECT_EQ(call.call(quad, nullptr), VGU_ILLEGAL_ARGUMENT_ERROR) << call.what;
      for (int offset = 1; offset < 4; ++offset) {
        std::memset(bytes, 0xA5, sizeof bytes);
        EXPECT_EQ(call.call(quad, reinterpret_cast<float*>(bytes + offset)), VGU_ILLEGAL_ARGUMENT_ERROR)
            << call.what << ", offset " << offset;
        for (unsigned char b : bytes) ASSERT_EQ(b, 0xA5) << call.what << ": written";
      }
    }
    // An aligned matrix is written.
    float m[9];
    EXPECT_EQ(call.call(kUnitSquare, m), VGU_NO_ERROR) << call.what;
  }
  if (GetParam().withContext) {
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyContextZN();
  }
}

INSTANTIATE_ROWS(Contexts, WarpPointerTest, kPointerRows);

}  // namespace
