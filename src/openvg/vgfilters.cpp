// The entry points of the image filters: the checks every filter shares
// (images, images in use, the filter's own arguments, overlap), the
// sanitising of float arguments, then the filter engines of the back end.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/filters.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"

namespace {

// An application float: NaN as 0, the infinities as the largest finite
// values.
f32 filterFloatSanitised(VGfloat value) {
  // For example, a NaN scale becomes 0 and a +inf bias becomes FLT_MAX, so the filter engines only
  // ever receive finite values from here.
  if (std::isnan(value)) return 0.0f;
  if (std::isinf(value)) return value > 0.0f ? FLT_MAX : -FLT_MAX;
  return value;
}

// `bytes` must be a power of two: masking with bytes - 1 tests the low bits. With 4, for example,
// the address must end in two zero bits.
i32 pointerAligned(const void* p, uintptr_t bytes) { return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0; }

// The four tiling modes are consecutive values in the OpenVG header, so this range test admits
// exactly them.
i32 tilingModeIsValid(VGTilingMode mode) { return mode >= VG_TILE_FILL && mode <= VG_TILE_REFLECT ? 1 : 0; }

// A filter call's context and images, after the checks every filter shares
// up to its own argument checks: both handles images (destination first),
// neither bound as the surface.
struct FilterCall {
  Context* context;
  // After filterCallBegin has answered 1, both images are non-null and neither is in use.
  ImageObject* dst;
  ImageObject* src;
};

// Steps 1 to 3 of every filter; records the first failure and answers 0.
i32 filterCallBegin(FilterCall* call, VGImage dstHandle, VGImage srcHandle) {
  DrawingSurface* surface;
  // Without a current context no error can be recorded, so the call just fails.
  if (!contextGetCurrent(&call->context, &surface)) return 0;
  Context* c = call->context;
  call->dst = imageFromHandle(c, dstHandle);
  // The source is looked up only when the destination handle is valid. Either bad handle gives
  // VG_BAD_HANDLE_ERROR.
  call->src = call->dst ? imageFromHandle(c, srcHandle) : nullptr;
  if (!call->dst || !call->src) {
    contextSetError(c, VG_BAD_HANDLE_ERROR);
    return 0;
  }
  // This runs before the filter's own argument checks. Because contextSetError keeps the first
  // error, an image in use is what gets reported even when arguments are bad too.
  if (call->dst->inUse || call->src->inUse) {
    contextSetError(c, VG_IMAGE_IN_USE_ERROR);
    return 0;
  }
  return 1;
}

// The check after the filter's own: source and destination must not share
// pixels.
i32 filterImagesApart(const FilterCall& call) {
  if (!imagesOverlap(call.dst, call.src)) return 1;
  contextSetError(call.context, VG_ILLEGAL_ARGUMENT_ERROR);
  return 0;
}

// Records VG_ILLEGAL_ARGUMENT_ERROR. Its callers return right after and ignore its result.
i32 filterRefuse(const FilterCall& call) {
  contextSetError(call.context, VG_ILLEGAL_ARGUMENT_ERROR);
  return 0;
}

FilterImage filterImageOf(const ImageObject* image) {
  // The last field is 1 only for an image that is its own root.
  return FilterImage{&image->texels, image->format, image->root == image ? 1 : 0};
}

FilterSettings filterSettingsOf(const Context* c) {
  // Nonzero format flags are normalised to 1 before they reach the engine.
  return FilterSettings{c->filterFormatLinear ? 1 : 0, c->filterFormatPremultiplied ? 1 : 0, c->filterChannelMask,
                        &c->filterWriters};
}

// The 20 entries of an application's colour matrix, sanitised.
void colorMatrixCopy(f32 out[20], const VGfloat* matrix) {
  // Reads exactly 20 entries, each passed through the NaN and infinity rules of
  // filterFloatSanitised.
  for (int i = 0; i < 20; ++i) out[i] = filterFloatSanitised(matrix[i]);
}

// The alignments match the element sizes, 4 bytes for VGfloat and 2 bytes for VGshort.
i32 colorMatrixUsable(const VGfloat* matrix) { return matrix && pointerAligned(matrix, 4) ? 1 : 0; }

i32 kernelUsable(const VGshort* kernel) { return kernel && pointerAligned(kernel, 2) ? 1 : 0; }

}  // namespace

extern "C" {

VG_API_CALL void VG_API_ENTRY vgColorMatrix(VGImage dst, VGImage src, const VGfloat* matrix) VG_API_EXIT {
  FilterCall call;
  // The checks run in order: handles and images in use, then the matrix pointer, then overlap. The
  // first one that fails records its error and the filter does not run.
  if (!filterCallBegin(&call, dst, src)) return;
  if (!colorMatrixUsable(matrix)) {
    filterRefuse(call);
    return;
  }
  if (!filterImagesApart(call)) return;
  f32 m[20];
  colorMatrixCopy(m, matrix);
  colorMatrixApply(filterImageOf(call.dst), filterImageOf(call.src), m, filterSettingsOf(call.context));
}

VG_API_CALL void VG_API_ENTRY vgColorMatrixZN(VGImage image, const VGfloat* matrix) VG_API_EXIT {
  FilterCall call;
  // This is the in-place form. One image is both source and destination, so the overlap check is
  // skipped and a single view is passed for both.
  if (!filterCallBegin(&call, image, image)) return;
  if (!colorMatrixUsable(matrix)) {
    filterRefuse(call);
    return;
  }
  f32 m[20];
  colorMatrixCopy(m, matrix);
  const FilterImage view = filterImageOf(call.dst);
  colorMatrixApply(view, view, m, filterSettingsOf(call.context));
}

VG_API_CALL void VG_API_ENTRY vgLookup(VGImage dst, VGImage src, const VGubyte* redLUT, const VGubyte* greenLUT,
                                       const VGubyte* blueLUT, const VGubyte* alphaLUT, VGboolean outputLinear,
                                       VGboolean outputPremultiplied) VG_API_EXIT {
  FilterCall call;
  if (!filterCallBegin(&call, dst, src)) return;
  // All four tables must be given. They reach the engine as one array in R, G, B, A order.
  if (!redLUT || !greenLUT || !blueLUT || !alphaLUT) {
    filterRefuse(call);
    return;
  }
  if (!filterImagesApart(call)) return;
  const u8* const tables[4] = {redLUT, greenLUT, blueLUT, alphaLUT};
  filterLookup(filterImageOf(call.dst), filterImageOf(call.src), tables, outputLinear == VG_TRUE ? 1 : 0,
               outputPremultiplied == VG_TRUE ? 1 : 0, filterSettingsOf(call.context));
}

VG_API_CALL void VG_API_ENTRY vgLookupSingle(VGImage dst, VGImage src, const VGuint* lookupTable,
                                             VGImageChannel sourceChannel, VGboolean outputLinear,
                                             VGboolean outputPremultiplied) VG_API_EXIT {
  FilterCall call;
  if (!filterCallBegin(&call, dst, src)) return;
  // Single-channel sources other than VG_A_1 and VG_A_4 have one channel to
  // read: the argument is not looked at.
  const i32 format = call.src->format;
  // A single-channel source without a choice of channel accepts any sourceChannel. For example, a
  // VG_sL_8 source with sourceChannel 0 passes, while a VG_sRGBA_8888 source with 0 is refused.
  const i32 channelIgnored = format == VG_sL_8 || format == VG_lL_8 || format == VG_A_8 || format == VG_BW_1;
  const i32 channelValid =
      sourceChannel == VG_RED || sourceChannel == VG_GREEN || sourceChannel == VG_BLUE || sourceChannel == VG_ALPHA;
  // The table must also be 4-byte aligned, the size of one VGuint.
  if ((!channelIgnored && !channelValid) || !lookupTable || !pointerAligned(lookupTable, 4)) {
    filterRefuse(call);
    return;
  }
  if (!filterImagesApart(call)) return;
  filterLookupSingle(filterImageOf(call.dst), filterImageOf(call.src), lookupTable, sourceChannel,
                     outputLinear == VG_TRUE ? 1 : 0, outputPremultiplied == VG_TRUE ? 1 : 0,
                     filterSettingsOf(call.context));
}

VG_API_CALL void VG_API_ENTRY vgConvolve(VGImage dst, VGImage src, VGint kernelWidth, VGint kernelHeight, VGint shiftX,
                                         VGint shiftY, const VGshort* kernel, VGfloat scale, VGfloat bias,
                                         VGTilingMode tilingMode) VG_API_EXIT {
  FilterCall call;
  if (!filterCallBegin(&call, dst, src)) return;
  const VGint limit = call.context->maxKernelSize;
  // Both sides must lie in 1..maxKernelSize: with a limit of 7, for example, a 7x8 kernel is
  // refused. shiftX and shiftY are passed on as given.
  if (kernelWidth <= 0 || kernelHeight > limit || kernelHeight <= 0 || kernelWidth > limit || !kernelUsable(kernel) ||
      !tilingModeIsValid(tilingMode)) {
    filterRefuse(call);
    return;
  }
  if (!filterImagesApart(call)) return;
  // The context's tile-fill colour is passed whatever the tiling mode.
  filterConvolve(filterImageOf(call.dst), filterImageOf(call.src), kernelWidth, kernelHeight, shiftX, shiftY, kernel,
                 filterFloatSanitised(scale), filterFloatSanitised(bias), tilingMode, call.context->tileFillColor,
                 filterSettingsOf(call.context));
}

VG_API_CALL void VG_API_ENTRY vgSeparableConvolve(VGImage dst, VGImage src, VGint kernelWidth, VGint kernelHeight,
                                                  VGint shiftX, VGint shiftY, const VGshort* kernelX,
                                                  const VGshort* kernelY, VGfloat scale, VGfloat bias,
                                                  VGTilingMode tilingMode) VG_API_EXIT {
  FilterCall call;
  if (!filterCallBegin(&call, dst, src)) return;
  const VGint limit = call.context->maxSeparableKernelSize;
  // The limit here is maxSeparableKernelSize, and both kernel pointers must be given and 2-byte
  // aligned.
  if (kernelWidth <= 0 || kernelHeight > limit || kernelHeight <= 0 || kernelWidth > limit || !kernelX || !kernelY ||
      !kernelUsable(kernelX) || !kernelUsable(kernelY) || !tilingModeIsValid(tilingMode)) {
    filterRefuse(call);
    return;
  }
  if (!filterImagesApart(call)) return;
  // The 1.0f fills the slot where vgGaussianBlur passes 1 / sumX, and the application's scale
  // takes the slot of 1 / sumY, so the scale is applied once. A zero result records
  // VG_OUT_OF_MEMORY_ERROR.
  if (!separableConvolveApply(filterImageOf(call.dst), filterImageOf(call.src), kernelWidth, kernelHeight, shiftX,
                              shiftY, 1.0f, filterFloatSanitised(scale), filterFloatSanitised(bias), kernelX, kernelY,
                              tilingMode, call.context->tileFillColor, filterSettingsOf(call.context)))
    contextSetError(call.context, VG_OUT_OF_MEMORY_ERROR);
}

VG_API_CALL void VG_API_ENTRY vgGaussianBlur(VGImage dst, VGImage src, VGfloat stdDeviationX, VGfloat stdDeviationY,
                                             VGTilingMode tilingMode) VG_API_EXIT {
  FilterCall call;
  if (!filterCallBegin(&call, dst, src)) return;
  Context* c = call.context;
  // A NaN deviation in x counts as 0; one in y is refused first.
  const f32 limit = static_cast<f32>(c->maxGaussianStdDeviation);
  const f32 sx = filterFloatSanitised(stdDeviationX);
  if (std::isnan(stdDeviationY)) {
    filterRefuse(call);
    return;
  }
  const f32 sy = filterFloatSanitised(stdDeviationY);
  // A deviation of +inf becomes FLT_MAX and is refused as above the limit. Zero or negative
  // deviations are refused as well.
  if (sx <= 0.0f || sy <= 0.0f || sx > limit || !tilingModeIsValid(tilingMode) || sy > limit) {
    filterRefuse(call);
    return;
  }
  if (!filterImagesApart(call)) return;
  // Each build writes its taps into the context's buffer and returns the tap count n, with the
  // centre tap at n >> 1. For example, 7 taps give a shift of 3.
  f32 sumX = 1.0f, sumY = 1.0f;
  const i32 nX = gaussianKernelBuild(c->gaussianKernelX, sx, &sumX);
  const i32 nY = gaussianKernelBuild(c->gaussianKernelY, sy, &sumY);
  // Scaling each pass by 1 / sum normalises its kernel, and the bias is 0.
  if (!separableConvolveApply(filterImageOf(call.dst), filterImageOf(call.src), nX, nY, nX >> 1, nY >> 1, 1.0f / sumX,
                              1.0f / sumY, 0.0f, c->gaussianKernelX, c->gaussianKernelY, tilingMode, c->tileFillColor,
                              filterSettingsOf(c)))
    contextSetError(c, VG_OUT_OF_MEMORY_ERROR);
}

}  // extern "C"
