// The pointwise filters: the colour matrix (over whole storages where both
// images allow it, else row chunks through the working format and the
// writers) and the two lookups.
#include <VG/openvg.h>

#include "backend/color_matrix_kernel.h"
#include "backend/filter_rows.h"
#include "backend/filters.h"
#include "pixels/pixel_formats.h"

namespace {

// Pixels per chunk of a row: the working words live on the stack.
constexpr i32 kChunk = 256;

constexpr i32 kRgbaShifts[4] = {24, 16, 8, 0};

// Runs body(words, x, n, y) on every chunk of the area's rows with the
// source's working words for it, then stores words (which body may rewrite)
// with the destination's writer of `kind`.
template <class Body>
void filterChunks(const FilterImage& dst, const FilterImage& src, i32 kind, const FilterSettings& settings,
                  const Body& body) {
  const FilterArea area = filterAreaOf(dst, src);
  const i32 working = filterWorkingFormatIndex(settings.linear, settings.premultiplied);
  u32 words[kChunk];
  for (i32 y = 0; y < area.height; ++y) {
    for (i32 x = 0; x < area.width; x += kChunk) {
      const i32 n = minOf(kChunk, area.width - x);
      body(words, x, n, y, working);
      filterRowStore(dst, x, y, words, n, kind, settings);
    }
  }
}

// 1 when the colour matrix may run over the stored words: equal-sized
// 32-bit roots, every channel written, nothing premultiplied and one colour
// space throughout.
i32 colorMatrixRawUsable(const FilterImage& dst, const FilterImage& src, const FilterSettings& settings) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(dst.format);
  const PixelFormatDescriptor* s = pixelFormatDescriptor(src.format);
  if (!d || !s || !dst.isRoot || !src.isRoot) return 0;
  if (dst.pixels->width != src.pixels->width || dst.pixels->height != src.pixels->height) return 0;
  if (d->bitsPerPixel != 32 || s->bitsPerPixel != 32 || settings.channelMask != 15 || settings.premultiplied) return 0;
  if ((d->flags | s->flags) & kPixelFormatPremultiplied) return 0;
  const i32 linear = settings.linear ? kPixelFormatLinear : 0;
  return (d->flags & kPixelFormatLinear) == linear && (s->flags & kPixelFormatLinear) == linear;
}

// 255 at the X byte of a 32-bit format without alpha.
u32 xByteFill(const PixelFormatDescriptor& d) { return (d.flags & kPixelFormatHasAlpha) ? 0u : 0xFFu << d.alphaShift; }

void colorMatrixRaw(const FilterImage& dst, const FilterImage& src, ColorMatrixKernel* kernel) {
  const PixelFormatDescriptor& d = *pixelFormatDescriptor(dst.format);
  const PixelFormatDescriptor& s = *pixelFormatDescriptor(src.format);
  const i32 inShifts[4] = {s.redShift, s.greenShift, s.blueShift, s.alphaShift};
  const i32 outShifts[4] = {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
  for (int c = 0; c < 4; ++c) {
    kernel->inShift[c] = inShifts[c];
    kernel->outShift[c] = outShifts[c];
  }
  kernel->inFill = xByteFill(s);
  kernel->outFill = xByteFill(d);
  kernel->limitToAlpha = 0;
  const ImagePixels* dv = dst.pixels;
  const ImagePixels* sv = src.pixels;
  const size_t width = static_cast<size_t>(dv->width);
  const size_t rowBytes = width * 4;
  if (static_cast<size_t>(dv->stride) == rowBytes && static_cast<size_t>(sv->stride) == rowBytes) {
    colorMatrixRun(*kernel, dv->pixels, sv->pixels, width * static_cast<size_t>(dv->height));
    return;
  }
  for (i32 y = 0; y < dv->height; ++y) colorMatrixRun(*kernel, imagePixelsRow(dv, y), imagePixelsRow(sv, y), width);
}

// The colours of a result word at most its alpha (the word's own byte).
inline u32 colorsLimited(u32 r, u32 g, u32 b, u32 a, i32 premultiplied) {
  if (premultiplied) {
    r = minOf(r, a);
    g = minOf(g, a);
    b = minOf(b, a);
  }
  return r << 24 | g << 16 | b << 8 | a;
}

}  // namespace

void colorMatrixApply(const FilterImage& dst, const FilterImage& src, const f32 matrix[20],
                      const FilterSettings& settings) {
  ColorMatrixKernel kernel{};
  colorMatrixKernelSetMatrix(&kernel, matrix);
  if (colorMatrixRawUsable(dst, src, settings)) {
    colorMatrixRaw(dst, src, &kernel);
    return;
  }
  for (int c = 0; c < 4; ++c) kernel.inShift[c] = kernel.outShift[c] = kRgbaShifts[c];
  kernel.limitToAlpha = settings.premultiplied;
  filterChunks(dst, src, filterWriterKind(settings.linear, settings.premultiplied), settings,
               [&](u32* words, i32 x, i32 n, i32 y, i32 working) {
                 filterRowFetch(words, src, x, y, n, VG_TILE_PAD, 0, working);
                 u8* bytes = reinterpret_cast<u8*>(words);
                 colorMatrixRun(kernel, bytes, bytes, static_cast<size_t>(n));
               });
}

void filterLookup(const FilterImage& dst, const FilterImage& src, const u8* const tables[4], i32 outputLinear,
                  i32 outputPremultiplied, const FilterSettings& settings) {
  const u8* red = tables[0];
  const u8* green = tables[1];
  const u8* blue = tables[2];
  const u8* alpha = tables[3];
  filterChunks(dst, src, filterWriterKind(outputLinear, outputPremultiplied), settings,
               [&](u32* words, i32 x, i32 n, i32 y, i32 working) {
                 filterRowFetch(words, src, x, y, n, VG_TILE_PAD, 0, working);
                 for (i32 i = 0; i < n; ++i) {
                   const u32 w = words[i];
                   words[i] = colorsLimited(red[w >> 24], green[(w >> 16) & 0xFFu], blue[(w >> 8) & 0xFFu],
                                            alpha[w & 0xFFu], outputPremultiplied);
                 }
               });
}

void filterLookupSingle(const FilterImage& dst, const FilterImage& src, const u32* table, i32 sourceChannel,
                        i32 outputLinear, i32 outputPremultiplied, const FilterSettings& settings) {
  // The table's entries with the colours limited as the output asks.
  u32 entries[256];
  for (u32 v = 0; v < 256; ++v) {
    const u32 e = table[v];
    entries[v] = colorsLimited(e >> 24, (e >> 16) & 0xFFu, (e >> 8) & 0xFFu, e & 0xFFu, outputPremultiplied);
  }
  const PixelFormatDescriptor& s = *pixelFormatDescriptor(src.format);
  const i32 kind = filterWriterKind(outputLinear, outputPremultiplied);
  if (s.bitsPerPixel >= 16) {
    const i32 shift =
        sourceChannel >= VG_BLUE && sourceChannel <= VG_RED ? lookupChannelShiftTable[sourceChannel - 2] : 0;
    filterChunks(dst, src, kind, settings, [&](u32* words, i32 x, i32 n, i32 y, i32 working) {
      filterRowFetch(words, src, x, y, n, VG_TILE_PAD, 0, working);
      for (i32 i = 0; i < n; ++i) words[i] = entries[(words[i] >> shift) & 0xFFu];
    });
    return;
  }
  // The single-channel formats are read from their storage: each stored
  // value picks its entry through an index table of the value's 256, 16 or
  // 2 possibilities.
  const i32 bits = s.bitsPerPixel;
  u32 byValue[256];
  for (u32 v = 0; v < 256; ++v) {
    u32 index = v;
    if (bits == 4) {
      index = (v & 15u) * 17u;
    } else if (bits == 1) {
      index = (v & 1u) ? 255u : 0u;
    } else if (src.format == VG_sL_8 && settings.linear) {
      index = srgbToLinearTable[v];
    } else if (src.format == VG_lL_8 && !settings.linear) {
      index = linearToSrgbTable[v];
    }
    byValue[v] = entries[index];
  }
  const ImagePixels* view = src.pixels;
  filterChunks(dst, src, kind, settings, [&](u32* words, i32 x, i32 n, i32 y, i32) {
    const u8* row = imagePixelsRow(view, view->offsetY + y);
    const size_t first = static_cast<size_t>(view->offsetX) + static_cast<size_t>(x);
    for (i32 i = 0; i < n; ++i) {
      const size_t c = first + static_cast<size_t>(i);
      u32 v;
      if (bits == 8) {
        v = row[c];
      } else if (bits == 4) {
        v = (row[c >> 1] >> ((c & 1u) * 4)) & 15u;
      } else {
        v = (row[c >> 3] >> (c & 7u)) & 1u;
      }
      words[i] = byValue[v];
    }
  });
}
