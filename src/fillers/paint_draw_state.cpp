#include "fillers/paint_draw_state.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

namespace {

// Pixels of a device box up to which a table is filled entry by entry. A
// linear gradient reads about as many entries as the box is long and wide
// when it runs along the box's diagonal, one per pixel when it is steep;
// the others about one per pixel of the shape, which in a turned box is
// well under the box's pixels (a small square turned 45 degrees covers half
// its box). A whole table costs about as much as a hundred and fifty single
// entries, and a partial table completes itself after kRampEntriesAlone.
// The device box reaches a pixel past the shape on every side: an 8-pixel
// square turned 45 degrees, about a hundred pixels with its edges, has a
// box of up to 15 x 15.
constexpr i64 kFewPixelsLinear = 16 * 16;
constexpr i64 kFewPixelsOther = 15 * 15;

}  // namespace

i32 paintDrawStateRampTable(const PaintDrawState* s) {
  const i32 mirrored =
      s->paintType != VG_PAINT_TYPE_CONICAL_GRADIENT_BRL && s->spreadMode == VG_COLOR_RAMP_SPREAD_REFLECT;
  if (s->image && s->imageMode == VG_DRAW_IMAGE_MULTIPLY)
    return mirrored ? kRampTableReflectSrgbPre : kRampTableNormalSrgbPre;
  return mirrored ? kRampTableReflect : kRampTableNormal;
}

i32 paintDrawStateFewPixels(const AABox& box, i32 paintType) {
  const i64 limit = paintType == VG_PAINT_TYPE_LINEAR_GRADIENT ? kFewPixelsLinear : kFewPixelsOther;
  const i64 width = static_cast<i64>(box.maxX) - box.minX;
  const i64 height = static_cast<i64>(box.maxY) - box.minY;
  return width > 0 && height > 0 && width <= limit && height <= limit && width * height <= limit ? 1 : 0;
}
