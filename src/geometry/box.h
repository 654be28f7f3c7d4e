// Integer boxes (device boxes, clip boxes and scissor rectangles) and the
// float boxes of user-space bounds.
#pragma once

#include "utils/numeric.h"

// Half-open: pixel x belongs to the box when minX <= x < maxX, likewise y.
// A box with minX >= maxX or minY >= maxY is empty; bounds accumulators start
// from the inverted box {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, so every
// function here must take extreme coordinates without overflowing.
struct AABox {
  i32 minX;
  i32 minY;
  i32 maxX;
  i32 maxY;
};

// 1 when the box covers no pixel.
i32 boxIsEmpty(const AABox& box);

// 1 when the boxes share a region of positive area. Boxes that only touch do
// not overlap, and an empty box overlaps nothing.
i32 boxOverlaps(const AABox& a, const AABox& b);

// 1 when inner lies wholly inside outer.
i32 boxContains(const AABox& outer, const AABox& inner);

// Writes the common part of a and b to out (out may alias a or b) and returns
// 1, or returns 0 when that part is empty; out then holds the empty clamped
// box and must not be used as a region.
i32 boxIntersect(AABox* out, const AABox& a, const AABox& b);

// A float box {minX, minY, maxX, maxY}.
struct FloatBox {
  f32 minX, minY, maxX, maxY;
};

// The smallest float box holding the four corners of `box` mapped through
// the affine part of `matrix`.
void boxTransformAffine(FloatBox* out, const FloatBox& box, const f32 matrix[9]);

// Writes a float box as its corner (minX, minY) and its width and height.
inline void floatBoxWriteAsRect(const FloatBox& box, f32* minX, f32* minY, f32* width, f32* height) {
  *minX = box.minX;
  *minY = box.minY;
  *width = box.maxX - box.minX;
  *height = box.maxY - box.minY;
}

// 1 when the float box is this thin on either axis (2^-23 user units or
// less): it has no area to fill or to enclose.
inline i32 floatBoxIsFlat(const FloatBox& box) {
  constexpr f32 kFlatThreshold = 1.1920929e-7f;  // 2^-23
  return box.maxX - box.minX <= kFlatThreshold || box.maxY - box.minY <= kFlatThreshold ? 1 : 0;
}
