// The status panel: the health bar and the names under the mouse.
#include "render_functions.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "color.hpp"
#include "console_cell.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "scenario.hpp"
#include "tile_types.hpp"

namespace {

namespace ef = entity_factories;
using scenario::rgb;
using scenario::Scenario;

using console_cell::Cell;
using console_cell::cell_at;
using console_cell::kSentinel;
using console_cell::sentinel_console;
using console_cell::text_at;

// ---------------------------------------------------------------------------------------------
// The status panel

struct BarCase {
  int hp;
  int max_hp;
  // Expected number of filled columns out of the 20 the test asks for.
  int filled;
};

// The share is rounded down: 29 of 30 gives 19.33 and fills 19 columns, 32 of 50 gives 12.8 and
// fills 12. At 1 of 30 the share is 0.67, so a fighter still alive shows an empty bar.
TEST(StatusPanel, BarFillsTheTruncatedShare) {
  for (const BarCase& c : std::vector<BarCase>{{30, 30, 20}, {29, 30, 19}, {1, 30, 0}, {0, 30, 0}, {32, 50, 12}}) {
    SCOPED_TRACE(std::to_string(c.hp) + "/" + std::to_string(c.max_hp));
    auto console = sentinel_console(30, 50);
    render_bar(*console, c.hp, c.max_hp, 20);
    const std::string text = "HP: " + std::to_string(c.hp) + "/" + std::to_string(c.max_hp);
    EXPECT_EQ(text_at(*console, 1, 45, static_cast<int>(text.size())), text);
    for (int x = 0; x < 20; ++x) {
      const Cell cell = cell_at(*console, x, 45);
      EXPECT_EQ(cell.bg, rgb(x < c.filled ? color::bar_filled : color::bar_empty)) << "column " << x;
      // The text starts one column in: "HP: 30/30" has nine characters and covers columns 1 to 9.
      const bool under_text = x >= 1 && x < 1 + static_cast<int>(text.size());
      if (under_text) {
        EXPECT_EQ(cell.fg, rgb(color::bar_text)) << "column " << x;
      } else {
        EXPECT_EQ(cell.ch, 1) << "column " << x;
      }
    }
    // The neighbours to the right, above and below must keep their sentinel, so the bar stays
    // within its 20 columns and one row.
    EXPECT_EQ(cell_at(*console, 20, 45), kSentinel);
    EXPECT_EQ(cell_at(*console, 0, 44), kSentinel);
    EXPECT_EQ(cell_at(*console, 0, 46), kSentinel);
  }
}

TEST(StatusPanel, NamesAtLocation) {
  // One row of seven cells: player at 1, kobolds at 2 and 5, an item at 3, bare floor at 4.
  Scenario s{{"#@k!.k#"}};
  s.actor_at(2, 0).fighter.set_hp(0);
  // Shares the player's cell, so that one location has two names to join.
  s.spawn(ef::health_potion(), 1, 0);
  s.map().visible(5, 0) = false;  // remembered, not seen

  EXPECT_EQ(get_names_at_location(2, 0, s.map()), "Remains of kobold");
  EXPECT_EQ(get_names_at_location(3, 0, s.map()), "Health potion");
  const std::string both = get_names_at_location(1, 0, s.map());
  // Either order of the two is accepted; in both, only the first letter of the joined text is a
  // capital.
  EXPECT_TRUE(both == "Player, health potion" || both == "Health potion, player") << both;
  EXPECT_EQ(get_names_at_location(4, 0, s.map()), "");
  // A living kobold stands here, but its cell was made not visible above, so it goes unnamed.
  EXPECT_EQ(get_names_at_location(5, 0, s.map()), "");
  // Locations off the map give an empty string: left of column 0, just past the last column 6, and
  // below the only row.
  EXPECT_EQ(get_names_at_location(-1, 0, s.map()), "");
  EXPECT_EQ(get_names_at_location(7, 0, s.map()), "");
  EXPECT_EQ(get_names_at_location(1, 1, s.map()), "");

  // Something lying on the stairs hides them on the map; the names tell.
  Scenario stairs{{"#@>>#"}};
  stairs.spawn(ef::kobold(), 2, 0).fighter.set_hp(0);
  EXPECT_EQ(get_names_at_location(2, 0, stairs.map()), "Remains of kobold, down stairs");
  // Stairs with nothing on them are not named.
  EXPECT_EQ(get_names_at_location(3, 0, stairs.map()), "");
}

}  // namespace
