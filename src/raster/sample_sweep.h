// The sample-row sweeps of FASTER and NONANTIALIASED: edges sorted once by
// their top, an unordered active list, and per sample line the x of every
// active edge, sorted. The two converters differ only in where their sample
// lines lie and in how a crossing marks the coverage row, so the sweep, the
// fill-rule walks and the clip-layer walk are written once here and
// specialised by a policy:
//
//   struct Policy {
//     static constexpr i32 kStep;         // distance between sample lines, 1/32 pixel
//     static constexpr i32 kLowestSample; // the last sample line, in row 0
//     static i32 firstSample(u32 top);    // the first sample line at or below top (may be negative)
//     static bool rowEnds(i32 s);         // the pixel row is complete after sample s
//     static i32 enter(i32* cells, u32 x);// marks an entering crossing, returns the first pixel touched
//     static i32 leave(i32* cells, u32 x);// marks a leaving crossing, returns the last pixel touched
//     // Writes the row of an opaque colour fill straight into the surface
//     // when it can; the sample the sweep continues from goes through *s.
//     static int solidRow(SampledSweep* sweep, i32* s);
//   };
#pragma once

#include <VG/openvg.h>

#include "raster/rasterizer.h"
#include "raster/rasterizer_common.h"
#include "pixels/surface_pixels.h"

// Fills `edges` with the polygon's edges, preceded by the clip-layer edges
// when layerMode is set, sorted by top, highest first (equal tops in no
// particular order). 1, or 0 when memory ran out.
i32 rasterizerSampledBuildEdges(Rasterizer* r, SurfacePixels* surface);

// Sorts crossings by x, ascending, in time linear in n plus the entries out
// of order, and never more than linear; scratch has room for n crossings.
void crossingsSort(RasterCrossing* crossings, u32 n, RasterCrossing* scratch);

// Which walk turns the sorted crossings of a sample line into spans.
enum CrossingWalk : i32 {
  kWalkEvenOdd = 0,
  kWalkNonZero = 1,
  kWalkLayers = 2,  // the fill and every clip layer inside at once
};

// Even-odd: the crossings alternate entering and leaving.
template <class Sink>
inline void crossingsWalkEvenOdd(const RasterCrossing* c, u32 n, Sink* sink) {
  for (u32 i = 0; i + 1 < n; i += 2) {
    sink->enter(c[i].x);
    sink->leave(c[i + 1].x);
  }
}

// Non-zero: a span runs from an entering crossing to the one that brings the
// winding back to 0. A closed polygon always does; a span that never closes
// is left out.
template <class Sink>
inline void crossingsWalkNonZero(const RasterCrossing* c, u32 n, Sink* sink) {
  u32 i = 0;
  while (i < n) {
    const u32 in = i++;
    i32 winding = c[in].edge->direction;
    while (i < n) {
      winding += c[i++].edge->direction;
      if (winding == 0) {
        sink->enter(c[in].x);
        sink->leave(c[i - 1].x);
        break;
      }
    }
  }
}

// Clip layers: a span runs where the fill and every clip layer are inside.
template <class Sink>
inline void crossingsWalkLayers(const Rasterizer* r, const RasterCrossing* c, u32 n, Sink* sink) {
  LayerWalk walk = layerWalkStart(r);
  for (u32 i = 0; i < n; ++i) {
    const i32 boundary = layerWalkStep(&walk, r, c[i].edge);
    if (boundary > 0) {
      sink->enter(c[i].x);
    } else if (boundary < 0) {
      sink->leave(c[i].x);
    }
  }
}

template <class Sink>
inline void crossingsWalk(CrossingWalk walk, const Rasterizer* r, Sink* sink) {
  const RasterCrossing* c = r->sampleCrossings.items;
  const u32 n = r->sampleCrossings.count;
  switch (walk) {
    case kWalkEvenOdd:
      crossingsWalkEvenOdd(c, n, sink);
      break;
    case kWalkNonZero:
      crossingsWalkNonZero(c, n, sink);
      break;
    case kWalkLayers:
      crossingsWalkLayers(r, c, n, sink);
      break;
  }
}

// Marks the spans of one sample line in the coverage row through the
// policy and widens the pending span (whole pixels).
template <class Policy>
struct SampleMarks {
  i32* cells;
  i32 xMin;
  i32 xMax;
  void enter(u32 x) { xMin = minOf(xMin, Policy::enter(cells, x)); }
  void leave(u32 x) { xMax = maxOf(xMax, Policy::leave(cells, x)); }
};

// The sample coverage of one line: the sorted crossings of
// r->sampleCrossings walked under a rule, the pending span widened.
template <class Policy, CrossingWalk kWalk>
void sampleCoverage(i32* xMin, i32* xMax, Rasterizer* r) {
  SampleMarks<Policy> marks{r->coverageRow->cells, *xMin, *xMax};
  crossingsWalk(kWalk, r, &marks);
  *xMin = marks.xMin;
  *xMax = marks.xMax;
}

typedef void (*SampleCoverage)(i32* xMin, i32* xMax, Rasterizer* r);

// The state of one sampled sweep that the solid rows need.
struct SampledSweep {
  SurfacePixels* surface;
  Rasterizer* r;
  SolidRowPaint paint;
  i32 fillRule;
  CrossingWalk walk;
  const RasterEdge* nextEdge;  // the next edge to activate, null when none is left
};

// The crossings of the active edges with sample line s, sorted by x.
inline i32 sampledCrossingsBuild(Rasterizer* r, i32 s) {
  const u32 n = r->activeEdges.count;
  GrowableArray<RasterCrossing>* crossings = &r->sampleCrossings;
  crossings->count = 0;
  // Twice the room: the second half is the sort's scratch.
  if (n > UINT32_MAX / 2 || !arrayEnsureRoom(crossings, 2 * n)) return 0;
  RasterEdge* const* act = r->activeEdges.items;
  RasterCrossing* c = crossings->items;
  for (u32 i = 0; i < n; ++i)
    c[i] = RasterCrossing{act[i], static_cast<u16>(rasterEdgeXAt(act[i], static_cast<u32>(s)))};
  crossings->count = n;
  crossingsSort(c, n, c + n);
  // The active list takes the sorted order: the next sample line then
  // finds its crossings almost sorted, which the insertion pass of the
  // sort finishes in about one comparison per crossing.
  RasterEdge** order = r->activeEdges.items;
  for (u32 i = 0; i < n; ++i) order[i] = c[i].edge;
  return 1;
}

inline i32 edgeTop(const RasterEdge& e) { return static_cast<i32>(rasterPointY(e.upper)); }
inline i32 edgeBottom(const RasterEdge* e) { return static_cast<i32>(rasterPointY(e->lower)); }

// The same for a sweep that has not dropped the edges ending at or above s
// yet: they leave the active list (the last entry takes their place) in the
// pass that takes the others' crossings, so that each edge is read once per
// line, which matters once the edges no longer fit in the caches.
inline i32 sampledCrossingsTake(Rasterizer* r, i32 s) {
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  u32 n = active->count;
  GrowableArray<RasterCrossing>* crossings = &r->sampleCrossings;
  crossings->count = 0;
  if (n > UINT32_MAX / 2 || !arrayEnsureRoom(crossings, 2 * n)) return 0;
  RasterEdge** act = active->items;
  RasterCrossing* c = crossings->items;
  u32 m = 0;
  for (u32 i = 0; i < n;) {
    RasterEdge* e = act[i];
    if (edgeBottom(e) >= s) {
      act[i] = act[--n];
    } else {
      c[m++] = RasterCrossing{e, static_cast<u16>(rasterEdgeXAt(e, static_cast<u32>(s)))};
      ++i;
    }
  }
  active->count = n;
  crossings->count = m;
  crossingsSort(c, m, c + m);
  for (u32 i = 0; i < m; ++i) act[i] = c[i].edge;
  return 1;
}

// Sets pixels first..last of a row to the colour of an opaque fill.
inline void solidSpanFill(u32* pixels, i32 first, i32 last, u32 colour) {
  for (i32 x = first; x <= last; ++x) pixels[x] = colour;
}

// The sweep: from the top sample line down, an edge taking part in the
// sample lines s with lower.y < s <= upper.y; rows without active edges are
// jumped over. Contract as rasterizerBetterSweep. A sweep that takes over
// from another one below height `resume` (1/32 pixel) samples only lines at
// or below it, and keeps the rows the other one recorded in `emittedRows`.
template <class Policy>
i32 sampledSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule, i32 recordRows,
                 u32 resume = kFixedMax) {
  // Flags left over from anything before this sweep must not read as a
  // failure of this one.
  rasterizerSweepFailed(r);
  if (!rasterizerSampledBuildEdges(r, surface)) return rasterizerSweepFailed(r);
  if (resume == kFixedMax) r->emittedRows.count = 0;
  const u32 edgeCount = r->edges.count;
  if (edgeCount < 2) return 1;

  SampledSweep sweep{surface, r, target.solidPaint, fillRule, kWalkNonZero, nullptr};
  const SolidRowMode mode = target.solidMode;
  FillerState* fs = target.state;
  const SpanFiller filler = target.filler;
  if (mode == kSolidRowsNothing) return 1;
  const bool solid = mode == kSolidRowsOn;
  if (r->layerMode) {
    sweep.walk = kWalkLayers;
  } else if (fillRule == VG_EVEN_ODD) {
    sweep.walk = kWalkEvenOdd;
  }
  constexpr SampleCoverage kCoverage[] = {sampleCoverage<Policy, kWalkEvenOdd>, sampleCoverage<Policy, kWalkNonZero>,
                                          sampleCoverage<Policy, kWalkLayers>};
  const SampleCoverage coverage = kCoverage[sweep.walk];

  i32 xMin = kSpanResetMin;
  i32 xMax = kSpanResetMax;
  const RasterEdge* edges = r->edges.items;
  i32 s = Policy::firstSample(minOf(rasterPointY(edges[0].upper), resume));
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  active->count = 0;
  if (recordRows) {
    const u32 rows = static_cast<u32>(surface->height) + 1;
    if (r->emittedRows.capacity < rows && !arrayReserveExact(&r->emittedRows, rows)) return rasterizerSweepFailed(r);
  }
  if (s < Policy::kLowestSample) return 1;

  // Hands over the pending row (the one sample line s lies in), if any.
  const auto handOverPending = [&](i32 line) {
    if (xMin > xMax) return;
    rasterRowHandOver(surface, r, fs, filler, line >> 5, xMin << 5, xMax << 5, recordRows);
    xMin = kSpanResetMin;
    xMax = kSpanResetMax;
  };
  u32 next = 0;  // the next edge to activate
  for (;;) {
    // The last edges may end above the lowest line of a row: the lines of
    // that row taken so far still go out.
    if (next == edgeCount && active->count == 0) {
      handOverPending(s + Policy::kStep);
      return 1;
    }
    // Edges that reach s join, unless they end at or above it.
    while (next < edgeCount && edgeTop(edges[next]) >= s) {
      RasterEdge* e = r->edges.items + next++;
      if (edgeBottom(e) < s) arrayAppend(active, e);
    }
    if (active->allocFailed) return rasterizerSweepFailed(r);
    // Edges that end at or above s leave, and the others cross s.
    if (!sampledCrossingsTake(r, s)) return rasterizerSweepFailed(r);

    if (active->count) {
      sweep.nextEdge = next < edgeCount ? edges + next : nullptr;
      // A solid row leaves nothing pending.
      if (!(solid && Policy::solidRow(&sweep, &s))) coverage(&xMin, &xMax, r);
    }
    if (Policy::rowEnds(s)) handOverPending(s);
    // Nothing is active: continue at the next edge's first sample line. A
    // row left part way (its edges ended above its lowest line) goes out
    // first unless the next edge starts in it.
    if (active->count == 0 && next < edgeCount) {
      const i32 resumeAt = Policy::firstSample(rasterPointY(edges[next].upper));
      if ((resumeAt >> 5) != (s >> 5)) handOverPending(s);
      s = resumeAt + Policy::kStep;
    }
    if (s <= Policy::kLowestSample) return 1;
    s -= Policy::kStep;
  }
}
