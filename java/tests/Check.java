import static javax.microedition.khronos.openvg.VG.VG_NO_ERROR;
import static javax.microedition.khronos.openvg.ZentrovaJNI.vgGetError;

import java.util.Arrays;
import java.util.function.IntPredicate;

/**
 * The checks and array builders the Java tests share: every check counts,
 * a failed one prints what differed and makes the run fail at the end.
 * Arrays are built with a guard band: every element the call must not touch
 * holds a sentinel of the array's type, so a read or write outside the part
 * a call was given shows as a changed sentinel.
 */
final class Check {
    static final int GUARD = 3;
    static final byte BYTE_SENTINEL = (byte) 0x5A;
    static final short SHORT_SENTINEL = (short) 0x5A5A;
    static final int INT_SENTINEL = 0x5A5A5A5A;
    static final float FLOAT_SENTINEL = -7777.25f;

    static String test = "";
    static int checks;
    static int failures;

    private Check() {}

    static void fail(String what) {
        failures++;
        System.out.println("FAIL " + test + ": " + what);
    }

    static void that(boolean ok, String what) {
        checks++;
        if (!ok) fail(what);
    }

    static String hex(long value) {
        return "0x" + Long.toHexString(value);
    }

    static void equal(long expected, long actual, String what) {
        that(expected == actual, what + ": expected " + expected + " (" + hex(expected) + "), got " + actual + " ("
                + hex(actual) + ")");
    }

    static void near(double expected, double actual, double tolerance, String what) {
        that(Math.abs(expected - actual) <= tolerance, what + ": expected " + expected + ", got " + actual);
    }

    /** The elements offset onwards of actual are the expected values. */
    static void floatsAt(float[] expected, float[] actual, int offset, double tolerance, String what) {
        for (int i = 0; i < expected.length; ++i) {
            near(expected[i], actual[offset + i], tolerance, what + " [" + (offset + i) + "]");
        }
    }

    /** vgGetError answers code (which it then clears). */
    static void error(int code, String what) {
        int actual = vgGetError();
        that(actual == code, what + ": expected error " + hex(code) + ", got " + hex(actual));
    }

    static void noError(String what) {
        error(VG_NO_ERROR, what);
    }

    /** The call throws ArrayIndexOutOfBoundsException. */
    static void outOfBounds(Runnable call, String what) {
        try {
            call.run();
            that(false, what + ": no ArrayIndexOutOfBoundsException");
        } catch (ArrayIndexOutOfBoundsException expected) {
            that(true, what);
        }
    }

    // Arrays full of the sentinel of their type.

    static byte[] bytes(int length) {
        byte[] a = new byte[length];
        Arrays.fill(a, BYTE_SENTINEL);
        return a;
    }

    static short[] shorts(int length) {
        short[] a = new short[length];
        Arrays.fill(a, SHORT_SENTINEL);
        return a;
    }

    static int[] ints(int length) {
        int[] a = new int[length];
        Arrays.fill(a, INT_SENTINEL);
        return a;
    }

    static float[] floats(int length) {
        float[] a = new float[length];
        Arrays.fill(a, FLOAT_SENTINEL);
        return a;
    }

    /** A sentinel array of the type of like, of the given length. */
    static Object sentinels(Object like, int length) {
        if (like instanceof byte[]) return bytes(length);
        if (like instanceof short[]) return shorts(length);
        if (like instanceof int[]) return ints(length);
        return floats(length);
    }

    // The values at offset, with the guard band before and after them.

    static float[] guarded(int offset, float... values) {
        float[] a = floats(offset + values.length + GUARD);
        System.arraycopy(values, 0, a, offset, values.length);
        return a;
    }

    static int[] guarded(int offset, int... values) {
        int[] a = ints(offset + values.length + GUARD);
        System.arraycopy(values, 0, a, offset, values.length);
        return a;
    }

    static short[] guarded(int offset, short... values) {
        short[] a = shorts(offset + values.length + GUARD);
        System.arraycopy(values, 0, a, offset, values.length);
        return a;
    }

    static byte[] guarded(int offset, byte... values) {
        byte[] a = bytes(offset + values.length + GUARD);
        System.arraycopy(values, 0, a, offset, values.length);
        return a;
    }

    static boolean sentinelAt(Object array, int i) {
        if (array instanceof byte[] a) return a[i] == BYTE_SENTINEL;
        if (array instanceof short[] a) return a[i] == SHORT_SENTINEL;
        if (array instanceof int[] a) return a[i] == INT_SENTINEL;
        return Float.floatToRawIntBits(((float[]) array)[i]) == Float.floatToRawIntBits(FLOAT_SENTINEL);
    }

    static int length(Object array) {
        return java.lang.reflect.Array.getLength(array);
    }

    static long elementAt(Object array, int i) {
        if (array instanceof byte[] a) return a[i];
        if (array instanceof short[] a) return a[i];
        if (array instanceof int[] a) return a[i];
        return Float.floatToRawIntBits(((float[]) array)[i]);
    }

    /** The elements from offset to offset + count - 1. */
    static IntPredicate span(int offset, int count) {
        return i -> i >= offset && i < offset + count;
    }

    /** height rows of rowLength elements, the first at offset, stride elements apart (negative: upward). */
    static IntPredicate rows(int offset, int stride, int rowLength, int height) {
        return i -> {
            for (int r = 0; r < height; ++r) {
                int start = offset + r * stride;
                if (i >= start && i < start + rowLength) return true;
            }
            return false;
        };
    }

    /** Every element that used does not name still holds its sentinel. */
    static void untouchedOutside(Object array, IntPredicate used, String what) {
        for (int i = 0; i < length(array); ++i) {
            if (!used.test(i) && !sentinelAt(array, i)) {
                fail(what + ": element " + i + " outside the used part changed to " + elementAt(array, i));
                return;
            }
        }
        that(true, what);
    }

    static Object copy(Object array) {
        if (array == null) return null;
        if (array instanceof byte[] a) return a.clone();
        if (array instanceof short[] a) return a.clone();
        if (array instanceof int[] a) return a.clone();
        return ((float[]) array).clone();
    }

    /** Two arrays of one type with the same elements (floats compared bit for bit). */
    static boolean same(Object a, Object b) {
        return java.util.Objects.deepEquals(a, b);
    }
}
