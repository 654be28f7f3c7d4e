// The path fill cache: the spans of one scan conversion of a path's fill,
// kept in the path so that later fills with the same linear part of the
// transform (scale, rotation, shear) and another translation replay them
// instead of scan-converting again. The replay only adds coverage (or writes
// opaque rows) at the shifted positions and calls the span filler.
#pragma once

#include "geometry/box.h"
#include "utils/growable_array.h"
#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct DrawTransform;
struct PaintDrawState;
struct PathObject;
struct Rasterizer;

// One band (exact-area build: a strip of a pixel row, or a gap without
// spans) or one sample line (sampled builds: height 0) and how many cached x
// values belong to it. The count is wider than the 16 bits a height needs:
// a band of a path with many vertices can hold more than 65535 values.
struct FillCacheBand {
  u32 count;
  u16 height;  // 1/32 pixel
};

struct PathFillCache {
  i32 valid;  // xValues and bands hold a usable build
  f32 buildTx, buildTy;                    // translation (m2, m5) of the draw that built it
  f32 buildM1, buildM3, buildM0, buildM4;  // linear part of that draw's matrix
  u16 startY;                              // first height of the build, 1/32 pixel
  i32 buildFillRule, buildQuality;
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

// Whether a fill may go through the cache at all: no clip box needed,
// clipping by clip paths off, at most 65535 flattened points and a device
// box within the configured caching box.
i32 fillCacheCandidate(const Context* context, const AABox& deviceBox, i32 needClip, u32 pointCount);

// The cache policy for a candidate fill: replays a matching build, counts a
// candidate key down and builds it when its turn comes (then replays it), or
// leaves the fill to the caller (*handled 0). Sets drawRetryAllowed to 0
// before the first pixel write. 0 when memory ran out: a failed build leaves
// the cache invalid with one draw to go, and nothing was written.
i32 fillCacheDraw(Context* context, DrawingSurface* surface, PathObject* path, u32 slotIndex, const AABox& deviceBox,
                  PaintDrawState* paintState, i32* handled);

// The builds of the three qualities from the polygons loaded in the
// rasterizer (fixed point, no clip layers). 1, or 0 when memory ran out.
// The exact-area build lives with its scan converter.
int betterCacheBuild(PathFillCache* cache, Rasterizer* r, DrawingSurface* surface, i32 fillRule);
int fasterCacheBuild(PathFillCache* cache, Rasterizer* r, i32 fillRule);
int noaaCacheBuild(PathFillCache* cache, Rasterizer* r, i32 fillRule);

// Replays the path's cache for the draw, once, or per scissor rectangle: a
// rectangle holding the whole device box gets the replay, one that only
// overlaps it a normal fill clipped to it. 0 only when such a fill ran out
// of memory.
i32 cpxDrawPathCached(PathObject* path, PaintDrawState* paintState, Context* context, DrawingSurface* surface,
                      const AABox& deviceBox, u32 slotIndex);
