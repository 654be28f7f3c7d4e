// Eight pixels at a time for the busiest conversions, on processors with
// AVX2. Every channel stays in a 32-bit lane and goes through the same
// integer steps and tables as the per-pixel rules (table lookups become
// gathers), so the words are the same as theirs.
#include <immintrin.h>

#include "pixels/pixel_convert_rows.h"
#include "pixels/pixel_formats.h"

namespace {

struct Lanes {
  __m256i red, green, blue, alpha;
};

// Shifts go through the per-lane forms with every lane's count the same:
// one instruction each, where a count from a vector register takes two.
__attribute__((target("avx2"))) inline __m256i laneShiftRight(__m256i v, i32 n) {
  return _mm256_srlv_epi32(v, _mm256_set1_epi32(n));
}
__attribute__((target("avx2"))) inline __m256i laneShiftLeft(__m256i v, i32 n) {
  return _mm256_sllv_epi32(v, _mm256_set1_epi32(n));
}

__attribute__((target("avx2"))) inline __m256i laneField(__m256i w, i32 shift, __m256i mask) {
  return _mm256_and_si256(laneShiftRight(w, shift), mask);
}

__attribute__((target("avx2"))) inline __m256i laneLookup(const u32* table, __m256i index) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
}

// The unpremultiplyTable entries of eight pixels whose alpha bytes are
// alphaBytes[0], [4], ..., [28]. Eight scalar loads beat a gather here.
__attribute__((target("avx2"))) inline __m256i laneReciprocals(const u8* alphaBytes) {
  const u32* t = unpremultiplyTable;
  return _mm256_setr_epi32(static_cast<int>(t[alphaBytes[0]]), static_cast<int>(t[alphaBytes[4]]),
                           static_cast<int>(t[alphaBytes[8]]), static_cast<int>(t[alphaBytes[12]]),
                           static_cast<int>(t[alphaBytes[16]]), static_cast<int>(t[alphaBytes[20]]),
                           static_cast<int>(t[alphaBytes[24]]), static_cast<int>(t[alphaBytes[28]]));
}

// (min(c, a) * unpremultiplyTable[a]) >> 23 for the three colours, the
// alpha bytes of the eight pixels at alphaBytes[0], [4], ..., [28]. The
// entry for 255 is 2^23, so eight opaque pixels keep their colours.
__attribute__((target("avx2"))) inline void lanesUnpremultiply(Lanes* p, const u8* alphaBytes) {
  const __m256i opaque = _mm256_cmpeq_epi32(p->alpha, _mm256_set1_epi32(255));
  if (_mm256_movemask_epi8(opaque) == -1) return;
  const __m256i t = laneReciprocals(alphaBytes);
  p->red = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_min_epu32(p->red, p->alpha), t), 23);
  p->green = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_min_epu32(p->green, p->alpha), t), 23);
  p->blue = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_min_epu32(p->blue, p->alpha), t), 23);
}

// Division by alpha and the change of colour space in one byte lookup per
// colour, at alpha * 256 + colour of a table of unpremultiplyColorSpaceTable.
__attribute__((target("avx2"))) inline void lanesUnpremultiplyToSpace(Lanes* p, const u8* bytes) {
  const int* table = reinterpret_cast<const int*>(bytes);
  const __m256i row = _mm256_slli_epi32(p->alpha, 8);
  const __m256i byte = _mm256_set1_epi32(255);
  p->red = _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_or_si256(row, p->red), 1), byte);
  p->green = _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_or_si256(row, p->green), 1), byte);
  p->blue = _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_or_si256(row, p->blue), 1), byte);
}

__attribute__((target("avx2"))) inline void lanesLookup(Lanes* p, const u32* table) {
  p->red = laneLookup(table, p->red);
  p->green = laneLookup(table, p->green);
  p->blue = laneLookup(table, p->blue);
}

// t = a * c + 128, (t + (t >> 8)) >> 8. The product of two bytes fits the
// low 16 bits of its lane, whose high half is 0 on both sides, so the
// 16-bit multiply gives the 32-bit product.
__attribute__((target("avx2"))) inline __m256i lanePremultiply(__m256i c, __m256i a) {
  const __m256i t = _mm256_add_epi32(_mm256_mullo_epi16(c, a), _mm256_set1_epi32(128));
  return _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8);
}

__attribute__((target("avx2"))) inline void lanesPremultiply(Lanes* p) {
  p->red = lanePremultiply(p->red, p->alpha);
  p->green = lanePremultiply(p->green, p->alpha);
  p->blue = lanePremultiply(p->blue, p->alpha);
}

// A channel mask of `bits` bits, and the multiplier that widens it to 8 bits.
__attribute__((target("avx2"))) inline __m256i laneMaskOf(i32 bits) {
  return _mm256_set1_epi32(static_cast<int>((1u << bits) - 1u));
}
__attribute__((target("avx2"))) inline __m256i laneWidenOf(i32 bits) {
  return _mm256_set1_epi32(static_cast<int>(channelDepthTable[7][bits - 1]));
}
// A channel times its widening multiplier is below 2^16 for every width
// (31 x 2106, 63 x 1037, 15 x 4352, 1 x 65280), so a 16-bit multiply serves.
__attribute__((target("avx2"))) inline __m256i laneWiden(__m256i v, __m256i m) {
  return _mm256_srli_epi32(_mm256_mullo_epi16(v, m), 8);
}

// How an 8-bit channel becomes a field of `bits` bits at `shift`: its top
// bits moved down, then up to the field. Made once per row, so the loop
// does not reload the descriptor (the stores could alias it).
struct LaneNarrowing {
  __m256i down, up;
};
__attribute__((target("avx2"))) inline LaneNarrowing laneNarrowingOf(i32 bits, i32 shift) {
  return {_mm256_set1_epi32(8 - bits), _mm256_set1_epi32(shift)};
}
__attribute__((target("avx2"))) inline __m256i laneNarrow(__m256i v, LaneNarrowing n) {
  return _mm256_sllv_epi32(_mm256_srlv_epi32(v, n.down), n.up);
}

__attribute__((target("avx2"))) inline __m256i lanesPack32(const Lanes& p, PixelShifts out) {
  const __m256i rg = _mm256_or_si256(laneShiftLeft(p.red, out.red), laneShiftLeft(p.green, out.green));
  const __m256i ba = _mm256_or_si256(laneShiftLeft(p.blue, out.blue), laneShiftLeft(p.alpha, out.alpha));
  return _mm256_or_si256(rg, ba);
}

}  // namespace

__attribute__((target("avx2"))) i32 pixelRow32To32Avx2(u8* dst, const u8* src, i32 count, PixelShifts in,
                                                       PixelShifts out, u32 steps) {
  const __m256i byte = _mm256_set1_epi32(255);
  i32 i = 0;
  const u32 spaceSteps = kConvertStepToLinear | kConvertStepToSrgb;
  if ((steps & (kConvertStepUnpremultiply | kConvertStepPremultiply)) == kConvertStepUnpremultiply &&
      (steps & spaceSteps) != 0) {
    // Premultiplied into straight colour of the other colour space: its own
    // loop, so that the general one below keeps its code.
    const u8* table = unpremultiplyColorSpaceTable[(steps & kConvertStepToLinear) ? 0 : 1];
    for (; i + 8 <= count; i += 8) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + static_cast<ptrdiff_t>(i) * 4));
      Lanes p = {laneField(w, in.red, byte), laneField(w, in.green, byte), laneField(w, in.blue, byte),
                 laneField(w, in.alpha, byte)};
      lanesUnpremultiplyToSpace(&p, table);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + static_cast<ptrdiff_t>(i) * 4), lanesPack32(p, out));
    }
    return i;
  }
  for (; i + 8 <= count; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + static_cast<ptrdiff_t>(i) * 4));
    Lanes p = {laneField(w, in.red, byte), laneField(w, in.green, byte), laneField(w, in.blue, byte),
               (steps & kConvertStepKeepAlpha) ? laneField(w, in.alpha, byte) : byte};
    if (steps & kConvertStepUnpremultiply)
      lanesUnpremultiply(&p, src + static_cast<ptrdiff_t>(i) * 4 + (in.alpha >> 3));
    if (steps & kConvertStepToLinear) lanesLookup(&p, srgbToLinearTable);
    if (steps & kConvertStepToSrgb) lanesLookup(&p, linearToSrgbTable);
    if (steps & kConvertStepPremultiply) lanesPremultiply(&p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + static_cast<ptrdiff_t>(i) * 4), lanesPack32(p, out));
  }
  return i;
}

__attribute__((target("avx2"))) i32 pixelRow16To32Avx2(u8* dst, const u8* src, i32 count,
                                                       const PixelFormatDescriptor& in, PixelShifts out, u32 steps) {
  const __m256i rMask = laneMaskOf(in.redBits), gMask = laneMaskOf(in.greenBits), bMask = laneMaskOf(in.blueBits);
  const __m256i rWiden = laneWidenOf(in.redBits), gWiden = laneWidenOf(in.greenBits), bWiden = laneWidenOf(in.blueBits);
  const i32 hasAlpha = in.alphaBits > 0;
  const __m256i aMask = hasAlpha ? laneMaskOf(in.alphaBits) : _mm256_setzero_si256();
  const __m256i aWiden = hasAlpha ? laneWidenOf(in.alphaBits) : _mm256_setzero_si256();
  // The shifts as locals: the stores could alias the descriptor.
  const i32 rShift = in.redShift, gShift = in.greenShift, bShift = in.blueShift, aShift = in.alphaShift;
  i32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i w =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(i) * 2)));
    Lanes p = {laneWiden(laneField(w, rShift, rMask), rWiden), laneWiden(laneField(w, gShift, gMask), gWiden),
               laneWiden(laneField(w, bShift, bMask), bWiden),
               hasAlpha ? laneWiden(laneField(w, aShift, aMask), aWiden) : _mm256_set1_epi32(255)};
    if (steps & kConvertStepToLinear) lanesLookup(&p, srgbToLinearTable);
    if ((steps & kConvertStepPremultiply) && hasAlpha) lanesPremultiply(&p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + static_cast<ptrdiff_t>(i) * 4), lanesPack32(p, out));
  }
  return i;
}

__attribute__((target("avx2"))) i32 pixelRow32To16Avx2(u8* dst, const u8* src, i32 count, PixelShifts in,
                                                       i32 inHasAlpha, const PixelFormatDescriptor& out, u32 steps) {
  const __m256i byte = _mm256_set1_epi32(255);
  const LaneNarrowing toRed = laneNarrowingOf(out.redBits, out.redShift);
  const LaneNarrowing toGreen = laneNarrowingOf(out.greenBits, out.greenShift);
  const LaneNarrowing toBlue = laneNarrowingOf(out.blueBits, out.blueShift);
  const i32 outHasAlpha = out.alphaBits > 0;
  const LaneNarrowing toAlpha = laneNarrowingOf(outHasAlpha ? out.alphaBits : 8, out.alphaShift);
  i32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + static_cast<ptrdiff_t>(i) * 4));
    Lanes p = {laneField(w, in.red, byte), laneField(w, in.green, byte), laneField(w, in.blue, byte),
               inHasAlpha ? laneField(w, in.alpha, byte) : byte};
    if (steps & kConvertStepUnpremultiply)
      lanesUnpremultiply(&p, src + static_cast<ptrdiff_t>(i) * 4 + (in.alpha >> 3));
    if (steps & kConvertStepToSrgb) lanesLookup(&p, linearToSrgbTable);
    __m256i v = _mm256_or_si256(_mm256_or_si256(laneNarrow(p.red, toRed), laneNarrow(p.green, toGreen)),
                                laneNarrow(p.blue, toBlue));
    if (outHasAlpha) v = _mm256_or_si256(v, laneNarrow(p.alpha, toAlpha));
    // A premultiplied pixel with alpha 0 is the word 0.
    if (steps & kConvertStepUnpremultiply)
      v = _mm256_andnot_si256(_mm256_cmpeq_epi32(p.alpha, _mm256_setzero_si256()), v);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<ptrdiff_t>(i) * 2), _mm256_castsi256_si128(packed));
  }
  return i;
}

__attribute__((target("avx2"))) i32 pixelRow32ToA1Avx2(u8* dst, const u8* src, i32 count, i32 alphaShift) {
  // The alpha byte's top bit moved to bit 31 of each lane, where movemask
  // finds it: pixel k of the eight lands in bit k.
  const i32 up = 24 - alphaShift;
  i32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + static_cast<ptrdiff_t>(i) * 4));
    dst[i >> 3] = static_cast<u8>(_mm256_movemask_ps(_mm256_castsi256_ps(laneShiftLeft(w, up))));
  }
  return i;
}
