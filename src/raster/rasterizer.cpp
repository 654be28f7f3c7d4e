// The rasterizer record: creation, teardown, compaction and polygon loading.
#include "raster/rasterizer.h"

#include <VG/openvg.h>

#include <cstring>

#include "utils/memory.h"

namespace {

// Calls f on every growable array of the record, in field order.
template <typename F>
void rasterizerForEachArray(Rasterizer* r, F f) {
  f(&r->points);
  f(&r->contourCounts);
  f(&r->events);
  f(&r->rawEvents);
  f(&r->intersections);
  f(&r->crossingQueue);
  f(&r->eventRuns);
  f(&r->eventKeys);
  f(&r->rawEdges);
  f(&r->sampleCrossings);
  f(&r->edgeKeys16);
  f(&r->edgeKeys32);
  f(&r->edges);
  f(&r->activeEdges);
  f(&r->spanEdges);
  f(&r->emittedRows);
}

// Room for at least n elements. Keeping a larger capacity avoids a
// reallocation on every fill; compaction gives spare room back.
template <typename T>
i32 arrayReserveAtLeast(GrowableArray<T>* array, u32 n) {
  if (array->capacity >= n) return 1;
  return arrayReserveExact(array, n);
}

inline u32 fixedFromScaled(f32 scaled) { return rasterFixedFromScaled(scaled); }

}  // namespace

i32 rasterizerCreate(Rasterizer** out) {
  *out = nullptr;
  Rasterizer* r = memAllocOf<Rasterizer>();
  if (!r) return 0;
  std::memset(r, 0, sizeof *r);
  int ok = 1;
  r->coverageRow = memAllocOf<CoverageRow>();
  if (r->coverageRow) {
    std::memset(r->coverageRow, 0, sizeof *r->coverageRow);
  } else {
    ok = 0;
  }
  rasterizerForEachArray(r, [&ok](auto* array) {
    if (ok && !arrayCreate(array, 1u)) ok = 0;
  });
  if (!ok) {
    rasterizerDestroy(r);
    return 0;
  }
  r->layerMode = 0;
  *out = r;
  return 1;
}

void rasterizerRelease(Rasterizer* r) {
  memFree(r->coverageRow);
  r->coverageRow = nullptr;
  rasterizerForEachArray(r, [](auto* array) { arrayFree(array); });
}

void rasterizerDestroy(Rasterizer* r) {
  if (!r) return;
  rasterizerRelease(r);
  memFree(r);
}

// A shrink that cannot be had leaves the array as it was and raises no
// failure flag: a flag left set here would make the next fill report an
// allocation failure it never had.
void rasterizerTrimMemory(Rasterizer* r, i32 all) {
  if (all) {
    rasterizerForEachArray(r, [](auto* array) { arrayTrimEmpty(array); });
  } else {
    rasterizerForEachArray(r, [](auto* array) { arrayTrimKeep(array); });
  }
}

u32 polygonLoadedPoints(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, u32* contours) {
  u32 total = 0;
  u32 n = 0;
  for (u32 c = 0; c < counts->count && total < points->count; ++c) {
    total += minOf(counts->items[c], points->count - total);
    ++n;
  }
  *contours = n;
  return total;
}

void rasterizerLoadCounts(Rasterizer* r, const GrowableArray<u32>* counts, u32 contours, u32 total) {
  r->points.count = total;
  u32 remaining = total;
  for (u32 c = 0; c < contours; ++c) {
    const u32 k = minOf(counts->items[c], remaining);
    r->contourCounts.items[c] = k;
    remaining -= k;
  }
  r->contourCounts.count = contours;
}

i32 rasterizerLoadPolygon(Rasterizer* r, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                          const f32* matrix, const AABox* clipBox) {
  r->points.count = 0;
  r->contourCounts.count = 0;
  if (clipBox) return polygonClipToBox(r, points, counts, matrix, *clipBox);

  // Only points that belong to a contour are loaded.
  u32 contours = 0;
  const u32 total = polygonLoadedPoints(points, counts, &contours);
  if (!arrayReserveAtLeast(&r->points, total) || !arrayReserveAtLeast(&r->contourCounts, contours)) {
    r->points.allocFailed = 0;
    r->contourCounts.allocFailed = 0;
    return 0;
  }
  const f32 m0 = matrix[0], m1 = matrix[1], m2 = matrix[2];
  const f32 m3 = matrix[3], m4 = matrix[4], m5 = matrix[5];
  u32* out = r->points.items;
  const Point2* in = points->items;
  for (u32 i = 0; i < total; ++i) {
    const f32 x = in[i].x;
    const f32 y = in[i].y;
    out[i] = rasterPointPack(fixedFromScaled((m0 * x + m1 * y) + m2), fixedFromScaled((m3 * x + m4 * y) + m5));
  }
  rasterizerLoadCounts(r, counts, contours, total);
  return 1;
}
