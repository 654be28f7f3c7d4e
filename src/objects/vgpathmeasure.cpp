#include "objects/vgpathmeasure.h"

#include <VG/openvg.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgpathsegments.h"

namespace {

// A record of a kind the tables know. Every stored record is one; the test
// keeps a damaged record from reaching an empty table slot.
i32 segmentKindKnown(const PathSegment* segment) {
  return segment->kind >= kSegmentMove && segment->kind < kSegmentKindCount;
}

#if !defined(__SSE2__)
// The bounds of one segment as the table's bounds function gives them. The
// kinds most paths hold are worked out here, without the call: a line or a
// close spans its start and its end (the box of 0 and its vector, moved to
// its start), a move or a damaged record is its point.
void segmentBoundsOf(FloatBox* part, const PathSegment* segment, const SegmentFunctionTables* tables) {
  const f32 x = segment->startX;
  const f32 y = segment->startY;
  const u32 kind = segment->kind;
  if (kind == kSegmentLine || kind == kSegmentClose) {
    const f32 dx = segment->data[0];
    const f32 dy = segment->data[1];
    *part = FloatBox{minOf(0.0f, dx) + x, minOf(0.0f, dy) + y, maxOf(0.0f, dx) + x, maxOf(0.0f, dy) + y};
  } else if (kind > kSegmentMove && kind < kSegmentKindCount) {
    tables->bounds[kind](part, segment);
  } else {
    *part = FloatBox{x, y, x, y};
  }
}
#endif

#if defined(__SSE2__)
// The path's box: the bounds of each segment as the table's bounds function
// gives them (a line or a close spans its start and its end, the box of 0
// and its vector moved to its start; a move or a damaged record is its
// point; the curves go through the call), the first segment's widened by
// each of the others in order; x and y side by side in a vector. The lane
// operations are the scalar ones, NaN and signed zeros alike: minOf(a, b)
// is b < a ? b : a, which _mm_min_ps(b, a) gives, and maxOf(a, b) is
// a < b ? b : a, which _mm_max_ps(b, a) gives.
void segmentsBoundsFold(FloatBox* box, const PathSegment* segments, u32 count, const SegmentFunctionTables* tables) {
  // Two floats into the low lanes, the others 0 (a record's pairs are
  // aligned to 4 bytes only).
  const auto pairOf = [](const f32* p) {
    double pair;
    std::memcpy(&pair, p, sizeof pair);
    return _mm_castpd_ps(_mm_set_sd(pair));
  };
  const __m128 zero = _mm_setzero_ps();
  __m128 lo = zero;
  __m128 hi = zero;
  for (u32 i = 0; i < count; ++i) {
    const PathSegment* segment = &segments[i];
    const u32 kind = segment->kind;
    __m128 partLo;
    __m128 partHi;
    if (kind == kSegmentLine || kind == kSegmentClose) {
      const __m128 start = pairOf(&segment->startX);
      const __m128 d = pairOf(&segment->data[0]);
      partLo = _mm_add_ps(_mm_min_ps(d, zero), start);
      partHi = _mm_add_ps(_mm_max_ps(d, zero), start);
    } else if (kind == kSegmentQuad || kind == kSegmentCubic || kind == kSegmentArc) {
      FloatBox part;
      tables->bounds[kind](&part, segment);
      partLo = _mm_setr_ps(part.minX, part.minY, 0.0f, 0.0f);
      partHi = _mm_setr_ps(part.maxX, part.maxY, 0.0f, 0.0f);
    } else {
      partLo = partHi = pairOf(&segment->startX);
    }
    if (i == 0) {
      lo = partLo;
      hi = partHi;
    } else {
      lo = _mm_min_ps(partLo, lo);
      hi = _mm_max_ps(partHi, hi);
    }
  }
  alignas(16) f32 out[8];
  _mm_store_ps(out, lo);
  _mm_store_ps(out + 4, hi);
  *box = FloatBox{out[0], out[1], out[4], out[5]};
}
#endif

void segmentEval(const PathSegment* segment, f32 t, Point2* point, Point2* tangent, const Context* context) {
  if (!segmentKindKnown(segment)) {
    *point = Point2{segment->startX, segment->startY};
    *tangent = Point2{0.0f, 0.0f};
    return;
  }
  context->segmentTables->eval[segment->kind](segment, t, &point->x, &point->y, &tangent->x, &tangent->y);
}

// The unit vector of `v` when it is longer than 2^-23, else `v` unchanged.
// Scaled by its larger component first so that a huge tangent does not
// overflow on the way.
Point2 tangentNormalised(Point2 v) {
  const f32 larger = maxOf(std::fabs(v.x), std::fabs(v.y));
  if (!(larger > 0.0f) || larger > FLT_MAX) return v;
  const f32 x = v.x / larger;
  const f32 y = v.y / larger;
  const f32 unitLength = std::sqrt(x * x + y * y);
  if (!(larger * unitLength > kGeometryEpsilon)) return v;
  return Point2{x / unitLength, y / unitLength};
}

// The coordinates a bracket takes: at most 2^60 in size, so that no sum or
// product of the bounds and of a draw's box arithmetic overflows (NaN fails).
constexpr f32 kBracketCoordinateMost = 1.1529215e18f;  // 2^60
// A curve's control box, widened on each side by its largest coordinate
// (relative to its start) times this, holds every point its exact box adds.
// That box evaluates the curve at parameters in [0, 1] as a sum of at most
// four control values with weights w >= 0 whose float sum is within 6
// units in the last place (2^-24) of 1: a value lands within about 11 such
// units of the largest coordinate beyond the control values' range, far
// inside 2^-16.
constexpr f32 kBracketWidening = 1.5258789e-5f;  // 2^-16
// Below this size the rounding of a curve's evaluation is no longer
// relative to its coordinates (subnormal products): such a curve is left to
// the exact box.
constexpr f32 kBracketCurveLeast = 8.6736174e-19f;  // 2^-60

#if defined(__SSE2__)
// The bracket of one segment into the boxes lo and hi (x, y in the low
// lanes; inner in the first pair, outer in the second), as the scalar form
// gives it: the `kPoints` points after the start are relative to it, the end
// last; a curve's control box is widened by its largest size times
// kBracketWidening. 0 when a value is too large (or NaN).
template <u32 kPoints>
bool segmentBracketLanes(__m128* innerLo, __m128* innerHi, __m128* outerLo, __m128* outerHi, const f32* d,
                         __m128 start) {
  const auto pairOf = [](const f32* p) {
    double pair;
    std::memcpy(&pair, p, sizeof pair);
    return _mm_castpd_ps(_mm_set_sd(pair));
  };
  const __m128 zero = _mm_setzero_ps();
  const __m128 sizeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 limit = _mm_set1_ps(kBracketCoordinateMost);
  const __m128 end = kPoints ? pairOf(d + 2 * (kPoints - 1)) : zero;
  const __m128 endSize = _mm_and_ps(end, sizeMask);
  __m128 fit = _mm_cmple_ps(endSize, limit);
  __m128 most = endSize;
  const __m128 low = _mm_min_ps(end, zero);
  const __m128 high = _mm_max_ps(end, zero);
  *innerLo = _mm_min_ps(_mm_add_ps(low, start), *innerLo);
  *innerHi = _mm_max_ps(_mm_add_ps(high, start), *innerHi);
  __m128 hullLo = low;
  __m128 hullHi = high;
  for (u32 i = 0; i + 1 < kPoints; ++i) {
    const __m128 c = pairOf(d + 2 * i);
    const __m128 size = _mm_and_ps(c, sizeMask);
    fit = _mm_and_ps(fit, _mm_cmple_ps(size, limit));
    most = _mm_max_ps(size, most);
    hullLo = _mm_min_ps(c, hullLo);
    hullHi = _mm_max_ps(c, hullHi);
  }
  if ((_mm_movemask_ps(fit) & 3) != 3) return false;
  if (kPoints > 1) {
    alignas(16) f32 sizes[4];
    _mm_store_ps(sizes, most);
    const f32 largest = maxOf(sizes[0], sizes[1]);
    if (largest != 0.0f && largest < kBracketCurveLeast) return false;
    const __m128 widen = _mm_set1_ps(largest * kBracketWidening);
    hullLo = _mm_sub_ps(hullLo, widen);
    hullHi = _mm_add_ps(hullHi, widen);
  }
  *outerLo = _mm_min_ps(_mm_add_ps(hullLo, start), *outerLo);
  *outerHi = _mm_max_ps(_mm_add_ps(hullHi, start), *outerHi);
  return true;
}
#else
// 1 when every one of the n values is at most kBracketCoordinateMost in
// size, with *most the largest size.
template <u32 kCount>
bool bracketValuesTake(const f32* v, f32* most) {
  bool fit = true;
  f32 m = 0.0f;
  for (u32 i = 0; i < kCount; ++i) {
    const f32 a = std::fabs(v[i]);
    fit &= a <= kBracketCoordinateMost;
    m = a > m ? a : m;
  }
  *most = m;
  return fit;
}

// Widens the boxes by a segment's: inner by the box of its start and end,
// outer by the box of all its kValues / 2 points after the start (the end
// last), widened when it is a curve. The segment's values are relative to
// its start (x, y). 0 when a value is too large.
template <u32 kValues>
bool segmentBracketAdd(FloatBox* inner, FloatBox* outer, const f32* d, f32 x, f32 y) {
  f32 most;
  if (!bracketValuesTake<kValues>(d, &most)) return false;
  const f32 ex = d[kValues - 2];
  const f32 ey = d[kValues - 1];
  const f32 lowX = minOf(0.0f, ex), lowY = minOf(0.0f, ey), highX = maxOf(0.0f, ex), highY = maxOf(0.0f, ey);
  inner->minX = minOf(inner->minX, lowX + x);
  inner->minY = minOf(inner->minY, lowY + y);
  inner->maxX = maxOf(inner->maxX, highX + x);
  inner->maxY = maxOf(inner->maxY, highY + y);
  f32 hullLowX = lowX, hullLowY = lowY, hullHighX = highX, hullHighY = highY;
  for (u32 i = 0; i + 2 < kValues; i += 2) {
    hullLowX = minOf(hullLowX, d[i]);
    hullLowY = minOf(hullLowY, d[i + 1]);
    hullHighX = maxOf(hullHighX, d[i]);
    hullHighY = maxOf(hullHighY, d[i + 1]);
  }
  f32 widen = 0.0f;
  if (kValues > 2) {
    if (most != 0.0f && most < kBracketCurveLeast) return false;
    widen = most * kBracketWidening;
  }
  outer->minX = minOf(outer->minX, (hullLowX - widen) + x);
  outer->minY = minOf(outer->minY, (hullLowY - widen) + y);
  outer->maxX = maxOf(outer->maxX, (hullHighX + widen) + x);
  outer->maxY = maxOf(outer->maxY, (hullHighY + widen) + y);
  return true;
}

#endif

}  // namespace

f32 pathSegmentLength(PathSegment* segment, const Context* context) {
  if (segment->flags & kSegmentLengthCached) return segment->length;
  if (!segmentKindKnown(segment)) return 0.0f;
  return context->segmentTables->length[segment->kind](segment);
}

i32 pathSegmentRangeValid(const PathObject* path, i32 startSegment, i32 numSegments) {
  const i64 count = path->segments.count;
  if (startSegment < 0 || numSegments <= 0 || startSegment >= count) return 0;
  const i64 end = static_cast<i64>(startSegment) + numSegments;
  return end > 0 && end <= count;
}

f32 pathLengthOfRange(PathObject* path, u32 start, u32 count, const Context* context) {
  f32 length = 0.0f;
  for (u32 i = start; i < start + count; ++i) length += pathSegmentLength(&path->segments.items[i], context);
  return length;
}

void pathPointAlong(Point2* point, Point2* tangent, PathObject* path, u32 start, u32 count, f32 distance,
                    const Context* context) {
  PathSegment* segments = path->segments.items;
  const u32 end = start + count;
  if (distance > 0.0f) {
    f32 remaining = distance;
    for (u32 i = start; i < end; ++i) {
      const f32 before = remaining;
      remaining -= pathSegmentLength(&segments[i], context);
      if (remaining > 0.0f) continue;
      // The distance runs out inside this segment, `before` into it.
      PathSegment* segment = &segments[i];
      const f32 t =
          segmentKindKnown(segment) ? context->segmentTables->paramAtLength[segment->kind](segment, before) : 0.0f;
      segmentEval(segment, t, point, tangent, context);
      *tangent = tangentNormalised(*tangent);
      return;
    }
    segmentEval(&segments[end - 1], 1.0f, point, tangent, context);
    *tangent = tangentNormalised(*tangent);
    return;
  }
  for (u32 i = start; i < end; ++i) {
    if (segments[i].kind == kSegmentMove) continue;
    segmentEval(&segments[i], 0.0f, point, tangent, context);
    *tangent = tangentNormalised(*tangent);
    return;
  }
  // Only moves: where the last one went, facing along x.
  segmentEval(&segments[end - 1], 0.0f, point, tangent, context);
  *tangent = Point2{1.0f, 0.0f};
}

i32 pathBoundsBox(FloatBox* box, PathObject* path, const Context* context) {
  if (path->flags & kPathBoundsValid) {
    *box = FloatBox{path->bounds[0], path->bounds[1], path->bounds[2], path->bounds[3]};
    return 1;
  }
  *box = FloatBox{0.0f, 0.0f, 0.0f, 0.0f};
  const u32 count = path->segments.count;
  if (count == 0) return 0;
  const SegmentFunctionTables* tables = context->segmentTables;
  const PathSegment* segments = path->segments.items;
#if defined(__SSE2__)
  segmentsBoundsFold(box, segments, count, tables);
#else
  segmentBoundsOf(box, &segments[0], tables);
  for (u32 i = 1; i < count; ++i) {
    FloatBox part;
    segmentBoundsOf(&part, &segments[i], tables);
    box->minX = minOf(box->minX, part.minX);
    box->minY = minOf(box->minY, part.minY);
    box->maxX = maxOf(box->maxX, part.maxX);
    box->maxY = maxOf(box->maxY, part.maxY);
  }
#endif
  path->bounds[0] = box->minX;
  path->bounds[1] = box->minY;
  path->bounds[2] = box->maxX;
  path->bounds[3] = box->maxY;
  path->flags |= kPathBoundsValid;
  return 1;
}

void pathBoundsGet(f32* x, f32* y, f32* width, f32* height, PathObject* path, const Context* context) {
  FloatBox box;
  pathBoundsBox(&box, path, context);
  floatBoxWriteAsRect(box, x, y, width, height);
}

i32 pathBoundsBracket(FloatBox* inner, FloatBox* outer, const PathObject* path) {
  const u32 count = path->segments.count;
  if (count == 0) return 0;
#if defined(__SSE2__)
  const __m128 far = _mm_set1_ps(std::numeric_limits<f32>::infinity());
  const __m128 limit = _mm_set1_ps(kBracketCoordinateMost);
  const __m128 sizeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 innerLo = far, outerLo = far;
  __m128 innerHi = _mm_sub_ps(_mm_setzero_ps(), far), outerHi = innerHi;
  for (u32 i = 0; i < count; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    double pair;
    std::memcpy(&pair, &segment->startX, sizeof pair);
    const __m128 start = _mm_castpd_ps(_mm_set_sd(pair));
    if ((_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(start, sizeMask), limit)) & 3) != 3) return 0;
    bool taken;
    switch (segment->kind) {
      case kSegmentMove:
        taken = segmentBracketLanes<0>(&innerLo, &innerHi, &outerLo, &outerHi, segment->data, start);
        break;
      case kSegmentLine:
      case kSegmentClose:
        taken = segmentBracketLanes<1>(&innerLo, &innerHi, &outerLo, &outerHi, segment->data, start);
        break;
      case kSegmentQuad:
        taken = segmentBracketLanes<2>(&innerLo, &innerHi, &outerLo, &outerHi, segment->data, start);
        break;
      case kSegmentCubic:
        taken = segmentBracketLanes<3>(&innerLo, &innerHi, &outerLo, &outerHi, segment->data, start);
        break;
      default:
        taken = false;
        break;
    }
    if (!taken) return 0;
  }
  alignas(16) f32 out[16];
  _mm_store_ps(out, innerLo);
  _mm_store_ps(out + 4, innerHi);
  _mm_store_ps(out + 8, outerLo);
  _mm_store_ps(out + 12, outerHi);
  *inner = FloatBox{out[0], out[1], out[4], out[5]};
  *outer = FloatBox{out[8], out[9], out[12], out[13]};
  return 1;
#else
  constexpr f32 kFar = std::numeric_limits<f32>::infinity();
  *inner = FloatBox{kFar, kFar, -kFar, -kFar};
  *outer = *inner;
  for (u32 i = 0; i < count; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    const f32 x = segment->startX;
    const f32 y = segment->startY;
    if (!(std::fabs(x) <= kBracketCoordinateMost && std::fabs(y) <= kBracketCoordinateMost)) return 0;
    bool taken;
    switch (segment->kind) {
      case kSegmentMove: {
        const f32 none[2] = {0.0f, 0.0f};
        taken = segmentBracketAdd<2>(inner, outer, none, x, y);
        break;
      }
      case kSegmentLine:
      case kSegmentClose:
        taken = segmentBracketAdd<2>(inner, outer, segment->data, x, y);
        break;
      case kSegmentQuad:
        taken = segmentBracketAdd<4>(inner, outer, segment->data, x, y);
        break;
      case kSegmentCubic:
        taken = segmentBracketAdd<6>(inner, outer, segment->data, x, y);
        break;
      default:
        taken = false;
        break;
    }
    if (!taken) return 0;
  }
  return 1;
#endif
}
