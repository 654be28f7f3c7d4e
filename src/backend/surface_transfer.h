// Pixel transfers between the drawing surface and an image, application
// memory or another place on the surface. Each transfer clips its
// rectangles against both sides in exact 64-bit arithmetic (a sum past the
// 32-bit range is compared as its true value, never wrapped) and converts
// the pixels with pixelsConvert.
//
// Device coordinates have y up. The surface keeps its top row first, while
// images and application data keep row 0 at the lowest y: the transfers
// walk the surface's rows with a negative stride so that both meet.
//
// Writes into the surface honour the scissor rectangles (each ScissorRect
// gets its own plain copy) and ignore clip paths, the alpha mask and the
// blend mode. The written rectangle (with scissoring, its part inside the
// union of the ScissorRects) goes into the dirty-rectangle list.
#pragma once

#include "utils/numeric.h"

struct DrawingSurface;
struct ImagePixels;
struct RenderContext;

// Image rectangle (sx, sy, width, height) to the surface at (dx, dy). 1, or
// 0 when the ScissorRects could not be rebuilt (nothing written then).
i32 drawingSurfaceSetPixels(RenderContext* context, DrawingSurface* surface, i32 dx, i32 dy, const ImagePixels* image,
                            i32 imageFormat, i32 sx, i32 sy, i32 width, i32 height);

// Application data (row 0 the lowest, `dataStride` bytes apart, possibly
// negative or 0) to the surface at (dx, dy). Only the part that lands on the
// surface is read. 1, or 0 when the ScissorRects could not be rebuilt.
i32 drawingSurfaceWritePixels(RenderContext* context, DrawingSurface* surface, i32 dx, i32 dy, const void* data,
                              i32 dataFormat, i32 dataStride, i32 width, i32 height);

// Surface rectangle (sx, sy, width, height) into the image at (dx, dy).
// Needs no memory and cannot fail.
void drawingSurfaceGetPixels(const ImagePixels* image, i32 imageFormat, i32 dx, i32 dy, const DrawingSurface* surface,
                             i32 sx, i32 sy, i32 width, i32 height);

// Surface rectangle (sx, sy, width, height) into application data; the part
// of the rectangle left or below the surface is skipped in the data (its
// pixels keep their values). Needs no memory and cannot fail.
void drawingSurfaceReadPixels(void* data, i32 dataFormat, i32 dataStride, const DrawingSurface* surface, i32 sx, i32 sy,
                              i32 width, i32 height);

// Surface rectangle (sx, sy, width, height) to (dx, dy) on the same surface;
// overlapping rectangles copy the source as it was before the copy. 1, or 0
// when memory ran out (the ScissorRects or the temporary copy of an
// overlapping source; nothing written then).
i32 drawingSurfaceCopyPixels(RenderContext* context, DrawingSurface* surface, i32 dx, i32 dy, i32 sx, i32 sy, i32 width,
                             i32 height);
