// Path benchmark: vgTransformPath and vgInterpolatePath of a 1,000-segment
// path against vgAppendPathData of the same data, timed with Google
// Benchmark.
//   zentrova_path_bench [--benchmark_filter=...]
// The path: a move, then 999 segments drawn from a fixed seed: lines,
// quadratic and cubic curves (some of them smooth or relative), and arcs of
// every kind, all in float coordinates. The interpolation's end path has
// the same commands with other values.
//   append       vgAppendPathData of the 1,000 commands and their values
//                into a float path: the floor, the cost of any append.
//   transform    vgTransformPath of the path through a rotation, scale and
//                translation (every arc gets a mapped ellipse).
//   interpolate  vgInterpolatePath between the path and its partner at 0.3
//                (both normalised, blended, then appended).
// Each operation appends into the same emptied destination: before each
// one the destination is cleared (keeping its memory) outside the timing,
// and the operation alone is timed (manual timing). Each scene is timed
// kRepetitions times and the best time counts.
//
// Before the runs each scene is done once and checked: the destination
// must hold 1,000 segments and the library must have recorded no error.
// After the runs a table gives each scene's time and its ratio to the
// append (no target: the ratio shows what the mapping or blending costs on
// top of appending).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

namespace {

constexpr int kSegments = 1000;
constexpr int kRepetitions = 10;
constexpr double kMinTime = 0.1;  // seconds of timed operations per repetition
constexpr VGfloat kAmount = 0.3f;

struct PathValues {
  std::vector<VGubyte> commands;
  std::vector<VGfloat> values;
};

// The commands drawn from, and how many values each takes.
struct Kind {
  VGubyte command;
  int values;
};
constexpr Kind kKinds[] = {
    {VG_LINE_TO_ABS, 2},   {VG_LINE_TO_REL, 2},    {VG_QUAD_TO_ABS, 4},   {VG_SQUAD_TO_REL, 2},   {VG_CUBIC_TO_ABS, 6},
    {VG_SCUBIC_TO_REL, 4}, {VG_SCCWARC_TO_ABS, 5}, {VG_SCWARC_TO_REL, 5}, {VG_LCCWARC_TO_ABS, 5}, {VG_LCWARC_TO_ABS, 5},
};
constexpr int kKindCount = static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0]));

// The commands from `commandSeed`, the values from `valueSeed`: two paths
// of one command seed can be interpolated.
PathValues pathValuesMake(uint64_t commandSeed, uint64_t valueSeed) {
  bench::Random commands{commandSeed};
  bench::Random values{valueSeed};
  PathValues out;
  out.commands.push_back(VG_MOVE_TO_ABS);
  out.values.push_back(values.range(0, 500));
  out.values.push_back(values.range(0, 500));
  for (int i = 1; i < kSegments; ++i) {
    const Kind& kind = kKinds[commands.next() % kKindCount];
    out.commands.push_back(kind.command);
    if (kind.values == 5) {  // radii, rotation in degrees, end point
      out.values.push_back(values.range(5, 120));
      out.values.push_back(values.range(5, 120));
      out.values.push_back(values.range(-180, 180));
      const bool relative = kind.command & 1;
      out.values.push_back(relative ? values.range(-60, 60) : values.range(0, 500));
      out.values.push_back(relative ? values.range(-60, 60) : values.range(0, 500));
      continue;
    }
    const bool relative = kind.command & 1;
    for (int k = 0; k < kind.values; ++k) out.values.push_back(relative ? values.range(-60, 60) : values.range(0, 500));
  }
  return out;
}

VGPath pathCreate(const PathValues& data) {
  VGPath path = bench::vgPathCreateF();
  if (path != VG_INVALID_HANDLE)
    vgAppendPathData(path, static_cast<VGint>(data.commands.size()), data.commands.data(), data.values.data());
  return path;
}

enum Scene { kAppend, kTransform, kInterpolate, kSceneCount };
constexpr const char* kSceneNames[kSceneCount] = {"path/append", "path/transform", "path/interpolate"};

struct World {
  PathValues start;
  PathValues end;
  VGPath startPath = VG_INVALID_HANDLE;
  VGPath endPath = VG_INVALID_HANDLE;
  VGPath destination = VG_INVALID_HANDLE;
  int checkSegments[kSceneCount] = {-1, -1, -1};
};

World g_world;

bool worldCreate() {
  if (vgInitContextZN(64, 64, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();
  vgTranslate(40, -25);
  vgRotate(33);
  vgScale(1.5f, 0.75f);
  g_world.start = pathValuesMake(0x5EED0001ull, 0x5EED0002ull);
  g_world.end = pathValuesMake(0x5EED0001ull, 0x5EED0003ull);
  g_world.startPath = pathCreate(g_world.start);
  g_world.endPath = pathCreate(g_world.end);
  g_world.destination = bench::vgPathCreateF();
  return g_world.startPath != VG_INVALID_HANDLE && g_world.endPath != VG_INVALID_HANDLE &&
         g_world.destination != VG_INVALID_HANDLE && vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  for (VGPath path : {g_world.startPath, g_world.endPath, g_world.destination}) {
    if (path != VG_INVALID_HANDLE) vgDestroyPath(path);
  }
  vgDestroyContextZN();
}

// Empties the destination; its arrays keep their memory.
void destinationReset() { vgClearPath(g_world.destination, VG_PATH_CAPABILITY_ALL); }

void sceneDo(int scene) {
  switch (scene) {
    case kAppend:
      vgAppendPathData(g_world.destination, static_cast<VGint>(g_world.start.commands.size()),
                       g_world.start.commands.data(), g_world.start.values.data());
      break;
    case kTransform:
      vgTransformPath(g_world.destination, g_world.startPath);
      break;
    default:
      vgInterpolatePath(g_world.destination, g_world.startPath, g_world.endPath, kAmount);
      break;
  }
}

// Does each scene once and counts the destination's segments; prints the
// scenes that did not append the whole path.
int scenesCheck() {
  int bad = 0;
  for (int scene = 0; scene < kSceneCount; ++scene) {
    destinationReset();
    sceneDo(scene);
    g_world.checkSegments[scene] = vgGetParameteri(g_world.destination, VG_PATH_NUM_SEGMENTS);
    if (g_world.checkSegments[scene] != kSegments) {
      std::printf("check: %s appended %d segments, not %d\n", kSceneNames[scene], g_world.checkSegments[scene],
                  kSegments);
      ++bad;
    }
  }
  return bench::checkFinish(bad, kSceneCount);
}

// One registered benchmark; `seconds` is its best time per operation.
struct Entry {
  std::string name;
  int scene;
  double seconds = -1;
};

std::vector<Entry> g_entries;

using Clock = std::chrono::steady_clock;

void benchScene(benchmark::State& state, int scene) {
  for (auto _ : state) {
    destinationReset();
    const Clock::time_point start = Clock::now();
    sceneDo(scene);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (vgGetError() != VG_NO_ERROR) state.SkipWithError("the library recorded an error");
}

void registerAll() {
  for (int scene = 0; scene < kSceneCount; ++scene) {
    g_entries.push_back({kSceneNames[scene], scene});
    benchmark::RegisterBenchmark(kSceneNames[scene], benchScene, scene)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->MinTime(kMinTime)
        ->Repetitions(kRepetitions);
  }
}

void printTable() {
  std::printf(
      "\nPaths: %d segments (lines, curves and arcs, fixed seed) appended into an emptied float path; best time "
      "per operation of %d repetitions\n",
      kSegments, kRepetitions);
  std::printf("ratio = scene / path/append (the cost of mapping or blending on top of appending; no target)\n\n");
  std::printf("%-20s %12s %8s %10s\n", "scene", "time us", "ratio", "segments");
  const double floor = g_entries.size() > kAppend ? g_entries[kAppend].seconds : -1;
  for (const Entry& e : g_entries) {
    char timeText[32] = "-", ratioText[32] = "-";
    if (e.seconds > 0) std::snprintf(timeText, sizeof timeText, "%.1f", e.seconds * 1e6);
    if (e.seconds > 0 && floor > 0) std::snprintf(ratioText, sizeof ratioText, "%.2f", e.seconds / floor);
    std::printf("%-20s %12s %8s %10d\n", e.name.c_str(), timeText, ratioText, g_world.checkSegments[e.scene]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Manual timing: the real time reported is the operations' own.
  return bench::programRun<false>(argc, argv,
                                  {"zentrova_path_bench", "the context and the paths", worldCreate, worldDestroy,
                                   [] {
                                     scenesCheck();
                                     registerAll();
                                   },
                                   printTable},
                                  &g_entries);
}
