// What a stroke outline is built with and kept with: the key a flatten slot
// keeps beside its outline, the density of one draw, and the stroker's
// working storage that each context keeps.
#pragma once

#include "geometry/point.h"
#include "utils/growable_array.h"

// The stroke parameters an outline was built with. Besides the context's
// stroke state it holds the tessellation density (quantised, so that every
// draw of the same density class builds the same outline whatever was drawn
// before) and the thin-width class, which changes how inner corners are made.
struct StrokeKey {
  i32 startCap;
  i32 endCap;
  i32 join;
  f32 miterLimit;
  f32 lineWidth;
  f32 dashPhase;
  u32 dashCount;
  u32 dashHash;  // kStrokeKeyResetHash after a reset: no pattern hashes to it
  i32 dashPhaseReset;
  i32 densityBucket;  // round joins and caps: steps per radian, in quarter octaves
  i32 thin;           // device width below kStrokeThinWidth
};

constexpr u32 kStrokeKeyResetHash = 0xFFFFFFFBu;
// Device widths below this never split the outline and take the simple
// inner corner.
constexpr f32 kStrokeThinWidth = 1.5f;

// The density of round joins and caps of one draw.
struct StrokeDensity {
  f32 stepsPerRadian;  // quantised up to its bucket's upper end
  i32 bucket;
  i32 thin;
};

// The stroker's working storage, kept in the context and overwritten by
// every build.
struct StrokeScratch {
  GrowableArray<Point2> outline;    // finished polygons, then the left side of the current one
  GrowableArray<Point2> rightSide;  // right side of the current polygon, in walking order
  GrowableArray<u32> polyCounts;    // point count of each finished polygon
  u32 polyStart;                    // index in `outline` where the current polygon begins
  Point2 pending[3];                // after a split: the outgoing left and right offsets and the vertex
  i32 pendingValid;                 // 1 while `pending` must open the next join or cap
  u32 dashWork;                     // pattern steps taken by the current build
};
