// Drawing surfaces as the registry knows them: creation, references,
// resizing, destruction and the binding of a context and a surface.
#pragma once

#include "backend/drawing_surface.h"
#include "utils/numeric.h"

struct Context;
struct ImageObject;
struct ObjectNamespace;

// What a surface made from an image holds, all taken at its creation and
// given back when it is destroyed: one reference on the image, one on the
// context that owned the image's handle, one user of that context's
// namespace. They are never looked up again: by then the owner may be
// released and its registry slot taken by another context.
struct SurfaceImageLink {
  ImageObject* image;  // null for a surface with memory of its own making
  Context* ownerContext;
  ObjectNamespace* ownerNamespace;
};

// Every surface of the registry is one of these.
struct SurfaceRecord : DrawingSurface {
  SurfaceImageLink imageLink;
};

DrawingSurface* drawingSurfaceCreate(i32 width, i32 height, i32 linear, i32 premultiplied, i32 withMask);
// A surface that renders into the image of `handle`: on the image's own
// storage when the image has a surface format, else on a buffer of its own
// in the format of the image's colour space and premultiplication, synced
// with the image at binding and unbinding. Null for a handle that is no
// image of a live share group, an image whose storage anything else uses
// (a child, a parent, a pattern or a glyph), an image wider or higher than
// 2048, or when memory ran out.
DrawingSurface* drawingSurfaceCreateFromImage(u32 handle, i32 withMask);
// The image a surface renders into, or null.
ImageObject* drawingSurfaceImage(const DrawingSurface* surface);
i32 drawingSurfaceResize(DrawingSurface* surface, Context* currentContext, DrawingSurface* currentSurface, i32 width,
                         i32 height);
void drawingSurfaceRelease(DrawingSurface* surface);
void drawingSurfaceDestroy(DrawingSurface* surface);

// Queries that answer for any registered surface, released or not.
i32 drawingSurfaceWidth(const DrawingSurface* surface);
i32 drawingSurfaceHeight(const DrawingSurface* surface);
i32 drawingSurfaceFormat(const DrawingSurface* surface);
u32* drawingSurfacePixels(const DrawingSurface* surface);

// Binds a context and a surface (both null unbinds); 1 on success.
i32 contextMakeCurrent(Context* oldContext, DrawingSurface* oldSurface, Context* newContext,
                       DrawingSurface* newSurface);

// Unbinds the current pair and destroys every context and surface whose last
// reference goes with it; the registry ends empty.
void registryTeardown();
