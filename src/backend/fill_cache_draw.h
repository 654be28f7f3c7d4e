// When a path fill goes through the path's fill cache.
#pragma once

#include "geometry/box.h"
#include "utils/numeric.h"

struct DrawingSurface;
struct FlattenCacheSlot;
struct PaintDrawState;
struct PathFillCache;
struct RenderContext;

// Whether a fill may go through the cache at all: no clip box needed,
// clipping by clip paths off, at most 65535 flattened points and a device
// box within the configured caching box.
i32 fillCacheCandidate(const RenderContext* context, const AABox& deviceBox, i32 needClip, u32 pointCount);

// The cache policy for a candidate fill of the polygons in `slot` through
// the path's `cache`: replays a matching build, counts a candidate key down
// and builds it when its turn comes (then replays it), or leaves the fill to
// the caller (*handled 0). Sets drawRetryAllowed to 0 before the first pixel
// write. 0 when memory ran out: a failed build leaves the cache invalid with
// one draw to go, and nothing was written.
i32 fillCacheDraw(RenderContext* context, DrawingSurface* surface, PathFillCache* cache, const FlattenCacheSlot* slot,
                  const AABox& deviceBox, PaintDrawState* paintState, i32* handled);
