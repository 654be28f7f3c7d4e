/*
 * Implements the generic object parameter entry points (vgSetParameter*, vgGetParameter*,
 * vgGetParameterVectorSize) by sending each handle to a handler chosen by object kind. Every call
 * first resolves the handle through the context's namespace, then asks the handler's describe
 * function whether the parameter exists and how it is shaped: read-only or not, scalar or vector,
 * its size, grouping and value type. Only then does it call the matching scalar or vector setter
 * or getter. Errors are recorded on the current context, and a call with no current context does
 * nothing. The image and font handlers defined here only offer reads.
 */
#include "objects/object_params.h"

#include <cstdint>

#include <VG/openvg.h>

#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgfont.h"
#include "objects/vgimage.h"
#include "objects/vgnamespace.h"

namespace {

// The image parameters: format, width and height, read-only scalars (the
// format an enumerated value, the sizes signed). An image bound as the
// drawing surface answers them too.
i32 imageParamDescribe(const ObjectHeader*, i32 type, ObjectParamInfo* info) {
  // Any other type is refused, and the caller then records VG_ILLEGAL_ARGUMENT_ERROR. The format
  // is reported as unsigned, so vgGetParameterf converts it through u32 rather than as a signed
  // value.
  if (type != VG_IMAGE_FORMAT && type != VG_IMAGE_WIDTH && type != VG_IMAGE_HEIGHT) return 0;
  *info = ObjectParamInfo{1, 0, type == VG_IMAGE_FORMAT ? kParamUnsigned : kParamSigned, 1, 1};
  return 1;
}

// Reached only after describe has accepted the type, so the default branch can only be
// VG_IMAGE_HEIGHT.
ObjectParamScalar imageParamGetScalar(const ObjectHeader* object, i32 type) {
  // The handler table gives this function only to image-kind objects.
  const ImageObject* image = reinterpret_cast<const ImageObject*>(object);
  switch (type) {
    case VG_IMAGE_FORMAT:
      return {image->format, 0.0f};
    case VG_IMAGE_WIDTH:
      return {image->texels.width, 0.0f};
    default:  // VG_IMAGE_HEIGHT
      return {image->texels.height, 0.0f};
  }
}

// Only describe and getScalar are supplied. Because describe reports every image parameter as
// read-only, the setters return before they reach the null entries, and no vector read ever asks
// for an element.
const ObjectParamHandler kImageParamHandler = {
    imageParamDescribe, imageParamGetScalar, nullptr, nullptr, nullptr, nullptr,
};

// The font parameter: the glyph count, a read-only signed scalar.
i32 fontParamDescribe(const ObjectHeader*, i32 type, ObjectParamInfo* info) {
  if (type != VG_FONT_NUM_GLYPHS) return 0;
  *info = ObjectParamInfo{1, 0, kParamSigned, 1, 1};
  return 1;
}

// The type is not looked at, because describe admits only VG_FONT_NUM_GLYPHS.
ObjectParamScalar fontParamGetScalar(const ObjectHeader* object, i32) {
  return {static_cast<i32>(fontGlyphCount(reinterpret_cast<const FontObject*>(object))), 0.0f};
}

const ObjectParamHandler kFontParamHandler = {
    fontParamDescribe, fontParamGetScalar, nullptr, nullptr, nullptr, nullptr,
};

// By object kind. Mask layers have no parameters. A kind without a handler
// is refused like an invalid handle.
const ObjectParamHandler* const kObjectParamHandlers[] = {
    nullptr,              // invalid
    &kPathParamHandler,   // path
    &kImageParamHandler,  // image
    &kPaintParamHandler,  // paint
    nullptr,              // mask layer
    &kFontParamHandler,   // font
};

// The object of a handle and its kind's handler; records VG_BAD_HANDLE_ERROR
// and returns null when the handle has no parameters to offer.
const ObjectParamHandler* objectParamHandler(Context* context, VGHandle handle, ObjectHeader** object) {
  *object = namespaceLookup(context, handle);
  // Kinds at or below 0 get no handler; the table is indexed by kind, with the slots in the order
  // listed above.
  const i32 kind = objectHandleType(*object);
  const ObjectParamHandler* handler = kind > 0 ? kObjectParamHandlers[kind] : nullptr;
  if (!handler) {
    contextSetError(context, VG_BAD_HANDLE_ERROR);
    return nullptr;
  }
  return handler;
}

// Looks the parameter up; records VG_ILLEGAL_ARGUMENT_ERROR when it is not
// one of the kind's.
i32 objectParamDescribe(Context* context, const ObjectParamHandler* handler, const ObjectHeader* object, i32 type,
                        ObjectParamInfo* info) {
  // The handler's describe fills `info` only when it answers 1.
  if (handler->describe(object, type, info)) return 1;
  contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
  return 0;
}

// The common path of the scalar setters and of a vector setter given a
// scalar parameter: `value` is already an integer.
void objectParamSetScalar(Context* context, const ObjectParamHandler* handler, ObjectHeader* object, i32 type,
                          i32 value) {
  // A kind with no scalar setter and a setter that rejects the value both record
  // VG_ILLEGAL_ARGUMENT_ERROR.
  if (!handler->setScalar || !handler->setScalar(context, object, type, value))
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
}

// Shared by vgSetParameterf and vgSetParameteri.
void objectParamSet(VGHandle handle, VGint type, i32 value) {
  Context* context = contextCurrent();
  if (!context) return;
  ObjectHeader* object;
  const ObjectParamHandler* handler = objectParamHandler(context, handle, &object);
  if (!handler) return;
  ObjectParamInfo info;
  if (!objectParamDescribe(context, handler, object, type, &info)) return;
  // A read-only parameter is ignored without recording an error. For example, setting
  // VG_IMAGE_WIDTH to 5 simply returns.
  if (info.readOnly) return;
  if (info.vector) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  objectParamSetScalar(context, handler, object, type, value);
}

// A scalar given through a vector setter: floats are sanitised and floored.
i32 objectParamScalarArgument(VGfloat value) { return floatFloorToInt32(floatSanitize(value)); }
// Integers pass through unchanged.
i32 objectParamScalarArgument(VGint value) { return value; }

i32 objectParamStoreVector(Context* context, const ObjectParamHandler* handler, ObjectHeader* object, i32 type,
                           u32 count, const VGfloat* values) {
  // A kind with no vector setter counts as a failure here, and the caller records that as
  // VG_OUT_OF_MEMORY_ERROR.
  return handler->setVectorFloat && handler->setVectorFloat(context, object, type, count, values);
}
i32 objectParamStoreVector(Context* context, const ObjectParamHandler* handler, ObjectHeader* object, i32 type,
                           u32 count, const VGint* values) {
  return handler->setVectorInt && handler->setVectorInt(context, object, type, count, values);
}

// Shared by vgSetParameterfv (Value = VGfloat) and vgSetParameteriv.
template <typename Value>
void objectParamSetVector(VGHandle handle, VGint type, VGint count, const Value* values) {
  Context* context = contextCurrent();
  if (!context) return;
  // A count of 0 is allowed with a null pointer. Argument errors come before any handle or
  // parameter error.
  if (count < 0 || (count > 0 && !values) || pointerMisaligned(values)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  ObjectHeader* object;
  const ObjectParamHandler* handler = objectParamHandler(context, handle, &object);
  if (!handler) return;
  ObjectParamInfo info;
  if (!objectParamDescribe(context, handler, object, type, &info)) return;
  if (info.readOnly) return;
  const u32 n = static_cast<u32>(count);
  if (!info.vector) {
    if (n != 1) {
      contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
      return;
    }
    // A scalar parameter set through a vector setter needs exactly one value.
    objectParamSetScalar(context, handler, object, type, objectParamScalarArgument(values[0]));
    return;
  }
  // A grouped parameter takes any whole number of groups, 0 included: with a group of 5, counts of
  // 10 or 0 fit but 7 does not. An ungrouped parameter needs exactly `size` values.
  const int countFits = info.group > 1 ? n % info.group == 0 : n == info.size;
  if (!countFits) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  if (!objectParamStoreVector(context, handler, object, type, n, values))
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
}

// Reads a scalar parameter; records the error and returns 0 when there is
// none. Float and integer forms differ only in the final conversion.
i32 objectParamGetScalar(Context* context, VGHandle handle, VGint type, ObjectParamInfo* info,
                         ObjectParamScalar* value) {
  ObjectHeader* object;
  const ObjectParamHandler* handler = objectParamHandler(context, handle, &object);
  if (!handler) return 0;
  if (!objectParamDescribe(context, handler, object, type, info)) return 0;
  if (info->vector) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return 0;
  }
  *value = handler->getScalar(object, type);
  // getScalar is called without a null check, so every kind that describes a scalar must supply
  // it.
  return 1;
}

f32 objectParamScalarAsFloat(const ObjectParamInfo& info, const ObjectParamScalar& value) {
  switch (info.valueType) {
    case kParamFloat:
      return value.f;
    case kParamUnsigned:
      // Going through u32 keeps large unsigned values positive. For example, an i of -1 reads back
      // as 4294967296.0f.
      return static_cast<f32>(static_cast<u32>(value.i));
    default:
      return static_cast<f32>(value.i);
  }
}

i32 objectParamScalarAsInt(const ObjectParamInfo& info, const ObjectParamScalar& value) {
  // Float parameters are floored; integer-typed values, unsigned ones included, are returned as
  // stored.
  return info.valueType == kParamFloat ? floatFloorToInt32(value.f) : value.i;
}

// The element conversions of the vector getters: the integer form floors.
f32 objectParamConvert(f32 value, VGfloat*) { return value; }
// The pointer argument only selects the overload; its value is never read.
i32 objectParamConvert(f32 value, VGint*) { return floatFloorToInt32(value); }

void objectParamScalarOut(const ObjectParamInfo& info, const ObjectParamScalar& value, VGfloat* out) {
  *out = objectParamScalarAsFloat(info, value);
}
void objectParamScalarOut(const ObjectParamInfo& info, const ObjectParamScalar& value, VGint* out) {
  *out = objectParamScalarAsInt(info, value);
}

// Shared by vgGetParameterfv (Value = VGfloat) and vgGetParameteriv.
template <typename Value>
void objectParamGetVector(VGHandle handle, VGint type, VGint count, Value* values) {
  Context* context = contextCurrent();
  if (!context) return;
  // Unlike the setters, a read needs at least one slot and a non-null pointer.
  if (count <= 0 || !values || pointerMisaligned(values)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  ObjectHeader* object;
  const ObjectParamHandler* handler = objectParamHandler(context, handle, &object);
  if (!handler) return;
  ObjectParamInfo info;
  if (!objectParamDescribe(context, handler, object, type, &info)) return;
  const u32 n = static_cast<u32>(count);
  if (!info.vector) {
    if (n != 1) {
      contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
      return;
    }
    objectParamScalarOut(info, handler->getScalar(object, type), values);
    return;
  }
  // Asking for fewer values than the parameter holds is allowed; asking for more is refused.
  if (n > info.size) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // Rounds down to whole groups. With a group of 4 and a count of 10, 8 values are written and
  // values[8] and values[9] are left untouched.
  const u32 written = n - n % info.group;
  for (u32 k = 0; k < written; ++k) values[k] = objectParamConvert(handler->getElement(object, type, k), values);
}

}  // namespace

extern "C" {

VG_API_CALL void VG_API_ENTRY vgSetParameterf(VGHandle object, VGint paramType, VGfloat value) VG_API_EXIT {
  // The float is sanitised and floored before the shared integer path, so 2.7 becomes 2 and -0.5
  // becomes -1.
  objectParamSet(object, paramType, floatFloorToInt32(floatSanitize(value)));
}

VG_API_CALL void VG_API_ENTRY vgSetParameteri(VGHandle object, VGint paramType, VGint value) VG_API_EXIT {
  objectParamSet(object, paramType, value);
}

VG_API_CALL void VG_API_ENTRY vgSetParameterfv(VGHandle object, VGint paramType, VGint count,
                                               const VGfloat* values) VG_API_EXIT {
  objectParamSetVector(object, paramType, count, values);
}

VG_API_CALL void VG_API_ENTRY vgSetParameteriv(VGHandle object, VGint paramType, VGint count,
                                               const VGint* values) VG_API_EXIT {
  objectParamSetVector(object, paramType, count, values);
}

VG_API_CALL VGfloat VG_API_ENTRY vgGetParameterf(VGHandle object, VGint paramType) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return 0.0f;
  ObjectParamInfo info;
  ObjectParamScalar value;
  if (!objectParamGetScalar(context, object, paramType, &info, &value)) return 0.0f;
  // Answers 0.0f after any recorded error, and converts by the parameter's value type otherwise.
  return objectParamScalarAsFloat(info, value);
}

VG_API_CALL VGint VG_API_ENTRY vgGetParameteri(VGHandle object, VGint paramType) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return 0;
  ObjectParamInfo info;
  ObjectParamScalar value;
  if (!objectParamGetScalar(context, object, paramType, &info, &value)) return 0;
  return objectParamScalarAsInt(info, value);
}

VG_API_CALL VGint VG_API_ENTRY vgGetParameterVectorSize(VGHandle object, VGint paramType) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return 0;
  ObjectHeader* header;
  const ObjectParamHandler* handler = objectParamHandler(context, object, &header);
  if (!handler) return 0;
  ObjectParamInfo info;
  if (!objectParamDescribe(context, handler, header, paramType, &info)) return 0;
  // Answers info.size for any parameter the kind knows, scalars included, and 0 after an error.
  return static_cast<VGint>(info.size);
}

VG_API_CALL void VG_API_ENTRY vgGetParameterfv(VGHandle object, VGint paramType, VGint count,
                                               VGfloat* values) VG_API_EXIT {
  objectParamGetVector(object, paramType, count, values);
}

VG_API_CALL void VG_API_ENTRY vgGetParameteriv(VGHandle object, VGint paramType, VGint count,
                                               VGint* values) VG_API_EXIT {
  objectParamGetVector(object, paramType, count, values);
}

}  // extern "C"
