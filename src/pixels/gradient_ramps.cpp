#include "pixels/gradient_ramps.h"

#include <cmath>

#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "utils/memory.h"

namespace {

constexpr f32 kOffsetEpsilon = 1.1920929e-7f;  // 2^-23

// A working stop of a ramp build: position, colour and, for the smooth
// ramp, the tangents into and out of the stop.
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

// The interpolation families share the walk over the table; each gives the
// colour between working stops a and a + 1 at fraction s.
struct LinearInterpolation {
  static void at(const RampStop* a, f32 s, f32 out[4]) {
    const RampStop* b = a + 1;
    for (int k = 0; k < 4; ++k) out[k] = (1.0f - s) * a->c[k] + s * b->c[k];
  }
};

struct HermiteInterpolation {
  static void at(const RampStop* a, f32 s, f32 out[4]) {
    const RampStop* b = a + 1;
    const f32 s2 = s * s;
    const f32 s3 = s2 * s;
    const f32 h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const f32 h01 = 3.0f * s2 - 2.0f * s3;
    const f32 h10 = s3 - 2.0f * s2 + s;
    const f32 h11 = s3 - s2;
    for (int k = 0; k < 4; ++k) out[k] = clampUnit(h00 * a->c[k] + h01 * b->c[k] + h10 * a->out[k] + h11 * b->in[k]);
  }
};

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

// How an interpolated colour becomes the target format's colour.
struct RampTarget {
  const PixelFormatDescriptor* format;
  i32 premultipliedRamp;  // the stops were premultiplied before interpolation
  const f32* transform;   // eight values, or null
};

// Colour transform, colour space and premultiplication of one interpolated
// colour c (R, G, B, A), leaving values for packing.
void rampProcess(const RampTarget& target, f32 c[4]) {
  const f32* T = target.transform;
  const int linear = (target.format->flags & kPixelFormatLinear) != 0;
  const int premultipliedTarget = (target.format->flags & kPixelFormatPremultiplied) != 0;
  if (target.premultipliedRamp) {
    // A smooth curve can overshoot: keep the colour a premultiplied one, so
    // that dividing by alpha gives at most 1.
    for (int k = 0; k < 3; ++k) c[k] = minOf(clampUnit(c[k]), clampUnit(c[3]));
    if (T && c[3] != 0.0f) {
      for (int k = 0; k < 3; ++k) c[k] /= c[3];
      for (int k = 0; k < 4; ++k) c[k] = clampUnit(c[k] * T[k] + T[4 + k]);
      for (int k = 0; k < 3; ++k) c[k] *= c[3];
    }
    if (c[3] == 0.0f) return;
    if (premultipliedTarget && !linear) return;
    for (int k = 0; k < 3; ++k) c[k] /= c[3];
    if (linear)
      for (int k = 0; k < 3; ++k) c[k] = rampSrgbDecode(c[k]);
    if (premultipliedTarget)
      for (int k = 0; k < 3; ++k) c[k] *= c[3];
    return;
  }
  if (T)
    for (int k = 0; k < 4; ++k) c[k] = clampUnit(c[k] * T[k] + T[4 + k]);
  if (linear)
    for (int k = 0; k < 3; ++k) c[k] = rampSrgbDecode(c[k]);
  if (premultipliedTarget)
    for (int k = 0; k < 3; ++k) c[k] *= c[3];
}

// Every channel to 0..1 (premultiplied colour at most its alpha), so that no
// byte spills into its neighbour.
u32 rampPack(const PixelFormatDescriptor* d, f32 c[4]) {
  const f32 a = clampUnit(c[3]);
  const int premultiplied = (d->flags & kPixelFormatPremultiplied) != 0;
  const i32 shifts[4] = {d->redShift, d->greenShift, d->blueShift, d->alphaShift};
  u32 pixel = colorFloatToChannel(a, 8) << shifts[3];
  for (int k = 0; k < 3; ++k) {
    const f32 v = premultiplied ? minOf(clampUnit(c[k]), a) : clampUnit(c[k]);
    pixel |= colorFloatToChannel(v, 8) << shifts[k];
  }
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
    f32 c[4];
    Interpolation::at(a, s, c);
    rampProcess(target, c);
    pixels[k] = rampPack(target.format, c);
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

// Builds a normal and a reflected table from the list.
i32 rampPairBuild(ColorRampTable* normal, ColorRampTable* reflect, const GrowableArray<ColorStop>& list, i32 linear,
                  i32 premultiplied, i32 formatIndex, const f32* transform) {
  ColorRampTable* tables[2] = {normal, reflect};
  for (i32 r = 0; r < 2; ++r) {
    if (!rampTableEnsure(tables[r])) return 0;
    if (!gradientRampBuild(tables[r]->pixels, tables[r]->width, list.items, list.count, r, linear, premultiplied,
                           formatIndex, transform))
      return 0;
  }
  return 1;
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

i32 gradientRampsCurrent(const GradientRamps* p, i32 surfaceFormat, const f32* transform, u32 key) {
  if (!p->valid || !p->srgbPreValid || p->format != surfaceFormat) return 0;
  if (!transform) return p->transformed ? 0 : 1;
  return p->transformed && p->key == key && transformEqual(p->transform, transform);
}

i32 gradientRampsUpdate(GradientRamps* p, const ColorStop* stops, u32 stopCount, i32 linearInterpolation,
                        i32 premultiplied, i32 surfaceFormat, const f32* transform, u32 key) {
  const i32 formatIndex = pixelFormatIndex(surfaceFormat);
  const PixelFormatDescriptor* d = pixelFormatDescriptor(surfaceFormat);
  // Drawing surfaces are always 32-bit; anything else cannot get a ramp.
  if (formatIndex < 0 || !d || d->bitsPerPixel != 32) return 0;

  // The sRGB pair carries no transform and no colour space: it survives a
  // change of either as long as the channel order stays.
  const PixelFormatDescriptor* previous = p->format >= 0 ? pixelFormatDescriptor(p->format) : nullptr;
  const int srgbCurrent = p->srgbPreValid && previous && previous->orderCode == d->orderCode;

  GrowableArray<ColorStop> list;
  if (!arrayCreate(&list, stopCount + 2)) return 0;
  gradientStopsValidate(&list, stops, stopCount, &p->minAlpha, &p->maxAlpha);

  // Tables are rewritten in place: until all are done they match nothing.
  p->valid = 0;
  int ok = rampPairBuild(&p->normal, &p->reflect, list, linearInterpolation, premultiplied, formatIndex, transform);
  if (ok && !srgbCurrent) {
    p->srgbPreValid = 0;
    ok = rampPairBuild(&p->normalSrgbPre, &p->reflectSrgbPre, list, linearInterpolation, premultiplied,
                       kSrgbPremultipliedIndex[d->orderCode], nullptr);
  }
  arrayFree(&list);
  if (!ok) return 0;
  p->key = transform ? key : kColorTransformKeyIdentity;
  p->transformed = transform ? 1 : 0;
  for (int k = 0; k < 8; ++k) p->transform[k] = transform ? transform[k] : 0.0f;
  p->format = surfaceFormat;
  p->srgbPreValid = 1;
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
    for (int k = 0; k < 4; ++k) w[i].c[k] = stops[i].color[k];
    if (premultiplied)
      for (int k = 0; k < 3; ++k) w[i].c[k] *= w[i].c[3];
  }
  // The mirrored half: stops n - 2 down to 0 at 2 - offset.
  for (u32 i = n; i < m; ++i) {
    w[i] = w[2 * n - 2 - i];
    w[i].t = 2.0f - w[i].t;
  }
  const RampTarget target{&pixelFormatTable[formatIndex], premultiplied, transform};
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
