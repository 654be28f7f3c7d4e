#include "objects/vgpathmeasure.h"

#include <VG/openvg.h>

#include <cmath>
#include <cstdint>
#include <cstring>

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
