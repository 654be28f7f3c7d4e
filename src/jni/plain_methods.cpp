// The native methods whose arguments and results pass by value: each
// converts its Java arguments to the C parameters of its library function,
// calls it once and converts the result back.
#include <jni.h>
#include <VG/openvg.h>
#include <VG/vgu.h>

#include "javax_microedition_khronos_openvg_ZentrovaJNI.h"
#include "jni/java_values.h"

extern "C" {

// Errors and context parameters
JNIEXPORT jint JNICALL ZN_JNI(vgGetError)(JNIEnv*, jclass) { return callLibrary<vgGetError>(); }
// No arguments match vgFlush's empty parameter list; the static_assert in LibraryCall rejects any
// argument count that differs from the C function's.
JNIEXPORT void JNICALL ZN_JNI(vgFlush)(JNIEnv*, jclass) { callLibrary<vgFlush>(); }
JNIEXPORT void JNICALL ZN_JNI(vgFinish)(JNIEnv*, jclass) { callLibrary<vgFinish>(); }
// type arrives as a jint and becomes the VGParamType enumeration by its 32 bits; value goes
// through the float overload, which accepts only a VGfloat parameter.
JNIEXPORT void JNICALL ZN_JNI(vgSetf)(JNIEnv*, jclass, jint type, jfloat value) { callLibrary<vgSetf>(type, value); }
// Both ints keep their bits: type becomes VGParamType and value a VGint, so a negative Java int
// reaches the library unchanged.
JNIEXPORT void JNICALL ZN_JNI(vgSeti)(JNIEnv*, jclass, jint type, jint value) { callLibrary<vgSeti>(type, value); }
// The VGfloat result is returned as it is through the float overload of resultToJava.
JNIEXPORT jfloat JNICALL ZN_JNI(vgGetf)(JNIEnv*, jclass, jint type) { return callLibrary<vgGetf>(type); }
JNIEXPORT jint JNICALL ZN_JNI(vgGeti)(JNIEnv*, jclass, jint type) { return callLibrary<vgGeti>(type); }
// The VGint count is returned through the VGint overload without conversion.
JNIEXPORT jint JNICALL ZN_JNI(vgGetVectorSize)(JNIEnv*, jclass, jint type) {
  return callLibrary<vgGetVectorSize>(type);
}

// Object parameters
JNIEXPORT void JNICALL ZN_JNI(vgSetParameterf)(JNIEnv*, jclass, jint object, jint paramType, jfloat value) {
  // object converts to the VGHandle parameter by its 32 bits; no handle is checked here, and the
  // library reports a bad one through vgGetError.
  callLibrary<vgSetParameterf>(object, paramType, value);
}
JNIEXPORT void JNICALL ZN_JNI(vgSetParameteri)(JNIEnv*, jclass, jint object, jint paramType, jint value) {
  callLibrary<vgSetParameteri>(object, paramType, value);
}
JNIEXPORT jfloat JNICALL ZN_JNI(vgGetParameterf)(JNIEnv*, jclass, jint object, jint paramType) {
  return callLibrary<vgGetParameterf>(object, paramType);
}
JNIEXPORT jint JNICALL ZN_JNI(vgGetParameteri)(JNIEnv*, jclass, jint object, jint paramType) {
  return callLibrary<vgGetParameteri>(object, paramType);
}
JNIEXPORT jint JNICALL ZN_JNI(vgGetParameterVectorSize)(JNIEnv*, jclass, jint object, jint paramType) {
  return callLibrary<vgGetParameterVectorSize>(object, paramType);
}

// Matrices
JNIEXPORT void JNICALL ZN_JNI(vgLoadIdentity)(JNIEnv*, jclass) { callLibrary<vgLoadIdentity>(); }
// Each float maps unchanged to a VGfloat argument; the matrix changed is whichever one the
// library's current matrix mode selects.
JNIEXPORT void JNICALL ZN_JNI(vgTranslate)(JNIEnv*, jclass, jfloat tx, jfloat ty) { callLibrary<vgTranslate>(tx, ty); }
JNIEXPORT void JNICALL ZN_JNI(vgScale)(JNIEnv*, jclass, jfloat sx, jfloat sy) { callLibrary<vgScale>(sx, sy); }
JNIEXPORT void JNICALL ZN_JNI(vgShear)(JNIEnv*, jclass, jfloat shx, jfloat shy) { callLibrary<vgShear>(shx, shy); }
JNIEXPORT void JNICALL ZN_JNI(vgRotate)(JNIEnv*, jclass, jfloat angle) { callLibrary<vgRotate>(angle); }

// Masking and clearing
JNIEXPORT void JNICALL ZN_JNI(vgMask)(JNIEnv*, jclass, jint mask, jint operation, jint x, jint y, jint width,
                                      jint height) {
  callLibrary<vgMask>(mask, operation, x, y, width, height);
}
JNIEXPORT void JNICALL ZN_JNI(vgRenderToMask)(JNIEnv*, jclass, jint path, jint paintModes, jint operation) {
  // paintModes is a VGbitfield, so several paint modes ORed together in Java pass as one int.
  callLibrary<vgRenderToMask>(path, paintModes, operation);
}
JNIEXPORT jint JNICALL ZN_JNI(vgCreateMaskLayer)(JNIEnv*, jclass, jint width, jint height) {
  // The new handle comes back as its 32 bits; a refused call returns the library's invalid handle,
  // zero.
  return callLibrary<vgCreateMaskLayer>(width, height);
}
JNIEXPORT void JNICALL ZN_JNI(vgDestroyMaskLayer)(JNIEnv*, jclass, jint maskLayer) {
  callLibrary<vgDestroyMaskLayer>(maskLayer);
}
JNIEXPORT void JNICALL ZN_JNI(vgFillMaskLayer)(JNIEnv*, jclass, jint maskLayer, jint x, jint y, jint width, jint height,
                                               jfloat value) {
  callLibrary<vgFillMaskLayer>(maskLayer, x, y, width, height, value);
}
JNIEXPORT void JNICALL ZN_JNI(vgCopyMask)(JNIEnv*, jclass, jint maskLayer, jint dx, jint dy, jint sx, jint sy,
                                          jint width, jint height) {
  callLibrary<vgCopyMask>(maskLayer, dx, dy, sx, sy, width, height);
}
JNIEXPORT void JNICALL ZN_JNI(vgClear)(JNIEnv*, jclass, jint x, jint y, jint width, jint height) {
  callLibrary<vgClear>(x, y, width, height);
}

// Paths
JNIEXPORT jint JNICALL ZN_JNI(vgCreatePath)(JNIEnv*, jclass, jint pathFormat, jint datatype, jfloat scale, jfloat bias,
                                            jint segmentCapacityHint, jint coordCapacityHint, jint capabilities) {
  // Seven Java arguments for seven C parameters: the enumerations, floats and hint counts each
  // take their own overload, and capabilities is a bitfield passed by its bits.
  return callLibrary<vgCreatePath>(pathFormat, datatype, scale, bias, segmentCapacityHint, coordCapacityHint,
                                   capabilities);
}
JNIEXPORT void JNICALL ZN_JNI(vgClearPath)(JNIEnv*, jclass, jint path, jint capabilities) {
  callLibrary<vgClearPath>(path, capabilities);
}
JNIEXPORT void JNICALL ZN_JNI(vgDestroyPath)(JNIEnv*, jclass, jint path) { callLibrary<vgDestroyPath>(path); }
JNIEXPORT void JNICALL ZN_JNI(vgRemovePathCapabilities)(JNIEnv*, jclass, jint path, jint capabilities) {
  callLibrary<vgRemovePathCapabilities>(path, capabilities);
}
JNIEXPORT jint JNICALL ZN_JNI(vgGetPathCapabilities)(JNIEnv*, jclass, jint path) {
  return callLibrary<vgGetPathCapabilities>(path);
}
// Both are path handles, passed in the library's order with the destination first.
JNIEXPORT void JNICALL ZN_JNI(vgAppendPath)(JNIEnv*, jclass, jint dstPath, jint srcPath) {
  callLibrary<vgAppendPath>(dstPath, srcPath);
}
JNIEXPORT void JNICALL ZN_JNI(vgTransformPath)(JNIEnv*, jclass, jint dstPath, jint srcPath) {
  callLibrary<vgTransformPath>(dstPath, srcPath);
}
JNIEXPORT jboolean JNICALL ZN_JNI(vgInterpolatePath)(JNIEnv*, jclass, jint dstPath, jint startPath, jint endPath,
                                                     jfloat amount) {
  // The VGboolean result is read by its low byte: any nonzero low byte gives JNI_TRUE, so a value
  // of 0x100 would give JNI_FALSE.
  return callLibrary<vgInterpolatePath>(dstPath, startPath, endPath, amount);
}
JNIEXPORT jfloat JNICALL ZN_JNI(vgPathLength)(JNIEnv*, jclass, jint path, jint startSegment, jint numSegments) {
  // The length comes back unchanged as a float; the segment range is checked by the library, not
  // here.
  return callLibrary<vgPathLength>(path, startSegment, numSegments);
}
JNIEXPORT void JNICALL ZN_JNI(vgDrawPath)(JNIEnv*, jclass, jint path, jint paintModes) {
  callLibrary<vgDrawPath>(path, paintModes);
}

// Paints
JNIEXPORT jint JNICALL ZN_JNI(vgCreatePaint)(JNIEnv*, jclass) { return callLibrary<vgCreatePaint>(); }
JNIEXPORT void JNICALL ZN_JNI(vgDestroyPaint)(JNIEnv*, jclass, jint paint) { callLibrary<vgDestroyPaint>(paint); }
JNIEXPORT void JNICALL ZN_JNI(vgSetPaint)(JNIEnv*, jclass, jint paint, jint paintModes) {
  callLibrary<vgSetPaint>(paint, paintModes);
}
JNIEXPORT jint JNICALL ZN_JNI(vgGetPaint)(JNIEnv*, jclass, jint paintMode) {
  return callLibrary<vgGetPaint>(paintMode);
}
JNIEXPORT void JNICALL ZN_JNI(vgSetColor)(JNIEnv*, jclass, jint paint, jint rgba) {
  // rgba is a packed VGuint colour: the Java int keeps all 32 bits, so -1 reaches the library as
  // 0xFFFFFFFF.
  callLibrary<vgSetColor>(paint, rgba);
}
// The VGuint colour is cast to jint, so colours with the top bit set come back negative:
// 0xFF0000FF returns -16776961.
JNIEXPORT jint JNICALL ZN_JNI(vgGetColor)(JNIEnv*, jclass, jint paint) { return callLibrary<vgGetColor>(paint); }
JNIEXPORT void JNICALL ZN_JNI(vgPaintPattern)(JNIEnv*, jclass, jint paint, jint pattern) {
  callLibrary<vgPaintPattern>(paint, pattern);
}

// Images and surface pixels
JNIEXPORT jint JNICALL ZN_JNI(vgCreateImage)(JNIEnv*, jclass, jint format, jint width, jint height,
                                             jint allowedQuality) {
  // format becomes VGImageFormat and allowedQuality a bitfield; the returned VGImage handle passes
  // back as its 32 bits.
  return callLibrary<vgCreateImage>(format, width, height, allowedQuality);
}
JNIEXPORT void JNICALL ZN_JNI(vgDestroyImage)(JNIEnv*, jclass, jint image) { callLibrary<vgDestroyImage>(image); }
JNIEXPORT void JNICALL ZN_JNI(vgClearImage)(JNIEnv*, jclass, jint image, jint x, jint y, jint width, jint height) {
  callLibrary<vgClearImage>(image, x, y, width, height);
}
JNIEXPORT jint JNICALL ZN_JNI(vgChildImage)(JNIEnv*, jclass, jint parent, jint x, jint y, jint width, jint height) {
  // The child image's handle is returned as its 32 bits, zero when the library refuses the region.
  return callLibrary<vgChildImage>(parent, x, y, width, height);
}
JNIEXPORT jint JNICALL ZN_JNI(vgGetParent)(JNIEnv*, jclass, jint image) { return callLibrary<vgGetParent>(image); }
JNIEXPORT void JNICALL ZN_JNI(vgCopyImage)(JNIEnv*, jclass, jint dst, jint dx, jint dy, jint src, jint sx, jint sy,
                                           jint width, jint height, jboolean dither) {
  // dither is the only boolean here: the jboolean overload turns any nonzero value into VG_TRUE
  // and zero into VG_FALSE.
  callLibrary<vgCopyImage>(dst, dx, dy, src, sx, sy, width, height, dither);
}
JNIEXPORT void JNICALL ZN_JNI(vgDrawImage)(JNIEnv*, jclass, jint image) { callLibrary<vgDrawImage>(image); }
JNIEXPORT void JNICALL ZN_JNI(vgSetPixels)(JNIEnv*, jclass, jint dx, jint dy, jint src, jint sx, jint sy, jint width,
                                           jint height) {
  callLibrary<vgSetPixels>(dx, dy, src, sx, sy, width, height);
}
JNIEXPORT void JNICALL ZN_JNI(vgGetPixels)(JNIEnv*, jclass, jint dst, jint dx, jint dy, jint sx, jint sy, jint width,
                                           jint height) {
  // dst is an image handle that receives the region read from the drawing surface.
  callLibrary<vgGetPixels>(dst, dx, dy, sx, sy, width, height);
}
JNIEXPORT void JNICALL ZN_JNI(vgCopyPixels)(JNIEnv*, jclass, jint dx, jint dy, jint sx, jint sy, jint width,
                                            jint height) {
  callLibrary<vgCopyPixels>(dx, dy, sx, sy, width, height);
}

// Fonts
JNIEXPORT jint JNICALL ZN_JNI(vgCreateFont)(JNIEnv*, jclass, jint glyphCapacityHint) {
  return callLibrary<vgCreateFont>(glyphCapacityHint);
}
JNIEXPORT void JNICALL ZN_JNI(vgDestroyFont)(JNIEnv*, jclass, jint font) { callLibrary<vgDestroyFont>(font); }
JNIEXPORT void JNICALL ZN_JNI(vgClearGlyph)(JNIEnv*, jclass, jint font, jint glyphIndex) {
  callLibrary<vgClearGlyph>(font, glyphIndex);
}
JNIEXPORT void JNICALL ZN_JNI(vgDrawGlyph)(JNIEnv*, jclass, jint font, jint glyphIndex, jint paintModes,
                                           jboolean allowAutoHinting) {
  // allowAutoHinting becomes VG_TRUE or VG_FALSE; glyphIndex is a VGuint, so a negative Java int
  // names a glyph index at or above 2^31.
  callLibrary<vgDrawGlyph>(font, glyphIndex, paintModes, allowAutoHinting);
}

// Filters and queries
JNIEXPORT void JNICALL ZN_JNI(vgGaussianBlur)(JNIEnv*, jclass, jint dst, jint src, jfloat stdDeviationX,
                                              jfloat stdDeviationY, jint tilingMode) {
  callLibrary<vgGaussianBlur>(dst, src, stdDeviationX, stdDeviationY, tilingMode);
}
JNIEXPORT jint JNICALL ZN_JNI(vgHardwareQuery)(JNIEnv*, jclass, jint key, jint setting) {
  // Both key and setting become enumerations; the VGHardwareQueryResult comes back through the
  // enum overload as its int value.
  return callLibrary<vgHardwareQuery>(key, setting);
}
// A new Java string of the library's text; null when the library has none.
JNIEXPORT jstring JNICALL ZN_JNI(vgGetString)(JNIEnv* env, jclass, jint name) {
  // Called directly: through callLibrary the const VGubyte* result would come back as a jlong
  // address, not as text.
  const VGubyte* text = vgGetString(argumentFromJava<VGStringID>(name));
  // NewStringUTF reads the bytes as modified UTF-8 up to the first zero byte; when it cannot
  // allocate, it returns null with an OutOfMemoryError pending.
  return text ? env->NewStringUTF(reinterpret_cast<const char*>(text)) : nullptr;
}

// VGU shapes
JNIEXPORT jint JNICALL ZN_JNI(vguLine)(JNIEnv*, jclass, jint path, jfloat x0, jfloat y0, jfloat x1, jfloat y1) {
  // The VGUErrorCode result returns through the enum overload; the path handle reaches vguLine
  // unchecked.
  return callLibrary<vguLine>(path, x0, y0, x1, y1);
}
JNIEXPORT jint JNICALL ZN_JNI(vguRect)(JNIEnv*, jclass, jint path, jfloat x, jfloat y, jfloat width, jfloat height) {
  return callLibrary<vguRect>(path, x, y, width, height);
}
JNIEXPORT jint JNICALL ZN_JNI(vguRoundRect)(JNIEnv*, jclass, jint path, jfloat x, jfloat y, jfloat width, jfloat height,
                                            jfloat arcWidth, jfloat arcHeight) {
  return callLibrary<vguRoundRect>(path, x, y, width, height, arcWidth, arcHeight);
}
JNIEXPORT jint JNICALL ZN_JNI(vguEllipse)(JNIEnv*, jclass, jint path, jfloat cx, jfloat cy, jfloat width,
                                          jfloat height) {
  return callLibrary<vguEllipse>(path, cx, cy, width, height);
}
JNIEXPORT jint JNICALL ZN_JNI(vguArc)(JNIEnv*, jclass, jint path, jfloat x, jfloat y, jfloat width, jfloat height,
                                      jfloat startAngle, jfloat angleExtent, jint arcType) {
  // arcType becomes VGUArcType, and each of the six floats passes as a VGfloat.
  return callLibrary<vguArc>(path, x, y, width, height, startAngle, angleExtent, arcType);
}

}  // extern "C"
