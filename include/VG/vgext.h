/*
 * vgext.h: Zentrova's extensions to OpenVG 1.1.
 *
 * - The context and surface entry points: there is no window-system
 *   binding, so the application creates contexts and memory surfaces
 *   itself, binds them and reads the finished pixels back.
 * - The eight extensions named in the VG_EXTENSIONS string, with their
 *   enumerants and entry points.
 */
#ifndef ZENTROVA_VG_VGEXT_H
#define ZENTROVA_VG_VGEXT_H

#include <VG/openvg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Extension names
 * ---------------------------------------------------------------------- */

#define VG_BRL_separable_cap_style 1
#define VG_BRL_color_ramp_interpolation 1
#define VG_BRL_conical_gradient 1
#define VG_BRL_advanced_blend_modes 1
#define VG_BRL_separable_blend_modes 1
#define VG_BRL_clip_path 1
#define VG_BRL_filters 1
#define VG_BRL_mask 1

/* ------------------------------------------------------------------------
 * Extension enumerants
 *
 * Most of them add values to a standard enumeration. A C enumeration
 * cannot be extended, so they are constants of the standard type: they
 * pass straight to vgSeti(), vgGetf() and the like, also from C++.
 * ---------------------------------------------------------------------- */

#ifdef __cplusplus
#  define VG_BRL_ENUM_VALUE(type, value) (static_cast<type>(value))
#else
#  define VG_BRL_ENUM_VALUE(type, value) ((type)(value))
#endif

/* Matrix mode (VG_BRL_clip_path): maps clip-path user space to the surface;
 * its current value is captured by each vgClipPathPushZN. */
#define VG_MATRIX_CLIP_USER_TO_SURFACE_BRL VG_BRL_ENUM_VALUE(VGMatrixMode, 0x1405)

/* Context parameters (VGParamType) */
/* VG_BRL_separable_blend_modes: blend modes of strokes and of fills and
 * images apart; VG_BLEND_MODE sets both and reads the fill one. */
#define VG_STROKE_BLEND_MODE_BRL VG_BRL_ENUM_VALUE(VGParamType, 0x1190)
#define VG_FILL_BLEND_MODE_BRL VG_BRL_ENUM_VALUE(VGParamType, 0x1191)
/* VG_BRL_separable_cap_style: the caps at the start and the end of an open
 * subpath; VG_STROKE_CAP_STYLE sets both and reads the start one. */
#define VG_STROKE_START_CAP_STYLE_BRL VG_BRL_ENUM_VALUE(VGParamType, 0x1192)
#define VG_STROKE_END_CAP_STYLE_BRL VG_BRL_ENUM_VALUE(VGParamType, 0x1193)
/* VG_BRL_clip_path: fill rule captured by each vgClipPathPushZN
 * (VG_EVEN_ODD or VG_NON_ZERO) ... */
#define VG_CLIP_FILL_RULE_BRL VG_BRL_ENUM_VALUE(VGParamType, 0x1194)
/* ... and the switch that clips drawing to the pushed clip paths. */
#define VG_CLIPPING_BRL VG_BRL_ENUM_VALUE(VGParamType, 0x1195)

/* Paint parameters (VGPaintParamType) */
/* VG_BRL_conical_gradient: five floats x0, y0, x1, y1, repeats; the ramp
 * runs around (x0, y0), starting in the direction of (x1, y1), repeats
 * times per turn (drawing clamps it to 0..16). */
#define VG_PAINT_CONICAL_GRADIENT_BRL VG_BRL_ENUM_VALUE(VGPaintParamType, 0x1A90)
/* VG_BRL_color_ramp_interpolation: a VGColorRampInterpolationTypeBRL. */
#define VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL \
    VG_BRL_ENUM_VALUE(VGPaintParamType, 0x1A91)

/* Paint type (VGPaintType), VG_BRL_conical_gradient */
#define VG_PAINT_TYPE_CONICAL_GRADIENT_BRL VG_BRL_ENUM_VALUE(VGPaintType, 0x1B90)

/* Values of VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL */
typedef enum VG_ENUM_BASE {
    VG_COLOR_RAMP_INTERPOLATION_LINEAR_BRL = 0x1C90, /* the default */
    VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL = 0x1C91, /* cubic Hermite curve through the stops */
    VG_COLOR_RAMP_INTERPOLATION_TYPE_BRL_FORCE_SIZE = VG_MAX_ENUM
} VGColorRampInterpolationTypeBRL;

/* Blend modes (VGBlendMode), VG_BRL_advanced_blend_modes and
 * VG_BRL_separable_blend_modes. Accepted by VG_BLEND_MODE,
 * VG_STROKE_BLEND_MODE_BRL and VG_FILL_BLEND_MODE_BRL. */
#define VG_BLEND_CLEAR_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2090)      /* result transparent black */
#define VG_BLEND_DST_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2091)        /* destination kept: draws nothing */
#define VG_BLEND_SRC_OUT_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2092)    /* source where the destination is not */
#define VG_BLEND_DST_OUT_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2093)    /* destination where the source is not */
#define VG_BLEND_SRC_ATOP_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2094)   /* source over, inside the destination */
#define VG_BLEND_DST_ATOP_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2095)   /* destination over, inside the source */
#define VG_BLEND_XOR_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2096)        /* each only where the other is not */
#define VG_BLEND_OVERLAY_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2097)
#define VG_BLEND_COLOR_DODGE_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2098)
#define VG_BLEND_COLOR_BURN_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x2099)
#define VG_BLEND_HARD_LIGHT_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x209A)
#define VG_BLEND_SOFT_LIGHT_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x209B)
#define VG_BLEND_DIFFERENCE_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x209C)
#define VG_BLEND_EXCLUSION_BRL VG_BRL_ENUM_VALUE(VGBlendMode, 0x209D)

/* ------------------------------------------------------------------------
 * Contexts and drawing surfaces
 *
 * The vgPriv functions work on explicit pointers and need no current
 * context; they report failure only through their result and record no
 * error. Flag arguments count as true only when they are exactly VG_TRUE.
 * Surfaces are 32 bits per pixel and at most 2048 pixels wide and high:
 * creating or resizing one clamps larger sizes.
 * ---------------------------------------------------------------------- */

typedef struct ZNContext ZNContext;
typedef struct ZNSurface ZNSurface;

/* shareWith: a live context whose objects the new one shares, or null. */
VG_API_CALL ZNContext *VG_API_ENTRY vgPrivContextCreateZN(ZNContext *shareWith) VG_API_EXIT;
/* A context that is still current stays usable until it is unbound. */
VG_API_CALL void VG_API_ENTRY vgPrivContextDestroyZN(ZNContext *context) VG_API_EXIT;
/* The largest surface width and height. */
VG_API_CALL VGint VG_API_ENTRY vgPrivSurfaceMaxDimensionGetZN(void) VG_API_EXIT;
VG_API_CALL ZNSurface *VG_API_ENTRY vgPrivSurfaceCreateZN(VGint width, VGint height,
                                                          VGboolean linearColorSpace,
                                                          VGboolean alphaPremultiplied,
                                                          VGboolean alphaMask) VG_API_EXIT;
/* A surface that draws into an image; the image is in use while the surface
 * is current. */
VG_API_CALL ZNSurface *VG_API_ENTRY vgPrivSurfaceCreateFromImageZN(VGImage image,
                                                                   VGboolean alphaMask) VG_API_EXIT;
/* A surface that is still current stays usable until it is unbound. */
VG_API_CALL void VG_API_ENTRY vgPrivSurfaceDestroyZN(ZNSurface *surface) VG_API_EXIT;
/* 0 for a pointer that is no surface of the library. */
VG_API_CALL VGint VG_API_ENTRY vgPrivGetSurfaceWidthZN(ZNSurface *surface) VG_API_EXIT;
VG_API_CALL VGint VG_API_ENTRY vgPrivGetSurfaceHeightZN(ZNSurface *surface) VG_API_EXIT;
/* A VGImageFormat, or -1 for a pointer that is no surface of the library. */
VG_API_CALL VGint VG_API_ENTRY vgPrivGetSurfaceFormatZN(ZNSurface *surface) VG_API_EXIT;
/* width x height 32-bit pixels, top row first, rows packed; null for a
 * pointer that is no surface of the library. */
VG_API_CALL void *VG_API_ENTRY vgPrivGetSurfacePixelsZN(ZNSurface *surface) VG_API_EXIT;
VG_API_CALL VGboolean VG_API_ENTRY vgPrivSurfaceResizeZN(ZNSurface *surface,
                                                         VGint width,
                                                         VGint height) VG_API_EXIT;
/* Binds the pair; two nulls unbind. */
VG_API_CALL VGboolean VG_API_ENTRY vgPrivMakeCurrentZN(ZNContext *context,
                                                       ZNSurface *surface) VG_API_EXIT;

/* One-call set-up: a new context and a surface with an alpha mask, bound
 * and cleared with VG_CLEAR_COLOR. Succeeds without doing anything when a
 * context is already current. */
VG_API_CALL VGboolean VG_API_ENTRY vgInitContextZN(VGint width, VGint height,
                                                   VGboolean linearColorSpace,
                                                   VGboolean alphaPremultiplied) VG_API_EXIT;
/* Unbinds and destroys the current context and surface. */
VG_API_CALL void VG_API_ENTRY vgDestroyContextZN(void) VG_API_EXIT;

/* The current surface. */
VG_API_CALL VGboolean VG_API_ENTRY vgResizeSurfaceZN(VGint width, VGint height) VG_API_EXIT;
VG_API_CALL VGint VG_API_ENTRY vgGetSurfaceWidthZN(void) VG_API_EXIT;
VG_API_CALL VGint VG_API_ENTRY vgGetSurfaceHeightZN(void) VG_API_EXIT;
/* A VGImageFormat, or -1 without a current context. */
VG_API_CALL VGint VG_API_ENTRY vgGetSurfaceFormatZN(void) VG_API_EXIT;
/* Null without a current context and for a surface that draws into an
 * image. */
VG_API_CALL void *VG_API_ENTRY vgGetSurfacePixelsZN(void) VG_API_EXIT;
/* Presenting the pixels is the application's business: does nothing. */
VG_API_CALL void VG_API_ENTRY vgPostSwapBuffersZN(void) VG_API_EXIT;

/* ------------------------------------------------------------------------
 * Extension entry points
 * ---------------------------------------------------------------------- */

/* VG_BRL_clip_path: a stack of at most 15 clip paths on the current
 * surface; while VG_CLIPPING_BRL is on, drawing is clipped to all of them. */
VG_API_CALL void VG_API_ENTRY vgClipPathPushZN(VGPath path) VG_API_EXIT;
VG_API_CALL void VG_API_ENTRY vgClipPathPopZN(void) VG_API_EXIT;
VG_API_CALL void VG_API_ENTRY vgClipPathClearZN(void) VG_API_EXIT;

/* VG_BRL_filters: vgColorMatrix applied to one image in place. */
VG_API_CALL void VG_API_ENTRY vgColorMatrixZN(VGImage image,
                                              const VGfloat *matrix) VG_API_EXIT;

/* VG_BRL_mask: vgMask, except for images of colour formats: with
 * VG_SET_MASK they set the mask to their luminance times their alpha, the
 * other operations leave the mask unchanged. */
VG_API_CALL void VG_API_ENTRY vgMaskZN(VGHandle mask, VGMaskOperation operation,
                                       VGint x, VGint y, VGint width,
                                       VGint height) VG_API_EXIT;

/* Cast the result of vgGetProcAddressZN to the matching type below. */
typedef void (VG_API_ENTRYP ZNProc)(void);
typedef void (VG_API_ENTRYP PFNVGCLIPPATHPUSHZNPROC)(VGPath path);
typedef void (VG_API_ENTRYP PFNVGCLIPPATHPOPZNPROC)(void);
typedef void (VG_API_ENTRYP PFNVGCLIPPATHCLEARZNPROC)(void);
typedef void (VG_API_ENTRYP PFNVGCOLORMATRIXZNPROC)(VGImage image,
                                                    const VGfloat *matrix);
typedef void (VG_API_ENTRYP PFNVGMASKZNPROC)(VGHandle mask,
                                             VGMaskOperation operation, VGint x,
                                             VGint y, VGint width, VGint height);

/* Looks up an extension entry point by its name, with the suffix ZN or BRL
 * (vgMaskZN and vgMaskBRL give the same function); null for any other name. */
VG_API_CALL ZNProc VG_API_ENTRY vgGetProcAddressZN(const char *name) VG_API_EXIT;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZENTROVA_VG_VGEXT_H */
