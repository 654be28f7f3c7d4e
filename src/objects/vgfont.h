// Fonts: the record behind a VGFont, mapping application-chosen 32-bit
// glyph indexes to glyphs (a path or an image, a glyph origin and an
// escapement), and the drawing of one glyph at the context's glyph origin.
//
// Storage: glyph records live in blocks of 32 that never move, so an index
// entry can name its record by block and slot for the glyph's whole life.
// The glyph index is an array of 64-bit entries sorted by glyph index
// (unsigned): bits 0-31 the glyph index, 32-47 the block, 48-63 the slot.
// A cleared glyph's slot goes to the free-slot list and is reused, last
// cleared first, before a new slot is taken.
//
// References: a glyph holds one reference on its path (the path's refCount)
// or its image (imageRetain), so both stay drawable after the application
// destroys their handles. The glyph reaches them through the handle table
// without checking their kind.
#pragma once

#include "objects/vgnamespace.h"
#include "utils/growable_array.h"

struct Context;

constexpr u32 kGlyphBlockSlots = 32;
// Block numbers have 16 bits: at most 65536 blocks, 2,097,152 glyph slots.
constexpr u32 kFontMaxBlocks = 65536;
constexpr u32 kFontMaxGlyphs = kFontMaxBlocks * kGlyphBlockSlots;

enum GlyphFlags : u32 {
  kGlyphIsPath = 1u << 0,  // clear: an image glyph
  kGlyphHinted = 1u << 1,  // set when isHinted was exactly VG_TRUE; never read by drawing
};

struct GlyphRecord {
  u32 object;  // the path or image handle, 0 for a glyph without one
  f32 originX;
  f32 originY;
  f32 escapementX;
  f32 escapementY;
  u32 flags;  // GlyphFlags
};

struct GlyphBlock {
  GlyphRecord records[kGlyphBlockSlots];
  u32 used;  // slots handed out so far, in order; never returned to the block
};

// One glyph index entry: {glyph index, block, slot}.
using GlyphEntry = u64;

inline GlyphEntry glyphEntryMake(u32 glyphIndex, u32 block, u32 slot) {
  return static_cast<u64>(glyphIndex) | (static_cast<u64>(block & 0xFFFFu) << 32) |
         (static_cast<u64>(slot & 0xFFFFu) << 48);
}
inline u32 glyphEntryIndex(GlyphEntry entry) { return static_cast<u32>(entry); }
inline u32 glyphEntryBlock(GlyphEntry entry) { return static_cast<u32>(entry >> 32) & 0xFFFFu; }
inline u32 glyphEntrySlot(GlyphEntry entry) { return static_cast<u32>(entry >> 48); }

struct FontObject {
  ObjectHeader header;                  // kind and storage kind kObjectFont
  GrowableArray<GlyphEntry> index;      // sorted by glyph index; count = glyphs
  GrowableArray<GlyphEntry> freeSlots;  // entries of cleared glyphs (block, slot), taken last first
  GrowableArray<GlyphBlock*> blocks;    // never shrinks while the font lives
};

// The record of a handle that is a font of the context, or null.
FontObject* fontFromHandle(const Context* context, u32 handle);

// Makes `font` (a zeroed record) an empty font with room for `capacityHint`
// glyphs in its index (at least 1, at most kFontMaxGlyphs: the hint is a
// hint) and its first block; header kind 5, reference count 1. 1, or 0 when
// memory ran out (nothing left allocated).
i32 fontInit(FontObject* font, i32 capacityHint);
// Frees the blocks, the block array, the index and the free-slot list and
// resets them; releases no path or image.
void fontStorageFree(FontObject* font);
// The namespace's teardown: fontStorageFree (the record is freed by the
// caller).
void fontReleaseStorage(FontObject* font);
// VG_FONT_NUM_GLYPHS.
u32 fontGlyphCount(const FontObject* font);

// The position in the index of the first entry whose glyph index is not
// below `glyphIndex` (unsigned); *found 1 when that entry is the glyph.
u32 fontGlyphFind(const FontObject* font, u32 glyphIndex, i32* found);
// The record an entry names.
GlyphRecord* fontGlyphRecord(const FontObject* font, GlyphEntry entry);

// A zeroed record for a new glyph: the last freed slot, or the next slot of
// the last block, or the first slot of a new block. *entryOut gets
// {glyphIndex, block, slot}. Null when a block or the block array could not
// be had, or when a block past the 65536th would be needed. The index is not
// touched.
GlyphRecord* fontGlyphAlloc(FontObject* font, GlyphEntry* entryOut, u32 glyphIndex);

// The record of glyph `glyphIndex`: the existing one, or a new zeroed one
// entered in the index. Null when there is no room for it (the glyph stays
// absent).
GlyphRecord* fontGlyphFindOrAdd(FontObject* font, u32 glyphIndex);

// Lets go of the object a record holds (its path's reference, or the image's
// imageRetain reference) and clears the record's object handle.
void fontGlyphReleaseObject(Context* context, GlyphRecord* record);

// Removes the glyph at `position` of the index: releases its object, zeroes
// the record and lists its slot for reuse. 0 when the free-slot list could
// not grow (the glyph is gone all the same, its slot is not reused).
i32 fontGlyphClear(Context* context, FontObject* font, u32 position);

// Releases every object the font's glyphs hold (the font's last reference
// is going).
void fontReleaseGlyphObjects(Context* context, FontObject* font);
