"""Palettes and keys in the real game, in the window and in the terminal: --palette
high-contrast draws the title and a game in its colours and is kept for the next start; a keys
file with the left-hand set moves the player with its keys and not with the old ones, and the
help screen (F1) shows the keys in force; a keys file with a conflict starts with the default
keys and says so in one line on stderr and in a popup over the title menu."""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import screen  # noqa: E402
from harness import TILE_HEIGHT, TILE_WIDTH, expect  # noqa: E402
from terminal import Games  # noqa: E402

MENU_TITLE = (255, 255, 63)
LIT_FLOOR = (200, 180, 50)
HC_LIT_FLOOR = (56, 48, 16)  # the high-contrast palette's lit floor
BAR_FILLED = (0, 96, 0)
TITLE_ROW = 21
BAR_ROW = 45

# Old (default) and new (left-hand) keys of each direction, as xdotool and the terminal name them.
DIRECTIONS = {(-1, 0): ("h", "a"), (1, 0): ("l", "d"), (0, -1): ("k", "w"), (0, 1): ("j", "x"),
              (-1, -1): ("y", "q"), (1, -1): ("u", "e"), (1, 1): ("n", "c")}
# The popup over the title menu, which names the refused file as stderr does.
NOTICE_ROWS = range(24, 34)
CONFLICT_NOTICE = "keys.txt line 1:"
CONFLICT_LINE = ("velkaran: keys.txt line 1: g is the key of both pick_up (the preset) and look (line 1) on "
                 "the main screen; playing with the default keys\n")


def two_free_steps(is_free, player):
    """A direction in which the two tiles next to the player are free floor."""
    px, py = player
    for (dx, dy) in DIRECTIONS:
        if is_free(px + dx, py + dy) and is_free(px + 2 * dx, py + 2 * dy):
            return dx, dy
    return None


# --- the window --------------------------------------------------------------------------

def map_colours(image):
    return image.colours(0, 0, screen.COLUMNS * TILE_WIDTH, screen.MAP_ROWS * TILE_HEIGHT)


def new_window_game(session, workdir, args=(), notice=None):
    game = session.start_game(workdir, args)
    game.wait_window()
    screen.park_pointer(session)
    if notice:
        font = screen.Font(session.font)
        game.wait_screen(lambda image: any(notice in font.row(image, y) for y in NOTICE_ROWS),
                         "the popup over the title menu that names the refused file")
        game.key("space")
    game.wait_screen(lambda image: MENU_TITLE in image.colours(*screen.tiles(36, TITLE_ROW, 8)), "the title menu")
    game.key("n")
    return game, screen.wait_map(game)


def check_window_high_contrast_is_drawn_and_kept(session):
    workdir = session.workdir()
    game, image = new_window_game(session, workdir, ("--palette", "high-contrast"))
    colours = map_colours(image)
    expect(HC_LIT_FLOOR in colours and LIT_FLOOR not in colours,
           "with --palette high-contrast the lit floor is drawn in the palette's dark floor colour")
    game.key("q")
    expect(game.wait_exit() == 0, "q saves and quits")
    expect('"palette": "high-contrast"' in (workdir / "settings.json").read_text(), "settings.json keeps the palette")
    expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")

    game, image = new_window_game(session, workdir)
    expect(HC_LIT_FLOOR in map_colours(image), "the next start without --palette draws in high contrast again")
    game.key("q")
    expect(game.wait_exit() == 0, "q saves and quits")


def window_player_and_step(image, font):
    player = screen.find_player(image, font)
    expect(player is not None, "the player's '@' is on the map")

    def is_free(x, y):
        return (0 <= x < screen.COLUMNS and 0 <= y < screen.MAP_ROWS and screen.background(image, x, y) == LIT_FLOOR
                and not font.char_at(image, x, y).isalpha())
    step = two_free_steps(is_free, player)
    expect(step is not None, "two free tiles in a row next to the player")
    return player, step


def check_window_left_hand_keys_and_help(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    (workdir / "keys.txt").write_text("# one hand\npreset = left-hand\n")
    game, image = new_window_game(session, workdir)
    player, (dx, dy) = window_player_and_step(image, font)
    old, new = DIRECTIONS[(dx, dy)]
    game.key(old)
    game.key(new)
    moved = (player[0] + dx, player[1] + dy)
    image = game.wait_screen(lambda image: screen.find_player(image, font) is not None
                             and screen.find_player(image, font) != player, "the player to move")
    expect(screen.find_player(image, font) == moved,
           f"'{new}' moved the player one step and the old '{old}' did nothing ({player} to {moved})")

    game.key("F1")
    image = game.wait_screen(lambda image: "Keys" in font.row(image, 2), "the help screen")
    rows = [font.row(image, y) for y in range(3, 30)]
    west = next((row for row in rows if "move or attack west" in row), "")
    expect("a, Left, Keypad 4" in west, f"the help screen lists the rebound keys ({west!r})")
    game.key("space")
    screen.wait_map(game, "the map after any key")
    game.key("Escape")  # the left-hand set saves and quits on Escape
    expect(game.wait_exit() == 0, "Escape saves and quits in the left-hand set")
    expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")


def check_window_conflict_starts_with_default_keys(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    (workdir / "keys.txt").write_text("look = g\n")
    game, image = new_window_game(session, workdir, notice=CONFLICT_NOTICE)
    player, (dx, dy) = window_player_and_step(image, font)
    game.key(DIRECTIONS[(dx, dy)][0])
    image = game.wait_screen(lambda image: screen.find_player(image, font) not in (None, player), "the player to move")
    expect(screen.find_player(image, font) == (player[0] + dx, player[1] + dy), "the default key moved the player")
    game.key("q")
    expect(game.wait_exit() == 0, "q saves and quits")
    expect(game.stderr() == CONFLICT_LINE, f"one line says why the keys file was refused ({game.stderr()!r})")


# --- the terminal ------------------------------------------------------------------------

def new_terminal_game(games, workdir, args=("--terminal",), notice=None):
    game = games.start(workdir, args=args)
    if notice:
        # stderr is hidden under the game's screen: the popup says it there.
        game.wait_for(lambda: any(notice in game.row(y) for y in NOTICE_ROWS),
                      "the popup over the title menu that names the refused file")
        game.type(" ")
    game.wait_for(lambda: game.text(36, TITLE_ROW, 8) == "Velkaran", "the title menu")
    title = game.cell(36, TITLE_ROW)
    game.type("n")
    game.wait_for(lambda: game.text(1, BAR_ROW, 9) == "HP: 30/30", "the map")
    game.wait_for(lambda: game.find("@") is not None, "the player")
    return game, title


def terminal_player_and_step(game):
    player = game.find("@")

    def is_free(x, y):
        if not (0 <= x < screen.COLUMNS and 0 <= y < screen.MAP_ROWS):
            return False
        cell = game.cell(x, y)
        return cell.data == " " and cell.bg == terminal.shown_256(LIT_FLOOR)
    step = two_free_steps(is_free, player)
    expect(step is not None, "two free tiles in a row next to the player")
    return player, step


def check_terminal_high_contrast_is_drawn_and_kept(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game, title = new_terminal_game(games, workdir, ("--terminal", "--palette", "high-contrast"))
        expect(title.fg == terminal.shown_256(MENU_TITLE), "the title keeps its yellow, which reads well on black")
        x, y = game.find("@")
        expect(game.cell(x, y).bg == terminal.shown_256(HC_LIT_FLOOR),
               f"the player stands on the high-contrast lit floor ({game.cell(x, y).bg})")
        game.type("q")
        expect(game.wait_exit() == 0, "q saves and quits")
        expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")

        game, _ = new_terminal_game(games, workdir)
        x, y = game.find("@")
        expect(game.cell(x, y).bg == terminal.shown_256(HC_LIT_FLOOR), "the next start keeps the palette")
        game.type("q")
        expect(game.wait_exit() == 0, "q saves and quits")


def check_terminal_left_hand_keys_and_help(session):
    workdir = session.workdir(with_font=False)
    (workdir / "keys.txt").write_text("preset = left-hand\n")
    with Games(session) as games:
        game, _ = new_terminal_game(games, workdir)
        player, (dx, dy) = terminal_player_and_step(game)
        old, new = DIRECTIONS[(dx, dy)]
        game.type(old)
        time.sleep(0.3)
        game.type(new)
        moved = (player[0] + dx, player[1] + dy)
        game.wait_for(lambda: game.find("@") not in (None, player), "the player to move")
        time.sleep(0.3)
        expect(game.find("@") == moved, f"'{new}' moved the player one step and the old '{old}' did nothing")

        game.type("\x1bOP")  # F1, as xterm sends it
        game.wait_for(lambda: "Keys" in game.row(2), "the help screen")
        west = next((game.row(y) for y in range(3, 30) if "move or attack west" in game.row(y)), "")
        expect("a, Left, Keypad 4" in west, f"the help screen lists the rebound keys ({west!r})")
        game.type(" ")
        game.wait_for(lambda: "Keys" not in game.row(2), "the map after any key")
        game.type("\x1b")
        expect(game.wait_exit() == 0, "Escape saves and quits in the left-hand set")
        expect(game.stderr() == "", f"nothing on stderr ({game.stderr()!r})")


def check_terminal_conflict_starts_with_default_keys(session):
    workdir = session.workdir(with_font=False)
    (workdir / "keys.txt").write_text("look = g\n")
    with Games(session) as games:
        game, _ = new_terminal_game(games, workdir, notice=CONFLICT_NOTICE)
        player, (dx, dy) = terminal_player_and_step(game)
        game.type(DIRECTIONS[(dx, dy)][0])
        game.wait_for(lambda: game.find("@") == (player[0] + dx, player[1] + dy), "the default key to move the player")
        game.type("q")
        expect(game.wait_exit() == 0, "q saves and quits")
        expect(game.stderr() == CONFLICT_LINE, f"one line says why the keys file was refused ({game.stderr()!r})")


def check_terminal_refused_settings_are_said_over_the_title(session):
    workdir = session.workdir(with_font=False)
    (workdir / "settings.json").write_text('{"palette": "sepia\\u001b]0;owned\\u0007"}\n')
    with Games(session) as games:
        game, _ = new_terminal_game(games, workdir, notice='settings.json: ignoring "palette"')
        game.type("q")
        expect(game.wait_exit() == 0, "q saves and quits")
        line = 'velkaran: settings.json: ignoring "palette": "sepia\\x1b]0;owned\\x07" is not one of '
        expect(game.stderr().startswith(line) and game.stderr().count("\n") == 1,
               f"one line on stderr says why, the file's text escaped ({game.stderr()!r})")
        expect(b"owned\x07" not in game.written(), "the file's escape sequence never reached the terminal")


if __name__ == "__main__":
    harness.main([check_window_high_contrast_is_drawn_and_kept, check_window_left_hand_keys_and_help,
                  check_window_conflict_starts_with_default_keys, check_terminal_high_contrast_is_drawn_and_kept,
                  check_terminal_left_hand_keys_and_help, check_terminal_conflict_starts_with_default_keys,
                  check_terminal_refused_settings_are_said_over_the_title])
