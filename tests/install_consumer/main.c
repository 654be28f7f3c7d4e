/*
 * Built against the installed library: creates a context with a 16x16
 * surface, clears it in one colour and its bottom-left quarter in another,
 * and checks the pixels read back and the error state. Exits non-zero on
 * any failure. All three installed headers are included, so each must compile
 * from the install location.
 */
#include <stdio.h>
#include <string.h>

#include <VG/openvg.h>
#include <VG/vgext.h>
#include <VG/vgu.h>

#define SIZE 16

static int failures = 0;

static void expectPixel(const VGuint* pixels, int column, int row, VGuint expected) {
  const VGuint actual = pixels[row * SIZE + column];
  if (actual != expected) {
    fprintf(stderr, "pixel (%d, %d) from the top left is 0x%08X, expected 0x%08X\n", column, row, (unsigned)actual,
            (unsigned)expected);
    ++failures;
  }
}

int main(void) {
  /* Channels that are whole multiples of 1/255 pack exactly. */
  static const VGfloat background[4] = {0.2f, 0.6f, 1.0f, 1.0f};
  static const VGfloat corner[4] = {1.0f, 0.2f, 0.0f, 1.0f};
  const VGuint backgroundPixel = 0xFF3399FFu; /* 0xAARRGGBB */
  const VGuint cornerPixel = 0xFFFF3300u;
  const VGubyte* vendor;
  const VGuint* pixels;
  VGErrorCode error;

  if (vgInitContextZN(SIZE, SIZE, VG_FALSE, VG_FALSE) != VG_TRUE) {
    fprintf(stderr, "vgInitContextZN failed\n");
    return 1;
  }
  vendor = vgGetString(VG_VENDOR);
  if (!vendor || strcmp((const char*)vendor, "Zentrova") != 0) {
    fprintf(stderr, "unexpected vendor string\n");
    ++failures;
  }
  if (vgGetSurfaceWidthZN() != SIZE || vgGetSurfaceHeightZN() != SIZE) {
    fprintf(stderr, "surface is %dx%d, expected %dx%d\n", (int)vgGetSurfaceWidthZN(), (int)vgGetSurfaceHeightZN(), SIZE,
            SIZE);
    ++failures;
  }

  vgSetfv(VG_CLEAR_COLOR, 4, background);
  vgClear(0, 0, SIZE, SIZE);
  /* Drawing coordinates have their origin at the bottom left. */
  vgSetfv(VG_CLEAR_COLOR, 4, corner);
  vgClear(0, 0, SIZE / 2, SIZE / 2);

  pixels = (const VGuint*)vgGetSurfacePixelsZN();
  if (!pixels) {
    fprintf(stderr, "vgGetSurfacePixelsZN returned null\n");
    ++failures;
  } else {
    /* The pixels start with the top row. */
    expectPixel(pixels, 0, 0, backgroundPixel);
    expectPixel(pixels, SIZE - 1, SIZE - 1, backgroundPixel);
    expectPixel(pixels, SIZE / 2, SIZE - 1, backgroundPixel);
    expectPixel(pixels, 0, SIZE / 2 - 1, backgroundPixel);
    expectPixel(pixels, 0, SIZE - 1, cornerPixel);
    expectPixel(pixels, SIZE / 2 - 1, SIZE / 2, cornerPixel);
  }

  error = vgGetError();
  if (error != VG_NO_ERROR) {
    fprintf(stderr, "vgGetError returned 0x%04X\n", (unsigned)error);
    ++failures;
  }
  vgDestroyContextZN();

  if (failures) return 1;
  printf("the installed library draws as expected\n");
  return 0;
}
