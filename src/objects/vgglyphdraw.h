// Drawing glyphs: one glyph of a font under the glyph-user-to-surface
// matrix, moved so that its glyph origin lands on VG_GLYPH_ORIGIN.
#pragma once

#include "objects/vgfont.h"

struct Context;
struct DrawingSurface;

// Draws one glyph at VG_GLYPH_ORIGIN under the glyph-user-to-surface matrix
// (brought up to date and not singular: the caller checks), then advances
// the origin by (adjustment + escapement), also when nothing is drawn or
// the drawing failed. 0 only when the drawing ran out of memory.
i32 fontGlyphDraw(Context* context, DrawingSurface* surface, FontObject* font, GlyphEntry entry, i32 paintModes,
                  f32 adjustmentX, f32 adjustmentY);
