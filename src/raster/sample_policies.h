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

// The bounded-cost form of the exact-area converter: kLines sample lines
// per pixel row (2 to 16, a power of two), each in the middle of its
// 1/kLines of the row (sixteen lines: the odd sub-pixel heights 31, 29, ...,
// 1), resolved horizontally to 1/32 pixel and worth 1/kLines of a pixel's
// coverage: the exact area of the polygon when each edge is taken as
// vertical inside the strip around a line. The cost is linear in the
// edges' heights whatever the edges cross.
template <i32 kLines>
struct BoundedSamples {
  static_assert(kLines >= 2 && kLines <= 16 && (kLines & (kLines - 1)) == 0, "2, 4, 8 or 16 lines");
  static constexpr i32 kStep = 32 / kLines;
  static constexpr i32 kLowestSample = kStep / 2;
  static constexpr i32 kLine = kCoverageFull / kLines;
  // What one line leaves uncovered of a pixel per 1/32 pixel of x.
  static constexpr i32 kPartShift = kLines == 2 ? 24 : kLines == 4 ? 23 : kLines == 8 ? 22 : 21;

  static i32 firstSample(u32 top) {
    const i32 t = static_cast<i32>(top) - kLowestSample;
    return t < 0 ? kLowestSample - kStep : (t & ~(kStep - 1)) + kLowestSample;
  }
  static i32 rowEnds(i32 s) { return (s & 31) == kLowestSample ? 1 : 0; }

  static i32 enter(i32* cells, u32 x) {
    const u32 p = x >> 5;
    const i32 part = static_cast<i32>(x & 31) << kPartShift;
    cells[p] += kLine - part;
    cells[p + 1] += part;
    return static_cast<i32>(p);
  }
  static i32 leave(i32* cells, u32 x) {
    const u32 p = x >> 5;
    const i32 part = static_cast<i32>(x & 31) << kPartShift;
    cells[p] -= kLine - part;
    cells[p + 1] -= part;
    return static_cast<i32>(p) + 1;
  }

  // Dense paths rarely leave whole rows to an opaque colour: every row goes
  // through the coverage row.
  static i32 solidRow(SampledSweep*, i32*) { return 0; }
};
