// A terminal shorter than the console: the status panel whole at the bottom, and above it the
// rows of the map area around the player, the look cursor, a menu's frame or what a screen
// draws on.
#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "terminal_view.hpp"

namespace {
// The game's map: explored floor everywhere (lit, so drawn at full brightness), no player.
tcod::ConsolePtr floor_console() {
  tcod::ConsolePtr console = tcod::new_console(80, 50);
  for (TCOD_ConsoleTile& tile : *console) tile = {' ', {255, 255, 255, 255}, {200, 180, 50, 255}};
  return console;
}

void put(TCOD_Console& console, int x, int y, int ch) { console.at(x, y).ch = ch; }

// `count` rows from `first`, then the panel's rows 43 to 49.
std::vector<int> band_then_panel(int first, int count) {
  std::vector<int> rows(static_cast<std::size_t>(count));
  std::iota(rows.begin(), rows.end(), first);
  for (int y = 43; y < 50; ++y) rows.push_back(y);
  return rows;
}

TEST(TerminalView, TheMapAroundThePlayerOrTheLookCursorAboveThePanel) {
  struct Case {
    const char* what;
    int player_row;
    int cursor_row;  // -1: none
    int terminal_rows;
    int first_shown;
  };
  const Case cases[] = {
      {"the player mid-floor", 30, -1, 24, 22},     {"the player at the top", 2, -1, 24, 0},
      {"the player at the bottom", 42, -1, 24, 26}, {"the look cursor far from the player", 5, 40, 24, 26},
      {"a taller terminal", 30, -1, 40, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tcod::ConsolePtr console = floor_console();
    put(*console, 10, c.player_row, '@');
    if (c.cursor_row >= 0) console->at(20, c.cursor_row).bg = {255, 255, 255, 255};
    EXPECT_EQ(shown_rows(*console, c.terminal_rows), band_then_panel(c.first_shown, c.terminal_rows - 7));
  }
}

// Walking down a corridor and back up at 80 x 24: the map stays put until the player comes
// within the margin of an edge, then moves by a large step (shorter only up to the map's own top
// or bottom); the player is never nearer an edge than the margin but at the map's top and bottom.
TEST(TerminalView, TheMapMovesByLargeStepsAsThePlayerWalks) {
  int top = -1;
  int moves = 0;
  std::vector<int> path;
  for (int row = 0; row < map_area_rows; ++row) path.push_back(row);
  for (int row = map_area_rows - 1; row >= 0; --row) path.push_back(row);
  for (const int row : path) {
    SCOPED_TRACE(row);
    const tcod::ConsolePtr console = floor_console();
    put(*console, 10, row, '@');
    const ShownView view = shown_view(*console, 24, 0, top);
    ASSERT_EQ(view.rows.size(), 24u);
    const int first = view.rows.front();
    EXPECT_EQ(view.map_top, first);
    EXPECT_EQ(view.rows, band_then_panel(first, 17));
    const int to_top = row - first;
    const int to_bottom = first + 16 - row;
    EXPECT_TRUE(to_top >= scroll_margin || first == 0) << "the player " << to_top << " rows from the top";
    EXPECT_TRUE(to_bottom >= scroll_margin || first == map_area_rows - 17) << to_bottom << " rows from the bottom";
    if (top >= 0 && first != top) {
      ++moves;
      // Short of a large step only where the map's own top or bottom stops it.
      const bool at_map_end = first == 0 || first == map_area_rows - 17;
      EXPECT_TRUE(std::abs(first - top) >= 17 - 2 * scroll_margin - 1 || at_map_end)
          << "a step of " << first - top << " rows";
    }
    top = first;
  }
  EXPECT_LE(moves, 6) << "86 steps down and up the whole map";

  // A menu in between leaves the map where it was.
  tcod::ConsolePtr console = floor_console();
  put(*console, 10, 20, '@');
  const int before = shown_view(*console, 24, 0, 10).map_top;
  put(*console, 40, 30, 0x250c);
  put(*console, 40, 33, 0x2514);
  EXPECT_EQ(shown_view(*console, 24, 0, before).map_top, before);
  EXPECT_EQ(before, 10);
}

TEST(TerminalView, MenusHistoryAndScreensOfTheirOwnAreShownWhereTheyDraw) {
  // A menu's frame at the top, over the map: the frame, not the player.
  tcod::ConsolePtr console = floor_console();
  put(*console, 10, 30, '@');
  put(*console, 40, 0, 0x250c);
  put(*console, 40, 3, 0x2514);
  EXPECT_EQ(shown_rows(*console, 24), band_then_panel(0, 17));

  // The history's frame reaches into the panel: its lowest rows, joined to the panel's.
  console = floor_console();
  put(*console, 3, 3, 0x250c);
  put(*console, 3, 46, 0x2514);
  EXPECT_EQ(shown_rows(*console, 24), band_then_panel(26, 17));

  // The title: text on black, the rows it draws on centred.
  console = tcod::new_console(80, 50);
  for (TCOD_ConsoleTile& tile : *console) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
  for (const int row : {21, 23, 24, 25}) put(*console, 36, row, 'V');
  put(*console, 36, 48, 'B');
  EXPECT_EQ(shown_rows(*console, 24), band_then_panel(15, 17));

  // A message over the darkened game: the message, not the darkened player.
  console = floor_console();
  for (TCOD_ConsoleTile& tile : *console) tile.bg = {25, 22, 6, 255};
  put(*console, 10, 5, '@');
  console->at(10, 5).fg = {31, 31, 31, 255};
  put(*console, 40, 25, 'Y');
  EXPECT_EQ(shown_rows(*console, 24), band_then_panel(17, 17));
}

// A menu taller than the rows a short terminal has for it: its top first, then paged down and
// up within it; marks say where more of it is. Something that fits is not paged.
TEST(TerminalView, ATallMenuIsPagedWithinItself) {
  tcod::ConsolePtr console = floor_console();
  put(*console, 10, 30, '@');
  put(*console, 20, 5, 0x250c);  // a frame of 28 rows: 5 to 32
  put(*console, 20, 32, 0x2514);
  struct Case {
    int scroll;
    int first_shown;
    int scroll_taken;
    bool above;
    bool below;
  };
  const Case cases[] = {
      {0, 5, 0, false, true},  {5, 10, 5, true, true},      {15, 16, 11, true, false},
      {-7, 5, 0, false, true}, {1000, 16, 11, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scroll);
    const ShownView view = shown_view(*console, 24, c.scroll);
    EXPECT_EQ(view.rows, band_then_panel(c.first_shown, 17));
    EXPECT_EQ(view.scroll, c.scroll_taken);
    EXPECT_EQ(view.more_above, c.above);
    EXPECT_EQ(view.more_below, c.below);
  }
  // A frame that fits, and a terminal tall enough for this one, page nothing.
  EXPECT_FALSE(shown_view(*console, 40, 5).more_below);
  console = floor_console();
  put(*console, 20, 5, 0x250c);
  put(*console, 20, 10, 0x2514);
  const ShownView fits = shown_view(*console, 24, 5);
  EXPECT_EQ(fits.scroll, 0);
  EXPECT_FALSE(fits.more_above || fits.more_below);
}
}  // namespace
