// The intermediate of the separable convolution: the horizontal pass's
// sums of every source row, four signed 32-bit values (red, green, blue,
// alpha) per column, read back by the vertical pass with its rows tiled.
#pragma once

#include "utils/numeric.h"

struct SeparableBuffer {
  const i32* entries;  // width x height entries of four values, row r at entry r x width
  i32 width;
  i32 height;
  i32 powerOfTwo;  // 1 when width and height are both powers of two
  i32 log2Width;   // log2 of width and height when powerOfTwo, else 0
  i32 log2Height;
  i32 tilingMode;
  const i32* fillRow;  // width entries of the filtered fill colour (VG_TILE_FILL only)
};

// Fills in the size fields (the flag and logarithms) of a buffer.
void separableBufferShape(SeparableBuffer* buffer, i32 width, i32 height);

// The first of the width entries of row r (any r: rows outside [0, height)
// are tiled by the tiling mode; under VG_TILE_FILL they are the fill row).
const i32* separableIntermediateRow(const SeparableBuffer& buffer, i64 r);

// The four values of column x (inside [0, width): columns never need
// tiling) of row r, tiled as above.
const i32* separableFetchIntermediate(const SeparableBuffer& buffer, i32 x, i64 r);
