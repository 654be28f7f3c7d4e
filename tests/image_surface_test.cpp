// Drawing surfaces made from images: which images qualify, the surface
// format, binding and unbinding (rows turned over, pixels converted and
// written back), the in-use state, the references a surface holds, and
// running out of memory while making one.
#include <cstring>

#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgsurface.h"
#include "test_support.h"

namespace {

DrawingSurface* asSurface(ZNSurface* s) { return reinterpret_cast<DrawingSurface*>(s); }

constexpr int kWidth = 6;
constexpr int kHeight = 5;

const VGfloat kWhite[] = {1, 1, 1, 1};
const VGfloat kClear[] = {0, 0, 0, 0};
const VGfloat kRed[] = {1, 0, 0, 1};
const VGfloat kGreen[] = {0, 1, 0, 1};

// A context bound to a memory surface of its own, for making images; tests
// bind surfaces made from images in its place and bind the memory surface
// again to unbind them.
class ImageSurfaceTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    context_ = vgPrivContextCreateZN(nullptr);
    memory_ = vgPrivSurfaceCreateZN(16, 16, VG_FALSE, VG_FALSE, VG_FALSE);
    ASSERT_NE(context_, nullptr);
    ASSERT_NE(memory_, nullptr);
    ASSERT_EQ(vgPrivMakeCurrentZN(context_, memory_), VG_TRUE);
  }
  void TearDown() override {
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivSurfaceDestroyZN(memory_);
    vgPrivContextDestroyZN(context_);
    NoLeakTest::TearDown();
  }
  void bind(ZNSurface* surface) { ASSERT_EQ(vgPrivMakeCurrentZN(context_, surface), VG_TRUE); }
  void unbind() { bind(memory_); }
  void clearTo(const VGfloat (&color)[4], int x, int y, int width, int height) {
    vgSetfv(VG_CLEAR_COLOR, 4, color);
    vgClear(x, y, width, height);
  }
  // The current surface read as sARGB_8888 words, row 0 the lowest.
  std::vector<u32> surfaceWords() {
    const int width = vgGetSurfaceWidthZN();
    const int height = vgGetSurfaceHeightZN();
    std::vector<u32> words(static_cast<size_t>(width) * height);
    vgReadPixels(words.data(), width * 4, VG_sARGB_8888, 0, 0, width, height);
    return words;
  }
  ImageObject* record(VGImage image) { return imageFromHandle(ctx(), image); }
  ZNContext* context_ = nullptr;
  ZNSurface* memory_ = nullptr;
};

// The image formats, the surface format each gives (by the colour space and
// premultiplication of the image's format) and whether the surface renders
// on the image's own storage.
struct FormatRow {
  const char* name;
  VGImageFormat format;
  VGint surfaceFormat;
  bool shared;
};

void PrintTo(const FormatRow& row, std::ostream* os) { *os << row.name; }

const FormatRow kFormatRows[] = {
    {"sARGB_8888", VG_sARGB_8888, VG_sARGB_8888, true},
    {"sARGB_8888_PRE", VG_sARGB_8888_PRE, VG_sARGB_8888_PRE, true},
    {"lARGB_8888", VG_lARGB_8888, VG_lARGB_8888, true},
    {"lARGB_8888_PRE", VG_lARGB_8888_PRE, VG_lARGB_8888_PRE, true},
    {"sRGBA_8888", VG_sRGBA_8888, VG_sARGB_8888, false},
    {"sRGBA_8888_PRE", VG_sRGBA_8888_PRE, VG_sARGB_8888_PRE, false},
    {"lBGRA_8888", VG_lBGRA_8888, VG_lARGB_8888, false},
    {"lABGR_8888_PRE", VG_lABGR_8888_PRE, VG_lARGB_8888_PRE, false},
    {"sXRGB_8888", VG_sXRGB_8888, VG_sARGB_8888, false},
    {"sRGB_565", VG_sRGB_565, VG_sARGB_8888, false},
    {"sRGBA_4444", VG_sRGBA_4444, VG_sARGB_8888, false},
    {"sL_8", VG_sL_8, VG_sARGB_8888, false},
    {"lL_8", VG_lL_8, VG_lARGB_8888, false},
    {"A_8", VG_A_8, VG_sARGB_8888, false},
    {"BW_1", VG_BW_1, VG_lARGB_8888, false},
    {"A_4", VG_A_4, VG_sARGB_8888, false},
};

class ImageFormatTest : public RowTest<FormatRow, ImageSurfaceTest> {};

ROW_TEST(ImageFormatTest, SurfaceFormatFollowsTheImage) {
  const FormatRow& row = GetParam();
  VGImage image = vgCreateImage(row.format, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  ASSERT_NE(image, VG_INVALID_HANDLE);
  ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_TRUE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(vgPrivGetSurfaceFormatZN(s), row.surfaceFormat);
  EXPECT_EQ(vgPrivGetSurfaceWidthZN(s), kWidth);
  EXPECT_EQ(vgPrivGetSurfaceHeightZN(s), kHeight);
  EXPECT_EQ(vgPrivGetSurfacePixelsZN(s) == record(image)->texels.pixels, row.shared);
  // The mask opens fully, so masked drawing covers what it fills.
  ASSERT_NE(asSurface(s)->maskPlane, nullptr);
  for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(asSurface(s)->maskPlane[i], 255) << i;
  vgPrivSurfaceDestroyZN(s);
  vgDestroyImage(image);
}

// What the image holds shows on the surface when it is bound, the right way
// up; what is drawn goes back into the image, bottom row first, when it is
// unbound. White and transparent black keep their values in every format.
ROW_TEST(ImageFormatTest, BindingShowsTheImageAndUnbindingWritesTheDrawingBack) {
  const FormatRow& row = GetParam();
  VGImage image = vgCreateImage(row.format, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  VGImage expected = vgCreateImage(row.format, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  // The image: white but for its bottom row and one texel above it.
  vgSetfv(VG_CLEAR_COLOR, 4, kWhite);
  vgClearImage(image, 0, 1, kWidth, kHeight - 1);
  vgSetfv(VG_CLEAR_COLOR, 4, kClear);
  vgClearImage(image, 2, 3, 1, 1);
  const std::vector<u32> imageBefore = readImage(image, VG_sARGB_8888, 0, 0, kWidth, kHeight).words;
  ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
  ASSERT_NE(s, nullptr);
  bind(s);
  EXPECT_EQ(surfaceWords(), imageBefore);
  // Binding the current pair again changes nothing.
  bind(s);
  EXPECT_EQ(surfaceWords(), imageBefore);
  // Drawn: transparent above, white in the bottom row but for its first
  // pixel.
  clearTo(kClear, 0, 0, kWidth, kHeight);
  clearTo(kWhite, 1, 0, kWidth - 1, 1);
  unbind();
  vgSetfv(VG_CLEAR_COLOR, 4, kClear);
  vgClearImage(expected, 0, 0, kWidth, kHeight);
  vgSetfv(VG_CLEAR_COLOR, 4, kWhite);
  vgClearImage(expected, 1, 0, kWidth - 1, 1);
  EXPECT_EQ(readImage(image, VG_sARGB_8888, 0, 0, kWidth, kHeight).words,
            readImage(expected, VG_sARGB_8888, 0, 0, kWidth, kHeight).words);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgPrivSurfaceDestroyZN(s);
  vgDestroyImage(image);
  vgDestroyImage(expected);
}

// Failing each allocation of making the surface in turn: null, and nothing
// kept (no reference on the image, no block); then it succeeds.
ROW_TEST(ImageFormatTest, RunningOutOfMemoryLeavesNothing) {
  const FormatRow& row = GetParam();
  VGImage image = vgCreateImage(row.format, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  const i32 references = record(image)->header.refCount;
  int failed = 0;
  for (long n = 0;; ++n) {
    const long blocks = memLiveBlocks();
    const long start = memAllocationCount();
    memFailAfter(n);
    ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_TRUE);
    memFailNever();
    const bool reached = memAllocationCount() - start > n;
    if (!s) {
      ASSERT_TRUE(reached) << "null without running out of memory";
      EXPECT_EQ(memLiveBlocks(), blocks) << "failing allocation " << n;
      EXPECT_EQ(record(image)->header.refCount, references) << "failing allocation " << n;
      ++failed;
      continue;
    }
    EXPECT_EQ(record(image)->header.refCount, references + 1);
    bind(s);
    clearTo(kRed, 0, 0, kWidth, kHeight);
    unbind();
    vgPrivSurfaceDestroyZN(s);
    EXPECT_EQ(memLiveBlocks(), blocks);
    if (!reached) break;
    ASSERT_LT(n, 50);
  }
  EXPECT_GT(failed, 0);
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Formats, ImageFormatTest, kFormatRows);

// While its surface is current the image refuses the image functions and
// patterns with VG_IMAGE_IN_USE_ERROR, after the checks that come first;
// its parameters still answer. Unbound, it takes them all again.
TEST_F(ImageSurfaceTest, BoundImageIsInUse) {
  VGImage image = vgCreateImage(VG_sRGBA_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  VGImage other = vgCreateImage(VG_sRGBA_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  VGPaint paint = vgCreatePaint();
  ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
  ASSERT_NE(s, nullptr);
  u32 data[kWidth * kHeight] = {};
  bool bound = false;
  struct Row {
    const char* name;
    std::function<void()> call;
    VGErrorCode whileBound;
  } rows[] = {
      {"vgClearImage", [&] { vgClearImage(image, 0, 0, 2, 2); }, VG_IMAGE_IN_USE_ERROR},
      {"vgClearImage_zero_width", [&] { vgClearImage(image, 0, 0, 0, 2); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"vgImageSubData", [&] { vgImageSubData(image, data, kWidth * 4, VG_sRGBA_8888, 0, 0, 2, 2); },
       VG_IMAGE_IN_USE_ERROR},
      {"vgGetImageSubData", [&] { vgGetImageSubData(image, data, kWidth * 4, VG_sRGBA_8888, 0, 0, 2, 2); },
       VG_IMAGE_IN_USE_ERROR},
      {"vgChildImage", [&] { vgDestroyImage(vgChildImage(image, 0, 0, 2, 2)); }, VG_IMAGE_IN_USE_ERROR},
      {"vgGetParent", [&] { EXPECT_EQ(vgGetParent(image), bound ? VG_INVALID_HANDLE : image); }, VG_IMAGE_IN_USE_ERROR},
      {"vgCopyImage_into", [&] { vgCopyImage(image, 0, 0, other, 0, 0, 2, 2, VG_FALSE); }, VG_IMAGE_IN_USE_ERROR},
      {"vgCopyImage_from", [&] { vgCopyImage(other, 0, 0, image, 0, 0, 2, 2, VG_FALSE); }, VG_IMAGE_IN_USE_ERROR},
      {"vgSetPixels", [&] { vgSetPixels(0, 0, image, 0, 0, 2, 2); }, VG_IMAGE_IN_USE_ERROR},
      {"vgSetPixels_zero_width", [&] { vgSetPixels(0, 0, image, 0, 0, 0, 2); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"vgGetPixels", [&] { vgGetPixels(image, 0, 0, 0, 0, 2, 2); }, VG_IMAGE_IN_USE_ERROR},
      {"vgPaintPattern",
       [&] {
         vgPaintPattern(paint, image);
         vgPaintPattern(paint, VG_INVALID_HANDLE);
       },
       VG_IMAGE_IN_USE_ERROR},
      {"parameters",
       [&] {
         EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_WIDTH), kWidth);
         EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_FORMAT), VG_sRGBA_8888);
       },
       VG_NO_ERROR},
  };
  for (bool state : {true, false}) {
    bound = state;
    if (bound) bind(s);
    for (const Row& row : rows) {
      row.call();
      EXPECT_EQ(vgGetError(),
                bound ? row.whileBound : (row.whileBound == VG_IMAGE_IN_USE_ERROR ? VG_NO_ERROR : row.whileBound))
          << row.name << (bound ? " bound" : " unbound");
    }
    if (bound) unbind();
  }
  vgPrivSurfaceDestroyZN(s);
  vgDestroyPaint(paint);
  vgDestroyImage(other);
  vgDestroyImage(image);
}

// Only an image whose storage nothing else uses, no larger than a surface
// can be, becomes a surface.
TEST_F(ImageSurfaceTest, RefusedImages) {
  VGImage parent = vgCreateImage(VG_sARGB_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  VGImage child = vgChildImage(parent, 2, 2, 4, 4);
  VGImage patterned = vgCreateImage(VG_sARGB_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  VGPaint paint = vgCreatePaint();
  vgPaintPattern(paint, patterned);
  VGImage wide = vgCreateImage(VG_sRGBA_8888, 2049, 1, VG_IMAGE_QUALITY_BETTER);
  VGImage high = vgCreateImage(VG_sARGB_8888, 1, 2049, VG_IMAGE_QUALITY_BETTER);
  VGImage largest = vgCreateImage(VG_sARGB_8888, 2048, 2048, VG_IMAGE_QUALITY_BETTER);
  VGImage destroyed = vgCreateImage(VG_sARGB_8888, 8, 8, VG_IMAGE_QUALITY_BETTER);
  vgDestroyImage(destroyed);
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  struct Row {
    const char* name;
    VGHandle handle;
    bool made;
  } rows[] = {
      {"with_a_child", parent, false}, {"a_child", child, false},
      {"a_pattern", patterned, false}, {"2049_wide", wide, false},
      {"2049_high", high, false},      {"destroyed", destroyed, false},
      {"a_path", path, false},         {"no_handle", VG_INVALID_HANDLE, false},
      {"largest", largest, true},
  };
  for (const Row& row : rows) {
    ZNSurface* s = vgPrivSurfaceCreateFromImageZN(row.handle, VG_FALSE);
    EXPECT_EQ(s != nullptr, row.made) << row.name;
    vgPrivSurfaceDestroyZN(s);
  }
  // Without the child and the pattern, both images qualify.
  vgDestroyImage(child);
  vgPaintPattern(paint, VG_INVALID_HANDLE);
  for (VGImage image : {parent, patterned}) {
    ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
    EXPECT_NE(s, nullptr);
    vgPrivSurfaceDestroyZN(s);
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (VGImage image : {parent, patterned, wide, high, largest}) vgDestroyImage(image);
  vgDestroyPaint(paint);
  vgDestroyPath(path);
}

// An image that gains a child (or a pattern use) after its surface was made
// can no longer be bound; the current pair stays.
TEST_F(ImageSurfaceTest, BindingFailsOnceTheStorageIsShared) {
  VGImage image = vgCreateImage(VG_sARGB_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  VGPaint paint = vgCreatePaint();
  ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
  ASSERT_NE(s, nullptr);
  VGImage child = vgChildImage(image, 0, 0, 2, 2);
  EXPECT_EQ(vgPrivMakeCurrentZN(context_, s), VG_FALSE);
  EXPECT_EQ(vgGetSurfacePixelsZN(), vgPrivGetSurfacePixelsZN(memory_));
  vgDestroyImage(child);
  vgPaintPattern(paint, image);
  EXPECT_EQ(vgPrivMakeCurrentZN(context_, s), VG_FALSE);
  vgPaintPattern(paint, VG_INVALID_HANDLE);
  bind(s);
  unbind();
  vgPrivSurfaceDestroyZN(s);
  vgDestroyPaint(paint);
  vgDestroyImage(image);
}

// The surface's pixels belong to the image while it is current: the
// current-surface query gives none, the surface cannot be resized.
TEST_F(ImageSurfaceTest, CurrentImageSurfaceHandsOutNoPixels) {
  for (VGImageFormat format : {VG_sARGB_8888, VG_sRGBA_8888}) {
    VGImage image = vgCreateImage(format, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
    ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
    ASSERT_NE(s, nullptr);
    bind(s);
    EXPECT_EQ(vgGetSurfacePixelsZN(), nullptr);
    EXPECT_NE(vgPrivGetSurfacePixelsZN(s), nullptr);
    EXPECT_EQ(vgGetSurfaceWidthZN(), kWidth);
    EXPECT_EQ(vgResizeSurfaceZN(8, 8), VG_FALSE);
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(vgPrivSurfaceResizeZN(s, 8, 8), VG_FALSE);
    EXPECT_EQ(vgGetSurfaceWidthZN(), kWidth);
    unbind();
    vgPrivSurfaceDestroyZN(s);
    vgDestroyImage(image);
  }
}

// Surfaces keep the owner context they were made under. Contexts A and B
// share; A goes; the surface is made from B's image; C, sharing B, takes
// A's registry slot. Destroying the surface gives B its reference back and
// leaves C alone (B would otherwise never be freed, checked at the end).
TEST_F(ImageSurfaceTest, SurfaceKeepsTheOwnerItWasMadeUnder) {
  vgPrivMakeCurrentZN(nullptr, nullptr);
  vgPrivContextDestroyZN(context_);
  ZNContext* a = vgPrivContextCreateZN(nullptr);
  ZNContext* b = vgPrivContextCreateZN(a);
  ASSERT_NE(b, nullptr);
  context_ = b;
  bind(memory_);
  vgPrivContextDestroyZN(a);
  VGImage image = vgCreateImage(VG_sARGB_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
  ASSERT_NE(s, nullptr);
  ZNContext* c = vgPrivContextCreateZN(b);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(asContext(c)->registrySlot, 0u) << "C should take A's slot";
  vgPrivSurfaceDestroyZN(s);
  // C is alive and works.
  ASSERT_EQ(vgPrivMakeCurrentZN(c, memory_), VG_TRUE);
  EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_WIDTH), kWidth);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyImage(image);
  bind(memory_);
  vgPrivContextDestroyZN(c);
}

// A surface keeps its image's context and namespace alive: the context may
// be destroyed, and another, unshared one may draw into the image.
TEST_F(ImageSurfaceTest, SurfaceOutlivesTheContextOfItsImage) {
  ZNContext* maker = vgPrivContextCreateZN(nullptr);
  ASSERT_EQ(vgPrivMakeCurrentZN(maker, memory_), VG_TRUE);
  VGImage image = vgCreateImage(VG_sRGBA_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_TRUE);
  ASSERT_NE(s, nullptr);
  unbind();
  vgPrivContextDestroyZN(maker);
  bind(s);
  clearTo(kRed, 0, 0, kWidth, kHeight);
  const std::vector<u32> drawn = surfaceWords();
  for (u32 word : drawn) EXPECT_EQ(word, 0xFFFF0000u);
  unbind();
  vgPrivSurfaceDestroyZN(s);
}

// Destroying the image of the current surface is allowed; the surface
// keeps its pixels until it goes.
TEST_F(ImageSurfaceTest, ImageDestroyedWhileBound) {
  for (VGImageFormat format : {VG_sARGB_8888_PRE, VG_sRGB_565}) {
    VGImage image = vgCreateImage(format, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
    ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
    ASSERT_NE(s, nullptr);
    bind(s);
    vgDestroyImage(image);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(vgGetParameteri(image, VG_IMAGE_WIDTH), 0);
    EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
    clearTo(kGreen, 0, 0, kWidth, kHeight);
    for (u32 word : surfaceWords()) EXPECT_EQ(word, 0xFF00FF00u);
    unbind();
    // Bound once more: the destroyed image's pixels are still there.
    bind(s);
    for (u32 word : surfaceWords()) EXPECT_EQ(word, 0xFF00FF00u);
    unbind();
    vgPrivSurfaceDestroyZN(s);
  }
}

// Two surfaces on one image: binding the second while the first is current
// hands the first's drawing to the image before the second takes it, and
// the image stays in use.
TEST_F(ImageSurfaceTest, SecondSurfaceOnOneImageSeesTheFirstsDrawing) {
  for (VGImageFormat format : {VG_sARGB_8888_PRE, VG_sRGBA_8888}) {
    VGImage image = vgCreateImage(format, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
    ZNSurface* first = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
    ZNSurface* second = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    bind(first);
    clearTo(kRed, 0, 0, kWidth, kHeight);
    clearTo(kGreen, 0, 0, 2, 1);
    const std::vector<u32> drawn = surfaceWords();
    bind(second);
    EXPECT_EQ(surfaceWords(), drawn) << format;
    const u32 word = 0;
    vgImageSubData(image, &word, 4, VG_sARGB_8888, 0, 0, 1, 1);
    EXPECT_EQ(vgGetError(), VG_IMAGE_IN_USE_ERROR) << format;
    clearTo(kWhite, 3, 2, 2, 2);
    const std::vector<u32> drawnAgain = surfaceWords();
    unbind();
    EXPECT_EQ(readImage(image, VG_sARGB_8888, 0, 0, kWidth, kHeight).words, drawnAgain) << format;
    vgPrivSurfaceDestroyZN(first);
    vgPrivSurfaceDestroyZN(second);
    vgDestroyImage(image);
  }
}

// Binding forgets what was drawn since the last full clear: the image may
// have changed meanwhile, so the next full clear repaints everything, even
// with the colour of the last one.
TEST_F(ImageSurfaceTest, BindingForgetsTheDirtyRecord) {
  for (VGImageFormat format : {VG_sARGB_8888, VG_sRGBA_8888}) {
    constexpr int kSize = 64;  // large enough for a clear to repaint only the record
    VGImage image = vgCreateImage(format, kSize, kSize, VG_IMAGE_QUALITY_BETTER);
    ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_FALSE);
    ASSERT_NE(s, nullptr);
    bind(s);
    clearTo(kRed, 0, 0, kSize, kSize);
    const std::vector<u32> red = surfaceWords();
    unbind();
    std::vector<u32> other(kSize * kSize, 0xFF0000FFu);
    vgImageSubData(image, other.data(), kSize * 4, VG_sARGB_8888, 0, 0, kSize, kSize);
    bind(s);
    clearTo(kRed, 0, 0, kSize, kSize);
    EXPECT_EQ(surfaceWords(), red) << format;
    unbind();
    EXPECT_EQ(readImage(image, VG_sARGB_8888, 0, 0, kSize, kSize).words, red) << format;
    vgPrivSurfaceDestroyZN(s);
    vgDestroyImage(image);
  }
}

// Masked drawing on a new surface made from an image covers everything it
// fills: the mask starts fully open.
TEST_F(ImageSurfaceTest, MaskedDrawingCoversWhatItFills) {
  VGImage image = vgCreateImage(VG_sRGBA_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  ZNSurface* s = vgPrivSurfaceCreateFromImageZN(image, VG_TRUE);
  ASSERT_NE(s, nullptr);
  bind(s);
  VGPath path = makePolygonPath(Shape{rectangle(0, 0, kWidth, kHeight)});
  vgSeti(VG_MASKING, VG_TRUE);
  vgDrawPath(path, VG_FILL_PATH);
  for (u32 word : surfaceWords()) EXPECT_EQ(word, 0xFF000000u);
  vgSeti(VG_MASKING, VG_FALSE);
  unbind();
  vgDestroyPath(path);
  vgPrivSurfaceDestroyZN(s);
  vgDestroyImage(image);
}

// Tearing the registry down while a surface made from an image is current
// writes it back, gives every reference back and frees everything.
TEST_F(ImageSurfaceTest, TeardownReleasesSurfacesMadeFromImages) {
  VGImage image = vgCreateImage(VG_sRGBA_8888, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  ZNSurface* bound = vgPrivSurfaceCreateFromImageZN(image, VG_TRUE);
  VGImage shared = vgCreateImage(VG_lARGB_8888_PRE, kWidth, kHeight, VG_IMAGE_QUALITY_BETTER);
  ZNSurface* unbound = vgPrivSurfaceCreateFromImageZN(shared, VG_FALSE);
  ASSERT_NE(bound, nullptr);
  ASSERT_NE(unbound, nullptr);
  vgDestroyImage(shared);
  bind(bound);
  registryTeardown();
  EXPECT_EQ(registryGet()->initialised, 0);
  context_ = nullptr;
  memory_ = nullptr;
}

// With no context at all there is no image to make a surface from.
TEST_F(NoLeakTest, SurfaceFromImageWithoutAContext) {
  EXPECT_EQ(vgPrivSurfaceCreateFromImageZN(1, VG_TRUE), nullptr);
  EXPECT_EQ(vgPrivSurfaceCreateFromImageZN(VG_INVALID_HANDLE, VG_FALSE), nullptr);
  EXPECT_EQ(registryGet()->initialised, 0);
}

}  // namespace
