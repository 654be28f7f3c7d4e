// The entry points of the VGU utility library. They report every outcome
// through their result and never touch the context's error.
#include <VG/openvg.h>
#include <VG/vgu.h>

#include "geometry/warp.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgpath.h"
#include "objects/vgushapes.h"

namespace {

// The checks every shape builder starts with, in order: a current context
// and surface, a path handle of that context, the right to append to it.
VGUErrorCode vguPathFor(VGPath handle, Context** context, PathObject** path) {
  // The surface is not used here; it is needed only for contextGetCurrent. With no current
  // context, the VG no-context code is returned cast to a VGU code.
  DrawingSurface* surface;
  if (!contextGetCurrent(context, &surface)) return static_cast<VGUErrorCode>(VG_NO_CONTEXT_ERROR);
  *path = pathFromHandle(*context, handle);
  // A bad handle is reported before a missing append capability.
  if (!*path) return VGU_BAD_HANDLE_ERROR;
  if (!((*path)->capabilities & VG_PATH_CAPABILITY_APPEND_TO)) return VGU_PATH_CAPABILITY_ERROR;
  return VGU_NO_ERROR;
}

VGUErrorCode vguAppended(i32 done) { return done ? VGU_NO_ERROR : VGU_OUT_OF_MEMORY_ERROR; }

// The size of a rectangle or an ellipse: a NaN height is refused rather
// than taken as 0, an infinite one is the largest float; both must be
// positive. 1 when the sanitised size is usable.
i32 vguShapeSize(VGfloat* width, VGfloat* height) {
  // A NaN fails the self-comparison. Only the height is tested this way; a width that sanitises to
  // 0 or less is refused by the positive test below.
  if (*height != *height) return 0;
  *width = floatSanitize(*width);
  *height = floatSanitize(*height);
  // For example, width 4 and height -2 give 0 here, and the caller returns an illegal-argument
  // error without appending anything.
  return *width > 0.0f && *height > 0.0f;
}

// The warp result: nine entries in the API's column order, or nine zeros
// when the warp failed.
VGUErrorCode vguWarpWrite(VGfloat* matrix, i32 done, const f32 m[9]) {
  // When m is read as three rows of three, this order writes its columns. matrix[0..2] get m[0],
  // m[3] and m[6], so matrix[1] is row 1, column 0.
  static const i32 kColumnOrder[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
  // On failure the array is still filled, with nine zeros.
  for (i32 i = 0; i < 9; ++i) matrix[i] = done ? m[kColumnOrder[i]] : 0.0f;
  return done ? VGU_NO_ERROR : VGU_BAD_WARP_ERROR;
}

void vguSanitizeCorners(f32 out[8], VGfloat x0, VGfloat y0, VGfloat x1, VGfloat y1, VGfloat x2, VGfloat y2, VGfloat x3,
                        VGfloat y3) {
  const VGfloat in[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
  // Each of the eight coordinates is sanitised on its own, in the order x0, y0 through x3, y3.
  for (i32 i = 0; i < 8; ++i) out[i] = floatSanitize(in[i]);
}

// The shapes given by a point and a size (the rectangle, the ellipse).
VGUErrorCode vguBoxShape(VGPath handle, i32 (*append)(PathObject*, Context*, f32, f32, f32, f32), VGfloat x, VGfloat y,
                         VGfloat width, VGfloat height) {
  Context* context;
  PathObject* object;
  // The path checks come before the size, so a bad handle is reported even when the size is also
  // illegal.
  const VGUErrorCode checked = vguPathFor(handle, &context, &object);
  if (checked != VGU_NO_ERROR) return checked;
  if (!vguShapeSize(&width, &height)) return VGU_ILLEGAL_ARGUMENT_ERROR;
  // The width and height were already sanitised by vguShapeSize; only the position is sanitised
  // here.
  return vguAppended(append(object, context, floatSanitize(x), floatSanitize(y), width, height));
}

// The two warps between the unit square and one quadrilateral.
VGUErrorCode vguWarpOfQuad(VGfloat* matrix, i32 (*warp)(f32 out[9], const f32 corners[8]), VGfloat x0, VGfloat y0,
                           VGfloat x1, VGfloat y1, VGfloat x2, VGfloat y2, VGfloat x3, VGfloat y3) {
  // The matrix pointer is checked first, and a refused pointer is never written.
  if (!matrix || pointerMisaligned(matrix)) return VGU_ILLEGAL_ARGUMENT_ERROR;
  f32 corners[8];
  vguSanitizeCorners(corners, x0, y0, x1, y1, x2, y2, x3, y3);
  f32 m[9];
  // The warp's one result decides both the nine entries and the error code.
  return vguWarpWrite(matrix, warp(m, corners), m);
}

}  // namespace

extern "C" {

// Line coordinates have no range check: they are only sanitised.
VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguLine(VGPath path, VGfloat x0, VGfloat y0, VGfloat x1,
                                                VGfloat y1) VGU_API_EXIT {
  Context* context;
  PathObject* object;
  const VGUErrorCode checked = vguPathFor(path, &context, &object);
  if (checked != VGU_NO_ERROR) return checked;
  return vguAppended(
      vguLineAppend(object, context, floatSanitize(x0), floatSanitize(y0), floatSanitize(x1), floatSanitize(y1)));
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguPolygon(VGPath path, const VGfloat* points, VGint count,
                                                   VGboolean closed) VGU_API_EXIT {
  Context* context;
  PathObject* object;
  const VGUErrorCode checked = vguPathFor(path, &context, &object);
  if (checked != VGU_NO_ERROR) return checked;
  // The count is converted to size_t only after this test has shown it is positive, so a negative
  // count cannot wrap to a huge size.
  if (!points || count <= 0 || pointerMisaligned(points)) return VGU_ILLEGAL_ARGUMENT_ERROR;
  return vguAppended(vguPolygonAppend(object, context, points, static_cast<size_t>(count), static_cast<i32>(closed)));
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguRect(VGPath path, VGfloat x, VGfloat y, VGfloat width,
                                                VGfloat height) VGU_API_EXIT {
  return vguBoxShape(path, vguRectAppend, x, y, width, height);
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguRoundRect(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height,
                                                     VGfloat arcWidth, VGfloat arcHeight) VGU_API_EXIT {
  Context* context;
  PathObject* object;
  const VGUErrorCode checked = vguPathFor(path, &context, &object);
  if (checked != VGU_NO_ERROR) return checked;
  // The rectangle size follows the same rule as vguRect. The arc sizes are only sanitised here,
  // with no sign test.
  if (!vguShapeSize(&width, &height)) return VGU_ILLEGAL_ARGUMENT_ERROR;
  return vguAppended(vguRoundRectAppend(object, context, floatSanitize(x), floatSanitize(y), width, height,
                                        floatSanitize(arcWidth), floatSanitize(arcHeight)));
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguEllipse(VGPath path, VGfloat cx, VGfloat cy, VGfloat width,
                                                   VGfloat height) VGU_API_EXIT {
  return vguBoxShape(path, vguEllipseAppend, cx, cy, width, height);
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguArc(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height,
                                               VGfloat startAngle, VGfloat angleExtent,
                                               VGUArcType arcType) VGU_API_EXIT {
  Context* context;
  PathObject* object;
  const VGUErrorCode checked = vguPathFor(path, &context, &object);
  if (checked != VGU_NO_ERROR) return checked;
  // These are sanitised directly, not through vguShapeSize, so the checks below apply to the
  // sanitised width and height. The negated comparisons also refuse any value that compares false,
  // a NaN included.
  width = floatSanitize(width);
  height = floatSanitize(height);
  // Only arc types from VGU_ARC_OPEN to VGU_ARC_PIE inclusive pass, and the type is handed on as
  // that checked integer.
  const i32 type = static_cast<i32>(arcType);
  if (type < VGU_ARC_OPEN || type > VGU_ARC_PIE || !(width > 0.0f) || !(height > 0.0f))
    return VGU_ILLEGAL_ARGUMENT_ERROR;
  return vguAppended(vguArcAppend(object, type, context, floatSanitize(x), floatSanitize(y), width, height,
                                  floatSanitize(startAngle), floatSanitize(angleExtent)));
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguComputeWarpQuadToSquare(VGfloat sx0, VGfloat sy0, VGfloat sx1, VGfloat sy1,
                                                                   VGfloat sx2, VGfloat sy2, VGfloat sx3, VGfloat sy3,
                                                                   VGfloat* matrix) VGU_API_EXIT {
  // This shares every check with vguComputeWarpSquareToQuad and differs only in the warp function
  // that builds m.
  return vguWarpOfQuad(matrix, warpQuadToSquare, sx0, sy0, sx1, sy1, sx2, sy2, sx3, sy3);
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguComputeWarpSquareToQuad(VGfloat dx0, VGfloat dy0, VGfloat dx1, VGfloat dy1,
                                                                   VGfloat dx2, VGfloat dy2, VGfloat dx3, VGfloat dy3,
                                                                   VGfloat* matrix) VGU_API_EXIT {
  return vguWarpOfQuad(matrix, warpSquareToQuad, dx0, dy0, dx1, dy1, dx2, dy2, dx3, dy3);
}

VGU_API_CALL VGUErrorCode VGU_API_ENTRY vguComputeWarpQuadToQuad(VGfloat dx0, VGfloat dy0, VGfloat dx1, VGfloat dy1,
                                                                 VGfloat dx2, VGfloat dy2, VGfloat dx3, VGfloat dy3,
                                                                 VGfloat sx0, VGfloat sy0, VGfloat sx1, VGfloat sy1,
                                                                 VGfloat sx2, VGfloat sy2, VGfloat sx3, VGfloat sy3,
                                                                 VGfloat* matrix) VGU_API_EXIT {
  // Here the same pointer check is repeated inline, because this warp takes two sets of corners.
  if (!matrix || pointerMisaligned(matrix)) return VGU_ILLEGAL_ARGUMENT_ERROR;
  f32 destination[8];
  f32 source[8];
  vguSanitizeCorners(destination, dx0, dy0, dx1, dy1, dx2, dy2, dx3, dy3);
  vguSanitizeCorners(source, sx0, sy0, sx1, sy1, sx2, sy2, sx3, sy3);
  f32 m[9];
  // warpQuadToQuad receives the destination corners before the source corners, the reverse of the
  // order the arguments arrive in.
  return vguWarpWrite(matrix, warpQuadToQuad(m, destination, source), m);
}

}  // extern "C"
