// Clip-path layers as objects: the references a layer holds on its path
// and its namespace, and the conversion of pushed paths into the records
// the scan converters merge (the stack itself is the back end's).
#pragma once

#include "utils/numeric.h"

struct ClipLayerStack;
struct ClipPathLayer;
struct Context;
struct DrawingSurface;
struct PathObject;

// Pushes `handle`, a valid path of the context's namespace, with the
// context's clip fill rule and clip matrix. The caller has checked that
// fewer than kClipLayerMax layers are held.
void clipLayerPush(ClipLayerStack* stack, Context* context, u32 handle);
// Removes the top layer: releases its path in the layer's own namespace
// (freeing a path the application destroyed meanwhile) and its records. An
// empty stack is left as it is.
void clipLayerPop(ClipLayerStack* stack);
// Pops until the stack is empty.
void clipLayersClear(ClipLayerStack* stack);
// Pops every layer, then frees the record arrays.
void clipLayersFree(ClipLayerStack* stack);

// The path of a layer, resolved in the layer's namespace (null only if the
// reference was lost, which the stack never allows).
PathObject* clipLayerPath(const ClipPathLayer* layer);

// Brings the surface's clip layers up to date for a draw with clipping on:
// re-prepares every layer from the first whose path was edited since it was
// prepared, prepares the layers not prepared yet (flattened under their clip
// matrix and converted into the surface's clip records) and sets the
// surface's clipEmpty, after which a draw with clipEmpty set draws nothing.
// An empty stack leaves the region empty. 1 when done, 0 when memory ran
// out (the layers prepared before the failure stay prepared).
i32 clipLayersPrepare(Context* context, DrawingSurface* surface);
