// Object parameters: the vgSetParameter* and vgGetParameter* entry points
// check their arguments and the handle once, then dispatch on the object's
// kind to a handler that knows that kind's parameters. A kind plugs in by
// providing an ObjectParamHandler and listing it in the table of
// vggetset_object.cpp.
#pragma once

#include "utils/numeric.h"

struct Context;
struct ObjectHeader;

// How a scalar parameter is stored.
enum ObjectParamValueType : i32 {
  kParamSigned = 0,    // a signed 32-bit integer
  kParamUnsigned = 1,  // an integer read back as a float through u32
  kParamFloat = 2,     // a float; read as an integer it is floored
};

struct ObjectParamInfo {
  i32 readOnly;   // the set functions ignore it without error
  i32 vector;     // 1 for a float vector parameter, 0 for a scalar
  i32 valueType;  // ObjectParamValueType of a scalar
  u32 size;       // what vgGetParameterVectorSize reports (1 for a scalar)
  // A vector is set and read in whole groups of this many values: a set
  // takes any multiple of a group above 1 and exactly `size` values
  // otherwise; a read writes only the whole groups of its count.
  u32 group;
};

struct ObjectParamScalar {
  i32 i;  // kParamSigned, kParamUnsigned
  f32 f;  // kParamFloat
};

struct ObjectParamHandler {
  // Fills `info` for parameter `type` of the object; 0 when `type` is none
  // of its kind's parameters.
  i32 (*describe)(const ObjectHeader* object, i32 type, ObjectParamInfo* info);
  ObjectParamScalar (*getScalar)(const ObjectHeader* object, i32 type);
  // Element `index` (below the size) of a vector parameter.
  f32 (*getElement)(const ObjectHeader* object, i32 type, u32 index);
  // The setters, for kinds with writable parameters (null otherwise). They
  // get counts already checked against `info`. setScalar returns 0 for a
  // value outside the parameter's set (nothing changes); the vector setters
  // return 0 when memory runs out (the previous values stay).
  i32 (*setScalar)(Context* context, ObjectHeader* object, i32 type, i32 value);
  i32 (*setVectorFloat)(Context* context, ObjectHeader* object, i32 type, u32 count, const f32* values);
  i32 (*setVectorInt)(Context* context, ObjectHeader* object, i32 type, u32 count, const i32* values);
};

// The handlers of the kinds that have parameters so far.
extern const ObjectParamHandler kPathParamHandler;
extern const ObjectParamHandler kPaintParamHandler;
