// vgRenderToMask's worker: a path's fill and stroke into the alpha mask.
#include "objects/vgmaskrender.h"

#include <VG/openvg.h>

#include "backend/cpxprimitives.h"
#include "backend/drawing_surface.h"
#include "backend/mask_render.h"
#include "backend/stroke.h"
#include "fillers/paint_draw_state.h"
#include "objects/vgcontext.h"
#include "objects/vgmatrix.h"
#include "objects/vgpath.h"
#include "objects/vgpathdraw.h"

namespace {

// What a render that covers nothing leaves: no coverage anywhere, so SET
// and INTERSECT clear the whole plane and UNION and SUBTRACT keep it.
i32 maskRenderNothing(DrawingSurface* s, i32 operation) {
  if (operation == VG_SET_MASK || operation == VG_INTERSECT_MASK) maskPlaneFill(s, 0);
  return 1;
}

// One pass (the fill polygons or the stroke outline) into the mask. The
// paint state carries only what the scan conversion reads: the transform,
// the fill rule and the quality; a paint type other than colour keeps the
// scan converters off their opaque solid rows. The first mask write is
// near: from here on a failed render is not repeated.
i32 maskPass(Context* c, DrawingSurface* s, DrawTransform* transform, const GrowableArray<Point2>* points,
             const GrowableArray<u32>* counts, i32 fillRule, i32 operation, const PathDrawBox& box) {
  PaintDrawState state{};
  state.paintType = VG_PAINT_TYPE_RADIAL_GRADIENT;
  state.blendMode = VG_BLEND_SRC;
  state.imageMode = VG_DRAW_IMAGE_NORMAL;
  state.fillRule = fillRule;
  state.renderingQuality = c->renderingQuality;
  state.drawTransform = transform;
  c->drawRetryAllowed = 0;
  return cpxMaskPolygons(c, s, points, counts, &state, operation, box.deviceBox, box.needClip);
}

i32 maskRenderTransformed(Context* c, DrawingSurface* s, DrawTransform* transform, PathObject* path, i32 paintModes,
                          i32 operation) {
  // The stroke's reach widens the box for a square cap at either end.
  PathDrawBox box;
  if (!pathDrawBoxFind(&box, c, s, transform, path, paintModes)) return maskRenderNothing(s, operation);

  u32 slotIndex = 0;
  i32 rebuilt = 0;
  if (!pathDrawFlatten(&slotIndex, &rebuilt, c, s, transform, path, paintModes, box)) return 0;
  FlattenCacheSlot* slot = &path->flattenSlots[slotIndex];

  if (c->scissoring) {
    if (c->scissorDirty && !scissorUpdate(c, s)) return 0;
    if (c->scissorList.count == 0) return maskRenderNothing(s, operation);
  }

  i32 rendered = 0;
  if ((paintModes & VG_FILL_PATH) && !box.flat) {
    if (!maskPass(c, s, transform, &slot->points, &slot->contourCounts, c->fillRule, operation, box)) return 0;
    rendered = 1;
  }
  if ((paintModes & VG_STROKE_PATH) && c->strokeLineWidth > 0.0f) {
    const StrokeDensity density = cpxStrokeDensity(c, paintModes, box.deviceBox, transform);
    if (!strokeSlotUpdate(c, slot, rebuilt, &density)) return 0;
    if (!maskPass(c, s, transform, &slot->strokePoints, &slot->strokeCounts, VG_NON_ZERO, operation, box)) return 0;
    rendered = 1;
  }
  return rendered ? 1 : maskRenderNothing(s, operation);
}

}  // namespace

i32 maskRenderPath(Context* c, DrawingSurface* s, PathObject* path, i32 paintModes, i32 operation) {
  c->drawRetryAllowed = 1;
  if (!s->maskPlane) return 1;
  if (operation == VG_FILL_MASK || operation == VG_CLEAR_MASK) {
    maskPlaneFill(s, operation == VG_FILL_MASK ? 255 : 0);
    return 1;
  }
  if (path->segments.count == 0) return maskRenderNothing(s, operation);
  matricesUpdate(c);
  MatrixDerived* derived = &c->matrixDerived[kMatrixPathUserToSurface];
  if (derived->flags & kMatrixSingular) return maskRenderNothing(s, operation);
  DrawTransform transform{c->matrices[kMatrixPathUserToSurface], derived->inverse, derived->scaleFactors,
                          derived->flags, 1};
  const i32 result = maskRenderTransformed(c, s, &transform, path, paintModes, operation);
  derived->flags = transform.flags;
  return result;
}
