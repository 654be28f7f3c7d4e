// Drawing surfaces as the registry knows them: creation, references,
// resizing, destruction and the binding of a context and a surface.
#pragma once

#include "utils/numeric.h"

struct Context;
struct DrawingSurface;

DrawingSurface* drawingSurfaceCreate(i32 width, i32 height, i32 linear, i32 premultiplied, i32 withMask);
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
