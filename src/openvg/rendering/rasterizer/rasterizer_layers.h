// Clip-path layers in the scan conversion: converting a pushed clip path
// into the records a surface keeps, and setting a fill up to merge them.
#pragma once

#include "geometry/box.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

struct DrawingSurface;
struct Rasterizer;

// Loads a clip path's flattened polygons (user-space points and contour
// counts) under its clip matrix, through the rasterizer's polygon storage,
// and appends their edges and events to the surface's clip records as layer
// `layerIndex`; the layer's edgeCount and eventCount receive what it added
// (nothing when no contour is left on the surface). clipBox is the layer's
// device box when the polygons need clipping, else null. 1, or 0 when
// memory ran out (the layer then adds nothing).
int rasterizerAddClipLayer(DrawingSurface* surface, u32 layerIndex, Rasterizer* r, const f32* clipMatrix,
                           const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                           const AABox* clipBox);

// Sets up the layer fields of a fill: with clipping on, every clip layer of
// the surface takes part (its records, its fill rule and its bit in the
// start mask) beside the fill's own rule; with it off, the fill runs alone.
// The layers must all be prepared when clipping is on.
void rasterizerLayersSetUp(Rasterizer* r, const DrawingSurface* surface, i32 clipping, i32 fillRule);
