// The fill of one polygon set: loading with its safety net, filler set-up
// and selection, clip layers and the scan converter of the draw's quality.
#include "backend/polygon_fill.h"

#include <cstring>

#include <VG/openvg.h>

#include "backend/clip_layers.h"
#include "backend/drawing_surface.h"
#include "backend/render_context.h"
#include "fillers/fillers.h"
#include "raster/rasterizer.h"
#include "raster/rasterizer_sweep.h"

namespace {

// Sweeps the loaded polygon into the filler, with the clip layers of the
// draw; the coverage row is zeroed again after a failed sweep.
i32 rasterizerSweepLoaded(RenderContext* context, DrawingSurface* surface, Rasterizer* r, FillerState* fillerState,
                          SpanFiller filler, const PaintDrawState* paintState) {
  rasterizerLayersSetUp(r, &surface->clip, context->clipping, paintState->fillRule);
  const SpanTarget target = fillerSpanTarget(surface, fillerState, filler, r->layerMode);
  const int swept = rasterizerSweep(paintState->renderingQuality, surface, r, target, paintState->fillRule, 0);
  // A failed sweep can leave coverage in the row, and the next fill expects it all zero, so the
  // cells are cleared here rather than by the caller.
  if (!swept) std::memset(r->coverageRow->cells, 0, sizeof r->coverageRow->cells);
  return swept;
}

}  // namespace

i32 rasterizerFillPath(RenderContext* context, DrawingSurface* surface, Rasterizer* r,
                       const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                       PaintDrawState* paintState, const AABox* clipBox, const AABox* limitBox) {
  // An empty polygon set touches neither the rasterizer nor the surface and counts as done.
  if (counts->count == 0 || points->count == 0) return 1;
  if (!rasterizerLoadForSurface(r, surface, points, counts, paintState->drawTransform->matrix, clipBox, limitBox))
    return 0;
  // Loading can clip everything away, leaving no points or contours: nothing to draw, still a
  // success.
  if (r->points.count == 0 || r->contourCounts.count == 0) return 1;

  FillerState fillerState;
  // The paint filler always takes the context's colour-transform key here; the quad path below
  // swaps in the identity key when the draw has its transform off.
  fillerStateSetupPaint(&fillerState, surface, r->coverageRow->cells, paintState, context->colorTransformKey,
                        context->conicalAngles->entries, context->effectiveColorTransform);

  return rasterizerSweepLoaded(context, surface, r, &fillerState,
                               fillerSelectPaint(&context->fillerTable, surface, &fillerState), paintState);
}

i32 rasterizerFillImageQuad(RenderContext* context, DrawingSurface* surface, Rasterizer* r, const Point2 quad[4],
                            PaintDrawState* paintState, i32 usePaintFiller, const AABox& clipBox) {
  // The quad is already in device pixels: it is loaded through the identity.
  static const f32 kIdentity[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The corners are copied into local storage that the two arrays view as one contour of four
  // points.
  Point2 points[4] = {quad[0], quad[1], quad[2], quad[3]};
  u32 count = 4;
  const GrowableArray<Point2> pointArray{points, 4, 4, 0};
  const GrowableArray<u32> countArray{&count, 1, 1, 0};
  // The rasterizer's arrays are emptied first, since the clip writes the clipped quad into them
  // and the emptiness check below reads them.
  r->points.count = 0;
  r->contourCounts.count = 0;
  if (!polygonClipToBox(r, &pointArray, &countArray, kIdentity, clipBox)) {
    // Clearing the failure marks lets the next draw use the arrays again after running out of
    // memory.
    r->points.allocFailed = 0;
    r->contourCounts.allocFailed = 0;
    return 0;
  }
  if (r->points.count == 0 || r->contourCounts.count == 0) return 1;

  FillerState fillerState;
  SpanFiller filler;
  if (usePaintFiller) {
    // A Clear draw's paint honours the colour transform only when the draw turns it on; otherwise
    // the identity key keeps the colour unchanged.
    const u32 key = paintState->colorTransformOn ? context->colorTransformKey : kColorTransformKeyIdentity;
    fillerStateSetupPaint(&fillerState, surface, r->coverageRow->cells, paintState, key,
                          context->conicalAngles->entries, context->effectiveColorTransform);
    filler = fillerSelectPaint(&context->fillerTable, surface, &fillerState);
  } else {
    fillerStateSetupImage(&fillerState, surface, r->coverageRow->cells, paintState, context->colorTransformKey,
                          context->conicalAngles->entries, context->effectiveColorTransform);
    filler = fillerSelectImage(&context->fillerTable, surface, &fillerState);
  }
  // With no filler selected there is nothing to sweep, and the draw still counts as done.
  if (!filler) return 1;
  return rasterizerSweepLoaded(context, surface, r, &fillerState, filler, paintState);
}
