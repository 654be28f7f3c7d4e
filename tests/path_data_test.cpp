// Segment data: appending in every datatype, modifying coordinates, the
// order of the argument checks, the analysis into PathSegment records, the
// normalised copy, and appending under allocation failures.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "objects/vgcontext.h"
#include "objects/namespace_life.h"
#include "objects/vgpath.h"
#include "objects/vgpathdata.h"
#include "objects/vgpathsegments.h"
#include "test_support.h"

namespace {

using PathDataTest = CurrentContextTest;

// Single-precision pi, used for the expected arc angles and for the half-circle length 5π in the
// segment-function rows.
constexpr f32 kPi = 3.14159265f;

// Resolves a handle to its internal PathObject through the current context, so tests can read the
// stored arrays and segment records directly, and in places overwrite fields such as the format or
// the command count.
PathObject* record(VGPath handle) { return pathFromHandle(ctx(), handle); }

// Creates a standard-format path with every capability by default. The two hints go straight to
// vgCreatePath; tests that pass 4 and 10, or 1 and 2, rely on them becoming the initial capacities
// of the command and coordinate arrays.
VGPath makePath(VGPathDatatype datatype = VG_PATH_DATATYPE_F, f32 scale = 1.0f, f32 bias = 0.0f,
                VGbitfield caps = VG_PATH_CAPABILITY_ALL, VGint segmentHint = 0, VGint coordHint = 0) {
  VGPath p = vgCreatePath(VG_PATH_FORMAT_STANDARD, datatype, scale, bias, segmentHint, coordHint, caps);
  // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function returning
  // void.
  EXPECT_NE(p, VG_INVALID_HANDLE);
  return p;
}

// Takes its vectors by value so callers can pass brace lists. The segment count is the number of
// commands, and the values must be floats, so it only suits paths of VG_PATH_DATATYPE_F.
void appendFloats(VGPath path, std::vector<VGubyte> commands, std::vector<VGfloat> data) {
  vgAppendPathData(path, static_cast<VGint>(commands.size()), commands.data(), data.data());
}

// Copies out the coordinates as stored: floats after the path's scale and bias, whatever datatype
// the path was created with.
std::vector<f32> coordsOf(VGPath handle) {
  const PathObject* p = record(handle);
  return std::vector<f32>(p->coords.items, p->coords.items + p->coords.count);
}

// Copies out the stored command bytes unchanged, including any high bits the caller set.
std::vector<u8> commandsOf(VGPath handle) {
  const PathObject* p = record(handle);
  return std::vector<u8>(p->commands.items, p->commands.items + p->commands.count);
}

// What the API and the record show of a path's data, to tell "unchanged".
struct PathSnapshot {
  VGint segments;
  VGint coordCount;
  std::vector<u8> commands;
  std::vector<f32> coords;

  // Reads both counts through the public API and both arrays from the record, so a call counts as
  // "unchanged" only if none of the four moved.
  static PathSnapshot of(VGPath p) {
    return {vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), vgGetParameteri(p, VG_PATH_NUM_COORDS), commandsOf(p),
            coordsOf(p)};
  }
  // A defaulted comparison compares all four members in order; a vector difference in either array
  // is enough to make snapshots unequal.
  bool operator==(const PathSnapshot&) const = default;
};

// Not bounds-checked, so the index must be below segments.count.
const PathSegment& segmentOf(VGPath handle, u32 index) { return record(handle)->segments.items[index]; }

// Kind and start point are compared exactly, and data within 1e-5. Only the first data.size()
// values are checked, so passing {} checks just the kind and the start.
void expectSegment(VGPath handle, u32 index, u16 kind, f32 startX, f32 startY, std::vector<f32> data,
                   const char* what) {
  const PathSegment& s = segmentOf(handle, index);
  EXPECT_EQ(s.kind, kind) << what;
  EXPECT_EQ(s.startX, startX) << what;
  EXPECT_EQ(s.startY, startY) << what;
  for (size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(s.data[i], data[i], 1e-5f) << what << ", data " << i;
}

// Sum of the segment lengths, cached where they are cached.
f32 totalLength(VGPath handle) {
  PathObject* p = record(handle);
  f32 sum = 0.0f;
  for (u32 i = 0; i < p->segments.count; ++i) {
    PathSegment* s = &p->segments.items[i];
    // A length function, once called, caches its result in the record (see
    // SegmentFunctionsOfEveryKind), so calling this also fills every segment's cache. Tests use it
    // to create cached lengths.
    sum += (s->flags & kSegmentLengthCached) ? s->length : kSegmentFunctionTables.length[s->kind](s);
  }
  return sum;
}

// ---------------------------------------------------------------------------
// Argument checks, in the order each entry point runs them

struct ErrorRow {
  const char* name;
  VGbitfield caps;          // of the path the call is given
  VGPathDatatype datatype;  // of that path
  // Receives the prepared path; rows that test an invalid handle ignore it and pass their own.
  std::function<void(VGPath)> call;
  VGErrorCode expected;
};

// Raw storage with known alignment, so rows can hand out offset pointers.
alignas(16) u8 gRaw[64] = {};
// Two commands that together need four coordinates. The 64 zero bytes of gRaw cover them in any
// datatype, even at the offsets the rows use.
const VGubyte kMoveLine[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS};

// For each row, builds a fresh path holding one move, strips the capabilities the row lacks, then
// runs the call. The row passes only if the call reports the expected error and the snapshot is
// unchanged, that is, a rejected call stores nothing.
void runErrorRows(const std::vector<ErrorRow>& rows) {
  for (const ErrorRow& row : rows) {
    VGPath p = makePath(row.datatype, 1.0f, 0.0f, VG_PATH_CAPABILITY_ALL);
    const VGubyte move = VG_MOVE_TO_ABS;
    alignas(4) const u8 zeros[16] = {};
    // The single move gives each path one segment and two coordinates; the modify rows depend on
    // that count for "range past the end" and "start at the end". The 16 aligned zero bytes hold
    // two coordinates of any datatype.
    vgAppendPathData(p, 1, &move, zeros);
    // Removes exactly the bits the row's capability set leaves out.
    vgRemovePathCapabilities(p, VG_PATH_CAPABILITY_ALL & ~row.caps);
    // Setup must leave no pending error, or the error check after the call would read the setup's
    // error instead.
    ASSERT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    const PathSnapshot before = PathSnapshot::of(p);
    row.call(p);
    EXPECT_EQ(vgGetError(), row.expected) << row.name;
    EXPECT_TRUE(PathSnapshot::of(p) == before) << row.name << ": the path changed";
    vgDestroyPath(p);
  }
}

constexpr VGbitfield kAll = VG_PATH_CAPABILITY_ALL;
constexpr VGbitfield kNoAppendTo = VG_PATH_CAPABILITY_ALL & ~VG_PATH_CAPABILITY_APPEND_TO;
constexpr VGbitfield kNoModify = VG_PATH_CAPABILITY_ALL & ~VG_PATH_CAPABILITY_MODIFY;

// The rows fix the checking order. The handle is checked first. The capability comes before the
// zero count and the null pointers. Alignment to the datatype's size is checked after the
// pointers, and command types last. Every rejection leaves the path as it was.
TEST_F(PathDataTest, AppendPathDataChecks) {
  // A command byte carries its segment type above bit 0, and bit 0 marks relative. 26 is type 13
  // in absolute form and 27 the same type relative; 0x1E is type 15 absolute.
  const VGubyte badType13[] = {VG_MOVE_TO_ABS, 26};
  const VGubyte badType13Rel[] = {27};
  const VGubyte badType15[] = {VG_LINE_TO_ABS, VG_LINE_TO_ABS, 0x1E};
  // A bad command after a good one still changes nothing, so the whole command array is validated
  // before any of it is stored.
  runErrorRows({
      {"invalid handle", kAll, VG_PATH_DATATYPE_F,
       [&](VGPath) { vgAppendPathData(VG_INVALID_HANDLE, 2, kMoveLine, gRaw); }, VG_BAD_HANDLE_ERROR},
      {"no APPEND_TO", kNoAppendTo, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPathData(p, 2, kMoveLine, gRaw); },
       VG_PATH_CAPABILITY_ERROR},
      {"no APPEND_TO comes before a null data pointer", kNoAppendTo, VG_PATH_DATATYPE_F,
       [&](VGPath p) { vgAppendPathData(p, 0, nullptr, nullptr); }, VG_PATH_CAPABILITY_ERROR},
      {"zero segments", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPathData(p, 0, kMoveLine, gRaw); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"negative segments", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPathData(p, -2, kMoveLine, gRaw); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"null commands", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPathData(p, 2, nullptr, gRaw); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"null data", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPathData(p, 2, kMoveLine, nullptr); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"S_16 data at an odd address", kAll, VG_PATH_DATATYPE_S_16,
       [&](VGPath p) { vgAppendPathData(p, 2, kMoveLine, gRaw + 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"S_32 data 2 bytes off", kAll, VG_PATH_DATATYPE_S_32,
       [&](VGPath p) { vgAppendPathData(p, 2, kMoveLine, gRaw + 2); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"F data 2 bytes off", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPathData(p, 2, kMoveLine, gRaw + 2); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"command of type 13 after a good one", kAll, VG_PATH_DATATYPE_F,
       [&](VGPath p) { vgAppendPathData(p, 2, badType13, gRaw); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"relative command of type 13", kAll, VG_PATH_DATATYPE_F,
       [&](VGPath p) { vgAppendPathData(p, 1, badType13Rel, gRaw); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"command of type 15 last", kAll, VG_PATH_DATATYPE_S_8,
       [&](VGPath p) { vgAppendPathData(p, 3, badType15, gRaw); }, VG_ILLEGAL_ARGUMENT_ERROR},
  });
}

// S_8 data has no alignment requirement, so an odd address is accepted. With scale 1 and bias 0
// the bytes 1 to 4 are stored as 1 to 4.
TEST_F(PathDataTest, EightBitDataNeedsNoAlignment) {
  VGPath p = makePath(VG_PATH_DATATYPE_S_8);
  const VGbyte data[] = {0, 1, 2, 3, 4};
  vgAppendPathData(p, 2, kMoveLine, data + 1);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(coordsOf(p), (std::vector<f32>{1, 2, 3, 4}));
  vgDestroyPath(p);
}

// The same ordering for vgModifyPathCoords. The handle comes first, then the MODIFY capability
// even before a negative start and a null pointer. The range is measured against the path's one
// segment, and alignment is checked last.
TEST_F(PathDataTest, ModifyPathCoordsChecks) {
  // gRaw is 16-byte aligned, so this pointer passes the float alignment check, and its zero
  // contents are never stored.
  const VGfloat* data = reinterpret_cast<const VGfloat*>(gRaw);
  // Rows include start 0x7FFFFFFF with count 0x7FFFFFFF. Their sum overflows a 32-bit int, so the
  // range check must still reject it rather than wrap to a small end.
  runErrorRows({
      {"invalid handle", kAll, VG_PATH_DATATYPE_F, [&](VGPath) { vgModifyPathCoords(VG_INVALID_HANDLE, 0, 1, data); },
       VG_BAD_HANDLE_ERROR},
      {"no MODIFY", kNoModify, VG_PATH_DATATYPE_F, [&](VGPath p) { vgModifyPathCoords(p, 0, 1, data); },
       VG_PATH_CAPABILITY_ERROR},
      {"no MODIFY comes before a bad range", kNoModify, VG_PATH_DATATYPE_F,
       [&](VGPath p) { vgModifyPathCoords(p, -1, 0, nullptr); }, VG_PATH_CAPABILITY_ERROR},
      {"negative start", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgModifyPathCoords(p, -1, 1, data); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"zero segments", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgModifyPathCoords(p, 0, 0, data); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"null data", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgModifyPathCoords(p, 0, 1, nullptr); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"range past the end", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgModifyPathCoords(p, 0, 2, data); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"start at the end", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgModifyPathCoords(p, 1, 1, data); },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"start + count overflowing", kAll, VG_PATH_DATATYPE_F,
       [&](VGPath p) { vgModifyPathCoords(p, 0x7FFFFFFF, 0x7FFFFFFF, data); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"S_16 data at an odd address", kAll, VG_PATH_DATATYPE_S_16,
       [&](VGPath p) { vgModifyPathCoords(p, 0, 1, gRaw + 1); }, VG_ILLEGAL_ARGUMENT_ERROR},
      {"F data 2 bytes off", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgModifyPathCoords(p, 0, 1, gRaw + 2); },
       VG_ILLEGAL_ARGUMENT_ERROR},
  });
}

// Source and destination handles are both validated before either capability is looked at. The
// format check comes before the APPEND_TO check, since rows whose destination lacks APPEND_TO
// still get the format errors.
TEST_F(PathDataTest, AppendPathChecks) {
  // A valid source holding one move to (7, 8).
  VGPath other = makePath();
  appendFloats(other, {VG_MOVE_TO_ABS}, {7, 8});
  // A path lacking only APPEND_FROM, used as a source that must be refused.
  VGPath noFrom = makePath(VG_PATH_DATATYPE_F, 1, 0, VG_PATH_CAPABILITY_ALL & ~VG_PATH_CAPABILITY_APPEND_FROM);
  // p + 1000 stands for a handle that is not live. The row expects a bad-handle error although the
  // destination also lacks APPEND_TO.
  runErrorRows({
      {"invalid destination", kAll, VG_PATH_DATATYPE_F, [&](VGPath) { vgAppendPath(VG_INVALID_HANDLE, other); },
       VG_BAD_HANDLE_ERROR},
      {"invalid source", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPath(p, VG_INVALID_HANDLE); },
       VG_BAD_HANDLE_ERROR},
      {"invalid source comes before capabilities", kNoAppendTo, VG_PATH_DATATYPE_F,
       [&](VGPath p) { vgAppendPath(p, p + 1000); }, VG_BAD_HANDLE_ERROR},
      {"destination without APPEND_TO", kNoAppendTo, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPath(p, other); },
       VG_PATH_CAPABILITY_ERROR},
      {"source without APPEND_FROM", kAll, VG_PATH_DATATYPE_F, [&](VGPath p) { vgAppendPath(p, noFrom); },
       VG_PATH_CAPABILITY_ERROR},
      {"itself without APPEND_FROM", VG_PATH_CAPABILITY_APPEND_TO, VG_PATH_DATATYPE_F,
       [&](VGPath p) { vgAppendPath(p, p); }, VG_PATH_CAPABILITY_ERROR},
      // Only format 0 can be created; the format word is set by hand here.
      {"formats differ", kNoAppendTo, VG_PATH_DATATYPE_F,
       [&](VGPath p) {
         // The format is changed inside the call and restored straight after, so the shared source
         // stays valid for the rows that follow.
         record(other)->format = 1;
         vgAppendPath(p, other);
         record(other)->format = 0;
       },
       VG_ILLEGAL_ARGUMENT_ERROR},
      {"both in an unsupported format", kNoAppendTo, VG_PATH_DATATYPE_F,
       [&](VGPath p) {
         // When both paths carry the same format 1, the formats match, and the error becomes
         // VG_UNSUPPORTED_PATH_FORMAT_ERROR instead of an illegal argument.
         record(other)->format = 1;
         record(p)->format = 1;
         vgAppendPath(p, other);
         record(other)->format = 0;
         record(p)->format = 0;
       },
       VG_UNSUPPORTED_PATH_FORMAT_ERROR},
  });
  // Destroyed only after the rows, because the row lambdas capture these handles by reference.
  vgDestroyPath(other);
  vgDestroyPath(noFrom);
}

// With no current context, the three data calls do nothing and leave no error behind.
TEST_F(PathDataTest, WithoutAContextNothingIsAppended) {
  VGPath p = makePath();
  // Keeps the current context and surface so they can be made current again once the calls have
  // run.
  ZNContext* current = reinterpret_cast<ZNContext*>(ctx());
  ZNSurface* surface = reinterpret_cast<ZNSurface*>(registryGet()->currentSurface);
  // Passing nulls leaves no context current.
  ASSERT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  appendFloats(p, {VG_MOVE_TO_ABS}, {1, 2});
  vgAppendPath(p, p);
  const VGfloat xy[] = {5, 6};
  vgModifyPathCoords(p, 0, 1, xy);
  // The context must be current again before the path can be queried.
  ASSERT_EQ(vgPrivMakeCurrentZN(current, surface), VG_TRUE);
  // Zero segments shows that neither the append nor the self-append stored anything.
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 0);
  // The restored context holds no error from the calls made while it was not current.
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Storing coordinates

// M (v0, v1), relative L (v2, v3), H v4, Q (v5, v6) (v7, v8), Z.
const VGubyte kMixedCommands[] = {VG_MOVE_TO_ABS, VG_LINE_TO_REL, VG_HLINE_TO_ABS, VG_QUAD_TO_ABS, VG_CLOSE_PATH};

struct DatatypeRow {
  const char* name;
  VGPathDatatype datatype;
  f32 scale;
  f32 bias;
  // Given as doubles so each row's values can be cast to the path's datatype by encode.
  std::vector<double> input;  // converted to the datatype
  // Expected stored values: v * scale + bias for every datatype, and for integer datatypes rounded
  // as floor(x + 0.5).
  std::vector<f32> stored;
};

// Packs the values in native byte order, one byte for S_8, two for S_16, and four for S_32 and F.
std::vector<u8> encode(VGPathDatatype datatype, const std::vector<double>& values) {
  std::vector<u8> bytes;
  for (double v : values) {
    u8 buffer[4];
    size_t size = 4;
    switch (datatype) {
      case VG_PATH_DATATYPE_S_8: {
        const i8 x = static_cast<i8>(v);
        // The assignment inside the call sets size to 1 before memcpy reads it, so only one byte
        // is copied and appended.
        std::memcpy(buffer, &x, size = 1);
        break;
      }
      case VG_PATH_DATATYPE_S_16: {
        const i16 x = static_cast<i16>(v);
        std::memcpy(buffer, &x, size = 2);
        break;
      }
      case VG_PATH_DATATYPE_S_32: {
        const i32 x = static_cast<i32>(v);
        // S_32 and F keep the initial size of 4.
        std::memcpy(buffer, &x, size);
        break;
      }
      default: {
        const f32 x = static_cast<f32>(v);
        std::memcpy(buffer, &x, size);
        break;
      }
    }
    bytes.insert(bytes.end(), buffer, buffer + size);
  }
  return bytes;
}

// Worked rounding for the S_8 row: 3 * 0.5 + 0.25 = 1.75 is stored as 2. 127 gives 63.75, stored
// as 64, and -20 gives -9.75, stored as -10. For S_32 with bias 0.5, -8 becomes -7.5, and
// floor(-7.0) stores -7, so halves always round upwards. The F row is not rounded: 1.25 * 2 + 1 =
// 3.5.
TEST_F(PathDataTest, AppendInEveryDatatypeMapsThroughScaleAndBiasAndRoundsIntegers) {
  const DatatypeRow rows[] = {
      {"S_8, scale 0.5, bias 0.25",
       VG_PATH_DATATYPE_S_8,
       0.5f,
       0.25f,
       {10, -20, 3, 4, 5, 6, 7, -8, 127},
       {5, -10, 2, 2, 3, 3, 4, -4, 64}},
      {"S_16, scale 0.25",
       VG_PATH_DATATYPE_S_16,
       0.25f,
       0.0f,
       {1000, -2000, 3, 4, 5, 6, 7, -8, 32767},
       {250, -500, 1, 1, 1, 2, 2, -2, 8192}},
      {"S_32, bias 0.5",
       VG_PATH_DATATYPE_S_32,
       1.0f,
       0.5f,
       {100000, -200000, 3, 4, 5, 6, 7, -8, 9},
       {100001, -199999, 4, 5, 6, 7, 8, -7, 10}},
      {"F, scale 2, bias 1",
       VG_PATH_DATATYPE_F,
       2.0f,
       1.0f,
       {1.25, -2.5, 3, 4, 5, 6, 7, -8, 9.75},
       {3.5f, -4, 7, 9, 11, 13, 15, -15, 20.5f}},
  };
  // Each row appends the same five commands. Relative and absolute values alike are stored in
  // argument order, without being made absolute.
  for (const DatatypeRow& row : rows) {
    VGPath p = makePath(row.datatype, row.scale, row.bias);
    const std::vector<u8> bytes = encode(row.datatype, row.input);
    // The bytes are copied into a buffer aligned to 4 so every datatype passes its alignment
    // check. The 64 bytes hold the largest row, nine four-byte values.
    alignas(4) u8 aligned[64];
    std::memcpy(aligned, bytes.data(), bytes.size());
    vgAppendPathData(p, 5, kMixedCommands, aligned);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR) << row.name;
    EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 5) << row.name;
    EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_COORDS), 9) << row.name;
    EXPECT_EQ(coordsOf(p), row.stored) << row.name;
    EXPECT_EQ(commandsOf(p), std::vector<u8>(std::begin(kMixedCommands), std::end(kMixedCommands))) << row.name;

    // A second append adds to the counts.
    vgAppendPathData(p, 5, kMixedCommands, aligned);
    EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 10) << row.name;
    EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_COORDS), 18) << row.name;
    vgDestroyPath(p);
  }
}

// With scale 0.5, appending 3 and -3 gives 1.5 and -1.5, rounded to 2 and -1. vgModifyPathCoords
// stores the same 1.5 and -1.5 unrounded.
TEST_F(PathDataTest, AppendRoundsButModifyStoresTheConvertedValue) {
  VGPath p = makePath(VG_PATH_DATATYPE_S_16, 0.5f, 0.0f);
  const VGshort three[] = {3, -3};
  const VGubyte move = VG_MOVE_TO_ABS;
  vgAppendPathData(p, 1, &move, three);
  EXPECT_EQ(coordsOf(p), (std::vector<f32>{2.0f, -1.0f})) << "1.5 and -1.5 rounded to floor(v + 0.5)";
  vgModifyPathCoords(p, 0, 1, three);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(coordsOf(p), (std::vector<f32>{1.5f, -1.5f}));
  vgDestroyPath(p);
}

TEST_F(PathDataTest, AppendPathTakesUserSpaceValuesAndRoundsForTheDestination) {
  VGPath src = makePath(VG_PATH_DATATYPE_F, 3.0f, 0.0f);
  appendFloats(src, {VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0.4f / 3.0f, 0.2f, -0.2f, 1.0f});  // stored 0.4, 0.6, -0.6, 3
  VGPath dst = makePath(VG_PATH_DATATYPE_S_8, 2.0f, 5.0f);
  vgAppendPath(dst, src);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(coordsOf(dst), (std::vector<f32>{0.0f, 1.0f, -1.0f, 3.0f}))
      << "neither the source's nor the destination's scale and bias apply again";
  EXPECT_EQ(vgGetParameteri(dst, VG_PATH_NUM_SEGMENTS), 2);

  // A float destination with scale 7 and bias 1 stores 0.4 as it is.
  VGPath floats = makePath(VG_PATH_DATATYPE_F, 7.0f, 1.0f);
  vgAppendPath(floats, src);
  EXPECT_NEAR(coordsOf(floats)[0], 0.4f, 1e-6f) << "a float destination keeps the value";
  vgDestroyPath(src);
  vgDestroyPath(dst);
  vgDestroyPath(floats);
}

// Hints 4 and 10 make both arrays exactly full, so the self-append must grow them while reading
// from them. The test checks that the ten original coordinates are copied, not memory that was
// moved or overwritten.
TEST_F(PathDataTest, AppendingAPathToItselfAppendsACopyOfWhatItHeld) {
  // Capacities exactly full, so that the append must move the arrays.
  VGPath p = makePath(VG_PATH_DATATYPE_F, 1, 0, VG_PATH_CAPABILITY_ALL, 4, 10);
  appendFloats(p, {VG_MOVE_TO_ABS, VG_LINE_TO_REL, VG_CUBIC_TO_ABS, VG_CLOSE_PATH}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_EQ(record(p)->commands.capacity, 4u);
  ASSERT_EQ(record(p)->coords.capacity, 10u);
  const std::vector<f32> coords = coordsOf(p);
  vgAppendPath(p, p);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 8);
  EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_COORDS), 20);
  std::vector<f32> twice = coords;
  twice.insert(twice.end(), coords.begin(), coords.end());
  EXPECT_EQ(coordsOf(p), twice);
  // For a move, the record's start point is the point moved to.
  expectSegment(p, 4, kSegmentMove, 1, 2, {}, "the copy starts a new subpath");
  // The copied relative line starts at the copy's move and stores its delta (3, 4) as given.
  expectSegment(p, 5, kSegmentLine, 1, 2, {3, 4}, "its relative line");
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// Analysis

TEST_F(PathDataTest, CommandBitsFiveToSevenAreKeptAndIgnored) {
  VGPath p = makePath();
  // 0x22 is 0x20 with VG_MOVE_TO_ABS, and 0xE4 sets bits 5 to 7 on a line. Analysis ignores those
  // bits, yet the command array keeps the bytes as passed.
  appendFloats(p, {0x22, 0xE4 | VG_LINE_TO_ABS}, {3, 4, 5, 6});
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(commandsOf(p), (std::vector<u8>{0x22, 0xE4 | VG_LINE_TO_ABS}));
  expectSegment(p, 0, kSegmentMove, 3, 4, {}, "0x22 is an absolute move");
  expectSegment(p, 1, kSegmentLine, 3, 4, {2, 2}, "the line");
  vgDestroyPath(p);
}

TEST_F(PathDataTest, AnalysisOfEveryCommandKind) {
  VGPath p = makePath();
  // Record data are offsets from the segment's start, whether the command was absolute or
  // relative. For example, C starts at (30, 10), and its controls (31, 11) and (32, 12) and end
  // (40, 10) are stored as (1, 1), (2, 2) and (10, 0).
  appendFloats(p,
               {VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_REL, VG_QUAD_TO_REL, VG_SQUAD_TO_ABS, VG_CUBIC_TO_ABS,
                VG_SCUBIC_TO_REL, VG_CLOSE_PATH, VG_SQUAD_TO_ABS, VG_LINE_TO_REL},
               {10, 0,                   // M 10 0
                20,                      // H 20
                5,                       // v 5 -> (20, 5)
                1, 1, 2, 0,              // q (21, 6) (22, 5)
                30, 10,                  // T 30 10, control 2(22,5) - (21,6) = (23, 4)
                31, 11, 32, 12, 40, 10,  // C
                1, 1, 2, 2,              // s: control 1 = 2(40,10) - (32,12) = (48, 8)
                                         // Z back to (10, 0)
                0, 0,                    // T 0 0 after the close: control = subpath start
                5, 5});                  // l 5 5 from (0, 0)
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  expectSegment(p, 0, kSegmentMove, 10, 0, {}, "M");
  expectSegment(p, 1, kSegmentLine, 10, 0, {10, 0}, "H");
  expectSegment(p, 2, kSegmentLine, 20, 0, {0, 5}, "v");
  expectSegment(p, 3, kSegmentQuad, 20, 5, {1, 1, 2, 0}, "q");
  expectSegment(p, 4, kSegmentQuad, 22, 5, {1, -1, 8, 5}, "T reflects the quad's control");
  expectSegment(p, 5, kSegmentCubic, 30, 10, {1, 1, 2, 2, 10, 0}, "C");
  expectSegment(p, 6, kSegmentCubic, 40, 10, {8, -2, 1, 1, 2, 2}, "s reflects the second control");
  expectSegment(p, 7, kSegmentClose, 42, 12, {-32, -12}, "Z");
  expectSegment(p, 8, kSegmentQuad, 10, 0, {0, 0, -10, 0}, "T after Z reflects the subpath start");
  expectSegment(p, 9, kSegmentLine, 0, 0, {5, 5}, "l");
  // One quad or cubic is enough to clear the straight-only flag.
  EXPECT_EQ(record(p)->flags & kPathStraightOnly, 0u);
  vgDestroyPath(p);
}

TEST_F(PathDataTest, RelativeLineAfterACloseStartsAtTheSubpathStart) {
  VGPath p = makePath();
  // After the close, the current point returns to the subpath start (0, 0), so the relative line
  // starts there and not at (10, 0).
  appendFloats(p, {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH, VG_LINE_TO_REL}, {0, 0, 10, 0, 5, 5});
  expectSegment(p, 3, kSegmentLine, 0, 0, {5, 5}, "l 5 5 ends at (5, 5)");
  // A path of moves, lines and closes only keeps the straight-only flag.
  EXPECT_NE(record(p)->flags & kPathStraightOnly, 0u);
  vgDestroyPath(p);
}

TEST_F(PathDataTest, RelativeValuesAreStoredExactly) {
  VGPath p = makePath();
  // At 16777216, that is 2^24, floats are spaced by 2. The relative deltas must therefore be
  // copied into the record, not recomputed from absolute endpoints.
  appendFloats(p, {VG_MOVE_TO_ABS, VG_LINE_TO_REL}, {16777216.0f, 0.0f, 0.1f, 0.3f});
  const PathSegment& line = segmentOf(p, 1);
  EXPECT_EQ(line.data[0], 0.1f) << "(p + v) - p would lose it";
  EXPECT_EQ(line.data[1], 0.3f);
  vgDestroyPath(p);
}

TEST_F(PathDataTest, ArcsAreStoredInCentreForm) {
  VGPath p = makePath();
  appendFloats(p, {VG_MOVE_TO_ABS, VG_SCCWARC_TO_ABS, VG_SCWARC_TO_REL, VG_LCCWARC_TO_ABS},
               {0, 0,                // M 0 0
                1, 1, 0, 10, 0,      // radii too small: grown to 5, centre (5, 0)
                0, 3, 0, 10, 0,      // a zero radius: a straight run to (20, 0)
                -2, 2, 90, 22, 0});  // |radii|, large ccw
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // The first two data values are the centre's offset from the start, and the next two the radii.
  // Radii of 1 cannot span a chord of 10, so they are scaled up to 5, and the centre is the
  // chord's midpoint.
  const PathSegment& half = segmentOf(p, 1);
  EXPECT_EQ(half.kind, kSegmentArc);
  EXPECT_NE(half.flags & kSegmentArcCounterClockwise, 0);
  EXPECT_EQ(half.flags & kSegmentArcIsLine, 0);
  EXPECT_NEAR(half.data[0], 5.0f, 1e-5f);
  EXPECT_NEAR(half.data[1], 0.0f, 1e-5f);
  EXPECT_NEAR(half.data[2], 5.0f, 1e-5f);
  EXPECT_NEAR(half.data[3], 5.0f, 1e-5f);
  EXPECT_NEAR(half.data[4], 1.0f, 1e-6f);
  EXPECT_NEAR(half.data[5], 0.0f, 1e-6f);
  EXPECT_NEAR(half.data[6], kPi, 1e-5f);
  EXPECT_NEAR(std::fmod(half.data[7], 2 * kPi), 0.0f, 1e-5f);

  // With a zero radius the arc is flagged as a line. Its data then hold the end's offset (10, 0)
  // from the start (10, 0), where the first arc ended.
  const PathSegment& straight = segmentOf(p, 2);
  EXPECT_EQ(straight.flags & kSegmentArcCounterClockwise, 0);
  EXPECT_NE(straight.flags & kSegmentArcIsLine, 0);
  EXPECT_EQ(straight.startX, 10.0f);
  EXPECT_EQ(straight.data[0], 10.0f);
  EXPECT_EQ(straight.data[1], 0.0f);

  // A radius of -2 is stored as 2, and the large counter-clockwise arc keeps its direction flag.
  const PathSegment& large = segmentOf(p, 3);
  EXPECT_NE(large.flags & kSegmentArcCounterClockwise, 0);
  EXPECT_NEAR(large.data[2], 2.0f, 1e-5f) << "radii are taken as absolute values";
  EXPECT_EQ(record(p)->flags & kPathStraightOnly, 0u);
  vgDestroyPath(p);
}

TEST_F(PathDataTest, StraightOnlyFollowsTheSegments) {
  VGPath p = makePath();
  // Analysing an empty path sets the straight-only flag, because there is no curve to clear it.
  pathAnalyzeSegments(record(p));
  EXPECT_NE(record(p)->flags & kPathStraightOnly, 0u) << "an empty path is straight only";
  appendFloats(p, {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH}, {0, 0, 1, 1});
  EXPECT_NE(record(p)->flags & kPathStraightOnly, 0u);
  // Each append re-evaluates the flag, so adding a quad clears it.
  appendFloats(p, {VG_QUAD_TO_ABS}, {1, 2, 3, 4});
  EXPECT_EQ(record(p)->flags & kPathStraightOnly, 0u);
  vgDestroyPath(p);
}

// An append to an empty path writes each record whole as it analyses it;
// the records must be those of blanking them and analysing the path, even
// over the stale records (flags, cached lengths) of what the path held
// before it was cleared.
TEST_F(PathDataTest, AppendToAnEmptyPathWritesTheRecordsOfBlankingThenAnalysing) {
  // Only moves, lines, horizontal and vertical lines, and closes; this set keeps the straight-only
  // flag set.
  const std::vector<VGubyte> straight = {VG_MOVE_TO, VG_LINE_TO, VG_HLINE_TO, VG_VLINE_TO, VG_CLOSE_PATH};
  const std::vector<VGubyte> every = {VG_MOVE_TO,    VG_LINE_TO,   VG_HLINE_TO,  VG_VLINE_TO,   VG_QUAD_TO,
                                      VG_CUBIC_TO,   VG_SQUAD_TO,  VG_SCUBIC_TO, VG_SCCWARC_TO, VG_SCWARC_TO,
                                      VG_LCCWARC_TO, VG_LCWARC_TO, VG_CLOSE_PATH};
  struct Row {
    const char* name;
    const std::vector<VGubyte>* kinds;
    u32 maxCount;
    // Illegal command types are brought in by calling pathAppendSegments directly, which skips the
    // entry point's type check shown in AppendPathDataChecks.
    bool illegal;  // some commands of the illegal types, appended past the entry point's check
  };
  const Row rows[] = {
      {"lines, moves and closes", &straight, 48, false},
      {"every command", &every, 24, false},
      {"one command", &every, 1, false},
      {"illegal types among them", &every, 24, true},
  };
  // A fixed seed makes all 300 trials of each row reproducible.
  std::mt19937 rng(0x5EC7u);
  std::uniform_real_distribution<f32> spread(-200.0f, 200.0f);
  // One value in sixteen is -0.0 and one is +0.0; the rest are uniform in [-200, 200). The byte
  // comparison below tells the two zeros apart, so signed zeros must come out of both paths the
  // same way.
  const auto value = [&]() -> VGfloat {
    const u32 pick = rng() % 16;
    return pick == 0 ? -0.0f : pick == 1 ? 0.0f : spread(rng);
  };
  for (const Row& row : rows) {
    VGPath p = makePath();
    for (int trial = 0; trial < 300; ++trial) {
      // Stale records: other segments, their lengths measured.
      pathRefill(p, randomPathData(rng, every, 1 + rng() % 40, value));
      totalLength(p);
      // Clearing sets the segment count to zero (checked below) and leaves those stale records
      // behind for the append to write over.
      vgClearPath(p, VG_PATH_CAPABILITY_ALL);

      PathData data = randomPathData(rng, *row.kinds, 1 + rng() % row.maxCount, value);
      if (row.illegal) {
        for (VGubyte& command : data.commands) {
          // Changes roughly one close in five into type 13, 14 or 15 in absolute form.
          if (rng() % 5 == 0 && command == VG_CLOSE_PATH) command = static_cast<VGubyte>((13 + rng() % 3) << 1);
        }
      }
      PathObject* path = record(p);
      ASSERT_EQ(path->segments.count, 0u);
      ASSERT_TRUE(pathAppendSegments(path, static_cast<u32>(data.commands.size()), data.commands.data(),
                                     data.values.data(), VG_PATH_DATATYPE_F, ctx(), 1));
      const u32 count = path->segments.count;
      // Each command produces one record, the illegal ones included.
      ASSERT_EQ(count, data.commands.size());
      const std::vector<PathSegment> fresh(path->segments.items, path->segments.items + count);
      const u32 freshStraight = path->flags & kPathStraightOnly;

      // Blanks each record, with length -1 as the not-cached marker that
      // CachedLengthsSurviveAnAppend shows a fresh record has, and then analyses from scratch as
      // the reference.
      for (u32 i = 0; i < count; ++i) {
        path->segments.items[i] = PathSegment{};
        path->segments.items[i].length = -1.0f;
      }
      // Flipping the flag makes pathAnalyzeSegments set it anew; it cannot simply inherit the
      // value the append left.
      path->flags ^= kPathStraightOnly;
      pathAnalyzeSegments(path);
      for (u32 i = 0; i < count; ++i) {
        // memcmp compares whole records byte for byte, so a differing sign of zero or a stale flag
        // bit fails the trial.
        ASSERT_EQ(std::memcmp(&fresh[i], &path->segments.items[i], sizeof(PathSegment)), 0)
            << row.name << ", trial " << trial << ", segment " << i << " of " << count << ", command "
            << int(data.commands[i]);
      }
      ASSERT_EQ(freshStraight, path->flags & kPathStraightOnly) << row.name << ", trial " << trial;
    }
    vgDestroyPath(p);
  }
}

// ---------------------------------------------------------------------------
// Modifying and the cached lengths

TEST_F(PathDataTest, ModifyWritesAtTheCoordinatesOfItsSegments) {
  // With scale 2 and bias 1, appended values map to 2v + 1: M (0, 0) becomes (1, 1), H 5 becomes
  // 11, V 7 becomes 15, and L (1, 1) becomes (3, 3).
  VGPath p = makePath(VG_PATH_DATATYPE_F, 2.0f, 1.0f);
  appendFloats(p, {VG_MOVE_TO_ABS, VG_HLINE_TO_ABS, VG_VLINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH},
               {0, 0, 5, 7, 1, 1});
  const VGfloat xy[] = {9, 10};
  // Segment 3, the line, starts at coordinate index 4, because H and V take one coordinate each.
  // Its new (9, 10) is stored as (19, 21), through scale and bias but unrounded since the datatype
  // is F.
  vgModifyPathCoords(p, 3, 1, xy);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(coordsOf(p), (std::vector<f32>{1, 1, 11, 15, 19, 21}));
  expectSegment(p, 4, kSegmentClose, 19, 21, {-18, -20}, "the close follows the moved point");
  vgDestroyPath(p);
}

TEST_F(PathDataTest, ModifyInvalidatesEveryLengthFromTheFirstModifiedSegment) {
  VGPath p = makePath();
  // Square corner path: 10 + 10 for the lines plus the diagonal close back, sqrt(200).
  appendFloats(p, {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH}, {0, 0, 10, 0, 10, 10});
  EXPECT_NEAR(totalLength(p), 10 + 10 + std::sqrt(200.0f), 1e-4f);
  // The flatten and bounds flags are set by hand so the test can see vgModifyPathCoords clear
  // them.
  record(p)->flags |= kPathFlattenValid | kPathBoundsValid;

  const VGfloat start[] = {10, -10};
  // Moving the start changes every later segment's geometry, so all four cached lengths are
  // dropped.
  vgModifyPathCoords(p, 0, 1, start);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(segmentOf(p, i).flags & kSegmentLengthCached, 0) << "segment " << i;
  EXPECT_EQ(record(p)->flags & (kPathFlattenValid | kPathBoundsValid), 0u);
  // New lengths: 10 from (10, -10) to (10, 0), 10 up to (10, 10), and 20 for the close, 40 in all.
  EXPECT_NEAR(totalLength(p), 40.0f, 1e-4f) << "the close now runs from (10, 10) to (10, -10)";

  // A later segment: the lengths before it stay cached.
  const VGfloat corner[] = {10, 20};
  // Moving the second line's end to (10, 20) keeps the two earlier lengths and drops the rest: 10
  // + 20 + 30 for the close from (10, 20) down to (10, -10).
  vgModifyPathCoords(p, 2, 1, corner);
  EXPECT_NE(segmentOf(p, 0).flags & kSegmentLengthCached, 0);
  EXPECT_NE(segmentOf(p, 1).flags & kSegmentLengthCached, 0);
  EXPECT_EQ(segmentOf(p, 2).flags & kSegmentLengthCached, 0);
  EXPECT_EQ(segmentOf(p, 3).flags & kSegmentLengthCached, 0);
  EXPECT_NEAR(totalLength(p), 10 + 20 + 30, 1e-4f);
  vgDestroyPath(p);
}

TEST_F(PathDataTest, CachedLengthsSurviveAnAppend) {
  VGPath p = makePath();
  appendFloats(p, {VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {0, 0, 3, 4});
  // Measuring caches the 3-4-5 line's length.
  EXPECT_EQ(totalLength(p), 5.0f);
  appendFloats(p, {VG_LINE_TO_ABS}, {3, 0});
  // Appending leaves existing records and their caches alone; the new record starts with no cached
  // flag and length -1.
  EXPECT_NE(segmentOf(p, 1).flags & kSegmentLengthCached, 0);
  EXPECT_EQ(segmentOf(p, 1).length, 5.0f);
  EXPECT_EQ(segmentOf(p, 2).flags & kSegmentLengthCached, 0);
  EXPECT_EQ(segmentOf(p, 2).length, -1.0f);
  vgDestroyPath(p);
}

// ---------------------------------------------------------------------------
// The segment function tables

struct SegmentFunctionRow {
  const char* name;
  std::vector<VGubyte> commands;  // after a move to (0, 0); the row looks at the last segment
  std::vector<VGfloat> data;
  u16 kind;
  f32 endX, endY;          // where the segment ends, relative to its start
  f32 length;              // -1: only known to be longer than the chord
  f32 midX, midY;          // the point at t = 0.5
  f32 tangentX, tangentY;  // direction of the tangent at t = 0.5 (compared normalised)
  // Expected bounding box. Every row starts at the origin, so absolute and start-relative boxes
  // coincide.
  FloatBox box;
};

TEST_F(PathDataTest, SegmentFunctionsOfEveryKind) {
  // Half the circumference of a circle of radius 5.
  const f32 halfCircle = 5.0f * kPi;
  // Worked midpoints: the quad with control (10, 10) and end (20, 0) gives 0.5 * 10 + 0.25 * 20 =
  // 10 in x and 0.5 * 10 = 5 in y. The cubic gives 0.375 * 10 + 0.125 * 10 = 5 and 0.375 * 10 +
  // 0.375 * 10 = 7.5. The counter-clockwise half circle from (0, 0) to (10, 0) passes through (5,
  // -5).
  const SegmentFunctionRow rows[] = {
      {"line", {VG_LINE_TO_ABS}, {3, 4}, kSegmentLine, 3, 4, 5, 1.5f, 2, 3, 4, {0, 0, 3, 4}},
      {"close, as a line back",
       {VG_LINE_TO_ABS, VG_CLOSE_PATH},
       {3, 4},
       kSegmentClose,
       -3,
       -4,
       5,
       1.5f,
       2,
       -3,
       -4,
       {0, 0, 3, 4}},
      {"quad with a y extremum",
       {VG_QUAD_TO_ABS},
       {10, 10, 20, 0},
       kSegmentQuad,
       20,
       0,
       -1,
       10,
       5,
       1,
       0,
       {0, 0, 20, 5}},
      {"cubic with a y extremum",
       {VG_CUBIC_TO_ABS},
       {0, 10, 10, 10, 10, 0},
       kSegmentCubic,
       10,
       0,
       -1,
       5,
       7.5f,
       1,
       0,
       {0, 0, 10, 7.5f}},
      {"counter-clockwise half circle below",
       {VG_SCCWARC_TO_ABS},
       {5, 5, 0, 10, 0},
       kSegmentArc,
       10,
       0,
       halfCircle,
       5,
       -5,
       1,
       0,
       {0, -5, 10, 0}},
      {"clockwise half circle above",
       {VG_SCWARC_TO_ABS},
       {5, 5, 0, 10, 0},
       kSegmentArc,
       10,
       0,
       halfCircle,
       5,
       5,
       1,
       0,
       {0, 0, 10, 5}},
      {"arc with a zero radius, a straight run",
       {VG_SCWARC_TO_ABS},
       {0, 5, 0, 10, 0},
       kSegmentArc,
       10,
       0,
       10,
       5,
       0,
       1,
       0,
       {0, 0, 10, 0}},
  };
  for (const SegmentFunctionRow& row : rows) {
    VGPath p = makePath();
    // Each row is prefixed with a move to the origin, so its own segment starts at (0, 0).
    std::vector<VGubyte> commands = {VG_MOVE_TO_ABS};
    commands.insert(commands.end(), row.commands.begin(), row.commands.end());
    std::vector<VGfloat> data = {0, 0};
    data.insert(data.end(), row.data.begin(), row.data.end());
    appendFloats(p, commands, data);
    // The last record is the row's segment; for the close row, that is the close after the line.
    PathSegment* s = &record(p)->segments.items[record(p)->segments.count - 1];
    ASSERT_EQ(s->kind, row.kind) << row.name;
    const SegmentFunctionTables& t = *ctx()->segmentTables;

    const f32 length = t.length[s->kind](s);
    if (row.length >= 0) {
      // The tolerance is relative, 1e-4 of the expected length.
      EXPECT_NEAR(length, row.length, 1e-4f * row.length) << row.name;
    } else {
      // For curves with no expected length, the length must exceed the chord by more than 1: the
      // quad's chord is 20 and the cubic's is 10.
      EXPECT_GT(length, std::hypot(row.endX, row.endY) + 1.0f) << row.name << ": longer than its chord";
    }
    // Computing a length caches it in the record, with the cached flag set and the same value
    // stored.
    EXPECT_NE(s->flags & kSegmentLengthCached, 0) << row.name;
    EXPECT_EQ(s->length, length) << row.name;

    f32 x, y, tx, ty;
    // Evaluates the point and tangent at t = 0.5. Only the tangent's direction is compared, so
    // both sides are normalised before the check.
    t.eval[s->kind](s, 0.5f, &x, &y, &tx, &ty);
    EXPECT_NEAR(x, row.midX, 1e-4f) << row.name;
    EXPECT_NEAR(y, row.midY, 1e-4f) << row.name;
    const f32 norm = std::hypot(tx, ty);
    EXPECT_NEAR(tx / norm, row.tangentX / std::hypot(row.tangentX, row.tangentY), 1e-4f) << row.name;
    EXPECT_NEAR(ty / norm, row.tangentY / std::hypot(row.tangentX, row.tangentY), 1e-4f) << row.name;
    // Only y is requested; the call must skip the three null outputs, and its value is not
    // checked.
    t.eval[s->kind](s, 1.0f, nullptr, &y, nullptr, nullptr);  // absent outputs are skipped

    if (row.length >= 0) {
      // For lines, closes and circular arcs, half the length maps back to t = 0.5.
      EXPECT_NEAR(t.paramAtLength[s->kind](s, row.length / 2), 0.5f, 1e-4f) << row.name;
    }

    FloatBox box;
    t.bounds[s->kind](&box, s);
    EXPECT_NEAR(box.minX, row.box.minX, 1e-4f) << row.name;
    EXPECT_NEAR(box.minY, row.box.minY, 1e-4f) << row.name;
    EXPECT_NEAR(box.maxX, row.box.maxX, 1e-4f) << row.name;
    EXPECT_NEAR(box.maxY, row.box.maxY, 1e-4f) << row.name;

    GrowableArray<Point2> points;
    arrayClear(&points);
    FlattenTolerance tolerance = {};
    // 0.01 is 0.1 squared, matching the tolerance below; the remaining fields stay zero.
    tolerance.squaredTolerance = 0.01f;  // the flatteners derive the step terms they miss
    tolerance.tolerance = 0.1f;
    // Flattened points are offsets from the segment's start, which is why the first is (0, 0).
    t.flatten[s->kind](&points, s, &tolerance);
    ASSERT_GE(points.count, 1u) << row.name;
    EXPECT_NEAR(points.items[0].x, 0.0f, 1e-5f) << row.name << ": relative to the start";
    EXPECT_NEAR(points.items[0].y, 0.0f, 1e-5f) << row.name;
    if (s->kind != kSegmentClose) {
      EXPECT_GE(points.count, 2u) << row.name;
      EXPECT_NEAR(points.items[points.count - 1].x, row.endX, 1e-4f) << row.name << ": ends at the end point";
      EXPECT_NEAR(points.items[points.count - 1].y, row.endY, 1e-4f) << row.name;
    } else {
      // A close contributes only its start point, so a single point is expected.
      EXPECT_EQ(points.count, 1u) << row.name << ": a close adds only its start";
    }
    arrayFree(&points);
    vgDestroyPath(p);
  }
}

TEST_F(PathDataTest, MoveSegmentsHaveNoExtent) {
  VGPath p = makePath();
  appendFloats(p, {VG_MOVE_TO_ABS}, {4, 5});
  PathSegment* s = &record(p)->segments.items[0];
  const SegmentFunctionTables& t = *ctx()->segmentTables;
  EXPECT_EQ(t.length[kSegmentMove](s), 0.0f);
  EXPECT_EQ(t.paramAtLength[kSegmentMove](s, 3.0f), 0.0f);
  f32 x, y, tx, ty;
  // A move evaluates to its own point at any t, with a zero tangent.
  t.eval[kSegmentMove](s, 0.7f, &x, &y, &tx, &ty);
  EXPECT_EQ(x, 4.0f);
  EXPECT_EQ(y, 5.0f);
  EXPECT_EQ(tx, 0.0f);
  EXPECT_EQ(ty, 0.0f);
  FloatBox box;
  t.bounds[kSegmentMove](&box, s);
  // A move's box collapses to its single point.
  EXPECT_EQ(box.minX, 4.0f);
  EXPECT_EQ(box.maxY, 5.0f);
  GrowableArray<Point2> points;
  arrayClear(&points);
  t.flatten[kSegmentMove](&points, s, &ctx()->flattenTolerance);
  // Flattening a move adds no points.
  EXPECT_EQ(points.count, 0u);
  arrayFree(&points);
  vgDestroyPath(p);
}

TEST_F(PathDataTest, EveryContextUsesTheSegmentTables) {
  // The context points at the shared global tables, not at a copy.
  EXPECT_EQ(ctx()->segmentTables, &kSegmentFunctionTables);
  // Kind 0 is skipped; every kind from 1 up must have a length function and a flatten function.
  for (u32 kind = 1; kind < kSegmentKindCount; ++kind) {
    EXPECT_NE(kSegmentFunctionTables.length[kind], nullptr) << kind;
    EXPECT_NE(kSegmentFunctionTables.flatten[kind], nullptr) << kind;
  }
}

// ---------------------------------------------------------------------------
// The normalised copy

TEST_F(PathDataTest, NormaliseWritesAbsoluteExplicitCommands) {
  VGPath src = makePath();
  // Values in order: m (1, 2), h 3, V 7, t (1, 1), S (9, 9) (10, 10), a with radii 4 and 5,
  // rotation 30 and end (2, 2), then Z.
  appendFloats(src,
               {VG_MOVE_TO_REL, VG_HLINE_TO_REL, VG_VLINE_TO_ABS, VG_SQUAD_TO_REL, VG_SCUBIC_TO_ABS, VG_LCWARC_TO_REL,
                VG_CLOSE_PATH},
               {1, 2, 3, 7, 1, 1, 9, 9, 10, 10, 4, 5, 30, 2, 2});
  VGPath dst = makePath();
  // Returns 1 on success. The destination gets absolute commands, lines in place of H and V, and
  // explicit controls for the smooth commands.
  ASSERT_EQ(pathNormalize(record(dst), record(src)), 1);
  EXPECT_EQ(commandsOf(dst), (std::vector<u8>{VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_QUAD_TO_ABS,
                                              VG_CUBIC_TO_ABS, VG_LCWARC_TO_ABS, VG_CLOSE_PATH}));
  EXPECT_EQ(coordsOf(dst), (std::vector<f32>{1, 2,                  // m 1 2
                                             4, 2,                  // h 3
                                             4, 7,                  // V 7
                                             4, 7, 5,  8,           // t 1 1: the control is the current point
                                             6, 9, 9,  9,  10, 10,  // S: control 1 = 2 (5, 8) - (4, 7)
                                             4, 5, 30, 12, 12}));   // a: radii and rotation kept
  // The 21 coordinates are 2 + 2 + 2 + 4 + 6 + 5 + 0.
  EXPECT_EQ(record(dst)->numCoords, 21u);
  // Room is reserved for six floats for each of the seven commands, 42 in all, whatever each
  // command finally needs.
  EXPECT_EQ(record(dst)->coords.capacity, 42u) << "six floats of room per command";
  vgDestroyPath(src);
  vgDestroyPath(dst);
}

TEST_F(PathDataTest, NormaliseRefusesACommandCountItCannotHold) {
  VGPath src = makePath();
  VGPath dst = makePath();
  PathObject* s = record(src);
  const u32 count = s->commands.count;
  // 0x30000000 commands times 6 floats is 0x120000000, which exceeds 32 bits, so pathNormalize
  // returns 0.
  s->commands.count = 0x30000000u;  // 6 floats each would not fit the array's count
  EXPECT_EQ(pathNormalize(record(dst), s), 0);
  // The real count is restored before anything else reads or destroys the source.
  s->commands.count = count;
  // A refused normalisation writes no commands into the destination.
  EXPECT_EQ(record(dst)->commands.count, 0u);
  vgDestroyPath(src);
  vgDestroyPath(dst);
}

// ---------------------------------------------------------------------------
// Running out of memory

// Runs `append` with allocation n failing, for n = 0, 1, ... until no
// allocation failed; `reset` brings the path back to its state before each
// round and `check` tests the result. Returns the number of failures seen.
int failEachAllocation(const std::function<void()>& reset, const std::function<void()>& append,
                       const std::function<void(long)>& check) {
  int failures = 0;
  for (long n = 0; n < 100; ++n) {
    reset();
    // Compaction before each round makes the same allocations happen in every round, so failure n
    // always hits the same request.
    contextCompact(ctx(), kCompactRecovery);  // let every round start from the same memory
    const long before = memAllocationCount();
    memFailAfter(n);
    append();
    memFailNever();
    check(n);
    // If the append made no more than n allocations, failure n was never reached and the rounds
    // are complete. Otherwise one more failure has been seen, and the next round fails a later
    // allocation.
    if (memAllocationCount() - before <= n) return failures;
    ++failures;
  }
  // Reached only if 100 rounds all met a failing allocation.
  ADD_FAILURE() << "the failure was always reached";
  return failures;
}

// n absolute line commands, whose points (i, 2i) are produced by lineData.
std::vector<VGubyte> lineCommands(int n) { return std::vector<VGubyte>(n, VG_LINE_TO_ABS); }
std::vector<VGfloat> lineData(int n) {
  std::vector<VGfloat> data;
  for (int i = 0; i < n; ++i) {
    data.push_back(static_cast<f32>(i));
    data.push_back(static_cast<f32>(2 * i));
  }
  return data;
}

TEST_F(PathDataTest, AppendPathDataSurvivesEverySingleAllocationFailure) {
  // Hints 1 and 2 leave room only for the reset's move, so the append has to grow its arrays.
  VGPath p = makePath(VG_PATH_DATATYPE_F, 1, 0, VG_PATH_CAPABILITY_ALL, 1, 2);
  const std::vector<VGubyte> commands = lineCommands(10);
  const std::vector<VGfloat> data = lineData(10);
  std::vector<f32> expected = {7, 8};
  expected.insert(expected.end(), data.begin(), data.end());
  // Every round must end with the eleven segments stored once and no error, so a single failed
  // allocation never shows as a failure of the call.
  const int failures = failEachAllocation(
      [&] {
        vgClearPath(p, VG_PATH_CAPABILITY_ALL);
        appendFloats(p, {VG_MOVE_TO_ABS}, {7, 8});
      },
      [&] { vgAppendPathData(p, 10, commands.data(), data.data()); },
      [&](long n) {
        EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "allocation " << n;
        EXPECT_EQ(vgGetParameteri(p, VG_PATH_NUM_SEGMENTS), 11) << "allocation " << n;
        EXPECT_EQ(coordsOf(p), expected) << "appended exactly once, allocation " << n;
      });
  // The append makes three allocations, each of which fails in one round.
  EXPECT_EQ(failures, 3) << "segments, commands and coordinates grow";
  vgDestroyPath(p);
}

TEST_F(PathDataTest, AppendPathToItselfSurvivesEverySingleAllocationFailure) {
  // An S_16 self-append with small capacities: a failure while growing must not lose or duplicate
  // the source data it is copying.
  VGPath p = makePath(VG_PATH_DATATYPE_S_16, 1, 0, VG_PATH_CAPABILITY_ALL, 1, 2);
  const VGshort data[] = {1, 2, 3, 4, 5, 6};
  const VGubyte commands[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_REL};
  const int failures = failEachAllocation(
      [&] {
        vgClearPath(p, VG_PATH_CAPABILITY_ALL);
        vgAppendPathData(p, 3, commands, data);
      },
      [&] { vgAppendPath(p, p); },
      [&](long n) {
        EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "allocation " << n;
        EXPECT_EQ(coordsOf(p), (std::vector<f32>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6})) << "allocation " << n;
        // The copy's relative line starts at (3, 4), the end of the copied absolute line, with its
        // delta (5, 6).
        expectSegment(p, 5, kSegmentLine, 3, 4, {5, 6}, "the copied relative line");
      });
  EXPECT_EQ(failures, 3);
  vgDestroyPath(p);
}

TEST_F(PathDataTest, AppendPathFromAnotherSurvivesEverySingleAllocationFailure) {
  VGPath src = makePath();
  appendFloats(src, lineCommands(20), lineData(20));
  // The destination is cleared before each round, so the expected result is always a copy of the
  // source's twenty lines.
  VGPath dst = makePath(VG_PATH_DATATYPE_F, 1, 0, VG_PATH_CAPABILITY_ALL, 1, 2);
  const int failures =
      failEachAllocation([&] { vgClearPath(dst, VG_PATH_CAPABILITY_ALL); }, [&] { vgAppendPath(dst, src); },
                         [&](long n) {
                           EXPECT_EQ(vgGetError(), VG_NO_ERROR) << "allocation " << n;
                           EXPECT_EQ(coordsOf(dst), coordsOf(src)) << "allocation " << n;
                         });
  EXPECT_EQ(failures, 3);
  vgDestroyPath(src);
  vgDestroyPath(dst);
}

// A command count that cannot grow any further (faked here: only the sum
// with the new commands is looked at before the append gives up) fails every
// attempt: the call reports running out of memory after its retry and the
// path keeps what it held.
TEST_F(PathDataTest, CountsThatWouldOverflowReportOutOfMemoryAndChangeNothing) {
  // Each path holds a single move.
  VGPath p = makePath();
  VGPath src = makePath();
  appendFloats(p, {VG_MOVE_TO_ABS}, {1, 2});
  appendFloats(src, {VG_MOVE_TO_ABS}, {3, 4});
  const PathSnapshot before = PathSnapshot::of(p);
  // Counts live allocations, so the test can show the refused calls leave none behind.
  const long blocks = memLiveBlocks();
  PathObject* path = record(p);
  const u32 realCount = path->commands.count;

  struct Call {
    const char* name;
    std::function<void()> run;
  } calls[] = {
      {"vgAppendPathData",
       [&] {
         appendFloats(p, {VG_LINE_TO_ABS, VG_LINE_TO_ABS}, {5, 6, 7, 8});
       }},
      {"vgAppendPath", [&] { vgAppendPath(p, src); }},
  };
  for (const Call& call : calls) {
    // With the count at UINT32_MAX, adding any commands overflows, and both entry points must
    // refuse before storing anything.
    record(p)->commands.count = UINT32_MAX;
    call.run();
    // Restored before the snapshot is taken, because commandsOf reads commands.count to size its
    // copy.
    record(p)->commands.count = realCount;
    EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR) << call.name;
    EXPECT_TRUE(PathSnapshot::of(p) == before) << call.name;
    // The number of live blocks is unchanged, so a refused append leaves no allocation behind.
    EXPECT_EQ(memLiveBlocks(), blocks) << call.name;
  }
  vgDestroyPath(p);
  vgDestroyPath(src);
}

}  // namespace
