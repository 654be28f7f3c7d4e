// Object namespaces and handles. No object kind can be created through the
// API yet, so these tests register bare object records directly.
#include <vector>

#include "objects/vgcontext.h"
#include "objects/namespace_life.h"
#include "objects/vgimage.h"
#include "objects/vgnamespace.h"
#include "objects/vgpath.h"
#include "test_support.h"

namespace {

class NamespaceTest : public NoLeakTest {
 protected:
  void SetUp() override {
    NoLeakTest::SetUp();
    zn_ = vgPrivContextCreateZN(nullptr);
    ASSERT_NE(zn_, nullptr);
    context_ = asContext(zn_);
  }
  void TearDown() override {
    // Objects still registered are freed with the namespace.
    vgPrivContextDestroyZN(zn_);
    NoLeakTest::TearDown();
  }

  // Registers a record of `kind` with `format` after its header: an empty
  // image record, which the namespace frees with itself whatever the kind.
  u32 add(u16 kind, i32 format = 0, Context* into = nullptr) {
    ImageObject* object = memAllocOf<ImageObject>();
    EXPECT_NE(object, nullptr);
    *object = ImageObject{};
    object->header = ObjectHeader{kind, kind, 0, 1};
    object->format = format;
    u32 handle = namespaceAddObject(into ? into : context_, &object->header);
    if (!handle) memFree(object);
    return handle;
  }
  void destroy(u32 handle) { memFree(namespaceRemoveObject(context_, handle)); }

  ZNContext* zn_ = nullptr;
  Context* context_ = nullptr;
};

TEST_F(NamespaceTest, HandlesCarrySlotAndShareGroup) {
  u32 first = add(kObjectPaint);
  u32 second = add(kObjectPaint);
  // Slot 1 holds the context's default paint.
  EXPECT_EQ(handleSlot(first), 2u);
  EXPECT_EQ(handleSlot(second), 3u);
  EXPECT_EQ(handleShareGroup(first), context_->shareGroupId);
}

TEST_F(NamespaceTest, HandleTypeByKindAndFormat) {
  struct Row {
    const char* name;
    u16 kind;
    i32 format;
    i32 expected;
  } rows[] = {
      {"path", kObjectPath, 0, kObjectPath},
      {"path with invalid format", kObjectPath, -1, 0},
      {"image", kObjectImage, 3, kObjectImage},
      {"image with invalid format", kObjectImage, -1, 0},
      {"paint", kObjectPaint, -1, kObjectPaint},
      {"mask layer", kObjectMaskLayer, kMaskLayerFormat, kObjectMaskLayer},
      {"mask layer of another format", kObjectMaskLayer, 3, 0},
      {"font", kObjectFont, 0, kObjectFont},
      {"destroyed but referenced", kObjectNone, 0, 0},
  };
  for (const Row& row : rows) {
    u32 handle = add(row.kind, row.format);
    ASSERT_NE(handle, 0u) << row.name;
    EXPECT_EQ(contextHandleType(context_, handle), row.expected) << row.name;
    EXPECT_EQ(objectHandleType(namespaceLookup(context_, handle)), row.expected) << row.name;
    // The path lookup takes what the type says is a path, and nothing else.
    const PathObject* path = pathFromHandle(context_, handle);
    EXPECT_EQ(path != nullptr, row.expected == kObjectPath) << row.name;
    if (path) {
      EXPECT_EQ(&path->header, namespaceLookup(context_, handle)) << row.name;
    }
  }
}

TEST_F(NamespaceTest, InvalidHandlesAreRefused) {
  u32 handle = add(kObjectPaint);
  const u32 otherGroup = (context_->shareGroupId + 1) & 63;
  struct Row {
    const char* name;
    u32 handle;
  } rows[] = {
      {"zero", 0},
      {"slot beyond the table", (handleSlot(handle) + 100) | (context_->shareGroupId << kHandleSlotBits)},
      {"another share group", handleSlot(handle) | (otherGroup << kHandleSlotBits)},
      {"all bits set", 0xFFFFFFFFu},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(contextHandleType(context_, row.handle), 0) << row.name;
    EXPECT_EQ(pathFromHandle(context_, row.handle), nullptr) << row.name;
    EXPECT_EQ(objectHandleType(namespaceLookup(context_, row.handle)), 0) << row.name;
  }
  destroy(handle);
  EXPECT_EQ(contextHandleType(context_, handle), 0) << "after destruction";
}

TEST_F(NamespaceTest, HandlesWorkOnlyInTheirShareGroup) {
  ZNContext* member = vgPrivContextCreateZN(zn_);
  ZNContext* stranger = vgPrivContextCreateZN(nullptr);
  ASSERT_TRUE(member && stranger);
  u32 handle = add(kObjectPaint);
  EXPECT_EQ(contextHandleType(asContext(member), handle), kObjectPaint);
  EXPECT_EQ(contextHandleType(asContext(stranger), handle), 0);
  // The stranger's own first handle (after its default paint) is another
  // group's.
  u32 foreign = add(kObjectPaint, 0, asContext(stranger));
  EXPECT_EQ(handleSlot(foreign), 2u);
  EXPECT_NE(foreign, handle);
  EXPECT_EQ(contextHandleType(context_, foreign), 0);
  vgPrivContextDestroyZN(member);
  vgPrivContextDestroyZN(stranger);
}

TEST_F(NamespaceTest, CreatorReleaseLeavesObjectsUsableInTheGroup) {
  ZNContext* member = vgPrivContextCreateZN(zn_);
  ASSERT_NE(member, nullptr);
  u32 handle = add(kObjectPaint);
  vgPrivContextDestroyZN(zn_);
  EXPECT_EQ(contextHandleType(asContext(member), handle), kObjectPaint);
  zn_ = member;  // the fixture releases the survivor
  context_ = asContext(member);
}

TEST_F(NamespaceTest, FreedHandleIsReusedNext) {
  u32 a = add(kObjectPaint);
  u32 b = add(kObjectPaint);
  add(kObjectPaint);
  destroy(a);
  destroy(b);
  EXPECT_EQ(add(kObjectPaint), b) << "most recently freed first";
  EXPECT_EQ(add(kObjectPaint), a);
}

TEST_F(NamespaceTest, SortEverySixtyFourTicksPrefersLowSlots) {
  std::vector<u32> handles;
  for (int i = 0; i < 10; ++i) handles.push_back(add(kObjectPaint));
  destroy(handles[2]);
  destroy(handles[8]);
  destroy(handles[5]);
  for (int i = 0; i < 63; ++i) contextTick(context_);
  EXPECT_EQ(add(kObjectPaint), handles[5]) << "no sort yet: the last freed comes back";
  destroy(handles[5]);
  contextTick(context_);  // the 64th tick sorts the free list
  EXPECT_EQ(add(kObjectPaint), handles[2]);
  EXPECT_EQ(add(kObjectPaint), handles[5]);
  EXPECT_EQ(add(kObjectPaint), handles[8]);
}

TEST_F(NamespaceTest, CompactionCutsTheHandleTableBackAfterALongFreeRun) {
  std::vector<u32> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(add(kObjectPaint));
  ObjectNamespace* ns = context_->objectNamespace;
  ASSERT_EQ(ns->handleTable.count, 102u) << "slot 1 holds the default paint";
  // Free the top 70 slots (32..101), which forms a run of 70 >= 64.
  for (int i = 30; i < 100; ++i) destroy(handles[i]);
  for (int i = 0; i < 6400; ++i) contextTick(context_);
  EXPECT_EQ(ns->handleTable.count, 32u);
  EXPECT_EQ(ns->handleTable.capacity, 32u);
  EXPECT_EQ(ns->freeHandles.count, 0u);
  EXPECT_EQ(handleSlot(add(kObjectPaint)), 32u) << "new handles continue from the cut";
  EXPECT_EQ(contextHandleType(context_, handles[29]), kObjectPaint);
}

TEST_F(NamespaceTest, ShortFreeRunKeepsTheTable) {
  std::vector<u32> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(add(kObjectPaint));
  for (int i = 60; i < 100; ++i) destroy(handles[i]);  // a run of 40 only
  ObjectNamespace* ns = context_->objectNamespace;
  contextCompact(context_, kCompactPeriodic);
  EXPECT_EQ(ns->handleTable.count, 102u);
  EXPECT_EQ(ns->freeHandles.count, 40u);
}

// A failed shrink must not lose slots: the cut slots leave the free list and
// the table count drops whether or not the storage could be reallocated.
TEST_F(NamespaceTest, FailedShrinkKeepsTheTableConsistent) {
  std::vector<u32> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(add(kObjectPaint));
  ObjectNamespace* ns = context_->objectNamespace;
  contextCompact(context_, kCompactPeriodic);  // settle the context's own arrays first
  for (int i = 20; i < 100; ++i) destroy(handles[i]);
  for (int i = 0; i < 64; ++i) contextTick(context_);  // sorts the free list
  ASSERT_EQ(ns->freeHandles.capacity, 128u);
  // Allocation attempt 0 shrinks the free list, attempt 1 the handle table.
  memFailAfter(1);
  contextCompact(context_, kCompactPeriodic);
  memFailNever();
  EXPECT_EQ(ns->freeHandles.capacity, 64u);
  EXPECT_EQ(ns->handleTable.count, 22u);
  EXPECT_GT(ns->handleTable.capacity, 22u) << "the shrink was meant to fail";
  EXPECT_EQ(ns->freeHandles.count, 0u);
  // Every slot below the count is either in use or free; the next handles
  // continue right above the last one in use.
  EXPECT_EQ(handleSlot(add(kObjectPaint)), 22u);
  EXPECT_EQ(handleSlot(add(kObjectPaint)), 23u);
  EXPECT_EQ(contextHandleType(context_, handles[19]), kObjectPaint);
}

TEST_F(NamespaceTest, FullHandleTableRefusesWithoutStoring) {
  ObjectNamespace* ns = context_->objectNamespace;
  const u32 used = ns->handleTable.count;
  ns->handleTable.count = kHandleSlotMask + 1;  // pretend every slot is taken
  FormattedObjectHeader object{{kObjectPaint, kObjectPaint, 0, 1}, 0};
  EXPECT_EQ(namespaceAddObject(context_, &object.header), 0u);
  EXPECT_EQ(object.header.handle, 0u);
  ns->handleTable.count = used;
}

TEST_F(NamespaceTest, AddFailsCleanlyWhenTheTableCannotGrow) {
  std::vector<u32> handles;
  while (context_->objectNamespace->handleTable.count < context_->objectNamespace->handleTable.capacity)
    handles.push_back(add(kObjectPaint));
  FormattedObjectHeader object{{kObjectPaint, kObjectPaint, 0, 1}, 0};
  memFailAfter(0);
  EXPECT_EQ(namespaceAddObject(context_, &object.header), 0u);
  memFailNever();
  EXPECT_EQ(context_->objectNamespace->handleTable.allocFailed, 0);
  EXPECT_NE(add(kObjectPaint), 0u) << "works again once memory is there";
}

}  // namespace
