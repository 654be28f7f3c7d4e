// The context's path-building scratch arrays.
#include "objects/path_scratch.h"

namespace {

// Keeps one element of storage rather than none and clears the failure flag; an array with
// capacity 64 shrinks to 1, one with capacity 0 or 1 is left alone.
template <typename T>
void scratchArrayTrim(GrowableArray<T>* array) {
  array->count = 0;
  array->allocFailed = 0;
  if (array->capacity >= 2) arrayShrinkTo(array, 1u);
}

}  // namespace

void pathScratchClear(PathScratch* scratch) {
  arrayClear(&scratch->commands);
  arrayClear(&scratch->coordsS8);
  arrayClear(&scratch->coordsS16);
  arrayClear(&scratch->coordsS32);
  arrayClear(&scratch->coordsF);
}

i32 pathScratchCreate(PathScratch* scratch) {
  // Every creation is attempted; any failure fails the whole.
  const i32 made =
      arrayCreate(&scratch->commands, kPathScratchCapacity) & arrayCreate(&scratch->coordsS8, kPathScratchCapacity) &
      arrayCreate(&scratch->coordsS16, kPathScratchCapacity) & arrayCreate(&scratch->coordsS32, kPathScratchCapacity) &
      arrayCreate(&scratch->coordsF, kPathScratchCapacity);
  return made;
}

void pathScratchFree(PathScratch* scratch) {
  arrayFree(&scratch->commands);
  arrayFree(&scratch->coordsS8);
  arrayFree(&scratch->coordsS16);
  arrayFree(&scratch->coordsS32);
  arrayFree(&scratch->coordsF);
}

void pathScratchTrim(PathScratch* scratch) {
  scratchArrayTrim(&scratch->commands);
  scratchArrayTrim(&scratch->coordsS8);
  scratchArrayTrim(&scratch->coordsS16);
  scratchArrayTrim(&scratch->coordsS32);
  scratchArrayTrim(&scratch->coordsF);
}

// Only the counts change: unlike trimming, capacity and the failure flags stay, so the next build
// reuses the storage.
void pathScratchReset(PathScratch* scratch) {
  scratch->commands.count = 0;
  scratch->coordsS8.count = 0;
  scratch->coordsS16.count = 0;
  scratch->coordsS32.count = 0;
  scratch->coordsF.count = 0;
}
