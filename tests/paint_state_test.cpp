// The per-draw paint state: which paint kind, colour and blend mode a path
// fill, a stroke or an image draw really uses, the blend rewrites for opaque
// sources, the quality decisions, and the colour packing shared with the
// back end. Paints and context settings go through the API; the state is
// what the back end builds before it scan-converts.
#include <functional>
#include <vector>

#include "backend/drawing_surface.h"
#include "objects/vgmatrix.h"
#include "objects/vgpaintstate.h"
#include "backend/primitives.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "objects/vgpaint.h"
#include "pixels/pixel_formats.h"
#include "test_support.h"

namespace {

// Fixture whose helpers build the per-draw state the way the back end would, so each test sets
// only API state and then inspects the result; the helpers expect the fixture's context and
// surface to be current.
class PaintStateTest : public CurrentContextTest {
 public:  // the rows of the tables below set up through these
  // Copies one context matrix with its derived inverse, scale factors and flags. matricesUpdate
  // runs first so the derived values match the matrix as last set through the API; a vgTranslate
  // or vgScale made just before would otherwise not be seen.
  DrawTransform transformOf(i32 matrix) {
    matricesUpdate(ctx());
    MatrixDerived& derived = ctx()->matrixDerived[matrix];
    return DrawTransform{ctx()->matrices[matrix], derived.inverse, derived.scaleFactors, derived.flags, 1};
  }

  // strokeAlso is passed to paintDrawStatePrepareFill unchanged: the stroke-quality test passes 1
  // to see how an accompanying stroke changes the fill's rendering quality, and 0 for a plain
  // fill.
  PaintDrawState fill(i32 strokeAlso = 0) {
    DrawTransform transform = transformOf(kMatrixPathUserToSurface);
    PaintDrawState state;
    // Every caller expects preparation to succeed; a 0 fails the expectation but the state is
    // still returned and checked.
    EXPECT_EQ(paintDrawStatePrepareFill(&state, ctx(), currentSurface(), &transform, strokeAlso), 1);
    state.drawTransform = nullptr;  // points into this frame
    return state;
  }

  // affine defaults to 1; passing 0 overrides the copied transform's affine flag, so a test can
  // take the projective path without building a projective matrix.
  PaintDrawState image(u32 imageHandle, i32 affine = 1) {
    DrawTransform transform = transformOf(kMatrixImageUserToSurface);
    transform.affine = affine;
    PaintDrawState state;
    // The prepare call takes the image record rather than its handle, so the handle is looked up
    // in the context's namespace first.
    ImageObject* drawn = reinterpret_cast<ImageObject*>(namespaceLookup(ctx(), imageHandle));
    EXPECT_EQ(paintDrawStatePrepareImage(&state, ctx(), currentSurface(), &transform, drawn), 1);
    state.drawTransform = nullptr;
    return state;
  }

  // A small image of the format that allows every quality. The namespace
  // frees it with itself.
  u32 bareImage(i32 format) {
    // Allowing all three qualities keeps imageQualityResolve from lowering the request, so the
    // quality tests see only what the draw state decides.
    return vgCreateImage(static_cast<VGImageFormat>(format), 4, 4,
                         VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER);
  }

  // A new paint, configured and set for fill and stroke; the slots keep it.
  void usePaint(const std::function<void(VGPaint)>& configure) {
    // The paint is destroyed right after it is set: its handle goes at once, but the fill and
    // stroke slots each keep a reference, so the draw state still finds the configured record.
    VGPaint p = vgCreatePaint();
    configure(p);
    vgSetPaint(p, VG_FILL_PATH | VG_STROKE_PATH);
    vgDestroyPaint(p);
  }
  void useColour(VGuint rgba) {
    usePaint([rgba](VGPaint p) { vgSetColor(p, rgba); });
  }
  void useType(VGint type) {
    usePaint([type](VGPaint p) { vgSetParameteri(p, VG_PAINT_TYPE, type); });
  }

  // values holds the four scales, then the four biases, in red, green, blue, alpha order; they are
  // stored before the transform is switched on.
  void transform(std::vector<VGfloat> values) {
    vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, values.data());
    vgSeti(VG_COLOR_TRANSFORM, VG_TRUE);
  }
};

// One fill case: the blend mode set through the API, then the paint kind, blend mode and
// (optionally) colour the prepared fill state should use.
struct PathRow {
  const char* name;
  std::function<void(PaintStateTest*)> setup;
  VGint blendSet;
  VGint paintType;
  VGint blendDrawn;
  std::vector<f32> colour;  // empty: not checked
};

TEST_F(PaintStateTest, PathFillResolution) {
  const VGPaintType kColour = VG_PAINT_TYPE_COLOR;
  // Rows with an empty setup draw with the default paint, opaque black. With source alpha 1,
  // source atop (src·dstA + dst·(1−srcA)) reduces to src·dstA, which is source in, and xor reduces
  // to src·(1−dstA), which is source out. DST_IN keeps dst·srcA, which is dst unchanged, so the
  // no-write mode is expected. Clear draws transparent black as a plain copy.
  const PathRow rows[] = {
      {"handle 0 uses the default paint",
       [](PaintStateTest*) {},
       VG_BLEND_SRC_OVER,
       kColour,
       VG_BLEND_SRC,
       {0, 0, 0, 1}},
      {"pattern without image fills with its colour",
       [](PaintStateTest* t) {
         // A pattern paint with no image: the state resolves it to a colour paint with the paint's
         // own colour, opaque red, so SRC_OVER also becomes SRC.
         t->usePaint([](VGPaint p) {
           vgSetColor(p, 0xFF0000FFu);
           vgSetParameteri(p, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
         });
       },
       VG_BLEND_SRC_OVER,
       kColour,
       VG_BLEND_SRC,
       {1, 0, 0, 1}},
      {"clear draws transparent black as a copy",
       [](PaintStateTest* t) { t->useType(VG_PAINT_TYPE_RADIAL_GRADIENT); },
       VG_BLEND_CLEAR_BRL,
       kColour,
       VG_BLEND_SRC,
       {0, 0, 0, 0}},
      {"all scales 0: any paint is its bias colour",
       [](PaintStateTest* t) {
         // A linear gradient under all-zero scales maps every colour to the bias, so a plain
         // colour is drawn. The blue bias 2.0 is clamped to 1, giving {0.25, 0.5, 1, 1}, and alpha
         // bias 1 makes it opaque.
         t->useType(VG_PAINT_TYPE_LINEAR_GRADIENT);
         t->transform({0, 0, 0, 0, 0.25f, 0.5f, 2.0f, 1});
       },
       VG_BLEND_SRC_OVER,
       kColour,
       VG_BLEND_SRC,
       {0.25f, 0.5f, 1, 1}},
      {"translucent colour keeps SRC_OVER",
       [](PaintStateTest* t) { t->useColour(0xFFFFFF80u); },
       VG_BLEND_SRC_OVER,
       kColour,
       VG_BLEND_SRC_OVER,
       {}},
      {"alpha 0.999 keeps SRC_OVER",
       [](PaintStateTest* t) {
         t->usePaint([](VGPaint p) {
           // Alpha 0.999 rounds to byte 255, yet the row expects SRC_OVER to stay and the float
           // colour to pass through unrounded, so a rounded byte does not decide opacity here.
           const VGfloat c[4] = {1, 1, 1, 0.999f};
           vgSetParameterfv(p, VG_PAINT_COLOR, 4, c);
         });
       },
       VG_BLEND_SRC_OVER,
       kColour,
       VG_BLEND_SRC_OVER,
       {1, 1, 1, 0.999f}},
      {"alpha 0.5 through scale 0.5 and bias 0.6 is 0.85: still translucent",
       [](PaintStateTest* t) {
         // Worked: alpha 0x80 is 128/255 = 0.502; scale 0.5 gives 0.251, and bias 0.6 brings it to
         // 0.851, below 1, so the source stays translucent and SRC_OVER is kept.
         t->useColour(0xFFFFFF80u);
         t->transform({1, 1, 1, 0.5f, 0, 0, 0, 0.6f});
       },
       VG_BLEND_SRC_OVER,
       kColour,
       VG_BLEND_SRC_OVER,
       {1, 1, 1, 128 / 255.0f * 0.5f + 0.6f}},
      {"DST_IN with an opaque paint writes nothing",
       [](PaintStateTest*) {},
       VG_BLEND_DST_IN,
       kColour,
       VG_BLEND_DST_BRL,
       {}},
      {"DST_IN with a translucent paint stays",
       [](PaintStateTest* t) { t->useColour(0x000000FEu); },
       VG_BLEND_DST_IN,
       kColour,
       VG_BLEND_DST_IN,
       {}},
      {"source atop becomes source in", [](PaintStateTest*) {}, VG_BLEND_SRC_ATOP_BRL, kColour, VG_BLEND_SRC_IN, {}},
      {"exclusive or becomes source out", [](PaintStateTest*) {}, VG_BLEND_XOR_BRL, kColour, VG_BLEND_SRC_OUT_BRL, {}},
      {"multiply is left alone", [](PaintStateTest*) {}, VG_BLEND_MULTIPLY, kColour, VG_BLEND_MULTIPLY, {}},
      {"a transform with scales 0.5 reaches the colour",
       [](PaintStateTest* t) {
         // Opaque white through colour scales 0.5 becomes {0.5, 0.5, 0.5, 1}: the transform
         // reaches the state colour, and because alpha stays 1, SRC_OVER becomes SRC.
         t->useColour(0xFFFFFFFFu);
         t->transform({0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0});
       },
       VG_BLEND_SRC_OVER,
       kColour,
       VG_BLEND_SRC,
       {0.5f, 0.5f, 0.5f, 1}},
      {"opaque gradient becomes a copy",
       [](PaintStateTest* t) { t->useType(VG_PAINT_TYPE_CONICAL_GRADIENT_BRL); },
       VG_BLEND_SRC_OVER,
       VG_PAINT_TYPE_CONICAL_GRADIENT_BRL,
       VG_BLEND_SRC,
       {}},
      {"gradient with a translucent stop stays",
       [](PaintStateTest* t) {
         // Two white stops, the second at alpha 0.5: one translucent stop keeps SRC_OVER, while
         // the conical row above, with no stops set, is treated as opaque and becomes SRC.
         t->usePaint([](VGPaint p) {
           vgSetParameteri(p, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
           const VGfloat stops[10] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0.5f};
           vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
         });
       },
       VG_BLEND_SRC_OVER,
       VG_PAINT_TYPE_LINEAR_GRADIENT,
       VG_BLEND_SRC_OVER,
       {}},
  };
  // Each row starts from the default paint in both slots and the colour transform off, so nothing
  // from the previous row leaks in.
  for (const PathRow& row : rows) {
    vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
    vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
    row.setup(this);
    // Clears any error raised by the setup, so the last check reports only the blend-mode set and
    // the preparation.
    vgGetError();
    vgSeti(VG_BLEND_MODE, row.blendSet);
    const PaintDrawState state = fill();
    EXPECT_EQ(state.paintType, row.paintType) << row.name;
    EXPECT_EQ(state.blendMode, row.blendDrawn) << row.name;
    for (size_t k = 0; k < row.colour.size(); ++k) EXPECT_FLOAT_EQ(state.color[k], row.colour[k]) << row.name;
    EXPECT_EQ(vgGeti(VG_BLEND_MODE), row.blendSet) << row.name << ": the context keeps the mode as set";
    // Fills use the context's fill rule, even-odd by default; the stroke test below expects
    // non-zero for strokes.
    EXPECT_EQ(state.fillRule, VG_EVEN_ODD) << row.name;
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
  // Leaves both slots at the default paint, which releases the paints the rows created and already
  // destroyed.
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
}

TEST_F(PaintStateTest, StrokeUsesTheStrokeSlotAndModeAndNonZero) {
  VGPaint p = vgCreatePaint();
  // The word is RGBA: blue 0xFF at alpha 0x80, so color[2] reads 1 while the paint itself is
  // translucent.
  vgSetColor(p, 0x0000FF80u);
  vgSetPaint(p, VG_STROKE_PATH);
  // Strokes take their blend mode from this separate parameter; the state keeps SCREEN as set.
  vgSeti(VG_STROKE_BLEND_MODE_BRL, VG_BLEND_SCREEN);
  DrawTransform transform = transformOf(kMatrixPathUserToSurface);
  PaintDrawState state;
  ASSERT_EQ(paintDrawStatePrepareStroke(&state, ctx(), currentSurface(), &transform), 1);
  EXPECT_FLOAT_EQ(state.color[2], 1.0f);
  EXPECT_EQ(state.blendMode, VG_BLEND_SCREEN);
  EXPECT_EQ(state.fillRule, VG_NON_ZERO);
  // Each state carries its own paint-to-user matrix: the stroke one here, and the fill one for a
  // fill prepared from the same context.
  EXPECT_EQ(state.paintMatrix, ctx()->matrices[kMatrixStrokePaintToUser]);
  EXPECT_EQ(fill().paintMatrix, ctx()->matrices[kMatrixFillPaintToUser]);
  vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
  vgDestroyPaint(p);
}

// One stroke-quality case: the stroke width and rendering quality set, extra setup, and the
// quality the fill should get when drawn with a stroke.
struct StrokeQualityRow {
  const char* name;
  f32 width;
  VGint quality;
  std::function<void()> setup;
  VGint expected;
};

TEST_F(PaintStateTest, OpaqueWideStrokeLowersTheFillQuality) {
  // With the default opaque paint, width 4 drops anti-aliasing entirely and width 2.5 drops to
  // faster, while width 2 keeps better. Scaling the path matrix by 2 makes width 2 behave like 4.
  // Dashing, clipping or a translucent stroke keep the requested quality.
  const StrokeQualityRow rows[] = {
      {"width 4: no anti-aliasing", 4, VG_RENDERING_QUALITY_BETTER, [] {}, VG_RENDERING_QUALITY_NONANTIALIASED},
      {"width 2.5: faster", 2.5f, VG_RENDERING_QUALITY_BETTER, [] {}, VG_RENDERING_QUALITY_FASTER},
      {"width 2: unchanged", 2, VG_RENDERING_QUALITY_BETTER, [] {}, VG_RENDERING_QUALITY_BETTER},
      {"width 2.5 already faster", 2.5f, VG_RENDERING_QUALITY_FASTER, [] {}, VG_RENDERING_QUALITY_FASTER},
      {"width 2 scaled by 2", 2, VG_RENDERING_QUALITY_BETTER,
       [] {
         // The row expects the width to count after the path-user-to-surface matrix, so this scale
         // doubles it before the quality is decided.
         vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
         vgScale(2, 2);
       },
       VG_RENDERING_QUALITY_NONANTIALIASED},
      {"dashed stroke", 4, VG_RENDERING_QUALITY_BETTER,
       [] {
         const VGfloat dashes[2] = {1, 1};
         vgSetfv(VG_STROKE_DASH_PATTERN, 2, dashes);
       },
       VG_RENDERING_QUALITY_BETTER},
      {"clipping on", 4, VG_RENDERING_QUALITY_BETTER, [] { vgSeti(VG_CLIPPING_BRL, VG_TRUE); },
       VG_RENDERING_QUALITY_BETTER},
      {"translucent stroke", 4, VG_RENDERING_QUALITY_BETTER,
       [] {
         VGPaint p = vgCreatePaint();
         vgSetColor(p, 0xFFFFFF80u);
         vgSetPaint(p, VG_STROKE_PATH);
         vgDestroyPaint(p);  // the stroke slot keeps it
       },
       VG_RENDERING_QUALITY_BETTER},
  };
  for (const StrokeQualityRow& row : rows) {
    vgSetf(VG_STROKE_LINE_WIDTH, row.width);
    vgSeti(VG_RENDERING_QUALITY, row.quality);
    row.setup();
    // fill(1) prepares a fill that a stroke accompanies; fill(0) must leave the requested quality
    // alone in every row.
    EXPECT_EQ(fill(1).renderingQuality, row.expected) << row.name;
    EXPECT_EQ(fill(0).renderingQuality, row.quality) << row.name << ": without a stroke";
    // Undoes whatever a row's setup changed (dashes, clipping, stroke paint, path matrix) so every
    // row starts alike; count 0 with a null array clears the dash pattern.
    vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
    vgSeti(VG_CLIPPING_BRL, VG_FALSE);
    vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
    vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
    vgLoadIdentity();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
}

TEST_F(PaintStateTest, PatternPaintResolution) {
  // One sRGB image without alpha, one with alpha, and one linear image without alpha; the linear
  // one is for the scales-0 row that expects its bias encoded to sRGB.
  const u32 opaqueImage = bareImage(VG_sRGBX_8888);
  const u32 alphaImage = bareImage(VG_sRGBA_8888);
  const u32 linearImage = bareImage(VG_lRGBX_8888);
  VGPaint p = vgCreatePaint();
  // One pattern paint in the fill slot is reconfigured per row; its image and tiling, the
  // context's tile fill colour and the colour transform all change together.
  vgSetParameteri(p, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
  vgSetPaint(p, VG_FILL_PATH);
  // The rows expect SRC when the image has no alpha, or when the transform forces alpha to 1
  // (scale 0, bias 1), and, under fill tiling, the tile fill colour is opaque too; otherwise
  // SRC_OVER stays. With all scales 0 the pattern becomes a colour paint of the bias; on a linear
  // image, 0.5 linear encodes to about 0.735 sRGB.
  struct Row {
    const char* name;
    u32 image;
    VGint tiling;
    std::vector<VGfloat> tileFill;
    std::vector<VGfloat> transform;  // empty: off
    VGint paintType;
    VGint blend;
    std::vector<f32> colour;
  } rows[] = {
      {"image without alpha, repeat",
       opaqueImage,
       VG_TILE_REPEAT,
       {0, 0, 0, 0},
       {},
       VG_PAINT_TYPE_PATTERN,
       VG_BLEND_SRC,
       {}},
      {"image with alpha", alphaImage, VG_TILE_REPEAT, {0, 0, 0, 0}, {}, VG_PAINT_TYPE_PATTERN, VG_BLEND_SRC_OVER, {}},
      {"image with alpha, alpha lifted to 1",
       alphaImage,
       VG_TILE_PAD,
       {0, 0, 0, 0},
       {1, 1, 1, 0, 0, 0, 0, 1},
       VG_PAINT_TYPE_PATTERN,
       VG_BLEND_SRC,
       {}},
      {"fill tiling with a transparent fill colour",
       opaqueImage,
       VG_TILE_FILL,
       {1, 1, 1, 0},
       {},
       VG_PAINT_TYPE_PATTERN,
       VG_BLEND_SRC_OVER,
       {}},
      {"fill tiling with an opaque fill colour",
       opaqueImage,
       VG_TILE_FILL,
       {1, 1, 1, 1},
       {},
       VG_PAINT_TYPE_PATTERN,
       VG_BLEND_SRC,
       {}},
      // Fill alpha 0.5 through alpha scale 0.5 and bias 0.7 is 0.95 once; a
      // second pass would take it to 1.175 and call the fill opaque.
      {"fill colour transformed once",
       opaqueImage,
       VG_TILE_FILL,
       {0.2f, 0.3f, 0.4f, 0.5f},
       {1, 1, 1, 0.5f, 0, 0, 0, 0.7f},
       VG_PAINT_TYPE_PATTERN,
       VG_BLEND_SRC_OVER,
       {}},
      {"no image alpha but a transform that lowers it",
       opaqueImage,
       VG_TILE_REPEAT,
       {0, 0, 0, 0},
       {1, 1, 1, 0.5f, 0, 0, 0, 0},
       VG_PAINT_TYPE_PATTERN,
       VG_BLEND_SRC_OVER,
       {}},
      {"all scales 0 on an sRGB image: the bias colour",
       opaqueImage,
       VG_TILE_REPEAT,
       {0, 0, 0, 0},
       {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1},
       VG_PAINT_TYPE_COLOR,
       VG_BLEND_SRC,
       {0.5f, 0.5f, 0.5f, 1}},
      {"all scales 0 on a linear image: the bias encoded to sRGB",
       linearImage,
       VG_TILE_REPEAT,
       {0, 0, 0, 0},
       {0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1},
       VG_PAINT_TYPE_COLOR,
       VG_BLEND_SRC,
       {0.7352f, 0.7352f, 0.7352f, 1}},
  };
  for (const Row& row : rows) {
    vgPaintPattern(p, row.image);
    vgSetParameteri(p, VG_PAINT_PATTERN_TILING_MODE, row.tiling);
    // The tile fill colour is a context value, not a paint one, so every row sets it even when
    // tiling is not fill.
    vgSetfv(VG_TILE_FILL_COLOR, 4, row.tileFill.data());
    if (row.transform.empty()) {
      vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
    } else {
      transform(row.transform);
    }
    // Asserted rather than expected: a refused setter would leave the previous row's state in
    // place and make the later checks meaningless.
    ASSERT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    const PaintDrawState state = fill();
    EXPECT_EQ(state.paintType, row.paintType) << row.name;
    EXPECT_EQ(state.blendMode, row.blend) << row.name;
    // colorTransformOn follows the context switch even in the rows where the transform was folded
    // into a colour paint.
    EXPECT_EQ(state.colorTransformOn, row.transform.empty() ? 0 : 1) << row.name;
    for (size_t k = 0; k < row.colour.size(); ++k) EXPECT_NEAR(state.color[k], row.colour[k], 1e-4) << row.name;
    // Only pattern states carry a tile fill colour. The rows give it inside 0..1, so clamping
    // leaves it unchanged, while a transform would alter it: in the transformed-once row its alpha
    // 0.5 would become 0.95.
    if (row.paintType == VG_PAINT_TYPE_PATTERN) {
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(state.tileFillColor[k], row.tileFill[k]) << row.name << ": clamped, not transformed";
    }
  }
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

TEST_F(PaintStateTest, PatternSamplingQualityDropsOnWholePixelTransforms) {
  VGPaint p = vgCreatePaint();
  vgSetParameteri(p, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
  // The image comes from bareImage, so better quality is allowed and any drop below comes from the
  // transform alone.
  vgPaintPattern(p, bareImage(VG_sRGBA_8888));
  vgSetPaint(p, VG_FILL_PATH);
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  // With the identity fill-paint matrix, pattern pixels land on whole surface pixels, so nearest
  // sampling is expected.
  EXPECT_EQ(fill().patternQuality, VG_IMAGE_QUALITY_NONANTIALIASED) << "identity";
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
  // 3.01 and -3.01 are each 0.01 from a whole pixel, under 1/32 = 0.03125.
  vgTranslate(3.01f, -3.01f);
  EXPECT_EQ(fill().patternQuality, VG_IMAGE_QUALITY_NONANTIALIASED) << "within 1/32 of whole pixels";
  // Moving y by 0.5 to -2.51 leaves it half a pixel off, so filtered sampling is kept.
  vgTranslate(0, 0.5f);
  EXPECT_EQ(fill().patternQuality, VG_IMAGE_QUALITY_BETTER) << "half a pixel off";
  vgLoadIdentity();
  // A 45-degree rotation does not map pixels onto pixels, so the requested quality stays.
  vgRotate(45);
  EXPECT_EQ(fill().patternQuality, VG_IMAGE_QUALITY_BETTER);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

// tx is the x translation of the image matrix; y is held at the whole value 5.
struct ImageQualityRow {
  const char* name;
  f32 tx;
  VGint rendering;
  VGint expected;
};

TEST_F(PaintStateTest, ImageQualityDropsOnWholePixelTranslations) {
  const u32 img = bareImage(VG_sRGBA_8888);
  const ImageQualityRow rows[] = {
      {"10.01 is whole within 1/32", 10.01f, VG_RENDERING_QUALITY_BETTER, VG_IMAGE_QUALITY_NONANTIALIASED},
      {"9.99 keeps better", 9.99f, VG_RENDERING_QUALITY_BETTER, VG_IMAGE_QUALITY_BETTER},
      {"9.99 without anti-aliasing", 9.99f, VG_RENDERING_QUALITY_NONANTIALIASED, VG_IMAGE_QUALITY_NONANTIALIASED},
  };
  // Better image quality is requested once; each row rebuilds the image-user-to-surface matrix
  // from identity.
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_IMAGE_USER_TO_SURFACE);
  for (const ImageQualityRow& row : rows) {
    vgLoadIdentity();
    vgTranslate(row.tx, 5);
    // Non-anti-aliased rendering forces nearest image sampling even off the pixel grid, as the
    // third row expects.
    vgSeti(VG_RENDERING_QUALITY, row.rendering);
    const PaintDrawState state = image(img);
    EXPECT_EQ(state.imageQuality, row.expected) << row.name;
    EXPECT_EQ(state.fillRule, VG_EVEN_ODD) << row.name;
  }
}

// affine 0 takes the projective path through image(); imageModeDrawn and blendDrawn are what the
// state actually draws with.
struct ImageBlendRow {
  const char* name;
  i32 format;
  VGint mode;
  VGint blend;
  std::vector<VGfloat> transform;  // empty: off
  i32 affine;
  VGint imageModeDrawn;
  VGint blendDrawn;
};

TEST_F(PaintStateTest, ImageBlendSimplification) {
  // An sRGBX image is opaque, so source atop reduces to source in; alpha scale 0.5 with bias 0.25
  // takes alpha 1 to 0.75, so atop stays. Scale 0 with bias 1 makes even an image with alpha
  // opaque, giving SRC. The stencil and multiply rows also depend on the paint, here the default
  // opaque black.
  const ImageBlendRow rows[] = {
      {"RGB image, source atop",
       VG_sRGBX_8888,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_ATOP_BRL,
       {},
       1,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_IN},
      {"RGB image, alpha scale 0.5 and bias 0.25",
       VG_sRGBX_8888,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_ATOP_BRL,
       {1, 1, 1, 0.5f, 0, 0, 0, 0.25f},
       1,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_ATOP_BRL},
      {"image with alpha keeps SRC_OVER",
       VG_sRGBA_8888,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_OVER,
       {},
       1,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_OVER},
      {"image with alpha, alpha scale 0 and bias 1",
       VG_sRGBA_8888,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_OVER,
       {1, 1, 1, 0, 0, 0, 0, 1},
       1,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC},
      {"stencil keeps its mode",
       VG_sRGBX_8888,
       VG_DRAW_IMAGE_STENCIL,
       VG_BLEND_SRC_OVER,
       {},
       1,
       VG_DRAW_IMAGE_STENCIL,
       VG_BLEND_SRC_OVER},
      {"stencil clear is a copy",
       VG_sRGBX_8888,
       VG_DRAW_IMAGE_STENCIL,
       VG_BLEND_CLEAR_BRL,
       {},
       1,
       VG_DRAW_IMAGE_STENCIL,
       VG_BLEND_SRC},
      // The product of two opaque bytes is 254, yet the draw becomes a copy.
      {"multiply, opaque paint and RGB image",
       VG_sRGBX_8888,
       VG_DRAW_IMAGE_MULTIPLY,
       VG_BLEND_SRC_OVER,
       {},
       1,
       VG_DRAW_IMAGE_MULTIPLY,
       VG_BLEND_SRC},
      {"multiply with an image with alpha",
       VG_sRGBA_8888,
       VG_DRAW_IMAGE_MULTIPLY,
       VG_BLEND_SRC_OVER,
       {},
       1,
       VG_DRAW_IMAGE_MULTIPLY,
       VG_BLEND_SRC_OVER},
      {"multiply under a projective transform draws normally",
       VG_sRGBA_8888,
       VG_DRAW_IMAGE_MULTIPLY,
       VG_BLEND_SRC_OVER,
       {},
       0,
       VG_DRAW_IMAGE_NORMAL,
       VG_BLEND_SRC_OVER},
  };
  for (const ImageBlendRow& row : rows) {
    const u32 img = bareImage(row.format);
    vgSeti(VG_IMAGE_MODE, row.mode);
    vgSeti(VG_BLEND_MODE, row.blend);
    if (row.transform.empty()) {
      vgSeti(VG_COLOR_TRANSFORM, VG_FALSE);
    } else {
      transform(row.transform);
    }
    // Under a projective transform the state is expected to draw a multiply image as a normal one,
    // keeping the blend mode.
    const PaintDrawState state = image(img, row.affine);
    EXPECT_EQ(state.imageMode, row.imageModeDrawn) << row.name;
    EXPECT_EQ(state.blendMode, row.blendDrawn) << row.name;
    // The context keeps the blend mode as set; only the state holds the rewritten one.
    EXPECT_EQ(vgGeti(VG_BLEND_MODE), row.blend) << row.name;
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
}

// Multiply mode transforms the product, so its paint colour is resolved
// without the transform; stencil mode resolves it with the transform.
TEST_F(PaintStateTest, ImagePaintColourPerMode) {
  const u32 img = bareImage(VG_sRGBA_8888);
  VGPaint p = vgCreatePaint();
  vgSetColor(p, 0xFFFFFFFFu);
  vgSetPaint(p, VG_FILL_PATH);
  // Colour scales 0.5 with alpha scale 1: red alone shows whether the transform was applied, 1 if
  // not and 0.5 if so.
  transform({0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 0});
  vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_MULTIPLY);
  EXPECT_EQ(image(img).color[0], 1.0f);
  vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_STENCIL);
  EXPECT_EQ(image(img).color[0], 0.5f);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

TEST(ColorToPixel, PacksPerFormat) {
  // {1, 0.5, 0, 0.5} premultiplies to {0.5, 0.25, 0, 0.5}, bytes 0x80, 0x40, 0 with alpha 0x80;
  // straight it is 0xFF, 0x80, 0, with 0.5·255 = 127.5 rounding to 0x80. sRGB 0.5 decodes to
  // linear 0.214, byte 0x37. The values 2 and -1 clamp to 0xFF and 0.
  struct Row {
    const char* name;
    std::vector<f32> colour;
    i32 format;
    u32 expected;
  } rows[] = {
      {"premultiplied ARGB", {1, 0.5f, 0, 0.5f}, VG_sARGB_8888_PRE, 0x80804000u},
      {"straight ARGB", {1, 0.5f, 0, 0.5f}, VG_sARGB_8888, 0x80FF8000u},
      {"straight RGBA", {1, 0.5f, 0, 0.5f}, VG_sRGBA_8888, 0xFF800080u},
      {"linear decodes sRGB 0.5", {0.5f, 0.5f, 0.5f, 1}, VG_lARGB_8888, 0xFF373737u},
      {"out of range clamps", {2, -1, 0, 1}, VG_sARGB_8888, 0xFFFF0000u},
  };
  // The format handle is turned into an index first; byte order follows the format, as the ARGB
  // and RGBA rows show. The call is repeated only to print the result in hex on failure.
  for (const Row& row : rows)
    EXPECT_EQ(colorToPixel(row.colour.data(), pixelFormatIndex(row.format)), row.expected)
        << row.name << std::hex << " got " << colorToPixel(row.colour.data(), pixelFormatIndex(row.format));
}

TEST(ColorTransformToFixed, ScalesAndBiasesInFixedPoint) {
  // Scales 1 and 0.5 become 1 << 14 and half of it, and -300 and 1000 clamp to ±255 times 16384. A
  // bias is scaled by 255 before the 14-bit shift: -0.25 gives -63.75, rounded to -64, times 16384
  // is -1048576. The biases 300 and -1000 clamp to ±(255 << 22).
  const f32 values[8] = {1, 0.5f, -300, 1000, 0, -0.25f, 300, -1000};
  FixedColorTransform fixed;
  colorTransformToFixed(&fixed, values);
  EXPECT_EQ(fixed.scale[0], 16384);
  EXPECT_EQ(fixed.scale[1], 8192);
  EXPECT_EQ(fixed.scale[2], -255 * 16384);
  EXPECT_EQ(fixed.scale[3], 255 * 16384);
  EXPECT_EQ(fixed.bias[0], 0);
  EXPECT_EQ(fixed.bias[1], -1048576);
  EXPECT_EQ(fixed.bias[2], 255 << 22);
  EXPECT_EQ(fixed.bias[3], -(255 << 22));
  // Applied as (c * scale + bias) >> 14: scale 0.5 halves, bias -0.25 takes 64.
  EXPECT_EQ((200 * fixed.scale[1]) >> 14, 100);
  EXPECT_EQ((200 * 16384 + fixed.bias[1]) >> 14, 200 - 64);
}

// allowed is a mask of the OpenVG quality bits (1 non-anti-aliased, 2 faster, 4 better). A request
// not in the mask falls to a lower allowed quality rather than rising: faster with mask 5 gives 1,
// not better.
TEST(ImageQualityResolve, RequestedAgainstAllowed) {
  struct Row {
    i32 requested, allowed, expected;
  } rows[] = {
      {VG_IMAGE_QUALITY_BETTER, 7, VG_IMAGE_QUALITY_BETTER},
      {VG_IMAGE_QUALITY_BETTER, 3, VG_IMAGE_QUALITY_FASTER},
      {VG_IMAGE_QUALITY_BETTER, 1, 1},
      {VG_IMAGE_QUALITY_FASTER, 7, VG_IMAGE_QUALITY_FASTER},
      {VG_IMAGE_QUALITY_FASTER, 5, 1},
      {VG_IMAGE_QUALITY_NONANTIALIASED, 7, 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(imageQualityResolve(row.requested, row.allowed), row.expected)
        << row.requested << " allowed " << row.allowed;
}

}  // namespace

// Colour-space moves of premultiplied words, as the image fillers use them.
// A word whose colour lies above its alpha is read as colour = alpha, so
// the tables are never indexed past their end (the sanitised build checks).
TEST(PixelConvertColorSpace, MovesBetweenColourSpaces) {
  // Two premultiplied formats that differ only in colour space. Words are read with alpha in the
  // top byte, as the alpha-0 row shows.
  const i32 srgb = pixelFormatIndex(VG_sRGBA_8888_PRE);
  const i32 linear = pixelFormatIndex(VG_lRGBA_8888_PRE);
  struct Row {
    const char* name;
    u32 pixel;
    i32 from, to;
    u32 expected;
  };
  // Linear grey 0x80 (0.502) encodes to sRGB 0.737, byte 0xBC, and sRGB 0x80 decodes to 0x37. In
  // 0x40FF0000, red 0xFF is above alpha 0x40, so it is read as 0x40, which is straight 1.0 in
  // either space. The same-space rows expect the word back untouched, without that clamp.
  const Row rows[] = {
      {"linear grey to sRGB", 0xFF808080u, linear, srgb, 0xFFBCBCBCu},
      {"translucent linear to sRGB", 0x7F7F2000u, linear, srgb, 0x7F7F4400u},
      {"sRGB grey to linear", 0xFF808080u, srgb, linear, 0xFF373737u},
      {"same space unchanged", 0x7F7F2000u, srgb, srgb, 0x7F7F2000u},
      {"same space keeps even invalid words", 0x40FF8000u, linear, linear, 0x40FF8000u},
      {"colour above alpha is clamped to alpha", 0x40FF0000u, linear, srgb, 0x40400000u},
      {"alpha 0 gives 0", 0x00FFFFFFu, srgb, linear, 0x00000000u},
  };
  // A null transform asks for the colour-space move alone.
  for (const Row& r : rows)
    EXPECT_EQ(pixelConvertColorSpace(r.pixel, r.from, nullptr, r.to), r.expected)
        << r.name << std::hex << " got " << pixelConvertColorSpace(r.pixel, r.from, nullptr, r.to);
}

TEST(PixelConvertColorSpace, AppliesTheTransformToAllFourChannels) {
  const i32 srgb = pixelFormatIndex(VG_sRGBA_8888_PRE);
  FixedColorTransform half;
  const f32 values[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0};
  // Premultiplying the halved 100, 50, 25 by alpha 127/255 gives 49.8, 24.9 and 12.45, rounded to
  // 0x32, 0x19 and 0x0C.
  colorTransformToFixed(&half, values);
  // Opaque 200/100/50 halved in colour and alpha: straight 100/50/25 at
  // alpha 127, premultiplied again.
  EXPECT_EQ(pixelConvertColorSpace(0xFFC86432u, srgb, &half, srgb), 0x7F32190Cu);
  FixedColorTransform saturate;
  const f32 big[8] = {255, 255, 255, 255, 255, 255, 255, 255};
  colorTransformToFixed(&saturate, big);
  // Scale and bias 255 push every channel, alpha included, past the top, so the word saturates to
  // all ones.
  EXPECT_EQ(pixelConvertColorSpace(0x80FF4000u, srgb, &saturate, srgb), 0xFFFFFFFFu);
}
