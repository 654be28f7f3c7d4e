// Paint objects: the record behind a VGPaint, its setters, its life in the
// namespace's paint pool, the reference counts that the context's fill and
// stroke slots and the pattern image take part in, and each context's own
// default paint.
#pragma once

#include "objects/vgnamespace.h"
#include "pixels/gradient_ramps.h"
#include "utils/growable_array.h"

struct Context;

// A paint record is a plain block of memory holding no pointer into itself:
// the pool moves live paints by copying them whole. Nothing keeps a
// PaintObject pointer across an entry point, only its handle.
//
// Three sets of values live side by side: the values as set (read back by
// the parameter getters), the copies prepared for drawing (draw*), and the
// colour-ramp tables built lazily for drawing.
struct PaintObject {
  ObjectHeader header;
  i32 paintType;  // VGPaintType as set, the conical type included
  f32 color[4];   // VG_PAINT_COLOR, not premultiplied, not clamped
  i32 spreadMode;
  i32 rampPremultiplied;  // 0 or 1
  GrowableArray<ColorStop> stops;
  f32 linearGradient[4];  // x0, y0, x1, y1 as set
  f32 radialGradient[5];  // cx, cy, fx, fy, r as set
  i32 tilingMode;
  f32 conicalGradient[4];  // x0, y0, x1, y1 as set
  f32 conicalRepeats;      // as set
  i32 rampInterpolation;
  u32 patternImage;  // image handle holding one image reference, or 0

  // The ramp tables and what they were built for.
  GradientRamps ramps;

  // Prepared for drawing.
  f32 drawLinearEnd[2];    // end point, moved off a degenerate start
  f32 drawRadialFocus[2];  // focus pulled inside the circle
  f32 drawRadialRadius;
  f32 drawConicalEnd[2];
  f32 drawConicalRepeats;  // clamped to 0..16
};

// ---------------------------------------------------------------------------
// Setters. The object-parameter functions call them with validated values
// and counts; the floats are sanitised here.

void paintSetType(PaintObject* paint, i32 type);
void paintSetColor(PaintObject* paint, const f32 rgba[4]);
void paintSetSpreadMode(PaintObject* paint, i32 mode);
void paintSetRampPremultiplied(PaintObject* paint, i32 premultiplied);
void paintSetRampInterpolation(PaintObject* paint, i32 interpolation);
void paintSetTilingMode(PaintObject* paint, i32 mode);
// Replace the stops with `count` stops of five values each. A null array
// with a positive count changes nothing. Return 0, with the previous stops
// kept, when memory runs out.
i32 paintSetStopsFloat(PaintObject* paint, const f32* values, u32 count);
i32 paintSetStopsInt(PaintObject* paint, const i32* values, u32 count);
void paintSetLinearGradient(PaintObject* paint, const f32 start[2], const f32 end[2]);
void paintSetRadialGradient(PaintObject* paint, const f32 centre[2], const f32 focus[2], f32 radius);
void paintSetConicalGradient(PaintObject* paint, const f32 start[2], const f32 end[2], f32 repeats);
// Replaces the pattern image (0 for none), moving the image reference. The
// handle must be 0 or an image of the context.
void paintSetPattern(PaintObject* paint, u32 imageHandle, Context* context);

// Marks every ramp table stale (stops or ramp settings changed).
void paintInvalidateRamps(PaintObject* paint);

// ---------------------------------------------------------------------------
// Record life

// Every field to its initial value, no stop buffer, no tables. Returns 1.
i32 paintInit(PaintObject* paint);
// Frees the tables and the stop buffer; the record stays.
void paintReleaseStorage(PaintObject* paint);
// The per-paint step of compaction: the stop buffer shrinks to its stops,
// and unless `shrinkOnly` the ramp tables are dropped (rebuilt when drawn).
void paintTrimMemory(PaintObject* paint, i32 shrinkOnly);
// The application's reference goes (vgDestroyPaint): one reference less,
// the handle stops validating at once, and the pattern image goes with the
// last reference. Returns the references left.
i32 paintUnref(PaintObject* paint, Context* context);
// Replaces the fill and/or stroke slot (VG_STROKE_PATH bit 0, VG_FILL_PATH
// bit 1) with the paint of `handle`, or with the default paint for 0,
// moving the slots' references.
void contextSetPaint(Context* context, u32 handle, u32 paintModes);

// The paint of a handle known to be a paint of the context (or null).
PaintObject* paintFromHandle(Context* context, u32 handle);
// The same for an entry point: records VG_BAD_HANDLE_ERROR when the handle
// names no paint of the context.
PaintObject* paintOrBadHandle(Context* context, u32 handle);
// The record a fill or stroke slot (or the default paint's handle) names,
// destroyed or not; null when the handle names no paint record.
PaintObject* paintFromSlot(const Context* context, u32 handle);

// Each context's own paint, used while a slot holds 0: created and
// registered by context creation; 0 when memory runs out.
i32 paintDefaultCreate(Context* context);
// Context teardown: drops the fill and stroke slots' references and frees
// the default paint. Safe on a partly created context (defaultPaint 0).
void paintContextRelease(Context* context);

// ---------------------------------------------------------------------------
// Pool

i32 paintPoolInit(ObjectPool<PaintObject>* pool);
void paintPoolDestroy(ObjectPool<PaintObject>* pool);
void paintPoolSortFreeList(ObjectPool<PaintObject>* pool);
// A new live paint registered under a handle, from a released record when
// one is listed (keeping its stop buffer and tables) or from the end of the
// pool. Returns 0, with pool and namespace as they were, when memory runs
// out.
i32 paintPoolAlloc(PaintObject** paint, u32* handle, Context* context);
// Returns a paint whose last reference is gone to the pool; a record in no
// block of the pool (a default paint) is left alone. Never fails.
void paintPoolFree(Context* context, PaintObject* paint);

// ---------------------------------------------------------------------------
// Images as the paint code sees them
//
// Everything the paint code needs of an image (a pattern, or the image of
// vgDrawImage) goes through these functions, which hand the image record to
// the image module; the paint state code sees no more of an image than this.

// The image record of a handle that is an image of the context, else null.
ObjectHeader* paintImageFromHandle(const Context* context, u32 handle);
// The image a paint holds as its pattern, or null.
ObjectHeader* paintPatternImage(const Context* context, const PaintObject* paint);
void paintImageRetain(ObjectHeader* image);
void paintImageRelease(ObjectHeader* image, Context* context);
// 1 while a surface made from the image is current.
i32 paintImageInUse(const ObjectHeader* image);
// The image's VGImageFormat.
i32 paintImageFormat(const ObjectHeader* image);
// The image's allowed VGImageQuality bits (1, 2, 4).
i32 paintImageAllowedQuality(const ObjectHeader* image);
// 1 when the image's format has no alpha channel.
i32 paintImageIsOpaque(const ObjectHeader* image);
