// Sources of 32 bits per pixel: the twenty 8888 formats. Red, green, blue
// and alpha are bytes at the source's shifts; alpha reads as 255 when the
// source has none (an X byte is never alpha here). Colours are divided by
// alpha, moved between colour spaces and multiplied again only where the two
// formats differ in those respects.
#include <cstring>

#include "pixels/pixel_convert_rows.h"
#include "pixels/pixel_formats.h"
#include "utils/cpu_features.h"

namespace {

// The channels of a source word.
struct Channels8 {
  u32 r, g, b, a;
};

// How a source's words are read.
struct Word32Channels {
  i32 rs, gs, bs, as;
  i32 hasAlpha;
  WordOrder order;

  explicit Word32Channels(const PixelFormatDescriptor& s)
      : rs(s.redShift),
        gs(s.greenShift),
        bs(s.blueShift),
        as(s.alphaShift),
        hasAlpha((s.flags & kPixelFormatHasAlpha) != 0),
        order(wordOrderOf(s)) {}

  Channels8 read(u32 w) const {
    const u32 c = wordToRgba(w, order);
    return {c >> 24, (c >> 16) & 0xFFu, (c >> 8) & 0xFFu, hasAlpha ? c & 0xFFu : 255u};
  }
  u32 alpha(u32 w) const { return hasAlpha ? (w >> as) & 0xFFu : 255u; }
};

// Luminance of a source word (linear 8-bit); a premultiplied source with
// alpha 0 gives 0 through the unpremultiply table's entry 0.
inline u32 word32Luminance(const Word32Channels& in, i32 premultiplied, i32 linear, u32 w) {
  const Channels8 c = in.read(w);
  const u32 a = c.a;
  u32 r = c.r, g = c.g, b = c.b;
  if (premultiplied) {
    colorChannelsApply(&r, &g, &b, [a](u32 v) { return colorUnpremultiply8(v, a); });
  }
  if (!linear) {
    colorChannelsApply(&r, &g, &b, [](u32 v) { return srgbToLinearTable[v]; });
  }
  return colorLuminance8(r, g, b);
}

// A 32-bit source into a 1-, 4- or 8-bit destination.
template <i32 kDstBits>
void from32ToSmall(const PixelConvertJob& job, const Word32Channels& in) {
  const PixelFormatDescriptor& s = *job.srcDesc;
  const PixelFormatDescriptor& d = *job.dstDesc;
  const i32 premultiplied = (s.flags & kPixelFormatPremultiplied) != 0;
  const i32 linear = (s.flags & kPixelFormatLinear) != 0;
  const i32 toAlpha = (d.flags & kPixelFormatHasAlpha) != 0;
  if constexpr (kDstBits == 1) {
    if (job.dither) {
      pixelRowsConvert<32, 1>(job, [=](u32 w, i32 i, const DitherRow& dr) -> u32 {
        return dr.forward(i) < (toAlpha ? in.alpha(w) : word32Luminance(in, premultiplied, linear, w));
      });
    } else if (toAlpha) {
      // From a byte boundary, eight alpha bits at a time.
      const i32 vector = in.hasAlpha && (job.dx & 7) == 0 && cpuHasAvx2();
      const ptrdiff_t dstByte = job.dx >> 3, srcByte = static_cast<ptrdiff_t>(job.sx) * 4;
      const i32 width = job.width, alphaShift = in.as;
      pixelRowsConvert<32, 1>(
          job, [=](u32 w, i32, const DitherRow&) -> u32 { return in.alpha(w) >> 7; },
          [=](u8* d, const u8* s) -> i32 {
            return vector ? pixelRow32ToA1Avx2(d + dstByte, s + srcByte, width, alphaShift) : 0;
          });
    } else {
      pixelRowsConvert<32, 1>(job, [=](u32 w, i32, const DitherRow&) -> u32 {
        return word32Luminance(in, premultiplied, linear, w) >> 7;
      });
    }
  } else if constexpr (kDstBits == 4) {
    const u32 ditherOn = job.dither ? 1u : 0u;
    pixelRowsConvert<32, 4>(job, [=](u32 w, i32 i, const DitherRow& dr) -> u32 {
      return channel8To4Table[minOf(255u, in.alpha(w) + ((dr.forward(i) >> 4) & (0u - ditherOn)))];
    });
  } else if (toAlpha) {
    pixelRowsConvert<32, 8>(job, [=](u32 w, i32, const DitherRow&) -> u32 { return in.alpha(w); });
  } else {
    const i32 toSrgb = (d.flags & kPixelFormatLinear) == 0;
    pixelRowsConvert<32, 8>(job, [=](u32 w, i32, const DitherRow&) -> u32 {
      const u32 y = word32Luminance(in, premultiplied, linear, w);
      return toSrgb ? linearToSrgbTable[y] : y;
    });
  }
}

// A 32-bit source into a 16-bit destination: straight sRGB colour (divided
// by alpha from a premultiplied source, made sRGB from a linear one), each
// channel narrowed to its width, with the dither's share first when asked.
// A premultiplied source with alpha 0 is the word 0.
template <bool kDither>
void from32To16(const PixelConvertJob& job, const Word32Channels& in) {
  const PixelFormatDescriptor& d = *job.dstDesc;
  const i32 sf = job.srcDesc->flags;
  const i32 unpremultiply = (sf & kPixelFormatPremultiplied) != 0;
  const i32 toSrgb = (sf & kPixelFormatLinear) != 0;
  const i32 rBits = d.redBits, gBits = d.greenBits, bBits = d.blueBits, aBits = d.alphaBits;
  const i32 rs = d.redShift, gs = d.greenShift, bs = d.blueShift, as = d.alphaShift;
  const i32 vector = !kDither && cpuHasAvx2();
  const u32 steps = (unpremultiply ? kConvertStepUnpremultiply : 0u) | (toSrgb ? kConvertStepToSrgb : 0u);
  const PixelShifts inShifts = {in.rs, in.gs, in.bs, in.as};
  const ptrdiff_t dstByte = static_cast<ptrdiff_t>(job.dx) * 2, srcByte = static_cast<ptrdiff_t>(job.sx) * 4;
  const i32 width = job.width, inHasAlpha = in.hasAlpha;
  const auto prefix = [=](u8* dRow, const u8* sRow) -> i32 {
    return vector ? pixelRow32To16Avx2(dRow + dstByte, sRow + srcByte, width, inShifts, inHasAlpha, d, steps) : 0;
  };
  pixelRowsConvert<32, 16>(
      job,
      [=](u32 w, i32 i, const DitherRow& dr) -> u32 {
        const Channels8 c = in.read(w);
        u32 r = c.r, g = c.g, b = c.b, a = c.a;
        if (unpremultiply) {
          if (a == 0) return 0;
          colorChannelsApply(&r, &g, &b, [a](u32 v) { return colorUnpremultiply8(v, a); });
        }
        if (toSrgb) {
          r = linearToSrgbTable[r];
          g = linearToSrgbTable[g];
          b = linearToSrgbTable[b];
        }
        if constexpr (kDither) {
          r = minOf(255u, r + (dr.noiseAt(0, i) >> rBits));
          g = minOf(255u, g + (dr.noiseAt(1, i) >> gBits));
          b = minOf(255u, b + (dr.noiseAt(2, i) >> bBits));
          const u32 t = dr.backward(i);
          a = aBits == 1 ? (t < a ? 255u : 0u) : minOf(255u, a + (t >> aBits));
        }
        u32 out = ((r >> (8 - rBits)) << rs) | ((g >> (8 - gBits)) << gs) | ((b >> (8 - bBits)) << bs);
        if (aBits > 0) out |= (a >> (8 - aBits)) << as;
        return out;
      },
      prefix);
}

// Between 32-bit formats, pixel by pixel. Alpha passes only when both
// formats have it (else the destination's fourth byte is 255); where the
// formats differ in colour space or premultiplication, colours are divided
// by alpha, moved to the destination's colour space and multiplied again.
// Dividing or multiplying by 255 changes nothing, so the steps whose alpha
// is always 255 are left out. The steps are fixed for a call, so the
// per-pixel tests on them always go the same way.
void from32To32(const PixelConvertJob& job, const Word32Channels& in) {
  const PixelFormatDescriptor& d = *job.dstDesc;
  const i32 sf = job.srcDesc->flags;
  const i32 df = d.flags;
  const i32 keepAlpha = (sf & df & kPixelFormatHasAlpha) != 0;
  const i32 differ = ((sf ^ df) & (kPixelFormatLinear | kPixelFormatPremultiplied)) != 0;
  const i32 unpremultiply = differ && keepAlpha && (sf & kPixelFormatPremultiplied) != 0;
  const i32 premultiply = differ && keepAlpha && (df & kPixelFormatPremultiplied) != 0;
  const i32 spaceChange = ((sf ^ df) & kPixelFormatLinear) != 0;
  const i32 toLinear = spaceChange && (df & kPixelFormatLinear) != 0;
  const u32* table = !spaceChange ? nullptr : toLinear ? srgbToLinearTable : linearToSrgbTable;
  const u32 steps = (unpremultiply ? kConvertStepUnpremultiply : 0u) |
                    (spaceChange ? (toLinear ? kConvertStepToLinear : kConvertStepToSrgb) : 0u) |
                    (premultiply ? kConvertStepPremultiply : 0u) | (keepAlpha ? kConvertStepKeepAlpha : 0u);

  const WordOrder outOrder = wordOrderOf(d);
  const i32 vector = cpuHasAvx2();
  const PixelShifts inShifts = {in.rs, in.gs, in.bs, in.as};
  const PixelShifts outShifts = pixelShiftsOf(d);
  const ptrdiff_t dstByte = static_cast<ptrdiff_t>(job.dx) * 4, srcByte = static_cast<ptrdiff_t>(job.sx) * 4;
  const i32 width = job.width;
  const auto prefix = [=](u8* dRow, const u8* sRow) -> i32 {
    return vector ? pixelRow32To32Avx2(dRow + dstByte, sRow + srcByte, width, inShifts, outShifts, steps) : 0;
  };
  if (unpremultiply && spaceChange && !premultiply) {
    // Dividing by alpha and changing the colour space in one lookup.
    const u8* fused = unpremultiplyColorSpaceTable[toLinear ? 0 : 1];
    pixelRowsConvert<32, 32>(
        job,
        [=](u32 w, i32, const DitherRow&) -> u32 {
          const Channels8 c = in.read(w);
          const u8* row = fused + (c.a << 8);
          return wordPack(row[c.r], row[c.g], row[c.b], c.a, outOrder);
        },
        prefix);
    return;
  }
  // The commonest step sets with the steps fixed at compile time, which
  // takes the tests and the unused steps out of the per-pixel code.
  const auto fixedSteps = [&]<u32 kSteps>() {
    pixelRowsConvert<32, 32>(
        job,
        [=](u32 w, i32, const DitherRow&) -> u32 {
          const Channels8 c = in.read(w);
          const u32 a = (kSteps & kConvertStepKeepAlpha) ? c.a : 255u;
          u32 r = c.r, g = c.g, b = c.b;
          if constexpr ((kSteps & kConvertStepUnpremultiply) != 0) {
            colorChannelsApply(&r, &g, &b, [a](u32 v) { return colorUnpremultiply8(v, a); });
          }
          if constexpr ((kSteps & kConvertStepPremultiply) != 0) {
            colorChannelsApply(&r, &g, &b, [a](u32 v) { return colorPremultiply8(v, a); });
          }
          return wordPack(r, g, b, a, outOrder);
        },
        prefix);
  };
  switch (steps) {
    case 0:
      fixedSteps.template operator()<0>();
      return;
    case kConvertStepKeepAlpha:
      fixedSteps.template operator()<kConvertStepKeepAlpha>();
      return;
    case kConvertStepKeepAlpha | kConvertStepUnpremultiply:
      fixedSteps.template operator()<kConvertStepKeepAlpha | kConvertStepUnpremultiply>();
      return;
    case kConvertStepKeepAlpha | kConvertStepPremultiply:
      fixedSteps.template operator()<kConvertStepKeepAlpha | kConvertStepPremultiply>();
      return;
    default:
      break;
  }
  pixelRowsConvert<32, 32>(
      job,
      [=](u32 w, i32, const DitherRow&) -> u32 {
        const Channels8 c = in.read(w);
        const u32 a = keepAlpha ? c.a : 255u;
        u32 r = c.r, g = c.g, b = c.b;
        if (unpremultiply) {
          colorChannelsApply(&r, &g, &b, [a](u32 v) { return colorUnpremultiply8(v, a); });
        }
        if (table != nullptr) {
          colorChannelsApply(&r, &g, &b, [table](u32 v) { return table[v]; });
        }
        if (premultiply) {
          colorChannelsApply(&r, &g, &b, [a](u32 v) { return colorPremultiply8(v, a); });
        }
        return wordPack(r, g, b, a, outOrder);
      },
      prefix);
}

}  // namespace

void pixelsConvertFrom32(const PixelConvertJob& job) {
  const Word32Channels in(*job.srcDesc);
  switch (job.dstDesc->bitsPerPixel) {
    case 1:
      from32ToSmall<1>(job, in);
      break;
    case 4:
      from32ToSmall<4>(job, in);
      break;
    case 8:
      from32ToSmall<8>(job, in);
      break;
    case 16:
      if (job.dither)
        from32To16<true>(job, in);
      else
        from32To16<false>(job, in);
      break;
    case 32:
      from32To32(job, in);
      break;
    default:
      break;
  }
}
