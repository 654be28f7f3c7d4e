// Sources of 16 bits per pixel: the 565, 5551, 4444 and 1555 families. They
// are sRGB and never premultiplied; each channel is taken out with its shift
// and width and widened to 8 bits where the destination needs 8-bit values.
#include <cstring>

#include "pixels/pixel_convert_rows.h"
#include "pixels/pixel_formats.h"
#include "utils/cpu_features.h"

namespace {

// The channels of a 16-bit word, each as (word >> shift) & mask.
struct Word16Channels {
  i32 shift[4];  // red, green, blue, alpha
  u32 mask[4];   // 0 for an absent channel
  i32 bits[4];
  u32 widen[4];  // channelDepthTable multiplier to 8 bits

  explicit Word16Channels(const PixelFormatDescriptor& s)
      : shift{s.redShift, s.greenShift, s.blueShift, s.alphaShift},
        mask{},
        bits{s.redBits, s.greenBits, s.blueBits, s.alphaBits},
        widen{} {
    for (i32 c = 0; c < 4; ++c) {
      mask[c] = bits[c] > 0 ? (1u << bits[c]) - 1u : 0u;
      widen[c] = bits[c] > 0 ? channelDepthTable[7][bits[c] - 1] : 0u;
    }
  }

  u32 raw(u32 w, i32 c) const { return (w >> shift[c]) & mask[c]; }
  // The channel widened to 8 bits; an absent alpha reads as 255.
  u32 wide(u32 w, i32 c) const {
    if (c == 3 && bits[3] == 0) return 255u;
    return (raw(w, c) * widen[c]) >> 8;
  }
  // Luminance of the widened, linearised colour.
  u32 luminance(u32 w) const {
    return colorLuminance8(srgbToLinearTable[wide(w, 0)], srgbToLinearTable[wide(w, 1)], srgbToLinearTable[wide(w, 2)]);
  }
};

// A 16-bit source into a 1-, 4- or 8-bit destination.
template <i32 kDstBits>
void from16ToSmall(const PixelConvertJob& job, const Word16Channels& in) {
  const PixelFormatDescriptor& d = *job.dstDesc;
  const i32 toAlpha = (d.flags & kPixelFormatHasAlpha) != 0;
  if constexpr (kDstBits == 1) {
    // A 1-bit source alpha is 0 or 255 already: it is not dithered.
    if (job.dither && (!toAlpha || in.bits[3] != 1)) {
      pixelRowsConvert<16, 1>(job, [=](u32 w, i32 i, const DitherRow& dr) -> u32 {
        return dr.forward(i) < (toAlpha ? in.wide(w, 3) : in.luminance(w));
      });
    } else {
      pixelRowsConvert<16, 1>(job, [=](u32 w, i32, const DitherRow&) -> u32 {
        return (toAlpha ? in.wide(w, 3) : in.luminance(w)) >> 7;
      });
    }
  } else if constexpr (kDstBits == 4) {
    pixelRowsConvert<16, 4>(job, [=](u32 w, i32, const DitherRow&) -> u32 { return in.wide(w, 3) >> 4; });
  } else {
    const i32 toSrgb = (d.flags & kPixelFormatLinear) == 0;
    pixelRowsConvert<16, 8>(job, [=](u32 w, i32, const DitherRow&) -> u32 {
      if (toAlpha) return in.wide(w, 3);
      const u32 y = in.luminance(w);
      return toSrgb ? linearToSrgbTable[y] : y;
    });
  }
}

// Between two different 16-bit formats.
void from16To16(const PixelConvertJob& job, const Word16Channels& in) {
  const Word16Channels out(*job.dstDesc);
  if (!job.dither) {
    // Each channel straight from its width to the destination's.
    u32 mult[4] = {};
    for (i32 c = 0; c < 4; ++c)
      if (in.bits[c] > 0 && out.bits[c] > 0) mult[c] = channelDepthTable[out.bits[c] - 1][in.bits[c] - 1];
    const u32 alphaFill = in.bits[3] == 0 ? out.mask[3] << out.shift[3] : 0u;
    pixelRowsConvert<16, 16>(job, [=](u32 w, i32, const DitherRow&) -> u32 {
      u32 r = alphaFill;
      for (i32 c = 0; c < 4; ++c) r |= ((in.raw(w, c) * mult[c]) >> 8) << out.shift[c];
      return r;
    });
    return;
  }
  pixelRowsConvert<16, 16>(job, [=](u32 w, i32 i, const DitherRow& dr) -> u32 {
    u32 r = 0;
    for (i32 c = 0; c < 3; ++c) {
      u32 v = in.wide(w, c);
      if (out.bits[c] < in.bits[c]) v = minOf(255u, v + (dr.noiseAt(c, i) >> out.bits[c]));
      r |= (channelDepthConvert(v, out.bits[c], 8)) << out.shift[c];
    }
    if (out.bits[3] > 0) {
      u32 a = in.wide(w, 3);
      if (out.bits[3] < in.bits[3]) {
        const u32 t = dr.backward(i);
        a = out.bits[3] == 1 ? (t < a ? 255u : 0u) : minOf(255u, a + (t >> out.bits[3]));
      }
      r |= channelDepthConvert(a, out.bits[3], 8) << out.shift[3];
    }
    return r;
  });
}

// A 16-bit source into 32 bits: widened, linearised for a linear
// destination, premultiplied for a premultiplied one. The alpha (255 when
// the source has none) goes to the destination's alpha byte, X byte too.
template <bool kLinear, bool kPremultiplied>
void from16To32(const PixelConvertJob& job, const Word16Channels& in) {
  const PixelFormatDescriptor& d = *job.dstDesc;
  const WordOrder outOrder = wordOrderOf(d);
  const i32 vector = cpuHasAvx2();
  const u32 steps = (kLinear ? kConvertStepToLinear : 0u) | (kPremultiplied ? kConvertStepPremultiply : 0u);
  const PixelFormatDescriptor& s = *job.srcDesc;
  const PixelShifts outShifts = pixelShiftsOf(d);
  const ptrdiff_t dstByte = static_cast<ptrdiff_t>(job.dx) * 4, srcByte = static_cast<ptrdiff_t>(job.sx) * 2;
  const i32 width = job.width;
  const auto prefix = [=, &s](u8* dRow, const u8* sRow) -> i32 {
    return vector ? pixelRow16To32Avx2(dRow + dstByte, sRow + srcByte, width, s, outShifts, steps) : 0;
  };
  pixelRowsConvert<16, 32>(
      job,
      [=](u32 w, i32, const DitherRow&) -> u32 {
        u32 r = in.wide(w, 0), g = in.wide(w, 1), b = in.wide(w, 2);
        const u32 a = in.wide(w, 3);
        if constexpr (kLinear) {
          colorChannelsApply(&r, &g, &b, [](u32 v) { return srgbToLinearTable[v]; });
        }
        if constexpr (kPremultiplied) {
          colorChannelsApply(&r, &g, &b, [a](u32 v) { return colorPremultiply8(v, a); });
        }
        return wordPack(r, g, b, a, outOrder);
      },
      prefix);
}

}  // namespace

void pixelsConvertFrom16(const PixelConvertJob& job) {
  const Word16Channels in(*job.srcDesc);
  const i32 flags = job.dstDesc->flags;
  switch (job.dstDesc->bitsPerPixel) {
    case 1:
      from16ToSmall<1>(job, in);
      break;
    case 4:
      from16ToSmall<4>(job, in);
      break;
    case 8:
      from16ToSmall<8>(job, in);
      break;
    case 16:
      from16To16(job, in);
      break;
    case 32: {
      const i32 linear = (flags & kPixelFormatLinear) != 0;
      const i32 premultiplied = (flags & kPixelFormatPremultiplied) != 0;
      if (linear) {
        if (premultiplied)
          from16To32<true, true>(job, in);
        else
          from16To32<true, false>(job, in);
      } else {
        if (premultiplied)
          from16To32<false, true>(job, in);
        else
          from16To32<false, false>(job, in);
      }
      break;
    }
    default:
      break;
  }
}
