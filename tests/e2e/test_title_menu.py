"""The title menu in the real window: every way of leaving it ends the program cleanly
without touching the save file, and Continue with a broken save shows a popup over the
dimmed menu."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
from harness import SAVE_FILENAME, TILE_HEIGHT, TILE_WIDTH, expect  # noqa: E402

MENU_TITLE = (255, 255, 63)
MENU_TITLE_DIMMED = (31, 31, 7)
WHITE = (255, 255, 255)
GARBAGE = b"not a saved game, just some bytes\n"


def tiles(column, row, columns):
    """The pixel rectangle of `columns` tiles starting at (column, row)."""
    return (column * TILE_WIDTH, row * TILE_HEIGHT, (column + columns) * TILE_WIDTH, (row + 1) * TILE_HEIGHT)


TITLE = tiles(36, 21, 8)  # "Velkaran", centred on column 40
POPUP_FIRST_LINE = tiles(30, 25, 20)  # "Failed to load save:" / "No saved game to load."


def title_shown(image):
    return MENU_TITLE in image.colours(*TITLE)


def popup_shown(image):
    title = image.colours(*TITLE)
    return MENU_TITLE not in title and MENU_TITLE_DIMMED in title and WHITE in image.colours(*POPUP_FIRST_LINE)


def place_save(workdir):
    path = workdir / SAVE_FILENAME
    path.write_bytes(GARBAGE)
    os.utime(path, ns=(1_000_000_000_000_000_000, 1_000_000_000_000_000_000))
    return path.stat().st_mtime_ns


def expect_clean_exit(game, what):
    """The game ends with status 0 and prints nothing on stdout; returns its stderr."""
    status = game.wait_exit()
    expect(status == 0, f"{what} ends the program with status 0 (got {status}, stderr {game.stderr()[-2000:]!r})")
    expect(game.stdout() == "", "nothing on stdout")
    return game.stderr()


def expect_save_untouched(workdir, mtime_ns):
    path = workdir / SAVE_FILENAME
    if mtime_ns is None:
        expect(not path.exists(), "no save file was created")
    else:
        expect(path.read_bytes() == GARBAGE and path.stat().st_mtime_ns == mtime_ns,
               "the existing save file kept its bytes and time")
    expect(sorted(p.name for p in workdir.iterdir()) == sorted(["res"] + ([SAVE_FILENAME] if mtime_ns else [])),
           "nothing else appeared in the working directory")


def leave_menu(session, how, with_save):
    workdir = session.workdir()
    mtime_ns = place_save(workdir) if with_save else None
    game = session.start_game(workdir)
    game.wait_window()
    game.wait_screen(title_shown, "the title menu")
    if how == "close request":
        game.close_request()
    else:
        game.key(how)
    expect(expect_clean_exit(game, repr(how)) == "", "nothing on stderr")
    expect_save_untouched(workdir, mtime_ns)


def make_leave_check(how, with_save):
    def check(session):
        leave_menu(session, how, with_save)
    check.__name__ = f"leave_with_{how.replace(' ', '_').replace('+', '_')}_{'over_a_save' if with_save else 'without_save'}"
    return check


def check_broken_save_shows_popup(session):
    workdir = session.workdir()
    mtime_ns = place_save(workdir)
    game = session.start_game(workdir)
    game.wait_window()
    menu = game.wait_screen(title_shown, "the title menu")
    expect(True, "the title is drawn in its colour")

    game.key("c")
    game.wait_screen(popup_shown, "the popup over the dimmed menu")
    expect(True, "'c' shows a white message over the dimmed menu")

    game.key("Escape")
    game.wait_screen(lambda image: image == menu, "the menu back as it was")
    expect(True, "Escape closes the popup and the menu looks as before")

    game.key("q")
    report = expect_clean_exit(game, "'q'")
    expect(report.endswith("\n") and report.count("\n") == 1, f"one failure report on stderr ({report!r})")
    expect_save_untouched(workdir, mtime_ns)


def check_mouse_changes_nothing(session):
    workdir = session.workdir()
    game = session.start_game(workdir)
    game.wait_window()
    menu = game.wait_screen(title_shown, "the title menu")
    # Over the menu lines, then the far corner, with clicks and wheel turns on the way.
    game.mouse("mousemove", "--window", str(game.window), "300", "380", "click", "1", "click", "4",
               "mousemove", "--window", str(game.window), "799", "799", "click", "3", "click", "5")
    expect(game.screenshot() == menu, "the menu looks as before")
    game.key("q")
    # The key is handled after every mouse event, so a mouse event that failed or crashed
    # would show here.
    expect(expect_clean_exit(game, "'q'") == "", "nothing on stderr")
    expect_save_untouched(workdir, None)


def check_continue_without_save(session):
    workdir = session.workdir()
    game = session.start_game(workdir)
    game.wait_window()
    game.wait_screen(title_shown, "the title menu")
    game.key("c")
    game.wait_screen(popup_shown, "the popup over the dimmed menu")
    expect(True, "'c' without a save shows the popup")
    game.key("shift")
    game.wait_screen(title_shown, "the menu back")
    expect(True, "a lone Shift closes the popup")
    game.key("Escape")
    expect(expect_clean_exit(game, "Escape") == "", "nothing on stderr")
    expect_save_untouched(workdir, None)


if __name__ == "__main__":
    checks = [make_leave_check(how, with_save)
              for how in ("q", "Escape", "shift+q", "close request")
              for with_save in (False, True)]
    checks += [check_mouse_changes_nothing, check_continue_without_save, check_broken_save_shows_popup]
    harness.main(checks)
