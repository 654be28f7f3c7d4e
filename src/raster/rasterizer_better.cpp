// The exact-area (BETTER quality) scan converter.
#include "raster/rasterizer_better.h"

#include <VG/openvg.h>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <cstring>

#include "raster/box_outlines.h"
#include "raster/edge_crossing.h"
#include "raster/rasterizer_bounded.h"
#include "raster/rasterizer_common.h"
#include "pixels/surface_pixels.h"
#include "utils/word_fill.h"
#include "raster/path_fill_cache.h"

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

// The area of an edge that crosses pixel columns p0 < p1 in a band of
// height dy (see coverageAddEdge). Kept out of line: the band loops stay
// small for the common edge inside one column.
template <i32 kSign>
__attribute__((noinline)) void coverageAddEdgeAcross(i32* row, u32 lo, u32 hi, i32 dy) {
  const u32 p0 = lo >> 5;
  const u32 p1 = hi >> 5;
  const i32 d = static_cast<i32>(lo & 31);
  const i32 e = static_cast<i32>(hi & 31);
  const i32 band = dy << 25;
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

// kSign +1 adds the area right of an edge (a span's left edge), -1
// subtracts it (a span's right edge); x0 and x1 are its x at the top and the
// bottom of the band, in either order. The cells written lie in p0..p1 + 1,
// p1 = max(x0, x1) >> 5 <= 2047, always inside the row.
template <i32 kSign>
inline void coverageAddEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  const u32 p0 = x0 >> 5;
  if (p0 != x1 >> 5) {
    coverageAddEdgeAcross<kSign>(row, minOf(x0, x1), maxOf(x0, x1), dy);
    return;
  }
  const i32 part = dy * static_cast<i32>((x0 & 31) + (x1 & 31)) * (1 << 19);
  row[p0] += kSign * ((dy << 25) - part);
  row[p0 + 1] += kSign * part;
}

// ---------------------------------------------------------------------------
// Sweep points.

// A point the sweep reaches: a vertex (denominator 1) or the exact crossing
// point (xN / d, yN / d), with its sweep height (the floor of its y) and a
// key that orders points by y: y * 2^32 rounded down after the correctly
// rounded quotient. Rounding is monotone, so a greater key always means a
// greater y, and only points less than about 2^-32 apart in y share a key;
// those are compared exactly. Crossing numerators stay below 2^50 and
// denominators below 2^32, so both convert to doubles exactly.
struct SweepPoint {
  i64 xN;
  i64 yN;
  u32 d;
  u32 height;
  u64 key;
};

inline u64 sweepKey(i64 yN, u32 d) {
  if (yN <= 0) return 0;
  return static_cast<u64>(doubleToInt64(static_cast<double>(yN) / static_cast<double>(d) * 4294967296.0));
}

inline SweepPoint vertexPoint(const RasterVertexEvent& e) {
  return SweepPoint{e.x, e.y, 1, e.y, static_cast<u64>(e.y) << 32};
}

inline SweepPoint crossingPoint(const EdgeIntersection& c) {
  return SweepPoint{c.xNumerator, c.yNumerator, c.denominator, c.height, c.key};
}

// Products of a 49-bit numerator and a 32-bit denominator need 81 bits:
// points are compared exactly in 128-bit arithmetic.
__extension__ typedef __int128 Wide;
inline Wide wideMul(i64 a, i64 b) { return static_cast<Wide>(a) * b; }
inline i32 wideCompare(Wide a, Wide b) { return (a > b) - (a < b); }

// -1 when a comes before b (higher, or as high and further left), 1 when
// after, 0 at the same point. Different keys tell without a product.
inline i32 betterEventCompare(const SweepPoint& a, const SweepPoint& b) {
  if (a.key != b.key) return a.key > b.key ? -1 : 1;
  const i32 y = wideCompare(wideMul(a.yN, b.d), wideMul(b.yN, a.d));
  if (y != 0) return -y;
  return wideCompare(wideMul(a.xN, b.d), wideMul(b.xN, a.d));
}

// floor(yN / d) clamped to the fixed-point range, from the point's key: the
// key's whole part is the floor of the rounded quotient, which is the floor
// of yN / d or one above it (the quotient rounded up to a whole number).
inline u32 crossingHeight(i64 yN, u32 d, u64 key) {
  if (yN <= 0) return 0;
  u64 y = key >> 32;
  y -= y * d > static_cast<u64>(yN);
  return y > kFixedMax ? kFixedMax : static_cast<u32>(y);
}

// The number of leading items[0..n) for which before() holds (it must hold
// for a prefix). The step count depends on n alone, so no step takes a
// data-dependent branch.
// beforeAt(i) tells for the item at index i.
template <class BeforeAt>
inline u32 prefixCountBranchFree(u32 n, BeforeAt beforeAt) {
  u32 first = 0;
  while (n > 1) {
    const u32 half = n >> 1;
    first += half & (0u - static_cast<u32>(beforeAt(first + half - 1)));
    n -= half;
  }
  return first + (n == 1 && beforeAt(first) ? 1 : 0);
}

// Whether prefixCountBranchFree(items, beforeAt) is `count`, when count <=
// items. The steps that search takes to find it depend on items and count
// alone, so the items it tests are known ahead and are tested side by side
// rather than one after the other; when one of them does not answer as it
// would for that count, the search is run after all.
template <class BeforeAt>
inline bool prefixCountIs(u32 items, u32 count, BeforeAt beforeAt) {
  u32 first = 0, n = items;
  bool steps = true;
  while (n > 1) {
    const u32 half = n >> 1;
    const u32 t = first + half - 1;
    const bool held = t < count;
    steps &= beforeAt(t) == held;
    first += half & (0u - static_cast<u32>(held));
    n -= half;
  }
  if (n == 1) steps &= beforeAt(first) == (first < count);
  if (steps) return true;
  return prefixCountBranchFree(items, beforeAt) == count;
}

template <class T, class Before>
inline u32 prefixLengthBranchFree(T* items, u32 n, Before before) {
  return prefixCountBranchFree(n, [items, &before](u32 i) { return before(items[i]); });
}

inline u32 rawEventKey(const RasterVertexEvent& e) { return static_cast<u32>(e.x) | (static_cast<u32>(e.y) << 16); }

// ---------------------------------------------------------------------------
// Strips finer than the grid.
//
// A crossing lies between two grid heights as a rule. The one-sub-pixel band
// that holds it is cut into strips at the crossing heights, each with its
// own edge order, so that no two edges cross inside a strip: there heights
// and x are taken in 1/1024 of a sub-pixel (2^-15 pixel), where one unit of
// area is one unit of a coverage cell and a full pixel column of the band
// is 2^25, as on the grid.

constexpr u32 kFineShift = kCoverageFineShift;
constexpr u32 kFinePixelShift = 5 + kFineShift;

// x of an edge at the fine height y (between its ends), rounded down, as
// rasterEdgeXAt takes it on the grid: (xOrigin - y * slope) >> 15 with
// xOrigin and y scaled to the fine grid. The slope, rounded toward 0, keeps
// x between the edge's ends: below 2^26.
inline u32 rasterEdgeXAtFine(const RasterEdge* e, u32 y) {
  return static_cast<u32>(((e->xOrigin << kFineShift) - static_cast<i64>(y) * e->slope) >> 15);
}

// The area left of the vertical line x = X and right of an edge running from
// lo to hi (fine x, either end at the top) over a strip of height dy. Between
// lo and hi, (X - lo)^2 dy stays below 2^52 * 2^10.
inline i64 fineAreaLeftOf(i64 X, i64 lo, i64 hi, i64 dy) {
  if (X <= lo) return 0;
  if (X >= hi) return (dy * (2 * X - lo - hi)) >> 1;
  const i64 run = X - lo;
  return run * run * dy / (2 * (hi - lo));
}

// The edge across pixel columns p0 < p1 (see coverageAddFineEdge), out of
// line as coverageAddEdgeAcross is.
template <i32 kSign>
__attribute__((noinline)) void coverageAddFineEdgeAcross(i32* row, i64 lo, i64 hi, i32 dy) {
  const u32 p0 = static_cast<u32>(lo >> kFinePixelShift);
  const u32 p1 = static_cast<u32>(hi >> kFinePixelShift);
  const i32 column = dy << kFinePixelShift;
  // The area right of the edge in pixel p is what lies left of the pixel's
  // right border less what lies left of its left border.
  i64 leftOfBorder = fineAreaLeftOf(static_cast<i64>(p0) << kFinePixelShift, lo, hi, dy);
  i32 previous = 0;
  for (u32 p = p0; p <= p1; ++p) {
    const i64 next = fineAreaLeftOf(static_cast<i64>(p + 1) << kFinePixelShift, lo, hi, dy);
    const i32 area = static_cast<i32>(next - leftOfBorder);
    row[p] += kSign * (area - previous);
    previous = area;
    leftOfBorder = next;
  }
  row[p1 + 1] += kSign * (column - previous);
}

// kSign +1 adds the area right of an edge running from x0 at the top to x1
// at the bottom (fine x, below 2^26) of a strip of fine height dy (1..1024),
// -1 subtracts it; the deltas of one call sum to exactly dy * 2^15. The cells
// written lie in p0..p1 + 1, p1 = max(x0, x1) >> 15 <= 2047.
template <i32 kSign>
inline void coverageAddFineEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  const u32 p0 = x0 >> kFinePixelShift;
  if (p0 != x1 >> kFinePixelShift) {
    coverageAddFineEdgeAcross<kSign>(row, minOf(x0, x1), maxOf(x0, x1), dy);
    return;
  }
  // What coverageAddFineEdgeAcross gives for one pixel, without its
  // divisions. Both ends lie in the pixel, so the width twice the mean
  // distance to its right border is at most 2^16 and the product with dy
  // stays below 2^27.
  const i32 column = dy << kFinePixelShift;
  const u32 right = (p0 + 1) << kFinePixelShift;
  const i32 area = (dy * static_cast<i32>(2 * right - x0 - x1)) >> 1;
  row[p0] += kSign * area;
  row[p0 + 1] += kSign * (column - area);
}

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
i32 eventsSortByRuns(Rasterizer* r, u32 n) {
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

i32 eventsSortByKeys(Rasterizer* r, u32 n) {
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

// Whether active edge Q lies before the new edge E at E's upper height ey,
// which lies within Q's heights: Q's x there is left of E's upper point
// exactly when that point lies right of Q's line, the sign of one cross
// product (16-bit differences, taken in 64 bits). On the line (E starts on
// Q, or where Q starts) the continuation below decides.
// The side of point (ex, ey) against the line of active edge Q: positive
// right of it, 0 on it.
inline i64 activeSide(const RasterEdge* q, i64 ex, i64 ey) {
  const i64 qx = rasterPointX(q->upper), qy = rasterPointY(q->upper);
  const i64 qlx = rasterPointX(q->lower), qly = rasterPointY(q->lower);
  return (qlx - qx) * (ey - qy) - (ex - qx) * (qly - qy);
}

// Whether active edge Q, through the upper point (ex, ey) of a new edge,
// lies before it judged by how the two continue below it (see
// continuationBefore).
inline bool activeOnBefore(const RasterEdge* q, u32 ex, u32 ey, u32 elx, u32 ely) {
  return continuationBefore(rasterPointX(q->lower), rasterPointY(q->lower), ex, ey, elx, ely);
}

inline bool activeBefore(const RasterEdge* q, u32 eUpper, u32 elx, u32 ely) {
  const u32 ex = rasterPointX(eUpper), ey = rasterPointY(eUpper);
  const i64 side = activeSide(q, ex, ey);
  if (side != 0) return side > 0;
  return activeOnBefore(q, ex, ey, elx, ely);
}

// The sides of point p against the lines of the active edges items[0..n),
// n <= kSideMasksMax, taken side by side: bit i of `right` is set when p
// lies right of edge i's line, of `on` when it lies on it.
constexpr u32 kSideMasksMax = 32;

struct SideMasks {
  u32 right;
  u32 on;
};

inline SideMasks activeSideMasks(RasterEdge* const* items, u32 n, u32 p) {
  const i64 ex = rasterPointX(p), ey = rasterPointY(p);
  u32 right = 0, on = 0;
  for (u32 i = 0; i < n; ++i) {
    const i64 side = activeSide(items[i], ex, ey);
    right |= static_cast<u32>(side > 0) << i;
    on |= static_cast<u32>(side == 0) << i;
  }
  return SideMasks{right, on};
}

// activeBefore(items[i], p, elx, ely) for every i < n as bit i, from the
// side masks of p: only the edges through p take their continuation.
inline u32 activeBeforeBits(RasterEdge* const* items, const SideMasks& sides, u32 p, u32 elx, u32 ely) {
  u32 bits = sides.right;
  for (u32 on = sides.on; on != 0; on &= on - 1) {
    const u32 i = static_cast<u32>(std::countr_zero(on));
    bits |= static_cast<u32>(activeOnBefore(items[i], rasterPointX(p), rasterPointY(p), elx, ely)) << i;
  }
  return bits;
}

// What prefixCountBranchFree gives over n <= 32 items whose answers are
// the bits of `bits`: when they hold for a prefix, the count of those that
// hold, which the search finds; otherwise by the same steps.
inline u32 prefixCountOfBits(u32 n, u32 bits) {
  const u32 held = static_cast<u32>(bits & ((u64{1} << n) - 1));
  if ((held & (held + 1)) == 0) return static_cast<u32>(std::countr_one(held));
  return prefixCountBranchFree(n, [bits](u32 i) { return ((bits >> i) & 1) != 0; });
}

// Puts edge e at position i of the active list and records the position.
inline void activePlace(RasterEdge** items, u32 i, RasterEdge* e) {
  items[i] = e;
  e->activeIndex = i;
}

// Work charged against the sweep's allowance (sweepAllowanceFor), in moves
// of one active-list entry: a crossing queued and reached costs about as
// much as moving this many entries, and each edge of a strip cut at
// crossing heights (sweepFineStrip) as much as this many moves.
constexpr i64 kCrossingWork = 256;
constexpr i64 kStripEdgeWork = 8;

// The work an exact sweep over `edges` edges may do on crossings, on the
// strips that cut bands at crossing heights and on moving active-list
// entries, in entry moves. A crossing costs the exact sweep far more than
// the edges around it (it is found, queued and reached, and the band it lies
// in is cut there, a pass over the active list), and a dense
// self-intersecting path has crossings in the square of its edges: the
// sweep may spend 512 moves per edge (two crossings, or a strip of 64
// edges) and 2^22 more (some 16,000 crossings), so that fonts, shapes and
// their strokes, and small self-intersecting shapes, are drawn exactly;
// past that the bounded-cost form takes over, and the exact part never
// costs more than a constant times the edges (the bands between crossings
// aside, which are bounded by the edges' heights).
inline i64 sweepAllowanceFor(u32 edges) { return 512 * static_cast<i64>(edges) + (i64{1} << 22); }

// How far past its allowance the sweep may run while it cuts one band into
// strips: the allowance is looked at between bands, but the crossings found
// inside a band are reached inside it, and thousands of nearly parallel
// edges crossing one another in one band would otherwise queue crossings in
// the square of the edges before the band ends. Past this the band stops
// unfinished and the bounded-cost form redoes the row it lies in.
inline i64 bandOverrunFloor(u32 edges) { return -sweepAllowanceFor(edges); }

// Whether edge a, starting at the same point as b, continues left of b
// below it (a strict order: edges in the same direction are equivalent).
inline bool continuesLeftOf(const RasterEdge* a, const RasterEdge* b) {
  const i64 px = rasterPointX(a->upper), py = rasterPointY(a->upper);
  const i64 adx = static_cast<i64>(rasterPointX(a->lower)) - px, ady = py - rasterPointY(a->lower);
  const i64 bdx = static_cast<i64>(rasterPointX(b->lower)) - px, bdy = py - rasterPointY(b->lower);
  return adx * bdy < bdx * ady;
}

// Edges starting at one point that are sorted by insertion.
constexpr u32 kInsertSortMax = 16;

// The general sort of many edges starting at one point (coincident
// contours), out of line: the common groups of one or two edges keep their
// registers.
__attribute__((noinline, cold)) void activeGroupSort(RasterEdge** fresh, u32 m) {
  std::sort(fresh, fresh + m, continuesLeftOf);
}

// Inserts the m edges fresh[0..m), which all start at the same point, in x
// order: sorted by how they continue below the point, then placed in one
// pass from the end of the list, each at the first position whose edge does
// not lie before it. Many edges starting at one point (coincident contours)
// thus cost one pass over the list, not one each. The list has room for
// them.
void betterActiveInsertGroup(Rasterizer* r, RasterEdge** fresh, u32 m) {
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  if (m == 2) {
    // The two edges of a peak, the common case: which of them runs on
    // further left is as good as random, so they are swapped by selection
    // (as the insertion sort below would, equivalent edges keeping their
    // order).
    RasterEdge* const a = fresh[0];
    RasterEdge* const b = fresh[1];
    const bool swap = continuesLeftOf(b, a);
    fresh[0] = swap ? b : a;
    fresh[1] = swap ? a : b;
  } else if (m > kInsertSortMax) {
    activeGroupSort(fresh, m);
  } else {
    // A few edges: a stable insertion sort, which is what the general sort
    // does for so few edges too, so equivalent edges keep their order
    // either way.
    for (u32 i = 1; i < m; ++i) {
      RasterEdge* e = fresh[i];
      u32 j = i;
      for (; j > 0 && continuesLeftOf(e, fresh[j - 1]); --j) fresh[j] = fresh[j - 1];
      fresh[j] = e;
    }
  }
  RasterEdge** items = active->items;
  const u32 n = active->count;
  // The sides of the edges' common upper point against the list, taken once
  // for all of them: the searches then read bits. The entries they search
  // have not moved yet.
  const bool masked = n <= kSideMasksMax && !r->vertexShortcutsOff;
  const SideMasks sides = masked ? activeSideMasks(items, n, fresh[0]->upper) : SideMasks{0, 0};
  u32 end = n;  // entries [0, end) have not moved
  u32 w = n + m;
  for (u32 j = m; j-- > 0;) {
    RasterEdge* e = fresh[j];
    const u32 elx = rasterPointX(e->lower);
    const u32 ely = rasterPointY(e->lower);
    auto before = [e, elx, ely](const RasterEdge* q) { return activeBefore(q, e->upper, elx, ely); };
    const u32 found = masked ? prefixCountOfBits(end, activeBeforeBits(items, sides, e->upper, elx, ely))
                             : prefixLengthBranchFree(items, end, before);
    const u32 pos = minOf(end, found);
    while (end > pos) activePlace(items, --w, items[--end]);
    activePlace(items, --w, e);
  }
  active->count = n + m;
  r->sweepAllowance -= static_cast<i64>(n - end);
}

// Position of an edge in the active list, -1 when it is not in it (its
// recorded position is then stale or was never set).
inline i32 activeFind(const Rasterizer* r, const RasterEdge* e) {
  const u32 i = e->activeIndex;
  return i < r->activeEdges.count && r->activeEdges.items[i] == e ? static_cast<i32>(i) : -1;
}

// ---------------------------------------------------------------------------
// Crossings.

// The queue keeps an entry just past its end whose key no crossing has,
// so the walks over crossings as high as a new one need no bound check, and
// room for a few more, so short moves go in one fixed-size copy.
constexpr PendingCrossing kQueueEnd{UINT64_MAX, 0, 0};
constexpr u32 kQueueShortMove = 6;

// Queues the crossing c of A and B, found while handling a point at or
// above it, unless the pair is queued already. The queue ends with the next
// crossing: c goes after every crossing reached after it and before those
// at its own point, which were found earlier.
__attribute__((noinline)) void crossingQueue(Rasterizer* r, RasterEdge* a, RasterEdge* b, const SweepPoint& c) {
  GrowableArray<PendingCrossing>* queue = &r->crossingQueue;
  // Past the crossings lower than c, by key.
  u32 lo = prefixLengthBranchFree(queue->items, queue->count, [&c](const PendingCrossing& q) { return q.key < c.key; });
  // A pair has one crossing point: the crossings queued at c's point are
  // the only ones the pair can have.
  auto samePair = [a, b](const EdgeIntersection& q) {
    return (q.left == a && q.right == b) || (q.left == b && q.right == a);
  };
  if (r->crossingShortcutsOff) {
    // Crossings as high as c that lie further on come before it in the
    // queue; the pair is looked for among those at c's point.
    while (queue->items[lo].key == c.key &&
           betterEventCompare(crossingPoint(r->intersections.items[queue->items[lo].index]), c) > 0)
      ++lo;
    for (u32 i = lo; queue->items[i].key == c.key; ++i) {
      const EdgeIntersection& q = r->intersections.items[queue->items[i].index];
      if (betterEventCompare(crossingPoint(q), c) != 0) break;
      if (samePair(q)) return;
    }
  } else {
    // The pair queued already lies at c's point, so it shares c's key: it is
    // looked for among the crossings with that key by their edges alone (the
    // most common case, a pair found again, then needs no exact comparison
    // of points). Then past those as high as c that lie further on.
    for (u32 i = lo; queue->items[i].key == c.key; ++i) {
      if (samePair(r->intersections.items[queue->items[i].index])) return;
    }
    while (queue->items[lo].key == c.key &&
           betterEventCompare(crossingPoint(r->intersections.items[queue->items[lo].index]), c) > 0)
      ++lo;
  }
  if (r->intersections.count >= kCrossingsMax) {
    r->intersections.allocFailed = 1;
    return;
  }
  const u32 index = r->intersections.count;
  if (!arrayAppend(&r->intersections, EdgeIntersection{c.xN, c.yN, c.d, c.height, c.key, a, b})) return;
  if (!arrayEnsureRoom(queue, kQueueShortMove + 2)) return;
  PendingCrossing* items = queue->items;
  // Queue entries move at half the cost of active-list entries.
  r->sweepAllowance -= kCrossingWork + static_cast<i64>((queue->count - lo) / 2);
  // The entries from lo move up one place, the end entry with them.
  const u32 moving = queue->count - lo + 1;
  if (moving <= kQueueShortMove) {
    PendingCrossing moved[kQueueShortMove];
    std::memcpy(moved, items + lo, sizeof moved);
    std::memcpy(items + lo + 1, moved, sizeof moved);
  } else {
    std::memmove(items + lo + 1, items + lo, moving * sizeof *items);
  }
  items[lo] = PendingCrossing{c.key, c.height, index};
  ++queue->count;
}

// Tests two active edges, A left of B, for a proper crossing (see
// rasterEdgePairSides) and queues it. Neighbours apart in x, the most
// common pair, are ruled out before the sides are taken.
inline void betterCrossingAdd(Rasterizer* r, RasterEdge* a, RasterEdge* b, const SweepPoint& now) {
  if (rasterEdgesApartInX(a, b)) return;
  const EdgePairSides sides = rasterEdgePairSides(a, b);
  // While every crossing the sweep met was queued, the list holds each pair
  // in the order it has just passed the sweep point, so A left of B tells the
  // side the crossing lies on: with h positive (A left of B below the
  // crossing) the crossing lies at or above the point and was passed;
  // otherwise it lies at or below it, and is queued. Crossing and side make
  // one test, so its key is taken only for a crossing that is queued.
  const bool general = (r->crossingShortcutsOff | r->crossingLeftOut) != 0;
  if (general) {
    if (!rasterEdgeSidesCross(sides)) return;
  } else if (!rasterEdgeSidesCrossFalling(sides)) {
    return;
  }
  const i64 ax = rasterPointX(a->upper), ay = rasterPointY(a->upper);
  const i64 dax = static_cast<i64>(rasterPointX(a->lower)) - ax, day = static_cast<i64>(rasterPointY(a->lower)) - ay;
  const i64 sA1 = sides.sA1;
  i64 h = sides.h;
  // The denominator is made positive, the numerators following its sign.
  const i64 sign = h >> 63;
  const i64 xN = ((ax * h + dax * sA1) ^ sign) - sign;
  const i64 yN = ((ay * h + day * sA1) ^ sign) - sign;
  h = (h ^ sign) - sign;
  // Edges of a clipped polygon keep h below 2^32; only coordinates loaded
  // against the loading guarantee could pass it, and such a crossing is
  // left out rather than stored wrong; the rest of the sweep then tells
  // passed crossings by their points.
  if (h == 0) return;
  if (h > static_cast<i64>(UINT32_MAX)) {
    r->crossingLeftOut = 1;
    return;
  }
  const u32 d = static_cast<u32>(h);
  const u64 key = sweepKey(yN, d);
  const SweepPoint c{xN, yN, d, crossingHeight(yN, d, key), key};
  // A crossing above the point being handled was passed already; so was
  // one at that very point when A, left of B in the list, already continues
  // left of B below it (h was positive: above the point A lies right of B):
  // the pair changed places there, and queuing it again would change them
  // back.
  if (general) {
    const i32 order = betterEventCompare(now, c);
    if (order > 0 || (order == 0 && sign == 0)) return;
  }
  crossingQueue(r, a, b, c);
}

// Whether the two edges of crossing c are neighbours in the active list:
// reaching it then swaps them.
inline bool crossingEdgesAdjacent(const Rasterizer* r, const EdgeIntersection& c) {
  const i32 i = activeFind(r, c.left);
  const u32 n = r->activeEdges.count;
  RasterEdge* const* act = r->activeEdges.items;
  return i >= 0 && ((static_cast<u32>(i) + 1 < n && act[i + 1] == c.right) || (i > 0 && act[i - 1] == c.right));
}

// The place of crossing c's edges in the active list: j when they are the
// neighbours at positions j - 1 and j, 0 when they are not neighbours.
inline u32 crossingPairPlace(const Rasterizer* r, const EdgeIntersection& c) {
  const i32 i = activeFind(r, c.left);
  const u32 n = r->activeEdges.count;
  RasterEdge* const* act = r->activeEdges.items;
  if (i >= 0 && static_cast<u32>(i) + 1 < n && act[i + 1] == c.right) return static_cast<u32>(i) + 1;
  if (i > 0 && act[i - 1] == c.right) return static_cast<u32>(i);
  return 0;
}

// The neighbours at positions j - 1 and j (j > 0) change places at their
// crossing point `now`, and each meets a new neighbour.
void betterCrossingSwapAt(Rasterizer* r, u32 j, const SweepPoint& now) {
  const u32 n = r->activeEdges.count;
  RasterEdge** act = r->activeEdges.items;
  if (j - 1 > 0) betterCrossingAdd(r, act[j - 2], act[j], now);
  if (j + 1 < n) betterCrossingAdd(r, act[j - 1], act[j + 1], now);
  r->spanBoundsKept = 0;
  RasterEdge* t = act[j - 1];
  activePlace(act, j - 1, act[j]);
  activePlace(act, j, t);
}

// Reaches crossing `index` at its point `now`: when its two edges are
// neighbours they change places (and meet new neighbours); otherwise
// another edge came between them, and the pair is found again when it
// becomes adjacent once more. Returns j when the pair at positions j - 1
// and j changed places, 0 when none did.
u32 betterCrossingSwap(Rasterizer* r, u32 index, const SweepPoint& now) {
  const u32 j = crossingPairPlace(r, r->intersections.items[index]);
  if (j != 0) betterCrossingSwapAt(r, j, now);
  return j;
}

// Gives spanEdges the room of the active list (see sweepVertexEnter), out
// of line: it grows a few times a draw at most.
__attribute__((noinline, cold)) i32 spanEdgesRoomFor(Rasterizer* r) {
  return arrayReserveExact(&r->spanEdges, r->activeEdges.capacity);
}

// What the sweep reads in place of an event's missing edge, so that the
// tests of whether an edge starts or ends at a point can be written as
// selections (the answer for it is false whatever it holds).
constexpr RasterEdge kNoEdge{0, 0, 0, 0, 0, 0, 0, 0, {0}};

// Removes the edges of the vertex events [k, groupEnd) at point p that end
// there, in one pass over the list however many they are; the two edges
// that become neighbours across each gap are tested for a crossing.
void betterActiveRemoveGroup(Rasterizer* r, u32 k, u32 groupEnd, u32 p, const SweepPoint& now) {
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  RasterEdge** items = active->items;
  const u32 n = active->count;
  u32 first = n;
  // Which edges of the group end here is as good as random: each is marked
  // through a selected slot rather than behind a test on it.
  RasterEdge* discard = nullptr;
  for (u32 e = k; e < groupEnd && n != 0; ++e) {
    RasterEdge* ends[2] = {r->events.items[e].edgeIn, r->events.items[e].edgeOut};
    for (RasterEdge* edge : ends) {
      const RasterEdge* read = edge ? edge : &kNoEdge;
      const u32 i = read->activeIndex;
      const u32 at = i < n ? i : 0;
      const bool leaves = (edge != nullptr) & (read->lower == p) & (i < n) & (items[at] == edge);
      *(leaves ? items + at : &discard) = nullptr;
      first = leaves ? minOf(first, at) : first;
    }
  }
  u32 w = first;
  for (u32 i = first; i < n;) {
    if (items[i]) {
      activePlace(items, w++, items[i++]);
      continue;
    }
    while (i < n && !items[i]) ++i;
    if (w > 0 && i < n) betterCrossingAdd(r, items[w - 1], items[i], now);
  }
  active->count = w;
  r->sweepAllowance -= static_cast<i64>(n - first);
}

// ---------------------------------------------------------------------------
// Band coverage. Each walks the active list left to right and adds the
// span areas. An edge's x at a height is a function of the edge alone
// (rasterEdgeXAt), so it is computed where a span needs it: edges inside a
// non-zero span cost only their direction.

struct Band {
  i32* row;
  u32 top;
  u32 bottom;
  i32 dy;
};

// The grid a band's edges are followed on: 1/32 pixel, or the finer one of
// the strips of a crossing's band (heights and x shifted left by kShift).
struct UnitGrid {
  static constexpr u32 kShift = 0;
  static u32 xAt(const RasterEdge* e, u32 y) { return rasterEdgeXAt(e, y); }
};

struct FineGrid {
  static constexpr u32 kShift = kFineShift;
  static u32 xAt(const RasterEdge* e, u32 y) { return rasterEdgeXAtFine(e, y); }
};

// Where the spans of a band go: CoverageSink adds their areas to the
// coverage row, SpanRecordSink keeps their edge x values for the fill cache,
// and the fine sinks do the same for a strip of a crossing's band. left and
// right receive an edge's x at the top and the bottom of the band.
struct CoverageSink : UnitGrid {
  i32* row;
  i32 dy;
  void left(u32 t, u32 b) { coverageAddEdge<1>(row, t, b, dy); }
  void right(u32 t, u32 b) { coverageAddEdge<-1>(row, t, b, dy); }
};

struct SpanRecordSink : UnitGrid {
  GrowableArray<u16>* values;
  void add(u32 t, u32 b) {
    arrayAppend(values, static_cast<u16>(t));
    arrayAppend(values, static_cast<u16>(b));
  }
  void left(u32 t, u32 b) { add(t, b); }
  void right(u32 t, u32 b) { add(t, b); }
};

struct FineCoverageSink : FineGrid {
  i32* row;
  i32 dy;
  void left(u32 t, u32 b) { coverageAddFineEdge<1>(row, t, b, dy); }
  void right(u32 t, u32 b) { coverageAddFineEdge<-1>(row, t, b, dy); }
};

// Fine x values take two cache entries each, low half first.
struct FineRecordSink : FineGrid {
  GrowableArray<u16>* values;
  void add(u32 x) {
    arrayAppend(values, static_cast<u16>(x));
    arrayAppend(values, static_cast<u16>(x >> 16));
  }
  void left(u32 t, u32 b) {
    add(t);
    add(b);
  }
  void right(u32 t, u32 b) { left(t, b); }
};

// Spans never run backwards: each edge is raised to at least the previous
// boundary, which absorbs the sub-pixel misorder that truncated x values
// can show near a crossing. bounds holds the span boundaries in x order,
// left and right edge in turn; a last left edge without a right one
// (closeLast) closes on itself and adds nothing, otherwise it is left out.
//
// The strips of an even-odd crossing's band share their cut heights: with
// kCarry Keep each edge's x at the bottom, as raised, goes to its stripX, and
// with Take the x at the top comes from there (see stripCarrySwap).
enum class StripCarry { None, Keep, Take };

template <typename Sink, StripCarry kCarry = StripCarry::None>
__attribute__((always_inline)) inline void betterSpansOver(Sink& sink, i32* xMin, i32* xMax, RasterEdge* const* bounds,
                                                           u32 m, bool closeLast, u32 top, u32 bottom) {
  // x at the top raised to `previous`, and x at the bottom raised to it.
  const auto topAt = [top](RasterEdge* e, u32 previous) {
    if constexpr (kCarry == StripCarry::Take) {
      return e->stripX;
    } else {
      return maxOf(Sink::xAt(e, top), previous);
    }
  };
  const auto bottomAt = [bottom](RasterEdge* e, u32 previous) {
    const u32 x = maxOf(Sink::xAt(e, bottom), previous);
    if constexpr (kCarry != StripCarry::None) e->stripX = x;
    return x;
  };
  u32 f = topAt(bounds[0], 0);
  u32 h = Sink::xAt(bounds[0], bottom);
  *xMin = minOf(*xMin, static_cast<i32>(minOf(f, h) >> Sink::kShift));
  // A span from the left edge's x values lt, lb to the next boundary's.
  const auto span = [&](u32 lt, u32 lb, RasterEdge* next) {
    sink.left(lt, lb);
    f = topAt(next, lt);
    h = bottomAt(next, lb);
    sink.right(f, h);
  };
  u32 j = 0;
  if (m > 1) {
    // Nothing lies left of the first boundary: raised, its x values stay
    // f and h.
    if constexpr (kCarry != StripCarry::None) bounds[0]->stripX = h;
    span(f, h, bounds[1]);
    j = 2;
  }
  for (; j + 1 < m; j += 2) {
    const u32 lt = topAt(bounds[j], f);
    const u32 lb = bottomAt(bounds[j], h);
    span(lt, lb, bounds[j + 1]);
  }
  if (j < m && closeLast) {
    f = maxOf(Sink::xAt(bounds[j], top), f);
    h = maxOf(Sink::xAt(bounds[j], bottom), h);
    sink.left(f, h);
    sink.right(f, h);
  }
  *xMax = maxOf(*xMax, static_cast<i32>(maxOf(f, h) >> Sink::kShift));
}

template <typename Sink>
void betterSpansEvenOdd(Sink& sink, i32* xMin, i32* xMax, Rasterizer* r, u32 top, u32 bottom) {
  betterSpansOver(sink, xMin, xMax, r->activeEdges.items, r->activeEdges.count, false, top, bottom);
}

// The non-zero span boundaries of the active list, in spanEdges (which is
// as long as the active list), each active edge's winding left of it in its
// stripWinding; returns their count. They are kept for the bands that
// follow until the active list changes (an edge enters or leaves, or two
// change places without the boundaries following them).
u32 spanBoundsGather(Rasterizer* r) {
  if (r->spanBoundsKept) return r->spanBoundsCount;
  RasterEdge* const* act = r->activeEdges.items;
  const u32 n = r->activeEdges.count;
  RasterEdge** bounds = r->spanEdges.items;
  u32 m = 0;
  i32 winding = 0;
  for (u32 i = 0; i < n; ++i) {
    RasterEdge* e = act[i];
    e->stripWinding = winding;
    const bool opens = winding == 0;
    winding += e->direction;
    bounds[m] = e;
    e->stripBound = static_cast<u16>(m);
    m += opens | (winding == 0);
  }
  r->spanBoundsKept = !r->stripBoundsGathered;
  r->spanBoundsCount = m;
  return m;
}

// Edge `starting` took the place of `ending` (at position i) in the active
// list. The two are sides of one contour that runs on down (or up) through
// their common point, so they have one direction: the winding left and
// right of the place stays, and the kept boundaries are those of the list
// as it is now once `ending`, if it was one, is replaced by `starting` in
// its place.
void spanBoundsPassOn(Rasterizer* r, RasterEdge* ending, RasterEdge* starting, u32 i) {
  if (!r->spanBoundsKept) return;
  const i32 w = ending->stripWinding;
  starting->stripWinding = w;
  if (w != 0 && w + ending->direction != 0) return;
  RasterEdge** bounds = r->spanEdges.items;
  // The ending edge is a boundary and keeps its place among them; the
  // boundaries are searched when that does not hold.
  const u32 kept = ending->stripBound;
  const u32 at =
      !r->passOnSearched && kept < r->spanBoundsCount && bounds[kept] == ending
          ? kept
          : prefixLengthBranchFree(bounds, r->spanBoundsCount, [i](const RasterEdge* e) { return e->activeIndex < i; });
  bounds[at] = starting;
  starting->stripBound = static_cast<u16>(at);
}

// Under the non-zero rule an edge where the winding leaves 0 opens a span
// and the edge that brings it back closes it; edges in between add
// nothing. The boundaries are gathered first, without a branch on the
// winding (which would be as good as random); a closed polygon always
// brings the winding back to 0.
template <typename Sink>
void betterSpansNonZero(Sink& sink, i32* xMin, i32* xMax, Rasterizer* r, u32 top, u32 bottom) {
  const u32 m = spanBoundsGather(r);
  betterSpansOver(sink, xMin, xMax, r->spanEdges.items, m, true, top, bottom);
}

void betterCoverageEvenOdd(i32* xMin, i32* xMax, Rasterizer* r, const Band& band) {
  CoverageSink sink{{}, band.row, band.dy};
  betterSpansEvenOdd(sink, xMin, xMax, r, band.top, band.bottom);
}

void betterCoverageNonZero(i32* xMin, i32* xMax, Rasterizer* r, const Band& band) {
  CoverageSink sink{{}, band.row, band.dy};
  betterSpansNonZero(sink, xMin, xMax, r, band.top, band.bottom);
}

// Clip layers: a winding sum per layer and an inside mask with one bit per
// layer; coverage exists where the polygon and every layer are inside.
template <typename Sink>
void betterSpansLayers(Sink& sink, i32* xMin, i32* xMax, Rasterizer* r, u32 top, u32 bottom) {
  RasterEdge** act = r->activeEdges.items;
  const u32 n = r->activeEdges.count;
  LayerWalk walk = layerWalkStart(r);
  u32 f = 0, g = 0;
  for (u32 i = 0; i < n; ++i) {
    RasterEdge* e = act[i];
    f = maxOf(f, Sink::xAt(e, top));
    g = maxOf(g, Sink::xAt(e, bottom));
    const i32 boundary = layerWalkStep(&walk, r, e);
    if (boundary > 0) {
      sink.left(f, g);
      *xMin = minOf(*xMin, static_cast<i32>(minOf(f, g) >> Sink::kShift));
    } else if (boundary < 0) {
      sink.right(f, g);
      *xMax = maxOf(*xMax, static_cast<i32>(maxOf(f, g) >> Sink::kShift));
    }
  }
}

void betterCoverageLayers(i32* xMin, i32* xMax, Rasterizer* r, const Band& band) {
  CoverageSink sink{{}, band.row, band.dy};
  betterSpansLayers(sink, xMin, xMax, r, band.top, band.bottom);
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
i32 solidSpansWrite(SurfacePixels* surface, i32* cells, const SolidRowPaint& paint, i32 y, u32 pairs, SpanAt spanAt) {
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
  u32* pixels = surfaceRow(surface, y);
  for (u32 j = 0; j < pairs; ++j) {
    const SolidSpan sp = spanAt(j);
    const u32 lmin = minOf(sp.lt, sp.lb), lmax = maxOf(sp.lt, sp.lb);
    const u32 rmin = minOf(sp.rt, sp.rb), rmax = maxOf(sp.rt, sp.rb);
    if ((lmax >> 5) < (rmin >> 5)) {
      betterSolidEdge<false>(pixels, width, lmin, lmax, paint);
      const i32 fillEnd = minOf(static_cast<i32>(rmin >> 5) - 1, width - 1);
      const i32 fillStart = static_cast<i32>(lmax >> 5) + 1;
      if (fillEnd >= fillStart) wordFill(pixels + fillStart, paint.fill, static_cast<size_t>(fillEnd - fillStart + 1));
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
// (Out of line: only opaque paints take it, and inline it cost every band of
// the sweep registers.)
__attribute__((noinline)) i32 betterSolidRow(SurfacePixels* surface, Rasterizer* r, const SolidRowPaint& paint,
                                             i32 fillRule, u32 bottom) {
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
    return SolidSpan{rasterEdgeXAt(left, bottom + 32), rasterEdgeXAt(left, bottom), rasterEdgeXAt(right, bottom + 32),
                     rasterEdgeXAt(right, bottom)};
  };
  return solidSpansWrite(surface, r->coverageRow->cells, paint, static_cast<i32>(bottom >> 5), n / 2, spanAt);
}

// ---------------------------------------------------------------------------
// The sweep.

inline i32 betterFail(Rasterizer* r) { return rasterizerSweepFailed(r); }

struct BetterSweep {
  SurfacePixels* surface;
  Rasterizer* r;
  FillerState* fs;
  SpanFiller filler;
  // The box-row writer of the draw, or null: box rows then go through the
  // coverage row and the filler.
  SpanBoxRow boxRow;
  i32 boxRowWhole;  // rows in pieces go to boxRingRow, or through the coverage row
  SpanBoxRingRow boxRingRow;
  // The writer of a rectangle's blocks of rows in one call, or null.
  SpanBoxBlocks boxBlocks;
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
  // Set when the sweep stopped at height a because its edges cross more
  // often than its allowance lets it follow (see sweepAllowanceFor).
  i32 overBudget;
};

// Records the spans of the band from a down to g in the fill cache, followed
// by the band's record.
// (Out of line, as betterSolidRow: a cache build alone takes it.)
__attribute__((noinline)) void sweepRecordBand(BetterSweep* s, u32 a, u32 g) {
  GrowableArray<u16>* values = &s->cache->xValues;
  const u32 before = values->count;
  SpanRecordSink sink{{}, values};
  i32 xMin = kSpanResetMin, xMax = kSpanResetMax;
  if (s->fillRule == VG_EVEN_ODD) {
    betterSpansEvenOdd(sink, &xMin, &xMax, s->r, a, g);
  } else {
    betterSpansNonZero(sink, &xMin, &xMax, s->r, a, g);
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

// Takes the next crossing off the queue; returns its index.
inline u32 crossingPop(Rasterizer* r) {
  GrowableArray<PendingCrossing>* queue = &r->crossingQueue;
  const u32 index = queue->items[--queue->count].index;
  queue->items[queue->count] = kQueueEnd;
  return index;
}

// Takes the next crossing off the queue and handles it at its point;
// returns what betterCrossingSwap returns.
inline u32 sweepNextCrossing(Rasterizer* r) {
  const u32 index = crossingPop(r);
  return betterCrossingSwap(r, index, crossingPoint(r->intersections.items[index]));
}

// Whether the next queued crossing comes before point p.
inline bool crossingNextBefore(const Rasterizer* r, const SweepPoint& p) {
  const u32 n = r->crossingQueue.count;
  if (n == 0) return false;
  const PendingCrossing& next = r->crossingQueue.items[n - 1];
  if (next.key != p.key) return next.key > p.key;
  return betterEventCompare(crossingPoint(r->intersections.items[next.index]), p) < 0;
}

// Whether the next queued crossing lies exactly at point p.
inline bool crossingNextAt(const Rasterizer* r, const SweepPoint& p) {
  const u32 n = r->crossingQueue.count;
  if (n == 0 || r->crossingQueue.items[n - 1].key != p.key) return false;
  return betterEventCompare(crossingPoint(r->intersections.items[r->crossingQueue.items[n - 1].index]), p) == 0;
}

// floor(yN 2^kFineShift / d), the crossing's height rounded down on the fine
// grid of strips, from its key without a division: the key is y 2^32
// rounded down after the correctly rounded quotient, and rounding is
// monotone, so key >> (32 - kFineShift) is that floor or, when the quotient
// rounded up to the next fine height, one above it. The crossing lies
// between grid heights (yN > 0) and below the fixed-point range: the
// products stay below 2^60.
inline u32 crossingFineHeight(const EdgeIntersection& c) {
  u64 y = c.key >> (32 - kFineShift);
  y -= y * c.denominator > (static_cast<u64>(c.yNumerator) << kFineShift);
  return static_cast<u32>(y);
}

// Whether the crossing lies between two grid heights (above its sweep
// height, the floor of its height).
inline bool crossingBetweenHeights(const EdgeIntersection& c) {
  return c.yNumerator > static_cast<i64>(c.height) * c.denominator;
}

// The span boundaries of a crossing's band, kept from strip to strip.
// Between two strips only neighbours change places, so under the non-zero
// rule the boundaries change only at the pair that did (the winding left
// and right of the pair stays); they are gathered once per band, not once
// per strip. Under the even-odd rule every active edge is a boundary, and
// the active list itself is the list.
struct StripBounds {
  RasterEdge** items;  // in x order
  u32 count;
  bool nonZero;
};

// Whether an edge, with `before` the winding left of it, opens or closes a
// non-zero span.
inline bool stripBoundary(i32 before, i32 direction) { return before == 0 || before + direction == 0; }

// The boundaries of the active list at the start of a band; the non-zero
// ones go to spanEdges (see spanBoundsGather).
StripBounds stripBoundsStart(Rasterizer* r, bool nonZero) {
  if (!nonZero) return StripBounds{r->activeEdges.items, r->activeEdges.count, false};
  const u32 m = spanBoundsGather(r);
  return StripBounds{r->spanEdges.items, m, true};
}

// The place of boundary e in b from the place it keeps, b->count when that
// does not hold.
inline u32 stripBoundPlace(const StripBounds* b, const RasterEdge* e) {
  const u32 k = e->stripBound;
  return k < b->count && b->items[k] == e ? k : b->count;
}

// The number of boundaries left of the active edges at positions j - 1 and
// j, which changed places; `was` of them were boundaries before. One of those
// that was, or a boundary next to the pair, knows its place; otherwise the
// boundaries are searched.
u32 stripBoundsLeftOf(const StripBounds* b, const Rasterizer* r, u32 j, bool wasSecond, bool wasFirst) {
  RasterEdge* const* act = r->activeEdges.items;
  if (!r->stripBoundsSearched) {
    if (wasSecond || wasFirst) {
      const u32 k = stripBoundPlace(b, wasSecond ? act[j] : act[j - 1]);
      if (k < b->count) return k;
    } else if (j >= 2) {
      // Inside a span (the winding left of the pair is not 0), so there is
      // an edge left of the pair; the check only guards against a stale
      // winding.
      const RasterEdge* left = act[j - 2];
      if (stripBoundary(left->stripWinding, left->direction)) {
        const u32 k = stripBoundPlace(b, left);
        if (k < b->count) return k + 1;
      }
    }
  }
  return prefixLengthBranchFree(b->items, b->count, [j](const RasterEdge* e) { return e->activeIndex + 1 < j; });
}

// The active edges at positions j - 1 and j changed places: their windings
// and boundary roles follow.
void stripBoundsSwap(StripBounds* b, Rasterizer* r, u32 j) {
  RasterEdge* first = r->activeEdges.items[j - 1];  // was at j
  RasterEdge* second = r->activeEdges.items[j];     // was at j - 1
  const i32 w = second->stripWinding;
  const i32 dFirst = first->direction, dSecond = second->direction;
  const bool wasSecond = stripBoundary(w, dSecond);
  const bool wasFirst = stripBoundary(w + dSecond, dFirst);
  const bool isFirst = stripBoundary(w, dFirst);
  const bool isSecond = stripBoundary(w + dFirst, dSecond);
  first->stripWinding = w;
  second->stripWinding = w + dFirst;
  // Neither, or the same one of them in its old place.
  if (wasSecond == isSecond && wasFirst == isFirst && !(isFirst && isSecond)) return;
  RasterEdge** items = b->items;
  // The boundaries left of the pair keep their places.
  const u32 k = stripBoundsLeftOf(b, r, j, wasSecond, wasFirst);
  const u32 was = static_cast<u32>(wasSecond) + static_cast<u32>(wasFirst);
  const u32 is = static_cast<u32>(isFirst) + static_cast<u32>(isSecond);
  const u32 count = b->count - was + is;
  // Those right of it move, and take note of their new places.
  if (was > is) {
    for (u32 t = k + is; t < count; ++t) {
      RasterEdge* e = items[t + was - is];
      items[t] = e;
      e->stripBound = static_cast<u16>(t);
    }
  } else if (is > was) {
    for (u32 t = count; t-- > k + is;) {
      RasterEdge* e = items[t - (is - was)];
      items[t] = e;
      e->stripBound = static_cast<u16>(t);
    }
  }
  b->count = count;
  u32 at = k;
  if (isFirst) {
    first->stripBound = static_cast<u16>(at);
    items[at++] = first;
  }
  if (isSecond) {
    second->stripBound = static_cast<u16>(at);
    items[at] = second;
  }
}

// The active edges at positions j - 1 and j changed places at the fine
// height top, where the last even-odd strip left each edge's raised x in its
// stripX. The boundaries left of the pair, and those right of it, keep their
// values; the pair's right one is raised over the same edges as before, so it
// takes the value of the one that was there, and only the left one is raised
// afresh.
void stripCarrySwap(Rasterizer* r, u32 j, u32 top) {
  RasterEdge* const* act = r->activeEdges.items;
  act[j]->stripX = act[j - 1]->stripX;
  const u32 previous = j >= 2 ? act[j - 2]->stripX : 0;
  act[j - 1]->stripX = maxOf(rasterEdgeXAtFine(act[j - 1], top), previous);
}

// The spans of a strip between the fine heights top and bottom (only even-odd
// ones carry their x values, see betterSpansOver).
template <StripCarry kCarry, typename Sink>
void stripSpans(Sink& sink, i32* xMin, i32* xMax, const StripBounds& b, u32 top, u32 bottom) {
  if constexpr (kCarry != StripCarry::None) {
    betterSpansOver<Sink, kCarry>(sink, xMin, xMax, b.items, b.count, false, top, bottom);
  } else if (b.nonZero) {
    betterSpansOver(sink, xMin, xMax, b.items, b.count, true, top, bottom);
  } else {
    betterSpansOver(sink, xMin, xMax, b.items, b.count, false, top, bottom);
  }
}

// Adds the strip of a crossing's band from fine height top down to bottom
// with the active edges in their present order, or records it in the fill
// cache; `height` is what the strip advances the sweep on the grid (the
// last strip of the band advances it by one). Without clip layers the
// boundaries come from `bounds`, and the x values at the top as kCarry
// says.
template <StripCarry kCarry = StripCarry::None>
void sweepFineStrip(BetterSweep* s, const StripBounds* bounds, u32 top, u32 bottom, u16 height) {
  Rasterizer* r = s->r;
  // A strip is a pass over the active list for the crossings at one height.
  r->sweepAllowance -= kStripEdgeWork * static_cast<i64>(r->activeEdges.count);
  if (s->cache) {
    GrowableArray<u16>* values = &s->cache->xValues;
    const u32 before = values->count;
    FineRecordSink sink{{}, values};
    i32 xMin = kSpanResetMin, xMax = kSpanResetMax;
    if (bounds->count != 0) stripSpans<kCarry>(sink, &xMin, &xMax, *bounds, top, bottom);
    arrayAppend(&s->cache->bands, FillCacheBand{values->count - before, height, static_cast<u16>(top - bottom)});
    return;
  }
  if (r->activeEdges.count == 0) return;
  FineCoverageSink sink{{}, r->coverageRow->cells, static_cast<i32>(top - bottom)};
  if (r->layerMode) {
    betterSpansLayers(sink, &s->xMin, &s->xMax, r, top, bottom);
  } else {
    stripSpans<kCarry>(sink, &s->xMin, &s->xMax, *bounds, top, bottom);
  }
}

// Cuts the band from the fine height top down to the grid height d into
// strips at the heights of the crossings inside it (those found on the way
// included), changing the edge order between strips. A crossing whose
// edges are no longer neighbours changes no order (the pair is found again
// when it becomes adjacent once more), and cuts nothing. With kCarry (even
// odd, every active edge a boundary, an even number of them) each strip
// hands its x values at the bottom on to the next (see stripCarrySwap).
template <bool kCarry>
void sweepBandStrips(BetterSweep* s, StripBounds* bounds, u32 d, u32 top) {
  Rasterizer* r = s->r;
  const u32 bottom = d << kFineShift;
  bool taken = false;  // the edges' stripX hold their x at `top`
  const GrowableArray<PendingCrossing>* queue = &r->crossingQueue;
  const i64 stopBelow = bandOverrunFloor(r->edges.count);
  while (queue->count != 0 && !r->intersections.allocFailed && !r->crossingQueue.allocFailed) {
    if (r->sweepAllowance < stopBelow) return;
    const PendingCrossing& next = queue->items[queue->count - 1];
    const EdgeIntersection& c = r->intersections.items[next.index];
    if (next.height != d || !crossingBetweenHeights(c)) break;
    // The pair's place in the list, 0 when its edges are not neighbours: the
    // crossing then cuts nothing and changes no order. Its height y is
    // rounded down on the fine grid, but above d: the last strip is never
    // empty.
    u32 place;
    u32 y = 0;
    if (r->crossingShortcutsOff) {
      const u64 fine = (static_cast<u64>(c.yNumerator) << kFineShift) / c.denominator;
      y = maxOf(static_cast<u32>(fine), bottom + 1);
      place = y < top && crossingEdgesAdjacent(r, c) ? 1 : 0;
    } else {
      place = crossingPairPlace(r, c);
      if (place != 0) y = maxOf(crossingFineHeight(c), bottom + 1);
    }
    if (place != 0 && y < top) {
      if (!kCarry) {
        sweepFineStrip(s, bounds, top, y, 0);
      } else if (taken) {
        sweepFineStrip<StripCarry::Take>(s, bounds, top, y, 0);
      } else {
        sweepFineStrip<StripCarry::Keep>(s, bounds, top, y, 0);
        taken = true;
      }
      top = y;
    }
    u32 j;
    if (r->crossingShortcutsOff) {
      j = sweepNextCrossing(r);
    } else {
      // The place found above holds: a strip moves no active edge.
      const u32 index = crossingPop(r);
      if (place != 0) betterCrossingSwapAt(r, place, crossingPoint(r->intersections.items[index]));
      j = place;
    }
    if (kCarry) {
      if (j != 0 && taken) stripCarrySwap(r, j, top);
    } else if (j != 0 && bounds->nonZero) {
      if (r->stripBoundsGathered) {
        *bounds = stripBoundsStart(r, true);
      } else {
        // The boundaries follow the swap: they stay the list's.
        stripBoundsSwap(bounds, r, j);
        r->spanBoundsKept = 1;
        r->spanBoundsCount = bounds->count;
      }
    }
  }
  if (kCarry && taken) {
    sweepFineStrip<StripCarry::Take>(s, bounds, top, bottom, 1);
  } else {
    sweepFineStrip(s, bounds, top, bottom, 1);
  }
}

// The next crossing lies between the grid heights d and d + 1, below the
// current height. A band that ran down to d with the order above the
// crossing would hold the two edges in the wrong order below it, so the
// sweep advances to d + 1 only, and cuts the band from there to d into
// strips.
__attribute__((noinline)) void sweepCrossingBand(BetterSweep* s, u32 d) {
  Rasterizer* r = s->r;
  if (d + 1 < s->a) sweepAdvance(s, d + 1);
  // Clip layers walk the active list in every strip (a fill cache has
  // none).
  const bool keep = s->cache || !r->layerMode;
  StripBounds bounds{nullptr, 0, false};
  if (keep) bounds = stripBoundsStart(r, s->fillRule != VG_EVEN_ODD);
  const u32 top = (d + 1) << kFineShift;
  if (keep && !bounds.nonZero && !r->stripBoundsGathered && bounds.count % 2 == 0) {
    sweepBandStrips<true>(s, &bounds, d, top);
  } else {
    sweepBandStrips<false>(s, &bounds, d, top);
  }
  // Stopped over budget: the row holding d + 1 is left to the bounded-cost
  // form, from a clean coverage row.
  if (r->sweepAllowance < bandOverrunFloor(r->edges.count)) return;
  s->a = d;
  if ((d & 31) == 0 && s->xMin <= s->xMax) sweepHandOver(s, d >> 5);
}

// The rest of a vertex group once the edges ending at P have left: the
// crossings at P, then the edges starting there.
void sweepVertexEnter(Rasterizer* r, u32 k, u32 groupEnd, u32 p, const SweepPoint& at) {
  const RasterVertexEvent* events = r->events.items;
  while (crossingNextAt(r, at)) sweepNextCrossing(r);
  // Whether an edge starts here is as good as random: counted, and below
  // gathered, by selection rather than behind a test on it (an event's
  // missing edge reads as one that starts nowhere).
  const auto starts = [p](const RasterEdge* edge) {
    return (edge != nullptr) & ((edge ? edge : &kNoEdge)->upper == p);
  };
  u32 m = 0;
  for (u32 e = k; e < groupEnd; ++e) m += starts(events[e].edgeIn) + starts(events[e].edgeOut);
  if (m == 0) return;
  GrowableArray<RasterEdge*>* active = &r->activeEdges;
  if (!arrayEnsureRoom(active, m)) return;
  // The non-zero span walk gathers up to one boundary per active edge; it
  // runs between events, so here the same room holds the entering edges.
  if (r->spanEdges.capacity < active->capacity && !spanEdgesRoomFor(r)) return;
  RasterEdge** fresh = r->spanEdges.items;
  u32 f = 0;
  RasterEdge* discard = nullptr;
  for (u32 e = k; e < groupEnd; ++e) {
    RasterEdge* edges[2] = {events[e].edgeIn, events[e].edgeOut};
    for (RasterEdge* edge : edges) {
      const bool enters = starts(edge);
      *(enters ? fresh + f : &discard) = edge;
      f += enters ? 1u : 0u;
    }
  }
  betterActiveInsertGroup(r, fresh, m);
  RasterEdge** act = active->items;
  // Two edges starting at P meet at an end and never cross properly: the
  // test of two entering neighbours is left out (it queues nothing).
  const u32 shared = r->vertexShortcutsOff ? UINT32_MAX : p;
  for (u32 j = 0; j < m; ++j) {
    const u32 pos = fresh[j]->activeIndex;
    if (pos > 0 && act[pos - 1]->upper != shared) betterCrossingAdd(r, act[pos - 1], act[pos], at);
    if (pos + 1 < active->count && act[pos + 1]->upper != shared) betterCrossingAdd(r, act[pos], act[pos + 1], at);
  }
}

// A lone vertex where one edge ends and the next starts: when the new edge
// takes the old one's place in the list it is put there, which leaves the
// list, the crossings tested and queued and the work charged as removing
// the old edge and inserting the new one would (see sweepVertexGroup). 0,
// with nothing changed, when that does not hold: the vertex then goes the
// general way.
i32 sweepPassOn(Rasterizer* r, u32 k, u32 p, const SweepPoint& at) {
  RasterEdge* in = r->events.items[k].edgeIn;
  RasterEdge* out = r->events.items[k].edgeOut;
  if (!in || !out) return 0;
  // Which of the two ends here is selected rather than tested.
  const bool outEnds = in->lower != p;
  RasterEdge* ending = outEnds ? out : in;
  RasterEdge* starting = outEnds ? in : out;
  if (ending->lower != p || starting->upper != p) return 0;
  const i32 found = activeFind(r, ending);
  if (found < 0) return 0;
  const u32 i = static_cast<u32>(found);
  RasterEdge** items = r->activeEdges.items;
  const u32 n = r->activeEdges.count;
  // Whether the new edge's place in the list without the old one, found by
  // the same steps as betterActiveInsertGroup's, is the old one's.
  const u32 elx = rasterPointX(starting->lower), ely = rasterPointY(starting->lower);
  auto before = [items, i, p, elx, ely](u32 j) { return activeBefore(items[j + (j >= i)], p, elx, ely); };
  if (r->passOnSearched ? prefixCountBranchFree(n - 1, before) != i : !prefixCountIs(n - 1, i, before)) return 0;
  // The crossing test across the gap comes first, as in
  // betterActiveRemoveGroup; a crossing queued at this very point, or one
  // there already, needs the list without the old edge.
  if (i > 0 && i + 1 < n) betterCrossingAdd(r, items[i - 1], items[i + 1], at);
  r->sweepAllowance -= static_cast<i64>(n - i);
  if (crossingNextAt(r, at)) {
    r->spanBoundsKept = 0;
    for (u32 j = i; j + 1 < n; ++j) activePlace(items, j, items[j + 1]);
    r->activeEdges.count = n - 1;
    sweepVertexEnter(r, k, k + 1, p, at);
    return 1;
  }
  // The room the general way makes, for the same allocations.
  if (r->spanEdges.capacity < r->activeEdges.capacity) {
    r->spanBoundsKept = 0;
    if (!spanEdgesRoomFor(r)) return 1;
  }
  activePlace(items, i, starting);
  spanBoundsPassOn(r, ending, starting, i);
  r->sweepAllowance -= static_cast<i64>(n - 1 - i);
  if (i > 0) betterCrossingAdd(r, items[i - 1], items[i], at);
  if (i + 1 < n) betterCrossingAdd(r, items[i], items[i + 1], at);
  return 1;
}

// All vertex events at point P (from k on) are handled together: edges
// ending at P leave the list, crossings exactly at P are resolved, then the
// edges starting at P enter it. Returns the index after the group.
u32 sweepVertexGroup(Rasterizer* r, u32 k) {
  const RasterVertexEvent* events = r->events.items;
  const u32 p = rasterPointPack(events[k].x, events[k].y);
  const SweepPoint at = vertexPoint(events[k]);
  u32 groupEnd = k + 1;
  while (groupEnd < r->events.count && rasterPointPack(events[groupEnd].x, events[groupEnd].y) == p) ++groupEnd;
  // An edge passing on to the next keeps the span boundaries (see
  // spanBoundsPassOn).
  if (groupEnd == k + 1 && !r->vertexShortcutsOff && sweepPassOn(r, k, p, at)) return groupEnd;
  // Edges leave and enter the list (and spanEdges holds those entering).
  r->spanBoundsKept = 0;
  betterActiveRemoveGroup(r, k, groupEnd, p, at);
  sweepVertexEnter(r, k, groupEnd, p, at);
  return groupEnd;
}

// ---------------------------------------------------------------------------
// Axis-aligned rectangles.

// A vertical edge in one pixel row of a box: x in 1/32 pixel and the
// height of the row's band it bounds, positive where the coverage starts
// (a left edge), negative where it stops.
struct BoxRowEdge {
  u32 x;
  i32 dy;
};

// The filler's running sum at pixel p over the cells the edges write as
// coverageAddEdge writes a vertical edge: the edge's pixel gets the band
// less the part left of the edge, every pixel after it the whole band.
template <u32 kEdges>
inline i32 boxRowSumAt(const BoxRowEdge* edges, i32 p) {
  i32 sum = 0;
  for (u32 k = 0; k < kEdges; ++k) {
    const i32 at = static_cast<i32>(edges[k].x >> 5);
    const i32 band = edges[k].dy * (1 << 25);
    const i32 part = band - edges[k].dy * static_cast<i32>(edges[k].x & 31) * (1 << 20);
    sum += p > at ? band : p == at ? part : 0;
  }
  return sum;
}

// The sums of a box row between the two edges, from the first edge's
// pixel to pixel `to` (the second edge's, or left of it where the surface
// ends).
inline BoxRowSums boxRowSums(const BoxRowEdge* edges, i32 to) {
  const i32 a = static_cast<i32>(edges[0].x >> 5);
  const i32 d = static_cast<i32>(edges[1].x >> 5);
  const i32 band = edges[0].dy * (1 << 25);
  const i32 leftPart = edges[0].dy * static_cast<i32>(edges[0].x & 31) * (1 << 20);
  const i32 rightPart = edges[0].dy * static_cast<i32>(edges[1].x & 31) * (1 << 20);
  return BoxRowSums{a == d ? rightPart - leftPart : band - leftPart, band, to < d ? band : rightPart};
}

// Adds pixels from..to (cut at the surface's right border) to the pieces
// of a box row, at the sums of the piece's first pixel, the pixels between
// and its last pixel. Pieces with no coverage are left out.
inline void sweepBoxRowPiece(const BetterSweep* s, i32 from, i32 to, const BoxRowSums& sums, BoxRowPiece* pieces,
                             i32* count) {
  const i32 end = minOf(to, s->surface->width - 1);
  if (from > end) return;
  if ((sums.first | sums.inner | sums.last) == 0) return;
  BoxRowSums cut = sums;
  // A piece cut short ends inside its run (or is its first pixel alone,
  // which takes the first sum).
  if (end < to) cut.last = sums.inner;
  pieces[(*count)++] = BoxRowPiece{from, end, cut};
}

// Hands pixel rows y down to y - rows + 1 of a box, all with the same
// edges, over as box rows when the draw has a writer for them and the rows
// lie on the surface. The edges are ordered by x: two (a box) or four (a box
// with a box cut out of it, the hole's edges between the outer ones). The
// pixels from the first edge's to the last's go in pieces cut at the hole's
// edges, each pixel once. 0 when the rows must go through the coverage row
// instead.
template <u32 kEdges>
i32 sweepBoxRows(BetterSweep* s, u32 y, u32 rows, const BoxRowEdge* edges) {
  if (!s->boxRow || static_cast<i32>(y) >= s->surface->height) return 0;
  if (kEdges > 2 && s->boxRowWhole && !s->boxRingRow) return 0;
  if (s->recordRows)
    for (u32 k = 0; k < rows; ++k) arrayAppend(&s->r->emittedRows, y - k);
  s->r->boxRows += rows;
  const i32 row = static_cast<i32>(y), count = static_cast<i32>(rows);
  const i32 a = static_cast<i32>(edges[0].x >> 5);
  const i32 d = static_cast<i32>(edges[kEdges - 1].x >> 5);
  if constexpr (kEdges == 2) {
    // One box: the second edge stops the band the first starts.
    const i32 to = minOf(d, s->surface->width - 1);
    if (a > to) return 1;
    s->boxRow(s->surface, s->fs, row, count, a, to, boxRowSums(edges, to));
  } else {
    // Three pieces: a..b, the hole between b and c, and from c (or after
    // b, when the hole's edges share a pixel) to d. Between the edges'
    // pixels the sum is that of the whole bands of the edges left of them.
    const i32 b = static_cast<i32>(edges[1].x >> 5);
    const i32 c = static_cast<i32>(edges[2].x >> 5);
    const i32 atA = boxRowSumAt<kEdges>(edges, a), atB = boxRowSumAt<kEdges>(edges, b);
    const i32 atC = boxRowSumAt<kEdges>(edges, c), atD = boxRowSumAt<kEdges>(edges, d);
    const i32 outerBand = edges[0].dy * (1 << 25);
    const i32 holeBand = outerBand + edges[1].dy * (1 << 25);
    const i32 afterBand = holeBand + edges[2].dy * (1 << 25);
    BoxRowPiece pieces[3];
    i32 pieceCount = 0;
    sweepBoxRowPiece(s, a, b, BoxRowSums{atA, outerBand, atB}, pieces, &pieceCount);
    sweepBoxRowPiece(s, b + 1, c - 1, BoxRowSums{holeBand, holeBand, holeBand}, pieces, &pieceCount);
    const i32 from = maxOf(c, b + 1);
    const i32 fromSum = from == c ? atC : from == d ? atD : afterBand;
    sweepBoxRowPiece(s, from, d, BoxRowSums{fromSum, afterBand, atD}, pieces, &pieceCount);
    if (s->boxRowWhole) {
      // The filler's row starts at the first edge's pixel.
      s->r->boxRingRows += rows;
      if (pieceCount > 0) s->boxRingRow(s->surface, s->fs, row, count, a, pieces, pieceCount);
    } else {
      for (i32 k = 0; k < pieceCount; ++k)
        s->boxRow(s->surface, s->fs, row, count, pieces[k].from, pieces[k].to, pieces[k].sums);
    }
  }
  return 1;
}

// The lowest pixel row of the block of whole rows that starts at `row` and
// goes down to the first row whose band begins at or above every height in
// `floors` that lies at or below the row's bottom. Between two heights of a
// box's outline every row has the same edges.
inline u32 boxBlockLowest(u32 row, std::initializer_list<u32> floors) {
  u32 lowest = 0;
  for (const u32 h : floors)
    if (h <= row << 5) lowest = maxOf(lowest, (h + 31) >> 5);
  return minOf(lowest, row);
}

// Fills a rectangle row by row without events or active edges. Each row
// holds one band between the rectangle's two vertical edges, and the cells
// written are exactly those the band sweep writes for them, so the pixels
// are the same; full rows of an opaque colour go straight to the surface as
// solid rows do.
void betterRectangleSweep(BetterSweep* s, const RectExtent& rect) {
  if (rect.x0 == rect.x1 || rect.y0 == rect.y1) return;
  SurfacePixels* surface = s->surface;
  i32* cells = s->r->coverageRow->cells;
  const i32 width = surface->width;
  const bool solidSpan = s->solid && (rect.x0 >> 5) < (rect.x1 >> 5);
  for (u32 row = (rect.y1 - 1) >> 5;; --row) {
    const u32 bottom = maxOf(rect.y0, row << 5);
    const i32 dy = static_cast<i32>(minOf(rect.y1, (row << 5) + 32) - bottom);
    if (solidSpan && dy == 32 && static_cast<i32>(row) < surface->height) {
      u32* pixels = surfaceRow(surface, static_cast<i32>(row));
      betterSolidEdge<false>(pixels, width, rect.x0, rect.x0, s->paint);
      const i32 fillStart = static_cast<i32>(rect.x0 >> 5) + 1;
      const i32 fillEnd = minOf(static_cast<i32>(rect.x1 >> 5) - 1, width - 1);
      if (fillEnd >= fillStart)
        wordFill(pixels + fillStart, s->paint.fill, static_cast<size_t>(fillEnd - fillStart + 1));
      betterSolidEdge<true>(pixels, width, rect.x1, rect.x1, s->paint);
    } else {
      // The whole rows below this one have its edges: one block.
      const u32 rows = dy == 32 ? row - boxBlockLowest(row, {rect.y0}) + 1 : 1;
      const BoxRowEdge edges[2] = {{rect.x0, dy}, {rect.x1, -dy}};
      if (sweepBoxRows<2>(s, row, rows, edges)) {
        row -= rows - 1;
        if (maxOf(rect.y0, row << 5) == rect.y0) break;
        continue;
      }
      coverageAddEdge<1>(cells, rect.x0, rect.x0, dy);
      coverageAddEdge<-1>(cells, rect.x1, rect.x1, dy);
      s->xMin = static_cast<i32>(rect.x0);
      s->xMax = static_cast<i32>(rect.x1);
      sweepHandOver(s, row);
    }
    if (bottom == rect.y0) break;
  }
}

// Hands a rectangle whose rows all lie on the surface to the draw's writer
// of a box's blocks in one call: the blocks betterRectangleSweep hands over
// one by one as box rows. 0 when the rectangle is empty, its top row is off
// the surface or its rows make one block (inside a pixel row, or whole
// rows), which go as box rows in betterRectangleSweep.
i32 betterRectangleBlocks(BetterSweep* s, const RectExtent& rect) {
  if (rect.x0 == rect.x1 || rect.y0 == rect.y1 || ((rect.y0 | rect.y1) & 31) == 0) return 0;
  const u32 top = (rect.y1 - 1) >> 5;
  if (top == rect.y0 >> 5 || static_cast<i32>(top) >= s->surface->height) return 0;
  const i32 d = static_cast<i32>(rect.x1 >> 5);
  const i32 to = minOf(d, s->surface->width - 1);
  BoxRowBlocks blocks;
  blocks.count = 0;
  for (u32 row = top;; --row) {
    const u32 bottom = maxOf(rect.y0, row << 5);
    const i32 dy = static_cast<i32>(minOf(rect.y1, (row << 5) + 32) - bottom);
    const u32 rows = dy == 32 ? row - boxBlockLowest(row, {rect.y0}) + 1 : 1;
    const BoxRowEdge edges[2] = {{rect.x0, dy}, {rect.x1, -dy}};
    // A partly covered top row, whole rows and a partly covered bottom row.
    blocks.rows[blocks.count] = static_cast<i32>(rows);
    blocks.sums[blocks.count++] = boxRowSums(edges, to);
    if (s->recordRows)
      for (u32 k = 0; k < rows; ++k) arrayAppend(&s->r->emittedRows, row - k);
    s->r->boxRows += rows;
    row -= rows - 1;
    if (maxOf(rect.y0, row << 5) == rect.y0) break;
  }
  ++s->r->boxBlockSweeps;
  const i32 a = static_cast<i32>(rect.x0 >> 5);
  if (a <= to) s->boxBlocks(s->surface, s->fs, static_cast<i32>(top), a, to, blocks);
  return 1;
}

// Hands the blocks of whole rows and partly covered rows of a ring that
// meet neither its hole nor a bevel, from `row` down (two or three in a
// row, as betterRingSweep would hand them over one by one as box rows), to
// the draw's writer of a box's blocks in one call. Sets *lowest to the
// lowest row handed over. 0 when fewer than two such blocks follow, or the
// row is off the surface: the rows then go as box rows.
i32 betterRingBlocks(BetterSweep* s, const RingExtent& ring, u32 row, u32 plainLow, u32 plainHigh, u32* lowest) {
  const RectExtent& outer = ring.outer;
  const RectExtent& hole = ring.hole;
  if (!s->boxRow || static_cast<i32>(row) >= s->surface->height) return 0;
  const i32 a = static_cast<i32>(outer.x0 >> 5);
  const i32 to = minOf(static_cast<i32>(outer.x1 >> 5), s->surface->width - 1);
  BoxRowBlocks blocks;
  blocks.count = 0;
  u32 at = row, last = row;
  for (;;) {
    const u32 top = minOf(outer.y1, (at << 5) + 32);
    const u32 bottom = maxOf(outer.y0, at << 5);
    const i32 dy = static_cast<i32>(top - bottom);
    if (bottom < plainLow || top > plainHigh || minOf(hole.y1, top) > maxOf(hole.y0, bottom) || blocks.count == 3)
      break;
    const u32 rows = dy == 32 ? at - boxBlockLowest(at, {outer.y0, plainLow, hole.y0, hole.y1}) + 1 : 1;
    const BoxRowEdge edges[2] = {{outer.x0, dy}, {outer.x1, -dy}};
    blocks.rows[blocks.count] = static_cast<i32>(rows);
    blocks.sums[blocks.count++] = boxRowSums(edges, to);
    last = at - (rows - 1);
    if (maxOf(outer.y0, last << 5) == outer.y0) break;
    at = last - 1;
  }
  if (blocks.count < 2) return 0;
  for (u32 r = row + 1; r-- > last;) {
    if (s->recordRows) arrayAppend(&s->r->emittedRows, r);
  }
  s->r->boxRows += row - last + 1;
  ++s->r->boxBlockSweeps;
  if (a <= to) s->boxBlocks(s->surface, s->fs, static_cast<i32>(row), a, to, blocks);
  *lowest = last;
  return 1;
}

// Adds a bevelled ring's left (kSign 1) or right (-1) side over the band
// from t down to b. Returns the side's least x there for the left side, its
// greatest for the right, as the sweep's span walk takes them.
template <i32 kSign>
u32 ringSideBand(i32* cells, const RingSide& side, u32 b, u32 t) {
  const i32 dy = static_cast<i32>(t - b);
  if (b < side.yLow || b >= side.yHigh) {
    const RasterEdge* e = b < side.yLow ? &side.low : &side.high;
    const u32 xt = rasterEdgeXAt(e, t), xb = rasterEdgeXAt(e, b);
    coverageAddEdge<kSign>(cells, xt, xb, dy);
    return kSign > 0 ? minOf(xt, xb) : maxOf(xt, xb);
  }
  coverageAddEdge<kSign>(cells, side.x, side.x, dy);
  return side.x;
}

// Fills a ring row by row: each row takes the band of the outer box and
// takes away the band of the hole, four vertical edges whose cells sum, pixel
// by pixel, to the exact area the band sweep gives the same outline (its
// joining edges cancel cell for cell). In the rows a bevel crosses, the
// sides are added band by band as the sweep cuts them, at every point's
// height: a bevel's x is rounded at each band's ends. Every row is handed
// over once, from the outline's left side to its right one, as the sweep
// hands it over (where a paint's position is summed from the row's first
// pixel, that first pixel shows).
void betterRingSweep(BetterSweep* s, const RingExtent& ring) {
  i32* cells = s->r->coverageRow->cells;
  const RectExtent& outer = ring.outer;
  const RectExtent& hole = ring.hole;
  // Rows inside these heights meet no bevel.
  const u32 plainLow = ring.bevelled ? maxOf(ring.left.yLow, ring.right.yLow) : outer.y0;
  const u32 plainHigh = ring.bevelled ? minOf(ring.left.yHigh, ring.right.yHigh) : outer.y1;
  ++s->r->ringSweeps;
  for (u32 row = (outer.y1 - 1) >> 5;; --row) {
    const u32 top = minOf(outer.y1, (row << 5) + 32);
    const u32 bottom = maxOf(outer.y0, row << 5);
    const i32 dy = static_cast<i32>(top - bottom);
    const u32 holeTop = minOf(hole.y1, top);
    const u32 holeBottom = maxOf(hole.y0, bottom);
    const i32 holeDy = holeTop > holeBottom ? static_cast<i32>(holeTop - holeBottom) : 0;
    const bool bevelRow = bottom < plainLow || top > plainHigh;
    u32 lowest = row;
    if (!bevelRow && holeDy == 0 && s->boxBlocks && betterRingBlocks(s, ring, row, plainLow, plainHigh, &lowest)) {
      row = lowest;
      if (maxOf(outer.y0, row << 5) == outer.y0) break;
      continue;
    }
    if (!bevelRow) {
      // A whole row wholly inside or outside the hole's heights has the
      // edges of the rows below it down to the next height where the
      // outline changes.
      const bool blockRow = dy == 32 && (holeDy == 0 || holeDy == 32);
      const u32 rows = blockRow ? row - boxBlockLowest(row, {outer.y0, plainLow, hole.y0, hole.y1}) + 1 : 1;
      const BoxRowEdge edges[4] = {{outer.x0, dy}, {hole.x0, -holeDy}, {hole.x1, holeDy}, {outer.x1, -dy}};
      const BoxRowEdge sides[2] = {edges[0], edges[3]};
      if (holeDy != 0 ? sweepBoxRows<4>(s, row, rows, edges) : sweepBoxRows<2>(s, row, rows, sides)) {
        row -= rows - 1;
        if (maxOf(outer.y0, row << 5) == outer.y0) break;
        continue;
      }
    }
    // The span walk's extent of the row: the left side's least x and the
    // right side's greatest, which for a bevel depends on the row.
    u32 xMin = outer.x0, xMax = outer.x1;
    if (bevelRow) {
      xMin = outer.x1;
      xMax = outer.x0;
      for (u32 t = top; t > bottom;) {
        const u32 b = ringBandBelow(ring, t, bottom);
        xMin = minOf(xMin, ringSideBand<1>(cells, ring.left, b, t));
        xMax = maxOf(xMax, ringSideBand<-1>(cells, ring.right, b, t));
        t = b;
      }
    } else {
      coverageAddEdge<1>(cells, outer.x0, outer.x0, dy);
      coverageAddEdge<-1>(cells, outer.x1, outer.x1, dy);
    }
    if (holeDy != 0) {
      coverageAddEdge<-1>(cells, hole.x0, hole.x0, holeDy);
      coverageAddEdge<1>(cells, hole.x1, hole.x1, holeDy);
    }
    s->xMin = static_cast<i32>(xMin);
    s->xMax = static_cast<i32>(xMax);
    sweepHandOver(s, row);
    if (bottom == outer.y0) break;
  }
}

// The event loop shared by the sweep and the cache build. 1 when done or
// stopped over budget (overBudget set, every row above height a handed
// over, the row holding a not), 0 when memory ran out.
i32 betterSweepRun(BetterSweep* s) {
  Rasterizer* r = s->r;
  s->overBudget = 0;
  r->sweepAllowance = sweepAllowanceFor(r->edges.count);
  s->xMin = kSpanResetMin;
  s->xMax = kSpanResetMax;
  s->a = r->events.items[0].y;
  r->activeEdges.count = 0;
  r->spanBoundsKept = 0;
  r->crossingLeftOut = 0;
  r->intersections.count = 0;
  r->crossingQueue.count = 0;
  r->crossingQueue.items[0] = kQueueEnd;
  u32 k = 0;
  for (;;) {
    const bool vertexLeft = k < r->events.count;
    if (!vertexLeft && r->crossingQueue.count == 0) break;
    // A vertex comes before a crossing at the same point.
    const bool crossing = !vertexLeft || crossingNextBefore(r, vertexPoint(r->events.items[k]));
    const u32 d = crossing ? r->crossingQueue.items[r->crossingQueue.count - 1].height : r->events.items[k].y;
    if (crossing && d < s->a &&
        crossingBetweenHeights(r->intersections.items[r->crossingQueue.items[r->crossingQueue.count - 1].index])) {
      sweepCrossingBand(s, d);
    } else {
      if (d != s->a) sweepAdvance(s, d);
      s->a = d;
      if (crossing) {
        sweepNextCrossing(r);
      } else {
        k = sweepVertexGroup(r, k);
      }
    }
    if (r->activeEdges.allocFailed || r->spanEdges.allocFailed || r->crossingQueue.allocFailed ||
        r->intersections.allocFailed)
      return betterFail(r);
    if (s->cache && (s->cache->xValues.allocFailed || s->cache->bands.allocFailed)) {
      s->cache->xValues.allocFailed = 0;
      s->cache->bands.allocFailed = 0;
      return betterFail(r);
    }
    if (r->sweepAllowance < 0) {
      s->overBudget = 1;
      return 1;
    }
  }
  if (s->xMin <= s->xMax) sweepHandOver(s, s->a >> 5);
  return 1;
}

}  // namespace

u32 coverageAddLeftEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  const u32 lo = minOf(x0, x1);
  coverageAddEdge<1>(row, x0, x1, dy);
  return lo;
}

u32 coverageAddRightEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  const u32 hi = maxOf(x0, x1);
  coverageAddEdge<-1>(row, x0, x1, dy);
  return hi;
}

u32 coverageAddLeftFineEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  coverageAddFineEdge<1>(row, x0, x1, dy);
  return minOf(x0, x1);
}

u32 coverageAddRightFineEdge(i32* row, u32 x0, u32 x1, i32 dy) {
  coverageAddFineEdge<-1>(row, x0, x1, dy);
  return maxOf(x0, x1);
}

i32 rasterizerBetterBuildEdges(Rasterizer* r, SurfacePixels* surface) {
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

i32 rasterizerBetterSweep(SurfacePixels* surface, Rasterizer* r, const SpanTarget& target, i32 fillRule,
                          i32 recordRows) {
  // Flags left over from anything before this sweep must not read as a
  // failure of this one.
  betterFail(r);
  r->emittedRows.count = 0;

  BetterSweep s;
  s.surface = surface;
  s.r = r;
  s.fs = target.state;
  s.filler = target.filler;
  s.boxRow = target.boxRow;
  s.boxRowWhole = target.boxRowWhole;
  s.boxRingRow = target.boxRingRow;
  s.boxBlocks = r->boxBlocksOff ? nullptr : target.boxBlocks;
  s.fillRule = fillRule;
  s.recordRows = recordRows;
  s.cache = nullptr;
  s.paint = target.solidPaint;
  const SolidRowMode mode = target.solidMode;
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
  RingExtent ring;
  if (!r->boxShortcutsOff && boxRectangleOf(r, &rect)) {
    s.xMin = kSpanResetMin;
    s.xMax = kSpanResetMax;
    if (!s.boxBlocks || !betterRectangleBlocks(&s, rect)) betterRectangleSweep(&s, rect);
    return 1;
  }
  // Where the sweep writes an opaque colour's whole rows straight to the
  // surface it blends each pixel as the filler does at the same coverage,
  // so the ring goes through the filler in every mode.
  if (!r->boxShortcutsOff && boxRingOf(r, fillRule, &ring)) {
    s.xMin = kSpanResetMin;
    s.xMax = kSpanResetMax;
    betterRingSweep(&s, ring);
    return 1;
  }

  if (!rasterizerBetterBuildEdges(r, surface)) return betterFail(r);
  if (r->events.count < 3) return 1;
  if (!betterSweepRun(&s)) return 0;
  if (!s.overBudget) return 1;
  // The bounded-cost form redoes the row the sweep stopped in, from a
  // clean coverage row, and every row below it.
  std::memset(r->coverageRow->cells, 0, sizeof r->coverageRow->cells);
  if (s.a == 0) return 1;
  const u32 resume = (s.a & 31) != 0 ? (s.a | 31) : s.a - 1;
  return rasterizerBoundedSweep(surface, r, target, fillRule, recordRows, resume);
}

i32 betterCacheBuild(PathFillCache* cache, Rasterizer* r, SurfacePixels* surface, i32 fillRule) {
  betterFail(r);
  if (!rasterizerBetterBuildEdges(r, surface)) return betterFail(r);
  if (r->events.count < 3) return 1;
  cache->startY = r->events.items[0].y;
  BetterSweep s{};
  s.surface = surface;
  s.r = r;
  s.fillRule = fillRule;
  s.cache = cache;
  if (!betterSweepRun(&s)) return 0;
  if (s.overBudget) {
    // Too dense to follow exactly: the path is drawn uncached.
    cache->xValues.count = 0;
    cache->bands.count = 0;
    cache->dense = 1;
  }
  return 1;
}

i32 betterSolidRowFromValues(SurfacePixels* surface, i32* cells, const SolidRowPaint& paint, i32 y, const u16* values,
                             u32 count, u16 xOffset) {
  auto spanAt = [values, xOffset](u32 j) {
    const u16* v = values + 4 * j;
    return SolidSpan{static_cast<u16>(v[0] + xOffset), static_cast<u16>(v[1] + xOffset),
                     static_cast<u16>(v[2] + xOffset), static_cast<u16>(v[3] + xOffset)};
  };
  return solidSpansWrite(surface, cells, paint, y, count / 4, spanAt);
}
