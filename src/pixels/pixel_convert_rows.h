// The machinery the pixel converter's families share: one conversion call as
// a record, the addressing of pixels of every storage layout, the dither
// values of a row, and the row loop that every family runs its per-pixel
// rule through. Internal to the converter.
#pragma once

#include <cstddef>
#include <cstring>

#include "pixels/pixel_formats.h"
#include "utils/numeric.h"

// One pixelsConvert call, its formats resolved to descriptors.
struct PixelConvertJob {
  const PixelFormatDescriptor* srcDesc;
  const PixelFormatDescriptor* dstDesc;
  i32 srcFormat;
  i32 dstFormat;
  const u8* src;
  ptrdiff_t srcStride;
  i32 sx;
  i32 sy;
  u8* dst;
  ptrdiff_t dstStride;
  i32 dx;
  i32 dy;
  i32 width;
  i32 height;
  i32 dither;
  i32 sourceIsInternal;
};

// Row j of the rectangle on either side: row y starts at base + y * stride,
// computed in 64 bits, so a stride that is no whole number of pixels or is
// negative addresses exactly the bytes it names.
inline const u8* pixelConvertSrcRow(const PixelConvertJob& job, i32 j) {
  return job.src + (static_cast<ptrdiff_t>(job.sy) + j) * job.srcStride;
}
inline u8* pixelConvertDstRow(const PixelConvertJob& job, i32 j) {
  return job.dst + (static_cast<ptrdiff_t>(job.dy) + j) * job.dstStride;
}

// Pixel x of a row of kBits-bit pixels. 16- and 32-bit words may sit at any
// byte (the stride need not keep them aligned), so they move through memcpy,
// which compiles to plain loads and stores.
// Applies one channel rule to red, green and blue alike.
template <class Rule>
inline void colorChannelsApply(u32* r, u32* g, u32* b, const Rule& rule) {
  *r = rule(*r);
  *g = rule(*g);
  *b = rule(*b);
}

template <i32 kBits>
inline u32 pixelLoad(const u8* row, i32 x) {
  if constexpr (kBits == 32) {
    u32 w;
    std::memcpy(&w, row + static_cast<ptrdiff_t>(x) * 4, 4);
    return w;
  } else if constexpr (kBits == 16) {
    u16 w;
    std::memcpy(&w, row + static_cast<ptrdiff_t>(x) * 2, 2);
    return w;
  } else if constexpr (kBits == 8) {
    return row[x];
  } else if constexpr (kBits == 4) {
    return (row[x >> 1] >> ((x & 1) * 4)) & 15u;
  } else {
    static_assert(kBits == 1);
    return (row[x >> 3] >> (x & 7)) & 1u;
  }
}

template <i32 kBits>
inline void pixelStore(u8* row, i32 x, u32 value) {
  if constexpr (kBits == 32) {
    std::memcpy(row + static_cast<ptrdiff_t>(x) * 4, &value, 4);
  } else if constexpr (kBits == 16) {
    const u16 w = static_cast<u16>(value);
    std::memcpy(row + static_cast<ptrdiff_t>(x) * 2, &w, 2);
  } else {
    static_assert(kBits == 8);
    row[x] = static_cast<u8>(value);
  }
}

// The dither values of one row. The matrix row counts the rows still to do
// (the current one included); the forward column is the pixel index, the
// backward column and the noise column count from the right edge.
struct DitherRow {
  const u8* matrix;
  const u8* noise[3];  // red, green, blue
  i32 width;

  u32 forward(i32 i) const { return matrix[i & 15]; }
  u32 backward(i32 i) const { return matrix[(width - i) & 15]; }
  u32 noiseAt(i32 channel, i32 i) const { return noise[channel][(width - i) & 15]; }
};

inline DitherRow ditherRowOf(const PixelConvertJob& job, i32 j) {
  const i32 row = (job.height - j) & 15;
  return {ditherMatrix[row],
          {ditherNoiseTables[0][row], ditherNoiseTables[1][row], ditherNoiseTables[2][row]},
          job.width};
}

// One row from pixel index `first` on: pixel i of the source (at sx + i)
// through op into destination pixel dx + i. Destinations below a byte
// gather the pixels that share a byte and write it once, keeping the bits
// outside the rectangle.
template <i32 kSrcBits, i32 kDstBits, class Op>
inline void pixelRowConvert(u8* d, i32 dx, const u8* s, i32 sx, i32 first, i32 width, const DitherRow& dither,
                            const Op& op) {
  if constexpr (kDstBits >= 8) {
    for (i32 i = first; i < width; ++i) pixelStore<kDstBits>(d, dx + i, op(pixelLoad<kSrcBits>(s, sx + i), i, dither));
  } else {
    constexpr i32 kPerByte = 8 / kDstBits;
    constexpr u32 kFieldMask = (1u << kDstBits) - 1u;
    i32 i = first;
    while (i < width) {
      const i32 x = dx + i;
      u8* byte = d + x / kPerByte;
      const i32 first = x % kPerByte;
      const i32 count = minOf(kPerByte - first, width - i);
      u32 bits = 0;
      u32 mask = 0;
      for (i32 k = 0; k < count; ++k) {
        const i32 shift = (first + k) * kDstBits;
        bits |= (op(pixelLoad<kSrcBits>(s, sx + i + k), i + k, dither) & kFieldMask) << shift;
        mask |= kFieldMask << shift;
      }
      *byte = static_cast<u8>((*byte & ~mask) | bits);
      i += count;
    }
  }
}

// Every row of the rectangle through op, in order. A prefix converts the
// leading pixels of a row several at a time, with the same results as op:
// prefix(dstRow, srcRow) answers how many it did.
template <i32 kSrcBits, i32 kDstBits, class Op, class Prefix>
void pixelRowsConvert(const PixelConvertJob& job, const Op& rule, const Prefix& prefix) {
  // A private copy of the rule: the bytes stored through the row pointers
  // could alias the caller's object, which would make the compiler reload
  // its fields for every pixel; a local whose address never escapes stays
  // in registers.
  const Op op = rule;
  for (i32 j = 0; j < job.height; ++j) {
    const DitherRow dither = ditherRowOf(job, j);
    u8* d = pixelConvertDstRow(job, j);
    const u8* s = pixelConvertSrcRow(job, j);
    const i32 first = prefix(d, s);
    pixelRowConvert<kSrcBits, kDstBits>(d, job.dx, s, job.sx, first, job.width, dither, op);
  }
}

template <i32 kSrcBits, i32 kDstBits, class Op>
void pixelRowsConvert(const PixelConvertJob& job, const Op& op) {
  pixelRowsConvert<kSrcBits, kDstBits>(job, op, [](u8*, const u8*) -> i32 { return 0; });
}

// Runs f with the destination's bits per pixel as a compile-time constant.
template <class F>
inline void pixelConvertWithDstBits(i32 dstBits, const F& f) {
  switch (dstBits) {
    case 1:
      f.template operator()<1>();
      break;
    case 4:
      f.template operator()<4>();
      break;
    case 8:
      f.template operator()<8>();
      break;
    case 16:
      f.template operator()<16>();
      break;
    case 32:
      f.template operator()<32>();
      break;
    default:
      break;
  }
}

// Copies whole rows of `rowBytes` bytes starting at byte offsets srcOffset
// and dstOffset of each row.
void pixelRowsCopy(const PixelConvertJob& job, ptrdiff_t dstOffset, ptrdiff_t srcOffset, size_t rowBytes);

// The four channel orders of the 32-bit formats are one word (red, green,
// blue and the alpha or X byte from the top byte down) byte-swapped and/or
// turned by a byte, so per-pixel code moves whole words into that order
// with fixed shifts instead of shifting by a variable count per channel.
struct WordOrder {
  i32 swap;    // byte-swapped
  i32 rotate;  // turned right by one byte (after any swap)
};

inline WordOrder wordOrderOf(const PixelFormatDescriptor& d) {
  switch (d.orderCode) {
    case kPixelOrderArgb:
      return {0, 1};
    case kPixelOrderBgra:
      return {1, 1};
    case kPixelOrderAbgr:
      return {1, 0};
    default:
      return {0, 0};
  }
}

inline u32 wordToRgba(u32 w, WordOrder o) {
  if (o.swap) w = __builtin_bswap32(w);
  if (o.rotate) w = (w << 8) | (w >> 24);
  return w;
}

inline u32 wordFromRgba(u32 w, WordOrder o) {
  if (o.rotate) w = (w >> 8) | (w << 24);
  if (o.swap) w = __builtin_bswap32(w);
  return w;
}

// A word of the given order from 8-bit red, green, blue and alpha.
inline u32 wordPack(u32 r, u32 g, u32 b, u32 a, WordOrder o) {
  return wordFromRgba((r << 24) | (g << 16) | (b << 8) | a, o);
}

// The maximum value of a channel of `bits` bits at `shift`, 0 when absent.
inline u32 channelMaxAt(i32 bits, i32 shift) { return bits > 0 ? ((1u << bits) - 1u) << shift : 0u; }

// Every colour channel of a 16-bit format at its maximum.
inline u32 colorMax16(const PixelFormatDescriptor& d) {
  return channelMaxAt(d.redBits, d.redShift) | channelMaxAt(d.greenBits, d.greenShift) |
         channelMaxAt(d.blueBits, d.blueShift);
}

// Vector forms of the busiest pairs, for processors with AVX2 (the caller
// asks cpuHasAvx2). Each converts the first pixels of a row of `count`, a
// multiple of 8 of them, exactly as the per-pixel rules do, and answers how
// many. Shifts are the channel shifts of red, green, blue and alpha.
struct PixelShifts {
  i32 red, green, blue, alpha;
};
inline PixelShifts pixelShiftsOf(const PixelFormatDescriptor& d) {
  return {d.redShift, d.greenShift, d.blueShift, d.alphaShift};
}

// Steps of a 32-bit to 32-bit conversion, in the order they apply.
constexpr u32 kConvertStepUnpremultiply = 1;
constexpr u32 kConvertStepToLinear = 2;
constexpr u32 kConvertStepToSrgb = 4;
constexpr u32 kConvertStepPremultiply = 8;
constexpr u32 kConvertStepKeepAlpha = 16;  // both have alpha; else alpha is 255

i32 pixelRow32To32Avx2(u8* dst, const u8* src, i32 count, PixelShifts in, PixelShifts out, u32 steps);

// 16 bits (widths and shifts of `in`) to 32 bits, linearised and
// premultiplied as the steps say (kConvertStepToLinear, kConvertStepPremultiply).
i32 pixelRow16To32Avx2(u8* dst, const u8* src, i32 count, const PixelFormatDescriptor& in, PixelShifts out, u32 steps);

// 32 bits to 16 bits without dithering: unpremultiplied and made sRGB as the
// steps say (kConvertStepUnpremultiply, kConvertStepToSrgb).
i32 pixelRow32To16Avx2(u8* dst, const u8* src, i32 count, PixelShifts in, i32 inHasAlpha,
                       const PixelFormatDescriptor& out, u32 steps);

// 32 bits to VG_A_1 without dithering, from a destination bit at a byte
// boundary: a pixel's bit is the top bit of its alpha byte.
i32 pixelRow32ToA1Avx2(u8* dst, const u8* src, i32 count, i32 alphaShift);

// The families, one per source storage layout.
void pixelsConvertFromBytes(const PixelConvertJob& job);  // 1-, 4- and 8-bit sources
void pixelsConvertFrom16(const PixelConvertJob& job);
void pixelsConvertFrom32(const PixelConvertJob& job);
