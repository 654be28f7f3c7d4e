// The bounded-cost form of the exact-area converter, for paths whose edges
// cross too often for the exact sweep (a dense scribble, untrusted data):
// sixteen sample lines per pixel row, each resolved to 1/32 pixel
// horizontally, built on the sample-row sweep of FASTER. Its cost grows
// with the edges' heights and the covered pixels, never with the crossings.
#pragma once

#include "raster/rasterizer.h"

// Fills the polygons loaded in r with the contract of rasterizerBetterSweep,
// taking over below height `resume` (1/32 pixel) from an exact sweep that
// handed over every row above it and none below (kFixedMax: the whole
// fill). The rows the exact sweep recorded in `emittedRows` stay there.
i32 rasterizerBoundedSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                           i32 recordRows, u32 resume);
