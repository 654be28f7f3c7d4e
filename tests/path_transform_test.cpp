// vgTransformPath and vgInterpolatePath: the appended commands read back
// through counts, bounds, points along the path and the stored data; arcs
// against their ellipses mapped exactly; the blend of two paths; the order
// of the argument checks; and both calls under allocation failures.
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "objects/namespace_life.h"
#include "objects/vgpath.h"
#include "test_support.h"

namespace {

using PathTransformTest = CurrentContextTest;

// Loads the path-user-to-surface matrix x' = a x + b y + tx, y' = c x + d y
// + ty (its entries are floats).
void loadPathMatrix(const AffineD& m) {
  // The mode is selected first because vgLoadMatrix replaces whichever matrix is current, and
  // vgTransformPath applies the path-user-to-surface matrix.
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  // The nine values go column by column: (a, c, 0), then (b, d, 0), then (tx, ty, 1). The entries
  // are rounded to float here, so a row written with float literals loads exactly the matrix the
  // double reference maps with.
  const VGfloat columns[9] = {static_cast<VGfloat>(m.a),  static_cast<VGfloat>(m.c),  0,
                              static_cast<VGfloat>(m.b),  static_cast<VGfloat>(m.d),  0,
                              static_cast<VGfloat>(m.tx), static_cast<VGfloat>(m.ty), 1};
  vgLoadMatrix(columns);
}

// The commands and user-space coordinates a path holds, as appended (the
// API has no getter for them).
struct StoredPath {
  std::vector<VGubyte> commands;
  std::vector<VGfloat> coords;
  VGint segments;
  VGint numCoords;
  // The defaulted comparison checks commands, coordinates and both counts at once, which the
  // snapshot checks rely on.
  bool operator==(const StoredPath&) const = default;
};

// The arrays come straight from the path record and the counts from the public parameters, so a
// test can check that both agree, as the command rows do by comparing the counts with the arrays'
// sizes.
StoredPath storedOf(VGPath handle) {
  const PathObject* p = pathFromHandle(ctx(), handle);
  return {std::vector<VGubyte>(p->commands.items, p->commands.items + p->commands.count),
          std::vector<VGfloat>(p->coords.items, p->coords.items + p->coords.count),
          vgGetParameteri(handle, VG_PATH_NUM_SEGMENTS), vgGetParameteri(handle, VG_PATH_NUM_COORDS)};
}

// Hints of zero, so nothing is reserved before the first append; datatype, scale and bias stay
// parameters for the destination rows.
VGPath emptyPath(VGPathDatatype datatype = VG_PATH_DATATYPE_F, VGfloat scale = 1, VGfloat bias = 0,
                 VGbitfield capabilities = VG_PATH_CAPABILITY_ALL) {
  return vgCreatePath(VG_PATH_FORMAT_STANDARD, datatype, scale, bias, 0, 0, capabilities);
}

struct XY {
  double x, y;
};

// The point at `distance` along segments first to first + count - 1; a
// distance beyond their length gives their end.
XY pointAlong(VGPath path, VGint first, VGint count, VGfloat distance) {
  // The outputs start as NaN, so a call that writes nothing yields NaN rather than stale values;
  // the tangent is dropped.
  VGfloat x = NAN, y = NAN, tx = NAN, ty = NAN;
  vgPointAlongPath(path, first, count, distance, &x, &y, &tx, &ty);
  return {x, y};
}
// FLT_MAX as the distance reaches past any path length, so the point is the end of the whole path.
XY pathEnd(VGPath path) { return pointAlong(path, 0, vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), FLT_MAX); }

// {minX, minY, maxX, maxY}.
std::vector<double> boundsOf(VGPath path) {
  VGfloat x = NAN, y = NAN, w = NAN, h = NAN;
  vgPathBounds(path, &x, &y, &w, &h);
  // x + w and y + h are summed in double so the far corner adds no float rounding of its own.
  return {x, y, static_cast<double>(x) + w, static_cast<double>(y) + h};
}

// Applies the matrix in double; this is the reference the stored float results are compared with.
XY mapped(const AffineD& m, double x, double y) {
  XY out;
  m.apply(x, y, &out.x, &out.y);
  return out;
}

// ---------------------------------------------------------------------------
// The mapped commands, read back

struct CommandRow {
  const char* name;
  AffineD matrix;
  PathData source;
  std::vector<VGubyte> commands;  // appended
  std::vector<VGfloat> coords;    // appended
  XY end;                         // of the transformed path
};

// Matrices are written {a, b, tx, c, d, ty}. In the third row x' = 2x + 1 and y' = 3y + 1: after
// the close the current point is back at (0, 2), so H 4 ends at (4, 2), stored as (9, 7). In the
// second row the relative move from the origin stays (1, 1) and H 2 becomes the offset (2, 0), so
// the path ends at (3, 1) with no translation at all.
const CommandRow kCommandRows[] = {
    {"translation_maps_absolute_lines_h_and_v_become_lines",
     {1, 0, 5, 0, 1, 7},
     {{VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_ABS}, {0, 0, 10, 10}},
     {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS},
     {5, 7, 15, 7, 15, 17},
     {15, 17}},
    {"relative_commands_ignore_the_translation",
     {1, 0, 5, 0, 1, 7},
     {{VG_MOVE_TO_REL, VG_HLINE_TO_REL}, {1, 1, 2}},
     {VG_MOVE_TO_REL, VG_LINE_TO_REL},
     {1, 1, 2, 0},
     {3, 1}},
    {"an_absolute_h_after_a_close_starts_from_the_subpath_start",
     {2, 0, 1, 0, 3, 1},
     {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH, VG_HLINE_TO_ABS}, {0, 2, 3, 5, 4}},
     {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH, VG_LINE_TO_ABS},
     {1, 7, 7, 16, 9, 7},
     {9, 7}},
    {"an_absolute_v_after_a_relative_move_takes_x_from_the_move",
     {0, -1, 0, 1, 0, 0},
     {{VG_MOVE_TO_REL, VG_VLINE_TO_ABS}, {2, 3, 8}},
     {VG_MOVE_TO_REL, VG_LINE_TO_ABS},
     {-3, 2, -8, 2},
     {-8, 2}},
    {"bits_5_to_7_stay_on_copied_commands_and_go_with_h_and_v",
     {1, 0, 1, 0, 1, 0},
     {{VG_MOVE_TO_ABS | 0x20, VG_HLINE_TO_ABS | 0xE0, VG_LINE_TO_REL | 0x40}, {1, 1, 5, 1, 1}},
     {VG_MOVE_TO_ABS | 0x20, VG_LINE_TO_ABS, VG_LINE_TO_REL | 0x40},
     {2, 1, 6, 1, 1, 1},
     {7, 2}},
    {"an_empty_source_appends_nothing", {2, 0, 1, 0, 2, 1}, {}, {}, {}, {NAN, NAN}},
};

class TransformCommandTest : public RowTest<CommandRow, PathTransformTest> {};

ROW_TEST(TransformCommandTest, AppendsTheMappedCommands) {
  const CommandRow& row = GetParam();
  loadPathMatrix(row.matrix);
  VGPath src = pathOf(row.source);
  VGPath dst = emptyPath();
  vgTransformPath(dst, src);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const StoredPath got = storedOf(dst);
  EXPECT_EQ(got.commands, row.commands);
  EXPECT_EQ(got.coords, row.coords);
  // The counts the API reports must agree with the arrays the record holds.
  EXPECT_EQ(got.segments, static_cast<VGint>(row.commands.size()));
  EXPECT_EQ(got.numCoords, static_cast<VGint>(row.coords.size()));
  // The end is checked only when something was appended; the empty row has no end to compare.
  if (!row.commands.empty()) {
    const XY end = pathEnd(dst);
    EXPECT_FLOAT_EQ(end.x, row.end.x);
    EXPECT_FLOAT_EQ(end.y, row.end.y);
  }
  vgDestroyPath(src);
  vgDestroyPath(dst);
}

INSTANTIATE_ROWS(PathTransform, TransformCommandTest, kCommandRows);

// Every command kind but the arcs, relative, smooth, H and V included, and
// the same path written with absolute explicit commands only.
const PathData kEveryKind = {{VG_MOVE_TO_ABS, VG_HLINE_TO_REL, VG_VLINE_TO_ABS, VG_LINE_TO_REL, VG_QUAD_TO_ABS,
                              VG_SQUAD_TO_REL, VG_CUBIC_TO_ABS, VG_SCUBIC_TO_REL, VG_CLOSE_PATH, VG_MOVE_TO_REL,
                              VG_HLINE_TO_ABS, VG_VLINE_TO_REL, VG_QUAD_TO_REL, VG_SQUAD_TO_ABS, VG_CUBIC_TO_REL,
                              VG_SCUBIC_TO_ABS, VG_LINE_TO_ABS},
                             {10, 10, 5,  20, -5, 3, 12, 30, 20, 25, 5, -5, 30, 10, 35, 30, 40, 20, 5,  5,  10, 0,
                              5,  5,  20, -4, 2,  3, 4,  0,  30, 12, 1, 1,  2,  2,  3,  0,  36, 16, 38, 12, 40, 0}};
// Smooth commands are written out with the reflected control point: after Q (12, 30) to (20, 25),
// the relative smooth quad 5 −5 uses 2·(20, 25) − (12, 30) = (28, 20) and ends at (25, 20). The
// close returns to (10, 10), so the relative move 5 5 starts the second subpath at (15, 15).
const PathData kEveryKindAbsolute = {
    {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_QUAD_TO_ABS, VG_QUAD_TO_ABS, VG_CUBIC_TO_ABS,
     VG_CUBIC_TO_ABS, VG_CLOSE_PATH, VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_QUAD_TO_ABS, VG_QUAD_TO_ABS,
     VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_LINE_TO_ABS},
    {10, 10, 15, 10, 15, 20, 10, 23, 12, 30, 20, 25, 28, 20, 25, 20, 30, 10, 35, 30, 40, 20, 45, 10, 45, 25, 50, 20,
     15, 15, 20, 15, 20, 11, 22, 14, 24, 11, 26, 8,  30, 12, 31, 13, 32, 14, 33, 12, 34, 10, 36, 16, 38, 12, 40, 0}};
// What the transformation writes for kEveryKind: the commands stay, but H
// and V, which become lines.
const std::vector<VGubyte> kEveryKindMappedCommands = {
    VG_MOVE_TO_ABS,  VG_LINE_TO_REL,   VG_LINE_TO_ABS,  VG_LINE_TO_REL,   VG_QUAD_TO_ABS, VG_SQUAD_TO_REL,
    VG_CUBIC_TO_ABS, VG_SCUBIC_TO_REL, VG_CLOSE_PATH,   VG_MOVE_TO_REL,   VG_LINE_TO_ABS, VG_LINE_TO_REL,
    VG_QUAD_TO_REL,  VG_SQUAD_TO_ABS,  VG_CUBIC_TO_REL, VG_SCUBIC_TO_ABS, VG_LINE_TO_ABS};

struct MatrixRow {
  const char* name;
  AffineD matrix;
};

// Entries are float literals, so loadPathMatrix loads exactly the matrix the double reference maps
// with; 0.8660254 and 0.5 are the cosine and sine of 30 degrees.
const MatrixRow kMatrixRows[] = {
    {"translation", {1, 0, 5, 0, 1, -7}},
    {"rotation_by_30_degrees_and_translation", {0.8660254f, -0.5f, 3, 0.5f, 0.8660254f, -4}},
    {"shear", {1, 0.7f, 0, 0, 1, 0}},
    {"mirror_and_translation", {-1, 0, 60, 0, 1, 2}},
    {"non_uniform_scale", {2, 0, 0, 0, 0.5f, 0}},
    {"general", {0.5f, 1.5f, -3, 1.2f, -0.4f, 2}},
};

class TransformEveryKindTest : public RowTest<MatrixRow, PathTransformTest> {};

ROW_TEST(TransformEveryKindTest, FollowsThePathOfTheMappedAbsolutePoints) {
  const AffineD& m = GetParam().matrix;
  // The reference: every absolute point mapped, appended as it is.
  PathData expected = kEveryKindAbsolute;
  // Mapping the absolute control points is enough: an affine map takes a line or a Bézier curve to
  // the one drawn through its mapped points, which is the curve the transformed path must follow.
  for (size_t i = 0; i < expected.values.size(); i += 2) {
    const XY p = mapped(m, expected.values[i], expected.values[i + 1]);
    expected.values[i] = static_cast<VGfloat>(p.x);
    expected.values[i + 1] = static_cast<VGfloat>(p.y);
  }
  VGPath reference = pathOf(expected);
  loadPathMatrix(m);
  VGPath src = pathOf(kEveryKind);
  VGPath dst = emptyPath();
  vgTransformPath(dst, src);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const StoredPath got = storedOf(dst);
  EXPECT_EQ(got.commands, kEveryKindMappedCommands);
  // H and V became lines of two values each.
  EXPECT_EQ(got.numCoords, vgGetParameteri(src, VG_PATH_NUM_COORDS) + 4);

  // The mapped path keeps relative and smooth commands, so its stored values differ from the
  // reference's; segments are compared instead by length and by points at each quarter of it.
  const VGint segments = vgGetParameteri(reference, VG_PATH_NUM_SEGMENTS);
  ASSERT_EQ(got.segments, segments);
  for (VGint k = 0; k < segments; ++k) {
    const VGfloat length = vgPathLength(reference, k, 1);
    // The tolerance is 1e-4 · (length + 1): relative for long segments, about 1e-4 absolute for
    // very short ones.
    EXPECT_NEAR(vgPathLength(dst, k, 1), length, 1e-4 * (length + 1)) << "segment " << k;
    for (int q = 0; q <= 4; ++q) {
      const XY a = pointAlong(dst, k, 1, length * q / 4.0f);
      const XY b = pointAlong(reference, k, 1, length * q / 4.0f);
      EXPECT_NEAR(a.x, b.x, 1e-3) << "segment " << k << " at " << q << "/4";
      EXPECT_NEAR(a.y, b.y, 1e-3) << "segment " << k << " at " << q << "/4";
    }
    // The end of segments 0 to k checks the running current point, which an error in a relative or
    // smooth command would shift for every later segment.
    const XY a = pointAlong(dst, 0, k + 1, FLT_MAX);
    const XY b = pointAlong(reference, 0, k + 1, FLT_MAX);
    EXPECT_NEAR(a.x, b.x, 1e-3) << "end of segment " << k;
    EXPECT_NEAR(a.y, b.y, 1e-3) << "end of segment " << k;
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(reference);
  vgDestroyPath(src);
  vgDestroyPath(dst);
}

INSTANTIATE_ROWS(PathTransform, TransformEveryKindTest, kMatrixRows);

// ---------------------------------------------------------------------------
// Arcs

struct ArcRow {
  const char* name;
  AffineD matrix;
  double x0, y0;  // the move before the arc
  VGubyte arc;    // the arc command
  // x and y are the arc's end point, offsets from (x0, y0) for a relative arc.
  double rh, rv, rotationDegrees, x, y;
  VGubyte mappedArc;  // the command it becomes
};

// 0.8² + 0.6² = 1, so this is a rotation with no scaling.
constexpr AffineD kRotate3687 = {0.8f, -0.6f, 0, 0.6f, 0.8f, 0};

// The two mirror rows have a·d − b·c = −1 and expect the clockwise and counter-clockwise forms
// swapped; every other row, the singular one included, keeps its command. In the half-ellipse row
// radii of 1 cannot span a chord of 100, so they grow to 50, a half circle before the general
// matrix makes it an ellipse.
const ArcRow kArcRows[] = {
    {"quarter_arc_of_radii_50_and_0_005_under_a_rotation", kRotate3687, 50, 0, VG_SCCWARC_TO_ABS, 50, 0.005, 0, 0,
     0.005, VG_SCCWARC_TO_ABS},
    {"quarter_arc_of_radii_2000_and_1_under_a_rotation_and_translation",
     {0.8f, -0.6f, 10, 0.6f, 0.8f, -20},
     2000,
     0,
     VG_SCCWARC_TO_ABS,
     2000,
     1,
     0,
     0,
     1,
     VG_SCCWARC_TO_ABS},
    {"quarter_arc_of_radii_2000_and_1_under_a_shear",
     {1, 0.7f, 0, 0, 1, 0},
     2000,
     0,
     VG_SCWARC_TO_ABS,
     2000,
     1,
     0,
     0,
     1,
     VG_SCWARC_TO_ABS},
    {"a_zero_radius_the_line_between_the_mapped_ends",
     {0.8f, -0.6f, 7, 0.6f, 0.8f, 9},
     0,
     0,
     VG_LCWARC_TO_ABS,
     0,
     5,
     0,
     10,
     0,
     VG_LCWARC_TO_ABS},
    {"radii_too_short_for_the_chord_a_half_ellipse_under_a_general_matrix",
     {0.239233017f, -2.31040668f, 0, 1.57269502f, 0.554843903f, 0},
     0,
     0,
     VG_SCCWARC_TO_ABS,
     1,
     1,
     0,
     100,
     0,
     VG_SCCWARC_TO_ABS},
    {"radii_1e6_over_a_chord_of_100",
     {0.8f, -0.6f, 3, 0.6f, 0.8f, 4},
     0,
     0,
     VG_SCCWARC_TO_ABS,
     1e6,
     1e6,
     0,
     100,
     0,
     VG_SCCWARC_TO_ABS},
    {"a_mirror_keeps_the_lower_half_circle_the_lower_half",
     {-1, 0, 0, 0, 1, 0},
     -10,
     0,
     VG_SCCWARC_TO_ABS,
     10,
     10,
     0,
     10,
     0,
     VG_SCWARC_TO_ABS},
    {"a_mirror_turns_a_large_clockwise_arc_counter_clockwise",
     {1, 0.5f, 2, 0, -1, 1},
     3,
     -2,
     VG_LCWARC_TO_ABS,
     6,
     3,
     34,
     9,
     4,
     VG_LCCWARC_TO_ABS},
    {"a_relative_arc_under_a_rotation", kRotate3687, 5, 5, VG_SCWARC_TO_REL, 4, 2, 30, 6, 2, VG_SCWARC_TO_REL},
    {"negative_radii_count_by_their_size",
     {2, 0, 1, 0, 3, 1},
     0,
     0,
     VG_LCCWARC_TO_ABS,
     -6,
     -3,
     20,
     4,
     4,
     VG_LCCWARC_TO_ABS},
    {"a_singular_matrix_flattens_the_arc",
     {1, 0, 0, 0, 0, 0},
     100,
     0,
     VG_SCCWARC_TO_ABS,
     100,
     100,
     0,
     0,
     100,
     VG_SCCWARC_TO_ABS},
};

class TransformArcTest : public RowTest<ArcRow, PathTransformTest> {};

// The source: a move, the arc, then a relative line (3, 4), which must
// start where the arc ends.
ROW_TEST(TransformArcTest, MatchesTheExactlyMappedArc) {
  const ArcRow& row = GetParam();
  // The low bit of a command marks it relative.
  const bool relative = row.arc & 1;
  const double endX = relative ? row.x0 + row.x : row.x, endY = relative ? row.y0 + row.y : row.y;
  // The segment type, 9 to 12 for the arcs: 11 and 12 are the large arcs and 9 and 11 the
  // counter-clockwise ones, which fills arcModelOf's two flags in that order.
  const int type = (row.arc >> 1) & 0xF;
  const ArcModel model = arcModelOf(row.x0, row.y0, endX, endY, row.rh, row.rv, row.rotationDegrees,
                                    type == 11 || type == 12, type == 9 || type == 11);
  const AffineD& m = row.matrix;
  loadPathMatrix(m);
  VGPath src = pathOf({{VG_MOVE_TO_ABS, row.arc, VG_LINE_TO_REL},
                       {static_cast<VGfloat>(row.x0), static_cast<VGfloat>(row.y0), static_cast<VGfloat>(row.rh),
                        static_cast<VGfloat>(row.rv), static_cast<VGfloat>(row.rotationDegrees),
                        static_cast<VGfloat>(row.x), static_cast<VGfloat>(row.y), 3, 4}});
  VGPath dst = emptyPath();
  vgTransformPath(dst, src);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const StoredPath got = storedOf(dst);
  // Three commands must come back before the arc's command and values are indexed.
  ASSERT_EQ(got.commands.size(), 3u);
  EXPECT_EQ(got.commands[1], row.mappedArc);

  // The arc ends at its end point mapped (offsets for a relative arc), and
  // the line after it goes on from there.
  const XY arcEnd = mapped(m, endX, endY);
  // Tolerances scale with the size of the mapped end, at least 1, so the rows with radius 2000 or
  // 1e6 get proportionate slack.
  const double size = std::max({std::fabs(arcEnd.x), std::fabs(arcEnd.y), 1.0});
  // A relative arc stores its offset mapped by the linear part only, with no translation.
  const XY stored = relative ? mapped({m.a, m.b, 0, m.c, m.d, 0}, row.x, row.y) : arcEnd;
  // Indices 5 and 6 hold the arc's end: the move's two values come first, then rh, rv and the
  // rotation.
  EXPECT_NEAR(got.coords[5], stored.x, 1e-6 * size);
  EXPECT_NEAR(got.coords[6], stored.y, 1e-6 * size);
  // Distance 0 along segment 2 is where the line starts, which must be the arc's end.
  const XY lineStart = pointAlong(dst, 2, 1, 0);
  EXPECT_NEAR(lineStart.x, arcEnd.x, 1e-5 * size);
  EXPECT_NEAR(lineStart.y, arcEnd.y, 1e-5 * size);
  const XY lineEnd = mapped(m, endX + 3, endY + 4);
  const XY pathEndPoint = pathEnd(dst);
  EXPECT_NEAR(pathEndPoint.x, lineEnd.x, 1e-5 * size);
  EXPECT_NEAR(pathEndPoint.y, lineEnd.y, 1e-5 * size);

  // The box, within 1e-4 of the mapped ellipse's larger radius.
  std::vector<double> expected = mappedArcBox(model, m);
  // The line starts on the arc, so widening the arc's box by the line's end gives the box of the
  // whole path; the move is the arc's start and already lies inside it.
  expected = {std::min(expected[0], lineEnd.x), std::min(expected[1], lineEnd.y), std::max(expected[2], lineEnd.x),
              std::max(expected[3], lineEnd.y)};
  // The slack follows the mapped ellipse's size, so the rows with large radii are not held to an
  // absolute 1e-4.
  const double slack = 1e-4 * mappedArcLargerRadius(model, m);
  const std::vector<double> box = boundsOf(dst);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], slack) << "box entry " << i;
  vgDestroyPath(src);
  vgDestroyPath(dst);
}

INSTANTIATE_ROWS(PathTransform, TransformArcTest, kArcRows);

// ---------------------------------------------------------------------------
// Destinations

struct DestinationRow {
  const char* name;
  VGPathDatatype datatype;
  VGfloat scale, bias;
  std::vector<VGfloat> coords;  // what both calls store
};

// The transformation of "M 0.5 0.6 L 2.5 -1.5" by a translation of (0.25,
// 0), and the blend halfway to "M 1 0.6 L 3 -1.5": M 0.75 0.6 L 2.75 -1.5.
const DestinationRow kDestinationRows[] = {
    {"float_scale_2_and_bias_1_unscaled", VG_PATH_DATATYPE_F, 2, 1, {0.75f, 0.6f, 2.75f, -1.5f}},
    {"s_16_scale_2_and_bias_1_unscaled_and_rounded", VG_PATH_DATATYPE_S_16, 2, 1, {1, 1, 3, -1}},
    {"s_8_scale_0_5_rounded", VG_PATH_DATATYPE_S_8, 0.5f, 0, {1, 1, 3, -1}},
    {"s_32_bias_minus_4_rounded", VG_PATH_DATATYPE_S_32, 1, -4, {1, 1, 3, -1}},
};

class DestinationTest : public RowTest<DestinationRow, PathTransformTest> {};

ROW_TEST(DestinationTest, TransformationStoresUserSpaceValuesByTheStorageRule) {
  const DestinationRow& row = GetParam();
  // A translation by (0.25, 0) only, which gives the same values as the blend halfway between the
  // interpolation test's two paths.
  loadPathMatrix({1, 0, 0.25, 0, 1, 0});
  VGPath src = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0.5f, 0.6f, 2.5f, -1.5f}});
  VGPath dst = emptyPath(row.datatype, row.scale, row.bias);
  vgTransformPath(dst, src);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Integer destinations hold whole numbers with no scale or bias applied: 0.75 and 0.6 become 1,
  // 2.75 becomes 3 and −1.5 becomes −1, so halves round upward; the float destination keeps the
  // values exactly.
  EXPECT_EQ(storedOf(dst).coords, row.coords);
  vgDestroyPath(src);
  vgDestroyPath(dst);
}

ROW_TEST(DestinationTest, InterpolationStoresUserSpaceValuesByTheStorageRule) {
  const DestinationRow& row = GetParam();
  VGPath start = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0.5f, 0.6f, 2.5f, -1.5f}});
  VGPath end = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {1, 0.6f, 3, -1.5f}});
  VGPath dst = emptyPath(row.datatype, row.scale, row.bias);
  EXPECT_EQ(vgInterpolatePath(dst, start, end, 0.5f), VG_TRUE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(storedOf(dst).coords, row.coords);
  vgDestroyPath(start);
  vgDestroyPath(end);
  vgDestroyPath(dst);
}

INSTANTIATE_ROWS(PathTransform, DestinationTest, kDestinationRows);

TEST_F(PathTransformTest, TransformingAPathIntoItselfAppendsTheMappedCopy) {
  loadPathMatrix({1, 0, 10, 0, 1, 0});
  VGPath p = pathOf({{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_REL}, {1, 2, 3, 4, 1, 1}});
  // Source and destination are one path: the copy is made of what it held before the call, so the
  // result is its three commands twice and no more.
  vgTransformPath(p, p);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const StoredPath got = storedOf(p);
  EXPECT_EQ(got.commands, (std::vector<VGubyte>{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_REL, VG_MOVE_TO_ABS,
                                                VG_LINE_TO_ABS, VG_LINE_TO_REL}));
  // The relative line keeps its offset 1 1 under the translation, so the copy runs from (13, 4) to
  // (14, 5).
  EXPECT_EQ(got.coords, (std::vector<VGfloat>{1, 2, 3, 4, 1, 1, 11, 2, 13, 4, 1, 1}));
  const XY end = pathEnd(p);
  EXPECT_FLOAT_EQ(end.x, 14);
  EXPECT_FLOAT_EQ(end.y, 5);
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Interpolation

struct BlendRow {
  const char* name;
  PathData start, end;
  VGfloat amount;
  VGboolean result;
  std::vector<VGubyte> commands;  // appended after the destination's move
  std::vector<VGfloat> coords;
};

const PathData kLow = {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 10, 0}};
const PathData kHigh = {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 10, 10, 10}};
const PathData kSmallArc = {{VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS}, {0, 0, 10, 10, 0, 20, 0}};
const PathData kLargeArc = {{VG_MOVE_TO_ABS, VG_LCWARC_TO_ABS}, {0, 0, 20, 20, 90, 40, 0}};
const std::vector<VGubyte> kMoveLine = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS};

// In the infinity row the amount becomes FLT_MAX, so the end x is 0 + (1e-30 − 0) · FLT_MAX, still
// finite. Both paths are made absolute and explicit before blending: the smooth quad's control
// reflects to 2·(10, 0) − (5, 5) = (15, −5), matching the other path, and the relative arc ends at
// (15, 5), halfway to (25, 5) being (20, 5). Two arcs blend every value but take the start's
// command below 0.5 and the end's from 0.5: at 0.25, 10 and 20 give 12.5.
const BlendRow kBlendRows[] = {
    {"halfway", kLow, kHigh, 0.5f, VG_TRUE, kMoveLine, {0, 5, 10, 5}},
    {"beyond_the_end_extrapolated", kLow, kHigh, 1.5f, VG_TRUE, kMoveLine, {0, 15, 10, 15}},
    {"before_the_start_extrapolated", kLow, kHigh, -0.5f, VG_TRUE, kMoveLine, {0, -5, 10, -5}},
    {"nan_counts_as_0", kLow, kHigh, NAN, VG_TRUE, kMoveLine, {0, 0, 10, 0}},
    {"infinity_counts_as_the_largest_float",
     {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 0, 0}},
     {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 1e-30f, 0}},
     INFINITY,
     VG_TRUE,
     kMoveLine,
     {0, 0, 1e-30f * FLT_MAX, 0}},
    {"relative_h_against_absolute_l",
     {{VG_MOVE_TO_ABS, VG_HLINE_TO_REL}, {0, 0, 10}},
     {kMoveLine, {0, 10, 20, 10}},
     0.5f,
     VG_TRUE,
     kMoveLine,
     {0, 5, 15, 5}},
    {"a_smooth_quad_against_the_explicit_one",
     {{VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_SQUAD_TO_ABS}, {0, 0, 5, 5, 10, 0, 20, 0}},
     {{VG_MOVE_TO_ABS, VG_QUAD_TO_REL, VG_QUAD_TO_ABS}, {0, 0, 5, 5, 10, 0, 15, -5, 20, 0}},
     0.5f,
     VG_TRUE,
     {VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_QUAD_TO_ABS},
     {0, 0, 5, 5, 10, 0, 15, -5, 20, 0}},
    {"arc_against_line", kSmallArc, {kMoveLine, {0, 0, 20, 0}}, 0.5f, VG_FALSE, {}, {}},
    {"line_against_arc", {kMoveLine, {0, 0, 20, 0}}, kSmallArc, 0.5f, VG_FALSE, {}, {}},
    {"line_against_quadratic", kLow, {{VG_MOVE_TO_ABS, VG_QUAD_TO_ABS}, {0, 0, 5, 5, 10, 0}}, 0.5f, VG_FALSE, {}, {}},
    {"different_command_counts",
     kLow,
     {{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 1, 1, 2, 2}},
     0.5f,
     VG_FALSE,
     {},
     {}},
    {"two_arcs_below_half_take_the_start_command",
     kSmallArc,
     kLargeArc,
     0.25f,
     VG_TRUE,
     {VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS},
     {0, 0, 12.5f, 12.5f, 22.5f, 25, 0}},
    {"two_arcs_from_half_take_the_end_command",
     kSmallArc,
     kLargeArc,
     0.5f,
     VG_TRUE,
     {VG_MOVE_TO_ABS, VG_LCWARC_TO_ABS},
     {0, 0, 15, 15, 45, 30, 0}},
    {"a_relative_arc_is_blended_absolute",
     {{VG_MOVE_TO_ABS, VG_SCWARC_TO_REL}, {5, 5, 4, 4, 0, 10, 0}},
     {{VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS}, {5, 5, 8, 8, 0, 25, 5}},
     0.5f,
     VG_TRUE,
     {VG_MOVE_TO_ABS, VG_SCWARC_TO_ABS},
     {5, 5, 6, 6, 0, 20, 5}},
    {"two_empty_paths", {}, {}, 0.5f, VG_TRUE, {}, {}},
    {"an_empty_start", {}, kHigh, 0.5f, VG_FALSE, {}, {}},
    {"an_empty_end", kLow, {}, 0.5f, VG_FALSE, {}, {}},
};

class InterpolateTest : public RowTest<BlendRow, PathTransformTest> {};

ROW_TEST(InterpolateTest, AppendsTheBlendOfCompatiblePaths) {
  const BlendRow& row = GetParam();
  VGPath start = pathOf(row.start);
  VGPath end = pathOf(row.end);
  // The destination starts with a move to (100, 100), so the checks show the blend appended after
  // it and nothing appended when the call returns VG_FALSE.
  VGPath dst = pathOf({{VG_MOVE_TO_ABS}, {100, 100}});
  EXPECT_EQ(vgInterpolatePath(dst, start, end, row.amount), row.result);
  // An incompatible pair is not an error: VG_FALSE comes with no error recorded.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const StoredPath got = storedOf(dst);
  std::vector<VGubyte> commands = {VG_MOVE_TO_ABS};
  commands.insert(commands.end(), row.commands.begin(), row.commands.end());
  EXPECT_EQ(got.commands, commands);
  // Asserted first so the loop below never reads past the stored values.
  ASSERT_EQ(got.coords.size(), row.coords.size() + 2);
  EXPECT_EQ(got.coords[0], 100);
  EXPECT_EQ(got.coords[1], 100);
  for (size_t i = 0; i < row.coords.size(); ++i) EXPECT_FLOAT_EQ(got.coords[i + 2], row.coords[i]) << "value " << i;
  EXPECT_EQ(got.segments, static_cast<VGint>(commands.size()));
  vgDestroyPath(start);
  vgDestroyPath(end);
  vgDestroyPath(dst);
}

INSTANTIATE_ROWS(PathTransform, InterpolateTest, kBlendRows);

TEST_F(PathTransformTest, InterpolatingIntoTheStartAppendsTheBlendOfWhatItHeld) {
  VGPath start = pathOf(kLow);
  VGPath end = pathOf(kHigh);
  // The start is also the destination: the blend uses its content before the call and is appended
  // after it, 0 0 10 0 and then the halfway 0 5 10 5.
  EXPECT_EQ(vgInterpolatePath(start, start, end, 0.5f), VG_TRUE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(storedOf(start).coords, (std::vector<VGfloat>{0, 0, 10, 0, 0, 5, 10, 5}));
  vgDestroyPath(start);
  vgDestroyPath(end);
}

// ---------------------------------------------------------------------------
// Argument checks

// Paths and other handles every check row can name.
struct CheckObjects {
  // The members are created in declaration order when a test builds the struct.
  VGPath all = pathOf(kLow);
  VGPath other = pathOf(kHigh);
  // noFrom lacks both FROM capabilities and noTo both TO ones, so the same two paths serve the
  // transform and the interpolate rows.
  VGPath noFrom = pathOf(kHigh, VG_PATH_CAPABILITY_ALL &
                                    ~(VG_PATH_CAPABILITY_TRANSFORM_FROM | VG_PATH_CAPABILITY_INTERPOLATE_FROM));
  VGPath noTo =
      pathOf(kHigh, VG_PATH_CAPABILITY_ALL & ~(VG_PATH_CAPABILITY_TRANSFORM_TO | VG_PATH_CAPABILITY_INTERPOLATE_TO));
  // A handle whose path is already destroyed; it is left out of snapshot and release.
  VGPath destroyed = [] {
    VGPath p = pathOf(kLow);
    vgDestroyPath(p);
    return p;
  }();
  // A paint handle, a live object but of the wrong kind for a path argument.
  VGPaint paint = vgCreatePaint();

  // Only the four live paths are compared before and after each call.
  std::vector<StoredPath> snapshot() const {
    return {storedOf(all), storedOf(other), storedOf(noFrom), storedOf(noTo)};
  }
  void release() {
    for (VGPath p : {all, other, noFrom, noTo}) vgDestroyPath(p);
    vgDestroyPaint(paint);
  }
};

enum class Pick { kAll, kOther, kNoFrom, kNoTo, kDestroyed, kPaint, kInvalid };

// Pick::kInvalid falls to the default and gives VG_INVALID_HANDLE.
VGHandle pick(const CheckObjects& o, Pick which) {
  switch (which) {
    case Pick::kAll:
      return o.all;
    case Pick::kOther:
      return o.other;
    case Pick::kNoFrom:
      return o.noFrom;
    case Pick::kNoTo:
      return o.noTo;
    case Pick::kDestroyed:
      return o.destroyed;
    case Pick::kPaint:
      return o.paint;
    default:
      return VG_INVALID_HANDLE;
  }
}

struct CheckRow {
  const char* name;
  bool interpolate;  // vgInterpolatePath(dst, a, b, 0.5), else vgTransformPath(dst, a)
  // b is used only by the interpolate rows.
  Pick dst, a, b;
  VGErrorCode error;
};

// A bad handle in any position is reported before a missing capability in any other, whichever
// argument comes first: the destroyed source wins over the destination lacking TRANSFORM_TO. The
// end path needs INTERPOLATE_FROM just as the start does.
const CheckRow kCheckRows[] = {
    {"transform_invalid_destination", false, Pick::kInvalid, Pick::kAll, Pick::kAll, VG_BAD_HANDLE_ERROR},
    {"transform_destroyed_destination", false, Pick::kDestroyed, Pick::kAll, Pick::kAll, VG_BAD_HANDLE_ERROR},
    {"transform_a_paint_as_the_source", false, Pick::kAll, Pick::kPaint, Pick::kAll, VG_BAD_HANDLE_ERROR},
    {"transform_bad_destination_before_a_source_without_transform_from", false, Pick::kInvalid, Pick::kNoFrom,
     Pick::kAll, VG_BAD_HANDLE_ERROR},
    {"transform_bad_source_before_a_destination_without_transform_to", false, Pick::kNoTo, Pick::kDestroyed, Pick::kAll,
     VG_BAD_HANDLE_ERROR},
    {"transform_source_without_transform_from", false, Pick::kOther, Pick::kNoFrom, Pick::kAll,
     VG_PATH_CAPABILITY_ERROR},
    {"transform_destination_without_transform_to", false, Pick::kNoTo, Pick::kAll, Pick::kAll,
     VG_PATH_CAPABILITY_ERROR},
    {"interpolate_invalid_destination", true, Pick::kInvalid, Pick::kAll, Pick::kOther, VG_BAD_HANDLE_ERROR},
    {"interpolate_destroyed_start", true, Pick::kAll, Pick::kDestroyed, Pick::kOther, VG_BAD_HANDLE_ERROR},
    {"interpolate_a_paint_as_the_end", true, Pick::kAll, Pick::kOther, Pick::kPaint, VG_BAD_HANDLE_ERROR},
    {"interpolate_bad_end_before_a_destination_without_interpolate_to", true, Pick::kNoTo, Pick::kAll, Pick::kInvalid,
     VG_BAD_HANDLE_ERROR},
    {"interpolate_bad_destination_before_a_start_without_interpolate_from", true, Pick::kInvalid, Pick::kNoFrom,
     Pick::kOther, VG_BAD_HANDLE_ERROR},
    {"interpolate_start_without_interpolate_from", true, Pick::kAll, Pick::kNoFrom, Pick::kOther,
     VG_PATH_CAPABILITY_ERROR},
    {"interpolate_end_without_interpolate_from", true, Pick::kAll, Pick::kOther, Pick::kNoFrom,
     VG_PATH_CAPABILITY_ERROR},
    {"interpolate_destination_without_interpolate_to", true, Pick::kNoTo, Pick::kAll, Pick::kOther,
     VG_PATH_CAPABILITY_ERROR},
};

class CheckOrderTest : public RowTest<CheckRow, PathTransformTest> {};

ROW_TEST(CheckOrderTest, RecordsTheFirstFailingCheckAndAppendsNothing) {
  const CheckRow& row = GetParam();
  CheckObjects objects;
  // Building the objects, the destroyed path included, must leave no error behind, or the error
  // checked below could be a leftover.
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<StoredPath> before = objects.snapshot();
  if (row.interpolate) {
    EXPECT_EQ(vgInterpolatePath(pick(objects, row.dst), pick(objects, row.a), pick(objects, row.b), 0.5f), VG_FALSE);
  } else {
    vgTransformPath(pick(objects, row.dst), pick(objects, row.a));
  }
  EXPECT_EQ(vgGetError(), row.error);
  // The vector comparison covers every live path's commands, coordinates and counts.
  EXPECT_TRUE(objects.snapshot() == before) << "a path changed";
  objects.release();
}

INSTANTIATE_ROWS(PathTransform, CheckOrderTest, kCheckRows);

TEST_F(PathTransformTest, WithoutAContextNothingHappens) {
  VGPath start = pathOf(kLow);
  VGPath end = pathOf(kHigh);
  VGPath dst = emptyPath();
  // The current context and surface are saved so they can be made current again after the calls.
  ZNContext* current = reinterpret_cast<ZNContext*>(ctx());
  ZNSurface* surface = reinterpret_cast<ZNSurface*>(registryGet()->currentSurface);
  // Nothing is current during the two calls.
  ASSERT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  vgTransformPath(dst, start);
  EXPECT_EQ(vgInterpolatePath(dst, start, end, 0.5f), VG_FALSE);
  ASSERT_EQ(vgPrivMakeCurrentZN(current, surface), VG_TRUE);
  // Back in the context: the destination stayed empty, and neither call recorded an error there.
  EXPECT_EQ(vgGetParameteri(dst, VG_PATH_NUM_SEGMENTS), 0);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(start);
  vgDestroyPath(end);
  vgDestroyPath(dst);
}

// ---------------------------------------------------------------------------
// Running out of memory

// 120 segments of lines, curves and arcs, absolute and relative, from a
// fixed seed.
PathData mixedPath(unsigned seed, bool forInterpolation) {
  // A fixed seed makes each path the same on every run, so the baseline and every failing round
  // see the same input.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-50, 50);
  std::uniform_real_distribution<float> radius(5, 40);
  PathData data;
  data.commands.push_back(VG_MOVE_TO_ABS);
  data.values.insert(data.values.end(), {value(random), value(random)});
  // Lines, H, quads, cubics, their smooth forms and a small counter-clockwise and a large
  // clockwise arc, in absolute and relative form.
  const VGubyte kinds[] = {VG_LINE_TO_ABS,  VG_HLINE_TO_REL,  VG_QUAD_TO_REL,    VG_CUBIC_TO_ABS,
                           VG_SQUAD_TO_ABS, VG_SCUBIC_TO_REL, VG_SCCWARC_TO_ABS, VG_LCWARC_TO_REL};
  // Command 0 is the move, so 119 more follow, 120 in all.
  for (int i = 1; i < 120; ++i) {
    // Two paths to interpolate need the same kinds in the same places.
    const VGubyte command = kinds[forInterpolation ? i % 8 : random() % 8];
    data.commands.push_back(command);
    // The segment type: 9 and above are the arcs, which take two radii, a rotation and an end
    // point.
    const int type = (command >> 1) & 0xF;
    if (type >= 9) {
      data.values.insert(data.values.end(), {radius(random), radius(random), value(random)});
      data.values.insert(data.values.end(), {value(random), value(random)});
      continue;
    }
    // Values per type 0 to 8: close, move, line, H, V, quad, cubic, smooth quad, smooth cubic.
    const int counts[] = {0, 2, 2, 1, 1, 4, 6, 2, 4};
    for (int k = 0; k < counts[type]; ++k) data.values.push_back(value(random));
  }
  return data;
}

struct FailureRow {
  const char* name;
  bool interpolate;
  long failCount;  // 1: one allocation fails; -1: every one from the n-th on
};

const FailureRow kFailureRows[] = {
    {"transform_one_failing_allocation", false, 1},
    {"transform_every_allocation_from_one_on", false, -1},
    {"interpolate_one_failing_allocation", true, 1},
    {"interpolate_every_allocation_from_one_on", true, -1},
};

class TransformFailureTest : public RowTest<FailureRow, PathTransformTest> {};

// Each allocation of the call fails in turn, with the destination's arrays
// and the scratch shrunk before each round so that the call must allocate.
// A call that reports no error appended exactly what it appends with memory
// to spare; one that runs out records VG_OUT_OF_MEMORY_ERROR and leaves the
// destination as it was. No round leaks a block.
ROW_TEST(TransformFailureTest, EveryFailureLeavesTheDestinationWholeAndLeaksNothing) {
  const FailureRow& row = GetParam();
  loadPathMatrix({0.5f, 1.5f, -3, 1.2f, -0.4f, 2});
  // Seeds 21 and 22 give different values; with forInterpolation the kinds line up position by
  // position, so the two paths can be blended.
  VGPath start = pathOf(mixedPath(21, row.interpolate));
  VGPath end = pathOf(mixedPath(22, row.interpolate));
  VGPath dst = emptyPath();
  // The return value of vgInterpolatePath is not checked here; the error read afterwards tells the
  // outcome.
  auto call = [&] {
    if (row.interpolate) {
      vgInterpolatePath(dst, start, end, 0.25f);
    } else {
      vgTransformPath(dst, start);
    }
  };
  auto reset = [&] {
    // Clearing first leaves the destination's arrays empty before the compaction; the move to (7,
    // 8) then gives the destination content a failed call must keep.
    vgClearPath(dst, VG_PATH_CAPABILITY_ALL);
    contextCompact(ctx(), kCompactRecovery);
    const VGubyte move = VG_MOVE_TO_ABS;
    const VGfloat at[2] = {7, 8};
    vgAppendPathData(dst, 1, &move, at);
  };
  reset();
  call();
  // The run with memory to spare gives full, the result every succeeding round must reproduce
  // exactly.
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const StoredPath full = storedOf(dst);
  // The move plus the 120 appended commands make 121 segments.
  ASSERT_GT(full.segments, 100);

  StoredPath before;
  long blocks = 0;
  int reported = 0;
  sweepFailingAllocations(
      [&] {
        reset();
        // Taken after the reset, so each round is checked against its own starting content and
        // block count.
        before = storedOf(dst);
        blocks = memLiveBlocks();
      },
      call,
      [&](long n, bool reached) {
        const VGErrorCode error = vgGetError();
        if (error == VG_NO_ERROR) {
          EXPECT_TRUE(storedOf(dst) == full) << "allocation " << n;
        } else {
          EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << "allocation " << n;
          EXPECT_TRUE(storedOf(dst) == before) << "allocation " << n;
          ++reported;
        }
        // One failure is always recovered by the retry.
        if (row.failCount == 1) {
          EXPECT_EQ(error, VG_NO_ERROR) << "allocation " << n;
        } else if (reached) {
          EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << "allocation " << n;
        }
        // Whatever the outcome, the block count must come back to what it was after the reset.
        EXPECT_EQ(memLiveBlocks(), blocks) << "allocation " << n;
      },
      100, row.failCount);
  if (row.failCount < 0) {
    // Failures that never stop must produce the error more than twice, so the sweep really reached
    // the call's allocations.
    EXPECT_GT(reported, 2);
  }
  vgDestroyPath(start);
  vgDestroyPath(end);
  vgDestroyPath(dst);
}

INSTANTIATE_ROWS(PathTransform, TransformFailureTest, kFailureRows);

// A source whose six floats per command cannot be counted in the scratch
// (faked here: only the command count is looked at before the call gives
// up) fails every attempt: the call reports running out of memory after
// its retry, the destination keeps what it held and nothing leaks.
TEST_F(PathTransformTest, ACommandCountTooLargeForTheScratchReportsOutOfMemory) {
  VGPath src = pathOf(kLow);
  VGPath other = pathOf(kHigh);
  // The destination holds a move, content that must survive both failed calls.
  VGPath dst = pathOf({{VG_MOVE_TO_ABS}, {7, 8}});
  const StoredPath before = storedOf(dst);
  // The snapshot and block count are taken once; each call must return to them.
  const long blocks = memLiveBlocks();
  struct Call {
    const char* name;
    std::function<void()> run;
  } calls[] = {
      {"vgTransformPath", [&] { vgTransformPath(dst, src); }},
      {"vgInterpolatePath", [&] { EXPECT_EQ(vgInterpolatePath(dst, src, other, 0.5f), VG_FALSE); }},
  };
  for (const Call& call : calls) {
    PathObject* record = pathFromHandle(ctx(), src);
    // The real count is kept so the record can be made whole again before anything else reads it.
    const u32 realCount = record->commands.count;
    // 805,306,368 commands times six floats is 4,831,838,208, past 4,294,967,296.
    record->commands.count = 0x30000000u;  // six floats each pass 2^32
    call.run();
    // Restored right after the call, before the error is read and the paths are compared or
    // destroyed.
    pathFromHandle(ctx(), src)->commands.count = realCount;
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR) << call.name;
    EXPECT_TRUE(storedOf(dst) == before) << call.name;
    EXPECT_EQ(memLiveBlocks(), blocks) << call.name;
  }
  vgDestroyPath(src);
  vgDestroyPath(other);
  vgDestroyPath(dst);
}

}  // namespace
