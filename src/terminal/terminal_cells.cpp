#include "terminal_cells.hpp"

#include <libtcod/tileset.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <vector>

#include "color.hpp"
#include "tile_types.hpp"

namespace {
bool same(TCOD_ColorRGBA a, TCOD_ColorRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TCOD_ColorRGB rgb(TCOD_ColorRGBA color) { return {color.r, color.g, color.b}; }

int luminance(TCOD_ColorRGB color) { return 299 * color.r + 587 * color.g + 114 * color.b; }

// The ANSI colour numbers the substitutes use.
constexpr int black = 0;
constexpr int red = 1;
constexpr int green = 2;
constexpr int yellow = 3;
constexpr int blue = 4;
constexpr int white = 7;
constexpr int bright_white = 15;

// What a background of the floor or the health bar becomes where the colours run short: with 8
// or 16 colours the nearest colours of a lit wall and a lit floor are the same, and those of a
// remembered wall and of the unexplored dark too; without colours nothing of the floor shows.
struct Substitute {
  TCOD_ColorRGB background;  // the console's, matched exactly
  int glyph;                 // drawn in a cell the window leaves blank; 0 keeps it blank
  int fg;                    // the glyph's colour, and the cell's background, with colours
  int bg;
  int mono_glyph;  // the same without colours, with these attributes
  unsigned mono_attributes;
};

TCOD_ColorRGB background_of(const graphic_dt& graphic) { return rgb(graphic.bg); }

const std::array<Substitute, 6>& substitutes() {
  static const std::array<Substitute, 6> table{{
      {background_of(tile_types::wall.light), '#', yellow, black, '#', attribute_bold},
      {background_of(tile_types::wall.dark), '#', blue, black, '#', attribute_none},
      {background_of(tile_types::floor.light), 0, white, yellow, '.', attribute_bold},
      {background_of(tile_types::floor.dark), 0, white, blue, '.', attribute_none},
      {color::bar_filled, 0, bright_white, green, 0, attribute_reverse},
      {color::bar_empty, 0, bright_white, red, 0, attribute_underline},
  }};
  return table;
}

const Substitute* substitute_for(TCOD_ColorRGBA background) {
  const auto& table = substitutes();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Substitute& entry) { return same(background, entry.background); });
  return found == table.end() ? nullptr : &*found;
}

// A drawn glyph in its background's colour would vanish: it takes the colour that stands out.
int visible_foreground(int fg, int bg, TCOD_ColorRGB background, ColorDepth depth) {
  if (fg != bg) return fg;
  if (luminance(background) >= luminance({128, 128, 128})) return black;
  return depth == ColorDepth::basic16 ? bright_white : white;
}

TerminalCell few_colours(const TCOD_ConsoleTile& tile, ColorDepth depth) {
  TerminalCell cell;
  cell.ch = tile.ch;
  const bool drawn = window_draws_glyph(tile.ch);
  cell.fg = terminal_color(rgb(tile.fg), depth);
  cell.bg = terminal_color(rgb(tile.bg), depth);
  if (const Substitute* substitute = substitute_for(tile.bg)) {
    cell.bg = substitute->bg;
    if (!drawn && substitute->glyph != 0) {
      cell.ch = substitute->glyph;
      cell.fg = substitute->fg;
      return cell;
    }
  }
  if (drawn) cell.fg = visible_foreground(cell.fg, cell.bg, rgb(tile.bg), depth);
  return cell;
}

TerminalCell no_colours(const TCOD_ConsoleTile& tile) {
  TerminalCell cell;
  cell.ch = tile.ch;
  if (const Substitute* substitute = substitute_for(tile.bg)) {
    if (!window_draws_glyph(tile.ch) && substitute->mono_glyph != 0) cell.ch = substitute->mono_glyph;
    cell.attributes = substitute->mono_attributes;
    return cell;
  }
  // Light on dark or dark on light.
  if (luminance(rgb(tile.bg)) > luminance(rgb(tile.fg))) cell.attributes = attribute_reverse;
  return cell;
}
}  // namespace

bool window_draws_glyph(int codepoint) {
  // Asked for every cell of every frame: the sheet's characters, sorted once.
  static const std::vector<int> drawn = [] {
    std::vector<int> codepoints;
    for (const int mapped : TCOD_CHARMAP_TCOD)
      if (mapped > ' ') codepoints.push_back(mapped);
    std::sort(codepoints.begin(), codepoints.end());
    return codepoints;
  }();
  return std::binary_search(drawn.begin(), drawn.end(), codepoint);
}

wchar_t terminal_glyph(int codepoint, bool utf8) {
  if (!window_draws_glyph(codepoint)) return L' ';
  if (codepoint < 0x7f) return static_cast<wchar_t>(codepoint);
  if (!utf8) return replacement_glyph;
  // A cell holds one column: a character of two or none would shift the rest of the row.
  return ::wcwidth(static_cast<wchar_t>(codepoint)) == 1 ? static_cast<wchar_t>(codepoint) : replacement_glyph;
}

TerminalCell terminal_cell(const TCOD_ConsoleTile& tile, ColorDepth depth) {
  switch (depth) {
    case ColorDepth::direct:
    case ColorDepth::direct_low_indexed:
    case ColorDepth::palette256:
      return {tile.ch, terminal_color(rgb(tile.fg), depth), terminal_color(rgb(tile.bg), depth), attribute_none};
    case ColorDepth::basic16:
    case ColorDepth::basic8: return few_colours(tile, depth);
    case ColorDepth::none: break;
  }
  return no_colours(tile);
}
