#include "fillers/paint_draw_state.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

namespace {

// Pixels of a device box up to which a table is filled entry by entry: a
// draw this small reads at most about as many entries as a whole build
// computes in the time of a few dozen single entries.
constexpr i64 kFewPixels = 24 * 24;

}  // namespace

i32 paintDrawStateRampTable(const PaintDrawState* s) {
  const i32 mirrored =
      s->paintType != VG_PAINT_TYPE_CONICAL_GRADIENT_BRL && s->spreadMode == VG_COLOR_RAMP_SPREAD_REFLECT;
  if (s->image && s->imageMode == VG_DRAW_IMAGE_MULTIPLY)
    return mirrored ? kRampTableReflectSrgbPre : kRampTableNormalSrgbPre;
  return mirrored ? kRampTableReflect : kRampTableNormal;
}

i32 paintDrawStateFewPixels(const AABox& box) {
  const i64 width = static_cast<i64>(box.maxX) - box.minX;
  const i64 height = static_cast<i64>(box.maxY) - box.minY;
  return width > 0 && height > 0 && width <= kFewPixels && height <= kFewPixels && width * height <= kFewPixels ? 1 : 0;
}
