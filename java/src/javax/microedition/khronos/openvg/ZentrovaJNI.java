package javax.microedition.khronos.openvg;

/**
 * The Zentrova library for Java programs: one static native method per
 * OpenVG, VGU and Zentrova entry point, and the constants of the C headers
 * (inherited from {@link VG}, generated from the headers at build time).
 *
 * <p>Object handles are ints, context and surface pointers longs (0 for
 * none). Methods whose names end in A take each C pointer as an array and an
 * offset counted in array elements; the array must hold every element the
 * call reads or writes from the offset on, or the method calls nothing and
 * throws {@link ArrayIndexOutOfBoundsException}. Untyped data (path
 * coordinates, image and pixel data) comes as an Object with a dataKind:
 * 1 byte[], 2 short[], 3 int[], 4 float[] (paths only); any other kind, or
 * an array of another type, makes the library refuse the call with
 * VG_ILLEGAL_ARGUMENT_ERROR. Methods ending in BRL reach the library's own
 * context and surface entry points and its extensions. Errors stay in the
 * library's error state, read with {@link #vgGetError()}.
 *
 * <p>The library keeps one current context for the whole process and takes
 * no locks: callers serialise their calls.
 */
public final class ZentrovaJNI implements VG {
    static {
        System.loadLibrary("zentrovajni");
    }

    private ZentrovaJNI() {}

    // Errors and context parameters
    public static native int vgGetError();
    public static native void vgFlush();
    public static native void vgFinish();
    public static native void vgSetf(int type, float value);
    public static native void vgSeti(int type, int value);
    public static native void vgSetfvA(int type, int count, float[] values, int offset);
    public static native void vgSetivA(int type, int count, int[] values, int offset);
    public static native float vgGetf(int type);
    public static native int vgGeti(int type);
    public static native int vgGetVectorSize(int type);
    public static native void vgGetfvA(int type, int count, float[] values, int offset);
    public static native void vgGetivA(int type, int count, int[] values, int offset);

    // Object parameters
    public static native void vgSetParameterf(int object, int paramType, float value);
    public static native void vgSetParameteri(int object, int paramType, int value);
    public static native void vgSetParameterfvA(int object, int paramType, int count, float[] values, int offset);
    public static native void vgSetParameterivA(int object, int paramType, int count, int[] values, int offset);
    public static native float vgGetParameterf(int object, int paramType);
    public static native int vgGetParameteri(int object, int paramType);
    public static native int vgGetParameterVectorSize(int object, int paramType);
    public static native void vgGetParameterfvA(int object, int paramType, int count, float[] values, int offset);
    public static native void vgGetParameterivA(int object, int paramType, int count, int[] values, int offset);

    // Matrices: nine floats sx, shy, w0, shx, sy, w1, tx, ty, w2
    public static native void vgLoadIdentity();
    public static native void vgLoadMatrixA(float[] m, int offset);
    public static native void vgGetMatrixA(float[] m, int offset);
    public static native void vgMultMatrixA(float[] m, int offset);
    public static native void vgTranslate(float tx, float ty);
    public static native void vgScale(float sx, float sy);
    public static native void vgShear(float shx, float shy);
    public static native void vgRotate(float angle);

    // Masking and clearing
    public static native void vgMask(int mask, int operation, int x, int y, int width, int height);
    public static native void vgRenderToMask(int path, int paintModes, int operation);
    public static native int vgCreateMaskLayer(int width, int height);
    public static native void vgDestroyMaskLayer(int maskLayer);
    public static native void vgFillMaskLayer(int maskLayer, int x, int y, int width, int height, float value);
    public static native void vgCopyMask(int maskLayer, int dx, int dy, int sx, int sy, int width, int height);
    public static native void vgClear(int x, int y, int width, int height);

    // Paths
    public static native int vgCreatePath(int pathFormat, int datatype, float scale, float bias,
                                          int segmentCapacityHint, int coordCapacityHint, int capabilities);
    public static native void vgClearPath(int path, int capabilities);
    public static native void vgDestroyPath(int path);
    public static native void vgRemovePathCapabilities(int path, int capabilities);
    public static native int vgGetPathCapabilities(int path);
    public static native void vgAppendPath(int dstPath, int srcPath);
    /**
     * pathData holds the coordinates of the numSegments commands, in the
     * path's datatype; a command the library does not know makes it refuse
     * the call with VG_ILLEGAL_ARGUMENT_ERROR.
     */
    public static native void vgAppendPathDataAA(int dstPath, int numSegments, byte[] pathSegments, int segmentsOffset,
                                                 Object pathData, int dataOffset, int dataKind);
    /**
     * pathData holds the new coordinates of numSegments segments from
     * startIndex, in the path's datatype. A path's commands cannot be read
     * back, so unless the segments are the whole path (when the array must
     * hold the path's VG_PATH_NUM_COORDS coordinates) the array must hold
     * as many coordinates as the segments could take: six per segment, but
     * never more than VG_PATH_NUM_COORDS.
     */
    public static native void vgModifyPathCoordsA(int dstPath, int startIndex, int numSegments, Object pathData,
                                                  int dataOffset, int dataKind);
    public static native void vgTransformPath(int dstPath, int srcPath);
    public static native boolean vgInterpolatePath(int dstPath, int startPath, int endPath, float amount);
    public static native float vgPathLength(int path, int startSegment, int numSegments);
    /** Writes x, y, tangent x and tangent y into values[offset] to values[offset + 3]. */
    public static native void vgPointAlongPathA(int path, int startSegment, int numSegments, float distance,
                                                float[] values, int offset);
    /** Writes min x, min y, width and height into values[offset] to values[offset + 3]. */
    public static native void vgPathBoundsA(int path, float[] values, int offset);
    /** As {@link #vgPathBoundsA}, in surface coordinates. */
    public static native void vgPathTransformedBoundsA(int path, float[] values, int offset);
    public static native void vgDrawPath(int path, int paintModes);

    // Paints
    public static native int vgCreatePaint();
    public static native void vgDestroyPaint(int paint);
    public static native void vgSetPaint(int paint, int paintModes);
    public static native int vgGetPaint(int paintMode);
    public static native void vgSetColor(int paint, int rgba);
    public static native int vgGetColor(int paint);
    public static native void vgPaintPattern(int paint, int pattern);

    // Images
    public static native int vgCreateImage(int format, int width, int height, int allowedQuality);
    public static native void vgDestroyImage(int image);
    public static native void vgClearImage(int image, int x, int y, int width, int height);
    /**
     * data holds height rows of width pixels of dataFormat, the first at
     * offset and the next dataStride bytes on (a negative stride runs the
     * rows backwards, and the array must then hold the rows before the
     * offset).
     */
    public static native void vgImageSubDataA(int image, Object data, int offset, int dataKind, int dataStride,
                                              int dataFormat, int x, int y, int width, int height);
    public static native void vgGetImageSubDataA(int image, Object data, int offset, int dataKind, int dataStride,
                                                 int dataFormat, int x, int y, int width, int height);
    public static native int vgChildImage(int parent, int x, int y, int width, int height);
    public static native int vgGetParent(int image);
    public static native void vgCopyImage(int dst, int dx, int dy, int src, int sx, int sy, int width, int height,
                                          boolean dither);
    public static native void vgDrawImage(int image);
    public static native void vgSetPixels(int dx, int dy, int src, int sx, int sy, int width, int height);
    public static native void vgWritePixelsA(Object data, int offset, int dataKind, int dataStride, int dataFormat,
                                             int dx, int dy, int width, int height);
    public static native void vgGetPixels(int dst, int dx, int dy, int sx, int sy, int width, int height);
    public static native void vgReadPixelsA(Object data, int offset, int dataKind, int dataStride, int dataFormat,
                                            int sx, int sy, int width, int height);
    public static native void vgCopyPixels(int dx, int dy, int sx, int sy, int width, int height);

    // Fonts
    public static native int vgCreateFont(int glyphCapacityHint);
    public static native void vgDestroyFont(int font);
    public static native void vgSetGlyphToPathA(int font, int glyphIndex, int path, boolean isHinted,
                                                float[] glyphOrigin, int originOffset, float[] escapement,
                                                int escapementOffset);
    public static native void vgSetGlyphToImageA(int font, int glyphIndex, int image, float[] glyphOrigin,
                                                 int originOffset, float[] escapement, int escapementOffset);
    public static native void vgClearGlyph(int font, int glyphIndex);
    public static native void vgDrawGlyph(int font, int glyphIndex, int paintModes, boolean allowAutoHinting);
    /** adjustmentsX and adjustmentsY may be null (no adjustments). */
    public static native void vgDrawGlyphsA(int font, int glyphCount, int[] glyphIndices, int indicesOffset,
                                            float[] adjustmentsX, int adjXOffset, float[] adjustmentsY,
                                            int adjYOffset, int paintModes, boolean allowAutoHinting);

    // Image filters
    public static native void vgColorMatrixA(int dst, int src, float[] matrix, int offset);
    public static native void vgConvolveA(int dst, int src, int kernelWidth, int kernelHeight, int shiftX, int shiftY,
                                          short[] kernel, int kernelOffset, float scale, float bias, int tilingMode);
    public static native void vgSeparableConvolveA(int dst, int src, int kernelWidth, int kernelHeight, int shiftX,
                                                   int shiftY, short[] kernelX, int kernelXOffset, short[] kernelY,
                                                   int kernelYOffset, float scale, float bias, int tilingMode);
    public static native void vgGaussianBlur(int dst, int src, float stdDeviationX, float stdDeviationY,
                                             int tilingMode);
    public static native void vgLookupA(int dst, int src, byte[] red, int redOffset, byte[] green, int greenOffset,
                                        byte[] blue, int blueOffset, byte[] alpha, int alphaOffset,
                                        boolean outputLinear, boolean outputPremultiplied);
    public static native void vgLookupSingleA(int dst, int src, int[] lookupTable, int offset, int sourceChannel,
                                              boolean outputLinear, boolean outputPremultiplied);

    // Queries
    public static native int vgHardwareQuery(int key, int setting);
    /** The library's text for name, or null when it has none. */
    public static native String vgGetString(int name);

    // VGU
    public static native int vguLine(int path, float x0, float y0, float x1, float y1);
    /** points holds count (x, y) pairs from offset on. */
    public static native int vguPolygonA(int path, float[] points, int offset, int count, boolean closed);
    public static native int vguRect(int path, float x, float y, float width, float height);
    public static native int vguRoundRect(int path, float x, float y, float width, float height, float arcWidth,
                                          float arcHeight);
    public static native int vguEllipse(int path, float cx, float cy, float width, float height);
    public static native int vguArc(int path, float x, float y, float width, float height, float startAngle,
                                    float angleExtent, int arcType);
    public static native int vguComputeWarpQuadToSquareA(float sx0, float sy0, float sx1, float sy1, float sx2,
                                                         float sy2, float sx3, float sy3, float[] matrix,
                                                         int offset);
    public static native int vguComputeWarpSquareToQuadA(float dx0, float dy0, float dx1, float dy1, float dx2,
                                                         float dy2, float dx3, float dy3, float[] matrix,
                                                         int offset);
    public static native int vguComputeWarpQuadToQuadA(float dx0, float dy0, float dx1, float dy1, float dx2,
                                                       float dy2, float dx3, float dy3, float sx0, float sy0,
                                                       float sx1, float sy1, float sx2, float sy2, float sx3,
                                                       float sy3, float[] matrix, int offset);

    // Extensions
    public static native void vgClipPathPushBRL(int path);
    public static native void vgClipPathPopBRL();
    public static native void vgClipPathClearBRL();
    /** The colour-matrix filter applied to one image in place: 20 floats from offset on. */
    public static native void vgColorMatrixBRL(int handle, float[] matrix, int offset);

    // Contexts and surfaces
    /** A new context sharing the objects of sharedContext (or of none for 0); 0 on failure. */
    public static native long vgPrivContextCreateBRL(long sharedContext);
    public static native void vgPrivContextDestroyBRL(long context);
    public static native int vgPrivSurfaceMaxDimensionGetBRL();
    /** A new memory surface; 0 on failure. */
    public static native long vgPrivSurfaceCreateBRL(int width, int height, boolean linearColorSpace,
                                                     boolean alphaPremultiplied, boolean alphaMask);
    public static native long vgPrivSurfaceCreateFromImageBRL(int image, boolean alphaMask);
    public static native boolean vgPrivSurfaceResizeBRL(long surface, int width, int height);
    public static native void vgPrivSurfaceDestroyBRL(long surface);
    public static native int vgPrivGetSurfaceWidthBRL(long surface);
    public static native int vgPrivGetSurfaceHeightBRL(long surface);
    public static native int vgPrivGetSurfaceFormatBRL(long surface);
    /**
     * The surface's pixels without a copy: width x height 32-bit words in
     * the surface's format, rows top first, each word in the machine's byte
     * order; null for a value that is no live surface. The buffer shows the
     * surface memory directly and stays valid only while the surface exists
     * and keeps its size: do not touch it after destroying or resizing the
     * surface.
     */
    public static native java.nio.ByteBuffer vgPrivGetSurfacePixelsBRL(long surface);
    /**
     * Copies the surface's width x height words, rows top first, into
     * dst[offset] onwards, exchanging red and blue when swapRB is true
     * (0xAARRGGBB becomes 0xAABBGGRR). Throws
     * ArrayIndexOutOfBoundsException, writing nothing, when dst cannot hold
     * them. Returns 0.
     */
    public static native int vgPrivCopySurfacePixelsBRL(long surface, int[] dst, int offset, boolean swapRB);
    /** Binds the pair; two zeros unbind. */
    public static native boolean vgPrivMakeCurrentBRL(long context, long surface);
    public static native int vgGetSurfaceWidthBRL();
    public static native int vgGetSurfaceHeightBRL();
    public static native int vgGetSurfaceFormatBRL();
    /**
     * The current surface's pixels without a copy, as
     * {@link #vgPrivGetSurfacePixelsBRL}; null without a current surface.
     * The buffer stays valid only while the surface exists and keeps its
     * size.
     */
    public static native java.nio.ByteBuffer vgGetSurfacePixelsBRL();
    /** As {@link #vgPrivCopySurfacePixelsBRL}, for the current surface. */
    public static native int vgCopySurfacePixelsBRL(int[] dst, int offset, boolean swapRB);
    public static native void vgPostSwapBuffersBRL();
}
