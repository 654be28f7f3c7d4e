// Draws a small scene through the Java binding and writes it to a PNG file
// with the JDK's own image I/O.
//   java -Djava.library.path=DIR -cp zentrova.jar:CLASSES ZentrovaDemo [output.png]
// DIR holds libzentrovajni.so (and libzentrova.so, or the binding finds it
// next to itself). The scene is the one `zentrova_demo --scene small` draws
// in C, call for call; a test holds the two PNG files to be equal pixel for
// pixel, so keep the two in step.

import static javax.microedition.khronos.openvg.VG.*;
import static javax.microedition.khronos.openvg.ZentrovaJNI.*;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import javax.imageio.ImageIO;

public final class ZentrovaDemo {
    static final int WIDTH = 128;
    static final int HEIGHT = 96;

    private ZentrovaDemo() {}

    static int newPath() {
        return vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
    }

    static void drawScene() {
        float[] background = {0.95f, 0.94f, 0.90f, 1.0f};
        vgSetfvA(VG_CLEAR_COLOR, 4, background, 0);
        vgClear(0, 0, WIDTH, HEIGHT);
        vgSeti(VG_RENDERING_QUALITY, VG_RENDERING_QUALITY_BETTER);
        vgSeti(VG_BLEND_MODE, VG_BLEND_SRC_OVER);
        vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH_USER_TO_SURFACE);
        vgLoadIdentity();

        // A green triangle, solid paint.
        byte[] triangleCommands = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
        float[] triangleCoords = {8, 8, 56, 12, 30, 58};
        int triangle = newPath();
        vgAppendPathDataAA(triangle, 4, triangleCommands, 0, triangleCoords, 0, 4);
        int green = vgCreatePaint();
        float[] greenColor = {0.15f, 0.45f, 0.25f, 1.0f};
        vgSetParameteri(green, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
        vgSetParameterfvA(green, VG_PAINT_COLOR, 4, greenColor, 0);
        vgSetPaint(green, VG_FILL_PATH);
        vgDrawPath(triangle, VG_FILL_PATH);

        // A rounded rectangle, linear gradient from corner to corner.
        int card = newPath();
        vguRoundRect(card, 62, 8, 58, 42, 14, 10);
        int linear = vgCreatePaint();
        float[] linearPoints = {62, 8, 120, 50};
        float[] linearStops = {0.0f, 0.95f, 0.55f, 0.10f, 1.0f, 1.0f, 0.20f, 0.30f, 0.75f, 1.0f};
        vgSetParameteri(linear, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
        vgSetParameterfvA(linear, VG_PAINT_LINEAR_GRADIENT, 4, linearPoints, 0);
        vgSetParameterfvA(linear, VG_PAINT_COLOR_RAMP_STOPS, 10, linearStops, 0);
        vgSetPaint(linear, VG_FILL_PATH);
        vgDrawPath(card, VG_FILL_PATH);

        // A translucent ellipse, radial gradient with the focus off centre.
        int disc = newPath();
        vguEllipse(disc, 64, 60, 60, 40);
        int radial = vgCreatePaint();
        float[] radialCircle = {64, 60, 54, 68, 30};
        float[] radialStops = {0.0f, 1.0f, 1.0f, 0.85f, 0.9f, 0.6f, 1.0f, 0.6f, 0.1f,
                               0.7f, 1.0f, 0.8f, 0.2f, 0.1f, 0.0f};
        vgSetParameteri(radial, VG_PAINT_TYPE, VG_PAINT_TYPE_RADIAL_GRADIENT);
        vgSetParameterfvA(radial, VG_PAINT_RADIAL_GRADIENT, 5, radialCircle, 0);
        vgSetParameterfvA(radial, VG_PAINT_COLOR_RAMP_STOPS, 15, radialStops, 0);
        vgSetPaint(radial, VG_FILL_PATH);
        vgDrawPath(disc, VG_FILL_PATH);

        // A wave stroked with round caps and joins, turned about its start.
        byte[] waveCommands = {VG_MOVE_TO_ABS, VG_CUBIC_TO_ABS, VG_SQUAD_TO_REL};
        float[] waveCoords = {0, 0, 20, 30, 40, -30, 60, 0, 30, 0};
        int wave = newPath();
        vgAppendPathDataAA(wave, 3, waveCommands, 0, waveCoords, 0, 4);
        int ink = vgCreatePaint();
        vgSetParameteri(ink, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
        vgSetColor(ink, 0x30307AD0);
        vgSetPaint(ink, VG_STROKE_PATH);
        vgSetf(VG_STROKE_LINE_WIDTH, 4);
        vgSeti(VG_STROKE_CAP_STYLE, VG_CAP_ROUND);
        vgSeti(VG_STROKE_JOIN_STYLE, VG_JOIN_ROUND);
        vgTranslate(14, 76);
        vgRotate(-12);
        vgDrawPath(wave, VG_STROKE_PATH);
        vgLoadIdentity();

        vgSetPaint(VG_INVALID_HANDLE, VG_FILL_PATH | VG_STROKE_PATH);
        for (int paint : new int[] {green, linear, radial, ink}) vgDestroyPaint(paint);
        for (int path : new int[] {triangle, card, disc, wave}) vgDestroyPath(path);
    }

    public static void main(String[] args) throws IOException {
        String output = args.length > 0 ? args[0] : "zentrova-java-demo.png";
        long context = vgPrivContextCreateBRL(0);
        long surface = vgPrivSurfaceCreateBRL(WIDTH, HEIGHT, false, false, false);
        boolean ok = false;
        int[] argb = new int[WIDTH * HEIGHT];
        if (context != 0 && surface != 0 && vgPrivMakeCurrentBRL(context, surface)) {
            drawScene();
            // BufferedImage.TYPE_INT_ARGB takes straight 0xAARRGGBB words:
            // the words of a VG_sARGB_8888 surface as they are, those of a
            // VG_sABGR_8888 one with red and blue exchanged.
            int format = vgGetSurfaceFormatBRL();
            if (format == VG_sARGB_8888 || format == VG_sABGR_8888) {
                vgCopySurfacePixelsBRL(argb, 0, format == VG_sABGR_8888);
                ok = vgGetError() == VG_NO_ERROR;
            }
            vgPrivMakeCurrentBRL(0, 0);
        }
        vgPrivSurfaceDestroyBRL(surface);
        vgPrivContextDestroyBRL(context);
        if (!ok) {
            System.err.println("ZentrovaDemo: drawing the scene failed");
            System.exit(1);
        }
        // Rows top first, as the surface copy gives them.
        BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_ARGB);
        image.setRGB(0, 0, WIDTH, HEIGHT, argb, 0, WIDTH);
        if (!ImageIO.write(image, "png", new File(output))) {
            System.err.println("ZentrovaDemo: no PNG writer");
            System.exit(1);
        }
        System.out.println("ZentrovaDemo: wrote " + output + " (" + WIDTH + "x" + HEIGHT + ")");
    }
}
