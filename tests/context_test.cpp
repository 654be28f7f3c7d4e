// Contexts, the registry and the error state, through the public API.
#include <vector>

#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"
#include "objects/vgsurface.h"
#include "test_support.h"

namespace {

using ContextTest = NoLeakTest;
using ErrorTest = CurrentContextTest;

// With nothing current, every query returns a neutral value (format -1, width 0, null pixels,
// resize false) and the calls with no result do nothing; the error reads VG_NO_CONTEXT_ERROR
// before and after, so none of these calls records an error of its own.
TEST_F(ContextTest, NoContextGivesNoContextError) {
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
  EXPECT_EQ(vgGetSurfaceFormatZN(), -1);
  EXPECT_EQ(vgGetSurfaceWidthZN(), 0);
  EXPECT_EQ(vgGetSurfacePixelsZN(), nullptr);
  EXPECT_EQ(vgResizeSurfaceZN(10, 10), VG_FALSE);
  vgFlush();
  vgFinish();
  vgDestroyContextZN();  // nothing current: nothing happens
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

TEST_F(ContextTest, ContextWithoutSurfaceIsNotCurrent) {
  // A context only becomes current together with a surface: with a null surface
  // vgPrivMakeCurrentZN refuses, and the error read right after still reports that no context is
  // current.
  ZNContext* context = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(vgPrivMakeCurrentZN(context, nullptr), VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
  vgPrivContextDestroyZN(context);
}

// The fixture has a context current, because the first read gives VG_NO_ERROR and not
// VG_NO_CONTEXT_ERROR. The zero width records an illegal-argument error. The out-of-memory failure
// that follows does not replace it. The first read returns the kept error and clears it, so the
// second read gives VG_NO_ERROR.
TEST_F(ErrorTest, FirstErrorSticksAndOneReadClearsIt) {
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgResizeSurfaceZN(0, 10), VG_FALSE);  // illegal argument
  // memFailAfter(0) makes the 300 by 300 surface's allocation fail; memFailNever must follow, or
  // later allocations in the test would fail too.
  memFailAfter(0);
  EXPECT_EQ(vgResizeSurfaceZN(300, 300), VG_FALSE);  // out of memory
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // With the error cleared, the same allocation failure now becomes the pending error.
  memFailAfter(0);
  EXPECT_EQ(vgResizeSurfaceZN(300, 300), VG_FALSE);
  memFailNever();
  EXPECT_EQ(vgGetError(), VG_OUT_OF_MEMORY_ERROR);
}

TEST_F(ErrorTest, SuccessfulCallLeavesPendingErrorAlone) {
  // The negative width records an illegal-argument error; the valid 8 by 8 resize after it
  // succeeds and still leaves that error pending for the read.
  EXPECT_EQ(vgResizeSurfaceZN(-1, 4), VG_FALSE);
  EXPECT_EQ(vgResizeSurfaceZN(8, 8), VG_TRUE);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
}

TEST_F(ContextTest, SixtyFourContextsAndNoMore) {
  std::vector<ZNContext*> contexts;
  // The registry hands out its 64 slots in order from 0, so context i lands in slot i.
  for (int i = 0; i < 64; ++i) {
    ZNContext* c = vgPrivContextCreateZN(nullptr);
    ASSERT_NE(c, nullptr) << "context " << i;
    EXPECT_EQ(asContext(c)->registrySlot, static_cast<u32>(i));
    contexts.push_back(c);
  }
  // With every slot taken, creation fails whether the new context is unshared or shares with a
  // live context.
  EXPECT_EQ(vgPrivContextCreateZN(nullptr), nullptr);
  EXPECT_EQ(vgPrivContextCreateZN(contexts[3]), nullptr);

  // A released slot is reused, lowest first.
  vgPrivContextDestroyZN(contexts[40]);
  // Slots 40 and 7 are freed in that order; the next creation takes 7, the lowest free slot, not
  // 40.
  vgPrivContextDestroyZN(contexts[7]);
  ZNContext* again = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(asContext(again)->registrySlot, 7u);
  // contexts[40] is already released, so it is set to null before the final loop passes every
  // entry to vgPrivContextDestroyZN.
  contexts[7] = again;
  contexts[40] = nullptr;
  for (ZNContext* c : contexts) vgPrivContextDestroyZN(c);
}

TEST_F(ContextTest, SharingRequiresALiveContext) {
  // b shares a's namespace and share group, and the namespace counts two users. Once a is
  // released, sharing with it fails and a second release changes nothing. The namespace stays
  // alive for b with one user.
  ZNContext* a = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(a, nullptr);
  ZNContext* b = vgPrivContextCreateZN(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(asContext(b)->objectNamespace, asContext(a)->objectNamespace);
  EXPECT_EQ(asContext(b)->shareGroupId, asContext(a)->shareGroupId);
  EXPECT_EQ(asContext(a)->objectNamespace->users, 2);

  vgPrivContextDestroyZN(a);
  EXPECT_EQ(vgPrivContextCreateZN(a), nullptr) << "shared with a released context";
  vgPrivContextDestroyZN(a);  // a second release does nothing
  EXPECT_EQ(asContext(b)->objectNamespace->users, 1);
  vgPrivContextDestroyZN(b);
}

// The creator of a namespace goes while another context still uses it: a new
// unshared context that takes the creator's slot must not take its group
// number, or handles of one namespace would validate in the other.
TEST_F(ContextTest, ShareGroupNumbersOfLiveNamespacesStayUnique) {
  ZNContext* creator = vgPrivContextCreateZN(nullptr);
  ZNContext* member = vgPrivContextCreateZN(creator);
  ASSERT_NE(member, nullptr);
  // The group number is read from member; SharingRequiresALiveContext shows that a sharing context
  // has its creator's number.
  const u32 group = asContext(member)->shareGroupId;
  vgPrivContextDestroyZN(creator);

  // creator held slot 0, so fresh takes that slot again, yet it must get its own group number and
  // its own namespace.
  ZNContext* fresh = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(asContext(fresh)->registrySlot, 0u);
  EXPECT_NE(asContext(fresh)->shareGroupId, group);
  EXPECT_NE(asContext(fresh)->objectNamespace, asContext(member)->objectNamespace);

  vgPrivContextDestroyZN(fresh);
  vgPrivContextDestroyZN(member);
}

TEST_F(ContextTest, NewContextHasEveryDefault) {
  ZNContext* zn = vgPrivContextCreateZN(nullptr);
  ASSERT_NE(zn, nullptr);
  // asContext turns the public handle into the internal Context record whose fields are checked
  // below.
  const Context* c = asContext(zn);
  EXPECT_EQ(c->matrixMode, VG_MATRIX_PATH_USER_TO_SURFACE);
  EXPECT_EQ(c->fillRule, VG_EVEN_ODD);
  EXPECT_EQ(c->clipFillRule, VG_EVEN_ODD);
  EXPECT_EQ(c->clipping, 0);
  EXPECT_EQ(c->imageQuality, VG_IMAGE_QUALITY_FASTER);
  EXPECT_EQ(c->renderingQuality, VG_RENDERING_QUALITY_BETTER);
  EXPECT_EQ(c->strokeBlendMode, VG_BLEND_SRC_OVER);
  EXPECT_EQ(c->fillBlendMode, VG_BLEND_SRC_OVER);
  EXPECT_EQ(c->imageMode, VG_DRAW_IMAGE_NORMAL);
  EXPECT_EQ(c->scissorRects.count, 0u);
  EXPECT_EQ(c->scissorRects.capacity, 16u);
  EXPECT_EQ(c->colorTransform, 0);
  // Colour transform default: four scale factors of 1, then four biases of 0.
  const f32 unit[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(c->colorTransformValues[i], unit[i]);
    EXPECT_EQ(c->effectiveColorTransform[i], unit[i]);
  }
  EXPECT_EQ(c->colorTransformKey, 0xE0000000u);
  EXPECT_EQ(c->colorTransformIsUnit, 1);
  EXPECT_EQ(c->strokeLineWidth, 1.0f);
  EXPECT_EQ(c->strokeStartCap, VG_CAP_BUTT);
  EXPECT_EQ(c->strokeEndCap, VG_CAP_BUTT);
  EXPECT_EQ(c->strokeJoinStyle, VG_JOIN_MITER);
  EXPECT_EQ(c->strokeMiterLimit, 4.0f);
  EXPECT_EQ(c->strokeDashPattern.count, 0u);
  EXPECT_EQ(c->strokeDashPattern.capacity, 8u);
  EXPECT_EQ(c->strokeDashPhase, 0.0f);
  EXPECT_EQ(c->strokeDashPhaseReset, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c->tileFillColor[i], 0.0f);
    EXPECT_EQ(c->clearColor[i], 0.0f);
  }
  EXPECT_EQ(c->glyphOrigin[0], 0.0f);
  EXPECT_EQ(c->glyphOrigin[1], 0.0f);
  EXPECT_EQ(c->masking, 0);
  EXPECT_EQ(c->scissoring, 0);
  EXPECT_EQ(c->pixelLayout, VG_PIXEL_LAYOUT_UNKNOWN);
  EXPECT_EQ(c->screenLayout, VG_PIXEL_LAYOUT_UNKNOWN);
  EXPECT_EQ(c->filterFormatLinear, 0);
  EXPECT_EQ(c->filterFormatPremultiplied, 0);
  EXPECT_EQ(c->filterChannelMask, 15);
  EXPECT_EQ(c->maxScissorRects, 0x7FFFFFFF);
  EXPECT_EQ(c->maxDashCount, 0x7FFFFFFF);
  EXPECT_EQ(c->maxKernelSize, 255);
  EXPECT_EQ(c->maxSeparableKernelSize, 255);
  EXPECT_EQ(c->maxColorRampStops, 0x7FFFFFFF);
  // maxImagePixels is 23170 squared, 536848900, and maxImageBytes is four times that, 2147395600.
  EXPECT_EQ(c->maxImageWidth, 23170);
  EXPECT_EQ(c->maxImageHeight, 23170);
  EXPECT_EQ(c->maxImagePixels, 536848900);
  EXPECT_EQ(c->maxImageBytes, 2147395600);
  EXPECT_EQ(c->maxFloat, FLT_MAX);
  EXPECT_EQ(c->maxGaussianStdDeviation, 128);
  EXPECT_EQ(c->error, VG_NO_ERROR);
  for (int k = 0; k < kMatrixCount; ++k) {
    for (int i = 0; i < 9; ++i) {
      // In the nine entries of a 3 by 3 matrix the diagonal sits at indices 0, 4 and 8, exactly
      // those with i % 4 == 0.
      const f32 identity = (i % 4 == 0) ? 1.0f : 0.0f;
      EXPECT_EQ(c->matrices[k][i], identity);
      EXPECT_EQ(c->matrixDerived[k].inverse[i], identity);
    }
    EXPECT_EQ(c->matrixDerived[k].scaleFactors[0], 1.0f);
    EXPECT_EQ(c->matrixDerived[k].scaleFactors[1], 1.0f);
    EXPECT_EQ(c->matrixDerived[k].flags, 0u);
  }
  // The current matrix and flags point into slot 0, so writes through them land in matrices[0] and
  // matrixDerived[0].
  EXPECT_EQ(c->currentMatrix, c->matrices[0]);
  EXPECT_EQ(c->currentFlags, &c->matrixDerived[0].flags);
  EXPECT_EQ(c->strokePaint, 0u);
  EXPECT_EQ(c->fillPaint, 0u);
  EXPECT_EQ(c->shareParent, nullptr);
  EXPECT_EQ(c->scissorDirty, 1);
  EXPECT_EQ(c->dashTotal, 0.0f);
  EXPECT_NE(c->gaussianKernelX, nullptr);
  EXPECT_NE(c->gaussianKernelY, nullptr);
  EXPECT_EQ(c->initStatus, 1);
  // wordBits equals the pointer width in bits, for example 64 when pointers are 8 bytes.
  EXPECT_EQ(c->wordBits, static_cast<i32>(sizeof(void*) * 8));
  EXPECT_EQ(c->validTag, 6u);
  EXPECT_EQ(c->refCount, 1);
  vgPrivContextDestroyZN(zn);
}

TEST_F(ContextTest, ConicalAngleTableMarksQuarterTurns) {
  ConicalAngleTable table;
  conicalAngleTableBuild(&table);
  struct Row {
    int row, column, angle;
  } rows[] = {{32, 32, 0}, {32, 33, 0}, {33, 32, 2048}, {32, 0, 4096}, {0, 32, 6144}};
  // The table is 64 by 64, indexed row * 64 + column. Cell (32, 32) and its right neighbour give
  // 0. Row 33 gives 2048, column 0 gives 4096 and row 0 gives 6144. A quarter turn is therefore
  // 2048 and a full turn 8192, the exclusive upper bound checked below.
  for (const Row& r : rows)
    EXPECT_EQ(table.entries[r.row * 64 + r.column], r.angle) << "row " << r.row << " column " << r.column;
  for (int i = 0; i < 64 * 64; ++i) {
    EXPECT_GE(table.entries[i], 0);
    EXPECT_LT(table.entries[i], 8192);
  }
}

TEST_F(ContextTest, ReleasingTheLastObjectsFreesTheRegistry) {
  ZNContext* c = vgPrivContextCreateZN(nullptr);
  ZNSurface* s = vgPrivSurfaceCreateZN(4, 4, VG_FALSE, VG_FALSE, VG_FALSE);
  ASSERT_TRUE(c && s);
  vgPrivContextDestroyZN(c);
  // The registry stays set up while any object is registered; releasing the last context is not
  // enough while the surface lives.
  EXPECT_EQ(registryGet()->initialised, 1) << "a surface is still registered";
  vgPrivSurfaceDestroyZN(s);
  EXPECT_EQ(registryGet()->initialised, 0);

  // Set up again from scratch with all 64 slots free.
  ZNContext* next = vgPrivContextCreateZN(nullptr);
  // After the registry was freed, a new context starts again at slot 0 with a context count of
  // one.
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(asContext(next)->registrySlot, 0u);
  EXPECT_EQ(registryGet()->contextCount, 1u);
  vgPrivContextDestroyZN(next);
}

TEST_F(ContextTest, ReleasedCurrentContextWorksUntilUnbound) {
  ZNContext* c = vgPrivContextCreateZN(nullptr);
  // The context and its surface are released while bound; both go on serving calls until the
  // binding is dropped.
  ZNSurface* s = vgPrivSurfaceCreateZN(8, 8, VG_FALSE, VG_TRUE, VG_TRUE);
  ASSERT_EQ(vgPrivMakeCurrentZN(c, s), VG_TRUE);
  vgPrivContextDestroyZN(c);
  vgPrivSurfaceDestroyZN(s);
  // Still current and usable.
  EXPECT_EQ(vgGetSurfaceWidthZN(), 8);
  EXPECT_EQ(vgResizeSurfaceZN(0, 1), VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  // Release zeroes validTag at once, although the record still serves calls.
  EXPECT_EQ(asContext(c)->validTag, 0u);
  EXPECT_EQ(vgPrivContextCreateZN(c), nullptr) << "a released context cannot be shared with";
  // Unbinding destroys both and frees the registry.
  EXPECT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  // Unbinding with two nulls succeeds. It destroys the released context and surface, which leaves
  // the registry uninitialised and nothing current.
  EXPECT_EQ(registryGet()->initialised, 0);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

TEST_F(ContextTest, TeardownReleasesEverythingStillRegistered) {
  ZNContext* c = vgPrivContextCreateZN(nullptr);
  ZNContext* shared = vgPrivContextCreateZN(c);
  ZNSurface* s = vgPrivSurfaceCreateZN(8, 8, VG_FALSE, VG_FALSE, VG_TRUE);
  ZNSurface* other = vgPrivSurfaceCreateZN(2, 2, VG_TRUE, VG_FALSE, VG_FALSE);
  ASSERT_TRUE(c && shared && s && other);
  ASSERT_EQ(vgPrivMakeCurrentZN(c, s), VG_TRUE);
  // Two contexts (one sharing the other) and two surfaces (one bound) are live, and
  // registryTeardown drops all of them at once, the current binding included.
  registryTeardown();
  EXPECT_EQ(registryGet()->initialised, 0);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
}

}  // namespace
