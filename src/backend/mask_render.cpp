// Rendering polygon sets into the mask plane: the scan converter of the
// draw's quality hands its rows to a mask span writer, and the operations
// that write every byte of their box (SET and INTERSECT) clear the rows and
// the scissored-away parts the sweep never reaches.
#include "backend/mask_render.h"

#include <cstring>

#include <VG/openvg.h>

#include "backend/clip_layers.h"
#include "backend/drawing_surface.h"
#include "backend/render_context.h"
#include "backend/scissors.h"
#include "fillers/fillers.h"
#include "fillers/mask_writers.h"
#include "fillers/paint_draw_state.h"
#include "raster/rasterizer.h"
#include "raster/rasterizer_sweep.h"

namespace {

// The writer index of a mask operation, or -1 for any other value.
i32 maskWriterIndex(i32 operation) {
  const i32 index = operation - VG_SET_MASK;
  return index >= 0 && index < kMaskWriterCount ? index : -1;
}

// Zeroes the rows of box (on the surface) that the sweep did not hand over:
// `rows` lists those it did, in descending order.
void maskClearRowsNotHandedOver(SurfacePixels* surface, const AABox& box, const GrowableArray<u32>& rows) {
  u32 k = 0;
  for (i32 y = box.maxY - 1; y >= box.minY; --y) {
    const i64 row = y;
    while (k < rows.count && i64{rows.items[k]} > row) ++k;
    if (k < rows.count && i64{rows.items[k]} == row) continue;
    std::memset(surface->maskPlane + surfaceRowIndex(surface, y) + box.minX, 0,
                static_cast<size_t>(box.maxX - box.minX));
  }
}

}  // namespace

i32 rasterizerRenderToMask(RenderContext*, DrawingSurface* surface, Rasterizer* r, const GrowableArray<Point2>* points,
                           const GrowableArray<u32>* counts, PaintDrawState* paintState, i32 operation,
                           const AABox& clipBox, i32 useBox) {
  const i32 index = maskWriterIndex(operation);
  AABox box;
  if (index < 0 || !surface->maskPlane || !boxIntersect(&box, clipBox, AABox{0, 0, surface->width, surface->height}))
    return 1;
  const i32 clearRows = maskClearsRows[index];

  if (counts->count == 0 || points->count == 0) {
    if (clearRows) maskPlaneFillBox(surface, box, 0);
    return 1;
  }
  // An unclipped load that would leave the box after all is clipped to it:
  // the writers of SET and INTERSECT read only the box's cells, so coverage
  // outside it would stay in the row.
  if (!rasterizerLoadForSurface(r, surface, points, counts, paintState->drawTransform->matrix, useBox ? &box : nullptr,
                                &box)) {
    r->points.allocFailed = 0;
    r->contourCounts.allocFailed = 0;
    return 0;
  }
  if (r->points.count == 0 || r->contourCounts.count == 0) {
    if (clearRows) maskPlaneFillBox(surface, box, 0);
    return 1;
  }

  // Clip layers never shape the mask.
  rasterizerLayersSetUp(r, &surface->clip, 0, paintState->fillRule);
  FillerState fillerState;
  std::memset(&fillerState, 0, sizeof fillerState);
  fillerState.paintState = paintState;
  fillerState.coverage = r->coverageRow->cells;
  fillerState.clipBox = &box;
  // The writers take every row through the coverage row: the opaque solid
  // rows would write pixels, not mask bytes.
  const SpanTarget target{
      maskSpanWriterTable[index], &fillerState, kSolidRowsOff, SolidRowPaint{0, 0, 0}, nullptr, 0, nullptr, nullptr};
  if (!rasterizerSweep(paintState->renderingQuality, surface, r, target, paintState->fillRule, clearRows)) {
    std::memset(r->coverageRow->cells, 0, sizeof r->coverageRow->cells);
    return 0;
  }
  if (clearRows) maskClearRowsNotHandedOver(surface, box, r->emittedRows);
  return 1;
}

i32 cpxMaskPolygons(RenderContext* context, DrawingSurface* surface, const GrowableArray<Point2>* points,
                    const GrowableArray<u32>* counts, PaintDrawState* paintState, i32 operation, const AABox& deviceBox,
                    i32 needClip) {
  Rasterizer* r = context->rasterizer;
  if (!context->scissoring) {
    const AABox surfaceBox{0, 0, surface->width, surface->height};
    return rasterizerRenderToMask(context, surface, r, points, counts, paintState, operation, surfaceBox, needClip);
  }
  const i32 index = maskWriterIndex(operation);
  const i32 clears = index >= 0 ? maskClearsRows[index] : 0;
  if (clears) maskClearOutsideScissor(context, surface);
  i32 contained = 0;
  for (u32 i = 0; i < context->scissorList.count; ++i) {
    const AABox rect = scissorRectBox(context->scissorList.items[i]);
    if (!contained && boxContains(rect, deviceBox)) {
      contained = 1;
      if (!rasterizerRenderToMask(context, surface, r, points, counts, paintState, operation, rect, needClip)) return 0;
    } else if (!contained && boxOverlaps(deviceBox, rect)) {
      if (!rasterizerRenderToMask(context, surface, r, points, counts, paintState, operation, rect, 1)) return 0;
    } else if (clears) {
      maskPlaneFillBox(surface, rect, 0);
    }
  }
  return 1;
}

void maskClearOutsideScissor(const RenderContext* context, SurfacePixels* surface) {
  if (!surface->maskPlane) return;
  const ScissorRect* rects = context->scissorList.items;
  const u32 count = context->scissorList.count;
  const i32 width = surface->width;
  for (i32 y = surface->height - 1; y >= 0; --y) {
    u8* row = surface->maskPlane + surfaceRowIndex(surface, y);
    // The rectangles of one row are disjoint and in increasing x: the gaps
    // between their runs are outside every rectangle.
    i32 runEnd = 0;
    for (u32 i = 0; i < count; ++i) {
      const ScissorRect& rect = rects[i];
      if (y < rect.minY || y >= rect.maxY) continue;
      const i32 x0 = minOf<i32>(rect.minX, width);
      if (x0 > runEnd) std::memset(row + runEnd, 0, static_cast<size_t>(x0 - runEnd));
      runEnd = maxOf(runEnd, minOf<i32>(rect.maxX, width));
    }
    if (runEnd < width) std::memset(row + runEnd, 0, static_cast<size_t>(width - runEnd));
  }
}

void maskPlaneFill(SurfacePixels* surface, u8 value) {
  if (!surface->maskPlane) return;
  std::memset(surface->maskPlane, value, static_cast<size_t>(surface->width) * static_cast<size_t>(surface->height));
}

void maskPlaneFillBox(SurfacePixels* surface, const AABox& box, u8 value) {
  AABox b;
  if (!surface->maskPlane || !boxIntersect(&b, box, AABox{0, 0, surface->width, surface->height})) return;
  const size_t run = static_cast<size_t>(b.maxX - b.minX);
  u8* first = surface->maskPlane + surfaceRowIndex(surface, b.maxY - 1);
  if (b.minX == 0 && b.maxX == surface->width) {
    // Whole rows are one run of bytes.
    std::memset(first, value, run * static_cast<size_t>(b.maxY - b.minY));
    return;
  }
  for (i32 y = b.minY; y < b.maxY; ++y, first += surface->width) std::memset(first + b.minX, value, run);
}
