#include "utils/bits.h"

i32 powerOfTwoLog2(i32 v) {
  // Unsigned, so that the shift brings in zeros and ends even for negatives.
  u32 bits = static_cast<u32>(v);
  i32 index = 0;
  while (index < 32 && (bits & 1u) == 0) {
    bits >>= 1;
    ++index;
  }
  return index;
}
