#pragma once
// Console cells in comparable, printable form, for the tests of what is drawn.
#include <libtcod/console.h>

#include <array>
#include <ostream>
#include <string>

#include "tile_types.hpp"

namespace console_cell {

struct Cell {
  int ch;
  std::array<int, 3> fg;
  std::array<int, 3> bg;
  bool operator==(const Cell&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  return out << "{ch " << cell.ch << ", fg " << cell.fg[0] << "," << cell.fg[1] << "," << cell.fg[2] << ", bg "
             << cell.bg[0] << "," << cell.bg[1] << "," << cell.bg[2] << "}";
}
inline Cell cell_at(const TCOD_Console& console, int x, int y) {
  const TCOD_ConsoleTile& t = console.at(x, y);
  return {t.ch, {t.fg.r, t.fg.g, t.fg.b}, {t.bg.r, t.bg.g, t.bg.b}};
}
inline Cell cell_of(const graphic_dt& g) { return {g.ch, {g.fg.r, g.fg.g, g.fg.b}, {g.bg.r, g.bg.g, g.bg.b}}; }

// The characters of `length` cells of row `y` from column `x`.
inline std::string text_at(const TCOD_Console& console, int x, int y, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(console.at(x + i, y).ch);
  return text;
}

// A console filled with a sentinel cell that no drawing of the game produces.
inline tcod::ConsolePtr sentinel_console(int width, int height) {
  auto console = tcod::new_console(width, height);
  for (auto& t : *console) t = TCOD_ConsoleTile{'Z', {1, 2, 3, 255}, {4, 5, 6, 255}};
  return console;
}
inline const Cell kSentinel{'Z', {1, 2, 3}, {4, 5, 6}};

}  // namespace console_cell
