// Drawing surfaces as the registry knows them: creation, references,
// resizing, destruction and the binding of a context and a surface.
#include "objects/vgsurface.h"

#include <cstring>

#include <VG/openvg.h>

#include "backend/drawing_surface.h"
#include "objects/context_create.h"
#include "objects/registry.h"
#include "objects/vgcliplayers.h"
#include "objects/vgcontext.h"

namespace {

constexpr u8 kMaskOpaque = 255;

// Unlinks a surface whose last reference went and frees it.
void drawingSurfaceFree(ContextRegistry* registry, DrawingSurface* surface) {
  i32 index = registryFindSurface(surface);
  if (index >= 0) {
    GrowableArray<DrawingSurface*>* list = &registry->surfaces;
    for (u32 i = static_cast<u32>(index) + 1; i < list->count; ++i) list->items[i - 1] = list->items[i];
    list->count--;
  }
  drawingSurfaceDestroy(surface);
  memFree(surface);
}

// Drops a reference on a context; frees it with the last one.
void contextDropReference(ContextRegistry* registry, Context* context) {
  if (--context->refCount > 0) return;
  registry->contexts[context->registrySlot] = nullptr;
  registry->contextCount--;
  contextDestroy(context);
  memFree(context);
}

i32 surfaceIsLive(const DrawingSurface* surface) {
  return registryFindSurface(surface) >= 0 && surface->validTag == kSurfaceValidTag;
}

void drawingSurfaceFreeArrays(DrawingSurface* s) {
  // Popping releases every path the layers hold, in their own namespaces.
  clipLayersClear(&s->clip);
  drawingSurfaceFreeStorage(s);
}

}  // namespace

DrawingSurface* drawingSurfaceCreate(i32 width, i32 height, i32 linear, i32 premultiplied, i32 withMask) {
  if (width <= 0 || height <= 0) return nullptr;
  ContextRegistry* registry = registryGet();
  if (!registryEnsure()) return nullptr;
  DrawingSurface* surface = memAllocOf<DrawingSurface>();
  if (!surface || !arrayAppend(&registry->surfaces, surface)) {
    registry->surfaces.allocFailed = 0;
    memFree(surface);
    registryFreeIfEmpty();
    return nullptr;
  }
  width = minOf(width, kSurfaceMaxDimension);
  height = minOf(height, kSurfaceMaxDimension);
  const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
  u32* pixels = memAllocOf<u32>(pixelCount);
  u8* mask = withMask ? memAllocOf<u8>(pixelCount) : nullptr;
  if (pixels && (mask || !withMask) &&
      drawingSurfaceInit(surface, pixels, mask, width, height, linear, premultiplied)) {
    // A new surface starts transparent with a fully open mask, never with
    // whatever the allocator left in the memory.
    std::memset(pixels, 0, pixelCount * sizeof(u32));
    if (mask) std::memset(mask, kMaskOpaque, pixelCount);
    surface->pixelsNotOwned = 0;
    return surface;
  }
  memFree(pixels);
  memFree(mask);
  registry->surfaces.count--;
  memFree(surface);
  registryFreeIfEmpty();
  return nullptr;
}

i32 drawingSurfaceResize(DrawingSurface* s, Context* currentContext, DrawingSurface* currentSurface, i32 width,
                         i32 height) {
  if (!s || width <= 0 || height <= 0 || !registryGet()->initialised || !surfaceIsLive(s) || s->pixelsNotOwned)
    return 0;
  if (!drawingSurfaceResizeStorage(s, width, height)) return 0;
  if (currentContext && s == currentSurface) currentContext->scissorDirty = 1;
  return 1;
}

void drawingSurfaceRelease(DrawingSurface* s) {
  ContextRegistry* registry = registryGet();
  if (!registry->initialised || !s || !surfaceIsLive(s)) return;
  s->validTag = 0;
  if (--s->refCount == 0) drawingSurfaceFree(registry, s);
  registryFreeIfEmpty();
}

void drawingSurfaceDestroy(DrawingSurface* s) {
  drawingSurfaceFreeArrays(s);
  if (!s->pixelsNotOwned) memFree(s->pixels);
  memFree(s->maskPlane);
  s->pixels = nullptr;
  s->maskPlane = nullptr;
  s->width = s->height = s->stride = 0;
  s->dirtyTracking = s->dirtyOverflow = 0;
  s->lastClearPixel = 0;
  s->pixelsNotOwned = 0;
  s->format = -1;
}

i32 drawingSurfaceWidth(const DrawingSurface* s) { return registryFindSurface(s) >= 0 ? s->width : 0; }
i32 drawingSurfaceHeight(const DrawingSurface* s) { return registryFindSurface(s) >= 0 ? s->height : 0; }
i32 drawingSurfaceFormat(const DrawingSurface* s) { return registryFindSurface(s) >= 0 ? s->format : -1; }
u32* drawingSurfacePixels(const DrawingSurface* s) { return registryFindSurface(s) >= 0 ? s->pixels : nullptr; }

i32 contextMakeCurrent(Context* c0, DrawingSurface* s0, Context* c1, DrawingSurface* s1) {
  ContextRegistry* registry = registryGet();
  if (!registry->initialised || (!c1) != (!s1)) return 0;
  if (c1 && registryFindContext(c1, kContextValidTag) < 0) return 0;
  if (s1 && !surfaceIsLive(s1)) return 0;
  if (c1) {
    c1->scissorDirty = 1;
    s1->refCount++;
    c1->refCount++;
  }
  if (c0 && s0) {
    if (--s0->refCount == 0) drawingSurfaceFree(registry, s0);
    contextDropReference(registry, c0);
  }
  registry->currentContext = c1;
  registry->currentSurface = s1;
  registryFreeIfEmpty();
  return 1;
}

void registryTeardown() {
  ContextRegistry* registry = registryGet();
  if (!registry->initialised) return;
  contextMakeCurrent(registry->currentContext, registry->currentSurface, nullptr, nullptr);
  if (!registry->initialised) return;  // the unbinding released everything
  registry->currentContext = nullptr;
  registry->currentSurface = nullptr;
  for (u32 i = 0; i < registry->surfaces.count; ++i) {
    DrawingSurface* surface = registry->surfaces.items[i];
    if (--surface->refCount == 0) {
      drawingSurfaceDestroy(surface);
      memFree(surface);
    }
  }
  arrayFree(&registry->surfaces);
  for (u32 i = 0; i < kMaxContexts; ++i) {
    Context* context = registry->contexts[i];
    if (!context) continue;
    if (--context->refCount == 0) {
      registry->contexts[i] = nullptr;
      contextDestroy(context);
      memFree(context);
    }
  }
  memFree(registry->contexts);
  registryInit();
}
