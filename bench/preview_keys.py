#!/usr/bin/python3
"""Key press to changed preview, measured on the screen of the real program.

Run by preview_keys.sh with DISPLAY set and the program's window at the top left of the screen,
its document open at page 1. For each press of Right (Presses of them, Gap seconds apart) the
key is sent through the XTest extension and the preview's part of the screen is grabbed again and
again (XGetImage) until it differs from the grab before the press: the time from the press to
that grab is the press's latency. Between presses the screen is grabbed too, and the window's
repaints counted (a grab that differs from the one before). Prints one line per press, then the
median and the slowest.

  preview_keys.py X Y WIDTH HEIGHT PRESSES GAP SHOTDIR
"""
import ctypes
import ctypes.util
import hashlib
import statistics
import sys
import time

x, y, width, height, presses = (int(v) for v in sys.argv[1:6])
gap = float(sys.argv[6])
shots = sys.argv[7]

xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XGetImage.restype = ctypes.c_void_p
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


display = xlib.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
root = xlib.XDefaultRootWindow(display)
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


def grab(raw=False):
    image = xlib.XGetImage(display, root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
    if not image:
        sys.exit("XGetImage failed")
    im = ctypes.cast(image, ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    stride = im.bytes_per_line
    xlib.XDestroyImage(image)
    return (data, stride) if raw else hashlib.blake2b(data, digest_size=16).digest()


def save(name):
    data, stride = grab(raw=True)
    with open(f"{shots}/{name}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in range(height):
            line = data[row * stride:row * stride + width * 4]
            f.write(bytes(b for px in range(width) for b in (line[px * 4 + 2], line[px * 4 + 1], line[px * 4])))


right = xlib.XKeysymToKeycode(display, 0xFF53)  # XK_Right


def press():
    xtst.XTestFakeKeyEvent(display, right, 1, 0)
    xtst.XTestFakeKeyEvent(display, right, 0, 0)
    xlib.XFlush(display)


latencies = []
repaints = 0
save("before")
for n in range(1, presses + 1):
    before = grab()
    sent = time.monotonic()
    press()
    changed = None
    while time.monotonic() - sent < 10:
        if grab() != before:
            changed = time.monotonic()
            break
    if changed is None:
        print(f"press {n}: no change within 10 s")
        latencies.append(10.0)
        continue
    latencies.append(changed - sent)
    print(f"press {n}: preview changed after {1000 * (changed - sent):.0f} ms")
    # Until the next press: the grabs that differ from the one before are repaints.
    last = grab()
    while time.monotonic() - sent < gap:
        now = grab()
        if now != last:
            repaints += 1
            last = now
    if n in (1, presses // 2, presses):
        save(f"press{n}")
ms = [1000 * v for v in latencies]
print(f"presses {len(ms)}: median {statistics.median(ms):.0f} ms, slowest {max(ms):.0f} ms, "
      f"fastest {min(ms):.0f} ms; {repaints} further screen changes between presses")
