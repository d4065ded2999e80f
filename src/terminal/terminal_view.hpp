#pragma once
// A terminal shorter than the console (from 24 rows up): which console rows it shows. The status
// panel and message log below the map are shown whole at the bottom; above them, as many rows of
// the map area as fit, around what matters on the screen drawn: the look cursor, else the player;
// or, where a screen is drawn over the darkened game or none is in play, the rows it draws on (the
// lowest of them where they do not fit: the history keeps its newest lines and the one its cursor
// is on there, and scrolls the others in).
#include <libtcod/console.h>

#include <vector>

inline constexpr int map_area_rows = 43;  // the console's rows above the status panel
inline constexpr int fewest_terminal_rows = 24;
// The map follows the player (or the look cursor) by steps, as the best terminal games scroll:
// it stays where it is until the player comes within this many rows of its top or bottom, and
// then moves so that the player is this many rows from the edge it came from, with the most of
// the map ahead. A step thus changes only the cells that changed, and the map jumps seldom.
// Three rows: of 17 map rows, 11 steps between jumps; with four, 9, and a vertical step costs half
// as much again as in the taller terminal. The player is never landed nearer the edge it came
// from than the margin, which would put it within the margin of that edge.
inline constexpr int scroll_margin = 3;

// What a shorter terminal shows: for each of its rows, the console row it shows; and, for a menu
// or screen taller than the rows left for it, whether some of it is out of sight above or
// below. `scroll` moves such a screen up by that many rows (the player pages with Page Up and
// Page Down); `scroll` is the amount that took effect, kept within the screen.
// `map_top` is the first map row shown around the player the frame before (-1 for none: the
// player's row is then centred), and in the result the one shown now (kept as it was where no
// player is followed).
struct ShownView {
  std::vector<int> rows;
  int scroll = 0;
  bool more_above = false;
  bool more_below = false;
  int map_top = -1;
};
ShownView shown_view(const TCOD_Console& console, int terminal_rows, int scroll, int map_top = -1);

// For each of `terminal_rows` rows (fewest_terminal_rows or more, fewer than the console's),
// the console row it shows, before any paging.
std::vector<int> shown_rows(const TCOD_Console& console, int terminal_rows);
