"""The message history's search in the real game, in the window and in the terminal: '/' and
text typed on the history's bottom line (a character beyond ASCII among it), Return jumps to the
newest message holding it, caseless by Unicode folding ("straße" finds "Die Straße", "STRASSE"
too), the match is marked; 'n' and 'N' step to the older and newer match; "Not found." when
no message holds the text; Escape closes the history. The game's recording holds the text as the
search took it, and replays."""

import json
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games  # noqa: E402

SEARCH_MATCH = (255, 200, 0)
BAR_ROW = 45
TITLE_ROW = 21
# The history's inside ends on row 45 with the cursor's message; its bottom border, which holds
# the prompt line, is row 46. Messages start in column 4.
CURSOR_ROW = 45
PROMPT_ROW = 46
# Added to a new game's log, oldest first, after its welcome line.
MESSAGES = ["A kobold attacks you.", "Die Stra\u00dfe ist nass.", "You wait.", "The KOBOLD is dead!"]
# "Straße" in the cursor's row when that message is the cursor's.
STRASSE_COLUMNS = range(8, 14)


def expect_recorded_search(session, workdir, typed):
    """The characters the history took, in the order of the recordings' lines, are `typed`, and
    each recording replays."""
    recordings = sorted((workdir / "recordings").glob("*.rec"))
    taken = ""
    for path in recordings:
        for line in path.read_text(encoding="utf-8").splitlines():
            value = json.loads(line)
            if isinstance(value, list) and value[0] == "x":
                taken += value[1]
        verified = subprocess.run([session.game, "--verify", str(path)], capture_output=True, text=True, timeout=60)
        expect(verified.returncode == 0, f"{path.name} replays ({verified.stderr.strip()})")
    expect(taken == typed, f"the recording holds the text the search took ({taken!r})")


def add_messages(workdir):
    document = savefile.read(savefile.path_in(workdir))
    for text in MESSAGES:
        savefile.add_message(document, text, [255, 255, 255])
    savefile.write(savefile.path_in(workdir), document)


# --- the window ----------------------------------------------------------------------------

def check_window_search(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, _ = screen.start(session, workdir, "n")
    screen.wait_map(game)
    game.key("q")
    savefile.expect_game_saved(game, workdir, "'q' on a new game")
    add_messages(workdir)

    game, _ = screen.start(session, workdir, "c")
    screen.wait_map(game)
    game.key("v")
    game.wait_screen(lambda image: font.read(image, 4, CURSOR_ROW, 19) == "The KOBOLD is dead!", "the history")
    game.key("slash")
    game.type("stra\u00dfe")
    game.wait_screen(lambda image: "Search: stra" in font.row(image, PROMPT_ROW), "the text typed on the bottom line")
    game.key("Return")
    image = game.wait_screen(lambda image: font.read(image, 4, CURSOR_ROW, 8) == "Die Stra",
                             "Return to jump to the message holding it")
    marked = [x for x in range(4, 76) if screen.background(image, x, CURSOR_ROW) == SEARCH_MATCH]
    expect(marked == list(STRASSE_COLUMNS), f"'straße' finds 'Die Straße' and marks it alone ({marked})")

    game.key("slash")
    game.type("KOBOLD")
    game.key("Return")
    game.wait_screen(lambda image: font.read(image, 4, CURSOR_ROW, 19) == "The KOBOLD is dead!", "the newest kobold")
    game.key("n")
    image = game.wait_screen(lambda image: font.read(image, 4, CURSOR_ROW, 21) == "A kobold attacks you.",
                             "'n' to the older kobold")
    expect(screen.background(image, 6, CURSOR_ROW) == SEARCH_MATCH, "'n' goes to the older match, marked")
    game.key("shift+n")
    game.wait_screen(lambda image: font.read(image, 4, CURSOR_ROW, 19) == "The KOBOLD is dead!",
                     "'N' back to the newer kobold")

    game.key("slash")
    game.type("ogre")
    game.key("Return")
    game.wait_screen(lambda image: "Not found." in font.row(image, PROMPT_ROW), "'Not found.' for the ogre")
    expect(True, "the window searches the history, marks its matches, steps with n and N, and says 'Not found.'")
    game.key("Escape")
    screen.wait_map(game, "Escape to close the history")
    game.key("q")
    savefile.expect_game_saved(game, workdir, "'q' after the searches")
    expect_recorded_search(session, workdir, "stra\u00dfeKOBOLDogre")


# --- the terminal --------------------------------------------------------------------------

def check_terminal_search(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        def start(key):
            game = games.start(workdir, args=("--terminal",))
            game.wait_for(lambda: game.text(36, TITLE_ROW, 8) == "Velkaran", "the title menu")
            game.type(key)
            game.wait_for(lambda: game.text(1, BAR_ROW, 9) == "HP: 30/30", "the map")
            return game

        game = start("n")
        game.type("q")
        expect(game.wait_exit() == 0, "q saves and quits")
        add_messages(workdir)

        game = start("c")
        game.keys("v")
        game.wait_for(lambda: game.text(4, CURSOR_ROW, 19) == "The KOBOLD is dead!", "the history")
        game.keys("/", "STRA\u00dfE")
        # The tile sheet has no '\u00df': it shows blank, in the terminal as in the window.
        game.wait_for(lambda: "Search: STRA E_" in game.row(PROMPT_ROW), "the text typed, '\u00df' among it")
        game.keys("\r")
        game.wait_for(lambda: game.text(4, CURSOR_ROW, 20) == "Die Stra e ist nass.", "Return to jump to it")
        marked = [x for x in range(4, 76) if game.cell(x, CURSOR_ROW).bg == terminal.shown_256(SEARCH_MATCH)]
        expect(marked == list(STRASSE_COLUMNS), f"'STRAßE' finds 'Die Straße' and marks it alone ({marked})")

        game.keys("/", "strasse", "\r")
        game.wait_for(lambda: "Search: strasse" in game.row(PROMPT_ROW), "the next search")
        expect(game.text(4, CURSOR_ROW, 8) == "Die Stra", "'strasse' finds 'Straße' by its folding")
        game.keys("/", "kobold", "\r", "n")
        game.wait_for(lambda: game.text(4, CURSOR_ROW, 21) == "A kobold attacks you.", "'n' to the older kobold")
        game.keys("N")
        game.wait_for(lambda: game.text(4, CURSOR_ROW, 19) == "The KOBOLD is dead!", "'N' to the newer kobold")
        game.keys("/", "ogre\x7f\x7f\x7f\x7fimp", "\r")
        game.wait_for(lambda: "Not found." in game.row(PROMPT_ROW), "'Not found.' after Backspace and 'imp'")
        expect(True, "the terminal searches the history, marks its matches, steps with n and N, and says 'Not found.'")
        game.keys("\x1b")
        game.wait_for(lambda: game.text(4, CURSOR_ROW, 19) != "The KOBOLD is dead!", "Escape to close the history")
        game.type("q")
        expect(game.wait_exit() == 0, "q saves and quits")
        expect_recorded_search(session, workdir, "STRA\u00dfEstrassekoboldogreimp")


if __name__ == "__main__":
    harness.main([check_window_search, check_terminal_search])
