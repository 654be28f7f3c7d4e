// The mask operations from images (vgMask, the luminance mask of vgMaskZN)
// and the copy of mask bytes into a mask layer (vgCopyMask). Each row of
// source values is fetched into bytes (8-bit rows are read in place) and
// combined into the mask row by the kernels of mask_apply_kernels.h.
#include "backend/mask_apply.h"

#include <VG/openvg.h>

#include <cstring>

#include "backend/mask_apply_kernels.h"
#include "pixels/image_pixels.h"
#include "pixels/pixel_formats.h"
#include "pixels/surface_pixels.h"

namespace {

// Source values fetched per step: a row is done in pieces of this many
// pixels, so the buffer stays in the first-level cache.
constexpr i32 kFetchChunk = 2048;

// One side of a rectangle clipped in exact 64-bit arithmetic: a negative
// origin cuts that much off the length and moves the partner origin (the
// other side's position) in by as much; then the length is cut at `limit`.
// 0 when nothing is left.
i32 maskClipSide(i64* origin, i64* length, i64* partner, i64 limit) {
  if (*length <= 0) return 0;
  if (*origin < 0) {
    if (*origin + *length <= 0) return 0;
    *partner -= *origin;
    *length += *origin;
    *origin = 0;
  }
  if (*origin >= limit) return 0;
  *length = minOf(*length, limit - *origin);
  return 1;
}

// A rectangle of device pixels and the storage position of the source
// value of its first pixel.
struct MaskRect {
  i64 x, y, width, height;
  i64 sourceX, sourceY;
};

// The rectangle clipped to the surface and, with a source, to the source;
// 0 when nothing is left.
i32 maskClipRect(const SurfacePixels* surface, const ImagePixels* source, i32 x, i32 y, i32 width, i32 height,
                 MaskRect* r) {
  *r = {x, y, width, height, 0, 0};
  if (!maskClipSide(&r->x, &r->width, &r->sourceX, surface->width) ||
      !maskClipSide(&r->y, &r->height, &r->sourceY, surface->height))
    return 0;
  if (source != nullptr) {
    r->width = minOf<i64>(r->width, source->width - r->sourceX);
    r->height = minOf<i64>(r->height, source->height - r->sourceY);
    if (r->width <= 0 || r->height <= 0) return 0;
    r->sourceX += source->offsetX;
    r->sourceY += source->offsetY;
  }
  return 1;
}

// The mask byte of device pixel (x, y).
inline u8* maskAt(const SurfacePixels* surface, i64 x, i64 y) {
  return surface->maskPlane + surfaceRowIndex(surface, static_cast<i32>(y)) + static_cast<size_t>(x);
}

// The first source pixel of row j of the rectangle.
inline const u8* sourceRowOf(const ImagePixels* source, const MaskRect& r, i64 j) {
  return imagePixelsRow(source, static_cast<i32>(r.sourceY + j));
}

void maskFillRect(SurfacePixels* surface, const MaskRect& r, u8 value) {
  if (r.x == 0 && r.y == 0 && r.width == surface->width && r.height == surface->height) {
    std::memset(surface->maskPlane, value, static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    return;
  }
  for (i64 j = 0; j < r.height; ++j) std::memset(maskAt(surface, r.x, r.y + j), value, static_cast<size_t>(r.width));
}

// The field a 16-bit or 32-bit format's source value comes from: alpha when
// the format has alpha, else red.
MaskSourceField maskSourceFieldOf(const PixelFormatDescriptor& d) {
  const i32 hasAlpha = (d.flags & kPixelFormatHasAlpha) != 0;
  const i32 bits = hasAlpha ? d.alphaBits : d.redBits;
  if (bits <= 0 || bits > 8) return {0, 0xFFu, 256u};
  return {hasAlpha ? d.alphaShift : d.redShift, (1u << bits) - 1u, channelDepthTable[7][bits - 1]};
}

// --- Luminance ----------------------------------------------------------------

// Red, green, blue and alpha of a colour format's word, each as
// ((word >> shift) & mask) * widen >> 8.
struct LuminanceFields {
  MaskSourceField channel[4];
  i32 hasAlpha;
};

LuminanceFields luminanceFieldsOf(const PixelFormatDescriptor& d) {
  LuminanceFields f{};
  const i32 shifts[4] = {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
  const i32 bits[4] = {d.redBits, d.greenBits, d.blueBits, d.alphaBits};
  for (int c = 0; c < 4; ++c) {
    const i32 b = bits[c] > 0 && bits[c] <= 8 ? bits[c] : 8;
    f.channel[c] = {shifts[c], (1u << b) - 1u, channelDepthTable[7][b - 1]};
  }
  f.hasAlpha = (d.flags & kPixelFormatHasAlpha) != 0;
  return f;
}

template <i32 kBits>
inline u32 luminanceChannel(u32 word, const MaskSourceField& f) {
  if constexpr (kBits == 32) return (word >> f.shift) & 0xFFu;
  return (((word >> f.shift) & f.mask) * f.widen) >> 8;
}

// SET of div255(Y A) over n pixels from column `column` of a storage row. A
// premultiplied colour is divided back by its alpha, clamped to it first.
template <i32 kBits, i32 kPremultiplied>
void luminanceRow(u8* mask, const u8* row, i64 column, i32 n, const LuminanceFields& f) {
  constexpr i32 kBytes = kBits / 8;
  const u8* p = row + kBytes * column;
  for (i32 i = 0; i < n; ++i) {
    u32 word = 0;
    if constexpr (kBits == 32) {
      std::memcpy(&word, p + kBytes * i, 4);
    } else {
      u16 half;
      std::memcpy(&half, p + kBytes * i, 2);
      word = half;
    }
    const u32 a = f.hasAlpha ? luminanceChannel<kBits>(word, f.channel[3]) : 255u;
    u32 red = luminanceChannel<kBits>(word, f.channel[0]);
    u32 green = luminanceChannel<kBits>(word, f.channel[1]);
    u32 blue = luminanceChannel<kBits>(word, f.channel[2]);
    if constexpr (kPremultiplied) {
      red = colorUnpremultiply8(red, a);
      green = colorUnpremultiply8(green, a);
      blue = colorUnpremultiply8(blue, a);
    }
    mask[i] = static_cast<u8>(mulDiv255(colorLuminance8(red, green, blue), a));
  }
}

typedef void (*LuminanceRow)(u8* mask, const u8* row, i64 column, i32 n, const LuminanceFields& f);

LuminanceRow luminanceRowFor(const PixelFormatDescriptor& d) {
  if (d.bitsPerPixel == 16) return luminanceRow<16, 0>;
  if (d.bitsPerPixel != 32) return nullptr;
  return (d.flags & kPixelFormatPremultiplied) ? luminanceRow<32, 1> : luminanceRow<32, 0>;
}

}  // namespace

void maskApplyImage(SurfacePixels* surface, const ImagePixels* source, i32 sourceFormat, i32 operation, i32 x, i32 y,
                    i32 width, i32 height) {
  if (surface == nullptr || surface->maskPlane == nullptr) return;
  MaskRect r;
  if (operation == VG_CLEAR_MASK || operation == VG_FILL_MASK) {
    if (maskClipRect(surface, nullptr, x, y, width, height, &r))
      maskFillRect(surface, r, operation == VG_FILL_MASK ? 255 : 0);
    return;
  }
  const MaskCombineRow combine = maskCombineKernel(operation);
  const PixelFormatDescriptor* d = pixelFormatDescriptor(sourceFormat);
  if (combine == nullptr || source == nullptr || d == nullptr || d->bitsPerPixel == 0) return;
  if (!maskClipRect(surface, source, x, y, width, height, &r)) return;
  const i32 n = static_cast<i32>(r.width);
  if (d->bitsPerPixel == 8) {
    for (i64 j = 0; j < r.height; ++j) combine(maskAt(surface, r.x, r.y + j), sourceRowOf(source, r, j) + r.sourceX, n);
    return;
  }
  const MaskFetchRow fetch = maskFetchKernel(d->bitsPerPixel);
  if (fetch == nullptr) return;
  const MaskSourceField field = maskSourceFieldOf(*d);
  u8 values[kFetchChunk];
  for (i64 j = 0; j < r.height; ++j) {
    u8* mask = maskAt(surface, r.x, r.y + j);
    const u8* row = sourceRowOf(source, r, j);
    for (i32 k = 0; k < n; k += kFetchChunk) {
      const i32 count = minOf(kFetchChunk, n - k);
      fetch(values, row, r.sourceX + k, count, field);
      combine(mask + k, values, count);
    }
  }
}

i32 maskFormatIsSingleChannel(i32 format) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
  return d != nullptr && d->bitsPerPixel > 0 && d->bitsPerPixel <= 8;
}

void maskApplyLuminance(SurfacePixels* surface, const ImagePixels* source, i32 sourceFormat, i32 x, i32 y, i32 width,
                        i32 height) {
  if (surface == nullptr || surface->maskPlane == nullptr || source == nullptr) return;
  // A single channel is its own mask value.
  if (maskFormatIsSingleChannel(sourceFormat)) {
    maskApplyImage(surface, source, sourceFormat, VG_SET_MASK, x, y, width, height);
    return;
  }
  const PixelFormatDescriptor* d = pixelFormatDescriptor(sourceFormat);
  if (d == nullptr) return;
  const LuminanceRow rowKernel = luminanceRowFor(*d);
  MaskRect r;
  if (rowKernel == nullptr || !maskClipRect(surface, source, x, y, width, height, &r)) return;
  const LuminanceFields fields = luminanceFieldsOf(*d);
  for (i64 j = 0; j < r.height; ++j)
    rowKernel(maskAt(surface, r.x, r.y + j), sourceRowOf(source, r, j), r.sourceX, static_cast<i32>(r.width), fields);
}

void maskCopyToLayer(ImagePixels* layer, const SurfacePixels* surface, i32 dx, i32 dy, i32 sx, i32 sy, i32 width,
                     i32 height) {
  if (layer == nullptr || surface == nullptr || surface->maskPlane == nullptr) return;
  i64 x = sx, y = sy, toX = dx, toY = dy, w = width, h = height;
  // The source against the surface, then the destination against the layer.
  if (!maskClipSide(&x, &w, &toX, surface->width) || !maskClipSide(&y, &h, &toY, surface->height)) return;
  if (!maskClipSide(&toX, &w, &x, layer->width) || !maskClipSide(&toY, &h, &y, layer->height)) return;
  for (i64 j = 0; j < h; ++j)
    std::memcpy(imagePixelsRow(layer, static_cast<i32>(layer->offsetY + toY + j)) + layer->offsetX + toX,
                maskAt(surface, x, y + j), static_cast<size_t>(w));
}
