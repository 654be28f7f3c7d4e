// The context parameters through vgSet*, vgGet* and vgGetVectorSize, and the
// derived state (stroke reach, dash array, effective colour transform,
// scissor dirty mark) that their setters keep in step.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "objects/vgcontext.h"
#include "test_support.h"
#include "utils/hash.h"

namespace {

using ContextParamsTest = CurrentContextTest;
using ContextParamsNoContextTest = NoLeakTest;

// Drives the context parameter entry points from tables. Each row replaces the current context
// through freshContext, runs its calls, then checks the error from vgGetError and the values read
// back through vgGeti, vgGetf, vgGetfv, vgGetiv and vgGetVectorSize. A refused call is judged by
// comparing two snapshots of every parameter in allParams, one taken before it and one after.
// Derived fields that the API cannot show (stroke reach, dash array in effect, effective colour
// transform with its key and flags, scissorDirty) are read straight from the Context that ctx
// returns. CoverEveryParameter requires the tables to hold an accepted set for every writable
// parameter.
constexpr VGfloat kNaN = std::numeric_limits<VGfloat>::quiet_NaN();
// These are the other inputs that sets sanitise: floats keep FLT_MAX and -FLT_MAX, and integer
// forms saturate to INT32_MAX and INT32_MIN, as the rows below expect.
constexpr VGfloat kInf = std::numeric_limits<VGfloat>::infinity();

// Casts a raw integer to VGParamType so that rows can pass values no enumerant names, such as the
// unused and out-of-range types in the refusal rows.
VGParamType param(VGint value) { return static_cast<VGParamType>(value); }

// The context the tests inspect directly, read after their calls, so it is the one freshContext
// last created.
Context* ctx() { return registryGet()->currentContext; }

// Replaces the fixture's context with a new one, so that a row starts from
// the defaults.
void freshContext() {
  // Destroying first drops whatever an earlier row stored, so each row's expected values can be
  // written against the defaults in allParams.
  vgDestroyContextZN();
  ASSERT_EQ(vgInitContextZN(16, 16, VG_FALSE, VG_FALSE), VG_TRUE);
}

// ---------------------------------------------------------------------------
// Every parameter with its default, as vgGetfv and vgGetiv report it.

struct ParamDefault {
  // Used only in failure traces and messages.
  const char* name;
  VGParamType type;
  // The values vgGetfv reports; its length is also the expected vgGetVectorSize, so the two empty
  // lists mark the vectors that start empty.
  std::vector<VGfloat> f;
  // The values vgGetiv reports; they differ from f where a float has no exact integer, e.g.
  // FLT_MAX reads as 0x7FFFFFFF.
  std::vector<VGint> i;
  // Marks parameters whose every set is ignored; ReadOnlySetsAreIgnored expects twelve such rows.
  bool readOnly = false;
};

// Built once on first use and returned by reference; the order of its rows fixes the order of
// elements in snapshot. Where the integer form is 0x7FFFFFFF, the float form is 2147483648 because
// a float cannot hold 2^31 - 1 and rounds up.
const std::vector<ParamDefault>& allParams() {
  static const std::vector<ParamDefault> rows = {
      {"MATRIX_MODE", VG_MATRIX_MODE, {0x1400}, {0x1400}},
      {"FILL_RULE", VG_FILL_RULE, {0x1900}, {0x1900}},
      {"IMAGE_QUALITY", VG_IMAGE_QUALITY, {2}, {2}},
      {"RENDERING_QUALITY", VG_RENDERING_QUALITY, {0x1202}, {0x1202}},
      {"BLEND_MODE", VG_BLEND_MODE, {0x2001}, {0x2001}},
      {"IMAGE_MODE", VG_IMAGE_MODE, {0x1F00}, {0x1F00}},
      {"SCISSOR_RECTS", VG_SCISSOR_RECTS, {}, {}},
      {"STROKE_LINE_WIDTH", VG_STROKE_LINE_WIDTH, {1.0f}, {1}},
      {"STROKE_CAP_STYLE", VG_STROKE_CAP_STYLE, {0x1700}, {0x1700}},
      {"STROKE_JOIN_STYLE", VG_STROKE_JOIN_STYLE, {0x1800}, {0x1800}},
      {"STROKE_MITER_LIMIT", VG_STROKE_MITER_LIMIT, {4.0f}, {4}},
      {"STROKE_DASH_PATTERN", VG_STROKE_DASH_PATTERN, {}, {}},
      {"STROKE_DASH_PHASE", VG_STROKE_DASH_PHASE, {0.0f}, {0}},
      {"STROKE_DASH_PHASE_RESET", VG_STROKE_DASH_PHASE_RESET, {0}, {0}},
      {"TILE_FILL_COLOR", VG_TILE_FILL_COLOR, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"CLEAR_COLOR", VG_CLEAR_COLOR, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"GLYPH_ORIGIN", VG_GLYPH_ORIGIN, {0, 0}, {0, 0}},
      {"MASKING", VG_MASKING, {0}, {0}},
      {"SCISSORING", VG_SCISSORING, {0}, {0}},
      {"PIXEL_LAYOUT", VG_PIXEL_LAYOUT, {0x1300}, {0x1300}},
      {"SCREEN_LAYOUT", VG_SCREEN_LAYOUT, {0x1300}, {0x1300}, true},
      {"FILTER_FORMAT_LINEAR", VG_FILTER_FORMAT_LINEAR, {0}, {0}},
      {"FILTER_FORMAT_PREMULTIPLIED", VG_FILTER_FORMAT_PREMULTIPLIED, {0}, {0}},
      {"FILTER_CHANNEL_MASK", VG_FILTER_CHANNEL_MASK, {15}, {15}},
      {"MAX_SCISSOR_RECTS", VG_MAX_SCISSOR_RECTS, {2147483648.0f}, {0x7FFFFFFF}, true},
      {"MAX_DASH_COUNT", VG_MAX_DASH_COUNT, {2147483648.0f}, {0x7FFFFFFF}, true},
      {"MAX_KERNEL_SIZE", VG_MAX_KERNEL_SIZE, {255}, {255}, true},
      {"MAX_SEPARABLE_KERNEL_SIZE", VG_MAX_SEPARABLE_KERNEL_SIZE, {255}, {255}, true},
      {"MAX_COLOR_RAMP_STOPS", VG_MAX_COLOR_RAMP_STOPS, {2147483648.0f}, {0x7FFFFFFF}, true},
      {"MAX_IMAGE_WIDTH", VG_MAX_IMAGE_WIDTH, {23170}, {23170}, true},
      {"MAX_IMAGE_HEIGHT", VG_MAX_IMAGE_HEIGHT, {23170}, {23170}, true},
      // 536848900 and 2147395600 are not floats: they read as the nearest.
      {"MAX_IMAGE_PIXELS", VG_MAX_IMAGE_PIXELS, {536848896.0f}, {536848900}, true},
      {"MAX_IMAGE_BYTES", VG_MAX_IMAGE_BYTES, {2147395584.0f}, {2147395600}, true},
      {"MAX_FLOAT", VG_MAX_FLOAT, {FLT_MAX}, {0x7FFFFFFF}, true},
      {"MAX_GAUSSIAN_STD_DEVIATION", VG_MAX_GAUSSIAN_STD_DEVIATION, {128}, {128}, true},
      {"COLOR_TRANSFORM", VG_COLOR_TRANSFORM, {0}, {0}},
      {"COLOR_TRANSFORM_VALUES", VG_COLOR_TRANSFORM_VALUES, {1, 1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}},
      {"STROKE_BLEND_MODE_BRL", VG_STROKE_BLEND_MODE_BRL, {0x2001}, {0x2001}},
      {"FILL_BLEND_MODE_BRL", VG_FILL_BLEND_MODE_BRL, {0x2001}, {0x2001}},
      {"STROKE_START_CAP_STYLE_BRL", VG_STROKE_START_CAP_STYLE_BRL, {0x1700}, {0x1700}},
      {"STROKE_END_CAP_STYLE_BRL", VG_STROKE_END_CAP_STYLE_BRL, {0x1700}, {0x1700}},
      {"CLIP_FILL_RULE_BRL", VG_CLIP_FILL_RULE_BRL, {0x1900}, {0x1900}},
      {"CLIPPING_BRL", VG_CLIPPING_BRL, {0}, {0}},
  };
  return rows;
}

// The six parameters whose values are arrays; vgGetf and vgGeti refuse these, so callers skip the
// scalar getters for them.
bool isVectorParam(VGParamType type) {
  return type == VG_SCISSOR_RECTS || type == VG_STROKE_DASH_PATTERN || type == VG_TILE_FILL_COLOR ||
         type == VG_CLEAR_COLOR || type == VG_GLYPH_ORIGIN || type == VG_COLOR_TRANSFORM_VALUES;
}

// What the getters report for one parameter: its vector size and its
// values in both forms.
struct ParamReading {
  // 0 for an empty vector; f and i then stay empty because no get is made.
  VGint size = 0;
  std::vector<VGfloat> f;
  std::vector<VGint> i;
  bool operator==(const ParamReading&) const = default;
};

// Reads one parameter in both forms at the size vgGetVectorSize reports, so a vector yields its
// current length and a scalar one element.
ParamReading readParam(VGParamType type) {
  ParamReading r;
  r.size = vgGetVectorSize(type);
  // A get with count 0 is refused with an error (the count 0 row of vectorGetCases), so empty
  // vectors are not read and a reading leaves no error behind.
  if (r.size > 0) {
    // Prefilling with -7 makes any element the getter leaves unwritten show up as a mismatch.
    r.f.assign(r.size, -7.0f);
    r.i.assign(r.size, -7);
    vgGetfv(type, r.size, r.f.data());
    vgGetiv(type, r.size, r.i.data());
  }
  return r;
}

// Every parameter as the getters report it; comparing two snapshots shows
// that a refused or ignored call changed nothing.
std::vector<ParamReading> snapshot() {
  // One reading per row of allParams, in table order, so two snapshots compare element by element
  // through the defaulted operator== of ParamReading.
  std::vector<ParamReading> all;
  for (const ParamDefault& p : allParams()) all.push_back(readParam(p.type));
  return all;
}

// Checks allParams against the fixture's new context: vector size, then the scalar getters for
// non-vectors, then both array getters, with no error raised along the way.
TEST_F(ContextParamsTest, EveryDefaultReadsBack) {
  for (const ParamDefault& p : allParams()) {
    SCOPED_TRACE(p.name);
    // The float list's length is the expected size: 1 for a scalar, 0 for an empty vector, and 4,
    // 2 or 8 for the fixed-length ones.
    const VGint size = static_cast<VGint>(p.f.size());
    EXPECT_EQ(vgGetVectorSize(p.type), size);
    // p.f[0] would be out of range for the empty vectors, and the scalar getters refuse every
    // vector anyway.
    if (!isVectorParam(p.type)) {
      EXPECT_EQ(vgGetf(p.type), p.f[0]);
      EXPECT_EQ(vgGeti(p.type), p.i[0]);
    }
    if (size > 0) {
      std::vector<VGfloat> f(size, -7.0f);
      std::vector<VGint> i(size, -7);
      vgGetfv(p.type, size, f.data());
      vgGetiv(p.type, size, i.data());
      EXPECT_EQ(f, p.f);
      EXPECT_EQ(i, p.i);
    }
  }
  // Checked once at the end; a get refused anywhere in the loop would leave an error for this to
  // catch.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Defaults of the derived fields: half width 0.5 from width 1, reach 0.5 × the miter limit 4 = 2
// and its square 4, an empty dash array with total 0, and the identity transform with both flags
// set.
TEST_F(ContextParamsTest, DefaultDerivedValues) {
  const Context* c = ctx();
  EXPECT_EQ(c->strokeHalfWidth, 0.5f);
  EXPECT_EQ(c->strokeMiterReach, 2.0f);
  EXPECT_EQ(c->strokeMiterReachSq, 4.0f);
  EXPECT_EQ(c->dashPattern.count, 0u);
  EXPECT_EQ(c->dashTotal, 0.0f);
  const f32 identity[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c->effectiveColorTransform, identity, sizeof identity), 0);
  // The identity's key; IdentityKeyIsNotUnique shows that colorTransformHash gives this value for
  // the identity values.
  EXPECT_EQ(c->colorTransformKey, 0xE0000000u);
  EXPECT_EQ(c->colorTransformIsUnit, 1);
  EXPECT_EQ(c->colorTransformNone, 1);
}

// ---------------------------------------------------------------------------
// Scalar parameters: one value set through one of the four set functions.

enum class Form { kSeti, kSetf, kSetiv, kSetfv };

// One row of scalarCases: a single value passed to one set form, the error expected from it, and
// what vgGeti and vgGetf then read.
struct ScalarCase {
  const char* name;
  VGParamType type;
  Form form;
  double value;  // passed as VGint to the integer forms, as VGfloat to the float forms
  VGErrorCode error;
  VGint expectI;    // vgGeti afterwards (the default when refused)
  VGfloat expectF;  // vgGetf afterwards
};

// Sends the row's value through the form it names; vgSetiv and vgSetfv get a one-element array
// holding the value vgSeti and vgSetf would take.
void applyScalar(const ScalarCase& row) {
  // Only the integer forms' values are integers: a float form's value may
  // be NaN or beyond the 32-bit range, which no cast may see.
  const bool integer = row.form == Form::kSeti || row.form == Form::kSetiv;
  const VGint i = integer ? static_cast<VGint>(row.value) : 0;
  // Computed for every form but used only by the float ones; converting a double NaN or infinity
  // to float keeps it, and 1e20 fits in a float.
  const VGfloat f = static_cast<VGfloat>(row.value);
  switch (row.form) {
    case Form::kSeti:
      vgSeti(row.type, i);
      break;
    case Form::kSetf:
      vgSetf(row.type, f);
      break;
    case Form::kSetiv:
      vgSetiv(row.type, 1, &i);
      break;
    case Form::kSetfv:
      vgSetfv(row.type, 1, &f);
      break;
  }
}

// Short names that keep each table row on one line.
constexpr VGErrorCode kOk = VG_NO_ERROR;
constexpr VGErrorCode kIllegal = VG_ILLEGAL_ARGUMENT_ERROR;

// Built once; ScalarSets runs every row and CoverEveryParameter reads the accepted ones.
const std::vector<ScalarCase>& scalarCases() {
  // For enumerations a float is floored before the range check: 0x1405 + 0.75 becomes 0x1405 and
  // is accepted, 6399.5 becomes 6399 and is refused, NaN becomes 0 and 1e20 saturates to
  // INT32_MAX, both outside every range. A refused row expects the default again in expectI and
  // expectF. The blend mode rows show two accepted bands with a refused gap between them.
  static const std::vector<ScalarCase> rows = {
      // Enumerations: both ends of the range, one past each end, floats floored.
      {"matrix mode image", VG_MATRIX_MODE, Form::kSeti, 0x1401, kOk, 0x1401, 0x1401},
      {"matrix mode clip, as a float floored", VG_MATRIX_MODE, Form::kSetf, 0x1405 + 0.75, kOk, 0x1405, 0x1405},
      {"matrix mode below the range", VG_MATRIX_MODE, Form::kSeti, 0x13FF, kIllegal, 0x1400, 0x1400},
      {"matrix mode above the range", VG_MATRIX_MODE, Form::kSetiv, 0x1406, kIllegal, 0x1400, 0x1400},
      {"fill rule 6401.9 floors to non-zero", VG_FILL_RULE, Form::kSetf, 6401.9, kOk, 0x1901, 0x1901},
      {"fill rule 6399.5 floors to 6399", VG_FILL_RULE, Form::kSetf, 6399.5, kIllegal, 0x1900, 0x1900},
      {"fill rule non-zero through vgSetiv", VG_FILL_RULE, Form::kSetiv, 0x1901, kOk, 0x1901, 0x1901},
      {"fill rule one past", VG_FILL_RULE, Form::kSeti, 0x1902, kIllegal, 0x1900, 0x1900},
      {"fill rule NaN is 0", VG_FILL_RULE, Form::kSetf, kNaN, kIllegal, 0x1900, 0x1900},
      {"fill rule huge float saturates", VG_FILL_RULE, Form::kSetf, 1e20, kIllegal, 0x1900, 0x1900},
      {"image quality 3 stores 2", VG_IMAGE_QUALITY, Form::kSeti, 3, kOk, 2, 2},
      {"image quality 4", VG_IMAGE_QUALITY, Form::kSeti, 4, kOk, 4, 4},
      {"image quality 1", VG_IMAGE_QUALITY, Form::kSetfv, 1.5, kOk, 1, 1},
      {"image quality 0", VG_IMAGE_QUALITY, Form::kSeti, 0, kIllegal, 2, 2},
      {"image quality 5", VG_IMAGE_QUALITY, Form::kSeti, 5, kIllegal, 2, 2},
      {"image quality 6", VG_IMAGE_QUALITY, Form::kSetf, 6, kIllegal, 2, 2},
      {"image quality 7", VG_IMAGE_QUALITY, Form::kSetiv, 7, kIllegal, 2, 2},
      {"rendering quality non-antialiased", VG_RENDERING_QUALITY, Form::kSeti, 0x1200, kOk, 0x1200, 0x1200},
      {"rendering quality faster", VG_RENDERING_QUALITY, Form::kSetfv, 0x1201, kOk, 0x1201, 0x1201},
      {"rendering quality below", VG_RENDERING_QUALITY, Form::kSeti, 0x11FF, kIllegal, 0x1202, 0x1202},
      {"rendering quality above", VG_RENDERING_QUALITY, Form::kSeti, 0x1203, kIllegal, 0x1202, 0x1202},
      {"blend mode first standard", VG_BLEND_MODE, Form::kSeti, 0x2000, kOk, 0x2000, 0x2000},
      {"blend mode last standard", VG_BLEND_MODE, Form::kSetf, 0x2009, kOk, 0x2009, 0x2009},
      {"blend mode extension", VG_BLEND_MODE, Form::kSeti, 0x2095, kOk, 0x2095, 0x2095},
      {"blend mode last extension", VG_BLEND_MODE, Form::kSetiv, 0x209D, kOk, 0x209D, 0x209D},
      {"blend mode past the standard ones", VG_BLEND_MODE, Form::kSeti, 0x200A, kIllegal, 0x2001, 0x2001},
      {"blend mode before the extension ones", VG_BLEND_MODE, Form::kSeti, 0x208F, kIllegal, 0x2001, 0x2001},
      {"blend mode past the extension ones", VG_BLEND_MODE, Form::kSetf, 0x209E, kIllegal, 0x2001, 0x2001},
      {"image mode stencil", VG_IMAGE_MODE, Form::kSeti, 0x1F02, kOk, 0x1F02, 0x1F02},
      {"image mode multiply as a float", VG_IMAGE_MODE, Form::kSetf, 0x1F01 + 0.5, kOk, 0x1F01, 0x1F01},
      {"image mode above", VG_IMAGE_MODE, Form::kSeti, 0x1F03, kIllegal, 0x1F00, 0x1F00},
      {"image mode below", VG_IMAGE_MODE, Form::kSeti, 0x1EFF, kIllegal, 0x1F00, 0x1F00},
      {"cap style square", VG_STROKE_CAP_STYLE, Form::kSeti, 0x1702, kOk, 0x1702, 0x1702},
      {"cap style above", VG_STROKE_CAP_STYLE, Form::kSeti, 0x1703, kIllegal, 0x1700, 0x1700},
      {"cap style below", VG_STROKE_CAP_STYLE, Form::kSetf, 0x16FF, kIllegal, 0x1700, 0x1700},
      {"join style bevel", VG_STROKE_JOIN_STYLE, Form::kSeti, 0x1802, kOk, 0x1802, 0x1802},
      {"join style round as a float", VG_STROKE_JOIN_STYLE, Form::kSetfv, 0x1801 + 0.25, kOk, 0x1801, 0x1801},
      {"join style above", VG_STROKE_JOIN_STYLE, Form::kSeti, 0x1803, kIllegal, 0x1800, 0x1800},
      {"pixel layout last", VG_PIXEL_LAYOUT, Form::kSeti, 0x1304, kOk, 0x1304, 0x1304},
      {"pixel layout as a float", VG_PIXEL_LAYOUT, Form::kSetf, 0x1303 + 0.99, kOk, 0x1303, 0x1303},
      {"pixel layout above", VG_PIXEL_LAYOUT, Form::kSeti, 0x1305, kIllegal, 0x1300, 0x1300},
      {"pixel layout below", VG_PIXEL_LAYOUT, Form::kSeti, 0x12FF, kIllegal, 0x1300, 0x1300},
      {"stroke blend mode extension", VG_STROKE_BLEND_MODE_BRL, Form::kSeti, 0x209A, kOk, 0x209A, 0x209A},
      {"stroke blend mode standard", VG_STROKE_BLEND_MODE_BRL, Form::kSetf, 0x2004, kOk, 0x2004, 0x2004},
      {"stroke blend mode gap", VG_STROKE_BLEND_MODE_BRL, Form::kSeti, 0x200A, kIllegal, 0x2001, 0x2001},
      {"fill blend mode standard", VG_FILL_BLEND_MODE_BRL, Form::kSetiv, 0x2003, kOk, 0x2003, 0x2003},
      {"fill blend mode extension", VG_FILL_BLEND_MODE_BRL, Form::kSeti, 0x2090, kOk, 0x2090, 0x2090},
      {"fill blend mode past", VG_FILL_BLEND_MODE_BRL, Form::kSeti, 0x209E, kIllegal, 0x2001, 0x2001},
      {"start cap square", VG_STROKE_START_CAP_STYLE_BRL, Form::kSeti, 0x1702, kOk, 0x1702, 0x1702},
      {"start cap above", VG_STROKE_START_CAP_STYLE_BRL, Form::kSeti, 0x1703, kIllegal, 0x1700, 0x1700},
      {"end cap round as a float", VG_STROKE_END_CAP_STYLE_BRL, Form::kSetf, 0x1701 + 0.5, kOk, 0x1701, 0x1701},
      {"end cap below", VG_STROKE_END_CAP_STYLE_BRL, Form::kSeti, 0x16FF, kIllegal, 0x1700, 0x1700},
      {"clip fill rule non-zero", VG_CLIP_FILL_RULE_BRL, Form::kSeti, 0x1901, kOk, 0x1901, 0x1901},
      {"clip fill rule as a float", VG_CLIP_FILL_RULE_BRL, Form::kSetfv, 6401.5, kOk, 0x1901, 0x1901},
      {"clip fill rule one past", VG_CLIP_FILL_RULE_BRL, Form::kSeti, 0x1902, kIllegal, 0x1900, 0x1900},

      // Floats: any value, NaN and the infinities sanitised; vgGeti floors.
      {"line width 2.7", VG_STROKE_LINE_WIDTH, Form::kSetf, 2.7, kOk, 2, 2.7f},
      {"line width -0.5", VG_STROKE_LINE_WIDTH, Form::kSetfv, -0.5, kOk, -1, -0.5f},
      {"line width from an integer", VG_STROKE_LINE_WIDTH, Form::kSeti, 3, kOk, 3, 3.0f},
      {"line width NaN is 0", VG_STROKE_LINE_WIDTH, Form::kSetf, kNaN, kOk, 0, 0.0f},
      {"line width +inf", VG_STROKE_LINE_WIDTH, Form::kSetf, kInf, kOk, INT32_MAX, FLT_MAX},
      {"line width -inf", VG_STROKE_LINE_WIDTH, Form::kSetfv, -kInf, kOk, INT32_MIN, -FLT_MAX},
      {"miter limit 10.25", VG_STROKE_MITER_LIMIT, Form::kSetf, 10.25, kOk, 10, 10.25f},
      {"miter limit 0.5 stores 1", VG_STROKE_MITER_LIMIT, Form::kSetf, 0.5, kOk, 1, 1.0f},
      {"miter limit 0 from an integer stores 1", VG_STROKE_MITER_LIMIT, Form::kSetiv, 0, kOk, 1, 1.0f},
      {"miter limit NaN is 0, stored as 1", VG_STROKE_MITER_LIMIT, Form::kSetfv, kNaN, kOk, 1, 1.0f},
      {"dash phase -3.5", VG_STROKE_DASH_PHASE, Form::kSetf, -3.5, kOk, -4, -3.5f},
      {"dash phase from an integer", VG_STROKE_DASH_PHASE, Form::kSeti, 7, kOk, 7, 7.0f},

      // Bools: 1 for any non-zero integer; floats are floored first.
      {"dash phase reset 5 is true", VG_STROKE_DASH_PHASE_RESET, Form::kSeti, 5, kOk, 1, 1},
      {"dash phase reset +inf is true", VG_STROKE_DASH_PHASE_RESET, Form::kSetf, kInf, kOk, 1, 1},
      {"dash phase reset NaN is false", VG_STROKE_DASH_PHASE_RESET, Form::kSetfv, kNaN, kOk, 0, 0},
      {"masking 0.5 floors to false", VG_MASKING, Form::kSetf, 0.5, kOk, 0, 0},
      {"masking -0.5 floors to true", VG_MASKING, Form::kSetf, -0.5, kOk, 1, 1},
      {"masking -1 is true", VG_MASKING, Form::kSeti, -1, kOk, 1, 1},
      {"masking 2 through vgSetiv", VG_MASKING, Form::kSetiv, 2, kOk, 1, 1},
      {"scissoring 1", VG_SCISSORING, Form::kSeti, 1, kOk, 1, 1},
      {"scissoring 1.5 through vgSetfv", VG_SCISSORING, Form::kSetfv, 1.5, kOk, 1, 1},
      {"scissoring huge float", VG_SCISSORING, Form::kSetf, 1e10, kOk, 1, 1},
      {"filter format linear 7", VG_FILTER_FORMAT_LINEAR, Form::kSeti, 7, kOk, 1, 1},
      {"filter format linear 0.999", VG_FILTER_FORMAT_LINEAR, Form::kSetf, 0.999, kOk, 0, 0},
      {"filter format premultiplied 1.0", VG_FILTER_FORMAT_PREMULTIPLIED, Form::kSetf, 1.0, kOk, 1, 1},
      {"colour transform 3 is on", VG_COLOR_TRANSFORM, Form::kSeti, 3, kOk, 1, 1},
      {"colour transform 0.25 is off", VG_COLOR_TRANSFORM, Form::kSetf, 0.25, kOk, 0, 0},
      {"clipping 9 is on", VG_CLIPPING_BRL, Form::kSeti, 9, kOk, 1, 1},
      {"clipping 0.999 is off", VG_CLIPPING_BRL, Form::kSetfv, 0.999, kOk, 0, 0},

      // The channel mask takes any integer; as a float it reads unsigned.
      {"channel mask red and blue", VG_FILTER_CHANNEL_MASK, Form::kSeti, 0x0A, kOk, 0x0A, 10.0f},
      {"channel mask -1", VG_FILTER_CHANNEL_MASK, Form::kSeti, -1, kOk, -1, 4294967296.0f},
      {"channel mask largest", VG_FILTER_CHANNEL_MASK, Form::kSetiv, INT32_MAX, kOk, INT32_MAX, 2147483648.0f},
      {"channel mask 3.7 floors", VG_FILTER_CHANNEL_MASK, Form::kSetf, 3.7, kOk, 3, 3.0f},
      {"channel mask -1e20 saturates", VG_FILTER_CHANNEL_MASK, Form::kSetf, -1e20, kOk, INT32_MIN, 2147483648.0f},
  };
  return rows;
}

// Each row gets a new context, a snapshot, the set, then the error and both scalar reads. The line
// width rows show vgGeti flooring the stored float (2.7 to 2, -0.5 to -1) and FLT_MAX saturating
// to INT32_MAX. Miter limits below 1, NaN included after it becomes 0, are stored as 1. Bools are
// floored before the non-zero test, so 0.5 is false, -0.5 true and NaN false.
TEST_F(ContextParamsTest, ScalarSets) {
  for (const ScalarCase& row : scalarCases()) {
    SCOPED_TRACE(row.name);
    freshContext();
    // Taken after freshContext, so it holds the defaults; only refused rows compare against it.
    const std::vector<ParamReading> before = snapshot();
    applyScalar(row);
    // vgGetError returns the pending error and resets it, which lets the last check in the loop
    // see only errors the getters raise.
    EXPECT_EQ(vgGetError(), row.error);
    EXPECT_EQ(vgGeti(row.type), row.expectI);
    // For the channel mask vgGetf reads the stored integer as unsigned: -1 is 0xFFFFFFFF, which
    // rounds to 4294967296.0f, while INT32_MAX and the saturated INT32_MIN both round to
    // 2147483648.0f.
    EXPECT_EQ(vgGetf(row.type), row.expectF);
    if (row.error != VG_NO_ERROR) {
      // Only refused rows need this: an accepted set changes its own parameter, and sets such as
      // VG_BLEND_MODE change others too.
      EXPECT_TRUE(snapshot() == before) << "a refused set changed something";
    }
    // Confirms the two scalar getters raised no error of their own.
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
}

// VG_BLEND_MODE and VG_STROKE_CAP_STYLE set two parameters each; each
// extension parameter then moves on its own.
TEST_F(ContextParamsTest, CombinedParametersSetBothHalves) {
  // 0x2095 lies in the second band of accepted blend modes; setting VG_BLEND_MODE writes it to
  // both the fill and the stroke extension parameters.
  vgSeti(VG_BLEND_MODE, 0x2095);
  EXPECT_EQ(vgGeti(VG_BLEND_MODE), 0x2095);
  EXPECT_EQ(vgGeti(VG_FILL_BLEND_MODE_BRL), 0x2095);
  EXPECT_EQ(vgGeti(VG_STROKE_BLEND_MODE_BRL), 0x2095);
  // Changing only the stroke half leaves VG_BLEND_MODE alone, since it reads the fill half.
  vgSeti(VG_STROKE_BLEND_MODE_BRL, 0x2002);
  EXPECT_EQ(vgGeti(VG_BLEND_MODE), 0x2095) << "VG_BLEND_MODE reads the fill mode";
  // The fill half moves VG_BLEND_MODE with it, while the stroke half keeps its own 0x2002.
  vgSeti(VG_FILL_BLEND_MODE_BRL, 0x2003);
  EXPECT_EQ(vgGeti(VG_BLEND_MODE), 0x2003);
  EXPECT_EQ(vgGeti(VG_STROKE_BLEND_MODE_BRL), 0x2002);

  // Cap style writes both the start and end caps; the end cap is then moved alone, and all four
  // getters still read 0x1701 for VG_STROKE_CAP_STYLE, the value the start cap keeps.
  vgSeti(VG_STROKE_CAP_STYLE, 0x1701);
  vgSeti(VG_STROKE_END_CAP_STYLE_BRL, 0x1702);
  VGfloat f = 0;
  VGint i = 0;
  EXPECT_EQ(vgGetf(VG_STROKE_CAP_STYLE), 0x1701);
  EXPECT_EQ(vgGeti(VG_STROKE_CAP_STYLE), 0x1701);
  vgGetfv(VG_STROKE_CAP_STYLE, 1, &f);
  vgGetiv(VG_STROKE_CAP_STYLE, 1, &i);
  EXPECT_EQ(f, 0x1701);
  EXPECT_EQ(i, 0x1701);
  EXPECT_EQ(vgGetf(VG_STROKE_END_CAP_STYLE_BRL), 0x1702);
  EXPECT_EQ(vgGeti(VG_STROKE_END_CAP_STYLE_BRL), 0x1702);
  vgGetfv(VG_STROKE_END_CAP_STYLE_BRL, 1, &f);
  vgGetiv(VG_STROKE_END_CAP_STYLE_BRL, 1, &i);
  EXPECT_EQ(f, 0x1702);
  EXPECT_EQ(i, 0x1702);
  EXPECT_EQ(vgGeti(VG_STROKE_START_CAP_STYLE_BRL), 0x1701);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Read-only parameters: every set form is ignored without error.

TEST_F(ContextParamsTest, ReadOnlySetsAreIgnored) {
  // One snapshot before all the ignored sets and one compare at the end, so a set that moved any
  // parameter, read-only or not, fails the test.
  const std::vector<ParamReading> before = snapshot();
  const VGint ints[3] = {1, 2, 3};
  const VGfloat floats[3] = {1.5f, 2.5f, 3.5f};
  int readOnlyCount = 0;
  for (const ParamDefault& p : allParams()) {
    if (!p.readOnly) continue;
    SCOPED_TRACE(p.name);
    ++readOnlyCount;
    // Every form is tried on each parameter, whatever its vector size, including counts that would
    // be refused for a writable scalar.
    vgSeti(p.type, 7);
    vgSetf(p.type, 7.5f);
    vgSetiv(p.type, 1, ints);
    vgSetfv(p.type, 1, floats);
    vgSetiv(p.type, 3, ints);  // whatever the count
    // Count 0 with a valid array is ignored here, whereas vectorSetCases refuses count 0 for a
    // writable scalar such as VG_MASKING; for read-only types only a null array or a negative
    // count is refused.
    vgSetfv(p.type, 0, floats);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(vgGeti(p.type), p.i[0]);
    EXPECT_EQ(vgGetf(p.type), p.f[0]);
  }
  // Guards the table itself: twelve rows of allParams are marked read-only, so a flag dropped or
  // added shows up here.
  EXPECT_EQ(readOnlyCount, 12);
  EXPECT_TRUE(snapshot() == before);
}

// ---------------------------------------------------------------------------
// Vector sets: counts, arrays and conversions. Each row starts from a fresh
// context, runs `setup` (its errors cleared), then `call`; an accepted call
// is read back through vgGetVectorSize, vgGetfv and vgGetiv, a refused one
// must leave every parameter as it was.

// An aligned buffer and a pointer into it one byte off, for the alignment rule.
struct Misaligned {
  // Aligned to 8, so the offsets below are sure to break 4-byte alignment; the bytes are
  // zero-filled.
  alignas(8) unsigned char bytes[64] = {};
  // Offset 1 can never be a multiple of 4 from an 8-aligned start.
  const VGfloat* floats() const { return reinterpret_cast<const VGfloat*>(bytes + 1); }
  // Offset 2, a different residue from the float pointer, so each element type meets its own
  // misaligned address.
  const VGint* ints() const { return reinterpret_cast<const VGint*>(bytes + 2); }
};

// One row of vectorSetCases: setup puts a non-default value in place where a refusal must be seen
// to keep it, call is the set under test, and the expected arrays are what reading type back
// gives.
struct VectorSetCase {
  const char* name;
  std::function<void()> setup;
  std::function<void()> call;
  VGErrorCode error;
  // Refused rows leave it at this value: they read nothing back, and CoverEveryParameter counts
  // only accepted rows.
  VGParamType type = VG_MATRIX_MODE;  // read back after an accepted call
  // Its length is also the expected vgGetVectorSize after the call.
  std::vector<VGfloat> expectF = {};
  std::vector<VGint> expectI = {};
};

// Shared inputs, two dash values and one scissor rectangle, also passed with wrong counts to the
// refusal rows.
const VGfloat kDash2[2] = {1, 2};
const VGint kRect4[4] = {1, 2, 3, 4};

// Setups that leave a non-empty dash pattern or scissor list, so a refused call or an emptying
// count 0 can be told apart from the defaults.
void setDash2() { vgSetfv(VG_STROKE_DASH_PATTERN, 2, kDash2); }
void setRect4() { vgSetiv(VG_SCISSOR_RECTS, 4, kRect4); }
// Setup for rows that start from the defaults.
void nothing() {}

// Built once. The refusal rows pass wrong counts, null or misaligned pointers, unknown types, or
// vectors given to a scalar setter, and expect every parameter unchanged. The array checks come
// before read-only status: a null array or a negative count is refused even for a read-only type,
// and a misaligned pointer is refused even with count 0.
const std::vector<VectorSetCase>& vectorSetCases() {
  // Static, so the captureless lambdas below can refer to it and it stays alive whenever the rows
  // run.
  static const Misaligned misaligned;
  static const std::vector<VectorSetCase> rows = {
      // Dash pattern: any count, read back as set.
      {"dash pattern odd count",
       nothing,
       [] {
         // An odd count and a negative length are both accepted and read back unchanged; only the
         // dash array in effect drops or zeroes them.
         const VGfloat v[3] = {4, -2, 5};
         vgSetfv(VG_STROKE_DASH_PATTERN, 3, v);
       },
       kOk,
       VG_STROKE_DASH_PATTERN,
       {4, -2, 5},
       {4, -2, 5}},
      {"dash pattern from integers",
       nothing,
       [] {
         const VGint v[4] = {1, 2, -3, 4};
         vgSetiv(VG_STROKE_DASH_PATTERN, 4, v);
       },
       kOk,
       VG_STROKE_DASH_PATTERN,
       {1, 2, -3, 4},
       {1, 2, -3, 4}},
      {"dash pattern floats floored by vgGetiv",
       nothing,
       [] {
         // vgGetiv floors, so 1.5 reads as 1 and -2.5 as -3.
         const VGfloat v[2] = {1.5f, -2.5f};
         vgSetfv(VG_STROKE_DASH_PATTERN, 2, v);
       },
       kOk,
       VG_STROKE_DASH_PATTERN,
       {1.5f, -2.5f},
       {1, -3}},
      {"dash pattern longer than its first storage",
       nothing,
       [] {
         // Ten values, more than the pattern's first storage holds, so the set has to grow it.
         const VGfloat v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
         vgSetfv(VG_STROKE_DASH_PATTERN, 10, v);
       },
       kOk,
       VG_STROKE_DASH_PATTERN,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"dash pattern NaN and infinities sanitised",
       nothing,
       [] {
         // The pattern holds floats, so NaN becomes 0 and the infinities FLT_MAX and -FLT_MAX;
         // vgGetiv then saturates those to INT32_MAX and INT32_MIN.
         const VGfloat v[3] = {kNaN, kInf, -kInf};
         vgSetfv(VG_STROKE_DASH_PATTERN, 3, v);
       },
       kOk,
       VG_STROKE_DASH_PATTERN,
       {0, FLT_MAX, -FLT_MAX},
       {0, INT32_MAX, INT32_MIN}},
      {"dash pattern count 0 empties it",
       setDash2,
       [] { vgSetfv(VG_STROKE_DASH_PATTERN, 0, kDash2); },
       kOk,
       VG_STROKE_DASH_PATTERN,
       {},
       {}},
      {"dash pattern null with count 0 empties it",
       setDash2,
       [] { vgSetiv(VG_STROKE_DASH_PATTERN, 0, nullptr); },
       kOk,
       VG_STROKE_DASH_PATTERN,
       {},
       {}},
      {"dash pattern negative count", setDash2, [] { vgSetfv(VG_STROKE_DASH_PATTERN, -1, kDash2); }, kIllegal},
      {"dash pattern null with a count", setDash2, [] { vgSetfv(VG_STROKE_DASH_PATTERN, 2, nullptr); }, kIllegal},
      {"dash pattern misaligned", setDash2, [] { vgSetfv(VG_STROKE_DASH_PATTERN, 2, misaligned.floats()); }, kIllegal},
      {"dash pattern misaligned with count 0", setDash2, [] { vgSetiv(VG_STROKE_DASH_PATTERN, 0, misaligned.ints()); },
       kIllegal},

      // Scissor rectangles: multiples of 4; floats sanitised, floored, saturated.
      {"scissor rects from integers",
       nothing,
       [] {
         // The rectangles hold integers, so INT32_MAX reads back through vgGetfv as the nearest
         // float, 2147483648.
         const VGint v[8] = {1, 2, 3, 4, -5, -6, 70000, INT32_MAX};
         vgSetiv(VG_SCISSOR_RECTS, 8, v);
       },
       kOk,
       VG_SCISSOR_RECTS,
       {1, 2, 3, 4, -5, -6, 70000, 2147483648.0f},
       {1, 2, 3, 4, -5, -6, 70000, INT32_MAX}},
      {"scissor rects floats floored",
       nothing,
       [] {
         // Floats are floored into integers: 0.5 to 0, -0.5 to -1, 10.9 to 10.
         const VGfloat v[4] = {0.5f, -0.5f, 10.9f, 20};
         vgSetfv(VG_SCISSOR_RECTS, 4, v);
       },
       kOk,
       VG_SCISSOR_RECTS,
       {0, -1, 10, 20},
       {0, -1, 10, 20}},
      {"scissor rects NaN, infinities and huge floats",
       nothing,
       [] {
         // NaN becomes 0, +inf and 1e10 saturate to INT32_MAX and -inf to INT32_MIN; unlike the
         // dash pattern, no FLT_MAX is kept because the rectangles hold integers.
         const VGfloat v[4] = {kNaN, kInf, -kInf, 1e10f};
         vgSetfv(VG_SCISSOR_RECTS, 4, v);
       },
       kOk,
       VG_SCISSOR_RECTS,
       {0, 2147483648.0f, -2147483648.0f, 2147483648.0f},
       {0, INT32_MAX, INT32_MIN, INT32_MAX}},
      {"scissor rects beyond the first storage",
       nothing,
       [] {
         // Twenty values, five rectangles, more than the list first held.
         VGint v[20];
         for (int k = 0; k < 20; ++k) v[k] = k;
         vgSetiv(VG_SCISSOR_RECTS, 20, v);
       },
       kOk,
       VG_SCISSOR_RECTS,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {"scissor rects null with count 0 empties them",
       setRect4,
       [] { vgSetfv(VG_SCISSOR_RECTS, 0, nullptr); },
       kOk,
       VG_SCISSOR_RECTS,
       {},
       {}},
      {"scissor rects count 6", setRect4,
       [] {
         // Six is not a multiple of 4, so the whole call is refused and setRect4's four values
         // stay.
         const VGint v[6] = {1, 2, 3, 4, 5, 6};
         vgSetiv(VG_SCISSOR_RECTS, 6, v);
       },
       kIllegal},
      {"scissor rects count 3", setRect4, [] { vgSetiv(VG_SCISSOR_RECTS, 3, kRect4); }, kIllegal},
      {"scissor rects negative count", setRect4, [] { vgSetiv(VG_SCISSOR_RECTS, -4, kRect4); }, kIllegal},
      {"scissor rects null with a count", setRect4, [] { vgSetiv(VG_SCISSOR_RECTS, 4, nullptr); }, kIllegal},
      {"scissor rects misaligned with count 0", setRect4, [] { vgSetfv(VG_SCISSOR_RECTS, 0, misaligned.floats()); },
       kIllegal},

      // Fixed-length vectors: exactly their length, stored unclamped.
      {"clear colour unclamped",
       nothing,
       [] {
         // Values outside 0 to 1 are kept as given; vgGetiv floors 0.5 to 0.
         const VGfloat v[4] = {2, -1, 0.5f, 1};
         vgSetfv(VG_CLEAR_COLOR, 4, v);
       },
       kOk,
       VG_CLEAR_COLOR,
       {2, -1, 0.5f, 1},
       {2, -1, 0, 1}},
      {"clear colour sanitised",
       nothing,
       [] {
         // Sanitised as floats, like the dash pattern: 0, FLT_MAX and -FLT_MAX.
         const VGfloat v[4] = {kNaN, kInf, -kInf, 0.25f};
         vgSetfv(VG_CLEAR_COLOR, 4, v);
       },
       kOk,
       VG_CLEAR_COLOR,
       {0, FLT_MAX, -FLT_MAX, 0.25f},
       {0, INT32_MAX, INT32_MIN, 0}},
      {"clear colour with 3 values", nothing, [] { vgSetiv(VG_CLEAR_COLOR, 3, kRect4); }, kIllegal},
      {"clear colour with 5 values", nothing,
       [] {
         // Fixed-length vectors take exactly four values, so five is refused like three.
         const VGfloat v[5] = {1, 1, 1, 1, 1};
         vgSetfv(VG_CLEAR_COLOR, 5, v);
       },
       kIllegal},
      {"tile fill colour from integers",
       nothing,
       [] {
         // Integers convert to float exactly, so both read-backs match the input.
         const VGint v[4] = {1, 0, 2, -3};
         vgSetiv(VG_TILE_FILL_COLOR, 4, v);
       },
       kOk,
       VG_TILE_FILL_COLOR,
       {1, 0, 2, -3},
       {1, 0, 2, -3}},
      {"tile fill colour null", nothing, [] { vgSetfv(VG_TILE_FILL_COLOR, 4, nullptr); }, kIllegal},
      {"glyph origin",
       nothing,
       [] {
         // vgGetiv floors -2.25 to -3, not towards zero.
         const VGfloat v[2] = {1.5f, -2.25f};
         vgSetfv(VG_GLYPH_ORIGIN, 2, v);
       },
       kOk,
       VG_GLYPH_ORIGIN,
       {1.5f, -2.25f},
       {1, -3}},
      {"glyph origin with 1 value", nothing, [] { vgSetfv(VG_GLYPH_ORIGIN, 1, kDash2); }, kIllegal},
      {"glyph origin with 4 values", nothing, [] { vgSetiv(VG_GLYPH_ORIGIN, 4, kRect4); }, kIllegal},
      {"colour transform values as set",
       nothing,
       [] {
         // The stored values stay unclamped: 200 and 2 read back as set, though the transform in
         // effect clamps them (ColorTransformInEffect).
         const VGfloat v[8] = {200, 1, 1, 1, 2, 0, 0, 0};
         vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, v);
       },
       kOk,
       VG_COLOR_TRANSFORM_VALUES,
       {200, 1, 1, 1, 2, 0, 0, 0},
       {200, 1, 1, 1, 2, 0, 0, 0}},
      {"colour transform values sanitised",
       nothing,
       [] {
         // In the integer read-back -0.5 floors to -1.
         const VGfloat v[8] = {kNaN, kInf, -kInf, 0.5f, -0.5f, 0, 0, 0};
         vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, v);
       },
       kOk,
       VG_COLOR_TRANSFORM_VALUES,
       {0, FLT_MAX, -FLT_MAX, 0.5f, -0.5f, 0, 0, 0},
       {0, INT32_MAX, INT32_MIN, 0, -1, 0, 0, 0}},
      {"colour transform values with 7", nothing,
       [] {
         // One short of the eight values this vector takes.
         const VGint v[7] = {2, 2, 2, 2, 0, 0, 0};
         vgSetiv(VG_COLOR_TRANSFORM_VALUES, 7, v);
       },
       kIllegal},

      // Scalars through the vector functions take exactly one value.
      {"scalar with count 2", nothing, [] { vgSetiv(VG_FILL_RULE, 2, kRect4); }, kIllegal},
      {"scalar with count 0", nothing, [] { vgSetfv(VG_MASKING, 0, kDash2); }, kIllegal},
      {"scalar with a null array", nothing, [] { vgSetiv(VG_MASKING, 1, nullptr); }, kIllegal},
      {"scalar misaligned", nothing, [] { vgSetiv(VG_MASKING, 1, misaligned.ints()); }, kIllegal},

      // Read-only parameters still have their arrays checked first.
      {"read-only with a null array", nothing, [] { vgSetiv(VG_MAX_KERNEL_SIZE, 1, nullptr); }, kIllegal},
      {"read-only with a negative count", nothing, [] { vgSetfv(VG_SCREEN_LAYOUT, -1, kDash2); }, kIllegal},

      // Unrecognised types, and vector parameters given to scalar functions.
      {"unused value inside the range", nothing, [] { vgSetiv(param(0x1107), 1, kRect4); }, kIllegal},
      {"value before the range", nothing, [] { vgSetfv(param(0x10FF), 1, kDash2); }, kIllegal},
      {"value after the range", nothing, [] { vgSetiv(param(0x1196), 1, kRect4); }, kIllegal},
      {"vgSeti of an unused value", nothing, [] { vgSeti(param(0x1180), 1); }, kIllegal},
      {"vgSetf of an unrelated enumerant", nothing, [] { vgSetf(param(VG_EVEN_ODD), 1); }, kIllegal},
      {"vgSetf of the clear colour", nothing, [] { vgSetf(VG_CLEAR_COLOR, 1); }, kIllegal},
      {"vgSeti of the scissor rects", nothing, [] { vgSeti(VG_SCISSOR_RECTS, 4); }, kIllegal},
      {"vgSeti of the dash pattern", nothing, [] { vgSeti(VG_STROKE_DASH_PATTERN, 4); }, kIllegal},
  };
  return rows;
}

// Each row: a new context, setup, then the call, checked against a snapshot when refused or
// against the read-back of row.type when accepted.
TEST_F(ContextParamsTest, VectorSets) {
  for (const VectorSetCase& row : vectorSetCases()) {
    SCOPED_TRACE(row.name);
    freshContext();
    row.setup();
    // A failed setup would leave the row testing the wrong starting state, so the whole test
    // stops.
    ASSERT_EQ(vgGetError(), VG_NO_ERROR) << "setup failed";
    // Taken after setup, so a refused call must keep setup's values, not just the defaults.
    const std::vector<ParamReading> before = snapshot();
    row.call();
    EXPECT_EQ(vgGetError(), row.error);
    if (row.error != VG_NO_ERROR) {
      EXPECT_TRUE(snapshot() == before) << "a refused set changed something";
      continue;
    }
    // readParam sizes its arrays by vgGetVectorSize, so a wrong length shows in r.size and in both
    // arrays.
    const ParamReading r = readParam(row.type);
    EXPECT_EQ(r.size, static_cast<VGint>(row.expectF.size()));
    EXPECT_EQ(r.f, row.expectF);
    EXPECT_EQ(r.i, row.expectI);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
}

// ---------------------------------------------------------------------------
// Vector gets: counts and arrays. The output buffer starts filled with a
// marker byte; a refused get must leave all of it alone, an accepted one
// writes exactly `count` elements.

enum class Out { kAligned, kNull, kMisaligned };

// One row of vectorGetCases: the getter, the count and kind of output pointer, the expected error,
// and the leading elements the get must write.
struct VectorGetCase {
  const char* name;
  std::function<void()> setup;
  VGParamType type;
  bool floats;  // vgGetfv, else vgGetiv
  VGint count;
  Out out;
  VGErrorCode error;
  // Empty for every refused row, so the byte check then covers the whole buffer.
  std::vector<double> expect;  // the elements written
};

// Written into every byte of the output buffer before a get; any byte that still holds it was not
// written.
constexpr unsigned char kMarker = 0xAB;

// The count must lie between 1 and the current vector size: 2 of the clear colour's 4 is accepted,
// while 0, 5 and -1 are refused and an empty dash pattern refuses even 1.
const std::vector<VectorGetCase>& vectorGetCases() {
  static const std::vector<VectorGetCase> rows = {
      {"clear colour, first two",
       [] {
         const VGfloat v[4] = {1, 2, 3, 4};
         vgSetfv(VG_CLEAR_COLOR, 4, v);
       },
       VG_CLEAR_COLOR,
       true,
       2,
       Out::kAligned,
       kOk,
       {1, 2}},
      {"clear colour, count 5", nothing, VG_CLEAR_COLOR, true, 5, Out::kAligned, kIllegal, {}},
      {"clear colour, count 0", nothing, VG_CLEAR_COLOR, true, 0, Out::kAligned, kIllegal, {}},
      {"clear colour, negative count", nothing, VG_CLEAR_COLOR, false, -1, Out::kAligned, kIllegal, {}},
      {"clear colour, null", nothing, VG_CLEAR_COLOR, true, 4, Out::kNull, kIllegal, {}},
      {"clear colour, misaligned", nothing, VG_CLEAR_COLOR, false, 4, Out::kMisaligned, kIllegal, {}},
      {"colour transform values, as set",
       [] {
         // The transform is switched on as well, yet vgGetfv still returns the unclamped values as
         // set, not the 127 and 1 the transform in effect holds.
         const VGfloat v[8] = {200, 1, 1, 1, 2, 0, 0, 0};
         vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, v);
         vgSeti(VG_COLOR_TRANSFORM, 1);
       },
       VG_COLOR_TRANSFORM_VALUES,
       true,
       8,
       Out::kAligned,
       kOk,
       {200, 1, 1, 1, 2, 0, 0, 0}},
      {"empty dash pattern, count 1", nothing, VG_STROKE_DASH_PATTERN, true, 1, Out::kAligned, kIllegal, {}},
      {"dash pattern, count above its size", setDash2, VG_STROKE_DASH_PATTERN, false, 3, Out::kAligned, kIllegal, {}},
      {"dash pattern, first value", setDash2, VG_STROKE_DASH_PATTERN, false, 1, Out::kAligned, kOk, {1}},
      {"scissor rects as floats, signed",
       [] {
         // Integer storage read as floats: -5 keeps its sign, unlike the channel mask, and
         // INT32_MAX rounds to 2147483648.
         const VGint v[4] = {-5, 0, 7, INT32_MAX};
         vgSetiv(VG_SCISSOR_RECTS, 4, v);
       },
       VG_SCISSOR_RECTS,
       true,
       4,
       Out::kAligned,
       kOk,
       {-5, 0, 7, 2147483648.0}},
      {"scissor rects, count above their size", setRect4, VG_SCISSOR_RECTS, false, 8, Out::kAligned, kIllegal, {}},
      {"line width 2.7 through vgGetiv",
       [] { vgSetf(VG_STROKE_LINE_WIDTH, 2.7f); },
       VG_STROKE_LINE_WIDTH,
       false,
       1,
       Out::kAligned,
       kOk,
       {2}},
      {"line width -0.5 through vgGetiv",
       [] { vgSetf(VG_STROKE_LINE_WIDTH, -0.5f); },
       VG_STROKE_LINE_WIDTH,
       false,
       1,
       Out::kAligned,
       kOk,
       {-1}},
      {"line width through vgGetfv",
       [] { vgSetf(VG_STROKE_LINE_WIDTH, 2.7f); },
       VG_STROKE_LINE_WIDTH,
       true,
       1,
       Out::kAligned,
       kOk,
       {2.7f}},
      {"scalar, count 2", nothing, VG_FILL_RULE, false, 2, Out::kAligned, kIllegal, {}},
      {"scalar, null", nothing, VG_FILL_RULE, true, 1, Out::kNull, kIllegal, {}},
      {"max float through vgGetiv", nothing, VG_MAX_FLOAT, false, 1, Out::kAligned, kOk, {2147483647}},
      {"channel mask -1 through vgGetfv",
       [] { vgSeti(VG_FILTER_CHANNEL_MASK, -1); },
       VG_FILTER_CHANNEL_MASK,
       true,
       1,
       Out::kAligned,
       kOk,
       {4294967296.0}},
      {"unused type", nothing, param(0x1107), true, 1, Out::kAligned, kIllegal, {}},
      {"type after the range", nothing, param(0x1196), false, 1, Out::kAligned, kIllegal, {}},
  };
  return rows;
}

// Each row gets a new context and a marked buffer, calls one getter, then checks the error, the
// expected elements from the buffer start, and that every later byte still holds the marker.
TEST_F(ContextParamsTest, VectorGets) {
  for (const VectorGetCase& row : vectorGetCases()) {
    SCOPED_TRACE(row.name);
    freshContext();
    row.setup();
    ASSERT_EQ(vgGetError(), VG_NO_ERROR) << "setup failed";
    // 72 bytes: room for 16 four-byte elements plus 8 spare, more than the largest count of 8 in
    // the table.
    alignas(8) unsigned char buffer[4 * 16 + 8];
    std::memset(buffer, kMarker, sizeof buffer);
    // The misaligned pointer starts 2 bytes in; its rows expect no elements, so the byte check
    // covers all 72 bytes, the two before it included.
    unsigned char* out = row.out == Out::kNull ? nullptr : buffer + (row.out == Out::kMisaligned ? 2 : 0);
    if (row.floats) {
      vgGetfv(row.type, row.count, reinterpret_cast<VGfloat*>(out));
    } else {
      vgGetiv(row.type, row.count, reinterpret_cast<VGint*>(out));
    }
    EXPECT_EQ(vgGetError(), row.error);
    for (size_t k = 0; k < row.expect.size(); ++k) {
      if (row.floats) {
        VGfloat v;
        // Read through memcpy from the buffer start; every row that expects elements uses the
        // aligned pointer.
        std::memcpy(&v, buffer + 4 * k, 4);
        EXPECT_EQ(v, static_cast<VGfloat>(row.expect[k])) << "element " << k;
      } else {
        VGint v;
        std::memcpy(&v, buffer + 4 * k, 4);
        EXPECT_EQ(v, static_cast<VGint>(row.expect[k])) << "element " << k;
      }
    }
    // Bytes past the expected elements must be untouched, which also shows an accepted get wrote
    // exactly count elements.
    for (size_t b = 4 * row.expect.size(); b < sizeof buffer; ++b)
      ASSERT_EQ(buffer[b], kMarker) << "byte " << b << " written";
  }
}

// The scalar getters refuse every vector parameter, empty or not, and every unknown type, each
// time returning 0 and raising VG_ILLEGAL_ARGUMENT_ERROR.
TEST_F(ContextParamsTest, ScalarGettersRefuseVectorsAndUnknownTypes) {
  const VGParamType refused[] = {VG_SCISSOR_RECTS, VG_STROKE_DASH_PATTERN, VG_TILE_FILL_COLOR,
                                 VG_CLEAR_COLOR,   VG_GLYPH_ORIGIN,        VG_COLOR_TRANSFORM_VALUES,
                                 param(0x1107),    param(0x10FF),          param(0x1196)};
  for (VGParamType type : refused) {
    SCOPED_TRACE(static_cast<int>(type));
    // Set again on each pass, so the scissor rects are non-empty whenever they are asked for.
    setRect4();  // a vector that is not empty still has no scalar value
    EXPECT_EQ(vgGetf(type), 0.0f);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
    EXPECT_EQ(vgGeti(type), 0);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  }
  // vgGetVectorSize of an unknown type, 0 included, gives 0 with an error, unlike an empty vector,
  // which gives 0 without one.
  for (VGParamType type : {param(0x1107), param(0x10FF), param(0x1196), param(0)}) {
    EXPECT_EQ(vgGetVectorSize(type), 0);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  }
}

// The reported size follows the last accepted count, both when it grows and when it shrinks.
TEST_F(ContextParamsTest, VectorSizesFollowTheStoredValues) {
  const VGfloat dash[5] = {1, 2, 3, 4, 5};
  vgSetfv(VG_STROKE_DASH_PATTERN, 5, dash);
  EXPECT_EQ(vgGetVectorSize(VG_STROKE_DASH_PATTERN), 5);
  vgSetfv(VG_STROKE_DASH_PATTERN, 1, dash);
  EXPECT_EQ(vgGetVectorSize(VG_STROKE_DASH_PATTERN), 1);
  VGint rects[12] = {};
  // Twelve zeros, three rectangles; zero values are accepted like any others.
  vgSetiv(VG_SCISSOR_RECTS, 12, rects);
  EXPECT_EQ(vgGetVectorSize(VG_SCISSOR_RECTS), 12);
  vgSetiv(VG_SCISSOR_RECTS, 4, rects);
  EXPECT_EQ(vgGetVectorSize(VG_SCISSOR_RECTS), 4);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Every parameter has an accepted set among the table rows or, read-only,
// is in the ignored-set test.
TEST(ContextParamsTablesTest, CoverEveryParameter) {
  // Types of every accepted row; refused rows are left out, since a refusal does not show that a
  // parameter can be set.
  std::set<VGint> covered;
  for (const ScalarCase& row : scalarCases())
    if (row.error == VG_NO_ERROR) covered.insert(row.type);
  for (const VectorSetCase& row : vectorSetCases())
    if (row.error == VG_NO_ERROR) covered.insert(row.type);
  for (const ParamDefault& p : allParams()) {
    if (p.readOnly) {
      // A read-only type in an accepted row would expect a set value to read back, which
      // ReadOnlySetsAreIgnored rules out.
      EXPECT_FALSE(covered.count(p.type)) << p.name << " is read-only";
    } else {
      EXPECT_TRUE(covered.count(p.type)) << p.name << " has no accepted set in the tables";
    }
  }
}

// ---------------------------------------------------------------------------
// Derived values, which the API cannot show.

struct StrokeCase {
  const char* name;
  std::function<void()> set;
  // The expected context fields: the stored limit, half the line width, halfWidth × miterLimit,
  // and its square.
  f32 miterLimit, halfWidth, reach, reachSq;
};

// Reach is recomputed whichever of width and limit is set last.
TEST_F(ContextParamsTest, StrokeReachFollowsWidthAndMiterLimit) {
  // Width 3 gives half 1.5 and limit 0.5 is stored as 1, so reach 1.5 × 1 = 1.5, square 2.25;
  // limit 10 then width 2 gives 1 × 10 = 10 and 100; width -4 gives half -2 and reach -2 × 4 = -8,
  // whose square is still 64; limit 3 with the default width gives 0.5 × 3 = 1.5.
  const StrokeCase rows[] = {
      {"width 3, limit 0.5 stored as 1",
       [] {
         vgSetf(VG_STROKE_LINE_WIDTH, 3);
         vgSetf(VG_STROKE_MITER_LIMIT, 0.5f);
       },
       1.0f, 1.5f, 1.5f, 2.25f},
      {"limit 10, then width 2",
       [] {
         vgSetf(VG_STROKE_MITER_LIMIT, 10);
         vgSetf(VG_STROKE_LINE_WIDTH, 2);
       },
       10.0f, 1.0f, 10.0f, 100.0f},
      {"negative width", [] { vgSeti(VG_STROKE_LINE_WIDTH, -4); }, 4.0f, -2.0f, -8.0f, 64.0f},
      {"limit from vgSeti", [] { vgSeti(VG_STROKE_MITER_LIMIT, 3); }, 3.0f, 0.5f, 1.5f, 2.25f},
      {"refused vector set leaves them", [] { vgSetfv(VG_STROKE_LINE_WIDTH, 2, kDash2); }, 4.0f, 0.5f, 2.0f, 4.0f},
  };
  for (const StrokeCase& row : rows) {
    SCOPED_TRACE(row.name);
    freshContext();
    row.set();
    // Clears the error the refused vector row raises, so it does not carry into later checks.
    vgGetError();
    const Context* c = ctx();
    EXPECT_EQ(c->strokeMiterLimit, row.miterLimit);
    EXPECT_EQ(c->strokeHalfWidth, row.halfWidth);
    EXPECT_EQ(c->strokeMiterReach, row.reach);
    EXPECT_EQ(c->strokeMiterReachSq, row.reachSq);
  }
}

// One row of DashArrayInEffect: the pattern as set, the dash array the context derives from it,
// and that array's sum.
struct DashCase {
  const char* name;
  std::vector<VGfloat> pattern;
  std::vector<f32> dashes;  // the dash array in effect
  // Sum of the dashes; 0 whenever the array is empty.
  f32 total;
};

// The stored pattern always reads back as set, while the array in effect drops an odd count's last
// value, turns negative lengths into 0, and is empty when no pair remains or the sum is too small
// to draw. E.g. {4, -2, 5} becomes {4, 0} with total 4; {1, 2, 3, 4} totals 10; FLT_MAX + FLT_MAX
// stays FLT_MAX instead of becoming infinity.
TEST_F(ContextParamsTest, DashArrayInEffect) {
  const DashCase rows[] = {
      {"odd count drops the last, negative counts as 0", {4, -2, 5}, {4, 0}, 4},
      {"even count kept", {1, 2, 3, 4}, {1, 2, 3, 4}, 10},
      {"all zero: no dashing", {0, 0}, {}, 0},
      {"a sum too short to draw: no dashing", {1e-8f, 0}, {}, 0},
      {"a single value: no dashing", {5}, {}, 0},
      {"empty", {}, {}, 0},
      {"a sum beyond the float range stays finite", {FLT_MAX, FLT_MAX}, {FLT_MAX, FLT_MAX}, FLT_MAX},
  };
  for (const DashCase& row : rows) {
    SCOPED_TRACE(row.name);
    freshContext();
    // Four values first, so each row replaces a pattern that exists rather than the empty default.
    const VGfloat before[4] = {7, 7, 7, 7};  // something to replace
    vgSetfv(VG_STROKE_DASH_PATTERN, 4, before);
    // The empty row passes null with count 0, which the vector set rows show is accepted.
    vgSetfv(VG_STROKE_DASH_PATTERN, static_cast<VGint>(row.pattern.size()),
            row.pattern.empty() ? nullptr : row.pattern.data());
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(readParam(VG_STROKE_DASH_PATTERN).f, row.pattern) << "read back as set";
    const Context* c = ctx();
    // dashPattern holds the array in effect, kept apart from the stored pattern read back above.
    EXPECT_EQ(std::vector<f32>(c->dashPattern.items, c->dashPattern.items + c->dashPattern.count), row.dashes);
    EXPECT_EQ(c->dashTotal, row.total);
  }
}

// The rows share one context: scissorDirty is reset by hand before each, and only an accepted
// scissor set, count 0 included, raises it again.
TEST_F(ContextParamsTest, ScissorSetsMarkTheRectanglesDirty) {
  struct Row {
    const char* name;
    std::function<void()> set;
    i32 dirty;
  } rows[] = {
      {"accepted integers", [] { setRect4(); }, 1},
      {"accepted floats",
       [] {
         const VGfloat v[4] = {1, 2, 3, 4};
         vgSetfv(VG_SCISSOR_RECTS, 4, v);
       },
       1},
      {"count 0", [] { vgSetiv(VG_SCISSOR_RECTS, 0, nullptr); }, 1},
      {"refused count",
       [] {
         const VGint six[6] = {};
         vgSetiv(VG_SCISSOR_RECTS, 6, six);
       },
       0},
      {"another parameter", [] { vgSeti(VG_SCISSORING, 1); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ctx()->scissorDirty = 0;  // as if the rectangles had just been rebuilt
    row.set();
    // Clears the refused row's error so it does not reach later checks.
    vgGetError();
    EXPECT_EQ(ctx()->scissorDirty, row.dirty);
  }
}

// ---------------------------------------------------------------------------
// The colour transform in effect, its key and its two flags.

u32 colorTransformHash(const f32 values[8]) {
  // Copies each float's bit pattern into a word through memcpy, not a pointer cast, then hashes
  // the eight words; ColorTransformInEffect expects the context key to equal this.
  u32 words[8];
  for (int k = 0; k < 8; ++k) std::memcpy(&words[k], &values[k], 4);
  return hashUInt32Array(words, 8);
}

// Other transforms than the identity hash to the identity's key.
TEST(ColorTransformKeyParamTest, IdentityKeyIsNotUnique) {
  // Two different transforms that give the same key, so the key alone cannot tell the identity
  // from a transform that must be applied.
  const f32 identity[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  const f32 other[8] = {1.125f, 0.0703125f, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(colorTransformHash(identity), 0xE0000000u);
  EXPECT_EQ(colorTransformHash(other), 0xE0000000u);
}

// One row of ColorTransformInEffect: calls that leave the transform in some state, then the
// effective values and the two flags expected.
struct ColorTransformCase {
  const char* name;
  std::function<void()> set;
  std::vector<f32> effective;
  i32 isUnit;
  i32 none;
};

// Takes the values by copy so that rows can pass brace lists; the count is always 8.
void setValues(std::vector<VGfloat> v) { vgSetfv(VG_COLOR_TRANSFORM_VALUES, 8, v.data()); }

// While VG_COLOR_TRANSFORM is off the effective transform is the identity whatever values are
// stored; when on, the rows clamp 200 to 127, -200 to -127, 2 to 1 and -3 to -1. In these rows
// colorTransformNone is 1 just when the transform is off or on with identity values, and
// colorTransformIsUnit is 1 when no scale exceeds 1 and every bias is 0.
TEST_F(ContextParamsTest, ColorTransformInEffect) {
  const std::vector<f32> identity = {1, 1, 1, 1, 0, 0, 0, 0};
  const ColorTransformCase rows[] = {
      {"default: off", nothing, identity, 1, 1},
      {"on with identity values", [] { vgSeti(VG_COLOR_TRANSFORM, 1); }, identity, 1, 1},
      {"on, scales and biases clamped",
       [] {
         // Values first, then on; the row that sets values while on reaches its clamped result the
         // same way.
         setValues({200, 1, 1, 1, 2, 0, 0, 0});
         vgSeti(VG_COLOR_TRANSFORM, 1);
       },
       {127, 1, 1, 1, 1, 0, 0, 0},
       0,
       0},
      {"off again: the identity",
       [] {
         setValues({200, 1, 1, 1, 2, 0, 0, 0});
         vgSeti(VG_COLOR_TRANSFORM, 1);
         vgSeti(VG_COLOR_TRANSFORM, 0);
       },
       identity, 1, 1},
      {"values changed while on",
       [] {
         vgSeti(VG_COLOR_TRANSFORM, 1);
         // Setting values while on updates the effective transform at once; the last bias, 0.25,
         // is within range and kept.
         setValues({-200, 0.5f, 0.5f, 0.5f, -3, 0, 0, 0.25f});
       },
       {-127, 0.5f, 0.5f, 0.5f, -1, 0, 0, 0.25f},
       0,
       0},
      {"scales at most 1, no bias: unit but applied",
       [] {
         // A scale of -2 is not above 1, so it still counts as unit, and the zero scale is kept as
         // given.
         setValues({0.5f, 1, -2, 0, 0, 0, 0, 0});
         vgSeti(VG_COLOR_TRANSFORM, 1);
       },
       {0.5f, 1, -2, 0, 0, 0, 0, 0},
       1,
       0},
      {"values from integers",
       [] {
         const VGint v[8] = {2, 1, 1, 1, 0, 0, 0, 0};
         vgSetiv(VG_COLOR_TRANSFORM_VALUES, 8, v);
         vgSeti(VG_COLOR_TRANSFORM, 1);
       },
       {2, 1, 1, 1, 0, 0, 0, 0},
       0,
       0},
      {"NaN values become 0",
       [] {
         // vgSetf also switches the bool on; the NaN scale and bias were sanitised to 0 when
         // stored.
         setValues({kNaN, 1, 1, 1, kNaN, 0, 0, 0});
         vgSetf(VG_COLOR_TRANSFORM, 1);
       },
       {0, 1, 1, 1, 0, 0, 0, 0},
       1,
       0},
  };
  for (const ColorTransformCase& row : rows) {
    SCOPED_TRACE(row.name);
    freshContext();
    row.set();
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const Context* c = ctx();
    EXPECT_EQ(std::vector<f32>(c->effectiveColorTransform, c->effectiveColorTransform + 8), row.effective);
    // The key is the hash of the effective values, recomputed here from the expected list.
    EXPECT_EQ(c->colorTransformKey, colorTransformHash(row.effective.data()));
    EXPECT_EQ(c->colorTransformIsUnit, row.isUnit);
    EXPECT_EQ(c->colorTransformNone, row.none);
  }
}

// The key of this transform is the identity's: only the flag tells that it
// must be applied.
TEST_F(ContextParamsTest, CollidingKeyStillApplies) {
  // These values hash to the identity's key, so only colorTransformNone and colorTransformIsUnit
  // tell them apart from no transform.
  setValues({1.125f, 0.0703125f, 1, 1, 0, 0, 0, 0});
  vgSeti(VG_COLOR_TRANSFORM, 1);
  const Context* c = ctx();
  ASSERT_EQ(c->colorTransformKey, 0xE0000000u) << "the collision this test relies on is gone";
  const std::vector<f32> expected = {1.125f, 0.0703125f, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<f32>(c->effectiveColorTransform, c->effectiveColorTransform + 8), expected);
  EXPECT_EQ(c->colorTransformNone, 0);
  EXPECT_EQ(c->colorTransformIsUnit, 0) << "a scale above 1";
}

// ---------------------------------------------------------------------------
// Running out of memory: the error is recorded at once and the old value
// stays, readable as before.

struct OomCase {
  const char* name;
  std::function<void()> setup;
  long failAt;  // the allocation, counted from the call, that fails
  std::function<void()> call;
  VGParamType type;
  std::vector<VGfloat> expect;  // read back afterwards
  i32 dirtyAfter;               // scissorDirty afterwards (set to 0 before the call)
  std::vector<f32> dashes;      // the dash array in effect afterwards
};

// Each row arms a failure with memFailAfter, runs the call, then disarms it with memFailNever. The
// error must be VG_OUT_OF_MEMORY_ERROR, the old value must read back, and no allocFailed mark may
// remain. A later set, with memory back, must then succeed.
TEST_F(ContextParamsTest, OutOfMemoryKeepsTheOldValues) {
  // Static, so the captureless row lambdas can refer to them.
  static const VGfloat kTen[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  static const VGint kTwenty[20] = {};
  // failAt 0 fails the call's first allocation, so the old pattern or rectangles stay. With failAt
  // 1 the stored pattern grows to all ten values and the next allocation fails, leaving the dash
  // array in effect empty. INT32_MAX - 3 is 2147483644, the largest count that is a multiple of 4.
  const OomCase rows[] = {
      {"dash pattern cannot grow",
       setDash2,
       0,
       [] { vgSetfv(VG_STROKE_DASH_PATTERN, 10, kTen); },
       VG_STROKE_DASH_PATTERN,
       {1, 2},
       0,
       {1, 2}},
      {"dash pattern from integers cannot grow",
       setDash2,
       0,
       [] { vgSetiv(VG_STROKE_DASH_PATTERN, 20, kTwenty); },
       VG_STROKE_DASH_PATTERN,
       {1, 2},
       0,
       {1, 2}},
      {"dash pattern of the largest count",
       setDash2,
       0,
       [] { vgSetfv(VG_STROKE_DASH_PATTERN, INT32_MAX, kTen); },
       VG_STROKE_DASH_PATTERN,
       {1, 2},
       0,
       {1, 2}},
      // The pattern itself is stored; only the dash array in effect failed.
      {"dash array in effect cannot grow",
       setDash2,
       1,
       [] { vgSetfv(VG_STROKE_DASH_PATTERN, 10, kTen); },
       VG_STROKE_DASH_PATTERN,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       0,
       {}},
      {"scissor rects cannot grow",
       setRect4,
       0,
       [] { vgSetiv(VG_SCISSOR_RECTS, 20, kTwenty); },
       VG_SCISSOR_RECTS,
       {1, 2, 3, 4},
       0,
       {}},
      {"scissor rects from floats cannot grow",
       setRect4,
       0,
       [] {
         VGfloat v[20] = {};
         vgSetfv(VG_SCISSOR_RECTS, 20, v);
       },
       VG_SCISSOR_RECTS,
       {1, 2, 3, 4},
       0,
       {}},
      {"scissor rects of the largest count",
       setRect4,
       0,
       [] { vgSetiv(VG_SCISSOR_RECTS, INT32_MAX - 3, kTwenty); },
       VG_SCISSOR_RECTS,
       {1, 2, 3, 4},
       0,
       {}},
  };
  for (const OomCase& row : rows) {
    SCOPED_TRACE(row.name);
    freshContext();
    row.setup();
    // Reset so that dirtyAfter 0 shows a failed scissor set did not mark the rectangles.
    ctx()->scissorDirty = 0;
    memFailAfter(row.failAt);
    row.call();
    // Disarmed before any check, so the reads and the sets below allocate normally.
    memFailNever();
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(readParam(row.type).f, row.expect);
    const Context* c = ctx();
    EXPECT_EQ(c->scissorDirty, row.dirtyAfter);
    EXPECT_EQ(std::vector<f32>(c->dashPattern.items, c->dashPattern.items + c->dashPattern.count), row.dashes);
    // The failure is reported only as the error; none of the three arrays keeps an allocFailed
    // mark.
    EXPECT_EQ(c->scissorRects.allocFailed, 0);
    EXPECT_EQ(c->strokeDashPattern.allocFailed, 0);
    EXPECT_EQ(c->dashPattern.allocFailed, 0);
    // With memory back, the arrays grow.
    vgSetfv(VG_STROKE_DASH_PATTERN, 10, kTen);
    vgSetiv(VG_SCISSOR_RECTS, 20, kTwenty);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(vgGetVectorSize(VG_STROKE_DASH_PATTERN), 10);
    EXPECT_EQ(vgGetVectorSize(VG_SCISSOR_RECTS), 20);
  }
}

// ---------------------------------------------------------------------------
// Without a current context and surface nothing happens.

TEST_F(ContextParamsNoContextTest, EntryPointsDoNothing) {
  // Filled with 5, so the getters below can be seen to leave them alone.
  VGfloat f[4] = {5, 5, 5, 5};
  VGint i[4] = {5, 5, 5, 5};
  vgSetf(VG_STROKE_LINE_WIDTH, 2);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  vgSetfv(VG_CLEAR_COLOR, 4, f);
  vgSetiv(VG_SCISSOR_RECTS, 4, i);
  // With no current context the scalar getters return 0 and vgGetVectorSize returns 0.
  EXPECT_EQ(vgGetf(VG_STROKE_LINE_WIDTH), 0.0f);
  EXPECT_EQ(vgGeti(VG_FILL_RULE), 0);
  EXPECT_EQ(vgGetVectorSize(VG_CLEAR_COLOR), 0);
  vgGetfv(VG_CLEAR_COLOR, 4, f);
  vgGetiv(VG_SCISSOR_RECTS, 4, i);
  EXPECT_EQ(f[0], 5.0f);
  EXPECT_EQ(i[0], 5);
  // None of the calls above raised a different error; vgGetError reports VG_NO_CONTEXT_ERROR.
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

}  // namespace
