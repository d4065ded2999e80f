"""The rules of play with real keys in the real window: a kobold killed in melee leaves its
corpse, drawn as a dark red '%' that the player walks over; an item is picked up; and the
stairs lead down to the next floor.

Where things stand is arranged through the save file: a new game is started and left at
once, and its save is rewritten into one small room before the game continues it."""

import copy
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import expect  # noqa: E402

# The room's floor spans columns 10-16 and rows 10-14; walls everywhere else.
ROOM = (10, 10, 16, 14)
PLAYER = (12, 12)
KOBOLD = (13, 12)  # one hit point left
POTION = (13, 13)
STAIRS = (13, 14)

CORPSE_COLOUR = (191, 0, 0)
LOG_ROWS = range(45, 50)
WELCOME = ["Hello and welcome, adventurer, to yet", "another dungeon!"]


def palette_index(game_map, wanted):
    """The index of the first tile of the save's palette for which `wanted(tile)` holds."""
    for index, tile in enumerate(game_map["tiles"]["palette"]):
        if wanted(tile):
            return index
    raise ValueError("the save's palette lacks a tile kind the room needs")


def player_power(record):
    """The player's attack: base power and the bonuses of what it wears."""
    items = record["inventory"]["items"]
    worn = [items[slot] for slot in record["equipment"].values() if slot is not None]
    return record["fighter"]["base_power"] + sum(item["equippable"]["power_bonus"] for item in worn)


def arrange(document):
    """Rewrites the current floor into the room, with the player, the kobold, the potion and
    the stairs in their places, all in view."""
    game_map = document["engine"]["game_map"]
    width, height = game_map["width"], game_map["height"]
    wall = palette_index(game_map, lambda t: not t["walkable"])
    floor = palette_index(game_map, lambda t: t["walkable"] and t["light"]["ch"] == ord(" "))
    stairs = palette_index(game_map, lambda t: t["light"]["ch"] == ord(">"))
    left, top, right, bottom = ROOM

    def in_room(x, y, margin=0):
        return left - margin <= x <= right + margin and top - margin <= y <= bottom + margin

    cells = [floor if in_room(x, y) else wall for y in range(height) for x in range(width)]
    cells[STAIRS[1] * width + STAIRS[0]] = stairs
    savefile.set_cells(document, cells)
    game_map["downstairs_location"] = list(STAIRS)
    # The room and its walls are what the player sees until the first turn computes the view.
    savefile.set_flags(document, [in_room(x, y, 1) for y in range(height) for x in range(width)])

    player = savefile.player(document)
    player["x"], player["y"] = PLAYER
    kobold = copy.deepcopy(player)
    kobold.update({"id": player["id"] + 1, "x": KOBOLD[0], "y": KOBOLD[1], "char": ord("k"), "color": [84, 36, 0],
                   "name": "Kobold", "ai": {"kind": "HostileEnemy", "path": []},
                   "fighter": {"max_hp": 10, "hp": 1, "base_defense": 0, "base_power": 2},
                   "inventory": {"capacity": 0, "items": []}, "equipment": {"weapon": None, "armor": None}})
    kobold["level"].update({"current_xp": 0, "level_up_base": 0, "xp_given": 35})
    potion = copy.deepcopy(player["inventory"]["items"][0])
    potion.update({"id": player["id"] + 2, "x": POTION[0], "y": POTION[1], "char": ord("!"), "color": [127, 0, 255],
                   "name": "Health Potion", "consumable": {"kind": "HealingConsumable", "amount": 4},
                   "equippable": None})
    game_map["entities"] = [player, kobold, potion]
    return player_power(player)


def log_lines(image, font):
    return [font.read(image, screen.LOG_COLUMN, row, 40).rstrip() for row in LOG_ROWS]


def press(game, font, key, what, done):
    """Presses `key` and waits until `done(image)` holds; returns that screenshot."""
    game.key(key)
    image = game.wait_screen(done, what)
    expect(True, what)
    return image


def glyph_colour(image, column, row):
    """The colour of the tile's glyph: its pixel furthest from the background. The sheet's
    glyphs are nearly opaque at their strongest, so that pixel is within a few steps of the
    foreground colour."""
    bg = screen.background(image, column, row)
    return max(screen.tile_pixels(image, column, row), key=lambda c: sum(abs(a - b) for a, b in zip(c, bg)))


def check_kill_pick_up_and_descend(session):
    font = screen.Font(session.font)
    workdir = session.workdir()
    game, _ = screen.start(session, workdir, "n")
    screen.wait_map(game)
    game.key("q")
    document = savefile.expect_game_saved(game, workdir, "'q' on a new game")
    power = arrange(document)
    savefile.write(savefile.path_in(workdir), document)

    game, _ = screen.start(session, workdir, "c")
    image = screen.wait_map(game, "the arranged game")
    expect(screen.find_player(image, font) == PLAYER and font.char_at(image, *KOBOLD) == "k"
           and font.char_at(image, *POTION) == "!" and font.char_at(image, *STAIRS) == ">",
           f"the room shows the '@' at {PLAYER}, the kobold, the potion and the stairs")

    # Into the kobold: the blow, the death and the experience, in that order.
    kill = ["Player attacks Kobold for %d hit points." % power, "Kobold is dead!", "You gain 35 experience points."]
    image = press(game, font, "l", "'l' kills the kobold: the log ends with the attack, the death and the experience",
                  lambda image: log_lines(image, font) == WELCOME + kill)
    expect(font.char_at(image, *KOBOLD) == "%" and screen.background(image, *KOBOLD) == screen.LIT_FLOOR,
           f"its corpse shows as a '%' on the lit floor at {KOBOLD}")
    colour = glyph_colour(image, *KOBOLD)
    expect(all(abs(a - b) <= 4 for a, b in zip(colour, CORPSE_COLOUR)),
           f"the '%' is drawn in {CORPSE_COLOUR} (its strongest pixel is {colour})")

    # The corpse blocks nothing, and the player is drawn over it.
    press(game, font, "l", f"'l' walks onto the corpse: the '@' covers it at {KOBOLD}",
          lambda image: screen.find_player(image, font) == KOBOLD)
    press(game, font, "j", f"'j' steps onto the potion at {POTION}",
          lambda image: screen.find_player(image, font) == POTION)
    image = press(game, font, "g", "'g' picks the potion up",
                  lambda image: log_lines(image, font)[-1] == "You picked up the Health Potion!")
    image = press(game, font, "j", f"'j' steps onto the stairs at {STAIRS}",
                  lambda image: screen.find_player(image, font) == STAIRS)
    expect(font.char_at(image, *POTION) == " ", f"nothing is left at {POTION}")
    expect(log_lines(image, font)[-1] == "You picked up the Health Potion!", "moving adds nothing to the log")

    # Down the stairs: '>' is Shift with the '.' key.
    press(game, font, "shift+period", "Shift+'.' descends: the log says so and the status panel shows level 2",
          lambda image: log_lines(image, font)[-1] == "You descend the staircase."
          and font.read(image, 0, 47, 17) == "Dungeon level: 2 ")
    game.key("q")
    saved = savefile.expect_game_saved(game, workdir, "'q' on the second floor")
    expect(savefile.current_floor(saved) == 2, "the save is of the second floor")
    carried = [item["name"] for item in savefile.player(saved)["inventory"]["items"]]
    expect(carried == ["Dagger", "Health Potion"], f"the player carries the dagger and the potion ({carried})")


if __name__ == "__main__":
    harness.main([check_kill_pick_up_and_descend])
