// The title menu and the popup, drawn into an off-screen console and driven with events; a new
// game and a continued one.
#include "setup_game.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "key_bindings.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "popup_message.hpp"
#include "random.hpp"
#include "scratch_directory.hpp"
#include "screen.hpp"

namespace {

namespace fs = std::filesystem;

using Rgb = std::array<int, 3>;

// Drops alpha, so a cell's RGBA foreground or background can be compared with an expected colour
// as three plain ints.
Rgb rgb(const TCOD_ColorRGBA& c) { return {c.r, c.g, c.b}; }
Rgb rgb(const TCOD_ColorRGB& c) { return {c.r, c.g, c.b}; }

// What the main loop hands every screen: white spaces on black.
tcod::ConsolePtr blank_console(TCOD_ColorRGBA bg = {0, 0, 0, 255}) {
  tcod::ConsolePtr console = tcod::new_console(80, 50);
  for (TCOD_ConsoleTile& tile : *console) tile = {' ', {255, 255, 255, 255}, bg};
  return console;
}

// Narrows each cell's code point to one char, so the result is faithful for ASCII glyphs only.
// Column x of the console is index x of the string, which the callers rely on when they take a
// substr.
std::string row_text(const TCOD_Console& console, int y) {
  std::string row;
  for (int x = 0; x < console.w; ++x) row += static_cast<char>(console.at(x, y).ch);
  return row;
}

// Checks that `text` is drawn starting at (x, y), every cell in the given colours.
void expect_text(const TCOD_Console& console, int x, int y, const std::string& text, Rgb fg, Rgb bg) {
  SCOPED_TRACE("row " + std::to_string(y) + ": \"" + text + "\"");
  EXPECT_EQ(row_text(console, y).substr(x, text.size()), text);
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    EXPECT_EQ(rgb(console.at(x + i, y).fg), fg) << "column " << x + i;
    EXPECT_EQ(rgb(console.at(x + i, y).bg), bg) << "column " << x + i;
  }
}

// Points std::cerr at a private buffer for as long as the object lives. The destructor puts the
// old buffer back; without that, cerr would go on writing into a destroyed stream.
class CerrCapture {
 public:
  CerrCapture() : saved_{std::cerr.rdbuf(captured_.rdbuf())} {}
  ~CerrCapture() { std::cerr.rdbuf(saved_); }
  std::string text() const { return captured_.str(); }

 private:
  // Must stay declared before saved_. Members are initialised in declaration order, and the
  // initialiser of saved_ already takes this stream's buffer.
  std::ostringstream captured_;
  std::streambuf* saved_;
};

class TitleMenuTest : public ::testing::Test {
 protected:
  // As the main loop hands a key on: with the command the keys in force give it there.
  HandlerPtr press(HandlerPtr handler, Key sym, Mods mod = mod_none) {
    return handler->handle_events(handler->with_command(Event::key_down(sym, mod), key_bindings()));
  }

  Random rng{20240611};
  std::shared_ptr<MainMenu> menu = main_menu(rng);
  tcod::ConsolePtr console = blank_console();
};

TEST_F(TitleMenuTest, DrawsTitleCreditAndMenuLinesCentred) {
  menu->on_render(*console);

  const Rgb black = rgb(color::black);
  expect_text(*console, 36, 21, "Velkaran", rgb(color::menu_title), black);
  expect_text(*console, 34, 48, "By Quillmoor", rgb(color::menu_title), black);
  // All four lines are 24 columns wide, so they share the left column 40 - 24 / 2; the options
  // stand a row below the game's own three.
  expect_text(*console, 28, 23, "[N] Play a new game     ", rgb(color::menu_text), black);
  expect_text(*console, 28, 24, "[C] Continue last game  ", rgb(color::menu_text), black);
  expect_text(*console, 28, 25, "[Q] Quit                ", rgb(color::menu_text), black);
  expect_text(*console, 28, 27, "[O] Options             ", rgb(color::menu_text), black);
  for (int y : {0, 20, 22, 26, 47, 49}) EXPECT_EQ(row_text(*console, y), std::string(80, ' ')) << "row " << y;
}

TEST_F(TitleMenuTest, MenuLinesBlendTheirBackgroundWhileTheTitleKeepsIt) {
  // The three channels differ and none is zero, so both bounds checked below can hold for every
  // channel.
  const TCOD_ColorRGBA old_bg{200, 100, 40, 255};
  console = blank_console(old_bg);
  menu->on_render(*console);

  // Title cells keep the background untouched.
  EXPECT_EQ(rgb(console->at(36, 21).bg), rgb(old_bg));
  // Menu cells are darkened towards black, but not painted black outright.
  const Rgb blended = rgb(console->at(30, 23).bg);
  // Both bounds are strict. A result of 0 would mean the old background was simply overwritten,
  // and an unchanged value would mean no blending took place.
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_GT(blended[channel], 0) << "channel " << channel;
    EXPECT_LT(blended[channel], rgb(old_bg)[channel]) << "channel " << channel;
  }
  // The padding cells get the same blended background as the letters.
  EXPECT_EQ(rgb(console->at(51, 23).bg), blended);
  // The 24-column line fills columns 28 to 51, so 52 is the first cell outside it and must keep
  // the old background.
  EXPECT_EQ(rgb(console->at(52, 23).bg), rgb(old_bg));
}

TEST_F(TitleMenuTest, PopupDimsTheMenuAndCentresEachLineOfItsText) {
  auto popup = std::make_shared<PopupMessage>(menu, "Failed to load save:\nsomething");
  popup->on_render(*console);

  // The menu is still there, glyphs unchanged, every channel divided by eight.
  EXPECT_EQ(row_text(*console, 21).substr(36, 8), "Velkaran");
  // The division rounds down, so a full channel of 255 becomes 31.
  EXPECT_EQ(rgb(console->at(36, 21).fg), (Rgb{31, 31, 7}));
  EXPECT_EQ(rgb(console->at(28, 23).fg), (Rgb{31, 31, 31}));
  EXPECT_EQ(rgb(console->at(28, 23).bg), (Rgb{0, 0, 0}));
  // The message covers only its own cells of the last menu line.
  EXPECT_EQ(console->at(28, 25).ch, '[');
  EXPECT_EQ(rgb(console->at(28, 25).fg), (Rgb{31, 31, 31}));

  const Rgb white = rgb(color::white);
  const Rgb black = rgb(color::black);
  expect_text(*console, 30, 25, "Failed to load save:", white, black);
  // The line break starts a new row, and the second line is centred by its own width: 9 / 2 rounds
  // down to 4, so it starts at column 36.
  expect_text(*console, 36, 26, "something", white, black);
}

TEST_F(TitleMenuTest, PopupDimsBackgroundsToo) {
  console = blank_console({255, 63, 8, 255});
  PopupMessage popup{menu, ""};
  popup.on_render(*console);
  // With rounding down, 255 / 8 is 31, 63 / 8 is 7 and 8 / 8 is 1. The corner cell lies outside
  // the menu text, so this shows that the dimming reaches the whole console.
  EXPECT_EQ(rgb(console->at(0, 0).bg), (Rgb{31, 7, 1}));
  EXPECT_EQ(console->at(0, 0).ch, ' ');
}

TEST_F(TitleMenuTest, QuitKeysRaiseTheExitRequestWhateverTheModifiers) {
  const struct {
    Key key;
    Mods mods;
  } cases[] = {
      {Key::q, mod_none},      {Key::q, mod_shift},      {Key::q, all_mods},
      {Key::escape, mod_none}, {Key::escape, mod_shift}, {Key::escape, mod_ctrl},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(press(menu, c.key, c.mods), ExitRequest) << c.key << " mods " << static_cast<int>(c.mods);
  }
  EXPECT_THROW(menu->handle_events(Event::quit()), ExitRequest);
}

TEST_F(TitleMenuTest, OtherKeysAndTheMouseLeaveTheMenuCurrent) {
  for (Key sym : {Key::x, Key::left_shift, Key::return_key, Key::space, Key::keypad_5}) {
    EXPECT_EQ(press(menu, sym), menu) << "sym " << sym;
  }
  EXPECT_EQ(menu->handle_events(Event::mouse_motion(40, 24)), menu);
  EXPECT_EQ(menu->handle_events(Event::mouse_button_down(30, 23, 1)), menu);
  Event release = Event::mouse_button_down(30, 23, 1);
  release.type = EventType::mouse_button_up;
  EXPECT_EQ(menu->handle_events(release), menu);
}

TEST_F(TitleMenuTest, AnyKeyClosesThePopupBackToTheSameMenu) {
  auto popup = std::make_shared<PopupMessage>(menu, "No saved game to load.");
  for (Key sym : {Key::left_shift, Key::right_ctrl, Key::a, Key::escape, Key::q, Key::return_key}) {
    EXPECT_EQ(press(popup, sym), menu) << "sym " << sym;
  }
  // The mouse does nothing, and closing the window still ends the program.
  EXPECT_EQ(popup->handle_events(Event::mouse_button_down(40, 25, 1)), popup);
  EXPECT_EQ(popup->handle_events(Event::mouse_motion(1, 1)), popup);
  EXPECT_THROW(popup->handle_events(Event::quit()), ExitRequest);
}

// A refused keys.txt was said only on stderr, hidden under the terminal's game until it ended:
// the title menu starts under a popup saying it, once, that any key closes.
TEST_F(TitleMenuTest, WhatWasNotUsedOfThePlayersFilesIsSaidOverTheMenuOnce) {
  EXPECT_EQ(with_start_notes(menu, ""), menu);
  const std::string long_reason(100, 'w');
  const HandlerPtr shown =
      with_start_notes(menu,
                       "velkaran: keys.txt line 1: g is the key of both pick_up and look\n"
                       "velkaran: settings.json: ignoring \"palette\": \"sepia\" is not one of default, high-contrast\n"
                       "velkaran: " +
                           long_reason + "\n");
  ASSERT_NE(shown, menu);
  shown->on_render(*console);
  std::vector<std::string> rows;
  for (int y = 25; y < 34; ++y) {
    std::string row = row_text(*console, y);
    row.erase(0, row.find_first_not_of(' '));
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  EXPECT_EQ(rows,
            (std::vector<std::string>{"Not used, and the game goes on without it:", "",
                                      "keys.txt line 1: g is the key of both pick_up and look",
                                      "settings.json: ignoring \"palette\": \"sepia\" is not one of default, high-",
                                      "contrast", std::string(76, 'w'), std::string(24, 'w'), "", "Press any key."}));
  EXPECT_EQ(press(shown, Key::space), menu);
}

TEST_F(TitleMenuTest, ContinueWithoutASaveFileSaysSoQuietly) {
  ScratchDirectory scratch;
  CerrCapture cerr;

  HandlerPtr next = press(menu, Key::c, mod_shift);

  auto* popup = dynamic_cast<PopupMessage*>(next.get());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->text, "No saved game to load.");
  EXPECT_EQ(popup->parent, menu);
  EXPECT_EQ(cerr.text(), "");
}

TEST_F(TitleMenuTest, ContinueWithABrokenSaveReportsAndLeavesTheFileAlone) {
  ScratchDirectory scratch;
  const std::string garbage = "this is not a saved game\n";
  std::ofstream{save_filename, std::ios::binary} << garbage;
  CerrCapture cerr;

  HandlerPtr next = press(menu, Key::c);

  auto* popup = dynamic_cast<PopupMessage*>(next.get());
  ASSERT_NE(popup, nullptr);
  const std::string prefix = "Failed to load save:\n";
  EXPECT_EQ(popup->text.substr(0, prefix.size()), prefix);
  EXPECT_GT(popup->text.size(), prefix.size()) << "the reason is missing";
  EXPECT_EQ(popup->parent, menu);
  // One report line on stderr.
  const std::string report = cerr.text();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n');
  EXPECT_NE(report.find(popup->text.substr(prefix.size())), std::string::npos) << report;

  std::ifstream file{save_filename, std::ios::binary};
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>{file}, {}), garbage);
}

TEST_F(TitleMenuTest, NewGameAndContinueStartTheGameScreen) {
  ScratchDirectory scratch;

  HandlerPtr started = press(menu, Key::n);
  auto* game = dynamic_cast<MainGameEventHandler*>(started.get());
  ASSERT_NE(game, nullptr);
  ASSERT_NE(game->engine, nullptr);

  game->engine->save_as(save_filename);
  HandlerPtr continued = press(menu, Key::c);
  auto* loaded = dynamic_cast<MainGameEventHandler*>(continued.get());
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(loaded->engine, nullptr);
  EXPECT_NE(loaded->engine, game->engine);
}

// The menu reads its commands from the key table: a rebound key takes a command's place.
TEST_F(TitleMenuTest, ItsKeysAreTheKeyTablesTitleCommands) {
  ScratchDirectory scratch;
  use_key_bindings(parse_keys("title_new_game = Return\ntitle_quit = F2\n"));
  EXPECT_EQ(press(menu, Key::n), menu);
  EXPECT_EQ(press(menu, Key::q), menu);
  EXPECT_THROW(press(menu, Key::f2), ExitRequest);
  EXPECT_NE(dynamic_cast<MainGameEventHandler*>(press(menu, Key::return_key).get()), nullptr);
  use_key_bindings(KeyBindings::defaults());
}

TEST(NewGame, TheDaggerIsEquippedSilentlyAndAddsItsPower) {
  Random rng{3};
  const std::shared_ptr<Engine> engine = new_game(rng);
  const Actor& player = *engine->player;
  // Stops the test on failure, since items[0] is read next.
  ASSERT_EQ(player.inventory.items.size(), 1u);
  EXPECT_EQ(player.inventory.items[0]->name, "Dagger");
  // The equipment slot points at the very item the inventory holds. It is a plain pointer to that
  // object, not a second dagger.
  EXPECT_EQ(player.equipment.weapon, player.inventory.items[0].get());
  EXPECT_EQ(player.fighter.power(), 5);  // 3 of its own, 2 of the dagger
  // The welcome line is the only entry, which is what shows that equipping the dagger logged
  // nothing.
  ASSERT_EQ(engine->message_log.size(), 1u);
  EXPECT_EQ(engine->message_log[0].plain_text, "Hello and welcome, adventurer, to yet another dungeon!");
}

}  // namespace
