// Glyph benchmark: text drawn from path glyphs by Zentrova and by cairo, on a
// 512x512 premultiplied surface each, timed with Google Benchmark.
//   zentrova_glyph_bench [--benchmark_filter=...]   (e.g. --benchmark_filter=/16px/)
// The glyphs: the 95 printable ASCII characters of DejaVu Sans at 12, 16
// and 32 pixels. cairo gives their outlines (cairo_text_path of one
// character at (0, 0) under the identity, cairo_copy_path) and their
// advances (cairo_text_extents); for Zentrova each outline becomes a path,
// mirrored in y (cairo's y axis points down, VG's up), set as a glyph whose
// index is the character code, origin (0, 0), escapement the advance.
// The text: 1,000 characters drawn from the 95 by a fixed seed, laid out in
// rows from the top left of the surface; a row ends where the next glyph
// would cross the right margin, and a row whose descent would leave the
// bottom starts again at the top (at 32 pixels the text overwrites itself).
// Baselines lie on whole pixels, the glyphs' x positions are float sums of
// the advances, as the glyph origin accumulates them.
// The scenes, per size, opaque black text on white, rendering quality
// BETTER, non-zero fill rule:
//   drawglyphs  Zentrova: one vgDrawGlyphs per row from the row's start
//   drawglyph   Zentrova: one vgDrawGlyph per character, the origin set at
//               each row's start
//   cairo       per glyph cairo_translate, cairo_append_path, cairo_fill, at
//               the same positions (antialias default)
// Every timed iteration draws the whole text onto a white surface: the
// surface is cleared before each iteration, outside the timing (manual
// timing). Each scene is timed kRepetitions times and the best time counts.
//
// Before the runs each scene is drawn once and compared with cairo's
// drawing by the means of 8x8 blocks, so that a glyph missing, mirrored or
// moved shows. After the runs a table gives per size each Zentrova scene's
// time, cairo's, the ratio (Zentrova / cairo, below 1 means Zentrova is
// faster), the target and the check.
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

namespace {

constexpr int kSurfaceSize = 512;
constexpr int kRepetitions = 15;
constexpr double kMinTime = 0.1;  // seconds of timed draws per repetition
constexpr const char* kFamily = "DejaVu Sans";
constexpr int kSizes[] = {12, 16, 32};
constexpr int kSizeCount = static_cast<int>(sizeof(kSizes) / sizeof(kSizes[0]));
constexpr int kFirstChar = 32;  // ' '
constexpr int kLastChar = 126;  // '~'
constexpr int kCharCount = kLastChar - kFirstChar + 1;
constexpr int kTextLength = 1000;
constexpr uint64_t kTextSeed = 0x7E47C0DEull;
constexpr float kMargin = 4;
// The check: the largest difference of 8x8 block means, in levels, that
// still counts as the same text. Blocks this small hold a few glyph stems:
// the libraries' antialiasing of the same outlines stays well below the
// limit, a glyph missing or moved by a pixel lies far above it.
constexpr int kBlock = 8;
constexpr double kAgreeLimit = 12.0;
// Zentrova's time at most this fraction of cairo's, at every size.
constexpr double kTarget = 0.7;

// One size's glyphs on both sides, and the text laid out at that size.
struct Face {
  int pixels = 0;
  VGFont font = VG_INVALID_HANDLE;
  std::vector<VGPath> paths;                   // per character, destroyed once set as glyphs
  std::vector<cairo_path_t*> outlines;         // per character, y down
  std::vector<float> advances;                 // per character
  std::vector<std::vector<VGuint>> rowGlyphs;  // per row, the character codes
  std::vector<VGfloat> rowOrigins;             // per row, x and baseline y (y up)
  std::vector<float> glyphX, glyphY;           // per character of the text, y down, for cairo
  std::vector<int> glyphChar;                  // per character of the text, its code
};

struct World {
  Face faces[kSizeCount];
  std::vector<int> text;  // character codes
  VGPaint black = VG_INVALID_HANDLE;
  cairo_surface_t* cairoSurface = nullptr;
  cairo_t* cairo = nullptr;
};

World g_world;

// The text: uniform over the printable characters.
std::vector<int> textMake() {
  bench::Random rng{kTextSeed};
  std::vector<int> text(kTextLength);
  for (int& c : text) c = kFirstChar + static_cast<int>(rng.next() % kCharCount);
  return text;
}

// A VG path of a cairo path, y mirrored. cairo_text_path leaves the
// current point at the advance: a last MOVE_TO, which starts nothing, is
// left out.
VGPath vgPathOfOutline(const cairo_path_t* outline) {
  std::vector<VGubyte> commands;
  std::vector<VGfloat> coords;
  for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
    const cairo_path_data_t* d = &outline->data[i];
    if (d->header.type == CAIRO_PATH_MOVE_TO && i + d->header.length >= outline->num_data) break;
    int points = 0;
    switch (d->header.type) {
      case CAIRO_PATH_MOVE_TO:
        commands.push_back(VG_MOVE_TO_ABS);
        points = 1;
        break;
      case CAIRO_PATH_LINE_TO:
        commands.push_back(VG_LINE_TO_ABS);
        points = 1;
        break;
      case CAIRO_PATH_CURVE_TO:
        commands.push_back(VG_CUBIC_TO_ABS);
        points = 3;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        commands.push_back(VG_CLOSE_PATH);
        break;
    }
    for (int p = 1; p <= points; ++p) {
      coords.push_back(static_cast<VGfloat>(d[p].point.x));
      coords.push_back(static_cast<VGfloat>(-d[p].point.y));
    }
  }
  VGPath path = bench::vgPathCreateF();
  if (path != VG_INVALID_HANDLE && !commands.empty())
    vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), coords.data());
  return path;
}

// Outlines and advances from cairo, glyphs for Zentrova, and the layout.
bool faceCreate(Face& face, int pixels, cairo_t* cr) {
  face.pixels = pixels;
  cairo_select_font_face(cr, kFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, pixels);
  cairo_identity_matrix(cr);
  face.font = vgCreateFont(kCharCount);
  if (face.font == VG_INVALID_HANDLE) return false;
  for (int c = kFirstChar; c <= kLastChar; ++c) {
    const char utf8[2] = {static_cast<char>(c), 0};
    cairo_new_path(cr);
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, utf8);
    cairo_path_t* outline = cairo_copy_path(cr);
    face.outlines.push_back(outline);
    if (outline->status != CAIRO_STATUS_SUCCESS) return false;
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8, &extents);
    face.advances.push_back(static_cast<float>(extents.x_advance));
    const VGPath path = vgPathOfOutline(outline);
    if (path == VG_INVALID_HANDLE) return false;
    face.paths.push_back(path);
    const VGfloat origin[2] = {0, 0};
    const VGfloat escapement[2] = {face.advances.back(), 0};
    vgSetGlyphToPath(face.font, static_cast<VGuint>(c), path, VG_FALSE, origin, escapement);
  }
  cairo_new_path(cr);

  // The layout, in VG's y-up device space; cairo's positions mirrored.
  cairo_font_extents_t metrics;
  cairo_font_extents(cr, &metrics);
  const float ascent = std::ceil(static_cast<float>(metrics.ascent));
  const float descent = std::ceil(static_cast<float>(metrics.descent));
  const float lineHeight = std::ceil(static_cast<float>(metrics.height));
  const float top = kSurfaceSize - ascent;
  float x = kMargin, y = top;
  face.rowGlyphs.emplace_back();
  face.rowOrigins.insert(face.rowOrigins.end(), {x, y});
  for (const int c : g_world.text) {
    const float advance = face.advances[static_cast<size_t>(c - kFirstChar)];
    if (x + advance > kSurfaceSize - kMargin) {
      x = kMargin;
      y -= lineHeight;
      if (y - descent < 0) y = top;
      face.rowGlyphs.emplace_back();
      face.rowOrigins.insert(face.rowOrigins.end(), {x, y});
    }
    face.rowGlyphs.back().push_back(static_cast<VGuint>(c));
    face.glyphX.push_back(x);
    face.glyphY.push_back(kSurfaceSize - y);
    face.glyphChar.push_back(c);
    x += advance;  // in float, as the glyph origin advances
  }
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

bool worldCreate() {
  if (vgInitContextZN(kSurfaceSize, kSurfaceSize, VG_FALSE, VG_TRUE) != VG_TRUE) return false;
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_GLYPH_USER_TO_SURFACE);
  vgLoadIdentity();
  const VGfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, white);
  g_world.black = vgCreatePaint();
  if (g_world.black == VG_INVALID_HANDLE) return false;
  vgSetParameteri(g_world.black, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  vgSetParameterfv(g_world.black, VG_PAINT_COLOR, 4, black);
  vgSetPaint(g_world.black, VG_FILL_PATH);

  g_world.cairoSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSurfaceSize, kSurfaceSize);
  g_world.cairo = cairo_create(g_world.cairoSurface);
  if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_antialias(g_world.cairo, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(g_world.cairo, CAIRO_FILL_RULE_WINDING);

  g_world.text = textMake();
  for (int i = 0; i < kSizeCount; ++i) {
    if (!faceCreate(g_world.faces[i], kSizes[i], g_world.cairo)) return false;
  }
  // The glyphs hold their paths: the handles can go.
  for (Face& face : g_world.faces) {
    for (VGPath path : face.paths) vgDestroyPath(path);
    face.paths.clear();
  }
  cairo_set_source_rgba(g_world.cairo, 0, 0, 0, 1);
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  for (Face& face : g_world.faces) {
    for (VGPath path : face.paths) vgDestroyPath(path);
    for (cairo_path_t* outline : face.outlines) cairo_path_destroy(outline);
    if (face.font != VG_INVALID_HANDLE) vgDestroyFont(face.font);
  }
  if (g_world.black != VG_INVALID_HANDLE) vgDestroyPaint(g_world.black);
  if (g_world.cairo) cairo_destroy(g_world.cairo);
  if (g_world.cairoSurface) cairo_surface_destroy(g_world.cairoSurface);
  vgDestroyContextZN();
}

// --- Drawing ----------------------------------------------------------------

enum Method { kDrawGlyphs, kDrawGlyph, kCairo, kMethodCount };

constexpr const char* kMethodNames[kMethodCount] = {"drawglyphs", "drawglyph", "cairo"};

void vgClearWhite() { vgClear(0, 0, kSurfaceSize, kSurfaceSize); }

void cairoClearWhite() {
  cairo_t* cr = g_world.cairo;
  cairo_identity_matrix(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
}

void vgTextDraw(const Face& face, bool perGlyph) {
  for (size_t row = 0; row < face.rowGlyphs.size(); ++row) {
    const std::vector<VGuint>& glyphs = face.rowGlyphs[row];
    vgSetfv(VG_GLYPH_ORIGIN, 2, &face.rowOrigins[2 * row]);
    if (perGlyph) {
      for (const VGuint glyph : glyphs) vgDrawGlyph(face.font, glyph, VG_FILL_PATH, VG_FALSE);
    } else {
      vgDrawGlyphs(face.font, static_cast<VGint>(glyphs.size()), glyphs.data(), nullptr, nullptr, VG_FILL_PATH,
                   VG_FALSE);
    }
  }
}

void cairoTextDraw(const Face& face) {
  cairo_t* cr = g_world.cairo;
  for (size_t i = 0; i < face.glyphChar.size(); ++i) {
    cairo_identity_matrix(cr);
    cairo_translate(cr, face.glyphX[i], face.glyphY[i]);
    cairo_append_path(cr, face.outlines[static_cast<size_t>(face.glyphChar[i] - kFirstChar)]);
    cairo_fill(cr);
  }
}

void clearWhite(Method method) {
  if (method == kCairo) {
    cairoClearWhite();
  } else {
    vgClearWhite();
  }
}

void textDraw(const Face& face, Method method) {
  if (method == kCairo) {
    cairoTextDraw(face);
  } else {
    vgTextDraw(face, method == kDrawGlyph);
  }
}

// --- The check at start-up ----------------------------------------------------

struct Check {
  double difference = -1;  // largest block-mean difference from cairo
  bool drawn = false;      // Zentrova changed the surface at all
};

Check g_checks[kSizeCount][kMethodCount];

std::vector<uint32_t> cairoSurfaceCopy() {
  cairo_surface_flush(g_world.cairoSurface);
  return bench::rowsPacked(cairo_image_surface_get_data(g_world.cairoSurface),
                           static_cast<size_t>(cairo_image_surface_get_stride(g_world.cairoSurface)), kSurfaceSize,
                           kSurfaceSize);
}

bool checkAgrees(const Check& c) { return c.drawn && c.difference >= 0 && c.difference <= kAgreeLimit; }

// Draws the text once each way at each size and compares Zentrova's
// drawings with cairo's; prints those that disagree. Answers how many did.
int scenesCheck() {
  int bad = 0;
  for (int s = 0; s < kSizeCount; ++s) {
    const Face& face = g_world.faces[s];
    cairoClearWhite();
    cairoTextDraw(face);
    const std::vector<uint32_t> theirs = cairoSurfaceCopy();
    for (int m = kDrawGlyphs; m <= kDrawGlyph; ++m) {
      vgClearWhite();
      const std::vector<uint32_t> blank = bench::vgSurfaceWords(kSurfaceSize, kSurfaceSize);
      vgTextDraw(face, m == kDrawGlyph);
      const std::vector<uint32_t> ours = bench::vgSurfaceWords(kSurfaceSize, kSurfaceSize);
      Check& c = g_checks[s][m];
      c.drawn = ours != blank;
      c.difference = bench::blockMeanDifference(ours, theirs, kSurfaceSize, kSurfaceSize, kBlock);
      if (!checkAgrees(c)) {
        ++bad;
        std::printf("check: %dpx/%s differs from cairo: largest block-mean difference %.1f levels%s\n", face.pixels,
                    kMethodNames[m], c.difference, c.drawn ? "" : ", Zentrova drew nothing");
      }
    }
  }
  return bench::checkFinish(bad, static_cast<size_t>(kSizeCount) * 2);
}

// --- Benchmarks and results -------------------------------------------------

// One registered benchmark; `seconds` is its best time per drawing of the
// whole text.
struct Entry {
  std::string name;
  int size;
  Method method;
  double seconds = -1;
};

std::vector<Entry> g_entries;

using Clock = std::chrono::steady_clock;

// Each iteration clears to white untimed, then times the text.
void benchScene(benchmark::State& state, size_t entryIndex) {
  const Entry& entry = g_entries[entryIndex];
  const Face& face = g_world.faces[entry.size];
  for (auto _ : state) {
    clearWhite(entry.method);
    const Clock::time_point start = Clock::now();
    textDraw(face, entry.method);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (entry.method == kCairo) {
    if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) state.SkipWithError("the cairo draw failed");
  } else if (vgGetError() != VG_NO_ERROR) {
    state.SkipWithError("the library recorded an error");
  }
}

void registerAll() {
  for (int s = 0; s < kSizeCount; ++s) {
    for (int m = 0; m < kMethodCount; ++m) {
      Entry e;
      e.name = "glyphs/" + std::to_string(kSizes[s]) + "px/" + kMethodNames[m];
      e.size = s;
      e.method = static_cast<Method>(m);
      g_entries.push_back(e);
    }
  }
  for (size_t i = 0; i < g_entries.size(); ++i) {
    benchmark::RegisterBenchmark(g_entries[i].name.c_str(), benchScene, i)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime()
        ->MinTime(kMinTime)
        ->Repetitions(kRepetitions);
  }
}

const Entry* entryFind(int size, Method method) {
  for (const Entry& e : g_entries) {
    if (e.size == size && e.method == method && e.seconds > 0) return &e;
  }
  return nullptr;
}

void printTable() {
  std::printf(
      "\nGlyphs: %d characters of %s in rows on a %dx%d premultiplied surface, opaque black on white, "
      "rendering quality BETTER; best time per whole text of %d repetitions\n",
      kTextLength, kFamily, kSurfaceSize, kSurfaceSize, kRepetitions);
  std::printf(
      "drawglyphs: one vgDrawGlyphs per row; drawglyph: one vgDrawGlyph per character; cairo: translate, "
      "append_path, fill per character\n");
  std::printf(
      "ratio = Zentrova / cairo (below 1: Zentrova faster); check = largest difference of %dx%d block "
      "means from cairo at start-up, levels\n\n",
      kBlock, kBlock);
  std::printf("%-24s %12s %10s %8s %7s %9s\n", "scene", "zentrova us", "cairo us", "ratio", "target", "check");
  bench::RatioSummary rows;
  for (int s = 0; s < kSizeCount; ++s) {
    const Entry* peer = entryFind(s, kCairo);
    for (int m = kDrawGlyphs; m <= kDrawGlyph; ++m) {
      const Entry* z = entryFind(s, static_cast<Method>(m));
      if (!z && !peer) continue;  // filtered out
      const std::string name = std::to_string(kSizes[s]) + "px/" + kMethodNames[m];
      char zText[32] = "-", peerText[32] = "-", ratioText[32] = "-", checkText[32] = "-";
      if (z) std::snprintf(zText, sizeof zText, "%.1f", z->seconds * 1e6);
      if (peer) std::snprintf(peerText, sizeof peerText, "%.1f", peer->seconds * 1e6);
      if (z && peer) {
        const double ratio = z->seconds / peer->seconds;
        std::snprintf(ratioText, sizeof ratioText, "%.3f%s", ratio, ratio > kTarget ? "*" : "");
        if (m == kDrawGlyphs) rows.add(ratio, name, kTarget);
      }
      const Check& c = g_checks[s][m];
      if (c.difference >= 0)
        std::snprintf(checkText, sizeof checkText, "%.1f%s", c.difference, checkAgrees(c) ? "" : " BAD");
      std::printf("%-24s %12s %10s %8s %7.2f %9s\n", name.c_str(), zText, peerText, ratioText, kTarget, checkText);
    }
  }
  std::printf("\n(* above the target)\n");
  if (rows.count) {
    std::printf("vgDrawGlyphs vs cairo: largest ratio %.3f (%s), %d of %d sizes above %.2f\n", rows.worst,
                rows.worstName.c_str(), rows.over, rows.count, kTarget);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Manual timing: the real time reported is the text's own.
  return bench::programRun<false>(argc, argv,
                                  {"zentrova_glyph_bench", "the surfaces, fonts and outlines", worldCreate,
                                   worldDestroy,
                                   [] {
                                     scenesCheck();
                                     registerAll();
                                   },
                                   printTable},
                                  &g_entries);
}
