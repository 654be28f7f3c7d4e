// The colour matrix in fixed point over runs of 32-bit pixel words. Each
// entry is clamped to [-511, 511] and scaled by 2048 (truncated); an offset
// is scaled by 2048 x 255 so that it adds to products with 0..255 channels.
// With the clamp every sum of four products and an offset fits 32 bits:
// 4 x 255 x 511 x 2048 + 255 x 511 x 2048 < 2^31.
//
// Result channel k of a word with channels c0..c3 (red, green, blue, alpha)
// is s = (sum of M[4 i + k] c_i + O[k]) >> 11 (arithmetic shift); alpha is s
// clamped to 0..255, the colours s clamped to 0..255 or, when limited, to
// 0..alpha. The vector forms give the words of this rule exactly.
#pragma once

#include <cstddef>

#include "utils/numeric.h"

struct ColorMatrixKernel {
  i32 multiplier[16];  // M, column order: 0-3 multiply red, 4-7 green, 8-11 blue, 12-15 alpha
  i32 offset[4];       // O, for red, green, blue and alpha
  i32 inShift[4];      // bit positions of red, green, blue and alpha in a source word
  i32 outShift[4];     // the same in a result word
  u32 inFill;          // or-ed into each source word: 255 at the X byte of a format without alpha
  u32 outFill;         // or-ed into each result: 255 at the X byte of a format without alpha
  i32 limitToAlpha;    // 1: colours at most the result's alpha
};

// The matrix part of a kernel from 20 sanitised floats (entries 0-15 the
// multipliers, 16-19 the offsets).
void colorMatrixKernelSetMatrix(ColorMatrixKernel* kernel, const f32 matrix[20]);

// One word through the rule.
inline u32 colorMatrixWord(const ColorMatrixKernel& k, u32 word) {
  const u32 w = word | k.inFill;
  i32 c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<i32>((w >> k.inShift[i]) & 0xFFu);
  i32 s[4];
  for (int j = 0; j < 4; ++j)
    s[j] = (k.multiplier[j] * c[0] + k.multiplier[4 + j] * c[1] + k.multiplier[8 + j] * c[2] +
            k.multiplier[12 + j] * c[3] + k.offset[j]) >>
           11;
  const i32 alpha = clampTo(s[3], 0, 255);
  const i32 limit = k.limitToAlpha ? alpha : 255;
  u32 out = static_cast<u32>(alpha) << k.outShift[3];
  for (int j = 0; j < 3; ++j) out |= static_cast<u32>(clampTo(s[j], 0, limit)) << k.outShift[j];
  return out | k.outFill;
}

// The coefficients of the vector forms. A source word is split into two
// words of 16-bit lanes, its even bytes (0 and 2) and its odd bytes (1 and
// 3); each multiplier as M = 2048 hi + lo (lo in 0..2047, hi in -512..511)
// fits a 16-bit lane, so pairs of products sum in one multiply-add. Entry p
// of each array serves the result byte p (0 lowest) of a result word.
struct ColorMatrixLanes {
  i32 evenLow[4];  // lo of the channels at bytes 0 and 2, as two 16-bit lanes
  i32 evenHigh[4];
  i32 oddLow[4];  // the same for bytes 1 and 3
  i32 oddHigh[4];
  i32 offset[4];
  i32 alphaByte;  // the result byte holding alpha
  u32 inFill;
  u32 outFill;
  i32 limitToAlpha;
};

ColorMatrixLanes colorMatrixLanesOf(const ColorMatrixKernel& kernel);

// n words from src through the kernel into dst (the same words or apart,
// never partly overlapping), using AVX2 where the processor has it.
void colorMatrixRun(const ColorMatrixKernel& kernel, u8* dst, const u8* src, size_t n);

// The vector forms: the first words of the run, a multiple of 4 (SSE2) or
// 8 (AVX2) of them; each answers how many (0 off x86; the caller checks the
// processor for AVX2).
size_t colorMatrixRunSse2(const ColorMatrixLanes& lanes, u8* dst, const u8* src, size_t n);
size_t colorMatrixRunAvx2(const ColorMatrixLanes& lanes, u8* dst, const u8* src, size_t n);
