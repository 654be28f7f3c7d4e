/*
 * Implements paint objects: their setters, the parameter handler the generic object-parameter
 * functions dispatch to, the context's fill and stroke paint slots, and the pool that recycles
 * paint records. Setters sanitise each float before storing it and keep a separate drawing copy of
 * each gradient's geometry, in which degenerate input is replaced by something drawable. Changes
 * that affect the colour ramp only mark the ramp tables stale. A paint is reference counted: its
 * handle's owner holds one reference, each context slot that selects it holds another, and a paint
 * retains its pattern image. Once the last reference goes, the record and its handle go back to
 * the namespace's paint pool.
 */
#include "objects/vgpaint.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/object_params.h"
#include "pixels/pixel_formats.h"

// Every reinterpret_cast between ObjectHeader* and PaintObject* in this file relies on this.
static_assert(offsetof(PaintObject, header) == 0, "the pool and the handle table reach a paint through its header");

namespace {

// Distances and radii not above this are treated as zero: such a linear or conical gradient is
// drawn along x, and such a radial gradient is drawn around its centre with a small fixed radius.
constexpr f32 kDegenerateLength = 1.1920929e-7f;  // 2^-23
// The focus is kept at most this fraction of the radius from the centre, so
// that every ray from it meets the circle once.
constexpr f32 kFocusLimit = 0.99f;  // 0x3F7D70A4
// The drawing radius given to a degenerate radial gradient, whose focus is also moved onto its
// centre.
constexpr f32 kDegenerateRadius = 0.01f;
// Upper bound of the conical repeat count used for drawing; the stored parameter keeps the value
// as it was set.
constexpr f32 kConicalRepeatsMax = 16.0f;
// Capacity reserved when the stop list is set to empty, so the stop buffer exists even with no
// stops.
constexpr u32 kEmptyStopsReserve = 2;

// sqrt(x) for x >= 0 as the reciprocal-root estimate refined once: cheap,
// about 0.2 % off at worst, and exactly 0 for 0.
f32 floatSqrtFast(f32 x) {
  if (x == 0.0f) return 0.0f;
  const f32 r = floatFromBits(0x5F3759DFu - (floatBits(x) >> 1));
  // One Newton step refines the estimate r of 1/sqrt(x), and multiplying by x turns it into
  // sqrt(x).
  return x * r * -0.5f * (x * r * r - 3.0f);
}

f32 pointDistance(f32 x0, f32 y0, f32 x1, f32 y1) {
  const f32 dx = x1 - x0;
  const f32 dy = y1 - y0;
  return floatSqrtFast(dx * dx + dy * dy);
}

// The end point a gradient along start..end is drawn with: a gradient
// without direction is drawn as one along x.
void gradientDrawEnd(f32 x0, f32 y0, f32 x1, f32 y1, f32 out[2]) {
  // The negated comparison also treats a NaN distance as degenerate. Example: start (2,3) and end
  // (2,3) give the drawing end (3,3).
  const int degenerate = !(pointDistance(x0, y0, x1, y1) > kDegenerateLength);
  out[0] = degenerate ? x0 + 1.0f : x1;
  out[1] = degenerate ? y0 : y1;
}

// Every field but the stop buffer and the tables to its initial value. The
// stop count goes to 0 and the tables count as stale, so a recycled record
// reuses its memory.
void paintSetInitialValues(PaintObject* p) {
  // The handle is 0 and the count is 1, the reference of the handle's owner; the caller registers
  // the handle afterwards.
  p->header = ObjectHeader{kObjectPaint, kObjectPaint, 0, 1};
  p->paintType = VG_PAINT_TYPE_COLOR;
  p->color[0] = p->color[1] = p->color[2] = 0.0f;
  p->color[3] = 1.0f;
  p->spreadMode = VG_COLOR_RAMP_SPREAD_PAD;
  p->rampPremultiplied = 1;
  p->stops.count = 0;
  p->stops.allocFailed = 0;
  const f32 linear[4] = {0, 0, 1, 0};
  const f32 radial[5] = {0, 0, 0, 0, 1};
  for (int k = 0; k < 4; ++k) p->linearGradient[k] = linear[k];
  for (int k = 0; k < 5; ++k) p->radialGradient[k] = radial[k];
  p->tilingMode = VG_TILE_FILL;
  // The conical gradient starts with the same (0,0) to (1,0) geometry as the linear one.
  for (int k = 0; k < 4; ++k) p->conicalGradient[k] = linear[k];
  p->conicalRepeats = 1.0f;
  p->rampInterpolation = VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL;
  p->patternImage = 0;
  p->ramps.minAlpha = 1.0f;
  p->ramps.maxAlpha = 1.0f;
  gradientRampsInvalidate(&p->ramps);
  // The drawing copies equal what the setters derive from the defaults above: the linear end (1,0)
  // is not degenerate, and a focus at the centre with radius 1 lies within the limit.
  p->drawLinearEnd[0] = 1.0f;
  p->drawLinearEnd[1] = 0.0f;
  p->drawRadialFocus[0] = p->drawRadialFocus[1] = 0.0f;
  p->drawRadialRadius = 1.0f;
  p->drawConicalEnd[0] = 1.0f;
  p->drawConicalEnd[1] = 0.0f;
  p->drawConicalRepeats = 1.0f;
}

void paintFreeTables(PaintObject* p) {
  // Frees the ramp tables and marks them stale.
  gradientRampsFree(&p->ramps);
  paintInvalidateRamps(p);
}

// Float stop values are sanitised like every other paint float; integer ones are only converted.
f32 stopValue(f32 v) { return floatSanitize(v); }
f32 stopValue(i32 v) { return static_cast<f32>(v); }

// The four colour values of a stop as stopValue gives them. Floats go four
// at a time: NaN to 0 first, then the clamps to +-FLT_MAX (the minimum and
// maximum pass every other value, -0 included, unchanged).
void stopColor(const f32* values, f32 color[4]) {
#if defined(__SSE2__)
  __m128 v = _mm_loadu_ps(values);
  // The ordered compare is all ones exactly in the lanes that are not NaN, so the and turns NaN
  // lanes into +0.
  v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
  // Infinities end up as +-FLT_MAX.
  v = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(FLT_MAX)), _mm_set1_ps(-FLT_MAX));
  _mm_storeu_ps(color, v);
#else
  for (int k = 0; k < 4; ++k) color[k] = floatSanitize(values[k]);
#endif
}
void stopColor(const i32* values, f32 color[4]) {
  for (int k = 0; k < 4; ++k) color[k] = static_cast<f32>(values[k]);
}

template <typename Value>
i32 paintSetStops(PaintObject* p, const Value* values, u32 count) {
  if (!values && count > 0) return 1;
  GrowableArray<ColorStop>* stops = &p->stops;
  // Example: 3 stops need room for 3, while setting 0 stops still reserves 2.
  const u32 needed = count > 0 ? count : kEmptyStopsReserve;
  if (stops->capacity < needed && !arrayReserveExact(stops, needed)) {
    stops->allocFailed = 0;  // reported through the result; the old stops stay
    return 0;
  }
  stops->count = count;
  // Each stop reads five values, the offset and then RGBA; stop 2 reads values[10] to values[14].
  for (u32 s = 0; s < count; ++s) {
    ColorStop* stop = &stops->items[s];
    stop->offset = stopValue(values[5 * s]);
    stopColor(values + 5 * s + 1, stop->color);
  }
  // Any stop change, even to identical values, marks the ramp tables stale.
  paintInvalidateRamps(p);
  return 1;
}

// Drops a fill or stroke slot's reference. The last one (the application
// destroyed the paint while the slot kept it drawing) returns the record and
// its handle to the pool.
void paintDropReference(Context* context, PaintObject* p) {
  if (--p->header.refCount > 0) return;
  // The pattern image is released before the record returns to the pool.
  paintSetPattern(p, 0, context);
  paintPoolFree(context, p);
}

void contextSlotReplace(Context* context, u32* slot, u32 handle) {
  // The old paint may already have been destroyed by the application; paintFromSlot still finds
  // it.
  PaintObject* old = paintFromSlot(context, *slot);
  PaintObject* next = handle ? paintFromSlot(context, handle) : nullptr;
  // Selecting the paint already in the slot changes no count. Handle 0 just empties the slot.
  if (next && next == old) return;
  // The new reference is taken first: giving the old record back may move
  // records of the pool, and `next` must not be used after that.
  if (next) next->header.refCount++;
  *slot = handle;
  if (old) paintDropReference(context, old);
}

// ---------------------------------------------------------------------------
// The paint-parameter handler of the object-parameter functions

i32 paintParamDescribe(const ObjectHeader* object, i32 type, ObjectParamInfo* info) {
  const PaintObject* p = reinterpret_cast<const PaintObject*>(object);
  switch (type) {
    case VG_PAINT_TYPE:
    case VG_PAINT_COLOR_RAMP_SPREAD_MODE:
    case VG_PAINT_PATTERN_TILING_MODE:
    case VG_PAINT_COLOR_RAMP_PREMULTIPLIED:
    case VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL:
      *info = ObjectParamInfo{0, 0, kParamUnsigned, 1, 1};
      return 1;
    case VG_PAINT_COLOR:
    case VG_PAINT_LINEAR_GRADIENT:
      *info = ObjectParamInfo{0, 1, kParamFloat, 4, 1};
      return 1;
    case VG_PAINT_RADIAL_GRADIENT:
    case VG_PAINT_CONICAL_GRADIENT_BRL:
      *info = ObjectParamInfo{0, 1, kParamFloat, 5, 1};
      return 1;
    case VG_PAINT_COLOR_RAMP_STOPS:
      *info = ObjectParamInfo{0, 1, kParamFloat, 5 * p->stops.count, 5};
      return 1;
    default:
      return 0;
  }
}

ObjectParamScalar paintParamGetScalar(const ObjectHeader* object, i32 type) {
  const PaintObject* p = reinterpret_cast<const PaintObject*>(object);
  switch (type) {
    case VG_PAINT_TYPE:
      return {p->paintType, 0.0f};
    case VG_PAINT_COLOR_RAMP_SPREAD_MODE:
      return {p->spreadMode, 0.0f};
    case VG_PAINT_PATTERN_TILING_MODE:
      return {p->tilingMode, 0.0f};
    case VG_PAINT_COLOR_RAMP_PREMULTIPLIED:
      return {p->rampPremultiplied, 0.0f};
    default:  // VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL
      return {p->rampInterpolation, 0.0f};
  }
}

f32 paintParamGetElement(const ObjectHeader* object, i32 type, u32 index) {
  const PaintObject* p = reinterpret_cast<const PaintObject*>(object);
  switch (type) {
    case VG_PAINT_COLOR:
      return p->color[index];
    case VG_PAINT_LINEAR_GRADIENT:
      return p->linearGradient[index];
    case VG_PAINT_RADIAL_GRADIENT:
      return p->radialGradient[index];
    case VG_PAINT_CONICAL_GRADIENT_BRL:
      // Element 4 of the conical vector is the repeat count, which is stored apart from the four
      // coordinates.
      return index < 4 ? p->conicalGradient[index] : p->conicalRepeats;
    default: {  // VG_PAINT_COLOR_RAMP_STOPS
      // Stops are flattened at five values each. Example: index 7 is stop 1, field 2, which is its
      // green value.
      const ColorStop& stop = p->stops.items[index / 5];
      const u32 field = index % 5;
      return field == 0 ? stop.offset : stop.color[field - 1];
    }
  }
}

i32 paintParamSetScalar(Context*, ObjectHeader* object, i32 type, i32 value) {
  PaintObject* p = reinterpret_cast<PaintObject*>(object);
  switch (type) {
    case VG_PAINT_TYPE:
      // The conical type is accepted as a case of its own, beside the range of standard paint
      // types.
      if ((value < VG_PAINT_TYPE_COLOR || value > VG_PAINT_TYPE_PATTERN) && value != VG_PAINT_TYPE_CONICAL_GRADIENT_BRL)
        return 0;
      paintSetType(p, value);
      return 1;
    case VG_PAINT_COLOR_RAMP_SPREAD_MODE:
      if (value < VG_COLOR_RAMP_SPREAD_PAD || value > VG_COLOR_RAMP_SPREAD_REFLECT) return 0;
      paintSetSpreadMode(p, value);
      return 1;
    case VG_PAINT_PATTERN_TILING_MODE:
      if (value < VG_TILE_FILL || value > VG_TILE_REFLECT) return 0;
      paintSetTilingMode(p, value);
      return 1;
    case VG_PAINT_COLOR_RAMP_PREMULTIPLIED:
      // Any non-zero value counts as true and is stored as 1.
      paintSetRampPremultiplied(p, value != 0 ? 1 : 0);
      return 1;
    case VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL:
      if (value != VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL && value != VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL) return 0;
      paintSetRampInterpolation(p, value);
      return 1;
    default:
      return 0;
  }
}

// The vector setters; `values` holds the count the describe step fixed.
i32 paintParamStoreVector(PaintObject* p, i32 type, u32 count, const f32* v) {
  switch (type) {
    case VG_PAINT_COLOR:
      paintSetColor(p, v);
      return 1;
    case VG_PAINT_LINEAR_GRADIENT:
      // Start x,y come from v[0..1] and end x,y from v[2..3].
      paintSetLinearGradient(p, v, v + 2);
      return 1;
    case VG_PAINT_RADIAL_GRADIENT:
      // Radial order: centre x,y, focus x,y, radius.
      paintSetRadialGradient(p, v, v + 2, v[4]);
      return 1;
    case VG_PAINT_CONICAL_GRADIENT_BRL:
      paintSetConicalGradient(p, v, v + 2, v[4]);
      return 1;
    default:  // VG_PAINT_COLOR_RAMP_STOPS
      // Example: count/5 turns 15 values into 3 stops.
      return paintSetStopsFloat(p, v, count / 5);
  }
}

i32 paintParamSetVectorFloat(Context*, ObjectHeader* object, i32 type, u32 count, const f32* values) {
  return paintParamStoreVector(reinterpret_cast<PaintObject*>(object), type, count, values);
}

i32 paintParamSetVectorInt(Context*, ObjectHeader* object, i32 type, u32 count, const i32* values) {
  PaintObject* p = reinterpret_cast<PaintObject*>(object);
  // Stops come in any number and are converted as they are stored; the
  // fixed-size vectors fit on the stack.
  if (type == VG_PAINT_COLOR_RAMP_STOPS) return paintSetStopsInt(p, values, count / 5);
  f32 converted[5];
  // Copies at most five values, the length of the longest fixed vector (radial and conical).
  for (u32 k = 0; k < count && k < 5; ++k) converted[k] = static_cast<f32>(values[k]);
  return paintParamStoreVector(p, type, count, converted);
}

}  // namespace

const ObjectParamHandler kPaintParamHandler = {
    paintParamDescribe,  paintParamGetScalar,      paintParamGetElement,
    paintParamSetScalar, paintParamSetVectorFloat, paintParamSetVectorInt,
};

// ---------------------------------------------------------------------------
// Setters

void paintSetType(PaintObject* p, i32 type) { p->paintType = type; }

void paintSetColor(PaintObject* p, const f32 rgba[4]) {
  for (int k = 0; k < 4; ++k) p->color[k] = floatSanitize(rgba[k]);
}

void paintSetSpreadMode(PaintObject* p, i32 mode) { p->spreadMode = mode; }

// The ramp tables go stale only when the value actually changes.
void paintSetRampPremultiplied(PaintObject* p, i32 premultiplied) {
  if (premultiplied != p->rampPremultiplied) paintInvalidateRamps(p);
  p->rampPremultiplied = premultiplied;
}

void paintSetRampInterpolation(PaintObject* p, i32 interpolation) {
  if (interpolation != p->rampInterpolation) paintInvalidateRamps(p);
  p->rampInterpolation = interpolation;
}

void paintSetTilingMode(PaintObject* p, i32 mode) { p->tilingMode = mode; }

i32 paintSetStopsFloat(PaintObject* p, const f32* values, u32 count) { return paintSetStops(p, values, count); }

i32 paintSetStopsInt(PaintObject* p, const i32* values, u32 count) { return paintSetStops(p, values, count); }

void paintSetLinearGradient(PaintObject* p, const f32 start[2], const f32 end[2]) {
  const f32 x0 = floatSanitize(start[0]), y0 = floatSanitize(start[1]);
  const f32 x1 = floatSanitize(end[0]), y1 = floatSanitize(end[1]);
  p->linearGradient[0] = x0;
  p->linearGradient[1] = y0;
  p->linearGradient[2] = x1;
  p->linearGradient[3] = y1;
  gradientDrawEnd(x0, y0, x1, y1, p->drawLinearEnd);
}

void paintSetRadialGradient(PaintObject* p, const f32 centre[2], const f32 focus[2], f32 radius) {
  const f32 cx = floatSanitize(centre[0]), cy = floatSanitize(centre[1]);
  const f32 fx = floatSanitize(focus[0]), fy = floatSanitize(focus[1]);
  const f32 r = floatSanitize(radius);
  const f32 set[5] = {cx, cy, fx, fy, r};
  for (int k = 0; k < 5; ++k) p->radialGradient[k] = set[k];
  p->drawRadialFocus[0] = fx;
  p->drawRadialFocus[1] = fy;
  p->drawRadialRadius = r;
  // A zero or negative radius lands here, and the gradient is then drawn around its centre with
  // radius 0.01.
  if (!(r > kDegenerateLength)) {
    p->drawRadialFocus[0] = cx;
    p->drawRadialFocus[1] = cy;
    p->drawRadialRadius = kDegenerateRadius;
    return;
  }
  // Example: radius 10, centre (0,0), focus (20,0): the limit is 9.9 and d is about 20, so the
  // focus is pulled to about (9.9,0), inside the circle.
  const f32 limit = kFocusLimit * r;
  const f32 d = pointDistance(cx, cy, fx, fy);
  if (d >= limit) {
    const f32 pull = limit / d;
    p->drawRadialFocus[0] = cx + (fx - cx) * pull;
    p->drawRadialFocus[1] = cy + (fy - cy) * pull;
  }
}

void paintSetConicalGradient(PaintObject* p, const f32 start[2], const f32 end[2], f32 repeats) {
  const f32 x0 = floatSanitize(start[0]), y0 = floatSanitize(start[1]);
  const f32 x1 = floatSanitize(end[0]), y1 = floatSanitize(end[1]);
  repeats = floatSanitize(repeats);
  p->conicalGradient[0] = x0;
  p->conicalGradient[1] = y0;
  p->conicalGradient[2] = x1;
  p->conicalGradient[3] = y1;
  p->conicalRepeats = repeats;
  gradientDrawEnd(x0, y0, x1, y1, p->drawConicalEnd);
  // Drawing repeats are clamped to 0..16: 20 becomes 16 and -3 becomes 0, while the stored
  // parameter keeps 20 or -3.
  p->drawConicalRepeats = repeats > kConicalRepeatsMax ? kConicalRepeatsMax : maxOf(0.0f, repeats);
}

void paintSetPattern(PaintObject* p, u32 handle, Context* context) {
  // Only a valid image handle is accepted; 0 or any other handle clears the pattern.
  ObjectHeader* next = handle ? paintImageFromHandle(context, handle) : nullptr;
  ObjectHeader* old = paintPatternImage(context, p);
  if (next && next == old) return;
  // The new image is retained before the old one is released, so the paint never holds an
  // unretained image.
  if (next) paintImageRetain(next);
  p->patternImage = next ? handle : 0;
  if (old) paintImageRelease(old, context);
}

void paintInvalidateRamps(PaintObject* p) { p->ramps.valid = 0; }

// ---------------------------------------------------------------------------
// Record life

i32 paintInit(PaintObject* p) {
  // The stop array starts empty, so paintSetInitialValues finds no buffer to keep.
  arrayClear(&p->stops);
  gradientRampsInit(&p->ramps);
  paintSetInitialValues(p);
  return 1;
}

void paintReleaseStorage(PaintObject* p) {
  paintFreeTables(p);
  arrayFree(&p->stops);
}

void paintTrimMemory(PaintObject* p, i32 shrinkOnly) {
  // A failed shrink keeps the larger buffer; nothing needs to know.
  if (p->stops.items) arrayTrimKeep(&p->stops);
  // With shrinkOnly the ramp tables stay. Otherwise they are freed and marked stale.
  if (!shrinkOnly) paintFreeTables(p);
}

i32 paintUnref(PaintObject* p, Context* context) {
  // The application's reference goes. The cleared kind makes the handle fail paint validation,
  // while slots, which look paints up by storage kind, keep drawing with it.
  p->header.objectType = kObjectNone;
  // At zero the pattern image is released; the remaining count is returned.
  if (--p->header.refCount == 0) paintSetPattern(p, 0, context);
  return p->header.refCount;
}

void contextSetPaint(Context* context, u32 handle, u32 paintModes) {
  // Stroke is replaced before fill. Handle 0 with both modes empties both slots.
  if (paintModes & VG_STROKE_PATH) contextSlotReplace(context, &context->strokePaint, handle);
  if (paintModes & VG_FILL_PATH) contextSlotReplace(context, &context->fillPaint, handle);
}

PaintObject* paintFromHandle(Context* context, u32 handle) {
  // A paint the application destroyed is rejected here even while slots still keep it.
  if (contextHandleType(context, handle) != kObjectPaint) return nullptr;
  return reinterpret_cast<PaintObject*>(namespaceLookup(context, handle));
}

PaintObject* paintOrBadHandle(Context* context, u32 handle) {
  PaintObject* paint = paintFromHandle(context, handle);
  if (!paint) contextSetError(context, VG_BAD_HANDLE_ERROR);
  return paint;
}

PaintObject* paintFromSlot(const Context* context, u32 handle) {
  if (!handle) return nullptr;
  ObjectHeader* object = namespaceLookup(context, handle);
  // The check uses the kind the record was created as, not objectType, so a destroyed paint that a
  // slot still holds is found.
  if (!object || object->storageKind != kObjectPaint) return nullptr;
  return reinterpret_cast<PaintObject*>(object);
}

i32 paintDefaultCreate(Context* context) {
  context->defaultPaint = 0;
  // The default paint is allocated outside the pool, which is why it is freed with memFree rather
  // than given back to the pool.
  PaintObject* p = memAllocOf<PaintObject>();
  if (!p) return 0;
  paintInit(p);
  const u32 handle = namespaceAddObject(context, &p->header);
  if (!handle) {
    paintReleaseStorage(p);
    memFree(p);
    return 0;
  }
  context->defaultPaint = handle;
  return 1;
}

void paintContextRelease(Context* context) {
  if (!context->objectNamespace) return;
  // Dropping both slots first may give back pool paints for which they held the last reference.
  contextSetPaint(context, 0, VG_FILL_PATH | VG_STROKE_PATH);
  const u32 handle = context->defaultPaint;
  PaintObject* p = paintFromSlot(context, handle);
  context->defaultPaint = 0;
  if (!p) return;
  // Another context of the group may have chosen this paint for a slot; it
  // goes back to its own default paint rather than keep a dead handle.
  ContextRegistry* registry = registryGet();
  for (u32 s = 0; registry->contexts && s < kMaxContexts; ++s) {
    Context* other = registry->contexts[s];
    if (!other || other == context || other->objectNamespace != context->objectNamespace) continue;
    // The slot is cleared without dropping a reference, because the default paint's record is
    // freed below whatever its count.
    if (other->fillPaint == handle) other->fillPaint = 0;
    if (other->strokePaint == handle) other->strokePaint = 0;
  }
  if (p->header.refCount > 0) paintSetPattern(p, 0, context);
  paintReleaseStorage(p);
  namespaceRemoveObject(context, handle);
  memFree(p);
}

// ---------------------------------------------------------------------------
// Pool

i32 paintPoolInit(ObjectPool<PaintObject>* pool) { return poolInit(pool); }

void paintPoolDestroy(ObjectPool<PaintObject>* pool) { poolDestroy(pool); }

void paintPoolSortFreeList(ObjectPool<PaintObject>* pool) { poolSortFreeList(pool); }

i32 paintPoolAlloc(PaintObject** out, u32* handle, Context* context) {
  ObjectPool<PaintObject>* pool = &context->objectNamespace->paintPool;
  u32 code;
  PaintObject* p = poolPopFree(pool, &code);
  // A popped record is a listed one whose arrays survived its release, so only its values need
  // resetting. A fresh record needs its arrays initialised as well.
  const int reused = p != nullptr;
  if (reused) {
    // A recycled record keeps the stop buffer and tables of its previous user.
    paintSetInitialValues(p);
  } else {
    p = poolTakeNew(pool, &code);
    if (!p) return 0;
    paintInit(p);
  }
  const u32 registered = namespaceAddObject(context, &p->header);
  if (!registered) {
    // A count of 0 marks the record as released again, as listed records and records about to be
    // dropped must be.
    p->header.refCount = 0;
    if (reused) {
      poolRestoreFree(pool, code);
    } else {
      paintReleaseStorage(p);
      // A fresh record was the last one taken, so dropping the last record undoes poolTakeNew and
      // frees the block if the record was its only one.
      poolDropLast(pool);
    }
    return 0;
  }
  *out = p;
  *handle = registered;
  return 1;
}

void paintPoolFree(Context* context, PaintObject* p) {
  ObjectNamespace* ns = context->objectNamespace;
  // A record that lies in no pool block, such as a context's default paint, is left alone here.
  namespacePoolFree(ns, &ns->paintPool, p, paintReleaseStorage);
}

// ---------------------------------------------------------------------------
// Images as the paint code sees them

ObjectHeader* paintImageFromHandle(const Context* context, u32 handle) {
  if (contextHandleType(context, handle) != kObjectImage) return nullptr;
  return namespaceLookup(context, handle);
}

ObjectHeader* paintPatternImage(const Context* context, const PaintObject* p) {
  if (!p->patternImage) return nullptr;
  // The pattern handle is looked up with no kind check; it named an image when it was set.
  return namespaceLookup(context, p->patternImage);
}

// A pattern holds the image, and through it the image's storage: see
// imageRetain.
void paintImageRetain(ObjectHeader* image) { imageRetain(reinterpret_cast<ImageObject*>(image)); }

void paintImageRelease(ObjectHeader* image, Context* context) {
  imageRelease(reinterpret_cast<ImageObject*>(image), context);
}

i32 paintImageInUse(const ObjectHeader* image) { return reinterpret_cast<const ImageObject*>(image)->inUse; }

i32 paintImageFormat(const ObjectHeader* image) { return objectFormat(image); }

i32 paintImageAllowedQuality(const ObjectHeader* image) {
  return static_cast<i32>(reinterpret_cast<const ImageObject*>(image)->allowedQuality);
}

i32 paintImageIsOpaque(const ObjectHeader* image) { return imageIsOpaque(reinterpret_cast<const ImageObject*>(image)); }

// ---------------------------------------------------------------------------
// Entry points
