// One OpenVG context: every context parameter, the sticky error, the six
// matrices, the object namespace it uses and the engine state of the
// drawing code.
#pragma once

#include "backend/render_context.h"
#include "geometry/matrix.h"
#include "objects/path_scratch.h"
#include "pixels/filter_writers.h"
#include "utils/growable_array.h"

// Matrix modes, in the order of the context's matrix arrays.
enum MatrixIndex : i32 {
  kMatrixPathUserToSurface = 0,
  kMatrixImageUserToSurface = 1,
  kMatrixFillPaintToUser = 2,
  kMatrixStrokePaintToUser = 3,
  kMatrixGlyphUserToSurface = 4,
  kMatrixClipUserToSurface = 5,
  kMatrixCount = 6,
};

struct ObjectNamespace;
struct DrawingSurface;

constexpr u32 kContextValidTag = 6;
constexpr i32 kGaussianMaxStdDeviation = 128;
constexpr u32 kGaussianKernelLength = 6 * kGaussianMaxStdDeviation + 1;

// The drawing state the back end reads (RenderContext) comes first; the
// rest is the API's: parameters only the entry points use, the error, the
// objects and the registry bookkeeping.
struct Context : RenderContext {
  // Context parameters.
  i32 matrixMode;
  i32 fillRule;
  i32 clipFillRule;
  i32 imageQuality;
  i32 renderingQuality;
  i32 strokeBlendMode;
  i32 fillBlendMode;
  i32 imageMode;
  i32 colorTransform;
  f32 colorTransformValues[8];
  GrowableArray<f32> strokeDashPattern;  // as the application set it
  f32 tileFillColor[4];
  f32 glyphOrigin[2];
  i32 masking;
  i32 pixelLayout;
  i32 screenLayout;
  i32 filterFormatLinear;
  i32 filterFormatPremultiplied;
  i32 filterChannelMask;
  i32 maxScissorRects;
  i32 maxDashCount;
  i32 maxKernelSize;
  i32 maxSeparableKernelSize;
  i32 maxColorRampStops;
  i32 maxImageWidth;
  i32 maxImageHeight;
  i32 maxImagePixels;
  i32 maxImageBytes;
  f32 maxFloat;
  i32 maxGaussianStdDeviation;

  i32 error;  // the first error since the last vgGetError

  f32 matrices[kMatrixCount][9];  // row-major, in MatrixIndex order
  u32 strokePaint;                // 0 selects the context's default paint
  u32 fillPaint;
  u32 defaultPaint;  // handle of the context's own paint
  ObjectNamespace* objectNamespace;
  Context* shareParent;  // recorded only

  i32 colorTransformIsUnit;  // every effective scale <= 1 and every bias 0
  // 1 while drawing applies no colour transform: VG_COLOR_TRANSFORM is off or
  // the effective values are exactly the identity.
  i32 colorTransformNone;

  i16* gaussianKernelX;  // kGaussianKernelLength entries each
  i16* gaussianKernelY;
  FilterWriterTable filterWriters;  // the filters' writers by destination format and kind
  PathScratch pathScratch;          // VGU shapes and path transformation build here

  MatrixDerived matrixDerived[kMatrixCount];
  f32* currentMatrix;
  f32* currentInverse;
  f32* currentScaleFactors;
  u32* currentFlags;

  i32 initStatus;
  i32 wordBits;
  u32 validTag;
  i32 refCount;
  u32 shareGroupId;
  u32 registrySlot;
  // The path segment functions by kind (pathFunctionTablesInit).
  const struct SegmentFunctionTables* segmentTables;
  // The tolerance of the last flatten-cache cell a path was flattened for
  // (last: the fields before it keep their places).
  FlattenToleranceMemo flattenCellMemo;
};

// Records an API error unless one is already pending.
inline void contextSetError(Context* context, i32 code) {
  if (context->error == 0) context->error = code;
}
