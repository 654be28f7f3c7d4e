// Fonts: glyph storage (the sorted index, the blocks of records, the
// free-slot list) and the references glyphs hold.
#include "objects/vgfont.h"

#include <cstring>

#include <VG/openvg.h>

#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgpath.h"
#include "utils/memory.h"

namespace {

// A new block, every record zero and no slot handed out; null when out of
// memory.
GlyphBlock* glyphBlockNew() {
  GlyphBlock* block = memAllocOf<GlyphBlock>();
  if (block) std::memset(block, 0, sizeof(GlyphBlock));
  return block;
}

// Room for one more index entry. The index grows geometrically but never
// beyond the font's glyph limit: it cannot hold more entries than slots.
i32 fontIndexMakeRoom(FontObject* font) {
  GrowableArray<GlyphEntry>* index = &font->index;
  if (index->count < index->capacity) return 1;
  if (index->count >= kFontMaxGlyphs) return 0;
  u32 grown = index->capacity < kGrowableArrayStep ? kGrowableArrayStep : index->capacity * 2;
  if (grown > kFontMaxGlyphs) grown = kFontMaxGlyphs;
  if (arrayReserveExact(index, grown)) return 1;
  index->allocFailed = 0;
  return 0;
}

// Inserts an entry at `position` (from fontGlyphFind). 0 when the index
// could not grow (nothing changed).
i32 fontIndexInsert(FontObject* font, u32 position, GlyphEntry entry) {
  if (!fontIndexMakeRoom(font)) return 0;
  GlyphEntry* entries = font->index.items;
  std::memmove(entries + position + 1, entries + position,
               static_cast<size_t>(font->index.count - position) * sizeof(GlyphEntry));
  entries[position] = entry;
  ++font->index.count;
  return 1;
}

}  // namespace

FontObject* fontFromHandle(const Context* context, u32 handle) {
  if (contextHandleType(context, handle) != kObjectFont) return nullptr;
  return reinterpret_cast<FontObject*>(namespaceLookup(context, handle));
}

i32 fontInit(FontObject* font, i32 capacityHint) {
  font->header.objectType = kObjectFont;
  font->header.storageKind = kObjectFont;
  font->header.handle = 0;
  font->header.refCount = 1;
  // The hint only sizes the first reservation; the index grows on demand.
  u32 room = capacityHint <= 0 ? 1u : static_cast<u32>(capacityHint);
  if (room > kFontMaxGlyphs) room = kFontMaxGlyphs;
  const i32 made = arrayCreate(&font->index, room) & arrayCreate(&font->freeSlots, 1u) & arrayCreate(&font->blocks, 1u);
  GlyphBlock* first = made ? glyphBlockNew() : nullptr;
  if (!first) {
    fontStorageFree(font);
    return 0;
  }
  font->blocks.items[0] = first;
  font->blocks.count = 1;
  return 1;
}

void fontStorageFree(FontObject* font) {
  for (u32 i = 0; i < font->blocks.count; ++i) memFree(font->blocks.items[i]);
  arrayFree(&font->blocks);
  arrayFree(&font->index);
  arrayFree(&font->freeSlots);
}

void fontReleaseStorage(FontObject* font) { fontStorageFree(font); }

u32 fontGlyphCount(const FontObject* font) { return font->index.count; }

u32 fontGlyphFind(const FontObject* font, u32 glyphIndex, i32* found) {
  const GlyphEntry* entries = font->index.items;
  u32 lo = 0;
  u32 n = font->index.count;
  while (n > 0) {
    const u32 half = n / 2;
    if (glyphEntryIndex(entries[lo + half]) < glyphIndex) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  *found = lo < font->index.count && glyphEntryIndex(entries[lo]) == glyphIndex ? 1 : 0;
  return lo;
}

GlyphRecord* fontGlyphRecord(const FontObject* font, GlyphEntry entry) {
  return &font->blocks.items[glyphEntryBlock(entry)]->records[glyphEntrySlot(entry)];
}

GlyphRecord* fontGlyphAlloc(FontObject* font, GlyphEntry* entryOut, u32 glyphIndex) {
  u32 block;
  u32 slot;
  if (font->freeSlots.count > 0) {
    const GlyphEntry reused = font->freeSlots.items[--font->freeSlots.count];
    block = glyphEntryBlock(reused);
    slot = glyphEntrySlot(reused);
  } else {
    GlyphBlock* last = font->blocks.items[font->blocks.count - 1];
    if (last->used == kGlyphBlockSlots) {
      // Block numbers have 16 bits: a block past the 65536th could not be
      // named by an index entry.
      if (font->blocks.count >= kFontMaxBlocks) return nullptr;
      last = glyphBlockNew();
      if (!last) return nullptr;
      if (!arrayAppend(&font->blocks, last)) {
        font->blocks.allocFailed = 0;
        memFree(last);
        return nullptr;
      }
    }
    block = font->blocks.count - 1;
    slot = last->used++;
  }
  GlyphRecord* record = &font->blocks.items[block]->records[slot];
  *record = GlyphRecord{};
  *entryOut = glyphEntryMake(glyphIndex, block, slot);
  return record;
}

GlyphRecord* fontGlyphFindOrAdd(FontObject* font, u32 glyphIndex) {
  i32 found;
  const u32 position = fontGlyphFind(font, glyphIndex, &found);
  if (found) return fontGlyphRecord(font, font->index.items[position]);
  GlyphEntry entry;
  GlyphRecord* record = fontGlyphAlloc(font, &entry, glyphIndex);
  if (record && !fontIndexInsert(font, position, entry)) {
    // The slot goes back for reuse (a failed listing loses it).
    if (!arrayAppend(&font->freeSlots, entry)) font->freeSlots.allocFailed = 0;
    return nullptr;
  }
  return record;
}

void fontGlyphReleaseObject(Context* context, GlyphRecord* record) {
  if (record->object == 0) return;
  ObjectHeader* object = namespaceLookup(context, record->object);
  record->object = 0;
  if (!object) return;
  if (record->flags & kGlyphIsPath) {
    pathRelease(context->objectNamespace, reinterpret_cast<PathObject*>(object));
  } else {
    imageRelease(reinterpret_cast<ImageObject*>(object), context);
  }
}

i32 fontGlyphClear(Context* context, FontObject* font, u32 position) {
  const GlyphEntry entry = font->index.items[position];
  GlyphRecord* record = fontGlyphRecord(font, entry);
  fontGlyphReleaseObject(context, record);
  *record = GlyphRecord{};
  const i32 listed = arrayAppend(&font->freeSlots, entry);
  if (!listed) font->freeSlots.allocFailed = 0;
  GlyphEntry* entries = font->index.items;
  std::memmove(entries + position, entries + position + 1,
               static_cast<size_t>(font->index.count - position - 1) * sizeof(GlyphEntry));
  --font->index.count;
  return listed;
}

void fontReleaseGlyphObjects(Context* context, FontObject* font) {
  for (u32 b = 0; b < font->blocks.count; ++b) {
    GlyphBlock* block = font->blocks.items[b];
    for (u32 slot = 0; slot < kGlyphBlockSlots; ++slot) fontGlyphReleaseObject(context, &block->records[slot]);
  }
}
