// Object parameters through vgSetParameter* and vgGetParameter*: the path
// parameters, their float and integer forms, and the order of the checks
// that every object kind shares.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>

#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "objects/vgpath.h"
#include "test_support.h"

namespace {

using ObjectParamsTest = CurrentContextTest;
using ObjectParamsNoContextTest = NoLeakTest;

// Creates an all-capability path of the given datatype, scale and bias and appends move-to,
// horizontal line-to and close. That makes 2 + 1 + 0 = 3 coordinates, read from the zero buffer,
// which is large enough for three 4-byte floats.
VGPath pathWithData(VGPathDatatype datatype, f32 scale, f32 bias) {
  VGPath p = vgCreatePath(VG_PATH_FORMAT_STANDARD, datatype, scale, bias, 0, 0, VG_PATH_CAPABILITY_ALL);
  const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_CLOSE_PATH};
  // Aligned to 4 so the coordinate data is aligned for every datatype, floats included.
  alignas(4) const u8 zeros[16] = {};
  vgAppendPathData(p, 3, commands, zeros);
  // Any failure here would make the parameter counts below meaningless.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  return p;
}

struct PathParamRow {
  const char* name;
  VGint type;
  // What vgGetParameteri returns; non-integer values come back floored.
  VGint asInt;
  VGfloat asFloat;
};

// Each path parameter is read through all five getters. The vector getters with count 1 must write
// only the first element, which the second -7 checks.
TEST_F(ObjectParamsTest, PathParametersReadBackInEveryForm) {
  VGPath p = pathWithData(VG_PATH_DATATYPE_S_16, 2.5f, -0.75f);
  const PathParamRow rows[] = {
      {"format", VG_PATH_FORMAT, VG_PATH_FORMAT_STANDARD, 0.0f},
      {"datatype", VG_PATH_DATATYPE, VG_PATH_DATATYPE_S_16, 1.0f},
      {"scale 2.5 floors to 2", VG_PATH_SCALE, 2, 2.5f},
      {"bias -0.75 floors to -1", VG_PATH_BIAS, -1, -0.75f},
      {"segments", VG_PATH_NUM_SEGMENTS, 3, 3.0f},
      {"coordinates", VG_PATH_NUM_COORDS, 3, 3.0f},
  };
  for (const PathParamRow& row : rows) {
    EXPECT_EQ(vgGetParameteri(p, row.type), row.asInt) << row.name;
    EXPECT_EQ(vgGetParameterf(p, row.type), row.asFloat) << row.name;
    // Every path parameter is a scalar, so its vector size is 1.
    EXPECT_EQ(vgGetParameterVectorSize(p, row.type), 1) << row.name;
    VGint i[2] = {-7, -7};
    VGfloat f[2] = {-7, -7};
    vgGetParameteriv(p, row.type, 1, i);
    vgGetParameterfv(p, row.type, 1, f);
    EXPECT_EQ(i[0], row.asInt) << row.name;
    EXPECT_EQ(f[0], row.asFloat) << row.name;
    EXPECT_EQ(i[1], -7) << row.name << ": one value only";
    EXPECT_EQ(f[1], -7) << row.name << ": one value only";
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
  }
  vgDestroyPath(p);
}

// The floor takes -2.5 down to -3, not toward zero to -2, and a bias of FLT_MAX clamps to
// INT32_MAX.
TEST_F(ObjectParamsTest, NegativeScaleFloorsDownward) {
  VGPath p = pathWithData(VG_PATH_DATATYPE_F, -2.5f, FLT_MAX);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_SCALE), -3);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_BIAS), INT32_MAX) << "a float beyond the range saturates";
  vgDestroyPath(p);
}

// Path parameters cannot be set. Every setter on every path parameter type, with any count
// including 0 and null, returns without error and changes nothing.
TEST_F(ObjectParamsTest, PathParametersAreReadOnlyAndSettingThemIsIgnored) {
  VGPath p = pathWithData(VG_PATH_DATATYPE_S_8, 1.0f, 0.0f);
  const VGint ints[3] = {VG_PATH_DATATYPE_F, 5, 6};
  const VGfloat floats[3] = {3, 5, 6};
  struct Call {
    const char* name;
    std::function<void(VGint)> set;
  } calls[] = {
      {"vgSetParameteri", [&](VGint type) { vgSetParameteri(p, type, 2); }},
      {"vgSetParameterf", [&](VGint type) { vgSetParameterf(p, type, 2.0f); }},
      {"vgSetParameteriv with 3 values", [&](VGint type) { vgSetParameteriv(p, type, 3, ints); }},
      {"vgSetParameterfv with 1 value", [&](VGint type) { vgSetParameterfv(p, type, 1, floats); }},
      {"vgSetParameterfv with no values", [&](VGint type) { vgSetParameterfv(p, type, 0, nullptr); }},
  };
  for (const Call& call : calls) {
    // Relies on the path parameter types being consecutive values from VG_PATH_FORMAT to
    // VG_PATH_NUM_COORDS.
    for (VGint type = VG_PATH_FORMAT; type <= VG_PATH_NUM_COORDS; ++type) {
      call.set(type);
      EXPECT_EQ(vgGetError(), VG_NO_ERROR) << call.name << " of 0x" << std::hex << type;
    }
  }
  // After all the setters, the values still match the creation arguments and the appended data.
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_DATATYPE), VG_PATH_DATATYPE_S_8);
  EXPECT_EQ(vgGetParameterf(p, VG_PATH_SCALE), 1.0f);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 3);
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Errors, in the order they are checked

struct ParamErrorRow {
  const char* name;
  std::function<void()> call;
  // The error vgGetError must return right after the call.
  VGErrorCode expected;
};

// Provides a valid path with data, a mask layer registered straight into the namespace, and a path
// handle that has already been destroyed.
class ObjectParamsErrorTest : public ObjectParamsTest {
 protected:
  void SetUp() override {
    ObjectParamsTest::SetUp();
    path_ = pathWithData(VG_PATH_DATATYPE_F, 1.0f, 0.0f);
    // A mask layer, a kind that never has parameters, registered by hand.
    maskLayer_ = memAllocOf<FormattedObjectHeader>();
    maskLayer_->header = ObjectHeader{kObjectMaskLayer, kObjectMaskLayer, 0, 1};
    maskLayer_->format = kMaskLayerFormat;
    maskHandle_ = namespaceAddObject(ctx(), &maskLayer_->header);
    ASSERT_NE(maskHandle_, 0u);
    // Destroyed at once, so the handle refers to no live path.
    destroyed_ = vgCreatePath(0, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, 0);
    vgDestroyPath(destroyed_);
  }
  void TearDown() override {
    memFree(namespaceRemoveObject(ctx(), maskHandle_));
    vgDestroyPath(path_);
    ObjectParamsTest::TearDown();
  }

  // Reads the error after every call, so each row sees only the error its own call raised.
  void run(const ParamErrorRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      rows[i].call();
      EXPECT_EQ(vgGetError(), rows[i].expected) << rows[i].name;
    }
  }

  VGPath path_ = 0;
  VGPath destroyed_ = 0;
  FormattedObjectHeader* maskLayer_ = nullptr;
  VGHandle maskHandle_ = 0;
};

// Whether the handle is zero, destroyed, a mask layer or beyond any registered slot, every
// parameter function raises VG_BAD_HANDLE_ERROR and the getters return 0. VG_PATH_FORMAT is a
// valid path type, so only the handle is at fault.
TEST_F(ObjectParamsErrorTest, BadHandlesInEveryFunction) {
  const VGHandle bad[] = {VG_INVALID_HANDLE, destroyed_, maskHandle_, path_ + 1000};
  for (VGHandle h : bad) {
    VGfloat f[4] = {};
    VGint i[4] = {};
    const ParamErrorRow rows[] = {
        {"vgSetParameterf", [&] { vgSetParameterf(h, VG_PATH_FORMAT, 0); }, VG_BAD_HANDLE_ERROR},
        {"vgSetParameteri", [&] { vgSetParameteri(h, VG_PATH_FORMAT, 0); }, VG_BAD_HANDLE_ERROR},
        {"vgSetParameterfv", [&] { vgSetParameterfv(h, VG_PATH_FORMAT, 1, f); }, VG_BAD_HANDLE_ERROR},
        {"vgSetParameteriv", [&] { vgSetParameteriv(h, VG_PATH_FORMAT, 1, i); }, VG_BAD_HANDLE_ERROR},
        {"vgGetParameterf", [&] { EXPECT_EQ(vgGetParameterf(h, VG_PATH_FORMAT), 0.0f); }, VG_BAD_HANDLE_ERROR},
        {"vgGetParameteri", [&] { EXPECT_EQ(vgGetParameteri(h, VG_PATH_FORMAT), 0); }, VG_BAD_HANDLE_ERROR},
        {"vgGetParameterVectorSize", [&] { EXPECT_EQ(vgGetParameterVectorSize(h, VG_PATH_FORMAT), 0); },
         VG_BAD_HANDLE_ERROR},
        {"vgGetParameterfv", [&] { vgGetParameterfv(h, VG_PATH_FORMAT, 1, f); }, VG_BAD_HANDLE_ERROR},
        {"vgGetParameteriv", [&] { vgGetParameteriv(h, VG_PATH_FORMAT, 1, i); }, VG_BAD_HANDLE_ERROR},
    };
    run(rows, sizeof rows / sizeof rows[0]);
  }
}

// With an invalid handle, a bad count or array wins over the handle error. A set of count 0 with
// null passes the array checks and reaches the handle check, while a get of count 0 is refused.
TEST_F(ObjectParamsErrorTest, ArrayArgumentsAreCheckedBeforeTheHandle) {
  alignas(8) VGfloat f[4] = {};
  alignas(8) VGint i[4] = {};
  // Offsets of 2 and 1 bytes from 8-aligned arrays give pointers that are not 4-aligned.
  VGfloat* misalignedF = reinterpret_cast<VGfloat*>(reinterpret_cast<uintptr_t>(f) + 2);
  VGint* misalignedI = reinterpret_cast<VGint*>(reinterpret_cast<uintptr_t>(i) + 1);
  const VGHandle h = VG_INVALID_HANDLE;
  const ParamErrorRow rows[] = {
      {"set with a negative count", [&] { vgSetParameterfv(h, VG_PATH_FORMAT, -1, f); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"set with values missing", [&] { vgSetParameteriv(h, VG_PATH_FORMAT, 1, nullptr); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"set with misaligned values", [&] { vgSetParameterfv(h, VG_PATH_FORMAT, 1, misalignedF); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"set with no values and count 0 reaches the handle", [&] { vgSetParameterfv(h, VG_PATH_FORMAT, 0, nullptr); },
       VG_BAD_HANDLE_ERROR},
      {"get with count 0", [&] { vgGetParameterfv(h, VG_PATH_FORMAT, 0, f); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"get with a negative count", [&] { vgGetParameteriv(h, VG_PATH_FORMAT, -3, i); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"get into null", [&] { vgGetParameterfv(h, VG_PATH_FORMAT, 1, nullptr); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"get into misaligned values", [&] { vgGetParameteriv(h, VG_PATH_FORMAT, 1, misalignedI); },
       VG_ILLEGAL_ARGUMENT_ERROR},
  };
  run(rows, sizeof rows / sizeof rows[0]);
}

// Types of other object kinds, the matrix mode, and the values just outside the path range all
// raise VG_ILLEGAL_ARGUMENT_ERROR on a valid path, and no array is written.
TEST_F(ObjectParamsErrorTest, ParametersOfAnotherKindOrUnknown) {
  VGfloat f[4] = {-7, -7, -7, -7};
  VGint i[4] = {-7, -7, -7, -7};
  // VG_PATH_FORMAT - 1 and VG_PATH_NUM_COORDS + 1 lie just outside the path range, one on each
  // side.
  const VGint foreign[] = {VG_PAINT_TYPE,  VG_PAINT_COLOR,     VG_IMAGE_WIDTH,        VG_FONT_NUM_GLYPHS,
                           VG_MATRIX_MODE, VG_PATH_FORMAT - 1, VG_PATH_NUM_COORDS + 1};
  for (VGint type : foreign) {
    const ParamErrorRow rows[] = {
        {"vgSetParameteri", [&] { vgSetParameteri(path_, type, 0x1B00); }, VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgSetParameterf", [&] { vgSetParameterf(path_, type, 1.0f); }, VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgSetParameterfv", [&] { vgSetParameterfv(path_, type, 4, f); }, VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgSetParameteriv", [&] { vgSetParameteriv(path_, type, 1, i); }, VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgGetParameterf", [&] { EXPECT_EQ(vgGetParameterf(path_, type), 0.0f); }, VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgGetParameteri", [&] { EXPECT_EQ(vgGetParameteri(path_, type), 0); }, VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgGetParameterVectorSize", [&] { EXPECT_EQ(vgGetParameterVectorSize(path_, type), 0); },
         VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgGetParameterfv", [&] { vgGetParameterfv(path_, type, 1, f); }, VG_ILLEGAL_ARGUMENT_ERROR},
        {"vgGetParameteriv", [&] { vgGetParameteriv(path_, type, 1, i); }, VG_ILLEGAL_ARGUMENT_ERROR},
    };
    run(rows, sizeof rows / sizeof rows[0]);
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f[k], -7.0f) << "nothing written";
    EXPECT_EQ(i[k], -7) << "nothing written";
  }
}

// A scalar parameter asked for 2 values is refused, and not even the first value is written.
TEST_F(ObjectParamsErrorTest, AScalarReadsExactlyOneValue) {
  VGfloat f[2] = {-7, -7};
  VGint i[2] = {-7, -7};
  const ParamErrorRow rows[] = {
      {"float vector of 2", [&] { vgGetParameterfv(path_, VG_PATH_NUM_SEGMENTS, 2, f); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"integer vector of 2", [&] { vgGetParameteriv(path_, VG_PATH_NUM_SEGMENTS, 2, i); }, VG_ILLEGAL_ARGUMENT_ERROR},
  };
  run(rows, sizeof rows / sizeof rows[0]);
  EXPECT_EQ(f[0], -7.0f);
  EXPECT_EQ(i[0], -7);
}

// The bad handle's error is kept when the second call raises VG_ILLEGAL_ARGUMENT_ERROR, and
// reading it clears it.
TEST_F(ObjectParamsErrorTest, FirstErrorStaysUntilRead) {
  vgGetParameteri(VG_INVALID_HANDLE, VG_PATH_FORMAT);
  vgGetParameteri(path_, VG_PAINT_TYPE);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// With no current context the getters return 0, the vector get leaves its target alone and the set
// does nothing. Only VG_NO_CONTEXT_ERROR is pending afterwards.
TEST_F(ObjectParamsNoContextTest, WithoutAContextTheGettersReturnZero) {
  EXPECT_EQ(vgGetParameteri(1, VG_PATH_FORMAT), 0);
  EXPECT_EQ(vgGetParameterf(1, VG_PATH_SCALE), 0.0f);
  EXPECT_EQ(vgGetParameterVectorSize(1, VG_PATH_FORMAT), 0);
  VGint i = -7;
  vgGetParameteriv(1, VG_PATH_FORMAT, 1, &i);
  vgSetParameteri(1, VG_PATH_FORMAT, 0);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

}  // namespace
