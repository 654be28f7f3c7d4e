// In-place sorting of 32-bit words, for the free lists of handles and pools.
#pragma once

#include "utils/numeric.h"

// Sorts values into non-increasing order. O(n log n) in the worst case, no
// allocation, a fixed-size stack in its own frame.
void sortUIntsDescending(u32* values, u32 n);

// The same sort with an explicit bound on the quicksort recursion depth;
// parts still unsorted at that depth are finished by heapsort. Lets tests
// drive the fallback, which ordinary inputs rarely reach.
void sortUIntsDescendingWithDepth(u32* values, u32 n, u32 maxDepth);
