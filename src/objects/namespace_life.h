// The life of a namespace with its pools, and the periodic upkeep of the
// namespace and of a context's caches.
#pragma once

#include "utils/numeric.h"

struct Context;
struct ObjectNamespace;

// A new namespace for share group `shareGroupId`, with one user; null when
// out of memory.
ObjectNamespace* namespaceCreate(u32 shareGroupId);
// Destroys the objects still in the namespace, then the namespace itself.
void namespaceDestroy(ObjectNamespace* ns);
// Drops one user; the last one destroys the namespace and frees its
// share-group number.
void namespaceDropUser(ObjectNamespace* ns);

// Counts one object creation, destruction or draw; runs the periodic sort
// and compaction.
void contextTick(Context* context);

enum CompactMode : i32 {
  kCompactPeriodic = 0,  // trim spare room, keep caches
  kCompactRecovery = 1,  // after an allocation failure: drop every cache
};
void contextCompact(Context* context, i32 mode);
