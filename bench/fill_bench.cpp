// Fill benchmark: the same scenes drawn by Zentrova, by cairo and, when the
// benchmark is built with it, by AGG, on a 512x512 premultiplied surface
// each, timed with Google Benchmark.
//   zentrova_fill_bench [--benchmark_filter=...] [--benchmark_min_time=...]
// After the runs a table gives, per scene and size, the time per shape of
// each library, the ratios (Zentrova / peer, below 1 means Zentrova is
// faster), how far the images differ, and the geometric mean and largest
// of the ratios, over every scene and over the BETTER fill scenes. The
// scenes are fills and closed shapes stroked 1 to 5 wide, each at every
// rendering quality: plain names are BETTER, the suffixes _faster and _noaa
// the others. The pattern scenes fill rectangles with a 64x64 REPEAT image,
// sampled nearest and bilinear. A clear, a clipped scene and a cached redraw
// complete the set. AGG draws the solid-colour scenes and the clear only: the
// gradient, pattern and clipped scenes are left to cairo and have no AGG
// column. AGG has one antialiased mode, so its _faster scenes are drawn as
// the BETTER ones.
//
// The bounded-cost scenes (a dense scribble, a long line chart, cubics far
// off a small surface, coincident triangles, a stroke with thousands of
// CLOSE_PATH commands) form a family of their own, cost/, with its own
// table; see "Bounded-cost scenes" below. Selecting:
//   --benchmark_filter=^cost/    the bounded-cost scenes only
//   --benchmark_filter=-^cost/   everything else
//
// Each scene's geometry is generated once from a fixed seed into plain
// arrays; before a scene is timed each library gets retained paths built
// from those arrays (a VGPath, a cairo_path_t, an AGG path), so a timed
// iteration is only "set the paint, fill or stroke the path" for
// kShapesPerIteration shapes.
#include <cairo.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
constexpr float kPi = 3.14159265358979f;
// Control-point distance of a cubic that approximates a quarter circle.
constexpr float kQuarterArcKappa = 0.5522847f;

// --- Geometry ---------------------------------------------------------------

using bench::Random;

enum class Op : uint8_t { Move, Line, Cubic, Close };

// One closed shape in surface coordinates, y pointing up (the VG
// convention); cairo gets it mirrored, so both images have the same pixels.
struct Outline {
  std::vector<Op> ops;
  std::vector<float> xy;  // 2 values per Move/Line, 6 per Cubic
  float box[4];           // minX, minY, maxX, maxY: what the gradients span
};

enum class ShapeKind { Polygon10, Polygon40, Triangle, RectAligned, RectFractional, RectRotated, RoundedRect };
// The patterns: the one REPEAT image, sampled nearest under a paint matrix
// of whole pixels or bilinear under a slight turn and scale.
enum class PaintKind { Solid, Linear, Radial, PatternNearest, PatternBilinear };

bool paintIsGradient(PaintKind kind) { return kind == PaintKind::Linear || kind == PaintKind::Radial; }
bool paintIsPattern(PaintKind kind) { return kind == PaintKind::PatternNearest || kind == PaintKind::PatternBilinear; }

struct SceneDef {
  const char* name;
  ShapeKind shape;
  bool evenOdd;
  PaintKind paint;
  bool stroked = false;  // the shapes' outlines are stroked instead of filled
};

constexpr SceneDef kScenes[] = {
    {"poly10_nonzero", ShapeKind::Polygon10, false, PaintKind::Solid},
    {"poly10_evenodd", ShapeKind::Polygon10, true, PaintKind::Solid},
    {"poly40_nonzero", ShapeKind::Polygon40, false, PaintKind::Solid},
    {"poly40_evenodd", ShapeKind::Polygon40, true, PaintKind::Solid},
    {"triangle", ShapeKind::Triangle, false, PaintKind::Solid},
    {"rect_aligned", ShapeKind::RectAligned, false, PaintKind::Solid},
    {"rect_fractional", ShapeKind::RectFractional, false, PaintKind::Solid},
    {"rect_rotated", ShapeKind::RectRotated, false, PaintKind::Solid},
    {"rounded_rect", ShapeKind::RoundedRect, false, PaintKind::Solid},
    {"linear_poly10", ShapeKind::Polygon10, false, PaintKind::Linear},
    {"radial_poly10", ShapeKind::Polygon10, false, PaintKind::Radial},
    {"linear_rect_rotated", ShapeKind::RectRotated, false, PaintKind::Linear},
    {"radial_rect_rotated", ShapeKind::RectRotated, false, PaintKind::Radial},
    {"pattern_rect", ShapeKind::RectAligned, false, PaintKind::PatternNearest},
    {"pattern_rect_rotated", ShapeKind::RectRotated, false, PaintKind::PatternNearest},
    {"pattern_bilinear_rect", ShapeKind::RectAligned, false, PaintKind::PatternBilinear},
    {"pattern_bilinear_rect_rotated", ShapeKind::RectRotated, false, PaintKind::PatternBilinear},
};
constexpr int kSceneCount = static_cast<int>(sizeof(kScenes) / sizeof(kScenes[0]));

// Every fill scene is drawn at each rendering quality; the reference gets its
// closest antialias setting. The BETTER scenes keep their plain names.
struct QualityDef {
  const char* suffix;
  VGRenderingQuality vg;
  cairo_antialias_t cairo;
};

constexpr QualityDef kQualities[] = {
    {"", VG_RENDERING_QUALITY_BETTER, CAIRO_ANTIALIAS_DEFAULT},
    {"_faster", VG_RENDERING_QUALITY_FASTER, CAIRO_ANTIALIAS_FAST},
    {"_noaa", VG_RENDERING_QUALITY_NONANTIALIASED, CAIRO_ANTIALIAS_NONE},
};

// --- Stroke scenes ----------------------------------------------------------
// The closed shapes stroked instead of filled, miter joins at a limit of 4.
// The line width goes from 1 to 5 over the shapes of a scene.
constexpr SceneDef kStrokeScenes[] = {
    {"stroke_rect", ShapeKind::RectFractional, false, PaintKind::Solid, true},
    {"stroke_rounded_rect", ShapeKind::RoundedRect, false, PaintKind::Solid, true},
    {"stroke_poly10", ShapeKind::Polygon10, false, PaintKind::Solid, true},
};
constexpr int kStrokeSceneCount = static_cast<int>(sizeof(kStrokeScenes) / sizeof(kStrokeScenes[0]));
constexpr float kStrokeMiterLimit = 4.0f;

float strokeWidthOf(int shapeIndex) { return 1.0f + static_cast<float>(shapeIndex % 5); }

// Fill scenes first, then the stroke scenes.
const SceneDef& sceneDefAt(int index) {
  return index < kSceneCount ? kScenes[index] : kStrokeScenes[index - kSceneCount];
}

void vgStrokeSetUp() {
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
  vgSetf(VG_STROKE_MITER_LIMIT, kStrokeMiterLimit);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_BUTT);
}

void vgStrokeShape(VGPath path, VGPaint paint, int shapeIndex) {
  vgSetPaint(paint, VG_STROKE_PATH);
  vgSetf(VG_STROKE_LINE_WIDTH, strokeWidthOf(shapeIndex));
  vgDrawPath(path, VG_STROKE_PATH);
}

void cairoStrokeSetUp(cairo_t* cr) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, kStrokeMiterLimit);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void cairoStrokeShape(cairo_t* cr, int shapeIndex) {
  cairo_set_line_width(cr, strokeWidthOf(shapeIndex));
  cairo_stroke(cr);
}

void outlineBox(Outline* o) {
  o->box[0] = o->box[1] = 1e30f;
  o->box[2] = o->box[3] = -1e30f;
  for (size_t i = 0; i < o->xy.size(); i += 2) {
    o->box[0] = std::min(o->box[0], o->xy[i]);
    o->box[1] = std::min(o->box[1], o->xy[i + 1]);
    o->box[2] = std::max(o->box[2], o->xy[i]);
    o->box[3] = std::max(o->box[3], o->xy[i + 1]);
  }
}

void addPoint(Outline* o, Op op, float x, float y) {
  o->ops.push_back(op);
  o->xy.push_back(x);
  o->xy.push_back(y);
}

Outline randomPolygon(Random* rng, int vertices, float size) {
  Outline o;
  const float x0 = std::floor(rng->range(0, kSurfaceSize - size));
  const float y0 = std::floor(rng->range(0, kSurfaceSize - size));
  for (int i = 0; i < vertices; ++i)
    addPoint(&o, i == 0 ? Op::Move : Op::Line, x0 + rng->range(0, size), y0 + rng->range(0, size));
  o.ops.push_back(Op::Close);
  return o;
}

// A rectangle of width w and height h centred on (cx, cy), turned by angle.
Outline rectangle(float cx, float cy, float w, float h, float angle) {
  Outline o;
  const float c = std::cos(angle), s = std::sin(angle);
  const float corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  for (int i = 0; i < 4; ++i) {
    const float x = corners[i][0], y = corners[i][1];
    addPoint(&o, i == 0 ? Op::Move : Op::Line, cx + c * x - s * y, cy + s * x + c * y);
  }
  o.ops.push_back(Op::Close);
  return o;
}

// Straight sides and one cubic per corner, counter-clockwise from the
// bottom edge.
Outline roundedRect(float x0, float y0, float w, float h, float r) {
  Outline o;
  const float k = r * (1 - kQuarterArcKappa);
  const float x1 = x0 + w, y1 = y0 + h;
  auto cubic = [&o](float ax, float ay, float bx, float by, float cx, float cy) {
    o.ops.push_back(Op::Cubic);
    o.xy.insert(o.xy.end(), {ax, ay, bx, by, cx, cy});
  };
  addPoint(&o, Op::Move, x0 + r, y0);
  addPoint(&o, Op::Line, x1 - r, y0);
  cubic(x1 - k, y0, x1, y0 + k, x1, y0 + r);
  addPoint(&o, Op::Line, x1, y1 - r);
  cubic(x1, y1 - k, x1 - k, y1, x1 - r, y1);
  addPoint(&o, Op::Line, x0 + r, y1);
  cubic(x0 + k, y1, x0, y1 - k, x0, y1 - r);
  addPoint(&o, Op::Line, x0, y0 + r);
  cubic(x0, y0 + k, x0 + k, y0, x0 + r, y0);
  o.ops.push_back(Op::Close);
  return o;
}

Outline makeShape(ShapeKind kind, Random* rng, float size) {
  switch (kind) {
    case ShapeKind::Polygon10:
      return randomPolygon(rng, 10, size);
    case ShapeKind::Polygon40:
      return randomPolygon(rng, 40, size);
    case ShapeKind::Triangle:
      return randomPolygon(rng, 3, size);
    case ShapeKind::RectAligned: {
      const float x = std::floor(rng->range(0, kSurfaceSize - size));
      const float y = std::floor(rng->range(0, kSurfaceSize - size));
      return rectangle(x + size / 2, y + size / 2, size, size, 0);
    }
    case ShapeKind::RectFractional: {
      const float x = rng->range(0, kSurfaceSize - size - 1);
      const float y = rng->range(0, kSurfaceSize - size - 1);
      const float w = size - rng->unit(), h = size - rng->unit();
      return rectangle(x + w / 2, y + h / 2, w, h, 0);
    }
    case ShapeKind::RectRotated: {
      // Half the diagonal keeps every turned corner on the surface.
      const float reach = size * 0.7072f;
      const float cx = rng->range(reach, kSurfaceSize - reach);
      const float cy = rng->range(reach, kSurfaceSize - reach);
      return rectangle(cx, cy, size, size, rng->range(0.05f, kPi / 2 - 0.05f));
    }
    case ShapeKind::RoundedRect: {
      const float x = rng->range(0, kSurfaceSize - size);
      const float y = rng->range(0, kSurfaceSize - size);
      return roundedRect(x, y, size, size, size / 4);
    }
  }
  return Outline{};
}

// --- Scenes in both libraries ---------------------------------------------

struct Color {
  float r, g, b, a;
};

// Translucent colours, so every solid fill blends with what lies below.
constexpr Color kSolidColors[] = {{0.90f, 0.20f, 0.10f, 0.55f}, {0.10f, 0.60f, 0.30f, 0.70f},
                                  {0.20f, 0.30f, 0.90f, 0.60f}, {0.85f, 0.75f, 0.10f, 0.80f},
                                  {0.50f, 0.10f, 0.60f, 0.65f}, {0.05f, 0.70f, 0.80f, 0.75f},
                                  {0.95f, 0.50f, 0.60f, 0.50f}, {0.30f, 0.30f, 0.30f, 0.85f}};
constexpr int kSolidColorCount = static_cast<int>(sizeof(kSolidColors) / sizeof(kSolidColors[0]));

// Offset, r, g, b, a. One alpha for every stop: interpolating premultiplied
// or straight colours then gives the same ramp, whichever a library uses.
constexpr float kRampStops[] = {0.0f, 1.0f, 0.2f, 0.1f, 0.8f, 0.5f, 0.2f, 0.9f,
                                0.3f, 0.8f, 1.0f, 0.1f, 0.2f, 1.0f, 0.8f};
constexpr int kRampStopValues = static_cast<int>(sizeof(kRampStops) / sizeof(kRampStops[0]));

// The pattern: a 64x64 image of random premultiplied pixels, half of them
// opaque, the others of any alpha, tiled with REPEAT. Both libraries get the
// same 32-bit words (alpha, red, green, blue from the top byte down) in the
// same row order; image row 0 lies at pattern y 0, the bottom of the tile in
// the VG convention, so cairo's pattern matrix mirrors y as the paths are
// mirrored.
constexpr int kPatternSize = 64;

std::vector<uint32_t> patternPixels() {
  Random rng{0x9A77E2ull};
  std::vector<uint32_t> pixels(static_cast<size_t>(kPatternSize) * kPatternSize);
  for (uint32_t& p : pixels) {
    const uint32_t a = rng.unit() < 0.5f ? 255u : static_cast<uint32_t>(rng.next() % 255u);
    uint32_t word = a << 24;
    for (int shift = 16; shift >= 0; shift -= 8) word |= static_cast<uint32_t>(rng.next() % (a + 1)) << shift;
    p = word;
  }
  return pixels;
}

// Paint to user space: x' = sx x + shx y + tx, y' = shy x + sy y + ty.
struct PatternMatrix {
  float sx, shy, shx, sy, tx, ty;
};

// Nearest: moved by whole pixels only. Bilinear: turned by 0.3 radians and
// scaled by 1.35, moved by a fraction of a pixel, so that no texel centre
// meets a pixel centre.
PatternMatrix patternMatrixOf(PaintKind kind) {
  if (kind == PaintKind::PatternNearest) return {1, 0, 0, 1, 17, 41};
  const float c = 1.35f * std::cos(0.3f), s = 1.35f * std::sin(0.3f);
  return {c, s, -s, c, 3.3f, 7.7f};
}

struct Scene {
  const SceneDef* def;
  const QualityDef* quality;
  std::string name;  // the scene's name with its quality
  int size;
  std::vector<Outline> shapes;
  std::vector<VGPath> vgPaths;
  std::vector<VGPaint> vgPaints;  // one per shape
  std::vector<cairo_path_t*> cairoPaths;
  std::vector<cairo_pattern_t*> cairoPatterns;  // one per shape
#if ZN_BENCH_AGG
  std::vector<aggpeer::Path*> aggPaths;
#endif
};

struct World {
  cairo_surface_t* cairoSurface = nullptr;
  cairo_t* cairo = nullptr;
  VGPaint vgSolid[kSolidColorCount] = {};
  cairo_pattern_t* cairoSolid[kSolidColorCount] = {};
  // The pattern image, and its paints; the image quality is the context's
  // in VG, a filter of the pattern in cairo: [0] nearest, [1] bilinear.
  VGImage vgPatternImage = VG_INVALID_HANDLE;
  VGPaint vgPattern = VG_INVALID_HANDLE;
  cairo_surface_t* cairoPatternImage = nullptr;
  cairo_pattern_t* cairoPattern[2] = {};
#if ZN_BENCH_AGG
  std::vector<uint32_t> aggPixels;
  aggpeer::Canvas* agg = nullptr;
#endif
  std::vector<Scene> scenes;
};

World g_world;

// cairo's y axis points down: mirror every y about the middle of a surface
// `height` high.
double cairoY(float y, int height = kSurfaceSize) { return static_cast<double>(height) - static_cast<double>(y); }

VGPath vgPathFrom(const Outline& o) {
  std::vector<VGubyte> commands;
  for (Op op : o.ops) {
    switch (op) {
      case Op::Move:
        commands.push_back(VG_MOVE_TO_ABS);
        break;
      case Op::Line:
        commands.push_back(VG_LINE_TO_ABS);
        break;
      case Op::Cubic:
        commands.push_back(VG_CUBIC_TO_ABS);
        break;
      case Op::Close:
        commands.push_back(VG_CLOSE_PATH);
        break;
    }
  }
  VGPath path = bench::vgPathCreateF();
  vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), o.xy.data());
  return path;
}

cairo_path_t* cairoPathFrom(cairo_t* cr, const Outline& o, int height = kSurfaceSize) {
  cairo_new_path(cr);
  const float* p = o.xy.data();
  for (Op op : o.ops) {
    switch (op) {
      case Op::Move:
        cairo_move_to(cr, p[0], cairoY(p[1], height));
        p += 2;
        break;
      case Op::Line:
        cairo_line_to(cr, p[0], cairoY(p[1], height));
        p += 2;
        break;
      case Op::Cubic:
        cairo_curve_to(cr, p[0], cairoY(p[1], height), p[2], cairoY(p[3], height), p[4], cairoY(p[5], height));
        p += 6;
        break;
      case Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  return path;
}

#if ZN_BENCH_AGG
aggpeer::Path* aggPathFrom(const Outline& o, int height = kSurfaceSize) {
  std::vector<aggpeer::PathOp> ops;
  ops.reserve(o.ops.size());
  for (Op op : o.ops) {
    switch (op) {
      case Op::Move:
        ops.push_back(aggpeer::PathOp::Move);
        break;
      case Op::Line:
        ops.push_back(aggpeer::PathOp::Line);
        break;
      case Op::Cubic:
        ops.push_back(aggpeer::PathOp::Cubic);
        break;
      case Op::Close:
        ops.push_back(aggpeer::PathOp::Close);
        break;
    }
  }
  return aggpeer::pathCreate(ops.data(), ops.size(), o.xy.data(), static_cast<float>(height));
}

void aggColorOf(const Color& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}
#endif

// Linear: from the lower-left corner of the shape's box to its upper-right
// corner. Radial: centred on the box, the focus off centre.
void gradientGeometry(PaintKind kind, const float box[4], float out[5]) {
  const float w = box[2] - box[0], h = box[3] - box[1];
  if (kind == PaintKind::Linear) {
    out[0] = box[0];
    out[1] = box[1];
    out[2] = box[2];
    out[3] = box[3];
    return;
  }
  const float cx = box[0] + w / 2, cy = box[1] + h / 2;
  const float r = 0.6f * std::max(w, h);
  out[0] = cx;
  out[1] = cy;
  out[2] = cx + 0.2f * w;
  out[3] = cy - 0.1f * h;
  out[4] = r;
}

VGPaint vgGradientFrom(PaintKind kind, const float box[4]) {
  float g[5];
  gradientGeometry(kind, box, g);
  VGPaint paint = vgCreatePaint();
  if (kind == PaintKind::Linear) {
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
    vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, g);
  } else {
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_RADIAL_GRADIENT);
    vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, g);
  }
  vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, kRampStopValues, kRampStops);
  vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_PAD);
  return paint;
}

cairo_pattern_t* cairoGradientFrom(PaintKind kind, const float box[4]) {
  float g[5];
  gradientGeometry(kind, box, g);
  cairo_pattern_t* pattern = kind == PaintKind::Linear
                                 ? cairo_pattern_create_linear(g[0], cairoY(g[1]), g[2], cairoY(g[3]))
                                 : cairo_pattern_create_radial(g[2], cairoY(g[3]), 0.0, g[0], cairoY(g[1]), g[4]);
  for (int i = 0; i < kRampStopValues; i += 5) {
    cairo_pattern_add_color_stop_rgba(pattern, kRampStops[i], kRampStops[i + 1], kRampStops[i + 2], kRampStops[i + 3],
                                      kRampStops[i + 4]);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  return pattern;
}

void sceneBuild(Scene* scene, int sceneIndex, int size, const QualityDef* quality) {
  const SceneDef& def = sceneDefAt(sceneIndex);
  scene->def = &def;
  scene->quality = quality;
  scene->name = std::string(def.name) + quality->suffix;
  scene->size = size;
  Random rng{0x5EED0000ull + static_cast<uint64_t>(sceneIndex) * 1000u + static_cast<uint64_t>(size)};
  for (int i = 0; i < kShapesPerIteration; ++i) {
    Outline o = makeShape(def.shape, &rng, static_cast<float>(size));
    outlineBox(&o);
    scene->shapes.push_back(std::move(o));
  }
}

// The paths and paints of a scene exist only while it is drawn: an
// application keeps the objects of what it draws, not of every scene of a
// benchmark, and the library's periodic compaction walks every live object.
void sceneObjectsCreate(Scene* scene) {
  for (size_t i = 0; i < scene->shapes.size(); ++i) {
    const Outline& o = scene->shapes[i];
    scene->vgPaths.push_back(vgPathFrom(o));
    scene->cairoPaths.push_back(cairoPathFrom(g_world.cairo, o));
#if ZN_BENCH_AGG
    scene->aggPaths.push_back(aggPathFrom(o));
#endif
    if (scene->def->paint == PaintKind::Solid) {
      scene->vgPaints.push_back(g_world.vgSolid[i % kSolidColorCount]);
      scene->cairoPatterns.push_back(g_world.cairoSolid[i % kSolidColorCount]);
    } else if (paintIsPattern(scene->def->paint)) {
      scene->vgPaints.push_back(g_world.vgPattern);
      scene->cairoPatterns.push_back(g_world.cairoPattern[scene->def->paint == PaintKind::PatternBilinear ? 1 : 0]);
    } else {
      scene->vgPaints.push_back(vgGradientFrom(scene->def->paint, o.box));
      scene->cairoPatterns.push_back(cairoGradientFrom(scene->def->paint, o.box));
    }
  }
}

void sceneObjectsRelease(Scene* scene) {
  for (VGPath p : scene->vgPaths) vgDestroyPath(p);
  for (cairo_path_t* p : scene->cairoPaths) cairo_path_destroy(p);
#if ZN_BENCH_AGG
  for (aggpeer::Path* p : scene->aggPaths) aggpeer::pathDestroy(p);
  scene->aggPaths.clear();
#endif
  if (paintIsGradient(scene->def->paint)) {
    for (VGPaint p : scene->vgPaints) vgDestroyPaint(p);
    for (cairo_pattern_t* p : scene->cairoPatterns) cairo_pattern_destroy(p);
  }
  scene->vgPaths.clear();
  scene->cairoPaths.clear();
  scene->vgPaints.clear();
  scene->cairoPatterns.clear();
}

// Creates a scene's objects for the length of a scope.
struct SceneObjects {
  Scene* scene;
  explicit SceneObjects(const Scene& s) : scene(const_cast<Scene*>(&s)) { sceneObjectsCreate(scene); }
  ~SceneObjects() { sceneObjectsRelease(scene); }
  SceneObjects(const SceneObjects&) = delete;
  SceneObjects& operator=(const SceneObjects&) = delete;
};

// The pattern image in both libraries and its paints. cairo's pattern
// matrix maps its user space to pattern space: the mirror of y, then the
// inverse of the paint matrix.
bool patternCreate() {
  const std::vector<uint32_t> pixels = patternPixels();
  g_world.vgPatternImage = vgCreateImage(VG_sARGB_8888_PRE, kPatternSize, kPatternSize,
                                         VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER);
  vgImageSubData(g_world.vgPatternImage, pixels.data(), kPatternSize * 4, VG_sARGB_8888_PRE, 0, 0, kPatternSize,
                 kPatternSize);
  g_world.vgPattern = vgCreatePaint();
  vgSetParameteri(g_world.vgPattern, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
  vgSetParameteri(g_world.vgPattern, VG_PAINT_PATTERN_TILING_MODE, VG_TILE_REPEAT);
  vgPaintPattern(g_world.vgPattern, g_world.vgPatternImage);

  g_world.cairoPatternImage = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPatternSize, kPatternSize);
  if (cairo_surface_status(g_world.cairoPatternImage) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(g_world.cairoPatternImage);
  unsigned char* data = cairo_image_surface_get_data(g_world.cairoPatternImage);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(g_world.cairoPatternImage));
  for (int y = 0; y < kPatternSize; ++y)
    std::memcpy(data + static_cast<size_t>(y) * stride, pixels.data() + static_cast<size_t>(y) * kPatternSize,
                kPatternSize * 4u);
  cairo_surface_mark_dirty(g_world.cairoPatternImage);
  const cairo_filter_t filters[2] = {CAIRO_FILTER_NEAREST, CAIRO_FILTER_BILINEAR};
  const PaintKind kinds[2] = {PaintKind::PatternNearest, PaintKind::PatternBilinear};
  for (int k = 0; k < 2; ++k) {
    const PatternMatrix m = patternMatrixOf(kinds[k]);
    cairo_matrix_t mirror, inverse, toPattern;
    cairo_matrix_init(&mirror, 1, 0, 0, -1, 0, kSurfaceSize);
    cairo_matrix_init(&inverse, m.sx, m.shy, m.shx, m.sy, m.tx, m.ty);
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_multiply(&toPattern, &mirror, &inverse);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(g_world.cairoPatternImage);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, filters[k]);
    cairo_pattern_set_matrix(pattern, &toPattern);
    g_world.cairoPattern[k] = pattern;
  }
  return vgGetError() == VG_NO_ERROR;
}

bool worldCreate() {
  if (vgInitContextZN(kSurfaceSize, kSurfaceSize, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();

  g_world.cairoSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSurfaceSize, kSurfaceSize);
  g_world.cairo = cairo_create(g_world.cairoSurface);
  if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_operator(g_world.cairo, CAIRO_OPERATOR_OVER);
#if ZN_BENCH_AGG
  g_world.aggPixels.assign(static_cast<size_t>(kSurfaceSize) * kSurfaceSize, 0);
  g_world.agg = aggpeer::canvasCreate(g_world.aggPixels.data(), kSurfaceSize, kSurfaceSize);
#endif

  for (int i = 0; i < kSolidColorCount; ++i) {
    const Color& c = kSolidColors[i];
    const VGfloat rgba[4] = {c.r, c.g, c.b, c.a};
    g_world.vgSolid[i] = vgCreatePaint();
    vgSetParameteri(g_world.vgSolid[i], VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
    vgSetParameterfv(g_world.vgSolid[i], VG_PAINT_COLOR, 4, rgba);
    g_world.cairoSolid[i] = cairo_pattern_create_rgba(c.r, c.g, c.b, c.a);
  }
  if (!patternCreate()) return false;
  g_world.scenes.reserve(std::size(kQualities) * (kSceneCount + kStrokeSceneCount) * std::size(kSizes));
  for (const QualityDef& quality : kQualities) {
    for (int s = 0; s < kSceneCount + kStrokeSceneCount; ++s) {
      for (int size : kSizes) {
        g_world.scenes.emplace_back();
        sceneBuild(&g_world.scenes.back(), s, size, &quality);
      }
    }
  }
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  if (g_world.vgPattern != VG_INVALID_HANDLE) vgDestroyPaint(g_world.vgPattern);
  if (g_world.vgPatternImage != VG_INVALID_HANDLE) vgDestroyImage(g_world.vgPatternImage);
  for (cairo_pattern_t* p : g_world.cairoPattern)
    if (p) cairo_pattern_destroy(p);
  if (g_world.cairoPatternImage) cairo_surface_destroy(g_world.cairoPatternImage);
  for (int i = 0; i < kSolidColorCount; ++i) {
    if (g_world.vgSolid[i] != VG_INVALID_HANDLE) vgDestroyPaint(g_world.vgSolid[i]);
    if (g_world.cairoSolid[i]) cairo_pattern_destroy(g_world.cairoSolid[i]);
  }
  if (g_world.cairo) cairo_destroy(g_world.cairo);
  if (g_world.cairoSurface) cairo_surface_destroy(g_world.cairoSurface);
#if ZN_BENCH_AGG
  if (g_world.agg) aggpeer::canvasDestroy(g_world.agg);
#endif
  vgDestroyContextZN();
}

// --- Drawing ----------------------------------------------------------------

void clearAll(const Color& c) {
  const VGfloat rgba[4] = {c.r, c.g, c.b, c.a};
  vgSetfv(VG_CLEAR_COLOR, 4, rgba);
  vgClear(0, 0, kSurfaceSize, kSurfaceSize);
  cairo_set_operator(g_world.cairo, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(g_world.cairo, c.r, c.g, c.b, c.a);
  cairo_paint(g_world.cairo);
  cairo_set_operator(g_world.cairo, CAIRO_OPERATOR_OVER);
#if ZN_BENCH_AGG
  float rgbaAgg[4];
  aggColorOf(c, rgbaAgg);
  aggpeer::canvasClear(g_world.agg, rgbaAgg);
#endif
}

// The fill-paint matrix is the pattern's for the pattern scenes, the
// identity for every other.
void vgSceneSetUp(const Scene& scene) {
  vgSeti(VG_FILL_RULE, scene.def->evenOdd ? VG_EVEN_ODD : VG_NON_ZERO);
  vgSeti(VG_RENDERING_QUALITY, scene.quality->vg);
  if (scene.def->stroked) vgStrokeSetUp();
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
  vgLoadIdentity();
  if (paintIsPattern(scene.def->paint)) {
    const PatternMatrix m = patternMatrixOf(scene.def->paint);
    const VGfloat matrix[9] = {m.sx, m.shy, 0, m.shx, m.sy, 0, m.tx, m.ty, 1};
    vgLoadMatrix(matrix);
    vgSeti(VG_IMAGE_QUALITY,
           scene.def->paint == PaintKind::PatternNearest ? VG_IMAGE_QUALITY_NONANTIALIASED : VG_IMAGE_QUALITY_FASTER);
  }
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
}

// The fill scenes time scan conversion, so the fill cache must not replay
// them: the passes alternate between the identity and a scale one float step
// above 1 (far below the 1/32-pixel grid, so the pixels are the same), and a
// path's cache never sees two draws in a row under one matrix. The
// cached-redraw case times the cache itself.
void vgMatrixAlternate() {
  static const VGfloat kMatrices[2][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1.00000012f, 0, 0, 0, 1, 0, 0, 0, 1}};
  static int pass = 0;
  pass ^= 1;
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadMatrix(kMatrices[pass]);
}

void vgSceneDraw(const Scene& scene) {
  vgMatrixAlternate();
  for (int i = 0; i < kShapesPerIteration; ++i) {
    if (scene.def->stroked) {
      vgStrokeShape(scene.vgPaths[i], scene.vgPaints[i], i);
      continue;
    }
    vgSetPaint(scene.vgPaints[i], VG_FILL_PATH);
    vgDrawPath(scene.vgPaths[i], VG_FILL_PATH);
  }
  vgLoadIdentity();
}

void cairoSceneSetUp(const Scene& scene) {
  cairo_set_antialias(g_world.cairo, scene.quality->cairo);
  cairo_set_fill_rule(g_world.cairo, scene.def->evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  if (scene.def->stroked) cairoStrokeSetUp(g_world.cairo);
}

void cairoSceneDraw(const Scene& scene) {
  cairo_t* cr = g_world.cairo;
  for (int i = 0; i < kShapesPerIteration; ++i) {
    cairo_set_source(cr, scene.cairoPatterns[i]);
    cairo_append_path(cr, scene.cairoPaths[i]);
    if (scene.def->stroked) {
      cairoStrokeShape(cr, i);
      continue;
    }
    cairo_fill(cr);
  }
}

#if ZN_BENCH_AGG
// The solid-colour scenes only; AGG has no antialiasing mode of its own
// between BETTER and NONANTIALIASED.
void aggSceneDraw(const Scene& scene) {
  const bool antialiased = scene.quality->vg != VG_RENDERING_QUALITY_NONANTIALIASED;
  for (int i = 0; i < kShapesPerIteration; ++i) {
    float rgba[4];
    aggColorOf(kSolidColors[i % kSolidColorCount], rgba);
    if (scene.def->stroked) {
      aggpeer::stroke(g_world.agg, scene.aggPaths[i], rgba, strokeWidthOf(i), kStrokeMiterLimit, antialiased);
      continue;
    }
    aggpeer::fill(g_world.agg, scene.aggPaths[i], rgba, scene.def->evenOdd, antialiased);
  }
}
#endif

// How far two images lie apart over their premultiplied channels: `a` has
// rows packed, `b` rows `bStride` bytes apart. The mean is -1 when either
// image is missing.
struct Difference {
  double mean;
  int max;
};

Difference imageDifference(const uint32_t* a, const void* b, int width, int height, size_t bStride) {
  if (!a || !b) return {-1, -1};
  Difference d{0, 0};
  uint64_t sum = 0;
  for (int y = 0; y < height; ++y) {
    const auto* aRow = a + static_cast<size_t>(y) * static_cast<size_t>(width);
    const auto* bRow = reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(b) + y * bStride);
    for (int x = 0; x < width; ++x) {
      for (int shift = 0; shift < 32; shift += 8) {
        const int diff =
            std::abs(static_cast<int>((aRow[x] >> shift) & 0xFF) - static_cast<int>((bRow[x] >> shift) & 0xFF));
        sum += static_cast<uint64_t>(diff);
        d.max = std::max(d.max, diff);
      }
    }
  }
  d.mean = static_cast<double>(sum) / (4.0 * width * height);
  return d;
}

// How far the peers' images of a scene lie from Zentrova's: every shape
// drawn once on a transparent surface by each library. The AGG difference
// is missing for the scenes AGG does not draw.
struct SceneDifferences {
  Difference cairo;
  Difference agg = {-1, -1};
};

SceneDifferences sceneCompare(const Scene& scene) {
  clearAll({0, 0, 0, 0});
  vgSceneSetUp(scene);
  vgSceneDraw(scene);
  cairoSceneSetUp(scene);
  cairoSceneDraw(scene);
  cairo_surface_flush(g_world.cairoSurface);
  const auto* vgPixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  SceneDifferences d;
  d.cairo = imageDifference(vgPixels, cairo_image_surface_get_data(g_world.cairoSurface), kSurfaceSize, kSurfaceSize,
                            static_cast<size_t>(cairo_image_surface_get_stride(g_world.cairoSurface)));
#if ZN_BENCH_AGG
  if (scene.def->paint == PaintKind::Solid) {
    aggSceneDraw(scene);
    d.agg = imageDifference(vgPixels, g_world.aggPixels.data(), kSurfaceSize, kSurfaceSize, kSurfaceSize * 4u);
  }
#endif
  return d;
}

// --- Benchmarks and results -----------------------------------------------

enum Library { kZentrova, kCairo, kAgg, kLibraryCount };

#if ZN_BENCH_AGG
constexpr bool kAggBuilt = true;
#else
constexpr bool kAggBuilt = false;
#endif

// One registered benchmark; `seconds` is its best time per iteration.
struct Entry {
  std::string name;
  int scene;  // index into g_world.scenes, -1 for the clear, kClippedEntry or kCostEntry
  Library library;
  double seconds = -1;
  bool failed = false;
  // The bounded-cost family only: the scene, the rise of the peak resident
  // memory over the draws (in KiB, -1 unknown; a lower bound where the peak
  // could not be reset first), and the image of one draw.
  int cost = -1;
  long peakKb = -1;
  bool peakLowerBound = false;
  std::vector<uint32_t> pixels;
};

std::vector<Entry> g_entries;

void benchFill(benchmark::State& state, size_t entryIndex) {
  Entry& entry = g_entries[entryIndex];
  const Scene& scene = g_world.scenes[static_cast<size_t>(entry.scene)];
  const SceneObjects objects(scene);
  clearAll({1, 1, 1, 1});
  // One untimed pass first: a gradient paint builds its colour tables on
  // its first draw, and the timings should show the steady state only.
  if (entry.library == kZentrova) {
    vgSceneSetUp(scene);
    vgSceneDraw(scene);
    for (auto _ : state) vgSceneDraw(scene);
    if (vgGetError() != VG_NO_ERROR) {
      entry.failed = true;
      state.SkipWithError("vgDrawPath recorded an error");
    }
  } else if (entry.library == kCairo) {
    cairoSceneSetUp(scene);
    cairoSceneDraw(scene);
    for (auto _ : state) cairoSceneDraw(scene);
    if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) {
      entry.failed = true;
      state.SkipWithError("cairo_fill failed");
    }
  } else {
#if ZN_BENCH_AGG
    aggSceneDraw(scene);
    for (auto _ : state) aggSceneDraw(scene);
#endif
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kShapesPerIteration);
}

// Two colours in turn: clearing twice in a row to one colour with nothing
// drawn in between lets Zentrova skip the work, which would time nothing.
constexpr Color kClearColors[2] = {{0.2f, 0.4f, 0.6f, 0.5f}, {0.9f, 0.8f, 0.1f, 1.0f}};

void benchClear(benchmark::State& state, size_t entryIndex) {
  Entry& entry = g_entries[entryIndex];
  VGfloat rgba[2][4];
  for (int i = 0; i < 2; ++i) {
    rgba[i][0] = kClearColors[i].r;
    rgba[i][1] = kClearColors[i].g;
    rgba[i][2] = kClearColors[i].b;
    rgba[i][3] = kClearColors[i].a;
  }
  int turn = 0;
  if (entry.library == kZentrova) {
    for (auto _ : state) {
      vgSetfv(VG_CLEAR_COLOR, 4, rgba[turn]);
      vgClear(0, 0, kSurfaceSize, kSurfaceSize);
      turn ^= 1;
    }
    if (vgGetError() != VG_NO_ERROR) {
      entry.failed = true;
      state.SkipWithError("vgClear recorded an error");
    }
  } else if (entry.library == kCairo) {
    cairo_t* cr = g_world.cairo;
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (auto _ : state) {
      const Color& c = kClearColors[turn];
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      cairo_paint(cr);
      turn ^= 1;
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  } else {
#if ZN_BENCH_AGG
    for (auto _ : state) {
      aggpeer::canvasClear(g_world.agg, rgba[turn]);
      turn ^= 1;
    }
#endif
  }
}

// The clipped case: the poly10 scene of size 64 drawn through two
// overlapping rounded rectangles pushed as clip paths (and set as the clip
// of cairo), so every fill merges the clip outlines into its scan conversion.
constexpr int kClippedEntry = -2;

const Scene& clippedScene() {
  for (const Scene& scene : g_world.scenes)
    if (scene.def->shape == ShapeKind::Polygon10 && !scene.def->evenOdd && scene.size == 64) return scene;
  return g_world.scenes.front();
}

void benchClipped(benchmark::State& state, size_t entryIndex) {
  Entry& entry = g_entries[entryIndex];
  const Scene& scene = clippedScene();
  const SceneObjects objects(scene);
  const Outline clips[2] = {roundedRect(40, 60, 400, 300, 90), roundedRect(120, 20, 360, 420, 60)};
  clearAll({1, 1, 1, 1});
  if (entry.library == kZentrova) {
    VGPath paths[2] = {vgPathFrom(clips[0]), vgPathFrom(clips[1])};
    for (VGPath p : paths) vgClipPathPushZN(p);
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    vgSceneSetUp(scene);
    vgSceneDraw(scene);  // untimed: prepares the clip layers
    for (auto _ : state) vgSceneDraw(scene);
    vgSeti(VG_CLIPPING_BRL, VG_FALSE);
    vgClipPathClearZN();
    for (VGPath p : paths) vgDestroyPath(p);
    if (vgGetError() != VG_NO_ERROR) {
      entry.failed = true;
      state.SkipWithError("a clipped draw recorded an error");
    }
  } else {
    cairo_t* cr = g_world.cairo;
    cairo_save(cr);
    for (const Outline& clip : clips) {
      cairo_path_t* path = cairoPathFrom(cr, clip);
      cairo_append_path(cr, path);
      cairo_clip(cr);
      cairo_path_destroy(path);
    }
    cairoSceneSetUp(scene);
    cairoSceneDraw(scene);
    for (auto _ : state) cairoSceneDraw(scene);
    cairo_restore(cr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kShapesPerIteration);
}

// Cached redraw: one small detailed path moved around the surface by whole
// pixels, so that the fill cache replays it once its countdown has run out.
// The uncached twin changes the scale a little on every other draw, which
// keeps the cache from ever being built; the two differ only by the cache.
void benchCachedRedraw(benchmark::State& state, bool cached) {
  constexpr int kVertices = 64;
  std::vector<VGubyte> commands(kVertices + 1, VG_LINE_TO_ABS);
  commands[0] = VG_MOVE_TO_ABS;
  commands[kVertices] = VG_CLOSE_PATH;
  std::vector<VGfloat> coords;
  for (int i = 0; i < kVertices; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / kVertices;
    const double r = (i & 1) ? 20.0 : 14.0;
    coords.push_back(static_cast<VGfloat>(r * std::cos(a)));
    coords.push_back(static_cast<VGfloat>(r * std::sin(a)));
  }
  VGPath path = bench::vgPathCreateF();
  vgAppendPathData(path, kVertices + 1, commands.data(), coords.data());
  VGPaint paint = vgCreatePaint();
  const VGfloat color[4] = {0.2f, 0.5f, 0.8f, 0.7f};
  vgSetParameterfv(paint, VG_PAINT_COLOR, 4, color);
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  clearAll({1, 1, 1, 1});
  int i = 0;
  for (auto _ : state) {
    for (int k = 0; k < kShapesPerIteration; ++k, ++i) {
      vgLoadIdentity();
      vgTranslate(static_cast<VGfloat>(30 + (i * 37) % 450), static_cast<VGfloat>(30 + (i * 53) % 450));
      if (!cached && (i & 1)) vgScale(1.0001f, 1.0f);
      vgDrawPath(path, VG_FILL_PATH);
    }
  }
  if (vgGetError() != VG_NO_ERROR) state.SkipWithError("vgDrawPath recorded an error");
  vgLoadIdentity();
  vgDestroyPaint(paint);
  vgDestroyPath(path);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kShapesPerIteration);
}

const char* libraryName(Library library) {
  return library == kZentrova ? "zentrova" : library == kCairo ? "cairo" : "agg";
}

// Which libraries draw a scene: AGG, when built in, the solid-colour ones.
bool libraryDraws(Library library, const Scene* scene) {
  if (library != kAgg) return true;
  return kAggBuilt && (!scene || scene->def->paint == PaintKind::Solid);
}

void registerAll() {
  for (size_t s = 0; s < g_world.scenes.size(); ++s) {
    const Scene& scene = g_world.scenes[s];
    for (int lib = 0; lib < kLibraryCount; ++lib) {
      if (!libraryDraws(static_cast<Library>(lib), &scene)) continue;
      Entry e;
      e.name = scene.name + "/" + std::to_string(scene.size) + "/" + libraryName(static_cast<Library>(lib));
      e.scene = static_cast<int>(s);
      e.library = static_cast<Library>(lib);
      g_entries.push_back(e);
    }
  }
  for (int lib = 0; lib < kLibraryCount; ++lib) {
    if (!libraryDraws(static_cast<Library>(lib), nullptr)) continue;
    Entry e;
    e.name = std::string("clear/512/") + libraryName(static_cast<Library>(lib));
    e.scene = -1;
    e.library = static_cast<Library>(lib);
    g_entries.push_back(e);
  }
  for (int lib = kZentrova; lib <= kCairo; ++lib) {
    Entry e;
    e.name = std::string("clipped_poly10/64/") + libraryName(static_cast<Library>(lib));
    e.scene = kClippedEntry;
    e.library = static_cast<Library>(lib);
    g_entries.push_back(e);
  }
  for (size_t i = 0; i < g_entries.size(); ++i) {
    const int scene = g_entries[i].scene;
    auto* fn = scene >= 0 ? benchFill : scene == kClippedEntry ? benchClipped : benchClear;
    benchmark::RegisterBenchmark(g_entries[i].name.c_str(), fn, i)->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("cached_redraw/zentrova", benchCachedRedraw, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("cached_redraw_uncached/zentrova", benchCachedRedraw, false)
      ->Unit(benchmark::kMicrosecond);
}

// --- Bounded-cost scenes -----------------------------------------------------
// One path per scene whose cost should stay in proportion to its edges and
// covered pixels however it crosses itself, piles up or reaches off the
// surface: a 10,000-segment scribble in a 64x64 box, a 100,000-point line
// chart, 400 cubics with their points 1e10 away from a 150x120 surface,
// 2^14 coincident triangles, and a short stroke followed by 32,768
// CLOSE_PATH commands. They form the family cost/, selected with
//   zentrova_fill_bench --benchmark_filter=^cost/
// and left out with --benchmark_filter=-^cost/ .
// Each scene has a surface of its own size in every library, cleared to
// transparent before each draw (untimed), so that after a run each surface
// holds one draw and the images can be compared. A run stops after a single
// iteration once a draw takes longer than kCostMinTime: a slow scene costs
// one draw, not a fixed number of them. Each run also records how far the
// process's peak resident memory rose over its draws; buffers that a library
// kept from an earlier scene are not counted, so the clean figure for one
// scene comes from a run of that scene alone, e.g.
//   --benchmark_filter=^cost/far_cubics_fill/zentrova

enum class CostShape { Scribble, LineChart, FarCubics, CoincidentTriangles, TrailingCloses };

struct CostDef {
  const char* name;
  CostShape shape;
  int width, height;  // of the surface
  float lineWidth;    // 0 for a fill
  int quality;        // index into kQualities
};

constexpr CostDef kCostScenes[] = {
    {"scribble_fill", CostShape::Scribble, 96, 96, 0, 0},
    {"scribble_stroke", CostShape::Scribble, 96, 96, 2, 0},
    {"scribble_fill_faster", CostShape::Scribble, 96, 96, 0, 1},
    {"scribble_stroke_faster", CostShape::Scribble, 96, 96, 2, 1},
    {"line_chart", CostShape::LineChart, 1000, 300, 1, 0},
    {"far_cubics_fill", CostShape::FarCubics, 150, 120, 0, 0},
    {"far_cubics_stroke", CostShape::FarCubics, 150, 120, 2, 0},
    {"coincident_triangles", CostShape::CoincidentTriangles, 128, 128, 0, 0},
    {"coincident_triangles_faster", CostShape::CoincidentTriangles, 128, 128, 0, 1},
    {"trailing_closes_stroke", CostShape::TrailingCloses, 64, 64, 2, 0},
};
constexpr int kCostSceneCount = static_cast<int>(sizeof(kCostScenes) / sizeof(kCostScenes[0]));
constexpr int kCostEntry = -3;
constexpr double kCostMinTime = 0.1;
constexpr Color kCostColor = {0.10f, 0.25f, 0.70f, 0.80f};

Outline costOutline(CostShape shape) {
  Outline o;
  Random rng{0xC0575EEDull + static_cast<uint64_t>(shape)};
  switch (shape) {
    case CostShape::Scribble:
      // The 64x64 box is centred on the 96x96 surface; filled, the path
      // closes itself, stroked it stays open.
      addPoint(&o, Op::Move, rng.range(16, 80), rng.range(16, 80));
      for (int i = 0; i < 10000; ++i) addPoint(&o, Op::Line, rng.range(16, 80), rng.range(16, 80));
      break;
    case CostShape::LineChart: {
      // A random walk sampled 100 times per pixel column.
      float y = 150;
      for (int i = 0; i < 100000; ++i) {
        y = std::clamp(y + rng.range(-3, 3), 10.0f, 290.0f);
        addPoint(&o, i == 0 ? Op::Move : Op::Line, 0.01f * static_cast<float>(i), y);
      }
      break;
    }
    case CostShape::FarCubics: {
      // Every end and control point 0.5e10 to 1e10 away along each axis, on
      // either side: the surface sees a fill of its whole area or none, and
      // hardly any edge.
      auto far = [&rng] { return (rng.unit() < 0.5f ? -1.0f : 1.0f) * rng.range(0.5e10f, 1e10f); };
      const float x0 = far(), y0 = far();
      addPoint(&o, Op::Move, x0, y0);
      for (int i = 0; i < 400; ++i) {
        o.ops.push_back(Op::Cubic);
        for (int k = 0; k < 6; ++k) o.xy.push_back(far());
      }
      o.ops.push_back(Op::Close);
      break;
    }
    case CostShape::CoincidentTriangles:
      for (int i = 0; i < (1 << 14); ++i) {
        addPoint(&o, Op::Move, 16.3f, 20.7f);
        addPoint(&o, Op::Line, 110.2f, 38.4f);
        addPoint(&o, Op::Line, 52.9f, 108.1f);
        o.ops.push_back(Op::Close);
      }
      break;
    case CostShape::TrailingCloses:
      addPoint(&o, Op::Move, 8.5f, 10.25f);
      addPoint(&o, Op::Line, 55.5f, 20.75f);
      addPoint(&o, Op::Line, 30.25f, 54.5f);
      for (int i = 0; i < 32768; ++i) o.ops.push_back(Op::Close);
      break;
  }
  return o;
}

std::vector<Outline> g_costOutlines;  // one per kCostScenes entry

// The peak resident memory of the process in KiB: the kernel's high-water
// mark, which start() lowers to the present size where the system allows it
// (writing 5 to /proc/self/clear_refs), so that the rise measured is the
// draws' own peak need. Elsewhere the rise of getrusage's ru_maxrss is taken,
// which shows only what goes above the process's earlier peak. Memory the
// allocator holds free from earlier runs is handed back first where the C
// library can (glibc's malloc_trim): a draw that reused it would show no rise.
long procStatusKb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long value = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, length) == 0) {
      value = std::strtol(line + length, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
}

long maxResidentKb() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
  return usage.ru_maxrss;
}

struct PeakMemory {
  long baseKb = -1;
  bool reset = false;

  void start() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    reset = false;
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      const bool written = std::fputs("5", f) >= 0;
      reset = std::fclose(f) == 0 && written;
    }
    baseKb = reset ? procStatusKb("VmRSS:") : -1;
    if (baseKb < 0) {
      reset = false;
      baseKb = maxResidentKb();
    }
  }
  // Google Benchmark may call a run more than once, growing the iteration
  // count: the largest rise counts, which is mostly the first call's, when
  // the buffers a library keeps from draw to draw are first grown.
  void finish(Entry* entry) const {
    const long peak = reset ? procStatusKb("VmHWM:") : maxResidentKb();
    if (peak < 0 || baseKb < 0) return;
    entry->peakKb = std::max(entry->peakKb, std::max(0L, peak - baseKb));
    entry->peakLowerBound = !reset;
  }
};

// Times `draw`, with an untimed `clear` before each, and records the rise of
// the peak memory over the draws.
template <class Draw, class Clear>
void costLoop(benchmark::State& state, Entry* entry, Clear clear, Draw draw) {
  PeakMemory peak;
  peak.start();
  for (auto _ : state) {
    state.PauseTiming();
    clear();
    state.ResumeTiming();
    draw();
  }
  peak.finish(entry);
}

// A run of a bounded-cost scene by each library: false when the library
// could not draw it. The image of one draw is left in entry->pixels, rows
// packed, top row first.
bool vgCostRun(benchmark::State& state, Entry* entry, const CostDef& def, const Outline& outline) {
  if (vgResizeSurfaceZN(def.width, def.height) != VG_TRUE) return false;
  VGPath path = VG_INVALID_HANDLE;
  VGPaint paint = vgCreatePaint();
  const VGfloat color[4] = {kCostColor.r, kCostColor.g, kCostColor.b, kCostColor.a};
  vgSetParameterfv(paint, VG_PAINT_COLOR, 4, color);
  const VGbitfield mode = def.lineWidth > 0 ? VG_STROKE_PATH : VG_FILL_PATH;
  vgSetPaint(paint, mode);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  vgSeti(VG_RENDERING_QUALITY, kQualities[def.quality].vg);
  vgStrokeSetUp();
  vgSetf(VG_STROKE_LINE_WIDTH, def.lineWidth);
  const VGfloat transparent[4] = {0, 0, 0, 0};
  vgSetfv(VG_CLEAR_COLOR, 4, transparent);
  // Each draw gets a path made afresh (untimed), so that each is a first
  // draw, with nothing cached from the one before: the case of path data an
  // application has just read. The matrix alternates too, as in the fill
  // scenes.
  costLoop(
      state, entry,
      [&] {
        if (path != VG_INVALID_HANDLE) vgDestroyPath(path);
        path = vgPathFrom(outline);
        vgClear(0, 0, def.width, def.height);
        vgMatrixAlternate();
      },
      [&] { vgDrawPath(path, mode); });
  const bool drawn = vgGetError() == VG_NO_ERROR;
  entry->pixels = bench::vgSurfaceWords(def.width, def.height);
  vgLoadIdentity();
  vgDestroyPaint(paint);
  if (path != VG_INVALID_HANDLE) vgDestroyPath(path);
  return vgResizeSurfaceZN(kSurfaceSize, kSurfaceSize) == VG_TRUE && drawn;
}

bool cairoCostRun(benchmark::State& state, Entry* entry, const CostDef& def, const Outline& outline) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, def.width, def.height);
  cairo_t* cr = cairo_create(surface);
  cairo_path_t* path = cairoPathFrom(cr, outline, def.height);
  cairo_set_antialias(cr, kQualities[def.quality].cairo);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairoStrokeSetUp(cr);
  cairo_set_line_width(cr, def.lineWidth);
  cairo_pattern_t* source = cairo_pattern_create_rgba(kCostColor.r, kCostColor.g, kCostColor.b, kCostColor.a);
  costLoop(
      state, entry,
      [&] {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source(cr, source);
      },
      [&] {
        cairo_append_path(cr, path);
        if (def.lineWidth > 0) {
          cairo_stroke(cr);
        } else {
          cairo_fill(cr);
        }
      });
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_surface_flush(surface);
  entry->pixels =
      bench::rowsPacked(cairo_image_surface_get_data(surface),
                        static_cast<size_t>(cairo_image_surface_get_stride(surface)), def.width, def.height);
  cairo_pattern_destroy(source);
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return drawn;
}

#if ZN_BENCH_AGG
bool aggCostRun(benchmark::State& state, Entry* entry, const CostDef& def, const Outline& outline) {
  entry->pixels.assign(static_cast<size_t>(def.width) * def.height, 0);
  aggpeer::Canvas* canvas = aggpeer::canvasCreate(entry->pixels.data(), def.width, def.height);
  aggpeer::Path* path = aggPathFrom(outline, def.height);
  float color[4];
  aggColorOf(kCostColor, color);
  const float transparent[4] = {0, 0, 0, 0};
  const bool antialiased = kQualities[def.quality].vg != VG_RENDERING_QUALITY_NONANTIALIASED;
  costLoop(
      state, entry, [&] { aggpeer::canvasClear(canvas, transparent); },
      [&] {
        if (def.lineWidth > 0) {
          aggpeer::stroke(canvas, path, color, def.lineWidth, kStrokeMiterLimit, antialiased);
        } else {
          aggpeer::fill(canvas, path, color, false, antialiased);
        }
      });
  aggpeer::pathDestroy(path);
  aggpeer::canvasDestroy(canvas);
  return true;
}
#endif

void benchCost(benchmark::State& state, size_t entryIndex) {
  Entry& entry = g_entries[entryIndex];
  const CostDef& def = kCostScenes[entry.cost];
  const Outline& outline = g_costOutlines[static_cast<size_t>(entry.cost)];
  bool drawn = false;
  if (entry.library == kZentrova) {
    drawn = vgCostRun(state, &entry, def, outline);
  } else if (entry.library == kCairo) {
    drawn = cairoCostRun(state, &entry, def, outline);
  } else {
#if ZN_BENCH_AGG
    drawn = aggCostRun(state, &entry, def, outline);
#endif
  }
  if (!drawn) {
    entry.failed = true;
    state.SkipWithError("the draw failed");
  }
}

void registerCost() {
  g_costOutlines.clear();
  for (const CostDef& def : kCostScenes) g_costOutlines.push_back(costOutline(def.shape));
  for (int c = 0; c < kCostSceneCount; ++c) {
    for (int lib = 0; lib < kLibraryCount; ++lib) {
      if (!libraryDraws(static_cast<Library>(lib), nullptr)) continue;
      Entry e;
      e.name = std::string("cost/") + kCostScenes[c].name + "/" + libraryName(static_cast<Library>(lib));
      e.scene = kCostEntry;
      e.cost = c;
      e.library = static_cast<Library>(lib);
      g_entries.push_back(e);
      benchmark::RegisterBenchmark(g_entries.back().name.c_str(), benchCost, g_entries.size() - 1)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(kCostMinTime);
    }
  }
}

const Entry* entryFind(int scene, Library library) {
  for (const Entry& e : g_entries) {
    if (e.scene == scene && e.library == library) return &e;
  }
  return nullptr;
}

using bench::RatioSummary;

// A summary's line under a table, none for an empty one.
void summaryPrint(const char* what, const RatioSummary& summary) {
  if (summary.count == 0) return;
  std::printf("%s: geometric mean of %d ratios %.3f, largest %.3f (%s)\n", what, summary.count, summary.geomean(),
              summary.worst, summary.worstName.c_str());
}

// A time per shape in microseconds, "FAILED" or "-" (not run).
std::string timeText(const Entry* e, double perSeconds) {
  char text[32] = "-";
  if (e && e->failed) std::snprintf(text, sizeof text, "FAILED");
  if (e && e->seconds > 0) std::snprintf(text, sizeof text, "%.3f", e->seconds * perSeconds);
  return text;
}

// Zentrova's time over a peer's, or "-"; adds it to the summaries given.
std::string ratioText(const Entry* z, const Entry* peer, const std::string& name, RatioSummary* a,
                      RatioSummary* b = nullptr) {
  if (!z || !peer || z->seconds <= 0 || peer->seconds <= 0) return "-";
  const double ratio = z->seconds / peer->seconds;
  if (a) a->add(ratio, name);
  if (b) b->add(ratio, name);
  char text[32];
  std::snprintf(text, sizeof text, ratio >= 1000 ? "%.0f" : ratio < 0.01 ? "%.1e" : "%.3f", ratio);
  return text;
}

std::string differenceText(const Difference& d) {
  if (d.mean < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f / %3d", d.mean, d.max);
  return text;
}

bool entryRan(const Entry* e) { return e && (e->seconds >= 0 || e->failed); }

void printTable() {
  bool any = false;
  for (const Entry& e : g_entries) any = any || (e.scene != kCostEntry && entryRan(&e));
  if (!any) return;
  std::printf("\nZentrova vs cairo%s, %dx%d premultiplied surface, %d shapes per iteration, time per shape\n",
              kAggBuilt ? " and AGG" : "", kSurfaceSize, kSurfaceSize, kShapesPerIteration);
  std::printf(
      "ratio = Zentrova / peer (below 1: Zentrova faster); diff = mean / max channel difference "
      "of Zentrova's image and the peer's\n");
  if (kAggBuilt) {
    std::printf("AGG draws the solid-colour scenes and the clear; gradients, patterns and clips are cairo's only\n");
    std::printf(
        "AGG adds signed areas within a pixel: where edges of opposite direction cross inside one, its coverage can "
        "lie far from the exact area (diff agg max)\n");
  }
  std::printf("\n%-36s %5s %12s %12s %8s", "scene", "size", "zentrova us", "cairo us", "z/cairo");
  if (kAggBuilt) std::printf(" %12s %8s", "agg us", "z/agg");
  std::printf(" %14s", "diff cairo");
  if (kAggBuilt) std::printf(" %14s", "diff agg");
  std::printf("\n");
  // [0] every scene, [1] the BETTER fill scenes, which the speed target
  // is set on, both against cairo; [2] every scene against AGG.
  const char* const summaryNames[3] = {"scenes vs cairo", "BETTER fill scenes vs cairo", "scenes vs AGG"};
  RatioSummary summaries[3];
  const double perShape = 1e6 / kShapesPerIteration;
  // The summaries take the scenes only: `d` is null for the clear and the
  // clipped scene.
  auto row = [&](const std::string& name, int size, int entryScene, double perSeconds, const SceneDifferences* d,
                 bool betterFill) {
    const Entry* z = entryFind(entryScene, kZentrova);
    const Entry* c = entryFind(entryScene, kCairo);
    const Entry* a = entryFind(entryScene, kAgg);
    if (!entryRan(z) && !entryRan(c) && !entryRan(a)) return;  // filtered out
    const std::string key = name + "/" + std::to_string(size);
    std::printf("%-36s %5d %12s %12s %8s", name.c_str(), size, timeText(z, perSeconds).c_str(),
                timeText(c, perSeconds).c_str(),
                ratioText(z, c, key, d ? &summaries[0] : nullptr, betterFill ? &summaries[1] : nullptr).c_str());
    if (kAggBuilt)
      std::printf(" %12s %8s", timeText(a, perSeconds).c_str(),
                  ratioText(z, a, key, d ? &summaries[2] : nullptr).c_str());
    std::printf(" %14s", d ? differenceText(d->cairo).c_str() : "");
    if (kAggBuilt) std::printf(" %14s", d ? differenceText(d->agg).c_str() : "");
    std::printf("\n");
  };
  for (size_t s = 0; s < g_world.scenes.size(); ++s) {
    const Scene& scene = g_world.scenes[s];
    const int index = static_cast<int>(s);
    if (!entryRan(entryFind(index, kZentrova)) && !entryRan(entryFind(index, kCairo)) &&
        !entryRan(entryFind(index, kAgg)))
      continue;
    SceneDifferences d;
    {
      const SceneObjects objects(scene);
      d = sceneCompare(scene);
    }
    const bool betterFill = scene.quality->vg == VG_RENDERING_QUALITY_BETTER && !scene.def->stroked;
    row(scene.name, scene.size, index, perShape, &d, betterFill);
  }
  row("clear (whole surface)", kSurfaceSize, -1, 1e6, nullptr, false);
  row("clipped_poly10", 64, kClippedEntry, perShape, nullptr, false);
  std::printf("\n");
  for (int i = 0; i < 3; ++i) summaryPrint(summaryNames[i], summaries[i]);
}

const Entry* costEntryFind(int cost, Library library) {
  for (const Entry& e : g_entries) {
    if (e.scene == kCostEntry && e.cost == cost && e.library == library) return &e;
  }
  return nullptr;
}

std::string peakText(const Entry* e) {
  if (!entryRan(e) || e->peakKb < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(e->peakKb) / 1024.0, e->peakLowerBound ? "+" : "");
  return text;
}

Difference costDifference(const Entry* z, const Entry* peer, const CostDef& def) {
  const size_t count = static_cast<size_t>(def.width) * def.height;
  if (!z || !peer || z->pixels.size() != count || peer->pixels.size() != count) return {-1, -1};
  return imageDifference(z->pixels.data(), peer->pixels.data(), def.width, def.height, def.width * 4u);
}

void printCostTable() {
  bool any = false;
  for (const Entry& e : g_entries) any = any || (e.scene == kCostEntry && entryRan(&e));
  if (!any) return;
  std::printf("\nBounded-cost scenes (cost/): one path drawn once per iteration, time per draw\n");
  std::printf(
      "ratio = Zentrova / peer; diff = mean / max channel difference of Zentrova's image and the peer's; "
      "peak = rise of the peak resident memory over the draws, MB%s\n",
      kAggBuilt ? " (zentrova / cairo / agg)" : " (zentrova / cairo)");
  std::printf(
      "Zentrova draws BETTER but for the _faster scenes; cairo at its default antialiasing (FAST for _faster)%s\n",
      kAggBuilt ? "; AGG antialiased" : "");
  std::printf("peak: buffers a library kept from an earlier scene do not count; run one scene alone for its own\n");
  if (kAggBuilt) std::printf("AGG keeps one of a run of CLOSE_PATH commands when it builds its path (untimed)\n");
  std::printf("\n");
  std::printf("%-28s %8s %11s %10s %8s", "scene", "surface", "zentrova ms", "cairo ms", "z/cairo");
  if (kAggBuilt) std::printf(" %10s %8s", "agg ms", "z/agg");
  std::printf(" %14s", "diff cairo");
  if (kAggBuilt) std::printf(" %14s", "diff agg");
  std::printf("  %s\n", "peak MB");
  const char* const summaryNames[2] = {"bounded-cost scenes vs cairo", "bounded-cost scenes vs AGG"};
  RatioSummary summaries[2];
  for (int c = 0; c < kCostSceneCount; ++c) {
    const CostDef& def = kCostScenes[c];
    const Entry* z = costEntryFind(c, kZentrova);
    const Entry* cr = costEntryFind(c, kCairo);
    const Entry* a = costEntryFind(c, kAgg);
    if (!entryRan(z) && !entryRan(cr) && !entryRan(a)) continue;  // filtered out
    char surface[32];
    std::snprintf(surface, sizeof surface, "%dx%d", def.width, def.height);
    std::printf("%-28s %8s %11s %10s %8s", def.name, surface, timeText(z, 1e3).c_str(), timeText(cr, 1e3).c_str(),
                ratioText(z, cr, def.name, &summaries[0]).c_str());
    if (kAggBuilt) std::printf(" %10s %8s", timeText(a, 1e3).c_str(), ratioText(z, a, def.name, &summaries[1]).c_str());
    std::printf(" %14s", differenceText(costDifference(z, cr, def)).c_str());
    if (kAggBuilt) std::printf(" %14s", differenceText(costDifference(z, a, def)).c_str());
    std::printf("  %s / %s", peakText(z).c_str(), peakText(cr).c_str());
    if (kAggBuilt) std::printf(" / %s", peakText(a).c_str());
    std::printf("\n");
  }
  std::printf("\n");
  for (int i = 0; i < 2; ++i) summaryPrint(summaryNames[i], summaries[i]);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::programRun<true>(argc, argv,
                                 {"zentrova_fill_bench", "the surfaces and scenes", worldCreate, worldDestroy,
                                  [] {
                                    registerAll();
                                    registerCost();
                                  },
                                  [] {
                                    printTable();
                                    printCostTable();
                                  }},
                                 &g_entries);
}
