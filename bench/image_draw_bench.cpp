// Image-drawing benchmark: vgDrawImage and REPEAT-pattern fills against
// cairo, on a 512x512 premultiplied surface each, timed with Google
// Benchmark; some image scenes again on a Zentrova surface whose pixels are
// not premultiplied.
//   zentrova_image_draw_bench [--benchmark_filter=...]
// The image scenes draw one 256x256 image of random premultiplied pixels
// (a quarter of them translucent) at the identity, moved by (100.5, 100.25),
// scaled by 1.5, turned by 30 degrees about the surface centre and under a
// perspective; each in image mode NORMAL (blend SRC_OVER) and MULTIPLY with
// a translucent colour paint; each at image quality NONANTIALIASED and
// BETTER, rendering quality BETTER throughout. Two more scenes at each
// quality draw the turned image in mode NORMAL in blend MULTIPLY and under
// the alpha mask (full everywhere, so the picture is the unmasked one), and
// two in mode STENCIL with the MULTIPLY scenes' paint, in blend SRC_OVER and
// MULTIPLY. The scenes ending in "/unpremultiplied" draw on a surface whose pixels
// are not premultiplied, the image stored in the surface's own format: at
// the identity (whole pixels copied across), moved, scaled and turned, in
// modes NORMAL and MULTIPLY, turned in blend MULTIPLY and in mode STENCIL,
// at each quality
// (held against the same cairo drawing, whose words the check compares
// with Zentrova's premultiplied).
// cairo draws the same image
// with cairo_set_source_surface and cairo_paint under the same matrix, its
// filter NEAREST for NONANTIALIASED and BILINEAR for BETTER; the MULTIPLY
// scenes are held against cairo_paint_with_alpha with the paint's alpha,
// the blend MULTIPLY scenes against cairo's MULTIPLY operator. cairo has
// no stencil mode: the STENCIL scenes are held against its paint_with_alpha
// as the MULTIPLY scenes are (the same picture on a transparent surface, the
// paint times the image channel by channel), and their ratios are left out
// of the summary against cairo.
// The pattern scenes fill a 256x256 rectangle with a 64x64 REPEAT pattern
// moved by whole pixels, by a fraction of one, and turned by 30 degrees, at
// both qualities; cairo fills the rectangle with an EXTEND_REPEAT surface
// pattern. (The fill benchmark's pattern scenes fill many random rectangles
// with a pattern moved by whole pixels or turned by 0.3 radians and scaled;
// these are the one large rectangle at the three placements.)
// cairo has no perspective: the perspective scenes are held against
// Zentrova's own 30-degree scene of the same mode and quality, and drawn
// over about as many pixels.
//
// Each scene is timed kRepetitions times and the best time counts. Before
// the runs, each scene is drawn once by both libraries on a transparent
// surface and the means of 32x32 blocks are compared (for MULTIPLY, cairo's
// colour channels times the paint's; the perspective scenes against a plain
// nearest-texel drawing of the bench's own), so a scene that one library
// draws wrongly or not at all shows. After the runs a table gives each scene's time per draw, its peer,
// the ratio (Zentrova / peer, below 1 means Zentrova is faster), the check,
// and the geometric mean and largest ratio against cairo.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "bench_support.h"

namespace {

constexpr int kSurfaceSize = 512;
constexpr int kImageSize = 256;
constexpr int kPatternSize = 64;
constexpr int kRepetitions = 7;
constexpr double kMinTime = 0.1;  // seconds per repetition
constexpr double kPi = 3.14159265358979323846;
// The check: the largest difference of 32x32 block means, in levels, that
// still counts as the same drawing. The edges' antialiasing and a texel
// picked on the other side of a tie (at scale 1.5 a third of the pixel
// centres fall on texel edges, and the libraries break ties apart) stay
// below it, near 10 at most; a missing image lies far above it, a mirrored
// one at 80 and more (a mirrored pattern tile near 23).
constexpr int kBlock = 32;
constexpr double kAgreeLimit = 16.0;
// The speed targets the table is read against.
constexpr double kGeomeanTarget = 0.7;
constexpr double kSceneTarget = 1.2;
constexpr double kPerspectiveTarget = 2.0;

// Random premultiplied words (alpha, red, green, blue from the top byte
// down); a quarter of them translucent, of any alpha. Each colour channel
// is drawn from the upper half of its reach, and the reach of red widens
// along x, that of green along y: the image has a shape beneath its noise,
// so that the check at start-up sees an image mirrored, turned or moved,
// not only one missing.
std::vector<uint32_t> randomPixels(int width, int height, uint64_t seed) {
  bench::Random rng{seed};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t a = rng.unit() < 0.75f ? 255u : static_cast<uint32_t>(rng.next() % 256u);
      const uint32_t reach[3] = {a * static_cast<uint32_t>(32 + 223 * x / (width - 1)) / 255u,
                                 a * static_cast<uint32_t>(32 + 223 * y / (height - 1)) / 255u, a};
      uint32_t word = a << 24;
      for (int c = 0; c < 3; ++c) {
        const uint32_t level = reach[c] - static_cast<uint32_t>(rng.next() % (reach[c] / 2 + 1));
        word |= level << (16 - 8 * c);
      }
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = word;
    }
  }
  return pixels;
}

// --- Matrices ---------------------------------------------------------------

// Row by row: x' = (m0 x + m1 y + m2) / w, y' = (m3 x + m4 y + m5) / w,
// w = m6 x + m7 y + m8. Device y points up, as in VG.
struct Matrix {
  double m[9];
};

Matrix matrixMultiply(const Matrix& a, const Matrix& b) {  // b first, then a
  Matrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
  return r;
}

Matrix translation(double x, double y) { return {{1, 0, x, 0, 1, y, 0, 0, 1}}; }
Matrix scaling(double s) { return {{s, 0, 0, 0, s, 0, 0, 0, 1}}; }
Matrix rotation(double degrees) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}

// The inverse through the adjugate; the matrices here are far from singular.
Matrix matrixInverse(const Matrix& a) {
  const double* m = a.m;
  Matrix r{{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4], m[5] * m[6] - m[3] * m[8],
            m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5], m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7],
            m[0] * m[4] - m[1] * m[3]}};
  const double det = m[0] * r.m[0] + m[1] * r.m[3] + m[2] * r.m[6];
  for (double& v : r.m) v /= det;
  return r;
}

void vgLoad(const Matrix& a) {
  const double* m = a.m;
  const VGfloat columns[9] = {static_cast<VGfloat>(m[0]), static_cast<VGfloat>(m[3]), static_cast<VGfloat>(m[6]),
                              static_cast<VGfloat>(m[1]), static_cast<VGfloat>(m[4]), static_cast<VGfloat>(m[7]),
                              static_cast<VGfloat>(m[2]), static_cast<VGfloat>(m[5]), static_cast<VGfloat>(m[8])};
  vgLoadMatrix(columns);
}

// cairo's y axis points down: its device space is VG's mirrored about the
// middle of the surface, and its images keep their top row first where VG
// keeps the bottom row first. cairo gets the rows of an image in reverse
// order, so that its image space is VG's mirrored about the middle of the
// image, and the surface matrix mirror(surface) M mirror(image): an image
// drawn at a whole-pixel translation in VG is one in cairo too.
Matrix mirror(double height) { return {{1, 0, 0, 0, -1, height, 0, 0, 1}}; }

Matrix cairoMatrixFrom(const Matrix& vg, int imageHeight) {
  return matrixMultiply(mirror(kSurfaceSize), matrixMultiply(vg, mirror(imageHeight)));
}

cairo_matrix_t cairoMatrixOf(const Matrix& a) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, a.m[0], a.m[3], a.m[1], a.m[4], a.m[2], a.m[5]);
  return c;
}

// --- Scenes -----------------------------------------------------------------

struct Placement {
  const char* name;
  Matrix matrix;
  bool projective;
};

// Image to surface. The perspective maps the image onto a quadrilateral of
// about the turned image's area.
const Placement kImagePlacements[] = {
    {"identity", {{1, 0, 0, 0, 1, 0, 0, 0, 1}}, false},
    {"translate", translation(100.5, 100.25), false},
    {"scale1.5", matrixMultiply(translation(64, 64), scaling(1.5)), false},
    {"rotate30", matrixMultiply(translation(256, 256), matrixMultiply(rotation(30), translation(-128, -128))), false},
    {"perspective", {{1.2, 0.15, 80, 0.08, 1.2, 70, 0.0006, 0.0004, 1}}, true},
};
constexpr int kImagePlacementCount = static_cast<int>(sizeof(kImagePlacements) / sizeof(kImagePlacements[0]));
constexpr int kRotatedPlacement = 3;

// Pattern (paint) to user space; the rectangle is drawn at the identity.
const Placement kPatternPlacements[] = {
    {"whole", translation(17, 41), false},
    {"fraction", translation(17.5, 41.25), false},
    {"rotate30", rotation(30), false},
};
constexpr int kPatternPlacementCount = static_cast<int>(sizeof(kPatternPlacements) / sizeof(kPatternPlacements[0]));
constexpr double kRect[4] = {128, 128, 256, 256};  // x, y, width, height

struct Quality {
  const char* name;
  VGImageQuality vg;
  cairo_filter_t cairo;
};

constexpr Quality kQualities[] = {
    {"nonaa", VG_IMAGE_QUALITY_NONANTIALIASED, CAIRO_FILTER_NEAREST},
    {"better", VG_IMAGE_QUALITY_BETTER, CAIRO_FILTER_BILINEAR},
};

// The MULTIPLY paint: translucent and not grey, so every channel is
// multiplied.
constexpr VGfloat kMultiplyColor[4] = {0.9f, 0.6f, 0.3f, 0.8f};
// The background the timed draws land on: opaque, so SRC_OVER blends.
constexpr VGfloat kBackground[4] = {0.85f, 0.80f, 0.75f, 1.0f};

struct Scene {
  std::string name;
  bool pattern;          // a pattern fill, else an image draw
  int placement;         // into kImagePlacements or kPatternPlacements
  bool multiply;         // image mode MULTIPLY, else NORMAL
  bool stencil = false;  // image mode STENCIL (with the MULTIPLY paint)
  int quality;           // into kQualities
  VGBlendMode blend = VG_BLEND_SRC_OVER;
  bool masked = false;                      // drawn under the (full) alpha mask
  bool unpremultiplied = false;             // on the surface whose pixels are not premultiplied
  int peer = -1;                            // for a projective scene, the Zentrova scene it is held against
  double check = -1;                        // largest block-mean difference at start-up
  bool drawn[2] = {false, false};           // something drawn: Zentrova, the peer
  cairo_pattern_t* cairoPattern = nullptr;  // a pattern scene's source, made once
};

const Placement& placementOf(const Scene& s) {
  return s.pattern ? kPatternPlacements[s.placement] : kImagePlacements[s.placement];
}

bool sceneHasCairo(const Scene& s) { return !placementOf(s).projective; }

// The surfaces: pixels premultiplied, then not.
constexpr int kSurfaceCount = 2;

struct World {
  ZNContext* context = nullptr;
  ZNSurface* surfaces[kSurfaceCount] = {};
  VGImage vgImage = VG_INVALID_HANDLE;
  VGImage vgImageUnpremultiplied = VG_INVALID_HANDLE;  // the same picture, in the second surface's format
  VGImage vgPatternImage = VG_INVALID_HANDLE;
  VGPaint vgMultiplyPaint = VG_INVALID_HANDLE;
  VGPaint vgPatternPaint = VG_INVALID_HANDLE;
  VGPath vgRect = VG_INVALID_HANDLE;
  cairo_surface_t* cairoSurface = nullptr;
  cairo_t* cairo = nullptr;
  cairo_surface_t* cairoImage = nullptr;
  cairo_surface_t* cairoPatternImage = nullptr;
  std::vector<uint32_t> imagePixels;  // for the bench's own perspective drawing
  std::vector<Scene> scenes;
};

World g_world;

// A cairo image of VG image rows, bottom row first: cairo gets them top row
// first (see mirror()).
cairo_surface_t* cairoImageFrom(const std::vector<uint32_t>& pixels, int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  for (int y = 0; y < size; ++y)
    std::memcpy(data + static_cast<size_t>(size - 1 - y) * stride, pixels.data() + static_cast<size_t>(y) * size,
                static_cast<size_t>(size) * 4u);
  cairo_surface_mark_dirty(surface);
  return surface;
}

// An image of premultiplied words, stored in `format`.
VGImage vgImageFrom(const std::vector<uint32_t>& pixels, int size, VGImageFormat format = VG_sARGB_8888_PRE) {
  const VGbitfield every = VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER;
  VGImage image = vgCreateImage(format, size, size, every);
  if (image != VG_INVALID_HANDLE) vgImageSubData(image, pixels.data(), size * 4, VG_sARGB_8888_PRE, 0, 0, size, size);
  return image;
}

void scenesBuild() {
  for (int q = 0; q < 2; ++q) {
    for (int multiply = 0; multiply < 2; ++multiply) {
      for (int p = 0; p < kImagePlacementCount; ++p) {
        Scene s;
        s.name = std::string("image/") + kImagePlacements[p].name + (multiply ? "/multiply/" : "/normal/") +
                 kQualities[q].name;
        s.pattern = false;
        s.placement = p;
        s.multiply = multiply != 0;
        s.quality = q;
        if (kImagePlacements[p].projective) s.peer = static_cast<int>(g_world.scenes.size()) - p + kRotatedPlacement;
        g_world.scenes.push_back(s);
      }
    }
    // The turned image in another blend mode, and under the mask.
    for (int variant = 0; variant < 2; ++variant) {
      Scene s;
      s.name = std::string("image/") + kImagePlacements[kRotatedPlacement].name +
               (variant == 0 ? "/blend-multiply/" : "/masked/") + kQualities[q].name;
      s.pattern = false;
      s.placement = kRotatedPlacement;
      s.multiply = false;
      s.quality = q;
      if (variant == 0) s.blend = VG_BLEND_MULTIPLY;
      s.masked = variant == 1;
      g_world.scenes.push_back(s);
    }
    // On the surface whose pixels are not premultiplied: the placements
    // but the perspective in both modes, and the turned image in blend
    // MULTIPLY.
    for (int variant = 0; variant < 2 * kRotatedPlacement + 3; ++variant) {
      Scene s;
      const bool other = variant == 2 * kRotatedPlacement + 2;
      s.placement = other ? kRotatedPlacement : variant / 2;
      s.multiply = !other && variant % 2 == 1;
      if (other) s.blend = VG_BLEND_MULTIPLY;
      s.name = std::string("image/") + kImagePlacements[s.placement].name +
               (other        ? "/blend-multiply/"
                : s.multiply ? "/multiply/"
                             : "/normal/") +
               kQualities[q].name + "/unpremultiplied";
      s.pattern = false;
      s.quality = q;
      s.unpremultiplied = true;
      g_world.scenes.push_back(s);
    }
    // The turned image in mode STENCIL: SRC_OVER, MULTIPLY, and SRC_OVER on
    // the surface whose pixels are not premultiplied.
    for (int variant = 0; variant < 3; ++variant) {
      Scene s;
      s.name = std::string("image/") + kImagePlacements[kRotatedPlacement].name +
               (variant == 1 ? "/stencil-mul/" : "/stencil/") + kQualities[q].name +
               (variant == 2 ? "/unpremultiplied" : "");
      s.pattern = false;
      s.placement = kRotatedPlacement;
      s.multiply = false;
      s.stencil = true;
      s.quality = q;
      if (variant == 1) s.blend = VG_BLEND_MULTIPLY;
      s.unpremultiplied = variant == 2;
      g_world.scenes.push_back(s);
    }
    for (int p = 0; p < kPatternPlacementCount; ++p) {
      Scene s;
      s.name = std::string("pattern/") + kPatternPlacements[p].name + "/" + kQualities[q].name;
      s.pattern = true;
      s.placement = p;
      s.multiply = false;
      s.quality = q;
      g_world.scenes.push_back(s);
    }
  }
}

// Binds the surface a scene draws on.
bool vgSurfaceBind(const Scene& s) {
  return vgPrivMakeCurrentZN(g_world.context, g_world.surfaces[s.unpremultiplied ? 1 : 0]) == VG_TRUE;
}

bool worldCreate() {
  g_world.context = vgPrivContextCreateZN(nullptr);
  if (!g_world.context) return false;
  for (int k = kSurfaceCount - 1; k >= 0; --k) {
    g_world.surfaces[k] =
        vgPrivSurfaceCreateZN(kSurfaceSize, kSurfaceSize, VG_FALSE, k == 0 ? VG_TRUE : VG_FALSE, VG_TRUE);
    if (!g_world.surfaces[k] || vgPrivMakeCurrentZN(g_world.context, g_world.surfaces[k]) != VG_TRUE) return false;
    vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, kSurfaceSize, kSurfaceSize);
  }
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);

  g_world.imagePixels = randomPixels(kImageSize, kImageSize, 0x1A6E5EEDull);
  const std::vector<uint32_t> patternPixels = randomPixels(kPatternSize, kPatternSize, 0x9A77E2ull);
  g_world.vgImage = vgImageFrom(g_world.imagePixels, kImageSize);
  g_world.vgImageUnpremultiplied = vgImageFrom(g_world.imagePixels, kImageSize, VG_sARGB_8888);
  g_world.vgPatternImage = vgImageFrom(patternPixels, kPatternSize);
  if (g_world.vgImage == VG_INVALID_HANDLE || g_world.vgImageUnpremultiplied == VG_INVALID_HANDLE ||
      g_world.vgPatternImage == VG_INVALID_HANDLE)
    return false;

  g_world.vgMultiplyPaint = vgCreatePaint();
  vgSetParameteri(g_world.vgMultiplyPaint, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  vgSetParameterfv(g_world.vgMultiplyPaint, VG_PAINT_COLOR, 4, kMultiplyColor);
  g_world.vgPatternPaint = vgCreatePaint();
  vgSetParameteri(g_world.vgPatternPaint, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
  vgSetParameteri(g_world.vgPatternPaint, VG_PAINT_PATTERN_TILING_MODE, VG_TILE_REPEAT);
  vgPaintPattern(g_world.vgPatternPaint, g_world.vgPatternImage);

  g_world.vgRect = bench::vgRectPathCreate(kRect[0], kRect[1], kRect[0] + kRect[2], kRect[1] + kRect[3]);

  g_world.cairoSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSurfaceSize, kSurfaceSize);
  g_world.cairo = cairo_create(g_world.cairoSurface);
  if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_antialias(g_world.cairo, CAIRO_ANTIALIAS_DEFAULT);
  g_world.cairoImage = cairoImageFrom(g_world.imagePixels, kImageSize);
  g_world.cairoPatternImage = cairoImageFrom(patternPixels, kPatternSize);
  if (cairo_surface_status(g_world.cairoImage) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(g_world.cairoPatternImage) != CAIRO_STATUS_SUCCESS)
    return false;

  scenesBuild();
  for (Scene& s : g_world.scenes) {
    if (!s.pattern) continue;
    // The pattern matrix maps cairo's device space to pattern space.
    const cairo_matrix_t toPattern = cairoMatrixOf(matrixInverse(cairoMatrixFrom(placementOf(s).matrix, kPatternSize)));
    s.cairoPattern = cairo_pattern_create_for_surface(g_world.cairoPatternImage);
    cairo_pattern_set_extend(s.cairoPattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(s.cairoPattern, kQualities[s.quality].cairo);
    cairo_pattern_set_matrix(s.cairoPattern, &toPattern);
    if (cairo_pattern_status(s.cairoPattern) != CAIRO_STATUS_SUCCESS) return false;
  }
  return vgGetError() == VG_NO_ERROR;
}

void worldDestroy() {
  for (Scene& s : g_world.scenes)
    if (s.cairoPattern) cairo_pattern_destroy(s.cairoPattern);
  if (g_world.vgRect != VG_INVALID_HANDLE) vgDestroyPath(g_world.vgRect);
  if (g_world.vgPatternPaint != VG_INVALID_HANDLE) vgDestroyPaint(g_world.vgPatternPaint);
  if (g_world.vgMultiplyPaint != VG_INVALID_HANDLE) vgDestroyPaint(g_world.vgMultiplyPaint);
  if (g_world.vgPatternImage != VG_INVALID_HANDLE) vgDestroyImage(g_world.vgPatternImage);
  if (g_world.vgImage != VG_INVALID_HANDLE) vgDestroyImage(g_world.vgImage);
  if (g_world.vgImageUnpremultiplied != VG_INVALID_HANDLE) vgDestroyImage(g_world.vgImageUnpremultiplied);
  if (g_world.cairoPatternImage) cairo_surface_destroy(g_world.cairoPatternImage);
  if (g_world.cairoImage) cairo_surface_destroy(g_world.cairoImage);
  if (g_world.cairo) cairo_destroy(g_world.cairo);
  if (g_world.cairoSurface) cairo_surface_destroy(g_world.cairoSurface);
  vgPrivMakeCurrentZN(nullptr, nullptr);
  for (ZNSurface* surface : g_world.surfaces)
    if (surface) vgPrivSurfaceDestroyZN(surface);
  if (g_world.context) vgPrivContextDestroyZN(g_world.context);
}

// --- Drawing ----------------------------------------------------------------

void vgClearTo(const VGfloat rgba[4]) {
  vgSetfv(VG_CLEAR_COLOR, 4, rgba);
  vgClear(0, 0, kSurfaceSize, kSurfaceSize);
}

void cairoClearTo(const VGfloat rgba[4]) {
  cairo_t* cr = g_world.cairo;
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Everything but the draw itself: matrices, image mode and quality, paint.
void vgSceneSetUp(const Scene& s) {
  vgSeti(VG_IMAGE_QUALITY, kQualities[s.quality].vg);
  vgSeti(VG_BLEND_MODE, s.blend);
  vgSeti(VG_MASKING, s.masked ? VG_TRUE : VG_FALSE);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();
  if (s.pattern) {
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
    vgLoad(placementOf(s).matrix);
    vgSetPaint(g_world.vgPatternPaint, VG_FILL_PATH);
  } else {
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_IMAGE_USER_TO_SURFACE);
    vgLoad(placementOf(s).matrix);
    vgSeti(VG_IMAGE_MODE, s.stencil    ? VG_DRAW_IMAGE_STENCIL
                          : s.multiply ? VG_DRAW_IMAGE_MULTIPLY
                                       : VG_DRAW_IMAGE_NORMAL);
    vgSetPaint(g_world.vgMultiplyPaint, VG_FILL_PATH);
  }
}

void vgSceneDraw(const Scene& s) {
  if (s.pattern) {
    vgDrawPath(g_world.vgRect, VG_FILL_PATH);
  } else {
    vgDrawImage(s.unpremultiplied ? g_world.vgImageUnpremultiplied : g_world.vgImage);
  }
}

void cairoSceneDraw(const Scene& s) {
  cairo_t* cr = g_world.cairo;
  const cairo_filter_t filter = kQualities[s.quality].cairo;
  if (s.pattern) {
    cairo_set_source(cr, s.cairoPattern);
    cairo_rectangle(cr, kRect[0], kSurfaceSize - kRect[1] - kRect[3], kRect[2], kRect[3]);
    cairo_fill(cr);
    return;
  }
  const cairo_matrix_t toDevice = cairoMatrixOf(cairoMatrixFrom(placementOf(s).matrix, kImageSize));
  cairo_set_matrix(cr, &toDevice);
  cairo_set_source_surface(cr, g_world.cairoImage, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  if (s.blend == VG_BLEND_MULTIPLY) cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
  if (s.multiply || s.stencil) {
    cairo_paint_with_alpha(cr, kMultiplyColor[3]);
  } else {
    cairo_paint(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_identity_matrix(cr);
}

// --- The check at start-up ----------------------------------------------------

// Rows packed, top row first, as both surfaces keep them.
std::vector<uint32_t> cairoSurfaceCopy() {
  cairo_surface_flush(g_world.cairoSurface);
  return bench::rowsPacked(cairo_image_surface_get_data(g_world.cairoSurface),
                           static_cast<size_t>(cairo_image_surface_get_stride(g_world.cairoSurface)), kSurfaceSize,
                           kSurfaceSize);
}

// The bench's own drawing of a projective scene on a transparent surface:
// each pixel centre taken back into the image and given the texel it lands
// in, no filtering, no antialiasing. Projective MULTIPLY draws as NORMAL.
std::vector<uint32_t> referenceDraw(const Scene& s) {
  const Matrix inverse = matrixInverse(placementOf(s).matrix);
  const double* m = inverse.m;
  std::vector<uint32_t> out(static_cast<size_t>(kSurfaceSize) * kSurfaceSize, 0);
  for (int row = 0; row < kSurfaceSize; ++row) {
    const double y = kSurfaceSize - row - 0.5;  // device y up
    for (int col = 0; col < kSurfaceSize; ++col) {
      const double x = col + 0.5;
      const double w = m[6] * x + m[7] * y + m[8];
      if (w <= 0) continue;
      const double u = (m[0] * x + m[1] * y + m[2]) / w, v = (m[3] * x + m[4] * y + m[5]) / w;
      if (u < 0 || v < 0 || u >= kImageSize || v >= kImageSize) continue;
      out[static_cast<size_t>(row) * kSurfaceSize + static_cast<size_t>(col)] =
          g_world.imagePixels[static_cast<size_t>(v) * kImageSize + static_cast<size_t>(u)];
    }
  }
  return out;
}

// Words whose colours are not premultiplied, premultiplied (rounded).
std::vector<uint32_t> wordsPremultiplied(std::vector<uint32_t> words) {
  for (uint32_t& w : words) {
    const uint32_t a = w >> 24;
    uint32_t out = a << 24;
    for (int shift = 0; shift < 24; shift += 8) out |= ((((w >> shift) & 0xFFu) * a + 127u) / 255u) << shift;
    w = out;
  }
  return words;
}

bool anyDrawn(const std::vector<uint32_t>& pixels) {
  return std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) != 0; });
}

bool sceneAgrees(const Scene& s) { return s.drawn[0] && s.drawn[1] && s.check >= 0 && s.check <= kAgreeLimit; }

// Draws each scene once in each library and compares; prints the scenes
// that disagree. Answers how many did.
int scenesCheck() {
  const VGfloat transparent[4] = {0, 0, 0, 0};
  int bad = 0;
  for (Scene& s : g_world.scenes) {
    if (!vgSurfaceBind(s)) {
      ++bad;
      std::printf("check: %s: its surface could not be bound\n", s.name.c_str());
      continue;
    }
    vgClearTo(transparent);
    vgSceneSetUp(s);
    vgSceneDraw(s);
    std::vector<uint32_t> ours = bench::vgSurfaceWords(kSurfaceSize, kSurfaceSize);
    if (s.unpremultiplied) ours = wordsPremultiplied(std::move(ours));
    std::vector<uint32_t> theirs;
    if (sceneHasCairo(s)) {
      cairoClearTo(transparent);
      cairoSceneDraw(s);
      theirs = cairoSurfaceCopy();
    } else {
      theirs = referenceDraw(s);
    }
    s.drawn[0] = anyDrawn(ours);
    s.drawn[1] = anyDrawn(theirs);
    // cairo's paint_with_alpha has the MULTIPLY draw's alpha; its colour
    // channels lack the factor of the paint's (straight) colour channels
    // (the weights are blue, green, red, alpha).
    const double tinted[4] = {kMultiplyColor[2], kMultiplyColor[1], kMultiplyColor[0], 1};
    s.check = bench::blockMeanDifference(ours, theirs, kSurfaceSize, kSurfaceSize, kBlock,
                                         (s.multiply || s.stencil) && sceneHasCairo(s) ? tinted : nullptr);
    if (!sceneAgrees(s)) {
      ++bad;
      std::printf("check: %s differs: largest block-mean difference %.1f levels%s%s\n", s.name.c_str(), s.check,
                  s.drawn[0] ? "" : ", Zentrova drew nothing", s.drawn[1] ? "" : ", the peer drew nothing");
    }
  }
  return bench::checkFinish(bad, g_world.scenes.size());
}

// --- Benchmarks and results -------------------------------------------------

enum Library { kZentrova, kCairo };

// One registered benchmark; `seconds` is its best time per draw.
struct Entry {
  std::string name;
  int scene;
  Library library;
  double seconds = -1;
  bool failed = false;
};

std::vector<Entry> g_entries;

void benchScene(benchmark::State& state, size_t entryIndex) {
  Entry& entry = g_entries[entryIndex];
  const Scene& s = g_world.scenes[static_cast<size_t>(entry.scene)];
  // One untimed draw first, so the timings show the steady state only.
  if (entry.library == kZentrova) {
    if (!vgSurfaceBind(s)) {
      entry.failed = true;
      state.SkipWithError("the scene's surface could not be bound");
      return;
    }
    vgClearTo(kBackground);
    vgSceneSetUp(s);
    vgSceneDraw(s);
    for (auto _ : state) vgSceneDraw(s);
    if (vgGetError() != VG_NO_ERROR) {
      entry.failed = true;
      state.SkipWithError("the draw recorded an error");
    }
  } else {
    cairoClearTo(kBackground);
    cairoSceneDraw(s);
    for (auto _ : state) cairoSceneDraw(s);
    if (cairo_status(g_world.cairo) != CAIRO_STATUS_SUCCESS) {
      entry.failed = true;
      state.SkipWithError("the cairo draw failed");
    }
  }
}

void registerAll() {
  for (size_t i = 0; i < g_world.scenes.size(); ++i) {
    const Scene& s = g_world.scenes[i];
    for (int lib = kZentrova; lib <= kCairo; ++lib) {
      if (lib == kCairo && !sceneHasCairo(s)) continue;
      Entry e;
      e.name = s.name + (lib == kZentrova ? "/zentrova" : "/cairo");
      e.scene = static_cast<int>(i);
      e.library = static_cast<Library>(lib);
      g_entries.push_back(e);
    }
  }
  for (size_t i = 0; i < g_entries.size(); ++i) {
    benchmark::RegisterBenchmark(g_entries[i].name.c_str(), benchScene, i)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(kMinTime)
        ->Repetitions(kRepetitions);
  }
}

const Entry* entryFind(int scene, Library library) {
  for (const Entry& e : g_entries) {
    if (e.scene == scene && e.library == library && e.seconds > 0) return &e;
  }
  return nullptr;
}

void printTable() {
  std::printf(
      "\nImage drawing: a %dx%d image and a %dx%d rectangle of a %dx%d REPEAT pattern on a %dx%d "
      "premultiplied surface (/unpremultiplied: one whose pixels are not), rendering quality BETTER; best time per "
      "draw of %d repetitions\n",
      kImageSize, kImageSize, kImageSize, kImageSize, kPatternSize, kPatternSize, kSurfaceSize, kSurfaceSize,
      kRepetitions);
  std::printf(
      "ratio = Zentrova / peer (below 1: Zentrova faster); the peer is cairo, or for a perspective scene "
      "Zentrova's rotate30 scene of the same mode and quality\n");
  std::printf(
      "check = largest difference of %dx%d block means at start-up, levels (MULTIPLY: cairo's colour "
      "times the paint's; perspective: against a plain nearest-texel drawing)\n\n",
      kBlock, kBlock);
  std::printf("%-48s %12s %10s %8s  %-34s %7s\n", "scene", "zentrova us", "peer us", "ratio", "peer", "check");
  bench::RatioSummary cairoRatios, perspectiveRatios;
  for (size_t i = 0; i < g_world.scenes.size(); ++i) {
    const Scene& s = g_world.scenes[i];
    const int index = static_cast<int>(i);
    const Entry* z = entryFind(index, kZentrova);
    const Entry* peer = s.peer >= 0 ? entryFind(s.peer, kZentrova) : entryFind(index, kCairo);
    if (!z && !peer) continue;  // filtered out
    const std::string peerName = s.peer >= 0 ? g_world.scenes[static_cast<size_t>(s.peer)].name : "cairo";
    char zText[32] = "-", peerText[32] = "-", ratioText[32] = "-", checkText[32] = "-";
    if (z) std::snprintf(zText, sizeof zText, "%.1f", z->seconds * 1e6);
    if (peer) std::snprintf(peerText, sizeof peerText, "%.1f", peer->seconds * 1e6);
    if (z && peer) {
      const double ratio = z->seconds / peer->seconds;
      std::snprintf(ratioText, sizeof ratioText, "%.3f", ratio);
      if (s.peer >= 0) {
        perspectiveRatios.add(ratio, s.name, kPerspectiveTarget);
      } else if (!s.stencil) {
        cairoRatios.add(ratio, s.name, kSceneTarget);
      }
    }
    if (s.check >= 0) std::snprintf(checkText, sizeof checkText, "%.1f%s", s.check, sceneAgrees(s) ? "" : " BAD");
    std::printf("%-48s %12s %10s %8s  %-34s %7s\n", s.name.c_str(), zText, peerText, ratioText, peerName.c_str(),
                checkText);
  }
  std::printf("\n");
  if (cairoRatios.count) {
    std::printf("vs cairo: geometric mean of %d ratios %.3f (target <= %.1f), largest %.3f (%s), %d above %.1f\n",
                cairoRatios.count, cairoRatios.geomean(), kGeomeanTarget, cairoRatios.worst,
                cairoRatios.worstName.c_str(), cairoRatios.over, kSceneTarget);
  }
  if (perspectiveRatios.count) {
    std::printf("perspective vs rotate30: largest %.3f (%s), %d above %.1f\n", perspectiveRatios.worst,
                perspectiveRatios.worstName.c_str(), perspectiveRatios.over, kPerspectiveTarget);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::programRun<true>(argc, argv,
                                 {"zentrova_image_draw_bench", "the surfaces, images and paints", worldCreate,
                                  worldDestroy,
                                  [] {
                                    scenesCheck();
                                    registerAll();
                                  },
                                  printTable},
                                 &g_entries);
}
