// A terminal shorter than the console: the status panel whole at the bottom, and above it the
// rows of the map area around the player, the look cursor, a menu's frame or what a screen
// draws on.
#include <gtest/gtest.h>
#include <libtcod/console.h>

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
}  // namespace
