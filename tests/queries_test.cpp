// vgGetString, vgHardwareQuery and vgGetProcAddressZN.
#include <cstring>
#include <string>

#include "test_support.h"

namespace {

// Turns a null result from vgGetString into the text "(null)", so a missing string fails the
// equality checks with a readable value instead of building a std::string from a null pointer.
std::string stringOf(VGStringID name) {
  const VGubyte* text = vgGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "(null)";
}

using QueryTest = NoLeakTest;
using QueryWithContextTest = CurrentContextTest;

// With no current context, each known string id still gives its text, and ids outside the known
// ones give null.
TEST_F(QueryTest, StringsWithoutAContext) {
  EXPECT_EQ(stringOf(VG_VENDOR), "Zentrova");
  EXPECT_EQ(stringOf(VG_VERSION), "1.1");
  EXPECT_EQ(stringOf(VG_EXTENSIONS),
            "VG_BRL_separable_cap_style VG_BRL_color_ramp_interpolation VG_BRL_conical_gradient "
            "VG_BRL_advanced_blend_modes VG_BRL_separable_blend_modes VG_BRL_clip_path VG_BRL_filters "
            "VG_BRL_mask ");
  const std::string renderer = stringOf(VG_RENDERER);
  EXPECT_NE(renderer.find("zentrova"), std::string::npos);
  // The size check comes first, so substr never starts before the beginning of the string.
  ASSERT_GE(renderer.size(), 5u);
  EXPECT_EQ(renderer.substr(renderer.size() - 5), "1.1.0");
  EXPECT_EQ(vgGetString(static_cast<VGStringID>(0x2304)), nullptr);
  EXPECT_EQ(vgGetString(static_cast<VGStringID>(0x22FF)), nullptr);
}

// Having a current context changes neither the answer nor the error state.
TEST_F(QueryWithContextTest, StringsAreTheSameWithAContext) {
  EXPECT_EQ(stringOf(VG_VERSION), "1.1");
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// Without a context, even an unknown key and setting give VG_HARDWARE_UNACCELERATED, and no error
// is recorded.
TEST_F(QueryTest, HardwareQueryWithoutAContextChecksNothing) {
  EXPECT_EQ(vgHardwareQuery(static_cast<VGHardwareQueryType>(0x1234), 99), VG_HARDWARE_UNACCELERATED);
}

// With a context, every row still answers VG_HARDWARE_UNACCELERATED. Only the error code tells a
// valid pair from an invalid one: image settings up to 201 pass and 202 fails, and path datatype
// 4, negative values and an unknown key fail.
TEST_F(QueryWithContextTest, HardwareQueryChecksItsArguments) {
  struct Row {
    const char* name;
    VGint key;
    VGint setting;
    bool valid;
  } rows[] = {
      {"first image format", VG_IMAGE_FORMAT_QUERY, VG_sRGBX_8888, true},
      {"last image format", VG_IMAGE_FORMAT_QUERY, VG_lABGR_8888_PRE, true},
      {"image setting 201", VG_IMAGE_FORMAT_QUERY, 201, true},
      {"image setting 202", VG_IMAGE_FORMAT_QUERY, 202, false},
      {"negative image setting", VG_IMAGE_FORMAT_QUERY, -1, false},
      {"datatype F", VG_PATH_DATATYPE_QUERY, VG_PATH_DATATYPE_F, true},
      {"datatype 4", VG_PATH_DATATYPE_QUERY, 4, false},
      {"negative datatype", VG_PATH_DATATYPE_QUERY, -1, false},
      {"unknown key", 0x2102, 0, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(vgHardwareQuery(static_cast<VGHardwareQueryType>(row.key), row.setting), VG_HARDWARE_UNACCELERATED)
        << row.name;
    // vgGetError also clears the error, so each row's check sees only that row's call.
    EXPECT_EQ(vgGetError(), row.valid ? VG_NO_ERROR : VG_ILLEGAL_ARGUMENT_ERROR) << row.name;
  }
}

// Null, empty, wrong-case, wrong-prefix, over-long and unsuffixed names all give a null address.
TEST_F(QueryTest, ProcAddressRefusesMalformedNames) {
  const char* names[] = {nullptr, "", "vgMask", "vgmaskZN", "xxMaskZN", "vgMaskZNx", "vgClipPathPush"};
  for (const char* name : names) EXPECT_EQ(vgGetProcAddressZN(name), nullptr) << (name ? name : "null");
}

}  // namespace
