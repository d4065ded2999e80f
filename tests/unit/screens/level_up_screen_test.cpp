// The level-up screen: one letter an attribute, no way past it, and the panel of choices.
#include "level_up_screen.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <cstddef>
#include <string>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "event.hpp"
#include "key_names.hpp"
#include "main_game_screen.hpp"
#include "scenario.hpp"
#include "screen_fixture.hpp"

namespace {

using scenario::repeat;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
using Lines = std::vector<std::string>;

TEST(LevelUpScreen, EachLetterRaisesItsAttributeWithoutATurn) {
  struct Case {
    Key sym;
    int max_hp, power, defense;
    std::string message;
  };
  // The player starts with 30 maximum HP, power 3 and defense 1, so each row differs from that
  // start in one number: 20 more HP, or 1 more power or defense.
  const std::vector<Case> cases{
      {Key::a, 50, 3, 1, "Your health improves!"},
      {Key::b, 30, 4, 1, "You feel stronger!"},
      {Key::c, 30, 3, 2, "Your movements are getting swifter!"},
  };
  for (const auto& [sym, max_hp, power, defense, message] : cases) {
    SCOPED_TRACE(message);
    Scenario s{{
        "########",
        "#@...k.#",
        "########",
    }};
    // Level 1 costs 350 points. Starting from 360 leaves 10 over, which shows below that the cost
    // is subtracted and the rest kept, not reset to zero.
    s.player().level.current_xp = 360;
    // Wounded on purpose, so that a change in current HP can be told apart from a change in the
    // maximum.
    s.player().fighter.set_hp(10);
    s.open<LevelUpEventHandler>();

    s.press(sym);

    EXPECT_TRUE(s.is<MainGameEventHandler>());
    EXPECT_EQ(s.player().fighter.max_hp, max_hp);
    // Constitution adds its 20 to the current HP as well as to the maximum, so 10 becomes 30 of 50
    // and not a full heal. The other two choices leave the wound at 10.
    EXPECT_EQ(s.player().fighter.hp(), max_hp == 50 ? 30 : 10);
    EXPECT_EQ(s.player().fighter.power(), power);
    EXPECT_EQ(s.player().fighter.defense(), defense);
    EXPECT_EQ(s.player().level.current_level, 2);
    EXPECT_EQ(s.player().level.current_xp, 10);
    EXPECT_EQ(s.last_message(), message);
    EXPECT_NO_THROW(s.actor_at(5, 1));  // the kobold did not move: no turn
  }
}

TEST(LevelUpScreen, CannotBeSkipped) {
  Scenario s{{"#@#"}};
  s.player().level.current_xp = 360;
  s.open<LevelUpEventHandler>();
  // Kept to compare by identity: a refused key must leave this very screen in place, and a new one
  // of the same type would fail the test.
  const HandlerPtr screen = s.handler;

  int presses = 0;
  for (Key sym : {Key::d, Key::escape, Key::left_shift, Key::return_key, Key::z}) {
    SCOPED_TRACE(key_name(sym));
    s.press(sym);
    EXPECT_EQ(s.handler, screen);
    // The same message again stacks onto the last one.
    ASSERT_EQ(s.log_size(), 1u);
    EXPECT_EQ(s.engine->message_log.back().plain_text, "Invalid entry.");
    EXPECT_EQ(s.engine->message_log.back().count, ++presses);
    EXPECT_TRUE(same_rgb(s.last_message_color(), color::invalid));
  }
  // A click is ignored silently, unlike a wrong key, which is answered with a message. The log
  // must therefore keep its size.
  const std::size_t mark = s.log_size();
  s.click(1, 0);
  EXPECT_EQ(s.handler, screen);
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(s.player().level.current_level, 1);
}

TEST(LevelUpScreen, ShowsTheChoicesWithTheCurrentValues) {
  Scenario s{{"#@#"}};
  // Differs from the starting power of 3, so the panel can only show 7 if it reads the player's
  // current value.
  s.player().fighter.base_power = 7;
  s.open<LevelUpEventHandler>();
  auto console = s.render();

  const int x = 40;
  // The frame is 35 columns wide: two corners and 33 cells between them. The title takes 10 of
  // these with its spaces, and the odd one of the remaining 23 goes to the right.
  EXPECT_EQ(row_text(*console, 0, x, 35), "┌" + repeat("─", 11) + " Level Up " + repeat("─", 12) + "┐");
  const Lines rows{
      "│Congratulations! You level up!   │", "│Select an attribute to increase. │",
      "│                                 │", "│a) Constitution (+20 HP, from 30)│",
      "│b) Strength (+1 attack, from 7)  │", "│c) Agility (+1 defense, from 1)  │",
      "└─────────────────────────────────┘",
  };
  // Row 0 is the title border checked above, so the list starts at console row 1 and its last
  // entry is the bottom border on row 7.
  for (int y = 1; y <= 7; ++y) EXPECT_EQ(row_text(*console, y, x, 35), rows[y - 1]) << "row " << y;
  EXPECT_EQ(row_text(*console, 8, x, 35), std::string(35, ' '));
}

TEST(LevelUpScreen, AThreeDigitMaximumRunsOntoThePanelsRightBorder) {
  Scenario s{{"#@#"}};
  s.player().fighter.max_hp = 100;
  s.open<LevelUpEventHandler>();
  const tcod::ConsolePtr console = s.render();
  // 34 characters from column 41: the last one takes the place of the border at column 74.
  EXPECT_EQ(row_text(*console, 4, 40, 35), "│a) Constitution (+20 HP, from 100)");
  // Only the long row loses its border; the next one still ends in its own.
  EXPECT_EQ(row_text(*console, 5, 40, 35), "│b) Strength (+1 attack, from 3)  │");
}

}  // namespace
