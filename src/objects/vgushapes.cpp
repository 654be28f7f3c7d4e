// The VGU shape builders.
#include "objects/vgushapes.h"

#include <cmath>
#include <type_traits>

#include <VG/openvg.h>
#include <VG/vgu.h>

#include "geometry/point.h"
#include "objects/path_scratch.h"
#include "objects/vgcontext.h"
#include "objects/vgpath.h"
#include "objects/vgpathdata.h"

namespace {

// The most values a fixed-size shape (the rounded rectangle) has.
constexpr u32 kShapeMaxValues = 26;

// A computed value as stored in a coordinate array of type T.
template <typename T>
T coordAs(f32 value) {
  if constexpr (std::is_floating_point_v<T>) {
    return value;
  } else {
    // Narrower integers keep the low bits of the 32-bit value (modular).
    return static_cast<T>(vguCoordToInt32(value));
  }
}

// The scratch coordinate array of each stored type.
template <typename T>
GrowableArray<T>* scratchCoords(PathScratch* scratch);
template <>
GrowableArray<i8>* scratchCoords<i8>(PathScratch* scratch) {
  return &scratch->coordsS8;
}
template <>
GrowableArray<i16>* scratchCoords<i16>(PathScratch* scratch) {
  return &scratch->coordsS16;
}
template <>
GrowableArray<i32>* scratchCoords<i32>(PathScratch* scratch) {
  return &scratch->coordsS32;
}
template <>
GrowableArray<f32>* scratchCoords<f32>(PathScratch* scratch) {
  return &scratch->coordsF;
}

// Calls build.template operator()<T>() with T the stored type of a path
// datatype.
template <typename Build>
i32 withStoredType(i32 datatype, Build&& build) {
  switch (datatype) {
    case VG_PATH_DATATYPE_S_8:
      return build.template operator()<i8>();
    case VG_PATH_DATATYPE_S_16:
      return build.template operator()<i16>();
    case VG_PATH_DATATYPE_S_32:
      return build.template operator()<i32>();
    default:
      return build.template operator()<f32>();
  }
}

// A shape of at most kShapeMaxValues values: converted in a local buffer and
// appended in one go.
i32 shapeAppend(PathObject* path, Context* context, const u8* commands, u32 commandCount, const f32* values,
                u32 valueCount) {
  return withStoredType(path->datatype, [&]<typename T>() -> i32 {
    T stored[kShapeMaxValues];
    for (u32 i = 0; i < valueCount; ++i) stored[i] = coordAs<T>(values[i]);
    return pathAppendSegments(path, commandCount, commands, stored, path->datatype, context, 0);
  });
}

// Empties both scratch arrays' failure flags; 1 when either was set.
template <typename T>
i32 scratchTakeFailure(GrowableArray<u8>* commands, GrowableArray<T>* coords) {
  const i32 failed = commands->allocFailed || coords->allocFailed;
  commands->allocFailed = 0;
  coords->allocFailed = 0;
  return failed;
}

template <typename T>
i32 polygonAppendAs(PathObject* path, Context* context, const f32* points, size_t count, i32 closed) {
  PathScratch* scratch = &context->pathScratch;
  pathScratchReset(scratch);
  GrowableArray<u8>* commands = &scratch->commands;
  GrowableArray<T>* coords = scratchCoords<T>(scratch);
  size_t commandCount;
  size_t valueCount;
  if (!sizeAddChecked(count, closed == 1 ? 1 : 0, &commandCount) || !sizeMulChecked(count, 2, &valueCount) ||
      !pathScratchReserve(scratch, coords, commandCount, valueCount))
    return 0;
  commands->items[0] = VG_MOVE_TO_ABS;
  for (size_t i = 1; i < count; ++i) commands->items[i] = VG_LINE_TO_ABS;
  if (commandCount > count) commands->items[count] = VG_CLOSE_PATH;
  for (size_t i = 0; i < valueCount; ++i) coords->items[i] = coordAs<T>(points[i]);
  commands->count = static_cast<u32>(commandCount);
  coords->count = static_cast<u32>(valueCount);
  return pathAppendSegments(path, commands->count, commands->items, coords->items, path->datatype, context, 0);
}

template <typename T>
i32 arcAppendAs(PathObject* path, i32 arcType, Context* context, f32 x, f32 y, f32 width, f32 height, f32 startAngle,
                f32 angleExtent) {
  PathScratch* scratch = &context->pathScratch;
  pathScratchReset(scratch);
  GrowableArray<u8>* commands = &scratch->commands;
  GrowableArray<T>* coords = scratchCoords<T>(scratch);
  const f32 rh = width * 0.5f;
  const f32 rv = height * 0.5f;
  // A failed growth is remembered in the array's flag; building goes on
  // without the value and the flag is read once at the end.
  const auto put = [coords](f32 value) { arrayAppend(coords, coordAs<T>(value)); };
  const auto putPointAt = [&](f32 degrees) {
    const f32 radians = degrees * kRadiansPerDegree;
    put(x + std::cos(radians) * rh);
    put(y + std::sin(radians) * rv);
  };
  const auto putPiece = [&](u8 command, f32 degrees) {
    arrayAppend(commands, command);
    put(rh);
    put(rv);
    put(0.0f);
    putPointAt(degrees);
  };

  arrayAppend(commands, static_cast<u8>(VG_MOVE_TO_ABS));
  putPointAt(startAngle);
  const f32 extent = clampTo(angleExtent, -kVguArcMaxExtent, kVguArcMaxExtent);
  const f32 end = startAngle + extent;
  const i32 counterClockwise = extent > 0.0f;
  const u8 command = static_cast<u8>(counterClockwise ? VG_SCCWARC_TO_ABS : VG_SCWARC_TO_ABS);
  const f32 step = counterClockwise ? 180.0f : -180.0f;
  // Far from zero, adding half a turn no longer moves the angle by half a
  // turn (floats there are 256 or more apart, or the sum stops changing):
  // the pieces end there and the last one takes the rest.
  f32 previous = startAngle;
  f32 boundary = startAngle + step;
  while (std::fabs((boundary - previous) - step) < 1.0f && (counterClockwise ? end > boundary : end < boundary) &&
         !commands->allocFailed && !coords->allocFailed) {
    putPiece(command, boundary);
    previous = boundary;
    boundary += step;
  }
  putPiece(command, end);
  if (arcType == VGU_ARC_PIE) {
    arrayAppend(commands, static_cast<u8>(VG_LINE_TO_ABS));
    put(x);
    put(y);
  }
  if (arcType == VGU_ARC_PIE || arcType == VGU_ARC_CHORD) arrayAppend(commands, static_cast<u8>(VG_CLOSE_PATH));
  if (scratchTakeFailure(commands, coords)) return 0;
  return pathAppendSegments(path, commands->count, commands->items, coords->items, path->datatype, context, 0);
}

}  // namespace

i32 vguCoordToInt32(f32 value) {
  // NaN fails both comparisons.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return floatToInt32(value);
}

i32 vguLineAppend(PathObject* path, Context* context, f32 x0, f32 y0, f32 x1, f32 y1) {
  static const u8 kCommands[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS};
  const f32 values[] = {x0, y0, x1, y1};
  return shapeAppend(path, context, kCommands, 2, values, 4);
}

i32 vguPolygonAppend(PathObject* path, Context* context, const f32* points, size_t count, i32 closed) {
  return withStoredType(path->datatype,
                        [&]<typename T>() -> i32 { return polygonAppendAs<T>(path, context, points, count, closed); });
}

i32 vguRectAppend(PathObject* path, Context* context, f32 x, f32 y, f32 width, f32 height) {
  static const u8 kCommands[] = {VG_MOVE_TO_ABS, VG_HLINE_TO_REL, VG_VLINE_TO_REL, VG_HLINE_TO_REL, VG_CLOSE_PATH};
  const f32 values[] = {x, y, width, height, -width};
  return shapeAppend(path, context, kCommands, 5, values, 5);
}

i32 vguRoundRectAppend(PathObject* path, Context* context, f32 x, f32 y, f32 width, f32 height, f32 arcWidth,
                       f32 arcHeight) {
  static const u8 kCommands[] = {VG_MOVE_TO_ABS,    VG_HLINE_TO_REL, VG_SCCWARC_TO_REL, VG_VLINE_TO_REL,
                                 VG_SCCWARC_TO_REL, VG_HLINE_TO_REL, VG_SCCWARC_TO_REL, VG_VLINE_TO_REL,
                                 VG_SCCWARC_TO_REL, VG_CLOSE_PATH};
  const f32 aw = clampTo(arcWidth, 0.0f, width);
  const f32 ah = clampTo(arcHeight, 0.0f, height);
  const f32 u = aw * 0.5f;
  const f32 v = ah * 0.5f;
  // clang-format off
  const f32 values[kShapeMaxValues] = {
      x + u, y,                  // on the bottom edge
      width - aw,                // bottom edge
      u, v, 0.0f, u, v,          // lower right corner
      height - ah,               // right edge
      u, v, 0.0f, -u, v,         // upper right corner
      aw - width,                // top edge
      u, v, 0.0f, -u, -v,        // upper left corner
      ah - height,               // left edge
      u, v, 0.0f, u, -v};        // lower left corner
  // clang-format on
  return shapeAppend(path, context, kCommands, 10, values, kShapeMaxValues);
}

i32 vguEllipseAppend(PathObject* path, Context* context, f32 cx, f32 cy, f32 width, f32 height) {
  static const u8 kCommands[] = {VG_MOVE_TO_ABS, VG_SCCWARC_TO_REL, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH};
  const f32 rh = width * 0.5f;
  const f32 rv = height * 0.5f;
  const f32 values[] = {cx + rh, cy, rh, rv, 0.0f, -width, 0.0f, rh, rv, 0.0f, cx + rh, cy};
  return shapeAppend(path, context, kCommands, 4, values, 12);
}

i32 vguArcAppend(PathObject* path, i32 arcType, Context* context, f32 x, f32 y, f32 width, f32 height, f32 startAngle,
                 f32 angleExtent) {
  return withStoredType(path->datatype, [&]<typename T>() -> i32 {
    return arcAppendAs<T>(path, arcType, context, x, y, width, height, startAngle, angleExtent);
  });
}
