"""Continuing from the title menu with save files that are missing, damaged, of the wrong
shape, or hold a dead player: the popups, the failure reports, and what happens to the
file."""

import os
import random
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect  # noqa: E402

OLD_TIME_NS = 1_000_000_000_000_000_000  # 2001: any write by the game would show


def real_save(session):
    """The bytes of a fresh game's save, made by the game itself."""
    workdir = session.workdir()
    game, _ = screen.start(session, workdir, "n")
    screen.wait_map(game)
    game.key("q")
    savefile.expect_game_saved(game, workdir, "'q' in a new game")
    return savefile.path_in(workdir).read_bytes()


def place(workdir, data):
    """Puts `data` in as the save file, dated in the past; returns its (bytes, mtime)."""
    path = savefile.path_in(workdir)
    path.write_bytes(data)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS))
    return data, path.stat().st_mtime_ns


def expect_untouched(workdir, placed, when, running=False):
    """`running`: the game is still running, and holds its lock file beside the save."""
    path = savefile.path_in(workdir)
    expect((path.read_bytes(), path.stat().st_mtime_ns) == placed, f"{when}: the save file kept its bytes and time")
    left = sorted(p.name for p in Path(workdir).iterdir())
    lock = [harness.SAVE_FILENAME + ".lock"] if running else []
    expect(left == sorted(["res", harness.SAVE_FILENAME, *lock]), f"{when}: nothing else appeared ({left})")


def report_lines(game):
    return game.stderr().splitlines(keepends=True)


def open_popup(game, font, first_line):
    """Presses 'c' and waits for the popup; returns its second line as shown."""
    game.key("c")
    image = game.wait_screen(screen.popup_shown, "the popup over the dimmed menu")
    expect(screen.is_dimmed(image, screen.TITLE), "the menu behind is dimmed")
    shown = screen.white_text(image, font, screen.POPUP_ROW)
    expect(shown == first_line, f"the popup says {shown!r}")
    return image, screen.white_text(image, font, screen.POPUP_ROW + 1)


def close_popup(game, menu, key="Escape"):
    game.key(key)
    game.wait_screen(lambda image: image == menu, "the menu back as it was")
    expect(True, f"'{key}' closes the popup: the menu is back, pixel for pixel")


def expect_quiet_exit(game, what):
    status = game.wait_exit()
    expect(status == 0, f"{what} ends the program with status 0 (got {status})")
    expect(game.stdout() == "", f"nothing on stdout ({game.stdout()!r})")


def check_continue_without_save(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, menu = screen.start(session, workdir)
    # The key that closes the popup goes no further: 'n' starts no game, 'q' does not quit.
    for key in ("n", "q", "Escape"):
        _, second = open_popup(game, font, "No saved game to load.")
        expect(second == "", "and nothing more")
        close_popup(game, menu, key)
    game.key("q")
    expect_quiet_exit(game, "'q'")
    expect(game.stderr() == "", "a missing save is no failure: nothing on stderr")
    expect(sorted(p.name for p in workdir.iterdir()) == ["res"], "no save file was created")


def corrupt_check(name, make):
    def check(session):
        font = screen.Font(session.font)
        workdir = session.workdir()
        placed = place(workdir, make(session))
        game, menu = screen.start(session, workdir)
        _, reason = open_popup(game, font, "Failed to load save:")
        lines = report_lines(game)
        expect(len(lines) == 1 and lines[0].endswith("\n"), f"one failure report on stderr ({lines})")
        expect(reason != "" and reason in lines[0], f"the popup gives the reason from the report ({reason!r})")
        expect_untouched(workdir, placed, "with the popup up", running=True)
        close_popup(game, menu)
        game.key("q")
        expect_quiet_exit(game, "'q'")
        expect(report_lines(game) == lines, "no further report on stderr")
        expect_untouched(workdir, placed, "after quitting")
    check.__name__ = f"check_continue_with_{name}"
    return check


def random_bytes(_session):
    return random.Random(20260101).randbytes(4096)


def truncated_save(session):
    data = real_save(session)
    return data[:len(data) // 2]


def check_roots_that_are_not_a_game(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, menu = screen.start(session, workdir)
    roots = [b"42", b"[]", b'"savegame"', b"null", b"{}", b'{"engine": {}}', b'{"format": "something else"}']
    for count, root in enumerate(roots, start=1):
        print(f" JSON root {root.decode()}:", flush=True)
        placed = place(workdir, savefile.compress(root))
        image, second = open_popup(game, font, "Failed to load save:")
        expect(image.colours(*screen.tiles(0, screen.POPUP_ROW + 1, screen.COLUMNS)) == {screen.BLACK},
               "its second line is empty")
        lines = report_lines(game)
        expect(len(lines) == count, f"one more failure report on stderr ({lines[count - 1:]})")
        expect_untouched(workdir, placed, "with the popup up", running=True)
        close_popup(game, menu)
    game.key("q")
    expect_quiet_exit(game, "'q'")
    expect_untouched(workdir, placed, "after quitting")


def check_dead_player_save(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    path = savefile.path_in(workdir)
    path.write_bytes(real_save(session))
    document = savefile.kill_player(savefile.read(path))
    savefile.write(path, document)
    x, y = savefile.player_position(document)
    max_hp = savefile.player(document)["fighter"]["max_hp"]

    game, _ = screen.start(session, workdir, "c")
    image = screen.wait_map(game, "the map with an empty health bar", bar=screen.BAR_EMPTY)
    expected = f"HP: 0/{max_hp}"
    shown = font.read(image, 1, screen.BAR_ROW, len(expected) + 1)
    expect(shown == expected + " ", f"'c' continues the game: the map and an empty bar reading {shown!r}")
    expect(font.char_at(image, x, y) == "%", f"the player's remains '%' lie at {(x, y)}")

    # Before a turn has passed this is still the main screen, where Escape does nothing:
    # the message history opening after it shows that the game went on.
    game.key("Escape", "v")
    game.wait_screen(lambda image: font.char_at(image, 3, 3) == "┌", "the message history")
    game.key("Escape")
    game.wait_screen(lambda shot: shot == image, "the map back as it was")
    expect(True, "Escape on the map leaves the game running")

    game.key("period")
    game.key("Escape")
    expect_quiet_exit(game, "a wait turn, then Escape on the game-over screen,")
    expect(game.stderr() == "", f"nothing on stderr ({game.stderr()[-2000:]!r})")
    expect(not path.exists(), "the dead player's save file is gone")
    left = savefile.beside_save(workdir)
    stories = [name for name in left if re.fullmatch(r"velkaran-\d{4}-\d\d-\d\d-\d{6}\.txt", name)]
    expect(len(stories) == 1 and left == sorted(["res", "scores.txt", *stories]),
           f"and nothing else was left but the game's story and its score ({left})")


if __name__ == "__main__":
    harness.main([
        check_continue_without_save,
        corrupt_check("random_bytes", random_bytes),
        corrupt_check("a_truncated_save", truncated_save),
        check_roots_that_are_not_a_game,
        check_dead_player_save,
    ])
