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

// For each of `terminal_rows` rows (fewest_terminal_rows or more, fewer than the console's),
// the console row it shows.
std::vector<int> shown_rows(const TCOD_Console& console, int terminal_rows);
