// Scene digest: renders a large, fixed set of random scenes through the
// public API and prints one hash of the finished surface per scene, then a
// hash of all of them.
//   zentrova_scene_digest [--scenes N] [--seed S] [--only N] [--ppm FILE] [--stats]
// Built against two versions of the library, the two outputs must be equal
// line for line when the change between them keeps every pixel
// (scripts/scene-digest-compare.sh runs both and compares).
//
// Each scene gets its own generator, seeded from the run seed and the scene
// number, so scene N is the same whatever scenes run before it, and --only N
// redraws one scene alone (--ppm then writes its surface as an RGBA PAM file,
// the raw 0xAARRGGBB words read top row first).
//
// A scene is a new context and surface (all four kinds: linear or not,
// premultiplied or not) cleared with a random colour, then one to six random
// paths drawn over it: polygons of 3 to 62 vertices in up to three contours,
// grid-snapped shapes, fans and stars whose edges meet in one point, curves
// of every segment kind, ellipses and rounded rectangles; under rotations,
// scales, shears and translations; either fill rule; filled, stroked or both
// with every join, cap, miter limit and dash pattern, widths 0.1 to 20; all
// three rendering qualities; colour, linear, radial and conical gradient
// paints; every blend mode, the stroke and fill ones sometimes apart; the
// colour transform; scissor rectangles; pushed clip paths; partial clears;
// and runs of draws of one small path at one matrix with small translations,
// long enough for the path fill cache to build and replay. The hash covers
// every pixel word, the surface size and the error left after the scene.
//
// --stats writes to stderr how many draws and scenes changed any pixel and
// how many distinct digests there are; the digest lines are the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint64_t kDefaultSeed = 0x5CE9E5D16E57ull;
constexpr int kDefaultScenes = 3000;

// --- Random numbers ---------------------------------------------------------

uint64_t splitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// xorshift64*: the same numbers on every platform and standard library.
// Floats come from 24 random bits, so they are exact and need no rounding.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed ? seed : 0x2545F4914F6CDD1Dull) {}
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  // 0 .. n-1
  int below(int n) { return static_cast<int>(((next() >> 32) * static_cast<uint64_t>(n)) >> 32); }
  // lo .. hi, both included
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
  bool percent(int p) { return below(100) < p; }
  template <typename T, size_t N>
  T pickFrom(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

 private:
  uint64_t state_;
};

// --- Hashing ----------------------------------------------------------------

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// FNV-1a over the four bytes of each word, lowest byte first.
uint64_t fnvWords(uint64_t h, const uint32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = words[i];
    for (int b = 0; b < 4; ++b) {
      h ^= w & 0xFFu;
      h *= kFnvPrime;
      w >>= 8;
    }
  }
  return h;
}

uint64_t fnvWord(uint64_t h, uint32_t w) { return fnvWords(h, &w, 1); }

// --- Options and statistics ---------------------------------------------------

struct Options {
  int scenes = kDefaultScenes;
  uint64_t seed = kDefaultSeed;
  int only = -1;              // run this scene alone
  const char* ppm = nullptr;  // with --only: write its surface here
  bool stats = false;
};

struct Stats {
  long draws = 0;
  long visibleDraws = 0;  // draws that changed at least one pixel
  long runDraws = 0;      // draws made in runs of one path at one matrix
  long visibleRunDraws = 0;
  int visibleScenes = 0;  // scenes in which some path draw changed a pixel
  int errorScenes = 0;
  std::set<uint64_t> digests;
};

// --- Scene state --------------------------------------------------------------

const VGBlendMode kBlendModes[] = {
    VG_BLEND_SRC,
    VG_BLEND_SRC_OVER,
    VG_BLEND_DST_OVER,
    VG_BLEND_SRC_IN,
    VG_BLEND_DST_IN,
    VG_BLEND_MULTIPLY,
    VG_BLEND_SCREEN,
    VG_BLEND_DARKEN,
    VG_BLEND_LIGHTEN,
    VG_BLEND_ADDITIVE,
    VG_BLEND_CLEAR_BRL,
    VG_BLEND_DST_BRL,
    VG_BLEND_SRC_OUT_BRL,
    VG_BLEND_DST_OUT_BRL,
    VG_BLEND_SRC_ATOP_BRL,
    VG_BLEND_DST_ATOP_BRL,
    VG_BLEND_XOR_BRL,
    VG_BLEND_OVERLAY_BRL,
    VG_BLEND_COLOR_DODGE_BRL,
    VG_BLEND_COLOR_BURN_BRL,
    VG_BLEND_HARD_LIGHT_BRL,
    VG_BLEND_SOFT_LIGHT_BRL,
    VG_BLEND_DIFFERENCE_BRL,
    VG_BLEND_EXCLUSION_BRL,
};
const VGRenderingQuality kQualities[] = {VG_RENDERING_QUALITY_NONANTIALIASED, VG_RENDERING_QUALITY_FASTER,
                                         VG_RENDERING_QUALITY_BETTER};
const VGCapStyle kCaps[] = {VG_CAP_BUTT, VG_CAP_ROUND, VG_CAP_SQUARE};
const VGJoinStyle kJoins[] = {VG_JOIN_MITER, VG_JOIN_ROUND, VG_JOIN_BEVEL};
const VGFillRule kFillRules[] = {VG_EVEN_ODD, VG_NON_ZERO};
const VGColorRampSpreadMode kSpreads[] = {VG_COLOR_RAMP_SPREAD_PAD, VG_COLOR_RAMP_SPREAD_REPEAT,
                                          VG_COLOR_RAMP_SPREAD_REFLECT};

// A path under construction: commands and float coordinates.
struct PathData {
  std::vector<VGubyte> commands;
  std::vector<VGfloat> coords;
  int vertices = 0;  // end points, a rough count of what the path flattens to
  void add(int command, std::initializer_list<VGfloat> values) {
    commands.push_back(static_cast<VGubyte>(command));
    coords.insert(coords.end(), values);
    ++vertices;
  }
  void close() { commands.push_back(static_cast<VGubyte>(VG_CLOSE_PATH)); }
};

// How a path is stored: mostly floats, sometimes integers with a scale (the
// coordinates then are rounded to the grid that scale gives).
struct Storage {
  VGPathDatatype datatype = VG_PATH_DATATYPE_F;
  float scale = 1.0f;
  float bias = 0.0f;
};

VGPath makePath(const PathData& data, const Storage& storage) {
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, storage.datatype, storage.scale, storage.bias, 0, 0,
                             VG_PATH_CAPABILITY_ALL);
  if (data.commands.empty()) return path;
  const VGint segments = static_cast<VGint>(data.commands.size());
  switch (storage.datatype) {
    case VG_PATH_DATATYPE_S_16: {
      std::vector<int16_t> values;
      for (float v : data.coords) {
        const float q = std::nearbyint((v - storage.bias) / storage.scale);
        values.push_back(static_cast<int16_t>(q < -32768.0f ? -32768.0f : q > 32767.0f ? 32767.0f : q));
      }
      vgAppendPathData(path, segments, data.commands.data(), values.data());
      break;
    }
    case VG_PATH_DATATYPE_S_32: {
      std::vector<int32_t> values;
      for (float v : data.coords)
        values.push_back(static_cast<int32_t>(std::nearbyint((v - storage.bias) / storage.scale)));
      vgAppendPathData(path, segments, data.commands.data(), values.data());
      break;
    }
    default:
      vgAppendPathData(path, segments, data.commands.data(), data.coords.data());
      break;
  }
  return path;
}

class Scene {
 public:
  Scene(Random& random, const Options& options, Stats* stats) : r_(random), options_(options), stats_(stats) {}

  // Draws the scene on a new context and returns its digest.
  uint64_t run();

 private:
  // Surface and clears
  void randomClear(bool whole);
  // Shapes, in user space around the origin, about `radius` across
  PathData polygon(float radius, int vertices, int contours, bool closed);
  PathData gridPolygon(float radius, float grid);
  PathData fan(float radius);
  PathData crossingStar(float radius);
  PathData curves(float radius, bool closed);
  PathData ellipse(float rx, float ry);
  PathData roundedRect(float w, float h, float rx, float ry);
  PathData randomShape(float radius);
  PathData randomGridShape(float radius);
  // State
  void randomPathMatrix(float deviceRadius, float userRadius, bool gridded);
  void randomStroke(float unitsPerPixel);
  VGPaint randomPaint(float userRadius);
  void randomPaintMatrix(VGMatrixMode mode, float userRadius);
  void randomBlend();
  void randomScissors();
  void randomColorTransform();
  void pushClipPaths();
  // Drawing
  void draw(VGPath path, VGbitfield modes);
  void drawRandomPath();
  void drawCachedRun();
  VGbitfield randomPaintModes();

  Random& r_;
  const Options& options_;
  Stats* stats_;
  int width_ = 0, height_ = 0;
  bool hasClipPaths_ = false;
  bool sceneVisible_ = false;
  bool inRun_ = false;
  std::vector<uint32_t> before_;
};

void Scene::randomClear(bool whole) {
  VGfloat color[4] = {r_.unit(), r_.unit(), r_.unit(), r_.percent(60) ? 1.0f : r_.unit()};
  if (r_.percent(10)) color[3] = 0.0f;
  vgSetfv(VG_CLEAR_COLOR, 4, color);
  if (whole) {
    vgClear(0, 0, width_, height_);
    return;
  }
  // Rectangles that may reach past the surface on any side.
  const int x = r_.between(-20, width_), y = r_.between(-20, height_);
  vgClear(x, y, r_.between(1, width_), r_.between(1, height_));
}

PathData Scene::polygon(float radius, int vertices, int contours, bool closed) {
  PathData d;
  const bool star = r_.percent(40);  // angles in turn: a star-shaped, simple contour
  for (int c = 0; c < contours; ++c) {
    const int n = c == contours - 1 ? vertices : vertices / (contours - c);
    vertices -= n;
    const float cx = c == 0 ? 0.0f : r_.range(-0.4f, 0.4f) * radius;
    const float cy = c == 0 ? 0.0f : r_.range(-0.4f, 0.4f) * radius;
    const float scale = c == 0 ? 1.0f : r_.range(0.3f, 0.9f);
    const float start = r_.range(0.0f, 2.0f * kPi);
    for (int i = 0; i < n; ++i) {
      float x, y;
      if (star) {
        const float a = start + 2.0f * kPi * (static_cast<float>(i) + r_.range(0.0f, 0.8f)) / static_cast<float>(n);
        const float rr = radius * scale * r_.range(0.25f, 1.0f);
        x = cx + rr * std::cos(a);
        y = cy + rr * std::sin(a);
      } else {
        x = cx + radius * scale * r_.range(-1.0f, 1.0f);
        y = cy + radius * scale * r_.range(-1.0f, 1.0f);
      }
      d.add(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS, {x, y});
    }
    if (closed) d.close();
  }
  return d;
}

// Vertices on a grid: horizontal and vertical edges, edges along pixel
// borders and vertices on pixel corners once the matrix keeps the grid.
PathData Scene::gridPolygon(float radius, float grid) {
  PathData d;
  const int contours = r_.between(1, 3);
  const int cells = std::max(1, static_cast<int>(radius / grid));
  for (int c = 0; c < contours; ++c) {
    const int n = r_.between(3, 20);
    const bool manhattan = r_.percent(50);  // right angles only
    int gx = r_.between(-cells, cells), gy = r_.between(-cells, cells);
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        if (manhattan) {
          if (i % 2)
            gx = r_.between(-cells, cells);
          else
            gy = r_.between(-cells, cells);
        } else {
          gx = r_.between(-cells, cells);
          gy = r_.between(-cells, cells);
        }
      }
      d.add(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS, {static_cast<float>(gx) * grid, static_cast<float>(gy) * grid});
    }
    if (r_.percent(80)) d.close();
  }
  return d;
}

// Triangles joined at a centre vertex: every spoke meets there, and the
// shared edges run both ways.
PathData Scene::fan(float radius) {
  PathData d;
  const float cx = r_.range(-0.2f, 0.2f) * radius, cy = r_.range(-0.2f, 0.2f) * radius;
  const int blades = r_.between(2, 20);
  d.add(VG_MOVE_TO_ABS, {cx, cy});
  float a = r_.range(0.0f, 2.0f * kPi);
  for (int i = 0; i < blades; ++i) {
    const float a2 = a + r_.range(0.05f, 1.2f);
    d.add(VG_LINE_TO_ABS, {cx + radius * std::cos(a), cy + radius * std::sin(a)});
    d.add(VG_LINE_TO_ABS, {cx + radius * std::cos(a2), cy + radius * std::sin(a2)});
    d.add(VG_LINE_TO_ABS, {cx, cy});
    a = a2 + (r_.percent(30) ? 0.0f : r_.range(-0.5f, 1.0f));
  }
  if (r_.percent(70)) d.close();
  return d;
}

// Points on a circle joined to their opposite ones: every other edge goes
// through the centre, so many edges cross in one point.
PathData Scene::crossingStar(float radius) {
  PathData d;
  const int spokes = r_.between(2, 30);
  const bool regular = r_.percent(50);
  for (int i = 0; i < spokes; ++i) {
    const float a = regular ? kPi * static_cast<float>(i) / static_cast<float>(spokes) : r_.range(0.0f, 2.0f * kPi);
    const float x = radius * std::cos(a), y = radius * std::sin(a);
    d.add(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS, {x, y});
    d.add(VG_LINE_TO_ABS, {-x, -y});
  }
  d.close();
  return d;
}

// Segments of every kind, absolute and relative.
PathData Scene::curves(float radius, bool closed) {
  PathData d;
  const int contours = r_.percent(70) ? 1 : r_.between(2, 3);
  auto p = [&] { return r_.range(-radius, radius); };
  auto rel = [&] { return r_.range(-radius, radius) * 0.6f; };
  for (int c = 0; c < contours; ++c) {
    float x = p(), y = p();
    d.add(VG_MOVE_TO_ABS, {x, y});
    const int segments = r_.between(1, 8);
    for (int s = 0; s < segments; ++s) {
      const bool relative = r_.percent(30);
      // Relative segments are written as absolute ones when stored, so the
      // current point stays known; the command still says relative.
      const int kind = r_.below(12);
      float nx = relative ? x + rel() : p(), ny = relative ? y + rel() : p();
      const float ox = relative ? x : 0.0f, oy = relative ? y : 0.0f;
      switch (kind) {
        case 0:
          d.add(relative ? VG_LINE_TO_REL : VG_LINE_TO_ABS, {nx - ox, ny - oy});
          break;
        case 1:
          ny = y;
          d.add(relative ? VG_HLINE_TO_REL : VG_HLINE_TO_ABS, {nx - ox});
          break;
        case 2:
          nx = x;
          d.add(relative ? VG_VLINE_TO_REL : VG_VLINE_TO_ABS, {ny - oy});
          break;
        case 3: {
          const float cx = p(), cy = p();
          d.add(relative ? VG_QUAD_TO_REL : VG_QUAD_TO_ABS, {cx - ox, cy - oy, nx - ox, ny - oy});
          break;
        }
        case 4:
        case 5: {
          const float c1x = p(), c1y = p(), c2x = p(), c2y = p();
          d.add(relative ? VG_CUBIC_TO_REL : VG_CUBIC_TO_ABS,
                {c1x - ox, c1y - oy, c2x - ox, c2y - oy, nx - ox, ny - oy});
          break;
        }
        case 6:
          d.add(relative ? VG_SQUAD_TO_REL : VG_SQUAD_TO_ABS, {nx - ox, ny - oy});
          break;
        case 7: {
          const float c2x = p(), c2y = p();
          d.add(relative ? VG_SCUBIC_TO_REL : VG_SCUBIC_TO_ABS, {c2x - ox, c2y - oy, nx - ox, ny - oy});
          break;
        }
        default: {
          static const int kArcs[4][2] = {{VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_REL},
                                          {VG_SCWARC_TO_ABS, VG_SCWARC_TO_REL},
                                          {VG_LCCWARC_TO_ABS, VG_LCCWARC_TO_REL},
                                          {VG_LCWARC_TO_ABS, VG_LCWARC_TO_REL}};
          const float rh = r_.range(0.1f, 1.0f) * radius, rv = r_.range(0.1f, 1.0f) * radius;
          const float rotation = r_.percent(40) ? 0.0f : r_.range(-180.0f, 180.0f);
          d.add(kArcs[kind - 8][relative ? 1 : 0], {rh, rv, rotation, nx - ox, ny - oy});
          break;
        }
      }
      x = nx;
      y = ny;
    }
    if (closed) d.close();
  }
  return d;
}

PathData Scene::ellipse(float rx, float ry) {
  PathData d;
  d.add(VG_MOVE_TO_ABS, {rx, 0});
  d.add(VG_SCCWARC_TO_ABS, {rx, ry, 0, -rx, 0});
  d.add(VG_SCCWARC_TO_ABS, {rx, ry, 0, rx, 0});
  d.close();
  return d;
}

PathData Scene::roundedRect(float w, float h, float rx, float ry) {
  PathData d;
  const float x0 = -w / 2, y0 = -h / 2, x1 = w / 2, y1 = h / 2;
  d.add(VG_MOVE_TO_ABS, {x0 + rx, y0});
  d.add(VG_HLINE_TO_ABS, {x1 - rx});
  d.add(VG_SCCWARC_TO_ABS, {rx, ry, 0, x1, y0 + ry});
  d.add(VG_VLINE_TO_ABS, {y1 - ry});
  d.add(VG_SCCWARC_TO_ABS, {rx, ry, 0, x1 - rx, y1});
  d.add(VG_HLINE_TO_ABS, {x0 + rx});
  d.add(VG_SCCWARC_TO_ABS, {rx, ry, 0, x0, y1 - ry});
  d.add(VG_VLINE_TO_ABS, {y0 + ry});
  d.add(VG_SCCWARC_TO_ABS, {rx, ry, 0, x0 + rx, y0});
  d.close();
  return d;
}

PathData Scene::randomShape(float radius) {
  const int kind = r_.below(100);
  if (kind < 40) {
    const int vertices = r_.between(3, 62);
    const int contours = vertices < 6 ? 1 : r_.between(1, std::min(3, vertices / 3));
    return polygon(radius, vertices, contours, r_.percent(85));
  }
  if (kind < 52) return fan(radius);
  if (kind < 60) return crossingStar(radius);
  if (kind < 86) return curves(radius, r_.percent(60));
  if (kind < 93) return ellipse(radius * r_.range(0.2f, 1.0f), radius * r_.range(0.2f, 1.0f));
  const float w = radius * r_.range(0.4f, 2.0f), h = radius * r_.range(0.4f, 2.0f);
  return roundedRect(w, h, w * r_.range(0.0f, 0.5f), h * r_.range(0.0f, 0.5f));
}

PathData Scene::randomGridShape(float radius) {
  static const float kGrids[] = {1.0f, 1.0f, 0.5f, 0.25f, 2.0f, 1.0f / 32.0f};
  return gridPolygon(radius, r_.pickFrom(kGrids));
}

// Places a shape of `userRadius` so that it spans about `deviceRadius`
// pixels, somewhere on (or partly off) the surface. Gridded shapes get
// matrices that keep their grid: whole-pixel translations, quarter turns
// and whole or half scales.
void Scene::randomPathMatrix(float deviceRadius, float userRadius, bool gridded) {
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();
  const float scale = deviceRadius / userRadius;
  if (gridded) {
    vgTranslate(static_cast<float>(r_.between(0, width_)), static_cast<float>(r_.between(0, height_)));
    vgRotate(90.0f * static_cast<float>(r_.below(4)));
    static const float kScales[] = {1.0f, 1.0f, 2.0f, 0.5f, 3.0f, -1.0f};
    vgScale(r_.pickFrom(kScales), r_.pickFrom(kScales));
    return;
  }
  vgTranslate(r_.range(-0.1f, 1.1f) * static_cast<float>(width_), r_.range(-0.1f, 1.1f) * static_cast<float>(height_));
  if (r_.percent(70)) vgRotate(r_.percent(15) ? 45.0f * static_cast<float>(r_.below(8)) : r_.range(-180.0f, 180.0f));
  const float sx = scale * (r_.percent(60) ? 1.0f : r_.range(0.5f, 1.5f));
  const float sy = r_.percent(50) ? sx : scale * r_.range(0.5f, 1.5f);
  vgScale(r_.percent(10) ? -sx : sx, sy);
  if (r_.percent(10)) vgShear(r_.range(-0.6f, 0.6f), r_.range(-0.3f, 0.3f));
}

// Widths and dashes are in user units: `unitsPerPixel` turns the pixel sizes
// aimed at (widths 0.1 to 20, thin ones often) into them.
void Scene::randomStroke(float unitsPerPixel) {
  const float device = r_.percent(40) ? r_.range(0.1f, 2.0f) : r_.range(0.1f, 20.0f);
  vgSetf(VG_STROKE_LINE_WIDTH, device * unitsPerPixel);
  vgSeti(VG_STROKE_JOIN_STYLE, r_.pickFrom(kJoins));
  static const float kLimits[] = {1.0f, 1.5f, 2.0f, 4.0f, 10.0f, 0.5f, 100.0f};
  vgSetf(VG_STROKE_MITER_LIMIT, r_.percent(70) ? r_.pickFrom(kLimits) : r_.range(1.0f, 12.0f));
  if (r_.percent(75)) {
    vgSeti(VG_STROKE_CAP_STYLE, r_.pickFrom(kCaps));
  } else {
    vgSeti(VG_STROKE_START_CAP_STYLE_BRL, r_.pickFrom(kCaps));
    vgSeti(VG_STROKE_END_CAP_STYLE_BRL, r_.pickFrom(kCaps));
  }
  if (r_.percent(30)) {
    std::vector<VGfloat> dashes(static_cast<size_t>(r_.between(1, 8)));
    for (VGfloat& v : dashes) v = (r_.percent(10) ? 0.0f : r_.range(0.5f, 15.0f)) * unitsPerPixel;
    vgSetfv(VG_STROKE_DASH_PATTERN, static_cast<VGint>(dashes.size()), dashes.data());
    vgSetf(VG_STROKE_DASH_PHASE, r_.range(-20.0f, 20.0f) * unitsPerPixel);
    vgSeti(VG_STROKE_DASH_PHASE_RESET, r_.percent(50) ? VG_TRUE : VG_FALSE);
  } else {
    vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
  }
}

void Scene::randomPaintMatrix(VGMatrixMode mode, float userRadius) {
  vgSeti(VG_MATRIX_MODE, mode);
  vgLoadIdentity();
  if (r_.percent(75)) return;
  vgTranslate(r_.range(-0.5f, 0.5f) * userRadius, r_.range(-0.5f, 0.5f) * userRadius);
  vgRotate(r_.range(-180.0f, 180.0f));
  vgScale(r_.range(0.3f, 2.0f), r_.range(0.3f, 2.0f));
}

// Colours (often translucent) and gradients whose geometry lies around the
// shape, in user space.
VGPaint Scene::randomPaint(float userRadius) {
  VGPaint paint = vgCreatePaint();
  const int kind = r_.below(100);
  if (kind < 60) {
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
    if (r_.percent(50)) {
      const VGfloat color[4] = {r_.unit(), r_.unit(), r_.unit(), r_.percent(40) ? 1.0f : r_.range(0.1f, 1.0f)};
      vgSetParameterfv(paint, VG_PAINT_COLOR, 4, color);
    } else {
      const uint32_t alpha = r_.percent(40) ? 0xFFu : static_cast<uint32_t>(r_.between(20, 255));
      vgSetColor(paint, (static_cast<uint32_t>(r_.next() >> 40) << 8) | alpha);
    }
    return paint;
  }
  auto coord = [&] { return r_.range(-1.2f, 1.2f) * userRadius; };
  if (kind < 78) {
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
    VGfloat line[4] = {coord(), coord(), coord(), coord()};
    if (r_.percent(3)) {  // degenerate: both points the same
      line[2] = line[0];
      line[3] = line[1];
    }
    vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
  } else if (kind < 93) {
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_RADIAL_GRADIENT);
    const float radius = r_.range(0.05f, 1.5f) * userRadius;
    const float cx = coord(), cy = coord();
    // The focus inside the circle mostly, on or past it now and then.
    const float fa = r_.range(0.0f, 2.0f * kPi),
                fr = radius * (r_.percent(85) ? r_.range(0.0f, 0.95f) : r_.range(0.95f, 1.5f));
    const VGfloat radial[5] = {cx, cy, cx + fr * std::cos(fa), cy + fr * std::sin(fa), radius};
    vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, radial);
  } else {
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_CONICAL_GRADIENT_BRL);
    const VGfloat conical[5] = {coord(), coord(), coord(), coord(), static_cast<float>(r_.between(1, 4))};
    vgSetParameterfv(paint, VG_PAINT_CONICAL_GRADIENT_BRL, 5, conical);
  }
  vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, r_.pickFrom(kSpreads));
  vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, r_.percent(50) ? VG_TRUE : VG_FALSE);
  if (r_.percent(20))
    vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
  // Two to six stops in increasing order; sometimes not starting at 0 or
  // ending at 1, sometimes two at one offset (a hard edge).
  const int count = r_.between(2, 6);
  std::vector<VGfloat> stops;
  float offset = r_.percent(70) ? 0.0f : r_.range(0.0f, 0.4f);
  for (int i = 0; i < count; ++i) {
    stops.insert(stops.end(), {offset, r_.unit(), r_.unit(), r_.unit(), r_.percent(50) ? 1.0f : r_.unit()});
    if (i + 2 == count && r_.percent(70)) {
      offset = 1.0f;
    } else if (!r_.percent(10)) {
      offset = std::min(1.0f, offset + r_.range(0.0f, 1.0f - offset));
    }
  }
  vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(stops.size()), stops.data());
  return paint;
}

void Scene::randomBlend() {
  const int choice = r_.below(100);
  if (choice < 35) {
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  } else if (choice < 85) {
    vgSeti(VG_BLEND_MODE, r_.pickFrom(kBlendModes));
  } else {
    vgSeti(VG_FILL_BLEND_MODE_BRL, r_.pickFrom(kBlendModes));
    vgSeti(VG_STROKE_BLEND_MODE_BRL, r_.pickFrom(kBlendModes));
  }
}

void Scene::randomScissors() {
  if (!r_.percent(20)) {
    vgSeti(VG_SCISSORING, VG_FALSE);
    return;
  }
  // Large rectangles mostly, so that the draws keep something; now and then
  // an empty one.
  std::vector<VGint> rects;
  for (int i = 0, n = r_.between(1, 4); i < n; ++i) {
    const int w = r_.percent(5) ? 0 : r_.between(width_ / 4, width_ + 10);
    const int h = r_.percent(5) ? 0 : r_.between(height_ / 4, height_ + 10);
    rects.insert(rects.end(), {r_.between(-10, width_ - w / 2), r_.between(-10, height_ - h / 2), w, h});
  }
  vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(rects.size()), rects.data());
  vgSeti(VG_SCISSORING, VG_TRUE);
}

void Scene::randomColorTransform() {
  if (!r_.percent(8)) {
    vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
    return;
  }
  VGfloat values[8];
  for (int i = 0; i < 4; ++i) values[i] = r_.range(0.3f, 1.6f);
  for (int i = 4; i < 8; ++i) values[i] = r_.range(-0.3f, 0.3f);
  vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, values);
  vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
}

// One or two large shapes around one point: the draws that clip to them
// keep something.
void Scene::pushClipPaths() {
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);
  vgLoadIdentity();
  const int count = r_.between(1, 2);
  const float cx = r_.range(0.3f, 0.7f) * static_cast<float>(width_);
  const float cy = r_.range(0.3f, 0.7f) * static_cast<float>(height_);
  for (int i = 0; i < count; ++i) {
    const float radius = 100.0f;
    const int kind = r_.below(100);
    const bool gridded = kind >= 85;
    PathData shape = kind < 50 ? ellipse(radius * r_.range(0.5f, 1.0f), radius * r_.range(0.5f, 1.0f))
                     : gridded ? randomGridShape(radius)
                               : randomShape(radius);
    vgLoadIdentity();
    vgTranslate(cx + r_.range(-0.1f, 0.1f) * static_cast<float>(width_),
                cy + r_.range(-0.1f, 0.1f) * static_cast<float>(height_));
    if (!gridded) vgRotate(r_.range(-180.0f, 180.0f));
    const float s = r_.range(0.35f, 0.8f) * static_cast<float>(std::max(width_, height_)) / radius;
    vgScale(s, s * (gridded ? 1.0f : r_.range(0.6f, 1.4f)));
    vgSeti(VG_CLIP_FILL_RULE_BRL, r_.pickFrom(kFillRules));
    VGPath path = makePath(shape, Storage{});
    vgClipPathPushZN(path);
    vgDestroyPath(path);  // the stack keeps what it needs
  }
  vgLoadIdentity();
  hasClipPaths_ = true;
}

void Scene::draw(VGPath path, VGbitfield modes) {
  if (!stats_) {
    vgDrawPath(path, modes);
    return;
  }
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  const uint32_t* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  before_.assign(pixels, pixels + count);
  vgDrawPath(path, modes);
  const bool visible = std::memcmp(before_.data(), pixels, count * sizeof(uint32_t)) != 0;
  ++(inRun_ ? stats_->runDraws : stats_->draws);
  if (visible) {
    ++(inRun_ ? stats_->visibleRunDraws : stats_->visibleDraws);
    sceneVisible_ = true;
  }
}

VGbitfield Scene::randomPaintModes() {
  const int m = r_.below(100);
  return m < 50 ? VG_FILL_PATH : m < 75 ? VG_STROKE_PATH : VG_FILL_PATH | VG_STROKE_PATH;
}

void Scene::drawRandomPath() {
  const float deviceRadius =
      r_.percent(20) ? r_.range(2.0f, 12.0f) : r_.range(8.0f, 0.6f * static_cast<float>(std::max(width_, height_)));
  // User units of several magnitudes, so the matrix scales up and down.
  static const float kUserRadii[] = {1.0f, 10.0f, 40.0f, 100.0f, 1000.0f};
  // Grid shapes are sized in pixels: their matrix keeps the grid.
  const bool gridded = r_.percent(15);
  const float userRadius = gridded ? deviceRadius : r_.pickFrom(kUserRadii);
  PathData shape = gridded ? randomGridShape(deviceRadius) : randomShape(userRadius);
  Storage storage;
  if (gridded && r_.percent(50)) {
    storage = {VG_PATH_DATATYPE_S_16, 1.0f / 32.0f, 0.0f};
  } else if (!gridded && r_.percent(10)) {
    storage = {VG_PATH_DATATYPE_S_32, userRadius / 65536.0f, 0.0f};
  }
  VGPath path = makePath(shape, storage);

  vgSeti(VG_RENDERING_QUALITY, r_.pickFrom(kQualities));
  vgSeti(VG_FILL_RULE, r_.pickFrom(kFillRules));
  randomBlend();
  randomStroke(gridded ? 1.0f : userRadius / deviceRadius);
  randomScissors();
  randomColorTransform();
  vgSeti(VG_CLIPPING_BRL, hasClipPaths_ && r_.percent(80) ? VG_TRUE : VG_FALSE);
  const float paintRadius = userRadius;
  VGPaint fill = randomPaint(paintRadius);
  VGPaint stroke = randomPaint(paintRadius);
  vgSetPaint(fill, VG_FILL_PATH);
  vgSetPaint(stroke, VG_STROKE_PATH);
  randomPaintMatrix(VG_MATRIX_FILL_PAINT_TO_USER, paintRadius);
  randomPaintMatrix(VG_MATRIX_STROKE_PAINT_TO_USER, paintRadius);
  randomPathMatrix(deviceRadius, userRadius, gridded);
  draw(path, randomPaintModes());
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
  vgDestroyPaint(fill);
  vgDestroyPaint(stroke);
  vgDestroyPath(path);
}

// One small, detailed path drawn many times at one rotation and scale,
// moved by small steps: whole pixels, 1/32 of a pixel across, and now and
// then a step the cache refuses. The path's box stays clear of the surface
// edges and clipping stays off, so the fill cache takes it: a path waits
// (box area / (points + 1) + 1) draws before it is built, then replays.
void Scene::drawCachedRun() {
  const float deviceRadius = r_.range(3.0f, 14.0f);
  const float userRadius = 40.0f;
  PathData shape;
  const int kind = r_.below(4);
  if (kind == 0) {
    shape = polygon(userRadius, r_.between(24, 62), r_.between(1, 3), true);
  } else if (kind == 1) {
    shape = ellipse(userRadius * r_.range(0.5f, 1.0f), userRadius * r_.range(0.5f, 1.0f));
  } else if (kind == 2) {
    shape = curves(userRadius, true);
  } else {
    shape = fan(userRadius);
  }
  VGPath path = makePath(shape, Storage{});

  const float box = 2.0f * deviceRadius * 1.5f + 4.0f;  // generous: rotations, shears and curve bulges
  const int drawsToBuild = static_cast<int>(box * box) / (shape.vertices + 1) + 1;
  const int draws = std::min(40, drawsToBuild + r_.between(2, 6));
  const float margin = deviceRadius * 1.5f + 12.0f;  // the largest step below is 6 pixels
  if (static_cast<float>(width_) < 2 * margin + 1 || static_cast<float>(height_) < 2 * margin + 1) {
    vgDestroyPath(path);
    return;
  }
  const float baseX = std::floor(r_.range(margin, static_cast<float>(width_) - margin));
  const float baseY = std::floor(r_.range(margin, static_cast<float>(height_) - margin));
  const float subX = static_cast<float>(r_.below(32)) / 32.0f, subY = static_cast<float>(r_.below(32)) / 32.0f;
  const float rotation = r_.percent(60) ? r_.range(-180.0f, 180.0f) : 0.0f;
  const float scale = deviceRadius / userRadius;
  const float sy = r_.percent(70) ? scale : scale * r_.range(0.6f, 1.4f);

  vgSeti(VG_RENDERING_QUALITY, r_.pickFrom(kQualities));
  VGint fillRule = r_.pickFrom(kFillRules);
  vgSeti(VG_FILL_RULE, fillRule);
  vgSeti(VG_BLEND_MODE, r_.percent(60) ? VG_BLEND_SRC_OVER : r_.pickFrom(kBlendModes));
  vgSeti(VG_CLIPPING_BRL, VG_FALSE);
  vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
  const int scissorKind = r_.below(100);
  if (scissorKind < 70) {
    vgSeti(VG_SCISSORING, VG_FALSE);
  } else {
    // One rectangle holding every position (the cache replays inside it),
    // or one cutting through them (it fills normally).
    const int reach = static_cast<int>(margin) + 2;
    const int cut = scissorKind < 85 ? 0 : r_.between(1, reach);
    const VGint rect[4] = {static_cast<VGint>(baseX) - reach + cut, static_cast<VGint>(baseY) - reach, 2 * reach - cut,
                           2 * reach};
    vgSetiv(VG_SCISSOR_RECTS, 4, rect);
    vgSeti(VG_SCISSORING, VG_TRUE);
  }
  randomStroke(userRadius / deviceRadius);
  VGPaint fill = randomPaint(userRadius);
  VGPaint stroke = randomPaint(userRadius);
  vgSetPaint(fill, VG_FILL_PATH);
  vgSetPaint(stroke, VG_STROKE_PATH);
  randomPaintMatrix(VG_MATRIX_FILL_PAINT_TO_USER, userRadius);
  randomPaintMatrix(VG_MATRIX_STROKE_PAINT_TO_USER, userRadius);
  const bool alsoStroke = r_.percent(15);
  const bool recolour = r_.percent(30);

  for (int i = 0; i < draws; ++i) {
    float dx = 0.0f, dy = 0.0f;
    const int step = r_.below(100);
    if (i > 0 && step < 55) {
      dx = static_cast<float>(r_.between(-6, 6));
      dy = static_cast<float>(r_.between(-6, 6));
    } else if (i > 0 && step < 80) {
      dx = static_cast<float>(r_.between(-6 * 32, 6 * 32)) / 32.0f;
      dy = static_cast<float>(r_.between(-6, 6));
    } else if (i > 0 && step < 88) {
      dx = static_cast<float>(r_.between(-6, 6));
      dy = static_cast<float>(r_.between(-12, 12)) / 2.0f;  // half pixels: FASTER replays, the others refuse
    } else if (i > 0 && step < 92) {
      dx = r_.range(-6.0f, 6.0f);
      dy = r_.range(-6.0f, 6.0f);
    }
    if (recolour && r_.percent(40)) {
      const VGfloat color[4] = {r_.unit(), r_.unit(), r_.unit(), r_.range(0.2f, 1.0f)};
      vgSetParameteri(fill, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
      vgSetParameterfv(fill, VG_PAINT_COLOR, 4, color);
    }
    if (r_.percent(3)) {  // a new key: the countdown starts over, the old build stays
      fillRule = fillRule == VG_EVEN_ODD ? VG_NON_ZERO : VG_EVEN_ODD;
      vgSeti(VG_FILL_RULE, fillRule);
    }
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    vgLoadIdentity();
    vgTranslate(baseX + subX + dx, baseY + subY + dy);
    vgRotate(rotation);
    vgScale(scale, sy);
    inRun_ = true;
    draw(path, alsoStroke ? VG_FILL_PATH | VG_STROKE_PATH : VG_FILL_PATH);
  }
  inRun_ = false;
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
  vgDestroyPaint(fill);
  vgDestroyPaint(stroke);
  vgDestroyPath(path);
}

uint64_t Scene::run() {
  width_ = r_.between(64, 300);
  height_ = r_.between(64, 300);
  const VGboolean linear = r_.percent(50) ? VG_TRUE : VG_FALSE;
  const VGboolean premultiplied = r_.percent(50) ? VG_TRUE : VG_FALSE;
  uint64_t h = kFnvOffset;
  h = fnvWord(h, static_cast<uint32_t>(width_));
  h = fnvWord(h, static_cast<uint32_t>(height_));
  if (vgInitContextZN(width_, height_, linear, premultiplied) != VG_TRUE) return fnvWord(h, 0xDEADu);

  randomClear(true);
  if (r_.percent(25)) pushClipPaths();
  const int paths = r_.between(1, 6);
  for (int i = 0; i < paths; ++i) {
    if (r_.percent(15)) randomClear(false);  // under whatever scissoring the last path left
    if (r_.percent(25)) {
      drawCachedRun();
    } else {
      drawRandomPath();
    }
  }
  if (r_.percent(10)) randomClear(false);

  const uint32_t* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  if (pixels) {
    h = fnvWords(h, pixels, count);
  } else {
    h = fnvWord(h, 0xBADu);
  }
  const VGErrorCode error = vgGetError();
  h = fnvWord(h, static_cast<uint32_t>(error));
  if (stats_) {
    if (sceneVisible_) ++stats_->visibleScenes;
    if (error != VG_NO_ERROR) ++stats_->errorScenes;
  }
  if (options_.ppm && pixels) {
    if (FILE* f = std::fopen(options_.ppm, "wb")) {
      std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", width_, height_);
      for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        const unsigned char rgba[4] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                       static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 24)};
        std::fwrite(rgba, 1, 4, f);
      }
      std::fclose(f);
    }
  }
  if (hasClipPaths_) vgClipPathClearZN();
  vgDestroyContextZN();
  return h;
}

bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(a, "--scenes") == 0 && hasValue) {
      o->scenes = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--seed") == 0 && hasValue) {
      o->seed = std::strtoull(argv[++i], nullptr, 0);
    } else if (std::strcmp(a, "--only") == 0 && hasValue) {
      o->only = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--ppm") == 0 && hasValue) {
      o->ppm = argv[++i];
    } else if (std::strcmp(a, "--stats") == 0) {
      o->stats = true;
    } else {
      return false;
    }
  }
  return o->scenes >= 0 && (o->ppm == nullptr || o->only >= 0);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--scenes N] [--seed S] [--only N [--ppm FILE]] [--stats]\n"
                 "  prints one digest of the surface pixels per scene, then one of them all\n",
                 argv[0]);
    return 2;
  }
  Stats stats;
  Stats* statsPtr = options.stats ? &stats : nullptr;
  const int first = options.only >= 0 ? options.only : 0;
  const int last = options.only >= 0 ? options.only + 1 : options.scenes;
  uint64_t all = kFnvOffset;
  for (int n = first; n < last; ++n) {
    Random random(splitMix64(options.seed ^ (static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull)));
    Scene scene(random, options, statsPtr);
    const uint64_t digest = scene.run();
    std::printf("scene %d: %016llx\n", n, static_cast<unsigned long long>(digest));
    all = fnvWord(fnvWord(all, static_cast<uint32_t>(digest)), static_cast<uint32_t>(digest >> 32));
    if (statsPtr) stats.digests.insert(digest);
  }
  std::printf("all %d scenes: %016llx\n", last - first, static_cast<unsigned long long>(all));
  if (statsPtr) {
    std::fprintf(stderr,
                 "scenes %d: %d with a draw that changed pixels, %d with errors, %zu distinct digests\n"
                 "single draws %ld, %ld of them changed pixels; draws in runs of one path %ld, %ld changed pixels\n",
                 last - first, stats.visibleScenes, stats.errorScenes, stats.digests.size(), stats.draws,
                 stats.visibleDraws, stats.runDraws, stats.visibleRunDraws);
  }
  return 0;
}
