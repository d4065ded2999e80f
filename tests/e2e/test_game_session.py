"""A game played in the real window: started from the title menu, moved about with the
arrow keys and the letter keys, left with 'q' or by closing the window, and continued in a
later run from the save it left behind."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect  # noqa: E402


def wait_player_at(game, font, position, what):
    return game.wait_screen(lambda image: screen.find_player(image, font) == position, what)


def step(game, font, image, keys):
    """Steps the player onto a free neighbouring tile with one of `keys` (direction -> key
    name) and waits until the '@' shows there. Returns the new position and screen."""
    position = screen.find_player(image, font)
    free = screen.free_steps(image, font, position)
    choices = [d for d in keys if d in free]
    expect(choices, f"the player at {position} has a free tile to step to with {sorted(keys.values())}")
    dx, dy = choices[0]
    target = (position[0] + dx, position[1] + dy)
    game.key(keys[(dx, dy)])
    image = wait_player_at(game, font, target, f"the '@' to move from {position} to {target}")
    expect(True, f"'{keys[(dx, dy)]}' moves the player from {position} to {target}")
    return target, image


def new_game(session, workdir, font):
    game, _ = screen.start(session, workdir, "n")
    image = screen.wait_map(game)
    position = screen.find_player(image, font)
    expect(position is not None, f"'n' starts a game: the map and the player's '@' at {position} are drawn")
    return game, image


def check_new_game_moves_and_quit(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, image = new_game(session, workdir, font)
    diagonals = {d: k for d, k in screen.VI_KEYS.items() if d[0] and d[1]}
    orthogonals = {d: k for d, k in screen.VI_KEYS.items() if not (d[0] and d[1])}
    for keys in (screen.ARROW_KEYS, screen.ARROW_KEYS, diagonals | orthogonals, orthogonals):
        position, image = step(game, font, image, keys)
    game.key("q")
    document = savefile.expect_game_saved(game, workdir, "'q'")
    expect(savefile.player_position(document) == position,
           f"the save has the player where the screen last showed it, {position}")
    expect(savefile.current_floor(document) == 1, "the save is of the first floor")


def continue_game(session, workdir, font, document):
    """Continues the saved game and checks that the screen shows it."""
    game, _ = screen.start(session, workdir, "c")
    image = screen.wait_map(game, "the continued game's map")
    expect(not screen.title_shown(image), "'c' leaves the title menu for the map")
    position = savefile.player_position(document)
    expect(screen.find_player(image, font) == position, f"the '@' is where the save has the player, {position}")
    floor = savefile.current_floor(document)
    expected = f"Dungeon level: {floor} "  # the message log starts further right on that row
    expect(font.read(image, 0, 47, len(expected)) == expected, f"the status panel shows dungeon level {floor}")
    return game, image


def check_continue_same_game(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, _ = new_game(session, workdir, font)
    # A few turns give the monsters in view time to close in and fight: hit points, stacked
    # log messages and paths for the continued game to keep.
    game.key(*["period"] * 5)
    game.key("q")
    first = savefile.expect_game_saved(game, workdir, "'q' after five turns of waiting")

    game, _ = continue_game(session, workdir, font, first)
    game.key("q")
    second = savefile.expect_game_saved(game, workdir, "'q' right after continuing")
    expect(savefile.summary(second) == savefile.summary(first),
           f"the same game was saved again: player at {savefile.player_position(second)}, floor "
           f"{savefile.current_floor(second)}, the same {len(savefile.log_texts(second))} log messages")
    expect(second == first, f"the whole saved document is unchanged by continuing and quitting (the player "
                            f"at {savefile.player(second)['fighter']['hp']} hit points)")

    path = savefile.path_in(workdir)
    before_bytes, before_mtime = path.read_bytes(), path.stat().st_mtime_ns
    game, image = continue_game(session, workdir, font, second)
    start = savefile.player_position(second)
    free = savefile.free_steps(second)
    expect(free, f"the save has a free tile next to the player at {start}")
    dx, dy = free[0]
    target = (start[0] + dx, start[1] + dy)
    game.key(screen.VI_KEYS[(dx, dy)])
    wait_player_at(game, font, target, f"the '@' to move to {target}")
    game.close_request()
    third = savefile.expect_game_saved(game, workdir, "the close request after a step")
    expect(savefile.player_position(third) == target, f"the save has the player moved from {start} to {target}")
    expect(path.read_bytes() != before_bytes and path.stat().st_mtime_ns != before_mtime,
           "the save file was rewritten")
    expect(savefile.current_floor(third) == savefile.current_floor(second), "still on the same floor")
    # The turn may add to the log, or count a repeat of its last message once more.
    old, new = savefile.log_texts(second), savefile.log_texts(third)
    last = len(old) - 1
    expect(len(new) >= len(old) and new[:last] == old[:last] and new[last][0] == old[last][0]
           and new[last][1] >= old[last][1], f"the log goes on from the saved one ({old[last:]} -> {new[last:]})")


def check_close_request_saves(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, image = new_game(session, workdir, font)
    position, _ = step(game, font, image, screen.VI_KEYS)
    game.close_request()
    document = savefile.expect_game_saved(game, workdir, "the close request")
    expect(savefile.player_position(document) == position, f"the save has the player at {position}")


if __name__ == "__main__":
    harness.main([check_new_game_moves_and_quit, check_continue_same_game, check_close_request_saves])
