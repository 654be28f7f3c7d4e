// The conversions between Java values and the library's C arguments and
// results, and the one body of every method that only converts and calls.
#pragma once

#include <jni.h>
#include <VG/openvg.h>

#include <cstdint>
#include <type_traits>

#include "utils/numeric.h"

// The exported name of a native method of the Java class.
#define ZN_JNI(method) Java_javax_microedition_khronos_openvg_ZentrovaJNI_##method

// A Java argument as the C parameter type C: ints pass their 32 bits to
// every integer, handle and enumerated type, floats pass unchanged, booleans
// become VG_TRUE or VG_FALSE and longs carry context and surface pointers.
template <typename C>
C argumentFromJava(jint value) {
  static_assert(std::is_integral_v<C> || std::is_enum_v<C>, "an int argument goes to an integer or an enumeration");
  static_assert(sizeof(C) == sizeof(jint), "32-bit C types only");
  static_assert(!std::is_same_v<C, VGboolean>, "a VGboolean comes from a Java boolean");
  return static_cast<C>(value);
}

template <typename C>
C argumentFromJava(jfloat value) {
  static_assert(std::is_same_v<C, VGfloat>, "a float argument goes to a VGfloat");
  return value;
}

template <typename C>
C argumentFromJava(jboolean value) {
  static_assert(std::is_same_v<C, VGboolean>, "a boolean argument goes to a VGboolean");
  return value ? VG_TRUE : VG_FALSE;
}

template <typename C>
C argumentFromJava(jlong value) {
  static_assert(std::is_pointer_v<C>, "a long argument carries a context or surface pointer");
  return reinterpret_cast<C>(static_cast<intptr_t>(value));
}

// A C result as the Java result type: a VGboolean by its low byte, a
// pointer as its 64-bit value, every other integer or enumeration as its 32
// bits, a float unchanged.
inline jboolean resultToJava(VGboolean value) { return (static_cast<u32>(value) & 0xFFu) != 0 ? JNI_TRUE : JNI_FALSE; }
inline jfloat resultToJava(VGfloat value) { return value; }
inline jint resultToJava(VGint value) { return value; }
inline jint resultToJava(VGuint value) { return static_cast<jint>(value); }
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
jint resultToJava(E value) {
  return static_cast<jint>(value);
}
template <typename T>
jlong resultToJava(T* value) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(value));
}

// Calls the library function Function with the Java arguments, each
// converted to the type of its C parameter, and returns the result
// converted for Java.
template <auto Function>
struct LibraryCall;

template <typename R, typename... P, R (*Function)(P...)>
struct LibraryCall<Function> {
  template <typename... J>
  static auto run(J... arguments) {
    static_assert(sizeof...(J) == sizeof...(P), "one Java argument per C parameter");
    if constexpr (std::is_void_v<R>)
      Function(argumentFromJava<P>(arguments)...);
    else
      return resultToJava(Function(argumentFromJava<P>(arguments)...));
  }
};

template <auto Function, typename... J>
auto callLibrary(J... arguments) {
  return LibraryCall<Function>::run(arguments...);
}
