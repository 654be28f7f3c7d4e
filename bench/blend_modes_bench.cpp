// Blend-mode benchmark: circles filled in several blend modes on a 512x512
// surface, rendering quality BETTER, timed with Google Benchmark.
//   zentrova_blend_modes_bench [--benchmark_filter=...]
// A scene is Mode/Paint/Size: a circle of that diameter (four cubic
// segments, so that most rows have partly covered pixels at both ends)
// filled kCirclesPerIteration times at spread positions, in a translucent
// colour or a linear gradient across the circle. The destination is the
// same for every iteration, put back outside the timing before each: the
// left half a translucent gradient (every word its own), the right half
// one translucent colour (runs of equal words), so that a mode meets both.
// Each scene runs on a surface whose pixels are premultiplied and, with
// "/unpremultiplied" after its name, on one whose pixels are not (the same
// destination colours, stored unpremultiplied).
// After the runs a table gives each scene's time per circle and its ratio
// to SrcOver of the same paint, size and surface.
#include <algorithm>
#include <chrono>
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

namespace {

constexpr int kSize = 512;
constexpr int kCirclesPerIteration = 16;
constexpr int kDiameters[] = {32, 256};
constexpr float kQuarterArcKappa = 0.5522847f;

struct ModeName {
  VGBlendMode mode;
  const char* name;
};
constexpr ModeName kModes[] = {{VG_BLEND_SRC_OVER, "SrcOver"},
                               {VG_BLEND_MULTIPLY, "Multiply"},
                               {VG_BLEND_DST_IN, "DstIn"},
                               {VG_BLEND_DARKEN, "Darken"},
                               {VG_BLEND_SCREEN, "Screen"},
                               {VG_BLEND_OVERLAY_BRL, "Overlay"},
                               {VG_BLEND_HARD_LIGHT_BRL, "HardLight"},
                               {VG_BLEND_COLOR_DODGE_BRL, "ColorDodge"},
                               {VG_BLEND_COLOR_BURN_BRL, "ColorBurn"},
                               {VG_BLEND_SOFT_LIGHT_BRL, "SoftLight"},
                               {VG_BLEND_DIFFERENCE_BRL, "Difference"}};

struct Entry {
  std::string name;
  double seconds = -1;  // per iteration
};

// The surfaces: pixels premultiplied, then not.
constexpr int kSurfaceCount = 2;
constexpr const char* kSurfaceSuffix[kSurfaceCount] = {"", "/unpremultiplied"};

struct World {
  ZNContext* context = nullptr;
  ZNSurface* surfaces[kSurfaceCount] = {};
  std::vector<uint32_t> background[kSurfaceCount];
  VGPath circles[std::size(kDiameters)] = {};
  VGPaint color = VG_INVALID_HANDLE, gradient = VG_INVALID_HANDLE;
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

// The centre of circle i of an iteration: spread over both halves of the
// surface, at fractional positions.
void circleCentre(int i, int diameter, float* x, float* y) {
  const float room = static_cast<float>(kSize - diameter);
  *x = diameter / 2.0f + 0.37f + room * static_cast<float>((i * 5) % kCirclesPerIteration) / kCirclesPerIteration;
  *y = diameter / 2.0f + 0.61f + room * static_cast<float>((i * 11) % kCirclesPerIteration) / kCirclesPerIteration;
}

// The destination drawn on the current surface, kept in g_world.background.
bool backgroundDraw(int surface) {
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  // The destination: one translucent colour, then a translucent gradient
  // over the left half.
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
  g_world.color = vgCreatePaint();
  vgSetParameteri(g_world.color, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  const VGfloat color[4] = {0.9f, 0.4f, 0.2f, 0.7f};
  vgSetParameterfv(g_world.color, VG_PAINT_COLOR, 4, color);
  g_world.gradient = vgCreatePaint();
  vgSetParameteri(g_world.gradient, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
  const VGfloat line[4] = {-0.5f, 0, 0.5f, 0};
  vgSetParameterfv(g_world.gradient, VG_PAINT_LINEAR_GRADIENT, 4, line);
  const VGfloat stops[10] = {0, 1, 0.8f, 0.1f, 0.9f, 1, 0.1f, 0.3f, 0.9f, 0.6f};
  vgSetParameterfv(g_world.gradient, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
  vgSetParameteri(g_world.gradient, VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_PAD);
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  for (VGPath& path : g_world.circles)
    if (path != VG_INVALID_HANDLE) vgDestroyPath(path);
  if (g_world.color != VG_INVALID_HANDLE) vgDestroyPaint(g_world.color);
  if (g_world.gradient != VG_INVALID_HANDLE) vgDestroyPaint(g_world.gradient);
  vgPrivMakeCurrentZN(nullptr, nullptr);
  for (ZNSurface* surface : g_world.surfaces)
    if (surface) vgPrivSurfaceDestroyZN(surface);
  if (g_world.context) vgPrivContextDestroyZN(g_world.context);
}

// One scene: the destination put back, then the circles drawn and timed.
__attribute__((noinline)) void runScene(benchmark::State& state, VGBlendMode mode, bool gradient, int which,
                                        int surface) {
  const int diameter = kDiameters[which];
  if (vgPrivMakeCurrentZN(g_world.context, g_world.surfaces[surface]) != VG_TRUE) {
    state.SkipWithError("the surface could not be bound");
    return;
  }
  auto* pixels = static_cast<uint32_t*>(vgGetSurfacePixelsZN());
  const std::vector<uint32_t>& background = g_world.background[surface];
  VGPaint paint = gradient ? g_world.gradient : g_world.color;
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, mode);
  for (auto _ : state) {
    std::memcpy(pixels, background.data(), background.size() * sizeof(uint32_t));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCirclesPerIteration; ++i) {
      float x, y;
      circleCentre(i, diameter, &x, &y);
      vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
      vgLoadIdentity();
      vgTranslate(x, y);
      if (gradient) {
        // The gradient spans the circle: its line scaled to the diameter.
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
        vgLoadIdentity();
        vgScale(static_cast<VGfloat>(diameter), static_cast<VGfloat>(diameter));
      }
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
      for (int gradient = 0; gradient < 2; ++gradient) {
        for (int which = 0; which < static_cast<int>(std::size(kDiameters)); ++which) {
          const std::string name = std::string(m.name) + "/" + (gradient ? "Linear" : "Color") + "/" +
                                   std::to_string(kDiameters[which]) + kSurfaceSuffix[surface];
          g_entries.push_back({name});
          const VGBlendMode mode = m.mode;
          benchmark::RegisterBenchmark(name.c_str(),
                                       [mode, gradient, which, surface](benchmark::State& state) {
                                         runScene(state, mode, gradient != 0, which, surface);
                                       })
              ->UseManualTime()
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
}

void printTable() {
  std::printf("\n%-28s %14s %12s\n", "scene", "us per circle", "/ SrcOver");
  for (const Entry& e : g_entries) {
    if (e.seconds < 0) continue;
    const std::string tail = e.name.substr(e.name.find('/'));
    double over = -1;
    for (const Entry& o : g_entries)
      if (o.name == "SrcOver" + tail && o.seconds > 0) over = o.seconds;
    const double each = e.seconds / kCirclesPerIteration * 1e6;
    std::printf("%-28s %14.2f %12.2f\n", e.name.c_str(), each, over > 0 ? e.seconds / over : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Manual timing: the real time reported is the draws' own.
  return bench::programRun<false>(argc, argv,
                                  {"zentrova_blend_modes_bench", "the surface, paths and paints", worldCreate,
                                   worldDestroy, registerAll, printTable},
                                  &g_entries);
}
