// The exact-area scan converter: a top-down sweep over vertex events with an
// x-ordered active edge list. Edge crossings are found with exact integer
// orientation tests and queued as rational points, handled in turn with the
// vertex events, so between two event heights the active edges never cross;
// between events the sweep adds closed-form trapezoid areas band by band, a
// band never straddling a pixel row boundary. The one-sub-pixel band that
// holds crossings between grid heights is cut into strips at their exact
// heights on a 1024 times finer grid. (rasterizerBetterSweep is declared in
// rasterizer.h.)
#pragma once

#include "raster/rasterizer.h"

struct PathFillCache;

// Builds `edges` (clip-layer edges first when layerMode is set), the raw
// vertex events and the sorted `events`. 1, or 0 when memory ran out.
i32 rasterizerBetterBuildEdges(Rasterizer* r, SurfacePixels* surface);

// Adds to the coverage row the exact area right of an edge that runs from x0
// at the top to x1 at the bottom of a band of height dy (1..32), all in 1/32
// pixel; one 1/32 x 1/32 sub-pixel is 2^20 and the deltas of one call sum to
// dy * 2^25. Returns min(x0, x1).
u32 coverageAddLeftEdge(i32* row, u32 x0, u32 x1, i32 dy);
// Subtracts the same quantities; returns max(x0, x1).
u32 coverageAddRightEdge(i32* row, u32 x0, u32 x1, i32 dy);

// The grid of the strips that the one-sub-pixel band holding edge crossings
// is cut into: heights and x in 1/1024 of the 1/32 grid (2^-15 pixel), x
// below 2^26. One unit of area there is one unit of a coverage cell.
constexpr u32 kCoverageFineShift = 10;
constexpr u32 kCoverageFineMask = (1u << (16 + kCoverageFineShift)) - 1;
// coverageAddLeftEdge and coverageAddRightEdge on that grid: a strip of
// height dy (1..1024) fully covering a pixel adds dy * 2^15.
u32 coverageAddLeftFineEdge(i32* row, u32 x0, u32 x1, i32 dy);
u32 coverageAddRightFineEdge(i32* row, u32 x0, u32 x1, i32 dy);

struct SolidRowPaint;

// Writes pixel row y of an opaque colour fill straight into the surface from
// spans given as four x values each (left edge at the top and the bottom of
// the row, then the right edge's), every value shifted by xOffset in 16-bit
// arithmetic. Refused (0, nothing written) when a span is reversed at the
// bottom or two spans share a pixel; `cells` is the all-zero coverage row,
// used and zeroed again for spans narrower than their edges.
i32 betterSolidRowFromValues(SurfacePixels* surface, i32* cells, const SolidRowPaint& paint, i32 y, const u16* values,
                             u32 count, u16 xOffset);

// The fill cache's exact-area build: the band spans of the polygons loaded
// in the rasterizer (fixed point, no clip layers). 1, or 0 when memory ran
// out.
i32 betterCacheBuild(PathFillCache* cache, Rasterizer* r, SurfacePixels* surface, i32 fillRule);
