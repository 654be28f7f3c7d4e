// The entry points of vgpathmeasure.
#include <VG/openvg.h>
#include <cmath>
#include <cstdint>

#include "objects/vgpathmeasure.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgpathsegments.h"

namespace {

// Null outputs are skipped, which lets callers ask for only some of the results.
void outputWrite(f32* out, f32 value) {
  if (out) *out = value;
}

// The checks vgPathBounds and vgPathTransformedBounds share; records the
// error and returns null when one fails.
PathObject* boundsQueryPath(Context* context, VGPath handle, u32 capability, const f32* minX, const f32* minY,
                            const f32* width, const f32* height) {
  PathObject* path = pathWithCapability(context, handle, capability);
  if (!path) return nullptr;
  // All four outputs are required and must be aligned. One null or misaligned pointer fails the
  // whole query before anything is written.
  if (!minX || !minY || !width || !height || pointerMisaligned(minX) || pointerMisaligned(minY) ||
      pointerMisaligned(width) || pointerMisaligned(height)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return nullptr;
  }
  return path;
}

}  // namespace

extern "C" {

VG_API_CALL VGfloat VG_API_ENTRY vgPathLength(VGPath handle, VGint startSegment, VGint numSegments) VG_API_EXIT {
  Context* context = contextCurrent();
  // -1 is the result of every failure, including having no current context.
  if (!context) return -1.0f;
  PathObject* path = pathWithCapability(context, handle, VG_PATH_CAPABILITY_PATH_LENGTH);
  if (!path) return -1.0f;
  // The range is checked only after the handle and the capability have passed.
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
    // Zeros go only through aligned pointers, and outputWrite skips the null ones.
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
  // The checks have all passed by now, and pathBoundsGet alone fills the four outputs.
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
  // The box is in path coordinates before it is mapped.
  pathBoundsBox(&box, path, context);
  FloatBox mapped;
  // The box goes through the path-user-to-surface matrix as an affine map, whichever matrix mode
  // is currently selected.
  boxTransformAffine(&mapped, box, context->matrices[kMatrixPathUserToSurface]);
  // The mapped box is written out as a corner plus a width and a height.
  floatBoxWriteAsRect(mapped, minX, minY, width, height);
}

}  // extern "C"
