"""The whole-process part of the performance budget: what the player waits for in the real window,
under Xvfb, each figure against the minimal libtcod program (velkaran_minimal_window) or against
the smallest game, measured in the same run.

    python3 bench/startup/measure.py --game build-bench/velkaran \
        --minimal build-bench/bench/startup/velkaran_minimal_window \
        --saves build-bench/budget/saves --font res/font.png --out process.json

--saves is a directory written by velkaran_budget_saves. Every time here is wall clock.

- Key to frame: an XTEST key press is sent and the time taken until the window next changes: the
  first drawing the X server reports (DAMAGE) after which the window shows something else than
  before the press. Then the key is released and the window left to settle. The game's presses
  are measured in blocks of six, each after six presses of the minimal program, whose window
  stands beside it.
  The minimal program is also measured changing every cell at each press, to show what a whole
  new screen costs the renderer.
- Start-up: from just before the process is started until the first frame that is not all black
  reaches its window (the window is read back at each DAMAGE report).
- Continue and quit: `c` on the title to the first frame of the continued game, and `q` in the
  game to the end of the process (which saves first), each game in a fresh process whose save
  file was just dropped from the page cache.
- Peak memory: the largest resident set of the whole process, as GNU time reports it (ru_maxrss
  of the program alone, not of this script that started it).
- Idle: utime + stime from /proc/PID/stat, in clock ticks, over 5 s of waiting for input, from
  1 s after the screen was drawn.
"""

import argparse
import ctypes
import ctypes.util
import json
import math
import os
import random
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import harness  # noqa: E402
import x11  # noqa: E402
from x11 import ALL_PLANES, CREATE_NOTIFY, SUBSTRUCTURE_NOTIFY_MASK, Z_PIXMAP, Display_p, Window  # noqa: E402

_xlib = x11._xlib
_xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

XID = ctypes.c_ulong
DAMAGE_REPORT_NON_EMPTY = 3
WINDOW_TITLE = "Velkaran Alpha"
# Wide enough for the game's window and the minimal program's side by side, and low enough that
# the game opens at scale 1 (800 x 800 pixels): both windows must be the same size.
SCREEN = (1700, 1024)
WINDOW_SIZE = (800, 800)
MINIMAL_X = 850
TIMEOUT = 60.0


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
XFlush = _declare(_xlib, "XFlush", ctypes.c_int, Display_p)
XMoveWindow = _declare(_xlib, "XMoveWindow", ctypes.c_int, Display_p, Window, ctypes.c_int, ctypes.c_int)
XStringToKeysym = _declare(_xlib, "XStringToKeysym", ctypes.c_ulong, ctypes.c_char_p)
XKeysymToKeycode = _declare(_xlib, "XKeysymToKeycode", ctypes.c_ubyte, Display_p, ctypes.c_ulong)
XDamageQueryExtension = _declare(_xdamage, "XDamageQueryExtension", ctypes.c_int, Display_p,
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int))
XDamageCreate = _declare(_xdamage, "XDamageCreate", XID, Display_p, XID, ctypes.c_int)
XDamageSubtract = _declare(_xdamage, "XDamageSubtract", None, Display_p, XID, XID, XID)
XTestQueryExtension = _declare(_xtst, "XTestQueryExtension", ctypes.c_int, Display_p, ctypes.POINTER(ctypes.c_int),
                               ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                               ctypes.POINTER(ctypes.c_int))
XAutoRepeatOff = _declare(_xlib, "XAutoRepeatOff", ctypes.c_int, Display_p)
XTestFakeKeyEvent = _declare(_xtst, "XTestFakeKeyEvent", ctypes.c_int, Display_p, ctypes.c_uint, ctypes.c_int,
                             ctypes.c_ulong)


# ---- the X server --------------------------------------------------------------------------

class Screen:
    """Our connection to the X server: it sends the keys and hears of every drawing."""

    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self._dpy = XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not XDamageQueryExtension(self._dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self._damage_notify = event_base.value  # XDamageNotify is event 0 of the extension
        codes = [ctypes.c_int() for _ in range(4)]
        if not XTestQueryExtension(self._dpy, *(ctypes.byref(code) for code in codes)):
            raise RuntimeError("the X server has no XTEST extension")
        XSelectInput(self._dpy, XDefaultRootWindow(self._dpy), SUBSTRUCTURE_NOTIFY_MASK)
        # A key held down while a slow frame is drawn must not repeat into the next screen.
        XAutoRepeatOff(self._dpy)
        XSync(self._dpy, 0)
        self._fd = XConnectionNumber(self._dpy)
        self._drain()

    def close(self):
        XCloseDisplay(self._dpy)

    # -- events

    def _next_event(self, deadline):
        """The next CreateNotify or DamageNotify as (kind, window, time read), or None at the deadline.
        A DamageNotify is acknowledged at once, so that the next drawing is reported again."""
        event = XEvent()
        while True:
            while XPending(self._dpy):
                XNextEvent(self._dpy, ctypes.byref(event))
                now = time.monotonic()
                if event.type == CREATE_NOTIFY:
                    return "create", event.create.window, now
                if event.type == self._damage_notify:
                    XDamageSubtract(self._dpy, event.damage.damage, 0, 0)
                    return "damage", event.damage.drawable, now
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            select.select([self._fd], [], [], remaining)

    def _drain(self):
        event = XEvent()
        XSync(self._dpy, 0)
        while XPending(self._dpy):
            XNextEvent(self._dpy, ctypes.byref(event))
            if event.type == self._damage_notify:
                XDamageSubtract(self._dpy, event.damage.damage, 0, 0)

    def watch(self, window):
        """Asks to hear of every drawing into `window`. (Window ids are reused once their owner
        has gone, so this is asked again for each new window.)"""
        XDamageCreate(self._dpy, window, DAMAGE_REPORT_NON_EMPTY)
        XSync(self._dpy, 0)

    def next_frame(self, window, timeout):
        """The time the window is next drawn into, or None after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while (event := self._next_event(deadline)) is not None:
            kind, drawable, when = event
            if kind == "damage" and drawable == window:
                return when
        return None

    def settle(self, window, first=0.3, quiet=0.03):
        """Waits up to `first` seconds for a frame that is on its way (none when 0), then until
        the window has not been drawn into for `quiet` seconds."""
        if first and self.next_frame(window, first) is None:
            return
        while self.next_frame(window, quiet) is not None:
            pass

    def first_frame(self, program, timeout=TIMEOUT):
        """The time at which a new top-level window first showed a frame that is not black."""
        deadline = time.monotonic() + timeout
        windows = set()
        while True:
            event = self._next_event(min(deadline, time.monotonic() + 0.5))
            if event is not None:
                kind, window, when = event
                if kind == "create":
                    windows.add(window)
                    self.watch(window)
                elif window in windows and self._drawn(window):
                    self._drain()
                    return when
            if program.exited():
                raise RuntimeError(f"{program.binary} ended before drawing: {program.stderr()}")
            if time.monotonic() >= deadline:
                raise RuntimeError(f"{program.binary} drew no frame in {timeout:.0f} s")

    def pixels(self, window):
        """The window's pixels as raw bytes (empty when it cannot be read)."""
        del x11._last_errors[:]
        image_p = x11.XGetImage(self._dpy, window, 0, 0, WINDOW_SIZE[0], WINDOW_SIZE[1], ALL_PLANES, Z_PIXMAP)
        if not image_p:
            return b""
        try:
            image = image_p.contents
            return ctypes.string_at(image.data, image.bytes_per_line * image.height)
        finally:
            x11.XDestroyImage(image_p)

    def _drawn(self, window):
        raw = self.pixels(window)
        return raw.count(0) != len(raw)

    # -- keys

    def key(self, name, press):
        """Sends a key event through XTEST; returns the time it left for the server."""
        keycode = XKeysymToKeycode(self._dpy, XStringToKeysym(name.encode()))
        if not keycode:
            raise RuntimeError(f"no key code for {name}")
        XTestFakeKeyEvent(self._dpy, keycode, 1 if press else 0, 0)
        sent = time.monotonic()
        XFlush(self._dpy)
        return sent

    def move(self, window, x, y):
        """Moves a top-level window; with no window manager, at once."""
        XMoveWindow(self._dpy, window, x, y)
        XSync(self._dpy, 0)

    def image(self, window):
        with x11.Connection(self.display) as connection:
            return connection.window_image(window)


# ---- one run of a program --------------------------------------------------------------------

class Program:
    """One run of the game or the minimal program in a fresh working directory, with the tile
    sheet and, if given, a save file that is dropped from the page cache first."""

    def __init__(self, screen, binary, font, save=None, args=()):
        self.screen = screen
        self.binary = binary
        self.workdir = Path(tempfile.mkdtemp(prefix="velkaran-budget-"))
        (self.workdir / "res").mkdir()
        shutil.copyfile(font, self.workdir / "res" / "font.png")
        if save is not None:
            target = self.workdir / "savegame.sav"
            shutil.copyfile(save, target)
            with open(target, "rb") as file:  # clean pages only can be dropped
                os.fsync(file.fileno())
                os.posix_fadvise(file.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
        self.stdout_path = self.workdir / "stdout"
        self.stderr_path = self.workdir / "stderr"
        # Started by GNU time, whose report of the program's largest resident set is the program's
        # alone: a process forked from this script would count this script's memory as its own
        # (Linux carries the parent's resident set over a fork into the child's peak).
        self.rss_path = self.workdir / "maxrss"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.started = time.monotonic()
            self.process = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", str(self.rss_path), str(binary),
                                             *args], cwd=self.workdir, env=screen.env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        self.pidfd = os.pidfd_open(self.process.pid)
        self.pid = self._program_pid()
        self.window = None
        self.status = None
        self.max_rss_kib = None

    def find_window(self, x=0):
        """Finds the window, puts it at (x, 0), gives it the keyboard focus and lets it settle."""
        def found():
            if self.exited():
                self.wait_exit()
                raise RuntimeError(f"{self.binary} ended with status {self.status} before showing its window: "
                                   f"{self.stdout()!r} {self.stderr()!r}")
            result = subprocess.run(["xdotool", "search", "--all", "--onlyvisible"] + ["--pid", str(self.pid)] + ["--name",
                                     f"^{WINDOW_TITLE}$"], env=self.screen.env, capture_output=True, text=True)
            return [int(line) for line in result.stdout.split()]
        deadline = time.monotonic() + TIMEOUT
        while not (windows := found()):
            if time.monotonic() > deadline:
                raise RuntimeError("the window did not show")
            time.sleep(0.05)
        self.window = windows[0]
        self.screen.watch(self.window)
        self.screen.move(self.window, x, 0)
        size = self.screen.image(self.window)
        if (size.width, size.height) != WINDOW_SIZE:
            raise RuntimeError(f"the window is {size.width} x {size.height}, not {WINDOW_SIZE[0]} x {WINDOW_SIZE[1]}")
        self.focus()
        return self.window

    def focus(self):
        """Gives the window the keyboard focus and waits until it shows one steady picture: a
        moved or newly focused window may still be redrawn (an Expose answered late), and a press
        must not be credited with that."""
        self._xdotool("windowfocus", "--sync", str(self.window))
        self.screen.settle(self.window)
        while True:
            before = self.screen.pixels(self.window)
            if self.screen.next_frame(self.window, 0.15) is None and self.screen.pixels(self.window) == before:
                return
            self.screen.settle(self.window, first=0.0)

    def press(self, key):
        """Presses and releases `key` at once (no key is held while a frame is drawn, so none
        repeats) and returns the milliseconds from the press until the window next changes: the
        first drawing after which it shows something else than before. Then waits for the window
        to settle."""
        before = self.screen.pixels(self.window)
        sent = self.screen.key(key, True)
        self.screen.key(key, False)
        deadline = sent + TIMEOUT
        while True:
            drawn = self.screen.next_frame(self.window, deadline - time.monotonic())
            if drawn is None:
                raise RuntimeError(f"{self.binary}: nothing changed after {key}; {self.stderr()}")
            if self.screen.pixels(self.window) != before:
                break
        self.screen.settle(self.window, first=0.3)
        return 1000 * (drawn - sent)

    def press_to_exit(self, key):
        """Presses `key` and returns the milliseconds until the process has ended."""
        sent = self.screen.key(key, True)
        try:
            ended = self.wait_exit()
        finally:
            # Held down, the key would repeat into whichever window has the focus next.
            self.screen.key(key, False)
        return 1000 * (ended - sent)

    def exited(self):
        """Whether the process has ended; it is left for wait_exit to collect."""
        return self.status is not None or bool(select.select([self.pidfd], [], [], 0)[0])

    def wait_exit(self, timeout=TIMEOUT):
        """Waits for the end of the process; returns the time it ended. Keeps its status and
        peak resident set."""
        if not select.select([self.pidfd], [], [], timeout)[0]:
            raise RuntimeError(f"{self.binary} did not end in {timeout:.0f} s")
        ended = time.monotonic()
        self._reap()
        return ended

    def close_request(self):
        with x11.Connection(self.screen.display) as connection:
            connection.send_close_request(self.window)

    def _program_pid(self):
        """The measured program's process: GNU time's only child."""
        children = Path(f"/proc/{self.process.pid}/task/{self.process.pid}/children")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                pids = children.read_text().split()
            except FileNotFoundError:
                pids = []
            if pids:
                return int(pids[0])
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.binary} did not start: {self.stderr()}")
            time.sleep(0.001)
        raise RuntimeError(f"{self.binary} did not start in {TIMEOUT:.0f} s")

    def kill(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            self._reap()

    def _reap(self):
        _, status, _ = os.wait4(self.process.pid, 0)  # GNU time's status is the program's
        self.status = os.waitstatus_to_exitcode(status)
        self.process.returncode = self.status  # collected here, not by subprocess
        lines = self.rss_path.read_text().split() if self.rss_path.exists() else []
        self.max_rss_kib = int(lines[-1]) if lines and lines[-1].isdigit() else None

    def cleanup(self):
        self.kill()
        os.close(self.pidfd)
        shutil.rmtree(self.workdir, ignore_errors=True)

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.screen.env, check=True, capture_output=True)


def cpu_ticks(pid):
    # The command name may hold spaces: the fields start after its closing parenthesis.
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 of the line)


def idle_ticks(pid, seconds=5.0):
    before = cpu_ticks(pid)
    time.sleep(seconds)
    return cpu_ticks(pid) - before


# ---- the measurements ------------------------------------------------------------------------

class Budget:
    def __init__(self, args, screen):
        self.args = args
        self.screen = screen
        self.saves = Path(args.saves)
        self.scenes = json.loads((self.saves / "scenes.json").read_text())

    def program(self, binary, save=None, args=(), renderer="software"):
        return Program(self.screen, binary, self.args.font, save, (*args, "--renderer", renderer))

    def continued(self, save, x=0, renderer="software"):
        """The game started on `save` and continued from the title; returns the run."""
        game = self.program(self.args.game, self.saves / save, renderer=renderer)
        game.find_window(x)
        game.press("c")
        return game

    def startup(self, runs):
        """Start-up to the first presented frame, the minimal program and the game in turn."""
        times = {"game": [], "minimal": []}
        for run in range(runs):
            order = [("minimal", self.args.minimal), ("game", self.args.game)]
            for name, binary in order if run % 2 == 0 else reversed(order):
                program = self.program(binary)
                try:
                    times[name].append(1000 * (self.screen.first_frame(program) - program.started))
                finally:
                    program.cleanup()
        return times

    def key_to_frame(self, minimal, scenes, block=6):
        """For each scene (name -> (start, keys, events, fresh_each_block)): `events` key presses
        of the game, the keys in turn, each block of them after as many presses of the minimal
        program. `start()` gives a running game ready for the keys; with fresh_each_block, each
        block is played on a new one."""
        result = {}
        for name, (start, keys, events, fresh_each_block) in scenes.items():
            game_ms, minimal_ms = [], []
            game = None
            try:
                while len(game_ms) < events:
                    minimal.focus()
                    for i in range(block):
                        minimal_ms.append(minimal.press(keys[i % len(keys)]))
                    if game is None:
                        game = start()
                    else:
                        game.focus()
                    for i in range(block):
                        game_ms.append(game.press(keys[i % len(keys)]))
                    if fresh_each_block:
                        game.cleanup()
                        game = None
            finally:
                if game is not None:
                    game.cleanup()
            result[name] = {"game_ms": game_ms, "minimal_ms": minimal_ms}
            print(f"  {name}: game p99 {percentile(game_ms, 0.99):.1f} ms, minimal p99 "
                  f"{percentile(minimal_ms, 0.99):.1f} ms", flush=True)
        return result

    def key_to_frame_on(self, renderer, events):
        """The three scenes of the game on `renderer`, against the minimal program on it."""
        crowd_moves = self.scenes["crowd.sav"]["moves"]
        minimal = self.program(self.args.minimal, renderer=renderer)
        try:
            minimal.find_window(MINIMAL_X)
            scenes = {
                # The crowd closes in on the player: each block starts afresh from the save.
                "move_40_in_view": (lambda: self.continued("crowd.sav", renderer=renderer), crowd_moves, events,
                                    True),
                # Opening and closing in turn: each has `events` presses.
                "inventory": (lambda: self.continued("crowd.sav", renderer=renderer), ["i", "Escape"], 2 * events,
                              False),
                "history_100000": (lambda: self.continued("log-100000.sav", renderer=renderer), ["v", "Escape"],
                                   2 * events, False),
            }
            return self.key_to_frame(minimal, scenes)
        finally:
            minimal.cleanup()

    def every_cell(self, events, renderer="software"):
        """The minimal program filling all 4,000 cells with a letter at a press (the press after
        clears them again): what a whole new screen costs the renderer itself. Only the filling
        presses are kept."""
        program = self.program(self.args.minimal, args=("--every-cell",), renderer=renderer)
        try:
            program.find_window()
            times = [program.press("space") for _ in range(2 * events)][0::2]
        finally:
            program.cleanup()
        print(f"  every cell, minimal, {renderer}: p99 {percentile(times, 0.99):.1f} ms", flush=True)
        return times

    def continue_and_quit(self, rounds):
        """`c` to the first game frame and `q` to the end of the process, each game fresh."""
        sizes = [1000, 10000, 100000]
        result = {str(n): {"continue_ms": [], "quit_ms": [], "max_rss_kib": []} for n in sizes}
        for round_ in range(rounds):
            for n in sizes[round_ % len(sizes):] + sizes[:round_ % len(sizes)]:
                game = self.program(self.args.game, self.saves / f"log-{n}.sav")
                try:
                    game.find_window()
                    continue_ms = game.press("c")
                    quit_ms = game.press_to_exit("q")
                    if game.status != 0 or "Game saved." not in game.stdout():
                        raise RuntimeError(f"quitting log-{n}.sav: status {game.status}, {game.stderr()}")
                    record = result[str(n)]
                    record["continue_ms"].append(continue_ms)
                    record["quit_ms"].append(quit_ms)
                    record["max_rss_kib"].append(game.max_rss_kib)
                finally:
                    game.cleanup()
        return result

    def whole_runs(self, runs, moves=200):
        """The game: start, continue the 10^5-message game, `moves` moves, quit with its save; the
        idle processor time at the title and in the game on the way. The minimal program: start,
        a frame, a few keys, closed. Peak resident set of each whole process."""
        result = {"game_kib": [], "minimal_kib": [], "idle_title_ticks": [], "idle_game_ticks": []}
        walk = random.Random(1)
        for _ in range(runs):
            minimal = self.program(self.args.minimal)
            try:
                minimal.find_window()
                for key in "hjklhjkl":
                    minimal.press(key)
                minimal.close_request()
                minimal.wait_exit()
                result["minimal_kib"].append(minimal.max_rss_kib)
            finally:
                minimal.cleanup()
            game = self.program(self.args.game, self.saves / "log-100000.sav")
            try:
                game.find_window()
                time.sleep(1.0)  # what follows the first frame is not waiting yet
                result["idle_title_ticks"].append(idle_ticks(game.pid))
                game.press("c")
                time.sleep(1.0)
                result["idle_game_ticks"].append(idle_ticks(game.pid))
                for _ in range(moves):
                    game.press(walk.choice("hjklyubn"))
                game.press_to_exit("q")
                if game.status != 0 or "Game saved." not in game.stdout():
                    raise RuntimeError(f"quitting: status {game.status}, {game.stderr()}")
                result["game_kib"].append(game.max_rss_kib)
            finally:
                game.cleanup()
        return result


def frame_cost_run(args, display, renderer, fullscreen, scale=1):
    """One run of velkaran_frame_cost on `display`: its JSON."""
    with tempfile.TemporaryDirectory(prefix="velkaran-frame-cost-") as workdir:
        (Path(workdir) / "res").mkdir()
        shutil.copyfile(args.font, Path(workdir) / "res" / "font.png")
        command = [str(args.frame_cost), "--renderer", renderer, "--frames", str(args.frames), "--scale", str(scale)]
        if fullscreen:
            command.append("--fullscreen")
        done = subprocess.run(command, cwd=workdir, env=dict(os.environ, DISPLAY=display), capture_output=True,
                              text=True, timeout=600, check=False)
        if done.returncode != 0:
            raise RuntimeError(f"velkaran_frame_cost --renderer {renderer}: {done.stderr}")
        return json.loads(done.stdout)


def frame_costs(args, display):
    """The processor time of a frame on each path: in the 800 x 800 window on `display`, in a
    1600 x 1600 window and fullscreen on a 3840 x 2160 display of its own with a window manager to
    make it so."""
    result = {"window": {}, "window_1600x1600": {}, "fullscreen_3840x2160": {}}
    for renderer in ("software", "gpu"):
        result["window"][renderer] = frame_cost_run(args, display, renderer, False)
    large = harness.Xvfb((3840, 2160))
    manager = subprocess.Popen(["evilwm", "-bw", "0", "-fn", "fixed"], env=dict(os.environ, DISPLAY=large.display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        for renderer in ("software", "gpu"):
            result["window_1600x1600"][renderer] = frame_cost_run(args, large.display, renderer, False, 2)
            result["fullscreen_3840x2160"][renderer] = frame_cost_run(args, large.display, renderer, True, 2)
    finally:
        manager.terminate()
        manager.wait()
        large.stop()
    for where, runs in result.items():
        for renderer, run in runs.items():
            print(f"  {where}, {renderer}: window {run['window']}, every cell median "
                  f"{statistics.median(run['every_cell_ms']):.3f} ms, a move {statistics.median(run['move_ms']):.3f}"
                  f" ms, no change {statistics.median(run['no_change_ms']):.3f} ms; memcpy of the window "
                  f"{statistics.median(run['memcpy_window_ms']):.3f} ms", flush=True)
    return result


def percentile(samples, p):
    """Nearest rank, p in (0, 1]."""
    ordered = sorted(samples)
    rank = max(1, min(len(ordered), math.ceil(round(p * len(ordered), 9))))
    return ordered[rank - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--saves", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--startup-runs", type=int, default=15)
    parser.add_argument("--key-events", type=int, default=204)
    parser.add_argument("--gpu-key-events", type=int, default=60)
    parser.add_argument("--every-cell-events", type=int, default=30)
    parser.add_argument("--frame-cost", required=True, help="the built velkaran_frame_cost")
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--whole-runs", type=int, default=3)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for name in ("game", "minimal", "saves", "font", "frame_cost"):
        setattr(args, name, Path(getattr(args, name)).resolve())
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed")

    xvfb = harness.Xvfb(SCREEN)
    screen = Screen(xvfb.display)
    budget = Budget(args, screen)
    result = {"screen": list(SCREEN), "window": list(WINDOW_SIZE)}
    try:
        print("start-up", flush=True)
        result["startup_ms"] = budget.startup(args.startup_runs)

        print("key to frame", flush=True)
        # Each path against the minimal program on the same path; today's default path with
        # fewer presses, as the yardstick the new one is measured against.
        result["key_to_frame"] = {}
        result["every_cell_ms"] = {}
        for renderer, events in (("software", args.key_events), ("gpu", args.gpu_key_events)):
            print(f" {renderer}", flush=True)
            result["key_to_frame"][renderer] = budget.key_to_frame_on(renderer, events)
            result["every_cell_ms"][renderer] = budget.every_cell(args.every_cell_events, renderer)

        print("frame cost", flush=True)
        result["frame_cost"] = frame_costs(args, xvfb.display)

        print("continue and quit", flush=True)
        result["long_games"] = budget.continue_and_quit(args.rounds)

        print("whole runs", flush=True)
        result["whole_runs"] = budget.whole_runs(args.whole_runs)
    finally:
        screen.close()
        xvfb.stop()
    Path(args.out).write_text(json.dumps(result, indent=1) + "\n")


if __name__ == "__main__":
    main()
