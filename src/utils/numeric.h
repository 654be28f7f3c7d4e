// Numeric conversions that are safe for every input. Converting an
// out-of-range float to an integer is undefined behaviour in C++, so every
// float-to-integer conversion in the library goes through floatToInt32 (or one
// of its wrappers): NaN gives 0 and anything beyond the range saturates.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

typedef int8_t i8;
typedef uint8_t u8;
typedef int16_t i16;
typedef uint16_t u16;
typedef int32_t i32;
typedef uint32_t u32;
typedef int64_t i64;
typedef uint64_t u64;
typedef float f32;

// Truncates towards zero; NaN -> 0; values beyond the i32 range saturate.
inline i32 floatToInt32(f32 value) {
  if (!(value == value)) return 0;
  // 2147483648.0f is the first float above INT32_MAX; -2147483648.0f is exact.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<i32>(value);
}

inline i32 doubleToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<i32>(value);
}

// Truncates towards zero; NaN -> 0; values beyond the i64 range saturate.
inline i64 doubleToInt64(double value) {
  if (!(value == value)) return 0;
  // 2^63 is the first double above INT64_MAX; -2^63 is exact.
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<i64>(value);
}

// floor() then saturate: the integer value of a float given for an integer
// or enumerated parameter.
inline i32 floatFloorToInt32(f32 value) { return floatToInt32(std::floor(value)); }

// Truncates towards zero into an unsigned 32-bit value (negative -> 0).
inline u32 floatToUint32(f32 value) {
  if (!(value == value) || value <= 0.0f) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<u32>(value);
}

// 1 when an application array is not aligned to `alignment` bytes (a power
// of two; 4 for the 32-bit arrays of the API).
inline i32 pointerMisaligned(const void* pointer, uintptr_t alignment = 4) {
  return (reinterpret_cast<uintptr_t>(pointer) & (alignment - 1)) != 0 ? 1 : 0;
}

// The float argument sanitising of every entry point: NaN becomes 0 and the
// infinities become +-FLT_MAX; finite values pass unchanged.
inline f32 floatSanitize(f32 value) {
  if (!(value == value)) return 0.0f;
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return value;
}

inline i32 floatIsFinite(f32 value) { return std::isfinite(value) ? 1 : 0; }

// Checked size arithmetic: 1 and the result, or 0 on overflow.
inline i32 sizeMulChecked(size_t a, size_t b, size_t* out) { return __builtin_mul_overflow(a, b, out) ? 0 : 1; }
inline i32 sizeAddChecked(size_t a, size_t b, size_t* out) { return __builtin_add_overflow(a, b, out) ? 0 : 1; }
// a * b * c bytes, for width x height x bytes-per-pixel buffers.
inline i32 sizeMul3Checked(size_t a, size_t b, size_t c, size_t* out) {
  size_t ab;
  return sizeMulChecked(a, b, &ab) && sizeMulChecked(ab, c, out);
}

// Bit pattern of a float and back, without aliasing problems.
inline u32 floatBits(f32 value) {
  u32 bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline f32 floatFromBits(u32 bits) {
  f32 value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}

template <typename T>
inline T minOf(T a, T b) {
  return b < a ? b : a;
}
template <typename T>
inline T maxOf(T a, T b) {
  return a < b ? b : a;
}
template <typename T>
inline T clampTo(T v, T lo, T hi) {
  return v < lo ? lo : (hi < v ? hi : v);
}
