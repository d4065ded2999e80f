"""Every way a player ends the game (q and Escape on the title menu, q in a game, the window's
close request on the title menu and in a game, a signal that ends programs) must end it with
status 0 and nothing on stderr, also on a busy machine; when X reports an error for the window
while it goes away, the game's one note about it is all.

A busy machine once let an X error end the program on its way out, with status 1: SDL's
wake-up event reached the server only after the window was destroyed, and Xlib's default
handler ended the process on the BadWindow. The game now notes and ignores that one error
while its window closes. One check provokes the error on purpose, through a small library
preloaded into the game that sends an event to the window right after destroying it; the other
runs 200 exits in a row with the processors kept busy (about 100 s on two cores), or as many as
asked (also through VELKARAN_EXITS):

    python3 tests/e2e/test_window_exits.py --game build/velkaran --font res/font.png --exits 1000
"""

import argparse
import os
import re
import signal
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import SAVE_FILENAME, CheckFailed, expect  # noqa: E402

# The one line of its own the game may write on stderr while it closes.
OWN_NOTE = "velkaran: ignored an X error while closing the window: BadWindow"
GIVEN_UP = "velkaran: the saved game given up: "


def title_key(key):
    def leave(game):
        game.wait_screen(screen.title_shown, "the title menu")
        game.key(key)
        return ""
    leave.__name__ = f"{key} on the title menu"
    return leave


def close_on_title(game):
    game.wait_screen(screen.title_shown, "the title menu")
    game.close_request()
    return ""


def in_game(finish):
    def leave(game):
        game.wait_screen(screen.title_shown, "the title menu")
        game.key("n")
        screen.wait_map(game)
        finish(game)
        return "Game saved.\n"
    return leave


WAYS = [
    (title_key("q"), "q on the title menu"),
    (title_key("Escape"), "Escape on the title menu"),
    (in_game(lambda game: game.key("q")), "q in a game"),
    (close_on_title, "the close request on the title menu"),
    (in_game(lambda game: game.close_request()), "the close request in a game"),
]


# Preloaded into the game: once the file named by LATE_EVENT_ARMED exists, every window destroyed
# is sent an event right after, and the server's answer, a BadWindow, is waited for, as SDL's late
# wake-up event comes back on a busy machine. The test arms it once the game is up: SDL makes
# and drops windows while it starts, and an X error then is a real failure.
LATE_EVENT_SOURCE = r"""
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int XDestroyWindow(Display* d, Window w) {
  int result = ((int (*)(Display*, Window))dlsym(RTLD_NEXT, "XDestroyWindow"))(d, w);
  const char* armed = getenv("LATE_EVENT_ARMED");
  if (armed && access(armed, F_OK) == 0) {
    XEvent late;
    memset(&late, 0, sizeof late);
    late.xclient.type = ClientMessage;
    late.xclient.window = w;
    late.xclient.format = 8;
    XSendEvent(d, w, False, NoEventMask, &late);
    XSync(d, False);
  }
  return result;
}
"""


def build_late_event_library(directory):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        raise CheckFailed("no C compiler to build the preloaded library with")
    source, library = Path(directory) / "late_event.c", Path(directory) / "late_event.so"
    source.write_text(LATE_EVENT_SOURCE)
    subprocess.run([compiler, "-shared", "-fPIC", "-o", str(library), str(source), "-ldl"], check=True,
                   capture_output=True)
    return library


def preloading(library, armed):
    """The environment for a game with the library preloaded (a sanitizer build's runtime would
    otherwise insist on coming first)."""
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return {"LD_PRELOAD": str(library), "LATE_EVENT_ARMED": str(armed), "ASAN_OPTIONS": asan}


def start_preloaded(session, library, armed, workdir=None):
    """Starts the game with the library preloaded; the harness takes its environment from ours."""
    saved = dict(os.environ)
    os.environ.update(preloading(library, armed))
    try:
        return session.start_game(workdir or session.workdir())
    finally:
        os.environ.clear()
        os.environ.update(saved)


def check_x_error_while_the_window_closes(session):
    with tempfile.TemporaryDirectory(prefix="velkaran-late-event-") as scratch:
        library = build_late_event_library(scratch)
        armed = Path(scratch) / "armed"
        for leave, what in WAYS:
            armed.unlink(missing_ok=True)
            game = start_preloaded(session, library, armed)
            game.wait_window()
            game.wait_screen(screen.title_shown, "the title menu")
            armed.touch()
            expected_stdout = leave(game)
            status = game.wait_exit()
            lines = game.stderr().splitlines()
            expect(status == 0 and game.stdout() == expected_stdout,
                   f"{what}, with a BadWindow for the closing window: status 0 (got {status}, stdout "
                   f"{game.stdout()!r}, stderr {game.stderr()[-500:]!r})")
            expect(len(lines) == 1 and lines[0].startswith(OWN_NOTE), f"and one note on stderr ({lines})")

        # Armed from the start, the error comes while SDL sets the window up: nothing excuses it
        # then, and Xlib's own handler reports it and ends the program as it always did. Only
        # the gpu path destroys a window while it starts (SDL's OpenGL probe), so it is asked for.
        armed.touch()
        workdir = session.workdir()
        (workdir / "settings.json").write_text('{"renderer": "gpu"}\n')
        game = start_preloaded(session, library, armed, workdir)
        status = game.wait_exit()
        expect(status == 1 and "X Error of failed request:  BadWindow" in game.stderr(),
               f"a BadWindow while the window opens still ends the game through Xlib's handler (status {status}, "
               f"stderr {game.stderr()[:80]!r})")


def check_ending_signals_save(session):
    # The game sleeps between inputs; a signal that ends it must wake that sleep and save, on
    # both drawing paths, in a game and on the title menu.
    cases = [(sig, "software") for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT,
                                           signal.SIGUSR1)]
    cases.append((signal.SIGTERM, "gpu"))
    for sig, renderer in cases:
        for in_a_game in (True, False):
            workdir = session.workdir()
            (workdir / "settings.json").write_text(f'{{"renderer": "{renderer}"}}\n')
            game = session.start_game(workdir)
            game.wait_window()
            game.wait_screen(screen.title_shown, "the title menu")
            if in_a_game:
                game.key("n")
                screen.wait_map(game)
            game.process.send_signal(sig)
            status = game.wait_exit()
            what = f"{sig.name} {'in a game' if in_a_game else 'on the title menu'} ({renderer})"
            expected = "Game saved.\n" if in_a_game else ""
            expect(status == 0 and game.stdout() == expected and not game.stderr(),
                   f"{what}: status 0 and {expected!r} (got {status}, {game.stdout()!r}, {game.stderr()[-300:]!r})")
            expect((workdir / SAVE_FILENAME).exists() == in_a_game, f"{what}: a save only for the game")


def busy_processes():
    """One process spinning on each processor, so that the game and the X server fight for time."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"], stdin=subprocess.DEVNULL)
            for _ in range(os.cpu_count() or 2)]


def make_check(exits):
    def check_exits_with_busy_processor(session):
        workdir = session.workdir()
        screen.park_pointer(session)
        failures, notes = [], 0
        started = time.monotonic()
        spinners = busy_processes()
        try:
            for number in range(exits):
                leave, what = WAYS[number % len(WAYS)]
                game = session.start_game(workdir)
                game.wait_window()
                expected_stdout = leave(game)
                status = game.wait_exit()
                # A new game gives up the one saved before it, and says where its score and story are.
                lines = [line for line in game.stderr().splitlines() if not line.startswith(GIVEN_UP)]
                notes += sum(1 for line in lines if line.startswith(OWN_NOTE))
                # Nobody sends the closing window anything here: even the game's own note about
                # an X error would mean the window's drawing path raced its own close.
                if status != 0 or lines or game.stdout() != expected_stdout:
                    failures.append(f"exit {number + 1} ({what}): status {status}, stdout {game.stdout()!r}, "
                                    f"stderr {lines[:3]}")
                game.cleanup()
        finally:
            for spinner in spinners:
                spinner.kill()
                spinner.wait()
        print(f"  {exits} exits in {time.monotonic() - started:.0f} s, {notes} ignored BadWindow notes", flush=True)
        expect(not failures, f"all {exits} exits ended with status 0 and nothing on stderr but the given-up game's lines "
                             f"({len(failures)} did not: {failures[:5]})")
        # Each new game gave up the one saved before it, which left its story and score.
        left = [name for name in savefile.beside_save(workdir)
                if not re.fullmatch(r"velkaran-\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.txt", name)]
        expect(left == sorted(["res", SAVE_FILENAME, "scores.txt"]),
               f"only the save, the stories and the scores were left beside res/ ({left})")
    return check_exits_with_busy_processor


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    # VELKARAN_EXITS: fewer exits where each start is slow (the sanitizers' build).
    parser.add_argument("--exits", type=int, default=int(os.environ.get("VELKARAN_EXITS", "200")))
    own, rest = parser.parse_known_args()
    harness.main([check_x_error_while_the_window_closes, check_ending_signals_save, make_check(own.exits)], rest)
