"""Long games for the corpus: games of the headless soak player (velkaran_soak --plain, keys a
terminal can type and a chosen seed) typed key for key into the real game, in the window under
Xvfb and in a pseudo-terminal. Where the soak game saved ('q') the program ends and is started
again to continue with 'c'; where it died, Escape leaves. The real game's recording must pass
--verify with the soak game's turns.

    VELKARAN_SOAK=build/tests/soak/velkaran_soak VELKARAN_CORPUS=DIR \\
        python3 tests/recordings/soak_games.py --game build/velkaran --font res/font.png

Run by tests/recordings/make_corpus.py, which keeps the recordings under the names of GAMES."""

import fcntl
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import termios
import time
from pathlib import Path

E2E = Path(__file__).resolve().parent.parent / "e2e"
sys.path.insert(0, str(E2E))
import terminal  # noqa: E402  (first: it may start these games again under the Python that has pyte)
import harness  # noqa: E402
from harness import expect, wait_until  # noqa: E402
from terminal import Games  # noqa: E402

# (file name, front end, soak arguments, which game of that soak run). The soak is deterministic
# by its arguments, so the same arguments give the same games' keys.
GAMES = [
    ("window-descends-levels-uses-every-item.rec", "window",
     ["--seed", "30", "--events", "6000", "--plain", "--save-every", "400"], 6),
    ("terminal-descends-levels-dies.rec", "terminal",
     ["--seed", "52", "--events", "6000", "--plain", "--save-every", "400"], 2),
]

# The soak's recordings name each key as the game does ("h", "Keypad 5", "Up"), with its modifiers.
SHIFT = 1
WINDOW_NAMES = {"Escape": "Escape", "Return": "Return", ".": "period", "/": "slash", "Right": "Right",
                "Left": "Left", "Down": "Down", "Up": "Up", "Keypad 0": "KP_Insert"}
# The keypad's digits as X sends them with Num Lock off: the game gets the keypad's keys with no
# modifier (xdotool would press Num Lock for KP_1 and the like, and the game would see it).
KEYPAD_NAMES = ["KP_End", "KP_Down", "KP_Next", "KP_Left", "KP_Begin", "KP_Right", "KP_Home", "KP_Up", "KP_Prior"]
# The arrows as xterm sends them in the keypad's application mode, which the game turns on.
TERMINAL_BYTES = {"Escape": "\x1b", "Return": "\r", ".": ".", "/": "/", "Right": "\x1bOC", "Left": "\x1bOD",
                  "Down": "\x1bOB", "Up": "\x1bOA", "Keypad 0": "0"}
# A game that ended is followed by a blank line and its story.
VERIFIED = re.compile(r"turns: ([0-9]+)\nstate: 0x[0-9a-f]{16}\n(?:\n.*)?", re.DOTALL)


def soak_game(game, soak, args, number, folder):
    """The keys of game `number` of the soak run with `args`, one list per program run, its seed
    and the turns --verify gives for it."""
    subprocess.run([soak, *args, "--keep-recordings", str(folder)], check=True, capture_output=True)
    path = Path(folder) / f"soak-{args[args.index('--seed') + 1]}-plain-game{number}.rec"
    runs, seed = [], None
    for line in path.read_text().splitlines():
        item = json.loads(line)
        if isinstance(item, dict) and "start" in item:
            runs.append([])
            seed = seed or item["start"]["seed"]
            expect(item["start"]["fixed"], f"{path.name}: its seed was chosen")
        elif isinstance(item, list):
            if item[0] != "k":
                raise harness.CheckFailed(f"{path.name}: a plain game holds only keys ({item})")
            runs[-1].append((item[1], item[2]))
    return runs, seed, verified_turns(game, path)


def verified_turns(game, path):
    result = subprocess.run([game, "--verify", str(path)], capture_output=True, text=True, timeout=300)
    match = VERIFIED.fullmatch(result.stdout)
    expect(result.returncode == 0 and match, f"--verify {path.name}: status {result.returncode}, "
                                             f"{result.stdout!r} {result.stderr.strip()!r}")
    return int(match.group(1))


def keypad_digit(name):
    """1 to 9 for the keypad's digits other than 0, else None."""
    if name.startswith("Keypad ") and name[-1] in "123456789":
        return int(name[-1])
    return None


def window_key(name, mod):
    if name == "." and mod == SHIFT:
        return "shift+period"
    if mod != 0:
        raise harness.CheckFailed(f"not a plain key: {name} {mod}")
    if len(name) == 1 and "a" <= name <= "z":
        return name
    if keypad_digit(name):
        return KEYPAD_NAMES[keypad_digit(name) - 1]
    return WINDOW_NAMES[name]


def terminal_key(name, mod):
    if name == "." and mod == SHIFT:
        return ">"
    if mod != 0:
        raise harness.CheckFailed(f"not a plain key: {name} {mod}")
    if len(name) == 1 and "a" <= name <= "z":
        return name
    if keypad_digit(name):
        return str(keypad_digit(name))
    return TERMINAL_BYTES[name]


def the_recording(workdir):
    found = sorted((Path(workdir) / "recordings").glob("*.rec"))
    expect(len(found) == 1, f"one recording in {workdir} ({found})")
    return found[0]


def snapshot(workdir):
    """With VELKARAN_DEBUG_RECORDING set, the recording so far is copied there after each run's keys."""
    if os.environ.get("VELKARAN_DEBUG_RECORDING"):
        time.sleep(3)
        for path in (Path(workdir) / "recordings").glob("*.rec"):
            Path(os.environ["VELKARAN_DEBUG_RECORDING"]).write_bytes(path.read_bytes())


def leave(game, press):
    """Ends the last run: a dead player's game ended with the soak's Escape; a game the soak left
    alive on a menu is closed with Escape, and saved with 'q'."""
    for key in ("esc", "esc", "q"):
        time.sleep(3)
        if game.process.poll() is not None:
            break
        press(key)
    return game.wait_exit()


def play_window(session, runs, seed):
    workdir = session.workdir()
    for number, keys in enumerate(runs):
        game = session.start_game(workdir, ("--seed", seed) if number == 0 else ())
        game.wait_window()
        time.sleep(1)
        names = ["n" if number == 0 else "c"] + [window_key(*key) for key in keys]
        for start in range(0, len(names), 200):
            game._xdotool("key", "--delay", "15", *names[start:start + 200])
        snapshot(workdir)
        if number < len(runs) - 1:
            status = game.wait_exit()  # the soak game saved with 'q' here
            expect(status == 0, f"run {number + 1}: 'q' exits 0 ({game.stderr()!r})")
        else:
            leave(game, lambda key: game.key({"q": "q", "esc": "Escape"}[key]))
    return the_recording(workdir)


def unread(game):
    """The bytes typed that the game has not read yet."""
    return struct.unpack("i", fcntl.ioctl(game.slave, termios.FIONREAD, b"\0\0\0\0"))[0]


def play_terminal(session, runs, seed):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        for number, keys in enumerate(runs):
            args = ("--terminal", "--seed", seed) if number == 0 else ("--terminal",)
            game = games.start(workdir, args=args)
            game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", "the title menu")
            game.type("n" if number == 0 else "c")
            for name, mod in keys:
                game.type(terminal_key(name, mod))
                if name == "Escape":
                    # A lone Escape is told from a key's sequence by the pause after it: the next
                    # key waits until the game has read the Escape, and its ESCDELAY has passed.
                    wait_until(lambda: unread(game) == 0, 60, "the game to read the Escape", interval=0.01)
                    time.sleep(0.1)
                else:
                    time.sleep(0.02)
            snapshot(workdir)
            if number < len(runs) - 1:
                status = game.wait_exit()
                expect(status == 0, f"run {number + 1}: 'q' exits 0 ({game.stderr()!r})")
            else:
                leave(game, lambda key: game.type({"q": "q", "esc": "\x1b"}[key]))
    return the_recording(workdir)


def check_soak_games(session):
    corpus = os.environ.get("VELKARAN_CORPUS")
    only = os.environ.get("VELKARAN_FRONT_ENDS", "window terminal").split()
    for name, front_end, args, number in (game for game in GAMES if game[1] in only):
        with tempfile.TemporaryDirectory(prefix="velkaran-soak-games-") as folder:
            runs, seed, soak_turns = soak_game(session.game, os.environ["VELKARAN_SOAK"], args, number, folder)
        began = time.monotonic()
        play = play_window if front_end == "window" else play_terminal
        path = play(session, runs, seed)
        turns = verified_turns(session.game, path)
        expect(turns == soak_turns, f"{name}: the {front_end}'s game replays {turns} turns, as the soak game's "
                                    f"{soak_turns} ({sum(map(len, runs))} keys in {len(runs)} runs, "
                                    f"{time.monotonic() - began:.0f} s)")
        if corpus:
            (Path(corpus) / name).write_bytes(path.read_bytes())


if __name__ == "__main__":
    harness.main([check_soak_games])
