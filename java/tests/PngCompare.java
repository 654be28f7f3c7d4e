import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import javax.imageio.ImageIO;

/**
 * Compares two PNG files pixel for pixel (as straight 0xAARRGGBB words):
 *   java PngCompare expected.png actual.png
 * Exits with status 0 when the sizes and every pixel agree, 1 otherwise,
 * naming the first pixel that differs and how many do.
 */
public final class PngCompare {
    private PngCompare() {}

    static BufferedImage read(String path) throws IOException {
        BufferedImage image = ImageIO.read(new File(path));
        if (image == null) throw new IOException(path + ": not an image");
        return image;
    }

    public static void main(String[] args) throws IOException {
        if (args.length != 2) {
            System.err.println("usage: PngCompare expected.png actual.png");
            System.exit(2);
        }
        BufferedImage expected = read(args[0]);
        BufferedImage actual = read(args[1]);
        int w = expected.getWidth();
        int h = expected.getHeight();
        if (actual.getWidth() != w || actual.getHeight() != h) {
            System.out.println("sizes differ: " + w + "x" + h + " and " + actual.getWidth() + "x" + actual.getHeight());
            System.exit(1);
        }
        int[] a = expected.getRGB(0, 0, w, h, null, 0, w);
        int[] b = actual.getRGB(0, 0, w, h, null, 0, w);
        int differing = 0;
        int first = -1;
        for (int i = 0; i < a.length; ++i) {
            if (a[i] != b[i]) {
                if (first < 0) first = i;
                ++differing;
            }
        }
        if (differing > 0) {
            System.out.printf("%d of %d pixels differ; first at (%d, %d): %08X and %08X%n", differing, a.length,
                    first % w, first / w, a[first], b[first]);
            System.exit(1);
        }
        System.out.println("the images agree: " + w + "x" + h);
    }
}
