// The Java binding's own knowledge of how much data a call reaches: the
// formats' bits per pixel and the commands' coordinate counts must be the
// library's, the pixel rectangles must reach exactly their rows, and the
// bound for modified path coordinates must never be below what the library
// reads.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <climits>
#include <vector>

#include "jni/data_extents.h"
#include "objects/vgpathdata.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

// Sweeps every format from -2 to 0x1FF plus the ends of the int range and a few larger values, so
// formats that pixelFormatDescriptor knows and formats it rejects are both covered; a rejected
// format must give 0 bits.
TEST(JniDataExtents, FormatBitsAreTheLibrarys) {
  std::vector<i32> formats;
  for (i32 f = -2; f <= 0x1FF; ++f) formats.push_back(f);
  for (i32 f : {0x10C1, 0x100, 0x4001, INT_MAX, INT_MIN, INT_MIN | 1}) formats.push_back(f);
  for (i32 format : formats) {
    const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
    EXPECT_EQ(imageFormatBits(format), d ? static_cast<i32>(d->bitsPerPixel) : 0) << "format " << format;
  }
}

// Each of the 256 byte values is tried: a command whose type lies past kPathCommandTypeLast must
// give -1, and every other must give the library's own count.
TEST(JniDataExtents, CommandCoordinatesAreTheLibrarys) {
  for (i32 command = 0; command < 256; ++command) {
    const u8 c = static_cast<u8>(command);
    if (pathCommandType(c) > kPathCommandTypeLast)
      EXPECT_EQ(pathCommandCoordinates(c), -1) << "command " << command;
    else
      EXPECT_EQ(pathCommandCoordinates(c), static_cast<i32>(pathCommandCoordCount(c))) << "command " << command;
  }
}

// The expected answer for a list of commands: known is the flag that pathCommandsCoordinates
// returns, and coordinates is compared only when known is nonzero.
struct CommandsRow {
  const char* name;
  std::vector<jbyte> commands;
  i32 known;
  i64 coordinates;
};

const CommandsRow kCommandsRows[] = {
    {"none", {}, 1, 0},
    {"move_line_close", {VG_MOVE_TO_ABS, VG_LINE_TO_REL, VG_CLOSE_PATH}, 1, 4},
    {"every_kind",
     {VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_REL, VG_QUAD_TO_ABS, VG_CUBIC_TO_ABS, VG_SQUAD_TO_REL,
      VG_SCUBIC_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCWARC_TO_REL, VG_LCCWARC_TO_ABS, VG_LCWARC_TO_REL},
     1,
     2 + 1 + 1 + 4 + 6 + 2 + 4 + 5 * 4},
    // The library reads bits 1 to 4 only: the high bits change nothing.
    {"high_bits_ignored",
     {static_cast<jbyte>(0x80 | VG_CUBIC_TO_ABS), static_cast<jbyte>(0xE0 | VG_MOVE_TO_REL)},
     1,
     8},
    {"unknown_last", {VG_MOVE_TO_ABS, 26}, 0, 0},
    {"unknown_first", {static_cast<jbyte>(0x1F), VG_LINE_TO_ABS}, 0, 0},
};

class JniCommandsTest : public RowTest<CommandsRow> {};

ROW_TEST(JniCommandsTest, CountsTheCoordinates) {
  const CommandsRow& row = GetParam();
  // Starts at -1, so a known answer that never writes the count fails the check.
  i64 coordinates = -1;
  const i32 known = pathCommandsCoordinates(row.commands.data(), static_cast<i32>(row.commands.size()), &coordinates);
  EXPECT_EQ(known, row.known);
  if (row.known) {
    EXPECT_EQ(coordinates, row.coordinates);
  }
}
INSTANTIATE_ROWS(Commands, JniCommandsTest, kCommandsRows);

// low and high are byte offsets from the start of the data: the first byte the rectangle reaches
// and one past the last. A negative stride puts the earlier rows below zero.
struct RectangleRow {
  const char* name;
  i32 format, stride, width, height;
  i64 low, high;
};

// padded_rows ends at 2 * 20 + 4 * 4 = 56, and backwards_rows starts at 2 * -16 = -32.
// bits_rounded_up packs 9 bits into 2 bytes per row, so it ends at 2 * 2 + 2 = 6. A zero width, a
// negative height or an unknown format reaches nothing. The two largest rows need 64-bit
// arithmetic.
const RectangleRow kRectangleRows[] = {
    {"packed_words", VG_sRGBA_8888, 16, 4, 2, 0, 32},
    {"padded_rows", VG_sRGBA_8888, 20, 4, 3, 0, 56},
    {"backwards_rows", VG_sRGBA_8888, -16, 4, 3, -32, 16},
    {"one_row_backwards", VG_sRGBA_8888, -16, 4, 1, 0, 16},
    {"same_row_over_again", VG_sRGB_565, 0, 3, 5, 0, 6},
    {"rows_closer_than_their_width", VG_sRGBA_8888, 4, 4, 3, 0, 24},
    {"bits_rounded_up", VG_BW_1, 2, 9, 3, 0, 6},
    {"nibbles_rounded_up", VG_A_4, 3, 5, 2, 0, 6},
    {"bytes", VG_A_8, 7, 7, 2, 0, 14},
    {"bgr_565", VG_sBGR_565, 8, 4, 2, 0, 16},
    {"no_width", VG_sRGBA_8888, 16, 0, 2, 0, 0},
    {"no_height", VG_sRGBA_8888, 16, 4, -1, 0, 0},
    {"no_format", 0x43, 16, 4, 2, 0, 0},
    {"largest_rectangle", VG_sRGBA_8888, INT_MAX, INT_MAX, INT_MAX, 0,
     static_cast<i64>(INT_MAX - 1) * INT_MAX + static_cast<i64>(INT_MAX) * 4},
    {"largest_backwards", VG_sRGBA_8888, INT_MIN, 1, INT_MAX, static_cast<i64>(INT_MAX - 1) * INT_MIN, 4},
};

class JniRectangleTest : public RowTest<RectangleRow> {};

ROW_TEST(JniRectangleTest, ReachesItsRows) {
  const RectangleRow& row = GetParam();
  const ByteExtent extent = imageDataExtent(row.format, row.stride, row.width, row.height);
  EXPECT_EQ(extent.low, row.low);
  EXPECT_EQ(extent.high, row.high);
}
INSTANTIATE_ROWS(Rectangles, JniRectangleTest, kRectangleRows);

// Paths in a current context, as the binding meets them.
class JniPathExtentsTest : public CurrentContextTest {};

// S_32 and F both take 4 bytes. Each path is created and destroyed in turn, and the query must
// leave no error.
TEST_F(JniPathExtentsTest, CoordinateBytesFollowTheDatatype) {
  const struct {
    VGPathDatatype datatype;
    i64 bytes;
  } rows[] = {
      {VG_PATH_DATATYPE_S_8, 1}, {VG_PATH_DATATYPE_S_16, 2}, {VG_PATH_DATATYPE_S_32, 4}, {VG_PATH_DATATYPE_F, 4}};
  for (const auto& row : rows) {
    VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, row.datatype, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
    EXPECT_EQ(pathCoordinateBytes(path), row.bytes) << "datatype " << row.datatype;
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyPath(path);
  }
}

// Asking about a handle that is no path records what the data call itself
// records for it, and answers that no data is read.
TEST_F(JniPathExtentsTest, NoPathRecordsTheDataCallsError) {
  VGPaint paint = vgCreatePaint();
  VGPath destroyed = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, 0);
  vgDestroyPath(destroyed);
  const VGHandle handles[] = {VG_INVALID_HANDLE, paint, destroyed, 0x0BAD0BADu};
  // vgGetError returns the pending error and clears it, so the second read sees only what
  // pathCoordinateBytes recorded, and that must match the data call's error for the same handle.
  for (VGHandle handle : handles) {
    vgAppendPathData(handle, 1, nullptr, nullptr);
    const VGErrorCode callError = vgGetError();
    EXPECT_EQ(pathCoordinateBytes(handle), 0) << "handle " << handle;
    EXPECT_EQ(vgGetError(), callError) << "handle " << handle;
  }
  vgDestroyPaint(paint);
}

// The segments take 2, 2, 1 and 6 coordinates, 11 in all.
TEST_F(JniPathExtentsTest, ModifiedCoordinatesBound) {
  // 2 + 2 + 2 + 6 coordinates.
  VGPath path =
      pathOf({VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_HLINE_TO_ABS, VG_CUBIC_TO_ABS}, {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8});
  // A single segment is bounded by 6 whatever its command, and wider ranges reach the path's 11. A
  // range past the fourth segment, a negative start, a count of zero or less, or a start plus
  // count that overflows gives 0.
  const struct {
    i32 start, count;
    i64 bound;
  } rows[] = {{0, 4, 11}, {0, 1, 6}, {1, 1, 6},  {1, 2, 11}, {3, 1, 6},  {2, 2, 11},           {0, 3, 11},
              {4, 1, 0},  {3, 2, 0}, {-1, 2, 0}, {0, 0, 0},  {0, -1, 0}, {INT_MAX, INT_MAX, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(pathModifiedCoordinatesBound(path, row.start, row.count), row.bound)
        << "segments " << row.start << " + " << row.count;
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(path);
}

// Whatever the commands, the bound holds every coordinate the library reads
// for every range of segments.
TEST_F(JniPathExtentsTest, ModifiedCoordinatesBoundCoversEveryRange) {
  // Paths with closes, several subpaths, arcs and repeated short segments.
  const std::vector<VGubyte> commandSets[] = {
      {VG_MOVE_TO_ABS, VG_CLOSE_PATH, VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_ABS, VG_CLOSE_PATH},
      {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_CUBIC_TO_REL, VG_SCCWARC_TO_ABS, VG_QUAD_TO_ABS},
      {VG_MOVE_TO_ABS, VG_HLINE_TO_REL, VG_HLINE_TO_REL, VG_HLINE_TO_REL}};
  for (const std::vector<VGubyte>& commands : commandSets) {
    i64 total = 0;
    for (VGubyte c : commands) total += pathCommandCoordCount(c);
    // The path gets exactly the number of coordinates its commands read, all 1.0.
    VGPath path = pathOf(commands, std::vector<VGfloat>(static_cast<size_t>(total), 1.0f));
    const i32 n = static_cast<i32>(commands.size());
    // For each start, reached grows by one segment's coordinates per count, so every contiguous
    // range is checked. The bound may overshoot but never falls short, never exceeds the path's
    // total, and equals the total for the whole path.
    for (i32 start = 0; start < n; ++start) {
      i64 reached = 0;
      for (i32 count = 1; start + count <= n; ++count) {
        reached += pathCommandCoordCount(commands[static_cast<size_t>(start + count - 1)]);
        const i64 bound = pathModifiedCoordinatesBound(path, start, count);
        EXPECT_GE(bound, reached) << "segments " << start << " + " << count;
        EXPECT_LE(bound, total);
        if (start == 0 && count == n) {
          EXPECT_EQ(bound, total);
        }
      }
    }
    vgDestroyPath(path);
  }
}

}  // namespace
