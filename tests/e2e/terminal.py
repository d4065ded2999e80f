"""The game played in a pseudo-terminal, read back through pyte, a real terminal emulator.

    game = TerminalGame(session.game, session.workdir(with_font=False))
    game.wait_for(lambda: "Velkaran" in game.row(21), "the title")
    game.type("q")
    expect(game.wait_exit() == 0, "status 0")

The pseudo-terminal is the game's controlling terminal, as a terminal window's is: resizing
it sends SIGWINCH. Everything the game writes is kept as bytes, and fed to the emulator, whose
screen the checks read: the text of a row and each cell's colours.
"""

import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
from pathlib import Path

try:
    import pyte
except ImportError:
    # Debian's python3-pyte is installed for the system's Python, which may not be the one that
    # runs the tests.
    if Path("/usr/bin/python3").exists() and sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

from harness import CheckFailed, wait_until

TIMEOUT = 30.0

# What the terminal restores on the way out, in the xterm-256color entry the game runs under:
# the normal screen back, the cursor shown, the mouse's reports off.
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"
MOUSE_MOTION_OFF = b"\x1b[?1003l"
MOUSE_REPORTS_OFF = b"\x1b[?1006;1000l"


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def xterm_256_rgb(number):
    """The colour of xterm's number 16 to 255."""
    if number >= 232:
        grey = 8 + 10 * (number - 232)
        return grey, grey, grey
    levels = (0, 95, 135, 175, 215, 255)
    n = number - 16
    return levels[n // 36], levels[(n // 6) % 6], levels[n % 6]


def nearest_256(rgb):
    """The nearest of xterm's fixed 240 colours, found by trying each."""
    return min(range(16, 256), key=lambda n: sum((a - b) ** 2 for a, b in zip(rgb, xterm_256_rgb(n))))


def hex_of(rgb):
    return "%02x%02x%02x" % tuple(rgb)


def shown_256(rgb):
    """How pyte reports `rgb` drawn in a terminal of 256 colours."""
    return hex_of(xterm_256_rgb(nearest_256(rgb)))


class TerminalGame:
    """One run of the game in a pseudo-terminal of `columns` x `rows`."""

    def __init__(self, binary, workdir, args=("--terminal",), columns=80, rows=50, env=None, emulate=True):
        """`emulate=False` keeps only the bytes, for terminals too large for the emulator."""
        self.workdir = Path(workdir)
        self.master, self.slave = os.openpty()
        set_size(self.master, columns, rows)
        self.modes_before = termios.tcgetattr(self.slave)
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM", "LC_ALL", "ESCDELAY")}
        environment.update(TERM="xterm-256color", LANG="C.UTF-8")
        for key, value in (env or {}).items():
            if value is None:
                environment.pop(key, None)
            else:
                environment[key] = value
        self._stderr = tempfile.TemporaryFile()
        slave = self.slave

        def controlling_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            # As a terminal's shell starts a game, whatever started the tests ignored.
            for number in (signal.SIGINT, signal.SIGQUIT):
                signal.signal(number, signal.SIG_DFL)

        self.process = subprocess.Popen(
            [str(binary), *args], cwd=self.workdir, env=environment, stdin=slave, stdout=slave,
            stderr=self._stderr, start_new_session=True, preexec_fn=controlling_terminal)
        self.screen = pyte.Screen(columns, rows) if emulate else None
        self.stream = pyte.ByteStream(self.screen) if emulate else None
        self._reading = threading.Event()
        self._reading.set()
        self.output = bytearray()
        self._lock = threading.Lock()
        self._stop = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while not self._stop:
            if not self._reading.wait(0.05):
                continue
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self._lock:
                self.output += data
                if self.stream:
                    self.stream.feed(data)

    # --- the player's side ----------------------------------------------------------------

    def type(self, data):
        """Sends what a terminal sends for keys or mouse reports."""
        os.write(self.master, data.encode() if isinstance(data, str) else data)

    def keys(self, *presses, pause=0.15):
        """Types each key on its own, as a player does, giving the game time to answer."""
        for press in presses:
            self.type(press)
            time.sleep(pause)

    def resize(self, columns, rows):
        with self._lock:
            if self.screen:
                self.screen.resize(rows, columns)
        set_size(self.master, columns, rows)

    def pause_reading(self):
        """The terminal stops taking what the game writes, as a terminal that hangs does."""
        self._reading.clear()

    def resume_reading(self):
        self._reading.set()

    def send_signal(self, number):
        self.process.send_signal(number)

    # --- what the terminal shows ------------------------------------------------------------

    def row(self, y):
        with self._lock:
            return self.screen.display[y] if y < len(self.screen.display) else ""

    def text(self, x, y, length):
        return self.row(y)[x:x + length]

    def cell(self, x, y):
        with self._lock:
            return self.screen.buffer[y][x]

    def find(self, char, rows=range(0, 43)):
        """Where `char` shows in the map rows, or None."""
        with self._lock:
            for y in rows:
                line = self.screen.display[y]
                if char in line:
                    return line.index(char), y
        return None

    def wait_for(self, predicate, what, timeout=TIMEOUT):
        def holds():
            if self.process.poll() is not None and not predicate():
                raise CheckFailed(f"the game exited with status {self.process.returncode} while waiting for "
                                  f"{what}; stderr {self.stderr()!r}")
            return predicate()
        return wait_until(holds, timeout, what)

    def screen_text(self):
        with self._lock:
            return "\n".join(line.rstrip() for line in self.screen.display)

    # --- the process ------------------------------------------------------------------------

    def wait_exit(self, timeout=TIMEOUT):
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise CheckFailed(f"the game did not exit within {timeout:.0f} s")
        # What it wrote last, after its exit.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            if not select.select([self.master], [], [], 0.1)[0]:
                break
            time.sleep(0.05)
        return status

    def written(self):
        with self._lock:
            return bytes(self.output)

    def stderr(self):
        self._stderr.seek(0)
        return self._stderr.read().decode(errors="replace")

    def cpu_ticks(self):
        """User and system time the game has used, in clock ticks."""
        fields = Path(f"/proc/{self.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    def modes(self):
        return termios.tcgetattr(self.slave)

    def cleanup(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stop = True
        self._reader.join(timeout=5)
        os.close(self.master)
        os.close(self.slave)
        self._stderr.close()


class Games:
    """The terminal games of one check, ended and closed when it is over."""

    def __init__(self, session):
        self.session = session
        self.games = []

    def start(self, workdir, **options):
        game = TerminalGame(self.session.game, workdir, **options)
        self.games.append(game)
        return game

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for game in self.games:
            game.cleanup()


def expect_restored(game, expect, what):
    """The terminal given back: the normal screen, the cursor, the mouse reports off, the modes
    the terminal had before."""
    written = game.written()
    expect(LEAVE_ALTERNATE_SCREEN in written, f"{what}: the game leaves the alternate screen")
    expect(SHOW_CURSOR in written[written.rfind(LEAVE_ALTERNATE_SCREEN) - 64:], f"{what}: the cursor is shown again")
    expect(MOUSE_MOTION_OFF in written and MOUSE_REPORTS_OFF in written, f"{what}: the mouse reports are off")
    before, after = game.modes_before, game.modes()
    expect(after[:4] == before[:4], f"{what}: the terminal's modes are those it had before (lflag {after[3]:#o})")


def after_restore(game):
    """The text the game wrote after leaving the alternate screen: the rest of the restore (its
    control sequences and carriage returns) left out."""
    written = game.written()
    rest = written[written.rfind(LEAVE_ALTERNATE_SCREEN) + len(LEAVE_ALTERNATE_SCREEN):]
    return re.sub(rb"^(\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>]|\r)*", b"", rest)


# --- a floor arranged through the save --------------------------------------------------------

# The room's floor spans columns 10-16 and rows 10-14, walls everywhere else; the player stands
# at (12, 12), alone.
ROOM = (10, 10, 16, 14)
PLAYER = (12, 12)


def palette_index(game_map, wanted):
    for index, tile in enumerate(game_map["tiles"]["palette"]):
        if wanted(tile):
            return index
    raise ValueError("the save's palette lacks a tile kind the room needs")


def arrange_room(document, savefile):
    """Rewrites the current floor of a saved game into the room, the player alone in it."""
    game_map = document["engine"]["game_map"]
    width, height = game_map["width"], game_map["height"]
    wall = palette_index(game_map, lambda t: not t["walkable"])
    floor = palette_index(game_map, lambda t: t["walkable"] and t["light"]["ch"] == ord(" "))
    left, top, right, bottom = ROOM

    def in_room(x, y, margin=0):
        return left - margin <= x <= right + margin and top - margin <= y <= bottom + margin

    savefile.set_cells(document, [floor if in_room(x, y) else wall for y in range(height) for x in range(width)])
    savefile.set_flags(document, [in_room(x, y, 1) for y in range(height) for x in range(width)])
    player = savefile.player(document)
    player["x"], player["y"] = PLAYER
    game_map["entities"] = [player]
    return document


# Two rooms side by side: the left one (ROOM) in view, the right one (columns 20-24) only
# remembered, and the rest of the floor unexplored. Cells of each kind, for the checks.
REMEMBERED_ROOM = (20, 10, 24, 14)
CELL_KINDS = {
    "wall in view": (ROOM[0] - 1, 12),
    "floor in view": (ROOM[0] + 1, 11),
    "remembered wall": (REMEMBERED_ROOM[0] - 1, 12),
    "remembered floor": (REMEMBERED_ROOM[0] + 1, 11),
    "unexplored": (40, 30),
}


def _flags_text(document, savefile, flags):
    savefile.set_flags(document, flags)
    return document["engine"]["game_map"]["visible"]


def arrange_two_rooms(document, savefile):
    """The room of arrange_room in view, and a second room beside it explored but out of view."""
    arrange_room(document, savefile)
    game_map = document["engine"]["game_map"]
    width, height = game_map["width"], game_map["height"]
    wall = palette_index(game_map, lambda t: not t["walkable"])
    floor = palette_index(game_map, lambda t: t["walkable"] and t["light"]["ch"] == ord(" "))

    def inside(area, x, y, margin=0):
        left, top, right, bottom = area
        return left - margin <= x <= right + margin and top - margin <= y <= bottom + margin

    cells = [floor if inside(ROOM, x, y) or inside(REMEMBERED_ROOM, x, y) else wall
             for y in range(height) for x in range(width)]
    savefile.set_cells(document, cells)
    explored = _flags_text(document, savefile, [inside(ROOM, x, y, 1) or inside(REMEMBERED_ROOM, x, y, 1)
                                                for y in range(height) for x in range(width)])
    visible = _flags_text(document, savefile, [inside(ROOM, x, y, 1) for y in range(height) for x in range(width)])
    game_map["explored"], game_map["visible"] = explored, visible
    return document


# A corridor from top to bottom of the map: the rows of a long straight corridor repeat, where
# a terminal library would scroll instead of drawing the cells that changed.
CORRIDOR_X = 30
CORRIDOR_START = (CORRIDOR_X, 5)


def arrange_corridor(document, savefile):
    game_map = document["engine"]["game_map"]
    width, height = game_map["width"], game_map["height"]
    wall = palette_index(game_map, lambda t: not t["walkable"])
    floor = palette_index(game_map, lambda t: t["walkable"] and t["light"]["ch"] == ord(" "))
    in_corridor = [x == CORRIDOR_X and 2 <= y < height - 2 for y in range(height) for x in range(width)]
    savefile.set_cells(document, [floor if cell else wall for cell in in_corridor])
    savefile.set_flags(document, [abs(x - CORRIDOR_X) <= 1 and 1 <= y < height - 1
                                  for y in range(height) for x in range(width)])
    player = savefile.player(document)
    player["x"], player["y"] = CORRIDOR_START
    game_map["entities"] = [player]
    return document
