#include "fillers/image_sampler.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include <VG/openvg.h>

#include "pixels/pixel_formats.h"

namespace {

constexpr u32 kEvenLanes = 0x00FF00FFu;
constexpr i32 kColorFlags = kPixelFormatLinear | kPixelFormatPremultiplied;

// ---------------------------------------------------------------------------
// Positions

// The column (or row) in 0..n-1 that a tiling mode gives for a coordinate c
// outside 0..n-1. Unsigned arithmetic throughout, so every c has an answer.
// A negative c is counted from the other side of 0 as ~c = -c - 1: REFLECT
// then mirrors both sides alike (c = -1 reads 0, c = n reads n - 1), and
// REPEAT counts back from n - 1. An unknown mode pads, which at least reads
// inside the image.
u32 tileCoordinate(i32 c, u32 n, const ImagePixels* image, i32 log2n, i32 mode) {
  const u32 u = static_cast<u32>(c);
  switch (mode) {
    case VG_TILE_REPEAT:
      if (image->isPowerOfTwo) return u & (n - 1);
      return c >= 0 ? u % n : n - 1 - (~u) % n;
    case VG_TILE_REFLECT: {
      const u32 d = c >= 0 ? u : ~u;
      u32 inTile, tile;
      if (image->isPowerOfTwo) {
        inTile = d & (n - 1);
        tile = d >> log2n;
      } else {
        inTile = d % n;
        tile = d / n;
      }
      return (tile & 1u) ? n - 1 - inTile : inTile;
    }
    default:  // VG_TILE_PAD
      return c < 0 ? 0u : n - 1;
  }
}

// The column (or row) in 0..n-1 for any coordinate c under REPEAT, REFLECT
// or PAD: c itself inside, else the tiling mode's answer. REPEAT on a
// power-of-two size is one mask, inside or not.
inline u32 tileAxis(i32 c, u32 n, const ImagePixels* image, i32 log2n, i32 mode) {
  const u32 u = static_cast<u32>(c);
  if (mode == VG_TILE_REPEAT && image->isPowerOfTwo) return u & (n - 1);
  return u < n ? u : tileCoordinate(c, n, image, log2n, mode);
}

// ---------------------------------------------------------------------------
// Working forms

// Where the channels sit in a 32-bit working word.
template <i32 R, i32 G, i32 B, i32 A>
struct WordForm {
  static constexpr i32 kRed = R;
  static constexpr i32 kGreen = G;
  static constexpr i32 kBlue = B;
  static constexpr i32 kAlpha = A;
};
using FormRgba = WordForm<24, 16, 8, 0>;
using FormArgb = WordForm<16, 8, 0, 24>;
using FormBgra = WordForm<8, 16, 24, 0>;
using FormAbgr = WordForm<0, 8, 16, 24>;

// a + floor((b - a) * f / 256) for each byte of two words, two bytes per
// multiply: each 16-bit lane holds one difference times f, and the borrow
// of a negative low lane only lowers bits the masks drop (the sum of lane
// and base stays in 0..65535 in each lane).
inline u32 lerpWord(u32 a, u32 b, u32 f) {
  const u32 even = ((((b & kEvenLanes) - (a & kEvenLanes)) * f) >> 8) + (a & kEvenLanes);
  const u32 odd = (((b >> 8) & kEvenLanes) - ((a >> 8) & kEvenLanes)) * f + (a & ~kEvenLanes);
  return (even & kEvenLanes) | (odd & ~kEvenLanes);
}

// The same rule on one 8-bit value. The weights are f and 256 - f, so a
// uniform neighbourhood comes out unchanged (an opaque alpha stays 255).
inline u32 lerpValue(u32 a, u32 b, u32 f) {
  const i32 step = (static_cast<i32>(b) - static_cast<i32>(a)) * static_cast<i32>(f);
  return static_cast<u32>(static_cast<i32>(a) + (step >> 8));
}

inline u32 load32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline u16 load16(const u8* p) {
  u16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// ---------------------------------------------------------------------------
// Fetches: one texel of storage column x of a row, in the working form, and
// the fill colour word in the same form.

struct Fetch32 {
  static u32 texel(const PixelFormatDescriptor&, const u8* row, size_t x) { return load32(row + 4 * x); }
  static u32 fill(u32 word) { return word; }
  static u32 lerp(u32 a, u32 b, u32 f) { return lerpWord(a, b, f); }
};

// 16-bit words are widened to 8 bits per channel at once, with the channel
// positions of the source descriptor; a format without alpha reads 255.
template <class Form>
struct Fetch16 {
  static u32 widen(u32 word, i32 shift, i32 bits) {
    const u32 v = (word >> shift) & ((1u << bits) - 1u);
    return channelDepthConvert(v, 8, bits);
  }
  static u32 texel(const PixelFormatDescriptor& d, const u8* row, size_t x) {
    const u32 w = load16(row + 2 * x);
    const u32 a = d.alphaBits ? widen(w, d.alphaShift, d.alphaBits) : 255u;
    return widen(w, d.redShift, d.redBits) << Form::kRed | widen(w, d.greenShift, d.greenBits) << Form::kGreen |
           widen(w, d.blueShift, d.blueBits) << Form::kBlue | a << Form::kAlpha;
  }
  static u32 fill(u32 word) { return word; }
  static u32 lerp(u32 a, u32 b, u32 f) { return lerpWord(a, b, f); }
};

struct Fetch8 {
  static u32 texel(const PixelFormatDescriptor&, const u8* row, size_t x) { return row[x]; }
  static u32 fill(u32 word) { return word & 0xFFu; }
  static u32 lerp(u32 a, u32 b, u32 f) { return lerpValue(a, b, f); }
};

// Two texels a byte, the even column in the low nibble.
struct Fetch4 {
  static u32 texel(const PixelFormatDescriptor&, const u8* row, size_t x) {
    return ((row[x >> 1] >> ((x & 1u) * 4)) & 0xFu) * 17u;
  }
  static u32 fill(u32 word) { return (word & 0xFu) * 17u; }
  static u32 lerp(u32 a, u32 b, u32 f) { return lerpValue(a, b, f); }
};

// Eight texels a byte, the first column in bit 0.
struct Fetch1 {
  static u32 texel(const PixelFormatDescriptor&, const u8* row, size_t x) {
    return ((row[x >> 3] >> (x & 7u)) & 1u) ? 255u : 0u;
  }
  static u32 fill(u32 word) { return (word & 1u) ? 255u : 0u; }
  static u32 lerp(u32 a, u32 b, u32 f) { return lerpValue(a, b, f); }
};

// The texel of a (column, row) outside the image: the fill colour word, or
// the texel the tiling mode names. Kept out of the inline path.
template <class Fetch>
__attribute__((noinline)) u32 sampleOutside(const ImageSampleState* s, const PixelFormatDescriptor& src, i32 column,
                                            i32 row) {
  if (s->tilingMode == VG_TILE_FILL) return Fetch::fill(s->fillColor);
  const ImagePixels* image = s->image;
  const u32 x = tileAxis(column, static_cast<u32>(image->width), image, image->log2Width, s->tilingMode);
  const u32 y = tileAxis(row, static_cast<u32>(image->height), image, image->log2Height, s->tilingMode);
  const u8* line = imagePixelsRow(image, image->offsetY + static_cast<i32>(y));
  return Fetch::texel(src, line, static_cast<size_t>(image->offsetX) + x);
}

// The texel of (column, row) after tiling: inside the image two unsigned
// comparisons and the fetch; outside, REPEAT on a power-of-two image masks
// both coordinates in line, every other case makes the call.
template <class Fetch>
__attribute__((always_inline)) inline u32 sampleTiled(const ImageSampleState* s, const PixelFormatDescriptor& src,
                                                      i32 column, i32 row) {
  const ImagePixels* image = s->image;
  u32 x = static_cast<u32>(column);
  u32 y = static_cast<u32>(row);
  if (x >= static_cast<u32>(image->width) || y >= static_cast<u32>(image->height)) {
    if (s->tilingMode != VG_TILE_REPEAT || !image->isPowerOfTwo) return sampleOutside<Fetch>(s, src, column, row);
    x &= static_cast<u32>(image->width) - 1u;
    y &= static_cast<u32>(image->height) - 1u;
  }
  const u8* line = imagePixelsRow(image, image->offsetY + static_cast<i32>(y));
  return Fetch::texel(src, line, static_cast<size_t>(image->offsetX) + x);
}

// The texel at the request's position, tiled, nearest or blended from its
// four neighbours, in the working form.
template <class Fetch>
__attribute__((always_inline)) inline u32 sampleFiltered(const ImageSampleState* s, const PixelFormatDescriptor& src) {
  if (!s->bilinear) return sampleTiled<Fetch>(s, src, s->sampleX >> 16, s->sampleY >> 16);
  // Half a texel back; in unsigned arithmetic, so positions near -2^31 wrap
  // to some other texel instead of overflowing.
  const i32 x = static_cast<i32>(static_cast<u32>(s->sampleX) - 0x8000u);
  const i32 y = static_cast<i32>(static_cast<u32>(s->sampleY) - 0x8000u);
  const i32 x0 = x >> 16;
  const i32 y0 = y >> 16;
  const u32 fx = (static_cast<u32>(x) >> 8) & 0xFFu;
  const u32 fy = (static_cast<u32>(y) >> 8) & 0xFFu;
  const ImagePixels* image = s->image;
  u32 p, q, r, t;
  if (static_cast<u32>(x0) < static_cast<u32>(image->width - 1) &&
      static_cast<u32>(y0) < static_cast<u32>(image->height - 1)) {
    const size_t column = static_cast<size_t>(image->offsetX) + static_cast<u32>(x0);
    const u8* bottom = imagePixelsRow(image, image->offsetY + y0);
    const u8* top = imagePixelsRow(image, image->offsetY + y0 + 1);
    p = Fetch::texel(src, bottom, column);
    q = Fetch::texel(src, bottom, column + 1);
    r = Fetch::texel(src, top, column);
    t = Fetch::texel(src, top, column + 1);
  } else if (s->tilingMode != VG_TILE_FILL) {
    // Tiled per axis: two columns and two rows, then the four texels.
    const u32 width = static_cast<u32>(image->width);
    const u32 height = static_cast<u32>(image->height);
    const i32 mode = s->tilingMode;
    const size_t left = static_cast<size_t>(image->offsetX) + tileAxis(x0, width, image, image->log2Width, mode);
    const size_t right = static_cast<size_t>(image->offsetX) + tileAxis(x0 + 1, width, image, image->log2Width, mode);
    const i32 lower = static_cast<i32>(tileAxis(y0, height, image, image->log2Height, mode));
    const i32 upper = static_cast<i32>(tileAxis(y0 + 1, height, image, image->log2Height, mode));
    const u8* bottom = imagePixelsRow(image, image->offsetY + lower);
    const u8* top = imagePixelsRow(image, image->offsetY + upper);
    p = Fetch::texel(src, bottom, left);
    q = Fetch::texel(src, bottom, right);
    r = Fetch::texel(src, top, left);
    t = Fetch::texel(src, top, right);
  } else {
    p = sampleTiled<Fetch>(s, src, x0, y0);
    q = sampleTiled<Fetch>(s, src, x0 + 1, y0);
    r = sampleTiled<Fetch>(s, src, x0, y0 + 1);
    t = sampleTiled<Fetch>(s, src, x0 + 1, y0 + 1);
  }
  return Fetch::lerp(Fetch::lerp(p, q, fx), Fetch::lerp(r, t, fx), fy);
}

// ---------------------------------------------------------------------------
// Transform and conversion

inline u32 clampChannel(i64 v) { return static_cast<u32>(clampTo<i64>(v, 0, 255)); }

// (c * scale + bias) >> 14 of channel k, not clamped.
inline i64 transformed(u32 c, const FixedColorTransform* T, int k) {
  return (static_cast<i64>(c) * T->scale[k] + T->bias[k]) >> 14;
}

// c * a / 255 rounded, for a transformed colour that may lie outside
// 0..255, clamped to 0..a.
inline u32 premultiplyClamped(i64 c, u32 a) {
  const i64 t = c * static_cast<i64>(a);
  return static_cast<u32>(clampTo<i64>((t + ((t + 128) >> 8) + 128) >> 8, 0, a));
}

inline u32 pack(const u32 c[4], const PixelFormatDescriptor& d) {
  return c[0] << d.redShift | c[1] << d.greenShift | c[2] << d.blueShift | c[3] << d.alphaShift;
}

// Straight colours c[0..2], linear or not as `linear` says, and alpha c[3]
// into the colour space and premultiplication of the destination, packed.
inline u32 packStraight(u32 c[4], i32 linear, const PixelFormatDescriptor& dst) {
  const i32 dstLinear = dst.flags & kPixelFormatLinear;
  const u32* table = nullptr;
  if (linear && !dstLinear) table = linearToSrgbTable;
  if (!linear && dstLinear) table = srgbToLinearTable;
  if (table)
    for (int k = 0; k < 3; ++k) c[k] = table[c[k]];
  if (dst.flags & kPixelFormatPremultiplied)
    for (int k = 0; k < 3; ++k) c[k] = colorPremultiply8(c[k], c[3]);
  return pack(c, dst);
}

// Forced alpha, colour transform and conversion for the 32-bit and 16-bit
// samplers, whose working form is a word of four 8-bit channels.
template <class Form>
__attribute__((always_inline)) inline u32 finishWord(u32 w, const ImageSampleState* s,
                                                     const PixelFormatDescriptor& src) {
  const PixelFormatDescriptor& dst = pixelFormatTable[s->dstFormatIndex];
  u32 c[4] = {(w >> Form::kRed) & 0xFFu, (w >> Form::kGreen) & 0xFFu, (w >> Form::kBlue) & 0xFFu,
              (w >> Form::kAlpha) & 0xFFu};
  if (!(src.flags & kPixelFormatHasAlpha)) c[3] = 255;
  const i32 premultiplied = src.flags & kPixelFormatPremultiplied;
  if (const FixedColorTransform* T = s->colorTransformPtr) {
    if (!premultiplied) {
      for (int k = 0; k < 4; ++k) c[k] = clampChannel(transformed(c[k], T, k));
    } else {
      // Transformed as straight colour, then premultiplied again; a texel of
      // alpha 0 counts as all 0, so only the biases remain.
      const u32 a = c[3];
      for (int k = 0; k < 3; ++k) c[k] = a ? colorUnpremultiply8(c[k], a) : 0u;
      const u32 alpha = clampChannel(transformed(a, T, 3));
      for (int k = 0; k < 3; ++k) c[k] = premultiplyClamped(transformed(c[k], T, k), alpha);
      c[3] = alpha;
    }
  }
  if ((src.flags & kColorFlags) == (dst.flags & kColorFlags)) return pack(c, dst);
  if (premultiplied) {
    if (c[3] == 0) return 0;
    for (int k = 0; k < 3; ++k) c[k] = colorUnpremultiply8(c[k], c[3]);
  }
  return packStraight(c, src.flags & kPixelFormatLinear, dst);
}

// Colour, transform and conversion for the 8-, 4- and 1-bit samplers, whose
// working form is one 8-bit value: the alpha of VG_A_8, VG_A_4 and VG_A_1
// (white colour), else a luminance (opaque grey).
u32 finishValue(u32 v, const ImageSampleState* s, const PixelFormatDescriptor& src) {
  const PixelFormatDescriptor& dst = pixelFormatTable[s->dstFormatIndex];
  const i32 alphaOnly = src.flags & kPixelFormatHasAlpha;
  const i32 blackWhite = !alphaOnly && src.bitsPerPixel == 1;
  const FixedColorTransform* T = s->colorTransformPtr;
  u32 c[4];
  if (!T) {
    if (alphaOnly) {
      const u32 colour = (dst.flags & kPixelFormatPremultiplied) ? v : 255u;
      c[0] = c[1] = c[2] = colour;
      c[3] = v;
      return pack(c, dst);
    }
    // Black and white need no colour-space change: 0 and 255 are the same
    // in both.
    const i32 linear = blackWhite ? (dst.flags & kPixelFormatLinear) : (src.flags & kPixelFormatLinear);
    c[0] = c[1] = c[2] = v;
    c[3] = 255;
    return packStraight(c, linear, dst);
  }
  const u32 colour = alphaOnly ? 255u : v;
  const u32 alpha = alphaOnly ? v : 255u;
  for (int k = 0; k < 3; ++k) c[k] = clampChannel(transformed(colour, T, k));
  c[3] = clampChannel(transformed(alpha, T, 3));
  // The transformed white of the alpha formats and the transformed black
  // and white count as linear.
  const i32 linear = alphaOnly || blackWhite ? 1 : (src.flags & kPixelFormatLinear);
  return packStraight(c, linear, dst);
}

// ---------------------------------------------------------------------------
// The samplers: one body per family.

// A 32-bit image read into its own format without a colour transform needs
// no conversion: the texel word is the answer (a format without alpha still
// goes through the conversion, which makes its alpha 255).
template <class Fetch, class Form>
u32 imageSampleWord(ImageSampleState* s) {
  const PixelFormatDescriptor& src = pixelFormatTable[s->srcFormatIndex];
  const u32 w = sampleFiltered<Fetch>(s, src);
  if constexpr (std::is_same_v<Fetch, Fetch32>) {
    if (s->srcFormatIndex == s->dstFormatIndex && !s->colorTransformPtr && (src.flags & kPixelFormatHasAlpha)) return w;
  }
  return finishWord<Form>(w, s, src);
}

template <class Fetch>
u32 imageSampleValue(ImageSampleState* s) {
  const PixelFormatDescriptor& src = pixelFormatTable[s->srcFormatIndex];
  return finishValue(sampleFiltered<Fetch>(s, src), s, src);
}

constexpr ImageSampler imageSample32Rgba = imageSampleWord<Fetch32, FormRgba>;
constexpr ImageSampler imageSample32Argb = imageSampleWord<Fetch32, FormArgb>;
constexpr ImageSampler imageSample32Bgra = imageSampleWord<Fetch32, FormBgra>;
constexpr ImageSampler imageSample32Abgr = imageSampleWord<Fetch32, FormAbgr>;
constexpr ImageSampler imageSample16Rgba = imageSampleWord<Fetch16<FormRgba>, FormRgba>;
constexpr ImageSampler imageSample16Argb = imageSampleWord<Fetch16<FormArgb>, FormArgb>;
constexpr ImageSampler imageSample8 = imageSampleValue<Fetch8>;
constexpr ImageSampler imageSample4 = imageSampleValue<Fetch4>;
constexpr ImageSampler imageSample1 = imageSampleValue<Fetch1>;

// Indexed by (orderCode + 2) mod 4: ARGB, BGRA, RGBA, ABGR. The 16-bit
// working form only tells where alpha goes: low for the RGBA and BGRA
// orders, high for ARGB and ABGR.
constexpr ImageSampler imageSampler32Table[4] = {imageSample32Argb, imageSample32Bgra, imageSample32Rgba,
                                                 imageSample32Abgr};
constexpr ImageSampler imageSampler16Table[4] = {imageSample16Argb, imageSample16Rgba, imageSample16Rgba,
                                                 imageSample16Argb};

// sRGB decoding of a fill colour component, in the float steps of the
// luminance rule.
f32 fillDecodeSrgb(f32 c) {
  if (c > 0.03928f) return static_cast<f32>(std::pow(static_cast<double>((c + 0.0556f) * 0.9473285f), 2.4));
  return c * 0.07739938f;
}

u32 fillLuminance(f32 r, f32 g, f32 b) {
  const i32 v = floatToInt32((0.2126f * r + 0.7152f * g + 0.0722f * b) * 255.0f + 0.5f);
  return static_cast<u32>(clampTo(v, 0, 255));
}

}  // namespace

ImageSampler imageSamplerSelect(i32 format) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
  if (!d) return nullptr;
  const u32 order = static_cast<u32>(d->orderCode + 2) & 3u;
  switch (d->bitsPerPixel) {
    case 32:
      return imageSampler32Table[order];
    case 16:
      return imageSampler16Table[order];
    case 8:
      return imageSample8;
    case 4:
      return imageSample4;
    case 1:
      return imageSample1;
    default:
      return nullptr;
  }
}

u32 imageSamplerFillWord(const f32 color[4], i32 format) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
  if (!d || d->bitsPerPixel == 0) return 0;
  f32 c[4];
  for (int k = 0; k < 4; ++k) c[k] = colorClampUnit(color[k]);
  const i32 linear = d->flags & kPixelFormatLinear;
  switch (d->bitsPerPixel) {
    case 32:
      return colorToPixel(c, pixelFormatIndex(format));
    case 16: {
      // The 8888 format of the same flags whose alpha sits where the
      // sampler's working form has it: RGBA (index 1 up) or ARGB (16 up).
      const i32 alphaHigh = d->orderCode == kPixelOrderArgb || d->orderCode == kPixelOrderAbgr;
      const i32 base = (linear ? 8 : 1) + ((d->flags & kPixelFormatPremultiplied) ? 1 : 0);
      return colorToPixel(c, base + (alphaHigh ? 15 : 0));
    }
    default:
      break;
  }
  if (d->flags & kPixelFormatHasAlpha) {
    if (d->bitsPerPixel == 8) return colorFloatToChannel(c[3], 8);
    if (d->bitsPerPixel == 4) {
      const u32 v = colorFloatToChannel(c[3], 4);
      return v << 4 | v;
    }
    return c[3] > 0.5f ? 0xFFu : 0u;
  }
  // The fill colour is sRGB like every application colour: its luminance is
  // taken on the decoded values for every grey format, and the sRGB grey
  // format encodes it again.
  u32 luminance = fillLuminance(fillDecodeSrgb(c[0]), fillDecodeSrgb(c[1]), fillDecodeSrgb(c[2]));
  if (!linear) luminance = linearToSrgbTable[luminance];
  if (d->bitsPerPixel == 1) return luminance > 127 ? 0xFFu : 0u;
  return luminance;
}
