// The entry points of path transformation and interpolation.
#include <VG/openvg.h>

#include "objects/vgpathtransform.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"

extern "C" {

// Handles are judged destination first, then source, and each lookup returns at once when it
// yields no path, so a bad destination is met before the source is looked at. The capability test
// runs only after both handles pass.
VG_API_CALL void VG_API_ENTRY vgTransformPath(VGPath dstPath, VGPath srcPath) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  const PathObject* dst = pathOrBadHandle(context, dstPath);
  if (!dst) return;
  const PathObject* src = pathOrBadHandle(context, srcPath);
  if (!src) return;
  // The source must allow TRANSFORM_FROM and the destination TRANSFORM_TO; a missing bit on either
  // gives one capability error, and neither path is touched.
  if (!(src->capabilities & VG_PATH_CAPABILITY_TRANSFORM_FROM) ||
      !(dst->capabilities & VG_PATH_CAPABILITY_TRANSFORM_TO)) {
    contextSetError(context, VG_PATH_CAPABILITY_ERROR);
    return;
  }
  // One more attempt after a recovery compaction, which may move the paths:
  // they are looked up again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) contextCompact(context, kCompactRecovery);
    // A zero result from pathTransformInto is taken as running out of memory. The first failure
    // leads to a recovery compaction and a second try, and only the second failure reaches the
    // error below.
    if (pathTransformInto(pathFromHandle(context, dstPath), pathFromHandle(context, srcPath), context)) return;
  }
  contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
}

// Every error path returns VG_FALSE. VG_TRUE comes only from a finished interpolation that also
// set its compatible flag.
VG_API_CALL VGboolean VG_API_ENTRY vgInterpolatePath(VGPath dstPath, VGPath startPath, VGPath endPath,
                                                     VGfloat amount) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_FALSE;
  const PathObject* dst = pathOrBadHandle(context, dstPath);
  if (!dst) return VG_FALSE;
  const PathObject* start = pathOrBadHandle(context, startPath);
  if (!start) return VG_FALSE;
  const PathObject* end = pathOrBadHandle(context, endPath);
  if (!end) return VG_FALSE;
  // Both end points need INTERPOLATE_FROM, and the destination needs INTERPOLATE_TO.
  if (!(start->capabilities & VG_PATH_CAPABILITY_INTERPOLATE_FROM) ||
      !(end->capabilities & VG_PATH_CAPABILITY_INTERPOLATE_FROM) ||
      !(dst->capabilities & VG_PATH_CAPABILITY_INTERPOLATE_TO)) {
    contextSetError(context, VG_PATH_CAPABILITY_ERROR);
    return VG_FALSE;
  }
  // The amount is sanitised once, before the attempts, so a retry interpolates with the same
  // value.
  amount = floatSanitize(amount);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) contextCompact(context, kCompactRecovery);
    // The flag is reset on each attempt, so a value left by a failed first attempt cannot reach
    // the result.
    i32 compatible = 0;
    // A finished call with incompatible paths returns VG_FALSE and sets no error: that outcome
    // shows only in the result.
    if (pathInterpolateInto(&compatible, pathFromHandle(context, dstPath), pathFromHandle(context, startPath),
                            pathFromHandle(context, endPath), context, amount))
      return compatible ? VG_TRUE : VG_FALSE;
  }
  contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
  return VG_FALSE;
}

}  // extern "C"
