// The entry points of fonts: creating and destroying fonts, setting and
// clearing glyphs, drawing glyphs at the glyph origin.

#include <VG/openvg.h>

#include "objects/namespace_life.h"
#include "objects/registry.h"
#include "objects/vgcontext.h"
#include "objects/vgfont.h"
#include "objects/vgglyphdraw.h"
#include "objects/vgimage.h"
#include "objects/vgmatrix.h"
#include "objects/vgpath.h"
#include "utils/memory.h"

namespace {

// The font of a handle, or null with VG_BAD_HANDLE_ERROR recorded.
FontObject* fontOrBadHandle(Context* context, VGFont handle) {
  FontObject* font = fontFromHandle(context, handle);
  if (!font) contextSetError(context, VG_BAD_HANDLE_ERROR);
  return font;
}

// Gives a record its new object (whose reference the caller has taken),
// origin, escapement and flags, dropping the object it held before.
void glyphRecordStore(Context* context, GlyphRecord* record, u32 object, const VGfloat* origin,
                      const VGfloat* escapement, u32 flags) {
  fontGlyphReleaseObject(context, record);
  *record = GlyphRecord{object,
                        floatSanitize(origin[0]),
                        floatSanitize(origin[1]),
                        floatSanitize(escapement[0]),
                        floatSanitize(escapement[1]),
                        flags};
}

// The steps the two glyph setters share after their handle checks: the
// origin and escapement arrays (present and aligned), an image bound as a
// surface, then the glyph's record. Null with the error recorded.
GlyphRecord* glyphSetRecord(Context* context, FontObject* font, u32 glyphIndex, const VGfloat* origin,
                            const VGfloat* escapement, i32 imageInUse) {
  // The argument checks come first, then the image-in-use check, then the lookup. Any failed check
  // therefore returns before fontGlyphFindOrAdd runs, so a rejected call never adds a record to
  // the font.
  if (!origin || !escapement || pointerMisaligned(origin) || pointerMisaligned(escapement)) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return nullptr;
  }
  if (imageInUse) {
    contextSetError(context, VG_IMAGE_IN_USE_ERROR);
    return nullptr;
  }
  // The record is found or added only after every check has passed. A null result here is reported
  // as out of memory.
  GlyphRecord* record = fontGlyphFindOrAdd(font, glyphIndex);
  if (!record) contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
  return record;
}

// Returns 1 when the glyph user-to-surface matrix is singular, else 0. The callers then draw
// nothing but still finish without an error.
i32 glyphMatrixIsSingular(Context* context) {
  // The derived matrices are brought up to date before the singular flag is read.
  matricesUpdate(context);
  return (context->matrixDerived[kMatrixGlyphUserToSurface].flags & kMatrixSingular) ? 1 : 0;
}

}  // namespace

extern "C" {

VG_API_CALL VGFont VG_API_ENTRY vgCreateFont(VGint glyphCapacityHint) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return VG_INVALID_HANDLE;
  // A hint of 0 is accepted; only a negative hint is rejected.
  if (glyphCapacityHint < 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_INVALID_HANDLE;
  }
  FontObject* font = memAllocOf<FontObject>();
  if (!font) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  *font = FontObject{};
  if (!fontInit(font, glyphCapacityHint)) {
    // After a first failure the context is compacted with kCompactRecovery and fontInit is tried
    // once more. If that also fails, the object is freed and out of memory is reported.
    contextCompact(context, kCompactRecovery);
    if (!fontInit(font, glyphCapacityHint)) {
      memFree(font);
      contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
      return VG_INVALID_HANDLE;
    }
  }
  const u32 handle = namespaceAddObject(context, &font->header);
  // A zero handle means the namespace did not take the font. The storage fontInit set up is freed
  // before the object itself.
  if (!handle) {
    fontStorageFree(font);
    memFree(font);
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_INVALID_HANDLE;
  }
  // The tick happens only when a handle is returned.
  contextTick(context);
  return handle;
}

VG_API_CALL void VG_API_ENTRY vgDestroyFont(VGFont handle) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  FontObject* font = fontOrBadHandle(context, handle);
  if (!font) return;
  // While other references remain, the font is only retyped to kObjectNone and stays allocated.
  // The last reference releases the glyph objects, removes the handle, then frees the storage and
  // the object.
  if (--font->header.refCount > 0) {
    font->header.objectType = kObjectNone;
  } else {
    fontReleaseGlyphObjects(context, font);
    namespaceRemoveObject(context, handle);
    fontStorageFree(font);
    memFree(font);
  }
  contextTick(context);
}

VG_API_CALL void VG_API_ENTRY vgSetGlyphToPath(VGFont handle, VGuint glyphIndex, VGPath pathHandle, VGboolean isHinted,
                                               const VGfloat glyphOrigin[2], const VGfloat escapement[2]) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  FontObject* font = fontFromHandle(context, handle);
  // A zero path handle is allowed and leaves path null, so the glyph stores object 0. A non-zero
  // handle that does not resolve to a path is a bad handle.
  PathObject* path = pathHandle ? pathFromHandle(context, pathHandle) : nullptr;
  if (!font || (pathHandle && !path)) {
    contextSetError(context, VG_BAD_HANDLE_ERROR);
    return;
  }
  // Paths have no in-use check, so 0 is passed for imageInUse.
  GlyphRecord* record = glyphSetRecord(context, font, glyphIndex, glyphOrigin, escapement, 0);
  if (!record) return;
  // The new reference comes before the old one goes: setting a glyph to the
  // path it has keeps the path alive.
  if (path) ++path->header.refCount;
  // kGlyphHinted is set only when isHinted equals VG_TRUE. For example, an isHinted of 2 gives
  // kGlyphIsPath alone.
  glyphRecordStore(context, record, pathHandle, glyphOrigin, escapement,
                   kGlyphIsPath | (isHinted == VG_TRUE ? kGlyphHinted : 0u));
}

VG_API_CALL void VG_API_ENTRY vgSetGlyphToImage(VGFont handle, VGuint glyphIndex, VGImage imageHandle,
                                                const VGfloat glyphOrigin[2], const VGfloat escapement[2]) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  FontObject* font = fontFromHandle(context, handle);
  // As with paths, a zero image handle is allowed and a non-zero one must resolve.
  ImageObject* image = imageHandle ? imageFromHandle(context, imageHandle) : nullptr;
  if (!font || (imageHandle && !image)) {
    contextSetError(context, VG_BAD_HANDLE_ERROR);
    return;
  }
  GlyphRecord* record =
      glyphSetRecord(context, font, glyphIndex, glyphOrigin, escapement, image && image->inUse ? 1 : 0);
  if (!record) return;
  if (image) imageRetain(image);
  // Flags of 0, without kGlyphIsPath, mark the stored object as an image.
  glyphRecordStore(context, record, imageHandle, glyphOrigin, escapement, 0u);
}

VG_API_CALL void VG_API_ENTRY vgClearGlyph(VGFont handle, VGuint glyphIndex) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  FontObject* font = fontOrBadHandle(context, handle);
  if (!font) return;
  i32 found;
  // position is meaningful only when found is set.
  const u32 position = fontGlyphFind(font, glyphIndex, &found);
  if (!found) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // The glyph goes even when its slot cannot be listed for reuse.
  if (!fontGlyphClear(context, font, position)) contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
}

VG_API_CALL void VG_API_ENTRY vgDrawGlyph(VGFont handle, VGuint glyphIndex, VGbitfield paintModes,
                                          VGboolean allowAutoHinting) VG_API_EXIT {
  // The auto-hinting request is ignored.
  static_cast<void>(allowAutoHinting);
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  FontObject* font = fontOrBadHandle(context, handle);
  if (!font) return;
  i32 found = 0;
  // Paint modes above 3 skip the lookup and leave found at 0. For example, paintModes 4 reports
  // VG_ILLEGAL_ARGUMENT_ERROR just as a missing glyph does.
  const u32 position = paintModes <= 3u ? fontGlyphFind(font, glyphIndex, &found) : 0u;
  if (!found) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // The glyph is drawn at offset (0, 0). With a singular matrix nothing is drawn, yet the tick
  // below still runs.
  if (!glyphMatrixIsSingular(context) &&
      !fontGlyphDraw(context, surface, font, font->index.items[position], static_cast<i32>(paintModes), 0.0f, 0.0f)) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return;
  }
  contextTick(context);
}

VG_API_CALL void VG_API_ENTRY vgDrawGlyphs(VGFont handle, VGint glyphCount, const VGuint* glyphIndices,
                                           const VGfloat* adjustmentsX, const VGfloat* adjustmentsY,
                                           VGbitfield paintModes, VGboolean allowAutoHinting) VG_API_EXIT {
  static_cast<void>(allowAutoHinting);
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  FontObject* font = fontOrBadHandle(context, handle);
  if (!font) return;
  // A zero count is rejected. Either adjustment array may be null, and then that axis uses 0.
  if (glyphCount <= 0 || !glyphIndices || pointerMisaligned(glyphIndices) ||
      (adjustmentsX && pointerMisaligned(adjustmentsX)) || (adjustmentsY && pointerMisaligned(adjustmentsY)) ||
      paintModes > 3u) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return;
  }
  // glyphCount is known to be positive here, so the cast keeps its value.
  const u32 count = static_cast<u32>(glyphCount);
  // Every glyph is known before the first is drawn.
  for (u32 i = 0; i < count; ++i) {
    i32 found;
    // Only the presence of each glyph is checked here. The draw loop looks each position up again.
    fontGlyphFind(font, glyphIndices[i], &found);
    if (!found) {
      contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
      return;
    }
  }
  // A singular matrix skips every glyph but still ends with a tick and no error.
  if (!glyphMatrixIsSingular(context)) {
    for (u32 i = 0; i < count; ++i) {
      i32 found;
      // The first pass showed every index present, so found is not checked again.
      const u32 position = fontGlyphFind(font, glyphIndices[i], &found);
      // Adjustments are used as given: a NaN moves the origin to NaN.
      const f32 dx = adjustmentsX ? adjustmentsX[i] : 0.0f;
      const f32 dy = adjustmentsY ? adjustmentsY[i] : 0.0f;
      // A failure stops the sequence partway. Glyphs before i stay drawn, and no tick follows.
      if (!fontGlyphDraw(context, surface, font, font->index.items[position], static_cast<i32>(paintModes), dx, dy)) {
        contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
        return;
      }
    }
  }
  contextTick(context);
}

}  // extern "C"
