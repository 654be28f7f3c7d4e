// The VGU shape builders: the segments and coordinates each appends, read
// back through counts, bounds and lengths; the conversion into integer
// datatypes; the order of the argument checks and the codes they return
// without touching the context's error; arcs of many turns; and appending
// under allocation failures.
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <VG/vgu.h>

#include "objects/namespace_life.h"
#include "objects/vgpath.h"
#include "test_support.h"

namespace {

using VguTest = CurrentContextTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNotChecked = -1.0;

// Creates an empty standard-format path with no capacity hints; the defaults give a float path
// with scale 1, bias 0 and every capability. EXPECT_NE rather than ASSERT lets the caller go on
// with VG_INVALID_HANDLE if creation fails, so later calls report against that handle.
VGPath newPath(VGPathDatatype datatype = VG_PATH_DATATYPE_F, VGfloat scale = 1.0f, VGfloat bias = 0.0f,
               VGbitfield capabilities = VG_PATH_CAPABILITY_ALL) {
  const VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, datatype, scale, bias, 0, 0, capabilities);
  EXPECT_NE(path, VG_INVALID_HANDLE);
  return path;
}

// The stored commands and user-space coordinates of a path: the API has no
// reader for them.
std::vector<VGubyte> commandsOf(VGPath handle) {
  // Reads the internal arrays of the current context's path object directly and dereferences the
  // result unchecked, so the handle must be a live path of ctx().
  const PathObject* path = pathFromHandle(ctx(), handle);
  return std::vector<VGubyte>(path->commands.items, path->commands.items + path->commands.count);
}
std::vector<float> coordsOf(VGPath handle) {
  const PathObject* path = pathFromHandle(ctx(), handle);
  return std::vector<float>(path->coords.items, path->coords.items + path->coords.count);
}

// Snapshot of a path that joins the API's counts with the raw stored arrays; the defaulted ==
// compares all four members, so two snapshots match only if counts and contents both agree. The
// failure and check tests use it to tell "unchanged" from "appended exactly once".
struct PathState {
  VGint segments;
  VGint coords;
  std::vector<VGubyte> commands;
  std::vector<float> values;
  static PathState of(VGPath path) {
    return {vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), vgGetParameteri(path, VG_PATH_NUM_COORDS), commandsOf(path),
            coordsOf(path)};
  }
  // Float vectors compare element by element with ==, so a snapshot holding a NaN would not equal
  // itself; the rows compared this way store no NaN.
  bool operator==(const PathState&) const = default;
};

// Relative comparison with a floor: the tolerance is 1e-4 times the expected magnitude, but never
// under 1e-4. The ASSERT_EQ on size returns only from this helper, not from the calling test.
void expectValuesNear(const std::vector<float>& got, const std::vector<float>& expected, const char* what) {
  ASSERT_EQ(got.size(), expected.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    // For example, expected 30 gives a tolerance of 0.003, expected 0.25 gives 0.0001, and
    // expected FLT_MAX gives about 3.4e34.
    const double tolerance = 1e-4 * std::max(1.0, std::fabs(static_cast<double>(expected[i])));
    EXPECT_NEAR(got[i], expected[i], tolerance) << what << ", value " << i;
  }
}

using Builder = std::function<VGUErrorCode(VGPath)>;

// Points (0,0), (4,0), (4,3): a 3-4-5 right triangle, so the closed perimeter is 4 + 3 + 5 = 12
// and the open one is 7.
const VGfloat kTriangle[] = {0, 0, 4, 0, 4, 3};
// A single point, so a polygon of it is only a move, plus a close when closed, and has zero size
// and length.
const VGfloat kOnePoint[] = {7, 8};

// ---------------------------------------------------------------------------
// What each builder appends

struct ShapeRow {
  const char* name;
  Builder build;
  std::vector<VGubyte> commands;
  std::vector<float> coords;
  // Same order as the four outputs of vgPathBounds.
  float bounds[4];  // minX, minY, width, height
  double length;    // kNotChecked: not compared
};

// One- to four-letter aliases so that each row's expected commands read as a command string; H, V
// and CCWR are relative, while M, L, CCW and CW are absolute.
constexpr VGubyte M = VG_MOVE_TO_ABS, L = VG_LINE_TO_ABS, Z = VG_CLOSE_PATH, H = VG_HLINE_TO_REL, V = VG_VLINE_TO_REL,
                  CCWR = VG_SCCWARC_TO_REL, CCW = VG_SCCWARC_TO_ABS, CW = VG_SCWARC_TO_ABS;

// The circle of radius 10 has circumference 20π, so a quarter of it is 5π.
const double kQuarter = 5.0 * kPi;  // a quarter of the circle of radius 10

// Arc segments carry five values (rh, rv, rotation, x, y), HLINE and VLINE one, moves and lines
// two. Rect traced: move to (1,2), +10 across, +5 down, -10 back, close, so perimeter 30.
// RoundRect with corner size 10 uses radii 5: sides of 40-10 = 30 and 30-10 = 20, giving straight
// length 100 plus four quarter arcs of radius 5, one full circle of 10π. In the clamped row the
// vertical radius is 0, so each corner covers a straight 10 units: sides 0+10+0+10 plus corners 40
// make 60.
const std::vector<ShapeRow> kShapeRows = {
    {"Line", [](VGPath p) { return vguLine(p, 1, 2, 4, 6); }, {M, L}, {1, 2, 4, 6}, {1, 2, 3, 4}, 5.0},
    {"PolygonClosed",
     [](VGPath p) { return vguPolygon(p, kTriangle, 3, VG_TRUE); },
     {M, L, L, Z},
     {0, 0, 4, 0, 4, 3},
     {0, 0, 4, 3},
     12.0},
    {"PolygonOpen",
     [](VGPath p) { return vguPolygon(p, kTriangle, 3, VG_FALSE); },
     {M, L, L},
     {0, 0, 4, 0, 4, 3},
     {0, 0, 4, 3},
     7.0},
    {"PolygonClosedTwoIsOpen",
     [](VGPath p) { return vguPolygon(p, kTriangle, 3, static_cast<VGboolean>(2)); },
     {M, L, L},
     {0, 0, 4, 0, 4, 3},
     {0, 0, 4, 3},
     7.0},
    {"PolygonOfOnePointClosed",
     [](VGPath p) { return vguPolygon(p, kOnePoint, 1, VG_TRUE); },
     {M, Z},
     {7, 8},
     {7, 8, 0, 0},
     0.0},
    {"PolygonOfOnePointOpen",
     [](VGPath p) { return vguPolygon(p, kOnePoint, 1, VG_FALSE); },
     {M},
     {7, 8},
     {7, 8, 0, 0},
     0.0},
    {"Rect",
     [](VGPath p) { return vguRect(p, 1, 2, 10, 5); },
     {M, H, V, H, Z},
     {1, 2, 10, 5, -10},
     {1, 2, 10, 5},
     30.0},
    {"RectOfInfiniteWidth",
     [](VGPath p) { return vguRect(p, 0, 0, kInf, 1); },
     {M, H, V, H, Z},
     {0, 0, FLT_MAX, 1, -FLT_MAX},
     {0, 0, FLT_MAX, 1},
     kNotChecked},
    {"RoundRect",
     [](VGPath p) { return vguRoundRect(p, 0, 0, 40, 30, 10, 10); },
     {M, H, CCWR, V, CCWR, H, CCWR, V, CCWR, Z},
     {5, 0, 30, 5, 5, 0, 5, 5, 20, 5, 5, 0, -5, 5, -30, 5, 5, 0, -5, -5, -20, 5, 5, 0, 5, -5},
     {0, 0, 40, 30},
     100.0 + 10.0 * kPi},
    {"RoundRectCornersClamped",  // arcWidth 30 on width 20 takes 20, arcHeight -5 takes 0
     [](VGPath p) { return vguRoundRect(p, 0, 0, 20, 10, 30, -5); },
     {M, H, CCWR, V, CCWR, H, CCWR, V, CCWR, Z},
     {10, 0, 0, 10, 0, 0, 10, 0, 10, 10, 0, 0, -10, 0, 0, 10, 0, 0, -10, 0, -10, 10, 0, 0, 10, 0},
     {0, 0, 20, 10},
     60.0},
    {"Circle",
     [](VGPath p) { return vguEllipse(p, 0, 0, 10, 10); },
     {M, CCWR, CCW, Z},
     {5, 0, 5, 5, 0, -10, 0, 5, 5, 0, 5, 0},
     {-5, -5, 10, 10},
     10.0 * kPi},
    {"Ellipse",  // perimeter of semi-axes 10 and 5 by the second formula of Ramanujan
     [](VGPath p) { return vguEllipse(p, 2, 3, 20, 10); },
     {M, CCWR, CCW, Z},
     {12, 3, 10, 5, 0, -20, 0, 10, 5, 0, 12, 3},
     {-8, -2, 20, 10},
     kPi * 15.0 * (1.0 + 3.0 / 9.0 / (10.0 + std::sqrt(4.0 - 3.0 / 9.0)))},
    {"ArcOpen90",
     [](VGPath p) { return vguArc(p, 0, 0, 20, 20, 0, 90, VGU_ARC_OPEN); },
     {M, CCW},
     {10, 0, 10, 10, 0, 0, 10},
     {0, 0, 10, 10},
     kQuarter},
    {"ArcPie90",
     [](VGPath p) { return vguArc(p, 0, 0, 20, 20, 0, 90, VGU_ARC_PIE); },
     {M, CCW, L, Z},
     {10, 0, 10, 10, 0, 0, 10, 0, 0},
     {0, 0, 10, 10},
     kQuarter + 20.0},
    {"ArcChord90",
     [](VGPath p) { return vguArc(p, 0, 0, 20, 20, 0, 90, VGU_ARC_CHORD); },
     {M, CCW, Z},
     {10, 0, 10, 10, 0, 0, 10},
     {0, 0, 10, 10},
     kQuarter + 10.0 * std::sqrt(2.0)},
    {"ArcOfAnEllipse90",
     [](VGPath p) { return vguArc(p, 1, 2, 40, 20, 0, 90, VGU_ARC_OPEN); },
     {M, CCW},
     {21, 2, 20, 10, 0, 1, 12},
     {1, 2, 20, 10},
     kNotChecked},
    {"Arc180IsOnePiece",
     [](VGPath p) { return vguArc(p, 0, 0, 20, 20, 0, 180, VGU_ARC_OPEN); },
     {M, CCW},
     {10, 0, 10, 10, 0, -10, 0},
     {-10, 0, 20, 10},
     2.0 * kQuarter},
    {"Arc360IsTwoHalves",
     [](VGPath p) { return vguArc(p, 0, 0, 20, 20, 0, 360, VGU_ARC_OPEN); },
     {M, CCW, CCW},
     {10, 0, 10, 10, 0, -10, 0, 10, 10, 0, 10, 0},
     {-10, -10, 20, 20},
     4.0 * kQuarter},
    {"Arc0IsOneClockwisePieceBackToTheStart",
     [](VGPath p) { return vguArc(p, 0, 0, 20, 20, 0, 0, VGU_ARC_OPEN); },
     {M, CW},
     {10, 0, 10, 10, 0, 10, 0},
     {10, 0, 0, 0},
     0.0},
    {"ArcMinus450",
     [](VGPath p) { return vguArc(p, 0, 0, 20, 20, 0, -450, VGU_ARC_OPEN); },
     {M, CW, CW, CW},
     {10, 0, 10, 10, 0, -10, 0, 10, 10, 0, 10, 0, 10, 10, 0, 0, -10},
     {-10, -10, 20, 20},
     5.0 * kQuarter},
};

// Each ShapeRow runs both tests below with a current context.
class VguShapeTest : public RowTest<ShapeRow, VguTest> {};

ROW_TEST(VguShapeTest, AppendsItsSegments) {
  const ShapeRow& row = GetParam();
  // The expected commands and coordinates are exact, so every row also fixes how many values each
  // segment takes.
  const VGPath path = newPath();
  ASSERT_EQ(row.build(path), VGU_NO_ERROR);
  EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), static_cast<VGint>(row.commands.size()));
  EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_COORDS), static_cast<VGint>(row.coords.size()));
  EXPECT_EQ(commandsOf(path), row.commands);
  expectValuesNear(coordsOf(path), row.coords, "coordinates");

  // Prefilled with -1, which no row expects, so an output that vgPathBounds leaves unwritten shows
  // up as a mismatch.
  VGfloat box[4] = {-1, -1, -1, -1};
  vgPathBounds(path, &box[0], &box[1], &box[2], &box[3]);
  for (int i = 0; i < 4; ++i) {
    const double tolerance = 1e-4 * std::max(1.0, std::fabs(static_cast<double>(row.bounds[i])));
    EXPECT_NEAR(box[i], row.bounds[i], tolerance) << "bounds " << i;
  }
  if (row.length != kNotChecked) {
    const VGint segments = vgGetParameteri(path, VG_PATH_NUM_SEGMENTS);
    // Same relative tolerance as the coordinates: a 30-unit perimeter may differ by 0.003.
    EXPECT_NEAR(vgPathLength(path, 0, segments), row.length, 1e-4 * std::max(1.0, row.length));
  }
  // Every row is a valid call, so the builder and the queries must record nothing.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(path);
}

// A second shape goes after what the path held.
ROW_TEST(VguShapeTest, AppendsAfterTheExistingSegments) {
  const ShapeRow& row = GetParam();
  const VGPath path = newPath();
  // A seed line first, so the row's shape must come after it. Because the expected row values are
  // copied unchanged after the seed, the shape's coordinates do not depend on where the path
  // ended.
  ASSERT_EQ(vguLine(path, -1, -2, -3, -4), VGU_NO_ERROR);
  ASSERT_EQ(row.build(path), VGU_NO_ERROR);
  std::vector<VGubyte> commands = {M, L};
  commands.insert(commands.end(), row.commands.begin(), row.commands.end());
  std::vector<float> coords = {-1, -2, -3, -4};
  coords.insert(coords.end(), row.coords.begin(), row.coords.end());
  EXPECT_EQ(commandsOf(path), commands);
  expectValuesNear(coordsOf(path), coords, "coordinates");
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Shapes, VguShapeTest, kShapeRows);

// ---------------------------------------------------------------------------
// Arcs: their ends, and extents of many turns

struct ArcEndRow {
  const char* name;
  // Ellipse box (x, y as centre, then full width and height) and the angles in degrees, as passed
  // to vguArc.
  float x, y, width, height, start, extent;
  // Expected first and last points: centre plus half-width times cosine, and half-height times
  // sine, of each angle.
  float startX, startY, endX, endY;
};

// QuarterFrom30 traced: centre (5,5), radii 4 and 2; at 30° the start is (5 + 4·0.866, 5 + 2·0.5)
// = (8.46, 6), and at 30 + 90 = 120° the end is (5 - 2, 5 + 1.732). FourTurnsAndAHalf: 1620° is
// 4.5 turns, so from (13,10) it ends opposite at 180°, (7,10).
const ArcEndRow kArcEndRows[] = {
    {"QuarterFrom30", 5, 5, 8, 4, 30, 90, 5 + 4 * 0.8660254f, 6, 5 - 4 * 0.5f, 5 + 2 * 0.8660254f},
    {"ClockwiseFrom90", -3, 2, 10, 20, 90, -135, -3, 12, -3 + 5 * 0.70710678f, 2 + 10 * -0.70710678f},
    {"ThreeQuartersFromMinus45", 0, 0, 2, 2, -45, 270, 0.70710678f, -0.70710678f, -0.70710678f, -0.70710678f},
    {"FourTurnsAndAHalf", 10, 10, 6, 6, 0, 1620, 13, 10, 7, 10},
};

class VguArcEndTest : public RowTest<ArcEndRow, VguTest> {};

ROW_TEST(VguArcEndTest, StartsAndEndsAtItsAngles) {
  const ArcEndRow& row = GetParam();
  const VGPath path = newPath();
  ASSERT_EQ(vguArc(path, row.x, row.y, row.width, row.height, row.start, row.extent, VGU_ARC_OPEN), VGU_NO_ERROR);
  const VGint segments = vgGetParameteri(path, VG_PATH_NUM_SEGMENTS);
  VGfloat x, y, tx, ty;
  // Distance 0 along the whole path gives the first point, and the full path length gives the
  // last. The end uses a looser 1e-3 because it goes through the length measurement of curved
  // pieces.
  vgPointAlongPath(path, 0, segments, 0.0f, &x, &y, &tx, &ty);
  EXPECT_NEAR(x, row.startX, 1e-4);
  EXPECT_NEAR(y, row.startY, 1e-4);
  vgPointAlongPath(path, 0, segments, vgPathLength(path, 0, segments), &x, &y, &tx, &ty);
  EXPECT_NEAR(x, row.endX, 1e-3);
  EXPECT_NEAR(y, row.endY, 1e-3);
  // The last piece's stored end point is the point at the end angle.
  const std::vector<float> coords = coordsOf(path);
  ASSERT_GE(coords.size(), 2u);
  EXPECT_NEAR(coords[coords.size() - 2], row.endX, 1e-4);
  EXPECT_NEAR(coords.back(), row.endY, 1e-4);
  // No piece is more than half a turn.
  const int pieces = segments - 1;
  EXPECT_EQ(pieces, std::max(1, static_cast<int>(std::ceil(std::fabs(row.extent) / 180.0f))));
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Ends, VguArcEndTest, kArcEndRows);

// Extents beyond any use: the pieces stop, at 1,024 turns either way, or
// where adding half a turn no longer changes the angle.
struct ArcTurnsRow {
  const char* name;
  float start, extent;
  // For the CHORD arcs of this table, the close segment comes on top of this count.
  VGint segments;  // the move and the pieces
};

// 1440° is four turns, eight half-turn pieces plus the move, so 9. 1024 turns are 2048 pieces plus
// the move, so 2049. Near 1e10 neighbouring floats are 1024 apart, so adding 180 to the angle is
// rounded away; near 3e9 they are 256 apart, so adding 180 rounds up to 256. Either way the rows
// expect one piece.
const ArcTurnsRow kArcTurnsRows[] = {
    {"FourTurnsAreEightPieces", 0, 1440, 9},
    {"MinusFourTurnsAreEightPieces", 0, -1440, 9},
    {"LargestExtentStopsAt1024Turns", 0, FLT_MAX, 2049},
    {"InfiniteExtentStopsAt1024Turns", 0, kInf, 2049},
    {"LargestNegativeExtentStopsAt1024Turns", 0, -FLT_MAX, 2049},
    {"StartWhereHalfATurnIsLostTakesOnePiece", 1e10f, 1e6f, 2},
    {"StartWhereHalfATurnRoundsToMoreTakesOnePiece", 3e9f, 2000, 2},
    {"LargestStartTakesOnePiece", FLT_MAX, FLT_MAX, 2},
    {"LowestStartBackwardsTakesOnePiece", -FLT_MAX, -FLT_MAX, 2},
};

class VguArcTurnsTest : public RowTest<ArcTurnsRow, VguTest> {};

ROW_TEST(VguArcTurnsTest, EndsWithABoundedNumberOfPieces) {
  const ArcTurnsRow& row = GetParam();
  const VGPath path = newPath();
  // CHORD is used so that the last command is always a close, which shows the bounded loop still
  // finishes the shape.
  ASSERT_EQ(vguArc(path, 0, 0, 2, 2, row.start, row.extent, VGU_ARC_CHORD), VGU_NO_ERROR);
  EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), row.segments + 1) << "with the close";
  const std::vector<VGubyte> commands = commandsOf(path);
  // Direction follows the sign of the extent; +infinity and FLT_MAX count as positive.
  const VGubyte piece = row.extent > 0 ? CCW : CW;
  // Index 0 is the move, and the last entry is the close checked below, so every command between
  // them must be a piece in that one direction.
  for (size_t i = 1; i + 1 < commands.size(); ++i) ASSERT_EQ(commands[i], piece) << i;
  EXPECT_EQ(commands.back(), Z);
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Turns, VguArcTurnsTest, kArcTurnsRows);

// ---------------------------------------------------------------------------
// Storage in the path's datatype: truncation toward zero, the low bits for
// S_16 and S_8, -2^31 for NaN and out-of-range values; no scale or bias.

struct StorageRow {
  const char* name;
  VGPathDatatype datatype;
  VGfloat scale, bias;
  Builder build;
  std::vector<float> stored;
};

// Traced: 200.7 truncates to 200, and its low 8 bits read as signed give 200 - 256 = -56; -200
// gives +56; 70000 mod 256 is 112 and 70000 - 65536 is 4464; -1.9 truncates toward zero to -1.
// Only two points are used, so four values.
const VGfloat kWrapping[] = {200.7f, -200.7f, 70000.5f, -1.9f};
// 3e9, -3e9 and +infinity are outside the 32-bit range, and NaN has no integer, so each becomes
// -2^31. 2147483520 is 2^31 - 128, the largest float below 2^31, and -2147483648 is exactly -2^31,
// so both fit as they are.
const VGfloat kOutOfRange[] = {kNaN, 3e9f, -3e9f, 2147483520.0f, -2147483648.0f, kInf};
// In S_16 the NaN becomes -2^31, whose low 16 bits are 0; 1.5 truncates to 1.
const VGfloat kWithNaN[] = {kNaN, 1.5f};

// The scale and bias given to the path are nonzero in some rows, yet the stored values show
// neither applied. In the S_8 arc the width 401.4 gives radius 200.7, stored like the start x as
// 200 and then wrapped to -56. The round rect uses radii 1.5 and 2.5, stored as 1 and 2, and its
// start x 0.5 + 1.5 = 2. The ellipse starts at -1.25 + 2.5 = 1.25, stored as 1, with radii 2.5 and
// 1.5 stored as 2 and 1.
const std::vector<StorageRow> kStorageRows = {
    {"S16LineTruncatesWithoutScaleOrBias",
     VG_PATH_DATATYPE_S_16,
     2,
     1,
     [](VGPath p) { return vguLine(p, 1.9f, -1.9f, 3, 4); },
     {1, -1, 3, 4}},
    {"S8WrapsTheLowBits",
     VG_PATH_DATATYPE_S_8,
     1,
     0,
     [](VGPath p) { return vguPolygon(p, kWrapping, 2, VG_FALSE); },
     {-56, 56, 112, -1}},
    {"S16WrapsTheLowBits",
     VG_PATH_DATATYPE_S_16,
     1,
     0,
     [](VGPath p) { return vguPolygon(p, kWrapping, 2, VG_FALSE); },
     {200, -200, 4464, -1}},
    {"S32Truncates",
     VG_PATH_DATATYPE_S_32,
     1,
     0,
     [](VGPath p) { return vguPolygon(p, kWrapping, 2, VG_FALSE); },
     {200, -200, 70000, -1}},
    {"S32OutOfRangeAndNaNAreLowest",
     VG_PATH_DATATYPE_S_32,
     1,
     0,
     [](VGPath p) { return vguPolygon(p, kOutOfRange, 3, VG_FALSE); },
     {-2147483648.0f, -2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483648.0f, -2147483648.0f}},
    {"S16NaNKeepsTheLowBitsOfLowest",
     VG_PATH_DATATYPE_S_16,
     1,
     0,
     [](VGPath p) { return vguPolygon(p, kWithNaN, 1, VG_FALSE); },
     {0, 1}},
    {"FloatPolygonKeepsNaN",
     VG_PATH_DATATYPE_F,
     1,
     0,
     [](VGPath p) { return vguPolygon(p, kWithNaN, 1, VG_FALSE); },
     {kNaN, 1.5f}},
    {"FloatLineSanitises",
     VG_PATH_DATATYPE_F,
     1,
     0,
     [](VGPath p) { return vguLine(p, kNaN, kInf, -kInf, 0.25f); },
     {0, FLT_MAX, -FLT_MAX, 0.25f}},
    {"S8ArcConvertsRadiiAndPoints",
     VG_PATH_DATATYPE_S_8,
     1,
     0,
     [](VGPath p) { return vguArc(p, 0, 0, 401.4f, 20, 0, 90, VGU_ARC_PIE); },
     {-56, 0, -56, 10, 0, 0, 10, 0, 0}},
    {"S32RoundRectTruncatesHalves",
     VG_PATH_DATATYPE_S_32,
     1,
     0,
     [](VGPath p) { return vguRoundRect(p, 0.5f, 0, 9, 7, 3, 5); },
     {2, 0, 6, 1, 2, 0, 1, 2, 2, 1, 2, 0, -1, 2, -6, 1, 2, 0, -1, -2, -2, 1, 2, 0, 1, -2}},
    {"S16EllipseTruncatesHalves",
     VG_PATH_DATATYPE_S_16,
     3,
     -7,
     [](VGPath p) { return vguEllipse(p, -1.25f, 4, 5, 3); },
     {1, 4, 2, 1, 0, -5, 0, 2, 1, 0, 1, 4}},
};

class VguStorageTest : public RowTest<StorageRow, VguTest> {};

ROW_TEST(VguStorageTest, StoresInThePathDatatype) {
  const StorageRow& row = GetParam();
  const VGPath path = newPath(row.datatype, row.scale, row.bias);
  ASSERT_EQ(row.build(path), VGU_NO_ERROR);
  const std::vector<float> coords = coordsOf(path);
  // A size mismatch stops the row before the loop indexes past the shorter vector.
  ASSERT_EQ(coords.size(), row.stored.size());
  for (size_t i = 0; i < coords.size(); ++i) EXPECT_TRUE(sameFloat(coords[i], row.stored[i])) << i << ": " << coords[i];
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Datatypes, VguStorageTest, kStorageRows);

// ---------------------------------------------------------------------------
// Checks, in order: context, handle, capability, arguments. Every outcome is
// only returned: the context's error stays as it was and the path unchanged.

struct CallRow {
  const char* name;
  Builder call;
  VGUErrorCode onAppendable;
};

// Four floats, so that a pointer one byte in stays inside the array while no longer being
// float-aligned.
const VGfloat kAlignedPoints[4] = {1, 2, 3, 4};

// onAppendable is the result on a path that accepts appends. Positive infinite sizes pass while
// NaN, zero, negative and -infinity sizes are refused. Out-of-range corner sizes and NaN centres
// or angles are accepted, so only sizes, points and the arc type are checked. The arc type must
// lie between VGU_ARC_OPEN and VGU_ARC_PIE.
const std::vector<CallRow> kCallRows = {
    {"LineValid", [](VGPath p) { return vguLine(p, 0, 0, 1, 1); }, VGU_NO_ERROR},
    {"PolygonValid", [](VGPath p) { return vguPolygon(p, kTriangle, 3, VG_TRUE); }, VGU_NO_ERROR},
    {"RectValid", [](VGPath p) { return vguRect(p, 0, 0, 1, 1); }, VGU_NO_ERROR},
    {"RectInfiniteHeight", [](VGPath p) { return vguRect(p, 0, 0, 1, kInf); }, VGU_NO_ERROR},
    {"RoundRectValid", [](VGPath p) { return vguRoundRect(p, 0, 0, 4, 4, 1, 1); }, VGU_NO_ERROR},
    {"RoundRectCornersOutOfRange", [](VGPath p) { return vguRoundRect(p, 0, 0, 4, 4, kNaN, -kInf); }, VGU_NO_ERROR},
    {"EllipseValid", [](VGPath p) { return vguEllipse(p, 0, 0, 2, 1); }, VGU_NO_ERROR},
    {"ArcValid", [](VGPath p) { return vguArc(p, 0, 0, 2, 2, 0, 90, VGU_ARC_OPEN); }, VGU_NO_ERROR},
    {"ArcNaNAngles", [](VGPath p) { return vguArc(p, kNaN, 0, 2, 2, kNaN, kNaN, VGU_ARC_PIE); }, VGU_NO_ERROR},
    {"PolygonNullPoints", [](VGPath p) { return vguPolygon(p, nullptr, 2, VG_TRUE); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"PolygonCountZero", [](VGPath p) { return vguPolygon(p, kTriangle, 0, VG_TRUE); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"PolygonCountNegative", [](VGPath p) { return vguPolygon(p, kTriangle, -3, VG_TRUE); },
     VGU_ILLEGAL_ARGUMENT_ERROR},
    {"PolygonMisaligned",
     [](VGPath p) {
       // One byte past a float boundary: the builder must refuse the pointer for its alignment,
       // here with a count of 1.
       const char* bytes = reinterpret_cast<const char*>(kAlignedPoints);
       return vguPolygon(p, reinterpret_cast<const VGfloat*>(bytes + 1), 1, VG_TRUE);
     },
     VGU_ILLEGAL_ARGUMENT_ERROR},
    {"RectWidthZero", [](VGPath p) { return vguRect(p, 0, 0, 0, 1); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"RectHeightNegative", [](VGPath p) { return vguRect(p, 0, 0, 1, -1); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"RectWidthNaN", [](VGPath p) { return vguRect(p, 0, 0, kNaN, 1); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"RectHeightNaN", [](VGPath p) { return vguRect(p, 0, 0, 1, kNaN); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"RectHeightMinusInfinity", [](VGPath p) { return vguRect(p, 0, 0, 1, -kInf); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"RoundRectHeightZero", [](VGPath p) { return vguRoundRect(p, 0, 0, 1, 0, 1, 1); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"RoundRectWidthNaN", [](VGPath p) { return vguRoundRect(p, 0, 0, kNaN, 1, 1, 1); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"EllipseWidthNegative", [](VGPath p) { return vguEllipse(p, 0, 0, -1, 1); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"EllipseHeightNaN", [](VGPath p) { return vguEllipse(p, 0, 0, 1, kNaN); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"ArcWidthZero", [](VGPath p) { return vguArc(p, 0, 0, 0, 2, 0, 90, VGU_ARC_OPEN); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"ArcHeightNegative", [](VGPath p) { return vguArc(p, 0, 0, 2, -2, 0, 90, VGU_ARC_OPEN); },
     VGU_ILLEGAL_ARGUMENT_ERROR},
    {"ArcWidthNaN", [](VGPath p) { return vguArc(p, 0, 0, kNaN, 2, 0, 90, VGU_ARC_OPEN); }, VGU_ILLEGAL_ARGUMENT_ERROR},
    {"ArcTypeBelow", [](VGPath p) { return vguArc(p, 0, 0, 2, 2, 0, 90, static_cast<VGUArcType>(VGU_ARC_OPEN - 1)); },
     VGU_ILLEGAL_ARGUMENT_ERROR},
    {"ArcTypeAbove", [](VGPath p) { return vguArc(p, 0, 0, 2, 2, 0, 90, static_cast<VGUArcType>(VGU_ARC_PIE + 1)); },
     VGU_ILLEGAL_ARGUMENT_ERROR},
    {"ArcTypeZero", [](VGPath p) { return vguArc(p, 0, 0, 2, 2, 0, 90, static_cast<VGUArcType>(0)); },
     VGU_ILLEGAL_ARGUMENT_ERROR},
};

// A pending error the VGU calls must neither clear nor replace.
void makeErrorPending() {
  // The assert shows that this parameter type is refused with VG_ILLEGAL_ARGUMENT_ERROR.
  // vgGetError reads and clears that first error, so the second call leaves one error pending for
  // the test to find.
  vgSeti(static_cast<VGParamType>(0x7777), 1);
  ASSERT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgSeti(static_cast<VGParamType>(0x7777), 1);
}

class VguCheckTest : public RowTest<CallRow, VguTest> {};

ROW_TEST(VguCheckTest, AnAppendablePathGivesTheArgumentResult) {
  const CallRow& row = GetParam();
  const VGPath path = newPath();
  EXPECT_EQ(row.call(path), row.onAppendable);
  // Invalid arguments too are only returned as a VGU code; the context's error stays clear.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "nothing recorded";
  if (row.onAppendable == VGU_NO_ERROR)
    EXPECT_GT(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 0);
  else
    EXPECT_EQ(PathState::of(path), (PathState{0, 0, {}, {}})) << "nothing appended";
  makeErrorPending();
  // The same call with an error pending: the returned code is unchanged and the pending error must
  // survive.
  EXPECT_EQ(row.call(path), row.onAppendable);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << "the pending error is kept";
  // Reading the error cleared it, so nothing else was recorded.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

ROW_TEST(VguCheckTest, CapabilityComesBeforeArguments) {
  const CallRow& row = GetParam();
  // Every capability except APPEND_TO. Even the rows with bad arguments must answer the capability
  // error, which shows that capability is checked before the arguments.
  const VGPath path = newPath(VG_PATH_DATATYPE_F, 1, 0, VG_PATH_CAPABILITY_ALL & ~VG_PATH_CAPABILITY_APPEND_TO);
  const VGUErrorCode result = row.call(path);
  EXPECT_EQ(result, VGU_PATH_CAPABILITY_ERROR);
  EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 0);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

ROW_TEST(VguCheckTest, HandleComesBeforeCapabilityAndArguments) {
  const CallRow& row = GetParam();
  // None of the five handles below names a live path: the invalid handle, a paint, a destroyed
  // path, an image, and an arbitrary value that no create call here returned. Each must give
  // VGU_BAD_HANDLE_ERROR before capability or arguments are looked at.
  const VGPaint paint = vgCreatePaint();
  const VGPath destroyed = newPath();
  vgDestroyPath(destroyed);
  const VGImage image = vgCreateImage(VG_sRGBA_8888, 2, 2, VG_IMAGE_QUALITY_NONANTIALIASED);
  for (VGHandle handle :
       {static_cast<VGHandle>(VG_INVALID_HANDLE), static_cast<VGHandle>(paint), static_cast<VGHandle>(destroyed),
        static_cast<VGHandle>(image), static_cast<VGHandle>(0xBAD5EED)}) {
    EXPECT_EQ(row.call(static_cast<VGPath>(handle)), VGU_BAD_HANDLE_ERROR) << handle;
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
  vgDestroyPaint(paint);
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Calls, VguCheckTest, kCallRows);

// Without a current context and surface every call answers
// VG_NO_CONTEXT_ERROR, whatever its handle and arguments, and the path of a
// context that is not current is left alone.
class VguNoContextTest : public RowTest<CallRow, NoLeakTest> {};

ROW_TEST(VguNoContextTest, AnswersNoContext) {
  const CallRow& row = GetParam();
  ZNContext* context = vgPrivContextCreateZN(nullptr);
  ZNSurface* surface = vgPrivSurfaceCreateZN(4, 4, VG_FALSE, VG_TRUE, VG_FALSE);
  ASSERT_EQ(vgPrivMakeCurrentZN(context, surface), VG_TRUE);
  const VGPath path = newPath();
  // Unbinding leaves no current context or surface for the calls below.
  ASSERT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  for (VGPath handle : {path, static_cast<VGPath>(VG_INVALID_HANDLE)})
    EXPECT_EQ(row.call(handle), static_cast<VGUErrorCode>(VG_NO_CONTEXT_ERROR));
  ASSERT_EQ(vgPrivMakeCurrentZN(context, surface), VG_TRUE);
  // After rebinding, the path is still empty, so the calls made without a context appended nothing
  // to it.
  EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 0);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Unbind before destroying the surface and context so that neither is destroyed while current.
  vgPrivMakeCurrentZN(nullptr, nullptr);
  vgPrivSurfaceDestroyZN(surface);
  vgPrivContextDestroyZN(context);
}

INSTANTIATE_ROWS(Calls, VguNoContextTest, kCallRows);

// ---------------------------------------------------------------------------
// Allocation failures: vguPolygon and vguArc build in the context's scratch
// arrays (emptied and shrunk to one element by compaction before every
// round, so that they must grow) and then append. Whatever allocation
// fails, the call answers VGU_OUT_OF_MEMORY_ERROR with the path as it was,
// or appends the shape exactly once; nothing is recorded, nothing leaks, and
// the same call works once memory is back.

struct FailureRow {
  const char* name;
  VGPathDatatype datatype;
  Builder build;
};

// Points along x with y alternating -3 and +3; 100 points give 200 values, far more than the one
// element the scratch is shrunk to, so building must grow it.
std::vector<VGfloat> zigzag(int points) {
  std::vector<VGfloat> values;
  for (int i = 0; i < points; ++i) {
    values.push_back(static_cast<VGfloat>(i));
    values.push_back(static_cast<VGfloat>(i % 2 ? 3 : -3));
  }
  return values;
}

const std::vector<VGfloat> kZigzag = zigzag(100);

// 3600° is ten turns, twenty pieces each way. The polygons cover both a float path and a
// converting S_16 path, one closed and one open.
const std::vector<FailureRow> kFailureRows = {
    {"PolygonFloat", VG_PATH_DATATYPE_F, [](VGPath p) { return vguPolygon(p, kZigzag.data(), 100, VG_TRUE); }},
    {"PolygonS16", VG_PATH_DATATYPE_S_16, [](VGPath p) { return vguPolygon(p, kZigzag.data(), 100, VG_FALSE); }},
    {"ArcFloat", VG_PATH_DATATYPE_F, [](VGPath p) { return vguArc(p, 0, 0, 20, 10, 15, 3600, VGU_ARC_PIE); }},
    {"ArcS8", VG_PATH_DATATYPE_S_8, [](VGPath p) { return vguArc(p, 0, 0, 20, 10, 15, -3600, VGU_ARC_CHORD); }},
    // The largest extent: the piece loop ends on its bound, and on a failed
    // growth, without appending anything.
    {"ArcLargestExtent", VG_PATH_DATATYPE_F, [](VGPath p) { return vguArc(p, 0, 0, 2, 2, 0, FLT_MAX, VGU_ARC_OPEN); }},
};

class VguFailureTest : public RowTest<FailureRow, VguTest> {
 protected:
  // Builds the reference states once before the sweep: `before` is the path holding only the seed
  // line, and `after` is the path with the shape appended once. sweepFailingAllocations is given a
  // per-round reset, the call, a per-round check, the number 200 and failCount.
  void sweep(long failCount) {
    const FailureRow& row = GetParam();
    const VGPath path = newPath(row.datatype);
    // The path alone, then with the shape appended once.
    ASSERT_EQ(vguLine(path, 1, 2, 3, 4), VGU_NO_ERROR);
    const PathState before = PathState::of(path);
    ASSERT_EQ(row.build(path), VGU_NO_ERROR);
    const PathState after = PathState::of(path);
    int reported = 0;
    sweepFailingAllocations(
        [&] {
          // Reset to the seed line so that every round starts from `before`.
          vgClearPath(path, VG_PATH_CAPABILITY_ALL);
          vguLine(path, 1, 2, 3, 4);
          // Compaction before the call, so the scratch arrays must be allocated again inside it.
          contextCompact(ctx(), kCompactRecovery);
        },
        [&] {
          const VGUErrorCode result = row.build(path);
          EXPECT_TRUE(result == VGU_NO_ERROR || result == VGU_OUT_OF_MEMORY_ERROR) << result;
          reported += result == VGU_OUT_OF_MEMORY_ERROR;
        },
        [&](long n, bool) {
          const PathState now = PathState::of(path);
          // Either untouched or appended exactly once: a partly appended shape would match neither
          // snapshot.
          EXPECT_TRUE(now == before || now == after) << "allocation " << n;
          EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "allocation " << n;
          // When the path is untouched, a retry must succeed and give exactly the one-shape state.
          if (now == before) {
            EXPECT_EQ(row.build(path), VGU_NO_ERROR) << "allocation " << n;
            EXPECT_EQ(PathState::of(path), after) << "allocation " << n;
          }
        },
        200, failCount);
    // Fewer than three out-of-memory results would mean some allocation in the build was never
    // made to fail.
    EXPECT_GE(reported, 3) << "the scratch commands, the scratch coordinates and the path's arrays can fail";
    vgDestroyPath(path);
  }
};

ROW_TEST(VguFailureTest, EachSingleAllocationFailure) { sweep(1); }
ROW_TEST(VguFailureTest, EveryAllocationFromTheNthOn) { sweep(-1); }

INSTANTIATE_ROWS(Allocations, VguFailureTest, kFailureRows);

// A polygon of 2^31 - 1 points needs more than 2^32 bytes of coordinates:
// with no memory to be had it is refused as a whole, never built short.
TEST_F(VguTest, PolygonTooLargeForMemoryIsOutOfMemory) {
  // One byte per stored coordinate and four, so both the converting path and the float path are
  // covered.
  for (VGPathDatatype datatype : {VG_PATH_DATATYPE_S_8, VG_PATH_DATATYPE_F}) {
    const VGPath path = newPath(datatype);
    // Compaction first, so the scratch holds no storage the call could reuse.
    contextCompact(ctx(), kCompactRecovery);
    memFailAfter(0, -1);
    // kTriangle holds three points, but the count claims 2^31 - 1; with allocation failing, the
    // call has to end in VGU_OUT_OF_MEMORY_ERROR.
    const VGUErrorCode result = vguPolygon(path, kTriangle, 0x7FFFFFFF, VG_TRUE);
    memFailNever();
    EXPECT_EQ(result, VGU_OUT_OF_MEMORY_ERROR) << datatype;
    // Refused as a whole: not even the first segment may be appended.
    EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 0);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    // The scratch recovers: the next polygon is built whole.
    EXPECT_EQ(vguPolygon(path, kTriangle, 3, VG_TRUE), VGU_NO_ERROR);
    // The commands of a closed three-point polygon show that the scratch was rebuilt and the shape
    // is complete.
    EXPECT_EQ(commandsOf(path), (std::vector<VGubyte>{M, L, L, Z}));
    vgDestroyPath(path);
  }
}

}  // namespace
