// The NONANTIALIASED scan converter: one sample line per pixel row, through
// the pixel centres (sub-pixel height 16); a pixel is covered fully when its
// centre lies inside, else not at all.
#include "openvg/rendering/rasterizer/rasterizer_sampled.h"

namespace {

// The first pixel whose centre lies at or right of x (1/32 pixel): a span
// from x0 to x1 covers the pixels whose centre c has x0 <= c < x1.
inline i32 centrePixel(u32 x) { return static_cast<i32>((x + 15) >> 5); }

// Fills the spans of an opaque colour fill straight into a surface row.
struct NoaaSolidSpans {
  u32* pixels;
  i32 width;
  u32 colour;
  i32 start;
  void enter(u32 x) { start = centrePixel(x); }
  void leave(u32 x) { solidSpanFill(pixels, start, minOf(centrePixel(x), width) - 1, colour); }
};

struct NoaaSamples {
  static constexpr i32 kStep = 32;
  static constexpr i32 kLowestSample = 16;

  static i32 firstSample(u32 top) {
    const i32 base = static_cast<i32>(top & 0xFFE0);
    return (top & 16) ? base + 16 : base - 16;
  }
  static bool rowEnds(i32) { return true; }

  static i32 enter(i32* cells, u32 x) {
    const i32 p = centrePixel(x);
    cells[p] += kCoverageFull;
    return p;
  }
  static i32 leave(i32* cells, u32 x) {
    const i32 p = centrePixel(x);
    cells[p] -= kCoverageFull;
    return p;
  }

  // Every pixel is all or nothing, so an opaque colour row never needs the
  // coverage row.
  static int solidRow(SampledSweep* sweep, i32* s) {
    DrawingSurface* surface = sweep->surface;
    const i32 y = *s >> 5;
    if (y >= surface->height) return 0;
    NoaaSolidSpans spans{surfaceRow(surface, y), surface->width, sweep->paint.fill, 0};
    crossingsWalk(sweep->walk, sweep->r, &spans);
    return 1;
  }
};

}  // namespace

int rasterizerNoaaSweep(DrawingSurface* surface, Rasterizer* r, FillerState* fillerState, SpanFiller filler,
                        i32 fillRule, i32 recordRows) {
  return sampledSweep<NoaaSamples>(surface, r, fillerState, filler, fillRule, recordRows);
}
