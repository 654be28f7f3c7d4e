// Span runs four pixels at a time: the part of the span frame that takes
// pixels through vectors, in every blend mode with a filler of its own and,
// on surfaces whose pixels are not premultiplied, in the filler that takes
// the mode per call (its four-pixel blend chosen once), with or without the
// mask, for the paints whose cursor can give four colours at once, on
// either kind of surface (the pixel policy; words that are not
// premultiplied go through pixel_form_lanes.h). Coverage sums,
// levels, blend (span_lanes_blend.h) and weighting of four pixels are formed
// together, whatever their coverage: partly covered pixels at the edges of
// a shape as well as the interior. Every word is the one the per-pixel loop
// stores.
//
// A cursor that offers the lane form has, besides the paint policy
// interface,
//   void lanesBegin();                        the position enters the lane form
//   __m128i lanesValues(FillerState* fs);     four steps and the colours there
//   void lanesSkip(u32 n);                    n steps in the lane form
//   void lanesEnd();                          the position goes back to the cursor
// and may have
//   __m128i lanesValuesWhere(FillerState* fs, u32 which);
//                                             lanesValues giving only the colours of
//                                             the pixels whose bit (1 << k) is in
//                                             `which`, the others 0: for a cursor
//                                             whose colour costs a call each
//   void lanesFill(FillerState* fs, u32* out, i32 n);
//                                             n colours (a multiple of four) for a
//                                             run at full coverage: the words of as many
//                                             lanesValues
//   const u32* nextRun(FillerState* fs, u32* scratch, i32 n);
//                                             the same for a cursor that hands over a
//                                             run's words (in scratch or elsewhere; a
//                                             scalar method); taken before lanesFill
//   void lanesAhead(const i32* cells, i32 n, u32* words);
//                                             before an unmasked span of n pixels from
//                                             the cells `cells` (its sum from 0): what
//                                             the cursor makes ready for the colours the
//                                             span reads (spanLanesReads), in `words`
//                                             (room for kSpanAheadWords) if it likes
//   const u32* lanesAheadFour();              the words of the next four pixels made
//                                             ready by lanesAhead, or null
//   const u32* lanesAheadRun(i32 n);          the words of the next n pixels made ready
//                                             by lanesAhead, stepped past, or null:
//                                             taken in place of lanesFill's copy
//   __m128i lanesAlphas; u32 alphas;          a stencil cursor's source alphas, per
//                                             channel, of its last four values and
//                                             of its last single one: such a cursor's
//                                             values go through the stencil blend
//                                             (cursorIsStencil)
// The scalar methods are called only between lanesEnd and lanesBegin.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "fillers/pixel_form_lanes.h"
#include "fillers/source_runs.h"
#include "fillers/span_lanes_blend.h"
#include "fillers/span_lanes_of_draw.h"
#include "pixels/blend_arithmetic.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_forms.h"
#include "utils/numeric.h"

#if ZN_FILLER_SSE2

// Four running sums: lane k holds sum + c0 + ... + ck, wrapping as the
// frame's unsigned sum does.
inline __m128i spanLanesPrefix(__m128i c, u32 sum) {
  c = _mm_add_epi32(c, _mm_slli_si128(c, 4));
  c = _mm_add_epi32(c, _mm_slli_si128(c, 8));
  return _mm_add_epi32(c, _mm_set1_epi32(static_cast<i32>(sum)));
}

// The levels of four pixels (0 to 256, one per 32-bit lane) in the 16-bit
// lanes of their bytes as the byte unpacking lays them out (pixels 0 and 1
// in `low`, 2 and 3 in `high`), and 256 less each.
struct SpanLanesWeights {
  __m128i low, high;
  __m128i restLow, restHigh;
};

__attribute__((always_inline)) inline SpanLanesWeights spanLanesWeights(__m128i levels) {
  SpanLanesWeights w;
  spanLanesWiden(levels, &w.low, &w.high);
  const __m128i k256 = _mm_set1_epi16(256);
  w.restLow = _mm_sub_epi16(k256, w.low);
  w.restHigh = _mm_sub_epi16(k256, w.high);
  return w;
}

// Src or SrcOver of four paint words s over the destination words d at full
// coverage. SrcOver is s plus each destination byte times 255 - Sa rounded
// as mulDiv255, one 32-bit sum per pixel.
template <bool kSrcOver>
__attribute__((always_inline)) inline __m128i spanLanesFull(__m128i d, __m128i s) {
  if constexpr (!kSrcOver) return s;
  const __m128i zero = _mm_setzero_si128();
  __m128i outsideLow, outsideHigh;
  spanLanesWiden(_mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24)), &outsideLow, &outsideHigh);
  const __m128i round = _mm_set1_epi16(128);
  const __m128i k257 = _mm_set1_epi16(257);
  const __m128i low =
      _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), outsideLow), round), k257);
  const __m128i high =
      _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), outsideHigh), round), k257);
  return _mm_add_epi32(s, _mm_packus_epi16(low, high));
}

// The destination words d moved towards the blended words r by the weights
// w: each byte (D·(256 - level) + R·level + 128) >> 8, coverageLerp's D +
// floor(((R - D)·level + 128) / 256): D at level 0, R at 256, and below
// 65536 in a 16-bit lane.
__attribute__((always_inline)) inline __m128i spanLanesWeigh(__m128i d, __m128i r, const SpanLanesWeights& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi16(128);
  const auto weigh = [&](__m128i dw, __m128i rw, __m128i level, __m128i rest) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(dw, rest), _mm_mullo_epi16(rw, level));
    return _mm_srli_epi16(_mm_add_epi16(sum, round), 8);
  };
  return _mm_packus_epi16(weigh(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(r, zero), w.low, w.restLow),
                          weigh(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(r, zero), w.high, w.restHigh));
}

// Src or SrcOver of four paint words s over the destination words d,
// weighted by the levels (0 to 256, one per 32-bit lane), or at 256
// throughout when `full`: the four words to store.
template <bool kSrcOver>
__attribute__((always_inline)) inline __m128i spanLanesBlend(__m128i d, __m128i s, __m128i levels, bool full) {
  if (!kSrcOver && full) return s;
  const __m128i r = spanLanesFull<kSrcOver>(d, s);
  if (full) return r;
  return spanLanesWeigh(d, r, spanLanesWeights(levels));
}

// spanLanesBlend of the four pixels at p, stored there.
template <bool kSrcOver>
__attribute__((always_inline)) inline void spanLanesStore(u32* p, __m128i s, __m128i levels, bool full) {
  __m128i* at = reinterpret_cast<__m128i*>(p);
  if (!kSrcOver && full) {
    _mm_storeu_si128(at, s);
    return;
  }
  _mm_storeu_si128(at, spanLanesBlend<kSrcOver>(_mm_loadu_si128(at), s, levels, full));
}

// The weights of four pixels under the alpha mask, in 65536ths, from their
// levels (0 to 256, one per 32-bit lane) and the mask bytes at `mask`:
// maskedWeight's t + roundDiv255(t) for t = level · mask byte, which stays
// below 2^16 and so is one 16-bit product.
__attribute__((always_inline)) inline __m128i spanLanesMaskedWeights(__m128i levels, const u8* mask) {
  u32 bytes;
  std::memcpy(&bytes, mask, sizeof bytes);
  const __m128i zero = _mm_setzero_si128();
  const __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<i32>(bytes)), zero), zero);
  const __m128i t = _mm_mullo_epi16(levels, m);
  const __m128i rounded = _mm_add_epi32(t, _mm_set1_epi32(128));
  return _mm_add_epi32(t, _mm_srli_epi32(_mm_add_epi32(rounded, _mm_srli_epi32(rounded, 8)), 8));
}

// coverageLerpFine of four pixels: each byte of d moved towards r's by the
// pixel's weight w (0 to 65536, one per 32-bit lane), d + floor(((r - d)·w
// + 32768) / 65536), formed without a sign as (d·65536 - d·w + r·w + 32768)
// >> 16 from 16-bit products; weight 65536 gives r.
__attribute__((always_inline)) inline __m128i spanLanesLerpFine(__m128i d, __m128i r, __m128i weights) {
  const __m128i zero = _mm_setzero_si128();
  // The weight in every byte's 16-bit lane; 65536 comes out wrong there and
  // takes r below.
  __m128i wLow, wHigh;
  spanLanesWiden(weights, &wLow, &wHigh);
  const auto lerp = [](__m128i dw, __m128i rw, __m128i w) {
    return _mm_packs_epi32(spanLanesFineSums<16>(dw, rw, w, false), spanLanesFineSums<16>(dw, rw, w, true));
  };
  const __m128i moved = _mm_packus_epi16(lerp(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(r, zero), wLow),
                                         lerp(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(r, zero), wHigh));
  const __m128i full = _mm_cmpeq_epi32(weights, _mm_set1_epi32(65536));
  return _mm_or_si128(_mm_and_si128(full, r), _mm_andnot_si128(full, moved));
}

// The pixels from i at full coverage, up to the next non-zero cell, in
// whole groups of four (at least one: the cells from i are 0); returns the
// first pixel not done. A solid SrcOver goes through the solid run; other
// paints give their colours for a stretch of the run, which is then copied
// or blended in one pass (copied only where the source's words are stored
// as they are: kSource).
template <class Blend, bool kConstant, class Pixels, LaneSource kSource, class Cursor>
inline i32 spanLanesFullRun(u32* pixel, const i32* cells, i32 i, i32 n, Cursor* paint, FillerState* fs,
                            SpanLanesBlend<Blend>* blend) {
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  if constexpr (kConstant && kSrcOver && Pixels::kPremultiplied) {
    return fillerSrcOverRun(pixel, cells, i - 1, n, paint->value(fs)) + 1;
  } else {
    const i32 end = i + ((sourceRunEnd(cells, i + 4, n) - i) & ~3);
    SourceRunScratch room;
    while (i < end) {
      const i32 m = std::min(end - i, kSourceRunLength);
      u32* scratch = room.at(pixel + i);
      // The stretch's words: where the cursor hands over a run (a pattern's
      // texels, perhaps the image row itself), those.
      const u32* words = scratch;
      if constexpr (requires { paint->nextRun(fs, scratch, m); }) {
        paint->lanesEnd();
        words = paint->nextRun(fs, scratch, m);
        paint->lanesBegin();
      } else if constexpr (requires { paint->lanesFill(fs, scratch, m); }) {
        // Words made ready before the span are read where they are.
        const u32* ready = nullptr;
        if constexpr (requires { paint->lanesAheadRun(m); }) ready = paint->lanesAheadRun(m);
        if (ready)
          words = ready;
        else
          paint->lanesFill(fs, scratch, m);
      } else {
        for (i32 k = 0; k < m; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(scratch + k), paint->lanesValues(fs));
      }
      // A solid paint's words premultiplied once for the stretch.
      [[maybe_unused]] __m128i spSolid = _mm_setzero_si128();
      if constexpr (kConstant && !Pixels::kPremultiplied)
        spSolid = pixelLanesSourcePremultiplied<kSource>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)));
      if constexpr (kSrcOver && Pixels::kPremultiplied) {
        sourceRunSrcOver(pixel + i, words, m);
      } else if constexpr (Blend::kIndex == kBlendIndexSrc && kSource == LaneSource::kWord) {
        std::memcpy(pixel + i, words, 4 * static_cast<size_t>(m));
      } else {
        // A solid paint over four destination words equal to the four
        // before gives the same four words again.
        __m128i lastDst = _mm_setzero_si128(), lastOut = _mm_setzero_si128();
        bool known = false;
        for (i32 k = 0; k < m; k += 4) {
          __m128i* at = reinterpret_cast<__m128i*>(pixel + i + k);
          const __m128i d = _mm_loadu_si128(at);
          if (!kConstant || !known || _mm_movemask_epi8(_mm_cmpeq_epi32(d, lastDst)) != 0xFFFF) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + k));
            if constexpr (Pixels::kPremultiplied) {
              lastOut = blend->four(d, s);
            } else {
              const __m128i sp = kConstant ? spSolid : pixelLanesSourcePremultiplied<kSource>(s);
              lastOut = pixelLanesUnpremultiplied<Blend, false, kSource>(d, s, sp, _mm_set1_epi32(256), blend);
            }
            lastDst = d;
            known = true;
          }
          _mm_storeu_si128(at, lastOut);
        }
      }
      i += m;
    }
    return i;
  }
}

// The running sums of a group of four cells c from *running, which moves
// on to the group's last; *outside tells whether any leaves 0..2^30 (a
// scan converter out of its contract).
__attribute__((always_inline)) inline __m128i spanLanesGroupSums(__m128i c, u32* running, bool* outside) {
  const __m128i sums = spanLanesPrefix(c, *running);
  *running = static_cast<u32>(_mm_cvtsi128_si32(_mm_shuffle_epi32(sums, _MM_SHUFFLE(3, 3, 3, 3))));
  const __m128i beyond =
      _mm_or_si128(_mm_cmpgt_epi32(sums, _mm_set1_epi32(kCoverageFull)), _mm_cmplt_epi32(sums, _mm_setzero_si128()));
  *outside = _mm_movemask_epi8(beyond) != 0;
  return sums;
}

// The room a cursor's lanesAhead has for the words of a span.
constexpr i32 kSpanAheadWords = 136;

// What the span frame keeps for a cursor's lanesAhead: the room when the
// cursor has it, else nothing.
template <bool kUsed>
struct SpanAheadRoom {
  alignas(32) u32 words[kSpanAheadWords];
};
template <>
struct SpanAheadRoom<false> {
  u32* words = nullptr;
};

// The pixels whose colours an unmasked span of n pixels (its running sum
// from `sum`) reads, as spanLanesRun and the frame's one-pixel loop after
// it take them: every pixel of a group of four that is not skipped whole,
// those of the runs at full coverage, and each pixel of a non-zero level
// in a group whose sums leave 0..2^30 and past the last group. Their
// offsets go to `reads` (room for n) in increasing order; returns how many.
inline i32 spanLanesReads(const i32* cells, i32 n, u32 sum, i32* reads) {
  const __m128i zero = _mm_setzero_si128();
  u32 running = sum;
  i32 i = 0, count = 0;
  while (i + 4 <= n) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
    const bool flat = _mm_movemask_epi8(_mm_cmpeq_epi32(c, zero)) == 0xFFFF;
    if (flat && running == 0) {
      i = fillerNextCoveredCell(cells, i + 4, n);
      continue;
    }
    if (flat && running == static_cast<u32>(kCoverageFull)) {
      const i32 end = i + ((sourceRunEnd(cells, i + 4, n) - i) & ~3);
      for (; i < end; ++i) reads[count++] = i;
      continue;
    }
    bool outside;
    const __m128i sums = spanLanesGroupSums(c, &running, &outside);
    if (outside) {
      alignas(16) u32 each[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(each), sums);
      for (i32 k = 0; k < 4; ++k)
        if ((static_cast<i32>(each[k]) >> 22) != 0) reads[count++] = i + k;
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srai_epi32(sums, 22), zero)) != 0xFFFF) {
      for (i32 k = 0; k < 4; ++k) reads[count++] = i + k;
    }
    i += 4;
  }
  for (; i < n; ++i) {
    running += static_cast<u32>(cells[i]);
    if ((static_cast<i32>(running) >> 22) != 0) reads[count++] = i;
  }
  return count;
}

// The colours of a group of four pixels of the weights (one per 32-bit
// lane, none negative): from a cursor whose colours cost a call each
// (lanesValuesWhere), only those of non-zero weight, the others 0 (a weight
// of 0 leaves the destination whatever the colour); else all four.
template <class Cursor>
__attribute__((always_inline)) inline __m128i spanLanesValues(Cursor* paint, FillerState* fs, __m128i weights) {
  if constexpr (requires { paint->lanesValuesWhere(fs, 0u); }) {
    const u32 zero = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(weights, _mm_setzero_si128()))));
    return paint->lanesValuesWhere(fs, ~zero & 0xFu);
  } else {
    return paint->lanesValues(fs);
  }
}

// Whether a cursor's values come with per-channel source alphas for the
// stencil blend: its last four in lanesAlphas, its last one in alphas.
template <class Cursor>
constexpr bool cursorIsStencil() {
  return requires(Cursor & c) {
    c.lanesAlphas;
    c.alphas;
  };
}

// The blend of a span's groups of four for a cursor: the stencil blend
// with the cursor's alphas, or the normal blend.
template <class Blend, class Cursor>
__attribute__((always_inline)) inline auto spanLanesBlendFor(i32 mode, Cursor* paint) {
  if constexpr (cursorIsStencil<Cursor>()) {
    return SpanLanesStencilBlend(mode, &paint->lanesAlphas, &paint->alphas);
  } else {
    return SpanLanesBlend<Blend>(mode);
  }
}

template <bool kMasked, class Pixels, class Cursor>
i32 spanLanesStencilRun(u32* pixel, i32* cells, const u8* mask, i32 n, Cursor* paint, FillerState* fs, u32* sum);

// The span from pixel 0 in groups of four while four pixels remain; returns
// the first pixel not done and leaves the running sum there in *sum, the
// cursor stepped to the pixel before it and the cells up to it cleared. A
// group whose sums leave 0..2^30 (a scan converter out of its contract) goes
// pixel by pixel as the frame takes it; uncovered stretches are jumped. The
// masked form without a mask (null) weighs each pixel by its level times
// 256, as a mask byte of 255 does: the words of the unmasked form (and a
// group beyond the range by its levels, as the unmasked form does). On
// surfaces whose pixels are not premultiplied kSource says how the source's
// words enter the blend and what Src stores at full weight. The values of
// a stencil cursor are premultiplied already and go through the stencil
// blend of the draw's mode, runs at full coverage included (as any group),
// in the one body of every mode (spanLanesStencilRun).
template <class Blend, bool kConstant, bool kMasked, class Pixels, LaneSource kSource = LaneSource::kWord, class Cursor>
inline i32 spanLanesRun(u32* pixel, i32* cells, const u8* mask, i32 n, Cursor* paint, FillerState* fs, u32* sum) {
  constexpr bool kStencil = cursorIsStencil<Cursor>();
  if constexpr (kStencil && !std::is_same_v<Blend, BlendOfDraw>)
    return spanLanesStencilRun<kMasked, Pixels>(pixel, cells, mask, n, paint, fs, sum);
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver && !kStencil;
  constexpr bool kSrc = Blend::kIndex == kBlendIndexSrc && !kStencil;
  // How the one-pixel steps take a source word.
  constexpr LaneSource kFrom = kStencil ? LaneSource::kPremultiplied : kSource;
  auto blend = spanLanesBlendFor<Blend>(fs->blendMode, paint);
  const __m128i zero = _mm_setzero_si128();
  const __m128i fullLevels = _mm_set1_epi32(256);
  const __m128i fullWeights = _mm_set1_epi32(65536);
  u32 running = *sum;
  i32 i = 0;
  // A solid paint's words premultiplied once for the span.
  [[maybe_unused]] __m128i spSolid = zero;
  if constexpr (kConstant && !Pixels::kPremultiplied)
    spSolid = pixelLanesSourcePremultiplied<kSource>(_mm_set1_epi32(static_cast<i32>(paint->value(fs))));
  paint->lanesBegin();
  while (i + 4 <= n) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
    const bool flat = _mm_movemask_epi8(_mm_cmpeq_epi32(c, zero)) == 0xFFFF;
    if (flat && running == 0) {
      const i32 next = fillerNextCoveredCell(cells, i + 4, n);
      paint->lanesSkip(static_cast<u32>(next - i));
      i = next;
      continue;
    }
    if constexpr (!kMasked && !kStencil) {
      if (flat && running == static_cast<u32>(kCoverageFull)) {
        i = spanLanesFullRun<Blend, kConstant, Pixels, kSource>(pixel, cells, i, n, paint, fs, &blend);
        continue;
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), zero);
    bool outside;
    const __m128i sums = spanLanesGroupSums(c, &running, &outside);
    if (outside) {
      alignas(16) u32 each[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(each), sums);
      paint->lanesEnd();
      for (i32 k = 0; k < 4; ++k) {
        paint->step();
        const u32 level = static_cast<u32>(static_cast<i32>(each[k]) >> 22);
        // Without a mask, the level as the frame weighs it (sums beyond
        // the range give levels beyond 256, which are not 256ths).
        const bool fine = kMasked && mask;
        const u32 weight = fine ? maskedWeight(level, mask[i + k]) : level;
        if (weight == 0) continue;
        const u32 s = paint->value(fs);
        const u32 sp = kFrom == LaneSource::kPremultiplied ? s : Pixels::load(s);
        if (blend.src && weight == (fine ? 65536u : 256u)) {
          pixel[i + k] = kFrom == LaneSource::kWord ? s : Pixels::store(sp, sp, 256);
          continue;
        }
        const u32 dp = Pixels::load(pixel[i + k]);
        const u32 r = blend.one(sp, dp);
        // A blend that gives the destination back leaves the stored word.
        if (!Pixels::kPremultiplied && r == dp) continue;
        pixel[i + k] = fine ? Pixels::storeFine(r, dp, weight) : Pixels::store(r, dp, weight);
      }
      paint->lanesBegin();
      i += 4;
      continue;
    }
    const __m128i levels = _mm_srai_epi32(sums, 22);
    // Under the mask the weights are finer: the blend is taken at full
    // coverage and moved from the destination by them (stored as it is
    // where the mask and the coverage are full, the inside of a shape).
    const __m128i weights =
        !kMasked ? levels : (mask ? spanLanesMaskedWeights(levels, mask + i) : _mm_slli_epi32(levels, 8));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(weights, zero)) == 0xFFFF) {
      paint->lanesSkip(4);
    } else if constexpr (!Pixels::kPremultiplied) {
      __m128i* at = reinterpret_cast<__m128i*>(pixel + i);
      const __m128i s = spanLanesValues(paint, fs, weights);
      if constexpr (kStencil) {
        // Src at full weight stores the value through the pixel form.
        const __m128i word = blend.src ? pixelLanesUnpremultiplyFull(s) : s;
        _mm_storeu_si128(at, pixelLanesUnpremultiplied<Blend, kMasked>(_mm_loadu_si128(at), word, s, weights, &blend));
      } else {
        const __m128i sp = kConstant ? spSolid : pixelLanesSourcePremultiplied<kSource>(s);
        _mm_storeu_si128(at, pixelLanesUnpremultiplied<Blend, kMasked, kSource>(_mm_loadu_si128(at), s, sp, weights,
                                                                                &blend));
      }
    } else if constexpr (kMasked) {
      __m128i* at = reinterpret_cast<__m128i*>(pixel + i);
      const __m128i d = _mm_loadu_si128(at);
      const __m128i r = blend.four(d, spanLanesValues(paint, fs, weights));
      const bool full = _mm_movemask_epi8(_mm_cmpeq_epi32(weights, fullWeights)) == 0xFFFF;
      _mm_storeu_si128(at, full ? r : spanLanesLerpFine(d, r, weights));
    } else if constexpr (kSrc || kSrcOver) {
      const bool full = _mm_movemask_epi8(_mm_cmpeq_epi32(levels, fullLevels)) == 0xFFFF;
      spanLanesStore<kSrcOver>(pixel + i, spanLanesValues(paint, fs, weights), levels, full);
    } else {
      // Any other mode: its blend of the four pixels, weighted as Src and
      // SrcOver are.
      __m128i* at = reinterpret_cast<__m128i*>(pixel + i);
      const __m128i d = _mm_loadu_si128(at);
      const __m128i r = blend.four(d, spanLanesValues(paint, fs, weights));
      const bool full = _mm_movemask_epi8(_mm_cmpeq_epi32(levels, fullLevels)) == 0xFFFF;
      _mm_storeu_si128(at, full ? r : spanLanesWeigh(d, r, spanLanesWeights(levels)));
    }
    i += 4;
  }
  paint->lanesEnd();
  *sum = running;
  return i;
}

// The stencil span of every blend mode on one kind of surface, one body
// out of line: the mode's four-pixel stencil blend is chosen once per call
// (the sampled texels of a stencil draw cost far more than the call).
template <bool kMasked, class Pixels, class Cursor>
__attribute__((noinline)) i32 spanLanesStencilRun(u32* pixel, i32* cells, const u8* mask, i32 n, Cursor* paint,
                                                  FillerState* fs, u32* sum) {
  return spanLanesRun<BlendOfDraw, false, kMasked, Pixels>(pixel, cells, mask, n, paint, fs, sum);
}

// The last two or three pixels of a span, from i to n, whose colours from i
// are the four words s, as one more group of four when the row has `room`
// pixels from pixel 0 on (a last pixel alone costs less by itself). Cells past the one after the span count
// as 0 (as the coverage row's contract has them) and are left as they are;
// the lanes past the span keep their words when their level is 0, for a
// weight of 0 gives the destination back. Returns n when done, or i with
// nothing changed when a lane past the span would have a level or one in it
// leaves 0..2^30: the frame then takes the pixels one at a time. The mode
// is the draw's `mode` where Blend stands for it; kSource as spanLanesRun
// takes it.
template <class Blend, class Pixels, LaneSource kSource = LaneSource::kWord>
inline i32 spanLanesTail(u32* pixel, i32* cells, i32 i, i32 n, i32 room, __m128i s, u32 running, i32 mode) {
  constexpr bool kSrcOver = Blend::kIndex == kBlendIndexSrcOver;
  constexpr bool kSrc = Blend::kIndex == kBlendIndexSrc;
  if (i + 1 >= n || i + 4 > room) return i;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i inside = _mm_cmpgt_epi32(_mm_set1_epi32(n - i), lane);
  // The cells after the span's last delta (cell n).
  const __m128i beyond = _mm_cmpgt_epi32(lane, _mm_set1_epi32(n - i));
  __m128i* cellsAt = reinterpret_cast<__m128i*>(cells + i);
  const __m128i c = _mm_loadu_si128(cellsAt);
  const __m128i sums = spanLanesPrefix(_mm_andnot_si128(beyond, c), running);
  const __m128i bound = _mm_or_si128(_mm_and_si128(inside, _mm_set1_epi32(kCoverageFull)),
                                     _mm_andnot_si128(inside, _mm_set1_epi32((1 << 22) - 1)));
  if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(sums, bound), _mm_cmplt_epi32(sums, zero))) != 0) return i;
  _mm_storeu_si128(cellsAt, _mm_and_si128(beyond, c));
  const __m128i levels = _mm_srai_epi32(sums, 22);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(levels, zero)) == 0xFFFF) return n;
  if constexpr (!Pixels::kPremultiplied) {
    SpanLanesBlend<Blend> blend(mode);
    __m128i* at = reinterpret_cast<__m128i*>(pixel + i);
    _mm_storeu_si128(at, pixelLanesUnpremultiplied<Blend, false, kSource>(
                             _mm_loadu_si128(at), s, pixelLanesSourcePremultiplied<kSource>(s), levels, &blend));
  } else if constexpr (kSrc || kSrcOver) {
    spanLanesStore<kSrcOver>(pixel + i, s, levels, false);
  } else {
    SpanLanesBlend<Blend> blend(mode);
    __m128i* at = reinterpret_cast<__m128i*>(pixel + i);
    const __m128i d = _mm_loadu_si128(at);
    _mm_storeu_si128(at, spanLanesWeigh(d, blend.four(d, s), spanLanesWeights(levels)));
  }
  return n;
}

#endif
