#include "backend/surface_transfer.h"

#include "backend/cpxprimitives.h"
#include "backend/drawing_surface.h"
#include "backend/render_context.h"
#include "geometry/box.h"
#include "pixels/image_pixels.h"
#include "pixels/pixel_convert.h"
#include "pixels/pixel_formats.h"
#include "utils/memory.h"

namespace {

constexpr i32 kSurfacePixelBytes = 4;

// A transfer's rectangles: destination origin, source origin and size, in
// 64 bits so that every sum of the clipping is exact.
struct TransferRect {
  i64 dx, dy;
  i64 sx, sy;
  i64 width, height;
};

// Clips origin o against the lower bound 0, moving its partner p along;
// 0 when nothing is left.
i32 clipLow(i64* o, i64* p, i64* n) {
  if (*o >= 0) return 1;
  if (*o + *n <= 0) return 0;
  *p -= *o;
  *n += *o;
  *o = 0;
  return 1;
}

// Clips the run from o of length n against the upper bound `limit`; 0 when
// nothing is left.
i32 clipHigh(i64 o, i64* n, i64 limit) {
  if (o + *n <= limit) return 1;
  if (o >= limit) return 0;
  *n = limit - o;
  return 1;
}

// Clips the source rectangle to a width x height side, then nothing else.
i32 clipToSource(TransferRect* r, i64 width, i64 height) {
  return clipLow(&r->sx, &r->dx, &r->width) && clipLow(&r->sy, &r->dy, &r->height) &&
         clipHigh(r->sx, &r->width, width) && clipHigh(r->sy, &r->height, height);
}

i32 clipToDestination(TransferRect* r, i64 width, i64 height) {
  return clipLow(&r->dx, &r->sx, &r->width) && clipLow(&r->dy, &r->sy, &r->height) &&
         clipHigh(r->dx, &r->width, width) && clipHigh(r->dy, &r->height, height);
}

// A pixel buffer with row 0 at the lowest y. Sources are only read through
// `base`, even when it came from a const pointer.
struct PixelBuffer {
  u8* base;
  i32 format;
  i32 stride;
};

// The surface in device coordinates: its last memory row is device row 0,
// and rows go up by walking memory downward.
PixelBuffer surfaceBuffer(const DrawingSurface* s) {
  const ptrdiff_t lastRow = static_cast<ptrdiff_t>(s->height - 1) * s->stride;
  return {reinterpret_cast<u8*>(s->pixels) + lastRow, s->format, -s->stride};
}

PixelBuffer imageBuffer(const ImagePixels* image, i32 format) { return {image->pixels, format, image->stride}; }

// The byte that holds pixel (x, y) of a buffer (x, y >= 0), and in *subX the
// pixel's place among the pixels of that byte (for formats below 8 bits).
// The offsets are taken here in pointer-sized arithmetic, so the converter
// only ever sees small coordinates.
u8* pixelAddress(const PixelBuffer& buffer, i32 bitsPerPixel, i64 x, i64 y, i32* subX) {
  u8* row = buffer.base + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(buffer.stride);
  if (bitsPerPixel >= 8) {
    *subX = 0;
    return row + static_cast<ptrdiff_t>(x) * (bitsPerPixel / 8);
  }
  const i64 perByte = 8 / bitsPerPixel;
  *subX = static_cast<i32>(x % perByte);
  return row + static_cast<ptrdiff_t>(x / perByte);
}

// Converts width x height pixels from (sx, sy) of src to (dx, dy) of dst, row
// r of the rectangle being row sy + r of src and dy + r of dst.
void convertRect(const PixelBuffer& dst, i64 dx, i64 dy, const PixelBuffer& src, i64 sx, i64 sy, i64 width, i64 height,
                 i32 sourceIsInternal) {
  const PixelFormatDescriptor* dstDescriptor = pixelFormatDescriptor(dst.format);
  const PixelFormatDescriptor* srcDescriptor = pixelFormatDescriptor(src.format);
  if (!dstDescriptor || !srcDescriptor || dstDescriptor->bitsPerPixel == 0 || srcDescriptor->bitsPerPixel == 0) return;
  i32 dstX;
  i32 srcX;
  u8* d = pixelAddress(dst, dstDescriptor->bitsPerPixel, dx, dy, &dstX);
  const u8* s = pixelAddress(src, srcDescriptor->bitsPerPixel, sx, sy, &srcX);
  pixelsConvert(d, dst.format, dst.stride, dstX, 0, s, src.format, src.stride, srcX, 0, static_cast<i32>(width),
                static_cast<i32>(height), 0, sourceIsInternal);
}

// Writes the device box (inside the surface) from src, whose pixel
// (srcX, srcY) lands on the box's lower-left pixel: once, or with
// scissoring once per ScissorRect that meets the box, clipped to it. The
// written part is recorded as dirty. 0 when the ScissorRects could not be
// rebuilt.
i32 surfaceWrite(RenderContext* c, DrawingSurface* s, const AABox& box, const PixelBuffer& src, i64 srcX, i64 srcY,
                 i32 sourceIsInternal) {
  const PixelBuffer dst = surfaceBuffer(s);
  if (!c->scissoring) {
    drawingSurfaceRecordDirty(s, box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY);
    convertRect(dst, box.minX, box.minY, src, srcX, srcY, box.maxX - box.minX, box.maxY - box.minY, sourceIsInternal);
    return 1;
  }
  if (c->scissorDirty && !scissorUpdate(c, s)) return 0;
  AABox written;
  if (c->scissorList.count == 0 || !boxIntersect(&written, box, c->scissorUnion)) return 1;
  drawingSurfaceRecordDirty(s, written.minX, written.minY, written.maxX - written.minX, written.maxY - written.minY);
  for (u32 i = 0; i < c->scissorList.count; ++i) {
    AABox part;
    if (!boxIntersect(&part, box, scissorRectBox(c->scissorList.items[i]))) continue;
    convertRect(dst, part.minX, part.minY, src, srcX + (part.minX - box.minX), srcY + (part.minY - box.minY),
                part.maxX - part.minX, part.maxY - part.minY, sourceIsInternal);
  }
  return 1;
}

AABox destinationBox(const TransferRect& r) {
  return AABox{static_cast<i32>(r.dx), static_cast<i32>(r.dy), static_cast<i32>(r.dx + r.width),
               static_cast<i32>(r.dy + r.height)};
}

}  // namespace

i32 drawingSurfaceSetPixels(RenderContext* c, DrawingSurface* s, i32 dx, i32 dy, const ImagePixels* image,
                            i32 imageFormat, i32 sx, i32 sy, i32 width, i32 height) {
  TransferRect r{dx, dy, sx, sy, width, height};
  if (!clipToSource(&r, image->width, image->height) || !clipToDestination(&r, s->width, s->height)) return 1;
  return surfaceWrite(c, s, destinationBox(r), imageBuffer(image, imageFormat), r.sx + image->offsetX,
                      r.sy + image->offsetY, 1);
}

i32 drawingSurfaceWritePixels(RenderContext* c, DrawingSurface* s, i32 dx, i32 dy, const void* data, i32 dataFormat,
                              i32 dataStride, i32 width, i32 height) {
  // The data's origin is the source side: clipping moves it into the data.
  TransferRect r{dx, dy, 0, 0, width, height};
  if (!clipToDestination(&r, s->width, s->height)) return 1;
  // Application data is converted pixel by pixel (never copied as whole
  // rows), so an X byte never becomes alpha and no temporary is needed.
  const PixelBuffer src{const_cast<u8*>(static_cast<const u8*>(data)), dataFormat, dataStride};
  return surfaceWrite(c, s, destinationBox(r), src, r.sx, r.sy, 0);
}

void drawingSurfaceGetPixels(const ImagePixels* image, i32 imageFormat, i32 dx, i32 dy, const DrawingSurface* s, i32 sx,
                             i32 sy, i32 width, i32 height) {
  TransferRect r{dx, dy, sx, sy, width, height};
  if (!clipToSource(&r, s->width, s->height) || !clipToDestination(&r, image->width, image->height)) return;
  convertRect(imageBuffer(image, imageFormat), r.dx + image->offsetX, r.dy + image->offsetY, surfaceBuffer(s), r.sx,
              r.sy, r.width, r.height, 1);
}

void drawingSurfaceReadPixels(void* data, i32 dataFormat, i32 dataStride, const DrawingSurface* s, i32 sx, i32 sy,
                              i32 width, i32 height) {
  // The part cut off left of or below the surface becomes the offset into
  // the data.
  TransferRect r{0, 0, sx, sy, width, height};
  if (!clipToSource(&r, s->width, s->height)) return;
  const PixelBuffer dst{static_cast<u8*>(data), dataFormat, dataStride};
  convertRect(dst, r.dx, r.dy, surfaceBuffer(s), r.sx, r.sy, r.width, r.height, 1);
}

i32 drawingSurfaceCopyPixels(RenderContext* c, DrawingSurface* s, i32 dx, i32 dy, i32 sx, i32 sy, i32 width,
                             i32 height) {
  TransferRect r{dx, dy, sx, sy, width, height};
  if (!clipToSource(&r, s->width, s->height) || !clipToDestination(&r, s->width, s->height)) return 1;
  const AABox target = destinationBox(r);
  const AABox source{static_cast<i32>(r.sx), static_cast<i32>(r.sy), static_cast<i32>(r.sx + r.width),
                     static_cast<i32>(r.sy + r.height)};
  const PixelBuffer surface = surfaceBuffer(s);
  if (!boxOverlaps(source, target)) return surfaceWrite(c, s, target, surface, r.sx, r.sy, 1);

  // Overlapping rectangles: the source is first copied aside as it is.
  size_t bytes;
  if (!sizeMul3Checked(static_cast<size_t>(r.width), static_cast<size_t>(r.height), kSurfacePixelBytes, &bytes))
    return 0;
  u8* copy = static_cast<u8*>(memAlloc(bytes));
  if (!copy) return 0;
  const PixelBuffer aside{copy, s->format, static_cast<i32>(r.width) * kSurfacePixelBytes};
  convertRect(aside, 0, 0, surface, r.sx, r.sy, r.width, r.height, 1);
  const i32 done = surfaceWrite(c, s, target, aside, 0, 0, 1);
  memFree(copy);
  return done;
}
