// Dashing: the stroke outline of the "on" intervals of the dash pattern
// along each contour. Every "on" interval becomes an open piece with the
// start cap at its first point, the end cap at its last and a join at each
// contour vertex inside it; the inner sides of those joins take the two
// inner offsets, since a piece may end anywhere on its edges.
#include <cmath>

#include "backend/stroke_outline.h"
#include "backend/flatten_slot.h"

namespace {

// Pattern steps one build may take. Tiny dashes along a long path would
// otherwise make pieces without end (and past a point a step no longer
// advances along the edge at all); a build that needs more fails like one
// that ran out of memory.
constexpr u32 kDashStepLimit = 1u << 18;
// Outline points one dashed build may make: wide round caps take up to 256
// points each, and the steps alone would not bound the memory.
constexpr u32 kDashOutlineLimit = 1u << 22;

// Where the walk stands in the pattern: the current entry (even entries are
// "on") and the length left in it.
struct DashPosition {
  u32 index;
  f32 left;
};

i32 dashOn(u32 index) { return (index & 1u) == 0 ? 1 : 0; }

// The pattern position of the dash phase: the phase reduced into [0, total)
// and walked through the entries.
DashPosition dashStart(const StrokeParams* p) {
  const f32 total = p->dashTotal;
  // The exact remainder, also for phases far larger than the pattern.
  double reduced = std::fmod(static_cast<double>(p->key.dashPhase), static_cast<double>(total));
  if (reduced < 0.0) reduced += static_cast<double>(total);
  f32 rest = static_cast<f32>(reduced);
  if (!(rest >= 0.0f && rest < total)) rest = 0.0f;
  for (u32 i = 0; i < p->key.dashCount; ++i) {
    rest -= p->dashes[i];
    if (rest < 0.0f) return {i, -rest};
    if (rest == 0.0f) {
      // Exactly at the end of an entry: an "on" entry stays current with
      // nothing left (a dot), an "off" entry gives way to the next.
      if (dashOn(i)) return {i, 0.0f};
      const u32 next = (i + 1) % p->key.dashCount;
      return {next, p->dashes[next]};
    }
  }
  // Rounding left a remainder past the last entry: the pattern starts over.
  return {0, p->dashes[0]};
}

struct DashWalk {
  StrokeScratch* s;
  const StrokeParams* params;
  DashPosition at;
  i32 open;      // an "on" interval is being stroked
  i32 deferred;  // it starts at the end of the edge just walked: its cap goes where the next edge starts
  i32 held;      // it is the first dash of a closed contour, held back until the walk comes round
  i32 heldEnded;
  u32 heldEdge;  // where the held-back dash ends
  Point2 heldEnd;
};

void pieceBegin(DashWalk* w, Point2 q, Point2 d, i32 atEdgeEnd) {
  strokePolygonBegin(w->s);
  w->open = 1;
  w->deferred = atEdgeEnd;
  if (!atEdgeEnd) strokeCap(w->s, w->params, q, Point2{-d.x, -d.y}, w->params->key.startCap);
}

void pieceEnd(DashWalk* w, Point2 q, Point2 d, u32 edge) {
  w->open = 0;
  if (w->held) {
    w->held = 0;
    w->heldEnded = 1;
    w->heldEdge = edge;
    w->heldEnd = q;
    return;
  }
  if (w->deferred) {
    // A zero-length interval: a dot shaped by the caps.
    strokeCap(w->s, w->params, q, Point2{-d.x, -d.y}, w->params->key.startCap);
    w->deferred = 0;
  }
  strokeCap(w->s, w->params, q, d, w->params->key.endCap);
  strokeOutlineClose(w->s);
}

void pieceVertex(DashWalk* w, Point2 v, Point2 dIn, Point2 dOut, i32 userJoin) {
  if (!w->open || w->held) return;
  if (w->deferred) {
    strokeCap(w->s, w->params, v, Point2{-dOut.x, -dOut.y}, w->params->key.startCap);
    w->deferred = 0;
    return;
  }
  strokeJoin(w->s, w->params, 0.0f, 0.0f, v, dIn, dOut, 1, userJoin);
}

// Walks one contour of n >= 2 points through the pattern.
i32 dashContour(DashWalk* w, StrokeRunCursor* runs, const Point2* points, u32 n, i32 closed) {
  StrokeScratch* s = w->s;
  const StrokeParams* params = w->params;
  const StrokeRunCursor beforeContour = *runs;
  strokeRunTake(runs);
  const StrokeRunCursor atContourStart = *runs;
  const u32 edges = closed ? n : n - 1;

  w->open = 0;
  w->deferred = 0;
  w->held = 0;
  w->heldEnded = 0;
  if (closed && dashOn(w->at.index)) {
    w->open = 1;
    w->held = 1;
  }

  Point2 dPrev = {0.0f, 0.0f};
  for (u32 e = 0; e < edges; ++e) {
    // A failed append fails the build: the rest of the walk would add nothing.
    if (strokeFailed(s)) return strokeScratchHealthy(s);
    const Point2 a = points[e];
    const Point2 b = points[(e + 1) % n];
    f32 length;
    const Point2 d = strokeDirection(a, b, &length);
    if (e > 0) {
      const i32 segmentEnd = strokeRunPassVertex(runs);
      if (segmentEnd) strokeRunTake(runs);
      pieceVertex(w, a, dPrev, d, segmentEnd);
    } else if (!closed && dashOn(w->at.index)) {
      pieceBegin(w, a, d, length <= 0.0f);
    }
    f32 pos = 0.0f;
    for (;;) {
      const f32 remaining = length - pos;
      if (w->at.left > remaining) {
        w->at.left -= remaining;
        break;
      }
      if (++s->dashWork > kDashStepLimit || s->outline.count > kDashOutlineLimit) return 0;
      pos += w->at.left;
      const i32 atEnd = pos >= length ? 1 : 0;
      const Point2 q = atEnd ? b : Point2{a.x + d.x * pos, a.y + d.y * pos};
      if (dashOn(w->at.index)) pieceEnd(w, q, d, e);
      w->at.index = (w->at.index + 1) % params->key.dashCount;
      w->at.left = params->dashes[w->at.index];
      if (dashOn(w->at.index)) pieceBegin(w, q, d, atEnd);
    }
    dPrev = d;
  }

  if (!closed) {
    // A piece that would start at the very end has nothing of the contour.
    if (w->open && !w->deferred) {
      strokeCap(s, params, points[n - 1], dPrev, params->key.endCap);
      strokeOutlineClose(s);
    }
  } else if (w->held) {
    // The whole contour lies in one "on" interval: a closed stroke, no caps.
    w->held = 0;
    *runs = beforeContour;
    return strokeContour(s, params, runs, points, n, 1);
  } else if (w->heldEnded) {
    // The first dash comes last: joined to the dash that runs through the
    // start point, or on its own from there.
    f32 length;
    const Point2 d0 = strokeDirection(points[0], points[1], &length);
    if (w->open && !w->deferred) {
      strokeJoin(s, params, 0.0f, 0.0f, points[0], dPrev, d0, 1, 1);
    } else {
      strokePolygonBegin(s);
      strokeCap(s, params, points[0], Point2{-d0.x, -d0.y}, params->key.startCap);
    }
    StrokeRunCursor replay = atContourStart;
    Point2 dIn = d0;
    for (u32 v = 1; v <= w->heldEdge; ++v) {
      const Point2 dOut = strokeDirection(points[v], points[(v + 1) % n], &length);
      const i32 segmentEnd = strokeRunPassVertex(&replay);
      if (segmentEnd) strokeRunTake(&replay);
      strokeJoin(s, params, 0.0f, 0.0f, points[v], dIn, dOut, 1, segmentEnd);
      dIn = dOut;
    }
    strokeCap(s, params, w->heldEnd, dIn, params->key.endCap);
    strokeOutlineClose(s);
  } else if (w->open && !w->deferred) {
    strokeCap(s, params, points[0], dPrev, params->key.endCap);
    strokeOutlineClose(s);
  }
  w->open = 0;
  w->deferred = 0;
  return strokeScratchHealthy(s);
}

}  // namespace

i32 strokeDashSlot(StrokeScratch* s, const StrokeParams* params, const FlattenCacheSlot* slot) {
  DashWalk w{};
  w.s = s;
  w.params = params;
  StrokeRunCursor runs{slot->segmentRuns.items, slot->segmentRuns.count, 0, 0};
  StrokeContourCursor contours{slot, 0, 0};
  const Point2* points;
  u32 n;
  i32 closed;
  for (u32 k = 0; strokeContourNext(&contours, &points, &n, &closed); ++k) {
    if (k == 0 || params->key.dashPhaseReset) w.at = dashStart(params);
    int ok;
    if (n >= 2) {
      ok = dashContour(&w, &runs, points, n, closed);
    } else if (dashOn(w.at.index)) {
      ok = strokeDotContour(s, params, &runs, points[0]);
    } else {
      strokeRunTake(&runs);
      ok = 1;
    }
    if (!ok) return 0;
  }
  return 1;
}
