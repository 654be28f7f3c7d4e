// Image benchmark: pixels into and out of images and the drawing surface
// through the public entry points, 512x512 at a time, against memcpy of the
// same bytes and against pixman's PIXMAN_OP_SRC composites of the matching
// format pairs, timed with Google Benchmark.
//   zentrova_image_bench [--benchmark_filter=...] [--benchmark_min_time=...]
// The data is random and valid in each of sARGB_8888_PRE, sRGBA_8888,
// lRGBA_8888, sRGB_565 and A_1 (premultiplied colours never exceed their
// alpha). Each is written into (vgImageSubData) and read out of
// (vgGetImageSubData) an image of its own format and one of
// sARGB_8888_PRE, and written to (vgWritePixels) and read from
// (vgReadPixels) an sARGB_8888_PRE drawing surface. After the runs a table
// gives each case's best time, its peer, the ratio (Zentrova / peer, below
// 1 means Zentrova is faster) and the ratio it should stay under:
//   same format                         memcpy of the same bytes, 1.5
//   sRGB_565 into 32 bits, A_1 either way  the pixman composite of that pair, 1
//   a change of premultiplication or colour space (and premultiplied into
//   sRGB_565)                           pixman a8r8g8b8 into a8b8g8r8, 1
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

namespace {

constexpr int kSize = 512;

struct DataFormat {
  const char* name;
  VGImageFormat format;
  int bitsPerPixel;
};

const DataFormat kDataFormats[] = {
    {"sARGB_8888_PRE", VG_sARGB_8888_PRE, 32},
    {"sRGBA_8888", VG_sRGBA_8888, 32},
    {"lRGBA_8888", VG_lRGBA_8888, 32},
    {"sRGB_565", VG_sRGB_565, 16},
    {"A_1", VG_A_1, 1},
};
constexpr int kDataFormatCount = static_cast<int>(sizeof(kDataFormats) / sizeof(kDataFormats[0]));

int strideOf(const DataFormat& f) { return kSize * f.bitsPerPixel / 8; }

// Everything the runs share, made once.
struct World {
  std::vector<uint32_t> data[kDataFormatCount];  // the application's pixels
  std::vector<uint32_t> out;                     // where reads land
  VGImage own[kDataFormatCount] = {};            // an image of the data's format
  VGImage premultiplied = VG_INVALID_HANDLE;     // an sARGB_8888_PRE image
  std::vector<uint32_t> peerSrc;
  std::vector<uint32_t> peerDst;
};
World* g_world = nullptr;

void worldFillData(World* w) {
  std::mt19937 rng(20261214);
  for (int k = 0; k < kDataFormatCount; ++k) {
    const DataFormat& f = kDataFormats[k];
    std::vector<uint32_t>& d = w->data[k];
    d.assign(static_cast<size_t>(strideOf(f)) * kSize / 4, 0);
    if (f.format == VG_sARGB_8888_PRE) {
      for (uint32_t& p : d) {
        const uint32_t a = rng() & 255u;
        const auto colour = [&]() { return a == 0 ? 0u : static_cast<uint32_t>(rng() % (a + 1)); };
        const uint32_t r = colour(), g = colour(), b = colour();
        p = (a << 24) | (r << 16) | (g << 8) | b;
      }
    } else {
      for (uint32_t& p : d) p = rng();
    }
  }
}

bool worldCreate() {
  g_world = new World;
  World* w = g_world;
  if (vgInitContextZN(kSize, kSize, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  worldFillData(w);
  w->out.assign(static_cast<size_t>(kSize) * kSize, 0);
  w->peerSrc.assign(static_cast<size_t>(kSize) * kSize, 0);
  w->peerDst.assign(static_cast<size_t>(kSize) * kSize, 0);
  for (int k = 0; k < kDataFormatCount; ++k) {
    w->own[k] = vgCreateImage(kDataFormats[k].format, kSize, kSize, VG_IMAGE_QUALITY_NONANTIALIASED);
    if (w->own[k] == VG_INVALID_HANDLE) return false;
  }
  w->premultiplied = vgCreateImage(VG_sARGB_8888_PRE, kSize, kSize, VG_IMAGE_QUALITY_NONANTIALIASED);
  return w->premultiplied != VG_INVALID_HANDLE && vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  if (g_world == nullptr) return;
  for (VGImage image : g_world->own) {
    if (image != VG_INVALID_HANDLE) vgDestroyImage(image);
  }
  if (g_world->premultiplied != VG_INVALID_HANDLE) vgDestroyImage(g_world->premultiplied);
  vgDestroyContextZN();
  delete g_world;
  g_world = nullptr;
}

// ---------------------------------------------------------------------------
// The cases.

enum class Kind { SubDataIn, SubDataOut, WritePixels, ReadPixels, Memcpy, Pixman };

struct Entry {
  std::string name;
  Kind kind;
  int data;                // index into kDataFormats
  bool intoPremultiplied;  // sub-data: the sARGB_8888_PRE image, not the data's own
  pixman_format_code_t pixmanSrc;
  pixman_format_code_t pixmanDst;
  double seconds = -1;  // best time per iteration
};
std::vector<Entry> g_entries;

void benchEntry(benchmark::State& state, size_t index) {
  World* w = g_world;
  const Entry& e = g_entries[index];
  const DataFormat& f = kDataFormats[e.data];
  const VGImage image = e.intoPremultiplied ? w->premultiplied : w->own[e.data];
  void* data = w->data[e.data].data();
  void* out = w->out.data();
  const size_t bytes = static_cast<size_t>(strideOf(f)) * kSize;
  pixman_image_t* ps = nullptr;
  pixman_image_t* pd = nullptr;
  if (e.kind == Kind::Pixman) {
    // Both sides in the larger buffers; a1 and r5g6b5 use a part of them.
    const auto strideFor = [](pixman_format_code_t code) { return kSize * PIXMAN_FORMAT_BPP(code) / 8; };
    ps = pixman_image_create_bits(e.pixmanSrc, kSize, kSize, w->peerSrc.data(), strideFor(e.pixmanSrc));
    pd = pixman_image_create_bits(e.pixmanDst, kSize, kSize, w->peerDst.data(), strideFor(e.pixmanDst));
    std::memcpy(w->peerSrc.data(), data, bytes);
  }
  for (auto _ : state) {
    switch (e.kind) {
      case Kind::SubDataIn:
        vgImageSubData(image, data, strideOf(f), f.format, 0, 0, kSize, kSize);
        break;
      case Kind::SubDataOut:
        vgGetImageSubData(image, out, strideOf(f), f.format, 0, 0, kSize, kSize);
        break;
      case Kind::WritePixels:
        vgWritePixels(data, strideOf(f), f.format, 0, 0, kSize, kSize);
        break;
      case Kind::ReadPixels:
        vgReadPixels(out, strideOf(f), f.format, 0, 0, kSize, kSize);
        break;
      case Kind::Memcpy:
        std::memcpy(out, data, bytes);
        break;
      case Kind::Pixman:
        pixman_image_composite32(PIXMAN_OP_SRC, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, kSize, kSize);
        break;
    }
    benchmark::ClobberMemory();
  }
  if (ps != nullptr) pixman_image_unref(ps);
  if (pd != nullptr) pixman_image_unref(pd);
  if (vgGetError() != VG_NO_ERROR) state.SkipWithError("the library reported an error");
}

int dataIndex(VGImageFormat format) {
  for (int k = 0; k < kDataFormatCount; ++k) {
    if (kDataFormats[k].format == format) return k;
  }
  return 0;
}

// The peers by name.
const char* const kPeer565In = "peer/pixman_r5g6b5_to_a8r8g8b8";
const char* const kPeerA1In = "peer/pixman_a1_to_a8r8g8b8";
const char* const kPeerA1Out = "peer/pixman_a8r8g8b8_to_a1";
const char* const kPeerSwap = "peer/pixman_a8r8g8b8_to_a8b8g8r8";

void registerAll() {
  for (int k = 0; k < kDataFormatCount; ++k) {
    const std::string f = kDataFormats[k].name;
    g_entries.push_back({"memcpy/" + f, Kind::Memcpy, k, false, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8});
    g_entries.push_back({"sub_data_in/" + f + "/own", Kind::SubDataIn, k, false, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8});
    g_entries.push_back({"sub_data_out/" + f + "/own", Kind::SubDataOut, k, false, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8});
    if (kDataFormats[k].format != VG_sARGB_8888_PRE) {
      g_entries.push_back(
          {"sub_data_in/" + f + "/sARGB_8888_PRE", Kind::SubDataIn, k, true, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8});
      g_entries.push_back(
          {"sub_data_out/" + f + "/sARGB_8888_PRE", Kind::SubDataOut, k, true, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8});
    }
    g_entries.push_back({"write_pixels/" + f, Kind::WritePixels, k, false, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8});
    g_entries.push_back({"read_pixels/" + f, Kind::ReadPixels, k, false, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8});
  }
  const int pre = dataIndex(VG_sARGB_8888_PRE);
  g_entries.push_back({kPeer565In, Kind::Pixman, dataIndex(VG_sRGB_565), false, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8});
  g_entries.push_back({kPeerA1In, Kind::Pixman, dataIndex(VG_A_1), false, PIXMAN_a1, PIXMAN_a8r8g8b8});
  g_entries.push_back({kPeerA1Out, Kind::Pixman, pre, false, PIXMAN_a8r8g8b8, PIXMAN_a1});
  g_entries.push_back({kPeerSwap, Kind::Pixman, pre, false, PIXMAN_a8r8g8b8, PIXMAN_a8b8g8r8});
  for (size_t i = 0; i < g_entries.size(); ++i)
    benchmark::RegisterBenchmark(g_entries[i].name.c_str(), benchEntry, i)->Unit(benchmark::kMicrosecond);
}

const Entry* entryNamed(const std::string& name) {
  for (const Entry& e : g_entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Which peer a case is held to, and the ratio it should stay under.
struct Target {
  std::string peer;
  double limit;
};

Target targetOf(const Entry& e) {
  const DataFormat& f = kDataFormats[e.data];
  const bool toPremultiplied = e.intoPremultiplied || e.kind == Kind::WritePixels || e.kind == Kind::ReadPixels;
  if (!toPremultiplied || f.format == VG_sARGB_8888_PRE) return {"memcpy/" + std::string(f.name), 1.5};
  const bool into = e.kind == Kind::SubDataIn || e.kind == Kind::WritePixels;
  if (f.format == VG_A_1) return {into ? kPeerA1In : kPeerA1Out, 1.0};
  if (f.format == VG_sRGB_565 && into) return {kPeer565In, 1.0};
  return {kPeerSwap, 1.0};
}

void printTable() {
  std::printf("\n%-40s %10s  %-36s %10s %7s %6s\n", "case", "us", "peer", "peer us", "ratio", "limit");
  int over = 0;
  for (const Entry& e : g_entries) {
    if (e.kind == Kind::Memcpy || e.kind == Kind::Pixman || e.seconds < 0) continue;
    const Target t = targetOf(e);
    const Entry* peer = entryNamed(t.peer);
    if (peer == nullptr || peer->seconds <= 0) {
      std::printf("%-40s %10.1f  %-36s %10s\n", e.name.c_str(), e.seconds * 1e6, t.peer.c_str(), "-");
      continue;
    }
    const double ratio = e.seconds / peer->seconds;
    if (ratio > t.limit) ++over;
    std::printf("%-40s %10.1f  %-36s %10.1f %7.2f %6.1f%s\n", e.name.c_str(), e.seconds * 1e6, t.peer.c_str(),
                peer->seconds * 1e6, ratio, t.limit, ratio > t.limit ? "  over" : "");
  }
  std::printf("%d case(s) over their limit\n", over);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::programRun<false>(argc, argv,
                                  {"zentrova_image_bench", "the context and images", worldCreate, worldDestroy,
                                   registerAll, printTable},
                                  &g_entries);
}
