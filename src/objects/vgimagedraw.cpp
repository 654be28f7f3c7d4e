// Drawing an image object: the draw transform, the device quad, clip
// layers, scissor and dirty rectangles and the resolved image state, handed
// to the back end.
#include "objects/vgimagedraw.h"

#include <cmath>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/cpxprimitives.h"
#include "backend/drawing_surface.h"
#include "backend/image_draw.h"
#include "backend/primitives.h"
#include "objects/vgcliplayers.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgmatrix.h"
#include "objects/vgpaintstate.h"

namespace {

constexpr f32 kAffineTolerance = 1.1920929e-7f;  // 2^-23

// The last row is (0, 0, 1) within 2^-23: the copies and the affine fillers
// use m0..m5 as they stand, so a row (0, 0, m8) with m8 away from 1 (which
// divides the whole picture by m8) is drawn as projective.
i32 matrixLastRowIsAffine(const f32 m[9]) {
  return std::fabs(m[6]) <= kAffineTolerance && std::fabs(m[7]) <= kAffineTolerance &&
                 std::fabs(m[8] - 1.0f) <= kAffineTolerance
             ? 1
             : 0;
}

// Clamps the quad's box to the surface. 0 when nothing of it is left.
i32 imageBoxClamp(ImageDrawQuad* quad, const DrawingSurface* s) {
  AABox& b = quad->box;
  quad->clamped = 0;
  if (b.minX < 0) {
    b.minX = 0;
    quad->clamped = 1;
  }
  if (b.minY < 0) {
    b.minY = 0;
    quad->clamped = 1;
  }
  if (b.maxX > s->width) {
    b.maxX = s->width;
    quad->clamped = 1;
  }
  if (b.maxY > s->height) {
    b.maxY = s->height;
    quad->clamped = 1;
  }
  return b.maxX > b.minX && b.maxY > b.minY && b.minX < s->width && b.minY < s->height ? 1 : 0;
}

}  // namespace

i32 imageDrawTransformed(Context* c, DrawingSurface* s, DrawTransform* transform, ImageObject* image) {
  ImageDrawQuad quad;
  if (!imageDeviceQuad(&quad.box, quad.corners, image->texels.width, image->texels.height, transform)) return 1;
  if (!imageBoxClamp(&quad, s)) return 1;

  if (c->clipping) {
    if (!clipLayersPrepare(c, s)) return 0;
    if (s->clip.clipEmpty) return 1;
  }
  i32 nothing = 0;
  if (!cpxDrawScissorAndDirty(c, s, quad.box, &nothing)) return 0;
  if (nothing) return 1;

  PaintDrawState state;
  if (!paintDrawStatePrepareImage(&state, c, s, transform, image)) return 0;
  return cpxDrawImage(c, s, &state, quad, c->fillBlendMode == VG_BLEND_CLEAR_BRL ? 1 : 0);
}

i32 imageDraw(Context* context, DrawingSurface* surface, ImageObject* image) {
  matricesUpdate(context);
  MatrixDerived* derived = &context->matrixDerived[kMatrixImageUserToSurface];
  f32* matrix = context->matrices[kMatrixImageUserToSurface];
  DrawTransform transform{matrix, derived->inverse, derived->scaleFactors, derived->flags,
                          matrixLastRowIsAffine(matrix)};
  const i32 result = imageDrawTransformed(context, surface, &transform, image);
  derived->flags = transform.flags;
  return result;
}
