// Rendering a path object into the surface's alpha mask (vgRenderToMask):
// the front of a path draw, then the fill polygons and the stroke outline
// folded into the mask with a mask operation.
#pragma once

#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct PathObject;

// Folds the fill (paintModes bit VG_FILL_PATH) and then the stroke
// (VG_STROKE_PATH) of the path into the mask with `operation`
// (VG_CLEAR_MASK to VG_SUBTRACT_MASK). CLEAR and FILL set the whole plane and
// ignore the path (which may be null). A path that covers nothing (no
// segments, a singular matrix, a box off the surface or outside every
// ScissorRect, a flat fill without a stroke) leaves SET and INTERSECT with
// 0 everywhere and UNION and SUBTRACT unchanged. Without a mask plane
// nothing happens. Sets the context's drawRetryAllowed when it starts and
// clears it just before the first mask write. 1 when done, 0 when memory
// ran out.
i32 maskRenderPath(Context* context, DrawingSurface* surface, PathObject* path, i32 paintModes, i32 operation);
