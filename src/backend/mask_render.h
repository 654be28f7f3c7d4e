// Rendering polygon sets into the surface's alpha-mask plane: the scan
// converter of the context's quality with a mask span writer in place of a
// span filler, once per clip box, and the clearing that scissoring asks of
// the operations that write every byte (SET and INTERSECT).
#pragma once

#include "geometry/box.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

struct RenderContext;
struct DrawingSurface;
struct PaintDrawState;
struct Rasterizer;
struct SurfacePixels;

// Folds the coverage of flattened polygons (user-space points and contour
// vertex counts, under paintState's draw transform, with its fill rule and
// rendering quality) into the mask bytes of clipBox with one operation
// (VG_SET_MASK to VG_SUBTRACT_MASK). With useBox the polygons are clipped
// to clipBox; without it they are loaded unclipped when seen to fit
// clipBox and clipped to it otherwise, so nothing outside the box is ever
// touched. SET and INTERSECT write every byte of the box, rows and columns
// without coverage included (also when no polygon is left); UNION and
// SUBTRACT only the covered pixels. Clip layers never take part. 1 when
// done (also when nothing was covered), 0 when memory ran out: rows already
// written stay written. The coverage row is all zero again either way.
i32 rasterizerRenderToMask(RenderContext* context, DrawingSurface* surface, Rasterizer* r,
                           const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                           PaintDrawState* paintState, i32 operation, const AABox& clipBox, i32 useBox);

// One polygon set into the mask as a path draw places it: without
// scissoring one call over the whole surface (clipped when needClip); with
// scissoring, for SET and INTERSECT first every byte outside the
// ScissorRects is zeroed, then each ScissorRect in list order: the one
// holding the whole device box gets the only call (clipped when needClip),
// one meeting the box gets a clipped call, and for SET and INTERSECT every
// other one is zeroed. The ScissorRect list must be up to date. 0 when
// memory ran out.
i32 cpxMaskPolygons(RenderContext* context, DrawingSurface* surface, const GrowableArray<Point2>* points,
                    const GrowableArray<u32>* counts, PaintDrawState* paintState, i32 operation, const AABox& deviceBox,
                    i32 needClip);

// Zeroes every mask byte outside the context's ScissorRect list (which
// must be up to date).
void maskClearOutsideScissor(const RenderContext* context, SurfacePixels* surface);

// Sets every byte of the mask plane, or of a device box of it (y up, upper
// bounds exclusive, inside the surface), to value. Nothing without a plane.
void maskPlaneFill(SurfacePixels* surface, u8 value);
void maskPlaneFillBox(SurfacePixels* surface, const AABox& box, u8 value);
