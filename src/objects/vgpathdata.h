// Segment data of paths: command bytes and coordinates entering a path, the
// analysis that turns them into PathSegment records, and the absolute,
// explicit copy that interpolation works on.
//
// Coordinates are stored as user-space floats. Raw data (vgAppendPathData,
// vgModifyPathCoords) is mapped once through the path's scale and bias;
// what comes from another path, a transformation, an interpolation or a VGU
// builder is already in user space. Appending to a path of an integer
// datatype rounds every stored value to floor(value + 0.5).
#pragma once

#include "objects/vgpath.h"

struct Context;

// Bits 1 to 4 of a command byte; bit 0 is the relative flag and bits 5 to 7
// are kept but never read.
inline u32 pathCommandType(u8 command) { return (command >> 1) & 0xFu; }
constexpr u32 kPathCommandTypeLast = 12;  // VG_LCWARC_TO; 13 to 15 are illegal

// Coordinates a command takes (0 for the illegal types).
u32 pathCommandCoordCount(u8 command);
// Bytes per value of a VGPathDatatype (0 to 3); also the alignment the
// application's data must have.
u32 pathDatatypeSize(i32 datatype);

// Appends `numSegments` commands and their coordinates, read in
// `inputDatatype`; `applyScaleBias` 1 maps them through the path's scale and
// bias (raw data), 0 takes them as user-space values. The input may be the
// path's own arrays (a path appended to itself appends a copy of what it
// held before the call). Either everything is appended, the segments
// analysed and the derived caches dropped, or 0 is returned with the path's
// contents as they were (its arrays may have grown). Counts whose totals do
// not fit the arrays fail like an allocation.
i32 pathAppendSegments(PathObject* path, u32 numSegments, const u8* commands, const void* data, i32 inputDatatype,
                       Context* context, i32 applyScaleBias);

// Rebuilds every PathSegment from the commands and coordinates, and the
// kPathStraightOnly flag. Cached lengths are left alone.
void pathAnalyzeSegments(PathObject* path);

// Replaces the coordinates of segments startIndex to startIndex +
// numSegments - 1 with raw `data` in the path's datatype (scale and bias
// applied, no rounding), then re-analyses. Every segment from startIndex to
// the end loses its cached length, since moving one point moves the start
// of what follows. The range must lie within the path; allocates nothing.
void pathModifyCoords(PathObject* path, u32 startIndex, u32 numSegments, const void* data, Context* context);

// Writes into the scratch path `dst` (datatype F, scale 1, bias 0) the
// absolute, explicit form of `src`: every command absolute, H/V lines as
// lines, smooth curves with their reflected control points, six floats of
// room per command. Returns 0 when memory runs out.
i32 pathNormalize(PathObject* dst, const PathObject* src);
