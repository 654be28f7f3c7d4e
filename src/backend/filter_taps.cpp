// The convolutions' tap loops and fixed-point scaling. The loops are plain
// lane-by-lane integer arithmetic written once and compiled twice, for the
// x86-64 baseline (SSE2) and for AVX2, chosen at run time: integer sums are
// exact, so both give the same lanes.
#include "backend/filter_taps.h"

#include "utils/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Forces each body to be inlined into its caller, so the AVX2 wrappers below compile the same loop
// under their own target attribute.
#define FILTER_INLINE inline __attribute__((always_inline))

template <typename Acc>
FILTER_INLINE void tapsAddBody(Acc* __restrict acc, const i32* __restrict in, i32 lanes, i32 tap) {
  // The tap is converted to Acc first, so with Acc = i64 each product is formed in 64 bits rather
  // than overflowing in 32.
  const Acc k = tap;
  for (i32 j = 0; j < lanes; ++j) acc[j] += k * static_cast<Acc>(in[j]);
}

FILTER_INLINE void taps4AddBody(i32* __restrict acc, const i32* __restrict a, const i32* __restrict b,
                                const i32* __restrict c, const i32* __restrict d, i32 lanes, const i32 t[4]) {
  const i32 k0 = t[0], k1 = t[1], k2 = t[2], k3 = t[3];
  // Four products are summed per lane in 32 bits; the caller's bound on the sum of all tap
  // magnitudes also covers this partial sum.
  for (i32 j = 0; j < lanes; ++j) acc[j] += k0 * a[j] + k1 * b[j] + k2 * c[j] + k3 * d[j];
}

FILTER_INLINE void unpackBody(i32* __restrict lanes, const u32* __restrict words, i32 n) {
  // Example: the word 0x11223344 becomes lanes 0x11, 0x22, 0x33, 0x44 (red, green, blue, alpha),
  // four lanes per pixel.
  for (i32 i = 0; i < n; ++i) {
    const u32 w = words[i];
    lanes[4 * i + 0] = static_cast<i32>(w >> 24);
    lanes[4 * i + 1] = static_cast<i32>((w >> 16) & 0xFF);
    lanes[4 * i + 2] = static_cast<i32>((w >> 8) & 0xFF);
    lanes[4 * i + 3] = static_cast<i32>(w & 0xFF);
  }
}

// 64-bit exact: the caller's bound proves sum x S + B fits.
template <typename Acc>
FILTER_INLINE void scaleClampFastBody(i32* __restrict out, const Acc* __restrict sums, i32 lanes, i64 s, i64 b) {
  // The right shift of the signed product floors. Example: sum 300, S = 2^24, B = 0 gives 300,
  // clamped to 255; a negative sum clamps to 0.
  for (i32 j = 0; j < lanes; ++j) {
    const i64 v = static_cast<i64>(sums[j]) * s + b;
    const i64 shifted = v >> 24;
    out[j] = static_cast<i32>(shifted < 0 ? 0 : (shifted > 255 ? 255 : shifted));
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define FILTER_HAVE_AVX2 1
__attribute__((target("avx2"))) void tapsAdd32Avx2(i32* acc, const i32* in, i32 lanes, i32 tap) {
  tapsAddBody<i32>(acc, in, lanes, tap);
}
__attribute__((target("avx2"))) void tapsAdd64Avx2(i64* acc, const i32* in, i32 lanes, i32 tap) {
  tapsAddBody<i64>(acc, in, lanes, tap);
}
__attribute__((target("avx2"))) void taps4Add32Avx2(i32* acc, const i32* a, const i32* b, const i32* c, const i32* d,
                                                    i32 lanes, const i32 t[4]) {
  taps4AddBody(acc, a, b, c, d, lanes, t);
}
__attribute__((target("avx2"))) void unpackAvx2(i32* lanes, const u32* words, i32 n) { unpackBody(lanes, words, n); }
// (sum x S + B) >> 24 clamped to [0, 255] for |S| < 2^31, eight lanes at
// a time: the signed 32 x 32-bit products of the even and the odd lanes in
// 64 bits, clamped to [0, 2^32) before the shift, so that the shifted value
// is the channel whatever the width of the floor.
__attribute__((target("avx2"))) __m256i clampShift64(__m256i v) {
  // AVX2 has no 64-bit arithmetic right shift, so negatives are first set to 0 and values above
  // 2^32 - 1 capped there; since (2^32 - 1) >> 24 is 255, the logical shift then yields the
  // clamped channel.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i top = _mm256_set1_epi64x(0xFFFFFFFFLL);
  // The comparison gives all-ones in lanes where v is negative, and the blend puts zero in just
  // those lanes.
  v = _mm256_blendv_epi8(v, zero, _mm256_cmpgt_epi64(zero, v));
  v = _mm256_blendv_epi8(v, top, _mm256_cmpgt_epi64(v, top));
  return _mm256_srli_epi64(v, 24);
}

__attribute__((target("avx2"))) void scaleClampFast32Avx2(i32* out, const i32* sums, i32 lanes, i64 s, i64 b) {
  i32 j = 0;
  // _mm256_mul_epi32 multiplies only the low signed 32 bits of each 64-bit lane, so the vector
  // loop needs S in that range; otherwise the scalar body below takes every lane.
  if (s >= INT32_MIN && s <= INT32_MAX) {
    const __m256i scale = _mm256_set1_epi64x(s);
    const __m256i bias = _mm256_set1_epi64x(b);
    for (; j + 8 <= lanes; j += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + j));
      // Eight 32-bit sums sit in four 64-bit lanes; the even sums are the low halves, which
      // _mm256_mul_epi32 reads directly.
      const __m256i even = clampShift64(_mm256_add_epi64(_mm256_mul_epi32(v, scale), bias));
      // Shifting each 64-bit lane right by 32 moves the odd sums into the low halves for the same
      // multiply.
      const __m256i odd = clampShift64(_mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(v, 32), scale), bias));
      // Every result is at most 255, so the even results fill the low halves alone and the odd
      // ones, moved up by 32, interleave back into lane order.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_or_si256(even, _mm256_slli_epi64(odd, 32)));
    }
  }
  // The remaining fewer than eight lanes, or all of them when S is outside 32 bits.
  scaleClampFastBody<i32>(out + j, sums + j, lanes - j, s, b);
}

// (sum x S) >> 24 where the bound proves the result fits 32 bits: then its
// low 32 bits are those of the product shifted either way.
__attribute__((target("avx2"))) void scaleRawFast32Avx2(i32* out, const i32* sums, i32 lanes, i64 s) {
  i32 j = 0;
  if (s >= INT32_MIN && s <= INT32_MAX) {
    const __m256i scale = _mm256_set1_epi64x(s);
    const __m256i low = _mm256_set1_epi64x(0xFFFFFFFFLL);
    for (; j + 8 <= lanes; j += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + j));
      // A logical and an arithmetic shift by 24 differ only in the top 24 bits of the 64, so the
      // low 32 bits are the wanted result either way.
      const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(v, scale), 24);
      const __m256i odd = _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(v, 32), scale), 24);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                          _mm256_or_si256(_mm256_and_si256(even, low), _mm256_slli_epi64(odd, 32)));
    }
  }
  for (; j < lanes; ++j) out[j] = static_cast<i32>((static_cast<i64>(sums[j]) * s) >> 24);
}
#else
#define FILTER_HAVE_AVX2 0
#endif

// Decided on each call, so the same binary runs on processors without AVX2.
i32 useAvx2() { return FILTER_HAVE_AVX2 && cpuHasAvx2(); }

i128 magnitude(i128 v) { return v < 0 ? -v : v; }

}  // namespace

i64 filterFixedPoint(f32 value, i32 shift) {
  // Formed in single precision as the rule has it; the product of a huge or
  // infinite value is infinite and saturates below.
  const f32 product = value * std::ldexp(1.0f, shift) + 0.5f;
  // Example: for 1.0 with shift 24, 16777216.5 is not representable in single precision and rounds
  // to 16777216, so S is 2^24.
  return doubleToInt64(static_cast<double>(product));
}

i128 filterFixedBias(f32 bias) {
  const f32 product = bias * 4294967296.0f + 0.5f;
  const f32 limit = 1329227995784915872903807060280344576.0f;  // 2^120
  const i128 cap = static_cast<i128>(1) << 120;
  // A NaN is the only value unequal to itself; its bias is 0.
  if (!(product == product)) return 0;
  if (product >= limit) return cap;
  if (product <= -limit) return -cap;
  // Below 2^120 a float is an integer times a power of two of at most 2^96.
  const double d = static_cast<double>(product);
  // Magnitudes below 9e18 fit 64 bits, so the conversion truncates directly.
  if (std::fabs(d) < 9.0e18) return static_cast<i64>(d);
  i32 exponent = 0;
  // Here 2^62 < |d| < 2^120, so the exponent is between 63 and 120: the 53-bit mantissa times 2^53
  // is an exact integer and the left shift, 10 to 67 places, keeps the result below 2^120.
  const double mantissa = std::frexp(d, &exponent);  // d = mantissa x 2^exponent
  const i64 whole = static_cast<i64>(std::ldexp(mantissa, 53));
  return static_cast<i128>(whole) << (exponent - 53);
}

void filterUnpackWords(i32* lanes, const u32* words, i32 n) {
#if FILTER_HAVE_AVX2
  if (useAvx2()) return unpackAvx2(lanes, words, n);
#endif
  unpackBody(lanes, words, n);
}

void filterTapsAdd32(i32* acc, const i32* in, i32 lanes, i32 tap) {
#if FILTER_HAVE_AVX2
  if (useAvx2()) return tapsAdd32Avx2(acc, in, lanes, tap);
#endif
  tapsAddBody<i32>(acc, in, lanes, tap);
}

void filterTapsAdd64(i64* acc, const i32* in, i32 lanes, i32 tap) {
#if FILTER_HAVE_AVX2
  if (useAvx2()) return tapsAdd64Avx2(acc, in, lanes, tap);
#endif
  tapsAddBody<i64>(acc, in, lanes, tap);
}

void filterTaps4Add32(i32* acc, const i32* const in[4], i32 lanes, const i32 t[4]) {
#if FILTER_HAVE_AVX2
  if (useAvx2()) return taps4Add32Avx2(acc, in[0], in[1], in[2], in[3], lanes, t);
#endif
  taps4AddBody(acc, in[0], in[1], in[2], in[3], lanes, t);
}

void filterTapsAccumulate32(i32* acc, const i32* const* in, const i32* taps, i32 count, i32 lanes) {
  i32 t = 0;
  // Taps go four at a time, then the rest singly. Example: seven taps run 0-3 in the four-tap form
  // and 4, 5, 6 alone; zero taps are skipped only in the singles.
  for (; t + 4 <= count; t += 4) filterTaps4Add32(acc, in + t, lanes, taps + t);
  for (; t < count; ++t)
    if (taps[t] != 0) filterTapsAdd32(acc, in[t], lanes, taps[t]);
}

void filterTapsAccumulate64(i64* acc, const i32* const* in, const i32* taps, i32 count, i32 lanes) {
  for (i32 t = 0; t < count; ++t)
    if (taps[t] != 0) filterTapsAdd64(acc, in[t], lanes, taps[t]);
}

i64 filterTapsBound(const i16* taps, i32 count, i64 maxValue) {
  i64 sum = 0;
  // Negating in 64 bits keeps the tap -32768 exact. Example: taps {1, 2, 1} with maxValue 255 give
  // 4 x 255 = 1020.
  for (i32 i = 0; i < count; ++i) sum += taps[i] < 0 ? -static_cast<i64>(taps[i]) : taps[i];
  return sum * maxValue;
}

FilterScale filterScaleMake(i64 s, i128 b, i64 bound) {
  // Example: bound 1020, S = 2^24, B = 0 gives a worst case near 1.7e10, so fast64 is 1, and since
  // 1020 < INT32_MAX after the shift, raw32 too.
  const i128 worst = static_cast<i128>(bound) * magnitude(s) + magnitude(b);
  const i32 fast64 = worst <= static_cast<i128>(INT64_MAX) ? 1 : 0;
  const i32 raw32 = fast64 && b == 0 && (worst >> 24) < static_cast<i128>(INT32_MAX) ? 1 : 0;
  return {s, b, fast64, raw32};
}

void filterScaleClamp32(i32* out, const i32* sums, i32 lanes, const FilterScale& scale) {
  if (scale.fast64) {
#if FILTER_HAVE_AVX2
    if (useAvx2()) return scaleClampFast32Avx2(out, sums, lanes, scale.s, static_cast<i64>(scale.b));
#endif
    return scaleClampFastBody<i32>(out, sums, lanes, scale.s, static_cast<i64>(scale.b));
  }
  for (i32 j = 0; j < lanes; ++j) {
    // The product in 128 bits, for a bound that does not prove 64 bits exact.
    const i128 v = (static_cast<i128>(sums[j]) * scale.s + scale.b) >> 24;
    out[j] = static_cast<i32>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

void filterScaleClamp64(i32* out, const i64* sums, i32 lanes, const FilterScale& scale) {
  // The 64-bit sums have no AVX2 path; fast64 still decides between 64-bit and 128-bit products.
  if (scale.fast64) return scaleClampFastBody<i64>(out, sums, lanes, scale.s, static_cast<i64>(scale.b));
  for (i32 j = 0; j < lanes; ++j) {
    const i128 v = (static_cast<i128>(sums[j]) * scale.s + scale.b) >> 24;
    out[j] = static_cast<i32>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

void filterScaleRaw32(i32* out, const i32* sums, i32 lanes, const FilterScale& scale) {
  // S = 2^24 is a scale of exactly 1, for which (sum x 2^24) >> 24 is the sum itself.
  if (scale.s == (static_cast<i64>(1) << 24)) {
    // Scale 1: the sums themselves.
    for (i32 j = 0; j < lanes; ++j) out[j] = sums[j];
    return;
  }
  if (scale.fast64) {
    if (scale.raw32) {
#if FILTER_HAVE_AVX2
      if (useAvx2()) return scaleRawFast32Avx2(out, sums, lanes, scale.s);
#endif
      for (i32 j = 0; j < lanes; ++j) out[j] = static_cast<i32>((static_cast<i64>(sums[j]) * scale.s) >> 24);
      return;
    }
    for (i32 j = 0; j < lanes; ++j) {
      // The product fits 64 bits but its shifted value may not fit 32, so it is saturated.
      const i64 v = (static_cast<i64>(sums[j]) * scale.s) >> 24;
      out[j] = static_cast<i32>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
    }
    return;
  }
  for (i32 j = 0; j < lanes; ++j) {
    const i128 v = (static_cast<i128>(sums[j]) * scale.s) >> 24;
    out[j] = static_cast<i32>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
  }
}

void filterPackResults(u32* words, const i32* channels, i32 n, i32 premultiplied, const u32* sourceWords) {
  for (i32 x = 0; x < n; ++x) {
    const i32* c = channels + 4 * x;
    // Channels from the clamp functions lie in [0, 255], so the unsigned casts keep their values;
    // the source alpha is its word's low byte.
    const u32 a = sourceWords ? (sourceWords[x] & 0xFF) : static_cast<u32>(c[3]);
    // Example: premultiplied channels {200, 50, 10, 100} pack as red 100, green 50, blue 10, alpha
    // 100, so no colour exceeds its alpha.
    const u32 limit = premultiplied ? a : 255;
    const u32 r = minOf(static_cast<u32>(c[0]), limit);
    const u32 g = minOf(static_cast<u32>(c[1]), limit);
    const u32 b = minOf(static_cast<u32>(c[2]), limit);
    // The same bit layout that filterUnpackWords reads, red in the top byte.
    words[x] = r << 24 | g << 16 | b << 8 | a;
  }
}
