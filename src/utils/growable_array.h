// The growable array used throughout the library: {items, count, capacity,
// allocFailed}. Appends grow by 64 elements; a failed growth stores nothing,
// sets the sticky allocFailed flag and leaves the array otherwise unchanged,
// so an owner can append freely and test the flag once at the end.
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

constexpr u32 kGrowableArrayStep = 64;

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

// Makes room for `extra` more elements, growing by at least 64.
template <typename T>
inline i32 arrayEnsureRoom(GrowableArray<T>* array, u32 extra) {
  if (array->capacity - array->count >= extra) return 1;
  u64 wanted = static_cast<u64>(array->count) + extra;
  u64 grown = static_cast<u64>(array->capacity) + kGrowableArrayStep;
  if (grown < wanted) grown = wanted;
  if (grown > UINT32_MAX) {
    array->allocFailed = 1;
    return 0;
  }
  return arrayReserveExact(array, static_cast<u32>(grown));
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
