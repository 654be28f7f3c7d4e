// The CPU back end's image draw, once the image's device quad, the clip
// layers, the scissor and dirty rectangles and the resolved image state are
// in place: a direct copy where the draw allows one, else the quad
// scan-converted with the image filler, per ScissorRect.
#pragma once

#include "geometry/box.h"
#include "geometry/point.h"
#include "utils/numeric.h"

struct DrawingSurface;
struct PaintDrawState;
struct RenderContext;

// The image quad of one draw: its four device corners, their integer box
// clamped to the surface, and whether clamping changed the box.
struct ImageDrawQuad {
  Point2 corners[4];
  AABox box;
  i32 clamped;
};

// Draws the image of `state` (prepared for this draw) through `quad`.
// `clearBlend` is 1 when the context's blend mode is Clear: the quad is then
// filled with transparent black through the paint filler, the image never
// sampled. The blend mode Dst draws nothing. 1 when done, 0 when memory ran
// out (a scissored draw may have drawn into earlier ScissorRects).
i32 cpxDrawImage(RenderContext* context, DrawingSurface* surface, PaintDrawState* state, const ImageDrawQuad& quad,
                 i32 clearBlend);
