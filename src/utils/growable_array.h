// The growable array used throughout the library: {items, count, capacity,
// allocFailed}. Appends grow the storage geometrically (to twice its size,
// at least 64 elements), so that n appends move the block O(log n) times; a
// failed growth stores nothing, sets the sticky allocFailed flag and leaves
// the array otherwise unchanged, so an owner can append freely and test the
// flag once at the end.
#pragma once

#include <cstring>

#include "utils/memory.h"
#include "utils/numeric.h"

template <typename T>
struct GrowableArray {
  T* items;
  u32 count;
  u32 capacity;
  i32 allocFailed;
};

// The smallest capacity an append grows an array to.
constexpr u32 kGrowableArrayStep = 64;

// The capacity an array of `capacity` elements of elemSize bytes, holding
// `count`, grows to for `extra` more: twice the old capacity (at least
// kGrowableArrayStep), capped at UINT32_MAX elements and at what the byte
// size can count, and never less than count + extra. Returns 0 when even
// that does not fit.
inline i32 arrayGrownCapacity(u32 count, u32 capacity, u32 extra, size_t elemSize, u32* out) {
  const u64 wanted = static_cast<u64>(count) + extra;
  if (wanted > UINT32_MAX) return 0;
  u64 grown = static_cast<u64>(capacity) * 2;
  if (grown < kGrowableArrayStep) grown = kGrowableArrayStep;
  if (grown > UINT32_MAX) grown = UINT32_MAX;
  if (grown < wanted) grown = wanted;
  size_t bytes;
  if (!sizeMulChecked(static_cast<size_t>(grown), elemSize, &bytes)) {
    // Doubling would overflow the byte size: ask for just enough.
    grown = wanted;
    if (!sizeMulChecked(static_cast<size_t>(grown), elemSize, &bytes)) return 0;
  }
  *out = static_cast<u32>(grown);
  return 1;
}

template <typename T>
inline void arrayClear(GrowableArray<T>* array) {
  array->items = nullptr;
  array->count = 0;
  array->capacity = 0;
  array->allocFailed = 0;
}

// Reallocates the storage to exactly n elements (n >= count). Returns 0 and
// sets allocFailed when that cannot be had; the array is then unchanged.
template <typename T>
inline i32 arrayReserveExact(GrowableArray<T>* array, u32 n) {
  if (n == array->capacity) return 1;
  if (n == 0) {
    memFree(array->items);
    array->items = nullptr;
    array->capacity = 0;
    return 1;
  }
  T* grown = static_cast<T*>(memReallocArray(array->items, n, sizeof(T)));
  if (!grown) {
    array->allocFailed = 1;
    return 0;
  }
  array->items = grown;
  array->capacity = n;
  return 1;
}

// Creates an empty array with the given capacity (the "cap" of its owner).
template <typename T>
inline i32 arrayCreate(GrowableArray<T>* array, u32 capacity) {
  arrayClear(array);
  if (arrayReserveExact(array, capacity)) return 1;
  // A failed creation is marked: count 0, capacity 0, allocFailed 1.
  array->allocFailed = 1;
  return 0;
}

template <typename T>
inline void arrayFree(GrowableArray<T>* array) {
  memFree(array->items);
  arrayClear(array);
}

// The growth of arrayEnsureRoom, out of line: appends inside loops keep the
// registers of the loop, and the rare growth its own frame.
template <typename T>
__attribute__((noinline, cold)) i32 arrayGrowFor(GrowableArray<T>* array, u32 extra) {
  u32 grown;
  if (!arrayGrownCapacity(array->count, array->capacity, extra, sizeof(T), &grown)) {
    array->allocFailed = 1;
    return 0;
  }
  return arrayReserveExact(array, grown);
}

// Makes room for `extra` more elements, growing geometrically.
template <typename T>
inline i32 arrayEnsureRoom(GrowableArray<T>* array, u32 extra) {
  if (array->capacity - array->count >= extra) [[likely]]
    return 1;
  return arrayGrowFor(array, extra);
}

template <typename T>
inline i32 arrayAppend(GrowableArray<T>* array, const T& value) {
  if (!arrayEnsureRoom(array, 1)) return 0;
  array->items[array->count++] = value;
  return 1;
}

// Shrinks the storage to `n` elements (n >= count, n >= 1); a failure keeps
// the array as it was and is not reported.
template <typename T>
inline void arrayShrinkTo(GrowableArray<T>* array, u32 n) {
  if (n >= array->capacity || n < array->count || n == 0) return;
  T* smaller = static_cast<T*>(memReallocArray(array->items, n, sizeof(T)));
  if (!smaller) return;
  array->items = smaller;
  array->capacity = n;
}

// Compaction of an array that keeps its contents: trim the spare room when
// at least two elements are spare.
template <typename T>
inline void arrayTrimKeep(GrowableArray<T>* array) {
  if (array->capacity - array->count >= 2) arrayShrinkTo(array, array->count ? array->count : 1);
}

// Compaction of a scratch array: empty it and keep a single element.
template <typename T>
inline void arrayTrimEmpty(GrowableArray<T>* array) {
  array->count = 0;
  if (array->capacity >= 2) arrayShrinkTo(array, 1u);
}
