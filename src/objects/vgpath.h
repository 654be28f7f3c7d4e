// Path objects: the record behind a VGPath, its analysed segments, its
// flattening caches, and its life in the namespace's path pool.
#pragma once

#include "geometry/point.h"
#include "backend/flatten_slot.h"
#include "raster/path_fill_cache.h"
#include "objects/vgnamespace.h"
#include "utils/growable_array.h"

struct Context;

// What an analysed segment is; also the index into the segment function
// tables (slot 0 is never used).
enum PathSegmentKind : u16 {
  kSegmentNone = 0,  // a command byte of an illegal type: no record
  kSegmentMove = 1,
  kSegmentLine = 2,   // also HLINE and VLINE
  kSegmentQuad = 3,   // also SQUAD, with its reflected control point
  kSegmentCubic = 4,  // also SCUBIC, with its reflected control point
  kSegmentArc = 5,    // the four arc commands, in centre form
  kSegmentClose = 6,
};
constexpr u32 kSegmentKindCount = 7;

enum PathSegmentFlags : u16 {
  kSegmentLengthCached = 1 << 0,         // `length` is valid
  kSegmentArcCounterClockwise = 1 << 1,  // arc runs towards increasing angles
  // An arc whose radii cannot bend it (one of them zero, or far larger than
  // the chord): a straight run to data[0..1] = end - start.
  kSegmentArcIsLine = 1 << 2,
};

// One analysed command, in user space. Points in `data` are relative to the
// start point so that the curve code works on small numbers:
//   move:  unused (0)
//   line:  end - start
//   quad:  control - start, end - start
//   cubic: control 1 - start, control 2 - start, end - start
//   arc:   centre - start, rx, ry, cos(rotation), sin(rotation),
//          start angle, end angle (radians in [0, 2 pi]); with
//          kSegmentArcIsLine: end - start only
//   close: subpath start - current point
struct PathSegment {
  u16 kind;
  u16 flags;
  f32 startX;  // absolute start point; for a move, the point moved to
  f32 startY;
  f32 data[8];
  f32 length;  // -1 until measured
};

constexpr u32 kPathCapabilityMask = 0xFFF;
// APPEND_FROM to INTERPOLATE_TO: the capabilities that need the command and
// coordinate data.
constexpr u32 kPathDataCapabilities = 0x7F;

// A path record is a plain block of memory holding no pointer into itself:
// the pool moves live paths by copying them whole. Nothing may keep a
// PathObject pointer across an entry point, only its handle.
struct PathObject {
  ObjectHeader header;
  i32 format;    // right after the header: handle validation reads it
  i32 datatype;  // -1 once destroyed
  f32 scale;
  f32 bias;
  u32 capabilities;                     // masked with 0xFFF
  GrowableArray<u8> commands;           // the command bytes as appended
  GrowableArray<f32> coords;            // user-space values
  u32 numCoords;                        // VG_PATH_NUM_COORDS: survives dropping the data
  f32 bounds[4];                        // minX, minY, maxX, maxY while kPathBoundsValid
  GrowableArray<PathSegment> segments;  // one per command: VG_PATH_NUM_SEGMENTS
  u32 flags;                            // PathFlags
  u32 editCount;                        // counts every change of the segments
  FlattenCacheSlot flattenSlots[kFlattenSlotCount];
  // The back end's scan-converted fill; its arrays are freed, shrunk and
  // reset wherever the flatten slots are, and every edit resets it.
  PathFillCache fillCache;
};

// Record life.
// Constructs a record in place; hints of 0 or less count as 1 command and
// 2 coordinates. Returns 0, owning nothing, when memory runs out.
i32 pathInit(PathObject* path, i32 format, i32 datatype, i32 segmentCapacityHint, i32 coordCapacityHint,
             u32 capabilities, f32 scale, f32 bias);
// Frees every array of the record, leaving each empty with capacity 0.
void pathFreeArrays(PathObject* path);
// pathFreeArrays and numCoords 0; the record stays in its block.
void pathReleaseStorage(PathObject* path);
// The per-path step of compaction: shrinks the data arrays to their
// counts; with keepCaches the cache arrays are shrunk too, without it every
// cache is dropped.
void pathTrimMemory(PathObject* path, i32 keepCaches);
// Empties a flatten slot (range and contents); its arrays keep their memory.
void flattenSlotReset(FlattenCacheSlot* slot);
// Resets the flatten slots (and the fill cache) and clears kPathFlattenValid;
// with `release` their arrays also give their memory back.
void pathCacheClear(PathObject* path, i32 release);
// Everything derived from the segments is stale after an edit: the caches,
// the bounds. Counts the edit in `editCount`.
void pathInvalidateDerived(PathObject* path);
u32 pathGetNumCoords(const PathObject* path);

// The path of a handle known to be a path of the context (or null).
PathObject* pathFromHandle(Context* context, u32 handle);
// For an entry point: the path of a handle, or null with VG_BAD_HANDLE_ERROR
// recorded.
PathObject* pathOrBadHandle(Context* context, u32 handle);
// The first checks of the path entry points: the path of a valid handle
// that has `capability`, or null after recording VG_BAD_HANDLE_ERROR or
// VG_PATH_CAPABILITY_ERROR.
PathObject* pathWithCapability(Context* context, u32 handle, u32 capability);

// Pool.
i32 pathPoolInit(ObjectPool<PathObject>* pool);
void pathPoolDestroy(ObjectPool<PathObject>* pool);
void pathPoolSortFreeList(ObjectPool<PathObject>* pool);
// A new live path registered under a handle, from a released record when
// one is listed (keeping its arrays, ignoring the hints) or else from the end
// of the pool. Returns 0, with pool and namespace as they were, when memory
// runs out.
i32 pathPoolAlloc(PathObject** path, u32* handle, i32 format, i32 datatype, i32 segmentCapacityHint,
                  i32 coordCapacityHint, f32 scale, f32 bias, u32 capabilities, Context* context);
// Returns a path whose last reference is gone to the pool of its namespace.
// Never fails.
void pathPoolFree(ObjectNamespace* ns, PathObject* path);
// Drops one reference on a path of `ns`, freeing it with the last one.
void pathRelease(ObjectNamespace* ns, PathObject* path);
