#include "pixels/gradient_ramps.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ZN_RAMP_AVX2 1
#endif

#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "utils/cpu_features.h"
#include "utils/memory.h"

// A working stop of a ramp build: position, colour and, for the smooth
// ramp, the tangents into and out of the stop.
struct RampStop {
  f32 t;
  f32 c[4];
  f32 in[4];
  f32 out[4];
};

namespace {

constexpr f32 kOffsetEpsilon = 1.1920929e-7f;  // 2^-23

// sRGB to linear light with the float constants of the ramp: 1/12.92 and
// 1/1.0556 as floats, the power in double precision.
f32 rampSrgbDecode(f32 x) {
  if (x <= 0.03928f) return x * 0.07739938f;
  const double base = (static_cast<double>(x) + static_cast<double>(0.0556f)) * static_cast<double>(0.9473285f);
  return static_cast<f32>(std::pow(base, static_cast<double>(2.4f)));
}

// Entries of a table computed together, one channel of four entries in
// each vector (below: one entry alone, and eight together). Every operation
// is the single-precision operation of one entry, in the same order, so
// every width gives the words the entry-by-entry form gives.
#if defined(__SSE2__)
struct Lanes {
  __m128 v;
};
struct LaneMask {
  __m128 v;
};
struct Words {
  __m128i v;
};
inline Lanes lanesLoad(const f32* p) { return {_mm_loadu_ps(p)}; }
inline void lanesStore(f32* p, Lanes x) { _mm_storeu_ps(p, x.v); }
inline Lanes lanesSplat(f32 x) { return {_mm_set1_ps(x)}; }
inline Lanes lanesSet(f32 a, f32 b, f32 c, f32 d) { return {_mm_setr_ps(a, b, c, d)}; }
inline Lanes operator+(Lanes x, Lanes y) { return {_mm_add_ps(x.v, y.v)}; }
inline Lanes operator-(Lanes x, Lanes y) { return {_mm_sub_ps(x.v, y.v)}; }
inline Lanes operator*(Lanes x, Lanes y) { return {_mm_mul_ps(x.v, y.v)}; }
inline Lanes operator/(Lanes x, Lanes y) { return {_mm_div_ps(x.v, y.v)}; }
// x < y ? x : y and x > y ? x : y, lane by lane.
inline Lanes lanesMin(Lanes x, Lanes y) { return {_mm_min_ps(x.v, y.v)}; }
inline Lanes lanesMax(Lanes x, Lanes y) { return {_mm_max_ps(x.v, y.v)}; }
inline LaneMask lanesEqual(Lanes x, Lanes y) { return {_mm_cmpeq_ps(x.v, y.v)}; }
inline LaneMask lanesNotEqual(Lanes x, Lanes y) { return {_mm_cmpneq_ps(x.v, y.v)}; }
// Bit k set for lane k of the mask.
inline i32 maskBits(LaneMask m) { return _mm_movemask_ps(m.v); }
// m ? x : y, lane by lane.
inline Lanes lanesSelect(LaneMask m, Lanes x, Lanes y) {
  return {_mm_or_ps(_mm_and_ps(m.v, x.v), _mm_andnot_ps(m.v, y.v))};
}
// Lanes holding 0.5..255.5, truncated and moved up by `shift` bits.
inline Words lanesToChannel(Lanes x, i32 shift) {
  return {_mm_sll_epi32(_mm_cvttps_epi32(x.v), _mm_cvtsi32_si128(shift))};
}
inline Words operator|(Words x, Words y) { return {_mm_or_si128(x.v, y.v)}; }
inline void wordsStore(u32* out, Words w) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w.v); }
inline u32 wordsFirst(Words w) { return static_cast<u32>(_mm_cvtsi128_si32(w.v)); }
// out[k]: element k of each of the four rows, lane j from row j.
inline void lanesTranspose(const f32* const rows[4], Lanes out[4]) {
  __m128 r0 = _mm_loadu_ps(rows[0]), r1 = _mm_loadu_ps(rows[1]), r2 = _mm_loadu_ps(rows[2]), r3 = _mm_loadu_ps(rows[3]);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  out[0].v = r0;
  out[1].v = r1;
  out[2].v = r2;
  out[3].v = r3;
}
#else
struct Lanes {
  f32 v[4];
};
struct LaneMask {
  i32 v[4];
};
struct Words {
  u32 v[4];
};
template <class Op>
inline Lanes lanesMap(Lanes x, Lanes y, Op op) {
  Lanes out;
  for (int k = 0; k < 4; ++k) out.v[k] = op(x.v[k], y.v[k]);
  return out;
}
inline Lanes lanesLoad(const f32* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void lanesStore(f32* p, Lanes x) {
  for (int k = 0; k < 4; ++k) p[k] = x.v[k];
}
inline Lanes lanesSplat(f32 x) { return {{x, x, x, x}}; }
inline Lanes lanesSet(f32 a, f32 b, f32 c, f32 d) { return {{a, b, c, d}}; }
inline Lanes operator+(Lanes x, Lanes y) {
  return lanesMap(x, y, [](f32 a, f32 b) { return a + b; });
}
inline Lanes operator-(Lanes x, Lanes y) {
  return lanesMap(x, y, [](f32 a, f32 b) { return a - b; });
}
inline Lanes operator*(Lanes x, Lanes y) {
  return lanesMap(x, y, [](f32 a, f32 b) { return a * b; });
}
inline Lanes operator/(Lanes x, Lanes y) {
  return lanesMap(x, y, [](f32 a, f32 b) { return a / b; });
}
inline Lanes lanesMin(Lanes x, Lanes y) {
  return lanesMap(x, y, [](f32 a, f32 b) { return a < b ? a : b; });
}
inline Lanes lanesMax(Lanes x, Lanes y) {
  return lanesMap(x, y, [](f32 a, f32 b) { return a > b ? a : b; });
}
inline LaneMask lanesEqual(Lanes x, Lanes y) {
  LaneMask m;
  for (int k = 0; k < 4; ++k) m.v[k] = x.v[k] == y.v[k];
  return m;
}
inline LaneMask lanesNotEqual(Lanes x, Lanes y) {
  LaneMask m;
  for (int k = 0; k < 4; ++k) m.v[k] = x.v[k] != y.v[k];
  return m;
}
inline i32 maskBits(LaneMask m) { return m.v[0] | m.v[1] << 1 | m.v[2] << 2 | m.v[3] << 3; }
inline Lanes lanesSelect(LaneMask m, Lanes x, Lanes y) {
  Lanes out;
  for (int k = 0; k < 4; ++k) out.v[k] = m.v[k] ? x.v[k] : y.v[k];
  return out;
}
inline Words lanesToChannel(Lanes x, i32 shift) {
  Words w;
  for (int k = 0; k < 4; ++k) w.v[k] = static_cast<u32>(clampTo(floatToInt32(x.v[k]), 0, 255)) << shift;
  return w;
}
inline Words operator|(Words x, Words y) {
  for (int k = 0; k < 4; ++k) x.v[k] |= y.v[k];
  return x;
}
inline void wordsStore(u32* out, Words w) {
  for (int k = 0; k < 4; ++k) out[k] = w.v[k];
}
inline u32 wordsFirst(Words w) { return w.v[0]; }
inline void lanesTranspose(const f32* const rows[4], Lanes out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = lanesSet(rows[0][k], rows[1][k], rows[2][k], rows[3][k]);
}
#endif

// One entry alone: the same single-precision operations on one value.
struct Lane1 {
  f32 v;
};
struct LaneMask1 {
  i32 v;
};
struct Words1 {
  u32 v;
};
inline Lane1 operator+(Lane1 x, Lane1 y) { return {x.v + y.v}; }
inline Lane1 operator-(Lane1 x, Lane1 y) { return {x.v - y.v}; }
inline Lane1 operator*(Lane1 x, Lane1 y) { return {x.v * y.v}; }
inline Lane1 operator/(Lane1 x, Lane1 y) { return {x.v / y.v}; }
inline Lane1 lanesMin(Lane1 x, Lane1 y) { return {x.v < y.v ? x.v : y.v}; }
inline Lane1 lanesMax(Lane1 x, Lane1 y) { return {x.v > y.v ? x.v : y.v}; }
inline LaneMask1 lanesEqual(Lane1 x, Lane1 y) { return {x.v == y.v ? 1 : 0}; }
inline LaneMask1 lanesNotEqual(Lane1 x, Lane1 y) { return {x.v != y.v ? 1 : 0}; }
inline i32 maskBits(LaneMask1 m) { return m.v; }
inline Lane1 lanesSelect(LaneMask1 m, Lane1 x, Lane1 y) { return m.v ? x : y; }
inline Words1 lanesToChannel(Lane1 x, i32 shift) {
#if defined(__SSE2__)
  // The truncating conversion of the four-lane form, lane for lane.
  return {static_cast<u32>(_mm_cvttss_si32(_mm_set_ss(x.v))) << shift};
#else
  return {static_cast<u32>(clampTo(floatToInt32(x.v), 0, 255)) << shift};
#endif
}
inline Words1 operator|(Words1 x, Words1 y) { return {x.v | y.v}; }
inline u32 wordsFirst(Words1 w) { return w.v; }

// A value in every lane of a lane type.
template <class L>
inline L lanesOf(f32 x);
template <>
inline Lanes lanesOf<Lanes>(f32 x) {
  return lanesSplat(x);
}
template <>
inline Lane1 lanesOf<Lane1>(f32 x) {
  return {x};
}

// The mask bits of every lane.
inline i32 lanesAllBits(Lanes) { return 0xF; }
inline i32 lanesAllBits(Lane1) { return 1; }

#if ZN_RAMP_AVX2
// Eight entries together, for processors with AVX2: the operations of the
// four-lane form on twice the lanes. These are only called from functions
// compiled for AVX2, which inline them.
#define ZN_AVX2 __attribute__((target("avx2")))
struct Lanes8 {
  __m256 v;
};
struct LaneMask8 {
  __m256 v;
};
struct Words8 {
  __m256i v;
};
ZN_AVX2 inline Lanes8 lanesLoad8(const f32* p) { return {_mm256_loadu_ps(p)}; }
ZN_AVX2 inline void lanesStore(f32* p, Lanes8 x) { _mm256_storeu_ps(p, x.v); }
ZN_AVX2 inline Lanes8 operator+(Lanes8 x, Lanes8 y) { return {_mm256_add_ps(x.v, y.v)}; }
ZN_AVX2 inline Lanes8 operator-(Lanes8 x, Lanes8 y) { return {_mm256_sub_ps(x.v, y.v)}; }
ZN_AVX2 inline Lanes8 operator*(Lanes8 x, Lanes8 y) { return {_mm256_mul_ps(x.v, y.v)}; }
ZN_AVX2 inline Lanes8 operator/(Lanes8 x, Lanes8 y) { return {_mm256_div_ps(x.v, y.v)}; }
ZN_AVX2 inline Lanes8 lanesMin(Lanes8 x, Lanes8 y) { return {_mm256_min_ps(x.v, y.v)}; }
ZN_AVX2 inline Lanes8 lanesMax(Lanes8 x, Lanes8 y) { return {_mm256_max_ps(x.v, y.v)}; }
// Ordered equality and unordered inequality, as the four-lane compares.
ZN_AVX2 inline LaneMask8 lanesEqual(Lanes8 x, Lanes8 y) { return {_mm256_cmp_ps(x.v, y.v, _CMP_EQ_OQ)}; }
ZN_AVX2 inline LaneMask8 lanesNotEqual(Lanes8 x, Lanes8 y) { return {_mm256_cmp_ps(x.v, y.v, _CMP_NEQ_UQ)}; }
ZN_AVX2 inline i32 maskBits(LaneMask8 m) { return _mm256_movemask_ps(m.v); }
ZN_AVX2 inline Lanes8 lanesSelect(LaneMask8 m, Lanes8 x, Lanes8 y) {
  return {_mm256_or_ps(_mm256_and_ps(m.v, x.v), _mm256_andnot_ps(m.v, y.v))};
}
ZN_AVX2 inline Words8 lanesToChannel(Lanes8 x, i32 shift) {
  return {_mm256_sll_epi32(_mm256_cvttps_epi32(x.v), _mm_cvtsi32_si128(shift))};
}
ZN_AVX2 inline Words8 operator|(Words8 x, Words8 y) { return {_mm256_or_si256(x.v, y.v)}; }
ZN_AVX2 inline void wordsStore(u32* out, Words8 w) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), w.v); }
template <>
ZN_AVX2 inline Lanes8 lanesOf<Lanes8>(f32 x) {
  return {_mm256_set1_ps(x)};
}
inline i32 lanesAllBits(Lanes8) { return 0xFF; }
#endif

// Loads of a lane type's width.
template <class L>
struct LaneWidth;
template <>
struct LaneWidth<Lanes> {
  static constexpr u32 kCount = 4;
  static Lanes load(const f32* p) { return lanesLoad(p); }
};
#if ZN_RAMP_AVX2
template <>
struct LaneWidth<Lanes8> {
  static constexpr u32 kCount = 8;
  ZN_AVX2 static Lanes8 load(const f32* p) { return lanesLoad8(p); }
};
#endif

// v > 1 ? 1 : (v < 0 ? 0 : v), lane by lane.
template <class L>
__attribute__((always_inline)) inline L lanesClampUnit(L x) {
  return lanesMax(lanesOf<L>(0.0f), lanesMin(lanesOf<L>(1.0f), x));
}

f32 ratioOrZero(f32 numerator, f32 denominator) { return denominator != 0.0f ? numerator / denominator : 0.0f; }

// Tangents of the smooth ramp: the two ends from a three-point estimate,
// inner stops from their neighbours, split by the lengths on either side.
void rampTangents(RampStop* w, u32 m) {
  const u32 e = m - 1;
  if (m == 2) {
    for (int k = 0; k < 4; ++k) {
      const f32 t = (w[1].c[k] - w[0].c[k]) * 0.5f;
      w[0].in[k] = w[0].out[k] = w[1].in[k] = w[1].out[k] = t;
    }
    return;
  }
  const f32 startWeight = ratioOrZero(w[0].t - w[1].t, 2.0f * (w[2].t - w[0].t));
  const f32 endWeight = ratioOrZero(w[e - 1].t - w[e].t, 2.0f * (w[e].t - w[e - 2].t));
  int endsEqual = 1;
  for (int k = 0; k < 4; ++k) {
    w[0].out[k] = 1.5f * (w[1].c[k] - w[0].c[k]) + startWeight * (w[2].c[k] - w[0].c[k]);
    w[e].out[k] = 1.5f * (w[e].c[k] - w[e - 1].c[k]) + endWeight * (w[e].c[k] - w[e - 2].c[k]);
    if (w[0].c[k] != w[e].c[k]) endsEqual = 0;
  }
  for (u32 i = 1; i < e; ++i) {
    const f32 span = w[i + 1].t - w[i - 1].t;
    const f32 inWeight = ratioOrZero(w[i].t - w[i - 1].t, span);
    const f32 outWeight = ratioOrZero(w[i + 1].t - w[i].t, span);
    for (int k = 0; k < 4; ++k) {
      const f32 chord = w[i + 1].c[k] - w[i - 1].c[k];
      w[i].in[k] = inWeight * chord;
      w[i].out[k] = outWeight * chord;
    }
  }
  // A ramp that ends on its starting colour joins smoothly when repeated.
  for (int k = 0; k < 4; ++k) {
    if (endsEqual) w[0].out[k] = w[e].out[k] = (w[0].out[k] + w[e].out[k]) * 0.5f;
    w[0].in[k] = w[0].out[k];
    w[e].in[k] = w[e].out[k];
  }
}

// The pair of working stops each lane lies between, all four channels at
// once: one pair for every lane (a table's run of entries), or a pair of
// its own for each of four lanes (entries scattered over the ramp).
template <class L>
struct RampPairShared {
  const RampStop* a;  // the pair is a[0], a[1]
  __attribute__((always_inline)) void colours(L from[4], L to[4]) const {
    for (int k = 0; k < 4; ++k) {
      from[k] = lanesOf<L>(a->c[k]);
      to[k] = lanesOf<L>(a[1].c[k]);
    }
  }
  // The tangent out of the first stop and into the second.
  __attribute__((always_inline)) void tangents(L leaving[4], L arriving[4]) const {
    for (int k = 0; k < 4; ++k) {
      leaving[k] = lanesOf<L>(a->out[k]);
      arriving[k] = lanesOf<L>(a[1].in[k]);
    }
  }
};

struct RampPairEach {
  const RampStop* a[4];  // lane j lies between a[j][0] and a[j][1]
  __attribute__((always_inline)) void colours(Lanes from[4], Lanes to[4]) const {
    const f32* const first[4] = {a[0]->c, a[1]->c, a[2]->c, a[3]->c};
    const f32* const second[4] = {a[0][1].c, a[1][1].c, a[2][1].c, a[3][1].c};
    lanesTranspose(first, from);
    lanesTranspose(second, to);
  }
  __attribute__((always_inline)) void tangents(Lanes leaving[4], Lanes arriving[4]) const {
    const f32* const first[4] = {a[0]->out, a[1]->out, a[2]->out, a[3]->out};
    const f32* const second[4] = {a[0][1].in, a[1][1].in, a[2][1].in, a[3][1].in};
    lanesTranspose(first, leaving);
    lanesTranspose(second, arriving);
  }
};

#if ZN_RAMP_AVX2
// A pair of its own for each of eight lanes: the four-lane transposes of
// lanes 0..3 and 4..7 side by side.
struct RampPairEach8 {
  const RampStop* a[8];  // lane j lies between a[j][0] and a[j][1]
  // Field `from` of the first stop of each lane's pair and field `to` of
  // the second, each as four channels of eight lanes.
  ZN_AVX2 void transpose(f32 (RampStop::*from)[4], f32 (RampStop::*to)[4], Lanes8 first[4], Lanes8 second[4]) const {
    const f32* rows[2][8];
    for (int j = 0; j < 8; ++j) {
      rows[0][j] = a[j]->*from;
      rows[1][j] = a[j][1].*to;
    }
    Lanes8* const out[2] = {first, second};
    for (int r = 0; r < 2; ++r) {
      Lanes low[4], high[4];
      lanesTranspose(rows[r], low);
      lanesTranspose(rows[r] + 4, high);
      for (int k = 0; k < 4; ++k) out[r][k].v = _mm256_set_m128(high[k].v, low[k].v);
    }
  }
  __attribute__((always_inline)) void colours(Lanes8 from[4], Lanes8 to[4]) const {
    transpose(&RampStop::c, &RampStop::c, from, to);
  }
  __attribute__((always_inline)) void tangents(Lanes8 leaving[4], Lanes8 arriving[4]) const {
    transpose(&RampStop::out, &RampStop::in, leaving, arriving);
  }
};
#endif

// The interpolation families share the walk over the table; each gives the
// colours (R, G, B, A) between the stops of a pair at fractions s.
struct LinearInterpolation {
  template <class L, class Pair>
  __attribute__((always_inline)) static void at(const Pair& pair, L s, L out[4]) {
    L from[4], to[4];
    pair.colours(from, to);
    const L r = lanesOf<L>(1.0f) - s;
    for (int k = 0; k < 4; ++k) out[k] = r * from[k] + s * to[k];
  }
};

struct HermiteInterpolation {
  template <class L, class Pair>
  __attribute__((always_inline)) static void at(const Pair& pair, L s, L out[4]) {
    L from[4], to[4], leaving[4], arriving[4];
    pair.colours(from, to);
    pair.tangents(leaving, arriving);
    const L two = lanesOf<L>(2.0f), three = lanesOf<L>(3.0f);
    const L s2 = s * s;
    const L s3 = s2 * s;
    const L h00 = two * s3 - three * s2 + lanesOf<L>(1.0f);
    const L h01 = three * s2 - two * s3;
    const L h10 = s3 - two * s2 + s;
    const L h11 = s3 - s2;
    for (int k = 0; k < 4; ++k)
      out[k] = lanesClampUnit(h00 * from[k] + h01 * to[k] + h10 * leaving[k] + h11 * arriving[k]);
  }
};

// How interpolated colours become the target format's colours.
struct RampTarget {
  i32 premultipliedRamp;  // the stops were premultiplied before interpolation
  const f32* transform;   // eight values, or null
  i32 linear;             // the target is linear light
  i32 premultipliedTarget;
  i32 shift[4];  // bit positions of R, G, B and A in the packed word
};

RampTarget rampTargetMake(const PixelFormatDescriptor* d, i32 premultipliedRamp, const f32* transform) {
  return {premultipliedRamp,
          transform,
          (d->flags & kPixelFormatLinear) != 0,
          (d->flags & kPixelFormatPremultiplied) != 0,
          {d->redShift, d->greenShift, d->blueShift, d->alphaShift}};
}

// The colour channels to linear light, in the lanes whose bit is set.
void rampSrgbDecodeLanes(Lanes c[4], i32 lanes) {
  for (int k = 0; k < 3; ++k) {
    f32 v[4];
    lanesStore(v, c[k]);
    for (int j = 0; j < 4; ++j)
      if (lanes >> j & 1) v[j] = rampSrgbDecode(v[j]);
    c[k] = lanesLoad(v);
  }
}
#if ZN_RAMP_AVX2
ZN_AVX2 inline void rampSrgbDecodeLanes(Lanes8 c[4], i32 lanes) {
  for (int k = 0; k < 3; ++k) {
    f32 v[8];
    lanesStore(v, c[k]);
    for (int j = 0; j < 8; ++j)
      if (lanes >> j & 1) v[j] = rampSrgbDecode(v[j]);
    c[k] = lanesLoad8(v);
  }
}
#endif
void rampSrgbDecodeLanes(Lane1 c[4], i32 lanes) {
  if (lanes & 1)
    for (int k = 0; k < 3; ++k) c[k].v = rampSrgbDecode(c[k].v);
}

// Colour transform, colour space and premultiplication of interpolated
// colours, leaving values for packing.
template <class L>
__attribute__((always_inline)) inline void rampProcess(const RampTarget& target, L c[4]) {
  const f32* T = target.transform;
  const L zero = lanesOf<L>(0.0f);
  if (target.premultipliedRamp) {
    // A smooth curve can overshoot: keep the colour a premultiplied one, so
    // that dividing by alpha gives at most 1.
    const L alpha = lanesClampUnit(c[3]);
    for (int k = 0; k < 3; ++k) c[k] = lanesMin(alpha, lanesClampUnit(c[k]));
    const auto visible = lanesNotEqual(c[3], zero);
    if (T && maskBits(visible)) {
      L d[4];
      for (int k = 0; k < 3; ++k) d[k] = c[k] / c[3];
      d[3] = c[3];
      for (int k = 0; k < 4; ++k) d[k] = lanesClampUnit(d[k] * lanesOf<L>(T[k]) + lanesOf<L>(T[4 + k]));
      for (int k = 0; k < 3; ++k) d[k] = d[k] * d[3];
      for (int k = 0; k < 4; ++k) c[k] = lanesSelect(visible, d[k], c[k]);
    }
    if (target.premultipliedTarget && !target.linear) return;
    // Transparent entries stay as they are.
    const auto clear = lanesEqual(c[3], zero);
    const i32 open = ~maskBits(clear) & lanesAllBits(zero);
    if (!open) return;
    L d[4];
    for (int k = 0; k < 3; ++k) d[k] = c[k] / c[3];
    if (target.linear) rampSrgbDecodeLanes(d, open);
    for (int k = 0; k < 3; ++k) c[k] = lanesSelect(clear, c[k], target.premultipliedTarget ? d[k] * c[3] : d[k]);
    return;
  }
  if (T)
    for (int k = 0; k < 4; ++k) c[k] = lanesClampUnit(c[k] * lanesOf<L>(T[k]) + lanesOf<L>(T[4 + k]));
  if (target.linear) rampSrgbDecodeLanes(c, lanesAllBits(c[0]));
  if (target.premultipliedTarget)
    for (int k = 0; k < 3; ++k) c[k] = c[k] * c[3];
}

// Every channel to 0..1 (premultiplied colour at most its alpha), so that no
// byte spills into its neighbour, rounded to 8 bits and packed. With
// `kWithinAlpha` the colour channels already lie in 0..alpha, where the
// clamps would give them back unchanged.
template <bool kWithinAlpha, class L>
__attribute__((always_inline)) inline auto rampPack(const RampTarget& target, const L c[4]) {
  const L scale = lanesOf<L>(255.0f), half = lanesOf<L>(0.5f);
  const L alpha = lanesClampUnit(c[3]);
  // v * 255 + 0.5 lies in 0.5..255.5, where truncation is the floor.
  auto pixel = lanesToChannel(alpha * scale + half, target.shift[3]);
  for (int k = 0; k < 3; ++k) {
    L v = c[k];
    if (!kWithinAlpha) v = lanesClampUnit(v);
    if (!kWithinAlpha && target.premultipliedTarget) v = lanesMin(alpha, v);
    pixel = pixel | lanesToChannel(v * scale + half, target.shift[k]);
  }
  return pixel;
}

// The targets of the walk: any, or the most common one, a premultiplied
// ramp without colour transform packed in an sRGB premultiplied format,
// whose settings as constants let the compiler leave out what they skip.
struct AnyTarget {
  static constexpr bool kWithinAlpha = false;
  static constexpr bool kBytes = false;
  static RampTarget of(const RampTarget& target) { return target; }
};
struct PremultipliedSrgbTarget {
  // rampProcess leaves each colour channel min(alpha, clamped channel).
  static constexpr bool kWithinAlpha = true;
  // Packed with a byte shuffle (rampPackBytes8) rather than shifts.
  static constexpr bool kBytes = false;
  static RampTarget of(const RampTarget& target) {
    RampTarget fixed = target;
    fixed.premultipliedRamp = 1;
    fixed.transform = nullptr;
    fixed.linear = 0;
    fixed.premultipliedTarget = 1;
    return fixed;
  }
  static i32 matches(const RampTarget& t) {
    return t.premultipliedRamp && !t.transform && !t.linear && t.premultipliedTarget ? 1 : 0;
  }
};
// The common target whose channels are whole bytes of the word.
struct PremultipliedSrgbBytesTarget : PremultipliedSrgbTarget {
  static constexpr bool kBytes = true;
};

// The words of entries at fractions s of the way between the stops of
// their pairs: every entry of a table, alone, four or eight together, goes
// through here.
template <class Interpolation, class Target, class L, class Pair>
__attribute__((always_inline)) inline auto rampWordsAt(const Pair& pair, L s, const RampTarget& given) {
  const RampTarget target = Target::of(given);
  L c[4];
  Interpolation::template at<L>(pair, s, c);
  rampProcess(target, c);
  return rampPack<Target::kWithinAlpha>(target, c);
}

// The words of entries at positions t, all between working stops b - 1 and b.
template <class Interpolation, class Target, class L>
__attribute__((always_inline)) inline auto rampWords(const RampStop* w, u32 b, L t, const RampTarget& given) {
  const RampStop* a = &w[b - 1];
  const f32 span = w[b].t - a->t;
  const L s = lanesClampUnit(span != 0.0f ? (t - lanesOf<L>(a->t)) / lanesOf<L>(span) : lanesOf<L>(0.0f));
  return rampWordsAt<Interpolation, Target>(RampPairShared<L>{a}, s, given);
}

// The words of the entries at positions t, lane j between the working
// stops of pair.a[j]: the fraction of each lane as rampWords forms it, a
// pair without length giving 0 (four lanes or eight).
template <class Interpolation, class Target, class L, class Pair>
__attribute__((always_inline)) inline auto rampWordsOfPairs(const Pair& pair, L t, const RampTarget& given) {
  constexpr u32 kWidth = LaneWidth<L>::kCount;
  f32 start[kWidth], span[kWidth];
  for (u32 j = 0; j < kWidth; ++j) {
    start[j] = pair.a[j]->t;
    span[j] = pair.a[j][1].t - pair.a[j]->t;
  }
  const L spans = LaneWidth<L>::load(span);
  const L zero = lanesOf<L>(0.0f);
  const L s = lanesClampUnit(lanesSelect(lanesNotEqual(spans, zero), (t - LaneWidth<L>::load(start)) / spans, zero));
  return rampWordsAt<Interpolation, Target>(pair, s, given);
}

// The words of four entries at positions t, lane j between working stops
// b[j] - 1 and b[j].
template <class Interpolation, class Target>
__attribute__((always_inline)) inline Words rampWordsEach(const RampStop* w, const u32 b[4], Lanes t,
                                                          const RampTarget& given) {
  const RampPairEach pair{{&w[b[0] - 1], &w[b[1] - 1], &w[b[2] - 1], &w[b[3] - 1]}};
  return rampWordsOfPairs<Interpolation, Target>(pair, t, given);
}

// The stop an entry at t interpolates towards: the first after stop 0 lying
// beyond t, or the last stop.
inline u32 rampStopAfter(const RampStop* w, u32 m, f32 t) {
  u32 lo = 1, hi = m - 1;  // the answer lies in lo..hi
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (w[mid].t > t)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Entries [first, end) at `positions`, between the same pair of stops, a
// vector of lanes L at a time.
template <class Interpolation, class Target, class L>
__attribute__((always_inline)) inline void rampFillSegment(u32* pixels, const f32* positions, u32 first, u32 end,
                                                           const RampStop* w, u32 b, const RampTarget& target) {
  constexpr u32 n = LaneWidth<L>::kCount;
  u32 k = first;
  for (; k + n <= end; k += n)
    wordsStore(pixels + k, rampWords<Interpolation, Target>(w, b, LaneWidth<L>::load(positions + k), target));
  if (k == end) return;
  f32 t[n];
  for (u32 j = 0; j < n; ++j) t[j] = positions[k + j < end ? k + j : end - 1];
  u32 out[n];
  wordsStore(out, rampWords<Interpolation, Target>(w, b, LaneWidth<L>::load(t), target));
  for (u32 j = 0; k + j < end; ++j) pixels[k + j] = out[j];
}

// The first of the positions [first, count) not below t: they never
// decrease, so those below t are a run from `first`, found by halving.
inline u32 rampRunEnd(const f32* positions, u32 first, u32 count, f32 t) {
  u32 lo = first, hi = count;  // the answer lies in lo..hi
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (t > positions[mid])
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Every entry, stop pair by stop pair: the entries of a pair are the run of
// positions below its upper stop (positions never decrease).
template <class Interpolation, class Target, class L>
__attribute__((always_inline)) inline void rampFill(u32* pixels, const f32* positions, u32 count, const RampStop* w,
                                                    u32 m, const RampTarget& target) {
  u32 k = 0;
  u32 b = 1;
  while (k < count) {
    while (b < m - 1 && !(w[b].t > positions[k])) ++b;
    const u32 end = b < m - 1 ? rampRunEnd(positions, k + 1, count, w[b].t) : count;
    rampFillSegment<Interpolation, Target, L>(pixels, positions, k, end, w, b, target);
    k = end;
  }
}

// The positions of the entries of a table of `count` entries over 0..extent:
// entry 0 at 0, each next one step further, summed one entry after the
// other.
void rampPositionsFill(f32* positions, u32 count, f32 extent) {
  const f32 step = extent / static_cast<f32>(count - 1);
  f32 t = 0.0f;
  for (u32 k = 0; k < count; ++k, t += step) positions[k] = t;
}

// The positions of the paint tables: over one period and over two.
struct RampPositions {
  f32 t[2][kColorRampSize];
};

const RampPositions& rampPositions() {
  static const RampPositions table = [] {
    RampPositions p;
    rampPositionsFill(p.t[0], kColorRampSize, 1.0f);
    rampPositionsFill(p.t[1], kColorRampSize, 2.0f);
    return p;
  }();
  return table;
}

// The working stops of a validated list of n stops: premultiplied when the
// ramp is, mirrored over 0..2 with `reflect` (2n - 1 stops), with the
// tangents of the smooth ramp. `w` has room for them.
u32 rampStopsPrepare(RampStop* w, const ColorStop* stops, u32 n, i32 reflect, i32 linearInterpolation,
                     i32 premultiplied) {
  const u32 m = reflect ? 2 * n - 1 : n;
  for (u32 i = 0; i < n; ++i) {
    w[i].t = stops[i].offset;
    for (int k = 0; k < 4; ++k) w[i].c[k] = stops[i].color[k];
    if (premultiplied)
      for (int k = 0; k < 3; ++k) w[i].c[k] *= w[i].c[3];
  }
  // The mirrored half: stops n - 2 down to 0 at 2 - offset.
  for (u32 i = n; i < m; ++i) {
    w[i] = w[2 * n - 2 - i];
    w[i].t = 2.0f - w[i].t;
  }
  if (!linearInterpolation) rampTangents(w, m);
  return m;
}

// Every entry of a table with lanes L: the four families of the walk.
template <class L>
__attribute__((always_inline)) inline void rampFillLanes(u32* pixels, const f32* positions, u32 count,
                                                         const RampStop* w, u32 m, i32 linearInterpolation,
                                                         const RampTarget& target) {
  const i32 common = PremultipliedSrgbTarget::matches(target);
  if (linearInterpolation && common)
    rampFill<LinearInterpolation, PremultipliedSrgbTarget, L>(pixels, positions, count, w, m, target);
  else if (linearInterpolation)
    rampFill<LinearInterpolation, AnyTarget, L>(pixels, positions, count, w, m, target);
  else if (common)
    rampFill<HermiteInterpolation, PremultipliedSrgbTarget, L>(pixels, positions, count, w, m, target);
  else
    rampFill<HermiteInterpolation, AnyTarget, L>(pixels, positions, count, w, m, target);
}

#if ZN_RAMP_AVX2
__attribute__((target("avx2"), flatten)) void rampFillAllAvx2(u32* pixels, const f32* positions, u32 count,
                                                              const RampStop* w, u32 m, i32 linearInterpolation,
                                                              const RampTarget& target) {
  rampFillLanes<Lanes8>(pixels, positions, count, w, m, linearInterpolation, target);
}
#endif

__attribute__((noinline)) void rampFillAllSse(u32* pixels, const f32* positions, u32 count, const RampStop* w, u32 m,
                                              i32 linearInterpolation, const RampTarget& target) {
  rampFillLanes<Lanes>(pixels, positions, count, w, m, linearInterpolation, target);
}

void rampFillAll(u32* pixels, const f32* positions, u32 count, const RampStop* w, u32 m, i32 linearInterpolation,
                 const RampTarget& target) {
#if ZN_RAMP_AVX2
  if (cpuHasAvx2()) {
    rampFillAllAvx2(pixels, positions, count, w, m, linearInterpolation, target);
    return;
  }
#endif
  rampFillAllSse(pixels, positions, count, w, m, linearInterpolation, target);
}

RampTarget rampTargetOf(const RampTableKey* t) {
  return rampTargetMake(&pixelFormatTable[t->formatIndex], t->premultiplied, t->transformed ? t->transform : nullptr);
}

// The pairs of working stops w[0..m) lane by lane, for
// rampEntriesPicked; 0 when they are more than RampPairLanes holds.
i32 rampPairsKeep(RampPairLanes* p, const RampStop* w, u32 m, i32 linearInterpolation) {
  if (m - 1 > kRampPairLanes) return 0;
  for (u32 i = 0; i + 1 < m; ++i) {
    p->start[i] = w[i].t;
    p->span[i] = w[i + 1].t - w[i].t;
    for (int k = 0; k < 4; ++k) {
      p->from[k][i] = w[i].c[k];
      p->to[k][i] = w[i + 1].c[k];
    }
    if (linearInterpolation) continue;
    for (int k = 0; k < 4; ++k) {
      p->leaving[k][i] = w[i].out[k];
      p->arriving[k][i] = w[i + 1].in[k];
    }
  }
  return 1;
}

// The word of the entry at t alone.
template <class Interpolation>
u32 rampEntry(const RampStop* w, u32 m, f32 t, const RampTarget& target) {
  const u32 b = rampStopAfter(w, m, t);
  return wordsFirst(PremultipliedSrgbTarget::matches(target)
                        ? rampWords<Interpolation, PremultipliedSrgbTarget>(w, b, Lane1{t}, target)
                        : rampWords<Interpolation, AnyTarget>(w, b, Lane1{t}, target));
}

// Working stops up to which rampStopsAfterFour counts instead of searching.
constexpr u32 kRampStopsCounted = 24;

// rampStopAfter of four positions. Stop positions never decrease, so the
// stops 1..m - 2 at or before t are the ones the search passes over: with
// few stops they are counted, four positions at once.
inline void rampStopsAfterFour(const RampStop* w, u32 m, const f32 t[4], u32 b[4]) {
#if defined(__SSE2__)
  if (m <= kRampStopsCounted) {
    const __m128 at = _mm_loadu_ps(t);
    __m128i count = _mm_set1_epi32(1);
    for (u32 i = 1; i + 1 < m; ++i)
      count = _mm_sub_epi32(count, _mm_castps_si128(_mm_cmple_ps(_mm_set1_ps(w[i].t), at)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), count);
    return;
  }
#endif
  for (int j = 0; j < 4; ++j) b[j] = rampStopAfter(w, m, t[j]);
}

// The words of the four entries at t together, each between its own
// stops, for one target family (each family a body of its own, so that the
// common one carries nothing of the others).
template <class Interpolation, class Target>
__attribute__((noinline)) Words rampEntriesFour(const RampStop* w, u32 m, const f32 t[4], const RampTarget& target) {
  u32 b[4];
  rampStopsAfterFour(w, m, t, b);
  return rampWordsEach<Interpolation, Target>(w, b, lanesLoad(t), target);
}

template <class Interpolation>
Words rampEntriesEach(const RampStop* w, u32 m, const f32 t[4], const RampTarget& target) {
  return PremultipliedSrgbTarget::matches(target)
             ? rampEntriesFour<Interpolation, PremultipliedSrgbTarget>(w, m, t, target)
             : rampEntriesFour<Interpolation, AnyTarget>(w, m, t, target);
}

#if ZN_RAMP_AVX2
// The words of entries at positions[k[0..count)] (count a multiple of
// eight) into out (which may be k itself), eight together, each lane the
// word rampEntriesFour gives it. Only called where cpuHasAvx2().
template <class Interpolation, class Target>
__attribute__((target("avx2"), flatten, noinline)) void rampEntriesEight(const RampStop* w, u32 m, const f32* positions,
                                                                         const u32* k, u32 count, u32* out,
                                                                         const RampTarget& target) {
  for (u32 i = 0; i < count; i += 8) {
    f32 t[8];
    for (u32 j = 0; j < 8; ++j) t[j] = positions[k[i + j]];
    u32 b[8];
    rampStopsAfterFour(w, m, t, b);
    rampStopsAfterFour(w, m, t + 4, b + 4);
    RampPairEach8 pair;
    for (u32 j = 0; j < 8; ++j) pair.a[j] = &w[b[j] - 1];
    wordsStore(out + i, rampWordsOfPairs<Interpolation, Target>(pair, lanesLoad8(t), target));
  }
}

// The words rampPack<true> packs from the channels c of eight entries on
// the common target, the channels' bytes (each 0..255, so the packs' limits
// never bite) moved to their places by the byte shuffle `order`.
ZN_AVX2 inline Words8 rampPackBytes8(const Lanes8 c[4], const u8* order) {
  const Lanes8 scale = lanesOf<Lanes8>(255.0f), half = lanesOf<Lanes8>(0.5f);
  const Lanes8 alpha = lanesClampUnit(c[3]);
  const __m256i a = _mm256_cvttps_epi32((alpha * scale + half).v);
  const __m256i r = _mm256_cvttps_epi32((c[0] * scale + half).v);
  const __m256i g = _mm256_cvttps_epi32((c[1] * scale + half).v);
  const __m256i b = _mm256_cvttps_epi32((c[2] * scale + half).v);
  const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(r, g), _mm256_packus_epi32(b, a));
  return {_mm256_shuffle_epi8(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(order)))};
}

// The byte shuffle of rampPackBytes8 for channels at bit positions shift
// (R, G, B, A); 0 when they are not four distinct whole bytes.
i32 rampByteOrder(const i32 shift[4], u8 order[32]) {
  u32 seen = 0;
  for (int k = 0; k < 4; ++k) {
    if (shift[k] < 0 || shift[k] > 24 || shift[k] % 8 != 0) return 0;
    seen |= 1u << (shift[k] / 8);
  }
  if (seen != 0xF) return 0;
  for (int half = 0; half < 2; ++half)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) order[16 * half + 4 * j + shift[k] / 8] = static_cast<u8>(4 * k + j);
  return 1;
}

// Each of eight lanes' own pair, picked from the pairs kept lane by lane:
// lane j's values are those of pair `index` lane j.
struct RampPairPicked8 {
  const RampPairLanes* p;
  __m256i index;
  ZN_AVX2 Lanes8 pick(const f32* row) const { return {_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), index)}; }
  ZN_AVX2 void colours(Lanes8 from[4], Lanes8 to[4]) const {
    for (int k = 0; k < 4; ++k) {
      from[k] = pick(p->from[k]);
      to[k] = pick(p->to[k]);
    }
  }
  ZN_AVX2 void tangents(Lanes8 leaving[4], Lanes8 arriving[4]) const {
    for (int k = 0; k < 4; ++k) {
      leaving[k] = pick(p->leaving[k]);
      arriving[k] = pick(p->arriving[k]);
    }
  }
};

// The words of eight entries at positions t of a ramp of m working stops
// whose pairs `p` holds: each lane's pair counted as rampStopsAfterFour
// counts it (the working stops 1..m - 2 at or before t), its fraction
// formed as rampWordsOfPairs forms it.
template <class Interpolation, class Target>
__attribute__((target("avx2"), always_inline)) inline Words8 rampWordsPicked(const RampPairLanes* p, u32 m, Lanes8 t,
                                                                             const RampTarget& target) {
  __m256i count = _mm256_setzero_si256();
  for (u32 i = 1; i + 1 < m; ++i)
    count = _mm256_sub_epi32(count, _mm256_castps_si256(_mm256_cmp_ps(_mm256_set1_ps(p->start[i]), t.v, _CMP_LE_OQ)));
  const RampPairPicked8 pair{p, count};
  const Lanes8 spans = pair.pick(p->span);
  const Lanes8 zero = lanesOf<Lanes8>(0.0f);
  const Lanes8 s = lanesClampUnit(lanesSelect(lanesNotEqual(spans, zero), (t - pair.pick(p->start)) / spans, zero));
  if constexpr (Target::kBytes) {
    Lanes8 c[4];
    Interpolation::template at<Lanes8>(pair, s, c);
    rampProcess(Target::of(target), c);
    return rampPackBytes8(c, p->byteOrder);
  } else {
    return rampWordsAt<Interpolation, Target>(pair, s, target);
  }
}

// positions[k[0..8)] in eight lanes, loaded one by one (a gather waits
// longer on some processors).
ZN_AVX2 inline Lanes8 rampPositionsAt(const f32* positions, const u32* k) {
  const __m128 low = _mm_setr_ps(positions[k[0]], positions[k[1]], positions[k[2]], positions[k[3]]);
  const __m128 high = _mm_setr_ps(positions[k[4]], positions[k[5]], positions[k[6]], positions[k[7]]);
  return {_mm256_set_m128(high, low)};
}

// The words of entries at positions[k[0..count)] (any count) into out
// (which may be k itself), eight together with their pairs picked from
// `p`, each the word rampEntriesFour gives it; a short last group repeats
// its last entry. Only called where cpuHasAvx2().
template <class Interpolation, class Target>
__attribute__((target("avx2"), flatten, noinline)) void rampEntriesPicked(const RampTableKey* built, const u32* k,
                                                                          u32 count, u32* out) {
  const RampPairLanes* p = &built->pairs;
  // The common target is its shifts and constants.
  const RampTarget target = std::is_base_of_v<PremultipliedSrgbTarget, Target>
                                ? RampTarget{1, nullptr, 0, 1, {p->shift[0], p->shift[1], p->shift[2], p->shift[3]}}
                                : rampTargetOf(built);
  const f32* positions = rampPositions().t[built->reflect];
  const u32 m = built->stopCount;
  u32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const u32* at = k + i;
    wordsStore(out + i, rampWordsPicked<Interpolation, Target>(p, m, rampPositionsAt(positions, at), target));
  }
  if (i == count) return;
  // A short last group repeats its last entry.
  u32 at[8];
  for (u32 j = 0; j < 8; ++j) at[j] = k[minOf(i + j, count - 1)];
  u32 words[8];
  wordsStore(words, rampWordsPicked<Interpolation, Target>(p, m, rampPositionsAt(positions, at), target));
  for (u32 j = 0; i + j < count; ++j) out[i + j] = words[j];
}

// The entries function of a partial table: its pairs kept lane by lane
// when they fit and the processor has AVX2, else null.
auto rampEntriesFromPairs(RampTableKey* built) -> decltype(built->entriesFromPairs) {
  if (!cpuHasAvx2() || !rampPairsKeep(&built->pairs, built->stops, built->stopCount, built->linearInterpolation))
    return nullptr;
  const RampTarget target = rampTargetOf(built);
  // The byte shuffle is made again only for other channel places.
  RampPairLanes* pairs = &built->pairs;
  for (int k = 0; k < 4; ++k) {
    if (pairs->shift[k] != target.shift[k]) pairs->byteOrderState = 0;
    pairs->shift[k] = target.shift[k];
  }
  if (!pairs->byteOrderState) pairs->byteOrderState = rampByteOrder(target.shift, pairs->byteOrder) ? 1 : 2;
  const i32 common = PremultipliedSrgbTarget::matches(target);
  if (common && pairs->byteOrderState == 1)
    return built->linearInterpolation ? rampEntriesPicked<LinearInterpolation, PremultipliedSrgbBytesTarget>
                                      : rampEntriesPicked<HermiteInterpolation, PremultipliedSrgbBytesTarget>;
  if (built->linearInterpolation)
    return common ? rampEntriesPicked<LinearInterpolation, PremultipliedSrgbTarget>
                  : rampEntriesPicked<LinearInterpolation, AnyTarget>;
  return common ? rampEntriesPicked<HermiteInterpolation, PremultipliedSrgbTarget>
                : rampEntriesPicked<HermiteInterpolation, AnyTarget>;
}

template <class Interpolation>
void rampEntriesEightEach(const RampStop* w, u32 m, const f32* positions, const u32* k, u32 count, u32* out,
                          const RampTarget& target) {
  if (PremultipliedSrgbTarget::matches(target))
    rampEntriesEight<Interpolation, PremultipliedSrgbTarget>(w, m, positions, k, count, out, target);
  else
    rampEntriesEight<Interpolation, AnyTarget>(w, m, positions, k, count, out, target);
}
#endif

// Fills every entry of a current table still missing, in one go.
void rampTableComplete(RampTableKey* built) {
  if (built->complete) return;
  rampFillAll(built->pixels, rampPositions().t[built->reflect], kColorRampSize, built->stops, built->stopCount,
              built->linearInterpolation, rampTargetOf(built));
  for (u32& bits : built->filled) bits = ~0u;
  built->complete = 1;
}

ColorStop colorStopMake(f32 offset, const f32 color[4]) {
  ColorStop s;
  s.offset = offset;
  for (int k = 0; k < 4; ++k) s.color[k] = color[k];
  return s;
}

// The table's block, allocated on first use (1024 entries, one row).
i32 rampTableEnsure(ColorRampTable* table) {
  if (table->pixels) return 1;
  table->pixels = memAllocOf<u32>(kColorRampSize);
  if (!table->pixels) return 0;
  table->width = kColorRampSize;
  table->height = 1;
  return 1;
}

// The packed format of table `which` for a surface of `surfaceFormat`: the
// surface's own, or sRGB premultiplied in the surface's channel order. -1
// for a surface no ramp can be built for (drawing surfaces are 32-bit).
i32 rampTableFormatIndex(i32 which, i32 surfaceFormat) {
  const i32 formatIndex = pixelFormatIndex(surfaceFormat);
  const PixelFormatDescriptor* d = pixelFormatDescriptor(surfaceFormat);
  if (formatIndex < 0 || !d || d->bitsPerPixel != 32) return -1;
  return which >= kRampTableNormalSrgbPre ? kSrgbPremultipliedIndex[d->orderCode] : formatIndex;
}

i32 transformEqual(const f32 a[8], const f32 b[8]) {
  for (int k = 0; k < 8; ++k)
    if (floatBits(a[k]) != floatBits(b[k])) return 0;
  return 1;
}

}  // namespace

void gradientStopsValidate(GrowableArray<ColorStop>* out, const ColorStop* stops, u32 count, f32* minAlpha,
                           f32* maxAlpha) {
  out->count = 0;
  f32 last = 0.0f;
  f32 lo = 1.0f;
  f32 hi = 0.0f;
  int invalid = 0;
  // The list has room for every stop and both end copies, so the appends
  // below never allocate. The stops kept start at slot 0: the list moves
  // only when a copy at offset 0 goes in front or an equal pair at 0 drops
  // its first stop.
  ColorStop* items = out->items;
  u32 n = 0;
  for (u32 i = 0; i < count; ++i) {
    const ColorStop& stop = stops[i];
    f32 offset = stop.offset;
    if (offset < last) {
      invalid = 1;
      break;
    }
    if (offset < 0.0f || offset > 1.0f) continue;
    if (i + 1 < count && std::fabs(offset - last) <= kOffsetEpsilon) {
      // Of a run of equal offsets only the first and the last stop count.
      if (!(std::fabs(stops[i + 1].offset - offset) > kOffsetEpsilon)) continue;
      offset = last;
    }
    ColorStop* kept = &items[n++];
    kept->offset = offset;
    lanesStore(kept->color, lanesClampUnit(lanesLoad(stop.color)));
    last = offset;
    lo = minOf(lo, kept->color[3]);
    hi = maxOf(hi, kept->color[3]);
  }
  if (invalid || n == 0) {
    const f32 black[4] = {0, 0, 0, 1};
    const f32 white[4] = {1, 1, 1, 1};
    out->items[0] = colorStopMake(0.0f, black);
    out->items[1] = colorStopMake(1.0f, white);
    out->count = 2;
    *minAlpha = *maxAlpha = 1.0f;
    return;
  }
  if (items[0].offset > 0.0f) {
    std::memmove(items + 1, items, n * sizeof(ColorStop));
    items[0] = colorStopMake(0.0f, items[1].color);
    ++n;
  }
  if (items[n - 1].offset < 1.0f) {
    items[n] = colorStopMake(1.0f, items[n - 1].color);
    ++n;
  }
  u32 total = n;
  // At 0 the later stop of an equal pair wins, at 1 the earlier one.
  const u32 first = total > 2 && items[0].offset == items[1].offset ? 1 : 0;
  total -= first;
  if (total > 2 && items[first + total - 1].offset == items[first + total - 2].offset) --total;
  if (first) std::memmove(items, items + 1, total * sizeof(ColorStop));
  out->count = total;
  *minAlpha = lo;
  *maxAlpha = hi;
}

void gradientRampsInvalidate(GradientRamps* p) {
  p->valid = 0;
  for (RampTableKey& built : p->built) {
    built.current = 0;
    built.format = -1;
    built.formatIndex = -1;
    built.key = kColorTransformKeyIdentity;
    built.transformed = 0;
    for (f32& v : built.transform) v = 0.0f;
    built.complete = 0;
    for (u32& bits : built.filled) bits = 0;
    built.filledAlone = 0;
    built.stopCount = 0;
    built.entriesFromPairs = nullptr;
    built.pendingCount = 0;
    built.pendingReads = 0;
  }
}

void gradientRampsInit(GradientRamps* p) {
  for (i32 which = 0; which < kRampTableCount; ++which) {
    colorRampTableInit(gradientRampsTable(p, which));
    RampTableKey& built = p->built[which];
    built.pixels = nullptr;
    built.stops = nullptr;
    built.stopCapacity = 0;
    // Lanes past a ramp's pairs are shuffled but never picked: they hold
    // values from the start.
    std::memset(&built.pairs, 0, sizeof built.pairs);
    // Indexes past the pending ones are read (never used) with them.
    std::memset(built.pending, 0, sizeof built.pending);
  }
  arrayClear(&p->validated);
  gradientRampsInvalidate(p);
}

void gradientRampsFree(GradientRamps* p) {
  for (i32 which = 0; which < kRampTableCount; ++which) {
    colorRampTableFree(gradientRampsTable(p, which));
    RampTableKey& built = p->built[which];
    if (built.stops) memFree(built.stops);
    built.pixels = nullptr;
    built.stops = nullptr;
    built.stopCapacity = 0;
  }
  arrayFree(&p->validated);
  gradientRampsInvalidate(p);
}

ColorRampTable* gradientRampsTable(GradientRamps* p, i32 which) {
  switch (which) {
    case kRampTableNormal:
      return &p->normal;
    case kRampTableReflect:
      return &p->reflect;
    case kRampTableNormalSrgbPre:
      return &p->normalSrgbPre;
    default:
      return &p->reflectSrgbPre;
  }
}

i32 gradientRampsCurrent(const GradientRamps* p, i32 which, i32 surfaceFormat, const f32* transform, u32 key) {
  const RampTableKey& built = p->built[which];
  if (!p->valid || !built.current || built.formatIndex != rampTableFormatIndex(which, surfaceFormat)) return 0;
  if (!transform) return built.transformed ? 0 : 1;
  return built.transformed && built.key == key && transformEqual(built.transform, transform);
}

i32 gradientRampsUpdate(GradientRamps* p, i32 which, const ColorStop* stops, u32 stopCount, i32 linearInterpolation,
                        i32 premultiplied, i32 surfaceFormat, const f32* transform, u32 key, i32 partial) {
  const i32 formatIndex = rampTableFormatIndex(which, surfaceFormat);
  if (formatIndex < 0) return 0;
  // New stops or settings: every table built for the old ones is stale (a
  // stale table's other fields are rewritten when it is next built).
  if (!p->valid)
    for (RampTableKey& stale : p->built) stale.current = 0;
  RampTableKey* built = &p->built[which];
  ColorRampTable* table = gradientRampsTable(p, which);
  // The table is rewritten in place: until it is done it matches nothing.
  built->current = 0;

  // The stop list and the working stops reuse the blocks of earlier builds
  // when those are large enough.
  GrowableArray<ColorStop>* list = &p->validated;
  if (stopCount > UINT32_MAX / 2 - 2) return 0;
  if (list->capacity < stopCount + 2 && !arrayReserveExact(list, stopCount + 2)) {
    list->allocFailed = 0;  // reported through the result
    return 0;
  }
  f32 minAlpha, maxAlpha;
  gradientStopsValidate(list, stops, stopCount, &minAlpha, &maxAlpha);
  const i32 reflect = which == kRampTableReflect || which == kRampTableReflectSrgbPre;
  const u32 needed = reflect ? 2 * list->count - 1 : list->count;
  if (!rampTableEnsure(table)) return 0;
  if (built->stopCapacity < needed) {
    RampStop* block = memAllocOf<RampStop>(needed);
    if (!block) return 0;
    if (built->stops) memFree(built->stops);
    built->stops = block;
    built->stopCapacity = needed;
  }
  built->stopCount =
      rampStopsPrepare(built->stops, list->items, list->count, reflect, linearInterpolation, premultiplied);
  list->count = 0;

  p->minAlpha = minAlpha;
  p->maxAlpha = maxAlpha;
  built->format = surfaceFormat;
  built->formatIndex = formatIndex;
  built->key = transform ? key : kColorTransformKeyIdentity;
  built->transformed = transform ? 1 : 0;
  for (int k = 0; k < 8; ++k) built->transform[k] = transform ? transform[k] : 0.0f;
  built->pixels = table->pixels;
  built->reflect = reflect;
  built->linearInterpolation = linearInterpolation;
  built->premultiplied = premultiplied;
  built->complete = 0;
  gradientRampBitsClear(built->filled);
  built->filledAlone = 0;
  built->pendingCount = 0;
  built->pendingReads = 0;
#if ZN_RAMP_AVX2
  built->entriesFromPairs = partial ? rampEntriesFromPairs(built) : nullptr;
#else
  built->entriesFromPairs = nullptr;
#endif
  built->current = 1;
  p->valid = 1;
  if (!partial) gradientRampsComplete(p, which);
  return 1;
}

void gradientRampsComplete(GradientRamps* p, i32 which) {
  // Completing writes every entry: those left pending need no store.
  p->built[which].pendingCount = 0;
  p->built[which].pendingReads = 0;
  rampTableComplete(&p->built[which]);
}

u32 gradientRampEntryFill(RampTableKey* built, u32 k) {
  if (++built->filledAlone > kRampEntriesAlone) {
    rampTableComplete(built);
    return built->pixels[k];
  }
  const RampTarget target = rampTargetOf(built);
  const f32 t = rampPositions().t[built->reflect][k];
  const u32 word = built->linearInterpolation
                       ? rampEntry<LinearInterpolation>(built->stops, built->stopCount, t, target)
                       : rampEntry<HermiteInterpolation>(built->stops, built->stopCount, t, target);
  built->pixels[k] = word;
  built->filled[k >> 5] |= 1u << (k & 31);
  return word;
}

namespace {

// The words of entries k[0..count) of a current partial table into out
// (which may be k itself), computed without storing them from its working
// stops: eight together under AVX2, the rest four together.
__attribute__((noinline)) void rampEntriesComputeLanes(const RampTableKey* built, const u32* k, u32 count, u32* out) {
  const RampTarget target = rampTargetOf(built);
  const f32* positions = rampPositions().t[built->reflect];
  u32 i = 0;
#if ZN_RAMP_AVX2
  if (count >= 8 && cpuHasAvx2()) {
    i = count & ~7u;
    if (built->linearInterpolation)
      rampEntriesEightEach<LinearInterpolation>(built->stops, built->stopCount, positions, k, i, out, target);
    else
      rampEntriesEightEach<HermiteInterpolation>(built->stops, built->stopCount, positions, k, i, out, target);
  }
#endif
  for (; i < count; i += 4) {
    // A short last group repeats its last entry.
    f32 t[4];
    for (u32 j = 0; j < 4; ++j) t[j] = positions[k[minOf(i + j, count - 1)]];
    u32 words[4];
    wordsStore(words, built->linearInterpolation
                          ? rampEntriesEach<LinearInterpolation>(built->stops, built->stopCount, t, target)
                          : rampEntriesEach<HermiteInterpolation>(built->stops, built->stopCount, t, target));
    for (u32 j = 0; j < 4 && i + j < count; ++j) out[i + j] = words[j];
  }
}

// As rampEntriesComputeLanes, from the table's pairs kept lane by lane
// where it keeps them.
__attribute__((always_inline)) inline void rampEntriesCompute(const RampTableKey* built, const u32* k, u32 count,
                                                              u32* out) {
  if (built->entriesFromPairs)
    built->entriesFromPairs(built, k, count, out);
  else
    rampEntriesComputeLanes(built, k, count, out);
}

}  // namespace

void gradientRampEntriesFill(RampTableKey* built, const u32 k[4]) {
  // Entries new to the table, each counted once.
  u32 fresh = 0;
  for (u32 j = 0; j < 4; ++j) {
    if (built->filled[k[j] >> 5] >> (k[j] & 31) & 1u) continue;
    u32 i = 0;
    while (i < j && k[i] != k[j]) ++i;
    if (i == j) ++fresh;
  }
  built->filledAlone += fresh;
  if (built->filledAlone > kRampEntriesAlone) {
    rampTableComplete(built);
    return;
  }
  u32 words[4];
  rampEntriesCompute(built, k, 4, words);
  for (u32 j = 0; j < 4; ++j) {
    built->pixels[k[j]] = words[j];
    built->filled[k[j] >> 5] |= 1u << (k[j] & 31);
  }
}

void gradientRampEntriesRead(RampTableKey* built, const u32* k, u32 count, u32* out) {
  if (!built->complete) {
    built->filledAlone += count;
    if (built->filledAlone > kRampEntriesAlone) rampTableComplete(built);
  }
  if (built->complete) {
    for (u32 i = 0; i < count; ++i) out[i] = built->pixels[k[i]];
    return;
  }
  rampEntriesCompute(built, k, count, out);
}

void gradientRampEntriesFillUsed(RampTableKey* built, const u32* used) {
  constexpr u32 kWords = kColorRampSize / 32;
  // The missing entries in increasing order: no more than the table fills
  // alone, and a word's worth past them before the count is known to pass.
  // The missing entries' bits, and a bit for each of their words not 0.
  alignas(16) u32 missing[kWords];
  u32 words = 0;
#if defined(__SSE2__)
  for (u32 w = 0; w < kWords; w += 4) {
    const __m128i m = _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(built->filled + w)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(used + w)));
    _mm_store_si128(reinterpret_cast<__m128i*>(missing + w), m);
    const u32 zero = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(m, _mm_setzero_si128()))));
    words |= (~zero & 15u) << w;
  }
#else
  for (u32 w = 0; w < kWords; ++w) {
    missing[w] = used[w] & ~built->filled[w];
    words |= (missing[w] != 0 ? 1u : 0u) << w;
  }
#endif
  if (words == 0) return;
  u32 k[kRampEntriesAlone + 40];
  u32 count = 0;
  for (; words != 0 && count <= kRampEntriesAlone; words &= words - 1) {
    const u32 w = static_cast<u32>(std::countr_zero(words));
    for (u32 bits = missing[w]; bits != 0; bits &= bits - 1)
      k[count++] = 32 * w + static_cast<u32>(std::countr_zero(bits));
  }
  for (; words != 0; words &= words - 1) count += static_cast<u32>(std::popcount(missing[std::countr_zero(words)]));
  built->filledAlone += count;
  if (built->filledAlone > kRampEntriesAlone) {
    rampTableComplete(built);
    return;
  }
  // A last group of more than four goes eight wide with its last entry
  // repeated: one group of eight costs less than two of four.
  u32 computed = count;
  if (count % 8 > 4) {
    computed = (count + 7) & ~7u;
    for (u32 j = count; j < computed; ++j) k[j] = k[count - 1];
  }
  u32 entries[kRampEntriesAlone + 40];
  rampEntriesCompute(built, k, computed, entries);
  u32* pixels = built->pixels;
#pragma GCC unroll 4
  for (u32 j = 0; j < count; ++j) pixels[k[j]] = entries[j];
  for (u32 i = 0; i < kWords; ++i) built->filled[i] |= used[i];
}

#if ZN_RAMP_AVX2
namespace {

// How many entries marked in `used` a table's `filled` lacks: the bits
// counted a nibble at a time through a table of their counts.
ZN_AVX2 u32 rampEntriesFresh(const u32* used, const u32* filled) {
  const __m256i counts =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low4 = _mm256_set1_epi8(0x0F), zero = _mm256_setzero_si256();
  __m256i sum = zero;
  for (u32 w = 0; w < kColorRampSize / 32; w += 8) {
    const __m256i m = _mm256_andnot_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(filled + w)),
                                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(used + w)));
    const __m256i c = _mm256_add_epi8(_mm256_shuffle_epi8(counts, _mm256_and_si256(m, low4)),
                                      _mm256_shuffle_epi8(counts, _mm256_and_si256(_mm256_srli_epi16(m, 4), low4)));
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(c, zero));
  }
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  return static_cast<u32>(_mm_cvtsi128_si32(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
}

}  // namespace
#endif

namespace {

// How many entries marked in `used` a table's `filled` lacks.
u32 rampEntriesFreshAny(const u32* used, const u32* filled) {
#if ZN_RAMP_AVX2
  if (cpuHasAvx2()) return rampEntriesFresh(used, filled);
#endif
  u32 fresh = 0;
  for (u32 w = 0; w < kColorRampSize / 32; ++w) fresh += static_cast<u32>(std::popcount(used[w] & ~filled[w]));
  return fresh;
}

// The entries of `used`, `fresh` of them new to a partial table, counted
// as filled alone and stored from the words of entries k[0..count) (every
// entry of `used` among them), an entry held already getting its own word
// again; past kRampEntriesAlone the table is completed instead.
void rampEntriesStoreUsed(RampTableKey* built, const u32* used, u32 fresh, const u32* k, const u32* words, u32 count) {
  built->filledAlone += fresh;
  if (built->filledAlone > kRampEntriesAlone) {
    rampTableComplete(built);
    return;
  }
  u32* pixels = built->pixels;
#pragma GCC unroll 4
  for (u32 i = 0; i < count; ++i) pixels[k[i]] = words[i];
  for (u32 w = 0; w < kColorRampSize / 32; ++w) built->filled[w] |= used[w];
}

}  // namespace

i32 gradientRampEntriesFillUsedWords(RampTableKey* built, const u32* used, const u32* k, u32 count, u32* out) {
  // Entries computed from the pairs kept lane by lane (only with AVX2).
  if (!built->complete && built->entriesFromPairs) {
    const u32 fresh = rampEntriesFreshAny(used, built->filled);
    // Most reads new to the table: each read's word computed (one per
    // lane costs less than listing the new entries and reading them back).
    if (fresh != 0 && 3 * fresh >= 2 * count && built->filledAlone + fresh <= kRampEntriesAlone) {
      rampEntriesCompute(built, k, count, out);
      rampEntriesStoreUsed(built, used, fresh, k, out, count);
      return 1;
    }
  }
  gradientRampEntriesFillUsed(built, used);
  return 0;
}

void gradientRampEntriesStoreUsed(RampTableKey* built, const u32* used, const u32* k, const u32* words, u32 count) {
  if (built->complete) return;
  rampEntriesStoreUsed(built, used, rampEntriesFreshAny(used, built->filled), k, words, count);
}

void gradientRampPendingStore(RampTableKey* built) {
  // The reads left pending count first. When they were left the reads and
  // the entries fitted in what the table fills alone, but the same draw may
  // have filled entries of its own since (a ring's bevelled corners read
  // through spans): past kRampEntriesAlone the table completes, as it would
  // have had the reads been counted at once.
  built->filledAlone += built->pendingReads;
  built->pendingReads = 0;
  const u32 count = built->pendingCount;
  built->pendingCount = 0;
  if (built->filledAlone > kRampEntriesAlone) {
    rampTableComplete(built);
    return;
  }
  if (count == 0) return;
  const u32* k = built->pending;
  alignas(16) u32 used[kColorRampSize / 32];
  gradientRampBitsClear(used);
  for (u32 j = 0; j < count; ++j) used[k[j] >> 5] |= 1u << (k[j] & 31);
  u32 words[kRampEntriesAlone + 8];
  rampEntriesCompute(built, k, count, words);
  gradientRampEntriesStoreUsed(built, used, k, words, count);
}

void gradientRampEntriesFillMissing(RampTableKey* built, const u32* k, u32 count) {
  built->filledAlone += count;
  if (built->filledAlone > kRampEntriesAlone) {
    rampTableComplete(built);
    return;
  }
  constexpr u32 kChunk = 64;
  u32 words[kChunk];
  for (u32 from = 0; from < count; from += kChunk) {
    const u32 m = minOf(count - from, kChunk);
    rampEntriesCompute(built, k + from, m, words);
    for (u32 j = 0; j < m; ++j) {
      const u32 at = k[from + j];
      built->pixels[at] = words[j];
      built->filled[at >> 5] |= 1u << (at & 31);
    }
  }
}

void gradientRampEntriesWords(const RampTableKey* built, const u32* k, u32 count, u32* out) {
  rampEntriesCompute(built, k, count, out);
}

u32 gradientRampEntriesFresh(const RampTableKey* built, const u32* k, u32 count) {
  // Each entry marks its last place in the list; an entry counts at that
  // place alone, when the table lacks it. The marks are only read where
  // this list wrote them, and no step waits on the one before.
  u8 last[kColorRampSize];
  for (u32 j = 0; j < count; ++j) last[k[j]] = static_cast<u8>(j);
  const u32* filled = built->filled;
  u32 fresh = 0;
  for (u32 j = 0; j < count; ++j) {
    const u32 e = k[j];
    const u32 lacks = ~filled[e >> 5] >> (e & 31) & 1u;
    // Counted without a branch: whether an entry repeats later follows
    // no pattern the processor could guess.
    fresh += lacks & static_cast<u32>(last[e] == static_cast<u8>(j));
  }
  return fresh;
}

void gradientRampEntriesKeep(RampTableKey* built, const u32* k, const u32* words, u32 count) {
  // An entry counts where its mark is set: once, however often it repeats.
  u32 fresh = 0;
  for (u32 j = 0; j < count; ++j) {
    const u32 at = k[j];
    built->pixels[at] = words[j];
    u32* marks = &built->filled[at >> 5];
    const u32 bit = 1u << (at & 31);
    fresh += (*marks & bit) == 0 ? 1u : 0u;
    *marks |= bit;
  }
  built->filledAlone += fresh;
}

i32 gradientRampBuild(u32* pixels, u32 count, const ColorStop* stops, u32 n, i32 reflect, i32 linearInterpolation,
                      i32 premultiplied, i32 formatIndex, const f32* transform) {
  if (count < 2 || n < 2 || n > UINT32_MAX / 2 || formatIndex < 0 ||
      formatIndex >= static_cast<i32>(kPixelFormatTableSize))
    return 0;
  RampStop* w = memAllocOf<RampStop>(reflect ? 2 * n - 1 : n);
  if (!w) return 0;
  const f32 extent = reflect ? 2.0f : 1.0f;
  f32* positions = nullptr;
  if (count != kColorRampSize) {
    positions = memAllocOf<f32>(count);
    if (!positions) {
      memFree(w);
      return 0;
    }
    rampPositionsFill(positions, count, extent);
  }
  const u32 m = rampStopsPrepare(w, stops, n, reflect, linearInterpolation, premultiplied);
  const RampTarget target = rampTargetMake(&pixelFormatTable[formatIndex], premultiplied, transform);
  rampFillAll(pixels, positions ? positions : rampPositions().t[reflect ? 1 : 0], count, w, m, linearInterpolation,
              target);
  if (positions) memFree(positions);
  memFree(w);
  return 1;
}
