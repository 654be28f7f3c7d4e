// Renders a scene with the library and writes it to a PNG file.
//   demo [output.png]
#include <cstdio>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "png_writer.h"

int main(int argc, char** argv) {
  const char* output = argc > 1 ? argv[1] : "zentrova-demo.png";
  const int width = 320, height = 240;

  if (vgInitContextZN(width, height, VG_FALSE, VG_FALSE) != VG_TRUE) {
    std::fprintf(stderr, "demo: could not create a context and surface\n");
    return 1;
  }
  const uint32_t* pixels = static_cast<const uint32_t*>(vgGetSurfacePixelsZN());
  int ok = pixels && pngWriteArgb(output, pixels, vgGetSurfaceWidthZN(), vgGetSurfaceHeightZN());
  VGErrorCode error = vgGetError();
  vgDestroyContextZN();
  if (!ok || error != VG_NO_ERROR) {
    std::fprintf(stderr, "demo: rendering failed (error 0x%04X)\n", static_cast<unsigned>(error));
    return 1;
  }
  std::printf("demo: wrote %s (%dx%d)\n", output, width, height);
  return 0;
}
