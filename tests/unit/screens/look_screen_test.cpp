// The map cursor for looking round: what ends it, and that it takes no turn.
#include "look_screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "event.hpp"
#include "key_names.hpp"
#include "main_game_screen.hpp"
#include "scenario.hpp"

namespace {

using scenario::Scenario;

TEST(LookScreen, EndsOnConfirmOrAnyOtherKeyButALoneModifier) {
  struct Case {
    Event event;
    bool stays;
  };
  // The floor is six tiles wide, so column 3 lies on it and column 9 beyond it. Either mouse
  // button ends the look, on the floor or off it.
  const std::vector<Case> cases{
      {Event::key_down(Key::return_key), false},  {Event::key_down(Key::keypad_enter), false},
      {Event::key_down(Key::escape), false},      {Event::key_down(Key::x), false},
      {Event::key_down(Key::left_shift), true},   {Event::key_down(Key::right_ctrl), true},
      {Event::mouse_button_down(3, 0, 1), false}, {Event::mouse_button_down(3, 0, 3), false},
      {Event::mouse_button_down(9, 0, 1), false},  // outside the floor: cancels
  };
  for (const auto& [event, stays] : cases) {
    SCOPED_TRACE(std::string{key_name(event.key)} + " button " + std::to_string(event.button));
    Scenario s{{"#@..k#"}};
    s.open<LookHandler>();
    // Compared by pointer below, since a lone modifier must keep this same screen and not open
    // another.
    const HandlerPtr cursor = s.handler;
    s.send(event);
    if (stays) {
      EXPECT_EQ(s.handler, cursor);
    } else {
      EXPECT_TRUE(s.is<MainGameEventHandler>());
    }
    // On a turn the kobold, which has the player in sight, would step from column 4 to column 3.
    EXPECT_NO_THROW(s.actor_at(4, 0));  // looking takes no turn
    // The cursor starts on the player's tile, and none of these events moves it, not even a click
    // on column 3.
    EXPECT_EQ(s.engine->mouse_location, std::pair(1, 0));
  }
}

}  // namespace
