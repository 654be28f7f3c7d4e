// Sources of at most one byte per pixel: VG_BW_1, VG_A_1, VG_A_4, VG_A_8,
// VG_sL_8 and VG_lL_8. Each reads as a grey with alpha (an alpha-only format
// as white with its alpha, a luminance format as an opaque grey), so a
// source value has at most 256 outcomes: without dithering every pixel is a
// lookup in a table of destination values built for the call. The dithered
// pairs add the row's dither value to the same grey and alpha.
#include <cstring>

#include "pixels/pixel_convert_rows.h"
#include "pixels/pixel_formats.h"

namespace {

// What a source value reads as: its grey in sRGB and in linear terms, and
// its alpha.
struct GreyAlpha {
  u32 grey;
  u32 greyLinear;
  u32 alpha;
};

GreyAlpha greyAlphaOf(const PixelFormatDescriptor& s, u32 v) {
  if (s.flags & kPixelFormatHasAlpha) {
    const u32 alpha = s.bitsPerPixel == 1 ? (v ? 255u : 0u) : s.bitsPerPixel == 4 ? v * 17u : v;
    return {255u, 255u, alpha};
  }
  if (s.bitsPerPixel == 1) {
    const u32 grey = v ? 255u : 0u;
    return {grey, grey, 255u};
  }
  if (s.flags & kPixelFormatLinear) return {linearToSrgbTable[v], v, 255u};
  return {v, srgbToLinearTable[v], 255u};
}

// The narrowing of an 8-bit channel to `bits` bits: its top bits.
inline u32 channelNarrow(u32 v, i32 bits) { return v >> (8 - bits); }

// A 16-bit word from 8-bit sRGB grey and alpha, each channel narrowed.
inline u32 word16Of(const PixelFormatDescriptor& d, u32 red, u32 green, u32 blue, u32 alpha) {
  u32 w = (channelNarrow(red, d.redBits) << d.redShift) | (channelNarrow(green, d.greenBits) << d.greenShift) |
          (channelNarrow(blue, d.blueBits) << d.blueShift);
  if (d.alphaBits > 0) w |= channelNarrow(alpha, d.alphaBits) << d.alphaShift;
  return w;
}

// The destination value of one source value, without dithering.
u32 greyAlphaStore(const PixelFormatDescriptor& d, const GreyAlpha& p) {
  const i32 hasAlpha = (d.flags & kPixelFormatHasAlpha) != 0;
  const i32 linear = (d.flags & kPixelFormatLinear) != 0;
  switch (d.bitsPerPixel) {
    case 1:
      return (hasAlpha ? p.alpha : p.greyLinear) >> 7;
    case 4:
      return channel8To4Table[p.alpha];
    case 8:
      return hasAlpha ? p.alpha : linear ? p.greyLinear : p.grey;
    case 16:
      return word16Of(d, p.grey, p.grey, p.grey, p.alpha);
    default: {
      u32 g = linear ? p.greyLinear : p.grey;
      if (d.flags & kPixelFormatPremultiplied) g = colorPremultiply8(g, p.alpha);
      return (g << d.redShift) | (g << d.greenShift) | (g << d.blueShift) | (p.alpha << d.alphaShift);
    }
  }
}

// Whether the pair narrows a channel with dithering: 4- and 8-bit sources
// into 1-bit and 16-bit destinations, and VG_A_8 into VG_A_4. (The 1-bit
// sources hold only 0 and 255, which need no dither; VG_A_4 into VG_A_4 is a
// copy.)
i32 bytesPairDithers(const PixelFormatDescriptor& s, const PixelFormatDescriptor& d) {
  if (s.bitsPerPixel == 1) return 0;
  if (d.bitsPerPixel == 1 || d.bitsPerPixel == 16) return 1;
  return d.bitsPerPixel == 4 && s.bitsPerPixel == 8 && (s.flags & kPixelFormatHasAlpha) != 0;
}

// A channel with the dither threshold's share added, narrowed.
inline u32 channelDither(u32 v, u32 threshold, i32 bits) {
  return channelNarrow(minOf(255u, v + (threshold >> bits)), bits);
}

template <i32 kSrcBits>
void bytesConvertFrom(const PixelConvertJob& job) {
  const PixelFormatDescriptor& s = *job.srcDesc;
  const PixelFormatDescriptor& d = *job.dstDesc;
  constexpr u32 kValues = 1u << kSrcBits;
  GreyAlpha read[kValues];
  for (u32 v = 0; v < kValues; ++v) read[v] = greyAlphaOf(s, v);

  if (job.dither && bytesPairDithers(s, d)) {
    pixelConvertWithDstBits(d.bitsPerPixel, [&]<i32 kDstBits>() {
      if constexpr (kDstBits == 1) {
        const i32 byAlpha = (d.flags & kPixelFormatHasAlpha) != 0;
        pixelRowsConvert<kSrcBits, 1>(job, [=](u32 v, i32 i, const DitherRow& dr) -> u32 {
          return dr.forward(i) < (byAlpha ? read[v].alpha : read[v].greyLinear);
        });
      } else if constexpr (kDstBits == 4) {
        pixelRowsConvert<kSrcBits, 4>(job, [=](u32 v, i32 i, const DitherRow& dr) -> u32 {
          return channel8To4Table[minOf(255u, read[v].alpha + (dr.forward(i) >> 4))];
        });
      } else if constexpr (kDstBits == 16) {
        // VG_A_4 takes its threshold from the forward column, the 8-bit
        // formats from the backward one.
        const i32 alphaBits = d.alphaBits;
        pixelRowsConvert<kSrcBits, 16>(job, [=](u32 v, i32 i, const DitherRow& dr) -> u32 {
          const u32 t = kSrcBits == 4 ? dr.forward(i) : dr.backward(i);
          const u32 g = read[v].grey;
          u32 w = (channelDither(g, t, d.redBits) << d.redShift) | (channelDither(g, t, d.greenBits) << d.greenShift) |
                  (channelDither(g, t, d.blueBits) << d.blueShift);
          if (alphaBits > 0) w |= channelDither(read[v].alpha, t, alphaBits) << d.alphaShift;
          return w;
        });
      }
    });
    return;
  }

  u32 table[kValues];
  for (u32 v = 0; v < kValues; ++v) table[v] = greyAlphaStore(d, read[v]);
  pixelConvertWithDstBits(d.bitsPerPixel, [&]<i32 kDstBits>() {
    pixelRowsConvert<kSrcBits, kDstBits>(job, [=](u32 v, i32, const DitherRow&) -> u32 { return table[v]; });
  });
}

}  // namespace

void pixelsConvertFromBytes(const PixelConvertJob& job) {
  switch (job.srcDesc->bitsPerPixel) {
    case 1:
      bytesConvertFrom<1>(job);
      break;
    case 4:
      bytesConvertFrom<4>(job);
      break;
    case 8:
      bytesConvertFrom<8>(job);
      break;
    default:
      break;
  }
}
