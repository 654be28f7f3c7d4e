// The path fill cache: the spans of one scan conversion of a path's fill,
// kept in the path so that later fills with the same linear part of the
// transform (scale, rotation, shear) and another translation replay them
// instead of scan-converting again. The replay only adds coverage (or writes
// opaque rows) at the shifted positions and calls the span filler.
#pragma once

#include "utils/growable_array.h"
#include "utils/numeric.h"

// One band (exact-area build: a strip of a pixel row, or a gap without
// spans) or one sample line (sampled builds: height 0) and how many cached x
// values belong to it. The count is wider than the 16 bits a height needs:
// a band of a path with many vertices can hold more than 65535 values.
// The one-sub-pixel band around edge crossings is cut into strips on a grid
// 1024 times finer: each strip has a fineHeight, x values of two entries
// each (low half first), and a height of 0, except the last of the band,
// whose height 1 moves on to the next band.
struct FillCacheBand {
  u32 count;
  u16 height;          // 1/32 pixel
  u16 fineHeight = 0;  // 1/32768 pixel; 0 for every band on the 1/32 grid
};

struct PathFillCache {
  i32 valid;                               // xValues and bands hold a usable build
  f32 buildTx, buildTy;                    // translation (m2, m5) of the draw that built it
  f32 buildM1, buildM3, buildM0, buildM4;  // linear part of that draw's matrix
  u16 startY;                              // first height of the build, 1/32 pixel
  i32 buildFillRule, buildQuality;
  // The last build found the path too dense for the exact-area sweep and
  // recorded nothing: such a path is drawn uncached.
  i32 dense;
  // Span edge x positions in 1/32 pixel, in build order. Exact-area: four
  // per span (left edge at top and bottom of the band, then the right
  // edge's). Sampled: the span ends of each sample line, entering and
  // leaving in turn.
  GrowableArray<u16> xValues;
  GrowableArray<FillCacheBand> bands;
  f32 keyM1, keyM3, keyM0, keyM4;  // the candidate key being counted down
  i32 keyFillRule, keyQuality;
  i32 countdown;  // draws with the candidate key before a build; -1: no candidate
  u32 replays;    // fills served from the cache (kept for tests and benchmarks)
};

// Calls f on each array of the cache.
template <typename F>
void fillCacheForEachArray(PathFillCache* cache, F f) {
  f(cache->xValues);
  f(cache->bands);
}

// The state of a new path or of one whose segments changed: no build, no
// candidate. The arrays keep their memory.
void pathFillCacheReset(PathFillCache* cache);
// Array life with the path record.
void pathFillCacheClearArrays(PathFillCache* cache);
void pathFillCacheFree(PathFillCache* cache);
// Compaction: shrink the arrays to their contents, or give their memory back
// (the cache is reset first).
void pathFillCacheShrink(PathFillCache* cache);
void pathFillCacheRelease(PathFillCache* cache);
