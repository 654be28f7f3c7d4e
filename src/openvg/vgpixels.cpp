// The surface pixel transfers: vgSetPixels, vgWritePixels, vgGetPixels,
// vgReadPixels and vgCopyPixels.
#include <cstdint>

#include <VG/openvg.h>

#include "backend/drawing_surface.h"
#include "backend/surface_transfer.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "pixels/image_pixels.h"

namespace {

// The image of a handle for a transfer, or null with the handle and
// in-use errors recorded: the handle is judged first, then the size, then
// whether the image is the memory of the current surface.
ImageObject* transferImage(Context* context, VGImage handle, VGint width, VGint height) {
  ImageObject* image = imageFromHandle(context, handle);
  if (!image) {
    contextSetError(context, VG_BAD_HANDLE_ERROR);
    return nullptr;
  }
  if (width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return nullptr;
  }
  if (image->inUse) {
    contextSetError(context, VG_IMAGE_IN_USE_ERROR);
    return nullptr;
  }
  return image;
}

// The checks of the transfers of application data: pointer and size,
// alignment to the pixel size, then the format. 1 when they pass.
i32 transferDataValid(Context* context, const void* data, VGImageFormat format, VGint width, VGint height) {
  const i32 pixelBytes = imageFormatBytesPerPixel(format);
  if (!data || width <= 0 || height <= 0 ||
      (pixelBytes > 1 && reinterpret_cast<uintptr_t>(data) % static_cast<uintptr_t>(pixelBytes) != 0)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return 0;
  }
  if (!imageFormatIsValid(format)) {
    contextSetError(context, VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
    return 0;
  }
  return 1;
}

// After a write that ran out of memory: writes are never repeated, since
// part of them may already be on the surface.
void transferOutOfMemory(Context* context) {
  contextCompact(context, kCompactRecovery);
  contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
}

}  // namespace

extern "C" {

VG_API_CALL void VG_API_ENTRY vgSetPixels(VGint dx, VGint dy, VGImage src, VGint sx, VGint sy, VGint width,
                                          VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  const ImageObject* image = transferImage(context, src, width, height);
  if (!image) return;
  if (!drawingSurfaceSetPixels(context, surface, dx, dy, &image->texels, image->format, sx, sy, width, height))
    transferOutOfMemory(context);
}

VG_API_CALL void VG_API_ENTRY vgWritePixels(const void* data, VGint dataStride, VGImageFormat dataFormat, VGint dx,
                                            VGint dy, VGint width, VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  if (!transferDataValid(context, data, dataFormat, width, height)) return;
  if (!drawingSurfaceWritePixels(context, surface, dx, dy, data, dataFormat, dataStride, width, height))
    transferOutOfMemory(context);
}

// The two reading transfers need no memory: they cannot fail once the
// arguments pass.
VG_API_CALL void VG_API_ENTRY vgGetPixels(VGImage dst, VGint dx, VGint dy, VGint sx, VGint sy, VGint width,
                                          VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  const ImageObject* image = transferImage(context, dst, width, height);
  if (!image) return;
  drawingSurfaceGetPixels(&image->texels, image->format, dx, dy, surface, sx, sy, width, height);
}

VG_API_CALL void VG_API_ENTRY vgReadPixels(void* data, VGint dataStride, VGImageFormat dataFormat, VGint sx, VGint sy,
                                           VGint width, VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  if (!transferDataValid(context, data, dataFormat, width, height)) return;
  drawingSurfaceReadPixels(data, dataFormat, dataStride, surface, sx, sy, width, height);
}

VG_API_CALL void VG_API_ENTRY vgCopyPixels(VGint dx, VGint dy, VGint sx, VGint sy, VGint width,
                                           VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  if (width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  if (!drawingSurfaceCopyPixels(context, surface, dx, dy, sx, sy, width, height)) transferOutOfMemory(context);
}

}  // extern "C"
