// The exact-area (BETTER quality) scan converter.
#include "openvg/rendering/rasterizer/rasterizer_better.h"

#include <VG/openvg.h>

#include <cstring>

#include "openvg/rendering/rasterizer/rasterizer_common.h"
#include "openvg/rendering/vgdrawingsurface.h"
#include "utils/word_fill.h"
#include "openvg/rendering/vgfillcache.h"

namespace {

// ---------------------------------------------------------------------------
// Trapezoid areas.

// Div[w] = 2^19 div w and Rem[w] = (2^19 mod w) * 64 for the edge widths
// w < 2048, Recip[m] = 2^19 div m for the remainder split; entry 0 is 0.
struct AreaTables {
  u32 div[2048];
  u32 rem[2048];
  u32 recip[64];
};

constexpr AreaTables areaTablesMake() {
  AreaTables t{};
  for (u32 w = 1; w < 2048; ++w) {
    t.div[w] = (1u << 19) / w;
    t.rem[w] = ((1u << 19) % w) * 64;
  }
  for (u32 m = 1; m < 64; ++m) t.recip[m] = (1u << 19) / m;
  return t;
}

constexpr AreaTables kArea = areaTablesMake();

// The slope factor s and remainder R of an edge of width w over a band of
// height dy: the area right of the edge in a pixel column it fully crosses
// is 2048 s (in 2^20 units) plus a share of R.
inline void areaSlope(u32 w, i32 dy, i32* s, i32* rem) {
  if (w <= 2047) {
    *s = dy * static_cast<i32>(kArea.div[w]);
    *rem = dy * static_cast<i32>(kArea.rem[w]);
  } else {
    const i32 scaled = dy << 19;
    *s = scaled / static_cast<i32>(w);
    *rem = (scaled % static_cast<i32>(w)) * 64;
  }
}

// kSign +1 adds the area right of an edge (a span's left edge), -1
// subtracts it (a span's right edge). The cells written lie in p0..p1 + 1,
// p1 = hi >> 5 <= 2047, always inside the row.
template <i32 kSign>
inline void coverageAddEdge(i32* row, u32 lo, u32 hi, i32 dy) {
  const u32 p0 = lo >> 5;
  const u32 p1 = hi >> 5;
  const i32 d = static_cast<i32>(lo & 31);
  const i32 e = static_cast<i32>(hi & 31);
  const i32 band = dy << 25;
  if (p0 == p1) {
    const i32 part = dy * (d + e) * (1 << 19);
    row[p0] += kSign * (band - part);
    row[p0 + 1] += kSign * part;
    return;
  }
  i32 s, rem;
  areaSlope(hi - lo, dy, &s, &rem);
  const i32 head = (32 - d) * (32 - d) * s;
  const i32 tail = e * e * s;
  row[p0] += kSign * head;
  if (p1 == p0 + 1) {
    row[p0 + 1] += kSign * (band - head - tail);
    row[p0 + 2] += kSign * tail;
    return;
  }
  // The remainder R is spread over the m middle pixels; what does not divide
  // evenly goes to the last pixel.
  const u32 m = p1 - p0 - 2;
  i32 q, leftover;
  if (m > 63) {
    q = rem / static_cast<i32>(m);
    leftover = rem % static_cast<i32>(m);
  } else {
    // (R >> 5) * Recip[m] reaches 2^32 for m = 1: the product is taken wide.
    q = static_cast<i32>((static_cast<u64>(rem >> 5) * kArea.recip[m]) >> 14);
    leftover = rem - q * static_cast<i32>(m);
  }
  row[p0 + 1] += kSign * ((2048 - d * d) * s);
  const i32 middle = kSign * (2048 * s + q);
  i32* cell = row + p0 + 2;
  for (u32 i = 0; i < m; ++i) cell[i] += middle;
  row[p1] += kSign * (leftover + (2048 - (32 - e) * (32 - e)) * s);
  row[p1 + 1] += kSign * tail;
}

// ---------------------------------------------------------------------------
// Events.

inline bool eventIsCrossing(const RasterVertexEvent& e) { return e.index < 0; }

// A crossing point (xN / d, yN / d).
struct CrossPoint {
  i64 xN;
  i64 yN;
  u32 d;
  u32 height;  // floor of the y, which orders most pairs without a product
};

// Products of a 49-bit numerator and a 32-bit denominator need 81 bits:
// crossings are compared exactly in 128-bit arithmetic.
__extension__ typedef __int128 Wide;
inline Wide wideMul(i64 a, u32 b) { return static_cast<Wide>(a) * b; }
inline i32 wideCompare(Wide a, Wide b) { return (a > b) - (a < b); }

inline CrossPoint eventCrossPoint(const Rasterizer* r, const RasterVertexEvent& e) {
  const EdgeIntersection& p = r->intersections.items[e.index & kEventIndexMask];
  return CrossPoint{p.xNumerator, p.yNumerator, rasterEventDenominator(e), p.height};
}

// -1 when event a comes before the crossing b (higher, or as high and further
// left), 1 when after, 0 at the same point.
i32 betterEventCompare(const Rasterizer* r, const RasterVertexEvent& a, const CrossPoint& b) {
  if (!eventIsCrossing(a)) {
    // A vertex above the crossing's floor lies above the crossing itself.
    if (a.y != b.height) return a.y > b.height ? -1 : 1;
    const i64 y = static_cast<i64>(a.y) * b.d;
    if (y > b.yN) return -1;
    if (y < b.yN) return 1;
    const i64 x = static_cast<i64>(a.x) * b.d;
    if (x < b.xN) return -1;
    if (x > b.xN) return 1;
    return 0;
  }
  const CrossPoint p = eventCrossPoint(r, a);
  if (p.height != b.height) return p.height > b.height ? -1 : 1;
  const i32 y = wideCompare(wideMul(p.yN, b.d), wideMul(b.yN, p.d));
  if (y != 0) return -y;
  return wideCompare(wideMul(p.xN, b.d), wideMul(b.xN, p.d));
}

// Sweep height of an event: a vertex's y, or the floor of a crossing's.
inline u32 eventHeight(const Rasterizer* r, const RasterVertexEvent& e) {
  if (!eventIsCrossing(e)) return e.y;
  return r->intersections.items[e.index & kEventIndexMask].height;
}

// floor(yN / d) clamped to the fixed-point range.
inline u32 crossingHeight(i64 yN, u32 d) {
  if (yN <= 0) return 0;
  const u64 y = static_cast<u64>(yN) / d;
  return y > kFixedMax ? kFixedMax : static_cast<u32>(y);
}

inline u32 rawEventKey(const RasterVertexEvent& e) { return static_cast<u32>(e.x) | (static_cast<u32>(e.y) << 16); }

// ---------------------------------------------------------------------------
// Event sort.

constexpr u32 kRunMergeMax = 32767;

inline void runSiftDown(EventRun* heap, u32 n, u32 root) {
  const EventRun v = heap[root];
  for (;;) {
    u32 child = 2 * root + 1;
    if (child >= n) break;
    if (child + 1 < n && heap[child + 1].key < heap[child].key) ++child;
    if (heap[child].key >= v.key) break;
    heap[root] = heap[child];
    root = child;
  }
  heap[root] = v;
}

inline void eventOutput(RasterVertexEvent* out, const RasterVertexEvent& raw) {
  *out = raw;
  out->y = static_cast<u16>(kFixedMax - raw.y);
}

// Flattened curves give long monotone runs of heights, so the raw events
// split into few runs that are merged; the runs sit in a binary heap by
// their next key, which keeps the merge O(n log runs) even for zig-zags.
int eventsSortByRuns(Rasterizer* r, u32 n) {
  const RasterVertexEvent* raw = r->rawEvents.items;
  r->eventRuns.count = 0;
  u32 i = 0;
  while (i < n) {
    u32 j = i + 1;
    EventRun run;
    if (j < n && rawEventKey(raw[j]) < rawEventKey(raw[i])) {
      while (j < n && rawEventKey(raw[j]) <= rawEventKey(raw[j - 1])) ++j;
      run = EventRun{rawEventKey(raw[j - 1]), static_cast<u16>(j - 1), static_cast<i16>(-static_cast<i32>(j - i))};
    } else {
      while (j < n && rawEventKey(raw[j]) >= rawEventKey(raw[j - 1])) ++j;
      run = EventRun{rawEventKey(raw[i]), static_cast<u16>(i), static_cast<i16>(j - i)};
    }
    if (!arrayAppend(&r->eventRuns, run)) return 0;
    i = j;
  }
  EventRun* heap = r->eventRuns.items;
  u32 runs = r->eventRuns.count;
  for (u32 k = runs / 2; k-- > 0;) runSiftDown(heap, runs, k);
  RasterVertexEvent* out = r->events.items;
  for (u32 o = 0; o < n; ++o) {
    EventRun& top = heap[0];
    eventOutput(out + o, raw[top.start]);
    if (top.length > 0) {
      ++top.start;
      --top.length;
    } else {
      --top.start;
      ++top.length;
    }
    if (top.length == 0) {
      heap[0] = heap[--runs];
      if (runs == 0) break;
    } else {
      top.key = rawEventKey(raw[top.start]);
    }
    runSiftDown(heap, runs, 0);
  }
  return 1;
}

int eventsSortByKeys(Rasterizer* r, u32 n) {
  if (r->eventKeys.capacity < n && !arrayReserveExact(&r->eventKeys, n)) return 0;
  EventSortKey* keys = r->eventKeys.items;
  const RasterVertexEvent* raw = r->rawEvents.items;
  for (u32 i = 0; i < n; ++i) keys[i] = EventSortKey{rawEventKey(raw[i]), i};
  r->eventKeys.count = n;
  rasterSortKeys(keys, n);
  RasterVertexEvent* out = r->events.items;
  for (u32 i = 0; i < n; ++i) eventOutput(out + i, raw[keys[i].index]);
  return 1;
}

// ---------------------------------------------------------------------------
// Active edge list.

// Whether Q, an active edge through E's upper point (ex, ey), lies before E
// judged by how the two continue below that point: the one that continues
// further left comes first.
inline bool continuationBefore(u32 qlx, u32 qly, u32 ex, u32 ey, u32 elx, u32 ely) {
  if (elx < ex) {
    if (qlx >= ex) return false;
    return (ey - ely) * (ex - qlx) > (ey - qly) * (ex - elx);
  }
  if (elx == ex) return qlx <= ex;
  if (qlx <= ex) return true;
  return (ey - ely) * (qlx - ex) < (ey - qly) * (elx - ex);
}

// Whether active edge Q lies before the new edge E at E's upper height. All
// products are of non-negative 16-bit differences and fit in 32 bits.
inline bool activeBefore(const RasterEdge* q, u32 eUpper, u32 elx, u32 ely) {
  const u32 ex = rasterPointX(eUpper);
  const u32 ey = rasterPointY(eUpper);
  const u32 qx = rasterPointX(q->upper);
  const u32 qy = rasterPointY(q->upper);
  const u32 qlx = rasterPointX(q->lower);
  const u32 qly = rasterPointY(q->lower);
  if (q->upper != eUpper) {
    if (qx == qlx) {
      if (qx != ex) return qx < ex;
    } else if (qx < qlx) {
      if (ex > qlx) return true;
      const u32 lhs = (ey - qly) * (qlx - qx);
      const u32 rhs = (qlx - ex) * (qy - qly);
      if (lhs != rhs) return lhs > rhs;
    } else {
      if (ex < qlx) return false;
      const u32 lhs = (ey - qly) * (qx - qlx);
      const u32 rhs = (ex - qlx) * (qy - qly);
      if (lhs != rhs) return lhs < rhs;
    }
  }
  return continuationBefore(qlx, qly, ex, ey, elx, ely);
}

// Inserts E in x order; returns its position, or -1 when the list could not
// grow (its flag is then set).
i32 betterActiveInsert(Rasterizer* r, RasterEdge* e) {
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  const u32 elx = rasterPointX(e->lower);
  const u32 ely = rasterPointY(e->lower);
  u32 lo = 0, hi = active->count;
  while (lo < hi) {
    const u32 mid = (lo + hi) >> 1;
    if (activeBefore(active->items[mid], e->upper, elx, ely)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (!arrayEnsureRoom(active, 1)) return -1;
  RasterEdge** items = active->items;
  std::memmove(items + lo + 1, items + lo, (active->count - lo) * sizeof *items);
  items[lo] = e;
  ++active->count;
  return static_cast<i32>(lo);
}

// Position of an edge in the active list, -1 when absent. The list is in x
// order and every currentX holds the x at the current height, so bisection
// on currentX lands next to the edge; the search then widens outward, which
// finds it even where truncated or not yet swapped x values are out of order.
inline i32 activeFind(const Rasterizer* r, const RasterEdge* e) {
  RasterEdge* const* items = r->activeEdges.items;
  const i32 n = static_cast<i32>(r->activeEdges.count);
  const u32 x = e->currentX;
  i32 lo = 0, hi = n;
  while (lo < hi) {
    const i32 mid = (lo + hi) >> 1;
    if (items[mid]->currentX < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (i32 right = lo, left = lo - 1; right < n || left >= 0; ++right, --left) {
    if (right < n && items[right] == e) return right;
    if (left >= 0 && items[left] == e) return left;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Crossings.

// Tests two active edges, A left of B, for a proper crossing (touching at an
// end point or overlapping collinearly is none) and inserts the crossing
// event in order after event k. The orientation products are taken in
// 64 bits: the difference of two of them can pass 2^31 for far-apart edges
// of a clipped polygon.
void betterCrossingAdd(Rasterizer* r, const RasterEdge* a, const RasterEdge* b, u32 k) {
  const i64 ax = rasterPointX(a->upper), ay = rasterPointY(a->upper);
  const i64 alx = rasterPointX(a->lower), aly = rasterPointY(a->lower);
  const i64 bx = rasterPointX(b->upper), by = rasterPointY(b->upper);
  const i64 blx = rasterPointX(b->lower), bly = rasterPointY(b->lower);
  const i64 sB1 = (by - ay) * (alx - ax) - (bx - ax) * (aly - ay);
  const i64 sB2 = (bly - ay) * (alx - ax) - (blx - ax) * (aly - ay);
  if (!((sB1 > 0 && sB2 < 0) || (sB1 < 0 && sB2 > 0))) return;
  const i64 sA1 = (bx - ax) * (bly - by) - (by - ay) * (blx - bx);
  const i64 sA2 = (aly - by) * (blx - bx) - (alx - bx) * (bly - by);
  if (!((sA1 > 0 && sA2 < 0) || (sA1 < 0 && sA2 > 0))) return;
  i64 h = (bly - by) * (alx - ax) - (blx - bx) * (aly - ay);
  i64 xN = ax * h + (alx - ax) * sA1;
  i64 yN = ay * h + (aly - ay) * sA1;
  if (h < 0) {
    h = -h;
    xN = -xN;
    yN = -yN;
  }
  // Edges of a clipped polygon keep h below 2^32; only coordinates loaded
  // against the loading guarantee could pass it, and such a crossing is
  // left out rather than stored wrong.
  if (h == 0 || h > static_cast<i64>(UINT32_MAX)) return;
  const CrossPoint c{xN, yN, static_cast<u32>(h), crossingHeight(yN, static_cast<u32>(h))};

  const i32 atK = betterEventCompare(r, r->events.items[k], c);
  if (atK > 0) return;  // above the event being handled: already passed
  u32 lo = atK == 0 ? 0 : k;
  u32 hi = r->events.count;
  while (lo < hi) {
    const u32 mid = (lo + hi) >> 1;
    if (betterEventCompare(r, r->events.items[mid], c) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  u32 pos = lo;
  while (pos < r->events.count) {
    const RasterVertexEvent& e = r->events.items[pos];
    if (betterEventCompare(r, e, c) != 0) break;
    if (eventIsCrossing(e) && !(e.index & kEventVoided) &&
        ((e.edgeIn == a && e.edgeOut == b) || (e.edgeIn == b && e.edgeOut == a)))
      return;
    ++pos;
  }
  if (r->intersections.count > static_cast<u32>(kEventIndexMask)) {
    r->intersections.allocFailed = 1;
    return;
  }
  if (!arrayAppend(&r->intersections, EdgeIntersection{xN, yN, c.height})) return;
  if (!arrayEnsureRoom(&r->events, 1)) return;
  RasterVertexEvent* items = r->events.items;
  std::memmove(items + pos + 1, items + pos, (r->events.count - pos) * sizeof *items);
  RasterVertexEvent& ev = items[pos];
  rasterEventSetDenominator(&ev, c.d);
  ev.index = kEventCrossing | static_cast<i32>(r->intersections.count - 1);
  ev.edgeIn = const_cast<RasterEdge*>(a);
  ev.edgeOut = const_cast<RasterEdge*>(b);
  ++r->events.count;
}

// Reaches crossing event k: when its two edges are neighbours they change
// places (and meet new neighbours); otherwise another edge came between
// them, the event is voided and the pair is found again when it becomes
// adjacent once more.
void betterCrossingSwap(Rasterizer* r, u32 k) {
  RasterEdge* a = r->events.items[k].edgeIn;
  RasterEdge* b = r->events.items[k].edgeOut;
  const i32 i = activeFind(r, a);
  const u32 n = r->activeEdges.count;
  RasterEdge** act = r->activeEdges.items;
  u32 j;  // the pair is (j - 1, j)
  if (i >= 0 && static_cast<u32>(i) + 1 < n && act[i + 1] == b) {
    j = static_cast<u32>(i) + 1;
  } else if (i > 0 && act[i - 1] == b) {
    j = static_cast<u32>(i);
  } else {
    r->events.items[k].index |= kEventVoided;
    return;
  }
  if (j - 1 > 0) betterCrossingAdd(r, act[j - 2], act[j], k);
  if (j + 1 < n) betterCrossingAdd(r, act[j - 1], act[j + 1], k);
  RasterEdge* t = act[j - 1];
  act[j - 1] = act[j];
  act[j] = t;
}

void betterActiveRemove(Rasterizer* r, const RasterEdge* e, u32 k) {
  const i32 found = activeFind(r, e);
  if (found < 0) return;
  const u32 i = static_cast<u32>(found);
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  if (i > 0 && i + 1 < active->count) betterCrossingAdd(r, active->items[i - 1], active->items[i + 1], k);
  std::memmove(active->items + i, active->items + i + 1, (active->count - i - 1) * sizeof *active->items);
  --active->count;
}

// ---------------------------------------------------------------------------
// Band coverage. Each walks the active list left to right, moves every
// edge's currentX to its x at the band's bottom and adds the span areas.

struct Band {
  i32* row;
  u32 top;
  u32 bottom;
  i32 dy;
};

inline u32 edgeAdvance(RasterEdge* e, u32 bottom, u32* top) {
  *top = e->currentX;
  const u32 x = rasterEdgeXAt(e, bottom);
  e->currentX = static_cast<u16>(x);
  return x;
}

// Where the spans of a band go: CoverageSink adds their areas to the
// coverage row, SpanRecordSink keeps their edge x values for the fill cache.
// left and right receive an edge's x at the top and the bottom of the band.
struct CoverageSink {
  i32* row;
  i32 dy;
  void left(u32 t, u32 b) { coverageAddEdge<1>(row, minOf(t, b), maxOf(t, b), dy); }
  void right(u32 t, u32 b) { coverageAddEdge<-1>(row, minOf(t, b), maxOf(t, b), dy); }
};

struct SpanRecordSink {
  GrowableArray<u16>* values;
  void add(u32 t, u32 b) {
    arrayAppend(values, static_cast<u16>(t));
    arrayAppend(values, static_cast<u16>(b));
  }
  void left(u32 t, u32 b) { add(t, b); }
  void right(u32 t, u32 b) { add(t, b); }
};

// Spans never run backwards: each edge is raised to at least the previous
// boundary, which absorbs the sub-pixel misorder that truncated x values
// can show near a crossing.
template <typename Sink>
void betterSpansEvenOdd(Sink& sink, i32* xMin, i32* xMax, Rasterizer* r, u32 bottom) {
  RasterEdge** act = r->activeEdges.items;
  const u32 n = r->activeEdges.count;
  u32 f = act[0]->currentX;
  u32 h = rasterEdgeXAt(act[0], bottom);
  *xMin = minOf(*xMin, static_cast<i32>(minOf(f, h)));
  u32 j = 0;
  for (; j + 1 < n; j += 2) {
    u32 lt;
    u32 lb = edgeAdvance(act[j], bottom, &lt);
    lt = maxOf(lt, f);
    lb = maxOf(lb, h);
    sink.left(lt, lb);
    u32 rt;
    u32 rb = edgeAdvance(act[j + 1], bottom, &rt);
    f = maxOf(rt, lt);
    h = maxOf(rb, lb);
    sink.right(f, h);
  }
  if (j < n) {
    u32 unused;
    edgeAdvance(act[j], bottom, &unused);
  }
  *xMax = maxOf(*xMax, static_cast<i32>(maxOf(f, h)));
}

template <typename Sink>
void betterSpansNonZero(Sink& sink, i32* xMin, i32* xMax, Rasterizer* r, u32 bottom) {
  RasterEdge** act = r->activeEdges.items;
  const u32 n = r->activeEdges.count;
  u32 f = act[0]->currentX;
  u32 h = rasterEdgeXAt(act[0], bottom);
  *xMin = minOf(*xMin, static_cast<i32>(minOf(f, h)));
  u32 i = 0;
  while (i < n) {
    RasterEdge* left = act[i++];
    u32 lt;
    u32 lb = edgeAdvance(left, bottom, &lt);
    lt = maxOf(lt, f);
    lb = maxOf(lb, h);
    sink.left(lt, lb);
    i32 winding = left->direction;
    // A closed polygon always brings the winding back to 0; should it not,
    // the span closes on its own left edge and adds nothing.
    u32 rt = lt, rb = lb;
    while (i < n) {
      u32 t;
      const u32 b = edgeAdvance(act[i], bottom, &t);
      winding += act[i]->direction;
      ++i;
      if (winding == 0) {
        rt = t;
        rb = b;
        break;
      }
    }
    f = maxOf(rt, lt);
    h = maxOf(rb, lb);
    sink.right(f, h);
  }
  *xMax = maxOf(*xMax, static_cast<i32>(maxOf(f, h)));
}

void betterCoverageEvenOdd(i32* xMin, i32* xMax, Rasterizer* r, const Band& band) {
  CoverageSink sink{band.row, band.dy};
  betterSpansEvenOdd(sink, xMin, xMax, r, band.bottom);
}

void betterCoverageNonZero(i32* xMin, i32* xMax, Rasterizer* r, const Band& band) {
  CoverageSink sink{band.row, band.dy};
  betterSpansNonZero(sink, xMin, xMax, r, band.bottom);
}

// Clip layers: a winding sum per layer and an inside mask with one bit per
// layer; coverage exists where the polygon and every layer are inside.
void betterCoverageLayers(i32* xMin, i32* xMax, Rasterizer* r, const Band& band) {
  RasterEdge** act = r->activeEdges.items;
  const u32 n = r->activeEdges.count;
  LayerWalk walk = layerWalkStart(r);
  u32 f = 0, g = 0;
  for (u32 i = 0; i < n; ++i) {
    RasterEdge* e = act[i];
    u32 t;
    const u32 b = edgeAdvance(e, band.bottom, &t);
    f = maxOf(f, t);
    g = maxOf(g, b);
    const i32 boundary = layerWalkStep(&walk, r, e);
    if (boundary > 0) {
      coverageAddEdge<1>(band.row, minOf(f, g), maxOf(f, g), band.dy);
      *xMin = minOf(*xMin, static_cast<i32>(minOf(f, g)));
    } else if (boundary < 0) {
      coverageAddEdge<-1>(band.row, minOf(f, g), maxOf(f, g), band.dy);
      *xMax = maxOf(*xMax, static_cast<i32>(maxOf(f, g)));
    }
  }
}

typedef void (*BandCoverage)(i32* xMin, i32* xMax, Rasterizer* r, const Band& band);

// ---------------------------------------------------------------------------
// Opaque solid rows.

// Writes the pixels of one edge crossing a whole pixel row, entering (the
// area right of the edge) or leaving (the area left of it). The remainder of
// shallow edges goes to the last pixel instead of being spread.
template <bool kLeaving>
void betterSolidEdge(u32* pixels, i32 width, u32 lo, u32 hi, const SolidRowPaint& paint) {
  const u32 p0 = lo >> 5;
  const u32 p1 = hi >> 5;
  const i32 d = static_cast<i32>(lo & 31);
  const i32 e = static_cast<i32>(hi & 31);
  auto put = [&](u32 p, i32 area) { solidEdgePixel<kLeaving>(pixels, static_cast<u32>(width), p, area, paint); };
  if (p0 == p1) {
    if (kLeaving && d == 0 && e == 0) return;
    put(p0, kCoverageFull - (d + e) * (1 << 24));
    return;
  }
  i32 s, rem;
  areaSlope(hi - lo, 32, &s, &rem);
  i32 area = (32 - d) * (32 - d) * s;
  put(p0, area);
  if (p1 == p0 + 1) {
    put(p1, kCoverageFull - e * e * s);
    return;
  }
  area += (2048 - d * d) * s;
  put(p0 + 1, area);
  for (u32 p = p0 + 2; p < p1; ++p) {
    area += 2048 * s;
    put(p, area);
  }
  put(p1, area + rem + (2048 - (32 - e) * (32 - e)) * s);
}

// Both edges of a span share pixels: the coverage is built with the exact
// band arithmetic in the (all zero) coverage row, written, and the row
// zeroed again.
void betterSolidNarrow(u32* pixels, i32 width, i32* cells, u32 leftLo, u32 leftHi, u32 rightLo, u32 rightHi,
                       const SolidRowPaint& paint) {
  coverageAddEdge<1>(cells, leftLo, leftHi, 32);
  coverageAddEdge<-1>(cells, rightLo, rightHi, 32);
  solidCellsBlend(pixels, width, cells, static_cast<i32>(leftLo >> 5), static_cast<i32>(rightHi >> 5) + 1, paint);
}

// One span of a whole pixel row: its left and right edge's x at the top and
// at the bottom of the row.
struct SolidSpan {
  u32 lt, lb, rt, rb;
};

// Writes the spans spanAt(0 .. pairs - 1) of pixel row y straight into the
// surface. Refused (0, nothing written) unless every span is ordered at the
// bottom and no two spans share a pixel.
template <typename SpanAt>
i32 solidSpansWrite(DrawingSurface* surface, i32* cells, const SolidRowPaint& paint, i32 y, u32 pairs, SpanAt spanAt) {
  if (y < 0 || y >= surface->height) return 0;
  i32 previousRight = -1;
  for (u32 j = 0; j < pairs; ++j) {
    const SolidSpan sp = spanAt(j);
    if (sp.lb > sp.rb) return 0;
    const i32 leftPixel = static_cast<i32>(minOf(sp.lt, sp.lb) >> 5);
    if (j > 0 && leftPixel <= previousRight) return 0;
    previousRight = static_cast<i32>(maxOf(sp.rt, sp.rb) >> 5);
  }
  const i32 width = surface->width;
  u32* pixels = surface->pixels + static_cast<size_t>(surface->height - 1 - y) * static_cast<size_t>(width);
  for (u32 j = 0; j < pairs; ++j) {
    const SolidSpan sp = spanAt(j);
    const u32 lmin = minOf(sp.lt, sp.lb), lmax = maxOf(sp.lt, sp.lb);
    const u32 rmin = minOf(sp.rt, sp.rb), rmax = maxOf(sp.rt, sp.rb);
    if ((lmax >> 5) < (rmin >> 5)) {
      betterSolidEdge<false>(pixels, width, lmin, lmax, paint);
      const i32 fillEnd = minOf(static_cast<i32>(rmin >> 5) - 1, width - 1);
      const i32 fillStart = static_cast<i32>(lmax >> 5) + 1;
      if (fillEnd >= fillStart)
        wordFill(pixels + fillStart, paint.fill, static_cast<size_t>(fillEnd - fillStart + 1));
      betterSolidEdge<true>(pixels, width, rmin, rmax, paint);
    } else {
      betterSolidNarrow(pixels, width, cells, minOf(lmin, rmin), minOf(lmax, rmax), rmin, rmax, paint);
    }
  }
  return 1;
}

// Tries to write the whole pixel row between the boundaries top and
// bottom = top - 32 straight into the surface. Refused (0, nothing written)
// unless the active edges pair into spans of opposite direction (non-zero)
// and solidSpansWrite takes the spans.
i32 betterSolidRow(DrawingSurface* surface, Rasterizer* r, const SolidRowPaint& paint, i32 fillRule, u32 bottom) {
  RasterEdge** act = r->activeEdges.items;
  const u32 n = r->activeEdges.count;
  if (n & 1) return 0;
  if (fillRule == VG_NON_ZERO) {
    for (u32 j = 0; j < n; j += 2) {
      if (act[j]->direction + act[j + 1]->direction != 0) return 0;
    }
  }
  auto spanAt = [act, bottom](u32 j) {
    const RasterEdge* left = act[2 * j];
    const RasterEdge* right = act[2 * j + 1];
    return SolidSpan{left->currentX, rasterEdgeXAt(left, bottom), right->currentX, rasterEdgeXAt(right, bottom)};
  };
  if (!solidSpansWrite(surface, r->coverageRow->cells, paint, static_cast<i32>(bottom >> 5), n / 2, spanAt)) return 0;
  for (u32 j = 0; j < n; ++j) act[j]->currentX = static_cast<u16>(rasterEdgeXAt(act[j], bottom));
  return 1;
}

// ---------------------------------------------------------------------------
// The sweep.

inline int betterFail(Rasterizer* r) { return rasterizerSweepFailed(r); }

struct BetterSweep {
  DrawingSurface* surface;
  Rasterizer* r;
  FillerState* fs;
  SpanFiller filler;
  BandCoverage coverage;
  SolidRowPaint paint;
  i32 solid;
  i32 fillRule;
  i32 recordRows;
  u32 a;  // current height
  i32 xMin;
  i32 xMax;
  // Set while building a fill cache: the bands' spans are recorded there
  // instead of being drawn.
  PathFillCache* cache;
};

// Records the spans of the band from a down to g in the fill cache, followed
// by the band's record.
void sweepRecordBand(BetterSweep* s, u32 a, u32 g) {
  GrowableArray<u16>* values = &s->cache->xValues;
  const u32 before = values->count;
  SpanRecordSink sink{values};
  i32 xMin = kSpanResetMin, xMax = kSpanResetMax;
  if (s->fillRule == VG_EVEN_ODD) {
    betterSpansEvenOdd(sink, &xMin, &xMax, s->r, g);
  } else {
    betterSpansNonZero(sink, &xMin, &xMax, s->r, g);
  }
  arrayAppend(&s->cache->bands, FillCacheBand{values->count - before, static_cast<u16>(a - g)});
}

inline void sweepHandOver(BetterSweep* s, u32 rowY) {
  rasterRowHandOver(s->surface, s->r, s->fs, s->filler, static_cast<i32>(rowY), s->xMin, s->xMax, s->recordRows);
  s->xMin = kSpanResetMin;
  s->xMax = kSpanResetMax;
}

// Advances from the current height down to d in bands that never straddle a
// pixel row boundary, handing over every row finished on the way. Without
// active edges it jumps straight to d.
void sweepAdvance(BetterSweep* s, u32 d) {
  Rasterizer* r = s->r;
  u32 a = s->a;
  for (;;) {
    const u32 rowA = a >> 5;
    const u32 rowD = d >> 5;
    const bool aOnBoundary = (a & 31) == 0;
    u32 g;
    bool more;
    if (rowA == rowD) {
      g = d;
      more = false;
    } else if (rowD + 1 == rowA) {
      more = !aOnBoundary;
      g = more ? (a & 0xFFE0) : d;
    } else {
      g = aOnBoundary ? a - 32 : (a & 0xFFE0);
      more = true;
    }
    if (r->activeEdges.count == 0) {
      // The jump over a gap straight to d.
      if (s->cache) arrayAppend(&s->cache->bands, FillCacheBand{0, static_cast<u16>(a - d)});
    } else if (s->cache) {
      sweepRecordBand(s, a, g);
    } else {
      const bool wholeRow = aOnBoundary && (g & 31) == 0;
      if (!(s->solid && wholeRow && betterSolidRow(s->surface, r, s->paint, s->fillRule, g))) {
        s->coverage(&s->xMin, &s->xMax, r, Band{r->coverageRow->cells, a, g, static_cast<i32>(a - g)});
      }
    }
    if ((g & 31) == 0 && s->xMin <= s->xMax) sweepHandOver(s, g >> 5);
    a = g;
    if (!more || r->activeEdges.count == 0) break;
  }
  s->a = d;
}

// All vertex events at point P (from k on) are handled together: edges
// ending at P leave the list, crossings exactly at P are resolved, then the
// edges starting at P enter it. Returns the index after the last event
// handled.
u32 sweepVertexGroup(Rasterizer* r, u32 k) {
  const u32 p = rasterPointPack(r->events.items[k].x, r->events.items[k].y);
  u32 groupEnd = k + 1;
  while (groupEnd < r->events.count) {
    const RasterVertexEvent& e = r->events.items[groupEnd];
    if (eventIsCrossing(e) || rasterPointPack(e.x, e.y) != p) break;
    ++groupEnd;
  }
  // The group's own events never move: every crossing found while handling
  // it lies after it.
  for (u32 e = k; e < groupEnd; ++e) {
    RasterEdge* in = r->events.items[e].edgeIn;
    if (in && in->lower == p) betterActiveRemove(r, in, e);
    RasterEdge* out = r->events.items[e].edgeOut;
    if (out && out->lower == p) betterActiveRemove(r, out, e);
  }
  u32 next = groupEnd;
  const RasterVertexEvent vertex = r->events.items[k];
  while (next < r->events.count && eventIsCrossing(r->events.items[next]) &&
         betterEventCompare(r, vertex, eventCrossPoint(r, r->events.items[next])) == 0) {
    betterCrossingSwap(r, next);
    ++next;
  }
  for (u32 e = k; e < groupEnd; ++e) {
    RasterEdge* edges[2] = {r->events.items[e].edgeIn, r->events.items[e].edgeOut};
    for (RasterEdge* edge : edges) {
      if (!edge || edge->upper != p) continue;
      const i32 pos = betterActiveInsert(r, edge);
      if (pos < 0) return next;
      RasterEdge** act = r->activeEdges.items;
      const u32 upos = static_cast<u32>(pos);
      if (upos > 0) betterCrossingAdd(r, act[upos - 1], act[upos], e);
      if (upos + 1 < r->activeEdges.count) betterCrossingAdd(r, act[upos], act[upos + 1], e);
    }
  }
  return next;
}

// ---------------------------------------------------------------------------
// Axis-aligned rectangles.

// Extent of a polygon that is one axis-aligned rectangle, in 1/32 pixel.
struct RectExtent {
  u32 x0, x1, y0, y1;
};

// 1 when the loaded polygon is a single contour of four points whose sides
// alternate between vertical and horizontal.
int betterRectangleExtent(const Rasterizer* r, RectExtent* out) {
  if (r->layerMode || r->contourCounts.count != 1 || r->points.count != 4 || r->contourCounts.items[0] != 4)
    return 0;
  const u32* p = r->points.items;
  const u32 ax = rasterPointX(p[0]), ay = rasterPointY(p[0]);
  const u32 bx = rasterPointX(p[1]), by = rasterPointY(p[1]);
  const u32 cx = rasterPointX(p[2]), cy = rasterPointY(p[2]);
  const u32 dx = rasterPointX(p[3]), dy = rasterPointY(p[3]);
  const bool verticalFirst = ax == bx && by == cy && cx == dx && dy == ay;
  const bool horizontalFirst = ay == by && bx == cx && cy == dy && dx == ax;
  if (!verticalFirst && !horizontalFirst) return 0;
  *out = RectExtent{minOf(ax, cx), maxOf(ax, cx), minOf(ay, cy), maxOf(ay, cy)};
  return 1;
}

// Fills a rectangle row by row without events or active edges. Each row
// holds one band between the rectangle's two vertical edges, and the cells
// written are exactly those the band sweep writes for them, so the pixels
// are the same; full rows of an opaque colour go straight to the surface as
// solid rows do.
void betterRectangleSweep(BetterSweep* s, const RectExtent& rect) {
  if (rect.x0 == rect.x1 || rect.y0 == rect.y1) return;
  DrawingSurface* surface = s->surface;
  i32* cells = s->r->coverageRow->cells;
  const i32 width = surface->width;
  const bool solidSpan = s->solid && (rect.x0 >> 5) < (rect.x1 >> 5);
  for (u32 row = (rect.y1 - 1) >> 5;; --row) {
    const u32 bottom = maxOf(rect.y0, row << 5);
    const i32 dy = static_cast<i32>(minOf(rect.y1, (row << 5) + 32) - bottom);
    if (solidSpan && dy == 32 && static_cast<i32>(row) < surface->height) {
      u32* pixels = surface->pixels + static_cast<size_t>(surface->height - 1 - static_cast<i32>(row)) *
                                          static_cast<size_t>(width);
      betterSolidEdge<false>(pixels, width, rect.x0, rect.x0, s->paint);
      const i32 fillStart = static_cast<i32>(rect.x0 >> 5) + 1;
      const i32 fillEnd = minOf(static_cast<i32>(rect.x1 >> 5) - 1, width - 1);
      if (fillEnd >= fillStart)
        wordFill(pixels + fillStart, s->paint.fill, static_cast<size_t>(fillEnd - fillStart + 1));
      betterSolidEdge<true>(pixels, width, rect.x1, rect.x1, s->paint);
    } else {
      coverageAddEdge<1>(cells, rect.x0, rect.x0, dy);
      coverageAddEdge<-1>(cells, rect.x1, rect.x1, dy);
      s->xMin = static_cast<i32>(rect.x0);
      s->xMax = static_cast<i32>(rect.x1);
      sweepHandOver(s, row);
    }
    if (bottom == rect.y0) break;
  }
}

// The event loop shared by the sweep and the cache build. 1 when done, 0
// when memory ran out.
int betterSweepRun(BetterSweep* s) {
  Rasterizer* r = s->r;
  s->xMin = kSpanResetMin;
  s->xMax = kSpanResetMax;
  s->a = r->events.items[0].y;
  r->activeEdges.count = 0;
  r->intersections.count = 0;
  u32 k = 0;
  while (k < r->events.count) {
    const u32 d = eventHeight(r, r->events.items[k]);
    if (d != s->a) sweepAdvance(s, d);
    s->a = d;
    if (eventIsCrossing(r->events.items[k])) {
      betterCrossingSwap(r, k);
      ++k;
    } else {
      k = sweepVertexGroup(r, k);
    }
    if (r->activeEdges.allocFailed || r->events.allocFailed || r->intersections.allocFailed) return betterFail(r);
    if (s->cache && (s->cache->xValues.allocFailed || s->cache->bands.allocFailed)) {
      s->cache->xValues.allocFailed = 0;
      s->cache->bands.allocFailed = 0;
      return betterFail(r);
    }
  }
  if (s->xMin <= s->xMax) sweepHandOver(s, s->a >> 5);
  return 1;
}

}  // namespace

u32 coverageAddLeftEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  const u32 lo = minOf(x0, x1);
  coverageAddEdge<1>(row, lo, maxOf(x0, x1), dy);
  return lo;
}

u32 coverageAddRightEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  const u32 hi = maxOf(x0, x1);
  coverageAddEdge<-1>(row, minOf(x0, x1), hi, dy);
  return hi;
}

int rasterizerBetterBuildEdges(Rasterizer* r, DrawingSurface* surface) {
  (void)surface;
  const GrowableArray<RasterEdge>* layerEdges = r->layerMode ? r->layerEdges : nullptr;
  const GrowableArray<RasterVertexEvent>* layerEvents = r->layerMode ? r->layerEvents : nullptr;
  const u32 layerEdgeCount = layerEdges ? layerEdges->count : 0;
  const u32 layerEventCount = layerEvents ? layerEvents->count : 0;
  const u64 n64 = static_cast<u64>(r->points.count) + layerEventCount;
  const u64 edges64 = static_cast<u64>(r->points.count) + layerEdgeCount;
  if (n64 > UINT32_MAX || edges64 > UINT32_MAX) return 0;
  const u32 n = static_cast<u32>(n64);
  const u32 edgeRoom = static_cast<u32>(edges64);
  if ((r->rawEvents.capacity < n && !arrayReserveExact(&r->rawEvents, n)) ||
      (r->events.capacity < n && !arrayReserveExact(&r->events, n)) ||
      (r->edges.capacity < edgeRoom && !arrayReserveExact(&r->edges, edgeRoom)))
    return 0;
  r->rawEvents.count = n;
  r->events.count = n;

  RasterEdge* edges = r->edges.items;
  RasterVertexEvent* raw = r->rawEvents.items;
  if (layerEdgeCount) std::memcpy(edges, layerEdges->items, layerEdgeCount * sizeof *edges);
  for (u32 i = 0; i < layerEventCount; ++i) {
    raw[i] = layerEvents->items[i];
    const u32 in = rasterEdgeRefDecode(raw[i].edgeIn);
    const u32 out = rasterEdgeRefDecode(raw[i].edgeOut);
    raw[i].edgeIn = in && in <= layerEdgeCount ? edges + in - 1 : nullptr;
    raw[i].edgeOut = out && out <= layerEdgeCount ? edges + out - 1 : nullptr;
  }

  const u32 edgeCount = rasterContourRecords(r, 0, edges, layerEdgeCount, raw + layerEventCount,
                                             [edges](u32 index) { return edges + index; });
  r->edges.count = edgeCount;

  if (n <= 2) {
    r->events.count = 0;
    return 1;
  }
  return n <= kRunMergeMax ? eventsSortByRuns(r, n) : eventsSortByKeys(r, n);
}


int rasterizerBetterSweep(DrawingSurface* surface, Rasterizer* r, FillerState* fillerState, SpanFiller filler,
                          i32 fillRule, i32 recordRows) {
  // Flags left over from anything before this sweep must not read as a
  // failure of this one.
  betterFail(r);
  r->emittedRows.count = 0;

  BetterSweep s;
  s.surface = surface;
  s.r = r;
  s.fs = fillerState;
  s.filler = filler;
  s.fillRule = fillRule;
  s.recordRows = recordRows;
  s.cache = nullptr;
  s.paint = SolidRowPaint{0, 0, 0};
  const SolidRowMode mode = rasterizerSolidRowMode(surface, r, fillerState, &s.paint);
  if (mode == kSolidRowsNothing) return 1;
  s.solid = mode == kSolidRowsOn;
  if (r->layerMode) {
    s.coverage = betterCoverageLayers;
  } else if (fillRule == VG_EVEN_ODD) {
    s.coverage = betterCoverageEvenOdd;
  } else {
    s.coverage = betterCoverageNonZero;
  }
  if (recordRows) {
    const u32 rows = static_cast<u32>(surface->height) + 1;
    if (r->emittedRows.capacity < rows && !arrayReserveExact(&r->emittedRows, rows)) return betterFail(r);
  }

  RectExtent rect;
  if (betterRectangleExtent(r, &rect)) {
    s.xMin = kSpanResetMin;
    s.xMax = kSpanResetMax;
    betterRectangleSweep(&s, rect);
    return 1;
  }

  if (!rasterizerBetterBuildEdges(r, surface)) return betterFail(r);
  if (r->events.count < 3) return 1;
  return betterSweepRun(&s);
}

int betterCacheBuild(PathFillCache* cache, Rasterizer* r, DrawingSurface* surface, i32 fillRule) {
  betterFail(r);
  if (!rasterizerBetterBuildEdges(r, surface)) return betterFail(r);
  if (r->events.count < 3) return 1;
  cache->startY = r->events.items[0].y;
  BetterSweep s{};
  s.surface = surface;
  s.r = r;
  s.fillRule = fillRule;
  s.cache = cache;
  return betterSweepRun(&s);
}

i32 betterSolidRowFromValues(DrawingSurface* surface, i32* cells, const SolidRowPaint& paint, i32 y, const u16* values,
                             u32 count, u16 xOffset) {
  auto spanAt = [values, xOffset](u32 j) {
    const u16* v = values + 4 * j;
    return SolidSpan{static_cast<u16>(v[0] + xOffset), static_cast<u16>(v[1] + xOffset),
                     static_cast<u16>(v[2] + xOffset), static_cast<u16>(v[3] + xOffset)};
  };
  return solidSpansWrite(surface, cells, paint, y, count / 4, spanAt);
}
