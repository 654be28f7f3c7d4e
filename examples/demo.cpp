// Renders a scene with the library and writes it to a PNG file.
//   demo [output.png [blend-modes.png]]
//   demo --scene small [output.png]
// Everything goes through the public API: filled polygons and circles under
// both fill rules, colour paints with alpha, and linear, radial and conical
// gradients; above them a panel of strokes with every join, every cap and a
// dash pattern; along the top a row of image draws: one image drawn in each
// image mode (the first over a blurred shadow), turned and scaled, and a
// rectangle filled with a REPEAT pattern; above them a row of fills seen
// through the alpha mask; above them a line of text drawn from a font of
// block-letter path glyphs and an image glyph; at the very top a row of the
// VGU shapes and an interpolated path.
// The small scene is a few fills with solid and gradient paint and a stroke
// on a surface of its own; examples/java/ZentrovaDemo.java draws it with the
// very same calls through the Java binding, and a test holds the two images
// to be equal pixel for pixel, so keep the two in step.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>
#include <VG/vgu.h>

#include "png_writer.h"

namespace {

constexpr float kPi = 3.14159265f;

VGPath pathNew() {
  return vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
}

void pathAppend(VGPath path, const std::vector<VGubyte>& commands, const std::vector<VGfloat>& coords) {
  vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), coords.data());
}

// A closed polygon through the given (x, y) pairs.
void appendPolygon(VGPath path, const std::vector<VGfloat>& xy) {
  std::vector<VGubyte> commands;
  for (size_t i = 0; i < xy.size() / 2; ++i) commands.push_back(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS);
  commands.push_back(VG_CLOSE_PATH);
  pathAppend(path, commands, xy);
}

void appendCircle(VGPath path, float cx, float cy, float r) {
  pathAppend(path, {VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCCWARC_TO_ABS, VG_CLOSE_PATH},
             {cx + r, cy, r, r, 0, cx - r, cy, r, r, 0, cx + r, cy});
}

// A star of n points, every step-th vertex joined.
std::vector<VGfloat> star(float cx, float cy, float r, int n, int step) {
  std::vector<VGfloat> xy;
  for (int i = 0; i < n; ++i) {
    const float a = kPi / 2 + 2 * kPi * static_cast<float>((i * step) % n) / static_cast<float>(n);
    xy.push_back(cx + r * std::cos(a));
    xy.push_back(cy + r * std::sin(a));
  }
  return xy;
}

VGPaint colorPaint(float r, float g, float b, float a) {
  VGPaint paint = vgCreatePaint();
  const VGfloat color[4] = {r, g, b, a};
  vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  vgSetParameterfv(paint, VG_PAINT_COLOR, 4, color);
  return paint;
}

VGPaint gradientPaint(VGPaintType type, VGPaintParamType param, const std::vector<VGfloat>& geometry,
                      const std::vector<VGfloat>& stops, VGColorRampSpreadMode spread) {
  VGPaint paint = vgCreatePaint();
  vgSetParameteri(paint, VG_PAINT_TYPE, type);
  vgSetParameterfv(paint, param, static_cast<VGint>(geometry.size()), geometry.data());
  vgSetParameterfv(paint, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(stops.size()), stops.data());
  vgSetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, spread);
  return paint;
}

// Fills a path with a paint under a fill rule, then lets both go.
void fill(VGPath path, VGPaint paint, VGFillRule rule) {
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_FILL_RULE, rule);
  vgDrawPath(path, VG_FILL_PATH);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(paint);
  vgDestroyPath(path);
}

void drawScene(int width, int height) {
  const VGfloat background[4] = {0.95f, 0.94f, 0.90f, 1.0f};
  vgSetfv(VG_CLEAR_COLOR, 4, background);
  vgClear(0, 0, width, height);
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();

  // A sky band: linear gradient from the top edge down to the horizon.
  VGPath band = pathNew();
  appendPolygon(band, {0, 150, 320, 150, 320, 240, 0, 240});
  fill(band,
       gradientPaint(VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, {0, 240, 0, 150},
                     {0.0f, 0.20f, 0.35f, 0.70f, 1.0f, 1.0f, 0.95f, 0.75f, 0.55f, 1.0f}, VG_COLOR_RAMP_SPREAD_PAD),
       VG_NON_ZERO);

  // A sun: radial gradient with the focus off centre.
  VGPath sun = pathNew();
  appendCircle(sun, 250, 190, 36);
  fill(sun,
       gradientPaint(VG_PAINT_TYPE_RADIAL_GRADIENT, VG_PAINT_RADIAL_GRADIENT, {250, 190, 240, 200, 36},
                     {0.0f, 1.0f, 1.0f, 0.85f, 1.0f, 0.7f, 1.0f, 0.6f, 0.1f, 1.0f, 1.0f, 0.9f, 0.3f, 0.0f, 0.0f},
                     VG_COLOR_RAMP_SPREAD_PAD),
       VG_NON_ZERO);

  // A colour wheel: conical gradient, three turns of the ramp.
  VGPath wheel = pathNew();
  appendCircle(wheel, 60, 70, 50);
  fill(wheel,
       gradientPaint(VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, VG_PAINT_CONICAL_GRADIENT_BRL, {60, 70, 110, 70, 3},
                     {0.0f, 0.9f, 0.1f, 0.2f, 1.0f, 0.5f, 0.1f, 0.3f, 0.9f, 1.0f, 1.0f, 0.9f, 0.1f, 0.2f, 1.0f},
                     VG_COLOR_RAMP_SPREAD_REPEAT),
       VG_NON_ZERO);

  // The same pentagram under both fill rules.
  fill(
      [] {
        VGPath p = pathNew();
        appendPolygon(p, star(160, 70, 45, 5, 2));
        return p;
      }(),
      colorPaint(0.15f, 0.45f, 0.25f, 1.0f), VG_EVEN_ODD);
  fill(
      [] {
        VGPath p = pathNew();
        appendPolygon(p, star(265, 70, 45, 5, 2));
        return p;
      }(),
      colorPaint(0.15f, 0.25f, 0.55f, 1.0f), VG_NON_ZERO);

  // Translucent discs blending over what lies below them, and a rotated
  // hexagon with a hole (two contours, even-odd).
  const float discColors[3][4] = {{0.9f, 0.1f, 0.1f, 0.45f}, {0.1f, 0.7f, 0.2f, 0.45f}, {0.1f, 0.2f, 0.9f, 0.45f}};
  for (int i = 0; i < 3; ++i) {
    VGPath disc = pathNew();
    const float a = 2 * kPi * static_cast<float>(i) / 3.0f;
    appendCircle(disc, 120 + 18 * std::cos(a), 180 + 18 * std::sin(a), 28);
    fill(disc, colorPaint(discColors[i][0], discColors[i][1], discColors[i][2], discColors[i][3]), VG_NON_ZERO);
  }
  VGPath ring = pathNew();
  appendPolygon(ring, star(200, 175, 30, 6, 1));
  appendPolygon(ring, star(200, 175, 16, 6, 1));
  vgTranslate(200, 175);
  vgRotate(15);
  vgTranslate(-200, -175);
  fill(ring, colorPaint(0.35f, 0.2f, 0.45f, 0.8f), VG_EVEN_ODD);
  vgLoadIdentity();
}

// --- Strokes panel ------------------------------------------------------------

// Strokes a path with a colour, then lets both go.
void strokeWith(VGPath path, VGPaint paint) {
  vgSetPaint(paint, VG_STROKE_PATH);
  vgDrawPath(path, VG_STROKE_PATH);
  vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
  vgDestroyPaint(paint);
  vgDestroyPath(path);
}

VGPath polyline(const std::vector<VGfloat>& xy) {
  VGPath path = pathNew();
  std::vector<VGubyte> commands;
  for (size_t i = 0; i < xy.size() / 2; ++i) commands.push_back(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS);
  pathAppend(path, commands, xy);
  return path;
}

// A band from y0 up: zig-zags with the three joins, lines with the three
// caps (a thin line marks where each path ends), a line whose start and end
// caps differ, and a dashed curve and circle.
void drawStrokesPanel(float y0) {
  vgLoadIdentity();
  vgSetf(VG_STROKE_MITER_LIMIT, 4);
  vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);

  const VGJoinStyle joins[3] = {VG_JOIN_MITER, VG_JOIN_ROUND, VG_JOIN_BEVEL};
  vgSetf(VG_STROKE_LINE_WIDTH, 9);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_BUTT);
  for (int i = 0; i < 3; ++i) {
    const float x = 14 + 34 * static_cast<float>(i);
    vgSeti(VG_STROKE_JOIN_STYLE, joins[i]);
    strokeWith(polyline({x, y0 + 12, x + 10, y0 + 88, x + 20, y0 + 30, x + 28, y0 + 88}),
               colorPaint(0.20f, 0.35f, 0.65f, 1.0f));
  }

  const VGCapStyle caps[3] = {VG_CAP_BUTT, VG_CAP_ROUND, VG_CAP_SQUARE};
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
  for (int i = 0; i < 3; ++i) {
    const float y = y0 + 84 - 22 * static_cast<float>(i);
    vgSeti(VG_STROKE_CAP_STYLE, caps[i]);
    vgSetf(VG_STROKE_LINE_WIDTH, 12);
    strokeWith(polyline({130, y, 190, y}), colorPaint(0.75f, 0.35f, 0.15f, 1.0f));
    vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_BUTT);
    vgSetf(VG_STROKE_LINE_WIDTH, 1);
    strokeWith(polyline({130, y, 190, y}), colorPaint(1.0f, 1.0f, 1.0f, 1.0f));
  }
  vgSetf(VG_STROKE_LINE_WIDTH, 12);
  vgSeti(VG_STROKE_START_CAP_STYLE_BRL, VG_CAP_ROUND);
  vgSeti(VG_STROKE_END_CAP_STYLE_BRL, VG_CAP_SQUARE);
  strokeWith(polyline({130, y0 + 18, 190, y0 + 18}), colorPaint(0.55f, 0.15f, 0.45f, 1.0f));

  const VGfloat dashes[4] = {12, 6, 1, 6};
  vgSetfv(VG_STROKE_DASH_PATTERN, 4, dashes);
  vgSetf(VG_STROKE_DASH_PHASE, 3);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
  vgSetf(VG_STROKE_LINE_WIDTH, 4);
  VGPath wave = pathNew();
  pathAppend(wave, {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS}, {212, y0 + 20, 240, y0 + 110, 270, y0 - 20, 306, y0 + 70});
  strokeWith(wave, colorPaint(0.10f, 0.50f, 0.30f, 1.0f));
  VGPath ring = pathNew();
  appendCircle(ring, 262, y0 + 70, 20);
  strokeWith(ring, colorPaint(0.10f, 0.30f, 0.50f, 0.8f));
  vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
}

// --- Shapes panel -----------------------------------------------------------------

// Reports a shape builder that failed; the demo goes on without the shape.
void expectBuilt(VGUErrorCode result, const char* what) {
  if (result != VGU_NO_ERROR) std::fprintf(stderr, "demo: %s failed (0x%04X)\n", what, static_cast<unsigned>(result));
}

// A ring of n points alternating between two radii, from the top.
std::vector<VGfloat> ring(float cx, float cy, float outer, float inner, int n) {
  std::vector<VGfloat> xy;
  for (int i = 0; i < n; ++i) {
    const float a = kPi / 2 + 2 * kPi * static_cast<float>(i) / static_cast<float>(n);
    const float r = i % 2 ? inner : outer;
    xy.push_back(cx + r * std::cos(a));
    xy.push_back(cy + r * std::sin(a));
  }
  return xy;
}

// A band from y0 up of the shape builders, one per cell: a line, a star
// polygon, a rectangle, a rounded rectangle, an ellipse, an open arc, a
// chord and a pie; the last cell fills the path halfway between a decagon
// and a star (both outlined) by interpolation.
void drawShapesPanel(float y0) {
  vgLoadIdentity();
  vgSeti(VG_MASKING, VG_FALSE);
  vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
  vgSetf(VG_STROKE_LINE_WIDTH, 3);
  const float y = y0 + 28;
  const auto cell = [](int i) { return 18 + 35 * static_cast<float>(i); };

  VGPath line = pathNew();
  expectBuilt(vguLine(line, cell(0) - 12, y - 14, cell(0) + 12, y + 14), "vguLine");
  strokeWith(line, colorPaint(0.20f, 0.35f, 0.65f, 1.0f));

  VGPath polygon = pathNew();
  const std::vector<VGfloat> points = star(cell(1), y, 15, 5, 2);
  expectBuilt(vguPolygon(polygon, points.data(), 5, VG_TRUE), "vguPolygon");
  fill(polygon, colorPaint(0.85f, 0.55f, 0.10f, 1.0f), VG_NON_ZERO);

  VGPath rect = pathNew();
  expectBuilt(vguRect(rect, cell(2) - 14, y - 10, 28, 20), "vguRect");
  fill(rect, colorPaint(0.30f, 0.60f, 0.35f, 1.0f), VG_NON_ZERO);

  VGPath roundRect = pathNew();
  expectBuilt(vguRoundRect(roundRect, cell(3) - 14, y - 13, 28, 26, 14, 10), "vguRoundRect");
  fill(roundRect, colorPaint(0.55f, 0.25f, 0.55f, 1.0f), VG_NON_ZERO);

  VGPath ellipse = pathNew();
  expectBuilt(vguEllipse(ellipse, cell(4), y, 30, 18), "vguEllipse");
  fill(ellipse, colorPaint(0.15f, 0.55f, 0.70f, 1.0f), VG_NON_ZERO);

  VGPath open = pathNew();
  expectBuilt(vguArc(open, cell(5), y, 26, 26, 45, 270, VGU_ARC_OPEN), "vguArc (open)");
  strokeWith(open, colorPaint(0.75f, 0.20f, 0.20f, 1.0f));

  VGPath chord = pathNew();
  expectBuilt(vguArc(chord, cell(6), y, 30, 26, 45, 270, VGU_ARC_CHORD), "vguArc (chord)");
  fill(chord, colorPaint(0.75f, 0.20f, 0.20f, 1.0f), VG_NON_ZERO);

  VGPath pie = pathNew();
  expectBuilt(vguArc(pie, cell(7), y, 30, 26, 45, 270, VGU_ARC_PIE), "vguArc (pie)");
  fill(pie, colorPaint(0.75f, 0.20f, 0.20f, 1.0f), VG_NON_ZERO);

  VGPath decagon = pathNew();
  VGPath spikes = pathNew();
  const std::vector<VGfloat> round = ring(cell(8), y, 14, 14, 10);
  const std::vector<VGfloat> sharp = ring(cell(8), y, 16, 6, 10);
  expectBuilt(vguPolygon(decagon, round.data(), 10, VG_TRUE), "vguPolygon");
  expectBuilt(vguPolygon(spikes, sharp.data(), 10, VG_TRUE), "vguPolygon");
  VGPath between = pathNew();
  if (vgInterpolatePath(between, decagon, spikes, 0.5f) == VG_TRUE) {
    fill(between, colorPaint(0.95f, 0.75f, 0.20f, 1.0f), VG_NON_ZERO);
  } else {
    std::fprintf(stderr, "demo: vgInterpolatePath failed\n");
    vgDestroyPath(between);
  }
  vgSetf(VG_STROKE_LINE_WIDTH, 1);
  strokeWith(decagon, colorPaint(0.35f, 0.30f, 0.25f, 1.0f));
  strokeWith(spikes, colorPaint(0.35f, 0.30f, 0.25f, 1.0f));
}

// --- Image panel ----------------------------------------------------------------

// A 48x48 picture in sRGBA_8888 (straight alpha, red in the top byte): a
// colour field with dark grid lines every 8 pixels, cut to a disc whose
// middle is translucent, its rim antialiased. Row 0 is the bottom row.
constexpr int kPictureSize = 48;

VGImage pictureImage() {
  std::vector<uint32_t> words(static_cast<size_t>(kPictureSize) * kPictureSize);
  const float centre = kPictureSize / 2.0f, radius = kPictureSize / 2.0f - 1;
  for (int y = 0; y < kPictureSize; ++y) {
    for (int x = 0; x < kPictureSize; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      const float d = std::hypot(fx - centre, fy - centre);
      float alpha = std::fmin(1.0f, std::fmax(0.0f, radius - d + 0.5f));
      if (d < 9) alpha *= 0.45f;
      const bool grid = x % 8 == 0 || y % 8 == 0;
      const float r = grid ? 0.15f : fx / kPictureSize, g = grid ? 0.1f : fy / kPictureSize;
      const float b = grid ? 0.2f : 1.0f - 0.7f * fx / kPictureSize;
      auto level = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
      words[static_cast<size_t>(y) * kPictureSize + static_cast<size_t>(x)] =
          (level(r) << 24) | (level(g) << 16) | (level(b) << 8) | level(alpha);
    }
  }
  VGImage image = vgCreateImage(VG_sRGBA_8888, kPictureSize, kPictureSize,
                                VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER);
  vgImageSubData(image, words.data(), kPictureSize * 4, VG_sRGBA_8888, 0, 0, kPictureSize, kPictureSize);
  return image;
}

// A 16x16 tile, premultiplied: two-tone checks crossed by a translucent
// diagonal stripe.
VGImage tileImage() {
  constexpr int kTile = 16;
  std::vector<uint32_t> words(static_cast<size_t>(kTile) * kTile);
  for (int y = 0; y < kTile; ++y) {
    for (int x = 0; x < kTile; ++x) {
      uint32_t word = ((x / 8 + y / 8) % 2) ? 0xFF2E6DA4u : 0xFFF2C14Eu;
      if (std::abs(x - y) <= 1) word = 0xB4B41E1Eu;  // (0.98, 0.16, 0.16) at alpha 0.71
      words[static_cast<size_t>(y) * kTile + static_cast<size_t>(x)] = word;
    }
  }
  VGImage image = vgCreateImage(VG_sARGB_8888_PRE, kTile, kTile,
                                VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER);
  vgImageSubData(image, words.data(), kTile * 4, VG_sARGB_8888_PRE, 0, 0, kTile, kTile);
  return image;
}

// The margin around the picture that its shadow spreads into.
constexpr int kShadowMargin = 8;

// The picture's shadow: its alpha at 60%, black, written by a colour matrix
// into a child window of a transparent image kShadowMargin larger on every
// side, then blurred (sigma 2.5, transparent outside) into a new image.
VGImage shadowImage(VGImage picture) {
  const int size = kPictureSize + 2 * kShadowMargin;
  constexpr VGbitfield kQualities = VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER;
  VGImage sharp = vgCreateImage(VG_sRGBA_8888, size, size, kQualities);
  VGImage window = vgChildImage(sharp, kShadowMargin, kShadowMargin, kPictureSize, kPictureSize);
  const VGfloat toShadow[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0};
  vgColorMatrix(window, picture, toShadow);
  vgDestroyImage(window);
  VGImage blurred = vgCreateImage(VG_sRGBA_8888, size, size, kQualities);
  const VGfloat transparent[4] = {0, 0, 0, 0};
  vgSetfv(VG_TILE_FILL_COLOR, 4, transparent);
  vgGaussianBlur(blurred, sharp, 2.5f, 2.5f, VG_TILE_FILL);
  vgDestroyImage(sharp);
  return blurred;
}

// Draws the picture with its lower-left corner at (x, y), turned by `angle`
// degrees about its centre and scaled by `scale`, in an image mode.
void drawPicture(VGImage picture, float x, float y, float angle, float scale, VGImageMode mode) {
  const float half = kPictureSize / 2.0f;
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_IMAGE_USER_TO_SURFACE);
  vgLoadIdentity();
  vgTranslate(x + half, y + half);
  vgRotate(angle);
  vgScale(scale, scale);
  vgTranslate(-half, -half);
  vgSeti(VG_IMAGE_MODE, mode);
  vgDrawImage(picture);
  vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_NORMAL);
  vgLoadIdentity();
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
}

// A band from y0 up, five cells 64 wide: the picture drawn NORMAL over its
// shadow, MULTIPLY with a colour paint, STENCIL with a gradient paint (the
// paint lies in the picture's own coordinates), NORMAL turned by 30 degrees
// and scaled by 0.85 at BETTER quality, and a rectangle filled with the tile
// as a REPEAT pattern turned by 20 degrees.
void drawImagePanel(float y0) {
  VGImage picture = pictureImage();
  vgSeti(VG_IMAGE_QUALITY, VG_IMAGE_QUALITY_BETTER);
  const float inset = (64 - kPictureSize) / 2.0f;
  const float y = y0 + inset;

  // A soft shadow under the first picture: the picture's alpha, darkened by
  // a colour matrix into the middle of a larger transparent image, blurred.
  VGImage shadow = shadowImage(picture);
  drawPicture(shadow, inset - kShadowMargin + 3, y - kShadowMargin - 3, 0, 1, VG_DRAW_IMAGE_NORMAL);
  vgDestroyImage(shadow);
  drawPicture(picture, inset, y, 0, 1, VG_DRAW_IMAGE_NORMAL);

  VGPaint tint = colorPaint(0.3f, 0.75f, 1.0f, 1.0f);
  vgSetPaint(tint, VG_FILL_PATH);
  drawPicture(picture, 64 + inset, y, 0, 1, VG_DRAW_IMAGE_MULTIPLY);

  VGPaint ramp = gradientPaint(VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, {0, 0, kPictureSize, 0},
                               {0.0f, 0.9f, 0.2f, 0.1f, 1.0f, 1.0f, 0.1f, 0.3f, 0.9f, 1.0f}, VG_COLOR_RAMP_SPREAD_PAD);
  vgSetPaint(ramp, VG_FILL_PATH);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
  vgLoadIdentity();
  drawPicture(picture, 128 + inset, y, 0, 1, VG_DRAW_IMAGE_STENCIL);

  drawPicture(picture, 192 + inset, y, 30, 0.85f, VG_DRAW_IMAGE_NORMAL);

  VGImage tile = tileImage();
  VGPaint pattern = vgCreatePaint();
  vgSetParameteri(pattern, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
  vgSetParameteri(pattern, VG_PAINT_PATTERN_TILING_MODE, VG_TILE_REPEAT);
  vgPaintPattern(pattern, tile);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
  vgLoadIdentity();
  vgRotate(20);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  VGPath box = pathNew();
  appendPolygon(box, {256 + inset, y, 320 - inset, y, 320 - inset, y + kPictureSize, 256 + inset, y + kPictureSize});
  fill(box, pattern, VG_NON_ZERO);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
  vgLoadIdentity();
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);

  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(tint);
  vgDestroyPaint(ramp);
  vgDestroyImage(tile);
  vgDestroyImage(picture);
}

// --- Mask panel -------------------------------------------------------------------

// Fills the square of the picture's size in the middle of the cell from x
// (64 wide, from y0 up) with a paint while the alpha mask is on.
void fillMaskedCell(float x, float y0, VGPaint paint) {
  const float inset = (64 - kPictureSize) / 2.0f;
  VGPath box = pathNew();
  appendPolygon(box, {x + inset, y0 + inset, x + 64 - inset, y0 + inset, x + 64 - inset, y0 + inset + kPictureSize,
                      x + inset, y0 + inset + kPictureSize});
  vgSetPaint(paint, VG_FILL_PATH);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  vgSeti(VG_MASKING, VG_TRUE);
  vgDrawPath(box, VG_FILL_PATH);
  vgSeti(VG_MASKING, VG_FALSE);
  vgDestroyPath(box);
}

// A band from y0 up, five cells 64 wide, each a rectangle filled through a
// different mask: a star rendered into the mask; a circle intersected with
// stripes from a mask layer; the picture's luminance (vgMaskZN); two
// circles united, less a ring stroked out of them; a mask layer faded
// column by column and copied back from the surface's mask.
void drawMaskPanel(float y0, int width, int height) {
  const float c = y0 + 32;
  VGPaint ramp =
      gradientPaint(VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, {0, y0, 0, y0 + 64},
                    {0.0f, 0.95f, 0.45f, 0.1f, 1.0f, 1.0f, 0.55f, 0.1f, 0.6f, 1.0f}, VG_COLOR_RAMP_SPREAD_PAD);

  // A star: everything else of the mask becomes 0.
  VGPath starPath = pathNew();
  appendPolygon(starPath, star(32, c, 27, 7, 3));
  vgRenderToMask(starPath, VG_FILL_PATH, VG_SET_MASK);
  vgDestroyPath(starPath);
  fillMaskedCell(0, y0, ramp);

  // Stripes from a layer, cut to a circle.
  VGMaskLayer stripes = vgCreateMaskLayer(width, height);
  for (int i = 0; i < 12; ++i) vgFillMaskLayer(stripes, 64 + 5 * i, static_cast<VGint>(y0), 3, 64, 0.0f);
  vgMask(stripes, VG_SET_MASK, 0, 0, width, height);
  VGPath disc = pathNew();
  appendCircle(disc, 96, c, 26);
  vgRenderToMask(disc, VG_FILL_PATH, VG_INTERSECT_MASK);
  vgDestroyPath(disc);
  fillMaskedCell(64, y0, ramp);

  // The picture's luminance.
  VGImage picture = pictureImage();
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, width, height);
  vgMaskZN(picture, VG_SET_MASK, 128 + static_cast<VGint>((64 - kPictureSize) / 2),
           static_cast<VGint>(y0 + (64 - kPictureSize) / 2), kPictureSize, kPictureSize);
  vgDestroyImage(picture);
  VGPaint teal = colorPaint(0.05f, 0.45f, 0.5f, 1.0f);
  fillMaskedCell(128, y0, teal);

  // Two circles united, less a stroked ring.
  vgMask(VG_INVALID_HANDLE, VG_CLEAR_MASK, 0, 0, width, height);
  VGPath left = pathNew();
  appendCircle(left, 212, c, 18);
  VGPath right = pathNew();
  appendCircle(right, 236, c, 18);
  vgRenderToMask(left, VG_FILL_PATH, VG_UNION_MASK);
  vgRenderToMask(right, VG_FILL_PATH, VG_UNION_MASK);
  vgSetf(VG_STROKE_LINE_WIDTH, 4);
  vgRenderToMask(left, VG_STROKE_PATH, VG_SUBTRACT_MASK);
  vgSetf(VG_STROKE_LINE_WIDTH, 1);
  vgDestroyPath(left);
  vgDestroyPath(right);
  fillMaskedCell(192, y0, ramp);

  // A fade: a layer whose columns fall from 1 to 0, copied into the mask,
  // read back from the mask into a second layer and applied from there.
  VGMaskLayer fade = vgCreateMaskLayer(64, 64);
  for (int i = 0; i < 64; ++i) vgFillMaskLayer(fade, i, 0, 1, 64, 1.0f - static_cast<float>(i) / 63.0f);
  vgMask(fade, VG_SET_MASK, 256, static_cast<VGint>(y0), 64, 64);
  VGMaskLayer copy = vgCreateMaskLayer(64, 64);
  vgCopyMask(copy, 0, 0, 256, static_cast<VGint>(y0), 64, 64);
  vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, width, height);
  vgMask(copy, VG_SET_MASK, 256, static_cast<VGint>(y0), 64, 64);
  fillMaskedCell(256, y0, teal);

  vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, width, height);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyMaskLayer(stripes);
  vgDestroyMaskLayer(fade);
  vgDestroyMaskLayer(copy);
  vgDestroyPaint(ramp);
  vgDestroyPaint(teal);
}

// --- Glyph panel ----------------------------------------------------------------

// Block letters on a grid of kLetterUnit pixels, 5 units wide and 7 tall,
// each one outline (with its holes wound the other way) so that a stroke
// follows the letter's edge only. Polygons as (x, y) pairs in units.
constexpr float kLetterUnit = 4;
constexpr float kLetterAdvance = 6.5f;  // units

struct BlockLetter {
  char name;
  std::vector<std::vector<VGfloat>> contours;
};

const std::vector<BlockLetter>& blockLetters() {
  static const std::vector<BlockLetter> letters = {
      {'Z', {{0, 0, 5, 0, 5, 1, 1.4f, 1, 5, 6, 5, 7, 0, 7, 0, 6, 3.6f, 6, 0, 1}}},
      {'E', {{0, 0, 5, 0, 5, 1, 1, 1, 1, 3, 4, 3, 4, 4, 1, 4, 1, 6, 5, 6, 5, 7, 0, 7}}},
      {'N', {{0, 0, 1, 0, 1, 5, 4, 0, 5, 0, 5, 7, 4, 7, 4, 2, 1, 7, 0, 7}}},
      {'T', {{2, 0, 3, 0, 3, 6, 5, 6, 5, 7, 0, 7, 0, 6, 2, 6}}},
      {'R', {{0, 0, 1, 0, 1, 3, 2.2f, 3, 3.9f, 0, 5.1f, 0, 3.4f, 3, 5, 3, 5, 7, 0, 7}, {1, 4, 1, 6, 4, 6, 4, 4}}},
      {'O', {{0, 0, 5, 0, 5, 7, 0, 7}, {1, 1, 1, 6, 4, 6, 4, 1}}},
      {'V', {{2, 0, 3, 0, 5, 7, 4, 7, 2.5f, 1.8f, 1, 7, 0, 7}}},
      {'A', {{0, 0, 1, 0, 1.5f, 2, 3.5f, 2, 4, 0, 5, 0, 3, 7, 2, 7}, {1.8f, 3, 2.5f, 5.6f, 3.2f, 3}}},
  };
  return letters;
}

VGPath blockLetterPath(const BlockLetter& letter) {
  VGPath path = pathNew();
  for (const std::vector<VGfloat>& contour : letter.contours) {
    std::vector<VGfloat> xy(contour);
    for (VGfloat& v : xy) v *= kLetterUnit;
    appendPolygon(path, xy);
  }
  return path;
}

// A 28x28 emblem in sRGBA_8888 for the image glyph: a sun of warm rings on
// a transparent ground, its rim antialiased.
constexpr int kEmblemSize = 28;

VGImage emblemImage() {
  std::vector<uint32_t> words(static_cast<size_t>(kEmblemSize) * kEmblemSize);
  const float centre = kEmblemSize / 2.0f, radius = kEmblemSize / 2.0f - 1;
  for (int y = 0; y < kEmblemSize; ++y) {
    for (int x = 0; x < kEmblemSize; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - centre, static_cast<float>(y) + 0.5f - centre);
      const float alpha = std::fmin(1.0f, std::fmax(0.0f, radius - d + 0.5f));
      const bool ring = static_cast<int>(d / 3) % 2 == 1;
      const float r = 1.0f, g = ring ? 0.45f : 0.8f, b = ring ? 0.1f : 0.25f;
      auto level = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
      words[static_cast<size_t>(y) * kEmblemSize + static_cast<size_t>(x)] =
          (level(r) << 24) | (level(g) << 16) | (level(b) << 8) | level(alpha);
    }
  }
  VGImage image = vgCreateImage(VG_sRGBA_8888, kEmblemSize, kEmblemSize,
                                VG_IMAGE_QUALITY_NONANTIALIASED | VG_IMAGE_QUALITY_FASTER | VG_IMAGE_QUALITY_BETTER);
  vgImageSubData(image, words.data(), kEmblemSize * 4, VG_sRGBA_8888, 0, 0, kEmblemSize, kEmblemSize);
  return image;
}

// A band from y0 up: "ZENTROVA" from a font of block-letter path glyphs,
// filled with a gradient and stroked, then the emblem as an image glyph,
// all in one vgDrawGlyphs from one glyph origin. The glyphs keep their
// paths and image after the handles are destroyed.
void drawGlyphPanel(float y0) {
  const std::vector<BlockLetter>& letters = blockLetters();
  VGFont font = vgCreateFont(static_cast<VGint>(letters.size()) + 1);
  const VGfloat origin[2] = {0, 0};
  const VGfloat escapement[2] = {kLetterAdvance * kLetterUnit, 0};
  std::vector<VGuint> text;
  for (const BlockLetter& letter : letters) {
    VGPath path = blockLetterPath(letter);
    vgSetGlyphToPath(font, static_cast<VGuint>(letter.name), path, VG_FALSE, origin, escapement);
    vgDestroyPath(path);
    text.push_back(static_cast<VGuint>(letter.name));
  }
  // The emblem sits on the baseline, a little apart from the letters.
  const VGuint kEmblemGlyph = 0x2600;
  VGImage emblem = emblemImage();
  const VGfloat emblemOrigin[2] = {-4, 0};
  const VGfloat emblemEscapement[2] = {kEmblemSize + 4, 0};
  vgSetGlyphToImage(font, kEmblemGlyph, emblem, emblemOrigin, emblemEscapement);
  vgDestroyImage(emblem);
  text.push_back(kEmblemGlyph);

  // Glyph user space is the letters' own: the paint spans their height.
  VGPaint ramp =
      gradientPaint(VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, {0, 0, 0, 7 * kLetterUnit},
                    {0.0f, 0.55f, 0.1f, 0.45f, 1.0f, 1.0f, 0.1f, 0.45f, 0.85f, 1.0f}, VG_COLOR_RAMP_SPREAD_PAD);
  VGPaint ink = colorPaint(0.1f, 0.08f, 0.2f, 1.0f);
  vgSetPaint(ramp, VG_FILL_PATH);
  vgSetPaint(ink, VG_STROKE_PATH);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  vgSetf(VG_STROKE_LINE_WIDTH, 1.5f);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_MITER);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_BUTT);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_FILL_PAINT_TO_USER);
  vgLoadIdentity();
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_GLYPH_USER_TO_SURFACE);
  vgLoadIdentity();
  vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_NORMAL);
  const VGfloat start[2] = {16, y0 + 8};
  vgSetfv(VG_GLYPH_ORIGIN, 2, start);
  vgDrawGlyphs(font, static_cast<VGint>(text.size()), text.data(), nullptr, nullptr, VG_FILL_PATH | VG_STROKE_PATH,
               VG_FALSE);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);

  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
  vgDestroyPaint(ramp);
  vgDestroyPaint(ink);
  vgDestroyFont(font);
}

// The surface is premultiplied; the PNG wants straight alpha.
std::vector<uint32_t> unpremultiplied(const uint32_t* pixels, int count) {
  std::vector<uint32_t> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    const uint32_t a = p >> 24;
    if (a == 0 || a == 255) {
      out[i] = a == 0 ? 0 : p;
      continue;
    }
    uint32_t c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
    for (uint32_t& v : c) v = v >= a ? 255 : (v * 255 + a / 2) / a;
    out[i] = (a << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Blend-mode panel: every blend mode side by side on one surface, written to
// a second file (the demo's second argument, by default
// zentrova-blend-modes.png). Each cell holds the same destination, an opaque
// diagonal ramp under a translucent white bar, and receives the same source,
// a translucent disc whose colour runs from orange to violet, drawn with the
// cell's mode; cells follow the blend index, six to a row, Clear and Dst
// included.

const VGBlendMode kPanelModes[] = {
    VG_BLEND_SRC,
    VG_BLEND_SRC_OVER,
    VG_BLEND_DST_OVER,
    VG_BLEND_SRC_IN,
    VG_BLEND_DST_IN,
    VG_BLEND_MULTIPLY,
    VG_BLEND_SCREEN,
    VG_BLEND_DARKEN,
    VG_BLEND_LIGHTEN,
    VG_BLEND_ADDITIVE,
    VG_BLEND_CLEAR_BRL,
    VG_BLEND_DST_BRL,
    VG_BLEND_SRC_OUT_BRL,
    VG_BLEND_DST_OUT_BRL,
    VG_BLEND_SRC_ATOP_BRL,
    VG_BLEND_DST_ATOP_BRL,
    VG_BLEND_XOR_BRL,
    VG_BLEND_OVERLAY_BRL,
    VG_BLEND_COLOR_DODGE_BRL,
    VG_BLEND_COLOR_BURN_BRL,
    VG_BLEND_HARD_LIGHT_BRL,
    VG_BLEND_SOFT_LIGHT_BRL,
    VG_BLEND_DIFFERENCE_BRL,
    VG_BLEND_EXCLUSION_BRL,
};
constexpr int kPanelColumns = 6;
constexpr int kPanelCell = 56;

void drawBlendCell(float x, float y, VGBlendMode mode) {
  const float c = static_cast<float>(kPanelCell);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  VGPath ground = pathNew();
  appendPolygon(ground, {x + 4, y + 4, x + c - 4, y + 4, x + c - 4, y + c - 4, x + 4, y + c - 4});
  fill(ground,
       gradientPaint(VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, {x + 4, y + 4, x + c - 4, y + c - 4},
                     {0.0f, 0.05f, 0.25f, 0.55f, 1.0f, 1.0f, 0.95f, 0.85f, 0.2f, 1.0f}, VG_COLOR_RAMP_SPREAD_PAD),
       VG_NON_ZERO);
  VGPath bar = pathNew();
  appendPolygon(bar, {x + 4, y + c * 0.4f, x + c - 4, y + c * 0.4f, x + c - 4, y + c * 0.6f, x + 4, y + c * 0.6f});
  fill(bar, colorPaint(1.0f, 1.0f, 1.0f, 0.5f), VG_NON_ZERO);

  vgSeti(VG_BLEND_MODE, mode);
  VGPath disc = pathNew();
  appendCircle(disc, x + c * 0.58f, y + c * 0.58f, c * 0.3f);
  fill(disc,
       gradientPaint(VG_PAINT_TYPE_LINEAR_GRADIENT, VG_PAINT_LINEAR_GRADIENT, {x + c * 0.3f, y, x + c * 0.9f, y},
                     {0.0f, 1.0f, 0.55f, 0.1f, 0.8f, 1.0f, 0.55f, 0.2f, 0.85f, 0.8f}, VG_COLOR_RAMP_SPREAD_PAD),
       VG_NON_ZERO);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
}

// Draws the panel on a surface of its own and writes it; 1 on success.
int writeBlendPanel(const char* output) {
  const int count = static_cast<int>(sizeof kPanelModes / sizeof kPanelModes[0]);
  const int rows = (count + kPanelColumns - 1) / kPanelColumns;
  const int width = kPanelColumns * kPanelCell, height = rows * kPanelCell;
  if (vgInitContextZN(width, height, VG_FALSE, VG_TRUE) != VG_TRUE) return 0;
  const VGfloat background[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  vgSetfv(VG_CLEAR_COLOR, 4, background);
  vgClear(0, 0, width, height);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>((i % kPanelColumns) * kPanelCell);
    const float y = static_cast<float>((rows - 1 - i / kPanelColumns) * kPanelCell);  // first row on top
    drawBlendCell(x, y, kPanelModes[i]);
  }
  const uint32_t* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  int ok = pixels && vgGetError() == VG_NO_ERROR;
  if (ok) ok = pngWriteArgb(output, unpremultiplied(pixels, width * height).data(), width, height);
  vgDestroyContextZN();
  if (ok) std::printf("demo: wrote %s (%dx%d)\n", output, width, height);
  return ok;
}

// The small scene: every value spelled out as the Java example spells it.
constexpr int kSmallWidth = 128, kSmallHeight = 96;

void drawSmallScene() {
  const VGfloat background[4] = {0.95f, 0.94f, 0.90f, 1.0f};
  vgSetfv(VG_CLEAR_COLOR, 4, background);
  vgClear(0, 0, kSmallWidth, kSmallHeight);
  vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
  vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
  vgLoadIdentity();

  // A green triangle, solid paint.
  const VGubyte triangleCommands[4] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
  const VGfloat triangleCoords[6] = {8, 8, 56, 12, 30, 58};
  VGPath triangle = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  vgAppendPathData(triangle, 4, triangleCommands, triangleCoords);
  VGPaint green = vgCreatePaint();
  const VGfloat greenColor[4] = {0.15f, 0.45f, 0.25f, 1.0f};
  vgSetParameteri(green, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  vgSetParameterfv(green, VG_PAINT_COLOR, 4, greenColor);
  vgSetPaint(green, VG_FILL_PATH);
  vgDrawPath(triangle, VG_FILL_PATH);

  // A rounded rectangle, linear gradient from corner to corner.
  VGPath card = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  vguRoundRect(card, 62, 8, 58, 42, 14, 10);
  VGPaint linear = vgCreatePaint();
  const VGfloat linearPoints[4] = {62, 8, 120, 50};
  const VGfloat linearStops[10] = {0.0f, 0.95f, 0.55f, 0.10f, 1.0f, 1.0f, 0.20f, 0.30f, 0.75f, 1.0f};
  vgSetParameteri(linear, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
  vgSetParameterfv(linear, VG_PAINT_LINEAR_GRADIENT, 4, linearPoints);
  vgSetParameterfv(linear, VG_PAINT_COLOR_RAMP_STOPS, 10, linearStops);
  vgSetPaint(linear, VG_FILL_PATH);
  vgDrawPath(card, VG_FILL_PATH);

  // A translucent ellipse, radial gradient with the focus off centre.
  VGPath disc = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  vguEllipse(disc, 64, 60, 60, 40);
  VGPaint radial = vgCreatePaint();
  const VGfloat radialCircle[5] = {64, 60, 54, 68, 30};
  const VGfloat radialStops[15] = {0.0f, 1.0f, 1.0f, 0.85f, 0.9f, 0.6f, 1.0f, 0.6f,
                                   0.1f, 0.7f, 1.0f, 0.8f,  0.2f, 0.1f, 0.0f};
  vgSetParameteri(radial, VG_PAINT_TYPE, VG_PAINT_TYPE_RADIAL_GRADIENT);
  vgSetParameterfv(radial, VG_PAINT_RADIAL_GRADIENT, 5, radialCircle);
  vgSetParameterfv(radial, VG_PAINT_COLOR_RAMP_STOPS, 15, radialStops);
  vgSetPaint(radial, VG_FILL_PATH);
  vgDrawPath(disc, VG_FILL_PATH);

  // A wave stroked with round caps and joins, turned about its start.
  const VGubyte waveCommands[3] = {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_SQUAD_TO_REL};
  const VGfloat waveCoords[10] = {0, 0, 20, 30, 40, -30, 60, 0, 30, 0};
  VGPath wave = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  vgAppendPathData(wave, 3, waveCommands, waveCoords);
  VGPaint ink = vgCreatePaint();
  vgSetParameteri(ink, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  vgSetColor(ink, 0x30307AD0);
  vgSetPaint(ink, VG_STROKE_PATH);
  vgSetf(VG_STROKE_LINE_WIDTH, 4);
  vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
  vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
  vgTranslate(14, 76);
  vgRotate(-12);
  vgDrawPath(wave, VG_STROKE_PATH);
  vgLoadIdentity();

  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
  const VGPaint paints[4] = {green, linear, radial, ink};
  for (VGPaint paint : paints) vgDestroyPaint(paint);
  const VGPath paths[4] = {triangle, card, disc, wave};
  for (VGPath path : paths) vgDestroyPath(path);
}

// Draws the small scene on a surface of its own, sRGB with straight alpha,
// and writes it; 0 on success, as main answers.
int writeSmallScene(const char* output) {
  VGint ok = 0;
  ZNContext* context = vgPrivContextCreateZN(nullptr);
  ZNSurface* surface = vgPrivSurfaceCreateZN(kSmallWidth, kSmallHeight, VG_FALSE, VG_FALSE, VG_FALSE);
  if (context && surface && vgPrivMakeCurrentZN(context, surface) == VG_TRUE) {
    drawSmallScene();
    // The surface format is VG_sARGB_8888: straight 0xAARRGGBB words, as
    // the PNG writer takes them.
    const uint32_t* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
    ok = pixels && vgGetSurfaceFormatZN() == VG_sARGB_8888 && vgGetError() == VG_NO_ERROR &&
         pngWriteArgb(output, pixels, kSmallWidth, kSmallHeight);
    vgPrivMakeCurrentZN(nullptr, nullptr);
  }
  vgPrivSurfaceDestroyZN(surface);
  vgPrivContextDestroyZN(context);
  if (!ok) {
    std::fprintf(stderr, "demo: the small scene failed\n");
    return 1;
  }
  std::printf("demo: wrote %s (%dx%d)\n", output, kSmallWidth, kSmallHeight);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--scene") == 0) {
    if (argc < 3 || std::strcmp(argv[2], "small") != 0) {
      std::fprintf(stderr, "usage: %s --scene small [output.png]\n", argv[0]);
      return 2;
    }
    return writeSmallScene(argc > 3 ? argv[3] : "zentrova-small.png");
  }
  const char* output = argc > 1 ? argv[1] : "zentrova-demo.png";
  // The scene fills the lower 240 rows, the strokes panel the 105 above it,
  // the image panel the 64 above that, the mask panel the 64 above that, the
  // glyph panel the 44 above that and the shapes panel the 58 at the top.
  const int width = 320, height = 580;

  if (vgInitContextZN(width, height, VG_FALSE, VG_TRUE) != VG_TRUE) {
    std::fprintf(stderr, "demo: could not create a context and surface\n");
    return 1;
  }
  drawScene(width, height);
  drawStrokesPanel(245);
  drawImagePanel(350);
  drawMaskPanel(414, width, height);
  drawGlyphPanel(478);
  drawShapesPanel(522);
  const uint32_t* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  int ok = 0;
  if (pixels) {
    const std::vector<uint32_t> straight = unpremultiplied(pixels, width * height);
    ok = pngWriteArgb(output, straight.data(), vgGetSurfaceWidthZN(), vgGetSurfaceHeightZN());
  }
  VGErrorCode error = vgGetError();
  vgDestroyContextZN();
  if (!ok || error != VG_NO_ERROR) {
    std::fprintf(stderr, "demo: rendering failed (error 0x%04X)\n", static_cast<unsigned>(error));
    return 1;
  }
  std::printf("demo: wrote %s (%dx%d)\n", output, width, height);
  if (!writeBlendPanel(argc > 2 ? argv[2] : "zentrova-blend-modes.png")) {
    std::fprintf(stderr, "demo: the blend-mode panel failed\n");
    return 1;
  }
  return 0;
}
