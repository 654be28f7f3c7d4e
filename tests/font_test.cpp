// Fonts through the public API: the order of the checks of every font entry
// point and the state a refused call leaves, the glyph-count parameter,
// calls without a current context, the glyph index (lookups, counts, the
// reuse of cleared slots), the references glyphs hold on their paths and
// images, running out of memory in every font call and in glyph drawing,
// and fonts at their limits (huge capacity hints, a full font).
#include <cfloat>
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "objects/namespace_life.h"
#include "objects/vgfont.h"
#include "test_support.h"

namespace {

constexpr int kSize = 16;
const VGfloat kRed[4] = {1, 0, 0, 1};
const VGfloat kTransparent[4] = {0, 0, 0, 0};
constexpr u32 kOpaqueRed = 0xFFFF0000u;

// A context bound to a memory surface of its own (with a mask plane), so
// that tests can bind surfaces made from images in its place.
class FontContextTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    context_ = vgPrivContextCreateZN(nullptr);
    memory_ = vgPrivSurfaceCreateZN(kSize, kSize, VG_FALSE, VG_TRUE, VG_TRUE);
    ASSERT_NE(context_, nullptr);
    ASSERT_NE(memory_, nullptr);
    bindMemory();
    vgSetfv(VG_CLEAR_COLOR, 4, kTransparent);
  }
  void TearDown() override {
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivSurfaceDestroyZN(memory_);
    vgPrivContextDestroyZN(context_);
    NoLeakTest::TearDown();
  }
  void bindMemory() { ASSERT_EQ(vgPrivMakeCurrentZN(context_, memory_), VG_TRUE); }
  // The current surface as premultiplied ARGB words, row 0 the lowest.
  static std::vector<u32> surfaceWords() {
    const int width = vgGetSurfaceWidthZN(), height = vgGetSurfaceHeightZN();
    std::vector<u32> words(static_cast<size_t>(width) * height);
    vgReadPixels(words.data(), width * 4, VG_sARGB_8888_PRE, 0, 0, width, height);
    return words;
  }
  // The pixels of one glyph drawn with the fill paint at a glyph origin on
  // the cleared surface; the glyph origin is put back.
  static std::vector<u32> drawnAlone(VGFont font, VGuint index, VGfloat x, VGfloat y) {
    const GlyphOrigin saved = glyphOrigin();
    vgClear(0, 0, kSize, kSize);
    setGlyphOrigin(x, y);
    vgDrawGlyph(font, index, VG_FILL_PATH, VG_FALSE);
    std::vector<u32> words = surfaceWords();
    vgClear(0, 0, kSize, kSize);
    setGlyphOrigin(saved.x, saved.y);
    return words;
  }
  static int countWords(const std::vector<u32>& words, u32 value) {
    return static_cast<int>(std::count(words.begin(), words.end(), value));
  }

  ZNContext* context_ = nullptr;
  ZNSurface* memory_ = nullptr;
};

// A rectangle path from (x0, y0) to (x1, y1).
VGPath rectPath(float x0, float y0, float x1, float y1) { return makePolygonPath(Shape{rectangle(x0, y0, x1, y1)}); }

// ---------------------------------------------------------------------------
// The order of the checks

enum class Entry { kCreate, kDestroy, kSetPath, kSetImage, kClear, kDraw, kDrawMany };

// The glyph every font of the table holds (a rectangle path) and one it
// lacks.
constexpr VGuint kHeld = 7;
constexpr VGuint kAbsent = 9;

// Objects of every kind, made in the current context, and arrays aligned
// and not.
struct Objects {
  VGFont font = vgCreateFont(4);
  VGPath path = rectPath(2, 2, 6, 5);
  VGPath otherPath = rectPath(0, 0, 1, 1);
  VGImage image = vgCreateImage(VG_sARGB_8888_PRE, 4, 4, VG_IMAGE_QUALITY_BETTER);
  VGImage bound = vgCreateImage(VG_sARGB_8888_PRE, 8, 8, VG_IMAGE_QUALITY_BETTER);
  VGPaint paint = vgCreatePaint();
  VGMaskLayer layer = vgCreateMaskLayer(4, 4);
  // A path and an image destroyed while a glyph of another font holds
  // them: their records stay in the handle table. Made before the handles
  // destroyed at once, which must stay free.
  VGFont keeper = vgCreateFont(2);
  VGPath heldPath = rectPath(0, 0, 1, 1);
  VGImage heldImage = vgCreateImage(VG_A_8, 2, 2, VG_IMAGE_QUALITY_BETTER);
  VGFont destroyedFont = [] {
    VGFont made = vgCreateFont(1);
    vgDestroyFont(made);
    return made;
  }();
  VGPath destroyedPath = [] {
    VGPath made = rectPath(0, 0, 1, 1);
    vgDestroyPath(made);
    return made;
  }();
  VGImage destroyedImage = [] {
    VGImage made = vgCreateImage(VG_A_8, 2, 2, VG_IMAGE_QUALITY_BETTER);
    vgDestroyImage(made);
    return made;
  }();
  ZNSurface* boundSurface = vgPrivSurfaceCreateFromImageZN(bound, VG_FALSE);

  Objects() {
    setPathGlyph(keeper, 1, heldPath, 0, 0, 0, 0);
    setImageGlyph(keeper, 2, heldImage, 0, 0, 0, 0);
    vgDestroyPath(heldPath);
    vgDestroyImage(heldImage);
  }
  alignas(8) VGfloat floats[12] = {1, 1, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  alignas(8) VGuint indices[4] = {kHeld, kHeld, kHeld, kHeld};

  const VGfloat* misalignedFloats() const {
    return reinterpret_cast<const VGfloat*>(reinterpret_cast<const char*>(floats) + 2);
  }
  const VGuint* misalignedIndices() const {
    return reinterpret_cast<const VGuint*>(reinterpret_cast<const char*>(indices) + 1);
  }
  void release() {
    vgPrivSurfaceDestroyZN(boundSurface);
    vgDestroyFont(font);
    vgDestroyFont(keeper);
    vgDestroyPath(path);
    vgDestroyPath(otherPath);
    vgDestroyImage(image);
    vgDestroyImage(bound);
    vgDestroyPaint(paint);
    vgDestroyMaskLayer(layer);
  }
};

// The arguments of one call; each row changes some of the valid ones.
struct Args {
  VGint capacity = 4;
  VGHandle font = VG_INVALID_HANDLE;
  VGuint index = kHeld;
  VGHandle object = VG_INVALID_HANDLE;  // the path or image to set
  const VGfloat* origin = nullptr;
  const VGfloat* escapement = nullptr;
  VGbitfield paintModes = VG_FILL_PATH;
  VGint count = 3;
  const VGuint* indices = nullptr;
  const VGfloat* adjustmentsX = nullptr;
  const VGfloat* adjustmentsY = nullptr;
  bool bindImage = false;  // the call is made with `bound` as the current surface
};

Args validArgs(Entry entry, const Objects& o) {
  Args a;
  a.font = o.font;
  a.index = entry == Entry::kSetPath || entry == Entry::kSetImage ? kAbsent : kHeld;
  a.object = entry == Entry::kSetImage ? o.image : o.path;
  a.origin = o.floats;
  a.escapement = o.floats + 2;
  a.indices = o.indices;
  a.adjustmentsX = o.floats + 4;
  a.adjustmentsY = o.floats + 6;
  return a;
}

// Makes the call; returns what vgCreateFont returns.
VGFont callEntry(Entry entry, const Args& a) {
  switch (entry) {
    case Entry::kCreate:
      return vgCreateFont(a.capacity);
    case Entry::kDestroy:
      vgDestroyFont(a.font);
      break;
    case Entry::kSetPath:
      vgSetGlyphToPath(a.font, a.index, a.object, VG_FALSE, a.origin, a.escapement);
      break;
    case Entry::kSetImage:
      vgSetGlyphToImage(a.font, a.index, a.object, a.origin, a.escapement);
      break;
    case Entry::kClear:
      vgClearGlyph(a.font, a.index);
      break;
    case Entry::kDraw:
      vgDrawGlyph(a.font, a.index, a.paintModes, VG_FALSE);
      break;
    case Entry::kDrawMany:
      vgDrawGlyphs(a.font, a.count, a.indices, a.adjustmentsX, a.adjustmentsY, a.paintModes, VG_TRUE);
      break;
  }
  return VG_INVALID_HANDLE;
}

using Change = std::function<void(Args&, Objects&)>;

struct ErrorRow {
  std::string name;
  Entry entry;
  Change change;
  VGErrorCode error;
};

void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.name; }

// Handles that are no font.
struct NotAFont {
  const char* name;
  std::function<VGHandle(const Objects&)> handle;
};
const NotAFont kNotFonts[] = {
    {"a_path", [](const Objects& o) { return o.path; }},
    {"a_paint", [](const Objects& o) { return o.paint; }},
    {"an_image", [](const Objects& o) { return o.image; }},
    {"a_mask_layer", [](const Objects& o) { return o.layer; }},
    {"a_destroyed_font", [](const Objects& o) { return o.destroyedFont; }},
    {"no_handle", [](const Objects&) { return VGHandle{VG_INVALID_HANDLE}; }},
};

std::vector<ErrorRow> errorRows() {
  std::vector<ErrorRow> rows;
  const auto add = [&rows](std::string name, Entry entry, VGErrorCode error, Change change) {
    rows.push_back({std::move(name), entry, std::move(change), error});
  };
  const std::pair<const char*, Entry> takingFonts[] = {
      {"Destroy", Entry::kDestroy}, {"SetPath", Entry::kSetPath}, {"SetImage", Entry::kSetImage},
      {"Clear", Entry::kClear},     {"Draw", Entry::kDraw},       {"DrawMany", Entry::kDrawMany},
  };
  // The font comes first, before any later fault of the same call.
  for (const auto& [entryName, entry] : takingFonts) {
    for (const NotAFont& kind : kNotFonts) {
      const auto handle = kind.handle;
      add(std::string(entryName) + "_font_is_" + kind.name, entry, VG_BAD_HANDLE_ERROR,
          [handle](Args& a, Objects& o) { a.font = handle(o); });
    }
  }
  const auto badFont = [](Args& a, Objects& o) { a.font = o.paint; };

  add("Create_negative_hint", Entry::kCreate, VG_ILLEGAL_ARGUMENT_ERROR, [](Args& a, Objects&) { a.capacity = -1; });
  add("Create_most_negative_hint", Entry::kCreate, VG_ILLEGAL_ARGUMENT_ERROR,
      [](Args& a, Objects&) { a.capacity = INT_MIN; });

  // Setting a path: the handles, then the arrays.
  const std::pair<const char*, std::function<VGHandle(const Objects&)>> notPaths[] = {
      {"an_image", [](const Objects& o) { return o.image; }},
      {"a_paint", [](const Objects& o) { return o.paint; }},
      {"a_mask_layer", [](const Objects& o) { return o.layer; }},
      {"a_font", [](const Objects& o) { return o.font; }},
      {"a_destroyed_path", [](const Objects& o) { return o.destroyedPath; }},
      {"a_destroyed_path_a_glyph_holds", [](const Objects& o) { return o.heldPath; }},
      {"unknown", [](const Objects&) { return VGHandle{0x5EEDF00Du}; }},
  };
  for (const auto& [kindName, handle] : notPaths) {
    add(std::string("SetPath_path_is_") + kindName, Entry::kSetPath, VG_BAD_HANDLE_ERROR,
        [handle](Args& a, Objects& o) { a.object = handle(o); });
    add(std::string("SetPath_path_is_") + kindName + "_before_a_null_origin", Entry::kSetPath, VG_BAD_HANDLE_ERROR,
        [handle](Args& a, Objects& o) {
          a.object = handle(o);
          a.origin = nullptr;
        });
  }
  const std::pair<const char*, std::function<VGHandle(const Objects&)>> notImages[] = {
      {"a_path", [](const Objects& o) { return o.path; }},
      {"a_paint", [](const Objects& o) { return o.paint; }},
      {"a_mask_layer", [](const Objects& o) { return o.layer; }},
      {"a_font", [](const Objects& o) { return o.font; }},
      {"a_destroyed_image", [](const Objects& o) { return o.destroyedImage; }},
      {"a_destroyed_image_a_glyph_holds", [](const Objects& o) { return o.heldImage; }},
  };
  for (const auto& [kindName, handle] : notImages) {
    add(std::string("SetImage_image_is_") + kindName, Entry::kSetImage, VG_BAD_HANDLE_ERROR,
        [handle](Args& a, Objects& o) { a.object = handle(o); });
    add(std::string("SetImage_image_is_") + kindName + "_before_a_misaligned_escapement", Entry::kSetImage,
        VG_BAD_HANDLE_ERROR, [handle](Args& a, Objects& o) {
          a.object = handle(o);
          a.escapement = o.misalignedFloats();
        });
  }
  // The arrays of both setters, for a new glyph and for the held one.
  const std::pair<const char*, Change> badArrays[] = {
      {"null_origin", [](Args& a, Objects&) { a.origin = nullptr; }},
      {"null_escapement", [](Args& a, Objects&) { a.escapement = nullptr; }},
      {"misaligned_origin", [](Args& a, Objects& o) { a.origin = o.misalignedFloats(); }},
      {"misaligned_escapement", [](Args& a, Objects& o) { a.escapement = o.misalignedFloats(); }},
  };
  for (const auto& [arrayName, change] : badArrays) {
    for (const auto& [entryName, entry] : {std::pair{"SetPath_", Entry::kSetPath}, {"SetImage_", Entry::kSetImage}}) {
      add(std::string(entryName) + arrayName, entry, VG_ILLEGAL_ARGUMENT_ERROR, change);
      add(std::string(entryName) + arrayName + "_replacing", entry, VG_ILLEGAL_ARGUMENT_ERROR,
          [change](Args& a, Objects& o) {
            change(a, o);
            a.index = kHeld;
          });
    }
    add(std::string("SetPath_font_before_") + arrayName, Entry::kSetPath, VG_BAD_HANDLE_ERROR,
        [change, badFont](Args& a, Objects& o) {
          change(a, o);
          badFont(a, o);
        });
  }
  // An image bound as the surface: after the handles and the arrays.
  add("SetImage_bound_image", Entry::kSetImage, VG_IMAGE_IN_USE_ERROR, [](Args& a, Objects& o) {
    a.object = o.bound;
    a.bindImage = true;
  });
  add("SetImage_bound_image_replacing", Entry::kSetImage, VG_IMAGE_IN_USE_ERROR, [](Args& a, Objects& o) {
    a.object = o.bound;
    a.index = kHeld;
    a.bindImage = true;
  });
  add("SetImage_null_origin_before_bound_image", Entry::kSetImage, VG_ILLEGAL_ARGUMENT_ERROR, [](Args& a, Objects& o) {
    a.object = o.bound;
    a.bindImage = true;
    a.origin = nullptr;
  });
  add("SetImage_misaligned_escapement_before_bound_image", Entry::kSetImage, VG_ILLEGAL_ARGUMENT_ERROR,
      [](Args& a, Objects& o) {
        a.object = o.bound;
        a.bindImage = true;
        a.escapement = o.misalignedFloats();
      });
  add("SetImage_font_before_bound_image", Entry::kSetImage, VG_BAD_HANDLE_ERROR, [badFont](Args& a, Objects& o) {
    a.object = o.bound;
    a.bindImage = true;
    badFont(a, o);
  });
  // A bound image is still a valid image to every other check: a path
  // glyph is still set with it bound (not an error), so no row for it.

  add("Clear_missing_glyph", Entry::kClear, VG_ILLEGAL_ARGUMENT_ERROR, [](Args& a, Objects&) { a.index = kAbsent; });
  add("Clear_missing_top_glyph", Entry::kClear, VG_ILLEGAL_ARGUMENT_ERROR,
      [](Args& a, Objects&) { a.index = 0xFFFFFFFFu; });

  for (VGbitfield modes : {4u, 7u, 0x80000001u, 0xFFFFFFFFu}) {
    const std::string suffix = "paint_modes_" + std::to_string(modes);
    for (const auto& [entryName, entry] : {std::pair{"Draw_", Entry::kDraw}, {"DrawMany_", Entry::kDrawMany}})
      add(entryName + suffix, entry, VG_ILLEGAL_ARGUMENT_ERROR, [modes](Args& a, Objects&) { a.paintModes = modes; });
  }
  add("Draw_font_before_paint_modes", Entry::kDraw, VG_BAD_HANDLE_ERROR, [badFont](Args& a, Objects& o) {
    a.paintModes = 4;
    badFont(a, o);
  });
  add("Draw_missing_glyph", Entry::kDraw, VG_ILLEGAL_ARGUMENT_ERROR, [](Args& a, Objects&) { a.index = kAbsent; });
  add("Draw_missing_glyph_without_paint_modes", Entry::kDraw, VG_ILLEGAL_ARGUMENT_ERROR, [](Args& a, Objects&) {
    a.index = kAbsent;
    a.paintModes = 0;
  });

  const std::pair<const char*, Change> badManyArgs[] = {
      {"count_0", [](Args& a, Objects&) { a.count = 0; }},
      {"count_negative", [](Args& a, Objects&) { a.count = -1; }},
      {"count_most_negative", [](Args& a, Objects&) { a.count = INT_MIN; }},
      {"null_indices", [](Args& a, Objects&) { a.indices = nullptr; }},
      {"misaligned_indices", [](Args& a, Objects& o) { a.indices = o.misalignedIndices(); }},
      {"misaligned_x_adjustments", [](Args& a, Objects& o) { a.adjustmentsX = o.misalignedFloats(); }},
      {"misaligned_y_adjustments", [](Args& a, Objects& o) { a.adjustmentsY = o.misalignedFloats(); }},
      {"missing_glyph_among_held_ones", [](Args&, Objects& o) { o.indices[1] = kAbsent; }},
  };
  for (const auto& [argName, change] : badManyArgs) {
    add(std::string("DrawMany_") + argName, Entry::kDrawMany, VG_ILLEGAL_ARGUMENT_ERROR, change);
    add(std::string("DrawMany_font_before_") + argName, Entry::kDrawMany, VG_BAD_HANDLE_ERROR,
        [change, badFont](Args& a, Objects& o) {
          change(a, o);
          badFont(a, o);
        });
  }
  return rows;
}

class FontErrorTest : public RowTest<ErrorRow, FontContextTest> {};

// Each refused call records its error, draws nothing, moves no glyph
// origin and leaves the font (its count, the held glyph and its drawing)
// and every object's references as they were.
ROW_TEST(FontErrorTest, RefusedCallsChangeNothing) {
  const ErrorRow& row = GetParam();
  Objects o;
  ASSERT_NE(o.boundSurface, nullptr);
  for (VGHandle gone : {o.destroyedFont, o.destroyedPath, o.destroyedImage})
    ASSERT_EQ(namespaceLookup(ctx(), gone), nullptr) << "a later object took a destroyed handle";
  VGPaint red = colorPaint(kRed);
  vgSetPaint(red, VG_FILL_PATH);
  setPathGlyph(o.font, kHeld, o.path, 1, 1, 10, 0);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u32> reference = drawnAlone(o.font, kHeld, 3, 4);
  // The rectangle (2, 2)-(6, 5) less the glyph origin (1, 1) at (3, 4).
  ASSERT_EQ(countWords(reference, kOpaqueRed), 12);
  ASSERT_EQ(reference[5 * kSize + 4], kOpaqueRed);

  Args a = validArgs(row.entry, o);
  row.change(a, o);
  const std::vector<VGHandle> watched = {o.path,  o.otherPath, o.image,    o.bound,
                                         o.paint, o.layer,     o.heldPath, o.heldImage};
  std::vector<i32> references;
  for (VGHandle h : watched) references.push_back(objectReferences(h));
  setGlyphOrigin(3, 4);
  vgClear(0, 0, kSize, kSize);
  const std::vector<u32> blank = surfaceWords();

  if (a.bindImage) {
    ASSERT_EQ(vgPrivMakeCurrentZN(context_, o.boundSurface), VG_TRUE);
  }
  const VGFont made = callEntry(row.entry, a);
  if (a.bindImage) bindMemory();
  EXPECT_EQ(vgGetError(), row.error);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(made, VG_INVALID_HANDLE);
  if (made != VG_INVALID_HANDLE) vgDestroyFont(made);

  EXPECT_EQ(surfaceWords(), blank) << "a refused call drew";
  const GlyphOrigin after = glyphOrigin();
  EXPECT_EQ(after.x, 3.0f);
  EXPECT_EQ(after.y, 4.0f);
  EXPECT_EQ(glyphCount(o.font), 1);
  EXPECT_TRUE(hasGlyph(o.font, kHeld));
  EXPECT_FALSE(hasGlyph(o.font, kAbsent));
  EXPECT_EQ(drawnAlone(o.font, kHeld, 3, 4), reference) << "the held glyph changed";
  for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(objectReferences(watched[i]), references[i]) << i;
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  o.release();
  vgDestroyPaint(red);
}

INSTANTIATE_ROWS(FontEntries, FontErrorTest, errorRows());

// ---------------------------------------------------------------------------
// The glyph-count parameter and calls without a context

// VG_FONT_NUM_GLYPHS counts the glyphs set and not cleared, whatever the
// hint, in every getter form; setting it changes nothing and records
// nothing; parameters of other kinds are refused.
TEST_F(FontContextTest, GlyphCountParameter) {
  const VGFont font = vgCreateFont(0);
  ASSERT_NE(font, VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphCount(font), 0);
  VGPath path = rectPath(0, 0, 2, 2);
  VGImage image = vgCreateImage(VG_A_8, 2, 2, VG_IMAGE_QUALITY_BETTER);
  setPathGlyph(font, 3, path, 0, 0, 1, 0);
  setPathGlyph(font, 1, VG_INVALID_HANDLE, 0, 0, 1, 0);
  setImageGlyph(font, 0xFFFFFFFFu, image, 0, 0, 1, 0);
  setPathGlyph(font, 3, VG_INVALID_HANDLE, 0, 0, 1, 0);  // the same glyph again
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphCount(font), 3);
  EXPECT_EQ(vgGetParameterf(font, VG_FONT_NUM_GLYPHS), 3.0f);
  EXPECT_EQ(vgGetParameterVectorSize(font, VG_FONT_NUM_GLYPHS), 1);
  VGint ivalue = 0;
  VGfloat fvalue = 0;
  vgGetParameteriv(font, VG_FONT_NUM_GLYPHS, 1, &ivalue);
  vgGetParameterfv(font, VG_FONT_NUM_GLYPHS, 1, &fvalue);
  EXPECT_EQ(ivalue, 3);
  EXPECT_EQ(fvalue, 3.0f);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);

  vgSetParameteri(font, VG_FONT_NUM_GLYPHS, 5);
  vgSetParameterf(font, VG_FONT_NUM_GLYPHS, 5.0f);
  const VGint five = 5;
  vgSetParameteriv(font, VG_FONT_NUM_GLYPHS, 1, &five);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphCount(font), 3);

  EXPECT_EQ(vgGetParameteri(font, VG_PATH_NUM_SEGMENTS), 0);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(vgGetParameterVectorSize(font, VG_FONT_NUM_GLYPHS + 1), 0);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgSetParameteri(font, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);

  vgClearGlyph(font, 3);
  EXPECT_EQ(glyphCount(font), 2);
  EXPECT_EQ(vgGetParameterf(font, VG_FONT_NUM_GLYPHS), 2.0f);
  vgDestroyFont(font);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(path);
  vgDestroyImage(image);
}

// Without a current context vgCreateFont returns no handle and every font
// call does nothing, records nothing and leaves the font and the glyph
// origin.
TEST_F(FontContextTest, WithoutAContextNothingHappens) {
  const VGFont font = vgCreateFont(2);
  VGPath path = rectPath(2, 2, 6, 5);
  VGPaint red = colorPaint(kRed);
  vgSetPaint(red, VG_FILL_PATH);
  setPathGlyph(font, kHeld, path, 1, 1, 10, 0);
  const std::vector<u32> reference = drawnAlone(font, kHeld, 3, 4);
  setGlyphOrigin(3, 4);
  const i32 references = objectReferences(path);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);

  ASSERT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  EXPECT_EQ(vgCreateFont(4), VG_INVALID_HANDLE);
  EXPECT_EQ(vgCreateFont(-1), VG_INVALID_HANDLE);
  setPathGlyph(font, kAbsent, path, 0, 0, 1, 1);
  setPathGlyph(font, kHeld, VG_INVALID_HANDLE, 0, 0, 1, 1);
  vgClearGlyph(font, kHeld);
  vgDrawGlyph(font, kHeld, VG_FILL_PATH, VG_FALSE);
  const VGuint indices[2] = {kHeld, kHeld};
  vgDrawGlyphs(font, 2, indices, nullptr, nullptr, VG_FILL_PATH, VG_FALSE);
  vgDestroyFont(font);
  vgDestroyFont(0);
  bindMemory();

  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(surfaceWords(), std::vector<u32>(kSize * kSize, 0u));
  EXPECT_EQ(glyphOrigin().x, 3.0f);
  EXPECT_EQ(glyphOrigin().y, 4.0f);
  EXPECT_EQ(glyphCount(font), 1);
  EXPECT_FALSE(hasGlyph(font, kAbsent));
  EXPECT_EQ(drawnAlone(font, kHeld, 3, 4), reference);
  EXPECT_EQ(objectReferences(path), references);
  vgDestroyFont(font);
  vgDestroyPath(path);
  vgDestroyPaint(red);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// The glyph index

// 2,000 distinct indexes, half with the top bit set (0 and 0xFFFFFFFF among
// them), set in scattered order, each with an escapement naming it; 1,000
// cleared. Each remaining glyph is found with its own record (drawing it
// without paint modes advances the origin by its escapement), each cleared
// one is missing, the count is exact; set again, the cleared ones are back.
TEST_F(FontContextTest, ThousandsOfScatteredIndexes) {
  constexpr int kGlyphs = 2000;
  std::mt19937 rng(20);
  std::vector<VGuint> indexes = {0u, 0xFFFFFFFFu};
  std::set<VGuint> seen(indexes.begin(), indexes.end());
  while (indexes.size() < kGlyphs) {
    const bool top = indexes.size() % 2 == 1;
    const VGuint v = top ? (static_cast<VGuint>(rng()) | 0x80000000u) : (static_cast<VGuint>(rng()) & 0x7FFFFFFFu);
    if (seen.insert(v).second) indexes.push_back(v);
  }
  std::shuffle(indexes.begin(), indexes.end(), rng);
  const auto topBit = std::count_if(indexes.begin(), indexes.end(), [](VGuint v) { return v >= 0x80000000u; });
  ASSERT_EQ(topBit, kGlyphs / 2);

  const VGFont font = vgCreateFont(16);
  for (int k = 0; k < kGlyphs; ++k) setPathGlyph(font, indexes[k], VG_INVALID_HANDLE, 0, 0, static_cast<float>(k), 1);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphCount(font), kGlyphs);

  // Clear half, in another scattered order, keeping 0 and 0xFFFFFFFF.
  std::vector<int> order(kGlyphs);
  for (int k = 0; k < kGlyphs; ++k) order[k] = k;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<bool> cleared(kGlyphs, false);
  int clearedCount = 0;
  for (int k : order) {
    if (clearedCount == kGlyphs / 2) break;
    if (indexes[k] == 0u || indexes[k] == 0xFFFFFFFFu) continue;
    vgClearGlyph(font, indexes[k]);
    cleared[k] = true;
    ++clearedCount;
  }
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphCount(font), kGlyphs / 2);

  const auto checkAll = [&](float escapementBase, bool clearedPresent) {
    int wrong = 0;
    for (int k = 0; k < kGlyphs; ++k) {
      setGlyphOrigin(0, 0);
      vgDrawGlyph(font, indexes[k], 0, VG_FALSE);
      const VGErrorCode error = vgGetError();
      const GlyphOrigin origin = glyphOrigin();
      const bool present = !cleared[k] || clearedPresent;
      const float expected = present ? static_cast<float>(k) + (cleared[k] ? escapementBase : 0.0f) : 0.0f;
      const bool ok = present ? error == VG_NO_ERROR && origin.x == expected && origin.y == 1.0f
                              : error == VG_ILLEGAL_ARGUMENT_ERROR && origin.x == 0.0f && origin.y == 0.0f;
      if (!ok && ++wrong <= 5)
        ADD_FAILURE() << "glyph " << indexes[k] << (present ? " present" : " cleared") << ": error " << error
                      << ", origin " << origin.x << ", " << origin.y;
    }
    EXPECT_EQ(wrong, 0);
  };
  checkAll(0, false);

  // Every remaining glyph in one call: the escapements add up (exactly,
  // the sum is below 2^24).
  std::vector<VGuint> remaining;
  double sum = 0;
  for (int k = 0; k < kGlyphs; ++k) {
    if (cleared[k]) continue;
    remaining.push_back(indexes[k]);
    sum += k;
  }
  setGlyphOrigin(0, 0);
  vgDrawGlyphs(font, static_cast<VGint>(remaining.size()), remaining.data(), nullptr, nullptr, 0, VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphOrigin().x, static_cast<float>(sum));
  EXPECT_EQ(glyphOrigin().y, static_cast<float>(remaining.size()));

  // The cleared ones set again, with escapements of their own, reuse the
  // cleared slots and leave the others alone.
  for (int k = 0; k < kGlyphs; ++k)
    if (cleared[k]) setPathGlyph(font, indexes[k], VG_INVALID_HANDLE, 0, 0, 5000.0f + static_cast<float>(k), 1);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphCount(font), kGlyphs);
  checkAll(5000, true);
  vgDestroyFont(font);
}

// Index entries name records by block and slot: after clearing glyphs 3
// and then 5, the next two new glyphs take 5's slot and then 3's; records
// never move while the font grows.
TEST_F(FontContextTest, ClearedSlotsAreReusedLastClearedFirst) {
  const VGFont font = vgCreateFont(0);
  VGPath path = rectPath(0, 0, 1, 1);
  for (VGuint i = 1; i <= 6; ++i) setPathGlyph(font, i, VG_INVALID_HANDLE, 0, 0, 1, 0);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  FontObject* record = fontFromHandle(ctx(), font);
  ASSERT_NE(record, nullptr);
  const auto entryOf = [record](VGuint index) {
    i32 found = 0;
    const u32 position = fontGlyphFind(record, index, &found);
    EXPECT_EQ(found, 1) << index;
    return found ? record->index.items[position] : GlyphEntry{0};
  };
  const GlyphEntry three = entryOf(3), five = entryOf(5);
  GlyphRecord* const first = fontGlyphRecord(record, entryOf(1));
  GlyphRecord* const threeRecord = fontGlyphRecord(record, three);
  GlyphRecord* const fiveRecord = fontGlyphRecord(record, five);
  EXPECT_NE(threeRecord, fiveRecord);

  vgClearGlyph(font, 3);
  vgClearGlyph(font, 5);
  setPathGlyph(font, 100, path, 1.5f, 2.5f, 3.5f, 4.5f, VG_TRUE);
  setPathGlyph(font, 101, VG_INVALID_HANDLE, 0, 0, 1, 0);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const GlyphEntry hundred = entryOf(100), hundredOne = entryOf(101);
  EXPECT_EQ(glyphEntryIndex(hundred), 100u);
  EXPECT_EQ(glyphEntryBlock(hundred), glyphEntryBlock(five));
  EXPECT_EQ(glyphEntrySlot(hundred), glyphEntrySlot(five));
  EXPECT_EQ(glyphEntryBlock(hundredOne), glyphEntryBlock(three));
  EXPECT_EQ(glyphEntrySlot(hundredOne), glyphEntrySlot(three));
  EXPECT_EQ(fontGlyphRecord(record, hundred), fiveRecord);
  EXPECT_EQ(fiveRecord->object, static_cast<u32>(path));
  EXPECT_EQ(fiveRecord->originX, 1.5f);
  EXPECT_EQ(fiveRecord->escapementY, 4.5f);
  EXPECT_EQ(fiveRecord->flags, static_cast<u32>(kGlyphIsPath | kGlyphHinted));

  // With no cleared slot left, a new glyph takes the next fresh slot; many
  // more fill new blocks without moving any record.
  setPathGlyph(font, 102, VG_INVALID_HANDLE, 0, 0, 1, 0);
  const GlyphEntry fresh = entryOf(102);
  EXPECT_EQ(glyphEntryBlock(fresh), 0u);
  EXPECT_EQ(glyphEntrySlot(fresh), 6u);
  for (VGuint i = 200; i < 300; ++i) setPathGlyph(font, i, VG_INVALID_HANDLE, 0, 0, 1, 0);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(fontGlyphRecord(record, entryOf(1)), first);
  EXPECT_EQ(fontGlyphRecord(record, entryOf(100)), fiveRecord);
  EXPECT_EQ(glyphEntryBlock(entryOf(299)), 3u) << "7 slots in block 0, then 100 more";
  i32 found = 1;
  EXPECT_EQ(fontGlyphFind(record, 0xFFFFFFFFu, &found), record->index.count);
  EXPECT_EQ(found, 0);
  vgDestroyFont(font);
  vgDestroyPath(path);
}

// ---------------------------------------------------------------------------
// References

// Ways a glyph lets go of its path.
struct ReleaseRow {
  const char* name;
  std::function<void(VGFont font, VGPath other, VGImage image)> release;
};

const ReleaseRow kReleaseRows[] = {
    {"ReplacedByAnotherPath", [](VGFont f, VGPath other, VGImage) { setPathGlyph(f, kHeld, other, 0, 0, 0, 0); }},
    {"ReplacedByNoPath", [](VGFont f, VGPath, VGImage) { setPathGlyph(f, kHeld, VG_INVALID_HANDLE, 0, 0, 0, 0); }},
    {"ReplacedByAnImage", [](VGFont f, VGPath, VGImage image) { setImageGlyph(f, kHeld, image, 0, 0, 0, 0); }},
    {"Cleared", [](VGFont f, VGPath, VGImage) { vgClearGlyph(f, kHeld); }},
    {"FontDestroyed", [](VGFont f, VGPath, VGImage) { vgDestroyFont(f); }},
};

class GlyphPathReferenceTest : public RowTest<ReleaseRow, FontContextTest> {};

// A path set on a glyph twice holds one reference more than before; with
// its handle destroyed the glyph still draws it; each way of letting the
// glyph go gives exactly that reference back (freeing a destroyed path).
ROW_TEST(GlyphPathReferenceTest, APathLivesWhileAGlyphHoldsIt) {
  VGPaint red = colorPaint(kRed);
  vgSetPaint(red, VG_FILL_PATH);
  for (bool destroyHandle : {false, true}) {
    SCOPED_TRACE(destroyHandle ? "handle destroyed" : "handle kept");
    const VGFont font = vgCreateFont(1);
    VGPath path = rectPath(2, 2, 6, 5);
    VGPath other = rectPath(0, 0, 1, 1);
    VGImage image = vgCreateImage(VG_A_8, 2, 2, VG_IMAGE_QUALITY_BETTER);
    const i32 base = objectReferences(path);
    setPathGlyph(font, kHeld, path, 1, 1, 10, 0);
    setPathGlyph(font, kHeld, path, 1, 1, 10, 0);
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(objectReferences(path), base + 1);
    const std::vector<u32> reference = drawnAlone(font, kHeld, 3, 4);
    EXPECT_EQ(countWords(reference, kOpaqueRed), 12);
    if (destroyHandle) {
      vgDestroyPath(path);
      EXPECT_EQ(objectReferences(path), base) << "the glyph's reference keeps the record";
      EXPECT_EQ(drawnAlone(font, kHeld, 3, 4), reference) << "the glyph no longer draws its path";
    }
    GetParam().release(font, other, image);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    if (destroyHandle) {
      EXPECT_EQ(namespaceLookup(ctx(), path), nullptr) << "the path outlived its last holder";
    } else {
      EXPECT_EQ(objectReferences(path), base);
      EXPECT_NE(vgGetPathCapabilities(path), 0);
      vgDestroyPath(path);
    }
    vgDestroyFont(font);
    vgGetError();  // the font is gone already in one row
    vgDestroyPath(other);
    vgDestroyImage(image);
  }
  vgDestroyPaint(red);
}

INSTANTIATE_ROWS(GlyphReleases, GlyphPathReferenceTest, kReleaseRows);

// An image glyph (a root, or a child whose root's handle is gone too)
// draws after the application destroyed its handles; while a glyph holds
// an image, no surface can be made from it; the glyph's release frees it.
TEST_F(FontContextTest, AnImageLivesWhileAGlyphHoldsIt) {
  std::mt19937 rng(5);
  std::vector<u32> words(6 * 5);
  for (u32& w : words) w = 0xFF000000u | (static_cast<u32>(rng()) & 0xFFFFFFu);
  const VGImage image = rgbaImageOf(6, 5, words, VG_sARGB_8888_PRE);
  const VGImage child = vgChildImage(image, 2, 1, 3, 3);
  const VGFont font = vgCreateFont(2);
  setImageGlyph(font, 1, image, 0, 0, 0, 0);
  setImageGlyph(font, 2, child, 0, 0, 0, 0);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);

  const std::vector<u32> whole = drawnAlone(font, 1, 4, 3);
  const std::vector<u32> window = drawnAlone(font, 2, 4, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(whole[(3 + y) * kSize + 4 + x], words[y * 6 + x]) << x << ", " << y;
      if (x < 3 && y < 3) {
        EXPECT_EQ(window[(3 + y) * kSize + 4 + x], words[(1 + y) * 6 + 2 + x]) << x << ", " << y;
      }
    }
  EXPECT_EQ(countWords(whole, 0u), kSize * kSize - 30);
  EXPECT_EQ(countWords(window, 0u), kSize * kSize - 9);

  vgDestroyImage(child);
  vgClearGlyph(font, 1);
  vgDestroyImage(image);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_NE(namespaceLookup(ctx(), child), nullptr);
  EXPECT_NE(namespaceLookup(ctx(), image), nullptr) << "the child glyph holds the root";
  EXPECT_EQ(drawnAlone(font, 2, 4, 3), window);
  vgClearGlyph(font, 2);
  EXPECT_EQ(namespaceLookup(ctx(), child), nullptr);
  EXPECT_EQ(namespaceLookup(ctx(), image), nullptr);

  // A live image is free to back a surface again once no glyph holds it.
  const VGImage kept = vgCreateImage(VG_sARGB_8888_PRE, 4, 4, VG_IMAGE_QUALITY_BETTER);
  setImageGlyph(font, 3, kept, 0, 0, 0, 0);
  EXPECT_EQ(vgPrivSurfaceCreateFromImageZN(kept, VG_FALSE), nullptr);
  vgClearGlyph(font, 3);
  ZNSurface* surface = vgPrivSurfaceCreateFromImageZN(kept, VG_FALSE);
  EXPECT_NE(surface, nullptr);
  vgPrivSurfaceDestroyZN(surface);
  vgDestroyFont(font);
  vgDestroyImage(kept);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Fonts left alive, holding paths and images whose handles are gone, are
// freed with their namespace (the fixture checks that no block is left).
TEST_F(FontContextTest, LiveFontsGoWithTheirContext) {
  for (int f = 0; f < 3; ++f) {
    const VGFont font = vgCreateFont(f * 40);
    VGPath path = rectPath(0, 0, 2, 2);
    VGImage image = vgCreateImage(VG_sARGB_8888, 3, 3, VG_IMAGE_QUALITY_BETTER);
    for (VGuint i = 0; i < 70; ++i) {
      if (i % 3 == 0) setImageGlyph(font, i * 7, image, 0, 0, 1, 0);
      if (i % 3 != 0) setPathGlyph(font, i * 7, i % 3 == 1 ? path : VG_INVALID_HANDLE, 0, 0, 1, 0);
    }
    vgClearGlyph(font, 7);
    vgDestroyPath(path);
    vgDestroyImage(image);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Running out of memory

// What a run makes.
struct OomWorld {
  VGFont font = VG_INVALID_HANDLE;
  VGFont made = VG_INVALID_HANDLE;
  std::vector<VGPath> paths;
  VGImage image = VG_INVALID_HANDLE;
  std::vector<VGPaint> paints;
};

// What a failed call leaves.
enum class AfterFailure {
  kNoFont,       // no font was made, no block is left
  kUnchanged,    // the font and every object as before the call
  kAsSucceeded,  // as a successful call leaves them (the glyph is cleared all the same)
  kDrawn,        // the font as before; the origin advanced through the failing glyph
};

struct OomRow {
  const char* name;
  std::function<void(OomWorld&)> prepare;  // with memory to spare
  std::function<void(OomWorld&)> call;     // the call whose allocations fail
  AfterFailure after;
  std::vector<float> failedOrigins;  // kDrawn: the origins x a failure may leave
  bool drawRetries = true;           // kDrawn: path glyphs are drawn once more after a failure, images never
};

void PrintTo(const OomRow& row, std::ostream* os) { *os << row.name; }

// Paints until the handle table is full, so that the next handle needs it
// to grow.
void fillHandleTable(OomWorld& w) {
  const ObjectNamespace* ns = ctx()->objectNamespace;
  while (ns->freeHandles.count > 0 || ns->handleTable.count < ns->handleTable.capacity)
    w.paints.push_back(vgCreatePaint());
}

// A font with glyphs 0 .. count - 1 (path 0) and a path for the call.
std::function<void(OomWorld&)> fontWith(VGint hint, VGuint count) {
  return [hint, count](OomWorld& w) {
    w.font = vgCreateFont(hint);
    for (VGuint i = 0; i < count; ++i) setPathGlyph(w.font, i, VG_INVALID_HANDLE, 0, 0, 1, 0);
    w.paths.push_back(rectPath(1, 1, 3, 3));
    w.image = vgCreateImage(VG_sARGB_8888, 3, 3, VG_IMAGE_QUALITY_BETTER);
  };
}

// A font whose last block has handed out all its slots while its index
// has room: the next new glyph needs a new block (and room for its
// pointer).
void fontWithAFullBlock(OomWorld& w) {
  fontWith(256, 32)(w);
  const FontObject* f = fontFromHandle(ctx(), w.font);
  EXPECT_EQ(f->blocks.items[f->blocks.count - 1]->used, kGlyphBlockSlots);
  EXPECT_LT(f->index.count, f->index.capacity);
}

// A font whose index is full while its last block has room.
void fontWithAFullIndex(OomWorld& w) {
  fontWith(1, 1)(w);
  const FontObject* f = fontFromHandle(ctx(), w.font);
  for (VGuint i = 1; f->index.count < f->index.capacity && i < 31; ++i)
    setPathGlyph(w.font, i, VG_INVALID_HANDLE, 0, 0, 1, 0);
  EXPECT_EQ(f->index.count, f->index.capacity);
  EXPECT_LT(f->blocks.items[f->blocks.count - 1]->used, kGlyphBlockSlots);
}

// A font whose free-slot list is full: the next clear must grow it.
void fontWithAFullFreeList(OomWorld& w) {
  fontWith(0, 200)(w);
  setPathGlyph(w.font, 150, w.paths[0], 0, 0, 1, 0);
  const FontObject* f = fontFromHandle(ctx(), w.font);
  for (VGuint next = 0; next < 150; ++next) {
    vgClearGlyph(w.font, next);
    if (f->freeSlots.count == f->freeSlots.capacity) break;
  }
  EXPECT_EQ(f->freeSlots.count, f->freeSlots.capacity);
}

// Curved outlines, whose flattening and stroking allocate on a first draw.
VGPath curvedPath(float x, float y, float size) {
  const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH};
  const VGfloat values[] = {x,        y, x,        y + size,        x + size,        y + size,
                            x + size, y, x + size, y - size * 0.5f, x + size * 0.3f, y - size * 0.2f,
                            x,        y};
  return pathOf(std::vector<VGubyte>(std::begin(commands), std::end(commands)),
                std::vector<VGfloat>(std::begin(values), std::end(values)));
}
void fontOfCurves(OomWorld& w) {
  w.font = vgCreateFont(4);
  for (int i = 0; i < 3; ++i) {
    w.paths.push_back(curvedPath(1.0f + 4.0f * i, 6, 3.5f + i));
    setPathGlyph(w.font, static_cast<VGuint>(i), w.paths.back(), 0, 0, 2, 0);
  }
  vgSetf(VG_STROKE_LINE_WIDTH, 1.5f);
  const VGfloat dashes[] = {1.0f, 0.5f};
  vgSetfv(VG_STROKE_DASH_PATTERN, 2, dashes);
  setGlyphOrigin(0, 0);
}

// An image glyph under a sheared glyph matrix, drawn masked and scissored:
// the image draw's own allocations.
void fontOfAnImage(OomWorld& w) {
  w.font = vgCreateFont(1);
  w.image = vgCreateImage(VG_sARGB_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  const std::vector<u32> texels(64, 0xFFFF8040u);
  vgImageSubData(w.image, texels.data(), 8 * 4, VG_sARGB_8888, 0, 0, 8, 8);
  setImageGlyph(w.font, 0, w.image, 0, 0, 9, 0);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_GLYPH_USER_TO_SURFACE);
  vgShear(0.3f, 0.0f);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, kSize, kSize);
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 4, kSize);
  vgSeti(VG_MASKING, VG_TRUE);
  vgSeti(VG_SCISSORING, VG_TRUE);
  const VGint rect[4] = {0, 0, 12, 12};
  vgSetiv(VG_SCISSOR_RECTS, 4, rect);
  setGlyphOrigin(1, 1);
}

const OomRow kOomRows[] = {
    {"Create", [](OomWorld&) {}, [](OomWorld& w) { w.made = vgCreateFont(10); }, AfterFailure::kNoFont, {}},
    {"CreateWithoutHint", [](OomWorld&) {}, [](OomWorld& w) { w.made = vgCreateFont(0); }, AfterFailure::kNoFont, {}},
    {"CreateGrowingTheHandleTable",
     fillHandleTable,
     [](OomWorld& w) { w.made = vgCreateFont(3); },
     AfterFailure::kNoFont,
     {}},
    {"SetPathNeedingABlock",
     fontWithAFullBlock,
     [](OomWorld& w) { setPathGlyph(w.font, 1000, w.paths[0], 0, 0, 1, 0); },
     AfterFailure::kUnchanged,
     {}},
    {"SetPathGrowingTheIndex",
     fontWithAFullIndex,
     [](OomWorld& w) { setPathGlyph(w.font, 1000, w.paths[0], 0, 0, 1, 0); },
     AfterFailure::kUnchanged,
     {}},
    {"SetImageNeedingABlock",
     fontWithAFullBlock,
     [](OomWorld& w) { setImageGlyph(w.font, 0xFFFFFFFFu, w.image, 0, 0, 1, 0); },
     AfterFailure::kUnchanged,
     {}},
    {"SetImageGrowingTheIndex",
     fontWithAFullIndex,
     [](OomWorld& w) { setImageGlyph(w.font, 0xFFFFFFFFu, w.image, 0, 0, 1, 0); },
     AfterFailure::kUnchanged,
     {}},
    {"ClearGrowingTheFreeList",
     fontWithAFullFreeList,
     [](OomWorld& w) { vgClearGlyph(w.font, 150); },
     AfterFailure::kAsSucceeded,
     {}},
    {"DrawGlyph",
     fontOfCurves,
     [](OomWorld& w) { vgDrawGlyph(w.font, 1, VG_FILL_PATH | VG_STROKE_PATH, VG_FALSE); },
     AfterFailure::kDrawn,
     {2.0f}},
    {"DrawGlyphs",
     fontOfCurves,
     [](OomWorld& w) {
       const VGuint indices[3] = {0, 1, 2};
       const VGfloat adjustments[3] = {1, 1, 1};
       vgDrawGlyphs(w.font, 3, indices, adjustments, nullptr, VG_FILL_PATH | VG_STROKE_PATH, VG_FALSE);
     },
     AfterFailure::kDrawn,
     {3.0f, 6.0f, 9.0f}},
    {"DrawImageGlyphMaskedAndScissored",
     fontOfAnImage,
     [](OomWorld& w) {
       vgDrawGlyph(w.font, 0, VG_FILL_PATH, VG_FALSE);
       // Back to plain drawing for the checks that follow (none of this
       // allocates).
       vgSeti(VG_MASKING, VG_FALSE);
       vgSeti(VG_SCISSORING, VG_FALSE);
       vgSeti(VG_MATRIX_MODE, VG_MATRIX_GLYPH_USER_TO_SURFACE);
       vgLoadIdentity();
       vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
     },
     AfterFailure::kDrawn,
     {10.0f},
     false},
};

// What the font and the objects show: the count, which of the glyphs the
// rows name are present, and the references of the paths and the image.
std::vector<i64> observeFont(const OomWorld& w) {
  std::vector<i64> out;
  for (VGFont font : {w.font, w.made}) {
    if (font == VG_INVALID_HANDLE) continue;
    out.push_back(glyphCount(font));
    for (VGuint index : {0u, 1u, 31u, 150u, 1000u, 0xFFFFFFFFu}) out.push_back(hasGlyph(font, index));
  }
  for (VGPath path : w.paths) out.push_back(objectReferences(path));
  if (w.image != VG_INVALID_HANDLE) out.push_back(objectReferences(w.image));
  out.push_back(vgGetError());
  return out;
}

class FontOomTest : public RowTest<OomRow, FontContextTest> {
 protected:
  // One run in a fresh context: prepare, fail allocation n (and count - 1
  // more, or all later ones for -1), check what the call left, show that
  // the font works, tear down. Returns whether allocation n was reached.
  bool run(long n, long count, const std::vector<i64>& clean, const std::vector<u32>& cleanPixels, float cleanX,
           int* reported) {
    const OomRow& row = GetParam();
    ZNContext* context = vgPrivContextCreateZN(nullptr);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(vgPrivMakeCurrentZN(context, memory_), VG_TRUE);
    vgClear(0, 0, kSize, kSize);
    OomWorld w;
    row.prepare(w);
    contextCompact(ctx(), kCompactRecovery);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<i64> before = observeFont(w);
    const float beforeX = glyphOrigin().x;
    const long blocks = memLiveBlocks();
    const long attempts = memAllocationCount();
    memFailAfter(n, count);
    row.call(w);
    const bool reached = memAllocationCount() - attempts > n;
    memFailNever();
    const VGErrorCode error = vgGetError();
    const float afterX = glyphOrigin().x;
    const std::string where = "failure at allocation " + std::to_string(n);
    if (error == VG_NO_ERROR) {
      EXPECT_EQ(observeFont(w), clean) << where;
      EXPECT_EQ(afterX, cleanX) << where;
      if (row.after == AfterFailure::kDrawn) {
        EXPECT_EQ(surfaceWords(), cleanPixels) << where;
      }
    } else {
      EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << where;
      ++*reported;
      switch (row.after) {
        case AfterFailure::kNoFont:
          EXPECT_EQ(w.made, VG_INVALID_HANDLE) << where;
          EXPECT_EQ(memLiveBlocks(), blocks) << where;
          break;
        case AfterFailure::kUnchanged:
          EXPECT_EQ(observeFont(w), before) << where;
          EXPECT_EQ(afterX, beforeX) << where;
          break;
        case AfterFailure::kAsSucceeded:
          EXPECT_EQ(observeFont(w), clean) << where;
          break;
        case AfterFailure::kDrawn:
          EXPECT_EQ(observeFont(w), before) << where;
          EXPECT_NE(std::find(row.failedOrigins.begin(), row.failedOrigins.end(), afterX), row.failedOrigins.end())
              << where << ": origin " << afterX;
          break;
      }
    }
    // The font works afterwards: a new glyph, a draw, the count.
    const VGFont font = w.font != VG_INVALID_HANDLE ? w.font : w.made;
    if (font != VG_INVALID_HANDLE) {
      const VGint glyphs = glyphCount(font);
      VGPath path = rectPath(0, 0, 2, 2);
      setPathGlyph(font, 5000, path, 0, 0, 1, 0);
      vgDestroyPath(path);
      EXPECT_EQ(glyphCount(font), glyphs + 1) << where;
      EXPECT_EQ(drawnAlone(font, 5000, 3, 3)[3 * kSize + 3] >> 24, 255u) << where;
      EXPECT_EQ(vgGetError(), VG_NO_ERROR) << where;
    }
    vgDestroyFont(w.font);
    vgDestroyFont(w.made);
    for (VGPath path : w.paths) vgDestroyPath(path);
    vgDestroyImage(w.image);
    for (VGPaint paint : w.paints) vgDestroyPaint(paint);
    vgGetError();
    bindMemory();
    vgPrivContextDestroyZN(context);
    return reached;
  }

  void cleanRun(std::vector<i64>* observed, std::vector<u32>* pixels, float* x) {
    ZNContext* context = vgPrivContextCreateZN(nullptr);
    ASSERT_EQ(vgPrivMakeCurrentZN(context, memory_), VG_TRUE);
    vgClear(0, 0, kSize, kSize);
    OomWorld w;
    GetParam().prepare(w);
    GetParam().call(w);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    *observed = observeFont(w);
    *pixels = surfaceWords();
    *x = glyphOrigin().x;
    vgDestroyFont(w.font);
    vgDestroyFont(w.made);
    for (VGPath path : w.paths) vgDestroyPath(path);
    vgDestroyImage(w.image);
    for (VGPaint paint : w.paints) vgDestroyPaint(paint);
    bindMemory();
    vgPrivContextDestroyZN(context);
  }
};

// Each allocation of the call failing alone (a retry may recover it) and
// with every later one: the call succeeds as an undisturbed run does, or
// records VG_OUT_OF_MEMORY_ERROR and leaves the state the row states; the
// font works afterwards and no block is left once the context is gone.
ROW_TEST(FontOomTest, EachAllocationFailing) {
  std::vector<i64> clean;
  std::vector<u32> cleanPixels;
  float cleanX = 0;
  cleanRun(&clean, &cleanPixels, &cleanX);
  const long baseline = memLiveBlocks();
  if (GetParam().after == AfterFailure::kDrawn) {
    ASSERT_GT(std::count_if(cleanPixels.begin(), cleanPixels.end(), [](u32 p) { return p != 0; }), 20);
  }
  for (long count : {1L, -1L}) {
    int reported = 0;
    long n = 0;
    for (;; ++n) {
      const bool reached = run(n, count, clean, cleanPixels, cleanX, &reported);
      EXPECT_EQ(memLiveBlocks(), baseline) << "failure at allocation " << n;
      if (!reached) break;
      ASSERT_LT(n, 400) << "the call never stops allocating";
    }
    EXPECT_GT(n, 0) << "the call allocates";
    // A new font's storage is allocated once more after compaction, and a
    // path glyph is drawn once more: some single failures are recovered
    // there. Setting and clearing glyphs and drawing image glyphs never
    // retry.
    const bool retries = GetParam().after == AfterFailure::kNoFont ||
                         (GetParam().after == AfterFailure::kDrawn && GetParam().drawRetries);
    if (count < 0 || !retries) {
      EXPECT_EQ(reported, n) << "every failure is reported";
    } else {
      EXPECT_GT(n - reported, 0) << "no single failure was recovered by a retry";
    }
  }
}

INSTANTIATE_ROWS(FontCalls, FontOomTest, kOomRows);

// ---------------------------------------------------------------------------
// Fonts at their limits

// A capacity hint is a hint: the largest ones give working fonts whose
// index reserves no more than a font can hold, and which grow past what
// they reserved at first.
TEST_F(FontContextTest, HugeCapacityHints) {
  VGPath dot = rectPath(0, 0, 1, 1);
  VGPaint red = colorPaint(kRed);
  vgSetPaint(red, VG_FILL_PATH);
  for (VGint hint : {1 << 29, INT_MAX, static_cast<VGint>(kFontMaxGlyphs), static_cast<VGint>(kFontMaxGlyphs) + 1}) {
    SCOPED_TRACE(hint);
    const VGFont font = vgCreateFont(hint);
    ASSERT_NE(font, VG_INVALID_HANDLE);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_LE(fontFromHandle(ctx(), font)->index.capacity, kFontMaxGlyphs);
    // 100 glyphs in scattered order, glyph i on pixel (i % 10, i / 10).
    std::vector<VGuint> indices;
    for (VGuint i = 0; i < 100; ++i) {
      const VGuint index = (i * 7919u) % 100u * 40503u;
      setPathGlyph(font, index, dot, -static_cast<float>(i % 10), -static_cast<float>(i / 10), 0, 0);
      indices.push_back(index);
    }
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(glyphCount(font), 100);
    vgClear(0, 0, kSize, kSize);
    setGlyphOrigin(2, 3);
    vgDrawGlyphs(font, 100, indices.data(), nullptr, nullptr, VG_FILL_PATH, VG_FALSE);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u32> words = surfaceWords();
    EXPECT_EQ(countWords(words, kOpaqueRed), 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(words[(3 + i / 10) * kSize + 2 + i % 10], kOpaqueRed) << i;
    vgDestroyFont(font);
  }
  vgDestroyPath(dot);
  vgDestroyPaint(red);
}

// A font holds 2,097,152 glyphs: one more is refused with
// VG_OUT_OF_MEMORY_ERROR and stays absent; once a glyph is cleared its slot
// takes a new one. No two glyphs share a record: clearing one and
// destroying the font give each path reference back exactly once.
TEST_F(FontContextTest, AFullFont) {
  VGPath path = rectPath(0, 0, 2, 2);
  VGPaint red = colorPaint(kRed);
  vgSetPaint(red, VG_FILL_PATH);
  const VGFont font = vgCreateFont(0);
  const VGfloat none[2] = {0, 0}, step[2] = {1, 0};
  constexpr VGuint kLast = kFontMaxGlyphs - 1;
  const auto holdsPath = [](VGuint i) { return i == 0 || i == 33 || i == kLast; };
  for (VGuint i = 0; i < kFontMaxGlyphs; ++i)
    vgSetGlyphToPath(font, i, holdsPath(i) ? path : VG_INVALID_HANDLE, VG_FALSE, none, holdsPath(i) ? none : step);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  ASSERT_EQ(glyphCount(font), static_cast<VGint>(kFontMaxGlyphs));
  EXPECT_LE(fontFromHandle(ctx(), font)->blocks.count, kFontMaxBlocks);
  EXPECT_EQ(objectReferences(path), 4);

  for (VGuint extra : {kFontMaxGlyphs, 0xFFFFFFFFu}) {
    setPathGlyph(font, extra, path, 0, 0, 5, 5);
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR) << extra;
    EXPECT_FALSE(hasGlyph(font, extra)) << extra;
  }
  EXPECT_EQ(glyphCount(font), static_cast<VGint>(kFontMaxGlyphs));
  EXPECT_EQ(objectReferences(path), 4);
  // The first glyph keeps its own record: its path, no escapement.
  const std::vector<u32> first = drawnAlone(font, 0, 4, 4);
  EXPECT_EQ(countWords(first, kOpaqueRed), 4);
  setGlyphOrigin(0, 0);
  vgDrawGlyph(font, 0, 0, VG_FALSE);
  EXPECT_EQ(glyphOrigin().x, 0.0f);

  vgClearGlyph(font, 1000);
  setPathGlyph(font, kFontMaxGlyphs, path, 0, 0, 5, 5);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(glyphCount(font), static_cast<VGint>(kFontMaxGlyphs));
  EXPECT_EQ(objectReferences(path), 5);
  setGlyphOrigin(0, 0);
  vgDrawGlyph(font, kFontMaxGlyphs, 0, VG_FALSE);
  EXPECT_EQ(glyphOrigin().x, 5.0f);
  vgDrawGlyph(font, 1001, 0, VG_FALSE);
  EXPECT_EQ(glyphOrigin().x, 6.0f);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);

  vgClearGlyph(font, 0);
  EXPECT_EQ(objectReferences(path), 4);
  EXPECT_EQ(drawnAlone(font, kFontMaxGlyphs, 4, 4), first) << "the new glyph lost its path";
  vgClearGlyph(font, kLast);
  EXPECT_EQ(objectReferences(path), 3);
  vgDestroyFont(font);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(objectReferences(path), 1);
  vgDestroyPath(path);
  vgDestroyPaint(red);
}

}  // namespace
