// Colour in pixels: packing a float colour into a pixel word, moving a
// premultiplied word between colour spaces, and the colour transform in the
// fixed-point form the pixel code applies.
#pragma once

#include "pixels/pixel_formats.h"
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

// A colour channel in 0..1 as an 8-bit value, rounded to nearest, the
// value colorFloatToChannel(x, 8) gives. The usual channel, whose scaled
// value lies in [0, 256), is only truncated; the rest (out of range, NaN)
// takes the clamping conversion.
inline u32 colorChannel8(f32 x) {
  const f32 t = x * 255.0f + 0.5f;
  if (t >= 0.0f && t < 256.0f) return static_cast<u32>(floatToInt32(t));
  return colorFloatToChannel(x, 8);
}

// colorToPixel in two steps, for a colour packed into several formats: the
// 8-bit channels (red, green, blue, alpha) once, then each format's pixel.
void colorToChannels8(u32 channels[4], const f32 color[4]);
u32 colorChannelsToPixel(const u32 channels[4], i32 formatIndex);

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
