// Helpers the scan converters share: edge construction and evaluation, the
// key sort, the opaque solid-row decision and its pixel writers, and the
// hand-over of a finished row to the span filler.
#pragma once

#include <VG/openvg.h>

#include "raster/rasterizer.h"
#include "utils/numeric.h"

// Builds the edge between two packed points; 0 (nothing built) when they lie
// at the same height, since horizontal edges never contribute coverage.
inline i32 rasterEdgeMake(RasterEdge* e, u32 from, u32 to, u32 layer) {
  const i32 fromY = static_cast<i32>(rasterPointY(from));
  const i32 toY = static_cast<i32>(rasterPointY(to));
  if (fromY == toY) return 0;
  // Selected, not branched on: the sides of a contour turn up and down as
  // the shape goes, which no branch predicts.
  const u32 rising = toY > fromY ? 1u : 0u;
  const u32 swap = (from ^ to) & (0u - rising);
  const u32 upper = from ^ swap;
  const u32 lower = to ^ swap;
  const i8 direction = static_cast<i8>(2 * static_cast<i32>(rising) - 1);
  const i32 dx = static_cast<i32>(rasterPointX(lower)) - static_cast<i32>(rasterPointX(upper));
  const i32 dy = static_cast<i32>(rasterPointY(upper)) - static_cast<i32>(rasterPointY(lower));
  e->upper = upper;
  e->lower = lower;
  e->direction = direction;
  e->layer = static_cast<u8>(layer);
  e->activeIndex = UINT32_MAX;
  e->stripBound = UINT16_MAX;
  // |dx| <= 65535, so dx * 2^15 stays inside i32; division truncates toward 0.
  e->slope = (dx * 32768) / dy;
  e->xOrigin = static_cast<i64>(rasterPointX(upper)) * 32768 + static_cast<i64>(rasterPointY(upper)) * e->slope;
  return 1;
}

// x (1/32 pixel) of an edge at height y, lower.y <= y <= upper.y: upper.x +
// floor((upper.y - y) * slope / 2^15), which is (xOrigin - y * slope) >> 15
// as upper.x * 2^15 is a whole multiple of 2^15. The products stay far inside
// 64 bits for any 16-bit height.
inline u32 rasterEdgeXAt(const RasterEdge* e, u32 y) {
  const i64 x = (e->xOrigin - static_cast<i64>(y) * e->slope) >> 15;
  return static_cast<u32>(x) & 0xFFFF;
}

// The edges and vertex events of the loaded contours: one edge per
// non-horizontal side, tagged `layer`, written from edges[edgeStart] on,
// and one event per point into events[0..], y complemented. What an event
// holds for a side is reference(index of the side's edge), null for a
// horizontal side. Returns the index after the last edge written.
template <class Reference>
u32 rasterContourRecords(const Rasterizer* r, u32 layer, RasterEdge* edges, u32 edgeStart, RasterVertexEvent* events,
                         Reference reference) {
  const u32* pts = r->points.items;
  u32 e = edgeStart;
  u32 first = 0;
  for (u32 c = 0; c < r->contourCounts.count; ++c) {
    const u32 k = r->contourCounts.items[c];
    RasterVertexEvent* ev = events + first;
    for (u32 i = 0; i < k; ++i) {
      const u32 next = i + 1 == k ? 0 : i + 1;
      RasterEdge* ref = nullptr;
      if (rasterEdgeMake(edges + e, pts[first + i], pts[first + next], layer)) ref = reference(e++);
      ev[i].x = static_cast<u16>(rasterPointX(pts[first + i]));
      ev[i].y = static_cast<u16>(kFixedMax - rasterPointY(pts[first + i]));
      ev[i].index = 0;
      ev[i].edgeOut = ref;
      ev[next].edgeIn = ref;
    }
    first += k;
  }
  return e;
}

// Sorts keys ascending by `key` in place. O(n log n) whatever the input:
// median-of-three quicksort, short ranges by insertion, and heapsort for a
// range that keeps splitting badly.
void rasterSortKeys(EventSortKey* keys, u32 n);
// The same for edge keys: by `top`, or by the whole word.
void rasterSortKeys(EdgeSortKey32* keys, u32 n);
void rasterSortKeys(u32* keys, u32 n);

// Zeroes cells first..last of the coverage row (last clamped to the row).
inline void coverageRowClear(i32* cells, i32 first, i32 last) {
  if (last > static_cast<i32>(kCoverageRowCells) - 1) last = static_cast<i32>(kCoverageRowCells) - 1;
  for (i32 x = first; x <= last; ++x) cells[x] = 0;
}

// Pending span of the row being built, in 1/32 pixel; nothing is pending
// while xMin > xMax.
constexpr i32 kSpanResetMin = 0xFFE0;
constexpr i32 kSpanResetMax = 0;

// Hands the finished pixel row y (pending span xMin..xMax in 1/32 pixel) to
// the filler under the contract of fillers.h. The span is clamped to the
// surface; coverage that lies right of the surface or in a row above it (only
// reachable when a caller breaks the loading guarantee) is cleared here, never
// handed to the filler, so the filler cannot write outside the surface and
// the row is all zero afterwards either way.
// The rows that need clamping or clearing go out of line
// (rasterRowHandOverClamped); a row inside the surface is handed over here.
void rasterRowHandOverClamped(SurfacePixels* surface, Rasterizer* r, FillerState* fs, SpanFiller filler, i32 y,
                              i32 xMin, i32 xMax, i32 recordRows);
inline void rasterRowHandOver(SurfacePixels* surface, Rasterizer* r, FillerState* fs, SpanFiller filler, i32 y,
                              i32 xMin, i32 xMax, i32 recordRows) {
  if (y >= surface->height || (xMax >> 5) >= surface->width) [[unlikely]] {
    rasterRowHandOverClamped(surface, r, fs, filler, y, xMin, xMax, recordRows);
    return;
  }
  if (recordRows) arrayAppend(&r->emittedRows, static_cast<u32>(y));
  filler(surface, fs, y, xMin >> 5, xMax >> 5);
}

// Blends the solid colour into one pixel at coverage c (1 << 30 = full), as
// the colour filler of the surface's kind blends a pixel: coverage level 0
// leaves the pixel, full coverage writes the fill colour.
inline u32 solidPixelBlend(u32 dst, i32 c, const SolidRowPaint& paint);

// Writes pixel p of an edge in a solid row at its entering coverage (the
// part right of the edge), or at the complement for a leaving edge; columns
// at or beyond the surface width are never written.
template <bool kLeaving>
inline void solidEdgePixel(u32* pixels, u32 width, u32 p, i32 entering, const SolidRowPaint& paint);

// Blends the solid colour into pixels first..min(lastCell - 1, width - 1) at
// the coverage the row cells first..lastCell hold (built by a solid row's
// narrow writer in the otherwise zero coverage row), and zeroes those cells
// again. Pixels whose coverage is 0 or less are left alone.
void solidCellsBlend(u32* pixels, i32 width, i32* cells, i32 first, i32 lastCell, const SolidRowPaint& paint);

// The walk of a clip-layered fill over its edges, left to right: a winding
// sum per layer and an inside mask with one bit per layer, all ones where
// the fill and every clip layer are inside.
struct LayerWalk {
  i32 winding[kRasterMaxLayers];
  i32 mask;
};

inline LayerWalk layerWalkStart(const Rasterizer* r) {
  LayerWalk w{};
  w.mask = r->startMask;
  return w;
}

// Takes the next edge: +1 when the coverage starts at it (an entering
// boundary), -1 when it stops there (leaving), 0 when the edge changes
// nothing that shows.
inline i32 layerWalkStep(LayerWalk* w, const Rasterizer* r, const RasterEdge* e) {
  const u32 layer = e->layer & (kRasterMaxLayers - 1);
  w->winding[layer] += e->direction;
  const i32 inside = r->fillRules[layer] == VG_EVEN_ODD ? (w->winding[layer] & 1) : (w->winding[layer] != 0);
  const i32 bit = static_cast<i32>(1u << layer);
  const i32 was = w->mask;
  w->mask = inside ? (was | bit) : (was & ~bit);
  if (w->mask == -1 && was != -1) return 1;
  if (was == -1 && w->mask != -1) return -1;
  return 0;
}

// Clears the failure flag of every working array of the scan converters:
// a sweep ends with them clear, whether it failed or not, so that a later
// fill starts clean. Returns 0, the result of a failed sweep.
i32 rasterizerSweepFailed(Rasterizer* r);

// The clip-layer records of the polygon loaded in r, appended to a layer
// store: one edge per non-horizontal side (layer = layerIndex + 1) and one
// event per loaded point, y complemented and edges referenced by 1-based
// index into `edges`. *edgeCount and *eventCount receive the numbers added.
// 1, or 0 when memory ran out (the stores' failure flags cleared again).
i32 rasterizerAppendLayerRecords(const Rasterizer* r, u32 layerIndex, GrowableArray<RasterEdge>* edges,
                                 GrowableArray<RasterVertexEvent>* events, u32* edgeCount, u32* eventCount);

// ---------------------------------------------------------------------------

#include "pixels/pixel_forms.h"

inline u32 solidPixelBlend(u32 dst, i32 c, const SolidRowPaint& paint) {
  if (c >= kCoverageFull) return paint.fill;
  const u32 level = static_cast<u32>(c > 0 ? c : 0) >> 22;
  if (level == 0) return dst;
  if (paint.premultipliedSurface) return PixelsPremultiplied::storePartial(paint.edge, dst, level);
  // The filler's partial store, each colour limited to the alpha: the edge
  // colour is premultiplied, so the limit changes no word of a solid row.
  // An edge colour equal to the loaded destination leaves the word, as the
  // filler does.
  const u32 dp = PixelsUnpremultiplied::load(dst);
  if (paint.edge == dp) return dst;
  return unpremultiplyWeighted<true>(weightedPixel(paint.edge, dp, level));
}

template <bool kLeaving>
inline void solidEdgePixel(u32* pixels, u32 width, u32 p, i32 entering, const SolidRowPaint& paint) {
  if (p < width) pixels[p] = solidPixelBlend(pixels[p], kLeaving ? kCoverageFull - entering : entering, paint);
}
