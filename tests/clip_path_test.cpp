// Clip paths: the clip-path stack entry points and drawing clipped to the
// intersection of the pushed paths. Fills are opaque black over a
// transparent premultiplied surface, so a pixel's alpha is its coverage.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "raster/rasterizer.h"
#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "test_support.h"

namespace {

// Counter-clockwise, like rectangle().
Contour circle(float cx, float cy, float r, int n = 96) {
  Contour c;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n;
    c.push_back({cx + static_cast<float>(r * std::cos(a)), cy + static_cast<float>(r * std::sin(a))});
  }
  return c;
}

// A named set-up step of a table row.
struct Step {
  const char* name;
  std::function<void()> run;
};

// Rewrites a four-vertex path made by makePolygonPath({rectangle(...)}) to another box.
void moveBox(VGPath path, float x0, float y0, float x1, float y1) {
  const VGfloat coords[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  vgModifyPathCoords(path, 0, 4, coords);
}

class ClipPathTest : public SurfaceDrawTest {
 protected:
  void resize(int width, int height) {
    ASSERT_EQ(vgResizeSurfaceZN(width, height), VG_TRUE);
    width_ = width;
    height_ = height;
    clear();
  }
  void clear() { vgClear(0, 0, width_, height_); }
  // Fills a box reaching past every border of the surface.
  void fillSurface() {
    VGPath path = makePolygonPath({rectangle(-1, -1, static_cast<float>(width_ + 1), static_cast<float>(height_ + 1))});
    vgDrawPath(path, VG_FILL_PATH);
    vgDestroyPath(path);
  }
  VGPath pushBox(float x0, float y0, float x1, float y1) {
    VGPath path = makePolygonPath({rectangle(x0, y0, x1, y1)});
    vgClipPathPushZN(path);
    return path;
  }
  // Pushes of one layer that leaves nothing of a 32x32 surface to draw.
  std::vector<Step> emptyingPushes() {
    return {
        {"singular clip matrix",
         [this] {
           vgSeti(VG_MATRIX_MODE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);
           vgScale(0, 1);
           vgDestroyPath(pushBox(0, 0, 32, 32));
           vgLoadIdentity();
           vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
         }},
        {"path without segments",
         [] {
           VGPath path = makePolygonPath({});
           vgClipPathPushZN(path);
           vgDestroyPath(path);
         }},
        {"zero-width path", [this] { vgDestroyPath(pushBox(5, 0, 5, 32)); }},
        {"path off the surface", [this] { vgDestroyPath(pushBox(40, 40, 60, 60)); }},
    };
  }
  int coveredPixels() const {
    int n = 0;
    for (int i = 0; i < width_ * height_; ++i) n += (pixels()[i] >> 24) != 0;
    return n;
  }
  // Every pixel of the box {x0, y0, x1, y1} (upper bounds exclusive) fully
  // covered, every other one untouched.
  ::testing::AssertionResult coversExactly(int x0, int y0, int x1, int y1) const {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const int expected = x >= x0 && x < x1 && y >= y0 && y < y1 ? 255 : 0;
        if (alpha(x, y) != expected)
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") has alpha " << alpha(x, y) << ", expected " << expected;
      }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ClipPathTest, EmptyClipRegionsDrawNothing) {
  std::vector<Step> rows = emptyingPushes();
  rows.push_back({"empty stack", [] {}});
  rows.push_back({"two disjoint paths", [this] {
                    vgDestroyPath(pushBox(0, 0, 10, 32));
                    vgDestroyPath(pushBox(20, 0, 32, 32));
                  }});
  for (const Step& row : rows) {
    SCOPED_TRACE(row.name);
    init(32, 32);
    row.run();
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    fillSurface();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(coveredPixels(), 0);
    // The same draw with clipping off covers everything.
    vgSeti(VG_CLIPPING_BRL, VG_FALSE);
    fillSurface();
    EXPECT_TRUE(coversExactly(0, 0, 32, 32));
    vgClipPathClearZN();
    vgDestroyContextZN();
  }
}

// Two overlapping circles clip a fill of the whole surface to their lens,
// at every rendering quality: pixels well inside both are covered, pixels
// outside either are not.
TEST_F(ClipPathTest, TwoCirclesClipToTheirIntersection) {
  const struct {
    const char* name;
    VGRenderingQuality quality;
  } rows[] = {
      {"better", VG_RENDERING_QUALITY_BETTER},
      {"faster", VG_RENDERING_QUALITY_FASTER},
      {"non-antialiased", VG_RENDERING_QUALITY_NONANTIALIASED},
  };
  const float r = 20;
  const Pt a{24, 32}, b{40, 32};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    init(64, 64);
    vgSeti(VG_RENDERING_QUALITY, row.quality);
    VGPath pa = makePolygonPath({circle(a.x, a.y, r)});
    VGPath pb = makePolygonPath({circle(b.x, b.y, r)});
    vgClipPathPushZN(pa);
    vgClipPathPushZN(pb);
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    fillSurface();
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
    int partial = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Nearest and farthest distance of the pixel square from each centre.
        auto farthest = [&](Pt c) {
          const double dx = std::max(std::fabs(x - c.x), std::fabs(x + 1 - c.x));
          const double dy = std::max(std::fabs(y - c.y), std::fabs(y + 1 - c.y));
          return std::hypot(dx, dy);
        };
        auto nearest = [&](Pt c) {
          const double dx = std::max({0.0, c.x - (x + 1.0), x - static_cast<double>(c.x)});
          const double dy = std::max({0.0, c.y - (y + 1.0), y - static_cast<double>(c.y)});
          return std::hypot(dx, dy);
        };
        // The 96-gon lies between radius r cos(pi/96) and r.
        const double inner = r * std::cos(kPi / 96) - 0.1;
        if (farthest(a) < inner && farthest(b) < inner) {
          EXPECT_EQ(alpha(x, y), 255) << x << ", " << y;
        } else if (nearest(a) > r || nearest(b) > r) {
          EXPECT_EQ(alpha(x, y), 0) << x << ", " << y;
        } else if (alpha(x, y) != 0 && alpha(x, y) != 255) {
          ++partial;
        }
      }
    if (row.quality != VG_RENDERING_QUALITY_NONANTIALIASED) {
      EXPECT_GT(partial, 20) << "the lens border is anti-aliased";
    } else {
      EXPECT_EQ(partial, 0) << "without anti-aliasing every pixel is in or out";
    }
    vgClipPathClearZN();
    vgDestroyPath(pa);
    vgDestroyPath(pb);
    vgDestroyContextZN();
  }
}

// Clipping is symmetric: circle A drawn under clip B gives the lens that
// circle B drawn under clip A gives.
TEST_F(ClipPathTest, FillClippedByALayerEqualsTheLayerClippedByTheFill) {
  init(64, 64);
  VGPath pa = makePolygonPath({circle(24, 30, 19)});
  VGPath pb = makePolygonPath({circle(37, 35, 17)});
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  vgClipPathPushZN(pb);
  vgDrawPath(pa, VG_FILL_PATH);
  const std::vector<u32> first = snapshot();
  vgClipPathPopZN();
  clear();
  vgClipPathPushZN(pa);
  vgDrawPath(pb, VG_FILL_PATH);
  const std::vector<u32> second = snapshot();
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_LE(std::abs(static_cast<int>(first[i] >> 24) - static_cast<int>(second[i] >> 24)), 1) << i;
  EXPECT_GT(coveredPixels(), 400);
  vgClipPathPopZN();
  vgDestroyPath(pa);
  vgDestroyPath(pb);
}

TEST_F(ClipPathTest, ClipFillRuleDecidesAboutAHole) {
  const struct {
    const char* name;
    VGFillRule clipRule;
    VGFillRule drawRule;
    bool holeCovered;
  } rows[] = {
      {"even-odd clip, non-zero draw", VG_EVEN_ODD, VG_NON_ZERO, false},
      {"even-odd clip, even-odd draw", VG_EVEN_ODD, VG_EVEN_ODD, false},
      {"non-zero clip, even-odd draw", VG_NON_ZERO, VG_EVEN_ODD, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    init(32, 32);
    // Both contours run the same way round: only even-odd makes a hole.
    VGPath ring = makePolygonPath({rectangle(4, 4, 28, 28), rectangle(12, 12, 20, 20)});
    vgSeti(VG_CLIP_FILL_RULE_BRL, row.clipRule);
    vgClipPathPushZN(ring);
    vgSeti(VG_FILL_RULE, row.drawRule);
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    fillSurface();
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const bool inOuter = x >= 4 && x < 28 && y >= 4 && y < 28;
        const bool inHole = x >= 12 && x < 20 && y >= 12 && y < 20;
        const bool covered = inOuter && (!inHole || row.holeCovered);
        EXPECT_EQ(alpha(x, y), covered ? 255 : 0) << x << ", " << y;
      }
    vgClipPathClearZN();
    vgDestroyPath(ring);
    vgDestroyContextZN();
  }
}

// The fill rule and the clip matrix are taken at the push; the path matrix
// does not move the clip.
TEST_F(ClipPathTest, FillRuleAndClipMatrixAreTakenAtThePush) {
  init(32, 32);
  VGPath ring = makePolygonPath({rectangle(0, 0, 12, 12), rectangle(4, 4, 8, 8)});
  vgSeti(VG_CLIP_FILL_RULE_BRL, VG_EVEN_ODD);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_CLIP_USER_TO_SURFACE_BRL);
  vgTranslate(10, 20);
  vgClipPathPushZN(ring);
  vgSeti(VG_CLIP_FILL_RULE_BRL, VG_NON_ZERO);
  vgLoadIdentity();
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgTranslate(3, 3);
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  VGPath all = makePolygonPath({rectangle(-10, -10, 40, 40)});
  vgDrawPath(all, VG_FILL_PATH);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool inOuter = x >= 10 && x < 22 && y >= 20 && y < 32;
      const bool inHole = x >= 14 && x < 18 && y >= 24 && y < 28;
      EXPECT_EQ(alpha(x, y), inOuter && !inHole ? 255 : 0) << x << ", " << y;
    }
  vgClipPathClearZN();
  vgDestroyPath(ring);
  vgDestroyPath(all);
}

// An edit of a pushed path shows in the next clipped draw, also when the
// path was flattened again by something else in between.
TEST_F(ClipPathTest, EditingAClipPathChangesTheClip) {
  struct Row {
    const char* name;
    std::function<void(VGPath)> between;
  };
  const Row rows[] = {
      {"nothing in between", [](VGPath) {}},
      {"the path drawn with clipping off",
       [this](VGPath path) {
         vgSeti(VG_CLIPPING_BRL, VG_FALSE);
         vgDrawPath(path, VG_FILL_PATH);
         vgSeti(VG_CLIPPING_BRL, VG_TRUE);
         clear();
       }},
      {"the path measured", [](VGPath path) { EXPECT_FLOAT_EQ(vgPathLength(path, 0, 5), 96.0f); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    init(32, 32);
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    VGPath clip = pushBox(0, 0, 16, 32);
    fillSurface();
    EXPECT_TRUE(coversExactly(0, 0, 16, 32));
    clear();
    moveBox(clip, 16, 0, 32, 32);
    row.between(clip);
    fillSurface();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_TRUE(coversExactly(16, 0, 32, 32));
    // Clearing the path empties the region; appending to it fills it again.
    vgClearPath(clip, VG_PATH_CAPABILITY_ALL);
    clear();
    fillSurface();
    EXPECT_EQ(coveredPixels(), 0);
    VGPath source = makePolygonPath({rectangle(0, 0, 8, 8)});
    vgAppendPath(clip, source);
    vgDestroyPath(source);
    fillSurface();
    EXPECT_TRUE(coversExactly(0, 0, 8, 8));
    vgClipPathPopZN();
    vgDestroyPath(clip);
    vgDestroyContextZN();
  }
}

// Editing the middle one of three layers converts it and the layer above
// again; the surface then holds every layer's records once.
TEST_F(ClipPathTest, EditingAMiddleLayerReconvertsItAndTheLayersAbove) {
  init(32, 32);
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  VGPath p0 = pushBox(0, 0, 24, 32);
  VGPath p1 = pushBox(4, 0, 28, 32);
  VGPath p2 = pushBox(0, 2, 32, 30);
  fillSurface();
  EXPECT_TRUE(coversExactly(4, 2, 24, 30));
  Context* context;
  DrawingSurface* surface;
  ASSERT_TRUE(contextGetCurrent(&context, &surface));
  const ClipLayerStack* stack = &surface->clip;
  const u32 edges = stack->clipEdges.count;
  const u32 events = stack->clipEvents.count;
  EXPECT_EQ(stack->preparedLayerCount, 3u);
  EXPECT_EQ(edges, 3u * 2u);
  EXPECT_EQ(events, 3u * 4u);
  const u32 firstLayerEdge = stack->clipEdges.items[0].upper;

  clear();
  moveBox(p1, 8, 0, 30, 32);
  fillSurface();
  EXPECT_TRUE(coversExactly(8, 2, 24, 30));
  EXPECT_EQ(stack->preparedLayerCount, 3u);
  EXPECT_EQ(stack->clipEdges.count, edges);
  EXPECT_EQ(stack->clipEvents.count, events);
  EXPECT_EQ(stack->clipEdges.items[0].upper, firstLayerEdge);
  vgClipPathClearZN();
  EXPECT_EQ(stack->clipEdges.count, 0u);
  EXPECT_EQ(stack->clipEvents.count, 0u);
  vgDestroyPath(p0);
  vgDestroyPath(p1);
  vgDestroyPath(p2);
}

TEST_F(ClipPathTest, PoppingAndClearingChangeTheClip) {
  init(32, 32);
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  vgDestroyPath(pushBox(0, 0, 20, 32));
  vgDestroyPath(pushBox(12, 0, 32, 32));
  fillSurface();
  EXPECT_TRUE(coversExactly(12, 0, 20, 32));
  clear();
  vgClipPathPopZN();
  fillSurface();
  EXPECT_TRUE(coversExactly(0, 0, 20, 32));
  clear();
  vgDestroyPath(pushBox(0, 8, 32, 16));
  vgClipPathClearZN();
  fillSurface();
  EXPECT_EQ(coveredPixels(), 0);
  vgClipPathPopZN();
  vgClipPathClearZN();
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// A layer that empties the region stops doing so when it is popped, however
// it came to be empty and whatever lay above it.
TEST_F(ClipPathTest, PoppingAnEmptyLayerRestoresTheClipBelow) {
  for (const Step& row : emptyingPushes()) {
    for (bool layerAbove : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (layerAbove ? ", with a layer above" : ""));
      init(32, 32);
      vgSeti(VG_CLIPPING_BRL, VG_TRUE);
      vgDestroyPath(pushBox(4, 4, 20, 20));
      fillSurface();
      EXPECT_TRUE(coversExactly(4, 4, 20, 20));
      clear();
      row.run();
      if (layerAbove) vgDestroyPath(pushBox(0, 0, 32, 32));
      fillSurface();
      EXPECT_EQ(coveredPixels(), 0);
      if (layerAbove) vgClipPathPopZN();
      vgClipPathPopZN();
      fillSurface();
      EXPECT_TRUE(coversExactly(4, 4, 20, 20));
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      vgClipPathClearZN();
      vgDestroyContextZN();
    }
  }
}

// Layers converted for one surface size are converted again after a resize.
TEST_F(ClipPathTest, ResizingTheSurfaceReconvertsTheLayers) {
  init(16, 16);
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  VGPath large = pushBox(0, 0, 40, 40);
  fillSurface();
  EXPECT_TRUE(coversExactly(0, 0, 16, 16));
  resize(48, 48);
  fillSurface();
  EXPECT_TRUE(coversExactly(0, 0, 40, 40));
  vgClipPathPopZN();
  clear();

  VGPath far = pushBox(30, 30, 40, 40);
  fillSurface();
  EXPECT_TRUE(coversExactly(30, 30, 40, 40));
  resize(16, 16);
  fillSurface();
  EXPECT_EQ(coveredPixels(), 0);
  resize(48, 48);
  fillSurface();
  EXPECT_TRUE(coversExactly(30, 30, 40, 40));
  vgClipPathPopZN();
  vgDestroyPath(large);
  vgDestroyPath(far);
}

TEST_F(ClipPathTest, PushChecksItsArguments) {
  init(16, 16);
  VGPaint paint = vgCreatePaint();
  VGPath destroyed = makePolygonPath({rectangle(0, 0, 4, 4)});
  vgDestroyPath(destroyed);
  const struct {
    const char* name;
    VGHandle handle;
  } rows[] = {
      {"invalid handle", VG_INVALID_HANDLE},
      {"paint", paint},
      {"destroyed path", destroyed},
      {"made-up handle", 0x7FFF},
  };
  for (const auto& row : rows) {
    vgClipPathPushZN(static_cast<VGPath>(row.handle));
    EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << row.name;
  }
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  fillSurface();
  EXPECT_EQ(coveredPixels(), 0) << "nothing was pushed";
  vgDestroyPaint(paint);
}

// Fifteen layers are held and all of them clip; a sixteenth push is refused
// until one is popped.
TEST_F(ClipPathTest, SixteenthPushIsOutOfMemory) {
  init(64, 64);
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  for (int i = 0; i < 15; ++i) vgDestroyPath(pushBox(static_cast<float>(i), 0, 64, static_cast<float>(64 - i)));
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  VGPath extra = makePolygonPath({rectangle(20, 20, 30, 30)});
  vgClipPathPushZN(extra);
  EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
  fillSurface();
  EXPECT_TRUE(coversExactly(14, 0, 64, 50));
  clear();
  vgClipPathPopZN();
  vgClipPathPushZN(extra);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  fillSurface();
  EXPECT_TRUE(coversExactly(20, 20, 30, 30));
  vgClipPathClearZN();
  vgDestroyPath(extra);
}

// A pushed path outlives its handle: it still clips, and it is freed (its
// handle slot given back) at its pop.
TEST_F(ClipPathTest, DestroyedPathIsFreedAtItsPop) {
  init(32, 32);
  Context* context;
  DrawingSurface* surface;
  ASSERT_TRUE(contextGetCurrent(&context, &surface));
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  const VGPath path = pushBox(8, 8, 24, 24);
  vgDestroyPath(path);
  EXPECT_EQ(vgGetPathCapabilities(path), 0);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  EXPECT_NE(namespaceLookup(context, path), nullptr) << "the layer keeps the path";
  fillSurface();
  EXPECT_TRUE(coversExactly(8, 8, 24, 24));
  vgClipPathPopZN();
  EXPECT_EQ(namespaceLookup(context, path), nullptr);
  // The slot is free for the next path.
  VGPath next = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  EXPECT_EQ(next, path);
  vgDestroyPath(next);
}

// A layer belongs to the namespace of the context that pushed it, whatever
// context the surface is bound with later.
class ClipPathNamespaceTest : public NoLeakTest {
 protected:
  void TearDown() override {
    vgPrivMakeCurrentZN(nullptr, nullptr);
    NoLeakTest::TearDown();
  }
  static ZNSurface* newSurface() { return vgPrivSurfaceCreateZN(16, 16, VG_FALSE, VG_TRUE, VG_FALSE); }
  // Pushes the box {2, 2, 6, 6} on the current surface.
  static VGPath pushSmallBox() {
    const VGPath path = makePolygonPath({rectangle(2, 2, 6, 6)});
    vgClipPathPushZN(path);
    return path;
  }
  // With the current context: fills the whole 16x16 surface with clipping
  // on and checks that only the small box was drawn.
  static void expectSmallBoxDrawn(ZNSurface* s) {
    vgClear(0, 0, 16, 16);
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    const VGPath all = makePolygonPath({rectangle(0, 0, 16, 16)});
    vgDrawPath(all, VG_FILL_PATH);
    vgDestroyPath(all);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const u32* pixels = static_cast<const u32*>(vgPrivGetSurfacePixelsZN(s));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(pixels[(15 - y) * 16 + x] >> 24, x >= 2 && x < 6 && y >= 2 && y < 6 ? 255u : 0u) << x << ", " << y;
  }
};

TEST_F(ClipPathNamespaceTest, LayersAreReleasedInTheirOwnNamespace) {
  ZNContext* owner = vgPrivContextCreateZN(nullptr);
  ZNContext* other = vgPrivContextCreateZN(nullptr);
  ZNSurface* s = newSurface();
  ASSERT_EQ(vgPrivMakeCurrentZN(owner, s), VG_TRUE);
  const VGPath path = pushSmallBox();
  vgDestroyPath(path);

  // Bound with the other context, the layer still clips with its own path,
  // and its pop frees that path in the owner's namespace.
  ASSERT_EQ(vgPrivMakeCurrentZN(other, s), VG_TRUE);
  expectSmallBoxDrawn(s);
  vgClipPathPopZN();
  EXPECT_EQ(namespaceLookup(reinterpret_cast<Context*>(owner), path), nullptr);

  vgPrivMakeCurrentZN(nullptr, nullptr);
  vgPrivSurfaceDestroyZN(s);
  vgPrivContextDestroyZN(owner);
  vgPrivContextDestroyZN(other);
}

TEST_F(ClipPathNamespaceTest, DestroyingASurfacePopsItsLayers) {
  ZNContext* c = vgPrivContextCreateZN(nullptr);
  ZNSurface* first = newSurface();
  ZNSurface* second = newSurface();
  ASSERT_EQ(vgPrivMakeCurrentZN(c, first), VG_TRUE);
  const VGPath path = pushSmallBox();
  vgClipPathPushZN(path);
  vgDestroyPath(path);
  ASSERT_EQ(vgPrivMakeCurrentZN(c, second), VG_TRUE);
  Context* context = reinterpret_cast<Context*>(c);
  EXPECT_NE(namespaceLookup(context, path), nullptr);
  vgPrivSurfaceDestroyZN(first);
  EXPECT_EQ(namespaceLookup(context, path), nullptr) << "the surface's layers released the path";
  vgPrivMakeCurrentZN(nullptr, nullptr);
  vgPrivSurfaceDestroyZN(second);
  vgPrivContextDestroyZN(c);
}

// The last context of a namespace may go before a surface that holds one of
// its paths; the namespace then goes with the surface.
TEST_F(ClipPathNamespaceTest, SurfaceOutlivingTheContextOfItsLayers) {
  ZNContext* pusher = vgPrivContextCreateZN(nullptr);
  ZNSurface* s = newSurface();
  ASSERT_EQ(vgPrivMakeCurrentZN(pusher, s), VG_TRUE);
  pushSmallBox();
  ASSERT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  vgPrivContextDestroyZN(pusher);

  ZNContext* drawer = vgPrivContextCreateZN(nullptr);
  ASSERT_EQ(vgPrivMakeCurrentZN(drawer, s), VG_TRUE);
  expectSmallBoxDrawn(s);
  vgPrivMakeCurrentZN(nullptr, nullptr);
  vgPrivContextDestroyZN(drawer);
  vgPrivSurfaceDestroyZN(s);
}

// A clipped draw that runs out of memory while the layers are converted is
// repeated and clips exactly like one that never failed; one that fails
// later is reported.
TEST_F(ClipPathTest, AllocationFailuresWhilePreparingLayers) {
  auto start = [this] {
    init(48, 48);
    vgSeti(VG_CLIPPING_BRL, VG_TRUE);
    vgDestroyPath(pushBox(2, 2, 30, 44));
    VGPath a = makePolygonPath({circle(20, 24, 18)});
    VGPath b = makePolygonPath({circle(30, 24, 16), rectangle(26, 20, 34, 28)});
    vgSeti(VG_CLIP_FILL_RULE_BRL, VG_EVEN_ODD);
    vgClipPathPushZN(a);
    vgClipPathPushZN(b);
    vgDestroyPath(a);
    vgDestroyPath(b);
  };
  auto finish = [](VGPath all) {
    vgDestroyPath(all);
    vgClipPathClearZN();
    vgDestroyContextZN();
  };
  start();
  VGPath all = makePolygonPath({rectangle(-1, -1, 49, 49)});
  const long before = memAllocationCount();
  vgDrawPath(all, VG_FILL_PATH);
  const long allocations = memAllocationCount() - before;
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const std::vector<u32> reference = snapshot();
  EXPECT_GT(coveredPixels(), 100);
  finish(all);
  ASSERT_GT(allocations, 0) << "preparing the layers allocates";

  int recovered = 0;
  for (long n = 0; n < allocations; ++n) {
    start();
    all = makePolygonPath({rectangle(-1, -1, 49, 49)});
    memFailAfter(n, 1);
    vgDrawPath(all, VG_FILL_PATH);
    memFailNever();
    const VGErrorCode error = vgGetError();
    EXPECT_TRUE(error == VG_NO_ERROR ? snapshot() == reference : error == VG_OUT_OF_MEMORY_ERROR)
        << "failure at allocation " << n << ", error " << error;
    recovered += error == VG_NO_ERROR;
    // The context and its layers work normally afterwards.
    clear();
    vgDrawPath(all, VG_FILL_PATH);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_TRUE(snapshot() == reference) << "after a failure at allocation " << n;
    finish(all);
  }
  EXPECT_GT(recovered, 0);
}

TEST_F(ClipPathTest, ProcAddressGivesTheClipFunctions) {
  const struct {
    const char* zn;
    const char* brl;
    ZNProc function;
  } rows[] = {
      {"vgClipPathPushZN", "vgClipPathPushBRL", reinterpret_cast<ZNProc>(vgClipPathPushZN)},
      {"vgClipPathPopZN", "vgClipPathPopBRL", reinterpret_cast<ZNProc>(vgClipPathPopZN)},
      {"vgClipPathClearZN", "vgClipPathClearBRL", reinterpret_cast<ZNProc>(vgClipPathClearZN)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(vgGetProcAddressZN(row.zn), row.function) << row.zn;
    EXPECT_EQ(vgGetProcAddressZN(row.brl), row.function) << row.brl;
  }
  const char* unknown[] = {"vgclippathpushzn", "vgClipPathPushzn", "vgClipPathPushZNx", "vgClipPathPopBRL "};
  for (const char* name : unknown) EXPECT_EQ(vgGetProcAddressZN(name), nullptr) << name;

  // Called through the returned address, they act like the functions.
  init(16, 16);
  VGPath path = makePolygonPath({rectangle(0, 0, 8, 16)});
  reinterpret_cast<PFNVGCLIPPATHPUSHZNPROC>(vgGetProcAddressZN("vgClipPathPushBRL"))(path);
  vgSeti(VG_CLIPPING_BRL, VG_TRUE);
  fillSurface();
  EXPECT_TRUE(coversExactly(0, 0, 8, 16));
  reinterpret_cast<PFNVGCLIPPATHCLEARZNPROC>(vgGetProcAddressZN("vgClipPathClearBRL"))();
  clear();
  fillSurface();
  EXPECT_EQ(coveredPixels(), 0);
  vgDestroyPath(path);
}

// Without a current context the stack functions do nothing.
TEST_F(ClipPathTest, StackFunctionsNeedACurrentContext) {
  vgClipPathPushZN(1);
  vgClipPathPopZN();
  vgClipPathClearZN();
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

}  // namespace
