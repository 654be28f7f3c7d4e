// The FASTER scan converter: two sample lines per pixel row, a quarter and
// three quarters of the way up (sub-pixel heights 8 and 24), each worth half
// of a pixel's coverage and resolved horizontally to 1/32 pixel.
#include "raster/sample_policies.h"

namespace {

// Writes the pixels of one edge whose x on the two sample lines of a row
// are a <= b, with entering coverage (right of the edge) or leaving
// coverage (left of it): exactly what the two sample lines sum to.
template <bool kLeaving>
void fasterSolidEdge(u32* pixels, i32 width, u32 a, u32 b, const SolidRowPaint& paint) {
  const u32 limit = static_cast<u32>(width);
  const i32 cutA = static_cast<i32>(a & 31) << 24;  // what the sample at a leaves uncovered of its pixel
  const i32 cutB = static_cast<i32>(b & 31) << 24;
  if ((a >> 5) == (b >> 5)) {
    // A leaving edge on the pixel's left side covers nothing of it.
    if (!(kLeaving && cutA == 0 && cutB == 0))
      solidEdgePixel<kLeaving>(pixels, limit, a >> 5, kCoverageFull - cutA - cutB, paint);
    return;
  }
  solidEdgePixel<kLeaving>(pixels, limit, a >> 5, kSampleHalf - cutA, paint);
  for (u32 p = (a >> 5) + 1; p < minOf(b >> 5, limit); ++p)
    solidEdgePixel<kLeaving>(pixels, limit, p, kSampleHalf, paint);
  solidEdgePixel<kLeaving>(pixels, limit, b >> 5, kCoverageFull - cutB, paint);
}

}  // namespace

// At an upper sample s, writes the pixel row straight into the surface when
// its two sample lines see the same edges, paired into spans that keep
// their order and share no pixel with each other. Refused (0, nothing
// written) otherwise; on success the sweep continues below the row's lower
// sample.
i32 FasterSamples::solidRow(SampledSweep* sweep, i32* sample) {
  const i32 s = *sample;
  if ((s & 31) != 24) return 0;
  SurfacePixels* surface = sweep->surface;
  const i32 y = s >> 5;
  if (y >= surface->height) return 0;
  const i32 lower = s - 16;
  // An edge starting or ending between the samples changes the pairs.
  if (sweep->nextEdge && edgeTop(*sweep->nextEdge) >= lower) return 0;
  Rasterizer* r = sweep->r;
  const RasterCrossing* c = r->sampleCrossings.items;
  const u32 n = r->sampleCrossings.count;
  if (n & 1) return 0;
  for (u32 i = 0; i < n; ++i)
    if (edgeBottom(c[i].edge) >= lower) return 0;
  i32 previousRight = -1;
  for (u32 j = 0; j < n; j += 2) {
    if (sweep->fillRule == VG_NON_ZERO && c[j].edge->direction + c[j + 1].edge->direction != 0) return 0;
    const u32 lb = rasterEdgeXAt(c[j].edge, static_cast<u32>(lower));
    const u32 rb = rasterEdgeXAt(c[j + 1].edge, static_cast<u32>(lower));
    if (lb > rb) return 0;
    if (static_cast<i32>(minOf(static_cast<u32>(c[j].x), lb) >> 5) <= previousRight) return 0;
    previousRight = static_cast<i32>(maxOf(static_cast<u32>(c[j + 1].x), rb) >> 5);
  }

  const i32 width = surface->width;
  const SolidRowPaint& paint = sweep->paint;
  u32* pixels = surfaceRow(surface, y);
  i32* cells = r->coverageRow->cells;
  for (u32 j = 0; j < n; j += 2) {
    const u32 la = c[j].x;
    const u32 lb = rasterEdgeXAt(c[j].edge, static_cast<u32>(lower));
    const u32 ra = c[j + 1].x;
    const u32 rb = rasterEdgeXAt(c[j + 1].edge, static_cast<u32>(lower));
    const u32 lmin = minOf(la, lb), lmax = maxOf(la, lb);
    const u32 rmin = minOf(ra, rb), rmax = maxOf(ra, rb);
    if ((lmax >> 5) < (rmin >> 5)) {
      fasterSolidEdge<false>(pixels, width, lmin, lmax, paint);
      solidSpanFill(pixels, static_cast<i32>(lmax >> 5) + 1, minOf(static_cast<i32>(rmin >> 5) - 1, width - 1),
                    paint.fill);
      fasterSolidEdge<true>(pixels, width, rmin, rmax, paint);
    } else {
      // The edges share pixels: their sample deltas summed in the coverage
      // row, as the filler would see them.
      enter(cells, la);
      enter(cells, lb);
      leave(cells, ra);
      leave(cells, rb);
      solidCellsBlend(pixels, width, cells, static_cast<i32>(lmin >> 5), static_cast<i32>(rmax >> 5) + 1, paint);
    }
  }
  *sample = lower;
  return 1;
}

i32 rasterizerFasterSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                          i32 recordRows) {
  return sampledSweep<FasterSamples>(surface, r, target, fillRule, recordRows);
}
