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
void pathDestroy(Path* path);

// Colours have straight alpha. With `antialiased` off, a pixel at least half
// covered is drawn fully and any other not at all.
void fill(Canvas* canvas, Path* path, const float rgba[4], bool evenOdd, bool antialiased);
// Miter joins up to `miterLimit` (length over width), butt caps.
void stroke(Canvas* canvas, Path* path, const float rgba[4], float width, float miterLimit, bool antialiased);

}  // namespace aggpeer
