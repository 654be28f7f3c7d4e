// The clip-path stack of a drawing surface: the layers pushed by
// vgClipPathPushZN, each holding its path alive, and the edges and events
// they were converted into for the scan converters; converting a layer's
// polygons into those records and setting a fill up to merge them.
#pragma once

#include "geometry/box.h"
#include "geometry/point.h"
#include "utils/growable_array.h"

struct SurfacePixels;
struct ObjectNamespace;
struct Rasterizer;
struct RasterEdge;
struct RasterVertexEvent;

// Layers a surface holds at most: with the drawn polygon they fill the 16
// winding slots of a layered sweep.
constexpr u32 kClipLayerMax = 15;

// What a layer's preparation found.
enum ClipLayerState : u32 {
  kClipLayerUnprepared = 0,  // nothing converted yet
  kClipLayerReady = 1,       // its edges and events are in the surface arrays
  kClipLayerEmpty = 2,       // it encloses no pixel: every clipped draw draws nothing
};

// One pushed clip path. The fill rule and the matrix are those current at
// the push; later changes affect only later pushes.
struct ClipPathLayer {
  u32 pathHandle;     // holds a reference on the path
  i32 fillRule;       // VG_EVEN_ODD or VG_NON_ZERO
  f32 clipMatrix[9];  // row-major
  f32 scaleFactors[2];
  u32 flags;        // MatrixFlags of the clip matrix (kMatrixSingular)
  AABox deviceBox;  // empty until prepared
  u32 edgeCount;    // records this layer added to the surface's clipEdges
  u32 eventCount;   // and to its clipEvents
  // The namespace the handle belongs to. The surface can later be bound with
  // a context of another share group, so the handle is never resolved
  // through the current context; the layer counts as a user of the
  // namespace, which therefore outlives every context of its group while
  // the layer exists.
  ObjectNamespace* pathNamespace;
  // The path's edit count when the layer was prepared: any change of its
  // segments since then makes the layer's edges stale. (Whether the path is
  // currently flattened says nothing: any other draw or query flattens it.)
  u32 pathEditCount;
  u32 state;  // ClipLayerState
};

// The clip-layer block of a surface.
struct ClipLayerStack {
  ClipPathLayer clipLayers[kClipLayerMax];
  u32 clipLayerCount;
  // Layers 0 .. preparedLayerCount - 1 are prepared: ready, or (only the
  // last of them) found empty.
  u32 preparedLayerCount;
  i32 clipEmpty;                                // 1 when the clip region is known to be empty
  GrowableArray<RasterEdge> clipEdges;          // every ready layer's edges, in layer order
  GrowableArray<RasterVertexEvent> clipEvents;  // likewise their events
};

// Empties the block and creates the two record arrays; 0 when memory ran
// out (both arrays are then freed).
i32 clipLayersInit(ClipLayerStack* stack);
// Frees the record arrays; the layers must have been popped (their paths
// are released by the objects that pushed them).
void clipLayersFreeRecords(ClipLayerStack* stack);

// Drops the records of layers from..n-1, which become unprepared.
void clipLayersUnprepareFrom(ClipLayerStack* stack, u32 from);
// 1 when the region is known to be empty without converting anything: no
// layer at all, or the last prepared layer was found empty (preparation
// stops there).
i32 clipLayersKnownEmpty(const ClipLayerStack* stack);

// Loads a clip path's flattened polygons (user-space points and contour
// counts) under its clip matrix, through the rasterizer's polygon storage,
// and appends their edges and events to the surface's clip records as layer
// `layerIndex`; the layer's edgeCount and eventCount receive what it added
// (nothing when no contour is left on the surface). clipBox is the layer's
// device box when the polygons need clipping, else null. 1, or 0 when
// memory ran out (the layer then adds nothing).
i32 rasterizerAddClipLayer(ClipLayerStack* stack, const SurfacePixels* surface, u32 layerIndex, Rasterizer* r,
                           const f32* clipMatrix, const GrowableArray<Point2>* points, const GrowableArray<u32>* counts,
                           const AABox* clipBox);

// Sets up the layer fields of a fill: with clipping on, every clip layer of
// the surface takes part (its records, its fill rule and its bit in the
// start mask) beside the fill's own rule; with it off, the fill runs alone.
// The layers must all be prepared when clipping is on.
void rasterizerLayersSetUp(Rasterizer* r, const ClipLayerStack* stack, i32 clipping, i32 fillRule);
