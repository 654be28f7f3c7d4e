// The colour matrix kernel: the fixed-point matrix, its vector coefficients,
// and the run over words (AVX2 where the processor has it, else SSE2, the
// last words one by one).
#include "backend/color_matrix_kernel.h"

#include <cstring>

#include "utils/cpu_features.h"

void colorMatrixKernelSetMatrix(ColorMatrixKernel* kernel, const f32 matrix[20]) {
  for (int i = 0; i < 20; ++i) {
    const i32 scaled = floatToInt32(clampTo(matrix[i], -511.0f, 511.0f) * 2048.0f);
    if (i < 16) {
      kernel->multiplier[i] = scaled;
    } else {
      kernel->offset[i - 16] = scaled * 255;
    }
  }
}

ColorMatrixLanes colorMatrixLanesOf(const ColorMatrixKernel& k) {
  // The channel (0 red .. 3 alpha) at each byte of a source and of a result.
  i32 inChannel[4] = {};
  i32 outChannel[4] = {};
  for (i32 c = 0; c < 4; ++c) {
    inChannel[(k.inShift[c] >> 3) & 3] = c;
    outChannel[(k.outShift[c] >> 3) & 3] = c;
  }
  const auto low = [](i32 m) { return static_cast<u32>(m & 2047); };
  const auto high = [](i32 m) { return static_cast<u32>(m >> 11) & 0xFFFFu; };
  const auto pair = [](u32 first, u32 second) { return static_cast<i32>(first | second << 16); };
  ColorMatrixLanes lanes{};
  for (i32 p = 0; p < 4; ++p) {
    const i32 j = outChannel[p];
    const i32* m = k.multiplier;
    const i32 b0 = m[4 * inChannel[0] + j], b1 = m[4 * inChannel[1] + j];
    const i32 b2 = m[4 * inChannel[2] + j], b3 = m[4 * inChannel[3] + j];
    lanes.evenLow[p] = pair(low(b0), low(b2));
    lanes.evenHigh[p] = pair(high(b0), high(b2));
    lanes.oddLow[p] = pair(low(b1), low(b3));
    lanes.oddHigh[p] = pair(high(b1), high(b3));
    lanes.offset[p] = k.offset[j];
  }
  lanes.alphaByte = (k.outShift[3] >> 3) & 3;
  lanes.inFill = k.inFill;
  lanes.outFill = k.outFill;
  lanes.limitToAlpha = k.limitToAlpha;
  return lanes;
}

void colorMatrixRun(const ColorMatrixKernel& kernel, u8* dst, const u8* src, size_t n) {
  const ColorMatrixLanes lanes = colorMatrixLanesOf(kernel);
  size_t done = cpuHasAvx2() ? colorMatrixRunAvx2(lanes, dst, src, n) : 0;
  done += colorMatrixRunSse2(lanes, dst + 4 * done, src + 4 * done, n - done);
  for (size_t i = done; i < n; ++i) {
    u32 w;
    std::memcpy(&w, src + 4 * i, sizeof w);
    w = colorMatrixWord(kernel, w);
    std::memcpy(dst + 4 * i, &w, sizeof w);
  }
}
