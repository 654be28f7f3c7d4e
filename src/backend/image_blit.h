// Direct copies of an image into the surface, without scan conversion, for
// draws that need no per-pixel transform: the image lies wholly on the
// surface, is only scaled and translated (no rotation or shear, x scale not
// negative, optionally mirrored vertically), has the surface's own pixel
// format, and no clip path, colour transform or Clear blend applies.
//
// Every copy writes the words the image fillers would write for the same
// draw where both sample the same texels: the blend of the mode, weighted
// by coverage (and mask) exactly as the span fillers weight it.
#pragma once

#include "geometry/box.h"
#include "utils/numeric.h"

struct DrawingSurface;
struct PaintDrawState;

// The scaled blit of one draw, in source units of 1/65536 texel. Positions
// and steps are 64-bit: an image drawn much narrower than it is steps by
// more than 2^15 texels per pixel. Coverages are levels 0 to 255 (255 is
// full) of the box's edge pixels; a box one pixel across takes the coverage
// between both its edges from coverLeft (or coverFirst, which then equals
// coverLast).
struct ScaledBlitParams {
  i32 dstWidth;    // device box width (maxX - minX)
  i32 dstHeight;   // device box height
  i32 dstX;        // device box minX
  i32 dstY;        // device box minY (y up)
  u32 coverLeft;   // coverage of the first column
  u32 coverRight;  // coverage of the last column
  u32 coverFirst;  // coverage of the first processed row (the top one when flipY)
  u32 coverLast;   // coverage of the last processed row
  i64 stepX;       // 16.16 source x step per destination pixel
  i64 stepY;       // 16.16 source y step per destination row
  i64 startX;      // 16.16 source x of the destination box's left edge
  i64 startY;      // 16.16 source y of the first processed row's outer edge
  i32 flipY;       // 1 when m4 < 0: rows are processed top down
  i32 bilinear;    // 1 for bilinear sampling, 0 for nearest
};

// The direct-copy test of an image draw whose resolved state is `state`
// (image, image mode, blend mode, masking, colour paint, colour transform,
// draw transform): `clamped` says the image's device box had to be clamped
// to the surface, `clearBlend` that the draw is a Clear, `clipping` that
// clip paths are on. 1 when cpxDrawImageBlit may draw it.
i32 cpxImageBlitAllowed(const DrawingSurface* surface, const PaintDrawState* state, i32 clamped, i32 clearBlend,
                        i32 clipping);

// Draws the image of `state` into the device box (its quad's box, wholly on
// the surface) by the copy its image mode takes: the masked copy and the
// multiply copy at unit scale, the unscaled copy, or a scaled blit.
// Allocates nothing; cannot fail.
void cpxDrawImageBlit(DrawingSurface* surface, const PaintDrawState* state, const AABox& deviceBox);

// The scaled blits: each destination pixel of the box sampled nearest or
// bilinearly (every sample clamped to the image), its edges weighted by the
// image's coverage, stored (Src) or blended (SrcOver; any other mode is
// taken as Src). Down is used when the box is no larger than the image,
// Up otherwise; both give the same pixels.
void cpxBlitScaledDown(DrawingSurface* surface, const PaintDrawState* state, const ScaledBlitParams& params,
                       i32 blendMode);
void cpxBlitScaledUp(DrawingSurface* surface, const PaintDrawState* state, const ScaledBlitParams& params,
                     i32 blendMode);

// Set by tests: SrcOver copies onto surfaces whose pixels are not
// premultiplied go one pixel at a time, as on machines without SSE2.
extern i32 gBlitLanesOff;
