// Path queries: the length of a run of segments, the point and tangent at
// a distance along it, and the path's bounding box, cached in the path
// until its segments change. Everything dispatches through the per-kind
// segment functions, so every query sees a segment the same way (an arc
// with a zero radius, for one, is the straight line its record describes).
//
// The entry points vgPathLength, vgPointAlongPath, vgPathBounds and
// vgPathTransformedBounds are defined here as well.
#pragma once

#include "geometry/point.h"
#include "backend/primitives.h"
#include "objects/vgpath.h"

struct Context;

// The length of one segment, from its cache when it has one (measuring
// caches it).
f32 pathSegmentLength(PathSegment* segment, const Context* context);

// 1 when startSegment and numSegments name a non-empty run of the path's
// segments, computed without overflow.
i32 pathSegmentRangeValid(const PathObject* path, i32 startSegment, i32 numSegments);

// The summed length of segments start to start + count - 1, in order; the
// range must be valid.
f32 pathLengthOfRange(PathObject* path, u32 start, u32 count, const Context* context);

// The point and unit tangent at `distance` along segments start to start +
// count - 1 (a valid range). A distance beyond the end gives the end; 0, a
// negative distance or NaN gives the start of the first segment that is not
// a move (or, when the run holds only moves, the last move's point and the
// tangent (1, 0)). A tangent of length 2^-23 or less is returned as it is.
void pathPointAlong(Point2* point, Point2* tangent, PathObject* path, u32 start, u32 count, f32 distance,
                    const Context* context);

// The path's box {minX, minY, maxX, maxY} in user space, computed once per
// change of the segments and then kept in the path. Returns 0, with the box
// all 0 and nothing cached, for a path without segments.
i32 pathBoundsBox(FloatBox* box, PathObject* path, const Context* context);

// Two boxes around pathBoundsBox's box, found without solving any curve:
// *inner, the box of the segments' end points, lies inside it (each of its
// sides at or within the same side of that box) and *outer, the box of
// every control point, each curve's widened by a little more than its
// evaluation can round past its controls, holds it. A box worked out from
// the path's box by steps that never move a side inward when a side of
// their input moves outward is thus bracketed by the same steps on these
// two. Returns 0, with the boxes undefined, for a path without segments or
// with an arc, a damaged record or a coordinate above 2^60 in size (or NaN).
i32 pathBoundsBracket(FloatBox* inner, FloatBox* outer, const PathObject* path);

// The same box as position and size.
void pathBoundsGet(f32* x, f32* y, f32* width, f32* height, PathObject* path, const Context* context);
