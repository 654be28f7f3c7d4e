#include "openvg/vgpathmeasure.h"

#include <VG/openvg.h>

#include <cmath>
#include <cstdint>

#include "openvg/registry.h"
#include "openvg/vgcontext.h"
#include "openvg/vgpathsegments.h"

namespace {

// A record of a kind the tables know. Every stored record is one; the test
// keeps a damaged record from reaching an empty table slot.
int segmentKindKnown(const PathSegment* segment) {
  return segment->kind >= kSegmentMove && segment->kind < kSegmentKindCount;
}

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

int pointerMisaligned(const void* pointer) { return (reinterpret_cast<uintptr_t>(pointer) & 3u) != 0; }

void outputWrite(f32* out, f32 value) {
  if (out) *out = value;
}

// The checks vgPathBounds and vgPathTransformedBounds share; records the
// error and returns null when one fails.
PathObject* boundsQueryPath(Context* context, VGPath handle, u32 capability, const f32* minX, const f32* minY,
                            const f32* width, const f32* height) {
  PathObject* path = pathWithCapability(context, handle, capability);
  if (!path) return nullptr;
  if (!minX || !minY || !width || !height || pointerMisaligned(minX) || pointerMisaligned(minY) ||
      pointerMisaligned(width) || pointerMisaligned(height)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return nullptr;
  }
  return path;
}

void boxWriteAsRect(const FloatBox& box, f32* minX, f32* minY, f32* width, f32* height) {
  *minX = box.minX;
  *minY = box.minY;
  *width = box.maxX - box.minX;
  *height = box.maxY - box.minY;
}

}  // namespace

f32 pathSegmentLength(PathSegment* segment, const Context* context) {
  if (segment->flags & kSegmentLengthCached) return segment->length;
  if (!segmentKindKnown(segment)) return 0.0f;
  return context->segmentTables->length[segment->kind](segment);
}

int pathSegmentRangeValid(const PathObject* path, i32 startSegment, i32 numSegments) {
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

int pathBoundsBox(FloatBox* box, PathObject* path, const Context* context) {
  if (path->flags & kPathBoundsValid) {
    *box = FloatBox{path->bounds[0], path->bounds[1], path->bounds[2], path->bounds[3]};
    return 1;
  }
  *box = FloatBox{0.0f, 0.0f, 0.0f, 0.0f};
  const u32 count = path->segments.count;
  if (count == 0) return 0;
  const SegmentFunctionTables* tables = context->segmentTables;
  int started = 0;
  for (u32 i = 0; i < count; ++i) {
    const PathSegment* segment = &path->segments.items[i];
    FloatBox part;
    if (segmentKindKnown(segment)) {
      tables->bounds[segment->kind](&part, segment);
    } else {
      part = FloatBox{segment->startX, segment->startY, segment->startX, segment->startY};
    }
    if (!started) {
      *box = part;
      started = 1;
      continue;
    }
    box->minX = minOf(box->minX, part.minX);
    box->minY = minOf(box->minY, part.minY);
    box->maxX = maxOf(box->maxX, part.maxX);
    box->maxY = maxOf(box->maxY, part.maxY);
  }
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
  boxWriteAsRect(box, x, y, width, height);
}

extern "C" {

VG_API_CALL VGfloat VG_API_ENTRY vgPathLength(VGPath handle, VGint startSegment, VGint numSegments) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return -1.0f;
  PathObject* path = pathWithCapability(context, handle, VG_PATH_CAPABILITY_PATH_LENGTH);
  if (!path) return -1.0f;
  if (!pathSegmentRangeValid(path, startSegment, numSegments)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return -1.0f;
  }
  return pathLengthOfRange(path, static_cast<u32>(startSegment), static_cast<u32>(numSegments), context);
}

VG_API_CALL void VG_API_ENTRY vgPointAlongPath(VGPath handle, VGint startSegment, VGint numSegments, VGfloat distance,
                                               VGfloat* x, VGfloat* y, VGfloat* tangentX,
                                               VGfloat* tangentY) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  // The errors before the alignment check leave zeros in the outputs, but
  // nothing may be written through a misaligned pointer: alignment is known
  // before anything is written.
  const int misaligned =
      pointerMisaligned(x) || pointerMisaligned(y) || pointerMisaligned(tangentX) || pointerMisaligned(tangentY);
  i32 error = VG_NO_ERROR;
  PathObject* path = pathFromHandle(context, handle);
  if (!path) {
    error = VG_BAD_HANDLE_ERROR;
  } else if (x && y && !(path->capabilities & VG_PATH_CAPABILITY_POINT_ALONG_PATH)) {
    error = VG_PATH_CAPABILITY_ERROR;
  } else if (tangentX && tangentY && !(path->capabilities & VG_PATH_CAPABILITY_TANGENT_ALONG_PATH)) {
    error = VG_PATH_CAPABILITY_ERROR;
  } else if (!pathSegmentRangeValid(path, startSegment, numSegments)) {
    error = VG_ILLEGAL_ARGUMENT_ERROR;
  } else if (misaligned) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  if (error != VG_NO_ERROR) {
    if (!misaligned) {
      outputWrite(x, 0.0f);
      outputWrite(y, 0.0f);
      outputWrite(tangentX, 0.0f);
      outputWrite(tangentY, 0.0f);
    }
    contextSetError(context, error);
    return;
  }
  Point2 point;
  Point2 tangent;
  pathPointAlong(&point, &tangent, path, static_cast<u32>(startSegment), static_cast<u32>(numSegments),
                 floatSanitize(distance), context);
  outputWrite(x, point.x);
  outputWrite(y, point.y);
  outputWrite(tangentX, tangent.x);
  outputWrite(tangentY, tangent.y);
}

VG_API_CALL void VG_API_ENTRY vgPathBounds(VGPath handle, VGfloat* minX, VGfloat* minY, VGfloat* width,
                                           VGfloat* height) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* path = boundsQueryPath(context, handle, VG_PATH_CAPABILITY_PATH_BOUNDS, minX, minY, width, height);
  if (!path) return;
  pathBoundsGet(minX, minY, width, height, path, context);
}

VG_API_CALL void VG_API_ENTRY vgPathTransformedBounds(VGPath handle, VGfloat* minX, VGfloat* minY, VGfloat* width,
                                                      VGfloat* height) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* path =
      boundsQueryPath(context, handle, VG_PATH_CAPABILITY_PATH_TRANSFORMED_BOUNDS, minX, minY, width, height);
  if (!path) return;
  // An empty path counts as the point (0, 0), which the matrix moves.
  FloatBox box;
  pathBoundsBox(&box, path, context);
  FloatBox mapped;
  boxTransformAffine(&mapped, box, context->matrices[kMatrixPathUserToSurface]);
  boxWriteAsRect(mapped, minX, minY, width, height);
}

}  // extern "C"
