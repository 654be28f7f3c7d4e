// The matrix entry points and the lazily derived inverses and scale factors.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "objects/vgcontext.h"
#include "objects/vgmatrix.h"
#include "test_support.h"

namespace {

using MatrixApiTest = CurrentContextTest;
using MatrixNoContextTest = NoLeakTest;

// The 3x3 identity as nine floats. Because it is symmetric, it reads the same in column or row
// order, so it serves for vgGetMatrix results as well as for the stored inverses and products
// compared below.
constexpr VGfloat kIdentityColumns[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Switches which of the context's matrices the vg* matrix calls act on, by calling
// contextSetMatrixMode on the current context.
void setMode(i32 mode) { contextSetMatrixMode(ctx(), mode); }

// Reads the current matrix back through vgGetMatrix, which returns it in column order, and
// compares all nine entries. A tolerance of 0 demands exact equality, which the sanitised values
// such as FLT_MAX rely on.
void expectMatrix(const VGfloat expected[9], f32 tolerance) {
  VGfloat m[9];
  vgGetMatrix(m);
  for (int i = 0; i < 9; ++i) {
    if (tolerance == 0.0f) {
      EXPECT_EQ(m[i], expected[i]) << "entry " << i;
    } else {
      EXPECT_NEAR(m[i], expected[i], tolerance) << "entry " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Building and reading back the current matrix

struct ReadbackRow {
  const char* name;
  // Runs after the loop has reset the current matrix to identity, so each row starts from the same
  // state.
  std::function<void()> apply;
  VGfloat expected[9];  // column order, as vgGetMatrix returns it
  // Zero means exact comparison; only rows whose trigonometry rounds use a nonzero bound.
  f32 tolerance;
};

// Each row starts from identity in the fixture's starting mode, applies its operations and checks
// the nine read-back entries. Entries 6 and 7 hold the translation, and entries 2, 5 and 8 the
// projective row.
TEST_F(MatrixApiTest, OperationsReadBackInColumnOrder) {
  // In float arithmetic the cosine of 90 degrees comes out as a tiny nonzero value rather than 0,
  // so the rotate row expects this same value on its diagonal and can still compare exactly.
  const f32 c90 = std::cos(90.0f * 0.017453292f);
  const ReadbackRow rows[] = {
      {"identity at creation", [] {}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
      {"translate (5, 7)", [] { vgTranslate(5, 7); }, {1, 0, 0, 0, 1, 0, 5, 7, 1}, 0},
      {"scale then translate",
       [] {
         // Each operation multiplies onto the right of the current matrix, so the later translate
         // is scaled: (1, 1) becomes the translation (2, 3) while the diagonal stays (2, 3).
         vgScale(2, 3);
         vgTranslate(1, 1);
       },
       {2, 0, 0, 0, 3, 0, 2, 3, 1},
       0},
      {"shear (1, 0.5)", [] { vgShear(1, 0.5f); }, {1, 0.5f, 0, 1, 1, 0, 0, 0, 1}, 0},
      {"rotate 90", [] { vgRotate(90); }, {c90, 1, 0, -1, c90, 0, 0, 0, 1}, 0},
      {"translate then rotate keeps the translation",
       [] {
         // The rotation comes after the translation column is set, so it turns only the linear
         // part to -1 on the diagonal and leaves (3, 4) in place. The small tolerance absorbs the
         // rounding of the 180-degree sine and cosine.
         vgTranslate(3, 4);
         vgRotate(180);
       },
       {-1, 0, 0, 0, -1, 0, 3, 4, 1},
       1e-6f},
      {"load then multiply",
       [] {
         const VGfloat a[9] = {2, 0, 0, 0, 3, 0, 10, 20, 1};  // scale, then move
         const VGfloat b[9] = {0, 1, 0, -1, 0, 0, 1, 2, 1};   // rotate 90 + move
         vgLoadMatrix(a);
         vgMultMatrix(b);
       },
       // [[2,0,10],[0,3,20]] * [[0,-1,1],[1,0,2]] = [[0,-2,12],[3,0,26]]
       {0, 3, 0, -2, 0, 0, 12, 26, 1},
       0},
      {"NaN translates by zero", [] { vgTranslate(NAN, 3); }, {1, 0, 0, 0, 1, 0, 0, 3, 1}, 0},
      {"infinity translates by FLT_MAX",
       [] { vgTranslate(INFINITY, -INFINITY); },
       {1, 0, 0, 0, 1, 0, FLT_MAX, -FLT_MAX, 1},
       0},
      {"NaN scale is zero", [] { vgScale(NAN, 2); }, {0, 0, 0, 0, 2, 0, 0, 0, 1}, 0},
      {"NaN rotation is none", [] { vgRotate(NAN); }, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
      {"NaN shear is none", [] { vgShear(NAN, NAN); }, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
      {"load identity forgets everything",
       [] {
         // A shear and a translate come first, so the reset has something to undo.
         vgShear(1, 2);
         vgTranslate(4, 4);
         vgLoadIdentity();
       },
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       0},
  };
  // Every row resets to identity before applying, so rows never build on each other's results.
  for (const ReadbackRow& row : rows) {
    SCOPED_TRACE(row.name);
    vgLoadIdentity();
    row.apply();
    expectMatrix(row.expected, row.tolerance);
    // All operations here are legal, including NaN and infinite arguments, which are sanitised
    // rather than refused.
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
}

struct LoadRow {
  const char* name;
  // The matrix mode the row loads into; it decides whether the projective row of the input
  // survives.
  i32 mode;
  // Column order like vgGetMatrix, so entries 2, 5 and 8 are the projective row w.
  VGfloat input[9];
  VGfloat expected[9];
};

// In every mode but image mode the load replaces the projective row with (0, 0, 1): the input w
// entries 1, 2 and 3 at positions 2, 5 and 8 become 0, 0 and 1, while the other six pass through.
// NaN entries load as 0 and infinities as plus or minus FLT_MAX, in the projective row too when
// image mode keeps it.
TEST_F(MatrixApiTest, LoadMatrixKeepsProjectiveRowOnlyInImageMode) {
  const LoadRow rows[] = {
      {"path mode drops w", VG_MATRIX_PATH_USER_TO_SURFACE, {1, 4, 1, 2, 5, 2, 3, 6, 3}, {1, 4, 0, 2, 5, 0, 3, 6, 1}},
      {"fill paint mode drops w",
       VG_MATRIX_FILL_PAINT_TO_USER,
       {1, 4, 1, 2, 5, 2, 3, 6, 3},
       {1, 4, 0, 2, 5, 0, 3, 6, 1}},
      {"glyph mode drops w", VG_MATRIX_GLYPH_USER_TO_SURFACE, {1, 4, 1, 2, 5, 2, 3, 6, 3}, {1, 4, 0, 2, 5, 0, 3, 6, 1}},
      {"clip mode drops w",
       VG_MATRIX_CLIP_USER_TO_SURFACE_BRL,
       {1, 4, 1, 2, 5, 2, 3, 6, 3},
       {1, 4, 0, 2, 5, 0, 3, 6, 1}},
      {"image mode keeps w", VG_MATRIX_IMAGE_USER_TO_SURFACE, {1, 4, 1, 2, 5, 2, 3, 6, 3}, {1, 4, 1, 2, 5, 2, 3, 6, 3}},
      {"NaN and infinities are sanitised",
       VG_MATRIX_PATH_USER_TO_SURFACE,
       {NAN, INFINITY, NAN, -INFINITY, 1, NAN, 0, NAN, NAN},
       {0, FLT_MAX, 0, -FLT_MAX, 1, 0, 0, 0, 1}},
      {"projective entries are sanitised too",
       VG_MATRIX_IMAGE_USER_TO_SURFACE,
       {1, 0, NAN, 0, 1, INFINITY, 0, 0, -INFINITY},
       {1, 0, 0, 0, 1, FLT_MAX, 0, 0, -FLT_MAX}},
  };
  for (const LoadRow& row : rows) {
    SCOPED_TRACE(row.name);
    setMode(row.mode);
    vgLoadMatrix(row.input);
    expectMatrix(row.expected, 0.0f);
    // Sanitising counts as success, so no error is raised.
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
}

// Before setMode the fixture's starting mode is affine, so the operand's projective row (0.5,
// 0.25, 4) is ignored. Identity times the operand leaves only its translation (2, 3) and a bottom
// row of (0, 0, 1).
TEST_F(MatrixApiTest, MultMatrixIgnoresProjectiveOperandRowInAffineModes) {
  const VGfloat operand[9] = {1, 0, 0.5f, 0, 1, 0.25f, 2, 3, 4};
  vgMultMatrix(operand);
  const VGfloat affine[9] = {1, 0, 0, 0, 1, 0, 2, 3, 1};
  expectMatrix(affine, 0.0f);

  // Image mode has its own matrix, still at identity, so the product equals the full operand,
  // projective row included.
  setMode(VG_MATRIX_IMAGE_USER_TO_SURFACE);
  vgMultMatrix(operand);
  expectMatrix(operand, 0.0f);
}

struct ProjectiveRow {
  const char* name;
  std::function<void()> apply;
  // The expected column-order result after the row's operation is applied to the start matrix.
  VGfloat expected[9];
};

// With w0 = 0.5 at entry 2, translate (2, 0) adds w0 times 2 to w2, giving 1 + 1 = 2. Scale (2, 1)
// doubles column 0, turning a0 into 2 and w0 into 1. Shear (2, 0) adds 2 times column 0 (1, 0,
// 0.5) to column 1 (0, 1, 0), giving (2, 1, 1).
TEST_F(MatrixApiTest, ProjectiveRowFollowsTranslateAndScale) {
  // (w0, w1, w2) = (0.5, 0, 1): a2 = w0, a5 = w1, a8 = w2.
  const VGfloat start[9] = {1, 0, 0.5f, 0, 1, 0, 0, 0, 1};
  const ProjectiveRow rows[] = {
      {"translate (2, 0) adds w0 * 2 to w2", [] { vgTranslate(2, 0); }, {1, 0, 0.5f, 0, 1, 0, 2, 0, 2}},
      {"scale (2, 1) doubles w0", [] { vgScale(2, 1); }, {2, 0, 1, 0, 1, 0, 0, 0, 1}},
      {"shear (2, 0) carries w0 into w1", [] { vgShear(2, 0); }, {1, 0, 0.5f, 2, 1, 1, 0, 0, 1}},
  };
  // Only image mode keeps a projective row, so these rows would lose w in any other mode.
  setMode(VG_MATRIX_IMAGE_USER_TO_SURFACE);
  for (const ProjectiveRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Reloaded for each row, since each operation changes the matrix in place.
    vgLoadMatrix(start);
    row.apply();
    expectMatrix(row.expected, 0.0f);
  }
}

// ---------------------------------------------------------------------------
// Refused arrays

struct BadPointerRow {
  const char* name;
  // Gets a pointer one byte into an 8-byte-aligned buffer; the null rows ignore it.
  std::function<void(unsigned char* misaligned)> call;
};

// A null or misaligned matrix array makes load, multiply and get raise VG_ILLEGAL_ARGUMENT_ERROR.
// The matrix, its derived flags and the array bytes must all stay untouched.
TEST_F(MatrixApiTest, NullOrMisalignedArrayIsRefusedAndChangesNothing) {
  // Aligned to 8 so that buffer + 1 is sure not to be float-aligned.
  alignas(8) unsigned char buffer[64];
  // A fixed nonzero pattern, so that any write through the pointer shows up in the memcmp below.
  for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = 0x40;  // 3.0039 as floats
  unsigned char* misaligned = buffer + 1;
  const BadPointerRow rows[] = {
      {"load null", [](unsigned char*) { vgLoadMatrix(nullptr); }},
      {"load misaligned", [](unsigned char* p) { vgLoadMatrix(reinterpret_cast<const VGfloat*>(p)); }},
      {"multiply null", [](unsigned char*) { vgMultMatrix(nullptr); }},
      {"multiply misaligned", [](unsigned char* p) { vgMultMatrix(reinterpret_cast<const VGfloat*>(p)); }},
      {"get null", [](unsigned char*) { vgGetMatrix(nullptr); }},
      {"get misaligned", [](unsigned char* p) { vgGetMatrix(reinterpret_cast<VGfloat*>(p)); }},
  };
  Context* ctx = ::ctx();
  for (const BadPointerRow& row : rows) {
    SCOPED_TRACE(row.name);
    vgLoadIdentity();
    vgTranslate(5, 7);
    // Clears the stale bits the translate set, so any bit a refused call sets shows up in the
    // flags check.
    matricesUpdate(ctx);
    unsigned char before[sizeof buffer];
    std::memcpy(before, buffer, sizeof buffer);
    row.call(misaligned);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
    EXPECT_EQ(*ctx->currentFlags, 0u) << "nothing marked stale";
    const VGfloat expected[9] = {1, 0, 0, 0, 1, 0, 5, 7, 1};
    expectMatrix(expected, 0.0f);
    // Also covers the get rows: a refused vgGetMatrix must not write into the misaligned array.
    EXPECT_EQ(std::memcmp(before, buffer, sizeof buffer), 0) << "array written";
  }
}

// The null load sets the error, and the valid load in between does not clear it. The first
// vgGetError returns the error and resets the state to VG_NO_ERROR.
TEST_F(MatrixApiTest, FirstErrorStaysPending) {
  vgLoadMatrix(nullptr);
  const VGfloat good[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  vgLoadMatrix(good);
  vgGetMatrix(nullptr);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// With no current context every matrix call returns without effect. vgGetMatrix leaves the 7s in
// place, the null load raises no illegal-argument error, and only VG_NO_CONTEXT_ERROR is pending.
TEST_F(MatrixNoContextTest, EntryPointsDoNothingWithoutCurrentContext) {
  VGfloat m[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  vgLoadIdentity();
  vgLoadMatrix(m);
  vgLoadMatrix(nullptr);
  vgMultMatrix(m);
  vgTranslate(1, 2);
  vgScale(1, 2);
  vgShear(1, 2);
  vgRotate(30);
  vgGetMatrix(m);
  for (VGfloat v : m) EXPECT_EQ(v, 7.0f);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

// ---------------------------------------------------------------------------
// Derived values

TEST_F(MatrixApiTest, ScaleKeepsFactorsWithoutRecomputation) {
  Context* ctx = ::ctx();
  // A scale keeps the scale factors current in place: they become the absolute values 2 and 3, and
  // the stale bit stays clear without any matricesUpdate.
  vgScale(2, -3);
  EXPECT_EQ(*ctx->currentFlags & kMatrixScaleStale, 0u);
  EXPECT_EQ(ctx->currentScaleFactors[0], 2.0f);
  EXPECT_EQ(ctx->currentScaleFactors[1], 3.0f);
  // A rotation leaves the singular values unchanged, so the factors stay 2 and 3 without being
  // marked stale.
  vgRotate(90);
  EXPECT_EQ(*ctx->currentFlags & kMatrixScaleStale, 0u);
  EXPECT_EQ(ctx->currentScaleFactors[0], 2.0f);
  EXPECT_EQ(ctx->currentScaleFactors[1], 3.0f);
  // The translate does not touch the linear part, so after the update the factors are still 2 and
  // 3.
  vgTranslate(10, 10);
  matricesUpdate(ctx);
  EXPECT_EQ(ctx->currentScaleFactors[0], 2.0f);
  EXPECT_EQ(ctx->currentScaleFactors[1], 3.0f);
}

struct ScaleFactorRow {
  const char* name;
  std::function<void()> apply;
  // The expected larger singular value. The stored factors come in no fixed order, so the test
  // sorts them before comparing.
  f32 larger;
  f32 smaller;
};

// After matricesUpdate the two scale factors are the singular values of the linear part, whatever
// operations built it.
TEST_F(MatrixApiTest, ScaleFactorsAfterUpdateAreTheSingularValues) {
  const ScaleFactorRow rows[] = {
      // [[4c, -16s], [s, 4c]] for 30 degrees.
      {"scale after rotation",
       [] {
         // For the product in the comment above at 30 degrees, the determinant is 12 + 4 = 16 and
         // the squared entries sum to 88.25. So the singular values sum to sqrt(120.25) and differ
         // by sqrt(56.25) = 7.5, giving about 9.233 and 1.733.
         vgScale(4, 1);
         vgRotate(30);
         vgScale(1, 4);
       },
       9.2329f, 1.7329f},
      {"uniform scale after rotation",
       [] {
         // A rotation times a uniform scale has both singular values equal to that scale, here 2.
         vgRotate(30);
         vgScale(2, 2);
       },
       2.0f, 2.0f},
      {"scale after a stale load",
       [] {
         // The load leaves the factors stale, so the scale (5, 7) cannot build on them. The update
         // must derive 2 * 5 = 10 and 3 * 7 = 21 from the matrix itself.
         const VGfloat a[9] = {2, 0, 0, 0, 3, 0, 0, 0, 1};
         vgLoadMatrix(a);
         vgScale(5, 7);
       },
       21.0f, 10.0f},
      {"shear", [] { vgShear(1, 0); }, 1.6180340f, 0.6180340f},
      {"multiply by a rotation",
       [] {
         vgScale(3, 1);
         // A rotation with cosine 0.6 and sine 0.8 is orthonormal, so the singular values 3 and 1
         // of the scale survive the multiply.
         const VGfloat r[9] = {0.6f, 0.8f, 0, -0.8f, 0.6f, 0, 0, 0, 1};
         vgMultMatrix(r);
       },
       3.0f, 1.0f},
  };
  Context* ctx = ::ctx();
  for (const ScaleFactorRow& row : rows) {
    SCOPED_TRACE(row.name);
    vgLoadIdentity();
    row.apply();
    matricesUpdate(ctx);
    // A regular matrix has no bit set once both derived values are fresh.
    EXPECT_EQ(*ctx->currentFlags, 0u);
    f32 a = ctx->currentScaleFactors[0];
    f32 b = ctx->currentScaleFactors[1];
    if (a < b) std::swap(a, b);
    EXPECT_NEAR(a, row.larger, 1e-4f);
    EXPECT_NEAR(b, row.smaller, 1e-4f);
  }
}

struct SingularRow {
  const char* name;
  std::function<void()> apply;
};

// When the linear part has no inverse, the update sets only kMatrixSingular, zeroes both scale
// factors and stores identity as the inverse. vgLoadIdentity then restores flags 0 and factors 1
// directly, with no further update.
TEST_F(MatrixApiTest, SingularMatricesAreMarkedWithZeroScale) {
  const SingularRow rows[] = {
      {"shear (1, 1)", [] { vgShear(1, 1); }},
      {"all ones",
       [] {
         // Every column is equal, so the determinant is 0.
         const VGfloat ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
         vgLoadMatrix(ones);
       }},
      // The in-place update would leave (0, 1) here.
      {"scale (0, 1)", [] { vgScale(0, 1); }},
      {"NaN scale", [] { vgScale(NAN, NAN); }},
      {"scale overflows",
       [] {
         // The second scale multiplies FLT_MAX by FLT_MAX, which overflows float, and the update
         // treats the result as singular.
         vgScale(FLT_MAX, 1);
         vgScale(FLT_MAX, 1);
       }},
  };
  Context* ctx = ::ctx();
  for (const SingularRow& row : rows) {
    SCOPED_TRACE(row.name);
    vgLoadIdentity();
    row.apply();
    matricesUpdate(ctx);
    // The update clears the stale bits and leaves only the singular bit.
    EXPECT_EQ(*ctx->currentFlags, static_cast<u32>(kMatrixSingular));
    EXPECT_EQ(ctx->currentScaleFactors[0], 0.0f);
    EXPECT_EQ(ctx->currentScaleFactors[1], 0.0f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ctx->currentInverse[i], kIdentityColumns[i]) << i;
    vgLoadIdentity();
    EXPECT_EQ(*ctx->currentFlags, 0u);
    EXPECT_EQ(ctx->currentScaleFactors[0], 1.0f);
    EXPECT_EQ(ctx->currentScaleFactors[1], 1.0f);
  }
}

// Each affine mode is loaded with a matrix of determinant 2 * 3 + 1 = 7, and image mode with a
// projective one. A single matricesUpdate must invert every stale mode so that matrix times
// inverse is the identity.
TEST_F(MatrixApiTest, UpdateInvertsEachStaleModeWithItsOwnKind) {
  Context* ctx = ::ctx();
  const VGfloat affine[9] = {2, 1, 0, -1, 3, 0, 5, 7, 1};
  const VGfloat projective[9] = {2, 1, 0.25f, -1, 3, 0.5f, 5, 7, 2};
  // Covers every mode whose VG_MATRIX_* value lies between the path and glyph constants, stepping
  // by one.
  for (i32 mode = VG_MATRIX_PATH_USER_TO_SURFACE; mode <= VG_MATRIX_GLYPH_USER_TO_SURFACE; ++mode) {
    setMode(mode);
    vgLoadMatrix(mode == VG_MATRIX_IMAGE_USER_TO_SURFACE ? projective : affine);
    // A load marks both derived values stale at once.
    EXPECT_EQ(*ctx->currentFlags, static_cast<u32>(kMatrixScaleStale | kMatrixInverseStale));
  }
  matricesUpdate(ctx);
  for (i32 k = kMatrixPathUserToSurface; k <= kMatrixGlyphUserToSurface; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ctx->matrixDerived[k].flags, 0u);
    f32 product[9];
    // The product is compared with the identity only to within 1e-5, since the inverses are
    // computed in float.
    matrixMultiply(product, ctx->matrices[k], ctx->matrixDerived[k].inverse);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(product[i], kIdentityColumns[i], 1e-5f) << i;
  }
  // The clip matrix is refreshed only by its own push.
  EXPECT_EQ(ctx->matrixDerived[kMatrixClipUserToSurface].flags, 0u);
  // Loading the clip matrix marks it stale, and matricesUpdate leaves both bits set because it
  // does not refresh the clip matrix.
  setMode(VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);
  vgLoadMatrix(affine);
  matricesUpdate(ctx);
  EXPECT_EQ(ctx->matrixDerived[kMatrixClipUserToSurface].flags,
            static_cast<u32>(kMatrixScaleStale | kMatrixInverseStale));
}

TEST_F(MatrixApiTest, UpdateLeavesFreshModesAlone) {
  Context* ctx = ::ctx();
  setMode(VG_MATRIX_FILL_PAINT_TO_USER);
  // Only the fill paint matrix is marked stale here.
  vgTranslate(1, 1);
  // A sentinel in a mode nothing changed must survive the update.
  ctx->matrixDerived[kMatrixStrokePaintToUser].inverse[2] = 42.0f;
  ctx->matrixDerived[kMatrixStrokePaintToUser].scaleFactors[0] = 42.0f;
  // The update must skip modes without stale bits and keep their derived values, the 42 sentinels
  // included.
  matricesUpdate(ctx);
  EXPECT_EQ(ctx->matrixDerived[kMatrixStrokePaintToUser].inverse[2], 42.0f);
  EXPECT_EQ(ctx->matrixDerived[kMatrixStrokePaintToUser].scaleFactors[0], 42.0f);
  // The inverse of translate (1, 1) holds -1 at index 2, which is its x translation in the stored
  // layout.
  EXPECT_EQ(ctx->matrixDerived[kMatrixFillPaintToUser].inverse[2], -1.0f);
}

// matrixClipRefresh sets the singular bit and the scale factors of the clip matrix but never
// writes its inverse.
TEST_F(MatrixApiTest, ClipRefreshComputesSingularBitAndScaleOnly) {
  Context* ctx = ::ctx();
  MatrixDerived* clip = &ctx->matrixDerived[kMatrixClipUserToSurface];
  setMode(VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);

  // Shear (1, 1) has determinant 1 - 1 = 0, so the refresh marks it singular with zero factors.
  vgShear(1, 1);
  matrixClipRefresh(ctx);
  EXPECT_EQ(clip->flags, static_cast<u32>(kMatrixSingular));
  EXPECT_EQ(clip->scaleFactors[0], 0.0f);
  EXPECT_EQ(clip->scaleFactors[1], 0.0f);

  vgLoadIdentity();
  vgRotate(30);
  // Rotation and translation do not change singular values, so the factors are the scale's 2 and
  // 5.
  vgScale(2, 5);
  vgTranslate(100, 100);
  clip->inverse[0] = 42.0f;  // never computed for the clip matrix
  matrixClipRefresh(ctx);
  EXPECT_EQ(clip->flags, 0u);
  EXPECT_EQ(clip->inverse[0], 42.0f);
  f32 a = clip->scaleFactors[0], b = clip->scaleFactors[1];
  if (a < b) std::swap(a, b);
  EXPECT_NEAR(a, 5.0f, 1e-5f);
  EXPECT_NEAR(b, 2.0f, 1e-5f);
}

// The six modes are listed in the order of the context's matrix slots. Selecting a mode points the
// current matrix, inverse, scale factors and flags at slot i.
TEST_F(MatrixApiTest, ModesKeepSeparateMatrices) {
  Context* ctx = ::ctx();
  const i32 modes[] = {VG_MATRIX_PATH_USER_TO_SURFACE,  VG_MATRIX_IMAGE_USER_TO_SURFACE,
                       VG_MATRIX_FILL_PAINT_TO_USER,    VG_MATRIX_STROKE_PAINT_TO_USER,
                       VG_MATRIX_GLYPH_USER_TO_SURFACE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL};
  for (int i = 0; i < 6; ++i) {
    setMode(modes[i]);
    EXPECT_EQ(ctx->matrixMode, modes[i]);
    EXPECT_EQ(ctx->currentMatrix, ctx->matrices[i]);
    EXPECT_EQ(ctx->currentInverse, ctx->matrixDerived[i].inverse);
    EXPECT_EQ(ctx->currentScaleFactors, ctx->matrixDerived[i].scaleFactors);
    EXPECT_EQ(ctx->currentFlags, &ctx->matrixDerived[i].flags);
    // Mode i gets translation (i + 1, 10 * (i + 1)), so each slot can be told apart on the way
    // back.
    vgTranslate(static_cast<VGfloat>(i + 1), static_cast<VGfloat>(10 * (i + 1)));
  }
  // Switching back finds each mode's own matrix; nothing was recomputed.
  for (int i = 5; i >= 0; --i) {
    SCOPED_TRACE(i);
    setMode(modes[i]);
    // A translate marks only the inverse stale. With no update in between, that bit is still set
    // when the mode is selected again.
    EXPECT_EQ(*ctx->currentFlags, static_cast<u32>(kMatrixInverseStale));
    const VGfloat expected[9] = {1, 0, 0, 0, 1, 0, static_cast<VGfloat>(i + 1), static_cast<VGfloat>(10 * (i + 1)), 1};
    expectMatrix(expected, 0.0f);
  }
}

// matrixIsOrthoRotation accepts the 90-degree rotation but not 45 degrees, and it rejects a
// uniform scale of 2 too.
TEST_F(MatrixApiTest, RotateNinetyIsAnOrthoRotation) {
  vgRotate(90);
  Context* ctx = ::ctx();
  EXPECT_EQ(matrixIsOrthoRotation(ctx->currentMatrix), 1);
  // -45 after 90 leaves a net rotation of 45 degrees.
  vgRotate(-45);
  EXPECT_EQ(matrixIsOrthoRotation(ctx->currentMatrix), 0);
  vgLoadIdentity();
  vgScale(2, 2);
  EXPECT_EQ(matrixIsOrthoRotation(ctx->currentMatrix), 0);
}

}  // namespace
