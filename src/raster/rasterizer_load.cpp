// Loading polygons for a surface: the test that lets a polygon in without
// clipping, and the choice between the clipped and the unclipped load.
#include "raster/rasterizer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The longest step the scan converters take without splitting, in 1/32
// pixel: the clipped load splits anything longer, the unclipped load must
// never see it.
constexpr f32 kLongestUnsplitStep = 32752.0f;  // 0x7FF0

// Whether the k loaded points of a contour all lie on one line.
bool contourFlat(const u32* p, u32 k) {
  const i64 x0 = rasterPointX(p[0]), y0 = rasterPointY(p[0]);
  u32 i = 1;
  while (i < k && p[i] == p[0]) ++i;
  if (i >= k) return true;
  const i64 dx = static_cast<i64>(rasterPointX(p[i])) - x0, dy = static_cast<i64>(rasterPointY(p[i])) - y0;
  for (u32 j = i + 1; j < k; ++j) {
    if (dx * (static_cast<i64>(rasterPointY(p[j])) - y0) != dy * (static_cast<i64>(rasterPointX(p[j])) - x0))
      return false;
  }
  return true;
}

// Drops the loaded contours whose points all lie on one line. Such a
// contour runs along its line as often one way as the other, so it encloses
// no area under either fill rule; a stroke's zero-length subpaths with butt
// caps are such contours, and thousands of them on one spot (a path ending
// in thousands of CLOSE_PATH commands) would otherwise cost every scan
// converter thousands of coincident edges.
void loadedFlatContoursDrop(Rasterizer* r) {
  u32* pts = r->points.items;
  const u32 pointCount = r->points.count;
  u32 read = 0, write = 0, kept = 0;
  for (u32 c = 0; c < r->contourCounts.count; ++c) {
    const u32 k = minOf(r->contourCounts.items[c], pointCount - read);
    if (k >= 3 && !contourFlat(pts + read, k)) {
      if (write != read) std::memmove(pts + write, pts + read, k * sizeof *pts);
      write += k;
      r->contourCounts.items[kept++] = k;
    }
    read += k;
  }
  r->points.count = write;
  r->contourCounts.count = kept;
}

// The fit test of polygonFitsBox, fed one mapped point at a time.
struct FitTest {
  f32 lowX, lowY, limitX, limitY;
  f32 minX, minY, maxX, maxY;

  explicit FitTest(const AABox& box) {
    // The right and top borders themselves are valid coordinates, except on
    // a 2048-pixel surface whose border lies one step past the 16-bit range.
    lowX = static_cast<f32>(box.minX) * 32.0f;
    lowY = static_cast<f32>(box.minY) * 32.0f;
    limitX = minOf(static_cast<f32>(box.maxX) * 32.0f, static_cast<f32>(kFixedMax));
    limitY = minOf(static_cast<f32>(box.maxY) * 32.0f, static_cast<f32>(kFixedMax));
    minX = limitX;
    minY = limitY;
    maxX = lowX;
    maxY = lowY;
  }
  // 0 when the point lies outside the box (NaN fails as well).
  bool take(f32 x, f32 y) {
    if (!(x >= lowX && x <= limitX && y >= lowY && y <= limitY)) return false;
    minX = minOf(minX, x);
    maxX = maxOf(maxX, x);
    minY = minOf(minY, y);
    maxY = maxOf(maxY, y);
    return true;
  }
  bool spanFits() const { return maxX - minX < kLongestUnsplitStep && maxY - minY < kLongestUnsplitStep; }
};

#if defined(__SSE2__)
// The loop of rasterizerLoadIfFits over the first `count` points (an even
// number) two at a time, lanes x, y, x, y: each lane mapped by the scalar
// loop's products and sums in its order, tested against the box, widened
// into the fit's extent and truncated as rasterFixedFromScaled truncates
// (a value that passed the test is at most kFixedMax, and one below 0
// becomes 0 either way). Returns 0 at the first point outside the box.
bool loadPairsIfFit(FitTest* fit, u32* out, const Point2* in, u32 count, const f32* m) {
  const __m128 a = _mm_setr_ps(m[0], m[3], m[0], m[3]);
  const __m128 b = _mm_setr_ps(m[1], m[4], m[1], m[4]);
  const __m128 c = _mm_setr_ps(m[2], m[5], m[2], m[5]);
  const __m128 low = _mm_setr_ps(fit->lowX, fit->lowY, fit->lowX, fit->lowY);
  const __m128 limit = _mm_setr_ps(fit->limitX, fit->limitY, fit->limitX, fit->limitY);
  __m128 least = _mm_setr_ps(fit->minX, fit->minY, fit->minX, fit->minY);
  __m128 most = _mm_setr_ps(fit->maxX, fit->maxY, fit->maxX, fit->maxY);
  for (u32 i = 0; i < count; i += 2) {
    const __m128 p = _mm_loadu_ps(&in[i].x);
    const __m128 xs = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 ys = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, xs), _mm_mul_ps(b, ys)), c);
    // (NaN fails both comparisons.)
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(q, low), _mm_cmple_ps(q, limit))) != 0xF) return false;
    least = _mm_min_ps(q, least);
    most = _mm_max_ps(q, most);
    alignas(16) i32 fixed[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(fixed), _mm_cvttps_epi32(_mm_max_ps(q, _mm_setzero_ps())));
    out[i] = rasterPointPack(static_cast<u32>(fixed[0]), static_cast<u32>(fixed[1]));
    out[i + 1] = rasterPointPack(static_cast<u32>(fixed[2]), static_cast<u32>(fixed[3]));
  }
  alignas(16) f32 lo[4];
  alignas(16) f32 hi[4];
  _mm_store_ps(lo, least);
  _mm_store_ps(hi, most);
  fit->minX = minOf(lo[2], lo[0]);
  fit->minY = minOf(lo[3], lo[1]);
  fit->maxX = maxOf(hi[0], hi[2]);
  fit->maxY = maxOf(hi[1], hi[3]);
  return true;
}
#endif

}  // namespace

i32 polygonFitsBox(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, const f32* m,
                   const AABox& box) {
  FitTest fit(box);
  u32 contours = 0;
  const u32 total = polygonLoadedPoints(points, counts, &contours);
  const Point2* in = points->items;
  for (u32 i = 0; i < total; ++i) {
    const f32 x = (m[0] * in[i].x + m[1] * in[i].y) + m[2];
    const f32 y = (m[3] * in[i].x + m[4] * in[i].y) + m[5];
    if (!fit.take(x, y)) return 0;
  }
  return fit.spanFits();
}

i32 rasterizerLoadIfFits(Rasterizer* r, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                         const f32* m, const AABox& box) {
  r->points.count = 0;
  r->contourCounts.count = 0;
  u32 contours = 0;
  const u32 total = polygonLoadedPoints(points, counts, &contours);
  if (r->points.capacity < total || r->contourCounts.capacity < contours) return 0;
  FitTest fit(box);
  const f32 m0 = m[0], m1 = m[1], m2 = m[2];
  const f32 m3 = m[3], m4 = m[4], m5 = m[5];
  u32* out = r->points.items;
  const Point2* in = points->items;
  u32 i = 0;
#if defined(__SSE2__)
  if (!loadPairsIfFit(&fit, out, in, total & ~1u, m)) return 0;
  i = total & ~1u;
#endif
  for (; i < total; ++i) {
    const f32 x = (m0 * in[i].x + m1 * in[i].y) + m2;
    const f32 y = (m3 * in[i].x + m4 * in[i].y) + m5;
    if (!fit.take(x, y)) return 0;
    out[i] = rasterPointPack(rasterFixedFromScaled(x), rasterFixedFromScaled(y));
  }
  if (!fit.spanFits()) return 0;
  rasterizerLoadCounts(r, counts, contours, total);
  return 1;
}

i32 polygonFitsSurface(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, const f32* matrix32,
                       i32 width, i32 height) {
  return polygonFitsBox(points, counts, matrix32, AABox{0, 0, width, height});
}

i32 rasterizerLoadForSurface(Rasterizer* r, const SurfacePixels* surface, const GrowableArray<Point2>* points,
                             const GrowableArray<u32>* counts, const f32* matrix, const AABox* clipBox,
                             const AABox* limitBox) {
  // The device box the caller computed from the path's bounds can miss
  // geometry (a square cap reaches beyond it, and NaN or infinite
  // coordinates have no meaningful bounds at all), so an unclipped load is
  // taken only for polygons seen to fit the box the fill must stay in;
  // every other one is clipped to that box, which also keeps NaN and
  // infinity away from the fixed-point conversion.
  i32 loaded;
  if (clipBox) {
    loaded = rasterizerLoadPolygon(r, points, counts, matrix, clipBox);
  } else {
    const AABox limit = limitBox ? *limitBox : AABox{0, 0, surface->width, surface->height};
    f32 scaled[9];
    for (int i = 0; i < 6; ++i) scaled[i] = matrix[i] * 32.0f;
    scaled[6] = 0.0f;
    scaled[7] = 0.0f;
    scaled[8] = 1.0f;
    if (rasterizerLoadIfFits(r, points, counts, scaled, limit)) {
      loaded = 1;
    } else {
      loaded = polygonFitsBox(points, counts, scaled, limit) ? rasterizerLoadPolygon(r, points, counts, scaled, nullptr)
                                                             : rasterizerLoadPolygon(r, points, counts, matrix, &limit);
    }
  }
  if (loaded) loadedFlatContoursDrop(r);
  return loaded;
}
