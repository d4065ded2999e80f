// The keys of the commands: the default and left-hand sets, key names, the keys file and its
// refusals, and the screens playing with rebound keys (the help screen listing them).
#include "key_bindings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actions.hpp"
#include "help_screen.hpp"
#include "history_viewer.hpp"
#include "key_tables.hpp"
#include "look_screen.hpp"
#include "main_game_screen.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"

namespace {
using scenario::row_text;
using scenario::Scenario;

// Puts the defaults back after a test that rebinds, whatever it did.
struct BoundFor {
  explicit BoundFor(const std::string& text) { use_key_bindings(parse_keys(text)); }
  ~BoundFor() { use_key_bindings(KeyBindings::defaults()); }
};

std::optional<Command> on(KeyScreen screen, const KeyBindings& bindings, Key sym, std::uint16_t mod = mod_none) {
  return bindings.command_for(screen, Event::key_down(sym, mod));
}

TEST(KeyBindings, TheDefaultsAreTheGamesKeyTables) {
  const KeyBindings defaults = KeyBindings::defaults();
  for (const auto& [sym, step] : MOVE_KEYS) {
    for (KeyScreen screen : {KeyScreen::main_game, KeyScreen::map_cursor}) {
      const std::optional<Command> command = on(screen, defaults, sym);
      ASSERT_TRUE(command) << key_name(sym);
      EXPECT_EQ(info(*command).step, step) << key_name(sym);
    }
  }
  for (Key sym : WAIT_KEYS) EXPECT_EQ(on(KeyScreen::main_game, defaults, sym), Command::wait);
  for (Key sym : CONFIRM_KEYS) EXPECT_EQ(on(KeyScreen::map_cursor, defaults, sym), Command::confirm);
  // Shift+'.' descends, '.' with any other modifier waits; F1 was no key's before.
  EXPECT_EQ(on(KeyScreen::main_game, defaults, Key::period, mod_shift), Command::descend);
  EXPECT_EQ(on(KeyScreen::main_game, defaults, Key::period, mod_ctrl), Command::wait);
  EXPECT_EQ(on(KeyScreen::main_game, defaults, Key::f1), Command::help);
  // A key means nothing on a screen it is not bound on.
  EXPECT_EQ(on(KeyScreen::map_cursor, defaults, Key::g), std::nullopt);
  EXPECT_EQ(on(KeyScreen::history, defaults, Key::k), std::nullopt);
}

TEST(KeyBindings, KeyNamesReadBack) {
  struct Case {
    const char* name;
    std::optional<BoundKey> key;
  };
  const std::vector<Case> cases{
      {"h", BoundKey{Key::h}},
      {"H", BoundKey{Key::h}},
      {".", BoundKey{Key::period}},
      {"Shift+.", BoundKey{Key::period, true}},
      {"Up", BoundKey{Key::up}},
      {"PageDown", BoundKey{Key::page_down}},
      {"Keypad 5", BoundKey{Key::keypad_5}},
      {"Keypad Enter", BoundKey{Key::keypad_enter}},
      {"Return", BoundKey{Key::return_key}},
      {"escape", BoundKey{Key::escape}},
      {"Space", BoundKey{Key::space}},
      {"Tab", BoundKey{Key::tab}},
      {"F1", BoundKey{Key::f1}},
      {"", std::nullopt},
      {"Shift+", std::nullopt},
      {"Foo", std::nullopt},
      {"Keypad", std::nullopt},
      {"\x01", std::nullopt},
      {"é", std::nullopt},
      // A character typed with Shift is its key with Shift, as both front ends report it.
      {">", BoundKey{Key::period, true}},
      {"?", BoundKey{Key::slash, true}},
      {"Shift+>", BoundKey{Key::period, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(key_named(c.name), c.key) << "'" << c.name << "'";
  // Every key the help screen shows, of both sets, is shown under a name that reads back as the
  // same key.
  for (const KeyBindings& set : {KeyBindings::defaults(), KeyBindings::left_hand()})
    for (const CommandInfo& command : commands())
      for (const BoundKey& key : set.keys_of(command.command)) {
        if (!is_listed(command)) continue;
        EXPECT_EQ(key_named(key_name(key)), key) << key_name(key);
      }
}

TEST(KeysFile, RebindsPresetsAndKeepsTheRest) {
  const KeyBindings bound = parse_keys(
      "# my keys\n"
      "\n"
      "  move_west = a , Left\r\n"
      "descend = Shift+., >\n");
  EXPECT_EQ(bound.keys_of(Command::move_west), (std::vector<BoundKey>{{Key::a}, {Key::left}}));
  EXPECT_EQ(on(KeyScreen::main_game, bound, Key::h), std::nullopt);                          // h no longer moves
  EXPECT_EQ(bound.keys_of(Command::descend), (std::vector<BoundKey>{{Key::period, true}}));  // '>' is Shift+.
  EXPECT_EQ(bound.keys_of(Command::look), KeyBindings::defaults().keys_of(Command::look));

  // Both ready-made sets are free of conflicts, and a file may start from either.
  EXPECT_EQ(parse_keys("preset = default\n").keys_of(Command::quit), (std::vector<BoundKey>{{Key::q}}));
  const KeyBindings left = parse_keys("preset = left-hand\nhelp = F1\n");
  EXPECT_EQ(on(KeyScreen::main_game, left, Key::a), Command::move_west);
  EXPECT_EQ(on(KeyScreen::main_game, left, Key::s), Command::wait);
  EXPECT_EQ(on(KeyScreen::main_game, left, Key::escape), Command::quit);
  EXPECT_EQ(left.keys_of(Command::help), (std::vector<BoundKey>{{Key::f1}}));
  // The example of the README and the manual page.
  const KeyBindings example = parse_keys(
      "# w a s f for the four directions (d drops); the arrows stay\n"
      "move_north = w, Up, Keypad 8\n"
      "move_west = a, Left, Keypad 4\n"
      "move_south = s, Down, Keypad 2\n"
      "move_east = f, Right, Keypad 6\n"
      "descend = Shift+., >\n");
  EXPECT_EQ(on(KeyScreen::main_game, example, Key::f), Command::move_east);
  EXPECT_EQ(on(KeyScreen::main_game, example, Key::d), Command::drop);
  EXPECT_EQ(on(KeyScreen::main_game, example, Key::l), std::nullopt);
  // The same key on two screens is no conflict.
  EXPECT_NO_THROW(parse_keys("history_up = k\n"));
}

TEST(KeysFile, RefusesWhatItCannotUseNamingTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  };
  const std::vector<Case> cases{
      {"# fine\nmove_up = k\n", 2, "unknown command 'move_up'"},
      {"wait = .\nlook = Slash Key\n", 2, "unknown key name 'Slash Key'"},
      {"look = g\n", 1, "g is the key of both pick_up (the preset) and look (line 1) on the main screen"},
      {"use = z\n\ndrop = z\n", 3, "z is the key of both use (line 1) and drop (line 3) on the main screen"},
      {"confirm = k\n", 1, "k is the key of both move_north (the preset) and confirm (line 1) on the map cursor"},
      {"history_top = Up\n", 1, "on the message history"},
      {"look = l\nlook = m\n", 2, "look is given keys twice (line 1 and this one)"},
      {"look = m\npreset = left-hand\n", 2, "preset must come before"},
      {"preset = right-hand\n", 1, "unknown preset 'right-hand'"},
      {"look m\n", 1, "expected COMMAND = KEY, KEY..."},
      {"look = m,\n", 1, "look: a key name is missing"},
      {"look =\n", 1, "a key name is missing"},
      {"look = \x1b[31m\n", 1, "unknown key name '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_keys(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const KeysFileError& refused) {
      EXPECT_EQ(refused.line, c.line);
      EXPECT_NE(std::string{refused.what()}.find(c.says), std::string::npos) << refused.what();
    }
  }
}

TEST(KeysFile, AFileThatCannotBeUsedGivesTheDefaultsWithOneLine) {
  ScratchDirectory here;
  std::ostringstream notes;
  EXPECT_EQ(read_keys_file(keys_filename, notes).keys_of(Command::move_west),
            KeyBindings::defaults().keys_of(Command::move_west));
  EXPECT_EQ(notes.str(), "");  // no file: nothing to say

  std::ofstream{keys_filename} << "move_west = a\nlook = a\n";
  const KeyBindings read = read_keys_file(keys_filename, notes);
  EXPECT_EQ(read.keys_of(Command::move_west), KeyBindings::defaults().keys_of(Command::move_west));
  EXPECT_EQ(notes.str(),
            "velkaran: keys.txt line 2: a is the key of both move_west (line 1) and look (line 2) on the main "
            "screen; playing with the default keys\n");

  std::ofstream{keys_filename} << "move_west = a\n";
  notes.str("");
  EXPECT_EQ(read_keys_file(keys_filename, notes).keys_of(Command::move_west), (std::vector<BoundKey>{{Key::a}}));
  EXPECT_EQ(notes.str(), "");

  std::filesystem::remove(keys_filename);
  std::filesystem::create_directory(keys_filename);
  read_keys_file(keys_filename, notes);
  EXPECT_EQ(notes.str(), "velkaran: keys.txt: not a regular file; playing with the default keys\n");
}

// The preset the settings name (the options screen's choice) is the set keys.txt changes, the
// file's own preset line notwithstanding; a file that cannot be used leaves that preset's keys.
TEST(KeysFile, ThePresetOfTheSettingsIsTheSetTheFileChanges) {
  struct Case {
    const char* text;
    std::optional<std::string> chosen;
    std::string_view preset;
    Key key;
    std::optional<Command> gives;
    const char* noted;
  };
  const std::vector<Case> cases{
      {"", "left-hand", "left-hand", Key::s, Command::wait, ""},
      {"preset = left-hand\n", "default", "default", Key::s, std::nullopt, ""},
      {"preset = left-hand\n", std::nullopt, "left-hand", Key::s, Command::wait, ""},
      {"look = m\n", "left-hand", "left-hand", Key::m, Command::look, ""},
      // l is free of the left-hand set but moves east in the default one.
      {"look = l\n", "left-hand", "left-hand", Key::l, Command::look, ""},
      {"look = l\n", "default", "default", Key::l, Command::move_east, "playing with the default keys"},
      {"look = s\n", "left-hand", "left-hand", Key::s, Command::wait, "playing with the left-hand keys"},
      // A preset line is still checked when the settings' one wins.
      {"preset = right-hand\n", "left-hand", "left-hand", Key::s, Command::wait, "unknown preset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " under " << c.chosen.value_or("no preset"));
    ScratchDirectory here;
    if (*c.text) std::ofstream{keys_filename} << c.text;
    std::ostringstream notes;
    const KeyBindings read = read_keys_file(keys_filename, notes, c.chosen);
    EXPECT_EQ(read.preset_name(), c.preset);
    EXPECT_EQ(on(KeyScreen::main_game, read, c.key), c.gives);
    if (*c.noted) {
      EXPECT_NE(notes.str().find(c.noted), std::string::npos) << notes.str();
    } else {
      EXPECT_EQ(notes.str(), "");
    }
  }
}

// The screens keep their rules with the player's keys in place of the defaults.
TEST(ReboundKeys, MoveTheMapCursorAndTheHistoryAndCloseTheirScreensAsBefore) {
  BoundFor keys{"move_west = a\nconfirm = Space\nhistory_up = w\n"};
  {
    Scenario s{{"#..@.#"}};
    s.press(Key::a);
    EXPECT_EQ(s.player().x, 2);
    s.press(Key::h);  // the old key does nothing on the main screen
    EXPECT_EQ(s.player().x, 2);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
  {
    Scenario s{{"#..@.#"}};
    s.open<LookHandler>();
    s.press(Key::a);
    EXPECT_EQ(s.engine->mouse_location, std::pair(2, 0));
    s.press(Key::return_key);  // no longer a confirm key: closes, as any other key does
    EXPECT_TRUE(s.is<MainGameEventHandler>());
    s.open<LookHandler>();
    s.press(Key::space);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
    s.open<LookHandler>();
    s.press(Key::left_shift);  // a lone modifier still keeps it open
    EXPECT_TRUE(s.is<LookHandler>());
    s.press(Key::h);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
  {
    Scenario s{{"#@#"}};
    for (const char* text : {"first", "second"}) s.engine->message_log.add_message(text);
    auto& viewer = s.open<HistoryViewer>();
    const int newest = viewer.cursor;
    s.press(Key::w);
    EXPECT_EQ(viewer.cursor, newest - 1);
    s.press(Key::up);
    EXPECT_TRUE(s.is<MainGameEventHandler>());
  }
}

TEST(HelpScreen, ListsTheKeysInForceAndAnyKeyClosesIt) {
  BoundFor keys{"move_west = a, Keypad 4\n"};
  Scenario s{{"#@.#"}};
  s.press(Key::f1);
  ASSERT_TRUE(s.is<HelpScreen>());
  const auto console = s.render();
  std::vector<std::string> rows;
  for (int y = 0; y < 50; ++y) rows.push_back(row_text(*console, y, 0, 80));
  const auto row_with = [&](const std::string& text) {
    for (const std::string& row : rows)
      if (row.find(text) != std::string::npos) return row;
    return std::string{};
  };
  EXPECT_NE(row_with(" Keys ").find("┌"), std::string::npos);
  EXPECT_NE(row_with("move or attack west").find("a, Keypad 4"), std::string::npos);
  EXPECT_NE(row_with("go down the stairs").find("Shift+."), std::string::npos);
  EXPECT_NE(row_with("this list of keys").find("F1"), std::string::npos);
  EXPECT_NE(row_with("history: search for text").find("/"), std::string::npos);
  EXPECT_NE(row_with("history: next newer match").find("Shift+n"), std::string::npos);
  // The game is drawn beneath it.
  EXPECT_EQ(row_text(*console, 47, 0, 16), "Dungeon level: 1");

  for (Key sym : {Key::left_shift, Key::escape, Key::a, Key::f1}) {
    s.open<HelpScreen>();
    s.press(sym);
    EXPECT_TRUE(s.is<MainGameEventHandler>()) << key_name(sym);
    EXPECT_EQ(s.player().x, 1);  // closing costs no turn and moves nothing
  }
}
}  // namespace
