"""Seeking in a replay, in the terminal (80 x 24, whose bottom rows show whole) and the window:
--turn N shows the very screen that stepping to turn N shows, a step back and one on return to
the same screen, the floor jumps land on the first turn of each floor, and the bar at the bottom
has its marks where the recorded game's floors begin and its character levels up. Uses the
committed recordings of a game that goes down five floors."""

import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games  # noqa: E402

RECORDINGS = Path(__file__).resolve().parent.parent / "recordings"
TERMINAL_RECORDING = RECORDINGS / "terminal-descends-levels-dies.rec"
WINDOW_RECORDING = RECORDINGS / "window-descends-levels-uses-every-item.rec"
# Console rows: the bar between the map and the panel, "Dungeon level" and the status lines.
BAR_ROW, LEVEL_ROW, STATUS_ROW = 43, 47, 48
# In 80 x 24 the console's last seven rows are the terminal's last seven.
TERMINAL_ROW = {BAR_ROW: 17, LEVEL_ROW: 21, STATUS_ROW: 22}
LOG_ROWS = range(19, 24)
TURN = re.compile(r"turn ([0-9]+)")


def story_of(session, path):
    """The turns played, the deepest floor and the last level, from --verify's story."""
    out = subprocess.run([session.game, "--verify", str(path)], capture_output=True, text=True, timeout=60).stdout
    number = lambda name: int(re.search(name + r":\s+([0-9]+)", out).group(1))  # noqa: E731
    return number("turns"), number("Deepest floor"), number("Level")


# ---- the terminal ----------------------------------------------------------------------------

def status(game):
    row = TERMINAL_ROW[STATUS_ROW]
    return game.text(61, row, 19).rstrip(), game.text(61, row + 1, 19).rstrip()


def cells(game):
    """Every cell as it looks: a blank's foreground unseen, and the terminal's default background
    black (ncurses leaves a blank that never changed as the terminal cleared it)."""
    def looks(cell):
        bg = "000000" if cell.bg == "default" else cell.bg
        return (cell.data, None if cell.data == " " else cell.fg, bg)
    with game._lock:
        buffer = game.screen.buffer
        return [looks(buffer[y][x]) for y in range(24) for x in range(80)]


def cursor(game):
    """The bar's highlighted cell: where the replay is."""
    with game._lock:
        line = game.screen.buffer[TERMINAL_ROW[BAR_ROW]]
        shown = [x for x in range(80) if line[x].bg not in ("default", "000000")
                 and line[x].bg == terminal.shown_256((255, 255, 255))]
    return shown[0] if len(shown) == 1 else None


def paused_at(game, turn):
    """Waits for the replay to rest at `turn`, drawn whole; returns the screen."""
    game.wait_for(lambda: status(game) == ("Replay: paused", f"turn {turn}"), f"the replay paused at turn {turn}")
    return terminal_settled(game)


def terminal_settled(game):
    last = [None]

    def same():
        now = cells(game)
        if now == last[0]:
            return now
        last[0] = now
        return None
    return harness.wait_until(same, 30, "the terminal to settle", interval=0.1)


def turn_of(game):
    return int(TURN.match(status(game)[1]).group(1))


def step(game, key, turn):
    game.type(key)
    return paused_at(game, turn)


def start(games, workdir, turn):
    return games.start(workdir, args=("--terminal", "--replay", str(TERMINAL_RECORDING), "--turn", str(turn)),
                       rows=24)


def check_terminal_turn_steps_and_floors(session):
    turns, floors, level = story_of(session, TERMINAL_RECORDING)
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        opened = start(games, workdir, 300)
        at_300 = paused_at(opened, 300)
        opened.type("q")
        expect(opened.wait_exit() == 0, "q stops the replay opened at turn 300")

        game = start(games, workdir, 296)
        paused_at(game, 296)
        for turn in range(297, 301):
            shown = step(game, ".", turn)
        differing = [(i % 80, i // 80, a, b) for i, (a, b) in enumerate(zip(shown, at_300)) if a != b]
        expect(not differing, f"stepping from turn 296 to 300 shows what --turn 300 shows, every cell "
                              f"(differing: {differing[:6]})")
        step(game, ",", 299)
        expect(step(game, ".", 300) == at_300, "a step back and one on show turn 300 again, every cell")

        step(game, "\x1b[H", 0)  # Home
        for floor in range(2, floors + 1):
            before = turn_of(game)
            game.type("]")
            game.wait_for(lambda: turn_of(game) != before and status(game)[0] == "Replay: paused", "the next floor")
            terminal_settled(game)
            first = turn_of(game)
            expect(game.text(0, TERMINAL_ROW[LEVEL_ROW], 16) == f"Dungeon level: {floor}",
                   f"] goes to floor {floor}, at turn {first}")
            x = cursor(game)
            expect(x is not None and game.cell(x, TERMINAL_ROW[BAR_ROW]).data == ">",
                   f"the bar's cursor is on a floor's mark there (cell {x})")
            step(game, ",", first - 1)
            expect(game.text(0, TERMINAL_ROW[LEVEL_ROW], 16) == f"Dungeon level: {floor - 1}",
                   f"turn {first} is the first of floor {floor}: the turn before is on floor {floor - 1}")
            step(game, ".", first)
        bar = game.row(TERMINAL_ROW[BAR_ROW])
        # Two level ups may share a cell, or a level up a floor's cell (where the floor shows).
        expect(bar.count(">") == floors - 1 and 1 <= bar.count("+") <= level - 1 and bar.count("%") == 1,
               f"the bar has a mark for each floor after the first ({floors - 1}), level ups (of {level - 1}) "
               f"and the death: {bar!r}")
        check_level_up_marks(game, bar, turns)
        game.type("q")
        expect(game.wait_exit() == 0, "q stops the replay")


def check_level_up_marks(game, bar, turns):
    """At each '+', the replay reaches the turn where the log first says the character advances."""
    for x in [x for x, c in enumerate(bar) if c == "+"]:
        start_turn = max(x * turns // 79 - 6, 0)
        game.type("g" + str(start_turn) + "\r")
        paused_at(game, start_turn)
        advanced_at = None
        was_clear = False  # a message already in the log when the scan starts is not this one
        while cursor(game) is not None and cursor(game) <= x:
            logged = any("You advance to level" in game.row(y) for y in LOG_ROWS)
            if logged and advanced_at is None and was_clear:
                advanced_at = cursor(game)
            was_clear = not logged
            step(game, ".", turn_of(game) + 1)
            if advanced_at is not None:
                break
        expect(advanced_at == x, f"the level up marked in cell {x} happens there (the log says so in cell "
                                 f"{advanced_at})")


# ---- the window ------------------------------------------------------------------------------

def window_status(font, shot):
    return font.read(shot, 61, STATUS_ROW, 19).rstrip(), font.read(shot, 61, STATUS_ROW + 1, 19).rstrip()


def window_paused_at(game, font, turn):
    game.wait_screen(lambda shot: window_status(font, shot) == ("Replay: paused", f"turn {turn}"),
                     f"the replay paused at turn {turn}")
    return settled_window(game)


def settled_window(game):
    last = [None]

    def same():
        now = game.screenshot()
        if last[0] is not None and now.raw == last[0].raw:
            return now
        last[0] = now
        return None
    return harness.wait_until(same, 30, "the window to settle", interval=0.2)


def check_window_turn_steps_and_floors(session):
    font = __import__("screen").Font(session.font)
    workdir = session.workdir()
    opened = session.start_game(workdir, ("--replay", str(WINDOW_RECORDING), "--turn", "200"))
    opened.wait_window()
    at_200 = window_paused_at(opened, font, 200)
    opened.key("End")
    opened.wait_screen(lambda shot: window_status(font, shot)[0] == "Replay: ended", "the end")
    end = settled_window(opened)
    floors = int(font.read(end, 15, LEVEL_ROW, 2))
    bar = font.row(end, BAR_ROW)
    expect(bar.count(">") == floors - 1 and "+" in bar and bar.endswith("|"),
           f"the window's bar has a mark for each floor after the first ({floors - 1}), level ups, and its "
           f"cursor at the end: {bar!r}")
    opened.key("q")
    expect(opened.wait_exit() == 0, "q stops the replay opened at turn 200")

    game = session.start_game(workdir, ("--replay", str(WINDOW_RECORDING), "--turn", "197"))
    game.wait_window()
    window_paused_at(game, font, 197)
    for turn in (198, 199, 200):
        game.key("period")
        shown = window_paused_at(game, font, turn)
    expect(shown.raw == at_200.raw, "stepping from turn 197 to 200 shows what --turn 200 shows, "
                                                "pixel for pixel")
    game.key("comma")
    window_paused_at(game, font, 199)
    game.key("Right")
    expect(window_paused_at(game, font, 200).raw == at_200.raw,
           "a step back and one on show turn 200 again, pixel for pixel")
    floor = int(font.read(at_200, 15, LEVEL_ROW, 2))
    game.key("bracketright")
    game.wait_screen(lambda shot: font.read(shot, 0, LEVEL_ROW, 17).rstrip() == f"Dungeon level: {floor + 1}",
                     f"floor {floor + 1}")
    first = int(TURN.match(window_status(font, settled_window(game))[1]).group(1))
    game.key("Left")
    window_paused_at(game, font, first - 1)
    expect(font.read(game.screenshot(), 0, LEVEL_ROW, 17).rstrip() == f"Dungeon level: {floor}",
           f"] went to turn {first}, the first of floor {floor + 1}: the turn before is on floor {floor}")
    game.key("q")
    expect(game.wait_exit() == 0, "q stops the replay")


if __name__ == "__main__":
    harness.main([check_terminal_turn_steps_and_floors, check_window_turn_steps_and_floors])
