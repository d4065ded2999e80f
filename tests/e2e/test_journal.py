"""No game is lost to a kill: the real game in a terminal, killed with SIGKILL while it is
played (on the map, inside a screen, right after a continue, or while keys are still arriving),
continues with 'c' on the screen the player saw, the log's new line aside, twice over, and its
recording verifies."""

import random
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games  # noqa: E402

ROUNDS = 10
BROUGHT_BACK = "brought back"
MOVES = "hjklyubn"


def settled(game, what):
    """The screen once it has stopped changing: every key sent has been answered and drawn."""
    last, since = None, time.monotonic()
    deadline = since + 10
    while time.monotonic() < deadline:
        text = game.screen_text()
        if text != last:
            last, since = text, time.monotonic()
        elif time.monotonic() - since > 0.3:
            return text
        time.sleep(0.03)
    raise harness.CheckFailed(f"the screen never settled: {what}")


def without_log(text):
    """Every cell but the message log's (columns 21 to 60 of rows 45 to 49)."""
    rows = [row.ljust(80) for row in text.split("\n")]
    rows += [" " * 80] * (50 - len(rows))
    for y in range(45, 50):
        rows[y] = rows[y][:21] + " " * 40 + rows[y][61:]
    return "\n".join(row.rstrip() for row in rows)


def expect_same_screen(shown, seen, what):
    """The two screens equal but for the log; both shown when they are not."""
    same = without_log(shown) == without_log(seen)
    expect(same, f"{what}: the screen after 'c' is the one before the kill" +
           ("" if same else f"\n{shown}\n--- before the kill:\n{seen}"))


def some_keys(pick):
    """Moves mostly, and now and then a screen left open: the inventory, the look cursor, the
    history or the character sheet."""
    keys = "".join(pick.choice(MOVES) for _ in range(pick.randint(3, 12)))
    screen = pick.choice(["", "", "i", "/", "v", "c"])
    if screen == "/":
        screen += pick.choice(MOVES) * 2
    return keys + screen


def continue_game(games, workdir, what, played=True):
    """'c' on the title menu; the game must be brought back when the killed run played an input
    (a kill while keys arrive may come before the first)."""
    game = games.start(workdir)
    game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", f"{what}: the title menu")
    game.type("c")
    game.wait_for(lambda: game.text(36, 21, 8) != "Velkaran", f"{what}: the game continued")
    shown = settled(game, what)
    if played and "HP: " in shown:  # the history covers the log
        expect(BROUGHT_BACK in shown, f"{what}: the log says the game was brought back")
    return game, shown


def kill(game):
    game.process.send_signal(signal.SIGKILL)
    game.process.wait()


def check_killed_games_continue_where_the_player_was(session):
    pick = random.Random(35)
    started = time.monotonic()
    with Games(session) as games:
        for round_number in range(ROUNDS):
            workdir = session.workdir(with_font=False)
            # Half the rounds kill once the screen has settled (what the player saw is known);
            # the other half while keys are still arriving.
            exact = round_number % 2 == 0
            what = f"round {round_number} ({'settled' if exact else 'mid-keys'})"
            game = games.start(workdir)
            game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", f"{what}: the title menu")
            game.type("n")
            game.wait_for(lambda: game.text(1, 45, 9) == "HP: 30/30", f"{what}: a new game")
            game.type(some_keys(pick))
            seen = settled(game, what) if exact else None
            if not exact:
                time.sleep(pick.uniform(0, 0.05))
            kill(game)

            game, shown = continue_game(games, workdir, what, played=exact)
            if exact:
                expect_same_screen(shown, seen, what)
            # Killed again right after the continue, or once more keys were played.
            if pick.random() < 0.5:
                game.type(some_keys(pick))
            again = settled(game, what)
            kill(game)
            game, shown = continue_game(games, workdir, what + ", killed again")
            expect_same_screen(shown, again, what + ", killed again")
            game.type("\x1b\x1bq")  # out of a screen left open, then save and quit
            expect(game.wait_exit() == 0, f"{what}: the game saves and quits")

            recordings = sorted((Path(workdir) / "recordings").iterdir())
            expect(len(recordings) == 1, f"{what}: one recording ({len(recordings)})")
            verified = subprocess.run([session.game, "--verify", str(recordings[0])], cwd=workdir,
                                      capture_output=True, text=True, timeout=60)
            expect(verified.returncode == 0, f"{what}: the recording verifies ({verified.stderr!r})")
    print(f"  {ROUNDS} rounds in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    harness.main([check_killed_games_continue_where_the_player_was])
