// The image span fillers, their table, set-up and selection. Which texel
// and which weight a pixel of an image draw got is hidden behind a whole
// scan conversion, so these tests drive the fillers directly with chosen
// coverage rows and check every pixel against a model written from the
// frame: the coverage level (sum >> 22, with the mask maskedWeight), the
// image position stepped per pixel, the sampler's texel, the paint, the
// mode's source, blendPixel or blendPixelStencil, and the pixel form's
// store.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fillers/fillers.h"
#include "fillers/image_policies.h"
#include "fillers/source_runs.h"
#include "fillers/span_frame.h"
#include "geometry/matrix.h"
#include "objects/vgcontext.h"
#include "pixels/blend_modes.h"
#include "pixels/color.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_forms.h"
#include "test_support.h"

namespace {

std::string hexWord(u32 word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

// The image table as contexts receive it.
FillerTable contextFillerTable() {
  Context* c = reinterpret_cast<Context*>(vgPrivContextCreateZN(nullptr));
  EXPECT_NE(c, nullptr);
  const FillerTable table = c->fillerTable;
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(c));
  return table;
}

bool isPremultipliedSurface(i32 format) { return format == VG_sARGB_8888_PRE || format == VG_lARGB_8888_PRE; }

// A pattern paint's texels: a function of the 16.16 position.
u32 patternTexelAt(i32 u, i32 v) {
  u32 h = static_cast<u32>(u) * 0x9E3779B1u ^ static_cast<u32>(v) * 0x85EBCA77u;
  h ^= h >> 15;
  return h * 0x2C1B3C6Du;
}
u32 patternSampler(ImageSampleState* request) { return patternTexelAt(request->sampleX, request->sampleY); }

// An image draw as the fillers see it: the image, the draw transform and
// its inverse, the resolved state and the filler state after the set-up.
struct ImageDraw {
  ImageData data;
  ImagePixels view{};
  f32 matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  f32 inverse[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  DrawTransform transform{};
  PaintDrawState state{};
  FillerState fs{};
  std::vector<u32> ramp;
  f32 colorTransform[8] = {0.5f, 1.25f, 0.8f, 0.9f, 0.05f, -0.1f, 0.0f, 0.02f};

  ImageDraw(VGImageFormat format, int width, int height, u32 seed)
      : data(randomImageData(format, width, height, seed)) {
    view = imagePixelsOf(data);
    transform = DrawTransform{matrix, inverse, nullptr, 0, 1};
  }
  ImageDraw(const ImageDraw&) = delete;
  ImageDraw& operator=(const ImageDraw&) = delete;

  // The draw's matrix; affine when its last row is (0, 0, 1).
  void setMatrix(const f32 m[9]) {
    for (int k = 0; k < 9; ++k) matrix[k] = m[k];
    transform.affine = m[6] == 0.0f && m[7] == 0.0f && m[8] == 1.0f ? 1 : 0;
    f32 det = 0.0f;
    EXPECT_EQ(transform.affine ? matrixInvertAffine(inverse, matrix) : matrixInvert3x3(inverse, &det, matrix), 1);
  }
  // The draw's inverse given directly (for inverses no matrix of the
  // library would have), with the affine flag; the matrix is left without
  // a finite inverse of its own.
  void setInverse(const f32 m[9], i32 affine) {
    for (int k = 0; k < 9; ++k) {
      inverse[k] = m[k];
      matrix[k] = NAN;
    }
    transform.affine = affine;
  }
  void setup(const SpanBench& b, i32 imageMode, i32 blendMode, i32 quality, i32 masking, i32 colorTransformOn,
             const f32 color[4] = nullptr) {
    static const f32 kColor[4] = {0.75f, 0.25f, 0.5f, 0.6f};
    state.imageMode = imageMode;
    state.blendMode = blendMode;
    state.imageQuality = quality;
    state.imagePixels = &view;
    state.imageFormat = data.format;
    state.drawTransform = &transform;
    state.masking = masking;
    state.colorTransformOn = colorTransformOn;
    state.paintType = VG_PAINT_TYPE_COLOR;
    state.spreadMode = VG_COLOR_RAMP_SPREAD_PAD;
    for (int k = 0; k < 4; ++k) state.color[k] = (color ? color : kColor)[k];
    fillerStateSetupImage(&fs, &b.s, const_cast<i32*>(b.cells.data()), &state, 0x12345u, nullptr, colorTransform);
  }
  // Replaces the colour paint of a multiply or stencil draw by a linear
  // gradient of random ramp words or by a pattern.
  void usePaint(i32 kind, std::mt19937& rng) {
    if (kind == kPaintKindColor) return;
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    const f32 m[9] = {0.2f * unit(rng),
                      0.2f * unit(rng),
                      4.0f * unit(rng),
                      0.2f * unit(rng),
                      0.2f * unit(rng),
                      4.0f * unit(rng),
                      0.0f,
                      0.0f,
                      1.0f};
    for (int k = 0; k < 9; ++k) fs.paintInverse[k] = m[k];
    if (kind == kPaintKindLinear) {
      state.paintType = fs.paintType = VG_PAINT_TYPE_LINEAR_GRADIENT;
      ramp.resize(kColorRampSize);
      for (u32& w : ramp) w = static_cast<u32>(rng());
      fs.ramp.pixels = ramp.data();
      fs.linear.dirX = 0.5f * unit(rng);
      fs.linear.dirY = 0.5f * unit(rng);
      fs.linear.du = floatToInt32((fs.linear.dirX * m[0] + fs.linear.dirY * m[3]) * 65536.0f);
    } else {
      state.paintType = fs.paintType = VG_PAINT_TYPE_PATTERN;
      fs.pattern.sampler = patternSampler;
      fs.pattern.du = floatToInt32(m[0] * 65536.0f);
      fs.pattern.dv = floatToInt32(m[3] * 65536.0f);
    }
  }
};

// ---------------------------------------------------------------------------
// The model

// The paint at successive pixels of a row (colour, linear gradient with PAD
// spread, or the pattern texels of patternTexelAt).
struct ModelPaint {
  const FillerState& fs;
  i64 linear = 0;
  u32 u = 0, v = 0;
  ModelPaint(const FillerState& state, i32 x, i32 y) : fs(state) {
    const f32 px = static_cast<f32>(x) + 0.5f, py = static_cast<f32>(y) + 0.5f;
    const f32* m = fs.paintInverse;
    const f32 X = m[0] * px + m[1] * py + m[2], Y = m[3] * px + m[4] * py + m[5];
    linear = floatToInt32((X * fs.linear.dirX + Y * fs.linear.dirY) * 65536.0f);
    u = static_cast<u32>(floatToInt32(X * 65536.0f));
    v = static_cast<u32>(floatToInt32(Y * 65536.0f));
  }
  void step() {
    linear += fs.linear.du;
    u += static_cast<u32>(fs.pattern.du);
    v += static_cast<u32>(fs.pattern.dv);
  }
  u32 value() const {
    if (fs.paintType == VG_PAINT_TYPE_LINEAR_GRADIENT)
      return fs.ramp.pixels[static_cast<u32>(linear < 0 ? 0 : (linear > 0xFFFF ? 0xFFFF : linear)) >> 6];
    if (fs.paintType == VG_PAINT_TYPE_PATTERN) return patternTexelAt(static_cast<i32>(u), static_cast<i32>(v));
    return fs.color.pixel;
  }
};

// The image position at successive pixel centres of a row: 16.16 in 64 bits
// from the exact centre, or homogeneous in single precision (the row start
// plus the steps taken times the step), one division per pixel. The sampler is given positions no lower than 2^16 above the
// 32-bit minimum (its half-texel step must not wrap).
//
// Affine starts are limited to 2^52 and steps to 2^40 (2^36 and 2^24
// texels, beyond every image), so that no sum along a span can overflow;
// NaN counts as 0.
struct ModelPosition {
  static constexpr i64 kStartLimit = i64{1} << 52;
  static constexpr i64 kStepLimit = i64{1} << 40;
  static i64 fixed(double d, i64 limit) {
    if (!(d == d)) return 0;
    if (d >= static_cast<double>(limit)) return limit;
    if (d <= -static_cast<double>(limit)) return -limit;
    return static_cast<i64>(d);
  }
  bool affine;
  i64 u = 0, v = 0, du = 0, dv = 0;
  f32 U = 0, V = 0, W = 0, dU = 0, dV = 0, dW = 0;  // at the row start, and the steps
  i32 steps = 0;
  ModelPosition(const DrawTransform& t, i32 x, i32 y) : affine(t.affine != 0) {
    const f32* m = t.inverse;
    if (affine) {
      // The inverse in double precision from the matrix, where it has one.
      double inv[6];
      const f32* f = t.matrix;
      const double det = double{f[0]} * f[4] - double{f[1]} * f[3];
      for (int k = 0; k < 6; ++k) inv[k] = m[k];
      if (std::isfinite(det) && det != 0.0) {
        const double a = f[4] / det, b = -f[1] / det, d = -f[3] / det, e = f[0] / det;
        const double exact[6] = {a, b, -(a * f[2] + b * f[5]), d, e, -(d * f[2] + e * f[5])};
        if (std::all_of(exact, exact + 6, [](double v) { return std::isfinite(v); })) std::copy(exact, exact + 6, inv);
      }
      const double px = x + 0.5, py = y + 0.5;
      u = fixed((inv[0] * px + inv[1] * py + inv[2]) * 65536.0, kStartLimit);
      v = fixed((inv[3] * px + inv[4] * py + inv[5]) * 65536.0, kStartLimit);
      du = fixed(inv[0] * 65536.0, kStepLimit);
      dv = fixed(inv[3] * 65536.0, kStepLimit);
    } else {
      const f32 px = static_cast<f32>(x) + 0.5f, py = static_cast<f32>(y) + 0.5f;
      U = (m[0] * px + m[1] * py + m[2]) * 65536.0f;
      V = (m[3] * px + m[4] * py + m[5]) * 65536.0f;
      W = m[6] * px + m[7] * py + m[8];
      dU = m[0] * 65536.0f;
      dV = m[3] * 65536.0f;
      dW = m[6];
    }
  }
  void step() {
    u += du;
    v += dv;
    ++steps;
  }
  static i32 limit(i64 p) { return static_cast<i32>(std::min<i64>(std::max<i64>(p, INT32_MIN + 65536LL), INT32_MAX)); }
  void at(i32* x, i32* y) const {
    if (affine) {
      *x = limit(u);
      *y = limit(v);
      return;
    }
    const f32 k = static_cast<f32>(steps);
    const f32 r = 1.0f / (W + k * dW);
    *x = limit(floatToInt32((U + k * dU) * r));
    *y = limit(floatToInt32(r * (V + k * dV)));
  }
};

// The premultiplied 32-bit format of the surfaces' channel order in the
// surface's colour space: what the multiply product becomes.
i32 surfaceProductTarget(i32 surfaceFormat) {
  return surfaceFormat == VG_lARGB_8888 || surfaceFormat == VG_lARGB_8888_PRE ? 24 : 17;
}

u32 truncatedProduct(u32 p, u32 t) {
  u32 q = 0;
  for (u32 shift = 0; shift < 32; shift += 8) q |= ((((p >> shift) & 0xFFu) * ((t >> shift) & 0xFFu)) >> 8) << shift;
  return q;
}

// The pixels the filler of the draw should leave: the frame applied to a
// copy of the bench, with the texels of the draw's own sampler (nearest when
// `nearest`, as the whole-pixel copies read).
std::vector<u32> modelSpan(const SpanBench& b, const ImageDraw& draw, i32 y, i32 xFirst, i32 xLast,
                           bool nearest = false) {
  const FillerState& fs = draw.fs;
  const i32 mode = draw.state.imageMode;
  const i32 blend = draw.state.blendMode;
  const bool premultipliedSurface = isPremultipliedSurface(b.s.format);
  const bool masked = draw.state.masking != 0;
  ImageSampleState request = fs.image.sample;
  if (nearest) request.bilinear = 0;
  std::vector<u32> out = b.pixels;
  ModelPosition position(*draw.state.drawTransform, xFirst - 1, y);
  ModelPaint paint(fs, xFirst - 1, y);
  i32 sum = 0;
  for (i32 x = xFirst; x <= xLast; ++x) {
    position.step();
    paint.step();
    sum += b.cells[x];
    const size_t at = b.index(x, y);
    const u32 level = static_cast<u32>(sum >> 22);
    const u32 weight = masked ? maskedWeight(level, b.mask[at]) : level;
    const u32 full = masked ? 65536u : 256u;
    if (weight == 0) continue;
    position.at(&request.sampleX, &request.sampleY);
    const u32 t = fs.image.sampler(&request);
    const u32 p = paint.value();
    const u32 d = out[at];
    const u32 dp = premultipliedSurface ? d : premultiplyWord(d);
    u32 s = t, alphas = 0;
    bool sourcePremultiplied = true;
    if (mode == VG_DRAW_IMAGE_NORMAL) {
      sourcePremultiplied = premultipliedSurface;
    } else if (mode == VG_DRAW_IMAGE_MULTIPLY) {
      s = pixelConvertColorSpace(truncatedProduct(p, t), static_cast<i32>(fs.image.sample.dstFormatIndex),
                                 fs.image.multiplyTransformPtr, surfaceProductTarget(b.s.format));
    } else {
      const u32 pp = premultipliedSurface ? p : premultiplyWord(p);
      s = truncatedProduct(pp, t);
      alphas = 0;
      for (u32 shift = 0; shift < 32; shift += 8) alphas |= mulDiv255((t >> shift) & 0xFFu, p >> 24) << shift;
    }
    if (blend == VG_BLEND_SRC && weight == full) {
      // Through premultiplied form on either kind of surface.
      out[at] = premultipliedSurface ? s : unpremultiplyFull(sourcePremultiplied ? s : premultiplyWord(s));
      continue;
    }
    const u32 sp = sourcePremultiplied ? s : premultiplyWord(s);
    const u32 r = mode == VG_DRAW_IMAGE_STENCIL ? blendPixelStencil(blend, sp, alphas, dp) : blendPixel(blend, sp, dp);
    if (premultipliedSurface) {
      out[at] = masked ? PixelsPremultiplied::storeFine(r, dp, weight) : PixelsPremultiplied::store(r, dp, weight);
    } else if (r != dp) {
      out[at] = masked ? PixelsUnpremultiplied::storeFine(r, dp, weight) : PixelsUnpremultiplied::store(r, dp, weight);
    }
  }
  return out;
}

// Random destination words, mask bytes and a span of random sums (with runs
// of uncovered pixels); returns the span.
std::pair<i32, i32> benchRandomSpan(SpanBench* b, i32 y, std::mt19937& rng) {
  for (u32& w : b->pixels) w = rng() % 5 == 0 ? 0u : static_cast<u32>(rng());
  for (u8& m : b->mask) m = static_cast<u8>(rng() % 4 == 0 ? (rng() & 1) * 255 : rng() & 0xFF);
  const i32 width = b->s.width;
  const i32 xFirst = static_cast<i32>(rng() % static_cast<u32>(width / 2));
  const i32 xLast = xFirst + static_cast<i32>(rng() % static_cast<u32>(width - xFirst));
  std::vector<i32> sums;
  for (i32 x = xFirst; x <= xLast; ++x) {
    if (rng() % 8 == 0) {
      for (i32 gap = static_cast<i32>(rng() % 6); gap >= 0 && x <= xLast; --gap, ++x) sums.push_back(0);
      --x;
      continue;
    }
    // Runs of equal sums: full-coverage runs go through the run loops.
    sums.push_back(!sums.empty() && rng() % 2 == 0 ? sums.back() : randomSum(rng));
  }
  b->setSums(xFirst, sums);
  (void)y;
  return {xFirst, xLast};
}

// A random transform that maps the image over the span and past its edges:
// a scale of either sign with rotation and shear, and for projective draws
// a last row that keeps w positive over the bench.
void randomMatrix(f32 m[9], bool projective, std::mt19937& rng) {
  std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
  m[0] = 4.0f * unit(rng);
  m[1] = 2.0f * unit(rng);
  m[3] = 2.0f * unit(rng);
  m[4] = 3.0f * unit(rng);
  if (std::fabs(m[0] * m[4] - m[1] * m[3]) < 0.5f) m[0] += 2.0f;
  m[2] = 20.0f + 16.0f * unit(rng);
  m[5] = 1.0f + 2.0f * unit(rng);
  m[6] = projective ? 0.02f * unit(rng) : 0.0f;
  m[7] = projective ? 0.05f * unit(rng) : 0.0f;
  m[8] = 1.0f;
}

constexpr VGImageFormat kImageFormats[] = {VG_sARGB_8888_PRE, VG_sRGBA_8888, VG_lARGB_8888_PRE, VG_sRGB_565,
                                           VG_sABGR_8888_PRE, VG_A_8,        VG_sARGB_8888,     VG_lARGB_8888};

// Runs `filler` on the bench and checks every pixel and cell against the
// model. Returns false after the first difference.
bool fillerMatchesModel(SpanFiller filler, const SpanBench& start, ImageDraw* draw, i32 y, i32 xFirst, i32 xLast,
                        const std::string& where, bool nearest = false) {
  SpanBench b = start;
  b.s.pixels = b.pixels.data();
  b.s.maskPlane = b.mask.data();
  draw->fs.coverage = b.cells.data();
  const std::vector<u32> expected = modelSpan(b, *draw, y, xFirst, xLast, nearest);
  filler(&b.s, &draw->fs, y, xFirst, xLast);
  for (size_t i = 0; i < b.pixels.size(); ++i) {
    if (b.pixels[i] != expected[i]) {
      ADD_FAILURE() << where << " pixel " << i << ": " << hexWord(b.pixels[i]) << " expected " << hexWord(expected[i]);
      return false;
    }
  }
  if (!b.cellsCleared(xFirst, xLast)) {
    ADD_FAILURE() << where << ": coverage cells not cleared as the contract says";
    return false;
  }
  return true;
}

constexpr int kPropertyRounds = kSanitizedBuild ? 3 : 12;

// ---------------------------------------------------------------------------
// The table

TEST(ImageFillerTable, LayoutNullsColumnsAndMembers) {
  const FillerTable table = contextFillerTable();
  std::set<SpanFiller> distinct;
  for (i32 mode = 0; mode < kImageModeCount; ++mode) {
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
      const SpanFiller affine = table.image[mode][blend][0], projective = table.image[mode][blend][1];
      if (blend == kBlendIndexClear || blend == kBlendIndexDst) {
        EXPECT_EQ(affine, nullptr) << mode << " " << blend;
        EXPECT_EQ(projective, nullptr) << mode << " " << blend;
        continue;
      }
      EXPECT_NE(affine, nullptr) << mode << " " << blend;
      EXPECT_NE(projective, nullptr) << mode << " " << blend;
      if (mode == 0) {
        EXPECT_NE(affine, projective) << blend;
      } else {
        EXPECT_EQ(affine, projective) << mode << " " << blend;
      }
      distinct.insert(affine);
      distinct.insert(projective);
    }
  }
  EXPECT_EQ(distinct.size(), 88u);
  const SpanFiller srcOverProjective = &imageFiller<ImageNormalPolicy<ImageProjectiveFetch>, BlendSrcOver>;
  const SpanFiller srcOverAffine = &imageFiller<ImageNormalPolicy<ImageAffineFetch>, BlendSrcOver>;
  const SpanFiller colorBurnStencil =
      &imageFiller<ImageStencilPolicy<ImageAffineFetch, PixelsPremultiplied>, BlendColorBurn>;
  EXPECT_EQ(table.image[0][kBlendIndexSrcOver][1], srcOverProjective);
  EXPECT_EQ(table.image[0][kBlendIndexSrcOver][0], srcOverAffine);
  EXPECT_EQ(table.image[2][kBlendIndexColorBurn][0], colorBurnStencil);
  // The path part is left as it was.
  for (i32 kind = 0; kind < kPaintKindCount; ++kind)
    EXPECT_NE(table.paint[kind][kBlendIndexSrcOver][0], nullptr) << kind;
}

// ---------------------------------------------------------------------------
// Every filler against the model

struct PropertyCase {
  i32 surfaceFormat;
  i32 mode;
  bool projective;
};

// One random draw of a case through `filler` (or, with null, the filler
// the selection gives), checked against the model.
void checkRandomDraw(const PropertyCase& c, i32 blend, i32 masking, SpanFiller filler, std::mt19937& rng,
                     const FillerTable& table, const std::string& name) {
  const i32 height = 3, width = 48;
  SpanBench b(width, height, c.surfaceFormat);
  const i32 y = static_cast<i32>(rng() % height);
  const auto [xFirst, xLast] = benchRandomSpan(&b, y, rng);
  VGImageFormat format = kImageFormats[rng() % std::size(kImageFormats)];
  if (rng() % 3 == 0) format = static_cast<VGImageFormat>(c.surfaceFormat);
  ImageDraw draw(format, 5 + static_cast<int>(rng() % 8), 3 + static_cast<int>(rng() % 6), static_cast<u32>(rng()));
  f32 m[9];
  randomMatrix(m, c.projective, rng);
  draw.setMatrix(m);
  const i32 quality = rng() % 2 ? VG_IMAGE_QUALITY_NONANTIALIASED : VG_IMAGE_QUALITY_BETTER;
  const f32 color[4] = {static_cast<f32>(rng() % 256) / 255.0f, static_cast<f32>(rng() % 256) / 255.0f,
                        static_cast<f32>(rng() % 256) / 255.0f, static_cast<f32>(rng() % 256) / 255.0f};
  draw.setup(b, c.mode, blendModeFromIndex(blend), quality, masking, rng() % 3 == 0 ? 1 : 0, color);
  if (c.mode != VG_DRAW_IMAGE_NORMAL) {
    constexpr i32 kKinds[3] = {kPaintKindColor, kPaintKindLinear, kPaintKindPattern};
    draw.usePaint(kKinds[rng() % 3], rng);
  }
  const std::string where = name + " " + kBlendModeWords[blend] + (masking ? " masked" : "") + " image format " +
                            std::to_string(format) + " quality " + std::to_string(quality);
  if (filler) {
    fillerMatchesModel(filler, b, &draw, y, xFirst, xLast, where);
    return;
  }
  // The selection's filler, and on premultiplied surfaces the table's too
  // (the selection may read the image in place instead of sampling it).
  const SpanFiller selected = fillerSelectImage(&table, &b.s, &draw.fs);
  ASSERT_NE(selected, nullptr) << where;
  fillerMatchesModel(selected, b, &draw, y, xFirst, xLast, where + " selected");
  if (isPremultipliedSurface(c.surfaceFormat)) {
    const SpanFiller entry = table.image[c.mode - VG_DRAW_IMAGE_NORMAL][blend][c.projective ? 1 : 0];
    if (entry != selected) fillerMatchesModel(entry, b, &draw, y, xFirst, xLast, where + " table");
  }
}

TEST(ImageFillers, EveryFillerGivesFramePlusBlendOfItsSource) {
  const FillerTable table = contextFillerTable();
  std::mt19937 rng(20261214);
  const PropertyCase cases[] = {
      {VG_sARGB_8888_PRE, VG_DRAW_IMAGE_NORMAL, false},   {VG_sARGB_8888_PRE, VG_DRAW_IMAGE_NORMAL, true},
      {VG_lARGB_8888_PRE, VG_DRAW_IMAGE_MULTIPLY, false}, {VG_sARGB_8888_PRE, VG_DRAW_IMAGE_MULTIPLY, false},
      {VG_sARGB_8888_PRE, VG_DRAW_IMAGE_STENCIL, false},  {VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, false},
      {VG_lARGB_8888, VG_DRAW_IMAGE_NORMAL, true},        {VG_sARGB_8888, VG_DRAW_IMAGE_MULTIPLY, false},
      {VG_lARGB_8888, VG_DRAW_IMAGE_STENCIL, false},
  };
  for (const PropertyCase& c : cases) {
    for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
      if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
      for (i32 masking = 0; masking < 2; ++masking) {
        for (int round = 0; round < kPropertyRounds; ++round) {
          checkRandomDraw(c, blend, masking, nullptr, rng, table,
                          "surface " + std::to_string(c.surfaceFormat) + " mode " + std::to_string(c.mode) +
                              (c.projective ? " projective" : " affine"));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The image-in-place fillers read exactly the words the sampler returns:
// nearest and bilinear, affine and projective, inside and past every edge.
TEST(ImageFillers, DirectReadsGiveTheSamplersWords) {
  const FillerTable table = contextFillerTable();
  std::mt19937 rng(7);
  int direct = 0;
  for (int round = 0; round < (kSanitizedBuild ? 16 : 64); ++round) {
    const bool projective = round % 2 == 1;
    const i32 blend = round % 4 < 2 ? kBlendIndexSrcOver : kBlendIndexSrc;
    const i32 mode = projective || round % 8 < 6 ? VG_DRAW_IMAGE_NORMAL : VG_DRAW_IMAGE_MULTIPLY;
    SpanBench b(48, 3, VG_sARGB_8888_PRE);
    const i32 y = static_cast<i32>(rng() % 3);
    const auto [xFirst, xLast] = benchRandomSpan(&b, y, rng);
    ImageDraw draw(VG_sARGB_8888_PRE, 1 + static_cast<int>(rng() % 9), 1 + static_cast<int>(rng() % 6),
                   static_cast<u32>(rng()));
    f32 m[9];
    randomMatrix(m, projective, rng);
    draw.setMatrix(m);
    const i32 quality = (round / 2) % 2 ? VG_IMAGE_QUALITY_NONANTIALIASED : VG_IMAGE_QUALITY_FASTER;
    draw.setup(b, mode, blendModeFromIndex(blend), quality, static_cast<i32>(rng() % 2), 0);
    const SpanFiller selected = fillerSelectImage(&table, &b.s, &draw.fs);
    const SpanFiller entry = table.image[mode - VG_DRAW_IMAGE_NORMAL][blend][projective ? 1 : 0];
    ASSERT_NE(selected, entry) << "round " << round << ": an image of the surface's format is read in place";
    ++direct;
    SpanBench viaTable = b, inPlace = b;
    for (SpanBench* run : {&viaTable, &inPlace}) {
      run->s.pixels = run->pixels.data();
      run->s.maskPlane = run->mask.data();
      draw.fs.coverage = run->cells.data();
      (run == &viaTable ? entry : selected)(&run->s, &draw.fs, y, xFirst, xLast);
    }
    ASSERT_EQ(inPlace.pixels, viaTable.pixels) << "round " << round;
    fillerMatchesModel(selected, b, &draw, y, xFirst, xLast, "round " + std::to_string(round));
  }
  EXPECT_GT(direct, 0);
}

// Draws of an image read in place hand whole runs of fully covered pixels
// over at once: nearest and filtered, axis-aligned with unit and other
// steps, mirrored, turned, in perspective, inside the image and past its
// edges, runs
// longer than one batch and runs broken by partly covered pixels. Each gives the words of
// the table's filler (the sampler, pixel by pixel) and of the model, with
// and without the processor's wider vectors.
struct RunRow {
  const char* name;
  f32 scaleX, scaleY, tx, ty;  // the draw matrix {scaleX, m1, tx; m3, scaleY, ty}
  int imageWidth, imageHeight;
  f32 m1 = 0.0f, m3 = 0.0f;
  f32 m6 = 0.0f, m7 = 0.0f;  // a projective draw when either is not 0
};

constexpr RunRow kRunRows[] = {
    {"unit step at a half-pixel offset", 1.0f, 1.0f, 100.5f, 0.25f, 256, 4},
    {"unit step at a whole offset", 1.0f, 1.0f, 3.0f, 1.0f, 500, 3},
    {"unit step past both edges", 1.0f, 1.0f, 40.25f, 0.5f, 150, 2},
    {"scale 1.5", 1.5f, 1.5f, 7.3f, -0.4f, 180, 3},
    {"scale 0.7", 0.7f, 1.0f, -5.2f, 0.1f, 300, 4},
    {"scale 2.5 over the whole span", 2.5f, 0.8f, -13.7f, 0.3f, 300, 3},
    {"mirrored", -1.25f, 1.0f, 390.6f, 0.5f, 260, 3},
    {"mirrored unit step", -1.0f, 1.0f, 500.5f, 0.0f, 520, 2},
    {"one texel wide", 3.0f, 1.0f, 10.0f, 0.0f, 1, 1},
    {"three texels wide", 40.0f, 1.0f, 5.5f, 0.0f, 3, 2},
    {"a hundred texels per pixel", 0.01f, 1.0f, 2.0f, 0.0f, 4000, 2},
    {"turned a little", 1.0f, 1.0f, 10.3f, -1.0f, 300, 16, 0.03f, -0.04f},
    {"turned further, leaving the image", 0.9f, 0.9f, 5.0f, -30.0f, 200, 64, 0.3f, -0.3f},
    {"turned and mirrored", -1.1f, -1.0f, 420.0f, 20.0f, 380, 24, 0.05f, 0.045f},
    {"in perspective", 1.0f, 1.0f, 10.0f, -2.0f, 400, 30, 0.02f, -0.03f, 0.0005f, 0.0002f},
    {"in perspective, mirrored", -1.0f, 1.0f, 500.0f, 1.0f, 300, 8, 0.0f, 0.001f, -0.0004f, 0.0f},
    // Past x = 250 the pixels lie beyond the horizon: their positions
    // saturate and pad on their own side.
    {"in perspective up to the horizon", 1.0f, 1.0f, 0.0f, 0.0f, 64, 4, 0.0f, 0.0f, 0.004f, 0.0f},
};

// Wherever the destination lies, a run's scratch words fit in the room and
// lie 1 to 3 KB (modulo 4 KB) below the destination's.
TEST(SourceRunScratch, RunFitsTheRoomAwayFromTheDestination) {
  SourceRunScratch scratch;
  alignas(64) u32 destination[2048];
  for (u32 word = 0; word < 2048; ++word) {
    const u32* dst = destination + word;
    const u32* run = scratch.at(dst);
    ASSERT_GE(run, scratch.room) << word;
    ASSERT_LE(run + kSourceRunLength, scratch.room + std::size(scratch.room)) << word;
    const uintptr_t apart = (reinterpret_cast<uintptr_t>(dst) - reinterpret_cast<uintptr_t>(run)) & 4095u;
    EXPECT_GE(apart, 1024u) << word;
    EXPECT_LT(apart, 3072u) << word;
  }
}

TEST(ImageFillers, RunsGiveTheSamplersWords) {
  const FillerTable table = contextFillerTable();
  std::mt19937 rng(1214);
  const i32 width = 600, height = 3;
  for (const RunRow& row : kRunRows) {
    for (int combination = 0; combination < 16; ++combination) {
      const i32 quality = combination & 1 ? VG_IMAGE_QUALITY_BETTER : VG_IMAGE_QUALITY_NONANTIALIASED;
      const i32 mode = combination & 2 ? VG_DRAW_IMAGE_MULTIPLY : VG_DRAW_IMAGE_NORMAL;
      const i32 blend = combination & 4 ? kBlendIndexSrc : kBlendIndexSrcOver;
      const bool narrowVectors = (combination & 8) != 0;
      const std::string where = std::string(row.name) +
                                (quality == VG_IMAGE_QUALITY_BETTER ? " filtered" : " nearest") +
                                (mode == VG_DRAW_IMAGE_MULTIPLY ? " multiply " : " normal ") + kBlendModeWords[blend] +
                                (narrowVectors ? " without AVX2" : "");
      SpanBench b(width, height, VG_sARGB_8888_PRE);
      for (u32& w : b.pixels) w = rng() % 5 == 0 ? 0u : static_cast<u32>(rng());
      // A partly covered first pixel, a full run of more than one batch,
      // two partly covered pixels, then full coverage to the end.
      const i32 xFirst = 1, xLast = width - 3;
      std::vector<i32> sums(static_cast<size_t>(xLast - xFirst + 1), kCoverageFull);
      sums[0] = kCoverageFull / 3;
      sums[kSourceRunLength + 40] = kCoverageFull / 2;
      sums[kSourceRunLength + 41] = kCoverageFull / 4;
      b.setSums(xFirst, sums);
      const i32 y = static_cast<i32>(rng() % height);
      ImageDraw draw(VG_sARGB_8888_PRE, row.imageWidth, row.imageHeight, static_cast<u32>(rng()));
      const f32 m[9] = {row.scaleX, row.m1, row.tx, row.m3, row.scaleY, row.ty, row.m6, row.m7, 1.0f};
      draw.setMatrix(m);
      const i32 projective = draw.transform.affine ? 0 : 1;
      // Projective multiply draws have no in-place filler.
      if (projective && mode == VG_DRAW_IMAGE_MULTIPLY) continue;
      draw.setup(b, mode, blendModeFromIndex(blend), quality, 0, 0);
      const SpanFiller selected = fillerSelectImage(&table, &b.s, &draw.fs);
      const SpanFiller entry = table.image[mode - VG_DRAW_IMAGE_NORMAL][blend][projective];
      ASSERT_NE(selected, entry) << where << ": an image of the surface's format is read in place";
      std::unique_ptr<WithoutAvx2> narrow;
      if (narrowVectors) narrow = std::make_unique<WithoutAvx2>();
      SpanBench viaTable = b, inPlace = b;
      for (SpanBench* run : {&viaTable, &inPlace}) {
        run->s.pixels = run->pixels.data();
        run->s.maskPlane = run->mask.data();
        draw.fs.coverage = run->cells.data();
        (run == &viaTable ? entry : selected)(&run->s, &draw.fs, y, xFirst, xLast);
      }
      for (size_t i = 0; i < inPlace.pixels.size(); ++i)
        ASSERT_EQ(hexWord(inPlace.pixels[i]), hexWord(viaTable.pixels[i])) << where << " pixel " << i;
      if (!fillerMatchesModel(selected, b, &draw, y, xFirst, xLast, where)) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Four pixels at a time

// A source whose cursor hides its lane form: the frame takes every pixel of
// the span one at a time, as it did before image cursors had lanes.
template <class Source>
struct OneAtATime : Source {
  struct Cursor : Source::Cursor {
    using Source::Cursor::Cursor;
    void lanesValues(FillerState* fs) = delete;
  };
};

// Whether the span frame takes a source's span four pixels at a time and
// its one-at-a-time twin's one pixel at a time: without it a pair would
// compare the one-pixel path with itself.
template <class Source, class Blend, class Pixels>
constexpr bool lanesAgainstOneAtATime() {
  return spanFrameTakesLanes<Source, Blend, Pixels>() && !spanFrameTakesLanes<OneAtATime<Source>, Blend, Pixels>();
}

// The filler of a source and blend mode and its one-at-a-time twin.
struct LanesPair {
  SpanFiller lanes = nullptr, single = nullptr;
};

template <class Source, bool kSrcAndSrcOverOnly, i32 kBlend>
constexpr LanesPair lanesPairAt() {
  using Blend = BlendPolicyAt<kBlend>;
  constexpr bool kUsed =
      Blend::kDraws && (!kSrcAndSrcOverOnly || kBlend == kBlendIndexSrc || kBlend == kBlendIndexSrcOver);
  if constexpr (kUsed) {
    static_assert(lanesAgainstOneAtATime<Source, Blend, PixelsPremultiplied>());
    return {&imageFiller<Source, Blend>, &imageFiller<OneAtATime<Source>, Blend>};
  } else {
    return {};
  }
}

template <class Source, bool kSrcAndSrcOverOnly, i32... kBlend>
constexpr std::array<LanesPair, kBlendIndexCount> lanesPairsOf(std::integer_sequence<i32, kBlend...>) {
  return {{lanesPairAt<Source, kSrcAndSrcOverOnly, kBlend>()...}};
}

// Every blend mode's pair for a source (the in-place reads serve Src and
// SrcOver only).
template <class Source, bool kSrcAndSrcOverOnly = false>
constexpr std::array<LanesPair, kBlendIndexCount> kLanesPairs =
    lanesPairsOf<Source, kSrcAndSrcOverOnly>(std::make_integer_sequence<i32, kBlendIndexCount>{});

// A filler of surfaces whose pixels are not premultiplied with its mask use
// fixed, as the translated ones are.
template <class Source, class Blend, MaskUse kMask>
void unpremultipliedFiller(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast) {
  spanFrame<Source, Blend, kMask, PixelsUnpremultiplied>(surface, fs, y, xFirst, xLast);
}

// The image fillers of surfaces whose pixels are not premultiplied (but
// the stencil's), each with the one-at-a-time twin of its source, blend
// policy and mask use.
struct UnpremultipliedPair {
  const SpanFiller* exported;
  SpanFiller single;
};

template <class Source>
constexpr SpanFiller kOneAtATimeOfDraw = &imageFiller<OneAtATime<Source>, BlendOfDraw, PixelsUnpremultiplied>;

static_assert(
    lanesAgainstOneAtATime<ImageNormalPolicy<ImageAffineFetch>, BlendOfDraw, PixelsUnpremultiplied>() &&
    lanesAgainstOneAtATime<ImageNormalPolicy<ImageProjectiveFetch>, BlendOfDraw, PixelsUnpremultiplied>() &&
    lanesAgainstOneAtATime<ImageMultiplyPolicy<ImageAffineFetch>, BlendOfDraw, PixelsUnpremultiplied>() &&
    lanesAgainstOneAtATime<ImageNormalPolicy<ImageTranslatedFetch<false>>, BlendSrcOver, PixelsUnpremultiplied>() &&
    lanesAgainstOneAtATime<ImageMultiplyPolicy<ImageTranslatedFetch<true>>, BlendSrcOver, PixelsUnpremultiplied>());

const UnpremultipliedPair kUnpremultipliedPairs[] = {
    {&imageFillerUnpremultipliedNormalAffine, kOneAtATimeOfDraw<ImageNormalPolicy<ImageAffineFetch>>},
    {&imageFillerUnpremultipliedNormalProjective, kOneAtATimeOfDraw<ImageNormalPolicy<ImageProjectiveFetch>>},
    {&imageFillerUnpremultipliedMultiply, kOneAtATimeOfDraw<ImageMultiplyPolicy<ImageAffineFetch>>},
    {&imageFillerUnpremultipliedSrcOverTranslated,
     &unpremultipliedFiller<OneAtATime<ImageNormalPolicy<ImageTranslatedFetch<false>>>, BlendSrcOver, MaskUse::kOff>},
    {&imageFillerUnpremultipliedSrcOverTranslatedMasked,
     &unpremultipliedFiller<OneAtATime<ImageNormalPolicy<ImageTranslatedFetch<false>>>, BlendSrcOver, MaskUse::kOn>},
    {&imageFillerUnpremultipliedMultiplyColorTranslated,
     &unpremultipliedFiller<OneAtATime<ImageMultiplyPolicy<ImageTranslatedFetch<true>>>, BlendSrcOver, MaskUse::kOff>},
};

// Runs the pair's four-pixel filler and its one-at-a-time twin on copies
// of b from the same filler state: their words must agree, and the
// four-pixel run must clear its cells. *four is the four-pixel run's bench.
void lanesPairCompare(const LanesPair& pair, const SpanBench& b, FillerState* fs, i32 y, i32 xFirst, i32 xLast,
                      const std::string& where, SpanBench* four) {
  const FillerState start = *fs;
  *four = b;
  SpanBench one = b;
  for (SpanBench* run : {four, &one}) {
    run->s.pixels = run->pixels.data();
    run->s.maskPlane = run->mask.data();
    *fs = start;
    fs->coverage = run->cells.data();
    (run == four ? pair.lanes : pair.single)(&run->s, fs, y, xFirst, xLast);
  }
  for (size_t i = 0; i < four->pixels.size(); ++i)
    ASSERT_EQ(hexWord(four->pixels[i]), hexWord(one.pixels[i])) << where << " pixel " << i;
  ASSERT_TRUE(four->cellsCleared(xFirst, xLast)) << where;
}

// A span of a lane test's bench: its first and last pixel a little inside
// the row, random coverage runs over it, and its row.
struct LanesSpan {
  i32 xFirst, xLast, y;
};

LanesSpan lanesSpanPick(SpanBench* b, i32 width, i32 height, std::mt19937& rng) {
  const i32 xFirst = static_cast<i32>(rng() % 8);
  const i32 xLast = width - 1 - static_cast<i32>(rng() % 8);
  b->setSums(xFirst, randomCoverageRuns(rng, xLast - xFirst + 1, rng() % 4 == 0));
  return {xFirst, xLast, static_cast<i32>(rng() % height)};
}

// The pair of the filler the selection gave, found among the sources of
// the image fillers of either kind of surface; null fillers when none.
LanesPair lanesPairOf(SpanFiller selected, i32 blend) {
  for (const UnpremultipliedPair& entry : kUnpremultipliedPairs)
    if (*entry.exported == selected) return {selected, entry.single};
  const std::array<LanesPair, kBlendIndexCount>* tables[] = {
      &kLanesPairs<ImageNormalPolicy<ImageAffineFetch>>,
      &kLanesPairs<ImageNormalPolicy<ImageProjectiveFetch>>,
      &kLanesPairs<ImageMultiplyPolicy<ImageAffineFetch>>,
      &kLanesPairs<ImageNormalPolicy<ImageDirectAffineFetch<false>>, true>,
      &kLanesPairs<ImageNormalPolicy<ImageDirectAffineFetch<true>>, true>,
      &kLanesPairs<ImageNormalPolicy<ImageDirectProjectiveFetch<false>>, true>,
      &kLanesPairs<ImageNormalPolicy<ImageDirectProjectiveFetch<true>>, true>,
      &kLanesPairs<ImageMultiplyPolicy<ImageDirectAffineFetch<false>, PaintColorPolicy::Cursor>, true>,
      &kLanesPairs<ImageMultiplyPolicy<ImageDirectAffineFetch<true>, PaintColorPolicy::Cursor>, true>,
  };
  for (const auto* table : tables)
    if ((*table)[blend].lanes == selected) return (*table)[blend];
  return {};
}

// How the image lies over the span.
struct LanesPlacement {
  const char* name;
  enum Kind { kTranslated, kAffine, kProjective } kind;
  i32 quality;
};

constexpr LanesPlacement kLanesPlacements[] = {
    {"translated nearest", LanesPlacement::kTranslated, VG_IMAGE_QUALITY_NONANTIALIASED},
    {"translated bilinear", LanesPlacement::kTranslated, VG_IMAGE_QUALITY_BETTER},
    {"affine nearest", LanesPlacement::kAffine, VG_IMAGE_QUALITY_NONANTIALIASED},
    {"affine bilinear", LanesPlacement::kAffine, VG_IMAGE_QUALITY_BETTER},
    {"projective nearest", LanesPlacement::kProjective, VG_IMAGE_QUALITY_NONANTIALIASED},
    {"projective bilinear", LanesPlacement::kProjective, VG_IMAGE_QUALITY_BETTER},
};

// Random destination words. On surfaces whose pixels are not premultiplied
// they include fully transparent words of any colour and nearly
// transparent ones, many words to one premultiplied value (a blend that
// gives that value back must leave each its own word), and opaque ones.
void lanesDestinations(SpanBench* b, bool premultipliedSurface, std::mt19937& rng) {
  for (u32& w : b->pixels) {
    const u32 pick = rng() % 10;
    w = static_cast<u32>(rng());
    if (pick < 2) {
      w = 0;
    } else if (!premultipliedSurface && pick < 4) {
      w &= 0x00FFFFFFu;
    } else if (!premultipliedSurface && pick < 6) {
      w = (w & 0x00FFFFFFu) | ((1u + rng() % 3) << 24);
    } else if (pick < 7) {
      w |= 0xFF000000u;
    }
  }
}

// A bench of the lane tests: lanesDestinations, and mask bytes now and
// then 0 or 255, else random.
SpanBench lanesBench(i32 width, i32 height, i32 surfaceFormat, std::mt19937& rng) {
  SpanBench b(width, height, surfaceFormat);
  lanesDestinations(&b, isPremultipliedSurface(surfaceFormat), rng);
  for (u8& m : b.mask) m = static_cast<u8>(rng() % 4 == 0 ? (rng() & 1) * 255 : rng() & 0xFF);
  return b;
}

// Texels of an image whose words are not premultiplied made fully
// transparent or nearly so, their colours kept: Src at full weight stores
// them from premultiplied form, whatever the destination premultiplies to.
void lanesTransparentTexels(ImageData* data, std::mt19937& rng) {
  for (u32& w : data->words) {
    const u32 pick = rng() % 8;
    if (pick == 0) {
      w &= 0x00FFFFFFu;
    } else if (pick == 1) {
      w = (w & 0x00FFFFFFu) | ((1u + rng() % 3) << 24);
    }
  }
}

// Normal and multiply draws on surfaces of either kind, in every blend
// mode, masked or not, of images of several formats (the surface's own
// among them, read in place or copied whole pixels across), translated,
// turned and scaled, or in perspective: the fillers that take four pixels
// at a time store the very words of the same fillers taking one pixel at a
// time, over random destinations, mask bytes and coverage runs (partly
// covered pixels, full runs longer than a batch, and sums no scan converter
// gives).
TEST(ImageFillerLanes, FourAtATimeGiveTheWordsOfOneAtATime) {
  const FillerTable table = contextFillerTable();
  std::mt19937 rng(1216);
  constexpr VGImageFormat kFormats[] = {VG_sARGB_8888_PRE, VG_sRGBA_8888, VG_sRGB_565, VG_A_8, VG_lARGB_8888_PRE};
  const i32 width = 400, height = 3;
  const int rounds = kSanitizedBuild ? 1 : 3;
  int inPlace = 0, sampled = 0;
  std::set<SpanFiller> unpremultiplied;
  for (const i32 surfaceFormat : {VG_sARGB_8888_PRE, VG_lARGB_8888_PRE, VG_sARGB_8888, VG_lARGB_8888}) {
    const bool premultipliedSurface = isPremultipliedSurface(surfaceFormat);
    for (const i32 mode : {VG_DRAW_IMAGE_NORMAL, VG_DRAW_IMAGE_MULTIPLY}) {
      for (const LanesPlacement& placement : kLanesPlacements) {
        for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
          if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
          for (i32 masking = 0; masking < 2; ++masking) {
            for (int round = 0; round < rounds; ++round) {
              SpanBench b = lanesBench(width, height, surfaceFormat, rng);
              const auto [xFirst, xLast, y] = lanesSpanPick(&b, width, height, rng);
              VGImageFormat format = kFormats[rng() % std::size(kFormats)];
              // The first round of a translated draw on a surface whose
              // pixels are not premultiplied takes its translated filler:
              // the surface's own format, a colour paint and no colour
              // transform.
              const bool whole = !premultipliedSurface && placement.kind == LanesPlacement::kTranslated && round == 0;
              if (whole || rng() % 3 == 0) format = static_cast<VGImageFormat>(surfaceFormat);
              // Narrower than the span or wider, so that whole runs fall inside it.
              ImageDraw draw(format, 40 + static_cast<int>(rng() % 500), 2 + static_cast<int>(rng() % 6),
                             static_cast<u32>(rng()));
              if (!premultipliedSurface && format == surfaceFormat) lanesTransparentTexels(&draw.data, rng);
              f32 m[9] = {1, 0, -static_cast<f32>(rng() % 50), 0, 1, -static_cast<f32>(rng() % 3), 0, 0, 1};
              if (placement.kind != LanesPlacement::kTranslated)
                randomMatrix(m, placement.kind == LanesPlacement::kProjective, rng);
              draw.setMatrix(m);
              draw.setup(b, mode, blendModeFromIndex(blend), placement.quality, masking,
                         !whole && rng() % 4 == 0 ? 1 : 0);
              if (mode == VG_DRAW_IMAGE_MULTIPLY && !whole && rng() % 3 == 0) draw.usePaint(kPaintKindLinear, rng);
              const std::string where = std::string("surface ") + std::to_string(surfaceFormat) +
                                        (mode == VG_DRAW_IMAGE_NORMAL ? " normal " : " multiply ") + placement.name +
                                        " " + kBlendModeWords[blend] + (masking ? " masked" : "") + " image format " +
                                        std::to_string(format) + " round " + std::to_string(round);
              const SpanFiller selected = fillerSelectImage(&table, &b.s, &draw.fs);
              const LanesPair pair = lanesPairOf(selected, blend);
              ASSERT_NE(pair.lanes, nullptr) << where << ": the selection's filler has no one-at-a-time twin";
              if (!premultipliedSurface) {
                unpremultiplied.insert(selected);
              } else {
                ++(pair.lanes == table.image[mode - VG_DRAW_IMAGE_NORMAL][blend][draw.transform.affine ? 0 : 1]
                       ? sampled
                       : inPlace);
              }
              SpanBench four = b;
              lanesPairCompare(pair, b, &draw.fs, y, xFirst, xLast, where, &four);
              if (HasFatalFailure()) return;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(inPlace, 0);
  EXPECT_GT(sampled, 0);
  // Every image filler of surfaces whose pixels are not premultiplied but
  // the stencil's was compared.
  EXPECT_EQ(unpremultiplied.size(), std::size(kUnpremultipliedPairs));
}

// The stencil fillers and their one-at-a-time twins: one per blend mode on
// premultiplied surfaces, the filler that takes the mode per call on the
// others.
template <class Pixels, class Blend>
constexpr LanesPair stencilLanesPairFor() {
  using Source = ImageStencilPolicy<ImageAffineFetch, Pixels>;
  if constexpr (Blend::kIndex != kBlendIndexClear && Blend::kIndex != kBlendIndexDst) {
    static_assert(lanesAgainstOneAtATime<Source, Blend, Pixels>());
    return {&imageFiller<Source, Blend, Pixels>, &imageFiller<OneAtATime<Source>, Blend, Pixels>};
  } else {
    return {};
  }
}

template <i32... kBlend>
constexpr std::array<LanesPair, kBlendIndexCount> stencilLanesPairsOf(std::integer_sequence<i32, kBlend...>) {
  return {{stencilLanesPairFor<PixelsPremultiplied, BlendPolicyAt<kBlend>>()...}};
}

constexpr std::array<LanesPair, kBlendIndexCount> kStencilLanesPairs =
    stencilLanesPairsOf(std::make_integer_sequence<i32, kBlendIndexCount>{});

LanesPair stencilLanesPairOf(i32 surfaceFormat, i32 blend) {
  if (isPremultipliedSurface(surfaceFormat)) return kStencilLanesPairs[blend];
  return stencilLanesPairFor<PixelsUnpremultiplied, BlendOfDraw>();
}

// Stencil draws on either kind of surface, in every blend mode, masked or
// not, of images with and without alpha, luminance and alpha-only among
// them, placed every way, under colour, gradient and pattern paints of
// random words: the fillers that take four pixels at a time store the very
// words of the same fillers taking one pixel at a time, over random
// destinations, mask bytes and coverage runs.
TEST(ImageFillerLanes, StencilFourAtATimeGiveTheWordsOfOneAtATime) {
  const FillerTable table = contextFillerTable();
  std::mt19937 rng(1617);
  constexpr VGImageFormat kFormats[] = {VG_sARGB_8888_PRE, VG_sRGBA_8888,    VG_sRGBX_8888, VG_sRGB_565,
                                        VG_sL_8,           VG_lL_8,          VG_A_8,        VG_A_4,
                                        VG_BW_1,           VG_lRGBA_8888_PRE};
  constexpr i32 kPaints[] = {kPaintKindColor, kPaintKindLinear, kPaintKindPattern};
  const i32 width = 300, height = 3;
  const int rounds = kSanitizedBuild ? 1 : 2;
  int drawn = 0;
  for (const i32 surfaceFormat : {VG_sARGB_8888_PRE, VG_lARGB_8888_PRE, VG_sRGBA_8888, VG_lARGB_8888}) {
    for (const LanesPlacement& placement : kLanesPlacements) {
      for (i32 blend = 0; blend < kBlendIndexCount; ++blend) {
        if (blend == kBlendIndexClear || blend == kBlendIndexDst) continue;
        for (i32 masking = 0; masking < 2; ++masking) {
          for (int round = 0; round < rounds; ++round) {
            SpanBench b = lanesBench(width, height, surfaceFormat, rng);
            const auto [xFirst, xLast, y] = lanesSpanPick(&b, width, height, rng);
            const VGImageFormat format = kFormats[rng() % std::size(kFormats)];
            ImageDraw draw(format, 40 + static_cast<int>(rng() % 400), 2 + static_cast<int>(rng() % 6),
                           static_cast<u32>(rng()));
            f32 m[9] = {1, 0, -static_cast<f32>(rng() % 50), 0, 1, -static_cast<f32>(rng() % 3), 0, 0, 1};
            if (placement.kind != LanesPlacement::kTranslated)
              randomMatrix(m, placement.kind == LanesPlacement::kProjective, rng);
            draw.setMatrix(m);
            // A colour of random channels now and then opaque or clear.
            f32 color[4];
            for (f32& c : color) c = static_cast<f32>(rng() % 256) / 255.0f;
            if (rng() % 4 == 0) color[3] = static_cast<f32>(rng() % 2);
            draw.setup(b, VG_DRAW_IMAGE_STENCIL, blendModeFromIndex(blend), placement.quality, masking,
                       rng() % 4 == 0 ? 1 : 0, color);
            const i32 paint = kPaints[rng() % std::size(kPaints)];
            draw.usePaint(paint, rng);
            const std::string where = std::string("surface ") + std::to_string(surfaceFormat) + " " + placement.name +
                                      " " + kBlendModeWords[blend] + (masking ? " masked" : "") + " image format " +
                                      std::to_string(format) + " paint " + std::to_string(paint) + " round " +
                                      std::to_string(round);
            const LanesPair pair = stencilLanesPairOf(surfaceFormat, blend);
            ASSERT_EQ(fillerSelectImage(&table, &b.s, &draw.fs), pair.lanes)
                << where << ": the selection's filler is not the four-pixel one";
            SpanBench four = b;
            lanesPairCompare(pair, b, &draw.fs, y, xFirst, xLast, where, &four);
            if (HasFatalFailure()) return;
            drawn += four.pixels != b.pixels ? 1 : 0;
          }
        }
      }
    }
  }
  // The draws changed their destinations (a mode that gives them back
  // everywhere would compare nothing).
  EXPECT_GT(drawn, 4 * 6 * 20 * rounds);
}

// ---------------------------------------------------------------------------
// Selection

struct SelectRow {
  const char* name;
  i32 surfaceFormat;
  VGImageFormat imageFormat;
  i32 mode;
  i32 blendMode;
  i32 masking;
  i32 paintType;
  f32 matrix[9];
  i32 colorTransformOn;
  SpanFiller expected;  // null: the table entry
  i32 translateX, translateY;
};
void PrintTo(const SelectRow& row, std::ostream* os) { *os << row.name; }

#define TRANSLATE(x, y) \
  { 1, 0, x, 0, 1, y, 0, 0, 1 }

const SelectRow kSelectRows[] = {
    {"PremultipliedAffineFromTable", VG_sARGB_8888_PRE, VG_sRGBA_8888, VG_DRAW_IMAGE_NORMAL, VG_BLEND_DARKEN, 0,
     VG_PAINT_TYPE_COLOR, TRANSLATE(3, 7), 0, nullptr, 0, 0},
    {"PremultipliedStencilFromTable", VG_lARGB_8888_PRE, VG_sARGB_8888_PRE, VG_DRAW_IMAGE_STENCIL, VG_BLEND_SRC_OVER, 1,
     VG_PAINT_TYPE_COLOR, TRANSLATE(3, 7), 0, nullptr, 0, 0},
    {"TranslatedSrcOver", VG_sARGB_8888, VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, 0, VG_PAINT_TYPE_COLOR,
     TRANSLATE(3.01f, 7), 0, imageFillerUnpremultipliedSrcOverTranslated, -3, -7},
    {"TranslatedSrcOverMasked", VG_lARGB_8888, VG_lARGB_8888, VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, 1,
     VG_PAINT_TYPE_COLOR, TRANSLATE(-4, 0.02f), 0, imageFillerUnpremultipliedSrcOverTranslatedMasked, 4, 0},
    {"NotWholeIsAffine", VG_sARGB_8888, VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, 0, VG_PAINT_TYPE_COLOR,
     TRANSLATE(2.99f, 7), 0, imageFillerUnpremultipliedNormalAffine, 0, 0},
    {"ScaledIsAffine",
     VG_sARGB_8888,
     VG_sARGB_8888,
     VG_DRAW_IMAGE_NORMAL,
     VG_BLEND_SRC_OVER,
     0,
     VG_PAINT_TYPE_COLOR,
     {1.0000002f, 0, 3, 0, 1, 7, 0, 0, 1},
     0,
     imageFillerUnpremultipliedNormalAffine,
     0,
     0},
    {"OtherFormatIsAffine", VG_sARGB_8888, VG_sRGBA_8888, VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, 0,
     VG_PAINT_TYPE_COLOR, TRANSLATE(3, 7), 0, imageFillerUnpremultipliedNormalAffine, 0, 0},
    {"SrcIsAffine", VG_sARGB_8888, VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC, 0, VG_PAINT_TYPE_COLOR,
     TRANSLATE(3, 7), 0, imageFillerUnpremultipliedNormalAffine, 0, 0},
    {"ColourTransformIsAffine", VG_sARGB_8888, VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC_OVER, 0,
     VG_PAINT_TYPE_COLOR, TRANSLATE(3, 7), 1, imageFillerUnpremultipliedNormalAffine, 0, 0},
    {"Projective",
     VG_sARGB_8888,
     VG_sARGB_8888,
     VG_DRAW_IMAGE_NORMAL,
     VG_BLEND_SRC_OVER,
     0,
     VG_PAINT_TYPE_COLOR,
     {1, 0, 3, 0, 1, 7, 0.01f, 0, 1},
     0,
     imageFillerUnpremultipliedNormalProjective,
     0,
     0},
    {"MultiplyColourTranslated", VG_sARGB_8888, VG_sARGB_8888, VG_DRAW_IMAGE_MULTIPLY, VG_BLEND_SRC_OVER, 0,
     VG_PAINT_TYPE_COLOR, TRANSLATE(5, 6), 0, imageFillerUnpremultipliedMultiplyColorTranslated, -5, -6},
    {"MultiplyMaskedTranslated", VG_sARGB_8888, VG_sARGB_8888, VG_DRAW_IMAGE_MULTIPLY, VG_BLEND_SRC_OVER, 1,
     VG_PAINT_TYPE_COLOR, TRANSLATE(5, 6), 0, imageFillerUnpremultipliedMultiply, 0, 0},
    {"MultiplyRotated",
     VG_sARGB_8888,
     VG_sARGB_8888,
     VG_DRAW_IMAGE_MULTIPLY,
     VG_BLEND_SRC_OVER,
     0,
     VG_PAINT_TYPE_COLOR,
     {0.8f, -0.6f, 2, 0.6f, 0.8f, 1, 0, 0, 1},
     0,
     imageFillerUnpremultipliedMultiply,
     0,
     0},
    {"StencilTranslated", VG_sARGB_8888, VG_sARGB_8888, VG_DRAW_IMAGE_STENCIL, VG_BLEND_SRC_OVER, 0,
     VG_PAINT_TYPE_COLOR, TRANSLATE(5, 6), 0, imageFillerUnpremultipliedStencil, 0, 0},
};
#undef TRANSLATE

class ImageFillerSelectTest : public RowTest<SelectRow> {};

ROW_TEST(ImageFillerSelectTest, PicksTheFillerOfTheDraw) {
  const SelectRow& row = GetParam();
  const FillerTable table = contextFillerTable();
  SpanBench b(8, 8, row.surfaceFormat);
  ImageDraw draw(row.imageFormat, 4, 4, 1);
  draw.setMatrix(row.matrix);
  draw.setup(b, row.mode, row.blendMode, VG_IMAGE_QUALITY_BETTER, row.masking, row.colorTransformOn);
  draw.state.paintType = draw.fs.paintType = row.paintType;
  const SpanFiller expected =
      row.expected
          ? row.expected
          : table.image[row.mode - VG_DRAW_IMAGE_NORMAL][blendIndex(row.blendMode)][draw.transform.affine ? 0 : 1];
  EXPECT_EQ(fillerSelectImage(&table, &b.s, &draw.fs), expected);
  if (row.expected == imageFillerUnpremultipliedSrcOverTranslated ||
      row.expected == imageFillerUnpremultipliedSrcOverTranslatedMasked ||
      row.expected == imageFillerUnpremultipliedMultiplyColorTranslated) {
    EXPECT_EQ(imageDrawIsIntegerTranslate(&b.s, &draw.state), 1);
    EXPECT_EQ(draw.fs.image.translateX, row.translateX);
    EXPECT_EQ(draw.fs.image.translateY, row.translateY);
  }
}
INSTANTIATE_ROWS(Selections, ImageFillerSelectTest, kSelectRows);

// ---------------------------------------------------------------------------
// Set-up

TEST(ImageFillerSetup, RequestStepsColourSpacesAndTransforms) {
  struct Row {
    const char* name;
    i32 surfaceFormat;
    VGImageFormat imageFormat;
    i32 mode;
    i32 quality;
    i32 colorTransformOn;
    u32 dstFormatIndex;
    bool requestTransform;
    bool multiplyTransform;
  } rows[] = {
      {"normal onto its own format", VG_sARGB_8888_PRE, VG_sARGB_8888_PRE, VG_DRAW_IMAGE_NORMAL,
       VG_IMAGE_QUALITY_BETTER, 0, 17, false, false},
      {"normal transformed", VG_lARGB_8888, VG_sRGBA_8888, VG_DRAW_IMAGE_NORMAL, VG_IMAGE_QUALITY_NONANTIALIASED, 1, 23,
       true, false},
      {"multiply of a linear image", VG_sARGB_8888_PRE, VG_lRGBA_8888, VG_DRAW_IMAGE_MULTIPLY, VG_IMAGE_QUALITY_FASTER,
       1, 24, false, true},
      {"multiply of an sRGB image", VG_lARGB_8888, VG_sL_8, VG_DRAW_IMAGE_MULTIPLY, VG_IMAGE_QUALITY_BETTER, 0, 17,
       false, false},
      {"stencil transforms the paint", VG_sARGB_8888_PRE, VG_lABGR_8888, VG_DRAW_IMAGE_STENCIL, VG_IMAGE_QUALITY_BETTER,
       1, 24, false, false},
  };
  for (const Row& row : rows) {
    SpanBench b(8, 8, row.surfaceFormat);
    ImageDraw draw(row.imageFormat, 4, 4, 1);
    const f32 m[9] = {2.5e-5f, 0, 10.49f, 0, -0.5f, 3, 0, 0, 1};
    draw.setMatrix(m);
    draw.setup(b, row.mode, VG_BLEND_SRC_OVER, row.quality, 0, row.colorTransformOn);
    const FillerState& fs = draw.fs;
    EXPECT_EQ(fs.pathDraw, 0) << row.name;
    EXPECT_EQ(fs.image.sample.image, &draw.view) << row.name;
    EXPECT_EQ(fs.image.sample.tilingMode, VG_TILE_PAD) << row.name;
    EXPECT_EQ(fs.image.sample.bilinear, row.quality != VG_IMAGE_QUALITY_NONANTIALIASED ? 1 : 0) << row.name;
    EXPECT_EQ(fs.image.sample.srcFormatIndex, static_cast<u32>(pixelFormatIndex(row.imageFormat))) << row.name;
    EXPECT_EQ(fs.image.sample.dstFormatIndex, row.dstFormatIndex) << row.name;
    EXPECT_EQ(fs.image.sample.colorTransformPtr != nullptr, row.requestTransform) << row.name;
    EXPECT_EQ(fs.image.multiplyTransformPtr != nullptr, row.multiplyTransform) << row.name;
    EXPECT_EQ(fs.image.sampler, imageSamplerSelect(row.imageFormat)) << row.name;
    // 65536 / 2.5e-5 texels per pixel: beyond 32 bits, kept in 64.
    EXPECT_NEAR(static_cast<double>(fs.image.du), 65536.0 / double{m[0]}, 1.0) << row.name;
    EXPECT_GT(fs.image.du, i64{INT32_MAX}) << row.name;
    EXPECT_EQ(fs.image.dv, 0) << row.name;
    if (row.mode == VG_DRAW_IMAGE_MULTIPLY) {
      EXPECT_EQ(fs.color.pixel, fs.color.pixelSrgbPre) << row.name;
    }
  }
}

// A 20000-wide image at x scale 2.5e-5, translated by 10.49: pixel 10
// shows texel 400 (its centre 10.5 lies 0.01 pixel, 400.009 texels, into
// the image), and every pixel the texel under its centre, at the edge
// texels beyond the image (a 32-bit 16.16 step of 2.6e9 would wrap, and a
// single-precision inverse puts pixel 10 at texel 399).
TEST(ImageFillerSetup, WideImageDrawnNarrowKeepsItsPositions) {
  const FillerTable table = contextFillerTable();
  SpanBench b(16, 1, VG_sARGB_8888_PRE);
  ImageDraw draw(VG_sARGB_8888_PRE, 20000, 1, 1);
  for (int x = 0; x < 20000; ++x) draw.data.setPixel(x, 0, 0xFF000000u | static_cast<u32>(x));
  const f32 m[9] = {2.5e-5f, 0, 10.49f, 0, 1, 0, 0, 0, 1};
  draw.setMatrix(m);
  draw.setup(b, VG_DRAW_IMAGE_NORMAL, VG_BLEND_SRC, VG_IMAGE_QUALITY_NONANTIALIASED, 0, 0);
  b.setSums(0, std::vector<i32>(16, kCoverageFull));
  draw.fs.coverage = b.cells.data();
  fillerSelectImage(&table, &b.s, &draw.fs)(&b.s, &draw.fs, 0, 0, 15);
  EXPECT_EQ(b.pixels[b.index(10, 0)], 0xFF000000u | 400u);
  for (i32 x = 0; x < 16; ++x) {
    const double u = (x + 0.5 - double{m[2]}) / double{m[0]};
    const u32 column = u < 0 ? 0u : (u >= 20000 ? 19999u : static_cast<u32>(u));
    EXPECT_EQ(b.pixels[b.index(x, 0)], 0xFF000000u | column) << x;
  }
}

// ---------------------------------------------------------------------------
// Edge cases

// Whole-pixel copies clamp the column to the image: at m0 = 1 + 2^-23 and
// m2 = 3.03124 a 100-wide image covers pixel 103 by 1/32, which shows
// column 99, never column 100 (here the next pixel of the storage row).
TEST(ImageFillerEdges, TranslatedCopiesClampToTheImage) {
  const FillerTable table = contextFillerTable();
  for (const i32 mode : {VG_DRAW_IMAGE_NORMAL, VG_DRAW_IMAGE_MULTIPLY}) {
    for (const i32 masking : {0, 1}) {
      if (mode == VG_DRAW_IMAGE_MULTIPLY && masking) continue;
      SpanBench b(110, 2, VG_sARGB_8888);
      ImageDraw draw(VG_sARGB_8888, 101, 2, 3);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 101; ++x) draw.data.setPixel(x, y, x == 100 ? 0xFF0000FFu : 0xFF00FF00u | x);
      draw.view = imagePixelsOf(draw.data, 0, 0, 100, 2);
      const f32 m[9] = {1.0f + 1.0f / 8388608.0f, 0, 3.03124f, 0, 1, 0, 0, 0, 1};
      draw.setMatrix(m);
      const f32 white[4] = {1, 1, 1, 1};
      draw.setup(b, mode, VG_BLEND_SRC_OVER, VG_IMAGE_QUALITY_BETTER, masking, 0, white);
      const SpanFiller filler = fillerSelectImage(&table, &b.s, &draw.fs);
      ASSERT_TRUE(filler == imageFillerUnpremultipliedSrcOverTranslated ||
                  filler == imageFillerUnpremultipliedSrcOverTranslatedMasked ||
                  filler == imageFillerUnpremultipliedMultiplyColorTranslated);
      std::vector<i32> sums(104, kCoverageFull);
      sums.back() = kCoverageFull / 32;
      sums.front() = kCoverageFull / 2;
      b.setSums(0, sums);
      for (u32& w : b.pixels) w = 0xFF808080u;
      const std::string where = "mode " + std::to_string(mode) + (masking ? " masked" : "");
      fillerMatchesModel(filler, b, &draw, 1, 0, 103, where, true);
      SpanBench run = b;
      run.s.pixels = run.pixels.data();
      run.s.maskPlane = run.mask.data();
      draw.fs.coverage = run.cells.data();
      filler(&run.s, &draw.fs, 1, 0, 103);
      // Pixel 103 weighs texel 99 (green 255) at 1/32, not column 100
      // (green 0): its green rises from 0x80.
      EXPECT_GT((run.pixels[run.index(103, 1)] >> 8) & 0xFFu, 0x80u) << where;
    }
  }
}

// A pixel of level 0 keeps its word, also in a hole of the coverage whose
// sum is not 0 (a clip path's hole) and under a mask byte of 0, on both
// kinds of surface and through every non-premultiplied filler.
TEST(ImageFillerEdges, LevelZeroPixelsKeepTheirWords) {
  const FillerTable table = contextFillerTable();
  struct Row {
    const char* name;
    i32 surfaceFormat;
    i32 mode;
    f32 matrix[9];
    i32 masking;
  } rows[] = {
      {"translated", VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, {1, 0, 2, 0, 1, 0, 0, 0, 1}, 0},
      {"translated masked", VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, {1, 0, 2, 0, 1, 0, 0, 0, 1}, 1},
      {"multiply translated", VG_sARGB_8888, VG_DRAW_IMAGE_MULTIPLY, {1, 0, 2, 0, 1, 0, 0, 0, 1}, 0},
      {"affine", VG_lARGB_8888, VG_DRAW_IMAGE_NORMAL, {1.5f, 0, 2, 0, 1, 0, 0, 0, 1}, 1},
      {"projective", VG_sARGB_8888, VG_DRAW_IMAGE_NORMAL, {1, 0, 2, 0, 1, 0, 0.01f, 0, 1}, 0},
      {"multiply", VG_sARGB_8888, VG_DRAW_IMAGE_MULTIPLY, {1.5f, 0, 2, 0, 1, 0, 0, 0, 1}, 1},
      {"stencil", VG_sARGB_8888, VG_DRAW_IMAGE_STENCIL, {1, 0, 2, 0, 1, 0, 0, 0, 1}, 0},
      {"premultiplied", VG_sARGB_8888_PRE, VG_DRAW_IMAGE_STENCIL, {1, 0, 2, 0, 1, 0, 0, 0, 1}, 1},
  };
  for (const Row& row : rows) {
    SpanBench b(12, 1, row.surfaceFormat);
    ImageDraw draw(static_cast<VGImageFormat>(row.surfaceFormat), 12, 1, 5);
    draw.setMatrix(row.matrix);
    draw.setup(b, row.mode, VG_BLEND_SRC_OVER, VG_IMAGE_QUALITY_BETTER, row.masking, 0);
    for (u32& w : b.pixels) w = 0x03640000u;
    // Pixel 3: sum 0 inside the span; pixel 5: a sum below one level;
    // pixel 7: covered but masked out.
    b.setSums(1, {kCoverageFull, kCoverageFull / 2, 0, kCoverageFull, (1 << 22) - 1, kCoverageFull, kCoverageFull,
                  kCoverageFull});
    b.mask[b.index(7, 0)] = row.masking ? 0 : 255;
    const SpanFiller filler = fillerSelectImage(&table, &b.s, &draw.fs);
    draw.fs.coverage = b.cells.data();
    filler(&b.s, &draw.fs, 0, 1, 8);
    for (const i32 x : {0, 3, 5, 9}) EXPECT_EQ(b.pixels[b.index(x, 0)], 0x03640000u) << row.name << " pixel " << x;
    if (row.masking) {
      EXPECT_EQ(b.pixels[b.index(7, 0)], 0x03640000u) << row.name;
    }
    EXPECT_TRUE(b.cellsCleared(1, 8)) << row.name;
  }
}

// Far positions pad on their own side: huge affine steps and starts, and
// projective positions beyond the 32-bit range or through a W of 0, read
// only edge texels (and run clean under the sanitisers).
TEST(ImageFillerEdges, FarPositionsPadOnTheirOwnSide) {
  const FillerTable table = contextFillerTable();
  struct Row {
    const char* name;
    f32 m[9];
    bool inverse;  // m is the inverse (with no matrix of its own), else the matrix
    i32 affine;
    i32 column;  // the texel column every pixel shows, or -1 for any edge texel
  } rows[] = {
      {"huge step right", {1e-30f, 0, 0, 0, 1, 0, 0, 0, 1}, false, 1, -1},
      {"huge start left", {1, 0, 3e30f, 0, 1, 0, 0, 0, 1}, false, 1, 0},
      {"huge start right", {1, 0, -3e30f, 0, 1, 0, 0, 0, 1}, false, 1, 5},
      {"huge inverse step", {1e30f, 0, 0, 0, 0, 0.5f, 0, 0, 1}, true, 1, -1},
      {"infinite inverse step", {INFINITY, 0, 0, 0, 0, 0.5f, 0, 0, 1}, true, 1, -1},
      {"NaN inverse", {NAN, 0, NAN, 0, 0, 0.5f, 0, 0, 1}, true, 1, 0},
      {"projective far left", {1, 0, -1e12f, 0, 0, 0.5f, 0, 0, 1}, true, 0, 0},
      {"projective far right", {1, 0, 1e12f, 0, 0, 0.5f, 0, 0, 1}, true, 0, 5},
      {"projective W through 0", {1, 0, 0, 0, 0, 0.5f, 1, 0, -20.5f}, true, 0, -1},
      {"projective W of 0 everywhere", {1, 0, 0, 0, 0, 0.5f, 0, 0, 0}, true, 0, -1},
  };
  for (const Row& row : rows) {
    for (const i32 quality : {VG_IMAGE_QUALITY_NONANTIALIASED, VG_IMAGE_QUALITY_BETTER}) {
      for (const i32 format : {VG_sARGB_8888_PRE, VG_sARGB_8888}) {
        for (const i32 mode : {VG_DRAW_IMAGE_NORMAL, VG_DRAW_IMAGE_MULTIPLY, VG_DRAW_IMAGE_STENCIL}) {
          if (!row.affine && mode != VG_DRAW_IMAGE_NORMAL) continue;
          SpanBench b(40, 1, format);
          ImageDraw draw(VG_sARGB_8888_PRE, 6, 1, 9);
          if (row.inverse) {
            draw.setInverse(row.m, row.affine);
          } else {
            draw.setMatrix(row.m);
          }
          draw.setup(b, mode, VG_BLEND_SRC, quality, 0, 0);
          b.setSums(0, std::vector<i32>(40, kCoverageFull));
          const std::string where = std::string(row.name) + " format " + std::to_string(format) + " quality " +
                                    std::to_string(quality) + " mode " + std::to_string(mode);
          fillerMatchesModel(fillerSelectImage(&table, &b.s, &draw.fs), b, &draw, 0, 0, 39, where);
          if (row.column < 0 || mode != VG_DRAW_IMAGE_NORMAL || format != VG_sARGB_8888_PRE) continue;
          SpanBench run = b;
          run.s.pixels = run.pixels.data();
          draw.fs.coverage = run.cells.data();
          fillerSelectImage(&table, &run.s, &draw.fs)(&run.s, &draw.fs, 0, 0, 39);
          for (i32 x = 1; x < 40; ++x)
            ASSERT_EQ(run.pixels[run.index(x, 0)], draw.data.pixel(row.column, 0)) << where << " pixel " << x;
        }
      }
    }
  }
}

// The worked pixel of the multiply and stencil modes: paint 0x80804020,
// texel 0xFFFF8000, destination 0xFFC0C0C0, full coverage, no mask, image
// and surface sRGB. The source is the worked S = 0x7F7F2000 (with the
// stencil alphas Aw = 0x80804000): each word is the blend of exactly those,
// and lies within one level of the worked word, or, where the worked word
// is further from the mode's formula (colour dodge, colour burn, exclusion),
// within one level of the formula in real arithmetic.
TEST(ImageFillerEdges, MultiplyAndStencilWorkedWords) {
  const FillerTable table = contextFillerTable();
  struct Row {
    i32 blend;
    u32 multiply;
    u32 stencil;
  } rows[] = {
      {kBlendIndexSrc, 0x7F7F2000u, 0x7F7F2000u},        {kBlendIndexSrcOver, 0xFFDF8060u, 0xFDDEAFBFu},
      {kBlendIndexDstOver, 0xFFC0C0C0u, 0xFFC0C0C0u},    {kBlendIndexSrcIn, 0x7F7F2000u, 0x7F7F2000u},
      {kBlendIndexDstIn, 0x7F606060u, 0x7F603000u},      {kBlendIndexMultiply, 0xFFBF7860u, 0xFDBEA7BFu},
      {kBlendIndexScreen, 0xFEDFC7BFu, 0xFEDFC7BFu},     {kBlendIndexDarken, 0xFFC08060u, 0xFDC0AFBFu},
      {kBlendIndexLighten, 0xFFDFC0C0u, 0xFFDEC0C0u},    {kBlendIndexAdditive, 0xFFFFE0C0u, 0xFFFFE0C0u},
      {kBlendIndexSrcOut, 0x00000000u, 0x00000000u},     {kBlendIndexDstOut, 0x80606060u, 0x7E5F8FBFu},
      {kBlendIndexSrcAtop, 0xFFDF8060u, 0xFFDEAFBFu},    {kBlendIndexDstAtop, 0x7F606060u, 0x7F603000u},
      {kBlendIndexXor, 0x80606060u, 0x7E5F8FBFu},        {kBlendIndexOverlay, 0xFFDFB0A0u, 0xFDDFBFBFu},
      {kBlendIndexColorDodge, 0xFFDEDEC0u, 0xFDDECEBFu}, {kBlendIndexColorBurn, 0xFFC16760u, 0xFDBEAFBFu},
      {kBlendIndexHardLight, 0xFFDF9060u, 0xFDDFBFBFu},  {kBlendIndexSoftLight, 0xFFCECBD7u, 0xFDCDBFBFu},
      {kBlendIndexDifference, 0xFE7FA0C0u, 0xFE7FA0C0u}, {kBlendIndexExclusion, 0xFE7FAEBFu, 0xFE7FAEBFu},
  };
  for (const Row& row : rows) {
    for (const i32 mode : {VG_DRAW_IMAGE_MULTIPLY, VG_DRAW_IMAGE_STENCIL}) {
      SpanBench b(4, 1, VG_sARGB_8888_PRE);
      ImageDraw draw(VG_sARGB_8888_PRE, 2, 1, 1);
      draw.data.setPixel(0, 0, 0xFFFF8000u);
      draw.data.setPixel(1, 0, 0xFFFF8000u);
      draw.setMatrix(std::array<f32, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}.data());
      draw.setup(b, mode, blendModeFromIndex(row.blend), VG_IMAGE_QUALITY_NONANTIALIASED, 0, 0);
      draw.fs.color.pixel = draw.fs.color.pixelSrgbPre = 0x80804020u;
      b.pixels.assign(4, 0xFFC0C0C0u);
      b.setSums(0, {kCoverageFull});
      draw.fs.coverage = b.cells.data();
      table.image[mode - VG_DRAW_IMAGE_NORMAL][row.blend][0](&b.s, &draw.fs, 0, 0, 0);
      const u32 got = b.pixels[b.index(0, 0)];
      const u32 worked = mode == VG_DRAW_IMAGE_MULTIPLY ? row.multiply : row.stencil;
      const i32 blendMode = blendModeFromIndex(row.blend);
      const bool stencil = mode == VG_DRAW_IMAGE_STENCIL;
      const std::string where = std::string(kBlendModeWords[row.blend]) + (stencil ? " stencil" : " multiply") + ": " +
                                hexWord(got) + " worked " + hexWord(worked);
      EXPECT_EQ(got, stencil ? blendPixelStencil(blendMode, 0x7F7F2000u, 0x80804000u, 0xFFC0C0C0u)
                             : blendPixel(blendMode, 0x7F7F2000u, 0xFFC0C0C0u))
          << where;
      i32 distance = 0;
      for (u32 shift = 0; shift < 32; shift += 8)
        distance = std::max(distance, std::abs(static_cast<i32>((got >> shift) & 0xFFu) -
                                               static_cast<i32>((worked >> shift) & 0xFFu)));
      if (distance > 1) {
        const RealPixel real = blendReal(blendMode, 0x7F7F2000u, 0xFFC0C0C0u, 0x80804000u, stencil);
        EXPECT_LE(realDistance(got, real), 1.0) << where;
        EXPECT_TRUE(row.blend == kBlendIndexColorDodge || row.blend == kBlendIndexColorBurn ||
                    row.blend == kBlendIndexExclusion)
            << where;
      }
    }
  }
}

}  // namespace
