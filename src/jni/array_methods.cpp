// The native methods that pass typed Java arrays: each array is checked for
// the elements its call reaches, pinned, handed to the library at its offset
// and released, in the order of the Java parameters.
#include <jni.h>
#include <VG/openvg.h>
#include <VG/vgext.h>
#include <VG/vgu.h>

#include "javax_microedition_khronos_openvg_ZentrovaJNI.h"
#include "jni/array_pins.h"
#include "jni/java_values.h"

namespace {

// One array of Elements reaching elements from offset: calls call with the
// address of the element at the offset (null when the pin failed), or
// nothing when the array cannot hold them. Answers call's result, or a zero
// one when nothing was called (an exception is pending then).
template <typename Elements, typename Call>
auto withArray(JNIEnv* env, jarray array, jint offset, i64 elements, Call call) {
  typedef typename Elements::Element Element;
  ArrayPins pins(env);
  const i32 slot = pins.add<Elements>(array, offset, elementExtent(elements, sizeof(Element)));
  // The early result is a value-initialized object of the call's own result type: for the VGU
  // wrappers, whose lambdas return jint, that is 0; for the void lambdas it is an empty return.
  // The library is then never reached.
  if (!pins.checkAndPin()) return decltype(call(static_cast<Element*>(nullptr))){};
  // The call runs while pins is still in scope, so the address it receives stays pinned for the
  // whole library call. slot is the index that add returned for this array.
  return call(pins.at<Element>(slot));
}

// Two arrays of Elements, reaching first and second elements.
template <typename Elements, typename Call>
void withArrays(JNIEnv* env, jarray a, jint aOffset, i64 aElements, jarray b, jint bOffset, i64 bElements, Call call) {
  typedef typename Elements::Element Element;
  ArrayPins pins(env);
  // Both arrays are registered before the single checkAndPin below. A bad offset or a short second
  // array therefore stops the call before either array is pinned or the library is reached.
  const i32 first = pins.add<Elements>(a, aOffset, elementExtent(aElements, sizeof(Element)));
  const i32 second = pins.add<Elements>(b, bOffset, elementExtent(bElements, sizeof(Element)));
  if (!pins.checkAndPin()) return;
  // The two addresses are handed over in registration order: first for a, second for b.
  call(pins.at<Element>(first), pins.at<Element>(second));
}

// A non-positive dimension gives 0 elements, so no extent is demanded and the library still sees
// the caller's raw values. Widening to i64 keeps large products exact: 65536 * 65536 is 2^32,
// which overflows a jint but not an i64. Example: kernelWidth 3 and kernelHeight 5 require 15
// shorts.
i64 product(jint a, jint b) { return a > 0 && b > 0 ? static_cast<i64>(a) * b : 0; }

// A 3x3 matrix in the library's layout takes nine floats.
constexpr i64 kMatrixElements = 9;
// The color matrix is a 4x5 block of twenty floats.
constexpr i64 kColorMatrixElements = 20;
// There is one table entry per possible byte value, for each channel.
constexpr i64 kLookupEntries = 256;

}  // namespace

extern "C" {

// Context parameters: count values.
JNIEXPORT void JNICALL ZN_JNI(vgSetfvA)(JNIEnv* env, jclass, jint type, jint count, jfloatArray values, jint offset) {
  // count serves twice: as the number of floats the array must hold past offset, and as the count
  // handed to vgSetfv.
  withArray<FloatElements>(env, values, offset, count,
                           [&](jfloat* v) { vgSetfv(argumentFromJava<VGParamType>(type), count, v); });
}
JNIEXPORT void JNICALL ZN_JNI(vgSetivA)(JNIEnv* env, jclass, jint type, jint count, jintArray values, jint offset) {
  withArray<IntElements>(env, values, offset, count,
                         [&](jint* v) { vgSetiv(argumentFromJava<VGParamType>(type), count, v); });
}
// Getters use the same wrapper as setters. The library writes up to count values into the pinned
// array instead of reading them.
JNIEXPORT void JNICALL ZN_JNI(vgGetfvA)(JNIEnv* env, jclass, jint type, jint count, jfloatArray values, jint offset) {
  withArray<FloatElements>(env, values, offset, count,
                           [&](jfloat* v) { vgGetfv(argumentFromJava<VGParamType>(type), count, v); });
}
JNIEXPORT void JNICALL ZN_JNI(vgGetivA)(JNIEnv* env, jclass, jint type, jint count, jintArray values, jint offset) {
  withArray<IntElements>(env, values, offset, count,
                         [&](jint* v) { vgGetiv(argumentFromJava<VGParamType>(type), count, v); });
}

// Object parameters: count values.
JNIEXPORT void JNICALL ZN_JNI(vgSetParameterfvA)(JNIEnv* env, jclass, jint object, jint paramType, jint count,
                                                 jfloatArray values, jint offset) {
  withArray<FloatElements>(env, values, offset, count,
                           [&](jfloat* v) { vgSetParameterfv(static_cast<VGHandle>(object), paramType, count, v); });
}
JNIEXPORT void JNICALL ZN_JNI(vgSetParameterivA)(JNIEnv* env, jclass, jint object, jint paramType, jint count,
                                                 jintArray values, jint offset) {
  withArray<IntElements>(env, values, offset, count,
                         [&](jint* v) { vgSetParameteriv(static_cast<VGHandle>(object), paramType, count, v); });
}
JNIEXPORT void JNICALL ZN_JNI(vgGetParameterfvA)(JNIEnv* env, jclass, jint object, jint paramType, jint count,
                                                 jfloatArray values, jint offset) {
  withArray<FloatElements>(env, values, offset, count,
                           [&](jfloat* v) { vgGetParameterfv(static_cast<VGHandle>(object), paramType, count, v); });
}
JNIEXPORT void JNICALL ZN_JNI(vgGetParameterivA)(JNIEnv* env, jclass, jint object, jint paramType, jint count,
                                                 jintArray values, jint offset) {
  withArray<IntElements>(env, values, offset, count,
                         [&](jint* v) { vgGetParameteriv(static_cast<VGHandle>(object), paramType, count, v); });
}

// Matrices: nine floats.
JNIEXPORT void JNICALL ZN_JNI(vgLoadMatrixA)(JNIEnv* env, jclass, jfloatArray m, jint offset) {
  // The library reads all nine floats starting at offset.
  withArray<FloatElements>(env, m, offset, kMatrixElements, [](jfloat* v) { vgLoadMatrix(v); });
}
JNIEXPORT void JNICALL ZN_JNI(vgGetMatrixA)(JNIEnv* env, jclass, jfloatArray m, jint offset) {
  // The library writes nine floats starting at offset.
  withArray<FloatElements>(env, m, offset, kMatrixElements, [](jfloat* v) { vgGetMatrix(v); });
}
JNIEXPORT void JNICALL ZN_JNI(vgMultMatrixA)(JNIEnv* env, jclass, jfloatArray m, jint offset) {
  withArray<FloatElements>(env, m, offset, kMatrixElements, [](jfloat* v) { vgMultMatrix(v); });
}

// Paths: four results into one array.
JNIEXPORT void JNICALL ZN_JNI(vgPointAlongPathA)(JNIEnv* env, jclass, jint path, jint startSegment, jint numSegments,
                                                 jfloat distance, jfloatArray values, jint offset) {
  // The four results go to consecutive floats: point x and y, then tangent x and y.
  withArray<FloatElements>(env, values, offset, 4, [&](jfloat* v) {
    // Each derived pointer is tested against v, so a failed pin hands the library null outputs
    // rather than small offsets from a null address.
    vgPointAlongPath(static_cast<VGPath>(path), startSegment, numSegments, distance, v, v ? v + 1 : nullptr,
                     v ? v + 2 : nullptr, v ? v + 3 : nullptr);
  });
}
JNIEXPORT void JNICALL ZN_JNI(vgPathBoundsA)(JNIEnv* env, jclass, jint path, jfloatArray values, jint offset) {
  withArray<FloatElements>(env, values, offset, 4, [&](jfloat* v) {
    // The bounds come out as minimum x, minimum y, width and height, in four consecutive floats.
    vgPathBounds(static_cast<VGPath>(path), v, v ? v + 1 : nullptr, v ? v + 2 : nullptr, v ? v + 3 : nullptr);
  });
}
JNIEXPORT void JNICALL ZN_JNI(vgPathTransformedBoundsA)(JNIEnv* env, jclass, jint path, jfloatArray values,
                                                        jint offset) {
  withArray<FloatElements>(env, values, offset, 4, [&](jfloat* v) {
    vgPathTransformedBounds(static_cast<VGPath>(path), v, v ? v + 1 : nullptr, v ? v + 2 : nullptr,
                            v ? v + 3 : nullptr);
  });
}

// Fonts: an origin and an escapement of two floats each.
JNIEXPORT void JNICALL ZN_JNI(vgSetGlyphToPathA)(JNIEnv* env, jclass, jint font, jint glyphIndex, jint path,
                                                 jboolean isHinted, jfloatArray glyphOrigin, jint originOffset,
                                                 jfloatArray escapement, jint escapementOffset) {
  // Origin and escapement each need two floats. Both arrays pass their checks before either is
  // pinned, so a short escapement array also keeps the origin from being used.
  withArrays<FloatElements>(env, glyphOrigin, originOffset, 2, escapement, escapementOffset, 2,
                            [&](jfloat* origin, jfloat* advance) {
                              vgSetGlyphToPath(static_cast<VGFont>(font), static_cast<VGuint>(glyphIndex),
                                               static_cast<VGPath>(path), argumentFromJava<VGboolean>(isHinted), origin,
                                               advance);
                            });
}
JNIEXPORT void JNICALL ZN_JNI(vgSetGlyphToImageA)(JNIEnv* env, jclass, jint font, jint glyphIndex, jint image,
                                                  jfloatArray glyphOrigin, jint originOffset, jfloatArray escapement,
                                                  jint escapementOffset) {
  // The checks are the same as for vgSetGlyphToPath: two floats each, checked together.
  withArrays<FloatElements>(env, glyphOrigin, originOffset, 2, escapement, escapementOffset, 2,
                            [&](jfloat* origin, jfloat* advance) {
                              vgSetGlyphToImage(static_cast<VGFont>(font), static_cast<VGuint>(glyphIndex),
                                                static_cast<VGImage>(image), origin, advance);
                            });
}

// glyphCount indices and as many adjustments per axis. The adjustment arrays
// may be null; any other failed pin fails the whole call, so glyphs are
// never drawn with the adjustments of one axis and not the other.
JNIEXPORT void JNICALL ZN_JNI(vgDrawGlyphsA)(JNIEnv* env, jclass, jint font, jint glyphCount, jintArray glyphIndices,
                                             jint indicesOffset, jfloatArray adjustmentsX, jint adjXOffset,
                                             jfloatArray adjustmentsY, jint adjYOffset, jint paintModes,
                                             jboolean allowAutoHinting) {
  ArrayPins pins(env);
  // The indices array is required, and it must hold glyphCount jints past indicesOffset.
  const i32 indices = pins.add<IntElements>(glyphIndices, indicesOffset, elementExtent(glyphCount, sizeof(jint)));
  // The trailing 1 marks the array as optional. A null adjustmentsX then leads to a null pointer
  // for the library rather than a failed call.
  const i32 x = pins.add<FloatElements>(adjustmentsX, adjXOffset, elementExtent(glyphCount, sizeof(jfloat)), 1);
  const i32 y = pins.add<FloatElements>(adjustmentsY, adjYOffset, elementExtent(glyphCount, sizeof(jfloat)), 1);
  if (!pins.checkAndPin()) return;
  // jint and VGuint have the same width, so each index's bits reach the library unchanged. A
  // negative jint index reads as a large unsigned one.
  vgDrawGlyphs(static_cast<VGFont>(font), glyphCount, reinterpret_cast<const VGuint*>(pins.at<jint>(indices)),
               pins.at<jfloat>(x), pins.at<jfloat>(y), static_cast<VGbitfield>(paintModes),
               argumentFromJava<VGboolean>(allowAutoHinting));
}

// Filters.
JNIEXPORT void JNICALL ZN_JNI(vgColorMatrixA)(JNIEnv* env, jclass, jint dst, jint src, jfloatArray matrix,
                                              jint offset) {
  // All twenty floats from offset are required before vgColorMatrix is called with distinct
  // destination and source images.
  withArray<FloatElements>(env, matrix, offset, kColorMatrixElements,
                           [&](jfloat* m) { vgColorMatrix(static_cast<VGImage>(dst), static_cast<VGImage>(src), m); });
}
JNIEXPORT void JNICALL ZN_JNI(vgColorMatrixBRL)(JNIEnv* env, jclass, jint handle, jfloatArray matrix, jint offset) {
  // The same twenty floats as vgColorMatrixA are required, but only one image handle is passed.
  withArray<FloatElements>(env, matrix, offset, kColorMatrixElements,
                           [&](jfloat* m) { vgColorMatrixZN(static_cast<VGImage>(handle), m); });
}
JNIEXPORT void JNICALL ZN_JNI(vgConvolveA)(JNIEnv* env, jclass, jint dst, jint src, jint kernelWidth, jint kernelHeight,
                                           jint shiftX, jint shiftY, jshortArray kernel, jint kernelOffset,
                                           jfloat scale, jfloat bias, jint tilingMode) {
  // The kernel must hold kernelWidth * kernelHeight shorts past kernelOffset. Through product, a
  // non-positive dimension makes the demand 0.
  withArray<ShortElements>(env, kernel, kernelOffset, product(kernelWidth, kernelHeight), [&](jshort* k) {
    vgConvolve(static_cast<VGImage>(dst), static_cast<VGImage>(src), kernelWidth, kernelHeight, shiftX, shiftY, k,
               scale, bias, argumentFromJava<VGTilingMode>(tilingMode));
  });
}
JNIEXPORT void JNICALL ZN_JNI(vgSeparableConvolveA)(JNIEnv* env, jclass, jint dst, jint src, jint kernelWidth,
                                                    jint kernelHeight, jint shiftX, jint shiftY, jshortArray kernelX,
                                                    jint kernelXOffset, jshortArray kernelY, jint kernelYOffset,
                                                    jfloat scale, jfloat bias, jint tilingMode) {
  // kernelX must reach kernelWidth shorts and kernelY kernelHeight shorts. Here the jint counts
  // are passed straight through, without product's clamping.
  withArrays<ShortElements>(env, kernelX, kernelXOffset, kernelWidth, kernelY, kernelYOffset, kernelHeight,
                            [&](jshort* kx, jshort* ky) {
                              vgSeparableConvolve(static_cast<VGImage>(dst), static_cast<VGImage>(src), kernelWidth,
                                                  kernelHeight, shiftX, shiftY, kx, ky, scale, bias,
                                                  argumentFromJava<VGTilingMode>(tilingMode));
                            });
}
JNIEXPORT void JNICALL ZN_JNI(vgLookupA)(JNIEnv* env, jclass, jint dst, jint src, jbyteArray red, jint redOffset,
                                         jbyteArray green, jint greenOffset, jbyteArray blue, jint blueOffset,
                                         jbyteArray alpha, jint alphaOffset, jboolean outputLinear,
                                         jboolean outputPremultiplied) {
  // One 256-byte extent serves all four channel tables.
  const ByteExtent table = elementExtent(kLookupEntries, sizeof(jbyte));
  ArrayPins pins(env);
  // The tables are registered in the Java parameter order (red, green, blue, alpha), and none is
  // marked optional. Any missing table stops the call.
  const i32 r = pins.add<ByteElements>(red, redOffset, table);
  const i32 g = pins.add<ByteElements>(green, greenOffset, table);
  const i32 b = pins.add<ByteElements>(blue, blueOffset, table);
  const i32 a = pins.add<ByteElements>(alpha, alphaOffset, table);
  if (!pins.checkAndPin()) return;
  // jbyte is signed, and the cast reads the same bits as unsigned, so a Java byte of -1 becomes
  // table entry 255.
  vgLookup(static_cast<VGImage>(dst), static_cast<VGImage>(src), reinterpret_cast<const VGubyte*>(pins.at<jbyte>(r)),
           reinterpret_cast<const VGubyte*>(pins.at<jbyte>(g)), reinterpret_cast<const VGubyte*>(pins.at<jbyte>(b)),
           reinterpret_cast<const VGubyte*>(pins.at<jbyte>(a)), argumentFromJava<VGboolean>(outputLinear),
           argumentFromJava<VGboolean>(outputPremultiplied));
}
JNIEXPORT void JNICALL ZN_JNI(vgLookupSingleA)(JNIEnv* env, jclass, jint dst, jint src, jintArray lookupTable,
                                               jint offset, jint sourceChannel, jboolean outputLinear,
                                               jboolean outputPremultiplied) {
  // The single table needs 256 jints. These are reinterpreted as VGuint bit for bit, as with the
  // glyph indices.
  withArray<IntElements>(env, lookupTable, offset, kLookupEntries, [&](jint* table) {
    vgLookupSingle(static_cast<VGImage>(dst), static_cast<VGImage>(src), reinterpret_cast<const VGuint*>(table),
                   argumentFromJava<VGImageChannel>(sourceChannel), argumentFromJava<VGboolean>(outputLinear),
                   argumentFromJava<VGboolean>(outputPremultiplied));
  });
}

// VGU: count points of two floats; the warps write nine floats.
JNIEXPORT jint JNICALL ZN_JNI(vguPolygonA)(JNIEnv* env, jclass, jint path, jfloatArray points, jint offset, jint count,
                                           jboolean closed) {
  // Each point is two floats, so count 3 requires 6 floats past offset. A non-positive count
  // requires none.
  return withArray<FloatElements>(env, points, offset, product(count, 2), [&](jfloat* p) {
    // The library's result code is converted for Java. When the array check fails, the caller gets
    // 0 instead.
    return resultToJava(vguPolygon(static_cast<VGPath>(path), p, count, argumentFromJava<VGboolean>(closed)));
  });
}
JNIEXPORT jint JNICALL ZN_JNI(vguComputeWarpQuadToSquareA)(JNIEnv* env, jclass, jfloat sx0, jfloat sy0, jfloat sx1,
                                                           jfloat sy1, jfloat sx2, jfloat sy2, jfloat sx3, jfloat sy3,
                                                           jfloatArray matrix, jint offset) {
  // The library writes the nine-float matrix into the pinned array at offset. The eight corner
  // coordinates travel as plain arguments.
  return withArray<FloatElements>(env, matrix, offset, kMatrixElements, [&](jfloat* m) {
    return resultToJava(vguComputeWarpQuadToSquare(sx0, sy0, sx1, sy1, sx2, sy2, sx3, sy3, m));
  });
}
JNIEXPORT jint JNICALL ZN_JNI(vguComputeWarpSquareToQuadA)(JNIEnv* env, jclass, jfloat dx0, jfloat dy0, jfloat dx1,
                                                           jfloat dy1, jfloat dx2, jfloat dy2, jfloat dx3, jfloat dy3,
                                                           jfloatArray matrix, jint offset) {
  return withArray<FloatElements>(env, matrix, offset, kMatrixElements, [&](jfloat* m) {
    return resultToJava(vguComputeWarpSquareToQuad(dx0, dy0, dx1, dy1, dx2, dy2, dx3, dy3, m));
  });
}
JNIEXPORT jint JNICALL ZN_JNI(vguComputeWarpQuadToQuadA)(JNIEnv* env, jclass, jfloat dx0, jfloat dy0, jfloat dx1,
                                                         jfloat dy1, jfloat dx2, jfloat dy2, jfloat dx3, jfloat dy3,
                                                         jfloat sx0, jfloat sy0, jfloat sx1, jfloat sy1, jfloat sx2,
                                                         jfloat sy2, jfloat sx3, jfloat sy3, jfloatArray matrix,
                                                         jint offset) {
  // The destination corners come before the source corners, matching the Java parameter order, and
  // are passed on in the same order.
  return withArray<FloatElements>(env, matrix, offset, kMatrixElements, [&](jfloat* m) {
    return resultToJava(
        vguComputeWarpQuadToQuad(dx0, dy0, dx1, dy1, dx2, dy2, dx3, dy3, sx0, sy0, sx1, sy1, sx2, sy2, sx3, sy3, m));
  });
}

}  // extern "C"
