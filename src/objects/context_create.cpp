/*
 * Creates contexts and brings every parameter and engine structure to its starting state, either
 * joining an existing context's namespace or making a new one with a free share-group number.
 * contextCreate makes sure the registry exists, picks a free slot and a share group, allocates,
 * and hands off to contextInit. contextInit first empties every field that its failure path frees,
 * so one unwinding path can free a half-built context. contextRelease clears the tag at once and
 * frees the context when the last reference goes; contextDestroy releases the paints and then the
 * other resources.
 */
#include "objects/context_create.h"

#include <cmath>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/registry.h"
#include "backend/drawing_surface.h"
#include "backend/stroke.h"
#include "objects/namespace_life.h"
#include "objects/vgcontext.h"
#include "objects/vgmatrix.h"
#include "objects/vgnamespace.h"
#include "raster/rasterizer.h"
#include "objects/vgpaint.h"
#include "objects/vgpathsegments.h"
#include "utils/hash.h"

namespace {

constexpr u32 kScissorRectsCapacity = 16;
constexpr u32 kDashPatternCapacity = 8;
constexpr u32 kScissorListCapacity = 1;
// Four scale factors of 1 followed by four biases of 0, in the OpenVG color-transform order, so
// each channel maps to itself.
constexpr f32 kIdentityColorTransform[8] = {1, 1, 1, 1, 0, 0, 0, 0};

// Sets the OpenVG default of each state parameter, the limits the context reports, a cleared error
// and identity matrices; it allocates nothing.
void contextSetParameterDefaults(Context* c) {
  c->matrixMode = VG_MATRIX_PATH_USER_TO_SURFACE;
  c->fillRule = VG_EVEN_ODD;
  c->clipFillRule = VG_EVEN_ODD;
  c->clipping = 0;
  c->imageQuality = VG_IMAGE_QUALITY_FASTER;
  c->renderingQuality = VG_RENDERING_QUALITY_BETTER;
  c->strokeBlendMode = VG_BLEND_SRC_OVER;
  c->fillBlendMode = VG_BLEND_SRC_OVER;
  c->imageMode = VG_DRAW_IMAGE_NORMAL;
  c->colorTransform = 0;
  for (int i = 0; i < 8; ++i) c->colorTransformValues[i] = kIdentityColorTransform[i];
  c->strokeLineWidth = 1.0f;
  c->strokeStartCap = VG_CAP_BUTT;
  c->strokeEndCap = VG_CAP_BUTT;
  c->strokeJoinStyle = VG_JOIN_MITER;
  c->strokeMiterLimit = 4.0f;
  c->strokeDashPhase = 0.0f;
  c->strokeDashPhaseReset = 0;
  for (int i = 0; i < 4; ++i) c->tileFillColor[i] = 0.0f;
  for (int i = 0; i < 4; ++i) c->clearColor[i] = 0.0f;
  c->glyphOrigin[0] = c->glyphOrigin[1] = 0.0f;
  c->masking = 0;
  c->scissoring = 0;
  c->pixelLayout = VG_PIXEL_LAYOUT_UNKNOWN;
  c->screenLayout = VG_PIXEL_LAYOUT_UNKNOWN;
  c->filterFormatLinear = 0;
  c->filterFormatPremultiplied = 0;
  c->filterChannelMask = VG_RED | VG_GREEN | VG_BLUE | VG_ALPHA;
  c->maxScissorRects = 0x7FFFFFFF;
  c->maxDashCount = 0x7FFFFFFF;
  c->maxKernelSize = 255;
  c->maxSeparableKernelSize = 255;
  c->maxColorRampStops = 0x7FFFFFFF;
  // With 23170, maxImageBytes is 4·23170² = 2,147,395,600, below 2^31−1 = 2,147,483,647; 23171
  // would give 2,147,580,964 and exceed it.
  c->maxImageWidth = 23170;
  c->maxImageHeight = 23170;
  c->maxImagePixels = 23170 * 23170;
  c->maxImageBytes = 4 * 23170 * 23170;
  c->maxFloat = FLT_MAX;
  c->maxGaussianStdDeviation = kGaussianMaxStdDeviation;
  c->error = VG_NO_ERROR;
  for (u32 k = 0; k < kMatrixCount; ++k) matrixSetIdentity(c->matrices[k]);
  c->strokePaint = 0;
  c->fillPaint = 0;
}

// The cache key hashes the bit patterns of the eight floats, not their values, and the two flags
// mark the effective transform as identity.
void contextSetColorTransformIdentity(Context* c) {
  u32 words[8];
  for (int i = 0; i < 8; ++i) {
    c->effectiveColorTransform[i] = kIdentityColorTransform[i];
    words[i] = floatBits(kIdentityColorTransform[i]);
  }
  c->colorTransformKey = hashUInt32Array(words, 8);
  c->colorTransformIsUnit = 1;
  c->colorTransformNone = 1;
}

// The lowest share-group number that no live namespace carries, preferring
// `preferred`; -1 when all 64 are taken.
i32 shareGroupChoose(u32 preferred) {
  // The preferred number is tried first, then the lowest free one: with live = 0b0101 and
  // preferred 2, bit 2 is taken, bit 0 is taken, and 1 is returned.
  u64 live = registryGet()->liveShareGroups;
  if (!(live & (u64{1} << preferred))) return static_cast<i32>(preferred);
  for (u32 n = 0; n < kMaxContexts; ++n)
    if (!(live & (u64{1} << n))) return static_cast<i32>(n);
  return -1;
}

}  // namespace

Context* contextCreate(Context* shareWith) {
  ContextRegistry* registry = registryGet();
  // Read before registryEnsure: a registry made by this call holds no contexts, so the full-count
  // test only applies to one that already existed.
  const int existed = registry->initialised;
  if (!registryEnsure()) return nullptr;
  if (existed && registry->contextCount == kMaxContexts) return nullptr;
  if (shareWith && registryFindContext(shareWith, kContextValidTag) < 0) {
    // Drops the registry again if this call was the one that made it and nothing else lives in it.
    registryFreeIfEmpty();
    return nullptr;
  }
  u32 slot = 0;
  while (slot < kMaxContexts && registry->contexts[slot]) ++slot;
  if (slot == kMaxContexts) return nullptr;

  // A sharing context inherits its partner's group; otherwise the free slot number is preferred,
  // so slot 3 with group 3 free gives group 3.
  i32 group = shareWith ? static_cast<i32>(shareWith->shareGroupId) : shareGroupChoose(slot);
  Context* context = group < 0 ? nullptr : memAllocOf<Context>();
  if (!context) {
    registryFreeIfEmpty();
    return nullptr;
  }
  // The configuration must be read before contextInit, which uses config.curvesQuality for the
  // flattening tolerance.
  configRead(&context->config);
  // Set before contextInit because namespaceCreate there records this number in the new namespace.
  context->shareGroupId = static_cast<u32>(group);
  if (!contextInit(context, shareWith)) {
    memFree(context);
    registryFreeIfEmpty();
    return nullptr;
  }
  // The context is registered only after full initialisation, so a lookup can never find a
  // half-built one.
  registry->contexts[slot] = context;
  registry->contextCount++;
  context->registrySlot = slot;
  return context;
}

i32 contextInit(Context* c, Context* shareWith) {
  if (!globalsInit()) return 0;

  // Everything that unwinding may free starts out empty.
  arrayClear(&c->scissorRects);
  arrayClear(&c->strokeDashPattern);
  arrayClear(&c->scissorList);
  arrayClear(&c->dashPattern);
  strokeScratchClear(&c->strokeScratch);
  pathScratchClear(&c->pathScratch);
  c->objectNamespace = nullptr;
  c->shareParent = nullptr;
  c->gaussianKernelX = nullptr;
  c->gaussianKernelY = nullptr;
  c->conicalAngles = nullptr;
  c->rasterizer = nullptr;
  c->defaultPaint = 0;
  c->drawRetryAllowed = 0;

  contextSetParameterDefaults(c);
  if (!arrayCreate(&c->scissorRects, kScissorRectsCapacity) ||
      !arrayCreate(&c->strokeDashPattern, kDashPatternCapacity))
    goto fail;

  // Joining raises the namespace's user count; contextFreeResources later lowers it through
  // namespaceDropUser.
  if (shareWith) {
    c->objectNamespace = shareWith->objectNamespace;
    c->objectNamespace->users++;
    c->shareParent = shareWith;
  } else {
    c->objectNamespace = namespaceCreate(c->shareGroupId);
    if (!c->objectNamespace) goto fail;
    // This bit stays set until the namespace's last user drops it in namespaceDropUser.
    registryGet()->liveShareGroups |= u64{1} << c->shareGroupId;
  }

  c->scissorDirty = 1;
  if (!arrayCreate(&c->scissorList, kScissorListCapacity)) goto fail;
  c->scissorUnion = AABox{0, 0, 0, 0};

  contextSetColorTransformIdentity(c);

  c->gaussianKernelX = memAllocOf<i16>(kGaussianKernelLength);
  c->gaussianKernelY = memAllocOf<i16>(kGaussianKernelLength);
  if (!c->gaussianKernelX || !c->gaussianKernelY) goto fail;

  for (u32 k = 0; k < kMatrixCount; ++k) matrixDerivedInit(&c->matrixDerived[k]);
  contextSetMatrixMode(c, VG_MATRIX_PATH_USER_TO_SURFACE);

  flattenToleranceInit(&c->flattenTolerance, c->config.curvesQuality);
  flattenToleranceMemoInit(&c->flattenCellMemo);

  // With the defaults, width 1 and miter limit 4, these come to a half-width of 0.5, a reach of 2
  // and a squared reach of 4.
  c->strokeHalfWidth = c->strokeLineWidth * 0.5f;
  c->strokeMiterReach = c->strokeHalfWidth * c->strokeMiterLimit;
  c->strokeMiterReachSq = c->strokeMiterReach * c->strokeMiterReach;

  if (!arrayCreate(&c->dashPattern, kDashPatternCapacity)) goto fail;
  c->dashTotal = 0.0f;
  if (!pathScratchCreate(&c->pathScratch)) goto fail;

  if (!rasterizerCreate(&c->rasterizer)) goto fail;

  if (!paintDefaultCreate(c)) goto fail;

  c->conicalAngles = memAllocOf<ConicalAngleTable>();
  if (!c->conicalAngles) goto fail;
  conicalAngleTableBuild(c->conicalAngles);

  c->initStatus = globalsInit();
  c->wordBits = globalsWordBits();
  pathFunctionTablesInit(c);
  fillerTableInit(&c->fillerTable);
  imageFillerTableInit(&c->fillerTable);
  filterWritersInit(&c->filterWriters);
  // The tag is written last: registryFindContext accepts a context only when it carries
  // kContextValidTag.
  c->validTag = kContextValidTag;
  c->refCount = 1;
  return 1;

// Works on any partly built context because the clearing at the top left every freed field empty;
// a namespace made here is dropped again, which also clears its group bit.
fail:
  paintContextRelease(c);
  contextFreeResources(c);
  return 0;
}

// An unknown or already released context is ignored. The tag is cleared even when references
// remain, so lookups stop finding the context immediately.
void contextRelease(Context* context) {
  ContextRegistry* registry = registryGet();
  i32 slot = registryFindContext(context, kContextValidTag);
  if (slot < 0) return;
  context->validTag = 0;
  if (--context->refCount == 0) {
    registry->contexts[slot] = nullptr;
    registry->contextCount--;
    contextDestroy(context);
    memFree(context);
  }
  // Frees the registry itself once no context or surface is left.
  registryFreeIfEmpty();
}

void contextDestroy(Context* context) {
  paintContextRelease(context);
  contextFreeResources(context);
}

void contextFreeResources(Context* c) {
  arrayFree(&c->dashPattern);
  pathScratchFree(&c->pathScratch);
  strokeScratchFree(&c->strokeScratch);
  arrayFree(&c->scissorList);
  arrayFree(&c->strokeDashPattern);
  arrayFree(&c->scissorRects);
  // The namespace is only dropped, not destroyed, since other sharing contexts may still use it.
  if (c->objectNamespace) {
    namespaceDropUser(c->objectNamespace);
    c->objectNamespace = nullptr;
  }
  memFree(c->gaussianKernelX);
  memFree(c->gaussianKernelY);
  rasterizerDestroy(c->rasterizer);
  c->rasterizer = nullptr;
  c->gaussianKernelX = nullptr;
  c->gaussianKernelY = nullptr;
  memFree(c->conicalAngles);
  c->conicalAngles = nullptr;
}
