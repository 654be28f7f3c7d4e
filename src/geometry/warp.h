// Projective warps between the unit square and quadrilaterals.
//
// A quadrilateral is four corners (x, y) in the order of the unit square's
// corners they correspond to: (0,0), (1,0), (0,1), (1,1). Results are f32[9]
// row-major acting on column vectors, as in geometry/matrix.h. The matrices
// are built in single precision; only the degeneracy test takes the
// determinant in double precision.
//
// A construction is degenerate, and no matrix is given, when its
// determinant lies within kGeometryEpsilon (2^-23) of zero or when any value
// met on the way (an entry, an intermediate term) is not finite: the corners
// then admit no usable projective mapping (three of them on one line, all on
// one line, coincident, or so far apart that the arithmetic overflows).
#pragma once

#include "geometry/point.h"
#include "utils/numeric.h"

// The matrix mapping the unit square onto the quadrilateral `corners`
// (x0, y0, ..., x3, y3). Returns 1 with `out`, or 0 (out unwritten) when
// degenerate.
i32 warpSquareToQuad(f32 out[9], const f32 corners[8]);

// The matrix mapping the quadrilateral onto the unit square: the inverse of
// warpSquareToQuad. Returns 1 with `out`, or 0 (out unwritten) when
// degenerate or when the inverse has a non-finite entry.
i32 warpQuadToSquare(f32 out[9], const f32 corners[8]);

// The matrix mapping each corner of `source` onto the same corner of
// `destination`. Returns 1 with `out`, or 0 (out unwritten) when either
// quadrilateral is degenerate or the product has a non-finite entry.
i32 warpQuadToQuad(f32 out[9], const f32 destination[8], const f32 source[8]);
