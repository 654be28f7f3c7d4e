#include "utils/memory.h"

#include <cstdlib>

#include "utils/numeric.h"

namespace {

// Blocks of at least this many bytes start on a cache line.
constexpr size_t kCacheLineBlockMin = 4096;
constexpr size_t kCacheLine = 64;

long gFailCountdown = -1;  // -1: disarmed
long gFailCount = 0;       // failures left once the countdown ran out; < 0: all
long gAttempts = 0;
long gLiveBlocks = 0;

// One attempt; returns 1 when this attempt is the one chosen to fail.
i32 memInjectFailure() {
  ++gAttempts;
  if (gFailCountdown < 0) return 0;
  if (gFailCountdown > 0) {
    --gFailCountdown;
    return 0;
  }
  if (gFailCount == 0) return 0;
  if (gFailCount > 0) --gFailCount;
  return 1;
}

}  // namespace

void* memAlloc(size_t bytes) {
  if (memInjectFailure()) return nullptr;
  void* block = nullptr;
  if (bytes >= kCacheLineBlockMin) {
    // Pixel rows, mask rows and image storage start on a cache line, so
    // that row loops never split a vector across two lines at every row.
    if (posix_memalign(&block, kCacheLine, bytes) != 0) block = nullptr;
  } else {
    block = std::malloc(bytes ? bytes : 1);
  }
  if (block) ++gLiveBlocks;
  return block;
}

void* memRealloc(void* block, size_t bytes) {
  if (!block) return memAlloc(bytes);
  if (bytes == 0) {
    memFree(block);
    return nullptr;
  }
  if (memInjectFailure()) return nullptr;
  return std::realloc(block, bytes);
}

void memFree(void* block) {
  if (!block) return;
  --gLiveBlocks;
  std::free(block);
}

void* memAllocArray(size_t count, size_t elemSize) {
  size_t bytes;
  if (!sizeMulChecked(count, elemSize, &bytes)) return nullptr;
  return memAlloc(bytes);
}

void* memReallocArray(void* block, size_t count, size_t elemSize) {
  size_t bytes;
  if (!sizeMulChecked(count, elemSize, &bytes)) return nullptr;
  return memRealloc(block, bytes);
}

void memFailAfter(long n, long count) {
  gFailCountdown = n < 0 ? -1 : n;
  gFailCount = count;
}
void memFailNever() {
  gFailCountdown = -1;
  gFailCount = 0;
}
long memAllocationCount() { return gAttempts; }
long memLiveBlocks() { return gLiveBlocks; }
