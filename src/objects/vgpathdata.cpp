/*
 * Takes command bytes and coordinates into a path and turns them into PathSegment records.
 * pathAppendSegments grows the three arrays, copies the commands, and converts the values to
 * user-space floats through the context's coordConvert table. It then runs the analysis and drops
 * the derived caches. The analysis and pathNormalize walk the commands in the same way: a PathWalk
 * carries the current point, the subpath start and the last control point from one command to the
 * next, and a cursor advances through the coordinates by each command's count. pathModifyCoords
 * overwrites values in place and re-analyses them. It must see the same command bytes that laid
 * out the coordinates.
 */
#include "objects/vgpathdata.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <VG/openvg.h>

#include "curves/ellipse_arc.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgpathsegments.h"

namespace {

// By command type (bits 1 to 4 of the byte).
constexpr u8 kCoordCounts[16] = {0, 2, 2, 1, 1, 4, 6, 2, 4, 5, 5, 5, 5, 0, 0, 0};
// By VGPathDatatype.
constexpr u32 kDatatypeSizes[kPathDatatypeCount] = {1, 2, 4, 4};
// The most coordinates one command takes (a cubic).
constexpr u32 kMaxCoordsPerCommand = 6;

// The values pathCommandType extracts from bits 1 to 4. Both switches below branch on them, and
// kCoordCounts is indexed by the same value.
enum CommandType : u32 {
  kCommandClose = 0,
  kCommandMove = 1,
  kCommandLine = 2,
  kCommandHLine = 3,
  kCommandVLine = 4,
  kCommandQuad = 5,
  kCommandCubic = 6,
  kCommandSQuad = 7,
  kCommandSCubic = 8,
  kCommandSCCWArc = 9,
  kCommandSCWArc = 10,
  kCommandLCCWArc = 11,
  kCommandLCWArc = 12,
};

// The four arc types are consecutive, from 9 to 12.
i32 commandIsArc(u32 type) { return type >= kCommandSCCWArc && type <= kCommandLCWArc; }

// 1 when [pointer, pointer + bytes) lies within [base, base + baseBytes):
// compared as addresses, since the pointer usually belongs to another block.
i32 rangeWithin(const void* pointer, size_t bytes, const void* base, size_t baseBytes) {
  if (!pointer || !base) return 0;
  const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  // at - start is only computed once at >= start holds, and the second test compares against the
  // room left rather than adding. This means no sum can wrap. Example: baseBytes 16, offset 12,
  // bytes 8 gives 8 <= 4, so the result is 0.
  return at >= start && at - start <= baseBytes && bytes <= baseBytes - (at - start);
}

// Summed in 64 bits, so a count near 2^32 commands cannot wrap before the caller's UINT32_MAX
// check.
u64 commandsCoordCount(const u8* commands, u32 count) {
  u64 total = 0;
  for (u32 i = 0; i < count; ++i) total += kCoordCounts[pathCommandType(commands[i])];
  return total;
}

// The walk state of the analysis and of the normalisation: the current
// point, the subpath start and the last control point.
struct PathWalk {
  Point2 current;
  Point2 subpathStart;
  // After a move, line, arc or close this equals the current point. The reflection for a following
  // smooth curve is then the current point itself.
  Point2 lastControl;
};

Point2 walkAbsolute(const PathWalk& walk, i32 relative, f32 x, f32 y) {
  return relative ? Point2{walk.current.x + x, walk.current.y + y} : Point2{x, y};
}

// The reflection of the last control point through the current point.
Point2 walkReflected(const PathWalk& walk) {
  // Example: current (10, 10) and lastControl (6, 8) give (14, 12).
  return {2.0f * walk.current.x - walk.lastControl.x, 2.0f * walk.current.y - walk.lastControl.y};
}

// A point of a segment's data: the given values themselves for a relative
// command (so they are stored exactly), else the difference to the start.
Point2 relativeTo(Point2 start, Point2 absolute, i32 relative, f32 x, f32 y) {
  // Subtracting start from a rebuilt absolute point would round. For example, with a start x of
  // 1e6, a relative 0.1 would come back far from 0.1.
  return relative ? Point2{x, y} : Point2{absolute.x - start.x, absolute.y - start.y};
}

void segmentSetPoint(PathSegment* segment, u32 index, Point2 p) {
  segment->data[2 * index] = p.x;
  segment->data[2 * index + 1] = p.y;
}

// Analyses one command with values v into `segment`, advancing the walk.
__attribute__((always_inline)) inline void analyzeCommand(PathSegment* segment, PathWalk* walk, u32 type, i32 relative,
                                                          const f32* v) {
  const Point2 p = walk->current;
  // Records are reused across analyses. The arc flags from a previous kind are cleared here, and
  // only the cached-length mark survives.
  segment->flags &= kSegmentLengthCached;
  segment->startX = p.x;
  segment->startY = p.y;
  // Slots a kind does not use read as 0. For example, a move has no data.
  for (f32& d : segment->data) d = 0.0f;
  switch (type) {
    case kCommandClose:
      segment->kind = kSegmentClose;
      // The stored vector points back to the subpath start, and the walk returns there.
      segmentSetPoint(segment, 0, Point2{walk->subpathStart.x - p.x, walk->subpathStart.y - p.y});
      walk->current = walk->subpathStart;
      walk->lastControl = walk->subpathStart;
      return;
    case kCommandMove: {
      const Point2 to = walkAbsolute(*walk, relative, v[0], v[1]);
      segment->kind = kSegmentMove;
      // A move's record starts at the point moved to, not at the previous current point.
      segment->startX = to.x;
      segment->startY = to.y;
      walk->subpathStart = walk->current = walk->lastControl = to;
      return;
    }
    case kCommandLine:
    case kCommandHLine:
    case kCommandVLine: {
      Point2 end;
      Point2 d;
      if (type == kCommandLine) {
        end = walkAbsolute(*walk, relative, v[0], v[1]);
        d = relativeTo(p, end, relative, v[0], v[1]);
      } else if (type == kCommandHLine) {
        // Only one value is given; the other coordinate stays at the current point's.
        end = Point2{relative ? p.x + v[0] : v[0], p.y};
        d = Point2{relative ? v[0] : end.x - p.x, 0.0f};
      } else {
        end = Point2{p.x, relative ? p.y + v[0] : v[0]};
        d = Point2{0.0f, relative ? v[0] : end.y - p.y};
      }
      segment->kind = kSegmentLine;
      segmentSetPoint(segment, 0, d);
      walk->current = walk->lastControl = end;
      return;
    }
    case kCommandQuad:
    case kCommandSQuad: {
      const int smooth = type == kCommandSQuad;
      // A smooth quad's values hold only its end point, and its control point comes from the
      // reflection.
      const f32* e = smooth ? v : v + 2;
      const Point2 control = smooth ? walkReflected(*walk) : walkAbsolute(*walk, relative, v[0], v[1]);
      const Point2 end = walkAbsolute(*walk, relative, e[0], e[1]);
      segment->kind = kSegmentQuad;
      segmentSetPoint(segment, 0,
                      smooth ? Point2{control.x - p.x, control.y - p.y} : relativeTo(p, control, relative, v[0], v[1]));
      segmentSetPoint(segment, 1, relativeTo(p, end, relative, e[0], e[1]));
      // The quad's control becomes the one a following SQUAD reflects.
      walk->lastControl = control;
      walk->current = end;
      return;
    }
    case kCommandCubic:
    case kCommandSCubic: {
      const int smooth = type == kCommandSCubic;
      const f32* c2v = smooth ? v : v + 2;
      const Point2 control1 = smooth ? walkReflected(*walk) : walkAbsolute(*walk, relative, v[0], v[1]);
      const Point2 control2 = walkAbsolute(*walk, relative, c2v[0], c2v[1]);
      const Point2 end = walkAbsolute(*walk, relative, c2v[2], c2v[3]);
      segment->kind = kSegmentCubic;
      segmentSetPoint(segment, 0,
                      smooth ? Point2{control1.x - p.x, control1.y - p.y}
                             : relativeTo(p, control1, relative, v[0], v[1]));
      segmentSetPoint(segment, 1, relativeTo(p, control2, relative, c2v[0], c2v[1]));
      segmentSetPoint(segment, 2, relativeTo(p, end, relative, c2v[2], c2v[3]));
      // Only the second control point is kept for reflection by a following SCUBIC.
      walk->lastControl = control2;
      walk->current = end;
      return;
    }
    default: {  // the four arcs
      // Arc values are rx, ry, rotation in degrees, and then the end point. The centre form is
      // solved with the start at the origin, matching the start-relative data.
      const Point2 end = walkAbsolute(*walk, relative, v[3], v[4]);
      const Point2 d = relativeTo(p, end, relative, v[3], v[4]);
      const i32 large = type == kCommandLCCWArc || type == kCommandLCWArc;
      const i32 counterClockwise = type == kCommandSCCWArc || type == kCommandLCCWArc;
      EllipseArc arc;
      ellipseArcFromEndpoints(&arc, Point2{0.0f, 0.0f}, d, large, counterClockwise, std::fabs(v[0]), std::fabs(v[1]),
                              v[2] * kRadiansPerDegree);
      segment->kind = kSegmentArc;
      if (counterClockwise) segment->flags |= kSegmentArcCounterClockwise;
      // The arc is degenerate, so only the chord vector is stored, as for a line.
      if (arc.isLine) {
        segment->flags |= kSegmentArcIsLine;
        segmentSetPoint(segment, 0, d);
      } else {
        segmentSetPoint(segment, 0, arc.centre);
        segment->data[2] = arc.rh;
        segment->data[3] = arc.rv;
        segment->data[4] = arc.cosRotation;
        segment->data[5] = arc.sinRotation;
        segment->data[6] = arc.startAngle;
        segment->data[7] = arc.endAngle;
      }
      walk->current = walk->lastControl = end;
      return;
    }
  }
}

// A record as a segment starts before its analysis: no kind, no flags, no
// length measured.
void segmentBlank(PathSegment* segment) {
  *segment = PathSegment{};
  // Value-initialisation would leave the length at 0, which would read as a measured zero. -1
  // marks it as unmeasured.
  segment->length = -1.0f;
}

// Analyses every segment from the commands and coordinates, and sets the
// kPathStraightOnly flag. kFresh 0 keeps the records' cached lengths;
// kFresh 1 is for records never written (a path appended to when empty):
// each is written whole, as segmentBlank then the analysis would leave it.
template <int kFresh>
void analyzeSegments(PathObject* path) {
  PathWalk walk = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
  // Records beyond either array's count are never touched.
  const u32 count = minOf(path->commands.count, path->segments.count);
  const u8* commands = path->commands.items;
  const f32* coords = path->coords.items;
  const u32 coordCount = path->coords.count;
  PathSegment* segments = path->segments.items;
  u32 coordIndex = 0;
  u32 curved = 0;
  u32 i = 0;
  for (; i < count; ++i) {
    const u8 command = commands[i];
    const u32 type = pathCommandType(command);
    PathSegment* segment = &segments[i];
    // An illegal type consumes no coordinates. When not fresh, its record keeps whatever it held.
    if (type > kPathCommandTypeLast) {
      if (kFresh) segmentBlank(segment);
      continue;
    }
    const u32 n = kCoordCounts[type];
    // coordIndex only grows by n when n fits, so the subtraction never wraps.
    if (n > coordCount - coordIndex) break;  // never for a path whose data is whole
    if (kFresh) {
      segment->flags = 0;
      segment->length = -1.0f;
    }
    // Bit 0 of the command byte selects relative values.
    analyzeCommand(segment, &walk, type, command & 1, coords + coordIndex);
    coordIndex += n;
    curved |= segment->kind == kSegmentQuad || segment->kind == kSegmentCubic || segment->kind == kSegmentArc;
  }
  if (kFresh) {
    // Fresh records the loop did not reach are still written, so that none is left uninitialised.
    for (; i < count; ++i) segmentBlank(&segments[i]);
  }
  // The flag is set only when every analysed record is a move, line or close.
  if (!curved)
    path->flags |= kPathStraightOnly;
  else
    path->flags &= ~kPathStraightOnly;
}

// The callers report a failed reserve by returning 0 and keep the path's contents. These marks are
// cleared alongside that.
void pathClearAllocFailures(PathObject* path) {
  path->commands.allocFailed = 0;
  path->coords.allocFailed = 0;
  path->segments.allocFailed = 0;
}

}  // namespace

u32 pathCommandCoordCount(u8 command) { return kCoordCounts[pathCommandType(command)]; }

// The datatype indexes the table unchecked, so it must be 0 to 3.
u32 pathDatatypeSize(i32 datatype) { return kDatatypeSizes[datatype]; }

i32 pathAppendSegments(PathObject* path, u32 numSegments, const u8* commands, const void* data, i32 inputDatatype,
                       Context* context, i32 applyScaleBias) {
  // The old segment count is taken from commands. The append sets the segment and command counts
  // to the same total.
  const u32 oldSegments = path->commands.count;
  const u32 oldCoords = path->coords.count;
  const u64 newCoords = commandsCoordCount(commands, numSegments);
  const u64 segmentTotal = static_cast<u64>(oldSegments) + numSegments;
  const u64 coordTotal = static_cast<u64>(oldCoords) + newCoords;
  // Example: 4294967290 stored coordinates plus 6 new ones exceed 32 bits, so 0 is returned before
  // anything is reserved.
  if (segmentTotal > UINT32_MAX || coordTotal > UINT32_MAX) return 0;

  // Growing moves the path's arrays; when the input is the path's own data,
  // read it from where it is after growing.
  const int ownCommands = rangeWithin(commands, numSegments, path->commands.items, oldSegments);
  const int ownData = rangeWithin(data, newCoords * sizeof(f32), path->coords.items, oldCoords * sizeof(f32));
  const size_t commandsOffset = ownCommands ? static_cast<size_t>(commands - path->commands.items) : 0;
  const size_t dataOffset = ownData ? static_cast<size_t>(static_cast<const f32*>(data) - path->coords.items) : 0;

  const u32 segmentsNeeded = static_cast<u32>(segmentTotal);
  const u32 coordsNeeded = static_cast<u32>(coordTotal);
  // Each array is reserved only when it is short, to the exact total. If a later reserve fails,
  // the earlier arrays stay grown, but no count changes.
  if ((path->segments.capacity < segmentsNeeded && !arrayReserveExact(&path->segments, segmentsNeeded)) ||
      (path->commands.capacity < segmentsNeeded && !arrayReserveExact(&path->commands, segmentsNeeded)) ||
      (path->coords.capacity < coordsNeeded && !arrayReserveExact(&path->coords, coordsNeeded))) {
    pathClearAllocFailures(path);
    return 0;
  }
  // The input is re-pointed into the arrays as they are after growing.
  if (ownCommands) commands = path->commands.items + commandsOffset;
  if (ownData) data = path->coords.items + dataOffset;

  // memmove is used because the source may be the path's own command array.
  if (numSegments > 0) std::memmove(path->commands.items + oldSegments, commands, numSegments);
  // A path that held nothing has every record written whole by its
  // analysis; records added after others start blank and are analysed with
  // the rest.
  const int fresh = oldSegments == 0;
  // Appending to a non-empty path re-analyses every record, so the new ones start blank rather
  // than holding stale data.
  if (!fresh) {
    for (u32 i = oldSegments; i < segmentsNeeded; ++i) segmentBlank(&path->segments.items[i]);
  }
  f32* out = path->coords.items + oldCoords;
  const u32 added = static_cast<u32>(newCoords);
  // Float input with no scale or bias is copied bit for bit.
  if (!applyScaleBias && inputDatatype == VG_PATH_DATATYPE_F) {
    // User-space floats are taken as they are (x 1 + 0 would turn -0 into +0).
    if (added > 0) std::memmove(out, data, static_cast<size_t>(added) * sizeof(f32));
  } else {
    const f32 scale = applyScaleBias ? path->scale : 1.0f;
    const f32 bias = applyScaleBias ? path->bias : 0.0f;
    // The converter is chosen by the input's datatype and writes `added` floats at the end of the
    // old values.
    context->segmentTables->coordConvert[inputDatatype](out, static_cast<const u8*>(data), added, scale, bias);
  }
  // The path's datatype decides the rounding, not the input's. Example: 2.5 becomes 3, and -2.5
  // becomes floor(-2.0) = -2.
  if (path->datatype != VG_PATH_DATATYPE_F) {
    for (u32 i = 0; i < added; ++i) out[i] = std::floor(out[i] + 0.5f);
  }
  // The counts are set before the analysis, which reads them.
  path->commands.count = segmentsNeeded;
  path->segments.count = segmentsNeeded;
  path->coords.count = coordsNeeded;

  if (fresh)
    analyzeSegments<1>(path);
  else
    pathAnalyzeSegments(path);
  // The derived caches are dropped only after the segments are rebuilt. numCoords then follows the
  // new total.
  pathInvalidateDerived(path);
  path->numCoords = path->coords.count;
  return 1;
}

void pathAnalyzeSegments(PathObject* path) { analyzeSegments<0>(path); }

void pathModifyCoords(PathObject* path, u32 startIndex, u32 numSegments, const void* data, Context* context) {
  // The index of the first changed value is the sum of the counts of the commands before
  // startIndex. Example: MOVE and LINE before a CUBIC put it at 4.
  const u64 before = commandsCoordCount(path->commands.items, startIndex);
  const u64 changed = commandsCoordCount(path->commands.items + startIndex, numSegments);
  // A range running past the stored values writes nothing and re-analyses nothing.
  if (before + changed > path->coords.count) return;
  // The path's own datatype is used here, with scale and bias applied.
  context->segmentTables->coordConvert[path->datatype](path->coords.items + before, static_cast<const u8*>(data),
                                                       static_cast<u32>(changed), path->scale, path->bias);
  // A moved point shifts the start of every later segment, so each of their lengths is marked
  // unmeasured.
  for (u32 i = startIndex; i < path->segments.count; ++i) path->segments.items[i].flags &= ~kSegmentLengthCached;
  pathAnalyzeSegments(path);
  pathInvalidateDerived(path);
}

i32 pathNormalize(PathObject* dst, const PathObject* src) {
  const u32 count = src->commands.count;
  size_t coordRoom;
  // Six values per command is the most any command takes, so no further check is needed while
  // writing.
  if (!sizeMulChecked(count, kMaxCoordsPerCommand, &coordRoom) || coordRoom > UINT32_MAX) return 0;
  // The reserves are made whatever the current capacity is. A failure leaves dst's counts
  // unchanged.
  if (!arrayReserveExact(&dst->commands, count) || !arrayReserveExact(&dst->coords, static_cast<u32>(coordRoom))) {
    pathClearAllocFailures(dst);
    return 0;
  }
  PathWalk walk = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
  const f32* v = src->coords.items;
  f32* out = dst->coords.items;
  u32 written = 0;
  u32 read = 0;
  for (u32 i = 0; i < count; ++i) {
    const u8 command = src->commands.items[i];
    const u32 type = pathCommandType(command);
    const i32 relative = command & 1;
    const u32 n = kCoordCounts[type];
    // Commands whose values ran out stop the walk.
    if (n > src->coords.count - read) break;
    const f32* a = v + read;
    read += n;
    auto emit = [&](Point2 p) {
      out[written++] = p.x;
      out[written++] = p.y;
    };
    u8 normalised;
    switch (type) {
      case kCommandClose:
        // A close has no values; the walk simply returns to the subpath start.
        normalised = VG_CLOSE_PATH;
        walk.current = walk.lastControl = walk.subpathStart;
        break;
      case kCommandMove: {
        const Point2 to = walkAbsolute(walk, relative, a[0], a[1]);
        normalised = VG_MOVE_TO_ABS;
        emit(to);
        walk.subpathStart = walk.current = walk.lastControl = to;
        break;
      }
      case kCommandLine:
      case kCommandHLine:
      case kCommandVLine: {
        Point2 end = walk.current;
        if (type == kCommandLine) end = walkAbsolute(walk, relative, a[0], a[1]);
        // H and V lines keep the other coordinate of the current point, and then become full
        // lines.
        if (type == kCommandHLine) end.x = relative ? walk.current.x + a[0] : a[0];
        if (type == kCommandVLine) end.y = relative ? walk.current.y + a[0] : a[0];
        normalised = VG_LINE_TO_ABS;
        emit(end);
        walk.current = walk.lastControl = end;
        break;
      }
      case kCommandQuad:
      case kCommandSQuad: {
        const int smooth = type == kCommandSQuad;
        const f32* e = smooth ? a : a + 2;
        const Point2 control = smooth ? walkReflected(walk) : walkAbsolute(walk, relative, a[0], a[1]);
        const Point2 end = walkAbsolute(walk, relative, e[0], e[1]);
        normalised = VG_QUAD_TO_ABS;
        emit(control);
        emit(end);
        walk.lastControl = control;
        walk.current = end;
        break;
      }
      case kCommandCubic:
      case kCommandSCubic: {
        const int smooth = type == kCommandSCubic;
        const f32* c2 = smooth ? a : a + 2;
        const Point2 control1 = smooth ? walkReflected(walk) : walkAbsolute(walk, relative, a[0], a[1]);
        const Point2 control2 = walkAbsolute(walk, relative, c2[0], c2[1]);
        const Point2 end = walkAbsolute(walk, relative, c2[2], c2[3]);
        normalised = VG_CUBIC_TO_ABS;
        emit(control1);
        emit(control2);
        emit(end);
        walk.lastControl = control2;
        walk.current = end;
        break;
      }
      default:
        if (commandIsArc(type)) {
          const Point2 end = walkAbsolute(walk, relative, a[3], a[4]);
          // type << 1 is the same arc with the relative bit clear. Radii and rotation are copied
          // unchanged, and only the end point is made absolute.
          normalised = static_cast<u8>(type << 1);
          out[written++] = a[0];
          out[written++] = a[1];
          out[written++] = a[2];
          emit(end);
          walk.current = walk.lastControl = end;
        } else {
          normalised = command;  // an illegal type is never stored
        }
        break;
    }
    dst->commands.items[i] = normalised;
  }
  dst->commands.count = count;
  // written is at most six per command, so it stays within the room reserved above.
  dst->coords.count = written;
  dst->numCoords = written;
  return 1;
}
