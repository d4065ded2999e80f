"""The window as players use it, on a 3840 x 2160 screen: it opens at the largest whole scale
of 800 x 800 that fits (twice the size here), can be resized and switched to fullscreen with
Alt+Enter or F11, draws the console scaled by a whole number and centred on black, maps the
mouse to the right cell at any size, remembers its scale and fullscreen state in settings.json,
starts normally beside a damaged settings.json, and carries the game's icon.

What the game shows at scale 2 is shrunk back by 2 and read with the same screen decoder as at
scale 1. Fullscreen is granted by a window manager, so most of those checks run evilwm; without
one the window covers the screen by itself."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
import x11  # noqa: E402
from harness import TILE_HEIGHT, TILE_WIDTH, CheckFailed, expect, wait_until  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = 3840, 2160
CONSOLE_WIDTH, CONSOLE_HEIGHT = 80 * TILE_WIDTH, 50 * TILE_HEIGHT  # 800 x 800 at scale 1
SETTINGS = "settings.json"
MENU_LINES = {21: "Velkaran", 23: "[N] Play a new game", 24: "[C] Continue last game", 25: "[Q] Quit",
              27: "[O] Options"}
ICON_64 = Path(__file__).resolve().parents[2] / "packaging" / "icons" / "velkaran-64.png"


class WindowManager:
    """evilwm on the session's display, without borders, until stopped."""

    def __init__(self, session):
        if not shutil.which("evilwm"):
            raise CheckFailed("evilwm is not installed (scripts/install-deps.sh installs it)")
        self.process = subprocess.Popen(["evilwm", "-bw", "0", "-fn", "fixed"], env=session.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        wait_until(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=session.env, capture_output=True, text=True).stdout,
            harness.STARTUP_TIMEOUT, "evilwm to take over the screen")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)


class ConsoleView(x11.Image):
    """The console in a screenshot of the window, shrunk from `scale` back to one pixel per
    tile-sheet pixel (every scale-th pixel of every scale-th row), for the screen decoder.
    libtcod centres the console in the window."""

    def __init__(self, image, scale):
        left = (image.width - CONSOLE_WIDTH * scale) // 2
        top = (image.height - CONSOLE_HEIGHT * scale) // 2
        if left < 0 or top < 0:
            raise CheckFailed(f"a {image.width} x {image.height} window cannot hold the console at scale {scale}")
        stride = len(image.raw) // image.height
        pixels = memoryview(image.raw)
        rows = []
        for y in range(CONSOLE_HEIGHT):
            start = (top + y * scale) * stride + 4 * left
            rows.append(pixels[start:start + 4 * CONSOLE_WIDTH * scale].cast("I")[::scale].tobytes())
        self.width, self.height = CONSOLE_WIDTH, CONSOLE_HEIGHT
        self.raw = b"".join(rows)
        self._stride = 4 * CONSOLE_WIDTH
        self._order, self._channels = image._order, image._channels
        self.full, self.scale, self.left, self.top = image, scale, left, top

    def margins_black(self):
        """True when the window outside the console is black (sampled every 8 pixels)."""
        full = self.full
        right, bottom = self.left + CONSOLE_WIDTH * self.scale, self.top + CONSOLE_HEIGHT * self.scale
        return all(full.pixel(x, y) == screen.BLACK
                   for y in range(0, full.height, 8) for x in range(0, full.width, 8)
                   if not (self.left <= x < right and self.top <= y < bottom))


def view(image, scale):
    try:
        return ConsoleView(image, scale)
    except CheckFailed:
        return None


def size_of(image):
    return image.width, image.height


def menu_read(font, image):
    return {row: font.row(image, row).strip() for row in MENU_LINES}


def wait_view(game, size, scale, predicate, what):
    """Waits until the window has `size` and, shrunk from `scale`, satisfies `predicate`;
    returns the shrunk view."""
    def ready(image):
        shown = size_of(image) == size and view(image, scale)
        return bool(shown) and predicate(shown)
    return ConsoleView(game.wait_screen(ready, what), scale)


def window_geometry(session, window):
    """(x, y, width, height) of the window on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=session.env,
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Game(harness.Game):
    """A run of the game as the harness makes one, with command-line arguments."""

    def __init__(self, session, workdir, args):
        self.session = session
        self.workdir = Path(workdir)
        self._logs = Path(tempfile.mkdtemp(prefix="velkaran-logs-"))
        self._stdout = open(self._logs / "stdout", "w+b")
        self._stderr = open(self._logs / "stderr", "w+b")
        env = dict(os.environ, DISPLAY=session.display)
        self.process = subprocess.Popen([session.game, *args], cwd=self.workdir, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self._stdout, stderr=self._stderr)
        self.window = None


def park_pointer(session):
    """Puts the pointer in the screen's far corner: outside the window, or in the black margin
    of a fullscreen one, where it is over no cell."""
    subprocess.run(["xdotool", "mousemove", str(SCREEN_WIDTH - 1), str(SCREEN_HEIGHT - 1)], env=session.env,
                   check=True, capture_output=True)


def resize(game, width, height):
    """Resizes the window from the screen's top left corner, so that all of it stays on the screen."""
    game.mouse("windowmove", str(game.window), "0", "0", "windowsize", str(game.window), str(width), str(height))


def start(session, workdir, *args):
    park_pointer(session)
    game = Game(session, workdir, args)
    session._games.append(game)  # cleaned up with the session's own games
    game.wait_window()
    return game


def expect_clean_exit(game, what, stdout=""):
    status = game.wait_exit()
    expect(status == 0, f"{what}: status 0 (got {status}; stderr {game.stderr()[-1000:]!r})")
    expect(game.stdout() == stdout, f"{what}: stdout is {stdout!r}")
    expect(game.stderr() == "", f"{what}: nothing on stderr ({game.stderr()[-1000:]!r})")


def listing(workdir):
    return sorted(p.name for p in Path(workdir).iterdir())


def settings_in(workdir):
    return json.loads((Path(workdir) / SETTINGS).read_text())


def net_wm_icon(session, window):
    """The window's _NET_WM_ICON: width, height and the ARGB pixels of its first icon."""
    out = subprocess.run(["xprop", "-id", str(window), "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+",
                          "_NET_WM_ICON"], env=session.env, capture_output=True, text=True).stdout
    if "=" not in out:
        return None
    values = [int(v) for v in out.split("=", 1)[1].split(",")]
    width, height = values[0], values[1]
    return width, height, values[2:2 + width * height]


# --- the checks ----------------------------------------------------------------------------

def check_first_size_fits_the_display(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game = start(session, workdir)
    shown = wait_view(game, (1600, 1600), 2, screen.title_shown, "the title menu in a 1600 x 1600 window")
    expect(True, "on a 2160-line screen the window opens at twice 800 x 800")
    expect(menu_read(font, shown) == MENU_LINES, f"shrunk by 2 it reads as the menu ({menu_read(font, shown)})")

    icon = net_wm_icon(session, game.window)
    expect(icon is not None and icon[:2] == (64, 64), f"the window carries a 64 x 64 icon ({icon and icon[:2]})")
    _, _, alpha = screen._read_png_alpha(ICON_64)
    expect([argb >> 24 for argb in icon[2]] == list(alpha), "its shape is the packaged 64 px icon's")

    game.key("q")
    expect_clean_exit(game, "'q' on the title")
    expect(listing(workdir) == ["res"], f"a window nobody resized leaves no {SETTINGS} ({listing(workdir)})")


def check_resize_to_twice_the_size(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    (workdir / SETTINGS).write_text('{"scale": 1, "fullscreen": false}\n')
    game = start(session, workdir)
    small = wait_view(game, (800, 800), 1, screen.title_shown, "the title menu in an 800 x 800 window")
    expect(True, f"{SETTINGS} asking for scale 1 opens the window at 800 x 800")

    # Each wait is for the whole picture: a screenshot can catch the window between two frames.
    resize(game, 1600, 1600)
    large = wait_view(game, (1600, 1600), 2, lambda v: v == small, "the 800 x 800 picture doubled in 1600 x 1600")
    expect(menu_read(font, large) == MENU_LINES, "resized to 1600 x 1600, the window shows the 800 x 800 picture "
                                                 f"with every pixel doubled; shrunk, it reads {menu_read(font, large)}")

    resize(game, 1700, 1900)
    wait_view(game, (1700, 1900), 2, lambda v: v == small and v.margins_black(),
              "the doubled picture centred on black in 1700 x 1900")
    expect(True, "at 1700 x 1900 it stays at scale 2, centred, with black margins")

    game.key("q")
    expect_clean_exit(game, "'q' after resizing")
    expect(settings_in(workdir) == {"scale": 2, "fullscreen": False},
           f"{SETTINGS} now keeps scale 2 ({settings_in(workdir)})")
    expect(listing(workdir) == ["res", SETTINGS], f"and nothing else was left ({listing(workdir)})")

    game = start(session, workdir)
    wait_view(game, (1600, 1600), 2, screen.title_shown, "the next start at 1600 x 1600")
    expect(True, "the next start opens at the remembered scale")
    game.close_request()
    expect_clean_exit(game, "the close request")


def wait_map(game, size, scale, what):
    return wait_view(game, size, scale, lambda v: set(screen.tile_pixels(v, 0, screen.BAR_ROW)) ==
                     {screen.BAR_FILLED}, what)


def cursor_at(cell):
    return lambda v: screen.background(v, *cell) == screen.WHITE


def check_mouse_at_twice_the_size(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game = start(session, workdir)
    wait_view(game, (1600, 1600), 2, screen.title_shown, "the title menu at twice the size")
    game.key("n")
    shown = wait_map(game, (1600, 1600), 2, "the map at twice the size")
    player = screen.find_player(shown, font)
    expect(player is not None, f"shrunk by 2, the map shows the player at {player}")

    def point_at(cell, margin=(0, 0)):
        x = margin[0] + (2 * cell[0] + 1) * TILE_WIDTH
        y = margin[1] + (2 * cell[1] + 1) * TILE_HEIGHT
        game.mouse("mousemove", "--window", str(game.window), str(x), str(y))

    def names_read(v):
        return font.read(v, screen.LOG_COLUMN, screen.NAMES_ROW, 6)

    point_at(player)
    wait_view(game, (1600, 1600), 2, lambda v: names_read(v) == "Player", "'Player' on the names line")
    expect(True, "the pointer on the middle of the player's cell at scale 2 names the player")

    # Scale 2 with margins of 50 pixels at the sides and 150 above and below.
    resize(game, 1700, 1900)
    point_at(player, (50, 150))
    wait_view(game, (1700, 1900), 2, lambda v: screen.find_player(v, font) == player and names_read(v) == "Player",
              "the map in 1700 x 1900, the player named")
    for x, y in ((10, 10), (1690, 1000), (800, 1890), (49, 149)):
        game.mouse("mousemove", "--window", str(game.window), str(x), str(y))
    # The history viewer's frame shows once the motions before it have been handled.
    game.key("v")
    wait_view(game, (1700, 1900), 2, lambda v: font.char_at(v, 3, 3) == "┌", "the message history")
    game.key("Escape")
    shown = wait_map(game, (1700, 1900), 2, "the map again")
    expect(names_read(shown) == "Player", "pointing into the black margins is pointing at no cell: the names line "
                                          f"still names the player ({names_read(shown)!r})")

    game.key("slash")
    wait_view(game, (1700, 1900), 2, cursor_at(player), "the look cursor on the player")

    cell = (player[0] + 3 if player[0] < 70 else player[0] - 3, min(player[1] + 2, screen.MAP_ROWS - 1))
    point_at(cell, (50, 150))
    looking = wait_view(game, (1700, 1900), 2, cursor_at(cell), f"the look cursor on {cell}")
    expect(screen.background(looking, *player) != screen.WHITE,
           f"the pointer at cell {cell}'s place in the scaled, centred console moves the look cursor there")
    point_at(player, (50, 150))
    game.mouse("click", "1")
    closed = wait_view(game, (1700, 1900), 2, lambda v: not cursor_at(player)(v) and names_read(v) == "Player",
                       "the look cursor to close, the player named")
    expect(screen.find_player(closed, font) == player,
           "a click on the player's cell selects it: the look cursor closes and the names line shows 'Player'")

    game.key("q")
    savefile.expect_game_saved(game, workdir, "'q' after looking around")


def check_fullscreen_keys(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    full_size = (SCREEN_WIDTH, SCREEN_HEIGHT)
    with WindowManager(session):
        game = start(session, workdir)
        wait_view(game, (1600, 1600), 2, screen.title_shown, "the title menu at twice the size")
        game.key("c")
        wait_view(game, (1600, 1600), 2, screen.popup_shown, "the popup for a missing save")
        expect(True, "'c' without a save shows the popup")

        game.key("alt+Return")
        wait_view(game, full_size, 2, lambda v: screen.popup_shown(v) and v.margins_black(),
                  "the popup, fullscreen, centred on black")
        geometry = window_geometry(session, game.window)
        expect(geometry == (0, 0, *full_size), f"Alt+Enter makes the window cover the screen {geometry}; the popup "
                                               "stays open, drawn at scale 2 and centred on black")

        game.key("alt+Return")
        wait_view(game, (1600, 1600), 2, screen.popup_shown, "the popup back in the window")
        expect(True, "Alt+Enter again puts the window back at 1600 x 1600, the popup still open")

        game.key("F11")
        wait_view(game, full_size, 2, screen.popup_shown, "the popup, fullscreen")
        expect(True, "F11 switches to fullscreen too")
        game.key("Escape")
        shown = wait_view(game, full_size, 2, screen.title_shown, "the title menu, fullscreen")
        expect(menu_read(font, shown) == MENU_LINES, "Escape closes the popup: the menu, fullscreen")

        game.key("n")
        shown = wait_map(game, full_size, 2, "a new game, fullscreen")
        player = screen.find_player(shown, font)
        game.key("slash")
        wait_view(game, full_size, 2, cursor_at(player), "the look cursor on the player")
        game.key("F11")
        wait_view(game, (1600, 1600), 2, cursor_at(player), "the look cursor, windowed")
        game.key("alt+Return")
        wait_view(game, full_size, 2, cursor_at(player), "the look cursor, fullscreen again")
        expect(True, "F11 and Alt+Enter neither close the look cursor nor confirm its cell")
        game.key("Escape")
        wait_map(game, full_size, 2, "the map without the cursor")
        game.key("q")
        status = game.wait_exit()
        expect((status, game.stdout(), game.stderr()) == (0, "Game saved.\n", ""),
               f"'q' while fullscreen saves and ends with status 0 (got {status}, {game.stderr()[-500:]!r})")
        expect(settings_in(workdir) == {"scale": 2, "fullscreen": True},
               f"{SETTINGS} keeps fullscreen and the window's scale ({settings_in(workdir)})")

        game = start(session, workdir)
        wait_view(game, full_size, 2, screen.title_shown, "the next start, fullscreen")
        expect(True, "the next start is fullscreen")
        game.key("F11")
        wait_view(game, (1600, 1600), 2, screen.title_shown, "the window at its remembered size")
        expect(True, "and F11 leaves fullscreen for a 1600 x 1600 window")
        game.close_request()
        expect_clean_exit(game, "the close request")
        expect(settings_in(workdir) == {"scale": 2, "fullscreen": False}, f"{SETTINGS} now says windowed")

        (workdir / SETTINGS).write_text('{"scale": 2, "fullscreen": true}\n')
        game = start(session, workdir, "--windowed")
        wait_view(game, (1600, 1600), 2, screen.title_shown, "a window, as --windowed asks")
        game.key("q")
        expect_clean_exit(game, "'q' after --windowed")
        expect(settings_in(workdir)["fullscreen"] is True, "--windowed is for one run: the file still says fullscreen")

        (workdir / SETTINGS).unlink()
        game = start(session, workdir, "--fullscreen")
        wait_view(game, full_size, 2, screen.title_shown, "fullscreen, as --fullscreen asks")
        game.key("Escape")
        expect_clean_exit(game, "Escape after --fullscreen")
        expect(savefile.beside_save(workdir) == ["res", harness.SAVE_FILENAME],
               "and --fullscreen leaves no settings file behind")


def check_fullscreen_without_a_window_manager(session):
    # Without a window manager SDL took the window for the screen's size while it kept its own:
    # F11 showed the top left of a screen-sized picture, and a second F11 did not bring it back.
    font = screen.Font(session.font)
    workdir = session.workdir()
    full_size = (SCREEN_WIDTH, SCREEN_HEIGHT)
    game = start(session, workdir)
    wait_view(game, (1600, 1600), 2, screen.title_shown, "the title menu at twice the size")
    windowed = window_geometry(session, game.window)
    game.key("n")
    player = screen.find_player(wait_map(game, (1600, 1600), 2, "a new game in the window"), font)
    game.key("F11")
    shown = wait_view(game, full_size, 2, lambda v: screen.find_player(v, font) == player and v.margins_black(),
                      "the map, covering the screen")
    geometry = window_geometry(session, game.window)
    expect(geometry == (0, 0, *full_size), f"F11 without a window manager makes the window cover the screen "
                                           f"{geometry}, the whole map and panel centred on black")
    expect(set(screen.tile_pixels(shown, 0, screen.BAR_ROW)) == {screen.BAR_FILLED}, "the status panel shows")
    game.key("F11")
    wait_view(game, (1600, 1600), 2, lambda v: screen.find_player(v, font) == player, "the map back in the window")
    geometry = window_geometry(session, game.window)
    expect(geometry == windowed, f"a second F11 puts the window back where it was {geometry}, the picture whole")
    game.key("F11")
    wait_view(game, full_size, 2, lambda v: screen.find_player(v, font) == player, "the map, covering again")
    game.key("q")
    status = game.wait_exit()
    expect((status, game.stdout(), game.stderr()) == (0, "Game saved.\n", ""),
           f"'q' while covering the screen saves and ends with status 0 (got {status}, {game.stderr()[-500:]!r})")
    expect(settings_in(workdir) == {"scale": 2, "fullscreen": True},
           f"{SETTINGS} keeps fullscreen and the window's scale ({settings_in(workdir)})")

    game = start(session, workdir)
    wait_view(game, full_size, 2, screen.title_shown, "the next start, covering the screen")
    expect(window_geometry(session, game.window) == (0, 0, *full_size), "the next start covers the screen")
    game.key("F11")
    wait_view(game, (1600, 1600), 2, screen.title_shown, "the window at its remembered size")
    expect(True, "and F11 leaves it for a 1600 x 1600 window")
    game.close_request()
    expect_clean_exit(game, "the close request")


def mapped_libraries(game):
    """The file names of the shared objects mapped into the game's process."""
    names = set()
    for line in Path(f"/proc/{game.process.pid}/maps").read_text().splitlines():
        fields = line.split()
        if len(fields) >= 6 and ".so" in fields[5]:
            names.add(Path(fields[5]).name)
    return names


def opengl_libraries(game):
    return sorted(name for name in mapped_libraries(game)
                  if name.startswith(("libGL", "libEGL")) or "_dri" in name or "gallium" in name)


def check_drawing_paths(session):
    """By default the processor draws the window and no OpenGL driver is loaded at all; the
    gpu path, named in settings.json or on the command line, draws through SDL's OpenGL
    renderer. Both show the same menu at the same place."""
    font = screen.Font(session.font)
    for setting, args, gpu in ((None, (), False), ('{"renderer": "gpu"}', (), True),
                               ('{"renderer": "gpu"}', ("--renderer", "software"), False),
                               (None, ("--renderer", "gpu"), True)):
        what = f"settings {setting or '(none)'}, arguments {list(args)}"
        workdir = session.workdir()
        if setting:
            (workdir / SETTINGS).write_text(setting + "\n")
        game = start(session, workdir, *args)
        shown = wait_view(game, (1600, 1600), 2, screen.title_shown, f"the title menu ({what})")
        expect(menu_read(font, shown) == MENU_LINES, f"{what}: the menu reads the same ({menu_read(font, shown)})")
        loaded = opengl_libraries(game)
        if gpu:
            expect(loaded, f"{what}: the window draws through OpenGL ({loaded})")
        else:
            expect(not loaded, f"{what}: no OpenGL library is loaded ({loaded})")
        game.key("q")
        expect_clean_exit(game, f"'q' ({what})")


def check_damaged_settings_file(session):
    font = screen.Font(session.font)
    for damage in (b'{"scale": ', b"\x00\xff garbage", b'{"scale": "huge", "fullscreen": 7}'):
        workdir = session.workdir()
        (workdir / SETTINGS).write_bytes(damage)
        game = start(session, workdir)
        # What was not used is said over the title menu first; any key puts the menu back.
        wait_view(game, (1600, 1600), 2, screen.popup_shown, f"the popup naming {SETTINGS}")
        game.key("space")
        shown = wait_view(game, (1600, 1600), 2, screen.title_shown, "the title menu")
        expect(menu_read(font, shown) == MENU_LINES, f"beside a {SETTINGS} holding {damage!r} the game starts "
                                                     "as without one")
        game.key("q")
        status = game.wait_exit()
        report = game.stderr()
        expect(status == 0 and game.stdout() == "", f"'q' ends it with status 0 (got {status})")
        expect(SETTINGS in report and report.count("\n") in (1, 2) and all(
            line.startswith("velkaran: ") for line in report.splitlines()),
            f"stderr has a note naming {SETTINGS} ({report.strip()!r})")
        expect((workdir / SETTINGS).read_bytes() == damage, "the damaged file is left as it was")


if __name__ == "__main__":
    harness.main([check_drawing_paths, check_first_size_fits_the_display, check_resize_to_twice_the_size,
                  check_mouse_at_twice_the_size, check_fullscreen_keys, check_fullscreen_without_a_window_manager,
                  check_damaged_settings_file], screen=(SCREEN_WIDTH, SCREEN_HEIGHT))
