// The CPU back end's preparation of the clip-path layers before a draw.
#pragma once

#include "utils/numeric.h"

struct Context;
struct DrawingSurface;

// Brings the surface's clip layers up to date for a draw with clipping on:
// re-prepares every layer from the first whose path was edited since it was
// prepared, prepares the layers not prepared yet (flattened under their clip
// matrix and converted into the surface's clip records) and sets the
// surface's clipEmpty, after which a draw with clipEmpty set draws nothing.
// An empty stack leaves the region empty. 1 when done, 0 when memory ran
// out (the layers prepared before the failure stay prepared).
i32 cpxClipLayersUpdate(Context* context, DrawingSurface* surface);
