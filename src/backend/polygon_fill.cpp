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

i32 rasterizerFillPath(RenderContext* context, DrawingSurface* surface, Rasterizer* r,
                       const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                       PaintDrawState* paintState, const AABox* clipBox, const AABox* limitBox) {
  if (counts->count == 0 || points->count == 0) return 1;
  if (!rasterizerLoadForSurface(r, surface, points, counts, paintState->drawTransform->matrix, clipBox, limitBox))
    return 0;
  if (r->points.count == 0 || r->contourCounts.count == 0) return 1;

  FillerState fillerState;
  fillerStateSetupPaint(&fillerState, surface, r->coverageRow->cells, paintState, context->colorTransformKey,
                        context->conicalAngles->entries, context->effectiveColorTransform);

  rasterizerLayersSetUp(r, &surface->clip, context->clipping, paintState->fillRule);

  const SpanFiller filler = fillerSelectPaint(&context->fillerTable, surface, &fillerState);
  const SpanTarget target = fillerSpanTarget(surface, &fillerState, filler, r->layerMode);

  const int swept = rasterizerSweep(paintState->renderingQuality, surface, r, target, paintState->fillRule, 0);
  if (!swept) std::memset(r->coverageRow->cells, 0, sizeof r->coverageRow->cells);
  return swept;
}
