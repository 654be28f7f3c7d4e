// Filter writers: store a row of filter results into an image of any format.
// A result is a working word (red in bits 24-31, green 16-23, blue 8-15,
// alpha 0-7, each 0..255) in the colour space of a writer kind:
//   0 sRGB, 1 sRGB premultiplied, 2 linear, 3 linear premultiplied
// (kind = 2 x linear + premultiplied; a premultiplied word has every colour
// at most its alpha). A writer converts each word to the destination format:
//   1. divide back by alpha when the kind is premultiplied, unless the
//      destination is premultiplied in the same space:
//      c' = (c x unpremultiplyTable[a]) >> 23;
//   2. change the colour space when the kind's differs from the
//      destination's (linearToSrgbTable / srgbToLinearTable);
//   3. premultiply when the destination is premultiplied, unless the kind
//      is premultiplied in the same space (x a / 255 rounded);
//   4. narrow by dropping low bits (5-bit >> 3, 6-bit >> 2, 4-bit >> 4; a
//      1-bit alpha a >> 7, a 4-bit alpha a >> 4);
//   5. store at the destination descriptor's channel shifts.
// Destination classes: X_8888 formats always store 255 in the X byte; 16-bit
// formats take sRGB colour; VG_sL_8 stores linearToSrgbTable[Y] and VG_lL_8
// Y, with Y = (13933 R + 46871 G + 4732 B) >> 16 of linear colour, VG_BW_1
// the bit Y >= 128; VG_A_8 stores a, VG_A_1 a >= 128, VG_A_4
// channel8To4Table[a]. The channel mask (VG_RED 8, VG_GREEN 4, VG_BLUE 2,
// VG_ALPHA 1) selects the channels written: a channel left out keeps its
// bits; luminance formats ignore the mask; alpha-only formats are written
// only with VG_ALPHA. In the 1-bit formats a pixel is bit (x & 7) of its
// byte, the lowest bit leftmost; in VG_A_4 an even x is the low nibble.
#pragma once

#include "utils/numeric.h"

// Writes n results from words[0..n) into a storage row starting at root
// column x0 (the image's offsetX plus its first column): row points at the
// storage row's byte 0, so a writer addresses pixel x0 + i itself (bytes
// for 8 bits and more, bits and nibbles by root column below).
typedef void (*FilterRowWriter)(u8* row, i64 x0, const u32* words, i32 n, i32 channelMask);

constexpr u32 kFilterWriterKinds = 4;
constexpr u32 kFilterWriterSlots = 60 * kFilterWriterKinds;

// The writers of one context, by pixelFormatTable index x 4 + kind; the 160
// slots of the 40 image formats are filled, the others are null.
struct FilterWriterTable {
  FilterRowWriter writers[kFilterWriterSlots];
};

// Fills the table (once, at context creation).
void filterWritersInit(FilterWriterTable* table);

// The writer kind of a colour space: 2 x linear + premultiplied.
constexpr i32 filterWriterKind(i32 linear, i32 premultiplied) { return 2 * (linear ? 1 : 0) + (premultiplied ? 1 : 0); }

// The writer of a destination format and kind, or null.
FilterRowWriter filterWriterFor(const FilterWriterTable* table, i32 format, i32 kind);
