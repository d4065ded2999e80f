"""The options screen in the real game, in the window and in the terminal: it opens from the
title menu (o) and from a game (Shift+o); each option changed shows at once (the palette
recolours the game behind the panel, the window takes its new scale and drawing path, the keys
change), is written to settings.json, and holds at the next start; a settings.json the game
cannot write is told once in a popup and on stderr, and the game plays on. F1 on the title menu
lists the title's keys."""

import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import screen  # noqa: E402
import x11  # noqa: E402
from harness import TILE_HEIGHT, TILE_WIDTH, expect, wait_until  # noqa: E402
from terminal import Games  # noqa: E402
from test_window import ConsoleView, window_geometry  # noqa: E402

SCREEN_SIZE = (1700, 1700)  # the window fits at scale 1 and 2
MENU_TITLE = (255, 255, 63)
LIT_FLOOR = (200, 180, 50)
HC_LIT_FLOOR = (56, 48, 16)  # the high-contrast palette's lit floor
TITLE_ROW = 21
BAR_ROW = 45
PANEL_LEFT, PANEL_RIGHT, PANEL_TOP = 15, 65, 3  # the options' panel: columns 15-64 from row 3
OPTION_ROWS = 5  # the first option's row
UNKEPT = "not kept for the next start"
SEED = ("--seed", "7")


def settings_in(workdir):
    return json.loads((workdir / "settings.json").read_text())


def lit_floor_outside_panel(is_lit, panel_bottom):
    """The map's lit floor tiles that the options' panel leaves in view."""
    return [(x, y) for y in range(screen.MAP_ROWS) for x in range(screen.COLUMNS)
            if not (PANEL_LEFT <= x < PANEL_RIGHT and PANEL_TOP <= y < panel_bottom) and is_lit(x, y)]


# --- the window --------------------------------------------------------------------------

def screenshot(game, scale):
    """The console as the window shows it at `scale`; nothing while the window changes size."""
    try:
        image = game.screenshot()
        return image if scale == 1 else ConsoleView(image, scale)
    except (x11.XError, harness.CheckFailed):
        return None


def wait_rows(game, font, rows, text, what, scale=1):
    """Waits until one of the rows shows `text`; returns that view of the console."""
    def shown():
        view = screenshot(game, scale)
        return view if view and any(text in font.row(view, row) for row in rows) else None
    return wait_until(shown, harness.STARTUP_TIMEOUT, what, interval=0.1)


def wait_row(game, font, row, text, what, scale=1):
    return wait_rows(game, font, [row], text, what, scale)


def wait_title(game, font, scale=1):
    return wait_row(game, font, TITLE_ROW, "Velkaran", "the title menu", scale)


def size_is(session, game, size):
    return wait_until(lambda: window_geometry(session, game.window)[2:] == size, harness.STARTUP_TIMEOUT,
                      f"the window to be {size[0]} x {size[1]}")


def check_window_options_take_effect_at_once_and_are_kept(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    (workdir / "settings.json").write_text('{"scale": 1}\n')
    game = session.start_game(workdir, SEED)
    game.wait_window()
    screen.park_pointer(session)
    wait_title(game, font)

    game.key("F1")
    image = wait_row(game, font, 2, "Keys", "the title's keys (F1)")
    rows = [font.row(image, y) for y in range(3, 9)]
    expect(any("title: options" in row and row.split()[-2:] == ["o", "│"] for row in rows),
           f"F1 on the title lists its keys, the options' o among them ({rows})")
    game.key("space")
    wait_title(game, font)
    game.key("o")
    wait_row(game, font, PANEL_TOP, "Options", "the options over the title menu (o)")
    game.key("Escape")
    wait_title(game, font)

    game.key("n")
    image = screen.wait_map(game)
    panel_bottom = OPTION_ROWS + 5 + 4
    lit = lit_floor_outside_panel(lambda x, y: screen.background(image, x, y) == LIT_FLOOR, panel_bottom)
    expect(lit, "the seed's first room shows lit floor beside where the options' panel goes")
    game.key("shift+o")
    wait_row(game, font, OPTION_ROWS, "Palette", "the options over the game (Shift+o)")

    game.key("Right")
    image = wait_row(game, font, OPTION_ROWS, "< high-contrast >", "the palette high-contrast")
    expect(all(screen.background(image, x, y) == HC_LIT_FLOOR for x, y in lit),
           "the game behind the options is drawn in high contrast at once")
    game.key("Down", "Right")
    wait_row(game, font, OPTION_ROWS + 1, "< 100 ms a step >", "the walk pace 100 ms")
    game.key("Down", "Down", "Right")
    # The window is made again for the gpu path: a new window, shown and given the keys.
    wait_until(lambda: game.find_windows() not in ([], [game.window]), harness.STARTUP_TIMEOUT, "a new window")
    game.wait_window()
    wait_row(game, font, OPTION_ROWS + 3, "< gpu >", "the window drawn with gpu")
    game.key("Down", "Right")
    wait_row(game, font, OPTION_ROWS + 4, "< left-hand >", "the left-hand keys")
    game.key("Up", "Up", "Right")
    size_is(session, game, (1600, 1600))
    wait_row(game, font, OPTION_ROWS + 2, "< 2 x >", "the window at scale 2", scale=2)
    expect(settings_in(workdir) == {"scale": 2, "palette": "high-contrast", "walk pace": 100, "renderer": "gpu",
                                    "key preset": "left-hand"},
           f"settings.json keeps each choice ({settings_in(workdir)})")
    game.key("Escape")
    wait_row(game, font, BAR_ROW, "HP: 30/30", "the game after Escape", scale=2)
    expect("Options" not in font.row(screenshot(game, 2), PANEL_TOP), "Escape leaves the options")
    game.key("Escape")  # the left-hand keys save and quit on Escape
    expect(game.wait_exit() == 0, "Escape, a left-hand key now, saves and quits")
    expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")

    game = session.start_game(workdir, ())
    game.wait_window()
    size_is(session, game, (1600, 1600))
    wait_title(game, font, scale=2)
    game.key("o")
    image = wait_row(game, font, OPTION_ROWS, "< high-contrast >", "the options at the next start", scale=2)
    shown = [font.row(image, OPTION_ROWS + i) for i in range(5)]
    for row, text in enumerate(("< high-contrast >", "< 100 ms a step >", "< 2 x >", "< gpu >", "< left-hand >")):
        expect(text in shown[row], f"the next start keeps {text} ({shown[row]!r})")
    game.key("Escape", "q")
    expect(game.wait_exit() == 0, "q on the title quits")
    expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")


def check_window_unwritable_settings_are_told_once(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    (workdir / "settings.json").mkdir()  # nothing can be written in a directory's place
    game = session.start_game(workdir, SEED)  # at scale 2, the largest that fits, with no settings to say otherwise
    game.wait_window()
    screen.park_pointer(session)
    wait_rows(game, font, range(24, 34), "settings.json: not a regular file",
              "the popup over the title about settings.json", scale=2)
    game.key("space")
    wait_title(game, font, scale=2)
    game.key("o", "Right")
    wait_rows(game, font, range(24, 28), UNKEPT, "the popup saying the choice is not kept", scale=2)
    game.key("space")
    wait_row(game, font, OPTION_ROWS, "< high-contrast >", "the options again, the choice in force", scale=2)
    game.key("Right", "Escape", "n")
    wait_row(game, font, BAR_ROW, "HP: 30/30", "the game plays on", scale=2)
    game.key("q")
    expect(game.wait_exit() == 0, "the game played on and saved")
    expect(game.stderr().count("the settings are not kept") == 1,
           f"one line on stderr says the settings are not kept ({game.stderr()!r})")


# --- the terminal ------------------------------------------------------------------------

def terminal_title(game):
    """Waits for the title menu alone, which shows beneath the options' panel too."""
    game.wait_for(lambda: game.text(36, TITLE_ROW, 8) == "Velkaran" and "Options" not in game.row(PANEL_TOP)
                  and "Keys" not in game.row(2), "the title menu")


def check_terminal_options_take_effect_at_once_and_are_kept(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = games.start(workdir, args=("--terminal", *SEED))
        terminal_title(game)
        game.type("\x1bOP")  # F1, as xterm sends it
        game.wait_for(lambda: any("title: options" in game.row(y) for y in range(3, 9)), "the title's keys (F1)")
        game.type(" ")
        terminal_title(game)
        game.type("n")
        game.wait_for(lambda: game.text(1, BAR_ROW, 9) == "HP: 30/30", "the map")
        panel_bottom = OPTION_ROWS + 3 + 4
        lit = lit_floor_outside_panel(lambda x, y: game.cell(x, y).bg == terminal.shown_256(LIT_FLOOR), panel_bottom)
        expect(lit, "the seed's first room shows lit floor beside where the options' panel goes")
        game.type("O")
        game.wait_for(lambda: "Palette" in game.row(OPTION_ROWS), "the options over the game (Shift+o)")
        game.type("\x1b[C")
        game.wait_for(lambda: "< high-contrast >" in game.row(OPTION_ROWS), "the palette high-contrast")
        game.wait_for(lambda: all(game.cell(x, y).bg == terminal.shown_256(HC_LIT_FLOOR) for x, y in lit),
                      "the game behind the options drawn in high contrast at once")
        rows = [game.row(OPTION_ROWS + i) for i in range(4)]
        expect("Keys" in rows[2] and "scale" not in " ".join(rows) and "Drawing" not in " ".join(rows),
               f"a terminal has no window options ({rows})")
        game.keys("\x1b[B", "\x1b[D")
        game.wait_for(lambda: "< 25 ms a step >" in game.row(OPTION_ROWS + 1), "the walk pace 25 ms")
        game.keys("\x1b[B", "\x1b[C")
        game.wait_for(lambda: "< left-hand >" in game.row(OPTION_ROWS + 2), "the left-hand keys")
        expect(settings_in(workdir) == {"palette": "high-contrast", "walk pace": 25, "key preset": "left-hand"},
               f"settings.json keeps each choice ({settings_in(workdir)})")
        game.type("\x1b")
        game.wait_for(lambda: "Options" not in game.row(PANEL_TOP), "the game after Escape")
        time.sleep(0.3)
        game.type("\x1b")  # the left-hand keys save and quit on Escape
        expect(game.wait_exit() == 0, "Escape, a left-hand key now, saves and quits")
        expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")

        game = games.start(workdir, args=("--terminal",))
        terminal_title(game)
        game.type("o")
        game.wait_for(lambda: "Palette" in game.row(OPTION_ROWS), "the options from the title (o)")
        for row, text in enumerate(("< high-contrast >", "< 25 ms a step >", "< left-hand >")):
            shown = game.row(OPTION_ROWS + row)
            expect(text in shown, f"the next start keeps {text} ({shown!r})")
        game.type("\x1b")
        terminal_title(game)
        game.type("q")
        expect(game.wait_exit() == 0, "q on the title quits")


def check_terminal_unwritable_settings_are_told_once(session):
    workdir = session.workdir(with_font=False)
    (workdir / "settings.json").mkdir()
    with Games(session) as games:
        game = games.start(workdir, args=("--terminal",))
        game.wait_for(lambda: any("settings.json: not a regular file" in game.row(y) for y in range(24, 34)),
                      "the popup over the title about settings.json")
        game.type(" ")
        terminal_title(game)
        game.keys("o", "\x1b[C")
        game.wait_for(lambda: any(UNKEPT in game.row(y) for y in range(24, 28)), "the popup saying it is not kept")
        game.type(" ")
        game.wait_for(lambda: "< high-contrast >" in game.row(OPTION_ROWS), "the options again, the choice in force")
        game.keys("\x1b[C", "\x1b")
        terminal_title(game)
        game.type("n")
        game.wait_for(lambda: game.text(1, BAR_ROW, 9) == "HP: 30/30", "the game plays on")
        game.type("q")
        expect(game.wait_exit() == 0, "q saves and quits")
        expect(game.stderr().count("the settings are not kept") == 1,
               f"one line on stderr says the settings are not kept ({game.stderr()!r})")


if __name__ == "__main__":
    harness.main([check_window_options_take_effect_at_once_and_are_kept, check_window_unwritable_settings_are_told_once,
                  check_terminal_options_take_effect_at_once_and_are_kept,
                  check_terminal_unwritable_settings_are_told_once], screen=SCREEN_SIZE)
