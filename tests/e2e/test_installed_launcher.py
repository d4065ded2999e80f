"""The installed game as a player starts it: `cmake --install` into a temporary prefix, then
the installed `games/velkaran` launcher under Xvfb with a fresh HOME. The save lands in
~/.local/share/velkaran, and the next start continues it."""

import contextlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import types
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
from harness import SAVE_FILENAME, TILE_HEIGHT, TILE_WIDTH, CheckFailed, expect  # noqa: E402

MENU_TITLE = (255, 255, 63)
BAR_FILLED = (0, 96, 0)
TITLE = (36 * TILE_WIDTH, 21 * TILE_HEIGHT, 44 * TILE_WIDTH, 22 * TILE_HEIGHT)  # "Velkaran"
HP_BAR = (0, 45 * TILE_HEIGHT, 20 * TILE_WIDTH, 46 * TILE_HEIGHT)


def title_shown(image):
    return MENU_TITLE in image.colours(*TITLE)


def game_shown(image):
    """The game itself, with its health bar, and no popup dimming it."""
    return BAR_FILLED in image.colours(*HP_BAR)


def build_dir_of(game):
    """The CMake build directory the game binary was built in."""
    for directory in Path(game).resolve().parents:
        if (directory / "CMakeCache.txt").is_file():
            return directory
    raise CheckFailed(f"no CMakeCache.txt above {game}")


def cmake_command(build_dir):
    for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_COMMAND:"):
            return line.split("=", 1)[1]
    return "cmake"


def install(session, prefix):
    build_dir = build_dir_of(session.game)
    result = subprocess.run([cmake_command(build_dir), "--install", str(build_dir), "--prefix", str(prefix),
                             "--component", "velkaran"], capture_output=True, text=True)
    expect(result.returncode == 0, f"cmake --install into {prefix} (stderr {result.stderr[-2000:]!r})")


@contextlib.contextmanager
def player_environment(home):
    """HOME set to `home` and XDG_DATA_HOME unset, for the games started meanwhile."""
    saved = dict(os.environ)
    os.environ["HOME"] = str(home)
    os.environ.pop("XDG_DATA_HOME", None)
    try:
        yield
    finally:
        os.environ.clear()
        os.environ.update(saved)


def start_launcher(launcher_session, home, cwd):
    with player_environment(home):
        return launcher_session.start_game(cwd)


def continue_through_launcher(launcher_session, home, cwd, what):
    """Starts the installed game and presses 'c' on its title menu; returns it showing `what`."""
    game = start_launcher(launcher_session, home, cwd)
    game.wait_window()
    game.wait_screen(title_shown, "the title menu")
    game.key("c")
    game.wait_screen(game_shown, what)
    return game


def check_new_game_saved_and_continued(session):
    scratch = Path(tempfile.mkdtemp(prefix="velkaran-installed-"))
    launcher_session = None
    try:
        prefix = scratch / "usr"
        install(session, prefix)
        launcher = prefix / "games" / "velkaran"
        expect(os.access(launcher, os.X_OK), "the launcher is installed executable")
        # The harness runs a session's `game` in the environment of this process with DISPLAY
        # added: a session of its own points it at the launcher, on the same X server.
        launcher_session = harness.Session(launcher, session.font, types.SimpleNamespace(display=session.display))

        home = scratch / "home"
        home.mkdir()
        elsewhere = scratch / "cwd"
        elsewhere.mkdir()
        workdir = home / ".local" / "share" / "velkaran"
        save = workdir / SAVE_FILENAME

        game = start_launcher(launcher_session, home, elsewhere)
        game.wait_window()
        game.wait_screen(title_shown, "the title menu")
        expect(True, "the installed launcher shows the title menu")
        game.key("n")
        game.wait_screen(game_shown, "the new game")
        game.key("period", "period")
        expect(True, "'n' starts a new game")
        game.key("q")
        status = game.wait_exit()
        expect(status == 0, f"'q' ends the game with status 0 (got {status}, stderr {game.stderr()[-2000:]!r})")
        expect(game.stdout() == "Game saved.\n", f"'Game saved.' on stdout ({game.stdout()!r})")
        expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")
        expect(save.is_file() and save.stat().st_size > 0, f"the save is {save}")
        expect(stat.S_IMODE(workdir.stat().st_mode) == 0o700, "the game's directory has mode 700")
        expect((workdir / "res").is_symlink()
               and os.readlink(workdir / "res") == str(prefix / "share" / "games" / "velkaran" / "res"),
               "its res links to the installed tile sheet")
        expect(list(elsewhere.iterdir()) == [], "nothing was written in the directory it was started from")

        game = continue_through_launcher(launcher_session, home, elsewhere, "the continued game")
        expect(True, "'c' on the next start continues the game")
        game.key("q")
        status = game.wait_exit()
        expect(status == 0, f"'q' ends the continued game with status 0 (got {status}, stderr {game.stderr()!r})")
        expect(game.stdout() == "Game saved.\n", f"'Game saved.' on stdout again ({game.stdout()!r})")
        expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")
        expect(save.is_file(), "the save is still there")
        expect(savefile.beside_save(workdir) == ["res", SAVE_FILENAME],
               "the game's directory holds res and the save, nothing else")
        game = continue_through_launcher(launcher_session, home, elsewhere, "the game continued a second time")
        expect(True, "the save written by the continued game loads again")
        game.key("q")
        expect(game.wait_exit() == 0, "and quits with status 0")
    finally:
        if launcher_session:
            launcher_session.cleanup()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    harness.main([check_new_game_saved_and_continued])
