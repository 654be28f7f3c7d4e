// Device boxes and the flattening tolerance of a draw.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/drawing_surface.h"
#include "backend/primitives.h"
#include "fillers/paint_draw_state.h"
#include "objects/vgcontext.h"
#include "test_support.h"

namespace {

const f32 kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class DeviceBoxTest : public CurrentContextTest {
 protected:
  DrawingSurface* surface() { return registryGet()->currentSurface; }  // 16 x 16
};

TEST_F(DeviceBoxTest, MarginClampingAndRejection) {
  struct Row {
    const char* name;
    FloatBox box;
    i32 result;
    AABox expected;
  } rows[] = {
      {"inside without touching", {4, 5, 8, 9}, kDeviceBoxInside, {3, 4, 9, 10}},
      {"margin reaches x = -1", {0.5f, 5, 8, 9}, kDeviceBoxClamped, {0, 4, 9, 10}},
      {"ends half a pixel left of the surface", {-3, 2, -0.5f, 4}, kDeviceBoxClamped, {0, 1, 1, 5}},
      {"wholly left", {-10, 2, -1.5f, 4}, kDeviceBoxOutside, {}},
      {"wholly right", {17, 2, 20, 4}, kDeviceBoxOutside, {}},
      {"wholly above", {2, 17.5f, 4, 30}, kDeviceBoxOutside, {}},
      {"wholly below", {2, -30, 4, -2}, kDeviceBoxOutside, {}},
      {"covers the surface", {-1e9f, -1e9f, 1e9f, 1e9f}, kDeviceBoxClamped, {0, 0, 16, 16}},
      {"beyond the 16-bit range", {-1e30f, 3, 1e30f, 4}, kDeviceBoxClamped, {0, 2, 16, 5}},
  };
  for (const Row& row : rows) {
    AABox box{-7, -7, -7, -7};
    EXPECT_EQ(primitivesDeviceBox(&box, row.box, kIdentity, surface()), row.result) << row.name;
    if (row.result == kDeviceBoxOutside) continue;
    EXPECT_EQ(box.minX, row.expected.minX) << row.name;
    EXPECT_EQ(box.minY, row.expected.minY) << row.name;
    EXPECT_EQ(box.maxX, row.expected.maxX) << row.name;
    EXPECT_EQ(box.maxY, row.expected.maxY) << row.name;
  }
}

// Random boxes (special values included) under scale-and-translate
// matrices, zeros of either sign among them, and under a few rotated and
// sheared ones: the device box and its result are those of the four mapped
// corners moved out to whole pixels and clamped to the 16 x 16 surface.
TEST_F(DeviceBoxTest, MatchesTheFourCornerBoxOnRandomBoxesAndMatrices) {
  const f32 specials[] = {0.0f, -0.0f, 1e30f, -1e30f, FLT_MAX, -FLT_MAX, INFINITY, -INFINITY, NAN, 1e-40f};
  std::mt19937 rng(7);
  std::uniform_real_distribution<f32> coordinate(-24.0f, 40.0f);
  std::uniform_real_distribution<f32> factor(-3.0f, 3.0f);
  std::uniform_int_distribution<int> pick(0, 15);
  auto value = [&](std::uniform_real_distribution<f32>& d) {
    const int k = pick(rng);
    if (k >= 7 && k < 10) return specials[pick(rng) % 10];
    if (k == 6) return std::round(d(rng) * 2.0f) * 0.5f;
    return d(rng);
  };
  int checked = 0;
  int mismatches = 0;
  for (int i = 0; i < 100000; ++i) {
    f32 m[9] = {value(factor), 0.0f, value(coordinate), 0.0f, value(factor), value(coordinate), 0, 0, 1};
    if (pick(rng) == 0) m[1] = -0.0f;
    if (pick(rng) == 0) m[3] = -0.0f;
    if (pick(rng) == 1) m[1] = value(factor);
    if (pick(rng) == 1) m[3] = value(factor);
    const FloatBox box = {value(coordinate), value(coordinate), value(coordinate), value(coordinate)};
    FloatBox t;
    boxTransformAffine(&t, box, m);
    i32 x0 = deviceFloorCoordinate(t.minX - 1.0f), y0 = deviceFloorCoordinate(t.minY - 1.0f);
    i32 x1 = deviceCeilCoordinate(t.maxX + 1.0f), y1 = deviceCeilCoordinate(t.maxY + 1.0f);
    const i32 clamped = x0 < 0 || y0 < 0 || x1 > 16 || y1 > 16;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, 16);
    y1 = std::min(y1, 16);
    const i32 want = x0 >= 16 || y0 >= 16 || x1 <= x0 || y1 <= y0 ? kDeviceBoxOutside
                     : clamped                                    ? kDeviceBoxClamped
                                                                  : kDeviceBoxInside;
    AABox got{-7, -7, -7, -7};
    const i32 result = primitivesDeviceBox(&got, box, m, surface());
    const bool same = result == want && (want == kDeviceBoxOutside ||
                                         (got.minX == x0 && got.minY == y0 && got.maxX == x1 && got.maxY == y1));
    if (!same && ++mismatches <= 5) {
      ADD_FAILURE() << "box " << box.minX << " " << box.minY << " " << box.maxX << " " << box.maxY << " matrix " << m[0]
                    << " " << m[1] << " " << m[2] << " " << m[3] << " " << m[4] << " " << m[5] << ": result " << result
                    << " want " << want << ", box " << got.minX << " " << got.minY << " " << got.maxX << " " << got.maxY
                    << " want " << x0 << " " << y0 << " " << x1 << " " << y1;
    }
    checked += want != kDeviceBoxOutside;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(checked, 10000);  // enough boxes reach the surface to compare sides
}

TEST_F(DeviceBoxTest, TransformedBoxHoldsAllFourCorners) {
  const f32 rotate90[9] = {0, -1, 10, 1, 0, 0, 0, 0, 1};  // (x, y) -> (10 - y, x)
  FloatBox out;
  boxTransformAffine(&out, FloatBox{1, 2, 3, 5}, rotate90);
  EXPECT_EQ(out.minX, 5);
  EXPECT_EQ(out.maxX, 8);
  EXPECT_EQ(out.minY, 1);
  EXPECT_EQ(out.maxY, 3);
}

// Which draws fill their ramp table entry by entry, by their device box: a
// square eight pixels across turned by any angle (a hundred pixels or so
// with its edges) in a radial or conical gradient, and neither a square
// fourteen pixels across nor one of sixteen turned, whose boxes reach the
// whole 16 x 16 surface. A linear gradient's larger limit takes the surface.
TEST_F(DeviceBoxTest, SmallTurnedSquaresFillTheirTablesEntryByEntry) {
  struct Row {
    const char* name;
    f32 side, centreX, centreY;
    i32 paintType;
    i32 few;
  } rows[] = {
      {"8 radial", 8.0f, 8.5f, 8.5f, VG_PAINT_TYPE_RADIAL_GRADIENT, 1},
      {"8 radial off the pixel grid", 8.0f, 7.3f, 8.6f, VG_PAINT_TYPE_RADIAL_GRADIENT, 1},
      {"8 conical", 8.0f, 8.5f, 7.25f, VG_PAINT_TYPE_CONICAL_GRADIENT_BRL, 1},
      {"14 radial", 14.0f, 8.0f, 8.0f, VG_PAINT_TYPE_RADIAL_GRADIENT, 0},
      {"16 radial", 16.0f, 8.0f, 8.0f, VG_PAINT_TYPE_RADIAL_GRADIENT, 0},
      {"16 linear", 16.0f, 8.0f, 8.0f, VG_PAINT_TYPE_LINEAR_GRADIENT, 1},
  };
  for (const Row& row : rows) {
    int largest = 0;
    for (int degrees = 0; degrees <= 90; ++degrees) {
      const f32 angle = static_cast<f32>(degrees) * 3.14159265f / 180.0f;
      const f32 reach = 0.5f * row.side * (std::fabs(std::cos(angle)) + std::fabs(std::sin(angle)));
      const FloatBox square{row.centreX - reach, row.centreY - reach, row.centreX + reach, row.centreY + reach};
      AABox box;
      ASSERT_NE(primitivesDeviceBox(&box, square, kIdentity, surface()), kDeviceBoxOutside) << row.name;
      largest = std::max(largest, (box.maxX - box.minX) * (box.maxY - box.minY));
      const i32 few = paintDrawStateFewPixels(box, row.paintType);
      ASSERT_EQ(few, row.few) << row.name << " turned by " << degrees << " degrees, box " << box.maxX - box.minX
                              << " x " << box.maxY - box.minY;
    }
    // Some turns of the square of 8 give boxes past 14 x 14 (up to 15 x 15).
    if (row.side == 8.0f) {
      EXPECT_GT(largest, 14 * 14) << row.name;
    }
  }
}

// The device coordinate of a value already moved to a whole number: NaN and
// anything below -32768 give -32768, anything above 32768 gives 32767.
i32 saturatedDeviceCoordinate(f32 whole) {
  if (!(whole == whole) || whole < -32768.0f) return -32768;
  if (whole > 32768.0f) return 32767;
  return floatToInt32(whole);
}

// Edge values and random ones (every float bit pattern, and values spread
// over the 16-bit range and its ends, halves and near-integers included):
// the direct floor and ceil coordinates give what floor or ceil then
// saturation give.
TEST(DeviceCoordinateTest, FloorAndCeilMatchRoundingThenSaturating) {
  std::vector<f32> values = {0.0f,       -0.0f,     0.5f,      -0.5f,      1.0f,        -1.0f,      0.999999f,
                             -0.999999f, 32767.0f,  32767.5f,  32768.0f,   32768.5f,    32769.0f,   32769.5f,
                             -32767.5f,  -32768.0f, -32768.5f, -32769.0f,  -32769.5f,   1e30f,      -1e30f,
                             FLT_MAX,    -FLT_MAX,  FLT_MIN,   -FLT_MIN,   1e-45f,      -1e-45f,    INFINITY,
                             -INFINITY,  NAN,       -NAN,      8388607.5f, -8388607.5f, 16777216.0f};
  std::mt19937 rng(23);
  std::uniform_int_distribution<u32> bits;
  std::uniform_real_distribution<f32> spread(-33000.0f, 33000.0f);
  std::uniform_int_distribution<i32> whole(-32770, 32770);
  for (int i = 0; i < 200000; ++i) {
    values.push_back(std::bit_cast<f32>(bits(rng)));
    values.push_back(spread(rng));
    const f32 w = static_cast<f32>(whole(rng));
    values.push_back(w);
    values.push_back(w + 0.5f);
    values.push_back(std::nextafter(w, -INFINITY));
    values.push_back(std::nextafter(w, INFINITY));
  }
  int mismatches = 0;
  for (const f32 v : values) {
    const i32 floorWant = saturatedDeviceCoordinate(std::floor(v));
    const i32 ceilWant = saturatedDeviceCoordinate(std::ceil(v));
    if (deviceFloorCoordinate(v) != floorWant || deviceCeilCoordinate(v) != ceilWant) {
      if (++mismatches <= 5) {
        ADD_FAILURE() << "value " << v << " (bits " << std::bit_cast<u32>(v) << "): floor " << deviceFloorCoordinate(v)
                      << " want " << floorWant << ", ceil " << deviceCeilCoordinate(v) << " want " << ceilWant;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class ToleranceTest : public CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    context_ = registryGet()->currentContext;
    flattenToleranceInit(&context_->flattenTolerance, 0.0249f);
  }
  // Runs the update with scale factors (s, s) over a 10 x 20 device box.
  const FlattenTolerance& update(f32 s, i32 paintModes = VG_FILL_PATH, i32 straightOnly = 0) {
    scale_[0] = scale_[1] = s;
    DrawTransform transform{matrix_, inverse_, scale_, 0, 1};
    flatteningToleranceUpdate(context_, straightOnly, paintModes, AABox{0, 0, 10, 20}, &transform);
    return context_->flattenTolerance;
  }
  Context* context_ = nullptr;
  f32 matrix_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  f32 inverse_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  f32 scale_[2] = {1, 1};
};

TEST_F(ToleranceTest, StartsNeverComputed) {
  const FlattenTolerance& t = context_->flattenTolerance;
  EXPECT_FLOAT_EQ(t.baseTolerance, 0.0249f);
  EXPECT_EQ(t.squaredTolerance, -1.0f);
  EXPECT_EQ(t.uniformStepCount, -1);
}

TEST_F(ToleranceTest, WorkedValuesAtUnitScale) {
  const FlattenTolerance& t = update(1.0f);
  EXPECT_FLOAT_EQ(t.squaredTolerance, 0.0249f);
  EXPECT_FLOAT_EQ(t.tolerance, 0.15779734f);
  EXPECT_FLOAT_EQ(t.quadStepFactor, 0.79447424f);
  EXPECT_FLOAT_EQ(t.cubicStepRatio, 19.011728f);
  EXPECT_FLOAT_EQ(t.cubicSqrtStepFactor, 0.45868993f);
  EXPECT_FLOAT_EQ(t.cubicCbrtStepFactor, 0.74935818f);
  EXPECT_FLOAT_EQ(t.flatnessLimit, 10.09903f);
  EXPECT_EQ(t.uniformStepCount, 1);
}

TEST_F(ToleranceTest, ScaleDividesTheSquaredTolerance) {
  EXPECT_FLOAT_EQ(update(2.0f).squaredTolerance, 0.006225f);
  EXPECT_EQ(update(2.0f).uniformStepCount, 1);
  EXPECT_FLOAT_EQ(update(13.0f).squaredTolerance, 0.0249f / 169.0f);
  EXPECT_EQ(update(13.0f).uniformStepCount, 2);
}

TEST_F(ToleranceTest, StraightOnlyPathKeepsThePreviousConstants) {
  update(1.0f);
  const FlattenTolerance& t = update(4.0f, VG_FILL_PATH, 1);
  EXPECT_FLOAT_EQ(t.squaredTolerance, 0.0249f);
  EXPECT_FLOAT_EQ(t.tolerance, 0.15779734f);
}

TEST_F(ToleranceTest, StraightOnlyPathStillComputesTheFirstTime) {
  EXPECT_FLOAT_EQ(update(1.0f, VG_FILL_PATH, 1).squaredTolerance, 0.0249f);
}

TEST_F(ToleranceTest, WideStrokesFlattenFiner) {
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  vgSetf(VG_STROKE_LINE_WIDTH, 8.0f);  // half width 4 over a 10 x 20 box
  EXPECT_FLOAT_EQ(update(1.0f, VG_STROKE_PATH).squaredTolerance, 0.0249f / 1.96f);
  EXPECT_FLOAT_EQ(update(1.0f, VG_FILL_PATH).squaredTolerance, 0.0249f) << "fills are not narrowed";
  const VGfloat dashes[2] = {1.0f, 2.0f};
  vgSetfv(VG_STROKE_DASH_PATTERN, 2, dashes);
  EXPECT_FLOAT_EQ(update(1.0f, VG_STROKE_PATH).squaredTolerance, 0.0249f / 1.96f / 4.0f);
  vgSetfv(VG_STROKE_DASH_PATTERN, 0, nullptr);
  vgSetf(VG_STROKE_LINE_WIDTH, 2.0f);  // half width 1: never narrowed
  EXPECT_FLOAT_EQ(update(1.0f, VG_STROKE_PATH).squaredTolerance, 0.0249f);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// A scale so large that e underflows must still give finite step constants.
TEST_F(ToleranceTest, HugeScaleKeepsTheToleranceNormal) {
  const FlattenTolerance& t = update(1e30f);
  EXPECT_EQ(t.squaredTolerance, FLT_MIN);
  EXPECT_TRUE(std::isfinite(t.cubicStepRatio));
  EXPECT_GT(t.uniformStepCount, 1);
  EXPECT_LT(t.uniformStepCount, 100000);
}

TEST_F(ToleranceTest, NanScaleChangesNothing) {
  update(1.0f);
  EXPECT_FLOAT_EQ(update(std::nanf("")).squaredTolerance, 0.0249f);
}

}  // namespace
