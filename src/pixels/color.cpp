/*
 * Packs float colours into 32-bit pixels and moves premultiplied pixels between colour spaces.
 * colorToChannels8 rounds the four floats to 8-bit values, and colorChannelsToPixel decodes,
 * premultiplies and places them as the format's flags and shifts ask; colorToPixel runs the two in
 * turn. pixelConvertColorSpace unpremultiplies a pixel, applies the fixed-point transform that
 * colorTransformToFixed builds, changes space by table and premultiplies again.
 */
#include "pixels/color.h"

#include "pixels/pixel_formats.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void colorToChannels8(u32 channels[4], const f32 color[4]) {
#if defined(__SSE2__)
  // The four channels scaled at once, by the same two roundings as each
  // alone: when every one lies in [0, 256), truncating them all is what
  // colorChannel8 gives each.
  const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(color), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
  // Comparisons with NaN are false, so a NaN lane fails here and the colour takes the scalar path.
  const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(t, _mm_setzero_ps()), _mm_cmplt_ps(t, _mm_set1_ps(256.0f)));
  // All four lanes must pass: 1.0 gives 255.5, which truncates to 255, but 1.01 gives 258.05, so
  // the whole colour goes to colorChannel8.
  if (_mm_movemask_ps(inRange) == 0xF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(channels), _mm_cvttps_epi32(t));
    return;
  }
#endif
  for (int k = 0; k < 4; ++k) channels[k] = colorChannel8(color[k]);
}

u32 colorChannelsToPixel(const u32 channels[4], i32 formatIndex) {
  const PixelFormatDescriptor& d = pixelFormatTable[formatIndex];
  u32 v[4] = {channels[0], channels[1], channels[2], channels[3]};
  // Decoding comes before premultiplying, so the product is taken in linear space.
  if (d.flags & kPixelFormatLinear)
    for (int k = 0; k < 3; ++k) v[k] = srgbToLinearTable[v[k]];
  if (d.flags & kPixelFormatPremultiplied)
    for (int k = 0; k < 3; ++k) v[k] = colorPremultiply8(v[k], v[3]);
  return v[0] << d.redShift | v[1] << d.greenShift | v[2] << d.blueShift | v[3] << d.alphaShift;
}

u32 colorToPixel(const f32 color[4], i32 formatIndex) {
  u32 channels[4];
  colorToChannels8(channels, color);
  return colorChannelsToPixel(channels, formatIndex);
}

u32 pixelConvertColorSpace(u32 pixel, i32 sourceIndex, const FixedColorTransform* transform, i32 destinationIndex) {
  const i32 sourceLinear = pixelFormatTable[sourceIndex].flags & kPixelFormatLinear;
  const i32 destinationLinear = pixelFormatTable[destinationIndex].flags & kPixelFormatLinear;
  if (!transform && sourceLinear == destinationLinear) return pixel;
  // Alpha first, then red, green and blue, the order of the transform.
  u32 a = pixel >> 24;
  u32 c[3];
  for (int k = 0; k < 3; ++k) c[k] = colorUnpremultiply8((pixel >> (16 - 8 * k)) & 0xFFu, a);
  if (transform) {
    // Scale 1.0 is 16384, so 200 × 16384 >> 14 stays 200; a bias of 0.5 (2^21) adds 128. The
    // 64-bit product keeps the sum exact before the shift.
    auto apply = [](u32 v, i32 scale, i32 bias) {
      const i64 t = (static_cast<i64>(v) * scale + bias) >> 14;
      return static_cast<u32>(clampTo<i64>(t, 0, 255));
    };
    for (int k = 0; k < 3; ++k) c[k] = apply(c[k], transform->scale[k], transform->bias[k]);
    a = apply(a, transform->scale[3], transform->bias[3]);
  }
  // Table stays null when both spaces match.
  const u32* table = nullptr;
  if (sourceLinear && !destinationLinear) table = linearToSrgbTable;
  if (!sourceLinear && destinationLinear) table = srgbToLinearTable;
  u32 out = a << 24;
  // Premultiplies with the transformed alpha.
  for (int k = 0; k < 3; ++k) out |= colorPremultiply8(table ? table[c[k]] : c[k], a) << (16 - 8 * k);
  return out;
}

void colorTransformToFixed(FixedColorTransform* out, const f32 transform[8]) {
  constexpr f32 kLimit = 255.0f;
  for (int k = 0; k < 4; ++k) {
    const f32 s = transform[k];
    const f32 b = transform[4 + k];
    // Saturating first keeps s × 2^14 and b × 2^22 within i32, since 255 × 2^22 is about 1.07e9.
    out->scale[k] = s > kLimit ? 255 << 14 : (s < -kLimit ? -(255 << 14) : floatToInt32(s * 16384.0f));
    out->bias[k] = b > kLimit ? 255 << 22 : (b < -kLimit ? -(255 << 22) : floatToInt32(b * 4194304.0f));
  }
}
