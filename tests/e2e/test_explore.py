"""Explore, travel to the way down and a click's travel with real keys, in the window and in the
terminal: 't' walks to the stairs under a corpse, a click on the map walks there, 'x' explores
step by step until a key ends it (and does nothing else) and then until a kobold comes into view,
with its message; F1 names the keys, and keys.txt rebinds them.

Where things stand is arranged through the save file: a new game is started and left at once,
and its save is rewritten into a room with the stairs under a corpse, and a corridor east to a
second room where a kobold waits out of sight."""

import copy
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import terminal  # noqa: E402  (first: it may start the tests again under the Python that has pyte)
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import TILE_HEIGHT, TILE_WIDTH, expect, wait_until  # noqa: E402
from terminal import Games  # noqa: E402

ROOM = (10, 10, 16, 14)
PLAYER = (12, 12)
STAIRS = (10, 14)
CLICKED = (16, 11)
CORRIDOR_ROW = 12
FAR_ROOM = (40, 8, 48, 16)
KOBOLD = (47, 12)
LOG_ROWS = range(45, 50)


def palette_index(game_map, wanted):
    for index, tile in enumerate(game_map["tiles"]["palette"]):
        if wanted(tile):
            return index
    raise ValueError("the save's palette lacks a tile kind the floor needs")


def inside(area, x, y, margin=0):
    left, top, right, bottom = area
    return left - margin <= x <= right + margin and top - margin <= y <= bottom + margin


def arrange(document):
    game_map = document["engine"]["game_map"]
    width, height = game_map["width"], game_map["height"]
    wall = palette_index(game_map, lambda t: not t["walkable"])
    floor = palette_index(game_map, lambda t: t["walkable"] and t["light"]["ch"] == ord(" "))
    stairs = palette_index(game_map, lambda t: t["light"]["ch"] == ord(">"))

    def ground(x, y):
        if (x, y) == STAIRS:
            return stairs
        open_ = inside(ROOM, x, y) or inside(FAR_ROOM, x, y) or (y == CORRIDOR_ROW and ROOM[2] < x < FAR_ROOM[0])
        return floor if open_ else wall

    savefile.set_cells(document, [ground(x, y) for y in range(height) for x in range(width)])
    game_map["downstairs_location"] = list(STAIRS)
    savefile.set_flags(document, [inside(ROOM, x, y, 1) for y in range(height) for x in range(width)])
    player = savefile.player(document)
    player["x"], player["y"] = PLAYER
    kobold = copy.deepcopy(player)
    kobold.update({"id": player["id"] + 1, "x": KOBOLD[0], "y": KOBOLD[1], "char": ord("k"), "color": [84, 36, 0],
                   "name": "Kobold", "ai": {"kind": "HostileEnemy", "path": []},
                   "fighter": {"max_hp": 10, "hp": 10, "base_defense": 0, "base_power": 2},
                   "inventory": {"capacity": 0, "items": []}, "equipment": {"weapon": None, "armor": None}})
    kobold["level"].update({"current_xp": 0, "level_up_base": 0, "xp_given": 35})
    corpse = copy.deepcopy(kobold)
    corpse.update({"id": player["id"] + 2, "x": STAIRS[0], "y": STAIRS[1], "char": ord("%"), "color": [191, 0, 0],
                   "name": "Remains of Kobold", "ai": None, "blocks_movement": False, "render_order": "CORPSE"})
    corpse["fighter"]["hp"] = 0
    game_map["entities"] = [player, kobold, corpse]


def arranged_workdir(session, keys=None):
    """A folder with the arranged save in it (and `keys` as its keys.txt), made by a game in the
    window."""
    workdir = session.workdir(with_font=True)
    game, _ = screen.start(session, workdir, "n")
    screen.wait_map(game)
    game.key("q")
    document = savefile.expect_game_saved(game, workdir, "'q' on a new game")
    arrange(document)
    savefile.write(savefile.path_in(workdir), document)
    if keys:
        (workdir / "keys.txt").write_text(keys)
    return workdir


# --- the window ---------------------------------------------------------------------------------

def window_player(game, font):
    return screen.find_player(game.screenshot(), font)


def window_log(image, font):
    return [font.read(image, screen.LOG_COLUMN, row, 40).rstrip() for row in LOG_ROWS]


def window_walk_to(game, font, goal, what):
    """Waits for the '@' to reach `goal`, noting every place it was seen on the way."""
    seen = []

    def there():
        at = window_player(game, font)
        if at and (not seen or seen[-1] != at):
            seen.append(at)
        return at == goal
    wait_until(there, 20, what)
    return seen


def check_window_explore_travel_and_click(session):
    font = screen.Font(session.font)
    workdir = arranged_workdir(session)
    game, _ = screen.start(session, workdir, "c")
    image = screen.wait_map(game, "the arranged game")
    expect(screen.find_player(image, font) == PLAYER and font.char_at(image, *STAIRS) == "%",
           f"the '@' at {PLAYER}, the corpse hiding the stairs at {STAIRS}")

    game.key("t")
    seen = window_walk_to(game, font, STAIRS, "'t' to walk to the stairs under the corpse")
    expect(len(seen) >= 2, f"'t' walked to the stairs under the corpse, drawn on the way ({seen})")

    x, y = CLICKED
    game.mouse("mousemove", "--window", str(game.window), str(x * TILE_WIDTH + TILE_WIDTH // 2),
               str(y * TILE_HEIGHT + TILE_HEIGHT // 2), "click", "1")
    window_walk_to(game, font, CLICKED, f"a click on {CLICKED} to walk there")
    expect(True, f"a click on {CLICKED} walked there")
    game.mouse("mousemove", "--window", str(game.window), "0", "0")

    before = window_log(game.screenshot(), font)
    game.key("x")
    wait_until(lambda: (window_player(game, font) or (0, 0))[0] >= ROOM[2] + 3, 20, "'x' to walk into the corridor")
    game.key("g")
    time.sleep(0.3)
    stopped = window_player(game, font)
    time.sleep(0.5)
    image = game.screenshot()
    expect(screen.find_player(image, font) == stopped and window_log(image, font) == before,
           f"'g' ended the walk at {stopped} and did nothing else (the log as it was)")

    game.key("x")
    image = game.wait_screen(lambda shot: window_log(shot, font)[-1] == "A kobold comes into view.",
                             "'x' to explore until the kobold comes into view", timeout=30)
    expect(font.char_at(image, *KOBOLD) == "k", "explore stopped with the kobold in view, and said so")
    game.key("x")
    game.wait_screen(lambda shot: window_log(shot, font)[-1] == "Not with a kobold in view.",
                     "'x' refused with the kobold in view")
    expect(True, "'x' with the kobold in view says 'Not with a kobold in view.'")

    game.key("F1")
    image = game.wait_screen(lambda shot: "Keys" in font.row(shot, 2), "the help screen")
    rows = [font.row(image, y) for y in range(3, 40)]
    explore = next((r for r in rows if "explore the floor" in r), "")
    travel = next((r for r in rows if "travel to the way down" in r), "")
    expect("x, o" in explore and travel.split()[-2:-1] == ["t"], f"F1 names the keys ({explore.strip()!r}, {travel.strip()!r})")
    game.key("Escape")
    screen.wait_map(game)
    game.key("q")
    expect(game.wait_exit() == 0 and game.stderr() == "", f"'q' saves and quits (stderr {game.stderr()!r})")


def check_window_keys_file_rebinds_explore(session):
    font = screen.Font(session.font)
    workdir = arranged_workdir(session, keys="explore = e\ntravel_down = Shift+t\n")
    game, _ = screen.start(session, workdir, "c")
    screen.wait_map(game, "the arranged game")
    game.key("x")
    time.sleep(0.5)
    expect(window_player(game, font) == PLAYER, "'x' no longer explores")
    game.key("shift+t")
    window_walk_to(game, font, STAIRS, "Shift+t to travel to the stairs")
    game.key("e")
    wait_until(lambda: window_player(game, font) != STAIRS, 10, "'e' to explore")
    expect(True, "keys.txt's keys explore and travel, the old ones do nothing")
    game.key("g")  # ends the walk: a key during a walk does nothing else, 'q' included
    time.sleep(0.3)
    game.key("q")
    expect(game.wait_exit() == 0, "'q' saves and quits")


# --- the terminal -------------------------------------------------------------------------------

def terminal_log(game):
    return [game.text(screen.LOG_COLUMN, row, 40).rstrip() for row in LOG_ROWS]


def check_terminal_explore_travel_and_click(session):
    workdir = arranged_workdir(session)
    with Games(session) as games:
        game = games.start(workdir, args=("--terminal",))
        game.wait_for(lambda: game.text(36, 21, 8) == "Velkaran", "the title menu")
        game.type("c")
        game.wait_for(lambda: game.find("@") == PLAYER, "the arranged game")
        expect(game.text(*STAIRS, 1) == "%", "the corpse hides the stairs")

        game.type("t")
        game.wait_for(lambda: game.find("@") == STAIRS, "'t' to walk to the stairs under the corpse")
        expect(True, "'t' walked to the stairs under the corpse")
        x, y = CLICKED
        game.type(f"\x1b[<0;{x + 1};{y + 1}M\x1b[<0;{x + 1};{y + 1}m")
        game.wait_for(lambda: game.find("@") == CLICKED, f"a click on {CLICKED} to walk there")
        expect(True, f"a click on {CLICKED} walked there")

        before = terminal_log(game)
        game.type("x")
        game.wait_for(lambda: (game.find("@") or (0, 0))[0] >= ROOM[2] + 3, "'x' to walk into the corridor")
        game.type("g")
        time.sleep(0.3)
        stopped = game.find("@")
        time.sleep(0.5)
        expect(game.find("@") == stopped and terminal_log(game) == before,
               f"'g' ended the walk at {stopped} and did nothing else")

        game.type("x")
        game.wait_for(lambda: terminal_log(game)[-1] == "A kobold comes into view.",
                      "'x' to explore until the kobold comes into view", timeout=30)
        expect(True, "explore stopped with the kobold in view, and said so")

        game.type("\x1bOP")
        game.wait_for(lambda: "Keys" in game.row(2), "the help screen")
        explore = next((game.row(y) for y in range(3, 40) if "explore the floor" in game.row(y)), "")
        expect("x, o" in explore, f"F1 names explore's keys ({explore.strip()!r})")
        game.type(" ")
        game.wait_for(lambda: "Keys" not in game.row(2), "the map after any key")
        game.type("q")
        expect(game.wait_exit() == 0 and game.stderr() == "", f"'q' saves and quits ({game.stderr()!r})")


def check_terminal_of_24_rows_explores_without_using_the_processor_between_steps(session):
    """In 80 x 24 the walk is drawn step by step as well, and its pauses cost no processor time:
    the walk down the corridor to the kobold, some thirty steps a twentieth of a second apart,
    keeps the processor busy for what its steps themselves cost (2 of the 150 clock ticks of the
    walk in the dev build): under a fifth of the walk's time even in the sanitizer build."""
    workdir = arranged_workdir(session)
    with Games(session) as games:
        game = games.start(workdir, args=("--terminal",), rows=24)
        game.wait_for(lambda: "Velkaran" in game.screen_text(), "the title menu")
        game.type("c")
        start = game.wait_for(lambda: game.find("@", rows=range(0, 24)), "the arranged game")
        game.type("t")
        game.wait_for(lambda: game.find("@", rows=range(0, 24)) not in (None, start), "'t' to walk")
        time.sleep(1)
        before = game.cpu_ticks()
        began = time.monotonic()
        game.type("x")
        seen = set()

        def stopped():
            at = game.find("@", rows=range(0, 24))
            if at:
                seen.add(at)
            return "A kobold comes into view." in game.screen_text()
        wait_until(stopped, 30, "'x' to explore until the kobold comes into view")
        took = time.monotonic() - began
        ticks = game.cpu_ticks() - before
        expect(len(seen) >= 10, f"the walk was drawn step by step in 24 rows ({len(seen)} places seen)")
        expect(ticks <= took * 100 / 5, f"a walk of {took:.1f} s took {ticks} clock ticks of processor time")
        game.type("q")
        expect(game.wait_exit() == 0, "'q' saves and quits")


if __name__ == "__main__":
    harness.main([check_window_explore_travel_and_click, check_window_keys_file_rebinds_explore,
                  check_terminal_explore_travel_and_click,
                  check_terminal_of_24_rows_explores_without_using_the_processor_between_steps])
