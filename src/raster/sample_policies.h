// Where the sample-row converters sample and how one sample line marks the
// coverage row: the policies of sampledSweep for FASTER and NONANTIALIASED,
// shared with the path fill cache, which records and replays the same
// sample lines.
#pragma once

#include "raster/sample_sweep.h"

// What one FASTER sample line adds to a pixel it covers fully.
constexpr i32 kSampleHalf = kCoverageFull / 2;

// FASTER: two sample lines per pixel row, at sub-pixel heights 24 and 8.
struct FasterSamples {
  static constexpr i32 kStep = 16;
  static constexpr i32 kUpperSample = 24;
  static constexpr i32 kLowestSample = 8;

  static i32 firstSample(u32 top) {
    const i32 base = static_cast<i32>(top & 0xFFE0);
    const u32 f = top & 31;
    if (f >= kUpperSample) return base + kUpperSample;
    if (f >= kLowestSample) return base + kLowestSample;
    return base - kLowestSample;  // the upper sample of the row below
  }
  static i32 rowEnds(i32 s) { return (s & 31) == kLowestSample ? 1 : 0; }

  // A crossing at x covers its own pixel right of x and every pixel after.
  static i32 enter(i32* cells, u32 x) {
    const u32 p = x >> 5;
    const i32 part = static_cast<i32>(x & 31) << 24;
    cells[p] += kSampleHalf - part;
    cells[p + 1] += part;
    return static_cast<i32>(p);
  }
  static i32 leave(i32* cells, u32 x) {
    const u32 p = x >> 5;
    const i32 part = static_cast<i32>(x & 31) << 24;
    cells[p] -= kSampleHalf - part;
    cells[p + 1] -= part;
    return static_cast<i32>(p) + 1;
  }

  static i32 solidRow(SampledSweep* sweep, i32* s);
};

// The first pixel whose centre lies at or right of x (1/32 pixel): a span
// from x0 to x1 covers the pixels whose centre c has x0 <= c < x1.
inline i32 centrePixel(u32 x) { return static_cast<i32>((x + 15) >> 5); }

// NONANTIALIASED: one sample line per pixel row, through the pixel centres.
struct NoaaSamples {
  static constexpr i32 kStep = 32;
  static constexpr i32 kLowestSample = 16;

  static i32 firstSample(u32 top) {
    const i32 base = static_cast<i32>(top & 0xFFE0);
    return (top & 16) ? base + 16 : base - 16;
  }
  static i32 rowEnds(i32) { return 1; }

  static i32 enter(i32* cells, u32 x) {
    const i32 p = centrePixel(x);
    cells[p] += kCoverageFull;
    return p;
  }
  static i32 leave(i32* cells, u32 x) {
    const i32 p = centrePixel(x);
    cells[p] -= kCoverageFull;
    return p;
  }

  // Every pixel is all or nothing, so an opaque colour row never needs the
  // coverage row.
  static i32 solidRow(SampledSweep* sweep, i32* s);
};
