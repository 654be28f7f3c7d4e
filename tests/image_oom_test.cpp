// Allocation failures in the calls that create image state: vgCreateImage,
// vgChildImage, vgCopyImage (the temporary of an overlapping copy) and
// vgDestroyImage (handing the children to the parent). Allocation n of the
// call fails, alone or with every later one, for each n the call reaches.
// The call then either succeeds as an undisturbed run does, or records
// VG_OUT_OF_MEMORY_ERROR with every image as it was and no block more or
// less; afterwards every image is destroyed, which walks every children
// list, and the context goes with nothing left behind.
#include <functional>
#include <string>
#include <vector>

#include "objects/namespace_life.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "test_support.h"

namespace {

struct World {
  std::vector<VGImage> images;  // made by the preparation, in creation order
  VGImage made = VG_INVALID_HANDLE;
};

struct OomScenario {
  const char* name;
  std::function<void(World&)> prepare;  // with memory to spare
  std::function<void(World&)> call;     // the call whose allocations fail
};

// Images of 1x1 until the handle table is full, so that the next handle
// needs the table to grow.
void fillHandleTable(World& w) {
  const GrowableArray<ObjectHeader*>& table = ctx()->objectNamespace->handleTable;
  while (table.count < table.capacity && ctx()->objectNamespace->freeHandles.count == 0)
    w.images.push_back(vgCreateImage(VG_A_8, 1, 1, VG_IMAGE_QUALITY_NONANTIALIASED));
}

VGImage randomImage(VGImageFormat format, int width, int height, u32 seed) {
  return imageFromData(randomImageData(format, width, height, seed));
}

const std::vector<OomScenario> kOomScenarios = {
    {"create", [](World&) {}, [](World& w) { w.made = vgCreateImage(VG_sRGBA_8888, 20, 10, VG_IMAGE_QUALITY_BETTER); }},
    {"create_growing_the_handle_table", fillHandleTable,
     [](World& w) { w.made = vgCreateImage(VG_BW_1, 33, 3, VG_IMAGE_QUALITY_FASTER); }},
    {"child",
     [](World& w) {
       w.images.push_back(randomImage(VG_sARGB_8888, 10, 10, 1));
       // The root's list of children is full with one.
       w.images.push_back(vgChildImage(w.images[0], 0, 0, 2, 2));
     },
     [](World& w) { w.made = vgChildImage(w.images[0], 2, 3, 5, 6); }},
    {"grandchild_growing_the_handle_table",
     [](World& w) {
       w.images.push_back(randomImage(VG_sRGB_565, 12, 9, 2));
       w.images.push_back(vgChildImage(w.images[0], 1, 1, 8, 7));
       fillHandleTable(w);
     },
     [](World& w) { w.made = vgChildImage(w.images[1], 2, 3, 5, 4); }},
    {"copy_onto_itself", [](World& w) { w.images.push_back(randomImage(VG_sRGBA_8888_PRE, 16, 12, 3)); },
     [](World& w) { vgCopyImage(w.images[0], 3, 2, w.images[0], 0, 1, 11, 9, VG_TRUE); }},
    {"copy_between_overlapping_children",
     [](World& w) {
       w.images.push_back(randomImage(VG_lRGBA_8888, 16, 12, 4));
       w.images.push_back(vgChildImage(w.images[0], 0, 0, 10, 10));
       w.images.push_back(vgChildImage(w.images[0], 4, 2, 10, 10));
     },
     [](World& w) { vgCopyImage(w.images[1], 0, 0, w.images[2], 0, 0, 10, 10, VG_FALSE); }},
    {"destroy_handing_children_up",
     [](World& w) {
       w.images.push_back(randomImage(VG_A_4, 16, 16, 5));
       w.images.push_back(vgChildImage(w.images[0], 2, 2, 12, 12));
       // Three children for a parent whose list holds one: it must grow.
       for (int i = 0; i < 3; ++i) w.images.push_back(vgChildImage(w.images[1], i, i, 4, 4));
     },
     [](World& w) { vgDestroyImage(w.images[1]); }},
};

// What the images show: for each, its parameters, its parent and its
// pixels, with the errors the queries recorded.
std::vector<u32> observe(const World& w) {
  std::vector<u32> out;
  std::vector<VGImage> all = w.images;
  if (w.made != VG_INVALID_HANDLE) all.push_back(w.made);
  for (VGImage image : all) {
    const VGint format = vgGetParameteri(image, VG_IMAGE_FORMAT);
    const VGint width = vgGetParameteri(image, VG_IMAGE_WIDTH);
    const VGint height = vgGetParameteri(image, VG_IMAGE_HEIGHT);
    out.insert(out.end(), {static_cast<u32>(format), static_cast<u32>(width), static_cast<u32>(height),
                           static_cast<u32>(vgGetParent(image)), static_cast<u32>(vgGetError())});
    if (width <= 0 || height <= 0) continue;
    const ImageData pixels = readImage(image, VG_sRGBA_8888, 0, 0, width, height);
    out.insert(out.end(), pixels.words.begin(), pixels.words.end());
  }
  return out;
}

class ImageOomTest : public RowTest<OomScenario, NoLeakTest> {
 protected:
  // One run: prepare, fail allocation `n` (and `count` - 1 more, or all
  // later ones for -1), check, tear down. Returns whether allocation n was
  // reached and sets *failed when the call reported running out.
  bool run(long n, long count, const std::vector<u32>& clean, bool* failed) {
    const OomScenario& s = GetParam();
    const long baseline = memLiveBlocks();
    EXPECT_EQ(vgInitContextZN(8, 8, VG_FALSE, VG_TRUE), VG_TRUE);
    World w;
    s.prepare(w);
    // Caches the recovery compaction would drop are dropped now, so that
    // the block count before and after a failure compares.
    contextCompact(ctx(), kCompactRecovery);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u32> before = observe(w);
    const long blocks = memLiveBlocks();
    const long attempts = memAllocationCount();
    memFailAfter(n, count);
    s.call(w);
    const bool reached = memAllocationCount() - attempts > n;
    memFailNever();
    const VGErrorCode error = vgGetError();
    *failed = error == VG_OUT_OF_MEMORY_ERROR;
    if (*failed) {
      EXPECT_EQ(w.made, VG_INVALID_HANDLE) << "failure at allocation " << n;
      EXPECT_EQ(memLiveBlocks(), blocks) << "failure at allocation " << n;
      EXPECT_EQ(observe(w), before) << "failure at allocation " << n;
    } else {
      EXPECT_EQ(error, VG_NO_ERROR) << n;
      EXPECT_EQ(observe(w), clean) << "failure at allocation " << n;
    }
    // Destroying every image walks every children list; then the context.
    for (VGImage image : w.images) vgDestroyImage(image);
    if (w.made != VG_INVALID_HANDLE) vgDestroyImage(w.made);
    vgGetError();
    vgDestroyContextZN();
    EXPECT_EQ(memLiveBlocks(), baseline) << "failure at allocation " << n;
    return reached;
  }

  std::vector<u32> cleanRun() {
    const OomScenario& s = GetParam();
    EXPECT_EQ(vgInitContextZN(8, 8, VG_FALSE, VG_TRUE), VG_TRUE);
    World w;
    s.prepare(w);
    s.call(w);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const std::vector<u32> seen = observe(w);
    for (VGImage image : w.images) vgDestroyImage(image);
    if (w.made != VG_INVALID_HANDLE) vgDestroyImage(w.made);
    vgGetError();
    vgDestroyContextZN();
    return seen;
  }
};

ROW_TEST(ImageOomTest, EachAllocationFailingAloneOrWithTheRest) {
  const std::vector<u32> clean = cleanRun();
  for (long count : {1L, -1L}) {
    int reported = 0;
    long n = 0;
    for (;; ++n) {
      bool failed = false;
      const bool reached = run(n, count, clean, &failed);
      reported += failed;
      if (!reached) break;
      ASSERT_LT(n, 64) << "the call never stops allocating";
    }
    // The call allocates, and when nothing more can be had it reports it.
    EXPECT_GT(n, 0) << count;
    if (count < 0) {
      EXPECT_EQ(reported, n) << "every failure from the first on is reported";
    }
  }
}

INSTANTIATE_ROWS(Calls, ImageOomTest, kOomScenarios);

}  // namespace
