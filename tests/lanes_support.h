// What the tests of the four-pixel span paths share: the same paint seen
// one pixel at a time, so that the span frame takes its per-pixel path and
// gives the reference words.
#pragma once

#include "fillers/fillers.h"
#include "utils/numeric.h"

// A paint policy whose cursor is the policy's own, seen through its single
// steps only: the span frame takes every pixel one at a time, without runs.
template <class Paint>
struct OnePixelAtATime {
  static constexpr bool kConstant = Paint::kConstant;
  struct Cursor {
    typename Paint::Cursor inner;
    Cursor(FillerState* fs, i32 x, i32 y) : inner(fs, x, y) {}
    void step() { inner.step(); }
    void skip(u32 n) { inner.skip(n); }
    u32 value(FillerState* fs) { return inner.value(fs); }
    void finish(FillerState* fs) { inner.finish(fs); }
  };
};
