// The span frame: the one body of every span filler, over paths and
// images, for every paint kind or image source, blend mode, mask use and
// kind of surface. A path filler is pathFiller<Paint, Blend, kMasked,
// Pixels>, an image filler spanFrame<Source, Blend, kMaskOfDraw, Pixels>:
// the paint policy (paint_policies.h) or image source policy
// (image_policies.h) says how the value of a pixel is found, the blend
// policy (blend_modes.h) how it meets the destination, the mask use whether
// the alpha mask scales the coverage (fixed, or read from the filler state
// once per call), and the pixel policy (pixel_forms.h) how source and
// destination words enter the blend and how the result is stored, so
// surfaces whose pixels are not premultiplied share the body. The instances
// fix all four at compile time, so the per-pixel loop holds the formula of
// one mode and one source with no dispatch; the blend policy BlendOfDraw
// stands for the draw's own mode, dispatched per pixel, where no filler per
// mode exists (its groups of four pixels, where it has them, take the
// mode's four-pixel blend chosen once per call).
//
// Besides the paint policy interface, a source may declare
//   static constexpr bool kPremultipliedValue;  value() is already a premultiplied
//                                               word in the blend's form: it is not
//                                               loaded through the pixel policy
//   static constexpr bool kStencil;             value() is the stencilled source and
//                                               alphaWord() its per-channel alphas,
//                                               blended by blendStencil
//   static constexpr bool kWordAtFull;          false: Src at full weight stores the
//                                               value through the pixel policy like
//                                               any blend result, not as its word
//   static constexpr bool kFullRuns;            pixels after one of full coverage
//                                               whose cells are 0 (so at full
//                                               coverage too) run in a tight loop
//                                               without the mask (the same words)
//   const u32* nextRun(fs, u32* scratch, i32 n) n steps and the values there (in
//                                               scratch or elsewhere): on
//                                               premultiplied surfaces, a full run
//                                               of Src or SrcOver is copied or
//                                               blended in one pass (the span
//                                               lanes take it too, on either kind
//                                               of surface)
// and a cursor may be made from (surface, fs, x, y) when it needs the
// surface's format.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "fillers/source_runs.h"
#include "fillers/span_lanes.h"
#include "fillers/span_lanes_of_draw.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_forms.h"
#include "pixels/surface_pixels.h"

template <class Blend>
inline u32 blendWith(i32 mode, u32 src, u32 dst) {
  if constexpr (std::is_same_v<Blend, BlendOfDraw>) {
    return blendPixel(mode, src, dst);
  } else {
    return Blend::blend(src, dst);
  }
}

template <class Blend>
inline u32 blendStencilWith(i32 mode, u32 src, u32 srcAlpha, u32 dst) {
  if constexpr (std::is_same_v<Blend, BlendOfDraw>) {
    return blendPixelStencil(mode, src, srcAlpha, dst);
  } else {
    return Blend::blendStencil(src, srcAlpha, dst);
  }
}

// How a filler uses the alpha mask: never, always, or as the filler state
// says (read once per call; the image fillers, whose table has no mask
// column).
enum class MaskUse { kOff, kOn, kOfDraw };

// The optional traits of a source policy, false when it does not declare
// them.
template <class Source>
constexpr bool sourceIsPremultiplied() {
  if constexpr (requires { Source::kPremultipliedValue; }) {
    return Source::kPremultipliedValue;
  } else {
    return false;
  }
}

template <class Source>
constexpr bool sourceIsStencil() {
  if constexpr (requires { Source::kStencil; }) {
    return Source::kStencil;
  } else {
    return false;
  }
}

template <class Source>
constexpr bool sourceWordAtFull() {
  if constexpr (requires { Source::kWordAtFull; }) {
    return Source::kWordAtFull && !sourceIsPremultiplied<Source>() && !sourceIsStencil<Source>();
  } else {
    return !sourceIsPremultiplied<Source>() && !sourceIsStencil<Source>();
  }
}

template <class Source>
constexpr bool sourceFullRuns() {
  if constexpr (requires { Source::kFullRuns; }) {
    return Source::kFullRuns;
  } else {
    return false;
  }
}

// Whether the paint's cursor gives four colours at once (the span lanes).
template <class Paint>
constexpr bool paintHasLanes() {
  return requires(typename Paint::Cursor & c, FillerState * f) { c.lanesValues(f); };
}

// Whether the span frame of a paint, blend policy and pixel form takes the
// span four pixels at a time (span_lanes.h), its per-pixel loop taking the
// rest: every mode of its own filler, for a paint whose cursor gives four
// colours at once; on surfaces whose pixels are not premultiplied also the
// filler that takes the mode per call, which chooses its four-pixel blend
// once (span_lanes_of_draw.h).
template <class Paint, class Blend, class Pixels>
constexpr bool spanFrameTakesLanes() {
  constexpr bool kOfDraw = std::is_same_v<Blend, BlendOfDraw>;
  return ZN_FILLER_SSE2 && (Blend::kIndex >= 0 || (kOfDraw && !Pixels::kPremultiplied)) && paintHasLanes<Paint>();
}

// The cursor of a row: from (surface, fs, x, y) when the source asks for the
// surface, else from (fs, x, y).
template <class Cursor>
inline Cursor sourceCursorAt(const SurfacePixels* surface, FillerState* fs, i32 x, i32 y) {
  if constexpr (std::is_constructible_v<Cursor, const SurfacePixels*, FillerState*, i32, i32>) {
    return Cursor(surface, fs, x, y);
  } else {
    return Cursor(fs, x, y);
  }
}

#if ZN_FILLER_SSE2

// 1 when the four cells from `cells` are all 0.
inline i32 frameFourCellsZero(const i32* cells) {
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(c, _mm_setzero_si128())) == 0xFFFF ? 1 : 0;
}
#endif

// The pixel at p for the source value s (with its stencil alphas) at full
// weight, exactly as the frame's per-pixel path stores it.
template <class Paint, class Blend, class Pixels>
__attribute__((always_inline)) inline void frameStoreFull(u32* p, u32 s, u32 alphas, i32 mode, bool copyAtFull) {
  constexpr bool kPremultipliedSource = sourceIsPremultiplied<Paint>() || sourceIsStencil<Paint>();
  if (copyAtFull) {
    if constexpr (sourceWordAtFull<Paint>()) {
      *p = s;
    } else {
      const u32 full = kPremultipliedSource ? s : Pixels::load(s);
      *p = Pixels::store(full, full, 256);
    }
    return;
  }
  const u32 dp = Pixels::load(*p);
  const u32 sp = kPremultipliedSource ? s : Pixels::load(s);
  u32 r;
  if constexpr (sourceIsStencil<Paint>()) {
    r = blendStencilWith<Blend>(mode, sp, alphas, dp);
  } else {
    r = blendWith<Blend>(mode, sp, dp);
  }
  // A blend that gives the destination back leaves the stored word.
  if (!Pixels::kPremultiplied && r == dp) return;
  *p = Pixels::store(r, dp, 256);
}

// Weight of a pixel: the coverage level sum >> 22 (0 to 256). Level 256
// stores the blend R; any other non-zero level moves the destination
// towards R by level/256, rounded to nearest (coverageLerp, or the pixel
// policy's partial store on surfaces whose pixels are not premultiplied).
// With the mask the weight is level · mask byte / 255 in 65536ths
// (maskedWeight), so that a mask byte of 255 weighs exactly as no mask:
// weight 65536 stores R, and any other is the same rounded step at the finer
// weight (the pixel policy's fine store). A pixel of weight 0 keeps its word
// on every kind of surface, and its source is not evaluated.
//
// The sum is kept unsigned so that a scan converter breaking its range
// cannot make the addition undefined; within the range it is the signed sum.
template <class Paint, class Blend, MaskUse kMask, class Pixels>
__attribute__((always_inline)) inline void spanFrame(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst,
                                                     i32 xLast) {
  constexpr bool kPremultipliedSource = sourceIsPremultiplied<Paint>();
  constexpr bool kStencil = sourceIsStencil<Paint>();
  // A solid paint over a run of equal destination words at an unchanged
  // level gives the same word again: the last result is reused without
  // blending.
  constexpr bool kReuse = Paint::kConstant && kMask == MaskUse::kOff;
  // Src at full weight is the source itself, stored without reading the
  // destination (on either kind of surface, with or without the mask, whose
  // byte 255 weighs in full): a paint in the surface's form is stored as its
  // word, any other source through the pixel policy's full store. The
  // filler of every mode knows its mode per call.
  constexpr bool kCopyAtFull = Blend::kIndex == kBlendIndexSrc;
  constexpr bool kWordAtFull = sourceWordAtFull<Paint>();
  // The span four pixels at a time, partly covered pixels included
  // (spanFrameTakesLanes). On surfaces whose pixels are not premultiplied
  // the lanes take the source's words as the per-pixel loop does
  // (kLaneSource): a word in the surface's form, which Src stores at full
  // weight, one that goes back through the pixel policy at full weight too
  // (an image's texel), or a value already premultiplied (a multiply
  // product, a stencilled value); premultiplied surfaces take every word as
  // it is. A stencilled value goes with its source alphas through the
  // stencil blend (span_lanes.h).
  constexpr bool kOfDraw = std::is_same_v<Blend, BlendOfDraw>;
  constexpr bool kLanesAny = spanFrameTakesLanes<Paint, Blend, Pixels>();
  constexpr LaneSource kLaneSource = Pixels::kPremultiplied || kWordAtFull ? LaneSource::kWord
                                     : kPremultipliedSource || kStencil    ? LaneSource::kPremultiplied
                                                                           : LaneSource::kStored;
  constexpr bool kLanes = kLanesAny && kMask == MaskUse::kOff;
  // The same under the alpha mask, whose weights are finer.
  constexpr bool kLanesMasked = kLanesAny && kMask == MaskUse::kOn;
  // Either, as the draw has the mask (the image fillers). A source that
  // hands runs over keeps the unmasked form for its full runs; any other
  // takes the masked form alone, without the mask at weights of 256 times
  // the level, which store the same words (one body for both).
  constexpr bool kLanesOfDraw = kLanesAny && kMask == MaskUse::kOfDraw;
  constexpr bool kLanesOfDrawBoth = kLanesOfDraw && requires(typename Paint::Cursor & c, FillerState * f, u32 * b) {
    c.nextRun(f, b, 1);
  };
  // Runs at full coverage in the per-pixel loop, unless the lanes take the
  // span: they leave it at most the last three pixels.
  constexpr bool kFullRuns = sourceFullRuns<Paint>() && !kLanes && !kLanesMasked && !kLanesOfDraw;
  // Full runs of SrcOver on premultiplied words, four pixels at a time.
  // Full runs of Src or SrcOver on premultiplied words from a source that
  // hands over a whole run's values.
  constexpr bool kSourceRuns = kFullRuns && Pixels::kPremultiplied && !kStencil &&
                               (Blend::kIndex == kBlendIndexSrcOver || Blend::kIndex == kBlendIndexSrc) &&
                               requires(typename Paint::Cursor & c, FillerState * f, u32 * b) {
    c.nextRun(f, b, 1);
  };
  constexpr bool kSrcOverFour = kFullRuns && Blend::kIndex == kBlendIndexSrcOver && Pixels::kPremultiplied && !kStencil;
  // A solid SrcOver inside a shape: whole vectors of pixels at full
  // coverage, skipping the per-pixel sum while the cells stay 0.
  constexpr bool kVectorRuns = ZN_FILLER_SSE2 && kReuse && Blend::kIndex == kBlendIndexSrcOver &&
                               Pixels::kPremultiplied && !kPremultipliedSource && !kStencil;

  const size_t index = surfaceRowIndex(surface, y) + static_cast<size_t>(xFirst);
  u32* pixel = surface->pixels + index;
  const bool masked = kMask == MaskUse::kOn || (kMask == MaskUse::kOfDraw && fs->masking);
  const u8* mask = nullptr;
  if (masked) mask = surface->maskPlane + index;
  const u32 fullWeight = masked ? 65536u : 256u;
  i32* cells = fs->coverage + xFirst;
  const i32 n = xLast - xFirst + 1;

  const i32 mode = fs->blendMode;
  bool copyAtFull = kCopyAtFull;
  if constexpr (kOfDraw) copyAtFull = blendIndex(mode) == kBlendIndexSrc;
  auto paint = sourceCursorAt<typename Paint::Cursor>(surface, fs, xFirst - 1, y);
  u32 sum = 0;
  u32 lastDst = 0, lastLevel = 0, lastOut = 0;
  i32 start = 0;
#if ZN_FILLER_SSE2
  // A cursor may make the colours of the span ready before it starts.
  constexpr bool kAhead = kLanes && requires(typename Paint::Cursor & c, u32 * w) { c.lanesAhead(cells, n, w); };
  [[maybe_unused]] SpanAheadRoom<kAhead> ahead;
  if constexpr (kAhead) paint.lanesAhead(cells, n, ahead.words);
  if constexpr (kLanes) {
    start =
        spanLanesRun<Blend, Paint::kConstant, false, Pixels, kLaneSource>(pixel, cells, nullptr, n, &paint, fs, &sum);
    if constexpr (Paint::kConstant) {
      start = spanLanesTail<Blend, Pixels, kLaneSource>(pixel, cells, start, n, surface->width - xFirst,
                                                        _mm_set1_epi32(static_cast<i32>(paint.value(fs))), sum, mode);
    } else if constexpr (requires { paint.lanesAheadFour(); }) {
      if (const u32* four = paint.lanesAheadFour())
        start = spanLanesTail<Blend, Pixels, kLaneSource>(pixel, cells, start, n, surface->width - xFirst,
                                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), sum,
                                                          mode);
    }
  }
  if constexpr (kLanesMasked)
    start = spanLanesRun<Blend, Paint::kConstant, true, Pixels, kLaneSource>(pixel, cells, mask, n, &paint, fs, &sum);
  if constexpr (kLanesOfDrawBoth) {
    start = masked ? spanLanesRun<Blend, Paint::kConstant, true, Pixels, kLaneSource>(pixel, cells, mask, n, &paint, fs,
                                                                                      &sum)
                   : spanLanesRun<Blend, Paint::kConstant, false, Pixels, kLaneSource>(pixel, cells, nullptr, n, &paint,
                                                                                       fs, &sum);
  } else if constexpr (kLanesOfDraw) {
    start = spanLanesRun<Blend, Paint::kConstant, true, Pixels, kLaneSource>(pixel, cells, mask, n, &paint, fs, &sum);
  }
#endif
  for (i32 i = start; i < n; ++i) {
    paint.step();
    sum += static_cast<u32>(cells[i]);
    cells[i] = 0;
    u32 level = static_cast<u32>(static_cast<i32>(sum) >> 22);
    if (masked) level = maskedWeight(level, mask[i]);
    if (level == 0) {
      if (sum == 0) {
        // Pixels up to the next non-zero cell stay uncovered.
        const i32 next = fillerNextCoveredCell(cells, i + 1, n);
        paint.skip(static_cast<u32>(next - 1 - i));
        i = next - 1;
      }
      continue;
    }
    const u32 s = paint.value(fs);
    if constexpr (kFullRuns) {
      if (level == 256 && !masked) {
        // Full coverage: this pixel and those after it whose cells are 0.
        u32 v = s;
        for (;;) {
          u32 alphas = 0;
          if constexpr (kStencil) alphas = paint.alphaWord();
          frameStoreFull<Paint, Blend, Pixels>(pixel + i, v, alphas, mode, copyAtFull);
          if constexpr (kSourceRuns) {
            // The rest of the run at full coverage: the source's values, then
            // one copy or blend of them.
            const i32 end = sourceRunEnd(cells, i + 1, n);
            SourceRunScratch room;
            for (i32 k = i + 1; k < end;) {
              const i32 m = std::min(end - k, kSourceRunLength);
              const u32* words = paint.nextRun(fs, room.at(pixel + k), m);
              if (copyAtFull) {
                std::memcpy(pixel + k, words, 4 * static_cast<size_t>(m));
              } else {
                sourceRunSrcOver(pixel + k, words, m);
              }
              k += m;
            }
            i = end - 1;
          }
#if ZN_FILLER_SSE2
          if constexpr (kSrcOverFour && !kSourceRuns) {
            while (i + 4 < n && frameFourCellsZero(cells + i + 1)) {
              // Built in registers: four scalar stores read back as one
              // vector would stall the load.
              __m128i word[4];
              for (__m128i& w : word) {
                paint.step();
                w = _mm_cvtsi32_si128(static_cast<i32>(paint.value(fs)));
              }
              frameSrcOverFour(pixel + i + 1, _mm_unpacklo_epi64(_mm_unpacklo_epi32(word[0], word[1]),
                                                                 _mm_unpacklo_epi32(word[2], word[3])));
              i += 4;
            }
          }
#endif
          if (i + 1 >= n || cells[i + 1] != 0) break;
          ++i;
          paint.step();
          v = paint.value(fs);
        }
        continue;
      }
    }
    if (copyAtFull && level == fullWeight) {
      if constexpr (kWordAtFull) {
        pixel[i] = s;
      } else {
        const u32 full = kPremultipliedSource || kStencil ? s : Pixels::load(s);
        pixel[i] = Pixels::store(full, full, 256);
      }
      continue;
    }
    const u32 d = pixel[i];
    if constexpr (kReuse) {
      if (d == lastDst && level == lastLevel) {
        pixel[i] = lastOut;
        continue;
      }
    }
    const u32 dp = Pixels::load(d);
    const u32 sp = kPremultipliedSource || kStencil ? s : Pixels::load(s);
    u32 r;
    if constexpr (kStencil) {
      r = blendStencilWith<Blend>(mode, sp, paint.alphaWord(), dp);
    } else {
      r = blendWith<Blend>(mode, sp, dp);
    }
    if constexpr (!Pixels::kPremultiplied) {
      // A blend that gives the destination back leaves the stored word,
      // which a round trip through premultiplied form could change.
      if (r == dp) continue;
    }
    u32 out;
    if (masked) {
      out = Pixels::storeFine(r, dp, level);
    } else {
      out = Pixels::store(r, dp, level);
    }
    pixel[i] = out;
    if constexpr (kReuse) {
      lastDst = d;
      lastLevel = level;
      lastOut = out;
    }
#if ZN_FILLER_SSE2
    if constexpr (kVectorRuns) {
      if (level == 256) i = fillerSrcOverRun(pixel, cells, i, n, s);
    }
#endif
  }
  fs->coverage[xLast + 1] = 0;
  paint.finish(fs);
}

// The path fillers: the frame with the mask use fixed.
template <class Paint, class Blend, bool kMasked, class Pixels = PixelsPremultiplied>
void pathFiller(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  spanFrame<Paint, Blend, kMasked ? MaskUse::kOn : MaskUse::kOff, Pixels>(surface, fs, y, xFirst, xLast);
}

// The image fillers: the frame with the mask use of the draw.
template <class Source, class Blend, class Pixels = PixelsPremultiplied>
void imageFiller(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  spanFrame<Source, Blend, MaskUse::kOfDraw, Pixels>(surface, fs, y, xFirst, xLast);
}
