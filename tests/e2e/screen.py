"""Reading the game's window back: tile geometry, the palette, text and the player.

The window shows the console at one pixel per tile-sheet pixel, and libtcod draws each cell
as its background with the glyph's alpha mask tinted in the foreground colour on top. So the
pixels of a cell that stand out from its background trace the glyph's mask, which is what
`Font` matches against res/font.png to read text off the screen.
"""

import struct
import subprocess
import zlib
from pathlib import Path

from harness import TILE_HEIGHT, TILE_WIDTH

COLUMNS = 80
MAP_ROWS = 43  # the floor is 80 x 43; rows 43-49 belong to the status panel

# The palette, as the game draws it.
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
LIT_FLOOR = (200, 180, 50)
BAR_FILLED = (0, 96, 0)
BAR_EMPTY = (64, 16, 16)
MENU_TITLE = (255, 255, 63)
MENU_TITLE_DIMMED = (31, 31, 7)  # a popup darkens everything behind it to an eighth

BAR_ROW = 45
NAMES_ROW = 44  # the names of what is under the mouse, from column 21
LOG_COLUMN = 21  # the message log: columns 21-60, rows 45-49

# Where the characters sit in the tile sheet (libtcod's TCOD layout: 32 cells a row).
_SHEET_COLUMNS = 32
_SHEET_INDEX = {chr(c): c - 0x20 for c in range(0x20, 0x40)}
_SHEET_INDEX.update({ch: 32 + i for i, ch in enumerate("@[\\]^_`{|}~")})
_SHEET_INDEX.update({chr(ord("A") + i): 96 + i for i in range(26)})
_SHEET_INDEX.update({chr(ord("a") + i): 128 + i for i in range(26)})
_SHEET_INDEX.update({"│": 46, "─": 47, "┤": 49, "├": 51, "└": 53, "┌": 54, "┐": 55, "┘": 56})

# SDL's blending is off by a step or two here and there, also next to a glyph; a pixel
# further than this from its cell's background belongs to the glyph.
_BLEND_SLACK = 6


def tiles(column, row, columns=1, rows=1):
    """The pixel rectangle (left, top, right, bottom) of a block of tiles."""
    return (column * TILE_WIDTH, row * TILE_HEIGHT, (column + columns) * TILE_WIDTH, (row + rows) * TILE_HEIGHT)


def tile_pixels(image, column, row):
    """The tile's pixels, row by row."""
    left, top = column * TILE_WIDTH, row * TILE_HEIGHT
    return [image.pixel(left + x, top + y) for y in range(TILE_HEIGHT) for x in range(TILE_WIDTH)]


def background(image, column, row):
    """The colour covering most of the tile: its background for any glyph of the sheet."""
    pixels = tile_pixels(image, column, row)
    return max(set(pixels), key=pixels.count)


def is_dimmed(image, rect):
    """True when every pixel of the rectangle is at most an eighth of full brightness."""
    return all(max(colour) <= 255 // 8 for colour in image.colours(*rect))


def same_outside(image, other, rect):
    """True when the two screenshots differ nowhere outside the pixel rectangle `rect`."""
    left, top, right, bottom = rect
    for y in range(image.height):
        if top <= y < bottom:
            if any(image.pixel(x, y) != other.pixel(x, y) for x in range(0, left)):
                return False
            if any(image.pixel(x, y) != other.pixel(x, y) for x in range(right, image.width)):
                return False
        elif _row_bytes(image, y) != _row_bytes(other, y):
            return False
    return True


def _row_bytes(image, y):
    stride = len(image.raw) // image.height
    return image.raw[y * stride:(y + 1) * stride]


def _read_png_alpha(path):
    """Width, height and the alpha channel of an 8-bit RGBA, non-interlaced PNG."""
    data = Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour_type, _, _, interlace = header
    if (depth, colour_type, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: expected 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    bpp, stride = 4, width * 4
    previous = bytearray(stride)
    alpha = bytearray()
    at = 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        alpha += line[3::4]
        previous = line
    return width, height, bytes(alpha)


class Font:
    """The tile sheet's glyphs, as masks of the pixels each one covers."""

    def __init__(self, path):
        width, _height, alpha = _read_png_alpha(path)
        # Per glyph: the pixels it touches at all, and those it covers at least half.
        self._glyphs = {}
        for ch, index in _SHEET_INDEX.items():
            left = (index % _SHEET_COLUMNS) * TILE_WIDTH
            top = (index // _SHEET_COLUMNS) * TILE_HEIGHT
            touched = strong = 0
            for y in range(TILE_HEIGHT):
                for x in range(TILE_WIDTH):
                    value = alpha[(top + y) * width + left + x]
                    bit = 1 << (y * TILE_WIDTH + x)
                    if value:
                        touched |= bit
                    if value >= 128:
                        strong |= bit
            self._glyphs[ch] = (touched, strong)
        if self._glyphs[" "] != (0, 0) or self._glyphs["@"][1] == 0:
            raise ValueError(f"{path} does not hold the game's tile sheet")

    def char_at(self, image, column, row):
        """The character drawn in the tile, or '?' if it is none the sheet has."""
        pixels = tile_pixels(image, column, row)
        bg = max(set(pixels), key=pixels.count)
        # A glyph's faintest pixels can vanish into the background, so a glyph fits when
        # nothing is drawn outside it and all of its solid part is drawn; the closest fit wins.
        drawn = 0
        for i, colour in enumerate(pixels):
            if max(abs(a - b) for a, b in zip(colour, bg)) > _BLEND_SLACK:
                drawn |= 1 << i
        full = (1 << (TILE_WIDTH * TILE_HEIGHT)) - 1
        fits = [(((touched ^ drawn) & touched).bit_count() + (drawn & ~touched & full).bit_count(), ch)
                for ch, (touched, strong) in self._glyphs.items()
                if not drawn & ~touched & full and strong & ~drawn == 0]
        return min(fits)[1] if fits else "?"

    def read(self, image, column, row, length):
        """The text in `length` tiles starting at (column, row)."""
        return "".join(self.char_at(image, column + i, row) for i in range(length))

    def row(self, image, row):
        """A whole screen row as text, without its trailing blanks."""
        return self.read(image, 0, row, COLUMNS).rstrip()


def white_tiles(image, rows=range(MAP_ROWS)):
    """(column, row) of every tile on the given rows that has a pure white pixel."""
    # In the image's 32-bit pixels a white one holds three 0xff bytes in a row: find those
    # quickly, then let Image.pixel decide.
    found = set()
    for row in rows:
        for y in range(row * TILE_HEIGHT, (row + 1) * TILE_HEIGHT):
            line = _row_bytes(image, y)
            at = line.find(b"\xff\xff\xff")
            while at >= 0:
                x = at // 4
                if x < image.width and image.pixel(x, y) == WHITE:
                    found.add((x // TILE_WIDTH, row))
                at = line.find(b"\xff\xff\xff", at + 1)
    return found


def white_text(image, font, row):
    """The text on a screen row from its first to its last tile drawn in pure white: what a
    popup prints over the dimmed screen."""
    columns = sorted(column for column, _ in white_tiles(image, [row]))
    return font.read(image, columns[0], row, columns[-1] - columns[0] + 1) if columns else ""


def find_player(image, font):
    """The map tile showing the player's '@', or None. The player is the only white glyph
    on the map apart from the lit stairs."""
    found = [tile for tile in sorted(white_tiles(image)) if font.char_at(image, *tile) == "@"]
    return found[0] if len(found) == 1 else None


def wait_map(game, what="the map with the health bar", bar=BAR_FILLED):
    """Waits until the game screen is drawn, told by the first cell of the health bar on
    row 45 (filled for a player with hit points left), and returns its screenshot."""
    return game.wait_screen(lambda image: set(tile_pixels(image, 0, BAR_ROW)) == {bar}, what)


def park_pointer(session):
    """Moves the pointer off the game window (800 x 800 at the screen's corner), so that
    no mouse motion reaches the game unless a check makes one."""
    subprocess.run(["xdotool", "mousemove", "1200", "1000"], env=session.env, check=True, capture_output=True)


# Directions as the game's keys name them.
VI_KEYS = {(-1, 0): "h", (0, 1): "j", (0, -1): "k", (1, 0): "l",
           (-1, -1): "y", (1, -1): "u", (-1, 1): "b", (1, 1): "n"}
ARROW_KEYS = {(0, -1): "Up", (0, 1): "Down", (-1, 0): "Left", (1, 0): "Right"}


def free_steps(image, font, player):
    """The directions in which the player can step without bumping into anything: a lit
    floor tile holding no creature (creatures are drawn as letters)."""
    px, py = player
    steps = []
    for (dx, dy) in VI_KEYS:
        x, y = px + dx, py + dy
        if not (0 <= x < COLUMNS and 0 <= y < MAP_ROWS):
            continue
        if background(image, x, y) == LIT_FLOOR and not font.char_at(image, x, y).isalpha():
            steps.append((dx, dy))
    return steps


# The title menu and its popup.
TITLE = tiles(36, 21, 8)  # "Velkaran", centred on column 40
POPUP_ROW = 25  # the popup's first line; a second line goes on row 26


def title_shown(image):
    return MENU_TITLE in image.colours(*TITLE)


def popup_shown(image):
    """A popup over the dimmed menu: the title darkened, white text on the popup's row."""
    title = image.colours(*TITLE)
    return MENU_TITLE not in title and MENU_TITLE_DIMMED in title and WHITE in image.colours(
        *tiles(0, POPUP_ROW, COLUMNS))


def start(session, workdir, key=None):
    """Starts the game in `workdir`, waits for the title menu and presses `key` there.
    Returns the game and the menu's screenshot."""
    park_pointer(session)
    game = session.start_game(workdir)
    game.wait_window()
    menu = game.wait_screen(title_shown, "the title menu")
    if key:
        game.key(key)
    return game, menu
