// The image filters' engines: colour matrix, lookups, convolutions and the
// Gaussian blur, reading a source image and writing a destination image of
// any formats. The entry points above check the arguments (handles, sizes,
// kernels, tiling modes, overlap) and sanitise the floats (NaN 0, the
// infinities +-FLT_MAX); everything here takes checked values.
//
// Every filter computes the processed area: w = min(destination width,
// source width) columns by h = min(heights) rows, both images addressed
// from their own pixel (0, 0), row 0 the bottom row; destination pixels
// outside it are not touched. Sources are read in the working format of the
// filter settings (sRGBA_8888, sRGBA_8888_PRE, lRGBA_8888 or lRGBA_8888_PRE
// by linear and premultiplied: red in bits 24-31 ... alpha in 0-7) and
// results go through the destination's filter writer (pixels/filter_writers)
// under the channel mask.
#pragma once

#include "pixels/filter_writers.h"
#include "pixels/image_pixels.h"
#include "utils/numeric.h"

// The longest kernel side the convolutions take, and the most taps a
// Gaussian (of the largest deviation) has.
constexpr i32 kFilterKernelMax = 255;
constexpr i32 kGaussianTapsMax = 769;

// The largest working channel value, the bound of every fetched lane.
constexpr i32 kFilterChannelMax = 255;

// One image as the filters see it.
struct FilterImage {
  const ImagePixels* pixels;  // its window on its root's storage
  i32 format;                 // its VGImageFormat
  i32 isRoot;                 // 1 when it is its own root (rows follow each other, from the storage's start)
};

// The context's filter parameters.
struct FilterSettings {
  i32 linear;         // VG_FILTER_FORMAT_LINEAR (0 or 1)
  i32 premultiplied;  // VG_FILTER_FORMAT_PREMULTIPLIED (0 or 1)
  i32 channelMask;    // VG_FILTER_CHANNEL_MASK as set
  const FilterWriterTable* writers;
};

// vgColorMatrix and vgColorMatrixZN (dst and src may be the same image):
// each pixel times the 4x5 matrix (sanitised floats, column order: entries
// 0-3 multiply red, 4-7 green, 8-11 blue, 12-15 alpha, 16-19 offsets) in
// fixed point: entries clamped to [-511, 511], M = trunc(m x 2048), offsets
// trunc(m x 2048) x 255; results >> 11, alpha clamped to 0..255, colours to
// 0..alpha (premultiplied working format) or 0..255. A run over whole
// storages where both images are equal-sized 32-bit roots, the mask is 15
// and nothing is premultiplied gives the same pixels.
void colorMatrixApply(const FilterImage& dst, const FilterImage& src, const f32 matrix[20],
                      const FilterSettings& settings);

// vgLookup: each channel of the working-format texel through its table
// (red, green, blue, alpha); colours limited to alpha when
// outputPremultiplied; written with the kind of outputLinear and
// outputPremultiplied (each 0 or 1).
void filterLookup(const FilterImage& dst, const FilterImage& src, const u8* const tables[4], i32 outputLinear,
                  i32 outputPremultiplied, const FilterSettings& settings);

// vgLookupSingle: one channel (VGImageChannel; ignored for VG_sL_8, VG_lL_8,
// VG_A_8 and VG_BW_1, which are read directly, as are VG_A_4 and VG_A_1)
// indexes a table of packed RGBA results.
void filterLookupSingle(const FilterImage& dst, const FilterImage& src, const u32* table, i32 sourceChannel,
                        i32 outputLinear, i32 outputPremultiplied, const FilterSettings& settings);

// vgConvolve: the flipped kernel (column-major, kernelWidth x kernelHeight
// taps) over the source tiled by tilingMode (VG_TILE_FILL reads the fill
// word of fillColor), shifted by (shiftX, shiftY); results (sum x S + B) >>
// 24 with S = scale x 2^24, B = bias x 2^32, computed exactly and clamped
// (no overflow for any scale, bias, kernel or shift).
void filterConvolve(const FilterImage& dst, const FilterImage& src, i32 kernelWidth, i32 kernelHeight, i32 shiftX,
                    i32 shiftY, const i16* kernel, f32 scale, f32 bias, i32 tilingMode, const f32 fillColor[4],
                    const FilterSettings& settings);

// vgSeparableConvolve and vgGaussianBlur's engine: the horizontal kernel into
// an intermediate of w x (source height) rows scaled by scaleX, then the
// vertical kernel scaled by scaleY plus bias. 1 when done, 0 when the
// intermediate could not be allocated (nothing written).
i32 separableConvolveApply(const FilterImage& dst, const FilterImage& src, i32 kernelWidth, i32 kernelHeight,
                           i32 shiftX, i32 shiftY, f32 scaleX, f32 scaleY, f32 bias, const i16* kernelX,
                           const i16* kernelY, i32 tilingMode, const f32 fillColor[4], const FilterSettings& settings);

// The taps of a Gaussian of standard deviation sigma (0 < sigma <= 128)
// into taps (room for kGaussianTapsMax): their count n (odd; 1 below 0.229), and their
// single-precision sum in *tapSum.
i32 gaussianKernelBuild(i16* taps, f32 sigma, f32* tapSum);

// The tile fill colour (four floats, clamped to [0, 1]) as a working word.
u32 filterFillWord(const f32 color[4], i32 linear, i32 premultiplied);
