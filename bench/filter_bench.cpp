// Filter benchmark: the image filters on 512x512 VG_sRGBA_8888 images of
// random pixels, filter format sRGB non-premultiplied unless a scene says
// otherwise, tiling PAD, timed with Google Benchmark (CPU time).
//   zentrova_filter_bench [--benchmark_filter=...]
// Each scene is held against a peer written here, plain C++ compiled with
// the benchmark's flags as any plain loop is:
//   blur/sigma{1,4,16}     vgGaussianBlur with both deviations sigma, against
//                          a straightforward separable blur: float taps
//                          exp(-d^2 / 2 sigma^2) summing to 1, as many as
//                          the library takes (6 sigma + 1 made odd), a
//                          horizontal pass into a float RGBA intermediate
//                          and a vertical pass out of it, scalar loops, each
//                          tap's column or row clamped into the image (PAD),
//                          results rounded to the nearest level.
//   convolve/{3x3,5x5}     vgConvolve with the binomial kernel (outer product
//                          of 1 2 1, or of 1 4 6 4 1) and scale 1/16 or
//                          1/256, centred, against the direct 2D float loop
//                          (every tap of every pixel, coordinates clamped),
//                          and also printed against the float separable blur
//                          above with the binomial taps.
//   color_matrix/raw       vgColorMatrix of a sepia matrix with offsets between
//                          two root images of equal size (the run over whole
//                          storages), against a plain per-pixel float loop.
//   color_matrix/general   the same with a premultiplied filter format (every
//                          pixel through the working format and the writer),
//                          against the float loop doing the same
//                          arithmetic: premultiply, matrix, colours limited
//                          to alpha, unpremultiply.
// Every scene is also held against the floor: a memcpy of the image's
// 1 MiB. The peers' buffers are allocated once, outside the timing; the
// library allocates what it needs inside each call.
//
// Before the runs each scene is done once by both sides and the results
// compared pixel by pixel: the largest channel difference must stay within
// kAgreeLimit levels (the library floors its results by design, the peers
// round; the library's Gaussian taps are 16-bit integers). The general
// colour matrix is compared premultiplied, since unpremultiplying a colour
// of a low alpha stretches a level of difference into many. After the runs
// a table gives each scene's time, its peer's, the ratio (Zentrova / peer,
// below 1 means Zentrova is faster) against its target, the ratio to the
// floor and the check; then the scenes above their targets.
#include <algorithm>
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
constexpr int kRepetitions = 7;
constexpr double kMinTime = 0.1;  // seconds per repetition
// The start-up check: the largest channel difference, in levels, that still
// counts as the same result.
constexpr int kAgreeLimit = 3;

// The targets the table is read against (Zentrova / peer, and Zentrova /
// floor where a scene has one).
constexpr double kBlurTarget = 0.5;
constexpr double kConvolveTarget = 0.7;
constexpr double kMatrixRawTarget = 0.3;
constexpr double kMatrixGeneralTarget = 1.5;
constexpr double kMatrixRawFloorTarget = 16;
constexpr double kNoTarget = 0;

// A sepia tone with a slight lift and the alpha scaled, in the column order
// of vgColorMatrix: entries 0-3 multiply red, 4-7 green, 8-11 blue, 12-15
// alpha, 16-19 are the offsets (in units of full scale).
constexpr float kMatrix[20] = {0.393f, 0.349f, 0.272f, 0.0f,  //
                               0.769f, 0.686f, 0.534f, 0.0f,  //
                               0.189f, 0.168f, 0.131f, 0.0f,  //
                               0.0f,   0.0f,   0.0f,   0.9f,  //
                               0.02f,  0.01f,  -0.03f, 0.05f};

// --- Pixels -------------------------------------------------------------------

// VG_sRGBA_8888 words: red in bits 24-31 ... alpha in 0-7. Channel c of a
// word: 0 red, 1 green, 2 blue, 3 alpha.
inline float channelOf(uint32_t word, int c) { return static_cast<float>((word >> (24 - 8 * c)) & 0xFFu); }

inline uint32_t levelOf(float v) {
  v = std::min(std::max(v, 0.0f), 255.0f);
  return static_cast<uint32_t>(v + 0.5f);
}

inline uint32_t wordOf(const float v[4]) {
  return levelOf(v[0]) << 24 | levelOf(v[1]) << 16 | levelOf(v[2]) << 8 | levelOf(v[3]);
}

inline int clampIndex(int i) { return std::min(std::max(i, 0), kSize - 1); }

std::vector<uint32_t> randomWords(uint64_t seed) {
  bench::Random rng{seed};
  std::vector<uint32_t> words(kPixels);
  for (uint32_t& w : words) w = static_cast<uint32_t>(rng.next() >> 32);
  return words;
}

// --- The peers ----------------------------------------------------------------

// Odd tap counts, centred: tap t weighs the pixel t - n/2 away.
struct FloatKernel {
  std::vector<float> taps;
};

// The Gaussian of deviation sigma over as many taps as the library takes.
FloatKernel gaussianFloatKernel(float sigma) {
  int n = static_cast<int>(6.0f * sigma + 1.0f);
  if (n % 2 == 0) ++n;
  FloatKernel k;
  const int half = n / 2;
  double sum = 0;
  for (int t = 0; t < n; ++t) {
    const double d = t - half;
    const double v = std::exp(-d * d / (2.0 * sigma * sigma));
    k.taps.push_back(static_cast<float>(v));
    sum += v;
  }
  for (float& tap : k.taps) tap = static_cast<float>(tap / sum);
  return k;
}

// Binomial taps of n (3 or 5), summing to 1.
std::vector<int> binomialRow(int n) { return n == 3 ? std::vector<int>{1, 2, 1} : std::vector<int>{1, 4, 6, 4, 1}; }

FloatKernel binomialFloatKernel(int n) {
  FloatKernel k;
  const std::vector<int> row = binomialRow(n);
  const float sum = n == 3 ? 4.0f : 16.0f;
  for (int v : row) k.taps.push_back(static_cast<float>(v) / sum);
  return k;
}

// The separable blur: rows into the float intermediate (four floats a
// pixel), then columns out of it.
void floatSeparableBlur(const uint32_t* src, uint32_t* dst, const FloatKernel& k, float* mid) {
  const int n = static_cast<int>(k.taps.size());
  const int half = n / 2;
  for (int y = 0; y < kSize; ++y) {
    const uint32_t* row = src + static_cast<size_t>(y) * kSize;
    for (int x = 0; x < kSize; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int t = 0; t < n; ++t) {
        const uint32_t word = row[clampIndex(x - half + t)];
        for (int c = 0; c < 4; ++c) acc[c] += k.taps[static_cast<size_t>(t)] * channelOf(word, c);
      }
      float* out = mid + (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
      for (int c = 0; c < 4; ++c) out[c] = acc[c];
    }
  }
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int t = 0; t < n; ++t) {
        const float* in = mid + (static_cast<size_t>(clampIndex(y - half + t)) * kSize + static_cast<size_t>(x)) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += k.taps[static_cast<size_t>(t)] * in[c];
      }
      dst[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)] = wordOf(acc);
    }
  }
}

// The direct 2D convolution: n x n float weights, every tap of every pixel.
void floatDirectConvolve(const uint32_t* src, uint32_t* dst, const std::vector<float>& weights, int n) {
  const int half = n / 2;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int j = 0; j < n; ++j) {
        const uint32_t* row = src + static_cast<size_t>(clampIndex(y - half + j)) * kSize;
        for (int i = 0; i < n; ++i) {
          const float w = weights[static_cast<size_t>(j * n + i)];
          const uint32_t word = row[clampIndex(x - half + i)];
          for (int c = 0; c < 4; ++c) acc[c] += w * channelOf(word, c);
        }
      }
      dst[static_cast<size_t>(y) * kSize + static_cast<size_t>(x)] = wordOf(acc);
    }
  }
}

// The colour matrix per pixel in float, levels 0..255; premultiplied: the
// colours premultiplied first, limited to the result alpha, and
// unpremultiplied at the end.
template <bool kPremultiplied>
void floatColorMatrix(const uint32_t* src, uint32_t* dst, const float m[20]) {
  for (size_t p = 0; p < kPixels; ++p) {
    float in[4];
    for (int c = 0; c < 4; ++c) in[c] = channelOf(src[p], c);
    if constexpr (kPremultiplied) {
      const float a = in[3] / 255.0f;
      for (int c = 0; c < 3; ++c) in[c] *= a;
    }
    float out[4];
    for (int k = 0; k < 4; ++k) {
      out[k] = m[k] * in[0] + m[4 + k] * in[1] + m[8 + k] * in[2] + m[12 + k] * in[3] + m[16 + k] * 255.0f;
    }
    if constexpr (kPremultiplied) {
      const float a = std::min(std::max(out[3], 0.0f), 255.0f);
      const float unpremultiply = a > 0.0f ? 255.0f / a : 0.0f;
      for (int c = 0; c < 3; ++c) out[c] = std::min(std::max(out[c], 0.0f), a) * unpremultiply;
    }
    dst[p] = wordOf(out);
  }
}

// --- Scenes -------------------------------------------------------------------

enum class Kind { kBlur, kConvolve, kMatrixRaw, kMatrixGeneral };

struct Scene {
  std::string name;
  Kind kind;
  float sigma = 0;     // blur
  int kernelSize = 0;  // convolve: 3 or 5
  double target;       // Zentrova / peer
  double floorTarget;  // Zentrova / floor, kNoTarget for none
  const char* peerName;
  FloatKernel kernel;              // blur, and convolve's separable peer
  std::vector<VGshort> vgKernel;   // convolve, column after column
  std::vector<float> peerWeights;  // convolve: n x n float weights
  float scale = 1;                 // convolve
  double check = -1;               // the start-up check: largest difference in levels
};

struct World {
  std::vector<uint32_t> source;     // the source's words, row 0 first
  std::vector<uint32_t> peerOut;    // a peer's result
  std::vector<uint32_t> floorOut;   // the memcpy's destination
  std::vector<float> peerMid;       // the separable peer's intermediate
  VGImage src = VG_INVALID_HANDLE;  // the source
  VGImage dst = VG_INVALID_HANDLE;  // the destination, of the same size
  std::vector<Scene> scenes;
};

World g_world;

Scene blurScene(float sigma) {
  Scene s;
  char name[32];
  std::snprintf(name, sizeof name, "blur/sigma%g", static_cast<double>(sigma));
  s.name = name;
  s.kind = Kind::kBlur;
  s.sigma = sigma;
  s.target = kBlurTarget;
  s.floorTarget = kNoTarget;
  s.peerName = "float separable";
  s.kernel = gaussianFloatKernel(sigma);
  return s;
}

Scene convolveScene(int n) {
  Scene s;
  s.name = n == 3 ? "convolve/3x3" : "convolve/5x5";
  s.kind = Kind::kConvolve;
  s.kernelSize = n;
  s.target = kConvolveTarget;
  s.floorTarget = kNoTarget;
  s.peerName = "float direct 2D";
  s.kernel = binomialFloatKernel(n);
  const std::vector<int> row = binomialRow(n);
  const float total = n == 3 ? 16.0f : 256.0f;
  s.scale = 1.0f / total;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      s.vgKernel.push_back(static_cast<VGshort>(row[static_cast<size_t>(i)] * row[static_cast<size_t>(j)]));
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i)
      s.peerWeights.push_back(static_cast<float>(row[static_cast<size_t>(i)] * row[static_cast<size_t>(j)]) / total);
  }
  return s;
}

Scene matrixScene(bool general) {
  Scene s;
  s.name = general ? "color_matrix/general" : "color_matrix/raw";
  s.kind = general ? Kind::kMatrixGeneral : Kind::kMatrixRaw;
  s.target = general ? kMatrixGeneralTarget : kMatrixRawTarget;
  s.floorTarget = general ? kNoTarget : kMatrixRawFloorTarget;
  s.peerName = general ? "float loop, premultiplied" : "float loop";
  return s;
}

void scenesBuild() {
  for (float sigma : {1.0f, 4.0f, 16.0f}) g_world.scenes.push_back(blurScene(sigma));
  for (int n : {3, 5}) g_world.scenes.push_back(convolveScene(n));
  g_world.scenes.push_back(matrixScene(false));
  g_world.scenes.push_back(matrixScene(true));
}

bool worldCreate() {
  if (vgInitContextZN(kSize, kSize, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  vgSeti(VG_FILTER_FORMAT_LINEAR, VG_FALSE);
  vgSeti(VG_FILTER_FORMAT_PREMULTIPLIED, VG_FALSE);
  vgSeti(VG_FILTER_CHANNEL_MASK, VG_RED | VG_GREEN | VG_BLUE | VG_ALPHA);
  g_world.source = randomWords(0xF17E2B3ACull);
  g_world.peerOut.assign(kPixels, 0);
  g_world.floorOut.assign(kPixels, 0);
  g_world.peerMid.assign(kPixels * 4, 0.0f);
  g_world.src = vgCreateImage(VG_sRGBA_8888, kSize, kSize, VG_IMAGE_QUALITY_NONANTIALIASED);
  g_world.dst = vgCreateImage(VG_sRGBA_8888, kSize, kSize, VG_IMAGE_QUALITY_NONANTIALIASED);
  if (g_world.src == VG_INVALID_HANDLE || g_world.dst == VG_INVALID_HANDLE) return false;
  vgImageSubData(g_world.src, g_world.source.data(), kSize * 4, VG_sRGBA_8888, 0, 0, kSize, kSize);
  scenesBuild();
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  if (g_world.dst != VG_INVALID_HANDLE) vgDestroyImage(g_world.dst);
  if (g_world.src != VG_INVALID_HANDLE) vgDestroyImage(g_world.src);
  vgDestroyContextZN();
}

// --- The operations -----------------------------------------------------------

// The filter format of the scene; set once before its runs.
void vgSceneSetUp(const Scene& s) {
  vgSeti(VG_FILTER_FORMAT_PREMULTIPLIED, s.kind == Kind::kMatrixGeneral ? VG_TRUE : VG_FALSE);
}

void vgSceneDo(const Scene& s) {
  switch (s.kind) {
    case Kind::kBlur:
      vgGaussianBlur(g_world.dst, g_world.src, s.sigma, s.sigma, VG_TILE_PAD);
      break;
    case Kind::kConvolve:
      vgConvolve(g_world.dst, g_world.src, s.kernelSize, s.kernelSize, s.kernelSize / 2, s.kernelSize / 2,
                 s.vgKernel.data(), s.scale, 0.0f, VG_TILE_PAD);
      break;
    case Kind::kMatrixRaw:
    case Kind::kMatrixGeneral:
      vgColorMatrix(g_world.dst, g_world.src, kMatrix);
      break;
  }
}

void peerSceneDo(const Scene& s) {
  const uint32_t* src = g_world.source.data();
  uint32_t* out = g_world.peerOut.data();
  switch (s.kind) {
    case Kind::kBlur:
      floatSeparableBlur(src, out, s.kernel, g_world.peerMid.data());
      break;
    case Kind::kConvolve:
      floatDirectConvolve(src, out, s.peerWeights, s.kernelSize);
      break;
    case Kind::kMatrixRaw:
      floatColorMatrix<false>(src, out, kMatrix);
      break;
    case Kind::kMatrixGeneral:
      floatColorMatrix<true>(src, out, kMatrix);
      break;
  }
}

// The convolve scenes' second peer: the float separable blur with the
// binomial taps.
void separablePeerDo(const Scene& s) {
  floatSeparableBlur(g_world.source.data(), g_world.peerOut.data(), s.kernel, g_world.peerMid.data());
}

void floorDo() { std::memcpy(g_world.floorOut.data(), g_world.source.data(), kPixels * sizeof(uint32_t)); }

// --- The check at start-up ----------------------------------------------------

std::vector<uint32_t> vgResultRead() {
  std::vector<uint32_t> out(kPixels, 0);
  vgGetImageSubData(g_world.dst, out.data(), kSize * 4, VG_sRGBA_8888, 0, 0, kSize, kSize);
  return out;
}

// A word's colours premultiplied by its alpha, to the nearest level.
uint32_t premultipliedOf(uint32_t word) {
  const uint32_t a = word & 0xFFu;
  uint32_t out = a;
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = (word >> (24 - 8 * c)) & 0xFFu;
    out |= ((v * a + 127) / 255) << (24 - 8 * c);
  }
  return out;
}

int largestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool premultiplied) {
  int worst = 0;
  for (size_t i = 0; i < kPixels; ++i) {
    const uint32_t x = premultiplied ? premultipliedOf(a[i]) : a[i];
    const uint32_t y = premultiplied ? premultipliedOf(b[i]) : b[i];
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = std::abs(static_cast<int>((x >> shift) & 0xFFu) - static_cast<int>((y >> shift) & 0xFFu));
      worst = std::max(worst, d);
    }
  }
  return worst;
}

bool sceneAgrees(const Scene& s) { return s.check >= 0 && s.check <= kAgreeLimit; }

// Does each scene once on each side, the destination cleared first, and
// compares (the convolve scenes' separable peer as well: it must give the
// same as the direct one). Answers how many disagree.
int scenesCheck() {
  int bad = 0;
  const VGfloat clear[4] = {0, 0, 0, 0};
  vgSetfv(VG_CLEAR_COLOR, 4, clear);
  for (Scene& s : g_world.scenes) {
    vgClearImage(g_world.dst, 0, 0, kSize, kSize);
    vgSceneSetUp(s);
    vgSceneDo(s);
    const std::vector<uint32_t> ours = vgResultRead();
    peerSceneDo(s);
    s.check = largestChannelDifference(ours, g_world.peerOut, s.kind == Kind::kMatrixGeneral);
    if (s.kind == Kind::kConvolve) {
      const std::vector<uint32_t> direct = g_world.peerOut;
      separablePeerDo(s);
      const int peers = largestChannelDifference(direct, g_world.peerOut, false);
      if (peers > 1) {
        ++bad;
        std::printf("check: %s: the two float peers differ by %d levels\n", s.name.c_str(), peers);
      }
    }
    if (!sceneAgrees(s)) {
      ++bad;
      std::printf("check: %s differs from its peer: largest channel difference %.0f levels\n", s.name.c_str(), s.check);
    }
  }
  vgSeti(VG_FILTER_FORMAT_PREMULTIPLIED, VG_FALSE);
  return bench::checkFinish(bad, g_world.scenes.size());
}

// --- Benchmarks and results ---------------------------------------------------

enum Side { kZentrova, kPeer, kSeparablePeer, kFloor };

// One registered benchmark; `seconds` is its best time per operation. The
// floor has no scene (-1).
struct Entry {
  std::string name;
  int scene;
  Side side;
  double seconds = -1;
};

std::vector<Entry> g_entries;

void benchEntry(benchmark::State& state, size_t entryIndex) {
  const Entry& entry = g_entries[entryIndex];
  if (entry.side == kFloor) {
    for (auto _ : state) {
      floorDo();
      benchmark::ClobberMemory();
    }
    return;
  }
  const Scene& s = g_world.scenes[static_cast<size_t>(entry.scene)];
  switch (entry.side) {
    case kZentrova:
      vgSceneSetUp(s);
      for (auto _ : state) vgSceneDo(s);
      if (vgGetError() != VG_NO_ERROR) state.SkipWithError("the library recorded an error");
      break;
    case kPeer:
      for (auto _ : state) {
        peerSceneDo(s);
        benchmark::ClobberMemory();
      }
      break;
    default:
      for (auto _ : state) {
        separablePeerDo(s);
        benchmark::ClobberMemory();
      }
      break;
  }
}

void entryAdd(const std::string& name, int scene, Side side) {
  Entry e;
  e.name = name;
  e.scene = scene;
  e.side = side;
  g_entries.push_back(e);
}

void registerAll() {
  entryAdd("floor/memcpy_1MiB", -1, kFloor);
  for (size_t i = 0; i < g_world.scenes.size(); ++i) {
    const Scene& s = g_world.scenes[i];
    const int index = static_cast<int>(i);
    entryAdd(s.name + "/zentrova", index, kZentrova);
    entryAdd(s.name + (s.kind == Kind::kConvolve ? "/float_direct" : "/float"), index, kPeer);
    if (s.kind == Kind::kConvolve) entryAdd(s.name + "/float_separable", index, kSeparablePeer);
  }
  for (size_t i = 0; i < g_entries.size(); ++i) {
    benchmark::RegisterBenchmark(g_entries[i].name.c_str(), benchEntry, i)
        ->Unit(benchmark::kMillisecond)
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

// "-" without a time.
std::string millisecondsText(const Entry* e) {
  char text[32] = "-";
  if (e) std::snprintf(text, sizeof text, "%.3f", e->seconds * 1e3);
  return text;
}

// The ratio of a to b, starred above a target that is not kNoTarget.
std::string ratioText(const Entry* a, const Entry* b, double target) {
  char text[32] = "-";
  if (a && b) {
    const double ratio = a->seconds / b->seconds;
    std::snprintf(text, sizeof text, "%.3f%s", ratio, target != kNoTarget && ratio > target ? "*" : "");
  }
  return text;
}

std::string targetText(double target) {
  char text[32] = "-";
  if (target != kNoTarget) std::snprintf(text, sizeof text, "%.2f", target);
  return text;
}

void printTable() {
  std::printf(
      "\nFilters: %dx%d VG_sRGBA_8888 images of random pixels, filter format sRGB non-premultiplied (color_matrix/"
      "general premultiplied), tiling PAD; best CPU time per operation of %d repetitions\n",
      kSize, kSize, kRepetitions);
  std::printf(
      "ratio = Zentrova / peer (below 1: Zentrova faster), against the scene's target; sep = a convolve scene "
      "against the float separable blur; floor = Zentrova / memcpy of the image's 1 MiB\n");
  std::printf("check = start-up comparison with the peer: the largest channel difference in levels (limit %d)\n\n",
              kAgreeLimit);
  std::printf("%-22s %11s %9s %8s %6s %9s %8s %8s %6s %7s  %s\n", "scene", "zentrova ms", "peer ms", "ratio", "target",
              "sep ms", "vs sep", "floor", "target", "check", "peer");
  const Entry* floor = entryFind(-1, kFloor);
  bench::RatioSummary all;
  std::vector<std::string> misses;
  for (size_t i = 0; i < g_world.scenes.size(); ++i) {
    const Scene& s = g_world.scenes[i];
    const int index = static_cast<int>(i);
    const Entry* z = entryFind(index, kZentrova);
    const Entry* peer = entryFind(index, kPeer);
    const Entry* separable = entryFind(index, kSeparablePeer);
    if (!z && !peer && !separable) continue;  // filtered out
    char checkText[32] = "-";
    if (s.check >= 0) std::snprintf(checkText, sizeof checkText, "%.0f%s", s.check, sceneAgrees(s) ? "" : " BAD");
    std::printf("%-22s %11s %9s %8s %6s %9s %8s %8s %6s %7s  %s\n", s.name.c_str(), millisecondsText(z).c_str(),
                millisecondsText(peer).c_str(), ratioText(z, peer, s.target).c_str(), targetText(s.target).c_str(),
                millisecondsText(separable).c_str(), ratioText(z, separable, kNoTarget).c_str(),
                ratioText(z, floor, s.floorTarget).c_str(), targetText(s.floorTarget).c_str(), checkText, s.peerName);
    if (z && peer) {
      const double ratio = z->seconds / peer->seconds;
      all.add(ratio, s.name, s.target);
      if (ratio > s.target) misses.push_back(s.name + " vs its peer");
    }
    if (z && floor && s.floorTarget != kNoTarget && z->seconds / floor->seconds > s.floorTarget)
      misses.push_back(s.name + " vs the floor");
  }
  std::printf("%-22s %11s\n", "floor/memcpy_1MiB", millisecondsText(floor).c_str());
  std::printf("\n(* above the target)\n");
  if (all.count) {
    std::printf("against the peers: geometric mean of %d ratios %.3f, largest %.3f (%s), %d above their targets\n",
                all.count, all.geomean(), all.worst, all.worstName.c_str(), all.over);
  }
  if (misses.empty()) {
    std::printf("every timed scene within its targets\n");
  } else {
    std::printf("above target:");
    for (const std::string& m : misses) std::printf(" %s;", m.c_str());
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::programRun<true>(argc, argv,
                                 {"zentrova_filter_bench", "the context and the images", worldCreate, worldDestroy,
                                  [] {
                                    scenesCheck();
                                    registerAll();
                                  },
                                  printTable},
                                 &g_entries);
}
