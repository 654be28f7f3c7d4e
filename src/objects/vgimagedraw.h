// Drawing an image object into a surface.
#pragma once

#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct DrawTransform;
struct ImageObject;

// Draws the image under the draw transform with the context's image mode,
// image quality and paint. 1 when done (also when nothing was drawn), 0
// when memory ran out.
i32 imageDrawTransformed(Context* context, DrawingSurface* surface, DrawTransform* transform, ImageObject* image);

// The image draw of vgDrawImage: brings the matrices up to date and draws
// the image under the image-user-to-surface matrix through the back end.
// 1 when done (also when nothing was drawn), 0 when memory ran out.
i32 imageDraw(Context* context, DrawingSurface* surface, ImageObject* image);
