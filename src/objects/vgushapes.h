// The VGU shape builders: lines, polygons, rectangles, rounded rectangles,
// ellipses and elliptical arcs appended to a path as segment commands.
//
// Every value is computed in single precision and then stored in the
// path's own datatype before the one append: a float path keeps it, an S_32
// path takes it truncated toward zero (NaN, and anything outside
// [-2^31, 2^31), become -2^31), and S_16 and S_8 paths keep the low 16 or 8
// bits of that 32-bit integer (200.7 stored as S_8 is -56). The path's scale
// and bias are not applied. Arguments arrive checked and sanitised by the
// entry points.
//
// Each builder returns 1 when the shape was appended, or 0 when memory ran
// out; the path then holds what it held before.
#pragma once

#include <cstddef>

#include "utils/numeric.h"

struct Context;
struct PathObject;

// The 32-bit integer a computed value is stored as in an integer path.
i32 vguCoordToInt32(f32 value);

// The arc extent is clamped to this many degrees either way (1,024 turns):
// beyond it the pieces would only go round the same ellipse again.
constexpr f32 kVguArcMaxExtent = 1024.0f * 360.0f;

// Move to (x0, y0), line to (x1, y1).
i32 vguLineAppend(PathObject* path, Context* context, f32 x0, f32 y0, f32 x1, f32 y1);

// A move to the first of `count` (>= 1) points, lines to the others, and a
// close when `closed` is exactly 1. The 2 x count values of `points` are
// taken as they are. The data is built in the context's path scratch.
i32 vguPolygonAppend(PathObject* path, Context* context, const f32* points, size_t count, i32 closed);

// The rectangle with corner (x, y) and the given size (both > 0), counter-
// clockwise with y up, as horizontal and vertical relative lines.
i32 vguRectAppend(PathObject* path, Context* context, f32 x, f32 y, f32 width, f32 height);

// The rectangle with corners rounded by quarter ellipses of full size
// arcWidth x arcHeight, each clamped to [0, side].
i32 vguRoundRectAppend(PathObject* path, Context* context, f32 x, f32 y, f32 width, f32 height, f32 arcWidth,
                       f32 arcHeight);

// The ellipse of centre (cx, cy) and the given full size, as two half arcs.
i32 vguEllipseAppend(PathObject* path, Context* context, f32 cx, f32 cy, f32 width, f32 height);

// The arc of the ellipse of centre (x, y) and full size width x height from
// startAngle over angleExtent degrees (positive: counter-clockwise), in
// pieces of at most half a turn, then closed as `arcType` says: VGU_ARC_OPEN
// leaves it open, VGU_ARC_CHORD closes it, VGU_ARC_PIE runs to the centre
// first. The extent is clamped to +-kVguArcMaxExtent, and the pieces stop
// where adding half a turn no longer changes the angle in single precision
// (the last piece then takes the rest). The data is built in the context's
// path scratch.
i32 vguArcAppend(PathObject* path, i32 arcType, Context* context, f32 x, f32 y, f32 width, f32 height, f32 startAngle,
                 f32 angleExtent);
