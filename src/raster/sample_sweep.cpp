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

namespace {

// Counting sort by x through scratch (room for n); O(n) whatever the
// order. Equal x keep their order. Crossings within 4096 of each other (128
// pixels) take one pass, others two, over the low and the high byte.
void crossingsRadixSort(RasterCrossing* c, u32 n, RasterCrossing* scratch) {
  constexpr u32 kOnePassRange = 4096;
  u32 lo = c[0].x, hi = c[0].x;
  for (u32 i = 1; i < n; ++i) {
    lo = minOf(lo, static_cast<u32>(c[i].x));
    hi = maxOf(hi, static_cast<u32>(c[i].x));
  }
  if (hi - lo < kOnePassRange) {
    u32 start[kOnePassRange + 1];
    std::memset(start, 0, (hi - lo + 2) * sizeof *start);
    for (u32 i = 0; i < n; ++i) ++start[c[i].x - lo + 1];
    for (u32 b = 1; b <= hi - lo; ++b) start[b] += start[b - 1];
    for (u32 i = 0; i < n; ++i) scratch[start[c[i].x - lo]++] = c[i];
    std::memcpy(c, scratch, n * sizeof *c);
    return;
  }
  RasterCrossing* from = c;
  RasterCrossing* to = scratch;
  for (u32 shift = 0; shift < 16; shift += 8) {
    u32 start[257] = {};
    for (u32 i = 0; i < n; ++i) ++start[((from[i].x >> shift) & 0xFF) + 1];
    if (start[((from[0].x >> shift) & 0xFF) + 1] == n) continue;  // one bucket: nothing moves
    for (u32 b = 1; b < 257; ++b) start[b] += start[b - 1];
    for (u32 i = 0; i < n; ++i) to[start[(from[i].x >> shift) & 0xFF]++] = from[i];
    RasterCrossing* t = from;
    from = to;
    to = t;
  }
  if (from != c) std::memcpy(c, from, n * sizeof *c);
}

}  // namespace

// A sample line usually crosses two or four edges: those counts take a
// fixed network. Others are usually almost sorted, since the active list
// keeps the order of the line before, and take an insertion pass; the pass
// gives up once it has moved more than two entries per crossing (edges
// crossing each other in bulk between two lines) and the counting sort
// finishes the job, so one line never costs more than linear time.
void crossingsSort(RasterCrossing* c, u32 n, RasterCrossing* scratch) {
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
  u64 movesLeft = 2 * static_cast<u64>(n) + 64;
  for (u32 i = 1; i < n; ++i) {
    const RasterCrossing v = c[i];
    u32 j = i;
    while (j > 0 && c[j - 1].x > v.x) {
      c[j] = c[j - 1];
      --j;
    }
    c[j] = v;
    const u32 moved = i - j;
    if (moved > movesLeft) {
      crossingsRadixSort(c, n, scratch);
      return;
    }
    movesLeft -= moved;
  }
}
