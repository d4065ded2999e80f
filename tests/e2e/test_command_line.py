"""The command line of the real binary: --help and --version answer on standard output with
status 0, and a mistake gets the usage on standard error with status 2, all without a display
and without the tile sheet; and with a display at hand, none of them opens a window."""

import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import x11  # noqa: E402
from harness import expect  # noqa: E402

VERSION = re.compile(r"velkaran [0-9]+\.[0-9]+\.[0-9]+\n")
# Lines the usage must hold: the options, where the files are, and the keys in short.
USAGE_LINES = ("Usage: velkaran", "--fullscreen", "--windowed", "--help", "--version", "savegame.sav",
               "settings.json", "~/.local/share/velkaran", "Alt+Enter or F11", "q or Escape quit", "Mouse:")


def run(session, *args, display=None):
    """Runs the game with `args` and returns (status, stdout, stderr). Without a display it runs in
    an empty directory, so not even the tile sheet is there; with one, in a directory holding
    res/font.png, where the game would open its window if it started."""
    env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    if display:
        env["DISPLAY"] = display
    workdir = session.workdir(with_font=display is not None)
    before = sorted(os.listdir(workdir))
    result = subprocess.run([session.game, *args], cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=harness.EXIT_TIMEOUT)
    after = sorted(os.listdir(workdir))
    expect(after == before, f"velkaran {' '.join(args)} adds nothing to its working directory ({after})")
    return result.returncode, result.stdout, result.stderr


def expect_usage(text, where):
    missing = [line for line in USAGE_LINES if line not in text]
    expect(not missing, f"the usage on {where} names the options, files and keys (missing: {missing})")


def check_without_display(session):
    status, out, err = run(session, "--version")
    expect((status, err) == (0, "") and VERSION.fullmatch(out), f"--version prints {out!r}, status {status}")

    status, out, err = run(session, "--help")
    expect((status, err) == (0, ""), f"--help: status {status}, nothing on stderr ({err!r})")
    expect_usage(out, "stdout")
    status, short, _ = run(session, "-h")
    expect(status == 0 and short == out, "-h prints the same")

    for args, problem in ((["--bogus"], "unknown option '--bogus'"), (["--help", "-x"], "unknown option '-x'"),
                          (["savegame.sav"], "unexpected argument 'savegame.sav'"),
                          (["--renderer", "fast"], "unknown renderer 'fast' (software or gpu)"),
                          (["--renderer"], "--renderer needs a name (software or gpu)")):
        status, out, err = run(session, *args)
        expect(status == 2 and out == "", f"{args}: status 2 and nothing on stdout (got {status}, {out!r})")
        expect(err.startswith(f"velkaran: {problem}\n"), f"{args}: stderr names the problem ({err[:60]!r})")
        expect_usage(err, "stderr")


def check_no_window_with_a_display(session):
    for args in (["--help"], ["--version"], ["--nonsense"]):
        with x11.Connection(session.display) as watch:
            watch.watch_window_creation()
            status, _, _ = run(session, *args, display=session.display)
            created = watch.windows_created()
        expect(status in (0, 2) and created == 0, f"{args}: status {status}, {created} windows created")


def check_no_display_and_no_terminal(session):
    """Nothing to draw on: one clear line on stderr and status 1, not a library's complaints."""
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER")}
    for args, reason in (([], "no display to open the window on"),
                         (["--terminal"], "standard input and output must be a terminal")):
        result = subprocess.run([session.game, *args], cwd=session.workdir(with_font=True), env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=harness.EXIT_TIMEOUT)
        lines = result.stderr.splitlines()
        expect(result.returncode == 1 and result.stdout == "", f"{args}: status 1, nothing on stdout")
        expect(len(lines) == 1 and reason in lines[0], f"{args}: one line saying why ({result.stderr!r})")


def check_play_options_still_need_the_tile_sheet(session):
    # --fullscreen and --windowed start the game: without res/font.png it stops before any window.
    for option in ("--fullscreen", "--windowed"):
        status, out, err = run(session, option)
        expect(status == 1 and "res/font.png" in err,
               f"{option} without a tile sheet: status {status}, {err.strip()!r}")


if __name__ == "__main__":
    harness.main([check_without_display, check_no_window_with_a_display, check_no_display_and_no_terminal,
                  check_play_options_still_need_the_tile_sheet])
