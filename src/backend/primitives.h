// The geometry every back-end draw runs first: the draw's matrix record, the
// device box of what is drawn, and the flattening tolerance of the draw.
#pragma once

#include "curves/curve_flatten.h"
#include "geometry/box.h"
#include "geometry/matrix.h"
#include "geometry/point.h"
#include "utils/numeric.h"

struct RenderContext;
struct SurfacePixels;

// Results of primitivesDeviceBox.
enum DeviceBoxResult : i32 {
  kDeviceBoxInside = 0,   // inside the surface without clamping
  kDeviceBoxOutside = 1,  // nothing lies on the surface: draw nothing
  kDeviceBoxClamped = 2,  // clamped to the surface on at least one side
};

// Device coordinates of boxes and quads: the floor (or ceil) of a value as
// an integer, values beyond the 16-bit range saturating to -32768 or 32767
// and NaN giving -32768. Worked out on the value itself: within the range
// the truncation is stepped to the next integer down (up) when it lies
// above (below) the value.
inline i32 deviceFloorCoordinate(f32 value) {
  if (!(value >= -32768.0f)) return -32768;
  if (value >= 32769.0f) return 32767;
  const i32 truncated = floatToInt32(value);
  return static_cast<f32>(truncated) > value ? truncated - 1 : truncated;
}
inline i32 deviceCeilCoordinate(f32 value) {
  if (!(value >= -32768.0f)) return -32768;
  if (value > 32768.0f) return 32767;
  const i32 truncated = floatToInt32(value);
  return static_cast<f32>(truncated) < value ? truncated + 1 : truncated;
}

// The integer device box (pixel edges, y up) of a user box: grown by one
// pixel on every side, moved out to whole pixels and clamped to the surface.
i32 primitivesDeviceBox(AABox* deviceBox, const FloatBox& userBox, const f32 matrix[9], const SurfacePixels* surface);

// The device quad of an image of width x height pixels under the draw's
// full 3x3 matrix: corners (0, 0), (W, 0), (W, H), (0, H) in that order,
// and their integer box (floor of the minima, ceil of the maxima, neither
// clamped nor grown). An affine transform (its last row (0, 0, 1) within
// 2^-23) maps by its first two rows alone. 0 when the image cannot be mapped: a singular matrix,
// a corner at w <= 2^-23 (behind or at the eye of a perspective), or a
// corner that is not finite.
i32 imageDeviceQuad(AABox* deviceBox, Point2 corners[4], i32 width, i32 height, const DrawTransform* transform);

// The view a draw flattens its curves for (see FlattenView): the surface
// grown by a margin of its larger side and by `reach` (user units: how far
// a stroke may reach beyond its path, 0 for a fill) under the draw's
// matrix. Curves farther out than that are cut down to chords, which
// changes no pixel on the surface.
void primitivesFlattenView(FlattenView* view, const f32 matrix[9], const SurfacePixels* surface, f32 reach);

// The squared flattening tolerance of a draw in its user space: the base
// tolerance under the draw's larger scale factor, narrowed for wide strokes
// (`paintModes` bit 0) by their device box. May be NaN or 0.
f32 flatteningSquaredTolerance(const RenderContext* context, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform);

// Derives the tolerance of a draw into the context's block. `straightOnly`
// is the path's mark that it holds no curves (it then keeps the constants
// of the previous draw); `paintModes` has bit 0 for a stroke, bit 1 for a fill.
void flatteningToleranceUpdate(RenderContext* context, i32 straightOnly, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform);
