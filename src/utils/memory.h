// The one allocation layer of the library. Every allocation, reallocation
// and free goes through here so that tests can make any chosen allocation
// fail and check that the caller unwinds cleanly.
#pragma once

#include <cstddef>

// A new block; one of 4096 bytes or more starts on a 64-byte boundary.
void* memAlloc(size_t bytes);
// Like realloc, but a failed call leaves the old block untouched and returns
// null; reallocating to 0 bytes frees the block and returns null.
void* memRealloc(void* block, size_t bytes);
void memFree(void* block);

// Allocates count elements of elemSize bytes, null when the size overflows.
void* memAllocArray(size_t count, size_t elemSize);
void* memReallocArray(void* block, size_t count, size_t elemSize);

template <typename T>
inline T* memAllocOf(size_t count = 1) {
  return static_cast<T*>(memAllocArray(count, sizeof(T)));
}

// Fault injection, for tests only (hidden, never exported): after
// memFailAfter(n, count) the `count` allocations starting with the n-th from
// now (0 = the very next) fail and every other succeeds; a negative count
// fails every allocation from the n-th on. memFailNever() disarms it.
// memAllocationCount() counts the allocation attempts made so far.
void memFailAfter(long n, long count = 1);
void memFailNever();
long memAllocationCount();
// Number of blocks currently held through this layer.
long memLiveBlocks();
