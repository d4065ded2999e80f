// The render-and-event loop, and its failure and exit policies, driven by a scripted front end
// instead of a window.
#include "main_loop.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "event_handler.hpp"
#include "exceptions.hpp"
#include "random.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"
#include "screen.hpp"
#include "scripted_screen.hpp"
#include "setup_game.hpp"
#include "walk_screen.hpp"

namespace {

namespace fs = std::filesystem;

using scripted::FakeFrontend;
using scripted::key;
using scripted::key_action;
using scripted::key_exit;
using scripted::key_fail;
using scripted::key_quit_nosave;
using scripted::key_switch;
using scripted::ScriptedScreen;

struct LoopResult {
  int status;
  std::string out;
  std::string err;
};

LoopResult run(FakeFrontend& frontend, HandlerPtr handler, std::chrono::milliseconds walk_pace = WalkHandler::pace) {
  tcod::ConsolePtr root = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_main_loop(frontend, *root, std::move(handler), out, err, nullptr, key_bindings(), walk_pace);
  return {status, out.str(), err.str()};
}

// ---------------------------------------------------------------------------------------
// The loop.

// Both reports once named the screen by its C++ class ("an internal error: (anonymous
// namespace)::ScriptedScreen returned no handler.").
TEST(MainLoop, AScreensFaultIsReportedInTheGamesWordsAndTheScreenStays) {
  // Gives no screen to go on with for its first key, as no screen of the game may.
  struct GivesNoScreen : ScriptedScreen {
    using ScriptedScreen::ScriptedScreen;
    HandlerPtr handle_events(const Event& event) override {
      HandlerPtr next = ScriptedScreen::handle_events(event);
      return seen.size() == 1 ? nullptr : next;
    }
  };
  struct Case {
    const char* what;
    bool gives_no_screen;
    Key first;
    const char* report;
  };
  for (const Case& c :
       {Case{"an action without a game", false, key_action,
             "an internal error: an action reached a screen outside the game\n"},
        {"no screen given", true, Key::digit_3, "an internal error: a screen gave no screen to go on with\n"}}) {
    SCOPED_TRACE(c.what);
    FakeFrontend frontend{{{key(c.first), key(Key::digit_1)}, {key(Key::digit_2), key(key_exit)}}};
    auto screen =
        c.gives_no_screen ? std::make_shared<GivesNoScreen>(frontend) : std::make_shared<ScriptedScreen>(frontend);

    const LoopResult result = run(frontend, screen);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.report);
    // The same screen handled everything after the failure.
    EXPECT_EQ(screen->seen.size(), 4u);
  }
}

TEST(MainLoop, AFailingEventLeavesTheRestOfItsBatchForTheNextPass) {
  FakeFrontend frontend{{{key(Key::digit_1), key(key_fail), key(Key::digit_2), key(Key::digit_3)}, {key(key_exit)}}};
  auto screen = std::make_shared<ScriptedScreen>(frontend);

  const LoopResult result = run(frontend, screen);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "the key broke\n");
  using Seen = ScriptedScreen::Seen;
  // Keys 2 and 3 wait for one more redraw, and are not lost nor taken twice; only then is
  // the front end asked for more.
  EXPECT_EQ(screen->seen,
            (std::vector<Seen>{{Key::digit_1, 1}, {key_fail, 1}, {Key::digit_2, 2}, {Key::digit_3, 2}, {key_exit, 3}}));
  EXPECT_EQ(frontend.waits, 2);
  EXPECT_EQ(frontend.presents, 3);
}

TEST(MainLoop, EventsGoToTheScreenCurrentAtEachEvent) {
  FakeFrontend frontend{{{key(Key::digit_1), key(key_switch), key(Key::digit_2), key(key_exit)}}};
  auto first = std::make_shared<ScriptedScreen>(frontend);
  auto second = std::make_shared<ScriptedScreen>(frontend);
  first->next = second;

  const LoopResult result = run(frontend, first);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(first->seen.size(), 2u);
  EXPECT_EQ(second->seen.size(), 2u);
  EXPECT_EQ(frontend.presents, 1);
}

TEST(MainLoop, EveryPassStartsFromABlankConsole) {
  FakeFrontend frontend{{{key(Key::digit_1)}, {key(key_exit)}}};
  auto screen = std::make_shared<ScriptedScreen>(frontend);

  run(frontend, screen);

  // The screen marks the corner on its first pass only; the second present shows it cleared.
  ASSERT_EQ(frontend.presents, 2);
  const TCOD_ConsoleTile blank{' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
  EXPECT_EQ(frontend.presented_corner, blank);
}

TEST(MainLoop, AFailureWhileWaitingIsReportedAndTheLoopGoesOn) {
  FakeFrontend frontend{{{key(key_exit)}}};
  frontend.failing_waits = {0};
  auto screen = std::make_shared<ScriptedScreen>(frontend);

  const LoopResult result = run(frontend, screen);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "the event queue broke\n");
  EXPECT_EQ(frontend.presents, 2);
}

TEST(MainLoop, ExitRequestsAreNoFailures) {
  for (Key exit_key : {key_exit, key_quit_nosave}) {
    FakeFrontend frontend{{{key(exit_key), key(Key::digit_1)}}};
    auto screen = std::make_shared<ScriptedScreen>(frontend);

    const LoopResult result = run(frontend, screen);

    EXPECT_EQ(result.status, 0) << "key " << exit_key;
    EXPECT_EQ(result.out, "") << "key " << exit_key;
    EXPECT_EQ(result.err, "") << "key " << exit_key;
    EXPECT_EQ(screen->seen.size(), 1u) << "events after the exit request were handled";
  }
}

TEST(MainLoop, AFailureWhileDrawingEndsTheProgramWithAReport) {
  FakeFrontend frontend{{{key(Key::digit_1)}}};
  auto screen = std::make_shared<ScriptedScreen>(frontend);
  screen->render_failure = true;

  const LoopResult result = run(frontend, screen);

  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "cannot draw\n");
  EXPECT_EQ(frontend.presents, 0);
}

// ---------------------------------------------------------------------------------------
// The loop with a game running: failures go into the message log, and leaving saves.

// A game screen whose reactions are scripted, so the tests control what fails and when.
class ScriptedGameScreen : public EventHandler {
 public:
  using EventHandler::EventHandler;

  void on_render(TCOD_Console&) override {
    if (render_failure) throw std::runtime_error("cannot draw the map");
  }
  HandlerPtr handle_events(const Event& event) override {
    switch (event.key) {
      case key_fail: throw std::runtime_error("the key broke");
      case key_exit: throw ExitRequest{};
      case key_quit_nosave: throw QuitWithoutSaving{};
      case Key::q: throw SaveAndQuit{};
      default: return self();
    }
  }

  bool render_failure = false;
};

class GameLoopTest : public ::testing::Test {
 protected:
  Random rng{42};
  ScratchDirectory scratch;
  std::shared_ptr<ScriptedGameScreen> screen = std::make_shared<ScriptedGameScreen>(new_game(rng));
};

TEST_F(GameLoopTest, AFailureIsAlsoToldToThePlayerInTheErrorColour) {
  FakeFrontend frontend{{{key(key_fail)}, {key(key_exit)}}};

  const LoopResult result = run(frontend, screen);

  EXPECT_EQ(result.err, "the key broke\n");
  const Message& last = screen->engine->message_log.back();
  EXPECT_EQ(last.plain_text, "the key broke");
  EXPECT_EQ(last.fg, color::error);
}

TEST_F(GameLoopTest, AnExitRequestSavesTheGame) {
  FakeFrontend frontend{{{key(key_exit)}}};

  const LoopResult result = run(frontend, screen);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Game saved.\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::exists(save_filename));
  Random other{1};
  EXPECT_NE(load_game(save_filename, other), nullptr);
}

TEST_F(GameLoopTest, QuittingWithoutSavingWritesNothing) {
  FakeFrontend frontend{{{key(key_quit_nosave)}}};

  const LoopResult result = run(frontend, screen);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(fs::exists(save_filename));
}

TEST_F(GameLoopTest, AFailureThatEndsTheProgramStillSavesFirst) {
  FakeFrontend frontend;
  screen->render_failure = true;

  const LoopResult result = run(frontend, screen);

  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "Game saved.\n");
  EXPECT_EQ(result.err, "cannot draw the map\n");
  EXPECT_TRUE(fs::exists(save_filename));
}

TEST_F(GameLoopTest, AFailedSaveTakesThePlaceOfWhatEndedTheLoop) {
  // A directory in the save file's place makes every save fail.
  fs::create_directory(save_filename);
  for (bool render_failure : {false, true}) {
    FakeFrontend frontend{{{key(key_exit)}}};
    screen->render_failure = render_failure;

    const LoopResult result = run(frontend, screen);

    EXPECT_NE(result.status, 0) << "render failure " << render_failure;
    EXPECT_EQ(result.out, "") << "render failure " << render_failure;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.find("cannot draw"), std::string::npos) << result.err;
  }
}

// The player's own `q`: when the save fails, nothing is lost. The game goes on under a popup
// giving the reason, which also goes to stderr and into the log; once saving works again, `q`
// saves and quits.
TEST_F(GameLoopTest, AQuitWhoseSaveFailsKeepsTheGameGoingWithTheReasonShown) {
  fs::create_directory(save_filename);
  FakeFrontend frontend{{{key(Key::q)}, {key(Key::digit_1)}, {key(Key::q)}}};
  frontend.before_wait = [](int wait) {
    if (wait == 2) fs::remove(save_filename);
  };

  const LoopResult result = run(frontend, screen);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Game saved.\n");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  ASSERT_EQ(frontend.frames.size(), 3u);
  EXPECT_NE(frontend.frames[1].find("The game could not be saved:"), std::string::npos);
  EXPECT_NE(frontend.frames[1].find("Your game goes on. Press any key."), std::string::npos);
  EXPECT_EQ(frontend.frames[2].find("The game could not be saved:"), std::string::npos) << "the popup closes";
  const Message last = screen->engine->message_log.back();
  EXPECT_EQ(last.plain_text.substr(0, 29), "The game could not be saved: ");
  EXPECT_NE(result.err.find(last.plain_text.substr(29)), std::string::npos) << result.err;
  EXPECT_EQ(last.fg, color::error);
  Random other{1};
  EXPECT_EQ(load_game(save_filename, other)->message_log.back().plain_text, last.plain_text);
}

// A close request from outside still ends the program when the save fails, even while the
// popup of a failed quit is shown: the game under the popup is the one it tries to save.
TEST_F(GameLoopTest, ACloseRequestOverTheRefusedQuitTriesToSaveTheGameBelow) {
  fs::create_directory(save_filename);
  FakeFrontend frontend{{{key(Key::q)}, {Event::quit()}}};

  const LoopResult result = run(frontend, screen);

  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
}

}  // namespace

// A walk waits for input only as long as its pace: when nothing comes, the tick of its next step
// does, and each step is drawn before the next wait. The key that ends it is taken.
TEST(MainLoop, AWalkStepsEachTimeItsPaceRunsOutUntilAKey) {
  scenario::Scenario s{
      {"##########", "#@.......#", "########.#", "########.#", "########.#", "########.#", "########.#", "##########"}};
  FakeFrontend frontend{{{key(Key::x)}, {}, {}, {Event::mouse_motion(3, 1)}, {}, {key(Key::g)}}};
  const std::size_t mark = s.log_size();
  EXPECT_THROW(run(frontend, s.handler), scripted::ScriptExhausted);
  EXPECT_EQ(frontend.timed_waits, std::vector<std::chrono::milliseconds>(5, WalkHandler::pace));
  EXPECT_EQ(s.engine->turn, 3);
  EXPECT_EQ(s.player().x, 4);
  EXPECT_EQ(s.log_size(), mark);  // g picked up nothing, and said nothing
  EXPECT_EQ(frontend.presents, 7);
}

// The pace the settings give is the one the walk waits for.
TEST(MainLoop, AWalkWaitsForThePaceItIsGiven) {
  scenario::Scenario s{{"##########", "#@.......#", "########.#", "########.#", "##########"}};
  FakeFrontend frontend{{{key(Key::x)}, {}, {key(Key::g)}}};
  EXPECT_THROW(run(frontend, s.handler, std::chrono::milliseconds{300}), scripted::ScriptExhausted);
  EXPECT_EQ(frontend.timed_waits, std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds{300}));
}
