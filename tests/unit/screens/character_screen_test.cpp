// The character sheet: its panel over the game screen, and what closes it.
#include "character_screen.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <string>
#include <vector>

#include "color.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "main_game_screen.hpp"
#include "scenario.hpp"
#include "screen_fixture.hpp"

namespace {

using scenario::cell;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
using Lines = std::vector<std::string>;
namespace proto = entity_factories;

TEST(CharacterScreen, FramesFiveLinesOverTheGameScreen) {
  Scenario s{{
      "#########",
      "#.@.....#",
      "#########",
  }};
  s.player().level.current_xp = 95;
  s.give(proto::dagger());
  s.player().equipment.toggle_equip(*s.player().inventory.items[0], false);
  s.open<CharacterScreenEventHandler>();
  auto console = s.render();

  const Lines rows{
      "┌ Character Information ┐", "│Level: 1               │", "│XP: 95                 │",
      "│XP for next Level: 350 │", "│Attack: 5              │", "│Defense: 1             │",
      "└───────────────────────┘",
  };
  for (int y = 0; y < 7; ++y) EXPECT_EQ(row_text(*console, y, 40, 25), rows[y]) << "row " << y;
  // The title is drawn inverted, the lines in the frame's white on black.
  EXPECT_TRUE(same_rgb(cell(console, 42, 0).fg, color::black));
  EXPECT_TRUE(same_rgb(cell(console, 42, 0).bg, color::white));
  EXPECT_TRUE(same_rgb(cell(console, 41, 1).fg, color::white));
  EXPECT_TRUE(same_rgb(cell(console, 41, 1).bg, color::black));
  // The game screen is under it: the player, and the status bar.
  EXPECT_EQ(cell(console, 2, 1).ch, '@');
  EXPECT_EQ(row_text(*console, 45, 1, 9), "HP: 30/30");

  // Any key but a lone modifier closes it, and so does a click.
  s.press(Key::left_ctrl);
  EXPECT_TRUE(s.is<CharacterScreenEventHandler>());
  s.press(Key::c);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  s.open<CharacterScreenEventHandler>();
  s.click(70, 30, 3);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
}

}  // namespace
