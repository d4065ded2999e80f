// The map cursors that pick an item's target: a refused target, the keys that confirm one, and the
// fireball's frame.
#include "targeting_screens.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "look_screen.hpp"
#include "main_game_screen.hpp"
#include "scenario.hpp"
#include "screen_fixture.hpp"

namespace {

using scenario::cell;
using scenario::open_floor;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
using XY = std::pair<int, int>;
namespace proto = entity_factories;

// A kobold three tiles from the player, in sight.
const std::vector<std::string> kCorridor{"#@...k#"};

TEST(TargetingScreens, ARefusedTargetKeepsTheCursorWhereItWas) {
  Scenario s{{
      "#######",
      "#@..k.#",
      "#######",
  }};
  Item& scroll = s.give(proto::confusion_scroll());
  s.press(Key::i);
  s.press(Key::a);
  ASSERT_TRUE(s.is<SingleRangedAttackHandler>());
  const HandlerPtr cursor = s.handler;

  s.press(Key::right);
  s.press(Key::return_key);

  EXPECT_EQ(s.handler, cursor);
  EXPECT_EQ(s.engine->mouse_location, std::pair(2, 1));
  EXPECT_EQ(s.last_message(), "You must select an enemy to target.");
  EXPECT_TRUE(same_rgb(s.last_message_color(), color::impossible));
  EXPECT_TRUE(s.player().inventory.contains(scroll));
  EXPECT_NO_THROW(s.actor_at(4, 1));  // no turn

  // A click on the kobold confuses it, without moving the cursor; the turn passes.
  const std::size_t mark = s.log_size();
  s.click(4, 1);
  EXPECT_TRUE(s.is<MainGameEventHandler>());
  EXPECT_EQ(s.engine->mouse_location, std::pair(2, 1));
  EXPECT_TRUE(s.player().inventory.items.empty());
  EXPECT_EQ(s.messages_since(mark).at(0), "The eyes of the Kobold look vacant, as it starts to stumble around!");
}

TEST(TargetingScreens, KeypadEnterConfirmsATarget) {
  const std::vector<std::function<void(Scenario&, TargetCallback)>> screens{
      [](Scenario& s, TargetCallback pick) { s.open<SingleRangedAttackHandler>(std::move(pick)); },
      [](Scenario& s, TargetCallback pick) { s.open<AreaRangedAttackHandler>(3, std::move(pick)); },
  };
  for (const auto& open : screens) {
    Scenario s{kCorridor};
    std::vector<XY> picked;
    open(s, [&](XY xy) {
      picked.push_back(xy);
      return nullptr;
    });
    s.press(Key::right);
    s.press(Key::keypad_enter);
    EXPECT_EQ(picked, (std::vector<XY>{{2, 0}}));
    EXPECT_TRUE(s.is<SelectIndexHandler>());  // no action came back, so the cursor stays
  }
}

TEST(TargetingScreens, TheFireballAreaIsFramedInRedAroundTheCursor) {
  Scenario s{open_floor(80, 43, 10, 10)};
  s.open<LookHandler>();
  auto plain = s.render();
  s.open<AreaRangedAttackHandler>(3, [](std::pair<int, int>) { return nullptr; });
  auto framed = s.render();

  // Radius 3: a 9 × 9 frame from (6, 6) to (14, 14); nothing else changes, backgrounds included.
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool on_frame = ((x == 6 || x == 14) && 6 <= y && y <= 14) || ((y == 6 || y == 14) && 6 <= x && x <= 14);
      const TCOD_ConsoleTile& got = framed->at(x, y);
      const TCOD_ConsoleTile& was = plain->at(x, y);
      ASSERT_TRUE(same_rgb(got.bg, {was.bg.r, was.bg.g, was.bg.b})) << x << "," << y;
      if (on_frame) {
        ASSERT_TRUE(same_rgb(got.fg, color::red)) << x << "," << y;
      } else {
        ASSERT_EQ(got.ch, was.ch) << x << "," << y;
        ASSERT_TRUE(same_rgb(got.fg, {was.fg.r, was.fg.g, was.fg.b})) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(row_text(*framed, 6, 6, 9), "┌───────┐");
  EXPECT_EQ(row_text(*framed, 10, 6, 9), "│   @   │");
  EXPECT_EQ(row_text(*framed, 14, 6, 9), "└───────┘");

  // The frame's side is the radius squared: 16 at radius 4, from (5, 5) to (20, 20).
  s.open<AreaRangedAttackHandler>(4, [](std::pair<int, int>) { return nullptr; });
  framed = s.render();
  EXPECT_EQ(framed->at(5, 5).ch, 0x250C);
  EXPECT_EQ(framed->at(20, 20).ch, 0x2518);
}

TEST(TargetingScreens, TheFireballFrameIsClippedAtTheConsoleEdge) {
  Scenario s{open_floor(80, 43, 10, 10)};
  s.open<AreaRangedAttackHandler>(3, [](std::pair<int, int>) { return nullptr; });
  s.engine->mouse_location = {0, 0};
  auto console = s.render();

  // The frame would span (-4, -4) to (4, 4): only its right and bottom edges are on screen.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cell(console, 4, i).ch, 0x2502) << i;
    EXPECT_EQ(cell(console, i, 4).ch, 0x2500) << i;
    EXPECT_TRUE(same_rgb(cell(console, 4, i).fg, color::red));
  }
  EXPECT_EQ(cell(console, 4, 4).ch, 0x2518);
  EXPECT_TRUE(same_rgb(cell(console, 4, 4).fg, color::red));
  EXPECT_NE(cell(console, 5, 4).ch, 0x2500);
  EXPECT_NE(cell(console, 4, 5).ch, 0x2502);
  // The cursor itself is still drawn inverted.
  EXPECT_TRUE(same_rgb(cell(console, 0, 0).bg, color::white));
}

}  // namespace
