// The message history: its cursor, the keys that close it, its window and how it wraps.
#include "history_viewer.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <string>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "key_names.hpp"
#include "main_game_screen.hpp"
#include "scenario.hpp"
#include "screen_fixture.hpp"

namespace {

using scenario::cell;
using scenario::open_floor;
using scenario::repeat;
using scenario::row_text;
using scenario::same_rgb;
using scenario::Scenario;
namespace proto = entity_factories;

TEST(HistoryViewer, CursorStepsClampAndWrap) {
  struct Case {
    int messages;
    int from;
    Key sym;
    int to;
  };
  const std::vector<Case> cases{
      // An empty log: the cursor starts at -1.
      {0, -1, Key::up, 0},
      {0, 0, Key::up, -1},
      {0, -1, Key::down, 0},
      {0, -1, Key::home, 0},
      {0, 0, Key::end, -1},
      // One message.
      {1, 0, Key::up, 0},
      {1, 0, Key::down, 0},
      {1, 0, Key::page_up, 0},
      // Five.
      {5, 2, Key::up, 1},
      {5, 2, Key::down, 3},
      {5, 0, Key::up, 4},
      {5, 4, Key::down, 0},
      {5, 3, Key::page_up, 0},
      {5, 0, Key::page_up, 4},
      {5, 1, Key::page_down, 4},
      {5, 4, Key::page_down, 0},
      {5, 2, Key::home, 0},
      {5, 2, Key::end, 4},
  };
  for (const auto& [messages, from, sym, to] : cases) {
    SCOPED_TRACE(std::to_string(messages) + " messages, " + std::to_string(from) + " " + std::string{key_name(sym)});
    Scenario s{{"#@#"}};
    for (int i = 0; i < messages; ++i) s.engine->message_log.add_message("message " + std::to_string(i));
    auto& viewer = s.open<HistoryViewer>();
    EXPECT_EQ(viewer.log_length, messages);
    EXPECT_EQ(viewer.cursor, messages - 1);
    viewer.cursor = from;
    const HandlerPtr screen = s.handler;

    s.press(sym);

    EXPECT_EQ(s.handler, screen);
    EXPECT_EQ(viewer.cursor, to);
  }
}

TEST(HistoryViewer, OtherKeysCloseItAndClicksDoNothing) {
  for (Key sym : {Key::escape, Key::return_key, Key::left_shift, Key::v}) {
    SCOPED_TRACE(key_name(sym));
    Scenario s{{"#@#"}};
    s.open<HistoryViewer>();
    s.press(sym);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
  Scenario s{{"#@#"}};
  s.open<HistoryViewer>();
  const HandlerPtr screen = s.handler;
  s.click(10, 10);
  s.click(10, 10, 3);
  EXPECT_EQ(s.handler, screen);
}

TEST(HistoryViewer, KeypadKeysCloseIt) {
  // The keypad's arrows are not scrolling keys here, unlike on the map.
  for (Key sym : {Key::keypad_8, Key::keypad_2, Key::keypad_9, Key::keypad_3, Key::keypad_7, Key::keypad_1}) {
    SCOPED_TRACE(key_name(sym));
    Scenario s{{"#@#"}};
    for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
    s.press(Key::v);
    ASSERT_TRUE(s.is<HistoryViewer>());
    s.press(sym);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
}

TEST(HistoryViewer, DrawsAFramedWindowEndingAtTheCursor) {
  Scenario s{open_floor(80, 43, 1, 10)};
  s.spawn(proto::kobold(), 10, 10);
  for (const char* text : {"first", "second", "third"}) s.engine->message_log.add_message(text);
  s.open<HistoryViewer>();
  auto console = s.render();

  // A 74 × 44 window at (3, 3), its title centred on the top border.
  EXPECT_EQ(row_text(*console, 3, 3, 74), "┌" + repeat("─", 27) + "┤Message history├" + repeat("─", 28) + "┐");
  EXPECT_EQ(row_text(*console, 4, 3, 74), "│" + std::string(72, ' ') + "│");
  EXPECT_EQ(cell(console, 3, 46).ch, 0x2514);
  EXPECT_EQ(cell(console, 76, 46).ch, 0x2518);
  // The game screen around it: the player, and the dungeon level below.
  EXPECT_EQ(cell(console, 1, 10).ch, '@');
  EXPECT_EQ(row_text(*console, 47, 0, 16), "Dungeon level: 1");
  // Inside, the map is covered: the kobold at (10, 10) does not show through.
  EXPECT_EQ(cell(console, 10, 10).ch, ' ');
  EXPECT_TRUE(same_rgb(cell(console, 10, 10).bg, color::black));

  EXPECT_EQ(row_text(*console, 45, 4, 6), "third ");
  EXPECT_EQ(row_text(*console, 44, 4, 6), "second");
  EXPECT_EQ(row_text(*console, 43, 4, 6), "first ");

  s.press(Key::up);
  console = s.render();
  EXPECT_EQ(row_text(*console, 45, 4, 6), "second");
  EXPECT_EQ(row_text(*console, 44, 4, 6), "first ");
  EXPECT_EQ(row_text(*console, 43, 4, 6), "      ");
}

TEST(HistoryViewer, WrapsAtSeventyTwoColumns) {
  Scenario s{{"#@#"}};
  const std::string a70(70, 'a');
  // 72 characters fit one line of the window, 73 do not.
  s.engine->message_log.add_message(a70 + " b");
  s.engine->message_log.add_message(a70 + " bc");
  s.press(Key::v);
  const tcod::ConsolePtr console = s.render();
  const auto inside = [&](int row) { return row_text(*console, row, 4, 72); };
  EXPECT_EQ(inside(43), a70 + " b");
  EXPECT_EQ(inside(44), a70 + "  ");
  EXPECT_EQ(inside(45), "bc" + std::string(70, ' '));
}

TEST(HistoryViewer, AMessageAddedWhileOpenWaitsForTheNextOpening) {
  Scenario s{{"#@#"}};
  for (const char* text : {"one", "two", "three"}) s.engine->message_log.add_message(text);
  s.press(Key::v);
  auto& viewer = s.as<HistoryViewer>();
  s.engine->message_log.add_message("late");  // as a failure report of the main loop would be
  const auto bottom_row = [&] { return row_text(*s.render(), 45, 4, 5); };

  EXPECT_EQ(bottom_row(), "three");
  s.press(Key::home);
  s.press(Key::end);
  EXPECT_EQ(viewer.cursor, 2);
  EXPECT_EQ(bottom_row(), "three");
  s.press(Key::home);
  s.press(Key::up);  // wraps to the newest of the opening
  EXPECT_EQ(viewer.cursor, 2);

  s.press(Key::escape);
  s.press(Key::v);
  EXPECT_EQ(bottom_row(), "late ");
}

}  // namespace
