// Searches for the length of a prefix of items that satisfy a test.
#pragma once

#include "utils/numeric.h"

// The number of leading items[0..n) for which before() holds (it must hold
// for a prefix). The step count depends on n alone, so no step takes a
// data-dependent branch.
// beforeAt(i) tells for the item at index i.
template <class BeforeAt>
inline u32 prefixCountBranchFree(u32 n, BeforeAt beforeAt) {
  u32 first = 0;
  while (n > 1) {
    const u32 half = n >> 1;
    first += half & (0u - static_cast<u32>(beforeAt(first + half - 1)));
    n -= half;
  }
  return first + (n == 1 && beforeAt(first) ? 1 : 0);
}

template <class T, class Before>
inline u32 prefixLengthBranchFree(T* items, u32 n, Before before) {
  return prefixCountBranchFree(n, [items, &before](u32 i) { return before(items[i]); });
}

// 1 when prefixCountBranchFree(n, beforeAt) is `expected`, else 0, for callers
// that expect one answer. The halving steps that would end at `expected`
// are known beforehand, so their tests are taken side by side instead of
// each waiting on the one before; when every test gives the answer that
// path needs, the halving takes that path and ends at `expected`. When one
// does not (the answer differs, or beforeAt does not hold for a prefix),
// the halving itself decides.
template <class BeforeAt>
inline i32 prefixCountIs(u32 n, u32 expected, BeforeAt beforeAt) {
  if (expected > n) return 0;
  u32 first = 0;
  u32 left = n;
  bool onPath = true;
  while (left > 1) {
    const u32 half = left >> 1;
    const bool want = expected >= first + half;
    onPath &= static_cast<bool>(beforeAt(first + half - 1)) == want;
    first += want ? half : 0;
    left -= half;
  }
  if (left == 1) onPath &= static_cast<bool>(beforeAt(first)) == (expected == first + 1);
  return onPath || prefixCountBranchFree(n, beforeAt) == expected ? 1 : 0;
}
