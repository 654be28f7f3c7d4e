// Building a path's fill cache from the polygons loaded in the rasterizer,
// and replaying it.
#pragma once

#include "geometry/box.h"
#include "raster/path_fill_cache.h"
#include "geometry/point.h"
#include "utils/growable_array.h"
#include "utils/numeric.h"

struct Rasterizer;
struct SpanTarget;
struct SurfacePixels;

// Loads the polygons (user-space points and contour counts) under `m` and
// records the build of `quality`; the polygons must lie on the surface. 1,
// or 0 when memory ran out (the cache's arrays are then unusable). A path
// too dense for the exact-area build records nothing and sets `dense`.
i32 fillCacheBuild(PathFillCache* cache, Rasterizer* r, SurfacePixels* surface, const GrowableArray<Point2>* points,
                   const GrowableArray<u32>* counts, const f32* m, i32 quality, i32 fillRule);

// Replays a build at the translation of `m` (whose linear part, fill rule
// and quality match the build's) through the target's filler; cells and
// rows as a sweep hands them over.
void fillCacheReplay(PathFillCache* cache, SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 quality,
                     const f32* m);

// The builds of the three qualities from the polygons loaded in the
// rasterizer (fixed point, no clip layers). 1, or 0 when memory ran out.
// The exact-area build (betterCacheBuild) lives with its scan converter.
i32 fasterCacheBuild(PathFillCache* cache, Rasterizer* r, i32 fillRule);
i32 noaaCacheBuild(PathFillCache* cache, Rasterizer* r, i32 fillRule);
