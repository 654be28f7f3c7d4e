// The colour-ramp buffers of a gradient paint: a block of u32 pixels kept
// with its size so that it can be rebuilt, reused or dropped as a unit.
#pragma once

#include "utils/numeric.h"

struct ColorRampTable {
  u32 width;    // entries per ramp
  u32 height;   // number of ramps
  u32* pixels;  // width x height entries from memAlloc, or null
};

// Marks the record as holding nothing; its previous contents are ignored.
void colorRampTableInit(ColorRampTable* table);

// Releases the pixels (through memFree) and leaves the record as colorRampTableInit
// does; freeing an empty record is harmless.
void colorRampTableFree(ColorRampTable* table);
