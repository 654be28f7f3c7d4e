#include "objects/vgmatrix.h"

#include <cmath>
#include <cstdint>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/registry.h"
#include "objects/vgcontext.h"

namespace {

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
void matrixDerivedMarkSingular(MatrixDerived* derived) { derived->flags |= kMatrixSingular | kMatrixScaleStale; }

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
    i32 ok = k == kMatrixImageUserToSurface ? matrixInvert3x3(derived->inverse, nullptr, context->matrices[k])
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
