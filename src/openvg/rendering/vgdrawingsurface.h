// Drawing surfaces: 32-bit pixels in memory, top row first, with an
// optional 8-bit alpha-mask plane and the bookkeeping the back end keeps per
// surface. Device y runs upward: the row of y is height - 1 - y.
#pragma once

#include "openvg/rendering/vgcliplayers.h"
#include "openvg/rendering/vgscissors.h"
#include "utils/growable_array.h"

struct Context;

constexpr u32 kSurfaceValidTag = 7;
constexpr i32 kSurfaceMaxDimension = 2048;
// The dirty-rectangle list holds at most this many rectangles, then overflows.
constexpr u32 kDirtyRectMax = 1024;

struct DrawingSurface {
  u32 validTag;
  i32 refCount;
  i32 pixelsNotOwned;  // 1 when `pixels` belongs to someone else
  i32 width;
  i32 height;
  u32* pixels;
  i32 stride;  // bytes per row
  i32 format;  // VG_sARGB_8888, VG_sARGB_8888_PRE, VG_lARGB_8888 or VG_lARGB_8888_PRE
  u8* maskPlane;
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

DrawingSurface* drawingSurfaceCreate(i32 width, i32 height, i32 linear, i32 premultiplied, i32 withMask);
int drawingSurfaceInit(DrawingSurface* surface, u32* pixels, u8* maskPlane, i32 width, i32 height,
                       i32 linear, i32 premultiplied);
int drawingSurfaceResize(DrawingSurface* surface, Context* currentContext, DrawingSurface* currentSurface,
                         i32 width, i32 height);
void drawingSurfaceRelease(DrawingSurface* surface);
void drawingSurfaceDestroy(DrawingSurface* surface);
void drawingSurfaceFreeArrays(DrawingSurface* surface);

// Queries that answer for any registered surface, released or not.
i32 drawingSurfaceWidth(const DrawingSurface* surface);
i32 drawingSurfaceHeight(const DrawingSurface* surface);
i32 drawingSurfaceFormat(const DrawingSurface* surface);
u32* drawingSurfacePixels(const DrawingSurface* surface);

// Records a written device rectangle while dirty tracking is on.
void drawingSurfaceRecordDirty(DrawingSurface* surface, i32 x, i32 y, i32 width, i32 height);

// Clears a rectangle (device coordinates, y up) with the context's clear
// colour; 1, or 0 when out of memory.
int drawingSurfaceClearRect(Context* context, DrawingSurface* surface, i32 x, i32 y, i32 width, i32 height);

// Binds a context and a surface (both null unbinds); 1 on success.
int contextMakeCurrent(Context* oldContext, DrawingSurface* oldSurface, Context* newContext,
                       DrawingSurface* newSurface);
