// The game-over screen, run in a directory of its own so that its save file is the test's.
#include "game_over_screen.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "event.hpp"
#include "exceptions.hpp"
#include "key_bindings.hpp"
#include "key_names.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"

namespace {

using scenario::Scenario;

// The save's name is a relative path, so each test needs the scratch directory in place before its
// body writes or looks for the file.
class GameOverScreen : public ::testing::Test {
 protected:
  static void write_save() { std::ofstream{"savegame.sav"} << "old save"; }

  ScratchDirectory scratch_;
};

TEST_F(GameOverScreen, EscapeDeletesTheSaveAndQuitsWithoutSaving) {
  Scenario s{{"#@#"}};
  s.open<GameOverEventHandler>();
  write_save();
  EXPECT_THROW(s.press(Key::escape), QuitWithoutSaving);
  EXPECT_FALSE(std::filesystem::exists("savegame.sav"));
  // With nothing to delete it quits all the same; so does closing the window.
  EXPECT_THROW(s.press(Key::escape), QuitWithoutSaving);
  write_save();
  EXPECT_THROW(s.send(Event::quit()), QuitWithoutSaving);
  EXPECT_FALSE(std::filesystem::exists("savegame.sav"));
}

// The list includes keys that quit, wait or open a screen during play. The kobold still at x 2 and
// the empty log show that no turn was taken.
TEST_F(GameOverScreen, OtherKeysAndClicksDoNothing) {
  Scenario s{{"#@k#"}};
  s.open<GameOverEventHandler>();
  write_save();
  const HandlerPtr screen = s.handler;
  for (Key sym : {Key::q, Key::return_key, Key::period, Key::i, Key::v, Key::left_shift}) {
    SCOPED_TRACE(key_name(sym));
    EXPECT_EQ(s.press(sym), screen);
  }
  EXPECT_EQ(s.click(1, 0), screen);
  EXPECT_TRUE(std::filesystem::exists("savegame.sav"));
  EXPECT_NO_THROW(s.actor_at(2, 0));
  EXPECT_EQ(s.log_size(), 0u);
}

TEST_F(GameOverScreen, LeavesOnTheKeyOfItsCommand) {
  Scenario s{{"#@#"}};
  s.open<GameOverEventHandler>();
  write_save();
  // The bindings are not part of the scenario, so they outlive it. The defaults are put back
  // below, or later tests would run with q as the quit key.
  use_key_bindings(parse_keys("game_over_quit = q\n"));
  const HandlerPtr screen = s.handler;
  EXPECT_EQ(s.press(Key::escape), screen);
  EXPECT_TRUE(std::filesystem::exists("savegame.sav"));
  EXPECT_THROW(s.press(Key::q), QuitWithoutSaving);
  use_key_bindings(KeyBindings::defaults());
  EXPECT_FALSE(std::filesystem::exists("savegame.sav"));
}

TEST_F(GameOverScreen, ASaveThatCannotBeDeletedIsAFailureNotAQuit) {
  Scenario s{{"#@#"}};
  s.open<GameOverEventHandler>();
  // A directory with something in it stands where the save should be, so deleting it fails.
  std::filesystem::create_directories("savegame.sav/inside");
  const HandlerPtr screen = s.handler;

  std::string failure;
  try {
    s.press(Key::escape);
  } catch (const std::exception& e) {
    // The two clauses keep an error apart from a quit: an exit request leaves a text without the
    // file name, and the check below then fails.
    failure = e.what();
  } catch (const ExitRequest&) {
    failure = "<exit request>";
  }

  EXPECT_NE(failure.find("savegame.sav"), std::string::npos) << failure;
  EXPECT_EQ(s.handler, screen);
  EXPECT_TRUE(std::filesystem::exists("savegame.sav/inside"));
}

}  // namespace
