// Path transformation and interpolation: the mapped commands written into
// the path scratch, the blend of two normalised paths, each appended once.
#include "objects/vgpathtransform.h"

#include <cmath>

#include <VG/openvg.h>

#include "curves/ellipse_arc.h"
#include "objects/vgcontext.h"
#include "objects/vgpathdata.h"

namespace {

// The most floats one command writes (a cubic).
constexpr u32 kTransformFloatsPerCommand = 6;
constexpr f32 kDegreesPerRadian = 57.29578f;
// Radii scaled up to span their chord are written this much shorter than
// the mapped half ellipse (1 - 2^-10), so that reading them back scales them
// up again rather than taking them as fitting.
constexpr f32 kArcRadiusShortening = 0.9990234375f;

// The segment of a command byte (bits 1 to 4), as a VGPathSegment.
u32 commandSegment(u8 command) { return command & 0x1Eu; }

i32 segmentIsArc(u32 segment) { return segment >= VG_SCCWARC_TO && segment <= VG_LCWARC_TO; }

// The affine part of a row-major 3x3 matrix.
Point2 mapPoint(const f32 m[9], Point2 p) { return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]}; }

// The arc segment of the given size and direction.
u32 arcSegment(i32 large, i32 counterClockwise) {
  if (large) return counterClockwise ? VG_LCCWARC_TO : VG_LCWARC_TO;
  return counterClockwise ? VG_SCCWARC_TO : VG_SCWARC_TO;
}

// Writes the mapped arc of values v (rh, rv, rotation in degrees, end) that
// starts at `from` (the current point, or the origin for a relative
// command) through `map` into out[0..4]; returns its direction.
i32 transformArc(f32* out, const f32* v, u32 segment, Point2 from, const f32 map[9]) {
  const i32 large = segment == VG_LCCWARC_TO || segment == VG_LCWARC_TO;
  const i32 counterClockwise = segment == VG_SCCWARC_TO || segment == VG_LCCWARC_TO;
  const Point2 to = {v[3], v[4]};
  const f32 rh = std::fabs(v[0]);
  EllipseArc arc;
  ellipseArcFromEndpoints(&arc, from, to, large, counterClockwise, rh, std::fabs(v[1]), v[2] * kRadiansPerDegree);
  // Radii too short for the chord were scaled up to the half ellipse that
  // just spans it. Written as they are, the reader would rebuild that half
  // ellipse from radii that fit the chord only to rounding, where a radius a
  // unit in the last place off moves the centre by the square root of it.
  // Radii kept a little short of the chord are scaled up by the reader to
  // the exact half ellipse of the mapped end points instead.
  const f32 shorten = arc.rh > rh && arc.rh > 0.0f ? rh / arc.rh * kArcRadiusShortening : 1.0f;
  ellipseArcTransform(&arc, map, &arc);
  // The end point is the given one mapped, never the mapped ellipse's point
  // at its end angle: that one carries the rounding of the ellipse's
  // rebuilding, and every relative command after it would inherit it.
  const Point2 end = mapPoint(map, to);
  out[0] = arc.rh * shorten;
  out[1] = arc.rv * shorten;
  out[2] = arc.rotation * kDegreesPerRadian;
  out[3] = end.x;
  out[4] = end.y;
  const i32 curved = !arc.isLine && arc.rh > 0.0f && arc.rv > 0.0f;
  if (curved) return arc.counterClockwise;
  // A line or an empty arc has no turning of its own: a mirroring matrix
  // still turns its command around, as it does every other arc's.
  const double determinant = static_cast<double>(map[0]) * map[4] - static_cast<double>(map[1]) * map[3];
  return determinant < 0.0 ? !counterClockwise : counterClockwise;
}

}  // namespace

i32 pathTransformInto(PathObject* dst, const PathObject* src, Context* context) {
  const u32 count = src->commands.count;
  if (count == 0) return 1;
  PathScratch* scratch = &context->pathScratch;
  size_t floats;
  if (!sizeMulChecked(count, kTransformFloatsPerCommand, &floats) ||
      !pathScratchReserve(scratch, &scratch->coordsF, count, floats))
    return 0;

  const f32* m = context->matrices[kMatrixPathUserToSurface];
  // Relative values are offsets: they see the matrix without its translation.
  const f32 linear[9] = {m[0], m[1], 0.0f, m[3], m[4], 0.0f, 0.0f, 0.0f, 1.0f};
  u8* commands = scratch->commands.items;
  f32* out = scratch->coordsF.items;
  u32 written = 0;
  u32 read = 0;
  // The current point and the subpath start, in untransformed user space.
  Point2 p = {0.0f, 0.0f};
  Point2 s = {0.0f, 0.0f};
  u32 i = 0;
  for (; i < count; ++i) {
    const u8 command = src->commands.items[i];
    const u32 segment = commandSegment(command);
    const i32 relative = command & 1;
    const u32 n = pathCommandCoordCount(command);
    if (n > src->coords.count - read) break;  // never for a path whose data is whole
    const f32* v = src->coords.items + read;
    read += n;
    const f32* map = relative ? linear : m;
    auto emit = [&](Point2 q) {
      const Point2 mapped = mapPoint(map, q);
      out[written++] = mapped.x;
      out[written++] = mapped.y;
    };
    // Moves the current point to the command's last point, (x, y).
    auto advance = [&](f32 x, f32 y) { p = relative ? Point2{p.x + x, p.y + y} : Point2{x, y}; };
    u8 outCommand = command;
    switch (segment) {
      case VG_CLOSE_PATH:
        p = s;
        break;
      case VG_MOVE_TO:
      case VG_LINE_TO:
      case VG_SQUAD_TO:
        emit({v[0], v[1]});
        advance(v[0], v[1]);
        if (segment == VG_MOVE_TO) s = p;
        break;
      case VG_HLINE_TO:
        // A horizontal line is only horizontal before the mapping.
        outCommand = static_cast<u8>(VG_LINE_TO | relative);
        emit(relative ? Point2{v[0], 0.0f} : Point2{v[0], p.y});
        p.x = relative ? p.x + v[0] : v[0];
        break;
      case VG_VLINE_TO:
        outCommand = static_cast<u8>(VG_LINE_TO | relative);
        emit(relative ? Point2{0.0f, v[0]} : Point2{p.x, v[0]});
        p.y = relative ? p.y + v[0] : v[0];
        break;
      case VG_QUAD_TO:
      case VG_SCUBIC_TO:
      case VG_CUBIC_TO:
        for (u32 k = 0; k < n; k += 2) emit({v[k], v[k + 1]});
        advance(v[n - 2], v[n - 1]);
        break;
      default:
        if (segmentIsArc(segment)) {
          const i32 large = segment == VG_LCCWARC_TO || segment == VG_LCWARC_TO;
          const Point2 from = relative ? Point2{0.0f, 0.0f} : p;
          const i32 counterClockwise = transformArc(out + written, v, segment, from, map);
          written += n;
          // The size and the relative bit stay; bits 5 to 7 are kept.
          outCommand = static_cast<u8>((command & 0xE1u) | arcSegment(large, counterClockwise));
          advance(v[3], v[4]);
        }
        break;
    }
    commands[i] = outCommand;
  }
  scratch->commands.count = i;
  scratch->coordsF.count = written;
  return pathAppendSegments(dst, i, commands, out, VG_PATH_DATATYPE_F, context, 0);
}

namespace {

// A path for the normalised copy of `source`, never registered under a
// handle.
i32 interpolationScratchInit(PathObject* scratch) {
  return pathInit(scratch, VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 0, 0, kPathCapabilityMask, 1.0f, 0.0f);
}

// 1 when the normalised commands match; the arcs of the blend are then the
// start's below 0.5 and the end's from 0.5 on, written into `start`.
i32 interpolationCommandsMatch(PathObject* start, const PathObject* end, f32 amount) {
  if (start->commands.count != end->commands.count) return 0;
  for (u32 i = 0; i < start->commands.count; ++i) {
    const u8 a = start->commands.items[i];
    const u8 b = end->commands.items[i];
    if (segmentIsArc(commandSegment(a))) {
      if (!segmentIsArc(commandSegment(b))) return 0;
    } else if (a != b) {
      return 0;
    }
  }
  if (amount >= 0.5f) {
    for (u32 i = 0; i < start->commands.count; ++i) start->commands.items[i] = end->commands.items[i];
  }
  return 1;
}

}  // namespace

i32 pathInterpolateInto(i32* compatible, PathObject* dst, const PathObject* start, const PathObject* end,
                        Context* context, f32 amount) {
  *compatible = 0;
  if (start->commands.count == 0 || end->commands.count == 0) {
    *compatible = start->commands.count == 0 && end->commands.count == 0;
    return 1;
  }
  PathObject from;
  PathObject to;
  if (!interpolationScratchInit(&from)) return 0;
  if (!interpolationScratchInit(&to)) {
    pathFreeArrays(&from);
    return 0;
  }
  i32 done = pathNormalize(&from, start) && pathNormalize(&to, end);
  if (done && interpolationCommandsMatch(&from, &to, amount)) {
    // Matching commands take the same number of values.
    f32* blend = from.coords.items;
    const f32* target = to.coords.items;
    const f32 keep = 1.0f - amount;
    for (u32 k = 0; k < from.coords.count; ++k) blend[k] = target[k] * amount + blend[k] * keep;
    done = pathAppendSegments(dst, from.commands.count, from.commands.items, blend, VG_PATH_DATATYPE_F, context, 0);
    *compatible = done;
  }
  pathFreeArrays(&from);
  pathFreeArrays(&to);
  return done;
}
