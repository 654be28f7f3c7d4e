// Gradient colour ramps: the application's stops validated into a usable
// list, and the 1024-entry tables of packed colours that the gradient
// fillers index with the gradient parameter. A paint keeps four tables (the
// surface format or sRGB premultiplied, each over one period or mirrored over
// two); a draw builds only the one it reads, on first use, and a table is
// rebuilt only when the stops, the ramp settings, the colour transform of
// the draw or the surface format change. A small draw leaves the table
// partial: each entry is computed when a filler first reads it, to the
// word the whole-table build gives it.
#pragma once

#include "pixels/color_ramp_table.h"
#include "utils/growable_array.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr u32 kColorRampSize = 1024;

// Clears a bitmap of one bit per ramp entry (kColorRampSize / 32 words) in
// eight stores written out: a loop of them becomes a string store, which
// costs more than these 128 bytes.
inline void gradientRampBitsClear(u32* bits) {
#if defined(__SSE2__)
  static_assert(kColorRampSize / 32 == 32, "eight stores of four words");
  const __m128i zero = _mm_setzero_si128();
  __m128i* at = reinterpret_cast<__m128i*>(bits);
  _mm_storeu_si128(at + 0, zero);
  _mm_storeu_si128(at + 1, zero);
  _mm_storeu_si128(at + 2, zero);
  _mm_storeu_si128(at + 3, zero);
  _mm_storeu_si128(at + 4, zero);
  _mm_storeu_si128(at + 5, zero);
  _mm_storeu_si128(at + 6, zero);
  _mm_storeu_si128(at + 7, zero);
#else
  for (u32 w = 0; w < kColorRampSize / 32; ++w) bits[w] = 0;
#endif
}

// One colour-ramp stop as the application set it (floats sanitised only);
// validation, clamping and ordering wait until a ramp is built.
struct ColorStop {
  f32 offset;
  f32 color[4];  // R, G, B, A, not premultiplied
};

// The four tables of a paint, as indices into GradientRamps::built.
constexpr i32 kRampTableNormal = 0;          // offsets 0..1, surface format (PAD, REPEAT)
constexpr i32 kRampTableReflect = 1;         // 0..2 mirrored, surface format (REFLECT)
constexpr i32 kRampTableNormalSrgbPre = 2;   // as normal, sRGB premultiplied, no transform
constexpr i32 kRampTableReflectSrgbPre = 3;  // as reflect, sRGB premultiplied, no transform
constexpr i32 kRampTableCount = 4;

// Entries a partial table fills one by one; the read after them completes
// the table in one go, which costs about as much as that many single entries.
constexpr u32 kRampEntriesAlone = 160;

// A working stop of a ramp: position, colour and the tangents of the
// smooth ramp (private to the builder).
struct RampStop;

// Pairs of working stops up to which a table also keeps its pairs lane by
// lane (RampPairLanes), so that entries computed together pick their pair's
// values with one shuffle per field.
constexpr u32 kRampPairLanes = 8;

// The working stop pairs of a ramp of at most kRampPairLanes + 1 working
// stops, field by field, lane i holding pair i (stops i and i + 1): the
// first stop's position, the pair's length, both stops' colours and the
// tangents of the smooth ramp out of the first and into the second.
struct RampPairLanes {
  f32 start[kRampPairLanes];
  f32 span[kRampPairLanes];
  f32 from[4][kRampPairLanes];
  f32 to[4][kRampPairLanes];
  f32 leaving[4][kRampPairLanes];
  f32 arriving[4][kRampPairLanes];
  i32 shift[4];  // bit positions of R, G, B and A in the table's words
  // Where the byte of each channel's value goes in a word, for words whose
  // channels are whole bytes: a byte shuffle taking, in each half of a
  // vector, four words' R, G, B and A runs (four bytes each) to their words.
  u8 byteOrder[32];
  // 1 once byteOrder was made for `shift`, 2 once `shift` was found to have
  // no such shuffle; 0 before either.
  i32 byteOrderState;
};

// What one table was built for, and which of its entries it holds. A table
// read by a draw that covers few pixels is left partial: its entries are
// filled one by one when first read (gradientRampEntryFill), from the
// working stops kept here.
struct RampTableKey {
  i32 current;      // 1 when the table matches the stops, the settings and the fields below
  i32 format;       // surface format of the draw that built it
  i32 formatIndex;  // pixelFormatTable entry of the packed words
  // Key of the colour transform the table carries; kColorTransformKeyIdentity
  // when it carries none. Different transforms can share a key, so a match
  // is confirmed on `transform`.
  u32 key;
  i32 transformed;   // 1 when built with the transform in `transform`
  f32 transform[8];  // the eight effective values, while transformed

  // While the table is current: 1 when every entry holds its word; else
  // only the entries whose bit is set in `filled` do.
  i32 complete;
  u32 filled[kColorRampSize / 32];
  u32 filledAlone;  // entries filled one by one since the table was started
  u32* pixels;      // the table's entries
  // The working stops of the table's ramp (mirrored for the two-period
  // tables, premultiplied when the ramp is, with their tangents), kept for
  // the entries still to fill; a block of the record's own, or null. The
  // block is kept from build to build and replaced only when a build needs
  // more than `stopCapacity` stops.
  RampStop* stops;
  u32 stopCount;
  u32 stopCapacity;
  i32 reflect;  // the table spans two periods
  i32 linearInterpolation;
  i32 premultiplied;
  // For a table left partial with at most kRampPairLanes pairs, on a
  // processor with AVX2: the words of entries k[0..count) into out (which
  // may be k itself), computed from `pairs`, which then holds the pairs of
  // `stops`. Else null.
  void (*entriesFromPairs)(const RampTableKey* table, const u32* k, u32 count, u32* out);
  RampPairLanes pairs;
  // Entries k read by a draw from a table no draw had filled, their words
  // computed for that draw but not yet stored: the draw that next uses the
  // table stores and counts them first (gradientRampPendingStore), as the
  // reading draw would have; new stops drop them with the table. Box rows
  // and the spans of a radial gradient leave entries pending, only on a
  // table nothing was stored in; a span that goes on to store or read
  // entries stores those pending first.
  // `pending` has room for eight indexes past them.
  u32 pendingCount;
  u32 pending[kRampEntriesAlone + 8];
  // Reads of entries such a draw computed without storing them (a radial
  // box's or ring's groups of four), left to count as entries filled alone with the
  // pending ones.
  u32 pendingReads;
};

// The tables of a gradient paint and what each was built for: the paint
// keeps one, the gradient fillers read its tables.
struct GradientRamps {
  f32 minAlpha;  // alpha extremes of the stops of the last build
  f32 maxAlpha;
  ColorRampTable normal;
  ColorRampTable reflect;
  ColorRampTable normalSrgbPre;
  ColorRampTable reflectSrgbPre;
  RampTableKey built[kRampTableCount];
  // 1 while the stops and ramp settings are those of the last build; 0 once
  // they change, which makes every table stale.
  i32 valid;
  // The validated stop list of a build, kept (empty) for the next one so
  // that a build with no more stops than before allocates nothing.
  GrowableArray<ColorStop> validated;
};

// Marks every table stale and clears what they were built for (the blocks
// stay allocated).
void gradientRampsInvalidate(GradientRamps* ramps);

// A new record: no table, working stops or stop list allocated, every table
// stale.
void gradientRampsInit(GradientRamps* ramps);

// Releases the tables, the working stops of every table and the stop list,
// leaving them stale and unallocated (as after colorRampTableInit).
void gradientRampsFree(GradientRamps* ramps);

// The table of each kRampTable* index.
ColorRampTable* gradientRampsTable(GradientRamps* ramps, i32 which);

// Writes the usable stop list of `count` application stops into `out`
// (created by the caller with room for count + 2 stops, which is all it can
// need): offsets non-decreasing from exactly 0 to exactly 1, at least two
// stops, every channel clamped to 0..1. Stops out of order give the default
// black-to-white ramp. `minAlpha` and `maxAlpha` receive the alpha extremes
// of the stops used. Cannot fail.
void gradientStopsValidate(GrowableArray<ColorStop>* out, const ColorStop* stops, u32 count, f32* minAlpha,
                           f32* maxAlpha);

// 1 when table `which` (kRampTable*) is current for a draw on a surface of
// `surfaceFormat` with the colour transform `transform` (eight effective
// values, or null for none; always null for the sRGB premultiplied tables)
// whose key is `key`.
i32 gradientRampsCurrent(const GradientRamps* ramps, i32 which, i32 surfaceFormat, const f32* transform, u32 key);

// Brings table `which` up to date for the application's stops, the ramp
// settings (linear or smooth interpolation, premultiplied or not), a surface
// of `surfaceFormat` and the colour transform `transform` (null: none) whose
// key is `key`; the other tables are left as they are. With `partial` a new
// table holds no entry yet (its readers fill those they need); without it
// the table is completed. Returns 0 when memory runs out; the table then
// counts as stale and the next draw tries again.
i32 gradientRampsUpdate(GradientRamps* ramps, i32 which, const ColorStop* stops, u32 stopCount, i32 linearInterpolation,
                        i32 premultiplied, i32 surfaceFormat, const f32* transform, u32 key, i32 partial);

// Fills the entries a current table still lacks, in one go. Cannot fail.
void gradientRampsComplete(GradientRamps* ramps, i32 which);

// Computes entry k of a current partial table, stores it and marks it
// filled (or, past kRampEntriesAlone such entries, completes the table);
// returns its word.
u32 gradientRampEntryFill(RampTableKey* table, u32 k);

// Entry k of a current table that may be partial.
inline u32 gradientRampEntry(RampTableKey* table, u32 k) {
  if (table->filled[k >> 5] >> (k & 31) & 1u) return table->pixels[k];
  return gradientRampEntryFill(table, k);
}

// Computes entries k[0..3] of a current partial table together, stores them
// and marks them filled (or, once the entries filled this way and one by one
// pass kRampEntriesAlone, completes the table). An index may repeat.
void gradientRampEntriesFill(RampTableKey* table, const u32 k[4]);

// Makes entries k[0..3] of a current table that may be partial hold their
// words, which may then be read straight from the table's pixels.
inline void gradientRampEntriesEnsure(RampTableKey* table, const u32 k[4]) {
  const u32 have = table->filled[k[0] >> 5] >> (k[0] & 31) & table->filled[k[1] >> 5] >> (k[1] & 31) &
                   table->filled[k[2] >> 5] >> (k[2] & 31) & table->filled[k[3] >> 5] >> (k[3] & 31) & 1u;
  if (!have) gradientRampEntriesFill(table, k);
}

// The words of entries k[0..count) of a current table that may be partial,
// into out (which may be k itself). A complete table gives its entries; a
// partial one computes them four at a time without storing them, each read
// counted as an entry filled alone, so that a paint drawn small again and
// again has its table completed (as it is once the count passes
// kRampEntriesAlone, before the entries are read from it).
void gradientRampEntriesRead(RampTableKey* table, const u32* k, u32 count, u32* out);

// Computes and stores the entries marked in `used` (kColorRampSize bits,
// entry k at bit k % 32 of word k / 32) that a current partial table does
// not hold yet, marking them filled and counting them as entries filled
// alone (past kRampEntriesAlone the table is completed instead), as filling
// them group by group would. Cannot fail.
void gradientRampEntriesFillUsed(RampTableKey* table, const u32* used);

// gradientRampEntriesFillUsed, for entries k[0..count), each marked in
// `used`, that are then read: when most of them are new to the table their
// words are computed into out and 1 is returned; else 0, out untouched,
// and the words are read from the table's pixels. The table ends as
// gradientRampEntriesFillUsed leaves it. Cannot fail.
i32 gradientRampEntriesFillUsedWords(RampTableKey* table, const u32* used, const u32* k, u32 count, u32* out);

// Stores the words of entries k[0..count) (computed by
// gradientRampEntriesWords; every entry marked in `used` among them) into a
// current table, which ends as gradientRampEntriesFillUsed leaves it.
// Cannot fail.
void gradientRampEntriesStoreUsed(RampTableKey* table, const u32* used, const u32* k, const u32* words, u32 count);

// Stores the entries a draw left pending in a current table (see
// RampTableKey::pending), counted and marked as gradientRampEntriesStoreUsed
// would have when they were read, and counts its pending reads; nothing
// when none are.
void gradientRampPendingStore(RampTableKey* table);

// 1 when a draw left entries or reads pending in the table.
inline i32 gradientRampPendingAny(const RampTableKey* table) {
  return (table->pendingCount | table->pendingReads) != 0 ? 1 : 0;
}

// 1 when `count` more entries read by a draw may be left pending in a
// table: one no draw has stored entries in, with room for them, where they
// and those already pending (entries and reads) cannot complete it. Else 0.
inline i32 gradientRampPendingFits(const RampTableKey* table, u32 count) {
  return !table->complete && table->entriesFromPairs && table->filledAlone == 0 &&
                 table->pendingCount + table->pendingReads + count <= kRampEntriesAlone
             ? 1
             : 0;
}

// Computes and stores the distinct entries k[0..count), none of which a
// current partial table holds yet, marking them filled and counting them as
// entries filled alone (past kRampEntriesAlone the table is completed
// instead), as filling them group by group would. Cannot fail.
void gradientRampEntriesFillMissing(RampTableKey* table, const u32* k, u32 count);

// The words of entries k[0..count) of a current partial table into out
// (which may be k itself), computed as the table fills them, neither stored
// nor counted.
void gradientRampEntriesWords(const RampTableKey* table, const u32* k, u32 count, u32* out);

// How many distinct entries among k[0..count) (each below kColorRampSize,
// count at most 256) a current table does not hold.
u32 gradientRampEntriesFresh(const RampTableKey* table, const u32* k, u32 count);

// Stores the words (from gradientRampEntriesWords) of entries k[0..count)
// in a current partial table, marking them filled, and counts as entries
// filled alone the distinct ones among them it did not hold (as many as
// gradientRampEntriesFresh gives). The count must stay within
// kRampEntriesAlone. Cannot fail.
void gradientRampEntriesKeep(RampTableKey* table, const u32* k, const u32* words, u32 count);

// Fills `count` entries with the ramp of a validated stop list: over offsets
// 0..1, or with `reflect` over 0..2 with the second half mirrored;
// interpolated linearly or, without `linearInterpolation`, along a cubic
// Hermite curve; in premultiplied form when `premultiplied`; with the colour
// transform (eight values) when it is not null; packed in the 32-bit format
// of pixelFormatTable entry `formatIndex`. Returns 0 when memory runs out.
i32 gradientRampBuild(u32* pixels, u32 count, const ColorStop* stops, u32 stopCount, i32 reflect,
                      i32 linearInterpolation, i32 premultiplied, i32 formatIndex, const f32* transform);
