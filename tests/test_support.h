// Shared fixtures for tests that go through the public API.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "openvg/registry.h"
#include "utils/memory.h"
#include "utils/numeric.h"

// Every test starts and ends with nothing registered: no context, no surface,
// no block held through the allocation layer.
class NoLeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memFailNever();
    ASSERT_EQ(registryGet()->initialised, 0) << "an earlier test left the registry set up";
    baselineBlocks_ = memLiveBlocks();
  }
  void TearDown() override {
    memFailNever();
    EXPECT_EQ(registryGet()->initialised, 0) << "the test left contexts or surfaces behind";
    EXPECT_EQ(memLiveBlocks(), baselineBlocks_) << "the test left allocations behind";
  }

 private:
  long baselineBlocks_ = 0;
};

// A current context and 16x16 surface made by vgInitContextZN.
class CurrentContextTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    ASSERT_EQ(vgInitContextZN(16, 16, VG_FALSE, VG_FALSE), VG_TRUE);
  }
  void TearDown() override {
    vgDestroyContextZN();
    NoLeakTest::TearDown();
  }
};

// A current context with a premultiplied surface of the size given to
// init(), read back in device coordinates (y up). Fills with the default
// paint (opaque black) over the new transparent surface leave each pixel's
// coverage in its alpha.
class SurfaceDrawTest : public NoLeakTest {
 protected:
  void TearDown() override {
    vgDestroyContextZN();
    NoLeakTest::TearDown();
  }
  void init(int width, int height) {
    ASSERT_EQ(vgInitContextZN(width, height, VG_FALSE, VG_TRUE), VG_TRUE);
    width_ = width;
    height_ = height;
  }
  const u32* pixels() const { return static_cast<const u32*>(vgGetSurfacePixelsZN()); }
  u32 at(int x, int y) const { return pixels()[static_cast<size_t>(height_ - 1 - y) * width_ + x]; }
  int alpha(int x, int y) const { return static_cast<int>(at(x, y) >> 24); }
  std::vector<u32> snapshot() const { return std::vector<u32>(pixels(), pixels() + width_ * height_); }
  double summedCoverage() const {
    double sum = 0;
    for (int i = 0; i < width_ * height_; ++i) sum += (pixels()[i] >> 24) / 255.0;
    return sum;
  }
  // Makes each single allocation of `draw` fail in turn, each time after
  // `setUp` (which makes the context) and before `tearDown` (which ends it):
  // a draw that records no error must give `reference`, any other must
  // record VG_OUT_OF_MEMORY_ERROR, and the same draw on the cleared surface
  // then works. Counts the reached failures that a repeat recovered and the
  // ones reported.
  void sweepAllocationFailures(const std::function<void()>& setUp, const std::function<void()>& draw,
                               const std::function<void()>& tearDown, const std::vector<u32>& reference,
                               long limit, int* recovered, int* reported) {
    *recovered = 0;
    *reported = 0;
    for (long n = 0;; ++n) {
      setUp();
      const long before = memAllocationCount();
      memFailAfter(n, 1);
      draw();
      const bool reached = memAllocationCount() - before > n;
      memFailNever();
      const VGErrorCode error = vgGetError();
      if (error == VG_NO_ERROR) {
        EXPECT_EQ(snapshot(), reference) << "failure at allocation " << n;
        if (reached) ++*recovered;
      } else {
        EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << n;
        ++*reported;
      }
      // The context works normally afterwards.
      vgClear(0, 0, width_, height_);
      draw();
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      EXPECT_EQ(snapshot(), reference);
      tearDown();
      if (!reached) break;
      ASSERT_LT(n, limit) << "the draw never stops allocating";
    }
  }
  int width_ = 0;
  int height_ = 0;
};

// Polygons in user coordinates.
struct Pt {
  float x, y;
};
using Contour = std::vector<Pt>;
using Shape = std::vector<Contour>;

// A path of closed polygons (every capability), in the current context.
inline VGPath makePolygonPath(const Shape& shape) {
  VGPath path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  std::vector<VGubyte> commands;
  std::vector<VGfloat> coords;
  for (const Contour& c : shape) {
    for (size_t i = 0; i < c.size(); ++i) {
      commands.push_back(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS);
      coords.push_back(c[i].x);
      coords.push_back(c[i].y);
    }
    commands.push_back(VG_CLOSE_PATH);
  }
  if (!commands.empty())
    vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), coords.data());
  return path;
}
