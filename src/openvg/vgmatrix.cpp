#include "openvg/vgmatrix.h"

#include <cmath>
#include <cstdint>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "openvg/registry.h"
#include "openvg/vgcontext.h"

namespace {

// Below this an off-diagonal entry counts as no shear or rotation.
constexpr f32 kNoShearEpsilon = 1.1920929e-7f;  // 2^-23
// pi/180 rounded to single precision.
constexpr f32 kDegreesToRadians = 0.017453292f;

i32 pointerIsBadArray(const void* pointer) {
  return pointer == nullptr || (reinterpret_cast<uintptr_t>(pointer) & 3u) != 0;
}

// Builds a row-major matrix from the application's column-order array.
// Affine modes never read the projective entries a2, a5, a8.
void matrixFromColumnOrder(f32 out[9], const VGfloat* a, i32 projective) {
  out[0] = floatSanitize(a[0]);
  out[1] = floatSanitize(a[3]);
  out[2] = floatSanitize(a[6]);
  out[3] = floatSanitize(a[1]);
  out[4] = floatSanitize(a[4]);
  out[5] = floatSanitize(a[7]);
  if (projective) {
    out[6] = floatSanitize(a[2]);
    out[7] = floatSanitize(a[5]);
    out[8] = floatSanitize(a[8]);
  } else {
    out[6] = 0.0f;
    out[7] = 0.0f;
    out[8] = 1.0f;
  }
}

i32 contextMatrixIsProjective(const Context* context) {
  return context->matrixMode == VG_MATRIX_IMAGE_USER_TO_SURFACE;
}

// Step two of a refresh: the scale factors of a matrix whose singular bit is
// up to date.
void matrixDerivedRefreshScale(MatrixDerived* derived, const f32 m[9]) {
  if (!(derived->flags & kMatrixScaleStale)) return;
  if (derived->flags & kMatrixSingular) {
    derived->scaleFactors[0] = 0.0f;
    derived->scaleFactors[1] = 0.0f;
  } else {
    f32 factors[3];
    matrixScaleFactors(factors, m);
    derived->scaleFactors[0] = std::fabs(factors[0]);
    derived->scaleFactors[1] = std::fabs(factors[1]);
  }
  derived->flags &= ~kMatrixScaleStale;
}

// A matrix just found singular must read (0, 0) scale factors even when
// vgScale kept them up to date in place, so the singular verdict also marks
// them stale.
void matrixDerivedMarkSingular(MatrixDerived* derived) {
  derived->flags |= kMatrixSingular | kMatrixScaleStale;
}

}  // namespace

void contextSetMatrixMode(Context* context, i32 mode) {
  i32 k = mode - VG_MATRIX_PATH_USER_TO_SURFACE;
  context->matrixMode = mode;
  context->currentMatrix = context->matrices[k];
  context->currentInverse = context->matrixDerived[k].inverse;
  context->currentScaleFactors = context->matrixDerived[k].scaleFactors;
  context->currentFlags = &context->matrixDerived[k].flags;
}

void matricesUpdate(Context* context) {
  for (i32 k = kMatrixPathUserToSurface; k <= kMatrixGlyphUserToSurface; ++k) {
    MatrixDerived* derived = &context->matrixDerived[k];
    if (!(derived->flags & kMatrixInverseStale)) continue;
    // Only the image matrix may carry a projective row.
    i32 ok = k == kMatrixImageUserToSurface
                 ? matrixInvert3x3(derived->inverse, nullptr, context->matrices[k])
                 : matrixInvertAffine(derived->inverse, context->matrices[k]);
    derived->flags &= ~(kMatrixInverseStale | kMatrixSingular);
    if (!ok) matrixDerivedMarkSingular(derived);
  }
  for (i32 k = kMatrixPathUserToSurface; k <= kMatrixGlyphUserToSurface; ++k) {
    matrixDerivedRefreshScale(&context->matrixDerived[k], context->matrices[k]);
  }
}

void matrixClipRefresh(Context* context) {
  MatrixDerived* derived = &context->matrixDerived[kMatrixClipUserToSurface];
  const f32* m = context->matrices[kMatrixClipUserToSurface];
  if (derived->flags & kMatrixInverseStale) {
    derived->flags &= ~(kMatrixInverseStale | kMatrixSingular);
    if (matrixIsSingular(m)) matrixDerivedMarkSingular(derived);
  }
  matrixDerivedRefreshScale(derived, m);
}

extern "C" {

VG_API_CALL void VG_API_ENTRY vgLoadIdentity(void) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  matrixSetIdentity(ctx->currentMatrix);
  matrixSetIdentity(ctx->currentInverse);
  ctx->currentScaleFactors[0] = 1.0f;
  ctx->currentScaleFactors[1] = 1.0f;
  *ctx->currentFlags = 0;
}

VG_API_CALL void VG_API_ENTRY vgLoadMatrix(const VGfloat* m) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  if (pointerIsBadArray(m)) {
    contextSetError(ctx, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  matrixFromColumnOrder(ctx->currentMatrix, m, contextMatrixIsProjective(ctx));
  *ctx->currentFlags |= kMatrixScaleStale | kMatrixInverseStale;
}

VG_API_CALL void VG_API_ENTRY vgGetMatrix(VGfloat* m) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  if (pointerIsBadArray(m)) {
    contextSetError(ctx, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  const f32* cur = ctx->currentMatrix;
  m[0] = cur[0];
  m[1] = cur[3];
  m[2] = cur[6];
  m[3] = cur[1];
  m[4] = cur[4];
  m[5] = cur[7];
  m[6] = cur[2];
  m[7] = cur[5];
  m[8] = cur[8];
}

VG_API_CALL void VG_API_ENTRY vgMultMatrix(const VGfloat* m) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  if (pointerIsBadArray(m)) {
    contextSetError(ctx, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  i32 projective = contextMatrixIsProjective(ctx);
  f32 operand[9];
  matrixFromColumnOrder(operand, m, projective);
  f32* cur = ctx->currentMatrix;
  matrixMultiply(cur, cur, operand);
  if (!projective) {
    // Exact already for finite entries; an overflowed matrix must not leak
    // NaN into the row every affine mode keeps at (0, 0, 1).
    cur[6] = 0.0f;
    cur[7] = 0.0f;
    cur[8] = 1.0f;
  }
  *ctx->currentFlags |= kMatrixScaleStale | kMatrixInverseStale;
}

VG_API_CALL void VG_API_ENTRY vgTranslate(VGfloat tx, VGfloat ty) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  tx = floatSanitize(tx);
  ty = floatSanitize(ty);
  f32* cur = ctx->currentMatrix;
  cur[2] += cur[0] * tx + cur[1] * ty;
  cur[5] += cur[3] * tx + cur[4] * ty;
  cur[8] += cur[6] * tx + cur[7] * ty;
  // A translation leaves the scale factors as they are.
  *ctx->currentFlags |= kMatrixInverseStale;
}

VG_API_CALL void VG_API_ENTRY vgScale(VGfloat sx, VGfloat sy) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  sx = floatSanitize(sx);
  sy = floatSanitize(sy);
  f32* cur = ctx->currentMatrix;
  u32* flags = ctx->currentFlags;
  // Scaling the axes of a matrix without rotation or shear scales its
  // singular values by |sx| and |sy|; once the matrix is rotated or sheared
  // the axes no longer line up and only a recomputation gives the truth.
  if (!(*flags & kMatrixScaleStale) && std::fabs(cur[1]) <= kNoShearEpsilon &&
      std::fabs(cur[3]) <= kNoShearEpsilon) {
    ctx->currentScaleFactors[0] *= std::fabs(sx);
    ctx->currentScaleFactors[1] *= std::fabs(sy);
  } else {
    *flags |= kMatrixScaleStale;
  }
  cur[0] *= sx;
  cur[3] *= sx;
  cur[6] *= sx;
  cur[1] *= sy;
  cur[4] *= sy;
  cur[7] *= sy;
  *flags |= kMatrixInverseStale;
}

VG_API_CALL void VG_API_ENTRY vgShear(VGfloat shx, VGfloat shy) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  shx = floatSanitize(shx);
  shy = floatSanitize(shy);
  f32* cur = ctx->currentMatrix;
  for (i32 r = 0; r < 3; ++r) {
    f32 p = cur[r * 3 + 0];
    f32 q = cur[r * 3 + 1];
    cur[r * 3 + 0] = p + q * shy;
    cur[r * 3 + 1] = q + p * shx;
  }
  *ctx->currentFlags |= kMatrixScaleStale | kMatrixInverseStale;
}

VG_API_CALL void VG_API_ENTRY vgRotate(VGfloat angle) VG_API_EXIT {
  Context* ctx = contextCurrent();
  if (!ctx) return;
  f32 radians = floatSanitize(angle) * kDegreesToRadians;
  f32 s = std::sin(radians);
  f32 c = std::cos(radians);
  f32* cur = ctx->currentMatrix;
  for (i32 r = 0; r < 3; ++r) {
    f32 p = cur[r * 3 + 0];
    f32 q = cur[r * 3 + 1];
    cur[r * 3 + 0] = p * c + q * s;
    cur[r * 3 + 1] = q * c - p * s;
  }
  // A rotation leaves the singular values, and so the scale factors, alone.
  *ctx->currentFlags |= kMatrixInverseStale;
}

}  // extern "C"
