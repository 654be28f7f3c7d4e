// Drawing surfaces as the registry knows them: creation, references,
// resizing, destruction and the binding of a context and a surface.
#include "objects/vgsurface.h"

#include <cstring>

#include <VG/openvg.h>

#include "backend/drawing_surface.h"
#include "objects/context_create.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcliplayers.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgnamespace.h"
#include "pixels/pixel_convert.h"
#include "pixels/pixel_formats.h"

namespace {

constexpr u8 kMaskOpaque = 255;

SurfaceRecord* surfaceRecord(DrawingSurface* surface) { return static_cast<SurfaceRecord*>(surface); }

// Drops a reference on a context; frees it with the last one.
void contextDropReference(ContextRegistry* registry, Context* context) {
  if (--context->refCount > 0) return;
  registry->contexts[context->registrySlot] = nullptr;
  registry->contextCount--;
  contextDestroy(context);
  memFree(context);
}

// Gives back what a surface made from an image holds: the image reference
// (the image may go with it), the namespace user, then the owner context
// (whose destruction may end the namespace).
void drawingSurfaceReleaseImage(ContextRegistry* registry, DrawingSurface* surface) {
  SurfaceImageLink* link = &surfaceRecord(surface)->imageLink;
  if (!link->image) return;
  imageDropReference(link->image, link->ownerNamespace);
  namespaceDropUser(link->ownerNamespace);
  contextDropReference(registry, link->ownerContext);
  *link = SurfaceImageLink{};
}

// Unlinks a surface whose last reference went and frees it.
void drawingSurfaceFree(ContextRegistry* registry, DrawingSurface* surface) {
  drawingSurfaceReleaseImage(registry, surface);
  i32 index = registryFindSurface(surface);
  if (index >= 0) {
    GrowableArray<DrawingSurface*>* list = &registry->surfaces;
    for (u32 i = static_cast<u32>(index) + 1; i < list->count; ++i) list->items[i - 1] = list->items[i];
    list->count--;
  }
  drawingSurfaceDestroy(surface);
  memFree(surface);
}

i32 surfaceIsLive(const DrawingSurface* surface) {
  return registryFindSurface(surface) >= 0 && surface->validTag == kSurfaceValidTag;
}

// A new record for the registry, appended to its surface list; null when
// memory ran out (nothing changed).
SurfaceRecord* surfaceRecordAppend(ContextRegistry* registry) {
  SurfaceRecord* record = memAllocOf<SurfaceRecord>();
  if (!record || !arrayAppend(&registry->surfaces, static_cast<DrawingSurface*>(record))) {
    registry->surfaces.allocFailed = 0;
    memFree(record);
    return nullptr;
  }
  record->imageLink = SurfaceImageLink{};
  return record;
}

// Takes a record that never became a surface off the end of the list and
// frees it.
void surfaceRecordDiscard(ContextRegistry* registry, SurfaceRecord* record) {
  registry->surfaces.count--;
  memFree(record);
  registryFreeIfEmpty();
}

// An image may become (or stay) the memory of a surface only while nothing
// else uses its storage: no child, no parent, no pattern or glyph. A live
// root counts itself once; a destroyed one leaves a count of 0.
i32 imageStorageIsExclusive(const ImageObject* image) {
  const ImageObject* root = image->root;
  const i32 uses = root->storageUseCount;
  return root->header.objectType == kObjectImage ? (uses <= 1 ? 1 : 0) : (uses == 0 ? 1 : 0);
}

// The context that owned the handle's share group when it is looked up:
// the first registered one in slot order.
Context* imageHandleOwner(ContextRegistry* registry, u32 handle) {
  for (u32 i = 0; i < kMaxContexts; ++i) {
    Context* context = registry->contexts[i];
    if (context && context->shareGroupId == handleShareGroup(handle)) return context;
  }
  return nullptr;
}

// The surface's rows and the image's rows run in opposite directions:
// binding turns the image's storage over in place when the surface renders
// on it, or converts the image into the surface's buffer (read from its
// last row upward); unbinding does the reverse.
void surfaceRowsReverse(DrawingSurface* s) {
  const size_t width = static_cast<size_t>(s->width);
  for (i32 r = 0; r < s->height / 2; ++r) {
    u32* a = s->pixels + static_cast<size_t>(r) * width;
    u32* b = s->pixels + static_cast<size_t>(s->height - 1 - r) * width;
    for (size_t x = 0; x < width; ++x) {
      const u32 t = a[x];
      a[x] = b[x];
      b[x] = t;
    }
  }
}

u8* surfaceLastRow(DrawingSurface* s) {
  return reinterpret_cast<u8*>(s->pixels) + static_cast<ptrdiff_t>(s->height - 1) * s->stride;
}

void surfaceBindImage(DrawingSurface* s) {
  ImageObject* image = surfaceRecord(s)->imageLink.image;
  const ImagePixels* texels = &image->texels;
  if (s->pixelsNotOwned) {
    surfaceRowsReverse(s);
  } else {
    pixelsConvert(surfaceLastRow(s), s->format, -s->stride, 0, 0, texels->pixels, image->format, texels->stride,
                  texels->offsetX, texels->offsetY, s->width, s->height, 0, 1);
  }
  image->inUse = 1;
  // The image may have changed since the surface was last bound: the
  // record of what was drawn since the last full clear means nothing now.
  s->dirtyTracking = 0;
  s->dirtyOverflow = 0;
  s->dirtyRects.count = 0;
}

void surfaceUnbindImage(DrawingSurface* s) {
  ImageObject* image = surfaceRecord(s)->imageLink.image;
  const ImagePixels* texels = &image->texels;
  if (s->pixelsNotOwned) {
    surfaceRowsReverse(s);
  } else {
    pixelsConvert(texels->pixels, image->format, texels->stride, texels->offsetX, texels->offsetY, surfaceLastRow(s),
                  s->format, -s->stride, 0, 0, s->width, s->height, 0, 1);
  }
  image->inUse = 0;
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
  SurfaceRecord* surface = surfaceRecordAppend(registry);
  if (!surface) {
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
  surfaceRecordDiscard(registry, surface);
  return nullptr;
}

DrawingSurface* drawingSurfaceCreateFromImage(u32 handle, i32 withMask) {
  ContextRegistry* registry = registryGet();
  // Without a registry there is no context, so no image either.
  if (handle == 0 || !registry->initialised) return nullptr;
  Context* owner = imageHandleOwner(registry, handle);
  ImageObject* image = owner ? imageFromHandle(owner, handle) : nullptr;
  if (!image || !imageStorageIsExclusive(image)) return nullptr;
  const i32 width = image->texels.width;
  const i32 height = image->texels.height;
  if (width > kSurfaceMaxDimension || height > kSurfaceMaxDimension) return nullptr;

  const PixelFormatDescriptor* d = pixelFormatDescriptor(image->format);
  const i32 linear = (d->flags & kPixelFormatLinear) ? 1 : 0;
  const i32 premultiplied = (d->flags & kPixelFormatPremultiplied) ? 1 : 0;
  SurfaceRecord* surface;
  if (image->format == drawingSurfaceFormatFor(linear, premultiplied)) {
    // The surface renders straight into the image's storage.
    surface = surfaceRecordAppend(registry);
    if (!surface) return nullptr;
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    u8* mask = withMask ? memAllocOf<u8>(pixelCount) : nullptr;
    if ((withMask && !mask) || !drawingSurfaceInit(surface, reinterpret_cast<u32*>(image->texels.pixels), mask, width,
                                                   height, linear, premultiplied)) {
      memFree(mask);
      surfaceRecordDiscard(registry, surface);
      return nullptr;
    }
    if (mask) std::memset(mask, kMaskOpaque, pixelCount);
  } else {
    surface = surfaceRecord(drawingSurfaceCreate(width, height, linear, premultiplied, withMask));
    if (!surface) return nullptr;
  }
  image->header.refCount++;
  owner->objectNamespace->users++;
  owner->refCount++;
  surface->imageLink = SurfaceImageLink{image, owner, owner->objectNamespace};
  return surface;
}

ImageObject* drawingSurfaceImage(const DrawingSurface* surface) {
  return static_cast<const SurfaceRecord*>(surface)->imageLink.image;
}

i32 drawingSurfaceResize(DrawingSurface* s, Context* currentContext, DrawingSurface* currentSurface, i32 width,
                         i32 height) {
  if (!s || width <= 0 || height <= 0 || !registryGet()->initialised || !surfaceIsLive(s) || drawingSurfaceImage(s))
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
  ImageObject* image1 = s1 ? drawingSurfaceImage(s1) : nullptr;
  if (image1 && !imageStorageIsExclusive(image1)) return 0;
  // The surface that stops being current gives its pixels back to its image
  // before the new one takes an image's pixels: the two may share one image.
  if (s0 && s0 != s1 && drawingSurfaceImage(s0)) surfaceUnbindImage(s0);
  if (c1) {
    c1->scissorDirty = 1;
    if (image1 && s1 != s0) surfaceBindImage(s1);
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
      drawingSurfaceReleaseImage(registry, surface);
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
