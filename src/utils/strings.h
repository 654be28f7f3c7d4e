// Decimal text to integer, as the configuration reader needs it.
#pragma once

#include "utils/numeric.h"

// Skips leading white space (codes 9 to 14 and 32), takes one optional sign
// and the decimal digits that follow (32-bit wrap-around); no digits give 0.
i32 stringToInt(const char* text);
