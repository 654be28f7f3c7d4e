// Pinning the Java arrays of one native method call. Every access is
// checked against its array before anything is pinned: a call whose arrays
// cannot hold what the library would read or write calls nothing and leaves
// a java.lang.ArrayIndexOutOfBoundsException pending. A null array, a pin
// that yields no elements, an Object that is not the array its dataKind
// names or a call marked failed makes every array pointer of the call null,
// so the library refuses the call itself.
#pragma once

#include <jni.h>

#include "utils/numeric.h"

// The bytes a call reaches, relative to the element at the array offset:
// [low, high). low is negative when the data runs backwards (a negative
// stride); an empty extent reaches nothing.
struct ByteExtent {
  i64 low;
  i64 high;
};

// elements (a negative count reaches nothing) of size bytes each.
inline ByteExtent elementExtent(i64 elements, i64 size) { return {0, elements > 0 ? elements * size : 0}; }

// The four element types of the arrays the binding pins. Each names its
// array class, its size and the JNIEnv functions that pin and release it.
template <typename T, typename Array, T* (JNIEnv::*Pin)(Array, jboolean*), void (JNIEnv::*Release)(Array, T*, jint)>
struct ArrayElements {
  typedef T Element;
  static void* pin(JNIEnv* env, jarray array) { return (env->*Pin)(static_cast<Array>(array), nullptr); }
  // Mode 0: what the library wrote reaches the Java array.
  static void release(JNIEnv* env, jarray array, void* elements) {
    (env->*Release)(static_cast<Array>(array), static_cast<T*>(elements), 0);
  }
};

typedef ArrayElements<jbyte, jbyteArray, &JNIEnv::GetByteArrayElements, &JNIEnv::ReleaseByteArrayElements> ByteElements;
typedef ArrayElements<jshort, jshortArray, &JNIEnv::GetShortArrayElements, &JNIEnv::ReleaseShortArrayElements>
    ShortElements;
typedef ArrayElements<jint, jintArray, &JNIEnv::GetIntArrayElements, &JNIEnv::ReleaseIntArrayElements> IntElements;
typedef ArrayElements<jfloat, jfloatArray, &JNIEnv::GetFloatArrayElements, &JNIEnv::ReleaseFloatArrayElements>
    FloatElements;

// dataKind of the untyped data methods: 1 byte[], 2 short[], 3 int[],
// 4 float[].
enum DataKind : i32 { kDataBytes = 1, kDataShorts = 2, kDataInts = 3, kDataFloats = 4 };

class ArrayPins {
 public:
  explicit ArrayPins(JNIEnv* env) : env_(env) {}
  ~ArrayPins();
  ArrayPins(const ArrayPins&) = delete;
  ArrayPins& operator=(const ArrayPins&) = delete;

  // Registers a typed array (null allowed) reached over extent from element
  // offset; answers its slot. optional: a null array passes a null pointer
  // without failing the call.
  template <typename Elements>
  i32 add(jarray array, jint offset, ByteExtent extent, i32 optional = 0) {
    return addEntry(array, offset, extent, sizeof(typename Elements::Element), &Elements::pin, &Elements::release,
                    optional);
  }
  // Registers untyped data: kinds 1 to lastKind are accepted, and only when
  // data is an array of that kind; anything else fails the call.
  i32 addData(jobject data, jint offset, jint dataKind, jint lastKind, ByteExtent extent);

  // Checks the entries registered since the last check; 0, with the
  // exception pending, when one reaches outside its array. A failed call
  // passes (it reaches nothing) without a JNI call.
  i32 check();
  // Pins the entries registered since the last pin, in order, until one
  // fails; pinThrough stops after slot.
  void pin() { pinThrough(count_ - 1); }
  void pinThrough(i32 slot);
  // Gives an entry the extent learnt from data pinned before it; the entry
  // is checked again by the next check().
  void setExtent(i32 slot, ByteExtent extent) {
    entries_[slot].extent = extent;
    if (checked_ > slot) checked_ = slot;
  }
  // check() then pin(): 0 when the call must not happen.
  i32 checkAndPin() {
    if (!check()) return 0;
    pin();
    return 1;
  }
  // Fails the call: every pointer is null from now on.
  void fail() { failed_ = 1; }
  i32 failed() const { return failed_; }

  // The address of the element at the offset, or null.
  template <typename T>
  T* at(i32 slot) const {
    return static_cast<T*>(address(slot));
  }

 private:
  typedef void* (*PinFunction)(JNIEnv*, jarray);
  typedef void (*ReleaseFunction)(JNIEnv*, jarray, void*);
  struct Entry {
    jarray array;
    i64 offset;
    ByteExtent extent;
    i64 elementSize;
    PinFunction pin;
    ReleaseFunction release;
    void* elements;
    i32 optional;
    i32 wrongKind;
  };
  // The most arrays one method passes: the four tables of vgLookupA.
  static constexpr i32 kMaxEntries = 4;

  i32 addEntry(jarray array, jint offset, ByteExtent extent, i64 elementSize, PinFunction pin, ReleaseFunction release,
               i32 optional);
  void* address(i32 slot) const;

  JNIEnv* env_;
  Entry entries_[kMaxEntries] = {};
  i32 count_ = 0;
  i32 checked_ = 0;
  i32 pinned_ = 0;
  i32 failed_ = 0;
};

// Throws java.lang.ArrayIndexOutOfBoundsException with message.
void throwOutOfBounds(JNIEnv* env, const char* message);
