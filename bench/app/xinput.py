"""Real pointer input and screenshots on the X server of DISPLAY, through libX11 and the XTEST
extension (libXtst), so the app is driven as a user drives it."""
import ctypes
import struct
import subprocess
import zlib

_x11 = ctypes.CDLL("libX11.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XDestroyImage = None
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Display:
    def __init__(self):
        self._display = _x11.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("cannot open the X display")
        self._root = _x11.XDefaultRootWindow(self._display)

    def click(self, x, y):
        _xtst.XTestFakeMotionEvent(self._display, -1, x, y, 0)
        _x11.XSync(self._display, 0)
        _xtst.XTestFakeButtonEvent(self._display, 1, True, 20)
        _xtst.XTestFakeButtonEvent(self._display, 1, False, 20)
        _x11.XSync(self._display, 0)

    def wheel(self, x, y, clicks):
        """`clicks` notches of the wheel, down when positive, with the pointer at (x, y)."""
        _xtst.XTestFakeMotionEvent(self._display, -1, x, y, 0)
        button = 5 if clicks > 0 else 4
        for _ in range(abs(clicks)):
            _xtst.XTestFakeButtonEvent(self._display, button, True, 0)
            _xtst.XTestFakeButtonEvent(self._display, button, False, 0)
        _x11.XSync(self._display, 0)

    def screenshot(self, path, width, height):
        """Writes the screen's top left width x height as a PNG (24-bit ZPixmap, BGRX)."""
        image = ctypes.cast(_x11.XGetImage(self._display, self._root, 0, 0, width, height, 0xFFFFFFFF, 2),
                            ctypes.POINTER(_XImage)).contents
        raw = ctypes.string_at(image.data, image.bytes_per_line * height)
        rows = bytearray()
        for y in range(height):
            line = raw[y * image.bytes_per_line:y * image.bytes_per_line + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows += b"\0" + rgb
        chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                    struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def window_geometry(wait_for, name="VORKA"):
    """The app's window on the screen, (x, y, width, height), once it is shown (found by its title with
    xdotool; `wait_for(what, check)` polls for it)."""
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True,
                             text=True).stdout.split()
        return out[0] if out else None

    window = wait_for("the window", find)
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                           text=True).stdout
    g = dict(line.split("=", 1) for line in shell.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def point(geometry, at):
    """The screen point at `at`, thousandths of the window's width and height."""
    x, y, w, h = geometry
    return x + w * at[0] // 1000, y + h * at[1] // 1000
