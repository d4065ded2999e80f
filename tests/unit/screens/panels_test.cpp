// The modal panels, shown through the screens that draw them: the side they go on, and their
// inside cleared over whatever was under it.
#include "panels.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "character_screen.hpp"
#include "color.hpp"
#include "entity_factories.hpp"
#include "inventory_screens.hpp"
#include "level_up_screen.hpp"
#include "scenario.hpp"
#include "screen_fixture.hpp"

namespace {

using scenario::cell;
using scenario::open_floor;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
using Lines = std::vector<std::string>;
namespace proto = entity_factories;

// Each case draws the character sheet on an 80-wide floor and looks for the frame's corners where
// the panel should be. Players at 30 and 31 stand on either side of the switch from right to left;
// 0 and 79 are the ends of the map.
TEST(Panels, GoOnTheSideAwayFromThePlayer) {
  struct Case {
    int player_x;
    int panel_x;
  };
  for (const auto& [player_x, panel_x] : {Case{30, 40}, Case{31, 0}, Case{0, 40}, Case{79, 0}}) {
    SCOPED_TRACE("player x " + std::to_string(player_x));
    Scenario s{open_floor(80, 3, player_x, 1)};
    s.open<CharacterScreenEventHandler>();
    auto console = s.render();
    EXPECT_EQ(cell(console, panel_x, 0).ch, 0x250C);
    // With the first corner at row 0, this one fixes the frame at 25 by 7 cells: the sheet's five
    // lines of text plus the border.
    EXPECT_EQ(cell(console, panel_x + 24, 6).ch, 0x2518);
    EXPECT_EQ(row_text(*console, 1, panel_x + 1, 8), "Level: 1");
  }
}

TEST(Panels, ClearTheirInsideOverAnythingDrawnBefore) {
  struct Case {
    const char* name;
    std::function<void(Scenario&)> open;
    // Width between the side borders; each expected line is padded to it with blanks.
    int inner_width;
    Lines inside;
  };
  const std::vector<Case> cases{
      {"character sheet",
       [](Scenario& s) { s.open<CharacterScreenEventHandler>(); },
       23,
       {"Level: 1", "XP: 0", "XP for next Level: 350", "Attack: 3", "Defense: 1"}},
      {"level-up",
       [](Scenario& s) { s.open<LevelUpEventHandler>(); },
       33,
       {"Congratulations! You level up!", "Select an attribute to increase.", "", "a) Constitution (+20 HP, from 30)",
        "b) Strength (+1 attack, from 3)", "c) Agility (+1 defense, from 1)"}},
      {"use menu", [](Scenario& s) { s.open<InventoryActivateHandler>(); }, 23, {"(Empty)"}},
      {"drop menu",
       [](Scenario& s) {
         // The potion gives this menu a row to list; the use menu above covers the empty
         // inventory.
         s.give(proto::health_potion());
         s.open<InventoryDropHandler>();
       },
       24,
       {"(a) Health Potion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The floor is 3 tiles wide, so the game screen leaves the cells under the panel as they were.
    Scenario s{{"#@#"}};
    c.open(s);
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    // A glyph and colours that differ from a cleared panel's, so a cell the panel fails to
    // overwrite shows up below.
    for (TCOD_ConsoleTile& tile : *console) tile = {'#', {9, 9, 9, 255}, {200, 10, 10, 255}};
    s.handler->on_render(*console);

    for (std::size_t row = 0; row < c.inside.size(); ++row) {
      const int y = static_cast<int>(row) + 1;
      // No line in the table may be longer than inner_width: the subtraction is unsigned and would
      // wrap to a huge count. The Constitution line is exactly 33 long and gets no padding.
      const std::string line = c.inside[row] + std::string(c.inner_width - c.inside[row].size(), ' ');
      EXPECT_EQ(row_text(*console, y, 41, c.inner_width), line) << "row " << y;
      // The player at x 1 puts the panel at column 40, so its inside starts at 41. Blank padding
      // is checked for colour too, and the first wrong cell ends the whole test.
      for (int x = 41; x < 41 + c.inner_width; ++x) {
        ASSERT_TRUE(same_rgb(console->at(x, y).fg, color::white)) << x << "," << y;
        ASSERT_TRUE(same_rgb(console->at(x, y).bg, color::black)) << x << "," << y;
      }
    }
  }
}

}  // namespace
