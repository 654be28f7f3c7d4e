#include "objects/vgpaintstate.h"

#include <cmath>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/cpxcompositing.h"
#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgpaint.h"
#include "pixels/gradient_ramps.h"
#include "pixels/pixel_formats.h"

namespace {

// A colour-transform scale this small maps every colour onto its bias.
constexpr f32 kScaleNegligible = 1.1920929e-7f;  // 2^-23
constexpr f32 kWideStroke = 3.0f;
constexpr f32 kMediumStroke = 2.0f;

f32 clampUnit(f32 v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); }

// Drawing through the transform samples exactly at texel centres.
i32 transformIsWholePixel(const f32 m[9]) { return matrixIsOrthoRotation(m) && matrixTranslationIsWholePixel(m); }

// Linear light to sRGB with the float constants of the resolution, the
// power in double precision.
f32 colorEncodeSrgb(f32 c) {
  if (c <= 0.00304f) return 12.92f * c;
  const f32 p = static_cast<f32>(std::pow(static_cast<double>(c), static_cast<double>(0.41666666f)));
  return p * 1.0556f - 0.0556f;
}

i32 paintTypeIsGradient(i32 type) {
  return type == VG_PAINT_TYPE_LINEAR_GRADIENT || type == VG_PAINT_TYPE_RADIAL_GRADIENT ||
         type == VG_PAINT_TYPE_CONICAL_GRADIENT_BRL;
}

// The record a slot designates, the default paint for 0. A slot can only
// name a paint it holds a reference on, so the record exists.
PaintObject* paintStateSource(const Context* context, u32 handle) {
  PaintObject* p = paintFromSlot(context, handle ? handle : context->defaultPaint);
  return p ? p : paintFromSlot(context, context->defaultPaint);
}

i32 paintStateMasking(const Context* context, const DrawingSurface* surface) {
  return context->masking == 1 && surface->maskPlane ? 1 : 0;
}

// The pattern image's pixels and format as the pattern sampler reads them;
// none without an image.
void paintStateSetPattern(PaintDrawState* s, const ObjectHeader* pattern) {
  const ImageObject* image = reinterpret_cast<const ImageObject*>(pattern);
  s->patternPixels = image ? &image->texels : nullptr;
  s->patternFormat = image ? image->format : 0;
}

// The paint's values the fillers read, as prepared for drawing.
void paintStateCopyPaint(PaintDrawState* s, PaintObject* p) {
  s->paint = p;
  s->spreadMode = p->spreadMode;
  s->tilingMode = p->tilingMode;
  for (int k = 0; k < 2; ++k) {
    s->linearStart[k] = p->linearGradient[k];
    s->linearEnd[k] = p->drawLinearEnd[k];
    s->radialCenter[k] = p->radialGradient[k];
    s->radialFocus[k] = p->drawRadialFocus[k];
    s->conicalStart[k] = p->conicalGradient[k];
    s->conicalEnd[k] = p->drawConicalEnd[k];
  }
  s->radialRadius = p->drawRadialRadius;
  s->conicalRepeats = p->drawConicalRepeats;
  s->ramps = &p->ramps;
  s->fewPixels = 0;
}

// Steps shared by the fill and the stroke: the paint of `handle` under
// `blendMode`, seen through the paint matrix `matrixIndex`.
i32 paintStatePreparePath(PaintDrawState* s, Context* c, const DrawingSurface* surface, DrawTransform* transform,
                          u32 handle, i32 blendMode, i32 matrixIndex, i32 fillRule, const AABox* deviceBox) {
  PaintObject* p = paintStateSource(c, handle);
  paintStateCopyPaint(s, p);
  s->fewPixels = deviceBox ? paintDrawStateFewPixels(*deviceBox, p->paintType) : 0;
  s->paintType = p->paintType;
  s->blendMode = blendMode;
  for (int k = 0; k < 4; ++k) s->color[k] = p->color[k];
  for (f32& v : s->tileFillColor) v = 0.0f;
  s->patternQuality = VG_IMAGE_QUALITY_NONANTIALIASED;
  s->imageQuality = VG_IMAGE_QUALITY_NONANTIALIASED;
  f32* paintMatrix = c->matrices[matrixIndex];

  const ObjectHeader* pattern = nullptr;
  paintStateSetPattern(s, nullptr);
  if (s->paintType == VG_PAINT_TYPE_PATTERN) {
    pattern = paintPatternImage(c, p);
    paintStateSetPattern(s, pattern);
    if (!pattern) {
      s->paintType = VG_PAINT_TYPE_COLOR;
    } else {
      s->patternQuality = imageQualityResolve(c->imageQuality, paintImageAllowedQuality(pattern));
      f32 product[9];
      matrixMultiply(product, transform->matrix, paintMatrix);
      if (s->patternQuality != VG_IMAGE_QUALITY_NONANTIALIASED && transformIsWholePixel(product))
        s->patternQuality = VG_IMAGE_QUALITY_NONANTIALIASED;
    }
  }
  if (s->blendMode == VG_BLEND_CLEAR_BRL) {
    s->paintType = VG_PAINT_TYPE_COLOR;
    for (f32& v : s->color) v = 0.0f;
  }
  s->image = nullptr;
  s->imagePixels = nullptr;
  s->imageFormat = 0;
  s->imageMode = VG_DRAW_IMAGE_NORMAL;
  s->fillRule = fillRule;
  s->drawTransform = transform;
  s->paintMatrix = paintMatrix;
  s->paintMatrixDerived = &c->matrixDerived[matrixIndex];
  s->masking = paintStateMasking(c, surface);
  s->renderingQuality = c->renderingQuality;
  s->encodeToSrgb = 0;
  s->colorTransformOn = c->colorTransformNone ? 0 : 1;

  // With every scale (next to) 0 the transform maps any paint onto its
  // biases: draw that colour instead of sampling.
  if (s->colorTransformOn && s->paintType != VG_PAINT_TYPE_COLOR) {
    int collapses = 1;
    for (int k = 0; k < 4; ++k)
      if (std::fabs(c->effectiveColorTransform[k]) > kScaleNegligible) collapses = 0;
    if (collapses) {
      if (s->paintType == VG_PAINT_TYPE_PATTERN) {
        const PixelFormatDescriptor* d = pixelFormatDescriptor(paintImageFormat(pattern));
        s->encodeToSrgb = d && (d->flags & kPixelFormatLinear) ? 1 : 0;
      }
      s->paintType = VG_PAINT_TYPE_COLOR;
      for (f32& v : s->color) v = 0.0f;
    }
  }
  if (!paintDrawStateRefresh(s, c, surface)) return 0;
  compositingSimplifyPathBlend(s, c);
  return 1;
}

// The transformed alpha of an opacity test.
f32 alphaTransformed(f32 a, i32 transformed, const Context* c) {
  return transformed ? a * c->effectiveColorTransform[3] + c->effectiveColorTransform[7] : a;
}

}  // namespace

i32 paintDrawStatePrepareFill(PaintDrawState* s, Context* c, const DrawingSurface* surface, DrawTransform* transform,
                              i32 strokeAlso, const AABox* deviceBox) {
  if (!paintStatePreparePath(s, c, surface, transform, c->fillPaint, c->fillBlendMode, kMatrixFillPaintToUser,
                             c->fillRule, deviceBox))
    return 0;
  // An opaque stroke drawn over the fill hides the fill's edges: a stroke
  // wide enough lets them be drawn with less (or no) anti-aliasing.
  if (strokeAlso && c->strokeLineWidth > 0.0f && c->clipping == 0) {
    PaintDrawState stroke;
    if (!paintDrawStatePrepareStroke(&stroke, c, surface, transform, deviceBox)) return 0;
    if (stroke.blendMode == VG_BLEND_SRC && c->dashPattern.count == 0) {
      // The draw's own scale: a glyph draws under the glyph matrix.
      const f32* scale = transform->scaleFactors;
      const f32 width = maxOf(std::fabs(scale[0]), std::fabs(scale[1])) * c->strokeLineWidth;
      if (width > kWideStroke) {
        s->renderingQuality = VG_RENDERING_QUALITY_NONANTIALIASED;
      } else if (width > kMediumStroke && c->renderingQuality == VG_RENDERING_QUALITY_BETTER) {
        s->renderingQuality = VG_RENDERING_QUALITY_FASTER;
      }
    }
  }
  return 1;
}

i32 paintDrawStatePrepareStroke(PaintDrawState* s, Context* c, const DrawingSurface* surface, DrawTransform* transform,
                                const AABox* deviceBox) {
  return paintStatePreparePath(s, c, surface, transform, c->strokePaint, c->strokeBlendMode, kMatrixStrokePaintToUser,
                               VG_NON_ZERO, deviceBox);
}

i32 paintDrawStatePrepareImage(PaintDrawState* s, Context* c, const DrawingSurface* surface, DrawTransform* transform,
                               ImageObject* image) {
  PaintObject* p = paintStateSource(c, c->fillPaint);
  paintStateCopyPaint(s, p);
  s->paintType = p->paintType;
  s->blendMode = c->fillBlendMode;
  for (int k = 0; k < 4; ++k) s->color[k] = p->color[k];
  for (f32& v : s->tileFillColor) v = 0.0f;
  s->patternQuality = VG_IMAGE_QUALITY_NONANTIALIASED;
  const ObjectHeader* pattern = s->paintType == VG_PAINT_TYPE_PATTERN ? paintPatternImage(c, p) : nullptr;
  if (s->paintType == VG_PAINT_TYPE_PATTERN && !pattern) s->paintType = VG_PAINT_TYPE_COLOR;
  paintStateSetPattern(s, pattern);
  if (s->blendMode == VG_BLEND_CLEAR_BRL) {
    s->paintType = VG_PAINT_TYPE_COLOR;
    for (f32& v : s->color) v = 0.0f;
  }

  s->drawTransform = transform;
  s->imageMode = c->imageMode;
  if (s->imageMode != VG_DRAW_IMAGE_NORMAL) {
    // The paint-times-image modes need an affine transform.
    if (!transform->affine) {
      s->imageMode = VG_DRAW_IMAGE_NORMAL;
    } else if (s->paintType == VG_PAINT_TYPE_PATTERN) {
      s->patternQuality = imageQualityResolve(c->imageQuality, paintImageAllowedQuality(pattern));
    }
  }
  const ObjectHeader* drawn = reinterpret_cast<const ObjectHeader*>(image);
  s->image = image;
  s->imagePixels = &image->texels;
  s->imageFormat = image->format;
  s->fillRule = VG_EVEN_ODD;
  s->imageQuality = imageQualityResolve(c->imageQuality, paintImageAllowedQuality(drawn));
  s->paintMatrix = c->matrices[kMatrixFillPaintToUser];
  s->paintMatrixDerived = &c->matrixDerived[kMatrixFillPaintToUser];
  s->masking = paintStateMasking(c, surface);
  s->renderingQuality = c->renderingQuality;
  s->encodeToSrgb = 0;
  s->colorTransformOn = c->colorTransformNone ? 0 : 1;

  // Texel centres on pixel centres: filtering would change nothing.
  if (s->imageQuality != VG_IMAGE_QUALITY_NONANTIALIASED && transform->affine &&
      matrixIsOrthoRotation(transform->matrix) &&
      (matrixTranslationIsWholePixel(transform->matrix) || s->renderingQuality == VG_RENDERING_QUALITY_NONANTIALIASED))
    s->imageQuality = VG_IMAGE_QUALITY_NONANTIALIASED;

  // Multiply mode transforms the product of paint and texel, so its paint
  // is resolved without the transform.
  // A Clear draw fills the quad with transparent black, untransformed.
  if (s->imageMode != VG_DRAW_IMAGE_NORMAL) {
    const i32 apply =
        s->imageMode == VG_DRAW_IMAGE_MULTIPLY || s->blendMode == VG_BLEND_CLEAR_BRL ? 0 : s->colorTransformOn;
    if (!paintDrawStateResolveColors(s, c, surface, apply)) return 0;
  }
  compositingSimplifyImageBlend(s, c);
  return 1;
}

// Every paint kind takes the transform whenever the draw has one that is not
// the identity. (A transform whose scales are all at most 1 still changes
// colours, so it is never skipped.)
i32 paintDrawStateRefresh(PaintDrawState* s, Context* c, const DrawingSurface* surface) {
  return paintDrawStateResolveColors(s, c, surface, s->colorTransformOn);
}

i32 paintDrawStateResolveColors(PaintDrawState* s, Context* c, const DrawingSurface* surface, i32 applyTransform) {
  const i32 transform = applyTransform && s->colorTransformOn;
  const f32* T = c->effectiveColorTransform;
  if (s->paintType == VG_PAINT_TYPE_COLOR) {
    for (f32& v : s->color) v = clampUnit(v);
    if (!transform) return 1;
    for (int k = 0; k < 4; ++k) s->color[k] = clampUnit(s->color[k] * T[k] + T[4 + k]);
    if (s->encodeToSrgb)
      for (int k = 0; k < 3; ++k) s->color[k] = colorEncodeSrgb(s->color[k]);
    return 1;
  }
  if (paintTypeIsGradient(s->paintType)) {
    PaintObject* p = s->paint;
    const f32* applied = transform ? T : nullptr;
    const i32 which = paintDrawStateRampTable(s);
    // A partial table left by a small draw is completed for a larger one.
    if (gradientRampsCurrent(&p->ramps, which, surface->format, applied, c->colorTransformKey)) {
      if (!s->fewPixels) gradientRampsComplete(&p->ramps, which);
      return 1;
    }
    return gradientRampsUpdate(&p->ramps, which, p->stops.items, p->stops.count,
                               p->rampInterpolation == VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL, p->rampPremultiplied,
                               surface->format, applied, c->colorTransformKey, s->fewPixels);
  }
  if (s->paintType == VG_PAINT_TYPE_PATTERN)
    for (int k = 0; k < 4; ++k) s->tileFillColor[k] = clampUnit(c->tileFillColor[k]);
  return 1;
}

i32 paintDrawStateIsOpaque(const PaintDrawState* s, i32 applyTransform, const Context* c) {
  const i32 transformed = applyTransform && s->colorTransformOn;
  const f32 scale = c->effectiveColorTransform[3];
  const f32 bias = c->effectiveColorTransform[7];
  if (s->paintType == VG_PAINT_TYPE_COLOR) return s->color[3] >= 1.0f;
  if (paintTypeIsGradient(s->paintType))
    return alphaTransformed(s->paint->ramps.minAlpha, transformed, c) >= 1.0f &&
           alphaTransformed(s->paint->ramps.maxAlpha, transformed, c) >= 1.0f;
  if (s->paintType != VG_PAINT_TYPE_PATTERN) return 0;
  const ObjectHeader* image = paintPatternImage(c, s->paint);
  if (!image) return 0;
  if (paintImageIsOpaque(image)) {
    if (transformed && 1.0f - bias > scale) return 0;
  } else if (!(transformed && scale >= 0.0f && bias >= 1.0f)) {
    return 0;
  }
  if (s->paint->tilingMode != VG_TILE_FILL) return 1;
  // The sampler transforms the fill colour it returns, once.
  return alphaTransformed(s->tileFillColor[3], transformed, c) >= 1.0f;
}

void compositingSimplifyPathBlend(PaintDrawState* s, const Context* c) {
  cpxCompositingSimplify(s, paintDrawStateIsOpaque(s, 1, c));
}

void compositingSimplifyImageBlend(PaintDrawState* state, const Context* context) {
  const f32 scale = context->effectiveColorTransform[3];
  const f32 oneMinusBias = 1.0f - context->effectiveColorTransform[7];
  const i32 transformed = state->colorTransformOn;
  const ObjectHeader* image = reinterpret_cast<const ObjectHeader*>(state->image);
  const i32 imageOpaque = image ? paintImageIsOpaque(image) : 0;
  i32 opaque = 0;
  switch (state->imageMode) {
    case VG_DRAW_IMAGE_NORMAL:
      // An image with alpha is opaque only when the transform lifts every
      // alpha to 1.
      opaque = imageOpaque ? !transformed || oneMinusBias <= scale
                           : transformed && scale >= 0.0f && context->effectiveColorTransform[7] >= 1.0f;
      break;
    case VG_DRAW_IMAGE_MULTIPLY:
      // Paint and texel are multiplied with truncation, so an opaque pair
      // gives alpha 254, not 255; the draw is still turned into a copy, and
      // a fully covered pixel receives that 254.
      opaque = imageOpaque && paintDrawStateIsOpaque(state, 0, context) && (!transformed || oneMinusBias <= scale);
      break;
    default:  // VG_DRAW_IMAGE_STENCIL: per-channel alphas
      opaque = 0;
      break;
  }
  cpxCompositingSimplify(state, opaque);
}

i32 imageQualityResolve(i32 requested, i32 allowed) {
  const i32 faster = allowed & VG_IMAGE_QUALITY_FASTER ? VG_IMAGE_QUALITY_FASTER : VG_IMAGE_QUALITY_NONANTIALIASED;
  switch (requested) {
    case VG_IMAGE_QUALITY_FASTER:
      return faster;
    case VG_IMAGE_QUALITY_BETTER:
      return allowed & VG_IMAGE_QUALITY_BETTER ? VG_IMAGE_QUALITY_BETTER : faster;
    default:
      return VG_IMAGE_QUALITY_NONANTIALIASED;
  }
}
