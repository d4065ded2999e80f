"""The few Xlib calls the end-to-end tests need, through ctypes on libX11.

- the window manager's close request (a WM_DELETE_WINDOW client message), which is what a
  real desktop sends when the user closes the window; `xdotool windowclose` destroys the
  window instead and the game dies with an X error;
- a window's pixels, to check what the game shows;
- a watch on window creation, to prove that a program opened no window at all.

Run as a script to send the close request: python3 x11.py WINDOW_ID (uses $DISPLAY).
"""

import ctypes
import ctypes.util
import sys

_xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Display_p = ctypes.c_void_p
Window = ctypes.c_ulong
Atom = ctypes.c_ulong

CLIENT_MESSAGE = 33
CREATE_NOTIFY = 16
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2
ALL_PLANES = (1 << 64) - 1


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", Display_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
        ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong),
        ("blue_mask", ctypes.c_ulong),
    ]


class XErrorEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("display", Display_p),
        ("resourceid", ctypes.c_ulong),
        ("serial", ctypes.c_ulong),
        ("error_code", ctypes.c_ubyte),
        ("request_code", ctypes.c_ubyte),
        ("minor_code", ctypes.c_ubyte),
    ]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, Display_p, ctypes.POINTER(XErrorEvent))


def _declare(name, restype, *argtypes):
    function = getattr(_xlib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


XOpenDisplay = _declare("XOpenDisplay", Display_p, ctypes.c_char_p)
XCloseDisplay = _declare("XCloseDisplay", ctypes.c_int, Display_p)
XDefaultRootWindow = _declare("XDefaultRootWindow", Window, Display_p)
XInternAtom = _declare("XInternAtom", Atom, Display_p, ctypes.c_char_p, ctypes.c_int)
XSendEvent = _declare("XSendEvent", ctypes.c_int, Display_p, Window, ctypes.c_int, ctypes.c_long,
                      ctypes.POINTER(XEvent))
XSync = _declare("XSync", ctypes.c_int, Display_p, ctypes.c_int)
XSelectInput = _declare("XSelectInput", ctypes.c_int, Display_p, Window, ctypes.c_long)
XPending = _declare("XPending", ctypes.c_int, Display_p)
XNextEvent = _declare("XNextEvent", ctypes.c_int, Display_p, ctypes.POINTER(XEvent))
XGetGeometry = _declare("XGetGeometry", ctypes.c_int, Display_p, Window, ctypes.POINTER(Window),
                        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                        ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                        ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint))
XGetImage = _declare("XGetImage", ctypes.POINTER(XImage), Display_p, Window, ctypes.c_int, ctypes.c_int,
                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int)
XDestroyImage = _declare("XDestroyImage", ctypes.c_int, ctypes.POINTER(XImage))
XSetErrorHandler = _declare("XSetErrorHandler", ctypes.c_void_p, _ERROR_HANDLER)

_last_errors = []


@_ERROR_HANDLER
def _record_error(_display, event):
    # Xlib's default handler ends the process; a window that vanished under us is a test
    # failure to report, not a reason to die.
    _last_errors.append(event.contents.error_code)
    return 0


XSetErrorHandler(_record_error)


class XError(RuntimeError):
    pass


class Connection:
    """One connection to the X server; `display` is e.g. ':7', or None for $DISPLAY."""

    def __init__(self, display=None):
        self._dpy = XOpenDisplay(display.encode() if display else None)
        if not self._dpy:
            raise XError(f"cannot open X display {display or '$DISPLAY'}")

    def close(self):
        if self._dpy:
            XCloseDisplay(self._dpy)
            self._dpy = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _sync_checked(self, what):
        del _last_errors[:]
        XSync(self._dpy, 0)
        if _last_errors:
            raise XError(f"{what}: X error code {_last_errors[0]}")

    def send_close_request(self, window):
        """Asks the window to close, the way a window manager does."""
        event = XEvent()
        event.client.type = CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = XInternAtom(self._dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = XInternAtom(self._dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        XSendEvent(self._dpy, window, 0, 0, ctypes.byref(event))
        self._sync_checked(f"close request to window {window:#x}")

    def window_image(self, window):
        """The window's pixels now, as an Image."""
        root = Window()
        x, y = ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = (ctypes.c_uint() for _ in range(4))
        del _last_errors[:]
        if not XGetGeometry(self._dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                            ctypes.byref(depth)):
            raise XError(f"no geometry for window {window:#x}")
        image_p = XGetImage(self._dpy, window, 0, 0, width.value, height.value, ALL_PLANES, Z_PIXMAP)
        if not image_p:
            raise XError(f"cannot read the pixels of window {window:#x}")
        try:
            return Image(image_p.contents)
        finally:
            XDestroyImage(image_p)

    def watch_window_creation(self):
        """From now on, remembers every top-level window created on the screen."""
        XSelectInput(self._dpy, XDefaultRootWindow(self._dpy), SUBSTRUCTURE_NOTIFY_MASK)
        XSync(self._dpy, 0)

    def windows_created(self):
        """How many top-level windows were created since watch_window_creation."""
        XSync(self._dpy, 0)
        created = 0
        event = XEvent()
        while XPending(self._dpy):
            XNextEvent(self._dpy, ctypes.byref(event))
            if event.type == CREATE_NOTIFY:
                created += 1
        return created


class Image:
    """A copy of a window's pixels; decoded only where asked, as whole frames are large."""

    def __init__(self, ximage):
        if ximage.bits_per_pixel != 32:
            raise XError(f"unexpected {ximage.bits_per_pixel} bits per pixel")
        self.width = ximage.width
        self.height = ximage.height
        self.raw = ctypes.string_at(ximage.data, ximage.bytes_per_line * ximage.height)
        self._stride = ximage.bytes_per_line
        self._order = "little" if ximage.byte_order == 0 else "big"
        self._channels = [(mask, _shift(mask)) for mask in (ximage.red_mask, ximage.green_mask,
                                                             ximage.blue_mask)]

    def pixel(self, x, y):
        """The (r, g, b) colour at (x, y)."""
        start = y * self._stride + 4 * x
        value = int.from_bytes(self.raw[start:start + 4], self._order)
        return tuple((value & mask) >> shift for mask, shift in self._channels)

    def colours(self, left, top, right, bottom):
        """The set of colours in the rectangle [left, right) x [top, bottom)."""
        return {self.pixel(x, y) for y in range(top, bottom) for x in range(left, right)}

    def __eq__(self, other):
        return (self.width, self.height, self.raw) == (other.width, other.height, other.raw)


def _shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: x11.py WINDOW_ID")
    with Connection() as connection:
        connection.send_close_request(int(sys.argv[1], 0))
