// Clipping polygons to an integer device box while loading them into fixed
// point: Liang-Barsky polygon clipping with turning points. A contour that
// leaves the box is continued along the border, the box corners inserted
// where it passes around them, so the clipped contour encloses exactly the
// part of the contour's area inside the box.
#include "geometry/point.h"
#include "raster/rasterizer.h"

namespace {

// Largest fixed-point coordinate in pixels.
constexpr f32 kFixedMaxPixels = 2047.96875f;
// Steps this long or longer (in 1/32 pixel) are split in two, which keeps
// every edge of a clipped polygon short enough for the 32-bit products of
// the scan converters.
constexpr i32 kLongStep = 0x7FF0;

struct ClipBox {
  f32 minX, minY, maxX, maxY;
};

struct ClipWalk {
  Rasterizer* r;
  ClipBox box;
  i32 lowX, lowY, highX, highY;  // the box in fixed point
  i32 prevX;                     // fixed-point point last appended (or assumed) for the contour
  i32 prevY;
};

enum : u32 {
  kOutRight = 1,
  kOutAbove = 2,
  kOutLeft = 4,
  kOutBelow = 8,
};

// NaN coordinates count as left of and below the box.
inline u32 clipOutcode(const ClipBox& b, f32 x, f32 y) {
  u32 code = 0;
  if (x > b.maxX) code |= kOutRight;
  if (y > b.maxY) code |= kOutAbove;
  if (!(x >= b.minX)) code |= kOutLeft;
  if (!(y >= b.minY)) code |= kOutBelow;
  return code;
}

// Truncation toward zero, then saturation into the box (NaN gives its low
// side): rounding can carry a computed border point a hair outside the box,
// and a crossing computed from infinite or NaN coordinates can land
// anywhere, but nothing may reach outside the box.
inline i32 clipFixed(f32 v, i32 low, i32 high) { return clampTo(floatToInt32(v * 32.0f), low, high); }
inline i32 clipFixedX(const ClipWalk* w, f32 x) { return clipFixed(x, w->lowX, w->highX); }
inline i32 clipFixedY(const ClipWalk* w, f32 y) { return clipFixed(y, w->lowY, w->highY); }

inline i32 absDiff(i32 a, i32 b) { return a > b ? a - b : b - a; }

inline void clipAppendFixed(ClipWalk* w, i32 x, i32 y, i32 splitAllowed) {
  if (splitAllowed && (absDiff(x, w->prevX) >= kLongStep || absDiff(y, w->prevY) >= kLongStep)) {
    arrayAppend(&w->r->points,
                rasterPointPack(static_cast<u32>((x + w->prevX) >> 1), static_cast<u32>((y + w->prevY) >> 1)));
  }
  arrayAppend(&w->r->points, rasterPointPack(static_cast<u32>(x), static_cast<u32>(y)));
  w->prevX = x;
  w->prevY = y;
}

void clipPointAppend(ClipWalk* w, f32 x, f32 y) { clipAppendFixed(w, clipFixedX(w, x), clipFixedY(w, y), 1); }

// A step along a vertical border is never split: its x does not change.
void clipCornerAppend(ClipWalk* w, f32 x, f32 y) {
  const i32 fx = clipFixedX(w, x);
  clipAppendFixed(w, fx, clipFixedY(w, y), fx != w->prevX);
}

inline f32 minF(f32 a, f32 b) { return b < a ? b : a; }
inline f32 maxF(f32 a, f32 b) { return a < b ? b : a; }

void clipSegmentToBox(ClipWalk* w, Point2 p, Point2 q) {
  const ClipBox& b = w->box;
  f32 dx = q.x - p.x;
  if (dx == 0.0f) dx = b.minX < p.x ? -kGeometryEpsilon : kGeometryEpsilon;
  f32 dy = q.y - p.y;
  if (dy == 0.0f) dy = b.minY < p.y ? -kGeometryEpsilon : kGeometryEpsilon;

  f32 xIn = b.maxX, xOut = b.minX;
  if (dx > 0.0f) {
    xIn = b.minX;
    xOut = b.maxX;
  }
  f32 yIn = b.maxY, yOut = b.minY;
  if (dy > 0.0f) {
    yIn = b.minY;
    yOut = b.maxY;
  }

  const f32 txIn = (xIn - p.x) / dx;
  const f32 tyIn = (yIn - p.y) / dy;
  const f32 tInFirst = minF(txIn, tyIn);
  if (tInFirst > 1.0f) return;
  const f32 tIn = maxF(txIn, tyIn);
  if (tInFirst > 0.0f) clipCornerAppend(w, xIn, yIn);
  if (tIn > 1.0f) return;

  const f32 txOut = (xOut - p.x) / dx;
  const f32 tyOut = (yOut - p.y) / dy;
  const f32 tOut = minF(txOut, tyOut);
  if (!(tIn > 0.0f) && !(tOut > 0.0f)) return;

  if (tIn > tOut) {
    // The segment passes outside a corner of the box.
    if (txIn > tyIn) {
      clipCornerAppend(w, xIn, yOut);
    } else {
      clipCornerAppend(w, xOut, yIn);
    }
    return;
  }

  if (tIn > 0.0f) {
    if (txIn > tyIn) {
      clipCornerAppend(w, xIn, p.y + txIn * dy);
    } else {
      clipPointAppend(w, p.x + tyIn * dx, yIn);
    }
  }
  if (tOut >= 1.0f) {
    clipPointAppend(w, q.x, q.y);
    return;
  }
  if (tyOut <= txOut) {
    clipPointAppend(w, p.x + tyOut * dx, yOut);
  } else {
    clipCornerAppend(w, xOut, p.y + txOut * dy);
  }
}

inline Point2 clipTransform(const f32* m, Point2 v) {
  return Point2{(m[0] * v.x + m[1] * v.y) + m[2], (m[3] * v.x + m[4] * v.y) + m[5]};
}

}  // namespace

i32 polygonClipToBox(Rasterizer* r, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                     const f32* matrix, const AABox& box) {
  ClipWalk w;
  w.r = r;
  // The working box never reaches outside the fixed-point range: the top is
  // the largest fixed-point coordinate, and a box starting left of or below
  // the surface starts at 0, where fixed point starts.
  w.box.minX = maxF(static_cast<f32>(box.minX), 0.0f);
  w.box.minY = maxF(static_cast<f32>(box.minY), 0.0f);
  w.box.maxX = box.maxX >= 2048 ? kFixedMaxPixels : static_cast<f32>(box.maxX);
  w.box.maxY = box.maxY >= 2048 ? kFixedMaxPixels : static_cast<f32>(box.maxY);
  const ClipBox& b = w.box;
  w.lowX = clipFixed(b.minX, 0, static_cast<i32>(kFixedMax));
  w.lowY = clipFixed(b.minY, 0, static_cast<i32>(kFixedMax));
  w.highX = clipFixed(b.maxX, 0, static_cast<i32>(kFixedMax));
  w.highY = clipFixed(b.maxY, 0, static_cast<i32>(kFixedMax));

  u32 first = 0;
  for (u32 c = 0; c < counts->count && first < points->count; ++c) {
    // A count list claiming more points than there are is cut short.
    const u32 k = minOf(counts->items[c], points->count - first);
    if (k == 0) continue;
    const Point2* v = points->items + first;
    first += k;

    Point2 p = clipTransform(matrix, v[k - 1]);
    u32 cp = clipOutcode(b, p.x, p.y);
    if (cp == 0) {
      w.prevX = clipFixedX(&w, p.x);
      w.prevY = clipFixedY(&w, p.y);
    } else {
      const i32 left = !(p.x >= b.minX);
      const i32 right = p.x > b.maxX;
      if (left || (!right && p.y > b.maxY)) {
        w.prevX = w.lowX;
        w.prevY = w.highY;
      } else {
        w.prevX = w.highX;
        w.prevY = w.lowY;
      }
    }

    const u32 start = r->points.count;
    for (u32 i = 0; i < k; ++i) {
      const Point2 q = clipTransform(matrix, v[i]);
      const u32 cq = clipOutcode(b, q.x, q.y);
      if (cp != cq) {
        clipSegmentToBox(&w, p, q);
      } else if (cq == 0) {
        clipPointAppend(&w, q.x, q.y);
      }
      p = q;
      cp = cq;
    }
    const u32 appended = r->points.count - start;
    if (appended <= 2) {
      r->points.count = start;
    } else {
      arrayAppend(&r->contourCounts, appended);
    }
  }

  if (r->points.allocFailed || r->contourCounts.allocFailed) {
    r->points.allocFailed = 0;
    r->contourCounts.allocFailed = 0;
    return 0;
  }
  return 1;
}
