// Rasterizer suite: the test list that CPU 2D rasterizers commonly publish
// their speed on, drawn by Zentrova, by cairo and, when the benchmark is
// built with it, by AGG, each on a 512x512 premultiplied surface of its own,
// timed with Google Benchmark in one process.
//   zentrova_suite_bench [--benchmark_filter=...] [--benchmark_min_time=...]
//
// Twelve tests: FillRectA (a square at whole-pixel positions), FillRectU
// (fractional positions and sizes), FillRectRot (turned by a random angle),
// FillRoundU (rounded, unaligned), FillTriangle, FillPolyNZ10/EO10/NZ40/EO40
// (random polygons of 10 and 40 vertices inside the size box, non-zero and
// even-odd), StrokeRectU, StrokeRoundU, StrokePoly10 (kStrokeWidth wide,
// miter joins, butt caps); three paints, Solid, LinearGradient and
// RadialGradient (three stops across the shape's box, padded); sizes 8 to
// 256. Positions are random over the surface from a fixed seed.
//
// Every draw gets a new colour or new gradient stops and new geometry, as an
// application drawing SVG or a user interface does: the paint is set and the
// path built afresh on every call, in each library the way it is made for
// that (VG_PAINT_COLOR or the ramp stops set on one paint, vgClearPath and
// vgAppendPathData; a cairo source colour or a new gradient pattern and
// cairo's path calls; AGG's path storage refilled and its colour table
// rebuilt). A timed iteration draws the kShapesPerIteration shapes of a row
// in turn; the colours come from a pool of kPaintPoolSize, far more than any
// iteration draws. Zentrova draws at BETTER quality, cairo at its default
// antialiasing, AGG with its antialiased scanline rasterizer.
//
// After the runs a table gives, per row, the time per shape of each library,
// the ratios Zentrova / peer (below 1: Zentrova faster) and how far
// Zentrova's image of one fixed frame of the row lies from cairo's (the
// largest block-mean difference, in levels of 255; AGG's from cairo's
// beside it), then the geometric means of the ratios per paint and overall.
// FillRectA/Solid/256 is also timed as a plain AVX2 source-over loop over
// the same rectangles in a buffer of the benchmark's own: the floor of a
// solid fill.
//
// Each row is timed kDefaultRepetitions times for a short minimum time
// (kDefaultMinTime) and its best run counts, which keeps the whole run to
// about two minutes; --benchmark_repetitions and --benchmark_min_time
// override them. Pin the process to one core for steadier numbers, e.g.
// `taskset -c 4 zentrova_suite_bench`.
#include <cairo.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZN_SUITE_AVX2_LOOP 1
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

#if ZN_BENCH_AGG
#include "agg_peer.h"
#endif

namespace {

constexpr int kSurfaceSize = 512;
constexpr int kShapesPerIteration = 64;
constexpr int kSizes[] = {8, 16, 32, 64, 128, 256};
constexpr int kSizeCount = static_cast<int>(sizeof(kSizes) / sizeof(kSizes[0]));
constexpr float kStrokeWidth = 2.0f;
constexpr float kMiterLimit = 4.0f;
constexpr float kPi = 3.14159265358979f;
// Control-point distance of a cubic that approximates a quarter circle.
constexpr float kQuarterArcKappa = 0.5522847f;
constexpr size_t kPaintPoolSize = 4096;  // a power of two
constexpr int kStopCount = 3;
constexpr int kBlock = 8;  // of the block-mean image comparison
// Each row is run kDefaultRepetitions times, kDefaultMinTime seconds or more
// each, and its best run counts: short bursts of other work on the machine
// then rarely reach the table.
constexpr double kDefaultMinTime = 0.03;
constexpr int kDefaultRepetitions = 3;

using bench::Random;

// --- The test list ------------------------------------------------------------

enum class ShapeKind { RectAligned, RectUnaligned, RectRotated, RoundUnaligned, Triangle, Polygon10, Polygon40 };

struct TestDef {
  const char* name;
  ShapeKind shape;
  bool evenOdd;
  bool stroked;
};

constexpr TestDef kTests[] = {
    {"FillRectA", ShapeKind::RectAligned, false, false},      {"FillRectU", ShapeKind::RectUnaligned, false, false},
    {"FillRectRot", ShapeKind::RectRotated, false, false},    {"FillRoundU", ShapeKind::RoundUnaligned, false, false},
    {"FillTriangle", ShapeKind::Triangle, false, false},      {"FillPolyNZ10", ShapeKind::Polygon10, false, false},
    {"FillPolyEO10", ShapeKind::Polygon10, true, false},      {"FillPolyNZ40", ShapeKind::Polygon40, false, false},
    {"FillPolyEO40", ShapeKind::Polygon40, true, false},      {"StrokeRectU", ShapeKind::RectUnaligned, false, true},
    {"StrokeRoundU", ShapeKind::RoundUnaligned, false, true}, {"StrokePoly10", ShapeKind::Polygon10, false, true},
};
constexpr int kTestCount = static_cast<int>(sizeof(kTests) / sizeof(kTests[0]));

enum class Style { Solid, Linear, Radial };
constexpr Style kStyles[] = {Style::Solid, Style::Linear, Style::Radial};
constexpr int kStyleCount = 3;
constexpr const char* kStyleNames[kStyleCount] = {"Solid", "LinearGradient", "RadialGradient"};

size_t styleIndex(Style style) { return static_cast<size_t>(style); }

// --- Geometry ---------------------------------------------------------------

enum class Op : uint8_t { Move, Line, Cubic, Close };

// One closed shape in surface coordinates, y pointing up (the VG
// convention); cairo and AGG get it mirrored, so all images have the same
// pixels. The commands are also kept ready in each library's own terms.
struct Shape {
  std::vector<Op> ops;
  std::vector<float> xy;  // 2 values per Move/Line, 6 per Cubic
  std::vector<VGubyte> vgCommands;
#if ZN_BENCH_AGG
  std::vector<aggpeer::PathOp> aggOps;
#endif
  float box[4];     // minX, minY, maxX, maxY of the points
  float linear[4];  // x0, y0, x1, y1: the box's diagonal
  float radial[5];  // cx, cy, fx, fy, r: the box's centre, the focus off it
};

void pointAdd(Shape* s, Op op, float x, float y) {
  s->ops.push_back(op);
  s->xy.push_back(x);
  s->xy.push_back(y);
}

void rectAdd(Shape* s, float x, float y, float w, float h) {
  pointAdd(s, Op::Move, x, y);
  pointAdd(s, Op::Line, x + w, y);
  pointAdd(s, Op::Line, x + w, y + h);
  pointAdd(s, Op::Line, x, y + h);
  s->ops.push_back(Op::Close);
}

// A square of side `side` centred on (cx, cy), turned by `angle`.
void rotatedSquareAdd(Shape* s, float cx, float cy, float side, float angle) {
  const float c = std::cos(angle), sn = std::sin(angle);
  const float corners[4][2] = {
      {-side / 2, -side / 2}, {side / 2, -side / 2}, {side / 2, side / 2}, {-side / 2, side / 2}};
  for (int i = 0; i < 4; ++i) {
    const float x = corners[i][0], y = corners[i][1];
    pointAdd(s, i == 0 ? Op::Move : Op::Line, cx + c * x - sn * y, cy + sn * x + c * y);
  }
  s->ops.push_back(Op::Close);
}

// Straight sides and one cubic per corner, counter-clockwise from the
// bottom edge.
void roundRectAdd(Shape* s, float x0, float y0, float w, float h, float r) {
  const float k = r * (1 - kQuarterArcKappa);
  const float x1 = x0 + w, y1 = y0 + h;
  auto cubic = [s](float ax, float ay, float bx, float by, float cx, float cy) {
    s->ops.push_back(Op::Cubic);
    s->xy.insert(s->xy.end(), {ax, ay, bx, by, cx, cy});
  };
  pointAdd(s, Op::Move, x0 + r, y0);
  pointAdd(s, Op::Line, x1 - r, y0);
  cubic(x1 - k, y0, x1, y0 + k, x1, y0 + r);
  pointAdd(s, Op::Line, x1, y1 - r);
  cubic(x1, y1 - k, x1 - k, y1, x1 - r, y1);
  pointAdd(s, Op::Line, x0 + r, y1);
  cubic(x0 + k, y1, x0, y1 - k, x0, y1 - r);
  pointAdd(s, Op::Line, x0, y0 + r);
  cubic(x0, y0 + k, x0 + k, y0, x0 + r, y0);
  s->ops.push_back(Op::Close);
}

// The box, the gradients' geometry and the libraries' commands of a shape
// whose ops and points are made.
void shapeFinish(Shape* s) {
  s->box[0] = s->box[1] = 1e30f;
  s->box[2] = s->box[3] = -1e30f;
  for (size_t i = 0; i < s->xy.size(); i += 2) {
    s->box[0] = std::min(s->box[0], s->xy[i]);
    s->box[1] = std::min(s->box[1], s->xy[i + 1]);
    s->box[2] = std::max(s->box[2], s->xy[i]);
    s->box[3] = std::max(s->box[3], s->xy[i + 1]);
  }
  const float w = s->box[2] - s->box[0], h = s->box[3] - s->box[1];
  const float cx = s->box[0] + w / 2, cy = s->box[1] + h / 2;
  const float linear[4] = {s->box[0], s->box[1], s->box[2], s->box[3]};
  const float radial[5] = {cx, cy, cx + 0.15f * w, cy - 0.1f * h, 0.5f * std::max(w, h)};
  std::copy(linear, linear + 4, s->linear);
  std::copy(radial, radial + 5, s->radial);
  for (Op op : s->ops) {
    switch (op) {
      case Op::Move:
        s->vgCommands.push_back(VG_MOVE_TO_ABS);
        break;
      case Op::Line:
        s->vgCommands.push_back(VG_LINE_TO_ABS);
        break;
      case Op::Cubic:
        s->vgCommands.push_back(VG_CUBIC_TO_ABS);
        break;
      case Op::Close:
        s->vgCommands.push_back(VG_CLOSE_PATH);
        break;
    }
#if ZN_BENCH_AGG
    const aggpeer::PathOp aggOp = op == Op::Move    ? aggpeer::PathOp::Move
                                  : op == Op::Line  ? aggpeer::PathOp::Line
                                  : op == Op::Cubic ? aggpeer::PathOp::Cubic
                                                    : aggpeer::PathOp::Close;
    s->aggOps.push_back(aggOp);
#endif
  }
}

// A shape of the kind in a box of side `size` placed at random on the
// surface; strokes keep their width clear of the surface's edges.
Shape shapeMake(const TestDef& test, Random* rng, float size) {
  Shape s;
  const float margin = test.stroked ? kStrokeWidth : 0.0f;
  const float x = rng->range(margin, kSurfaceSize - size - margin - 1);
  const float y = rng->range(margin, kSurfaceSize - size - margin - 1);
  switch (test.shape) {
    case ShapeKind::RectAligned:
      rectAdd(&s, std::floor(x), std::floor(y), size, size);
      break;
    case ShapeKind::RectUnaligned:
      rectAdd(&s, x, y, size - rng->unit(), size - rng->unit());
      break;
    case ShapeKind::RectRotated: {
      // Half the diagonal keeps every turned corner on the surface.
      const float reach = size * 0.7072f;
      const float cx = rng->range(reach, kSurfaceSize - reach);
      const float cy = rng->range(reach, kSurfaceSize - reach);
      rotatedSquareAdd(&s, cx, cy, size, rng->range(0.0f, kPi / 2));
      break;
    }
    case ShapeKind::RoundUnaligned: {
      const float w = size - rng->unit(), h = size - rng->unit();
      roundRectAdd(&s, x, y, w, h, 0.25f * std::min(w, h));
      break;
    }
    case ShapeKind::Triangle:
    case ShapeKind::Polygon10:
    case ShapeKind::Polygon40: {
      const int vertices = test.shape == ShapeKind::Triangle ? 3 : test.shape == ShapeKind::Polygon10 ? 10 : 40;
      for (int i = 0; i < vertices; ++i)
        pointAdd(&s, i == 0 ? Op::Move : Op::Line, x + rng->range(0, size), y + rng->range(0, size));
      s.ops.push_back(Op::Close);
      break;
    }
  }
  shapeFinish(&s);
  return s;
}

// --- Paints -------------------------------------------------------------------

// What one draw is painted with: a translucent colour for the Solid rows,
// three stops (offset, r, g, b, a; straight alpha) for the gradient rows.
// The stops of a draw share one alpha, so that interpolating premultiplied or
// straight colours gives the same ramp, whichever a library does.
struct PaintDraw {
  float rgba[4];
  float stops[5 * kStopCount];
};

std::vector<PaintDraw> paintPoolMake() {
  Random rng{0x9A1E7E5ull};
  std::vector<PaintDraw> pool(kPaintPoolSize);
  for (PaintDraw& d : pool) {
    for (int c = 0; c < 3; ++c) d.rgba[c] = rng.unit();
    d.rgba[3] = rng.range(0.2f, 0.95f);
    const float alpha = rng.range(0.3f, 1.0f);
    const float offsets[kStopCount] = {0.0f, rng.range(0.3f, 0.7f), 1.0f};
    for (int i = 0; i < kStopCount; ++i) {
      float* stop = d.stops + 5 * i;
      stop[0] = offsets[i];
      for (int c = 1; c <= 3; ++c) stop[c] = rng.unit();
      stop[4] = alpha;
    }
  }
  return pool;
}

// --- Rows and the world ---------------------------------------------------------

struct Row {
  const TestDef* test;
  Style style;
  int size;
  std::string name;  // test/style/size
  std::vector<Shape> shapes;
};

enum Library { kZentrova, kCairo, kAgg, kAvx2Loop, kLibraryCount };

#if ZN_BENCH_AGG
constexpr bool kAggBuilt = true;
#else
constexpr bool kAggBuilt = false;
#endif

struct World {
  VGPath vgPath = VG_INVALID_HANDLE;
  VGPaint vgPaints[kStyleCount] = {};
  cairo_surface_t* cairoSurface = nullptr;
  cairo_t* cairo = nullptr;
#if ZN_BENCH_AGG
  std::vector<uint32_t> aggPixels;
  aggpeer::Canvas* agg = nullptr;
  aggpeer::Path* aggPath = nullptr;
#endif
  std::vector<uint32_t> loopPixels;  // the AVX2 loop's surface
  std::vector<PaintDraw> paints;
  size_t paintCursor[kLibraryCount] = {};  // where each library's next draw takes its paint
  std::vector<Row> rows;
};

World g_world;

bool worldCreate() {
  if (vgInitContextZN(kSurfaceSize, kSurfaceSize, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
  vgLoadIdentity();
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_STROKE_PAINT_TO_USER);
  vgLoadIdentity();
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
  vgSetf(VG_STROKE_MITER_LIMIT, kMiterLimit);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_BUTT);
  vgSetf(VG_STROKE_LINE_WIDTH, kStrokeWidth);
  g_world.vgPath = bench::vgPathCreateF();
  const VGPaintType types[kStyleCount] = {VG_PAINT_TYPE_COLOR, VG_PAINT_TYPE_LINEAR_GRADIENT,
                                          VG_PAINT_TYPE_RADIAL_GRADIENT};
  for (int i = 0; i < kStyleCount; ++i) {
    g_world.vgPaints[i] = vgCreatePaint();
    vgSetParameteri(g_world.vgPaints[i], VG_PAINT_TYPE, types[i]);
    vgSetParameteri(g_world.vgPaints[i], VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_PAD);
  }

  g_world.cairoSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSurfaceSize, kSurfaceSize);
  g_world.cairo = cairo_create(g_world.cairoSurface);
  if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) return false;
  cairo_t* cr = g_world.cairo;
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, kMiterLimit);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, kStrokeWidth);
#if ZN_BENCH_AGG
  g_world.aggPixels.assign(static_cast<size_t>(kSurfaceSize) * kSurfaceSize, 0);
  g_world.agg = aggpeer::canvasCreate(g_world.aggPixels.data(), kSurfaceSize, kSurfaceSize);
  g_world.aggPath = aggpeer::pathCreate(nullptr, 0, nullptr, static_cast<float>(kSurfaceSize));
#endif
  g_world.loopPixels.assign(static_cast<size_t>(kSurfaceSize) * kSurfaceSize, 0);
  g_world.paints = paintPoolMake();

  g_world.rows.reserve(static_cast<size_t>(kTestCount) * kStyleCount * kSizeCount);
  for (int t = 0; t < kTestCount; ++t) {
    for (Style style : kStyles) {
      for (int size : kSizes) {
        Row row;
        row.test = &kTests[t];
        row.style = style;
        row.size = size;
        row.name = std::string(kTests[t].name) + "/" + kStyleNames[styleIndex(style)] + "/" + std::to_string(size);
        // One seed per test and size: the three paints draw the same shapes.
        Random rng{0x5EED0000ull + static_cast<uint64_t>(t) * 1000u + static_cast<uint64_t>(size)};
        for (int i = 0; i < kShapesPerIteration; ++i)
          row.shapes.push_back(shapeMake(kTests[t], &rng, static_cast<float>(size)));
        g_world.rows.push_back(std::move(row));
      }
    }
  }
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  if (g_world.vgPath != VG_INVALID_HANDLE) vgDestroyPath(g_world.vgPath);
  for (VGPaint p : g_world.vgPaints)
    if (p != VG_INVALID_HANDLE) vgDestroyPaint(p);
  if (g_world.cairo) cairo_destroy(g_world.cairo);
  if (g_world.cairoSurface) cairo_surface_destroy(g_world.cairoSurface);
#if ZN_BENCH_AGG
  if (g_world.aggPath) aggpeer::pathDestroy(g_world.aggPath);
  if (g_world.agg) aggpeer::canvasDestroy(g_world.agg);
#endif
  vgDestroyContextZN();
}

// --- Drawing, one shape per call, in each library ----------------------------------

// cairo's y axis points down: mirror every y about the middle of the surface.
double cairoY(float y) { return static_cast<double>(kSurfaceSize) - static_cast<double>(y); }

void vgRowSetUp(const Row& row) {
  vgSeti(VG_FILL_RULE, row.test->evenOdd ? VG_EVEN_ODD : VG_NON_ZERO);
  vgSetPaint(g_world.vgPaints[styleIndex(row.style)], VG_FILL_PATH | VG_STROKE_PATH);
}

void vgShapeDraw(const Row& row, const Shape& s, const PaintDraw& d) {
  const VGPaint paint = g_world.vgPaints[styleIndex(row.style)];
  switch (row.style) {
    case Style::Solid:
      vgSetParameterfv(paint, VG_PAINT_COLOR, 4, d.rgba);
      break;
    case Style::Linear:
      vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, s.linear);
      vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 5 * kStopCount, d.stops);
      break;
    case Style::Radial:
      vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, s.radial);
      vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 5 * kStopCount, d.stops);
      break;
  }
  vgClearPath(g_world.vgPath, VG_PATH_CAPABILITY_ALL);
  vgAppendPathData(g_world.vgPath, static_cast<VGint>(s.vgCommands.size()), s.vgCommands.data(), s.xy.data());
  vgDrawPath(g_world.vgPath, row.test->stroked ? VG_STROKE_PATH : VG_FILL_PATH);
}

void cairoRowSetUp(const Row& row) {
  cairo_set_fill_rule(g_world.cairo, row.test->evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void cairoShapeDraw(const Row& row, const Shape& s, const PaintDraw& d) {
  cairo_t* cr = g_world.cairo;
  if (row.style == Style::Solid) {
    cairo_set_source_rgba(cr, d.rgba[0], d.rgba[1], d.rgba[2], d.rgba[3]);
  } else {
    const float* g = row.style == Style::Linear ? s.linear : s.radial;
    cairo_pattern_t* pattern = row.style == Style::Linear
                                   ? cairo_pattern_create_linear(g[0], cairoY(g[1]), g[2], cairoY(g[3]))
                                   : cairo_pattern_create_radial(g[2], cairoY(g[3]), 0.0, g[0], cairoY(g[1]), g[4]);
    for (int i = 0; i < kStopCount; ++i) {
      const float* stop = d.stops + 5 * i;
      cairo_pattern_add_color_stop_rgba(pattern, stop[0], stop[1], stop[2], stop[3], stop[4]);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);  // the context keeps it while it is the source
  }
  const float* p = s.xy.data();
  for (Op op : s.ops) {
    switch (op) {
      case Op::Move:
        cairo_move_to(cr, p[0], cairoY(p[1]));
        p += 2;
        break;
      case Op::Line:
        cairo_line_to(cr, p[0], cairoY(p[1]));
        p += 2;
        break;
      case Op::Cubic:
        cairo_curve_to(cr, p[0], cairoY(p[1]), p[2], cairoY(p[3]), p[4], cairoY(p[5]));
        p += 6;
        break;
      case Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
  if (row.test->stroked) {
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
}

#if ZN_BENCH_AGG
void aggShapeDraw(const Row& row, const Shape& s, const PaintDraw& d) {
  aggpeer::Paint paint;
  switch (row.style) {
    case Style::Solid:
      paint.type = aggpeer::PaintType::Solid;
      std::copy(d.rgba, d.rgba + 4, paint.rgba);
      break;
    case Style::Linear:
      paint.type = aggpeer::PaintType::Linear;
      std::copy(s.linear, s.linear + 4, paint.geometry);
      break;
    case Style::Radial:
      paint.type = aggpeer::PaintType::Radial;
      std::copy(s.radial, s.radial + 5, paint.geometry);
      break;
  }
  paint.stops = d.stops;
  paint.stopCount = kStopCount;
  aggpeer::pathRebuild(g_world.aggPath, s.aggOps.data(), s.aggOps.size(), s.xy.data(),
                       static_cast<float>(kSurfaceSize));
  if (row.test->stroked) {
    aggpeer::strokePaint(g_world.agg, g_world.aggPath, paint, kStrokeWidth, kMiterLimit);
  } else {
    aggpeer::fillPaint(g_world.agg, g_world.aggPath, paint, row.test->evenOdd);
  }
}
#endif

// --- The floor: a plain AVX2 source-over loop ------------------------------------------

// The premultiplied 0xAARRGGBB word of a colour of straight alpha.
uint32_t premultipliedWord(const float rgba[4]) {
  const float a = std::clamp(rgba[3], 0.0f, 1.0f);
  auto level = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return level(a) << 24 | level(rgba[0] * a) << 16 | level(rgba[1] * a) << 8 | level(rgba[2] * a);
}

// x * y / 255 rounded, for x * y up to 255 * 255.
inline uint32_t mulDiv255(uint32_t x, uint32_t y) {
  const uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

#if ZN_SUITE_AVX2_LOOP
// Source-over of one premultiplied colour onto the pixels of the rectangle
// of corner (x, y) (top row first) and size w x h: d = s + d * (255 - sa)
// / 255 per channel, rounded, 8 pixels per step and the rest one by one.
__attribute__((target("avx2"))) void srcOverRectAvx2(uint32_t* pixels, int stride, int x, int y, int w, int h,
                                                     uint32_t color) {
  const uint32_t inverse = 255u - (color >> 24);
  const __m256i source = _mm256_set1_epi32(static_cast<int>(color));
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(inverse));
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i zero = _mm256_setzero_si256();
  for (int row = y; row < y + h; ++row) {
    uint32_t* p = pixels + static_cast<size_t>(row) * static_cast<size_t>(stride) + x;
    int i = 0;
    for (; i + 8 <= w; i += 8) {
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), factor), half);
      __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), factor), half);
      lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), 8);
      hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), 8);
      const __m256i blended = _mm256_add_epi8(_mm256_packus_epi16(lo, hi), source);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), blended);
    }
    for (; i < w; ++i) {
      uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8)
        out |= (((color >> shift) & 0xFF) + mulDiv255((p[i] >> shift) & 0xFF, inverse)) << shift;
      p[i] = out;
    }
  }
}

// The loop's draw of one FillRectA shape: the rectangle is its box, mirrored
// to rows top first.
void loopShapeDraw(const Shape& s, const PaintDraw& d) {
  const int x = static_cast<int>(s.box[0]);
  const int w = static_cast<int>(s.box[2] - s.box[0]);
  const int h = static_cast<int>(s.box[3] - s.box[1]);
  const int y = kSurfaceSize - static_cast<int>(s.box[3]);
  srcOverRectAvx2(g_world.loopPixels.data(), kSurfaceSize, x, y, w, h, premultipliedWord(d.rgba));
}

bool avx2Present() { return __builtin_cpu_supports("avx2"); }
#else
// Without x86 the floor row is left out.
void loopShapeDraw(const Shape&, const PaintDraw&) {}
bool avx2Present() { return false; }
#endif

// --- Surfaces ---------------------------------------------------------------------

void surfaceClear(Library library, const float rgba[4]) {
  switch (library) {
    case kZentrova:
      vgSetfv(VG_CLEAR_COLOR, 4, rgba);
      vgClear(0, 0, kSurfaceSize, kSurfaceSize);
      break;
    case kCairo:
      cairo_set_operator(g_world.cairo, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_rgba(g_world.cairo, rgba[0], rgba[1], rgba[2], rgba[3]);
      cairo_paint(g_world.cairo);
      cairo_set_operator(g_world.cairo, CAIRO_OPERATOR_OVER);
      break;
    case kAgg:
#if ZN_BENCH_AGG
      aggpeer::canvasClear(g_world.agg, rgba);
#endif
      break;
    case kAvx2Loop:
    case kLibraryCount:
      std::fill(g_world.loopPixels.begin(), g_world.loopPixels.end(), premultipliedWord(rgba));
      break;
  }
}

// The surface's pixels, rows packed, top row first.
std::vector<uint32_t> surfaceWords(Library library) {
  switch (library) {
    case kZentrova:
      return bench::vgSurfaceWords(kSurfaceSize, kSurfaceSize);
    case kCairo:
      cairo_surface_flush(g_world.cairoSurface);
      return bench::rowsPacked(cairo_image_surface_get_data(g_world.cairoSurface),
                               static_cast<size_t>(cairo_image_surface_get_stride(g_world.cairoSurface)), kSurfaceSize,
                               kSurfaceSize);
    case kAgg:
#if ZN_BENCH_AGG
      return g_world.aggPixels;
#else
      return {};
#endif
    case kAvx2Loop:
    case kLibraryCount:
      break;
  }
  return g_world.loopPixels;
}

void rowSetUp(Library library, const Row& row) {
  if (library == kZentrova) vgRowSetUp(row);
  if (library == kCairo) cairoRowSetUp(row);
}

// Draws shape `i` of the row with paint `d` in the library.
void shapeDraw(Library library, const Row& row, int i, const PaintDraw& d) {
  const Shape& s = row.shapes[static_cast<size_t>(i)];
  switch (library) {
    case kZentrova:
      vgShapeDraw(row, s, d);
      break;
    case kCairo:
      cairoShapeDraw(row, s, d);
      break;
    case kAgg:
#if ZN_BENCH_AGG
      aggShapeDraw(row, s, d);
#endif
      break;
    case kAvx2Loop:
    case kLibraryCount:
      loopShapeDraw(s, d);
      break;
  }
}

// The row's kShapesPerIteration shapes drawn once, each with the library's
// next paint of the pool.
template <Library kLibrary>
void rowDraw(const Row& row) {
  size_t& cursor = g_world.paintCursor[kLibrary];
  for (int i = 0; i < kShapesPerIteration; ++i) {
    shapeDraw(kLibrary, row, i, g_world.paints[cursor]);
    cursor = (cursor + 1) & (kPaintPoolSize - 1);
  }
}

// A library's status after drawing: false when it recorded an error.
bool libraryFine(Library library) {
  if (library == kZentrova) return vgGetError() == VG_NO_ERROR;
  if (library == kCairo) return cairo_status(g_world.cairo) == CAIRO_STATUS_SUCCESS;
  return true;
}

// --- Benchmarks --------------------------------------------------------------------

struct Entry {
  std::string name;
  size_t row;
  Library library;
  double seconds = -1;  // best time per iteration
  bool failed = false;
};

std::vector<Entry> g_entries;

template <Library kLibrary>
void benchRow(benchmark::State& state, size_t entryIndex) {
  Entry& entry = g_entries[entryIndex];
  const Row& row = g_world.rows[entry.row];
  const float white[4] = {1, 1, 1, 1};
  surfaceClear(kLibrary, white);
  rowSetUp(kLibrary, row);
  // One untimed draw first: buffers a library grows on its first use of a
  // shape or paint kind are not what the rows measure.
  shapeDraw(kLibrary, row, 0, g_world.paints[0]);
  for (auto _ : state) rowDraw<kLibrary>(row);
  if (!libraryFine(kLibrary)) {
    entry.failed = true;
    state.SkipWithError("the library recorded an error");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kShapesPerIteration);
}

const char* libraryName(Library library) {
  switch (library) {
    case kZentrova:
      return "zentrova";
    case kCairo:
      return "cairo";
    case kAgg:
      return "agg";
    case kAvx2Loop:
    case kLibraryCount:
      break;
  }
  return "avx2_srcover";
}

// The row the floor loop is timed on.
bool rowIsFloor(const Row& row) {
  return row.test->shape == ShapeKind::RectAligned && !row.test->stroked && row.style == Style::Solid &&
         row.size == 256;
}

// Which of the run-length flags the command line gives.
struct RunFlags {
  bool minTime = false;
  bool repetitions = false;
};

void registerAll(const RunFlags& flags) {
  const bool avx2 = avx2Present();
  for (size_t r = 0; r < g_world.rows.size(); ++r) {
    for (int lib = 0; lib < kLibraryCount; ++lib) {
      const Library library = static_cast<Library>(lib);
      if (library == kAgg && !kAggBuilt) continue;
      if (library == kAvx2Loop && !(avx2 && rowIsFloor(g_world.rows[r]))) continue;
      Entry e;
      e.name = g_world.rows[r].name + "/" + libraryName(library);
      e.row = r;
      e.library = library;
      g_entries.push_back(e);
    }
  }
  for (size_t i = 0; i < g_entries.size(); ++i) {
    void (*fn)(benchmark::State&, size_t) = benchRow<kZentrova>;
    if (g_entries[i].library == kCairo) fn = benchRow<kCairo>;
    if (g_entries[i].library == kAgg) fn = benchRow<kAgg>;
    if (g_entries[i].library == kAvx2Loop) fn = benchRow<kAvx2Loop>;
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark(g_entries[i].name.c_str(), fn, i)->Unit(benchmark::kMicrosecond);
    if (!flags.minTime) b->MinTime(kDefaultMinTime);
    if (!flags.repetitions) b->Repetitions(kDefaultRepetitions);
  }
}

// --- Results ------------------------------------------------------------------------

const Entry* entryFind(size_t row, Library library) {
  for (const Entry& e : g_entries) {
    if (e.row == row && e.library == library) return &e;
  }
  return nullptr;
}

bool entryRan(const Entry* e) { return e && (e->seconds >= 0 || e->failed); }

// Seconds per shape, or -1 when the entry did not run or failed.
double perShape(const Entry* e) {
  if (!e || e->failed || e->seconds <= 0) return -1;
  return e->seconds / kShapesPerIteration;
}

std::string microsText(const Entry* e) {
  char text[32] = "-";
  if (e && e->failed) std::snprintf(text, sizeof text, "FAILED");
  if (perShape(e) > 0) std::snprintf(text, sizeof text, "%.3f", perShape(e) * 1e6);
  return text;
}

std::string ratioText(double ratio) {
  if (ratio <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ratio);
  return text;
}

double ratioOf(const Entry* z, const Entry* peer) {
  const double a = perShape(z), b = perShape(peer);
  return a > 0 && b > 0 ? a / b : -1;
}

// The image of one fixed frame of a row: the surface cleared to transparent,
// the row's shapes drawn once with the first paints of the pool.
std::vector<uint32_t> frameDraw(Library library, const Row& row) {
  const float transparent[4] = {0, 0, 0, 0};
  surfaceClear(library, transparent);
  rowSetUp(library, row);
  for (int i = 0; i < kShapesPerIteration; ++i) shapeDraw(library, row, i, g_world.paints[static_cast<size_t>(i)]);
  return surfaceWords(library);
}

std::string differenceText(double difference) {
  if (difference < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", difference);
  return text;
}

using bench::RatioSummary;

void summaryPrint(const std::string& what, const RatioSummary& summary) {
  if (summary.count == 0) return;
  std::printf("%-36s geometric mean %.3f over %3d rows, largest %.3f (%s), %d above 1\n", what.c_str(),
              summary.geomean(), summary.count, summary.worst, summary.worstName.c_str(), summary.over);
}

struct RowResult {
  size_t row;
  double zCairo = -1, zAgg = -1;
};

void printTable() {
  std::vector<RowResult> results;
  for (size_t r = 0; r < g_world.rows.size(); ++r) {
    if (entryRan(entryFind(r, kZentrova)) || entryRan(entryFind(r, kCairo)) || entryRan(entryFind(r, kAgg)))
      results.push_back({r});
  }
  if (results.empty()) return;
  std::printf("\nRasterizer suite: Zentrova (BETTER) vs cairo (default antialiasing)%s, %dx%d premultiplied surface\n",
              kAggBuilt ? " and AGG (antialiased)" : "", kSurfaceSize, kSurfaceSize);
  std::printf("a new colour or new gradient stops and a path built afresh on every draw; time per shape in us\n");
  std::printf(
      "ratio = Zentrova / peer (below 1: Zentrova faster); diff = largest %dx%d block-mean difference from cairo's "
      "image of one frame, levels of 255\n\n",
      kBlock, kBlock);
  std::printf("%-34s %11s %11s", "row", "zentrova", "cairo");
  if (kAggBuilt) std::printf(" %11s", "agg");
  std::printf(" %8s", "z/cairo");
  if (kAggBuilt) std::printf(" %8s", "z/agg");
  std::printf(" %8s", "diff z");
  if (kAggBuilt) std::printf(" %8s", "diff agg");
  std::printf("\n");
  // Per paint, then [kStyleCount] over every row.
  RatioSummary vsCairo[kStyleCount + 1], vsAgg[kStyleCount + 1];
  for (RowResult& result : results) {
    const Row& row = g_world.rows[result.row];
    const Entry* z = entryFind(result.row, kZentrova);
    const Entry* c = entryFind(result.row, kCairo);
    const Entry* a = entryFind(result.row, kAgg);
    result.zCairo = ratioOf(z, c);
    result.zAgg = ratioOf(z, a);
    const size_t s = styleIndex(row.style);
    if (result.zCairo > 0) {
      vsCairo[s].add(result.zCairo, row.name, 1.0);
      vsCairo[kStyleCount].add(result.zCairo, row.name, 1.0);
    }
    if (result.zAgg > 0) {
      vsAgg[s].add(result.zAgg, row.name, 1.0);
      vsAgg[kStyleCount].add(result.zAgg, row.name, 1.0);
    }
    const std::vector<uint32_t> theirs = frameDraw(kCairo, row);
    const double diffZ =
        bench::blockMeanDifference(frameDraw(kZentrova, row), theirs, kSurfaceSize, kSurfaceSize, kBlock);
    std::printf("%-34s %11s %11s", row.name.c_str(), microsText(z).c_str(), microsText(c).c_str());
    if (kAggBuilt) std::printf(" %11s", microsText(a).c_str());
    std::printf(" %8s", ratioText(result.zCairo).c_str());
    if (kAggBuilt) std::printf(" %8s", ratioText(result.zAgg).c_str());
    std::printf(" %8s", differenceText(diffZ).c_str());
    if (kAggBuilt) {
      const double diffAgg =
          bench::blockMeanDifference(frameDraw(kAgg, row), theirs, kSurfaceSize, kSurfaceSize, kBlock);
      std::printf(" %8s", differenceText(diffAgg).c_str());
    }
    std::printf("\n");
  }
  if (vgGetError() != VG_NO_ERROR) std::printf("Zentrova recorded an error while drawing the compared frames\n");

  std::printf("\n");
  for (int s = 0; s <= kStyleCount; ++s)
    summaryPrint(std::string("z/cairo ") + (s < kStyleCount ? kStyleNames[s] : "all rows"), vsCairo[s]);
  for (int s = 0; s <= kStyleCount; ++s)
    summaryPrint(std::string("z/agg   ") + (s < kStyleCount ? kStyleNames[s] : "all rows"), vsAgg[s]);

  // The floor row.
  for (size_t r = 0; r < g_world.rows.size(); ++r) {
    const Entry* loop = entryFind(r, kAvx2Loop);
    if (!entryRan(loop)) continue;
    const Entry* z = entryFind(r, kZentrova);
    const Row& row = g_world.rows[r];
    // The loop's image against cairo's, to show it does the same work.
    const double diff = bench::blockMeanDifference(frameDraw(kAvx2Loop, row), frameDraw(kCairo, row), kSurfaceSize,
                                                   kSurfaceSize, kBlock);
    std::printf(
        "\n%s: zentrova %s us, AVX2 source-over loop over the same rectangles %s us, ratio %s (loop's diff %s)\n",
        row.name.c_str(), microsText(z).c_str(), microsText(loop).c_str(), ratioText(ratioOf(z, loop)).c_str(),
        differenceText(diff).c_str());
  }

  // Zentrova's gradient rows of the smallest size against its Solid row of
  // the same test: the fixed cost of a gradient draw.
  bool headed = false;
  for (size_t r = 0; r < g_world.rows.size(); ++r) {
    const Row& row = g_world.rows[r];
    if (row.size != kSizes[0] || row.style != Style::Solid) continue;
    const double solid = perShape(entryFind(r, kZentrova));
    if (solid <= 0) continue;
    // The gradient rows of the test and size follow its Solid row a whole
    // set of sizes apart.
    double gradient[2] = {-1, -1};
    for (int g = 0; g < 2; ++g) {
      const size_t other = r + static_cast<size_t>(kSizeCount * (g + 1));
      if (other < g_world.rows.size()) gradient[g] = perShape(entryFind(other, kZentrova));
    }
    if (!headed) std::printf("\nZentrova, size %d: gradient rows over the Solid row of the test\n", kSizes[0]);
    headed = true;
    std::printf("%-14s linear %s radial %s\n", row.test->name,
                ratioText(gradient[0] > 0 ? gradient[0] / solid : -1).c_str(),
                ratioText(gradient[1] > 0 ? gradient[1] / solid : -1).c_str());
  }

  // The rows where Zentrova is furthest behind cairo.
  std::sort(results.begin(), results.end(), [](const RowResult& a, const RowResult& b) { return a.zCairo > b.zCairo; });
  std::printf("\nthe ten rows of the largest z/cairo\n");
  for (size_t i = 0; i < results.size() && i < 10 && results[i].zCairo > 0; ++i)
    std::printf("%-34s %8.3f\n", g_world.rows[results[i].row].name.c_str(), results[i].zCairo);
}

RunFlags g_runFlags;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    g_runFlags.minTime = g_runFlags.minTime || std::strstr(argv[i], "--benchmark_min_time");
    g_runFlags.repetitions = g_runFlags.repetitions || std::strstr(argv[i], "--benchmark_repetitions");
  }
  return bench::programRun<true>(argc, argv,
                                 {"zentrova_suite_bench", "the surfaces and rows", worldCreate, worldDestroy,
                                  [] { registerAll(g_runFlags); }, printTable},
                                 &g_entries);
}
