// Driving the scan converters directly, as a draw does: the rows of a sweep
// go to a test's filler with the solid rows the filler set-up allows.
#pragma once

#include <random>
#include <vector>

#include "fillers/fillers.h"
#include "raster/rasterizer.h"

template <auto kSweep>
int sweepWith(SurfacePixels* surface, Rasterizer* r, FillerState* fs, SpanFiller filler, i32 fillRule, i32 recordRows) {
  return kSweep(surface, r, fillerSpanTarget(surface, fs, filler, r->layerMode), fillRule, recordRows);
}

// A contour of n random vertices in the square of side `size` pixels whose
// lower left corner is (x0, y0): small and dense, its edges cross each other
// many times between grid heights (some 150 crossings for 40 vertices).
template <typename Point>
std::vector<Point> randomCrossingContour(std::mt19937& rng, u32 n, float x0, float y0, float size) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Point> c;
  for (u32 i = 0; i < n; ++i) {
    const float x = x0 + size * unit(rng);
    const float y = y0 + size * unit(rng);
    c.push_back({x, y});
  }
  return c;
}
