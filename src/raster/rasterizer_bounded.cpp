// The bounded-cost form of the exact-area converter.
#include "raster/rasterizer_bounded.h"

#include "raster/sample_policies.h"

namespace {

// Edge-line crossings (the sum of the edges' heights in rows times the
// lines per row) up to which a fill takes sixteen lines per row; a denser
// one takes fewer, down to two, so that the sweep stays within about this
// many crossings, or within those of two lines per row.
constexpr u64 kCrossingLines = u64{1} << 25;

// The sum of the loaded edges' heights, in 1/32 pixel.
u64 loadedEdgeHeights(const Rasterizer* r) {
  const u32* pts = r->points.items;
  const u32 pointCount = r->points.count;
  u64 sum = 0;
  u32 first = 0;
  for (u32 c = 0; c < r->contourCounts.count; ++c) {
    const u32 k = minOf(r->contourCounts.items[c], pointCount - first);
    for (u32 i = 0; i < k; ++i) {
      const i32 y0 = static_cast<i32>(rasterPointY(pts[first + i]));
      const i32 y1 = static_cast<i32>(rasterPointY(pts[first + (i + 1 == k ? 0 : i + 1)]));
      sum += static_cast<u64>(y0 > y1 ? y0 - y1 : y1 - y0);
    }
    first += k;
  }
  return sum;
}

}  // namespace

i32 rasterizerBoundedSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                           i32 recordRows, u32 resume) {
  ++r->boundedSweeps;
  const u64 rows = loadedEdgeHeights(r) / 32 + 1;
  if (rows * 16 <= kCrossingLines)
    return sampledSweep<BoundedSamples<16>>(surface, r, target, fillRule, recordRows, resume);
  if (rows * 8 <= kCrossingLines)
    return sampledSweep<BoundedSamples<8>>(surface, r, target, fillRule, recordRows, resume);
  if (rows * 4 <= kCrossingLines)
    return sampledSweep<BoundedSamples<4>>(surface, r, target, fillRule, recordRows, resume);
  return sampledSweep<BoundedSamples<2>>(surface, r, target, fillRule, recordRows, resume);
}
