// Blend-mode benchmark: circles filled in several blend modes on a 512x512
// premultiplied surface, rendering quality BETTER, timed with Google
// Benchmark.
//   zentrova_blend_modes_bench [--benchmark_filter=...]
// A scene is Mode/Paint/Size: a circle of that diameter (four cubic
// segments, so that most rows have partly covered pixels at both ends)
// filled kCirclesPerIteration times at spread positions, in a translucent
// colour or a linear gradient across the circle. The destination is the
// same for every iteration, put back outside the timing before each: the
// left half a translucent gradient (every word its own), the right half
// one translucent colour (runs of equal words), so that a mode meets both.
// After the runs a table gives each scene's time per circle and its ratio
// to SrcOver of the same paint and size.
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
                               {VG_BLEND_SOFT_LIGHT_BRL, "SoftLight"},
                               {VG_BLEND_DIFFERENCE_BRL, "Difference"}};

struct Entry {
  std::string name;
  double seconds = -1;  // per iteration
};

struct World {
  std::vector<uint32_t> background;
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

bool worldCreate() {
  if (vgInitContextZN(kSize, kSize, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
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
  g_world.background.assign(pixels, pixels + static_cast<size_t>(kSize) * kSize);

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
  vgDestroyContextZN();
}

// One scene: the destination put back, then the circles drawn and timed.
void runScene(benchmark::State& state, VGBlendMode mode, bool gradient, int which) {
  const int diameter = kDiameters[which];
  auto* pixels = static_cast<uint32_t*>(vgGetSurfacePixelsZN());
  VGPaint paint = gradient ? g_world.gradient : g_world.color;
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, mode);
  for (auto _ : state) {
    std::memcpy(pixels, g_world.background.data(), g_world.background.size() * sizeof(uint32_t));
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
  for (const ModeName& m : kModes) {
    for (int gradient = 0; gradient < 2; ++gradient) {
      for (int which = 0; which < static_cast<int>(std::size(kDiameters)); ++which) {
        const std::string name =
            std::string(m.name) + "/" + (gradient ? "Linear" : "Color") + "/" + std::to_string(kDiameters[which]);
        g_entries.push_back({name});
        const VGBlendMode mode = m.mode;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [mode, gradient, which](benchmark::State& state) {
                                       runScene(state, mode, gradient != 0, which);
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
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
