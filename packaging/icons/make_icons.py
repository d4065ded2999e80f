#!/usr/bin/python3
"""Draws the game's icon, the player's "@" on a dark stone tile, at every size the
hicolor theme lists for it, as packaging/icons/velkaran-<size>.png.

The glyph comes from DejaVu Sans Mono Bold, the face the tile sheet is rendered from, so
the icon shows the same "@" as the game. Each size is drawn large and scaled down, which
keeps the edges smooth; the small sizes get a thicker rim so they still read.

    sudo apt-get install fonts-dejavu-core python3-pil
    /usr/bin/python3 packaging/icons/make_icons.py
"""

import argparse
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

SIZES = (16, 32, 48, 64, 128, 256)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"
OVERSAMPLE = 4

STONE = (38, 34, 46, 255)
RIM = (92, 82, 110, 255)
GLYPH = (255, 255, 63, 255)  # the colour of the title on the menu
GLOW = (224, 96, 16, 255)


def draw_icon(size, font_path):
    big = size * OVERSAMPLE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)

    margin = max(1, round(big * 0.03))
    radius = round(big * 0.18)
    rim = max(OVERSAMPLE, round(big * (0.06 if size <= 32 else 0.04)))
    draw.rounded_rectangle((margin, margin, big - 1 - margin, big - 1 - margin), radius, fill=RIM)
    draw.rounded_rectangle((margin + rim, margin + rim, big - 1 - margin - rim, big - 1 - margin - rim),
                           max(1, radius - rim), fill=STONE)

    # The glyph's ink is scaled to about 70 % of the tile's height and centred on the tile.
    font = ImageFont.truetype(font_path, big)
    left, top, right, bottom = draw.textbbox((0, 0), "@", font=font)
    font = ImageFont.truetype(font_path, round(big * 0.70 * big / (bottom - top)))
    left, top, right, bottom = draw.textbbox((0, 0), "@", font=font)
    x = (big - (right - left)) / 2 - left
    y = (big - (bottom - top)) / 2 - top
    glow_width = max(OVERSAMPLE, round(big * (0.04 if size <= 32 else 0.02)))
    draw.text((x, y), "@", font=font, fill=GLOW, stroke_width=glow_width, stroke_fill=GLOW)
    draw.text((x, y), "@", font=font, fill=GLYPH)

    return image.resize((size, size), Image.LANCZOS)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--font", default=FONT, help="the TrueType face to draw the glyph with")
    parser.add_argument("-o", "--output", default=str(Path(__file__).resolve().parent),
                        help="directory for velkaran-<size>.png")
    args = parser.parse_args()
    output = Path(args.output)
    output.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        icon = draw_icon(size, args.font)
        if icon.size != (size, size) or icon.mode != "RGBA":
            raise SystemExit(f"the {size} px icon came out as {icon.mode} {icon.size}")
        icon.save(output / f"velkaran-{size}.png", optimize=True)
        print(output / f"velkaran-{size}.png")


if __name__ == "__main__":
    main()
