// Scissor rectangles decomposed into disjoint device rectangles.
#pragma once

#include "geometry/box.h"
#include "utils/growable_array.h"
#include "utils/numeric.h"

// One disjoint device rectangle, half-open, in surface pixels.
struct ScissorRect {
  u16 minX, minY, maxX, maxY;
};

inline AABox scissorRectBox(const ScissorRect& r) { return AABox{r.minX, r.minY, r.maxX, r.maxY}; }

// An x edge of a clamped rectangle in the decomposition sweep.
struct ScissorEdgeEvent {
  u16 x;
  u16 y0;
  u16 y1;
  u16 kind;  // kScissorEdgeLeft or kScissorEdgeRight
};
constexpr u16 kScissorEdgeLeft = 1;
constexpr u16 kScissorEdgeRight = 2;

// A maximal y run of the union at one x; `open` is 1 until an open
// rectangle with the same run is found, whose left edge `xStart` then
// carries over.
struct ScissorRun {
  u16 y0;
  u16 y1;
  u16 xStart;
  u16 open;
};

// A rectangle whose left edge is known and whose right edge is not yet.
struct ScissorOpenRect {
  u16 xStart;
  u16 y0;
  u16 y1;
};

// The working arrays of a decomposition, kept by each surface so that their
// capacity carries over from one rebuild to the next.
struct ScissorScratch {
  GrowableArray<ScissorRect> clamped;      // input rectangles clipped to the surface
  GrowableArray<ScissorEdgeEvent> events;  // their x edges, in x order
  GrowableArray<i32> depth;                // per y: change of the number of rectangles covering it
  GrowableArray<ScissorRun> runs;          // the union's y runs at the current x
  GrowableArray<ScissorOpenRect> open;     // rectangles still growing to the right, in y order
};

// Creates every scratch array at capacity 1; 0 when memory ran out (the
// arrays are then freed again).
i32 scissorScratchCreate(ScissorScratch* scratch);
void scissorScratchFree(ScissorScratch* scratch);

// Turns rectangles (x, y, width, height per four integers; a trailing partial
// group is ignored) into disjoint ScissorRects that cover exactly their union
// clipped to a surface of width x height, their bounding box (all 0 when nothing is left) and
// the number of pixels they cover (written only when a rectangle is left).
// Rectangles with no area or off the surface are dropped; huge sizes clamp.
// 1, or 0 when memory ran out (every failure flag cleared again).
i32 scissorRectsDecompose(i32* area, GrowableArray<ScissorRect>* list, AABox* unionBox, const GrowableArray<i32>* rects,
                          ScissorScratch* scratch, i32 width, i32 height);
