// Circle scenes shared by the blend-mode and pattern benchmarks: circles of
// a few diameters (four cubic segments each, so that most rows have partly
// covered pixels at both ends) filled at spread, fractional positions over a
// fixed destination, on a surface whose pixels are premultiplied and on one
// whose pixels are not, rendering quality BETTER. The destination is put
// back outside the timing before each iteration: one translucent colour
// with a translucent gradient over its left half, so that a mode meets
// both runs of equal words and words that all differ.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

namespace bench {

constexpr int kCircleSurfaceSize = 512;
constexpr int kCirclesPerIteration = 16;

// A blend mode and its name in the scenes' names.
struct CircleSceneMode {
  VGBlendMode mode;
  const char* name;
};

// A scene's name and its best time per iteration (below 0 until it ran).
struct CircleSceneEntry {
  std::string name;
  double seconds = -1;
};

// The surfaces: pixels premultiplied, then not.
constexpr int kCircleSurfaceCount = 2;
constexpr const char* kCircleSurfaceSuffix[kCircleSurfaceCount] = {"", "/unpremultiplied"};

// A circle of diameter d centred on the origin.
inline VGPath vgCirclePathCreate(double d) {
  constexpr double kQuarterArcKappa = 0.5522847f;
  const double r = d / 2, k = kQuarterArcKappa * r;
  const VGubyte commands[6] = {VG_MOVE_TO_ABS,  VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS,
                               VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH};
  const double coords[26] = {r, 0, r, k, k, r, 0, r, -k, r, -r, k, -r, 0, -r, -k, -k, -r, 0, -r, k, -r, r, -k, r, 0};
  VGfloat floats[26];
  for (int i = 0; i < 26; ++i) floats[i] = static_cast<VGfloat>(coords[i]);
  VGPath path = vgPathCreateF();
  vgAppendPathData(path, 6, commands, floats);
  return path;
}

// The centre of circle i of an iteration: spread over both halves of the
// surface, at fractional positions.
inline void circleCentre(int i, int diameter, float* x, float* y) {
  const float room = static_cast<float>(kCircleSurfaceSize - diameter);
  *x = diameter / 2.0f + 0.37f + room * static_cast<float>((i * 5) % kCirclesPerIteration) / kCirclesPerIteration;
  *y = diameter / 2.0f + 0.61f + room * static_cast<float>((i * 11) % kCirclesPerIteration) / kCirclesPerIteration;
}

// The context, the two surfaces with their destinations, and the circles.
template <size_t kDiameterCount>
struct CircleScenes {
  ZNContext* context = nullptr;
  ZNSurface* surfaces[kCircleSurfaceCount] = {};
  std::vector<uint32_t> background[kCircleSurfaceCount];
  VGPath circles[kDiameterCount] = {};
  int diameters[kDiameterCount] = {};

  // The destination drawn on the current surface, kept in background[surface].
  bool backgroundDraw(int surface) {
    constexpr int kSize = kCircleSurfaceSize;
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
    VGPath half = vgRectPathCreate(0, 0, kSize / 2.0, kSize);
    vgDrawPath(half, VG_FILL_PATH);
    vgDestroyPath(half);
    vgDestroyPaint(back);
    const auto* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
    if (!pixels) return false;
    background[surface].assign(pixels, pixels + static_cast<size_t>(kSize) * kSize);
    return vgGetError() == VG_NO_ERROR;
  }

  // Creates all of it, the premultiplied surface current at the end.
  bool create(const int (&sizes)[kDiameterCount]) {
    context = vgPrivContextCreateZN(nullptr);
    if (!context) return false;
    for (int k = 0; k < kCircleSurfaceCount; ++k) {
      surfaces[k] =
          vgPrivSurfaceCreateZN(kCircleSurfaceSize, kCircleSurfaceSize, VG_FALSE, k == 0 ? VG_TRUE : VG_FALSE, VG_TRUE);
      if (!surfaces[k] || vgPrivMakeCurrentZN(context, surfaces[k]) != VG_TRUE) return false;
      if (k == 0) {
        vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
        vgSeti(VG_FILL_RULE, VG_NON_ZERO);
      }
      if (!backgroundDraw(k)) return false;
    }
    for (size_t k = 0; k < kDiameterCount; ++k) {
      diameters[k] = sizes[k];
      circles[k] = vgCirclePathCreate(sizes[k]);
    }
    return true;
  }

  // Destroys what create made (also after a create that failed part way);
  // the paints and images of the benchmark go first.
  void destroy() {
    for (VGPath& path : circles)
      if (path != VG_INVALID_HANDLE) vgDestroyPath(path);
    vgPrivMakeCurrentZN(nullptr, nullptr);
    for (ZNSurface* surface : surfaces)
      if (surface) vgPrivSurfaceDestroyZN(surface);
    if (context) vgPrivContextDestroyZN(context);
  }

  // One scene: the destination put back, then the circles of diameter index
  // `which` drawn in `mode` and timed; paintMatrix(diameter) sets the fill
  // paint's matrix (the matrix mode is VG_MATRIX_FILL_PAINT_TO_USER) before
  // each circle. The paint is set by the caller.
  template <class PaintMatrix>
  void run(benchmark::State& state, VGBlendMode mode, int which, int surface, PaintMatrix paintMatrix) {
    const int diameter = diameters[which];
    if (vgPrivMakeCurrentZN(context, surfaces[surface]) != VG_TRUE) {
      state.SkipWithError("the surface could not be bound");
      return;
    }
    auto* pixels = static_cast<uint32_t*>(vgGetSurfacePixelsZN());
    const std::vector<uint32_t>& destination = background[surface];
    vgSeti(VG_BLEND_MODE, mode);
    for (auto _ : state) {
      std::memcpy(pixels, destination.data(), destination.size() * sizeof(uint32_t));
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kCirclesPerIteration; ++i) {
        float x, y;
        circleCentre(i, diameter, &x, &y);
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
        vgLoadIdentity();
        vgTranslate(x, y);
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
        paintMatrix(diameter);
        vgDrawPath(circles[which], VG_FILL_PATH);
      }
      vgFinish();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      state.SetIterationTime(took.count());
    }
    vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
    if (vgGetError() != VG_NO_ERROR) state.SkipWithError("the library recorded an error");
  }
};

// Registers a scene timed by hand (the draws' own time), in microseconds.
template <class Run>
void circleSceneRegister(const std::string& name, Run run) {
  benchmark::RegisterBenchmark(name.c_str(), run)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace bench
