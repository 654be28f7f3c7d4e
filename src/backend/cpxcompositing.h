// Blend rewrites for opaque sources, made once per draw before a filler is
// chosen. Over a source of alpha 255 four blend modes give the same pixels
// as simpler ones, and the clear mode is always drawn as a copy of the
// transparent-black paint that the paint-state builders put in place. Only
// the draw's PaintDrawState changes; the context keeps the modes as set.
#pragma once

#include "utils/numeric.h"

struct PaintDrawState;

// Rewrites the state's blend mode; `opaqueSource` is 1 when every source
// pixel of the draw has alpha 1 (the paint set-up decides, from the paint,
// the image and the colour transform).
void cpxCompositingSimplify(PaintDrawState* state, i32 opaqueSource);
