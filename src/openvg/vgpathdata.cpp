// The entry points of vgpathdata.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <VG/openvg.h>

#include "objects/vgpathdata.h"
#include "curves/ellipse_arc.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgpathsegments.h"

namespace {

// Appends with one retry after a recovery compaction (which may move the
// paths: they are looked up again). `path` (and `source` when the segments
// come from a path) are what the handles name before the first attempt.
// Returns 0 when both attempts failed.
i32 pathAppendWithRetry(Context* context, VGPath handle, PathObject* path, u32 numSegments, const u8* commands,
                        const void* data, VGPath sourceHandle, const PathObject* source, i32 inputDatatype,
                        i32 applyScaleBias) {
  // There are at most two attempts. The compaction and the fresh lookups happen only before the
  // second.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      contextCompact(context, kCompactRecovery);
      path = pathFromHandle(context, handle);
      if (source) source = pathFromHandle(context, sourceHandle);
    }
    // The source's count, commands and coordinates are read inside the loop. That way the second
    // attempt uses the arrays where a compaction may have moved them, not the stale pointers.
    if (source) {
      numSegments = source->commands.count;
      commands = source->commands.items;
      data = source->coords.items;
    }
    if (pathAppendSegments(path, numSegments, commands, data, inputDatatype, context, applyScaleBias)) return 1;
  }
  return 0;
}

}  // namespace

extern "C" {

VG_API_CALL void VG_API_ENTRY vgAppendPath(VGPath dstPath, VGPath srcPath) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* dst = pathFromHandle(context, dstPath);
  // The source is looked up only when the destination was found, so a single bad-handle error
  // covers either handle.
  const PathObject* src = dst ? pathFromHandle(context, srcPath) : nullptr;
  if (!src) {
    contextSetError(context, VG_BAD_HANDLE_ERROR);
    return;
  }
  // Errors come in a fixed order: handles, then mismatched formats, then an unsupported format,
  // then the capabilities of both paths.
  if (dst->format != src->format) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  if (dst->format != VG_PATH_FORMAT_STANDARD) {
    contextSetError(context, VG_UNSUPPORTED_PATH_FORMAT_ERROR);
    return;
  }
  if (!(src->capabilities & VG_PATH_CAPABILITY_APPEND_FROM) || !(dst->capabilities & VG_PATH_CAPABILITY_APPEND_TO)) {
    contextSetError(context, VG_PATH_CAPABILITY_ERROR);
    return;
  }
  // The source's stored coordinates go in as VG_PATH_DATATYPE_F with scale and bias not applied.
  // vgAppendPathData instead passes the path's own datatype and applies them.
  if (!pathAppendWithRetry(context, dstPath, dst, 0, nullptr, nullptr, srcPath, src, VG_PATH_DATATYPE_F, 0))
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
}

VG_API_CALL void VG_API_ENTRY vgAppendPathData(VGPath dstPath, VGint numSegments, const VGubyte* pathSegments,
                                               const void* pathData) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* path = pathWithCapability(context, dstPath, VG_PATH_CAPABILITY_APPEND_TO);
  if (!path) return;
  // Alignment is measured against the size of the destination's datatype, which is the type the
  // data is read in.
  if (numSegments <= 0 || !pathSegments || !pathData || pointerMisaligned(pathData, pathDatatypeSize(path->datatype))) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  const u32 n = static_cast<u32>(numSegments);
  // Every command is checked before anything is appended, so one bad command anywhere leaves the
  // path unchanged.
  for (u32 i = 0; i < n; ++i) {
    if (pathCommandType(pathSegments[i]) > kPathCommandTypeLast) {
      contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
      return;
    }
  }
  if (!pathAppendWithRetry(context, dstPath, path, n, pathSegments, pathData, VG_INVALID_HANDLE, nullptr,
                           path->datatype, 1))
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
}

VG_API_CALL void VG_API_ENTRY vgModifyPathCoords(VGPath dstPath, VGint startIndex, VGint numSegments,
                                                 const void* pathData) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PathObject* path = pathWithCapability(context, dstPath, VG_PATH_CAPABILITY_MODIFY);
  if (!path) return;
  // The sum is formed in 64 bits so it cannot wrap. With 5 segments, start 3 and count 2 reach
  // exactly 5 and pass, count 3 reaches 6 and fails, and start 2147483647 with count 1 fails
  // instead of overflowing.
  if (startIndex < 0 || numSegments <= 0 || !pathData ||
      static_cast<i64>(startIndex) + numSegments > static_cast<i64>(path->segments.count) ||
      pointerMisaligned(pathData, pathDatatypeSize(path->datatype))) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // Both values are known to be non-negative here, so the unsigned casts keep them unchanged.
  pathModifyCoords(path, static_cast<u32>(startIndex), static_cast<u32>(numSegments), pathData, context);
}

}  // extern "C"
