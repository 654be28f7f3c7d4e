// Object namespaces: the handle table, the free-handle list and the object
// pools that the contexts of one share group have in common, and the
// periodic maintenance that keeps them small.
#pragma once

#include "objects/vgobjectpool.h"
#include "utils/growable_array.h"

struct Context;
struct PathObject;
struct PaintObject;

// Object kinds, as stored in ObjectHeader::objectType and storageKind.
enum ObjectKind : u16 {
  kObjectNone = 0,  // destroyed by the application, still referenced
  kObjectPath = 1,
  kObjectImage = 2,
  kObjectPaint = 3,
  kObjectMaskLayer = 4,
  kObjectFont = 5,
};

// The common head of every object record.
struct ObjectHeader {
  u16 objectType;   // cleared when destroyed while still referenced
  u16 storageKind;  // the kind it was created as, kept until it is freed
  u32 handle;       // 0 once the handle was given back
  i32 refCount;
};

// Paths and images carry their format right after the header; -1 marks a
// record that is not (or no longer) a valid object of its kind.
struct FormattedObjectHeader {
  ObjectHeader header;
  i32 format;
};

// Mask layers are images of format VG_A_8.
constexpr i32 kMaskLayerFormat = 11;

inline i32 objectFormat(const ObjectHeader* object) {
  return reinterpret_cast<const FormattedObjectHeader*>(object)->format;
}

constexpr u32 kHandleSlotBits = 26;
constexpr u32 kHandleSlotMask = (1u << kHandleSlotBits) - 1;
constexpr i32 kCompactInterval = 6400;
constexpr i32 kSortInterval = 64;
// A run of free slots at the top of the handle table is given back only when
// it is at least this long.
constexpr u32 kHandleTableTrimRun = 64;

struct ObjectNamespace {
  GrowableArray<ObjectHeader*> handleTable;  // by slot; entry 0 is always null
  i32 compactCountdown;
  GrowableArray<u32> freeHandles;  // sorted descending at times, taken from the end
  i32 sortCountdown;
  ObjectPool<PathObject> pathPool;    // every PathObject record
  ObjectPool<PaintObject> paintPool;  // every PaintObject but the contexts' default paints
  i32 users;                          // contexts of the share group and surfaces made from its images
  u32 shareGroupId;
};

inline u32 handleSlot(u32 handle) { return handle & kHandleSlotMask; }
inline u32 handleShareGroup(u32 handle) { return handle >> kHandleSlotBits; }

// Registers an object; returns its new handle, or 0 when the table is full
// or cannot grow (nothing is stored then).
u32 namespaceAddObject(Context* context, ObjectHeader* object);
// Gives the handle back and returns the object it designated.
ObjectHeader* namespaceRemoveObject(Context* context, u32 handle);
// The same in a namespace reached without a context.
ObjectHeader* namespaceRemoveObjectFrom(ObjectNamespace* ns, u32 handle);
// The object of a handle of the context's group, or null (no kind check).
ObjectHeader* namespaceLookup(const Context* context, u32 handle);

// The kind (1 to 5) of a valid handle in the context, or 0.
i32 contextHandleType(const Context* context, u32 handle);
// The same judgement of the object a handle was looked up to (null gives 0),
// for callers that need the object as well.
i32 objectHandleType(const ObjectHeader* object);

// Points the handle-table entry of a record's handle at the record, after
// the pool moved it.
inline void namespaceRepointObject(ObjectNamespace* ns, ObjectHeader* object) {
  if (object->handle) ns->handleTable.items[handleSlot(object->handle)] = object;
}

// Returns a pooled record whose last reference is gone: lists its slot for
// reuse (the record keeps its arrays) and gives its handle back. A record in
// no block of the pool is left alone.
//
// When the free-slot list cannot grow, the pool gives up its last record
// instead: the freed record's storage is released and the last record moves
// into its place (a live one is copied and keeps its handle; a released one
// hands its list entry over and its storage is released too, since records
// beyond `used` own nothing).
template <typename T>
void namespacePoolFree(ObjectNamespace* ns, ObjectPool<T>* pool, T* record, PoolReleaseFunction<T> release) {
  u32 code;
  if (!poolFindCode(pool, record, &code)) return;
  const int listed = arrayAppend(&pool->freeSlots, code);
  if (!listed) pool->freeSlots.allocFailed = 0;
  if (record->header.handle) namespaceRemoveObjectFrom(ns, record->header.handle);
  if (listed) return;

  release(record);
  PoolBlock<T>* lastBlock = pool->blocks.items[pool->blocks.count - 1];
  T* last = &lastBlock->records[lastBlock->used - 1];
  if (last != record) {
    if (last->header.refCount != 0) {
      *record = *last;
      namespaceRepointObject(ns, &record->header);
    } else {
      const u32 lastCode = poolSlotCode(pool->blocks.count - 1, lastBlock->used - 1);
      u32 i = 0;
      while (i < pool->freeSlots.count && pool->freeSlots.items[i] != lastCode) ++i;
      if (i == pool->freeSlots.count) return;  // unlisted: nothing can be dropped
      pool->freeSlots.items[i] = code;
      release(last);
    }
  }
  poolDropLast(pool);
}

// The compaction walk over a pool: released records at the tail are
// dropped, live ones at the tail move into the lowest listed records (and
// keep their handles), emptied blocks are freed, and the free-slot list
// ends empty. Afterwards every used record is live.
template <typename T>
void namespacePoolCompact(ObjectNamespace* ns, ObjectPool<T>* pool, PoolReleaseFunction<T> release) {
  GrowableArray<u32>* freeList = &pool->freeSlots;
  if (!pool->valid || pool->blocks.count == 0 || freeList->count == 0) return;
  poolSortFreeList(pool);
  u32 consumed = 0;  // listed records met at the tail, the highest codes
  while (consumed < freeList->count && pool->blocks.count > 0) {
    PoolBlock<T>* block = pool->blocks.items[pool->blocks.count - 1];
    while (block->used > 0 && consumed < freeList->count) {
      T* tail = &block->records[block->used - 1];
      if (tail->header.refCount == 0) {
        release(tail);
        ++consumed;
      } else {
        // The lowest listed record lies below the tail: every listed record
        // above it was met and counted.
        T* hole = poolRecord(pool, freeList->items[--freeList->count]);
        release(hole);
        *hole = *tail;
        namespaceRepointObject(ns, &hole->header);
      }
      --block->used;
    }
    if (block->used != 0) break;
    memFree(block);
    --pool->blocks.count;
  }
  freeList->count = 0;
}
