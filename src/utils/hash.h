// Hash of a run of 32-bit words: the key of colour transforms and dash
// patterns, compared to tell whether cached state still applies.
#pragma once

#include "utils/numeric.h"

// h = h·31 + word over the words in order (32-bit wrap-around), then reduced
// modulo 4294967291, the largest prime below 2^32. No words hash to 0; the
// identity colour transform (float words 1, 1, 1, 1, 0, 0, 0, 0) hashes to
// 0xE0000000.
u32 hashUInt32Array(const u32* words, u32 n);

// hashUInt32Array of the bit patterns of the floats.
u32 hashFloatBitsArray(const f32* values, u32 n);
