#include "agg_peer.h"

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

namespace aggpeer {
namespace {

using PixelFormat = agg::pixfmt_bgra32_pre;
using Renderer = agg::renderer_base<PixelFormat>;
// Clipping in double precision: the integer clipper would scale coordinates
// far off the buffer (1e10) to 24.8 fixed point and overflow.
using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;
using Curves = agg::conv_curve<agg::path_storage>;
using Stroker = agg::conv_stroke<Curves>;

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

  Canvas(uint32_t* pixels, int width, int height)
      : buffer(reinterpret_cast<agg::int8u*>(pixels), static_cast<unsigned>(width), static_cast<unsigned>(height),
               width * 4),
        format(buffer),
        renderer(format) {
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
  agg::path_storage& s = path->storage;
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
  return path;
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
