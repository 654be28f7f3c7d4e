// The rows the filters read and write: the processed area, a source row
// fetched once into working words with the tiling mode applied to every
// column (positions in 64 bits: no shift an application can pass
// overflows), and a row of results stored through the destination's writer.
#pragma once

#include "backend/filters.h"

// The pixelFormatTable index of the working format of (linear,
// premultiplied): 1, 2, 8 or 9.
i32 filterWorkingFormatIndex(i32 linear, i32 premultiplied);

// Coordinate c tiled into [0, size) by VG_TILE_PAD, VG_TILE_REPEAT or
// VG_TILE_REFLECT; -1 for VG_TILE_FILL outside.
i64 filterTile(i64 c, i32 size, i32 tilingMode);

// Working words of the source texels at columns x0 .. x0 + n - 1 of row y,
// each column and the row tiled by tilingMode (under VG_TILE_FILL a texel
// outside the source is fillWord).
void filterRowFetch(u32* out, const FilterImage& src, i64 x0, i64 y, i32 n, i32 tilingMode, u32 fillWord,
                    i32 workingFormatIndex);

// The processed area: the smaller width and the smaller height.
struct FilterArea {
  i32 width;
  i32 height;
};

inline FilterArea filterAreaOf(const FilterImage& dst, const FilterImage& src) {
  return {minOf(dst.pixels->width, src.pixels->width), minOf(dst.pixels->height, src.pixels->height)};
}

// Stores n result words of a writer kind into row y of the destination,
// columns x .. x + n - 1, under the settings' channel mask.
void filterRowStore(const FilterImage& dst, i32 x, i32 y, const u32* words, i32 n, i32 kind,
                    const FilterSettings& settings);

// The end of a convolution row: the clamped channels of the n pixels at
// columns x .. x + n - 1 of row y packed into results (a channel mask
// without alpha keeps the source pixels' alpha, fetched into alphaWords) and
// stored with the writer of the settings' kind.
void filterResultsStore(const FilterImage& dst, const FilterImage& src, i32 x, i32 y, const i32* channels, i32 n,
                        u32* results, u32* alphaWords, const FilterSettings& settings);
