// The contract between the scan converters and the span fillers: coverage
// row in, pixels out.
//
// The contract is kept deliberately small. Between scanlines every CoverageRow cell is 0. For a finished row
// the scan converter calls filler(surface, state, y, xFirst, xLast) with
// 0 <= xFirst <= xLast <= width - 1, rows strictly top-down (decreasing y,
// y counted from the bottom row); the row's deltas lie in cells xFirst to
// xLast + 1 only. The filler walks cells xFirst..xLast with a running sum
// (a fully covered pixel sums to 1 << 30, the blend level is sum >> 22),
// sets every cell it reads to 0 and finally sets cell xLast + 1 to 0, so the
// row is all zero again when it returns.
#pragma once

#include "pixels/surface_pixels.h"
#include "utils/numeric.h"

struct FillerState;

constexpr u32 kCoverageRowCells = 2050;
// The running sum of a fully covered pixel.
constexpr i32 kCoverageFull = 1 << 30;

// One scanline of coverage deltas: the coverage of pixel x is the sum of
// cells 0..x. One cell per column of the widest surface and two more, so the
// delta an edge writes just past its last pixel stays inside the row even at
// the right end of the widest surface. All cells are 0 between scanlines.
struct CoverageRow {
  i32 cells[kCoverageRowCells];
};

// Blends one finished scanline into the surface under the contract above.
typedef void (*SpanFiller)(SurfacePixels* surface, FillerState* state, i32 y, i32 xFirst, i32 xLast);

// Opaque solid rows: a sweep may write whole rows of an opaque colour fill
// straight into the surface instead of through the coverage row.
enum SolidRowMode : i32 {
  kSolidRowsOff = 0,      // every row goes through the coverage row and the filler
  kSolidRowsOn = 1,       // whole rows whose spans share no pixel are written directly
  kSolidRowsNothing = 2,  // the fill cannot change any pixel (DST_IN with an opaque colour)
};

// The colours a solid row writes: `fill` for fully covered pixels (the paint
// colour in the surface format, or 0), `edge` the same colour premultiplied
// for the partly covered ones.
struct SolidRowPaint {
  u32 fill;
  u32 edge;
  i32 premultipliedSurface;
};

// The coverage of one row of a box, as the filler's running sum would reach
// it: `first` at the row's first pixel, `inner` at every pixel strictly
// between, `last` at its last pixel. Each lies in 0..kCoverageFull.
struct BoxRowSums {
  i32 first;
  i32 inner;
  i32 last;
};

// Blends pixels xFirst..xLast of rows y, y - 1, ..., y - rows + 1 (rows >= 1,
// every row on the surface, 0 <= xFirst <= xLast <= width - 1), every row at
// the coverage `sums` gives it (a single pixel at sums.first), with exactly
// the words the filler stores for a coverage row whose running sums are
// those. The coverage row is neither read nor written. A scan converter
// that knows a row's coverage piece by piece (the rows of a box) writes it
// this way instead of building cells for the filler to sum, and hands over
// the rows of a box that have the same coverage in one call.
typedef void (*SpanBoxRow)(SurfacePixels* surface, FillerState* state, i32 y, i32 rows, i32 xFirst, i32 xLast,
                           const BoxRowSums& sums);

// A piece of a box row: pixels from..to at the coverage `sums` gives them.
struct BoxRowPiece {
  i32 from;
  i32 to;
  BoxRowSums sums;
};

// Blends rows y down to y - rows + 1 of a box with a box cut out of it,
// each row in `count` pieces (ordered left to right, apart, on the surface,
// pixels between them left as they are), with exactly the words the filler
// stores for the row handed over whole from pixel `start` (at or left of
// the first piece): a paint whose position is summed pixel by pixel from
// the row's first pixel carries it across the hole.
typedef void (*SpanBoxRingRow)(SurfacePixels* surface, FillerState* state, i32 y, i32 rows, i32 start,
                               const BoxRowPiece* pieces, i32 count);

// The rows of a box from its top row down as up to three blocks, one under
// the other, each of rows at the same coverage: block k is rows[k] rows at
// sums[k]. A box whose top and bottom cut through pixel rows has a partly
// covered top row, a block of whole rows and a partly covered bottom row.
struct BoxRowBlocks {
  i32 count;
  i32 rows[3];
  BoxRowSums sums[3];
};

// Blends pixels xFirst..xLast of the blocks' rows (the top one y, every row
// on the surface, 0 <= xFirst <= xLast <= width - 1) with exactly the words
// the draw's box-row writer stores for each block handed over in turn from
// the top, and leaves the draw's state (a gradient's ramp table too) as
// that leaves it; entries it leaves pending in a ramp table (see
// RampTableKey) count as held, and are stored when a draw next uses the
// table.
typedef void (*SpanBoxBlocks)(SurfacePixels* surface, FillerState* state, i32 y, i32 xFirst, i32 xLast,
                              const BoxRowBlocks& blocks);

// Where a sweep sends its rows: the filler with its state, and what the
// filler set-up allows for opaque colour fills (fillerSolidRows decides).
// `boxRow` is null unless the filler set-up has a box-row writer giving the
// filler's words (fillerBoxRowFor decides). With `boxRowWhole` the writer
// gives them only for a row handed over whole, from the pixel where the
// filler's row would start (its paint's position is summed from there): a
// row in pieces goes to `boxRingRow` when there is one, else through the
// coverage row. `boxBlocks` is null unless the box-row writer has a writer
// of a box's blocks of rows in one call.
struct SpanTarget {
  SpanFiller filler;
  FillerState* state;
  SolidRowMode solidMode;
  SolidRowPaint solidPaint;
  SpanBoxRow boxRow;
  i32 boxRowWhole;
  SpanBoxRingRow boxRingRow;
  SpanBoxBlocks boxBlocks;
};
