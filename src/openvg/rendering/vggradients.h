// Gradient colour ramps: the application's stops validated into a usable
// list, and the four 1024-entry tables of packed colours that the gradient
// fillers index with the gradient parameter. The tables are built on the
// first draw and rebuilt only when the stops, the ramp settings, the colour
// transform of the draw or the surface format change.
#pragma once

#include "utils/growable_array.h"

struct ColorStop;
struct Context;
struct DrawingSurface;
struct PaintDrawState;
struct PaintObject;

// Writes the usable stop list of `count` application stops into `out`
// (created by the caller with room for count + 2 stops, which is all it can
// need): offsets non-decreasing from exactly 0 to exactly 1, at least two
// stops, every channel clamped to 0..1. Stops out of order give the default
// black-to-white ramp. `minAlpha` and `maxAlpha` receive the alpha extremes
// of the stops used. Cannot fail.
void gradientStopsValidate(GrowableArray<ColorStop>* out, const ColorStop* stops, u32 count, f32* minAlpha,
                           f32* maxAlpha);

// 1 when the paint's tables are current for a draw on a surface of
// `surfaceFormat` with the colour transform `transform` (eight effective
// values, or null for none) whose key is `key`.
i32 gradientRampsCurrent(const PaintObject* paint, i32 surfaceFormat, const f32* transform, u32 key);

// Brings the four tables of the state's paint up to date for the surface
// and, with `applyTransform` while the state's colour transform is on, the
// context's colour transform. Returns 0 when memory runs out; the paint's
// tables then count as stale and the next draw tries again.
int gradientRampUpdate(PaintDrawState* state, Context* context, const DrawingSurface* surface, i32 applyTransform);

// Fills `count` entries with the ramp of a validated stop list: over offsets
// 0..1, or with `reflect` over 0..2 with the second half mirrored;
// interpolated linearly or, without `linearInterpolation`, along a cubic
// Hermite curve; in premultiplied form when `premultiplied`; with the colour
// transform (eight values) when it is not null; packed in the 32-bit format
// of pixelFormatTable entry `formatIndex`. Returns 0 when memory runs out.
int gradientRampBuild(u32* pixels, u32 count, const ColorStop* stops, u32 stopCount, i32 reflect,
                      i32 linearInterpolation, i32 premultiplied, i32 formatIndex, const f32* transform);
