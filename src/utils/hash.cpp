#include "utils/hash.h"

u32 hashUInt32Array(const u32* words, u32 n) {
  u32 h = 0;
  for (u32 i = 0; i < n; ++i) h = h * 31u + words[i];
  return h % 4294967291u;
}
