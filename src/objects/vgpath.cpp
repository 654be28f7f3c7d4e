/*
 * Keeps path records: their creation and recycling in the namespace's path pool, their command,
 * coordinate and segment arrays, and the per-path flatten slots and fill cache that hold derived
 * geometry. pathPoolAlloc either reuses a released record, arrays and all, or initialises a new
 * one, then registers it under a handle; pathRelease hands the record back to the pool when its
 * last reference goes. Edits call pathInvalidateDerived. The flags word records which slots were
 * handed out since the last cache reset, so pathCacheClear resets only those. Path parameters
 * reach the object-parameter functions through kPathParamHandler as read-only scalars.
 */
#include "objects/vgpath.h"

#include <cstddef>

#include <VG/openvg.h>

#include "backend/stroke.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/object_params.h"

static_assert(offsetof(PathObject, header) == 0, "the pool and the handle table reach a path through its header");
static_assert(offsetof(PathObject, format) == offsetof(FormattedObjectHeader, format),
              "handle validation reads the format right after the header");

namespace {

// Marks a slot's cached range as covering nothing; flattenSlotReset writes it to both ends.
constexpr f32 kSlotRangeEmpty = -1.0f;

// Applies `f` to every array of a slot: the one list to extend when a slot
// gains an array.
template <typename F>
void flattenSlotForEachArray(FlattenCacheSlot* slot, F f) {
  f(slot->points);
  f(slot->contourCounts);
  f(slot->contourClosed);
  f(slot->segmentRuns);
  f(slot->strokePoints);
  f(slot->strokeCounts);
}

void flattenSlotClear(FlattenCacheSlot* slot) {
  flattenSlotForEachArray(slot, [](auto& array) { arrayClear(&array); });
}

void flattenSlotFree(FlattenCacheSlot* slot) {
  flattenSlotForEachArray(slot, [](auto& array) { arrayFree(&array); });
}

// Gives back the memory of an emptied slot, keeping one element per array.
void flattenSlotRelease(FlattenCacheSlot* slot) {
  flattenSlotForEachArray(slot, [](auto& array) { arrayTrimEmpty(&array); });
}

void flattenSlotShrink(FlattenCacheSlot* slot) {
  flattenSlotForEachArray(slot, [](auto& array) { arrayTrimKeep(&array); });
}

}  // namespace

// Empties a slot but keeps its memory: counts go to 0, the range becomes empty and the stroke key
// is reset.
void flattenSlotReset(FlattenCacheSlot* slot) {
  slot->rangeLo = kSlotRangeEmpty;
  slot->rangeHi = kSlotRangeEmpty;
  flattenSlotForEachArray(slot, [](auto& array) { array.count = 0; });
  strokeKeyReset(&slot->strokeKey);
}

namespace {

void pathCacheReset(PathObject* path) {
  for (FlattenCacheSlot& slot : path->flattenSlots) flattenSlotReset(&slot);
  pathFillCacheReset(&path->fillCache);
}

// The state every new or recycled path starts from, apart from its arrays.
void pathSetCreated(PathObject* path, i32 format, i32 datatype, u32 capabilities, f32 scale, f32 bias) {
  // The flags start as kPathCachesReset, so a pathCacheClear without release before any slot is
  // taken only drops the flatten-valid bit.
  path->header = ObjectHeader{kObjectPath, kObjectPath, 0, 1};
  path->format = format;
  path->datatype = datatype;
  path->scale = scale;
  path->bias = bias;
  // Capability bits outside kPathCapabilityMask are dropped.
  path->capabilities = capabilities & kPathCapabilityMask;
  path->commands.count = 0;
  path->coords.count = 0;
  path->segments.count = 0;
  path->numCoords = 0;
  for (f32& b : path->bounds) b = 0.0f;
  pathCacheReset(path);
  path->fillCache.replays = 0;
  path->flags = kPathCachesReset;
  path->editCount = 0;
}

// The path-parameter handler of the object-parameter functions: every path
// parameter is a read-only scalar.
i32 pathParamDescribe(const ObjectHeader*, i32 type, ObjectParamInfo* info) {
  i32 valueType;
  switch (type) {
    case VG_PATH_FORMAT:
    case VG_PATH_NUM_COORDS:
      valueType = kParamSigned;
      break;
    case VG_PATH_DATATYPE:
    case VG_PATH_NUM_SEGMENTS:
      valueType = kParamUnsigned;
      break;
    case VG_PATH_SCALE:
    case VG_PATH_BIAS:
      valueType = kParamFloat;
      break;
    default:
      // Any other parameter type is refused here, which is what lets pathParamGetScalar treat its
      // default case as VG_PATH_NUM_COORDS.
      return 0;
  }
  *info = ObjectParamInfo{1, 0, valueType, 1, 1};
  return 1;
}

ObjectParamScalar pathParamGetScalar(const ObjectHeader* object, i32 type) {
  const PathObject* path = reinterpret_cast<const PathObject*>(object);
  switch (type) {
    case VG_PATH_FORMAT:
      return {path->format, 0.0f};
    case VG_PATH_DATATYPE:
      return {path->datatype, 0.0f};
    case VG_PATH_SCALE:
      return {0, path->scale};
    case VG_PATH_BIAS:
      return {0, path->bias};
    case VG_PATH_NUM_SEGMENTS:
      return {static_cast<i32>(path->segments.count), 0.0f};
    default:  // VG_PATH_NUM_COORDS
      return {static_cast<i32>(pathGetNumCoords(path)), 0.0f};
  }
}

}  // namespace

// Only the describe and scalar-get handlers are given; the other four entries are null.
const ObjectParamHandler kPathParamHandler = {
    pathParamDescribe, pathParamGetScalar, nullptr, nullptr, nullptr, nullptr,
};

i32 pathInit(PathObject* path, i32 format, i32 datatype, i32 segmentCapacityHint, i32 coordCapacityHint,
             u32 capabilities, f32 scale, f32 bias) {
  // Every array, caches included, is cleared before the first create, so the failure path below
  // frees each array from the same starting state, whichever create failed.
  arrayClear(&path->commands);
  arrayClear(&path->coords);
  arrayClear(&path->segments);
  for (FlattenCacheSlot& slot : path->flattenSlots) flattenSlotClear(&slot);
  pathFillCacheClearArrays(&path->fillCache);

  // A hint of 0 or below still allocates room: 1 segment and 2 coordinates. For example, hints of
  // -5 and 0 give capacities 1 and 2.
  const u32 segmentHint = segmentCapacityHint > 0 ? static_cast<u32>(segmentCapacityHint) : 1u;
  const u32 coordHint = coordCapacityHint > 0 ? static_cast<u32>(coordCapacityHint) : 2u;
  // The byte sizes are checked by the allocation layer: a hint too large to
  // be addressed fails like any other allocation, never with a short buffer.
  const int allocated = arrayCreate(&path->commands, segmentHint) && arrayCreate(&path->segments, segmentHint) &&
                        arrayCreate(&path->coords, coordHint);
  pathSetCreated(path, format, datatype, capabilities, scale, bias);
  if (!allocated) {
    pathFreeArrays(path);
    return 0;
  }
  return 1;
}

void pathFreeArrays(PathObject* path) {
  arrayFree(&path->commands);
  arrayFree(&path->coords);
  arrayFree(&path->segments);
  for (FlattenCacheSlot& slot : path->flattenSlots) flattenSlotFree(&slot);
  pathFillCacheFree(&path->fillCache);
}

void pathReleaseStorage(PathObject* path) {
  pathFreeArrays(path);
  path->numCoords = 0;
}

// With keepCaches 0 the cache arrays go down to one element each and are reset; otherwise they
// only shrink to what they hold.
void pathTrimMemory(PathObject* path, i32 keepCaches) {
  arrayTrimKeep(&path->commands);
  arrayTrimKeep(&path->coords);
  arrayTrimKeep(&path->segments);
  if (!keepCaches) {
    pathCacheClear(path, 1);
    return;
  }
  for (FlattenCacheSlot& slot : path->flattenSlots) flattenSlotShrink(&slot);
  pathFillCacheShrink(&path->fillCache);
}

// The fill cache goes with the flatten slots: reset, and with `release`
// shrunk to a single element.
void pathCacheClear(PathObject* path, i32 release) {
  // If nothing has been handed out since the last reset, only the flatten-valid bit needs
  // clearing.
  if (!release && (path->flags & kPathCachesReset)) {
    path->flags &= ~kPathFlattenValid;
    return;
  }
  if (release) {
    for (FlattenCacheSlot& slot : path->flattenSlots) {
      flattenSlotRelease(&slot);
      flattenSlotReset(&slot);
    }
    pathFillCacheRelease(&path->fillCache);
  } else {
    // Only the slots handed out since the last reset can differ from it.
    for (u32 i = 0; i < kFlattenSlotCount; ++i) {
      // Slot i is marked taken by bit kPathSlotTakenShift + i. With slot 2 taken and slots 0 and 1
      // not, only slot 2 is reset.
      if (path->flags & (1u << (kPathSlotTakenShift + i))) flattenSlotReset(&path->flattenSlots[i]);
    }
    pathFillCacheReset(&path->fillCache);
  }
  path->flags = (path->flags & ~(kPathFlattenValid | kPathSlotsTaken)) | kPathCachesReset;
}

void pathInvalidateDerived(PathObject* path) {
  // The fill cache is reset only when the caches are not already in their reset state.
  if (!(path->flags & kPathCachesReset)) pathFillCacheReset(&path->fillCache);
  path->flags &= ~(kPathFlattenValid | kPathBoundsValid);
  // editCount rises on every edit, so a count recorded before an edit no longer matches after it.
  path->editCount++;
}

u32 pathGetNumCoords(const PathObject* path) { return path->numCoords; }

PathObject* pathFromHandle(Context* context, u32 handle) {
  // A path as objectHandleType judges one, without the call.
  ObjectHeader* object = namespaceLookup(context, handle);
  // A path whose format reads -1 does not validate, even though its type and handle do.
  if (!object || object->objectType != kObjectPath || objectFormat(object) == -1) return nullptr;
  return reinterpret_cast<PathObject*>(object);
}

PathObject* pathOrBadHandle(Context* context, u32 handle) {
  PathObject* path = pathFromHandle(context, handle);
  // The error is recorded here, so callers only check for null.
  if (!path) contextSetError(context, VG_BAD_HANDLE_ERROR);
  return path;
}

PathObject* pathWithCapability(Context* context, u32 handle, u32 capability) {
  PathObject* path = pathOrBadHandle(context, handle);
  if (!path) return nullptr;
  // A bad handle takes precedence: the capability is checked only once the path has validated, so
  // each call records at most one error.
  if (!(path->capabilities & capability)) {
    contextSetError(context, VG_PATH_CAPABILITY_ERROR);
    return nullptr;
  }
  return path;
}

i32 pathPoolInit(ObjectPool<PathObject>* pool) { return poolInit(pool); }

void pathPoolDestroy(ObjectPool<PathObject>* pool) { poolDestroy(pool); }

void pathPoolSortFreeList(ObjectPool<PathObject>* pool) { poolSortFreeList(pool); }

i32 pathPoolAlloc(PathObject** out, u32* handle, i32 format, i32 datatype, i32 segmentCapacityHint,
                  i32 coordCapacityHint, f32 scale, f32 bias, u32 capabilities, Context* context) {
  ObjectPool<PathObject>* pool = &context->objectNamespace->pathPool;
  u32 code;
  PathObject* path = poolPopFree(pool, &code);
  // A reused record ignores both capacity hints and keeps the arrays and sizes of its previous
  // user.
  const int reused = path != nullptr;
  if (reused) {
    // A recycled record keeps the arrays of its previous user.
    pathSetCreated(path, format, datatype, capabilities, scale, bias);
  } else {
    path = poolTakeNew(pool, &code);
    if (!path) return 0;
    if (!pathInit(path, format, datatype, segmentCapacityHint, coordCapacityHint, capabilities, scale, bias)) {
      // The new record is handed back, so the pool is as it was.
      poolDropLast(pool);
      return 0;
    }
  }
  const u32 registered = namespaceAddObject(context, &path->header);
  if (!registered) {
    // The record is unwound before it is returned, so the pool ends up as it was. A reused record
    // goes back onto the free list under its code. A new record frees its arrays and is dropped
    // from the end of the pool.
    path->header.refCount = 0;
    if (reused) {
      poolRestoreFree(pool, code);
    } else {
      pathReleaseStorage(path);
      poolDropLast(pool);
    }
    return 0;
  }
  *out = path;
  *handle = registered;
  return 1;
}

void pathPoolFree(ObjectNamespace* ns, PathObject* path) {
  // pathReleaseStorage is the callback that frees the record's arrays as it goes back to the pool.
  namespacePoolFree(ns, &ns->pathPool, path, pathReleaseStorage);
}

void pathRelease(ObjectNamespace* ns, PathObject* path) {
  // The record goes back to the pool only on the decrement that reaches 0; earlier releases only
  // lower the count.
  if (--path->header.refCount == 0) pathPoolFree(ns, path);
}
