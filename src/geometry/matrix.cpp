#include "geometry/matrix.h"

namespace {

// Below this magnitude an entry, length or determinant counts as zero.
constexpr f32 kMatrixEpsilon = 1.1920929e-7f;  // 2^-23

// Bound on the Newton steps of the polar decomposition. The iteration
// converges quadratically, so a well-scaled matrix needs well under ten; the
// cap only guards against a sequence that creeps down one ulp at a time.
constexpr i32 kPolarMaxIterations = 64;

i32 entriesFinite(const f32* m, i32 count) {
  for (i32 i = 0; i < count; ++i) {
    if (!floatIsFinite(m[i])) return 0;
  }
  return 1;
}

void matrixTranspose3x3(f32 out[9], const f32 m[9]) {
  for (i32 r = 0; r < 3; ++r) {
    for (i32 c = 0; c < 3; ++c) out[c * 3 + r] = m[r * 3 + c];
  }
}

// Frobenius norm in single precision. Overflows to infinity for entries
// beyond about 1e19, which the callers treat as failure.
f32 matrixNorm(const f32 m[9]) {
  f32 sum = 0.0f;
  for (i32 i = 0; i < 9; ++i) sum += m[i] * m[i];
  return std::sqrt(sum);
}

// |a| sqrt(1 + (b/a)^2), and |b| when a is 0.
f32 hypotOf(f32 a, f32 b) {
  if (a == 0.0f) return std::fabs(b);
  f32 ratio = b / a;
  return std::fabs(a) * std::sqrt(1.0f + ratio * ratio);
}

template <typename T>
void swapValues(T& a, T& b) {
  T t = a;
  a = b;
  b = t;
}

// In-place Gauss-Jordan elimination with full pivoting on an n x n copy.
// The 3x3 and 5x5 inverses are the same procedure; only n differs.
template <i32 n>
i32 matrixInvertGaussJordan(f32* out, f32* det, const f32* m) {
  f32 a[n * n];
  for (i32 i = 0; i < n * n; ++i) a[i] = m[i];
  if (!entriesFinite(a, n * n)) {
    if (det) *det = 0.0f;
    return 0;
  }
  i32 pivotRows[n];
  i32 pivotCols[n];
  f32 determinant = 1.0f;
  for (i32 i = 0; i < n; ++i) {
    // The first largest entry wins, scanning row by row from (i, i).
    i32 pivotRow = i;
    i32 pivotCol = i;
    f32 best = std::fabs(a[i * n + i]);
    for (i32 r = i; r < n; ++r) {
      for (i32 c = i; c < n; ++c) {
        f32 v = std::fabs(a[r * n + c]);
        if (v > best) {
          best = v;
          pivotRow = r;
          pivotCol = c;
        }
      }
    }
    pivotRows[i] = pivotRow;
    pivotCols[i] = pivotCol;
    if (pivotRow != i) determinant = -determinant;
    if (pivotCol != i) determinant = -determinant;
    f32 pivot = a[pivotRow * n + pivotCol];
    // A NaN here means an intermediate overflowed: as hopeless as a zero.
    if (!(best > 0.0f) || !floatIsFinite(pivot)) {
      if (det) *det = 0.0f;
      return 0;
    }
    if (pivotRow != i) {
      for (i32 c = 0; c < n; ++c) swapValues(a[i * n + c], a[pivotRow * n + c]);
    }
    if (pivotCol != i) {
      for (i32 r = 0; r < n; ++r) swapValues(a[r * n + i], a[r * n + pivotCol]);
    }
    f32 saved[n];
    for (i32 k = 0; k < n; ++k) {
      saved[k] = a[k * n + i];
      a[k * n + i] = 0.0f;
    }
    saved[i] = 0.0f;
    a[i * n + i] = 1.0f;
    f32 inverse = 1.0f / pivot;
    for (i32 c = 0; c < n; ++c) a[i * n + c] *= inverse;
    for (i32 k = 0; k < n; ++k) {
      if (k == i) continue;
      for (i32 c = 0; c < n; ++c) a[k * n + c] -= saved[k] * a[i * n + c];
    }
    determinant *= pivot;
  }
  // Row exchanges of the input permute the columns of the inverse and column
  // exchanges permute its rows; undo them in reverse order.
  for (i32 k = n - 1; k >= 0; --k) {
    if (pivotCols[k] != k) {
      for (i32 c = 0; c < n; ++c) swapValues(a[k * n + c], a[pivotCols[k] * n + c]);
    }
  }
  for (i32 k = n - 1; k >= 0; --k) {
    if (pivotRows[k] != k) {
      for (i32 r = 0; r < n; ++r) swapValues(a[r * n + k], a[r * n + pivotRows[k]]);
    }
  }
  // Tiny pivots can still overflow the inverse or the determinant; an
  // infinite inverse is of no use to any caller.
  if (!floatIsFinite(determinant) || !entriesFinite(a, n * n)) {
    if (det) *det = 0.0f;
    return 0;
  }
  for (i32 i = 0; i < n * n; ++i) out[i] = a[i];
  if (det) *det = determinant;
  return 1;
}

}  // namespace

void matrixSetIdentity(f32 m[9]) {
  for (i32 i = 0; i < 9; ++i) m[i] = 0.0f;
  m[0] = 1.0f;
  m[4] = 1.0f;
  m[8] = 1.0f;
}

void matrixMultiply(f32 out[9], const f32 a[9], const f32 b[9]) {
  f32 r[9];
  for (i32 row = 0; row < 3; ++row) {
    for (i32 col = 0; col < 3; ++col) {
      r[row * 3 + col] =
          a[row * 3 + 0] * b[0 * 3 + col] + a[row * 3 + 1] * b[1 * 3 + col] + a[row * 3 + 2] * b[2 * 3 + col];
    }
  }
  for (i32 i = 0; i < 9; ++i) out[i] = r[i];
}

i32 matrixIsSingular(const f32 m[9]) {
  if (!entriesFinite(m, 6)) return 1;
  // Products of two floats are exact in double, and for finite floats the
  // difference cannot overflow, so this is zero only for a truly singular part.
  double det = static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3];
  return det == 0.0 ? 1 : 0;
}

i32 matrixInvertAffine(f32 out[9], const f32 m[9]) {
  if (matrixIsSingular(m)) {
    matrixSetIdentity(out);
    return 0;
  }
  double det = static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3];
  double r = 1.0 / det;
  double a = m[4] * r;
  double b = -m[1] * r;
  double d = -m[3] * r;
  double e = m[0] * r;
  f32 result[9];
  result[0] = static_cast<f32>(a);
  result[1] = static_cast<f32>(b);
  result[2] = static_cast<f32>(-m[2] * a - m[5] * b);
  result[3] = static_cast<f32>(d);
  result[4] = static_cast<f32>(e);
  result[5] = static_cast<f32>(-m[2] * d - m[5] * e);
  result[6] = 0.0f;
  result[7] = 0.0f;
  result[8] = 1.0f;
  // A nearly singular part or a huge translation can leave the float range.
  if (!entriesFinite(result, 6)) {
    matrixSetIdentity(out);
    return 0;
  }
  for (i32 i = 0; i < 9; ++i) out[i] = result[i];
  return 1;
}

i32 matrixInvert3x3(f32 out[9], f32* det, const f32 m[9]) { return matrixInvertGaussJordan<3>(out, det, m); }

i32 matrixInvert5x5(f32 out[25], f32* det, const f32 m[25]) { return matrixInvertGaussJordan<5>(out, det, m); }

i32 matrixPolarDecompose(f32 q[9], f32* det, f32 s[9], const f32 m[9]) {
  if (det) *det = 0.0f;
  f32 x[9];
  f32 y[9];
  f32 t[9];
  f32 detY = 0.0f;
  matrixTranspose3x3(t, m);
  if (!matrixInvert3x3(y, &detY, t)) return 0;
  f32 normX = matrixNorm(m);
  f32 normY = matrixNorm(y);
  f32 gamma = std::sqrt(normY / normX);
  if (!floatIsFinite(gamma) || !(gamma > 0.0f)) return 0;
  f32 wy = 0.5f / gamma;
  f32 wx = 0.5f * gamma;
  for (i32 i = 0; i < 9; ++i) x[i] = wy * y[i] + wx * m[i];
  f32 norm = matrixNorm(x);
  // An orthogonal 3x3 matrix has norm sqrt(3); stop once within an ulp of it
  // or once the norm stops falling.
  const f32 threshold = (1.0f + kMatrixEpsilon) * std::sqrt(3.0f);
  if (threshold < norm && norm < FLT_MAX) {
    i32 iterations = 0;
    f32 previous;
    do {
      previous = norm;
      matrixTranspose3x3(t, x);
      if (!matrixInvert3x3(y, &detY, t)) return 0;
      gamma = std::sqrt(matrixNorm(y) / previous);
      if (!floatIsFinite(gamma) || !(gamma > 0.0f)) return 0;
      wy = 0.5f / gamma;
      wx = 0.5f * gamma;
      for (i32 i = 0; i < 9; ++i) x[i] = wy * y[i] + wx * x[i];
      norm = matrixNorm(x);
    } while (norm > threshold && norm < previous && ++iterations < kPolarMaxIterations);
  }
  if (!entriesFinite(x, 9)) return 0;
  f32 xt[9];
  f32 sym[9];
  matrixTranspose3x3(xt, x);
  matrixMultiply(sym, xt, m);
  sym[1] = sym[3] = (sym[1] + sym[3]) * 0.5f;
  sym[2] = sym[6] = (sym[2] + sym[6]) * 0.5f;
  sym[5] = sym[7] = (sym[5] + sym[7]) * 0.5f;
  if (!entriesFinite(sym, 9)) return 0;
  for (i32 i = 0; i < 9; ++i) {
    q[i] = x[i];
    s[i] = sym[i];
  }
  if (det) *det = detY;
  return 1;
}

i32 matrixSymmetricQL(f32 v[9], f32 d[3], f32 e[3]) {
  // A NaN would never pass the small-element test below; refuse it up front.
  if (!entriesFinite(d, 3) || !entriesFinite(e, 3)) return 0;
  i32 converged = 1;
  f32 f = 0.0f;
  f32 tst = 0.0f;
  for (i32 l = 0; l < 3; ++l) {
    tst = maxOf(tst, std::fabs(d[l]) + std::fabs(e[l]));
    // Beyond the float range every element would count as negligible.
    if (!floatIsFinite(tst)) return 0;
    // e[2] is zero by contract, so the search ends at 2 at the latest; the
    // bound keeps it inside the array even if rounding says otherwise.
    i32 m = l;
    while (m < 2 && !(std::fabs(e[m]) <= kMatrixEpsilon * tst)) ++m;
    if (m > l) {
      i32 iterations = 0;
      do {
        if (iterations++ == kMatrixQLMaxIterations) {
          converged = 0;
          break;
        }
        f32 g = d[l];
        f32 p = (d[l + 1] - g) / (2.0f * e[l]);
        f32 r = hypotOf(p, 1.0f);
        if (p < 0.0f) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        f32 dl1 = d[l + 1];
        f32 h = g - d[l];
        for (i32 i = l + 2; i < 3; ++i) d[i] -= h;
        f += h;

        p = d[m];
        f32 c = 1.0f;
        f32 c2 = 1.0f;
        f32 c3 = 1.0f;
        f32 el1 = e[l + 1];
        f32 s = 0.0f;
        f32 s2 = 0.0f;
        for (i32 i = m - 1; i >= l; --i) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = hypotOf(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          for (i32 k = 0; k < 3; ++k) {
            h = v[k * 3 + i + 1];
            v[k * 3 + i + 1] = s * v[k * 3 + i] + c * h;
            v[k * 3 + i] = c * v[k * 3 + i] - s * h;
          }
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      } while (std::fabs(e[l]) > kMatrixEpsilon * tst);
    }
    d[l] += f;
    e[l] = 0.0f;
  }
  if (!entriesFinite(d, 3)) converged = 0;
  return converged;
}

i32 matrixSymmetricEigen3x3(f32 values[3], f32 vectors[9], const f32 a[9]) {
  f32 d[3];
  f32 e[3];
  f32 v[9];
  // One Givens rotation in the (1, 2) plane clears a02 and leaves a
  // tridiagonal matrix.
  if (a[2] == 0.0f) {
    d[0] = a[0];
    d[1] = a[4];
    d[2] = a[8];
    e[0] = a[1];
    e[1] = a[5];
    e[2] = 0.0f;
    matrixSetIdentity(v);
  } else {
    f32 len = std::sqrt(a[1] * a[1] + a[2] * a[2]);
    f32 u = a[1] / len;
    f32 w = a[2] / len;
    f32 g = (a[8] - a[4]) * w + 2.0f * u * a[5];
    d[0] = a[0];
    d[1] = a[4] + g * w;
    d[2] = a[8] - g * w;
    e[0] = len;
    e[1] = a[5] - g * u;
    e[2] = 0.0f;
    v[0] = 1.0f;
    v[1] = 0.0f;
    v[2] = 0.0f;
    v[3] = 0.0f;
    v[4] = u;
    v[5] = w;
    v[6] = 0.0f;
    v[7] = w;
    v[8] = -u;
  }
  i32 converged = matrixSymmetricQL(v, d, e);
  if (values) {
    for (i32 i = 0; i < 3; ++i) values[i] = d[i];
  }
  if (vectors) {
    for (i32 i = 0; i < 9; ++i) vectors[i] = v[i];
  }
  return converged;
}

void matrixScaleFactors(f32 out[3], const f32 m[9]) {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 0.0f;
  if (!floatIsFinite(m[0]) || !floatIsFinite(m[1]) || !floatIsFinite(m[3]) || !floatIsFinite(m[4])) {
    return;
  }
  if (std::fabs(m[1]) <= kMatrixEpsilon && std::fabs(m[3]) <= kMatrixEpsilon) {
    out[0] = m[0];
    out[1] = m[4];
    out[2] = 1.0f;
    return;
  }
  // The singular values of the 2x2 part are the eigenvalues of the symmetric
  // factor of its polar decomposition.
  const f32 linear[9] = {m[0], m[1], 0.0f, m[3], m[4], 0.0f, 0.0f, 0.0f, 1.0f};
  f32 q[9];
  f32 s[9];
  f32 det;
  if (!matrixPolarDecompose(q, &det, s, linear)) return;
  f32 values[3];
  if (!matrixSymmetricEigen3x3(values, nullptr, s)) return;
  out[0] = values[0];
  out[1] = values[1];
  out[2] = values[2];
}

i32 matrixIsOrthoRotation(const f32 m[9]) {
  static const f32 kTargets[4][4] = {
      {1.0f, 0.0f, 0.0f, 1.0f},
      {-1.0f, 0.0f, 0.0f, -1.0f},
      {0.0f, 1.0f, -1.0f, 0.0f},
      {0.0f, -1.0f, 1.0f, 0.0f},
  };
  const f32 entries[4] = {m[0], m[1], m[3], m[4]};
  for (i32 t = 0; t < 4; ++t) {
    i32 match = 1;
    for (i32 i = 0; i < 4; ++i) {
      if (!(std::fabs(entries[i] - kTargets[t][i]) <= kMatrixEpsilon)) match = 0;
    }
    if (match) return 1;
  }
  return 0;
}

void matrixDerivedInit(MatrixDerived* derived) {
  matrixSetIdentity(derived->inverse);
  derived->scaleFactors[0] = 1.0f;
  derived->scaleFactors[1] = 1.0f;
  derived->flags = 0;
}

i32 matrixTranslationIsWholePixel(const f32 m[9]) {
  constexpr f32 kWholePixelTolerance = 1.0f / 32.0f;
  return std::fabs(m[2] - std::trunc(m[2])) < kWholePixelTolerance &&
                 std::fabs(m[5] - std::trunc(m[5])) < kWholePixelTolerance
             ? 1
             : 0;
}
