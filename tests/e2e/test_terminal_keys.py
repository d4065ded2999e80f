"""Keys, signals and terminals of every kind, played through pyte and inside tmux: Ctrl+\\
saves; the first arrow after a stop and a return moves, though the terminal then sends its
other cursor mode; in 80 x 24 a game continues, steps,
and shows the inventory, the history and the look cursor; a terminal below that says how to quit and q or Escape quits,
saving; TERM=dumb is refused, nothing lost; a display that cannot be opened from a terminal
leaves the game in the terminal; inside tmux the keypad moves and pointing names
what stands there."""

import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games, after_restore, expect_restored  # noqa: E402

TITLE_ROW = 21
BAR_ROW = 45
NAMES_ROW = 44
KEYPAD_OFF = b"\x1b[?1l"  # what the stop sends: the cursor keys back in their normal mode


def wait_map(game):
    game.wait_for(lambda: "HP: 30/30" in game.row(BAR_ROW), "the map")


def new_game(games, workdir):
    """A game started from the title menu with 'n', on its map."""
    game = games.start(workdir)
    game.wait_for(lambda: "Velkaran" in game.row(TITLE_ROW), "the title menu")
    game.type("n")
    wait_map(game)
    return game


def saved_room(games, workdir):
    """The room game saved with 'q', and its program gone: the next one may take the directory."""
    game = room_game(games, workdir)
    game.type("q")
    expect(game.wait_exit() == 0, "the room game saved with 'q'")


def room_game(games, workdir):
    """A saved game rearranged into the small room, continued: the player at terminal.PLAYER."""
    game = new_game(games, workdir)
    game.type("q")
    game.wait_exit()
    savefile.write(savefile.path_in(workdir), terminal.arrange_room(savefile.read(savefile.path_in(workdir)), savefile))
    game = games.start(workdir)
    game.wait_for(lambda: "Velkaran" in game.row(TITLE_ROW), "the title menu")
    game.type("c")
    wait_map(game)
    game.wait_for(lambda: game.find("@") == terminal.PLAYER, "the player in the room")
    return game


def check_ctrl_backslash_saves(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = new_game(games, workdir)
        game.type("\x1c")
        expect(game.wait_exit() == 0, "Ctrl+\\ ends the game with status 0")
        expect(after_restore(game) == b"Game saved.\r\n" and savefile.path_in(workdir).is_file(), "and saves it")
        expect_restored(game, expect, "Ctrl+\\")


def check_the_first_arrow_after_a_stop_moves(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = room_game(games, workdir)
        x, y = terminal.PLAYER
        before = len(game.written())
        game.send_signal(signal.SIGTSTP)
        game.wait_for(lambda: KEYPAD_OFF in game.written()[before:], "the terminal given back by the stop")
        # No shell stops a game that is its own session: it goes on at once, as after 'fg'. The
        # terminal's cursor keys are in their normal mode until the game's next frame.
        game.type("\x1b[B")
        game.wait_for(lambda: game.find("@") == (x, y + 1), "the first arrow after the return to move")
        expect(True, "the first Down arrow after a stop and a return moves the player")
        game.type("\x1bOA")
        game.wait_for(lambda: game.find("@") == (x, y), "the arrow in the keypad mode taken again")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' saves")


def check_small_terminals_quit_and_dumb_is_refused(session):
    with Games(session) as games:
        game = games.start(session.workdir(with_font=False), columns=79, rows=24)
        game.wait_for(lambda: "q or Escape quits." in game.row(13), "the size message with the way out")
        game.type("q")
        expect(game.wait_exit() == 0, "79 x 24: 'q' quits from the size message")
        game = games.start(session.workdir(with_font=False), columns=30, rows=10)
        game.wait_for(lambda: "q or Escape quits." in game.row(6), "the way out under the short size message")
        game.type("\x1b")
        expect(game.wait_exit() == 0, "30 x 10: Escape quits")

    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = new_game(games, workdir)
        game.resize(60, 20)
        game.send_signal(signal.SIGWINCH)
        game.wait_for(lambda: "q or Escape quits." in game.screen_text(), "the size message in a game shrunk to 60 x 20")
        game.type("q")
        expect(game.wait_exit() == 0 and after_restore(game) == b"Game saved.\r\n", "'q' there saves the game")

    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = games.start(workdir, env={"TERM": "dumb"})
        status = game.wait_exit()
        expect(status != 0, f"TERM=dumb is refused (status {status})")
        expect("cannot move the cursor" in game.stderr(), f"with a clear message ({game.stderr().strip()!r})")
        expect(not savefile.path_in(workdir).exists() and b"\x1b[" not in game.written(),
               "nothing written to the terminal, no save made")


def check_a_terminal_of_80_by_24_plays(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        saved_room(games, workdir)
        game = games.start(workdir, columns=80, rows=24)
        game.wait_for(lambda: "[N] Play a new game" in game.screen_text() and "By Quillmoor" in game.row(22),
                      "the title menu in 80 x 24")
        game.type("c")
        # The panel's rows 43-49 are the terminal's last seven: the health bar on row 19.
        game.wait_for(lambda: "HP: 30/30" in game.row(19), "the status panel whole at the bottom")
        expect(True, "in 80 x 24 the title menu shows, and the game's status panel sits whole at the bottom")
        x, y = terminal.PLAYER
        at = game.find("@", rows=range(17))
        expect(at is not None and at[0] == x, f"the player is shown in the map rows above it ({at})")
        game.type("l")
        game.wait_for(lambda: (game.find("@", rows=range(17)) or (0,))[0] == x + 1, "a step right")
        expect(True, "a step moves the player in view")
        time.sleep(0.3)
        game.type("i")
        game.wait_for(lambda: "Select an item to use" in game.screen_text(), "the inventory")
        expect("(a) " in game.screen_text(), "the inventory lists its items")
        # Each Escape is seen to close its screen before the next key: typed together, Escape
        # and a letter would be one Alt+letter.
        game.keys("\x1b")
        game.wait_for(lambda: "Select an item to use" not in game.screen_text(), "Escape to close the inventory")
        game.type("v")
        game.wait_for(lambda: all(game.row(r)[3] == "\u2502" for r in range(17)), "the history's frame")
        expect("another dungeon!" in game.screen_text(), "the history shows its newest messages")
        game.keys("\x1b")
        game.wait_for(lambda: not all(game.row(r)[3] == "\u2502" for r in range(17)), "Escape to close the history")
        game.type("/")

        def cursor_on_player():
            at = game.find("@", rows=range(17))
            return at is not None and game.cell(*at).bg == terminal.shown_256((255, 255, 255))
        game.wait_for(cursor_on_player, "the look cursor on the player")
        expect(True, "the inventory, the history and the look cursor show in 80 x 24")
        game.keys("\x1b")
        game.wait_for(lambda: not cursor_on_player(), "Escape to close the look cursor")
        # The help lists more commands than 17 rows hold: Page Down shows the rest, and the end.
        game.keys("\x1bOP")
        game.wait_for(lambda: "PgDn: more" in game.screen_text() and "move or attack north" in game.screen_text(),
                      "the help's first rows, with a mark that more follows")
        expect("Press any key to close this list." not in game.screen_text(), "the help's last line is out of sight")
        # Its 28 commands take two pages of 15 rows, and two back.
        game.keys("\x1b[6~", "\x1b[6~")
        game.wait_for(lambda: "Press any key to close this list." in game.screen_text()
                      and "PgUp: more" in game.screen_text(), "Page Down to show the help's last rows")
        game.keys("\x1b[5~", "\x1b[5~")
        game.wait_for(lambda: "move or attack north" in game.screen_text(), "Page Up to show its first rows again")
        game.keys("\x1b")
        game.wait_for(lambda: "move or attack north" not in game.screen_text(), "any other key to close the help")
        expect(True, "a screen taller than 80 x 24 pages with Page Up and Page Down, losing nothing")
        game.type("q")
        expect(game.wait_exit() == 0 and after_restore(game) == b"Game saved.\r\n", "'q' saves")


def check_a_display_that_cannot_open_plays_in_the_terminal(session):
    with Games(session) as games:
        # A display named, with no X server behind it; no Wayland either.
        game = games.start(session.workdir(), args=(), env={"DISPLAY": ":97", "XDG_RUNTIME_DIR": None})
        game.wait_for(lambda: "Velkaran" in game.row(TITLE_ROW), "the title menu in the terminal")
        expect(True, "with DISPLAY=:97 and no server there, the game plays in the terminal")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' ends it")
        # The game's own line alone: no library's complaint about XDG_RUNTIME_DIR before it.
        lines = game.stderr().strip().splitlines()
        expect(len(lines) == 1 and "--terminal" in lines[0] and "cannot open the window" in lines[0],
               f"and says why in one line, naming --terminal ({game.stderr().strip()!r})")


class Tmux:
    """The game inside a tmux server of its own, read with capture-pane."""

    def __init__(self, binary, workdir):
        self.socket = f"velkaran-test-{os.getpid()}-{time.monotonic_ns()}"
        environment = {k: v for k, v in os.environ.items() if k not in ("TMUX", "DISPLAY", "WAYLAND_DISPLAY")}
        environment.update(TERM="xterm-256color", LANG="C.UTF-8")
        self.environment = environment
        # The terminal type is set before the session starts, so that the game runs under it.
        self.tmux("-f", "/dev/null", "start-server", ";", "set-option", "-g", "default-terminal", "tmux-256color",
                  ";", "new-session", "-d", "-x", "80", "-y", "50", "-c", str(workdir),
                  f"{binary} --terminal; sleep 30")

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.socket, *arguments], env=self.environment, check=True,
                              capture_output=True, text=True, timeout=10).stdout

    def rows(self):
        return self.tmux("capture-pane", "-p").split("\n")

    def find(self, char, rows=range(0, 43)):
        lines = self.rows()
        for y in rows:
            if y < len(lines) and char in lines[y]:
                return lines[y].index(char), y
        return None

    def wait_for(self, predicate, what):
        return harness.wait_until(predicate, terminal.TIMEOUT, what)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.environment, capture_output=True)


def check_keypad_and_pointing_in_tmux(session):
    if not shutil.which("tmux"):
        raise harness.CheckFailed("tmux is not installed")
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        saved_room(games, workdir)
    tmux = Tmux(session.game, workdir)
    try:
        tmux.wait_for(lambda: any("Velkaran" in row for row in tmux.rows()), "the title menu in tmux")
        tmux.tmux("send-keys", "c")
        tmux.wait_for(lambda: tmux.find("@") == terminal.PLAYER, "the room in tmux")
        x, y = terminal.PLAYER
        # tmux sends the keypad in the application mode the game asks for.
        tmux.tmux("send-keys", "KP2")
        tmux.wait_for(lambda: tmux.find("@") == (x, y + 1), "keypad 2 to step down")
        tmux.tmux("send-keys", "KP8")
        tmux.wait_for(lambda: tmux.find("@") == (x, y), "keypad 8 to step up")
        expect(True, "keypad 2 and 8 move the player inside tmux")
        expect(tmux.tmux("display-message", "-p", "#{mouse_any_flag}").strip() == "1",
               "the game asks tmux for every movement of the pointer")
        # A movement with no button held, as tmux reports it in the entry's form: "\e[M", then
        # 32 + 35, 32 + column, 32 + row (counting from 1).
        report = "\x1b[M" + chr(32 + 35) + chr(32 + x + 1) + chr(32 + y + 1)
        tmux.tmux("send-keys", "-l", report)
        tmux.wait_for(lambda: tmux.rows()[NAMES_ROW][21:27] == "Player", "the name under the pointer")
        expect(True, "pointing at the player inside tmux names it")
        tmux.tmux("send-keys", "q")
        tmux.wait_for(lambda: savefile.path_in(workdir).is_file() and
                      savefile.player_position(savefile.read(savefile.path_in(workdir))) == (x, y),
                      "'q' to save the game")
    finally:
        tmux.close()


if __name__ == "__main__":
    harness.main([check_ctrl_backslash_saves, check_the_first_arrow_after_a_stop_moves,
                  check_small_terminals_quit_and_dumb_is_refused, check_a_terminal_of_80_by_24_plays,
                  check_a_display_that_cannot_open_plays_in_the_terminal,
                  check_keypad_and_pointing_in_tmux])
