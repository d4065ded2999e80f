#!/usr/bin/env python3
"""Takes the README's screenshots: starts the built game under Xvfb, plays a few keys and saves
the window as PNG files, docs/title.png (the title menu) and docs/game.png (a new game after a
few moves), and docs/palette-NAME.png for each palette (one seeded game, so all show one floor).

    python3 scripts/screenshot.py [--game build/velkaran] [--font res/font.png] [--out docs]

Needs Xvfb and xdotool (scripts/install-deps.sh installs them) and a built game. Floors are
random, so every run shows another one.
"""

import argparse
import struct
import sys
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import harness  # noqa: E402
from harness import TILE_HEIGHT, TILE_WIDTH  # noqa: E402

MENU_TITLE = (255, 255, 63)
BAR_FILLED = (0, 96, 0)
TITLE = (36 * TILE_WIDTH, 21 * TILE_HEIGHT, 44 * TILE_WIDTH, 22 * TILE_HEIGHT)
HP_BAR = (0, 45 * TILE_HEIGHT, 20 * TILE_WIDTH, 46 * TILE_HEIGHT)
# A few steps right and down, a wait, and back: on any floor some of them are legal moves.
MOVES = ("l", "l", "j", "l", "period", "k", "l")
PALETTES = ("default", "high-contrast", "protanopia", "deuteranopia", "tritanopia")
PALETTE_SEED = "7"


def write_png(image, path):
    """Writes an x11.Image as an 8-bit RGB PNG."""
    rows = bytearray()
    for y in range(image.height):
        rows.append(0)  # no filter
        for x in range(image.width):
            rows.extend(image.pixel(x, y))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                     + chunk(b"IEND", b""))
    print(f"wrote {path} ({image.width} x {image.height})")


def settled(game, quiet=0.5, timeout=harness.STARTUP_TIMEOUT):
    """The window's image once it has stopped changing for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last = game.screenshot()
    since = time.monotonic()
    while time.monotonic() - since < quiet:
        if time.monotonic() > deadline:
            raise harness.CheckFailed("the window kept changing")
        time.sleep(0.1)
        image = game.screenshot()
        if image != last:
            last, since = image, time.monotonic()
    return last


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", default=str(ROOT / "build" / "velkaran"), help="the built game binary")
    parser.add_argument("--font", default=str(ROOT / "res" / "font.png"), help="the tile sheet")
    parser.add_argument("--out", default=str(ROOT / "docs"), help="where title.png and game.png go")
    args = parser.parse_args()
    if not Path(args.game).is_file():
        sys.exit(f"no game binary at {args.game}: build it first (cmake --build build --target velkaran)")
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)

    xvfb = harness.Xvfb()
    session = harness.Session(args.game, args.font, xvfb)
    try:
        game = session.start_game()
        game.wait_window()
        game.wait_screen(lambda image: MENU_TITLE in image.colours(*TITLE), "the title menu")
        write_png(settled(game), out / "title.png")

        game.key("n")
        game.wait_screen(lambda image: BAR_FILLED in image.colours(*HP_BAR), "the new game")
        game.key(*MOVES)
        write_png(settled(game), out / "game.png")

        game.key("q")
        status = game.wait_exit()
        if status != 0:
            sys.exit(f"the game ended with status {status}: {game.stderr()}")

        for name in PALETTES:
            game = session.start_game(args=("--seed", PALETTE_SEED, "--palette", name))
            game.wait_window()
            game.wait_screen(lambda image: MENU_TITLE in image.colours(*TITLE), "the title menu")
            game.key("n")
            game.wait_screen(lambda image: BAR_FILLED in image.colours(*HP_BAR), "the new game")
            game.key(*MOVES)
            write_png(settled(game), out / f"palette-{name}.png")
            game.key("q")
            status = game.wait_exit()
            if status != 0:
                sys.exit(f"the game ended with status {status}: {game.stderr()}")
    finally:
        session.cleanup()
        xvfb.stop()


if __name__ == "__main__":
    main()
