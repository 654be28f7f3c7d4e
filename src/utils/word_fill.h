// Filling memory with one 32-bit word.
#pragma once

#include <cstddef>

#include "utils/numeric.h"

// Writes `value` into dst[0..n). Values whose four bytes are equal go
// through memset; any other value is written once into a small block, and
// the block is copied forward, so long fills run at the speed of the C
// library's copy rather than one word at a time.
void wordFill(u32* dst, u32 value, size_t n);
