// The life of a namespace with its pools of paths and paints, and its
// upkeep: the periodic sort of the free handles and the compaction of the
// handle table, the pools and every cache a context keeps.
#include "objects/namespace_life.h"

#include "objects/registry.h"
#include "objects/vgnamespace.h"
#include "backend/stroke.h"
#include "objects/vgnamespace.h"
#include "raster/rasterizer.h"
#include "objects/vgcontext.h"
#include "objects/vgfont.h"
#include "objects/vgimage.h"
#include "objects/vgmasklayer.h"
#include "objects/vgpaint.h"
#include "objects/vgpath.h"
#include "utils/sort.h"

namespace {

constexpr u32 kHandleTableInitialCapacity = 64;
constexpr u32 kFreeHandlesInitialCapacity = 64;

// 1 when the record lives in one of the namespace's pools, which free their
// records block by block.
i32 namespaceObjectIsPooled(const ObjectNamespace* ns, const ObjectHeader* object) {
  u32 code;
  switch (object->storageKind) {
    case kObjectPath:
      return poolFindCode(&ns->pathPool, reinterpret_cast<const PathObject*>(object), &code);
    case kObjectPaint:
      return poolFindCode(&ns->paintPool, reinterpret_cast<const PaintObject*>(object), &code);
    default:
      return 0;
  }
}

// Frees every object still registered when the namespace goes. Images,
// mask layers and fonts free their storage first. Pooled records
// are not freed one by one: the storage of every used record of a
// pool, live or released, is released here and the blocks go with the pool.
void namespaceDestroyObjects(ObjectNamespace* ns) {
  imageNamespaceTeardown(ns);
  for (u32 slot = 1; slot < ns->handleTable.count; ++slot) {
    ObjectHeader* object = ns->handleTable.items[slot];
    if (!object) continue;
    ns->handleTable.items[slot] = nullptr;
    if (object->storageKind == kObjectMaskLayer) maskLayerReleaseStorage(reinterpret_cast<ImageObject*>(object));
    if (object->storageKind == kObjectFont) fontReleaseStorage(reinterpret_cast<FontObject*>(object));
    if (!namespaceObjectIsPooled(ns, object)) memFree(object);
  }
  poolForEachUsed(&ns->pathPool, pathReleaseStorage);
  poolForEachUsed(&ns->paintPool, paintReleaseStorage);
}

void sortFreeHandles(ObjectNamespace* ns) { sortUIntsDescending(ns->freeHandles.items, ns->freeHandles.count); }

// Gives back a run of free slots at the top of the handle table. The table
// count is cut before the storage is shrunk, so a failed shrink leaves a
// larger block but never slots that are neither in use nor free.
void compactHandleTable(ObjectNamespace* ns) {
  GrowableArray<u32>* freeList = &ns->freeHandles;
  GrowableArray<ObjectHeader*>* table = &ns->handleTable;
  if (freeList->count == 0) return;
  u32 lastSlot = table->count - 1;
  if (handleSlot(freeList->items[0]) != lastSlot) {
    if (table->capacity > table->count) arrayShrinkTo(table, table->count);
    return;
  }
  if (freeList->count < 2) return;
  u32 run = 1;
  while (run < freeList->count && handleSlot(freeList->items[run]) == lastSlot - run) ++run;
  if (run < kHandleTableTrimRun) return;

  u32 remaining = freeList->count - run;
  for (u32 i = 0; i < remaining; ++i) freeList->items[i] = freeList->items[run + i];
  freeList->count = remaining;
  if (freeList->capacity > remaining + kFreeHandlesInitialCapacity)
    arrayShrinkTo(freeList, remaining + kFreeHandlesInitialCapacity);

  u32 lowestSlot = lastSlot - run + 1;
  table->count = lowestSlot;
  if (lowestSlot < table->capacity) arrayShrinkTo(table, lowestSlot);
}

}  // namespace

ObjectNamespace* namespaceCreate(u32 shareGroupId) {
  ObjectNamespace* ns = memAllocOf<ObjectNamespace>();
  if (!ns) return nullptr;
  *ns = ObjectNamespace{};
  if (!arrayCreate(&ns->handleTable, kHandleTableInitialCapacity) ||
      !arrayCreate(&ns->freeHandles, kFreeHandlesInitialCapacity) || !pathPoolInit(&ns->pathPool) ||
      !paintPoolInit(&ns->paintPool)) {
    pathPoolDestroy(&ns->pathPool);
    arrayFree(&ns->handleTable);
    arrayFree(&ns->freeHandles);
    memFree(ns);
    return nullptr;
  }
  ns->handleTable.items[0] = nullptr;  // slot 0 is VG_INVALID_HANDLE
  ns->handleTable.count = 1;
  ns->compactCountdown = kCompactInterval;
  ns->sortCountdown = kSortInterval;
  ns->users = 1;
  ns->shareGroupId = shareGroupId;
  return ns;
}

void namespaceDestroy(ObjectNamespace* ns) {
  namespaceDestroyObjects(ns);
  pathPoolDestroy(&ns->pathPool);
  paintPoolDestroy(&ns->paintPool);
  arrayFree(&ns->handleTable);
  arrayFree(&ns->freeHandles);
  memFree(ns);
}

void namespaceDropUser(ObjectNamespace* ns) {
  if (--ns->users > 0) return;
  registryGet()->liveShareGroups &= ~(u64{1} << ns->shareGroupId);
  namespaceDestroy(ns);
}

void contextTick(Context* context) {
  ObjectNamespace* ns = context->objectNamespace;
  if (--ns->compactCountdown == 0) {
    sortFreeHandles(ns);
    ns->sortCountdown = kSortInterval;
    contextCompact(context, kCompactPeriodic);
    ns->compactCountdown = kCompactInterval;
  }
  if (--ns->sortCountdown == 0) {
    sortFreeHandles(ns);
    ns->sortCountdown = kSortInterval;
  }
}

void contextCompact(Context* context, i32 mode) {
  arrayTrimKeep(&context->scissorRects);
  arrayTrimKeep(&context->scissorList);
  arrayTrimKeep(&context->strokeDashPattern);
  arrayTrimKeep(&context->dashPattern);
  strokeScratchTrim(&context->strokeScratch);
  pathScratchTrim(&context->pathScratch);
  if (context->rasterizer) rasterizerTrimMemory(context->rasterizer, mode);
  ObjectNamespace* ns = context->objectNamespace;
  compactHandleTable(ns);

  // The pools: move live records down into released ones and free the
  // emptied tail blocks, then trim every record. The periodic trim keeps the
  // caches (shrunk to their contents); the recovery drops them.
  const i32 keepCaches = mode == kCompactPeriodic;
  namespacePoolCompact(ns, &ns->pathPool, pathReleaseStorage);
  poolForEachUsed(&ns->pathPool, [keepCaches](PathObject* path) { pathTrimMemory(path, keepCaches); });
  namespacePoolCompact(ns, &ns->paintPool, paintReleaseStorage);
  poolForEachUsed(&ns->paintPool, [keepCaches](PaintObject* paint) { paintTrimMemory(paint, keepCaches); });
}
