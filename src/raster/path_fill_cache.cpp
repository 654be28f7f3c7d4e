/*
 * Lifecycle of a path's fill cache: reset drops the build and the candidate key but keeps array
 * memory, while the other calls clear, free or trim both arrays through fillCacheForEachArray.
 */
#include "raster/path_fill_cache.h"

#include <VG/openvg.h>

void pathFillCacheReset(PathFillCache* cache) {
  cache->valid = 0;
  cache->buildTx = cache->buildTy = 0.0f;
  cache->buildM1 = cache->buildM3 = cache->buildM0 = cache->buildM4 = 0.0f;
  cache->startY = 0;
  cache->dense = 0;
  cache->buildFillRule = cache->keyFillRule = VG_EVEN_ODD;
  cache->buildQuality = cache->keyQuality = VG_RENDERING_QUALITY_FASTER;
  cache->xValues.count = 0;
  cache->bands.count = 0;
  cache->keyM1 = cache->keyM3 = cache->keyM0 = cache->keyM4 = 0.0f;
  // -1 means no candidate key is being counted down.
  cache->countdown = -1;
}

void pathFillCacheClearArrays(PathFillCache* cache) {
  fillCacheForEachArray(cache, [](auto& array) { arrayClear(&array); });
  // The replay count is zeroed only here, not by a reset.
  cache->replays = 0;
}

void pathFillCacheFree(PathFillCache* cache) {
  fillCacheForEachArray(cache, [](auto& array) { arrayFree(&array); });
}

void pathFillCacheShrink(PathFillCache* cache) {
  fillCacheForEachArray(cache, [](auto& array) { arrayTrimKeep(&array); });
}

void pathFillCacheRelease(PathFillCache* cache) {
  // Resetting first clears valid before the arrays lose their contents.
  pathFillCacheReset(cache);
  fillCacheForEachArray(cache, [](auto& array) { arrayTrimEmpty(&array); });
}
