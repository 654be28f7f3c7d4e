#include "utils/hash.h"

namespace {

// h = h·31 + word over the words in order, reduced modulo the largest prime
// below 2^32; `word` reads the i-th word of the input.
template <typename Word>
u32 hashWords(u32 n, Word word) {
  u32 h = 0;
  for (u32 i = 0; i < n; ++i) h = h * 31u + word(i);
  return h % 4294967291u;
}

}  // namespace

u32 hashUInt32Array(const u32* words, u32 n) {
  return hashWords(n, [words](u32 i) { return words[i]; });
}

u32 hashFloatBitsArray(const f32* values, u32 n) {
  return hashWords(n, [values](u32 i) { return floatBits(values[i]); });
}
