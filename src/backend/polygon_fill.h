// The fill of one polygon set: loads it in device fixed point, sets up the
// span filler of the draw's paint, merges the clip layers and runs the scan
// converter of the draw's rendering quality.
#pragma once

#include "geometry/box.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

struct RenderContext;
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
i32 rasterizerFillPath(RenderContext* context, DrawingSurface* surface, Rasterizer* r,
                       const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                       PaintDrawState* paintState, const AABox* clipBox, const AABox* limitBox = nullptr);

// Scan-converts the convex device quad of an image draw (four device points,
// one contour), clipped to clipBox, with the image filler of the draw, or
// with the paint filler when usePaintFiller is set (a Clear draw fills the
// quad with its transparent colour without sampling the image). 1 when done,
// 0 when memory ran out; the coverage row is all zero again either way.
i32 rasterizerFillImageQuad(RenderContext* context, DrawingSurface* surface, Rasterizer* r, const Point2 quad[4],
                            PaintDrawState* paintState, i32 usePaintFiller, const AABox& clipBox);
