// Pattern fill benchmark: circles filled with an image pattern in Src,
// SrcOver and Multiply on a 512x512 surface, rendering quality BETTER,
// timed with Google Benchmark.
//   zentrova_pattern_fill_bench [--benchmark_filter=...]
// A scene is Mode/Pattern/Size: a circle of that diameter (four cubic
// segments, so that most rows have partly covered pixels at both ends)
// filled kCirclesPerIteration times at spread positions. The patterns:
//   Repeat   a 64x64 REPEAT image of the surface's own format, nearest,
//            under a slight turn and scale of the paint;
//   Reflect  a 48x40 REFLECT image of straight RGBA words, bilinear, under
//            the same paint matrix (every texel through the sampler).
// The destination is put back outside the timing before each iteration: a
// translucent gradient over a translucent colour. Each scene runs on a
// surface whose pixels are premultiplied and, with "/unpremultiplied" after
// its name, on one whose pixels are not. After the runs a table gives each
// scene's time per circle.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

namespace {

constexpr int kSize = 512;
constexpr int kCirclesPerIteration = 16;
constexpr int kDiameters[] = {48, 200};
constexpr float kQuarterArcKappa = 0.5522847f;

struct ModeName {
  VGBlendMode mode;
  const char* name;
};
constexpr ModeName kModes[] = {{VG_BLEND_SRC, "Src"}, {VG_BLEND_SRC_OVER, "SrcOver"}, {VG_BLEND_MULTIPLY, "Multiply"}};

constexpr int kPatternCount = 2;
constexpr const char* kPatternNames[kPatternCount] = {"Repeat", "Reflect"};

struct Entry {
  std::string name;
  double seconds = -1;  // per iteration
};

constexpr int kSurfaceCount = 2;
constexpr const char* kSurfaceSuffix[kSurfaceCount] = {"", "/unpremultiplied"};

struct World {
  ZNContext* context = nullptr;
  ZNSurface* surfaces[kSurfaceCount] = {};
  std::vector<uint32_t> background[kSurfaceCount];
  VGPath circles[std::size(kDiameters)] = {};
  // [surface][pattern]: the Repeat image is of the surface's format.
  VGImage images[kSurfaceCount][kPatternCount] = {};
  VGPaint paints[kSurfaceCount][kPatternCount] = {};
};

World g_world;
std::vector<Entry> g_entries;

// A circle of diameter d centred on the origin.
VGPath circleCreate(double d) {
  const double r = d / 2, k = kQuarterArcKappa * r;
  const VGubyte commands[6] = {VG_MOVE_TO_ABS,  VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS,
                               VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH};
  const double coords[26] = {r, 0, r, k, k, r, 0, r, -k, r, -r, k, -r, 0, -r, -k, -k, -r, 0, -r, k, -r, r, -k, r, 0};
  VGfloat floats[26];
  for (int i = 0; i < 26; ++i) floats[i] = static_cast<VGfloat>(coords[i]);
  VGPath path = bench::vgPathCreateF();
  vgAppendPathData(path, 6, commands, floats);
  return path;
}

void circleCentre(int i, int diameter, float* x, float* y) {
  const float room = static_cast<float>(kSize - diameter);
  *x = diameter / 2.0f + 0.37f + room * static_cast<float>((i * 5) % kCirclesPerIteration) / kCirclesPerIteration;
  *y = diameter / 2.0f + 0.61f + room * static_cast<float>((i * 11) % kCirclesPerIteration) / kCirclesPerIteration;
}

// An image of random words, half of them translucent, valid in `format`
// (colour at most alpha where it is premultiplied).
VGImage imageCreate(VGImageFormat format, int width, int height, bool premultiplied, uint64_t seed) {
  bench::Random rng{seed};
  std::vector<uint32_t> words(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (uint32_t& w : words) {
    const uint32_t alpha = rng.next() % 2 ? 255u : static_cast<uint32_t>(rng.next() % 256);
    uint32_t c[3];
    for (uint32_t& v : c) v = static_cast<uint32_t>(rng.next() % 256) * (premultiplied ? alpha : 255u) / 255u;
    // ARGB and RGBA orders alike: alpha at the top or the bottom.
    w = format == VG_sRGBA_8888 ? (c[0] << 24 | c[1] << 16 | c[2] << 8 | alpha)
                                : (alpha << 24 | c[0] << 16 | c[1] << 8 | c[2]);
  }
  VGImage image = vgCreateImage(format, width, height, VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_BETTER);
  if (image != VG_INVALID_HANDLE) vgImageSubData(image, words.data(), width * 4, format, 0, 0, width, height);
  return image;
}

bool backgroundDraw(int surface) {
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  const VGfloat clear[4] = {0.2f, 0.5f, 0.7f, 0.8f};
  vgSetfv(VG_CLEAR_COLOR, 4, clear);
  vgClear(0, 0, kSize, kSize);
  VGPaint back = vgCreatePaint();
  vgSetParameteri(back, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
  const VGfloat backLine[4] = {0, 0, kSize / 2.0f, kSize};
  vgSetParameterfv(back, VG_PAINT_LINEAR_GRADIENT, 4, backLine);
  const VGfloat backStops[15] = {0, 0.9f, 0.1f, 0.3f, 0.7f, 0.5f, 0.1f, 0.8f, 0.4f, 0.5f, 1, 0.3f, 0.6f, 1.0f, 0.9f};
  vgSetParameterfv(back, VG_PAINT_COLOR_RAMP_STOPS, 15, backStops);
  vgSetPaint(back, VG_FILL_PATH);
  vgLoadIdentity();
  VGPath half = bench::vgRectPathCreate(0, 0, kSize / 2.0, kSize);
  vgDrawPath(half, VG_FILL_PATH);
  vgDestroyPath(half);
  vgDestroyPaint(back);
  const auto* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  if (!pixels) return false;
  g_world.background[surface].assign(pixels, pixels + static_cast<size_t>(kSize) * kSize);
  return vgGetError() == VG_NO_ERROR;
}

bool worldCreate() {
  g_world.context = vgPrivContextCreateZN(nullptr);
  if (!g_world.context) return false;
  for (int k = 0; k < kSurfaceCount; ++k) {
    g_world.surfaces[k] = vgPrivSurfaceCreateZN(kSize, kSize, VG_FALSE, k == 0 ? VG_TRUE : VG_FALSE, VG_TRUE);
    if (!g_world.surfaces[k] || vgPrivMakeCurrentZN(g_world.context, g_world.surfaces[k]) != VG_TRUE) return false;
    if (k == 0) {
      vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
      vgSeti(VG_FILL_RULE, VG_NON_ZERO);
    }
    if (!backgroundDraw(k)) return false;
  }
  for (size_t k = 0; k < std::size(kDiameters); ++k) g_world.circles[k] = circleCreate(kDiameters[k]);
  for (int k = 0; k < kSurfaceCount; ++k) {
    const bool premultiplied = k == 0;
    g_world.images[k][0] = imageCreate(premultiplied ? VG_sARGB_8888_PRE : VG_sARGB_8888, 64, 64, premultiplied, 7 + k);
    g_world.images[k][1] = imageCreate(VG_sRGBA_8888, 48, 40, false, 11);
    for (int p = 0; p < kPatternCount; ++p) {
      if (g_world.images[k][p] == VG_INVALID_HANDLE) return false;
      VGPaint paint = vgCreatePaint();
      vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
      vgSetParameteri(paint, VG_PAINT_PATTERN_TILING_MODE, p == 0 ? VG_TILE_REPEAT : VG_TILE_REFLECT);
      vgPaintPattern(paint, g_world.images[k][p]);
      g_world.paints[k][p] = paint;
    }
  }
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  for (VGPath& path : g_world.circles)
    if (path != VG_INVALID_HANDLE) vgDestroyPath(path);
  for (int k = 0; k < kSurfaceCount; ++k) {
    for (int p = 0; p < kPatternCount; ++p) {
      if (g_world.paints[k][p] != VG_INVALID_HANDLE) vgDestroyPaint(g_world.paints[k][p]);
      if (g_world.images[k][p] != VG_INVALID_HANDLE) vgDestroyImage(g_world.images[k][p]);
    }
  }
  vgPrivMakeCurrentZN(nullptr, nullptr);
  for (ZNSurface* surface : g_world.surfaces)
    if (surface) vgPrivSurfaceDestroyZN(surface);
  if (g_world.context) vgPrivContextDestroyZN(g_world.context);
}

__attribute__((noinline)) void runScene(benchmark::State& state, VGBlendMode mode, int pattern, int which,
                                        int surface) {
  const int diameter = kDiameters[which];
  if (vgPrivMakeCurrentZN(g_world.context, g_world.surfaces[surface]) != VG_TRUE) {
    state.SkipWithError("the surface could not be bound");
    return;
  }
  auto* pixels = static_cast<uint32_t*>(vgGetSurfacePixelsZN());
  const std::vector<uint32_t>& background = g_world.background[surface];
  vgSetPaint(g_world.paints[surface][pattern], VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, mode);
  vgSeti(VG_IMAGE_QUALITY, pattern == 0 ? VG_IMAGE_QUALITY_NONANTIALIASED : VG_IMAGE_QUALITY_BETTER);
  for (auto _ : state) {
    std::memcpy(pixels, background.data(), background.size() * sizeof(uint32_t));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCirclesPerIteration; ++i) {
      float x, y;
      circleCentre(i, diameter, &x, &y);
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
      vgLoadIdentity();
      vgTranslate(x, y);
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
      vgLoadIdentity();
      vgRotate(7.0f);
      vgScale(1.3f, 1.3f);
      vgDrawPath(g_world.circles[which], VG_FILL_PATH);
    }
    vgFinish();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
  }
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  if (vgGetError() != VG_NO_ERROR) state.SkipWithError("the library recorded an error");
}

void registerAll() {
  for (int surface = 0; surface < kSurfaceCount; ++surface) {
    for (const ModeName& m : kModes) {
      for (int pattern = 0; pattern < kPatternCount; ++pattern) {
        for (int which = 0; which < static_cast<int>(std::size(kDiameters)); ++which) {
          const std::string name = std::string(m.name) + "/" + kPatternNames[pattern] + "/" +
                                   std::to_string(kDiameters[which]) + kSurfaceSuffix[surface];
          g_entries.push_back({name});
          const VGBlendMode mode = m.mode;
          benchmark::RegisterBenchmark(name.c_str(),
                                       [mode, pattern, which, surface](benchmark::State& state) {
                                         runScene(state, mode, pattern, which, surface);
                                       })
              ->UseManualTime()
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
}

void printTable() {
  std::printf("\n%-34s %14s\n", "scene", "us per circle");
  for (const Entry& e : g_entries)
    if (e.seconds >= 0) std::printf("%-34s %14.2f\n", e.name.c_str(), e.seconds / kCirclesPerIteration * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::programRun<false>(argc, argv,
                                  {"zentrova_pattern_fill_bench", "the surfaces, images, paths and paints", worldCreate,
                                   worldDestroy, registerAll, printTable},
                                  &g_entries);
}
