// --recover: games recorded as the program records them, their saves lost or damaged, rebuilt
// from their recordings and continued; and what it refuses.
#include "recover.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "game_recorder.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "replay.hpp"
#include "save_file.hpp"
#include "scratch_directory.hpp"
#include "scripted_screen.hpp"
#include "setup_game.hpp"

namespace {
namespace fs = std::filesystem;

// The runs are recorded and rebuilt under this one string, because recover_command refuses a
// recording whose version differs from the one it is given.
constexpr const char* version = "test-version";

// Reads bytes unchanged, so that saves and recordings can be compared exactly. A file that cannot
// be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

// A run from the title menu: `first` there, then `keys`; the frames it showed.
std::vector<std::string> play(Key first, const std::vector<Key>& keys, const std::string& game_version = version) {
  // Each key gets a batch of its own, so the run takes them one after another instead of all at
  // once.
  std::vector<std::deque<Event>> batches{{Event::key_down(first)}};
  for (const Key key : keys) batches.push_back({Event::key_down(key)});
  batches.push_back({Event::quit()});
  scripted::FakeFrontend frontend{std::move(batches)};
  std::ostringstream notes;
  GameRecorder recorder{{.folder = recording::folder,
                         .front_end = "test",
                         .game_version = game_version,
                         .records = nullptr,
                         .clock = nullptr},
                        notes};
  // The fixed seed makes every run draw the same numbers, so a failure can be repeated.
  Random rng{4};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  // A run that outlasts its script ends by this exception. It is swallowed here so that the
  // recorder is still finished and the frames shown so far are returned.
  try {
    run_main_loop(frontend, *console, main_menu(rng, std::nullopt, &recorder), out, err, &recorder);
  } catch (const scripted::ScriptExhausted&) {
  }
  recorder.finished();
  return frontend.frames;
}

// The closing q saves and quits, which leaves each test a save to lose, damage or keep.
const std::vector<Key> steps{Key::l, Key::l, Key::j, Key::period, Key::h, Key::k, Key::k, Key::period, Key::q};

// Every cell but the message log's.
std::string without_log(std::string frame) {
  // A frame holds one character a cell, 80 to a row. The log covers columns 21 to 60 of rows 45 to
  // 49, so its first cell is 45 * 80 + 21 = 3621. Putting 40 spaces for 40 characters keeps later
  // offsets right.
  for (int y = 45; y < 50; ++y) frame.replace(static_cast<std::size_t>(y * 80 + 21), 40, 40, ' ');
  return frame;
}

TEST(Recover, ALostOrDamagedSaveIsRebuiltFromItsRecordingAndContinues) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool force;
  };
  const std::vector<Case> cases{
      {"a deleted save", [] { fs::remove(save_filename); }, false},
      {"a damaged save",
       [] {
         // The temporary stream truncates the save and closes at the end of the statement, so the
         // text is on disk before the rebuild starts.
         std::ofstream{save_filename, std::ios::binary} << "not a save";
       },
       false},
      {"a save that loads, replaced as asked", [] {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case and before the run, since the save and the recordings have relative
    // paths.
    ScratchDirectory scratch;
    const std::vector<std::string> played = play(Key::n, steps);
    c.damage();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(recover_command("", c.force, version, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str().rfind("velkaran: savegame.sav rebuilt from recordings/velkaran-", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("the game at turn "), std::string::npos) << out.str();
    // The save made from it is the game the player left, and its recording takes it on.
    const std::vector<std::string> continued = play(Key::c, {Key::q});
    // Stops the test here if there are too few frames, because the next check indexes the second
    // one: the first screen after the menu's.
    ASSERT_GE(continued.size(), 2u);
    EXPECT_EQ(without_log(continued[1]), without_log(played.back()));
    const std::string path = recording::newest_in(recording::folder);
    EXPECT_EQ(verify_recording(path, version).difference, std::nullopt);
  }
}

TEST(Recover, AKilledRunIsRebuiltToItsLastInput) {
  ScratchDirectory scratch;
  play(Key::n, steps);
  play(Key::c, {Key::l, Key::l, Key::period, Key::q});
  const std::string path = recording::newest_in(recording::folder);
  // Taken before the file is cut, as the full count of turns to measure the rebuilt game against.
  const ReplayOutcome whole = verify_recording(path, version);
  // Killed after its last input but one, part-way through writing the line after it; the save lost.
  std::string text = read_file(path);
  const std::size_t last_input = text.rfind("\n[\"k\",\"l\"");
  ASSERT_NE(last_input, std::string::npos);
  // The five characters kept are the newline and ["k", so the file ends inside the line of the
  // second l. That move, the wait and the q are gone.
  text.resize(last_input + 5);
  std::ofstream{path, std::ios::binary | std::ios::trunc} << text;
  // With no save left to protect, the command needs no force.
  fs::remove(save_filename);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(recover_command(path, false, version, out, err), 0) << err.str();
  const LoadedGame rebuilt = load_saved_game(save_filename, GameSeed{});
  EXPECT_EQ(rebuilt.engine->turn, whole.turns - 2);  // the last l and the wait never made
  play(Key::c, {Key::q});
  EXPECT_EQ(verify_recording(path, version).difference, std::nullopt);
}

TEST(Recover, RefusesWithTheReasonAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the recording to name, or empty for the command's own
    bool force;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"a save that loads", [] { return play(Key::n, steps), std::string{}; }, false,
       "savegame.sav loads, and is kept (--recover --force replaces it)"},
      {"no recording", [] { return std::string{}; }, false, "no recording in recordings/ to rebuild the save from"},
      {"a recording of another version",
       [] {
         // The save is removed afterwards, or the refusal could be about a save that loads and not
         // about the version.
         play(Key::n, steps, "another-version");
         fs::remove(save_filename);
         return std::string{};
       },
       false, "recorded by velkaran another-version; this is velkaran test-version"},
      {"a finished game: given up for a new one",
       [] {
         play(Key::n, steps);
         // Noted before the second run, whose own recording then becomes the newest. That run also
         // leaves a save that loads, hence the force.
         const std::string first = recording::newest_in(recording::folder);
         play(Key::n, {Key::q});
         return first;
       },
       true, "its game is over"},
      {"a recording that is not there", [] { return std::string{"recordings/none.rec"}; }, true, "cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const std::string named = c.make();
    // A missing save counts as empty text, so one written by a refused command shows up in the
    // comparison below.
    const std::string save_before = fs::exists(save_filename) ? read_file(save_filename) : "";
    const std::string newest = recording::newest_in(recording::folder);
    const std::string recording_before = newest.empty() ? "" : read_file(newest);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(recover_command(named, c.force, version, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str().rfind("velkaran: --recover: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    // The first newline must be the last character, so the reason is a single line. Empty text
    // would pass, as both sides become npos, but the prefix check above catches it.
    EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
    EXPECT_EQ(fs::exists(save_filename) ? read_file(save_filename) : "", save_before);
    if (!newest.empty()) {
      EXPECT_EQ(read_file(newest), recording_before);
    }
  }
}

}  // namespace
