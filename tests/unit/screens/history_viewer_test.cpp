// The message history: its cursor, the keys that close it, its window, how it wraps and its search.
#include "history_viewer.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <string>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "key_bindings.hpp"
#include "key_names.hpp"
#include "main_game_screen.hpp"
#include "message_search.hpp"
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

Event text_input(char32_t c) {
  Event event;
  event.type = EventType::text_input;
  event.character = c;
  return event;
}

// A game whose log holds `messages`, its history open.
struct History {
  explicit History(const std::vector<std::string>& messages) {
    for (const std::string& text : messages) s.engine->message_log.add_message(text);
    viewer = &s.open<HistoryViewer>();
  }

  // Types `text` as the front ends deliver it: each key, then the character it typed.
  void type(const std::string& text) {
    for (char32_t c : drawn_characters(text)) {
      s.press(Key::unknown);
      s.send(text_input(c));
    }
  }
  // The search key as both front ends deliver it: the key, then the '/' it typed.
  void open_search() {
    Event slash = Event::key_down(Key::slash);
    slash.character = U'/';
    s.send(slash);
    s.send(text_input(U'/'));
  }
  void search(const std::string& text) {
    open_search();
    type(text);
    s.press(Key::return_key);
  }

  Scenario s{{"#@#"}};
  HistoryViewer* viewer;
};

const std::vector<std::string> log_texts{"Welcome to the dungeon!", "A kobold attacks you.",
                                         "Die Stra\u00dfe",         "You wait.",
                                         "\u0130stanbul",           "The KOBOLD is dead!"};

TEST(HistorySearch, JumpsToTheNewestMessageHoldingTheText) {
  struct Case {
    const char* typed;
    int cursor;
    const char* said;
  };
  const Case cases[] = {
      {"kobold", 5, "Search: kobold"},    // the last message
      {"welcome", 0, "Search: welcome"},  // the first
      {"ATTACKS YOU", 1, "Search: ATTACKS YOU"},
      {"STRASSE", 2, "Search: STRASSE"},
      {"stra\u00dfe", 2, "Search: stra\u00dfe"},
      {"i\u0307stanbul", 4, "Search: i\u0307stanbul"},
      {"\u0130", 4, "Search: \u0130"},
      {"goblin", 3, "Not found."},  // the cursor stays
      {"", 3, ""},                  // nothing typed: no search
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    History h{log_texts};
    h.viewer->cursor = 3;
    h.search(c.typed);
    EXPECT_TRUE(h.s.is<HistoryViewer>());
    EXPECT_FALSE(h.viewer->typing());
    EXPECT_EQ(h.viewer->cursor, c.cursor);
    EXPECT_EQ(h.viewer->prompt_line(), c.said);
  }
}

TEST(HistorySearch, NextOlderAndNewerWrapRoundAtTheEnds) {
  History h{{"kobold one", "nothing", "kobold two", "kobold three", "still nothing"}};
  h.search("KOBOLD");
  ASSERT_EQ(h.viewer->cursor, 3);
  struct Step {
    Mods mods;
    int cursor;
    const char* said;
  };
  const Step steps[] = {
      {mod_none, 2, "Search: KOBOLD"},
      {mod_none, 0, "Search: KOBOLD"},
      {mod_none, 3, "Search: KOBOLD (wrapped to the newest)"},
      {mod_shift, 0, "Search: KOBOLD (wrapped to the oldest)"},
      {mod_shift, 2, "Search: KOBOLD"},
      {mod_shift, 3, "Search: KOBOLD"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.mods ? "N" : "n") << " to " << step.cursor);
    h.s.press(Key::n, step.mods);
    EXPECT_EQ(h.viewer->cursor, step.cursor);
    EXPECT_EQ(h.viewer->prompt_line(), step.said);
  }
  // In the window Shift comes as a key of its own before the n: it leaves the history open.
  for (Key shift : {Key::left_shift, Key::right_shift}) {
    h.s.press(shift);
    EXPECT_TRUE(h.s.is<HistoryViewer>()) << key_name(shift);
  }
  // From a message between matches (moved to with the cursor keys), the nearest one each way.
  h.s.press(Key::up);
  h.s.press(Key::up);
  ASSERT_EQ(h.viewer->cursor, 1);
  h.s.press(Key::n, mod_shift);
  EXPECT_EQ(h.viewer->cursor, 2);
}

TEST(HistorySearch, NextWithoutAMatchSaysSoAndStays) {
  History h{{"a", "b", "c"}};
  h.s.press(Key::n);  // no search yet: nothing happens, and the viewer stays
  EXPECT_TRUE(h.s.is<HistoryViewer>());
  EXPECT_EQ(h.viewer->cursor, 2);
  h.search("zzz");
  for (Mods mods : {mod_none, mod_shift}) {
    h.s.press(Key::n, mods);
    EXPECT_EQ(h.viewer->cursor, 2);
    EXPECT_EQ(h.viewer->prompt_line(), "Not found.");
  }
  History empty{{}};
  empty.search("a");
  empty.s.press(Key::n);
  EXPECT_EQ(empty.viewer->cursor, -1);
  EXPECT_EQ(empty.viewer->prompt_line(), "Not found.");
}

TEST(HistorySearch, ThePromptTakesTextAndItsEditingKeysOnly) {
  History h{log_texts};
  h.open_search();
  EXPECT_TRUE(h.viewer->typing());
  EXPECT_EQ(h.viewer->key_screen(), std::nullopt) << "keys are the text's, not commands";
  EXPECT_EQ(h.viewer->prompt_line(), "Search: _") << "the '/' that opened it is not typed";
  // Keys that would close the viewer or move its cursor do neither while the text is typed.
  for (Key key : {Key::q, Key::up, Key::home, Key::n, Key::v, Key::left_shift}) h.s.press(key);
  EXPECT_TRUE(h.s.is<HistoryViewer>());
  EXPECT_EQ(h.viewer->cursor, 5);
  // Control and format characters are refused; any printable one is taken, to the limit.
  h.type("Stra\u00dfe");
  for (char32_t refused : {U'\x1b', U'\n', U'\u200e', U'\u009b'}) h.s.send(text_input(refused));
  EXPECT_EQ(h.viewer->prompt_line(), "Search: Stra\u00dfe_");
  h.s.press(Key::backspace);
  h.s.press(Key::backspace);  // takes back a whole character, two bytes here
  EXPECT_EQ(h.viewer->prompt_line(), "Search: Stra_");
  for (int i = 0; i < 5; ++i) h.s.press(Key::backspace);
  EXPECT_EQ(h.viewer->prompt_line(), "Search: _");
  h.type(std::string(HistoryViewer::max_search_chars + 5, 'x'));
  EXPECT_EQ(h.viewer->prompt_line(), "Search: " + std::string(HistoryViewer::max_search_chars, 'x') + "_");
  // Escape gives up: no search, the cursor where it was, and the keys are commands again.
  h.s.press(Key::escape);
  EXPECT_FALSE(h.viewer->typing());
  EXPECT_EQ(h.viewer->prompt_line(), "");
  EXPECT_EQ(h.viewer->cursor, 5);
  EXPECT_TRUE(h.s.is<HistoryViewer>());
  h.s.press(Key::escape);
  EXPECT_TRUE(h.s.is<MainGameEventHandler>());
}

// A key that typed no character (a key bound to the search without one, or a recording's keys,
// which keep no text) is not followed by any, so the next character typed is kept.
TEST(HistorySearch, NoTextIsSkippedAfterASearchKeyThatTypedNone) {
  History h{log_texts};
  h.s.press(Key::slash);
  h.s.send(text_input(U'k'));
  EXPECT_EQ(h.viewer->prompt_line(), "Search: k_");
}

TEST(HistorySearch, MarksEveryMatchOnScreenAndShowsThePromptLine) {
  // The second message wraps at 72 columns, its match across the line's end.
  const std::string long_text = std::string(66, '.') + " Kobold kobold";
  History h{{"a kobold", "nothing here", long_text, "KoBoLd at the end"}};
  h.search("kobold");
  const tcod::ConsolePtr console = h.s.render();
  const auto marks = [&](int y) {
    std::string shown;
    for (int x = 4; x < 4 + 72; ++x) {
      const TCOD_ConsoleTile& tile = console->at(x, y);
      const bool marked = same_rgb(tile.bg, color::search_match);
      EXPECT_EQ(marked, same_rgb(tile.fg, color::black)) << x << ", " << y;
      shown += marked ? '^' : ' ';
    }
    return shown.substr(0, shown.find_last_not_of(' ') + 1);
  };
  // The window's inside is rows 4 to 45; the cursor's message on the last.
  EXPECT_EQ(row_text(*console, 45, 4, 17), "KoBoLd at the end");
  EXPECT_EQ(marks(45), "^^^^^^");
  EXPECT_EQ(row_text(*console, 44, 4, 13), "Kobold kobold");
  EXPECT_EQ(marks(44), "^^^^^^ ^^^^^^");
  EXPECT_EQ(marks(43), "");  // the dots
  EXPECT_EQ(marks(42), "");
  EXPECT_EQ(marks(41), "  ^^^^^^");
  EXPECT_EQ(row_text(*console, 46, 3, 26), "└─┤Search: kobold├────────");

  // A match broken across a line's end is marked on both lines.
  History wrapped{{"a kobold " + std::string(58, '-') + " kobold"}};
  wrapped.search("-- KOB");
  const tcod::ConsolePtr second = wrapped.s.render();
  ASSERT_EQ(row_text(*second, 45, 4, 7), "kobold ");
  const auto marked = [&](int x, int y) { return same_rgb(second->at(x, y).bg, color::search_match); };
  for (int x : {4 + 65, 4 + 66, 4, 4 + 2}) EXPECT_TRUE(marked(x, x < 10 ? 45 : 44)) << x;
  for (int x : {4 + 64, 4 + 67, 4 + 3}) EXPECT_FALSE(marked(x, x < 10 ? 45 : 44)) << x;
  EXPECT_FALSE(marked(4 + 2, 44)) << "the first kobold does not follow dashes";
}

TEST(HistorySearch, TheLongestLineFitsTheBottomBorder) {
  const std::string longest(HistoryViewer::max_search_chars, 'k');
  History h{{longest}};
  h.search(longest);
  h.s.press(Key::n);  // the only match: round to itself
  const std::string said = "Search: " + longest + " (wrapped to the newest)";
  ASSERT_EQ(h.viewer->prompt_line(), said);
  const tcod::ConsolePtr console = h.s.render();
  const auto width = static_cast<int>(said.size()) + 2;
  EXPECT_EQ(row_text(*console, 46, 5, width), "┤" + said + "├");
  EXPECT_EQ(row_text(*console, 46, 76, 1), "┘");
}

}  // namespace
