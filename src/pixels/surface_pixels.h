// The pixel memory of a drawing surface as the scan converters and span
// fillers see it: 32-bit words, top row first, and the optional 8-bit alpha
// mask. Device y runs upward: the row of y is height - 1 - y.
#pragma once

#include <cstddef>

#include "utils/numeric.h"

struct SurfacePixels {
  i32 width;
  i32 height;
  u32* pixels;
  i32 stride;  // bytes per row
  i32 format;  // VG_sARGB_8888, VG_sARGB_8888_PRE, VG_lARGB_8888 or VG_lARGB_8888_PRE
  u8* maskPlane;
};

// The index of the first pixel (and mask byte) of the row of device y.
inline size_t surfaceRowIndex(const SurfacePixels* surface, i32 y) {
  return static_cast<size_t>(surface->height - 1 - y) * static_cast<size_t>(surface->width);
}

// The first pixel of the row of device y.
inline u32* surfaceRow(const SurfacePixels* surface, i32 y) { return surface->pixels + surfaceRowIndex(surface, y); }
