#!/usr/bin/env python3
"""Takes the README's pictures of the game in a terminal: plays a seeded game in a pseudo-terminal,
reads the screen back through pyte (a terminal emulator) and draws its cells with the game's tile
sheet as PNG files: docs/terminal-linux.png (TERM=linux, 8 colours and bold, 80 x 50, in the
Linux console's colours) and docs/terminal-80x24.png (TERM=xterm-256color, 80 x 24).

    python3 scripts/terminal_pictures.py [--game build/velkaran] [--font res/font.png] [--out docs]

What the picture shows is what the emulator holds, cell for cell: the glyphs the game sent, in
the colours the terminal would give them.
"""

import argparse
import struct
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import terminal  # noqa: E402  (first: it may start the script again under the Python that has pyte)
import screen  # noqa: E402
from harness import TILE_HEIGHT, TILE_WIDTH  # noqa: E402

SEED = "7"
MOVES = ("l", "l", "j", "l", ".", "k", "l")
# The Linux console's sixteen colours (its default palette), by pyte's names.
CONSOLE_COLOURS = {
    "black": (0, 0, 0), "red": (170, 0, 0), "green": (0, 170, 0), "brown": (170, 85, 0),
    "blue": (0, 0, 170), "magenta": (170, 0, 170), "cyan": (0, 170, 170), "white": (170, 170, 170),
    "brightblack": (85, 85, 85), "brightred": (255, 85, 85), "brightgreen": (85, 255, 85),
    "brightbrown": (255, 255, 85), "brightblue": (85, 85, 255), "brightmagenta": (255, 85, 255),
    "brightcyan": (85, 255, 255), "brightwhite": (255, 255, 255),
}


def colour(name, default, bold=False):
    """A cell colour as RGB: pyte's name of one of the sixteen, or six hex digits."""
    if name == "default":
        name = default
    if len(name) == 6 and all(c in "0123456789abcdefABCDEF" for c in name):
        return tuple(int(name[i:i + 2], 16) for i in (0, 2, 4))
    if bold and not name.startswith("bright"):
        name = "bright" + name
    return CONSOLE_COLOURS.get(name, CONSOLE_COLOURS["white"])


def render(pyte_screen, font_path):
    """The emulator's screen drawn with the tile sheet: (width, height, RGB bytes)."""
    sheet_width, _, alpha = screen._read_png_alpha(font_path)  # noqa: SLF001 (the tests' reader)
    columns, rows = pyte_screen.columns, pyte_screen.lines
    width, height = columns * TILE_WIDTH, rows * TILE_HEIGHT
    pixels = bytearray(width * height * 3)
    for y in range(rows):
        line = pyte_screen.buffer[y]
        for x in range(columns):
            cell = line[x]
            fg = colour(cell.fg, "white", cell.bold)
            bg = colour(cell.bg, "black")
            if cell.reverse:
                fg, bg = bg, fg
            index = screen._SHEET_INDEX.get(cell.data)  # noqa: SLF001
            for dy in range(TILE_HEIGHT):
                for dx in range(TILE_WIDTH):
                    a = 0
                    if index is not None:
                        sx = (index % screen._SHEET_COLUMNS) * TILE_WIDTH + dx  # noqa: SLF001
                        sy = (index // screen._SHEET_COLUMNS) * TILE_HEIGHT + dy  # noqa: SLF001
                        a = alpha[sy * sheet_width + sx]
                    if cell.underscore and dy == TILE_HEIGHT - 1:
                        a = 255
                    at = ((y * TILE_HEIGHT + dy) * width + x * TILE_WIDTH + dx) * 3
                    pixels[at:at + 3] = bytes((f * a + b * (255 - a)) // 255 for f, b in zip(fg, bg))
    return width, height, bytes(pixels)


def write_png(width, height, rgb, path):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows.extend(rgb[y * width * 3:(y + 1) * width * 3])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def picture(game_path, font, out, term, columns, rows, name):
    with tempfile.TemporaryDirectory() as workdir:
        game = terminal.TerminalGame(game_path, workdir, args=("--terminal", "--seed", SEED), columns=columns,
                                     rows=rows, env={"TERM": term})
        try:
            game.wait_for(lambda: "[N] Play a new game" in game.screen_text(), "the title menu")
            game.type("n")
            game.wait_for(lambda: "HP: 30/30" in game.screen_text(), "the game")
            for key in MOVES:
                game.type(key)
                time.sleep(0.2)
            time.sleep(0.5)
            width, height, rgb = render(game.screen, font)
            write_png(width, height, rgb, Path(out) / name)
            print(f"wrote {Path(out) / name} ({term}, {columns} x {rows})")
            game.type("q")
            game.wait_exit()
        finally:
            game.cleanup()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", default=str(ROOT / "build" / "velkaran"))
    parser.add_argument("--font", default=str(ROOT / "res" / "font.png"))
    parser.add_argument("--out", default=str(ROOT / "docs"))
    args = parser.parse_args()
    picture(args.game, args.font, args.out, "linux", 80, 50, "terminal-linux.png")
    picture(args.game, args.font, args.out, "xterm-256color", 80, 24, "terminal-80x24.png")


if __name__ == "__main__":
    main()
