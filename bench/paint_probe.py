"""Watches the X screen for the sign-in page's first paint.

Reads commands from standard input, one per line; answers on standard output:
  watch <timeout_ms>  polls one row of the screen until enough pixels carry the page's dark
                      background, then prints "painted <monotonic_ns> <unix seconds>" (or "timeout").
  quit
The clock is CLOCK_MONOTONIC, the same one that Node's process.hrtime reads, so the runner can
subtract its own exec timestamp. Only libX11 through ctypes: nothing to install.
"""

import ctypes
import ctypes.util
import sys
import time

# Every 8th pixel of a row is sampled; 25 samples (200 pixels) are a page background, not a stray
# widget. Sparse sampling and a 3 ms pause keep the probe's own CPU use small on a busy machine.
SAMPLE_STRIDE = 8
MIN_MATCHING_SAMPLES = 25
POLL_INTERVAL_S = 0.003
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


class XImage(ctypes.Structure):
    # Only the leading fields that are read here; the rest of the struct is never touched.
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.POINTER(ctypes.c_ubyte)),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


def load_x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
    ]
    x11.XFree.argtypes = [ctypes.c_void_p]
    return x11


def is_page_background(b, g, r):
    # The page's gradient runs from #0f172a to #1e293b: dark, clearly blue. A blank web view is
    # white, GTK's window background light grey, Xvfb's root black.
    return 10 <= r <= 36 and 18 <= g <= 46 and 36 <= b <= 64 and b >= r + 18


def matching_samples(x11, dpy, root, y, width):
    image = x11.XGetImage(dpy, root, 0, y, width, 1, ALL_PLANES, Z_PIXMAP)
    if not image:
        return 0
    img = image.contents
    count = 0
    if img.bits_per_pixel == 32:
        row = ctypes.string_at(img.data, width * 4)
        for x in range(0, width * 4, 4 * SAMPLE_STRIDE):
            if is_page_background(row[x], row[x + 1], row[x + 2]):
                count += 1
    x11.XFree(img.data)
    x11.XFree(image)
    return count


def watch(x11, dpy, root, width, rows, timeout_ms):
    deadline = time.monotonic() + timeout_ms / 1000.0
    while time.monotonic() < deadline:
        for y in rows:
            if matching_samples(x11, dpy, root, y, width) >= MIN_MATCHING_SAMPLES:
                return "painted %d %.6f" % (time.monotonic_ns(), time.time())
        time.sleep(POLL_INTERVAL_S)
    return "timeout"


def main():
    x11 = load_x11()
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        print("error cannot open the display", flush=True)
        return 1
    root = x11.XDefaultRootWindow(dpy)
    width = x11.XDisplayWidth(dpy, 0)
    height = x11.XDisplayHeight(dpy, 0)
    # Two rows: the middle of the screen (the centred application window) and the upper third
    # (a window placed at the top-left corner).
    rows = [height // 2, height // 3]
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        if words[0] == "watch":
            print(watch(x11, dpy, root, width, rows, int(words[1])), flush=True)
        elif words[0] == "count":
            print("count %d" % max(matching_samples(x11, dpy, root, y, width) for y in rows), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
