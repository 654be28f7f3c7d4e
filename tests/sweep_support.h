// Driving the scan converters directly, as a draw does: the rows of a sweep
// go to a test's filler with the solid rows the filler set-up allows.
#pragma once

#include "fillers/fillers.h"
#include "raster/rasterizer.h"

template <auto kSweep>
int sweepWith(SurfacePixels* surface, Rasterizer* r, FillerState* fs, SpanFiller filler, i32 fillRule, i32 recordRows) {
  return kSweep(surface, r, fillerSpanTarget(surface, fs, filler, r->layerMode), fillRule, recordRows);
}
