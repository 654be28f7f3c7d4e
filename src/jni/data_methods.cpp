// The native methods that pass untyped data (an Object, an offset and a
// dataKind): path coordinates, whose extent follows from the segment
// commands and the path's datatype, and pixel rectangles, whose extent
// follows from the stride, the format and the rectangle.
#include <jni.h>
#include <VG/openvg.h>

#include "javax_microedition_khronos_openvg_ZentrovaJNI.h"
#include "jni/array_pins.h"
#include "jni/data_extents.h"
#include "jni/java_values.h"

namespace {

// Image and pixel data come as byte[], short[] or int[].
constexpr jint kLastImageDataKind = kDataInts;

// The data of one pixel rectangle: calls call with the address of the
// element at the offset (null when the pin failed), or nothing when the
// array cannot hold the rows.
template <typename Call>
void withPixelData(JNIEnv* env, jobject data, jint offset, jint dataKind, jint dataStride, jint dataFormat, jint width,
                   jint height, Call call) {
  ArrayPins pins(env);
  const i32 slot =
      pins.addData(data, offset, dataKind, kLastImageDataKind, imageDataExtent(dataFormat, dataStride, width, height));
  if (!pins.checkAndPin()) return;
  call(pins.at<void>(slot));
}

}  // namespace

extern "C" {

// The commands are read first: they and the path's datatype tell how many
// coordinate bytes the library reads. An unknown command fails the call.
// Everything that needs no answer from the library is checked before the
// path is asked for its datatype, so that a call refused for its arrays
// leaves the library untouched.
JNIEXPORT void JNICALL ZN_JNI(vgAppendPathDataAA)(JNIEnv* env, jclass, jint dstPath, jint numSegments,
                                                  jbyteArray pathSegments, jint segmentsOffset, jobject pathData,
                                                  jint dataOffset, jint dataKind) {
  const VGPath path = static_cast<VGPath>(dstPath);
  ArrayPins pins(env);
  const i32 segments = pins.add<ByteElements>(pathSegments, segmentsOffset, elementExtent(numSegments, 1));
  const i32 data = pins.addData(pathData, dataOffset, dataKind, kDataFloats, elementExtent(0, 1));
  if (!pins.check()) return;
  const i64 coordinateBytes = pathCoordinateBytes(path);
  pins.pinThrough(segments);
  i64 coordinates = 0;
  const jbyte* commands = pins.at<jbyte>(segments);
  if (commands && !pathCommandsCoordinates(commands, numSegments > 0 ? numSegments : 0, &coordinates)) pins.fail();
  pins.setExtent(data, elementExtent(coordinates, coordinateBytes));
  if (!pins.checkAndPin()) return;
  vgAppendPathData(path, numSegments, reinterpret_cast<const VGubyte*>(pins.at<jbyte>(segments)), pins.at<void>(data));
}

// The path's own commands cannot be read back: the data must hold the
// most the segments can take (see pathModifiedCoordinatesBound).
JNIEXPORT void JNICALL ZN_JNI(vgModifyPathCoordsA)(JNIEnv* env, jclass, jint dstPath, jint startIndex, jint numSegments,
                                                   jobject pathData, jint dataOffset, jint dataKind) {
  const VGPath path = static_cast<VGPath>(dstPath);
  ArrayPins pins(env);
  const i32 data = pins.addData(pathData, dataOffset, dataKind, kDataFloats, elementExtent(0, 1));
  if (!pins.check()) return;
  const i64 coordinateBytes = pathCoordinateBytes(path);
  const i64 coordinates = coordinateBytes ? pathModifiedCoordinatesBound(path, startIndex, numSegments) : 0;
  pins.setExtent(data, elementExtent(coordinates, coordinateBytes));
  if (!pins.checkAndPin()) return;
  vgModifyPathCoords(path, startIndex, numSegments, pins.at<void>(data));
}

JNIEXPORT void JNICALL ZN_JNI(vgImageSubDataA)(JNIEnv* env, jclass, jint image, jobject data, jint offset,
                                               jint dataKind, jint dataStride, jint dataFormat, jint x, jint y,
                                               jint width, jint height) {
  withPixelData(env, data, offset, dataKind, dataStride, dataFormat, width, height, [&](void* pixels) {
    vgImageSubData(static_cast<VGImage>(image), pixels, dataStride, argumentFromJava<VGImageFormat>(dataFormat), x, y,
                   width, height);
  });
}
JNIEXPORT void JNICALL ZN_JNI(vgGetImageSubDataA)(JNIEnv* env, jclass, jint image, jobject data, jint offset,
                                                  jint dataKind, jint dataStride, jint dataFormat, jint x, jint y,
                                                  jint width, jint height) {
  withPixelData(env, data, offset, dataKind, dataStride, dataFormat, width, height, [&](void* pixels) {
    vgGetImageSubData(static_cast<VGImage>(image), pixels, dataStride, argumentFromJava<VGImageFormat>(dataFormat), x,
                      y, width, height);
  });
}
JNIEXPORT void JNICALL ZN_JNI(vgWritePixelsA)(JNIEnv* env, jclass, jobject data, jint offset, jint dataKind,
                                              jint dataStride, jint dataFormat, jint dx, jint dy, jint width,
                                              jint height) {
  withPixelData(env, data, offset, dataKind, dataStride, dataFormat, width, height, [&](void* pixels) {
    vgWritePixels(pixels, dataStride, argumentFromJava<VGImageFormat>(dataFormat), dx, dy, width, height);
  });
}
JNIEXPORT void JNICALL ZN_JNI(vgReadPixelsA)(JNIEnv* env, jclass, jobject data, jint offset, jint dataKind,
                                             jint dataStride, jint dataFormat, jint sx, jint sy, jint width,
                                             jint height) {
  withPixelData(env, data, offset, dataKind, dataStride, dataFormat, width, height, [&](void* pixels) {
    vgReadPixels(pixels, dataStride, argumentFromJava<VGImageFormat>(dataFormat), sx, sy, width, height);
  });
}

}  // extern "C"
