// Reading source rows into working words, the tile fill word, and storing
// result rows.
#include "backend/filter_rows.h"

#include <VG/openvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "backend/filter_taps.h"
#include "fillers/image_sampler.h"
#include "pixels/pixel_convert.h"
#include "pixels/pixel_formats.h"

i32 filterWorkingFormatIndex(i32 linear, i32 premultiplied) {
  const i32 format = linear ? (premultiplied ? VG_lRGBA_8888_PRE : VG_lRGBA_8888)
                            : (premultiplied ? VG_sRGBA_8888_PRE : VG_sRGBA_8888);
  return pixelFormatIndex(format);
}

i64 filterTile(i64 c, i32 size, i32 tilingMode) {
  if (c >= 0 && c < size) return c;
  switch (tilingMode) {
    case VG_TILE_PAD:
      return c < 0 ? 0 : size - 1;
    case VG_TILE_REPEAT: {
      const i64 m = c % size;
      return m < 0 ? m + size : m;
    }
    case VG_TILE_REFLECT: {
      const i64 period = 2 * static_cast<i64>(size);
      i64 m = c % period;
      if (m < 0) m += period;
      return m < size ? m : period - 1 - m;
    }
    default:
      return -1;
  }
}

namespace {

// One storage row of a source converted into working words: columns
// first .. first + count - 1 (inside the image) into out[0..count).
struct SourceRow {
  const u8* line;
  i32 format;
  i32 stride;
  i32 offsetX;
  i32 workingFormat;

  void convert(u32* out, i64 first, i64 count) const {
    pixelsConvert(reinterpret_cast<u8*>(out), workingFormat, 0, 0, 0, line, format, stride,
                  offsetX + static_cast<i32>(first), 0, static_cast<i32>(count), 1, 0, 1);
  }
};

// c mod period in [0, period).
inline i64 filterWrap(i64 c, i64 period) {
  const i64 m = c % period;
  return m < 0 ? m + period : m;
}

// REPEAT and REFLECT: the columns of a tiled row are periodic (period the
// width, or twice the width when reflecting), so one period is converted
// run by run (a reflected run converted forward, then turned round) and the
// rest repeats it.
void fetchPeriodic(u32* out, const SourceRow& row, i64 x0, i64 n, i64 width, i32 reflect) {
  const i64 period = reflect ? 2 * width : width;
  const i64 first = n < period ? n : period;
  for (i64 i = 0; i < first;) {
    const i64 m = filterWrap(x0 + i, period);
    i64 length;
    if (m < width) {
      length = minOf(first - i, width - m);
      row.convert(out + i, m, length);
    } else {
      const i64 top = period - 1 - m;
      length = minOf(first - i, top + 1);
      row.convert(out + i, top - length + 1, length);
      std::reverse(out + i, out + i + length);
    }
    i += length;
  }
  for (i64 done = period; done < n; done *= 2)
    std::memcpy(out + done, out, static_cast<size_t>(minOf(n - done, done)) * sizeof(u32));
}

}  // namespace

void filterRowFetch(u32* out, const FilterImage& src, i64 x0, i64 y, i32 n, i32 tilingMode, u32 fillWord,
                    i32 workingFormatIndex) {
  if (n <= 0) return;
  const ImagePixels* view = src.pixels;
  const i64 storageRow = filterTile(y, view->height, tilingMode);
  if (storageRow < 0) {
    std::fill(out, out + n, fillWord);
    return;
  }
  // The working formats are RGBA-order formats, whose codes are their
  // table indices.
  const SourceRow row{imagePixelsRow(view, view->offsetY + static_cast<i32>(storageRow)), src.format, view->stride,
                      view->offsetX, workingFormatIndex};
  const i64 width = view->width;
  if (tilingMode == VG_TILE_REPEAT || tilingMode == VG_TILE_REFLECT) {
    fetchPeriodic(out, row, x0, n, width, tilingMode == VG_TILE_REFLECT);
    return;
  }
  // PAD and FILL: the columns inside once, then the edges.
  const i64 begin = clampTo<i64>(-x0, 0, n);
  const i64 end = clampTo<i64>(width - x0, begin, n);
  if (begin < end) row.convert(out + begin, x0 + begin, end - begin);
  if (tilingMode != VG_TILE_PAD) {
    std::fill(out, out + begin, fillWord);
    std::fill(out + end, out + n, fillWord);
    return;
  }
  // With no column inside, each edge texel is converted on its own.
  if (begin > 0) {
    u32 edge;
    if (begin < end) {
      edge = out[begin];
    } else {
      row.convert(&edge, 0, 1);
    }
    std::fill(out, out + begin, edge);
  }
  if (end < n) {
    u32 edge;
    if (begin < end) {
      edge = out[end - 1];
    } else {
      row.convert(&edge, width - 1, 1);
    }
    std::fill(out + end, out + n, edge);
  }
}

void filterRowStore(const FilterImage& dst, i32 x, i32 y, const u32* words, i32 n, i32 kind,
                    const FilterSettings& settings) {
  const FilterRowWriter writer = filterWriterFor(settings.writers, dst.format, kind);
  if (!writer || n <= 0) return;
  const ImagePixels* view = dst.pixels;
  writer(imagePixelsRow(view, view->offsetY + y), static_cast<i64>(view->offsetX) + x, words, n, settings.channelMask);
}

void filterResultsStore(const FilterImage& dst, const FilterImage& src, i32 x, i32 y, const i32* channels, i32 n,
                        u32* results, u32* alphaWords, const FilterSettings& settings) {
  const i32 keepAlpha = (settings.channelMask & VG_ALPHA) ? 0 : 1;
  if (keepAlpha)
    filterRowFetch(alphaWords, src, x, y, n, VG_TILE_PAD, 0,
                   filterWorkingFormatIndex(settings.linear, settings.premultiplied));
  filterPackResults(results, channels, n, settings.premultiplied, keepAlpha ? alphaWords : nullptr);
  filterRowStore(dst, x, y, results, n, filterWriterKind(settings.linear, settings.premultiplied), settings);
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
