// The clip-path stack of a drawing surface: push, pop and the storage of the
// layers' scan-converter records.
#include "backend/clip_layers.h"

#include <climits>

#include "pixels/surface_pixels.h"
#include "raster/rasterizer.h"
#include "raster/rasterizer_common.h"

namespace {

constexpr u32 kClipArrayCapacity = 1;

}  // namespace

// Returns 1 only when emptiness is certain: there are no layers, or the topmost prepared layer is
// marked empty. 0 means not known, for instance while no layer is prepared.
i32 clipLayersKnownEmpty(const ClipLayerStack* stack) {
  if (stack->clipLayerCount == 0) return 1;
  const u32 p = stack->preparedLayerCount;
  return p > 0 && stack->clipLayers[p - 1].state == kClipLayerEmpty ? 1 : 0;
}

i32 clipLayersInit(ClipLayerStack* stack) {
  *stack = ClipLayerStack{};
  // On either failure both arrays are freed, so the stack is left without records and 0 is
  // returned.
  if (!arrayCreate(&stack->clipEvents, kClipArrayCapacity) || !arrayCreate(&stack->clipEdges, kClipArrayCapacity)) {
    arrayFree(&stack->clipEvents);
    arrayFree(&stack->clipEdges);
    return 0;
  }
  return 1;
}

void clipLayersFreeRecords(ClipLayerStack* stack) {
  arrayFree(&stack->clipEvents);
  arrayFree(&stack->clipEdges);
}

void clipLayersUnprepareFrom(ClipLayerStack* stack, u32 from) {
  for (u32 i = from; i < stack->clipLayerCount; ++i) {
    ClipPathLayer* layer = &stack->clipLayers[i];
    // Each layer's records come off the end of the shared arrays; minOf keeps the counts from
    // wrapping below zero if they disagree.
    stack->clipEdges.count -= minOf(layer->edgeCount, stack->clipEdges.count);
    stack->clipEvents.count -= minOf(layer->eventCount, stack->clipEvents.count);
    layer->edgeCount = 0;
    layer->eventCount = 0;
    layer->state = kClipLayerUnprepared;
  }
  // This only lowers the prepared count, so a from beyond it leaves the count unchanged.
  if (stack->preparedLayerCount > from) stack->preparedLayerCount = from;
}

static_assert(kClipLayerMax + 1 <= kRasterMaxLayers, "every clip layer and the drawn polygon need a winding slot");

i32 rasterizerAddClipLayer(ClipLayerStack* stack, const SurfacePixels* surface, u32 layerIndex, Rasterizer* r,
                           const f32* clipMatrix, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                           const AABox* clipBox) {
  ClipPathLayer* layer = &stack->clipLayers[layerIndex];
  // Counts are cleared first, so an empty path or a failed load leaves the layer with no records.
  layer->edgeCount = 0;
  layer->eventCount = 0;
  // An empty path succeeds with no records; 0 comes only from a failed load or a failed append.
  if (counts->count == 0 || points->count == 0) return 1;
  if (!rasterizerLoadForSurface(r, surface, points, counts, clipMatrix, clipBox)) return 0;
  if (r->points.count == 0 || r->contourCounts.count == 0) return 1;
  return rasterizerAppendLayerRecords(r, layerIndex, &stack->clipEdges, &stack->clipEvents, &layer->edgeCount,
                                      &layer->eventCount);
}

void rasterizerLayersSetUp(Rasterizer* r, const ClipLayerStack* stack, i32 clipping, i32 fillRule) {
  r->layerMode = clipping ? 1 : 0;
  r->layerEdges = nullptr;
  r->layerEvents = nullptr;
  if (!clipping) return;
  // At most kClipLayerMax layers get winding slots; with n = 2, startMask is ~0u << 3 =
  // 0xFFFFFFF8.
  const u32 n = minOf(stack->clipLayerCount, kClipLayerMax);
  // Bits 0..n clear (the polygon and each layer, set while inside), every
  // higher bit set: the mask is all ones exactly where everything is inside.
  r->startMask = static_cast<i32>(~0u << (n + 1));
  // Slot 0 holds the drawn polygon's fill rule, and slots 1..n hold the rule each layer captured.
  r->fillRules[0] = fillRule;
  for (u32 i = 0; i < n; ++i) r->fillRules[i + 1] = stack->clipLayers[i].fillRule;
  r->layerEdges = &stack->clipEdges;
  r->layerEvents = &stack->clipEvents;
}
