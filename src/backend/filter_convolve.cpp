// vgConvolve's engine.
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
constexpr i32 kMaxSlotLanes = 4 * (kStrip + kFilterKernelMax - 1);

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
  const FilterArea area = filterAreaOf(dst, src);
  const i32 w = area.width;
  const i32 h = area.height;
  if (w <= 0 || h <= 0 || kernelWidth <= 0 || kernelHeight <= 0 || kernelWidth > kFilterKernelMax ||
      kernelHeight > kFilterKernelMax)
    return;
  if (!filterWriterFor(settings.writers, dst.format, filterWriterKind(settings.linear, settings.premultiplied))) return;
  const i32 working = filterWorkingFormatIndex(settings.linear, settings.premultiplied);
  const u32 fillWord = filterFillWord(fillColor, settings.linear, settings.premultiplied);

  const i64 bound = filterTapsBound(kernel, kernelWidth * kernelHeight, kFilterChannelMax);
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

  u32 words[kStrip + kFilterKernelMax - 1];
  u32 alphaWords[kStrip];
  u32 results[kStrip];
  i32 channels[4 * kStrip];
  i32 sums32[4 * kStrip];
  i64 sums64[4 * kStrip];
  const i32* rows[kFilterKernelMax];
  i32 taps[kFilterKernelMax];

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
      filterResultsStore(dst, src, xs, y, channels, cw, results, alphaWords, settings);
    }
  }
  if (ringBlock) memFree(ringBlock);
}
