// Rendering paths into the alpha mask with vgRenderToMask, and drawing
// through the mask: the four operations at each rendering quality, fills
// and strokes, scissoring, the calls that render nothing, the order of the
// errors, running out of memory, and masked fills and image draws end to
// end. Mask values are read back through a masked fill wherever exactness
// per byte does not call for the plane itself.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"
#include "raster/rasterizer.h"
#include "test_support.h"

namespace {

constexpr int kSize = 32;

constexpr VGMaskOperation kRenderOperations[] = {VG_SET_MASK, VG_UNION_MASK, VG_INTERSECT_MASK, VG_SUBTRACT_MASK};
constexpr VGRenderingQuality kQualities[] = {VG_RENDERING_QUALITY_NONANTIALIASED, VG_RENDERING_QUALITY_FASTER,
                                             VG_RENDERING_QUALITY_BETTER};

const char* operationName(VGMaskOperation op) {
  switch (op) {
    case VG_CLEAR_MASK:
      return "CLEAR";
    case VG_FILL_MASK:
      return "FILL";
    case VG_SET_MASK:
      return "SET";
    case VG_UNION_MASK:
      return "UNION";
    case VG_INTERSECT_MASK:
      return "INTERSECT";
    case VG_SUBTRACT_MASK:
      return "SUBTRACT";
    default:
      return "?";
  }
}

// SET and INTERSECT write every byte they reach, coverage or not.
bool writesEveryByte(VGMaskOperation op) { return op == VG_SET_MASK || op == VG_INTERSECT_MASK; }

// The coverage byte of each pixel under the rectangle from (x0, y0) to
// (x1 + 0.5, y1), whole-pixel corners otherwise: full columns x0 .. x1 - 1,
// then a half-covered column x1 (coverage byte 127).
struct HalfColumnRect {
  int x0, y0, x1, y1;
  VGPath path() const {
    return makePolygonPath(
        Shape{rectangle(static_cast<float>(x0), static_cast<float>(y0), x1 + 0.5f, static_cast<float>(y1))});
  }
  int coverage(int x, int y) const {
    if (y < y0 || y >= y1 || x < x0 || x > x1) return 0;
    return x < x1 ? 255 : 127;
  }
};

// Reports the first few positions where the mask differs from what `fits`
// accepts for the pixel.
void expectMaskFits(const std::vector<u8>& mask, int width, const std::function<bool(int x, int y, int value)>& fits,
                    const std::string& what) {
  ASSERT_FALSE(mask.empty()) << what;
  int bad = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    if (fits(x, y, mask[i])) continue;
    if (++bad <= 5) ADD_FAILURE() << what << ": mask byte " << int{mask[i]} << " at (" << x << ", " << y << ")";
  }
  EXPECT_EQ(bad, 0) << what << ": mismatching bytes";
}

// Pseudo-random mask bytes of the seed, 0 and 255 included.
std::vector<u8> randomMask(int width, int height, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u8> bytes(static_cast<size_t>(width) * height);
  for (u8& b : bytes) b = static_cast<u8>(rng() & 0xFFu);
  bytes[0] = 0;
  bytes[1] = 255;
  return bytes;
}

// The circle of radius r around (cx, cy) as two arcs.
VGPath circlePath(float cx, float cy, float r) {
  return pathOf({VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
                {cx + r, cy, r, r, 0, cx - r, cy, r, r, 0, cx + r, cy});
}

// A five-pointed star drawn in one self-crossing contour: its core is
// covered twice.
VGPath starPath(float cx, float cy, float r) {
  Contour star;
  for (int i = 0; i < 5; ++i) {
    const double a = kPi / 2 + i * 4 * kPi / 5;
    star.push_back({cx + static_cast<float>(r * std::cos(a)), cy + static_cast<float>(r * std::sin(a))});
  }
  return makePolygonPath(Shape{star});
}

// An open polyline path.
VGPath polylinePath(const std::vector<Pt>& points) {
  PathData data;
  appendPolyline(&data, points, false);
  return pathOf(data);
}

void setScissorRects(const std::vector<VGint>& rects) {
  vgSetiv(VG_SCISSOR_RECTS, static_cast<VGint>(rects.size()), rects.empty() ? nullptr : rects.data());
  vgSeti(VG_SCISSORING, VG_TRUE);
}

// Whether (x, y) lies in one of the scissor rectangles (x, y, w, h).
bool insideRects(const std::vector<VGint>& rects, int x, int y) {
  for (size_t i = 0; i + 3 < rects.size(); i += 4) {
    if (x >= rects[i] && x < rects[i] + rects[i + 2] && y >= rects[i + 1] && y < rects[i + 1] + rects[i + 3])
      return true;
  }
  return false;
}

// The stroke of the cap fault: 6 wide from (5, 5) to (12, 12), bevel joins,
// butt start and square end, whose end cap reaches x = 16.24, under the
// ScissorRect (0, 0, 16, 32) that holds the rest of its box.
const std::vector<VGint> kCapScissor = {0, 0, 16, 32};
VGPath capFaultStroke() {
  vgSetf(VG_STROKE_LINE_WIDTH, 6.0f);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_BEVEL);
  vgSeti(VG_STROKE_START_CAP_STYLE_BRL, VG_CAP_BUTT);
  vgSeti(VG_STROKE_END_CAP_STYLE_BRL, VG_CAP_SQUARE);
  setScissorRects(kCapScissor);
  return polylinePath({{5, 5}, {12, 12}});
}

// A kSize x kSize premultiplied surface, whose mask starts at 255.
class RenderToMaskTest : public SurfaceDrawTest {
 protected:
  void SetUp() override {
    SurfaceDrawTest::SetUp();
    init(kSize, kSize);
  }
  // vgRenderToMask, after which the coverage row must be all zero again.
  static void renderToMask(VGHandle path, VGbitfield modes, VGMaskOperation op) {
    vgRenderToMask(path, modes, op);
    EXPECT_TRUE(coverageRowIsClear()) << operationName(op) << " left coverage cells set";
  }
  std::vector<u8> uniform(u8 value) const { return std::vector<u8>(static_cast<size_t>(width_) * height_, value); }
  // Sets the mask through vgMask and checks that it took.
  void setMask(const std::vector<u8>& bytes) const {
    setMaskTo(bytes);
    ASSERT_EQ(maskPlaneBytes(), bytes) << "vgMask did not set the mask";
  }
  // The alpha of each pixel (by device position) after drawing the path
  // with the current state and the default paint (opaque black) over
  // transparent black, masking off: its coverage.
  std::vector<u8> drawnCoverage(VGPath path, VGbitfield modes) const {
    const VGint masking = vgGeti(VG_MASKING);
    vgSeti(VG_MASKING, VG_FALSE);
    const VGfloat transparent[4] = {0, 0, 0, 0};
    vgSetfv(VG_CLEAR_COLOR, 4, transparent);
    const VGint scissoring = vgGeti(VG_SCISSORING);
    vgSeti(VG_SCISSORING, VG_FALSE);
    vgClear(0, 0, width_, height_);
    vgSeti(VG_SCISSORING, scissoring);
    vgDrawPath(path, modes);
    vgSeti(VG_MASKING, masking);
    std::vector<u8> alphas(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) alphas[static_cast<size_t>(y) * width_ + x] = static_cast<u8>(alpha(x, y));
    return alphas;
  }
  // An ordinary fill after a mask call: a half-transparent rectangle over
  // every column whose top and bottom rows are half covered, at BETTER,
  // without scissoring or masking and under the identity, over transparent
  // black. Coverage cells a mask call left set would show in its pixels.
  std::vector<u32> probeFill() {
    vgSeti(VG_SCISSORING, VG_FALSE);
    vgSeti(VG_MASKING, VG_FALSE);
    vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    vgLoadIdentity();
    const VGfloat transparent[4] = {0, 0, 0, 0};
    vgSetfv(VG_CLEAR_COLOR, 4, transparent);
    vgClear(0, 0, width_, height_);
    VGPaint paint = colorPaint({0.2f, 0.6f, 0.9f, 0.5f});
    vgSetPaint(paint, VG_FILL_PATH);
    VGPath path =
        makePolygonPath(Shape{rectangle(0.0f, 0.5f, static_cast<float>(width_), static_cast<float>(height_) - 0.5f)});
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
    vgDestroyPaint(paint);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    return snapshot();
  }
};

// ---------------------------------------------------------------------------
// The operations over a rectangle with a half-covered column

struct OperationRow {
  const char* name;
  VGMaskOperation op;
  int before;  // the mask byte set first; -1 for the mask of a new surface
  int full;    // the byte under full coverage, under half coverage, outside
  int half;
  int none;
};

const OperationRow kOperationRows[] = {
    {"set_on_new_mask", VG_SET_MASK, -1, 255, 127, 0},
    {"intersect_on_new_mask", VG_INTERSECT_MASK, -1, 255, 127, 0},
    {"subtract_on_new_mask", VG_SUBTRACT_MASK, -1, 0, 128, 255},
    {"union_on_empty_mask", VG_UNION_MASK, 0, 255, 127, 0},
    {"set", VG_SET_MASK, 128, 255, 127, 0},
    {"union", VG_UNION_MASK, 128, 255, 191, 128},
    {"intersect", VG_INTERSECT_MASK, 128, 128, 64, 0},
    {"subtract", VG_SUBTRACT_MASK, 128, 0, 64, 128},
};

class RenderOperationTest : public RowTest<OperationRow, RenderToMaskTest> {};

// Also the rows above and below the rectangle: SET and INTERSECT clear the
// whole surface outside the coverage.
ROW_TEST(RenderOperationTest, GivesEachRegionItsValue) {
  const OperationRow& row = GetParam();
  if (row.before >= 0) setMask(uniform(static_cast<u8>(row.before)));
  const HalfColumnRect rect{6, 10, 17, 20};
  VGPath path = rect.path();
  renderToMask(path, VG_FILL_PATH, row.op);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> plane = maskPlaneBytes();
  const std::vector<u8> drawn = maskThroughDrawing();
  EXPECT_EQ(drawn, plane) << "a masked fill does not show the mask plane";
  expectMaskFits(
      drawn, width_,
      [&](int x, int y, int value) {
        const int c = rect.coverage(x, y);
        return value == (c == 255 ? row.full : c == 127 ? row.half : row.none);
      },
      row.name);
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Operations, RenderOperationTest, kOperationRows);

// Every operation over mask bytes across the range follows its formula.
TEST_F(RenderToMaskTest, EveryOperationFollowsItsFormulaOverEveryMaskValue) {
  const HalfColumnRect rect{3, 4, 9, 12};
  VGPath path = rect.path();
  for (const int m : {0, 1, 64, 127, 128, 200, 254, 255}) {
    for (const VGMaskOperation op : kRenderOperations) {
      setMask(uniform(static_cast<u8>(m)));
      renderToMask(path, VG_FILL_PATH, op);
      expectMaskFits(
          maskThroughDrawing(), width_,
          [&](int x, int y, int value) { return maskByteMatches(value, op, m, rect.coverage(x, y)); },
          std::string(operationName(op)) + " over " + std::to_string(m));
    }
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(path);
}

// Long runs of one partial coverage byte (a half-covered row) over random
// mask bytes: every byte follows its operation.
TEST_F(RenderToMaskTest, HalfCoveredRowOverRandomBytesFollowsTheOperation) {
  reinit(80, 24);
  VGPath path = makePolygonPath(Shape{rectangle(3, 5, 77, 9.5f)});
  const auto coverage = [](int x, int y) { return x < 3 || x >= 77 || y < 5 || y > 9 ? 0 : y == 9 ? 127 : 255; };
  const std::vector<u8> before = randomMask(width_, height_, 41);
  for (const VGMaskOperation op : kRenderOperations) {
    setMask(before);
    renderToMask(path, VG_FILL_PATH, op);
    expectMaskFits(
        maskThroughDrawing(), width_,
        [&](int x, int y, int value) {
          return maskByteMatches(value, op, before[static_cast<size_t>(y) * width_ + x], coverage(x, y));
        },
        operationName(op));
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(path);
}

// ---------------------------------------------------------------------------
// The mask takes the coverage a draw of the same path has

enum class Figure { kCircle, kEvenOddStar, kRotatedSquareStroke, kCircleFillAndStroke, kCircleAcrossCorner };

struct CoverageRow {
  std::string name;
  VGRenderingQuality quality;
  Figure figure;
};

std::vector<CoverageRow> coverageRows() {
  const std::pair<const char*, Figure> figures[] = {
      {"circle", Figure::kCircle},
      {"even_odd_star", Figure::kEvenOddStar},
      {"rotated_square_stroke", Figure::kRotatedSquareStroke},
      {"circle_fill_and_stroke", Figure::kCircleFillAndStroke},
      {"circle_across_corner", Figure::kCircleAcrossCorner},
  };
  const std::pair<const char*, VGRenderingQuality> qualities[] = {
      {"nonantialiased", VG_RENDERING_QUALITY_NONANTIALIASED},
      {"faster", VG_RENDERING_QUALITY_FASTER},
      {"better", VG_RENDERING_QUALITY_BETTER},
  };
  std::vector<CoverageRow> rows;
  for (const auto& [qualityName, quality] : qualities)
    for (const auto& [figureName, figure] : figures)
      rows.push_back({std::string(figureName) + "_" + qualityName, quality, figure});
  return rows;
}

class MaskCoverageTest : public RowTest<CoverageRow, RenderToMaskTest> {
 protected:
  // Sets the state of the figure up; the path, the paint modes of the mask
  // call and those of the draw with the same coverage (SET keeps only the
  // stroke of a fill and stroke).
  VGPath prepare(Figure figure, VGbitfield* maskModes, VGbitfield* drawModes) const {
    *maskModes = *drawModes = VG_FILL_PATH;
    switch (figure) {
      case Figure::kCircle:
        return circlePath(15.3f, 16.7f, 10.6f);
      case Figure::kEvenOddStar:
        vgSeti(VG_FILL_RULE, VG_EVEN_ODD);
        return starPath(16.2f, 15.6f, 14.0f);
      case Figure::kRotatedSquareStroke: {
        *maskModes = *drawModes = VG_STROKE_PATH;
        vgSetf(VG_STROKE_LINE_WIDTH, 2.5f);
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
        vgTranslate(16.0f, 16.0f);
        vgRotate(27.0f);
        return makePolygonPath(Shape{rectangle(-9.0f, -9.0f, 9.0f, 9.0f)});
      }
      case Figure::kCircleFillAndStroke:
        *maskModes = VG_FILL_PATH | VG_STROKE_PATH;
        *drawModes = VG_STROKE_PATH;
        vgSetf(VG_STROKE_LINE_WIDTH, 3.0f);
        return circlePath(16.0f, 16.0f, 9.5f);
      case Figure::kCircleAcrossCorner:
        return circlePath(27.4f, 29.1f, 13.0f);
    }
    return VG_INVALID_HANDLE;
  }
};

// SET gives each pixel the coverage byte of the context's rendering
// quality: within 1 of the alpha of the same draw at that quality, only 0
// and 255 without antialiasing, and apart from what the other qualities
// cover.
ROW_TEST(MaskCoverageTest, SetTakesTheCoverageOfTheContextQuality) {
  const CoverageRow& row = GetParam();
  VGbitfield maskModes = 0, drawModes = 0;
  VGPath path = prepare(row.figure, &maskModes, &drawModes);
  vgSeti(VG_RENDERING_QUALITY, row.quality);
  renderToMask(path, maskModes, VG_SET_MASK);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> mask = maskPlaneBytes();
  const std::vector<u8> drawn = drawnCoverage(path, drawModes);
  expectMaskFits(
      mask, width_,
      [&](int x, int y, int value) { return std::abs(value - drawn[static_cast<size_t>(y) * width_ + x]) <= 1; },
      row.name + " against the draw");
  const long partial = std::count_if(mask.begin(), mask.end(), [](u8 v) { return v != 0 && v != 255; });
  const long full = std::count(mask.begin(), mask.end(), u8{255});
  EXPECT_GT(full, 0);
  if (row.quality == VG_RENDERING_QUALITY_NONANTIALIASED) {
    EXPECT_EQ(partial, 0) << "bytes other than 0 and 255 without antialiasing";
  } else {
    EXPECT_GT(partial, 0) << "no antialiased edge";
  }
  for (const VGRenderingQuality other : kQualities) {
    if (other == row.quality) continue;
    vgSeti(VG_RENDERING_QUALITY, other);
    const std::vector<u8> otherDrawn = drawnCoverage(path, drawModes);
    bool apart = false;
    for (size_t i = 0; i < mask.size(); ++i) apart = apart || std::abs(mask[i] - otherDrawn[i]) > 1;
    EXPECT_TRUE(apart) << "the mask matches the draw at quality " << std::hex << other << " as well";
  }
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Figures, MaskCoverageTest, coverageRows());

// Clip paths shape drawing, never the mask: each operation gives the same
// mask with a clip path pushed and clipping on as without.
TEST_F(RenderToMaskTest, ClipPathsDoNotShapeTheMask) {
  VGPath path = circlePath(15.5f, 16.2f, 12.3f);
  VGPath clip = makePolygonPath(Shape{rectangle(10, 10, 20, 20)});
  const std::vector<u8> unclippedDraw = drawnCoverage(path, VG_FILL_PATH);
  const std::vector<u8> before = randomMask(width_, height_, 17);
  for (const VGMaskOperation op : kRenderOperations) {
    setMask(before);
    renderToMask(path, VG_FILL_PATH, op);
    const std::vector<u8> unclipped = maskPlaneBytes();
    vgClipPathPushZN(clip);
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    ASSERT_NE(drawnCoverage(path, VG_FILL_PATH), unclippedDraw) << "the clip path shapes a draw";
    setMask(before);
    renderToMask(path, VG_FILL_PATH, op);
    EXPECT_EQ(maskPlaneBytes(), unclipped) << operationName(op);
    vgSeti(VG_CLIPPING_BRL, VG_FALSE);
    vgClipPathClearZN();
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(clip);
  vgDestroyPath(path);
}

// ---------------------------------------------------------------------------
// Calls that render nothing: SET and INTERSECT clear the mask, UNION and
// SUBTRACT keep it

struct NothingRow {
  const char* name;
  VGbitfield modes;
  VGPath (*prepare)();  // sets the state up and makes the path
};

const NothingRow kNothingRows[] = {
    {"empty_path", VG_FILL_PATH | VG_STROKE_PATH, [] { return pathOf(std::vector<VGubyte>{}, {}); }},
    {"singular_matrix", VG_FILL_PATH | VG_STROKE_PATH,
     [] {
       const VGfloat rows[9] = {1, 2, 3, 2, 4, 5, 0, 0, 1};
       loadMatrixRows(VG_MATRIX_PATH_USER_TO_SURFACE, rows);
       return makePolygonPath(Shape{rectangle(4, 4, 12, 12)});
     }},
    {"above_and_right_of_surface", VG_FILL_PATH | VG_STROKE_PATH,
     [] { return makePolygonPath(Shape{rectangle(40, 40, 50, 50)}); }},
    {"left_of_surface", VG_FILL_PATH, [] { return makePolygonPath(Shape{rectangle(-20, 4, -5, 10)}); }},
    {"empty_scissor_list", VG_FILL_PATH | VG_STROKE_PATH,
     [] {
       setScissorRects({});
       return makePolygonPath(Shape{rectangle(4, 4, 12, 12)});
     }},
    {"scissor_rects_away_from_path", VG_FILL_PATH,
     [] {
       setScissorRects({20, 20, 8, 8, 2, 24, 5, 3});
       return makePolygonPath(Shape{rectangle(2, 2, 10, 10)});
     }},
    {"zero_height_fill", VG_FILL_PATH,
     [] {
       return polylinePath({{4, 10}, {20, 10}, {26, 10}});
     }},
    {"zero_width_fill", VG_FILL_PATH,
     [] {
       return polylinePath({{9, 3}, {9, 25}});
     }},
    {"zero_width_stroke", VG_STROKE_PATH,
     [] {
       vgSetf(VG_STROKE_LINE_WIDTH, 0.0f);
       return makePolygonPath(Shape{rectangle(4, 4, 12, 12)});
     }},
    {"zero_height_fill_zero_width_stroke", VG_FILL_PATH | VG_STROKE_PATH,
     [] {
       vgSetf(VG_STROKE_LINE_WIDTH, 0.0f);
       return polylinePath({{4, 10}, {20, 10}});
     }},
};

class NothingRenderedTest : public RowTest<NothingRow, RenderToMaskTest> {};

ROW_TEST(NothingRenderedTest, SetAndIntersectClearOthersKeep) {
  const NothingRow& row = GetParam();
  VGPath path = row.prepare();
  const std::vector<u8> before = randomMask(width_, height_, 11);
  for (const VGRenderingQuality quality : {VG_RENDERING_QUALITY_BETTER, VG_RENDERING_QUALITY_NONANTIALIASED}) {
    vgSeti(VG_RENDERING_QUALITY, quality);
    for (const VGMaskOperation op : kRenderOperations) {
      setMask(before);
      renderToMask(path, row.modes, op);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      expectMaskFits(
          maskThroughDrawing(), width_,
          [&](int x, int y, int value) {
            return value == (writesEveryByte(op) ? 0 : before[static_cast<size_t>(y) * width_ + x]);
          },
          std::string(row.name) + " " + operationName(op));
    }
  }
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Calls, NothingRenderedTest, kNothingRows);

// ---------------------------------------------------------------------------
// CLEAR and FILL ignore the handle and the scissor rectangles

struct WholePlaneRow {
  const char* name;
  VGMaskOperation op;
  HandleKind handle;
  VGbitfield modes;
  int value;
};

const WholePlaneRow kWholePlaneRows[] = {
    {"clear_invalid_handle", VG_CLEAR_MASK, HandleKind::kNone, VG_FILL_PATH, 0},
    {"fill_invalid_handle", VG_FILL_MASK, HandleKind::kNone, VG_FILL_PATH, 255},
    {"clear_destroyed_path", VG_CLEAR_MASK, HandleKind::kDestroyedPath, VG_STROKE_PATH, 0},
    {"fill_paint_handle", VG_FILL_MASK, HandleKind::kPaint, VG_FILL_PATH | VG_STROKE_PATH, 255},
    {"clear_path", VG_CLEAR_MASK, HandleKind::kPath, VG_FILL_PATH, 0},
    {"fill_path", VG_FILL_MASK, HandleKind::kPath, VG_STROKE_PATH, 255},
};

class WholePlaneTest : public RowTest<WholePlaneRow, RenderToMaskTest> {};

ROW_TEST(WholePlaneTest, SetsEveryByteWithoutError) {
  const WholePlaneRow& row = GetParam();
  setMask(uniform(128));
  setScissorRects({3, 3, 6, 6});
  HandleObjects objects;
  const VGHandle handle = objects.of(row.handle);
  renderToMask(handle, row.modes, row.op);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(maskThroughDrawing(), uniform(static_cast<u8>(row.value)));
  objects.release();
}

INSTANTIATE_ROWS(Handles, WholePlaneTest, kWholePlaneRows);

// ---------------------------------------------------------------------------
// Strokes: the ring of a square, with and without its fill

struct RingRow {
  const char* name;
  VGbitfield modes;
  VGMaskOperation op;
  int ring;  // the byte on the stroke, inside it, outside it (over 128)
  int core;
  int outside;
};

const RingRow kRingRows[] = {
    {"stroke_set", VG_STROKE_PATH, VG_SET_MASK, 255, 0, 0},
    {"fill_and_stroke_set", VG_FILL_PATH | VG_STROKE_PATH, VG_SET_MASK, 255, 0, 0},
    {"stroke_union", VG_STROKE_PATH, VG_UNION_MASK, 255, 128, 128},
    {"fill_and_stroke_union", VG_FILL_PATH | VG_STROKE_PATH, VG_UNION_MASK, 255, 255, 128},
    {"stroke_intersect", VG_STROKE_PATH, VG_INTERSECT_MASK, 128, 0, 0},
    {"stroke_subtract", VG_STROKE_PATH, VG_SUBTRACT_MASK, 0, 128, 128},
    {"fill_and_stroke_subtract", VG_FILL_PATH | VG_STROKE_PATH, VG_SUBTRACT_MASK, 0, 0, 128},
};

class StrokeRingTest : public RowTest<RingRow, RenderToMaskTest> {};

// The square from (8, 8) to (20, 20) stroked 2 wide with mitred corners:
// the ring is the pixels from 7 to 20 less those from 9 to 18, all fully
// covered at every quality.
ROW_TEST(StrokeRingTest, GivesRingCoreAndOutsideTheirValues) {
  const RingRow& row = GetParam();
  vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
  VGPath path = makePolygonPath(Shape{rectangle(8, 8, 20, 20)});
  for (const VGRenderingQuality quality : kQualities) {
    vgSeti(VG_RENDERING_QUALITY, quality);
    setMask(uniform(128));
    renderToMask(path, row.modes, row.op);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    expectMaskFits(
        maskThroughDrawing(), width_,
        [&](int x, int y, int value) {
          const bool core = x >= 9 && x < 19 && y >= 9 && y < 19;
          const bool ring = !core && x >= 7 && x < 21 && y >= 7 && y < 21;
          return value == (ring ? row.ring : core ? row.core : row.outside);
        },
        std::string(row.name) + " at quality " + std::to_string(quality));
  }
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Strokes, StrokeRingTest, kRingRows);

// A pass that renders nothing leaves the other pass as it is alone: a
// zero-width stroke beside a fill, a fill of zero height beside a stroke.
struct LonePassRow {
  const char* name;
  VGbitfield modes;
  VGbitfield aloneModes;  // the modes with the same result
  float lineWidth;
  bool line;  // a horizontal line instead of a square
};

const LonePassRow kLonePassRows[] = {
    {"zero_width_stroke_with_fill", VG_FILL_PATH | VG_STROKE_PATH, VG_FILL_PATH, 0.0f, false},
    {"zero_height_fill_with_stroke", VG_FILL_PATH | VG_STROKE_PATH, VG_STROKE_PATH, 2.5f, true},
};

class LonePassTest : public RowTest<LonePassRow, RenderToMaskTest> {};

ROW_TEST(LonePassTest, GivesWhatTheOtherPassGivesAlone) {
  const LonePassRow& row = GetParam();
  vgSetf(VG_STROKE_LINE_WIDTH, row.lineWidth);
  VGPath path = row.line ? polylinePath({{5, 13.25f}, {24.5f, 13.25f}}) : circlePath(14.5f, 16.0f, 8.7f);
  const std::vector<u8> before = randomMask(width_, height_, 5);
  for (const VGMaskOperation op : kRenderOperations) {
    setMask(before);
    renderToMask(path, row.modes, op);
    const std::vector<u8> both = maskThroughDrawing();
    setMask(before);
    renderToMask(path, row.aloneModes, op);
    const std::vector<u8> alone = maskThroughDrawing();
    EXPECT_EQ(both, alone) << operationName(op);
    EXPECT_NE(alone, before) << operationName(op) << ": the remaining pass rendered nothing";
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Passes, LonePassTest, kLonePassRows);

// ---------------------------------------------------------------------------
// Scissoring with two ScissorRects of different heights

struct ScissorRow {
  const char* name;
  HalfColumnRect rect;
};

// A = (2, 2, 10, 8) and B = (18, 6, 8, 14): apart, of different heights.
const std::vector<VGint> kTwoRects = {2, 2, 10, 8, 18, 6, 8, 14};

const ScissorRow kScissorRows[] = {
    {"inside_the_first", {4, 4, 7, 8}},
    {"inside_the_second", {20, 9, 23, 17}},
    {"across_both", {4, 4, 22, 8}},
    {"over_everything", {-3, -3, 40, 40}},
};

class TwoScissorRectsTest : public RowTest<ScissorRow, RenderToMaskTest> {};

// Inside the rectangles each operation folds the coverage in; outside them
// SET and INTERSECT leave 0 and UNION and SUBTRACT the old bytes.
ROW_TEST(TwoScissorRectsTest, OperationsHoldOnlyInsideTheRects) {
  const ScissorRow& row = GetParam();
  VGPath path = row.rect.path();
  const std::vector<u8> before = randomMask(width_, height_, 23);
  for (const VGMaskOperation op : kRenderOperations) {
    setMask(before);
    setScissorRects(kTwoRects);
    renderToMask(path, VG_FILL_PATH, op);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    expectMaskFits(
        maskThroughDrawing(), width_,
        [&](int x, int y, int value) {
          const int m = before[static_cast<size_t>(y) * width_ + x];
          if (!insideRects(kTwoRects, x, y)) return value == (writesEveryByte(op) ? 0 : m);
          return maskByteMatches(value, op, m, row.rect.coverage(x, y));
        },
        std::string(row.name) + " " + operationName(op));
  }
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Rects, TwoScissorRectsTest, kScissorRows);

// ---------------------------------------------------------------------------
// The square end cap reaching out of the ScissorRect that holds the rest

struct CapRow {
  const char* name;
  VGMaskOperation op;
  VGRenderingQuality quality;
};

const CapRow kCapRows[] = {
    {"set", VG_SET_MASK, VG_RENDERING_QUALITY_BETTER},
    {"union", VG_UNION_MASK, VG_RENDERING_QUALITY_BETTER},
    {"intersect", VG_INTERSECT_MASK, VG_RENDERING_QUALITY_BETTER},
    {"subtract", VG_SUBTRACT_MASK, VG_RENDERING_QUALITY_BETTER},
    {"set_faster", VG_SET_MASK, VG_RENDERING_QUALITY_FASTER},
    {"union_faster", VG_UNION_MASK, VG_RENDERING_QUALITY_FASTER},
    {"set_nonantialiased", VG_SET_MASK, VG_RENDERING_QUALITY_NONANTIALIASED},
    {"union_nonantialiased", VG_UNION_MASK, VG_RENDERING_QUALITY_NONANTIALIASED},
};

class CapFaultTest : public RowTest<CapRow, RenderToMaskTest> {};

// Nothing is written at x >= 16 beyond what the operation does outside the
// rectangles; inside, the mask takes the coverage of the scissored stroke
// draw; and the next fill has the pixels it has on a fresh context.
ROW_TEST(CapFaultTest, StaysInsideTheScissorRectAndLeavesNoCoverage) {
  const CapRow& row = GetParam();
  VGPath path = capFaultStroke();
  vgSeti(VG_RENDERING_QUALITY, row.quality);
  const std::vector<u8> stroke = drawnCoverage(path, VG_STROKE_PATH);
  ASSERT_GT(std::count(stroke.begin(), stroke.end(), u8{255}), 20) << "the stroke draws";
  setMask(uniform(200));
  renderToMask(path, VG_STROKE_PATH, row.op);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  expectMaskFits(
      maskPlaneBytes(), width_,
      [&](int x, int y, int value) {
        if (x >= 16) return value == (writesEveryByte(row.op) ? 0 : 200);
        const double real = realMaskOperation(row.op, 200, stroke[static_cast<size_t>(y) * width_ + x]);
        return std::fabs(value - real) <= 2.0;
      },
      row.name);
  const std::vector<u32> after = probeFill();
  vgDestroyPath(path);
  reinit(kSize, kSize);
  EXPECT_EQ(after, probeFill()) << "the fill after the mask call differs from the same fill on a fresh context";
}

INSTANTIATE_ROWS(Caps, CapFaultTest, kCapRows);

// ---------------------------------------------------------------------------
// After every mask call the next ordinary draw is undisturbed

enum class Scene { kCapStroke, kCircleAcrossRightEdge, kHugeStar, kTriangleBelowLeft, kScissoredRing };

struct AfterRow {
  std::string name;
  VGRenderingQuality quality;
  Scene scene;
};

std::vector<AfterRow> afterRows() {
  const std::pair<const char*, Scene> scenes[] = {
      {"cap_stroke", Scene::kCapStroke},         {"circle_across_right_edge", Scene::kCircleAcrossRightEdge},
      {"huge_star", Scene::kHugeStar},           {"triangle_below_left", Scene::kTriangleBelowLeft},
      {"scissored_ring", Scene::kScissoredRing},
  };
  const std::pair<const char*, VGRenderingQuality> qualities[] = {
      {"nonantialiased", VG_RENDERING_QUALITY_NONANTIALIASED},
      {"faster", VG_RENDERING_QUALITY_FASTER},
      {"better", VG_RENDERING_QUALITY_BETTER},
  };
  std::vector<AfterRow> rows;
  for (const auto& [qualityName, quality] : qualities)
    for (const auto& [sceneName, scene] : scenes)
      rows.push_back({std::string(sceneName) + "_" + qualityName, quality, scene});
  return rows;
}

class NextDrawTest : public RowTest<AfterRow, RenderToMaskTest> {
 protected:
  // Sets the scene's state up; its path and paint modes.
  static VGPath prepare(Scene scene, VGbitfield* modes) {
    *modes = VG_FILL_PATH;
    switch (scene) {
      case Scene::kCapStroke:
        *modes = VG_STROKE_PATH;
        return capFaultStroke();
      case Scene::kCircleAcrossRightEdge:
        *modes = VG_FILL_PATH | VG_STROKE_PATH;
        vgSetf(VG_STROKE_LINE_WIDTH, 1.5f);
        return circlePath(28.3f, 15.2f, 9.1f);
      case Scene::kHugeStar:
        return starPath(16.5f, 15.5f, 1500.0f);
      case Scene::kTriangleBelowLeft:
        return makePolygonPath(Shape{Contour{{-7.3f, -5.1f}, {21.6f, 3.3f}, {2.2f, 26.8f}}});
      case Scene::kScissoredRing:
        *modes = VG_FILL_PATH | VG_STROKE_PATH;
        vgSetf(VG_STROKE_LINE_WIDTH, 3.3f);
        vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_SQUARE);
        setScissorRects({0, 0, 16, 32, 16, 5, 9, 9, 27, 20, 5, 12});
        return circlePath(15.7f, 16.4f, 11.3f);
    }
    return VG_INVALID_HANDLE;
  }
};

ROW_TEST(NextDrawTest, EqualsTheDrawOnAFreshContext) {
  const AfterRow& row = GetParam();
  const std::vector<u32> fresh = probeFill();
  for (const VGMaskOperation op : kRenderOperations) {
    reinit(kSize, kSize);
    VGbitfield modes = 0;
    VGPath path = prepare(row.scene, &modes);
    vgSeti(VG_RENDERING_QUALITY, row.quality);
    renderToMask(path, modes, op);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgDestroyPath(path);
    EXPECT_EQ(probeFill(), fresh) << operationName(op);
  }
}

INSTANTIATE_ROWS(Scenes, NextDrawTest, afterRows());

// ---------------------------------------------------------------------------
// Masked drawing end to end

struct MaskedFillRow {
  const char* name;
  bool premultiplied;
  VGfloat background[4];  // the clear colour under the fill
  VGfloat paint[4];
  VGBlendMode blend;
  u8 mask;
  u32 expected;  // the pixel in the surface's format
};

const MaskedFillRow kMaskedFillRows[] = {
    {"half_mask_white_over_black", true, {0, 0, 0, 1}, {1, 1, 1, 1}, VG_BLEND_SRC_OVER, 128, 0xFF808080u},
    {"half_mask_white_over_black_non_premultiplied",
     false,
     {0, 0, 0, 1},
     {1, 1, 1, 1},
     VG_BLEND_SRC_OVER,
     128,
     0xFF808080u},
    {"zero_mask_keeps_the_background", true, {0, 0, 0, 1}, {1, 1, 1, 1}, VG_BLEND_SRC_OVER, 0, 0xFF000000u},
    {"full_mask_src_non_premultiplied",
     false,
     {0, 0, 0, 0},
     {100 / 255.0f, 0, 0, 3 / 255.0f},
     VG_BLEND_SRC,
     255,
     0x03640000u},
};

class MaskedFillTest : public RowTest<MaskedFillRow, RenderToMaskTest> {};

// A masked fill of the whole surface gives the row's pixel everywhere; under
// a mask of 255 that is the pixel of the unmasked fill as well.
ROW_TEST(MaskedFillTest, GivesThePixelOfTheMaskWeight) {
  const MaskedFillRow& row = GetParam();
  reinit(8, 8, VG_FALSE, row.premultiplied ? VG_TRUE : VG_FALSE);
  VGPath path = makePolygonPath(Shape{rectangle(0, 0, 8, 8)});
  VGPaint paint = colorPaint(row.paint);
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_BLEND_MODE, row.blend);
  vgSetfv(VG_CLEAR_COLOR, 4, row.background);
  vgClear(0, 0, width_, height_);
  vgDrawPath(path, VG_FILL_PATH);
  const std::vector<u32> unmasked = snapshot();
  setMask(uniform(row.mask));
  vgClear(0, 0, width_, height_);
  vgSeti(VG_MASKING, VG_TRUE);
  vgDrawPath(path, VG_FILL_PATH);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(countPixels(row.expected), width_ * height_) << std::hex << at(0, 0);
  if (row.mask == 255) {
    EXPECT_EQ(snapshot(), unmasked);
  }
  vgDestroyPaint(paint);
  vgDestroyPath(path);
}

INSTANTIATE_ROWS(Fills, MaskedFillTest, kMaskedFillRows);

enum class MaskedDraw { kGradientFill, kImageAtIdentity, kImageTransformed, kColorStroke };

struct WeightRow {
  const char* name;
  bool premultiplied;
  MaskedDraw draw;
  VGImageFormat imageFormat;  // of the drawn image
};

// The images of the surface's own format at whole-pixel offsets are copied
// rather than sampled.
const WeightRow kWeightRows[] = {
    {"gradient_fill", true, MaskedDraw::kGradientFill, VG_sRGBA_8888},
    {"gradient_fill_non_premultiplied", false, MaskedDraw::kGradientFill, VG_sRGBA_8888},
    {"image_at_identity", true, MaskedDraw::kImageAtIdentity, VG_sRGBA_8888},
    {"image_at_identity_non_premultiplied", false, MaskedDraw::kImageAtIdentity, VG_sRGBA_8888},
    {"image_of_surface_format", true, MaskedDraw::kImageAtIdentity, VG_sARGB_8888_PRE},
    {"image_of_surface_format_non_premultiplied", false, MaskedDraw::kImageAtIdentity, VG_sARGB_8888},
    {"image_transformed", true, MaskedDraw::kImageTransformed, VG_sRGBA_8888},
    {"image_transformed_non_premultiplied", false, MaskedDraw::kImageTransformed, VG_sRGBA_8888},
    {"color_stroke", true, MaskedDraw::kColorStroke, VG_sRGBA_8888},
};

class MaskWeightTest : public RowTest<WeightRow, RenderToMaskTest> {
 protected:
  // Draws the row's content with SRC_OVER over the current surface.
  void draw(MaskedDraw kind, VGPath path, VGImage image) const {
    switch (kind) {
      case MaskedDraw::kGradientFill:
        vgDrawPath(path, VG_FILL_PATH);
        return;
      case MaskedDraw::kColorStroke:
        vgDrawPath(path, VG_STROKE_PATH);
        return;
      case MaskedDraw::kImageAtIdentity:
      case MaskedDraw::kImageTransformed:
        vgDrawImage(image);
        return;
    }
  }
};

// Each masked pixel is the destination moved towards the unmasked result by
// the mask weight m / 255, channel by channel, within 1. The backgrounds of
// surfaces that are not premultiplied are opaque, where both kinds agree.
ROW_TEST(MaskWeightTest, MovesTheDestinationByTheMaskWeight) {
  const WeightRow& row = GetParam();
  reinit(kSize, kSize, VG_FALSE, row.premultiplied ? VG_TRUE : VG_FALSE);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  const VGfloat background[4] = {0.2f, 0.5f, 0.7f, row.premultiplied ? 0.6f : 1.0f};
  vgSetfv(VG_CLEAR_COLOR, 4, background);
  VGPath path = VG_INVALID_HANDLE;
  VGImage image = VG_INVALID_HANDLE;
  VGPaint paint = VG_INVALID_HANDLE;
  if (row.draw == MaskedDraw::kGradientFill) {
    paint = vgCreatePaint();
    vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
    const VGfloat points[4] = {2, 3, 29, 27};
    vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, points);
    const VGfloat stops[10] = {0, 1, 0.1f, 0, 0.8f, 1, 0, 0.3f, 1, 0.35f};
    vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
    vgSetPaint(paint, VG_FILL_PATH);
    path = circlePath(16.3f, 15.8f, 14.2f);
  } else if (row.draw == MaskedDraw::kColorStroke) {
    paint = colorPaint({0.9f, 0.3f, 0.1f, 0.7f});
    vgSetPaint(paint, VG_STROKE_PATH);
    vgSetf(VG_STROKE_LINE_WIDTH, 5.0f);
    path = starPath(16, 16, 13);
  } else {
    ImageData texels = randomImageData(row.imageFormat, 28, 30, 77);
    if (row.imageFormat == VG_sARGB_8888_PRE) {
      // Premultiplied words: no colour above the alpha.
      for (u32& word : texels.words) {
        const u32 a = word >> 24;
        for (int k = 0; k < 3; ++k) {
          const u32 c = std::min((word >> (8 * k)) & 0xFFu, a);
          word = (word & ~(0xFFu << (8 * k))) | c << (8 * k);
        }
      }
    }
    image = imageFromData(texels);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_IMAGE_USER_TO_SURFACE);
    if (row.draw == MaskedDraw::kImageTransformed) {
      vgTranslate(3.25f, 1.5f);
      vgRotate(8.0f);
      vgScale(0.9f, 1.1f);
    } else {
      vgTranslate(2.0f, 1.0f);
    }
  }
  vgClear(0, 0, width_, height_);
  const std::vector<u32> destination = snapshot();
  draw(row.draw, path, image);
  const std::vector<u32> unmasked = snapshot();
  ASSERT_NE(unmasked, destination) << "the draw changes nothing";
  const std::vector<u8> weights = randomMask(width_, height_, 31);
  setMask(weights);
  vgClear(0, 0, width_, height_);
  vgSeti(VG_MASKING, VG_TRUE);
  draw(row.draw, path, image);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  int bad = 0;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const size_t i = static_cast<size_t>(y) * width_ + x;
      const u32 word = at(x, y), d = destination[static_cast<size_t>(height_ - 1 - y) * width_ + x];
      const u32 u = unmasked[static_cast<size_t>(height_ - 1 - y) * width_ + x];
      for (int k = 0; k < 4; ++k) {
        const double dc = (d >> (8 * k)) & 0xFFu, uc = (u >> (8 * k)) & 0xFFu;
        const double real = dc + (uc - dc) * weights[i] / 255.0;
        if (std::fabs(static_cast<double>((word >> (8 * k)) & 0xFFu) - real) > 1.0 && ++bad <= 5) {
          ADD_FAILURE() << std::hex << "pixel (" << std::dec << x << ", " << y << ") mask " << int{weights[i]}
                        << std::hex << ": 0x" << word << ", destination 0x" << d << ", unmasked 0x" << u;
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
  if (path != VG_INVALID_HANDLE) vgDestroyPath(path);
  if (image != VG_INVALID_HANDLE) vgDestroyImage(image);
  if (paint != VG_INVALID_HANDLE) vgDestroyPaint(paint);
}

INSTANTIATE_ROWS(Draws, MaskWeightTest, kWeightRows);

// ---------------------------------------------------------------------------
// The order of the errors

struct ErrorRow {
  const char* name;
  HandleKind handle;
  VGbitfield modes;
  VGint op;
  VGErrorCode error;
};

const ErrorRow kErrorRows[] = {
    {"invalid_handle_set", HandleKind::kNone, VG_FILL_PATH, VG_SET_MASK, VG_BAD_HANDLE_ERROR},
    {"invalid_handle_union", HandleKind::kNone, VG_FILL_PATH, VG_UNION_MASK, VG_BAD_HANDLE_ERROR},
    {"destroyed_path_intersect", HandleKind::kDestroyedPath, VG_STROKE_PATH, VG_INTERSECT_MASK, VG_BAD_HANDLE_ERROR},
    {"paint_handle_subtract", HandleKind::kPaint, VG_FILL_PATH, VG_SUBTRACT_MASK, VG_BAD_HANDLE_ERROR},
    {"bad_handle_before_modes_0", HandleKind::kNone, 0, VG_SET_MASK, VG_BAD_HANDLE_ERROR},
    {"bad_handle_before_modes_4", HandleKind::kPaint, 4, VG_UNION_MASK, VG_BAD_HANDLE_ERROR},
    {"bad_handle_before_operation", HandleKind::kNone, VG_FILL_PATH, 0x1506, VG_BAD_HANDLE_ERROR},
    {"destroyed_path_operation_0x1506", HandleKind::kDestroyedPath, VG_FILL_PATH, 0x1506, VG_BAD_HANDLE_ERROR},
    {"path_modes_0", HandleKind::kPath, 0, VG_SET_MASK, VG_ILLEGAL_ARGUMENT_ERROR},
    {"path_modes_4", HandleKind::kPath, 4, VG_INTERSECT_MASK, VG_ILLEGAL_ARGUMENT_ERROR},
    {"path_modes_7", HandleKind::kPath, 7, VG_SUBTRACT_MASK, VG_ILLEGAL_ARGUMENT_ERROR},
    {"path_operation_0x1506", HandleKind::kPath, VG_FILL_PATH, 0x1506, VG_ILLEGAL_ARGUMENT_ERROR},
    {"path_operation_below_clear", HandleKind::kPath, VG_FILL_PATH, VG_CLEAR_MASK - 1, VG_ILLEGAL_ARGUMENT_ERROR},
    {"clear_modes_0", HandleKind::kNone, 0, VG_CLEAR_MASK, VG_ILLEGAL_ARGUMENT_ERROR},
    {"fill_modes_4", HandleKind::kPaint, 4, VG_FILL_MASK, VG_ILLEGAL_ARGUMENT_ERROR},
    {"clear_invalid_handle", HandleKind::kNone, VG_FILL_PATH, VG_CLEAR_MASK, VG_NO_ERROR},
    {"fill_paint_handle", HandleKind::kPaint, VG_STROKE_PATH, VG_FILL_MASK, VG_NO_ERROR},
    {"path_stroke_set", HandleKind::kPath, VG_STROKE_PATH, VG_SET_MASK, VG_NO_ERROR},
    {"path_fill_and_stroke_subtract", HandleKind::kPath, VG_FILL_PATH | VG_STROKE_PATH, VG_SUBTRACT_MASK, VG_NO_ERROR},
};

class RenderToMaskErrorTest : public RowTest<ErrorRow, RenderToMaskTest> {};

// The first failing check is recorded and the mask is left as it was.
ROW_TEST(RenderToMaskErrorTest, RecordsTheFirstFailingCheck) {
  const ErrorRow& row = GetParam();
  setMask(uniform(128));
  HandleObjects objects;
  const VGHandle handle = objects.of(row.handle);
  renderToMask(handle, row.modes, static_cast<VGMaskOperation>(row.op));
  EXPECT_EQ(vgGetError(), row.error);
  if (row.error != VG_NO_ERROR) {
    EXPECT_EQ(maskPlaneBytes(), uniform(128)) << "a failed call changed the mask";
  }
  objects.release();
}

INSTANTIATE_ROWS(Errors, RenderToMaskErrorTest, kErrorRows);

// On a surface without a mask plane every valid call succeeds silently,
// changes no pixel, and masked drawing draws as unmasked drawing does.
using MaskPlaneAbsentTest = NoLeakTest;

TEST_F(MaskPlaneAbsentTest, RenderToMaskSucceedsSilently) {
  ZNContext* context = vgPrivContextCreateZN(nullptr);
  ZNSurface* surface = vgPrivSurfaceCreateZN(16, 16, VG_FALSE, VG_TRUE, VG_FALSE);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(vgPrivMakeCurrentZN(context, surface), VG_TRUE);
  ASSERT_EQ(currentSurface()->maskPlane, nullptr);
  VGPath path = circlePath(8.2f, 7.9f, 5.3f);
  vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);
  const u32* pixels = static_cast<const u32*>(vgGetSurfacePixelsZN());
  const VGfloat clear[4] = {0, 0, 0, 0};
  vgSetfv(VG_CLEAR_COLOR, 4, clear);
  vgClear(0, 0, 16, 16);
  vgDrawPath(path, VG_FILL_PATH);
  const std::vector<u32> unmasked(pixels, pixels + 256);
  for (const VGMaskOperation op :
       {VG_CLEAR_MASK, VG_FILL_MASK, VG_SET_MASK, VG_UNION_MASK, VG_INTERSECT_MASK, VG_SUBTRACT_MASK}) {
    vgRenderToMask(path, VG_FILL_PATH | VG_STROKE_PATH, op);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << operationName(op);
    EXPECT_TRUE(coverageRowIsClear()) << operationName(op);
  }
  EXPECT_EQ(std::vector<u32>(pixels, pixels + 256), unmasked) << "a mask call changed pixels";
  vgClear(0, 0, 16, 16);
  vgSeti(VG_MASKING, VG_TRUE);
  vgDrawPath(path, VG_FILL_PATH);
  EXPECT_EQ(std::vector<u32>(pixels, pixels + 256), unmasked) << "masked drawing without a plane";
  vgDestroyPath(path);
  vgPrivMakeCurrentZN(nullptr, nullptr);
  vgPrivSurfaceDestroyZN(surface);
  vgPrivContextDestroyZN(context);
}

// ---------------------------------------------------------------------------
// Running out of memory

struct OomRow {
  const char* name;
  VGbitfield modes;
  VGMaskOperation op;
  bool scissored;
  VGRenderingQuality quality;
};

const OomRow kOomRows[] = {
    {"fill_set", VG_FILL_PATH, VG_SET_MASK, false, VG_RENDERING_QUALITY_BETTER},
    {"fill_and_stroke_union_scissored", VG_FILL_PATH | VG_STROKE_PATH, VG_UNION_MASK, true,
     VG_RENDERING_QUALITY_BETTER},
    {"fill_and_stroke_intersect_scissored_faster", VG_FILL_PATH | VG_STROKE_PATH, VG_INTERSECT_MASK, true,
     VG_RENDERING_QUALITY_FASTER},
    {"stroke_subtract_nonantialiased", VG_STROKE_PATH, VG_SUBTRACT_MASK, false, VG_RENDERING_QUALITY_NONANTIALIASED},
};

class RenderToMaskOomTest : public RowTest<OomRow, RenderToMaskTest> {
 protected:
  // A fresh context with the row's state, the mask at a pattern and a new
  // path, which the call flattens and strokes first.
  VGPath setUpCall(const OomRow& row) {
    reinit(kSize, kSize);
    setMaskTo(randomMask(width_, height_, 3));
    vgSetf(VG_STROKE_LINE_WIDTH, 3.5f);
    vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
    vgSeti(VG_RENDERING_QUALITY, row.quality);
    if (row.scissored) setScissorRects({1, 2, 20, 25, 22, 6, 8, 20});
    PathData data;
    appendPolyline(&data, std::vector<Pt>{{3, 4}, {27, 6}, {24, 28}, {9, 21}}, true);
    data.commands.push_back(VG_MOVE_TO_ABS);
    data.values.insert(data.values.end(), {15, 15});
    data.commands.push_back(VG_SCCWARC_TO_ABS);
    data.values.insert(data.values.end(), {5, 4, 10, 20, 12});
    return pathOf(data);
  }
};

// Failing each allocation in turn, once and from then on: the call either
// records no error and gives the mask of a clean run, or records
// VG_OUT_OF_MEMORY_ERROR; the coverage row is clean either way, and the
// same call then works.
ROW_TEST(RenderToMaskOomTest, RetriesOrReportsAndWorksAfterwards) {
  const OomRow& row = GetParam();
  VGPath path = setUpCall(row);
  renderToMask(path, row.modes, row.op);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u8> reference = maskPlaneBytes();
  const std::vector<u8> start = randomMask(width_, height_, 3);
  ASSERT_NE(reference, start) << "the call changes the mask";
  // A fill or a stroke alone is one pass over the mask: a failure stops it
  // before its first write or leaves each byte written as a clean run
  // writes it.
  const bool singlePass = !row.scissored && row.modes != (VG_FILL_PATH | VG_STROKE_PATH);
  for (const long failCount : {1L, -1L}) {
    int recovered = 0, reported = 0;
    // Reads what the call left, then runs it again on the starting mask.
    const auto check = [&](long n, bool reached) {
      EXPECT_TRUE(coverageRowIsClear()) << "allocation " << n;
      const VGErrorCode error = vgGetError();
      if (error == VG_NO_ERROR) {
        EXPECT_EQ(maskPlaneBytes(), reference) << "allocation " << n << " failing, " << failCount;
        if (reached) ++recovered;
      } else {
        EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << "allocation " << n;
        ++reported;
        if (singlePass) {
          expectMaskFits(
              maskPlaneBytes(), width_,
              [&](int x, int y, int value) {
                const size_t i = static_cast<size_t>(y) * width_ + x;
                return value == start[i] || value == reference[i];
              },
              "allocation " + std::to_string(n) + " failing, " + std::to_string(failCount));
        }
      }
      setMaskTo(start);
      renderToMask(path, row.modes, row.op);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "after allocation " << n;
      EXPECT_EQ(maskPlaneBytes(), reference) << "after allocation " << n;
    };
    sweepFailingAllocations([&] { path = setUpCall(row); }, [&] { vgRenderToMask(path, row.modes, row.op); }, check,
                            400, failCount);
    if (failCount == 1) {
      EXPECT_GT(recovered, 0) << "no failure before the first mask write was retried";
    }
    EXPECT_GT(reported, 0) << "no failure was reported, failing " << failCount;
  }
}

INSTANTIATE_ROWS(Calls, RenderToMaskOomTest, kOomRows);

}  // namespace
