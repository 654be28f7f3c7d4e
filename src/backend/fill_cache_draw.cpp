// When a path fill goes through the path's fill cache: the candidate test,
// the countdown before a build, the build itself and the replay, once or per
// scissor rectangle.
#include "backend/fill_cache_draw.h"

#include <cmath>

#include <VG/openvg.h>

#include "backend/drawing_surface.h"
#include "backend/flatten_slot.h"
#include "backend/polygon_fill.h"
#include "backend/render_context.h"
#include "fillers/fillers.h"
#include "raster/fill_cache.h"
#include "raster/rasterizer.h"

namespace {

// Paths with more flattened points than this are never cached (the builds
// and the key of the countdown work with 16-bit counts of them).
constexpr u32 kCacheMaxPoints = 65535;
// The vertical offsets at which a cached fill may be replayed without the
// snap settings: within 1/32 pixel of a whole pixel, and for the two
// sample lines of FASTER within 1/16 of a half pixel.
constexpr f32 kWholePixelSlack = 0.03125f;
constexpr f32 kHalfPixelSlack = 0.0625f;

inline f32 fraction(f32 v) { return v - std::trunc(v); }

// Whether a build made at vertical translation buildTy may be replayed at
// ty: the whole-pixel steps of the exact-area and centre-sampled builds, the
// half-pixel steps of the two sample lines of FASTER, or any offset when the
// quality's snap setting allows it.
i32 fillCacheOffsetAllowed(const ContextConfig& config, i32 quality, f32 dy) {
  const f32 distance = std::fabs(dy);
  if (quality == VG_RENDERING_QUALITY_FASTER) return config.snapFaster || fraction(2.0f * distance) < kHalfPixelSlack;
  if (quality == VG_RENDERING_QUALITY_NONANTIALIASED) return config.snapNoaa || fraction(distance) < kWholePixelSlack;
  return config.snapBetter || fraction(distance) < kWholePixelSlack;
}

// Replays the cache through the filler of the draw.
void fillCacheReplayDraw(PathFillCache* cache, RenderContext* c, DrawingSurface* surface, PaintDrawState* paintState) {
  Rasterizer* r = c->rasterizer;
  // Clip layers never take part in a cached fill.
  r->layerMode = 0;
  FillerState fs;
  fillerStateSetupPaint(&fs, surface, r->coverageRow->cells, paintState, c->colorTransformKey,
                        c->conicalAngles->entries, c->effectiveColorTransform);
  const SpanFiller filler = fillerSelectPaint(&c->fillerTable, surface, &fs);
  const SpanTarget target = fillerSpanTarget(surface, &fs, filler, 0);
  fillCacheReplay(cache, surface, r, target, paintState->renderingQuality, paintState->drawTransform->matrix);
}

// Replays the cache for the draw, once, or per scissor rectangle: a
// rectangle holding the whole device box gets the replay, one that only
// overlaps it a normal fill clipped to it. 0 only when such a fill ran out
// of memory.
i32 cpxDrawPathCached(PathFillCache* cache, const FlattenCacheSlot* slot, PaintDrawState* paintState, RenderContext* c,
                      DrawingSurface* surface, const AABox& deviceBox) {
  if (!c->scissoring) {
    fillCacheReplayDraw(cache, c, surface, paintState);
    return 1;
  }
  for (u32 i = 0; i < c->scissorList.count; ++i) {
    const AABox rect = scissorRectBox(c->scissorList.items[i]);
    if (boxContains(rect, deviceBox)) {
      fillCacheReplayDraw(cache, c, surface, paintState);
      return 1;
    }
    if (boxOverlaps(deviceBox, rect) &&
        !rasterizerFillPath(c, surface, c->rasterizer, &slot->points, &slot->contourCounts, paintState, &rect))
      return 0;
  }
  return 1;
}

}  // namespace

i32 fillCacheCandidate(const RenderContext* c, const AABox& deviceBox, i32 needClip, u32 pointCount) {
  return !needClip && !c->clipping && pointCount <= kCacheMaxPoints &&
         deviceBox.maxX - deviceBox.minX <= c->config.maxCachingBoxWidth &&
         deviceBox.maxY - deviceBox.minY <= c->config.maxCachingBoxHeight;
}

i32 fillCacheDraw(RenderContext* c, DrawingSurface* surface, PathFillCache* cache, const FlattenCacheSlot* slot,
                  const AABox& deviceBox, PaintDrawState* paintState, i32* handled) {
  *handled = 0;
  const f32* m = paintState->drawTransform->matrix;
  const i32 quality = paintState->renderingQuality;
  const i32 fillRule = paintState->fillRule;
  if (cache->valid && cache->buildFillRule == fillRule && cache->buildQuality == quality && cache->buildM1 == m[1] &&
      cache->buildM3 == m[3] && cache->buildM0 == m[0] && cache->buildM4 == m[4]) {
    if (!fillCacheOffsetAllowed(c->config, quality, m[5] - cache->buildTy)) return 1;
    c->drawRetryAllowed = 0;
    *handled = 1;
    return cpxDrawPathCached(cache, slot, paintState, c, surface, deviceBox);
  }

  if (cache->countdown == -1 || cache->keyFillRule != fillRule || cache->keyQuality != quality ||
      cache->keyM1 != m[1] || cache->keyM3 != m[3] || cache->keyM0 != m[0] || cache->keyM4 != m[4]) {
    cache->keyM1 = m[1];
    cache->keyM3 = m[3];
    cache->keyM0 = m[0];
    cache->keyM4 = m[4];
    cache->keyFillRule = fillRule;
    cache->keyQuality = quality;
    // Large paths with few vertices wait longer before they are cached than
    // small ones with many.
    const u32 area =
        static_cast<u32>(deviceBox.maxX - deviceBox.minX) * static_cast<u32>(deviceBox.maxY - deviceBox.minY);
    cache->countdown = static_cast<i32>(area / (slot->points.count + 1) + 1);
    return 1;
  }
  if (cache->countdown == 0) return 1;
  if (--cache->countdown != 0) return 1;

  // A cached fill is replayed without clipping wherever its device box lies
  // in the surface or in one scissor rectangle, so it is built only from a
  // polygon seen to lie in that box; any other stays uncached under this
  // key (the countdown stays at 0).
  f32 scaled[6];
  for (int i = 0; i < 6; ++i) scaled[i] = m[i] * 32.0f;
  if (!polygonFitsBox(&slot->points, &slot->contourCounts, scaled, deviceBox)) return 1;

  if (!fillCacheBuild(cache, c->rasterizer, surface, &slot->points, &slot->contourCounts, m, cache->keyQuality,
                      cache->keyFillRule)) {
    cache->valid = 0;
    cache->countdown = 1;
    return 0;
  }
  // A path too dense for the exact-area build stays uncached under this key
  // (the countdown stays at 0).
  if (cache->dense) return 1;
  cache->buildTx = m[2];
  cache->buildTy = m[5];
  cache->buildM1 = cache->keyM1;
  cache->buildM3 = cache->keyM3;
  cache->buildM0 = cache->keyM0;
  cache->buildM4 = cache->keyM4;
  cache->buildFillRule = cache->keyFillRule;
  cache->buildQuality = cache->keyQuality;
  cache->valid = 1;
  c->drawRetryAllowed = 0;
  *handled = 1;
  return cpxDrawPathCached(cache, slot, paintState, c, surface, deviceBox);
}
