// The pixel converter works on raw storage (strides, bit offsets, the
// source-is-library-storage flag, dither matrices), which the entry points
// only partly show, so it is tested directly here: known conversions, every
// pair of the 40 formats against a per-pixel model written from the
// conversion rules, round trips, addressing and dithering.
#include <gtest/gtest.h>

#include <VG/openvg.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pixels/pixel_convert.h"
#include "utils/cpu_features.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

#define PRINT_ROW_BY_NAME(Row) \
  [[maybe_unused]] void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// ---------------------------------------------------------------------------
// Storage as the tests address it, independently of the converter.

const PixelFormatDescriptor& descOf(i32 format) { return *pixelFormatDescriptor(format); }
i32 bitsOf(i32 format) { return descOf(format).bitsPerPixel; }

// The 40 image formats, in table order.
std::vector<i32> allFormats() {
  std::vector<i32> formats;
  for (i32 f = 0; f < 256; ++f) {
    const PixelFormatDescriptor* d = pixelFormatDescriptor(f);
    if (d != nullptr && d->bitsPerPixel != 0) formats.push_back(f);
  }
  return formats;
}

std::string formatName(i32 format) {
  static const char* const kBase[15] = {"RGBX_8888", "RGBA_8888", "RGBA_8888_PRE", "RGB_565",   "RGBA_5551",
                                        "RGBA_4444", "L_8",       "RGBX_8888",     "RGBA_8888", "RGBA_8888_PRE",
                                        "L_8",       "A_8",       "BW_1",          "A_1",       "A_4"};
  return "format" + std::to_string(format) + "_" + kBase[format & 15];
}

u8* rowOf(u8* base, ptrdiff_t stride, i32 y) { return base + static_cast<ptrdiff_t>(y) * stride; }

u32 readPixel(i32 format, const u8* base, ptrdiff_t stride, i32 x, i32 y) {
  const u8* row = base + static_cast<ptrdiff_t>(y) * stride;
  switch (bitsOf(format)) {
    case 32: {
      u32 w;
      std::memcpy(&w, row + 4 * static_cast<ptrdiff_t>(x), 4);
      return w;
    }
    case 16: {
      u16 w;
      std::memcpy(&w, row + 2 * static_cast<ptrdiff_t>(x), 2);
      return w;
    }
    case 8:
      return row[x];
    case 4:
      return (row[x / 2] >> (4 * (x % 2))) & 15u;
    default:
      return (row[x / 8] >> (x % 8)) & 1u;
  }
}

void writePixel(i32 format, u8* base, ptrdiff_t stride, i32 x, i32 y, u32 value) {
  u8* row = rowOf(base, stride, y);
  switch (bitsOf(format)) {
    case 32:
      std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &value, 4);
      break;
    case 16: {
      const u16 w = static_cast<u16>(value);
      std::memcpy(row + 2 * static_cast<ptrdiff_t>(x), &w, 2);
      break;
    }
    case 8:
      row[x] = static_cast<u8>(value);
      break;
    case 4: {
      const i32 shift = 4 * (x % 2);
      row[x / 2] = static_cast<u8>((row[x / 2] & ~(15u << shift)) | ((value & 15u) << shift));
      break;
    }
    default: {
      const i32 shift = x % 8;
      row[x / 8] = static_cast<u8>((row[x / 8] & ~(1u << shift)) | ((value & 1u) << shift));
      break;
    }
  }
}

// One pixel through the converter: the source word or bits at (0, 0), the
// destination at (0, 0) of a zeroed buffer.
u32 convertOne(i32 srcFormat, u32 value, i32 dstFormat, i32 dither = 0, i32 internal = 0) {
  u8 src[4] = {};
  u8 dst[4] = {};
  writePixel(srcFormat, src, 4, 0, 0, value);
  pixelsConvert(dst, dstFormat, 4, 0, 0, src, srcFormat, 4, 0, 0, 1, 1, dither, internal);
  return readPixel(dstFormat, dst, 4, 0, 0);
}

// A 32-bit word of the given format from 8-bit red, green, blue and alpha.
u32 packed(i32 format, u32 r, u32 g, u32 b, u32 a) {
  const PixelFormatDescriptor& d = descOf(format);
  return (r << d.redShift) | (g << d.greenShift) | (b << d.blueShift) | (a << d.alphaShift);
}

// ---------------------------------------------------------------------------
// The conversion rules, pixel by pixel, as a model to compare against.

struct Place {
  i32 i;  // pixel index in the row of the rectangle
  i32 j;  // row index
  i32 width;
  i32 height;
};

u32 bf(const Place& p) { return ditherMatrix[(p.height - p.j) & 15][p.i & 15]; }
u32 bb(const Place& p) { return ditherMatrix[(p.height - p.j) & 15][(p.width - p.i) & 15]; }
u32 noise(i32 c, const Place& p) { return ditherNoiseTables[c][(p.height - p.j) & 15][(p.width - p.i) & 15]; }

u32 widen8(u32 v, i32 bits) { return (v * channelDepthTable[7][bits - 1]) >> 8; }
u32 top(u32 v8, i32 bits) { return v8 >> (8 - bits); }
u32 fieldMax(i32 bits, i32 shift) { return bits == 0 ? 0u : ((1u << bits) - 1u) << shift; }
u32 lin(u32 v) { return srgbToLinearTable[v]; }
u32 srgb(u32 v) { return linearToSrgbTable[v]; }
u32 unpre(u32 c, u32 a) { return (std::min(c, a) * unpremultiplyTable[a]) >> 23; }
u32 pre(u32 c, u32 a) {
  const u32 t = a * c + 128;
  return (t + (t >> 8)) >> 8;
}
u32 luma(u32 r, u32 g, u32 b) { return (13933 * r + 46871 * g + 4732 * b) >> 16; }
u32 sat(u32 v) { return std::min(v, 255u); }

struct Traits {
  const PixelFormatDescriptor& d;
  bool alpha, premul, linear;
  explicit Traits(i32 f)
      : d(descOf(f)), alpha((d.flags & 4) != 0), premul((d.flags & 2) != 0), linear((d.flags & 1) != 0) {}
};

u32 modelPixel(i32 sf, u32 v, i32 df, bool dither, bool internal, const Place& at) {
  const Traits S(sf);
  const Traits D(df);
  const i32 sb = S.d.bitsPerPixel;
  const i32 db = D.d.bitsPerPixel;
  const u32 colourMax16 = fieldMax(D.d.redBits, D.d.redShift) | fieldMax(D.d.greenBits, D.d.greenShift) |
                          fieldMax(D.d.blueBits, D.d.blueShift);
  const u32 alphaMax16 = fieldMax(D.d.alphaBits, D.d.alphaShift);
  const auto pack32 = [&](u32 r, u32 g, u32 b, u32 a) { return packed(df, r, g, b, a); };

  if (sb == 1) {
    if (db == 1) return sf == df ? v : 1u;
    if (db == 4) return S.alpha ? (v ? 15u : 0u) : 15u;
    if (db == 8) {
      if (D.alpha) return S.alpha ? (v ? 255u : 0u) : 255u;
      return S.alpha ? 255u : (v ? 255u : 0u);
    }
    if (db == 16) {
      if (!S.alpha) return v ? 0xFFFFu : alphaMax16;
      return colourMax16 | (v ? alphaMax16 : 0u);
    }
    if (!S.alpha) return v ? 0xFFFFFFFFu : 255u << D.d.alphaShift;
    const u32 a = v ? 255u : 0u;
    const u32 c = D.premul ? a : 255u;
    return pack32(c, c, c, a);
  }

  if (sb == 4) {
    const u32 a = 17 * v;
    if (db == 1) return D.alpha ? (dither ? (bf(at) < a) : a >> 7) : 1u;
    if (db == 4) return v;
    if (db == 8) return D.alpha ? a : 255u;
    if (db == 16) {
      if (D.d.alphaBits == 0) return colourMax16;
      const u32 x = dither ? sat(a + (bf(at) >> D.d.alphaBits)) : a;
      return colourMax16 | (top(x, D.d.alphaBits) << D.d.alphaShift);
    }
    const u32 c = D.premul ? a : 255u;
    return pack32(c, c, c, a);
  }

  if (sb == 8) {
    if (db == 1) {
      if (S.alpha != D.alpha) return 1u;
      if (S.alpha) return dither ? (bf(at) < v) : v >> 7;
      const u32 x = S.linear ? v : lin(v);
      return dither ? (bf(at) < x) : x >> 7;
    }
    if (db == 4) {
      if (!S.alpha) return 15u;
      return channel8To4Table[dither ? sat(v + (bf(at) >> 4)) : v];
    }
    if (db == 8) {
      if (sf == df) return v;
      if (S.alpha || D.alpha) return 255u;
      return S.linear ? srgb(v) : lin(v);
    }
    if (db == 16) {
      if (S.alpha) {
        if (D.d.alphaBits == 0) return colourMax16;
        const u32 x = dither ? sat(v + (bb(at) >> D.d.alphaBits)) : v;
        return colourMax16 | (top(x, D.d.alphaBits) << D.d.alphaShift);
      }
      const u32 g = S.linear ? srgb(v) : v;
      const auto ch = [&](i32 bits) { return top(dither ? sat(g + (bb(at) >> bits)) : g, bits); };
      return (ch(D.d.redBits) << D.d.redShift) | (ch(D.d.greenBits) << D.d.greenShift) |
             (ch(D.d.blueBits) << D.d.blueShift) | alphaMax16;
    }
    if (S.alpha) {
      const u32 c = D.premul ? v : 255u;
      return pack32(c, c, c, v);
    }
    u32 g = v;
    if (D.linear && !S.linear) g = lin(g);
    if (S.linear && !D.linear) g = srgb(g);
    return pack32(g, g, g, 255u);
  }

  if (sb == 16) {
    const PixelFormatDescriptor& s = S.d;
    const auto raw = [&](i32 shift, i32 bits) { return (v >> shift) & ((1u << bits) - 1u); };
    const u32 r = raw(s.redShift, s.redBits), g = raw(s.greenShift, s.greenBits), b = raw(s.blueShift, s.blueBits);
    const u32 a = s.alphaBits ? raw(s.alphaShift, s.alphaBits) : 0u;
    const u32 r8 = widen8(r, s.redBits), g8 = widen8(g, s.greenBits), b8 = widen8(b, s.blueBits);
    const u32 a8 = s.alphaBits ? widen8(a, s.alphaBits) : 255u;
    const u32 y = luma(lin(r8), lin(g8), lin(b8));
    if (db == 1) {
      if (D.alpha) return (dither && s.alphaBits != 1) ? (bf(at) < a8) : a8 >> 7;
      return dither ? (bf(at) < y) : y >> 7;
    }
    if (db == 4) return a8 >> 4;
    if (db == 8) return D.alpha ? a8 : D.linear ? y : srgb(y);
    if (db == 16) {
      if (sf == df) return v;
      const PixelFormatDescriptor& d = D.d;
      if (!dither) {
        const auto conv = [](u32 x, i32 to, i32 from) { return (x * channelDepthTable[to - 1][from - 1]) >> 8; };
        u32 w = (conv(r, d.redBits, s.redBits) << d.redShift) | (conv(g, d.greenBits, s.greenBits) << d.greenShift) |
                (conv(b, d.blueBits, s.blueBits) << d.blueShift);
        if (d.alphaBits && s.alphaBits) w |= conv(a, d.alphaBits, s.alphaBits) << d.alphaShift;
        if (d.alphaBits && !s.alphaBits) w |= alphaMax16;
        return w;
      }
      const auto ch = [&](u32 x8, i32 c, i32 to, i32 from) {
        if (to < from) x8 = sat(x8 + (noise(c, at) >> to));
        return (x8 * channelDepthTable[to - 1][7]) >> 8;
      };
      u32 w = (ch(r8, 0, d.redBits, s.redBits) << d.redShift) | (ch(g8, 1, d.greenBits, s.greenBits) << d.greenShift) |
              (ch(b8, 2, d.blueBits, s.blueBits) << d.blueShift);
      if (d.alphaBits) {
        u32 x = a8;
        if (d.alphaBits < s.alphaBits)
          x = d.alphaBits == 1 ? (bb(at) < x ? 255u : 0u) : sat(x + (bb(at) >> d.alphaBits));
        w |= ((x * channelDepthTable[d.alphaBits - 1][7]) >> 8) << d.alphaShift;
      }
      return w;
    }
    u32 cr = r8, cg = g8, cb = b8;
    if (D.linear) cr = lin(cr), cg = lin(cg), cb = lin(cb);
    if (D.premul) cr = pre(cr, a8), cg = pre(cg, a8), cb = pre(cb, a8);
    return pack32(cr, cg, cb, a8);
  }

  // 32-bit source.
  const PixelFormatDescriptor& s = S.d;
  u32 r = (v >> s.redShift) & 255u, g = (v >> s.greenShift) & 255u, b = (v >> s.blueShift) & 255u;
  u32 a = S.alpha ? (v >> s.alphaShift) & 255u : 255u;
  const auto luminance = [&]() -> u32 {
    if (S.premul && a == 0) return 0u;
    u32 x = r, y = g, z = b;
    if (S.premul) x = unpre(x, a), y = unpre(y, a), z = unpre(z, a);
    if (!S.linear) x = lin(x), y = lin(y), z = lin(z);
    return luma(x, y, z);
  };
  if (db == 1) {
    if (D.alpha) return dither ? (bf(at) < a) : a >= 128;
    const u32 y = luminance();
    return dither ? (bf(at) < y) : y >= 128;
  }
  if (db == 4) return channel8To4Table[dither ? sat(a + (bf(at) >> 4)) : a];
  if (db == 8) {
    if (D.alpha) return a;
    const u32 y = luminance();
    return D.linear ? y : srgb(y);
  }
  if (db == 16) {
    const PixelFormatDescriptor& d = D.d;
    if (S.premul && a == 0) return 0u;
    if (S.premul) r = unpre(r, a), g = unpre(g, a), b = unpre(b, a);
    if (S.linear) r = srgb(r), g = srgb(g), b = srgb(b);
    if (dither) {
      r = sat(r + (noise(0, at) >> d.redBits));
      g = sat(g + (noise(1, at) >> d.greenBits));
      b = sat(b + (noise(2, at) >> d.blueBits));
      a = d.alphaBits == 1 ? (bb(at) < a ? 255u : 0u) : sat(a + (bb(at) >> d.alphaBits));
    }
    u32 w =
        (top(r, d.redBits) << d.redShift) | (top(g, d.greenBits) << d.greenShift) | (top(b, d.blueBits) << d.blueShift);
    if (d.alphaBits) w |= top(a, d.alphaBits) << d.alphaShift;
    return w;
  }
  const bool sameAlphaMeaning = (S.alpha && D.alpha && S.premul == D.premul) || (!S.alpha && !D.alpha);
  if (internal && s.orderCode == D.d.orderCode && S.linear == D.linear && sameAlphaMeaning) return v;
  if (!(S.alpha && D.alpha)) a = 255u;
  if (S.linear != D.linear || S.premul != D.premul) {
    if (S.premul && a == 0) return 0u;
    if (S.premul) r = unpre(r, a), g = unpre(g, a), b = unpre(b, a);
    if (S.linear && !D.linear) r = srgb(r), g = srgb(g), b = srgb(b);
    if (D.linear && !S.linear) r = lin(r), g = lin(g), b = lin(b);
    if (D.premul) r = pre(r, a), g = pre(g, a), b = pre(b, a);
  }
  return pack32(r, g, b, a);
}

// ---------------------------------------------------------------------------
// Known conversions.

struct KnownRow {
  const char* name;
  i32 srcFormat;
  u32 value;
  i32 dstFormat;
  u32 expected;
};
PRINT_ROW_BY_NAME(KnownRow)

const KnownRow kKnownRows[] = {
    // A premultiplied half-transparent pixel: divided for straight formats,
    // kept for X formats (whose alpha is 255), divided before narrowing.
    {"pre_to_straight", VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGBA_8888, 0xFF7F3F80u},
    {"pre_to_x", VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGBX_8888, 0x804020FFu},
    {"pre_to_565", VG_sRGBA_8888_PRE, 0x80402080u, VG_sRGB_565, 0xFBE7u},
    {"pre_to_other_order", VG_sRGBA_8888_PRE, 0x80402080u, VG_sARGB_8888_PRE, 0x80804020u},
    // Colour above alpha is limited to alpha before dividing.
    {"pre_colour_above_alpha", VG_sRGBA_8888_PRE, 0xC8000064u, VG_sRGBA_8888, 0xFE000064u},
    {"pre_half_colour", VG_sRGBA_8888_PRE, 0x32000064u, VG_sRGBA_8888, 0x7F000064u},
    // Premultiplied alpha 0 is 0 wherever colour is recomputed.
    {"pre_zero_to_565", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_sRGB_565, 0u},
    {"pre_zero_to_4444", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_sRGBA_4444, 0u},
    {"pre_zero_to_sL", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_sL_8, 0u},
    {"pre_zero_to_lL", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_lL_8, 0u},
    {"pre_zero_to_BW", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_BW_1, 0u},
    {"pre_zero_to_A8", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_A_8, 0u},
    {"pre_zero_to_A4", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_A_4, 0u},
    {"pre_zero_to_A1", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_A_1, 0u},
    {"pre_zero_to_straight", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_sRGBA_8888, 0u},
    {"pre_zero_to_linear_pre", VG_sRGBA_8888_PRE, 0xFFFFFF00u, VG_lRGBA_8888_PRE, 0u},
    {"pre_zero_to_linear_straight", VG_sARGB_8888_PRE, 0x00FFFFFFu, VG_lABGR_8888, 0u},
    // Widening keeps the full range; 5-bit 16 is 131.
    {"red16_565", VG_sRGB_565, 16u << 11, VG_sRGBA_8888, 0x830000FFu},
    {"white_565", VG_sRGB_565, 0xFFFFu, VG_sARGB_8888, 0xFFFFFFFFu},
    {"green63_565", VG_sRGB_565, 63u << 5, VG_sABGR_8888, 0xFF00FF00u},
    // The 1555 formats keep alpha in bit 15, whatever their channel order.
    {"abgr1555_alpha", VG_sABGR_1555, 0x8000u, VG_A_8, 255u},
    {"abgr1555_blue", VG_sABGR_1555, 0x7C00u, VG_sRGBA_8888, 0x0000FF00u},
    {"abgr1555_red", VG_sABGR_1555, 0x801Fu, VG_sRGBA_8888, 0xFF0000FFu},
    {"argb1555_alpha", VG_sARGB_1555, 0x8000u, VG_A_8, 255u},
    // Luminance from linear channels: red 54 (sRGB 127), green 182.
    {"red_to_sL", VG_sRGBA_8888, 0xFF0000FFu, VG_sL_8, 127u},
    {"red_to_lL", VG_sRGBA_8888, 0xFF0000FFu, VG_lL_8, 54u},
    {"green_to_lL", VG_sRGBA_8888, 0x00FF00FFu, VG_lL_8, 182u},
    {"white_to_lL", VG_sRGBA_8888, 0xFFFFFFFFu, VG_lL_8, 255u},
    // Alpha-only and luminance formats between themselves.
    {"A8_to_sL", VG_A_8, 7u, VG_sL_8, 255u},
    {"A8_to_lL", VG_A_8, 0u, VG_lL_8, 255u},
    {"sL_to_A8", VG_sL_8, 0u, VG_A_8, 255u},
    {"sL_to_lL", VG_sL_8, 7u, VG_lL_8, 1u},
    {"lL_to_sL", VG_lL_8, 1u, VG_sL_8, 13u},
    // An alpha-only source reads as white: premultiplied into colour.
    {"A8_to_pre", VG_A_8, 0x40u, VG_sRGBA_8888_PRE, 0x40404040u},
    {"A8_to_straight", VG_A_8, 0x40u, VG_sARGB_8888, 0x40FFFFFFu},
    {"A8_to_x", VG_A_8, 0x40u, VG_sXRGB_8888, 0x40FFFFFFu},
    {"A1_clear_to_x", VG_A_1, 0u, VG_sRGBX_8888, 0xFFFFFF00u},
    {"A1_clear_to_pre", VG_A_1, 0u, VG_sRGBA_8888_PRE, 0u},
    {"A4_to_565", VG_A_4, 5u, VG_sRGB_565, 0xFFFFu},
    {"A4_to_4444", VG_A_4, 5u, VG_sARGB_4444, 0x5FFFu},
    {"A4_to_A8", VG_A_4, 5u, VG_A_8, 85u},
    {"A8_to_A4", VG_A_8, 9u, VG_A_4, 1u},
    {"A8_to_A4_below", VG_A_8, 8u, VG_A_4, 0u},
    // Black and white: 0 keeps the alpha maximum, 1 is all ones.
    {"BW0_to_5551", VG_BW_1, 0u, VG_sRGBA_5551, 1u},
    {"BW0_to_565", VG_BW_1, 0u, VG_sRGB_565, 0u},
    {"BW1_to_4444", VG_BW_1, 1u, VG_sRGBA_4444, 0xFFFFu},
    {"BW0_to_argb", VG_BW_1, 0u, VG_sARGB_8888, 0xFF000000u},
    {"BW_to_A1", VG_BW_1, 0u, VG_A_1, 1u},
    {"A1_to_BW", VG_A_1, 0u, VG_BW_1, 1u},
    // Straight into premultiplied, between colour spaces.
    {"straight_to_pre", VG_sRGBA_8888, 0xC8000080u, VG_sRGBA_8888_PRE, 0x64000080u},
    {"srgb_to_linear", VG_sRGBA_8888, 0x7F0000FFu, VG_lRGBA_8888, 0x360000FFu},
    {"linear_to_srgb", VG_lRGBA_8888, 0x360000FFu, VG_sRGBA_8888, 0x7F0000FFu},
    // 16 bits to 16 bits: channels converted by width.
    {"565_to_4444", VG_sRGB_565, 0xFFFFu, VG_sRGBA_4444, 0xFFFFu},
    {"4444_to_565", VG_sRGBA_4444, 0x8421u, VG_sRGB_565, (16u << 11) | (16u << 5) | 4u},
    {"5551_to_1555", VG_sRGBA_5551, 0x0001u, VG_sARGB_1555, 0x8000u},
};

class KnownConversionTest : public RowTest<KnownRow> {};

ROW_TEST(KnownConversionTest, GivesTheValue) {
  const KnownRow& row = GetParam();
  for (i32 internal = 0; internal < 2; ++internal) {
    EXPECT_EQ(convertOne(row.srcFormat, row.value, row.dstFormat, 0, internal), row.expected)
        << "sourceIsInternal " << internal;
  }
}

INSTANTIATE_ROWS(Values, KnownConversionTest, kKnownRows);

// ---------------------------------------------------------------------------
// The fourth byte of 32-bit formats: moved whole only where it means the
// same on both sides, and only out of library storage for X formats.

struct FourthByteRow {
  const char* name;
  i32 srcFormat;
  u32 value;
  i32 dstFormat;
  u32 fromApplication;  // sourceIsInternal 0
  u32 fromLibrary;      // sourceIsInternal 1
};
PRINT_ROW_BY_NAME(FourthByteRow)

const FourthByteRow kFourthByteRows[] = {
    {"x_to_alpha", VG_sRGBX_8888, 0x11223300u, VG_sRGBA_8888, 0x112233FFu, 0x112233FFu},
    {"x_to_pre", VG_sXRGB_8888, 0x00112233u, VG_sARGB_8888_PRE, 0xFF112233u, 0xFF112233u},
    {"alpha_to_x", VG_sRGBA_8888, 0x11223344u, VG_sRGBX_8888, 0x112233FFu, 0x112233FFu},
    {"x_to_x", VG_sRGBX_8888, 0x11223344u, VG_sRGBX_8888, 0x112233FFu, 0x11223344u},
    {"x_to_other_order", VG_sRGBX_8888, 0x11223344u, VG_sXRGB_8888, 0xFF112233u, 0xFF112233u},
    {"linear_x_to_x", VG_lBGRX_8888, 0x11223344u, VG_lBGRX_8888, 0x112233FFu, 0x11223344u},
    {"alpha_same", VG_sRGBA_8888, 0x11223344u, VG_sRGBA_8888, 0x11223344u, 0x11223344u},
    {"pre_same", VG_lABGR_8888_PRE, 0x44112233u, VG_lABGR_8888_PRE, 0x44112233u, 0x44112233u},
};

class ConvertFourthByteTest : public RowTest<FourthByteRow> {};

ROW_TEST(ConvertFourthByteTest, FollowsTheAlphaFlags) {
  const FourthByteRow& row = GetParam();
  EXPECT_EQ(convertOne(row.srcFormat, row.value, row.dstFormat, 0, 0), row.fromApplication);
  EXPECT_EQ(convertOne(row.srcFormat, row.value, row.dstFormat, 0, 1), row.fromLibrary);
}

INSTANTIATE_ROWS(Bytes, ConvertFourthByteTest, kFourthByteRows);

// ---------------------------------------------------------------------------
// Every pair of formats against the model, with and without dithering and
// from application or library storage, over a rectangle placed at odd
// offsets in buffers with strides that are no whole number of pixels; the
// destination's bytes outside the rectangle must keep their values.

struct Layout {
  const char* name;
  i32 srcExtra;    // bytes added to the source row size
  i32 dstExtra;    // bytes added to the destination row size
  bool srcUpward;  // the source base at its last row, walked with -stride
  bool dstUpward;
  i32 sx, sy, dx, dy, width, height;
};

const Layout kLayouts[] = {
    {"aligned", 0, 0, false, false, 0, 0, 0, 0, 16, 3},
    {"odd_offsets", 3, 5, false, false, 3, 1, 5, 2, 13, 4},
    {"reversed_destination", 1, 7, false, true, 9, 2, 1, 1, 18, 5},
    {"reversed_source", 6, 2, true, false, 7, 0, 11, 3, 3, 17},
};

// Random source data, with the extremes of every byte well represented.
void fillRandom(std::vector<u8>* bytes, std::mt19937* rng) {
  for (u8& b : *bytes) {
    const u32 pick = (*rng)() % 8;
    b = pick == 0 ? 0u : pick == 1 ? 255u : static_cast<u8>((*rng)());
  }
}

struct PairCheck {
  i32 srcFormat;
  i32 dstFormat;
  i32 dither;
  i32 internal;
  const Layout* layout;
};

// Runs one pair; returns the number of mismatching bytes (reporting the
// first few).
int checkPair(const PairCheck& c, std::mt19937* rng) {
  const Layout& L = *c.layout;
  const i32 srcCols = L.sx + L.width + 2;
  const i32 dstCols = L.dx + L.width + 3;
  const i32 srcRows = L.sy + L.height + 1;
  const i32 dstRows = L.dy + L.height + 2;
  const i32 srcStride = static_cast<i32>((static_cast<i64>(srcCols) * bitsOf(c.srcFormat) + 7) / 8) + L.srcExtra;
  const i32 dstStride = static_cast<i32>((static_cast<i64>(dstCols) * bitsOf(c.dstFormat) + 7) / 8) + L.dstExtra;
  std::vector<u8> src(static_cast<size_t>(srcStride) * srcRows);
  std::vector<u8> dst(static_cast<size_t>(dstStride) * dstRows);
  fillRandom(&src, rng);
  fillRandom(&dst, rng);
  std::vector<u8> expected = dst;

  const u8* srcBase = L.srcUpward ? src.data() + static_cast<size_t>(srcStride) * (srcRows - 1) : src.data();
  const i32 srcStep = L.srcUpward ? -srcStride : srcStride;
  u8* dstBase = L.dstUpward ? dst.data() + static_cast<size_t>(dstStride) * (dstRows - 1) : dst.data();
  u8* expectedBase = L.dstUpward ? expected.data() + static_cast<size_t>(dstStride) * (dstRows - 1) : expected.data();
  const i32 dstStep = L.dstUpward ? -dstStride : dstStride;

  for (i32 j = 0; j < L.height; ++j) {
    for (i32 i = 0; i < L.width; ++i) {
      const u32 v = readPixel(c.srcFormat, srcBase, srcStep, L.sx + i, L.sy + j);
      const u32 out =
          modelPixel(c.srcFormat, v, c.dstFormat, c.dither != 0, c.internal != 0, {i, j, L.width, L.height});
      writePixel(c.dstFormat, expectedBase, dstStep, L.dx + i, L.dy + j, out);
    }
  }
  pixelsConvert(dstBase, c.dstFormat, dstStep, L.dx, L.dy, srcBase, c.srcFormat, srcStep, L.sx, L.sy, L.width, L.height,
                c.dither, c.internal);

  int mismatches = 0;
  for (size_t k = 0; k < dst.size(); ++k) {
    if (dst[k] == expected[k]) continue;
    if (++mismatches <= 3) {
      ADD_FAILURE() << formatName(c.srcFormat) << " -> " << formatName(c.dstFormat) << " dither " << c.dither
                    << " internal " << c.internal << " layout " << L.name << ": byte " << k << " is "
                    << static_cast<int>(dst[k]) << ", expected " << static_cast<int>(expected[k]);
    }
  }
  return mismatches;
}

struct LayoutRow {
  const char* name;
  const Layout* layout;
};
PRINT_ROW_BY_NAME(LayoutRow)

const LayoutRow kLayoutRows[] = {
    {"aligned", &kLayouts[0]},
    {"odd_offsets", &kLayouts[1]},
    {"reversed_destination", &kLayouts[2]},
    {"reversed_source", &kLayouts[3]},
};

// Leaves the processor's vector extensions unused while it lives: the
// per-pixel code, which every processor runs, must give the same bytes.
class VectorCodeOff {
 public:
  VectorCodeOff() : saved_(gCpuAvx2State) { gCpuAvx2State = 1; }
  ~VectorCodeOff() { gCpuAvx2State = saved_; }

 private:
  int saved_;
};

// Every pair of formats, with and without dithering, from application and
// from library storage, in one layout.
void checkAllPairs(const Layout* layout) {
  std::mt19937 rng(12345);
  const std::vector<i32> formats = allFormats();
  ASSERT_EQ(formats.size(), 40u);
  int failedPairs = 0;
  for (i32 sf : formats) {
    for (i32 df : formats) {
      for (i32 dither = 0; dither < 2; ++dither) {
        for (i32 internal = 0; internal < 2; ++internal) {
          if (checkPair({sf, df, dither, internal, layout}, &rng) != 0) ++failedPairs;
          if (failedPairs > 10) FAIL() << "stopping after 10 failing pairs";
        }
      }
    }
  }
  EXPECT_EQ(failedPairs, 0);
}

class ConvertAllPairsTest : public RowTest<LayoutRow> {};
class ConvertAllPairsPerPixelTest : public RowTest<LayoutRow> {};

ROW_TEST(ConvertAllPairsTest, MatchTheRules) { checkAllPairs(GetParam().layout); }

ROW_TEST(ConvertAllPairsPerPixelTest, MatchTheRules) {
  VectorCodeOff off;
  checkAllPairs(GetParam().layout);
}

INSTANTIATE_ROWS(Layouts, ConvertAllPairsTest, kLayoutRows);
INSTANTIATE_ROWS(Layouts, ConvertAllPairsPerPixelTest, kLayoutRows);

// Every alpha against every colour value (consistent or not) in each colour
// channel, from premultiplied 32-bit formats into 32-bit formats that differ
// in premultiplication or colour space and into 16-bit ones, against the
// model. A width of 256 keeps whole rows on the
// eight-at-a-time path; 13 leaves five pixels of each row to the per-pixel one.
struct EveryAlphaRow {
  const char* name;
  i32 srcFormat;
  i32 dstFormat;
  i32 width;
};
PRINT_ROW_BY_NAME(EveryAlphaRow)

const EveryAlphaRow kEveryAlphaRows[] = {
    {"sRGBA_PRE_to_lRGBA_wide", VG_sRGBA_8888_PRE, VG_lRGBA_8888, 256},
    {"sRGBA_PRE_to_lRGBA_narrow", VG_sRGBA_8888_PRE, VG_lRGBA_8888, 13},
    {"sARGB_PRE_to_lABGR_wide", VG_sARGB_8888_PRE, VG_lABGR_8888, 256},
    {"sBGRA_PRE_to_lARGB_narrow", VG_sBGRA_8888_PRE, VG_lARGB_8888, 13},
    {"lRGBA_PRE_to_sRGBA_wide", VG_lRGBA_8888_PRE, VG_sRGBA_8888, 256},
    {"lARGB_PRE_to_sBGRA_narrow", VG_lARGB_8888_PRE, VG_sBGRA_8888, 13},
    {"sRGBA_PRE_to_lRGBA_PRE_wide", VG_sRGBA_8888_PRE, VG_lRGBA_8888_PRE, 256},
    {"lABGR_PRE_to_sRGBA_PRE_narrow", VG_lABGR_8888_PRE, VG_sRGBA_8888_PRE, 13},
    {"sRGBA_PRE_to_sARGB_wide", VG_sRGBA_8888_PRE, VG_sARGB_8888, 256},
    {"sARGB_PRE_to_sRGB_565_wide", VG_sARGB_8888_PRE, VG_sRGB_565, 256},
    {"lRGBA_PRE_to_sARGB_4444_wide", VG_lRGBA_8888_PRE, VG_sARGB_4444, 256},
    {"sBGRA_PRE_to_sRGBA_5551_narrow", VG_sBGRA_8888_PRE, VG_sRGBA_5551, 13},
};

void checkEveryAlpha(const EveryAlphaRow& row) {
  const i32 count = 65536;
  const i32 height = (count + row.width - 1) / row.width;
  const i32 stride = row.width * 4;
  std::vector<u8> src(static_cast<size_t>(stride) * height);
  std::vector<u8> dst(src.size(), 0x5A);
  // Pixel n has colour c = n % 256, moved along by a third of the range in
  // green and two thirds in blue, and alpha n / 256; in every other run of
  // eight pixels the alpha is turned by 32 times the place in the run, so
  // some runs of eight share one alpha (255 among them) and others mix them.
  for (i32 n = 0; n < height * row.width; ++n) {
    const u32 c = static_cast<u32>(n) & 255u;
    const u32 turn = (c & 8u) != 0 ? (c & 7u) * 32u : 0u;
    const u32 a = (static_cast<u32>(n >> 8) + turn) & 255u;
    writePixel(row.srcFormat, src.data(), stride, n % row.width, n / row.width,
               packed(row.srcFormat, c, (c + 85) & 255u, (c + 170) & 255u, a));
  }
  pixelsConvert(dst.data(), row.dstFormat, stride, 0, 0, src.data(), row.srcFormat, stride, 0, 0, row.width, height, 0,
                0);
  int wrong = 0;
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < row.width; ++x) {
      const u32 v = readPixel(row.srcFormat, src.data(), stride, x, y);
      const u32 want = modelPixel(row.srcFormat, v, row.dstFormat, false, false, {x, y, row.width, height});
      const u32 got = readPixel(row.dstFormat, dst.data(), stride, x, y);
      if (got != want && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " for " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

class ConvertEveryAlphaTest : public RowTest<EveryAlphaRow> {};
class ConvertEveryAlphaPerPixelTest : public RowTest<EveryAlphaRow> {};

ROW_TEST(ConvertEveryAlphaTest, MatchesTheModel) { checkEveryAlpha(GetParam()); }

ROW_TEST(ConvertEveryAlphaPerPixelTest, MatchesTheModel) {
  VectorCodeOff off;
  checkEveryAlpha(GetParam());
}

INSTANTIATE_ROWS(EveryAlpha, ConvertEveryAlphaTest, kEveryAlphaRows);
INSTANTIATE_ROWS(EveryAlpha, ConvertEveryAlphaPerPixelTest, kEveryAlphaRows);

// ---------------------------------------------------------------------------
// Round trips: every stored value of a format through a format that holds it
// exactly and back, and copies into the same format from application and
// from library storage. (VG_sL_8 has no exact holder: its sRGB grey is
// linearised on the way to luminance, and the 8-bit curves are not each
// other's inverse; it is checked by its copies only.)

struct RoundTripRow {
  const char* name;
  i32 format;
  i32 holder;  // a format that holds every value exactly, -1 for none
};
PRINT_ROW_BY_NAME(RoundTripRow)

// The other channel order of the same kind: RGBA-order 32-bit formats are
// held in ABGR order and the others in RGBA order.
constexpr i32 holderOf32(i32 format) { return (format & 0xC0) == 0xC0 ? (format & 15) : ((format & 15) | 0xC0); }

const RoundTripRow kRoundTripRows[] = {
    {"sRGBX_8888", VG_sRGBX_8888, holderOf32(VG_sRGBX_8888)},
    {"sRGBA_8888", VG_sRGBA_8888, holderOf32(VG_sRGBA_8888)},
    {"sRGBA_8888_PRE", VG_sRGBA_8888_PRE, holderOf32(VG_sRGBA_8888_PRE)},
    {"sRGB_565", VG_sRGB_565, VG_sRGBA_8888},
    {"sRGBA_5551", VG_sRGBA_5551, VG_sRGBA_8888},
    {"sRGBA_4444", VG_sRGBA_4444, VG_sARGB_8888},
    {"sL_8", VG_sL_8, -1},
    {"lRGBX_8888", VG_lRGBX_8888, holderOf32(VG_lRGBX_8888)},
    {"lRGBA_8888", VG_lRGBA_8888, holderOf32(VG_lRGBA_8888)},
    {"lRGBA_8888_PRE", VG_lRGBA_8888_PRE, holderOf32(VG_lRGBA_8888_PRE)},
    {"lL_8", VG_lL_8, VG_lRGBX_8888},
    {"A_8", VG_A_8, VG_sRGBA_8888_PRE},
    {"BW_1", VG_BW_1, VG_sRGBX_8888},
    {"A_1", VG_A_1, VG_sRGBA_8888},
    {"A_4", VG_A_4, VG_sBGRA_8888},
    {"sXRGB_8888", VG_sXRGB_8888, holderOf32(VG_sXRGB_8888)},
    {"sARGB_8888", VG_sARGB_8888, holderOf32(VG_sARGB_8888)},
    {"sARGB_8888_PRE", VG_sARGB_8888_PRE, holderOf32(VG_sARGB_8888_PRE)},
    {"sARGB_1555", VG_sARGB_1555, VG_sABGR_8888},
    {"sARGB_4444", VG_sARGB_4444, VG_sRGBA_8888},
    {"lXRGB_8888", VG_lXRGB_8888, holderOf32(VG_lXRGB_8888)},
    {"lARGB_8888", VG_lARGB_8888, holderOf32(VG_lARGB_8888)},
    {"lARGB_8888_PRE", VG_lARGB_8888_PRE, holderOf32(VG_lARGB_8888_PRE)},
    {"sBGRX_8888", VG_sBGRX_8888, holderOf32(VG_sBGRX_8888)},
    {"sBGRA_8888", VG_sBGRA_8888, holderOf32(VG_sBGRA_8888)},
    {"sBGRA_8888_PRE", VG_sBGRA_8888_PRE, holderOf32(VG_sBGRA_8888_PRE)},
    {"sBGR_565", VG_sBGR_565, VG_sXBGR_8888},
    {"sBGRA_5551", VG_sBGRA_5551, VG_sABGR_8888},
    {"sBGRA_4444", VG_sBGRA_4444, VG_sRGBA_8888},
    {"lBGRX_8888", VG_lBGRX_8888, holderOf32(VG_lBGRX_8888)},
    {"lBGRA_8888", VG_lBGRA_8888, holderOf32(VG_lBGRA_8888)},
    {"lBGRA_8888_PRE", VG_lBGRA_8888_PRE, holderOf32(VG_lBGRA_8888_PRE)},
    {"sXBGR_8888", VG_sXBGR_8888, holderOf32(VG_sXBGR_8888)},
    {"sABGR_8888", VG_sABGR_8888, holderOf32(VG_sABGR_8888)},
    {"sABGR_8888_PRE", VG_sABGR_8888_PRE, holderOf32(VG_sABGR_8888_PRE)},
    {"sABGR_1555", VG_sABGR_1555, VG_sARGB_8888},
    {"sABGR_4444", VG_sABGR_4444, VG_sRGBA_8888},
    {"lXBGR_8888", VG_lXBGR_8888, holderOf32(VG_lXBGR_8888)},
    {"lABGR_8888", VG_lABGR_8888, holderOf32(VG_lABGR_8888)},
    {"lABGR_8888_PRE", VG_lABGR_8888_PRE, holderOf32(VG_lABGR_8888_PRE)},
};

// Every value of a format up to 16 bits (repeated to fill the rows), random
// words and the byte extremes for 32 bits, as a packed buffer.
struct ValueRows {
  std::vector<u8> bytes;
  i32 width;
  i32 height;
  i32 stride;
};

ValueRows valuesOf(i32 format) {
  const i32 bits = bitsOf(format);
  const i32 width = 256;
  const i32 height = bits == 16 ? 256 : bits == 32 ? 64 : 2;
  const i32 stride = width * bits / 8;
  ValueRows rows{std::vector<u8>(static_cast<size_t>(stride) * height), width, height, stride};
  std::mt19937 rng(static_cast<u32>(format) + 7);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      const u32 n = static_cast<u32>(y * width + x);
      u32 v = bits < 32 ? n % (1u << bits) : static_cast<u32>(rng());
      if (bits == 32 && y == 0) v = (x & 1 ? 0xFF00FF00u : 0x00FF00FFu) ^ (x & 2 ? 0xFFFFFFFFu : 0u);
      writePixel(format, rows.bytes.data(), stride, x, y, v);
    }
  }
  return rows;
}

// The rows with a holder.
std::vector<RoundTripRow> heldRows() {
  std::vector<RoundTripRow> rows;
  for (const RoundTripRow& row : kRoundTripRows) {
    if (row.holder >= 0) rows.push_back(row);
  }
  return rows;
}

class ConvertRoundTripTest : public RowTest<RoundTripRow> {};
class ConvertHolderTest : public RowTest<RoundTripRow> {};

ROW_TEST(ConvertHolderTest, ThroughItsHolder) {
  const RoundTripRow& row = GetParam();
  const ValueRows in = valuesOf(row.format);
  const i32 holderStride = in.width * 4;
  std::vector<u8> held(static_cast<size_t>(holderStride) * in.height);
  std::vector<u8> back(in.bytes.size(), 0x5A);
  pixelsConvert(held.data(), row.holder, holderStride, 0, 0, in.bytes.data(), row.format, in.stride, 0, 0, in.width,
                in.height, 0, 0);
  pixelsConvert(back.data(), row.format, in.stride, 0, 0, held.data(), row.holder, holderStride, 0, 0, in.width,
                in.height, 0, 1);
  // An X byte is no part of the value: it comes back as 255.
  const PixelFormatDescriptor& d = descOf(row.format);
  const u32 xByte = bitsOf(row.format) == 32 && (d.flags & kPixelFormatHasAlpha) == 0 ? 255u << d.alphaShift : 0u;
  int wrong = 0;
  for (i32 y = 0; y < in.height; ++y) {
    for (i32 x = 0; x < in.width; ++x) {
      const u32 want = readPixel(row.format, in.bytes.data(), in.stride, x, y) | xByte;
      const u32 got = readPixel(row.format, back.data(), in.stride, x, y);
      if (got != want && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " for " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

ROW_TEST(ConvertRoundTripTest, CopiesIntoItself) {
  const RoundTripRow& row = GetParam();
  const ValueRows in = valuesOf(row.format);
  const PixelFormatDescriptor& d = descOf(row.format);
  const u32 xByte = bitsOf(row.format) == 32 && (d.flags & kPixelFormatHasAlpha) == 0 ? 255u << d.alphaShift : 0u;
  for (i32 internal = 0; internal < 2; ++internal) {
    std::vector<u8> out(in.bytes.size(), 0x5A);
    pixelsConvert(out.data(), row.format, in.stride, 0, 0, in.bytes.data(), row.format, in.stride, 0, 0, in.width,
                  in.height, 0, internal);
    // Out of library storage every bit is copied; from application memory
    // an X byte becomes 255.
    const u32 forced = internal ? 0u : xByte;
    int wrong = 0;
    for (i32 y = 0; y < in.height; ++y) {
      for (i32 x = 0; x < in.width; ++x) {
        const u32 want = readPixel(row.format, in.bytes.data(), in.stride, x, y) | forced;
        if (readPixel(row.format, out.data(), in.stride, x, y) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "sourceIsInternal " << internal;
  }
}

INSTANTIATE_ROWS(Formats, ConvertRoundTripTest, kRoundTripRows);
INSTANTIATE_ROWS(Formats, ConvertHolderTest, heldRows());

// ---------------------------------------------------------------------------
// Rectangles in 1- and 4-bit storage change only their own bits.

struct BitRectRow {
  const char* name;
  i32 format;
  i32 dx;
  i32 width;
};
PRINT_ROW_BY_NAME(BitRectRow)

const BitRectRow kBitRectRows[] = {
    {"A1_from5_one", VG_A_1, 5, 1},   {"A1_from5_three", VG_A_1, 5, 3},   {"A1_from5_across", VG_A_1, 5, 12},
    {"A1_from0_seven", VG_A_1, 0, 7}, {"BW1_from3_long", VG_BW_1, 3, 30}, {"BW1_from8_one", VG_BW_1, 8, 1},
    {"A4_from1_one", VG_A_4, 1, 1},   {"A4_from1_two", VG_A_4, 1, 2},     {"A4_from0_one", VG_A_4, 0, 1},
    {"A4_from3_seven", VG_A_4, 3, 7},
};

class ConvertBitRectTest : public RowTest<BitRectRow> {};

ROW_TEST(ConvertBitRectTest, KeepsTheBitsBeside) {
  const BitRectRow& row = GetParam();
  const i32 rows = 3;
  const i32 stride = 8;
  // Two patterns: each bit outside the rectangle must survive as 0 and as 1.
  for (u8 pattern : {static_cast<u8>(0xA5), static_cast<u8>(0x5A)}) {
    std::vector<u8> dst(static_cast<size_t>(stride) * rows, pattern);
    // The source is white and opaque: every destination bit or nibble set.
    std::vector<u8> src(static_cast<size_t>(row.width) * 4 * rows, 0xFF);
    pixelsConvert(dst.data(), row.format, stride, row.dx, 1, src.data(), VG_sRGBA_8888, row.width * 4, 0, 0, row.width,
                  1, 0, 0);
    const i32 bits = bitsOf(row.format);
    for (i32 y = 0; y < rows; ++y) {
      for (i32 x = 0; x < stride * 8 / bits; ++x) {
        const bool inside = y == 1 && x >= row.dx && x < row.dx + row.width;
        std::vector<u8> untouched(dst.size(), pattern);
        const u32 want = inside ? (1u << bits) - 1u : readPixel(row.format, untouched.data(), stride, x, y);
        EXPECT_EQ(readPixel(row.format, dst.data(), stride, x, y), want) << "pixel " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_ROWS(Rects, ConvertBitRectTest, kBitRectRows);

// ---------------------------------------------------------------------------
// Strides: row y starts at base + y * stride bytes, whatever the stride.

struct StrideRow {
  const char* name;
  i32 format;
  i32 stride;  // source stride in bytes; negative walks downward in memory
};
PRINT_ROW_BY_NAME(StrideRow)

const StrideRow kStrideRows[] = {
    {"words32_stride9", VG_sRGBA_8888, 9},
    {"words32_stride_minus9", VG_sARGB_8888_PRE, -9},
    {"words32_stride5", VG_lXBGR_8888, 5},
    {"words16_stride5", VG_sRGB_565, 5},
    {"words16_stride_minus3", VG_sABGR_4444, -3},
    {"bytes_stride_minus1", VG_A_8, -1},
    {"nibbles_stride3", VG_A_4, 3},
    {"bits_stride_minus2", VG_BW_1, -2},
};

class ConvertStrideTest : public RowTest<StrideRow> {};

ROW_TEST(ConvertStrideTest, RowsStartAtTheirByte) {
  const StrideRow& row = GetParam();
  const i32 width = 3;
  const i32 height = 4;
  const i32 bits = bitsOf(row.format);
  const i32 step = row.stride < 0 ? -row.stride : row.stride;
  // The bytes of the source: room for every row wherever the stride puts it,
  // the base in the middle so that a negative stride stays inside.
  std::vector<u8> storage(static_cast<size_t>(step) * height * 2 + 64);
  std::mt19937 rng(static_cast<u32>(step));
  for (u8& b : storage) b = static_cast<u8>(rng());
  const u8* base = storage.data() + storage.size() / 2;
  // The destination is packed; the source pixel (x, y) is read at exactly
  // base + y * stride + x * size by the test's own addressing.
  const i32 dstStride = (width * bits + 7) / 8;
  std::vector<u8> dst(static_cast<size_t>(dstStride) * height);
  pixelsConvert(dst.data(), row.format, dstStride, 0, 0, base, row.format, row.stride, 0, 0, width, height, 0, 1);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      EXPECT_EQ(readPixel(row.format, dst.data(), dstStride, x, y), readPixel(row.format, base, row.stride, x, y))
          << "pixel " << x << "," << y;
    }
  }
  // The first pixel of row 1 of a 32-bit source with stride 9 is the word at
  // byte 9, unaligned.
  if (bits == 32) {
    u32 word;
    std::memcpy(&word, base + row.stride, 4);
    EXPECT_EQ(readPixel(row.format, dst.data(), dstStride, 0, 1), word);
  }
}

INSTANTIATE_ROWS(Strides, ConvertStrideTest, kStrideRows);

// A negative destination stride from the last row turns the rows over.
struct ReverseRow {
  const char* name;
  i32 srcFormat;
  i32 dstFormat;
};
PRINT_ROW_BY_NAME(ReverseRow)

const ReverseRow kReverseRows[] = {
    {"same_32", VG_sARGB_8888_PRE, VG_sARGB_8888_PRE},
    {"pre_to_straight", VG_sARGB_8888_PRE, VG_sRGBA_8888},
    {"to_565", VG_sRGBA_8888, VG_sRGB_565},
    {"same_8", VG_A_8, VG_A_8},
    {"same_4", VG_A_4, VG_A_4},
    {"same_1", VG_BW_1, VG_BW_1},
};

class ConvertReverseTest : public RowTest<ReverseRow> {};

ROW_TEST(ConvertReverseTest, TurnsRowsOver) {
  const ReverseRow& row = GetParam();
  const i32 width = 11;
  const i32 height = 5;
  const i32 srcStride = (width * bitsOf(row.srcFormat) + 7) / 8;
  const i32 dstStride = (width * bitsOf(row.dstFormat) + 7) / 8;
  std::vector<u8> src(static_cast<size_t>(srcStride) * height);
  std::mt19937 rng(99);
  fillRandom(&src, &rng);
  std::vector<u8> down(static_cast<size_t>(dstStride) * height);
  std::vector<u8> up(down.size());
  pixelsConvert(down.data(), row.dstFormat, dstStride, 0, 0, src.data(), row.srcFormat, srcStride, 0, 0, width, height,
                0, 1);
  pixelsConvert(up.data() + static_cast<size_t>(dstStride) * (height - 1), row.dstFormat, -dstStride, 0, 0, src.data(),
                row.srcFormat, srcStride, 0, 0, width, height, 0, 1);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      EXPECT_EQ(readPixel(row.dstFormat, up.data(), dstStride, x, y),
                readPixel(row.dstFormat, down.data(), dstStride, x, height - 1 - y))
          << "pixel " << x << "," << y;
    }
  }
}

INSTANTIATE_ROWS(Rows, ConvertReverseTest, kReverseRows);

// ---------------------------------------------------------------------------
// Dithering.

// Bits a 16x16 tile of one VG_A_8 value sets in VG_A_1 with dithering: the
// thresholds are 1 to 254, each of 0..255 once but for 0 and 255, so a value
// v sets about v of the 256 bits, none for 0 and all for 255.
struct DitherLevelRow {
  const char* name;
  u32 value;
  int least;
  int most;
};
PRINT_ROW_BY_NAME(DitherLevelRow)

const DitherLevelRow kDitherLevelRows[] = {
    {"zero_never", 0, 0, 0},        {"one_almost_never", 1, 0, 2},     {"quarter", 64, 60, 68},
    {"half", 128, 124, 132},        {"three_quarters", 192, 188, 196}, {"almost_all", 254, 252, 256},
    {"full_always", 255, 256, 256},
};

class ConvertDitherLevelTest : public RowTest<DitherLevelRow> {};

ROW_TEST(ConvertDitherLevelTest, SetsItsShareOfBits) {
  const DitherLevelRow& row = GetParam();
  for (i32 size : {16, 32, 23}) {
    std::vector<u8> src(static_cast<size_t>(size) * size, static_cast<u8>(row.value));
    const i32 dstStride = (size + 7) / 8;
    std::vector<u8> dst(static_cast<size_t>(dstStride) * size, 0);
    pixelsConvert(dst.data(), VG_A_1, dstStride, 0, 0, src.data(), VG_A_8, size, 0, 0, size, size, 1, 0);
    // Every whole 16x16 tile of the rectangle holds the share.
    for (i32 ty = 0; ty + 16 <= size; ty += 16) {
      for (i32 tx = 0; tx + 16 <= size; tx += 16) {
        int set = 0;
        for (i32 y = ty; y < ty + 16; ++y)
          for (i32 x = tx; x < tx + 16; ++x) set += static_cast<int>(readPixel(VG_A_1, dst.data(), dstStride, x, y));
        EXPECT_GE(set, row.least) << "size " << size << " tile " << tx << "," << ty;
        EXPECT_LE(set, row.most) << "size " << size << " tile " << tx << "," << ty;
      }
    }
    if (row.value == 0 || row.value == 255) {
      for (i32 y = 0; y < size; ++y)
        for (i32 x = 0; x < size; ++x)
          ASSERT_EQ(readPixel(VG_A_1, dst.data(), dstStride, x, y), row.value >> 7) << "pixel " << x << "," << y;
    }
  }
}

INSTANTIATE_ROWS(Levels, ConvertDitherLevelTest, kDitherLevelRows);

// The dither flag: pairs that narrow a channel between steps spread a value
// over the two steps around it; pairs that narrow nothing ignore the flag.
struct DitherFlagRow {
  const char* name;
  i32 srcFormat;
  u32 value;
  i32 dstFormat;
  bool narrows;
};
PRINT_ROW_BY_NAME(DitherFlagRow)

const DitherFlagRow kDitherFlagRows[] = {
    {"argb_to_565", VG_sARGB_8888, 0xFF8A8A8Au, VG_sRGB_565, true},
    {"pre_to_4444", VG_sRGBA_8888_PRE, 0x44444488u, VG_sRGBA_4444, true},
    {"A8_to_A1", VG_A_8, 100u, VG_A_1, true},
    {"A8_to_A4", VG_A_8, 100u, VG_A_4, true},
    {"A8_to_5551", VG_A_8, 100u, VG_sRGBA_5551, true},
    {"lL_to_BW", VG_lL_8, 90u, VG_BW_1, true},
    {"sL_to_565", VG_sL_8, 90u, VG_sBGR_565, true},
    {"A4_to_A1", VG_A_4, 6u, VG_A_1, true},
    {"565_to_4444", VG_sRGB_565, 0x8410u, VG_sARGB_4444, true},
    {"4444_to_1555", VG_sRGBA_4444, 0x8888u, VG_sABGR_1555, true},
    {"565_to_widen", VG_sRGB_565, 0x8410u, VG_sRGBA_8888, false},
    {"straight_to_pre", VG_sRGBA_8888, 0x80808080u, VG_lRGBA_8888_PRE, false},
    {"A1_to_4444", VG_A_1, 1u, VG_sRGBA_4444, false},
    {"A4_to_A4", VG_A_4, 6u, VG_A_4, false},
    {"argb_to_A8", VG_sARGB_8888, 0x80FFFFFFu, VG_A_8, false},
    {"565_to_A4", VG_sRGB_565, 0x8410u, VG_A_4, false},
};

class ConvertDitherFlagTest : public RowTest<DitherFlagRow> {};

ROW_TEST(ConvertDitherFlagTest, SpreadsOnlyWhereItNarrows) {
  const DitherFlagRow& row = GetParam();
  const i32 size = 16;
  const i32 srcBits = bitsOf(row.srcFormat);
  const i32 dstBits = bitsOf(row.dstFormat);
  const i32 srcStride = (size * srcBits + 7) / 8;
  const i32 dstStride = (size * dstBits + 7) / 8;
  std::vector<u8> src(static_cast<size_t>(srcStride) * size);
  for (i32 y = 0; y < size; ++y)
    for (i32 x = 0; x < size; ++x) writePixel(row.srcFormat, src.data(), srcStride, x, y, row.value);
  std::vector<u8> plain(static_cast<size_t>(dstStride) * size);
  std::vector<u8> dithered(plain.size());
  pixelsConvert(plain.data(), row.dstFormat, dstStride, 0, 0, src.data(), row.srcFormat, srcStride, 0, 0, size, size, 0,
                0);
  pixelsConvert(dithered.data(), row.dstFormat, dstStride, 0, 0, src.data(), row.srcFormat, srcStride, 0, 0, size, size,
                1, 0);
  // Without the flag every pixel is the same.
  const u32 flat = readPixel(row.dstFormat, plain.data(), dstStride, 0, 0);
  std::vector<u32> seen;
  for (i32 y = 0; y < size; ++y) {
    for (i32 x = 0; x < size; ++x) {
      ASSERT_EQ(readPixel(row.dstFormat, plain.data(), dstStride, x, y), flat);
      const u32 v = readPixel(row.dstFormat, dithered.data(), dstStride, x, y);
      if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    }
  }
  if (!row.narrows) {
    EXPECT_EQ(plain, dithered);
    return;
  }
  // With it the tile mixes pixels; each channel of each is at most one step
  // from the plain one.
  EXPECT_GT(seen.size(), 1u);
  const PixelFormatDescriptor& d = descOf(row.dstFormat);
  const i32 shifts[4] = {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
  const i32 widths[4] = {d.redBits, d.greenBits, d.blueBits, d.alphaBits};
  for (u32 v : seen) {
    if (dstBits < 16) {
      EXPECT_LE(std::max(v, flat) - std::min(v, flat), 1u) << "value " << v << " against " << flat;
      continue;
    }
    for (i32 c = 0; c < 4; ++c) {
      if (widths[c] == 0) continue;
      const u32 mask = (1u << widths[c]) - 1u;
      const u32 got = (v >> shifts[c]) & mask;
      const u32 base = (flat >> shifts[c]) & mask;
      EXPECT_LE(std::max(got, base) - std::min(got, base), 1u) << "channel " << c << ": " << got << " against " << base;
    }
  }
}

INSTANTIATE_ROWS(Flags, ConvertDitherFlagTest, kDitherFlagRows);

// ---------------------------------------------------------------------------
// Values that are no format, and empty rectangles, change nothing.

struct NothingRow {
  const char* name;
  i32 srcFormat;
  i32 dstFormat;
  i32 width;
  i32 height;
};
PRINT_ROW_BY_NAME(NothingRow)

const NothingRow kNothingRows[] = {
    {"src_67", 67, VG_sRGBA_8888, 4, 4},
    {"dst_70", VG_sRGBA_8888, 70, 4, 4},
    {"src_134", 134, VG_A_8, 4, 4},
    {"dst_195", VG_A_8, 195, 4, 4},
    {"dst_198", VG_sRGB_565, 198, 4, 4},
    {"src_202", 202, VG_BW_1, 4, 4},
    {"src_15", 15, VG_sRGBA_8888, 4, 4},
    {"dst_16", VG_sRGBA_8888, 16, 4, 4},
    {"src_minus1", -1, VG_sRGBA_8888, 4, 4},
    {"dst_0x101", VG_sRGBA_8888, 0x101, 4, 4},
    {"dst_0x4B", VG_sRGBA_8888, 0x4B, 4, 4},
    {"width_0", VG_sRGBA_8888, VG_sARGB_8888, 0, 4},
    {"width_minus1", VG_sRGBA_8888, VG_sARGB_8888, -1, 4},
    {"height_0", VG_A_8, VG_A_1, 4, 0},
    {"height_minus3", VG_A_8, VG_A_8, 4, -3},
};

class ConvertNothingTest : public RowTest<NothingRow> {};

ROW_TEST(ConvertNothingTest, LeavesTheDestination) {
  const NothingRow& row = GetParam();
  std::vector<u8> src(64, 0x3C);
  std::vector<u8> dst(64, 0xC3);
  pixelsConvert(dst.data(), row.dstFormat, 16, 0, 0, src.data(), row.srcFormat, 16, 0, 0, row.width, row.height, 1, 1);
  pixelsConvert(dst.data(), row.dstFormat, 16, 0, 0, src.data(), row.srcFormat, 16, 0, 0, row.width, row.height, 0, 0);
  EXPECT_EQ(dst, std::vector<u8>(64, 0xC3));
}

INSTANTIATE_ROWS(Cases, ConvertNothingTest, kNothingRows);

}  // namespace
