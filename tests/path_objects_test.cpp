// Path objects: creation, clearing, destruction and capabilities through the
// API, and the path pool underneath (blocks of 32 records, reuse of released
// records, compaction, the fallback when the free-slot list cannot grow).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "objects/vgcontext.h"
#include "objects/namespace_life.h"
#include "objects/vgnamespace.h"
#include "objects/vgpath.h"
#include "test_support.h"

namespace {

using PathObjectsTest = CurrentContextTest;
using PathNoContextTest = NoLeakTest;

// Both helpers read through ctx(), so they only work while a context is current; record gives the
// pool record behind a handle, which the tests inspect directly rather than through the API.
ObjectPool<PathObject>* pool() { return &ctx()->objectNamespace->pathPool; }
PathObject* record(VGPath handle) { return pathFromHandle(ctx(), handle); }

// Every test path uses the standard format, float data, scale 1 and bias 0, so appended
// coordinates land in the record as given; only the hints and capabilities vary.
VGPath newPath(VGint segmentHint = 0, VGint coordHint = 0, VGbitfield caps = VG_PATH_CAPABILITY_ALL) {
  return vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1.0f, 0.0f, segmentHint, coordHint, caps);
}

// Appends a move to (x, y) and a line to (x + 1, y + 2) to a float path
// with scale 1 and bias 0: distinct data per path.
void appendMoveLine(VGPath path, f32 x, f32 y) {
  const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS};
  const VGfloat data[] = {x, y, x + 1, y + 2};
  // Two segments and four coordinates, the exact shape expectMoveLine checks afterwards.
  vgAppendPathData(path, 2, commands, data);
}

// Reads the record's raw coordinate array instead of querying the API, so it also proves that a
// moved or compacted record still holds the right data behind the same handle.
void expectMoveLine(VGPath path, f32 x, f32 y, const char* what) {
  const PathObject* p = record(path);
  ASSERT_NE(p, nullptr) << what;
  // ASSERT rather than EXPECT, because the four indexed reads below need exactly four coordinates.
  ASSERT_EQ(p->coords.count, 4u) << what;
  EXPECT_EQ(p->coords.items[0], x) << what;
  EXPECT_EQ(p->coords.items[1], y) << what;
  EXPECT_EQ(p->coords.items[2], x + 1) << what;
  EXPECT_EQ(p->coords.items[3], y + 2) << what;
  EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), 2) << what;
}

u32 codeOf(VGPath handle) {
  // Starts from 0xFFFFFFFF so that, if poolFindCode fails, the EXPECT reports it and callers
  // compare against this sentinel rather than an uninitialised value.
  u32 code = 0xFFFFFFFFu;
  EXPECT_TRUE(poolFindCode(pool(), record(handle), &code));
  return code;
}

// ---------------------------------------------------------------------------
// Creation

struct CreateErrorRow {
  const char* name;
  VGint format;
  VGint datatype;
  VGfloat scale;
  // Several rows carry more than one bad argument, so the expected code shows which check wins.
  VGErrorCode expected;
};

TEST_F(PathObjectsTest, CreateChecksFormatThenDatatypeThenScale) {
  // Rows with format 1 also carry a bad datatype or a zero scale yet must yield the format error,
  // so the format is checked before the datatype and the scale.
  const CreateErrorRow rows[] = {
      {"format 1 with a bad datatype", 1, 4, 1.0f, VG_UNSUPPORTED_PATH_FORMAT_ERROR},
      {"format -1", -1, VG_PATH_DATATYPE_F, 1.0f, VG_UNSUPPORTED_PATH_FORMAT_ERROR},
      {"format 1 with a zero scale", 1, VG_PATH_DATATYPE_F, 0.0f, VG_UNSUPPORTED_PATH_FORMAT_ERROR},
      {"datatype 4", 0, 4, 1.0f, VG_ILLEGAL_ARGUMENT_ERROR},
      {"datatype -1 (huge unsigned)", 0, -1, 1.0f, VG_ILLEGAL_ARGUMENT_ERROR},
      {"datatype 4 with a zero scale", 0, 4, 0.0f, VG_ILLEGAL_ARGUMENT_ERROR},
      {"scale 0", 0, VG_PATH_DATATYPE_S_16, 0.0f, VG_ILLEGAL_ARGUMENT_ERROR},
      {"scale -0", 0, VG_PATH_DATATYPE_S_16, -0.0f, VG_ILLEGAL_ARGUMENT_ERROR},
      {"NaN scale counts as 0", 0, VG_PATH_DATATYPE_F, NAN, VG_ILLEGAL_ARGUMENT_ERROR},
  };
  for (const CreateErrorRow& row : rows) {
    // Comparing live blocks before and after shows that a refused creation leaves no allocation
    // behind.
    const long blocks = memLiveBlocks();
    // The datatype passes through the enum cast unchanged, so -1 reaches the range check as is.
    EXPECT_EQ(vgCreatePath(row.format, static_cast<VGPathDatatype>(row.datatype), row.scale, 0.0f, 0, 0,
                           VG_PATH_CAPABILITY_ALL),
              VG_INVALID_HANDLE)
        << row.name;
    EXPECT_EQ(vgGetError(), row.expected) << row.name;
    EXPECT_EQ(memLiveBlocks(), blocks) << row.name;
  }
}

TEST_F(PathObjectsTest, CreateStoresSanitisedValuesAndMaskedCapabilities) {
  // Format 0 reads back as VG_PATH_FORMAT_STANDARD; the negative scale is kept, the infinite bias
  // comes back clamped to FLT_MAX, and the all-ones capability mask comes back reduced to
  // VG_PATH_CAPABILITY_ALL.
  VGPath p = vgCreatePath(0, VG_PATH_DATATYPE_S_32, -2.5f, INFINITY, 0, 0, 0xFFFFFFFFu);
  ASSERT_NE(p, VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_FORMAT), VG_PATH_FORMAT_STANDARD);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_DATATYPE), VG_PATH_DATATYPE_S_32);
  EXPECT_EQ(vgGetParameterf(p, VG_PATH_SCALE), -2.5f);
  EXPECT_EQ(vgGetParameterf(p, VG_PATH_BIAS), FLT_MAX);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 0);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_COORDS), 0);
  EXPECT_EQ(vgGetPathCapabilities(p), static_cast<VGbitfield>(VG_PATH_CAPABILITY_ALL));

  // Negative infinity clamps the other way, to -FLT_MAX, and a zero capability mask is stored as
  // zero.
  VGPath q = vgCreatePath(0, VG_PATH_DATATYPE_F, 1.0f, -INFINITY, 0, 0, 0);
  EXPECT_EQ(vgGetParameterf(q, VG_PATH_BIAS), -FLT_MAX);
  EXPECT_EQ(vgGetPathCapabilities(q), 0u);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(p);
  vgDestroyPath(q);
}

TEST_F(PathObjectsTest, NonPositiveHintsHoldOneCommandAndTwoCoordinates) {
  // Hints of zero or below fall back to one command, one segment and two coordinates; the
  // unchanged allocation count across the append proves a single move-to fits without growing.
  for (VGint hint : {0, -1, -1000}) {
    VGPath p = newPath(hint, hint);
    ASSERT_NE(p, VG_INVALID_HANDLE);
    EXPECT_EQ(record(p)->commands.capacity, 1u);
    EXPECT_EQ(record(p)->segments.capacity, 1u);
    EXPECT_EQ(record(p)->coords.capacity, 2u);
    const long attempts = memAllocationCount();
    const VGubyte move = VG_MOVE_TO_ABS;
    const VGfloat xy[] = {3, 4};
    vgAppendPathData(p, 1, &move, xy);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    EXPECT_EQ(memAllocationCount(), attempts) << "a move fits the minimum capacities";
    EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_COORDS), 2);
    vgDestroyPath(p);
  }
}

// Hints size only a freshly allocated record: a destroyed path's record keeps its arrays, so the
// next creation reuses the same slot code with capacities 10 and 30 despite hints of 500, but with
// its old data emptied.
TEST_F(PathObjectsTest, HintsSizeANewRecordButARecycledOneKeepsItsArrays) {
  VGPath p = newPath(10, 30);
  ASSERT_NE(p, VG_INVALID_HANDLE);
  EXPECT_EQ(record(p)->commands.capacity, 10u);
  EXPECT_EQ(record(p)->segments.capacity, 10u);
  EXPECT_EQ(record(p)->coords.capacity, 30u);
  // Data is appended so the recycled record has something that must be emptied.
  appendMoveLine(p, 1, 1);
  const u32 code = codeOf(p);
  vgDestroyPath(p);

  VGPath q = newPath(500, 500);
  ASSERT_NE(q, VG_INVALID_HANDLE);
  EXPECT_EQ(codeOf(q), code);
  EXPECT_EQ(record(q)->commands.capacity, 10u);
  EXPECT_EQ(record(q)->coords.capacity, 30u);
  EXPECT_EQ(vgGetParameteri(q, VG_PATH_NUM_SEGMENTS), 0) << "a recycled record starts empty";
  EXPECT_EQ(vgGetParameteri(q, VG_PATH_NUM_COORDS), 0);
  vgDestroyPath(q);
}

// After destruction the handle is refused with VG_BAD_HANDLE_ERROR and its capabilities read as 0,
// yet the next creation hands out the very same handle value with full capabilities.
TEST_F(PathObjectsTest, DestroyedHandleIsReusedByTheNextCreation) {
  VGPath p = newPath();
  vgDestroyPath(p);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetPathCapabilities(p), 0u);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  VGPath q = newPath();
  EXPECT_EQ(q, p);
  EXPECT_EQ(vgGetPathCapabilities(q), static_cast<VGbitfield>(VG_PATH_CAPABILITY_ALL));
  vgDestroyPath(q);
}

// ---------------------------------------------------------------------------
// Handles

struct HandleCase {
  const char* name;
  VGPath handle;
};

TEST_F(PathObjectsTest, EveryEntryPointRefusesWhatIsNotALivePath) {
  VGPath live = newPath();
  VGPath destroyed = newPath();
  vgDestroyPath(destroyed);
  // Adding one modulo 64 gives a different group id in 0..63; the forged handle keeps the live
  // path's slot bits, so only its group part makes it invalid.
  const u32 otherGroup = (ctx()->shareGroupId + 1) % 64;
  const HandleCase handles[] = {
      {"invalid handle", VG_INVALID_HANDLE},
      {"destroyed path", destroyed},
      {"slot beyond the table", live + 1000},
      {"another share group", (live & kHandleSlotMask) | (otherGroup << kHandleSlotBits)},
  };
  // Each entry point is wrapped as a callable so every call meets every bad handle; vgDestroyPath
  // among them must destroy nothing, which the check on live confirms.
  struct Call {
    const char* name;
    std::function<void(VGPath)> call;
  } calls[] = {
      {"vgClearPath", [](VGPath h) { vgClearPath(h, VG_PATH_CAPABILITY_ALL); }},
      {"vgDestroyPath", [](VGPath h) { vgDestroyPath(h); }},
      {"vgRemovePathCapabilities", [](VGPath h) { vgRemovePathCapabilities(h, VG_PATH_CAPABILITY_ALL); }},
      {"vgGetPathCapabilities", [](VGPath h) { EXPECT_EQ(vgGetPathCapabilities(h), 0u); }},
  };
  for (const Call& call : calls) {
    for (const HandleCase& h : handles) {
      call.call(h.handle);
      EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR) << call.name << ": " << h.name;
    }
  }
  // The live path survived all sixteen refused calls, including destroy and removal on a handle
  // that shares its slot bits.
  EXPECT_EQ(vgGetPathCapabilities(live), static_cast<VGbitfield>(VG_PATH_CAPABILITY_ALL));
  vgDestroyPath(live);
}

TEST_F(PathNoContextTest, WithoutAContextNothingHappens) {
  // With no current context creation yields VG_INVALID_HANDLE, the other calls do nothing, and the
  // error read afterwards is VG_NO_CONTEXT_ERROR.
  EXPECT_EQ(newPath(), VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetPathCapabilities(1), 0u);
  vgClearPath(1, 0);
  vgDestroyPath(1);
  vgRemovePathCapabilities(1, VG_PATH_CAPABILITY_ALL);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

// ---------------------------------------------------------------------------
// Clearing and capabilities

TEST_F(PathObjectsTest, ClearEmptiesThePathAndReplacesTheCapabilities) {
  // A scale of 0.5 and bias of 3 are used so the test can show that clearing leaves them alone.
  VGPath p = vgCreatePath(0, VG_PATH_DATATYPE_F, 0.5f, 3.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  appendMoveLine(p, 2, 4);
  const u32 coordCapacity = record(p)->coords.capacity;
  // The cache-valid flags are set by hand so the test can see clearing put the flags back to
  // kPathCachesReset.
  record(p)->flags |= kPathFlattenValid | kPathBoundsValid;
  // 0xF000 lies outside VG_PATH_CAPABILITY_ALL (0xFFF) and is dropped, so APPEND_TO becomes the
  // whole new mask: clearing replaces the capabilities rather than adding to them.
  vgClearPath(p, 0xF000u | VG_PATH_CAPABILITY_APPEND_TO);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 0);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_COORDS), 0);
  EXPECT_EQ(vgGetPathCapabilities(p), static_cast<VGbitfield>(VG_PATH_CAPABILITY_APPEND_TO));
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_DATATYPE), VG_PATH_DATATYPE_F);
  EXPECT_EQ(vgGetParameterf(p, VG_PATH_SCALE), 0.5f);
  EXPECT_EQ(vgGetParameterf(p, VG_PATH_BIAS), 3.0f);
  // Nothing derived is valid; the caches are known to be empty.
  EXPECT_EQ(record(p)->flags, static_cast<u32>(kPathCachesReset));
  EXPECT_EQ(record(p)->coords.capacity, coordCapacity) << "the arrays keep their memory";
  vgDestroyPath(p);
}

TEST_F(PathObjectsTest, RemovingCapabilitiesClearsOnlyTheGivenBits) {
  VGPath p = newPath();
  // Bits above the capability range in the removal mask are ignored; only MODIFY and PATH_BOUNDS
  // leave the full set.
  vgRemovePathCapabilities(p, VG_PATH_CAPABILITY_MODIFY | VG_PATH_CAPABILITY_PATH_BOUNDS | 0xFFFF0000u);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetPathCapabilities(p),
            static_cast<VGbitfield>(VG_PATH_CAPABILITY_ALL &
                                    ~(VG_PATH_CAPABILITY_MODIFY | VG_PATH_CAPABILITY_PATH_BOUNDS)));
  vgDestroyPath(p);
}

TEST_F(PathObjectsTest, RemovingEveryDataCapabilityDropsTheDataButKeepsTheCounts) {
  VGPath p = newPath(64, 64);
  appendMoveLine(p, 1, 2);
  appendMoveLine(p, 5, 6);
  // 0x7F covers the seven data capabilities; with all of them gone the command and coordinate
  // arrays shrink to capacity 1, while the four analysed segments stay.
  vgRemovePathCapabilities(p, 0x7F);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(record(p)->commands.capacity, 1u);
  EXPECT_EQ(record(p)->coords.capacity, 1u);
  EXPECT_EQ(record(p)->segments.count, 4u) << "the analysed segments stay for drawing and measuring";
  // Neither compaction mode may change the reported counts: 4 segments and 8 coordinates are still
  // answered after the data arrays were dropped.
  for (i32 mode : {kCompactPeriodic, kCompactRecovery}) {
    contextCompact(ctx(), mode);
    EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 4) << "mode " << mode;
    EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_COORDS), 8) << "mode " << mode;
  }
  // 0xF80 is 0xFFF with the removed 0x7F bits cleared.
  EXPECT_EQ(vgGetPathCapabilities(p), static_cast<VGbitfield>(0xF80));
  // Appending needs APPEND_TO, which is gone, so it raises VG_PATH_CAPABILITY_ERROR.
  appendMoveLine(p, 0, 0);
  EXPECT_EQ(vgGetError(), VG_PATH_CAPABILITY_ERROR);
  vgDestroyPath(p);
}

TEST_F(PathObjectsTest, KeepingOneDataCapabilityKeepsTheData) {
  VGPath p = newPath(8, 8);
  appendMoveLine(p, 1, 2);
  // Every data capability but INTERPOLATE_TO is removed; one remaining is enough to keep the
  // arrays at capacity 8 with their contents.
  vgRemovePathCapabilities(p, 0x7F & ~VG_PATH_CAPABILITY_INTERPOLATE_TO);
  expectMoveLine(p, 1, 2, "interpolate-to left");
  EXPECT_EQ(record(p)->commands.capacity, 8u);
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// The pool

TEST_F(PathObjectsTest, ThirtyThreeDestroyedPathsLeaveTwoBlocksAndThirtyThreeCodes) {
  std::vector<VGPath> paths;
  // 32 records fill the first block and the 33rd opens a second one.
  for (int i = 0; i < 33; ++i) paths.push_back(newPath());
  EXPECT_EQ(pool()->blocks.count, 2u);
  EXPECT_EQ(pool()->blocks.items[0]->used, 32u);
  EXPECT_EQ(pool()->blocks.items[1]->used, 1u);
  for (VGPath p : paths) vgDestroyPath(p);
  EXPECT_EQ(pool()->blocks.count, 2u);
  EXPECT_EQ(pool()->freeSlots.count, 33u);

  // Unsorted, the most recently freed record comes back first.
  VGPath again = newPath();
  // The free list is used like a stack: the last destroyed path lived in block 1 slot 0, so that
  // code comes back first.
  EXPECT_EQ(codeOf(again), poolSlotCode(1, 0));
  vgDestroyPath(again);

  // Once sorted, codes come back in ascending order: block 0 slot 0, then slot 1.
  pathPoolSortFreeList(pool());
  VGPath first = newPath();
  EXPECT_EQ(codeOf(first), poolSlotCode(0, 0)) << "after a sort the smallest code is reused";
  VGPath second = newPath();
  EXPECT_EQ(codeOf(second), poolSlotCode(0, 1));
  vgDestroyPath(first);
  vgDestroyPath(second);
}

// Creates `count` paths, each with its own data (move to (i, -i)).
std::vector<VGPath> makePaths(int count) {
  std::vector<VGPath> paths;
  for (int i = 0; i < count; ++i) {
    // Hints of 16 hold the two commands and four coordinates, and the per-index data lets later
    // checks tell paths apart after records move.
    VGPath p = newPath(16, 16);
    appendMoveLine(p, static_cast<f32>(i), static_cast<f32>(-i));
    paths.push_back(p);
  }
  return paths;
}

TEST_F(PathObjectsTest, FullFreeListMovesTheLastLivePathIntoTheFreedRecord) {
  // 67 paths fill blocks 0 and 1 and put three in block 2.
  std::vector<VGPath> paths = makePaths(67);
  // Freeing paths 1 to 64 lists 64 codes; the ASSERT confirms this fills the list exactly, so
  // listing one more would need it to grow.
  for (int i = 1; i <= 64; ++i) vgDestroyPath(paths[i]);
  ASSERT_EQ(pool()->freeSlots.count, pool()->freeSlots.capacity) << "the next free must grow the list";
  const u32 listed = pool()->freeSlots.count;
  const u32 freedCode = codeOf(paths[0]);

  // With every allocation failing, destroying paths[0] cannot list its code; instead the last live
  // path, paths[66] in block 2, moves into the freed record, so block 2 drops from three used
  // records to two and the list length stays.
  memFailAfter(0);  // the free-slot list cannot grow
  vgDestroyPath(paths[0]);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);

  EXPECT_EQ(pool()->freeSlots.count, listed) << "the freed record is not listed";
  EXPECT_EQ(codeOf(paths[66]), freedCode) << "the last live path moved into the freed record";
  // Both the moved path and its neighbour still hold their own data under unchanged handles.
  expectMoveLine(paths[66], 66, -66, "moved path");
  expectMoveLine(paths[65], 65, -65, "unmoved path");
  EXPECT_EQ(pool()->blocks.items[2]->used, 2u);
  // paths[0]'s handle is refused even though its record now holds paths[66].
  EXPECT_EQ(vgGetPathCapabilities(paths[0]), 0u);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  vgDestroyPath(paths[65]);
  vgDestroyPath(paths[66]);
}

TEST_F(PathObjectsTest, FullFreeListHandsAReleasedLastRecordsEntryOverAndFreesItsArrays) {
  // 66 paths: blocks 0 and 1 full, block 2 holding paths[64] and paths[65].
  std::vector<VGPath> paths = makePaths(66);
  // Destroying 2 to 65 lists 64 codes; paths[65], the last record of block 2, is released with
  // refcount 0 but keeps its arrays.
  for (int i = 2; i <= 65; ++i) vgDestroyPath(paths[i]);
  ASSERT_EQ(pool()->freeSlots.count, pool()->freeSlots.capacity);
  const u32 freedCode = codeOf(paths[0]);
  const u32 lastCode = poolSlotCode(2, 1);
  const PathObject* last = poolRecord(pool(), lastCode);
  ASSERT_EQ(last->header.refCount, 0);
  ASSERT_NE(last->commands.items, nullptr) << "a released record keeps its arrays";

  // With growth impossible, destroying paths[0] gives up the released last record instead: its
  // list entry is rewritten to paths[0]'s code, block 2's used count falls to 1 and its arrays are
  // freed.
  memFailAfter(0);
  vgDestroyPath(paths[0]);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);

  EXPECT_EQ(pool()->blocks.items[2]->used, 1u) << "the released last record was given up";
  u32 listedFreed = 0;
  // Scans the whole list: the given-up code must be absent and the freed code present exactly
  // once.
  for (u32 i = 0; i < pool()->freeSlots.count; ++i) {
    EXPECT_NE(pool()->freeSlots.items[i], lastCode);
    listedFreed += pool()->freeSlots.items[i] == freedCode;
  }
  EXPECT_EQ(listedFreed, 1u) << "the freed record took over its list entry";
  expectMoveLine(paths[1], 1, -1, "live path");
  // The fixture's leak check shows that the given-up record's arrays went.
  vgDestroyPath(paths[1]);
}

TEST_F(PathObjectsTest, FullFreeListGivingUpTheFreedRecordItself) {
  // 65 paths leave paths[64] alone in block 2; destroying 0 to 63 fills the 64-entry list.
  std::vector<VGPath> paths = makePaths(65);
  for (int i = 0; i < 64; ++i) vgDestroyPath(paths[i]);
  ASSERT_EQ(pool()->freeSlots.count, pool()->freeSlots.capacity);
  ASSERT_EQ(pool()->blocks.count, 3u);
  // The failing destroy hits paths[64], itself the last record, so it is given up rather than
  // listed, its emptied block is freed and the list stays at 64.
  memFailAfter(0);
  vgDestroyPath(paths[64]);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(pool()->blocks.count, 2u) << "the emptied last block is freed";
  EXPECT_EQ(pool()->freeSlots.count, 64u);
}

// Runs counted calls until the periodic compaction has run.
void tickUntilPeriodicCompaction() {
  ObjectNamespace* ns = ctx()->objectNamespace;
  // compactCountdown counts the ticks still to go; running exactly that many triggers the periodic
  // compaction and resets the countdown to kCompactInterval.
  const i32 left = ns->compactCountdown;
  for (i32 i = 0; i < left; ++i) contextTick(ctx());
  ASSERT_EQ(ns->compactCountdown, kCompactInterval);
}

TEST_F(PathObjectsTest, CompactionMovesLivePathsDownAndTheirHandlesKeepWorking) {
  std::vector<VGPath> paths = makePaths(40);
  // Five survivors across both blocks: 3 and 17 in block 0, 33, 36 and 39 in block 1.
  const int kept[] = {3, 17, 33, 36, 39};
  for (int i = 0; i < 40; ++i) {
    if (std::find(std::begin(kept), std::end(kept), i) == std::end(kept)) vgDestroyPath(paths[i]);
  }
  ASSERT_EQ(pool()->blocks.count, 2u);
  // Give one survivor a cached flattening so that the trim has something to keep.
  PathObject* cached = record(paths[36]);
  ASSERT_TRUE(arrayReserveExact(&cached->flattenSlots[0].points, 10u));
  cached->flattenSlots[0].points.count = 3;
  cached->flattenSlots[0].rangeLo = 0.5f;
  cached->flattenSlots[0].rangeHi = 1.0f;
  cached->flags |= kPathFlattenValid;

  // The periodic run packs the five live records into codes 0 to 4 of the first block, frees the
  // second and empties the free list, while each handle follows its record.
  tickUntilPeriodicCompaction();
  EXPECT_EQ(pool()->blocks.count, 1u);
  EXPECT_EQ(pool()->blocks.items[0]->used, 5u);
  EXPECT_EQ(pool()->freeSlots.count, 0u);
  for (int i : kept) {
    EXPECT_LT(codeOf(paths[i]), 5u) << "path " << i;
    expectMoveLine(paths[i], static_cast<f32>(i), static_cast<f32>(-i), "after compaction");
  }
  const PathObject* moved = record(paths[36]);
  EXPECT_EQ(moved->flattenSlots[0].points.count, 3u) << "the periodic trim keeps the caches";
  EXPECT_EQ(moved->flattenSlots[0].points.capacity, 3u) << "shrunk to their contents";
  EXPECT_NE(moved->flags & kPathFlattenValid, 0u);
  EXPECT_EQ(moved->coords.capacity, 4u) << "data arrays are shrunk to their counts";

  // The handles still drive the API.
  const VGfloat data[] = {7, 8, 9, 10};
  // Modifying through paths[39] after the move proves its handle resolves to the record's new
  // place.
  vgModifyPathCoords(paths[39], 0, 2, data);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(record(paths[39])->coords.items[0], 7.0f);

  // Recovery mode goes further: the cache is emptied, its capacity cut to at most one, rangeLo
  // reset to -1 and the valid flag cleared.
  contextCompact(ctx(), kCompactRecovery);
  const PathObject* dropped = record(paths[36]);
  EXPECT_EQ(dropped->flattenSlots[0].points.count, 0u) << "the recovery drops the caches";
  EXPECT_LE(dropped->flattenSlots[0].points.capacity, 1u);
  EXPECT_EQ(dropped->flattenSlots[0].rangeLo, -1.0f);
  EXPECT_EQ(dropped->flags & kPathFlattenValid, 0u);
  for (int i : kept) vgDestroyPath(paths[i]);
}

TEST_F(PathObjectsTest, CompactionOfOnlyReleasedRecordsFreesEveryBlock) {
  // 70 paths need three blocks (32, 32 and 6); with none live the periodic compaction frees them
  // all, so the next path starts again at block 0 slot 0.
  std::vector<VGPath> paths = makePaths(70);
  for (VGPath p : paths) vgDestroyPath(p);
  contextCompact(ctx(), kCompactPeriodic);
  EXPECT_EQ(pool()->blocks.count, 0u);
  EXPECT_EQ(pool()->freeSlots.count, 0u);
  VGPath p = newPath();
  EXPECT_EQ(codeOf(p), poolSlotCode(0, 0));
  vgDestroyPath(p);
}

TEST_F(PathObjectsTest, ContextDestructionReleasesLiveAndReleasedRecords) {
  std::vector<VGPath> paths = makePaths(40);
  for (int i = 0; i < 40; i += 2) vgDestroyPath(paths[i]);
  // The fixture destroys the context with 20 live and 20 released paths and
  // checks that no block is left behind.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Running out of memory

TEST_F(PathObjectsTest, CreateSurvivesEverySingleAllocationFailureByRetrying) {
  // A full block of live paths, which the compactions must leave intact: each
  // new path then needs a block of its own.
  std::vector<VGPath> keep = makePaths(32);
  int failuresSeen = 0;
  // Round n lets n allocations succeed and fails the next; every round must still return a handle
  // with no error.
  for (long n = 0; n < 100; ++n) {
    const long before = memAllocationCount();
    memFailAfter(n);
    VGPath p = newPath(16, 32);
    memFailNever();
    // A round failed when more than n allocations were attempted; rounds 0 to 3 hit the injected
    // failure, and at n = 4 all four allocations succeed, so the loop stops with four failures.
    const bool failed = memAllocationCount() - before > n;
    EXPECT_NE(p, VG_INVALID_HANDLE) << "allocation " << n;
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "allocation " << n;
    vgDestroyPath(p);
    // Release the recycled record, so that the next round allocates anew.
    contextCompact(ctx(), kCompactPeriodic);
    if (!failed) break;
    ++failuresSeen;
  }
  EXPECT_EQ(failuresSeen, 4) << "the block and the three arrays allocate";
  // Only the block of 32 kept paths remains, since each round's extra block was released by its
  // compaction.
  EXPECT_EQ(pool()->blocks.count, 1u);
  for (int i = 0; i < 32; ++i) {
    expectMoveLine(keep[i], static_cast<f32>(i), static_cast<f32>(-i), "untouched path");
    vgDestroyPath(keep[i]);
  }
}

// The handle table reports itself full (a state faked here by its count):
// every attempt fails, so the call reports the failure after its retry and
// leaves nothing behind.
struct FullHandleTable {
  // The real counts are captured at construction so the destructor restores them at scope exit,
  // even when an ASSERT leaves the test early.
  ObjectNamespace* ns = ctx()->objectNamespace;
  u32 tableCount = ns->handleTable.count;
  u32 freeHandles = ns->freeHandles.count;
  FullHandleTable() {
    ns->freeHandles.count = 0;
    // kHandleSlotMask + 1 entries make the table look full, and with no free handles none can be
    // reused.
    ns->handleTable.count = kHandleSlotMask + 1;
  }
  ~FullHandleTable() {
    ns->handleTable.count = tableCount;
    ns->freeHandles.count = freeHandles;
  }
};

TEST_F(PathObjectsTest, CreateReportsOutOfMemoryWhenTheRetryFailsToo) {
  const long blocks = memLiveBlocks();
  {
    FullHandleTable full;
    // Registration fails on the first attempt and again on the retry, so the call returns
    // VG_INVALID_HANDLE with VG_OUT_OF_MEMORY_ERROR and block counts return to their starting
    // values.
    EXPECT_EQ(newPath(8, 8), VG_INVALID_HANDLE);
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(memLiveBlocks(), blocks) << "the new record, its arrays and its block are undone";
    EXPECT_EQ(pool()->blocks.count, 0u);
  }
  // With the counts restored by the destructor, creation works again.
  VGPath p = newPath();
  EXPECT_NE(p, VG_INVALID_HANDLE);
  vgDestroyPath(p);
}

TEST_F(PathObjectsTest, FailedRegistrationPutsARecycledRecordBackOnTheList) {
  VGPath recycled = newPath(8, 8);
  vgDestroyPath(recycled);
  // The only listed code is the recycled record's; its command array pointer is saved to check it
  // survives.
  const u32 code = pool()->freeSlots.items[0];
  const PathObject* slot = poolRecord(pool(), code);
  const u8* commands = slot->commands.items;
  {
    FullHandleTable full;
    PathObject* path = nullptr;
    u32 handle = 0;
    // pathPoolAlloc is called directly and returns 0 on this failure; the recycled record must go
    // back on the list with refcount 0 and the same arrays.
    EXPECT_EQ(pathPoolAlloc(&path, &handle, 0, VG_PATH_DATATYPE_F, 0, 0, 1.0f, 0.0f, 0, ctx()), 0);
    ASSERT_EQ(pool()->freeSlots.count, 1u);
    EXPECT_EQ(pool()->freeSlots.items[0], code);
    EXPECT_EQ(slot->header.refCount, 0);
    EXPECT_EQ(slot->commands.items, commands) << "the record keeps its arrays for the next user";
  }
  // With the table restored, creation takes the listed record again and returns the same handle
  // value.
  EXPECT_EQ(newPath(), recycled);
  vgDestroyPath(recycled);
}

}  // namespace
