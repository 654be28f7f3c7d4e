// The entry points of vgmatrix.
#include <cmath>
#include <cstdint>
#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/vgmatrix.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"

namespace {

// pi/180 rounded to single precision.
constexpr f32 kDegreesToRadians = 0.017453292f;

// Below this an off-diagonal entry counts as no shear or rotation.
constexpr f32 kNoShearEpsilon = 1.1920929e-7f;  // 2^-23

i32 pointerIsBadArray(const void* pointer) { return pointer == nullptr || pointerMisaligned(pointer); }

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

i32 contextMatrixIsProjective(const Context* context) { return context->matrixMode == VG_MATRIX_IMAGE_USER_TO_SURFACE; }

}  // namespace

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
  if (!(*flags & kMatrixScaleStale) && std::fabs(cur[1]) <= kNoShearEpsilon && std::fabs(cur[3]) <= kNoShearEpsilon) {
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
