// The surface pixel transfers vgSetPixels, vgWritePixels, vgGetPixels,
// vgReadPixels and vgCopyPixels: argument checks, clipping at any
// coordinates, scissoring, dirty rectangles, odd strides and running out of
// memory. Surface, images and data share one pixel format unless a test says
// otherwise, so every transferred word arrives unchanged and each test can
// predict every pixel from where it came from.
#include <climits>
#include <cstring>

#include "backend/drawing_surface.h"
#include "test_support.h"

namespace {

constexpr int kSurfaceWidth = 16;
constexpr int kSurfaceHeight = 12;
constexpr int kImageWidth = 10;
constexpr int kImageHeight = 8;

// A distinct word for every pixel of the surface and of the image: the low
// bits name the place, the alpha varies.
u32 surfaceWord(int x, int y) { return (static_cast<u32>(x * 37 + y * 11) & 0xFFu) << 24 | u32(x) << 12 | u32(y); }
u32 imageWord(int x, int y) {
  return (static_cast<u32>(x * 13 + y * 7 + 100) & 0xFFu) << 24 | 0x800000u | u32(x) << 8 | u32(y);
}
u32 dataWord(int i, int j) {
  return (static_cast<u32>(i * 5 + j * 3 + 50) & 0xFFu) << 24 | 0x400000u | u32(i) << 8 | u32(j);
}

// A transfer: destination origin, source origin, size.
struct Transfer {
  const char* name;
  int dx, dy, sx, sy, width, height;
};

void PrintTo(const Transfer& t, std::ostream* os) {
  *os << "(" << t.dx << ", " << t.dy << ") <- (" << t.sx << ", " << t.sy << ") " << t.width << "x" << t.height;
}

// The source pixel that a transfer puts on destination pixel (x, y), if any:
// the one at the same place in the rectangles, when it lies on the source.
// Worked out pixel by pixel in 64 bits, apart from any clipping rule.
bool sourceOf(const Transfer& t, i64 x, i64 y, i64 sourceWidth, i64 sourceHeight, i64* sx, i64* sy) {
  const i64 i = x - t.dx;
  const i64 j = y - t.dy;
  if (i < 0 || i >= t.width || j < 0 || j >= t.height) return false;
  *sx = t.sx + i;
  *sy = t.sy + j;
  return *sx >= 0 && *sx < sourceWidth && *sy >= 0 && *sy < sourceHeight;
}

// Rectangles inside, across every edge, far outside, and at coordinates
// whose sums leave the 32-bit range.
const Transfer kClipRows[] = {
    {"inside", 2, 3, 1, 2, 5, 4},
    {"source_left_of_zero", 10, 0, -3, 0, 6, 3},
    {"source_below_zero", 1, 4, 2, -5, 4, 7},
    {"destination_left_and_below", -4, -2, 0, 0, 8, 8},
    {"past_right_and_top", 12, 9, 0, 0, 10, 10},
    {"whole_range_size", 3, 1, 2, 1, INT_MAX, INT_MAX},
    {"destination_at_int_min", INT_MIN, 0, 0, 0, INT_MAX, 4},
    {"destination_just_reaching_zero", INT_MIN + 5, 2, 0, 0, INT_MAX, 3},
    {"source_at_int_min", 3, 2, INT_MIN, 0, INT_MAX, 3},
    {"source_far_left_moves_destination_past_int_max", 100, 0, -2147483600, 0, INT_MAX, 3},
    {"source_far_left_moves_destination_far_right", 5, 0, -2147483000, 0, INT_MAX, 3},
    {"destination_near_int_max", INT_MAX - 2, INT_MAX - 2, 0, 0, INT_MAX, INT_MAX},
    {"source_near_int_max", 0, 0, INT_MAX - 1, INT_MAX - 1, 5, 5},
    {"negative_both_sides", -3, -1, -2, -4, 9, 9},
    {"ends_at_left_edge", -5, 0, 0, 0, 5, 4},
    {"starts_at_right_edge", kSurfaceWidth, 0, 0, 0, 5, 4},
    {"far_off_both", -(1 << 20) + 2, -(1 << 20) + 2, 0, 0, 1 << 20, 1 << 20},
    {"one_pixel", 15, 11, 9, 7, 1, 1},
};

// A current surface of sARGB_8888 words filled with surfaceWord and read in
// device coordinates (y up).
class TransferTest : public NoLeakTest {
 protected:
  void TearDown() override {
    vgDestroyContextZN();
    NoLeakTest::TearDown();
  }
  void init(int width = kSurfaceWidth, int height = kSurfaceHeight, VGboolean premultiplied = VG_FALSE) {
    ASSERT_EQ(vgInitContextZN(width, height, VG_FALSE, premultiplied), VG_TRUE);
    width_ = width;
    height_ = height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at(x, y) = surfaceWord(x, y);
  }
  u32* pixels() const { return static_cast<u32*>(vgGetSurfacePixelsZN()); }
  u32& at(int x, int y) const { return pixels()[static_cast<size_t>(height_ - 1 - y) * width_ + x]; }
  // The surface in device order: index y * width + x.
  std::vector<u32> device() const {
    std::vector<u32> out(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) out[static_cast<size_t>(y) * width_ + x] = at(x, y);
    return out;
  }
  VGImage makeImage() {
    ImageData data = imageData(VG_sARGB_8888, kImageWidth, kImageHeight);
    for (int y = 0; y < kImageHeight; ++y)
      for (int x = 0; x < kImageWidth; ++x) data.setPixel(x, y, imageWord(x, y));
    return imageFromData(data);
  }
  void setScissorRects(const std::vector<VGint>& rects) {
    vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(rects.size()), rects.data());
    vgSeti(VG_SCISSORING, VG_TRUE);
  }
  int width_ = 0;
  int height_ = 0;
};

class ClipTest : public RowTest<Transfer, TransferTest> {};

ROW_TEST(ClipTest, SetPixelsWritesWhatLiesOnBothSides) {
  init();
  const Transfer& t = GetParam();
  VGImage image = makeImage();
  const std::vector<u32> before = device();
  vgSetPixels(t.dx, t.dy, image, t.sx, t.sy, t.width, t.height);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      i64 sx, sy;
      const u32 expected = sourceOf(t, x, y, kImageWidth, kImageHeight, &sx, &sy)
                               ? imageWord(static_cast<int>(sx), static_cast<int>(sy))
                               : before[static_cast<size_t>(y) * width_ + x];
      ASSERT_EQ(at(x, y), expected) << "pixel " << x << ", " << y;
    }
  }
  vgDestroyImage(image);
}

ROW_TEST(ClipTest, GetPixelsFillsWhatLiesOnBothSides) {
  init();
  const Transfer& t = GetParam();
  VGImage image = makeImage();
  vgGetPixels(image, t.dx, t.dy, t.sx, t.sy, t.width, t.height);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u32> got = readImage(image, VG_sARGB_8888, 0, 0, kImageWidth, kImageHeight).words;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      i64 sx, sy;
      const u32 expected = sourceOf(t, x, y, width_, height_, &sx, &sy)
                               ? surfaceWord(static_cast<int>(sx), static_cast<int>(sy))
                               : imageWord(x, y);
      ASSERT_EQ(got[static_cast<size_t>(y) * kImageWidth + x], expected) << "texel " << x << ", " << y;
    }
  }
  vgDestroyImage(image);
}

// Overlapping rectangles copy the source as it was before the copy, with
// scissoring on or off (a rectangle covering the surface).
ROW_TEST(ClipTest, CopyPixelsMovesWhatLiesOnTheSurface) {
  for (bool scissored : {false, true}) {
    init();
    const Transfer& t = GetParam();
    if (scissored) setScissorRects({0, 0, kSurfaceWidth, kSurfaceHeight});
    const std::vector<u32> before = device();
    vgCopyPixels(t.dx, t.dy, t.sx, t.sy, t.width, t.height);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        i64 sx, sy;
        const u32 expected = sourceOf(t, x, y, width_, height_, &sx, &sy)
                                 ? before[static_cast<size_t>(sy) * width_ + static_cast<size_t>(sx)]
                                 : before[static_cast<size_t>(y) * width_ + x];
        ASSERT_EQ(at(x, y), expected) << "pixel " << x << ", " << y << (scissored ? " scissored" : "");
      }
    }
    vgDestroyContextZN();
  }
}

// The data side of vgWritePixels and vgReadPixels: a packed rectangle of
// width x height words, whose pixel (i, j) meets surface pixel (x + i, y + j).
struct DataRect {
  const char* name;
  int x, y, width, height;
};

void PrintTo(const DataRect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ") " << r.width << "x" << r.height;
}

const DataRect kDataRows[] = {
    {"inside", 3, 2, 6, 5},
    {"left_of_zero", -5, 1, 9, 4},
    {"below_zero", 2, -3, 4, 6},
    {"past_right_and_top", 13, 9, 7, 6},
    {"around_the_surface", -2, -3, 21, 18},
    {"left_of_the_surface", -7, 0, 7, 3},
    {"above_the_surface", 0, kSurfaceHeight, 4, 2},
    {"at_int_min", INT_MIN, INT_MIN, 4, 4},
    {"near_int_max", INT_MAX - 3, INT_MAX - 3, 3, 3},
    {"one_pixel", 0, 0, 1, 1},
};

class DataTest : public RowTest<DataRect, TransferTest> {};

ROW_TEST(DataTest, WritePixelsWritesThePartOnTheSurface) {
  init();
  const DataRect& r = GetParam();
  std::vector<u32> data(static_cast<size_t>(r.width) * r.height);
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) data[static_cast<size_t>(j) * r.width + i] = dataWord(i, j);
  const std::vector<u32> before = device();
  vgWritePixels(data.data(), r.width * 4, VG_sARGB_8888, r.x, r.y, r.width, r.height);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const Transfer t{"", r.x, r.y, 0, 0, r.width, r.height};
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      i64 i, j;
      const u32 expected = sourceOf(t, x, y, r.width, r.height, &i, &j)
                               ? dataWord(static_cast<int>(i), static_cast<int>(j))
                               : before[static_cast<size_t>(y) * width_ + x];
      ASSERT_EQ(at(x, y), expected) << "pixel " << x << ", " << y;
    }
  }
}

ROW_TEST(DataTest, ReadPixelsLeavesThePartOffTheSurfaceAlone) {
  init();
  const DataRect& r = GetParam();
  constexpr u32 kUntouched = 0x5EA5EA5Eu;
  std::vector<u32> data(static_cast<size_t>(r.width) * r.height, kUntouched);
  vgReadPixels(data.data(), r.width * 4, VG_sARGB_8888, r.x, r.y, r.width, r.height);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int j = 0; j < r.height; ++j) {
    for (int i = 0; i < r.width; ++i) {
      const i64 x = i64{r.x} + i, y = i64{r.y} + j;
      const bool on = x >= 0 && x < width_ && y >= 0 && y < height_;
      const u32 expected = on ? surfaceWord(static_cast<int>(x), static_cast<int>(y)) : kUntouched;
      ASSERT_EQ(data[static_cast<size_t>(j) * r.width + i], expected) << "data pixel " << i << ", " << j;
    }
  }
}

INSTANTIATE_ROWS(Rectangles, ClipTest, kClipRows);
INSTANTIATE_ROWS(Rectangles, DataTest, kDataRows);

// A source 2000 columns in on a 2048-wide surface leaves 48 columns to copy,
// however wide the request.
TEST_F(TransferTest, CopyFromNearTheRightEdgeOfTheWidestSurface) {
  init(2048, 2);
  const std::vector<u32> before = device();
  vgCopyPixels(0, 0, 2000, 0, INT_MAX, 2);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2048; ++x) {
      const u32 expected = x < 48 ? surfaceWord(2000 + x, y) : before[static_cast<size_t>(y) * 2048 + x];
      ASSERT_EQ(at(x, y), expected) << x << ", " << y;
    }
  }
}

// A write reaching the surface from 2^20 - 2 pixels away reads only the
// corner of its data that lands there, and needs no memory at all: neither
// for premultiplied data nor for data with an X byte, which both convert on
// their way in. The stride 0 repeats one data row.
TEST_F(TransferTest, WriteFromFarAwayNeedsNoMemory) {
  constexpr int kFar = (1 << 20) - 2;
  constexpr int kSize = 1 << 20;
  struct Row {
    const char* name;
    VGImageFormat format;
    u32 word;      // in the data format, the same in every data pixel
    u32 expected;  // on the sARGB_8888_PRE surface
  } rows[] = {
      {"premultiplied", VG_sARGB_8888_PRE, 0x80402010u, 0x80402010u},
      {"x_byte", VG_sXRGB_8888, 0x00A0B0C0u, 0xFFA0B0C0u},
  };
  for (const Row& row : rows) {
    init(kSurfaceWidth, kSurfaceHeight, VG_TRUE);
    std::vector<u32> data(kSize, row.word);
    const std::vector<u32> before = device();
    memFailAfter(0, -1);
    vgWritePixels(data.data(), 0, row.format, -kFar, -kFar, kSize, kSize);
    memFailNever();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const u32 expected = x < 2 && y < 2 ? row.expected : before[static_cast<size_t>(y) * width_ + x];
        ASSERT_EQ(at(x, y), expected) << row.name << " " << x << ", " << y;
      }
    }
    vgDestroyContextZN();
  }
}

// With scissoring, writes land only inside the scissor rectangles, whatever
// writes them; overlapping copies still copy the source as it was.
TEST_F(TransferTest, ScissoredWritesLandOnlyInside) {
  const std::vector<VGint> rects = {1, 1, 4, 3, 6, 2, 5, 6, 12, 8, 10, 10, -3, 10, 5, 1};
  auto inside = [&rects](int x, int y) {
    for (size_t k = 0; k < rects.size(); k += 4) {
      if (x >= rects[k] && x < rects[k] + rects[k + 2] && y >= rects[k + 1] && y < rects[k + 1] + rects[k + 3])
        return true;
    }
    return false;
  };
  enum Kind { kSet, kWrite, kCopyApart, kCopyOverlapping };
  struct Row {
    const char* name;
    Kind kind;
    Transfer t;
  } rows[] = {
      {"set", kSet, {"", -1, 0, 0, 0, 20, 20}},
      {"write", kWrite, {"", -2, -1, 0, 0, 20, 14}},
      {"copy_apart", kCopyApart, {"", 0, 0, 0, 6, 16, 6}},
      {"copy_overlapping", kCopyOverlapping, {"", 2, 1, 0, 0, 14, 11}},
  };
  for (const Row& row : rows) {
    init();
    setScissorRects(rects);
    const Transfer& t = row.t;
    const std::vector<u32> before = device();
    std::vector<u32> data(static_cast<size_t>(t.width) * t.height);
    for (int j = 0; j < t.height; ++j)
      for (int i = 0; i < t.width; ++i) data[static_cast<size_t>(j) * t.width + i] = dataWord(i, j);
    VGImage image = makeImage();
    switch (row.kind) {
      case kSet:
        vgSetPixels(t.dx, t.dy, image, t.sx, t.sy, t.width, t.height);
        break;
      case kWrite:
        vgWritePixels(data.data(), t.width * 4, VG_sARGB_8888, t.dx, t.dy, t.width, t.height);
        break;
      default:
        vgCopyPixels(t.dx, t.dy, t.sx, t.sy, t.width, t.height);
        break;
    }
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const u32 old = before[static_cast<size_t>(y) * width_ + x];
        i64 sx, sy;
        u32 expected = old;
        if (row.kind == kSet && sourceOf(t, x, y, kImageWidth, kImageHeight, &sx, &sy))
          expected = imageWord(static_cast<int>(sx), static_cast<int>(sy));
        if (row.kind == kWrite && sourceOf(t, x, y, t.width, t.height, &sx, &sy))
          expected = dataWord(static_cast<int>(sx), static_cast<int>(sy));
        if ((row.kind == kCopyApart || row.kind == kCopyOverlapping) && sourceOf(t, x, y, width_, height_, &sx, &sy))
          expected = before[static_cast<size_t>(sy) * width_ + static_cast<size_t>(sx)];
        if (!inside(x, y)) expected = old;
        ASSERT_EQ(at(x, y), expected) << row.name << " " << x << ", " << y;
      }
    }
    vgDestroyImage(image);
    vgDestroyContextZN();
  }
}

// Scissoring on with no rectangle at all: every write writes nothing and
// succeeds.
TEST_F(TransferTest, NoScissorRectangleWritesNothing) {
  init();
  vgSetiv(VG_SCISSOR_RECTS, 0, nullptr);
  vgSeti(VG_SCISSORING, VG_TRUE);
  VGImage image = makeImage();
  const std::vector<u32> data(kSurfaceWidth * kSurfaceHeight, 0xFF00FF00u);
  const std::vector<u32> before = device();
  vgSetPixels(0, 0, image, 0, 0, kImageWidth, kImageHeight);
  vgWritePixels(data.data(), kSurfaceWidth * 4, VG_sARGB_8888, 0, 0, kSurfaceWidth, kSurfaceHeight);
  vgCopyPixels(1, 1, 0, 0, kSurfaceWidth, kSurfaceHeight);
  vgCopyPixels(0, 6, 0, 0, kSurfaceWidth, 6);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(device(), before);
  vgDestroyImage(image);
}

// Transfers copy pixels: clip paths, the alpha mask and the blend mode play
// no part, and a scissored write stores the same words as an unscissored
// one, on either kind of surface.
TEST_F(TransferTest, WritesIgnoreClipPathsMaskAndBlendMode) {
  struct Row {
    const char* name;
    VGboolean premultiplied;
    VGImageFormat format;
    u32 word;
  } rows[] = {
      {"non_premultiplied", VG_FALSE, VG_sARGB_8888, 0x80C00000u},
      {"premultiplied", VG_TRUE, VG_sARGB_8888_PRE, 0x80604020u},
      {"converted", VG_FALSE, VG_sRGBA_8888, 0xC0804080u},
  };
  for (const Row& row : rows) {
    std::vector<u32> plain;
    for (bool hindered : {false, true}) {
      init(kSurfaceWidth, kSurfaceHeight, row.premultiplied);
      VGPath clip = VG_INVALID_HANDLE;
      if (hindered) {
        setScissorRects({0, 0, kSurfaceWidth, kSurfaceHeight});
        clip = makePolygonPath(Shape{rectangle(2, 2, 4, 4)});
        vgClipPathPushZN(clip);
        vgSeti(VG_CLIPPING_BRL, VG_TRUE);
        vgSeti(VG_MASKING, VG_TRUE);
        DrawingSurface* s = currentSurface();
        std::memset(s->maskPlane, 0, static_cast<size_t>(s->width) * s->height);
        vgSeti(VG_BLEND_MODE, VG_BLEND_MULTIPLY);
      }
      const std::vector<u32> data(kSurfaceWidth * kSurfaceHeight, row.word);
      vgWritePixels(data.data(), kSurfaceWidth * 4, row.format, 0, 0, kSurfaceWidth, kSurfaceHeight);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      if (!hindered) {
        plain = device();
        if (row.format == vgGetSurfaceFormatZN()) {
          for (u32 word : plain) ASSERT_EQ(word, row.word) << row.name;
        }
      } else {
        EXPECT_EQ(device(), plain) << row.name;
        vgClipPathClearZN();
        vgDestroyPath(clip);
      }
      vgDestroyContextZN();
    }
  }
}

// After a clear of the whole surface the next clear with the same colour
// repaints only what was drawn since: every write must be on record, with
// scissoring the part inside the scissor rectangles.
TEST_F(TransferTest, WriteAfterAFullClearIsUndoneByTheNextClear) {
  constexpr int kSize = 64;  // large enough for the clear to repaint only the record
  enum Kind { kSet, kWrite, kCopy };
  struct Row {
    const char* name;
    Kind kind;
    bool scissored;
  } rows[] = {
      {"set", kSet, false},          {"write", kWrite, false},          {"copy", kCopy, false},
      {"set_scissored", kSet, true}, {"write_scissored", kWrite, true}, {"copy_scissored", kCopy, true},
  };
  const VGfloat color[] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (const Row& row : rows) {
    init(kSize, kSize);
    vgSetfv(VG_CLEAR_COLOR, 4, color);
    vgClear(0, 0, kSize, kSize);
    const std::vector<u32> cleared = device();
    VGImage image = makeImage();
    const std::vector<u32> data(16 * 16, 0xFF102030u);
    // Something to copy, itself on record.
    if (row.kind == kCopy) vgWritePixels(data.data(), 16 * 4, VG_sARGB_8888, 40, 40, 16, 16);
    if (row.scissored) setScissorRects({3, 3, 20, 20, 30, 30, 6, 6});
    switch (row.kind) {
      case kSet:
        vgSetPixels(5, 5, image, 0, 0, kImageWidth, kImageHeight);
        vgSetPixels(28, 29, image, 0, 0, kImageWidth, kImageHeight);
        break;
      case kWrite:
        vgWritePixels(data.data(), 16 * 4, VG_sARGB_8888, 4, 10, 16, 16);
        vgWritePixels(data.data(), 16 * 4, VG_sARGB_8888, 33, 31, 16, 16);
        break;
      case kCopy:
        vgCopyPixels(0, 0, 36, 36, 30, 30);
        break;
    }
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    EXPECT_NE(device(), cleared) << row.name << ": the write wrote nothing";
    vgSeti(VG_SCISSORING, VG_FALSE);
    vgClear(0, 0, kSize, kSize);
    EXPECT_EQ(device(), cleared) << row.name;
    vgDestroyImage(image);
    vgDestroyContextZN();
  }
}

// 1024 rectangles fill the record; the write after them marks it
// overflowed, so the next clear repaints everything.
TEST_F(TransferTest, WriteBeyondAFullRecordMarksItOverflowed) {
  constexpr int kSize = 64;
  init(kSize, kSize);
  // Not the colour of the clear that made the surface, whose record knows
  // nothing of the words init() put there.
  const VGfloat color[] = {1.0f, 0.5f, 0.0f, 1.0f};
  vgSetfv(VG_CLEAR_COLOR, 4, color);
  vgClear(0, 0, kSize, kSize);
  const std::vector<u32> cleared = device();
  const u32 word = 0xFF00FF00u;
  for (int k = 0; k < 1024; ++k) vgWritePixels(&word, 4, VG_sARGB_8888, k % kSize, k / kSize, 1, 1);
  EXPECT_EQ(currentSurface()->dirtyOverflow, 0);
  VGImage image = makeImage();
  vgSetPixels(40, 40, image, 0, 0, kImageWidth, kImageHeight);
  EXPECT_EQ(currentSurface()->dirtyOverflow, 1);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgClear(0, 0, kSize, kSize);
  EXPECT_EQ(device(), cleared);
  vgDestroyImage(image);
}

// Data rows lie stride bytes apart, whatever the pixel size: an odd or
// negative stride gives the same pixels as packed rows, and reading leaves
// the bytes between rows alone.
TEST_F(TransferTest, OddAndNegativeStridesAddressWholeRows) {
  struct Row {
    const char* name;
    VGImageFormat format;
    int bitsPerPixel;
    int stride;  // bytes, at least the packed row in magnitude
  } rows[] = {
      {"argb_9", VG_sARGB_8888, 32, 9},
      {"argb_minus_9", VG_sARGB_8888, 32, -9},
      {"rgba_13", VG_sRGBA_8888, 32, 13},
      {"rgb565_7", VG_sRGB_565, 16, 7},
      {"rgb565_minus_5", VG_sRGB_565, 16, -5},
      {"a8_3", VG_A_8, 8, 3},
      {"l8_minus_2", VG_sL_8, 8, -2},
      {"a4_2", VG_A_4, 4, 2},
      {"a1_1", VG_A_1, 1, 1},
      {"bw1_minus_1", VG_BW_1, 1, -1},
  };
  constexpr int kW = 2;
  constexpr int kH = 5;
  for (const Row& row : rows) {
    init();
    const int packed = (kW * row.bitsPerPixel + 7) / 8;
    const size_t span = static_cast<size_t>(std::abs(row.stride)) * (kH - 1) + packed;
    // Row 0 at an address aligned to the pixel size, the other rows above it
    // or below it in memory.
    std::vector<u8> buffer(span + 8, 0xA5);
    const size_t first = row.stride < 0 ? static_cast<size_t>(-row.stride) * (kH - 1) : 0;
    u8* base = buffer.data() + ((first + 3) & ~size_t{3});
    // Reading: the same rectangle, packed and strided.
    std::vector<u8> packedData(static_cast<size_t>(packed) * kH + 4);
    u8* packedBase = packedData.data();
    vgReadPixels(packedBase, packed, row.format, 7, 3, kW, kH);
    vgReadPixels(base, row.stride, row.format, 7, 3, kW, kH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    std::vector<bool> used(buffer.size(), false);
    for (int j = 0; j < kH; ++j) {
      const u8* strided = base + static_cast<ptrdiff_t>(j) * row.stride;
      for (int b = 0; b < packed; ++b) {
        // Bits past the rectangle in a shared last byte keep their values.
        u8 mask = 0xFF;
        if (row.bitsPerPixel < 8 && b == packed - 1 && (kW * row.bitsPerPixel) % 8)
          mask = static_cast<u8>((1u << ((kW * row.bitsPerPixel) % 8)) - 1);
        EXPECT_EQ(strided[b] & mask, packedBase[static_cast<size_t>(j) * packed + b] & mask)
            << row.name << " row " << j << " byte " << b;
        EXPECT_EQ(strided[b] & ~mask & 0xFF, 0xA5 & ~mask) << row.name << " row " << j << " byte " << b;
        used[static_cast<size_t>(strided + b - buffer.data())] = true;
      }
    }
    for (size_t k = 0; k < buffer.size(); ++k) {
      if (!used[k]) {
        ASSERT_EQ(buffer[k], 0xA5) << row.name << " byte " << k << " between rows changed";
      }
    }
    // Writing: the strided data gives what the packed data gives.
    for (int j = 0; j < kH; ++j) {
      for (int b = 0; b < packed; ++b) {
        const u8 value = static_cast<u8>(0x3C + 29 * j + 71 * b);
        packedBase[static_cast<size_t>(j) * packed + b] = value;
        base[static_cast<ptrdiff_t>(j) * row.stride + b] = value;
      }
    }
    vgWritePixels(packedBase, packed, row.format, 1, 2, kW, kH);
    const std::vector<u32> fromPacked = device();
    vgWritePixels(base, row.stride, row.format, 1, 2, kW, kH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    EXPECT_EQ(device(), fromPacked) << row.name;
    vgDestroyContextZN();
  }
}

// Formats below a byte: a rectangle cut at the surface's left edge starts
// its pixels within a byte of the data; the bits before it keep their
// values, and the bits written say what the surface holds.
TEST_F(TransferTest, ReadIntoBitsFromLeftOfTheSurface) {
  struct Row {
    const char* name;
    VGImageFormat format;
    int bitsPerPixel;
    int sx;
  } rows[] = {
      {"a1_minus_5", VG_A_1, 1, -5}, {"a1_minus_11", VG_A_1, 1, -11}, {"a1_minus_8", VG_A_1, 1, -8},
      {"a4_minus_3", VG_A_4, 4, -3}, {"a4_minus_4", VG_A_4, 4, -4},
  };
  constexpr int kW = 20;
  constexpr int kH = 3;
  for (const Row& row : rows) {
    init();
    // Alphas on both sides of one half.
    for (int y = 0; y < kSurfaceHeight; ++y)
      for (int x = 0; x < kSurfaceWidth; ++x) at(x, y) = ((x * 7 + y * 3) % 5 < 2 ? 0xFF000000u : 0u) | 0x123456u;
    const int rowBytes = (kW * row.bitsPerPixel + 7) / 8;
    std::vector<u8> data(static_cast<size_t>(rowBytes) * kH, 0xA5);
    vgReadPixels(data.data(), rowBytes, row.format, row.sx, 0, kW, kH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    const int maxValue = (1 << row.bitsPerPixel) - 1;
    for (int j = 0; j < kH; ++j) {
      for (int i = 0; i < kW; ++i) {
        const int bit = i * row.bitsPerPixel;
        const int value = (data[static_cast<size_t>(j) * rowBytes + bit / 8] >> (bit % 8)) & maxValue;
        const int x = row.sx + i;
        int expected;
        if (x < 0 || x >= kSurfaceWidth) {
          expected = (0xA5 >> (bit % 8)) & maxValue;  // untouched
        } else {
          expected = (at(x, j) >> 24) == 0xFF ? maxValue : 0;
        }
        ASSERT_EQ(value, expected) << row.name << " pixel " << i << ", " << j;
      }
    }
    vgDestroyContextZN();
  }
}

// Formats without alpha have opaque pixels, whichever transfer moves them.
TEST_F(TransferTest, FormatsWithoutAlphaAreOpaque) {
  init();
  VGImage xrgb = vgCreateImage(VG_sXRGB_8888, 4, 4, VG_IMAGE_QUALITY_NONANTIALIASED);
  vgSetPixels(0, 0, xrgb, 0, 0, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(x, y), 0xFF000000u) << "new sXRGB_8888 image at " << x << ", " << y;
  const u32 words[2] = {0x00102030u, 0x7F405060u};
  vgWritePixels(words, 8, VG_sXRGB_8888, 6, 6, 2, 1);
  EXPECT_EQ(at(6, 6), 0xFF102030u);
  EXPECT_EQ(at(7, 6), 0xFF405060u);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyImage(xrgb);
}

// vgGetPixels into a child image writes into the child's own window of the
// parent's storage and nowhere else.
TEST_F(TransferTest, GetPixelsIntoAChildStaysInItsWindow) {
  init();
  VGImage parent = makeImage();
  VGImage child = vgChildImage(parent, 3, 2, 4, 5);
  ASSERT_NE(child, VG_INVALID_HANDLE);
  const Transfer t{"", -1, 1, 6, 0, 8, 8};
  vgGetPixels(child, t.dx, t.dy, t.sx, t.sy, t.width, t.height);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u32> got = readImage(parent, VG_sARGB_8888, 0, 0, kImageWidth, kImageHeight).words;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const int cx = x - 3, cy = y - 2;
      i64 sx, sy;
      u32 expected = imageWord(x, y);
      if (cx >= 0 && cx < 4 && cy >= 0 && cy < 5 && sourceOf(t, cx, cy, width_, height_, &sx, &sy))
        expected = surfaceWord(static_cast<int>(sx), static_cast<int>(sy));
      ASSERT_EQ(got[static_cast<size_t>(y) * kImageWidth + x], expected) << x << ", " << y;
    }
  }
  vgDestroyImage(child);
  vgDestroyImage(parent);
}

// The checks in their order: the image handle, then the size, then the
// pointer, its alignment and the format.
TEST_F(TransferTest, ArgumentChecksInOrder) {
  init();
  VGImage image = makeImage();
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  alignas(4) u8 data[64] = {};
  struct Row {
    const char* name;
    std::function<void()> call;
    VGErrorCode error;
  } rows[] = {
      {"set_bad_handle_first", [&] { vgSetPixels(0, 0, path, 0, 0, 0, 1); }, VG_BAD_HANDLE_ERROR},
      {"set_zero_handle", [&] { vgSetPixels(0, 0, VG_INVALID_HANDLE, 0, 0, 2, 2); }, VG_BAD_HANDLE_ERROR},
      {"set_zero_width", [&] { vgSetPixels(0, 0, image, 0, 0, 0, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"set_negative_height", [&] { vgSetPixels(0, 0, image, 0, 0, 1, -1); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"get_bad_handle_first", [&] { vgGetPixels(path, 0, 0, 0, 0, 0, 0); }, VG_BAD_HANDLE_ERROR},
      {"get_zero_height", [&] { vgGetPixels(image, 0, 0, 0, 0, 3, 0); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"copy_zero_width", [&] { vgCopyPixels(0, 0, 0, 0, 0, 5); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"copy_negative_height", [&] { vgCopyPixels(0, 0, 0, 0, 5, -2); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"write_null_before_format", [&] { vgWritePixels(nullptr, 4, static_cast<VGImageFormat>(67), 0, 0, 1, 1); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"write_zero_width_before_format", [&] { vgWritePixels(data, 4, static_cast<VGImageFormat>(202), 0, 0, 0, 1); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"write_unsupported_format", [&] { vgWritePixels(data, 4, static_cast<VGImageFormat>(70), 0, 0, 1, 1); },
       VG_UNSUPPORTED_IMAGE_FORMAT_ERROR},
      {"write_misaligned_32", [&] { vgWritePixels(data + 2, 4, VG_sARGB_8888, 0, 0, 1, 1); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"write_misaligned_16", [&] { vgWritePixels(data + 1, 4, VG_sRGB_565, 0, 0, 1, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"write_any_address_8", [&] { vgWritePixels(data + 1, 4, VG_A_8, 0, 0, 1, 1); }, VG_NO_ERROR},
      {"write_any_address_1", [&] { vgWritePixels(data + 3, 4, VG_BW_1, 0, 0, 1, 1); }, VG_NO_ERROR},
      {"read_null", [&] { vgReadPixels(nullptr, 4, VG_sARGB_8888, 0, 0, 1, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"read_zero_height", [&] { vgReadPixels(data, 4, VG_sARGB_8888, 0, 0, 1, 0); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"read_misaligned_32", [&] { vgReadPixels(data + 1, 4, VG_lRGBA_8888, 0, 0, 1, 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"read_unsupported_format", [&] { vgReadPixels(data, 4, static_cast<VGImageFormat>(-1), 0, 0, 1, 1); },
       VG_UNSUPPORTED_IMAGE_FORMAT_ERROR},
      {"read_any_address_4", [&] { vgReadPixels(data + 1, 4, VG_A_4, 0, 0, 2, 2); }, VG_NO_ERROR},
  };
  for (const Row& row : rows) {
    const std::vector<u32> before = device();
    row.call();
    EXPECT_EQ(vgGetError(), row.error) << row.name;
    if (row.error != VG_NO_ERROR) {
      EXPECT_EQ(device(), before) << row.name << " changed the surface";
    }
  }
  vgDestroyPath(path);
  vgDestroyImage(image);
}

// Running out of memory at each allocation of a transfer in turn: the
// transfer records VG_OUT_OF_MEMORY_ERROR and leaves the surface as it was
// (these fail before their first pixel), or it completes; either way
// nothing is left allocated (checked at the end of the test).
TEST_F(TransferTest, RunningOutOfMemory) {
  struct Row {
    const char* name;
    bool scissored;
    std::function<void(VGImage)> call;
  } rows[] = {
      {"copy_overlapping", false, [](VGImage) { vgCopyPixels(2, 1, 0, 0, 12, 9); }},
      {"copy_overlapping_scissored", true, [](VGImage) { vgCopyPixels(2, 1, 0, 0, 12, 9); }},
      {"copy_apart_scissored", true, [](VGImage) { vgCopyPixels(0, 0, 8, 6, 8, 6); }},
      {"set_scissored", true, [](VGImage image) { vgSetPixels(1, 1, image, 0, 0, kImageWidth, kImageHeight); }},
      {"write_scissored", true,
       [](VGImage) {
         const u32 words[4] = {0xFF112233u, 0x80445566u, 0x00000000u, 0xFFFFFFFFu};
         vgWritePixels(words, 8, VG_sARGB_8888, 3, 3, 2, 2);
       }},
  };
  for (const Row& row : rows) {
    std::vector<u32> reference;
    int reported = 0;
    for (long n = -1;; ++n) {  // -1: the undisturbed run
      init();
      VGImage image = makeImage();
      if (row.scissored) setScissorRects({0, 0, 9, 7, 10, 2, 6, 10});
      const std::vector<u32> before = device();
      const long start = memAllocationCount();
      if (n >= 0) memFailAfter(n);
      row.call(image);
      memFailNever();
      const bool reached = n >= 0 && memAllocationCount() - start > n;
      const VGErrorCode error = vgGetError();
      if (n < 0) {
        ASSERT_EQ(error, VG_NO_ERROR) << row.name;
        reference = device();
        EXPECT_NE(reference, before) << row.name;
      } else if (error == VG_NO_ERROR) {
        EXPECT_EQ(device(), reference) << row.name << " failing allocation " << n;
      } else {
        EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << row.name << " " << n;
        EXPECT_EQ(device(), before) << row.name << " failing allocation " << n;
        ++reported;
        // The context works again.
        row.call(image);
        EXPECT_EQ(vgGetError(), VG_NO_ERROR);
        EXPECT_EQ(device(), reference) << row.name << " repeated after failing allocation " << n;
      }
      vgDestroyImage(image);
      vgDestroyContextZN();
      if (n >= 0 && !reached) break;
      ASSERT_LT(n, 100) << row.name;
    }
    EXPECT_GT(reported, 0) << row.name << " never ran out of memory";
  }
}

// The reading transfers need no memory.
TEST_F(TransferTest, ReadingNeedsNoMemory) {
  init();
  VGImage image = makeImage();
  std::vector<u32> data(kSurfaceWidth * kSurfaceHeight);
  memFailAfter(0, -1);
  vgReadPixels(data.data(), kSurfaceWidth * 4, VG_sARGB_8888, 0, 0, kSurfaceWidth, kSurfaceHeight);
  vgGetPixels(image, 0, 0, 2, 3, kImageWidth, kImageHeight);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int y = 0; y < kSurfaceHeight; ++y)
    for (int x = 0; x < kSurfaceWidth; ++x)
      ASSERT_EQ(data[static_cast<size_t>(y) * kSurfaceWidth + x], surfaceWord(x, y));
  const std::vector<u32> got = readImage(image, VG_sARGB_8888, 0, 0, kImageWidth, kImageHeight).words;
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y) * kImageWidth + x], surfaceWord(x + 2, y + 3));
  vgDestroyImage(image);
}

// Without a current context and surface nothing happens and nothing is
// recorded.
TEST_F(NoLeakTest, TransfersWithoutAContextDoNothing) {
  u32 word = 0x12345678u;
  vgSetPixels(0, 0, 1, 0, 0, 1, 1);
  vgWritePixels(&word, 4, VG_sARGB_8888, 0, 0, 1, 1);
  vgGetPixels(1, 0, 0, 0, 0, 1, 1);
  vgReadPixels(&word, 4, VG_sARGB_8888, 0, 0, 1, 1);
  vgCopyPixels(0, 0, 1, 1, 1, 1);
  EXPECT_EQ(word, 0x12345678u);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

}  // namespace
