// The arithmetic shared by the convolutions: source rows unpacked into four
// signed 32-bit lanes per pixel (red, green, blue, alpha), taps added lane by
// lane into 32-bit or 64-bit sums, and the fixed-point scale and bias that
// turn sums into channels.
//
// A sum of a kernel's taps times 8-bit channels is bounded by the sum of
// the taps' magnitudes times 255 before any pixel is read, so the width of
// the lanes and of the final product is chosen once per call from that
// bound: 32-bit lanes (eight per AVX2 instruction) whenever it proves them
// exact, 64-bit lanes otherwise; sum x S + B in 64 bits when the bound
// proves it exact, in 128 bits otherwise. Every path gives the same results.
#pragma once

#include "utils/numeric.h"

typedef __int128 i128;

// trunc(value x 2^shift + 0.5) formed in single precision, saturated to the
// signed 64-bit range (an infinite product saturates): S with shift 24.
i64 filterFixedPoint(f32 value, i32 shift);

// B = trunc(bias x 2^32 + 0.5) formed in single precision, exact below 2^120
// in magnitude and saturated there: any sum x S is below 2^113 in
// magnitude, so a saturated bias still decides the clamped result alone.
i128 filterFixedBias(f32 bias);

// Unpacks n working words (red in bits 24-31 ... alpha 0-7) into 4n lanes.
void filterUnpackWords(i32* lanes, const u32* words, i32 n);

// acc[j] += tap x in[j] for j in [0, lanes): one tap over a row of lanes.
// The caller has proved that no 32-bit sum can overflow.
void filterTapsAdd32(i32* acc, const i32* in, i32 lanes, i32 tap);
void filterTapsAdd64(i64* acc, const i32* in, i32 lanes, i32 tap);

// The same, the four taps t[0..3] over in[0..3] at once (fewer passes over
// the sums).
void filterTaps4Add32(i32* acc, const i32* const in[4], i32 lanes, const i32 t[4]);

// Adds the taps[0..count) of a kernel over the rows in[0..count) into acc,
// picking the lane width's loops (and the four-tap form where it can).
void filterTapsAccumulate32(i32* acc, const i32* const* in, const i32* taps, i32 count, i32 lanes);
void filterTapsAccumulate64(i64* acc, const i32* const* in, const i32* taps, i32 count, i32 lanes);

// The magnitude bound of a sum of the taps times values of magnitude at most
// maxValue: sum |tap| x maxValue (fits 64 bits for every kernel the filters
// take).
i64 filterTapsBound(const i16* taps, i32 count, i64 maxValue);

// How sums become channels: (sum x S + B) >> 24 (floored), exact for every
// S and B. fast64 is 1 when |sum| <= bound proves sum x S + B fits 64 bits,
// raw32 when besides B is 0 and the shifted product fits 32 bits.
struct FilterScale {
  i64 s;
  i128 b;
  i32 fast64;
  i32 raw32;
};
FilterScale filterScaleMake(i64 s, i128 b, i64 bound);

// out[j] = (sum[j] x S + B) >> 24 clamped to [0, 255], for j in [0, lanes).
void filterScaleClamp32(i32* out, const i32* sums, i32 lanes, const FilterScale& scale);
void filterScaleClamp64(i32* out, const i64* sums, i32 lanes, const FilterScale& scale);

// out[j] = (sum[j] x S) >> 24 saturated to the 32-bit range (the separable
// intermediate: no bias, no clamp).
void filterScaleRaw32(i32* out, const i32* sums, i32 lanes, const FilterScale& scale);

// Packs the clamped channels of n pixels into working words. Alpha is the
// channel's own result when sourceWords is null, else the alpha of
// sourceWords[x] (the source pixel's own: the channel mask keeps the destination's alpha,
// but it still limits the colours); with premultiplied set every colour is
// limited to the alpha.
void filterPackResults(u32* words, const i32* channels, i32 n, i32 premultiplied, const u32* sourceWords);
