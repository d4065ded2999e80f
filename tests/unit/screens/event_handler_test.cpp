// What follows a turn on a game screen: the game-over screen, the level-up, or the map again.
#include "event_handler.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <string>

#include "engine.hpp"
#include "entity.hpp"
#include "event.hpp"
#include "game_over_screen.hpp"
#include "history_viewer.hpp"
#include "level_up_screen.hpp"
#include "main_game_screen.hpp"
#include "random.hpp"
#include "save_file.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"
#include "setup_game.hpp"

namespace {

using scenario::as_read;
using scenario::row_text;
using scenario::Scenario;

// The level-up is looked for when a turn ends. Opening and closing the history, or bumping into
// the wall, uses no turn, so the main screen stays although 351 points are enough; the wait at the
// end does use one.
TEST(TurnOutcome, LevelUpIsOfferedOnlyAfterATurn) {
  Scenario s{{
      "#####",
      "#@..#",
      "#####",
  }};
  s.player().level.current_xp = 351;  // the next level needs more than 350
  ASSERT_TRUE(s.player().level.requires_level_up());

  s.press(Key::v);
  EXPECT_TRUE(s.is<HistoryViewer>());
  s.press(Key::escape);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  s.press(Key::up);  // refused: no turn
  EXPECT_TRUE(s.is<MainGameEventHandler>());

  s.press(Key::period);
  EXPECT_TRUE(s.is<LevelUpEventHandler>());
}

// Waiting lets the adjacent kobold strike a player with one hit point, so a death and a level-up
// are both due after the same turn.
TEST(TurnOutcome, DeathOutranksALevelUp) {
  Scenario s{{"#@k#"}};
  s.player().level.current_xp = 400;
  s.player().fighter.set_hp(1);

  s.press(Key::period);

  EXPECT_FALSE(s.player().is_alive());
  EXPECT_TRUE(s.is<GameOverEventHandler>());
}

// The kobold is worth 35 points: 340 + 35 = 375, past the 350 that the first level asks for.
TEST(TurnOutcome, AKillThatCrossesTheThresholdOpensTheLevelUp) {
  Scenario s{{"#@k#"}};
  s.player().level.current_xp = 340;
  s.actor_at(2, 0).fighter.set_hp(1);

  s.press(Key::right);

  EXPECT_EQ(s.player().level.current_xp, 375);
  EXPECT_EQ(s.last_message(), "You advance to level 2!");
  EXPECT_TRUE(s.is<LevelUpEventHandler>());
}

TEST(TurnOutcome, ASavedGameWithALevelUpDueContinuesOnTheMainScreenUntilItsFirstTurn) {
  ScratchDirectory scratch;
  Random rng{7};
  auto menu = main_menu(rng);
  const HandlerPtr started = menu->handle_events(as_read(*menu, Event::key_down(Key::n)));
  // This is a reference into the started screen, so `started` has to stay alive until the save is
  // written.
  const auto& engine = dynamic_cast<EventHandler&>(*started).engine;
  engine->player->level.current_xp = 400;
  engine->save_as(save_filename);

  HandlerPtr current = menu->handle_events(as_read(*menu, Event::key_down(Key::c)));
  ASSERT_NE(dynamic_cast<MainGameEventHandler*>(current.get()), nullptr) << current->description();
  // Captures `current` by reference, so the same check draws whichever screen is current when it
  // is called.
  const auto panel_on_top_row = [&] {
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    current->on_render(*console);
    return row_text(*console, 0).find("Level Up") != std::string::npos;
  };
  EXPECT_FALSE(panel_on_top_row());

  // The wait is the loaded game's first turn, and its end brings up the panel that loading left
  // out.
  current = current->handle_events(as_read(*current, Event::key_down(Key::period)));
  EXPECT_NE(dynamic_cast<LevelUpEventHandler*>(current.get()), nullptr) << current->description();
  EXPECT_TRUE(panel_on_top_row());
}

}  // namespace
