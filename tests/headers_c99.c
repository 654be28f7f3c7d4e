/*
 * The public headers must compile on their own as strict C99 (the build
 * compiles this file with -std=c99 -pedantic -Werror). It is never linked:
 * taking the addresses of the entry points only has to type-check.
 */
#include <VG/openvg.h>
#include <VG/vgu.h>
#include <VG/vgext.h>

/* Values built from bit fields, checked at compile time
 * (C99 has no static assertion, hence the array trick). */
#define HEADERS_CHECK(name, cond) typedef char headersCheck_##name[(cond) ? 1 : -1]

HEADERS_CHECK(enumsAre32Bit, sizeof(VGImageFormat) == 4 && sizeof(VGboolean) == 4);
HEADERS_CHECK(handleIs32Bit, sizeof(VGHandle) == 4 && sizeof(VGint) == 4);
HEADERS_CHECK(argbFormat, VG_sARGB_8888 == 65 && VG_lARGB_8888_PRE == 73);
HEADERS_CHECK(bgraFormat, VG_sBGR_565 == 131 && VG_sBGRA_8888_PRE == 130);
HEADERS_CHECK(abgrFormat, VG_sABGR_1555 == 196 && VG_lABGR_8888_PRE == 201);
HEADERS_CHECK(pathCommands, VG_MOVE_TO_ABS == (VG_MOVE_TO | VG_ABSOLUTE) &&
                                VG_QUAD_TO_REL == (VG_QUAD_TO | VG_RELATIVE) &&
                                VG_SCCWARC_TO_REL == (VG_SCCWARC_TO | VG_RELATIVE) &&
                                VG_LCWARC_TO_REL == (VG_LCWARC_TO | VG_RELATIVE));
HEADERS_CHECK(allCapabilities, VG_PATH_CAPABILITY_ALL == 0xFFF);
HEADERS_CHECK(extensionParams, VG_STROKE_BLEND_MODE_BRL == 0x1190 && VG_CLIPPING_BRL == 0x1195);
HEADERS_CHECK(extensionBlends, VG_BLEND_CLEAR_BRL == 0x2090 && VG_BLEND_EXCLUSION_BRL == 0x209D);

int headersC99Probe(VGint which);

/* One entry point of each header family, stored through the generic
 * procedure type, and typed pointers for the five looked-up extensions. */
static const ZNProc probeEntryPoints[] = {
    (ZNProc)vgGetError,
    (ZNProc)vgSetfv,
    (ZNProc)vgDrawPath,
    (ZNProc)vgGetString,
    (ZNProc)vguArc,
    (ZNProc)vguComputeWarpQuadToQuad,
    (ZNProc)vgPrivSurfaceCreateZN,
    (ZNProc)vgPrivMakeCurrentZN,
    (ZNProc)vgInitContextZN,
    (ZNProc)vgGetSurfacePixelsZN,
    (ZNProc)vgGetProcAddressZN,
};

static const PFNVGCLIPPATHPUSHZNPROC probePush = vgClipPathPushZN;
static const PFNVGCLIPPATHPOPZNPROC probePop = vgClipPathPopZN;
static const PFNVGCLIPPATHCLEARZNPROC probeClear = vgClipPathClearZN;
static const PFNVGCOLORMATRIXZNPROC probeColorMatrix = vgColorMatrixZN;
static const PFNVGMASKZNPROC probeMask = vgMaskZN;

int headersC99Probe(VGint which) {
  VGint value = 0;
  switch (which) {
    case VG_CLIPPING_BRL:
      value = VG_TRUE;
      break;
    case VG_BLEND_MODE:
      value = VG_BLEND_COLOR_DODGE_BRL;
      break;
    case VG_MATRIX_MODE:
      value = VG_MATRIX_CLIP_USER_TO_SURFACE_BRL;
      break;
    case VG_PAINT_TYPE:
      value = VG_PAINT_TYPE_CONICAL_GRADIENT_BRL;
      break;
    case VG_PAINT_COLOR_RAMP_INTERPOLATION_TYPE_BRL:
      value = VG_COLOR_RAMP_INTERPOLATION_SMOOTH_BRL;
      break;
    default:
      value = (VGint)VGU_ARC_PIE;
      break;
  }
  return value + (probeEntryPoints[0] != 0) + (probePush != 0) + (probePop != 0) + (probeClear != 0) +
         (probeColorMatrix != 0) + (probeMask != 0);
}
