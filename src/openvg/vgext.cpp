// Queries that work with or without a current context: the strings, the
// hardware query and the lookup of extension functions by name; and the
// clip-path stack entry points.
#include <cstring>

#include <VG/openvg.h>
#include <VG/vgext.h>

#include "objects/registry.h"
#include "backend/drawing_surface.h"
#include "objects/vgcliplayers.h"
#include "objects/vgcontext.h"
#include "objects/vgnamespace.h"

namespace {

constexpr char kVendor[] = "Zentrova";
constexpr char kRenderer[] = "libzentrova 0.1.0, CPU software rasterizer, OpenVG 1.1.0";
constexpr char kVersion[] = "1.1";
// Every name is followed by one blank, the last one included.
constexpr char kExtensions[] =
    "VG_BRL_separable_cap_style VG_BRL_color_ramp_interpolation VG_BRL_conical_gradient "
    "VG_BRL_advanced_blend_modes VG_BRL_separable_blend_modes VG_BRL_clip_path VG_BRL_filters "
    "VG_BRL_mask ";

// An extension function under its two names. The list grows as the
// functions are built; it ends with an entry whose names are null.
struct ExtensionProc {
  const char* name;
  const char* alias;
  ZNProc proc;
};

template <typename F>
ZNProc extensionProc(F* function) {
  return reinterpret_cast<ZNProc>(function);
}

const ExtensionProc kExtensionProcs[] = {
    {"vgClipPathPushZN", "vgClipPathPushBRL", extensionProc(vgClipPathPushZN)},
    {"vgClipPathPopZN", "vgClipPathPopBRL", extensionProc(vgClipPathPopZN)},
    {"vgClipPathClearZN", "vgClipPathClearBRL", extensionProc(vgClipPathClearZN)},
    {"vgMaskZN", "vgMaskBRL", extensionProc(vgMaskZN)},
    {"vgColorMatrixZN", "vgColorMatrixBRL", extensionProc(vgColorMatrixZN)},
    {nullptr, nullptr, nullptr},
};

// Settings of VG_IMAGE_FORMAT_QUERY (taken as unsigned) and of
// VG_PATH_DATATYPE_QUERY must stay below these.
constexpr VGuint kImageFormatQueryLimit = 202;
constexpr VGint kPathDatatypeQueryLimit = 4;

}  // namespace

extern "C" {

VG_API_CALL const VGubyte* VG_API_ENTRY vgGetString(VGStringID name) VG_API_EXIT {
  const char* text = nullptr;
  switch (static_cast<VGint>(name)) {
    case VG_VENDOR:
      text = kVendor;
      break;
    case VG_RENDERER:
      text = kRenderer;
      break;
    case VG_VERSION:
      text = kVersion;
      break;
    case VG_EXTENSIONS:
      text = kExtensions;
      break;
    default:
      break;
  }
  return reinterpret_cast<const VGubyte*>(text);
}

VG_API_CALL VGHardwareQueryResult VG_API_ENTRY vgHardwareQuery(VGHardwareQueryType key, VGint setting) VG_API_EXIT {
  Context* context = contextCurrent();
  if (context) {
    const VGint keyValue = static_cast<VGint>(key);
    const int valid = (keyValue == VG_IMAGE_FORMAT_QUERY && static_cast<VGuint>(setting) < kImageFormatQueryLimit) ||
                      (keyValue == VG_PATH_DATATYPE_QUERY && setting >= 0 && setting < kPathDatatypeQueryLimit);
    if (!valid) contextSetError(context, VG_ILLEGAL_ARGUMENT_ERROR);
  }
  return VG_HARDWARE_UNACCELERATED;
}

VG_API_CALL ZNProc VG_API_ENTRY vgGetProcAddressZN(const char* name) VG_API_EXIT {
  if (!name || std::strlen(name) < 8 || name[0] != 'v' || name[1] != 'g') return nullptr;
  for (const ExtensionProc* entry = kExtensionProcs; entry->name; ++entry)
    if (std::strcmp(name, entry->name) == 0 || std::strcmp(name, entry->alias) == 0) return entry->proc;
  return nullptr;
}

VG_API_CALL void VG_API_ENTRY vgClipPathPushZN(VGPath path) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  if (path == VG_INVALID_HANDLE || contextHandleType(context, path) != kObjectPath) {
    contextSetError(context, VG_BAD_HANDLE_ERROR);
    return;
  }
  if (surface->clip.clipLayerCount >= kClipLayerMax) {
    contextSetError(context, VG_OUT_OF_MEMORY_ERROR);
    return;
  }
  clipLayerPush(&surface->clip, context, path);
}

VG_API_CALL void VG_API_ENTRY vgClipPathPopZN(void) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  clipLayerPop(&surface->clip);
}

VG_API_CALL void VG_API_ENTRY vgClipPathClearZN(void) VG_API_EXIT {
  Context* context;
  DrawingSurface* surface;
  if (!contextGetCurrent(&context, &surface)) return;
  clipLayersClear(&surface->clip);
}

}  // extern "C"
