// Bit-level helpers on integers.
#pragma once

#include "utils/numeric.h"

// Index of the lowest set bit of v (its exponent when v is a power of two);
// 32 for 0. Negative values are taken as their unsigned bit pattern.
i32 powerOfTwoLog2(i32 v);
