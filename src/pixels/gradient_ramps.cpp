#include "pixels/gradient_ramps.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "utils/memory.h"

namespace {

constexpr f32 kOffsetEpsilon = 1.1920929e-7f;  // 2^-23

// A working stop of a ramp build: position, colour and, for the smooth
// ramp, the tangents into and out of the stop. Colours are kept alpha
// first (A, R, G, B), the lane order of the four-channel arithmetic below.
struct RampStop {
  f32 t;
  f32 c[4];
  f32 in[4];
  f32 out[4];
};

f32 clampUnit(f32 v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

// sRGB to linear light with the float constants of the ramp: 1/12.92 and
// 1/1.0556 as floats, the power in double precision.
f32 rampSrgbDecode(f32 x) {
  if (x <= 0.03928f) return x * 0.07739938f;
  const double base = (static_cast<double>(x) + static_cast<double>(0.0556f)) * static_cast<double>(0.9473285f);
  return static_cast<f32>(std::pow(base, static_cast<double>(2.4f)));
}

// Four channels (A, R, G, B) computed together. Every operation is the
// single-precision operation of one channel, in the same order, so the
// vector form gives the words the channel-by-channel form gives.
#if defined(__SSE2__)
struct Quad {
  __m128 v;
};
inline Quad quadLoad(const f32* p) { return {_mm_loadu_ps(p)}; }
inline Quad quadSplat(f32 x) { return {_mm_set1_ps(x)}; }
inline Quad quadSet(f32 a, f32 r, f32 g, f32 b) { return {_mm_setr_ps(a, r, g, b)}; }
inline void quadStore(f32* p, Quad q) { _mm_storeu_ps(p, q.v); }
inline Quad operator+(Quad x, Quad y) { return {_mm_add_ps(x.v, y.v)}; }
inline Quad operator*(Quad x, Quad y) { return {_mm_mul_ps(x.v, y.v)}; }
inline Quad operator/(Quad x, Quad y) { return {_mm_div_ps(x.v, y.v)}; }
// x < y ? x : y and x > y ? x : y, lane by lane.
inline Quad quadMin(Quad x, Quad y) { return {_mm_min_ps(x.v, y.v)}; }
inline Quad quadMax(Quad x, Quad y) { return {_mm_max_ps(x.v, y.v)}; }
inline f32 quadAlpha(Quad q) { return _mm_cvtss_f32(q.v); }
inline Quad quadAlphaSplat(Quad q) { return {_mm_shuffle_ps(q.v, q.v, 0)}; }
// The colour lanes of `colour` with the alpha lane of `alpha`.
inline Quad quadWithAlpha(Quad colour, Quad alpha) { return {_mm_move_ss(colour.v, alpha.v)}; }
// Lanes holding 0..255 after truncation, as bytes A, R, G, B from the low
// end of the word.
inline u32 quadTruncateToBytes(Quad q) {
  const __m128i words = _mm_cvttps_epi32(q.v);
  const __m128i halves = _mm_packs_epi32(words, words);
  return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
}
#else
struct Quad {
  f32 v[4];
};
inline Quad quadLoad(const f32* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline Quad quadSplat(f32 x) { return {{x, x, x, x}}; }
inline Quad quadSet(f32 a, f32 r, f32 g, f32 b) { return {{a, r, g, b}}; }
inline void quadStore(f32* p, Quad q) {
  for (int k = 0; k < 4; ++k) p[k] = q.v[k];
}
template <class Op>
inline Quad quadMap(Quad x, Quad y, Op op) {
  Quad out;
  for (int k = 0; k < 4; ++k) out.v[k] = op(x.v[k], y.v[k]);
  return out;
}
inline Quad operator+(Quad x, Quad y) {
  return quadMap(x, y, [](f32 a, f32 b) { return a + b; });
}
inline Quad operator*(Quad x, Quad y) {
  return quadMap(x, y, [](f32 a, f32 b) { return a * b; });
}
inline Quad operator/(Quad x, Quad y) {
  return quadMap(x, y, [](f32 a, f32 b) { return a / b; });
}
inline Quad quadMin(Quad x, Quad y) {
  return quadMap(x, y, [](f32 a, f32 b) { return a < b ? a : b; });
}
inline Quad quadMax(Quad x, Quad y) {
  return quadMap(x, y, [](f32 a, f32 b) { return a > b ? a : b; });
}
inline f32 quadAlpha(Quad q) { return q.v[0]; }
inline Quad quadAlphaSplat(Quad q) { return quadSplat(q.v[0]); }
inline Quad quadWithAlpha(Quad colour, Quad alpha) {
  colour.v[0] = alpha.v[0];
  return colour;
}
inline u32 quadTruncateToBytes(Quad q) {
  u32 word = 0;
  for (int k = 0; k < 4; ++k) word |= static_cast<u32>(clampTo(floatToInt32(q.v[k]), 0, 255)) << (8 * k);
  return word;
}
#endif

// v > 1 ? 1 : (v < 0 ? 0 : v), lane by lane, as clampUnit.
inline Quad quadClampUnit(Quad q) { return quadMax(quadSplat(0.0f), quadMin(quadSplat(1.0f), q)); }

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

// The interpolation families share the walk over the table; each gives the
// colour between working stops a and a + 1 at fraction s.
struct LinearInterpolation {
  static Quad at(const RampStop* a, f32 s) {
    return quadSplat(1.0f - s) * quadLoad(a->c) + quadSplat(s) * quadLoad(a[1].c);
  }
};

struct HermiteInterpolation {
  static Quad at(const RampStop* a, f32 s) {
    const RampStop* b = a + 1;
    const f32 s2 = s * s;
    const f32 s3 = s2 * s;
    const f32 h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const f32 h01 = 3.0f * s2 - 2.0f * s3;
    const f32 h10 = s3 - 2.0f * s2 + s;
    const f32 h11 = s3 - s2;
    return quadClampUnit(quadSplat(h00) * quadLoad(a->c) + quadSplat(h01) * quadLoad(b->c) +
                         quadSplat(h10) * quadLoad(a->out) + quadSplat(h11) * quadLoad(b->in));
  }
};

// How an interpolated colour becomes the target format's colour, with the
// transform in lane order.
struct RampTarget {
  i32 premultipliedRamp;  // the stops were premultiplied before interpolation
  i32 transformed;
  i32 linear;  // the target is linear light
  i32 premultipliedTarget;
  Quad scale;  // the transform's scales and biases, A, R, G, B
  Quad bias;
  i32 shift[4];  // bit positions of A, R, G, B in the packed word
};

RampTarget rampTargetMake(const PixelFormatDescriptor* d, i32 premultipliedRamp, const f32* T) {
  RampTarget target;
  target.premultipliedRamp = premultipliedRamp;
  target.transformed = T ? 1 : 0;
  target.linear = (d->flags & kPixelFormatLinear) != 0;
  target.premultipliedTarget = (d->flags & kPixelFormatPremultiplied) != 0;
  target.scale = T ? quadSet(T[3], T[0], T[1], T[2]) : quadSplat(1.0f);
  target.bias = T ? quadSet(T[7], T[4], T[5], T[6]) : quadSplat(0.0f);
  target.shift[0] = d->alphaShift;
  target.shift[1] = d->redShift;
  target.shift[2] = d->greenShift;
  target.shift[3] = d->blueShift;
  return target;
}

Quad rampSrgbDecodeColour(Quad c) {
  f32 lanes[4];
  quadStore(lanes, c);
  for (int k = 1; k < 4; ++k) lanes[k] = rampSrgbDecode(lanes[k]);
  return quadLoad(lanes);
}

// The colour lanes of c multiplied by, or divided by, its alpha.
Quad rampTimesAlpha(Quad c) { return quadWithAlpha(c * quadAlphaSplat(c), c); }
Quad rampOverAlpha(Quad c) { return quadWithAlpha(c / quadAlphaSplat(c), c); }

// Colour transform, colour space and premultiplication of one interpolated
// colour, leaving values for packing.
Quad rampProcess(const RampTarget& target, Quad c) {
  if (target.premultipliedRamp) {
    // A smooth curve can overshoot: keep the colour a premultiplied one, so
    // that dividing by alpha gives at most 1.
    const Quad clamped = quadClampUnit(c);
    c = quadWithAlpha(quadMin(quadAlphaSplat(clamped), clamped), c);
    if (target.transformed && quadAlpha(c) != 0.0f) {
      c = rampOverAlpha(c);
      c = rampTimesAlpha(quadClampUnit(c * target.scale + target.bias));
    }
    if (quadAlpha(c) == 0.0f) return c;
    if (target.premultipliedTarget && !target.linear) return c;
    c = rampOverAlpha(c);
    if (target.linear) c = rampSrgbDecodeColour(c);
    return target.premultipliedTarget ? rampTimesAlpha(c) : c;
  }
  if (target.transformed) c = quadClampUnit(c * target.scale + target.bias);
  if (target.linear) c = rampSrgbDecodeColour(c);
  return target.premultipliedTarget ? rampTimesAlpha(c) : c;
}

// Every channel to 0..1 (premultiplied colour at most its alpha), so that no
// byte spills into its neighbour, rounded to 8 bits.
u32 rampPack(const RampTarget& target, Quad c) {
  Quad v = quadClampUnit(c);
  if (target.premultipliedTarget) v = quadMin(quadAlphaSplat(v), v);
  // v * 255 + 0.5 lies in 0.5..255.5, where truncation is the floor.
  const u32 bytes = quadTruncateToBytes(v * quadSplat(255.0f) + quadSplat(0.5f));
  u32 pixel = 0;
  for (int k = 0; k < 4; ++k) pixel |= (bytes >> (8 * k) & 0xFFu) << target.shift[k];
  return pixel;
}

template <class Interpolation>
void rampFill(u32* pixels, u32 count, const RampStop* w, u32 m, f32 extent, const RampTarget& target) {
  const f32 step = extent / static_cast<f32>(count - 1);
  f32 t = 0.0f;
  u32 b = 1;
  for (u32 k = 0; k < count; ++k, t += step) {
    while (b < m - 1 && !(w[b].t > t)) ++b;
    const RampStop* a = &w[b - 1];
    const f32 s = clampUnit(ratioOrZero(t - a->t, w[b].t - a->t));
    pixels[k] = rampPack(target, rampProcess(target, Interpolation::at(a, s)));
  }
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

// The table of each kRampTable* index.
ColorRampTable* rampTable(GradientRamps* p, i32 which) {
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
  // below never allocate.
  ColorStop* items = out->items + 1;  // slot 0 is kept for a copy at offset 0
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
    f32 color[4];
    for (int k = 0; k < 4; ++k) color[k] = clampUnit(stop.color[k]);
    items[n++] = colorStopMake(offset, color);
    last = offset;
    lo = minOf(lo, color[3]);
    hi = maxOf(hi, color[3]);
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
  u32 first = 1;
  if (items[0].offset > 0.0f) {
    out->items[0] = colorStopMake(0.0f, items[0].color);
    first = 0;
  }
  if (items[n - 1].offset < 1.0f) {
    items[n] = colorStopMake(1.0f, items[n - 1].color);
    ++n;
  }
  ColorStop* list = out->items + first;
  u32 total = n + 1 - first;
  // At 0 the later stop of an equal pair wins, at 1 the earlier one.
  if (total > 2 && list[0].offset == list[1].offset) {
    ++list;
    --total;
  }
  if (total > 2 && list[total - 1].offset == list[total - 2].offset) --total;
  for (u32 k = 0; k < total; ++k) out->items[k] = list[k];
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
  }
}

i32 gradientRampsCurrent(const GradientRamps* p, i32 which, i32 surfaceFormat, const f32* transform, u32 key) {
  const RampTableKey& built = p->built[which];
  if (!p->valid || !built.current || built.formatIndex != rampTableFormatIndex(which, surfaceFormat)) return 0;
  if (!transform) return built.transformed ? 0 : 1;
  return built.transformed && built.key == key && transformEqual(built.transform, transform);
}

i32 gradientRampsUpdate(GradientRamps* p, i32 which, const ColorStop* stops, u32 stopCount, i32 linearInterpolation,
                        i32 premultiplied, i32 surfaceFormat, const f32* transform, u32 key) {
  const i32 formatIndex = rampTableFormatIndex(which, surfaceFormat);
  if (formatIndex < 0) return 0;
  // New stops or settings: every table built for the old ones is stale.
  if (!p->valid) gradientRampsInvalidate(p);
  RampTableKey* built = &p->built[which];
  ColorRampTable* table = rampTable(p, which);

  GrowableArray<ColorStop> list;
  if (!arrayCreate(&list, stopCount + 2)) return 0;
  f32 minAlpha, maxAlpha;
  gradientStopsValidate(&list, stops, stopCount, &minAlpha, &maxAlpha);

  // The table is rewritten in place: until it is done it matches nothing.
  built->current = 0;
  const i32 ok =
      rampTableEnsure(table) && gradientRampBuild(table->pixels, table->width, list.items, list.count,
                                                  which == kRampTableReflect || which == kRampTableReflectSrgbPre,
                                                  linearInterpolation, premultiplied, formatIndex, transform);
  arrayFree(&list);
  if (!ok) return 0;
  p->minAlpha = minAlpha;
  p->maxAlpha = maxAlpha;
  built->format = surfaceFormat;
  built->formatIndex = formatIndex;
  built->key = transform ? key : kColorTransformKeyIdentity;
  built->transformed = transform ? 1 : 0;
  for (int k = 0; k < 8; ++k) built->transform[k] = transform ? transform[k] : 0.0f;
  built->current = 1;
  p->valid = 1;
  return 1;
}

i32 gradientRampBuild(u32* pixels, u32 count, const ColorStop* stops, u32 n, i32 reflect, i32 linearInterpolation,
                      i32 premultiplied, i32 formatIndex, const f32* transform) {
  if (count < 2 || n < 2 || formatIndex < 0 || formatIndex >= static_cast<i32>(kPixelFormatTableSize)) return 0;
  const u32 m = reflect ? 2 * n - 1 : n;
  RampStop* w = memAllocOf<RampStop>(m);
  if (!w) return 0;
  for (u32 i = 0; i < n; ++i) {
    w[i].t = stops[i].offset;
    const f32* c = stops[i].color;
    const f32 alpha = c[3];
    w[i].c[0] = alpha;
    for (int k = 0; k < 3; ++k) w[i].c[1 + k] = premultiplied ? c[k] * alpha : c[k];
  }
  // The mirrored half: stops n - 2 down to 0 at 2 - offset.
  for (u32 i = n; i < m; ++i) {
    w[i] = w[2 * n - 2 - i];
    w[i].t = 2.0f - w[i].t;
  }
  const RampTarget target = rampTargetMake(&pixelFormatTable[formatIndex], premultiplied, transform);
  const f32 extent = reflect ? 2.0f : 1.0f;
  if (linearInterpolation) {
    rampFill<LinearInterpolation>(pixels, count, w, m, extent, target);
  } else {
    rampTangents(w, m);
    rampFill<HermiteInterpolation>(pixels, count, w, m, extent, target);
  }
  memFree(w);
  return 1;
}
