// The pixels of an image as the converters, samplers, fillers and filters
// see them: a window of width x height pixels at (offsetX, offsetY) inside
// the storage of the image's root, rows bottom row first, `stride` bytes
// apart. The image objects above own the storage and the bookkeeping; below
// them only this view is known.
#pragma once

#include <cstddef>

#include "utils/numeric.h"

struct ImagePixels {
  u8* pixels;  // the root image's storage (its row 0)
  i32 stride;  // bytes per storage row (the root's)
  i32 width;   // size of the image in pixels
  i32 height;
  i32 offsetX;  // position of the image's pixel (0, 0) in the storage
  i32 offsetY;
  i32 isPowerOfTwo;  // 1 when width and height are both powers of two
  i32 log2Width;     // their base-2 logarithms when isPowerOfTwo, else 0
  i32 log2Height;
};

// 1 for the 40 formats an image can have, else 0.
i32 imageFormatIsValid(i32 format);
// 4 for 32-bit formats, 2 for 16-bit formats, 1 for VG_sL_8, VG_lL_8 and
// VG_A_8; 0 for the formats below a byte and for anything that is no format.
i32 imageFormatBytesPerPixel(i32 format);
// Bytes of one row of `width` pixels (rounded up to whole bytes for the 1-
// and 4-bit formats); 0 for a value that is no format or a width below 1.
// Saturates at SIZE_MAX instead of wrapping.
size_t imageFormatRowBytes(i32 format, i32 width);

// Sets the size fields of a view: width, height and the power-of-two fields.
void imagePixelsSetSize(ImagePixels* view, i32 width, i32 height);

// The first byte of storage row y (64-bit arithmetic: a negative or huge
// stride never wraps).
inline u8* imagePixelsRow(const ImagePixels* view, i32 y) {
  return view->pixels + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(view->stride);
}
