// Drawing a path object: its bounds, clip layers, flattening, paints and
// stroke outline handed to the back end step by step; and vgDrawPath, the
// entry point that fills and strokes a path into the current surface.
#include "objects/vgpathdraw.h"

#include <cmath>

#include <VG/openvg.h>

#include "backend/cpxprimitives.h"
#include "backend/drawing_surface.h"
#include "backend/fill_cache_draw.h"
#include "backend/primitives.h"
#include "backend/stroke.h"
#include "objects/registry.h"
#include "objects/vgcliplayers.h"
#include "objects/vgcontext.h"
#include "objects/vgmatrix.h"
#include "objects/vgnamespace.h"
#include "objects/vgpaintstate.h"
#include "objects/vgpath.h"
#include "objects/vgpathflatten.h"
#include "objects/vgpathmeasure.h"

namespace {

// The box that sizes a stroke's gradient ramp work (a partial table for a
// draw that touches few pixels): the pixels its body can touch. Mitre tips
// reach farther over few pixels, and the device box's margin covers none.
AABox strokeRampBox(const Context* c, const PathDrawBox& box, const DrawTransform* transform) {
  const f32 beyond = box.reach - cpxStrokeBodyReach(c);
  if (!transform->affine || !(beyond >= 0.0f)) return box.deviceBox;
  // A side of a box moves by the reach times the sum of its row's scales.
  const f32* m = transform->matrix;
  constexpr i32 kMostCut = 1 << 20;
  const i32 dx = minOf(floatToInt32(beyond * (std::fabs(m[0]) + std::fabs(m[1]))), kMostCut) + 1;
  const i32 dy = minOf(floatToInt32(beyond * (std::fabs(m[3]) + std::fabs(m[4]))), kMostCut) + 1;
  const AABox& d = box.deviceBox;
  return AABox{d.minX + dx, d.minY + dy, d.maxX - dx, d.maxY - dy};
}

// The box of a draw around the path's box: its sides moved out by the
// stroke's reach.
void drawBoundsGrow(FloatBox* bounds, f32 reach) {
  bounds->minX -= reach;
  bounds->minY -= reach;
  bounds->maxX += reach;
  bounds->maxY += reach;
}

// A reach or a matrix entry a bracket takes: at most 2^60 in size, so that
// the device box's sums and products of bracketed values never overflow.
bool bracketScaleTakes(f32 v) { return std::fabs(v) <= 1.1529215e18f; }

// pathDrawBoxFind's answer from the bracket of the path's box, without the
// box itself: growing by the reach, mapping the corners, rounding outward
// and clamping to the surface all keep the order of the sides, so when both
// ends of the bracket give the same device box (and result), so does the
// path's box; when even the outer end misses the surface, the path misses
// it too. The inner end having area means the path's box has. -1 when the
// bracket does not settle it. Out of line: draws of straight paths, or of
// paths whose box is kept, never come here.
__attribute__((noinline)) i32 pathDrawBoxBracketed(PathDrawBox* box, const SurfacePixels* s, const f32* m,
                                                   const PathObject* path, i32 stroked, f32 reach) {
  if (stroked && !(reach >= 0.0f && bracketScaleTakes(reach))) return -1;
  for (int i = 0; i < 6; ++i) {
    if (!bracketScaleTakes(m[i])) return -1;
  }
  FloatBox inner;
  FloatBox outer;
  if (!pathBoundsBracket(&inner, &outer, path) || floatBoxIsFlat(inner)) return -1;
  if (stroked) {
    drawBoundsGrow(&inner, reach);
    drawBoundsGrow(&outer, reach);
  }
  AABox outerBox;
  const i32 outerResult = primitivesDeviceBox(&outerBox, outer, m, s);
  if (outerResult == kDeviceBoxOutside) return 0;
  AABox innerBox;
  const i32 innerResult = primitivesDeviceBox(&innerBox, inner, m, s);
  if (innerResult != outerResult || innerBox.minX != outerBox.minX || innerBox.minY != outerBox.minY ||
      innerBox.maxX != outerBox.maxX || innerBox.maxY != outerBox.maxY)
    return -1;
  box->flat = 0;
  box->reach = reach;
  box->deviceBox = outerBox;
  box->needClip = cpxDeviceBoxNeedsClip(outerBox, outerResult);
  return 1;
}

}  // namespace

i32 pathDrawTransformed(Context* c, DrawingSurface* s, DrawTransform* transform, PathObject* path, i32 paintModes) {
  c->drawRetryAllowed = 1;

  PathDrawBox box;
  if (!pathDrawBoxFind(&box, c, s, transform, path, paintModes)) return 1;
  const AABox& deviceBox = box.deviceBox;
  const i32 needClip = box.needClip;
  const i32 flat = box.flat;

  if (c->clipping) {
    if (!clipLayersPrepare(c, s)) return 0;
    if (s->clip.clipEmpty) return 1;
  }

  u32 slotIndex = 0;
  i32 rebuilt = 0;
  if (!pathDrawFlatten(&slotIndex, &rebuilt, c, s, transform, path, paintModes, box)) return 0;
  FlattenCacheSlot* slot = &path->flattenSlots[slotIndex];

  i32 nothing = 0;
  if (!cpxDrawScissorAndDirty(c, s, deviceBox, &nothing)) return 0;
  if (nothing) return 1;

  if ((paintModes & VG_FILL_PATH) && !flat) {
    PaintDrawState fill;
    // An opaque stroke drawn below hides the fill's edges: the fill may
    // lower its quality.
    if (!paintDrawStatePrepareFill(&fill, c, s, transform, (paintModes & VG_STROKE_PATH) ? 1 : 0, &deviceBox)) return 0;
    if (!cpxPaintHidden(&fill)) {
      // The fill cache is keyed on the matrix alone, so it may only see the
      // polylines every draw under that matrix has: those of the fill's own
      // tolerance, with no curve cut by the view. A draw whose wide stroke
      // narrowed the tolerance neither builds nor replays it.
      const f32 fillKey = flattenCacheKey(flatteningSquaredTolerance(c, VG_FILL_PATH, deviceBox, transform));
      const i32 ownPolylines = !slot->viewLimited && slot->rangeLo <= fillKey && fillKey < slot->rangeHi;
      i32 cached = 0;
      if (ownPolylines && fillCacheCandidate(c, deviceBox, needClip, slot->points.count) &&
          !fillCacheDraw(c, s, &path->fillCache, slot, deviceBox, &fill, &cached))
        return 0;
      if (!cached) {
        c->drawRetryAllowed = 0;
        if (!cpxDrawPolygons(c, s, &slot->points, &slot->contourCounts, &fill, deviceBox, needClip)) return 0;
      }
    }
  }

  if ((paintModes & VG_STROKE_PATH) && c->strokeLineWidth > 0.0f) {
    PaintDrawState stroke;
    const AABox rampBox = strokeRampBox(c, box, transform);
    if (!paintDrawStatePrepareStroke(&stroke, c, s, transform, &rampBox)) return 0;
    if (cpxPaintHidden(&stroke)) return 1;
    // The slot keeps the outline across draws; it is rebuilt when the
    // stroke state, the density or the slot's polylines changed.
    const StrokeDensity density = cpxStrokeDensity(c, paintModes, deviceBox, transform);
    if (!strokeSlotUpdate(c, slot, rebuilt, &density)) return 0;
    c->drawRetryAllowed = 0;
    if (!cpxDrawPolygons(c, s, &slot->strokePoints, &slot->strokeCounts, &stroke, deviceBox, needClip)) return 0;
  }
  return 1;
}

i32 pathDrawBoxFind(PathDrawBox* box, Context* c, const DrawingSurface* s, const DrawTransform* transform,
                    PathObject* path, i32 paintModes) {
  if (!(path->flags & (kPathBoundsValid | kPathStraightOnly))) {
    const i32 stroked = (paintModes & VG_STROKE_PATH) ? 1 : 0;
    const i32 bracketed =
        pathDrawBoxBracketed(box, s, transform->matrix, path, stroked, stroked ? cpxStrokeReach(c) : 0.0f);
    if (bracketed >= 0) return bracketed;
  }
  FloatBox bounds;
  if (!pathBoundsBox(&bounds, path, c)) return 0;
  box->flat = floatBoxIsFlat(bounds);
  box->reach = 0.0f;
  if (paintModes & VG_STROKE_PATH) {
    const f32 m = cpxStrokeReach(c);
    box->reach = m;
    drawBoundsGrow(&bounds, m);
  }
  const i32 boxResult = primitivesDeviceBox(&box->deviceBox, bounds, transform->matrix, s);
  if (boxResult == kDeviceBoxOutside) return 0;
  box->needClip = cpxDeviceBoxNeedsClip(box->deviceBox, boxResult);
  return 1;
}

i32 pathDrawFlatten(u32* slotIndex, i32* rebuilt, Context* c, const DrawingSurface* s, DrawTransform* transform,
                    PathObject* path, i32 paintModes, const PathDrawBox& box) {
  flatteningToleranceUpdate(c, (path->flags & kPathStraightOnly) ? 1 : 0, paintModes, box.deviceBox, transform);
  // Curves far off the surface are cut down to what shows. A dash pattern
  // runs along the path's length, which cutting would change, so a dashed
  // stroke follows every curve; a path of lines only has nothing to cut.
  const i32 dashed = (paintModes & VG_STROKE_PATH) && c->strokeLineWidth > 0.0f && c->dashTotal > 0.0f;
  const i32 cut = !dashed && !(path->flags & kPathStraightOnly);
  FlattenView view;
  if (cut) primitivesFlattenView(&view, transform->matrix, s, box.reach);
  return pathFlatten(slotIndex, path, c, cut ? &view : nullptr, rebuilt);
}

i32 pathDraw(Context* context, DrawingSurface* surface, PathObject* path, i32 paintModes) {
  if (path->segments.count == 0) return 1;
  matricesUpdate(context);
  MatrixDerived* derived = &context->matrixDerived[kMatrixPathUserToSurface];
  if (derived->flags & kMatrixSingular) return 1;
  DrawTransform transform{context->matrices[kMatrixPathUserToSurface], derived->inverse, derived->scaleFactors,
                          derived->flags, 1};
  const i32 result = pathDrawTransformed(context, surface, &transform, path, paintModes);
  derived->flags = transform.flags;
  return result;
}
