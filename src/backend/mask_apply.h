// The mask operations that combine an image's values into the surface's
// alpha-mask plane byte by byte (vgMask and its luminance twin), and the
// copy of mask bytes into a mask layer (vgCopyMask). Every rectangle is
// clipped in 64-bit arithmetic: no position or size an application can pass
// overflows.
#pragma once

#include "utils/numeric.h"

struct SurfacePixels;
struct ImagePixels;

// Combines the source values of the rectangle (x, y, width, height) (device
// pixels, y up) into the mask with one operation (VG_CLEAR_MASK to
// VG_SUBTRACT_MASK), m the mask byte and s the source value:
//   CLEAR 0, FILL 255, SET s, UNION 255 - div255((255 - m)(255 - s)),
//   INTERSECT div255(m s), SUBTRACT div255(m (255 - s)).
// The rectangle is clipped to the surface (a negative x starts the source
// -x columns in) and, with a source, to the source. The source value of a
// pixel: a set bit of a 1-bit format 255; VG_A_4 the nibble x 17; an 8-bit
// format its byte; a 16-bit format its alpha field (else its red field)
// widened to 8 bits; a 32-bit format its alpha byte (else its red byte), as
// stored. CLEAR and FILL take no source (null). Nothing without a plane.
void maskApplyImage(SurfacePixels* surface, const ImagePixels* source, i32 sourceFormat, i32 operation, i32 x, i32 y,
                    i32 width, i32 height);

// 1 for the formats whose one channel is the mask value vgMask reads
// (VG_sL_8, VG_lL_8, VG_A_8, VG_BW_1, VG_A_1, VG_A_4).
i32 maskFormatIsSingleChannel(i32 format);

// SET from a colour image's luminance: m = div255(Y A) with
// Y = (13933 R + 46871 G + 4732 B) >> 16 of the colour as stored (no change
// of colour space); a premultiplied colour is divided back by its alpha
// first, each channel clamped to the alpha. 16-bit channels are widened to
// 8 bits; formats without alpha count as opaque. Clipped as maskApplyImage.
void maskApplyLuminance(SurfacePixels* surface, const ImagePixels* source, i32 sourceFormat, i32 x, i32 y, i32 width,
                        i32 height);

// Copies the mask bytes of the device rectangle (sx, sy, width, height) into
// the mask layer's pixels (a VG_A_8 image view) at (dx, dy), clipped to the
// surface and to the layer: the value at device (sx + i, sy + j) lands in
// layer pixel (dx + i, dy + j). Nothing without a plane or when nothing is
// left.
void maskCopyToLayer(ImagePixels* layer, const SurfacePixels* surface, i32 dx, i32 dy, i32 sx, i32 sy, i32 width,
                     i32 height);
