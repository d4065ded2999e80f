#include "terminal_view.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "terminal_cells.hpp"

namespace {
// Darkened screens (the game behind a menu) keep every channel at an eighth.
constexpr int darkened_channel = 31;

bool bright(TCOD_ColorRGBA color) { return std::max({color.r, color.g, color.b}) > darkened_channel; }

// A cell something is drawn in at full brightness: a glyph, or a background of colour.
bool drawn_bright(const TCOD_ConsoleTile& tile) {
  return (window_draws_glyph(tile.ch) && bright(tile.fg)) || bright(tile.bg);
}

std::optional<std::pair<int, int>> find_cell(const TCOD_Console& console, bool (*wanted)(const TCOD_ConsoleTile&)) {
  for (int y = 0; y < std::min(map_area_rows, console.h); ++y)
    for (int x = 0; x < console.w; ++x)
      if (wanted(console.at(x, y))) return std::pair{x, y};
  return std::nullopt;
}

bool look_cursor(const TCOD_ConsoleTile& tile) { return tile.bg.r == 255 && tile.bg.g == 255 && tile.bg.b == 255; }

bool player(const TCOD_ConsoleTile& tile) { return tile.ch == '@' && bright(tile.fg); }

// The top left corner of a frame: the menus and the history are drawn in one, the map never.
bool frame_corner(const TCOD_ConsoleTile& tile) { return tile.ch == 0x250c; }

// The row of the frame's bottom left corner below `corner`, or the console's last row.
int frame_bottom(const TCOD_Console& console, std::pair<int, int> corner) {
  for (int y = corner.second + 1; y < console.h; ++y)
    if (console.at(corner.first, y).ch == 0x2514) return y;
  return console.h - 1;
}

// Where the band of map rows starts, and how far past the top of what is shown a tall menu is
// paged.
struct Band {
  int top = 0;
  int scroll = 0;
  bool more_above = false;
  bool more_below = false;
  bool follows_player = false;
};

// The band's top for the player's (or the cursor's) `row`: the one before while the row is far
// enough from its edges, else moved by a large step.
int following_top(int row, int band, int last_top, int previous) {
  const int margin = std::min(scroll_margin, std::max(0, (band - 1) / 2));
  if (previous < 0 || previous > last_top) return std::clamp(row - band / 2, 0, last_top);
  if (row < previous + margin) return std::clamp(row - (band - 1 - margin), 0, last_top);
  if (row > previous + band - 1 - margin) return std::clamp(row - margin, 0, last_top);
  return previous;
}

// The band of `band` rows of the map area to show.
Band band_of(const TCOD_Console& console, int band, int scroll, int map_top) {
  const int last_top = std::max(0, std::min(map_area_rows, console.h) - band);
  const auto around = [&](int first, int last) {
    return Band{std::clamp((first + last + 1 - band) / 2, 0, last_top), 0, false, false};
  };
  // Too tall: what reaches down to the panel keeps its lowest rows beside it (the history, whose
  // cursor pages it); anything else shows its top, paged down by `scroll`.
  const auto rows_of = [&](int first, int last) {
    const int last_in_map = std::min(last, map_area_rows - 1);
    if (last_in_map - first + 1 <= band) return around(first, last_in_map);
    if (last >= map_area_rows) return Band{last_top, 0, false, false};
    const int lowest_top = std::min(last_in_map - band + 1, last_top);
    const int top = std::clamp(first + scroll, std::min(first, lowest_top), lowest_top);
    return Band{top, top - first, top > first, top + band - 1 < last_in_map};
  };
  if (const auto corner = find_cell(console, frame_corner))
    return rows_of(corner->second, frame_bottom(console, *corner));
  if (const auto on_player = find_cell(console, player)) {
    const auto cursor = find_cell(console, look_cursor);
    const int row = (cursor ? *cursor : *on_player).second;
    return Band{following_top(row, band, last_top, map_top), 0, false, false, true};
  }
  // A screen of its own, or a message over the darkened game: the rows it draws on.
  int first = -1;
  int last = -1;
  for (int y = 0; y < std::min(map_area_rows, console.h); ++y) {
    for (int x = 0; x < console.w; ++x) {
      if (!drawn_bright(console.at(x, y))) continue;
      if (first < 0) first = y;
      last = y;
      break;
    }
  }
  if (first < 0) return Band{last_top, 0, false, false};
  return rows_of(first, last);
}
}  // namespace

ShownView shown_view(const TCOD_Console& console, int terminal_rows, int scroll, int map_top) {
  const int panel = std::max(0, console.h - map_area_rows);
  const int band = std::max(0, terminal_rows - panel);
  const Band shown = band_of(console, band, scroll, map_top);
  ShownView view{{}, shown.scroll, shown.more_above, shown.more_below, shown.follows_player ? shown.top : map_top};
  for (int y = 0; y < band; ++y) view.rows.push_back(shown.top + y);
  for (int y = map_area_rows; y < console.h; ++y) view.rows.push_back(y);
  return view;
}

std::vector<int> shown_rows(const TCOD_Console& console, int terminal_rows) {
  return shown_view(console, terminal_rows, 0).rows;
}
