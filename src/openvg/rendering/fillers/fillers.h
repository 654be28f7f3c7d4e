// Span fillers: the functions that turn one finished scanline of coverage
// into pixels, and the per-draw state they read.
//
// The contract between a scan converter and a filler is kept deliberately
// small. Between scanlines every CoverageRow cell is 0. For a finished row
// the scan converter calls filler(surface, state, y, xFirst, xLast) with
// 0 <= xFirst <= xLast <= width - 1, rows strictly top-down (decreasing y,
// y counted from the bottom row); the row's deltas lie in cells xFirst to
// xLast + 1 only. The filler walks cells xFirst..xLast with a running sum
// (a fully covered pixel sums to 1 << 30, the blend level is sum >> 22),
// sets every cell it reads to 0 and finally sets cell xLast + 1 to 0, so the
// row is all zero again when it returns.
#pragma once

#include "utils/numeric.h"

struct DrawingSurface;

// The per-draw parameters of the span fillers; one per draw, on the stack of
// the fill entry point. The paint and image fields join as the fillers
// arrive; a zero-initialised state is a valid "plain coverage" state.
struct FillerState {
  i32* coverage;  // the CoverageRow cells of the rasterizer

  // Colour paint packed in the surface format.
  u32 colorPixel;

  // What the paint set-up tells the scan converters about the draw so that
  // they can decide on their opaque solid rows (rasterizerSolidRowMode is the
  // only reader). A zeroed state never takes them.
  i32 pathDraw;   // 1 for a path draw, 0 for an image draw
  i32 paintType;  // VGPaintType of the paint
  i32 masking;    // 1 when the alpha mask applies
  i32 blendMode;  // the blend mode after simplification
};

// Blends one finished scanline: see the contract above.
typedef void (*SpanFiller)(DrawingSurface* surface, FillerState* state, i32 y, i32 xFirst, i32 xLast);
