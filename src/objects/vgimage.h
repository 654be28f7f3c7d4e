// Image objects: the record behind a VGImage (and, with another kind in its
// header, behind a VGMaskLayer), the rules by which child images share the
// storage of their root, the two counts that keep storage alive, and the
// operations the image entry points, the pixel transfers, paints and fonts
// call.
//
// Storage: a root allocates stride x height bytes, zero-filled, row 0 the
// bottom row. A child is a window (offsetX, offsetY, width, height) on its
// root's storage; every image of one storage has the same `pixels` and
// `stride`.
//
// Counts:
// - header.refCount: 1 for the handle (dropped by imageDestroy), 1 per direct
//   child, 1 per image whose root this is, 1 per imageRetain of the image
//   and 1 per imageRetain of an image whose root this is.
// - storageUseCount, kept on the root: live images on the storage plus the
//   imageRetain references to any of them. A surface can be made from an
//   image only while nothing else uses its storage.
// An image destroyed while still referenced keeps its record and handle
// slot with header kind 0 (its handle stops validating); it is freed with
// its last reference.
#pragma once

#include "objects/vgnamespace.h"
#include "pixels/image_pixels.h"
#include "utils/growable_array.h"

struct Context;

struct ImageObject {
  ObjectHeader header;                   // kind kObjectImage or kObjectMaskLayer
  i32 format;                            // VGImageFormat; right after the header, as objectFormat reads it
  u32 allowedQuality;                    // VGImageQuality bits given at creation (a child copies its parent's)
  ImagePixels texels;                    // size, storage window, power-of-two fields
  ImageObject* root;                     // the image whose storage this is (itself for a root)
  u32 parentHandle;                      // handle of the parent; 0 for a root and for a child whose ancestors are gone
  GrowableArray<ImageObject*> children;  // direct children, in creation order
  i32 inUse;                             // 1 while the image is the memory of the current drawing surface
  i32 storageUseCount;                   // on the root: see above
};

// The image record of a handle that is an image (kind 2) of the context, or
// null.
ImageObject* imageFromHandle(const Context* context, u32 handle);

// 1 when the image's format has no alpha channel.
i32 imageIsOpaque(const ImageObject* image);
// 1 when a and b are the same image, or windows of one storage that overlap
// with positive area.
i32 imagesOverlap(const ImageObject* a, const ImageObject* b);

// Makes `image` (a zeroed record) a root (parentHandle 0) with its own
// zeroed storage, or a child of the live image `parentHandle` at (x, y)
// sharing its root's storage. The record is not registered. 1, or 0 when
// memory ran out (nothing allocated, no count changed).
i32 imageInit(ImageObject* image, i32 format, u32 allowedQuality, i32 x, i32 y, i32 width, i32 height, u32 parentHandle,
              Context* context);
// Undoes a successful imageInit of a record that was never registered (a
// child is taken off its parent's list, the counts go back).
void imageInitUndo(ImageObject* image, Context* context);
// Frees the children array and, for a root, the storage; not the record.
void imageReleaseStorage(ImageObject* image);

// The worker of vgDestroyImage: re-parents the children, drops the counts,
// frees what is no longer referenced. 0 when re-parenting needs memory that
// cannot be had; nothing has changed then.
i32 imageDestroy(ImageObject* image, Context* context);

// Drops one reference of the image's refCount (a surface made from the
// image holds one); at 0 the handle slot goes back to `ns` and the record
// is freed with its storage.
void imageDropReference(ImageObject* image, ObjectNamespace* ns);

// A reference taken by a paint or a glyph: returns the root.
ImageObject* imageRetain(ImageObject* image);
// Drops what imageRetain added; frees the image and its root when that was
// their last reference.
void imageRelease(ImageObject* image, Context* context);

// Fills the rectangle (clipped to the image) with a non-premultiplied sRGBA
// float colour (each component clamped to [0, 1], NaN as 0).
void imageClearRect(ImageObject* image, i32 x, i32 y, i32 width, i32 height, const f32 color[4]);
// Application memory into the image, and back; clipped to the image (a
// negative x or y moves the start within the data).
void imageWriteRect(ImageObject* image, const void* data, i32 dataFormat, i32 dataStride, i32 x, i32 y, i32 width,
                    i32 height);
void imageReadRect(void* data, i32 dataFormat, i32 dataStride, i32 dx, i32 dy, const ImageObject* image, i32 x, i32 y,
                   i32 width, i32 height);
// The worker of vgCopyImage: clipped to both images; overlapping windows of
// one storage go through a temporary copy. 1, or 0 when the temporary could
// not be allocated (nothing written).
i32 imageCopyRect(ImageObject* dst, i32 dx, i32 dy, const ImageObject* src, i32 sx, i32 sy, i32 width, i32 height,
                  i32 dither, Context* context);

// Frees every image record still in a namespace that is being torn down
// (mask layers are freed by their own teardown).
void imageNamespaceTeardown(ObjectNamespace* ns);
