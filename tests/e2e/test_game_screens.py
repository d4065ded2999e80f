"""The screens opened from the map: the inventory, the drop menu, the character sheet, the
look cursor and the message history. Each opens over the map with its key, shows what it
should, and closes with Escape back to the very same map, as no turn passes; and closing the
window while one is open saves the game like anywhere else in play."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import savefile  # noqa: E402
import screen  # noqa: E402
from harness import TILE_HEIGHT, TILE_WIDTH, expect  # noqa: E402

WELCOME = "Hello and welcome, adventurer, to yet another dungeon!"


def panel_column(player):
    # The panels go on the half of the screen the player is not on.
    return 40 if player[0] <= 30 else 0


class Panel:
    """A titled panel in white on black at the top of the screen, one text line per row."""

    def __init__(self, name, key, title, lines):
        self.name, self.key, self.title, self.lines = name, key, title, lines
        self.width = len(title) + 4
        self.height = len(lines) + 2

    def opened(self, image, font, player):
        return font.char_at(image, panel_column(player), 0) == "┌"

    def verify(self, image, baseline, font, player):
        x = panel_column(player)
        inner = self.width - 2
        expected = (["┌ " + self.title + " ┐"] + ["│" + line.ljust(inner) + "│" for line in self.lines]
                    + ["└" + "─" * inner + "┘"])
        shown = [font.read(image, x, row, self.width) for row in range(self.height)]
        expect(shown == expected, f"a panel at column {x}, row 0 reads {shown}")
        region = screen.tiles(x, 0, self.width, self.height)
        colours = image.colours(*region)
        expect(all(r == g == b for r, g, b in colours) and {screen.BLACK, screen.WHITE} <= colours
               and image.colours(*region) != baseline.colours(*region),
               f"the panel's {self.width} x {self.height} tiles turned to its black and white")
        expect(screen.same_outside(image, baseline, region), "nothing changed outside the panel")


class LookCursor:
    name, key = "look cursor", "slash"

    def opened(self, image, font, player):
        return screen.background(image, *player) == screen.WHITE

    def verify(self, image, baseline, font, player):
        expect(font.char_at(image, *player) == "@",
               f"the cursor starts on the player: the '@' at {player} shows on a white background")
        expect(screen.same_outside(image, baseline, screen.tiles(*player)), "nothing else changed")


class HistoryViewer:
    name, key = "message history", "v"
    LEFT, TOP, RIGHT, BOTTOM = 3, 3, 76, 46

    def opened(self, image, font, player):
        return font.char_at(image, self.LEFT, self.TOP) == "┌"

    def verify(self, image, baseline, font, player):
        width = self.RIGHT - self.LEFT + 1
        top = font.read(image, self.LEFT, self.TOP, width)
        bottom = font.read(image, self.LEFT, self.BOTTOM, width)
        sides = {font.read(image, self.LEFT, row, 1) + font.read(image, self.RIGHT, row, 1)
                 for row in range(self.TOP + 1, self.BOTTOM)}
        expect(top[0] + top[-1] + bottom[0] + bottom[-1] == "┌┐└┘" and sides == {"││"}
               and set(bottom[1:-1]) == {"─"},
               f"a frame spans columns {self.LEFT}-{self.RIGHT}, rows {self.TOP}-{self.BOTTOM}")
        expect("┤Message history├" in top, f"its top line carries the title ({top.strip('─┌┐')!r})")
        last = font.read(image, self.LEFT + 1, self.BOTTOM - 1, width - 2).rstrip()
        expect(last == WELCOME, f"the newest message is on the frame's bottom line ({last!r})")
        written = [row for row in range(self.TOP + 1, self.BOTTOM - 1)
                   if image.colours(*screen.tiles(self.LEFT + 1, row, width - 2)) != {screen.BLACK}]
        expect(written == [], f"the rest of the frame is empty black (rows written: {written})")
        region = screen.tiles(self.LEFT, self.TOP, width, self.BOTTOM - self.TOP + 1)
        expect(screen.same_outside(image, baseline, region), "nothing changed outside the frame")


SCREENS = [
    Panel("inventory", "i", "Select an item to use", ["(a) Dagger (E)"]),
    Panel("drop menu", "d", "Select an item to drop", ["(a) Dagger (E)"]),
    Panel("character sheet", "c", "Character Information", 
          ["Level: 1", "XP: 0", "XP for next Level: 350", "Attack: 5", "Defense: 1"]),
    LookCursor(),
    HistoryViewer(),
]


def new_game(session, font):
    workdir = session.workdir()
    game, _ = screen.start(session, workdir, "n")
    image = screen.wait_map(game)
    player = screen.find_player(image, font)
    expect(player is not None, f"'n' starts a game with the player's '@' at {player}")
    return workdir, game, player


def open_screen(game, font, player, shown):
    game.key(shown.key)
    return game.wait_screen(lambda image: shown.opened(image, font, player), f"the {shown.name} to open")


def check_screens_open_and_close(session):
    font = screen.Font(session.font)
    workdir, game, player = new_game(session, font)
    # The look cursor leaves the mouse's place on the player; with the mouse already there,
    # the map is exactly the same after every screen.
    x, y = player
    game.mouse("mousemove", "--window", str(game.window), str(x * TILE_WIDTH + TILE_WIDTH // 2),
               str(y * TILE_HEIGHT + TILE_HEIGHT // 2))
    baseline = game.wait_screen(lambda image: font.read(image, screen.LOG_COLUMN, screen.NAMES_ROW, 7) == "Player ",
                                "the name under the mouse")
    expect(True, "with the mouse on the '@', the status panel names the Player")
    for shown in SCREENS:
        print(f" {shown.name} ('{shown.key}'):", flush=True)
        image = open_screen(game, font, player, shown)
        shown.verify(image, baseline, font, player)
        game.key("Escape")
        game.wait_screen(lambda image: image == baseline, "the map back as it was")
        expect(True, "Escape goes back to the map, pixel for pixel as before")
    game.key("q")
    document = savefile.expect_game_saved(game, workdir, "'q' after the screens")
    expect(savefile.player_position(document) == player, "no screen moved the player")


def make_close_check(shown):
    def check(session):
        font = screen.Font(session.font)
        workdir, game, player = new_game(session, font)
        open_screen(game, font, player, shown)
        expect(True, f"the {shown.name} is open")
        game.close_request()
        document = savefile.expect_game_saved(game, workdir, f"the close request over the {shown.name}")
        expect(savefile.player_position(document) == player, f"the save has the player at {player}")
    check.__name__ = f"check_close_request_over_{shown.name.replace(' ', '_')}"
    return check


if __name__ == "__main__":
    harness.main([check_screens_open_and_close] + [make_close_check(shown) for shown in SCREENS])
