// What the two sample-row converters share outside their sweep: the edge
// build, sorted by top, and the sort of one sample line's crossings.
#include "raster/sample_sweep.h"

#include <cstring>

namespace {

inline void crossingExchange(RasterCrossing* c, u32 i, u32 j) {
  if (c[j].x < c[i].x) {
    const RasterCrossing t = c[i];
    c[i] = c[j];
    c[j] = t;
  }
}

}  // namespace

i32 rasterizerSampledBuildEdges(Rasterizer* r, SurfacePixels* surface) {
  (void)surface;
  const GrowableArray<RasterEdge>* layerEdges = r->layerMode ? r->layerEdges : nullptr;
  const u32 layerCount = layerEdges ? layerEdges->count : 0;
  const u64 room64 = static_cast<u64>(r->points.count) + layerCount;
  if (room64 > UINT32_MAX) return 0;
  const u32 room = static_cast<u32>(room64);
  if ((r->rawEdges.capacity < room && !arrayReserveExact(&r->rawEdges, room)) ||
      (r->edges.capacity < room && !arrayReserveExact(&r->edges, room)))
    return 0;

  RasterEdge* raw = r->rawEdges.items;
  if (layerCount) std::memcpy(raw, layerEdges->items, layerCount * sizeof *raw);
  u32 count = layerCount;
  const u32* pts = r->points.items;
  const u32 pointCount = r->points.count;
  u32 first = 0;
  for (u32 c = 0; c < r->contourCounts.count; ++c) {
    const u32 k = minOf(r->contourCounts.items[c], pointCount - first);
    const u32* contour = pts + first;
    for (u32 i = 0; i < k; ++i) {
      if (rasterEdgeMake(raw + count, contour[i], contour[i + 1 == k ? 0 : i + 1], 0)) ++count;
    }
    first += k;
  }
  r->rawEdges.count = count;

  // Keys hold the complemented top, so the ascending key sort puts the
  // highest top first.
  RasterEdge* edges = r->edges.items;
  if (count <= 0xFFFF) {
    GrowableArray<u32>* keys = &r->edgeKeys16;
    if (keys->capacity < count && !arrayReserveExact(keys, count)) return 0;
    for (u32 i = 0; i < count; ++i) keys->items[i] = ((kFixedMax - rasterPointY(raw[i].upper)) << 16) | i;
    keys->count = count;
    rasterSortKeys(keys->items, count);
    for (u32 i = 0; i < count; ++i) edges[i] = raw[keys->items[i] & 0xFFFF];
  } else {
    GrowableArray<EdgeSortKey32>* keys = &r->edgeKeys32;
    if (keys->capacity < count && !arrayReserveExact(keys, count)) return 0;
    for (u32 i = 0; i < count; ++i) keys->items[i] = EdgeSortKey32{kFixedMax - rasterPointY(raw[i].upper), i};
    keys->count = count;
    rasterSortKeys(keys->items, count);
    for (u32 i = 0; i < count; ++i) edges[i] = raw[keys->items[i].index];
  }
  r->edges.count = count;
  return 1;
}

// A sample line usually crosses two or four edges: those counts take a
// fixed network, others a Shell sort (gaps 1, 4, 13, 40, ...).
void crossingsSort(RasterCrossing* c, u32 n) {
  if (n == 2) {
    crossingExchange(c, 0, 1);
    return;
  }
  if (n == 4) {
    crossingExchange(c, 0, 1);
    crossingExchange(c, 0, 2);
    crossingExchange(c, 0, 3);
    crossingExchange(c, 1, 2);
    crossingExchange(c, 1, 3);
    crossingExchange(c, 2, 3);
    return;
  }
  u32 gap = 1;
  if (n >= 18) {
    while (gap * 9 < n) gap = 3 * gap + 1;
  }
  for (; gap > 0; gap /= 3) {
    for (u32 i = gap; i < n; ++i) {
      const RasterCrossing v = c[i];
      u32 j = i;
      while (j >= gap && c[j - gap].x > v.x) {
        c[j] = c[j - gap];
        j -= gap;
      }
      c[j] = v;
    }
  }
}
