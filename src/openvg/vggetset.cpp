// The context-parameter entry points (vgSet*, vgGet*, vgGetVectorSize) and
// the setters that keep the derived context state in step.
//
// One table, kParams, describes every parameter: its kind, the values it
// accepts and where it lives. The nine entry points find the parameter there
// and share one body per direction (scalar set, vector set, scalar get,
// vector get), so a parameter is added by adding a row, never by touching an
// entry point.
#include "openvg/vggetset.h"

#include <cstdint>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgmatrix.h"
#include "utils/growable_array.h"
#include "utils/hash.h"

namespace {

constexpr f32 kIdentityColorTransform[8] = {1, 1, 1, 1, 0, 0, 0, 0};
// Dash lengths adding up to no more than this would give dashes too short to
// draw: such a pattern strokes solid.
constexpr f32 kDashTotalMin = 1.1920929e-7f;  // 2^-23

// Makes room to replace an array's contents with `count` elements, growing
// the storage to exactly `count` when it is smaller. A failure leaves the
// array as it was; it is reported through the result, so the array's sticky
// failure flag is not left set.
template <typename T>
i32 arrayReserveForReplace(GrowableArray<T>* array, u32 count) {
  if (count <= array->capacity) return 1;
  if (arrayReserveExact(array, count)) return 1;
  array->allocFailed = 0;
  return 0;
}

// Rebuilds the dash array in effect from the pattern as set: an odd last
// value has no partner and is dropped, a negative length counts as 0.
i32 dashArrayRebuild(Context* c) {
  GrowableArray<f32>* dashes = &c->dashPattern;
  const GrowableArray<f32>& pattern = c->strokeDashPattern;
  const u32 used = pattern.count & ~1u;
  dashes->count = 0;
  c->dashTotal = 0.0f;
  if (!arrayEnsureRoom(dashes, used)) {
    dashes->allocFailed = 0;  // reported through the result: dashing stays off
    return 0;
  }
  f32 total = 0.0f;
  for (u32 k = 0; k < used; ++k) {
    const f32 length = pattern.items[k] > 0.0f ? pattern.items[k] : 0.0f;
    total += length;
    dashes->items[k] = length;
  }
  dashes->count = used;
  // Lengths near FLT_MAX can add up to infinity, which the stroker could not
  // take a phase modulo of.
  total = floatSanitize(total);
  if (!(total > kDashTotalMin)) {
    dashes->count = 0;
    total = 0.0f;
  }
  c->dashTotal = total;
  return 1;
}

void colorTransformRecompute(Context* c) {
  const f32* source = c->colorTransform ? c->colorTransformValues : kIdentityColorTransform;
  colorTransformClamp(c->effectiveColorTransform, source);
  u32 words[8];
  i32 unit = 1;
  i32 identity = 1;
  for (int k = 0; k < 8; ++k) {
    const f32 v = c->effectiveColorTransform[k];
    words[k] = floatBits(v);
    if (v != kIdentityColorTransform[k]) identity = 0;
    if (k < 4 ? v > 1.0f : v != 0.0f) unit = 0;
  }
  c->colorTransformKey = hashUInt32Array(words, 8);
  c->colorTransformIsUnit = unit;
  c->colorTransformNone = (c->colorTransform == 0 || identity) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Setters

void contextSetImageQuality(Context* c, i32 quality) {
  if (quality & VG_IMAGE_QUALITY_BETTER) {
    c->imageQuality = VG_IMAGE_QUALITY_BETTER;
  } else if (quality & VG_IMAGE_QUALITY_FASTER) {
    c->imageQuality = VG_IMAGE_QUALITY_FASTER;
  } else {
    c->imageQuality = VG_IMAGE_QUALITY_NONANTIALIASED;
  }
}

void contextSetRenderingQuality(Context* c, i32 quality) { c->renderingQuality = quality; }

void contextSetStrokeLineWidth(Context* c, f32 width) {
  c->strokeLineWidth = width;
  c->strokeHalfWidth = width * 0.5f;
  c->strokeMiterReach = c->strokeHalfWidth * c->strokeMiterLimit;
  c->strokeMiterReachSq = c->strokeMiterReach * c->strokeMiterReach;
}

void contextSetStrokeMiterLimit(Context* c, f32 limit) {
  // A miter limit below 1 would cut even the shortest miter; 1 already means
  // "always bevel".
  if (limit >= 1.0f) {
    c->strokeMiterLimit = limit;
    c->strokeMiterReach = limit * c->strokeHalfWidth;
  } else {
    c->strokeMiterLimit = 1.0f;
    c->strokeMiterReach = c->strokeHalfWidth;
  }
  c->strokeMiterReachSq = c->strokeMiterReach * c->strokeMiterReach;
}

void contextSetStrokeDashPhase(Context* c, f32 phase) { c->strokeDashPhase = phase; }

i32 contextSetStrokeDashPattern(Context* c, u32 count, const f32* values) {
  if (!arrayReserveForReplace(&c->strokeDashPattern, count)) return 0;
  for (u32 k = 0; k < count; ++k) c->strokeDashPattern.items[k] = floatSanitize(values[k]);
  c->strokeDashPattern.count = count;
  return dashArrayRebuild(c);
}

i32 contextSetStrokeDashPatternInts(Context* c, u32 count, const i32* values) {
  if (!arrayReserveForReplace(&c->strokeDashPattern, count)) return 0;
  for (u32 k = 0; k < count; ++k) c->strokeDashPattern.items[k] = static_cast<f32>(values[k]);
  c->strokeDashPattern.count = count;
  return dashArrayRebuild(c);
}

i32 contextSetScissorRects(Context* c, u32 count, const f32* values) {
  if (!arrayReserveForReplace(&c->scissorRects, count)) return 0;
  for (u32 k = 0; k < count; ++k) c->scissorRects.items[k] = floatFloorToInt32(floatSanitize(values[k]));
  c->scissorRects.count = count;
  c->scissorDirty = 1;
  return 1;
}

i32 contextSetScissorRectsInts(Context* c, u32 count, const i32* values) {
  if (!arrayReserveForReplace(&c->scissorRects, count)) return 0;
  for (u32 k = 0; k < count; ++k) c->scissorRects.items[k] = values[k];
  c->scissorRects.count = count;
  c->scissorDirty = 1;
  return 1;
}

void colorTransformClamp(f32 out[8], const f32 in[8]) {
  for (int k = 0; k < 4; ++k) out[k] = clampTo(in[k], -127.0f, 127.0f);
  for (int k = 4; k < 8; ++k) out[k] = clampTo(in[k], -1.0f, 1.0f);
}

void contextSetColorTransformEnabled(Context* c, i32 on) {
  c->colorTransform = on ? 1 : 0;
  colorTransformRecompute(c);
}

void contextSetColorTransformValues(Context* c, const f32 values[8]) {
  for (int k = 0; k < 8; ++k) c->colorTransformValues[k] = floatSanitize(values[k]);
  colorTransformRecompute(c);
}

// ---------------------------------------------------------------------------
// The parameter table

namespace {

enum ParamKind : u8 {
  kParamInt,         // i32; the value must lie in one of the `accept` ranges
  kParamBool,        // i32 holding 0 or 1: any non-zero value stores 1
  kParamFloat,       // f32, any value
  kParamFloatArray,  // exactly `size` floats
  kParamIntList,     // i32 vector of any length that is a multiple of `size`
  kParamFloatList,   // f32 vector of any length that is a multiple of `size`
};

enum ParamFlags : u8 {
  kParamReadOnly = 1u << 0,     // a set is ignored without error
  kParamSignedFloat = 1u << 1,  // vgGetf converts the stored integer as signed
};

// Inclusive; the default is empty.
struct IntRange {
  i32 lo = 1;
  i32 hi = 0;
};

constexpr IntRange kAnyInt = {INT32_MIN, INT32_MAX};
constexpr IntRange kBlendStandard = {VG_BLEND_SRC, VG_BLEND_ADDITIVE};
constexpr IntRange kBlendExtension = {VG_BLEND_CLEAR_BRL, VG_BLEND_EXCLUSION_BRL};
constexpr IntRange kCapStyles = {VG_CAP_BUTT, VG_CAP_SQUARE};
constexpr IntRange kFillRules = {VG_EVEN_ODD, VG_NON_ZERO};

struct ParamInfo {
  i32 type;
  ParamKind kind;
  u8 flags = 0;
  u8 size = 1;              // array: its length; list: counts are multiples of it
  IntRange accept[2] = {};  // kParamInt: the accepted values
  // Where a scalar lives: read from the field, stored through the setter
  // when there is one (it keeps derived state in step), else into the field.
  i32 Context::*intField = nullptr;
  f32 Context::*floatField = nullptr;
  void (*setInt)(Context*, i32) = nullptr;
  void (*setFloat)(Context*, f32) = nullptr;
  // kParamFloatArray: the stored floats, and the setter if there is one
  // (given the values already sanitised).
  f32* (*floatArray)(Context*) = nullptr;
  void (*setFloatArray)(Context*, const f32*) = nullptr;
  // Lists: the stored vector and its two setters, 0 when memory runs out.
  GrowableArray<i32> Context::*intList = nullptr;
  GrowableArray<f32> Context::*floatList = nullptr;
  i32 (*setListFloats)(Context*, u32, const f32*) = nullptr;
  i32 (*setListInts)(Context*, u32, const i32*) = nullptr;
};

void paramSetBlendModes(Context* c, i32 mode) {
  c->fillBlendMode = mode;
  c->strokeBlendMode = mode;
}

void paramSetCapStyles(Context* c, i32 cap) {
  c->strokeStartCap = cap;
  c->strokeEndCap = cap;
}

constexpr ParamInfo kParams[] = {
    {.type = VG_MATRIX_MODE,
     .kind = kParamInt,
     .accept = {{VG_MATRIX_PATH_USER_TO_SURFACE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL}},
     .intField = &Context::matrixMode,
     .setInt = contextSetMatrixMode},
    {.type = VG_FILL_RULE, .kind = kParamInt, .accept = {kFillRules}, .intField = &Context::fillRule},
    {.type = VG_IMAGE_QUALITY,
     .kind = kParamInt,
     .accept = {{VG_IMAGE_QUALITY_NONANTIALIASED, VG_IMAGE_QUALITY_BETTER}},
     .intField = &Context::imageQuality,
     .setInt = contextSetImageQuality},
    {.type = VG_RENDERING_QUALITY,
     .kind = kParamInt,
     .accept = {{VG_RENDERING_QUALITY_NONANTIALIASED, VG_RENDERING_QUALITY_BETTER}},
     .intField = &Context::renderingQuality,
     .setInt = contextSetRenderingQuality},
    // Sets both blend modes; reads back the fill one.
    {.type = VG_BLEND_MODE,
     .kind = kParamInt,
     .accept = {kBlendStandard, kBlendExtension},
     .intField = &Context::fillBlendMode,
     .setInt = paramSetBlendModes},
    {.type = VG_IMAGE_MODE,
     .kind = kParamInt,
     .accept = {{VG_DRAW_IMAGE_NORMAL, VG_DRAW_IMAGE_STENCIL}},
     .intField = &Context::imageMode},
    {.type = VG_SCISSOR_RECTS,
     .kind = kParamIntList,
     .size = 4,
     .intList = &Context::scissorRects,
     .setListFloats = contextSetScissorRects,
     .setListInts = contextSetScissorRectsInts},
    {.type = VG_STROKE_LINE_WIDTH,
     .kind = kParamFloat,
     .floatField = &Context::strokeLineWidth,
     .setFloat = contextSetStrokeLineWidth},
    // Sets both caps; reads back the start one.
    {.type = VG_STROKE_CAP_STYLE,
     .kind = kParamInt,
     .accept = {kCapStyles},
     .intField = &Context::strokeStartCap,
     .setInt = paramSetCapStyles},
    {.type = VG_STROKE_JOIN_STYLE,
     .kind = kParamInt,
     .accept = {{VG_JOIN_MITER, VG_JOIN_BEVEL}},
     .intField = &Context::strokeJoinStyle},
    {.type = VG_STROKE_MITER_LIMIT,
     .kind = kParamFloat,
     .floatField = &Context::strokeMiterLimit,
     .setFloat = contextSetStrokeMiterLimit},
    {.type = VG_STROKE_DASH_PATTERN,
     .kind = kParamFloatList,
     .floatList = &Context::strokeDashPattern,
     .setListFloats = contextSetStrokeDashPattern,
     .setListInts = contextSetStrokeDashPatternInts},
    {.type = VG_STROKE_DASH_PHASE,
     .kind = kParamFloat,
     .floatField = &Context::strokeDashPhase,
     .setFloat = contextSetStrokeDashPhase},
    {.type = VG_STROKE_DASH_PHASE_RESET, .kind = kParamBool, .intField = &Context::strokeDashPhaseReset},
    // Colours are kept unclamped: drawing clamps them.
    {.type = VG_TILE_FILL_COLOR,
     .kind = kParamFloatArray,
     .size = 4,
     .floatArray = [](Context* c) -> f32* { return c->tileFillColor; }},
    {.type = VG_CLEAR_COLOR,
     .kind = kParamFloatArray,
     .size = 4,
     .floatArray = [](Context* c) -> f32* { return c->clearColor; }},
    {.type = VG_GLYPH_ORIGIN,
     .kind = kParamFloatArray,
     .size = 2,
     .floatArray = [](Context* c) -> f32* { return c->glyphOrigin; }},
    {.type = VG_MASKING, .kind = kParamBool, .intField = &Context::masking},
    {.type = VG_SCISSORING, .kind = kParamBool, .intField = &Context::scissoring},
    {.type = VG_PIXEL_LAYOUT,
     .kind = kParamInt,
     .accept = {{VG_PIXEL_LAYOUT_UNKNOWN, VG_PIXEL_LAYOUT_BGR_HORIZONTAL}},
     .intField = &Context::pixelLayout},
    {.type = VG_SCREEN_LAYOUT, .kind = kParamInt, .flags = kParamReadOnly, .intField = &Context::screenLayout},
    {.type = VG_FILTER_FORMAT_LINEAR, .kind = kParamBool, .intField = &Context::filterFormatLinear},
    {.type = VG_FILTER_FORMAT_PREMULTIPLIED, .kind = kParamBool, .intField = &Context::filterFormatPremultiplied},
    // Any bits: the filters use only the four channel bits.
    {.type = VG_FILTER_CHANNEL_MASK, .kind = kParamInt, .accept = {kAnyInt}, .intField = &Context::filterChannelMask},
    {.type = VG_MAX_SCISSOR_RECTS,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxScissorRects},
    {.type = VG_MAX_DASH_COUNT,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxDashCount},
    {.type = VG_MAX_KERNEL_SIZE,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxKernelSize},
    {.type = VG_MAX_SEPARABLE_KERNEL_SIZE,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxSeparableKernelSize},
    {.type = VG_MAX_COLOR_RAMP_STOPS,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxColorRampStops},
    {.type = VG_MAX_IMAGE_WIDTH,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxImageWidth},
    {.type = VG_MAX_IMAGE_HEIGHT,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxImageHeight},
    {.type = VG_MAX_IMAGE_PIXELS,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxImagePixels},
    {.type = VG_MAX_IMAGE_BYTES,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxImageBytes},
    {.type = VG_MAX_FLOAT, .kind = kParamFloat, .flags = kParamReadOnly, .floatField = &Context::maxFloat},
    {.type = VG_MAX_GAUSSIAN_STD_DEVIATION,
     .kind = kParamInt,
     .flags = kParamReadOnly | kParamSignedFloat,
     .intField = &Context::maxGaussianStdDeviation},
    {.type = VG_COLOR_TRANSFORM,
     .kind = kParamBool,
     .intField = &Context::colorTransform,
     .setInt = contextSetColorTransformEnabled},
    // Read back as set; drawing uses the clamped effective values.
    {.type = VG_COLOR_TRANSFORM_VALUES,
     .kind = kParamFloatArray,
     .size = 8,
     .floatArray = [](Context* c) -> f32* { return c->colorTransformValues; },
     .setFloatArray = contextSetColorTransformValues},
    {.type = VG_STROKE_BLEND_MODE_BRL,
     .kind = kParamInt,
     .accept = {kBlendStandard, kBlendExtension},
     .intField = &Context::strokeBlendMode},
    {.type = VG_FILL_BLEND_MODE_BRL,
     .kind = kParamInt,
     .accept = {kBlendStandard, kBlendExtension},
     .intField = &Context::fillBlendMode},
    {.type = VG_STROKE_START_CAP_STYLE_BRL,
     .kind = kParamInt,
     .accept = {kCapStyles},
     .intField = &Context::strokeStartCap},
    {.type = VG_STROKE_END_CAP_STYLE_BRL,
     .kind = kParamInt,
     .accept = {kCapStyles},
     .intField = &Context::strokeEndCap},
    {.type = VG_CLIP_FILL_RULE_BRL, .kind = kParamInt, .accept = {kFillRules}, .intField = &Context::clipFillRule},
    {.type = VG_CLIPPING_BRL, .kind = kParamBool, .intField = &Context::clipping},
};

constexpr u32 kParamCount = sizeof kParams / sizeof kParams[0];
constexpr i32 kParamFirst = VG_MATRIX_MODE;  // 0x1100
constexpr i32 kParamLast = VG_CLIPPING_BRL;  // 0x1195
constexpr u32 kParamSpan = kParamLast - kParamFirst + 1;
constexpr u32 kParamArrayMax = 8;  // the longest fixed-length vector

// Parameter type -> table row + 1 (0: no such parameter), for a lookup
// without a search.
struct ParamIndex {
  u8 slot[kParamSpan];
};

constexpr ParamIndex paramIndexBuild() {
  ParamIndex index{};
  for (u32 k = 0; k < kParamCount; ++k) index.slot[kParams[k].type - kParamFirst] = static_cast<u8>(k + 1);
  return index;
}

constexpr ParamIndex kParamIndex = paramIndexBuild();

constexpr bool paramIsScalar(const ParamInfo& p) {
  return p.kind == kParamInt || p.kind == kParamBool || p.kind == kParamFloat;
}

// Every row well formed: types in range and distinct, and each kind with
// the storage it reads.
constexpr bool paramTableIsValid() {
  bool seen[kParamSpan] = {};
  for (u32 k = 0; k < kParamCount; ++k) {
    const ParamInfo& p = kParams[k];
    if (p.type < kParamFirst || p.type > kParamLast || seen[p.type - kParamFirst]) return false;
    seen[p.type - kParamFirst] = true;
    switch (p.kind) {
      case kParamInt:
        if (!p.intField) return false;
        if (!(p.flags & kParamReadOnly) && p.accept[0].lo > p.accept[0].hi) return false;
        break;
      case kParamBool:
        if (!p.intField) return false;
        break;
      case kParamFloat:
        if (!p.floatField) return false;
        break;
      case kParamFloatArray:
        if (!p.floatArray || p.size == 0 || p.size > kParamArrayMax) return false;
        break;
      case kParamIntList:
        if (!p.intList || !p.setListFloats || !p.setListInts || p.size == 0) return false;
        break;
      case kParamFloatList:
        if (!p.floatList || !p.setListFloats || !p.setListInts || p.size == 0) return false;
        break;
    }
  }
  return kParamCount < 255;
}

static_assert(paramTableIsValid(), "malformed context parameter table");

const ParamInfo* paramFind(VGParamType type) {
  const u32 offset = static_cast<u32>(type) - static_cast<u32>(kParamFirst);
  if (offset >= kParamSpan) return nullptr;
  const u8 slot = kParamIndex.slot[offset];
  return slot ? &kParams[slot - 1] : nullptr;
}

const ParamInfo* paramFindScalar(VGParamType type) {
  const ParamInfo* p = paramFind(type);
  return p && paramIsScalar(*p) ? p : nullptr;
}

i32 paramAccepts(const ParamInfo* p, i32 value) {
  for (const IntRange& range : p->accept)
    if (value >= range.lo && value <= range.hi) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Scalars

void paramStoreFloat(Context* c, const ParamInfo* p, f32 value) {
  if (p->setFloat) {
    p->setFloat(c, value);
  } else {
    c->*(p->floatField) = value;
  }
}

// A scalar set from its integer form (vgSeti, vgSetiv); returns the error.
VGErrorCode paramSetInt(Context* c, const ParamInfo* p, i32 value) {
  if (p->flags & kParamReadOnly) return VG_NO_ERROR;
  if (p->kind == kParamFloat) {
    paramStoreFloat(c, p, static_cast<f32>(value));
    return VG_NO_ERROR;
  }
  if (p->kind == kParamBool) {
    value = value != 0 ? 1 : 0;
  } else if (!paramAccepts(p, value)) {
    return VG_ILLEGAL_ARGUMENT_ERROR;
  }
  if (p->setInt) {
    p->setInt(c, value);
  } else {
    c->*(p->intField) = value;
  }
  return VG_NO_ERROR;
}

// A scalar set from its float form (vgSetf, vgSetfv), the value already
// sanitised. Integer, enumerated and bool parameters take floor(value), so
// 6401.9 is VG_NON_ZERO and -0.5 is true.
VGErrorCode paramSetFloat(Context* c, const ParamInfo* p, f32 value) {
  if (p->kind != kParamFloat) return paramSetInt(c, p, floatFloorToInt32(value));
  if (!(p->flags & kParamReadOnly)) paramStoreFloat(c, p, value);
  return VG_NO_ERROR;
}

f32 paramGetFloat(Context* c, const ParamInfo* p) {
  if (p->kind == kParamFloat) return c->*(p->floatField);
  const i32 value = c->*(p->intField);
  // Only the channel mask can hold a negative value; as a float it reads as
  // the bit pattern's unsigned number.
  if (p->flags & kParamSignedFloat) return static_cast<f32>(value);
  return static_cast<f32>(static_cast<u32>(value));
}

i32 paramGetInt(Context* c, const ParamInfo* p) {
  if (p->kind == kParamFloat) return floatFloorToInt32(c->*(p->floatField));
  return c->*(p->intField);
}

// ---------------------------------------------------------------------------
// Vectors

// The stored elements of a vector parameter: floats or integers.
struct ParamElements {
  const f32* floats;
  const i32* ints;
  u32 count;
};

ParamElements paramElements(Context* c, const ParamInfo* p) {
  switch (p->kind) {
    case kParamFloatArray:
      return {p->floatArray(c), nullptr, p->size};
    case kParamIntList: {
      const GrowableArray<i32>& list = c->*(p->intList);
      return {nullptr, list.items, list.count};
    }
    case kParamFloatList: {
      const GrowableArray<f32>& list = c->*(p->floatList);
      return {list.items, nullptr, list.count};
    }
    default:
      return {nullptr, nullptr, 1};
  }
}

u32 paramVectorSize(Context* c, const ParamInfo* p) { return paramIsScalar(*p) ? 1u : paramElements(c, p).count; }

// The application's array of a vgSetfv/vgSetiv or vgGetfv/vgGetiv call, of
// VGfloat when isFloat is set, else of VGint.
struct ParamValuesIn {
  const void* data;
  int isFloat;
};

struct ParamValuesOut {
  void* data;
  int isFloat;
};

// Element k as a float: floats sanitised, integers converted.
f32 paramValueFloat(ParamValuesIn in, u32 k) {
  if (in.isFloat) return floatSanitize(static_cast<const VGfloat*>(in.data)[k]);
  return static_cast<f32>(static_cast<const VGint*>(in.data)[k]);
}

VGErrorCode paramSetVector(Context* c, VGParamType type, VGint count, ParamValuesIn in) {
  if (count < 0 || (count > 0 && !in.data) || pointerMisaligned(in.data)) return VG_ILLEGAL_ARGUMENT_ERROR;
  const ParamInfo* p = paramFind(type);
  if (!p) return VG_ILLEGAL_ARGUMENT_ERROR;
  if (p->flags & kParamReadOnly) return VG_NO_ERROR;
  const u32 n = static_cast<u32>(count);

  if (paramIsScalar(*p)) {
    if (n != 1) return VG_ILLEGAL_ARGUMENT_ERROR;
    if (in.isFloat) return paramSetFloat(c, p, paramValueFloat(in, 0));
    return paramSetInt(c, p, static_cast<const VGint*>(in.data)[0]);
  }
  if (p->kind == kParamFloatArray) {
    if (n != p->size) return VG_ILLEGAL_ARGUMENT_ERROR;
    f32 values[kParamArrayMax];
    for (u32 k = 0; k < n; ++k) values[k] = paramValueFloat(in, k);
    if (p->setFloatArray) {
      p->setFloatArray(c, values);
    } else {
      f32* stored = p->floatArray(c);
      for (u32 k = 0; k < n; ++k) stored[k] = values[k];
    }
    return VG_NO_ERROR;
  }
  // Lists of any length are converted straight into their storage, so that
  // no count the application may give needs a second buffer.
  if (n % p->size != 0) return VG_ILLEGAL_ARGUMENT_ERROR;
  const int stored = in.isFloat ? p->setListFloats(c, n, static_cast<const VGfloat*>(in.data))
                                : p->setListInts(c, n, static_cast<const VGint*>(in.data));
  return stored ? VG_NO_ERROR : VG_OUT_OF_MEMORY_ERROR;
}

VGErrorCode paramGetVector(Context* c, VGParamType type, VGint count, ParamValuesOut out) {
  if (count <= 0 || !out.data || pointerMisaligned(out.data)) return VG_ILLEGAL_ARGUMENT_ERROR;
  const ParamInfo* p = paramFind(type);
  if (!p) return VG_ILLEGAL_ARGUMENT_ERROR;
  const u32 n = static_cast<u32>(count);
  VGfloat* floats = out.isFloat ? static_cast<VGfloat*>(out.data) : nullptr;
  VGint* ints = out.isFloat ? nullptr : static_cast<VGint*>(out.data);

  if (paramIsScalar(*p)) {
    if (n != 1) return VG_ILLEGAL_ARGUMENT_ERROR;
    if (floats) {
      floats[0] = paramGetFloat(c, p);
    } else {
      ints[0] = paramGetInt(c, p);
    }
    return VG_NO_ERROR;
  }
  const ParamElements elements = paramElements(c, p);
  if (n > elements.count) return VG_ILLEGAL_ARGUMENT_ERROR;
  for (u32 k = 0; k < n; ++k) {
    if (floats) {
      floats[k] = elements.floats ? elements.floats[k] : static_cast<f32>(elements.ints[k]);
    } else {
      ints[k] = elements.floats ? floatFloorToInt32(elements.floats[k]) : elements.ints[k];
    }
  }
  return VG_NO_ERROR;
}

void paramReport(Context* c, VGErrorCode error) {
  if (error != VG_NO_ERROR) contextSetError(c, error);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

extern "C" {

VG_API_CALL void VG_API_ENTRY vgSetf(VGParamType type, VGfloat value) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return;
  const ParamInfo* p = paramFindScalar(type);
  paramReport(c, p ? paramSetFloat(c, p, floatSanitize(value)) : VG_ILLEGAL_ARGUMENT_ERROR);
}

VG_API_CALL void VG_API_ENTRY vgSeti(VGParamType type, VGint value) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return;
  const ParamInfo* p = paramFindScalar(type);
  paramReport(c, p ? paramSetInt(c, p, value) : VG_ILLEGAL_ARGUMENT_ERROR);
}

VG_API_CALL void VG_API_ENTRY vgSetfv(VGParamType type, VGint count, const VGfloat* values) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return;
  paramReport(c, paramSetVector(c, type, count, ParamValuesIn{values, 1}));
}

VG_API_CALL void VG_API_ENTRY vgSetiv(VGParamType type, VGint count, const VGint* values) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return;
  paramReport(c, paramSetVector(c, type, count, ParamValuesIn{values, 0}));
}

VG_API_CALL VGfloat VG_API_ENTRY vgGetf(VGParamType type) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return 0.0f;
  const ParamInfo* p = paramFindScalar(type);
  if (!p) {
    contextSetError(c, VG_ILLEGAL_ARGUMENT_ERROR);
    return 0.0f;
  }
  return paramGetFloat(c, p);
}

VG_API_CALL VGint VG_API_ENTRY vgGeti(VGParamType type) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return 0;
  const ParamInfo* p = paramFindScalar(type);
  if (!p) {
    contextSetError(c, VG_ILLEGAL_ARGUMENT_ERROR);
    return 0;
  }
  return paramGetInt(c, p);
}

VG_API_CALL VGint VG_API_ENTRY vgGetVectorSize(VGParamType type) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return 0;
  const ParamInfo* p = paramFind(type);
  if (!p) {
    contextSetError(c, VG_ILLEGAL_ARGUMENT_ERROR);
    return 0;
  }
  // Lists are set from a VGint count, so their length fits.
  return static_cast<VGint>(paramVectorSize(c, p));
}

VG_API_CALL void VG_API_ENTRY vgGetfv(VGParamType type, VGint count, VGfloat* values) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return;
  paramReport(c, paramGetVector(c, type, count, ParamValuesOut{values, 1}));
}

VG_API_CALL void VG_API_ENTRY vgGetiv(VGParamType type, VGint count, VGint* values) VG_API_EXIT {
  Context* c = contextCurrent();
  if (!c) return;
  paramReport(c, paramGetVector(c, type, count, ParamValuesOut{values, 0}));
}

}  // extern "C"
