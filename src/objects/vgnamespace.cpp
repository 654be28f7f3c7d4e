/*
 * Hands out, resolves and takes back the object handles of a share group's namespace. A handle
 * packs the handle-table slot in its low 26 bits and the context's share-group id above them. A
 * new handle reuses the most recently freed one before the table grows by one entry. Lookup
 * rejects slot 0, slots past the table and handles of another group. The type check then confirms
 * the object's kind and, for paths, images and mask layers, its format.
 */
#include "objects/vgnamespace.h"

#include "objects/vgcontext.h"

u32 namespaceAddObject(Context* context, ObjectHeader* object) {
  ObjectNamespace* ns = context->objectNamespace;
  u32 handle;
  if (ns->freeHandles.count > 0) {
    // A reused handle keeps the share-group bits it was made with.
    handle = ns->freeHandles.items[--ns->freeHandles.count];
  } else {
    u32 slot = ns->handleTable.count;
    // The slot must fit below the share-group bits of the handle.
    if (slot > kHandleSlotMask) return 0;
    if (!arrayAppend(&ns->handleTable, static_cast<ObjectHeader*>(nullptr))) {
      ns->handleTable.allocFailed = 0;
      return 0;
    }
    handle = slot | (context->shareGroupId << kHandleSlotBits);
  }
  ns->handleTable.items[handleSlot(handle)] = object;
  object->handle = handle;
  return handle;
}

ObjectHeader* namespaceRemoveObject(Context* context, u32 handle) {
  return namespaceRemoveObjectFrom(context->objectNamespace, handle);
}

ObjectHeader* namespaceRemoveObjectFrom(ObjectNamespace* ns, u32 handle) {
  u32 slot = handleSlot(handle);
  ObjectHeader* object = ns->handleTable.items[slot];
  ns->handleTable.items[slot] = nullptr;
  // When the list cannot grow the slot is simply never reused.
  if (!arrayAppend(&ns->freeHandles, handle)) ns->freeHandles.allocFailed = 0;
  // With the handle cleared, namespaceRepointObject no longer touches this slot if the pool later
  // moves the record.
  if (object) object->handle = 0;
  return object;
}

ObjectHeader* namespaceLookup(const Context* context, u32 handle) {
  const ObjectNamespace* ns = context->objectNamespace;
  u32 slot = handleSlot(handle);
  // Example: with a table of count 5, slots 5 and up are rejected, and slot 0 never yields an
  // object.
  if (slot == 0 || slot >= ns->handleTable.count) return nullptr;
  if (handleShareGroup(handle) != context->shareGroupId) return nullptr;
  return ns->handleTable.items[slot];
}

i32 contextHandleType(const Context* context, u32 handle) { return objectHandleType(namespaceLookup(context, handle)); }

i32 objectHandleType(const ObjectHeader* object) {
  if (!object) return 0;
  switch (object->objectType) {
    case kObjectPath:
    case kObjectImage:
      // A path or image whose format was set to -1 counts as no object at all.
      return objectFormat(object) != -1 ? object->objectType : 0;
    case kObjectMaskLayer:
      return objectFormat(object) == kMaskLayerFormat ? kObjectMaskLayer : 0;
    case kObjectPaint:
    case kObjectFont:
      return object->objectType;
    default:
      return 0;
  }
}
