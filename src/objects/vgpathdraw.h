// Drawing a path object into a surface.
#pragma once

#include "geometry/box.h"
#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct DrawTransform;
struct PathObject;

// Where a path draw lands: its device box (the path's bounds, widened by
// the stroke's reach when the draw strokes), whether its polygons must be
// loaded through the clipper, whether the fill is flat (no area to fill).
struct PathDrawBox {
  AABox deviceBox;
  i32 needClip;
  i32 flat;
  f32 reach;  // the stroke's reach beyond the bounds, 0 without a stroke
};

// The box of a path draw under the transform. 0 when the path has no
// bounds or its box misses the surface: nothing is drawn.
i32 pathDrawBoxFind(PathDrawBox* box, Context* context, const DrawingSurface* surface, const DrawTransform* transform,
                    PathObject* path, i32 paintModes);

// Sets the draw's flattening tolerance and flattens the path into one of its
// flatten slots (curves far off the surface cut down, except under a dashed
// stroke): *slotIndex is the slot, *rebuilt 1 when its polylines are new.
// 0 when memory ran out.
i32 pathDrawFlatten(u32* slotIndex, i32* rebuilt, Context* context, const DrawingSurface* surface,
                    DrawTransform* transform, PathObject* path, i32 paintModes, const PathDrawBox& box);

// Fills (paintModes bit VG_FILL_PATH) and then strokes (VG_STROKE_PATH) a
// non-empty path under the draw transform, which must not be singular. Sets
// the context's drawRetryAllowed when it starts and clears it just before
// the first call that can write pixels. 1 when done, 0 when memory ran out.
i32 pathDrawTransformed(Context* context, DrawingSurface* surface, DrawTransform* transform, PathObject* path,
                        i32 paintModes);

// The path draw of vgDrawPath: brings the matrices up to date and draws the
// path under the path-user-to-surface matrix through the back end. An empty
// path or a singular matrix draws nothing. 1 when done (also when nothing
// was drawn), 0 when memory ran out.
i32 pathDraw(Context* context, DrawingSurface* surface, PathObject* path, i32 paintModes);
