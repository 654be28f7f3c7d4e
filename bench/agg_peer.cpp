#include "agg_peer.h"

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_gamma_functions.h>
#include <agg_gradient_lut.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

#include <cmath>

namespace aggpeer {
namespace {

using PixelFormat = agg::pixfmt_bgra32_pre;
using Renderer = agg::renderer_base<PixelFormat>;
// Clipping in double precision: the integer clipper would scale coordinates
// far off the buffer (1e10) to 24.8 fixed point and overflow.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;
using Curves = agg::conv_curve<agg::path_storage>;
using Stroker = agg::conv_stroke<Curves>;
// The gradients: device pixels mapped into the gradient's space, where a
// table of 256 colours interpolated between the stops is looked up.
using Interpolator = agg::span_interpolator_linear<>;
using ColorTable = agg::gradient_lut<agg::color_interpolator<agg::rgba8>, 256>;
template <class Shape>
using GradientSpans = agg::span_gradient<agg::rgba8, Interpolator, Shape, ColorTable>;

agg::rgba8 premultipliedOf(const float rgba[4]) {
  agg::rgba8 c(agg::rgba(rgba[0], rgba[1], rgba[2], rgba[3]));
  c.premultiply();
  return c;
}

}  // namespace

struct Canvas {
  agg::rendering_buffer buffer;
  PixelFormat format;
  Renderer renderer;
  Rasterizer rasterizer;
  agg::scanline_u8 scanline;
  bool antialiased = true;
  double height;  // the paints' geometry is mirrored about it, as the paths are
  ColorTable colorTable;
  agg::span_allocator<agg::rgba8> spanAllocator;

  Canvas(uint32_t* pixels, int width, int height)
      : buffer(reinterpret_cast<agg::int8u*>(pixels), static_cast<unsigned>(width), static_cast<unsigned>(height),
               width * 4),
        format(buffer),
        renderer(format),
        height(height) {
    rasterizer.clip_box(0, 0, width, height);
  }

  // The coverage table is rebuilt only when the setting changes.
  void antialiasSet(bool on) {
    if (on == antialiased) return;
    antialiased = on;
    if (on) {
      rasterizer.gamma(agg::gamma_none());
    } else {
      rasterizer.gamma(agg::gamma_threshold(0.5));
    }
  }
};

// Retained like a VGPath or a cairo_path_t: the curve converter and the
// stroker keep their buffers from one draw to the next.
struct Path {
  agg::path_storage storage;
  Curves curves{storage};
  Stroker stroker{curves};
};

Canvas* canvasCreate(uint32_t* pixels, int width, int height) { return new Canvas(pixels, width, height); }

void canvasDestroy(Canvas* canvas) { delete canvas; }

void canvasClear(Canvas* canvas, const float rgba[4]) { canvas->renderer.clear(premultipliedOf(rgba)); }

Path* pathCreate(const PathOp* ops, size_t opCount, const float* xy, float height) {
  Path* path = new Path;
  pathRebuild(path, ops, opCount, xy, height);
  return path;
}

void pathRebuild(Path* path, const PathOp* ops, size_t opCount, const float* xy, float height) {
  agg::path_storage& s = path->storage;
  s.remove_all();
  auto y = [height](float v) { return static_cast<double>(height) - static_cast<double>(v); };
  for (size_t i = 0; i < opCount; ++i) {
    switch (ops[i]) {
      case PathOp::Move:
        s.move_to(xy[0], y(xy[1]));
        xy += 2;
        break;
      case PathOp::Line:
        s.line_to(xy[0], y(xy[1]));
        xy += 2;
        break;
      case PathOp::Cubic:
        s.curve4(xy[0], y(xy[1]), xy[2], y(xy[3]), xy[4], y(xy[5]));
        xy += 6;
        break;
      case PathOp::Close:
        s.close_polygon();
        break;
    }
  }
}

void pathDestroy(Path* path) { delete path; }

void fill(Canvas* canvas, Path* path, const float rgba[4], bool evenOdd, bool antialiased) {
  canvas->antialiasSet(antialiased);
  Rasterizer& ras = canvas->rasterizer;
  ras.reset();
  ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  ras.add_path(path->curves);
  agg::render_scanlines_aa_solid(ras, canvas->scanline, canvas->renderer, premultipliedOf(rgba));
}

void stroke(Canvas* canvas, Path* path, const float rgba[4], float width, float miterLimit, bool antialiased) {
  canvas->antialiasSet(antialiased);
  Stroker& stroker = path->stroker;
  stroker.width(width);
  // A miter past the limit becomes a bevel, as in the other two libraries
  // (AGG's plain miter join would cut it off at the limit instead).
  stroker.line_join(agg::miter_join_revert);
  stroker.miter_limit(miterLimit);
  stroker.line_cap(agg::butt_cap);
  Rasterizer& ras = canvas->rasterizer;
  ras.reset();
  ras.filling_rule(agg::fill_non_zero);
  ras.add_path(stroker);
  agg::render_scanlines_aa_solid(ras, canvas->scanline, canvas->renderer, premultipliedOf(rgba));
}

}  // namespace aggpeer

namespace aggpeer {
namespace {

template <class Shape>
void gradientRender(Canvas* canvas, Shape& shape, const agg::trans_affine& gradientToDevice, double length) {
  agg::trans_affine deviceToGradient = gradientToDevice;
  deviceToGradient.invert();
  Interpolator interpolator(deviceToGradient);
  GradientSpans<Shape> spans(interpolator, shape, canvas->colorTable, 0, length);
  agg::render_scanlines_aa(canvas->rasterizer, canvas->scanline, canvas->renderer, canvas->spanAllocator, spans);
}

// Scan converts what the rasterizer holds with the paint. A gradient's
// colour table is built afresh from the stops, premultiplied: every stop of
// the benchmark has one alpha, so the colours between them are the same
// whether a library interpolates premultiplied or straight colours.
void paintRender(Canvas* canvas, const Paint& paint) {
  if (paint.type == PaintType::Solid) {
    agg::render_scanlines_aa_solid(canvas->rasterizer, canvas->scanline, canvas->renderer, premultipliedOf(paint.rgba));
    return;
  }
  ColorTable& table = canvas->colorTable;
  table.remove_all();
  for (int i = 0; i < paint.stopCount; ++i) {
    const float* stop = paint.stops + 5 * i;
    table.add_color(stop[0], premultipliedOf(stop + 1));
  }
  table.build_lut();
  const float* g = paint.geometry;
  const double h = canvas->height;
  if (paint.type == PaintType::Linear) {
    // The gradient's x axis runs from the first point to the second.
    const double x0 = g[0], y0 = h - g[1];
    const double dx = g[2] - x0, dy = (h - g[3]) - y0;
    agg::gradient_x shape;
    gradientRender(canvas, shape,
                   agg::trans_affine_rotation(std::atan2(dy, dx)) * agg::trans_affine_translation(x0, y0),
                   std::sqrt(dx * dx + dy * dy));
    return;
  }
  // Centred on the circle, the focus given relative to it.
  const double cx = g[0], cy = h - g[1], r = g[4];
  agg::gradient_radial_focus shape(r, g[2] - cx, (h - g[3]) - cy);
  gradientRender(canvas, shape, agg::trans_affine_translation(cx, cy), r);
}

}  // namespace

void fillPaint(Canvas* canvas, Path* path, const Paint& paint, bool evenOdd) {
  canvas->antialiasSet(true);
  Rasterizer& ras = canvas->rasterizer;
  ras.reset();
  ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  ras.add_path(path->curves);
  paintRender(canvas, paint);
}

void strokePaint(Canvas* canvas, Path* path, const Paint& paint, float width, float miterLimit) {
  canvas->antialiasSet(true);
  Stroker& stroker = path->stroker;
  stroker.width(width);
  stroker.line_join(agg::miter_join_revert);
  stroker.miter_limit(miterLimit);
  stroker.line_cap(agg::butt_cap);
  Rasterizer& ras = canvas->rasterizer;
  ras.reset();
  ras.filling_rule(agg::fill_non_zero);
  ras.add_path(stroker);
  paintRender(canvas, paint);
}

}  // namespace aggpeer
