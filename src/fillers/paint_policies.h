// The paint policies of the span fillers: how the colour of a pixel is found
// for each paint kind. The span frame (span_frame.h) takes one as its Paint
// parameter.
//
// A paint policy has
//   static constexpr bool kConstant;   the same colour at every pixel
//   struct Cursor {
//     Cursor(FillerState* fs, i32 x, i32 y);  the position at the centre of pixel (x, y)
//     void step();                            one pixel to the right
//     void skip(u32 n);                       n pixels to the right, exactly as n steps
//     u32 value(FillerState* fs);             the colour at the current pixel
//     void finish(FillerState* fs);           stores the stepping fields back
//   };
// Cursors keep their position in locals so that the loop does not go
// through the state's memory; value() is called only for pixels of non-zero
// weight, so a gradient costs nothing where nothing is drawn. Each cursor
// reads and stores only its own kind's group of the filler state.
#pragma once

#include <cmath>

#include <VG/openvg.h>

#include "fillers/fillers.h"
#include "utils/numeric.h"

// A cursor whose position is a floating-point sum jumps n pixels by n single
// steps: the sum then rounds exactly as it does pixel by pixel.
template <class Cursor>
inline void cursorStepTimes(Cursor* cursor, u32 n) {
  for (u32 k = 0; k < n; ++k) cursor->step();
}

inline i32 fillerSpreadMode(const FillerState* fs) { return fs->paintState->spreadMode; }

struct PaintColorPolicy {
  static constexpr bool kConstant = true;
  struct Cursor {
    u32 color;
    Cursor(FillerState* fs, i32 /*x*/, i32 /*y*/) : color(fs->color.pixel) {}
    void step() {}
    void skip(u32 /*n*/) {}
    u32 value(FillerState* /*fs*/) const { return color; }
    void finish(FillerState* /*fs*/) const {}
  };
};

// The 16.16 parameter runs in 64 bits within a call: a span is at most 2048
// steps, so it cannot wrap, and PAD clamps the true value where 32-bit
// wrap-around would jump to the far end of the ramp. REPEAT and REFLECT read
// only the low bits, which are those of the 32-bit sum.
struct PaintLinearPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    i64 u;
    i64 du;
    i64 low, high;  // PAD clamps to 0..0xFFFF; the others pass every value
    u32 shift;      // REFLECT halves: the mirrored ramp spans two periods
    const u32* ramp;
    Cursor(FillerState* fs, i32 x, i32 y) {
      fillerLinearStartRow(fs, x, y);
      u = fs->linear.u;
      du = fs->linear.du;
      ramp = fs->ramp.pixels;
      const i32 spread = fillerSpreadMode(fs);
      low = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0 : INT64_MIN;
      high = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0xFFFF : INT64_MAX;
      shift = spread == VG_COLOR_RAMP_SPREAD_PAD || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0 : 1;
    }
    void step() { u += du; }
    void skip(u32 n) { u += du * static_cast<i64>(n); }
    u32 value(FillerState* /*fs*/) const {
      const u32 p = (static_cast<u32>(clampTo(u, low, high)) >> shift) & 0xFFFFu;
      return ramp[p >> 6];
    }
    void finish(FillerState* fs) const { fs->linear.u = static_cast<i32>(static_cast<u32>(u)); }
  };
};

// t converts with saturation: a position beyond 2^31 (a small gradient seen
// from far away) stays at the top of the range instead of wrapping to the
// bottom, in every spread mode; NaN gives 0.
struct PaintRadialPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    f32 x, y, dx, dy;
    f32 dot, cross, dotDx, crossDx;
    f32 radiusSq, scale;
    i32 low, high;
    u32 shift;
    const u32* ramp;
    Cursor(FillerState* fs, i32 px, i32 py) {
      fillerRadialStartRow(fs, px, py);
      const RadialState& radial = fs->radial;
      x = radial.x;
      y = radial.y;
      dx = radial.dx;
      dy = radial.dy;
      dot = radial.dot;
      cross = radial.cross;
      dotDx = radial.dotDx;
      crossDx = radial.crossDx;
      radiusSq = radial.radiusSq;
      scale = radial.scale;
      ramp = fs->ramp.pixels;
      const i32 spread = fillerSpreadMode(fs);
      low = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0 : INT32_MIN;
      high = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0xFFFFF : INT32_MAX;
      shift = spread == VG_COLOR_RAMP_SPREAD_PAD || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0 : 1;
    }
    void step() {
      x += dx;
      y += dy;
      dot += dotDx;
      cross += crossDx;
    }
    void skip(u32 n) { cursorStepTimes(this, n); }
    u32 value(FillerState* /*fs*/) const {
      const f32 q2 = (x * x + y * y) * radiusSq - cross * cross;
      // A negative radicand (rounding at the circle) has no root: NaN, as an
      // estimate-based root would give, and position 0.
      const f32 q = q2 >= 0.0f ? std::sqrt(q2) : NAN;
      const i32 t = floatToInt32((q + dot) * scale);
      const u32 p = (static_cast<u32>(clampTo(t, low, high)) >> shift) & 0xFFFFFu;
      return ramp[p >> 10];
    }
    void finish(FillerState* fs) const {
      RadialState& radial = fs->radial;
      radial.x = x;
      radial.y = y;
      radial.dot = dot;
      radial.cross = cross;
    }
  };
};

// The direction is normalised with the bit-level inverse square root and
// looked up in the 64 x 64 angle table. A direction that is not finite (an
// overflowing x^2 + y^2, a degenerate transform) converts to anything; row
// and column are clamped to the table.
struct PaintConicalPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    f32 x, y, dx, dy;
    const i32* angles;
    u32 repeats;
    u32 flipMask;  // 0x3FF under REFLECT: every second turn runs backwards
    u32 padMask;   // all ones under PAD: past the first turn is the last entry
    const u32* ramp;
    Cursor(FillerState* fs, i32 px, i32 py) {
      fillerConicalStartRow(fs, px, py);
      const ConicalState& conical = fs->conical;
      x = conical.x;
      y = conical.y;
      dx = conical.dx;
      dy = conical.dy;
      angles = conical.angles;
      repeats = static_cast<u32>(conical.repeats);
      ramp = fs->ramp.pixels;
      const i32 spread = fillerSpreadMode(fs);
      flipMask = spread == VG_COLOR_RAMP_SPREAD_REFLECT ? 0x3FFu : 0u;
      padMask = spread == VG_COLOR_RAMP_SPREAD_PAD ? ~0u : 0u;
    }
    void step() {
      x += dx;
      y += dy;
    }
    void skip(u32 n) { cursorStepTimes(this, n); }
    u32 value(FillerState* /*fs*/) const {
      const f32 d = x * x + y * y;
      f32 nx = x, ny = y;
      if (d != 0.0f) {
        const f32 r0 = floatFromBits(0x5F3759DFu - (floatBits(d) >> 1));
        const f32 r = r0 * ((r0 * r0) * (d * -0.5f) + 1.5f);
        nx = x * r;
        ny = y * r;
      }
      const i32 column = clampTo(floatToInt32(nx * 31.5f + 31.5f), 0, 63);
      const i32 row = clampTo(floatToInt32(ny * 31.5f + 31.5f), 0, 63);
      const u32 e = (static_cast<u32>(angles[row * 64 + column]) * repeats) << 10;
      const u32 flip = flipMask & (0u - ((e >> 28) & 1u));
      const u32 pad = padMask & (0u - static_cast<u32>(e > 0x0FFFFFFFu));
      return ramp[(((e >> 18) & 0x3FFu) ^ flip) | (pad & 0x3FFu)];
    }
    void finish(FillerState* fs) const {
      fs->conical.x = x;
      fs->conical.y = y;
    }
  };
};

// Texels come from the pattern's sampler, which applies tiling, filtering
// and the colour transform; the cursor only steps the 16.16 position (with
// wrap-around, as the tiling reads it modulo the image).
struct PaintPatternPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    u32 u, v, du, dv;
    Cursor(FillerState* fs, i32 x, i32 y) {
      fillerPatternStartRow(fs, x, y);
      const PatternState& pattern = fs->pattern;
      u = static_cast<u32>(pattern.u);
      v = static_cast<u32>(pattern.v);
      du = static_cast<u32>(pattern.du);
      dv = static_cast<u32>(pattern.dv);
    }
    void step() {
      u += du;
      v += dv;
    }
    // 32-bit sums wrap, so n steps are one product.
    void skip(u32 n) {
      u += du * n;
      v += dv * n;
    }
    u32 value(FillerState* fs) const {
      PatternState& pattern = fs->pattern;
      pattern.sample.sampleX = static_cast<i32>(u);
      pattern.sample.sampleY = static_cast<i32>(v);
      return pattern.sampler(&pattern.sample);
    }
    void finish(FillerState* fs) const {
      fs->pattern.u = static_cast<i32>(u);
      fs->pattern.v = static_cast<i32>(v);
    }
  };
};

// A REPEAT pattern of the surface's own format under a paint transform of
// unit scale without rotation or shear: texels are copied by address, the
// column wrapping at the image's width, one image row for the whole span.
// The position is truncated, never filtered, whatever the pattern quality.
struct PaintPatternCopyPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    const u32* row;  // the image row of the span, at the image's first column
    u32 column;
    u32 width;
    Cursor(FillerState* fs, i32 x, i32 y) {
      const f32* m = fs->paintInverse;
      PatternState& pattern = fs->pattern;
      pattern.u = floatToInt32((static_cast<f32>(x) + 0.5f + m[2]) * 65536.0f);
      pattern.v = floatToInt32((static_cast<f32>(y) + 0.5f + m[5]) * 65536.0f);
      const ImagePixels* image = pattern.sample.image;
      width = static_cast<u32>(image->width);
      column = wrap(pattern.u >> 16, image->width);
      const u32 r = wrap(pattern.v >> 16, image->height);
      row = reinterpret_cast<const u32*>(imagePixelsRow(image, image->offsetY + static_cast<i32>(r))) + image->offsetX;
    }
    // The non-negative remainder of c by n.
    static u32 wrap(i32 c, i32 n) {
      const i32 m = c % n;
      return static_cast<u32>(m < 0 ? m + n : m);
    }
    void step() { column = column + 1 == width ? 0 : column + 1; }
    void skip(u32 n) { column = static_cast<u32>((static_cast<u64>(column) + n) % width); }
    u32 value(FillerState* /*fs*/) const { return row[column]; }
    void finish(FillerState* /*fs*/) const {}
  };
};

// The paint policy of each paint kind, in table order.
template <i32 kKind>
struct PaintPolicyOf;
// clang-format off
template <> struct PaintPolicyOf<kPaintKindColor> { using Type = PaintColorPolicy; };
template <> struct PaintPolicyOf<kPaintKindLinear> { using Type = PaintLinearPolicy; };
template <> struct PaintPolicyOf<kPaintKindRadial> { using Type = PaintRadialPolicy; };
template <> struct PaintPolicyOf<kPaintKindPattern> { using Type = PaintPatternPolicy; };
template <> struct PaintPolicyOf<kPaintKindConical> { using Type = PaintConicalPolicy; };
// clang-format on
