// The rasterizer record every context owns: the working storage of the scan
// converters, the coverage row they hand to the span fillers, the fixed-point
// form of device points and the polygon loading that produces it.
//
// Fixed point: device coordinates are unsigned 16-bit numbers in 1/32 pixel
// (0 to 2047.96875 pixels), y counting up from the bottom row. A point is
// packed in one u32, x in the low half and y in the high half, so comparing
// packed points as unsigned numbers orders them by y, then x.
#pragma once

#include "geometry/box.h"
#include "geometry/point.h"
#include "raster/span_contract.h"
#include "utils/growable_array.h"
#include "utils/numeric.h"

// Highest fixed-point coordinate, 2047.96875 pixels.
constexpr u32 kFixedMax = 0xFFFF;
// Clip layers a fill can merge besides its own polygon.
constexpr u32 kRasterMaxLayers = 16;

inline u32 rasterPointPack(u32 x, u32 y) { return x | (y << 16); }

// Device coordinate to fixed point: truncation toward zero as the
// conversion rule says, then saturation into the 16-bit range, so a point
// off the surface can never wrap around to the other side of it.
inline u32 rasterFixedFromScaled(f32 scaled) {
  const i32 v = floatToInt32(scaled);
  return static_cast<u32>(clampTo(v, 0, static_cast<i32>(kFixedMax)));
}
inline u32 rasterPointX(u32 packed) { return packed & 0xFFFF; }
inline u32 rasterPointY(u32 packed) { return packed >> 16; }

// One non-horizontal polygon edge.
struct RasterEdge {
  u32 upper;        // packed end with the larger y
  u32 lower;        // packed end with the smaller y
  i8 direction;     // +1 when the contour runs upward (lower to upper), -1 downward
  u8 layer;         // 0 for the drawn polygon, n + 1 for clip layer n
  u16 stripBound;   // its place among the kept non-zero span boundaries when one (low 16 bits, checked before use)
  i32 slope;        // ((lower.x - upper.x) << 15) / (upper.y - lower.y), truncated
  i64 xOrigin;      // upper.x * 2^15 + upper.y * slope: the x at height y is (xOrigin - y * slope) >> 15
  u32 activeIndex;  // position in the exact-area sweep's active list while the edge is in it
  // Kept by the exact-area sweep while it cuts a band into strips: under the
  // non-zero rule the winding of the active edges left of it, under the
  // even-odd rule its span x at the height the last strip ended (fine grid,
  // raised to the boundaries left of it).
  union {
    i32 stripWinding;
    u32 stripX;
  };
};

// One vertex event of the exact-area sweep.
struct RasterVertexEvent {
  u16 x;
  u16 y;                // complemented (0xFFFF - y) in raw and clip-layer events
  i32 index;            // always 0
  RasterEdge* edgeIn;   // edge from the previous vertex (null when horizontal)
  RasterEdge* edgeOut;  // edge to the next vertex (null when horizontal)
};

// Clip-layer events kept in a surface cannot hold pointers (the edge array
// moves as it grows): their edge fields carry 1-based indexes into the
// clip-edge array, 0 for none.
inline RasterEdge* rasterEdgeRefEncode(u32 oneBasedIndex) {
  return reinterpret_cast<RasterEdge*>(static_cast<uintptr_t>(oneBasedIndex));
}
inline u32 rasterEdgeRefDecode(const RasterEdge* ref) { return static_cast<u32>(reinterpret_cast<uintptr_t>(ref)); }

// A crossing of two edges found by the exact-area sweep, at the exact point
// (xNumerator / denominator, yNumerator / denominator).
struct EdgeIntersection {
  i64 xNumerator;
  i64 yNumerator;
  u32 denominator;   // positive
  u32 height;        // floor(yNumerator / denominator) clamped to 0..0xFFFF: the sweep height
  u64 key;           // orders crossings by y: a greater key is a greater y
  RasterEdge* left;  // the edge that was left of the other when the crossing was found
  RasterEdge* right;
};

// A crossing still ahead of the sweep: its EdgeIntersection's key and
// height, and its index, which also tells crossings found earlier apart.
struct PendingCrossing {
  u64 key;
  u32 height;
  u32 index;
};

// Crossings one sweep may find before it gives up with a memory failure.
constexpr u32 kCrossingsMax = 1u << 30;

// A monotone run of raw events in the run merge: read from `start` in the
// direction of the sign of `length`, keys ascend.
struct EventRun {
  u32 key;
  u16 start;
  i16 length;
};

struct EventSortKey {
  u32 key;
  u32 index;
};

// Edge sort key of the sample-row sweeps when there are too many edges for
// 16-bit indexes.
struct EdgeSortKey32 {
  u32 top;
  u32 index;
};

// One edge's crossing of a sample row.
struct RasterCrossing {
  RasterEdge* edge;
  u16 x;
};

struct Rasterizer {
  GrowableArray<u32> points;  // packed loaded vertices, contour after contour
  CoverageRow* coverageRow;
  GrowableArray<u32> contourCounts;               // vertex count of each loaded contour
  GrowableArray<RasterVertexEvent> events;        // sorted vertex events
  GrowableArray<RasterVertexEvent> rawEvents;     // unsorted vertex events
  GrowableArray<EdgeIntersection> intersections;  // every crossing found by the current sweep
  // The crossings ahead of the sweep, the next one last: ordered by their
  // point in sweep order (higher first, then further left), crossings at the
  // same point in the order they were found.
  GrowableArray<PendingCrossing> crossingQueue;
  GrowableArray<EventRun> eventRuns;
  GrowableArray<EventSortKey> eventKeys;
  GrowableArray<RasterEdge> rawEdges;  // sample-row sweeps
  GrowableArray<RasterCrossing> sampleCrossings;
  GrowableArray<u32> edgeKeys16;
  GrowableArray<EdgeSortKey32> edgeKeys32;
  GrowableArray<RasterEdge> edges;  // clip-layer edges first, then the polygon's
  GrowableArray<RasterEdge*> activeEdges;
  GrowableArray<RasterEdge*> spanEdges;  // a band's span boundaries, at least as long as activeEdges
  GrowableArray<u32> emittedRows;        // rows handed over, when the caller asks
  i32 layerMode;                         // 1 when clip layers take part in this fill
  i32 fillRules[kRasterMaxLayers];       // [0] the fill's own rule, [n + 1] clip layer n's
  i32 startMask;                         // -1 << (n + 1) for n clip layers
  // The clip-layer records a layered fill puts in front of its own (the
  // surface's clip edges and events); set with layerMode, read only while
  // layerMode is 1.
  const GrowableArray<RasterEdge>* layerEdges;
  const GrowableArray<RasterVertexEvent>* layerEvents;
  // The work the exact-area sweep may still do on crossings and on moving
  // active edges before it hands the rest of the fill to the bounded-cost
  // form (rasterizer_bounded.h); set by each exact-area sweep.
  i64 sweepAllowance;
  // Sweeps run in the bounded-cost form so far (tests read it).
  u32 boundedSweeps;
  // Fills of a box with a box cut out of it drawn as box rows so far (tests
  // read it).
  u32 ringSweeps;
  // Pixel rows of boxes written through the draw's box-row writer so far
  // (tests read it).
  u32 boxRows;
  // Of those, the rows of boxes with a box cut out that went to the draw's
  // writer of rows in pieces (tests read it).
  u32 boxRingRows;
  // Rectangles, and rings' bands above or below the hole, whose blocks of
  // rows went to the draw's writer of a box's blocks in one call so far
  // (tests read it).
  u32 boxBlockSweeps;
  // 1 sends every exact-area fill through the event sweep, past the box
  // shortcuts (tests compare the two).
  i32 boxShortcutsOff;
  // 1 hands a rectangle's (or a ring band's) blocks of rows to the box-row
  // writer one by one, past the writer of a box's blocks (tests compare the
  // two).
  i32 boxBlocksOff;
  // 1 sends every vertex of the exact-area sweep the general way, past the
  // shortcut for an edge passing on to the next (tests compare the two).
  i32 vertexShortcutsOff;
  // 1 handles the crossings of the exact-area sweep the general way: a
  // crossing found again is told by comparing points before edges, a
  // crossing reached in a band looks for its pair in the active list twice
  // and takes its strip height by a division, and whether a pair's crossing
  // was passed already is told by comparing its point with the sweep's
  // (tests compare the two).
  i32 crossingShortcutsOff;
  // 1 gathers the span boundaries of each strip of a crossing's band afresh
  // instead of following the swaps between strips, and those of every band
  // afresh instead of keeping them from band to band; it also takes each
  // even-odd strip's x values at its top afresh instead of from the strip
  // above (tests compare the two).
  i32 stripBoundsGathered;
  // 1 finds the place of a pair's span boundaries among those kept, when
  // the pair changes places in a crossing's band, by a search instead of
  // from the places the boundaries keep (tests compare the two).
  i32 stripBoundsSearched;
  // 1 checks the place of an edge passing on to the next in the active list
  // by a search, and finds its span boundary's place among those kept by a
  // search, instead of testing the items that search would test side by
  // side and reading the place the boundary keeps (tests compare the two).
  i32 passOnSearched;
  // 1 while spanEdges[0..spanBoundsCount) holds the non-zero span
  // boundaries of the active list as it is, and each active edge's
  // stripWinding its winding: the exact-area sweep then takes them for the
  // next band without gathering them again.
  i32 spanBoundsKept;
  u32 spanBoundsCount;
  // 1 once the current exact-area sweep has left out a crossing it would
  // have queued (its denominator too large to store): the active list may
  // then be out of order, and a crossing's side of the sweep point is no
  // longer told by the order of its pair alone.
  i32 crossingLeftOut;
};

// Allocates the record, a zeroed CoverageRow and every array at capacity 1.
// On failure frees everything, stores null and returns 0.
i32 rasterizerCreate(Rasterizer** out);
// Frees the CoverageRow and the arrays, leaving every array empty.
void rasterizerRelease(Rasterizer* r);
void rasterizerDestroy(Rasterizer* r);
// Compaction: all = 1 empties every array down to one element, all = 0 trims
// spare room. The CoverageRow stays.
void rasterizerTrimMemory(Rasterizer* r, i32 all);

// Loads flattened polygons (points, and the vertex count of each contour)
// into `points` and `contourCounts` through the first six entries of the
// row-major matrix. With a clip box the matrix maps to device pixels and the
// polygons are clipped to the box (polygonClipToBox). Without one the matrix
// must already be scaled by 32 and the caller guarantees that the polygons
// lie on the surface and span less than 1024 pixels each way. 1, or 0 when
// memory ran out.
i32 rasterizerLoadPolygon(Rasterizer* r, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                          const f32* matrix, const AABox* clipBox);

// Transforms and clips every contour to the box, appending to the
// rasterizer's `points` and `contourCounts` (emptied by the caller). 1, also
// when every contour was dropped; 0 when an append failed.
i32 polygonClipToBox(Rasterizer* r, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                     const f32* matrix, const AABox& box);

// The exact-area scan converter. Sweeps the loaded polygons top-down and
// hands every finished row to the target's filler (contract in span_contract.h); with
// recordRows the rows handed over are listed in `emittedRows`. fillRule is
// VG_EVEN_ODD or VG_NON_ZERO; with layerMode set the clip layers take part.
// 1 when done, 0 when memory ran out (the caller then zeroes the coverage
// row; rows already handed over stay drawn).
i32 rasterizerBetterSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                          i32 recordRows);

// The sample-row scan converters, with the contract of rasterizerBetterSweep:
// FASTER samples two lines per pixel row (a quarter and three quarters up)
// at 1/32-pixel horizontal resolution; NONANTIALIASED samples the line
// through the pixel centres and covers a pixel fully or not at all.
i32 rasterizerFasterSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                          i32 recordRows);
i32 rasterizerNoaaSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule, i32 recordRows);

// Loads flattened polygons into the rasterizer under the first six entries
// of the row-major `matrix` (user to device pixels): clipped to clipBox when
// one is given, else unclipped when they are seen to fit limitBox (null:
// the surface; see polygonFitsBox), else clipped to limitBox. Contours left
// without area (every point on one line) are dropped. 1, or 0 when memory
// ran out.
i32 rasterizerLoadForSurface(Rasterizer* r, const SurfacePixels* surface, const GrowableArray<Point2>* points,
                             const GrowableArray<u32>* counts, const f32* matrix, const AABox* clipBox,
                             const AABox* limitBox = nullptr);

// 1 when every point of the polygon set, mapped through the first six entries
// of `matrix32` (device coordinates times 32), is a finite fixed-point
// coordinate on a surface of the given size, and the points span less than
// the longest edge the scan converters take unsplit; such a polygon may be
// loaded without clipping.
i32 polygonFitsSurface(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, const f32* matrix32,
                       i32 width, i32 height);
// The same test against a box of the surface (pixels, upper bounds
// exclusive).
i32 polygonFitsBox(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, const f32* matrix32,
                   const AABox& box);
// The number of points of the polygon set that belong to a contour (a count
// list claiming more points than there are is cut short at the last point),
// and of those contours in *contours: what a load takes.
u32 polygonLoadedPoints(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, u32* contours);
// The end of a load whose `total` points are in place: the point count and
// the contours' counts, cut as polygonLoadedPoints cuts them (room reserved).
void rasterizerLoadCounts(Rasterizer* r, const GrowableArray<u32>* counts, u32 contours, u32 total);
// polygonFitsBox and the unclipped rasterizerLoadPolygon through `matrix32`
// in one pass, for the usual draw whose rasterizer arrays already have the
// room: 1 when the polygon fits and was loaded as that load loads it; 0,
// leaving nothing usable loaded, when it does not fit or the arrays would
// have to grow (the caller then tests and loads in two steps).
i32 rasterizerLoadIfFits(Rasterizer* r, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                         const f32* matrix32, const AABox& box);
