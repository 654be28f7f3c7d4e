// The entry points of images: creation, destruction, children, clearing, and
// pixels between images and application memory.
#include <cstdint>

#include <VG/openvg.h>

#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgimagedraw.h"

namespace {

// The image of a handle, or null with VG_BAD_HANDLE_ERROR recorded (a mask
// layer, another kind of object or a stale handle).
ImageObject* imageOrBadHandle(Context* context, VGImage handle) {
  ImageObject* image = imageFromHandle(context, handle);
  if (!image) contextSetError(context, VG_BAD_HANDLE_ERROR);
  return image;
}

// Records VG_IMAGE_IN_USE_ERROR and answers 1 while the image is the memory
// of the current surface.
i32 imageRefusedInUse(Context* context, const ImageObject* image) {
  if (!image->inUse) return 0;
  contextSetError(context, VG_IMAGE_IN_USE_ERROR);
  return 1;
}

// 1 when a data pointer is aligned to the pixel size of its format (2 or 4
// bytes; the smaller formats take any address).
i32 imageDataIsAligned(const void* data, i32 dataFormat) {
  const i32 bytes = imageFormatBytesPerPixel(dataFormat);
  if (bytes != 2 && bytes != 4) return 1;
  return (reinterpret_cast<uintptr_t>(data) & static_cast<uintptr_t>(bytes - 1)) == 0 ? 1 : 0;
}

// The checks shared by vgImageSubData and vgGetImageSubData, in their
// order; records the first failure and answers null.
ImageObject* imageSubDataTarget(Context* context, VGImage handle, const void* data, i32 dataFormat, i32 width,
                                i32 height) {
  ImageObject* image = imageOrBadHandle(context, handle);
  if (!image) return nullptr;
  if (!data || width <= 0 || height <= 0 || !imageDataIsAligned(data, dataFormat)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return nullptr;
  }
  if (!imageFormatIsValid(dataFormat)) {
    contextSetError(context, VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
    return nullptr;
  }
  if (imageRefusedInUse(context, image)) return nullptr;
  return image;
}

// 1 when a new image of this size and format stays within the context's
// limits.
i32 imageSizeIsAllowed(const Context* context, i32 format, i32 width, i32 height) {
  if (width <= 0 || height <= 0 || width > context->maxImageWidth || height > context->maxImageHeight) return 0;
  if (static_cast<i64>(width) * height > context->maxImagePixels) return 0;
  size_t bytes;
  if (!sizeMulChecked(imageFormatRowBytes(format, width), static_cast<size_t>(height), &bytes)) return 0;
  return bytes <= static_cast<size_t>(context->maxImageBytes) ? 1 : 0;
}

// Runs imageInit, then once more after a recovery compaction.
i32 imageInitWithRetry(ImageObject* image, i32 format, u32 allowedQuality, i32 x, i32 y, i32 width, i32 height,
                       u32 parentHandle, Context* context) {
  if (imageInit(image, format, allowedQuality, x, y, width, height, parentHandle, context)) return 1;
  contextCompact(context, kCompactRecovery);
  return imageInit(image, format, allowedQuality, x, y, width, height, parentHandle, context);
}

// A new registered image: a root when parentHandle is 0, else a child of that
// image at (x, y). Records VG_OUT_OF_MEMORY_ERROR and answers 0, with
// nothing changed, when memory runs out.
VGImage imageCreateRegistered(Context* context, i32 format, u32 allowedQuality, i32 x, i32 y, i32 width, i32 height,
                              u32 parentHandle) {
  ImageObject* image = memAllocOf<ImageObject>();
  if (!image) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  *image = ImageObject{};
  if (!imageInitWithRetry(image, format, allowedQuality, x, y, width, height, parentHandle, context)) {
    memFree(image);
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  const u32 handle = namespaceAddObject(context, &image->header);
  if (!handle) {
    imageInitUndo(image, context);
    memFree(image);
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  contextTick(context);
  return handle;
}

}  // namespace

extern "C" {

VG_API_CALL VGImage VG_API_ENTRY vgCreateImage(VGImageFormat format, VGint width, VGint height,
                                               VGbitfield allowedQuality) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_INVALID_HANDLE;
  if (!imageFormatIsValid(format)) {
    contextSetError(context, VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
    return VG_INVALID_HANDLE;
  }
  constexpr VGbitfield kEveryQuality =
      VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER;
  if (!imageSizeIsAllowed(context, format, width, height) || allowedQuality < 1 || allowedQuality > kEveryQuality) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  return imageCreateRegistered(context, format, allowedQuality, 0, 0, width, height, 0);
}

VG_API_CALL void VG_API_ENTRY vgDestroyImage(VGImage handle) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  ImageObject* image = imageOrBadHandle(context, handle);
  if (!image) return;
  // Only handing the children to the parent can need memory.
  if (!imageDestroy(image, context)) {
    contextCompact(context, kCompactRecovery);
    if (!imageDestroy(image, context)) {
      contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
      return;
    }
  }
  contextTick(context);
}

VG_API_CALL void VG_API_ENTRY vgClearImage(VGImage handle, VGint x, VGint y, VGint width, VGint height) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  ImageObject* image = imageOrBadHandle(context, handle);
  if (!image) return;
  if (width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  if (imageRefusedInUse(context, image)) return;
  imageClearRect(image, x, y, width, height, context->clearColor);
}

VG_API_CALL void VG_API_ENTRY vgImageSubData(VGImage handle, const void* data, VGint dataStride,
                                             VGImageFormat dataFormat, VGint x, VGint y, VGint width,
                                             VGint height) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  ImageObject* image = imageSubDataTarget(context, handle, data, dataFormat, width, height);
  if (!image) return;
  imageWriteRect(image, data, dataFormat, dataStride, x, y, width, height);
}

VG_API_CALL void VG_API_ENTRY vgGetImageSubData(VGImage handle, void* data, VGint dataStride, VGImageFormat dataFormat,
                                                VGint x, VGint y, VGint width, VGint height) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  ImageObject* image = imageSubDataTarget(context, handle, data, dataFormat, width, height);
  if (!image) return;
  imageReadRect(data, dataFormat, dataStride, 0, 0, image, x, y, width, height);
}

VG_API_CALL VGImage VG_API_ENTRY vgChildImage(VGImage parentHandle, VGint x, VGint y, VGint width,
                                              VGint height) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_INVALID_HANDLE;
  ImageObject* parent = imageOrBadHandle(context, parentHandle);
  if (!parent) return VG_INVALID_HANDLE;
  if (imageRefusedInUse(context, parent)) return VG_INVALID_HANDLE;
  const i32 parentWidth = parent->texels.width;
  const i32 parentHeight = parent->texels.height;
  // x < parentWidth keeps parentWidth - x from wrapping.
  if (x < 0 || y < 0 || x >= parentWidth || y >= parentHeight || width <= 0 || height <= 0 || width > parentWidth - x ||
      height > parentHeight - y) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  return imageCreateRegistered(context, parent->format, parent->allowedQuality, x, y, width, height, parentHandle);
}

VG_API_CALL VGImage VG_API_ENTRY vgGetParent(VGImage handle) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_INVALID_HANDLE;
  ImageObject* image = imageOrBadHandle(context, handle);
  if (!image) return VG_INVALID_HANDLE;
  if (imageRefusedInUse(context, image)) return VG_INVALID_HANDLE;
  return image->parentHandle ? image->parentHandle : handle;
}

VG_API_CALL void VG_API_ENTRY vgCopyImage(VGImage dstHandle, VGint dx, VGint dy, VGImage srcHandle, VGint sx, VGint sy,
                                          VGint width, VGint height, VGboolean dither) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  ImageObject* dst = imageOrBadHandle(context, dstHandle);
  if (!dst) return;
  ImageObject* src = imageOrBadHandle(context, srcHandle);
  if (!src) return;
  if (width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  if (imageRefusedInUse(context, dst) || imageRefusedInUse(context, src)) return;
  const i32 ditherFlag = dither == VG_TRUE ? 1 : 0;
  if (imageCopyRect(dst, dx, dy, src, sx, sy, width, height, ditherFlag, context)) return;
  contextCompact(context, kCompactRecovery);
  if (!imageCopyRect(dst, dx, dy, src, sx, sy, width, height, ditherFlag, context))
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
}

VG_API_CALL void VG_API_ENTRY vgDrawImage(VGImage handle) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  ImageObject* image = imageOrBadHandle(context, handle);
  if (!image || imageRefusedInUse(context, image)) return;
  // A draw may have written pixels before it ran out of memory: it is not
  // repeated, so that nothing is blended twice.
  if (!imageDraw(context, surface, image)) {
    contextCompact(context, kCompactRecovery);
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return;
  }
  contextTick(context);
}

}  // extern "C"
