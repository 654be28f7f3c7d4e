// The context's path-building scratch: a command array and one coordinate
// array per path datatype. The VGU shape builders assemble their segments
// here before a single append, and path transformation writes its mapped
// commands and float coordinates here, so that a failure leaves the
// destination path as it was.
#pragma once

#include "utils/growable_array.h"
#include "utils/numeric.h"

struct PathScratch {
  GrowableArray<u8> commands;
  GrowableArray<i8> coordsS8;
  GrowableArray<i16> coordsS16;
  GrowableArray<i32> coordsS32;
  GrowableArray<f32> coordsF;
};

constexpr u32 kPathScratchCapacity = 64;

// Leaves every array empty with no storage (safe to free).
void pathScratchClear(PathScratch* scratch);
// Creates the five arrays with room for 64 elements each; 1, or 0 when
// memory ran out (every array is marked and may be freed).
i32 pathScratchCreate(PathScratch* scratch);
void pathScratchFree(PathScratch* scratch);
// Compaction: every array emptied and shrunk to one element.
void pathScratchTrim(PathScratch* scratch);
// Empties the five arrays, keeping their storage.
void pathScratchReset(PathScratch* scratch);

// Room for `commandCount` commands and `valueCount` values in `coords` (one
// of the scratch's coordinate arrays), each reserved exactly when short.
// 0 when a count does not fit an array or memory ran out; the failure
// flags are cleared then.
template <typename T>
i32 pathScratchReserve(PathScratch* scratch, GrowableArray<T>* coords, size_t commandCount, size_t valueCount) {
  GrowableArray<u8>* commands = &scratch->commands;
  if (commandCount > UINT32_MAX || valueCount > UINT32_MAX) return 0;
  if ((commands->capacity < commandCount && !arrayReserveExact(commands, static_cast<u32>(commandCount))) ||
      (coords->capacity < valueCount && !arrayReserveExact(coords, static_cast<u32>(valueCount)))) {
    commands->allocFailed = 0;
    coords->allocFailed = 0;
    return 0;
  }
  return 1;
}
