// The singular value decomposition of a 2x2 matrix in closed form.
#pragma once

#include "utils/numeric.h"

// A = Rot(leftAngle) . diag(major, minor) . Rot(rightAngle), where Rot(a)
// turns by a radians counter-clockwise and A is the row-major 2x2
// [a b; c d] (x' = a x + b y, y' = c x + d y). major >= |minor| >= 0; minor
// carries the sign of the determinant, so a mirroring A has minor < 0 and
// the rotations stay proper.
struct MatrixSvd2 {
  double leftAngle;
  double rightAngle;
  double major;
  double minor;
};

// Computed in double precision; minor is the determinant over major, so it
// keeps its relative precision however thin the matrix. The angles of a
// matrix without a preferred axis (a multiple of a rotation) are split
// arbitrarily between the two rotations; their sum is what counts then.
// Returns 0, with `out` unwritten, when an entry is not finite.
i32 matrixSvd2(MatrixSvd2* out, double a, double b, double c, double d);
