// Paths when memory runs out for good: the call compacts, retries once,
// then reports VG_OUT_OF_MEMORY_ERROR and leaves everything as it was.
#include "test_support.h"

namespace {

using PathOutOfMemoryTest = CurrentContextTest;

// The hints default to 64 segments and 256 coordinates; the append test passes 1 and 2 so that its
// path starts small.
VGPath createPath(VGint segmentHint = 64, VGint coordHint = 256) {
  return vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, segmentHint, coordHint,
                      VG_PATH_CAPABILITY_ALL);
}

TEST_F(PathOutOfMemoryTest, CreateFailsFromEveryAllocationOn) {
  int failures = 0;
  // Each round starts the lasting failure one allocation later; the first create that succeeds
  // ends the loop, so every earlier round must have failed cleanly.
  for (long n = 0; n < 50; ++n) {
    const long blocks = memLiveBlocks();
    memFailAfter(n, -1);
    VGPath path = createPath();
    // Allocation is restored before the error is read and before anything is checked or destroyed.
    memFailNever();
    if (path != VG_INVALID_HANDLE) {
      EXPECT_EQ(vgGetError(), VG_NO_ERROR);
      vgDestroyPath(path);
      break;
    }
    ++failures;
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR) << "allocation " << n;
    // At most, not exactly: the compaction before the retry may free blocks that were live before
    // the call.
    EXPECT_LE(memLiveBlocks(), blocks) << "allocation " << n << ": nothing new may stay allocated";
  }
  // Rounds 0, 1 and 2 at least must fail, so creation allocates at least three times and each of
  // those allocations is tried.
  EXPECT_GE(failures, 3);
}

TEST_F(PathOutOfMemoryTest, AppendFailsFromEveryAllocationOnAndLeavesThePath) {
  VGPath path = createPath(1, 2);
  ASSERT_NE(path, VG_INVALID_HANDLE);
  const VGubyte first[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS};
  const VGfloat firstData[] = {0, 0, 10, 0};
  vgAppendPathData(path, 2, first, firstData);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);

  // Enough data that every array of the path must grow.
  VGubyte commands[200];
  VGfloat data[400];
  for (int i = 0; i < 200; ++i) {
    commands[i] = VG_LINE_TO_ABS;
    data[2 * i] = static_cast<VGfloat>(i);
    data[2 * i + 1] = static_cast<VGfloat>(i % 7);
  }
  int failures = 0;
  for (long n = 0; n < 50; ++n) {
    memFailAfter(n, -1);
    vgAppendPathData(path, 200, commands, data);
    memFailNever();
    const VGErrorCode error = vgGetError();
    if (error == VG_NO_ERROR) {
      // The 2 segments of the first append plus the 200 new lines.
      EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 202);
      break;
    }
    ++failures;
    EXPECT_EQ(error, VG_OUT_OF_MEMORY_ERROR) << "allocation " << n;
    // The path must still hold the two segments and four coordinates of the first append.
    EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 2) << "allocation " << n;
    EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_COORDS), 4) << "allocation " << n;
  }
  EXPECT_GE(failures, 2);
  vgDestroyPath(path);
}

}  // namespace
