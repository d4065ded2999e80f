"""Runs the real game under Xvfb and drives it like a player: keys through xdotool, the close
request through Xlib, and the screen read back as pixels.

A test script builds a list of checks and hands it to `main`:

    def check_quit(session):
        game = session.start_game()
        game.wait_window()
        game.key("q")
        expect(game.wait_exit() == 0, "status 0")

    harness.main([check_quit])

Every wait polls against a deadline instead of sleeping a fixed time, so a slow machine makes
the tests slower, not flaky. Wait for the first frame (wait_screen) before using the mouse: a
click sent while the window is still being set up can be lost.
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import x11  # noqa: E402

WINDOW_TITLE = "Velkaran Alpha"
SAVE_FILENAME = "savegame.sav"
# The window shows 80 x 50 tiles of 10 x 16 pixels (res/font.png is 32 x 8 tiles of that size).
TILE_WIDTH = 10
TILE_HEIGHT = 16

STARTUP_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0


class CheckFailed(AssertionError):
    pass


def expect(condition, what):
    """Fails the current check unless `condition` holds; prints what was checked."""
    if not condition:
        raise CheckFailed(what)
    print(f"  ok: {what}", flush=True)


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls `predicate` until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise CheckFailed(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class Xvfb:
    """A private X server with a screen of `screen` pixels, on a display number it picks itself."""

    def __init__(self, screen=(1280, 1024)):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24", "-nolisten",
                 "tcp", "-noreset"],
                pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, start_new_session=True)
        finally:
            os.close(write_end)
        try:
            self.display = ":" + self._read_display_number(read_end)
        except Exception:
            self.stop()
            raise
        finally:
            os.close(read_end)

    def _read_display_number(self, fd):
        text = b""
        deadline = time.monotonic() + STARTUP_TIMEOUT
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise RuntimeError("Xvfb did not report its display in time")
            chunk = os.read(fd, 64)
            if not chunk:
                raise RuntimeError(f"Xvfb exited with status {self.process.wait()}")
            text += chunk
        return text.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Game:
    """One run of the game binary in its own working directory."""

    def __init__(self, session, workdir, args=()):
        self.session = session
        self.workdir = Path(workdir)
        logs = Path(tempfile.mkdtemp(prefix="velkaran-logs-"))
        self._logs = logs
        self._stdout = open(logs / "stdout", "w+b")
        self._stderr = open(logs / "stderr", "w+b")
        env = dict(os.environ, DISPLAY=session.display)
        self.process = subprocess.Popen([session.game, *args], cwd=self.workdir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self._stdout, stderr=self._stderr)
        self.window = None

    # --- the window ---------------------------------------------------------------------

    def find_windows(self):
        """Ids of the visible windows titled WINDOW_TITLE that belong to this process."""
        result = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", f"^{WINDOW_TITLE}$"],
            env=self.session.env, capture_output=True, text=True)
        return [int(line) for line in result.stdout.split()]

    def wait_window(self, timeout=STARTUP_TIMEOUT):
        """Waits for the window to show, gives it the keyboard focus, and returns its id."""
        def found():
            if self.process.poll() is not None:
                raise CheckFailed(f"the game exited with status {self.process.returncode} before showing "
                                  f"its window; stderr: {self.stderr()!r}")
            return self.find_windows()
        self.window = wait_until(found, timeout, "the game's window")[0]
        self._xdotool("windowfocus", "--sync", str(self.window))
        return self.window

    def key(self, *keysyms):
        """Presses and releases each key in turn (xdotool key names, e.g. 'q', 'shift+q', 'Escape')."""
        self._xdotool("key", "--delay", "50", *keysyms)

    def type(self, text):
        """Types `text` as a keyboard would, any character (xdotool maps those of no key to one)."""
        self._xdotool("type", "--delay", "50", text)

    def mouse(self, *commands):
        """Runs xdotool mouse commands, e.g. ("mousemove", "--window", str(wid), "10", "20", "click", "1")."""
        self._xdotool(*commands)

    def close_request(self):
        with x11.Connection(self.session.display) as connection:
            connection.send_close_request(self.window)

    def screenshot(self):
        with x11.Connection(self.session.display) as connection:
            return connection.window_image(self.window)

    def wait_screen(self, predicate, what, timeout=STARTUP_TIMEOUT):
        """Polls screenshots until `predicate(image)` holds; returns that image."""
        def matching():
            image = self.screenshot()
            return image if predicate(image) else None
        return wait_until(matching, timeout, what, interval=0.1)

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.session.env, check=True, capture_output=True)

    # --- the process --------------------------------------------------------------------

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """The exit status. A game still running after `timeout` is killed with SIGKILL (SIGTERM
        would reach it as a quit event and save) and fails the check."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise CheckFailed(f"the game did not exit within {timeout:.0f} s")

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def stdout(self):
        return self._read(self._stdout)

    def stderr(self):
        return self._read(self._stderr)

    @staticmethod
    def _read(file):
        file.flush()
        file.seek(0)
        return file.read().decode(errors="replace")

    def cleanup(self):
        self.kill()
        self._stdout.close()
        self._stderr.close()
        shutil.rmtree(self._logs, ignore_errors=True)


class Session:
    """What the checks share: the X server, the game binary and the font."""

    def __init__(self, game, font, xvfb):
        self.game = str(Path(game).resolve())
        self.font = Path(font).resolve()
        self.display = xvfb.display if xvfb else None
        self.env = dict(os.environ, DISPLAY=self.display) if xvfb else dict(os.environ)
        self._games = []
        self._dirs = []

    def workdir(self, with_font=True):
        """A fresh working directory, with res/font.png unless told otherwise."""
        path = Path(tempfile.mkdtemp(prefix="velkaran-e2e-"))
        self._dirs.append(path)
        if with_font:
            (path / "res").mkdir()
            shutil.copyfile(self.font, path / "res" / "font.png")
        return path

    def start_game(self, workdir=None, args=()):
        """Starts the game in `workdir` (a fresh one by default) with the command line `args`."""
        game = Game(self, workdir or self.workdir(), args)
        self._games.append(game)
        return game

    def cleanup(self):
        for game in self._games:
            game.cleanup()
        for path in self._dirs:
            shutil.rmtree(path, ignore_errors=True)
        self._games.clear()
        self._dirs.clear()


def parse_args(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", required=True, help="the built velkaran binary")
    parser.add_argument("--font", required=True, help="the tile sheet, res/font.png")
    return parser.parse_args(argv)


def main(checks, argv=None, screen=(1280, 1024), display=True):
    """Runs every check against its own game runs on one Xvfb of `screen` pixels (none where
    `display` is false: the checks play in terminals alone), prints the outcome of each, and
    exits 0 only when all passed."""
    args = parse_args(argv)
    for tool in ("Xvfb", "xdotool") if display else ():
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed")
    xvfb = Xvfb(screen) if display else None
    passed = failed = 0
    try:
        for check in checks:
            print(f"{check.__name__}:", flush=True)
            session = Session(args.game, args.font, xvfb)
            try:
                check(session)
                passed += 1
            except Exception:
                failed += 1
                print(f"  FAILED: {check.__name__}", flush=True)
                traceback.print_exc(file=sys.stdout)
            finally:
                session.cleanup()
    finally:
        if xvfb:
            xvfb.stop()
    print(f"{passed} passed, {failed} failed", flush=True)
    sys.exit(0 if failed == 0 and passed > 0 else 1)
