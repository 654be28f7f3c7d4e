// Blend modes: the index by which the filler tables are addressed and the
// byte arithmetic every span filler shares.
//
// Pixel words are premultiplied, alpha in bits 24-31 and the colour channels
// in bits 16-23, 8-15 and 0-7; the arithmetic is the same for sRGB and linear
// words and treats the three colour channels alike. The per-mode formulas
// live in pixels/blend_modes.h as inlinable policies, with the run-time blend
// of one word (blendPixel); this header is what the rest of the library
// needs without pulling them in.
#pragma once

#include "utils/numeric.h"

// ---------------------------------------------------------------------------
// Blend index

// Position of a blend mode in the filler tables. The ten standard modes come
// first in enumerant order, then the fourteen extension modes.
enum BlendIndex : i32 {
  kBlendIndexSrc = 0,          // source replaces destination
  kBlendIndexSrcOver = 1,      // source over destination (the default)
  kBlendIndexDstOver = 2,      // destination over source
  kBlendIndexSrcIn = 3,        // source inside the destination
  kBlendIndexDstIn = 4,        // destination inside the source
  kBlendIndexMultiply = 5,     // product of the colours, plus both outside parts
  kBlendIndexScreen = 6,       // inverted product of the inverted colours
  kBlendIndexDarken = 7,       // the darker of source-over and destination-over
  kBlendIndexLighten = 8,      // the lighter of source-over and destination-over
  kBlendIndexAdditive = 9,     // saturated sum
  kBlendIndexClear = 10,       // transparent black; drawn as Src with a clear paint, so no filler
  kBlendIndexDst = 11,         // destination kept; draws nothing, so no filler
  kBlendIndexSrcOut = 12,      // source where the destination is not
  kBlendIndexDstOut = 13,      // destination where the source is not
  kBlendIndexSrcAtop = 14,     // source over, inside the destination
  kBlendIndexDstAtop = 15,     // destination over, inside the source
  kBlendIndexXor = 16,         // each only where the other is not
  kBlendIndexOverlay = 17,     // multiply or screen, chosen by the destination channel
  kBlendIndexColorDodge = 18,  // destination brightened by the source
  kBlendIndexColorBurn = 19,   // destination darkened by the source
  kBlendIndexHardLight = 20,   // multiply or screen, chosen by the source channel
  kBlendIndexSoftLight = 21,   // gentle hard light
  kBlendIndexDifference = 22,  // absolute difference
  kBlendIndexExclusion = 23,   // difference with less contrast
  kBlendIndexCount = 24,
};

// The blend index of a blend mode value, or -1 for a value that is no blend
// mode.
constexpr i32 blendIndex(i32 mode) {
  const u32 standard = static_cast<u32>(mode) - 0x2000u;
  if (standard < 10u) return static_cast<i32>(standard);
  const u32 extension = static_cast<u32>(mode) - 0x2090u;
  if (extension < 14u) return static_cast<i32>(extension) + kBlendIndexClear;
  return -1;
}

// The blend mode value of a blend index 0 to 23.
constexpr i32 blendModeFromIndex(i32 index) { return index < kBlendIndexClear ? 0x2000 + index : 0x2086 + index; }

// The mode word of each blend index, as it appears in the filler names
// (filler + mode word + paint kind word).
inline constexpr const char* kBlendModeWords[kBlendIndexCount] = {
    "Src",     "SrcOver",  "DstOver",    "SrcIn",     "DstIn",     "Multiply",  "Screen",     "Darken",
    "Lighten", "Additive", "Clear",      "Dst",       "SrcOut",    "DstOut",    "SrcAtop",    "DstAtop",
    "Xor",     "Overlay",  "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference", "Exclusion",
};

// ---------------------------------------------------------------------------
// Byte arithmetic shared by the span fillers

// The two 16-bit lanes of a word: red and blue (word & mask), or alpha and
// green ((word >> 8) & mask). A byte times a byte fits a lane, so one 32-bit
// multiplication serves two channels.
constexpr u32 kLaneMask = 0x00FF00FFu;

// x·a/255 rounded to nearest for bytes x and a. No ties occur, and
// mulDiv255(x, 255) = x, mulDiv255(x, 0) = 0.
inline u32 mulDiv255(u32 x, u32 a) {
  const u32 t = x * a + 128u;
  return (t + (t >> 8)) >> 8;
}

// mulDiv255 of both lanes of `lanes` (a byte in bits 0-7 and 16-23) by a.
inline u32 mulDiv255Lanes(u32 lanes, u32 a) {
  const u32 t = lanes * a + 0x00800080u;
  return ((t + ((t >> 8) & kLaneMask)) >> 8) & kLaneMask;
}

// mulDiv255 of all four bytes of a word by a.
inline u32 mulDiv255Word(u32 word, u32 a) {
  return mulDiv255Lanes(word & kLaneMask, a) | (mulDiv255Lanes((word >> 8) & kLaneMask, a) << 8);
}

// mulDiv255 of each byte of x by the matching byte of a. Both factors vary
// per channel, so no lane can be shared.
inline u32 mulDiv255Bytes(u32 x, u32 a) {
  return mulDiv255(x >> 24, a >> 24) << 24 | mulDiv255((x >> 16) & 0xFFu, (a >> 16) & 0xFFu) << 16 |
         mulDiv255((x >> 8) & 0xFFu, (a >> 8) & 0xFFu) << 8 | mulDiv255(x & 0xFFu, a & 0xFFu);
}

// n/255 rounded to nearest for 0 <= n <= 65662 (the range in which the
// two shifts give the exact quotient); mulDiv255(x, a) = roundDiv255(x·a).
inline u32 roundDiv255(u32 n) {
  const u32 t = n + 128u;
  return (t + (t >> 8)) >> 8;
}

// n/255 rounded to nearest and limited to a byte, for any signed n: the
// one rounding of a channel whose exact value is a sum of byte products
// over 255.
inline u32 roundDiv255Byte(i32 n) { return roundDiv255(static_cast<u32>(n < 0 ? 0 : (n > 65025 ? 65025 : n))); }

// Byte-by-byte sum limited to 255 per byte, with no carry between bytes.
// The top bit of each byte is added apart, so the low seven bits cannot
// carry across; a byte whose true sum passes 255 sets its carry bit, which
// is spread over the whole byte. The alpha byte's carry falls off the word
// when doubled, and the subtraction still fills its byte.
inline u32 bytesAddSaturate(u32 p, u32 q) {
  const u32 low = (p & 0x7F7F7F7Fu) + (q & 0x7F7F7F7Fu);
  const u32 carries = ((p & q) | ((p ^ q) & low)) & 0x80808080u;
  return (low ^ ((p ^ q) & 0x80808080u)) | (carries * 2u - (carries >> 7));
}

// The step for a partly covered pixel: each channel of the destination d
// moves towards the blended r by level/256 (level 0 to 256), rounded to
// nearest (halves up): d + floor(((r - d)·level + 128) / 256). Level 256
// gives r and level 0 gives d. The lane differences may go negative; the
// products wrap, and since every channel's true result lies in 0..255 the
// carries out of the low lane make up for the borrows, so the masks keep
// exactly the bits of each channel's result.
inline u32 coverageLerp(u32 d, u32 r, u32 level) {
  const u32 dLow = d & kLaneMask;
  const u32 dHigh = (d >> 8) & kLaneMask;
  const u32 low = (((((r & kLaneMask) - dLow) * level + 0x00800080u) >> 8) + dLow) & kLaneMask;
  const u32 high = ((((r >> 8) & kLaneMask) - dHigh) * level + 0x00800080u + (dHigh << 8)) & 0xFF00FF00u;
  return low | high;
}

// The weight of a pixel under the alpha mask, in 65536ths: coverage level
// (0 to 256) times mask byte / 255, rounded, so that a mask byte of 255
// gives level·256 exactly (the unmasked weight, finer) and a full level
// under it 65536. level·mask·256/255 = t + t/255 for t = level·mask.
inline u32 maskedWeight(u32 level, u32 mask) {
  const u32 t = level * mask;
  return t + roundDiv255(t);
}

// coverageLerp at a weight in 65536ths (0 to 65536), one channel at a time:
// d + floor(((r - d)·weight + 32768) / 65536). At weight level·256 it gives
// coverageLerp(d, r, level) exactly.
inline u32 coverageLerpFine(u32 d, u32 r, u32 weight) {
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const i32 dc = static_cast<i32>((d >> shift) & 0xFFu);
    const i32 step = ((static_cast<i32>((r >> shift) & 0xFFu) - dc) * static_cast<i32>(weight) + 32768) >> 16;
    out |= static_cast<u32>(dc + step) << shift;
  }
  return out;
}
