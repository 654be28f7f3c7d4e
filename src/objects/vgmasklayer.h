// Mask layers: VG_A_8 images under their own kind (4), holding mask values
// an application keeps aside and combines into the surface's mask later.
// A layer has no parent and no children, is never bound as a surface and
// is referenced by nothing but its handle.
#pragma once

#include "objects/vgimage.h"

// The record of a handle that is a live mask layer of the context, or null.
ImageObject* maskLayerFromHandle(const Context* context, u32 handle);

// Makes `layer` (a zeroed record) a layer of width x height (checked by
// the caller) with its own storage, every value 255. Not registered. 1, or
// 0 when memory ran out (nothing allocated).
i32 maskLayerInit(ImageObject* layer, i32 width, i32 height, Context* context);

// Drops the handle's reference; at the last one the handle goes back and the
// layer is freed with its storage.
void maskLayerDestroy(ImageObject* layer, Context* context);

// Frees a layer's storage (not the record): the namespace's teardown.
void maskLayerReleaseStorage(ImageObject* layer);
