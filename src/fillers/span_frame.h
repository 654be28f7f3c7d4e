// The span frame: the one body of every span filler over paths, for every
// paint kind, blend mode, mask use and kind of surface. A filler is
// pathFiller<Paint, Blend, kMasked, Pixels>: the paint policy
// (paint_policies.h) says how the colour of a pixel is found, the blend
// policy (blend_modes.h) how it meets the destination, the flag whether the
// alpha mask scales the coverage, and the pixel policy (pixel_forms.h) how
// paint and destination words enter the blend and how the result is stored,
// so surfaces whose pixels are not premultiplied share the body. The
// instances fix all four at compile time, so the per-pixel loop holds the
// formula of one mode and one paint kind with no dispatch; the blend policy
// BlendOfDraw stands for the draw's own mode, dispatched per pixel, where no
// filler per mode exists.
#pragma once

#include <type_traits>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_forms.h"
#include "pixels/surface_pixels.h"

// The blend policy of a filler that serves every mode: the mode comes from
// the filler state, once per call, and blendPixel dispatches it per pixel.
struct BlendOfDraw {
  static constexpr i32 kIndex = -1;
};

template <class Blend>
inline u32 blendWith(i32 mode, u32 src, u32 dst) {
  if constexpr (std::is_same_v<Blend, BlendOfDraw>) {
    return blendPixel(mode, src, dst);
  } else {
    return Blend::blend(src, dst);
  }
}

// Weight of a pixel: the coverage level sum >> 22 (0 to 256). Level 256
// stores the blend R; any other non-zero level moves the destination
// towards R by level/256, rounded to nearest (coverageLerp, or the pixel
// policy's partial store on surfaces whose pixels are not premultiplied).
// With the mask the weight is level · mask byte / 255 in 65536ths
// (maskedWeight), so that a mask byte of 255 weighs exactly as no mask:
// weight 65536 stores R, and any other is the same rounded step at the finer
// weight (the pixel policy's fine store).
//
// The sum is kept unsigned so that a scan converter breaking its range
// cannot make the addition undefined; within the range it is the signed sum.
template <class Paint, class Blend, bool kMasked, class Pixels = PixelsPremultiplied>
void pathFiller(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  // A solid paint over a run of equal destination words at an unchanged
  // level gives the same word again: the last result is reused without
  // blending.
  constexpr bool kReuse = Paint::kConstant && !kMasked;
  // Src at full weight is the paint itself, stored as the paint word (on
  // either kind of surface, with or without the mask, whose byte 255 weighs
  // in full): the destination is not read. The filler of every mode knows
  // its mode per call.
  constexpr bool kCopyAtFull = Blend::kIndex == kBlendIndexSrc;
  constexpr u32 kFullWeight = kMasked ? 65536u : 256u;
  // A solid SrcOver inside a shape: whole vectors of pixels at full
  // coverage, skipping the per-pixel sum while the cells stay 0.
  constexpr bool kVectorRuns =
      ZN_FILLER_SSE2 && kReuse && Blend::kIndex == kBlendIndexSrcOver && Pixels::kPremultiplied;

  const size_t index = surfaceRowIndex(surface, y) + static_cast<size_t>(xFirst);
  u32* pixel = surface->pixels + index;
  const u8* mask = nullptr;
  if constexpr (kMasked) mask = surface->maskPlane + index;
  i32* cells = fs->coverage + xFirst;
  const i32 n = xLast - xFirst + 1;

  const i32 mode = fs->blendMode;
  bool copyAtFull = kCopyAtFull;
  if constexpr (std::is_same_v<Blend, BlendOfDraw>) copyAtFull = blendIndex(mode) == kBlendIndexSrc;
  typename Paint::Cursor paint(fs, xFirst - 1, y);
  u32 sum = 0;
  u32 lastDst = 0, lastLevel = 0, lastOut = 0;
  for (i32 i = 0; i < n; ++i) {
    paint.step();
    sum += static_cast<u32>(cells[i]);
    cells[i] = 0;
    u32 level = static_cast<u32>(static_cast<i32>(sum) >> 22);
    if constexpr (kMasked) level = maskedWeight(level, mask[i]);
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
    if (copyAtFull && level == kFullWeight) {
      pixel[i] = s;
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
    const u32 r = blendWith<Blend>(mode, Pixels::load(s), dp);
    if constexpr (!Pixels::kPremultiplied) {
      // A blend that gives the destination back leaves the stored word,
      // which a round trip through premultiplied form could change.
      if (r == dp) continue;
    }
    u32 out;
    if constexpr (kMasked) {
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
