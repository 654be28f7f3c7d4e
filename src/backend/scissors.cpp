// Scissor decomposition: the rectangles are clamped to the surface, their x
// edges put in x order, and a sweep from left to right keeps, per y, how many
// rectangles cover it. At every distinct x the covered y runs are compared
// with the rectangles still open: a run that stays exactly the same keeps its
// rectangle growing, every other open rectangle ends there and every new run
// starts one. Side-by-side rectangles with equal y ranges therefore merge,
// and so do rectangles that touch on top of one another.
//
// Coordinates are at most 2048, so the edges are placed in x order by
// counting (linear time) and the runs of one x are read off a per-y
// difference array (time proportional to the union's height). The sweep
// costs O(n + distinct x * height) whatever the number or overlap of the
// rectangles, which the application controls.
#include "backend/scissors.h"

namespace {

template <typename F>
void scissorScratchForEach(ScissorScratch* s, F f) {
  f(s->clamped);
  f(s->events);
  f(s->depth);
  f(s->runs);
  f(s->open);
}

i32 scissorFail(ScissorScratch* s, GrowableArray<ScissorRect>* list) {
  scissorScratchForEach(s, [](auto& array) { array.allocFailed = 0; });
  list->allocFailed = 0;
  return 0;
}

// Reserves exactly n elements when the array holds fewer.
template <typename T>
i32 scratchReserve(GrowableArray<T>* array, u32 n) {
  return array->capacity >= n || arrayReserveExact(array, n);
}

// Clamps (x, y, w, h) to a W x H surface; 0 when nothing of it is left.
i32 scissorClamp(const i32* rect, i32 width, i32 height, ScissorRect* out) {
  if (rect[2] <= 0 || rect[3] <= 0) return 0;
  const i32 x0 = maxOf(rect[0], 0);
  const i32 y0 = maxOf(rect[1], 0);
  const i32 x1 = static_cast<i32>(minOf<i64>(static_cast<i64>(rect[0]) + rect[2], width));
  const i32 y1 = static_cast<i32>(minOf<i64>(static_cast<i64>(rect[1]) + rect[3], height));
  if (x0 >= width || y0 >= height || x1 <= x0 || y1 <= y0) return 0;
  *out = ScissorRect{static_cast<u16>(x0), static_cast<u16>(y0), static_cast<u16>(x1), static_cast<u16>(y1)};
  return 1;
}

// Writes the left and right edge of every clamped rectangle into `events` in
// ascending x, counting the edges per x in `depth` first (x <= width).
void scissorEventsPlace(ScissorScratch* s, u32 width) {
  i32* start = s->depth.items;
  for (u32 x = 0; x <= width; ++x) start[x] = 0;
  const ScissorRect* rect = s->clamped.items;
  const u32 n = s->clamped.count;
  for (u32 j = 0; j < n; ++j) {
    ++start[rect[j].minX];
    ++start[rect[j].maxX];
  }
  i32 position = 0;
  for (u32 x = 0; x <= width; ++x) {
    const i32 count = start[x];
    start[x] = position;
    position += count;
  }
  ScissorEdgeEvent* events = s->events.items;
  for (u32 j = 0; j < n; ++j) {
    const ScissorRect& r = rect[j];
    events[start[r.minX]++] = ScissorEdgeEvent{r.minX, r.minY, r.maxY, kScissorEdgeLeft};
    events[start[r.maxX]++] = ScissorEdgeEvent{r.maxX, r.minY, r.maxY, kScissorEdgeRight};
  }
  s->events.count = 2 * n;
}

// The y runs covered at the current x, within [minY, maxY).
void scissorRunsCollect(ScissorScratch* s, i32 minY, i32 maxY) {
  s->runs.count = 0;
  const i32* depth = s->depth.items;
  i32 covering = 0;
  i32 start = -1;
  for (i32 y = minY; y < maxY; ++y) {
    covering += depth[y];
    if (covering > 0 && start < 0) {
      start = y;
    } else if (covering <= 0 && start >= 0) {
      arrayAppend(&s->runs, ScissorRun{static_cast<u16>(start), static_cast<u16>(y), 0, 1});
      start = -1;
    }
  }
  if (start >= 0) arrayAppend(&s->runs, ScissorRun{static_cast<u16>(start), static_cast<u16>(maxY), 0, 1});
}

// At x: open rectangles whose run continues unchanged stay open, the others
// are closed into `list`, and every new run opens a rectangle. Both the
// open rectangles and the runs are disjoint and in y order, so one pass
// pairs them.
void scissorRunsMatch(ScissorScratch* s, u16 x, GrowableArray<ScissorRect>* list, i32* area) {
  ScissorRun* runs = s->runs.items;
  const u32 runCount = s->runs.count;
  u32 k = 0;
  for (u32 j = 0; j < s->open.count; ++j) {
    const ScissorOpenRect o = s->open.items[j];
    while (k < runCount && runs[k].y0 < o.y0) ++k;
    if (k < runCount && runs[k].y0 == o.y0 && runs[k].y1 == o.y1) {
      runs[k].open = 0;
      runs[k].xStart = o.xStart;
      continue;
    }
    arrayAppend(list, ScissorRect{o.xStart, o.y0, x, o.y1});
    *area += (static_cast<i32>(x) - o.xStart) * (static_cast<i32>(o.y1) - o.y0);
  }
  s->open.count = 0;
  for (u32 r = 0; r < runCount; ++r) {
    const u16 xStart = runs[r].open ? x : runs[r].xStart;
    arrayAppend(&s->open, ScissorOpenRect{xStart, runs[r].y0, runs[r].y1});
  }
}

}  // namespace

i32 scissorScratchCreate(ScissorScratch* s) {
  scissorScratchForEach(s, [](auto& array) { arrayClear(&array); });
  int created = 1;
  scissorScratchForEach(s, [&created](auto& array) { created = created && arrayCreate(&array, 1u); });
  if (!created) scissorScratchFree(s);
  return created;
}

void scissorScratchFree(ScissorScratch* s) {
  scissorScratchForEach(s, [](auto& array) { arrayFree(&array); });
}

i32 scissorRectsDecompose(i32* area, GrowableArray<ScissorRect>* list, AABox* unionBox, const GrowableArray<i32>* rects,
                          ScissorScratch* s, i32 surfaceWidth, i32 surfaceHeight) {
  const AABox nothing{0, 0, 0, 0};
  if (rects->count == 0) {
    *unionBox = nothing;
    list->count = 0;
    return 1;
  }
  AABox u{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  *unionBox = u;
  const u32 n = rects->count / 4;
  if (!scratchReserve(&s->clamped, n)) return scissorFail(s, list);
  s->clamped.count = 0;
  for (u32 j = 0; j < n; ++j) {
    ScissorRect r;
    if (!scissorClamp(rects->items + 4 * j, surfaceWidth, surfaceHeight, &r)) continue;
    s->clamped.items[s->clamped.count++] = r;
    u.minX = minOf<i32>(u.minX, r.minX);
    u.minY = minOf<i32>(u.minY, r.minY);
    u.maxX = maxOf<i32>(u.maxX, r.maxX);
    u.maxY = maxOf<i32>(u.maxY, r.maxY);
  }
  if (s->clamped.count == 0) {
    *unionBox = nothing;
    list->count = 0;
    return 1;
  }

  const u32 width = static_cast<u32>(surfaceWidth);
  const u32 height = static_cast<u32>(surfaceHeight);
  if (!scratchReserve(&s->events, 2 * s->clamped.count) || !scratchReserve(&s->depth, maxOf(width, height) + 1))
    return scissorFail(s, list);
  scissorEventsPlace(s, width);
  i32* depth = s->depth.items;
  for (u32 y = 0; y <= height; ++y) depth[y] = 0;

  list->count = 0;
  s->runs.count = 0;
  s->open.count = 0;
  i32 total = 0;
  const ScissorEdgeEvent* events = s->events.items;
  const u32 eventCount = s->events.count;
  u32 i = 0;
  while (i < eventCount) {
    const u16 x = events[i].x;
    for (; i < eventCount && events[i].x == x; ++i) {
      const i32 step = events[i].kind == kScissorEdgeLeft ? 1 : -1;
      depth[events[i].y0] += step;
      depth[events[i].y1] -= step;
    }
    scissorRunsCollect(s, u.minY, u.maxY);
    scissorRunsMatch(s, x, list, &total);
    if (s->runs.allocFailed || s->open.allocFailed || list->allocFailed) return scissorFail(s, list);
  }
  *unionBox = u;
  *area = total;
  return 1;
}
