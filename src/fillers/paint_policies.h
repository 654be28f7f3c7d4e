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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <VG/openvg.h>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "fillers/source_runs.h"
#include "fillers/span_lanes.h"
#include "pixels/blend_arithmetic.h"
#include "pixels/image_pixels.h"
#include "utils/numeric.h"

#if ZN_FILLER_SSE2
#include <immintrin.h>
#endif

// A cursor whose position is a floating-point sum jumps n pixels by n single
// steps: the sum then rounds exactly as it does pixel by pixel.
template <class Cursor>
inline void cursorStepTimes(Cursor* cursor, u32 n) {
  for (u32 k = 0; k < n; ++k) cursor->step();
}

inline i32 fillerSpreadMode(const FillerState* fs) { return fs->paintState->spreadMode; }

#if ZN_FILLER_SSE2
// Four words as one vector, built in registers: four scalar stores read
// back as one vector would stall the load.
__attribute__((always_inline)) inline __m128i fillerFourWords(const u32 w[4]) {
  return _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<i32>(w[0])), _mm_cvtsi32_si128(static_cast<i32>(w[1]))),
      _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<i32>(w[2])), _mm_cvtsi32_si128(static_cast<i32>(w[3]))));
}

// The four entries at `at` of a partial ramp table made to hold their
// words, kept out of the fillers' loops.
__attribute__((noinline, cold)) inline void rampFourPartial(RampTableKey* partial, const u32 at[4]) {
  gradientRampEntriesEnsure(partial, at);
}

// The ramp entries at four indexes, of a complete table or (through its
// record) a partial one, which fills those it lacks together.
__attribute__((always_inline)) inline __m128i fillerRampFourAt(const u32* ramp, RampTableKey* partial,
                                                               const u32 at[4]) {
  if (partial) [[unlikely]]
    rampFourPartial(partial, at);
  const u32 w[4] = {ramp[at[0]], ramp[at[1]], ramp[at[2]], ramp[at[3]]};
  return fillerFourWords(w);
}

__attribute__((always_inline)) inline __m128i fillerRampFour(const u32* ramp, RampTableKey* partial, __m128i indexes) {
  alignas(16) u32 at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), indexes);
  return fillerRampFourAt(ramp, partial, at);
}

// Each lane of v limited to low..high (signed).
__attribute__((always_inline)) inline __m128i fillerClampFour(__m128i v, i32 low, i32 high) {
  const __m128i lo = _mm_set1_epi32(low), hi = _mm_set1_epi32(high);
  const __m128i below = _mm_cmplt_epi32(v, lo);
  v = _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, v));
  const __m128i above = _mm_cmpgt_epi32(v, hi);
  return _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, v));
}

// What the eight-lane run of a radial gradient reads: the step of its
// (x, y, dot, cross) lanes and the constants of value().
struct RadialLanesRun {
  __m128 step;
  f32 radiusSq, scale;
  i32 low, high;
  u32 shift;
  const u32* ramp;
};

// The constants of radialIndexesEight, in eight lanes.
struct RadialIndexConstants {
  __m256 radiusSq, scale;
  __m256i low, high;
  __m128i shift;
};

__attribute__((target("avx2"), always_inline)) inline RadialIndexConstants radialIndexConstants(f32 radiusSq, f32 scale,
                                                                                                i32 low, i32 high,
                                                                                                u32 shift) {
  return RadialIndexConstants{_mm256_set1_ps(radiusSq), _mm256_set1_ps(scale), _mm256_set1_epi32(low),
                              _mm256_set1_epi32(high), _mm_cvtsi32_si128(static_cast<i32>(shift))};
}

// The ramp indexes of eight pixels of a radial gradient from their x, y,
// dot and cross, each as value() makes it: the square root of a negative
// radicand is NaN, and floatToInt32 truncates, saturates at the top (the
// conversion's own answer below the range is INT32_MIN already) and turns
// NaN to 0. Only called where cpuHasAvx2().
__attribute__((target("avx2"), always_inline)) inline __m256i radialIndexesEight(const RadialIndexConstants& c,
                                                                                 __m256 xs, __m256 ys, __m256 dots,
                                                                                 __m256 crosses) {
  const __m256 q2 =
      _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(xs, xs), _mm256_mul_ps(ys, ys)), c.radiusSq),
                    _mm256_mul_ps(crosses, crosses));
  const __m256 v = _mm256_mul_ps(_mm256_add_ps(_mm256_sqrt_ps(q2), dots), c.scale);
  const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ));
  const __m256i nan = _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_UNORD_Q));
  __m256i t = _mm256_cvttps_epi32(v);
  t = _mm256_blendv_epi8(t, _mm256_set1_epi32(INT32_MAX), above);
  t = _mm256_andnot_si256(nan, t);
  t = _mm256_min_epi32(_mm256_max_epi32(t, c.low), c.high);
  return _mm256_srli_epi32(_mm256_and_si256(_mm256_srl_epi32(t, c.shift), _mm256_set1_epi32(0xFFFFF)), 10);
}

// The colours of the next n pixels (a multiple of eight) of a radial
// gradient whose lanes stand at *lanes, eight at a time, each word and the
// lanes after the run those of the four-lane form. Only called where
// cpuHasAvx2().
void radialLanesRunAvx2(const RadialLanesRun* run, __m128* lanes, u32* out, i32 n);

// radialLanesRunAvx2 giving the ramp indexes of the pixels in place of
// their words (`ramp` unused).
void radialLanesIndexesAvx2(const RadialLanesRun* run, __m128* lanes, u32* out, i32 n);

// radialLanesIndexesAvx2 of the next n pixels (any count from 1) in groups
// of eight, the last group written whole (out has room for n rounded up to
// eight; its lanes past the n-th pixel hold some of the gradient's
// indexes, not those of the pixels there) and the lanes left after the
// n-th pixel.
void radialLanesIndexesToAvx2(const RadialLanesRun* run, __m128* lanes, u32* out, i32 n);

// The colours of the n pixels (a multiple of eight) after the 16.16
// position u of a linear gradient stepping by du, eight at a time: ramp
// entry ((clamped position) >> shift & 0xFFFF) >> 6, the position clamped
// to 0..0xFFFF under PAD. Under PAD every position must lie in the 32-bit
// range; the others read its low 32 bits only. Only called where
// cpuHasAvx2().
void linearLanesRunAvx2(const u32* ramp, i64 u, i64 du, i32 pad, u32 shift, u32* out, i32 n);

// The lane form (span_lanes.h) of a cursor whose four colours come from
// four single steps, for the cursor type C deriving from it.
template <class C>
struct CursorLanesBySteps {
  void lanesBegin() {}
  void lanesEnd() {}
  void lanesSkip(u32 n) { static_cast<C*>(this)->skip(n); }
  __m128i lanesValues(FillerState* fs) {
    C* cursor = static_cast<C*>(this);
    u32 w[4];
    for (u32& word : w) {
      cursor->step();
      word = cursor->value(fs);
    }
    return fillerFourWords(w);
  }
};
// Float position sums kept as the lanes of one vector (x, y and up to two
// more), each lane advanced by the very addition its scalar sum makes; the
// next four positions come out one vector per lane.
struct FloatLaneSums {
  __m128 lanes, step;
  void begin(__m128 start, __m128 steps) {
    lanes = start;
    step = steps;
  }
  void skip(u32 n) {
    for (u32 k = 0; k < n; ++k) lanes = _mm_add_ps(lanes, step);
  }
  void end(f32 out[4]) const { _mm_storeu_ps(out, lanes); }
  // out[j]: lane j at each of the next four positions.
  __attribute__((always_inline)) void nextFour(__m128 out[4]) {
    const __m128 p0 = lanes = _mm_add_ps(lanes, step);
    const __m128 p1 = lanes = _mm_add_ps(lanes, step);
    const __m128 p2 = lanes = _mm_add_ps(lanes, step);
    const __m128 p3 = lanes = _mm_add_ps(lanes, step);
    const __m128 low01 = _mm_unpacklo_ps(p0, p1), low23 = _mm_unpacklo_ps(p2, p3);
    const __m128 high01 = _mm_unpackhi_ps(p0, p1), high23 = _mm_unpackhi_ps(p2, p3);
    out[0] = _mm_movelh_ps(low01, low23);
    out[1] = _mm_movehl_ps(low23, low01);
    out[2] = _mm_movelh_ps(high01, high23);
    out[3] = _mm_movehl_ps(high23, high01);
  }
};
#else
template <class C>
struct CursorLanesBySteps {};
#endif

// Entry k of a partial ramp table, kept out of the fillers' loops.
__attribute__((noinline, cold)) inline u32 rampReadPartial(RampTableKey* partial, u32 k) {
  return gradientRampEntry(partial, k);
}

// Entry k of a gradient's ramp: straight from a complete table, through the
// record of a partial one (which fills the entry on its first read).
__attribute__((always_inline)) inline u32 rampRead(const u32* ramp, RampTableKey* partial, u32 k) {
  if (partial) [[unlikely]]
    return rampReadPartial(partial, k);
  return ramp[k];
}

struct PaintColorPolicy {
  static constexpr bool kConstant = true;
  struct Cursor {
    u32 color;
    Cursor(FillerState* fs, i32 /*x*/, i32 /*y*/) : color(fs->color.pixel) {}
    void step() {}
    void skip(u32 /*n*/) {}
    u32 value(FillerState* /*fs*/) const { return color; }
    void finish(FillerState* /*fs*/) const {}
#if ZN_FILLER_SSE2
    void lanesBegin() {}
    void lanesEnd() {}
    void lanesSkip(u32 /*n*/) {}
    __m128i lanesValues(FillerState* /*fs*/) const { return _mm_set1_epi32(static_cast<i32>(color)); }
#endif
  };
};

// The 16.16 parameter runs in 64 bits within a call: a span is at most 2048
// steps, so it cannot wrap, and PAD clamps the true value where 32-bit
// wrap-around would jump to the far end of the ramp. REPEAT and REFLECT read
// only the low bits, which are those of the 32-bit sum.
struct PaintLinearPolicy {
  static constexpr bool kConstant = false;
  struct Cursor : CursorLanesBySteps<Cursor> {
    i64 u;
    i64 du;
    i64 low, high;  // PAD clamps to 0..0xFFFF; the others pass every value
    u32 shift;      // REFLECT halves: the mirrored ramp spans two periods
    const u32* ramp;
    RampTableKey* partial;
    Cursor(FillerState* fs, i32 x, i32 y) {
      fillerLinearStartRow(fs, x, y);
      u = fs->linear.u;
      du = fs->linear.du;
      ramp = fs->ramp.pixels;
      partial = fs->ramp.partial;
      const i32 spread = fillerSpreadMode(fs);
      low = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0 : INT64_MIN;
      high = spread == VG_COLOR_RAMP_SPREAD_PAD ? 0xFFFF : INT64_MAX;
      shift = spread == VG_COLOR_RAMP_SPREAD_PAD || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0 : 1;
    }
    void step() { u += du; }
    void skip(u32 n) { u += du * static_cast<i64>(n); }
    u32 index() const { return ((static_cast<u32>(clampTo(u, low, high)) >> shift) & 0xFFFFu) >> 6; }
    u32 value(FillerState* /*fs*/) const { return rampRead(ramp, partial, index()); }
    void finish(FillerState* fs) const { fs->linear.u = static_cast<i32>(static_cast<u32>(u)); }
#if ZN_FILLER_SSE2
    // Four single steps, their entries read together.
    __m128i lanesValues(FillerState* /*fs*/) {
      u32 at[4];
      for (u32& k : at) {
        step();
        k = index();
      }
      return fillerRampFourAt(ramp, partial, at);
    }

    // The colours of the next n pixels (a multiple of four) into out: on a
    // complete table eight at a time in 32-bit lanes where they hold every
    // position PAD clamps.
    void lanesFill(FillerState* fs, u32* out, i32 n) {
      i32 k = 0;
      const i64 last = u + du * n;
      const bool pad = low == 0;
      if (!partial && cpuHasAvx2() &&
          (!pad || (std::min(u + du, last) >= INT32_MIN && std::max(u + du, last) <= INT32_MAX))) {
        k = n & ~7;
        linearLanesRunAvx2(ramp, u, du, pad ? 1 : 0, shift, out, k);
        u += du * k;
      }
      for (; k < n; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(out + k), lanesValues(fs));
    }
#endif
  };
};

#if ZN_FILLER_SSE2
// The longest span whose radial ramp entries are filled before it is read
// (lanesAhead), within the room the frame keeps for its words.
constexpr i32 kRadialAheadSpan = 128;
static_assert(kRadialAheadSpan + 8 <= kSpanAheadWords);
#endif

// The range a radial position is clamped to: 0..0xFFFFF under PAD, every
// value under the other spreads. A cursor sets the pair with one store, so
// that a lane run that reads the two together finds them in that store.
struct RadialLimits {
  i32 low, high;
};
inline constexpr RadialLimits kRadialLimits[2] = {{INT32_MIN, INT32_MAX}, {0, 0xFFFFF}};

// t converts with saturation: a position beyond 2^31 (a small gradient seen
// from far away) stays at the top of the range instead of wrapping to the
// bottom, in every spread mode; NaN gives 0.
struct PaintRadialPolicy {
  static constexpr bool kConstant = false;
  struct Cursor {
    f32 x, y, dx, dy;
    f32 dot, cross, dotDx, crossDx;
    f32 radiusSq, scale;
    RadialLimits limits;
    u32 shift;
    const u32* ramp;
    RampTableKey* partial;
    // With the words of a span made ready (lanesAhead), those words from
    // the span's first pixel and the current pixel's place among them: the
    // cursor then steps by the place alone, its position already at the
    // span's end. Else null.
    const u32* ahead = nullptr;
    i32 at = -1;
    i32 aheadEnd = 0;  // the words from `ahead` ready past the span, to a whole group of eight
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
      partial = fs->ramp.partial;
      const i32 spread = fillerSpreadMode(fs);
      limits = kRadialLimits[spread == VG_COLOR_RAMP_SPREAD_PAD ? 1 : 0];
      shift = spread == VG_COLOR_RAMP_SPREAD_PAD || spread == VG_COLOR_RAMP_SPREAD_REPEAT ? 0 : 1;
    }
    void step() {
      if (ahead) {
        ++at;
        return;
      }
      x += dx;
      y += dy;
      dot += dotDx;
      cross += crossDx;
    }
    void skip(u32 n) {
      if (ahead) {
        at += static_cast<i32>(n);
        return;
      }
      cursorStepTimes(this, n);
    }
    u32 value(FillerState* /*fs*/) const {
      if (ahead) return ahead[at];
      const f32 q2 = (x * x + y * y) * radiusSq - cross * cross;
      // A negative radicand (rounding at the circle) has no root: NaN, as an
      // estimate-based root would give, and position 0.
      const f32 q = q2 >= 0.0f ? std::sqrt(q2) : NAN;
      const i32 t = floatToInt32((q + dot) * scale);
      const u32 p = (static_cast<u32>(clampTo(t, limits.low, limits.high)) >> shift) & 0xFFFFFu;
      return rampRead(ramp, partial, p >> 10);
    }
#if ZN_FILLER_SSE2
    // The lane form: x, y, dot and cross in the four lanes of one vector,
    // each advanced by the same addition as its scalar.
    FloatLaneSums sums;
    void lanesBegin() {
      if (!ahead) sums.begin(_mm_setr_ps(x, y, dot, cross), _mm_setr_ps(dx, dy, dotDx, crossDx));
    }
    void lanesEnd() {
      if (ahead) return;
      f32 v[4];
      sums.end(v);
      x = v[0];
      y = v[1];
      dot = v[2];
      cross = v[3];
    }
    void lanesSkip(u32 n) {
      if (ahead) {
        at += static_cast<i32>(n);
        return;
      }
      sums.skip(n);
    }
    // value() at the next four pixels.
    __m128i lanesValues(FillerState* /*fs*/) {
      if (ahead) {
        at += 4;
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ahead + at - 3));
      }
      return fillerRampFour(ramp, partial, lanesIndexes());
    }
    // The ramp indexes of the next four pixels: the square root of a
    // negative radicand is NaN, as value() makes it, and NaN converts to 0.
    __m128i lanesIndexes() {
      __m128 at[4];
      sums.nextFour(at);
      const __m128 xs = at[0], ys = at[1], dots = at[2], crosses = at[3];
      const __m128 q2 =
          _mm_sub_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(xs, xs), _mm_mul_ps(ys, ys)), _mm_set1_ps(radiusSq)),
                     _mm_mul_ps(crosses, crosses));
      const __m128i t = floatToInt32Four(_mm_mul_ps(_mm_add_ps(_mm_sqrt_ps(q2), dots), _mm_set1_ps(scale)));
      const __m128i p = _mm_and_si128(_mm_srl_epi32(fillerClampFour(t, limits.low, limits.high),
                                                    _mm_cvtsi32_si128(static_cast<i32>(shift))),
                                      _mm_set1_epi32(0xFFFFF));
      return _mm_srli_epi32(p, 10);
    }
    // Before an unmasked span over a partial table: the ramp indexes of its
    // pixels worked out once, the words of the entries of the pixels the
    // span reads (spanLanesReads) computed together and kept in `words` for
    // the span to take in place of its own, the position stepped to the
    // span's end at once. On a table no draw has stored entries in, the
    // entries are left pending in it while they cannot complete it (stored
    // before any other filler reads the table, dropped with new stops);
    // otherwise they are stored in the table (the distinct ones it lacked
    // counted as entries filled alone). A span longer than
    // kRadialAheadSpan, or whose entries would complete the table, fills
    // its entries group by group as it reads them, completing the table at
    // the very read it always did; over a complete table the span reads it
    // straight.
    void lanesAhead(const i32* cells, i32 n, u32* words) {
      if (!partial) return;
      if (partial->complete) {
        partial = nullptr;
        return;
      }
      if (n > kRadialAheadSpan) {
        // The span reads the table itself: entries left pending are stored
        // first.
        if (gradientRampPendingAny(partial)) gradientRampPendingStore(partial);
        if (partial->complete) partial = nullptr;
        return;
      }
      // The indexes of the span's pixels, eight or four at a time from the
      // cursor's position; the position stepped through the span's last
      // pixel by the same additions. Their chain of additions starts
      // before the pixels read are listed, which runs beside it.
      alignas(32) u32 indexes[kRadialAheadSpan + 8];
      const __m128 steps = _mm_setr_ps(dx, dy, dotDx, crossDx);
      const __m128 start = _mm_setr_ps(x, y, dot, cross);
      __m128 end = start;
      if (cpuHasAvx2()) {
        const RadialLanesRun run{steps, radiusSq, scale, limits.low, limits.high, shift, ramp};
        radialLanesIndexesToAvx2(&run, &end, indexes, n);
      } else {
        // The lane sums are free until a lane run begins them afresh.
        sums.begin(start, steps);
        for (i32 k = 0; k < n; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(indexes + k), lanesIndexes());
        for (i32 k = 0; k < n; ++k) end = _mm_add_ps(end, steps);
      }
      i32 reads[kRadialAheadSpan];
      const i32 count = spanLanesReads(cells, n, 0, reads);
      if (count == 0) return;
      // The entries read: when the span reads every pixel, their words go
      // straight to `words`.
      const bool every = count == n;
      u32 picked[kRadialAheadSpan];
      if (!every)
        for (i32 j = 0; j < count; ++j) picked[j] = indexes[reads[j]];
      const u32* entries = every ? indexes : picked;
      u32 read[kRadialAheadSpan];
      u32* out = every ? words : read;
      // With AVX2 the indexes run on to the end of the last group of eight,
      // and the words of a span that reads every pixel are computed whole
      // groups at a time into the room past it. They are computed before
      // the check below, which they do not wait on (the words are left
      // unused when the entries would complete the table).
      const bool whole = every && cpuHasAvx2();
      gradientRampEntriesWords(partial, entries, static_cast<u32>(whole ? (n + 7) & ~7 : count), out);
      // On a table nothing was stored in, the entries are left pending
      // while they and those pending cannot complete it: the draw that next
      // uses the table stores them (new stops drop them unstored).
      if (!gSpanRadialPendingOff && gradientRampPendingFits(partial, static_cast<u32>(count))) {
        std::memcpy(partial->pending + partial->pendingCount, entries, 4 * static_cast<size_t>(count));
        partial->pendingCount += static_cast<u32>(count);
      } else {
        if (gradientRampPendingAny(partial)) {
          gradientRampPendingStore(partial);
          if (partial->complete) {
            partial = nullptr;
            return;
          }
        }
        // The span's entries bound those it adds to the table: the distinct
        // ones the table lacks are counted first only when that bound would
        // reach past the entries the table fills alone.
        if (partial->filledAlone + static_cast<u32>(count) > kRampEntriesAlone &&
            partial->filledAlone + gradientRampEntriesFresh(partial, entries, static_cast<u32>(count)) >
                kRampEntriesAlone)
          return;
        gradientRampEntriesKeep(partial, entries, out, static_cast<u32>(count));
      }
      if (!every)
        for (i32 j = 0; j < count; ++j) words[reads[j]] = read[j];
      ahead = words;
      at = -1;
      aheadEnd = whole ? (n + 7) & ~7 : 0;
      f32 position[4];
      _mm_storeu_ps(position, end);
      x = position[0];
      y = position[1];
      dot = position[2];
      cross = position[3];
    }
    // The words of the next four pixels when lanesAhead made them ready,
    // else null.
    const u32* lanesAheadFour() const { return ahead && at + 5 <= aheadEnd ? ahead + at + 1 : nullptr; }
    // The words of the next n pixels when lanesAhead made them ready, the
    // cursor stepped past them; else null.
    const u32* lanesAheadRun(i32 n) {
      if (!ahead) return nullptr;
      const u32* words = ahead + at + 1;
      at += n;
      return words;
    }
    // The colours of the next n pixels (a multiple of four) into out, on a
    // complete table eight at a time.
    void lanesFill(FillerState* fs, u32* out, i32 n) {
      if (ahead) {
        std::memcpy(out, ahead + at + 1, 4 * static_cast<size_t>(n));
        at += n;
        return;
      }
      i32 k = 0;
      if (!partial && cpuHasAvx2()) {
        const RadialLanesRun run{sums.step, radiusSq, scale, limits.low, limits.high, shift, ramp};
        k = n & ~7;
        radialLanesRunAvx2(&run, &sums.lanes, out, k);
      }
      for (; k < n; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(out + k), lanesValues(fs));
    }
#endif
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
    RampTableKey* partial;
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
      partial = fs->ramp.partial;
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
      return rampRead(ramp, partial, entry(angles[row * 64 + column]));
    }
    // The ramp index of an angle-table entry.
    u32 entry(i32 angle) const {
      const u32 e = (static_cast<u32>(angle) * repeats) << 10;
      const u32 flip = flipMask & (0u - ((e >> 28) & 1u));
      const u32 pad = padMask & (0u - static_cast<u32>(e > 0x0FFFFFFFu));
      return (((e >> 18) & 0x3FFu) ^ flip) | (pad & 0x3FFu);
    }
#if ZN_FILLER_SSE2
    // The lane form: x and y in the two low lanes of one vector, each
    // advanced by the same addition as its scalar.
    FloatLaneSums sums;
    void lanesBegin() { sums.begin(_mm_setr_ps(x, y, 0.0f, 0.0f), _mm_setr_ps(dx, dy, 0.0f, 0.0f)); }
    void lanesEnd() {
      f32 v[4];
      sums.end(v);
      x = v[0];
      y = v[1];
    }
    void lanesSkip(u32 n) { sums.skip(n); }
    // value() at the next four pixels: the direction normalised where
    // x^2 + y^2 is not 0 (NaN included), the table cell, then the entry.
    __m128i lanesValues(FillerState* /*fs*/) {
      __m128 p[4];
      sums.nextFour(p);
      const __m128 xs = p[0], ys = p[1];
      const __m128 d = _mm_add_ps(_mm_mul_ps(xs, xs), _mm_mul_ps(ys, ys));
      const __m128 r0 =
          _mm_castsi128_ps(_mm_sub_epi32(_mm_set1_epi32(0x5F3759DF), _mm_srli_epi32(_mm_castps_si128(d), 1)));
      const __m128 r = _mm_mul_ps(r0, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(r0, r0), _mm_mul_ps(d, _mm_set1_ps(-0.5f))),
                                                 _mm_set1_ps(1.5f)));
      const __m128 scaled = _mm_cmpneq_ps(d, _mm_setzero_ps());
      const __m128 nx = _mm_or_ps(_mm_and_ps(scaled, _mm_mul_ps(xs, r)), _mm_andnot_ps(scaled, xs));
      const __m128 ny = _mm_or_ps(_mm_and_ps(scaled, _mm_mul_ps(ys, r)), _mm_andnot_ps(scaled, ys));
      const __m128 half = _mm_set1_ps(31.5f);
      const __m128i column = fillerClampFour(floatToInt32Four(_mm_add_ps(_mm_mul_ps(nx, half), half)), 0, 63);
      const __m128i row = fillerClampFour(floatToInt32Four(_mm_add_ps(_mm_mul_ps(ny, half), half)), 0, 63);
      alignas(16) u32 cell[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(cell), _mm_or_si128(_mm_slli_epi32(row, 6), column));
      const u32 at[4] = {entry(angles[cell[0]]), entry(angles[cell[1]]), entry(angles[cell[2]]),
                         entry(angles[cell[3]])};
      return fillerRampFourAt(ramp, partial, at);
    }
#endif
    void finish(FillerState* fs) const {
      fs->conical.x = x;
      fs->conical.y = y;
    }
  };
};

// The 16.16 position of a pattern cursor and its steps, with wrap-around:
// the tilings read it modulo the image.
struct PatternPosition {
  u32 u, v, du, dv;
  PatternPosition(FillerState* fs, i32 x, i32 y) {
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
  void finish(FillerState* fs) const {
    fs->pattern.u = static_cast<i32>(u);
    fs->pattern.v = static_cast<i32>(v);
  }
};

// Texels come from the pattern's sampler, which applies tiling, filtering
// and the colour transform; the cursor only steps the position. Its words
// are in the surface's format, as the frame's pixel policy loads them; the
// lane form is four single steps, each texel from the sampler.
struct PaintPatternPolicy {
  static constexpr bool kConstant = false;
  struct Cursor : PatternPosition, CursorLanesBySteps<Cursor> {
    using PatternPosition::PatternPosition;
    u32 value(FillerState* fs) const {
      PatternState& pattern = fs->pattern;
      pattern.sample.sampleX = static_cast<i32>(u);
      pattern.sample.sampleY = static_cast<i32>(v);
      return pattern.sampler(&pattern.sample);
    }
#if ZN_FILLER_SSE2
    // The lane forms are out of line, one copy for the fillers of every
    // mode: the sampler's calls cost far more than the call to them.
    // Four steps and the texels of the pixels in `which` (bit k for the
    // k-th), the others 0: pixels that draw nothing are not sampled.
    __attribute__((noinline)) __m128i lanesValuesWhere(FillerState* fs, u32 which) {
      u32 w[4];
      for (u32 k = 0; k < 4; ++k) {
        step();
        w[k] = (which >> k) & 1u ? value(fs) : 0u;
      }
      return fillerFourWords(w);
    }
    // The texels of the next n pixels into out.
    __attribute__((noinline)) void lanesFill(FillerState* fs, u32* out, i32 n) {
      ImageSampleState* sample = &fs->pattern.sample;
      const ImageSampler sampler = fs->pattern.sampler;
      // The position in locals, which the sampler cannot reach.
      u32 pu = u, pv = v;
      for (i32 k = 0; k < n; ++k) {
        pu += du;
        pv += dv;
        sample->sampleX = static_cast<i32>(pu);
        sample->sampleY = static_cast<i32>(pv);
        out[k] = sampler(sample);
      }
      u = pu;
      v = pv;
    }
#endif
  };
};

#if ZN_FILLER_SSE2
// Four bilinear samples: imageLerpWord(imageLerpWord(p, q, fx),
// imageLerpWord(r, t, fx), fy) in each lane, the weights in 0..255.
inline __m128i texelLerpFour(__m128i p, __m128i q, __m128i r, __m128i t, __m128i fx, __m128i fy) {
  // Each pixel's weight in its four 16-bit lanes.
  fx = _mm_or_si128(fx, _mm_slli_epi32(fx, 16));
  fy = _mm_or_si128(fy, _mm_slli_epi32(fy, 16));
  return imageBilinearFour(p, q, r, t, _mm_unpacklo_epi32(fx, fx), _mm_unpackhi_epi32(fx, fx),
                           _mm_unpacklo_epi32(fy, fy), _mm_unpackhi_epi32(fy, fy));
}
#endif

// A REPEAT pattern of the surface's own format under a paint transform of
// unit scale without rotation or shear: texels are copied by address, the
// column wrapping at the image's width, one image row for the whole span.
// The position is truncated, never filtered, whatever the pattern quality.
struct PaintPatternCopyPolicy {
  static constexpr bool kConstant = false;
  // Inside a shape the texels of a row run at full coverage.
  static constexpr bool kFullRuns = true;
  struct Cursor : CursorLanesBySteps<Cursor> {
    const u32* row;  // the image row of the span, at the image's first column
    u32 column;
    u32 width;
    Cursor(FillerState* fs, i32 x, i32 y) {
      const f32* m = fs->paintInverse;
      PatternState& pattern = fs->pattern;
      const ImagePixels* image = pattern.sample.image;
      pattern.u = fillerPatternFixed(static_cast<f32>(x) + 0.5f + m[2], image->width);
      pattern.v = fillerPatternFixed(static_cast<f32>(y) + 0.5f + m[5], image->height);
      width = static_cast<u32>(image->width);
      column = wrap(pattern.u >> 16, image->width, image->isPowerOfTwo);
      const u32 r = wrap(pattern.v >> 16, image->height, image->isPowerOfTwo);
      row = reinterpret_cast<const u32*>(imagePixelsRow(image, image->offsetY + static_cast<i32>(r))) + image->offsetX;
    }
    // The non-negative remainder of c by n: a mask when n is a power of two.
    static u32 wrap(i32 c, i32 n, i32 powerOfTwo) {
      if (powerOfTwo) return static_cast<u32>(c) & static_cast<u32>(n - 1);
      const i32 m = c % n;
      return static_cast<u32>(m < 0 ? m + n : m);
    }
    void step() { column = column + 1 == width ? 0 : column + 1; }
    void skip(u32 n) { column = static_cast<u32>((static_cast<u64>(column) + n) % width); }
    u32 value(FillerState* /*fs*/) const { return row[column]; }
    // n steps and the texels there: the image row itself where the columns
    // do not wrap within the n, else its pieces copied in turn.
    const u32* nextRun(FillerState* /*fs*/, u32* scratch, i32 n) {
      const u32 count = static_cast<u32>(n);
      if (column + count < width) {
        const u32* words = row + column + 1;
        column += count;
        return words;
      }
      for (u32 k = 0; k < count;) {
        step();
        const u32 m = std::min(count - k, width - column);
        copyWords(scratch + k, row + column, m);
        column += m - 1;
        k += m;
      }
      return scratch;
    }
    // Pieces of a run are short: copied in line, not through a call.
    static void copyWords(u32* to, const u32* from, u32 m) {
      u32 j = 0;
#if ZN_FILLER_SSE2
      for (; j + 4 <= m; j += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + j),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j)));
#endif
      for (; j < m; ++j) to[j] = from[j];
    }
    void finish(FillerState* /*fs*/) const {}
  };
};

// A REPEAT pattern of the surface's own format without a colour transform,
// under any affine paint transform: the texel the pattern's sampler gives
// at the cursor's 16.16 position, nearest or bilinear, read straight from
// the image rows. Columns and rows wrap by a mask on power-of-two images,
// else by the non-negative remainder, as the sampler's REPEAT tiling does.
template <bool kBilinear>
struct PaintPatternRepeatPolicy {
  static constexpr bool kConstant = false;
  static constexpr bool kFullRuns = true;
  struct Cursor : PatternPosition {
    const u8* origin;  // texel (0, 0)
    ptrdiff_t stride;  // bytes from a row to the one above
    u32 width, height;
    bool powerOfTwo;
    Cursor(FillerState* fs, i32 x, i32 y) : PatternPosition(fs, x, y) {
      const ImagePixels* image = fs->pattern.sample.image;
      origin = imagePixelsRow(image, image->offsetY) + 4 * static_cast<ptrdiff_t>(image->offsetX);
      stride = image->stride;
      width = static_cast<u32>(image->width);
      height = static_cast<u32>(image->height);
      powerOfTwo = image->isPowerOfTwo != 0;
    }
    // Texel c of an axis of n texels under REPEAT.
    __attribute__((always_inline)) u32 wrap(i32 c, u32 n) const {
      const u32 t = static_cast<u32>(c);
      if (powerOfTwo) return t & (n - 1);
      return c >= 0 ? t % n : n - 1 - (~t) % n;
    }
    // The texel after t on an axis of n texels.
    __attribute__((always_inline)) u32 next(u32 t, u32 n) const {
      if (powerOfTwo) return (t + 1) & (n - 1);
      return t + 1 == n ? 0 : t + 1;
    }
    __attribute__((always_inline)) u32 word(u32 column, u32 row) const {
      u32 w;
      std::memcpy(&w, origin + stride * static_cast<ptrdiff_t>(row) + 4 * static_cast<ptrdiff_t>(column), sizeof w);
      return w;
    }
    // The four texels of a bilinear sample at the current position (lower
    // left, lower right, upper left, upper right) and the weights of the
    // right and upper ones.
    struct Corners {
      u32 p, q, r, t, fx, fy;
    };
    __attribute__((always_inline)) Corners corners() const {
      // Half a texel back, in unsigned arithmetic as the sampler steps it.
      const u32 bx = u - 0x8000u, by = v - 0x8000u;
      const u32 left = wrap(static_cast<i32>(bx) >> 16, width), right = next(left, width);
      const u32 bottom = wrap(static_cast<i32>(by) >> 16, height), top = next(bottom, height);
      return {word(left, bottom), word(right, bottom), word(left, top),
              word(right, top),   (bx >> 8) & 0xFFu,   (by >> 8) & 0xFFu};
    }
    __attribute__((always_inline)) u32 value(FillerState* /*fs*/) const {
      if constexpr (!kBilinear) {
        return word(wrap(static_cast<i32>(u) >> 16, width), wrap(static_cast<i32>(v) >> 16, height));
      } else {
        const Corners c = corners();
        return imageLerpWord(imageLerpWord(c.p, c.q, c.fx), imageLerpWord(c.r, c.t, c.fx), c.fy);
      }
    }
#if ZN_FILLER_SSE2
    // The lane form: the position is the cursor's own.
    void lanesBegin() {}
    void lanesEnd() {}
    void lanesSkip(u32 n) { skip(n); }
    // Four steps and the texels there; bilinear samples are blended
    // together, each lane by the scalar formula.
    __attribute__((always_inline)) __m128i lanesValues(FillerState* fs) {
      if constexpr (kBilinear) {
        u32 p[4], q[4], r[4], t[4], fx[4], fy[4];
        for (int j = 0; j < 4; ++j) {
          step();
          const Corners c = corners();
          p[j] = c.p;
          q[j] = c.q;
          r[j] = c.r;
          t[j] = c.t;
          fx[j] = c.fx;
          fy[j] = c.fy;
        }
        return texelLerpFour(fillerFourWords(p), fillerFourWords(q), fillerFourWords(r), fillerFourWords(t),
                             fillerFourWords(fx), fillerFourWords(fy));
      } else {
        u32 w[4];
        for (u32& word : w) {
          step();
          word = value(fs);
        }
        return fillerFourWords(w);
      }
    }
#endif
    // n steps and the texels there, in scratch; bilinear samples four at a
    // time. The loop steps a copy of the cursor, whose position then stays
    // in registers: for all the compiler knows, the words stored could be
    // the cursor's own.
    const u32* nextRun(FillerState* fs, u32* scratch, i32 n) {
      Cursor c = *this;
      i32 k = 0;
#if ZN_FILLER_SSE2
      if constexpr (kBilinear)
        for (; k + 4 <= n; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + k), c.lanesValues(fs));
#endif
      for (; k < n; ++k) {
        c.step();
        scratch[k] = c.value(fs);
      }
      u = c.u;
      v = c.v;
      return scratch;
    }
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
