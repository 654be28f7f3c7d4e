// The filter writers. One row body per destination class (the base format,
// format & 15) and writer kind holds the whole rule; the channel orders of a
// class share it, each through a small entry that hands over its format
// descriptor, from which the body reads the channel positions once per row.
// Every choice that depends on the class or the kind is made at compile
// time, so the loop over a row has no per-pixel format switch. Rows already
// in the destination's space and order are copied whole; other 32-bit rows
// go eight words at a time with AVX2 where the processor has it, and the
// scalar loops that remain are plain enough for the compiler to vectorise
// where no table is read.
#include "pixels/filter_writers.h"

#include <immintrin.h>

#include <cstring>
#include <utility>

#include "pixels/pixel_formats.h"
#include "utils/cpu_features.h"

namespace {

// How a destination stores its pixels.
enum class DestLayout {
  kPacked32,    // 32-bit word of four 8-bit fields
  kPacked16,    // 16-bit word of narrower fields
  kLuminance8,  // one byte of luminance
  kLuminance1,  // one bit: luminance at least half
  kAlpha8,      // one byte of alpha
  kAlpha1,      // one bit: alpha at least half
  kAlpha4,      // one nibble of alpha to the nearest step
};

// What a writer does for each base format.
struct DestClass {
  DestLayout layout;
  bool linear;         // colour (or luminance) is stored linear
  bool premultiplied;  // colour is stored premultiplied
  bool alphaField;     // the word has an alpha field the mask controls
  bool xByte;          // the word has an X byte, always 255
};

constexpr DestClass kDestClasses[15] = {
    {DestLayout::kPacked32, false, false, false, true},     // sRGBX_8888
    {DestLayout::kPacked32, false, false, true, false},     // sRGBA_8888
    {DestLayout::kPacked32, false, true, true, false},      // sRGBA_8888_PRE
    {DestLayout::kPacked16, false, false, false, false},    // sRGB_565
    {DestLayout::kPacked16, false, false, true, false},     // sRGBA_5551
    {DestLayout::kPacked16, false, false, true, false},     // sRGBA_4444
    {DestLayout::kLuminance8, false, false, false, false},  // sL_8
    {DestLayout::kPacked32, true, false, false, true},      // lRGBX_8888
    {DestLayout::kPacked32, true, false, true, false},      // lRGBA_8888
    {DestLayout::kPacked32, true, true, true, false},       // lRGBA_8888_PRE
    {DestLayout::kLuminance8, true, false, false, false},   // lL_8
    {DestLayout::kAlpha8, false, false, true, false},       // A_8
    {DestLayout::kLuminance1, true, false, false, false},   // BW_1
    {DestLayout::kAlpha1, false, false, true, false},       // A_1
    {DestLayout::kAlpha4, false, false, true, false},       // A_4
};

// Channel-mask bits.
constexpr i32 kMaskRed = 8;
constexpr i32 kMaskGreen = 4;
constexpr i32 kMaskBlue = 2;
constexpr i32 kMaskAlpha = 1;

struct Colour {
  u32 r, g, b;
};

// Red, green and blue of a working word brought from the colour space of
// the kind into the given destination space: divided back by alpha when
// the kind is premultiplied, unless the destination is premultiplied in the
// same space; the colour space changed where it differs; premultiplied when
// the destination is, unless the kind already is in the same space. A
// premultiplied word never has colour above its alpha; the division still
// clamps, so no table is read out of range for any word.
template <i32 Kind, bool DstLinear, bool DstPremultiplied>
inline Colour colourToDestination(u32 word) {
  constexpr bool kKindLinear = (Kind & 2) != 0;
  constexpr bool kKindPremultiplied = (Kind & 1) != 0;
  const u32 a = word & 255;
  Colour c{word >> 24, (word >> 16) & 255, (word >> 8) & 255};
  if constexpr (kKindPremultiplied && DstPremultiplied && kKindLinear == DstLinear) {
    return c;
  } else {
    if constexpr (kKindPremultiplied) {
      if constexpr (kKindLinear != DstLinear) {
        // Division and change of space in one lookup (table 0 into linear).
        const u8* t = unpremultiplyColorSpaceTable[kKindLinear ? 1 : 0] + a * 256;
        c = {t[minOf(c.r, a)], t[minOf(c.g, a)], t[minOf(c.b, a)]};
      } else {
        c = {colorUnpremultiply8(c.r, a), colorUnpremultiply8(c.g, a), colorUnpremultiply8(c.b, a)};
      }
    } else if constexpr (kKindLinear != DstLinear) {
      const u32* t = kKindLinear ? linearToSrgbTable : srgbToLinearTable;
      c = {t[c.r], t[c.g], t[c.b]};
    }
    if constexpr (DstPremultiplied) {
      c = {colorPremultiply8(c.r, a), colorPremultiply8(c.g, a), colorPremultiply8(c.b, a)};
    }
    return c;
  }
}

// Linear luminance of a working word.
template <i32 Kind>
inline u32 luminanceOf(u32 word) {
  const Colour c = colourToDestination<Kind, true, false>(word);
  return colorLuminance8(c.r, c.g, c.b);
}

// Stores the 1-bit pixel at root column x (bit x & 7 of its byte, the lowest
// bit leftmost), or the nibble (an even x in the low nibble).
inline void bitStore(u8* row, i64 x, u32 bit) {
  u8* p = row + (x >> 3);
  const u32 s = static_cast<u32>(x & 7);
  *p = static_cast<u8>((*p & ~(1u << s)) | (bit << s));
}
inline void nibbleStore(u8* row, i64 x, u32 v) {
  u8* p = row + (x >> 1);
  const u32 s = static_cast<u32>(x & 1) * 4;
  *p = static_cast<u8>((*p & ~(15u << s)) | (v << s));
}

// Where the channels of a packed word go: each 8-bit value loses `drop` low
// bits and moves up by `shift`; `write` has the bits the mask lets through.
struct PackedLayout {
  u32 redShift, greenShift, blueShift, alphaShift;
  u32 redDrop, greenDrop, blueDrop, alphaDrop;
  u32 write;
};

inline u32 fieldBits(i32 shift, i32 bits) { return bits > 0 ? ((1u << bits) - 1) << shift : 0; }

template <i32 Base>
inline PackedLayout packedLayoutOf(const PixelFormatDescriptor& d, i32 channelMask) {
  constexpr DestClass C = kDestClasses[Base];
  PackedLayout l{};
  l.redShift = static_cast<u32>(d.redShift);
  l.greenShift = static_cast<u32>(d.greenShift);
  l.blueShift = static_cast<u32>(d.blueShift);
  l.alphaShift = static_cast<u32>(d.alphaShift);
  if constexpr (C.layout == DestLayout::kPacked16) {
    l.redDrop = static_cast<u32>(8 - d.redBits);
    l.greenDrop = static_cast<u32>(8 - d.greenBits);
    l.blueDrop = static_cast<u32>(8 - d.blueBits);
    l.alphaDrop = static_cast<u32>(8 - d.alphaBits);
  }
  if (channelMask & kMaskRed) l.write |= fieldBits(d.redShift, d.redBits);
  if (channelMask & kMaskGreen) l.write |= fieldBits(d.greenShift, d.greenBits);
  if (channelMask & kMaskBlue) l.write |= fieldBits(d.blueShift, d.blueBits);
  if (C.xByte || (C.alphaField && (channelMask & kMaskAlpha))) l.write |= fieldBits(d.alphaShift, d.alphaBits);
  return l;
}

template <i32 Base, i32 Kind>
inline u32 packedPixel(u32 word, const PackedLayout& l) {
  constexpr DestClass C = kDestClasses[Base];
  const Colour c = colourToDestination<Kind, C.linear, C.premultiplied>(word);
  u32 v;
  if constexpr (C.layout == DestLayout::kPacked32) {
    v = (c.r << l.redShift) | (c.g << l.greenShift) | (c.b << l.blueShift);
  } else {
    v = ((c.r >> l.redDrop) << l.redShift) | ((c.g >> l.greenDrop) << l.greenShift) |
        ((c.b >> l.blueDrop) << l.blueShift);
  }
  if constexpr (C.xByte) v |= 255u << l.alphaShift;
  if constexpr (C.alphaField) v |= ((word & 255) >> l.alphaDrop) << l.alphaShift;
  return v;
}

// The 32-bit formats eight words at a time on processors with AVX2: the
// same integer steps in 32-bit lanes, table lookups as gathers, so the
// words are those of packedPixel. A division by alpha stays within 32 bits
// (min(c, a) x unpremultiplyTable[a] <= 255 x 2^23), and a product of two
// bytes within the low 16 bits of its lane. Returns the words stored (n
// rounded down to eight).
template <i32 Base, i32 Kind>
__attribute__((target("avx2"))) i32 packed32RowAvx2(u8* out, const u32* words, i32 n, const PackedLayout& l) {
  constexpr DestClass C = kDestClasses[Base];
  constexpr bool kKindLinear = (Kind & 2) != 0;
  constexpr bool kKindPremultiplied = (Kind & 1) != 0;
  constexpr bool kKept = kKindPremultiplied && C.premultiplied && kKindLinear == C.linear;
  constexpr bool kSpaceChange = kKindLinear != C.linear;
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256i half = _mm256_set1_epi32(128);
  const __m256i redShift = _mm256_set1_epi32(static_cast<int>(l.redShift));
  const __m256i greenShift = _mm256_set1_epi32(static_cast<int>(l.greenShift));
  const __m256i blueShift = _mm256_set1_epi32(static_cast<int>(l.blueShift));
  const __m256i alphaShift = _mm256_set1_epi32(static_cast<int>(l.alphaShift));
  const __m256i write = _mm256_set1_epi32(static_cast<int>(l.write));
  const bool whole = l.write == 0xFFFFFFFFu;
  i32 i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
    const __m256i a = _mm256_and_si256(w, byte);
    __m256i c[3] = {_mm256_srli_epi32(w, 24), _mm256_and_si256(_mm256_srli_epi32(w, 16), byte),
                    _mm256_and_si256(_mm256_srli_epi32(w, 8), byte)};
    if constexpr (!kKept) {
      if constexpr (kKindPremultiplied && kSpaceChange) {
        const int* t = reinterpret_cast<const int*>(unpremultiplyColorSpaceTable[kKindLinear ? 1 : 0]);
        const __m256i rowOfAlpha = _mm256_slli_epi32(a, 8);
        for (__m256i& v : c) {
          const __m256i index = _mm256_add_epi32(rowOfAlpha, _mm256_min_epu32(v, a));
          v = _mm256_and_si256(_mm256_i32gather_epi32(t, index, 1), byte);
        }
      } else if constexpr (kKindPremultiplied) {
        const __m256i reciprocal = _mm256_i32gather_epi32(reinterpret_cast<const int*>(unpremultiplyTable), a, 4);
        for (__m256i& v : c) v = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_min_epu32(v, a), reciprocal), 23);
      } else if constexpr (kSpaceChange) {
        const int* t = reinterpret_cast<const int*>(kKindLinear ? linearToSrgbTable : srgbToLinearTable);
        for (__m256i& v : c) v = _mm256_i32gather_epi32(t, v, 4);
      }
      if constexpr (C.premultiplied) {
        for (__m256i& v : c) {
          const __m256i t = _mm256_add_epi32(_mm256_mullo_epi16(v, a), half);
          v = _mm256_srli_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), 8);
        }
      }
    }
    __m256i p = _mm256_or_si256(_mm256_or_si256(_mm256_sllv_epi32(c[0], redShift), _mm256_sllv_epi32(c[1], greenShift)),
                                _mm256_sllv_epi32(c[2], blueShift));
    if constexpr (C.xByte) p = _mm256_or_si256(p, _mm256_sllv_epi32(byte, alphaShift));
    if constexpr (C.alphaField) p = _mm256_or_si256(p, _mm256_sllv_epi32(a, alphaShift));
    __m256i* to = reinterpret_cast<__m256i*>(out + static_cast<size_t>(i) * 4);
    if (!whole) p = _mm256_or_si256(_mm256_andnot_si256(write, _mm256_loadu_si256(to)), _mm256_and_si256(p, write));
    _mm256_storeu_si256(to, p);
  }
  return i;
}

// The packed formats: whole words when the mask lets every bit through,
// else each stored word keeps the bits of the channels left out.
template <i32 Base, i32 Kind, typename Word>
void packedRowWrite(u8* row, i64 x0, const u32* words, i32 n, i32 channelMask, const PixelFormatDescriptor& d) {
  const PackedLayout l = packedLayoutOf<Base>(d, channelMask);
  constexpr u32 kAll = static_cast<Word>(~Word{0});
  u8* out = row + x0 * static_cast<i64>(sizeof(Word));
  // A kind in the destination's own space stored in the working word's
  // channel order is the words themselves.
  constexpr DestClass C = kDestClasses[Base];
  constexpr bool kSameSpace = C.layout == DestLayout::kPacked32 && C.alphaField && ((Kind & 2) != 0) == C.linear &&
                              ((Kind & 1) != 0) == C.premultiplied;
  if constexpr (kSameSpace) {
    if (l.write == kAll && l.redShift == 24 && l.greenShift == 16 && l.blueShift == 8 && l.alphaShift == 0) {
      if (n > 0) std::memcpy(out, words, static_cast<size_t>(n) * sizeof(u32));
      return;
    }
  }
  if (l.write == 0) return;
  i32 done = 0;
  if constexpr (C.layout == DestLayout::kPacked32) {
    if (cpuHasAvx2()) done = packed32RowAvx2<Base, Kind>(out, words, n, l);
  }
  if (l.write == kAll) {
    for (i32 i = done; i < n; ++i) {
      const Word v = static_cast<Word>(packedPixel<Base, Kind>(words[i], l));
      std::memcpy(out + static_cast<size_t>(i) * sizeof(Word), &v, sizeof(Word));
    }
  } else {
    const u32 keep = ~l.write;
    for (i32 i = done; i < n; ++i) {
      Word old;
      std::memcpy(&old, out + static_cast<size_t>(i) * sizeof(Word), sizeof(Word));
      const Word v = static_cast<Word>((old & keep) | (packedPixel<Base, Kind>(words[i], l) & l.write));
      std::memcpy(out + static_cast<size_t>(i) * sizeof(Word), &v, sizeof(Word));
    }
  }
}

// The row body of a destination class (base format) and a writer kind.
// Luminance formats ignore the mask; alpha-only formats need VG_ALPHA.
template <i32 Base, i32 Kind>
__attribute__((noinline)) void classRowWrite(u8* row, i64 x0, const u32* words, i32 n, i32 channelMask,
                                             const PixelFormatDescriptor& d) {
  constexpr DestClass C = kDestClasses[Base];
  if constexpr (C.layout == DestLayout::kPacked32) {
    packedRowWrite<Base, Kind, u32>(row, x0, words, n, channelMask, d);
  } else if constexpr (C.layout == DestLayout::kPacked16) {
    packedRowWrite<Base, Kind, u16>(row, x0, words, n, channelMask, d);
  } else if constexpr (C.layout == DestLayout::kLuminance8) {
    u8* out = row + x0;
    for (i32 i = 0; i < n; ++i) {
      const u32 y = luminanceOf<Kind>(words[i]);
      out[i] = static_cast<u8>(C.linear ? y : linearToSrgbTable[y]);
    }
  } else if constexpr (C.layout == DestLayout::kLuminance1) {
    // Y >= 128 exactly when the weighted sum reaches 2^23.
    for (i32 i = 0; i < n; ++i) bitStore(row, x0 + i, luminanceOf<Kind>(words[i]) >> 7);
  } else {
    if (!(channelMask & kMaskAlpha)) return;
    if constexpr (C.layout == DestLayout::kAlpha8) {
      u8* out = row + x0;
      for (i32 i = 0; i < n; ++i) out[i] = static_cast<u8>(words[i]);
    } else if constexpr (C.layout == DestLayout::kAlpha1) {
      for (i32 i = 0; i < n; ++i) bitStore(row, x0 + i, (words[i] & 255) >> 7);
    } else {
      for (i32 i = 0; i < n; ++i) nibbleStore(row, x0 + i, channel8To4Table[words[i] & 255]);
    }
  }
  (void)d;
  (void)channelMask;
}

constexpr i32 tableIndexOf(i32 format) { return (format & 15) + 15 * ((format >> 6) & 3); }

// The writer of one format: its class's body with its own descriptor.
template <i32 Format, i32 Kind>
void formatRowWrite(u8* row, i64 x0, const u32* words, i32 n, i32 channelMask) {
  classRowWrite<Format & 15, Kind>(row, x0, words, n, channelMask, pixelFormatTable[tableIndexOf(Format)]);
}

// The formats an image can have.
constexpr i32 kWriterFormats[40] = {
    0,  1,  2,  3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  64,  65,  66,  68,  69,
    71, 72, 73, 128, 129, 130, 131, 132, 133, 135, 136, 137, 192, 193, 194, 196, 197, 199, 200, 201,
};

template <size_t... I>
void writersFill(FilterWriterTable* table, std::index_sequence<I...>) {
  ((table->writers[static_cast<u32>(tableIndexOf(kWriterFormats[I / kFilterWriterKinds])) * kFilterWriterKinds +
                   I % kFilterWriterKinds] =
        &formatRowWrite<kWriterFormats[I / kFilterWriterKinds], static_cast<i32>(I % kFilterWriterKinds)>),
   ...);
}

}  // namespace

void filterWritersInit(FilterWriterTable* table) {
  for (FilterRowWriter& w : table->writers) w = nullptr;
  writersFill(table, std::make_index_sequence<40 * kFilterWriterKinds>());
}

FilterRowWriter filterWriterFor(const FilterWriterTable* table, i32 format, i32 kind) {
  const i32 index = pixelFormatIndex(format);
  if (index < 0 || kind < 0 || kind >= static_cast<i32>(kFilterWriterKinds)) return nullptr;
  return table->writers[static_cast<u32>(index) * kFilterWriterKinds + static_cast<u32>(kind)];
}
