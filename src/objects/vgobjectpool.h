// The block pool that holds the path and paint records of an object
// namespace. Records come in blocks of 32, so that creating and destroying
// objects costs no allocation in the steady state, and a released record
// keeps its arrays for the next object of its kind.
//
// A record is named by its slot code, block index << 16 | record index. Each
// block counts its `used` records: the leading ones handed out so far, live
// or released. Records at and beyond `used` own no memory (they may hold
// stale copies of a record that moved away), so they can be overwritten
// without freeing anything. New records are taken only from the last block,
// which makes every block but the last one full.
//
// The pool knows its record type only through the common header at the
// start of the record (`header.refCount`: 0 marks a released record) and
// through the release function its owner passes in. The operations that
// also touch the handle table (giving up a record, the compaction walk) are
// in vgnamespace.h.
#pragma once

#include "utils/growable_array.h"
#include "utils/sort.h"

constexpr u32 kPoolBlockRecords = 32;
constexpr u32 kPoolFreeSlotsCapacity = 64;
constexpr u32 kPoolSlotShift = 16;
constexpr u32 kPoolRecordMask = (1u << kPoolSlotShift) - 1;

template <typename T>
struct PoolBlock {
  T records[kPoolBlockRecords];
  u32 used;  // leading records handed out so far (live and released)
};

template <typename T>
struct ObjectPool {
  GrowableArray<PoolBlock<T>*> blocks;  // in order; grows by 64 entries
  GrowableArray<u32> freeSlots;         // codes of released records that may be reused
  i32 valid;                            // 1 once initialised
};

// Frees the storage a record owns; the record itself stays in its block.
template <typename T>
using PoolReleaseFunction = void (*)(T* record);

inline u32 poolSlotCode(u32 block, u32 record) { return block << kPoolSlotShift | record; }
inline u32 poolCodeBlock(u32 code) { return code >> kPoolSlotShift; }
inline u32 poolCodeRecord(u32 code) { return code & kPoolRecordMask; }

// Allocates the free-slot list (capacity 64), then the block list
// (capacity 1). On failure frees what it allocated, leaves both empty and
// returns 0.
template <typename T>
i32 poolInit(ObjectPool<T>* pool) {
  arrayClear(&pool->blocks);
  arrayClear(&pool->freeSlots);
  pool->valid = 0;
  if (!arrayCreate(&pool->freeSlots, kPoolFreeSlotsCapacity) || !arrayCreate(&pool->blocks, 1u)) {
    arrayFree(&pool->freeSlots);
    arrayFree(&pool->blocks);
    return 0;
  }
  pool->valid = 1;
  return 1;
}

// Frees the blocks and both lists of an initialised pool. The records'
// own storage must have been released before (poolForEachUsed).
template <typename T>
void poolDestroy(ObjectPool<T>* pool) {
  if (!pool->valid) return;
  for (u32 b = 0; b < pool->blocks.count; ++b) memFree(pool->blocks.items[b]);
  arrayFree(&pool->blocks);
  arrayFree(&pool->freeSlots);
  pool->valid = 0;
}

// Descending order, so that popping from the end hands out the smallest
// code (lowest block, lowest record) first.
template <typename T>
void poolSortFreeList(ObjectPool<T>* pool) {
  sortUIntsDescending(pool->freeSlots.items, pool->freeSlots.count);
}

template <typename T>
T* poolRecord(const ObjectPool<T>* pool, u32 code) {
  return &pool->blocks.items[poolCodeBlock(code)]->records[poolCodeRecord(code)];
}

// Finds the block holding `record` by its address. Returns 0 for a record
// that lies in no block (allocated by itself).
template <typename T>
i32 poolFindCode(const ObjectPool<T>* pool, const T* record, u32* code) {
  if (!pool->valid) return 0;
  for (u32 b = 0; b < pool->blocks.count; ++b) {
    const T* first = pool->blocks.items[b]->records;
    // Compared as addresses: the record may belong to another allocation.
    uintptr_t at = reinterpret_cast<uintptr_t>(record);
    uintptr_t start = reinterpret_cast<uintptr_t>(first);
    if (at >= start && at < start + sizeof(T) * kPoolBlockRecords) {
      *code = poolSlotCode(b, static_cast<u32>((at - start) / sizeof(T)));
      return 1;
    }
  }
  return 0;
}

// Pops the most recently listed (or, after a sort, the smallest) released
// record for reuse; null when none is listed.
template <typename T>
T* poolPopFree(ObjectPool<T>* pool, u32* code) {
  if (pool->freeSlots.count == 0) return nullptr;
  *code = pool->freeSlots.items[--pool->freeSlots.count];
  return poolRecord(pool, *code);
}

// Lists a popped code again; the entry it came from is still allocated.
template <typename T>
void poolRestoreFree(ObjectPool<T>* pool, u32 code) {
  pool->freeSlots.items[pool->freeSlots.count++] = code;
}

// Hands out the record after the last used one, adding a block when the
// last one is full. The record is raw memory for the caller to construct.
// Returns null, with the pool unchanged, when memory runs out.
template <typename T>
T* poolTakeNew(ObjectPool<T>* pool, u32* code) {
  GrowableArray<PoolBlock<T>*>* blocks = &pool->blocks;
  if (blocks->count == 0 || blocks->items[blocks->count - 1]->used == kPoolBlockRecords) {
    // Slot codes keep the block index in 16 bits.
    if (blocks->count > kPoolRecordMask) return nullptr;
    PoolBlock<T>* block = memAllocOf<PoolBlock<T>>();
    if (!block) return nullptr;
    if (!arrayAppend(blocks, block)) {
      blocks->allocFailed = 0;
      memFree(block);
      return nullptr;
    }
    block->used = 0;
  }
  u32 b = blocks->count - 1;
  PoolBlock<T>* block = blocks->items[b];
  *code = poolSlotCode(b, block->used);
  return &block->records[block->used++];
}

// Gives back the last used record (which must own no memory), and the last
// block with it when that block is then empty.
template <typename T>
void poolDropLast(ObjectPool<T>* pool) {
  GrowableArray<PoolBlock<T>*>* blocks = &pool->blocks;
  PoolBlock<T>* block = blocks->items[blocks->count - 1];
  if (--block->used == 0) {
    memFree(block);
    --blocks->count;
  }
}

// Calls fn(record) for every used record, live or released, in code order.
template <typename T, typename F>
void poolForEachUsed(const ObjectPool<T>* pool, F fn) {
  if (!pool->valid) return;
  for (u32 b = 0; b < pool->blocks.count; ++b) {
    PoolBlock<T>* block = pool->blocks.items[b];
    for (u32 r = 0; r < block->used; ++r) fn(&block->records[r]);
  }
}

// Number of used records, live and released.
template <typename T>
u32 poolUsedCount(const ObjectPool<T>* pool) {
  u32 n = 0;
  for (u32 b = 0; b < pool->blocks.count; ++b) n += pool->blocks.items[b]->used;
  return n;
}
