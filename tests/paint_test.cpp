// Paint objects through the API: defaults, colours, every paint parameter,
// the errors of the paint entry points, the references that fill and stroke
// slots and pattern images take, the pool across compaction, and creation
// when memory runs out.
#include <cfloat>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "backend/drawing_surface.h"
#include "objects/namespace_life.h"
#include "objects/vgmatrix.h"
#include "objects/vgpaintstate.h"
#include "backend/primitives.h"
#include "objects/vgcontext.h"
#include "objects/vgimage.h"
#include "objects/vgnamespace.h"
#include "objects/vgpaint.h"
#include "test_support.h"

namespace {

using PaintTest = CurrentContextTest;
using PaintNoContextTest = NoLeakTest;

// Registers a bare record of `kind` with `format` after its header, standing
// in for an object kind that has no creating call yet. The record is an
// empty image record (mask layers are image records of another kind), so
// the namespace frees it with itself.
u32 registerBareObject(u16 kind, i32 format) {
  // Zero-initialised, so the record holds no pixel storage; only the header and format are filled
  // in before the namespace takes it.
  ImageObject* object = memAllocOf<ImageObject>();
  *object = ImageObject{};
  object->header = ObjectHeader{kind, kind, 0, 1};
  object->format = format;
  return namespaceAddObject(ctx(), &object->header);
}

// The colour the fill of a path would be drawn with now.
std::vector<f32> fillColour() {
  // matricesUpdate first, so the derived inverse and scale factors match the path matrix as last
  // set. The state is built without a stroke, and only its four colour values are kept.
  matricesUpdate(ctx());
  MatrixDerived& derived = ctx()->matrixDerived[kMatrixPathUserToSurface];
  DrawTransform transform{ctx()->matrices[kMatrixPathUserToSurface], derived.inverse, derived.scaleFactors,
                          derived.flags, 1};
  PaintDrawState state;
  EXPECT_EQ(paintDrawStatePrepareFill(&state, ctx(), currentSurface(), &transform, 0), 1);
  return {state.color[0], state.color[1], state.color[2], state.color[3]};
}

// A vector parameter of size 0, such as cleared stops, skips the read and gives an empty vector
// that rows compare with {}.
std::vector<f32> readVector(VGPaint p, VGint type) {
  const VGint size = vgGetParameterVectorSize(p, type);
  std::vector<f32> values(static_cast<size_t>(size));
  if (size > 0) vgGetParameterfv(p, type, size, values.data());
  return values;
}

// expected holds a single value for scalar types, which the loop also reads back through the
// integer and float scalar getters.
struct DefaultRow {
  const char* name;
  VGint type;
  std::vector<f32> expected;  // one value for a scalar
};

TEST_F(PaintTest, NewPaintReadsBackTheDefaults) {
  VGPaint p = vgCreatePaint();
  ASSERT_NE(p, VG_INVALID_HANDLE);
  const DefaultRow rows[] = {
      {"type colour", VG_PAINT_TYPE, {static_cast<f32>(VG_PAINT_TYPE_COLOR)}},
      {"opaque black", VG_PAINT_COLOR, {0, 0, 0, 1}},
      {"spread pad", VG_PAINT_COLOR_RAMP_SPREAD_MODE, {static_cast<f32>(VG_COLOR_RAMP_SPREAD_PAD)}},
      {"premultiplied ramps", VG_PAINT_COLOR_RAMP_PREMULTIPLIED, {1}},
      {"no stops", VG_PAINT_COLOR_RAMP_STOPS, {}},
      {"linear gradient", VG_PAINT_LINEAR_GRADIENT, {0, 0, 1, 0}},
      {"radial gradient", VG_PAINT_RADIAL_GRADIENT, {0, 0, 0, 0, 1}},
      {"tiling fill", VG_PAINT_PATTERN_TILING_MODE, {static_cast<f32>(VG_TILE_FILL)}},
      {"conical gradient", VG_PAINT_CONICAL_GRADIENT_BRL, {0, 0, 1, 0, 1}},
      {"linear interpolation",
       VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL,
       {static_cast<f32>(VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL)}},
  };
  for (const DefaultRow& row : rows) {
    EXPECT_EQ(readVector(p, row.type), row.expected) << row.name;
    if (row.expected.size() == 1) {
      EXPECT_EQ(vgGetParameteri(p, row.type), static_cast<VGint>(row.expected[0])) << row.name;
      EXPECT_EQ(vgGetParameterf(p, row.type), row.expected[0]) << row.name;
    }
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
  // The default colour packs as RGBA with only alpha set: opaque black.
  EXPECT_EQ(vgGetColor(p), 0x000000FFu);
  vgDestroyPaint(p);
}

TEST_F(PaintTest, SetColorStoresBytesOverTwoHundredFiftyFiveAndReadsThemBack) {
  VGPaint p = vgCreatePaint();
  // 0x80FF0001 unpacks as R 0x80, G 0xFF, B 0, A 0x01, each byte divided by 255. The loop then
  // checks that packed colours round-trip byte for byte.
  const f32 inv255 = 1.0f / 255.0f;
  vgSetColor(p, 0x80FF0001u);
  EXPECT_EQ(readVector(p, VG_PAINT_COLOR), (std::vector<f32>{128 * inv255, 255 * inv255, 0.0f, 1 * inv255}));
  for (VGuint rgba : {0x80FF0001u, 0x00000000u, 0xFFFFFFFFu, 0x12345678u, 0xFE01807Fu}) {
    vgSetColor(p, rgba);
    EXPECT_EQ(vgGetColor(p), rgba) << std::hex << rgba;
  }
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPaint(p);
}

TEST_F(PaintTest, ColourOutsideZeroToOneReadsBackAsSetAndPacksClamped) {
  VGPaint p = vgCreatePaint();
  // Out-of-range floats are stored as given and clamped only when packed: 2 gives 0xFF, -1 gives
  // 0, 0.5 gives 127.5 rounded to 0x80, and alpha 1 gives 0xFF.
  const VGfloat colour[4] = {2, -1, 0.5f, 1};
  vgSetParameterfv(p, VG_PAINT_COLOR, 4, colour);
  EXPECT_EQ(readVector(p, VG_PAINT_COLOR), (std::vector<f32>{2, -1, 0.5f, 1}));
  EXPECT_EQ(vgGetColor(p), 0xFF0080FFu);
  // NaN and the infinities are replaced when the argument is taken in: NaN becomes 0 and ±infinity
  // becomes ±FLT_MAX.
  const VGfloat odd[4] = {NAN, INFINITY, -INFINITY, 0.25f};
  vgSetParameterfv(p, VG_PAINT_COLOR, 4, odd);
  EXPECT_EQ(readVector(p, VG_PAINT_COLOR), (std::vector<f32>{0, FLT_MAX, -FLT_MAX, 0.25f})) << "sanitised";
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPaint(p);
}

// readBack is the integer the parameter holds afterwards; a refused set leaves the fresh paint's
// default.
struct ScalarRow {
  const char* name;
  VGint type;
  std::function<void(VGPaint)> set;
  VGErrorCode error;
  VGint readBack;
};

TEST_F(PaintTest, ScalarParametersAcceptTheirValuesOnly) {
  // Each row uses a fresh paint, so a refused set reads back the default. A float spread value is
  // floored before it is checked, and a nonzero premultiplied flag reads back as 1.
  const ScalarRow rows[] = {
      {"conical type", VG_PAINT_TYPE, [](VGPaint p) { vgSetParameteri(p, VG_PAINT_TYPE, 0x1B90); }, VG_NO_ERROR,
       0x1B90},
      {"type 0x1B04", VG_PAINT_TYPE, [](VGPaint p) { vgSetParameteri(p, VG_PAINT_TYPE, 0x1B04); },
       VG_ILLEGAL_ARGUMENT_ERROR, VG_PAINT_TYPE_COLOR},
      {"type 0x1B8F", VG_PAINT_TYPE, [](VGPaint p) { vgSetParameteri(p, VG_PAINT_TYPE, 0x1B8F); },
       VG_ILLEGAL_ARGUMENT_ERROR, VG_PAINT_TYPE_COLOR},
      {"spread 7170.9 floors to reflect", VG_PAINT_COLOR_RAMP_SPREAD_MODE,
       [](VGPaint p) { vgSetParameterf(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, 7170.9f); }, VG_NO_ERROR,
       VG_COLOR_RAMP_SPREAD_REFLECT},
      {"spread 0x1C03", VG_PAINT_COLOR_RAMP_SPREAD_MODE,
       [](VGPaint p) { vgSetParameteri(p, VG_PAINT_COLOR_RAMP_SPREAD_MODE, 0x1C03); }, VG_ILLEGAL_ARGUMENT_ERROR,
       VG_COLOR_RAMP_SPREAD_PAD},
      {"tiling reflect", VG_PAINT_PATTERN_TILING_MODE,
       [](VGPaint p) { vgSetParameteri(p, VG_PAINT_PATTERN_TILING_MODE, VG_TILE_REFLECT); }, VG_NO_ERROR,
       VG_TILE_REFLECT},
      {"tiling 0x1D04", VG_PAINT_PATTERN_TILING_MODE,
       [](VGPaint p) { vgSetParameteri(p, VG_PAINT_PATTERN_TILING_MODE, 0x1D04); }, VG_ILLEGAL_ARGUMENT_ERROR,
       VG_TILE_FILL},
      {"premultiplied 0", VG_PAINT_COLOR_RAMP_PREMULTIPLIED,
       [](VGPaint p) { vgSetParameteri(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, 0); }, VG_NO_ERROR, 0},
      {"premultiplied 5 is true", VG_PAINT_COLOR_RAMP_PREMULTIPLIED,
       [](VGPaint p) {
         // Setting 0 first means a 1 read back can only come from the 5, not from the default.
         vgSetParameteri(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, 0);
         vgSetParameteri(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, 5);
       },
       VG_NO_ERROR, 1},
      {"smooth interpolation", VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL,
       [](VGPaint p) {
         // The integer vector setter with count 1 is accepted for a scalar parameter.
         const VGint v = VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL;
         vgSetParameteriv(p, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, 1, &v);
       },
       VG_NO_ERROR, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL},
      {"interpolation 0x1C92", VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL,
       [](VGPaint p) { vgSetParameteri(p, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL, 0x1C92); },
       VG_ILLEGAL_ARGUMENT_ERROR, VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL},
      {"scalar with count 0", VG_PAINT_COLOR_RAMP_PREMULTIPLIED,
       [](VGPaint p) {
         // Count 0 is refused for a scalar, leaving the default 1 in place.
         const VGfloat v = 0;
         vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_PREMULTIPLIED, 0, &v);
       },
       VG_ILLEGAL_ARGUMENT_ERROR, 1},
      {"vector through a scalar setter", VG_PAINT_TYPE, [](VGPaint p) { vgSetParameteri(p, VG_PAINT_COLOR, 1); },
       VG_ILLEGAL_ARGUMENT_ERROR, VG_PAINT_TYPE_COLOR},
      {"path parameter on a paint", VG_PAINT_TYPE, [](VGPaint p) { vgSetParameteri(p, VG_PATH_DATATYPE, 1); },
       VG_ILLEGAL_ARGUMENT_ERROR, VG_PAINT_TYPE_COLOR},
  };
  for (const ScalarRow& row : rows) {
    VGPaint p = vgCreatePaint();
    row.set(p);
    EXPECT_EQ(vgGetError(), row.error) << row.name;
    EXPECT_EQ(vgGetParameteri(p, row.type), row.readBack) << row.name;
    vgDestroyPaint(p);
  }
}

struct VectorRow {
  const char* name;
  VGint type;
  std::vector<f32> set;
  std::vector<f32> readBack;
};

TEST_F(PaintTest, VectorParametersReadBackAsSetInBothForms) {
  // The rows hold degenerate geometry (equal end points, radius 0, negative repeats, stops out of
  // order and range) to show the stored parameter is exactly what was set; drawing adjustments are
  // kept elsewhere, as the next test shows.
  const VectorRow rows[] = {
      {"linear, equal end points", VG_PAINT_LINEAR_GRADIENT, {3, 4, 3, 4}, {3, 4, 3, 4}},
      {"radial with radius 0", VG_PAINT_RADIAL_GRADIENT, {1, 2, 30, 40, 0}, {1, 2, 30, 40, 0}},
      {"conical repeats 20", VG_PAINT_CONICAL_GRADIENT_BRL, {0, 0, 5, 5, 20}, {0, 0, 5, 5, 20}},
      {"conical repeats -3", VG_PAINT_CONICAL_GRADIENT_BRL, {0, 0, 5, 5, -3}, {0, 0, 5, 5, -3}},
      {"two stops", VG_PAINT_COLOR_RAMP_STOPS, {0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f}, {0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f}},
      {"stops out of order and range",
       VG_PAINT_COLOR_RAMP_STOPS,
       {2, 5, -5, 0, 1, -1, 0, 0, 0, 0},
       {2, 5, -5, 0, 1, -1, 0, 0, 0, 0}},
  };
  for (const VectorRow& row : rows) {
    VGPaint p = vgCreatePaint();
    vgSetParameterfv(p, row.type, static_cast<VGint>(row.set.size()), row.set.data());
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    EXPECT_EQ(readVector(p, row.type), row.readBack) << row.name;
    // The integer form truncates each value, so 0.5 becomes 0, and must read back exactly those
    // integers.
    std::vector<VGint> ints(row.set.size());
    for (size_t k = 0; k < ints.size(); ++k) ints[k] = static_cast<VGint>(row.set[k]);
    vgSetParameteriv(p, row.type, static_cast<VGint>(ints.size()), ints.data());
    // Pre-filled with -99 so any element the getter leaves unwritten shows as a mismatch.
    std::vector<VGint> back(ints.size(), -99);
    vgGetParameteriv(p, row.type, static_cast<VGint>(back.size()), back.data());
    EXPECT_EQ(back, ints) << row.name << ": integer form";
    vgDestroyPaint(p);
  }
}

// Stops read back bit for bit as the argument sanitising gives each value
// (NaN of any payload to 0, the infinities to +-FLT_MAX, everything else,
// -0 and subnormals included, unchanged), over random words and the special
// values in every position of a stop.
TEST_F(PaintTest, StopValuesReadBackSanitisedBitForBit) {
  const u32 special[] = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u,
                         0x7F800001u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x00000001u, 0x807FFFFFu, 0x3F800000u};
  // A fixed seed makes every run draw the same words.
  std::mt19937 rng(7150);
  VGPaint p = vgCreatePaint();
  // Sanitised builds run fewer sets to keep the test's time down.
  const int sets = kSanitizedBuild ? 200 : 4000;
  for (int set = 0; set < sets; ++set) {
    // Each set holds one to nine whole stops of five values.
    std::vector<u32> words(5 * (1 + rng() % 9));
    // About one word in four comes from the special list; the rest are random bits.
    for (u32& w : words) w = rng() % 4 == 0 ? special[rng() % std::size(special)] : static_cast<u32>(rng());
    std::vector<VGfloat> values(words.size());
    for (size_t k = 0; k < words.size(); ++k) values[k] = floatFromBits(words[k]);
    vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(values.size()), values.data());
    ASSERT_EQ(vgGetError(), VG_NO_ERROR) << "set " << set;
    const std::vector<f32> back = readVector(p, VG_PAINT_COLOR_RAMP_STOPS);
    ASSERT_EQ(back.size(), values.size()) << "set " << set;
    // Bit patterns are compared, so -0 against 0 and different NaN payloads are told apart.
    for (size_t k = 0; k < values.size(); ++k)
      ASSERT_EQ(floatBits(back[k]), floatBits(floatSanitize(values[k])))
          << "set " << set << ", value " << k << " (word " << std::hex << words[k] << ")";
  }
  vgDestroyPaint(p);
}

TEST_F(PaintTest, StopCountsAndPartialReads) {
  VGPaint p = vgCreatePaint();
  // Two stops of five values each: offset, then red, green, blue, alpha.
  const VGfloat stops[10] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 10, stops);
  EXPECT_EQ(vgGetParameterVectorSize(p, VG_PAINT_COLOR_RAMP_STOPS), 10);
  VGfloat out[10];
  // -7 marks the elements a partial read must leave untouched.
  for (VGfloat& v : out) v = -7;
  // A count of 7 fits only one whole stop, so five values are written.
  vgGetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 7, out);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(out[k], stops[k]) << "first stop, value " << k;
  EXPECT_EQ(out[5], -7) << "an incomplete stop is not written";
  vgGetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 11, out);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << "more than there is";
  // 7 is not a multiple of 5, so the set is refused and the ten stored values stay.
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 7, stops);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << "not whole stops";
  EXPECT_EQ(vgGetParameterVectorSize(p, VG_PAINT_COLOR_RAMP_STOPS), 10);
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 0, nullptr);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetParameterVectorSize(p, VG_PAINT_COLOR_RAMP_STOPS), 0) << "count 0 clears";
  vgSetParameterfv(p, VG_PAINT_COLOR, 3, stops);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << "a colour takes four values";
  vgDestroyPaint(p);
}

TEST_F(PaintTest, DrawingCopiesOfTheGeometry) {
  VGPaint p = vgCreatePaint();
  // The record is read directly to see the adjusted copies kept for drawing beside the stored
  // parameters.
  PaintObject* paint = paintFromHandle(ctx(), p);
  const VGfloat linear[4] = {3, 4, 3, 4};
  // With equal end points, the drawing copy moves the end one unit right of the start, from (3, 4)
  // to (4, 4).
  vgSetParameterfv(p, VG_PAINT_LINEAR_GRADIENT, 4, linear);
  EXPECT_EQ(paint->drawLinearEnd[0], 4.0f) << "one unit to the right of the start";
  EXPECT_EQ(paint->drawLinearEnd[1], 4.0f);
  const VGfloat radial[5] = {0, 0, 10, 0, 5};
  // The focus (10, 0) lies outside radius 5 around (0, 0), so the drawing copy pulls it in along
  // the same direction to 0.99 of the radius, 4.95.
  vgSetParameterfv(p, VG_PAINT_RADIAL_GRADIENT, 5, radial);
  EXPECT_NEAR(paint->drawRadialFocus[0], 4.95f, 0.01f) << "the focus moves to 0.99 r";
  EXPECT_EQ(paint->drawRadialFocus[1], 0.0f);
  EXPECT_LT(paint->drawRadialFocus[0], 5.0f) << "and stays inside the circle";
  // A zero radius draws as 0.01, with the focus moved onto the centre (1, 2).
  const VGfloat pointCircle[5] = {1, 2, 10, 0, 0};
  vgSetParameterfv(p, VG_PAINT_RADIAL_GRADIENT, 5, pointCircle);
  EXPECT_EQ(paint->drawRadialFocus[0], 1.0f);
  EXPECT_EQ(paint->drawRadialFocus[1], 2.0f);
  EXPECT_EQ(paint->drawRadialRadius, 0.01f);
  // For drawing, repeats are capped at 16 and floored at 0, and 2.5 passes unchanged; a
  // zero-length direction draws with end x at 1.
  for (const auto& [repeats, drawn] : {std::pair{20.0f, 16.0f}, std::pair{-3.0f, 0.0f}, std::pair{2.5f, 2.5f}}) {
    const VGfloat conical[5] = {0, 0, 0, 0, repeats};
    vgSetParameterfv(p, VG_PAINT_CONICAL_GRADIENT_BRL, 5, conical);
    EXPECT_EQ(paint->drawConicalRepeats, drawn) << repeats;
    EXPECT_EQ(paint->drawConicalEnd[0], 1.0f) << "degenerate direction";
  }
  vgDestroyPaint(p);
}

struct ErrorRow {
  const char* name;
  std::function<void()> call;
  VGErrorCode error;
};

TEST_F(PaintTest, EntryPointErrors) {
  // The stroke slot keeps the destroyed paint's record, so its handle
  // number cannot be handed out again while the rows run.
  VGPaint dead = vgCreatePaint();
  vgSetPaint(dead, VG_STROKE_PATH);
  vgDestroyPaint(dead);
  VGPaint live = vgCreatePaint();
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  // A bare mask-layer record gives a live handle of the wrong kind.
  const u32 maskLayer = registerBareObject(kObjectMaskLayer, VG_A_8);
  ASSERT_NE(maskLayer, 0u);
  // The rows run in order on one context. The mode-7 row has both a bad handle and an illegal
  // mode, and the handle error is the one expected. Modes 0 and 4 lie outside the fill and stroke
  // bits. The last row also drops the stroke slot's hold on the destroyed paint.
  const ErrorRow rows[] = {
      {"destroy a destroyed paint", [&] { vgDestroyPaint(dead); }, VG_BAD_HANDLE_ERROR},
      {"set a destroyed paint", [&] { vgSetPaint(dead, VG_FILL_PATH); }, VG_BAD_HANDLE_ERROR},
      {"colour of a destroyed paint", [&] { vgSetColor(dead, 0); }, VG_BAD_HANDLE_ERROR},
      {"read colour of a destroyed paint", [&] { EXPECT_EQ(vgGetColor(dead), 0xFFu); }, VG_BAD_HANDLE_ERROR},
      {"pattern of a destroyed paint", [&] { vgPaintPattern(dead, 0); }, VG_BAD_HANDLE_ERROR},
      {"parameter of a destroyed paint", [&] { vgSetParameteri(dead, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR); },
       VG_BAD_HANDLE_ERROR},
      {"path as paint", [&] { vgSetPaint(path, VG_FILL_PATH); }, VG_BAD_HANDLE_ERROR},
      {"bad handle is reported before bad modes", [&] { vgSetPaint(path, 7); }, VG_BAD_HANDLE_ERROR},
      {"mask layer as pattern", [&] { vgPaintPattern(live, maskLayer); }, VG_BAD_HANDLE_ERROR},
      {"path as pattern", [&] { vgPaintPattern(live, path); }, VG_BAD_HANDLE_ERROR},
      {"paint modes 0", [&] { vgSetPaint(live, 0); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"paint modes 4", [&] { vgSetPaint(live, 4); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"paint modes 0 with the default", [&] { vgSetPaint(VG_INVALID_HANDLE, 0); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"get paint mode 3", [&] { EXPECT_EQ(vgGetPaint(static_cast<VGPaintMode>(3)), VG_INVALID_HANDLE); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"mask layer parameters", [&] { vgGetParameteri(maskLayer, VG_PAINT_TYPE); }, VG_BAD_HANDLE_ERROR},
      {"pattern 0 clears", [&] { vgPaintPattern(live, VG_INVALID_HANDLE); }, VG_NO_ERROR},
      {"default paint for both", [&] { vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH); }, VG_NO_ERROR},
  };
  // vgGetError returns and resets the error, so each row sees only its own call's error.
  for (const ErrorRow& row : rows) {
    row.call();
    EXPECT_EQ(vgGetError(), row.error) << row.name;
  }
  EXPECT_EQ(vgGetPaint(VG_FILL_PATH), VG_INVALID_HANDLE) << "nothing was set by a refused call";
  vgDestroyPaint(live);
  vgDestroyPath(path);
}

TEST_F(PaintNoContextTest, WithoutACurrentContextNothingHappens) {
  // With no current context, creation yields no handle, vgGetColor gives opaque black, and the
  // error reads as no-context.
  EXPECT_EQ(vgCreatePaint(), VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetColor(1), 0xFFu) << "opaque black";
  EXPECT_EQ(vgGetPaint(VG_FILL_PATH), VG_INVALID_HANDLE);
  vgSetPaint(1, VG_FILL_PATH);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

TEST_F(PaintTest, FillPaintHandleZeroDrawsWithTheDefaultPaint) {
  // The context owns a default paint registered in its namespace; handle 0 in a slot draws with
  // it, opaque black.
  EXPECT_NE(ctx()->defaultPaint, 0u);
  EXPECT_EQ(contextHandleType(ctx(), ctx()->defaultPaint), kObjectPaint);
  EXPECT_EQ(fillColour(), (std::vector<f32>{0, 0, 0, 1}));
  VGPaint p = vgCreatePaint();
  // Red at alpha 0x80; the state colour is straight, not premultiplied, so red reads 1.
  vgSetColor(p, 0xFF000080u);
  vgSetPaint(p, VG_FILL_PATH);
  EXPECT_EQ(vgGetPaint(VG_FILL_PATH), p);
  EXPECT_EQ(vgGetPaint(VG_STROKE_PATH), VG_INVALID_HANDLE);
  EXPECT_FLOAT_EQ(fillColour()[0], 1.0f);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  EXPECT_EQ(fillColour(), (std::vector<f32>{0, 0, 0, 1}));
  vgDestroyPaint(p);
}

TEST_F(PaintTest, SlotsCountReferencesOncePerSlot) {
  VGPaint p = vgCreatePaint();
  PaintObject* paint = paintFromHandle(ctx(), p);
  // Creation gives one reference, the handle's own; each slot holding the paint adds one, and
  // setting it again in the same slot adds none.
  EXPECT_EQ(paint->header.refCount, 1);
  vgSetPaint(p, VG_FILL_PATH);
  EXPECT_EQ(paint->header.refCount, 2);
  vgSetPaint(p, VG_FILL_PATH);
  EXPECT_EQ(paint->header.refCount, 2) << "the same paint again for the same mode";
  vgSetPaint(p, VG_FILL_PATH | VG_STROKE_PATH);
  EXPECT_EQ(paint->header.refCount, 3) << "one more for the stroke slot";
  vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
  EXPECT_EQ(paint->header.refCount, 2);
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  EXPECT_EQ(paint->header.refCount, 1);
  vgDestroyPaint(p);
}

TEST_F(PaintTest, DestroyedFillPaintKeepsFillingUntilReplaced) {
  VGPaint p = vgCreatePaint();
  vgSetColor(p, 0x00FF00FFu);
  vgSetPaint(p, VG_FILL_PATH);
  vgDestroyPaint(p);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // The handle is refused as soon as the paint is destroyed: vgGetColor returns opaque black with
  // a bad-handle error.
  EXPECT_EQ(vgGetColor(p), 0xFFu);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << "the handle died at once";
  EXPECT_EQ(vgGetPaint(VG_FILL_PATH), p) << "the slot keeps the handle";
  EXPECT_EQ(fillColour(), (std::vector<f32>{0, 1, 0, 1})) << "and the paint still fills";

  ObjectNamespace* ns = ctx()->objectNamespace;
  // The pool's free count is read now so the release can be seen as exactly one more.
  const u32 freeSlots = ns->paintPool.freeSlots.count;
  // Dropping the slot's reference, the last one, returns both the record and its handle.
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  EXPECT_EQ(ns->paintPool.freeSlots.count, freeSlots + 1) << "the record went back to the pool";
  EXPECT_EQ(namespaceLookup(ctx(), p), nullptr) << "with its handle slot";
  EXPECT_EQ(fillColour(), (std::vector<f32>{0, 0, 0, 1}));
}

TEST_F(PaintTest, ReplacingADestroyedPaintFreesIt) {
  VGPaint a = vgCreatePaint();
  VGPaint b = vgCreatePaint();
  vgSetPaint(a, VG_STROKE_PATH);
  vgDestroyPaint(a);
  // Setting b replaces the last reference to a's record, which frees it.
  vgSetPaint(b, VG_STROKE_PATH);
  EXPECT_EQ(namespaceLookup(ctx(), a), nullptr);
  EXPECT_EQ(vgGetPaint(VG_STROKE_PATH), b);
  vgDestroyPaint(b);
  vgSetPaint(VG_INVALID_HANDLE, VG_STROKE_PATH);
}

// The slots of a context that goes away are given back: with a namespace
// that outlives the context, its paints must not stay allocated.
TEST_F(PaintNoContextTest, DestroyingAContextReleasesItsSlotPaints) {
  ZNContext* keeper = vgPrivContextCreateZN(nullptr);
  // Created with the keeper as argument, the two contexts share one namespace that stays after the
  // user context is gone.
  ZNContext* user = vgPrivContextCreateZN(keeper);
  ZNSurface* surface = vgPrivSurfaceCreateZN(8, 8, VG_FALSE, VG_FALSE, VG_FALSE);
  ASSERT_TRUE(keeper && user && surface);
  ASSERT_EQ(vgPrivMakeCurrentZN(user, surface), VG_TRUE);
  Context* userContext = reinterpret_cast<Context*>(user);
  const u32 userDefault = userContext->defaultPaint;
  VGPaint fill = vgCreatePaint();
  VGPaint stroke = vgCreatePaint();
  vgSetPaint(fill, VG_FILL_PATH);
  vgSetPaint(stroke, VG_STROKE_PATH);
  vgDestroyPaint(fill);
  vgDestroyPaint(stroke);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  ObjectNamespace* ns = userContext->objectNamespace;
  const u32 freeSlots = ns->paintPool.freeSlots.count;

  // The user context is made not current before it is destroyed.
  ASSERT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  vgPrivContextDestroyZN(user);
  // Both slot paints were held only by the slots, so both records return to the shared pool.
  EXPECT_EQ(ns->paintPool.freeSlots.count, freeSlots + 2) << "both slot paints went back to the pool";
  Context* keeperContext = reinterpret_cast<Context*>(keeper);
  EXPECT_EQ(namespaceLookup(keeperContext, fill), nullptr);
  EXPECT_EQ(namespaceLookup(keeperContext, stroke), nullptr);
  EXPECT_EQ(namespaceLookup(keeperContext, userDefault), nullptr) << "the default paint went with its context";
  EXPECT_NE(namespaceLookup(keeperContext, keeperContext->defaultPaint), nullptr);
  vgPrivContextDestroyZN(keeper);
  vgPrivSurfaceDestroyZN(surface);
}

// A context may choose another context's default paint; when that context
// goes, the slot falls back to the chooser's own default paint.
TEST_F(PaintNoContextTest, AnotherContextsDefaultPaintDoesNotOutliveIt) {
  ZNContext* first = vgPrivContextCreateZN(nullptr);
  ZNContext* second = vgPrivContextCreateZN(first);
  ZNSurface* surface = vgPrivSurfaceCreateZN(8, 8, VG_FALSE, VG_FALSE, VG_FALSE);
  ASSERT_TRUE(first && second && surface);
  ASSERT_EQ(vgPrivMakeCurrentZN(second, surface), VG_TRUE);
  const u32 borrowed = reinterpret_cast<Context*>(first)->defaultPaint;
  vgSetPaint(borrowed, VG_FILL_PATH);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetPaint(VG_FILL_PATH), borrowed);
  // Destroying first takes its default paint with it, and second's fill slot falls back to handle
  // 0.
  vgPrivContextDestroyZN(first);
  EXPECT_EQ(vgGetPaint(VG_FILL_PATH), VG_INVALID_HANDLE);
  EXPECT_EQ(fillColour(), (std::vector<f32>{0, 0, 0, 1}));
  ASSERT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  vgPrivContextDestroyZN(second);
  vgPrivSurfaceDestroyZN(surface);
}

TEST_F(PaintTest, PoolAddsABlockEveryThirtyTwoAndReusesTheLowestSlotAfterASort) {
  ObjectNamespace* ns = ctx()->objectNamespace;
  std::vector<VGPaint> paints;
  // Records come in blocks of 32; 32 paints fill the first block.
  for (int i = 0; i < 32; ++i) paints.push_back(vgCreatePaint());
  EXPECT_EQ(ns->paintPool.blocks.count, 1u);
  paints.push_back(vgCreatePaint());
  EXPECT_EQ(ns->paintPool.blocks.count, 2u) << "the 33rd paint needs a second block";
  PaintObject* third = paintFromHandle(ctx(), paints[3]);
  PaintObject* tenth = paintFromHandle(ctx(), paints[10]);
  vgDestroyPaint(paints[3]);
  vgDestroyPaint(paints[20]);
  vgDestroyPaint(paints[10]);
  // Sorting the free list puts the lowest free slots first, so records 3 and 10 are reused before
  // 20.
  paintPoolSortFreeList(&ns->paintPool);
  VGPaint a = vgCreatePaint();
  VGPaint b = vgCreatePaint();
  EXPECT_EQ(paintFromHandle(ctx(), a), third) << "lowest slot first";
  EXPECT_EQ(paintFromHandle(ctx(), b), tenth);
  // A reused record reads back the default colour, not the old paint's.
  EXPECT_EQ(vgGetColor(a), 0x000000FFu) << "a reused record starts afresh";
  for (VGPaint p : paints) vgDestroyPaint(p);
  // Clears any error from destroying handles that are already destroyed, so the two destroys that
  // follow start clean.
  vgGetError();
  vgDestroyPaint(a);
  vgDestroyPaint(b);
}

TEST_F(PaintTest, HandlesAndSlotsSurviveCompaction) {
  ObjectNamespace* ns = ctx()->objectNamespace;
  std::vector<VGPaint> paints;
  for (u32 i = 0; i < 64; ++i) {
    paints.push_back(vgCreatePaint());
    // Red carries the index and alpha is 0xFF, so a moved record can still be identified by its
    // colour.
    vgSetColor(paints.back(), 0x01000000u * i | 0xFFu);
  }
  // Holes at the front, survivors at the back: compaction must move them.
  std::vector<u32> survivors;
  for (u32 i = 0; i < 64; ++i) {
    if (i < 40) {
      vgDestroyPaint(paints[i]);
    } else {
      survivors.push_back(i);
    }
  }
  // Paint 63 loses its handle but stays held by the fill slot, so the check after compaction shows
  // the slot following a moved record.
  const u32 heldIndex = 63;
  vgSetPaint(paints[heldIndex], VG_FILL_PATH);
  vgDestroyPaint(paints[heldIndex]);  // kept alive by the fill slot only
  survivors.pop_back();
  const PaintObject* before = paintFromHandle(ctx(), paints[50]);

  // Enough creations and destructions for the periodic compaction to run.
  for (int i = 0; i < 3300; ++i) vgDestroyPaint(vgCreatePaint());
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);

  EXPECT_EQ(ns->paintPool.blocks.count, 1u) << "the emptied second block is gone";
  EXPECT_NE(paintFromHandle(ctx(), paints[50]), before) << "the record moved";
  for (u32 i : survivors) {
    EXPECT_EQ(contextHandleType(ctx(), paints[i]), kObjectPaint) << i;
    EXPECT_EQ(vgGetColor(paints[i]), 0x01000000u * i | 0xFFu) << i;
  }
  EXPECT_EQ(vgGetPaint(VG_FILL_PATH), paints[heldIndex]);
  // The held paint's red is 63/255, so the fill still draws from the moved record.
  EXPECT_FLOAT_EQ(fillColour()[0], static_cast<f32>(heldIndex) / 255.0f) << "the slot follows its paint";
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  for (u32 i : survivors) vgDestroyPaint(paints[i]);
}

TEST_F(PaintTest, RecoveryCompactionDropsRampsAndKeepsStops) {
  VGPaint p = vgCreatePaint();
  std::vector<VGfloat> stops;
  // Three opaque white stops at offsets 0, 0.5 and 1.
  for (int s = 0; s < 3; ++s) stops.insert(stops.end(), {s * 0.5f, 1, 1, 1, 1});
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 15, stops.data());
  vgSetParameteri(p, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
  vgSetPaint(p, VG_FILL_PATH);
  // Preparing a fill builds the gradient ramps, which the assertions then expect to exist.
  fillColour();
  PaintObject* paint = paintFromHandle(ctx(), p);
  ASSERT_EQ(paint->ramps.valid, 1);
  ASSERT_NE(paint->ramps.normal.pixels, nullptr);
  // Periodic compaction leaves the ramps alone; recovery compaction frees them but keeps the
  // stops.
  contextCompact(ctx(), kCompactPeriodic);
  EXPECT_EQ(paint->ramps.valid, 1) << "the periodic trim keeps the ramps";
  contextCompact(ctx(), kCompactRecovery);
  EXPECT_EQ(paint->ramps.valid, 0);
  EXPECT_EQ(paint->ramps.normal.pixels, nullptr);
  EXPECT_EQ(vgGetParameterVectorSize(p, VG_PAINT_COLOR_RAMP_STOPS), 15) << "the stops stay";
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  vgDestroyPaint(p);
}

struct CreateFailureRow {
  const char* name;
  int existing;  // paints created before the one that fails
};

TEST_F(PaintTest, CreateFailsFromEveryAllocationOnAndLeavesNothing) {
  const CreateFailureRow rows[] = {
      {"first paint: first block", 0},
      {"33rd paint: second block and a longer block list", 32},
      {"handle table full: it must grow", 62},
  };
  for (const CreateFailureRow& row : rows) {
    std::vector<VGPaint> paints;
    for (int i = 0; i < row.existing; ++i) paints.push_back(vgCreatePaint());
    int failures = 0;
    // Tries each n in turn, letting failures start at later and later allocations, until a
    // creation succeeds. Every failed attempt must report out-of-memory and leave no more live
    // blocks than before; 20 bounds the search.
    for (long n = 0; n < 20; ++n) {
      const long blocks = memLiveBlocks();
      memFailAfter(n, -1);
      VGPaint p = vgCreatePaint();
      memFailNever();
      if (p != VG_INVALID_HANDLE) {
        EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
        paints.push_back(p);
        break;
      }
      ++failures;
      EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR) << row.name << ", allocation " << n;
      EXPECT_LE(memLiveBlocks(), blocks) << row.name << ", allocation " << n;
    }
    // At least one failure shows this row's creation really allocated.
    EXPECT_GE(failures, 1) << row.name;
    for (VGPaint p : paints) vgDestroyPaint(p);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
}

TEST_F(PaintTest, StopsThatCannotBeStoredKeepThePreviousOnes) {
  VGPaint p = vgCreatePaint();
  const VGfloat two[10] = {0, 1, 0, 0, 1, 1, 0, 0, 1, 1};
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, 10, two);
  std::vector<VGfloat> many;
  // 40 stops of five values make 200 values, more than the ten stored, so storing them needs an
  // allocation that memFailAfter(0, -1) refuses.
  for (int s = 0; s < 40; ++s) many.insert(many.end(), {s / 39.0f, 0, 1, 0, 1});
  memFailAfter(0, -1);
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(many.size()), many.data());
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
  // The failed set leaves the two earlier stops intact.
  EXPECT_EQ(readVector(p, VG_PAINT_COLOR_RAMP_STOPS), std::vector<f32>(two, two + 10));
  vgSetParameterfv(p, VG_PAINT_COLOR_RAMP_STOPS, static_cast<VGint>(many.size()), many.data());
  EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "and works once memory is there";
  EXPECT_EQ(vgGetParameterVectorSize(p, VG_PAINT_COLOR_RAMP_STOPS), 200);
  vgDestroyPaint(p);
}

// The counts of the image records: a pattern holds its image with one
// retain, which on a root image adds two (the image and its root are one
// record).
TEST_F(PaintTest, PatternHoldsOneImageReference) {
  const u32 image = vgCreateImage(VG_sRGBA_8888, 2, 2, VG_IMAGE_QUALITY_BETTER);
  const u32 other = vgCreateImage(VG_sRGBX_8888, 2, 2, VG_IMAGE_QUALITY_BETTER);
  ObjectHeader* imageRecord = namespaceLookup(ctx(), image);
  ObjectHeader* otherRecord = namespaceLookup(ctx(), other);
  // Each image starts with one reference, its handle's.
  EXPECT_EQ(imageRecord->refCount, 1);
  EXPECT_EQ(otherRecord->refCount, 1);
  VGPaint p = vgCreatePaint();
  vgPaintPattern(p, image);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  const i32 held = imageRecord->refCount;
  EXPECT_EQ(held, 3);
  // Setting the same image again adds no reference.
  vgPaintPattern(p, image);
  EXPECT_EQ(imageRecord->refCount, held) << "the same pattern again";
  vgPaintPattern(p, other);
  // Switching patterns returns the old image to its handle's single reference and gives the new
  // one the same hold.
  EXPECT_EQ(imageRecord->refCount, 1);
  EXPECT_EQ(otherRecord->refCount, held);
  vgSetPaint(p, VG_FILL_PATH);
  vgDestroyPaint(p);
  EXPECT_EQ(otherRecord->refCount, held) << "the fill slot keeps the paint and its pattern";
  vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
  EXPECT_EQ(otherRecord->refCount, 1) << "the last paint reference gives the image back";
}

}  // namespace
