// The dense matrix algebra: inverses, polar decomposition, the symmetric
// eigen-solver, scale factors and the right-angle rotation test, checked
// against references computed here in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <utility>

#include "geometry/matrix.h"

namespace {

// The row-major 3x3 identity: the expected product of a matrix with its inverse, and, compared
// with tolerance zero, the exact output a failed affine inverse must leave.
constexpr f32 kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// 3x3 inverse by cofactors in double: the reference for the float inverses.
double referenceInverse3x3(double out[9], const f32 m[9]) {
  // Entries are read row-major as a..i; each output entry is the cofactor of the transposed
  // position divided by the determinant, so out is the adjugate over det.
  double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  // Cofactor expansion along the first row; for the "general" row {4,7,2,3,6,1,2,5,3} it gives
  // 4*13 - 7*7 + 2*3 = 9, the value the table records.
  double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  out[0] = (e * i - f * h) / det;
  out[1] = (c * h - b * i) / det;
  out[2] = (b * f - c * e) / det;
  out[3] = (f * g - d * i) / det;
  out[4] = (a * i - c * g) / det;
  out[5] = (c * d - a * f) / det;
  out[6] = (d * h - e * g) / det;
  out[7] = (b * g - a * h) / det;
  out[8] = (a * e - b * d) / det;
  return det;
}

// Determinant of an n x n matrix by partial-pivoting elimination in double.
double referenceDeterminant(const f32* m, int n) {
  // Room for n up to 5, the largest size any caller passes; copying into doubles leaves the input
  // untouched and runs the elimination in double precision.
  double a[25];
  for (int i = 0; i < n * n; ++i) a[i] = m[i];
  double det = 1.0;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      // Partial pivoting: the row with the largest magnitude in this column becomes the pivot,
      // which keeps every elimination factor at most 1 in magnitude.
      if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
    }
    // A column that is all zero at and below the diagonal means the matrix is singular, so the
    // determinant is exactly 0.
    if (a[pivot * n + col] == 0.0) return 0.0;
    if (pivot != col) {
      for (int c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
      // Each row exchange flips the determinant's sign.
      det = -det;
    }
    // Elimination leaves an upper triangular matrix, so the determinant is the product of the
    // pivots with the sign of the exchanges.
    det *= a[col * n + col];
    for (int r = col + 1; r < n; ++r) {
      double factor = a[r * n + col] / a[col * n + col];
      // Entries left of col are already zero in every row below, so the update starts at col.
      for (int c = col; c < n; ++c) a[r * n + c] -= factor * a[col * n + c];
    }
  }
  return det;
}

// Closed-form singular values of [[a, b], [c, d]], larger first.
void referenceSingularValues(double out[2], double a, double b, double c, double d) {
  // The 2x2 splits into a rotation-like part [[e, -h], [h, e]] and a reflection-like part [[f, g],
  // [g, -f]] of sizes q and r, so the singular values are q + r and |q - r|; for diag(2, 3), e =
  // 2.5, f = -0.5, g = h = 0 give q = 2.5, r = 0.5 and values 3 and 2.
  double e = (a + d) / 2, f = (a - d) / 2, g = (c + b) / 2, h = (c - b) / 2;
  double q = std::sqrt(e * e + h * h), r = std::sqrt(f * f + g * g);
  out[0] = q + r;
  out[1] = std::fabs(q - r);
}

void expectNear9(const f32 actual[9], const f32 expected[9], f32 tolerance) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
}

f32 rotationMatrix(f32 out[9], f32 degrees) {
  // 0.017453292 is pi/180 in float; the angle is not exact, so cos of 90 degrees comes out
  // slightly off zero.
  f32 a = degrees * 0.017453292f;
  f32 c = std::cos(a), s = std::sin(a);
  // A counter-clockwise rotation in the upper-left 2x2, with the identity in the third row and
  // column; the function returns the angle in radians.
  const f32 r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
  return a;
}

// ---------------------------------------------------------------------------
// 3x3 inverse

struct Invert3x3Row {
  const char* name;
  f32 m[9];
  double det;  // worked out by hand
};

// Every row is regular; rows with a zero at the top-left cannot be eliminated in order without an
// exchange, and odd permutations give negative determinants, e.g. "anti-diagonal pivots": 7 * (0*0
// - 2*1) = -14.
const Invert3x3Row kInvert3x3Rows[] = {
    {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0},
    {"diagonal", {2, 0, 0, 0, 3, 0, 0, 0, 4}, 24.0},
    {"largest entry off the diagonal", {1, 2, 3, 0, 1, 4, 5, 6, 0}, 1.0},
    {"row swap has negative determinant", {0, 1, 0, 1, 0, 0, 0, 0, 1}, -1.0},
    {"anti-diagonal pivots", {0, 0, 7, 0, 2, 0, 1, 0, 0}, -14.0},
    {"general", {4, 7, 2, 3, 6, 1, 2, 5, 3}, 9.0},
    {"projective row", {2, 1, 3, 0.5f, -1, 2, 0.25f, 0.125f, 1}, -1.5625},
    {"zero top-left entry", {0, 3, 1, 2, 0, 5, 1, 1, 0}, 17.0},
};

TEST(MatrixInvert3x3, MatchesReferenceInverseAndDeterminant) {
  for (const Invert3x3Row& row : kInvert3x3Rows) {
    SCOPED_TRACE(row.name);
    double reference[9];
    double referenceDet = referenceInverse3x3(reference, row.m);
    // The double reference must equal the hand-worked determinant exactly, so a wrong table value
    // fails before the float function is judged.
    ASSERT_DOUBLE_EQ(referenceDet, row.det);
    f32 inverse[9];
    f32 det = 0.0f;
    ASSERT_EQ(matrixInvert3x3(inverse, &det, row.m), 1);
    EXPECT_NEAR(det, row.det, std::fabs(row.det) * 1e-5);
    for (int i = 0; i < 9; ++i) {
      // Relative tolerance plus 1e-5 absolute, so entries near zero are not held to a purely
      // relative bound.
      EXPECT_NEAR(inverse[i], reference[i], 1e-5 * (1.0 + std::fabs(reference[i]))) << i;
    }
    f32 product[9];
    // A check independent of the reference: m times its computed inverse must be the identity to
    // 1e-5.
    matrixMultiply(product, row.m, inverse);
    expectNear9(product, kIdentity, 1e-5f);
  }
}

TEST(MatrixInvert3x3, DeterminantIsOptionalAndOutputMayAliasInput) {
  f32 m[9] = {1, 2, 3, 0, 1, 4, 5, 6, 0};
  // Output and input are the same array and the determinant pointer is null; the call must still
  // succeed and give the full inverse.
  ASSERT_EQ(matrixInvert3x3(m, nullptr, m), 1);
  // With determinant 1 the inverse is the integer adjugate, e.g. its first entry 1*0 - 4*6 = -24.
  const f32 expected[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
  expectNear9(m, expected, 1e-4f);
}

struct SingularRow {
  const char* name;
  f32 m[9];
};

// Exactly singular matrices, non-finite entries, and finite matrices whose determinant overflows
// float (FLT_MAX squared, 1e30 squared); both the 3x3 inverse and the polar decomposition must
// reject each one.
const SingularRow kSingular3x3Rows[] = {
    {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"dependent rows", {1, 2, 3, 2, 4, 6, 1, 1, 1}},
    {"zero column", {1, 0, 3, 2, 0, 6, 1, 0, 1}},
    {"NaN entry", {1, 0, 0, 0, NAN, 0, 0, 0, 1}},
    {"infinite entry", {1, 0, 0, 0, INFINITY, 0, 0, 0, 1}},
    {"products overflow", {FLT_MAX, FLT_MAX, 0, -FLT_MAX, FLT_MAX, 0, 0, 0, 1}},
    {"determinant overflows", {1e30f, 0, 0, 0, 1e30f, 0, 0, 0, 1}},
};

TEST(MatrixInvert3x3, SingularOrNonFiniteReportsZeroDeterminant) {
  for (const SingularRow& row : kSingular3x3Rows) {
    SCOPED_TRACE(row.name);
    f32 inverse[9];
    // Preset to a non-zero value so the test sees the failure path write 0 rather than leave it
    // alone.
    f32 det = 123.0f;
    EXPECT_EQ(matrixInvert3x3(inverse, &det, row.m), 0);
    EXPECT_EQ(det, 0.0f);
  }
}

// ---------------------------------------------------------------------------
// 5x5 inverse

TEST(MatrixInvert5x5, InverseTimesOriginalIsIdentity) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<f32> entry(-4.0f, 4.0f);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    f32 m[25];
    for (f32& v : m) v = entry(rng);
    // Make every row's largest entry sit off the diagonal half of the time
    // so that the column exchanges get exercised.
    if (trial % 2) {
      // Entries 9..13 against others in [-4, 4]: each row's largest entry sits two columns right
      // of the diagonal, wrapping round.
      for (int r = 0; r < 5; ++r) m[r * 5 + (r + 2) % 5] = 9.0f + r;
    }
    f32 inverse[25];
    f32 det = 0.0f;
    ASSERT_EQ(matrixInvert5x5(inverse, &det, m), 1);
    double referenceDet = referenceDeterminant(m, 5);
    EXPECT_NEAR(det, referenceDet, std::fabs(referenceDet) * 1e-4);
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 5; ++c) {
        double sum = 0.0;
        // The product inverse * m is summed in double so the check measures the inverse's error,
        // not the product's rounding.
        for (int k = 0; k < 5; ++k) sum += static_cast<double>(inverse[r * 5 + k]) * m[k * 5 + c];
        EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-4) << r << "," << c;
      }
    }
  }
}

TEST(MatrixInvert5x5, PermutationDeterminantSign) {
  // A cyclic shift of five rows is an even permutation (det +1) whose pivots
  // all lie off the diagonal; exchanging two of its rows makes det -1.
  f32 cycle[25] = {};
  // Row r has its single 1 in column r + 1, wrapping, so the inverse is the transpose, checked
  // below with exact equality.
  for (int r = 0; r < 5; ++r) cycle[r * 5 + (r + 1) % 5] = 1.0f;
  f32 inverse[25];
  f32 det = 0.0f;
  ASSERT_EQ(matrixInvert5x5(inverse, &det, cycle), 1);
  EXPECT_EQ(det, 1.0f);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(inverse[r * 5 + c], cycle[c * 5 + r]) << r << "," << c;
  }
  f32 swapped[25];
  for (int i = 0; i < 25; ++i) swapped[i] = cycle[i];
  // Exchanging rows 0 and 3 adds one transposition, making the permutation odd.
  for (int c = 0; c < 5; ++c) std::swap(swapped[0 * 5 + c], swapped[3 * 5 + c]);
  ASSERT_EQ(matrixInvert5x5(inverse, &det, swapped), 1);
  EXPECT_EQ(det, -1.0f);
}

TEST(MatrixInvert5x5, SingularAndNonFinite) {
  f32 m[25];
  for (int i = 0; i < 25; ++i) m[i] = static_cast<f32>((i * 7) % 11) - 5.0f;
  // Row 4 is overwritten with twice row 1; the entries are integers in -5..5.
  for (int c = 0; c < 5; ++c) m[4 * 5 + c] = m[1 * 5 + c] * 2.0f;  // dependent rows
  f32 inverse[25];
  f32 det = 1.0f;
  EXPECT_EQ(matrixInvert5x5(inverse, &det, m), 0);
  EXPECT_EQ(det, 0.0f);

  f32 nan[25] = {};
  // Index r * 6 is r * 5 + r, the diagonal, so the matrix is the identity apart from a NaN at row
  // 1, column 2.
  for (int r = 0; r < 5; ++r) nan[r * 6] = 1.0f;
  nan[7] = NAN;
  det = 1.0f;
  EXPECT_EQ(matrixInvert5x5(inverse, &det, nan), 0);
  EXPECT_EQ(det, 0.0f);
}

// ---------------------------------------------------------------------------
// Singular test and affine inverse

struct SingularTestRow {
  const char* name;
  f32 m[9];
  i32 singular;
};

// Only the upper-left 2x2 decides: "projective row ignored" has an all-zero last row yet is
// regular, and "huge but regular" is accepted although the identical matrix is among those the
// full 3x3 inverse rejects.
const SingularTestRow kSingularTestRows[] = {
    {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
    {"all ones", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
    {"shear (1, 1)", {1, 1, 0, 1, 1, 0, 0, 0, 1}, 1},
    {"zero scale", {0, 0, 5, 0, 3, 7, 0, 0, 1}, 1},
    // 1e-40 underflows a float but not a double.
    {"tiny but regular", {1e-20f, 0, 0, 0, 1e-20f, 0, 0, 0, 1}, 0},
    // 4097^2 rounds to 4096 * 4098 in float; the exact determinant is 1.
    {"cancels only in float", {4097, 4096, 0, 4098, 4097, 0, 0, 0, 1}, 0},
    {"projective row ignored", {2, 0, 0, 0, 2, 0, 0, 0, 0}, 0},
    {"NaN determinant", {NAN, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
    {"infinite entry", {INFINITY, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
    {"infinite translation", {1, 0, INFINITY, 0, 1, 0, 0, 0, 1}, 1},
    {"huge but regular", {FLT_MAX, FLT_MAX, 0, -FLT_MAX, FLT_MAX, 0, 0, 0, 1}, 0},
};

TEST(MatrixIsSingular, Table) {
  for (const SingularTestRow& row : kSingularTestRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(matrixIsSingular(row.m), row.singular);
    f32 inverse[9];
    i32 ok = matrixInvertAffine(inverse, row.m);
    EXPECT_EQ(ok, row.singular ? 0 : 1);
    // A failed affine inverse must leave exactly the identity, not partial results.
    if (row.singular) expectNear9(inverse, kIdentity, 0.0f);
    // Outputs are finite in both cases, including the inverse of the FLT_MAX row, whose entries
    // are tiny.
    for (f32 v : inverse) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(MatrixInvertAffine, MatchesReference) {
  f32 rotation[9];
  rotationMatrix(rotation, 33.0f);
  // A 33-degree rotation with a translation, so the inverse's translation column mixes rotation
  // and offset.
  rotation[2] = -12.5f;
  rotation[5] = 40.0f;
  const SingularRow rows[] = {
      {"translation", {1, 0, 5, 0, 1, 7, 0, 0, 1}},
      {"scale and translation", {2, 0, 3, 0, -4, 1, 0, 0, 1}},
      {"shear", {1, 0.5f, 0, 0.25f, 1, 0, 0, 0, 1}},
      {"rotation", {rotation[0], rotation[1], rotation[2], rotation[3], rotation[4], rotation[5], 0, 0, 1}},
      {"cancels only in float", {4097, 4096, 1, 4098, 4097, 2, 0, 0, 1}},
  };
  for (const SingularRow& row : rows) {
    SCOPED_TRACE(row.name);
    double reference[9];
    referenceInverse3x3(reference, row.m);
    f32 inverse[9];
    ASSERT_EQ(matrixInvertAffine(inverse, row.m), 1);
    for (int i = 0; i < 9; ++i) {
      // One rounding from the double result: within an ulp or so.
      EXPECT_NEAR(inverse[i], reference[i], 2e-7 * (1.0 + std::fabs(reference[i]))) << i;
    }
    // The last row of an affine inverse must be exactly 0 0 1, whatever rounding the other entries
    // get.
    EXPECT_EQ(inverse[6], 0.0f);
    EXPECT_EQ(inverse[7], 0.0f);
    EXPECT_EQ(inverse[8], 1.0f);
  }
}

TEST(MatrixInvertAffine, ProjectiveRowOfInputIsIgnored) {
  // The last row 9 9 9 must be ignored: x maps to 2x + 4 and y to 2y + 6, so the inverse is 0.5x -
  // 2 and 0.5y - 3, all exact in float, hence tolerance 0.
  const f32 m[9] = {2, 0, 4, 0, 2, 6, 9, 9, 9};
  f32 inverse[9];
  ASSERT_EQ(matrixInvertAffine(inverse, m), 1);
  const f32 expected[9] = {0.5f, 0, -2, 0, 0.5f, -3, 0, 0, 1};
  expectNear9(inverse, expected, 0.0f);
}

// ---------------------------------------------------------------------------
// Polar decomposition

TEST(MatrixPolarDecompose, OrthogonalTimesSymmetric) {
  f32 r30[9], r120[9];
  rotationMatrix(r30, 30.0f);
  rotationMatrix(r120, 120.0f);
  const f32 scale[9] = {3, 0, 0, 0, 0.5f, 0, 0, 0, 1};
  const f32 mirror[9] = {-2, 0, 0, 0, 1.5f, 0, 0, 0, 1};
  const f32 shear[9] = {1, 1.5f, 0, 0.25f, 1, 0, 0, 0, 1};
  f32 rotatedScale[9], mirroredRotation[9], shearedRotation[9];
  // Products with a known orthogonal factor; the mirror times a rotation has a negative
  // determinant, and "full 3x3" is the "general" inverse row, whose last row is not 0 0 1.
  matrixMultiply(rotatedScale, r30, scale);
  matrixMultiply(mirroredRotation, mirror, r120);
  matrixMultiply(shearedRotation, shear, r30);
  struct Row {
    const char* name;
    const f32* m;
  } rows[] = {
      {"identity", kIdentity},
      {"rotation times scale", rotatedScale},
      {"mirror times rotation", mirroredRotation},
      {"shear times rotation", shearedRotation},
      {"full 3x3", kInvert3x3Rows[5].m},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    f32 q[9], s[9];
    f32 det = 0.0f;
    // q must come out orthogonal and s symmetric with q * s = m; det only has to carry the sign of
    // the true determinant and be non-zero.
    ASSERT_EQ(matrixPolarDecompose(q, &det, s, row.m), 1);
    double referenceDet = referenceDeterminant(row.m, 3);
    EXPECT_EQ(det > 0.0f, referenceDet > 0.0);
    EXPECT_NE(det, 0.0f);
    f32 qt[9], qtq[9], qs[9];
    for (int r = 0; r < 3; ++r) {
      // qt is the transpose of q, so qt * q must be the identity.
      for (int c = 0; c < 3; ++c) qt[c * 3 + r] = q[r * 3 + c];
    }
    matrixMultiply(qtq, qt, q);
    expectNear9(qtq, kIdentity, 1e-5f);
    matrixMultiply(qs, q, s);
    // The reconstruction gets ten times the 2e-5 bound, that is 2e-4.
    expectNear9(qs, row.m, 2e-5f * 10.0f);
    // s must be symmetric bit for bit, not merely to a tolerance.
    EXPECT_EQ(s[1], s[3]);
    EXPECT_EQ(s[2], s[6]);
    EXPECT_EQ(s[5], s[7]);
  }
}

TEST(MatrixPolarDecompose, SingularAndNonFiniteFailWithoutWriting) {
  for (const SingularRow& row : kSingular3x3Rows) {
    SCOPED_TRACE(row.name);
    f32 q[9], s[9];
    // Every output entry starts at -7, so any write on the failure path shows; only det is to be
    // set, to 0.
    for (int i = 0; i < 9; ++i) q[i] = s[i] = -7.0f;
    f32 det = 5.0f;
    EXPECT_EQ(matrixPolarDecompose(q, &det, s, row.m), 0);
    EXPECT_EQ(det, 0.0f);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(q[i], -7.0f);
      EXPECT_EQ(s[i], -7.0f);
    }
  }
}

// ---------------------------------------------------------------------------
// Symmetric eigen-solver

TEST(MatrixSymmetricEigen3x3, EigenpairsSatisfyAvEqualsLambdaV) {
  const SingularRow rows[] = {
      {"diagonal", {3, 0, 0, 0, -1, 0, 0, 0, 2}},
      {"tridiagonal", {2, 1, 0, 1, 2, 1, 0, 1, 2}},
      {"full, a02 non-zero", {2, 1, 1, 1, 3, 0.5f, 1, 0.5f, 4}},
      {"repeated eigenvalue", {2, 1, 1, 1, 2, 1, 1, 1, 2}},
      {"negative definite", {-5, 2, -1, 2, -3, 0.25f, -1, 0.25f, -8}},
  };
  for (const SingularRow& row : rows) {
    SCOPED_TRACE(row.name);
    f32 values[3], vectors[9];
    ASSERT_EQ(matrixSymmetricEigen3x3(values, vectors, row.m), 1);
    double trace = 0.0, sum = 0.0;
    for (int k = 0; k < 3; ++k) {
      // Index k * 4 walks the diagonal: 0, 4, 8.
      trace += row.m[k * 4];
      sum += values[k];
      double length = 0.0;
      for (int i = 0; i < 3; ++i) {
        double av = 0.0;
        // Eigenvector k is column k of vectors, read as vectors[j * 3 + k].
        for (int j = 0; j < 3; ++j) av += static_cast<double>(row.m[i * 3 + j]) * vectors[j * 3 + k];
        EXPECT_NEAR(av, values[k] * vectors[i * 3 + k], 1e-5) << "eigenpair " << k;
        length += static_cast<double>(vectors[i * 3 + k]) * vectors[i * 3 + k];
      }
      EXPECT_NEAR(length, 1.0, 1e-5);
    }
    // The eigenvalues must sum to the trace and multiply to the determinant, which catches a
    // missing or doubled eigenvalue.
    EXPECT_NEAR(sum, trace, 1e-5);
    EXPECT_NEAR(values[0] * values[1] * values[2], referenceDeterminant(row.m, 3), 1e-4);
  }
}

TEST(MatrixSymmetricEigen3x3, OutputsAreOptional) {
  // The block [[2, 1], [1, 2]] has eigenvalues 1 and 3 and the isolated 5 is the third; their
  // order is not fixed, so they are sorted before comparing.
  const f32 a[9] = {2, 1, 0, 1, 2, 0, 0, 0, 5};
  f32 values[3];
  ASSERT_EQ(matrixSymmetricEigen3x3(values, nullptr, a), 1);
  f32 sorted[3] = {values[0], values[1], values[2]};
  std::sort(sorted, sorted + 3);
  EXPECT_NEAR(sorted[0], 1.0f, 1e-6f);
  EXPECT_NEAR(sorted[1], 3.0f, 1e-6f);
  EXPECT_NEAR(sorted[2], 5.0f, 1e-6f);
  f32 vectors[9];
  EXPECT_EQ(matrixSymmetricEigen3x3(nullptr, vectors, a), 1);
}

TEST(MatrixSymmetricQL, NonFiniteOrOverflowingInputFails) {
  struct Row {
    const char* name;
    f32 d[3];
    f32 e[3];
  } rows[] = {
      // A NaN diagonal would defeat the small-element search.
      {"NaN diagonal", {NAN, 1, 1}, {1, 0, 0}},
      {"NaN off-diagonal", {1, 1, 1}, {NAN, 0, 0}},
      {"infinite diagonal", {INFINITY, -INFINITY, 0}, {1, 0, 0}},
      {"infinite off-diagonal", {0, 0, 0}, {INFINITY, 1, 0}},
      // Finite entries whose |d| + |e| overflows: against an infinite scale
      // every element would pass as negligible.
      {"shifts overflow", {FLT_MAX, -FLT_MAX, 0}, {FLT_MAX, FLT_MAX, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    f32 v[9];
    // v starts as the identity, and each row's d and e are copied so every row starts from its own
    // values.
    matrixSetIdentity(v);
    f32 d[3] = {row.d[0], row.d[1], row.d[2]};
    f32 e[3] = {row.e[0], row.e[1], row.e[2]};
    EXPECT_EQ(matrixSymmetricQL(v, d, e), 0);
  }
}

// ---------------------------------------------------------------------------
// Scale factors

TEST(MatrixScaleFactors, MatchDoublePrecisionSingularValues) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<f32> angle(-180.0f, 180.0f);
  std::uniform_real_distribution<f32> scale(0.1f, 10.0f);
  std::uniform_real_distribution<f32> shear(-2.0f, 2.0f);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    f32 r1[9], r2[9];
    rotationMatrix(r1, angle(rng));
    rotationMatrix(r2, angle(rng));
    // Every third trial negates the x scale, giving a negative determinant.
    const f32 s[9] = {scale(rng) * (trial % 3 == 0 ? -1.0f : 1.0f), 0, 0, 0, scale(rng), 0, 0, 0, 1};
    // The lower shear is set only on odd trials, so half the trials shear one way only.
    const f32 h[9] = {1, shear(rng), 0, trial % 2 ? shear(rng) : 0.0f, 1, 0, 0, 0, 1};
    f32 m[9];
    matrixMultiply(m, r1, s);
    matrixMultiply(m, m, h);
    matrixMultiply(m, m, r2);
    m[2] = 100.0f;  // translation does not matter
    double reference[2];
    // Only the upper-left 2x2 enters: m[1] as the upper-right b and m[3] as the lower-left c.
    referenceSingularValues(reference, m[0], m[1], m[3], m[4]);
    f32 out[3];
    matrixScaleFactors(out, m);
    f32 a = std::fabs(out[0]), b = std::fabs(out[1]);
    // Sign and order of the two factors are not fixed, so magnitudes are compared, larger first.
    if (a < b) std::swap(a, b);
    EXPECT_NEAR(a, reference[0], reference[0] * 2e-5);
    // The smaller value's tolerance scales with the larger, since its absolute error follows the
    // matrix's size.
    EXPECT_NEAR(b, reference[1], reference[0] * 2e-5);
    EXPECT_NEAR(out[2], 1.0f, 1e-5f);
  }
}

struct ScaleFactorRow {
  const char* name;
  f32 m[9];
  f32 expected[3];  // as returned, before taking absolute values
};

// Expected values are exact: axis scales keep their signs (2, -3), a shear of 1e-7 beside 2 and 3
// counts as none, and singular, non-finite or overflowing matrices give 0 in all three slots; 1e25
// squared is 1e50, past float's range.
const ScaleFactorRow kScaleFactorRows[] = {
    {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}},
    {"axis scale keeps its signs", {2, 0, 9, 0, -3, 9, 0, 0, 1}, {2, -3, 1}},
    {"tiny shear counts as none", {2, 1e-7f, 0, -1e-7f, 3, 0, 0, 0, 1}, {2, 3, 1}},
    {"singular shear", {1, 1, 0, 1, 1, 0, 0, 0, 1}, {0, 0, 0}},
    {"NaN entry", {NAN, 1, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
    {"infinite diagonal", {INFINITY, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}},
    {"products overflow", {FLT_MAX, FLT_MAX, 0, -FLT_MAX, FLT_MAX, 0, 0, 0, 1}, {0, 0, 0}},
    {"huge rotation", {1e25f, -1e25f, 0, 1e25f, 1e25f, 0, 0, 0, 1}, {0, 0, 0}},
};

TEST(MatrixScaleFactors, Table) {
  for (const ScaleFactorRow& row : kScaleFactorRows) {
    SCOPED_TRACE(row.name);
    // Preset to -1 so each slot must be written, the zero results included.
    f32 out[3] = {-1, -1, -1};
    matrixScaleFactors(out, row.m);
    EXPECT_EQ(out[0], row.expected[0]);
    EXPECT_EQ(out[1], row.expected[1]);
    EXPECT_EQ(out[2], row.expected[2]);
  }
}

TEST(MatrixScaleFactors, ScaledRotationByThirtyDegrees) {
  // scale(4, 1) * rotate(30) * scale(1, 4) = [[4c, -16s], [s, 4c]]: singular
  // values 9.2329 and 1.7329 (product 16, the determinant).
  f32 r[9];
  rotationMatrix(r, 30.0f);
  const f32 s1[9] = {4, 0, 0, 0, 1, 0, 0, 0, 1};
  const f32 s2[9] = {1, 0, 0, 0, 4, 0, 0, 0, 1};
  f32 m[9];
  matrixMultiply(m, s1, r);
  matrixMultiply(m, m, s2);
  f32 out[3];
  matrixScaleFactors(out, m);
  f32 a = std::fabs(out[0]), b = std::fabs(out[1]);
  if (a < b) std::swap(a, b);
  EXPECT_NEAR(a, 9.2329f, 1e-3f);
  EXPECT_NEAR(b, 1.7329f, 1e-3f);
  EXPECT_NEAR(a * b, 16.0f, 1e-3f);  // |det|
}

// ---------------------------------------------------------------------------
// Right-angle rotations

TEST(MatrixIsOrthoRotation, Table) {
  f32 r90[9], r180[9], r270[9], r45[9];
  rotationMatrix(r90, 90.0f);
  rotationMatrix(r180, 180.0f);
  rotationMatrix(r270, -90.0f);
  rotationMatrix(r45, 45.0f);
  ASSERT_NE(r90[0], 0.0f);  // cos(90 degrees) in float is about -4.4e-8
  // 1.1920929e-7 is 2^-23, one float step above 1; beyond is two steps, which must be rejected.
  const f32 edge = 1.0f + 1.1920929e-7f;
  const f32 beyond = 1.0f + 2.3841858e-7f;
  struct Row {
    const char* name;
    f32 m[9];
    i32 expected;
  } rows[] = {
      {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
      {"identity with translation and projective row", {1, 0, 50, 0, 1, -3, 2, 2, 2}, 1},
      {"rotate 90", {r90[0], r90[1], 0, r90[3], r90[4], 0, 0, 0, 1}, 1},
      {"rotate 180", {r180[0], r180[1], 0, r180[3], r180[4], 0, 0, 0, 1}, 1},
      {"rotate -90", {r270[0], r270[1], 0, r270[3], r270[4], 0, 0, 0, 1}, 1},
      {"within 2^-23", {edge, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
      {"beyond 2^-23", {beyond, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
      {"rotate 45", {r45[0], r45[1], 0, r45[3], r45[4], 0, 0, 0, 1}, 0},
      {"scale 2", {2, 0, 0, 0, 2, 0, 0, 0, 1}, 0},
      {"mirror", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
      {"NaN", {NAN, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(matrixIsOrthoRotation(row.m), row.expected);
  }
}

}  // namespace
