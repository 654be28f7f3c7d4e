// Colour in pixels: packing a float colour into a pixel word, moving a
// premultiplied word between colour spaces, and the colour transform in the
// fixed-point form the pixel code applies.
#pragma once

#include "utils/numeric.h"

// The key of the identity colour transform: what a draw without one caches
// its colour tables under.
constexpr u32 kColorTransformKeyIdentity = 0xE0000000u;

// The colour transform in fixed point: applied to an 8-bit channel c as
// (c * scale + bias) >> 14, clamped to 0..255 by its users.
struct FixedColorTransform {
  i32 scale[4];  // R, G, B, A in units of 2^-14
  i32 bias[4];   // R, G, B, A in units of 2^-22
};

// Packs a colour (channels in 0..1; others are clamped) into a pixel of the
// pixelFormatTable entry `formatIndex` of a 32-bit format: sRGB values are
// decoded for linear formats and premultiplied for premultiplied ones.
u32 colorToPixel(const f32 color[4], i32 formatIndex);

// Moves a premultiplied 32-bit pixel (alpha in bits 24-31, red, green, blue
// below) from the colour space of one pixelFormatTable entry to another's,
// applying the colour transform when one is given. With no transform and
// the same colour space the pixel is returned as it is. Colour channels
// above alpha are taken as equal to alpha before they are unpremultiplied,
// so every table is read inside its range.
u32 pixelConvertColorSpace(u32 pixel, i32 sourceIndex, const FixedColorTransform* transform, i32 destinationIndex);

// The fixed-point form of an effective colour transform (scales R, G, B, A,
// then biases), values beyond +-255 saturated.
void colorTransformToFixed(FixedColorTransform* out, const f32 transform[8]);
