// How much untyped data a call reaches, worked out from its arguments before
// anything is pinned: the rows of a pixel rectangle, the coordinates of path
// segment commands.
#pragma once

#include <VG/openvg.h>

#include "jni/array_pins.h"
#include "utils/numeric.h"

// Bits per pixel of an image format, 0 for a value that names no format
// (which the library refuses before reading any data).
i32 imageFormatBits(i32 format);

// The bytes of a width x height rectangle of format pixels whose first row
// starts at the data pointer and whose rows lie stride bytes apart (the
// stride may be negative). Empty when the library refuses the rectangle
// before reading (no rectangle, no format).
ByteExtent imageDataExtent(i32 format, i32 stride, i32 width, i32 height);

// The coordinates of one segment command, -1 for a command the library does
// not know.
i32 pathCommandCoordinates(u8 command);

// The coordinates of count commands into *coordinates; 0 when one of them is
// unknown.
i32 pathCommandsCoordinates(const jbyte* commands, i32 count, i64* coordinates);

// The bytes one coordinate takes in the path's datatype, 0 when path is no
// path of the current context (the library then reads no data). Asks the
// library through vgGetPathCapabilities first, so that a handle that names
// no path records the same error the data call would.
i64 pathCoordinateBytes(VGPath path);

// The most coordinates vgModifyPathCoords can read for numSegments segments
// from startIndex: 0 when the library refuses the range, the path's
// coordinate count when the range is the whole path, otherwise six per
// segment but never more than the path holds.
i64 pathModifiedCoordinatesBound(VGPath path, i32 startIndex, i32 numSegments);
