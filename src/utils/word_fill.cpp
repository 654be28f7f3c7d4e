#include "utils/word_fill.h"

#include <cstring>

namespace {

// Words written one by one before copying takes over: a block this size
// stays in the first-level cache while it is copied from.
constexpr size_t kSeedWords = 8192;

}  // namespace

void wordFill(u32* dst, u32 value, size_t n) {
  if (n == 0) return;
  if ((value & 0xFFu) * 0x01010101u == value) {
    std::memset(dst, static_cast<int>(value & 0xFFu), n * sizeof *dst);
    return;
  }
  const size_t seed = n < kSeedWords ? n : kSeedWords;
  for (size_t i = 0; i < seed; ++i) dst[i] = value;
  for (size_t done = seed; done < n;) {
    const size_t chunk = n - done < seed ? n - done : seed;
    std::memcpy(dst + done, dst, chunk * sizeof *dst);
    done += chunk;
  }
}
