/*
 * Sends a fill to the scan converter of its rendering quality, passing every other argument
 * through unchanged and returning that converter's result.
 */
#include "raster/rasterizer_sweep.h"

#include <VG/openvg.h>

i32 rasterizerSweep(i32 quality, SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                    i32 recordRows) {
  switch (quality) {
    case VG_RENDERING_QUALITY_FASTER:
      return rasterizerFasterSweep(surface, r, target, fillRule, recordRows);
    case VG_RENDERING_QUALITY_NONANTIALIASED:
      return rasterizerNoaaSweep(surface, r, target, fillRule, recordRows);
    // Any other value, including BETTER and unknown qualities, falls back to the BETTER converter.
    default:
      return rasterizerBetterSweep(surface, r, target, fillRule, recordRows);
  }
}
