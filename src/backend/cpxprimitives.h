// The CPU back end's drawing steps for the polygon sets of a draw and its
// surface clear. A path draw (see the path objects) runs them in order:
// device box, scissor and dirty rectangles, then each polygon set through
// cpxDrawPolygons.
#pragma once

#include "backend/stroke_state.h"
#include "geometry/box.h"
#include "geometry/point.h"
#include "utils/growable_array.h"
#include "utils/numeric.h"

struct DrawingSurface;
struct DrawTransform;
struct PaintDrawState;
struct RenderContext;

// Rebuilds the context's ScissorRect list and union box from VG_SCISSOR_RECTS
// against the surface and clears scissorDirty. 0 when memory ran out;
// scissorDirty then stays set.
i32 scissorUpdate(RenderContext* context, DrawingSurface* surface);

// 1 when a draw with this device box (and primitivesDeviceBox result) must
// load its polygons through the clipper: clamped to the surface, or too wide
// or high for the scan converters' products.
i32 cpxDeviceBoxNeedsClip(const AABox& deviceBox, i32 boxResult);

// How far the stroke reaches beyond the path's bounds: half the line width,
// or the miter distance for miter joins, times the square cap's diagonal
// when either cap is square (a dash ends in both caps anywhere on the path).
f32 cpxStrokeReach(const RenderContext* context);

// How far the body of the stroke reaches beyond the path's bounds, joins
// left out: half the line width, times the square cap's diagonal when
// either cap is square.
f32 cpxStrokeBodyReach(const RenderContext* context);

// The density of round joins and caps, from this draw's own tolerance: a
// path of straight segments keeps the flattening constants of whatever was
// drawn before it, which must not decide how its stroke looks.
StrokeDensity cpxStrokeDensity(const RenderContext* context, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform);

// With scissoring: rebuilds the ScissorRects when they changed and records
// the part of the device box inside their union while the surface tracks
// dirty rectangles. *nothing is 1 when no ScissorRect is left or the box
// misses their union. Without scissoring the device box is recorded. 0 when
// the rebuild ran out of memory.
i32 cpxDrawScissorAndDirty(RenderContext* context, DrawingSurface* surface, const AABox& deviceBox, i32* nothing);

// A paint other than a colour is seen through its paint matrix; a singular
// one shows nothing, and neither does the DST blend mode.
i32 cpxPaintHidden(const PaintDrawState* state);

// Scan-converts one polygon set of the draw: once, clipped to the surface
// when the device box asks for it, or with scissoring once per ScissorRect
// that meets the device box, clipped to it. A box inside one ScissorRect is
// drawn there alone (and unclipped when it needs no clipping): the
// rectangles are disjoint, so no other one meets it. 0 when memory ran out.
i32 cpxDrawPolygons(RenderContext* context, DrawingSurface* surface, const GrowableArray<Point2>* points,
                    const GrowableArray<u32>* counts, PaintDrawState* paintState, const AABox& deviceBox, i32 needClip);

// Fills the device rectangle (x, y up, width and height > 0) with
// VG_CLEAR_COLOR, clipped to the surface; never touches the alpha mask. A
// clear of the whole surface with the colour of the previous one rewrites
// only what was drawn since. 1 when done, 0 when memory ran out (before any
// pixel was written).
i32 cpxClear(RenderContext* context, DrawingSurface* surface, i32 x, i32 y, i32 width, i32 height);
