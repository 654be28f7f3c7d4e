// Pixel format descriptors and the constant colour tables that every pixel
// conversion, sampler, filter and span filler of the library reads. All of it
// is built into the library as read-only data; nothing writes it at run time.
#pragma once

#include <cmath>

#include "utils/numeric.h"

// How one VGImageFormat lays out a pixel. Channel shifts are bit positions of
// the lowest bit of the channel inside the 16-bit or 32-bit pixel word.
// The X formats describe their unused byte as 8 alpha bits at the X position
// but without kPixelFormatHasAlpha: 32-bit code addresses that byte through
// alphaShift and lets the flag decide whether it means anything. The
// luminance formats describe their single channel through bitsPerPixel only.
struct PixelFormatDescriptor {
  i32 redShift;
  i32 greenShift;
  i32 blueShift;
  i32 alphaShift;
  i32 bitsPerPixel;  // 1, 4, 8, 16 or 32; 0 marks a slot that is no format
  i32 redBits;       // channel widths, 0 when the channel is absent
  i32 greenBits;
  i32 blueBits;
  i32 alphaBits;
  i32 orderCode;  // kPixelOrder*: channel order of the format family
  i32 flags;      // kPixelFormat* bits
};

// orderCode values. They are not the channel-order bits (6 and 7) of the
// format value, which run RGBA, ARGB, BGRA, ABGR.
constexpr i32 kPixelOrderRgba = 0;
constexpr i32 kPixelOrderAbgr = 1;
constexpr i32 kPixelOrderArgb = 2;
constexpr i32 kPixelOrderBgra = 3;

// flags bits; every test for these properties anywhere in the library reads
// them from here.
constexpr i32 kPixelFormatLinear = 1;         // linear colour space
constexpr i32 kPixelFormatPremultiplied = 2;  // colour premultiplied by alpha
constexpr i32 kPixelFormatHasAlpha = 4;       // alpha channel present

constexpr u32 kPixelFormatTableSize = 60;

// Four groups (one per channel order) of the 15 base formats. The 20 slots
// that are no format have every field 0 except the group's orderCode.
extern const PixelFormatDescriptor pixelFormatTable[kPixelFormatTableSize];

// The table index of a format value: (format & 15) + 15 * ((format >> 6) & 3).
// Only values made of a base format 0..14 and the channel-order bits map to
// a slot; anything else (negative, above 255, bit 4 or 5 set, base 15) gives
// -1, because the rule would alias it onto another format's slot.
inline i32 pixelFormatIndex(i32 format) {
  if (format < 0 || format > 0xFF || (format & 0x30) != 0 || (format & 15) == 15) return -1;
  return (format & 15) + 15 * ((format >> 6) & 3);
}

// The descriptor of a format value, or null when the value maps to no slot
// of the table. The 20 empty slots are returned as they are (bitsPerPixel 0),
// so a caller that needs a real format tests bitsPerPixel.
const PixelFormatDescriptor* pixelFormatDescriptor(i32 format);

// 8-bit colour-space tables, rounded to nearest from the OpenVG 1.1 curves.
extern const u32 linearToSrgbTable[256];
extern const u32 srgbToLinearTable[256];

// floor(255 * 2^23 / i), entry 0 is 0: (c * table[a]) >> 23 divides a
// premultiplied channel by alpha without a division. The 2048-entry table
// serves the 11-bit interpolated values of partly covered pixels.
extern const u32 unpremultiplyTable[256];
extern const u32 unpremultiplyTable2048[2048];

// Division by alpha and a change of colour space in one lookup: entry
// alpha * 256 + c of table 0 is srgbToLinearTable[colorUnpremultiply8(c,
// alpha)], of table 1 linearToSrgbTable[colorUnpremultiply8(c, alpha)]; 0
// for alpha 0 in both. Four zero bytes follow the last entry, so a 32-bit
// load at any entry (a vector gather of bytes) stays inside the table.
extern const u8 unpremultiplyColorSpaceTable[2][65536 + 4];

// [destination bits - 1][source bits - 1]: a source channel v becomes
// (v * entry) >> 8. Only the widths 1, 4, 5, 6 and 8 that formats use have
// entries; the pairs no conversion needs are 0.
extern const u32 channelDepthTable[8][8];

// Nearest 4-bit step of an 8-bit value.
extern const u8 channel8To4Table[256];

// [row][column] order-16 Bayer thresholds. 0 and 255 are moved to 1 and 254
// so that the test "threshold < v" is never true for 0 and always for 255.
extern const u8 ditherMatrix[16][16];

// [red, green, blue][row][column] noise; each table holds every value 0..255
// exactly once so that the added noise averages out over a 16x16 tile.
extern const u8 ditherNoiseTables[3][16][16];

// Bit position of a VGImageChannel in an RGBA-order 32-bit texel, indexed by
// channel - 2 (VG_BLUE 2 .. VG_RED 8); unused entries are 0.
extern const i32 lookupChannelShiftTable[7];

// ---------------------------------------------------------------------------
// Integer channel rules shared by every 8-bit conversion.

// Straight colour from a premultiplied channel. The colour is clamped to the
// alpha first, which keeps the result in 0..255 for inconsistent pixels;
// alpha 0 gives 0 because the table entry is 0.
inline u32 colorUnpremultiply8(u32 c, u32 a) { return (minOf(c, a) * unpremultiplyTable[a]) >> 23; }

// c * a / 255 rounded, without a division.
inline u32 colorPremultiply8(u32 c, u32 a) {
  u32 t = a * c + 128;
  return (t + (t >> 8)) >> 8;
}

// Luminance of 8-bit linear red, green and blue; the weights sum to 65536,
// so white stays 255.
inline u32 colorLuminance8(u32 r, u32 g, u32 b) { return (13933 * r + 46871 * g + 4732 * b) >> 16; }

// A channel of srcBits bits brought to dstBits bits (both in 1..8).
inline u32 channelDepthConvert(u32 v, i32 dstBits, i32 srcBits) {
  return (v * channelDepthTable[dstBits - 1][srcBits - 1]) >> 8;
}

// ---------------------------------------------------------------------------
// Float colour rules for colours given as floats (clear colour, paint colours,
// ramps, fill colours, filters). The powers are taken in double precision.

inline f32 colorSrgbToLinear(f32 x) {
  if (x <= 0.03928f) return x / 12.92f;
  return static_cast<f32>(std::pow((static_cast<double>(x) + 0.0556) / 1.0556, 2.4));
}

inline f32 colorLinearToSrgb(f32 x) {
  if (x <= 0.00304f) return 12.92f * x;
  return static_cast<f32>(1.0556 * std::pow(static_cast<double>(x), 1.0 / 2.4) - 0.0556);
}

// Luminance of linear float red, green and blue.
inline f32 colorLuminance(f32 r, f32 g, f32 b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// An application colour component clamped to [0, 1]; NaN counts as 0.
inline f32 colorClampUnit(f32 x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// A float component in [0, 1] as an n-bit channel (n in 1..8), to nearest.
// Values outside [0, 1] (and NaN, as 0) saturate to the channel's range.
inline u32 colorFloatToChannel(f32 x, i32 bits) {
  i32 top = (1 << bits) - 1;
  i32 v = floatFloorToInt32(x * static_cast<f32>(top) + 0.5f);
  return static_cast<u32>(clampTo(v, 0, top));
}

// pixelFormatTable index of the sRGB premultiplied 32-bit format of each
// channel order (kPixelOrder*, a format's orderCode): the form the multiply
// and stencil image fillers read ramps and colours in.
constexpr i32 kSrgbPremultipliedIndex[4] = {2, 47, 17, 32};
