// The row kernels of the mask operations: fetching a row's source values
// from an image into bytes, one fetch per storage layout, and combining a
// row of source values into a row of mask bytes, one kernel per operation.
// The vector forms give the bytes of the scalar rules exactly.
#pragma once

#include <VG/openvg.h>

#include "pixels/blend_arithmetic.h"
#include "utils/numeric.h"

// The combining operations as a product of two bytes: with a' = a or
// 255 - a as the flags say, m = div255(m' s'), complemented for UNION.
// SET is a copy.
template <i32 kOperation>
struct MaskOperation {
  static constexpr i32 kComplementMask = kOperation == VG_UNION_MASK;
  static constexpr i32 kComplementSource = kOperation != VG_INTERSECT_MASK;
  static constexpr i32 kComplementResult = kOperation == VG_UNION_MASK;
};

// One mask byte m combined with the source value s.
template <i32 kOperation>
inline u8 maskCombineValue(u32 m, u32 s) {
  using Op = MaskOperation<kOperation>;
  if constexpr (kOperation == VG_SET_MASK) return static_cast<u8>(s);
  const u32 a = Op::kComplementMask ? 255u - m : m;
  const u32 b = Op::kComplementSource ? 255u - s : s;
  const u32 r = mulDiv255(a, b);
  return static_cast<u8>(Op::kComplementResult ? 255u - r : r);
}

// Where a source value sits in a 16-bit or 32-bit pixel word, and how it is
// widened to 8 bits: ((word >> shift) & mask) * widen >> 8.
struct MaskSourceField {
  i32 shift;
  u32 mask;
  u32 widen;  // channelDepthTable multiplier to 8 bits (256 for a byte)
};

// Writes the source values of the n pixels from column `column` of a storage
// row into out[0..n).
typedef void (*MaskFetchRow)(u8* out, const u8* row, i64 column, i32 n, const MaskSourceField& field);

// mask[i] = op(mask[i], source[i]) for i in 0..n; mask and source do not
// overlap.
typedef void (*MaskCombineRow)(u8* mask, const u8* source, i32 n);

// The fetch of a layout of 1, 4, 16 or 32 bits per pixel (8-bit rows are
// read in place and need none); null for any other.
MaskFetchRow maskFetchKernel(i32 bitsPerPixel);

// The combining kernel of VG_SET_MASK to VG_SUBTRACT_MASK, using AVX2 where
// the processor has it; null for any other operation.
MaskCombineRow maskCombineKernel(i32 operation);

// The same, built for AVX2 alone (the caller checks the processor).
MaskFetchRow maskFetchKernelAvx2(i32 bitsPerPixel);
MaskCombineRow maskCombineKernelAvx2(i32 operation);
