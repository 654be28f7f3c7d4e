// The entry points of vgpaint.
#include <cstddef>
#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/vgpaint.h"
#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/object_params.h"
#include "pixels/pixel_formats.h"

namespace {

// Runs paintPoolAlloc, then once more after a recovery compaction.
i32 paintPoolAllocWithRetry(PaintObject** paint, u32* handle, Context* context) {
  // Returns nonzero on success. Only when the first allocation fails does a recovery compaction
  // run, dropping every cache before the single second attempt.
  if (paintPoolAlloc(paint, handle, context)) return 1;
  contextCompact(context, kCompactRecovery);
  return paintPoolAlloc(paint, handle, context);
}

// Byte k of a packed RGBA word (R in the top byte) as a float colour: the
// byte times the float nearest 1/255.
f32 colorFromByte(u32 rgba, int shift) {
  // The shift picks the byte, so 24 gives red and 0 gives alpha. For rgba 0x11223344 and shift 16,
  // the byte taken is 0x22 before it is scaled.
  return static_cast<f32>((rgba >> shift) & 0xFFu) * floatFromBits(0x3B808081u);
}

}  // namespace

extern "C" {

VG_API_CALL VGPaint VG_API_ENTRY vgCreatePaint(void) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_INVALID_HANDLE;
  PaintObject* p;
  u32 handle;
  // Out of memory is reported only after both attempts fail, and only a creation that succeeded is
  // counted by the tick.
  if (!paintPoolAllocWithRetry(&p, &handle, context)) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  contextTick(context);
  return handle;
}

VG_API_CALL void VG_API_ENTRY vgDestroyPaint(VGPaint paint) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PaintObject* p = paintOrBadHandle(context, paint);
  if (!p) return;
  // paintUnref returns what is left of the reference count. The record goes back to the pool only
  // at zero, so other holders of references keep it after its handle is destroyed.
  if (paintUnref(p, context) == 0) paintPoolFree(context, p);
  contextTick(context);
}

VG_API_CALL void VG_API_ENTRY vgSetPaint(VGPaint paint, VGbitfield paintModes) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  // VG_INVALID_HANDLE is accepted and handed on to contextSetPaint; any other handle must name a
  // paint. The handle is judged before the modes, so a bad handle wins over bad modes.
  if (paint != VG_INVALID_HANDLE && !paintFromHandle(context, paint)) {
    contextSetError(context, VG_BAD_HANDLE_ERROR);
    return;
  }
  // The bitfield must be a non-empty combination of stroke and fill. With the standard values 1
  // and 2 the accepted range is 1 to 3, so 0 and 4 both fail.
  if (paintModes < 1 || paintModes > (VG_STROKE_PATH | VG_FILL_PATH)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  contextSetPaint(context, paint, paintModes);
}

VG_API_CALL VGPaint VG_API_ENTRY vgGetPaint(VGPaintMode paintMode) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return VG_INVALID_HANDLE;
  // Only one mode can be queried at a time, so the combined value falls to the default case and is
  // an error.
  switch (paintMode) {
    case VG_STROKE_PATH:
      return context->strokePaint;
    case VG_FILL_PATH:
      return context->fillPaint;
    default:
      contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
      return VG_INVALID_HANDLE;
  }
}

VG_API_CALL void VG_API_ENTRY vgSetColor(VGPaint paint, VGuint rgba) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PaintObject* p = paintOrBadHandle(context, paint);
  if (!p) return;
  // Channels are stored in R, G, B, A order, with red taken from the top byte.
  const f32 color[4] = {colorFromByte(rgba, 24), colorFromByte(rgba, 16), colorFromByte(rgba, 8),
                        colorFromByte(rgba, 0)};
  paintSetColor(p, color);
}

VG_API_CALL VGuint VG_API_ENTRY vgGetColor(VGPaint paint) VG_API_EXIT {
  Context* context = contextCurrent();
  // Without a context, and with a bad handle below, the result is 0xFF rather than 0.
  if (!context) return 0xFFu;
  PaintObject* p = paintOrBadHandle(context, paint);
  if (!p) return 0xFFu;
  u32 rgba = 0;
  // Each channel is clamped to 0..1 before conversion. Each round shifts what is already packed up
  // by 8, so red, entered first, ends in the top byte after four rounds.
  for (int k = 0; k < 4; ++k) rgba = rgba << 8 | colorFloatToChannel(clampTo(p->color[k], 0.0f, 1.0f), 8);
  return rgba;
}

VG_API_CALL void VG_API_ENTRY vgPaintPattern(VGPaint paint, VGImage pattern) VG_API_EXIT {
  Context* context = contextCurrent();
  if (!context) return;
  PaintObject* p = paintOrBadHandle(context, paint);
  if (!p) return;
  // An invalid pattern skips both checks and is passed on. Otherwise the image must be valid for
  // this context and not in use, or the paint is left as it was.
  if (pattern != VG_INVALID_HANDLE) {
    const ObjectHeader* image = paintImageFromHandle(context, pattern);
    if (!image) {
      contextSetError(context, VG_BAD_HANDLE_ERROR);
      return;
    }
    if (paintImageInUse(image)) {
      contextSetError(context, VG_IMAGE_IN_USE_ERROR);
      return;
    }
  }
  paintSetPattern(p, pattern, context);
}

}  // extern "C"
