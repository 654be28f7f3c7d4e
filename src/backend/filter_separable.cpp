// The separable convolution engine of vgSeparableConvolve and
// vgGaussianBlur: a horizontal pass of every source row into the
// intermediate, then a vertical pass over its rows. Each source row is
// fetched once, tiled and padded by the kernel's width; both passes run
// their taps over whole rows of lanes (filter_taps). The Gaussian blur's
// taps are built here too.
#include "backend/filter_separable.h"

#include <VG/openvg.h>

#include <cmath>

#include "backend/filter_rows.h"
#include "backend/filter_taps.h"
#include "backend/filters.h"
#include "utils/memory.h"

namespace {

i64 tileRow(i64 r, const SeparableBuffer& b) {
  const i64 size = b.height;
  switch (b.tilingMode) {
    case VG_TILE_PAD:
      return r < 0 ? 0 : size - 1;
    case VG_TILE_REPEAT: {
      if (b.powerOfTwo) return r & (size - 1);
      const i64 m = r % size;
      return m < 0 ? m + size : m;
    }
    case VG_TILE_REFLECT: {
      i64 m, t;
      if (b.powerOfTwo) {
        // ~r >> log2 for a negative r has the parity of floor(r / size).
        m = r & (size - 1);
        t = r >= 0 ? (r >> b.log2Height) : ((~r) >> b.log2Height) + 1;
      } else {
        m = r % size;
        t = r / size;
        if (m < 0) {
          m += size;
          t -= 1;
        }
      }
      return (t & 1) ? size - 1 - m : m;
    }
    default:
      return -1;
  }
}

// Pieces of the one scratch block, laid out by separableScratch.
struct Scratch {
  u32* words;     // the fetched source row: n words
  i32* lanes;     // the same unpacked: 4n lanes
  i32* sums32;    // 4w sums of either width
  i64* sums64;    //
  i32* channels;  // 4w clamped channels
  i32* fillRow;   // 4w lanes of the filtered fill colour
  u32* results;   // w result words
  u32* alpha;     // w source words of the output row (alpha outside the mask)
};

// Bytes of each piece, each a multiple of 8 so that the next stays aligned.
i32 scratchLayout(size_t w, size_t n, size_t* offsets, size_t* total) {
  const size_t counts[8] = {n, 4 * n, 4 * w, 4 * w, 4 * w, 4 * w, w, w};
  const size_t sizes[8] = {4, 4, 4, 8, 4, 4, 4, 4};
  size_t at = 0;
  for (i32 i = 0; i < 8; ++i) {
    size_t bytes;
    if (!sizeMulChecked(counts[i], sizes[i], &bytes) || !sizeAddChecked(bytes, 7, &bytes)) return 0;
    offsets[i] = at;
    if (!sizeAddChecked(at, bytes & ~static_cast<size_t>(7), &at)) return 0;
  }
  *total = at;
  return 1;
}

}  // namespace

void separableBufferShape(SeparableBuffer* buffer, i32 width, i32 height) {
  // The intermediate is shaped as an image of its size.
  ImagePixels shape{};
  imagePixelsSetSize(&shape, width, height);
  buffer->width = shape.width;
  buffer->height = shape.height;
  buffer->powerOfTwo = shape.isPowerOfTwo;
  buffer->log2Width = shape.log2Width;
  buffer->log2Height = shape.log2Height;
}

const i32* separableIntermediateRow(const SeparableBuffer& buffer, i64 r) {
  const i64 row = (r >= 0 && r < buffer.height) ? r : tileRow(r, buffer);
  if (row < 0) return buffer.fillRow;
  const size_t entry = buffer.powerOfTwo ? static_cast<size_t>(row) << buffer.log2Width
                                         : static_cast<size_t>(row) * static_cast<size_t>(buffer.width);
  return buffer.entries + 4 * entry;
}

const i32* separableFetchIntermediate(const SeparableBuffer& buffer, i32 x, i64 r) {
  return separableIntermediateRow(buffer, r) + 4 * static_cast<size_t>(x);
}

i32 separableConvolveApply(const FilterImage& dst, const FilterImage& src, i32 kernelWidth, i32 kernelHeight,
                           i32 shiftX, i32 shiftY, f32 scaleX, f32 scaleY, f32 bias, const i16* kernelX,
                           const i16* kernelY, i32 tilingMode, const f32 fillColor[4], const FilterSettings& settings) {
  const FilterArea area = filterAreaOf(dst, src);
  const i32 w = area.width;
  const i32 h = area.height;
  const i32 sourceHeight = src.pixels->height;
  if (w <= 0 || h <= 0 || kernelWidth <= 0 || kernelHeight <= 0 || kernelWidth > kGaussianTapsMax ||
      kernelHeight > kGaussianTapsMax)
    return 1;

  // Everything is allocated before the first write.
  size_t entriesBytes = 0, scratchBytes = 0;
  size_t offsets[8];
  const size_t n = static_cast<size_t>(w) + static_cast<size_t>(kernelWidth) - 1;
  if (n > INT32_MAX) return 0;
  if (!sizeMul3Checked(static_cast<size_t>(w), static_cast<size_t>(sourceHeight), 4 * sizeof(i32), &entriesBytes) ||
      !scratchLayout(static_cast<size_t>(w), n, offsets, &scratchBytes))
    return 0;
  i32* entries = static_cast<i32*>(memAlloc(entriesBytes));
  if (!entries) return 0;
  u8* block = static_cast<u8*>(memAlloc(scratchBytes));
  if (!block) {
    memFree(entries);
    return 0;
  }
  Scratch sc{reinterpret_cast<u32*>(block + offsets[0]), reinterpret_cast<i32*>(block + offsets[1]),
             reinterpret_cast<i32*>(block + offsets[2]), reinterpret_cast<i64*>(block + offsets[3]),
             reinterpret_cast<i32*>(block + offsets[4]), reinterpret_cast<i32*>(block + offsets[5]),
             reinterpret_cast<u32*>(block + offsets[6]), reinterpret_cast<u32*>(block + offsets[7])};

  const i32 working = filterWorkingFormatIndex(settings.linear, settings.premultiplied);
  const u32 fillWord = filterFillWord(fillColor, settings.linear, settings.premultiplied);
  const i32 laneCount = 4 * w;
  const i32* rows[kGaussianTapsMax];
  i32 taps[kGaussianTapsMax];

  // Horizontal pass: column x of row r reads (x - shiftX + t, r) with
  // kernelX[kernelWidth - 1 - t].
  const i64 boundX = filterTapsBound(kernelX, kernelWidth, kFilterChannelMax);
  const i32 lanesX32 = boundX <= INT32_MAX ? 1 : 0;
  const i64 sx = filterFixedPoint(scaleX, 24);
  const FilterScale scaleH = filterScaleMake(sx, 0, boundX);
  for (i32 t = 0; t < kernelWidth; ++t) {
    taps[t] = kernelX[kernelWidth - 1 - t];
    rows[t] = sc.lanes + 4 * t;
  }
  const i64 x0 = -static_cast<i64>(shiftX);
  for (i32 r = 0; r < sourceHeight; ++r) {
    filterRowFetch(sc.words, src, x0, r, static_cast<i32>(n), tilingMode, fillWord, working);
    filterUnpackWords(sc.lanes, sc.words, static_cast<i32>(n));
    i32* out = entries + 4 * static_cast<size_t>(r) * static_cast<size_t>(w);
    if (lanesX32) {
      for (i32 j = 0; j < laneCount; ++j) sc.sums32[j] = 0;
      filterTapsAccumulate32(sc.sums32, rows, taps, kernelWidth, laneCount);
      filterScaleRaw32(out, sc.sums32, laneCount, scaleH);
    } else {
      // Not reached by the entry points' kernels; kept exact regardless.
      for (i32 j = 0; j < laneCount; ++j) sc.sums64[j] = 0;
      filterTapsAccumulate64(sc.sums64, rows, taps, kernelWidth, laneCount);
      for (i32 j = 0; j < laneCount; ++j) {
        const i128 v = (static_cast<i128>(sc.sums64[j]) * sx) >> 24;
        out[j] = static_cast<i32>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
      }
    }
  }

  // The filtered fill colour: what the horizontal pass gives for a row
  // wholly in the fill.
  i64 tapTotal = 0;
  for (i32 t = 0; t < kernelWidth; ++t) tapTotal += kernelX[t];
  i32 fill[4];
  for (i32 c = 0; c < 4; ++c) {
    const i64 channel = (fillWord >> (24 - 8 * c)) & 0xFF;
    const i128 v = (static_cast<i128>(channel * tapTotal) * sx) >> 24;
    fill[c] = static_cast<i32>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  }
  for (i32 x = 0; x < w; ++x)
    for (i32 c = 0; c < 4; ++c) sc.fillRow[4 * x + c] = fill[c];

  SeparableBuffer buffer{};
  buffer.entries = entries;
  separableBufferShape(&buffer, w, sourceHeight);
  buffer.tilingMode = tilingMode;
  buffer.fillRow = sc.fillRow;

  // Vertical pass. The intermediate's magnitudes are bounded through the
  // horizontal bound and scale, which bounds the vertical sums in turn.
  const i128 interBound128 = ((static_cast<i128>(boundX) * (sx < 0 ? -static_cast<i128>(sx) : sx)) >> 24) + 1;
  const i64 interBound = interBound128 > INT32_MAX ? static_cast<i64>(INT32_MAX) + 1 : static_cast<i64>(interBound128);
  const i64 boundY = filterTapsBound(kernelY, kernelHeight, interBound);
  const i32 lanesY32 = boundY <= INT32_MAX ? 1 : 0;
  const FilterScale scaleV = filterScaleMake(filterFixedPoint(scaleY, 24), filterFixedBias(bias), boundY);
  for (i32 t = 0; t < kernelHeight; ++t) taps[t] = kernelY[kernelHeight - 1 - t];
  for (i32 y = 0; y < h; ++y) {
    for (i32 t = 0; t < kernelHeight; ++t) rows[t] = separableIntermediateRow(buffer, static_cast<i64>(y) - shiftY + t);
    if (lanesY32) {
      for (i32 j = 0; j < laneCount; ++j) sc.sums32[j] = 0;
      filterTapsAccumulate32(sc.sums32, rows, taps, kernelHeight, laneCount);
      filterScaleClamp32(sc.channels, sc.sums32, laneCount, scaleV);
    } else {
      for (i32 j = 0; j < laneCount; ++j) sc.sums64[j] = 0;
      filterTapsAccumulate64(sc.sums64, rows, taps, kernelHeight, laneCount);
      filterScaleClamp64(sc.channels, sc.sums64, laneCount, scaleV);
    }
    filterResultsStore(dst, src, 0, y, sc.channels, w, sc.results, sc.alpha, settings);
  }

  memFree(block);
  memFree(entries);
  return 1;
}

i32 gaussianKernelBuild(i16* taps, f32 sigma, f32* tapSum) {
  if (!(sigma >= 0.229f)) {
    taps[0] = 1;
    *tapSum = 1.0f;
    return 1;
  }
  i32 n = floatToInt32(6.0f * sigma + 1.0f);
  if ((n & 1) == 0) ++n;
  n = minOf(n, kGaussianTapsMax);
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
