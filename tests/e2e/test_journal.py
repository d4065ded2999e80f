"""No game is lost to a kill: the real game in a terminal, killed with SIGKILL while it is
played (on the map, inside a screen, right after a continue, or while keys are still arriving),
continues with 'c' on the screen the player saw, the log's new line aside, twice over, and its
recording verifies. The same in the window: killed in the middle of a walk, right after the
continue that brought the walk back, inside the inventory, and on the floor the stairs led to.

In the window the instant of each kill is known exactly: the game is stopped (SIGSTOP), its
window read, and then killed, so what it showed last is what the player saw."""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import screen  # noqa: E402
import test_explore as arranged  # noqa: E402  (its room, stairs under a corpse, corridor and kobold)
from harness import expect, wait_until  # noqa: E402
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


def verify_recordings(session, workdir, what):
    for recording in sorted((Path(workdir) / "recordings").iterdir()):
        verified = subprocess.run([session.game, "--verify", str(recording)], cwd=workdir, capture_output=True,
                                  text=True, timeout=60)
        expect(verified.returncode == 0, f"{what}: {recording.name} verifies ({verified.stderr!r})")


# --- the window -----------------------------------------------------------------------------------

# A walk's steps slow enough that the window can be read between two of them.
WALK_PACE_MS = 300
LOG_RECT = screen.tiles(screen.LOG_COLUMN, 45, 40, 5)


def stop_and_kill(game):
    """What the window shows at the instant of the kill: the game is stopped, its window read,
    then it is killed."""
    os.kill(game.process.pid, signal.SIGSTOP)
    try:
        return game.screenshot()
    finally:
        game.kill()


def differing_tiles(image, other):
    """The tiles whose pixels differ, for the failure's message."""
    stride = len(image.raw) // image.height
    tile_bytes = 4 * harness.TILE_WIDTH
    found = []
    for row in range(image.height // harness.TILE_HEIGHT):
        for column in range(image.width // harness.TILE_WIDTH):
            for y in range(row * harness.TILE_HEIGHT, (row + 1) * harness.TILE_HEIGHT):
                at = y * stride + column * tile_bytes
                if image.raw[at:at + tile_bytes] != other.raw[at:at + tile_bytes]:
                    found.append((column, row))
                    break
    return found


def expect_same_window(shown, seen, what):
    """The window after 'c' shows what it showed at the kill, but for the message log."""
    same = (shown.width, shown.height) == (seen.width, seen.height) and screen.same_outside(shown, seen, LOG_RECT)
    differing = [] if same else differing_tiles(shown, seen)
    expect(same, f"{what}: the window after 'c' is the one at the kill, the log aside" +
           ("" if same else f" (tiles that differ: {differing[:12]})"))


def log_text(image, font):
    return " ".join(" ".join(arranged.window_log(image, font)).split())


def continue_window(session, workdir, font, what):
    """'c' on the title menu; the first frame of the game it brings back, which must say so."""
    game, _ = screen.start(session, workdir, "c")
    shown = game.wait_screen(lambda image: not screen.title_shown(image), f"{what}: the game continued")
    expect(BROUGHT_BACK in log_text(shown, font), f"{what}: the log says the game was brought back "
           f"({log_text(shown, font)!r})")
    return game, shown


def window_settled(game, what):
    """Waits until the window has not changed for longer than a walk's step."""
    last, since = None, time.monotonic()

    def unchanged():
        nonlocal last, since
        image = game.screenshot()
        if last is None or image != last:
            last, since = image, time.monotonic()
        return time.monotonic() - since > 2 * WALK_PACE_MS / 1000
    wait_until(unchanged, 30, f"{what} to settle")


def walked_steps(game, font, steps, what):
    """Waits for the '@' to have taken `steps` steps, and returns at once after the last."""
    seen = [arranged.window_player(game, font)]

    def walked():
        at = arranged.window_player(game, font)
        if at and at != seen[-1]:
            seen.append(at)
        return len(seen) > steps
    wait_until(walked, 30, what, interval=0.01)


def arranged_game(session):
    """The arranged room, its save rewritten by the test as a hand would edit it: the game has
    never written it, and a kill after its continue must still be brought back."""
    workdir = arranged.arranged_workdir(session)
    (workdir / "settings.json").write_text(json.dumps({"walk pace": WALK_PACE_MS}))
    return workdir


def arranged_copy(session, workdir):
    """Another folder holding the arranged game as it was, recording included."""
    copy = session.workdir(with_font=False)
    shutil.copytree(workdir, copy, dirs_exist_ok=True)
    return copy


def check_killed_window_games_continue_where_the_player_was(session):
    started = time.monotonic()
    font = screen.Font(session.font)
    first = arranged_game(session)
    second = arranged_copy(session, first)

    # Explore walks east along the corridor: killed after its third step, and, brought back with
    # the walk going on, killed again before its next step.
    game, _ = screen.start(session, first, "c")
    screen.wait_map(game, "the arranged game")
    game.key("x")
    walked_steps(game, font, 3, "three steps of 'x'")
    seen = stop_and_kill(game)
    game, shown = continue_window(session, first, font, "killed mid-walk")
    expect_same_window(shown, seen, "killed mid-walk")
    seen = stop_and_kill(game)
    game, shown = continue_window(session, first, font, "killed right after the continue")
    expect_same_window(shown, seen, "killed right after the continue")

    # Once the walk brought back has stopped, 'x' again walks until the kobold comes into view,
    # and then the inventory is left open.
    window_settled(game, "the walk brought back")
    game.key("x")
    game.wait_screen(lambda image: "A kobold comes into view." in log_text(image, font), "the walk to end")
    game.key("i")
    game.wait_screen(lambda image: "┌" in (font.char_at(image, 0, 0), font.char_at(image, 40, 0)), "the inventory")
    seen = stop_and_kill(game)
    game, shown = continue_window(session, first, font, "killed in the inventory")
    expect_same_window(shown, seen, "killed in the inventory")
    game.key("Escape")
    screen.wait_map(game)
    game.key("q")
    expect(game.wait_exit() == 0, "the game brought back saves and quits")
    verify_recordings(session, first, "the explored game")

    # Travel to the stairs under the corpse and down: killed on the new floor.
    game, _ = screen.start(session, second, "c")
    screen.wait_map(game, "the arranged game")
    game.key("t")
    arranged.window_walk_to(game, font, arranged.STAIRS, "'t' to the stairs")
    game.key("shift+period")
    game.wait_screen(lambda image: font.read(image, 0, 47, 16) == "Dungeon level: 2", "the second floor")
    seen = stop_and_kill(game)
    game, shown = continue_window(session, second, font, "killed on the second floor")
    expect_same_window(shown, seen, "killed on the second floor")
    game.key("q")
    expect(game.wait_exit() == 0, "the game brought back on the second floor saves and quits")
    verify_recordings(session, second, "the game that went down")
    print(f"  the window's kills in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    harness.main([check_killed_games_continue_where_the_player_was,
                  check_killed_window_games_continue_where_the_player_was])
