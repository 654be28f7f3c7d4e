// Mask span writers: the span fillers of rendering into the alpha mask. A
// writer takes a finished row of the coverage row under the span contract
// (raster/span_contract.h) and folds each pixel's coverage into the mask
// plane with one mask operation, instead of blending paint into pixels.
//
// The coverage byte of a pixel is c = ((sum >> 22) * 255) >> 8 (a full
// pixel gives 255, half coverage 127); m is the mask byte, and R(v) is
// v / 255 rounded (t = v + 128, (t + (t >> 8)) >> 8):
//   SET        m = c, over the whole width of the clip box
//   UNION      m = 255 - R((255 - m) * (255 - c)), over xFirst..xLast
//   INTERSECT  m = R(c * m), over the whole width of the clip box
//   SUBTRACT   m = R(m * (255 - c)), over xFirst..xLast
// Full coverage gives exactly 255 (SET, UNION) or 0 (SUBTRACT) and leaves
// INTERSECT alone; no coverage leaves UNION and SUBTRACT alone and gives 0
// for SET and INTERSECT. The clip box is the FillerState's clipBox; a writer
// reads nothing else of the state but its coverage cells.
#pragma once

#include "raster/span_contract.h"

// The writers by mask operation - VG_SET_MASK (SET, UNION, INTERSECT,
// SUBTRACT).
constexpr i32 kMaskWriterCount = 4;
extern const SpanFiller maskSpanWriterTable[kMaskWriterCount];
// 1 for the operations that write every byte of the clip box (SET and
// INTERSECT): the rows the sweep never hands over must be cleared as well.
extern const i32 maskClearsRows[kMaskWriterCount];
