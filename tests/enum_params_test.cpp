// Enumerated arguments far outside their range: every exported entry point
// that takes an enumeration, or an enumerated value through a parameter,
// refuses them with its documented error and keeps its state. The values
// reach the library as an application holds them, in variables of the
// enumeration's type, which C++ allows because the public enumerations are
// based on VGint (the sanitised build checks every such load).
#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <VG/vgu.h>

#include "test_support.h"

namespace {

// Every public enumeration is based on VGint in C++, so any 32-bit value is
// one of its values.
template <typename Enum>
constexpr bool kBasedOnVGint = std::is_same_v<std::underlying_type_t<Enum>, VGint>;
static_assert(kBasedOnVGint<VGboolean> && kBasedOnVGint<VGErrorCode> && kBasedOnVGint<VGParamType> &&
              kBasedOnVGint<VGRenderingQuality> && kBasedOnVGint<VGPixelLayout> && kBasedOnVGint<VGMatrixMode> &&
              kBasedOnVGint<VGMaskOperation> && kBasedOnVGint<VGPathDatatype> && kBasedOnVGint<VGPathAbsRel> &&
              kBasedOnVGint<VGPathSegment> && kBasedOnVGint<VGPathCommand> && kBasedOnVGint<VGPathCapabilities> &&
              kBasedOnVGint<VGPathParamType> && kBasedOnVGint<VGCapStyle> && kBasedOnVGint<VGJoinStyle> &&
              kBasedOnVGint<VGFillRule> && kBasedOnVGint<VGPaintMode> && kBasedOnVGint<VGPaintParamType> &&
              kBasedOnVGint<VGPaintType> && kBasedOnVGint<VGColorRampSpreadMode> && kBasedOnVGint<VGTilingMode> &&
              kBasedOnVGint<VGImageFormat> && kBasedOnVGint<VGImageQuality> && kBasedOnVGint<VGImageParamType> &&
              kBasedOnVGint<VGImageMode> && kBasedOnVGint<VGImageChannel> && kBasedOnVGint<VGBlendMode> &&
              kBasedOnVGint<VGFontParamType> && kBasedOnVGint<VGHardwareQueryType> &&
              kBasedOnVGint<VGHardwareQueryResult> && kBasedOnVGint<VGStringID> &&
              kBasedOnVGint<VGColorRampInterpolationTypeBRL> && kBasedOnVGint<VGUErrorCode> &&
              kBasedOnVGint<VGUArcType>);

// The raw value as an application's variable of the enumeration holds it,
// read back through memory.
template <typename Enum>
Enum held(VGint raw) {
  // The volatile object makes the compiler store the cast value and load it back, so it cannot
  // carry the constant straight into the call; the library receives a value that was really held
  // in a variable of the enumeration's type.
  const volatile Enum value = static_cast<Enum>(raw);
  return value;
}
template <typename Enum>
VGint heldAsInt(VGint raw) {
  // Used where the entry point takes a plain VGint, such as the value argument of vgSeti, so the
  // raw number still goes through a variable of the enumeration before being widened back.
  return static_cast<VGint>(held<Enum>(raw));
}

// Far out of every range; INT32_MIN is also 0x80000000 passed as a VGint.
// Each row adds the value one past its last valid one.
const VGint kBadValues[] = {INT32_MIN, -1, -101122048, INT32_MAX};

// The four fixed values come first and the row's own value last, so for the fill_rule row the list
// ends with VG_NON_ZERO + 1.
std::vector<VGint> badValues(VGint pastLast) {
  std::vector<VGint> values(std::begin(kBadValues), std::end(kBadValues));
  values.push_back(pastLast);
  return values;
}

// ---------------------------------------------------------------------------
// Enumerated parameters of the context and of paints

enum class Owner { kContext, kPaint };

// One row per enumerated parameter: where it lives, which enumeration holds its values, a
// non-default value to start from and the first value past its range.
struct ValueRow {
  const char* name;
  Owner owner;
  VGint type;
  VGint (*hold)(VGint raw);  // as a variable of the parameter's enumeration
  VGint set;                 // a valid value other than the default
  // Must be exactly one past the last valid enumerant, because the test also sets pastLast - 1 and
  // expects it to be taken and read back unchanged.
  VGint pastLast;
};

// Context rows are set and read through vgSeti/vgGeti and paint rows through the parameter entry
// points on the fixture's paint; the three blend mode rows share one upper bound.
const ValueRow kValueRows[] = {
    {"matrix_mode", Owner::kContext, VG_MATRIX_MODE, heldAsInt<VGMatrixMode>, VG_MATRIX_FILL_PAINT_TO_USER,
     VG_MATRIX_CLIP_USER_TO_SURFACE_BRL + 1},
    {"fill_rule", Owner::kContext, VG_FILL_RULE, heldAsInt<VGFillRule>, VG_NON_ZERO, VG_NON_ZERO + 1},
    {"image_quality", Owner::kContext, VG_IMAGE_QUALITY, heldAsInt<VGImageQuality>, VG_IMAGE_QUALITY_NONANTIALIASED,
     VG_IMAGE_QUALITY_BETTER + 1},
    {"rendering_quality", Owner::kContext, VG_RENDERING_QUALITY, heldAsInt<VGRenderingQuality>,
     VG_RENDERING_QUALITY_FASTER, VG_RENDERING_QUALITY_BETTER + 1},
    {"blend_mode", Owner::kContext, VG_BLEND_MODE, heldAsInt<VGBlendMode>, VG_BLEND_MULTIPLY,
     VG_BLEND_EXCLUSION_BRL + 1},
    {"image_mode", Owner::kContext, VG_IMAGE_MODE, heldAsInt<VGImageMode>, VG_DRAW_IMAGE_STENCIL,
     VG_DRAW_IMAGE_STENCIL + 1},
    {"cap_style", Owner::kContext, VG_STROKE_CAP_STYLE, heldAsInt<VGCapStyle>, VG_CAP_ROUND, VG_CAP_SQUARE + 1},
    {"join_style", Owner::kContext, VG_STROKE_JOIN_STYLE, heldAsInt<VGJoinStyle>, VG_JOIN_BEVEL, VG_JOIN_BEVEL + 1},
    {"pixel_layout", Owner::kContext, VG_PIXEL_LAYOUT, heldAsInt<VGPixelLayout>, VG_PIXEL_LAYOUT_RGB_VERTICAL,
     VG_PIXEL_LAYOUT_BGR_HORIZONTAL + 1},
    {"stroke_blend_mode", Owner::kContext, VG_STROKE_BLEND_MODE_BRL, heldAsInt<VGBlendMode>, VG_BLEND_SCREEN,
     VG_BLEND_EXCLUSION_BRL + 1},
    {"fill_blend_mode", Owner::kContext, VG_FILL_BLEND_MODE_BRL, heldAsInt<VGBlendMode>, VG_BLEND_XOR_BRL,
     VG_BLEND_EXCLUSION_BRL + 1},
    {"start_cap_style", Owner::kContext, VG_STROKE_START_CAP_STYLE_BRL, heldAsInt<VGCapStyle>, VG_CAP_SQUARE,
     VG_CAP_SQUARE + 1},
    {"end_cap_style", Owner::kContext, VG_STROKE_END_CAP_STYLE_BRL, heldAsInt<VGCapStyle>, VG_CAP_ROUND,
     VG_CAP_SQUARE + 1},
    {"clip_fill_rule", Owner::kContext, VG_CLIP_FILL_RULE_BRL, heldAsInt<VGFillRule>, VG_NON_ZERO, VG_NON_ZERO + 1},
    {"paint_type", Owner::kPaint, VG_PAINT_TYPE, heldAsInt<VGPaintType>, VG_PAINT_TYPE_LINEAR_GRADIENT,
     VG_PAINT_TYPE_CONICAL_GRADIENT_BRL + 1},
    {"spread_mode", Owner::kPaint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, heldAsInt<VGColorRampSpreadMode>,
     VG_COLOR_RAMP_SPREAD_REFLECT, VG_COLOR_RAMP_SPREAD_REFLECT + 1},
    {"tiling_mode", Owner::kPaint, VG_PAINT_PATTERN_TILING_MODE, heldAsInt<VGTilingMode>, VG_TILE_REPEAT,
     VG_TILE_REFLECT + 1},
    {"ramp_interpolation", Owner::kPaint, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL,
     heldAsInt<VGColorRampInterpolationTypeBRL>, VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL,
     VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL + 1},
};

// A current context whose enumerated parameters all hold a value other than
// the default, a path that covers the surface and a paint set for both
// modes; snapshot() reads back everything a refused call must leave alone.
template <typename Row>
class EnumArgumentTest : public RowTest<Row, CurrentContextTest> {
 protected:
  // Sets every row's `set` value before any test runs, so a refused call that wrote a default or a
  // clamped value would show up as a change in snapshot().
  void SetUp() override {
    CurrentContextTest::SetUp();
    // Without a working context none of the calls below can succeed, so setup stops here and the
    // test body is not reached.
    if (this->HasFatalFailure()) return;
    path_ = makePolygonPath(Shape{rectangle(0, 0, 16, 16)});
    paint_ = vgCreatePaint();
    // Paint in both modes lets snapshot() check that neither the fill nor the stroke paint handle
    // is swapped or cleared by a refused call.
    vgSetPaint(paint_, VG_FILL_PATH | VG_STROKE_PATH);
    for (const ValueRow& row : kValueRows) {
      if (row.owner == Owner::kContext) {
        vgSeti(static_cast<VGParamType>(row.type), row.set);
      } else {
        vgSetParameteri(paint_, row.type, row.set);
      }
    }
    // An error left by setup would otherwise be read by the first vgGetError in the test body and
    // blamed on the call under test.
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  }
  // The path and paint are destroyed before the base class tears down, while its context is still
  // available to destroy them.
  void TearDown() override {
    vgDestroyPath(path_);
    vgDestroyPaint(paint_);
    CurrentContextTest::TearDown();
  }

  // The result is compared as a whole vector, so any difference in parameters, paint handles, path
  // size, live allocations or pixels fails the test.
  std::vector<VGint> snapshot() const {
    std::vector<VGint> state;
    for (const ValueRow& row : kValueRows) {
      state.push_back(row.owner == Owner::kContext ? vgGeti(static_cast<VGParamType>(row.type))
                                                   : vgGetParameteri(paint_, row.type));
    }
    // Handles are stored as VGint so they sit in the same vector as the parameter values.
    state.push_back(static_cast<VGint>(vgGetPaint(VG_FILL_PATH)));
    state.push_back(static_cast<VGint>(vgGetPaint(VG_STROKE_PATH)));
    state.push_back(vgGetParameteri(path_, VG_PATH_DATATYPE));
    state.push_back(vgGetParameteri(path_, VG_PATH_NUM_SEGMENTS));
    // No object made or freed behind the application's back.
    state.push_back(static_cast<VGint>(memLiveBlocks()));
    // The 16 * 16 pixel words cover the area the fixture's path fills, so a refused draw that
    // painted anything would change them.
    const u32* pixels = static_cast<const u32*>(vgGetSurfacePixelsZN());
    state.insert(state.end(), pixels, pixels + 16 * 16);
    // Reading the error also consumes it, so every caller checks the error of the call under test
    // before taking a snapshot.
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "reading the state back";
    return state;
  }

  VGPath path_ = VG_INVALID_HANDLE;
  VGPaint paint_ = VG_INVALID_HANDLE;
};

// The four setter forms of one parameter, given the raw value.
enum class Form { kInt, kFloat, kIntVector, kFloatVector };

// One form of the setter of a context parameter (owner kContext) or of a
// parameter of `object`.
void setValue(Owner owner, VGint parameter, VGHandle object, Form form, VGint value) {
  // INT32_MAX has no exact float form and becomes 2147483648.0f, one past the 32-bit range; the
  // other fixed bad values convert exactly.
  const VGfloat asFloat = static_cast<VGfloat>(value);
  const VGParamType type = static_cast<VGParamType>(parameter);
  const bool context = owner == Owner::kContext;
  // Both arms of each conditional return void, which is why a conditional expression can choose
  // between the context and the object setter; the vector forms pass a count of 1 and the address
  // of a local.
  switch (form) {
    case Form::kInt:
      context ? vgSeti(type, value) : vgSetParameteri(object, parameter, value);
      break;
    case Form::kFloat:
      context ? vgSetf(type, asFloat) : vgSetParameterf(object, parameter, asFloat);
      break;
    case Form::kIntVector:
      context ? vgSetiv(type, 1, &value) : vgSetParameteriv(object, parameter, 1, &value);
      break;
    case Form::kFloatVector:
      context ? vgSetfv(type, 1, &asFloat) : vgSetParameterfv(object, parameter, 1, &asFloat);
      break;
  }
}

// Routes the raw number through the row's hold function, so the setter sees it as an application's
// enumeration variable would give it.
void setParameter(const ValueRow& row, VGPaint paint, Form form, VGint raw) {
  setValue(row.owner, row.type, paint, form, row.hold(raw));
}

constexpr Form kForms[] = {Form::kInt, Form::kFloat, Form::kIntVector, Form::kFloatVector};

class EnumValueTest : public EnumArgumentTest<ValueRow> {};

// Each row makes 4 forms times 5 bad values, 20 calls in all; each must record
// VG_ILLEGAL_ARGUMENT_ERROR and leave every item of the snapshot unchanged.
ROW_TEST(EnumValueTest, OutOfRangeValuesAreRefusedInEveryForm) {
  const ValueRow& row = GetParam();
  const std::vector<VGint> before = snapshot();
  for (const Form form : {Form::kInt, Form::kFloat, Form::kIntVector, Form::kFloatVector}) {
    for (const VGint raw : badValues(row.pastLast)) {
      setParameter(row, paint_, form, raw);
      EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << "form " << static_cast<int>(form) << ", value " << raw;
      EXPECT_EQ(snapshot(), before) << "form " << static_cast<int>(form) << ", value " << raw;
    }
  }
  // The valid value next to the refused ones is taken.
  setParameter(row, paint_, Form::kInt, row.pastLast - 1);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(row.owner == Owner::kContext ? vgGeti(static_cast<VGParamType>(row.type))
                                         : vgGetParameteri(paint_, row.type),
            row.pastLast - 1);
}

// Floats that are no number, or far beyond the 32-bit range, given through
// the float setters: NaN counts as 0 and the others saturate, so each is a
// value outside every range and is refused.
ROW_TEST(EnumValueTest, NonFiniteAndHugeFloatsAreRefused) {
  const ValueRow& row = GetParam();
  const std::vector<VGint> before = snapshot();
  const VGfloat inf = std::numeric_limits<VGfloat>::infinity();
  // 2147483648.0f is 2^31, the first float past INT32_MAX, and -2147483904.0f is the first float
  // below INT32_MIN, since floats near 2^31 are 256 apart.
  const VGfloat floats[] = {std::numeric_limits<VGfloat>::quiet_NaN(),
                            inf,
                            -inf,
                            FLT_MAX,
                            -FLT_MAX,
                            1e30f,
                            -1e30f,
                            2147483648.0f,
                            -2147483904.0f};
  const VGParamType type = static_cast<VGParamType>(row.type);
  const bool context = row.owner == Owner::kContext;
  // The scalar and the one-element vector forms are both tried for each value, and the state is
  // compared only after both have been refused.
  for (const VGfloat value : floats) {
    context ? vgSetf(type, value) : vgSetParameterf(paint_, row.type, value);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << value;
    context ? vgSetfv(type, 1, &value) : vgSetParameterfv(paint_, row.type, 1, &value);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << value << " as a vector";
    EXPECT_EQ(snapshot(), before) << value;
  }
}

INSTANTIATE_ROWS(Parameters, EnumValueTest, kValueRows);

// ---------------------------------------------------------------------------
// Flag parameters (VGboolean values): any value but 0 counts as VG_TRUE and
// is taken without error, in every setter form.

struct FlagRow {
  const char* name;
  Owner owner;
  VGint type;
};

// Each row names a parameter whose value is a VGboolean; the last one lives on a paint and the
// rest on the context.
const FlagRow kFlagRows[] = {
    {"dash_phase_reset", Owner::kContext, VG_STROKE_DASH_PHASE_RESET},
    {"masking", Owner::kContext, VG_MASKING},
    {"scissoring", Owner::kContext, VG_SCISSORING},
    {"filter_format_linear", Owner::kContext, VG_FILTER_FORMAT_LINEAR},
    {"filter_format_premultiplied", Owner::kContext, VG_FILTER_FORMAT_PREMULTIPLIED},
    {"color_transform", Owner::kContext, VG_COLOR_TRANSFORM},
    {"clipping", Owner::kContext, VG_CLIPPING_BRL},
    {"ramp_premultiplied", Owner::kPaint, VG_PAINT_COLOR_RAMP_PREMULTIPLIED},
};

class EnumFlagValueTest : public RowTest<FlagRow, CurrentContextTest> {};

// The paint is made here because this fixture has no paint of its own; context rows ignore it.
ROW_TEST(EnumFlagValueTest, AnyValueButZeroIsTrue) {
  const FlagRow& row = GetParam();
  VGPaint paint = vgCreatePaint();
  const auto get = [&] {
    return row.owner == Owner::kContext ? vgGeti(static_cast<VGParamType>(row.type)) : vgGetParameteri(paint, row.type);
  };
  for (const Form form : kForms) {
    for (const VGint raw : badValues(VG_TRUE + 1)) {
      // The flag is cleared in the same form before each try, so reading VG_TRUE afterwards proves
      // that this call set it and not an earlier one.
      setValue(row.owner, row.type, paint, form, VG_FALSE);
      ASSERT_EQ(get(), VG_FALSE);
      // In the float forms INT32_MAX arrives as 2^31 and INT32_MIN as -2^31, both nonzero, so they
      // must also read back as VG_TRUE.
      setValue(row.owner, row.type, paint, form, heldAsInt<VGboolean>(raw));
      EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "form " << static_cast<int>(form) << ", value " << raw;
      EXPECT_EQ(get(), VG_TRUE) << "form " << static_cast<int>(form) << ", value " << raw;
    }
  }
  vgDestroyPaint(paint);
}

INSTANTIATE_ROWS(Flags, EnumFlagValueTest, kFlagRows);

// ---------------------------------------------------------------------------
// Entry points whose arguments are enumerations or parameter types

enum class Target { kNone, kPath, kPaint };

// One row per way an entry point can take an out-of-range enumeration: the call, the object it
// needs and what it must give back.
struct CallRow {
  std::string name;
  Target target;  // the object handed to the call
  // Results are returned as double so handles, integers and floats can be compared by one
  // EXPECT_EQ; all expected values are small integers and compare exactly.
  double (*call)(VGHandle object, VGint raw);
  VGErrorCode error;  // recorded for every out-of-range value
  double result;      // returned, or left in the output array
  VGint pastLast;     // one past the last valid value
};

// Found by argument-dependent lookup, this prints a row by its name when a parameterised test
// reports a failure.
void PrintTo(const CallRow& row, std::ostream* os) { *os << row.name; }

// The get calls fill their output array with this first, so a refused call that wrote anything
// would be seen.
constexpr double kUntouched = -7.0;  // the output arrays' initial content

// Built at run time because the object parameter rows are generated by combining calls with
// objects and joining their names.
std::vector<CallRow> callRows() {
  constexpr VGErrorCode kIllegal = VG_ILLEGAL_ARGUMENT_ERROR;
  // Past the last context parameter type, which is taken as VG_CLIPPING_BRL.
  constexpr VGint kParamTypePast = VG_CLIPPING_BRL + 1;
  std::vector<CallRow> rows = {
      {"vgSeti_type", Target::kNone,
       [](VGHandle, VGint raw) {
         // The value is valid, so only the parameter type can cause the refusal.
         vgSeti(held<VGParamType>(raw), VG_NON_ZERO);
         return 0.0;
       },
       kIllegal, 0.0, kParamTypePast},
      {"vgSetf_type", Target::kNone,
       [](VGHandle, VGint raw) {
         vgSetf(held<VGParamType>(raw), 1.0f);
         return 0.0;
       },
       kIllegal, 0.0, kParamTypePast},
      {"vgSetiv_type", Target::kNone,
       [](VGHandle, VGint raw) {
         const VGint value = VG_NON_ZERO;
         vgSetiv(held<VGParamType>(raw), 1, &value);
         return 0.0;
       },
       kIllegal, 0.0, kParamTypePast},
      {"vgSetfv_type", Target::kNone,
       [](VGHandle, VGint raw) {
         const VGfloat value = 1.0f;
         vgSetfv(held<VGParamType>(raw), 1, &value);
         return 0.0;
       },
       kIllegal, 0.0, kParamTypePast},
      {"vgGeti_type", Target::kNone, [](VGHandle, VGint raw) { return double(vgGeti(held<VGParamType>(raw))); },
       kIllegal, 0.0, kParamTypePast},
      {"vgGetf_type", Target::kNone, [](VGHandle, VGint raw) { return double(vgGetf(held<VGParamType>(raw))); },
       kIllegal, 0.0, kParamTypePast},
      {"vgGetVectorSize_type", Target::kNone,
       [](VGHandle, VGint raw) { return double(vgGetVectorSize(held<VGParamType>(raw))); }, kIllegal, 0.0,
       kParamTypePast},
      {"vgGetiv_type", Target::kNone,
       [](VGHandle, VGint raw) {
         VGint out[1] = {static_cast<VGint>(kUntouched)};
         vgGetiv(held<VGParamType>(raw), 1, out);
         return double(out[0]);
       },
       kIllegal, kUntouched, kParamTypePast},
      {"vgGetfv_type", Target::kNone,
       [](VGHandle, VGint raw) {
         VGfloat out[1] = {static_cast<VGfloat>(kUntouched)};
         vgGetfv(held<VGParamType>(raw), 1, out);
         return double(out[0]);
       },
       kIllegal, kUntouched, kParamTypePast},
      {"vgCreatePath_format", Target::kNone,
       [](VGHandle, VGint raw) {
         // The format is a plain VGint, not an enumeration, so it is passed without going through
         // a variable; this row alone expects VG_UNSUPPORTED_PATH_FORMAT_ERROR, and both creation
         // rows expect no handle back.
         return double(vgCreatePath(raw, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL));
       },
       VG_UNSUPPORTED_PATH_FORMAT_ERROR, VG_INVALID_HANDLE, VG_PATH_FORMAT_STANDARD + 1},
      {"vgCreatePath_datatype", Target::kNone,
       [](VGHandle, VGint raw) {
         return double(vgCreatePath(VG_PATH_FORMAT_STANDARD, held<VGPathDatatype>(raw), 1.0f, 0.0f, 0, 0,
                                    VG_PATH_CAPABILITY_ALL));
       },
       kIllegal, VG_INVALID_HANDLE, VG_PATH_DATATYPE_F + 1},
      {"vgGetPaint_mode", Target::kNone, [](VGHandle, VGint raw) { return double(vgGetPaint(held<VGPaintMode>(raw))); },
       kIllegal, VG_INVALID_HANDLE, VG_FILL_PATH + 1},
      {"vgSetPaint_modes", Target::kPaint,
       [](VGHandle paint, VGint raw) {
         // Paint modes are a bitfield; -1 sets every bit, and the row expects any bit outside the
         // two modes to be refused.
         vgSetPaint(paint, static_cast<VGbitfield>(raw));
         return 0.0;
       },
       kIllegal, 0.0, (VG_FILL_PATH | VG_STROKE_PATH) + 1},
      {"vgDrawPath_modes", Target::kPath,
       [](VGHandle path, VGint raw) {
         // The fixture's path covers the pixels that snapshot() reads, so a refused draw that
         // filled or stroked anything would fail the comparison.
         vgDrawPath(path, static_cast<VGbitfield>(raw));
         return 0.0;
       },
       kIllegal, 0.0, (VG_FILL_PATH | VG_STROKE_PATH) + 1},
      {"vgHardwareQuery_key", Target::kNone,
       [](VGHandle, VGint raw) { return double(vgHardwareQuery(held<VGHardwareQueryType>(raw), 0)); }, kIllegal,
       VG_HARDWARE_UNACCELERATED, VG_PATH_DATATYPE_QUERY + 1},
      {"vgHardwareQuery_image_format", Target::kNone,
       [](VGHandle, VGint raw) {
         // Here the query type is valid and the setting, an image format, is the bad value.
         return double(vgHardwareQuery(VG_IMAGE_FORMAT_QUERY, heldAsInt<VGImageFormat>(raw)));
       },
       kIllegal, VG_HARDWARE_UNACCELERATED, VG_lABGR_8888_PRE + 1},
      {"vgHardwareQuery_datatype", Target::kNone,
       [](VGHandle, VGint raw) {
         return double(vgHardwareQuery(VG_PATH_DATATYPE_QUERY, heldAsInt<VGPathDatatype>(raw)));
       },
       kIllegal, VG_HARDWARE_UNACCELERATED, VG_PATH_DATATYPE_F + 1},
      // Unknown names give null and record nothing.
      {"vgGetString_name", Target::kNone,
       [](VGHandle, VGint raw) { return vgGetString(held<VGStringID>(raw)) ? 1.0 : 0.0; }, VG_NO_ERROR, 0.0,
       VG_EXTENSIONS + 1},
  };

  // The object parameter entry points, on a path and on a paint; the type
  // is a VGint there, holding a VGPathParamType or a VGPaintParamType.
  struct ObjectCall {
    const char* name;
    double (*call)(VGHandle object, VGint raw);
    double result;
  };
  // Setters pass 0 and getters have their outputs checked, so in each row only the parameter type
  // is wrong; getters must return 0 and leave an output array at kUntouched.
  const ObjectCall objectCalls[] = {
      {"vgSetParameteri",
       [](VGHandle object, VGint raw) {
         vgSetParameteri(object, raw, 0);
         return 0.0;
       },
       0.0},
      {"vgSetParameterf",
       [](VGHandle object, VGint raw) {
         vgSetParameterf(object, raw, 0.0f);
         return 0.0;
       },
       0.0},
      {"vgSetParameteriv",
       [](VGHandle object, VGint raw) {
         const VGint value = 0;
         vgSetParameteriv(object, raw, 1, &value);
         return 0.0;
       },
       0.0},
      {"vgSetParameterfv",
       [](VGHandle object, VGint raw) {
         const VGfloat value = 0.0f;
         vgSetParameterfv(object, raw, 1, &value);
         return 0.0;
       },
       0.0},
      {"vgGetParameteri", [](VGHandle object, VGint raw) { return double(vgGetParameteri(object, raw)); }, 0.0},
      {"vgGetParameterf", [](VGHandle object, VGint raw) { return double(vgGetParameterf(object, raw)); }, 0.0},
      {"vgGetParameterVectorSize",
       [](VGHandle object, VGint raw) { return double(vgGetParameterVectorSize(object, raw)); }, 0.0},
      {"vgGetParameteriv",
       [](VGHandle object, VGint raw) {
         VGint out[1] = {static_cast<VGint>(kUntouched)};
         vgGetParameteriv(object, raw, 1, out);
         return double(out[0]);
       },
       kUntouched},
      {"vgGetParameterfv",
       [](VGHandle object, VGint raw) {
         VGfloat out[1] = {static_cast<VGfloat>(kUntouched)};
         vgGetParameterfv(object, raw, 1, out);
         return double(out[0]);
       },
       kUntouched},
  };
  // Each object has its own last parameter type, so an out-of-range type is counted from the end
  // of the path's or the paint's list.
  const struct {
    const char* name;
    Target target;
    VGint pastLast;
  } objects[] = {
      {"path", Target::kPath, VG_PATH_NUM_COORDS + 1},
      {"paint", Target::kPaint, VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL + 1},
  };
  // Two objects times nine calls give 18 rows with names such as vgGetParameteri_path_type, added
  // after the 18 fixed rows for 36 in all.
  for (const auto& object : objects) {
    for (const ObjectCall& call : objectCalls) {
      rows.push_back({std::string(call.name) + "_" + object.name + "_type", object.target, call.call, kIllegal,
                      call.result, object.pastLast});
    }
  }
  return rows;
}

class EnumCallTest : public EnumArgumentTest<CallRow> {};

ROW_TEST(EnumCallTest, OutOfRangeArgumentsAreRefused) {
  const CallRow& row = GetParam();
  // Rows with Target::kNone take no object, and their call ignores the handle.
  const VGHandle object = row.target == Target::kPath ? path_ : row.target == Target::kPaint ? paint_ : 0;
  const std::vector<VGint> before = snapshot();
  for (const VGint raw : badValues(row.pastLast)) {
    // The call's return, the recorded error and the whole snapshot are checked for every bad
    // value, in that order, because snapshot() consumes the error.
    EXPECT_EQ(row.call(object, raw), row.result) << "value " << raw;
    EXPECT_EQ(vgGetError(), row.error) << "value " << raw;
    EXPECT_EQ(snapshot(), before) << "value " << raw;
  }
}

INSTANTIATE_ROWS(EntryPoints, EnumCallTest, callRows());

// ---------------------------------------------------------------------------
// Read-only enumerated parameters ignore any value set, without error.

struct ReadOnlyRow {
  const char* name;
  Target target;  // kNone: a context parameter
  VGint type;
  VGint (*hold)(VGint raw);
};

// The path format parameter is a plain VGint, so its value is passed unchanged rather than through
// an enumeration.
VGint asGiven(VGint raw) { return raw; }

const ReadOnlyRow kReadOnlyRows[] = {
    {"screen_layout", Target::kNone, VG_SCREEN_LAYOUT, heldAsInt<VGPixelLayout>},
    {"path_format", Target::kPath, VG_PATH_FORMAT, asGiven},
    {"path_datatype", Target::kPath, VG_PATH_DATATYPE, heldAsInt<VGPathDatatype>},
};

class EnumReadOnlyTest : public EnumArgumentTest<ReadOnlyRow> {};

// The read-only value found at the start is the expected value throughout; the list of bad values
// adds the value one above it.
ROW_TEST(EnumReadOnlyTest, SetsAreIgnored) {
  const ReadOnlyRow& row = GetParam();
  // Set through the context setters, or through the object setters on the
  // path.
  const Owner owner = row.target == Target::kNone ? Owner::kContext : Owner::kPaint;
  const auto get = [&] {
    return owner == Owner::kContext ? vgGeti(static_cast<VGParamType>(row.type)) : vgGetParameteri(path_, row.type);
  };
  const VGint value = get();
  const std::vector<VGint> before = snapshot();
  for (const Form form : kForms) {
    for (const VGint raw : badValues(value + 1)) {
      // Each set must record no error and change neither the read-only value nor anything else in
      // the snapshot.
      setValue(owner, row.type, path_, form, row.hold(raw));
      EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "form " << static_cast<int>(form) << ", value " << raw;
      EXPECT_EQ(get(), value) << "form " << static_cast<int>(form) << ", value " << raw;
      EXPECT_EQ(snapshot(), before) << "form " << static_cast<int>(form) << ", value " << raw;
    }
  }
}

INSTANTIATE_ROWS(ReadOnly, EnumReadOnlyTest, kReadOnlyRows);

// ---------------------------------------------------------------------------
// Segment commands are enumerants passed as bytes; capabilities are
// bitfields of enumerants.

using EnumPathArgumentTest = CurrentContextTest;

// Bits 1 to 4 of a command byte are its segment type and the bits above are
// ignored: every byte whose type is past the arcs is refused and leaves the
// path as it was, whatever its other bits.
TEST_F(EnumPathArgumentTest, CommandBytesOfUnknownTypesAreRefused) {
  // The path starts with one segment and two coordinates, the counts checked after every refused
  // append.
  VGPath path = pathOf({VG_MOVE_TO_ABS}, {1, 2});
  const VGfloat coords[8] = {3, 4, 5, 6, 7, 8, 9, 10};
  int refused = 0;
  for (int byte = 0; byte <= 255; ++byte) {
    // (byte >> 1) & 0xF is the segment type; types up to the last arc are skipped. Byte 26 (binary
    // 00011010), for example, has type 13 and is tested.
    if (((byte >> 1) & 0xF) <= (VG_LCWARC_TO >> 1)) continue;
    // A valid line comes before the bad command, so the check that the path still has 1 segment
    // and 2 coordinates proves the whole append was refused, not just its second command.
    const VGubyte commands[] = {VG_LINE_TO_ABS, static_cast<VGubyte>(byte)};
    vgAppendPathData(path, 2, commands, coords);
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR) << byte;
    EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 1) << byte;
    EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_COORDS), 2) << byte;
    ++refused;
  }
  // 3 types times 2 for bit 0 times 8 settings of the top three bits is 48 bytes.
  EXPECT_EQ(refused, 8 * 6) << "types 13 to 15, each absolute and relative, under every setting of bits 5 to 7";
  vgDestroyPath(path);
}

TEST_F(EnumPathArgumentTest, CapabilityBitsPastTheKnownOnesAreIgnored) {
  // Creation keeps only the known capability bits and removal ignores unknown ones; raw -1 sets
  // all 32 bits, so `made` gets exactly VG_PATH_CAPABILITY_ALL and `full` ends with none.
  for (const VGint raw : badValues(VG_PATH_CAPABILITY_ALL + 1)) {
    const VGbitfield bits = static_cast<VGbitfield>(raw);
    VGPath made = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, bits);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << raw;
    ASSERT_NE(made, VG_INVALID_HANDLE) << raw;
    EXPECT_EQ(vgGetPathCapabilities(made), bits & VG_PATH_CAPABILITY_ALL) << raw;
    // A fresh path with every capability each time, so removal always starts from the same set.
    VGPath full = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
    vgRemovePathCapabilities(full, bits);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << raw;
    EXPECT_EQ(vgGetPathCapabilities(full), VG_PATH_CAPABILITY_ALL & ~bits) << raw;
    vgDestroyPath(made);
    vgDestroyPath(full);
  }
}

// ---------------------------------------------------------------------------
// Flags of the context and surface entry points count as true only when
// they are exactly VG_TRUE.

using EnumFlagTest = NoLeakTest;

TEST_F(EnumFlagTest, OutOfRangeFlagsCountAsFalse) {
  // Makes a small surface with the two flags and returns its format code, destroying the surface
  // before returning.
  const auto formatOf = [](VGboolean linear, VGboolean premultiplied) {
    ZNSurface* surface = vgPrivSurfaceCreateZN(4, 4, linear, premultiplied, linear);
    EXPECT_NE(surface, nullptr);
    const VGint format = vgPrivGetSurfaceFormatZN(surface);
    vgPrivSurfaceDestroyZN(surface);
    return format;
  };
  const VGint falseFormat = formatOf(VG_FALSE, VG_FALSE);
  // Each flag alone must change the format; otherwise equality with falseFormat below could not
  // show whether a bad flag was read as false.
  ASSERT_NE(formatOf(VG_TRUE, VG_FALSE), falseFormat);
  ASSERT_NE(formatOf(VG_FALSE, VG_TRUE), falseFormat);
  for (const VGint raw : badValues(VG_TRUE + 1)) {
    EXPECT_EQ(formatOf(held<VGboolean>(raw), held<VGboolean>(raw)), falseFormat) << "value " << raw;
    // The context is made with the same bad flags in both places and destroyed at the end of each
    // pass, so each value starts from no context.
    ASSERT_EQ(vgInitContextZN(4, 4, held<VGboolean>(raw), held<VGboolean>(raw)), VG_TRUE) << "value " << raw;
    EXPECT_EQ(vgGetSurfaceFormatZN(), falseFormat) << "value " << raw;
    vgDestroyContextZN();
  }
}

}  // namespace
