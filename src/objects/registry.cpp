/*
 * Holds the one process-wide registry of contexts and surfaces and answers lookups against it.
 * registryEnsure builds the context slot array and surface list on demand, registryFreeIfEmpty
 * tears them down once no context or surface remains, and every lookup fails while the registry is
 * not initialised. A context pointer is dereferenced only after it has been found among the slots.
 */
#include "objects/registry.h"

#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"

namespace {
ContextRegistry gRegistry;  // zero at process start
}

ContextRegistry* registryGet() { return &gRegistry; }

// Succeeds only when both a current context and a current surface exist; both outputs are written
// either way.
i32 contextGetCurrent(Context** context, DrawingSurface** surface) {
  if (gRegistry.initialised && gRegistry.currentContext && gRegistry.currentSurface) {
    *context = gRegistry.currentContext;
    *surface = gRegistry.currentSurface;
    return 1;
  }
  *context = nullptr;
  *surface = nullptr;
  return 0;
}

Context* contextCurrent() {
  return gRegistry.initialised && gRegistry.currentSurface ? gRegistry.currentContext : nullptr;
}

i32 registryEnsure() {
  if (gRegistry.initialised) return 1;
  Context** slots = memAllocOf<Context*>(kMaxContexts);
  if (!slots) return 0;
  for (u32 i = 0; i < kMaxContexts; ++i) slots[i] = nullptr;
  if (!arrayCreate(&gRegistry.surfaces, 1)) {
    memFree(slots);
    arrayClear(&gRegistry.surfaces);
    return 0;
  }
  gRegistry.contexts = slots;
  gRegistry.contextCount = 0;
  gRegistry.initialised = 1;
  return 1;
}

void registryFreeIfEmpty() {
  // The registry is kept while any context or any surface is still alive.
  if (!gRegistry.initialised || gRegistry.contextCount != 0 || gRegistry.surfaces.count != 0) return;
  memFree(gRegistry.contexts);
  arrayFree(&gRegistry.surfaces);
  registryInit();
}

void registryInit() { gRegistry = ContextRegistry{}; }

i32 registryFindContext(const Context* context, u32 validTag) {
  if (!gRegistry.initialised || !context) return -1;
  for (u32 i = 0; i < kMaxContexts; ++i)
    if (gRegistry.contexts[i] == context) return context->validTag == validTag ? static_cast<i32>(i) : -1;
  return -1;
}

i32 registryFindSurface(const DrawingSurface* surface) {
  if (!gRegistry.initialised || !surface) return -1;
  for (u32 i = 0; i < gRegistry.surfaces.count; ++i)
    if (gRegistry.surfaces.items[i] == surface) return static_cast<i32>(i);
  return -1;
}

i32 globalsInit() { return 1; }

i32 globalsWordBits() { return static_cast<i32>(sizeof(void*) * 8); }
