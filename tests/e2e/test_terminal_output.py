"""What the terminal shows and what it costs, read through pyte: the health bar's cells blank
where the window draws nothing, in every colour depth; a step in a long corridor sends about
what the cells it changes need, with no scrolling; and with 8 colours (TERM=linux, xterm) and
none (vt100), walls, floors, remembered and unexplored cells look different."""

import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games  # noqa: E402

TITLE_ROW = 21
BAR_ROW = 45
BAR_WIDTH = 20
DOWN = "\x1bOB"
# Sequences that move lines: the scrolling region, reverse index, insert and delete line, scroll.
LINE_MOVES = re.compile(rb"\x1b\[\d*;\d*r|\x1bM|\x1b\[\d*[LMST]")


def start(games, workdir, env=None):
    game = games.start(workdir, env=env)
    game.wait_for(lambda: "Velkaran" in game.row(TITLE_ROW), "the title menu")
    return game


def new_game_saved(games, workdir):
    game = start(games, workdir)
    game.type("n")
    game.wait_for(lambda: "HP: 30/30" in game.row(BAR_ROW), "a new game")
    game.type("q")
    expect(game.wait_exit() == 0, "a new game saved with 'q'")
    return savefile.read(savefile.path_in(workdir))


def continued(games, workdir, env=None):
    game = start(games, workdir, env)
    game.type("c")
    game.wait_for(lambda: "HP: 30/30" in game.row(BAR_ROW), "the saved game continued")
    return game


def check_bar_cells_are_blank(session):
    for term in ("xterm-256color", "vte-direct", "linux", "vt100"):
        with Games(session) as games:
            game = start(games, session.workdir(with_font=False), env={"TERM": term})
            game.type("n")
            game.wait_for(lambda: "HP: 30/30" in game.row(BAR_ROW), f"{term}: a new game")
            bar = game.text(0, BAR_ROW, BAR_WIDTH)
            expect(bar == " HP: 30/30" + " " * 10, f"{term}: the bar's cells beside its text are blank ({bar!r})")
            expect("\ufffd" not in game.screen_text(), f"{term}: no replacement character anywhere")
            game.type("q")
            game.wait_exit()


def settle(game, quiet=0.5):
    """Waits until the game has written nothing for `quiet` seconds: its frame is whole."""
    last = [len(game.written()), time.monotonic()]

    def quiet_now():
        size = len(game.written())
        if size != last[0]:
            last[:] = [size, time.monotonic()]
        return time.monotonic() - last[1] >= quiet
    harness.wait_until(quiet_now, terminal.TIMEOUT, "the frame written whole")


def screen_cells(game):
    with game._lock:
        return [[(cell.data, cell.fg, cell.bg, cell.bold, cell.reverse, cell.underscore)
                 for cell in (game.screen.buffer[y][x] for x in range(80))] for y in range(50)]


def check_a_step_in_a_corridor_sends_what_its_cells_need(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        document = new_game_saved(games, workdir)
        savefile.write(savefile.path_in(workdir), terminal.arrange_corridor(document, savefile))
        game = continued(games, workdir)
        x, y = terminal.CORRIDOR_START
        game.wait_for(lambda: game.find("@") == (x, y), "the player at the corridor's top")
        settle(game)
        worst = None
        for step in range(1, 25):
            before_cells = screen_cells(game)
            before_bytes = len(game.written())
            game.type(DOWN)
            game.wait_for(lambda: game.find("@") == (x, y + step), f"step {step} down the corridor")
            settle(game)
            sent = game.written()[before_bytes:]
            after_cells = screen_cells(game)
            changed = sum(before_cells[r][c] != after_cells[r][c] for r in range(50) for c in range(80))
            expect(not LINE_MOVES.search(sent), f"step {step}: no line moved or scrolled ({sent[:60]!r}...)")
            # A changed cell needs at most its position, two colours and its character: about 40
            # bytes in xterm's 256 colours. A little more for the frame's start and end.
            budget = 40 * changed + 64
            expect(len(sent) <= budget, f"step {step}: {len(sent)} bytes for {changed} changed cells "
                                        f"(at most {budget})")
            worst = max(worst or 0, len(sent) / max(changed, 1))
        print(f"  most bytes per changed cell over 24 steps: {worst:.1f}")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' saves")


def look(game, x, y):
    cell = game.cell(x, y)
    return cell.data, cell.fg, cell.bg, cell.bold, cell.reverse, cell.underscore


def check_few_colours_tell_the_floor_apart(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        document = new_game_saved(games, workdir)
        arranged = terminal.arrange_two_rooms(document, savefile)
    for term in ("linux", "xterm", "vt100"):
        savefile.write(savefile.path_in(workdir), arranged)
        with Games(session) as games:
            game = continued(games, workdir, env={"TERM": term})
            game.wait_for(lambda: game.find("@") == terminal.PLAYER, f"{term}: the player in the room")
            looks = {kind: look(game, *at) for kind, at in terminal.CELL_KINDS.items()}
            looks["player"] = look(game, *terminal.PLAYER)
            looks["health bar"] = look(game, 5, BAR_ROW)
            kinds = list(looks)
            for i, first in enumerate(kinds):
                for second in kinds[i + 1:]:
                    expect(looks[first] != looks[second],
                           f"{term}: the {first} and the {second} look different ({looks[first]}, {looks[second]})")
            bar = look(game, 12, BAR_ROW)
            expect(bar != looks["unexplored"], f"{term}: the bar's blank cells show ({bar})")
            game.type("q")
            expect(game.wait_exit() == 0, f"{term}: 'q' saves")


if __name__ == "__main__":
    harness.main([check_bar_cells_are_blank, check_a_step_in_a_corridor_sends_what_its_cells_need,
                  check_few_colours_tell_the_floor_apart])
