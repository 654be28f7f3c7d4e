// Blend rewrites for opaque sources, made once per draw before a filler is
// chosen. Over a source of alpha 255 four blend modes give the same pixels
// as simpler ones, and the clear mode is always drawn as a copy of the
// transparent-black paint that the paint-state builders put in place. Only
// the draw's PaintDrawState changes; the context keeps the modes as set.
#pragma once

struct Context;
struct PaintDrawState;

// A path fill or stroke: opaque when the paint is, after the colour
// transform where the draw applies it.
void cpxCompositingSimplifyPathBlend(PaintDrawState* state, const Context* context);
// An image draw: opacity follows from the image mode, the image's alpha
// channel, the paint (multiply mode) and the colour transform.
void cpxCompositingSimplifyImageBlend(PaintDrawState* state, const Context* context);
