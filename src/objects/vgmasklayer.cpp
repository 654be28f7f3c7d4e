// Mask layers: their records, destruction and the release of their storage.
#include "objects/vgmasklayer.h"

#include <cstring>

#include <VG/openvg.h>

#include "objects/vgcontext.h"
#include "utils/memory.h"

namespace {

// Every byte of a new layer starts at this value.
constexpr u8 kLayerOpaque = 255;

}  // namespace

// Null unless the handle's kind in the context is the mask-layer kind.
ImageObject* maskLayerFromHandle(const Context* context, u32 handle) {
  if (contextHandleType(context, handle) != kObjectMaskLayer) return nullptr;
  return reinterpret_cast<ImageObject*>(namespaceLookup(context, handle));
}

i32 maskLayerInit(ImageObject* layer, i32 width, i32 height, Context* context) {
  // A root with its own storage; a failed init leaves nothing to free.
  if (!imageInit(layer, kMaskLayerFormat, VG_IMAGE_QUALITY_NONANTIALIASED, 0, 0, width, height, 0, context)) return 0;
  // One byte per pixel: the rows are contiguous, stride = width.
  std::memset(layer->texels.pixels, kLayerOpaque,
              static_cast<size_t>(layer->texels.stride) * static_cast<size_t>(height));
  // imageInit built an image record; both kind fields are switched to the layer kind afterwards.
  layer->header.objectType = kObjectMaskLayer;
  layer->header.storageKind = kObjectMaskLayer;
  return 1;
}

void maskLayerDestroy(ImageObject* layer, Context* context) {
  // The record and handle stay until the last reference is dropped.
  if (--layer->header.refCount > 0) return;
  namespaceRemoveObject(context, layer->header.handle);
  maskLayerReleaseStorage(layer);
  memFree(layer);
}

// A layer's storage is laid out as an image root's, so the image release frees it.
void maskLayerReleaseStorage(ImageObject* layer) { imageReleaseStorage(layer); }
