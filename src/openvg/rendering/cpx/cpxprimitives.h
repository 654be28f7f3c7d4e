// The CPU back end's drawing loops for paths and for clearing the surface.
#pragma once

#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct DrawTransform;
struct PathObject;

// Draws the fill (paintModes bit VG_FILL_PATH) and then the stroke
// (VG_STROKE_PATH) of a path under the draw transform. Sets the context's
// drawRetryAllowed when it starts and clears it just before the first call
// that can write pixels. 1 when done, also when there was nothing to draw;
// 0 when memory ran out.
i32 cpxDrawPath(Context* context, DrawingSurface* surface, DrawTransform* transform, PathObject* path,
                i32 paintModes);

// Fills the device rectangle (x, y up, width and height > 0) with
// VG_CLEAR_COLOR, clipped to the surface; never touches the alpha mask. A
// clear of the whole surface with the colour of the previous one rewrites
// only what was drawn since. 1 when done, 0 when memory ran out (before any
// pixel was written).
i32 cpxClear(Context* context, DrawingSurface* surface, i32 x, i32 y, i32 width, i32 height);
