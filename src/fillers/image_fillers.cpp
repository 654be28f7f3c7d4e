// The image span fillers: the span frame over an image source policy
// (image_policies.h), a blend policy and a pixel form. The image part of
// every context's filler table is generated from them, so no slot can hold
// the filler of another mode; the fillers of surfaces whose pixels are not
// premultiplied and the direct-read fillers sit beside it, and the selection
// of a draw's filler picks among them all.
#include <cmath>
#include <utility>

#include <VG/openvg.h>

#include "fillers/fillers.h"
#include "fillers/image_policies.h"
#include "fillers/span_frame.h"
#include "pixels/pixel_formats.h"

namespace {

using NormalAffine = ImageNormalPolicy<ImageAffineFetch>;
using NormalProjective = ImageNormalPolicy<ImageProjectiveFetch>;
using Multiply = ImageMultiplyPolicy<ImageAffineFetch>;
template <class Pixels>
using Stencil = ImageStencilPolicy<ImageAffineFetch, Pixels>;

constexpr i32 kModeNormal = 0;
constexpr i32 kModeMultiply = 1;
constexpr i32 kModeStencil = 2;

// The entry of the image table for a blend policy: null for the modes that
// have no filler.
template <class Source, class Blend>
constexpr SpanFiller imageFillerFor() {
  if constexpr (Blend::kDraws) {
    return &imageFiller<Source, Blend>;
  } else {
    return nullptr;
  }
}

template <i32... kBlend>
constexpr void imageTableFill(FillerTable* table, std::integer_sequence<i32, kBlend...>) {
  ((table->image[kModeNormal][kBlend][0] = imageFillerFor<NormalAffine, BlendPolicyAt<kBlend>>()), ...);
  ((table->image[kModeNormal][kBlend][1] = imageFillerFor<NormalProjective, BlendPolicyAt<kBlend>>()), ...);
  ((table->image[kModeMultiply][kBlend][0] = table->image[kModeMultiply][kBlend][1] =
        imageFillerFor<Multiply, BlendPolicyAt<kBlend>>()),
   ...);
  ((table->image[kModeStencil][kBlend][0] = table->image[kModeStencil][kBlend][1] =
        imageFillerFor<Stencil<PixelsPremultiplied>, BlendPolicyAt<kBlend>>()),
   ...);
}

constexpr FillerTable imageTableMake() {
  FillerTable table{};
  imageTableFill(&table, std::make_integer_sequence<i32, kBlendIndexCount>{});
  return table;
}

// Built at compile time; every context copies it.
constexpr FillerTable kImageFillerTable = imageTableMake();

// The translated fillers fix their mask use.
template <class Source, class Blend, MaskUse kMask>
void translatedFiller(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  spanFrame<Source, Blend, kMask, PixelsUnpremultiplied>(surface, fs, y, xFirst, xLast);
}

// Normal and multiply draws of an image whose words the sampler would
// return unchanged, read in place: [multiply][Src or SrcOver][projective]
// [bilinear]. Multiply draws are affine only, with a colour paint.
template <i32 kMultiply, i32 kSrcOver, i32 kProjective, i32 kBilinear>
constexpr SpanFiller directFillerFor() {
  using Blend = std::conditional_t<kSrcOver != 0, BlendSrcOver, BlendSrc>;
  using Fetch = std::conditional_t<kProjective != 0, ImageDirectProjectiveFetch<kBilinear != 0>,
                                   ImageDirectAffineFetch<kBilinear != 0>>;
  if constexpr (kMultiply != 0) {
    if constexpr (kProjective != 0) return nullptr;
    return &imageFiller<ImageMultiplyPolicy<Fetch, PaintColorPolicy::Cursor>, Blend>;
  } else {
    return &imageFiller<ImageNormalPolicy<Fetch>, Blend>;
  }
}

struct DirectFillers {
  SpanFiller of[2][2][2][2];
};

template <i32 kMultiply, i32 kSrcOver>
constexpr void directFillersFill(DirectFillers* d) {
  d->of[kMultiply][kSrcOver][0][0] = directFillerFor<kMultiply, kSrcOver, 0, 0>();
  d->of[kMultiply][kSrcOver][0][1] = directFillerFor<kMultiply, kSrcOver, 0, 1>();
  d->of[kMultiply][kSrcOver][1][0] = directFillerFor<kMultiply, kSrcOver, 1, 0>();
  d->of[kMultiply][kSrcOver][1][1] = directFillerFor<kMultiply, kSrcOver, 1, 1>();
}

constexpr DirectFillers directFillersMake() {
  DirectFillers d{};
  directFillersFill<0, 0>(&d);
  directFillersFill<0, 1>(&d);
  directFillersFill<1, 0>(&d);
  directFillersFill<1, 1>(&d);
  return d;
}

constexpr DirectFillers kDirectFillers = directFillersMake();

// The direct filler of a draw on a premultiplied surface, or null: a normal
// or affine multiply draw, Src or SrcOver, of an image the sampler returns
// as it is stored (the format it is sampled into, no colour transform).
SpanFiller imageDirectFiller(const FillerState* fs, i32 mode, i32 blend, i32 projective) {
  if (blend != kBlendIndexSrc && blend != kBlendIndexSrcOver) return nullptr;
  if (mode != kModeNormal && (mode != kModeMultiply || fs->paintType != VG_PAINT_TYPE_COLOR)) return nullptr;
  const ImageSampleState& request = fs->image.sample;
  if (request.colorTransformPtr || request.srcFormatIndex != request.dstFormatIndex) return nullptr;
  const PixelFormatDescriptor& format = pixelFormatTable[request.srcFormatIndex];
  if (format.bitsPerPixel != 32 || !(format.flags & kPixelFormatHasAlpha)) return nullptr;
  return kDirectFillers.of[mode][blend == kBlendIndexSrcOver ? 1 : 0][projective][request.bilinear ? 1 : 0];
}

}  // namespace

void imageFillerTableInit(FillerTable* table) {
  for (i32 mode = 0; mode < kImageModeCount; ++mode)
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend)
      for (i32 column = 0; column < 2; ++column)
        table->image[mode][blend][column] = kImageFillerTable.image[mode][blend][column];
}

extern const SpanFiller imageFillerUnpremultipliedNormalAffine =
    &imageFiller<NormalAffine, BlendOfDraw, PixelsUnpremultiplied>;
extern const SpanFiller imageFillerUnpremultipliedNormalProjective =
    &imageFiller<NormalProjective, BlendOfDraw, PixelsUnpremultiplied>;
extern const SpanFiller imageFillerUnpremultipliedMultiply = &imageFiller<Multiply, BlendOfDraw, PixelsUnpremultiplied>;
extern const SpanFiller imageFillerUnpremultipliedStencil =
    &imageFiller<Stencil<PixelsUnpremultiplied>, BlendOfDraw, PixelsUnpremultiplied>;
extern const SpanFiller imageFillerUnpremultipliedSrcOverTranslated =
    &translatedFiller<ImageNormalPolicy<ImageTranslatedFetch<false>>, BlendSrcOver, MaskUse::kOff>;
extern const SpanFiller imageFillerUnpremultipliedSrcOverTranslatedMasked =
    &translatedFiller<ImageNormalPolicy<ImageTranslatedFetch<false>>, BlendSrcOver, MaskUse::kOn>;
extern const SpanFiller imageFillerUnpremultipliedMultiplyColorTranslated =
    &translatedFiller<ImageMultiplyPolicy<ImageTranslatedFetch<true>>, BlendSrcOver, MaskUse::kOff>;

SpanFiller fillerSelectImage(const FillerTable* table, const SurfacePixels* surface, FillerState* fs) {
  const PaintDrawState* state = fs->paintState;
  const i32 blend = blendIndex(state->blendMode);
  const i32 mode = state->imageMode - VG_DRAW_IMAGE_NORMAL;
  if (blend < 0 || blend == kBlendIndexClear || blend == kBlendIndexDst || mode < 0 || mode >= kImageModeCount)
    return nullptr;
  const i32 projective = state->drawTransform->affine ? 0 : 1;
  const PixelFormatDescriptor* format = pixelFormatDescriptor(surface->format);
  if (format && (format->flags & kPixelFormatPremultiplied)) {
    if (const SpanFiller direct = imageDirectFiller(fs, mode, blend, projective)) return direct;
    return table->image[mode][blend][projective];
  }
  // Non-premultiplied surfaces never use the table.
  const i32 translated = imageDrawIsIntegerTranslate(surface, state);
  if (translated) {
    // The whole offsets of the inverse translation, taken from the matrix:
    // -trunc(m2) is trunc(-m2) exactly, where the computed inverse may fall
    // a rounding short of the whole number and truncate to the next.
    const f32* m = state->drawTransform->matrix;
    fs->image.translateX = floatToInt32(-std::trunc(m[2]));
    fs->image.translateY = floatToInt32(-std::trunc(m[5]));
  }
  switch (mode) {
    case kModeNormal:
      if (translated)
        return state->masking ? imageFillerUnpremultipliedSrcOverTranslatedMasked
                              : imageFillerUnpremultipliedSrcOverTranslated;
      return projective ? imageFillerUnpremultipliedNormalProjective : imageFillerUnpremultipliedNormalAffine;
    case kModeMultiply:
      if (translated && !state->masking && state->paintType == VG_PAINT_TYPE_COLOR)
        return imageFillerUnpremultipliedMultiplyColorTranslated;
      return imageFillerUnpremultipliedMultiply;
    default:
      return imageFillerUnpremultipliedStencil;
  }
}
