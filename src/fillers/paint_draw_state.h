// The paint of one draw resolved against the context: which paint, which
// effective paint kind and blend mode, the clamped and colour-transformed
// colours, the qualities and the masking flag. The span fillers see only the
// outcome, so every per-draw decision about the paint is made once, by the
// paint set-up, before any filler runs.
#pragma once

#include "geometry/box.h"
#include "geometry/matrix.h"
#include "pixels/gradient_ramps.h"
#include "utils/numeric.h"

struct ImageObject;
struct ImagePixels;
struct PaintObject;

struct PaintDrawState {
  // The fill or stroke paint, or the default paint: kept for the paint
  // set-up above the back end, never read below it.
  PaintObject* paint;
  i32 paintType;  // effective VGPaintType (a pattern without image is a colour)
  i32 blendMode;  // effective blend mode, after the simplification
  i32 imageMode;  // VG_DRAW_IMAGE_NORMAL for paths
  f32 color[4];   // colour paint: clamped, transformed when the draw transforms colours
  // Pattern paints: the context's tile-fill colour, clamped but not
  // transformed. The pattern sampler transforms every texel it returns, the
  // fill colour included, so transforming here too would apply it twice.
  f32 tileFillColor[4];
  i32 fillRule;
  i32 masking;           // the alpha mask applies: masking on and the surface has a mask plane
  i32 renderingQuality;  // quality of the scan conversion
  i32 imageQuality;      // effective quality of the drawn image (1, 2 or 4)
  ImageObject* image;    // the drawn image; null for paths (read above the back end only)
  // The drawn image's pixels and format, as the back end and the image
  // fillers read them; null and 0 for paths.
  const ImagePixels* imagePixels;
  i32 imageFormat;
  i32 patternQuality;  // effective quality for sampling the pattern (1, 2 or 4)
  // Pattern paints: the pattern image's pixels and format.
  const ImagePixels* patternPixels;
  i32 patternFormat;
  DrawTransform* drawTransform;
  f32* paintMatrix;  // the fill- or stroke-paint matrix, row-major
  MatrixDerived* paintMatrixDerived;
  // 1 when the context's colour transform is on and is not the identity:
  // colours, ramps and texels of the draw are transformed (for the paint of
  // a multiply-mode image, after the product).
  i32 colorTransformOn;
  i32 encodeToSrgb;  // the resolved colour is linear light and is encoded to sRGB

  // The paint's values as the fillers read them, copied when the paint is
  // resolved: gradient geometry prepared for drawing (degenerate ends moved,
  // the focus pulled inside the circle), the spread and tiling modes, and
  // the colour-ramp tables of a gradient.
  i32 spreadMode;
  i32 tilingMode;
  f32 linearStart[2];
  f32 linearEnd[2];
  f32 radialCenter[2];
  f32 radialFocus[2];
  f32 radialRadius;
  f32 conicalStart[2];
  f32 conicalEnd[2];
  f32 conicalRepeats;  // clamped to 0..16
  GradientRamps* ramps;
  // 1 when the draw covers so few pixels (paintDrawStateFewPixels) that a
  // ramp table is better filled entry by entry as the fillers read it than
  // built whole.
  i32 fewPixels;
};

// The one colour-ramp table (kRampTable*) a gradient draw reads: the
// conical gradient always the single period, the others mirrored for the
// reflect spread; sRGB premultiplied for the product of a multiply-mode
// image, which is resolved without the colour transform.
i32 paintDrawStateRampTable(const PaintDrawState* state);

// 1 when a draw within `deviceBox` with a paint of `paintType` covers few
// enough pixels that its ramp table is filled entry by entry.
i32 paintDrawStateFewPixels(const AABox& deviceBox, i32 paintType);
