#include "utils/sort.h"

namespace {

// Parts of at most this many elements are finished by selection.
constexpr i64 kSelectionLimit = 8;

inline void swapValues(u32* values, i64 i, i64 j) {
  const u32 t = values[i];
  values[i] = values[j];
  values[j] = t;
}

// Repeatedly moves the smallest remaining element to the end of the part.
void selectionSortDescending(u32* values, i64 lo, i64 hi) {
  for (i64 end = hi; end > lo; --end) {
    i64 smallest = end;
    for (i64 i = lo; i < end; ++i) {
      if (values[i] < values[smallest]) smallest = i;
    }
    swapValues(values, smallest, end);
  }
}

// Min-heap over values[0 .. count-1]: each extraction parks the smallest
// remaining element at the end, which leaves the array descending.
void heapSiftDown(u32* values, i64 root, i64 count) {
  for (;;) {
    i64 child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && values[child + 1] < values[child]) ++child;
    if (!(values[child] < values[root])) return;
    swapValues(values, root, child);
    root = child;
  }
}

void heapSortDescending(u32* values, i64 count) {
  for (i64 root = count / 2 - 1; root >= 0; --root) heapSiftDown(values, root, count);
  for (i64 end = count - 1; end > 0; --end) {
    swapValues(values, 0, end);
    heapSiftDown(values, 0, end);
  }
}

u32 log2Floor(u32 n) {
  u32 log = 0;
  while (n >>= 1) ++log;
  return log;
}

}  // namespace

void sortUIntsDescending(u32* values, u32 n) {
  // Median-of-three quicksort has inputs that drive it quadratic; twice the
  // ideal depth is far beyond what ordinary inputs need.
  sortUIntsDescendingWithDepth(values, n, 2 * log2Floor(n) + 2);
}

void sortUIntsDescendingWithDepth(u32* values, u32 n, u32 maxDepth) {
  if (n < 2) return;
  struct Part {
    i64 lo;
    i64 hi;  // inclusive
    u32 depth;
  };
  // The larger part of every split waits here while the smaller one, at most
  // half of the current part, is sorted first: one entry per halving.
  Part pending[40];
  int pendingCount = 0;
  Part part = {0, static_cast<i64>(n) - 1, 0};
  for (;;) {
    if (part.hi - part.lo + 1 <= kSelectionLimit) {
      selectionSortDescending(values, part.lo, part.hi);
    } else if (part.depth >= maxDepth) {
      heapSortDescending(values + part.lo, part.hi - part.lo + 1);
    } else {
      const i64 lo = part.lo, hi = part.hi;
      const i64 mid = lo + (hi - lo) / 2;
      // Order first, middle and last so that the middle is their median.
      if (values[lo] < values[mid]) swapValues(values, lo, mid);
      if (values[mid] < values[hi]) swapValues(values, mid, hi);
      if (values[lo] < values[mid]) swapValues(values, lo, mid);
      const u32 pivot = values[mid];
      // Both scans stop at elements equal to the pivot, so runs of equal
      // values are split evenly instead of degrading the partition.
      i64 i = lo, j = hi;
      while (i <= j) {
        while (values[i] > pivot) ++i;
        while (values[j] < pivot) --j;
        if (i <= j) {
          swapValues(values, i, j);
          ++i;
          --j;
        }
      }
      // Now [lo, j] >= pivot >= [i, hi], anything between equals the pivot.
      Part left = {lo, j, part.depth + 1};
      Part right = {i, hi, part.depth + 1};
      if (left.hi - left.lo > right.hi - right.lo) {
        const Part t = left;
        left = right;
        right = t;
      }
      // left is now the smaller part.
      if (right.hi > right.lo) pending[pendingCount++] = right;
      if (left.hi > left.lo) {
        part = left;
        continue;
      }
    }
    if (pendingCount == 0) return;
    part = pending[--pendingCount];
  }
}
