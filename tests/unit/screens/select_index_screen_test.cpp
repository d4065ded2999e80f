// The map cursor every tile-picking screen moves: its steps, its edges, and how it is drawn.
#include "select_index_screen.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "event.hpp"
#include "key_names.hpp"
#include "look_screen.hpp"
#include "scenario.hpp"
#include "screen_fixture.hpp"

namespace {

using scenario::cell;
using scenario::open_floor;
using scenario::same_rgb;
using scenario::Scenario;

TEST(MapCursor, ModifiersMultiplyTheStepAndEachAxisStopsAtTheEdge) {
  struct Case {
    std::pair<int, int> from;
    Key sym;
    std::uint16_t mod;
    std::pair<int, int> to;
  };
  // Shift multiplies a step by 5, Ctrl by 10 and Alt by 20, and held together they multiply each
  // other: Shift+Ctrl moves 50, so page_down from (10, 10) aims at (60, 60) and stops at (60, 42),
  // the map's last row. Each axis is clamped alone, so a diagonal may bend at an edge.
  const std::vector<Case> cases{
      {{77, 10}, Key::right, mod_shift, {79, 10}},
      {{40, 30}, Key::up, mod_ctrl | mod_alt, {40, 0}},
      {{2, 10}, Key::keypad_7, mod_shift, {0, 5}},
      {{10, 10}, Key::right, mod_none, {11, 10}},
      {{10, 10}, Key::down, mod_ctrl, {10, 20}},
      {{30, 10}, Key::left, mod_alt, {10, 10}},
      {{10, 10}, Key::page_down, mod_shift | mod_ctrl, {60, 42}},
      {{0, 0}, Key::home, mod_none, {0, 0}},
  };
  for (const auto& [from, sym, mod, to] : cases) {
    SCOPED_TRACE(std::string{key_name(sym)} + " mod " + std::to_string(mod));
    Scenario s{open_floor(80, 43, 5, 5)};
    s.open<LookHandler>();
    // Set after the handler opens, since opening it puts the cursor on the player and would
    // overwrite this start.
    s.engine->mouse_location = from;
    const HandlerPtr cursor = s.handler;

    s.press(sym, mod);

    // A move must keep the same handler object, not replace it with an equal one.
    EXPECT_EQ(s.handler, cursor);
    EXPECT_EQ(s.engine->mouse_location, to);
  }
}

TEST(MapCursor, StartsOnThePlayerAndIsDrawnInverted) {
  Scenario s{{
      "######",
      "#.@..#",
      "######",
  }};
  // A pointer position away from the player, so the check below shows that opening moved it.
  s.engine->mouse_location = {4, 1};
  s.open<LookHandler>();
  EXPECT_EQ(s.engine->mouse_location, std::pair(2, 1));

  auto console = s.render();
  EXPECT_EQ(cell(console, 2, 1).ch, '@');
  EXPECT_TRUE(same_rgb(cell(console, 2, 1).fg, color::black));
  EXPECT_TRUE(same_rgb(cell(console, 2, 1).bg, color::white));
  // The neighbouring floor cell shows that only the cursor's own cell is highlighted.
  EXPECT_FALSE(same_rgb(cell(console, 3, 1).bg, color::white));
}

}  // namespace
