// The main game screen: what it draws, the keys and clicks it turns into actions and screens, and
// the fresh screen each turn leaves.
#include "main_game_screen.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "actions.hpp"
#include "character_screen.hpp"
#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "event.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "history_viewer.hpp"
#include "inventory_screens.hpp"
#include "key_names.hpp"
#include "look_screen.hpp"
#include "scenario.hpp"
#include "walk_screen.hpp"

namespace {

using scenario::as_read;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;

// What an event operation produced: the dynamic type of the action or screen, void for nothing.
std::type_index kind_of(const ActionOrHandler& result) {
  if (auto* action = std::get_if<std::unique_ptr<Action>>(&result); action && *action) return typeid(**action);
  if (auto* screen = std::get_if<HandlerPtr>(&result); screen && *screen) return typeid(**screen);
  return typeid(void);
}

// A kobold three tiles from the player, in sight: it steps closer on every turn that passes.
const std::vector<std::string> kCorridor{"#@...k#"};

// The game screen is the engine's floor and log with the status panel the screens draw below the
// map: the health bar, the dungeon level and the names under the cursor.
TEST(MainGameScreen, DrawsTheFloorTheLogAndTheStatusPanel) {
  Scenario s{{"#@/......#"}, {.width = 80, .height = 43}};
  s.engine->game_world->current_floor = 3;
  s.engine->message_log.add_message("Welcome.");
  s.engine->mouse_location = {2, 0};

  const tcod::ConsolePtr console = s.render();
  EXPECT_EQ(row_text(*console, 0, 1, 2), "@/");
  EXPECT_EQ(row_text(*console, 45, 1, 9), "HP: 30/30");
  EXPECT_EQ(row_text(*console, 47, 0, 16), "Dungeon level: 3");
  EXPECT_EQ(row_text(*console, 44, 20, 8), " Dagger ");
  EXPECT_EQ(row_text(*console, 49, 21, 8), "Welcome.");
}

TEST(MainGameScreen, KeysMapToActionsAndScreens) {
  struct Case {
    Key sym;
    std::uint16_t mod;
    std::type_index kind;
  };
  const std::vector<Case> cases{
      {Key::period, mod_shift, typeid(TakeStairsAction)},
      {Key::period, mod_shift, typeid(TakeStairsAction)},
      {Key::period, mod_none, typeid(WaitAction)},
      {Key::period, mod_ctrl, typeid(WaitAction)},
      {Key::keypad_5, mod_none, typeid(WaitAction)},
      {Key::up, mod_none, typeid(BumpAction)},
      {Key::keypad_3, mod_shift, typeid(BumpAction)},  // modifiers matter only to '>'
      {Key::g, mod_none, typeid(PickupAction)},
      {Key::v, mod_none, typeid(HistoryViewer)},
      {Key::i, mod_none, typeid(InventoryActivateHandler)},
      {Key::i, mod_shift, typeid(InventoryActivateHandler)},
      {Key::d, mod_none, typeid(InventoryDropHandler)},
      {Key::c, mod_none, typeid(CharacterScreenEventHandler)},
      {Key::slash, mod_none, typeid(LookHandler)},
      {Key::escape, mod_none, typeid(void)},
      {Key::z, mod_none, typeid(void)},
      // Nothing here to explore or travel to: the walk is refused, on the main screen.
      {Key::x, mod_none, typeid(MainGameEventHandler)},
      {Key::t, mod_none, typeid(MainGameEventHandler)},
      {Key::left_shift, mod_shift, typeid(void)},
  };
  Scenario s{{"#@.#"}};
  for (const auto& [sym, mod, kind] : cases) {
    SCOPED_TRACE(std::string{key_name(sym)} + " mod " + std::to_string(mod));
    EXPECT_EQ(kind_of(s.handler->dispatch(as_read(*s.handler, Event::key_down(sym, mod)))), kind);
  }

  ActionOrHandler bump = s.handler->dispatch(as_read(*s.handler, Event::key_down(Key::keypad_3)));
  auto* direction = dynamic_cast<BumpAction*>(std::get<std::unique_ptr<Action>>(bump).get());
  ASSERT_NE(direction, nullptr);
  EXPECT_EQ(std::pair(direction->dx, direction->dy), std::pair(1, 1));
  EXPECT_EQ(&direction->entity, &s.player());

  // A left click on explored ground travels there; any other button does nothing.
  EXPECT_EQ(kind_of(s.handler->dispatch(Event::mouse_button_down(2, 0, 1))), typeid(WalkHandler));
  EXPECT_EQ(kind_of(s.handler->dispatch(Event::mouse_button_down(2, 0, 3))), typeid(void));
}

TEST(MainGameScreen, EveryWaitKeyPassesATurn) {
  for (Key sym : {Key::period, Key::keypad_5, Key::clear}) {
    SCOPED_TRACE(key_name(sym));
    Scenario s{kCorridor};
    s.press(sym);
    EXPECT_EQ(s.player().x, 1);
    EXPECT_NO_THROW(s.actor_at(4, 0));  // the kobold took its turn
  }
}

TEST(MainGameScreen, QKeyAndWindowCloseRequestAnExitThatSaves) {
  Scenario s{{"#@#"}};
  try {
    s.press(Key::q);
    ADD_FAILURE() << "q did not exit";
  } catch (const QuitWithoutSaving&) {
    ADD_FAILURE() << "q must leave through the saving exit";
  } catch (const ExitRequest&) {
  }
  try {
    s.send(Event::quit());
    ADD_FAILURE() << "closing the window did not exit";
  } catch (const QuitWithoutSaving&) {
    ADD_FAILURE() << "closing the window must leave through the saving exit";
  } catch (const ExitRequest&) {
  }
}

TEST(MainGameScreen, ATurnMovesToAFreshMainScreenAndARefusalStays) {
  Scenario s{{
      "#######",
      "#@...k#",
      "#######",
  }};
  const HandlerPtr before = s.handler;

  s.press(Key::left);  // into the wall
  EXPECT_EQ(s.handler, before);
  EXPECT_EQ(s.last_message(), "That way is blocked.");
  EXPECT_TRUE(same_rgb(s.last_message_color(), color::impossible));
  EXPECT_NO_THROW(s.actor_at(5, 1));  // no enemy turn

  s.press(Key::right);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  EXPECT_NE(s.handler, before);
  EXPECT_EQ(s.player().x, 2);
  EXPECT_NO_THROW(s.actor_at(4, 1));  // the kobold came closer in its turn
}

TEST(MainGameScreen, TheViewFollowsThePlayerAfterATurn) {
  Scenario s{{"#@..........#"}};
  const int beyond_sight = 10;  // nine tiles away: one past the sight radius
  ASSERT_FALSE(s.map().visible(beyond_sight, 0));

  s.press(Key::right);

  EXPECT_TRUE(s.map().visible(beyond_sight, 0));
  EXPECT_TRUE(s.map().explored(beyond_sight, 0));
}

TEST(MainGameScreen, MouseMotionMovesTheLookCursorOnlyWithinTheFloor) {
  Scenario s{{
      "#####",
      "#@..#",
      "#####",
  }};
  s.send(Event::mouse_motion(3, 1));
  EXPECT_EQ(s.engine->mouse_location, std::pair(3, 1));
  s.send(Event::mouse_motion(5, 1));
  s.send(Event::mouse_motion(-1, 0));
  EXPECT_EQ(s.engine->mouse_location, std::pair(3, 1));
}

}  // namespace
