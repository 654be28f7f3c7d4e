// One OpenVG context: every context parameter, the sticky error, the six
// matrices, the object namespace it uses and the engine state of the
// drawing code.
#pragma once

#include "geometry/box.h"
#include "openvg/rendering/fillers/fillers.h"
#include "openvg/rendering/vgprimitives.h"
#include "openvg/rendering/vgscissors.h"
#include "openvg/rendering/vgstroke.h"
#include "openvg/vgconfig.h"
#include "openvg/vgmatrix.h"
#include "utils/growable_array.h"

struct ObjectNamespace;
struct Rasterizer;
struct DrawingSurface;

constexpr u32 kContextValidTag = 6;
constexpr i32 kGaussianMaxStdDeviation = 128;
constexpr u32 kGaussianKernelLength = 6 * kGaussianMaxStdDeviation + 1;
constexpr u32 kConicalAngleSide = 64;
// The identity colour transform hashes to this key.
constexpr u32 kColorTransformKeyIdentity = 0xE0000000u;

// Direction of (x, y) for x, y in -32..31, in steps of 1/8192 of a turn.
struct ConicalAngleTable {
  i32 entries[kConicalAngleSide * kConicalAngleSide];
};

struct Context {
  // Context parameters.
  i32 matrixMode;
  i32 fillRule;
  i32 clipFillRule;
  i32 clipping;
  i32 imageQuality;
  i32 renderingQuality;
  i32 strokeBlendMode;
  i32 fillBlendMode;
  i32 imageMode;
  GrowableArray<i32> scissorRects;  // four values (x, y, w, h) per rectangle
  i32 colorTransform;
  f32 colorTransformValues[8];
  f32 strokeLineWidth;
  i32 strokeStartCap;
  i32 strokeEndCap;
  i32 strokeJoinStyle;
  f32 strokeMiterLimit;
  GrowableArray<f32> strokeDashPattern;  // as the application set it
  f32 strokeDashPhase;
  i32 strokeDashPhaseReset;
  f32 tileFillColor[4];
  f32 clearColor[4];
  f32 glyphOrigin[2];
  i32 masking;
  i32 scissoring;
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
  u32 defaultPaint;               // handle of the context's own paint
  ObjectNamespace* objectNamespace;
  Context* shareParent;  // recorded only

  i32 scissorDirty;  // the ScissorRect list must be rebuilt
  // 1 from the start of a path draw (or mask rendering) until just before
  // its first pixel write: a draw that runs out of memory while it is still
  // set may be repeated without blending any pixel twice.
  i32 drawRetryAllowed;
  GrowableArray<ScissorRect> scissorList;
  AABox scissorUnion;

  f32 effectiveColorTransform[8];
  // Hash of the eight effective values. The identity hashes to
  // kColorTransformKeyIdentity, but so do other transforms: the key alone
  // never means "no transform" (colorTransformNone does), and code that
  // caches by key must also compare the eight values.
  u32 colorTransformKey;
  i32 colorTransformIsUnit;  // every effective scale <= 1 and every bias 0
  // 1 while drawing applies no colour transform: VG_COLOR_TRANSFORM is off or
  // the effective values are exactly the identity.
  i32 colorTransformNone;

  i16* gaussianKernelX;  // kGaussianKernelLength entries each
  i16* gaussianKernelY;

  MatrixDerived matrixDerived[kMatrixCount];
  f32* currentMatrix;
  f32* currentInverse;
  f32* currentScaleFactors;
  u32* currentFlags;

  FlattenTolerance flattenTolerance;

  f32 strokeHalfWidth;     // strokeLineWidth / 2
  f32 strokeMiterReach;    // strokeHalfWidth x strokeMiterLimit
  f32 strokeMiterReachSq;  // its square

  GrowableArray<f32> dashPattern;  // the dash array in effect
  f32 dashTotal;                   // 0: no dashing
  StrokeScratch strokeScratch;     // the stroker's working storage

  Rasterizer* rasterizer;  // working storage of the scan converters
  ConicalAngleTable* conicalAngles;

  i32 initStatus;
  i32 wordBits;
  ContextConfig config;
  u32 validTag;
  i32 refCount;
  u32 shareGroupId;
  u32 registrySlot;
  // The path segment functions by kind (pathFunctionTablesInit).
  const struct SegmentFunctionTables* segmentTables;
  // The premultiplied span fillers by paint kind, blend mode and mask use
  // (fillerTableInit).
  FillerTable fillerTable;
};

// Records an API error unless one is already pending.
inline void contextSetError(Context* context, i32 code) {
  if (context->error == 0) context->error = code;
}

// A new context, joining the namespace of `shareWith` when given; null when
// 64 contexts exist, `shareWith` is not a live context or memory runs out.
Context* contextCreate(Context* shareWith);
int contextInit(Context* context, Context* shareWith);
void contextRelease(Context* context);
void contextDestroy(Context* context);
void contextFreeResources(Context* context);

void conicalAngleTableBuild(ConicalAngleTable* table);
