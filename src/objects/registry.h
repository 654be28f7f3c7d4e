// The process-wide registry of contexts and surfaces, and the current pair.
// The library takes no locks: callers serialise their calls.
#pragma once

#include "utils/growable_array.h"

struct Context;
struct DrawingSurface;

constexpr u32 kMaxContexts = 64;

struct ContextRegistry {
  Context* currentContext;
  DrawingSurface* currentSurface;
  Context** contexts;  // kMaxContexts slots; a context sits in its registrySlot
  u32 contextCount;
  GrowableArray<DrawingSurface*> surfaces;  // creation order
  i32 initialised;
  // Share-group numbers carried by live object namespaces (bit n = number n).
  // A number stays taken until its namespace is gone, so handles of one
  // namespace can never validate in another.
  u64 liveShareGroups;
};

ContextRegistry* registryGet();

// Writes the current context and surface; both null unless both are set.
// Returns 1 when a pair is current.
i32 contextGetCurrent(Context** context, DrawingSurface** surface);
// The current context while a context and a surface are current, else null:
// the first step of the entry points that need no more than the context.
Context* contextCurrent();

i32 registryEnsure();
void registryFreeIfEmpty();
void registryInit();

// The registry slot of a context with the given validity tag, or -1.
i32 registryFindContext(const Context* context, u32 validTag);
// The index of a surface in the registry's list, or -1.
i32 registryFindSurface(const DrawingSurface* surface);

i32 globalsInit();
i32 globalsWordBits();
