// The outlines the exact-area scan converter fills row by row without its
// event sweep: one axis-aligned rectangle, and the ring of an outer box, its
// corners square or cut by diagonal bevels, less a box hole (the outline of
// a stroked rectangle with mitred or bevelled joins).
#pragma once

#include "raster/rasterizer.h"
#include "raster/rasterizer_common.h"
#include "utils/numeric.h"

// A box in 1/32 pixel.
struct RectExtent {
  u32 x0, x1, y0, y1;
};

// The left or right side of a ring's outer outline: vertical at x from yLow
// to yHigh, and on a bevelled outline the bevels below and above that part,
// as the event sweep builds their edges.
struct RingSide {
  u32 x;
  u32 yLow, yHigh;
  RasterEdge low, high;
};

// The most points a ring outline has: an outer walk of eight points and a
// hole of twelve, each closed on its first point.
constexpr u32 kRingMaxPoints = 22;

// An outer box less a hole strictly inside it. A bevelled ring's outer box
// has its corners cut by the bevels of `left` and `right`; the event sweep
// cuts the bands those cross at every point's height (`heights`, distinct,
// highest first; none on a ring without bevels).
struct RingExtent {
  RectExtent outer;
  RectExtent hole;
  i32 bevelled;
  RingSide left, right;
  u32 heights[kRingMaxPoints];
  u32 heightCount;
};

// The event sweep's band boundary next below height t, not below `floor`:
// the highest point's height or pixel row boundary under t.
inline u32 ringBandBelow(const RingExtent& ring, u32 t, u32 floor) {
  u32 b = maxOf(floor, ((t - 1) >> 5) << 5);
  for (u32 i = 0; i < ring.heightCount; ++i) {
    if (ring.heights[i] < t) {
      b = maxOf(b, ring.heights[i]);
      break;
    }
  }
  return b;
}

// x of a bevelled ring's side at height y of the band whose bottom is b:
// bands never straddle the ends of the side's parts, which are points.
inline u32 ringSideX(const RingSide& side, u32 b, u32 y) {
  if (b < side.yLow) return rasterEdgeXAt(&side.low, y);
  if (b >= side.yHigh) return rasterEdgeXAt(&side.high, y);
  return side.x;
}

// 1 when the loaded polygon is a single contour of four points whose sides
// alternate between vertical and horizontal.
i32 boxRectangleOf(const Rasterizer* r, RectExtent* out);

// 1 when the loaded polygon is one contour made of an outer outline (a box,
// or a box with bevelled corners) and a hole walked the other way, filled by
// boxRingRows exactly as the event sweep fills it under `fillRule`.
i32 boxRingOf(const Rasterizer* r, i32 fillRule, RingExtent* out);
