// The part of a context the drawing back end reads and keeps: the clipping,
// scissoring, stroking and clearing parameters, the colour transform in
// effect, the flattening tolerance of the current draw, the working storage
// of the stroker and the scan converters, the configuration and the filler
// table. A Context is a RenderContext, so the back end takes this and never
// sees the objects, the namespace or the registry.
#pragma once

#include "backend/config.h"
#include "backend/scissors.h"
#include "backend/stroke_state.h"
#include "curves/curve_flatten.h"
#include "fillers/fillers.h"
#include "geometry/box.h"
#include "utils/growable_array.h"

struct Rasterizer;

struct RenderContext {
  // Parameters as set.
  i32 clipping;
  i32 scissoring;
  GrowableArray<i32> scissorRects;  // four values (x, y, w, h) per rectangle
  f32 strokeLineWidth;
  i32 strokeStartCap;
  i32 strokeEndCap;
  i32 strokeJoinStyle;
  f32 strokeMiterLimit;
  f32 strokeDashPhase;
  i32 strokeDashPhaseReset;
  f32 clearColor[4];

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

  FlattenTolerance flattenTolerance;

  f32 strokeHalfWidth;     // strokeLineWidth / 2
  f32 strokeMiterReach;    // strokeHalfWidth x strokeMiterLimit
  f32 strokeMiterReachSq;  // its square

  GrowableArray<f32> dashPattern;  // the dash array in effect
  f32 dashTotal;                   // 0: no dashing
  StrokeScratch strokeScratch;     // the stroker's working storage

  Rasterizer* rasterizer;  // working storage of the scan converters
  ConicalAngleTable* conicalAngles;
  ContextConfig config;
  // The premultiplied span fillers by paint kind, blend mode and mask use
  // (fillerTableInit).
  FillerTable fillerTable;
};
