// The mapped ellipse of an arc: the 2x2 singular value decomposition it is
// built from, and ellipseArcTransform on thin, huge and mirrored arcs held
// against the same arcs mapped point by point in double precision.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "curves/ellipse_arc.h"
#include "geometry/matrix_svd2.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// The decomposition

struct SvdRow {
  const char* name;
  // The matrix [[a, b], [c, d]] read by rows: the decomposition test takes (a, c) as its first
  // column and (b, d) as its second.
  double a, b, c, d;
};

// Rot(angle) as x' = cos x - sin y, y' = sin x + cos y.
void rotate(double angle, double x, double y, double* outX, double* outY) {
  *outX = std::cos(angle) * x - std::sin(angle) * y;
  *outY = std::sin(angle) * x + std::cos(angle) * y;
}

// Rot(0.3) diag(1e4, 1e-4) Rot(1.1): a condition number of 1e8.
SvdRow thinRow() {
  SvdRow row = {"thin_condition_1e8", 0, 0, 0, 0};
  double x, y;
  // First column: Rot(1.1) turns (1, 0) into (cos 1.1, sin 1.1), the diagonal scales its x by 1e4
  // and its y by 1e-4, and Rot(0.3) writes the result into a and c.
  rotate(1.1, 1, 0, &x, &y);
  rotate(0.3, 1e4 * x, 1e-4 * y, &row.a, &row.c);
  // The second column does the same from (0, 1) into b and d, so the product's singular values are
  // 1e4 and 1e-4, a ratio of 1e8.
  rotate(1.1, 0, 1, &x, &y);
  rotate(0.3, 1e4 * x, 1e-4 * y, &row.b, &row.d);
  return row;
}

// Besides well-conditioned matrices, the rows reach a negative determinant (both mirrors and the
// general row), a rank-one matrix and the zero matrix; the 0.8 and 0.6 row is the rotation with
// cosine 0.8 and sine 0.6 applied to diag(50, 0.005).
const std::vector<SvdRow> kSvdRows = {
    {"identity", 1, 0, 0, 1},
    {"rotation_by_30_degrees", std::cos(kPi / 6), -std::sin(kPi / 6), std::sin(kPi / 6), std::cos(kPi / 6)},
    {"scale_wider_than_high", 2, 0, 0, 1},
    {"scale_higher_than_wide", 1, 0, 0, 2},
    {"mirror_of_x", -1, 0, 0, 1},
    {"mirror_of_y_scaled", 3, 0, 0, -0.5},
    {"shear", 1, 0.7, 0, 1},
    {"general_with_a_negative_determinant", 0.5, 1.5, 1.2, -0.4},
    {"rotation_by_36_87_degrees_of_radii_50_and_0_005", 0.8 * 50, -0.6 * 0.005, 0.6 * 50, 0.8 * 0.005},
    thinRow(),
    {"singular", 1, 2, 2, 4},
    {"zero", 0, 0, 0, 0},
};

class MatrixSvd2Test : public RowTest<SvdRow> {};

ROW_TEST(MatrixSvd2Test, RebuildsTheMatrixFromTwoRotationsAndTheSingularValues) {
  const SvdRow& row = GetParam();
  MatrixSvd2 svd;
  // Every row here has finite entries, for which the call answers 1; a zero answer is covered by
  // the non-finite test below.
  ASSERT_EQ(matrixSvd2(&svd, row.a, row.b, row.c, row.d), 1);
  const double size = std::max({std::fabs(row.a), std::fabs(row.b), std::fabs(row.c), std::fabs(row.d)});
  // The tolerance grows with the largest entry and never drops below 1e-12: the thin row's entries
  // reach about 1e4, which gives 1e-8.
  const double slack = 1e-12 * std::max(size, 1.0);
  // Each column of Rot(left) diag(major, minor) Rot(right) against A's.
  const double columns[2][2] = {{row.a, row.c}, {row.b, row.d}};
  // Rot(right) applied to the unit vector e_k, then the diagonal, then Rot(left), gives column k
  // of the rebuilt product, so both angles and both values are checked at once.
  for (int k = 0; k < 2; ++k) {
    double x, y;
    rotate(svd.rightAngle, k == 0 ? 1 : 0, k == 0 ? 0 : 1, &x, &y);
    rotate(svd.leftAngle, svd.major * x, svd.minor * y, &x, &y);
    EXPECT_NEAR(x, columns[k][0], slack) << "column " << k;
    EXPECT_NEAR(y, columns[k][1], slack) << "column " << k;
  }
  // The major value is the larger one, and only the minor value may be negative.
  EXPECT_GE(svd.major, std::fabs(svd.minor));
  const double determinant = row.a * row.d - row.b * row.c;
  // The product of the two values must equal the determinant, so the minor value carries the
  // determinant's sign; the tolerance scales with the square of the entries.
  EXPECT_NEAR(svd.major * svd.minor, determinant, 1e-12 * std::max(size * size, 1.0));
  // For the singular and zero rows the minor value is zero, and its sign is left unchecked.
  if (determinant != 0) {
    EXPECT_EQ(svd.minor < 0, determinant < 0);
  }
}

INSTANTIATE_ROWS(Geometry, MatrixSvd2Test, kSvdRows);

TEST(MatrixSvd2, TheSmallValueOfAThinMatrixKeepsItsRelativePrecision) {
  const SvdRow row = thinRow();
  MatrixSvd2 svd;
  ASSERT_EQ(matrixSvd2(&svd, row.a, row.b, row.c, row.d), 1);
  // Under the row test's slack of about 1e-8, the minor value of 1e-4 could be off by one part in
  // ten thousand; here it must hold to one part in 1e8.
  EXPECT_NEAR(svd.major, 1e4, 1e-8);
  EXPECT_NEAR(svd.minor, 1e-4, 1e-4 * 1e-8);
}

TEST(MatrixSvd2, NonFiniteEntriesGiveNoResult) {
  // Each row puts one non-finite value into a different entry.
  const double entries[][4] = {{NAN, 0, 0, 1}, {1, INFINITY, 0, 1}, {1, 0, -INFINITY, 1}, {1, 0, 0, NAN}};
  for (const auto& e : entries) {
    // Every field is filled with 7 first, so any write by a failing call would show.
    MatrixSvd2 svd = {7, 7, 7, 7};
    EXPECT_EQ(matrixSvd2(&svd, e[0], e[1], e[2], e[3]), 0);
    EXPECT_EQ(svd.major, 7);  // unwritten
  }
}

// ---------------------------------------------------------------------------
// Arcs through a matrix

struct MappedArcRow {
  const char* name;
  // Endpoints, radii and the x-axis rotation in degrees; large and counterClockwise pick among the
  // four arcs through the two ends.
  double x0, y0, x1, y1, rh, rv, rotationDegrees;
  bool large, counterClockwise;
  AffineD matrix;  // float values, as the library sees them
};

// A rotation with cosine 0.8 and sine 0.6, about 36.87 degrees, and no translation; the entries
// run a, b, tx, c, d, ty.
constexpr AffineD kRotate3687 = {0.8f, -0.6f, 0, 0.6f, 0.8f, 0};

// The mirror row has determinant -1, and the general row has 0.5 × -0.4 - 1.5 × 1.2 = -2, so both
// expect the sweep's direction reversed.
const MappedArcRow kMappedArcRows[] = {
    {"quarter_arc_of_radii_50_and_0_005_under_a_rotation", 50, 0, 0, 0.005, 50, 0.005, 0, false, true, kRotate3687},
    {"quarter_arc_of_radii_2000_and_1_under_a_rotation",
     2000,
     0,
     0,
     1,
     2000,
     1,
     0,
     false,
     true,
     {0.8f, -0.6f, 10, 0.6f, 0.8f, -20}},
    {"quarter_arc_of_radii_2000_and_1_under_a_shear", 2000, 0, 0, 1, 2000, 1, 0, false, false, {1, 0.7f, 0, 0, 1, 0}},
    {"radii_1e6_over_a_chord_of_100", 0, 0, 100, 0, 1e6, 1e6, 0, false, true, {0.8f, -0.6f, 3, 0.6f, 0.8f, 4}},
    {"thin_rotated_ellipse_large_under_a_mirror", 3, -2, 9, 4, 60, 0.3, 34, true, false, {-1, 0, 0, 0, 1, 0}},
    {"circle_squeezed_into_a_needle", -10, 0, 10, 0, 10, 10, 0, false, true, {1000, 0, 0, 0, 0.001f, 0}},
    {"ellipse_under_a_general_matrix", 3, -2, 9, 4, 6, 3, 34, true, false, {0.5, 1.5, -3, 1.2f, -0.4f, 2}},
};

class MappedArcTest : public RowTest<MappedArcRow> {};

ROW_TEST(MappedArcTest, MatchesTheArcMappedInDoublePrecision) {
  const MappedArcRow& row = GetParam();
  EllipseArc arc;
  // The library works in float: every input is narrowed, and the degrees become radians through
  // the factor pi/180.
  ellipseArcFromEndpoints(&arc, {static_cast<f32>(row.x0), static_cast<f32>(row.y0)},
                          {static_cast<f32>(row.x1), static_cast<f32>(row.y1)}, row.large, row.counterClockwise,
                          static_cast<f32>(row.rh), static_cast<f32>(row.rv),
                          static_cast<f32>(row.rotationDegrees) * 0.017453292f);
  ASSERT_EQ(arc.isLine, 0);
  const AffineD& m = row.matrix;
  // A row-major 3x3 float matrix with a bottom row of 0, 0, 1, built from the same float values
  // the double-precision reference uses.
  const f32 matrix[9] = {static_cast<f32>(m.a),
                         static_cast<f32>(m.b),
                         static_cast<f32>(m.tx),
                         static_cast<f32>(m.c),
                         static_cast<f32>(m.d),
                         static_cast<f32>(m.ty),
                         0,
                         0,
                         1};
  EllipseArc mapped;
  ellipseArcTransform(&mapped, matrix, &arc);
  ASSERT_EQ(mapped.isLine, 0);

  // The same arc worked out in double precision from the row values before they are narrowed.
  const ArcModel model =
      arcModelOf(row.x0, row.y0, row.x1, row.y1, row.rh, row.rv, row.rotationDegrees, row.large, row.counterClockwise);
  const double larger = mappedArcLargerRadius(model, m);
  // Every position check is relative to the mapped ellipse's larger radius: the 2000-by-1 arc
  // under a rotation keeps its radii, which gives a slack of 0.2.
  const double slack = 1e-4 * larger;
  // The record's larger radius is held ten times tighter than the positions.
  EXPECT_NEAR(std::max(mapped.rh, mapped.rv), larger, 1e-5 * larger);

  // The box of the mapped record against the exactly mapped arc's.
  Point2 lo, hi;
  ellipseArcBounds(&lo, &hi, &mapped);
  // The reference box comes as lowest x, lowest y, highest x, highest y.
  const std::vector<double> box = mappedArcBox(model, m);
  EXPECT_NEAR(lo.x, box[0], slack);
  EXPECT_NEAR(lo.y, box[1], slack);
  EXPECT_NEAR(hi.x, box[2], slack);
  EXPECT_NEAR(hi.y, box[3], slack);

  // Its ends are the mapped ends, and every point of it lies on the mapped
  // ellipse: at parameter t it is the mapped point of the same fraction of
  // the sweep.
  Point2 start, end;
  ellipseArcEndPoints(&start, &end, &mapped);
  double x, y;
  // The record's start must be the original start point mapped in double precision, and its end
  // the mapped end point.
  m.apply(row.x0, row.y0, &x, &y);
  EXPECT_NEAR(start.x, x, slack);
  EXPECT_NEAR(start.y, y, slack);
  m.apply(row.x1, row.y1, &x, &y);
  EXPECT_NEAR(end.x, x, slack);
  EXPECT_NEAR(end.y, y, slack);
  // Seven interior points, at t from 1/8 to 7/8; the two ends are checked above.
  for (int k = 1; k < 8; ++k) {
    const double t = k / 8.0;
    Point2 p;
    ellipseArcPoint(&p, &mapped, static_cast<f32>(t));
    double px, py;
    // The reference point lies at the same fraction of the double-precision sweep and is mapped
    // afterwards, so a record whose angles drift along the ellipse fails here even when its box
    // agrees.
    model.pointAt(model.start + t * model.sweep, &px, &py);
    m.apply(px, py, &x, &y);
    EXPECT_NEAR(p.x, x, slack) << "t = " << t;
    EXPECT_NEAR(p.y, y, slack) << "t = " << t;
  }
  const double determinant = m.a * m.d - m.b * m.c;
  // A matrix with a negative determinant reverses orientation, so the mapped sweep turns the other
  // way.
  EXPECT_EQ(mapped.counterClockwise, determinant > 0 ? arc.counterClockwise : !arc.counterClockwise);
}

INSTANTIATE_ROWS(Curves, MappedArcTest, kMappedArcRows);

TEST(MappedArc, AMatrixThatLeavesARadiusBelowTheThresholdGivesTheLineBetweenTheMappedEnds) {
  EllipseArc arc;
  // A small counter-clockwise arc of radius 10 between (10, 0) and (0, 10).
  ellipseArcFromEndpoints(&arc, {10, 0}, {0, 10}, 0, 1, 10, 10, 0);
  // x moves by 5 and y shrinks by 1e-9, so a vertical extent of 10 becomes 1e-8.
  const f32 matrix[9] = {1, 0, 5, 0, 1e-9f, 0, 0, 0, 1};
  EllipseArc mapped;
  ellipseArcTransform(&mapped, matrix, &arc);
  EXPECT_EQ(mapped.isLine, 1);
  Point2 start, end;
  ellipseArcEndPoints(&start, &end, &mapped);
  // (10, 0) maps to (15, 0), and (0, 10) maps to (5, 1e-8).
  EXPECT_NEAR(start.x, 15, 1e-5);
  EXPECT_NEAR(end.x, 5, 1e-5);
  EXPECT_NEAR(end.y, 1e-8, 1e-12);
}

TEST(MappedArc, ARecordMayBeMappedInPlace) {
  EllipseArc arc;
  // Large and clockwise, with radii 6 and 3 and a rotation of 0.6 given directly in radians.
  ellipseArcFromEndpoints(&arc, {3, -2}, {9, 4}, 1, 0, 6, 3, 0.6f);
  const f32 matrix[9] = {0.5f, 1.5f, -3, 1.2f, -0.4f, 2, 0, 0, 1};
  EllipseArc copy;
  ellipseArcTransform(&copy, matrix, &arc);
  // Source and destination are the same record here, and every field must match the separate
  // result exactly.
  ellipseArcTransform(&arc, matrix, &arc);
  EXPECT_EQ(arc.centre.x, copy.centre.x);
  EXPECT_EQ(arc.centre.y, copy.centre.y);
  EXPECT_EQ(arc.rh, copy.rh);
  EXPECT_EQ(arc.rv, copy.rv);
  EXPECT_EQ(arc.rotation, copy.rotation);
  EXPECT_EQ(arc.startAngle, copy.startAngle);
  EXPECT_EQ(arc.endAngle, copy.endAngle);
  EXPECT_EQ(arc.counterClockwise, copy.counterClockwise);
}

}  // namespace
