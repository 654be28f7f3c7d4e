// vgConvolve's engine, the tile fill word and the Gaussian taps.
//
// The processed area is worked in strips of up to kStrip columns. Within a
// strip every source row the kernel touches is fetched once (tiled, padded
// by the kernel's width) and unpacked into lanes in a ring of kernelHeight
// rows, so a row serves all the output rows that need it; the taps of each
// kernel row then run over whole rows of lanes.
#include <VG/openvg.h>

#include "backend/filter_rows.h"
#include "backend/filter_taps.h"
#include "backend/filters.h"
#include "pixels/pixel_formats.h"
#include "utils/memory.h"

namespace {

constexpr i32 kStrip = 256;
constexpr i32 kMaxKernel = 255;  // the largest kernel side the entry points pass
constexpr i32 kMaxSlotLanes = 4 * (kStrip + kMaxKernel - 1);

// Source rows of one strip, unpacked: slotCount slots, a slot holding the
// row it was last filled with. A ring of kernelHeight slots fetches each
// row once per strip; a single slot (when the ring cannot be allocated)
// fetches every row each time it is needed, with the same results.
struct RowRing {
  i32* lanes;
  i64* rowOf;
  u8* filled;
  i32 slotCount;
  i32 slotLanes;
};

const i32* ringRow(RowRing* ring, const FilterImage& src, i64 row, i64 x0, i32 n, i32 tilingMode, u32 fillWord,
                   i32 working, u32* words) {
  i64 slot = row % ring->slotCount;
  if (slot < 0) slot += ring->slotCount;
  i32* lanes = ring->lanes + slot * ring->slotLanes;
  if (!ring->filled[slot] || ring->rowOf[slot] != row) {
    filterRowFetch(words, src, x0, row, n, tilingMode, fillWord, working);
    filterUnpackWords(lanes, words, n);
    ring->rowOf[slot] = row;
    ring->filled[slot] = 1;
  }
  return lanes;
}

}  // namespace

void filterConvolve(const FilterImage& dst, const FilterImage& src, i32 kernelWidth, i32 kernelHeight, i32 shiftX,
                    i32 shiftY, const i16* kernel, f32 scale, f32 bias, i32 tilingMode, const f32 fillColor[4],
                    const FilterSettings& settings) {
  const i32 w = minOf(dst.pixels->width, src.pixels->width);
  const i32 h = minOf(dst.pixels->height, src.pixels->height);
  if (w <= 0 || h <= 0 || kernelWidth <= 0 || kernelHeight <= 0 || kernelWidth > kMaxKernel ||
      kernelHeight > kMaxKernel)
    return;
  const FilterRowWriter writer =
      filterWriterFor(settings.writers, dst.format, filterWriterKind(settings.linear, settings.premultiplied));
  if (!writer) return;
  const i32 working = filterWorkingFormatIndex(settings.linear, settings.premultiplied);
  const u32 fillWord = filterFillWord(fillColor, settings.linear, settings.premultiplied);
  const i32 keepAlpha = (settings.channelMask & VG_ALPHA) ? 0 : 1;

  const i64 bound = filterTapsBound(kernel, kernelWidth * kernelHeight, 255);
  const i32 lanes32 = bound <= INT32_MAX ? 1 : 0;
  const FilterScale fixedScale = filterScaleMake(filterFixedPoint(scale, 24), filterFixedBias(bias), bound);

  // The ring: kernelHeight slots when they can be had, else one on the stack.
  const i32 strip = minOf(w, kStrip);
  const i32 slotLanes = 4 * (strip + kernelWidth - 1);
  static_assert(kMaxSlotLanes % 4 == 0, "whole pixels");
  i32 stackSlot[kMaxSlotLanes];
  i64 stackRowOf[1];
  u8 stackFilled[1];
  RowRing ring{stackSlot, stackRowOf, stackFilled, 1, slotLanes};
  size_t ringBytes = 0;
  void* ringBlock = nullptr;
  if (kernelHeight > 1 &&
      sizeMul3Checked(static_cast<size_t>(kernelHeight), static_cast<size_t>(slotLanes), sizeof(i32), &ringBytes)) {
    size_t total = 0;
    if (sizeAddChecked(ringBytes, static_cast<size_t>(kernelHeight) * (sizeof(i64) + 1), &total))
      ringBlock = memAlloc(total);
  }
  if (ringBlock) {
    ring.lanes = static_cast<i32*>(ringBlock);
    ring.rowOf = reinterpret_cast<i64*>(static_cast<u8*>(ringBlock) + ringBytes);
    ring.filled = reinterpret_cast<u8*>(ring.rowOf + kernelHeight);
    ring.slotCount = kernelHeight;
  }

  u32 words[kStrip + kMaxKernel - 1];
  u32 alphaWords[kStrip];
  u32 results[kStrip];
  i32 channels[4 * kStrip];
  i32 sums32[4 * kStrip];
  i64 sums64[4 * kStrip];
  const i32* rows[kMaxKernel];
  i32 taps[kMaxKernel];
  const ImagePixels* view = dst.pixels;

  for (i32 xs = 0; xs < w; xs += strip) {
    const i32 cw = minOf(strip, w - xs);
    const i32 n = cw + kernelWidth - 1;
    const i64 x0 = static_cast<i64>(xs) - shiftX;
    for (i32 s = 0; s < ring.slotCount; ++s) ring.filled[s] = 0;
    for (i32 y = 0; y < h; ++y) {
      const i32 laneCount = 4 * cw;
      if (lanes32) {
        for (i32 j = 0; j < laneCount; ++j) sums32[j] = 0;
      } else {
        for (i32 j = 0; j < laneCount; ++j) sums64[j] = 0;
      }
      for (i32 j = 0; j < kernelHeight; ++j) {
        // Output (x, y) reads (x - shiftX + i, y - shiftY + j) with the tap
        // of the flipped kernel.
        const i64 row = static_cast<i64>(y) - shiftY + j;
        const i32* lanes = ringRow(&ring, src, row, x0, n, tilingMode, fillWord, working, words);
        const i16* column = kernel + (kernelHeight - 1 - j);
        for (i32 i = 0; i < kernelWidth; ++i) {
          taps[i] = column[(kernelWidth - 1 - i) * kernelHeight];
          rows[i] = lanes + 4 * i;
        }
        if (lanes32)
          filterTapsAccumulate32(sums32, rows, taps, kernelWidth, laneCount);
        else
          filterTapsAccumulate64(sums64, rows, taps, kernelWidth, laneCount);
      }
      if (lanes32)
        filterScaleClamp32(channels, sums32, laneCount, fixedScale);
      else
        filterScaleClamp64(channels, sums64, laneCount, fixedScale);
      if (keepAlpha) filterRowFetch(alphaWords, src, xs, y, cw, VG_TILE_PAD, 0, working);
      filterPackResults(results, channels, cw, settings.premultiplied, keepAlpha ? alphaWords : nullptr);
      writer(imagePixelsRow(view, view->offsetY + y), static_cast<i64>(view->offsetX) + xs, results, cw,
             settings.channelMask);
    }
  }
  if (ringBlock) memFree(ringBlock);
}

u32 filterFillWord(const f32 color[4], i32 linear, i32 premultiplied) {
  f32 c[4];
  for (i32 i = 0; i < 4; ++i) c[i] = color[i] > 0.0f ? minOf(color[i], 1.0f) : 0.0f;  // NaN -> 0
  const f32 alpha = c[3];
  u32 word = static_cast<u32>(floatToInt32(std::floor(alpha * 255.0f + 0.5f)));
  for (i32 i = 0; i < 3; ++i) {
    const f32 v = linear ? colorSrgbToLinear(c[i]) : c[i];
    const f32 scaled = premultiplied ? v * 255.0f * alpha + 0.5f : v * 255.0f + 0.5f;
    word |= static_cast<u32>(clampTo(floatToInt32(std::floor(scaled)), 0, 255)) << (24 - 8 * i);
  }
  return word;
}

i32 gaussianKernelBuild(i16* taps, f32 sigma, f32* tapSum) {
  constexpr i32 kMaxTaps = 769;
  if (!(sigma >= 0.229f)) {
    taps[0] = 1;
    *tapSum = 1.0f;
    return 1;
  }
  i32 n = floatToInt32(6.0f * sigma + 1.0f);
  if ((n & 1) == 0) ++n;
  n = minOf(n, kMaxTaps);
  const i32 half = n >> 1;
  const f32 twoSigmaSquared = 2.0f * sigma * sigma;
  // A true square root and division: the taps never depend on the processor.
  const f32 g = 16384.0f / std::sqrt(6.2831855f * (sigma * sigma));
  f32 sum = 0.0f;
  for (i32 i = 0; i < n; ++i) {
    const f32 d = static_cast<f32>(i - half);
    const f32 value = std::exp(-(d * d) / twoSigmaSquared) * g;
    taps[i] = static_cast<i16>(clampTo(floatToInt32(value), -32768, 32767));
    sum += static_cast<f32>(taps[i]);
  }
  *tapSum = sum;
  return n;
}
