// Paths made from other paths: a copy mapped through the path-user-to-
// surface matrix, and the blend of two paths of the same shape. Both append
// user-space floats in one append, so the destination's scale and bias do
// not apply to them; a destination of an integer datatype rounds them to
// whole numbers as every append does. Either everything is appended or,
// when memory runs out, the destination is left as it was.
#pragma once

#include "objects/vgpath.h"

struct Context;

// Appends to `dst` the commands of `src` as they were appended (relative
// ones stay relative) mapped through the context's path-user-to-surface
// matrix M: absolute points through M, relative ones through M without its
// translation. Horizontal and vertical lines become lines; an arc gets the
// radii and rotation of the mapped ellipse, the end point mapped exactly,
// and the other direction under a mirroring matrix. The mapped commands are
// built in the context's path scratch first, so `dst` may be `src`.
// Returns 0 when memory ran out (the scratch could not hold six floats per
// command, or the append failed).
i32 pathTransformInto(PathObject* dst, const PathObject* src, Context* context);

// Appends to `dst` the blend end x amount + start x (1 - amount) of the
// absolute, explicit forms of `start` and `end` (amount is not clamped:
// outside [0, 1] it extrapolates). The two forms must have the same
// commands, but that two arcs of any kinds match and the blend takes the
// start's arc below 0.5 and the end's from 0.5 on. *compatible is 1 when
// they matched and the blend was appended (two empty paths match and append
// nothing), else 0 with `dst` unchanged. Returns 0 when memory ran out,
// with `dst` unchanged. `dst` may be `start` or `end`.
i32 pathInterpolateInto(i32* compatible, PathObject* dst, const PathObject* start, const PathObject* end,
                        Context* context, f32 amount);
