// The native methods of the library's own context, surface and clip-path
// entry points, and the surface pixel getters and copies. Context and
// surface pointers arrive as longs from Java code; the library looks every
// one up among its live contexts and surfaces before it touches it, so an
// unknown value acts as no context or surface at all.
#include <jni.h>
#include <VG/openvg.h>
#include <VG/vgext.h>

#include "javax_microedition_khronos_openvg_ZentrovaJNI.h"
#include "jni/array_pins.h"
#include "jni/java_values.h"

namespace {

// The pixels of a surface with their size, as the library tells them.
struct SurfacePixels {
  const u32* words;
  i32 width;
  i32 height;

  i64 count() const { return static_cast<i64>(width) * height; }
  i32 valid() const { return words && width > 0 && height > 0; }
};

SurfacePixels surfacePixels(jlong surface) {
  ZNSurface* s = argumentFromJava<ZNSurface*>(surface);
  return {static_cast<const u32*>(vgPrivGetSurfacePixelsZN(s)), vgPrivGetSurfaceWidthZN(s),
          vgPrivGetSurfaceHeightZN(s)};
}

SurfacePixels currentSurfacePixels() {
  return {static_cast<const u32*>(vgGetSurfacePixelsZN()), vgGetSurfaceWidthZN(), vgGetSurfaceHeightZN()};
}

// The surface memory as a direct buffer, without a copy; null when there
// are no pixels.
jobject pixelBuffer(JNIEnv* env, SurfacePixels pixels) {
  if (!pixels.valid()) return nullptr;
  return env->NewDirectByteBuffer(const_cast<u32*>(pixels.words), pixels.count() * 4);
}

// 0xAARRGGBB becomes 0xAABBGGRR.
inline u32 exchangeRedBlue(u32 p) { return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p << 16) & 0xFF0000u); }

// Copies the surface words into dst from offset on, red and blue exchanged
// when swapRB is set. Nothing is written unless all of them fit: otherwise
// an ArrayIndexOutOfBoundsException is pending. The exchanged words go
// through a buffer of the binding's own, a block at a time, so dst is only
// ever written by the region copy, which checks its bounds itself too.
jint copySurfacePixels(JNIEnv* env, SurfacePixels pixels, jintArray dst, jint offset, jboolean swapRB) {
  if (!pixels.valid() || !dst) return 0;
  const i64 n = pixels.count();
  const i64 length = env->GetArrayLength(dst);
  if (offset < 0 || offset + n > length) {
    throwOutOfBounds(env, "the surface's pixels do not fit the array from the offset");
    return 0;
  }
  const jint* words = reinterpret_cast<const jint*>(pixels.words);
  if (!swapRB) {
    env->SetIntArrayRegion(dst, offset, static_cast<jsize>(n), words);
    return 0;
  }
  constexpr i64 kBlock = 1024;
  jint block[kBlock];
  for (i64 done = 0; done < n; done += kBlock) {
    const i64 count = n - done < kBlock ? n - done : kBlock;
    for (i64 i = 0; i < count; ++i) block[i] = static_cast<jint>(exchangeRedBlue(static_cast<u32>(words[done + i])));
    env->SetIntArrayRegion(dst, static_cast<jsize>(offset + done), static_cast<jsize>(count), block);
  }
  return 0;
}

}  // namespace

extern "C" {

// Clip paths
JNIEXPORT void JNICALL ZN_JNI(vgClipPathPushBRL)(JNIEnv*, jclass, jint path) { callLibrary<vgClipPathPushZN>(path); }
JNIEXPORT void JNICALL ZN_JNI(vgClipPathPopBRL)(JNIEnv*, jclass) { callLibrary<vgClipPathPopZN>(); }
JNIEXPORT void JNICALL ZN_JNI(vgClipPathClearBRL)(JNIEnv*, jclass) { callLibrary<vgClipPathClearZN>(); }

// Contexts and surfaces
JNIEXPORT jlong JNICALL ZN_JNI(vgPrivContextCreateBRL)(JNIEnv*, jclass, jlong sharedContext) {
  return callLibrary<vgPrivContextCreateZN>(sharedContext);
}
JNIEXPORT void JNICALL ZN_JNI(vgPrivContextDestroyBRL)(JNIEnv*, jclass, jlong context) {
  callLibrary<vgPrivContextDestroyZN>(context);
}
JNIEXPORT jint JNICALL ZN_JNI(vgPrivSurfaceMaxDimensionGetBRL)(JNIEnv*, jclass) {
  return callLibrary<vgPrivSurfaceMaxDimensionGetZN>();
}
JNIEXPORT jlong JNICALL ZN_JNI(vgPrivSurfaceCreateBRL)(JNIEnv*, jclass, jint width, jint height,
                                                       jboolean linearColorSpace, jboolean alphaPremultiplied,
                                                       jboolean alphaMask) {
  return callLibrary<vgPrivSurfaceCreateZN>(width, height, linearColorSpace, alphaPremultiplied, alphaMask);
}
JNIEXPORT jlong JNICALL ZN_JNI(vgPrivSurfaceCreateFromImageBRL)(JNIEnv*, jclass, jint image, jboolean alphaMask) {
  return callLibrary<vgPrivSurfaceCreateFromImageZN>(image, alphaMask);
}
JNIEXPORT jboolean JNICALL ZN_JNI(vgPrivSurfaceResizeBRL)(JNIEnv*, jclass, jlong surface, jint width, jint height) {
  return callLibrary<vgPrivSurfaceResizeZN>(surface, width, height);
}
JNIEXPORT void JNICALL ZN_JNI(vgPrivSurfaceDestroyBRL)(JNIEnv*, jclass, jlong surface) {
  callLibrary<vgPrivSurfaceDestroyZN>(surface);
}
JNIEXPORT jint JNICALL ZN_JNI(vgPrivGetSurfaceWidthBRL)(JNIEnv*, jclass, jlong surface) {
  return callLibrary<vgPrivGetSurfaceWidthZN>(surface);
}
JNIEXPORT jint JNICALL ZN_JNI(vgPrivGetSurfaceHeightBRL)(JNIEnv*, jclass, jlong surface) {
  return callLibrary<vgPrivGetSurfaceHeightZN>(surface);
}
JNIEXPORT jint JNICALL ZN_JNI(vgPrivGetSurfaceFormatBRL)(JNIEnv*, jclass, jlong surface) {
  return callLibrary<vgPrivGetSurfaceFormatZN>(surface);
}
JNIEXPORT jobject JNICALL ZN_JNI(vgPrivGetSurfacePixelsBRL)(JNIEnv* env, jclass, jlong surface) {
  return pixelBuffer(env, surfacePixels(surface));
}
JNIEXPORT jint JNICALL ZN_JNI(vgPrivCopySurfacePixelsBRL)(JNIEnv* env, jclass, jlong surface, jintArray dst,
                                                          jint offset, jboolean swapRB) {
  return copySurfacePixels(env, surfacePixels(surface), dst, offset, swapRB);
}
JNIEXPORT jboolean JNICALL ZN_JNI(vgPrivMakeCurrentBRL)(JNIEnv*, jclass, jlong context, jlong surface) {
  return callLibrary<vgPrivMakeCurrentZN>(context, surface);
}

// The current surface
JNIEXPORT jint JNICALL ZN_JNI(vgGetSurfaceWidthBRL)(JNIEnv*, jclass) { return callLibrary<vgGetSurfaceWidthZN>(); }
JNIEXPORT jint JNICALL ZN_JNI(vgGetSurfaceHeightBRL)(JNIEnv*, jclass) { return callLibrary<vgGetSurfaceHeightZN>(); }
JNIEXPORT jint JNICALL ZN_JNI(vgGetSurfaceFormatBRL)(JNIEnv*, jclass) { return callLibrary<vgGetSurfaceFormatZN>(); }
JNIEXPORT jobject JNICALL ZN_JNI(vgGetSurfacePixelsBRL)(JNIEnv* env, jclass) {
  return pixelBuffer(env, currentSurfacePixels());
}
JNIEXPORT jint JNICALL ZN_JNI(vgCopySurfacePixelsBRL)(JNIEnv* env, jclass, jintArray dst, jint offset,
                                                      jboolean swapRB) {
  return copySurfacePixels(env, currentSurfacePixels(), dst, offset, swapRB);
}
JNIEXPORT void JNICALL ZN_JNI(vgPostSwapBuffersBRL)(JNIEnv*, jclass) { callLibrary<vgPostSwapBuffersZN>(); }

}  // extern "C"
