// Loading polygons for a surface: the test that lets a polygon in without
// clipping, and the choice between the clipped and the unclipped load.
#include "raster/rasterizer.h"

namespace {

// The longest step the scan converters take without splitting, in 1/32
// pixel: the clipped load splits anything longer, the unclipped load must
// never see it.
constexpr f32 kLongestUnsplitStep = 32752.0f;  // 0x7FF0

}  // namespace

i32 polygonFitsBox(const GrowableArray<Point2>* points, const GrowableArray<u32>* counts, const f32* m,
                   const AABox& box) {
  // The right and top borders themselves are valid coordinates, except on
  // a 2048-pixel surface whose border lies one step past the 16-bit range.
  const f32 lowX = static_cast<f32>(box.minX) * 32.0f;
  const f32 lowY = static_cast<f32>(box.minY) * 32.0f;
  const f32 limitX = minOf(static_cast<f32>(box.maxX) * 32.0f, static_cast<f32>(kFixedMax));
  const f32 limitY = minOf(static_cast<f32>(box.maxY) * 32.0f, static_cast<f32>(kFixedMax));
  u32 total = 0;
  for (u32 c = 0; c < counts->count && total < points->count; ++c)
    total += minOf(counts->items[c], points->count - total);
  f32 minX = limitX, minY = limitY, maxX = lowX, maxY = lowY;
  const Point2* in = points->items;
  for (u32 i = 0; i < total; ++i) {
    const f32 x = (m[0] * in[i].x + m[1] * in[i].y) + m[2];
    const f32 y = (m[3] * in[i].x + m[4] * in[i].y) + m[5];
    // Written so that NaN fails as well.
    if (!(x >= lowX && x <= limitX && y >= lowY && y <= limitY)) return 0;
    minX = minOf(minX, x);
    maxX = maxOf(maxX, x);
    minY = minOf(minY, y);
    maxY = maxOf(maxY, y);
  }
  return maxX - minX < kLongestUnsplitStep && maxY - minY < kLongestUnsplitStep;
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
  if (clipBox) return rasterizerLoadPolygon(r, points, counts, matrix, clipBox);
  const AABox limit = limitBox ? *limitBox : AABox{0, 0, surface->width, surface->height};
  f32 scaled[9];
  for (int i = 0; i < 6; ++i) scaled[i] = matrix[i] * 32.0f;
  scaled[6] = 0.0f;
  scaled[7] = 0.0f;
  scaled[8] = 1.0f;
  if (polygonFitsBox(points, counts, scaled, limit)) return rasterizerLoadPolygon(r, points, counts, scaled, nullptr);
  return rasterizerLoadPolygon(r, points, counts, matrix, &limit);
}
