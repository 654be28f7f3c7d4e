// Small dense matrix algebra. Matrices are f32[9] row-major acting on column
// vectors (x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5, w = m6 x + m7 y + m8)
// unless a function says otherwise; the 5x5 inverse takes f32[25] row-major.
//
// Every function here treats a matrix with a NaN or infinite entry, or one
// whose determinant is not a finite non-zero number, as singular: callers get
// "no result" rather than NaN-filled output.
#pragma once

#include "utils/numeric.h"

// Sets all nine entries of the 3x3 identity.
void matrixSetIdentity(f32 m[9]);

// out = a * b for 3x3 matrices; out may alias a or b.
void matrixMultiply(f32 out[9], const f32 a[9], const f32 b[9]);

// 1 when the 2x2 part m0 m4 - m1 m3 is zero (tested in double precision, so the
// two products are exact), not finite, or any of the six affine entries is
// not finite. The projective row is not consulted.
i32 matrixIsSingular(const f32 m[9]);

// Inverse of an affine matrix (the projective row is taken as 0, 0, 1).
// Returns 1 and the inverse, or 0 and the identity when matrixIsSingular(m).
i32 matrixInvertAffine(f32 out[9], const f32 m[9]);

// Gauss-Jordan inverse with full pivoting. Returns 1, the inverse and the
// determinant (through det when not null); or 0 and a determinant of 0, in
// which case out holds nothing meaningful. out may alias m.
i32 matrixInvert3x3(f32 out[9], f32* det, const f32 m[9]);
i32 matrixInvert5x5(f32 out[25], f32* det, const f32 m[25]);

// Polar decomposition m = q s, q orthogonal and s symmetric, by the scaled
// Newton iteration. Returns 1 with q, s and the determinant of the last
// inverted iterate (its sign is the sign of det m); returns 0 with *det = 0
// and q, s unwritten when m is singular or the iteration leaves the finite
// range.
i32 matrixPolarDecompose(f32 q[9], f32* det, f32 s[9], const f32 m[9]);

// Eigenvalues (unsorted) and eigenvectors (column k of vectors belongs to
// values[k]) of a symmetric 3x3 matrix. Either output may be null. Returns 1
// when the iteration converged, 0 when it gave up (outputs then hold the last
// iterate).
i32 matrixSymmetricEigen3x3(f32 values[3], f32 vectors[9], const f32 a[9]);

// Implicit QL iteration on the symmetric tridiagonal matrix with diagonal d
// and sub-diagonal e (e[2] must be 0), accumulating the rotations into the
// columns of v. On return d holds the eigenvalues and e is zero. At most
// kMatrixQLMaxIterations sweeps are spent per eigenvalue. Returns 0 when that
// cap was reached or the values are not finite (in the input, in |d| + |e|,
// or in the result), else 1.
constexpr i32 kMatrixQLMaxIterations = 30;
i32 matrixSymmetricQL(f32 v[9], f32 d[3], f32 e[3]);

// Scale factors of the 2x2 part of m: out0 and out1 are its singular values
// and out2 that of the unit third axis (1, or within rounding of it). Without shear or rotation the diagonal is taken as it stands
// (so the values may be negative; callers take absolute values). A 2x2 part
// with a non-finite entry, or a sheared or rotated one that cannot be
// decomposed (singular, or beyond the float range), gives (0, 0, 0).
void matrixScaleFactors(f32 out[3], const f32 m[9]);

// 1 when the 2x2 part is a rotation by a multiple of 90 degrees, each entry
// within 2^-23 of its target.
i32 matrixIsOrthoRotation(const f32 m[9]);
// 1 when both translations m[2] and m[5] lie within 1/32 of the whole
// number toward zero (3.01 and -3.01 pass, 2.99 fails): a draw samples at
// texel centres, and the truncated translation is the nearest whole offset.
i32 matrixTranslationIsWholePixel(const f32 m[9]);

// Bits of MatrixDerived::flags.
enum MatrixFlags : u32 {
  kMatrixScaleStale = 1u << 0,    // scale factors must be recomputed
  kMatrixInverseStale = 1u << 1,  // inverse and the singular bit must be recomputed
  kMatrixSingular = 1u << 2,      // the 2x2 part is singular (valid while not stale)
};

// A matrix's lazily derived values.
struct MatrixDerived {
  f32 inverse[9];
  f32 scaleFactors[2];
  u32 flags;
};

// Sets a derived record to the values of the identity matrix: identity
// inverse, scale factors (1, 1), nothing stale.
void matrixDerivedInit(MatrixDerived* derived);

// The matrix of one draw with its derived data.
struct DrawTransform {
  f32* matrix;        // row-major 3x3
  f32* inverse;       // in the matrix's derived record
  f32* scaleFactors;  // in the matrix's derived record
  u32 flags;          // copy of the derived flags (bit 2: singular), stored back after the draw
  i32 affine;         // 1 when the last row is (0, 0, m8)
};
