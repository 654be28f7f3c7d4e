/*
 * Sets a drawing surface up on caller memory, gives it new owned memory for a new size, frees its
 * bookkeeping and records written rectangles. Init builds the scissor scratch, clip layers and
 * both dirty arrays, and only then fills the size fields. Resize swaps pixel and mask memory and
 * restarts dirty tracking. RecordDirty appends while tracking is on, until the list overflows.
 */
#include "backend/drawing_surface.h"

#include <cstring>

#include <VG/openvg.h>

#include "backend/render_context.h"

namespace {

constexpr u32 kDirtyListCapacity = 1;
constexpr u8 kMaskOpaque = 255;
}  // namespace

i32 drawingSurfaceFormatFor(i32 linear, i32 premultiplied) {
  if (linear) return premultiplied ? VG_lARGB_8888_PRE : VG_lARGB_8888;
  return premultiplied ? VG_sARGB_8888_PRE : VG_sARGB_8888;
}

i32 drawingSurfaceInit(DrawingSurface* s, u32* pixels, u8* maskPlane, i32 width, i32 height, i32 linear,
                       i32 premultiplied) {
  // Emptied first so the free on the failure path below can run on arrays not yet created.
  arrayClear(&s->dirtyRects);
  arrayClear(&s->dirtyMerged);
  s->pixels = pixels;
  s->format = drawingSurfaceFormatFor(linear, premultiplied);
  // Bytes per row at 4 per pixel: width 640 gives 2560.
  s->stride = width * 4;
  if (!scissorScratchCreate(&s->scissorScratch)) return 0;
  if (!clipLayersInit(&s->clip) || !arrayCreate(&s->dirtyRects, kDirtyListCapacity) ||
      !arrayCreate(&s->dirtyMerged, kDirtyListCapacity)) {
    drawingSurfaceFreeStorage(s);
    return 0;
  }
  s->dirtyTracking = 0;
  s->dirtyOverflow = 0;
  s->lastClearPixel = 0;
  s->maskPlane = maskPlane;
  s->width = width;
  s->height = height;
  s->pixelsNotOwned = 1;
  s->validTag = kSurfaceValidTag;
  s->refCount = 1;
  return 1;
}

void drawingSurfaceRecordDirty(DrawingSurface* s, i32 x, i32 y, i32 width, i32 height) {
  if (!s->dirtyTracking || s->dirtyOverflow) return;
  // The count is in ints, four per rectangle, so 4096 ints hold the 1024-rectangle limit.
  if (s->dirtyRects.count >= kDirtyRectMax * 4 || !arrayEnsureRoom(&s->dirtyRects, 4)) {
    // Too many rectangles, or no memory for one more: everything counts as
    // written, which is always correct.
    s->dirtyRects.allocFailed = 0;
    s->dirtyOverflow = 1;
    return;
  }
  i32* r = s->dirtyRects.items + s->dirtyRects.count;
  r[0] = x;
  r[1] = y;
  r[2] = width;
  r[3] = height;
  s->dirtyRects.count += 4;
}

i32 drawingSurfaceResizeStorage(DrawingSurface* s, i32 width, i32 height) {
  width = minOf(width, kSurfaceMaxDimension);
  height = minOf(height, kSurfaceMaxDimension);
  const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  u32* pixels = s->pixels;
  u8* mask = s->maskPlane;
  // Memory is replaced only when the pixel count changes: 100×200 to 200×100 reuses both buffers.
  if (pixelCount != static_cast<size_t>(s->width) * static_cast<size_t>(s->height)) {
    if (s->maskPlane) {
      // A fresh mask rather than a reallocation, so the old one survives if the pixel reallocation
      // fails.
      mask = memAllocOf<u8>(pixelCount);
      if (!mask) return 0;
    }
    pixels = static_cast<u32*>(memReallocArray(s->pixels, pixelCount, sizeof(u32)));
    if (!pixels) {
      if (mask != s->maskPlane) memFree(mask);
      return 0;
    }
    // The old mask is freed only once both new blocks exist.
    if (mask != s->maskPlane) memFree(s->maskPlane);
  }
  if (mask) std::memset(mask, kMaskOpaque, pixelCount);
  s->width = width;
  s->height = height;
  s->stride = width * 4;
  s->pixels = pixels;
  s->maskPlane = mask;
  // The next whole-surface clear turns tracking back on.
  s->dirtyTracking = 0;
  s->dirtyOverflow = 0;
  s->dirtyRects.count = 0;
  // Clip layers were converted for the old size (clipped to it, and found
  // empty when they missed it).
  clipLayersUnprepareFrom(&s->clip, 0);
  return 1;
}

void drawingSurfaceFreeStorage(DrawingSurface* s) {
  scissorScratchFree(&s->scissorScratch);
  arrayFree(&s->dirtyRects);
  arrayFree(&s->dirtyMerged);
  clipLayersFreeRecords(&s->clip);
}
