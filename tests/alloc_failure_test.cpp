// Every creating call, with each of its allocations failed in turn, must
// return its failure value and leave the registry, the namespaces and the
// allocation layer exactly as they were.
#include <functional>

#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "test_support.h"

namespace {

struct RegistrySnapshot {
  i32 initialised;
  u32 contextCount;
  u32 surfaceCount;
  u64 liveShareGroups;
  long liveBlocks;

  static RegistrySnapshot take() {
    const ContextRegistry* r = registryGet();
    return {r->initialised, r->contextCount, r->initialised ? r->surfaces.count : 0, r->liveShareGroups,
            memLiveBlocks()};
  }
  bool operator==(const RegistrySnapshot&) const = default;
};

// Runs `create` with allocation n failing, for n = 0, 1, ... until it
// succeeds (a null or zero result is the failure value); `undo` releases the
// successful result. Returns the number of failures seen.
template <typename T>
int failEachAllocation(const std::function<T()>& create, const std::function<void(T)>& undo) {
  for (long n = 0; n < 1000; ++n) {
    const RegistrySnapshot before = RegistrySnapshot::take();
    memFailAfter(n);
    T result = create();
    memFailNever();
    if (result) {
      undo(result);
      return static_cast<int>(n);
    }
    EXPECT_TRUE(RegistrySnapshot::take() == before) << "allocation " << n << " left state behind";
  }
  ADD_FAILURE() << "never succeeded";
  return 0;
}

using AllocFailureTest = NoLeakTest;

TEST_F(AllocFailureTest, ContextCreation) {
  int failures = failEachAllocation<ZNContext*>([] { return vgPrivContextCreateZN(nullptr); },
                                                [](ZNContext* c) { vgPrivContextDestroyZN(c); });
  EXPECT_GE(failures, 5) << "registry, record, namespace and context arrays all allocate";
}

TEST_F(AllocFailureTest, ContextCreationWithLiveRegistry) {
  ZNContext* first = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(first, nullptr);
  int failures = failEachAllocation<ZNContext*>([] { return vgPrivContextCreateZN(nullptr); },
                                                [](ZNContext* c) { vgPrivContextDestroyZN(c); });
  EXPECT_GE(failures, 4);
  vgPrivContextDestroyZN(first);
}

TEST_F(AllocFailureTest, SharedContextCreationGivesTheUserBack) {
  ZNContext* first = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(first, nullptr);
  ObjectNamespace* ns = reinterpret_cast<Context*>(first)->objectNamespace;
  int failures = failEachAllocation<ZNContext*>(
      [&] {
        ZNContext* c = vgPrivContextCreateZN(first);
        if (!c) {
          EXPECT_EQ(ns->users, 1);
        }
        return c;
      },
      [](ZNContext* c) { vgPrivContextDestroyZN(c); });
  EXPECT_GE(failures, 3);
  vgPrivContextDestroyZN(first);
}

TEST_F(AllocFailureTest, SurfaceCreation) {
  int failures =
      failEachAllocation<ZNSurface*>([] { return vgPrivSurfaceCreateZN(32, 16, VG_FALSE, VG_TRUE, VG_TRUE); },
                                     [](ZNSurface* s) { vgPrivSurfaceDestroyZN(s); });
  EXPECT_GE(failures, 5) << "registry, record, list, pixels, mask and arrays all allocate";
}

TEST_F(AllocFailureTest, InitContext) {
  int failures = failEachAllocation<int>([] { return vgInitContextZN(8, 8, VG_FALSE, VG_FALSE) == VG_TRUE ? 1 : 0; },
                                         [](int) { vgDestroyContextZN(); });
  EXPECT_GE(failures, 8);
}

TEST_F(AllocFailureTest, ResizeKeepsTheOldBuffersOnFailure) {
  ZNSurface* s = vgPrivSurfaceCreateZN(10, 10, VG_FALSE, VG_FALSE, VG_TRUE);
  ASSERT_NE(s, nullptr);
  void* pixels = vgPrivGetSurfacePixelsZN(s);
  for (long n = 0; n < 2; ++n) {
    memFailAfter(n);
    EXPECT_EQ(vgPrivSurfaceResizeZN(s, 20, 30), VG_FALSE) << "allocation " << n;
    memFailNever();
    EXPECT_EQ(vgPrivGetSurfaceWidthZN(s), 10);
    EXPECT_EQ(vgPrivGetSurfaceHeightZN(s), 10);
    EXPECT_EQ(vgPrivGetSurfacePixelsZN(s), pixels);
  }
  EXPECT_EQ(vgPrivSurfaceResizeZN(s, 20, 30), VG_TRUE);
  EXPECT_EQ(vgPrivGetSurfaceWidthZN(s), 20);
  vgPrivSurfaceDestroyZN(s);
}

}  // namespace
