// The entry points of vgpath.
#include <cstddef>
#include <VG/openvg.h>

#include "objects/vgpath.h"
#include "backend/stroke.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/object_params.h"

namespace {

// Runs pathPoolAlloc, then once more after a recovery compaction.
i32 pathPoolAllocWithRetry(PathObject** path, u32* handle, i32 datatype, i32 segmentHint, i32 coordHint, f32 scale,
                           f32 bias, u32 capabilities, Context* context) {
  // The format is fixed because vgCreatePath has already rejected every other one.
  if (pathPoolAlloc(path, handle, VG_PATH_FORMAT_STANDARD, datatype, segmentHint, coordHint, scale, bias, capabilities,
                    context))
    return 1;
  contextCompact(context, kCompactRecovery);
  return pathPoolAlloc(path, handle, VG_PATH_FORMAT_STANDARD, datatype, segmentHint, coordHint, scale, bias,
                       capabilities, context);
}

}  // namespace

extern "C" {

VG_API_CALL VGPath VG_API_ENTRY vgCreatePath(VGint pathFormat, VGPathDatatype datatype, VGfloat scale, VGfloat bias,
                                             VGint segmentCapacityHint, VGint coordCapacityHint,
                                             VGbitfield capabilities) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_INVALID_HANDLE;
  if (pathFormat != VG_PATH_FORMAT_STANDARD) {
    contextSetError(context, VG_UNSUPPORTED_PATH_FORMAT_ERROR);
    return VG_INVALID_HANDLE;
  }
  // The unsigned cast turns negative datatypes into huge values, so this one comparison rejects
  // them along with every value past VG_PATH_DATATYPE_F.
  if (static_cast<u32>(datatype) > VG_PATH_DATATYPE_F) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  // Sanitising comes before the zero test, so the test sees the value that is passed to the pool.
  // Bias may take any value, zero included.
  scale = floatSanitize(scale);
  bias = floatSanitize(bias);
  if (scale == 0.0f) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  PathObject* path;
  u32 handle;
  // The capacity hints and the capability bits are handed on unchecked. Only the allocation itself
  // can fail here.
  if (!pathPoolAllocWithRetry(&path, &handle, datatype, segmentCapacityHint, coordCapacityHint, scale, bias,
                              capabilities, context)) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  contextTick(context);
  return handle;
}

VG_API_CALL void VG_API_ENTRY vgClearPath(VGPath handle, VGbitfield capabilities) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* path = pathOrBadHandle(context, handle);
  if (!path) return;
  // The counts are zeroed without freeing the arrays, so they keep their capacity for later
  // appends.
  path->commands.count = 0;
  path->coords.count = 0;
  path->segments.count = 0;
  path->numCoords = 0;
  pathCacheClear(path, 0);
  pathInvalidateDerived(path);
  // After the caches and derived data are dropped above, only the flag bits inside
  // kPathCachesReset survive.
  path->flags &= kPathCachesReset;
  // Capabilities are replaced, not added to, and any bits outside kPathCapabilityMask are dropped.
  path->capabilities = capabilities & kPathCapabilityMask;
}

VG_API_CALL void VG_API_ENTRY vgDestroyPath(VGPath handle) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* path = pathOrBadHandle(context, handle);
  if (!path) return;
  // The handle dies now; holders of other references keep the record.
  path->header.objectType = kObjectNone;
  // Datatype -1 and zero scale and bias are what the record carries from here on. The record
  // itself stays for any other references.
  path->datatype = -1;
  path->scale = 0.0f;
  path->bias = 0.0f;
  // pathRelease drops the reference the handle held, and the tick then counts the destruction.
  pathRelease(context->objectNamespace, path);
  contextTick(context);
}

VG_API_CALL void VG_API_ENTRY vgRemovePathCapabilities(VGPath handle, VGbitfield capabilities) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* path = pathOrBadHandle(context, handle);
  if (!path) return;
  // Only bits inside kPathCapabilityMask can be removed; unknown bits in the argument are ignored.
  path->capabilities &= ~(capabilities & kPathCapabilityMask);
  // While any data capability remains, the commands and coordinates must stay.
  if (path->capabilities & kPathDataCapabilities) return;
  // Nothing can read or change the commands and coordinates any more: give
  // their memory back. The segments, the coordinate count, the bounds and
  // the caches stay, so the path can still be drawn, measured and bounded.
  path->commands.count = 0;
  path->coords.count = 0;
  arrayShrinkTo(&path->commands, 1u);
  arrayShrinkTo(&path->coords, 1u);
}

VG_API_CALL VGbitfield VG_API_ENTRY vgGetPathCapabilities(VGPath handle) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return 0;
  PathObject* path = pathOrBadHandle(context, handle);
  // Every error returns 0, the same as a path with no capabilities.
  if (!path) return 0;
  return path->capabilities;
}

}  // extern "C"
