// The closed-form singular value decomposition of a 2x2 matrix.
#include "geometry/matrix_svd2.h"

#include <cmath>

i32 matrixSvd2(MatrixSvd2* out, double a, double b, double c, double d) {
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) return 0;
  // A splits into a multiple of a rotation, [e -h; h e], and a multiple of
  // a reflection, [f g; g -f]. Their lengths q and r add up to the larger
  // singular value and differ by the smaller one; the rotation's angle is
  // the sum of the two factors' angles and the reflection's their
  // difference.
  const double e = 0.5 * (a + d);
  const double f = 0.5 * (a - d);
  const double g = 0.5 * (c + b);
  const double h = 0.5 * (c - b);
  const double q = std::hypot(e, h);
  const double r = std::hypot(f, g);
  const double sum = std::atan2(h, e);
  const double difference = std::atan2(g, f);
  out->leftAngle = 0.5 * (sum + difference);
  out->rightAngle = 0.5 * (sum - difference);
  out->major = q + r;
  // q - r would cancel for a thin matrix: the determinant does not.
  out->minor = out->major > 0.0 ? (a * d - b * c) / out->major : 0.0;
  return 1;
}
