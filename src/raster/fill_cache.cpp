// The path fill cache: the sampled builds and the three replays. The
// exact-area build shares the event loop of its scan converter
// (rasterizer_better.cpp); when a fill is cached is decided by the back end
// (fill_cache_draw.cpp).
#include "raster/fill_cache.h"

#include <cmath>

#include <VG/openvg.h>

#include "raster/rasterizer.h"
#include "raster/rasterizer_better.h"
#include "raster/rasterizer_common.h"
#include "raster/sample_policies.h"

namespace {

// ---------------------------------------------------------------------------
// Builds

i32 fillCacheBuildFail(PathFillCache* cache, Rasterizer* r) {
  fillCacheForEachArray(cache, [](auto& array) { array.allocFailed = 0; });
  r->points.allocFailed = 0;
  r->contourCounts.allocFailed = 0;
  return 0;
}

// The common part of the builds: empty the cache, load the slot's polygons
// in fixed point (translation added before the shear term, as every build
// does) and make sure the cache arrays exist. *empty is 1 when there is
// nothing to build.
i32 fillCacheLoad(PathFillCache* cache, Rasterizer* r, const GrowableArray<Point2>* points,
                  const GrowableArray<u32>* counts, const f32* m, i32* empty) {
  cache->xValues.count = 0;
  cache->bands.count = 0;
  cache->dense = 0;
  const u32 n = points->count;
  const u32 contours = counts->count;
  *empty = n == 0 || contours == 0;
  if (*empty) return 1;
  if ((r->points.capacity < n && !arrayReserveExact(&r->points, n)) ||
      (r->contourCounts.capacity < contours && !arrayReserveExact(&r->contourCounts, contours)))
    return 0;
  const Point2* in = points->items;
  for (u32 i = 0; i < n; ++i) {
    const f32 x = ((m[0] * in[i].x + m[2]) + m[1] * in[i].y) * 32.0f;
    const f32 y = ((m[3] * in[i].x + m[5]) + m[4] * in[i].y) * 32.0f;
    r->points.items[i] =
        rasterPointPack(static_cast<u32>(floatToInt32(x)) & 0xFFFF, static_cast<u32>(floatToInt32(y)) & 0xFFFF);
  }
  r->points.count = n;
  for (u32 c = 0; c < contours; ++c) r->contourCounts.items[c] = counts->items[c];
  r->contourCounts.count = contours;
  int created = 1;
  fillCacheForEachArray(cache, [&created](auto& array) {
    if (array.capacity == 0) created = created && arrayReserveExact(&array, 1u);
  });
  return created;
}

// Records the span ends of one sample line as the sampled sweeps find them.
struct CacheSpanSink {
  GrowableArray<u16>* values;
  void enter(u32 x) { arrayAppend(values, static_cast<u16>(x)); }
  void leave(u32 x) { arrayAppend(values, static_cast<u16>(x)); }
};

// The sample loop of the sampled scan converters without drawing: edges
// sorted by their top, activated when a line reaches them, dropped when it
// passes their bottom; every line from the first down to the lowest (or until
// no edge is left) appends its span ends and its record.
template <class Samples>
i32 sampledCacheBuild(PathFillCache* cache, Rasterizer* r, i32 fillRule) {
  if (!rasterizerSampledBuildEdges(r, nullptr)) return rasterizerSweepFailed(r);
  const u32 edgeCount = r->edges.count;
  if (edgeCount < 2) return 1;
  RasterEdge* edges = r->edges.items;

  constexpr i32 lowest = Samples::kLowestSample;
  constexpr i32 step = Samples::kStep;
  i32 s = Samples::firstSample(rasterPointY(edges[0].upper));
  if (s < lowest) return 1;
  cache->startY = static_cast<u16>(s);
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  active->count = 0;
  u32 nextEdge = 0;
  for (;;) {
    if (nextEdge == edgeCount && active->count == 0) break;
    const u32 line = static_cast<u32>(s);
    for (u32 i = 0; i < active->count;) {
      if (rasterPointY(active->items[i]->lower) >= line) {
        active->items[i] = active->items[--active->count];
      } else {
        ++i;
      }
    }
    for (; nextEdge < edgeCount && rasterPointY(edges[nextEdge].upper) >= line; ++nextEdge) {
      if (rasterPointY(edges[nextEdge].lower) < line) arrayAppend(active, edges + nextEdge);
    }
    const u32 before = cache->xValues.count;
    if (active->count) {
      if (!sampledCrossingsBuild(r, s)) return rasterizerSweepFailed(r);
      CacheSpanSink sink{&cache->xValues};
      crossingsWalk(fillRule == VG_EVEN_ODD ? kWalkEvenOdd : kWalkNonZero, r, &sink);
    }
    arrayAppend(&cache->bands, FillCacheBand{cache->xValues.count - before, 0});
    if (active->allocFailed || cache->xValues.allocFailed || cache->bands.allocFailed) {
      active->allocFailed = 0;
      return 0;
    }
    if (s - step < lowest) break;
    s -= step;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Replays

// What every replay needs: the filler of the draw, the coverage row, the
// offsets of the draw from the build and the pending span of the row being
// replayed (1/32 pixel).
struct CacheReplay {
  const PathFillCache* cache;
  SurfacePixels* surface;
  Rasterizer* r;
  const SpanTarget* target;
  i32* cells;
  u16 xOffset;  // added to every cached x in 16-bit arithmetic
  i32 yOffset;
  i32 xMin;
  i32 xMax;
};

void cacheReplayStart(CacheReplay* p, const PathFillCache* cache, SurfacePixels* surface, Rasterizer* r,
                      const SpanTarget& target, const f32* m) {
  p->cache = cache;
  p->surface = surface;
  p->r = r;
  p->target = &target;
  p->cells = r->coverageRow->cells;
  p->xOffset = static_cast<u16>(floatToInt32((m[2] - cache->buildTx) * 32.0f));
  p->yOffset = floatToInt32((m[5] - cache->buildTy) * 32.0f);
  p->xMin = kSpanResetMin;
  p->xMax = kSpanResetMax;
}

inline u16 replayX(const CacheReplay* p, u16 x) { return static_cast<u16>(x + p->xOffset); }

inline void replayHandOver(CacheReplay* p, u32 row) {
  if (p->xMin > p->xMax) return;
  rasterRowHandOver(p->surface, p->r, p->target->state, p->target->filler, static_cast<i32>(row), p->xMin, p->xMax, 0);
  p->xMin = kSpanResetMin;
  p->xMax = kSpanResetMax;
}

// The shifted first height: whole pixels of the vertical offset, keeping the
// build's position within its row (`phase` gives the low five bits).
inline u32 replayFirstHeight(const CacheReplay* p, u32 phase) {
  return ((static_cast<u32>(static_cast<i64>(p->cache->startY) + p->yOffset) & 0xFFE0) | phase) & 0xFFFF;
}

// A strip of a crossing's band: fine x values, two entries each, moved by
// the x offset in the fine grid's 26-bit arithmetic.
void betterCacheReplayFineStrip(CacheReplay* p, const u16* v, u32 count, i32 fineHeight) {
  const u32 shift = static_cast<u32>(p->xOffset) << kCoverageFineShift;
  auto x = [v, shift](u32 j) { return ((v[j] | static_cast<u32>(v[j + 1]) << 16) + shift) & kCoverageFineMask; };
  for (u32 j = 0; j + 7 < count; j += 8) {
    const u32 left = coverageAddLeftFineEdge(p->cells, x(j), x(j + 2), fineHeight);
    const u32 right = coverageAddRightFineEdge(p->cells, x(j + 4), x(j + 6), fineHeight);
    p->xMin = minOf(p->xMin, static_cast<i32>(left >> kCoverageFineShift));
    p->xMax = maxOf(p->xMax, static_cast<i32>(right >> kCoverageFineShift));
  }
}

void betterCacheReplay(CacheReplay* p) {
  const PathFillCache* cache = p->cache;
  const SolidRowPaint& paint = p->target->solidPaint;
  const SolidRowMode mode = p->target->solidMode;
  if (mode == kSolidRowsNothing) return;
  u32 o = replayFirstHeight(p, cache->startY & 31);
  const u16* values = cache->xValues.items;
  for (u32 b = 0; b < cache->bands.count; ++b) {
    const u32 count = cache->bands.items[b].count;
    const i32 height = cache->bands.items[b].height;
    const u16* v = values;
    values += count;
    if (cache->bands.items[b].fineHeight != 0) {
      betterCacheReplayFineStrip(p, v, count, cache->bands.items[b].fineHeight);
      o = (o - static_cast<u32>(height)) & 0xFFFF;
      if (height != 0 && (o & 31) == 0) replayHandOver(p, o >> 5);
      continue;
    }
    if (count == 0) {
      replayHandOver(p, o >> 5);
      o = (o - static_cast<u32>(height)) & 0xFFFF;
      continue;
    }
    if (mode == kSolidRowsOn && height == 32 &&
        betterSolidRowFromValues(p->surface, p->cells, paint, static_cast<i32>(o >> 5) - 1, v, count, p->xOffset)) {
      o = (o - 32) & 0xFFFF;
      continue;
    }
    for (u32 j = 0; j + 3 < count; j += 4) {
      const u32 left = coverageAddLeftEdge(p->cells, replayX(p, v[j]), replayX(p, v[j + 1]), height);
      const u32 right = coverageAddRightEdge(p->cells, replayX(p, v[j + 2]), replayX(p, v[j + 3]), height);
      p->xMin = minOf(p->xMin, static_cast<i32>(left));
      p->xMax = maxOf(p->xMax, static_cast<i32>(right));
    }
    o = (o - static_cast<u32>(height)) & 0xFFFF;
    if ((o & 31) == 0) replayHandOver(p, o >> 5);
  }
  replayHandOver(p, o >> 5);
}

// The sample lines of the sampled qualities, from `phase` (the low five bits
// of the first sample height) on: FASTER's two per row, each worth half a
// pixel's coverage, or NONANTIALIASED's one through the pixel centres. A row
// is handed over after its last sample line; a hand-over with nothing
// pending does nothing.
template <class Samples>
void sampledCacheReplay(CacheReplay* p, u32 phase) {
  const PathFillCache* cache = p->cache;
  i32 s = static_cast<i32>(replayFirstHeight(p, phase));
  const u16* values = cache->xValues.items;
  for (u32 b = 0; b < cache->bands.count; ++b) {
    const u32 count = cache->bands.items[b].count;
    for (u32 j = 0; j + 1 < count; j += 2) {
      p->xMin = minOf(p->xMin, Samples::enter(p->cells, replayX(p, values[j])) << 5);
      p->xMax = maxOf(p->xMax, Samples::leave(p->cells, replayX(p, values[j + 1])) << 5);
    }
    values += count;
    if (Samples::rowEnds(s)) replayHandOver(p, static_cast<u32>(s) >> 5);
    if (s - Samples::kStep < Samples::kLowestSample) break;
    s -= Samples::kStep;
  }
  replayHandOver(p, static_cast<u32>(s) >> 5);
}

}  // namespace

void fillCacheReplay(PathFillCache* cache, SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 quality,
                     const f32* m) {
  ++cache->replays;
  if (cache->xValues.count == 0) return;
  CacheReplay p;
  cacheReplayStart(&p, cache, surface, r, target, m);
  if (quality == VG_RENDERING_QUALITY_FASTER) {
    // The build's sample line nearest to the shifted start.
    const u32 shifted = static_cast<u32>(static_cast<i64>(cache->startY) + p.yOffset);
    sampledCacheReplay<FasterSamples>(&p, shifted & 16 ? FasterSamples::kUpperSample : FasterSamples::kLowestSample);
  } else if (quality == VG_RENDERING_QUALITY_NONANTIALIASED) {
    sampledCacheReplay<NoaaSamples>(&p, NoaaSamples::kLowestSample);
  } else {
    betterCacheReplay(&p);
  }
}

i32 fasterCacheBuild(PathFillCache* cache, Rasterizer* r, i32 fillRule) {
  return sampledCacheBuild<FasterSamples>(cache, r, fillRule);
}

i32 noaaCacheBuild(PathFillCache* cache, Rasterizer* r, i32 fillRule) {
  return sampledCacheBuild<NoaaSamples>(cache, r, fillRule);
}

i32 fillCacheBuild(PathFillCache* cache, Rasterizer* r, SurfacePixels* surface, const GrowableArray<Point2>* points,
                   const GrowableArray<u32>* counts, const f32* m, i32 quality, i32 fillRule) {
  // Clip layers never take part in a cached fill.
  r->layerMode = 0;
  i32 empty = 0;
  if (!fillCacheLoad(cache, r, points, counts, m, &empty)) return fillCacheBuildFail(cache, r);
  if (empty) return 1;
  i32 built;
  if (quality == VG_RENDERING_QUALITY_FASTER) {
    built = fasterCacheBuild(cache, r, fillRule);
  } else if (quality == VG_RENDERING_QUALITY_NONANTIALIASED) {
    built = noaaCacheBuild(cache, r, fillRule);
  } else {
    built = betterCacheBuild(cache, r, surface, fillRule);
  }
  return built ? 1 : fillCacheBuildFail(cache, r);
}
