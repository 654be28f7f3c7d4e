// The pixel converter: copies a rectangle of pixels from any image format
// into any image format. Every pixel that enters or leaves the library's
// images and surfaces passes through it.
#pragma once

#include "utils/numeric.h"

// Converts width x height pixels from (sx, sy) of `src` to (dx, dy) of `dst`.
// Row y of a buffer starts at its base plus y * stride bytes (the stride may
// be negative, to walk rows downward in memory, and need not be a multiple
// of the pixel size); pixel x lies x pixels into the row, 1- and 4-bit
// pixels least significant bit or low nibble first. Bits of a shared byte
// outside the rectangle keep their values.
//
// ditherFlag non-zero dithers where channels are narrowed. sourceIsInternal
// non-zero says the source is library storage, which lets rows of two 32-bit
// formats of one layout be copied whole (X byte included).
//
// No clipping and no checks: the caller clips to both buffers. A width or
// height below 1, or a format that is not an image format, converts nothing.
void pixelsConvert(u8* dst, i32 dstFormat, i32 dstStride, i32 dx, i32 dy, const u8* src, i32 srcFormat, i32 srcStride,
                   i32 sx, i32 sy, i32 width, i32 height, i32 ditherFlag, i32 sourceIsInternal);
