// Helpers shared by the scan converters.
#include "raster/rasterizer_common.h"

#include <VG/openvg.h>

#include "pixels/surface_pixels.h"
#include "pixels/pixel_formats.h"

namespace {

// Ranges of at most this many keys are not partitioned; insertion sort finishes them.
constexpr u32 kInsertionSortMax = 8;
// Explicit stack of deferred ranges: the larger part is deferred, so depth
// stays below log2(2^32).
constexpr u32 kSortStackSize = 64;

// Each key type is ordered by a single u32: events by key, edges by top, plain u32 keys by
// themselves.
inline u32 sortKey(const EventSortKey& k) { return k.key; }
inline u32 sortKey(const EdgeSortKey32& k) { return k.top; }
inline u32 sortKey(u32 k) { return k; }

template <typename T>
void keysInsertionSort(T* keys, u32 n) {
  // The strict > in the inner loop moves a key only past larger keys, so equal keys keep their
  // order.
  for (u32 i = 1; i < n; ++i) {
    const T v = keys[i];
    u32 j = i;
    while (j > 0 && sortKey(keys[j - 1]) > sortKey(v)) {
      keys[j] = keys[j - 1];
      --j;
    }
    keys[j] = v;
  }
}

template <typename T>
void keysSiftDown(T* keys, u32 root, u32 n) {
  // Max-heap sift-down: the root value is held aside while larger children move up, then written
  // once into the hole it ends in.
  const T v = keys[root];
  for (;;) {
    u32 child = 2 * root + 1;
    if (child >= n) break;
    if (child + 1 < n && sortKey(keys[child + 1]) > sortKey(keys[child])) ++child;
    if (sortKey(keys[child]) <= sortKey(v)) break;
    keys[root] = keys[child];
    root = child;
  }
  keys[root] = v;
}

template <typename T>
void keysHeapSort(T* keys, u32 n) {
  // The max-heap is built bottom-up; then the largest key is swapped to the end and the heap
  // shrinks by one each pass.
  for (u32 i = n / 2; i-- > 0;) keysSiftDown(keys, i, n);
  for (u32 end = n; end-- > 1;) {
    const T t = keys[0];
    keys[0] = keys[end];
    keys[end] = t;
    keysSiftDown(keys, 0, end);
  }
}

template <typename T>
inline void keysSwap(T* a, T* b) {
  const T t = *a;
  *a = *b;
  *b = t;
}

// Sorts keys ascending by sortKey in place (see rasterSortKeys).
template <typename T>
void keysSort(T* keys, u32 n) {
  struct Range {
    u32 lo, n, depth;
  };
  Range stack[kSortStackSize];
  u32 top = 0;
  // Past this depth a range splits badly again and again: heapsort it.
  u32 depthLimit = 2;
  // The limit is 2 plus twice floor(log2 n); for n = 1000 the loop runs nine times, giving 20.
  for (u32 m = n; m > 1; m >>= 1) depthLimit += 2;
  u32 lo = 0, len = n, depth = 0;
  for (;;) {
    while (len > kInsertionSortMax) {
      T* a = keys + lo;
      if (depth >= depthLimit) {
        keysHeapSort(a, len);
        len = 0;
        break;
      }
      // Median of first, middle and last as the pivot, left in the middle.
      const u32 mid = len / 2;
      // These three compare-and-swaps order a[0] <= a[mid] <= a[len - 1], so neither scan below
      // can run off the range.
      if (sortKey(a[mid]) < sortKey(a[0])) keysSwap(&a[mid], &a[0]);
      if (sortKey(a[len - 1]) < sortKey(a[0])) keysSwap(&a[len - 1], &a[0]);
      if (sortKey(a[len - 1]) < sortKey(a[mid])) keysSwap(&a[len - 1], &a[mid]);
      const u32 pivot = sortKey(a[mid]);
      // Hoare partition; a[0] <= pivot <= a[len - 1] bound both scans.
      u32 i = 0, j = len - 1;
      for (;;) {
        while (sortKey(a[i]) < pivot) ++i;
        while (sortKey(a[j]) > pivot) --j;
        // Once the scans meet or cross, j is the last index of the left part.
        if (i >= j) break;
        keysSwap(&a[i], &a[j]);
        ++i;
        --j;
      }
      // [0, j] <= pivot <= [j + 1, len)
      const u32 leftN = j + 1;
      const u32 rightN = len - leftN;
      ++depth;
      // Deferring the larger part and looping on the smaller keeps the stack shallow.
      Range larger{lo, leftN, depth};
      Range smaller{lo + leftN, rightN, depth};
      if (leftN < rightN) {
        larger = Range{lo + leftN, rightN, depth};
        smaller = Range{lo, leftN, depth};
      }
      if (top < kSortStackSize) {
        stack[top++] = larger;
      } else {
        // With no stack slot free, the deferred range is heapsorted at once rather than dropped.
        keysHeapSort(keys + larger.lo, larger.n);
      }
      lo = smaller.lo;
      len = smaller.n;
    }
    // Heapsorted ranges arrive here with len set to 0 and skip this.
    if (len > 1) keysInsertionSort(keys + lo, len);
    if (top == 0) break;
    --top;
    lo = stack[top].lo;
    len = stack[top].n;
    depth = stack[top].depth;
  }
}

}  // namespace

void rasterSortKeys(EventSortKey* keys, u32 n) { keysSort(keys, n); }
void rasterSortKeys(EdgeSortKey32* keys, u32 n) { keysSort(keys, n); }
void rasterSortKeys(u32* keys, u32 n) { keysSort(keys, n); }

void rasterRowHandOverClamped(SurfacePixels* surface, Rasterizer* r, FillerState* fs, SpanFiller filler, i32 y,
                              i32 xMin, i32 xMax, i32 recordRows) {
  i32* cells = r->coverageRow->cells;
  const i32 width = surface->width;
  // For example, xMax = 95 lies in cell 2, so deltas may reach cell 3.
  const i32 deltaLast = (xMax >> 5) + 1;  // the last cell the row's deltas may occupy
  // A row below the surface is not filled; its deltas are only cleared, so the coverage row is all
  // zero again for the next row.
  if (y >= surface->height) {
    coverageRowClear(cells, xMin >> 5, deltaLast);
    return;
  }
  i32 xFirst = xMin >> 5;
  i32 xLast = xMax >> 5;
  // Both ends are clamped so the range handed to the filler stays inside the surface, even for a
  // row whose coverage starts past the right border.
  if (xLast >= width) {
    xLast = width - 1;
    if (xFirst >= width) xFirst = width - 1;
    // Deltas beyond the right border do not change any pixel of the surface.
    if (deltaLast > xLast + 1) coverageRowClear(cells, xLast + 2, deltaLast);
  }
  // The row is recorded before it is filled, and only rows inside the surface are recorded.
  if (recordRows) arrayAppend(&r->emittedRows, static_cast<u32>(y));
  filler(surface, fs, y, xFirst, xLast);
}

template <typename... Arrays>
inline void arraysFlagsClear(Arrays*... arrays) {
  ((arrays->allocFailed = 0), ...);
}

i32 rasterizerSweepFailed(Rasterizer* r) {
  // Every sweep array's failure flag is reset so the next sweep starts clean; the 0 lets callers
  // return this call directly.
  arraysFlagsClear(&r->rawEvents, &r->events, &r->edges, &r->eventRuns, &r->eventKeys, &r->rawEdges,
                   &r->sampleCrossings, &r->edgeKeys16, &r->edgeKeys32, &r->emittedRows, &r->activeEdges, &r->spanEdges,
                   &r->intersections, &r->crossingQueue);
  return 0;
}

void solidCellsBlend(u32* pixels, i32 width, i32* cells, i32 first, i32 lastCell, const SolidRowPaint& paint) {
  // A running sum of the deltas gives each pixel's coverage; each cell is zeroed as it is read,
  // and cells past the surface width are cleared below.
  const i32 last = minOf(lastCell - 1, width - 1);
  i32 sum = 0;
  for (i32 x = first; x <= last; ++x) {
    sum += cells[x];
    cells[x] = 0;
    // Pixels whose summed coverage is zero or negative are left unchanged.
    if (sum > 0) pixels[x] = solidPixelBlend(pixels[x], sum, paint);
  }
  coverageRowClear(cells, maxOf(first, last + 1), lastCell);
}

i32 rasterizerAppendLayerRecords(const Rasterizer* r, u32 layerIndex, GrowableArray<RasterEdge>* edges,
                                 GrowableArray<RasterVertexEvent>* events, u32* edgeCount, u32* eventCount) {
  *edgeCount = 0;
  *eventCount = 0;
  const u32 n = r->points.count;
  if (n == 0) return 1;
  // The overflow checks come before reserving; maxOf keeps an existing larger capacity. On failure
  // both flags are reset and the counts stay 0.
  if (edges->count > UINT32_MAX - n || events->count > UINT32_MAX - n ||
      !arrayReserveExact(edges, maxOf(edges->capacity, edges->count + n)) ||
      !arrayReserveExact(events, maxOf(events->capacity, events->count + n))) {
    edges->allocFailed = 0;
    events->allocFailed = 0;
    return 0;
  }
  const u32 edgeBase = edges->count;
  const u32 eventBase = events->count;
  // Layer events live in the surface, whose edge array moves as it grows:
  // they refer to their edges by 1-based index.
  const u32 e = rasterContourRecords(r, layerIndex + 1, edges->items, edgeBase, events->items + eventBase,
                                     [](u32 index) { return rasterEdgeRefEncode(index + 1); });
  u32 points = 0;
  // The event count is the sum of the contour counts, one event per contour point.
  for (u32 c = 0; c < r->contourCounts.count; ++c) points += r->contourCounts.items[c];
  edges->count = e;
  events->count = eventBase + points;
  *edgeCount = e - edgeBase;
  *eventCount = points;
  return 1;
}
