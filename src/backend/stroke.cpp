#include "backend/stroke.h"

#include <cmath>
#include <cstring>

#include <VG/openvg.h>

#include "backend/render_context.h"
#include "backend/flatten_slot.h"
#include "backend/stroke_outline.h"
#include "utils/hash.h"

namespace {

constexpr f32 kPi = 3.14159265f;
// The tolerance relative to the line width below which round parts get no
// denser: ~112 steps per radian.
constexpr f32 kMinRelativeTolerance = 9.9999997e-6f;
// Density buckets per doubling of the steps per radian.
constexpr f32 kDensityBucketsPerOctave = 4.0f;

// The key of the context's stroke state under a density.
StrokeKey strokeKeyOf(const RenderContext* c, const StrokeDensity* density) {
  StrokeKey k;
  k.startCap = c->strokeStartCap;
  k.endCap = c->strokeEndCap;
  k.join = c->strokeJoinStyle;
  k.miterLimit = c->strokeMiterLimit;
  k.lineWidth = c->strokeLineWidth;
  k.dashPhase = c->strokeDashPhase;
  k.dashCount = c->dashTotal > 0.0f ? c->dashPattern.count & ~1u : 0;
  k.dashHash = hashFloatBitsArray(c->dashPattern.items, k.dashCount);
  k.dashPhaseReset = c->strokeDashPhaseReset;
  k.densityBucket = density->bucket;
  k.thin = density->thin;
  return k;
}

StrokeParams strokeParamsOf(const RenderContext* c, const StrokeDensity* density) {
  StrokeParams p;
  p.key = strokeKeyOf(c, density);
  p.halfWidth = c->strokeHalfWidth;
  p.miterReachSq = c->strokeMiterReachSq;
  p.stepsPerRadian = density->stepsPerRadian;
  p.roundMidpointCos = strokeRoundArcMidpointCos(p.stepsPerRadian);
  p.dashes = p.key.dashCount ? c->dashPattern.items : nullptr;
  p.dashTotal = c->dashTotal;
  return p;
}

template <typename T>
i32 copyInto(GrowableArray<T>* to, const GrowableArray<T>* from) {
  if (to->capacity < from->count && !arrayReserveExact(to, from->count)) {
    to->allocFailed = 0;
    return 0;
  }
  if (from->count) std::memcpy(to->items, from->items, sizeof(T) * from->count);
  to->count = from->count;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Scratch and key

void strokeScratchClear(StrokeScratch* s) {
  arrayClear(&s->outline);
  arrayClear(&s->rightSide);
  arrayClear(&s->polyCounts);
  s->polyStart = 0;
  s->pendingValid = 0;
  s->dashWork = 0;
}

void strokeScratchFree(StrokeScratch* s) {
  arrayFree(&s->outline);
  arrayFree(&s->rightSide);
  arrayFree(&s->polyCounts);
  strokeScratchClear(s);
}

void strokeScratchTrim(StrokeScratch* s) {
  // The outline was copied out by its build; what is left is scratch.
  arrayTrimEmpty(&s->outline);
  arrayTrimEmpty(&s->rightSide);
  arrayTrimEmpty(&s->polyCounts);
  s->polyStart = 0;
}

void strokeKeyReset(StrokeKey* key) {
  std::memset(key, 0, sizeof *key);
  key->dashHash = kStrokeKeyResetHash;
}

i32 strokeKeyUpdate(StrokeKey* key, const RenderContext* c, const StrokeDensity* density) {
  const StrokeKey now = strokeKeyOf(c, density);
  const int same = key->startCap == now.startCap && key->endCap == now.endCap && key->join == now.join &&
                   key->miterLimit == now.miterLimit && key->lineWidth == now.lineWidth &&
                   key->dashPhase == now.dashPhase && key->dashCount == now.dashCount &&
                   key->dashHash == now.dashHash && key->dashPhaseReset == now.dashPhaseReset &&
                   key->densityBucket == now.densityBucket && key->thin == now.thin;
  if (same) return 0;
  *key = now;
  return 1;
}

StrokeDensity strokeDensityFor(const RenderContext* c, f32 tolerance, f32 scale) {
  const f32 width = c->strokeLineWidth;
  f32 x = tolerance / width;
  if (!(x >= kMinRelativeTolerance)) x = kMinRelativeTolerance;
  const f32 angle = x >= 2.0f ? 2.0f * kPi : 2.0f * std::acos(1.0f - x);
  // The density is rounded up to the end of its bucket: every draw of one
  // bucket builds the same outline, never a coarser one than it asks for.
  const f32 steps = 1.0f / angle;
  StrokeDensity d;
  d.bucket = floatToInt32(std::ceil(std::log2(steps) * kDensityBucketsPerOctave));
  d.stepsPerRadian = std::exp2(static_cast<f32>(d.bucket) / kDensityBucketsPerOctave);
  d.thin = scale * width < kStrokeThinWidth ? 1 : 0;
  return d;
}

// ---------------------------------------------------------------------------
// Outline primitives
i32 strokeBuild(RenderContext* c, const FlattenCacheSlot* slot, const StrokeDensity* density) {
  StrokeScratch* s = &c->strokeScratch;
  s->outline.count = 0;
  s->rightSide.count = 0;
  s->polyCounts.count = 0;
  // A build given up midway (the dash limits) may have left a failure
  // behind; this one starts healthy.
  strokeScratchHealthy(s);
  s->polyStart = 0;
  s->pendingValid = 0;
  s->dashWork = 0;
  const StrokeParams params = strokeParamsOf(c, density);
  if (params.key.dashCount > 0) return strokeDashSlot(s, &params, slot);

  StrokeRunCursor runs{slot->segmentRuns.items, slot->segmentRuns.count, 0, 0};
  StrokeContourCursor contours{slot, 0, 0};
  const Point2* points;
  u32 n;
  i32 closed;
  while (strokeContourNext(&contours, &points, &n, &closed)) {
    const int ok =
        n < 2 ? strokeDotContour(s, &params, &runs, points[0]) : strokeContour(s, &params, &runs, points, n, closed);
    if (!ok) return 0;
  }
  return 1;
}

i32 strokeSlotUpdate(RenderContext* c, FlattenCacheSlot* slot, i32 rebuilt, const StrokeDensity* density) {
  if (!strokeKeyUpdate(&slot->strokeKey, c, density) && !rebuilt) return 1;
  const StrokeScratch* s = &c->strokeScratch;
  if (!strokeBuild(c, slot, density) || !copyInto(&slot->strokePoints, &s->outline) ||
      !copyInto(&slot->strokeCounts, &s->polyCounts)) {
    // A key no build can have: the next draw builds again.
    slot->strokeKey.dashHash = ~slot->strokeKey.dashHash;
    slot->strokePoints.count = 0;
    slot->strokeCounts.count = 0;
    return 0;
  }
  return 1;
}
