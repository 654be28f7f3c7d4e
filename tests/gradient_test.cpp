// Gradient colour ramps: the stops as the application sets them, resolved by
// a fill draw into the paint's tables on surfaces of every format, and kept
// or rebuilt as stops, settings, transform and surface change.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "backend/drawing_surface.h"
#include "objects/vgmatrix.h"
#include "pixels/gradient_ramps.h"
#include "objects/vgpaintstate.h"
#include "backend/primitives.h"
#include "objects/vgcontext.h"
#include "openvg/vggetset.h"
#include "objects/vgnamespace.h"
#include "objects/vgpaint.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

// Channel bytes 0..255 as unpacked from a surface pixel.
struct Rgba {
  int r, g, b, a;
};

// The five floats of one stop, offset then RGBA, in the layout VG_PAINT_COLOR_RAMP_STOPS takes.
// The helpers pass a vector of these as a plain float array, so the struct must hold exactly five
// packed floats.
struct Stop {
  f32 offset, r, g, b, a;
};

// Each test owns one context and every surface it makes. useSurface keeps the earlier surfaces in
// surfaces_ until TearDown, so a switch never destroys the surface state_ last resolved against.
class GradientTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    zn_ = vgPrivContextCreateZN(nullptr);
    ASSERT_NE(zn_, nullptr);
    // The default surface is sRGB and not premultiplied.
    useSurface(false, false);
  }
  void TearDown() override {
    // Nothing is made current before the surfaces and then the context are destroyed.
    vgPrivMakeCurrentZN(nullptr, nullptr);
    for (ZNSurface* s : surfaces_) vgPrivSurfaceDestroyZN(s);
    vgPrivContextDestroyZN(zn_);
    NoLeakTest::TearDown();
  }

  // Makes an 8x8 surface with the given colour space and premultiplication and binds it with the
  // context. The same handle is then read as the DrawingSurface that prepare resolves against.
  void useSurface(bool linear, bool premultiplied) {
    ZNSurface* s =
        vgPrivSurfaceCreateZN(8, 8, linear ? VG_TRUE : VG_FALSE, premultiplied ? VG_TRUE : VG_FALSE, VG_FALSE);
    ASSERT_NE(s, nullptr);
    surfaces_.push_back(s);
    ASSERT_EQ(vgPrivMakeCurrentZN(zn_, s), VG_TRUE);
    surface_ = reinterpret_cast<DrawingSurface*>(s);
  }

  Context* ctx() { return reinterpret_cast<Context*>(zn_); }

  // Creates a linear-gradient paint and gives it 5 * n floats of stops, the premultiplied flag and
  // the interpolation. It binds the paint as the fill paint and returns the handle, and the caller
  // unbinds and destroys it.
  VGPaint gradient(const std::vector<Stop>& stops, VGboolean premultiplied = VG_TRUE,
                   VGint interpolation = VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL) {
    VGPaint p = vgCreatePaint();
    vgSetParameteri(p, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
    vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(5 * stops.size()),
                     reinterpret_cast<const VGfloat*>(stops.data()));
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, premultiplied);
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, interpolation);
    vgSetPaint(p, VG_FILL_PATH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    return p;
  }

  // Resolves the fill paint as a draw would; 0 when memory ran out.
  int prepare() {
    // Updates the matrices first so the derived inverse, scale factors and flags match the current
    // user-to-surface matrix. prepare then copies these into transform_, which must outlive the
    // call because state_ is kept.
    matricesUpdate(ctx());
    MatrixDerived& derived = ctx()->matrixDerived[kMatrixPathUserToSurface];
    transform_ = DrawTransform{ctx()->matrices[kMatrixPathUserToSurface], derived.inverse, derived.scaleFactors,
                               derived.flags, 1};
    return paintDrawStatePrepareFill(&state_, ctx(), surface_, &transform_, 0);
  }

  // Expects the resolve to succeed and returns the paint record the tables are read from.
  PaintObject* resolved() {
    EXPECT_EQ(prepare(), 1);
    return state_.paint;
  }

  // Uses the current surface format's shifts, so the same Rgba comes back whatever the channel
  // order. The 0xFF mask assumes 8-bit channels.
  Rgba unpack(u32 pixel) const {
    const PixelFormatDescriptor* d = pixelFormatDescriptor(surface_->format);
    return {static_cast<int>(pixel >> d->redShift & 0xFF), static_cast<int>(pixel >> d->greenShift & 0xFF),
            static_cast<int>(pixel >> d->blueShift & 0xFF), static_cast<int>(pixel >> d->alphaShift & 0xFF)};
  }

  // Resolves the fill paint as the paint of a multiply-mode image draw
  // would; 0 when memory ran out.
  int prepareMultiplyImage() {
    // The 4x4 image exists only for this resolve. The image mode goes back to normal and the image
    // is destroyed before returning, so each call allocates afresh, and the allocation-count check
    // below skips this path for that reason.
    const VGImage image = vgCreateImage(VG_sRGBA_8888, 4, 4, VG_IMAGE_QUALITY_NONANTIALIASED);
    EXPECT_NE(image, VG_INVALID_HANDLE);
    vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_MULTIPLY);
    matricesUpdate(ctx());
    MatrixDerived& derived = ctx()->matrixDerived[kMatrixImageUserToSurface];
    transform_ = DrawTransform{ctx()->matrices[kMatrixImageUserToSurface], derived.inverse, derived.scaleFactors,
                               derived.flags, 1};
    ImageObject* drawn = reinterpret_cast<ImageObject*>(namespaceLookup(ctx(), image));
    const int ok = paintDrawStatePrepareImage(&state_, ctx(), surface_, &transform_, drawn);
    vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_NORMAL);
    vgDestroyImage(image);
    return ok;
  }

  // Entry k of the normal table of the last resolved paint. It is meaningful only after a prepare
  // that built that table.
  Rgba normal(int k) { return unpack(state_.paint->ramps.normal.pixels[k]); }
  // The words of the table the last draw under `spread` resolved.
  std::vector<u32> tableWords(VGint spread) const {
    // The reflect spread reads the reflected table, while pad and repeat both read the normal
    // table. The copy holds kColorRampSize words.
    const u32* words =
        spread == VG_COLOR_RAMP_SPREAD_REFLECT ? state_.paint->ramps.reflect.pixels : state_.paint->ramps.normal.pixels;
    return std::vector<u32>(words, words + kColorRampSize);
  }
  std::vector<u32> freshTable(const std::vector<Stop>& stops, VGint spread, VGint interpolation);
  // Finds the paint record behind a handle, so tests can free or inspect its ramps directly.
  PaintObject* record(VGPaint p) { return reinterpret_cast<PaintObject*>(namespaceLookup(ctx(), p)); }
  Rgba reflected(int k) { return unpack(state_.paint->ramps.reflect.pixels[k]); }

  ZNContext* zn_ = nullptr;
  std::vector<ZNSurface*> surfaces_;
  DrawingSurface* surface_ = nullptr;
  // state_.paint points at the record of the last resolved paint and must not be read after that
  // paint is destroyed.
  PaintDrawState state_{};
  DrawTransform transform_{};
};

// Checks each channel separately with an absolute tolerance and names the failing channel.
void expectNear(const Rgba& got, const Rgba& want, int tolerance, const char* what) {
  EXPECT_LE(std::abs(got.r - want.r), tolerance) << what << ": red " << got.r << " want " << want.r;
  EXPECT_LE(std::abs(got.g - want.g), tolerance) << what << ": green " << got.g << " want " << want.g;
  EXPECT_LE(std::abs(got.b - want.b), tolerance) << what << ": blue " << got.b << " want " << want.b;
  EXPECT_LE(std::abs(got.a - want.a), tolerance) << what << ": alpha " << got.a << " want " << want.a;
}

const Rgba kBlack{0, 0, 0, 255};
const Rgba kWhite{255, 255, 255, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kGreen{0, 255, 0, 255};

struct RampRow {
  const char* name;
  std::vector<Stop> stops;
  VGboolean premultiplied;
  VGint interpolation;
  bool linearSurface;
  bool premultipliedSurface;
  // Entry index of the normal (or, negative as -1 - k, the reflected)
  // table and the colour expected there.
  std::vector<std::pair<int, Rgba>> entries;
  int tolerance;
};

// The rows follow the validation rules. An offset below 0 or out of order gives the black-to-white
// default, and an offset above 1 is skipped. A single stop is copied to both ends, for example
// green at 0.3 fills all 1024 entries. Channels are clamped, so {2,-1,0.5,7} packs as
// 255,0,128,255.
TEST_F(GradientTest, RampsFromStops) {
  constexpr VGint kLinear = VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL;
  // Three stops at 0.5 keep red and blue and drop green, which gives the same edge as the
  // hard-edge row. The reflected table holds the ramp forward and then mirrored, so entries 511
  // and 512 are white and entry 256 is mid grey. sRGB 0.5 decodes to about 0.214, and 0.214 * 255
  // is about 55.
  const RampRow rows[] = {
      {"no stops: black to white", {}, VG_TRUE, kLinear, false, false, {{0, kBlack}, {1023, kWhite}}, 0},
      {"no stops on a linear premultiplied surface",
       {},
       VG_TRUE,
       kLinear,
       true,
       true,
       {{0, kBlack}, {1023, kWhite}},
       0},
      {"stops out of order: the default ramp",
       {{0.5f, 1, 0, 0, 1}, {0.2f, 0, 0, 1, 1}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{0, kBlack}, {1023, kWhite}},
       0},
      {"negative first offset: the default ramp",
       {{-0.1f, 1, 0, 0, 1}, {0.5f, 0, 0, 1, 1}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{0, kBlack}, {1023, kWhite}},
       0},
      {"offset beyond 1 skipped: flat blue",
       {{0.5f, 0, 0, 1, 1}, {1.5f, 1, 0, 0, 1}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{0, kBlue}, {700, kBlue}, {1023, kBlue}},
       0},
      {"hard edge between 511 and 512",
       {{0, 1, 0, 0, 1}, {0.5f, 1, 0, 0, 1}, {0.5f, 0, 0, 1, 1}, {1, 0, 0, 1, 1}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{0, kRed}, {511, kRed}, {512, kBlue}, {1023, kBlue}},
       0},
      {"three stops at one offset: the middle one vanishes",
       {{0.5f, 1, 0, 0, 1}, {0.5f, 0, 1, 0, 1}, {0.5f, 0, 0, 1, 1}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{0, kRed}, {511, kRed}, {512, kBlue}, {1023, kBlue}},
       0},
      {"one stop: flat",
       {{0.3f, 0, 1, 0, 1}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{0, kGreen}, {306, kGreen}, {1023, kGreen}},
       0},
      {"channels clamped", {{0, 2, -1, 0.5f, 7}}, VG_TRUE, kLinear, false, false, {{0, {255, 0, 128, 255}}}, 0},
      {"reflect mirrors",
       {{0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{-1 - 0, kBlack},
        {-1 - 511, kWhite},
        {-1 - 512, kWhite},
        {-1 - 1023, kBlack},
        {-1 - 256, {128, 128, 128, 255}},
        {-1 - 767, {128, 128, 128, 255}}},
       1},
      {"linear surface decodes sRGB 0.5 to about 0.214",
       {{0, 0.5f, 0.5f, 0.5f, 1}},
       VG_TRUE,
       kLinear,
       true,
       false,
       {{0, {55, 55, 55, 255}}, {1023, {55, 55, 55, 255}}},
       1},
      {"premultiplied ramp: half-transparent red in the middle",
       {{0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}},
       VG_TRUE,
       kLinear,
       false,
       false,
       {{511, {255, 0, 0, 128}}},
       1},
      {"non-premultiplied ramp: half-transparent purple",
       {{0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}},
       VG_FALSE,
       kLinear,
       false,
       false,
       {{511, {128, 0, 128, 128}}},
       1},
      {"premultiplied surface packs premultiplied",
       {{0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}},
       VG_FALSE,
       kLinear,
       false,
       true,
       {{511, {64, 0, 64, 128}}},
       1},
      {"smooth two stops stay between the colours",
       {{0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
       VG_TRUE,
       VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL,
       false,
       false,
       {{0, kBlack}, {1023, kWhite}, {511, {128, 128, 128, 255}}},
       1},
  };
  // Every row gets a new surface of its own format. Earlier surfaces stay alive until TearDown.
  for (const RampRow& row : rows) {
    useSurface(row.linearSurface, row.premultipliedSurface);
    VGPaint p = gradient(row.stops, row.premultiplied, row.interpolation);
    // A draw builds the table of its spread: the normal entries with the
    // pad spread, the reflected ones with the reflect spread.
    for (const VGint spread : {VG_COLOR_RAMP_SPREAD_PAD, VG_COLOR_RAMP_SPREAD_REFLECT}) {
      vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, spread);
      ASSERT_EQ(prepare(), 1) << row.name;
      for (const auto& [index, colour] : row.entries) {
        // Non-negative indices are checked after the pad draw and negative ones after the reflect
        // draw, because each draw builds only the table its spread reads.
        if ((index >= 0) != (spread == VG_COLOR_RAMP_SPREAD_PAD)) continue;
        const Rgba got = index >= 0 ? normal(index) : reflected(-1 - index);
        expectNear(got, colour, row.tolerance, row.name);
      }
    }
    // The paint is unbound as the fill paint before it is destroyed.
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(p);
  }
}

TEST_F(GradientTest, SmoothRampStaysWithinItsStops) {
  VGPaint p = gradient({{0, 0, 0, 0, 1}, {1, 1, 1, 1, 1}}, VG_TRUE, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
  ASSERT_EQ(prepare(), 1);
  // With black-to-white smooth interpolation, red must never fall from one entry to the next.
  for (int k = 1; k < 1024; ++k) EXPECT_GE(normal(k).r, normal(k - 1).r) << "rising at " << k;
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

// A smooth curve through premultiplied stops overshoots: next to a
// transparent stop its colour can exceed its alpha. Packed as it stands the
// colour byte would pass 255 and spill into the alpha byte.
TEST_F(GradientTest, SmoothPremultipliedRampNeverPacksAColourAboveItsAlpha) {
  // Opaque red, then transparent black at 0.5, then opaque black. The stops are premultiplied, so
  // the smooth curve bends toward zero colour and zero alpha around the middle.
  const std::vector<Stop> stops = {{0, 1, 0, 0, 1}, {0.5f, 0, 0, 0, 0}, {1, 0, 0, 0, 1}};
  struct SurfaceRow {
    const char* name;
    bool linear;
    bool premultiplied;
  } surfaces[] = {
      {"sRGB premultiplied", false, true},
      {"linear premultiplied", true, true},
      {"sRGB", false, false},
      {"linear", true, false},
  };
  for (const SurfaceRow& row : surfaces) {
    useSurface(row.linear, row.premultiplied);
    VGPaint p = gradient(stops, VG_TRUE, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
    ASSERT_EQ(prepare(), 1) << row.name;
    for (int k = 0; k < 1024; ++k) {
      const Rgba c = normal(k);
      // Only premultiplied surfaces store colour scaled by alpha, so only there must each colour
      // byte stay at or below alpha.
      if (row.premultiplied) {
        ASSERT_LE(c.r, c.a) << row.name << " entry " << k;
        ASSERT_LE(c.b, c.a) << row.name << " entry " << k;
      }
      // The stops hold no green or blue, so any non-zero byte here can only come from spill.
      ASSERT_EQ(c.g, 0) << row.name << " entry " << k << ": nothing spills into green";
      ASSERT_EQ(c.b, 0) << row.name << " entry " << k;
    }
    // Just before the transparent stop the colour is all red: straight red
    // is full, and the alpha is what the curve gives, not a carry.
    if (!row.premultiplied) {
      EXPECT_EQ(normal(511).r, 255) << row.name;
      EXPECT_EQ(normal(511).a, 0) << row.name;
    }
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(p);
  }
}

// A 0.5 grey stop gives 128 on sRGB and 55 on a linear surface. Switching surfaces alone changes
// nothing that state_ points at. Only the next resolve notices the new format and rebuilds.
TEST_F(GradientTest, RampsFollowTheSurfaceFormat) {
  VGPaint p = gradient({{0, 0.5f, 0.5f, 0.5f, 1}});
  EXPECT_EQ(resolved()->ramps.built[kRampTableNormal].format, VG_sARGB_8888);
  EXPECT_EQ(normal(0).r, 128);
  useSurface(true, false);
  EXPECT_EQ(resolved()->ramps.built[kRampTableNormal].format, VG_lARGB_8888);
  EXPECT_EQ(normal(0).r, 55) << "rebuilt for the linear surface";
  useSurface(false, false);
  EXPECT_EQ(normal(0).r, 55) << "still the table of the last build";
  resolved();
  EXPECT_EQ(normal(0).r, 128) << "and rebuilt once more";
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

TEST_F(GradientTest, ColourTransformReachesTheRampOnAnySurface) {
  // Scales of 0.5 and no bias: every scale is at most 1, yet the colours
  // change, on sRGB and linear surfaces alike.
  const VGfloat half[8] = {0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0};
  vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, half);
  vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
  VGPaint p = gradient({{0, 1, 1, 1, 1}});
  for (bool linear : {false, true}) {
    useSurface(linear, false);
    PaintObject* paint = resolved();
    EXPECT_EQ(paint->ramps.built[kRampTableNormal].transformed, 1) << linear;
    // White scaled by 0.5 gives 128 on sRGB and 55 on linear, the same bytes as the 0.5 grey stop
    // above, so the transform acts before the linear decode.
    EXPECT_EQ(normal(0).r, linear ? 55 : 128) << linear;
    ASSERT_EQ(prepareMultiplyImage(), 1) << linear;
    EXPECT_EQ(paint->ramps.built[kRampTableNormalSrgbPre].transformed, 0) << linear;
    EXPECT_EQ(unpack(paint->ramps.normalSrgbPre.pixels[0]).r, 255) << "the sRGB tables carry no transform";
  }
  // With the transform off, the next resolve rebuilds an untransformed table, and white packs as
  // 255.
  vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
  useSurface(false, false);
  EXPECT_EQ(resolved()->ramps.built[kRampTableNormal].transformed, 0);
  EXPECT_EQ(normal(0).r, 255);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

// Two transforms can share a key; the ramp built for one must not serve the
// other.
TEST_F(GradientTest, RampsCachedByKeyCompareTheTransformItself) {
  // The second build must give 0.25 * 255, about 64, even though the key matches the first build.
  // A table is reused only when the stored transform values also match.
  VGPaint p = gradient({{0, 1, 1, 1, 1}});
  const VGfloat first[8] = {0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0};
  vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, first);
  vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
  resolved();
  EXPECT_EQ(normal(0).r, 128);
  const u32 firstKey = ctx()->colorTransformKey;
  const VGfloat second[8] = {0.25f, 0.25f, 0.25f, 1, 0, 0, 0, 0};
  vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, second);
  ctx()->colorTransformKey = firstKey;  // as if the two hashed alike
  resolved();
  EXPECT_EQ(normal(0).r, 64);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

// change runs after a successful build. stillValid is what ramps.valid must then hold.
struct RebuildRow {
  const char* name;
  std::function<void(VGPaint)> change;
  i32 stillValid;
};

TEST_F(GradientTest, WhatKeepsAndWhatDropsTheBuiltRamps) {
  // Setting premultiplied to its current VG_TRUE keeps the tables. Changing premultiplied or the
  // interpolation, or setting any stop list at all, drops them. Spread, geometry and flat colour
  // do not feed the ramp, so they keep it.
  const RebuildRow rows[] = {
      {"premultiplied set to its value", [](VGPaint p) { vgSetParameteri(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, 1); },
       1},
      {"premultiplied changed", [](VGPaint p) { vgSetParameteri(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, 0); }, 0},
      {"interpolation changed",
       [](VGPaint p) {
         vgSetParameteri(p, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
       },
       0},
      {"stops set", [](VGPaint p) { vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 0, nullptr); }, 0},
      {"spread mode",
       [](VGPaint p) { vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_REFLECT); }, 1},
      {"geometry",
       [](VGPaint p) {
         const VGfloat g[4] = {1, 2, 3, 4};
         vgSetParameterfv(p, VG_PAINT_LINEAR_GRADIENT, 4, g);
       },
       1},
      {"colour", [](VGPaint p) { vgSetColor(p, 0x11223344u); }, 1},
  };
  for (const RebuildRow& row : rows) {
    VGPaint p = gradient({{0, 1, 0, 0, 1}, {1, 0, 0, 1, 1}});
    PaintObject* paint = resolved();
    ASSERT_EQ(paint->ramps.valid, 1) << row.name;
    row.change(p);
    EXPECT_EQ(paint->ramps.valid, row.stillValid) << row.name;
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(p);
  }
}

struct TableRow {
  const char* name;
  VGint paintType;
  VGint spread;
  bool multiplyImage;
  i32 table;  // the one table the draw builds
};

// Pad and repeat read the normal table, and reflect reads the reflected one. Conical reflect still
// reads the normal table, one period. Multiply-image draws read the sRGB premultiplied variants of
// the same two tables.
TEST_F(GradientTest, ADrawBuildsOnlyTheTableItReadsAndKeepsIt) {
  const TableRow rows[] = {
      {"linear, pad", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, false, kRampTableNormal},
      {"linear, repeat", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REPEAT, false, kRampTableNormal},
      {"linear, reflect", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, false, kRampTableReflect},
      {"radial, reflect", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, false, kRampTableReflect},
      {"conical, reflect: one period", VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, VG_COLOR_RAMP_SPREAD_REFLECT, false,
       kRampTableNormal},
      {"multiply image, pad", VG_PAINT_TYPE_LINEAR_GRADIENT, VG_COLOR_RAMP_SPREAD_PAD, true, kRampTableNormalSrgbPre},
      {"multiply image, reflect", VG_PAINT_TYPE_RADIAL_GRADIENT, VG_COLOR_RAMP_SPREAD_REFLECT, true,
       kRampTableReflectSrgbPre},
      {"multiply image, conical", VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, VG_COLOR_RAMP_SPREAD_REFLECT, true,
       kRampTableNormalSrgbPre},
  };
  for (const TableRow& row : rows) {
    VGPaint p = gradient({{0, 1, 0, 0, 1}, {1, 0, 0, 1, 1}});
    vgSetParameteri(p, VG_PAINT_TYPE, row.paintType);
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, row.spread);
    const auto draw = [&] { return row.multiplyImage ? prepareMultiplyImage() : prepare(); };
    ASSERT_EQ(draw(), 1) << row.name;
    const GradientRamps& ramps = state_.paint->ramps;
    // Exactly the table the draw reads is current after the first draw.
    for (i32 t = 0; t < kRampTableCount; ++t)
      EXPECT_EQ(ramps.built[t].current, t == row.table ? 1 : 0) << row.name << ": table " << t;
    // Drawn again, nothing is rebuilt (the image draw allocates its image).
    if (!row.multiplyImage) {
      // An unchanged second draw must make no allocation.
      const long before = memAllocationCount();
      ASSERT_EQ(draw(), 1) << row.name;
      EXPECT_EQ(memAllocationCount(), before) << row.name << ": the table is reused";
    }
    // A draw of the other spread builds its own table and keeps this one.
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE,
                    row.spread == VG_COLOR_RAMP_SPREAD_REFLECT ? VG_COLOR_RAMP_SPREAD_PAD
                                                               : VG_COLOR_RAMP_SPREAD_REFLECT);
    ASSERT_EQ(draw(), 1) << row.name;
    EXPECT_EQ(ramps.built[row.table].current, 1) << row.name << ": kept";
    // New stops make every table stale.
    const VGfloat stops[10] = {0, 0, 1, 0, 1, 1, 1, 1, 1, 1};
    // Ten floats give two new stops, green to white.
    vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
    ASSERT_EQ(draw(), 1) << row.name;
    i32 current = 0;
    for (i32 t = 0; t < kRampTableCount; ++t) current += ramps.built[t].current;
    EXPECT_EQ(current, 1) << row.name << ": only the table of the last draw is current";
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(p);
  }
}

// The words of the table a fresh paint of `stops` resolves for a fill draw
// under `spread` (the paint is destroyed again).
std::vector<u32> GradientTest::freshTable(const std::vector<Stop>& stops, VGint spread, VGint interpolation) {
  // The paint is bound as the fill paint and unbound again before it is destroyed. The result is
  // empty when the resolve fails, and the size check at its callers catches that.
  VGPaint p = gradient(stops, VG_TRUE, interpolation);
  vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, spread);
  // A recycled record keeps its blocks: start from none.
  gradientRampsFree(&record(p)->ramps);
  std::vector<u32> words;
  if (prepare() == 1) words = tableWords(spread);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
  return words;
}

// Each allocation of a build fails in turn, on a first build and on
// rebuilds for new stops (which reuse the blocks of the build before when
// those are large enough): the draw reports it, no table counts as current,
// the next draw builds the table a fresh paint gets, nothing is left behind.
TEST_F(GradientTest, RampBuildRunsOutOfMemoryCleanly) {
  // fiveOther has as many stops as five, so rebuilding from five to fiveOther fits the existing
  // blocks.
  const std::vector<Stop> three = {{0, 1, 0, 0, 1}, {0.5f, 0, 1, 0, 1}, {1, 0, 0, 1, 1}};
  const std::vector<Stop> five = {
      {0, 1, 0, 0, 1}, {0.25f, 0, 1, 0, 0.5f}, {0.5f, 0, 0, 1, 1}, {0.75f, 1, 1, 0, 0.25f}, {1, 0, 0, 1, 1}};
  const std::vector<Stop> fiveOther = {
      {0, 0, 1, 1, 1}, {0.125f, 1, 0, 1, 1}, {0.5f, 1, 1, 1, 0.5f}, {0.875f, 0, 0, 0, 1}, {1, 1, 0, 0, 1}};
  struct Row {
    const char* name;
    std::vector<Stop> before;  // built first (none: a fresh paint)
    std::vector<Stop> after;
    VGint spread;
    long allocations;  // of the build of `after`
  } rows[] = {
      {"first build: stop list, table, working stops", {}, three, VG_COLOR_RAMP_SPREAD_PAD, 3},
      {"first mirrored build", {}, five, VG_COLOR_RAMP_SPREAD_REFLECT, 3},
      {"more stops: stop list and working stops grow", three, five, VG_COLOR_RAMP_SPREAD_PAD, 2},
      {"more mirrored stops", three, five, VG_COLOR_RAMP_SPREAD_REFLECT, 2},
      {"as many stops: nothing allocated", five, fiveOther, VG_COLOR_RAMP_SPREAD_PAD, 0},
      {"fewer stops: nothing allocated", five, three, VG_COLOR_RAMP_SPREAD_REFLECT, 0},
  };
  for (const Row& row : rows) {
    const std::vector<u32> want = freshTable(row.after, row.spread, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
    ASSERT_EQ(want.size(), kColorRampSize) << row.name;
    VGPaint p = gradient(row.after, VG_TRUE, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
    vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, row.spread);
    GradientRamps* ramps = &record(p)->ramps;
    const auto setStops = [&](const std::vector<Stop>& stops) {
      vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(5 * stops.size()),
                       reinterpret_cast<const VGfloat*>(stops.data()));
    };
    // Round n arms a failure with memFailAfter(n, 1). The build hits it only if it makes more than
    // n allocations, and reached records that. For a first build of three stops, rounds 0, 1 and 2
    // fail and round 3 completes with 3 allocations, which ends the loop.
    for (long n = 0;; ++n) {
      // Freeing first and taking the live-block count afterwards gives each round the same
      // baseline.
      gradientRampsFree(ramps);
      const long blocks = memLiveBlocks();
      // Building `before` first leaves its blocks in place, so the build of `after` is a rebuild
      // that may reuse them.
      if (!row.before.empty()) {
        setStops(row.before);
        ASSERT_EQ(prepare(), 1) << row.name;
      }
      setStops(row.after);
      const long start = memAllocationCount();
      memFailAfter(n, 1);
      const int ok = prepare();
      const long made = memAllocationCount() - start;
      memFailNever();
      const bool reached = made > n;
      EXPECT_EQ(ok, reached ? 0 : 1) << row.name << ": allocation " << n;
      if (reached) {
        EXPECT_EQ(ramps->valid, 0) << row.name << ": allocation " << n;
        for (i32 t = 0; t < kRampTableCount; ++t)
          EXPECT_EQ(ramps->built[t].current, 0) << row.name << ": allocation " << n << ", table " << t;
        // After a failure the very next draw must build the full table, with words equal to a
        // fresh paint's.
        ASSERT_EQ(prepare(), 1) << row.name << ": allocation " << n << ", the next draw";
      }
      EXPECT_EQ(tableWords(row.spread), want) << row.name << ": allocation " << n;
      gradientRampsFree(ramps);
      // Once the ramps are freed, the live-block count must be back at the baseline, so a failed
      // build leaks no block.
      EXPECT_EQ(memLiveBlocks(), blocks) << row.name << ": allocation " << n;
      if (!reached) {
        EXPECT_EQ(n, row.allocations) << row.name;
        break;
      }
      // Caps the rounds so a build that kept allocating cannot loop forever.
      ASSERT_LT(n, 30) << row.name;
    }
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(p);
  }
  // A rebuild for a new transform fails halfway: nothing half built counts
  // as current.
  VGPaint p = gradient(three, VG_TRUE, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL);
  ASSERT_EQ(prepare(), 1);
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(5 * five.size()),
                   reinterpret_cast<const VGfloat*>(five.data()));
  const VGfloat half[8] = {0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0};
  vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, half);
  vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
  // With failures armed, the rebuild for the new stops under the transform must fail.
  memFailAfter(1, -1);
  EXPECT_EQ(prepare(), 0);
  memFailNever();
  vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
  // With the transform off, the next draw rebuilds from the five stops. It starts at red and ends
  // at blue at full strength.
  ASSERT_EQ(prepare(), 1);
  EXPECT_EQ(normal(0).r, 255) << "rebuilt without the transform";
  EXPECT_EQ(normal(1023).b, 255);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

// One paint given new stops again and again (two to twelve of them, so its
// blocks are reused, outgrown and reused again, with out-of-order and
// out-of-range stops now and then) resolves, for each spread and both
// interpolations, the words of a fresh paint of the same stops.
TEST_F(GradientTest, NewStopsOnOnePaintGiveTheTablesOfAFreshPaint) {
  // A fixed seed makes failing sets reproducible. Fewer sets run when kSanitizedBuild is set.
  std::mt19937 rng(20261215);
  const int sets = kSanitizedBuild ? 40 : 300;
  const VGint spreads[3] = {VG_COLOR_RAMP_SPREAD_PAD, VG_COLOR_RAMP_SPREAD_REPEAT, VG_COLOR_RAMP_SPREAD_REFLECT};
  const VGint interpolations[2] = {VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL};
  std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
  for (const VGint interpolation : interpolations) {
    VGPaint p = gradient({}, VG_TRUE, interpolation);
    for (int set = 0; set < sets; ++set) {
      // Two to twelve stops. Sizes that change up and down make the paint's blocks get reused,
      // outgrown and reused again.
      std::vector<Stop> stops(2 + rng() % 11);
      f32 offset = 0.0f;
      for (Stop& stop : stops) {
        // Each offset rises by at most 1/n, so lists are mostly in order within 0..1. One stop in
        // sixteen is moved to -0.25..1.25 and one red in sixteen to -0.5..1.5.
        offset += unit(rng) / static_cast<f32>(stops.size());
        stop = {offset, unit(rng), unit(rng), unit(rng), unit(rng)};
        if (rng() % 16 == 0) stop.offset = unit(rng) * 1.5f - 0.25f;
        if (rng() % 16 == 0) stop.r = 2.0f * unit(rng) - 0.5f;
      }
      const VGint spread = spreads[rng() % 3];
      vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(5 * stops.size()),
                       reinterpret_cast<const VGfloat*>(stops.data()));
      vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, spread);
      ASSERT_EQ(prepare(), 1) << "set " << set;
      const std::vector<u32> got = tableWords(spread);
      // freshTable binds and unbinds its own paint, so p is unbound around the call and bound
      // again afterwards.
      vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
      ASSERT_EQ(got, freshTable(stops, spread, interpolation)) << "set " << set << ", " << stops.size() << " stops";
      vgSetPaint(p, VG_FILL_PATH);
    }
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(p);
  }
}

// The validation rules written out stop by stop: the list and alpha
// extremes gradientStopsValidate must give, field for field.
struct ValidatedModel {
  // minAlpha and maxAlpha are the smallest and largest alpha among the stops kept from the input.
  // The fallback reports 1 for both.
  std::vector<ColorStop> stops;
  f32 minAlpha, maxAlpha;
};

// last starts at 0, so a first offset below 0 counts as out of order and the whole list falls back
// to black-to-white. An offset above 1 is only skipped. Inside a run of offsets within epsilon,
// only the first and last stops survive, with the last snapped to the first's offset. The final
// input stop is never dropped by this rule. Example: 0, 0.5, 0.50000005, 1 gives 0, 0.5, 0.5, 1.
ValidatedModel validateModel(const std::vector<ColorStop>& in) {
  const f32 epsilon = 1.1920929e-7f;
  const auto unit = [](f32 v) { return v > 1.0f ? 1.0f : (v < 0.0f ? 0.0f : v); };
  const ValidatedModel fallback = {{{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}, 1.0f, 1.0f};
  // minAlpha starts at 1 and maxAlpha at 0, so each only moves when a kept stop is more extreme.
  ValidatedModel out{{}, 1.0f, 0.0f};
  f32 last = 0.0f;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i].offset < last) return fallback;  // out of order
    if (in[i].offset < 0.0f || in[i].offset > 1.0f) continue;
    f32 offset = in[i].offset;
    if (i + 1 < in.size() && std::fabs(offset - last) <= epsilon) {
      if (!(std::fabs(in[i + 1].offset - offset) > epsilon)) continue;  // inside a run of equal offsets
      offset = last;
    }
    ColorStop kept{offset, {}};
    for (int k = 0; k < 4; ++k) kept.color[k] = unit(in[i].color[k]);
    out.stops.push_back(kept);
    last = offset;
    out.minAlpha = minOf(out.minAlpha, kept.color[3]);
    out.maxAlpha = maxOf(out.maxAlpha, kept.color[3]);
  }
  if (out.stops.empty()) return fallback;
  std::vector<ColorStop>& list = out.stops;
  // Copies of the first and last stops pad the ends out to 0 and 1. The copies reuse kept colours,
  // so they leave the alpha extremes unchanged.
  if (list.front().offset > 0.0f) {
    ColorStop copy = list.front();
    copy.offset = 0.0f;
    list.insert(list.begin(), copy);
  }
  if (list.back().offset < 1.0f) {
    ColorStop copy = list.back();
    copy.offset = 1.0f;
    list.push_back(copy);
  }
  // At 0 the later stop of an equal pair wins, at 1 the earlier one.
  if (list.size() > 2 && list[0].offset == list[1].offset) list.erase(list.begin());
  // Example: 0 red, 1 green, 1 blue keeps all three, then pops blue, so the earlier green wins.
  if (list.size() > 2 && list[list.size() - 1].offset == list[list.size() - 2].offset) list.pop_back();
  return out;
}

// Random stop lists (runs of equal and nearly equal offsets, offsets out of
// range and out of order, channels beyond 0..1 and -0) validate to the
// model's list, bit for bit.
TEST(GradientStops, ValidationFollowsTheRulesStopByStop) {
  std::mt19937 rng(1512);
  // The offsets include -0, values just within and just beyond epsilon of 0.5 and of 1, and
  // offsets out of range.
  const f32 offsets[] = {0.0f,       -0.0f, 1.0f,  0.25f,       0.5f,  0.50000006f,
                         0.5000001f, 0.75f, 1e-8f, 0.99999994f, -0.5f, 1.5f};
  const f32 channels[] = {0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 1.25f, 3e38f, -3e38f, 1e-40f, 0.999f};
  const int lists = kSanitizedBuild ? 2000 : 40000;
  for (int list = 0; list < lists; ++list) {
    // Zero to eight stops. The output needs room for the input plus the two copies at the ends.
    std::vector<ColorStop> in(rng() % 9);
    for (ColorStop& stop : in) {
      stop.offset = offsets[rng() % std::size(offsets)];
      for (f32& c : stop.color)
        c = rng() % 3 ? std::uniform_real_distribution<f32>(-0.2f, 1.2f)(rng) : channels[rng() % std::size(channels)];
    }
    // Mostly in order, as applications give them.
    if (rng() % 4)
      std::stable_sort(in.begin(), in.end(),
                       [](const ColorStop& a, const ColorStop& b) { return a.offset < b.offset; });
    const ValidatedModel want = validateModel(in);
    GrowableArray<ColorStop> out;
    ASSERT_TRUE(arrayCreate(&out, static_cast<u32>(in.size()) + 2));
    // -1 lies outside every valid alpha, so an extreme left unwritten fails the comparison.
    f32 lo = -1, hi = -1;
    gradientStopsValidate(&out, in.data(), static_cast<u32>(in.size()), &lo, &hi);
    ASSERT_EQ(out.count, want.stops.size()) << "list " << list;
    for (u32 k = 0; k < out.count; ++k) {
      // Comparing bit patterns tells -0 from 0, which plain float equality would not.
      EXPECT_EQ(floatBits(out.items[k].offset), floatBits(want.stops[k].offset)) << "list " << list << ", stop " << k;
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(floatBits(out.items[k].color[c]), floatBits(want.stops[k].color[c]))
            << "list " << list << ", stop " << k << ", channel " << c;
    }
    EXPECT_EQ(floatBits(lo), floatBits(want.minAlpha)) << "list " << list;
    EXPECT_EQ(floatBits(hi), floatBits(want.maxAlpha)) << "list " << list;
    arrayFree(&out);
    // Stops at the first failing list, so one fault does not flood the output.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(GradientStops, ValidationTable) {
  struct Row {
    const char* name;
    std::vector<Stop> in;
    std::vector<f32> offsets;
    f32 minAlpha, maxAlpha;
  } rows[] = {
      {"no stops", {}, {0, 1}, 1, 1},
      {"copies at both ends", {{0.25f, 0, 0, 0, 0.5f}, {0.75f, 0, 0, 0, 0.25f}}, {0, 0.25f, 0.75f, 1}, 0.25f, 0.5f},
      {"equal pair at 0: the later wins", {{0, 1, 0, 0, 1}, {0, 0, 1, 0, 1}, {1, 0, 0, 1, 1}}, {0, 1}, 1, 1},
      {"equal pair at 1: the earlier wins", {{0, 1, 0, 0, 1}, {1, 0, 1, 0, 1}, {1, 0, 0, 1, 1}}, {0, 1}, 1, 1},
      {"nearly equal offsets snap",
       {{0, 0, 0, 0, 1}, {0.5f, 0, 0, 0, 1}, {0.50000005f, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
       {0, 0.5f, 0.5f, 1},
       1,
       1},
      {"out of order", {{0.5f, 0, 0, 0, 0}, {0.4f, 0, 0, 0, 0}}, {0, 1}, 1, 1},
  };
  for (const Row& row : rows) {
    GrowableArray<ColorStop> out;
    ASSERT_TRUE(arrayCreate(&out, static_cast<u32>(row.in.size()) + 2));
    f32 lo = -1, hi = -1;
    // Each Stop is five floats, offset then RGBA, matching how ColorStop is read here as an offset
    // and four colour channels.
    gradientStopsValidate(&out, reinterpret_cast<const ColorStop*>(row.in.data()), static_cast<u32>(row.in.size()), &lo,
                          &hi);
    std::vector<f32> offsets;
    for (u32 k = 0; k < out.count; ++k) offsets.push_back(out.items[k].offset);
    EXPECT_EQ(offsets, row.offsets) << row.name;
    EXPECT_EQ(lo, row.minAlpha) << row.name;
    EXPECT_EQ(hi, row.maxAlpha) << row.name;
    arrayFree(&out);
  }
}

}  // namespace
