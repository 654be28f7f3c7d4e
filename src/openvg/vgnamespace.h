// Object namespaces: the handle table, the free-handle list and the object
// pools that the contexts of one share group have in common, and the
// periodic maintenance that keeps them small.
#pragma once

#include "utils/growable_array.h"

struct Context;

// Object kinds, as stored in ObjectHeader::objectType and storageKind.
enum ObjectKind : u16 {
  kObjectNone = 0,  // destroyed by the application, still referenced
  kObjectPath = 1,
  kObjectImage = 2,
  kObjectPaint = 3,
  kObjectMaskLayer = 4,
  kObjectFont = 5,
};

// The common head of every object record.
struct ObjectHeader {
  u16 objectType;   // cleared when destroyed while still referenced
  u16 storageKind;  // the kind it was created as, kept until it is freed
  u32 handle;       // 0 once the handle was given back
  i32 refCount;
};

// Paths and images carry their format right after the header; -1 marks a
// record that is not (or no longer) a valid object of its kind.
struct FormattedObjectHeader {
  ObjectHeader header;
  i32 format;
};

// Mask layers are images of format VG_A_8.
constexpr i32 kMaskLayerFormat = 11;

inline i32 objectFormat(const ObjectHeader* object) {
  return reinterpret_cast<const FormattedObjectHeader*>(object)->format;
}

constexpr u32 kHandleSlotBits = 26;
constexpr u32 kHandleSlotMask = (1u << kHandleSlotBits) - 1;
constexpr i32 kCompactInterval = 6400;
constexpr i32 kSortInterval = 64;
// A run of free slots at the top of the handle table is given back only when
// it is at least this long.
constexpr u32 kHandleTableTrimRun = 64;

struct ObjectNamespace {
  GrowableArray<ObjectHeader*> handleTable;  // by slot; entry 0 is always null
  i32 compactCountdown;
  GrowableArray<u32> freeHandles;  // sorted descending at times, taken from the end
  i32 sortCountdown;
  i32 users;  // contexts of the share group and surfaces made from its images
  u32 shareGroupId;
};

inline u32 handleSlot(u32 handle) { return handle & kHandleSlotMask; }
inline u32 handleShareGroup(u32 handle) { return handle >> kHandleSlotBits; }

// A new namespace for share group `shareGroupId`, with one user; null when
// out of memory.
ObjectNamespace* namespaceCreate(u32 shareGroupId);
// Destroys the objects still in the namespace, then the namespace itself.
void namespaceDestroy(ObjectNamespace* ns);

// Registers an object; returns its new handle, or 0 when the table is full
// or cannot grow (nothing is stored then).
u32 namespaceAddObject(Context* context, ObjectHeader* object);
// Gives the handle back and returns the object it designated.
ObjectHeader* namespaceRemoveObject(Context* context, u32 handle);
// The object of a handle of the context's group, or null (no kind check).
ObjectHeader* namespaceLookup(const Context* context, u32 handle);

// The kind (1 to 5) of a valid handle in the context, or 0.
i32 contextHandleType(const Context* context, u32 handle);

// Counts one object creation, destruction or draw; runs the periodic sort
// and compaction.
void contextTick(Context* context);

enum CompactMode : i32 {
  kCompactPeriodic = 0,  // trim spare room, keep caches
  kCompactRecovery = 1,  // after an allocation failure: drop every cache
};
void contextCompact(Context* context, i32 mode);
