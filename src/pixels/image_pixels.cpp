/*
 * Derives per-format byte sizes from the pixel format descriptor's bits per pixel, and sets a
 * view's size and power-of-two fields.
 */
#include "pixels/image_pixels.h"

#include "pixels/pixel_formats.h"
#include "utils/bits.h"

i32 imageFormatIsValid(i32 format) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
  return d && d->bitsPerPixel != 0 ? 1 : 0;
}

i32 imageFormatBytesPerPixel(i32 format) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
  if (!d || d->bitsPerPixel < 8) return 0;
  return d->bitsPerPixel / 8;
}

size_t imageFormatRowBytes(i32 format, i32 width) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
  if (!d || d->bitsPerPixel == 0 || width < 1) return 0;
  const size_t bits = static_cast<size_t>(width) * static_cast<size_t>(d->bitsPerPixel);
  // Rounds up to whole bytes: 3 pixels of 4 bits are 12 bits, so 2 bytes.
  return (bits + 7) / 8;
}

void imagePixelsSetSize(ImagePixels* view, i32 width, i32 height) {
  view->width = width;
  view->height = height;
  // x & (x - 1) is 0 only for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
  const i32 pow2 = width > 0 && height > 0 && (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
  view->isPowerOfTwo = pow2 ? 1 : 0;
  view->log2Width = pow2 ? powerOfTwoLog2(width) : 0;
  view->log2Height = pow2 ? powerOfTwoLog2(height) : 0;
}
