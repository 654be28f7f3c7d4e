// The paint of one draw resolved against the context: which paint, which
// effective paint kind and blend mode, the clamped and colour-transformed
// colours, the qualities and the masking flag. The span fillers see only the
// outcome, so every per-draw decision about the paint is made here once.
// Also the colour routines the back end shares: packing a float colour into
// a pixel and the fixed-point form of the colour transform.
#pragma once

#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct DrawTransform;
struct ImageObject;
struct MatrixDerived;
struct PaintObject;

struct PaintDrawState {
  PaintObject* paint;  // the fill or stroke paint, or the default paint
  i32 paintType;       // effective VGPaintType (a pattern without image is a colour)
  i32 blendMode;       // effective blend mode, after the simplification
  i32 imageMode;       // VG_DRAW_IMAGE_NORMAL for paths
  f32 color[4];        // colour paint: clamped, transformed when the draw transforms colours
  // Pattern paints: the context's tile-fill colour, clamped but not
  // transformed. The pattern sampler transforms every texel it returns, the
  // fill colour included, so transforming here too would apply it twice.
  f32 tileFillColor[4];
  i32 fillRule;
  i32 masking;           // the alpha mask applies: masking on and the surface has a mask plane
  i32 renderingQuality;  // quality of the scan conversion
  i32 imageQuality;      // effective quality of the drawn image (1, 2 or 4)
  ImageObject* image;    // the drawn image; null for paths
  i32 patternQuality;    // effective quality for sampling the pattern (1, 2 or 4)
  DrawTransform* drawTransform;
  f32* paintMatrix;  // the fill- or stroke-paint matrix, row-major
  MatrixDerived* paintMatrixDerived;
  // 1 when the context's colour transform is on and is not the identity:
  // colours, ramps and texels of the draw are transformed (for the paint of
  // a multiply-mode image, after the product).
  i32 colorTransformOn;
  i32 encodeToSrgb;  // the resolved colour is linear light and is encoded to sRGB
};

// The colour transform in fixed point: applied to an 8-bit channel c as
// (c * scale + bias) >> 14, clamped to 0..255 by its users.
struct FixedColorTransform {
  i32 scale[4];  // R, G, B, A in units of 2^-14
  i32 bias[4];   // R, G, B, A in units of 2^-22
};

// Resolve the fill, stroke or image paint of a draw; the matrices must be up
// to date. Return 0 only when a gradient ramp cannot be built (out of
// memory). With `strokeAlso` the fill knows that an opaque stroke will cover
// its edges and may lower its rendering quality.
int paintDrawStatePrepareFill(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                              DrawTransform* transform, i32 strokeAlso);
int paintDrawStatePrepareStroke(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                                DrawTransform* transform);
int paintDrawStatePrepareImage(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                               DrawTransform* transform, ImageObject* image);

// Decides whether the colours of the draw take the colour transform and
// resolves them (paintDrawStateResolveColors).
int paintDrawStateRefresh(PaintDrawState* state, Context* context, const DrawingSurface* surface);
// Clamps and, with `applyTransform`, transforms the colour or tile-fill
// colour, or brings the gradient ramps up to date. 0 when out of memory.
int paintDrawStateResolveColors(PaintDrawState* state, Context* context, const DrawingSurface* surface,
                                i32 applyTransform);
// 1 when every source pixel of the paint has alpha 1; with `applyTransform`
// alphas are taken after the colour transform where the draw applies it.
i32 paintDrawStateIsOpaque(const PaintDrawState* state, i32 applyTransform, const Context* context);

// Forward to the CPU back end's blend rewrites for opaque sources.
void compositingSimplifyPathBlend(PaintDrawState* state, const Context* context);
void compositingSimplifyImageBlend(PaintDrawState* state, const Context* context);

// The quality used for a requested VGImageQuality and an image's allowed
// quality bits.
i32 imageQualityResolve(i32 requested, i32 allowed);

// Packs a colour (channels in 0..1; others are clamped) into a pixel of the
// pixelFormatTable entry `formatIndex` of a 32-bit format: sRGB values are
// decoded for linear formats and premultiplied for premultiplied ones.
u32 colorToPixel(const f32 color[4], i32 formatIndex);

// Moves a premultiplied 32-bit pixel (alpha in bits 24-31, red, green, blue
// below) from the colour space of one pixelFormatTable entry to another's,
// applying the colour transform when one is given. With no transform and
// the same colour space the pixel is returned as it is. Colour channels
// above alpha are taken as equal to alpha before they are unpremultiplied,
// so every table is read inside its range.
u32 pixelConvertColorSpace(u32 pixel, i32 sourceIndex, const FixedColorTransform* transform, i32 destinationIndex);

// The fixed-point form of an effective colour transform (scales R, G, B, A,
// then biases), values beyond +-255 saturated.
void colorTransformToFixed(FixedColorTransform* out, const f32 transform[8]);
