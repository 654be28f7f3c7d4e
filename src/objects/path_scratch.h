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
