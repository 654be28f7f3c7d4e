/*
 * Keeps the arrays of one native call in a fixed table and moves them through stages. addEntry and
 * addData record them. check compares each entry's reach with its array's length and throws when
 * it reaches outside. pinThrough pins entries in order until one fails, and address hands out
 * element pointers. The destructor releases each pinned entry with mode 0. The counters checked_
 * and pinned_ let check and pinning resume where they stopped, and failed_ makes address answer
 * null for every slot.
 */
#include "jni/array_pins.h"

#include <cstdio>

namespace {

// The class names of the arrays of the four data kinds, in kind order.
constexpr const char* kDataClasses[] = {"[B", "[S", "[I", "[F"};

}  // namespace

void throwOutOfBounds(JNIEnv* env, const char* message) {
  jclass type = env->FindClass("java/lang/ArrayIndexOutOfBoundsException");
  if (!type) return;  // FindClass left its own error pending
  env->ThrowNew(type, message);
  env->DeleteLocalRef(type);
}

ArrayPins::~ArrayPins() {
  // Only entries below pinned_ were attempted; those skipped after a failure, or whose pin
  // returned null, hold null elements and are not released.
  for (i32 i = 0; i < pinned_; ++i) {
    Entry& e = entries_[i];
    if (e.elements) e.release(env_, e.array, e.elements);
  }
}

i32 ArrayPins::addEntry(jarray array, jint offset, ByteExtent extent, i64 elementSize, PinFunction pin,
                        ReleaseFunction release, i32 optional) {
  // Callers register at most kMaxEntries entries per call.
  Entry& e = entries_[count_];
  e.array = array;
  e.offset = offset;
  e.extent = extent;
  e.elementSize = elementSize;
  e.pin = pin;
  e.release = release;
  e.elements = nullptr;
  e.optional = optional;
  e.wrongKind = 0;
  return count_++;
}

i32 ArrayPins::addData(jobject data, jint offset, jint dataKind, jint lastKind, ByteExtent extent) {
  switch (dataKind) {
    case kDataShorts:
      addEntry(static_cast<jarray>(data), offset, extent, sizeof(jshort), &ShortElements::pin, &ShortElements::release,
               0);
      break;
    case kDataInts:
      addEntry(static_cast<jarray>(data), offset, extent, sizeof(jint), &IntElements::pin, &IntElements::release, 0);
      break;
    case kDataFloats:
      addEntry(static_cast<jarray>(data), offset, extent, sizeof(jfloat), &FloatElements::pin, &FloatElements::release,
               0);
      break;
    default:
      addEntry(static_cast<jarray>(data), offset, extent, sizeof(jbyte), &ByteElements::pin, &ByteElements::release, 0);
      break;
  }
  Entry& e = entries_[count_ - 1];
  // A kind outside 1..lastKind was registered as bytes by the default case above, but marking it
  // wrong makes pinThrough fail the call before anything is pinned.
  if (dataKind < kDataBytes || dataKind > lastKind) {
    e.wrongKind = 1;
  } else if (data) {
    // Only an array of the kind's own type is pinned: anything else would be
    // pinned as the wrong type.
    jclass type = env_->FindClass(kDataClasses[dataKind - 1]);
    e.wrongKind = !type || !env_->IsInstanceOf(data, type);
    if (type) env_->DeleteLocalRef(type);
  }
  return count_ - 1;
}

i32 ArrayPins::check() {
  // A failed call reaches nothing, and a pin that failed left its
  // OutOfMemoryError pending: no JNI function may be called now.
  if (failed_) return 1;
  for (; checked_ < count_; ++checked_) {
    const Entry& e = entries_[checked_];
    if (!e.array || e.wrongKind) continue;  // nothing is reached through it
    const i64 length = env_->GetArrayLength(e.array);
    // For example, an int[] of 10 elements at offset 2 gives start 8 and end 40: extent {0,40}
    // reaches byte 48 and throws, while {0,32} ends at 40 and passes.
    const i64 start = e.offset * e.elementSize;
    const i64 end = length * e.elementSize;
    if (e.offset < 0 || e.offset > length || start + e.extent.low < 0 || start + e.extent.high > end) {
      char message[160];
      std::snprintf(message, sizeof message,
                    "offset %lld of an array of %lld elements of %lld bytes: the call reaches bytes %lld to %lld "
                    "from the offset",
                    static_cast<long long>(e.offset), static_cast<long long>(length),
                    static_cast<long long>(e.elementSize), static_cast<long long>(e.extent.low),
                    static_cast<long long>(e.extent.high));
      throwOutOfBounds(env_, message);
      return 0;
    }
  }
  return 1;
}

void ArrayPins::pinThrough(i32 slot) {
  for (; pinned_ <= slot && pinned_ < count_; ++pinned_) {
    // Once failed, later entries still advance pinned_ but stay unpinned, so address answers null
    // and the destructor skips them.
    if (failed_) continue;
    Entry& e = entries_[pinned_];
    if (e.wrongKind) {
      failed_ = 1;
    } else if (!e.array) {
      failed_ = !e.optional;
    } else {
      e.elements = e.pin(env_, e.array);
      failed_ = !e.elements;
    }
  }
}

void* ArrayPins::address(i32 slot) const {
  const Entry& e = entries_[slot];
  if (failed_ || !e.elements) return nullptr;
  return static_cast<char*>(e.elements) + e.offset * e.elementSize;
}
