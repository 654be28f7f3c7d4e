// The image draw of the CPU back end: Dst, Clear, the direct-copy choice and
// the scan conversion of the quad per ScissorRect.
#include "backend/image_draw.h"

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/drawing_surface.h"
#include "backend/image_blit.h"
#include "backend/polygon_fill.h"
#include "backend/render_context.h"
#include "backend/scissors.h"
#include "fillers/paint_draw_state.h"

i32 cpxDrawImage(RenderContext* context, DrawingSurface* surface, PaintDrawState* state, const ImageDrawQuad& quad,
                 i32 clearBlend) {
  if (state->blendMode == VG_BLEND_DST_BRL) return 1;
  // A Clear draw fills the quad with transparent black; there is nothing
  // to transform.
  if (clearBlend) state->colorTransformOn = 0;
  const i32 blit = cpxImageBlitAllowed(surface, state, quad.clamped, clearBlend, context->clipping);
  Rasterizer* r = context->rasterizer;

  if (!context->scissoring) {
    if (blit) {
      cpxDrawImageBlit(surface, state, quad.box);
      return 1;
    }
    const AABox surfaceBox{0, 0, surface->width, surface->height};
    return rasterizerFillImageQuad(context, surface, r, quad.corners, state, clearBlend, surfaceBox);
  }
  // The ScissorRects are disjoint: a box inside one meets no other. A box
  // that straddles several is scan-converted in each, never copied.
  for (u32 i = 0; i < context->scissorList.count; ++i) {
    const AABox rect = scissorRectBox(context->scissorList.items[i]);
    if (boxContains(rect, quad.box)) {
      if (blit) {
        cpxDrawImageBlit(surface, state, quad.box);
        return 1;
      }
      return rasterizerFillImageQuad(context, surface, r, quad.corners, state, clearBlend, rect);
    }
    if (boxOverlaps(quad.box, rect) &&
        !rasterizerFillImageQuad(context, surface, r, quad.corners, state, clearBlend, rect))
      return 0;
  }
  return 1;
}
