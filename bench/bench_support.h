// What the benchmarks share: a seeded random source, ratio summaries, the
// block-mean comparison of two images, reading pixels back, the end of a
// start-up check, and main(): Google Benchmark's flags, the benchmark's
// world, the runs reported through a BestTimeReporter, the tables.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "best_time_reporter.h"

namespace bench {

// SplitMix64: the same numbers on every platform and standard library.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), in steps of 2^-24, so that every value is a float.
  float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

// Geometric mean and largest of a set of ratios, and how many lie above
// the limit each was added with.
struct RatioSummary {
  double logSum = 0;
  int count = 0;
  double worst = 0;
  std::string worstName;
  int over = 0;
  void add(double ratio, const std::string& name, double limit = std::numeric_limits<double>::infinity()) {
    logSum += std::log(ratio);
    ++count;
    if (ratio > limit) ++over;
    if (ratio > worst) {
      worst = ratio;
      worstName = name;
    }
  }
  double geomean() const { return count ? std::exp(logSum / count) : 0; }
};

// How far two images of width x height pixels (rows packed) lie apart
// where it shows to the eye: the largest difference, over the block x block
// squares and over the 8-bit channels of a pixel (channel 0 the lowest
// byte), of the squares' mean levels, `b`'s channel c weighed first by
// bWeight[c] (1 throughout when null). Width and height are whole numbers
// of blocks; 255 when an image is missing.
template <class Pixel>
double blockMeanDifference(const std::vector<Pixel>& a, const std::vector<Pixel>& b, int width, int height, int block,
                           const double* bWeight = nullptr) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (a.size() != count || b.size() != count) return 255;
  double worst = 0;
  for (int by = 0; by < height; by += block) {
    for (int bx = 0; bx < width; bx += block) {
      for (int channel = 0; channel < static_cast<int>(sizeof(Pixel)); ++channel) {
        const int shift = 8 * channel;
        const double weight = bWeight ? bWeight[channel] : 1.0;
        double sum = 0;
        for (int y = by; y < by + block; ++y) {
          for (int x = bx; x < bx + block; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            sum += static_cast<double>((a[i] >> shift) & 0xFF) - weight * static_cast<double>((b[i] >> shift) & 0xFF);
          }
        }
        worst = std::max(worst, std::fabs(sum) / (block * block));
      }
    }
  }
  return worst;
}

// Rows of 32-bit pixels `stride` bytes apart, as an image surface keeps
// them, packed; empty without pixels.
inline std::vector<uint32_t> rowsPacked(const unsigned char* data, size_t stride, int width, int height) {
  std::vector<uint32_t> out;
  for (int y = 0; data && y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    out.insert(out.end(), row, row + width);
  }
  return out;
}

// The drawing surface's pixels, width x height of them, rows packed, top
// row first; empty without a surface.
inline std::vector<uint32_t> vgSurfaceWords(int width, int height) {
  const auto* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  if (!pixels) return {};
  return std::vector<uint32_t>(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
}

// An empty path of float coordinates with every capability.
inline VGPath vgPathCreateF() {
  return vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
}

// The rectangle of corners (x0, y0) and (x1, y1) as a closed path.
inline VGPath vgRectPathCreate(double x0, double y0, double x1, double y1) {
  const VGubyte commands[5] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
  const VGfloat coords[8] = {static_cast<VGfloat>(x0), static_cast<VGfloat>(y0), static_cast<VGfloat>(x1),
                             static_cast<VGfloat>(y0), static_cast<VGfloat>(x1), static_cast<VGfloat>(y1),
                             static_cast<VGfloat>(x0), static_cast<VGfloat>(y1)};
  VGPath path = vgPathCreateF();
  vgAppendPathData(path, 5, commands, coords);
  return path;
}

// The end of a start-up check that found `bad` scenes of `sceneCount`
// disagreeing with their peer: an error the library recorded meanwhile
// counts as one more. Prints the count and answers it.
inline int checkFinish(int bad, size_t sceneCount) {
  const VGErrorCode error = vgGetError();
  if (error != VG_NO_ERROR) {
    std::printf("check: the library recorded error 0x%04X\n", static_cast<unsigned>(error));
    ++bad;
  }
  std::printf("check: %d of %zu scenes disagree with their peer\n", bad, sceneCount);
  return bad;
}

// A benchmark program's parts, for programRun().
struct Program {
  const char* name;       // the program's, for its messages
  const char* setUpWhat;  // what worldCreate sets up, for the message when it cannot
  bool (*worldCreate)();
  void (*worldDestroy)();  // also after a worldCreate that failed part way
  void (*beforeRuns)();    // start-up checks and the benchmarks' registration
  void (*afterRuns)();     // the tables
};

// The whole of a benchmark's main(): answers its exit status. The runs are
// reported through a BestTimeReporter into `entries` (kCpuTime as there).
template <bool kCpuTime, class Entry>
int programRun(int argc, char** argv, const Program& program, std::vector<Entry>* entries) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!program.worldCreate()) {
    std::fprintf(stderr, "%s: could not set up %s\n", program.name, program.setUpWhat);
    program.worldDestroy();
    return 1;
  }
  program.beforeRuns();
  BestTimeReporter<Entry, kCpuTime> reporter(entries);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  program.afterRuns();
  program.worldDestroy();
  return 0;
}

}  // namespace bench
