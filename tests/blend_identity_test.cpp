// The identities of the blend formulas, drawn through vgDrawPath on both
// kinds of surface, with every paint kind that draws, with and without the
// alpha mask: a source of alpha 0 leaves the destination wherever its mode's
// formula says so, an opaque white source leaves an opaque destination in
// the modes that multiply by it, a fully covered pixel receives exactly the
// blend of the paint and the destination, a draw under the mask plane as
// the surface starts (every byte 255) gives the same words as the draw
// without it, and a thousand draws of a source that changes nothing change
// nothing.
#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "backend/drawing_surface.h"
#include "pixels/blend_modes.h"
#include "pixels/pixel_forms.h"
#include "test_support.h"

namespace {

constexpr int kWidth = 16, kHeight = 12;

// The shape of every draw: a quadrilateral with two slanted sides, so that
// its border pixels are covered in many partial amounts, and whose pixels
// from column 3 to 10 and row 2 to 8 (y up) it covers fully.
const std::vector<VGfloat> kShape = {1.3f, 1.25f, 12.6f, 0.6f, 13.7f, 10.8f, 0.4f, 9.35f};
bool fullyCovered(int x, int y) { return x >= 3 && x <= 10 && y >= 2 && y <= 8; }

// The paint kinds that draw through vgDrawPath.
enum class Kind { kColor, kLinear, kRadial, kConical };
const Kind kKinds[] = {Kind::kColor, Kind::kLinear, Kind::kRadial, Kind::kConical};
const char* kindName(Kind k) {
  switch (k) {
    case Kind::kColor:
      return "colour";
    case Kind::kLinear:
      return "linear";
    case Kind::kRadial:
      return "radial";
    default:
      return "conical";
  }
}

// Sets the paint to the kind, with one colour (red, green, blue, alpha,
// not premultiplied) for a colour paint, or a ramp through the given stop
// colours over a gradient that varies across the shape.
void setPaint(VGPaint paint, Kind kind, const std::vector<std::array<VGfloat, 4>>& colours) {
  if (kind == Kind::kColor) {
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
    vgSetParameterfv(paint, VG_PAINT_COLOR, 4, colours[0].data());
    return;
  }
  std::vector<VGfloat> stops;
  for (size_t i = 0; i < colours.size(); ++i) {
    stops.push_back(colours.size() == 1 ? 0.0f : static_cast<VGfloat>(i) / static_cast<VGfloat>(colours.size() - 1));
    stops.insert(stops.end(), colours[i].begin(), colours[i].end());
  }
  vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(stops.size()), stops.data());
  if (kind == Kind::kLinear) {
    const VGfloat g[4] = {0, 0, 14, 9};
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
    vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, g);
  } else if (kind == Kind::kRadial) {
    const VGfloat g[5] = {7, 6, 5, 4, 8};
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_RADIAL_GRADIENT);
    vgSetParameterfv(paint, VG_PAINT_RADIAL_GRADIENT, 5, g);
  } else {
    const VGfloat g[5] = {7, 6, 14, 6, 1};
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_CONICAL_GRADIENT_BRL);
    vgSetParameterfv(paint, VG_PAINT_CONICAL_GRADIENT_BRL, 5, g);
  }
}

// A surface of one kind, current, with a paint set for fills.
class BlendSurface {
 public:
  BlendSurface(bool premultiplied) : premultiplied_(premultiplied) {
    EXPECT_EQ(vgInitContextZN(kWidth, kHeight, VG_FALSE, premultiplied ? VG_TRUE : VG_FALSE), VG_TRUE);
    pixels_ = static_cast<u32*>(vgGetSurfacePixelsZN());
    paint_ = vgCreatePaint();
    vgSetPaint(paint_, VG_FILL_PATH);
    path_ = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
    const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
    vgAppendPathData(path_, 5, commands, kShape.data());
  }
  ~BlendSurface() {
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(paint_);
    vgDestroyPath(path_);
    vgDestroyContextZN();
  }
  BlendSurface(const BlendSurface&) = delete;
  BlendSurface& operator=(const BlendSurface&) = delete;

  VGPaint paint() const { return paint_; }
  bool premultiplied() const { return premultiplied_; }
  std::vector<u32> words() const { return std::vector<u32>(pixels_, pixels_ + kWidth * kHeight); }
  void setWords(const std::vector<u32>& w) { std::copy(w.begin(), w.end(), pixels_); }
  u32 at(int x, int y) const { return pixels_[static_cast<size_t>(kHeight - 1 - y) * kWidth + x]; }
  void draw(i32 mode, bool masked) {
    vgSeti(VG_BLEND_MODE, mode);
    vgSeti(VG_MASKING, masked ? VG_TRUE : VG_FALSE);
    vgDrawPath(path_, VG_FILL_PATH);
  }

 private:
  bool premultiplied_;
  u32* pixels_ = nullptr;
  VGPaint paint_ = VG_INVALID_HANDLE;
  VGPath path_ = VG_INVALID_HANDLE;
};

// Destination words: valid premultiplied colours on a premultiplied
// surface, any words on the other kind; opaque ones when asked.
std::vector<u32> destinationWords(std::mt19937& rng, bool premultiplied, bool opaque) {
  std::vector<u32> out(static_cast<size_t>(kWidth * kHeight));
  for (u32& w : out) {
    const u32 a = opaque ? 255u : (rng() % 4 == 0 ? 255u : static_cast<u32>(rng() & 0xFFu));
    if (!premultiplied) {
      w = a << 24 | (static_cast<u32>(rng()) & 0xFFFFFFu);
      continue;
    }
    auto c = [&] { return static_cast<u32>(rng() % (a + 1)); };
    w = a << 24 | c() << 16 | c() << 8 | c();
  }
  return out;
}

std::array<VGfloat, 4> randomColour(std::mt19937& rng, VGfloat alpha) {
  auto unit = [&] { return static_cast<VGfloat>(rng() % 256) / 255.0f; };
  return {unit(), unit(), unit(), alpha < 0 ? unit() : alpha};
}

std::string hexWord(u32 word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

// ---------------------------------------------------------------------------
// The table of modes

struct IdentityRow {
  const char* name;
  i32 mode;
  bool keepsUnderTransparent;  // a source of alpha 0 leaves any destination
  bool keepsOpaqueUnderWhite;  // opaque white leaves an opaque destination
};

const IdentityRow kIdentityRows[] = {
    {"src", VG_BLEND_SRC, false, false},
    {"src_over", VG_BLEND_SRC_OVER, true, false},
    {"dst_over", VG_BLEND_DST_OVER, true, false},
    {"src_in", VG_BLEND_SRC_IN, false, false},
    {"dst_in", VG_BLEND_DST_IN, false, true},
    {"multiply", VG_BLEND_MULTIPLY, true, true},
    {"screen", VG_BLEND_SCREEN, true, false},
    {"darken", VG_BLEND_DARKEN, true, true},
    {"lighten", VG_BLEND_LIGHTEN, true, false},
    {"additive", VG_BLEND_ADDITIVE, true, false},
    {"clear", VG_BLEND_CLEAR_BRL, false, false},
    {"dst", VG_BLEND_DST_BRL, true, true},
    {"src_out", VG_BLEND_SRC_OUT_BRL, false, false},
    {"dst_out", VG_BLEND_DST_OUT_BRL, true, false},
    {"src_atop", VG_BLEND_SRC_ATOP_BRL, true, false},
    {"dst_atop", VG_BLEND_DST_ATOP_BRL, false, false},
    {"xor", VG_BLEND_XOR_BRL, true, false},
    {"overlay", VG_BLEND_OVERLAY_BRL, true, false},
    {"color_dodge", VG_BLEND_COLOR_DODGE_BRL, true, false},
    {"color_burn", VG_BLEND_COLOR_BURN_BRL, true, true},
    {"hard_light", VG_BLEND_HARD_LIGHT_BRL, true, false},
    {"soft_light", VG_BLEND_SOFT_LIGHT_BRL, true, false},
    {"difference", VG_BLEND_DIFFERENCE_BRL, true, false},
    {"exclusion", VG_BLEND_EXCLUSION_BRL, true, false},
};

void PrintTo(const IdentityRow& row, std::ostream* os) { *os << row.name; }

class BlendIdentityTest : public RowTest<IdentityRow, NoLeakTest> {};

// The word a fully covered pixel must receive: the blend of the paint word
// (as a Src draw stores it) and the destination, through premultiplied form
// on a surface whose pixels are not premultiplied, where a blend that gives
// the destination back leaves its word.
u32 fullBlend(const IdentityRow& row, bool premultiplied, u32 paintWord, u32 dst) {
  if (row.mode == VG_BLEND_SRC) return paintWord;
  if (row.mode == VG_BLEND_CLEAR_BRL) return 0;
  if (premultiplied) return blendPixel(row.mode, paintWord, dst);
  const u32 dp = premultiplyWord(dst);
  const u32 r = blendPixel(row.mode, premultiplyWord(paintWord), dp);
  return r == dp ? dst : unpremultiplyFull(r);
}

ROW_TEST(BlendIdentityTest, HoldOnBothSurfacesForEveryPaintKindWithAndWithoutTheMask) {
  const IdentityRow& row = GetParam();
  std::mt19937 rng(static_cast<u32>(row.mode));
  for (const bool premultiplied : {true, false}) {
    for (const Kind kind : kKinds) {
      BlendSurface surface(premultiplied);
      const std::string where = std::string(premultiplied ? "premultiplied " : "not premultiplied ") + kindName(kind);
      // The mask plane starts fully open.
      const DrawingSurface* s = currentSurface();
      ASSERT_NE(s->maskPlane, nullptr);
      for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(s->maskPlane[i], 255) << where << " mask byte " << i;

      // A transparent source.
      setPaint(surface.paint(), kind, {randomColour(rng, 0.0f), randomColour(rng, 0.0f)});
      for (const bool masked : {false, true}) {
        const std::vector<u32> before = destinationWords(rng, premultiplied, false);
        surface.setWords(before);
        surface.draw(row.mode, masked);
        ASSERT_EQ(vgGetError(), VG_NO_ERROR) << where;
        const std::vector<u32> after = surface.words();
        if (row.keepsUnderTransparent) {
          for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(hexWord(after[i]), hexWord(before[i])) << where << (masked ? " masked" : "") << " pixel " << i;
        }
      }

      // Opaque white over opaque destinations.
      setPaint(surface.paint(), kind, {{1, 1, 1, 1}, {1, 1, 1, 1}});
      for (const bool masked : {false, true}) {
        const std::vector<u32> before = destinationWords(rng, premultiplied, true);
        surface.setWords(before);
        surface.draw(row.mode, masked);
        const std::vector<u32> after = surface.words();
        if (row.keepsOpaqueUnderWhite) {
          for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(hexWord(after[i]), hexWord(before[i])) << where << (masked ? " masked" : "") << " pixel " << i;
        }
      }

      // Opaque and translucent paints: fully covered pixels receive the blend
      // itself, and the open mask changes no word anywhere.
      for (const VGfloat alpha : {1.0f, -1.0f}) {
        setPaint(surface.paint(), kind, {randomColour(rng, alpha), randomColour(rng, alpha), randomColour(rng, alpha)});
        const std::vector<u32> before = destinationWords(rng, premultiplied, false);
        surface.setWords(std::vector<u32>(before.size(), 0u));
        surface.draw(VG_BLEND_SRC, false);  // the paint word of every covered pixel
        const std::vector<u32> paintWords = surface.words();
        surface.setWords(before);
        surface.draw(row.mode, false);
        const std::vector<u32> unmasked = surface.words();
        surface.setWords(before);
        surface.draw(row.mode, true);
        const std::vector<u32> masked = surface.words();
        for (size_t i = 0; i < masked.size(); ++i)
          ASSERT_EQ(hexWord(masked[i]), hexWord(unmasked[i])) << where << " alpha " << alpha << " pixel " << i;
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            if (!fullyCovered(x, y)) continue;
            const size_t i = static_cast<size_t>(kHeight - 1 - y) * kWidth + x;
            ASSERT_EQ(hexWord(unmasked[i]), hexWord(fullBlend(row, premultiplied, paintWords[i], before[i])))
                << where << " alpha " << alpha << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

INSTANTIATE_ROWS(Modes, BlendIdentityTest, kIdentityRows);

// ---------------------------------------------------------------------------
// Repeated draws

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRepeats = 200;
#else
constexpr int kRepeats = 1000;
#endif

class BlendRepeatTest : public NoLeakTest {};

// Sources that change nothing, drawn again and again with partial coverage:
// the destination does not drift by a level.
TEST_F(BlendRepeatTest, AThousandDrawsOfASourceThatChangesNothingChangeNothing) {
  struct Case {
    const char* name;
    i32 mode;
    VGfloat colour[4];
    bool opaqueDestination;
  } cases[] = {
      {"multiply by opaque white", VG_BLEND_MULTIPLY, {1, 1, 1, 1}, true},
      {"colour burn by opaque white", VG_BLEND_COLOR_BURN_BRL, {1, 1, 1, 1}, true},
      {"darken by opaque white", VG_BLEND_DARKEN, {1, 1, 1, 1}, true},
      {"transparent multiply", VG_BLEND_MULTIPLY, {1, 1, 1, 0}, false},
      {"transparent screen", VG_BLEND_SCREEN, {0.5f, 0.2f, 0.9f, 0}, false},
      {"transparent difference", VG_BLEND_DIFFERENCE_BRL, {0, 0, 0, 0}, false},
      {"transparent exclusion", VG_BLEND_EXCLUSION_BRL, {1, 0, 1, 0}, false},
      {"transparent source over", VG_BLEND_SRC_OVER, {1, 1, 1, 0}, false},
      {"transparent soft light", VG_BLEND_SOFT_LIGHT_BRL, {0.3f, 0.6f, 0.1f, 0}, false},
  };
  std::mt19937 rng(1000);
  for (const Case& c : cases) {
    for (const bool premultiplied : {true, false}) {
      BlendSurface surface(premultiplied);
      setPaint(surface.paint(), Kind::kColor, {{c.colour[0], c.colour[1], c.colour[2], c.colour[3]}});
      std::vector<u32> before = destinationWords(rng, premultiplied, c.opaqueDestination);
      before[static_cast<size_t>(kHeight - 1 - 5) * kWidth + 5] = 0xFFFFFFFFu;  // the white of the report
      surface.setWords(before);
      for (int i = 0; i < kRepeats; ++i) surface.draw(c.mode, i % 2 == 1);
      ASSERT_EQ(vgGetError(), VG_NO_ERROR) << c.name;
      const std::vector<u32> after = surface.words();
      for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(hexWord(after[i]), hexWord(before[i]))
            << c.name << (premultiplied ? " premultiplied" : " not premultiplied") << " pixel " << i;
    }
  }
}

// The draws of the report that started this: opaque white multiplied into
// opaque white, and a transparent paint screened into it, stay white.
TEST_F(BlendRepeatTest, WhiteStaysWhite) {
  BlendSurface surface(true);
  for (const i32 mode : {VG_BLEND_MULTIPLY, VG_BLEND_SCREEN, VG_BLEND_DIFFERENCE_BRL, VG_BLEND_EXCLUSION_BRL}) {
    const VGfloat alpha = mode == VG_BLEND_MULTIPLY ? 1.0f : 0.0f;
    setPaint(surface.paint(), Kind::kColor, {{1, 1, 1, alpha}});
    surface.setWords(std::vector<u32>(static_cast<size_t>(kWidth * kHeight), 0xFFFFFFFFu));
    for (int i = 0; i < 100; ++i) surface.draw(mode, false);
    EXPECT_EQ(hexWord(surface.at(5, 5)), "0xFFFFFFFF") << mode;
    EXPECT_EQ(hexWord(surface.at(1, 1)), "0xFFFFFFFF") << mode << ": a partly covered pixel";
  }
}

}  // namespace
