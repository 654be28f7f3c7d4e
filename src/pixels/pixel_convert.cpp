// The pixel converter's entry: resolves the formats, takes the shortcuts that
// copy whole rows, and hands the rest to the family of the source's storage
// layout.
#include "pixels/pixel_convert.h"

#include <cstring>

#include "pixels/pixel_convert_rows.h"
#include "pixels/pixel_formats.h"

void pixelRowsCopy(const PixelConvertJob& job, ptrdiff_t dstOffset, ptrdiff_t srcOffset, size_t rowBytes) {
  // Rows that follow each other without a gap on both sides are one block.
  if (job.srcStride == job.dstStride && job.srcStride > 0 && static_cast<size_t>(job.srcStride) == rowBytes) {
    std::memmove(pixelConvertDstRow(job, 0) + dstOffset, pixelConvertSrcRow(job, 0) + srcOffset,
                 rowBytes * static_cast<size_t>(job.height));
    return;
  }
  for (i32 j = 0; j < job.height; ++j)
    std::memmove(pixelConvertDstRow(job, j) + dstOffset, pixelConvertSrcRow(job, j) + srcOffset, rowBytes);
}

namespace {

// Whole-row copies between 32-bit formats move the fourth byte as it is, so
// they are taken only where that byte means the same on both sides: both
// formats have alpha of one premultiplication, or neither has alpha (an X
// byte is never read as alpha, nor alpha stored as an X byte). The X byte
// of an X format passes unchanged only out of library storage; application
// data gets its X byte rewritten to 255 by the per-pixel path.
i32 pixelConvertCopiesRows32(const PixelConvertJob& job) {
  const PixelFormatDescriptor& s = *job.srcDesc;
  const PixelFormatDescriptor& d = *job.dstDesc;
  if (s.orderCode != d.orderCode || ((s.flags ^ d.flags) & kPixelFormatLinear) != 0) return 0;
  const i32 srcAlpha = s.flags & kPixelFormatHasAlpha;
  const i32 dstAlpha = d.flags & kPixelFormatHasAlpha;
  if (srcAlpha && dstAlpha) return ((s.flags ^ d.flags) & kPixelFormatPremultiplied) == 0;
  if (!srcAlpha && !dstAlpha) return job.sourceIsInternal != 0;
  return 0;
}

// Same-format 1- and 4-bit rows whose rectangle starts at the same bit of a
// byte on both sides: the whole bytes are copied, the partial bytes at the
// ends merged under a mask.
void pixelRowsCopyBits(const PixelConvertJob& job, i32 bits) {
  const i64 firstBit = static_cast<i64>(job.dx) * bits;
  const i64 endBit = firstBit + static_cast<i64>(job.width) * bits;
  const ptrdiff_t srcShift =
      static_cast<ptrdiff_t>((static_cast<i64>(job.sx) * bits) >> 3) - static_cast<ptrdiff_t>(firstBit >> 3);
  const i64 firstByte = firstBit >> 3;
  const i64 lastByte = (endBit - 1) >> 3;
  const u32 headMask = (0xFFu << (firstBit & 7)) & 0xFFu;
  const u32 tailMask = 0xFFu >> ((8 - (endBit & 7)) & 7);
  if ((firstBit & 7) == 0 && (endBit & 7) == 0) {
    pixelRowsCopy(job, static_cast<ptrdiff_t>(firstByte), static_cast<ptrdiff_t>(firstByte) + srcShift,
                  static_cast<size_t>(lastByte - firstByte + 1));
    return;
  }
  for (i32 j = 0; j < job.height; ++j) {
    u8* d = pixelConvertDstRow(job, j);
    const u8* s = pixelConvertSrcRow(job, j) + srcShift;
    if (firstByte == lastByte) {
      const u32 mask = headMask & tailMask;
      d[firstByte] = static_cast<u8>((d[firstByte] & ~mask) | (s[firstByte] & mask));
      continue;
    }
    d[firstByte] = static_cast<u8>((d[firstByte] & ~headMask) | (s[firstByte] & headMask));
    std::memmove(d + firstByte + 1, s + firstByte + 1, static_cast<size_t>(lastByte - firstByte - 1));
    d[lastByte] = static_cast<u8>((d[lastByte] & ~tailMask) | (s[lastByte] & tailMask));
  }
}

}  // namespace

void pixelsConvert(u8* dst, i32 dstFormat, i32 dstStride, i32 dx, i32 dy, const u8* src, i32 srcFormat, i32 srcStride,
                   i32 sx, i32 sy, i32 width, i32 height, i32 ditherFlag, i32 sourceIsInternal) {
  const PixelFormatDescriptor* srcDesc = pixelFormatDescriptor(srcFormat);
  const PixelFormatDescriptor* dstDesc = pixelFormatDescriptor(dstFormat);
  if (srcDesc == nullptr || dstDesc == nullptr || srcDesc->bitsPerPixel == 0 || dstDesc->bitsPerPixel == 0) return;
  if (width <= 0 || height <= 0) return;

  const PixelConvertJob job = {srcDesc, dstDesc, srcFormat,  dstFormat,       src, srcStride,
                               sx,      sy,      dst,        dstStride,       dx,  dy,
                               width,   height,  ditherFlag, sourceIsInternal};
  const i32 srcBits = srcDesc->bitsPerPixel;
  const i32 dstBits = dstDesc->bitsPerPixel;

  // Same format in whole bytes: the rows are copied. (Equal 32-bit X formats
  // from application memory are not: their X byte is rewritten.)
  if (srcFormat == dstFormat && srcBits >= 8 && (srcBits < 32 || pixelConvertCopiesRows32(job))) {
    const ptrdiff_t bytes = srcBits / 8;
    pixelRowsCopy(job, dx * bytes, sx * bytes, static_cast<size_t>(width) * static_cast<size_t>(bytes));
    return;
  }
  if (srcFormat == dstFormat && srcBits < 8 && ((static_cast<i64>(sx) - dx) * srcBits & 7) == 0) {
    pixelRowsCopyBits(job, srcBits);
    return;
  }
  if (srcBits == 32 && dstBits == 32 && pixelConvertCopiesRows32(job)) {
    pixelRowsCopy(job, static_cast<ptrdiff_t>(dx) * 4, static_cast<ptrdiff_t>(sx) * 4, static_cast<size_t>(width) * 4);
    return;
  }

  switch (srcBits) {
    case 32:
      pixelsConvertFrom32(job);
      break;
    case 16:
      pixelsConvertFrom16(job);
      break;
    default:
      pixelsConvertFromBytes(job);
      break;
  }
}
