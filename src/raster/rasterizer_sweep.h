// The scan converter of a draw's rendering quality.
#pragma once

#include "raster/rasterizer.h"

// Runs the scan converter of a rendering quality (VG_RENDERING_QUALITY_*)
// with the same contract as rasterizerBetterSweep.
i32 rasterizerSweep(i32 quality, SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                    i32 recordRows);
