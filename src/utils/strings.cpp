/*
 * Parses a decimal integer by hand: digits accumulate in an unsigned word, and the sign is applied
 * only at the end.
 */
#include "utils/strings.h"

i32 stringToInt(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while ((*p >= 9 && *p <= 14) || *p == 32) ++p;
  int negative = 0;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  u32 value = 0;  // unsigned: overflow wraps instead of being undefined
  while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<u32>(*p++ - '0');
  // Negating in unsigned form: "-2147483648" accumulates 2147483648u, and 0u minus that keeps the
  // bit pattern of INT32_MIN.
  if (negative) value = 0u - value;
  return static_cast<i32>(value);
}
