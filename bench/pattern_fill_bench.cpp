// Pattern fill benchmark: the circle scenes of circle_scenes.h filled with
// an image pattern in Src, SrcOver and Multiply, timed with Google
// Benchmark.
//   zentrova_pattern_fill_bench [--benchmark_filter=...]
// A scene is Mode/Pattern/Size. The patterns:
//   Repeat   a 64x64 REPEAT image of the surface's own format, nearest,
//            under a slight turn and scale of the paint;
//   Reflect  a 48x40 REFLECT image of straight RGBA words, bilinear, under
//            the same paint matrix (every texel through the sampler).
// Each scene runs on a surface whose pixels are premultiplied and, with
// "/unpremultiplied" after its name, on one whose pixels are not. After the
// runs a table gives each scene's time per circle.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"
#include "circle_scenes.h"

namespace {

constexpr int kDiameters[] = {48, 200};

using ModeName = bench::CircleSceneMode;
constexpr ModeName kModes[] = {{VG_BLEND_SRC, "Src"}, {VG_BLEND_SRC_OVER, "SrcOver"}, {VG_BLEND_MULTIPLY, "Multiply"}};

constexpr int kPatternCount = 2;
constexpr const char* kPatternNames[kPatternCount] = {"Repeat", "Reflect"};

using Entry = bench::CircleSceneEntry;

constexpr int kSurfaceCount = bench::kCircleSurfaceCount;

struct World {
  bench::CircleScenes<std::size(kDiameters)> scenes;
  // [surface][pattern]: the Repeat image is of the surface's format.
  VGImage images[kSurfaceCount][kPatternCount] = {};
  VGPaint paints[kSurfaceCount][kPatternCount] = {};
};

World g_world;
std::vector<Entry> g_entries;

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

bool worldCreate() {
  if (!g_world.scenes.create(kDiameters)) return false;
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
  for (int k = 0; k < kSurfaceCount; ++k) {
    for (int p = 0; p < kPatternCount; ++p) {
      if (g_world.paints[k][p] != VG_INVALID_HANDLE) vgDestroyPaint(g_world.paints[k][p]);
      if (g_world.images[k][p] != VG_INVALID_HANDLE) vgDestroyImage(g_world.images[k][p]);
    }
  }
  g_world.scenes.destroy();
}

// One scene: the pattern under a slight turn and scale of the paint.
void runScene(benchmark::State& state, VGBlendMode mode, int pattern, int which, int surface) {
  vgSetPaint(g_world.paints[surface][pattern], VG_FILL_PATH);
  vgSeti(VG_IMAGE_QUALITY, pattern == 0 ? VG_IMAGE_QUALITY_NONANTIALIASED : VG_IMAGE_QUALITY_BETTER);
  g_world.scenes.run(state, mode, which, surface, [](int) {
    vgLoadIdentity();
    vgRotate(7.0f);
    vgScale(1.3f, 1.3f);
  });
}

void registerAll() {
  for (int surface = 0; surface < kSurfaceCount; ++surface) {
    for (const ModeName& m : kModes) {
      for (int pattern = 0; pattern < kPatternCount; ++pattern) {
        for (int which = 0; which < static_cast<int>(std::size(kDiameters)); ++which) {
          const std::string name = std::string(m.name) + "/" + kPatternNames[pattern] + "/" +
                                   std::to_string(kDiameters[which]) + bench::kCircleSurfaceSuffix[surface];
          g_entries.push_back({name});
          const VGBlendMode mode = m.mode;
          bench::circleSceneRegister(name, [mode, pattern, which, surface](benchmark::State& state) {
            runScene(state, mode, pattern, which, surface);
          });
        }
      }
    }
  }
}

void printTable() {
  std::printf("\n%-34s %14s\n", "scene", "us per circle");
  for (const Entry& e : g_entries)
    if (e.seconds >= 0) std::printf("%-34s %14.2f\n", e.name.c_str(), e.seconds / bench::kCirclesPerIteration * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::programRun<false>(argc, argv,
                                  {"zentrova_pattern_fill_bench", "the surfaces, images, paths and paints", worldCreate,
                                   worldDestroy, registerAll, printTable},
                                  &g_entries);
}
