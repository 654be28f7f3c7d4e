// The stroker: turns the flattened contours of a flatten slot into the
// stroke outline, a list of closed polygons in user space whose union,
// filled with the non-zero rule, is the stroked area.
//
// Every polygon is built as two sides walked in the contour's direction:
// the left side goes straight into the outline array, the right side into a
// scratch array that is appended reversed when the polygon closes. Joins
// take the user's style only where two path segments meet; vertices inside
// a flattened curve get round joins, so curves stay smooth.
#pragma once

#include "backend/stroke_state.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

struct RenderContext;
struct DrawTransform;
struct FlattenCacheSlot;

// Context life of the scratch arrays.
void strokeScratchClear(StrokeScratch* scratch);
void strokeScratchFree(StrokeScratch* scratch);
void strokeScratchTrim(StrokeScratch* scratch);

void strokeKeyReset(StrokeKey* key);
// Compares every field of `key` with the context's stroke state and the
// draw's density; 0 when all are equal, else stores them and returns 1.
i32 strokeKeyUpdate(StrokeKey* key, const RenderContext* context, const StrokeDensity* density);

// The density of round joins and caps for a stroke of the context's line
// width drawn with the given user-space tolerance under a matrix whose
// larger scale factor is `scale`.
StrokeDensity strokeDensityFor(const RenderContext* context, f32 tolerance, f32 scale);

// Builds the outline of the slot's contours into the context's scratch.
// 0 when memory ran out or a dash pattern asked for more pieces than a
// build may make; the outline is then incomplete and must not be used.
i32 strokeBuild(RenderContext* context, const FlattenCacheSlot* slot, const StrokeDensity* density);

// The stroke outline of the slot for the current stroke state and density:
// rebuilt (and copied into the slot) when the slot's key differs or
// `rebuilt` says the slot's polylines are new, else reused as it is. 0 when
// the build failed; the slot's key then matches nothing.
i32 strokeSlotUpdate(RenderContext* context, FlattenCacheSlot* slot, i32 rebuilt, const StrokeDensity* density);
