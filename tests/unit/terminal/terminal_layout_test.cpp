// What the terminal shows of the console and where: when it is too small, the console cell a
// terminal cell shows, and the cells a frame sends again.
#include "terminal_layout.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {
using XY = std::pair<int, int>;

TEST(TerminalLayout, TooSmallIsNarrowerThanTheConsoleOrShorterThanItAndTwentyFourRows) {
  struct Case {
    int console_w, console_h, cols, rows;
    bool too_small;
  };
  for (const Case& c : {
           Case{80, 50, 80, 50, false},
           Case{80, 50, 80, 24, false},  // the status panel and some of the map
           Case{80, 50, 80, 23, true},
           Case{80, 50, 79, 50, true},
           Case{80, 50, 1024, 512, false},
           Case{80, 20, 80, 20, false},  // a console shorter than 24 rows needs only its own
           Case{80, 20, 80, 19, true},
           Case{80, 50, 0, 0, true},
       }) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " for " + std::to_string(c.console_w) +
                 " x " + std::to_string(c.console_h));
    EXPECT_EQ(TerminalLayout::too_small_for(c.console_w, c.console_h, c.cols, c.rows), c.too_small);
    TerminalLayout layout;
    layout.set_console(c.console_w, c.console_h);
    layout.resize(c.cols, c.rows);
    EXPECT_EQ(layout.too_small(), c.too_small);
  }
}

// A console of 80 × 50 at (10, 3) of a terminal of 24 rows, showing console rows 20 to 36 and
// then the panel's 43 to 49.
TEST(TerminalLayout, ATerminalCellNamesTheConsoleCellItShowsAndNoneOffTheConsole) {
  std::vector<int> rows(17);
  std::iota(rows.begin(), rows.end(), 20);
  for (int y = 43; y < 50; ++y) rows.push_back(y);
  TerminalLayout layout;
  layout.set_console(80, 50);
  layout.place(10, 3, rows);

  struct Case {
    XY terminal;
    XY console;
  };
  for (const Case& c : {
           Case{{10, 3}, {0, 20}},
           Case{{89, 3}, {79, 20}},
           Case{{50, 19}, {40, 36}},
           Case{{50, 20}, {40, 43}},  // the rows skip from the map to the panel
           Case{{89, 26}, {79, 49}},
           Case{{9, 3}, {-1, -1}},
           Case{{90, 3}, {-1, -1}},
           Case{{10, 2}, {-1, -1}},
           Case{{10, 27}, {-1, -1}},
           Case{{-1, -1}, {-1, -1}},
       }) {
    SCOPED_TRACE(std::to_string(c.terminal.first) + "," + std::to_string(c.terminal.second));
    EXPECT_EQ(layout.tile_at(c.terminal.first, c.terminal.second), c.console);
  }
  // After a change of size nothing is known to be shown until the next frame places it.
  layout.resize(100, 30);
  EXPECT_EQ(layout.tile_at(10, 3), (XY{-1, -1}));
}

// How many of the cells of `console` a frame sends, drawn against what `layout` last sent.
int cells_sent(TerminalLayout& layout, const TCOD_Console& console) {
  int sent = 0;
  for (int row = 0; row < static_cast<int>(layout.rows().size()); ++row)
    for (int x = 0; x < console.w; ++x) sent += layout.changes(row, x, console.at(x, layout.rows()[row]));
  return sent;
}

TEST(TerminalLayout, AFrameSendsTheCellsThatChangedOrWereForgotten) {
  const tcod::ConsolePtr console = tcod::new_console(4, 3);
  for (TCOD_ConsoleTile& tile : *console) tile = {'.', {255, 255, 255, 255}, {0, 0, 0, 255}};
  TerminalLayout layout;
  layout.set_console(4, 3);
  layout.place(0, 0, {0, 1, 2});

  EXPECT_EQ(cells_sent(layout, *console), 12);  // the first frame sends them all
  EXPECT_EQ(cells_sent(layout, *console), 0);

  console->at(1, 1).ch = '@';
  console->at(2, 1).fg.g = 0;
  console->at(3, 2).bg.a = 128;  // any part of a cell counts
  EXPECT_EQ(cells_sent(layout, *console), 3);

  layout.forget(0, 3);  // a mark was drawn over it
  EXPECT_EQ(cells_sent(layout, *console), 1);

  layout.place(0, 0, {0, 1, 2});  // placed where it was: nothing to send
  EXPECT_EQ(cells_sent(layout, *console), 0);
  layout.place(1, 0, {0, 1, 2});  // moved: the terminal shows other cells there
  EXPECT_EQ(cells_sent(layout, *console), 12);
  layout.place(1, 0, {1, 2});  // fewer rows shown: a frame of its own
  EXPECT_EQ(cells_sent(layout, *console), 8);
  layout.forget_all();
  EXPECT_EQ(cells_sent(layout, *console), 8);
}

}  // namespace
