// Games recorded as the program records them, watched while their recordings are written: the
// watcher's display is also the player, who writes the next piece of the recording each time the
// watch waits, so each frame the watch shows can be compared with the one the player saw.
#include "watch.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game_record.hpp"
#include "game_recorder.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "save_file.hpp"
#include "scratch_directory.hpp"
#include "scripted_screen.hpp"
#include "server_status.hpp"
#include "setup_game.hpp"
#include "text_lines.hpp"

namespace {
namespace fs = std::filesystem;

constexpr const char* version = "test-version";
constexpr int status_row = 43;  // the row the game leaves blank between the map and the panel

std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream{path, std::ios::binary} << bytes; }
void append(const fs::path& path, const std::string& bytes) {
  std::ofstream{path, std::ios::binary | std::ios::app} << bytes;
}

std::string row_of(const std::string& frame, int row) { return frame.substr(static_cast<std::size_t>(row) * 80, 80); }
std::string trimmed(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

// One run of the program: the title menu, `first` key there, then `keys`, then Escape (which
// ends a dead character's game) and q. Returns the frames of the game the player saw, the
// title menu's left out.
std::vector<std::string> play_run(Key first, const std::vector<Event>& keys, std::uint64_t seed,
                                  const game_record::GameRecords* records = nullptr) {
  std::ostringstream notes;
  GameRecorder recorder{{.folder = recording::folder,
                         .front_end = "test",
                         .game_version = version,
                         .records = records,
                         .clock = [] { return 1'797'400'000; }},
                        notes};
  Random rng{seed};
  std::vector<std::deque<Event>> batches{{Event::key_down(first)}};
  for (const Event& key : keys) batches.push_back({key});
  batches.push_back({Event::key_down(Key::escape)});
  batches.push_back({Event::key_down(Key::q)});
  scripted::FakeFrontend frontend{std::move(batches)};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream out;
  try {
    run_main_loop(frontend, *console, main_menu(rng, seed, &recorder), out, out, &recorder);
  } catch (const scripted::ScriptExhausted&) {
  }
  recorder.finished();
  EXPECT_EQ(notes.str(), "");
  frontend.frames.erase(frontend.frames.begin());
  return frontend.frames;
}

std::string only_recording() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator{recording::folder}) found.push_back(entry.path());
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? std::string{} : found.front().string();
}

// The recording's lines in the pieces the player's game writes them between two frames: an input
// and what follows it, and each part's start apart.
std::vector<std::string> pieces_of(const std::string& recorded) {
  std::vector<std::string> pieces;
  for (const std::string& line : lines_of(recorded)) {
    if (pieces.empty() || line.starts_with("[") || line.starts_with("{\"start\"")) pieces.emplace_back();
    pieces.back() += line + "\n";
  }
  return pieces;
}

// The watcher's display, which is also the player: at each wait it writes the next piece of the
// recording, its first line in two writes (a reader may see half of one), then, with nothing more
// to write, does `at_end` (a key by default).
struct PlayerAndViewer : Frontend {
  PlayerAndViewer(std::string path, std::vector<std::string> pieces) : path{std::move(path)}, pieces{pieces} {}
  void present(const TCOD_Console& console) override {
    std::string text;
    for (const TCOD_ConsoleTile& tile : console) text += tile.ch < 128 ? static_cast<char>(tile.ch) : '?';
    shown.push_back(std::move(text));
  }
  std::deque<Event> wait_events() override { return {Event::key_down(Key::x)}; }
  std::deque<Event> wait_events_for(std::chrono::milliseconds) override {
    if (next == pieces.size()) {
      if (at_end) return at_end(*this);
      return {Event::key_down(Key::q)};
    }
    const std::string& piece = pieces[next];
    if (!half_written) {
      half_written = true;
      if (next == torn) fs::resize_file(path, written);
      append(path, piece.substr(0, 3));
    } else {
      half_written = false;
      append(path, piece.substr(3));
      if (++next == torn) {
        written = fs::file_size(path);
        append(path, "[\"k\",\"x\",0]");  // read with the lines before it, not yet whole
      }
    }
    return {};
  }
  std::string path;
  std::vector<std::string> pieces;
  std::size_t next = 0;
  bool half_written = false;
  // The piece before which the player's run is killed as it writes a line, which the next run cuts
  // back before it writes that piece.
  std::size_t torn = std::string::npos;
  std::uintmax_t written = 0;
  std::function<std::deque<Event>(PlayerAndViewer&)> at_end;
  std::vector<std::string> shown;
};

struct Watched {
  int status;
  std::string out;
  std::string err;
};
Watched watch(PlayerAndViewer& display) {
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  const int status = watch_recording(display, *console, display.path, version, out, err);
  return {status, out.str(), err.str()};
}

// Writes the first `inputs` pieces of `recorded` (after the header and the start) at once, and
// gives the rest to the player to write as the watch goes.
PlayerAndViewer written_up_to(const std::string& path, const std::string& recorded, std::size_t inputs) {
  std::vector<std::string> pieces = pieces_of(recorded);
  // The header and the start (a new game's start is saved, and continued), then the inputs.
  std::size_t now = 0;
  for (std::size_t seen = 0; now < pieces.size() && (seen < inputs || !pieces[now].starts_with("[")); ++now)
    seen += pieces[now].starts_with("[");
  std::string first;
  for (std::size_t i = 0; i < now; ++i) first += pieces[i];
  write_file(path, first);
  return {path, {pieces.begin() + static_cast<std::ptrdiff_t>(now), pieces.end()}};
}

std::vector<Event> waits(int count) {
  return std::vector<Event>(static_cast<std::size_t>(count), Event::key_down(Key::period));
}

TEST(Watch, ShowsEachFrameThePlayerSawFromWhereThePlayerWasAcrossASaveAndContinue) {
  ScratchDirectory scratch;
  const std::vector<Event> first_keys{Event::key_down(Key::l), Event::key_down(Key::period), Event::key_down(Key::h),
                                      Event::key_down(Key::c), Event::key_down(Key::escape), Event::key_down(Key::k),
                                      Event::key_down(Key::j)};
  std::vector<std::string> seen = play_run(Key::n, first_keys, 7);
  const std::vector<std::string> continued = play_run(Key::c, waits(4), 7);
  const std::string recorded = read_file(only_recording());
  fs::rename(only_recording(), "game.rec");
  const std::string save = read_file(save_filename);

  // The watch begins three inputs into the game, and is at once where the player was then; the
  // player's first run is killed as it writes a line, which the continue cuts back.
  PlayerAndViewer display = written_up_to("game.rec", recorded, 3);
  display.torn =
      static_cast<std::size_t>(std::find_if(display.pieces.begin(), display.pieces.end(),
                                            [](const std::string& piece) { return piece.starts_with("{\"start\""); }) -
                               display.pieces.begin());
  ASSERT_LT(display.torn, display.pieces.size());
  const Watched watched = watch(display);
  EXPECT_EQ(watched.status, 0);
  EXPECT_EQ(watched.err, "");
  EXPECT_EQ(watched.out, "The player saved and quit; the watch goes on if they continue.\n");

  // What the player saw: the first run's frames from its third input, its last again when it
  // quit, then the continued run's, and its last again.
  std::vector<std::string> expected{seen.begin() + 3, seen.end()};
  expected.push_back(seen.back());
  expected.insert(expected.end(), continued.begin(), continued.end());
  expected.push_back(continued.back());
  std::vector<std::string> statuses;
  std::vector<std::string> frames;
  for (std::string frame : display.shown) {
    statuses.push_back(trimmed(row_of(frame, status_row)));
    frame.replace(status_row * 80, 80, std::string(80, ' '));
    frames.push_back(std::move(frame));
  }
  ASSERT_EQ(frames.size(), expected.size());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
  const std::string quit = "The player saved and quit; the watch goes on if they continue. Any key leaves.";
  EXPECT_TRUE(statuses[0].starts_with("Watching velkaran-") && statuses[0].ends_with(". q leaves.")) << statuses[0];
  EXPECT_EQ(statuses[seen.size() - 3], quit);
  EXPECT_EQ(statuses.back(), quit);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), quit), 2);
  // Nothing was written: the recording is the player's, the save as the player left it.
  EXPECT_EQ(read_file("game.rec"), recorded);
  EXPECT_EQ(read_file(save_filename), save);
}

TEST(Watch, AGameThatEndsEndsTheWatchWithALineSayingHow) {
  struct Case {
    const char* what;
    bool given_up;
    const char* line;
  };
  for (const Case& c : {Case{"died", false, "The game is over: the character died."},
                        Case{"given up", true, "The game is over: it was given up for a new one."}}) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    std::ostringstream notes;
    const game_record::GameRecords records{{.folder = ".", .scores_file = "scores.txt", .game_version = version},
                                           notes};
    // Waiting on seed 4 gets the character killed within 40 turns.
    play_run(Key::n, waits(c.given_up ? 2 : 40), 4, &records);
    const std::string path = only_recording();
    if (c.given_up) play_run(Key::n, {}, 5, &records);  // a new game over the saved one
    fs::copy_file(path, "game.rec");
    const std::string recorded = read_file("game.rec");
    PlayerAndViewer display = written_up_to("game.rec", recorded, 1);
    const Watched watched = watch(display);
    EXPECT_EQ(watched.status, 0);
    EXPECT_EQ(watched.err, "");
    EXPECT_EQ(watched.out, std::string{c.line} + "\n");
    ASSERT_FALSE(display.shown.empty());
    EXPECT_EQ(trimmed(row_of(display.shown.back(), status_row)), std::string{c.line} + " Any key leaves.");
  }
}

TEST(Watch, ARecordingChangedUnderTheWatchEndsItWithOneLine) {
  struct Case {
    const char* what;
    void (*change)();
    const char* line;  // the start of the one line on stderr
  };
  for (const Case& c : {
           Case{"deleted", [] { fs::remove("game.rec"); },
                "velkaran: game.rec: the recording was deleted; the watch ends\n"},
           Case{"cut short", [] { fs::resize_file("game.rec", 60); },
                "velkaran: game.rec: the recording was cut short; the watch ends\n"},
           Case{"a part another version recorded",
                [] {
                  recording::GameStart start{"other-version", "test", "game.rec", {1, false}, std::nullopt, {}, 0};
                  append("game.rec", recording::line_of(start) + "\n");
                },
                "velkaran: game.rec: recorded by velkaran other-version; this is velkaran test-version, which cannot "
                "replay it exactly; the watch ends\n"},
           Case{"a line no recording holds", [] { append("game.rec", "[\"no such input\"]\n"); },
                "velkaran: game.rec: line "},
       }) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    play_run(Key::n, waits(3), 9);
    fs::rename(only_recording(), "game.rec");
    const std::string recorded = read_file("game.rec");
    PlayerAndViewer display = written_up_to("game.rec", recorded, 2);
    bool changed = false;
    display.at_end = [&](PlayerAndViewer&) -> std::deque<Event> {
      if (changed) return {Event::key_down(Key::q)};  // the watch went on: it would end here
      changed = true;
      c.change();
      return {};
    };
    const Watched watched = watch(display);
    EXPECT_EQ(watched.status, 1);
    EXPECT_TRUE(watched.err.starts_with(c.line)) << watched.err;
    EXPECT_EQ(std::count(watched.err.begin(), watched.err.end(), '\n'), 1);
    EXPECT_EQ(watched.out, "");
  }
}

TEST(Watch, WhatIsNoRecordingOfThisVersionIsRefusedBeforeAnythingIsShown) {
  ScratchDirectory scratch;
  const std::string header = "{\"format\":\"velkaran-recording\",\"version\":2}\n";
  const recording::GameStart other{"other-version", "test", "a.rec", {1, false}, std::nullopt, {}, 0};
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // none: no file
    const char* refusal;               // empty: it may be watched (once begun)
  };
  for (const Case& c : {
           Case{"not begun", std::string{}, ""},
           Case{"only its header so far", header, ""},
           Case{"missing", std::nullopt,
                "velkaran: cannot watch a.rec: it cannot be opened (No such file or directory)\n"},
           Case{"another file", std::string{"hello\n"}, "velkaran: cannot watch a.rec: not a recording of this game\n"},
           Case{"a long first line", std::string(2000, 'x'),
                "velkaran: cannot watch a.rec: not a recording of this game\n"},
           Case{
               "another version's", header + recording::line_of(other) + "\n",
               "velkaran: cannot watch a.rec: recorded by velkaran other-version; this is velkaran test-version, which "
               "cannot replay it exactly\n"},
       }) {
    SCOPED_TRACE(c.what);
    fs::remove("a.rec");
    if (c.bytes) write_file("a.rec", *c.bytes);
    std::ostringstream err;
    EXPECT_EQ(can_watch("a.rec", version, err), std::string{c.refusal}.empty());
    EXPECT_EQ(err.str(), c.refusal);
    if (std::string{c.refusal}.empty()) continue;
    // And if it came to be so while the watch waited: the same line, and nothing shown.
    if (!c.bytes) continue;
    PlayerAndViewer display{"a.rec", {}};
    const Watched watched = watch(display);
    EXPECT_EQ(watched.status, 1);
    EXPECT_EQ(watched.err, c.refusal);
    EXPECT_TRUE(display.shown.empty());
  }
}
TEST(Watch, WhatIsGivenIsARecordingsPathUnlessItCanOnlyBeAPlayersName) {
  ScratchDirectory scratch;
  write_file("alice", "");
  struct Case {
    const char* asked;
    std::optional<std::string> watched;
    bool refused;  // one line on stderr
  };
  for (const Case& c : {Case{"game.rec", "game.rec", false}, Case{"recordings/bob", "recordings/bob", false},
                        Case{"alice", "alice", false},  // a file of that name is there
                        Case{"bob", std::nullopt, true}, Case{"a-name_of_20_chars_x", std::nullopt, true},
                        Case{"a-name_of_21_chars_xy", "a-name_of_21_chars_xy", false}, Case{"", std::nullopt, true}}) {
    SCOPED_TRACE(c.asked);
    std::ostringstream err;
    EXPECT_EQ(recording_to_watch(c.asked, err), c.watched);
    const std::string said = err.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.refused ? 1 : 0) << said;
  }
}

TEST(Watch, APlayersNameIsLookedUpInTheServersStatusFiles) {
  ScratchDirectory scratch;
  fs::create_directory("server");
  const long me = static_cast<long>(::getpid());
  server_status::write("server", {.name = "alice",
                                  .floor = 2,
                                  .level = 3,
                                  .turns = 40,
                                  .since = "2027-01-04T02:00:00Z",
                                  .recording = "/r/alice.rec",
                                  .pid = me});
  server_status::write(
      "server",
      {.name = "bob", .floor = 1, .level = 1, .turns = 7, .since = "2027-01-04T02:00:00Z", .recording = "", .pid = me});
  struct Case {
    const char* asked;
    bool with_server;
    const char* typed;  // the viewer's answer when no name is given
    std::optional<std::string> watched;
  };
  for (const Case& c :
       {Case{"alice", true, "", "/r/alice.rec"}, Case{"bob", true, "", std::nullopt},   // playing, but not recorded
        Case{"carol", true, "", std::nullopt}, Case{"alice", false, "", std::nullopt},  // a name needs the folder
        Case{"", true, "1\n", "/r/alice.rec"}, Case{"", true, "\n", std::nullopt},      // Return leaves
        Case{"", true, "3\n", std::nullopt}, Case{"", true, "1x\n", std::nullopt},
        Case{"", false, "1\n", std::nullopt}}) {
    SCOPED_TRACE(testing::Message() << c.asked << " / " << c.typed << " / " << c.with_server);
    std::istringstream in{c.typed};
    std::ostringstream out;
    std::ostringstream err;
    const WatchLookup lookup{.server_dir = c.with_server ? std::optional<fs::path>{"server"} : std::nullopt,
                             .choose_in = &in,
                             .choose_out = &out};
    EXPECT_EQ(recording_to_watch(c.asked, err, lookup), c.watched);
    const std::string said = err.str();
    const bool left = std::string{c.typed} == "\n";
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.watched || left ? 0 : 1) << said;
    if (*c.asked == '\0' && c.with_server) {
      EXPECT_NE(out.str().find("1. alice, floor 2, level 3, turn 40"), std::string::npos) << out.str();
      EXPECT_NE(out.str().find("2. bob"), std::string::npos) << out.str();
    }
  }
  // Nobody playing: said so, and nothing is asked.
  fs::create_directory("empty");
  std::istringstream in{"1\n"};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(recording_to_watch("", err, {.server_dir = fs::path{"empty"}, .choose_in = &in, .choose_out = &out}),
            std::nullopt);
  EXPECT_EQ(err.str(), "velkaran: no games are being played\n");
  EXPECT_EQ(out.str(), "");
}
}  // namespace
