#pragma once
// The palettes a player can choose. The game itself always works in its own colours (those of
// color.hpp, the tile kinds and the prototypes), which is also what saves and recordings hold;
// a palette changes only what is shown, by giving each of those colours another one, for
// glyphs and text and for backgrounds separately. The window and the terminal show the same
// recoloured console.
#include <libtcod/console.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color.hpp"

namespace palette {
struct Recolour {
  color::Color from;
  color::Color to;
};

struct Palette {
  std::string_view name;
  std::vector<Recolour> foreground;
  std::vector<Recolour> background;

  // The colour shown for a glyph or text the game draws in `c`.
  color::Color fg(color::Color c) const;
  // The colour shown for a background the game draws in `c`.
  color::Color bg(color::Color c) const;
  bool is_default() const { return foreground.empty() && background.empty(); }
};

// Every palette, the game's own ("default") first.
const std::vector<Palette>& all();
const Palette& default_palette();
// The palette of that name, or nothing.
const Palette* named(std::string_view name);
// "default, high-contrast, ...", for messages.
std::string names();

// Recolours every cell of the console in place.
void recolour(TCOD_Console& console, const Palette& palette);
}  // namespace palette
