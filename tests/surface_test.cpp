// Memory drawing surfaces and the context and surface entry points.
#include <cstring>

#include "backend/cpxprimitives.h"
#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"
#include "test_support.h"

namespace {

// Reinterprets an opaque surface handle as the backend record, so tests can read fields the
// private API does not return: maskPlane, stride, refCount and the dirty list. It is only
// meaningful for a handle that vgPrivSurfaceCreateZN returned and that has not been destroyed.
DrawingSurface* asSurface(ZNSurface* s) { return reinterpret_cast<DrawingSurface*>(s); }

using SurfaceTest = NoLeakTest;

TEST_F(SurfaceTest, FormatFollowsTheFlags) {
  // Each row gives the three creation flags, the format vgPrivGetSurfaceFormatZN should report,
  // and whether the mask flag alone led to a mask plane being allocated.
  struct Row {
    const char* name;
    VGboolean linear, premultiplied, mask;
    VGint format;
    bool hasMask;
  } rows[] = {
      {"linear premultiplied masked", VG_TRUE, VG_TRUE, VG_TRUE, VG_lARGB_8888_PRE, true},
      {"linear", VG_TRUE, VG_FALSE, VG_FALSE, VG_lARGB_8888, false},
      {"premultiplied", VG_FALSE, VG_TRUE, VG_FALSE, VG_sARGB_8888_PRE, false},
      {"neither", VG_FALSE, VG_FALSE, VG_TRUE, VG_sARGB_8888, true},
      // Only the value 1 counts as true.
      {"flags of 2", static_cast<VGboolean>(2), static_cast<VGboolean>(2), static_cast<VGboolean>(2), VG_sARGB_8888,
       false},
  };
  // Every row builds a fixed 640x480 surface, so only the format and the mask plane vary between
  // rows; the surface is destroyed each pass so NoLeakTest's block count stays balanced.
  for (const Row& row : rows) {
    ZNSurface* s = vgPrivSurfaceCreateZN(640, 480, row.linear, row.premultiplied, row.mask);
    ASSERT_NE(s, nullptr) << row.name;
    EXPECT_EQ(vgPrivGetSurfaceFormatZN(s), row.format) << row.name;
    EXPECT_EQ(asSurface(s)->maskPlane != nullptr, row.hasMask) << row.name;
    EXPECT_EQ(vgPrivGetSurfaceWidthZN(s), 640);
    EXPECT_EQ(vgPrivGetSurfaceHeightZN(s), 480);
    vgPrivSurfaceDestroyZN(s);
  }
}

// A width of 3000 is clamped to the 2048 maximum, which gives a stride of 2048 * 4 = 8192 bytes at
// four bytes per pixel. A zero or negative width or height returns null, and the check at the end
// shows that such refused calls leave the registry uninitialised.
TEST_F(SurfaceTest, SizesClampAndNonPositiveSizesAreRefused) {
  EXPECT_EQ(vgPrivSurfaceMaxDimensionGetZN(), 2048);
  ZNSurface* wide = vgPrivSurfaceCreateZN(3000, 10, VG_FALSE, VG_FALSE, VG_FALSE);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(vgPrivGetSurfaceWidthZN(wide), 2048);
  EXPECT_EQ(vgPrivGetSurfaceHeightZN(wide), 10);
  EXPECT_EQ(asSurface(wide)->stride, 2048 * 4);
  vgPrivSurfaceDestroyZN(wide);
  EXPECT_EQ(vgPrivSurfaceCreateZN(0, 10, VG_FALSE, VG_FALSE, VG_FALSE), nullptr);
  EXPECT_EQ(vgPrivSurfaceCreateZN(10, -1, VG_FALSE, VG_FALSE, VG_FALSE), nullptr);
  EXPECT_EQ(registryGet()->initialised, 0);
}

// Output must never depend on what the allocator left in memory.
TEST_F(SurfaceTest, NewSurfaceIsTransparentWithAnOpenMask) {
  // Checks all 33 * 17 = 561 entries: every pixel word must be 0 (transparent) and every mask byte
  // 255, so a new mask passes all coverage through.
  ZNSurface* s = vgPrivSurfaceCreateZN(33, 17, VG_FALSE, VG_TRUE, VG_TRUE);
  ASSERT_NE(s, nullptr);
  const u32* pixels = static_cast<const u32*>(vgPrivGetSurfacePixelsZN(s));
  for (int i = 0; i < 33 * 17; ++i) ASSERT_EQ(pixels[i], 0u) << "pixel " << i;
  for (int i = 0; i < 33 * 17; ++i) ASSERT_EQ(asSurface(s)->maskPlane[i], 255) << "mask " << i;
  vgPrivSurfaceDestroyZN(s);
}

// The handle is the address of a local variable, so it was never registered as a surface or
// context. Each query returns its empty value (0, -1, null or VG_FALSE), and both destroy calls
// must return without touching it.
TEST_F(SurfaceTest, QueriesOnUnknownPointers) {
  ZNSurface* bogus = reinterpret_cast<ZNSurface*>(&bogus);
  EXPECT_EQ(vgPrivGetSurfaceWidthZN(bogus), 0);
  EXPECT_EQ(vgPrivGetSurfaceHeightZN(bogus), 0);
  EXPECT_EQ(vgPrivGetSurfaceFormatZN(bogus), -1);
  EXPECT_EQ(vgPrivGetSurfacePixelsZN(bogus), nullptr);
  EXPECT_EQ(vgPrivSurfaceResizeZN(bogus, 4, 4), VG_FALSE);
  vgPrivSurfaceDestroyZN(bogus);  // ignored
  vgPrivContextDestroyZN(reinterpret_cast<ZNContext*>(&bogus));
  EXPECT_EQ(vgPrivGetSurfaceWidthZN(nullptr), 0);
}

// Going from 100x200 to 200x100 keeps 20000 pixels, so the pixel and mask buffers stay at the same
// addresses. The mask, first filled with 7, is reopened to 255, the stride becomes 200 * 4 = 800,
// dirty tracking is switched off and the recorded rectangle dropped. A later zero width is
// refused, while a width of 5000 succeeds but is clamped to 2048.
TEST_F(SurfaceTest, ResizeWithTheSamePixelCountKeepsBuffersAndReopensTheMask) {
  ZNSurface* s = vgPrivSurfaceCreateZN(100, 200, VG_FALSE, VG_FALSE, VG_TRUE);
  ASSERT_NE(s, nullptr);
  DrawingSurface* surface = asSurface(s);
  u32* pixels = surface->pixels;
  u8* mask = surface->maskPlane;
  std::memset(mask, 7, 100 * 200);
  surface->dirtyTracking = 1;
  drawingSurfaceRecordDirty(surface, 1, 2, 3, 4);
  EXPECT_EQ(vgPrivSurfaceResizeZN(s, 200, 100), VG_TRUE);
  EXPECT_EQ(surface->pixels, pixels);
  EXPECT_EQ(surface->maskPlane, mask);
  EXPECT_EQ(surface->width, 200);
  EXPECT_EQ(surface->stride, 800);
  for (int i = 0; i < 200 * 100; ++i) ASSERT_EQ(mask[i], 255);
  EXPECT_EQ(surface->dirtyTracking, 0);
  EXPECT_EQ(surface->dirtyRects.count, 0u);
  EXPECT_EQ(vgPrivSurfaceResizeZN(s, 0, 100), VG_FALSE);
  EXPECT_EQ(vgPrivSurfaceResizeZN(s, 5000, 3), VG_TRUE);
  EXPECT_EQ(vgPrivGetSurfaceWidthZN(s), 2048);
  vgPrivSurfaceDestroyZN(s);
  EXPECT_EQ(vgPrivSurfaceResizeZN(s, 4, 4), VG_FALSE) << "released";
}

// Resizing through the public API, which acts on the current surface, sets the context's
// scissorDirty mark. A zero width is refused and records VG_ILLEGAL_ARGUMENT_ERROR on the context.
TEST_F(SurfaceTest, ResizingTheCurrentSurfaceMarksScissorsDirty) {
  ASSERT_EQ(vgInitContextZN(4, 4, VG_FALSE, VG_FALSE), VG_TRUE);
  Context* context = registryGet()->currentContext;
  context->scissorDirty = 0;
  EXPECT_EQ(vgResizeSurfaceZN(5000, 10), VG_TRUE);
  EXPECT_EQ(vgGetSurfaceWidthZN(), 2048);
  EXPECT_EQ(vgGetSurfaceHeightZN(), 10);
  EXPECT_EQ(context->scissorDirty, 1);
  EXPECT_EQ(vgResizeSurfaceZN(0, 10), VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgDestroyContextZN();
}

// A reference count of 2 on both records reflects one reference from creation and one from
// binding. While a pair is current, a second valid init returns VG_TRUE and keeps the 4x4 pair,
// but invalid sizes are still refused. After vgDestroyContextZN, init builds a new pair from the
// flags it is given.
TEST_F(SurfaceTest, InitContextMakesAClearedPair) {
  ASSERT_EQ(vgInitContextZN(4, 4, VG_FALSE, VG_FALSE), VG_TRUE);
  EXPECT_EQ(vgGetSurfaceFormatZN(), VG_sARGB_8888);
  const u32* pixels = static_cast<const u32*>(vgGetSurfacePixelsZN());
  ASSERT_NE(pixels, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], 0u);
  Context* context = registryGet()->currentContext;
  DrawingSurface* surface = registryGet()->currentSurface;
  EXPECT_NE(surface->maskPlane, nullptr);
  EXPECT_EQ(context->refCount, 2) << "creation and binding";
  EXPECT_EQ(surface->refCount, 2);

  // A second call while a pair is current changes nothing.
  EXPECT_EQ(vgInitContextZN(8, 8, VG_TRUE, VG_TRUE), VG_TRUE);
  EXPECT_EQ(registryGet()->currentContext, context);
  EXPECT_EQ(vgGetSurfaceWidthZN(), 4);
  EXPECT_EQ(vgInitContextZN(0, 8, VG_FALSE, VG_FALSE), VG_FALSE);

  vgDestroyContextZN();
  EXPECT_EQ(registryGet()->initialised, 0);
  ASSERT_EQ(vgInitContextZN(8, 8, VG_TRUE, VG_TRUE), VG_TRUE) << "a fresh pair";
  EXPECT_EQ(vgGetSurfaceFormatZN(), VG_lARGB_8888_PRE);
  vgDestroyContextZN();
}

// Binding fails when only one of context and surface is given, and the failure records
// VG_NO_CONTEXT_ERROR. Switching the context from s to t releases the binding's reference on s,
// dropping it from 2 to 1. Passing null for both unbinds and returns VG_TRUE, yet still records
// VG_NO_CONTEXT_ERROR; unbinding a second time also succeeds.
TEST_F(SurfaceTest, MakeCurrentRules) {
  ZNContext* c = vgPrivContextCreateZN(nullptr);
  ZNSurface* s = vgPrivSurfaceCreateZN(4, 4, VG_FALSE, VG_FALSE, VG_FALSE);
  ZNSurface* t = vgPrivSurfaceCreateZN(6, 6, VG_FALSE, VG_FALSE, VG_FALSE);
  ASSERT_TRUE(c && s && t);
  EXPECT_EQ(vgPrivMakeCurrentZN(c, nullptr), VG_FALSE);
  EXPECT_EQ(vgPrivMakeCurrentZN(nullptr, s), VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);

  ASSERT_EQ(vgPrivMakeCurrentZN(c, s), VG_TRUE);
  EXPECT_EQ(asContext(c)->refCount, 2);
  EXPECT_EQ(asSurface(s)->refCount, 2);
  asContext(c)->scissorDirty = 0;
  // Binding the current pair again changes only the scissor mark.
  ASSERT_EQ(vgPrivMakeCurrentZN(c, s), VG_TRUE);
  EXPECT_EQ(asContext(c)->refCount, 2);
  EXPECT_EQ(asSurface(s)->refCount, 2);
  EXPECT_EQ(asContext(c)->scissorDirty, 1);

  ASSERT_EQ(vgPrivMakeCurrentZN(c, t), VG_TRUE);
  EXPECT_EQ(asSurface(s)->refCount, 1);
  EXPECT_EQ(vgGetSurfaceWidthZN(), 6);

  // A released surface cannot be bound; the current pair stays.
  vgPrivSurfaceDestroyZN(s);
  EXPECT_EQ(vgPrivMakeCurrentZN(c, s), VG_FALSE);
  EXPECT_EQ(vgGetSurfaceWidthZN(), 6);

  EXPECT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE);
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);
  EXPECT_EQ(vgPrivMakeCurrentZN(nullptr, nullptr), VG_TRUE) << "unbinding twice";
  vgPrivSurfaceDestroyZN(t);
  vgPrivContextDestroyZN(c);
}

// Nothing is recorded until dirtyTracking is set. Each rectangle takes four ints, so 1024
// rectangles fill 4096 entries, and entry 4 * 1023 holds the x of the last one, 1023. The 1025th
// rectangle is not stored; instead it sets dirtyOverflow.
TEST_F(SurfaceTest, DirtyListOverflowsAfter1024Rectangles) {
  ZNSurface* s = vgPrivSurfaceCreateZN(4, 4, VG_FALSE, VG_FALSE, VG_FALSE);
  DrawingSurface* surface = asSurface(s);
  drawingSurfaceRecordDirty(surface, 0, 0, 1, 1);
  EXPECT_EQ(surface->dirtyRects.count, 0u) << "not tracking until a full clear";
  surface->dirtyTracking = 1;
  for (int i = 0; i < 1024; ++i) drawingSurfaceRecordDirty(surface, i, 0, 1, 1);
  EXPECT_EQ(surface->dirtyRects.count, 4096u);
  EXPECT_EQ(surface->dirtyOverflow, 0);
  EXPECT_EQ(surface->dirtyRects.items[4 * 1023], 1023);
  drawingSurfaceRecordDirty(surface, 0, 0, 1, 1);
  EXPECT_EQ(surface->dirtyRects.count, 4096u);
  EXPECT_EQ(surface->dirtyOverflow, 1);
  vgPrivSurfaceDestroyZN(s);
}

// Clearing device row 0 of a 3x2 surface to opaque red lands in the second packed row. Buffer row
// 0 is the top of the surface, so pixels[0..2] stay 0 and pixels[3..5] read 0xFFFF0000, which is
// alpha 255 with red 255 in ARGB order.
TEST_F(SurfaceTest, CurrentSurfacePixelsArePackedTopRowFirst) {
  ASSERT_EQ(vgInitContextZN(3, 2, VG_FALSE, VG_FALSE), VG_TRUE);
  Context* context = registryGet()->currentContext;
  DrawingSurface* surface = registryGet()->currentSurface;
  context->clearColor[0] = 1.0f;  // opaque red, device row 0 (the bottom one)
  context->clearColor[3] = 1.0f;
  cpxClear(context, surface, 0, 0, 3, 1);
  const u32* pixels = static_cast<const u32*>(vgGetSurfacePixelsZN());
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(pixels[x], 0u) << "top row";
    EXPECT_EQ(pixels[3 + x], 0xFFFF0000u) << "bottom row";
  }
  vgDestroyContextZN();
}

}  // namespace
