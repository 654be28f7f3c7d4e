import static javax.microedition.khronos.openvg.VG.*;
import static javax.microedition.khronos.openvg.ZentrovaJNI.*;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.List;
import java.util.function.IntPredicate;
import java.util.function.IntUnaryOperator;
import java.util.function.Supplier;

/**
 * The Java binding through its class: each plain method group once, each
 * array method at offsets 0 and 2 with a guard band around the part it is
 * given, the boolean, buffer and string results, and a table of bad
 * arguments (offsets and arrays out of range, wrong array kinds, null
 * arrays, values that are no context or surface). Exits with status 1 when
 * a check fails.
 *
 * Pixel checks work on a 16 x 16 sRGB surface with straight alpha and an
 * alpha mask (VG_sARGB_8888: the words read back are the 0xAARRGGBB of the
 * colour drawn), cleared to white before each test.
 */
public final class ZentrovaJNITest {
    static final int W = 16;
    static final int H = 16;
    static final int[] OFFSETS = {0, 2};
    static final int WHITE = 0xFFFFFFFF;
    // Colours as vgSetColor takes them (0xRRGGBBAA) and as the surface holds them (0xAARRGGBB).
    static final int RED = 0xFF0000FF;
    static final int GREEN = 0x00FF00FF;
    static final int BLUE = 0x0000FFFF;
    static final int BAD_HANDLE = 0x0BAD0BAD;

    static long context;
    static long surface;

    private ZentrovaJNITest() {}

    record Test(String name, Runnable body) {}

    // ------------------------------------------------------------------
    // Builders

    static int argb(int rgba) {
        return (rgba >>> 8) | (rgba << 24);
    }

    static int newPath(int datatype) {
        return vgCreatePath(VG_PATH_FORMAT_STANDARD, datatype, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
    }

    static int pathOf(byte[] commands, float... coords) {
        int path = newPath(VG_PATH_DATATYPE_F);
        vgAppendPathDataAA(path, commands.length, commands, 0, coords, 0, 4);
        return path;
    }

    static int rectPath(float x, float y, float w, float h) {
        int path = newPath(VG_PATH_DATATYPE_F);
        vguRect(path, x, y, w, h);
        return path;
    }

    static int colorPaint(int rgba) {
        int paint = vgCreatePaint();
        vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
        vgSetColor(paint, rgba);
        return paint;
    }

    /** Fills a rectangle with a colour (0xRRGGBBAA) as the fill paint. */
    static void fillRect(float x, float y, float w, float h, int rgba) {
        int path = rectPath(x, y, w, h);
        int paint = colorPaint(rgba);
        vgSetPaint(paint, VG_FILL_PATH);
        vgDrawPath(path, VG_FILL_PATH);
        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
        vgDestroyPaint(paint);
        vgDestroyPath(path);
    }

    static void setClearColor(float r, float g, float b, float a) {
        vgSetfvA(VG_CLEAR_COLOR, 4, new float[] {r, g, b, a}, 0);
    }

    /** A 0xAARRGGBB image of the given size, cleared to a colour. */
    static int imageOf(int width, int height, float r, float g, float b, float a) {
        int image = vgCreateImage(VG_sARGB_8888, width, height, VG_IMAGE_QUALITY_NONANTIALIASED);
        setClearColor(r, g, b, a);
        vgClearImage(image, 0, 0, width, height);
        setClearColor(1, 1, 1, 1);
        return image;
    }

    /** The surface pixel at (x, y), y counting up from the bottom row, as 0xAARRGGBB. */
    static int pixel(int x, int y) {
        int[] p = {Check.INT_SENTINEL};
        vgReadPixelsA(p, 0, 3, 4, VG_sARGB_8888, x, y, 1, 1);
        return p[0];
    }

    static void writePixel(int x, int y, int argb) {
        vgWritePixelsA(new int[] {argb}, 0, 3, 4, VG_sARGB_8888, x, y, 1, 1);
    }

    static int imagePixel(int image, int x, int y) {
        int[] p = {Check.INT_SENTINEL};
        vgGetImageSubDataA(image, p, 0, 3, 4, VG_sARGB_8888, x, y, 1, 1);
        return p[0];
    }

    static float[] bounds(int path) {
        float[] b = new float[4];
        vgPathBoundsA(path, b, 0);
        return b;
    }

    static float[] glyphOrigin() {
        float[] o = new float[2];
        vgGetfvA(VG_GLYPH_ORIGIN, 2, o, 0);
        return o;
    }

    static void setGlyphOrigin(float x, float y) {
        vgSetfvA(VG_GLYPH_ORIGIN, 2, new float[] {x, y}, 0);
    }

    /** The current matrix of the current matrix mode. */
    static float[] matrix() {
        float[] m = new float[9];
        vgGetMatrixA(m, 0);
        return m;
    }

    /** a x b for 3 x 3 matrices stored as the API stores them (column by column). */
    static float[] multiply(float[] a, float[] b) {
        float[] c = new float[9];
        for (int col = 0; col < 3; ++col) {
            for (int row = 0; row < 3; ++row) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) sum += (double) a[k * 3 + row] * b[col * 3 + k];
                c[col * 3 + row] = (float) sum;
            }
        }
        return c;
    }

    static String text(float[] values) {
        return java.util.Arrays.toString(values);
    }

    /** Binds the test surface and puts every state a test touches back to its default. */
    static void reset() {
        Check.that(vgPrivMakeCurrentBRL(context, surface), "binding the test surface");
        while (vgGetError() != VG_NO_ERROR) {
            // drain errors a failed test left behind
        }
        vgSeti(VG_MASKING, VG_FALSE);
        vgSeti(VG_SCISSORING, VG_FALSE);
        vgSeti(VG_CLIPPING_BRL, VG_FALSE);
        vgClipPathClearBRL();
        vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_NONANTIALIASED);
        vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
        vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_NORMAL);
        for (int mode : new int[] {VG_MATRIX_PATH_USER_TO_SURFACE, VG_MATRIX_IMAGE_USER_TO_SURFACE,
                 VG_MATRIX_FILL_PAINT_TO_USER, VG_MATRIX_STROKE_PAINT_TO_USER, VG_MATRIX_GLYPH_USER_TO_SURFACE}) {
            vgSeti(VG_MATRIX_MODE, mode);
            vgLoadIdentity();
        }
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
        setGlyphOrigin(0, 0);
        setClearColor(1, 1, 1, 1);
        vgClear(0, 0, W, H);
        Check.noError("reset");
    }

    // ------------------------------------------------------------------
    // Plain methods, one group at a time

    static void errorsAndContextParameters() {
        vgSetf(VG_STROKE_LINE_WIDTH, 2.5f);
        Check.near(2.5f, vgGetf(VG_STROKE_LINE_WIDTH), 0, "vgSetf/vgGetf");
        for (int rule : new int[] {VG_EVEN_ODD, VG_NON_ZERO}) {
            vgSeti(VG_FILL_RULE, rule);
            Check.equal(rule, vgGeti(VG_FILL_RULE), "vgSeti/vgGeti fill rule");
        }
        Check.equal(4, vgGetVectorSize(VG_CLEAR_COLOR), "vector size of the clear colour");
        Check.equal(1, vgGetVectorSize(VG_FILL_RULE), "vector size of the fill rule");
        vgFlush();
        vgFinish();
        Check.noError("vgFlush, vgFinish");
        vgSeti(VG_FILL_RULE, 0x7777);
        Check.error(VG_ILLEGAL_ARGUMENT_ERROR, "a bad fill rule");
        Check.noError("vgGetError clears the error");
        Check.equal(VG_NON_ZERO, vgGeti(VG_FILL_RULE), "the refused value is not taken");
        Check.that(vgPrivMakeCurrentBRL(0, 0), "unbinding answers true");
        Check.error(VG_NO_CONTEXT_ERROR, "vgGetError without a current context");
    }

    static void objectParameters() {
        int paint = vgCreatePaint();
        Check.that(paint != VG_INVALID_HANDLE, "vgCreatePaint");
        vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
        Check.equal(VG_PAINT_TYPE_LINEAR_GRADIENT, vgGetParameteri(paint, VG_PAINT_TYPE), "vgSetParameteri");
        // An enumerated value given as a float is floored.
        vgSetParameterf(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, VG_COLOR_RAMP_SPREAD_REFLECT + 0.75f);
        Check.equal(VG_COLOR_RAMP_SPREAD_REFLECT, vgGetParameteri(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE),
                "vgSetParameterf of an enumeration");
        Check.near(VG_COLOR_RAMP_SPREAD_REFLECT, vgGetParameterf(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE), 0,
                "vgGetParameterf");
        Check.equal(4, vgGetParameterVectorSize(paint, VG_PAINT_COLOR), "vector size of the paint colour");
        Check.equal(1, vgGetParameterVectorSize(paint, VG_PAINT_TYPE), "vector size of the paint type");
        int path = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_S_16, 0.5f, 3, 0, 0, VG_PATH_CAPABILITY_ALL);
        Check.near(0.5f, vgGetParameterf(path, VG_PATH_SCALE), 0, "path scale");
        Check.near(3, vgGetParameterf(path, VG_PATH_BIAS), 0, "path bias");
        Check.equal(VG_PATH_DATATYPE_S_16, vgGetParameteri(path, VG_PATH_DATATYPE), "path datatype");
        Check.noError("object parameters");
        vgSetParameteri(paint, 0x7777, 1);
        Check.error(VG_ILLEGAL_ARGUMENT_ERROR, "an unknown parameter");
        vgGetParameteri(BAD_HANDLE, VG_PAINT_TYPE);
        Check.error(VG_BAD_HANDLE_ERROR, "a handle that is no object");
        vgDestroyPath(path);
        vgDestroyPaint(paint);
    }

    static void matrices() {
        float[] expected = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        vgLoadIdentity();
        Check.floatsAt(expected, matrix(), 0, 0, "vgLoadIdentity");
        vgTranslate(3, 4);
        expected = multiply(expected, new float[] {1, 0, 0, 0, 1, 0, 3, 4, 1});
        vgScale(2, 5);
        expected = multiply(expected, new float[] {2, 0, 0, 0, 5, 0, 0, 0, 1});
        vgShear(0.5f, 0.25f);
        expected = multiply(expected, new float[] {1, 0.25f, 0, 0.5f, 1, 0, 0, 0, 1});
        vgRotate(30);
        float c = (float) Math.cos(Math.toRadians(30));
        float s = (float) Math.sin(Math.toRadians(30));
        expected = multiply(expected, new float[] {c, s, 0, -s, c, 0, 0, 0, 1});
        Check.floatsAt(expected, matrix(), 0, 1e-4, "translate, scale, shear, rotate");
        // Each matrix mode has its own matrix.
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_IMAGE_USER_TO_SURFACE);
        Check.floatsAt(new float[] {1, 0, 0, 0, 1, 0, 0, 0, 1}, matrix(), 0, 0, "the image matrix is apart");
        Check.noError("matrices");
    }

    static void masksAndClearing() {
        vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, W, H);
        int layer = vgCreateMaskLayer(8, H);
        Check.that(layer != VG_INVALID_HANDLE, "vgCreateMaskLayer");
        vgFillMaskLayer(layer, 0, 0, 8, H, 0);
        vgMask(layer, VG_SET_MASK, 0, 0, 8, H);
        vgSeti(VG_MASKING, VG_TRUE);
        fillRect(0, 0, W, H, RED);
        Check.equal(WHITE, pixel(2, 5), "the zero mask layer closes the left half");
        Check.equal(argb(RED), pixel(12, 5), "the right half stays open");

        int bar = rectPath(0, 0, 4, H);
        vgRenderToMask(bar, VG_FILL_PATH, VG_UNION_MASK);
        fillRect(0, 0, W, H, BLUE);
        Check.equal(argb(BLUE), pixel(1, 5), "vgRenderToMask opens the bar");
        Check.equal(WHITE, pixel(6, 5), "beside the bar the mask stays closed");

        // The surface mask's left half (open 0..3, closed 4..7) into the
        // layer, then from the layer onto the right half.
        vgCopyMask(layer, 0, 0, 0, 0, 8, H);
        vgMask(VG_INVALID_HANDLE, VG_FILL_MASK, 0, 0, W, H);
        vgMask(layer, VG_SET_MASK, 8, 0, 8, H);
        fillRect(0, 0, W, H, GREEN);
        Check.equal(argb(GREEN), pixel(6, 5), "vgMask VG_FILL_MASK opens all");
        Check.equal(argb(GREEN), pixel(9, 5), "copied mask: open part");
        Check.equal(argb(BLUE), pixel(13, 5), "copied mask: closed part");
        Check.noError("mask operations");

        vgClear(0, 0, W, H);
        Check.equal(WHITE, pixel(13, 5), "vgClear ignores the mask");
        vgClear(0, 0, 2, 2);
        Check.noError("vgClear");
        vgDestroyMaskLayer(layer);
        vgFillMaskLayer(layer, 0, 0, 1, 1, 1);
        Check.error(VG_BAD_HANDLE_ERROR, "a destroyed mask layer");
        vgDestroyPath(bar);
    }

    static void paths() {
        byte[] line = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS};
        int a = pathOf(line, 0, 0, 3, 4);
        Check.near(5, vgPathLength(a, 0, 2), 1e-4, "vgPathLength");
        Check.equal(VG_PATH_CAPABILITY_ALL, vgGetPathCapabilities(a), "vgGetPathCapabilities");
        vgRemovePathCapabilities(a, VG_PATH_CAPABILITY_PATH_LENGTH);
        Check.equal(VG_PATH_CAPABILITY_ALL & ~VG_PATH_CAPABILITY_PATH_LENGTH, vgGetPathCapabilities(a),
                "vgRemovePathCapabilities");
        Check.near(-1, vgPathLength(a, 0, 2), 0, "vgPathLength without the capability");
        Check.error(VG_PATH_CAPABILITY_ERROR, "vgPathLength without the capability");

        int b = newPath(VG_PATH_DATATYPE_F);
        vgAppendPath(b, a);
        Check.floatsAt(new float[] {0, 0, 3, 4}, bounds(b), 0, 1e-5, "vgAppendPath");
        int c = pathOf(line, 10, 20, 13, 24);
        int d = newPath(VG_PATH_DATATYPE_F);
        Check.that(vgInterpolatePath(d, b, c, 0.5f), "vgInterpolatePath answers true");
        Check.floatsAt(new float[] {5, 10, 3, 4}, bounds(d), 0, 1e-4, "vgInterpolatePath halfway");
        int e = newPath(VG_PATH_DATATYPE_F);
        Check.that(!vgInterpolatePath(e, b, pathOf(new byte[] {VG_MOVE_TO_ABS}, 1, 1), 0.5f),
                "vgInterpolatePath of unlike paths answers false");
        vgTranslate(100, 50);
        int t = newPath(VG_PATH_DATATYPE_F);
        vgTransformPath(t, a);
        vgLoadIdentity();
        Check.floatsAt(new float[] {100, 50, 3, 4}, bounds(t), 0, 1e-4, "vgTransformPath");
        vgClearPath(b, VG_PATH_CAPABILITY_ALL);
        Check.equal(0, vgGetParameteri(b, VG_PATH_NUM_SEGMENTS), "vgClearPath");

        int square = rectPath(2, 2, 4, 4);
        int paint = colorPaint(RED);
        vgSetPaint(paint, VG_FILL_PATH);
        vgDrawPath(square, VG_FILL_PATH);
        Check.equal(argb(RED), pixel(3, 3), "vgDrawPath inside");
        Check.equal(WHITE, pixel(8, 8), "vgDrawPath outside");
        Check.noError("paths");
        vgDestroyPath(a);
        vgGetPathCapabilities(a);
        Check.error(VG_BAD_HANDLE_ERROR, "a destroyed path");
        for (int p : new int[] {b, c, d, e, t, square}) vgDestroyPath(p);
        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
        vgDestroyPaint(paint);
    }

    static void paints() {
        int paint = vgCreatePaint();
        vgSetPaint(paint, VG_FILL_PATH);
        Check.equal(paint, vgGetPaint(VG_FILL_PATH), "vgGetPaint of the fill paint");
        Check.equal(VG_INVALID_HANDLE, vgGetPaint(VG_STROKE_PATH), "the stroke paint is apart");
        vgSetColor(paint, 0x11223344);
        Check.equal(0x11223344, vgGetColor(paint), "vgSetColor/vgGetColor");
        int image = imageOf(4, 4, 1, 0, 0, 1);
        vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_PATTERN);
        vgPaintPattern(paint, image);
        int square = rectPath(0, 0, 4, 4);
        vgDrawPath(square, VG_FILL_PATH);
        Check.equal(0xFFFF0000, pixel(1, 1), "a pattern fill");
        Check.noError("paints");
        vgPaintPattern(paint, BAD_HANDLE);
        Check.error(VG_BAD_HANDLE_ERROR, "a pattern that is no image");
        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
        vgDestroyPaint(paint);
        vgGetColor(paint);
        Check.error(VG_BAD_HANDLE_ERROR, "a destroyed paint");
        vgDestroyImage(image);
        vgDestroyPath(square);
    }

    static void imagesAndPixels() {
        int image = imageOf(8, 8, 1, 0, 0, 1);
        Check.that(image != VG_INVALID_HANDLE, "vgCreateImage");
        Check.equal(0xFFFF0000, imagePixel(image, 3, 3), "vgClearImage");
        int child = vgChildImage(image, 2, 2, 4, 4);
        Check.equal(image, vgGetParent(child), "vgGetParent of a child");
        Check.equal(image, vgGetParent(image), "vgGetParent of a root image");
        int copy = vgCreateImage(VG_sARGB_8888, 8, 8, VG_IMAGE_QUALITY_NONANTIALIASED);
        vgCopyImage(copy, 1, 1, image, 0, 0, 2, 2, false);
        Check.equal(0xFFFF0000, imagePixel(copy, 2, 2), "vgCopyImage inside");
        Check.equal(0, imagePixel(copy, 4, 4), "vgCopyImage outside");
        vgDrawImage(copy);
        Check.equal(0xFFFF0000, pixel(1, 1), "vgDrawImage, opaque part");
        Check.equal(WHITE, pixel(5, 5), "vgDrawImage, transparent part");
        vgSetPixels(10, 10, image, 0, 0, 2, 2);
        Check.equal(0xFFFF0000, pixel(11, 11), "vgSetPixels inside");
        Check.equal(WHITE, pixel(12, 12), "vgSetPixels outside");
        int taken = vgCreateImage(VG_sARGB_8888, 4, 4, VG_IMAGE_QUALITY_NONANTIALIASED);
        vgGetPixels(taken, 0, 0, 9, 9, 4, 4);
        Check.equal(0xFFFF0000, imagePixel(taken, 1, 1), "vgGetPixels of the red part");
        Check.equal(WHITE, imagePixel(taken, 0, 0), "vgGetPixels of the white part");
        vgCopyPixels(0, 12, 10, 10, 2, 2);
        Check.equal(0xFFFF0000, pixel(1, 13), "vgCopyPixels");
        Check.noError("images and pixels");
        vgDestroyImage(copy);
        vgDrawImage(copy);
        Check.error(VG_BAD_HANDLE_ERROR, "a destroyed image");
        for (int i : new int[] {child, image, taken}) vgDestroyImage(i);
    }

    static void fonts() {
        int font = vgCreateFont(0);
        Check.that(font != VG_INVALID_HANDLE, "vgCreateFont");
        int glyph = rectPath(0, 0, 2, 2);
        vgSetGlyphToPathA(font, 65, glyph, false, new float[] {0, 0}, 0, new float[] {5, 0}, 0);
        setGlyphOrigin(4, 4);
        int paint = colorPaint(RED);
        vgSetPaint(paint, VG_FILL_PATH);
        vgDrawGlyph(font, 65, VG_FILL_PATH, false);
        Check.equal(argb(RED), pixel(4, 4), "vgDrawGlyph at the glyph origin");
        Check.equal(WHITE, pixel(7, 4), "vgDrawGlyph beside it");
        Check.floatsAt(new float[] {9, 4}, glyphOrigin(), 0, 1e-5, "the origin advances by the escapement");
        Check.noError("fonts");
        vgClearGlyph(font, 65);
        vgDrawGlyph(font, 65, VG_FILL_PATH, false);
        Check.error(VG_ILLEGAL_ARGUMENT_ERROR, "a cleared glyph");
        Check.floatsAt(new float[] {9, 4}, glyphOrigin(), 0, 0, "a refused glyph leaves the origin");
        vgDestroyFont(font);
        vgDrawGlyph(font, 65, VG_FILL_PATH, false);
        Check.error(VG_BAD_HANDLE_ERROR, "a destroyed font");
        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
        vgDestroyPaint(paint);
        vgDestroyPath(glyph);
    }

    static void gaussianBlur() {
        int src = vgCreateImage(VG_sARGB_8888, 8, 8, VG_IMAGE_QUALITY_NONANTIALIASED);
        int dst = vgCreateImage(VG_sARGB_8888, 8, 8, VG_IMAGE_QUALITY_NONANTIALIASED);
        vgImageSubDataA(src, new int[] {0xFFFFFFFF}, 0, 3, 4, VG_sARGB_8888, 4, 4, 1, 1);
        vgGaussianBlur(dst, src, 1, 1, VG_TILE_PAD);
        Check.noError("vgGaussianBlur");
        int centre = imagePixel(dst, 4, 4) >>> 24;
        int beside = imagePixel(dst, 5, 4) >>> 24;
        Check.that(centre > beside && beside > 0 && centre < 255, "the dot is spread: alpha " + centre + ", " + beside);
        Check.equal(0, imagePixel(dst, 0, 0), "far from the dot nothing arrives");
        vgGaussianBlur(dst, src, 0, 1, VG_TILE_PAD);
        Check.error(VG_ILLEGAL_ARGUMENT_ERROR, "a standard deviation of 0");
        vgGaussianBlur(src, src, 1, 1, VG_TILE_PAD);
        Check.error(VG_ILLEGAL_ARGUMENT_ERROR, "source and destination the same image");
        vgDestroyImage(src);
        vgDestroyImage(dst);
    }

    static void queries() {
        Check.equal(VG_HARDWARE_UNACCELERATED, vgHardwareQuery(VG_IMAGE_FORMAT_QUERY, VG_sRGBA_8888),
                "vgHardwareQuery");
        Check.that("1.1".equals(vgGetString(VG_VERSION)), "vgGetString(VG_VERSION) is 1.1");
        String extensions = vgGetString(VG_EXTENSIONS);
        Check.that(extensions != null && extensions.contains("VG_BRL_clip_path "), "the extension list: " + extensions);
        String vendor = vgGetString(VG_VENDOR);
        Check.that(vendor != null && !vendor.isEmpty(), "a vendor string");
        Check.that(vgGetString(0x7777) == null, "vgGetString of an unknown name is null");
    }

    record Shape(String name, IntUnaryOperator build, float[] bounds) {}

    static void vguShapes() {
        List<Shape> shapes = List.of(
                new Shape("vguLine", p -> vguLine(p, 1, 2, 5, 8), new float[] {1, 2, 4, 6}),
                new Shape("vguRect", p -> vguRect(p, 2, 3, 4, 5), new float[] {2, 3, 4, 5}),
                new Shape("vguRoundRect", p -> vguRoundRect(p, 2, 3, 4, 5, 1, 1), new float[] {2, 3, 4, 5}),
                new Shape("vguEllipse", p -> vguEllipse(p, 5, 5, 4, 2), new float[] {3, 4, 4, 2}),
                new Shape("vguArc", p -> vguArc(p, 5, 5, 4, 4, 0, 90, VGU_ARC_PIE), new float[] {5, 5, 2, 2}));
        for (Shape shape : shapes) {
            int path = newPath(VG_PATH_DATATYPE_F);
            Check.equal(VGU_NO_ERROR, shape.build().applyAsInt(path), shape.name());
            Check.floatsAt(shape.bounds(), bounds(path), 0, 1e-3, shape.name() + " bounds");
            Check.noError(shape.name());
            vgDestroyPath(path);
        }
        int path = newPath(VG_PATH_DATATYPE_F);
        Check.equal(VGU_ILLEGAL_ARGUMENT_ERROR, vguRect(path, 0, 0, -1, 1), "vguRect of a negative width");
        Check.equal(VGU_BAD_HANDLE_ERROR, vguLine(BAD_HANDLE, 0, 0, 1, 1), "vguLine of a handle that is no path");
        vgDestroyPath(path);
    }

    // ------------------------------------------------------------------
    // Contexts, surfaces and the clip-path stack (BRL)

    static void contextsAndSurfaces() {
        Check.equal(2048, vgPrivSurfaceMaxDimensionGetBRL(), "vgPrivSurfaceMaxDimensionGetBRL");
        long small = vgPrivSurfaceCreateBRL(3, 2, false, false, false);
        Check.that(small != 0, "vgPrivSurfaceCreateBRL");
        Check.equal(3, vgPrivGetSurfaceWidthBRL(small), "width");
        Check.equal(2, vgPrivGetSurfaceHeightBRL(small), "height");
        Check.equal(VG_sARGB_8888, vgPrivGetSurfaceFormatBRL(small), "format");
        long linear = vgPrivSurfaceCreateBRL(2, 2, true, true, false);
        Check.equal(VG_lARGB_8888_PRE, vgPrivGetSurfaceFormatBRL(linear), "a linear premultiplied surface");
        ByteBuffer buffer = vgPrivGetSurfacePixelsBRL(small);
        Check.that(buffer != null && buffer.isDirect(), "vgPrivGetSurfacePixelsBRL gives a direct buffer");
        if (buffer == null) return;
        Check.equal(24, buffer.capacity(), "the buffer of a 3 x 2 surface");

        int paint = colorPaint(0x112233FF);
        long shared = vgPrivContextCreateBRL(context);
        Check.that(shared != 0, "vgPrivContextCreateBRL sharing the test context");
        Check.that(vgPrivMakeCurrentBRL(shared, small), "vgPrivMakeCurrentBRL answers true");
        Check.equal(3, vgGetSurfaceWidthBRL(), "vgGetSurfaceWidthBRL");
        Check.equal(2, vgGetSurfaceHeightBRL(), "vgGetSurfaceHeightBRL");
        Check.equal(VG_sARGB_8888, vgGetSurfaceFormatBRL(), "vgGetSurfaceFormatBRL");
        // The paint of the test context is valid in the context sharing its objects.
        int square = rectPath(1, 0, 1, 1);
        vgSetPaint(paint, VG_FILL_PATH);
        vgDrawPath(square, VG_FILL_PATH);
        Check.noError("drawing in the sharing context");
        // (1, 0) is the second pixel of the bottom row, the second row in memory.
        ByteBuffer words = buffer.duplicate().order(ByteOrder.nativeOrder());
        Check.equal(0xFF112233, words.getInt((3 + 1) * 4), "the drawn pixel through the buffer");
        ByteBuffer current = vgGetSurfacePixelsBRL();
        Check.that(current != null && current.capacity() == 24, "vgGetSurfacePixelsBRL of the current surface");
        if (current != null) {
            Check.equal(0xFF112233, current.order(ByteOrder.nativeOrder()).getInt(16), "the drawn pixel, current");
        }
        vgPostSwapBuffersBRL();
        Check.noError("vgPostSwapBuffersBRL");
        Check.that(vgPrivSurfaceResizeBRL(small, 5, 4), "vgPrivSurfaceResizeBRL answers true");
        Check.equal(5, vgGetSurfaceWidthBRL(), "resized width");
        Check.equal(4, vgGetSurfaceHeightBRL(), "resized height");
        ByteBuffer resized = vgGetSurfacePixelsBRL();
        Check.that(resized != null && resized.capacity() == 80, "the buffer of the resized surface");

        // A surface that draws into an image.
        Check.that(vgPrivMakeCurrentBRL(context, surface), "back to the test surface");
        int image = vgCreateImage(VG_sARGB_8888, 4, 4, VG_IMAGE_QUALITY_NONANTIALIASED);
        long onImage = vgPrivSurfaceCreateFromImageBRL(image, false);
        Check.that(onImage != 0, "vgPrivSurfaceCreateFromImageBRL");
        Check.equal(4, vgPrivGetSurfaceWidthBRL(onImage), "width of the surface on the image");
        Check.that(vgPrivMakeCurrentBRL(context, onImage), "binding the surface on the image");
        vgSetPaint(paint, VG_FILL_PATH);
        vgClearImage(image, 0, 0, 1, 1);
        Check.error(VG_IMAGE_IN_USE_ERROR, "the image is in use while its surface is current");
        vgDrawPath(square, VG_FILL_PATH);
        Check.that(vgPrivMakeCurrentBRL(context, surface), "unbinding the surface on the image");
        Check.equal(0xFF112233, imagePixel(image, 1, 0), "the image holds what was drawn");
        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);

        for (long s : new long[] {onImage, small, linear}) {
            vgPrivSurfaceDestroyBRL(s);
            Check.equal(0, vgPrivGetSurfaceWidthBRL(s), "a destroyed surface has no width");
            Check.equal(-1, vgPrivGetSurfaceFormatBRL(s), "nor a format");
            Check.that(vgPrivGetSurfacePixelsBRL(s) == null, "nor pixels");
        }
        vgPrivContextDestroyBRL(shared);
        Check.that(!vgPrivMakeCurrentBRL(shared, surface), "a destroyed context cannot be bound");
        Check.equal(W, vgGetSurfaceWidthBRL(), "a refused binding leaves the current one");
        vgDestroyImage(image);
        vgDestroyPath(square);
        vgDestroyPaint(paint);
        Check.noError("contexts and surfaces");
    }

    static void clipPaths() {
        int left = rectPath(0, 0, 8, H);
        int middle = rectPath(4, 0, 8, H);
        vgSeti(VG_CLIPPING_BRL, VG_TRUE);
        vgClipPathPushBRL(left);
        vgClipPathPushBRL(middle);
        fillRect(0, 0, W, H, RED);
        Check.equal(argb(RED), pixel(6, 2), "inside both clip paths");
        Check.equal(WHITE, pixel(2, 2), "inside the lower clip path only");
        Check.equal(WHITE, pixel(10, 2), "inside the upper clip path only");
        vgClipPathPopBRL();
        fillRect(0, 0, W, H, BLUE);
        Check.equal(argb(BLUE), pixel(2, 2), "popped: inside the lower clip path");
        Check.equal(WHITE, pixel(10, 2), "popped: outside it");
        vgClipPathClearBRL();
        fillRect(0, 0, W, H, GREEN);
        Check.equal(argb(BLUE), pixel(2, 2), "cleared: an empty stack draws nothing");
        vgSeti(VG_CLIPPING_BRL, VG_FALSE);
        fillRect(0, 0, W, H, GREEN);
        Check.equal(argb(GREEN), pixel(10, 2), "clipping off");
        Check.noError("clip paths");
        vgClipPathPushBRL(BAD_HANDLE);
        Check.error(VG_BAD_HANDLE_ERROR, "pushing a handle that is no path");
        vgDestroyPath(left);
        vgDestroyPath(middle);
    }

    // ------------------------------------------------------------------
    // Array methods at offsets 0 and 2

    static void contextVectors() {
        for (int off : OFFSETS) {
            String at = " at offset " + off;
            float[] dash = Check.guarded(off, 1.5f, 2.5f, 3.5f, 4.5f);
            float[] dashBefore = dash.clone();
            vgSetfvA(VG_STROKE_DASH_PATTERN, 4, dash, off);
            Check.that(Check.same(dashBefore, dash), "vgSetfvA leaves its array" + at);
            Check.equal(4, vgGetVectorSize(VG_STROKE_DASH_PATTERN), "vgSetfvA count" + at);
            for (int outOff : OFFSETS) {
                float[] out = Check.floats(outOff + 4 + Check.GUARD);
                vgGetfvA(VG_STROKE_DASH_PATTERN, 4, out, outOff);
                Check.floatsAt(new float[] {1.5f, 2.5f, 3.5f, 4.5f}, out, outOff, 0, "vgGetfvA" + at);
                Check.untouchedOutside(out, Check.span(outOff, 4), "vgGetfvA guard" + at);
            }
            int[] rects = Check.guarded(off, 1, 2, 3, 4);
            int[] rectsBefore = rects.clone();
            vgSetivA(VG_SCISSOR_RECTS, 4, rects, off);
            Check.that(Check.same(rectsBefore, rects), "vgSetivA leaves its array" + at);
            int[] out = Check.ints(off + 4 + Check.GUARD);
            vgGetivA(VG_SCISSOR_RECTS, 4, out, off);
            for (int i = 0; i < 4; ++i) Check.equal(i + 1, out[off + i], "vgGetivA [" + i + "]" + at);
            Check.untouchedOutside(out, Check.span(off, 4), "vgGetivA guard" + at);
            Check.noError("context vectors" + at);
        }
    }

    static void objectVectors() {
        int paint = vgCreatePaint();
        for (int off : OFFSETS) {
            String at = " at offset " + off;
            float[] color = {0.25f, 0.5f, 0.75f, 1};
            float[] in = Check.guarded(off, color);
            vgSetParameterfvA(paint, VG_PAINT_COLOR, 4, in, off);
            Check.that(Check.same(Check.guarded(off, color), in), "vgSetParameterfvA leaves its array" + at);
            float[] out = Check.floats(off + 4 + Check.GUARD);
            vgGetParameterfvA(paint, VG_PAINT_COLOR, 4, out, off);
            Check.floatsAt(color, out, off, 0, "vgGetParameterfvA" + at);
            Check.untouchedOutside(out, Check.span(off, 4), "vgGetParameterfvA guard" + at);

            int[] points = {1, 2, 3, 4 + off};
            int[] inInts = Check.guarded(off, points);
            vgSetParameterivA(paint, VG_PAINT_LINEAR_GRADIENT, 4, inInts, off);
            Check.that(Check.same(Check.guarded(off, points), inInts), "vgSetParameterivA leaves its array" + at);
            int[] outInts = Check.ints(off + 4 + Check.GUARD);
            vgGetParameterivA(paint, VG_PAINT_LINEAR_GRADIENT, 4, outInts, off);
            for (int i = 0; i < 4; ++i) Check.equal(points[i], outInts[off + i], "vgGetParameterivA [" + i + "]" + at);
            Check.untouchedOutside(outInts, Check.span(off, 4), "vgGetParameterivA guard" + at);
            Check.noError("object vectors" + at);
        }
        vgDestroyPaint(paint);
    }

    static void matrixArrays() {
        float[] m = {2, 0.5f, 0, -1, 3, 0, 7, 8, 1};
        float[] n = {1, 0.25f, 0, 0.5f, 2, 0, -3, 4, 1};
        for (int off : OFFSETS) {
            String at = " at offset " + off;
            float[] in = Check.guarded(off, m);
            vgLoadMatrixA(in, off);
            Check.that(Check.same(Check.guarded(off, m), in), "vgLoadMatrixA leaves its array" + at);
            float[] out = Check.floats(off + 9 + Check.GUARD);
            vgGetMatrixA(out, off);
            Check.floatsAt(m, out, off, 0, "vgGetMatrixA after vgLoadMatrixA" + at);
            Check.untouchedOutside(out, Check.span(off, 9), "vgGetMatrixA guard" + at);
            vgMultMatrixA(Check.guarded(off, n), off);
            Check.floatsAt(multiply(m, n), matrix(), 0, 1e-5, "vgMultMatrixA" + at);
            Check.noError("matrix arrays" + at);
        }
    }

    /** A path datatype and the Java array kind that carries its coordinates. */
    record Coords(String name, int datatype, int dataKind, Object values) {}

    // The triangle (1, 2), (9, 2), (5, 7) in each datatype.
    static final List<Coords> TRIANGLES = List.of(
            new Coords("S_8 from byte[]", VG_PATH_DATATYPE_S_8, 1, new byte[] {1, 2, 9, 2, 5, 7}),
            new Coords("S_16 from short[]", VG_PATH_DATATYPE_S_16, 2, new short[] {1, 2, 9, 2, 5, 7}),
            new Coords("S_32 from int[]", VG_PATH_DATATYPE_S_32, 3, new int[] {1, 2, 9, 2, 5, 7}),
            new Coords("F from float[]", VG_PATH_DATATYPE_F, 4, new float[] {1, 2, 9, 2, 5, 7}));
    static final byte[] TRIANGLE_COMMANDS = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};

    /** values placed at offset in a sentinel array of its type with the guard band after it. */
    static Object placed(Object values, int offset) {
        int n = Check.length(values);
        Object a = Check.sentinels(values, offset + n + Check.GUARD);
        System.arraycopy(values, 0, a, offset, n);
        return a;
    }

    /** An array of the type of like holding the given values. */
    static Object typed(Object like, int... values) {
        Object a = Check.sentinels(like, values.length);
        for (int i = 0; i < values.length; ++i) {
            if (a instanceof byte[] b) b[i] = (byte) values[i];
            else if (a instanceof short[] h) h[i] = (short) values[i];
            else if (a instanceof int[] n) n[i] = values[i];
            else ((float[]) a)[i] = values[i];
        }
        return a;
    }

    static void pathArrays() {
        for (Coords coords : TRIANGLES) {
            for (int off : OFFSETS) {
                String at = " " + coords.name() + " at offset " + off;
                int path = newPath(coords.datatype());
                byte[] commands = Check.guarded(off, TRIANGLE_COMMANDS);
                Object data = placed(coords.values(), off);
                Object dataBefore = Check.copy(data);
                vgAppendPathDataAA(path, 4, commands, off, data, off, coords.dataKind());
                Check.noError("vgAppendPathDataAA" + at);
                Check.that(Check.same(Check.guarded(off, TRIANGLE_COMMANDS), commands) && Check.same(dataBefore, data),
                        "vgAppendPathDataAA leaves its arrays" + at);
                Check.equal(4, vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), "segments appended" + at);
                float[] box = Check.floats(off + 4 + Check.GUARD);
                vgPathBoundsA(path, box, off);
                Check.floatsAt(new float[] {1, 2, 8, 5}, box, off, 1e-5, "vgPathBoundsA" + at);
                Check.untouchedOutside(box, Check.span(off, 4), "vgPathBoundsA guard" + at);

                // Every segment again, the second vertex moved from (9, 2) to (11, 2).
                Object moved = placed(typed(coords.values(), 1, 2, 11, 2, 5, 7), off);
                Object movedBefore = Check.copy(moved);
                vgModifyPathCoordsA(path, 0, 4, moved, off, coords.dataKind());
                Check.noError("vgModifyPathCoordsA" + at);
                Check.that(Check.same(movedBefore, moved), "vgModifyPathCoordsA leaves its array" + at);
                Check.floatsAt(new float[] {1, 2, 10, 5}, bounds(path), 0, 1e-5, "vgModifyPathCoordsA" + at);

                vgTranslate(10, 20);
                float[] moved2 = Check.floats(off + 4 + Check.GUARD);
                vgPathTransformedBoundsA(path, moved2, off);
                vgLoadIdentity();
                Check.floatsAt(new float[] {11, 22, 10, 5}, moved2, off, 1e-4, "vgPathTransformedBoundsA" + at);
                Check.untouchedOutside(moved2, Check.span(off, 4), "vgPathTransformedBoundsA guard" + at);
                vgDestroyPath(path);
            }
        }
        // Bounds at offset 2 fill elements 2 to 5 and nothing else.
        int path = pathOf(TRIANGLE_COMMANDS, 1, 2, 9, 2, 5, 7);
        float[] six = Check.floats(8);
        vgPathBoundsA(path, six, 2);
        Check.floatsAt(new float[] {1, 2, 8, 5}, six, 2, 1e-5, "vgPathBoundsA at offset 2");
        Check.untouchedOutside(six, i -> i >= 2 && i <= 5, "vgPathBoundsA at offset 2 writes elements 2 to 5");
        vgDestroyPath(path);
        for (int off : OFFSETS) {
            int line = pathOf(new byte[] {VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, 0, 0, 10, 0);
            float[] point = Check.floats(off + 4 + Check.GUARD);
            vgPointAlongPathA(line, 0, 2, 4, point, off);
            Check.floatsAt(new float[] {4, 0, 1, 0}, point, off, 1e-4, "vgPointAlongPathA at offset " + off);
            Check.untouchedOutside(point, Check.span(off, 4), "vgPointAlongPathA guard at offset " + off);
            vgDestroyPath(line);
        }
    }

    // ------------------------------------------------------------------
    // Image and pixel data

    /**
     * A pixel format and the Java array kind that carries it. The library
     * takes pixel data only at addresses (and row strides) that are a
     * multiple of the pixel's size: alignment elements.
     */
    record Pixels(String name, int dataKind, int format, int elementsPerPixel, int elementBytes, int alignment,
            Object like) {}

    static final List<Pixels> PIXEL_KINDS = List.of(
            new Pixels("VG_A_8 in byte[]", 1, VG_A_8, 1, 1, 1, new byte[0]),
            new Pixels("VG_sRGBA_8888 in byte[]", 1, VG_sRGBA_8888, 4, 1, 4, new byte[0]),
            new Pixels("VG_sRGB_565 in short[]", 2, VG_sRGB_565, 1, 2, 1, new short[0]),
            new Pixels("VG_sARGB_8888 in int[]", 3, VG_sARGB_8888, 1, 4, 1, new int[0]));

    /** Moves a 3 x 2 rectangle between data and the image or surface: (data, offset, dataKind, dataStride, format). */
    interface Transfer {
        void run(Object data, int offset, int dataKind, int dataStride, int format);
    }

    /** Distinct values that are no sentinel, in the rows of a sentinel array. */
    static Object rowsOfValues(Pixels kind, int length, IntPredicate used) {
        Object a = Check.sentinels(kind.like(), length);
        int n = 0;
        for (int i = 0; i < length; ++i) {
            if (!used.test(i)) continue;
            int v = n++ * 0x2F1B3D47 + 0x1357;
            if (a instanceof byte[] b) b[i] = (byte) (v == Check.BYTE_SENTINEL ? v + 1 : v);
            else if (a instanceof short[] h) h[i] = (short) ((short) v == Check.SHORT_SENTINEL ? v + 1 : v);
            else ((int[]) a)[i] = v == Check.INT_SENTINEL ? v + 1 : v;
        }
        return a;
    }

    /**
     * Writes two rows of three pixels and reads them back, both at a stride
     * one pixel wider than a row (the gap between rows must stay
     * untouched), first downward and then with a negative stride, which
     * takes the rows in the other order. The data starts at element
     * offset x alignment.
     */
    static void roundTrip(String what, Pixels kind, int offset, Transfer write, Transfer read) {
        int off = offset * kind.alignment();
        int rowLength = 3 * kind.elementsPerPixel();
        int stride = rowLength + kind.elementsPerPixel();
        int strideBytes = stride * kind.elementBytes();
        int length = off + 2 * stride + Check.GUARD;
        IntPredicate used = Check.rows(off, stride, rowLength, 2);
        String at = " " + kind.name() + " at offset " + off;

        Object in = rowsOfValues(kind, length, used);
        Object inBefore = Check.copy(in);
        write.run(in, off, kind.dataKind(), strideBytes, kind.format());
        Check.noError(what + " write" + at);
        Check.that(Check.same(inBefore, in), what + " write leaves its array" + at);
        Object out = Check.sentinels(kind.like(), length);
        read.run(out, off, kind.dataKind(), strideBytes, kind.format());
        Check.noError(what + " read" + at);
        boolean same = true;
        for (int i = 0; i < length; ++i) {
            if (used.test(i)) same &= Check.elementAt(in, i) == Check.elementAt(out, i);
        }
        Check.that(same, what + " reads back what it wrote" + at);
        Check.untouchedOutside(out, used, what + " read guard" + at);

        // Negative stride: the first row of the rectangle at the second row of the array.
        Object upward = Check.sentinels(kind.like(), length);
        read.run(upward, off + stride, kind.dataKind(), -strideBytes, kind.format());
        Check.noError(what + " read upward" + at);
        boolean swapped = true;
        for (int j = 0; j < rowLength; ++j) {
            swapped &= Check.elementAt(upward, off + j) == Check.elementAt(in, off + stride + j);
            swapped &= Check.elementAt(upward, off + stride + j) == Check.elementAt(in, off + j);
        }
        Check.that(swapped, what + " with a negative stride takes the rows upward" + at);
        Check.untouchedOutside(upward, used, what + " upward read guard" + at);
        write.run(upward, off + stride, kind.dataKind(), -strideBytes, kind.format());
        Object again = Check.sentinels(kind.like(), length);
        read.run(again, off, kind.dataKind(), strideBytes, kind.format());
        Check.that(Check.same(out, again), what + " writes upward as it reads" + at);
        Check.noError(what + " upward" + at);
    }

    static void imageArrays() {
        for (Pixels kind : PIXEL_KINDS) {
            for (int off : OFFSETS) {
                int image = vgCreateImage(kind.format(), 4, 4, VG_IMAGE_QUALITY_NONANTIALIASED);
                roundTrip("vgImageSubDataA/vgGetImageSubDataA", kind, off,
                        (d, o, k, s, f) -> vgImageSubDataA(image, d, o, k, s, f, 1, 1, 3, 2),
                        (d, o, k, s, f) -> vgGetImageSubDataA(image, d, o, k, s, f, 1, 1, 3, 2));
                vgDestroyImage(image);
            }
        }
    }

    static void pixelArrays() {
        for (Pixels kind : PIXEL_KINDS) {
            for (int off : OFFSETS) {
                roundTrip("vgWritePixelsA/vgReadPixelsA", kind, off,
                        (d, o, k, s, f) -> vgWritePixelsA(d, o, k, s, f, 2, 3, 3, 2),
                        (d, o, k, s, f) -> vgReadPixelsA(d, o, k, s, f, 2, 3, 3, 2));
            }
        }
    }

    /** A format of fewer than 8 bits per pixel; a row of 9 pixels takes rowBytes bytes, the last one in part. */
    record Packed(String name, int format, int rowBytes) {}

    static final List<Packed> PACKED_KINDS = List.of(
            new Packed("VG_BW_1", VG_BW_1, 2), new Packed("VG_A_1", VG_A_1, 2), new Packed("VG_A_4", VG_A_4, 5));

    /**
     * Two rows of 9 pixels in a format below 8 bits per pixel reach the
     * bits of a row rounded up to whole bytes: a byte[] that holds exactly
     * that (one gap byte between the rows) takes the call, downward and with
     * a negative stride, at offsets 0 and 2; an array that misses one byte,
     * at the end or before the start, throws and is left as it was.
     */
    static void packedPixelData() {
        for (Packed kind : PACKED_KINDS) {
            int image = vgCreateImage(kind.format(), 9, 2, VG_IMAGE_QUALITY_NONANTIALIASED);
            int rowBytes = kind.rowBytes();
            int stride = rowBytes + 1;
            for (int off : OFFSETS) {
                for (boolean upward : new boolean[] {false, true}) {
                    String at = " " + kind.name() + (upward ? " upward" : "") + " at offset " + off;
                    int length = off + stride + rowBytes;
                    int first = upward ? off + stride : off;
                    int step = upward ? -stride : stride;
                    IntPredicate used = Check.rows(first, step, rowBytes, 2);
                    byte[] in = Check.bytes(length);
                    for (int i = 0, v = 0x11; i < length; ++i) {
                        if (used.test(i)) in[i] = (byte) (v += 0x25);
                    }
                    byte[] inBefore = in.clone();
                    vgImageSubDataA(image, in, first, 1, step, kind.format(), 0, 0, 9, 2);
                    Check.noError("vgImageSubDataA, an exact fit" + at);
                    Check.that(Check.same(inBefore, in), "vgImageSubDataA leaves its array" + at);
                    byte[] out = Check.bytes(length);
                    vgGetImageSubDataA(image, out, first, 1, step, kind.format(), 0, 0, 9, 2);
                    Check.noError("vgGetImageSubDataA, an exact fit" + at);
                    // The whole bytes of each row come back; the part-used last byte is the library's.
                    boolean same = true;
                    for (int r = 0; r < 2; ++r) {
                        int row = first + r * step;
                        for (int j = 0; j < rowBytes - 1; ++j) same &= out[row + j] == in[row + j];
                    }
                    Check.that(same, "vgGetImageSubDataA reads back what was written" + at);
                    Check.untouchedOutside(out, used, "vgGetImageSubDataA guard" + at);

                    // One byte missing: past the end downward, before the start upward.
                    byte[] shortArray = Check.bytes(length - 1 - (upward ? off : 0));
                    int shortOffset = upward ? stride - 1 : off;
                    byte[] written = out.clone();
                    Check.outOfBounds(() -> vgImageSubDataA(image, shortArray, shortOffset, 1, step, kind.format(), 0,
                                              0, 9, 2), "vgImageSubDataA one byte short" + at);
                    Check.outOfBounds(() -> vgGetImageSubDataA(image, shortArray, shortOffset, 1, step, kind.format(),
                                              0, 0, 9, 2), "vgGetImageSubDataA one byte short" + at);
                    Check.noError("one byte short: nothing called" + at);
                    Check.untouchedOutside(shortArray, i -> false, "one byte short: the array is left" + at);
                    byte[] again = Check.bytes(length);
                    vgGetImageSubDataA(image, again, first, 1, step, kind.format(), 0, 0, 9, 2);
                    Check.that(Check.same(written, again), "one byte short: the image is left" + at);
                }
            }
            vgDestroyImage(image);
        }
    }

    // ------------------------------------------------------------------
    // Glyphs

    /** A font with a path glyph 1 (a 2 x 2 square at (4, 4), origin (4, 4), escapement (5, 1)). */
    static int glyphFont(float[] origin, float[] escapement, int offset) {
        int font = vgCreateFont(0);
        int square = rectPath(4, 4, 2, 2);
        vgSetGlyphToPathA(font, 1, square, false, origin, offset, escapement, offset);
        vgDestroyPath(square);
        return font;
    }

    record Adjustments(String name, float[] x, float[] y, float[] origin) {}

    static void glyphArrays() {
        int paint = colorPaint(RED);
        vgSetPaint(paint, VG_FILL_PATH);
        for (int off : OFFSETS) {
            String at = " at offset " + off;
            float[] origin = Check.guarded(off, 4f, 4f);
            float[] escapement = Check.guarded(off, 5f, 1f);
            int font = glyphFont(origin, escapement, off);
            Check.that(Check.same(Check.guarded(off, 4f, 4f), origin)
                            && Check.same(Check.guarded(off, 5f, 1f), escapement),
                    "vgSetGlyphToPathA leaves its arrays" + at);
            int image = imageOf(2, 2, 1, 0, 0, 1);
            vgSetGlyphToImageA(font, 2, image, Check.guarded(off, 1f, 1f), off, Check.guarded(off, 3f, 2f), off);
            Check.noError("glyphs set" + at);

            vgClear(0, 0, W, H);
            setGlyphOrigin(10, 10);
            vgDrawGlyph(font, 1, VG_FILL_PATH, false);
            Check.equal(argb(RED), pixel(11, 11), "the path glyph's origin lands on the glyph origin" + at);
            Check.equal(WHITE, pixel(12, 12), "beside the path glyph" + at);
            Check.floatsAt(new float[] {15, 11}, glyphOrigin(), 0, 1e-5, "path glyph escapement" + at);
            setGlyphOrigin(2, 2);
            vgDrawGlyph(font, 2, VG_FILL_PATH, false);
            Check.equal(0xFFFF0000, pixel(1, 1), "the image glyph's origin lands on the glyph origin" + at);
            Check.equal(WHITE, pixel(3, 3), "beside the image glyph" + at);
            Check.floatsAt(new float[] {5, 4}, glyphOrigin(), 0, 1e-5, "image glyph escapement" + at);

            // Glyphs 1, 2, 1: escapements (5, 1), (3, 2), (5, 1).
            float[] adjX = {0.5f, 1, 2};
            float[] adjY = {0, 0.25f, 0.5f};
            List<Adjustments> cases = List.of(
                    new Adjustments("both", Check.guarded(off, adjX), Check.guarded(off, adjY),
                            new float[] {16.5f, 4.75f}),
                    new Adjustments("null", null, null, new float[] {13, 4}),
                    new Adjustments("x only", Check.guarded(off, adjX), null, new float[] {16.5f, 4}),
                    new Adjustments("y only", null, Check.guarded(off, adjY), new float[] {13, 4.75f}));
            for (Adjustments adj : cases) {
                int[] indices = Check.guarded(off, 1, 2, 1);
                Object[] before = {indices.clone(), Check.copy(adj.x()), Check.copy(adj.y())};
                setGlyphOrigin(0, 0);
                vgDrawGlyphsA(font, 3, indices, off, adj.x(), off, adj.y(), off, VG_FILL_PATH, false);
                Check.noError("vgDrawGlyphsA, adjustments " + adj.name() + at);
                Check.floatsAt(adj.origin(), glyphOrigin(), 0, 1e-5, "vgDrawGlyphsA, adjustments " + adj.name() + at);
                Check.that(Check.same(before[0], indices) && Check.same(before[1], adj.x())
                                && Check.same(before[2], adj.y()),
                        "vgDrawGlyphsA leaves its arrays, adjustments " + adj.name() + at);
            }
            vgDestroyFont(font);
            vgDestroyImage(image);
        }
        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
        vgDestroyPaint(paint);
    }

    // ------------------------------------------------------------------
    // Filters

    static final int[] FILTER_SOURCE = {0xFF402010, 0xFF804020, 0xFF102030, 0xFFF0E0D0};

    /** A 2 x 2 VG_sARGB_8888 image holding FILTER_SOURCE, rows from the bottom. */
    static int filterSource() {
        int image = vgCreateImage(VG_sARGB_8888, 2, 2, VG_IMAGE_QUALITY_NONANTIALIASED);
        vgImageSubDataA(image, FILTER_SOURCE, 0, 3, 8, VG_sARGB_8888, 0, 0, 2, 2);
        return image;
    }

    static void filterResult(int image, IntUnaryOperator expected, String what) {
        for (int i = 0; i < 4; ++i) {
            Check.equal(expected.applyAsInt(FILTER_SOURCE[i]) & 0xFFFFFFFFL,
                    imagePixel(image, i % 2, i / 2) & 0xFFFFFFFFL,
                    what + " pixel " + i);
        }
    }

    static int swapRB(int p) {
        return (p & 0xFF00FF00) | ((p >>> 16) & 0xFF) | ((p << 16) & 0xFF0000);
    }

    static void filterArrays() {
        float[] exchange = new float[20];
        exchange[8] = 1; // red from blue
        exchange[5] = 1; // green from green
        exchange[2] = 1; // blue from red
        exchange[15] = 1; // alpha from alpha
        short[] centre = {0, 0, 0, 0, 1, 0, 0, 0, 0};
        short[] middle = {0, 1, 0};
        byte[][] tables = new byte[4][256];
        int[] single = new int[256];
        for (int i = 0; i < 256; ++i) {
            tables[0][i] = (byte) (255 - i);
            tables[1][i] = (byte) (i / 2);
            tables[2][i] = (byte) i;
            tables[3][i] = (byte) i;
            single[i] = (i << 24) | ((255 - i) << 16) | 0x33FF;
        }
        IntUnaryOperator lookup = p -> (p & 0xFF000000) | ((255 - ((p >>> 16) & 0xFF)) << 16)
                | ((((p >>> 8) & 0xFF) / 2) << 8) | (p & 0xFF);
        IntUnaryOperator lookupSingle = p -> 0xFF000000 | (((p >>> 16) & 0xFF) << 16)
                | ((255 - ((p >>> 16) & 0xFF)) << 8) | 0x33;
        for (int off : OFFSETS) {
            String at = " at offset " + off;
            int src = filterSource();
            int dst = vgCreateImage(VG_sARGB_8888, 2, 2, VG_IMAGE_QUALITY_NONANTIALIASED);
            float[] m = Check.guarded(off, exchange);
            vgColorMatrixA(dst, src, m, off);
            Check.noError("vgColorMatrixA" + at);
            filterResult(dst, ZentrovaJNITest::swapRB, "vgColorMatrixA" + at);
            Check.that(Check.same(Check.guarded(off, exchange), m), "vgColorMatrixA leaves its array" + at);

            int inPlace = filterSource();
            vgColorMatrixBRL(inPlace, m, off);
            Check.noError("vgColorMatrixBRL" + at);
            filterResult(inPlace, ZentrovaJNITest::swapRB, "vgColorMatrixBRL" + at);

            short[] kernel = Check.guarded(off, centre);
            vgClearImage(dst, 0, 0, 2, 2);
            vgConvolveA(dst, src, 3, 3, 1, 1, kernel, off, 1, 0, VG_TILE_PAD);
            Check.noError("vgConvolveA" + at);
            filterResult(dst, p -> p, "vgConvolveA with the centre kernel" + at);
            Check.that(Check.same(Check.guarded(off, centre), kernel), "vgConvolveA leaves its array" + at);

            vgClearImage(dst, 0, 0, 2, 2);
            vgSeparableConvolveA(dst, src, 3, 3, 1, 1, Check.guarded(off, middle), off, Check.guarded(off, middle), off,
                    1, 0, VG_TILE_PAD);
            Check.noError("vgSeparableConvolveA" + at);
            filterResult(dst, p -> p, "vgSeparableConvolveA with the middle kernels" + at);

            byte[][] guardedTables = new byte[4][];
            for (int c = 0; c < 4; ++c) guardedTables[c] = Check.guarded(off, tables[c]);
            vgLookupA(dst, src, guardedTables[0], off, guardedTables[1], off, guardedTables[2], off,
                    guardedTables[3], off, false, false);
            Check.noError("vgLookupA" + at);
            filterResult(dst, lookup, "vgLookupA" + at);

            int[] guardedSingle = Check.guarded(off, single);
            vgLookupSingleA(dst, src, guardedSingle, off, VG_RED, false, false);
            Check.noError("vgLookupSingleA" + at);
            filterResult(dst, lookupSingle, "vgLookupSingleA" + at);
            Check.that(Check.same(Check.guarded(off, single), guardedSingle), "vgLookupSingleA leaves its array" + at);
            for (int i : new int[] {src, dst, inPlace}) vgDestroyImage(i);
        }
    }

    // ------------------------------------------------------------------
    // VGU arrays

    interface Warp {
        int run(float[] matrix, int offset);
    }

    record WarpCase(String name, Warp warp, float[] expected) {}

    static void vguArrays() {
        List<WarpCase> warps = List.of(
                new WarpCase("vguComputeWarpSquareToQuadA",
                        (m, o) -> vguComputeWarpSquareToQuadA(1, 1, 3, 1, 1, 4, 3, 4, m, o),
                        new float[] {2, 0, 0, 0, 3, 0, 1, 1, 1}),
                new WarpCase("vguComputeWarpQuadToSquareA",
                        (m, o) -> vguComputeWarpQuadToSquareA(1, 1, 3, 1, 1, 4, 3, 4, m, o),
                        new float[] {0.5f, 0, 0, 0, 1 / 3f, 0, -0.5f, -1 / 3f, 1}),
                new WarpCase("vguComputeWarpQuadToQuadA",
                        (m, o) -> vguComputeWarpQuadToQuadA(1, 1, 3, 1, 1, 4, 3, 4, 0, 0, 2, 0, 0, 2, 2, 2, m, o),
                        new float[] {1, 0, 0, 0, 1.5f, 0, 1, 1, 1}));
        for (int off : OFFSETS) {
            String at = " at offset " + off;
            float[] points = {1, 1, 7, 1, 4, 6};
            float[] in = Check.guarded(off, points);
            int path = newPath(VG_PATH_DATATYPE_F);
            Check.equal(VGU_NO_ERROR, vguPolygonA(path, in, off, 3, true), "vguPolygonA" + at);
            Check.floatsAt(new float[] {1, 1, 6, 5}, bounds(path), 0, 1e-5, "vguPolygonA bounds" + at);
            Check.equal(4, vgGetParameteri(path, VG_PATH_NUM_SEGMENTS), "vguPolygonA closed" + at);
            Check.that(Check.same(Check.guarded(off, points), in), "vguPolygonA leaves its array" + at);
            vgDestroyPath(path);
            for (WarpCase warp : warps) {
                float[] m = Check.floats(off + 9 + Check.GUARD);
                Check.equal(VGU_NO_ERROR, warp.warp().run(m, off), warp.name() + at);
                Check.floatsAt(warp.expected(), m, off, 1e-5, warp.name() + at);
                Check.untouchedOutside(m, Check.span(off, 9), warp.name() + " guard" + at);
            }
            Check.noError("vgu arrays" + at);
        }
    }

    // ------------------------------------------------------------------
    // Surface copies and the exchange of red and blue

    interface Copy {
        int run(int[] dst, int offset, boolean swapRB);
    }

    record CopyCase(String name, Copy copy) {}

    static final List<CopyCase> COPIES = List.of(
            new CopyCase("vgCopySurfacePixelsBRL", (d, o, s) -> vgCopySurfacePixelsBRL(d, o, s)),
            new CopyCase("vgPrivCopySurfacePixelsBRL", (d, o, s) -> vgPrivCopySurfacePixelsBRL(surface, d, o, s)));

    /** The word the copy test writes at (x, y): alpha 0x80, so the surface keeps it unchanged. */
    static int word(int x, int y) {
        return x == 0 && y == H - 1 ? 0x80402010 : 0x80000000 | ((x * 16 + y) << 16) | 0x2000 | (255 - x * 16 - y);
    }

    static void surfaceCopies() {
        int[] words = new int[W * H];
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) words[y * W + x] = word(x, y);
        }
        vgWritePixelsA(words, 0, 3, W * 4, VG_sARGB_8888, 0, 0, W, H);
        Check.equal(0x80402010, pixel(0, H - 1), "the word to exchange");
        for (CopyCase copy : COPIES) {
            for (boolean swap : new boolean[] {false, true}) {
                for (int off : OFFSETS) {
                    String at = " " + copy.name() + (swap ? " exchanging" : " plain") + " at offset " + off;
                    int[] dst = Check.ints(off + W * H + Check.GUARD);
                    Check.equal(0, copy.copy().run(dst, off, swap), "the result" + at);
                    // Rows top first: the top-left pixel comes first.
                    Check.equal(swap ? 0x80102040 : 0x80402010, dst[off], "the top-left word" + at);
                    boolean all = true;
                    for (int y = 0; y < H; ++y) {
                        for (int x = 0; x < W; ++x) {
                            int expected = swap ? swapRB(word(x, y)) : word(x, y);
                            all &= dst[off + (H - 1 - y) * W + x] == expected;
                        }
                    }
                    Check.that(all, "every word" + at);
                    Check.untouchedOutside(dst, Check.span(off, W * H), "guard" + at);
                }
            }
        }
        ByteBuffer buffer = vgPrivGetSurfacePixelsBRL(surface);
        Check.that(buffer != null && buffer.capacity() == W * H * 4, "the test surface's buffer");
        if (buffer != null) {
            Check.equal(0x80402010, buffer.order(ByteOrder.nativeOrder()).getInt(0),
                    "the buffer shows the surface words");
        }
        Check.noError("surface copies");
    }

    // ------------------------------------------------------------------
    // Bad arguments

    static final int OUT_OF_BOUNDS = -1;

    /** A call with a bad argument, what it must give, the arrays and the library state it must leave. */
    record Bad(String name, int expected, Supplier<String> state, Object[] arrays, Runnable call) {}

    static Object[] arrays(Object... a) {
        return a;
    }

    static String pathState(int path) {
        return vgGetParameteri(path, VG_PATH_NUM_SEGMENTS) + " " + text(bounds(path));
    }

    static String imageState(int image) {
        int[] all = new int[16];
        vgGetImageSubDataA(image, all, 0, 3, 16, VG_sARGB_8888, 0, 0, 4, 4);
        return java.util.Arrays.toString(all);
    }

    static String surfaceState() {
        int[] all = new int[W * H];
        vgCopySurfacePixelsBRL(all, 0, false);
        return java.util.Arrays.toString(all);
    }

    static String vectorState(int type) {
        int n = vgGetVectorSize(type);
        float[] v = new float[n];
        vgGetfvA(type, n, v, 0);
        return text(v);
    }

    static String paintState(int paint) {
        float[] v = new float[4];
        vgGetParameterfvA(paint, VG_PAINT_COLOR, 4, v, 0);
        int[] g = new int[4];
        vgGetParameterivA(paint, VG_PAINT_LINEAR_GRADIENT, 4, g, 0);
        return text(v) + java.util.Arrays.toString(g);
    }

    /** Whether glyph 9 exists (the error of drawing it with no paint), and the glyph origin. */
    static String glyphState(int font) {
        float[] origin = glyphOrigin();
        vgDrawGlyph(font, 9, 0, false);
        String state = vgGetError() + " " + text(origin);
        setGlyphOrigin(origin[0], origin[1]);
        return state;
    }

    static void badArguments() {
        final int n = W * H;
        int paint = vgCreatePaint();
        vgSetParameterfvA(paint, VG_PAINT_COLOR, 4, new float[] {0.1f, 0.2f, 0.3f, 0.4f}, 0);
        int tri = pathOf(TRIANGLE_COMMANDS, 1, 2, 9, 2, 5, 7);
        int s32 = newPath(VG_PATH_DATATYPE_S_32);
        int s16 = newPath(VG_PATH_DATATYPE_S_16);
        int image = imageOf(4, 4, 0.2f, 0.4f, 0.6f, 1);
        int src = filterSource();
        int font = glyphFont(new float[] {4, 4}, new float[] {5, 1}, 0);
        int glyphImage = imageOf(2, 2, 1, 0, 0, 1);
        vgSetfvA(VG_STROKE_DASH_PATTERN, 2, new float[] {3, 4}, 0);
        vgSetivA(VG_SCISSOR_RECTS, 4, new int[] {1, 2, 3, 4}, 0);
        vgLoadMatrixA(new float[] {2, 0, 0, 0, 3, 0, 4, 5, 1}, 0);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) writePixel(x, y, word(x, y));
        }
        vgSetPaint(paint, VG_FILL_PATH);
        Check.noError("bad-argument set-up");

        byte[] moveLine = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS};
        Supplier<String> dash = () -> vectorState(VG_STROKE_DASH_PATTERN);
        Supplier<String> scissors = () -> vectorState(VG_SCISSOR_RECTS);
        Supplier<String> paintState = () -> paintState(paint);
        Supplier<String> matrix = () -> text(matrix());
        Supplier<String> paths = () -> pathState(tri) + pathState(s32) + pathState(s16);
        Supplier<String> images = () -> imageState(image) + imageState(src);
        Supplier<String> surfacePixels = ZentrovaJNITest::surfaceState;
        Supplier<String> glyphs = () -> glyphState(font) + surfaceState();
        Supplier<String> nothing = () -> "";

        float[] f2 = new float[2];
        float[] f3 = new float[3];
        float[] f5 = new float[5];
        float[] f8 = new float[8];
        float[] f10 = new float[10];
        float[] f19 = new float[19];
        int[] i3 = new int[3];
        int[] i4 = new int[4];
        int[] i8 = new int[8];
        int[] i256 = new int[256];
        short[] s3 = new short[3];
        short[] s8 = new short[8];
        short[] s9 = new short[9];
        byte[] b7 = new byte[7];
        byte[] b15 = new byte[15];
        byte[] b255 = new byte[255];
        byte[] b256 = new byte[256];
        byte[] b256b = new byte[256];
        byte[] b256c = new byte[256];
        float[] adj3 = {1, 2, 3};
        int[] glyphs3 = {1, 1, 1};
        int[] shortOne = Check.ints(n - 1);
        int[] longOne = Check.ints(n + 1);
        float[] dataF = {0, 0, 1, 1};
        byte[] unknownCommand = {VG_MOVE_TO_ABS, (byte) 0x7F};

        List<Bad> table = List.of(
                // Offsets below 0 and arrays one element short.
                new Bad("vgSetfvA at offset -1", OUT_OF_BOUNDS, dash, arrays(f5),
                        () -> vgSetfvA(VG_STROKE_DASH_PATTERN, 4, f5, -1)),
                new Bad("vgSetivA one short", OUT_OF_BOUNDS, scissors, arrays(i3),
                        () -> vgSetivA(VG_SCISSOR_RECTS, 4, i3, 0)),
                new Bad("vgGetfvA one short at offset 2", OUT_OF_BOUNDS, dash, arrays(f5),
                        () -> vgGetfvA(VG_STROKE_DASH_PATTERN, 4, f5, 2)),
                new Bad("vgGetivA at offset -1", OUT_OF_BOUNDS, scissors, arrays(i8),
                        () -> vgGetivA(VG_SCISSOR_RECTS, 4, i8, -1)),
                new Bad("vgSetParameterfvA one short", OUT_OF_BOUNDS, paintState, arrays(f3),
                        () -> vgSetParameterfvA(paint, VG_PAINT_COLOR, 4, f3, 0)),
                new Bad("vgSetParameterivA at offset -1", OUT_OF_BOUNDS, paintState, arrays(i8),
                        () -> vgSetParameterivA(paint, VG_PAINT_LINEAR_GRADIENT, 4, i8, -1)),
                new Bad("vgGetParameterfvA one short", OUT_OF_BOUNDS, paintState, arrays(f3),
                        () -> vgGetParameterfvA(paint, VG_PAINT_COLOR, 4, f3, 0)),
                new Bad("vgGetParameterivA at offset -1", OUT_OF_BOUNDS, paintState, arrays(i8),
                        () -> vgGetParameterivA(paint, VG_PAINT_LINEAR_GRADIENT, 4, i8, -1)),
                new Bad("vgLoadMatrixA one short at offset 2", OUT_OF_BOUNDS, matrix, arrays(f10),
                        () -> vgLoadMatrixA(f10, 2)),
                new Bad("vgMultMatrixA one short", OUT_OF_BOUNDS, matrix, arrays(f8), () -> vgMultMatrixA(f8, 0)),
                new Bad("vgGetMatrixA at offset -1", OUT_OF_BOUNDS, matrix, arrays(f10), () -> vgGetMatrixA(f10, -1)),
                new Bad("vgAppendPathDataAA coordinates one short", OUT_OF_BOUNDS, paths, arrays(moveLine, f3),
                        () -> vgAppendPathDataAA(tri, 2, moveLine, 0, f3, 0, 4)),
                new Bad("vgAppendPathDataAA commands one short", OUT_OF_BOUNDS, paths, arrays(moveLine, f8),
                        () -> vgAppendPathDataAA(tri, 3, moveLine, 0, f8, 0, 4)),
                new Bad("vgAppendPathDataAA commands at offset -1", OUT_OF_BOUNDS, paths, arrays(moveLine, f8),
                        () -> vgAppendPathDataAA(tri, 1, moveLine, -1, f8, 0, 4)),
                new Bad("vgAppendPathDataAA data at offset -1", OUT_OF_BOUNDS, paths, arrays(moveLine, f8),
                        () -> vgAppendPathDataAA(tri, 2, moveLine, 0, f8, -1, 4)),
                new Bad("vgAppendPathDataAA S_32 coordinates one int short", OUT_OF_BOUNDS, paths, arrays(moveLine, i3),
                        () -> vgAppendPathDataAA(s32, 2, moveLine, 0, i3, 0, 3)),
                new Bad("vgAppendPathDataAA S_16 coordinates one byte short", OUT_OF_BOUNDS, paths,
                        arrays(moveLine, b7),
                        () -> vgAppendPathDataAA(s16, 2, moveLine, 0, b7, 0, 1)),
                new Bad("vgAppendPathDataAA 2^31 - 1 segments", OUT_OF_BOUNDS, paths, arrays(moveLine, f8),
                        () -> vgAppendPathDataAA(tri, Integer.MAX_VALUE, moveLine, 0, f8, 0, 4)),
                new Bad("vgModifyPathCoordsA one short", OUT_OF_BOUNDS, paths, arrays(f3),
                        () -> vgModifyPathCoordsA(tri, 1, 2, f3, 0, 4)),
                new Bad("vgModifyPathCoordsA at offset -1", OUT_OF_BOUNDS, paths, arrays(f8),
                        () -> vgModifyPathCoordsA(tri, 1, 1, f8, -1, 4)),
                new Bad("vgPointAlongPathA one short", OUT_OF_BOUNDS, paths, arrays(f3),
                        () -> vgPointAlongPathA(tri, 0, 2, 1, f3, 0)),
                new Bad("vgPathBoundsA one short at offset 2", OUT_OF_BOUNDS, paths, arrays(f5),
                        () -> vgPathBoundsA(tri, f5, 2)),
                new Bad("vgPathTransformedBoundsA at offset -1", OUT_OF_BOUNDS, paths, arrays(f8),
                        () -> vgPathTransformedBoundsA(tri, f8, -1)),
                new Bad("vgImageSubDataA one short", OUT_OF_BOUNDS, images, arrays(i3),
                        () -> vgImageSubDataA(image, i3, 0, 3, 8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgImageSubDataA with a stride that reaches before the array", OUT_OF_BOUNDS, images,
                        arrays(i4),
                        () -> vgImageSubDataA(image, i4, 0, 3, -8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgGetImageSubDataA one short", OUT_OF_BOUNDS, images, arrays(b15),
                        () -> vgGetImageSubDataA(image, b15, 0, 1, 8, VG_sRGBA_8888, 0, 0, 2, 2)),
                new Bad("vgGetImageSubDataA at offset -1", OUT_OF_BOUNDS, images, arrays(s8),
                        () -> vgGetImageSubDataA(image, s8, -1, 2, 4, VG_sRGB_565, 0, 0, 2, 2)),
                new Bad("vgWritePixelsA one short", OUT_OF_BOUNDS, surfacePixels, arrays(s3),
                        () -> vgWritePixelsA(s3, 0, 2, 4, VG_sRGB_565, 0, 0, 2, 2)),
                new Bad("vgReadPixelsA with a stride that reaches before the array", OUT_OF_BOUNDS, surfacePixels,
                        arrays(i4), () -> vgReadPixelsA(i4, 1, 3, -8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgReadPixelsA with a stride of 2^31 - 4 bytes", OUT_OF_BOUNDS, surfacePixels, arrays(i4),
                        () -> vgReadPixelsA(i4, 0, 3, 0x7FFFFFFC, VG_sARGB_8888, 0, 0, 1, 3)),
                new Bad("vgSetGlyphToPathA escapement one short", OUT_OF_BOUNDS, glyphs, arrays(f2, f3),
                        () -> vgSetGlyphToPathA(font, 9, tri, false, f2, 0, f3, 2)),
                new Bad("vgSetGlyphToImageA origin at offset -1", OUT_OF_BOUNDS, glyphs, arrays(f3, f2),
                        () -> vgSetGlyphToImageA(font, 9, glyphImage, f3, -1, f2, 0)),
                new Bad("vgDrawGlyphsA indices one short", OUT_OF_BOUNDS, glyphs, arrays(i3, adj3),
                        () -> vgDrawGlyphsA(font, 3, i3, 1, adj3, 0, null, 0, VG_FILL_PATH, false)),
                new Bad("vgDrawGlyphsA y adjustments one short", OUT_OF_BOUNDS, glyphs, arrays(glyphs3, adj3, f2),
                        () -> vgDrawGlyphsA(font, 3, glyphs3, 0, adj3, 0, f2, 0, VG_FILL_PATH, false)),
                new Bad("vgDrawGlyphsA x adjustments at offset -1", OUT_OF_BOUNDS, glyphs, arrays(glyphs3, f8),
                        () -> vgDrawGlyphsA(font, 3, glyphs3, 0, f8, -1, null, 0, VG_FILL_PATH, false)),
                new Bad("vgColorMatrixA one short", OUT_OF_BOUNDS, images, arrays(f19),
                        () -> vgColorMatrixA(image, src, f19, 0)),
                new Bad("vgColorMatrixBRL at offset -1", OUT_OF_BOUNDS, images, arrays(f19),
                        () -> vgColorMatrixBRL(image, f19, -1)),
                new Bad("vgConvolveA kernel one short", OUT_OF_BOUNDS, images, arrays(s8),
                        () -> vgConvolveA(image, src, 3, 3, 1, 1, s8, 0, 1, 0, VG_TILE_PAD)),
                new Bad("vgConvolveA kernel of 2^32 elements", OUT_OF_BOUNDS, images, arrays(s9),
                        () -> vgConvolveA(image, src, 0x10000, 0x10000, 1, 1, s9, 0, 1, 0, VG_TILE_PAD)),
                new Bad("vgSeparableConvolveA y kernel one short", OUT_OF_BOUNDS, images, arrays(s3, s3),
                        () -> vgSeparableConvolveA(image, src, 3, 4, 1, 1, s3, 0, s3, 0, 1, 0, VG_TILE_PAD)),
                new Bad("vgLookupA alpha table one short", OUT_OF_BOUNDS, images, arrays(b256, b256b, b256c, b255),
                        () -> vgLookupA(image, src, b256, 0, b256b, 0, b256c, 0, b255, 0, false, false)),
                new Bad("vgLookupSingleA at offset -1", OUT_OF_BOUNDS, images, arrays(i256),
                        () -> vgLookupSingleA(image, src, i256, -1, VG_RED, false, false)),
                new Bad("vguPolygonA one short", OUT_OF_BOUNDS, paths, arrays(f5),
                        () -> vguPolygonA(s32, f5, 0, 3, true)),
                new Bad("vguComputeWarpQuadToQuadA one short", OUT_OF_BOUNDS, nothing, arrays(f8),
                        () -> vguComputeWarpQuadToQuadA(1, 1, 3, 1, 1, 4, 3, 4, 0, 0, 2, 0, 0, 2, 2, 2, f8, 0)),
                new Bad("vguComputeWarpSquareToQuadA at offset -1", OUT_OF_BOUNDS, nothing, arrays(f10),
                        () -> vguComputeWarpSquareToQuadA(1, 1, 3, 1, 1, 4, 3, 4, f10, -1)),
                new Bad("vguComputeWarpQuadToSquareA one short at offset 2", OUT_OF_BOUNDS, nothing, arrays(f10),
                        () -> vguComputeWarpQuadToSquareA(1, 1, 3, 1, 1, 4, 3, 4, f10, 2)),
                new Bad("vgCopySurfacePixelsBRL one short", OUT_OF_BOUNDS, nothing, arrays(shortOne),
                        () -> vgCopySurfacePixelsBRL(shortOne, 0, false)),
                new Bad("vgCopySurfacePixelsBRL exchanging, one short", OUT_OF_BOUNDS, nothing, arrays(shortOne),
                        () -> vgCopySurfacePixelsBRL(shortOne, 0, true)),
                new Bad("vgCopySurfacePixelsBRL exchanging, at offset -1", OUT_OF_BOUNDS, nothing, arrays(longOne),
                        () -> vgCopySurfacePixelsBRL(longOne, -1, true)),
                new Bad("vgPrivCopySurfacePixelsBRL one short at offset 2", OUT_OF_BOUNDS, nothing, arrays(longOne),
                        () -> vgPrivCopySurfacePixelsBRL(surface, longOne, 2, false)),
                new Bad("vgPrivCopySurfacePixelsBRL exchanging, one short", OUT_OF_BOUNDS, nothing, arrays(shortOne),
                        () -> vgPrivCopySurfacePixelsBRL(surface, shortOne, 0, true)),

                // Arrays of the wrong kind, unknown kinds and commands, null arrays.
                new Bad("vgAppendPathDataAA with an unknown command", VG_ILLEGAL_ARGUMENT_ERROR, paths,
                        arrays(unknownCommand, f8), () -> vgAppendPathDataAA(tri, 2, unknownCommand, 0, f8, 0, 4)),
                new Bad("vgAppendPathDataAA short[] as dataKind 4", VG_ILLEGAL_ARGUMENT_ERROR, paths,
                        arrays(moveLine, s8),
                        () -> vgAppendPathDataAA(tri, 2, moveLine, 0, s8, 0, 4)),
                new Bad("vgAppendPathDataAA dataKind 0", VG_ILLEGAL_ARGUMENT_ERROR, paths, arrays(moveLine, f8),
                        () -> vgAppendPathDataAA(tri, 2, moveLine, 0, f8, 0, 0)),
                new Bad("vgAppendPathDataAA dataKind 5", VG_ILLEGAL_ARGUMENT_ERROR, paths, arrays(moveLine, f8),
                        () -> vgAppendPathDataAA(tri, 2, moveLine, 0, f8, 0, 5)),
                new Bad("vgAppendPathDataAA null data", VG_ILLEGAL_ARGUMENT_ERROR, paths, arrays(moveLine),
                        () -> vgAppendPathDataAA(tri, 2, moveLine, 0, null, 0, 4)),
                new Bad("vgAppendPathDataAA null commands", VG_ILLEGAL_ARGUMENT_ERROR, paths, arrays(dataF),
                        () -> vgAppendPathDataAA(tri, 2, null, 0, dataF, 0, 4)),
                new Bad("vgModifyPathCoordsA byte[] as dataKind 4", VG_ILLEGAL_ARGUMENT_ERROR, paths, arrays(b15),
                        () -> vgModifyPathCoordsA(tri, 1, 1, b15, 0, 4)),
                new Bad("vgImageSubDataA float[] as dataKind 4", VG_ILLEGAL_ARGUMENT_ERROR, images, arrays(f8),
                        () -> vgImageSubDataA(image, f8, 0, 4, 8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgImageSubDataA byte[] as dataKind 3", VG_ILLEGAL_ARGUMENT_ERROR, images, arrays(b256),
                        () -> vgImageSubDataA(image, b256, 0, 3, 8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgGetImageSubDataA null data", VG_ILLEGAL_ARGUMENT_ERROR, images, arrays(),
                        () -> vgGetImageSubDataA(image, null, 0, 3, 8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgWritePixelsA float[] as dataKind 4", VG_ILLEGAL_ARGUMENT_ERROR, surfacePixels, arrays(f8),
                        () -> vgWritePixelsA(f8, 0, 4, 8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgReadPixelsA null data", VG_ILLEGAL_ARGUMENT_ERROR, surfacePixels, arrays(),
                        () -> vgReadPixelsA(null, 0, 3, 8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgReadPixelsA short[] as dataKind 3", VG_ILLEGAL_ARGUMENT_ERROR, surfacePixels, arrays(s8),
                        () -> vgReadPixelsA(s8, 0, 3, 8, VG_sARGB_8888, 0, 0, 2, 2)),
                new Bad("vgAppendPathDataAA a String as data", VG_ILLEGAL_ARGUMENT_ERROR, paths, arrays(moveLine),
                        () -> vgAppendPathDataAA(tri, 2, moveLine, 0, "0 0 1 1", 0, 4)),
                new Bad("vgWritePixelsA an int[][] as dataKind 3", VG_ILLEGAL_ARGUMENT_ERROR, surfacePixels, arrays(),
                        () -> vgWritePixelsA(new int[][] {{0x80402010}}, 0, 3, 4, VG_sARGB_8888, 0, 0, 1, 1)),
                new Bad("vgSetfvA null values", VG_ILLEGAL_ARGUMENT_ERROR, dash, arrays(),
                        () -> vgSetfvA(VG_STROKE_DASH_PATTERN, 4, null, 0)),
                new Bad("vgGetParameterfvA null values", VG_ILLEGAL_ARGUMENT_ERROR, paintState, arrays(),
                        () -> vgGetParameterfvA(paint, VG_PAINT_COLOR, 4, null, 0)),
                new Bad("vgLoadMatrixA null", VG_ILLEGAL_ARGUMENT_ERROR, matrix, arrays(),
                        () -> vgLoadMatrixA(null, 0)),
                new Bad("vgPathBoundsA null", VG_ILLEGAL_ARGUMENT_ERROR, paths, arrays(),
                        () -> vgPathBoundsA(tri, null, 0)),
                new Bad("vgPointAlongPathA null (the outputs may be null)", VG_NO_ERROR, paths, arrays(),
                        () -> vgPointAlongPathA(tri, 0, 2, 1, null, 0)),
                new Bad("vgSetGlyphToPathA null escapement", VG_ILLEGAL_ARGUMENT_ERROR, glyphs, arrays(f2),
                        () -> vgSetGlyphToPathA(font, 9, tri, false, f2, 0, null, 0)),
                new Bad("vgDrawGlyphsA null indices", VG_ILLEGAL_ARGUMENT_ERROR, glyphs, arrays(adj3),
                        () -> vgDrawGlyphsA(font, 3, null, 0, adj3, 0, null, 0, VG_FILL_PATH, false)),
                new Bad("vgColorMatrixBRL null", VG_ILLEGAL_ARGUMENT_ERROR, images, arrays(),
                        () -> vgColorMatrixBRL(image, null, 0)),
                new Bad("vgConvolveA null kernel", VG_ILLEGAL_ARGUMENT_ERROR, images, arrays(),
                        () -> vgConvolveA(image, src, 3, 3, 1, 1, null, 0, 1, 0, VG_TILE_PAD)),
                new Bad("vgLookupA null green table", VG_ILLEGAL_ARGUMENT_ERROR, images, arrays(b256, b256c, b256b),
                        () -> vgLookupA(image, src, b256, 0, null, 0, b256c, 0, b256b, 0, false, false)),
                new Bad("vgCopySurfacePixelsBRL null", VG_NO_ERROR, surfacePixels, arrays(),
                        () -> vgCopySurfacePixelsBRL(null, 0, false)),
                new Bad("vgCopySurfacePixelsBRL exchanging, null", VG_NO_ERROR, surfacePixels, arrays(),
                        () -> vgCopySurfacePixelsBRL(null, 0, true)));

        for (Bad bad : table) {
            String before = bad.state().get();
            Object[] copies = new Object[bad.arrays().length];
            for (int i = 0; i < copies.length; ++i) copies[i] = Check.copy(bad.arrays()[i]);
            boolean thrown = false;
            try {
                bad.call().run();
            } catch (ArrayIndexOutOfBoundsException e) {
                thrown = true;
            }
            if (bad.expected() == OUT_OF_BOUNDS) {
                Check.that(thrown, bad.name() + ": ArrayIndexOutOfBoundsException");
                Check.noError(bad.name() + ": nothing called");
            } else {
                Check.that(!thrown, bad.name() + ": no exception");
                Check.error(bad.expected(), bad.name());
            }
            Check.that(before.equals(bad.state().get()), bad.name() + ": the library state is unchanged");
            for (int i = 0; i < copies.length; ++i) {
                Check.that(Check.same(copies[i], bad.arrays()[i]), bad.name() + ": array " + i + " is unchanged");
            }
        }
        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH);
        vgDestroyPaint(paint);
        for (int p : new int[] {tri, s32, s16}) vgDestroyPath(p);
        for (int i : new int[] {image, src, glyphImage}) vgDestroyImage(i);
        vgDestroyFont(font);
    }

    /** Longs that are no live context or surface: each is treated as a null pointer. */
    static void garbageLongs() {
        long deadSurface = vgPrivSurfaceCreateBRL(2, 2, false, false, false);
        vgPrivSurfaceDestroyBRL(deadSurface);
        long deadContext = vgPrivContextCreateBRL(0);
        vgPrivContextDestroyBRL(deadContext);
        long[] garbage = {1, -1, 0xDEADBEEFL, 0x7FFFFFFFFFFFFFF0L, Long.MIN_VALUE};
        java.util.List<Long> notSurfaces = new java.util.ArrayList<>();
        java.util.List<Long> notContexts = new java.util.ArrayList<>();
        for (long g : garbage) {
            notSurfaces.add(g);
            notContexts.add(g);
        }
        notSurfaces.add(deadSurface);
        notSurfaces.add(context);
        notContexts.add(deadContext);
        notContexts.add(surface);
        String pixels = surfaceState();

        for (long value : notSurfaces) {
            String as = " of " + Check.hex(value) + " as a surface";
            Check.equal(0, vgPrivGetSurfaceWidthBRL(value), "width" + as);
            Check.equal(0, vgPrivGetSurfaceHeightBRL(value), "height" + as);
            Check.equal(-1, vgPrivGetSurfaceFormatBRL(value), "format" + as);
            Check.that(vgPrivGetSurfacePixelsBRL(value) == null, "pixels" + as);
            Check.that(!vgPrivSurfaceResizeBRL(value, 4, 4), "resize" + as);
            for (boolean swap : new boolean[] {false, true}) {
                int[] dst = Check.ints(W * H + Check.GUARD);
                Check.equal(0, vgPrivCopySurfacePixelsBRL(value, dst, 0, swap), "copy result" + as);
                Check.untouchedOutside(dst, i -> false, "copy" + as);
            }
            Check.that(!vgPrivMakeCurrentBRL(context, value), "binding" + as);
            vgPrivSurfaceDestroyBRL(value);
            Check.equal(W, vgGetSurfaceWidthBRL(), "the test surface stays current" + as);
        }
        for (long value : notContexts) {
            String as = " of " + Check.hex(value) + " as a context";
            Check.that(!vgPrivMakeCurrentBRL(value, surface), "binding" + as);
            vgPrivContextDestroyBRL(value);
            vgSeti(VG_FILL_RULE, VG_EVEN_ODD);
            Check.equal(VG_EVEN_ODD, vgGeti(VG_FILL_RULE), "the test context stays current" + as);
        }
        Check.that(pixels.equals(surfaceState()), "the test surface is unchanged");
        Check.noError("garbage longs");

        // A context cannot share with something that is no context.
        for (long value : notContexts) {
            long fresh = vgPrivContextCreateBRL(value);
            Check.equal(0, fresh, "vgPrivContextCreateBRL sharing with " + Check.hex(value));
            vgPrivContextDestroyBRL(fresh);
        }
        Check.that(vgPrivMakeCurrentBRL(context, surface), "the test context is still live");
        Check.noError("garbage longs");
    }

    // ------------------------------------------------------------------

    public static void main(String[] args) {
        context = vgPrivContextCreateBRL(0);
        surface = vgPrivSurfaceCreateBRL(W, H, false, false, true);
        if (context == 0 || surface == 0) {
            System.out.println("FAIL: no test context or surface");
            System.exit(1);
        }
        List<Test> tests = List.of(
                new Test("errorsAndContextParameters", ZentrovaJNITest::errorsAndContextParameters),
                new Test("objectParameters", ZentrovaJNITest::objectParameters),
                new Test("matrices", ZentrovaJNITest::matrices),
                new Test("masksAndClearing", ZentrovaJNITest::masksAndClearing),
                new Test("paths", ZentrovaJNITest::paths),
                new Test("paints", ZentrovaJNITest::paints),
                new Test("imagesAndPixels", ZentrovaJNITest::imagesAndPixels),
                new Test("fonts", ZentrovaJNITest::fonts),
                new Test("gaussianBlur", ZentrovaJNITest::gaussianBlur),
                new Test("queries", ZentrovaJNITest::queries),
                new Test("vguShapes", ZentrovaJNITest::vguShapes),
                new Test("contextsAndSurfaces", ZentrovaJNITest::contextsAndSurfaces),
                new Test("clipPaths", ZentrovaJNITest::clipPaths),
                new Test("contextVectors", ZentrovaJNITest::contextVectors),
                new Test("objectVectors", ZentrovaJNITest::objectVectors),
                new Test("matrixArrays", ZentrovaJNITest::matrixArrays),
                new Test("pathArrays", ZentrovaJNITest::pathArrays),
                new Test("imageArrays", ZentrovaJNITest::imageArrays),
                new Test("pixelArrays", ZentrovaJNITest::pixelArrays),
                new Test("packedPixelData", ZentrovaJNITest::packedPixelData),
                new Test("glyphArrays", ZentrovaJNITest::glyphArrays),
                new Test("filterArrays", ZentrovaJNITest::filterArrays),
                new Test("vguArrays", ZentrovaJNITest::vguArrays),
                new Test("surfaceCopies", ZentrovaJNITest::surfaceCopies),
                new Test("badArguments", ZentrovaJNITest::badArguments),
                new Test("garbageLongs", ZentrovaJNITest::garbageLongs));
        List<String> only = List.of(args);
        int run = 0;
        for (Test t : tests) {
            if (!only.isEmpty() && !only.contains(t.name())) continue;
            Check.test = t.name();
            reset();
            int checksBefore = Check.checks;
            try {
                t.body().run();
            } catch (RuntimeException e) {
                Check.fail("threw " + e);
            }
            if (Check.checks == checksBefore) Check.fail("checked nothing");
            ++run;
        }
        Check.test = "tear-down";
        Check.that(vgPrivMakeCurrentBRL(0, 0), "unbinding");
        vgPrivSurfaceDestroyBRL(surface);
        vgPrivContextDestroyBRL(context);
        if (run == 0) Check.fail("no test named " + only);
        System.out.println(run + " tests, " + Check.checks + " checks, " + Check.failures + " failed");
        System.exit(Check.failures == 0 ? 0 : 1);
    }
}
