// The AGG peer of the fill benchmark: retained paths drawn by AGG's
// antialiased scanline rasterizer into a premultiplied 32-bit buffer of the
// caller (0xAARRGGBB words, top row first, rows packed), the same layout as
// the other two libraries' surfaces. Plain types only, so that the benchmark
// itself includes none of AGG's headers; built when AGG is found.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aggpeer {

// A path's commands, as the benchmark's outlines hold them: Move and Line
// take 2 coordinates, Cubic 6, Close none.
enum class PathOp : uint8_t { Move, Line, Cubic, Close };

struct Canvas;
struct Path;

// Draws into `pixels` (width x height words, kept by the caller), clipped to
// the buffer.
Canvas* canvasCreate(uint32_t* pixels, int width, int height);
void canvasDestroy(Canvas* canvas);
// Sets every pixel to a colour given with straight alpha.
void canvasClear(Canvas* canvas, const float rgba[4]);

// Coordinates have y pointing up: the path is mirrored about `height`, the
// height of the buffer it is drawn into, so that all three images agree.
Path* pathCreate(const PathOp* ops, size_t opCount, const float* xy, float height);
// Replaces a path's commands, keeping its buffers: the draw of geometry an
// application has just made.
void pathRebuild(Path* path, const PathOp* ops, size_t opCount, const float* xy, float height);
void pathDestroy(Path* path);

// Colours have straight alpha. With `antialiased` off, a pixel at least half
// covered is drawn fully and any other not at all.
void fill(Canvas* canvas, Path* path, const float rgba[4], bool evenOdd, bool antialiased);
// Miter joins up to `miterLimit` (length over width), butt caps.
void stroke(Canvas* canvas, Path* path, const float rgba[4], float width, float miterLimit, bool antialiased);

// A paint: one colour, or a linear or radial gradient padded past its ends.
enum class PaintType : uint8_t { Solid, Linear, Radial };

struct Paint {
  PaintType type = PaintType::Solid;
  float rgba[4] = {};  // Solid: straight alpha
  // Linear: x0, y0, x1, y1, the points of offsets 0 and 1. Radial: cx, cy,
  // fx, fy, r, the circle of offset 1 and the focus of offset 0 (inside the
  // circle). y points up, as for the paths.
  float geometry[5] = {};
  // stopCount stops of offset, r, g, b, a (straight alpha), offsets rising.
  const float* stops = nullptr;
  int stopCount = 0;
};

// Antialiased fill and stroke (miter joins as above, butt caps) with any
// paint. A gradient's colour table is rebuilt from its stops on every call,
// as for stops that change from draw to draw.
void fillPaint(Canvas* canvas, Path* path, const Paint& paint, bool evenOdd);
void strokePaint(Canvas* canvas, Path* path, const Paint& paint, float width, float miterLimit);

}  // namespace aggpeer
