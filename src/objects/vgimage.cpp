#include "objects/vgimage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <VG/openvg.h>

#include "geometry/box.h"
#include "objects/vgcontext.h"
#include "pixels/pixel_convert.h"
#include "pixels/pixel_formats.h"
#include "utils/memory.h"
#include "utils/word_fill.h"

static_assert(offsetof(ImageObject, format) == offsetof(FormattedObjectHeader, format),
              "objectFormat reads an image's format right after its header");

ImageObject* imageFromHandle(const Context* context, u32 handle) {
  if (contextHandleType(context, handle) != kObjectImage) return nullptr;
  return reinterpret_cast<ImageObject*>(namespaceLookup(context, handle));
}

i32 imageIsOpaque(const ImageObject* image) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(image->format);
  return d && !(d->flags & kPixelFormatHasAlpha) ? 1 : 0;
}

i32 imagesOverlap(const ImageObject* a, const ImageObject* b) {
  if (a == b) return 1;
  if (a->texels.pixels != b->texels.pixels) return 0;
  const ImagePixels& p = a->texels;
  const ImagePixels& q = b->texels;
  // Offsets and sizes lie within one storage, so the sums fit.
  const AABox boxA{p.offsetX, p.offsetY, p.offsetX + p.width, p.offsetY + p.height};
  const AABox boxB{q.offsetX, q.offsetY, q.offsetX + q.width, q.offsetY + q.height};
  return boxOverlaps(boxA, boxB) ? 1 : 0;
}

void imageReleaseStorage(ImageObject* image) {
  arrayFree(&image->children);
  if (image->root != image) return;
  memFree(image->texels.pixels);
  image->texels.pixels = nullptr;
}

void imageDropReference(ImageObject* image, ObjectNamespace* ns) {
  if (--image->header.refCount > 0) return;
  if (image->header.handle) namespaceRemoveObjectFrom(ns, image->header.handle);
  imageReleaseStorage(image);
  memFree(image);
}

namespace {

// The direct parent of an image, or null for a root and for a child whose
// ancestors are gone. A parent handle always names a live image: destroying
// an image hands its children to its own parent.
ImageObject* imageParent(const Context* context, const ImageObject* image) {
  if (!image->parentHandle) return nullptr;
  return reinterpret_cast<ImageObject*>(namespaceLookup(context, image->parentHandle));
}

// Takes `child` off a children array, keeping the order of the others.
void imageChildrenRemove(GrowableArray<ImageObject*>* children, const ImageObject* child) {
  u32 i = 0;
  while (i < children->count && children->items[i] != child) ++i;
  if (i == children->count) return;
  std::memmove(children->items + i, children->items + i + 1, (children->count - i - 1) * sizeof(ImageObject*));
  --children->count;
}

// One axis of a rectangle clipped to [0, limit): the first pixel kept, how
// many pixels were cut at the start, and how many are left. Sums run in 64
// bits, so no start or length wraps. 0 when nothing is left.
struct ClippedSpan {
  i32 start;
  i32 skipped;
  i32 length;
};

i32 clipSpan(i32 start, i32 length, i32 limit, ClippedSpan* out) {
  const i64 first = maxOf<i64>(start, 0);
  const i64 end = minOf<i64>(static_cast<i64>(start) + length, limit);
  if (end <= first) return 0;
  // With something left, first - start is below the length, so it fits.
  out->start = static_cast<i32>(first);
  out->skipped = static_cast<i32>(first - start);
  out->length = static_cast<i32>(end - first);
  return 1;
}

// One axis of a copy between images: the source span is clipped to the
// source, the destination span to the destination, each cut moving the
// other start along. 0 when nothing is left.
i32 clipCopySpan(i32* dst, i32 dstLimit, i32* src, i32 srcLimit, i32* length) {
  i64 d = *dst, s = *src, n = *length;
  if (s < 0) {
    n += s;
    d -= s;
    s = 0;
  }
  n = minOf<i64>(n, srcLimit - s);
  if (d < 0) {
    n += d;
    s -= d;
    d = 0;
  }
  n = minOf<i64>(n, dstLimit - d);
  if (n <= 0) return 0;
  *dst = static_cast<i32>(d);
  *src = static_cast<i32>(s);
  *length = static_cast<i32>(n);
  return 1;
}

// The value every pixel of a cleared rectangle receives, in the image's
// format (the low bits of the word for the formats narrower than 32 bits).
u32 imageClearValue(i32 format, const f32 color[4]) {
  const PixelFormatDescriptor* d = pixelFormatDescriptor(format);
  f32 c[4];
  for (int k = 0; k < 4; ++k) c[k] = colorClampUnit(color[k]);
  const f32 a = c[3];
  switch (d->bitsPerPixel) {
    case 32: {
      f32 rgb[3] = {c[0], c[1], c[2]};
      for (f32& v : rgb) {
        if (d->flags & kPixelFormatLinear) v = colorSrgbToLinear(v);
        if (d->flags & kPixelFormatPremultiplied) v *= a;
      }
      // The X byte of the formats without alpha takes the alpha too.
      return colorFloatToChannel(rgb[0], 8) << d->redShift | colorFloatToChannel(rgb[1], 8) << d->greenShift |
             colorFloatToChannel(rgb[2], 8) << d->blueShift | colorFloatToChannel(a, 8) << d->alphaShift;
    }
    case 16: {
      u32 word = colorFloatToChannel(c[0], d->redBits) << d->redShift |
                 colorFloatToChannel(c[1], d->greenBits) << d->greenShift |
                 colorFloatToChannel(c[2], d->blueBits) << d->blueShift;
      if (d->alphaBits) word |= colorFloatToChannel(a, d->alphaBits) << d->alphaShift;
      return word;
    }
    default:
      break;
  }
  const f32 luminance = colorLuminance(colorSrgbToLinear(c[0]), colorSrgbToLinear(c[1]), colorSrgbToLinear(c[2]));
  switch (format) {
    case VG_sL_8:
      return colorFloatToChannel(colorLinearToSrgb(luminance), 8);
    case VG_lL_8:
      return colorFloatToChannel(luminance, 8);
    case VG_A_8:
      return colorFloatToChannel(a, 8);
    case VG_A_4:
      return colorFloatToChannel(a, 4);
    case VG_BW_1:
      return colorFloatToChannel(luminance, 8) >= 128 ? 1u : 0u;
    default:  // VG_A_1
      return colorFloatToChannel(a, 1);
  }
}

// Stores `pattern` into the bits [firstBit, endBit) of a row, the other bits
// of the bytes at either end unchanged (bit 0 is the lowest of byte 0).
void rowFillBits(u8* row, size_t firstBit, size_t endBit, u8 pattern) {
  size_t first = firstBit >> 3;
  const size_t last = endBit >> 3;
  const u32 low = static_cast<u32>(firstBit & 7);
  const u32 high = static_cast<u32>(endBit & 7);
  auto blend = [row, pattern](size_t at, u32 mask) { row[at] = static_cast<u8>((row[at] & ~mask) | (pattern & mask)); };
  if (first == last) {
    blend(first, ((1u << high) - 1) & ~((1u << low) - 1));
    return;
  }
  if (low) blend(first++, 0xFFu & ~((1u << low) - 1));
  std::memset(row + first, pattern, last - first);
  if (high) blend(last, (1u << high) - 1);
}

// Stores `value` into every pixel of a rectangle given in storage pixels.
void storageFillRect(const ImagePixels* view, i32 bitsPerPixel, u32 value, i32 x, i32 y, i32 width, i32 height) {
  for (i32 row = y; row < y + height; ++row) {
    u8* line = imagePixelsRow(view, row);
    switch (bitsPerPixel) {
      case 32:
        wordFill(reinterpret_cast<u32*>(line) + x, value, static_cast<size_t>(width));
        break;
      case 16: {
        u16* p = reinterpret_cast<u16*>(line) + x;
        for (i32 i = 0; i < width; ++i) p[i] = static_cast<u16>(value);
        break;
      }
      case 8:
        std::memset(line + x, static_cast<int>(value), static_cast<size_t>(width));
        break;
      default: {
        // Sub-byte pixels, lowest bits first: the value repeated over a byte.
        const u8 pattern = bitsPerPixel == 4 ? static_cast<u8>(value * 0x11u) : static_cast<u8>(value ? 0xFFu : 0u);
        const size_t bits = static_cast<size_t>(bitsPerPixel);
        rowFillBits(line, static_cast<size_t>(x) * bits, (static_cast<size_t>(x) + width) * bits, pattern);
        break;
      }
    }
  }
}

}  // namespace

i32 imageInit(ImageObject* image, i32 format, u32 allowedQuality, i32 x, i32 y, i32 width, i32 height, u32 parentHandle,
              Context* context) {
  ImageObject* parent = parentHandle ? imageFromHandle(context, parentHandle) : nullptr;
  if (parentHandle && !parent) return 0;
  if (width < 1 || height < 1) return 0;
  image->header = ObjectHeader{kObjectImage, kObjectImage, 0, 1};
  image->format = format;
  image->allowedQuality = allowedQuality;
  image->texels = ImagePixels{};
  imagePixelsSetSize(&image->texels, width, height);
  image->inUse = 0;
  image->storageUseCount = 0;
  arrayClear(&image->children);

  if (parent) {
    if (!arrayCreate(&image->children, 1)) return 0;
    if (!arrayAppend(&parent->children, image)) {
      parent->children.allocFailed = 0;
      arrayFree(&image->children);
      return 0;
    }
    // The parent's root, destroyed or not, keeps the storage: the parent
    // holds a reference on it.
    ImageObject* root = parent->root;
    image->root = root;
    image->parentHandle = parentHandle;
    image->texels.pixels = root->texels.pixels;
    image->texels.stride = root->texels.stride;
    image->texels.offsetX = parent->texels.offsetX + x;
    image->texels.offsetY = parent->texels.offsetY + y;
    ++parent->header.refCount;
    ++root->header.refCount;
  } else {
    const size_t rowBytes = imageFormatRowBytes(format, width);
    size_t bytes;
    if (rowBytes == 0 || rowBytes > static_cast<size_t>(INT32_MAX) ||
        !sizeMulChecked(rowBytes, static_cast<size_t>(height), &bytes))
      return 0;
    u8* storage = static_cast<u8*>(memAlloc(bytes));
    if (!storage) return 0;
    std::memset(storage, 0, bytes);
    if (!arrayCreate(&image->children, 1)) {
      memFree(storage);
      return 0;
    }
    image->root = image;
    image->parentHandle = 0;
    image->texels.pixels = storage;
    image->texels.stride = static_cast<i32>(rowBytes);
  }
  ++image->root->storageUseCount;
  return 1;
}

void imageInitUndo(ImageObject* image, Context* context) {
  ImageObject* root = image->root;
  if (root == image) {
    imageReleaseStorage(image);
    return;
  }
  ImageObject* parent = imageParent(context, image);
  if (parent) {
    imageChildrenRemove(&parent->children, image);
    --parent->header.refCount;
  }
  --root->header.refCount;
  --root->storageUseCount;
  arrayFree(&image->children);
}

i32 imageDestroy(ImageObject* image, Context* context) {
  ObjectNamespace* ns = context->objectNamespace;
  GrowableArray<ImageObject*>* children = &image->children;
  const u32 childCount = children->count;
  ImageObject* parent = imageParent(context, image);
  if (parent) {
    // Room for the children in the parent's list first (the image's own
    // entry frees one place), so that a failure changes nothing.
    if (childCount > 1 && !arrayEnsureRoom(&parent->children, childCount - 1)) {
      parent->children.allocFailed = 0;
      return 0;
    }
    imageChildrenRemove(&parent->children, image);
    for (u32 i = 0; i < childCount; ++i) {
      ImageObject* child = children->items[i];
      child->parentHandle = image->parentHandle;
      parent->children.items[parent->children.count++] = child;
    }
    // Each child's parent reference moves to the parent; the image's own
    // reference on the parent goes.
    parent->header.refCount += static_cast<i32>(childCount);
    --parent->header.refCount;
  } else {
    for (u32 i = 0; i < childCount; ++i) children->items[i]->parentHandle = 0;
  }
  image->header.refCount -= static_cast<i32>(childCount);
  arrayFree(children);

  ImageObject* root = image->root;
  --root->storageUseCount;
  if (root != image) imageDropReference(root, ns);
  image->header.objectType = kObjectNone;
  imageDropReference(image, ns);
  return 1;
}

ImageObject* imageRetain(ImageObject* image) {
  ImageObject* root = image->root;
  ++root->storageUseCount;
  ++root->header.refCount;
  ++image->header.refCount;
  return root;
}

void imageRelease(ImageObject* image, Context* context) {
  ObjectNamespace* ns = context->objectNamespace;
  ImageObject* root = image->root;
  --root->storageUseCount;
  // The image holds a reference on its root until it is freed itself, so
  // the root goes first only when the image was that root's last holder.
  imageDropReference(root, ns);
  imageDropReference(image, ns);
}

void imageClearRect(ImageObject* image, i32 x, i32 y, i32 width, i32 height, const f32 color[4]) {
  ImagePixels* view = &image->texels;
  ClippedSpan across, up;
  if (!clipSpan(x, width, view->width, &across) || !clipSpan(y, height, view->height, &up)) return;
  const PixelFormatDescriptor* d = pixelFormatDescriptor(image->format);
  storageFillRect(view, d->bitsPerPixel, imageClearValue(image->format, color), view->offsetX + across.start,
                  view->offsetY + up.start, across.length, up.length);
}

void imageWriteRect(ImageObject* image, const void* data, i32 dataFormat, i32 dataStride, i32 x, i32 y, i32 width,
                    i32 height) {
  const ImagePixels* view = &image->texels;
  ClippedSpan across, up;
  if (!clipSpan(x, width, view->width, &across) || !clipSpan(y, height, view->height, &up)) return;
  pixelsConvert(view->pixels, image->format, view->stride, view->offsetX + across.start, view->offsetY + up.start,
                static_cast<const u8*>(data), dataFormat, dataStride, across.skipped, up.skipped, across.length,
                up.length, 0, 0);
}

void imageReadRect(void* data, i32 dataFormat, i32 dataStride, i32 dx, i32 dy, const ImageObject* image, i32 x, i32 y,
                   i32 width, i32 height) {
  const ImagePixels* view = &image->texels;
  ClippedSpan across, up;
  if (!clipSpan(x, width, view->width, &across) || !clipSpan(y, height, view->height, &up)) return;
  // The data origin moves by what was cut; (dx, dy) is where the rectangle
  // starts in the data.
  const i64 dataX = static_cast<i64>(dx) + across.skipped;
  const i64 dataY = static_cast<i64>(dy) + up.skipped;
  if (dataX > INT32_MAX || dataY > INT32_MAX) return;
  pixelsConvert(static_cast<u8*>(data), dataFormat, dataStride, static_cast<i32>(dataX), static_cast<i32>(dataY),
                view->pixels, image->format, view->stride, view->offsetX + across.start, view->offsetY + up.start,
                across.length, up.length, 0, 1);
}

i32 imageCopyRect(ImageObject* dst, i32 dx, i32 dy, const ImageObject* src, i32 sx, i32 sy, i32 width, i32 height,
                  i32 dither, Context* context) {
  const ImagePixels* to = &dst->texels;
  const ImagePixels* from = &src->texels;
  if (!clipCopySpan(&dx, to->width, &sx, from->width, &width) ||
      !clipCopySpan(&dy, to->height, &sy, from->height, &height))
    return 1;
  if (!imagesOverlap(dst, src)) {
    pixelsConvert(to->pixels, dst->format, to->stride, to->offsetX + dx, to->offsetY + dy, from->pixels, src->format,
                  from->stride, from->offsetX + sx, from->offsetY + sy, width, height, dither, 1);
    return 1;
  }
  // One storage under both windows: through a copy, dithered on the way in.
  ImageObject temporary{};
  if (!imageInit(&temporary, dst->format, dst->allowedQuality, 0, 0, width, height, 0, context)) return 0;
  const ImagePixels* t = &temporary.texels;
  pixelsConvert(t->pixels, temporary.format, t->stride, 0, 0, from->pixels, src->format, from->stride,
                from->offsetX + sx, from->offsetY + sy, width, height, dither, 1);
  pixelsConvert(to->pixels, dst->format, to->stride, to->offsetX + dx, to->offsetY + dy, t->pixels, temporary.format,
                t->stride, 0, 0, width, height, 0, 1);
  imageReleaseStorage(&temporary);
  return 1;
}

void imageNamespaceTeardown(ObjectNamespace* ns) {
  // Every image record, live or destroyed but referenced, still holds its
  // handle slot; each is freed with what it owns.
  for (u32 slot = 1; slot < ns->handleTable.count; ++slot) {
    ObjectHeader* object = ns->handleTable.items[slot];
    if (!object || object->storageKind != kObjectImage) continue;
    ns->handleTable.items[slot] = nullptr;
    ImageObject* image = reinterpret_cast<ImageObject*>(object);
    imageReleaseStorage(image);
    memFree(image);
  }
}
