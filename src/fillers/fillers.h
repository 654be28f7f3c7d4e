// Span fillers: the functions that turn one finished scanline of coverage
// into pixels, the per-draw state they read, its set-up from the resolved
// paint, and the choice of filler for a draw. Every path filler is the
// span frame (span_frame.h) over a paint policy (paint_policies.h), a blend
// policy (pixels/blend_modes.h) and a pixel form (pixels/pixel_forms.h).
//
// The contract with the scan converters is in raster/span_contract.h.
#pragma once

#include "geometry/box.h"
#include "pixels/blend_arithmetic.h"
#include "raster/span_contract.h"
#include "fillers/image_sampler.h"
#include "fillers/paint_draw_state.h"
#include "pixels/color.h"
#include "utils/numeric.h"

struct SurfacePixels;
struct PaintDrawState;

// ---------------------------------------------------------------------------
// Filler state

// The fields of each paint kind, grouped: the kind's set-up
// (fillerStateSetupPaint) fills its group, its row start puts the position
// at the start of a row, and its paint policy (paint_policies.h) steps the
// position along the row and stores it back.

// Colour paint (PaintColorPolicy).
struct ColorState {
  u32 pixel;         // the colour packed in the surface format
  u32 pixelSrgbPre;  // the colour as sRGB premultiplied, surface channel order
};

// The colour ramp the three gradient kinds read: the table the draw's paint
// state chooses (paintDrawStateRampTable), in the surface format or, for
// the product of a multiply-mode image, as sRGB premultiplied in the
// surface's channel order.
struct RampState {
  const u32* pixels;  // 1024 gradient colours
  // The table's record while only some entries hold their words (a small
  // draw): the cursors read through gradientRampEntry. Null for a complete
  // table, read directly.
  RampTableKey* partial;
};

// Linear gradient (PaintLinearPolicy): the parameter u, 16.16 with 0x10000
// one gradient length, and its step per pixel.
struct LinearState {
  f32 dirX, dirY;  // (end - start) / |end - start|^2
  i32 u;
  i32 du;
};

// Radial gradient with a focus (PaintRadialPolicy): the paint-space
// position of the current pixel centre, relative to the focus, and its step
// per pixel.
struct RadialState {
  f32 x, y;
  f32 dx, dy;
  f32 scale;  // 2^20 / (r^2 - |focus - centre|^2): one ramp period is 2^20
  f32 dot;    // (x, y) . (focus - centre)
  f32 cross;  // (focus - centre).y * x - (focus - centre).x * y
  f32 dotDx, crossDx;
  f32 focusX, focusY;
  f32 centerX, centerY;
  f32 radiusSq;
};

// Conical gradient (PaintConicalPolicy): the position of the current pixel
// centre in the gradient's own frame (start at the origin, direction along
// x) and its step per pixel.
struct ConicalState {
  f32 x, y;
  f32 dx, dy;
  const i32* angles;  // the context's 64 x 64 direction table
  i32 repeats;        // repeat count times 32, truncated (0 to 512)
};

// Pattern (PaintPatternPolicy): pattern coordinates, 16.16, their steps per
// pixel, and the texel requests to the pattern's sampler.
struct PatternState {
  i32 u, v;
  i32 du, dv;
  ImageSampler sampler;
  ImageSampleState sample;
};

// The image of an image draw, which the image fillers read: its position,
// projective or 16.16, the steps per pixel, the texel requests to its
// sampler, and the colour transform applied after the product of paint and
// image in the multiply mode. Affine positions and steps are 64-bit: an
// image drawn much narrower than it is steps more than 2^15 texels per
// pixel, and a 32-bit 16.16 sum would wrap.
struct ImageSourceState {
  f32 projU, projV, projW;  // 65536·x·w, 65536·y·w and w at the current pixel
  f32 projDu, projDv, projDw;
  i64 u, v;  // 16.16 image position of the current pixel centre
  i64 du, dv;
  double affineInverse[6];  // an affine draw's inverse, in double precision, for the row starts
  // Whole-pixel offsets of the translated fillers: surface pixel (x, y)
  // shows texel (x + translateX, y + translateY).
  i32 translateX, translateY;
  ImageSampler sampler;
  ImageSampleState sample;
  FixedColorTransform multiplyTransform;
  FixedColorTransform* multiplyTransformPtr;
};

// The per-draw parameters of the span fillers; one per scan conversion, on
// the stack of the fill entry point. Only the group of the draw's paint kind
// is meaningful; the fillers advance its stepping fields in place, and the
// row start of the next call sets them again.
struct FillerState {
  PaintDrawState* paintState;  // the resolved paint of the draw
  i32* coverage;               // the CoverageRow cells of the rasterizer

  // The groups of the paint kinds; the set-up fills the draw's own.
  ColorState color;
  RampState ramp;
  LinearState linear;
  RadialState radial;
  ConicalState conical;
  PatternState pattern;
  // Surface to paint space for the gradients and patterns, row-major,
  // gradient origin included: the row starts map pixel centres through it.
  f32 paintInverse[9];

  ImageSourceState image;
  AABox* clipBox;  // set only by the mask rendering for its span writers

  // What the paint set-up tells about the draw: fillerSolidRows decides on
  // the scan converters' opaque solid rows by it (a zeroed state never takes
  // them), and the fillers that serve every mode or paint kind dispatch on
  // it.
  i32 pathDraw;   // 1 for a path draw, 0 for an image draw
  i32 paintType;  // VGPaintType of the paint
  i32 masking;    // 1 when the alpha mask applies
  i32 blendMode;  // the blend mode after simplification
};

// ---------------------------------------------------------------------------
// The conical gradient's direction table

constexpr u32 kConicalAngleSide = 64;

// Direction of (x, y) for x, y in -32..31, in steps of 1/8192 of a turn.
struct ConicalAngleTable {
  i32 entries[kConicalAngleSide * kConicalAngleSide];
};

// Fills the table (once per context).
void conicalAngleTableBuild(ConicalAngleTable* table);

// ---------------------------------------------------------------------------
// Filler tables

// Image modes in the filler table: VGImageMode - VG_DRAW_IMAGE_NORMAL.
constexpr i32 kImageModeCount = 3;

// Position of a paint kind in the filler table.
enum PaintKindIndex : i32 {
  kPaintKindColor = 0,    // one colour for every pixel
  kPaintKindLinear = 1,   // linear gradient
  kPaintKindRadial = 2,   // radial gradient with a focus
  kPaintKindPattern = 3,  // image pattern
  kPaintKindConical = 4,  // conical (angular) gradient
  kPaintKindCount = 5,
};

// The paint kind of a VGPaintType (the conical type included), or -1.
constexpr i32 paintKindIndex(i32 paintType) {
  if (paintType >= 0x1B00 && paintType <= 0x1B03) return paintType - 0x1B00;
  return paintType == 0x1B90 ? kPaintKindConical : -1;
}

// The premultiplied span fillers of a context, by table lookup.
struct FillerTable {
  // Path draws: [paint kind][blend index][1 with the alpha mask]. Clear and
  // Dst have no filler (null): Clear is drawn as Src with a transparent
  // paint, and Dst draws nothing.
  SpanFiller paint[kPaintKindCount][kBlendIndexCount][2];
  // Image draws: [image mode - VG_DRAW_IMAGE_NORMAL][blend index][1 for a
  // projective transform]. Multiply and stencil have one filler per mode in
  // both columns (they are drawn as normal under a projective transform);
  // Clear and Dst are null. The fillers read the mask use from the state.
  SpanFiller image[kImageModeCount][kBlendIndexCount][2];
};

// Writes the path part of the context's table: one filler per paint kind,
// drawing blend mode and mask use. Cannot fail.
void fillerTableInit(FillerTable* table);
// Writes the image part. Cannot fail.
void imageFillerTableInit(FillerTable* table);

// ---------------------------------------------------------------------------
// Set-up and selection

// Fills the state for a path draw (or an image quad drawn with the paint)
// from the resolved paint: packed colour, ramp, the surface-to-paint
// transform and the per-pixel steps. `key` is the colour-transform key the
// pattern sampler goes by (kColorTransformKeyIdentity: no transform). Cannot
// fail.
// `coverage` is the scan converter's CoverageRow, `conicalAngles` the
// context's direction table and `colorTransform` its eight effective values.
void fillerStateSetupPaint(FillerState* fs, const SurfacePixels* surface, i32* coverage, PaintDrawState* state, u32 key,
                           const i32* conicalAngles, const f32* colorTransform);

// The span filler of the draw set up in `fs`. Never asked for Clear (drawn as
// Src) or Dst (the back end draws nothing); for them it returns null.
SpanFiller fillerSelectPaint(const FillerTable* table, const SurfacePixels* surface, const FillerState* fs);

// Fills the state for an image draw from the resolved state (whose
// imagePixels, imageFormat, imageMode, imageQuality and drawTransform are
// set): the image sampler and its request (PAD tiling), the steps of the
// image position, and for the multiply and stencil modes the paint as
// fillerStateSetupPaint sets it up, with the colour-space and transform
// placement of each mode. `key` is the context's colour-transform key.
// Cannot fail.
void fillerStateSetupImage(FillerState* fs, const SurfacePixels* surface, i32* coverage, PaintDrawState* state, u32 key,
                           const i32* conicalAngles, const f32* colorTransform);

// The image span filler of the draw set up in `fs`; writes the whole-pixel
// offsets of the translated fillers. Never asked for Clear or Dst.
SpanFiller fillerSelectImage(const FillerTable* table, const SurfacePixels* surface, FillerState* fs);

// 1 when an image draw is an affine whole-pixel translation (within 1/32)
// with unit scale, blend SrcOver, no colour transform, of an image of the
// surface's own format.
i32 imageDrawIsIntegerTranslate(const SurfacePixels* surface, const PaintDrawState* state);

// Row starts: each puts the kind's position at the centre of pixel (x, y),
// y counted from the bottom row. The fillers call them with x = xFirst - 1
// and step once before every pixel.
void fillerLinearStartRow(FillerState* fs, i32 x, i32 y);
void fillerRadialStartRow(FillerState* fs, i32 x, i32 y);
// The radial scale of the focus, centre and radius set in `radial`, once
// per draw.
void fillerRadialSetScale(RadialState* radial);
void fillerConicalStartRow(FillerState* fs, i32 x, i32 y);
void fillerPatternStartRow(FillerState* fs, i32 x, i32 y);
// A pattern coordinate in 16.16, truncated toward zero. Under REPEAT and
// REFLECT tiling (period: the image's size, or twice it) a coordinate far
// enough out that 16.16 would not hold it is first moved by whole periods,
// which shows the same texel; other tilings saturate, which pads on the
// coordinate's own side.
i32 fillerPatternFixed(f32 position, i32 period);

// The image position at the centre of pixel (x, y): 16.16 for an affine
// draw, homogeneous for a projective one.
void fillerImageStartRow(FillerState* fs, i32 x, i32 y);

// The one place that decides on opaque solid rows: a path draw with a colour
// paint, no mask, no clip layers (`layerMode` 0) and blend SRC, or DST_IN
// with a colour of alpha 0 (written as 0). DST_IN with alpha 255 leaves every
// pixel as it is.
SolidRowMode fillerSolidRows(const SurfacePixels* surface, const FillerState* fs, i32 layerMode, SolidRowPaint* paint);

// The box-row writer (box_rows.cpp) that gives the words of `filler` for the
// draw set up in `fs`, or null when there is none: a colour paint blended
// Src or SrcOver on a premultiplied surface, without the mask or clip layers
// (`layerMode` 0), through the filler table's colour filler for that mode.
SpanBoxRow fillerBoxRowFor(const SurfacePixels* surface, const FillerState* fs, SpanFiller filler, i32 layerMode);
// The writer of rows in pieces (a stroked rectangle's rows with the hole)
// for a gradient filler that has a box-row writer, or null.
SpanBoxRingRow fillerBoxRingRowFor(SpanFiller filler);
// The writer of a rectangle's blocks of rows in one call (a gradient
// filler's, which fills the ramp entries of all its rows together), or
// null.
SpanBoxBlocks fillerBoxBlocksFor(SpanFiller filler);
// 1 to write a small linear-gradient box's rows from their cursors, filling
// ramp entries group by group, instead of finding and filling its entries
// first (tests draw both ways); 0 otherwise.
inline i32 gFillerBoxEntriesAheadOff = 0;

// 1 (the default) while a gradient's box rows in pieces on a partial ramp
// table fill the entries they read together before the rows; tests clear
// it to compare with rows that fill each entry as they first read it.
extern i32 gBoxRingEntriesAhead;

// 1 to work out a small linear-gradient box's ramp indexes row by row, four
// at a time, where the processor has AVX2 (tests compare both ways); 0 (the
// default) to start eight rows' cursors together and step eight pixels at a
// time.
extern i32 gBoxLinearRowsIndexes8Off;

// 1 to work out the indexes of a small linear-gradient box's blocks block
// by block and read every word back from the ramp table (tests compare
// both ways); 0 (the default) to work out all the blocks' rows in one go
// and compute each pixel's word when most entries are new to the table.
extern i32 gBoxLinearBlocksOneGoOff;

// 1 to store the entries a small linear-gradient box reads from a table no
// draw has filled as the box is written (tests compare both ways); 0 (the
// default) to leave them pending in the table for the draw that next uses
// it.
extern i32 gBoxLinearPendingOff;

// 1 to store the entries small radial-gradient boxes and ring rows fill,
// and count their other reads, as they are written (tests compare both
// ways); 0 (the default) to leave them pending in a table no draw has
// filled, as gBoxLinearPendingOff does for linear ones.
extern i32 gBoxRadialPendingOff;

// 1 to store the entries the spans of a radial gradient read ahead as each
// span is written (tests compare both ways); 0 (the default) to leave them
// pending in a table no draw has filled, as the radial boxes do.
extern i32 gSpanRadialPendingOff;

// 1 to work out a radial ring's indexes row by row from each row's cursor
// (tests compare both ways); 0 (the default) to work them out eight rows
// side by side where the processor has AVX2.
extern i32 gBoxRingIndexes8Off;

// Stores the entries box rows or radial spans of the draw left pending in
// its partial table (RampTableKey::pending), before rows that read the
// table's marks or words themselves.
inline void fillerRampPendingStore(FillerState* fs) {
  RampTableKey* table = fs->ramp.partial;
  if (table && gradientRampPendingAny(table)) gradientRampPendingStore(table);
}

// The rows of a sweep go to `filler` with the state `fs`, with the solid rows
// fillerSolidRows allows and the box-row writer fillerBoxRowFor gives.
SpanTarget fillerSpanTarget(const SurfacePixels* surface, FillerState* fs, SpanFiller filler, i32 layerMode);

// ---------------------------------------------------------------------------
// Surfaces whose pixels are not premultiplied

// These never come from the filler table. Each premultiplies the
// destination and the paint, blends, and divides the result back through
// the reciprocal tables (exact for opaque words).

// The filler of Src or SrcOver, with or without the mask, for a paint kind
// whose cursor gives four colours at once (a colour, a linear, radial or
// conical gradient), taking the span four pixels at a time; null for the
// other kinds and modes.
SpanFiller fillerUnpremultipliedOfMode(i32 kind, i32 blend, i32 masked);

// Every paint kind, blend mode and mask use, through blendPixel.
void fillerUnpremultipliedGeneric(SurfacePixels* surface, FillerState* fs, i32 y, i32 xFirst, i32 xLast);

// Src and SrcOver without the mask, for a colour and for linear and radial
// gradients, with the blend inlined. Src stores the paint word itself at
// full coverage, so a translucent colour or ramp entry comes back exactly.
extern const SpanFiller fillerUnpremultipliedSrcColor;
extern const SpanFiller fillerUnpremultipliedSrcLinear;
extern const SpanFiller fillerUnpremultipliedSrcRadial;
extern const SpanFiller fillerUnpremultipliedSrcOverColor;
extern const SpanFiller fillerUnpremultipliedSrcOverLinear;
extern const SpanFiller fillerUnpremultipliedSrcOverRadial;

// ---------------------------------------------------------------------------
// REPEAT patterns of the surface's own format under a paint transform of
// unit scale without rotation or shear, Src or SrcOver, no mask and no
// colour transform: texels copied by address instead of sampled (taken
// whole at the truncated position, whatever the pattern quality).
extern const SpanFiller fillerPatternRepeatSrc;
extern const SpanFiller fillerPatternRepeatSrcOver;
extern const SpanFiller fillerUnpremultipliedPatternRepeatSrc;
extern const SpanFiller fillerUnpremultipliedPatternRepeatSrcOver;
// REPEAT patterns of a premultiplied surface's own format under any affine
// paint transform, Src or SrcOver, no mask and no colour transform: the
// sampler's texels read in place, [bilinear][SrcOver].
extern const SpanFiller fillerPatternRepeatRead[2][2];

// ---------------------------------------------------------------------------
// Image draws on surfaces whose pixels are not premultiplied: every blend
// mode and mask use, through blendPixel or blendPixelStencil; the normal
// and multiply ones four pixels at a time through the mode's four-pixel
// blend, chosen once per call.
extern const SpanFiller imageFillerUnpremultipliedNormalAffine;
extern const SpanFiller imageFillerUnpremultipliedNormalProjective;
extern const SpanFiller imageFillerUnpremultipliedMultiply;
extern const SpanFiller imageFillerUnpremultipliedStencil;
// Whole-pixel translations of an image of the surface's own format
// (imageDrawIsIntegerTranslate): texels copied by address, the column and
// row clamped to the image's edge.
extern const SpanFiller imageFillerUnpremultipliedSrcOverTranslated;
extern const SpanFiller imageFillerUnpremultipliedSrcOverTranslatedMasked;
extern const SpanFiller imageFillerUnpremultipliedMultiplyColorTranslated;
