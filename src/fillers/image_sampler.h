// Texel samplers: one texel of an image at a 16.16 position, with tiling
// outside the image, nearest or bilinear filtering, the forced alpha of
// formats without alpha, an optional colour transform, and conversion into
// a 32-bit destination format. The pattern and image fillers and the
// filters read image pixels only through them.
#pragma once

#include "pixels/color.h"
#include "pixels/image_pixels.h"
#include "utils/numeric.h"

struct ImageSampleState;

// Returns one texel of the request's image at (sampleX, sampleY), packed in
// the pixel format of dstFormatIndex. Reads only; never fails.
typedef u32 (*ImageSampler)(ImageSampleState* request);

// One texel request. The caller sets every field before the first call and
// then changes only the position.
struct ImageSampleState {
  const ImagePixels* image;
  u32 srcFormatIndex;  // pixelFormatTable index of the image's format
  i32 sampleX;         // 16.16 image coordinates of the texel; texel i covers [i, i + 1)
  i32 sampleY;
  i32 tilingMode;                          // VGTilingMode
  u32 fillColor;                           // the texel outside the image under VG_TILE_FILL, in working form
  u32 dstFormatIndex;                      // pixelFormatTable index of the 32-bit format returned
  i32 bilinear;                            // 1 = bilinear filtering, 0 = nearest texel
  FixedColorTransform colorTransform;      // room for the transform
  FixedColorTransform* colorTransformPtr;  // &colorTransform, or null for none
};

// The sampler for an image format, or null for a value that is no format.
ImageSampler imageSamplerSelect(i32 format);

// A non-premultiplied sRGB colour (components clamped to 0..1) as the fill
// colour word of an image format's sampler: the pixel of a 32-bit format;
// for a 16-bit format the 8888 pixel of the same flags with alpha where the
// sampler's working form has it (RGBA for the RGBA and BGRA orders, ARGB for
// ARGB and ABGR); the alpha of VG_A_8, of VG_A_4 in both nibbles, of VG_A_1
// as 0 or 0xFF; the luminance of VG_sL_8 and VG_lL_8, of VG_BW_1 as 0 or
// 0xFF. 0 for a value that is no format.
u32 imageSamplerFillWord(const f32 color[4], i32 format);
