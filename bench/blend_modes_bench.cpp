// Blend-mode benchmark: the circle scenes of circle_scenes.h filled in
// several blend modes, timed with Google Benchmark.
//   zentrova_blend_modes_bench [--benchmark_filter=...]
// A scene is Mode/Paint/Size: circles of that diameter filled in a
// translucent colour or in a linear gradient across each circle, on a
// surface whose pixels are premultiplied and, with "/unpremultiplied" after
// its name, on one whose pixels are not (the same destination colours,
// stored unpremultiplied). After the runs a table gives each scene's time
// per circle and its ratio to SrcOver of the same paint, size and surface.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"
#include "circle_scenes.h"

namespace {

constexpr int kDiameters[] = {32, 256};

using ModeName = bench::CircleSceneMode;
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

using Entry = bench::CircleSceneEntry;

struct World {
  bench::CircleScenes<std::size(kDiameters)> scenes;
  VGPaint color = VG_INVALID_HANDLE, gradient = VG_INVALID_HANDLE;
};

World g_world;
std::vector<Entry> g_entries;

bool worldCreate() {
  if (!g_world.scenes.create(kDiameters)) return false;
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
  if (g_world.color != VG_INVALID_HANDLE) vgDestroyPaint(g_world.color);
  if (g_world.gradient != VG_INVALID_HANDLE) vgDestroyPaint(g_world.gradient);
  g_world.scenes.destroy();
}

// One scene: the colour, or the gradient spanning each circle (its line
// scaled to the diameter).
void runScene(benchmark::State& state, VGBlendMode mode, bool gradient, int which, int surface) {
  vgSetPaint(gradient ? g_world.gradient : g_world.color, VG_FILL_PATH);
  g_world.scenes.run(state, mode, which, surface, [gradient](int diameter) {
    if (!gradient) return;
    vgLoadIdentity();
    vgScale(static_cast<VGfloat>(diameter), static_cast<VGfloat>(diameter));
  });
}

void registerAll() {
  for (int surface = 0; surface < bench::kCircleSurfaceCount; ++surface) {
    for (const ModeName& m : kModes) {
      for (int gradient = 0; gradient < 2; ++gradient) {
        for (int which = 0; which < static_cast<int>(std::size(kDiameters)); ++which) {
          const std::string name = std::string(m.name) + "/" + (gradient ? "Linear" : "Color") + "/" +
                                   std::to_string(kDiameters[which]) + bench::kCircleSurfaceSuffix[surface];
          g_entries.push_back({name});
          const VGBlendMode mode = m.mode;
          bench::circleSceneRegister(name, [mode, gradient, which, surface](benchmark::State& state) {
            runScene(state, mode, gradient != 0, which, surface);
          });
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
    const double each = e.seconds / bench::kCirclesPerIteration * 1e6;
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
