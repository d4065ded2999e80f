#!/usr/bin/python3
"""Build the game's tile sheet, res/font.png, from DejaVu Sans Mono Bold.

The sheet is 32 columns x 8 rows of equal cells in libtcod's "TCOD" layout:
the cell at row-major position i holds the code point TCOD_CHARMAP_TCOD[i].
That table is read at run time from libtcod's tileset.h (the same array the
game hands to the tileset loader), so the sheet always matches the installed
libtcod.

Glyphs are white with the coverage in the alpha channel; libtcod uses the
alpha of an RGBA sheet as the glyph mask and tints it with the cell's
foreground colour.  Box-drawing lines and block elements are drawn here
pixel by pixel rather than taken from the font, so that they fill their cells
exactly and join up with their neighbours.

Run with:  /usr/bin/python3 tools/make_font.py
"""

import argparse
import re
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

COLUMNS, ROWS = 32, 8
DEFAULT_HEADER = "/usr/include/libtcod/tileset.h"
FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")
DEFAULT_FONT = FONT_DIR / "DejaVuSansMono-Bold.ttf"
DEFAULT_OUTPUT = Path(__file__).resolve().parent.parent / "res" / "font.png"

# Box-drawing characters made of plain light or double strokes.  Each maps to
# (weight, arms) where arms are the cell edges the strokes reach:
# u = up, d = down, l = left, r = right.
BOX = {
    0x2500: ("light", "lr"), 0x2502: ("light", "ud"),
    0x250C: ("light", "rd"), 0x2510: ("light", "ld"),
    0x2514: ("light", "ur"), 0x2518: ("light", "ul"),
    0x251C: ("light", "udr"), 0x2524: ("light", "udl"),
    0x252C: ("light", "lrd"), 0x2534: ("light", "lru"),
    0x253C: ("light", "udlr"),
    0x2550: ("double", "lr"), 0x2551: ("double", "ud"),
    0x2554: ("double", "rd"), 0x2557: ("double", "ld"),
    0x255A: ("double", "ur"), 0x255D: ("double", "ul"),
    0x2560: ("double", "udr"), 0x2563: ("double", "udl"),
    0x2566: ("double", "lrd"), 0x2569: ("double", "lru"),
    0x256C: ("double", "udlr"),
}

# Block elements: a predicate on (x, y, w, h) saying which pixels are solid.
# Shades are 2x2 dither patterns, so they tile seamlessly in even-sized cells.
BLOCKS = {
    0x2580: lambda x, y, w, h: y < h // 2,                    # upper half
    0x2584: lambda x, y, w, h: y >= h // 2,                   # lower half
    0x2588: lambda x, y, w, h: True,                          # full block
    0x258C: lambda x, y, w, h: x < w // 2,                    # left half
    0x2590: lambda x, y, w, h: x >= w // 2,                   # right half
    0x2591: lambda x, y, w, h: x % 2 == 0 and y % 2 == 0,     # light shade
    0x2592: lambda x, y, w, h: (x + y) % 2 == 0,              # medium shade
    0x2593: lambda x, y, w, h: x % 2 == 0 or y % 2 == 0,      # dark shade
    0x2596: lambda x, y, w, h: x < w // 2 and y >= h // 2,    # lower left
    0x2597: lambda x, y, w, h: x >= w // 2 and y >= h // 2,   # lower right
    0x2598: lambda x, y, w, h: x < w // 2 and y < h // 2,     # upper left
    0x259A: lambda x, y, w, h: (x < w // 2) == (y < h // 2),  # UL + LR
    0x259D: lambda x, y, w, h: x >= w // 2 and y < h // 2,    # upper right
}

# Glyphs whose thin outlines fall between pixels at this size and come out
# as a grey smudge when anti-aliased; rendered in plain black and white they
# snap to crisp one-pixel lines.
NO_ANTIALIAS = {0x2610, 0x2611}  # ballot box, ballot box with check

# Never drawn: 0 marks unused sheet positions, and the game relies on code
# point 1 drawing nothing at all.
ALWAYS_BLANK = {0, 1}


def read_charmap(header_path):
    """Return the 256 code points of TCOD_CHARMAP_TCOD from libtcod's header."""
    try:
        text = Path(header_path).read_text()
    except OSError as err:
        sys.exit(f"cannot read {header_path}: {err}")
    match = re.search(r"TCOD_CHARMAP_TCOD\s*\[\s*256\s*\]\s*=\s*\{(.*?)\}", text, re.S)
    if not match:
        sys.exit(f"{header_path}: no TCOD_CHARMAP_TCOD array found")
    body = re.sub(r"//[^\n]*|/\*.*?\*/", "", match.group(1), flags=re.S)
    values = [int(tok, 0) for tok in re.findall(r"0[xX][0-9A-Fa-f]+|\d+", body)]
    if len(values) != COLUMNS * ROWS:
        sys.exit(f"{header_path}: TCOD_CHARMAP_TCOD has {len(values)} entries, expected 256")
    return values


def font_codepoints(font_path):
    """Return the set of BMP code points the font maps to a real glyph.

    Reads the Windows Unicode (3, 1) format-4 subtable of the font's 'cmap'.
    """
    try:
        data = Path(font_path).read_bytes()
    except OSError as err:
        sys.exit(f"cannot read {font_path}: {err}")
    num_tables = struct.unpack_from(">H", data, 4)[0]
    tables = {}
    for i in range(num_tables):
        tag, _checksum, offset, _length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        tables[tag] = offset
    cmap = tables[b"cmap"]
    num_subtables = struct.unpack_from(">H", data, cmap + 2)[0]
    for i in range(num_subtables):
        platform, encoding, sub = struct.unpack_from(">HHI", data, cmap + 4 + 8 * i)
        if (platform, encoding) == (3, 1):
            break
    else:
        sys.exit(f"{font_path}: no Unicode BMP cmap")
    base = cmap + sub
    if struct.unpack_from(">H", data, base)[0] != 4:
        sys.exit(f"{font_path}: unexpected cmap format")
    seg_count = struct.unpack_from(">H", data, base + 6)[0] // 2
    ends_at = base + 14
    starts_at = ends_at + 2 * seg_count + 2
    deltas_at = starts_at + 2 * seg_count
    range_offsets_at = deltas_at + 2 * seg_count
    covered = set()
    for seg in range(seg_count):
        end = struct.unpack_from(">H", data, ends_at + 2 * seg)[0]
        start = struct.unpack_from(">H", data, starts_at + 2 * seg)[0]
        delta = struct.unpack_from(">h", data, deltas_at + 2 * seg)[0]
        range_offset = struct.unpack_from(">H", data, range_offsets_at + 2 * seg)[0]
        for cp in range(start, min(end, 0xFFFE) + 1):
            if range_offset == 0:
                glyph = (cp + delta) & 0xFFFF
            else:
                at = range_offsets_at + 2 * seg + range_offset + 2 * (cp - start)
                glyph = struct.unpack_from(">H", data, at)[0]
                if glyph:
                    glyph = (glyph + delta) & 0xFFFF
            if glyph:
                covered.add(cp)
    return covered


def bands(length, stroke, gap):
    """Where a light and a double stroke sit across an axis of `length` pixels.

    Returns ((start, end), (start, end), (start, end)): the light stroke, the
    whole double stroke, and the gap inside the double stroke.  All are
    centred, so the same stroke meets itself in the neighbouring cell.
    """
    light = (length - stroke) // 2
    total = 2 * stroke + gap
    double = (length - total) // 2
    return ((light, light + stroke), (double, double + total),
            (double + stroke, double + stroke + gap))


def arms_mask(w, h, arms, xband, yband):
    """Pixels covered by strokes of the given width bands running to `arms`."""
    (x0, x1), (y0, y1) = xband, yband
    rects = []
    if "u" in arms:
        rects.append((x0, 0, x1, y1))
    if "d" in arms:
        rects.append((x0, y0, x1, h))
    if "l" in arms:
        rects.append((0, y0, x1, y1))
    if "r" in arms:
        rects.append((x0, y0, w, y1))
    return {(x, y) for (a, b, c, d) in rects for x in range(a, c) for y in range(b, d)}


def draw_box(cell, weight, arms, stroke, gap):
    w, h = cell.size
    (xl, xd, xg), (yl, yd, yg) = bands(w, stroke, gap), bands(h, stroke, gap)
    if weight == "light":
        on = arms_mask(w, h, arms, xl, yl)
    else:
        # A double line is a thick line with its middle hollowed out.
        on = arms_mask(w, h, arms, xd, yd) - arms_mask(w, h, arms, xg, yg)
    for x, y in on:
        cell.putpixel((x, y), 255)


def draw_block(cell, solid):
    w, h = cell.size
    for y in range(h):
        for x in range(w):
            if solid(x, y, w, h):
                cell.putpixel((x, y), 255)


class GlyphRenderer:
    """Renders font glyphs into cells on a common baseline."""

    def __init__(self, font_path, w, h):
        self.font_path, self.w, self.h = font_path, w, h
        # The largest size at which every printable ASCII glyph fits the cell
        # with a pixel to spare across, so neighbouring letters never touch.
        size = h
        while size > 6:
            font = self._font(size)
            top, bottom, widest = self._ascii_extent(font)
            if widest <= w - 1 and bottom - top <= h:
                break
            size -= 1
        self.size, self.font = size, font
        # Centre the ASCII ink span vertically; every glyph shares this baseline.
        self.baseline = (h - (bottom - top)) // 2 - top

    def _font(self, size):
        return ImageFont.truetype(str(self.font_path), size,
                                  layout_engine=ImageFont.Layout.BASIC)

    @staticmethod
    def _ascii_extent(font):
        boxes = [font.getbbox(chr(c), anchor="ls") for c in range(0x21, 0x7F)]
        return (min(b[1] for b in boxes), max(b[3] for b in boxes),
                max(b[2] - b[0] for b in boxes))

    def _ink(self, char, font):
        """The glyph's ink, cropped, and its top relative to the baseline."""
        pad = 2 * max(self.w, self.h)
        canvas = Image.new("L", (3 * pad, 3 * pad), 0)
        draw = ImageDraw.Draw(canvas)
        if ord(char) in NO_ANTIALIAS:
            draw.fontmode = "1"
        draw.text((pad, 2 * pad), char, font=font, fill=255, anchor="ls")
        box = canvas.getbbox()
        if box is None:
            return None, 0
        return canvas.crop(box), box[1] - 2 * pad

    def draw(self, cell, char):
        font = self.font
        ink, top = self._ink(char, font)
        # Symbols bigger than the cell are drawn at a smaller size instead of
        # being clipped.
        size = self.size
        while ink is not None and (ink.width > self.w or ink.height > self.h) and size > 6:
            size -= 1
            font = self._font(size)
            ink, top = self._ink(char, font)
        if ink is None:
            return
        x = (self.w - ink.width) // 2
        y = self.baseline + top
        if y < 0 or y + ink.height > self.h:
            y = (self.h - ink.height) // 2
        cell.paste(ink, (x, y))


def build_sheet(charmap, font_path, w, h, stroke, gap):
    covered = font_codepoints(font_path)
    renderer = GlyphRenderer(font_path, w, h)
    alpha = Image.new("L", (COLUMNS * w, ROWS * h), 0)
    missing = []
    for index, cp in enumerate(charmap):
        if cp in ALWAYS_BLANK:
            continue
        cell = Image.new("L", (w, h), 0)
        if cp in BOX:
            draw_box(cell, *BOX[cp], stroke, gap)
        elif cp in BLOCKS:
            draw_block(cell, BLOCKS[cp])
        elif cp in covered:
            renderer.draw(cell, chr(cp))
        else:
            missing.append(cp)
            continue
        alpha.paste(cell, ((index % COLUMNS) * w, (index // COLUMNS) * h))
    # White everywhere; the alpha channel carries the glyph shapes.
    sheet = Image.new("RGBA", alpha.size, (255, 255, 255, 0))
    sheet.putalpha(alpha)
    return sheet, renderer, missing


def check_sheet(sheet, charmap, w, h):
    """Sanity checks on the finished sheet; returns a list of problems."""
    problems = []
    alpha = sheet.getchannel("A")

    def cell_of(cp):
        i = charmap.index(cp)
        x, y = (i % COLUMNS) * w, (i // COLUMNS) * h
        return alpha.crop((x, y, x + w, y + h))

    for i, cp in enumerate(charmap):
        x, y = (i % COLUMNS) * w, (i // COLUMNS) * h
        has_ink = alpha.crop((x, y, x + w, y + h)).getbbox() is not None
        if cp in ALWAYS_BLANK or cp == 0x20:
            if has_ink:
                problems.append(f"position {i} (U+{cp:04X}) should be blank")
        elif not has_ink:
            problems.append(f"position {i} (U+{cp:04X}) is empty")
    # Each box stroke must reach its edge at exactly the pixels where the
    # matching stroke of a neighbouring cell arrives, and no arm may leak
    # onto an edge it should not touch.
    reference = {}
    for cp, (weight, arms) in BOX.items():
        if cp not in charmap:
            continue
        cell = cell_of(cp)
        edges = {
            "u": [cell.getpixel((x, 0)) for x in range(w)],
            "d": [cell.getpixel((x, h - 1)) for x in range(w)],
            "l": [cell.getpixel((0, y)) for y in range(h)],
            "r": [cell.getpixel((w - 1, y)) for y in range(h)],
        }
        for edge, pixels in edges.items():
            if edge not in arms:
                if any(pixels):
                    problems.append(f"U+{cp:04X} touches edge {edge}")
                continue
            axis = "v" if edge in "ud" else "h"
            seen = reference.setdefault((weight, axis), pixels)
            if pixels != seen or not any(pixels):
                problems.append(f"U+{cp:04X} edge {edge} does not line up")
    return problems


def parse_cell(text):
    match = re.fullmatch(r"(\d+)x(\d+)", text)
    if not match:
        raise argparse.ArgumentTypeError("expected WIDTHxHEIGHT, e.g. 10x16")
    w, h = int(match.group(1)), int(match.group(2))
    if w < 6 or h < 8 or w % 2 or h % 2:
        raise argparse.ArgumentTypeError("cell sides must be even, at least 6x8")
    return w, h


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--header", default=DEFAULT_HEADER,
                        help="libtcod tileset.h holding TCOD_CHARMAP_TCOD")
    parser.add_argument("--font", default=str(DEFAULT_FONT), help="TrueType font")
    parser.add_argument("--cell", type=parse_cell, default=(10, 16),
                        help="cell size in pixels, WIDTHxHEIGHT (default 10x16)")
    parser.add_argument("--stroke", type=int, default=1,
                        help="width of box-drawing strokes in pixels (default 1)")
    parser.add_argument("--gap", type=int, default=2,
                        help="gap inside double box-drawing lines (default 2)")
    parser.add_argument("-o", "--output", default=str(DEFAULT_OUTPUT))
    args = parser.parse_args()
    w, h = args.cell

    charmap = read_charmap(args.header)
    sheet, renderer, missing = build_sheet(charmap, args.font, w, h, args.stroke, args.gap)
    for cp in missing:
        print(f"warning: {Path(args.font).name} has no U+{cp:04X}; left blank",
              file=sys.stderr)
    problems = check_sheet(sheet, charmap, w, h)
    for problem in problems:
        print(f"error: {problem}", file=sys.stderr)
    if problems:
        return 1
    Path(args.output).parent.mkdir(parents=True, exist_ok=True)
    sheet.save(args.output, optimize=True)
    print(f"wrote {args.output}: {sheet.width}x{sheet.height}, cells {w}x{h}, "
          f"{Path(args.font).name} at {renderer.size}px")
    return 0


if __name__ == "__main__":
    sys.exit(main())
