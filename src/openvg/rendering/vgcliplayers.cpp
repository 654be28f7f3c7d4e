// The clip-path stack of a drawing surface: push, pop and the storage of the
// layers' scan-converter records.
#include "openvg/rendering/vgcliplayers.h"

#include <climits>

#include "openvg/rendering/rasterizer/rasterizer.h"
#include "openvg/vgcontext.h"
#include "openvg/vgmatrix.h"
#include "openvg/vgnamespace.h"
#include "openvg/vgpath.h"

namespace {

// Starting capacity of both record arrays.
constexpr u32 kClipArrayCapacity = 1;

// Only the last prepared layer can be an empty one: preparation stops there.
i32 clipLayersKnownEmpty(const ClipLayerStack* stack) {
  // With no layers left the stack counts as known empty (1); otherwise only the last prepared
  // layer is checked, e.g. preparedLayerCount 3 looks at layer 2.
  if (stack->clipLayerCount == 0) return 1;
  const u32 p = stack->preparedLayerCount;
  return p > 0 && stack->clipLayers[p - 1].state == kClipLayerEmpty ? 1 : 0;
}

}  // namespace

int clipLayersInit(ClipLayerStack* stack) {
  *stack = ClipLayerStack{};
  // The stack was zeroed just before, so both arrays are freed whichever creation failed.
  if (!arrayCreate(&stack->clipEvents, kClipArrayCapacity) || !arrayCreate(&stack->clipEdges, kClipArrayCapacity)) {
    arrayFree(&stack->clipEvents);
    arrayFree(&stack->clipEdges);
    return 0;
  }
  return 1;
}

void clipLayersFree(ClipLayerStack* stack) {
  // Pops every layer first, so each path reference and namespace user is dropped before the record
  // arrays go.
  clipLayersClear(stack);
  arrayFree(&stack->clipEvents);
  arrayFree(&stack->clipEdges);
}

PathObject* clipLayerPath(const ClipPathLayer* layer) {
  const ObjectNamespace* ns = layer->pathNamespace;
  if (!ns) return nullptr;
  const u32 slot = handleSlot(layer->pathHandle);
  // Slot 0 and slots past the table give no path.
  if (slot == 0 || slot >= ns->handleTable.count) return nullptr;
  ObjectHeader* object = ns->handleTable.items[slot];
  // A path the application destroyed keeps its slot while the layer holds
  // it; only its object type is cleared.
  if (!object || object->storageKind != kObjectPath) return nullptr;
  return reinterpret_cast<PathObject*>(object);
}

void clipLayerPush(ClipLayerStack* stack, Context* context, u32 handle) {
  PathObject* path = pathFromHandle(context, handle);
  // The path reference and namespace user taken here are given back by clipLayerPop.
  path->header.refCount++;
  ObjectNamespace* ns = context->objectNamespace;
  ns->users++;
  // The derived clip data must be current before its scale factors and flags are copied.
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
  // An inverted box (min above max), so the first union sets it.
  layer->deviceBox = AABox{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  layer->pathNamespace = ns;
  layer->state = kClipLayerUnprepared;
  stack->clipLayerCount++;
}

void clipLayersUnprepareFrom(ClipLayerStack* stack, u32 from) {
  for (u32 i = from; i < stack->clipLayerCount; ++i) {
    ClipPathLayer* layer = &stack->clipLayers[i];
    // Each layer's records are taken off the end of the shared arrays; minOf keeps the counts from
    // wrapping below zero.
    stack->clipEdges.count -= minOf(layer->edgeCount, stack->clipEdges.count);
    stack->clipEvents.count -= minOf(layer->eventCount, stack->clipEvents.count);
    layer->edgeCount = 0;
    layer->eventCount = 0;
    layer->state = kClipLayerUnprepared;
  }
  // Preparation resumes at `from` next time.
  if (stack->preparedLayerCount > from) stack->preparedLayerCount = from;
}

void clipLayerPop(ClipLayerStack* stack) {
  if (stack->clipLayerCount == 0) return;
  const u32 top = stack->clipLayerCount - 1;
  // The top layer's records leave the arrays before the layer is wiped.
  clipLayersUnprepareFrom(stack, top);
  ClipPathLayer* layer = &stack->clipLayers[top];
  ObjectNamespace* ns = layer->pathNamespace;
  // A destroyed path gives null here, so only a live path is released.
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
