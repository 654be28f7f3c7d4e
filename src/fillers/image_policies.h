// The image source policies of the span fillers: how the value of a pixel
// of an image draw is found. Each is a source for the span frame
// (span_frame.h), beside the paint policies (paint_policies.h), made of two
// parts:
//   - a texel fetch: where the pixel centre lies in the image and which
//     texel that gives (the image's sampler at an affine or projective
//     position, the image's own words read directly, or the whole-pixel
//     copy of a translated image);
//   - the image mode: the texel itself (normal), the texel times the paint
//     brought into the surface's colour space (multiply), or the paint
//     stencilled by the texel with one source alpha per channel (stencil).
// The paint of the multiply and stencil modes is the draw's paint cursor,
// chosen per pixel by the paint kind, so one filler per blend mode serves
// every paint.
//
// A texel fetch has
//   Fetch(const SurfacePixels* surface, FillerState* fs, i32 x, i32 y);
//   void step(); void skip(u32 n); void finish(FillerState* fs);  as a paint cursor
//   u32 texel(FillerState* fs);   the texel at the current pixel
// and a fetch that reads the image in place may also hand over a run of
// texels at once (nextRun, as the span frame asks for it; source_runs.h).
// The cursors of every mode also take four pixels at a time (the lane form
// of span_lanes.h), which the frame uses on either kind of surface.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "fillers/filler_runs.h"
#include "fillers/fillers.h"
#include "fillers/paint_policies.h"
#include "fillers/pixel_form_lanes.h"
#include "fillers/source_runs.h"
#include "pixels/blend_arithmetic.h"
#include "pixels/color.h"
#include "pixels/image_pixels.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_forms.h"
#include "pixels/surface_pixels.h"
#include "utils/numeric.h"

// ---------------------------------------------------------------------------
// Positions

// The range of 16.16 positions handed to a sampler. The sampler steps half a
// texel back for bilinear filtering in 32-bit arithmetic, so the lowest
// positions would wrap to the far side; every position below the range
// lies left of (or below) every image and pads there all the same, as every
// position above 2^15 texels lies beyond the widest image.
constexpr i32 kImagePositionMin = INT32_MIN + 0x10000;

inline i32 imagePositionClamp(i64 p) { return static_cast<i32>(clampTo<i64>(p, kImagePositionMin, INT32_MAX)); }

// Affine positions run in 64-bit 16.16 and are limited where they are set
// up, so that no span's sum can overflow: a start within 2^52 and a step
// within 2^40 (2^24 texels per pixel, beyond the widest image) stay below
// 2^63 over any span. A limited step lands on the same side of the image as
// the true one, and far outside it pads to the same texel.
constexpr i64 kImageStartLimit = i64{1} << 52;
constexpr i64 kImageStepLimit = i64{1} << 40;

// The image position of the current pixel centre, stepped affinely.
struct ImageAffinePosition {
  i64 u, v, du, dv;
  ImageAffinePosition(FillerState* fs, i32 x, i32 y) {
    fillerImageStartRow(fs, x, y);
    const ImageSourceState& image = fs->image;
    u = image.u;
    v = image.v;
    du = image.du;
    dv = image.dv;
  }
  void step() {
    u += du;
    v += dv;
  }
  void skip(u32 n) {
    u += du * static_cast<i64>(n);
    v += dv * static_cast<i64>(n);
  }
  void at(i64* x, i64* y) const {
    *x = u;
    *y = v;
  }
  void finish(FillerState* fs) const {
    fs->image.u = u;
    fs->image.v = v;
  }
};

// The homogeneous position of a projective draw: the row start plus the
// number of steps times the step (each pixel from the row start, not from
// the pixel before it, so that pixels need not wait on each other), one
// exact division per pixel, and the quotients converted with saturation,
// so that a position far outside the image (or a W of 0) pads on its own
// side.
struct ImageProjectivePosition {
  f32 x0, y0, w0, dx, dy, dw;
  i32 steps = 0;
  ImageProjectivePosition(FillerState* fs, i32 px, i32 py) {
    fillerImageStartRow(fs, px, py);
    const ImageSourceState& image = fs->image;
    x0 = image.projU;
    y0 = image.projV;
    w0 = image.projW;
    dx = image.projDu;
    dy = image.projDv;
    dw = image.projDw;
  }
  void step() { ++steps; }
  void skip(u32 n) { steps += static_cast<i32>(n); }
  void at(i64* outX, i64* outY) const {
    const f32 k = static_cast<f32>(steps);
    const f32 x = x0 + k * dx, y = y0 + k * dy, w = w0 + k * dw;
    const f32 r = 1.0f / w;
    *outX = floatToInt32(x * r);
    *outY = floatToInt32(r * y);
  }
  // n steps and the positions there, as at() gives them, four at a time.
  void positionsRun(i32* xs, i32* ys, i32 n) {
    i32 j = 0;
#if ZN_FILLER_SSE2
    const __m128 startX = _mm_set1_ps(x0), startY = _mm_set1_ps(y0), startW = _mm_set1_ps(w0);
    const __m128 stepX = _mm_set1_ps(dx), stepY = _mm_set1_ps(dy), stepW = _mm_set1_ps(dw);
    for (; j + 4 <= n; j += 4) {
      const __m128 k = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(steps + 1), _mm_setr_epi32(0, 1, 2, 3)));
      const __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(startW, _mm_mul_ps(k, stepW)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(xs + j),
                       floatToInt32Four(_mm_mul_ps(_mm_add_ps(startX, _mm_mul_ps(k, stepX)), r)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ys + j),
                       floatToInt32Four(_mm_mul_ps(r, _mm_add_ps(startY, _mm_mul_ps(k, stepY)))));
      steps += 4;
    }
#endif
    for (; j < n; ++j) {
      step();
      i64 px, py;
      at(&px, &py);
      xs[j] = static_cast<i32>(px);
      ys[j] = static_cast<i32>(py);
    }
  }
  void finish(FillerState* fs) const {
    const f32 k = static_cast<f32>(steps);
    ImageSourceState& image = fs->image;
    image.projU = x0 + k * dx;
    image.projV = y0 + k * dy;
    image.projW = w0 + k * dw;
  }
};

// ---------------------------------------------------------------------------
// Texel readers at a position

// Through the image's sampler: tiling, filtering, colour transform and
// conversion into the request's format, at the position clamped into the
// sampler's range.
struct ImageSamplerRead {
  ImageSamplerRead(FillerState* /*fs*/) {}
  u32 at(FillerState* fs, i64 x, i64 y) const {
    ImageSourceState& image = fs->image;
    image.sample.sampleX = imagePositionClamp(x);
    image.sample.sampleY = imagePositionClamp(y);
    return image.sampler(&image.sample);
  }
};

// The words of an image of the surface's own format, read in place: the
// texel the sampler returns under PAD tiling without a colour transform
// (nearest, or bilinear from the four neighbours, each clamped to the
// image), without the call. Positions beyond the sampler's range lie beyond
// the image's edge for both and pad to it alike.
template <bool kBilinear>
struct ImageDirectRead : ImageWords {
  ImageDirectRead(FillerState* fs) {
    const ImagePixels* image = fs->image.sample.image;
    stride = image->stride;
    origin = imagePixelsRow(image, image->offsetY) + 4 * static_cast<ptrdiff_t>(image->offsetX);
    lastColumn = image->width - 1;
    lastRow = image->height - 1;
  }
  u32 at(FillerState* /*fs*/, i64 x, i64 y) const {
    if constexpr (!kBilinear) {
      return nearestAt(x, y);
    } else {
      return bilinearAt(x, y);
    }
  }
};

// ---------------------------------------------------------------------------
// Texel fetches

// A position stepper and a reader. Fetches that read the image in place
// are cheap enough for the frame's full-coverage run loops to pay; a
// sampler call per pixel is not, and its fillers keep the one loop.
template <class Position, class Read>
struct ImageFetch {
  static constexpr bool kFullRuns = !std::is_same_v<Read, ImageSamplerRead>;
  Position position;
  Read read;
  ImageFetch(const SurfacePixels* /*surface*/, FillerState* fs, i32 x, i32 y) : position(fs, x, y), read(fs) {}
  void step() { position.step(); }
  void skip(u32 n) { position.skip(n); }
  u32 texel(FillerState* fs) const {
    i64 x, y;
    position.at(&x, &y);
    return read.at(fs, x, y);
  }
  void finish(FillerState* fs) const { position.finish(fs); }
};

using ImageAffineFetch = ImageFetch<ImageAffinePosition, ImageSamplerRead>;
using ImageProjectiveFetch = ImageFetch<ImageProjectivePosition, ImageSamplerRead>;

// Whether a texel fetch can hand over the texels of a run at once
// (nextRun).
template <class Fetch>
constexpr bool imageFetchHasRuns() {
  if constexpr (requires { Fetch::kRuns; }) {
    return Fetch::kRuns;
  } else {
    return false;
  }
}

// Whether it hands over filtered texels, whose runs blend four at a time.
template <class Fetch>
constexpr bool imageFetchFiltersRuns() {
  if constexpr (requires { Fetch::kFilteredRuns; }) {
    return Fetch::kFilteredRuns;
  } else {
    return false;
  }
}

// An affine direct read that also hands over the texels of a run at once:
// the samples of a run that lie inside the image are read there without
// clamps, and those outside take the per-pixel reads. A row of an
// axis-aligned draw (no vertical step) reads one image row, or one pair of
// rows at one vertical weight, found once per span (a unit step of nearest
// texels is the row itself).
template <bool kBilinear>
struct ImageDirectAffineFetch : ImageFetch<ImageAffinePosition, ImageDirectRead<kBilinear>> {
  using Base = ImageFetch<ImageAffinePosition, ImageDirectRead<kBilinear>>;
  using Base::position;
  using Base::read;
  static constexpr bool kRuns = true;
  static constexpr bool kFilteredRuns = kBilinear;
  const u8* bottom = nullptr;  // the row (nearest) or the lower row of the pair
  const u8* top = nullptr;
  u32 fy = 0;
  bool level;
  ImageDirectAffineFetch(const SurfacePixels* surface, FillerState* fs, i32 x, i32 y) : Base(surface, fs, x, y) {
    level = position.dv == 0;
    if (!level) return;
    if constexpr (!kBilinear) {
      bottom = read.origin + read.stride * clampTo<i64>(position.v >> 16, 0, read.lastRow);
    } else {
      const i64 by = position.v - 0x8000;
      bottom = read.origin + read.stride * clampTo<i64>(by >> 16, 0, read.lastRow);
      top = read.origin + read.stride * clampTo<i64>((by >> 16) + 1, 0, read.lastRow);
      fy = static_cast<u32>(by >> 8) & 0xFFu;
    }
  }
  // n steps and the texels there, in scratch or in the image itself.
  const u32* nextRun(FillerState* fs, u32* scratch, i32 n) {
    ImageAffinePosition& p = position;
    // The last column a sample may start at: a bilinear one reads the next.
    const i64 last = kBilinear ? read.lastColumn - 1 : read.lastColumn;
    i32 k = 0;
    while (k < n) {
      if (level) {
        const i64 x = p.u + p.du - (kBilinear ? 0x8000 : 0);
        const i64 c = x >> 16;
        if (c >= 0 && c <= last) {
          const i32 m = sourceRunInside(x, p.du, last, n - k);
          if constexpr (!kBilinear) {
            if (p.du == 0x10000) {
              const u32* row = reinterpret_cast<const u32*>(bottom) + c;
              p.u += 0x10000 * static_cast<i64>(m);
              if (m == n) return row;
              std::memcpy(scratch + k, row, 4 * static_cast<size_t>(m));
            } else {
              sourceRunNearest(scratch + k, bottom, x, p.du, m);
              p.u += p.du * static_cast<i64>(m);
            }
          } else {
            sourceRunBilinear(scratch + k, bottom, top, fy, x, p.du, m);
            p.u += p.du * static_cast<i64>(m);
          }
          k += m;
          continue;
        }
      } else {
        // Samples inside the image along both axes.
        const i64 half = kBilinear ? 0x8000 : 0;
        const i64 x = p.u + p.du - half, y = p.v + p.dv - half;
        const i64 c = x >> 16, r = y >> 16;
        const i64 lastRow = kBilinear ? read.lastRow - 1 : read.lastRow;
        if (c >= 0 && c <= last && r >= 0 && r <= lastRow) {
          const i32 m = std::min(sourceRunInside(x, p.du, last, n - k), sourceRunInside(y, p.dv, lastRow, n - k));
          if constexpr (kBilinear) {
            sourceRunBilinearAffine(scratch + k, read.origin, read.stride, x, y, p.du, p.dv, m);
          } else {
            for (i32 j = 0; j < m; ++j) scratch[k + j] = read.word((x + p.du * j) >> 16, (y + p.dv * j) >> 16);
          }
          p.u += p.du * static_cast<i64>(m);
          p.v += p.dv * static_cast<i64>(m);
          k += m;
          continue;
        }
      }
      p.step();
      scratch[k++] = read.at(fs, p.u, p.v);
    }
    return scratch;
  }
};

// A projective direct read that also hands over the texels of a run at
// once: the run's positions (the divisions four at a time), then its
// texels.
template <bool kBilinear>
struct ImageDirectProjectiveFetch : ImageFetch<ImageProjectivePosition, ImageDirectRead<kBilinear>> {
  using Base = ImageFetch<ImageProjectivePosition, ImageDirectRead<kBilinear>>;
  using Base::Base;
  using Base::position;
  using Base::read;
  static constexpr bool kRuns = true;
  static constexpr bool kFilteredRuns = kBilinear;
  // n (at most kSourceRunLength) steps and the texels there, in scratch.
  const u32* nextRun(FillerState* /*fs*/, u32* scratch, i32 n) {
    alignas(16) i32 xs[kSourceRunLength], ys[kSourceRunLength];
    position.positionsRun(xs, ys, n);
    sourceRunAt(scratch, read, xs, ys, n, kBilinear);
    return scratch;
  }
};

// A whole-pixel translation of an image of the surface's own format: pixel
// (x, y) shows texel (x + translateX, y + translateY), its column and row
// clamped to the image's edge (a translation within 1/32 of whole pixels
// can leave a sliver of coverage one pixel beyond the image). With
// kPremultiply the texel is premultiplied, as the sampler returns it into
// the premultiplied format of the same colour space.
template <bool kPremultiply>
struct ImageTranslatedFetch {
  static constexpr bool kFullRuns = true;
  const u32* row;  // the image row of the span, at texel column 0
  i64 column;
  i32 lastColumn;
  ImageTranslatedFetch(const SurfacePixels* /*surface*/, FillerState* fs, i32 x, i32 y) {
    const ImagePixels* image = fs->image.sample.image;
    const i32 r = static_cast<i32>(clampTo<i64>(static_cast<i64>(y) + fs->image.translateY, 0, image->height - 1));
    row = reinterpret_cast<const u32*>(imagePixelsRow(image, image->offsetY + r)) + image->offsetX;
    column = static_cast<i64>(x) + fs->image.translateX;
    lastColumn = image->width - 1;
  }
  void step() { ++column; }
  void skip(u32 n) { column += n; }
  u32 texel(FillerState* /*fs*/) const {
    const u32 t = row[clampTo<i64>(column, 0, lastColumn)];
    if constexpr (kPremultiply) return premultiplyWord(t);
    return t;
  }
  void finish(FillerState* /*fs*/) const {}
};

// ---------------------------------------------------------------------------
// The paint of a multiply or stencil draw: the cursor of the draw's paint
// kind, chosen per pixel.

struct PaintOfDrawCursor {
  i32 kind;
  union {
    PaintColorPolicy::Cursor color;
    PaintLinearPolicy::Cursor linear;
    PaintRadialPolicy::Cursor radial;
    PaintPatternPolicy::Cursor pattern;
    PaintConicalPolicy::Cursor conical;
  };
  PaintOfDrawCursor(FillerState* fs, i32 x, i32 y) : kind(paintKindIndex(fs->paintType)) {
    switch (kind) {
      case kPaintKindLinear:
        new (&linear) PaintLinearPolicy::Cursor(fs, x, y);
        break;
      case kPaintKindRadial:
        new (&radial) PaintRadialPolicy::Cursor(fs, x, y);
        break;
      case kPaintKindPattern:
        new (&pattern) PaintPatternPolicy::Cursor(fs, x, y);
        break;
      case kPaintKindConical:
        new (&conical) PaintConicalPolicy::Cursor(fs, x, y);
        break;
      default:
        kind = kPaintKindColor;
        new (&color) PaintColorPolicy::Cursor(fs, x, y);
        break;
    }
  }
  template <class F>
  __attribute__((always_inline)) auto with(F f) {
    switch (kind) {
      case kPaintKindLinear:
        return f(linear);
      case kPaintKindRadial:
        return f(radial);
      case kPaintKindPattern:
        return f(pattern);
      case kPaintKindConical:
        return f(conical);
      default:
        return f(color);
    }
  }
  void step() {
    with([](auto& c) { c.step(); });
  }
  void skip(u32 n) {
    with([n](auto& c) { c.skip(n); });
  }
  u32 value(FillerState* fs) {
    return with([fs](auto& c) { return c.value(fs); });
  }
  void finish(FillerState* fs) {
    with([fs](auto& c) { c.finish(fs); });
  }
};

// ---------------------------------------------------------------------------
// The lane form of the image cursors (span_lanes.h): four values from four
// single steps, or from a run of four where the cursor's runs blend
// filtered texels four at a time (nearest texels cost less by single steps
// than through a run's checks).

#if ZN_FILLER_SSE2
template <class C>
struct ImageCursorLanes : CursorLanesBySteps<C> {
  // Out of line: one body per cursor, shared by the fillers of every blend
  // mode (a texel costs far more than the call).
  __attribute__((noinline)) __m128i lanesValues(FillerState* fs) {
    if constexpr (C::kFourByRuns) {
      alignas(16) u32 scratch[4];
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<C*>(this)->nextRun(fs, scratch, 4)));
    } else {
      return CursorLanesBySteps<C>::lanesValues(fs);
    }
  }
};
#else
template <class C>
struct ImageCursorLanes {};
#endif

// ---------------------------------------------------------------------------
// Image modes

// The texel, in the surface's format (the sampler's or the image's own). On
// a surface whose pixels are not premultiplied it goes through
// premultiplied form even under Src at full coverage, as every image word
// does (an image of another channel order or colour space is converted, not
// copied).
template <class Fetch>
struct ImageNormalPolicy {
  static constexpr bool kConstant = false;
  static constexpr bool kWordAtFull = false;
  static constexpr bool kFullRuns = Fetch::kFullRuns;
  struct Cursor : ImageCursorLanes<Cursor> {
    Fetch fetch;
    Cursor(const SurfacePixels* surface, FillerState* fs, i32 x, i32 y) : fetch(surface, fs, x, y) {}
    void step() { fetch.step(); }
    void skip(u32 n) { fetch.skip(n); }
    u32 value(FillerState* fs) const { return fetch.texel(fs); }
    static constexpr bool kRuns = imageFetchHasRuns<Fetch>();
    static constexpr bool kFourByRuns = imageFetchFiltersRuns<Fetch>();
    const u32* nextRun(FillerState* fs, u32* scratch, i32 n) requires kRuns { return fetch.nextRun(fs, scratch, n); }
    void finish(FillerState* fs) const { fetch.finish(fs); }
  };
};

// The pixelFormatTable index of the premultiplied 32-bit format of a channel
// order (a format's orderCode) in the sRGB or the linear colour space.
inline i32 premultipliedFormatIndex(i32 orderCode, i32 linear) {
  return kSrgbPremultipliedIndex[orderCode & 3] + (linear ? 7 : 0);
}

// The paint times the texel, channel by channel with alpha, each product
// truncated ((P·I) >> 8: opaque times opaque is 254), then moved from the
// product's colour space (the image's) into the surface's, premultiplied,
// through the multiply colour transform when there is one. The paint is the
// sRGB premultiplied colour or ramp, or the pattern texel in the pattern's
// colour space, as the set-up arranges. Paint is the draw's paint cursor,
// or the colour cursor for fillers chosen for colour paints only.
template <class Fetch, class Paint = PaintOfDrawCursor>
struct ImageMultiplyPolicy {
  static constexpr bool kConstant = false;
  static constexpr bool kPremultipliedValue = true;
  static constexpr bool kFullRuns = Fetch::kFullRuns;
  struct Cursor : ImageCursorLanes<Cursor> {
    Fetch fetch;
    Paint paint;
    i32 productIndex;
    i32 targetIndex;
    const FixedColorTransform* transform;
    bool convert;  // a transform, or the colour spaces differ
    Cursor(const SurfacePixels* surface, FillerState* fs, i32 x, i32 y) : fetch(surface, fs, x, y), paint(fs, x, y) {
      const PixelFormatDescriptor& target = pixelFormatTable[pixelFormatIndex(surface->format)];
      productIndex = static_cast<i32>(fs->image.sample.dstFormatIndex);
      targetIndex = premultipliedFormatIndex(target.orderCode, target.flags & kPixelFormatLinear);
      transform = fs->image.multiplyTransformPtr;
      convert = transform || ((pixelFormatTable[productIndex].flags ^ target.flags) & kPixelFormatLinear);
    }
    void step() {
      fetch.step();
      paint.step();
    }
    void skip(u32 n) {
      fetch.skip(n);
      paint.skip(n);
    }
    __attribute__((always_inline)) u32 value(FillerState* fs) {
      const u32 q = bytesProductTruncated(paint.value(fs), fetch.texel(fs));
      return convert ? pixelConvertColorSpace(q, productIndex, transform, targetIndex) : q;
    }
    // n steps and the values there: with a colour paint and nothing to
    // convert, the texels of the run times the one paint word.
    static constexpr bool kRuns = imageFetchHasRuns<Fetch>() && std::is_same_v<Paint, PaintColorPolicy::Cursor>;
    static constexpr bool kFourByRuns = kRuns && imageFetchFiltersRuns<Fetch>();
    const u32* nextRun(FillerState* fs, u32* scratch, i32 n) requires kRuns {
      if (convert) {
        for (i32 k = 0; k < n; ++k) {
          step();
          scratch[k] = value(fs);
        }
        return scratch;
      }
      sourceRunProduct(scratch, fetch.nextRun(fs, scratch, n), n, paint.color);
      return scratch;
    }
    void finish(FillerState* fs) {
      fetch.finish(fs);
      paint.finish(fs);
    }
  };
};

// The paint stencilled by the texel I: the source S has bytes (P·I) >> 8
// (truncated, alpha included) and the per-channel source alphas Aw bytes
// I·Pa/255 (rounded), for the stencil blend. The paint is in the surface's
// format; the pixel policy's load makes it premultiplied (its alpha is the
// same either way). The texel is premultiplied in the image's colour space.
template <class Fetch, class Pixels>
struct ImageStencilPolicy {
  static constexpr bool kConstant = false;
  static constexpr bool kStencil = true;
  static constexpr bool kFullRuns = Fetch::kFullRuns;
  struct Cursor {
    Fetch fetch;
    PaintOfDrawCursor paint;
    u32 alphas = 0;
    Cursor(const SurfacePixels* surface, FillerState* fs, i32 x, i32 y) : fetch(surface, fs, x, y), paint(fs, x, y) {}
    void step() {
      fetch.step();
      paint.step();
    }
    void skip(u32 n) {
      fetch.skip(n);
      paint.skip(n);
    }
    __attribute__((always_inline)) u32 value(FillerState* fs) {
      const u32 t = fetch.texel(fs);
      const u32 p = Pixels::load(paint.value(fs));
      alphas = mulDiv255Word(t, p >> 24);
      return bytesProductTruncated(p, t);
    }
    u32 alphaWord() const { return alphas; }
    void finish(FillerState* fs) {
      fetch.finish(fs);
      paint.finish(fs);
    }
#if ZN_FILLER_SSE2
    // The lane form (span_lanes.h): four texels and paint colours by single
    // steps, stencilled together, their source alphas left in lanesAlphas
    // for the stencil blend. Out of line, as ImageCursorLanes.
    __m128i lanesAlphas = _mm_setzero_si128();
    void lanesBegin() {}
    void lanesEnd() {}
    void lanesSkip(u32 n) { skip(n); }
    __attribute__((noinline)) __m128i lanesValues(FillerState* fs) {
      u32 texels[4], paints[4];
      for (i32 k = 0; k < 4; ++k) {
        step();
        texels[k] = fetch.texel(fs);
        paints[k] = paint.value(fs);
      }
      const __m128i t = fillerFourWords(texels);
      __m128i p = fillerFourWords(paints);
      if constexpr (!Pixels::kPremultiplied) p = pixelLanesPremultiply(p);
      lanesAlphas = blendLanesScale(BlendLanesBytes(t), blendLanesAlpha(p));
      const BlendLanesBytes tb(t), pb(p);
      return _mm_packus_epi16(_mm_srli_epi16(_mm_mullo_epi16(pb.low, tb.low), 8),
                              _mm_srli_epi16(_mm_mullo_epi16(pb.high, tb.high), 8));
    }
#endif
  };
};
