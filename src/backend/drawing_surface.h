// Drawing surfaces: 32-bit pixels in memory, top row first, with an
// optional 8-bit alpha-mask plane and the bookkeeping the back end keeps per
// surface. Device y runs upward: the row of y is height - 1 - y.
#pragma once

#include "backend/clip_layers.h"
#include "backend/scissors.h"
#include "pixels/surface_pixels.h"
#include "utils/growable_array.h"

constexpr u32 kSurfaceValidTag = 7;
constexpr i32 kSurfaceMaxDimension = 2048;
// The dirty-rectangle list holds at most this many rectangles, then overflows.
constexpr u32 kDirtyRectMax = 1024;

// The pixel memory (width, height, pixels, stride, format, maskPlane) is
// the SurfacePixels the scan converters and fillers take.
struct DrawingSurface : SurfacePixels {
  u32 validTag;
  i32 refCount;
  i32 pixelsNotOwned;             // 1 when `pixels` belongs to someone else
  ScissorScratch scissorScratch;  // working arrays of the scissor decomposition
  GrowableArray<i32> dirtyRects;  // x, y, w, h per rectangle written since the last full clear
  GrowableArray<ScissorRect> dirtyMerged;
  i32 dirtyTracking;  // 1 after a clear of the whole surface
  i32 dirtyOverflow;  // the list overflowed: everything counts as written
  u32 lastClearPixel;
  ClipLayerStack clip;  // the clip-path stack and its prepared records
};

// The surface format for the linear and premultiplied flags.
i32 drawingSurfaceFormatFor(i32 linear, i32 premultiplied);

// Sets the surface up on the given pixel and mask memory (not owned) with
// empty bookkeeping. 0 when memory ran out (nothing is kept).
i32 drawingSurfaceInit(DrawingSurface* surface, u32* pixels, u8* maskPlane, i32 width, i32 height, i32 linear,
                       i32 premultiplied);
// Frees the bookkeeping arrays; the clip layers must have been popped.
void drawingSurfaceFreeStorage(DrawingSurface* surface);
// New pixel memory (and mask plane) for a new size, owned by the surface;
// the mask opens fully, dirty tracking stops and the clip layers become
// unprepared. 0 when memory ran out (the surface is unchanged).
i32 drawingSurfaceResizeStorage(DrawingSurface* surface, i32 width, i32 height);

// Records a written device rectangle while dirty tracking is on.
void drawingSurfaceRecordDirty(DrawingSurface* surface, i32 x, i32 y, i32 width, i32 height);
