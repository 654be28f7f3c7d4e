// The image filters through the public API: the order of their checks, the
// pixels they store in every format, the colour matrix and the lookups.
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

class FilterPointwiseApiTest : public CurrentContextTest {};

// Quiet NaN and infinity feed the refused sigma rows of vgGaussianBlur and the clamping rows of
// the colour matrix, where NaN entries act as 0 and infinite entries act as plus or minus 511.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------
// The order of the checks, on a context drawing into an image (which is then
// in use)

// Arguments every filter accepts, chosen so that a call that runs changes
// its random destination.
const VGshort* onesKernel() {
  // Built once and shared by every call: 256*256+2 ones cover the largest kernel any row passes
  // (255x255 = 65025 entries) and leave spare entries past the end for the kernel read from one
  // byte in.
  static std::vector<VGshort> ones(256 * 256 + 2, 1);
  return ones.data();
}
// A pointer one byte into an aligned buffer.
template <typename T>
const T* misaligned(const T* p) {
  // Adding one byte gives an odd address for any T wider than a byte, which the filters refuse for
  // matrices, kernels and packed tables; for VGubyte tables the same shift is accepted (the Lookup
  // "OddTables" row).
  return reinterpret_cast<const T*>(reinterpret_cast<const u8*>(p) + 1);
}
// (One entry more, for the matrix read from an odd address.)
const VGfloat kInvertMatrix[21] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0};
// Maps each byte v to 255 - v, so vgLookup with this table on every channel inverts the image; the
// 257th entry lets the accepted "OddTables" row read 256 entries starting at t + 1.
const VGubyte* invertTable() {
  static const std::vector<VGubyte> table = [] {
    // One byte more, for tables read from an odd address.
    std::vector<VGubyte> t(257);
    // At i = 256 the value 255 - i is -1, and the cast to VGubyte turns it into 255; only the
    // table read from t + 1 reaches that entry.
    for (int i = 0; i < 257; ++i) t[i] = static_cast<VGubyte>(255 - i);
    return t;
  }();
  return table.data();
}
const VGuint* packedTable() {
  static const std::vector<VGuint> table = [] {
    std::vector<VGuint> t(257);  // one more for the odd address
    // Entry i puts 255 - i into each of the three high bytes and 255 into the lowest byte: i = 0
    // gives 0xFFFFFFFF, i = 10 gives 0xF5F5F5FF.
    for (u32 i = 0; i < 257; ++i) t[i] = (255 - i) * 0x01010100u | 255u;
    return t;
  }();
  return table.data();
}

using FilterCallFn = void (*)(VGImage dst, VGImage src);

// Each wrapper gives its filter the common (dst, src) shape, so a row can pass any picked handles
// to any filter; every argument other than the handles is one the filter accepts.
void colorMatrixCall(VGImage d, VGImage s) { vgColorMatrix(d, s, kInvertMatrix); }
// vgColorMatrixZN works on one image in place, so the source handle is ignored; this is why its
// entry is marked single and gets no source or overlap rows.
void colorMatrixZnCall(VGImage d, VGImage) { vgColorMatrixZN(d, kInvertMatrix); }
void lookupCall(VGImage d, VGImage s) {
  const VGubyte* t = invertTable();
  vgLookup(d, s, t, t, t, t, VG_FALSE, VG_FALSE);
}
void lookupSingleCall(VGImage d, VGImage s) { vgLookupSingle(d, s, packedTable(), VG_GREEN, VG_FALSE, VG_FALSE); }
// A 3x3 kernel of ones scaled by 0.1 sums nine texels into about 0.9 of their mean, which is
// enough to change random pixels, as GoodCallsWrite requires.
void convolveCall(VGImage d, VGImage s) { vgConvolve(d, s, 3, 3, 1, 1, onesKernel(), 0.1f, 0.0f, VG_TILE_PAD); }
void separableCall(VGImage d, VGImage s) {
  vgSeparableConvolve(d, s, 3, 3, 1, 1, onesKernel(), onesKernel(), 0.2f, 0.0f, VG_TILE_PAD);
}
void gaussianCall(VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.5f, 1.5f, VG_TILE_PAD); }

// The images and other objects of the checks.
enum class Pick { kDst, kSrc, kA4, kA8, kLeft, kRight, kMiddle, kParent, kLayer, kPaint, kBound, kNone };

// One parameterised check: a filter call, which fixture handles become its destination and source,
// and the error vgGetError must report after it.
struct EntryRow {
  std::string name;
  FilterCallFn call;
  Pick dst, src;
  VGErrorCode error;
};

// A context whose surface draws into a 16x16 image, plus random 8x8 images
// (two VG_sRGBA_8888, a VG_A_4 and a VG_A_8) and a 16x8 VG_sRGBA_8888 image
// with three 8x8 children: left (x 0-7), right (x 8-15, touching left) and
// middle (x 4-11, overlapping both).
class FilterEntryFixture : public NoLeakTest {
 protected:
  // The order matters: bound_ is created while the plain memory surface is current, then a surface
  // drawing into bound_ becomes current, so bound_ is in use for every check; the other images are
  // made afterwards on that context.
  void SetUp() override {
    NoLeakTest::SetUp();
    context_ = vgPrivContextCreateZN(nullptr);
    memory_ = vgPrivSurfaceCreateZN(16, 16, VG_FALSE, VG_TRUE, VG_FALSE);
    ASSERT_NE(context_, nullptr);
    ASSERT_NE(memory_, nullptr);
    ASSERT_EQ(vgPrivMakeCurrentZN(context_, memory_), VG_TRUE);
    bound_ = vgCreateImage(VG_sARGB_8888_PRE, 16, 16, VG_IMAGE_QUALITY_BETTER);
    // Creates the surface that draws into bound_; while it is current, passing bound_ to a filter
    // must give VG_IMAGE_IN_USE_ERROR.
    onImage_ = vgPrivSurfaceCreateFromImageZN(bound_, VG_TRUE);
    ASSERT_NE(onImage_, nullptr);
    ASSERT_EQ(vgPrivMakeCurrentZN(context_, onImage_), VG_TRUE);
    dst_ = imageFromData(randomImageData(VG_sRGBA_8888, 8, 8, 1));
    src_ = imageFromData(randomImageData(VG_sRGBA_8888, 8, 8, 2));
    a4_ = imageFromData(randomImageData(VG_A_4, 8, 8, 3));
    a8_ = imageFromData(randomImageData(VG_A_8, 8, 8, 4));
    parent_ = imageFromData(randomImageData(VG_sRGBA_8888, 16, 8, 5));
    left_ = vgChildImage(parent_, 0, 0, 8, 8);
    right_ = vgChildImage(parent_, 8, 0, 8, 8);
    middle_ = vgChildImage(parent_, 4, 0, 8, 8);
    layer_ = vgCreateMaskLayer(8, 8);
    paint_ = vgCreatePaint();
    // One read covers every creation above, because vgGetError returns the first error recorded
    // since the last read.
    ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  }
  // The images are destroyed while onImage_ is still current; onImage_ is then released and
  // destroyed before bound_, and a context is made current on memory_ again because vgDestroyImage
  // needs a current context.
  void TearDown() override {
    // The children come before parent_ in this list, so they are destroyed before their root.
    for (VGImage image : {dst_, src_, a4_, a8_, left_, right_, middle_, parent_}) vgDestroyImage(image);
    vgDestroyMaskLayer(layer_);
    vgDestroyPaint(paint_);
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivSurfaceDestroyZN(onImage_);
    vgPrivMakeCurrentZN(context_, memory_);
    vgDestroyImage(bound_);
    vgPrivMakeCurrentZN(nullptr, nullptr);
    vgPrivSurfaceDestroyZN(memory_);
    vgPrivContextDestroyZN(context_);
    NoLeakTest::TearDown();
  }
  // Returns the handle for a Pick as one VGHandle, so images, the mask layer and the paint can all
  // be passed as a filter's image arguments; Pick::kNone falls to the default and yields
  // VG_INVALID_HANDLE.
  VGHandle of(Pick pick) const {
    switch (pick) {
      case Pick::kDst:
        return dst_;
      case Pick::kSrc:
        return src_;
      case Pick::kA4:
        return a4_;
      case Pick::kA8:
        return a8_;
      case Pick::kLeft:
        return left_;
      case Pick::kRight:
        return right_;
      case Pick::kMiddle:
        return middle_;
      case Pick::kParent:
        return parent_;
      case Pick::kLayer:
        return layer_;
      case Pick::kPaint:
        return paint_;
      case Pick::kBound:
        return bound_;
      default:
        return VG_INVALID_HANDLE;
    }
  }
  // Every image that is not in use, read back.
  std::vector<ImageData> snapshots() const {
    std::vector<ImageData> out;
    // bound_ is left out because it is in use; the three children need no read of their own,
    // because their pixels are part of parent_'s snapshot.
    for (VGImage image : {dst_, src_, a4_, a8_, parent_}) out.push_back(imageSnapshot(image));
    return out;
  }
  // Compares element by element in the order snapshots() produces, so both vectors must come from
  // the same fixture; a difference in size counts as a mismatch.
  static bool sameSnapshots(const std::vector<ImageData>& a, const std::vector<ImageData>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!samePixels(a[i], b[i])) return false;
    return true;
  }
  ZNContext* context_ = nullptr;
  ZNSurface* memory_ = nullptr;
  ZNSurface* onImage_ = nullptr;
  // The image the onImage_ surface draws into; it is the only handle a Pick can name that is in
  // use.
  VGImage bound_ = VG_INVALID_HANDLE;
  VGImage dst_ = VG_INVALID_HANDLE, src_ = VG_INVALID_HANDLE, a4_ = VG_INVALID_HANDLE, a8_ = VG_INVALID_HANDLE;
  VGImage parent_ = VG_INVALID_HANDLE, left_ = VG_INVALID_HANDLE, right_ = VG_INVALID_HANDLE;
  VGImage middle_ = VG_INVALID_HANDLE;
  VGMaskLayer layer_ = VG_INVALID_HANDLE;
  VGPaint paint_ = VG_INVALID_HANDLE;
};

// One filter: a call with good arguments, the calls its own checks refuse
// and calls at the edge of those checks that it accepts.
struct FilterEntry {
  const char* name;
  FilterCallFn good;
  // When set, entryRows adds no source, in-use-source or overlap rows, and gives the same handle
  // as both arguments to show that one image is accepted.
  bool single;  // vgColorMatrixZN: one image, no overlap test
  // Calls that differ from the good call in one non-handle argument; each must record
  // VG_ILLEGAL_ARGUMENT_ERROR with good handles and must lose to handle and in-use errors.
  std::vector<std::pair<const char*, FilterCallFn>> refused;
  // Calls at the edge of the argument checks that must still succeed with good handles.
  std::vector<std::pair<const char*, FilterCallFn>> accepted;
};

const std::vector<FilterEntry>& filterEntries() {
  // A function-local static builds the table once; entryRows reaches into it by position (entry 3,
  // refused call 2), so the order of entries and of refused calls must stay as written.
  static const std::vector<FilterEntry> entries = {
      {"ColorMatrix",
       &colorMatrixCall,
       false,
       {{"NullMatrix", [](VGImage d, VGImage s) { vgColorMatrix(d, s, nullptr); }},
        {"OddMatrix", [](VGImage d, VGImage s) { vgColorMatrix(d, s, misaligned(kInvertMatrix)); }}},
       {}},
      {"ColorMatrixZN",
       &colorMatrixZnCall,
       true,
       {{"NullMatrix", [](VGImage d, VGImage) { vgColorMatrixZN(d, nullptr); }},
        {"OddMatrix", [](VGImage d, VGImage) { vgColorMatrixZN(d, misaligned(kInvertMatrix)); }}},
       {}},
      {"Lookup",
       &lookupCall,
       false,
       {{"NullRed",
         [](VGImage d, VGImage s) {
           vgLookup(d, s, nullptr, invertTable(), invertTable(), invertTable(), VG_FALSE, VG_FALSE);
         }},
        {"NullGreen",
         [](VGImage d, VGImage s) {
           vgLookup(d, s, invertTable(), nullptr, invertTable(), invertTable(), VG_FALSE, VG_FALSE);
         }},
        {"NullBlue",
         [](VGImage d, VGImage s) {
           vgLookup(d, s, invertTable(), invertTable(), nullptr, invertTable(), VG_FALSE, VG_FALSE);
         }},
        {"NullAlpha",
         [](VGImage d, VGImage s) {
           vgLookup(d, s, invertTable(), invertTable(), invertTable(), nullptr, VG_FALSE, VG_FALSE);
         }}},
       {{"OddTables",
         [](VGImage d, VGImage s) {
           const VGubyte* t = invertTable() + 1;
           // Passing 2 as the premultiplied output flag is also accepted: a boolean that is not
           // VG_TRUE is not refused, and LookupTest shows that it is read as false.
           vgLookup(d, s, t, t, t, t, VG_TRUE, static_cast<VGboolean>(2));
         }}}},
      {"LookupSingle",
       &lookupSingleCall,
       false,
       {{"NullTable", [](VGImage d, VGImage s) { vgLookupSingle(d, s, nullptr, VG_RED, VG_FALSE, VG_FALSE); }},
        {"OddTable",
         [](VGImage d, VGImage s) { vgLookupSingle(d, s, misaligned(packedTable()), VG_RED, VG_FALSE, VG_FALSE); }},
        {"Channel0",
         [](VGImage d, VGImage s) {
           // With a four-channel source, channel 0 selects nothing and is refused; the rows
           // appended at the end of entryRows show how other sources treat it.
           vgLookupSingle(d, s, packedTable(), static_cast<VGImageChannel>(0), VG_FALSE, VG_FALSE);
         }},
        {"TwoChannels",
         [](VGImage d, VGImage s) {
           // Two channel bits at once are refused as well; exactly one channel has to be named.
           vgLookupSingle(d, s, packedTable(), static_cast<VGImageChannel>(VG_RED | VG_BLUE), VG_FALSE, VG_FALSE);
         }}},
       {}},
      {"Convolve",
       &convolveCall,
       false,
       {{"Width0", [](VGImage d, VGImage s) { vgConvolve(d, s, 0, 3, 0, 0, onesKernel(), 1, 0, VG_TILE_PAD); }},
        {"Height0", [](VGImage d, VGImage s) { vgConvolve(d, s, 3, 0, 0, 0, onesKernel(), 1, 0, VG_TILE_PAD); }},
        {"WidthMinus1", [](VGImage d, VGImage s) { vgConvolve(d, s, -1, 3, 0, 0, onesKernel(), 1, 0, VG_TILE_PAD); }},
        {"Width256", [](VGImage d, VGImage s) { vgConvolve(d, s, 256, 1, 0, 0, onesKernel(), 1, 0, VG_TILE_PAD); }},
        {"Height256", [](VGImage d, VGImage s) { vgConvolve(d, s, 1, 256, 0, 0, onesKernel(), 1, 0, VG_TILE_PAD); }},
        {"NullKernel", [](VGImage d, VGImage s) { vgConvolve(d, s, 3, 3, 0, 0, nullptr, 1, 0, VG_TILE_PAD); }},
        {"OddKernel",
         [](VGImage d, VGImage s) { vgConvolve(d, s, 3, 3, 0, 0, misaligned(onesKernel()), 1, 0, VG_TILE_PAD); }},
        {"Tiling1D04",
         [](VGImage d, VGImage s) {
           // The tiling mode is checked with the other arguments, after the handles and the in-use
           // test, as the rows built from this list expect.
           vgConvolve(d, s, 3, 3, 0, 0, onesKernel(), 1, 0, static_cast<VGTilingMode>(0x1D04));
         }},
        {"Tiling1CFF",
         [](VGImage d, VGImage s) {
           vgConvolve(d, s, 3, 3, 0, 0, onesKernel(), 1, 0, static_cast<VGTilingMode>(0x1CFF));
         }}},
       {{"Kernel255x255",
         [](VGImage d, VGImage s) { vgConvolve(d, s, 255, 255, 127, 127, onesKernel(), 1, 0, VG_TILE_REFLECT); }},
        {"Kernel255x1", [](VGImage d, VGImage s) { vgConvolve(d, s, 255, 1, 0, 0, onesKernel(), 1, 0, VG_TILE_FILL); }},
        {"Kernel1x255",
         [](VGImage d, VGImage s) { vgConvolve(d, s, 1, 255, 0, 0, onesKernel(), 1, 0, VG_TILE_REPEAT); }}}},
      {"SeparableConvolve",
       &separableCall,
       false,
       {{"Width0",
         [](VGImage d, VGImage s) {
           vgSeparableConvolve(d, s, 0, 3, 0, 0, onesKernel(), onesKernel(), 1, 0, VG_TILE_PAD);
         }},
        {"Height0",
         [](VGImage d, VGImage s) {
           vgSeparableConvolve(d, s, 3, 0, 0, 0, onesKernel(), onesKernel(), 1, 0, VG_TILE_PAD);
         }},
        {"Width256",
         [](VGImage d, VGImage s) {
           // 256 is refused in either direction, while the accepted "Kernels255" row below shows
           // 255 is the largest size allowed.
           vgSeparableConvolve(d, s, 256, 3, 0, 0, onesKernel(), onesKernel(), 1, 0, VG_TILE_PAD);
         }},
        {"Height256",
         [](VGImage d, VGImage s) {
           vgSeparableConvolve(d, s, 3, 256, 0, 0, onesKernel(), onesKernel(), 1, 0, VG_TILE_PAD);
         }},
        {"NullKernelX",
         [](VGImage d, VGImage s) { vgSeparableConvolve(d, s, 3, 3, 0, 0, nullptr, onesKernel(), 1, 0, VG_TILE_PAD); }},
        {"NullKernelY",
         [](VGImage d, VGImage s) { vgSeparableConvolve(d, s, 3, 3, 0, 0, onesKernel(), nullptr, 1, 0, VG_TILE_PAD); }},
        {"OddKernelX",
         [](VGImage d, VGImage s) {
           vgSeparableConvolve(d, s, 3, 3, 0, 0, misaligned(onesKernel()), onesKernel(), 1, 0, VG_TILE_PAD);
         }},
        {"OddKernelY",
         [](VGImage d, VGImage s) {
           vgSeparableConvolve(d, s, 3, 3, 0, 0, onesKernel(), misaligned(onesKernel()), 1, 0, VG_TILE_PAD);
         }},
        {"Tiling1D04",
         [](VGImage d, VGImage s) {
           vgSeparableConvolve(d, s, 3, 3, 0, 0, onesKernel(), onesKernel(), 1, 0, static_cast<VGTilingMode>(0x1D04));
         }}},
       {{"Kernels255",
         [](VGImage d, VGImage s) {
           // The largest kernels allowed, with the shift at their middle; REFLECT, FILL and the
           // convolve rows' REPEAT show that each named tiling mode is accepted.
           vgSeparableConvolve(d, s, 255, 255, 127, 127, onesKernel(), onesKernel(), 1, 0, VG_TILE_REFLECT);
         }}}},
      {"GaussianBlur",
       &gaussianCall,
       false,
       {{"SigmaX0", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 0.0f, 1.0f, VG_TILE_PAD); }},
        {"SigmaY0", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.0f, 0.0f, VG_TILE_PAD); }},
        {"SigmaXMinus1", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, -1.0f, 1.0f, VG_TILE_PAD); }},
        {"SigmaYMinus1", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.0f, -1.0f, VG_TILE_PAD); }},
        {"SigmaXNaN", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, kNaN, 1.0f, VG_TILE_PAD); }},
        {"SigmaYNaN", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.0f, kNaN, VG_TILE_PAD); }},
        {"SigmaX128_01", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 128.01f, 1.0f, VG_TILE_PAD); }},
        {"SigmaY128_01", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.0f, 128.01f, VG_TILE_PAD); }},
        {"SigmaXInfinite", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, kInf, 1.0f, VG_TILE_PAD); }},
        {"SigmaYMinusInfinite", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.0f, -kInf, VG_TILE_PAD); }},
        {"Tiling1D04",
         [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1.0f, 1.0f, static_cast<VGTilingMode>(0x1D04)); }}},
       {{"Sigma128", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 128.0f, 128.0f, VG_TILE_REFLECT); }},
        {"SigmaTiny", [](VGImage d, VGImage s) { vgGaussianBlur(d, s, 1e-30f, 0.1f, VG_TILE_FILL); }}}},
  };
  // The vector is built on the first call and the same reference is returned every time after
  // that.
  return entries;
}

// Crosses every filter with the fixture's handles; the expected errors encode the order of the
// checks: bad handles first, then images in use, then the other arguments, and overlap last.
std::vector<EntryRow> entryRows() {
  std::vector<EntryRow> rows;
  for (const FilterEntry& f : filterEntries()) {
    const std::string n = f.name;
    // Prefixes each case name with the filter name, for example "Convolve_Width0_DstBound", so
    // that the case names stay unique across filters.
    const auto add = [&](const std::string& what, FilterCallFn call, Pick d, Pick s, VGErrorCode e) {
      rows.push_back({n + "_" + what, call, d, s, e});
    };
    // Handles: images only, destination first, then whether in use.
    add("Good", f.good, Pick::kDst, Pick::kSrc, VG_NO_ERROR);
    // A paint and a mask layer are valid handles, but not of images, so they are bad handles just
    // as VG_INVALID_HANDLE is.
    add("DstPaint", f.good, Pick::kPaint, Pick::kSrc, VG_BAD_HANDLE_ERROR);
    add("DstLayer", f.good, Pick::kLayer, Pick::kSrc, VG_BAD_HANDLE_ERROR);
    add("DstNone", f.good, Pick::kNone, Pick::kSrc, VG_BAD_HANDLE_ERROR);
    add("DstBound", f.good, Pick::kBound, Pick::kSrc, VG_IMAGE_IN_USE_ERROR);
    if (f.single) {
      // The null-matrix call on a paint reports the bad handle, not the null matrix, which shows
      // the handle is checked before the matrix; the in-use source is ignored because the call
      // takes no source.
      add("PaintBeforeAnything", f.refused[0].second, Pick::kPaint, Pick::kBound, VG_BAD_HANDLE_ERROR);
      // With one image there is no overlap to test, so the middle child may be filtered in place.
      add("Child", f.good, Pick::kMiddle, Pick::kMiddle, VG_NO_ERROR);
    } else {
      // A bad destination wins over an in-use source.
      add("DstPaintSrcBound", f.good, Pick::kPaint, Pick::kBound, VG_BAD_HANDLE_ERROR);
      // A bad source wins over an in-use destination, so every handle is checked before any in-use
      // test is run.
      add("DstBoundSrcPaint", f.good, Pick::kBound, Pick::kPaint, VG_BAD_HANDLE_ERROR);
      add("DstBoundSrcLayer", f.good, Pick::kBound, Pick::kLayer, VG_BAD_HANDLE_ERROR);
      add("SrcLayer", f.good, Pick::kDst, Pick::kLayer, VG_BAD_HANDLE_ERROR);
      add("SrcPaint", f.good, Pick::kDst, Pick::kPaint, VG_BAD_HANDLE_ERROR);
      add("SrcNone", f.good, Pick::kDst, Pick::kNone, VG_BAD_HANDLE_ERROR);
      add("SrcBound", f.good, Pick::kDst, Pick::kBound, VG_IMAGE_IN_USE_ERROR);
      // Overlap, after every other check.
      add("SameImage", f.good, Pick::kSrc, Pick::kSrc, VG_ILLEGAL_ARGUMENT_ERROR);
      // Left covers root columns 0 to 7 and middle covers 4 to 11; the shared columns 4 to 7 make
      // the images overlap even though the handles differ.
      add("OverlappingChildren", f.good, Pick::kLeft, Pick::kMiddle, VG_ILLEGAL_ARGUMENT_ERROR);
      add("OverlappingChildrenSwapped", f.good, Pick::kMiddle, Pick::kRight, VG_ILLEGAL_ARGUMENT_ERROR);
      // A root overlaps each of its children, in either argument order.
      add("ChildAndRoot", f.good, Pick::kRight, Pick::kParent, VG_ILLEGAL_ARGUMENT_ERROR);
      add("RootAndChild", f.good, Pick::kParent, Pick::kLeft, VG_ILLEGAL_ARGUMENT_ERROR);
      // Left ends at column 7 and right starts at column 8: they share the parent's storage but no
      // pixel, so the call runs.
      add("TouchingChildren", f.good, Pick::kLeft, Pick::kRight, VG_NO_ERROR);
      add("TouchingChildrenSwapped", f.good, Pick::kRight, Pick::kLeft, VG_NO_ERROR);
    }
    // Each refused argument is paired with good handles, and then with each earlier failing check
    // that must take precedence over it.
    for (const auto& [what, call] : f.refused) {
      add(what, call, Pick::kDst, Pick::kSrc, VG_ILLEGAL_ARGUMENT_ERROR);
      // In use is found before the arguments are looked at.
      add(std::string(what) + "_DstBound", call, Pick::kBound, Pick::kSrc, VG_IMAGE_IN_USE_ERROR);
      if (!f.single) {
        // An in-use source also outranks the bad argument, and so does the bad source handle
        // below.
        add(std::string(what) + "_SrcBound", call, Pick::kDst, Pick::kBound, VG_IMAGE_IN_USE_ERROR);
        add(std::string(what) + "_SrcPaint", call, Pick::kDst, Pick::kPaint, VG_BAD_HANDLE_ERROR);
      }
    }
    // The accepted edge calls only need to run on good handles.
    for (const auto& [what, call] : f.accepted) add(what, call, Pick::kDst, Pick::kSrc, VG_NO_ERROR);
  }
  // The channel of vgLookupSingle matters only for sources with a choice.
  const FilterCallFn channel0 = filterEntries()[3].refused[2].second;
  // With channel 0, an A_4 source is refused but an A_8 source is accepted; an A_8 image used as
  // both arguments still fails the overlap test.
  rows.push_back({"LookupSingle_Channel0_SourceA4", channel0, Pick::kDst, Pick::kA4, VG_ILLEGAL_ARGUMENT_ERROR});
  rows.push_back({"LookupSingle_Channel0_SourceA8", channel0, Pick::kDst, Pick::kA8, VG_NO_ERROR});
  rows.push_back({"LookupSingle_Channel0_SourceA8Overlap", channel0, Pick::kA8, Pick::kA8, VG_ILLEGAL_ARGUMENT_ERROR});
  return rows;
}

class FilterEntryTest : public RowTest<EntryRow, FilterEntryFixture> {};

ROW_TEST(FilterEntryTest, RecordsTheFirstFailingCheckAndChangesNothingWhenRefused) {
  const EntryRow& row = GetParam();
  const std::vector<ImageData> before = snapshots();
  // Each handle is looked up at call time, because the fixture is rebuilt for every case and
  // handle values can differ between cases.
  row.call(of(row.dst), of(row.src));
  // Only the first failing check is recorded, so the expected code for the row fixes which check
  // has to run first.
  EXPECT_EQ(vgGetError(), row.error);
  if (row.error != VG_NO_ERROR) {
    EXPECT_TRUE(sameSnapshots(snapshots(), before)) << "a refused call wrote pixels";
    // Nothing pending from the call either.
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  }
}

// Without a current context every call returns at once: nothing recorded,
// nothing written.
ROW_TEST(FilterEntryTest, WithoutContextNothingHappens) {
  const EntryRow& row = GetParam();
  const std::vector<ImageData> before = snapshots();
  // The error state must be clear before the call, so any error read afterwards could only come
  // from the call itself.
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  // With no context current, the call has nowhere to record an error and must return without
  // touching any pixel.
  vgPrivMakeCurrentZN(nullptr, nullptr);
  row.call(of(row.dst), of(row.src));
  // Making onImage_ current again restores the in-use state of bound_ and the context that
  // TearDown expects.
  ASSERT_EQ(vgPrivMakeCurrentZN(context_, onImage_), VG_TRUE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_TRUE(sameSnapshots(snapshots(), before));
}

INSTANTIATE_ROWS(Checks, FilterEntryTest, entryRows());

// The good calls of the table run and change their destination, so that
// the refusals above are not the calls doing nothing anyway.
TEST_F(FilterEntryFixture, GoodCallsWrite) {
  // dst_ is not reset between filters, so each good call is compared with the result left by the
  // one before it and must still change some pixel.
  for (const FilterEntry& f : filterEntries()) {
    const ImageData before = imageSnapshot(dst_);
    f.good(dst_, src_);
    ASSERT_EQ(vgGetError(), VG_NO_ERROR) << f.name;
    EXPECT_FALSE(samePixels(imageSnapshot(dst_), before)) << f.name;
  }
}

// An error already pending is kept: a refused filter call does not replace it.
TEST_F(FilterEntryFixture, PendingErrorIsKept) {
  vgSeti(static_cast<VGParamType>(0x7777), 0);  // records VG_ILLEGAL_ARGUMENT_ERROR
  // On its own this would record VG_IMAGE_IN_USE_ERROR, because bound_ is in use, and the call
  // after it would record VG_BAD_HANDLE_ERROR for the paint.
  vgConvolve(dst_, bound_, 3, 3, 0, 0, onesKernel(), 1, 0, VG_TILE_PAD);
  vgGaussianBlur(paint_, src_, 1, 1, VG_TILE_PAD);
  // The first read returns the oldest recorded error and clears it, so the second read finds
  // nothing.
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
}

// ---------------------------------------------------------------------------
// The writers: an identity colour matrix from VG_sRGBA_8888 stores each
// texel as the working format reads it, converted by the writer rule

// Row 0: alphas 0, 1, 128 and 255 under greys 187 and 188 (either side of
// the VG_BW_1 threshold once linear), white, black and a colour; row 1:
// random words.
std::vector<u32> writerSourceWords(int width) {
  // Each word is a VG_sRGBA_8888 pixel with the colour in the three high bytes and alpha in the
  // low byte: grey 0xBBBBBB at alpha 128 becomes 0xBBBBBB80.
  std::vector<u32> words;
  for (u32 a : {0u, 1u, 128u, 255u})
    for (u32 rgb : {0xBBBBBBu, 0xBCBCBCu, 0xFFFFFFu, 0x000000u, 0xC81E5Au}) words.push_back(rgb << 8 | a);
  words.resize(static_cast<size_t>(width), 0xFFFFFFFFu);
  const ImageData noise = randomImageData(VG_sRGBA_8888, width, 1, 77);
  // Row 1 is random noise with a fixed seed, so the returned vector holds 2 * width words, read
  // row by row.
  for (int x = 0; x < width; ++x) words.push_back(noise.pixel(x, 0));
  return words;
}

struct FormatRow {
  std::string name;
  VGImageFormat format;
};

std::string formatLabel(VGImageFormat format) {
  static const char* const kBase[15] = {"sRGBX_8888", "sRGBA_8888", "sRGBA_8888_PRE", "sRGB_565",   "sRGBA_5551",
                                        "sRGBA_4444", "sL_8",       "lRGBX_8888",     "lRGBA_8888", "lRGBA_8888_PRE",
                                        "lL_8",       "A_8",        "BW_1",           "A_1",        "A_4"};
  static const char* const kOrder[4] = {"", "ARGB_", "BGRA_", "ABGR_"};
  // The low four bits index the base name and bits 6 to 7 pick the channel-order prefix: a format
  // with order bits 1 and base 2 is labelled "ARGB_sRGBA_8888_PRE".
  return std::string(kOrder[(format >> 6) & 3]) + kBase[format & 15];
}

std::vector<FormatRow> everyFormatRow() {
  std::vector<FormatRow> rows;
  // One case per format from everyImageFormat(), named by formatLabel so the case names stay
  // readable.
  for (VGImageFormat f : everyImageFormat()) rows.push_back({formatLabel(f), f});
  return rows;
}

class FilterApiWriterTest : public RowTest<FormatRow, CurrentContextTest> {};

// Roots of equal size (the whole image at once) and children inside larger
// roots, the source child 20x2 at (2, 1) and the destination child 21x3 at
// (3, 1): 20x2 pixels processed, the rest of the destination root kept; an
// odd root column for the bits and nibbles of the narrow formats.
ROW_TEST(FilterApiWriterTest, IdentityMatrixStoresByTheWriterRule) {
  const VGImageFormat format = GetParam().format;
  constexpr int kW = 20, kH = 2;
  const std::vector<u32> words = writerSourceWords(kW);
  // 15 is all four channel bits, 0 writes no channel, and 0xF0 adds bits above the four channel
  // bits to a mask of blue and alpha.
  const int masks[] = {15,
                       0,
                       VG_ALPHA,
                       VG_RED,
                       VG_GREEN,
                       VG_BLUE,
                       VG_RED | VG_ALPHA,
                       VG_GREEN | VG_BLUE | VG_RED,
                       0xF0 | VG_BLUE | VG_ALPHA};
  // kind uses bit 1 for a linear working format and bit 0 for a premultiplied one, the same bits
  // that setFilterFormat is given below.
  for (int kind = 0; kind < 4; ++kind) {
    for (int mask : masks) {
      for (bool children : {false, true}) {
        setFilterFormat((kind & 2) != 0, (kind & 1) != 0, mask);
        VGImage srcRoot, dstRoot, src, dst;
        int dx = 0, dy = 0;
        if (children) {
          // The 23x3 source root is filled with a marker word, and source word (x, y) goes to root
          // (x + 2, y + 1): word (0, 0) lands at index 25, the top-left pixel of the child.
          std::vector<u32> padded(23 * 3, 0x12345678u);
          for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) padded[(y + 1) * 23 + x + 2] = words[y * kW + x];
          srcRoot = rgbaImageOf(23, 3, padded);
          src = vgChildImage(srcRoot, 2, 1, kW, kH);
          dstRoot = imageFromData(randomImageData(format, 27, 4, 9 + kind));
          // The destination child is one column and one row larger than the source, so only the
          // 20x2 region they share is filtered; its extra column and row must keep their old
          // values.
          dst = vgChildImage(dstRoot, 3, 1, kW + 1, kH + 1);
          dx = 3, dy = 1;
        } else {
          srcRoot = src = rgbaImageOf(kW, kH, words);
          dstRoot = dst = imageFromData(randomImageData(format, kW, kH, 9 + kind));
        }
        // The whole destination root is read, so a write outside the child shows up as a wrong
        // pixel too.
        const ImageData before = imageSnapshot(dstRoot);
        vgColorMatrix(dst, src, kIdentityColorMatrix);
        ASSERT_EQ(vgGetError(), VG_NO_ERROR);
        const ImageData after = imageSnapshot(dstRoot);
        int wrong = 0;
        for (int y = 0; y < before.height; ++y) {
          for (int x = 0; x < before.width; ++x) {
            // Maps each root pixel back to the source: on a child, root (3, 1) reads word (0, 0),
            // and root (23, 1) has sx = 20, which lies outside, so it keeps its old value.
            const int sx = x - dx, sy = y - dy;
            const bool inside = sx >= 0 && sx < kW && sy >= 0 && sy < kH;
            const u32 old = before.pixel(x, y);
            // The expected pixel comes from the stated rule: the source word is read as the
            // working format of this kind, then stored by the writer rule under the mask, which is
            // also given the old pixel.
            const u32 expected =
                inside ? filterStoredPixel(format, kind, filterWorkingTexel(words[sy * kW + sx], kind), mask, old)
                       : old;
            // Only the first three wrong pixels of each combination are reported; short-circuiting
            // counts nothing when a pixel matches.
            if (after.pixel(x, y) != expected && ++wrong <= 3)
              ADD_FAILURE() << "kind " << kind << " mask " << mask << (children ? " child" : " root") << " pixel " << x
                            << ", " << y << " from " << std::hex << (inside ? words[sy * kW + sx] : 0) << ": got "
                            << after.pixel(x, y) << ", expected " << expected << ", was " << old;
          }
        }
        // Children are destroyed before their roots, and a root is destroyed only once when it is
        // also the image filtered.
        if (children) {
          vgDestroyImage(src);
          vgDestroyImage(dst);
        }
        vgDestroyImage(srcRoot);
        vgDestroyImage(dstRoot);
      }
    }
  }
}

INSTANTIATE_ROWS(Formats, FilterApiWriterTest, everyFormatRow());

// ---------------------------------------------------------------------------
// The colour matrix

struct MatrixRow {
  const char* name;
  VGfloat matrix[20];
  bool linear, premultiplied;
  // The source is a single word, copied into every pixel of the source image, so every pixel has
  // to give the same expected word.
  u32 source;    // VG_sRGBA_8888
  u32 expected;  // VG_sRGBA_8888 destination
};

// Factor 4c + k carries input channel c into output k, and the last four entries are offsets. In
// "CrossTerms", green is 0.25 x 2048 x 255 >> 11 = 63 and blue is 0.5 x 2048 x 201 >> 11 = 100; in
// "NaNActsAs0", alpha becomes the offset of 1, which is 255.
const MatrixRow kMatrixRows[] = {
    // 0.5 is 1024 / 2048: 255 becomes 127.5, floored.
    {"HalfFloors",
     {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0},
     false,
     false,
     0xFFFFFFFFu,
     0x7F7F7F7Fu},
    {"OffsetOneGives255", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, false, false, 0u, 0xFFFFFFFFu},
    {"OffsetsAloneIgnoreTheSource",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1},
     false,
     false,
     0xFFFFFFFFu,
     rgbaWord(63, 127, 191, 255)},
    // 1000 and +infinity act as 511: 511 - 510 = 1 (unclamped 1000 - 510).
    {"LargeFactorsClampTo511",
     {1000, 0, 0, 0, 0, kInf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2, -2, 0, 0},
     false,
     false,
     rgbaWord(1, 1, 50, 255),
     rgbaWord(1, 1, 50, 255)},
    // -1000 and -infinity act as -511; the offset is trunc(2.3529 x 2048) x 255.
    {"SmallFactorsClampToMinus511",
     {-1000, 0, 0, 0, 0, -kInf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 600.0f / 255, 600.0f / 255, 0, 0},
     false,
     false,
     rgbaWord(1, 1, 50, 255),
     rgbaWord(88, 88, 50, 255)},
    {"NaNActsAs0",
     {kNaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, kNaN, 0.5f, 0, 0, 1},
     false,
     false,
     rgbaWord(200, 20, 30, 40),
     rgbaWord(127, 20, 30, 255)},
    // Cross terms: red from green and blue from alpha, floored.
    {"CrossTerms",
     {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1, 0, 0.25f, 0, 0},
     false,
     false,
     rgbaWord(9, 101, 7, 201),
     rgbaWord(101, 63, 100, 201)},
    // A premultiplied working format cuts colours at the alpha: white at
    // alpha 127 divides back to 254.
    {"PremultipliedCutAtAlpha",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0},
     false,
     true,
     0xFFFFFFFFu,
     rgbaWord(254, 254, 254, 127)},
    // Without premultiplication the colours stay.
    {"NotPremultipliedKeepsColour",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0},
     false,
     false,
     0xFFFFFFFFu,
     rgbaWord(255, 255, 255, 127)},
    // Negative results clamp at 0, never wrap.
    {"NegativeClampsAt0",
     {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0},
     false,
     false,
     rgbaWord(10, 20, 30, 40),
     rgbaWord(0, 20, 30, 0)},
    // The identity in linear light keeps the ends of the range.
    {"LinearIdentity",
     {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
     true,
     false,
     rgbaWord(0, 255, 255, 77),
     rgbaWord(0, 255, 255, 77)},
};

class ColorMatrixTest : public RowTest<MatrixRow, CurrentContextTest> {};

// On roots of equal size and on children (the two ways through the
// library) alike.
ROW_TEST(ColorMatrixTest, GivesTheFixedPointResult) {
  const MatrixRow& row = GetParam();
  // The whole case runs under one working format; the matrix entries themselves decide whether the
  // source values matter.
  setFilterFormat(row.linear, row.premultiplied);
  for (bool children : {false, true}) {
    // The destination starts as a marker word, so any pixel the call should not touch must still
    // hold it afterwards.
    VGImage srcRoot = rgbaImageOf(5, 3, std::vector<u32>(15, row.source));
    VGImage dstRoot = rgbaImageOf(5, 3, std::vector<u32>(15, 0x5A5A5A5Au));
    // The child source at (1, 1) and child destination at (2, 0) are both 3x2 and sit at different
    // places; because the source is uniform, every filtered pixel still expects row.expected.
    VGImage src = children ? vgChildImage(srcRoot, 1, 1, 3, 2) : srcRoot;
    VGImage dst = children ? vgChildImage(dstRoot, 2, 0, 3, 2) : dstRoot;
    vgColorMatrix(dst, src, row.matrix);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const ImageData out = imageSnapshot(dstRoot);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        // The destination child covers root columns 2 to 4 and rows 0 to 1; on whole roots every
        // pixel is inside.
        const bool inside = !children || (x >= 2 && y < 2);
        EXPECT_EQ(out.pixel(x, y), inside ? row.expected : 0x5A5A5A5Au)
            << (children ? "child " : "root ") << x << ", " << y;
      }
    if (children) {
      vgDestroyImage(src);
      vgDestroyImage(dst);
    }
    vgDestroyImage(srcRoot);
    vgDestroyImage(dstRoot);
  }
}

INSTANTIATE_ROWS(Cases, ColorMatrixTest, kMatrixRows);

// The fixed-point colour matrix written from the rule, on working texels.
FilterRgba colorMatrixModel(const VGfloat m[20], FilterRgba t, bool premultiplied) {
  i32 M[16], O[4];
  for (int i = 0; i < 20; ++i) {
    // NaN counts as 0 and other entries are clamped to plus or minus 511, so the sum below stays
    // within i32: 5 x 511 x 2048 x 255, about 1.33e9, is below 2^31.
    float v = std::isnan(m[i]) ? 0.0f : std::clamp(m[i], -511.0f, 511.0f);
    // Entries are converted to fixed point with 11 fractional bits, truncated toward zero: 0.5
    // becomes 1024, and -0.3 becomes -614.
    const i32 fixed = static_cast<i32>(std::trunc(static_cast<double>(v) * 2048.0));
    // The offsets are scaled by 255 so that they sit on the same scale as a factor times a channel
    // value from 0 to 255.
    if (i < 16)
      M[i] = fixed;
    else
      O[i - 16] = fixed * 255;
  }
  const i32 in[4] = {static_cast<i32>(t.r), static_cast<i32>(t.g), static_cast<i32>(t.b), static_cast<i32>(t.a)};
  i32 out[4];
  for (int k = 0; k < 4; ++k)
    out[k] = (M[k] * in[0] + M[4 + k] * in[1] + M[8 + k] * in[2] + M[12 + k] * in[3] + O[k]) >> 11;
  // Alpha is clamped first, because a premultiplied working format then clamps each colour to that
  // alpha instead of to 255.
  const i32 a = std::clamp(out[3], 0, 255);
  const i32 limit = premultiplied ? a : 255;
  return {static_cast<u32>(std::clamp(out[0], 0, limit)), static_cast<u32>(std::clamp(out[1], 0, limit)),
          static_cast<u32>(std::clamp(out[2], 0, limit)), static_cast<u32>(a)};
}

// A stored pixel of a 32-bit format without premultiplication as a filter
// reads it in the working format of a writer kind; the X byte counts as an
// opaque alpha.
FilterRgba workingTexelOf(VGImageFormat format, u32 pixel, int kind) {
  // Reads each channel through the format's layout; a format without an alpha channel gets 255, so
  // X formats read as opaque.
  const FormatChannels layout = formatChannels(format);
  FilterRgba t{channelValue(pixel, layout.red), channelValue(pixel, layout.green), channelValue(pixel, layout.blue),
               layout.hasAlpha ? channelValue(pixel, layout.alpha) : 255u};
  for (u32* c : {&t.r, &t.g, &t.b}) {
    // A colour is converted only when the stored colour space differs from the working one, with
    // bit 1 of kind choosing the direction, and the premultiply comes after that conversion.
    if (formatIsLinear(format) != ((kind & 2) != 0)) *c = (kind & 2) ? srgbToLinearTable[*c] : linearToSrgbTable[*c];
    if (kind & 1) *c = filterPremultiplied(*c, t.a);
  }
  return t;
}

// Random matrices on random pixels between several formats, under every
// working format: the two ways through the library (whole roots of equal
// size, where sources, destinations and working format agree in colour
// space, and children) against the rule.
TEST_F(FilterPointwiseApiTest, ColorMatrixRandomAgainstTheRule) {
  // A fixed seed keeps the matrices the same from run to run, so a reported failure can be
  // reproduced.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> entry(-2.0f, 2.0f);
  const VGImageFormat formats[] = {VG_sRGBA_8888,     VG_lABGR_8888, VG_sXRGB_8888, VG_lRGBX_8888,
                                   VG_sBGRA_8888_PRE, VG_sRGB_565,   VG_lL_8};
  constexpr int kW = 9, kH = 4;
  for (VGImageFormat sourceFormat : {VG_sRGBA_8888, VG_lBGRA_8888, VG_sXBGR_8888}) {
    const ImageData source = randomImageData(sourceFormat, kW, kH, 31);
    for (int kind = 0; kind < 4; ++kind) {
      for (VGImageFormat format : formats) {
        VGfloat m[20];
        // A new matrix for each combination of source format, kind and destination format, drawn
        // in turn from the one shared sequence.
        for (VGfloat& v : m) v = entry(rng);
        setFilterFormat((kind & 2) != 0, (kind & 1) != 0);
        for (bool children : {false, true}) {
          VGImage srcRoot = imageFromData(source);
          VGImage dstRoot = imageFromData(randomImageData(format, kW, kH, 5));
          // Both children cover rows 1 to 3 at the same place in their roots, so destination (x,
          // y) reads source (x, y) and the model can index the source directly.
          VGImage src = children ? vgChildImage(srcRoot, 0, 1, kW, kH - 1) : srcRoot;
          VGImage dst = children ? vgChildImage(dstRoot, 0, 1, kW, kH - 1) : dstRoot;
          const ImageData before = imageSnapshot(dstRoot);
          vgColorMatrix(dst, src, m);
          ASSERT_EQ(vgGetError(), VG_NO_ERROR);
          const ImageData after = imageSnapshot(dstRoot);
          int wrong = 0;
          for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
              // On children, row 0 lies outside the destination child and must keep its old
              // pixels.
              const bool inside = !children || y >= 1;
              const u32 old = before.pixel(x, y);
              const u32 expected =
                  inside ? filterStoredPixel(format, kind,
                                             colorMatrixModel(m, workingTexelOf(sourceFormat, source.pixel(x, y), kind),
                                                              kind & 1),
                                             15, old)
                         : old;
              if (after.pixel(x, y) != expected && ++wrong <= 3)
                ADD_FAILURE() << formatLabel(sourceFormat) << " to " << formatLabel(format) << " kind " << kind
                              << (children ? " child " : " root ") << x << ", " << y << ": got " << std::hex
                              << after.pixel(x, y) << ", expected " << expected;
            }
          if (children) {
            vgDestroyImage(src);
            vgDestroyImage(dst);
          }
          vgDestroyImage(srcRoot);
          vgDestroyImage(dstRoot);
        }
      }
    }
  }
}

// A child whose root image has been destroyed is still read and written at
// its own place in the storage it shares, as source and as destination.
TEST_F(FilterPointwiseApiTest, ChildrenOfDestroyedRootsKeepTheirPlace) {
  const VGfloat m[20] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0.1f, 0, 0.2f, 0};
  const ImageData dstData = randomImageData(VG_sBGRA_8888, 7, 5, 61);
  const ImageData srcData = randomImageData(VG_sRGBA_8888, 8, 6, 62);
  VGImage dstRoot = imageFromData(dstData), srcRoot = imageFromData(srcData);
  // The destination child is 4x3 and the source child 5x3, so 4x3 pixels are filtered: destination
  // root (x, y) reads source root (x + 1, y + 1), and (2, 1) reads (3, 2).
  VGImage dst = vgChildImage(dstRoot, 2, 1, 4, 3), src = vgChildImage(srcRoot, 3, 2, 5, 3);
  // This child is created before the root is destroyed, so it can still read every pixel of the
  // destination storage afterwards.
  VGImage keeper = vgChildImage(dstRoot, 0, 0, 7, 5);  // shows the whole destination storage afterwards
  // Both roots are gone before the filter runs; only their children still refer to the storage
  // they share.
  vgDestroyImage(dstRoot);
  vgDestroyImage(srcRoot);
  setFilterFormat(false, false);
  vgColorMatrix(dst, src, m);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData after = imageSnapshot(keeper);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
      const u32 old = dstData.pixel(x, y);
      const u32 expected =
          inside ? filterStoredPixel(VG_sBGRA_8888, 0,
                                     colorMatrixModel(m, filterWorkingTexel(srcData.pixel(x + 1, y + 1), 0), false), 15,
                                     old)
                 : old;
      EXPECT_EQ(after.pixel(x, y), expected) << x << ", " << y;
    }
  for (VGImage image : {dst, src, keeper}) vgDestroyImage(image);
}

// vgColorMatrixZN, called directly and through both names the lookup
// knows, equals vgColorMatrix into another image, on a root and on a child.
struct InPlaceRow {
  const char* name;
  // When a name is given, the function pointer comes from vgGetProcAddressZN, and the case asserts
  // that the name resolves.
  const char* procName;  // null: the function itself
  VGImageFormat format;
  bool linear, premultiplied;
};

const InPlaceRow kInPlaceRows[] = {
    {"Direct_sRGBA", nullptr, VG_sRGBA_8888, false, false},
    {"ZnName_sARGB_PRE", "vgColorMatrixZN", VG_sARGB_8888_PRE, false, true},
    {"BrlName_lBGRA", "vgColorMatrixBRL", VG_lBGRA_8888, true, false},
    {"Direct_565", nullptr, VG_sRGB_565, true, true},
    {"ZnName_A4", "vgColorMatrixZN", VG_A_4, false, false},
    {"BrlName_sL8", "vgColorMatrixBRL", VG_sL_8, false, true},
};

class ColorMatrixInPlaceTest : public RowTest<InPlaceRow, CurrentContextTest> {};

ROW_TEST(ColorMatrixInPlaceTest, EqualsTheTwoImageResult) {
  const InPlaceRow& row = GetParam();
  PFNVGCOLORMATRIXZNPROC inPlace = &vgColorMatrixZN;
  if (row.procName) {
    inPlace = reinterpret_cast<PFNVGCOLORMATRIXZNPROC>(vgGetProcAddressZN(row.procName));
    ASSERT_NE(inPlace, nullptr);
  }
  setFilterFormat(row.linear, row.premultiplied);
  const VGfloat m[20] = {0.3f, 0.5f,  -0.2f, 0.1f, 0.6f, 0.2f, 0.3f,  0.9f,  0.1f, 0.4f,
                         0.7f, -0.3f, 0.2f,  0.1f, 0.1f, 0.8f, 0.05f, -0.1f, 0.2f, 0.3f};
  // Both roots start from the same data, so the in-place result and the two-image result can be
  // compared pixel for pixel.
  const ImageData data = randomImageData(row.format, 13, 7, 99);
  // A child at an odd column.
  const int cx = 3, cy = 2, cw = 9, ch = 4;
  for (bool child : {false, true}) {
    VGImage inPlaceRoot = imageFromData(data);
    VGImage twoImageRoot = imageFromData(data);
    const int x0 = child ? cx : 0, y0 = child ? cy : 0, w = child ? cw : 13, h = child ? ch : 7;
    // The source is a separate copy of the region, read before any change, so vgColorMatrix gets
    // two images that do not overlap and the same input the in-place call sees.
    VGImage source = imageFromData(readImage(inPlaceRoot, row.format, x0, y0, w, h));
    VGImage target = child ? vgChildImage(inPlaceRoot, x0, y0, w, h) : inPlaceRoot;
    VGImage dst = child ? vgChildImage(twoImageRoot, x0, y0, w, h) : twoImageRoot;
    inPlace(target, m);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    vgColorMatrix(dst, source, m);
    EXPECT_EQ(vgGetError(), VG_NO_ERROR);
    const ImageData a = imageSnapshot(inPlaceRoot), b = imageSnapshot(twoImageRoot);
    // The whole roots are compared, so the pixels outside the child have to agree too.
    EXPECT_TRUE(samePixels(a, b)) << (child ? "child" : "root");
    // Guards against a matrix that leaves the data as it was, which would make the comparison
    // above meaningless.
    EXPECT_FALSE(samePixels(a, data)) << "the matrix changes the image";
    if (child) {
      vgDestroyImage(target);
      vgDestroyImage(dst);
    }
    vgDestroyImage(source);
    vgDestroyImage(inPlaceRoot);
    vgDestroyImage(twoImageRoot);
  }
}

INSTANTIATE_ROWS(Names, ColorMatrixInPlaceTest, kInPlaceRows);

// ---------------------------------------------------------------------------
// Lookups

struct LookupRow {
  const char* name;
  bool linear, premultiplied;  // the working format
  // Flags passed to vgLookup; only VG_TRUE is read as set when the expected output is worked out.
  VGboolean outputLinear, outputPremultiplied;
  VGImageFormat dstFormat;
};

const LookupRow kLookupRows[] = {
    {"Srgb", false, false, VG_FALSE, VG_FALSE, VG_sRGBA_8888},
    {"SrgbIntoLinearOutput", false, false, VG_TRUE, VG_FALSE, VG_sRGBA_8888},
    {"PremultipliedTablesSeePremultipliedColours", false, true, VG_FALSE, VG_TRUE, VG_sRGBA_8888},
    {"PremultipliedOutputOfStraightWorking", false, false, VG_FALSE, VG_TRUE, VG_sARGB_8888_PRE},
    {"LinearPremultipliedBoth", true, true, VG_TRUE, VG_TRUE, VG_lRGBA_8888_PRE},
    // Only VG_TRUE counts as set.
    {"OutputPremultiplied2IsFalse", false, false, VG_FALSE, static_cast<VGboolean>(2), VG_sRGBA_8888},
    {"OutputLinear2IsFalse", true, false, static_cast<VGboolean>(2), VG_FALSE, VG_lRGBA_8888},
    {"IntoLuminance", true, false, VG_TRUE, VG_FALSE, VG_sL_8},
};

class LookupTest : public RowTest<LookupRow, CurrentContextTest> {};

ROW_TEST(LookupTest, MapsEachChannelThroughItsTable) {
  const LookupRow& row = GetParam();
  setFilterFormat(row.linear, row.premultiplied);
  std::mt19937 rng(7);
  std::vector<VGubyte> tables[4];
  for (auto& t : tables) {
    t.resize(256);
    for (VGubyte& v : t) v = static_cast<VGubyte>(rng());
  }
  // Same bit layout as the writer kinds: bit 1 linear, bit 0 premultiplied.
  const int workingKind = (row.linear ? 2 : 0) + (row.premultiplied ? 1 : 0);
  const int outputKind = (row.outputLinear == VG_TRUE ? 2 : 0) + (row.outputPremultiplied == VG_TRUE ? 1 : 0);
  const ImageData source = randomImageData(VG_sRGBA_8888, 11, 5, 3);
  VGImage srcRoot = imageFromData(source);
  // The 9x4 source child at (2, 1) and the 10x3 destination give a 9x3 filtered region, so
  // destination column 9 keeps its old pixels.
  VGImage src = vgChildImage(srcRoot, 2, 1, 9, 4);
  VGImage dst = imageFromData(randomImageData(row.dstFormat, 10, 3, 4));
  const ImageData before = imageSnapshot(dst);
  vgLookup(dst, src, tables[0].data(), tables[1].data(), tables[2].data(), tables[3].data(), row.outputLinear,
           row.outputPremultiplied);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData after = imageSnapshot(dst);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) {
      u32 expected = before.pixel(x, y);
      if (x < 9) {
        const FilterRgba t = filterWorkingTexel(source.pixel(x + 2, y + 1), workingKind);
        // Every channel of the working texel picks its own table, and alpha is indexed by alpha
        // just like the colours.
        FilterRgba v{tables[0][t.r], tables[1][t.g], tables[2][t.b], tables[3][t.a]};
        // With a premultiplied output, each looked-up colour is clamped to the looked-up alpha
        // before it is stored.
        if (outputKind & 1) v.r = std::min(v.r, v.a), v.g = std::min(v.g, v.a), v.b = std::min(v.b, v.a);
        expected = filterStoredPixel(row.dstFormat, outputKind, v, 15, expected);
      }
      EXPECT_EQ(after.pixel(x, y), expected) << x << ", " << y;
    }
  vgDestroyImage(src);
  vgDestroyImage(srcRoot);
  vgDestroyImage(dst);
}

INSTANTIATE_ROWS(Cases, LookupTest, kLookupRows);

struct LookupSingleRow {
  const char* name;
  VGImageFormat srcFormat;
  VGImageChannel channel;
  bool linear, premultiplied;
  VGboolean outputPremultiplied;
};

const LookupSingleRow kLookupSingleRows[] = {
    {"RedOfRgba", VG_sRGBA_8888, VG_RED, false, false, VG_FALSE},
    {"GreenOfRgbaLinear", VG_sRGBA_8888, VG_GREEN, true, false, VG_FALSE},
    {"BlueOfRgbaPremultiplied", VG_sRGBA_8888, VG_BLUE, false, true, VG_TRUE},
    {"AlphaOfRgba", VG_sRGBA_8888, VG_ALPHA, true, true, VG_FALSE},
    {"SrgbLuminanceSrgbWorking", VG_sL_8, VG_RED, false, false, VG_FALSE},
    {"SrgbLuminanceLinearWorking", VG_sL_8, static_cast<VGImageChannel>(0), true, true, VG_FALSE},
    {"LinearLuminanceSrgbWorking", VG_lL_8, static_cast<VGImageChannel>(99), false, false, VG_TRUE},
    {"LinearLuminanceLinearWorking", VG_lL_8, VG_BLUE, true, false, VG_FALSE},
    {"Alpha8AnyChannel", VG_A_8, static_cast<VGImageChannel>(0), true, true, VG_FALSE},
    {"Alpha4", VG_A_4, VG_GREEN, false, false, VG_TRUE},
    {"Bw1", VG_BW_1, static_cast<VGImageChannel>(0), false, false, VG_FALSE},
    {"Alpha1", VG_A_1, VG_ALPHA, true, false, VG_FALSE},
};

// The table index of a source pixel, written from the rule.
u32 lookupIndex(const LookupSingleRow& row, u32 stored, int kind) {
  // Masking with 15 drops the channel-order bits, so the switch sees only the base format.
  switch (row.srcFormat & 15) {
    case VG_sL_8:
      // A single grey value is the index; it is converted only when the working colour space
      // differs from the stored one.
      return (kind & 2) ? srgbToLinearTable[stored] : stored;
    case VG_lL_8:
      return (kind & 2) ? stored : linearToSrgbTable[stored];
    case VG_A_8:
      return stored;
    case VG_A_4:
      // Scales the 4-bit alpha value 0 to 15 onto 0 to 255: 8 gives 136, and 15 gives 255.
      return stored * 17;
    case VG_BW_1:
    case VG_A_1:
      return stored ? 255 : 0;
    // Multi-channel sources index by the chosen channel of the working texel, and any channel
    // other than red, green or blue falls to alpha.
    default: {
      const FilterRgba t = filterWorkingTexel(stored, kind);
      return row.channel == VG_RED ? t.r : row.channel == VG_GREEN ? t.g : row.channel == VG_BLUE ? t.b : t.a;
    }
  }
}

class LookupSingleTest : public RowTest<LookupSingleRow, CurrentContextTest> {};

// A child source at an odd root column, so that the narrow formats are read
// by root column.
ROW_TEST(LookupSingleTest, MapsTheChannelThroughThePackedTable) {
  const LookupSingleRow& row = GetParam();
  setFilterFormat(row.linear, row.premultiplied);
  std::mt19937 rng(11);
  std::vector<VGuint> table(256);
  for (VGuint& v : table) v = static_cast<VGuint>(rng());
  const int kind = (row.linear ? 2 : 0) + (row.premultiplied ? 1 : 0);
  // Output linear is VG_FALSE in every call below, so only the premultiplied bit can be set.
  const int outputKind = row.outputPremultiplied == VG_TRUE ? 1 : 0;
  VGImage srcRoot = imageFromData(randomImageData(row.srcFormat, 16, 4, 21));
  const ImageData source = imageSnapshot(srcRoot);
  // The child starts at root column 3, an odd column, and covers the whole 13x3 destination, so
  // destination (x, y) reads root (x + 3, y + 1).
  VGImage src = vgChildImage(srcRoot, 3, 1, 13, 3);
  VGImage dst = imageFromData(randomImageData(VG_sRGBA_8888, 13, 3, 22));
  vgLookupSingle(dst, src, table.data(), row.channel, VG_FALSE, row.outputPremultiplied);
  ASSERT_EQ(vgGetError(), VG_NO_ERROR);
  const ImageData after = imageSnapshot(dst);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) {
      const u32 index = lookupIndex(row, source.pixel(x + 3, y + 1), kind);
      // The packed entry is split into channels by rgbaOf before the premultiplied clamp is
      // applied.
      FilterRgba v = rgbaOf(table[index]);
      if (outputKind) v.r = std::min(v.r, v.a), v.g = std::min(v.g, v.a), v.b = std::min(v.b, v.a);
      // Every destination pixel lies inside the filtered region and the full mask 15 is given, so
      // no old pixel is taken from the destination.
      EXPECT_EQ(after.pixel(x, y), filterStoredPixel(VG_sRGBA_8888, outputKind, v, 15, 0))
          << x << ", " << y << " index " << index;
    }
  vgDestroyImage(src);
  vgDestroyImage(srcRoot);
  vgDestroyImage(dst);
}

INSTANTIATE_ROWS(Sources, LookupSingleTest, kLookupSingleRows);

}  // namespace
