// Mask benchmark: the alpha-mask operations on a 512x512 premultiplied
// surface with a mask plane, rendering quality BETTER, timed with Google
// Benchmark.
//   zentrova_mask_bench [--benchmark_filter=...]
// The combine scenes: vgMask of SET, UNION, INTERSECT and SUBTRACT over the
// whole surface from a 512x512 VG_A_8 mask layer and from a 512x512
// VG_sRGBA_8888 image, each held against the floor: a plain per-byte loop
// of the benchmark's own over a 512x512 byte array doing the same
// arithmetic (for the image, reading the alpha byte of 32-bit words),
// compiled with the benchmark's flags as any plain loop is.
// The render scenes: vgRenderToMask of a circle of radius 200 (four cubic
// segments), a 40-vertex star and the circle stroked 4 wide, for each of
// the four operations, held against cairo drawing the same path into a
// CAIRO_FORMAT_A8 512x512 surface with the operator of the same arithmetic:
// SOURCE (set), OVER (union), IN (intersect), DEST_OUT (subtract), cairo
// drawing its circle with cairo_arc, antialias default. (cairo's SOURCE
// leaves the bytes outside the shape alone where SET zeroes them, and
// cairo's IN clears them as INTERSECT does.)
//
// Every timed operation starts from the same random mask: before each one
// the mask is set back (through vgMask SET from a layer, and a plain copy
// for the floor and cairo) outside the timing, and the operation alone is
// timed (manual timing), so that no operation works on a mask its earlier
// runs have saturated or emptied. Each scene is timed kRepetitions times
// and the best time counts.
//
// Before the runs each scene is done once by both sides and the masks are
// compared: a combine scene byte by byte with its floor (the same
// arithmetic: they should agree exactly), a render scene by the means of
// 32x32 blocks with cairo (antialiasing differs at the edges). Zentrova's
// mask is read back through a masked opaque white SRC fill over
// transparent black, whose pixel bytes equal the mask bytes. After the runs
// a table gives each scene's time, its peer's, the ratio (Zentrova / peer,
// below 1 means Zentrova is faster) and the check, then the largest combine
// ratios against their targets and the geometric mean of the render ratios.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

namespace {

constexpr int kSize = 512;
constexpr size_t kPixels = static_cast<size_t>(kSize) * kSize;
constexpr int kRepetitions = 10;
constexpr double kMinTime = 0.1;  // seconds of timed operations per repetition
constexpr double kPi = 3.14159265358979323846;
// Control-point distance of a cubic that approximates a quarter circle.
constexpr double kQuarterArcKappa = 0.5522847498307936;

// The shapes, in VG device space (y up); cairo gets them mirrored about
// the middle of the surface, so both masks have the same rows.
constexpr double kCentre = 256;
constexpr double kCircleRadius = 200;
constexpr int kStarVertices = 40;
constexpr double kStarOuterRadius = 230;
constexpr double kStarInnerRadius = 110;
constexpr double kStrokeWidth = 4;

// The targets the table is read against.
constexpr double kLayerTarget = 1.25;  // vgMask from a VG_A_8 layer / its floor
constexpr double kImageTarget = 1.5;   // vgMask from a 32-bit image / its floor
constexpr double kRenderGeomeanTarget = 0.7;
constexpr double kRenderSceneTarget = 1.5;
// The render check: the largest difference of 32x32 block means, in levels,
// that still counts as the same mask. Differences of antialiasing at the
// edges stay far below it; a shape missing, moved by a pixel row or drawn
// with the wrong operation lies far above it.
constexpr int kBlock = 32;
constexpr double kRenderAgreeLimit = 4.0;
// The combine check: the floor does the same arithmetic, byte for byte.
constexpr int kCombineAgreeLimit = 0;

std::vector<uint8_t> randomBytes(uint64_t seed) {
  bench::Random rng{seed};
  std::vector<uint8_t> bytes(kPixels);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next() >> 56);
  return bytes;
}

// VG_sRGBA_8888 words: red in the top byte, alpha in the low byte; the
// colour channels random as well.
std::vector<uint32_t> randomWords(uint64_t seed) {
  bench::Random rng{seed};
  std::vector<uint32_t> words(kPixels);
  for (uint32_t& w : words) w = static_cast<uint32_t>(rng.next() >> 32);
  return words;
}

// Rows reversed: the arrays here keep the top row first, as the mask plane
// and cairo do; VG images take the bottom row first.
template <class T>
std::vector<T> rowsReversed(const std::vector<T>& rows) {
  std::vector<T> out(rows.size());
  for (int y = 0; y < kSize; ++y)
    std::memcpy(out.data() + static_cast<size_t>(kSize - 1 - y) * kSize, rows.data() + static_cast<size_t>(y) * kSize,
                static_cast<size_t>(kSize) * sizeof(T));
  return out;
}

// --- The floor --------------------------------------------------------------

enum Operation { kSet, kUnion, kIntersect, kSubtract, kOperationCount };

constexpr const char* kOperationNames[kOperationCount] = {"set", "union", "intersect", "subtract"};
constexpr VGMaskOperation kVgOperations[kOperationCount] = {VG_SET_MASK, VG_UNION_MASK, VG_INTERSECT_MASK,
                                                            VG_SUBTRACT_MASK};
constexpr cairo_operator_t kCairoOperators[kOperationCount] = {CAIRO_OPERATOR_SOURCE, CAIRO_OPERATOR_OVER,
                                                               CAIRO_OPERATOR_IN, CAIRO_OPERATOR_DEST_OUT};

inline uint32_t div255(uint32_t t) { return (t + ((t + 128) >> 8) + 128) >> 8; }

inline uint32_t sourceValue(uint8_t s) { return s; }
inline uint32_t sourceValue(uint32_t word) { return word & 0xFFu; }  // the alpha byte

// m and s combined as the operation says, byte by byte.
template <int kOp, class Source>
void floorCombine(uint8_t* mask, const Source* source, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t m = mask[i], s = sourceValue(source[i]);
    uint32_t r;
    if constexpr (kOp == kSet) {
      r = s;
    } else if constexpr (kOp == kUnion) {
      r = 255 - div255((255 - m) * (255 - s));
    } else if constexpr (kOp == kIntersect) {
      r = div255(m * s);
    } else {
      r = div255(m * (255 - s));
    }
    mask[i] = static_cast<uint8_t>(r);
  }
}

template <class Source>
void floorApply(int operation, uint8_t* mask, const Source* source) {
  switch (operation) {
    case kSet:
      floorCombine<kSet>(mask, source, kPixels);
      break;
    case kUnion:
      floorCombine<kUnion>(mask, source, kPixels);
      break;
    case kIntersect:
      floorCombine<kIntersect>(mask, source, kPixels);
      break;
    default:
      floorCombine<kSubtract>(mask, source, kPixels);
      break;
  }
}

// --- Scenes -----------------------------------------------------------------

enum class Kind { kLayer, kImage, kCircle, kStar, kStroke };

constexpr const char* kKindNames[] = {"mask/layer_a8", "mask/image_rgba8888", "render/circle", "render/star40",
                                      "render/stroke4"};
constexpr int kKindCount = static_cast<int>(sizeof(kKindNames) / sizeof(kKindNames[0]));

bool kindIsRender(Kind kind) { return kind != Kind::kLayer && kind != Kind::kImage; }

struct Scene {
  std::string name;
  Kind kind;
  int operation;
  double check = -1;  // combine: largest byte difference; render: largest block-mean difference
  bool drawn = true;  // render: Zentrova's mask changed at all
};

struct World {
  std::vector<uint8_t> initialMask;  // top row first, for every scene
  std::vector<uint8_t> layerBytes;   // the layer's values, top row first
  std::vector<uint32_t> imageWords;  // the image's words, top row first
  std::vector<uint8_t> floorMask;    // the floor's mask plane
  VGMaskLayer initialLayer = VG_INVALID_HANDLE;
  VGMaskLayer sourceLayer = VG_INVALID_HANDLE;
  VGImage sourceImage = VG_INVALID_HANDLE;
  VGPath circle = VG_INVALID_HANDLE;
  VGPath star = VG_INVALID_HANDLE;
  VGPath readRect = VG_INVALID_HANDLE;
  VGPaint white = VG_INVALID_HANDLE;
  cairo_surface_t* cairoSurface = nullptr;
  cairo_t* cairo = nullptr;
  cairo_path_t* cairoCircle = nullptr;
  cairo_path_t* cairoStar = nullptr;
  std::vector<Scene> scenes;
};

World g_world;

// The circle as four cubics, counter-clockwise from (centre + r, centre).
VGPath vgCircleCreate() {
  const double c = kCentre, r = kCircleRadius, k = kQuarterArcKappa * kCircleRadius;
  const VGubyte commands[6] = {VG_MOVE_TO_ABS,  VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS,
                               VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH};
  const double coords[26] = {c + r, c,                                  //
                             c + r, c + k, c + k, c + r, c,     c + r,  //
                             c - k, c + r, c - r, c + k, c - r, c,      //
                             c - r, c - k, c - k, c - r, c,     c - r,  //
                             c + k, c - r, c + r, c - k, c + r, c};
  VGfloat floats[26];
  for (int i = 0; i < 26; ++i) floats[i] = static_cast<VGfloat>(coords[i]);
  VGPath path = bench::vgPathCreateF();
  vgAppendPathData(path, 6, commands, floats);
  return path;
}

// The star's vertices, VG device space: outer and inner radius in turn,
// the first outer one straight up.
std::vector<double> starPoints() {
  std::vector<double> xy;
  for (int i = 0; i < kStarVertices; ++i) {
    const double angle = kPi / 2 + 2 * kPi * i / kStarVertices;
    const double radius = i % 2 ? kStarInnerRadius : kStarOuterRadius;
    xy.push_back(kCentre + radius * std::cos(angle));
    xy.push_back(kCentre + radius * std::sin(angle));
  }
  return xy;
}

VGPath vgStarCreate() {
  const std::vector<double> xy = starPoints();
  std::vector<VGubyte> commands(kStarVertices, VG_LINE_TO_ABS);
  commands[0] = VG_MOVE_TO_ABS;
  commands.push_back(VG_CLOSE_PATH);
  std::vector<VGfloat> floats(xy.begin(), xy.end());
  VGPath path = bench::vgPathCreateF();
  vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), floats.data());
  return path;
}

cairo_path_t* cairoCircleCreate(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_arc(cr, kCentre, kSize - kCentre, kCircleRadius, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  return path;
}

cairo_path_t* cairoStarCreate(cairo_t* cr) {
  const std::vector<double> xy = starPoints();
  cairo_new_path(cr);
  for (size_t i = 0; i < xy.size(); i += 2) cairo_line_to(cr, xy[i], kSize - xy[i + 1]);
  cairo_close_path(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_new_path(cr);
  return path;
}

// A VG_A_8 image of the bytes (top row first); null on failure.
VGImage vgA8ImageCreate(const std::vector<uint8_t>& topFirst) {
  VGImage image = vgCreateImage(VG_A_8, kSize, kSize, VG_IMAGE_QUALITY_NONANTIALIASED);
  if (image == VG_INVALID_HANDLE) return image;
  const std::vector<uint8_t> bottomFirst = rowsReversed(topFirst);
  vgImageSubData(image, bottomFirst.data(), kSize, VG_A_8, 0, 0, kSize, kSize);
  return image;
}

// A mask layer holding the bytes (top row first): set into the mask
// through an image, then copied out.
VGMaskLayer vgLayerCreate(const std::vector<uint8_t>& topFirst) {
  VGMaskLayer layer = vgCreateMaskLayer(kSize, kSize);
  VGImage image = vgA8ImageCreate(topFirst);
  if (layer == VG_INVALID_HANDLE || image == VG_INVALID_HANDLE) {
    if (image != VG_INVALID_HANDLE) vgDestroyImage(image);
    return layer;
  }
  vgMask(image, VG_SET_MASK, 0, 0, kSize, kSize);
  vgCopyMask(layer, 0, 0, 0, 0, kSize, kSize);
  vgDestroyImage(image);
  return layer;
}

void scenesBuild() {
  for (int kind = 0; kind < kKindCount; ++kind) {
    for (int op = 0; op < kOperationCount; ++op) {
      Scene s;
      s.kind = static_cast<Kind>(kind);
      s.operation = op;
      s.name = std::string(kKindNames[kind]) + "/" + kOperationNames[op];
      g_world.scenes.push_back(s);
    }
  }
}

bool worldCreate() {
  if (vgInitContextZN(kSize, kSize, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();
  vgSetf(VG_STROKE_LINE_WIDTH, static_cast<VGfloat>(kStrokeWidth));
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_BUTT);

  g_world.initialMask = randomBytes(0x3A5C0FFEEull);
  g_world.layerBytes = randomBytes(0x1A7E2B17Eull);
  g_world.imageWords = randomWords(0x1A6E32B17ull);
  g_world.floorMask = g_world.initialMask;

  g_world.initialLayer = vgLayerCreate(g_world.initialMask);
  g_world.sourceLayer = vgLayerCreate(g_world.layerBytes);
  g_world.sourceImage = vgCreateImage(VG_sRGBA_8888, kSize, kSize, VG_IMAGE_QUALITY_NONANTIALIASED);
  if (g_world.sourceImage != VG_INVALID_HANDLE) {
    const std::vector<uint32_t> bottomFirst = rowsReversed(g_world.imageWords);
    vgImageSubData(g_world.sourceImage, bottomFirst.data(), kSize * 4, VG_sRGBA_8888, 0, 0, kSize, kSize);
  }
  g_world.circle = vgCircleCreate();
  g_world.star = vgStarCreate();
  g_world.readRect = bench::vgRectPathCreate(0, 0, kSize, kSize);
  g_world.white = vgCreatePaint();
  const VGfloat white[4] = {1, 1, 1, 1};
  vgSetParameteri(g_world.white, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  vgSetParameterfv(g_world.white, VG_PAINT_COLOR, 4, white);
  if (g_world.initialLayer == VG_INVALID_HANDLE || g_world.sourceLayer == VG_INVALID_HANDLE ||
      g_world.sourceImage == VG_INVALID_HANDLE || g_world.circle == VG_INVALID_HANDLE ||
      g_world.star == VG_INVALID_HANDLE || g_world.readRect == VG_INVALID_HANDLE || g_world.white == VG_INVALID_HANDLE)
    return false;

  g_world.cairoSurface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
  g_world.cairo = cairo_create(g_world.cairoSurface);
  if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) return false;
  if (cairo_image_surface_get_stride(g_world.cairoSurface) != kSize) return false;  // copied as one block
  cairo_t* cr = g_world.cairo;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_width(cr, kStrokeWidth);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  g_world.cairoCircle = cairoCircleCreate(cr);
  g_world.cairoStar = cairoStarCreate(cr);
  if (g_world.cairoCircle->status != CAIRO_STATUS_SUCCESS || g_world.cairoStar->status != CAIRO_STATUS_SUCCESS)
    return false;

  scenesBuild();
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  if (g_world.cairoStar) cairo_path_destroy(g_world.cairoStar);
  if (g_world.cairoCircle) cairo_path_destroy(g_world.cairoCircle);
  if (g_world.cairo) cairo_destroy(g_world.cairo);
  if (g_world.cairoSurface) cairo_surface_destroy(g_world.cairoSurface);
  if (g_world.white != VG_INVALID_HANDLE) vgDestroyPaint(g_world.white);
  if (g_world.readRect != VG_INVALID_HANDLE) vgDestroyPath(g_world.readRect);
  if (g_world.star != VG_INVALID_HANDLE) vgDestroyPath(g_world.star);
  if (g_world.circle != VG_INVALID_HANDLE) vgDestroyPath(g_world.circle);
  if (g_world.sourceImage != VG_INVALID_HANDLE) vgDestroyImage(g_world.sourceImage);
  if (g_world.sourceLayer != VG_INVALID_HANDLE) vgDestroyMaskLayer(g_world.sourceLayer);
  if (g_world.initialLayer != VG_INVALID_HANDLE) vgDestroyMaskLayer(g_world.initialLayer);
  vgDestroyContextZN();
}

// --- The operations ---------------------------------------------------------

// Each side's mask set back to the initial bytes.
void vgMaskReset() { vgMask(g_world.initialLayer, VG_SET_MASK, 0, 0, kSize, kSize); }

void floorMaskReset() { std::memcpy(g_world.floorMask.data(), g_world.initialMask.data(), kPixels); }

void cairoMaskReset(const std::vector<uint8_t>& bytes) {
  cairo_surface_flush(g_world.cairoSurface);
  std::memcpy(cairo_image_surface_get_data(g_world.cairoSurface), bytes.data(), kPixels);
  cairo_surface_mark_dirty(g_world.cairoSurface);
}

void vgSceneDo(const Scene& s) {
  const VGMaskOperation op = kVgOperations[s.operation];
  switch (s.kind) {
    case Kind::kLayer:
      vgMask(g_world.sourceLayer, op, 0, 0, kSize, kSize);
      break;
    case Kind::kImage:
      vgMask(g_world.sourceImage, op, 0, 0, kSize, kSize);
      break;
    case Kind::kCircle:
      vgRenderToMask(g_world.circle, VG_FILL_PATH, op);
      break;
    case Kind::kStar:
      vgRenderToMask(g_world.star, VG_FILL_PATH, op);
      break;
    case Kind::kStroke:
      vgRenderToMask(g_world.circle, VG_STROKE_PATH, op);
      break;
  }
}

// The floor for a combine scene, cairo for a render scene.
void peerSceneDo(const Scene& s) {
  switch (s.kind) {
    case Kind::kLayer:
      floorApply(s.operation, g_world.floorMask.data(), g_world.layerBytes.data());
      break;
    case Kind::kImage:
      floorApply(s.operation, g_world.floorMask.data(), g_world.imageWords.data());
      break;
    default: {
      cairo_t* cr = g_world.cairo;
      cairo_set_operator(cr, kCairoOperators[s.operation]);
      cairo_append_path(cr, s.kind == Kind::kStar ? g_world.cairoStar : g_world.cairoCircle);
      if (s.kind == Kind::kStroke) {
        cairo_stroke(cr);
      } else {
        cairo_fill(cr);
      }
      break;
    }
  }
}

// --- The check at start-up ----------------------------------------------------

// Zentrova's mask bytes, top row first: a masked opaque white SRC fill of
// the whole surface over transparent black gives pixels whose four bytes
// are the mask byte. The fill changes the colour pixels only.
std::vector<uint8_t> vgMaskRead() {
  const VGfloat transparent[4] = {0, 0, 0, 0};
  vgSetfv(VG_CLEAR_COLOR, 4, transparent);
  vgClear(0, 0, kSize, kSize);
  vgSeti(VG_MASKING, VG_TRUE);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC);
  vgSetPaint(g_world.white, VG_FILL_PATH);
  vgDrawPath(g_world.readRect, VG_FILL_PATH);
  vgSeti(VG_MASKING, VG_FALSE);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  const auto* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  std::vector<uint8_t> out(kPixels, 0);
  for (size_t i = 0; pixels && i < kPixels; ++i) out[i] = static_cast<uint8_t>(pixels[i] >> 24);
  return out;
}

std::vector<uint8_t> cairoMaskRead() {
  cairo_surface_flush(g_world.cairoSurface);
  const unsigned char* data = cairo_image_surface_get_data(g_world.cairoSurface);
  return std::vector<uint8_t>(data, data + kPixels);
}

int largestByteDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < kPixels; ++i) worst = std::max(worst, std::abs(static_cast<int>(a[i]) - b[i]));
  return worst;
}

bool sceneAgrees(const Scene& s) {
  if (!kindIsRender(s.kind)) return s.check >= 0 && s.check <= kCombineAgreeLimit;
  return s.drawn && s.check >= 0 && s.check <= kRenderAgreeLimit;
}

// Does each scene once on each side from the initial mask and compares;
// prints the scenes that disagree. cairo's SOURCE keeps the bytes outside
// the shape: for SET both sides start from a clear mask instead. Answers
// how many disagree.
int scenesCheck() {
  int bad = 0;
  vgMaskReset();
  if (largestByteDifference(vgMaskRead(), g_world.initialMask) != 0) {
    std::printf("check: the mask does not read back as it was set: every check below is void\n");
    ++bad;
  }
  const std::vector<uint8_t> clear(kPixels, 0);
  for (Scene& s : g_world.scenes) {
    const bool render = kindIsRender(s.kind);
    const bool fromClear = render && s.operation == kSet;
    if (fromClear) {
      vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, kSize, kSize);
    } else {
      vgMaskReset();
    }
    const std::vector<uint8_t> before = vgMaskRead();
    vgSceneDo(s);
    const std::vector<uint8_t> ours = vgMaskRead();
    std::vector<uint8_t> theirs;
    if (render) {
      cairoMaskReset(fromClear ? clear : g_world.initialMask);
      peerSceneDo(s);
      theirs = cairoMaskRead();
      s.drawn = largestByteDifference(before, ours) != 0;
      s.check = bench::blockMeanDifference(ours, theirs, kSize, kSize, kBlock);
    } else {
      floorMaskReset();
      peerSceneDo(s);
      s.check = largestByteDifference(ours, g_world.floorMask);
    }
    if (!sceneAgrees(s)) {
      ++bad;
      std::printf("check: %s differs: largest %s difference %.1f levels%s\n", s.name.c_str(),
                  render ? "block-mean" : "byte", s.check, s.drawn ? "" : ", Zentrova left the mask as it was");
    }
  }
  return bench::checkFinish(bad, g_world.scenes.size());
}

// --- Benchmarks and results -------------------------------------------------

enum Side { kZentrova, kPeer };

// One registered benchmark; `seconds` is its best time per operation.
struct Entry {
  std::string name;
  int scene;
  Side side;
  double seconds = -1;
};

std::vector<Entry> g_entries;

const char* peerName(const Scene& s) { return kindIsRender(s.kind) ? "cairo" : "floor"; }

using Clock = std::chrono::steady_clock;

// Each iteration sets the mask back untimed, then times the operation.
void benchScene(benchmark::State& state, size_t entryIndex) {
  const Entry& entry = g_entries[entryIndex];
  const Scene& s = g_world.scenes[static_cast<size_t>(entry.scene)];
  if (entry.side == kZentrova) {
    for (auto _ : state) {
      vgMaskReset();
      const Clock::time_point start = Clock::now();
      vgSceneDo(s);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (vgGetError() != VG_NO_ERROR) state.SkipWithError("the library recorded an error");
  } else if (kindIsRender(s.kind)) {
    for (auto _ : state) {
      cairoMaskReset(g_world.initialMask);
      const Clock::time_point start = Clock::now();
      peerSceneDo(s);
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) state.SkipWithError("the cairo draw failed");
  } else {
    for (auto _ : state) {
      floorMaskReset();
      benchmark::ClobberMemory();
      const Clock::time_point start = Clock::now();
      peerSceneDo(s);
      benchmark::ClobberMemory();
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
}

void registerAll() {
  for (size_t i = 0; i < g_world.scenes.size(); ++i) {
    for (int side = kZentrova; side <= kPeer; ++side) {
      Entry e;
      e.name =
          g_world.scenes[i].name + (side == kZentrova ? "/zentrova" : std::string("/") + peerName(g_world.scenes[i]));
      e.scene = static_cast<int>(i);
      e.side = static_cast<Side>(side);
      g_entries.push_back(e);
    }
  }
  for (size_t i = 0; i < g_entries.size(); ++i) {
    benchmark::RegisterBenchmark(g_entries[i].name.c_str(), benchScene, i)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->MinTime(kMinTime)
        ->Repetitions(kRepetitions);
  }
}

const Entry* entryFind(int scene, Side side) {
  for (const Entry& e : g_entries) {
    if (e.scene == scene && e.side == side && e.seconds > 0) return &e;
  }
  return nullptr;
}

double sceneTarget(const Scene& s) {
  switch (s.kind) {
    case Kind::kLayer:
      return kLayerTarget;
    case Kind::kImage:
      return kImageTarget;
    default:
      return kRenderSceneTarget;
  }
}

void printTable() {
  std::printf(
      "\nMasks: vgMask and vgRenderToMask on a %dx%d mask plane, rendering quality BETTER; best time per "
      "operation of %d repetitions, each operation from the same random mask\n",
      kSize, kSize, kRepetitions);
  std::printf(
      "ratio = Zentrova / peer (below 1: Zentrova faster); the peer of a mask/ scene is the floor (a plain "
      "per-byte loop of the same arithmetic), of a render/ scene cairo on an A8 surface\n");
  std::printf(
      "check = start-up comparison in levels: mask/ the largest byte difference from the floor, render/ the "
      "largest difference of %dx%d block means from cairo\n\n",
      kBlock, kBlock);
  std::printf("%-32s %12s %10s %8s  %-6s %7s %9s\n", "scene", "zentrova us", "peer us", "ratio", "peer", "target",
              "check");
  bench::RatioSummary layer, image, render;
  for (size_t i = 0; i < g_world.scenes.size(); ++i) {
    const Scene& s = g_world.scenes[i];
    const int index = static_cast<int>(i);
    const Entry* z = entryFind(index, kZentrova);
    const Entry* peer = entryFind(index, kPeer);
    if (!z && !peer) continue;  // filtered out
    char zText[32] = "-", peerText[32] = "-", ratioText[32] = "-", checkText[32] = "-";
    if (z) std::snprintf(zText, sizeof zText, "%.1f", z->seconds * 1e6);
    if (peer) std::snprintf(peerText, sizeof peerText, "%.1f", peer->seconds * 1e6);
    const double target = sceneTarget(s);
    if (z && peer) {
      const double ratio = z->seconds / peer->seconds;
      std::snprintf(ratioText, sizeof ratioText, "%.3f%s", ratio, ratio > target ? "*" : "");
      bench::RatioSummary& group = s.kind == Kind::kLayer ? layer : s.kind == Kind::kImage ? image : render;
      group.add(ratio, s.name, target);
    }
    if (s.check >= 0) std::snprintf(checkText, sizeof checkText, "%.1f%s", s.check, sceneAgrees(s) ? "" : " BAD");
    std::printf("%-32s %12s %10s %8s  %-6s %7.2f %9s\n", s.name.c_str(), zText, peerText, ratioText, peerName(s),
                target, checkText);
  }
  std::printf("\n(* above the scene's target)\n");
  if (layer.count) {
    std::printf("vgMask from a VG_A_8 layer vs floor: largest %.3f (%s), %d of %d above %.2f\n", layer.worst,
                layer.worstName.c_str(), layer.over, layer.count, kLayerTarget);
  }
  if (image.count) {
    std::printf("vgMask from a 32-bit image vs floor: largest %.3f (%s), %d of %d above %.2f\n", image.worst,
                image.worstName.c_str(), image.over, image.count, kImageTarget);
  }
  if (render.count) {
    std::printf(
        "vgRenderToMask vs cairo: geometric mean of %d ratios %.3f (target <= %.1f), largest %.3f (%s), %d above "
        "%.1f\n",
        render.count, render.geomean(), kRenderGeomeanTarget, render.worst, render.worstName.c_str(), render.over,
        kRenderSceneTarget);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Manual timing: the real time reported is the operations' own.
  return bench::programRun<false>(argc, argv,
                                  {"zentrova_mask_bench", "the surfaces, layers, images and paths", worldCreate,
                                   worldDestroy,
                                   [] {
                                     scenesCheck();
                                     registerAll();
                                   },
                                   printTable},
                                  &g_entries);
}
