// The NONANTIALIASED scan converter: one sample line per pixel row, through
// the pixel centres (sub-pixel height 16); a pixel is covered fully when its
// centre lies inside, else not at all.
#include "raster/sample_policies.h"

namespace {

// Fills the spans of an opaque colour fill straight into a surface row.
struct NoaaSolidSpans {
  u32* pixels;
  i32 width;
  u32 colour;
  i32 start;
  void enter(u32 x) { start = centrePixel(x); }
  void leave(u32 x) { solidSpanFill(pixels, start, minOf(centrePixel(x), width) - 1, colour); }
};

}  // namespace

i32 NoaaSamples::solidRow(SampledSweep* sweep, i32* s) {
  SurfacePixels* surface = sweep->surface;
  const i32 y = *s >> 5;
  if (y >= surface->height) return 0;
  NoaaSolidSpans spans{surfaceRow(surface, y), surface->width, sweep->paint.fill, 0};
  crossingsWalk(sweep->walk, sweep->r, &spans);
  return 1;
}

i32 rasterizerNoaaSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule, i32 recordRows) {
  return sampledSweep<NoaaSamples>(surface, r, target, fillRule, recordRows);
}
