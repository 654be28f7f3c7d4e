// Setters of the context parameters that keep derived state in step: the
// stroke reach values, the dash array in effect, the effective colour
// transform with its key and flags, and the scissor dirty mark. The
// vgSet*/vgGet* entry points go through these, and so may any other code
// that changes a parameter.
#pragma once

#include "utils/numeric.h"

struct Context;

// Stores 4 when bit 2 of `quality` is set, else 2 when bit 1 is set, else 1
// (the caller has checked 1..4; 3 thus becomes 2).
void contextSetImageQuality(Context* context, i32 quality);
void contextSetRenderingQuality(Context* context, i32 quality);

// Any width, negative included; updates strokeHalfWidth and the miter reach.
void contextSetStrokeLineWidth(Context* context, f32 width);
// Limits below 1 are stored as 1; updates the miter reach.
void contextSetStrokeMiterLimit(Context* context, f32 limit);
void contextSetStrokeDashPhase(Context* context, f32 phase);

// Replaces the dash pattern with `count` values (floats sanitised, integers
// converted) and rebuilds the dash array in effect: the first even number of
// values, negatives as 0, dropped altogether when their sum is not above
// 2^-23. Returns 0 when memory runs out: either nothing changed (the pattern
// could not grow), or the new pattern is stored and dashing is off (the dash
// array in effect could not grow).
i32 contextSetStrokeDashPattern(Context* context, u32 count, const f32* values);
i32 contextSetStrokeDashPatternInts(Context* context, u32 count, const i32* values);

// Replaces the scissor rectangles with `count` integers (floats sanitised,
// floored and saturated) and marks them dirty. Returns 0, with nothing
// changed, when memory runs out.
i32 contextSetScissorRects(Context* context, u32 count, const f32* values);
i32 contextSetScissorRectsInts(Context* context, u32 count, const i32* values);

// Clamps the four scales to [-127, 127] and the four biases to [-1, 1].
void colorTransformClamp(f32 out[8], const f32 in[8]);
// Switch the colour transform on or off (any non-zero value is on), or
// replace its eight values (sanitised); both recompute the effective
// transform, its key, colorTransformIsUnit and colorTransformNone.
void contextSetColorTransformEnabled(Context* context, i32 on);
void contextSetColorTransformValues(Context* context, const f32 values[8]);
