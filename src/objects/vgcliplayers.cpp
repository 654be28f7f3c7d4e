// Clip-path layers as objects: pushing and popping path references, and
// converting pushed paths into the records the scan converters merge.
#include "objects/vgcliplayers.h"

#include <climits>

#include <VG/openvg.h>

#include "backend/clip_layers.h"
#include "backend/cpxprimitives.h"
#include "backend/drawing_surface.h"
#include "backend/primitives.h"
#include "objects/namespace_life.h"
#include "objects/vgcontext.h"
#include "objects/vgmatrix.h"
#include "objects/vgnamespace.h"
#include "objects/vgpath.h"
#include "objects/vgpathflatten.h"
#include "objects/vgpathmeasure.h"

PathObject* clipLayerPath(const ClipPathLayer* layer) {
  const ObjectNamespace* ns = layer->pathNamespace;
  if (!ns) return nullptr;
  const u32 slot = handleSlot(layer->pathHandle);
  if (slot == 0 || slot >= ns->handleTable.count) return nullptr;
  ObjectHeader* object = ns->handleTable.items[slot];
  // A path the application destroyed keeps its slot while the layer holds
  // it; only its object type is cleared.
  if (!object || object->storageKind != kObjectPath) return nullptr;
  return reinterpret_cast<PathObject*>(object);
}

void clipLayerPush(ClipLayerStack* stack, Context* context, u32 handle) {
  PathObject* path = pathFromHandle(context, handle);
  path->header.refCount++;
  ObjectNamespace* ns = context->objectNamespace;
  ns->users++;
  matrixClipRefresh(context);
  const MatrixDerived* derived = &context->matrixDerived[kMatrixClipUserToSurface];
  ClipPathLayer* layer = &stack->clipLayers[stack->clipLayerCount];
  *layer = ClipPathLayer{};
  layer->pathHandle = handle;
  layer->fillRule = context->clipFillRule;
  for (int i = 0; i < 9; ++i) layer->clipMatrix[i] = context->matrices[kMatrixClipUserToSurface][i];
  layer->scaleFactors[0] = derived->scaleFactors[0];
  layer->scaleFactors[1] = derived->scaleFactors[1];
  layer->flags = derived->flags;
  layer->deviceBox = AABox{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  layer->pathNamespace = ns;
  layer->state = kClipLayerUnprepared;
  stack->clipLayerCount++;
}

void clipLayerPop(ClipLayerStack* stack) {
  if (stack->clipLayerCount == 0) return;
  const u32 top = stack->clipLayerCount - 1;
  clipLayersUnprepareFrom(stack, top);
  ClipPathLayer* layer = &stack->clipLayers[top];
  ObjectNamespace* ns = layer->pathNamespace;
  PathObject* path = clipLayerPath(layer);
  if (path) pathRelease(ns, path);
  if (ns) namespaceDropUser(ns);
  *layer = ClipPathLayer{};
  stack->clipLayerCount = top;
  // A region left empty by the popped layer may not be empty any more.
  stack->clipEmpty = clipLayersKnownEmpty(stack);
}

void clipLayersClear(ClipLayerStack* stack) {
  while (stack->clipLayerCount > 0) clipLayerPop(stack);
}

void clipLayersFree(ClipLayerStack* stack) {
  clipLayersClear(stack);
  clipLayersFreeRecords(stack);
}

namespace {

// A layer that leaves fewer edges than this on the surface encloses nothing.
constexpr u32 kLayerMinEdges = 2;

// The layer's path cannot enclose anything whatever the surface: a singular
// clip matrix, or a path without segments.
i32 clipLayerNeverEncloses(const ClipPathLayer* layer) {
  if (layer->flags & kMatrixSingular) return 1;
  const PathObject* path = clipLayerPath(layer);
  return !path || path->segments.count == 0;
}

// Prepares layer i (all layers below it are prepared and ready): its state
// becomes ready with its records appended to the surface's, or empty with
// none. 1, or 0 when memory ran out (the layer then stays unprepared).
i32 clipLayerPrepare(Context* c, DrawingSurface* s, u32 i) {
  ClipLayerStack* stack = &s->clip;
  ClipPathLayer* layer = &stack->clipLayers[i];
  PathObject* path = clipLayerPath(layer);
  layer->edgeCount = 0;
  layer->eventCount = 0;
  layer->pathEditCount = path->editCount;
  layer->state = kClipLayerEmpty;

  FloatBox bounds;
  if (!pathBoundsBox(&bounds, path, c) || floatBoxIsFlat(bounds)) return 1;
  AABox box;
  const i32 boxResult = primitivesDeviceBox(&box, bounds, layer->clipMatrix, s);
  if (boxResult == kDeviceBoxOutside) return 1;
  layer->deviceBox = box;
  const i32 needClip = cpxDeviceBoxNeedsClip(box, boxResult);

  DrawTransform transform{layer->clipMatrix, nullptr, layer->scaleFactors, layer->flags, 1};
  flatteningToleranceUpdate(c, (path->flags & kPathStraightOnly) ? 1 : 0, VG_FILL_PATH, box, &transform);
  u32 slotIndex = 0;
  i32 rebuilt = 0;
  layer->state = kClipLayerUnprepared;
  FlattenView view;
  primitivesFlattenView(&view, layer->clipMatrix, s, 0.0f);
  if (!pathFlatten(&slotIndex, path, c, &view, &rebuilt)) return 0;
  const FlattenCacheSlot* slot = &path->flattenSlots[slotIndex];
  if (!rasterizerAddClipLayer(stack, s, i, c->rasterizer, layer->clipMatrix, &slot->points, &slot->contourCounts,
                              needClip ? &box : nullptr))
    return 0;
  if (layer->edgeCount < kLayerMinEdges) {
    // Nothing of it lies on the surface: keep no records for it.
    clipLayersUnprepareFrom(stack, i);
    layer->state = kClipLayerEmpty;
    return 1;
  }
  layer->state = kClipLayerReady;
  return 1;
}

}  // namespace

i32 clipLayersPrepare(Context* c, DrawingSurface* s) {
  ClipLayerStack* stack = &s->clip;
  const u32 n = stack->clipLayerCount;
  if (n == 0) {
    stack->clipEmpty = 1;
    return 1;
  }

  // A layer whose path changed is converted again, and with it every layer
  // above (their records follow its records in the arrays).
  for (u32 b = 0; b < stack->preparedLayerCount; ++b) {
    const ClipPathLayer* layer = &stack->clipLayers[b];
    const PathObject* path = clipLayerPath(layer);
    if (!path || path->editCount != layer->pathEditCount) {
      clipLayersUnprepareFrom(stack, b);
      break;
    }
  }

  const u32 p = stack->preparedLayerCount;
  if (p > 0 && stack->clipLayers[p - 1].state == kClipLayerEmpty) {
    stack->clipEmpty = 1;
    return 1;
  }
  if (p >= n) {
    stack->clipEmpty = 0;
    return 1;
  }
  // A layer that can never enclose anything empties the region without any
  // layer being converted; the others stay unprepared, so that a pop of the
  // offending layer leaves an honest prepared count.
  for (u32 i = p; i < n; ++i) {
    if (clipLayerNeverEncloses(&stack->clipLayers[i])) {
      stack->clipEmpty = 1;
      return 1;
    }
  }
  for (u32 i = p; i < n; ++i) {
    if (!clipLayerPrepare(c, s, i)) return 0;
    stack->preparedLayerCount = i + 1;
    if (stack->clipLayers[i].state == kClipLayerEmpty) {
      stack->clipEmpty = 1;
      return 1;
    }
  }
  stack->clipEmpty = 0;
  return 1;
}
