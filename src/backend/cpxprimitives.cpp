// The CPU back end's drawing steps for polygon sets and its surface clear.
#include "backend/cpxprimitives.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/drawing_surface.h"
#include "backend/polygon_fill.h"
#include "backend/primitives.h"
#include "backend/render_context.h"
#include "backend/scissors.h"
#include "backend/stroke.h"
#include "fillers/paint_draw_state.h"
#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "utils/word_fill.h"

namespace {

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
    wordFill(first, pixel, static_cast<size_t>(y1 - y0) * width);
    return;
  }
  const size_t run = static_cast<size_t>(x1 - x0);
  for (i32 row = y0; row < y1; ++row, first += width) wordFill(first + x0, pixel, run);
}

// A rectangle (x, y, width, height) of the dirty list clamped to the surface,
// the sums taken in 64 bits. 0 when nothing of it is on the surface.
i32 dirtyRectToBox(const DrawingSurface* s, const i32* rect, AABox* box) {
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

// Rewrites what was recorded since the last full clear with the same pixel:
// one rectangle as it is; several merged into disjoint rectangles, which are
// filled one by one when they cover less than half of their bounding box and
// as that box otherwise. 0 when the merge ran out of memory (nothing written).
i32 clearDirtyRects(DrawingSurface* s, u32 pixel) {
  AABox b;
  if (s->dirtyRects.count == 4) {
    if (dirtyRectToBox(s, s->dirtyRects.items, &b)) surfaceFillBox(s, b.minX, b.minY, b.maxX, b.maxY, pixel);
    return 1;
  }
  i32 area = 0;
  if (!scissorRectsDecompose(&area, &s->dirtyMerged, &b, &s->dirtyRects, &s->scissorScratch, s->width, s->height))
    return 0;
  if (s->dirtyMerged.count == 0) return 1;
  const u32 boundsArea = static_cast<u32>(b.maxX - b.minX) * static_cast<u32>(b.maxY - b.minY);
  if (2 * static_cast<u32>(area) >= boundsArea) {
    surfaceFillBox(s, b.minX, b.minY, b.maxX, b.maxY, pixel);
    return 1;
  }
  for (u32 i = 0; i < s->dirtyMerged.count; ++i) {
    const AABox r = scissorRectBox(s->dirtyMerged.items[i]);
    surfaceFillBox(s, r.minX, r.minY, r.maxX, r.maxY, pixel);
  }
  return 1;
}

// A scissored clear: every ScissorRect, or for a partial clear the part of
// each inside the cleared box.
void clearScissored(RenderContext* c, DrawingSurface* s, const AABox& box, i32 full, u32 pixel) {
  for (u32 i = 0; i < c->scissorList.count; ++i) {
    AABox part = scissorRectBox(c->scissorList.items[i]);
    if (full || boxIntersect(&part, part, box)) surfaceFillBox(s, part.minX, part.minY, part.maxX, part.maxY, pixel);
  }
}

}  // namespace

i32 scissorUpdate(RenderContext* context, DrawingSurface* surface) {
  i32 area = 0;
  if (!scissorRectsDecompose(&area, &context->scissorList, &context->scissorUnion, &context->scissorRects,
                             &surface->scissorScratch, surface->width, surface->height))
    return 0;
  context->scissorDirty = 0;
  return 1;
}

i32 cpxClear(RenderContext* c, DrawingSurface* s, i32 x, i32 y, i32 width, i32 height) {
  f32 color[4];
  for (int i = 0; i < 4; ++i) color[i] = clampTo(c->clearColor[i], 0.0f, 1.0f);
  const u32 pixel = colorToPixel(color, pixelFormatIndex(s->format));

  const i64 right = static_cast<i64>(x) + width;
  const i64 top = static_cast<i64>(y) + height;
  const i32 full = x <= 0 && y <= 0 && right >= s->width && top >= s->height;

  if (c->scissoring) {
    if (c->scissorDirty && !scissorUpdate(c, s)) return 0;
    if (c->scissorList.count == 0) return 1;
    dirtyStateReset(s, 0);
    const AABox box{x, y, static_cast<i32>(minOf<i64>(right, INT32_MAX)), static_cast<i32>(minOf<i64>(top, INT32_MAX))};
    clearScissored(c, s, box, full, pixel);
    return 1;
  }

  if (full) {
    const u32 entries = s->dirtyRects.count;
    const u32 pixels = static_cast<u32>(s->width) * static_cast<u32>(s->height);
    const int shortcut = s->dirtyTracking && s->lastClearPixel == pixel && !s->dirtyOverflow &&
                         !s->dirtyRects.allocFailed && pixels / (entries + 1) > kDirtyShortcutPixelsPerEntry;
    if (!shortcut) {
      surfaceFillBox(s, 0, 0, s->width, s->height, pixel);
    } else if (entries > 0 && !clearDirtyRects(s, pixel)) {
      return 0;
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

i32 cpxDeviceBoxNeedsClip(const AABox& deviceBox, i32 boxResult) {
  return boxResult == kDeviceBoxClamped || 2 * (deviceBox.maxX - deviceBox.minX) > kUnclippedSpanLimit ||
                 2 * (deviceBox.maxY - deviceBox.minY) > kUnclippedSpanLimit
             ? 1
             : 0;
}

f32 cpxStrokeBodyReach(const RenderContext* c) {
  f32 m = c->strokeHalfWidth;
  if (c->strokeStartCap == VG_CAP_SQUARE || c->strokeEndCap == VG_CAP_SQUARE) m *= kSquareCapReach;
  return m;
}

f32 cpxStrokeReach(const RenderContext* c) {
  f32 m = c->strokeJoinStyle == VG_JOIN_MITER ? c->strokeMiterReach : c->strokeHalfWidth;
  if (c->strokeStartCap == VG_CAP_SQUARE || c->strokeEndCap == VG_CAP_SQUARE) m *= kSquareCapReach;
  return m;
}

StrokeDensity cpxStrokeDensity(const RenderContext* c, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform) {
  f32 e = flatteningSquaredTolerance(c, paintModes, deviceBox, transform);
  if (!(e >= FLT_MIN)) e = FLT_MIN;
  const f32 scale = maxOf(transform->scaleFactors[0], transform->scaleFactors[1]);
  return strokeDensityFor(c, std::sqrt(e), scale);
}

i32 cpxDrawPolygons(RenderContext* c, DrawingSurface* s, const GrowableArray<Point2>* points,
                    const GrowableArray<u32>* counts, PaintDrawState* paintState, const AABox& deviceBox,
                    i32 needClip) {
  if (!c->scissoring) {
    const AABox surfaceBox{0, 0, s->width, s->height};
    return rasterizerFillPath(c, s, c->rasterizer, points, counts, paintState, needClip ? &surfaceBox : nullptr);
  }
  for (u32 i = 0; i < c->scissorList.count; ++i) {
    const AABox rect = scissorRectBox(c->scissorList.items[i]);
    if (boxContains(rect, deviceBox))
      return rasterizerFillPath(c, s, c->rasterizer, points, counts, paintState, needClip ? &rect : nullptr, &rect);
    if (boxOverlaps(deviceBox, rect) && !rasterizerFillPath(c, s, c->rasterizer, points, counts, paintState, &rect))
      return 0;
  }
  return 1;
}

i32 cpxDrawScissorAndDirty(RenderContext* c, DrawingSurface* s, const AABox& deviceBox, i32* nothing) {
  *nothing = 0;
  AABox part = deviceBox;
  if (c->scissoring) {
    if (c->scissorDirty && !scissorUpdate(c, s)) return 0;
    if (c->scissorList.count == 0) {
      *nothing = 1;
      return 1;
    }
    if (!s->dirtyTracking || s->dirtyOverflow) return 1;
    if (!boxIntersect(&part, deviceBox, c->scissorUnion)) {
      *nothing = 1;
      return 1;
    }
  }
  drawingSurfaceRecordDirty(s, part.minX, part.minY, part.maxX - part.minX, part.maxY - part.minY);
  return 1;
}

i32 cpxPaintHidden(const PaintDrawState* state) {
  if (state->blendMode == VG_BLEND_DST_BRL) return 1;
  return state->paintType != VG_PAINT_TYPE_COLOR && (state->paintMatrixDerived->flags & kMatrixSingular) ? 1 : 0;
}
