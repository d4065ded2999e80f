#pragma once
// What the tests of the game's screens share beside Scenario (scenario.hpp): a bare floor of a
// given size, one cell of a drawn console, and a run of a repeated glyph for the panels' borders.
#include <libtcod/console.h>

#include <string>
#include <vector>

namespace scenario {

// A bare floor of `width` × `height` tiles, the player at (px, py).
inline std::vector<std::string> open_floor(int width, int height, int px, int py) {
  std::vector<std::string> rows(height, std::string(width, '.'));
  rows[py][px] = '@';
  return rows;
}

inline const TCOD_ConsoleTile& cell(const tcod::ConsolePtr& console, int x, int y) { return console->at(x, y); }

inline std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace scenario
