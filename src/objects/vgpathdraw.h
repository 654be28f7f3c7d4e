// Drawing a path object into a surface.
#pragma once

#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct PathObject;

// The path draw of vgDrawPath: brings the matrices up to date and draws the
// path under the path-user-to-surface matrix through the back end. An empty
// path or a singular matrix draws nothing. 1 when done (also when nothing
// was drawn), 0 when memory ran out.
i32 pathDraw(Context* context, DrawingSurface* surface, PathObject* path, i32 paintModes);
