// The entry points of the alpha mask: mask layers, vgMask and vgMaskZN,
// vgCopyMask and vgRenderToMask.
#include <cfloat>
#include <cmath>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/drawing_surface.h"
#include "backend/mask_apply.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgmasklayer.h"
#include "objects/vgmaskrender.h"
#include "objects/vgpath.h"

namespace {

// CLEAR and FILL take no source: their handle is never looked at.
i32 maskOperationTakesSource(VGMaskOperation operation) {
  // Only CLEAR and FILL are excluded. An out-of-range operation therefore counts as taking a
  // source, so a bad handle is reported before the operation itself is rejected.
  return operation != VG_CLEAR_MASK && operation != VG_FILL_MASK ? 1 : 0;
}

i32 maskOperationIsValid(VGMaskOperation operation) {
  // Relies on the mask operation enumerants forming one contiguous range from VG_CLEAR_MASK to
  // VG_SUBTRACT_MASK.
  return operation >= VG_CLEAR_MASK && operation <= VG_SUBTRACT_MASK ? 1 : 0;
}

// The source of a mask operation: an image or a mask layer.
struct MaskSource {
  ImageObject* object;  // null for CLEAR and FILL
  // 1 when the handle named a mask layer rather than an image.
  i32 isLayer;
};

// The checks vgMask and vgMaskZN share, in their order; records the first
// failure and answers 0.
i32 maskSourceChecked(MaskSource* source, Context* context, VGHandle handle, VGMaskOperation operation, VGint width,
                      VGint height) {
  *source = MaskSource{nullptr, 0};
  const i32 takesSource = maskOperationTakesSource(operation);
  if (takesSource) {
    // An image is tried first and a mask layer second. isLayer is set before the second lookup is
    // known to succeed, but a failed lookup returns just below.
    source->object = imageFromHandle(context, handle);
    if (!source->object) {
      source->object = maskLayerFromHandle(context, handle);
      source->isLayer = 1;
    }
    if (!source->object) {
      contextSetError(context, VG_BAD_HANDLE_ERROR);
      return 0;
    }
  }
  // Runs after the handle check and before the in-use check, which fixes which error a call with
  // several faults records.
  if (!maskOperationIsValid(operation) || width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return 0;
  }
  // Applies to mask layers as well as images, through the same inUse field.
  if (takesSource && source->object->inUse) {
    contextSetError(context, VG_IMAGE_IN_USE_ERROR);
    return 0;
  }
  return 1;
}

void maskApplySource(DrawingSurface* surface, const MaskSource& source, VGMaskOperation operation, VGint x, VGint y,
                     VGint width, VGint height) {
  // CLEAR and FILL pass no texels and a format of 0.
  if (!source.object) {
    maskApplyImage(surface, nullptr, 0, operation, x, y, width, height);
    return;
  }
  maskApplyImage(surface, &source.object->texels, source.object->format, operation, x, y, width, height);
}

// The mask layer of a handle, or null with VG_BAD_HANDLE_ERROR recorded.
ImageObject* maskLayerOrBadHandle(Context* context, VGMaskLayer handle) {
  ImageObject* layer = maskLayerFromHandle(context, handle);
  if (!layer) contextSetError(context, VG_BAD_HANDLE_ERROR);
  return layer;
}

// An application float: NaN as 0, the infinities as the largest finite
// values.
f32 maskValueSanitised(VGfloat value) {
  // NaN becomes 0, which passes vgFillMaskLayer's [0, 1] check, so a NaN value fills with 0. An
  // infinity becomes FLT_MAX or -FLT_MAX, which fails that check.
  if (std::isnan(value)) return 0.0f;
  if (std::isinf(value)) return value > 0.0f ? FLT_MAX : -FLT_MAX;
  return value;
}

}  // namespace

extern "C" {

VG_API_CALL VGMaskLayer VG_API_ENTRY vgCreateMaskLayer(VGint width, VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return VG_INVALID_HANDLE;
  // The same size limits as vgCreateImage, except that no byte limit is checked.
  if (width <= 0 || height <= 0 || width > context->maxImageWidth || height > context->maxImageHeight ||
      static_cast<i64>(width) * height > context->maxImagePixels) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  ImageObject* layer = memAllocOf<ImageObject>();
  if (!layer) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  *layer = ImageObject{};
  // Initialisation is tried once more after a recovery compaction, and the object is freed if it
  // still fails.
  if (!maskLayerInit(layer, width, height, context)) {
    contextCompact(context, kCompactRecovery);
    if (!maskLayerInit(layer, width, height, context)) {
      memFree(layer);
      contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
      return VG_INVALID_HANDLE;
    }
  }
  const u32 handle = namespaceAddObject(context, &layer->header);
  if (!handle) {
    // The layer's storage is released before the object itself is freed, so a registry failure
    // leaves nothing allocated.
    maskLayerReleaseStorage(layer);
    memFree(layer);
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  contextTick(context);
  return handle;
}

VG_API_CALL void VG_API_ENTRY vgDestroyMaskLayer(VGMaskLayer handle) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  ImageObject* layer = maskLayerOrBadHandle(context, handle);
  if (!layer) return;
  maskLayerDestroy(layer, context);
  contextTick(context);
}

VG_API_CALL void VG_API_ENTRY vgFillMaskLayer(VGMaskLayer handle, VGint x, VGint y, VGint width, VGint height,
                                              VGfloat value) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  ImageObject* layer = maskLayerOrBadHandle(context, handle);
  if (!layer) return;
  const f32 v = maskValueSanitised(value);
  // x >= 0 keeps the layer width - x from wrapping.
  if (x < 0 || y < 0 || width < 1 || height < 1 || width > layer->texels.width - x || !(v >= 0.0f && v <= 1.0f) ||
      height > layer->texels.height - y) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // The rectangle is cleared to white, with the fill value as its alpha.
  const f32 color[4] = {1.0f, 1.0f, 1.0f, v};
  imageClearRect(layer, x, y, width, height, color);
}

VG_API_CALL void VG_API_ENTRY vgCopyMask(VGMaskLayer handle, VGint dx, VGint dy, VGint sx, VGint sy, VGint width,
                                         VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  ImageObject* layer = maskLayerOrBadHandle(context, handle);
  if (!layer) return;
  if (width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // No rectangle bounds are checked here; the coordinates are passed on unchanged.
  maskCopyToLayer(&layer->texels, surface, dx, dy, sx, sy, width, height);
}

VG_API_CALL void VG_API_ENTRY vgMask(VGHandle handle, VGMaskOperation operation, VGint x, VGint y, VGint width,
                                     VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  MaskSource source;
  if (!maskSourceChecked(&source, context, handle, operation, width, height)) return;
  maskApplySource(surface, source, operation, x, y, width, height);
}

VG_API_CALL void VG_API_ENTRY vgMaskZN(VGHandle handle, VGMaskOperation operation, VGint x, VGint y, VGint width,
                                       VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  MaskSource source;
  if (!maskSourceChecked(&source, context, handle, operation, width, height)) return;
  // CLEAR, FILL, mask layers and single-channel images are applied as vgMask would apply them.
  // Only a multi-channel image takes the luminance path below.
  if (!source.object || source.isLayer || maskFormatIsSingleChannel(source.object->format)) {
    maskApplySource(surface, source, operation, x, y, width, height);
    return;
  }
  // A colour image sets the mask from its luminance; the other operations
  // leave the mask as it is.
  if (operation == VG_SET_MASK)
    maskApplyLuminance(surface, &source.object->texels, source.object->format, x, y, width, height);
}

VG_API_CALL void VG_API_ENTRY vgRenderToMask(VGPath handle, VGbitfield paintModes,
                                             VGMaskOperation operation) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  PathObject* path = nullptr;
  const i32 takesPath = maskOperationTakesSource(operation);
  if (takesPath) {
    path = pathFromHandle(context, handle);
    if (!path) {
      contextSetError(context, VG_BAD_HANDLE_ERROR);
      return;
    }
  }
  // paintModes must be exactly stroke, fill or both; 0 and any other bits are refused.
  if ((paintModes != VG_STROKE_PATH && paintModes != VG_FILL_PATH && paintModes != (VG_STROKE_PATH | VG_FILL_PATH)) ||
      !maskOperationIsValid(operation)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  const i32 modes = static_cast<i32>(paintModes);
  if (!maskRenderPath(context, surface, path, modes, operation)) {
    contextCompact(context, kCompactRecovery);
    // Compaction may move paths: look the path up again. A render that had
    // written mask bytes before it failed is not repeated.
    if (takesPath) path = pathFromHandle(context, handle);
    // A second attempt is made only when the context allows a draw retry. Otherwise, or if the
    // path is gone or the retry fails, VG_OUT_OF_MEMORY_ERROR is recorded.
    if (!context->drawRetryAllowed || (takesPath && !path) ||
        !maskRenderPath(context, surface, path, modes, operation)) {
      contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
      return;
    }
  }
  // Ticks only after a successful render.
  contextTick(context);
}

}  // extern "C"
