// The geometry every back-end draw runs first: the draw's matrix record, the
// device box of what is drawn, and the flattening tolerance of the draw.
#pragma once

#include "geometry/box.h"
#include "utils/numeric.h"

struct Context;
struct DrawingSurface;
struct PathObject;

// Flattening constants of the current draw, refreshed before every
// flattening and read by the curve flatteners. The flatteners receive a
// pointer to the block and read the fields in this order.
struct FlattenTolerance {
  f32 baseTolerance;        // squared tolerance in device pixels (the curves-quality setting)
  f32 squaredTolerance;     // e: squared tolerance in the user space of the draw; the flatten-cache key
  f32 tolerance;            // sqrt(e)
  f32 quadStepFactor;       // 2 e^(1/4)
  f32 cubicStepRatio;       // 3 / sqrt(e)
  f32 cubicSqrtStepFactor;  // 2 sqrt(sqrt(e) / 3)
  f32 cubicCbrtStepFactor;  // 2 cbrt(sqrt(e) / 3)
  f32 flatnessLimit;        // 64 sqrt(e)
  i32 uniformStepCount;     // trunc(1 / (3 e^(1/8))) + 1
};

// Before any flattening: the base from the configuration, everything else
// marked as never computed (-1).
void flattenToleranceInit(FlattenTolerance* tolerance, f32 baseTolerance);

// The matrix of one draw with its derived data.
struct DrawTransform {
  f32* matrix;        // row-major 3x3
  f32* inverse;       // in the matrix's derived record
  f32* scaleFactors;  // in the matrix's derived record
  u32 flags;          // copy of the derived flags (bit 2: singular), stored back after the draw
  i32 affine;         // 1 when the last row is (0, 0, m8)
};

// A float box {minX, minY, maxX, maxY}.
struct FloatBox {
  f32 minX, minY, maxX, maxY;
};

// Results of primitivesDeviceBox.
enum DeviceBoxResult : i32 {
  kDeviceBoxInside = 0,   // inside the surface without clamping
  kDeviceBoxOutside = 1,  // nothing lies on the surface: draw nothing
  kDeviceBoxClamped = 2,  // clamped to the surface on at least one side
};

// The smallest float box holding the four corners of `box` mapped through
// the affine part of `matrix`.
void boxTransformAffine(FloatBox* out, const FloatBox& box, const f32 matrix[9]);

// The integer device box (pixel edges, y up) of a user box: grown by one
// pixel on every side, moved out to whole pixels and clamped to the surface.
i32 primitivesDeviceBox(AABox* deviceBox, const FloatBox& userBox, const f32 matrix[9], const DrawingSurface* surface);

// The squared flattening tolerance of a draw in its user space: the base
// tolerance under the draw's larger scale factor, narrowed for wide strokes
// (`paintModes` bit 0) by their device box. May be NaN or 0.
f32 flatteningSquaredTolerance(const Context* context, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform);

// Derives the tolerance of a draw into the context's block. `straightOnly`
// is the path's mark that it holds no curves (it then keeps the constants
// of the previous draw); `paintModes` has bit 0 for a stroke, bit 1 for a fill.
void flatteningToleranceUpdate(Context* context, i32 straightOnly, i32 paintModes, const AABox& deviceBox,
                               const DrawTransform* transform);

// The path draw of vgDrawPath: brings the matrices up to date and draws the
// path under the path-user-to-surface matrix through the back end. An empty
// path or a singular matrix draws nothing. 1 when done (also when nothing
// was drawn), 0 when memory ran out.
i32 primitivesDrawPath(Context* context, DrawingSurface* surface, PathObject* path, i32 paintModes);
