// A dependency-free PNG writer for the demo: 8-bit RGBA, stored (not
// compressed) deflate blocks.
#pragma once

#include <cstdint>

// Writes width x height pixels given as 0xAARRGGBB words, top row first and
// not premultiplied. Returns 1 on success.
int pngWriteArgb(const char* path, const uint32_t* pixels, int width, int height);
