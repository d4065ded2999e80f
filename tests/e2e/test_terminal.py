"""The game in a terminal of 80 x 50, with pyte as the terminal: the title menu's texts and
colours, a new game with its health bar and welcome message, moves, a wall bump and the
inventory; 'q' saves and prints "Game saved." once the terminal is restored, and 'c' in a second
run continues that game; a terminal too small asks for the size it needs until it is resized;
a hang-up saves; the mouse names what stands under it and clicks in the map cursor; waiting for
a key takes no processor time. No display is needed, nor the tile sheet."""

import signal
import sys
import termios
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
from harness import expect  # noqa: E402
from terminal import Games, expect_restored, after_restore  # noqa: E402

TITLE_ROW = 21  # the console's height / 2 - 4
MENU_ROW = 23
BAR_ROW = 45
NAMES_ROW = 44
LOG_COLUMN = 21
MENU_TITLE = (255, 255, 63)
WHITE = (255, 255, 255)
WELCOME = ["Hello and welcome, adventurer, to yet", "another dungeon!"]

RIGHT = "\x1bOC"  # the Right arrow, as xterm sends it in the keypad mode the game asks for
LEFT = "\x1bOD"


def wait_title(game):
    game.wait_for(lambda: game.text(36, TITLE_ROW, 8) == "Velkaran", "the title menu")


def wait_map(game):
    game.wait_for(lambda: game.text(1, BAR_ROW, 9) == "HP: 30/30", "the map with the health bar")


def start_new_game(games, workdir, **options):
    """A game in the terminal with 'n' pressed on the title menu and the map drawn."""
    game = games.start(workdir, **options)
    wait_title(game)
    game.type("n")
    wait_map(game)
    return game


def log_lines(game):
    return [game.text(LOG_COLUMN, y, 40).rstrip() for y in range(45, 50)]


def check_title_menu_texts_and_colours(session):
    with Games(session) as games:
        # Without a display, on a terminal, the game plays there without being asked; the
        # tile sheet is not needed.
        game = games.start(session.workdir(with_font=False), args=())
        wait_title(game)
        expect(True, "the game starts in the terminal by itself without a display and without res/font.png")
        for y, text in ((MENU_ROW, "[N] Play a new game"), (MENU_ROW + 1, "[C] Continue last game"),
                        (MENU_ROW + 2, "[Q] Quit"), (MENU_ROW + 4, "[O] Options"), (48, "By Quillmoor")):
            expect(text in game.row(y), f"row {y} shows {text!r}")
        title = game.cell(36, TITLE_ROW)
        choice = game.cell(28, MENU_ROW)
        expect(title.fg == terminal.shown_256(MENU_TITLE) and title.bg == terminal.shown_256((0, 0, 0)),
               f"the title is in the nearest of 256 colours to the menu title's yellow on black ({title.fg} on "
               f"{title.bg})")
        expect(choice.fg == terminal.shown_256(WHITE), f"the choices are white ({choice.fg})")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' on the title menu ends the game with status 0")
        expect(after_restore(game).strip() == b"" and game.stderr() == "", "nothing is printed")
        expect_restored(game, expect, "'q' on the title menu")
        expect(not savefile.path_in(game.workdir).exists(), "nothing is saved")

        # A terminal whose terminfo entry takes 24-bit colours gets the palette exactly.
        game = games.start(session.workdir(with_font=False), env={"TERM": "vte-direct"})
        wait_title(game)
        title = game.cell(36, TITLE_ROW)
        expect(title.fg == terminal.hex_of(MENU_TITLE), f"with direct colours the title is exactly ffff3f ({title.fg})")
        game.type("\x1b")
        expect(game.wait_exit() == 0, "Escape on the title menu ends the game")

        # COLORTERM says so for xterm-256color: the exact colours go out in xterm's direct form.
        game = games.start(session.workdir(with_font=False), env={"COLORTERM": "truecolor"})
        game.wait_for(lambda: b"38:2::255:255:63" in game.written(), "the title's exact colour in the output")
        expect(True, "COLORTERM=truecolor sends the menu title's colour exactly")
        game.type("q")
        expect(game.wait_exit() == 0, "and 'q' ends it")


def check_new_game_moves_bump_inventory_quit_and_continue(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = start_new_game(games, workdir)
        expect(game.find("@") is not None, "'n' starts a game: the player's '@' is drawn")
        game.wait_for(lambda: log_lines(game)[-2:] == WELCOME, "the welcome message at the bottom of the log")
        bar = game.cell(1, BAR_ROW)
        expect(bar.bg == terminal.shown_256((0, 96, 0)), f"the health bar is filled in its green ({bar.bg})")
        expect(True, f"the log ends with the welcome message {WELCOME}")
        game.type("q")
        status = game.wait_exit()
        expect(status == 0, f"'q' ends the game with status 0 (stderr {game.stderr()!r})")
        expect(after_restore(game) == b"Game saved.\r\n", f"'Game saved.' is printed after the terminal is restored "
                                                          f"({after_restore(game)[-80:]!r})")
        expect_restored(game, expect, "'q' in the game")
        document = savefile.read(savefile.path_in(workdir))

        # The saved game, rearranged into one small room, continues in a second run.
        savefile.write(savefile.path_in(workdir), terminal.arrange_room(document, savefile))
        game = games.start(workdir)
        wait_title(game)
        game.type("c")
        wait_map(game)
        expect(game.find("@") == terminal.PLAYER, f"'c' continues the saved game: the '@' at {terminal.PLAYER}")
        x, y = terminal.PLAYER
        right_wall = terminal.ROOM[2] + 1
        for step in range(x + 1, right_wall):
            game.type(RIGHT)
            game.wait_for(lambda: game.find("@") == (step, y), f"the '@' to step right to ({step}, {y})")
        game.type("k")
        game.wait_for(lambda: game.find("@") == (right_wall - 1, y - 1), "'k' to step up")
        game.type("j")
        game.wait_for(lambda: game.find("@") == (right_wall - 1, y), "'j' to step down")
        expect(True, f"the arrow keys and the letter keys move the player to ({right_wall - 1}, {y})")
        game.type(RIGHT)
        game.wait_for(lambda: log_lines(game)[-1] == "That way is blocked.", "the wall bump's message")
        expect(game.find("@") == (right_wall - 1, y), "a step into the wall is refused: 'That way is blocked.'")

        game.type("i")
        game.wait_for(lambda: "Select an item to use" in game.screen_text(), "the inventory menu")
        menu = game.screen_text()
        expect("(a) " in menu, "the inventory menu lists the player's items from (a)")
        game.type("\x1b")
        game.wait_for(lambda: "Select an item to use" not in game.screen_text(), "Escape to close the menu")
        expect(True, "'i' shows the inventory menu, Escape closes it")
        game.type("q")
        expect(game.wait_exit() == 0 and after_restore(game) == b"Game saved.\r\n", "'q' saves again")
        saved = savefile.read(savefile.path_in(workdir))
        expect(savefile.player_position(saved) == (right_wall - 1, y),
               f"the save has the player where the terminal showed it, {(right_wall - 1, y)}")


def check_small_terminal_waits_for_a_resize(session):
    with Games(session) as games:
        game = games.start(session.workdir(with_font=False), columns=70, rows=40)
        message = "Velkaran needs a terminal of at least 80 x 24; this one is 70 x 40."
        game.wait_for(lambda: game.row(20).strip() == message, "the size message")
        left = game.row(20).index(message)
        expect(abs(left - (70 - len(message) - left)) <= 1, "it is centred on the middle row")
        expect(game.row(21).strip() == "q or Escape quits.", "the way out below it")
        expect(all(game.row(y).strip() == "" for y in range(40) if y not in (20, 21)), "nothing else is drawn")
        game.type("n")  # not seen by the game: it waits for the terminal to be large enough, taking q and Escape
        time.sleep(0.3)
        game.resize(80, 50)
        wait_title(game)
        expect(True, "after a resize to 80 x 50 the title menu appears, the 'n' typed before it dropped")
        game.resize(30, 10)
        game.wait_for(lambda: game.row(5).strip() == "Need 80 x 24, have 30 x 10", "the short size message")
        game.resize(100, 60)
        game.wait_for(lambda: game.text(46, 26, 8) == "Velkaran", "the title centred in 100 x 60")
        expect(True, "resizing to 30 x 10 and then 100 x 60 shows the short message and then the centred game")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' ends it")


# Every signal that would end the game and is no fault.
CLOSING_SIGNALS = (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
                   signal.SIGALRM, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGPIPE, signal.SIGVTALRM, signal.SIGPROF)


def check_signals_save(session):
    for number in CLOSING_SIGNALS:
        name = signal.Signals(number).name
        workdir = session.workdir(with_font=False)
        with Games(session) as games:
            game = start_new_game(games, workdir)
            game.send_signal(number)
            expect(game.wait_exit() == 0, f"{name} ends the game with status 0")
            expect(after_restore(game) == b"Game saved.\r\n" and game.stderr() == "",
                   f"{name} saves: 'Game saved.' after the restore, nothing on stderr")
            expect(savefile.path_in(workdir).is_file(), f"{name} leaves {harness.SAVE_FILENAME}")
            expect_restored(game, expect, name)


def expect_saved_after(game, workdir, what):
    expect(game.wait_exit() == 0, f"{what}: the game ends with status 0 (stderr {game.stderr()!r})")
    expect(after_restore(game) == b"Game saved.\r\n" and savefile.path_in(workdir).is_file(),
           f"{what}: the game is saved")
    expect_restored(game, expect, what)


def check_stopped_output_does_not_keep_a_signal_from_saving(session):
    # Ctrl+S: the terminal's flow control is off, so it is a key like any other.
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = start_new_game(games, workdir)
        game.type("\x13")
        game.type("v")
        game.wait_for(lambda: "Message history" in game.screen_text(), "the history after Ctrl+S")
        game.send_signal(signal.SIGTERM)
        expect_saved_after(game, workdir, "Ctrl+S, then SIGTERM")

    # Output stopped another way than by the game's terminal modes.
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = start_new_game(games, workdir)
        termios.tcflow(game.slave, termios.TCOOFF)
        game.type("v")
        time.sleep(0.3)
        game.send_signal(signal.SIGTERM)
        expect_saved_after(game, workdir, "output stopped with tcflow, then SIGTERM")

    # A terminal that takes nothing more: the frames being written are cut short.
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = start_new_game(games, workdir)
        game.pause_reading()
        for turn in range(40):  # every size change draws the whole console again
            game.resize(80 + turn % 2, 50)
            game.send_signal(signal.SIGWINCH)
            time.sleep(0.02)
        time.sleep(0.3)
        expect(game.process.poll() is None, "the game is held writing to a terminal that takes nothing")
        game.send_signal(signal.SIGTERM)
        game.resume_reading()
        expect_saved_after(game, workdir, "a terminal that took nothing, then SIGTERM")


def check_any_terminal_size(session):
    # Too large for the emulator to keep: only the bytes are read.
    for columns, rows in ((32768, 50), (5000, 5000), (65535, 65535)):
        what = f"{columns} x {rows}"
        workdir = session.workdir(with_font=False)
        with Games(session) as games:
            game = games.start(workdir, columns=columns, rows=rows, emulate=False)
            game.wait_for(lambda: b"Velkaran" in game.written(), f"{what}: the title menu")
            game.type("n")
            game.wait_for(lambda: b"HP: 30/30" in game.written(), f"{what}: a new game")
            start = len(game.written())
            game.type("v")
            game.wait_for(lambda: b"Message history" in game.written()[start:], f"{what}: the history on 'v'")
            game.keys("\x1b", "q")
            expect(game.wait_exit(timeout=10) == 0, f"{what}: 'q' ends the game with status 0")
            expect(b"this one is" not in game.written(), f"{what}: the terminal is large enough")
            expect(after_restore(game) == b"Game saved.\r\n" and savefile.path_in(workdir).is_file(),
                   f"{what}: the game is saved")


def check_mouse(session):
    workdir = session.workdir(with_font=False)
    with Games(session) as games:
        game = start_new_game(games, workdir)
        game.type("q")
        game.wait_exit()
        savefile.write(savefile.path_in(workdir),
                       terminal.arrange_room(savefile.read(savefile.path_in(workdir)), savefile))
        game = games.start(workdir)
        wait_title(game)
        expect(b"\x1b[?1003h" in game.written(), "the game asks the terminal for every movement of the mouse")
        game.type("c")
        wait_map(game)
        x, y = terminal.PLAYER
        # SGR reports count from 1; 35 is a movement with no button held.
        game.type(f"\x1b[<35;{x + 1};{y + 1}M")
        game.wait_for(lambda: game.text(LOG_COLUMN, NAMES_ROW, 6) == "Player", "the name under the pointer")
        expect(True, "pointing at the player names it below the map")
        game.type("/")
        game.wait_for(lambda: game.cell(x, y).bg == terminal.shown_256(WHITE), "the look cursor on the player")
        target = (x + 2, y + 1)
        game.type(f"\x1b[<0;{target[0] + 1};{target[1] + 1}M\x1b[<0;{target[0] + 1};{target[1] + 1}m")
        game.wait_for(lambda: game.cell(x, y).bg != terminal.shown_256(WHITE)
                      and game.cell(*target).bg != terminal.shown_256(WHITE), "the click to select the cell")
        expect(True, "a click in the look cursor selects a cell and returns to the game")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' saves and ends")
        expect_restored(game, expect, "after using the mouse")


def check_waiting_takes_no_processor_time(session):
    with Games(session) as games:
        game = start_new_game(games, session.workdir(with_font=False))
        time.sleep(0.5)
        before = game.cpu_ticks()
        time.sleep(3)
        ticks = game.cpu_ticks() - before
        expect(ticks == 0, f"waiting 3 s for a key takes {ticks} clock ticks of processor time")
        game.type("q")
        game.wait_exit()


if __name__ == "__main__":
    harness.main([check_title_menu_texts_and_colours, check_new_game_moves_bump_inventory_quit_and_continue,
                  check_small_terminal_waits_for_a_resize, check_signals_save,
                  check_stopped_output_does_not_keep_a_signal_from_saving, check_any_terminal_size, check_mouse,
                  check_waiting_takes_no_processor_time])
