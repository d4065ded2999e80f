"""The whole-process part of the performance budget, under Xvfb: start-up to the first presented
frame and peak memory, each against the minimal libtcod program (velkaran_minimal_window), and the
processor time the game uses while it waits for input.

    python3 bench/startup/measure.py --game build-bench/velkaran \
        --minimal build-bench/bench/startup/velkaran_minimal_window --font res/font.png --out process.json

Start-up is timed from just before the process is started until the first frame that is not all
black reaches its window: the X server's DAMAGE extension reports every drawing into the window,
and the window is read back at each report. Both programs run in turn, several times, and the
medians are compared. Peak memory is VmHWM from /proc/PID/status: the minimal program's once its
frame is shown, the game's after a new game and 50 moves. Processor time is utime + stime from
/proc/PID/stat, in clock ticks, over 5 s of waiting at the title and in a game.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import random
import select
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import harness  # noqa: E402
import x11  # noqa: E402

_xlib = x11._xlib
_xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")

from x11 import ALL_PLANES, CREATE_NOTIFY, SUBSTRUCTURE_NOTIFY_MASK, Z_PIXMAP, Display_p, Window  # noqa: E402

XID = ctypes.c_ulong
MAP_NOTIFY = 19
DAMAGE_REPORT_NON_EMPTY = 3


class XCreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display_p), ("parent", Window), ("window", Window)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display_p), ("drawable", XID), ("damage", XID)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("create", XCreateWindowEvent), ("damage", XDamageNotifyEvent),
                ("pad", ctypes.c_long * 24)]


def _declare(lib, name, restype, *argtypes):
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = list(argtypes)
    return function


XOpenDisplay = _declare(_xlib, "XOpenDisplay", Display_p, ctypes.c_char_p)
XCloseDisplay = _declare(_xlib, "XCloseDisplay", ctypes.c_int, Display_p)
XConnectionNumber = _declare(_xlib, "XConnectionNumber", ctypes.c_int, Display_p)
XDefaultRootWindow = _declare(_xlib, "XDefaultRootWindow", Window, Display_p)
XSelectInput = _declare(_xlib, "XSelectInput", ctypes.c_int, Display_p, Window, ctypes.c_long)
XPending = _declare(_xlib, "XPending", ctypes.c_int, Display_p)
XNextEvent = _declare(_xlib, "XNextEvent", ctypes.c_int, Display_p, ctypes.POINTER(XEvent))
XSync = _declare(_xlib, "XSync", ctypes.c_int, Display_p, ctypes.c_int)
XDamageQueryExtension = _declare(_xdamage, "XDamageQueryExtension", ctypes.c_int, Display_p,
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int))
XDamageCreate = _declare(_xdamage, "XDamageCreate", XID, Display_p, XID, ctypes.c_int)
XDamageSubtract = _declare(_xdamage, "XDamageSubtract", None, Display_p, XID, XID, XID)


class FrameWatch:
    """Watches the X server for the first drawn, not all-black frame in any new top-level window."""

    def __init__(self, display):
        self._dpy = XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not XDamageQueryExtension(self._dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._damage_notify = event_base.value  # XDamageNotify is event 0 of the extension
        XSelectInput(self._dpy, XDefaultRootWindow(self._dpy), SUBSTRUCTURE_NOTIFY_MASK)
        XSync(self._dpy, 0)
        self._drain()

    def close(self):
        XCloseDisplay(self._dpy)

    def _drain(self):
        event = XEvent()
        while XPending(self._dpy):
            XNextEvent(self._dpy, ctypes.byref(event))

    def _drawn(self, window):
        """True when the window shows something other than black."""
        with_errors = x11._last_errors
        del with_errors[:]
        image_p = x11.XGetImage(self._dpy, window, 0, 0, 800, 800, ALL_PLANES, Z_PIXMAP)
        if not image_p:
            return False
        try:
            image = image_p.contents
            raw = ctypes.string_at(image.data, image.bytes_per_line * image.height)
            return raw.count(0) != len(raw)
        finally:
            x11.XDestroyImage(image_p)

    def wait_first_frame(self, process, timeout=60.0):
        """The monotonic time at which a new window first showed a frame that is not black."""
        deadline = time.monotonic() + timeout
        fd = XConnectionNumber(self._dpy)
        windows = set()
        event = XEvent()
        while True:
            while XPending(self._dpy):
                XNextEvent(self._dpy, ctypes.byref(event))
                now = time.monotonic()
                if event.type == CREATE_NOTIFY:
                    window = event.create.window
                    windows.add(window)
                    XDamageCreate(self._dpy, window, DAMAGE_REPORT_NON_EMPTY)
                    XSync(self._dpy, 0)
                elif event.type == self._damage_notify:
                    XDamageSubtract(self._dpy, event.damage.damage, 0, 0)
                    if event.damage.drawable in windows and self._drawn(event.damage.drawable):
                        self._drain()
                        return now
            if process.poll() is not None:
                raise RuntimeError(f"{process.args[0]} exited with status {process.returncode} before drawing")
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise RuntimeError(f"{process.args[0]} drew no frame in {timeout:.0f} s")
            select.select([fd], [], [], min(remaining, 0.5))


def vm_hwm_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def cpu_ticks(pid):
    # The command name may hold spaces: the fields start after its closing parenthesis.
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 of the line)


def idle_ticks(pid, seconds=5.0):
    before = cpu_ticks(pid)
    time.sleep(seconds)
    return cpu_ticks(pid) - before


def start_timed(session, watch):
    """Starts the session's program; returns the run and its start-up time in ms."""
    start = time.monotonic()
    game = session.start_game()
    first_frame = watch.wait_first_frame(game.process)
    return game, 1000 * (first_frame - start)


def stop(game):
    game.kill()


def play(game, moves=50):
    """A new game from the title, then `moves` moves, each key handled before the next is sent."""
    game.wait_window()
    title = game.screenshot()
    game.key("n")
    started = game.wait_screen(lambda image: image != title, "the new game")
    walk = random.Random(1)
    for _ in range(moves):
        game.key(walk.choice(["h", "j", "k", "l", "y", "u", "b", "n"]))
    time.sleep(1.0)
    if game.screenshot() == started:
        raise RuntimeError("the moves changed nothing on the screen")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    xvfb = harness.Xvfb()
    game_session = harness.Session(args.game, args.font, xvfb)
    minimal_session = harness.Session(args.minimal, args.font, xvfb)
    watch = FrameWatch(xvfb.display)
    result = {}
    try:
        startup = {"game": [], "minimal": []}
        minimal_rss = []
        for run in range(args.runs):
            # Alternate which goes first, so that neither always follows the other.
            order = [("minimal", minimal_session), ("game", game_session)]
            for name, session in order if run % 2 == 0 else reversed(order):
                program, ms = start_timed(session, watch)
                startup[name].append(ms)
                if name == "minimal":
                    time.sleep(1.0)
                    minimal_rss.append(vm_hwm_kib(program.process.pid))
                stop(program)
            game_session.cleanup()
            minimal_session.cleanup()

        play_rss, title_ticks, game_ticks = [], [], []
        for run in range(3):
            program, _ = start_timed(game_session, watch)
            time.sleep(1.0)
            title_ticks.append(idle_ticks(program.process.pid))
            play(program)
            play_rss.append(vm_hwm_kib(program.process.pid))
            game_ticks.append(idle_ticks(program.process.pid))
            stop(program)
            game_session.cleanup()

        result = {
            "startup_ms": {name: statistics.median(values) for name, values in startup.items()},
            "startup_runs_ms": startup,
            "rss_kib": {"game_in_play": statistics.median(play_rss), "minimal": statistics.median(minimal_rss)},
            "rss_runs_kib": {"game_in_play": play_rss, "minimal": minimal_rss},
            "idle_ticks": {"title": max(title_ticks), "game": max(game_ticks)},
            "idle_runs_ticks": {"title": title_ticks, "game": game_ticks},
        }
    finally:
        watch.close()
        game_session.cleanup()
        minimal_session.cleanup()
        xvfb.stop()
    Path(args.out).write_text(json.dumps(result, indent=2) + "\n")
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
