// The six matrices of a context and their lazily derived values.
#pragma once

#include "geometry/matrix.h"
#include "objects/vgcontext.h"
#include "utils/numeric.h"

// Makes `mode` (VG_MATRIX_PATH_USER_TO_SURFACE .. VG_MATRIX_CLIP_USER_TO_SURFACE_BRL,
// already validated) current: stores it and points the context's four
// current-matrix pointers at that mode's matrix and derived record.
void contextSetMatrixMode(Context* context, i32 mode);

// Recomputes the stale inverses, singular bits and scale factors of the path,
// image, fill-paint, stroke-paint and glyph matrices. Drawing calls it first.
void matricesUpdate(Context* context);

// Brings the clip matrix's singular bit and scale factors up to date (its
// inverse is never needed), ahead of copying it into a pushed clip layer.
void matrixClipRefresh(Context* context);
