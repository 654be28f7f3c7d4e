// The alpha mask written directly through the public API: mask layers
// (vgCreateMaskLayer, vgDestroyMaskLayer, vgFillMaskLayer, vgCopyMask),
// vgMask with its six operations from images, child images and mask layers
// of every format, vgMaskZN with the luminance of colour images, the
// clipping of every rectangle (including positions and sizes whose sums
// leave 32 bits), the order in which errors are found, surfaces without a
// mask plane, running out of memory while making a layer, and the layers
// still alive when their namespace goes. Mask values are read back through
// masked drawing (maskThroughDrawing) on the main paths and from the plane
// directly where only "unchanged" is asked.
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "backend/drawing_surface.h"
#include "objects/namespace_life.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "test_support.h"

namespace {

// The values the combination tables run over, mask and source alike.
constexpr u8 kLevels[8] = {0, 1, 64, 127, 128, 200, 254, 255};

// Pseudo-random bytes of the seed.
std::vector<u8> randomBytes(size_t count, u32 seed) {
  // std::mt19937 is fully specified by the standard, so a given seed yields the same bytes on
  // every platform and run. Each byte is the low eight bits of one 32-bit draw.
  std::mt19937 rng(seed);
  std::vector<u8> bytes(count);
  for (u8& b : bytes) b = static_cast<u8>(rng() & 0xFFu);
  return bytes;
}

// The bits of a stored pixel that mean something: all but the unused byte
// of the X formats, which the library may set as it likes.
u32 significantBits(VGImageFormat format) {
  const FormatChannels layout = formatChannels(format);
  // Any format that is not 32 bits wide, or that stores alpha, has every bit significant. For a
  // 32-bit format without alpha, the alpha position given by the layout is the unused byte, and it
  // is masked out. If that shift were 24, the result would be 0x00FFFFFF.
  if (imageFormatBits(format) != 32 || layout.hasAlpha) return 0xFFFFFFFFu;
  return ~(0xFFu << layout.alpha.shift);
}

// The formats whose pixels carry colour, for vgMaskZN.
std::vector<VGImageFormat> colourFormats() {
  std::vector<VGImageFormat> list;
  // Every format except the single-channel ones is collected. Those are the formats whose vgMaskZN
  // path differs from vgMask.
  for (VGImageFormat f : everyImageFormat())
    if (!isSingleChannelFormat(f)) list.push_back(f);
  return list;
}

// An image of the format holding `pixels` as its bottom row and the same
// reversed as the row above.
VGImage twoRowImage(VGImageFormat format, const std::vector<u32>& pixels) {
  // The width comes from the number of pixels given. For {a, b, c, d}, row 0 holds a b c d and row
  // 1 holds d c b a, so each pixel appears once in each row at mirrored columns.
  const int width = static_cast<int>(pixels.size());
  ImageData data = imageData(format, width, 2);
  for (int x = 0; x < width; ++x) {
    data.setPixel(x, 0, pixels[x]);
    data.setPixel(x, 1, pixels[width - 1 - x]);
  }
  // The image is created non-antialiased.
  return imageFromData(data, VG_IMAGE_QUALITY_NONANTIALIASED);
}

constexpr int kLayerWidth = HandleObjects::kLayerWidth;
constexpr int kLayerHeight = HandleObjects::kLayerHeight;
// This is the byte that the 8x8 image of HandleObjects gives the mask wherever it is combined with
// VG_SET_MASK.
constexpr u8 kImageValue = HandleObjects::kImageValue;
// This is the byte that vgMaskZN with VG_SET_MASK gives from HandleObjects' colour image.
constexpr u8 kGreenLuminance = HandleObjects::kGreenLuminance;

// A current context with a 16x16 premultiplied surface with a mask plane.
class MaskTest : public SurfaceDrawTest {
 protected:
  void SetUp() override {
    SurfaceDrawTest::SetUp();
    // Every test of this fixture starts on a 16x16 surface; the rectangles and 256-byte vectors
    // below assume that size unless a test calls reinit.
    init(16, 16);
  }
  // The mask bytes a layer holds over its whole size, shown by combining
  // it into a cleared mask with VG_SET_MASK (the mask is left so).
  std::vector<u8> layerThroughMask(VGMaskLayer layer, int width, int height) {
    // The whole surface mask is cleared first, so that bytes outside the layer cannot leak into
    // the result from an earlier test step.
    vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, width_, height_);
    // VG_SET_MASK at the origin copies the layer byte for byte.
    vgMask(layer, VG_SET_MASK, 0, 0, width, height);
    const std::vector<u8> mask = maskPlaneBytes();
    std::vector<u8> bytes;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bytes.push_back(mask[static_cast<size_t>(y) * width_ + x]);
    return bytes;
  }
};

// ---------------------------------------------------------------------------
// New surfaces and layers; vgFillMaskLayer

TEST_F(MaskTest, NewSurfaceAndNewLayerAreFullyOpen) {
  // A fresh surface's mask is 255 everywhere; 256 is the 16x16 pixel count.
  EXPECT_EQ(maskThroughDrawing(), std::vector<u8>(256, 255));
  // Clearing the mask to 0 makes the new layer's 255 visible as a change once it is combined.
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 16, 16);
  EXPECT_EQ(maskThroughDrawing(), std::vector<u8>(256, 0));
  VGMaskLayer layer = vgCreateMaskLayer(16, 16);
  ASSERT_NE(layer, VG_INVALID_HANDLE);
  vgMask(layer, VG_SET_MASK, 0, 0, 16, 16);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(maskThroughDrawing(), std::vector<u8>(256, 255));
  vgDestroyMaskLayer(layer);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// A layer is no image: no surface can draw into it, so it is never in use.
TEST_F(MaskTest, LayerCannotBecomeASurface) {
  VGMaskLayer layer = vgCreateMaskLayer(8, 8);
  ASSERT_NE(layer, VG_INVALID_HANDLE);
  // Both values of the second argument are tried, and both must refuse a layer handle.
  EXPECT_EQ(vgPrivSurfaceCreateFromImageZN(layer, VG_TRUE), nullptr);
  EXPECT_EQ(vgPrivSurfaceCreateFromImageZN(layer, VG_FALSE), nullptr);
  // Reading the error discards whatever the two refused calls recorded, so the next check sees
  // only vgMask's result.
  vgGetError();
  vgMask(layer, VG_SET_MASK, 0, 0, 8, 8);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyMaskLayer(layer);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

struct FillValueRow {
  const char* name;
  VGfloat value;
  // This field holds the byte the rectangle must hold afterwards.
  int stored;
};

const FillValueRow kFillValueRows[] = {
    {"Half", 0.5f, 128}, {"Quarter", 0.25f, 64},       {"One", 1.0f, 255},
    {"Zero", 0.0f, 0},   {"MinusZero", -0.0f, 0},      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
    {"Fifth", 0.2f, 51}, {"JustAboveZero", 0.002f, 1}, {"JustBelowOne", 0.998f, 254},
};

class FillMaskLayerValueTest : public RowTest<FillValueRow, MaskTest> {};

// The rectangle takes floor(value x 255 + 0.5); the rest of the layer keeps
// its 255.
ROW_TEST(FillMaskLayerValueTest, StoresTheNearestByte) {
  const FillValueRow& row = GetParam();
  VGMaskLayer layer = vgCreateMaskLayer(16, 16);
  vgFillMaskLayer(layer, 3, 2, 9, 5, row.value);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // The mask is cleared and then set from the whole layer, so the untouched part of the layer
  // shows as 255 rather than as leftover mask bytes.
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 16, 16);
  vgMask(layer, VG_SET_MASK, 0, 0, 16, 16);
  const std::vector<u8> mask = maskThroughDrawing();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The rectangle at (3, 2) of size 9x5 covers x 3..11 and y 2..6.
      const bool inside = x >= 3 && x < 12 && y >= 2 && y < 7;
      EXPECT_EQ(mask[y * 16 + x], inside ? row.stored : 255) << x << ", " << y;
    }
  vgDestroyMaskLayer(layer);
}

INSTANTIATE_ROWS(Values, FillMaskLayerValueTest, kFillValueRows);

struct FillArgumentsRow {
  const char* name;
  // The kind is turned into a handle by HandleObjects::of. Only kLayer names the layer that is
  // read back afterwards.
  HandleKind kind;
  VGint x, y, width, height;
  VGfloat value;
  VGErrorCode error;
};

// This constant holds both infinities for the value rows of the table below.
constexpr VGfloat kInf = std::numeric_limits<float>::infinity();

// On the 12x10 layer of HandleObjects.
const FillArgumentsRow kFillArgumentsRows[] = {
    {"WholeLayer", HandleKind::kLayer, 0, 0, 12, 10, 0.5f, VG_NO_ERROR},
    {"ReachingTheTopRightCorner", HandleKind::kLayer, 4, 3, 8, 7, 0.5f, VG_NO_ERROR},
    {"ValueAboveOne", HandleKind::kLayer, 0, 0, 4, 4, 1.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"ValueBelowZero", HandleKind::kLayer, 0, 0, 4, 4, -0.25f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"ValueInfinite", HandleKind::kLayer, 0, 0, 4, 4, kInf, VG_ILLEGAL_ARGUMENT_ERROR},
    {"ValueMinusInfinite", HandleKind::kLayer, 0, 0, 4, 4, -kInf, VG_ILLEGAL_ARGUMENT_ERROR},
    {"NegativeX", HandleKind::kLayer, -1, 0, 4, 4, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"NegativeY", HandleKind::kLayer, 0, -1, 4, 4, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"ZeroWidth", HandleKind::kLayer, 0, 0, 0, 4, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"ZeroHeight", HandleKind::kLayer, 0, 0, 4, 0, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"NegativeWidth", HandleKind::kLayer, 0, 0, -3, 4, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"LeavingRight", HandleKind::kLayer, 4, 0, 9, 4, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"LeavingTop", HandleKind::kLayer, 0, 3, 4, 8, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"XAtLayerWidth", HandleKind::kLayer, 12, 0, 1, 1, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"XIntMax", HandleKind::kLayer, INT_MAX, 0, 1, 1, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"YIntMax", HandleKind::kLayer, 0, INT_MAX, 1, 1, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"XIntMin", HandleKind::kLayer, INT_MIN, 0, 4, 4, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"WidthIntMax", HandleKind::kLayer, 1, 0, INT_MAX, 1, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"HeightIntMax", HandleKind::kLayer, 0, 1, 1, INT_MAX, 0.5f, VG_ILLEGAL_ARGUMENT_ERROR},
    {"Path", HandleKind::kPath, 0, 0, 4, 4, 0.5f, VG_BAD_HANDLE_ERROR},
    {"Paint", HandleKind::kPaint, 0, 0, 4, 4, 0.5f, VG_BAD_HANDLE_ERROR},
    {"Image", HandleKind::kImage, 0, 0, 4, 4, 0.5f, VG_BAD_HANDLE_ERROR},
    {"DestroyedLayer", HandleKind::kDestroyedLayer, 0, 0, 4, 4, 0.5f, VG_BAD_HANDLE_ERROR},
    {"NoHandle", HandleKind::kNone, 0, 0, 4, 4, 0.5f, VG_BAD_HANDLE_ERROR},
    {"UnknownHandle", HandleKind::kUnknown, 0, 0, 4, 4, 0.5f, VG_BAD_HANDLE_ERROR},
    {"BadHandleBeforeBadValue", HandleKind::kImage, 0, 0, 4, 4, 1.5f, VG_BAD_HANDLE_ERROR},
    {"BadHandleBeforeBadSize", HandleKind::kDestroyedLayer, -1, 0, 0, 4, 0.5f, VG_BAD_HANDLE_ERROR},
};

// In the preceding table, ReachingTheTopRightCorner ends exactly on the layer's edges (4 + 8 = 12,
// 3 + 7 = 10), while LeavingRight ends one column past (4 + 9 = 13). The INT_MAX and INT_MIN rows
// have sums outside 32 bits and must still be refused. The last two rows show that a bad handle is
// reported ahead of a bad value or size.
class FillMaskLayerArgumentsTest : public RowTest<FillArgumentsRow, MaskTest> {};

// A refused call records its error and leaves the layer as it was; an
// accepted one fills exactly its rectangle with 128.
ROW_TEST(FillMaskLayerArgumentsTest, RecordsTheFirstFailingCheck) {
  const FillArgumentsRow& row = GetParam();
  HandleObjects o;
  // The same layer o.layer is read back whatever kind was passed, so rows with another handle also
  // prove that the layer stays untouched.
  vgFillMaskLayer(o.of(row.kind), row.x, row.y, row.width, row.height, row.value);
  EXPECT_EQ(vgGetError(), row.error);
  const std::vector<u8> layer = layerThroughMask(o.layer, kLayerWidth, kLayerHeight);
  for (int y = 0; y < kLayerHeight; ++y)
    for (int x = 0; x < kLayerWidth; ++x) {
      // The error test comes first so that rows with INT_MIN or INT_MAX, which are all refused,
      // never reach the subtractions below, where x - row.x could overflow.
      const bool filled =
          row.error == VG_NO_ERROR && x >= row.x && x - row.x < row.width && y >= row.y && y - row.y < row.height;
      EXPECT_EQ(layer[y * kLayerWidth + x], filled ? 128 : 255) << x << ", " << y;
    }
  // This releases every HandleObjects object left alive.
  o.release();
}

INSTANTIATE_ROWS(Arguments, FillMaskLayerArgumentsTest, kFillArgumentsRows);

// ---------------------------------------------------------------------------
// Handles that are not mask layers, and a mask layer where an image, path or
// paint is asked for

struct ForeignHandleRow {
  const char* name;
  // Every kind listed here names something other than a live mask layer.
  HandleKind kind;
};

const ForeignHandleRow kForeignHandleRows[] = {
    {"Path", HandleKind::kPath},
    {"Paint", HandleKind::kPaint},
    {"Image", HandleKind::kImage},
    {"DestroyedLayer", HandleKind::kDestroyedLayer},
    {"DestroyedImage", HandleKind::kDestroyedImage},
    {"NoHandle", HandleKind::kNone},
    {"UnknownHandle", HandleKind::kUnknown},
};

class LayerCallsForeignHandleTest : public RowTest<ForeignHandleRow, MaskTest> {};

// Every call that takes a layer refuses the handle, and the object behind
// it lives on untouched.
ROW_TEST(LayerCallsForeignHandleTest, AreRefusedAndLeaveTheObjectAlone) {
  const ForeignHandleRow& row = GetParam();
  HandleObjects o;
  // One handle is used for all three layer calls, so each call must refuse it on its own.
  const VGHandle handle = o.of(row.kind);
  vgFillMaskLayer(handle, 0, 0, 2, 2, 0.5f);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "vgFillMaskLayer";
  vgCopyMask(handle, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "vgCopyMask";
  vgDestroyMaskLayer(handle);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "vgDestroyMaskLayer";
  // Still there, with its contents.
  EXPECT_EQ(vgGetParameteri(o.path, VG_PATH_NUM_SEGMENTS), 5);
  EXPECT_EQ(vgGetParameteri(o.paint, VG_PAINT_TYPE), VG_PAINT_TYPE_COLOR);
  EXPECT_EQ(vgGetParameteri(o.image, VG_IMAGE_WIDTH), 8);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // The image still works as a mask source. It covers only the 8x8 corner, and the rest keeps the
  // fresh surface's 255 since the mask was never cleared here.
  vgMask(o.image, VG_SET_MASK, 0, 0, 16, 16);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> mask = maskPlaneBytes();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(mask[y * 16 + x], x < 8 && y < 8 ? kImageValue : 255) << x << ", " << y;
  o.release();
}

INSTANTIATE_ROWS(Handles, LayerCallsForeignHandleTest, kForeignHandleRows);

struct LayerAsOtherRow {
  const char* name;
  void (*call)(VGHandle layer, VGPaint paint);
};

// Each entry passes the layer to a call meant for an image, path or paint. Getters must answer 0,
// and vgGetImageSubData must leave the buffer zeroed.
const LayerAsOtherRow kLayerAsOtherRows[] = {
    {"GetImageWidth", [](VGHandle layer, VGPaint) { EXPECT_EQ(vgGetParameteri(layer, VG_IMAGE_WIDTH), 0); }},
    {"GetImageFormat", [](VGHandle layer, VGPaint) { EXPECT_EQ(vgGetParameteri(layer, VG_IMAGE_FORMAT), 0); }},
    {"ParameterVectorSize",
     [](VGHandle layer, VGPaint) { EXPECT_EQ(vgGetParameterVectorSize(layer, VG_IMAGE_WIDTH), 0); }},
    {"DestroyImage", [](VGHandle layer, VGPaint) { vgDestroyImage(layer); }},
    {"DestroyPath", [](VGHandle layer, VGPaint) { vgDestroyPath(layer); }},
    {"DestroyPaint", [](VGHandle layer, VGPaint) { vgDestroyPaint(layer); }},
    {"ImageSubData",
     [](VGHandle layer, VGPaint) {
       const u8 bytes[4] = {1, 2, 3, 4};
       vgImageSubData(layer, bytes, 4, VG_A_8, 0, 0, 4, 1);
     }},
    {"GetImageSubData",
     [](VGHandle layer, VGPaint) {
       u8 bytes[4] = {};
       vgGetImageSubData(layer, bytes, 4, VG_A_8, 0, 0, 4, 1);
       EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
     }},
    {"ClearImage", [](VGHandle layer, VGPaint) { vgClearImage(layer, 0, 0, 4, 4); }},
    {"ChildImage", [](VGHandle layer, VGPaint) { EXPECT_EQ(vgChildImage(layer, 0, 0, 2, 2), VG_INVALID_HANDLE); }},
    {"DrawImage", [](VGHandle layer, VGPaint) { vgDrawImage(layer); }},
    {"PaintPattern", [](VGHandle layer, VGPaint paint) { vgPaintPattern(paint, layer); }},
};

class LayerAsOtherObjectTest : public RowTest<LayerAsOtherRow, MaskTest> {};

// A mask layer is no image (nor path, nor paint): the calls for those
// refuse its handle, and the layer keeps working.
ROW_TEST(LayerAsOtherObjectTest, IsRefusedAndTheLayerLivesOn) {
  HandleObjects o;
  // A value of 0.25 stores floor(63.75 + 0.5) = 64 over the whole layer. That is the byte checked
  // after the refused call.
  vgFillMaskLayer(o.layer, 0, 0, kLayerWidth, kLayerHeight, 0.25f);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  GetParam().call(o.layer, o.paint);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  // If the refused call had written into the layer or freed it, this readback would differ from
  // all 64s.
  EXPECT_EQ(layerThroughMask(o.layer, kLayerWidth, kLayerHeight), std::vector<u8>(kLayerWidth * kLayerHeight, 64));
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  o.release();
  // If the refused destroy call had freed the layer, destroying it again in release would record
  // an error here.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "the layer was destroyed by the refused call";
}

INSTANTIATE_ROWS(Calls, LayerAsOtherObjectTest, kLayerAsOtherRows);

// ---------------------------------------------------------------------------
// vgMask: the four combining operations over every pair of levels

struct CombineRow {
  std::string name;
  VGMaskOperation operation;
  // An image source is built by alphaImageOf from one byte per pixel.
  bool fromLayer;     // the source is a mask layer, else a VG_A_8 image
  // When set, the 8x8 rectangle sits at (3, 2) inside a 14x13 surface, leaving mask bytes on all
  // four sides to check as unchanged.
  bool subRectangle;  // an 8x8 rectangle inside a larger surface
};

// The four combining operations, two sources and two placements make 16 rows, named for example
// "UnionFromLayerInside".
std::vector<CombineRow> combineRows() {
  const std::pair<const char*, VGMaskOperation> operations[] = {
      {"Set", VG_SET_MASK}, {"Union", VG_UNION_MASK}, {"Intersect", VG_INTERSECT_MASK}, {"Subtract", VG_SUBTRACT_MASK}};
  std::vector<CombineRow> rows;
  for (const auto& [name, operation] : operations)
    for (bool fromLayer : {false, true})
      for (bool sub : {false, true})
        rows.push_back({std::string(name) + (fromLayer ? "FromLayer" : "FromImage") + (sub ? "Inside" : "Whole"),
                        operation, fromLayer, sub});
  return rows;
}

class CombineTest : public RowTest<CombineRow, MaskTest> {};

// Mask value m = kLevels[column], source value s = kLevels[row] over the 8x8
// rectangle: each of the 64 pairs gives the operation's value; outside the
// rectangle nothing changes.
ROW_TEST(CombineTest, GivesTheOperationsValueForEveryPair) {
  const CombineRow& row = GetParam();
  // The inside placement ends at 3 + 8 = 11 < 14 and 2 + 8 = 10 < 13, so the margin right and
  // above the rectangle is non-empty.
  const int rx = row.subRectangle ? 3 : 0, ry = row.subRectangle ? 2 : 0;
  reinit(row.subRectangle ? 14 : 8, row.subRectangle ? 13 : 8);
  // The margin holds random bytes. Inside, column i of the rectangle is set to kLevels[i], which
  // becomes the mask value m.
  std::vector<u8> before = randomBytes(static_cast<size_t>(width_) * height_, 7);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) before[static_cast<size_t>(ry + j) * width_ + rx + i] = kLevels[i];
  setMaskTo(before);
  // This confirms setMaskTo really wrote the plane before anything is combined.
  ASSERT_EQ(maskPlaneBytes(), before);
  VGHandle source;
  if (row.fromLayer) {
    source = vgCreateMaskLayer(8, 8);
    // Row j of the layer is filled with kLevels[j] / 255, which rounds back to kLevels[j]. So the
    // source value s varies by row while m varies by column, covering all 64 pairs.
    for (int j = 0; j < 8; ++j) vgFillMaskLayer(source, 0, j, 8, 1, kLevels[j] / 255.0f);
  } else {
    std::vector<u8> bytes;
    // The image rows carry the same levels as the layer rows, eight bytes per row.
    for (int j = 0; j < 8; ++j) bytes.insert(bytes.end(), 8, kLevels[j]);
    source = alphaImageOf(8, 8, bytes);
  }
  vgMask(source, row.operation, rx, ry, 8, 8);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // The result is read through masked drawing rather than from the plane, so the values are the
  // ones drawing actually uses.
  const std::vector<u8> after = maskThroughDrawing();
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      const size_t at = static_cast<size_t>(y) * width_ + x;
      const int i = x - rx, j = y - ry;
      if (i < 0 || i >= 8 || j < 0 || j >= 8) {
        EXPECT_EQ(after[at], before[at]) << "outside at " << x << ", " << y;
        continue;
      }
      EXPECT_TRUE(maskByteMatches(after[at], row.operation, kLevels[i], kLevels[j]))
          << "m " << int(kLevels[i]) << " s " << int(kLevels[j]) << " gave " << int(after[at]);
      // Half with half, exactly.
      if (kLevels[i] == 128 && kLevels[j] == 128) {
        const int half[] = {128, 192, 64, 64};
        // The index relies on Set, Union, Intersect and Subtract being consecutive enumerators in
        // that order, matching the array.
        EXPECT_EQ(after[at], half[row.operation - VG_SET_MASK]);
      }
    }
  // Each source is destroyed with the call of its own kind.
  if (row.fromLayer) {
    vgDestroyMaskLayer(source);
  } else {
    vgDestroyImage(source);
  }
}

INSTANTIATE_ROWS(Operations, CombineTest, combineRows());

// ---------------------------------------------------------------------------
// vgMask CLEAR and FILL: no source, clipped by the surface only

struct ClearFillRow {
  const char* name;
  // The handle is passed only to show that clear and fill ignore it. Paths, images, layers,
  // destroyed and unknown handles all go through without an error.
  HandleKind kind;
  VGMaskOperation operation;
  VGint x, y, width, height;
};

// Rows starting at INT_MIN or -INT_MAX with width INT_MAX end at or before column 0, and a start
// at INT_MAX lies beyond the surface, so those rows change nothing. The others are cut at the
// surface edges only, never at the size of the handle's object.
const ClearFillRow kClearFillRows[] = {
    {"FillWholeNoHandle", HandleKind::kNone, VG_FILL_MASK, 0, 0, 16, 16},
    {"ClearWholeNoHandle", HandleKind::kNone, VG_CLEAR_MASK, 0, 0, 16, 16},
    {"FillWithPaint", HandleKind::kPaint, VG_FILL_MASK, 2, 3, 5, 7},
    {"ClearWithPaint", HandleKind::kPaint, VG_CLEAR_MASK, 2, 3, 5, 7},
    {"FillBeyondTheImage", HandleKind::kImage, VG_FILL_MASK, 1, 1, 12, 13},
    {"ClearBeyondTheLayer", HandleKind::kLayer, VG_CLEAR_MASK, 0, 0, 15, 15},
    {"FillWithPathLeavingLeftAndTop", HandleKind::kPath, VG_FILL_MASK, -5, 10, 12, 100},
    {"ClearWithDestroyedImage", HandleKind::kDestroyedImage, VG_CLEAR_MASK, 10, -3, INT_MAX, 5},
    {"FillWithUnknownHandleOverEverything", HandleKind::kUnknown, VG_FILL_MASK, -1000, -1000, INT_MAX, INT_MAX},
    {"FillFromIntMinCornerLeavesNothing", HandleKind::kNone, VG_FILL_MASK, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {"ClearFromIntMinLeavesNothing", HandleKind::kNone, VG_CLEAR_MASK, INT_MIN, 0, INT_MAX, 16},
    {"FillFromIntMaxLeavesNothing", HandleKind::kNone, VG_FILL_MASK, INT_MAX, 0, INT_MAX, 16},
    {"ClearLargeNegativeBoth", HandleKind::kNone, VG_CLEAR_MASK, -INT_MAX, -INT_MAX, INT_MAX, INT_MAX},
    {"ClearWithColourImage", HandleKind::kColourImage, VG_CLEAR_MASK, 4, 4, 1, 1},
};

class ClearFillTest : public RowTest<ClearFillRow, MaskTest> {};

ROW_TEST(ClearFillTest, SetsTheClippedRectangleWithoutError) {
  const ClearFillRow& row = GetParam();
  HandleObjects o;
  const std::vector<u8> before = randomBytes(256, 3);
  setMaskTo(before);
  vgMask(o.of(row.kind), row.operation, row.x, row.y, row.width, row.height);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> after = maskThroughDrawing();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The differences are taken in 64 bits because x - INT_MIN and similar would overflow a
      // 32-bit int.
      const i64 i = i64{x} - row.x, j = i64{y} - row.y;
      const bool inside = i >= 0 && i < row.width && j >= 0 && j < row.height;
      // Inside the clipped rectangle a fill gives 255 and a clear gives 0, whatever the random
      // byte before.
      const int expected = inside ? (row.operation == VG_FILL_MASK ? 255 : 0) : before[y * 16 + x];
      EXPECT_EQ(after[y * 16 + x], expected) << x << ", " << y;
    }
  o.release();
}

INSTANTIATE_ROWS(Rectangles, ClearFillTest, kClearFillRows);

// ---------------------------------------------------------------------------
// Source values of every format class

struct SourceFormatRow {
  const char* name;
  VGImageFormat format;
  // The pixel values are held as the format stores them, in its own bit layout.
  std::vector<u32> pixels;  // as stored
  // This field holds the byte each pixel gives as a mask source. A_4 scales by 17, so 1, 7 and 15
  // become 17, 119 and 255. One-bit formats give 0 or 255.
  std::vector<int> values;  // what the mask takes from each
};

// The table is built once on first use, because its rows hold vectors.
const std::vector<SourceFormatRow>& sourceFormatRows() {
  static const std::vector<SourceFormatRow> rows = {
      {"A_8", VG_A_8, {0, 1, 77, 255}, {0, 1, 77, 255}},
      {"sL_8", VG_sL_8, {0, 33, 200, 255}, {0, 33, 200, 255}},
      {"lL_8", VG_lL_8, {3, 128, 9, 254}, {3, 128, 9, 254}},
      {"A_4", VG_A_4, {0, 1, 7, 15}, {0, 17, 119, 255}},
      {"A_1", VG_A_1, {1, 0, 1, 1}, {255, 0, 255, 255}},
      {"BW_1", VG_BW_1, {0, 1, 1, 0}, {0, 255, 255, 0}},
      {"sRGBX_8888", VG_sRGBX_8888, {0x12345678, 0xFF000000, 0x00FFFFFF, 0x80000000}, {0x12, 255, 0, 128}},
      {"sXRGB_8888", VG_sXRGB_8888, {0xFFAB0000, 0x0000FFFF, 0x00400000, 0xFF010203}, {0xAB, 0, 0x40, 1}},
      {"sRGBA_8888_PRE", VG_sRGBA_8888_PRE, {0x20202040, 0x000000FF, 0, 0x05050580}, {64, 255, 0, 128}},
      {"sARGB_8888", VG_sARGB_8888, {0x80FF0000, 0x01123456, 0xFF000000, 0x00FFFFFF}, {128, 1, 255, 0}},
      {"lABGR_8888_PRE", VG_lABGR_8888_PRE, {0x7F000000, 0x10101010, 0xFF000000, 0}, {127, 16, 255, 0}},
      {"sRGBA_5551", VG_sRGBA_5551, {0xFFFE, 0x0001, 0xF801, 0x0000}, {0, 255, 255, 0}},
      {"sARGB_1555", VG_sARGB_1555, {0x7FFF, 0x8000, 0xFC00, 0x83FF}, {0, 255, 255, 255}},
      {"sRGBA_4444", VG_sRGBA_4444, {0x000A, 0xFFF3, 0x1230, 0x000F}, {170, 51, 0, 255}},
      {"sABGR_4444", VG_sABGR_4444, {0xA000, 0x3FFF, 0x0123, 0xF000}, {170, 51, 0, 255}},
      {"sRGB_565", VG_sRGB_565, {0xF800, 0x8000, 0x07FF, 0x0800}, {255, 131, 0, 8}},
      {"sBGR_565", VG_sBGR_565, {0x001F, 0xF800, 0x0010, 0x07E1}, {255, 0, 131, 8}},
  };
  return rows;
}

class SourceFormatTest : public RowTest<SourceFormatRow, MaskTest> {};

// VG_SET_MASK of a 4x2 image (its bottom row the pixels, the row above them
// reversed) at (3, 5) gives each pixel's source value; nothing else changes.
ROW_TEST(SourceFormatTest, SetTakesTheFormatsValue) {
  const SourceFormatRow& row = GetParam();
  const std::vector<u8> before = randomBytes(256, 11);
  setMaskTo(before);
  // The image is 4x2, with the table's pixels in row 0 and their reverse in row 1.
  VGImage image = twoRowImage(row.format, row.pixels);
  // The reference values are of the pixels as given; the image holds them.
  const ImageData stored = readImage(image, row.format, 0, 0, 4, 2);
  const u32 significant = significantBits(row.format);
  for (int x = 0; x < 4; ++x) ASSERT_EQ(stored.pixel(x, 0) & significant, row.pixels[x] & significant) << x;
  // The 4x2 rectangle at (3, 5) covers x 3..6 and y 5..6.
  vgMask(image, VG_SET_MASK, 3, 5, 4, 2);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> after = maskThroughDrawing();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int i = x - 3, j = y - 5;
      const bool inside = i >= 0 && i < 4 && j >= 0 && j < 2;
      // Row j = 0 is the pixels in order and row j = 1 is them reversed. So device (4, 6) takes
      // values[3 - 1] = values[2].
      const int expected = inside ? row.values[j == 0 ? i : 3 - i] : before[y * 16 + x];
      EXPECT_EQ(after[y * 16 + x], expected) << x << ", " << y;
    }
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Formats, SourceFormatTest, sourceFormatRows());

struct FormatRow {
  std::string name;
  VGImageFormat format;
};

std::vector<FormatRow> formatRows(const std::vector<VGImageFormat>& formats) {
  std::vector<FormatRow> rows;
  // Rows are named "Format" followed by the format's numeric value.
  for (VGImageFormat f : formats) rows.push_back({"Format" + std::to_string(static_cast<int>(f)), f});
  return rows;
}

class ChildSourceTest : public RowTest<FormatRow, MaskTest> {};

// A child image is read at its own position inside its root, rows stepped
// by the root's stride: each operation sees the child's own pixels.
ROW_TEST(ChildSourceTest, ReadsTheChildsOwnPixels) {
  const VGImageFormat format = GetParam().format;
  // The root is 13x11 with random pixels, and the seed depends on the format so each format gets
  // different data.
  VGImage root = imageFromData(randomImageData(format, 13, 11, static_cast<u32>(format) + 1));
  // The root is read back as stored, so the expected values come from what the image really holds.
  const ImageData stored = readImage(root, format, 0, 0, 13, 11);
  // The 7x6 child at (3, 2) starts at an odd column and row of the root.
  VGImage child = vgChildImage(root, 3, 2, 7, 6);
  ASSERT_NE(child, VG_INVALID_HANDLE);
  for (VGMaskOperation operation : {VG_SET_MASK, VG_INTERSECT_MASK}) {
    const std::vector<u8> before = randomBytes(256, 5);
    setMaskTo(before);
    // The 16x16 rectangle is cut by the child's size to 7x6, covering device x 4..10 and y 5..10.
    vgMask(child, operation, 4, 5, 16, 16);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    // The plane is read directly, because the two operations are compared against their model byte
    // for byte.
    const std::vector<u8> after = maskPlaneBytes();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int i = x - 4, j = y - 5;
        const int m = before[y * 16 + x];
        if (i < 0 || i >= 7 || j < 0 || j >= 6) {
          EXPECT_EQ(after[y * 16 + x], m) << "outside at " << x << ", " << y;
          continue;
        }
        // Device (4 + i, 5 + j) must take the root pixel at (3 + i, 2 + j), which is the child's
        // own pixel, not the root's (i, j).
        const int s = maskSourceValue(format, stored.pixel(3 + i, 2 + j));
        EXPECT_TRUE(maskByteMatches(after[y * 16 + x], operation, m, s))
            << "operation " << std::hex << operation << std::dec << " at " << x << ", " << y << ": m " << m << " s "
            << s << " gave " << int(after[y * 16 + x]);
      }
  }
  vgDestroyImage(child);
  vgDestroyImage(root);
}

INSTANTIATE_ROWS(Formats, ChildSourceTest, formatRows(everyImageFormat()));

class WideRowTest : public RowTest<FormatRow, MaskTest> {};

// Rows nearly as wide as the widest surface, of no round length, from an
// odd and an even source column: every operation, with and without the AVX2
// code, and vgMaskZN for colour formats, give each pixel's value.
ROW_TEST(WideRowTest, EveryPixelOfLongRows) {
  const VGImageFormat format = GetParam().format;
  // The surface is 2045 wide and the image 2061 wide, both odd lengths. The source starts at
  // column 5 or 4, so x + 5 stays below 2061 for every device column.
  constexpr int kWide = 2045, kTall = 3, kSourceWide = 2061;
  reinit(kWide, kTall);
  // This guards against reinit giving a narrower surface, which would make the row lengths checked
  // here meaningless.
  ASSERT_EQ(vgGetSurfaceWidthZN(), kWide);
  VGImage image = imageFromData(randomImageData(format, kSourceWide, kTall, static_cast<u32>(format) + 77));
  const ImageData stored = readImage(image, format, 0, 0, kSourceWide, kTall);
  const std::vector<u8> before = randomBytes(static_cast<size_t>(kWide) * kTall, 53);
  // Source columns 5 and 4 on: an odd and an even start, so that the rows
  // of the narrow formats end on a part byte in one of them.
  for (const auto& [left, avx2] :
       {std::pair{-5, true}, std::pair{-5, false}, std::pair{-4, true}, std::pair{-4, false}}) {
    // WithoutAvx2 lives only for one pass of the outer loop. It is emplaced for the scalar passes
    // and destroyed when the optional goes out of scope.
    std::optional<WithoutAvx2> scalar;
    if (!avx2) scalar.emplace();
    // This loop relies on the four combining operations being consecutive enumerators from
    // VG_SET_MASK to VG_SUBTRACT_MASK.
    for (int operation = VG_SET_MASK; operation <= VG_SUBTRACT_MASK + 1; ++operation) {
      // One past SUBTRACT stands for vgMaskZN's SET.
      const bool luminance = operation > VG_SUBTRACT_MASK;
      // The vgMaskZN pass uses VG_SET_MASK, the only operation there that takes luminance from
      // colour.
      const auto op = luminance ? VG_SET_MASK : static_cast<VGMaskOperation>(operation);
      setMaskTo(before);
      if (luminance) {
        // A width of INT_MAX is cut by both the surface and the image. From column 5 the image
        // leaves 2056 columns, more than the surface's 2045, so the surface edge decides.
        vgMaskZN(image, op, left, 0, INT_MAX, kTall);
      } else {
        vgMask(image, op, left, 0, INT_MAX, kTall);
      }
      ASSERT_EQ(vgGetError(), VG_NO_ERROR);
      const std::vector<u8> after = maskPlaneBytes();
      int wrong = 0;
      for (int y = 0; y < kTall; ++y)
        for (int x = 0; x < kWide; ++x) {
          const size_t at = static_cast<size_t>(y) * kWide + x;
          // A left of -5 places image column x + 5 at device column x.
          const u32 pixel = stored.pixel(x - left, y);
          const int m = before[at];
          // Single-channel formats take the vgMask model even in the vgMaskZN pass, since there
          // vgMaskZN behaves as vgMask's VG_SET_MASK.
          const bool ok = luminance && !isSingleChannelFormat(format)
                              ? after[at] == maskLuminanceValue(format, pixel)
                              : maskByteMatches(after[at], op, m, maskSourceValue(format, pixel));
          // At most three wrong pixels are reported per pass, so a broken row of 2045 pixels
          // cannot flood the output. The total is still counted.
          if (!ok && ++wrong <= 3)
            ADD_FAILURE() << (avx2 ? "vector" : "scalar") << " from column " << -left << " operation " << std::hex
                          << operation << std::dec << " at " << x << ", " << y << ": m " << m << " pixel " << std::hex
                          << pixel << " gave " << std::dec << int(after[at]);
        }
      EXPECT_EQ(wrong, 0) << (avx2 ? "vector" : "scalar") << " from column " << -left << " operation " << std::hex
                          << operation;
    }
  }
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Formats, WideRowTest,
                 formatRows({VG_A_8, VG_sL_8, VG_A_1, VG_BW_1, VG_A_4, VG_sRGB_565, VG_sBGRA_4444, VG_sARGB_1555,
                             VG_sRGBA_8888, VG_sARGB_8888_PRE, VG_sXBGR_8888, VG_lBGRA_8888_PRE}));

// ---------------------------------------------------------------------------
// Clipping of the vgMask rectangle

struct MaskRectRow {
  // The rectangle is given in device coordinates, and source pixel (0, 0) lands at (x, y).
  const char* name;
  VGint x, y, width, height;
};

// Against the 16x16 surface and an 8x6 source.
const MaskRectRow kMaskRectRows[] = {
    {"Inside", 2, 3, 8, 6},
    {"SmallerThanTheSource", 5, 5, 3, 2},
    {"LeftOfTheSurface", -3, 4, 8, 6},
    {"BelowTheSurface", 1, -4, 8, 6},
    {"LeftAndBelow", -2, -5, 8, 6},
    {"OneColumnLeft", -7, 0, 8, 6},
    {"NothingLeft", -8, 0, 8, 6},
    {"WidthIntMax", 10, 2, INT_MAX, 6},
    {"BothIntMax", 0, 0, INT_MAX, INT_MAX},
    {"LeftWithWidthIntMax", -3, 1, INT_MAX, 3},
    {"XIntMin", INT_MIN, 0, 8, 6},
    {"XIntMinWidthIntMax", INT_MIN, 0, INT_MAX, 6},
    {"YIntMinHeightIntMax", 0, INT_MIN, 8, INT_MAX},
    {"FarLeftWidthIntMax", -(INT_MAX - 2), 0, INT_MAX, 6},
    {"XIntMax", INT_MAX, 0, INT_MAX, 6},
    {"YIntMax", 0, INT_MAX, 8, INT_MAX},
    {"TopRightPixel", 15, 15, 8, 6},
    {"RightOfTheSurface", 16, 0, 8, 6},
};

// In the table above, OneColumnLeft at x -7 leaves only source column 7, at device x 0, while
// NothingLeft at -8 leaves none. FarLeftWidthIntMax reaches device column 2, but the 8-wide source
// ends far left of it, so nothing changes. Every row is accepted without an error.
class MaskRectTest : public RowTest<MaskRectRow, MaskTest> {};

// Device pixel (x + i, y + j) takes source pixel (i, j) wherever both exist;
// the sums are exact, so rectangles far outside do nothing.
ROW_TEST(MaskRectTest, CombinesTheSourceWhereBothExist) {
  const MaskRectRow& row = GetParam();
  // This is an 8x6 source of 48 random bytes, one per pixel.
  const std::vector<u8> source = randomBytes(48, 21);
  VGImage image = alphaImageOf(8, 6, source);
  for (VGMaskOperation operation : {VG_SET_MASK, VG_UNION_MASK}) {
    const std::vector<u8> before = randomBytes(256, 9);
    setMaskTo(before);
    vgMask(image, operation, row.x, row.y, row.width, row.height);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    // VG_SET_MASK is read through drawing and VG_UNION_MASK from the plane, covering both ways of
    // reading with one table.
    const std::vector<u8> after = operation == VG_SET_MASK ? maskThroughDrawing() : maskPlaneBytes();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // These offsets are computed in 64 bits so that x - INT_MIN and y - INT_MIN cannot
        // overflow.
        const i64 i = i64{x} - row.x, j = i64{y} - row.y;
        const int m = before[y * 16 + x];
        // A pixel changes only where it is inside the requested rectangle and inside the 8x6
        // source, on top of the surface clipping the loop already provides.
        if (i < 0 || i >= row.width || i >= 8 || j < 0 || j >= row.height || j >= 6) {
          EXPECT_EQ(after[y * 16 + x], m) << "outside at " << x << ", " << y;
          continue;
        }
        const int s = source[j * 8 + i];
        EXPECT_TRUE(maskByteMatches(after[y * 16 + x], operation, m, s))
            << "at " << x << ", " << y << ": m " << m << " s " << s << " gave " << int(after[y * 16 + x]);
      }
  }
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Rectangles, MaskRectTest, kMaskRectRows);

// ---------------------------------------------------------------------------
// vgCopyMask

// Copied, then combined back with VG_SET_MASK at another place: the copied
// values land shifted, the rest of the layer keeps its 128, and the copy
// itself changes no mask byte.
TEST_F(MaskTest, CopyMaskRoundTrip) {
  const std::vector<u8> original = randomBytes(256, 17);
  setMaskTo(original);
  HandleObjects o;
  // The layer is filled with 128 everywhere, so copied bytes can be told apart from untouched
  // ones.
  vgFillMaskLayer(o.layer, 0, 0, kLayerWidth, kLayerHeight, 0.5f);
  // The copy takes the 6x4 device block at (5, 3) into the layer at (2, 1).
  vgCopyMask(o.layer, 2, 1, 5, 3, 6, 4);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Copying reads the mask but must not write it.
  EXPECT_EQ(maskPlaneBytes(), original);
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 16, 16);
  // The layer is placed at (4, 6), so its 12x10 is cut to 12 columns (4..15) and 10 rows (6..15).
  vgMask(o.layer, VG_SET_MASK, 4, 6, kLayerWidth, kLayerHeight);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> after = maskThroughDrawing();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int lx = x - 4, ly = y - 6;  // layer pixel
      int expected = 0;
      if (lx >= 0 && lx < kLayerWidth && ly >= 0 && ly < kLayerHeight) {
        const int i = lx - 2, j = ly - 1;  // copied pixel
        // For example, device (6, 7) is layer (2, 1), which is copied pixel (0, 0) and so takes
        // the original byte at (5, 3).
        expected = i >= 0 && i < 6 && j >= 0 && j < 4 ? original[(3 + j) * 16 + 5 + i] : 128;
      }
      EXPECT_EQ(after[y * 16 + x], expected) << x << ", " << y;
    }
  o.release();
}

struct CopyRectRow {
  const char* name;
  VGint dx, dy, sx, sy, width, height;
};

// From the 16x16 surface into the 12x10 layer.
const CopyRectRow kCopyRectRows[] = {
    {"Inside", 1, 2, 3, 4, 5, 6},
    {"WholeLayer", 0, 0, 0, 0, 12, 10},
    {"SourceLeftOfTheSurface", 1, 1, -3, 2, 8, 4},
    {"SourceBelowTheSurface", 2, 0, 1, -2, 5, 6},
    {"SourcePastTheRight", 0, 0, 12, 0, 10, 3},
    {"DestinationLeftOfTheLayer", -4, 0, 2, 2, 9, 5},
    {"DestinationBelowTheLayer", 3, -5, 0, 6, 4, 9},
    {"DestinationPastTheTop", 0, 7, 0, 0, 5, 10},
    {"BothNegative", -2, -1, -3, -4, 10, 10},
    {"WidthAndHeightIntMax", 2, 3, 4, 5, INT_MAX, INT_MAX},
    {"DestinationFarRightSourceLeft", INT_MAX - 5, 0, -10, 0, 20, 1},
    {"DestinationIntMin", INT_MIN, 0, 5, 0, 20, 1},
    {"SourceIntMin", 0, 0, INT_MIN, 0, 20, 1},
    {"SourceIntMax", 0, 0, INT_MAX, 0, INT_MAX, 1},
    {"DestinationIntMaxSourceIntMin", INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {"SourceIntMinWidthIntMax", 0, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {"NothingLeftOfTheSource", 0, 0, -6, 0, 6, 2},
};

// In the table above, SourcePastTheRight copies only device columns 12..15 into layer columns
// 0..3. DestinationFarRightSourceLeft puts everything beyond the layer, and NothingLeftOfTheSource
// ends at device column 0 exclusive. None of these is an error.
class CopyRectTest : public RowTest<CopyRectRow, MaskTest> {};

// Layer pixel (dx + i, dy + j) takes the mask value at device (sx + i,
// sy + j) wherever both exist; every other layer byte and every mask byte
// stays as it was, and nothing is an error.
ROW_TEST(CopyRectTest, CopiesWhereBothExist) {
  const CopyRectRow& row = GetParam();
  const std::vector<u8> original = randomBytes(256, 23);
  setMaskTo(original);
  HandleObjects o;
  // A filled layer of 128 marks every byte the copy did not reach.
  vgFillMaskLayer(o.layer, 0, 0, kLayerWidth, kLayerHeight, 0.5f);
  vgCopyMask(o.layer, row.dx, row.dy, row.sx, row.sy, row.width, row.height);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(maskPlaneBytes(), original);
  const std::vector<u8> layer = layerThroughMask(o.layer, kLayerWidth, kLayerHeight);
  for (int ly = 0; ly < kLayerHeight; ++ly)
    for (int lx = 0; lx < kLayerWidth; ++lx) {
      // Layer coordinates are mapped back to the device in 64 bits, because sx + i with INT_MIN or
      // INT_MAX operands overflows a 32-bit int.
      const i64 i = i64{lx} - row.dx, j = i64{ly} - row.dy;
      const i64 x = row.sx + i, y = row.sy + j;
      const bool copied = i >= 0 && i < row.width && j >= 0 && j < row.height && x >= 0 && x < 16 && y >= 0 && y < 16;
      EXPECT_EQ(layer[ly * kLayerWidth + lx], copied ? original[y * 16 + x] : 128) << lx << ", " << ly;
    }
  o.release();
}

INSTANTIATE_ROWS(Rectangles, CopyRectTest, kCopyRectRows);

struct CopyArgumentsRow {
  const char* name;
  HandleKind kind;
  VGint width, height;
  VGErrorCode error;
};

// A bad handle is reported before a bad size. An image or no handle with a zero size still gives
// VG_BAD_HANDLE_ERROR.
const CopyArgumentsRow kCopyArgumentsRows[] = {
    {"ZeroWidth", HandleKind::kLayer, 0, 4, VG_ILLEGAL_ARGUMENT_ERROR},
    {"ZeroHeight", HandleKind::kLayer, 4, 0, VG_ILLEGAL_ARGUMENT_ERROR},
    {"NegativeWidth", HandleKind::kLayer, -1, 4, VG_ILLEGAL_ARGUMENT_ERROR},
    {"NegativeHeight", HandleKind::kLayer, 4, INT_MIN, VG_ILLEGAL_ARGUMENT_ERROR},
    {"ImageWithZeroWidth", HandleKind::kImage, 0, 4, VG_BAD_HANDLE_ERROR},
    {"NoHandleWithZeroHeight", HandleKind::kNone, 4, 0, VG_BAD_HANDLE_ERROR},
};

class CopyArgumentsTest : public RowTest<CopyArgumentsRow, MaskTest> {};

ROW_TEST(CopyArgumentsTest, RefusesTheCallAndCopiesNothing) {
  const CopyArgumentsRow& row = GetParam();
  // The mask is set to 77 everywhere, so any copy into the layer would show as 77 in place of its
  // 255.
  setMaskTo(std::vector<u8>(256, 77));
  HandleObjects o;
  vgCopyMask(o.of(row.kind), 0, 0, 0, 0, row.width, row.height);
  EXPECT_EQ(vgGetError(), row.error);
  // The layer keeps the 255 it was created with, so a refused call copies nothing.
  EXPECT_EQ(layerThroughMask(o.layer, kLayerWidth, kLayerHeight), std::vector<u8>(kLayerWidth * kLayerHeight, 255));
  o.release();
}

INSTANTIATE_ROWS(Arguments, CopyArgumentsTest, kCopyArgumentsRows);

// ---------------------------------------------------------------------------
// vgMaskZN

struct LuminanceRow {
  const char* name;
  VGImageFormat format;
  // The pixel is held in the format's stored bit layout, the same on every pixel of the image.
  u32 pixel;  // as stored
  int value;
};

// Several rows show the alpha weighting. WhiteOfAlpha128 gives 255 x 128/255 = 128.
// White4444OfAlpha8 has alpha 8 of 15, so 8 x 17 = 136. PremultipliedColourAboveAlpha comes out at
// its alpha, 16. Transparent rows give 0 whatever their colour.
const LuminanceRow kLuminanceRows[] = {
    {"OpaqueWhite", VG_sRGBA_8888, 0xFFFFFFFFu, 255},
    {"OpaqueGreen", VG_sRGBA_8888, 0x00FF00FFu, 182},
    {"OpaqueRed", VG_sRGBA_8888, 0xFF0000FFu, 54},
    {"OpaqueBlue", VG_sRGBA_8888, 0x0000FFFFu, 18},
    {"WhiteOfAlpha128", VG_sRGBA_8888, 0xFFFFFF80u, 128},
    {"OpaqueBlack", VG_sRGBA_8888, 0x000000FFu, 0},
    {"TransparentWhite", VG_sRGBA_8888, 0xFFFFFF00u, 0},
    {"PremultipliedHalfGrey", VG_sRGBA_8888_PRE, 0x80808080u, 128},
    {"PremultipliedColourAboveAlpha", VG_sRGBA_8888_PRE, 0xFFFFFF10u, 16},
    {"PremultipliedTransparent", VG_sRGBA_8888_PRE, 0x00000000u, 0},
    {"White565", VG_sRGB_565, 0xFFFFu, 255},
    {"Green565", VG_sRGB_565, 0x07E0u, 182},
    {"WhiteXWithZeroX", VG_sRGBX_8888, 0xFFFFFF00u, 255},
    {"GreenARGB", VG_sARGB_8888, 0xFF00FF00u, 182},
    {"RedBGRA", VG_sBGRA_8888, 0x0000FFFFu, 54},
    {"LinearGreenAsStored", VG_lRGBA_8888, 0x00FF00FFu, 182},
    {"White4444OfAlpha8", VG_sRGBA_4444, 0xFFF8u, 136},
    {"Green5551", VG_sRGBA_5551, 0x07C1u, 182},
    {"TransparentWhite1555", VG_sARGB_1555, 0x7FFFu, 0},
};

class LuminanceTest : public RowTest<LuminanceRow, MaskTest> {};

// VG_SET_MASK sets the rectangle to the luminance times alpha of the colour
// as stored; the other operations leave a colour image's mask alone without
// an error.
ROW_TEST(LuminanceTest, SetTakesLuminanceTimesAlphaOtherOperationsNothing) {
  const LuminanceRow& row = GetParam();
  ImageData data = imageData(row.format, 4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) data.setPixel(x, y, row.pixel);
  VGImage image = imageFromData(data);
  // Only significant bits are compared, so an X format may store any unused byte.
  const u32 significant = significantBits(row.format);
  ASSERT_EQ(readImage(image, row.format, 0, 0, 1, 1).pixel(0, 0) & significant, row.pixel & significant)
      << "stored as given";
  // The helper model used by the format-wide tests must agree with this hand-made table before
  // vgMaskZN is judged against either.
  EXPECT_EQ(maskLuminanceValue(row.format, row.pixel), row.value) << "the model of this file";
  const std::vector<u8> before = randomBytes(256, 31);
  // The three operations that must change nothing run first, with VG_SET_MASK last. The mask is
  // reset before each, so no pass depends on another.
  for (VGMaskOperation operation : {VG_UNION_MASK, VG_INTERSECT_MASK, VG_SUBTRACT_MASK, VG_SET_MASK}) {
    setMaskTo(before);
    // The 4x3 rectangle at (6, 9) covers x 6..9 and y 9..11.
    vgMaskZN(image, operation, 6, 9, 4, 3);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u8> after = maskThroughDrawing();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = operation == VG_SET_MASK && x >= 6 && x < 10 && y >= 9 && y < 12;
        EXPECT_EQ(after[y * 16 + x], inside ? row.value : before[y * 16 + x])
            << "operation " << std::hex << operation << std::dec << " at " << x << ", " << y;
      }
  }
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Colours, LuminanceTest, kLuminanceRows);

class LuminanceFormatTest : public RowTest<FormatRow, MaskTest> {};

// Random pixels of every colour format, read through a child image at an
// odd position and a rectangle partly left of the surface.
ROW_TEST(LuminanceFormatTest, SetFollowsTheLuminanceOfEachPixel) {
  const VGImageFormat format = GetParam().format;
  // The root is 11x9 with random pixels, seeded by format so each format's data differs.
  VGImage root = imageFromData(randomImageData(format, 11, 9, static_cast<u32>(format) * 3 + 1));
  const ImageData stored = readImage(root, format, 0, 0, 11, 9);
  // The 9x7 child sits at (1, 2), an odd column inside the root.
  VGImage child = vgChildImage(root, 1, 2, 9, 7);
  const std::vector<u8> before = randomBytes(256, 37);
  setMaskTo(before);
  // The rectangle starts two columns left of the surface, so child columns 0 and 1 are cut off.
  // Child columns 2..8 land at device x 0..6, and child rows 0..6 at y 4..10.
  vgMaskZN(child, VG_SET_MASK, -2, 4, 16, 16);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> after = maskPlaneBytes();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const int i = x + 2, j = y - 4;
      // No lower bound on i is needed, since i = x + 2 is at least 2.
      const bool inside = i < 9 && j >= 0 && j < 7;
      const u32 pixel = inside ? stored.pixel(1 + i, 2 + j) : 0;
      EXPECT_EQ(after[y * 16 + x], inside ? maskLuminanceValue(format, pixel) : before[y * 16 + x])
          << x << ", " << y << " pixel " << std::hex << pixel;
    }
  vgDestroyImage(child);
  vgDestroyImage(root);
}

INSTANTIATE_ROWS(Formats, LuminanceFormatTest, formatRows(colourFormats()));

class SingleChannelZnTest : public RowTest<FormatRow, MaskTest> {};

// Images of the single-channel formats, and mask layers, are combined by
// vgMaskZN exactly as by vgMask, with every operation.
ROW_TEST(SingleChannelZnTest, BehavesAsMask) {
  const VGImageFormat format = GetParam().format;
  VGImage image = imageFromData(randomImageData(format, 9, 7, static_cast<u32>(format) + 40));
  VGMaskLayer layer = vgCreateMaskLayer(9, 7);
  // The partial fill gives the layer two distinct values, so combining it is not the same as with
  // a uniform layer.
  vgFillMaskLayer(layer, 2, 1, 5, 4, 0.3f);
  const std::vector<u8> before = randomBytes(256, 41);
  for (VGHandle source : {static_cast<VGHandle>(image), static_cast<VGHandle>(layer)})
    for (int operation = VG_CLEAR_MASK; operation <= VG_SUBTRACT_MASK; ++operation) {
      const auto op = static_cast<VGMaskOperation>(operation);
      setMaskTo(before);
      // The rectangle at (3, -1) runs below the surface, so both calls must clip alike.
      vgMask(source, op, 3, -1, 9, 7);
      // vgMask's result on the same starting mask is what vgMaskZN must reproduce.
      const std::vector<u8> expected = maskPlaneBytes();
      setMaskTo(before);
      vgMaskZN(source, op, 3, -1, 9, 7);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      EXPECT_EQ(maskPlaneBytes(), expected) << "operation " << std::hex << operation;
      // Clear, fill and set must visibly change the random mask. This catches a pair of calls that
      // both do nothing. The other three operations are left out of this check.
      if (op != VG_UNION_MASK && op != VG_INTERSECT_MASK && op != VG_SUBTRACT_MASK) {
        EXPECT_NE(expected, before) << "operation " << std::hex << operation << " changed nothing";
      }
    }
  vgDestroyMaskLayer(layer);
  vgDestroyImage(image);
}

INSTANTIATE_ROWS(Formats, SingleChannelZnTest, formatRows({VG_sL_8, VG_lL_8, VG_A_8, VG_BW_1, VG_A_1, VG_A_4}));

// The extension's entry point under both suffixes is the one function, and
// calling it through the pointer sets the luminance.
TEST_F(MaskTest, MaskZnThroughGetProcAddress) {
  // The extension is looked up by name under both suffixes.
  const ZNProc zn = vgGetProcAddressZN("vgMaskZN");
  const ZNProc brl = vgGetProcAddressZN("vgMaskBRL");
  ASSERT_NE(zn, nullptr);
  EXPECT_EQ(zn, brl);
  // The pointer returned is vgMaskZN itself, not a wrapper.
  EXPECT_EQ(zn, reinterpret_cast<ZNProc>(&vgMaskZN));
  // Unknown names, and a known name with a character added, give null.
  EXPECT_EQ(vgGetProcAddressZN("vgMaskXY"), nullptr);
  EXPECT_EQ(vgGetProcAddressZN("vgMaskZNX"), nullptr);
  HandleObjects o;
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 16, 16);
  // This calls through the vgMaskBRL pointer with the PFNVGMASKZNPROC signature on the colour
  // image over the 8x8 square at (4, 4).
  reinterpret_cast<PFNVGMASKZNPROC>(brl)(o.colour, VG_SET_MASK, 4, 4, 8, 8);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> after = maskThroughDrawing();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
      // Outside the square the cleared mask stays 0, and inside it takes the colour image's
      // luminance.
      EXPECT_EQ(after[y * 16 + x], inside ? kGreenLuminance : 0) << x << ", " << y;
    }
  o.release();
}

// ---------------------------------------------------------------------------
// The order of the checks of vgMask and vgMaskZN, on a surface drawing into
// an image (which is then in use)

class BoundImageFixture : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    context_ = vgPrivContextCreateZN(nullptr);
    // The memory surface lets the context be made current before any image exists, so
    // vgCreateImage below has a context.
    memory_ = vgPrivSurfaceCreateZN(16, 16, VG_FALSE, VG_TRUE, VG_TRUE);
    ASSERT_NE(context_, nullptr);
    ASSERT_NE(memory_, nullptr);
    ASSERT_EQ(vgPrivMakeCurrentZN(context_, memory_), VG_TRUE);
    target_ = vgCreateImage(VG_sARGB_8888_PRE, 16, 16, VG_IMAGE_QUALITY_BETTER);
    // Once the surface draws into target_, that image is in use for as long as onImage_ exists.
    onImage_ = vgPrivSurfaceCreateFromImageZN(target_, VG_TRUE);
    ASSERT_NE(onImage_, nullptr);
    ASSERT_EQ(vgPrivMakeCurrentZN(context_, onImage_), VG_TRUE);
  }
  void TearDown() override {
    // Teardown unbinds first, then destroys the image's surface so target_ is no longer in use. It
    // makes the memory surface current again so vgDestroyImage has a context, and finally frees
    // the context.
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivSurfaceDestroyZN(onImage_);
    vgPrivSurfaceDestroyZN(memory_);
    vgPrivMakeCurrentZN(context_, memory_);
    vgDestroyImage(target_);
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivContextDestroyZN(context_);
    NoLeakTest::TearDown();
  }
  ZNContext* context_ = nullptr;
  ZNSurface* memory_ = nullptr;
  ZNSurface* onImage_ = nullptr;
  VGImage target_ = VG_INVALID_HANDLE;
};

struct ErrorOrderRow {
  const char* name;
  HandleKind kind;
  // The operation is a plain VGint so the table can hold values that are not members of
  // VGMaskOperation.
  VGint operation;
  VGint width, height;
  VGErrorCode error;
  int value;  // the byte the 4x4 rectangle at (1, 1) takes when accepted
};

// The checks run in this order: the handle first (Operation1506WithUnknownHandle gives a bad
// handle), then the operation and the size (BoundImageZeroWidth gives an illegal argument), then
// in use. Clear and fill ignore the handle but still check the size. A bound image is refused only
// as a source.
const ErrorOrderRow kErrorOrderRows[] = {
    {"UnknownHandleSet", HandleKind::kUnknown, VG_SET_MASK, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"NoHandleUnion", HandleKind::kNone, VG_UNION_MASK, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"PathIntersect", HandleKind::kPath, VG_INTERSECT_MASK, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"PaintSubtract", HandleKind::kPaint, VG_SUBTRACT_MASK, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"DestroyedImageSet", HandleKind::kDestroyedImage, VG_SET_MASK, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"DestroyedLayerSet", HandleKind::kDestroyedLayer, VG_SET_MASK, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"BadHandleBeforeZeroWidth", HandleKind::kUnknown, VG_SET_MASK, 0, 4, VG_BAD_HANDLE_ERROR, -1},
    {"BadHandleBeforeNegativeHeight", HandleKind::kPath, VG_UNION_MASK, 4, -1, VG_BAD_HANDLE_ERROR, -1},
    {"Operation1506WithImage", HandleKind::kImage, 0x1506, 4, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"Operation1506WithLayer", HandleKind::kLayer, 0x1506, 4, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"Operation1506WithUnknownHandle", HandleKind::kUnknown, 0x1506, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"Operation14FFWithImage", HandleKind::kImage, 0x14FF, 4, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"Operation14FFWithNoHandle", HandleKind::kNone, 0x14FF, 4, 4, VG_BAD_HANDLE_ERROR, -1},
    {"ZeroWidth", HandleKind::kImage, VG_SET_MASK, 0, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"ZeroHeight", HandleKind::kLayer, VG_INTERSECT_MASK, 4, 0, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"NegativeWidth", HandleKind::kImage, VG_SUBTRACT_MASK, INT_MIN, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"ClearZeroWidth", HandleKind::kNone, VG_CLEAR_MASK, 0, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"FillNegativeHeight", HandleKind::kUnknown, VG_FILL_MASK, 4, -2, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"BoundImageSet", HandleKind::kBound, VG_SET_MASK, 4, 4, VG_IMAGE_IN_USE_ERROR, -1},
    {"BoundImageUnion", HandleKind::kBound, VG_UNION_MASK, 4, 4, VG_IMAGE_IN_USE_ERROR, -1},
    {"BoundImageZeroWidth", HandleKind::kBound, VG_SET_MASK, 0, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"BoundImageOperation1506", HandleKind::kBound, 0x1506, 4, 4, VG_ILLEGAL_ARGUMENT_ERROR, -1},
    {"BoundImageFill", HandleKind::kBound, VG_FILL_MASK, 4, 4, VG_NO_ERROR, 255},
    {"BoundImageClear", HandleKind::kBound, VG_CLEAR_MASK, 4, 4, VG_NO_ERROR, 0},
    {"UnknownHandleClear", HandleKind::kUnknown, VG_CLEAR_MASK, 4, 4, VG_NO_ERROR, 0},
    {"LayerIsNeverInUse", HandleKind::kLayer, VG_SET_MASK, 4, 4, VG_NO_ERROR, 255},
    {"ImageSet", HandleKind::kImage, VG_SET_MASK, 4, 4, VG_NO_ERROR, kImageValue},
};

class ErrorOrderTest : public RowTest<ErrorOrderRow, BoundImageFixture> {};

ROW_TEST(ErrorOrderTest, RecordsTheFirstFailingCheck) {
  const ErrorOrderRow& row = GetParam();
  HandleObjects o;
  // With bound set, HandleKind::kBound gives target_, the image the current surface draws into.
  o.bound = target_;
  const std::vector<u8> before = randomBytes(256, 43);
  using MaskCall = void (*)(VGHandle, VGMaskOperation, VGint, VGint, VGint, VGint);
  // vgMask and vgMaskZN run from the same starting mask and must give identical errors and planes.
  for (MaskCall call : {&vgMask, &vgMaskZN}) {
    setMaskTo(before);
    ASSERT_EQ(maskPlaneBytes(), before);
    call(o.of(row.kind), static_cast<VGMaskOperation>(row.operation), 1, 1, row.width, row.height);
    EXPECT_EQ(vgGetError(), row.error) << (call == &vgMask ? "vgMask" : "vgMaskZN");
    std::vector<u8> expected = before;
    // A value of -1 means the mask stays exactly as before. Otherwise only the 4x4 block at (1, 1)
    // takes the value.
    if (row.value >= 0)
      for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x) expected[y * 16 + x] = static_cast<u8>(row.value);
    EXPECT_EQ(maskPlaneBytes(), expected) << (call == &vgMask ? "vgMask" : "vgMaskZN");
  }
  o.release();
}

INSTANTIATE_ROWS(Checks, ErrorOrderTest, kErrorOrderRows);

// ---------------------------------------------------------------------------
// Surfaces without a mask plane

class NoMaskPlaneFixture : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    context_ = vgPrivContextCreateZN(nullptr);
    // The last argument is false, so plain_ has no mask plane. The 8x8 size matches the rectangles
    // of the rows.
    plain_ = vgPrivSurfaceCreateZN(8, 8, VG_FALSE, VG_TRUE, VG_FALSE);
    // masked_ has the layer's 12x10 size, so the layer can be read back whole, with its row stride
    // equal to kLayerWidth.
    masked_ = vgPrivSurfaceCreateZN(12, 10, VG_FALSE, VG_TRUE, VG_TRUE);
    ASSERT_NE(context_, nullptr);
    ASSERT_NE(plain_, nullptr);
    ASSERT_NE(masked_, nullptr);
    ASSERT_EQ(vgPrivMakeCurrentZN(context_, plain_), VG_TRUE);
  }
  void TearDown() override {
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivSurfaceDestroyZN(plain_);
    vgPrivSurfaceDestroyZN(masked_);
    vgPrivContextDestroyZN(context_);
    NoLeakTest::TearDown();
  }
  ZNContext* context_ = nullptr;
  ZNSurface* plain_ = nullptr;
  ZNSurface* masked_ = nullptr;
};

struct NoPlaneRow {
  const char* name;
  void (*call)(const HandleObjects& o);
  VGErrorCode error;
  int layerValue = 255;  // what the 8x8 corner of the layer holds afterwards
};

// Each entry is one call, made with the mask-less surface current, and the error it must record.
const NoPlaneRow kNoPlaneRows[] = {
    {"MaskSetFromLayer", [](const HandleObjects& o) { vgMask(o.layer, VG_SET_MASK, 0, 0, 8, 8); }, VG_NO_ERROR},
    {"MaskIntersectFromImage", [](const HandleObjects& o) { vgMask(o.image, VG_INTERSECT_MASK, 0, 0, 8, 8); },
     VG_NO_ERROR},
    {"MaskFill", [](const HandleObjects&) { vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, 8, 8); }, VG_NO_ERROR},
    {"MaskClear", [](const HandleObjects&) { vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 8, 8); }, VG_NO_ERROR},
    {"MaskBadHandle", [](const HandleObjects& o) { vgMask(o.path, VG_SET_MASK, 0, 0, 8, 8); }, VG_BAD_HANDLE_ERROR},
    {"MaskZeroWidth", [](const HandleObjects& o) { vgMask(o.image, VG_SET_MASK, 0, 0, 0, 8); },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"MaskOperation1506",
     [](const HandleObjects& o) { vgMask(o.image, static_cast<VGMaskOperation>(0x1506), 0, 0, 8, 8); },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"MaskZnSetFromColour", [](const HandleObjects& o) { vgMaskZN(o.colour, VG_SET_MASK, 0, 0, 8, 8); }, VG_NO_ERROR},
    {"MaskZnClear", [](const HandleObjects&) { vgMaskZN(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 8, 8); }, VG_NO_ERROR},
    {"MaskZnBadHandle", [](const HandleObjects& o) { vgMaskZN(o.paint, VG_SET_MASK, 0, 0, 8, 8); },
     VG_BAD_HANDLE_ERROR},
    {"CopyMask", [](const HandleObjects& o) { vgCopyMask(o.layer, 0, 0, 0, 0, 8, 8); }, VG_NO_ERROR},
    {"CopyMaskZeroWidth", [](const HandleObjects& o) { vgCopyMask(o.layer, 0, 0, 0, 0, 0, 8); },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"CopyMaskBadHandle", [](const HandleObjects& o) { vgCopyMask(o.image, 0, 0, 0, 0, 8, 8); }, VG_BAD_HANDLE_ERROR},
    // A layer belongs to no surface: it is filled whatever the surface.
    {"FillMaskLayer", [](const HandleObjects& o) { vgFillMaskLayer(o.layer, 0, 0, 8, 8, 0.5f); }, VG_NO_ERROR, 128},
    {"FillMaskLayerBadValue", [](const HandleObjects& o) { vgFillMaskLayer(o.layer, 0, 0, 8, 8, 1.5f); },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"FillMaskLayerBadHandle", [](const HandleObjects& o) { vgFillMaskLayer(o.paint, 0, 0, 8, 8, 0.5f); },
     VG_BAD_HANDLE_ERROR},
    {"RenderToMaskSet", [](const HandleObjects& o) { vgRenderToMask(o.path, VG_FILL_PATH, VG_SET_MASK); }, VG_NO_ERROR},
    {"RenderToMaskStrokeUnion",
     [](const HandleObjects& o) { vgRenderToMask(o.path, VG_STROKE_PATH | VG_FILL_PATH, VG_UNION_MASK); }, VG_NO_ERROR},
    {"RenderToMaskClear", [](const HandleObjects&) { vgRenderToMask(VG_INVALID_HANDLE, VG_FILL_PATH, VG_CLEAR_MASK); },
     VG_NO_ERROR},
    {"RenderToMaskBadHandle", [](const HandleObjects& o) { vgRenderToMask(o.image, VG_FILL_PATH, VG_SET_MASK); },
     VG_BAD_HANDLE_ERROR},
    {"RenderToMaskNoPaintModes", [](const HandleObjects& o) { vgRenderToMask(o.path, 0, VG_SET_MASK); },
     VG_ILLEGAL_ARGUMENT_ERROR},
    {"RenderToMaskOperation1506",
     [](const HandleObjects& o) { vgRenderToMask(o.path, VG_FILL_PATH, static_cast<VGMaskOperation>(0x1506)); },
     VG_ILLEGAL_ARGUMENT_ERROR},
};

class NoMaskPlaneTest : public RowTest<NoPlaneRow, NoMaskPlaneFixture> {};

// The call still checks its arguments; accepted, it changes neither the
// surface's pixels nor the layer, makes no plane, and masked drawing stays
// unmasked.
ROW_TEST(NoMaskPlaneTest, CallsSucceedSilentlyAndChangeNothing) {
  HandleObjects o;
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const VGfloat grey[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // The surface is cleared to a known colour so that any write into its pixels would be caught.
  vgSetfv(VG_CLEAR_COLOR, 4, grey);
  vgClear(0, 0, 8, 8);
  // The surface's pixels are read as 64 32-bit words, one per pixel of the 8x8 surface.
  const u32* pixels = static_cast<const u32*>(vgGetSurfacePixelsZN());
  const std::vector<u32> before(pixels, pixels + 64);
  GetParam().call(o);
  EXPECT_EQ(vgGetError(), GetParam().error);
  EXPECT_EQ(std::vector<u32>(pixels, pixels + 64), before);
  // An accepted call on a surface without a plane must not create one.
  EXPECT_EQ(currentSurface()->maskPlane, nullptr);
  // Without a plane, masked drawing lets every pixel through fully.
  EXPECT_EQ(maskThroughDrawing(), std::vector<u8>(64, 255));
  // The layer holds 255 everywhere (but where the row fills it).
  ASSERT_EQ(vgPrivMakeCurrentZN(context_, masked_), VG_TRUE);
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, kLayerWidth, kLayerHeight);
  vgMask(o.layer, VG_SET_MASK, 0, 0, kLayerWidth, kLayerHeight);
  const std::vector<u8> layer = maskPlaneBytes();
  for (int y = 0; y < kLayerHeight; ++y)
    for (int x = 0; x < kLayerWidth; ++x)
      EXPECT_EQ(layer[y * kLayerWidth + x], x < 8 && y < 8 ? GetParam().layerValue : 255) << x << ", " << y;
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  o.release();
}

INSTANTIATE_ROWS(Calls, NoMaskPlaneTest, kNoPlaneRows);

// ---------------------------------------------------------------------------
// vgCreateMaskLayer

struct LayerSizeRow {
  const char* name;
  // The size from the limits VG_MAX_IMAGE_WIDTH, _HEIGHT and _PIXELS.
  void (*size)(VGint maxWidth, VGint maxHeight, VGint maxPixels, VGint* width, VGint* height);
  // Set when the size must be accepted.
  bool accepted;
};

// Each entry derives its size from the current limits. For example, with a width limit of 100 and
// a pixel limit of 1000, TooManyPixels asks for 100x11 = 1100 pixels.
const LayerSizeRow kLayerSizeRows[] = {
    {"OnePixel", [](VGint, VGint, VGint, VGint* w, VGint* h) { *w = 1, *h = 1; }, true},
    {"WidestRow", [](VGint mw, VGint, VGint, VGint* w, VGint* h) { *w = mw, *h = 1; }, true},
    {"TallestColumn", [](VGint, VGint mh, VGint, VGint* w, VGint* h) { *w = 1, *h = mh; }, true},
    {"ZeroWidth", [](VGint, VGint, VGint, VGint* w, VGint* h) { *w = 0, *h = 4; }, false},
    {"ZeroHeight", [](VGint, VGint, VGint, VGint* w, VGint* h) { *w = 4, *h = 0; }, false},
    {"NegativeWidth", [](VGint, VGint, VGint, VGint* w, VGint* h) { *w = -4, *h = 4; }, false},
    {"NegativeHeight", [](VGint, VGint, VGint, VGint* w, VGint* h) { *w = 4, *h = INT_MIN; }, false},
    {"TooWide", [](VGint mw, VGint, VGint, VGint* w, VGint* h) { *w = mw + 1, *h = 1; }, false},
    {"TooTall", [](VGint, VGint mh, VGint, VGint* w, VGint* h) { *w = 1, *h = mh + 1; }, false},
    {"TooManyPixels",
     [](VGint mw, VGint, VGint mp, VGint* w, VGint* h) {
       *w = mw;
       *h = mp / mw + 1;
     },
     false},
    {"IntMaxBoth", [](VGint, VGint, VGint, VGint* w, VGint* h) { *w = INT_MAX, *h = INT_MAX; }, false},
};

class LayerSizeTest : public RowTest<LayerSizeRow, MaskTest> {};

ROW_TEST(LayerSizeTest, ChecksTheSizeAgainstTheLimits) {
  const LayerSizeRow& row = GetParam();
  const VGint maxWidth = vgGeti(VG_MAX_IMAGE_WIDTH), maxHeight = vgGeti(VG_MAX_IMAGE_HEIGHT);
  const VGint maxPixels = vgGeti(VG_MAX_IMAGE_PIXELS);
  ASSERT_GT(maxWidth, 0);
  VGint width = 0, height = 0;
  row.size(maxWidth, maxHeight, maxPixels, &width, &height);
  // The product is taken in 64 bits, because maxWidth x maxHeight, or INT_MAX x INT_MAX, overflows
  // 32 bits.
  const bool withinLimits =
      width > 0 && height > 0 && width <= maxWidth && height <= maxHeight && i64{width} * height <= maxPixels;
  // If the limits make a row's size fall on the other side, the row proves nothing and is skipped.
  // This happens, for example, when the widest row alone exceeds the pixel limit.
  if (withinLimits != row.accepted) GTEST_SKIP() << "the limits leave no such size";
  // A refused or destroyed layer must leave exactly as many live blocks as before.
  const long blocks = memLiveBlocks();
  VGMaskLayer layer = vgCreateMaskLayer(width, height);
  if (!row.accepted) {
    EXPECT_EQ(layer, VG_INVALID_HANDLE);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
    EXPECT_EQ(memLiveBlocks(), blocks);
    return;
  }
  ASSERT_NE(layer, VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Its corner that meets the surface reads 255.
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 16, 16);
  vgMask(layer, VG_SET_MASK, 0, 0, 16, 16);
  const std::vector<u8> mask = maskPlaneBytes();
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(mask[y * 16 + x], x < width && y < height ? 255 : 0) << x << ", " << y;
  vgDestroyMaskLayer(layer);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(memLiveBlocks(), blocks);
}

INSTANTIATE_ROWS(Sizes, LayerSizeTest, kLayerSizeRows);

struct CreateOomRow {
  const char* name;
  // When set, the table is filled first, so that creating the layer must grow it, which adds an
  // allocation to fail.
  bool fullHandleTable;  // the new handle needs a larger handle table
};

const CreateOomRow kCreateOomRows[] = {
    {"FreeHandleSlot", false},
    {"FullHandleTable", true},
};

class CreateLayerOomTest : public RowTest<CreateOomRow, MaskTest> {
 protected:
  // Paints that take every free handle and every slot of the handle table.
  std::vector<VGPaint> fillHandleTable() {
    // The namespace is reached through the current context.
    const ObjectNamespace* ns = ctx()->objectNamespace;
    std::vector<VGPaint> paints;
    // Paints are created until no freed handle is left and the table is at capacity, so the next
    // handle needs a larger table. Creation stops early if a paint cannot be made.
    while (ns->freeHandles.count > 0 || ns->handleTable.count < ns->handleTable.capacity) {
      paints.push_back(vgCreatePaint());
      if (paints.back() == VG_INVALID_HANDLE) break;
    }
    EXPECT_EQ(ns->handleTable.count, ns->handleTable.capacity);
    return paints;
  }
};

// Each allocation failing alone (the retry after compaction may recover
// it) and with every later one: a failed creation returns no handle,
// records VG_OUT_OF_MEMORY_ERROR and holds no block; a successful one gives
// a working layer of 255.
ROW_TEST(CreateLayerOomTest, FailsCleanlyOrGivesAWorkingLayer) {
  // A count of 1 fails only allocation n. A count of -1 fails allocation n and every later one.
  for (long count : {1L, -1L}) {
    long n = 0;
    int reported = 0, recovered = 0;
    for (;; ++n) {
      // A fresh context each time, so that the handle table is as small as
      // it starts.
      reinit(16, 16);
      // The paints are kept so they can be destroyed after each round.
      const std::vector<VGPaint> paints = GetParam().fullHandleTable ? fillHandleTable() : std::vector<VGPaint>{};
      // Compacting before taking the block count means blocks the context could still release are
      // not counted as the layer's.
      contextCompact(ctx(), kCompactRecovery);
      const long blocks = memLiveBlocks();
      const long attempts = memAllocationCount();
      memFailAfter(n, count);
      VGMaskLayer layer = vgCreateMaskLayer(9, 7);
      // A false value here means the call made no more than n allocations, so failing number n had
      // no effect. That ends the loop.
      const bool reached = memAllocationCount() - attempts > n;
      memFailNever();
      const VGErrorCode error = vgGetError();
      if (layer == VG_INVALID_HANDLE) {
        // A failed creation must report running out of memory and leave no block behind.
        EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << "failure at allocation " << n;
        EXPECT_EQ(memLiveBlocks(), blocks) << "failure at allocation " << n;
        ++reported;
      } else {
        EXPECT_EQ(error, VG_NO_ERROR) << "failure at allocation " << n;
        // A layer made despite a failure that was reached counts as recovered.
        if (reached) ++recovered;
        EXPECT_EQ(layerThroughMask(layer, 9, 7), std::vector<u8>(63, 255)) << "failure at allocation " << n;
        vgDestroyMaskLayer(layer);
        // Compacting after the destroy lets the live block count return to the one taken before
        // the creation.
        contextCompact(ctx(), kCompactRecovery);
        // A grown handle table keeps its one block.
        EXPECT_EQ(memLiveBlocks(), blocks) << "failure at allocation " << n;
      }
      for (VGPaint paint : paints) vgDestroyPaint(paint);
      // n ends as the first failing index the call never reaches.
      if (!reached) break;
      // This guard keeps a call that never stops allocating from looping forever.
      ASSERT_LT(n, 64) << "the call never stops allocating";
    }
    // With the table full, more than one allocation must be reached. Otherwise at least one must
    // be.
    EXPECT_GT(n, GetParam().fullHandleTable ? 1 : 0) << "the layer's record and storage are allocated";
    if (count < 0) {
      // With every later allocation failing, each round that reached its failure must have
      // reported it, so no layer came out of those rounds.
      EXPECT_EQ(reported, n) << "every failure from the first on is reported";
    } else {
      // The storage is allocated again after compaction: a single failure
      // of that allocation still gives a layer.
      EXPECT_GT(recovered, 0) << "no single failure was recovered";
    }
  }
}

INSTANTIATE_ROWS(Namespaces, CreateLayerOomTest, kCreateOomRows);

// ---------------------------------------------------------------------------
// Layers still alive when their namespace goes

struct TeardownRow {
  const char* name;
  // The second context is created with the first as its argument, so they share one namespace.
  int contexts;             // 1, or 2 sharing one namespace
  bool firstMadeEndsFirst;  // with 2: which of them is destroyed first
};

const TeardownRow kTeardownRows[] = {
    {"OneContext", 1, true},
    {"SharedFirstMadeEndsFirst", 2, true},
    {"SharedLastMadeEndsFirst", 2, false},
};

class LayerTeardownTest : public RowTest<TeardownRow, NoLeakTest> {};

// Layers left undestroyed (one filled, one copied into, besides one
// destroyed at once) are freed with their namespace: no block is left once
// every context is gone. While a context of a shared namespace lives on,
// the layers made in the other one still work in it.
ROW_TEST(LayerTeardownTest, EndingTheContextsFreesTheLayers) {
  const TeardownRow& row = GetParam();
  const long baseline = memLiveBlocks();
  // The 8x8 surface has a mask plane, so layers can be copied into and read back.
  ZNSurface* surface = vgPrivSurfaceCreateZN(8, 8, VG_FALSE, VG_TRUE, VG_TRUE);
  ZNContext* contexts[2] = {vgPrivContextCreateZN(nullptr), nullptr};
  if (row.contexts == 2) contexts[1] = vgPrivContextCreateZN(contexts[0]);
  ASSERT_NE(surface, nullptr);
  for (int c = 0; c < row.contexts; ++c) ASSERT_NE(contexts[c], nullptr);
  std::vector<VGMaskLayer> filled;
  for (int c = 0; c < row.contexts; ++c) {
    ASSERT_EQ(vgPrivMakeCurrentZN(contexts[c], surface), VG_TRUE);
    const long before = memLiveBlocks();
    filled.push_back(vgCreateMaskLayer(8, 8));
    // The fill at (1, 2) of size 5x4 stores floor(0.25 x 255 + 0.5) = 64.
    vgFillMaskLayer(filled.back(), 1, 2, 5, 4, 0.25f);
    const VGMaskLayer copied = vgCreateMaskLayer(20, 3);
    // The 8x3 device block at the origin is copied into the 20x3 layer at (2, 0).
    vgCopyMask(copied, 2, 0, 0, 0, 8, 3);
    const VGMaskLayer destroyed = vgCreateMaskLayer(6, 6);
    // A layer destroyed at once must leave nothing for the namespace to free again.
    vgDestroyMaskLayer(destroyed);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    ASSERT_NE(filled.back(), VG_INVALID_HANDLE);
    ASSERT_NE(copied, VG_INVALID_HANDLE);
    // The layers left alive must hold blocks, or the final count would prove nothing about freeing
    // them.
    EXPECT_GT(memLiveBlocks(), before) << "the live layers hold no blocks";
  }
  vgPrivMakeCurrentZN(nullptr, nullptr);
  if (row.contexts == 2) {
    const int first = row.firstMadeEndsFirst ? 0 : 1;
    // Destroying one context of a shared namespace must not free the layers, including those it
    // created.
    vgPrivContextDestroyZN(contexts[first]);
    // The other context still reads every layer of the namespace.
    ASSERT_EQ(vgPrivMakeCurrentZN(contexts[1 - first], surface), VG_TRUE);
    // Every filled layer, made in either context, must still read 64 in its rectangle and 255
    // elsewhere.
    for (const VGMaskLayer layer : filled) {
      // The mask is cleared first so each layer is read on its own.
      vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, 8, 8);
      vgMask(layer, VG_SET_MASK, 0, 0, 8, 8);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      const std::vector<u8> mask = maskPlaneBytes();
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          EXPECT_EQ(mask[y * 8 + x], x >= 1 && x < 6 && y >= 2 && y < 6 ? 64 : 255) << x << ", " << y;
    }
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivContextDestroyZN(contexts[1 - first]);
  } else {
    vgPrivContextDestroyZN(contexts[0]);
  }
  vgPrivSurfaceDestroyZN(surface);
  // Once every context is gone, the live blocks must return to the count before the surface was
  // made, so no layer outlived its namespace.
  EXPECT_EQ(memLiveBlocks(), baseline) << "the layers' storage outlived their namespace";
}

INSTANTIATE_ROWS(Contexts, LayerTeardownTest, kTeardownRows);

}  // namespace
