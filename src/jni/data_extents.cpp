#include "jni/data_extents.h"

namespace {

// Bits per pixel of the fifteen base formats (bits 0 to 3 of a format).
constexpr i32 kBaseFormatBits[15] = {32, 32, 32, 16, 16, 16, 8, 32, 32, 32, 8, 8, 1, 1, 4};

// Coordinates per command type (bits 1 to 4 of a command): close, move,
// line, horizontal and vertical line, quadratic, cubic, their smooth forms,
// the four arcs.
constexpr i32 kCommandCoordinates[13] = {0, 2, 2, 1, 1, 4, 6, 2, 4, 5, 5, 5, 5};

}  // namespace

i32 imageFormatBits(i32 format) {
  // Bits 6 and 7 choose the channel order; no other bit may be set.
  if (format & ~0xCF) return 0;
  const i32 base = format & 15;
  const i32 order = format & 0xC0;
  if (base == 15) return 0;
  // Only colour formats of four channels, and 565 in BGR order, come in the
  // other channel orders.
  if (order != 0) {
    const i32 fourChannels = base <= 2 || base == 4 || base == 5 || (base >= 7 && base <= 9);
    if (!fourChannels && !(base == 3 && order == 0x80)) return 0;
  }
  return kBaseFormatBits[base];
}

ByteExtent imageDataExtent(i32 format, i32 stride, i32 width, i32 height) {
  const i64 bits = imageFormatBits(format);
  if (bits == 0 || width <= 0 || height <= 0) return {0, 0};
  const i64 rowBytes = (static_cast<i64>(width) * bits + 7) / 8;
  const i64 lastRow = static_cast<i64>(height - 1) * stride;
  // The rows run from the first row to the last, which lies before it when
  // the stride is negative.
  return {lastRow < 0 ? lastRow : 0, (lastRow > 0 ? lastRow : 0) + rowBytes};
}

i32 pathCommandCoordinates(u8 command) {
  // The library reads bits 1 to 4 only; bit 0 tells absolute from relative.
  const u32 type = (command >> 1) & 15u;
  return type < 13 ? kCommandCoordinates[type] : -1;
}

i32 pathCommandsCoordinates(const jbyte* commands, i32 count, i64* coordinates) {
  i64 total = 0;
  for (i32 i = 0; i < count; ++i) {
    const i32 n = pathCommandCoordinates(static_cast<u8>(commands[i]));
    if (n < 0) return 0;
    total += n;
  }
  *coordinates = total;
  return 1;
}

i64 pathCoordinateBytes(VGPath path) {
  vgGetPathCapabilities(path);
  // A path answers 1 for each scalar parameter; anything else answers 0.
  if (vgGetParameterVectorSize(path, VG_PATH_DATATYPE) != 1) return 0;
  switch (vgGetParameteri(path, VG_PATH_DATATYPE)) {
    case VG_PATH_DATATYPE_S_8:
      return 1;
    case VG_PATH_DATATYPE_S_16:
      return 2;
    case VG_PATH_DATATYPE_S_32:
    case VG_PATH_DATATYPE_F:
      return 4;
    default:
      return 0;
  }
}

i64 pathModifiedCoordinatesBound(VGPath path, i32 startIndex, i32 numSegments) {
  // Only the whole path's coordinate count can be asked for: no entry
  // point tells the commands of a path, so the count for part of it is
  // bounded by the longest command and by the whole.
  if (startIndex < 0 || numSegments <= 0) return 0;
  const i64 segments = vgGetParameteri(path, VG_PATH_NUM_SEGMENTS);
  const i64 coordinates = vgGetParameteri(path, VG_PATH_NUM_COORDS);
  if (static_cast<i64>(startIndex) + numSegments > segments) return 0;
  if (startIndex == 0 && numSegments == segments) return coordinates;
  const i64 longest = static_cast<i64>(numSegments) * 6;
  return longest < coordinates ? longest : coordinates;
}
