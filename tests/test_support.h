// Shared fixtures for tests that go through the public API.
#pragma once

#include <gtest/gtest.h>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "main.h"
#include "utils/memory.h"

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
