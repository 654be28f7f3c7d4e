#include "curves/bezier.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>

#include "curves/curve_flatten.h"
#include "curves/curve_measure.h"
#include "curves/curve_vector.h"
#include "utils/quadratic.h"

namespace {

constexpr f32 kEpsilon = kGeometryEpsilon;
// Below this box side a curve is flattened by uniform steps: the step
// formulas lose their precision on such small coordinates.
constexpr f32 kTinyCurveSide = 1e-4f;
constexpr i32 kTinyCurveMaxSteps = 256;
// The step loops stop adding interior points at this many points appended by
// the flatten call, which leaves room for the starts of the (at most two)
// further split pieces and the end point within kCurveMaxPoints.
constexpr u32 kStepPointLimit = kCurveMaxPoints - 3;

// The control points of a curve or of a piece split off it. The split and
// step code is written once over the point count N (3 quadratic, 4 cubic).
template <int N>
struct BezierPiece {
  Point2 p[N];
};

BezierPiece<3> bezierPieceOf(const QuadBezier* curve) { return {{curve->p0, curve->p1, curve->p2}}; }
BezierPiece<4> bezierPieceOf(const CubicBezier* curve) { return {{curve->p0, curve->p1, curve->p2, curve->p3}}; }

// de Casteljau subdivision at t; either output may be null.
template <int N>
__attribute__((always_inline)) inline void bezierSplit(const BezierPiece<N>& piece, f32 t, BezierPiece<N>* first,
                                                       BezierPiece<N>* second) {
  Point2 work[N];
  for (int i = 0; i < N; ++i) work[i] = piece.p[i];
  if (first) first->p[0] = work[0];
  if (second) second->p[N - 1] = work[N - 1];
  for (int level = 1; level < N; ++level) {
    for (int i = 0; i < N - level; ++i) work[i] = pointLerp(work[i], work[i + 1], t);
    if (first) first->p[level] = work[0];
    if (second) second->p[N - 1 - level] = work[N - 1 - level];
  }
}

template <int N>
i32 bezierPieceEqual(const BezierPiece<N>& a, const BezierPiece<N>& b) {
  for (int i = 0; i < N; ++i) {
    if (!pointEqual(a.p[i], b.p[i])) return 0;
  }
  return 1;
}

// The larger side of the axis-aligned box of the control points.
template <int N>
f32 bezierBoxSide(const BezierPiece<N>& piece) {
  Point2 lo = piece.p[0];
  Point2 hi = piece.p[0];
  for (int i = 1; i < N; ++i) {
    lo.x = minOf(lo.x, piece.p[i].x);
    lo.y = minOf(lo.y, piece.p[i].y);
    hi.x = maxOf(hi.x, piece.p[i].x);
    hi.y = maxOf(hi.y, piece.p[i].y);
  }
  return maxOf(hi.x - lo.x, hi.y - lo.y);
}

// x^(-1/3) for x > 0, without a cube root per step: a first estimate from
// the exponent bits, two full Newton steps, then three of the cheaper form
// that needs no division. F^3 x is formed as (F F)(F x) so that it stays in
// range for the extreme exponents.
f32 inverseCubeRootSeed(f32 x) {
  const u32 exponent = (floatBits(x) >> 23) & 0xFFu;
  return floatFromBits(0x54AAAAD5u - 2796203u * exponent);
}

f32 inverseCubeRoot(f32 x) {
  f32 f = inverseCubeRootSeed(x);
  for (int i = 0; i < 2; ++i) f = f + (1.0f - (f * f) * (f * x)) / ((3.0f * x) * (f * f));
  for (int i = 0; i < 3; ++i) f = f + (f / 3.0f) * (1.0f - (f * f) * (f * x));
  return f;
}

// Step sizes. Each returns 0 when the rest of the piece is flat enough to
// end in one chord, else 1 and the parameter step dt; l = |p1 - p0| > 2^-23.
//
// Quadratic: from the distance of p2 to the current start tangent.
i32 bezierStepSize(const BezierPiece<3>& q, f32 l, const FlattenTolerance& tolerance, f32* dt) {
  const f32 dist = std::fabs(pointCross(pointSub(q.p[1], q.p[0]), pointSub(q.p[2], q.p[0]))) / l;
  if (!(dist > kEpsilon)) return 0;
  *dt = tolerance.quadStepFactor / std::sqrt(dist);
  return 1;
}

// Cubic: the smaller of the second-order estimate from p2's distance to the
// tangent and the third-order estimate from p3's distance.
i32 bezierStepSize(const BezierPiece<4>& c, f32 l, const FlattenTolerance& tolerance, f32* dt) {
  const Point2 u = pointDivide(pointSub(c.p[1], c.p[0]), l);
  const f32 d2 = pointCross(u, pointSub(c.p[2], c.p[0]));
  const f32 d3 = pointCross(u, pointSub(c.p[3], c.p[0]));
  const f32 absD2 = std::fabs(d2);
  if (d3 * d3 > tolerance.cubicStepRatio * (absD2 * absD2 * absD2)) {
    if (d3 == 0.0f || !(d3 == d3)) return 0;
    *dt = tolerance.cubicCbrtStepFactor * inverseCubeRoot(std::fabs(d3));
  } else {
    if (d2 == 0.0f || !(d2 == d2)) return 0;
    *dt = tolerance.cubicSqrtStepFactor / std::sqrt(absD2);
  }
  return 1;
}

// The step loop of both kinds: append p0, then repeatedly cut off the part
// the step rule allows and append the new start. `firstIndex` is the point
// count when the flatten call began; the points since then are bounded.
template <int N>
void bezierStepPiece(GrowableArray<Point2>* points, BezierPiece<N> piece, const FlattenTolerance& tolerance,
                     i32 appendEnd, u32 firstIndex) {
  if (!curvePointAppend(points, piece.p[0])) return;
  f32 l = pointLength(pointSub(piece.p[1], piece.p[0]));
  while (l > kEpsilon) {
    if (curvePointsSince(points, firstIndex) >= kStepPointLimit) break;
    f32 dt = 0.0f;
    if (!bezierStepSize(piece, l, tolerance, &dt)) break;
    // Written as "not below" so that a NaN step ends the loop too.
    if (!(dt + kEpsilon < 1.0f)) break;
    BezierPiece<N> rest;
    bezierSplit(piece, dt, static_cast<BezierPiece<N>*>(nullptr), &rest);
    // A step too small to move any control point would repeat forever.
    if (bezierPieceEqual(rest, piece)) break;
    piece = rest;
    // The append before succeeded, so allocFailed is still clear: only a
    // failure of this one can set it.
    if (!arrayAppend(points, piece.p[0])) return;
    l = pointLength(pointSub(piece.p[1], piece.p[0]));
  }
  if (appendEnd) curvePointAppend(points, piece.p[N - 1]);
}

#if defined(__SSE2__)
// The step loop above run for up to four cubics side by side, one per SSE
// lane, every lane doing the same float operations in the same order as the
// loop for one curve; a lane whose loop would end drops out. Lane i holds
// pieces[i] when bit i of `used` is set and writes its points to the
// batch's row i; a lane needing more than kCubicBatchRoom points is left
// not ready.
__m128 lanesAbs(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }

__m128 lanesSelect(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

__m128 lanesZeroOrNaN(__m128 v) { return _mm_or_ps(_mm_cmpeq_ps(v, _mm_setzero_ps()), _mm_cmpunord_ps(v, v)); }

__m128 lanesLength(__m128 x, __m128 y) { return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y))); }

__m128 lanesLerp(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); }

__m128 inverseCubeRootLanes(__m128 x) {
  alignas(16) f32 xs[4];
  alignas(16) f32 seeds[4];
  _mm_store_ps(xs, x);
  for (int k = 0; k < 4; ++k) seeds[k] = inverseCubeRootSeed(xs[k]);
  __m128 f = _mm_load_ps(seeds);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 three = _mm_set1_ps(3.0f);
  for (int i = 0; i < 2; ++i) {
    const __m128 ff = _mm_mul_ps(f, f);
    const __m128 num = _mm_sub_ps(one, _mm_mul_ps(ff, _mm_mul_ps(f, x)));
    f = _mm_add_ps(f, _mm_div_ps(num, _mm_mul_ps(_mm_mul_ps(three, x), ff)));
  }
  for (int i = 0; i < 3; ++i) {
    const __m128 rest = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(f, f), _mm_mul_ps(f, x)));
    f = _mm_add_ps(f, _mm_mul_ps(_mm_div_ps(f, three), rest));
  }
  return f;
}

// Appends p to row `lane` of the batch; a full row marks the lane not ready.
i32 batchAppend(CubicFlattenBatch* batch, u32 lane, Point2 p) {
  if (batch->counts[lane] >= kCubicBatchRoom) {
    batch->ready[lane] = 0;
    return 0;
  }
  batch->points[lane][batch->counts[lane]++] = p;
  return 1;
}

void bezierStepLanes(CubicFlattenBatch* batch, const BezierPiece<4>* pieces, u32 used,
                     const FlattenTolerance& tolerance) {
  __m128 x[4];
  __m128 y[4];
  for (int c = 0; c < 4; ++c) {
    alignas(16) f32 xs[4] = {};
    alignas(16) f32 ys[4] = {};
    for (u32 lane = 0; lane < 4; ++lane) {
      if (!(used >> lane & 1u)) continue;
      xs[lane] = pieces[lane].p[c].x;
      ys[lane] = pieces[lane].p[c].y;
    }
    x[c] = _mm_load_ps(xs);
    y[c] = _mm_load_ps(ys);
  }
  for (u32 lane = 0; lane < 4; ++lane) {
    if (!(used >> lane & 1u)) continue;
    batch->counts[lane] = 0;
    batch->ready[lane] = 1;
    batchAppend(batch, lane, pieces[lane].p[0]);
  }
  const __m128 epsilon = _mm_set1_ps(kEpsilon);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 ratio = _mm_set1_ps(tolerance.cubicStepRatio);
  const __m128 cbrtFactor = _mm_set1_ps(tolerance.cubicCbrtStepFactor);
  const __m128 sqrtFactor = _mm_set1_ps(tolerance.cubicSqrtStepFactor);
  __m128 l = lanesLength(_mm_sub_ps(x[1], x[0]), _mm_sub_ps(y[1], y[0]));
  u32 active = used & static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(l, epsilon)));
  while (active) {
    const __m128 ux = _mm_div_ps(_mm_sub_ps(x[1], x[0]), l);
    const __m128 uy = _mm_div_ps(_mm_sub_ps(y[1], y[0]), l);
    const __m128 d2 = _mm_sub_ps(_mm_mul_ps(ux, _mm_sub_ps(y[2], y[0])), _mm_mul_ps(uy, _mm_sub_ps(x[2], x[0])));
    const __m128 d3 = _mm_sub_ps(_mm_mul_ps(ux, _mm_sub_ps(y[3], y[0])), _mm_mul_ps(uy, _mm_sub_ps(x[3], x[0])));
    const __m128 absD2 = lanesAbs(d2);
    const __m128 cbrtSide =
        _mm_cmpgt_ps(_mm_mul_ps(d3, d3), _mm_mul_ps(ratio, _mm_mul_ps(_mm_mul_ps(absD2, absD2), absD2)));
    const __m128 stop = lanesSelect(cbrtSide, lanesZeroOrNaN(d3), lanesZeroOrNaN(d2));
    // Each estimate only when a running lane takes it.
    const u32 cbrtLanes = active & static_cast<u32>(_mm_movemask_ps(cbrtSide));
    const __m128 dtCbrt = cbrtLanes ? _mm_mul_ps(cbrtFactor, inverseCubeRootLanes(lanesAbs(d3))) : _mm_setzero_ps();
    const __m128 dtSqrt = cbrtLanes != active ? _mm_div_ps(sqrtFactor, _mm_sqrt_ps(absD2)) : _mm_setzero_ps();
    const __m128 dt = lanesSelect(cbrtSide, dtCbrt, dtSqrt);
    __m128 go = _mm_andnot_ps(stop, _mm_cmplt_ps(_mm_add_ps(dt, epsilon), one));
    // The part after dt, as the de Casteljau split makes it.
    __m128 rx[4];
    __m128 ry[4];
    rx[3] = x[3];
    ry[3] = y[3];
    __m128 wx[4] = {x[0], x[1], x[2], x[3]};
    __m128 wy[4] = {y[0], y[1], y[2], y[3]};
    for (int level = 1; level < 4; ++level) {
      for (int i = 0; i < 4 - level; ++i) {
        wx[i] = lanesLerp(wx[i], wx[i + 1], dt);
        wy[i] = lanesLerp(wy[i], wy[i + 1], dt);
      }
      rx[3 - level] = wx[3 - level];
      ry[3 - level] = wy[3 - level];
    }
    __m128 same = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int c = 0; c < 4; ++c)
      same = _mm_and_ps(same, _mm_and_ps(_mm_cmpeq_ps(rx[c], x[c]), _mm_cmpeq_ps(ry[c], y[c])));
    go = _mm_andnot_ps(same, go);
    u32 next = active & static_cast<u32>(_mm_movemask_ps(go));
    alignas(16) f32 startX[4];
    alignas(16) f32 startY[4];
    _mm_store_ps(startX, rx[0]);
    _mm_store_ps(startY, ry[0]);
    for (u32 lane = 0; lane < 4; ++lane) {
      if ((next >> lane & 1u) && !batchAppend(batch, lane, Point2{startX[lane], startY[lane]})) {
        next &= ~(1u << lane);
        used &= ~(1u << lane);
      }
    }
    const __m128i bits = _mm_set_epi32(8, 4, 2, 1);
    const __m128 moved =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(static_cast<i32>(next)), bits), bits));
    for (int c = 0; c < 3; ++c) {
      x[c] = lanesSelect(moved, rx[c], x[c]);
      y[c] = lanesSelect(moved, ry[c], y[c]);
    }
    l = lanesLength(_mm_sub_ps(x[1], x[0]), _mm_sub_ps(y[1], y[0]));
    active = next & static_cast<u32>(_mm_movemask_ps(_mm_cmpgt_ps(l, epsilon)));
  }
  for (u32 lane = 0; lane < 4; ++lane) {
    if (used >> lane & 1u) batchAppend(batch, lane, pieces[lane].p[3]);
  }
}
#endif

// Curves smaller than kTinyCurveSide: `stepCount` (at most 256) points at
// evenly spaced parameters from 0, then the end point.
template <typename Curve, void (*PointAt)(Point2*, const Curve*, f32)>
void bezierFlattenUniform(GrowableArray<Point2>* points, const Curve* curve, Point2 end, i32 stepCount, i32 appendEnd) {
  const i32 n = minOf(stepCount, kTinyCurveMaxSteps);
  if (n > 0) {
    const f32 step = 1.0f / static_cast<f32>(n);
    f32 u = 0.0f;
    for (i32 k = 0; k < n; ++k) {
      Point2 p;
      PointAt(&p, curve, u);
      if (!curvePointAppend(points, p)) return;
      u += step;
    }
  }
  if (appendEnd) curvePointAppend(points, end);
}

// Appends p0 and, when asked, the end point: a piece with nothing between.
void bezierAppendEnds(GrowableArray<Point2>* points, Point2 p0, Point2 end, i32 appendEnd) {
  if (!curvePointAppend(points, p0)) return;
  if (appendEnd) curvePointAppend(points, end);
}

i32 bezierRootUsable(f32 r) { return r > kEpsilon && r + kEpsilon < 1.0f; }

// Flattens a piece with the whole-curve flattener, hairpins and turning
// points included; the piece's end is the start of what follows.
void bezierFlattenWhole(GrowableArray<Point2>* points, const BezierPiece<3>& q, const FlattenTolerance* tolerance) {
  QuadBezier curve;
  quadBezierSetPoints(&curve, q.p[0], q.p[1], q.p[2]);
  quadBezierFlatten(points, &curve, tolerance, 0);
}

void bezierFlattenWhole(GrowableArray<Point2>* points, const BezierPiece<4>& c, const FlattenTolerance* tolerance) {
  CubicBezier curve;
  cubicBezierSetPoints(&curve, c.p[0], c.p[1], c.p[2], c.p[3]);
  cubicBezierFlatten(points, &curve, tolerance, 0);
}

// The halving of one curve against a view.
struct BezierViewWalk {
  const FlattenView* view;
  const FlattenTolerance* tolerance;
  u32 pieces;  // made so far, bounded by kViewMaxPieces
};

// Appends the piece's start and whatever it needs before its end: its
// chord when it lies outside the box (or the piece budget is spent), its
// whole polyline when it is inside or short enough, else its two halves.
template <int N>
void bezierFlattenPieceInView(GrowableArray<Point2>* points, const BezierPiece<N>& piece, BezierViewWalk* walk,
                              u32 depth) {
  double side = 0.0;
  const i32 place = flattenViewPlace(walk->view, piece.p, N, &side);
  const i32 small = !(side > walk->view->pieceSide) || depth >= kViewMaxDepth;
  if (place == kViewInside || (place == kViewAcross && small)) {
    bezierFlattenWhole(points, piece, walk->tolerance);
    return;
  }
  if (place == kViewOutside || walk->pieces >= kViewMaxPieces) {
    curvePointAppend(points, piece.p[0]);
    return;
  }
  BezierPiece<N> first;
  BezierPiece<N> second;
  bezierSplit(piece, 0.5f, &first, &second);
  walk->pieces += 2;
  bezierFlattenPieceInView(points, first, walk, depth + 1);
  if (points->allocFailed) return;
  bezierFlattenPieceInView(points, second, walk, depth + 1);
}

// 1 when the view leaves the whole curve to be flattened as it is.
template <int N>
i32 bezierWholeInView(const BezierPiece<N>& piece, const FlattenView* view) {
  double side = 0.0;
  const i32 place = view ? flattenViewPlace(view, piece.p, N, &side) : kViewInside;
  return place == kViewInside || (place == kViewAcross && !(side > view->pieceSide));
}

// The in-view flattening of both kinds; `flattenAll` is the flattener of
// the whole curve.
template <int N, typename Curve>
i32 bezierFlattenInView(GrowableArray<Point2>* points, const Curve* curve, const FlattenTolerance* tolerance,
                        const FlattenView* view, i32 appendEnd,
                        void (*flattenAll)(GrowableArray<Point2>*, const Curve*, const FlattenTolerance*, i32)) {
  const BezierPiece<N> piece = bezierPieceOf(curve);
  if (bezierWholeInView(piece, view)) {
    flattenAll(points, curve, tolerance, appendEnd);
    return 0;
  }
  FlattenTolerance safe;
  flattenToleranceSanitize(&safe, tolerance);
  BezierViewWalk walk = {view, &safe, 1};
  bezierFlattenPieceInView(points, piece, &walk, 0);
  if (appendEnd) curvePointAppend(points, piece.p[N - 1]);
  return 1;
}

}  // namespace

void quadBezierInit(QuadBezier* curve, Point2 p0, Point2 p1, Point2 p2) {
  quadBezierSetPoints(curve, p0, p1, p2);
  curve->a = {2.0f * (p0.x - 2.0f * p1.x + p2.x), 2.0f * (p0.y - 2.0f * p1.y + p2.y)};
  curve->b = {2.0f * (p1.x - p0.x), 2.0f * (p1.y - p0.y)};
}

void cubicBezierInit(CubicBezier* curve, Point2 p0, Point2 p1, Point2 p2, Point2 p3) {
  cubicBezierSetPoints(curve, p0, p1, p2, p3);
  curve->a = {3.0f * (p3.x - 3.0f * p2.x + 3.0f * p1.x - p0.x), 3.0f * (p3.y - 3.0f * p2.y + 3.0f * p1.y - p0.y)};
  curve->b = {6.0f * (p2.x - 2.0f * p1.x + p0.x), 6.0f * (p2.y - 2.0f * p1.y + p0.y)};
  curve->c = {3.0f * (p1.x - p0.x), 3.0f * (p1.y - p0.y)};
}

void quadBezierPoint(Point2* out, const QuadBezier* curve, f32 t) {
  const f32 mt = 1.0f - t;
  const f32 w0 = mt * mt;
  const f32 w1 = 2.0f * mt * t;
  const f32 w2 = t * t;
  out->x = w0 * curve->p0.x + w1 * curve->p1.x + w2 * curve->p2.x;
  out->y = w0 * curve->p0.y + w1 * curve->p1.y + w2 * curve->p2.y;
}

void cubicBezierPoint(Point2* out, const CubicBezier* curve, f32 t) {
  const f32 mt = 1.0f - t;
  const f32 w0 = mt * mt * mt;
  const f32 w1 = 3.0f * mt * mt * t;
  const f32 w2 = 3.0f * mt * t * t;
  const f32 w3 = t * t * t;
  out->x = w0 * curve->p0.x + w1 * curve->p1.x + w2 * curve->p2.x + w3 * curve->p3.x;
  out->y = w0 * curve->p0.y + w1 * curve->p1.y + w2 * curve->p2.y + w3 * curve->p3.y;
}

void quadBezierDerivative(Point2* out, const QuadBezier* curve, f32 t) {
  out->x = curve->a.x * t + curve->b.x;
  out->y = curve->a.y * t + curve->b.y;
}

void cubicBezierDerivative(Point2* out, const CubicBezier* curve, f32 t) {
  const f32 tt = t * t;
  out->x = curve->a.x * tt + curve->b.x * t + curve->c.x;
  out->y = curve->a.y * tt + curve->b.y * t + curve->c.y;
}

f32 quadBezierSpeed(const QuadBezier* curve, f32 t) { return curveSpeed<QuadBezier, quadBezierDerivative>(curve, t); }

f32 cubicBezierSpeed(const CubicBezier* curve, f32 t) {
  return curveSpeed<CubicBezier, cubicBezierDerivative>(curve, t);
}

f32 quadBezierLength(const QuadBezier* curve, f32 t0, f32 t1) {
  return curveLength<QuadBezier, quadBezierSpeed>(curve, t0, t1);
}

f32 cubicBezierLength(const CubicBezier* curve, f32 t0, f32 t1) {
  return curveLength<CubicBezier, cubicBezierSpeed>(curve, t0, t1);
}

i32 quadBezierParamAtLength(f32* t, const QuadBezier* curve, f32 d) {
  return curveParamAtLength<QuadBezier, quadBezierLength, quadBezierSpeed, curveNeverStraight<QuadBezier>>(t, curve, d);
}

i32 cubicBezierParamAtLength(f32* t, const CubicBezier* curve, f32 d) {
  return curveParamAtLength<CubicBezier, cubicBezierLength, cubicBezierSpeed, curveNeverStraight<CubicBezier>>(t, curve,
                                                                                                               d);
}

void quadBezierFlattenStep(GrowableArray<Point2>* points, const QuadBezier* curve, const FlattenTolerance* tolerance,
                           i32 appendEnd) {
  FlattenTolerance scratch;
  const FlattenTolerance& safe = *flattenToleranceSafe(&scratch, tolerance);
  bezierStepPiece(points, bezierPieceOf(curve), safe, appendEnd, points->count);
}

void cubicBezierFlattenStep(GrowableArray<Point2>* points, const CubicBezier* curve, const FlattenTolerance* tolerance,
                            i32 appendEnd) {
  FlattenTolerance scratch;
  const FlattenTolerance& safe = *flattenToleranceSafe(&scratch, tolerance);
  bezierStepPiece(points, bezierPieceOf(curve), safe, appendEnd, points->count);
}

void quadBezierFlatten(GrowableArray<Point2>* points, const QuadBezier* curve, const FlattenTolerance* tolerance,
                       i32 appendEnd) {
  FlattenTolerance scratch;
  const FlattenTolerance& safe = *flattenToleranceSafe(&scratch, tolerance);
  const u32 firstIndex = points->count;
  const BezierPiece<3> q = bezierPieceOf(curve);
  const f32 side = bezierBoxSide(q);
  if (!(side > kEpsilon)) {
    if (appendEnd) curvePointAppend(points, q.p[0]);
    return;
  }
  if (side < kTinyCurveSide) {
    bezierFlattenUniform<QuadBezier, quadBezierPoint>(points, curve, q.p[2], safe.uniformStepCount, appendEnd);
    return;
  }
  // In units of the box side, so that the thresholds below are relative.
  const Point2 a = pointDivide(pointSub(q.p[1], q.p[0]), side);
  const Point2 c = pointDivide(pointSub(q.p[2], q.p[0]), side);
  if (pointMaxAbs(a) <= kEpsilon) {
    if (pointMaxAbs(c) <= kEpsilon) {
      if (appendEnd) curvePointAppend(points, q.p[0]);
    } else {
      bezierAppendEnds(points, q.p[0], q.p[2], appendEnd);
    }
    return;
  }
  const f32 tangentLength = pointLength(a);
  const Point2 direction = pointDivide(a, tangentLength);
  const f32 chordAlongTangent = pointDot(direction, c);
  if (chordAlongTangent >= tangentLength) {
    bezierStepPiece(points, q, safe, appendEnd, firstIndex);
    return;
  }
  // The curve turns back along its start tangent. A wide turn steps well
  // as it is; in a thin hairpin the step rule, which only looks at the
  // distance from the start tangent, would jump over the tip, so the curve
  // is split at the tip first.
  const f32 tipDistance = std::fabs(pointCross(direction, c)) * side;
  if (tipDistance >= safe.flatnessLimit) {
    bezierStepPiece(points, q, safe, appendEnd, firstIndex);
    return;
  }
  const f32 tip = tangentLength / (2.0f * tangentLength - chordAlongTangent);
  BezierPiece<3> first;
  BezierPiece<3> second;
  bezierSplit(q, tip, &first, &second);
  bezierStepPiece(points, first, safe, 0, firstIndex);
  if (points->allocFailed) return;
  bezierStepPiece(points, second, safe, appendEnd, firstIndex);
}

namespace {

// The flattening of a cubic. With `single` set nothing is appended: when the
// curve is stepped as one piece (no split at a turning point, not tiny, not
// a point) that piece is stored in it and 1 returned, else 0.
i32 cubicBezierFlattenOrPlan(GrowableArray<Point2>* points, const CubicBezier* curve, const FlattenTolerance& safe,
                             i32 appendEnd, BezierPiece<4>* single) {
  const u32 firstIndex = single ? 0 : points->count;
  BezierPiece<4> work = bezierPieceOf(curve);
  const f32 side = bezierBoxSide(work);
  if (single && !(side > kEpsilon && side >= kTinyCurveSide)) return 0;
  if (!(side > kEpsilon)) {
    if (appendEnd) curvePointAppend(points, work.p[0]);
    return 0;
  }
  if (side < kTinyCurveSide) {
    bezierFlattenUniform<CubicBezier, cubicBezierPoint>(points, curve, work.p[3], safe.uniformStepCount, appendEnd);
    return 0;
  }
  Point2 a = pointDivide(pointSub(work.p[1], work.p[0]), side);
  const Point2 c2 = pointDivide(pointSub(work.p[2], work.p[0]), side);
  const Point2 c3 = pointDivide(pointSub(work.p[3], work.p[0]), side);
  Point2 tangent;
  if (pointMaxAbs(a) > kEpsilon) {
    tangent = pointDivide(a, pointLength(a));
  } else {
    if (pointMaxAbs(c2) <= kEpsilon) {
      if (single) return 0;
      if (pointMaxAbs(c3) > kEpsilon) {
        bezierAppendEnds(points, work.p[0], work.p[3], appendEnd);
      } else if (appendEnd) {
        curvePointAppend(points, work.p[0]);
      }
      return 0;
    }
    tangent = pointDivide(c2, pointLength(c2));
    // p1 sits on p0, so the curve starts towards p2. Move p1 a few epsilons
    // that way, which gives the step loop a start tangent to measure from
    // without visibly changing the curve.
    const f32 offset = 4.0f * kEpsilon;
    Point2 delta = a;
    if (minOf(std::fabs(c2.x), std::fabs(c2.y)) <= kEpsilon) {
      if (std::fabs(c2.x) >= std::fabs(c2.y)) {
        delta.x = std::copysign(offset, c2.x);
      } else {
        delta.y = std::copysign(offset, c2.y);
      }
    } else {
      delta = pointScale(c2, offset / pointMaxAbs(c2));
    }
    work.p[1] = pointAdd(work.p[0], pointScale(delta, side));
    a = delta;
  }
  const f32 d2 = pointCross(tangent, c2);
  const f32 d3 = pointCross(tangent, c3);
  if (maxOf(std::fabs(d2), std::fabs(d3)) * side >= safe.flatnessLimit) {
    if (single) {
      *single = work;
      return 1;
    }
    bezierStepPiece(points, work, safe, appendEnd, firstIndex);
    return 0;
  }
  // A thin curve: its turning points are where the derivative's component
  // along the start tangent vanishes (the curve doubles back along it). The
  // step rule measures distances from the tangent only and would jump over
  // such a tip, so the curve is split there first. Measuring along the
  // tangent rather than along a fixed axis finds the tips of thin curves in
  // any orientation.
  const f32 along1 = pointDot(tangent, a);
  const f32 along2 = pointDot(tangent, c2);
  const f32 along3 = pointDot(tangent, c3);
  f32 r0 = -1.0f;
  f32 r1 = -1.0f;
  const int roots =
      quadraticSolve(&r0, &r1, along3 + 3.0f * (along1 - along2), 2.0f * (along2 - 2.0f * along1), along1);
  if (roots == 2 && r1 < r0) {
    const f32 swap = r0;
    r0 = r1;
    r1 = swap;
  }
  const i32 usable0 = roots >= 1 && bezierRootUsable(r0);
  const i32 usable1 = roots == 2 && bezierRootUsable(r1);
  if (single) {
    if (usable0 || usable1) return 0;
    *single = work;
    return 1;
  }
  if (usable0 && usable1) {
    BezierPiece<4> first;
    BezierPiece<4> rest;
    bezierSplit(work, r0, &first, &rest);
    bezierStepPiece(points, first, safe, 0, firstIndex);
    if (points->allocFailed) return 0;
    BezierPiece<4> middle;
    BezierPiece<4> last;
    bezierSplit(rest, (r1 - r0) / (1.0f - r0), &middle, &last);
    bezierStepPiece(points, middle, safe, 0, firstIndex);
    if (points->allocFailed) return 0;
    bezierStepPiece(points, last, safe, appendEnd, firstIndex);
  } else if (usable0 || usable1) {
    BezierPiece<4> first;
    BezierPiece<4> second;
    bezierSplit(work, usable0 ? r0 : r1, &first, &second);
    bezierStepPiece(points, first, safe, 0, firstIndex);
    if (points->allocFailed) return 0;
    bezierStepPiece(points, second, safe, appendEnd, firstIndex);
  } else {
    bezierStepPiece(points, work, safe, appendEnd, firstIndex);
  }
  return 0;
}

}  // namespace

void cubicBezierFlatten(GrowableArray<Point2>* points, const CubicBezier* curve, const FlattenTolerance* tolerance,
                        i32 appendEnd) {
  FlattenTolerance scratch;
  cubicBezierFlattenOrPlan(points, curve, *flattenToleranceSafe(&scratch, tolerance), appendEnd, nullptr);
}

void cubicBezierFlattenBatch(CubicFlattenBatch* batch, const CubicBezier* curves, u32 count,
                             const FlattenTolerance* tolerance) {
  FlattenTolerance scratch;
  const FlattenTolerance& safe = *flattenToleranceSafe(&scratch, tolerance);
  for (u32 i = 0; i < kCubicBatchLanes; ++i) {
    batch->ready[i] = 0;
    batch->counts[i] = 0;
  }
#if defined(__SSE2__)
  BezierPiece<4> pieces[kCubicBatchLanes] = {};
  u32 used = 0;
  for (u32 i = 0; i < count && i < kCubicBatchLanes; ++i) {
    if (cubicBezierFlattenOrPlan(nullptr, &curves[i], safe, 1, &pieces[i])) used |= 1u << i;
  }
  bezierStepLanes(batch, pieces, used, safe);
#else
  // Without SSE2 every cubic is left not ready and goes the one-curve way.
  (void)curves;
  (void)count;
  (void)safe;
#endif
}

i32 quadBezierFlattenInView(GrowableArray<Point2>* points, const QuadBezier* curve, const FlattenTolerance* tolerance,
                            const FlattenView* view, i32 appendEnd) {
  return bezierFlattenInView<3>(points, curve, tolerance, view, appendEnd, quadBezierFlatten);
}

i32 cubicBezierFlattenInView(GrowableArray<Point2>* points, const CubicBezier* curve, const FlattenTolerance* tolerance,
                             const FlattenView* view, i32 appendEnd) {
  return bezierFlattenInView<4>(points, curve, tolerance, view, appendEnd, cubicBezierFlatten);
}

i32 cubicBezierWholeInView(const CubicBezier* curve, const FlattenView* view) {
  return bezierWholeInView(bezierPieceOf(curve), view);
}
