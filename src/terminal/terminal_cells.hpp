#pragma once
// One console cell as the terminal shows it: the character the window draws in it (blank where
// the window's tile sheet has no tile), and its colours at the terminal's depth. Where the
// colours run short (8 or 16 of them, or none), the floor's tiles and the health bar keep apart
// through glyphs and attributes instead, in the same cells.
#include <libtcod/console.h>

#include "terminal_colors.hpp"

// Whether the window's tile sheet draws anything for `codepoint`: only its own characters do,
// and the space among them is blank.
bool window_draws_glyph(int codepoint);

// The character shown for `codepoint`: itself where the window draws it and the terminal can
// show it in one column, a space where the window draws nothing. Without UTF-8 only ASCII is
// written; the line drawing the terminal draws by itself is left to the caller, as
// `replacement_glyph` stands for those.
inline constexpr wchar_t replacement_glyph = L'?';
wchar_t terminal_glyph(int codepoint, bool utf8);

enum CellAttribute : unsigned {
  attribute_none = 0,
  attribute_bold = 1,
  attribute_reverse = 2,
  attribute_underline = 4,
};

struct TerminalCell {
  int ch = ' ';  // a code point; the console's own where the terminal cannot show it in UTF-8
  int fg = -1;   // colour numbers for ncurses at the depth; -1 at no colours at all
  int bg = -1;
  unsigned attributes = attribute_none;
  bool operator==(const TerminalCell&) const = default;
};

// `tile` as the terminal shows it at `depth`. The glyph is still a console code point (a
// substitute where the depth needs one, 0 for blank): terminal_glyph() makes it a character.
TerminalCell terminal_cell(const TCOD_ConsoleTile& tile, ColorDepth depth);
