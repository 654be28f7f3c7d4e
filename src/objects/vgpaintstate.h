// Resolving the fill, stroke or image paint of a draw against the context
// into the PaintDrawState the back end and the span fillers read.
#pragma once

#include "fillers/paint_draw_state.h"
#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct DrawTransform;
struct ImageObject;
struct MatrixDerived;
struct PaintObject;

// Resolve the fill, stroke or image paint of a draw; the matrices must be up
// to date. Return 0 only when a gradient ramp cannot be built (out of
// memory). With `strokeAlso` the fill knows that an opaque stroke will cover
// its edges and may lower its rendering quality. A path draw passes its
// device box: a small draw leaves its ramp table partial, to be filled entry
// by entry as the fillers read it; without a box the table is completed.
i32 paintDrawStatePrepareFill(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                              DrawTransform* transform, i32 strokeAlso, const AABox* deviceBox = nullptr);
i32 paintDrawStatePrepareStroke(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                                DrawTransform* transform, const AABox* deviceBox = nullptr);
i32 paintDrawStatePrepareImage(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                               DrawTransform* transform, ImageObject* image);

// Decides whether the colours of the draw take the colour transform and
// resolves them (paintDrawStateResolveColors).
i32 paintDrawStateRefresh(PaintDrawState* state, Context* context, const DrawingSurface* surface);
// Clamps and, with `applyTransform`, transforms the colour or tile-fill
// colour, or brings the gradient ramps up to date. 0 when out of memory.
i32 paintDrawStateResolveColors(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                                i32 applyTransform);
// 1 when every source pixel of the paint has alpha 1; with `applyTransform`
// alphas are taken after the colour transform where the draw applies it.
i32 paintDrawStateIsOpaque(const PaintDrawState* state, i32 applyTransform, const Context* context);

// The blend rewrites for opaque sources (cpxCompositingSimplify). A path fill
// or stroke is opaque when its paint is, after the colour transform where
// the draw applies it; for an image draw opacity follows from the image
// mode, the image's alpha channel, the paint (multiply mode) and the colour
// transform.
void compositingSimplifyPathBlend(PaintDrawState* state, const Context* context);
void compositingSimplifyImageBlend(PaintDrawState* state, const Context* context);

// The quality used for a requested VGImageQuality and an image's allowed
// quality bits.
i32 imageQualityResolve(i32 requested, i32 allowed);
