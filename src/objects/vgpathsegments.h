// The per-kind segment functions that every consumer of analysed segments
// dispatches through (measurement, bounds, flattening), and the conversion
// of incoming coordinates per input datatype. One table per family, indexed
// by PathSegmentKind (slot 0 is empty); a context holds a pointer to the
// tables, installed by pathFunctionTablesInit.
//
// Segment geometry is relative to the segment's start point: points and
// boxes are returned in absolute user space, flattened points relative to
// the start (the first being (0, 0)).
#pragma once

#include "geometry/point.h"
#include "backend/primitives.h"
#include "objects/vgpath.h"
#include "utils/growable_array.h"

struct Context;
struct QuadBezier;
struct CubicBezier;
struct EllipseArc;

// Arc length of the whole segment; stores it in `length` and sets
// kSegmentLengthCached.
typedef f32 (*SegmentLengthFunction)(PathSegment* segment);
// The parameter (0 to 1) at which the length from the segment's start
// reaches `distance`. The line and close functions cache the length as
// the length functions do.
typedef f32 (*SegmentParamAtLengthFunction)(PathSegment* segment, f32 distance);
// Point and tangent at parameter t; null outputs are skipped. Tangents are
// not normalised.
typedef void (*SegmentEvalFunction)(const PathSegment* segment, f32 t, f32* x, f32* y, f32* tangentX, f32* tangentY);
// The segment's axis-aligned box.
typedef void (*SegmentBoundsFunction)(FloatBox* box, const PathSegment* segment);
// Appends the segment's polyline relative to its start point. Running out
// of memory shows only in the array's allocFailed.
typedef void (*SegmentFlattenFunction)(GrowableArray<Point2>* points, const PathSegment* segment,
                                       const FlattenTolerance* tolerance);
// Converts `count` consecutive input values of one datatype to user space:
// out = in x scale + bias, in single precision. The input needs no
// alignment.
typedef void (*CoordConvertFunction)(f32* out, const u8* in, u32 count, f32 scale, f32 bias);

constexpr u32 kPathDatatypeCount = 4;

struct SegmentFunctionTables {
  SegmentLengthFunction length[kSegmentKindCount];
  SegmentParamAtLengthFunction paramAtLength[kSegmentKindCount];
  SegmentEvalFunction eval[kSegmentKindCount];
  SegmentBoundsFunction bounds[kSegmentKindCount];
  SegmentFlattenFunction flatten[kSegmentKindCount];
  CoordConvertFunction coordConvert[kPathDatatypeCount];  // by VGPathDatatype
};

// The tables are constant: every context points at the same ones.
extern const SegmentFunctionTables kSegmentFunctionTables;

// Installs the tables in a new context.
void pathFunctionTablesInit(Context* context);

// The curve records of curved segments, relative to the segment's start
// (the first control point, or for an arc the origin of its centre, at
// (0, 0)).
void segmentQuadCurve(QuadBezier* curve, const PathSegment* segment);
void segmentCubicCurve(CubicBezier* curve, const PathSegment* segment);
void segmentArcCurve(EllipseArc* arc, const PathSegment* segment);
// The same with the control points only (bezierSetPoints): for bounds and
// flattening, which need no derivative.
void segmentQuadPoints(QuadBezier* curve, const PathSegment* segment);
void segmentCubicPoints(CubicBezier* curve, const PathSegment* segment);
