// The fill entry point of the rasterizer: loads a flattened polygon set in
// device fixed point, sets up the span filler of the draw's paint and runs
// the scan converter of the draw's rendering quality.
#pragma once

#include "geometry/box.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

struct Context;
struct DrawingSurface;
struct PaintDrawState;
struct Rasterizer;

// Scan-converts flattened polygons (user-space points and the vertex count
// of each contour) under the paint state's draw transform, clipped to
// clipBox when one is given. Without a clip box the caller promises that the
// polygons lie on the surface and span less than 1024 pixels each way; the
// promise is checked, and a polygon that breaks it is clipped to the surface
// instead. 1 when done (also when nothing was drawn), 0 when memory ran out;
// the coverage row is all zero again either way.
//
// limitBox (null: the surface) is the box an unclipped fill must stay in:
// a scissor rectangle the device box was found to lie in. A polygon that
// leaves it after all is clipped to it.
int rasterizerFillPath(Context* context, DrawingSurface* surface, Rasterizer* r, const GrowableArray<Point2>* points,
                       const GrowableArray<u32>* counts, PaintDrawState* paintState, const AABox* clipBox,
                       const AABox* limitBox = nullptr);

// Loads flattened polygons into the rasterizer under the first six entries
// of the row-major `matrix` (user to device pixels): clipped to clipBox when
// one is given, else unclipped when they are seen to fit limitBox (null:
// the surface; see polygonFitsBox), else clipped to limitBox. 1, or 0 when
// memory ran out.
int rasterizerLoadForSurface(Rasterizer* r, const DrawingSurface* surface, const GrowableArray<Point2>* points,
                             const GrowableArray<u32>* counts, const f32* matrix, const AABox* clipBox,
                             const AABox* limitBox = nullptr);

// 1 when every point of the polygon set, mapped through the first six entries
// of `matrix32` (device coordinates times 32), is a finite fixed-point
// coordinate on a surface of the given size, and the points span less than
// the longest edge the scan converters take unsplit; such a polygon may be
// loaded without clipping.
int polygonFitsSurface(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, const f32* matrix32,
                       i32 width, i32 height);
// The same test against a box of the surface (pixels, upper bounds
// exclusive).
int polygonFitsBox(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, const f32* matrix32,
                   const AABox& box);
