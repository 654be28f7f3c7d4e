// The CPU back end's path drawing loop and surface clear.
#include "openvg/rendering/cpx/cpxprimitives.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "openvg/rendering/rasterizer/rasterizer_fill.h"
#include "openvg/rendering/vgdrawingsurface.h"
#include "openvg/rendering/vgpaintstate.h"
#include "openvg/rendering/vgprimitives.h"
#include "openvg/rendering/vgstroke.h"
#include "openvg/vgcontext.h"
#include "openvg/vgpath.h"
#include "openvg/vgpathflatten.h"
#include "openvg/vgpathmeasure.h"
#include "openvg/vgpixelformats.h"

namespace {

// A box this thin in user space has no area to fill.
constexpr f32 kFlatThreshold = 1.1920929e-7f;  // 2^-23
// A square cap reaches out by the half width along the diagonal.
constexpr f32 kSquareCapReach = 1.4142137f;
// Device boxes this wide or high (in pixels, doubled) are loaded through the
// clipper, which splits edges too long for the scan converters' products.
constexpr i32 kUnclippedSpanLimit = 2047;
// A full clear rewrites only the recorded rectangles while the surface has
// more than this many pixels per recorded integer; with more rectangles
// merging them costs more than the plain fill saves.
constexpr u32 kDirtyShortcutPixelsPerEntry = 1600;

// ---------------------------------------------------------------------------
// Clearing

// Writes `pixel` into the device box {x0, y0, x1, y1} (y up, upper bounds
// exclusive), which lies on the surface.
void surfaceFillBox(DrawingSurface* s, i32 x0, i32 y0, i32 x1, i32 y1, u32 pixel) {
  if (x1 <= x0 || y1 <= y0) return;
  const size_t width = static_cast<size_t>(s->width);
  u32* first = s->pixels + static_cast<size_t>(s->height - y1) * width;
  if (x0 == 0 && x1 == s->width) {
    // Whole rows are one run of words.
    const size_t n = static_cast<size_t>(y1 - y0) * width;
    for (size_t i = 0; i < n; ++i) first[i] = pixel;
    return;
  }
  const size_t run = static_cast<size_t>(x1 - x0);
  for (i32 row = y0; row < y1; ++row, first += width) {
    u32* p = first + x0;
    for (size_t i = 0; i < run; ++i) p[i] = pixel;
  }
}

// A rectangle (x, y, width, height) of the dirty list clamped to the surface,
// the sums taken in 64 bits. 0 when nothing of it is on the surface.
int dirtyRectToBox(const DrawingSurface* s, const i32* rect, AABox* box) {
  box->minX = maxOf(rect[0], 0);
  box->minY = maxOf(rect[1], 0);
  box->maxX = static_cast<i32>(minOf<i64>(static_cast<i64>(rect[0]) + rect[2], s->width));
  box->maxY = static_cast<i32>(minOf<i64>(static_cast<i64>(rect[1]) + rect[3], s->height));
  return box->minX < box->maxX && box->minY < box->maxY;
}

void dirtyStateReset(DrawingSurface* s, i32 tracking) {
  s->dirtyTracking = tracking;
  s->dirtyRects.count = 0;
  s->dirtyRects.allocFailed = 0;
  s->dirtyOverflow = 0;
}

// Rewrites what was recorded since the last full clear with the same pixel.
// Rectangles that cover less than half of their bounding box are filled one
// by one (an overlap is simply written twice with the same pixel); otherwise
// the bounding box is filled in one go.
void clearDirtyRects(DrawingSurface* s, u32 pixel) {
  const u32 n = s->dirtyRects.count / 4;
  AABox bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  u64 area = 0;
  for (u32 i = 0; i < n; ++i) {
    AABox b;
    if (!dirtyRectToBox(s, s->dirtyRects.items + 4 * i, &b)) continue;
    area += static_cast<u64>(b.maxX - b.minX) * static_cast<u64>(b.maxY - b.minY);
    bounds.minX = minOf(bounds.minX, b.minX);
    bounds.minY = minOf(bounds.minY, b.minY);
    bounds.maxX = maxOf(bounds.maxX, b.maxX);
    bounds.maxY = maxOf(bounds.maxY, b.maxY);
  }
  if (area == 0) return;
  const u64 boundsArea = static_cast<u64>(bounds.maxX - bounds.minX) * static_cast<u64>(bounds.maxY - bounds.minY);
  if (2 * area >= boundsArea) {
    surfaceFillBox(s, bounds.minX, bounds.minY, bounds.maxX, bounds.maxY, pixel);
    return;
  }
  for (u32 i = 0; i < n; ++i) {
    AABox b;
    if (dirtyRectToBox(s, s->dirtyRects.items + 4 * i, &b)) surfaceFillBox(s, b.minX, b.minY, b.maxX, b.maxY, pixel);
  }
}

// ---------------------------------------------------------------------------
// Path drawing

// How far the stroke reaches beyond the path's bounds: half the line width,
// or the miter distance for miter joins, times the square cap's diagonal
// when either cap is square (a dash ends in both caps anywhere on the path).
f32 strokeReach(const Context* c) {
  f32 m = c->strokeJoinStyle == VG_JOIN_MITER ? c->strokeMiterReach : c->strokeHalfWidth;
  if (c->strokeStartCap == VG_CAP_SQUARE || c->strokeEndCap == VG_CAP_SQUARE) m *= kSquareCapReach;
  return m;
}

// The density of round joins and caps, from this draw's own tolerance: a
// path of straight segments keeps the flattening constants of whatever was
// drawn before it, which must not decide how its stroke looks.
StrokeDensity strokeDensityOfDraw(const Context* c, i32 paintModes, const AABox& deviceBox,
                                  const DrawTransform* transform) {
  f32 e = flatteningSquaredTolerance(c, paintModes, deviceBox, transform);
  if (!(e >= FLT_MIN)) e = FLT_MIN;
  const f32 scale = maxOf(transform->scaleFactors[0], transform->scaleFactors[1]);
  return strokeDensityFor(c, std::sqrt(e), scale);
}

// Scan-converts one polygon set of the draw: once, clipped to the surface
// when the device box asks for it. Scissor rectangles take over this loop
// (one call per rectangle that meets the box) with the clipping work.
int drawPolygons(Context* c, DrawingSurface* s, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                 PaintDrawState* paintState, i32 needClip) {
  const AABox surfaceBox{0, 0, s->width, s->height};
  return rasterizerFillPath(c, s, c->rasterizer, points, counts, paintState, needClip ? &surfaceBox : nullptr);
}

// A paint other than a colour is seen through its paint matrix; a singular
// one shows nothing.
i32 paintHidden(const PaintDrawState* state) {
  if (state->blendMode == VG_BLEND_DST_BRL) return 1;
  return state->paintType != VG_PAINT_TYPE_COLOR && (state->paintMatrixDerived->flags & kMatrixSingular) ? 1 : 0;
}

}  // namespace

i32 cpxDrawPath(Context* c, DrawingSurface* s, DrawTransform* transform, PathObject* path, i32 paintModes) {
  c->drawRetryAllowed = 1;

  FloatBox bounds;
  if (!pathBoundsBox(&bounds, path, c)) return 1;
  const i32 flat =
      bounds.maxX - bounds.minX <= kFlatThreshold || bounds.maxY - bounds.minY <= kFlatThreshold ? 1 : 0;
  if (paintModes & VG_STROKE_PATH) {
    const f32 m = strokeReach(c);
    bounds.minX -= m;
    bounds.minY -= m;
    bounds.maxX += m;
    bounds.maxY += m;
  }

  AABox deviceBox;
  const i32 boxResult = primitivesDeviceBox(&deviceBox, bounds, transform->matrix, s);
  if (boxResult == kDeviceBoxOutside) return 1;
  const i32 needClip = boxResult == kDeviceBoxClamped || 2 * (deviceBox.maxX - deviceBox.minX) > kUnclippedSpanLimit ||
                               2 * (deviceBox.maxY - deviceBox.minY) > kUnclippedSpanLimit
                           ? 1
                           : 0;

  // Clip-path layers are brought up to date here (and an empty clip region
  // draws nothing) once VG_CLIPPING_BRL takes effect.

  flatteningToleranceUpdate(c, (path->flags & kPathStraightOnly) ? 1 : 0, paintModes, deviceBox, transform);
  u32 slotIndex = 0;
  i32 rebuilt = 0;
  if (!pathFlatten(&slotIndex, path, c, &rebuilt)) return 0;
  FlattenCacheSlot* slot = &path->flattenSlots[slotIndex];

  // With VG_SCISSORING the scissor rectangles are rebuilt here and the box
  // recorded is its part inside their union; until then every draw is
  // unscissored.
  drawingSurfaceRecordDirty(s, deviceBox.minX, deviceBox.minY, deviceBox.maxX - deviceBox.minX,
                            deviceBox.maxY - deviceBox.minY);

  if ((paintModes & VG_FILL_PATH) && !flat) {
    PaintDrawState fill;
    // An opaque stroke drawn below hides the fill's edges: the fill may
    // lower its quality.
    if (!paintDrawStatePrepareFill(&fill, c, s, transform, (paintModes & VG_STROKE_PATH) ? 1 : 0)) return 0;
    if (!paintHidden(&fill)) {
      // The path's fill cache is tried here, for boxes within the configured
      // caching box, once it exists.
      c->drawRetryAllowed = 0;
      if (!drawPolygons(c, s, &slot->points, &slot->contourCounts, &fill, needClip)) return 0;
    }
  }

  if ((paintModes & VG_STROKE_PATH) && c->strokeLineWidth > 0.0f) {
    PaintDrawState stroke;
    if (!paintDrawStatePrepareStroke(&stroke, c, s, transform)) return 0;
    if (paintHidden(&stroke)) return 1;
    // The slot keeps the outline across draws; it is rebuilt when the
    // stroke state, the density or the slot's polylines changed.
    const StrokeDensity density = strokeDensityOfDraw(c, paintModes, deviceBox, transform);
    if (!strokeSlotUpdate(c, slot, rebuilt, &density)) return 0;
    c->drawRetryAllowed = 0;
    if (!drawPolygons(c, s, &slot->strokePoints, &slot->strokeCounts, &stroke, needClip)) return 0;
  }
  return 1;
}

i32 cpxClear(Context* c, DrawingSurface* s, i32 x, i32 y, i32 width, i32 height) {
  f32 color[4];
  for (int i = 0; i < 4; ++i) color[i] = clampTo(c->clearColor[i], 0.0f, 1.0f);
  const u32 pixel = colorToPixel(color, pixelFormatIndex(s->format));

  const i64 right = static_cast<i64>(x) + width;
  const i64 top = static_cast<i64>(y) + height;
  const i32 full = x <= 0 && y <= 0 && right >= s->width && top >= s->height;

  // Scissored clears (VG_SCISSORING on) take their own branch here with the
  // scissor rectangles; until then every clear is unscissored.

  if (full) {
    const u32 entries = s->dirtyRects.count;
    const u32 pixels = static_cast<u32>(s->width) * static_cast<u32>(s->height);
    const int shortcut = s->dirtyTracking && s->lastClearPixel == pixel && !s->dirtyOverflow &&
                         !s->dirtyRects.allocFailed && pixels / (entries + 1) > kDirtyShortcutPixelsPerEntry;
    if (!shortcut) {
      surfaceFillBox(s, 0, 0, s->width, s->height, pixel);
    } else if (entries > 0) {
      clearDirtyRects(s, pixel);
    }
    s->lastClearPixel = pixel;
    dirtyStateReset(s, 1);
    return 1;
  }

  const i32 x0 = maxOf(x, 0);
  const i32 y0 = maxOf(y, 0);
  const i32 x1 = static_cast<i32>(minOf<i64>(right, s->width));
  const i32 y1 = static_cast<i32>(minOf<i64>(top, s->height));
  if (x1 <= x0 || y1 <= y0) return 1;
  surfaceFillBox(s, x0, y0, x1, y1, pixel);
  dirtyStateReset(s, 0);
  return 1;
}
