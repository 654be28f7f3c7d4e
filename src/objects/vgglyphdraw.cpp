// Drawing one glyph at the context's glyph origin and advancing the origin.
#include "objects/vgglyphdraw.h"

#include <cmath>

#include "geometry/matrix.h"
#include "objects/namespace_life.h"
#include "objects/vgcontext.h"
#include "objects/vgfont.h"
#include "objects/vgimagedraw.h"
#include "objects/vgpath.h"
#include "objects/vgpathdraw.h"

namespace {

i32 matrixIsFinite(const f32 m[9]) {
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(m[i])) return 0;
  return 1;
}

// Draws a glyph's object under the transform. The path is found through
// the handle table on every attempt: the compaction before a retry may
// move it.
i32 glyphObjectDraw(Context* context, DrawingSurface* surface, DrawTransform* transform, const GlyphRecord* record,
                    i32 paintModes) {
  ObjectHeader* object = namespaceLookup(context, record->object);
  if (!object) return 1;
  if (!(record->flags & kGlyphIsPath)) {
    return imageDrawTransformed(context, surface, transform, reinterpret_cast<ImageObject*>(object));
  }
  PathObject* path = reinterpret_cast<PathObject*>(object);
  if (path->segments.count == 0) return 1;
  if (pathDrawTransformed(context, surface, transform, path, paintModes)) return 1;
  // Repeated once, after compaction, only while no pixel was written.
  if (!context->drawRetryAllowed) return 0;
  contextCompact(context, kCompactRecovery);
  path = reinterpret_cast<PathObject*>(namespaceLookup(context, record->object));
  return path && pathDrawTransformed(context, surface, transform, path, paintModes) ? 1 : 0;
}

}  // namespace

i32 fontGlyphDraw(Context* context, DrawingSurface* surface, FontObject* font, GlyphEntry entry, i32 paintModes,
                  f32 adjustmentX, f32 adjustmentY) {
  const GlyphRecord* record = fontGlyphRecord(font, entry);
  i32 result = 1;
  if (paintModes != 0 && record->object != 0) {
    // M = G x translate(tx, ty); its inverse is translate(-tx, -ty) x G^-1,
    // taken from G's stored inverse without inverting again.
    const f32 tx = context->glyphOrigin[0] - record->originX;
    const f32 ty = context->glyphOrigin[1] - record->originY;
    const f32* g = context->matrices[kMatrixGlyphUserToSurface];
    MatrixDerived* derived = &context->matrixDerived[kMatrixGlyphUserToSurface];
    const f32* gi = derived->inverse;
    f32 matrix[9] = {g[0], g[1], g[0] * tx + g[1] * ty + g[2], g[3], g[4], g[3] * tx + g[4] * ty + g[5], 0.0f,
                     0.0f, 1.0f};
    f32 inverse[9] = {gi[0], gi[1], gi[2] - tx, gi[3], gi[4], gi[5] - ty, 0.0f, 0.0f, 1.0f};
    // A glyph moved off every representable position (origins near the
    // float limits) draws nothing, like one under a singular matrix.
    if (matrixIsFinite(matrix) && matrixIsFinite(inverse)) {
      DrawTransform transform{matrix, inverse, derived->scaleFactors, derived->flags, 1};
      result = glyphObjectDraw(context, surface, &transform, record, paintModes);
      derived->flags = transform.flags;
    }
  }
  // The advance, in this order, whatever happened above.
  context->glyphOrigin[0] = (adjustmentX + record->escapementX) + context->glyphOrigin[0];
  context->glyphOrigin[1] = (adjustmentY + record->escapementY) + context->glyphOrigin[1];
  return result;
}
