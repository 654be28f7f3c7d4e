// The library's own context and surface entry points: the application
// creates contexts and memory surfaces, binds them and reads the finished
// pixels through these.
#include <VG/openvg.h>
#include <VG/vgext.h>

#include "backend/cpxprimitives.h"
#include "objects/context_create.h"
#include "objects/registry.h"
#include "objects/vgsurface.h"
#include "backend/drawing_surface.h"
#include "objects/vgcontext.h"

namespace {

// The application's ZNContext and ZNSurface handles are the library's Context and DrawingSurface
// pointers cast back and forth. Creation casts the object to a handle, and every entry point here
// casts the handle straight back.
Context* toContext(ZNContext* context) { return reinterpret_cast<Context*>(context); }
DrawingSurface* toSurface(ZNSurface* surface) { return reinterpret_cast<DrawingSurface*>(surface); }

// Flag arguments count as true only when they are exactly VG_TRUE.
i32 flagValue(VGboolean flag) { return flag == VG_TRUE ? 1 : 0; }

// Maps the library's int results onto the API boolean, where any nonzero value gives VG_TRUE. For
// example, a result of 2 answers VG_TRUE.
VGboolean toBoolean(int value) { return value ? VG_TRUE : VG_FALSE; }

}  // namespace

extern "C" {

// A null result of contextCreate reaches the application as a null handle. A non-null shareWith
// makes the new context join that context's namespace.
VG_API_CALL ZNContext* VG_API_ENTRY vgPrivContextCreateZN(ZNContext* shareWith) VG_API_EXIT {
  return reinterpret_cast<ZNContext*>(contextCreate(toContext(shareWith)));
}

// Releases without unbinding. vgDestroyContextZN, by contrast, calls contextMakeCurrent with nulls
// before it releases the current pair.
VG_API_CALL void VG_API_ENTRY vgPrivContextDestroyZN(ZNContext* context) VG_API_EXIT {
  contextRelease(toContext(context));
}

VG_API_CALL VGint VG_API_ENTRY vgPrivSurfaceMaxDimensionGetZN(void) VG_API_EXIT { return kSurfaceMaxDimension; }

// Each flag is 1 only when it is exactly VG_TRUE, so passing 2 for linearColorSpace still gives a
// surface that is not linear.
VG_API_CALL ZNSurface* VG_API_ENTRY vgPrivSurfaceCreateZN(VGint width, VGint height, VGboolean linearColorSpace,
                                                          VGboolean alphaPremultiplied,
                                                          VGboolean alphaMask) VG_API_EXIT {
  return reinterpret_cast<ZNSurface*>(drawingSurfaceCreate(width, height, flagValue(linearColorSpace),
                                                           flagValue(alphaPremultiplied), flagValue(alphaMask)));
}

// Wraps an existing image as a drawing surface. The mask flag follows the same exact-VG_TRUE rule.
VG_API_CALL ZNSurface* VG_API_ENTRY vgPrivSurfaceCreateFromImageZN(VGImage image, VGboolean alphaMask) VG_API_EXIT {
  return reinterpret_cast<ZNSurface*>(drawingSurfaceCreateFromImage(image, flagValue(alphaMask)));
}

VG_API_CALL void VG_API_ENTRY vgPrivSurfaceDestroyZN(ZNSurface* surface) VG_API_EXIT {
  drawingSurfaceRelease(toSurface(surface));
}

// These queries take the surface handle explicitly. The vgGet...ZN queries further down read the
// current surface instead, and answer 0, -1 or null when nothing is bound.
VG_API_CALL VGint VG_API_ENTRY vgPrivGetSurfaceWidthZN(ZNSurface* surface) VG_API_EXIT {
  return drawingSurfaceWidth(toSurface(surface));
}

VG_API_CALL VGint VG_API_ENTRY vgPrivGetSurfaceHeightZN(ZNSurface* surface) VG_API_EXIT {
  return drawingSurfaceHeight(toSurface(surface));
}

VG_API_CALL VGint VG_API_ENTRY vgPrivGetSurfaceFormatZN(ZNSurface* surface) VG_API_EXIT {
  return drawingSurfaceFormat(toSurface(surface));
}

VG_API_CALL void* VG_API_ENTRY vgPrivGetSurfacePixelsZN(ZNSurface* surface) VG_API_EXIT {
  return drawingSurfacePixels(toSurface(surface));
}

// Any surface may be resized here, not only the bound one. The current context and the bound
// surface are handed to drawingSurfaceResize along with it.
VG_API_CALL VGboolean VG_API_ENTRY vgPrivSurfaceResizeZN(ZNSurface* surface, VGint width, VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* current;
  contextGetCurrent(&context, &current);
  return toBoolean(drawingSurfaceResize(toSurface(surface), context, current, width, height));
}

VG_API_CALL VGboolean VG_API_ENTRY vgPrivMakeCurrentZN(ZNContext* context, ZNSurface* surface) VG_API_EXIT {
  ContextRegistry* registry = registryGet();
  // Before the registry has been initialised, binding nothing to nothing succeeds without touching
  // the registry.
  if (!registry->initialised && !context && !surface) return VG_TRUE;  // nothing bound, nothing to unbind
  // contextMakeCurrent receives the old pair from the registry as well as the new one.
  return toBoolean(
      contextMakeCurrent(registry->currentContext, registry->currentSurface, toContext(context), toSurface(surface)));
}

VG_API_CALL VGboolean VG_API_ENTRY vgInitContextZN(VGint width, VGint height, VGboolean linearColorSpace,
                                                   VGboolean alphaPremultiplied) VG_API_EXIT {
  // A non-positive size fails before anything is created.
  if (width <= 0 || height <= 0) return VG_FALSE;
  Context* current;
  DrawingSurface* currentSurface;
  // With a context already current the call succeeds and changes nothing, so a second call with
  // other sizes keeps the first surface.
  if (contextGetCurrent(&current, &currentSurface)) return VG_TRUE;
  Context* context = contextCreate(nullptr);
  if (!context) return VG_FALSE;
  DrawingSurface* surface =
      drawingSurfaceCreate(width, height, flagValue(linearColorSpace), flagValue(alphaPremultiplied), 1);
  // Each failure releases what was created so far, newest first.
  if (!surface) {
    contextRelease(context);
    return VG_FALSE;
  }
  if (!contextMakeCurrent(nullptr, nullptr, context, surface)) {
    drawingSurfaceRelease(surface);
    contextRelease(context);
    return VG_FALSE;
  }
  // The whole new surface, from (0, 0) to width x height, is cleared once it is bound.
  cpxClear(context, surface, 0, 0, surface->width, surface->height);
  return VG_TRUE;
}

VG_API_CALL void VG_API_ENTRY vgDestroyContextZN(void) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  // The pair is unbound before either object is released.
  contextMakeCurrent(context, surface, nullptr, nullptr);
  // Either object may be gone now if the binding held its last reference;
  // both releases look the pointer up first.
  contextRelease(context);
  drawingSurfaceRelease(surface);
}

VG_API_CALL VGboolean VG_API_ENTRY vgResizeSurfaceZN(VGint width, VGint height) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return VG_FALSE;
  // Unlike vgPrivSurfaceResizeZN, this one checks the sizes. A failure becomes a context error,
  // recorded only if no error is pending: VG_ILLEGAL_ARGUMENT_ERROR for a non-positive size,
  // VG_OUT_OF_MEMORY_ERROR for a failed resize.
  if (width <= 0 || height <= 0) {
    contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
    return VG_FALSE;
  }
  if (!drawingSurfaceResize(surface, context, surface, width, height)) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return VG_FALSE;
  }
  return VG_TRUE;
}

VG_API_CALL VGint VG_API_ENTRY vgGetSurfaceWidthZN(void) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  return contextGetCurrent(&context, &surface) ? surface->width : 0;
}

VG_API_CALL VGint VG_API_ENTRY vgGetSurfaceHeightZN(void) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  return contextGetCurrent(&context, &surface) ? surface->height : 0;
}

VG_API_CALL VGint VG_API_ENTRY vgGetSurfaceFormatZN(void) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  // -1 stands for no current surface in place of a format value.
  return contextGetCurrent(&context, &surface) ? surface->format : -1;
}

VG_API_CALL void* VG_API_ENTRY vgGetSurfacePixelsZN(void) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  // While an image is the current surface, its pixels belong to the image.
  if (!contextGetCurrent(&context, &surface) || drawingSurfaceImage(surface)) return nullptr;
  return surface->pixels;
}

// Does nothing, so the application's swap needs no library work.
VG_API_CALL void VG_API_ENTRY vgPostSwapBuffersZN(void) VG_API_EXIT {}

}  // extern "C"
