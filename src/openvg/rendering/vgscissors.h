// Scissor rectangles decomposed into disjoint device rectangles.
#pragma once

#include "utils/numeric.h"

// One disjoint device rectangle, half-open, in surface pixels.
struct ScissorRect {
  u16 minX, minY, maxX, maxY;
};
