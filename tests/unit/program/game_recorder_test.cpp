// The recording as the game's journal. Each run is played in process with the recorder's system
// calls watched: every write, truncation and sync, with the save file and the frames shown as
// they were at that call. From them the folder is rebuilt as a kill (every write made so far,
// one perhaps in part) or a power cut (what was synced) at that instant would leave it, and the
// next run's `c` must bring back what the player saw and leave a recording that verifies.
#include "game_recorder.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "main_loop.hpp"
#include "options_screen.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "replay.hpp"
#include "save_file.hpp"
#include "scratch_directory.hpp"
#include "scripted_screen.hpp"
#include "setup_game.hpp"
#include "text_lines.hpp"

namespace {
namespace fs = std::filesystem;

constexpr const char* version = "test-version";
// The test's clock moves this much at each reading, about once an input.
constexpr std::int64_t step_ms = 300;

std::optional<std::string> read_if_there(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in{path, std::ios::binary};
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>{in}, {}};
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream{path, std::ios::binary} << bytes; }

// One system call of the recorder's, and the world as it was just before it.
struct Call {
  enum Kind { open, write, sync, truncate } kind;
  std::string path;
  std::string bytes;  // what was written; for an open, what the file held once opened
  std::int64_t size = 0;
  std::optional<std::string> save;
  std::size_t frames = 0;  // frames presented so far
  std::int64_t ms = 0;     // the recorder's clock
};

class WatchedDisk final : public recording::FileCalls {
 public:
  WatchedDisk(const scripted::FakeFrontend& frontend, const std::int64_t& ms) : frontend_{frontend}, ms_{ms} {}

  void opened(int fd, const std::string& path) override {
    paths_[fd] = path;
    calls.push_back(now(Call::open, fd));
    calls.back().bytes = read_if_there(path).value_or("");
  }
  long write(int fd, const char* bytes, std::size_t size) override {
    Call call = now(Call::write, fd);
    if (full_after && written_ + size > *full_after) {
      errno = ENOSPC;
      return -1;
    }
    const long wrote = FileCalls::write(fd, bytes, size);
    if (wrote > 0) call.bytes.assign(bytes, static_cast<std::size_t>(wrote));
    written_ += size;
    calls.push_back(std::move(call));
    return wrote;
  }
  // The disk is the test's: a sync only marks what a power cut keeps.
  int sync(int fd) override {
    calls.push_back(now(Call::sync, fd));
    return 0;
  }
  int truncate(int fd, std::int64_t size) override {
    calls.push_back(now(Call::truncate, fd));
    calls.back().size = size;
    return FileCalls::truncate(fd, size);
  }

  std::vector<Call> calls;
  std::optional<std::size_t> full_after;  // bytes: the disk is full beyond them

 private:
  Call now(Call::Kind kind, int fd) const {
    return {kind, paths_.at(fd), {}, 0, read_if_there(save_filename), frontend_.frames.size(), ms_};
  }
  const scripted::FakeFrontend& frontend_;
  const std::int64_t& ms_;
  std::map<int, std::string> paths_;
  std::size_t written_ = 0;
};

using Files = std::map<std::string, std::string>;

Files recordings_here() {
  Files files;
  if (fs::is_directory(recording::folder))
    for (const auto& entry : fs::directory_iterator{recording::folder})
      files[entry.path().string()] = *read_if_there(entry.path());
  return files;
}

// A run of the program from its title menu: what it was given, showed and called.
struct PlayedRun {
  Files before;  // the recordings when it began
  std::optional<std::string> save_before;
  std::vector<Call> calls;
  std::vector<std::string> frames;
  std::string notes;
};

PlayedRun play(const std::vector<Event>& inputs, std::uint64_t seed,
               std::optional<std::size_t> full_after = std::nullopt, std::function<void(int)> before_wait = {}) {
  PlayedRun run{recordings_here(), read_if_there(save_filename), {}, {}, {}};
  std::vector<std::deque<Event>> batches;
  for (const Event& input : inputs) batches.push_back({input});
  batches.push_back({Event::quit()});  // a run that q left on a popup closes
  scripted::FakeFrontend frontend{std::move(batches)};
  frontend.before_wait = std::move(before_wait);
  std::int64_t ms = 0;
  WatchedDisk disk{frontend, ms};
  disk.full_after = full_after;
  std::ostringstream notes;
  GameRecorder recorder{{.folder = recording::folder,
                         .front_end = "test",
                         .game_version = version,
                         .records = nullptr,
                         .clock = [] { return 1'797'400'000; }},
                        notes,
                        {.file_calls = &disk, .milliseconds = [&] { return ms += step_ms; }}};
  Random rng{seed};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  try {
    run_main_loop(frontend, *console, main_menu(rng, std::nullopt, &recorder), out, err, &recorder);
  } catch (const scripted::ScriptExhausted&) {
  }
  recorder.finished();
  run.calls = std::move(disk.calls);
  run.frames = std::move(frontend.frames);
  run.notes = notes.str();
  return run;
}

void put_back(const Files& files, const std::optional<std::string>& save) {
  fs::remove_all(recording::folder);
  fs::remove(save_filename);
  fs::create_directory(recording::folder);
  for (const auto& [path, bytes] : files) write_file(path, bytes);
  if (save) write_file(save_filename, *save);
}

void apply(Files& files, const Call& call) {
  switch (call.kind) {
    case Call::open: files[call.path] = call.bytes; break;
    case Call::write: files[call.path] += call.bytes; break;
    case Call::truncate: files[call.path].resize(static_cast<std::size_t>(call.size)); break;
    case Call::sync: break;
  }
}

// The folder as a kill just before call `at` leaves it, with `part` bytes of that call's write
// made already.
void kill_before(const PlayedRun& run, std::size_t at, std::size_t part = 0) {
  Files files = run.before;
  for (std::size_t i = 0; i < at; ++i) apply(files, run.calls[i]);
  if (run.calls[at].kind == Call::write) files[run.calls[at].path] += run.calls[at].bytes.substr(0, part);
  put_back(files, run.calls[at].save);
}

// The folder as a power cut just before call `at` leaves it: the save as it was (it is synced
// as it is written), each recording as of its last sync.
void cut_power_before(const PlayedRun& run, std::size_t at) {
  Files files = run.before;
  Files synced = run.before;
  for (std::size_t i = 0; i < at; ++i) {
    apply(files, run.calls[i]);
    if (run.calls[i].kind == Call::sync) synced[run.calls[i].path] = files[run.calls[i].path];
  }
  put_back(synced, run.calls[at].save);
}

bool is_input(const Call& call) { return call.kind == Call::write && call.bytes.starts_with("["); }

// The frame the game must show again after a stop before call `at`, when the recording holds the
// inputs written before call `kept`: the answer to the last of them, or, to an input the run
// ended on (q), the frame before it.
std::optional<std::size_t> frame_to_show(const PlayedRun& run, std::size_t kept) {
  for (std::size_t i = kept; i-- > 0;) {
    if (!is_input(run.calls[i])) continue;
    const std::size_t answer = run.calls[i].frames;
    return answer < run.frames.size() ? answer : answer - 1;
  }
  // None: the game as the run began it, shown before its first input.
  for (const Call& call : run.calls)
    if (is_input(call)) return call.frames - 1;
  return std::nullopt;
}

// Every cell but the message log's (x 21 to 60, y 45 to 49), which gains the line saying so.
std::string without_log(const std::string& frame) {
  std::string cells = frame;
  for (int y = 45; y < 50; ++y) cells.replace(static_cast<std::size_t>(y * 80 + 21), 40, 40, ' ');
  return cells;
}

// The rows where two frames differ, for a failure's message.
std::string rows_apart(const std::string& shown, const std::string& expected) {
  std::string rows;
  for (std::size_t y = 0; y * 80 < shown.size() && y * 80 < expected.size(); ++y)
    if (shown.substr(y * 80, 80) != expected.substr(y * 80, 80))
      rows += "row " + std::to_string(y) + ":\n  shown    " + shown.substr(y * 80, 80) + "\n  expected " +
              expected.substr(y * 80, 80) + "\n";
  return rows;
}

#define EXPECT_SAME_SCREEN(shown, expected, what) \
  EXPECT_EQ(without_log(shown), without_log(expected)) << (what) << "\n" << rows_apart(shown, expected)

fs::path the_recording() {
  const Files files = recordings_here();
  return files.empty() ? fs::path{} : fs::path{files.rbegin()->first};
}

void expect_verifies(const std::string& what) {
  const ReplayOutcome outcome = verify_recording(the_recording().string(), version);
  EXPECT_EQ(outcome.difference, std::nullopt) << what;
}

// Moves, waits and screens opened and left, and a long run of pointer moves, drawn from `seed`;
// then q.
std::vector<Event> some_play(std::uint64_t seed, int count) {
  static const std::vector<Key> moves{Key::h, Key::j, Key::k, Key::l, Key::y, Key::u, Key::b, Key::n};
  Random pick{seed};
  std::vector<Event> inputs;
  for (int i = 0; i < count; ++i) {
    const int roll = pick.randint(0, 99);
    if (roll < 75) {
      inputs.push_back(Event::key_down(moves[pick.index(moves.size())]));
    } else if (roll < 80) {
      inputs.push_back(Event::key_down(Key::g));
    } else if (roll < 84) {
      // A run of pointer moves across the map, each onto another cell.
      const int y = pick.randint(1, 40);
      for (int x = 0; x < 60; ++x) inputs.push_back(Event::mouse_motion(x, y));
    } else if (roll < 96) {
      // A screen opened, left open for a move of the cursor or a letter, then closed.
      static const std::vector<Key> screens{Key::i, Key::d, Key::c, Key::v, Key::slash, Key::f1};
      inputs.push_back(Event::key_down(screens[pick.index(screens.size())]));
      inputs.push_back(Event::key_down(Key::j));
      inputs.push_back(Event::key_down(Key::escape));
    } else {
      inputs.push_back(Event::key_down(Key::period));
    }
  }
  inputs.push_back(Event::key_down(Key::q));
  return inputs;
}

std::vector<Event> then(Key first, std::vector<Event> inputs) {
  inputs.insert(inputs.begin(), Event::key_down(first));
  return inputs;
}

// The run `c` makes on the folder as it is; its second frame is the game continued.
struct Continued {
  PlayedRun run;
  std::string shown;
};
Continued continue_game(const std::vector<Event>& after, std::uint64_t seed) {
  Continued continued{play(then(Key::c, after), seed), {}};
  if (continued.run.frames.size() > 1) continued.shown = continued.run.frames[1];
  return continued;
}

// A stop before call `at` of `run`, then c: the screen the player saw comes back.
void expect_brought_back(const PlayedRun& run, std::size_t at, std::size_t kept, const std::string& what) {
  const Continued continued = continue_game({}, 99);
  const std::optional<std::size_t> shown = frame_to_show(run, kept);
  ASSERT_TRUE(shown.has_value()) << what;
  ASSERT_FALSE(continued.shown.empty()) << what << ": " << continued.run.notes;
  EXPECT_SAME_SCREEN(continued.shown, run.frames[*shown], what + continued.run.notes);
  (void)at;
  expect_verifies(what);
}

// The calls of `run` a stop may come before: once its game has begun (its first input is written),
// while a save is there to continue.
std::vector<std::size_t> stopping_points(const PlayedRun& run) {
  std::vector<std::size_t> points;
  bool begun = false;
  for (std::size_t i = 0; i < run.calls.size(); ++i) {
    begun = begun || is_input(run.calls[i]);
    if (begun && run.calls[i].save) points.push_back(i);
  }
  return points;
}

TEST(Journal, AGameKilledAnywhereContinuesOnTheScreenThePlayerSaw) {
  int rounds = 0;
  int resumed = 0;
  for (const std::uint64_t seed : {1u, 2u}) {
    ScratchDirectory scratch;
    const PlayedRun first = play(then(Key::n, some_play(seed, 80)), seed);
    ASSERT_FALSE(first.calls.empty()) << first.notes;
    const Files after_first = recordings_here();
    const std::optional<std::string> save_after_first = read_if_there(save_filename);
    const PlayedRun second = play(then(Key::c, some_play(seed + 10, 80)), seed + 1);
    Random pick{seed * 7};
    for (const PlayedRun* run : {&first, &second}) {
      const std::vector<std::size_t> points = stopping_points(*run);
      ASSERT_GT(points.size(), 20u);
      std::vector<std::size_t> chosen;
      // The first calls after a continue, then anywhere.
      if (run == &second)
        for (std::size_t i = 0; i < 4; ++i) chosen.push_back(points[i]);
      while (chosen.size() < 50) chosen.push_back(points[pick.index(points.size())]);
      for (const std::size_t at : chosen) {
        const Call& call = run->calls[at];
        const std::size_t part = call.kind == Call::write ? pick.index(call.bytes.size()) : 0;
        const std::string what = "seed " + std::to_string(seed) + ", killed before call " + std::to_string(at) + " (" +
                                 std::to_string(part) + " bytes of it made)";
        kill_before(*run, at, part);
        // An input is in the file before its frame is shown: the player never saw the answer to
        // one the kill took.
        const std::optional<std::size_t> shown = frame_to_show(*run, at);
        ASSERT_TRUE(shown.has_value()) << what;
        EXPECT_GE(*shown + 1, call.frames) << what << ": an input shown answered was not in the file";
        const Continued continued = continue_game({}, 99);
        ASSERT_FALSE(continued.shown.empty()) << what << ": " << continued.run.notes;
        EXPECT_SAME_SCREEN(continued.shown, run->frames[*shown], what + continued.run.notes);
        resumed += continued.shown.find("brought back") != std::string::npos;
        expect_verifies(what);
        ++rounds;
      }
    }
    // A second kill and continue on top of one: killed in the middle of the second run, continued
    // and played on, killed again.
    for (int twice = 0; twice < 10; ++twice) {
      const std::vector<std::size_t> points = stopping_points(second);
      put_back(after_first, save_after_first);
      const std::size_t at = points[pick.index(points.size())];
      kill_before(second, at);
      const PlayedRun on_top = play(then(Key::c, some_play(seed + 20 + twice, 30)), seed + 2);
      const std::vector<std::size_t> again = stopping_points(on_top);
      ASSERT_FALSE(again.empty());
      const std::size_t at_again = again[pick.index(again.size())];
      kill_before(on_top, at_again);
      expect_brought_back(on_top, at_again, at_again,
                          "killed twice, the second time before call " + std::to_string(at_again));
      ++rounds;
    }
  }
  EXPECT_GE(rounds, 200);
  EXPECT_GE(resumed, 100) << "most kills fall between two saves";
}

// Options that count the choices made of them.
class CountedOptions : public OptionChoices {
 public:
  std::vector<Option> options() const override { return {{"Palette", {"default", "high-contrast"}, 0}}; }
  std::optional<std::string> choose(std::size_t, std::size_t) override {
    ++made;
    return std::nullopt;
  }
  int made = 0;
};

// A choice of options was made, and kept, when the player made it: bringing the killed game back
// replays that run unseen without making it again (a step further each time).
TEST(Journal, AGameBroughtBackMakesNoChoiceOfOptionsAgain) {
  ScratchDirectory scratch;
  const auto counted = std::make_shared<CountedOptions>();
  use_option_choices(counted);
  const PlayedRun first =
      play({Event::key_down(Key::n), Event::key_down(Key::o, mod_shift), Event::key_down(Key::right),
            Event::key_down(Key::escape), Event::key_down(Key::period), Event::key_down(Key::q)},
           3);
  ASSERT_EQ(counted->made, 1) << first.notes;
  std::size_t last_input = 0;
  for (std::size_t i = 0; i < first.calls.size(); ++i)
    if (is_input(first.calls[i])) last_input = i;
  kill_before(first, last_input);  // the q, and the save it made, lost
  const Continued continued = continue_game({}, 4);
  ASSERT_FALSE(continued.shown.empty()) << continued.run.notes;
  EXPECT_EQ(counted->made, 1) << "the choice was made again as the run was replayed";
  EXPECT_EQ(option_choices(), counted) << "the options are the program's again after the replay";
  expect_verifies("the run brought back");
  use_option_choices(nullptr);
}

// A key that types `character`, as the window sends it: the key, then its text.
std::vector<Event> typing(Key key, char32_t character) {
  Event down = Event::key_down(key);
  down.character = character;
  Event text;
  text.type = EventType::text_input;
  text.character = character;
  return {down, text};
}

std::vector<Event> typing(const std::u32string& text) {
  std::vector<Event> events;
  for (const char32_t c : text) {
    const Key key = c < 0x80 ? static_cast<Key>(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c) : Key::unknown;
    for (const Event& event : typing(key, c)) events.push_back(event);
  }
  return events;
}

// What the player typed into the history's search is in the recording: a run killed while the
// history showed a search (typed, or being typed) comes back to the same screen, its prompt and
// the message at its cursor, and its recording verifies.
TEST(Journal, AGameKilledWhileSearchingTheHistoryComesBackToWhatItShowed) {
  struct Case {
    const char* what;
    std::vector<Event> search;  // after v
    const char* prompt;         // the bottom line's text as shown
  };
  std::vector<Event> searched = typing(Key::slash, U'/');
  for (const Event& event : typing(U"HELLO")) searched.push_back(event);
  searched.push_back(Event::key_down(Key::return_key));
  std::vector<Event> stepped = searched;
  for (const Event& event : typing(Key::n, U'n')) stepped.push_back(event);
  std::vector<Event> half_typed = typing(Key::slash, U'/');
  for (const Event& event : typing(U"\u00e9l")) half_typed.push_back(event);
  half_typed.push_back(Event::key_down(Key::backspace));
  for (const Event& event : typing(U"L")) half_typed.push_back(event);
  const std::vector<Case> cases{
      {"searched", searched, "Search: HELLO"},
      {"stepped past the only match", stepped, "Search: HELLO (wrapped to the newest)"},
      {"typed in part", half_typed, "Search: ?L_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    std::vector<Event> inputs;
    for (int i = 0; i < 12; ++i) inputs.push_back(Event::key_down(i % 2 ? Key::h : Key::period));
    inputs.push_back(Event::key_down(Key::v));
    inputs.insert(inputs.end(), c.search.begin(), c.search.end());
    inputs.push_back(Event::key_down(Key::q));
    const PlayedRun run = play(then(Key::n, inputs), 5);
    // Killed as it wrote the q that would have saved it: the search was the last the player saw.
    std::size_t quit = 0;
    while (quit < run.calls.size() && !(is_input(run.calls[quit]) && run.calls[quit].bytes.starts_with("[\"k\",\"q\"")))
      ++quit;
    ASSERT_LT(quit, run.calls.size()) << run.notes;
    const std::optional<std::size_t> seen = frame_to_show(run, quit);
    ASSERT_TRUE(seen.has_value());
    ASSERT_NE(run.frames[*seen].find(c.prompt), std::string::npos) << "the search the player saw";
    kill_before(run, quit);
    const Continued continued = continue_game({}, 99);
    EXPECT_NE(continued.shown.find(c.prompt), std::string::npos) << continued.run.notes;
    EXPECT_SAME_SCREEN(continued.shown, run.frames[*seen], continued.run.notes);
    expect_verifies(c.what);
  }
}

TEST(Journal, APowerCutAtAnyInstantCostsAtMostTheLastSecondsOfPlay) {
  int cuts = 0;
  ScratchDirectory scratch;
  const PlayedRun first = play(then(Key::n, some_play(3, 100)), 3);
  const PlayedRun second = play(then(Key::c, some_play(13, 100)), 4);
  Random pick{5};
  for (const PlayedRun* run : {&first, &second}) {
    std::optional<std::size_t> last_sync;
    for (const std::size_t at : stopping_points(*run)) {
      if (run->calls[at].kind == Call::sync) last_sync = at;
      // Just after a sync, or at an input made since, when most is lost: one in eight of them.
      const bool after_sync = at > 0 && run->calls[at - 1].kind == Call::sync;
      if ((!after_sync && !is_input(run->calls[at])) || pick.randint(0, 7) != 0) continue;
      const std::string what = "power cut before call " + std::to_string(at);
      const std::size_t synced = last_sync ? *last_sync : 0;
      // The loss: the inputs written since the last sync, all of the last few seconds.
      for (std::size_t i = synced; i < at; ++i)
        if (is_input(run->calls[i])) {
          EXPECT_LE(run->calls[at].ms - run->calls[i].ms, recording::sync_interval_ms + step_ms) << what;
          break;
        }
      cut_power_before(*run, at);
      // The inputs before a save are synced before it, and the save as it is written: a save
      // newer than the recording's last sync holds the game its last input left.
      const std::optional<std::size_t> shown = frame_to_show(*run, synced);
      if (!shown) continue;  // a cut before the game's first input was on the disk
      const Continued continued = continue_game({}, 99);
      ASSERT_FALSE(continued.shown.empty()) << what << ": " << continued.run.notes;
      EXPECT_SAME_SCREEN(continued.shown, run->frames[*shown], what + continued.run.notes);
      expect_verifies(what);
      ++cuts;
    }
  }
  EXPECT_GE(cuts, 30);
}

TEST(Journal, AFullDiskOrAFailedSaveLeavesARecordingThatVerifiesAndAGameThatGoesOn) {
  struct Case {
    const char* what;
    std::optional<std::size_t> full_after;  // bytes the recording may take
    bool save_fails_first;                  // a folder in the save's place until the last q
  };
  const std::vector<Case> cases{
      {"the disk fills while the game is played; its save at q is made", 1500, false},
      {"the disk fills as the game starts", 300, false},
      {"the save fails at the start and at a q, then is made", std::nullopt, true},
      {"the disk full and the save failing, then both come back", 1500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    std::vector<Event> inputs = then(Key::n, some_play(21, 40));
    inputs.pop_back();  // its q
    inputs.push_back(Event::key_down(Key::q));
    inputs.push_back(Event::key_down(Key::space));  // closes the popup a failed save leaves
    inputs.push_back(Event::key_down(Key::l));
    inputs.push_back(Event::key_down(Key::q));
    const int last_q = static_cast<int>(inputs.size()) - 1;
    if (c.save_fails_first) fs::create_directory(save_filename);
    const PlayedRun run = play(inputs, 21, c.full_after, [&](int wait) {
      if (wait == last_q) fs::remove_all(save_filename);
    });
    ASSERT_TRUE(fs::is_regular_file(save_filename)) << run.notes;
    EXPECT_EQ(run.notes.find("not being recorded") != std::string::npos, c.full_after.has_value()) << run.notes;
    expect_verifies(c.what);
    const Continued continued = continue_game({Event::key_down(Key::k), Event::key_down(Key::q)}, 22);
    EXPECT_SAME_SCREEN(continued.shown, run.frames.back(), c.what);
    expect_verifies(std::string{c.what} + ", continued");
    // And again, from the save that run made.
    const Continued again = continue_game({Event::key_down(Key::q)}, 23);
    EXPECT_SAME_SCREEN(again.shown, continued.run.frames.back(), c.what);
    expect_verifies(std::string{c.what} + ", continued twice");
  }
}

// The save as a hand or an older version left it: its payload changed by `edit`, laid out as
// the game never writes it.
void edit_save(const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json document = nlohmann::json::parse(save_file::decompress(save_file::read_all(save_filename)));
  edit(document);
  std::ostringstream ignored;
  save_file::write_atomically(save_filename, save_file::compress(document.dump(2)), ignored);
}

// The recording the save names, which a continue appends to.
std::string the_saves_recording() {
  const LoadedGame loaded = load_saved_game(save_filename, GameSeed{});
  return (fs::path{recording::folder} / loaded.engine->recording_name).string();
}

std::size_t last_input(const PlayedRun& run) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < run.calls.size(); ++i)
    if (is_input(run.calls[i])) last = i;
  return last;
}

// A save the game did not write itself once left each continue of it a part its recording could
// not find again: a kill then lost all the play since, and `c` went back to the save unannounced.
TEST(Journal, AGameContinuedFromASaveTheGameDidNotWriteIsBroughtBackAfterAKill) {
  struct Case {
    const char* what;
    std::function<void()> change;  // the save, or its recording, as the game left them
    const char* note;              // what the continue after it says on the notes
    bool verifies = true;          // false: the line damaged stays in the recording
  };
  const std::vector<Case> cases{
      {"edited by hand: laid out anew, the pointer moved",
       [] {
         // A value changed, as a player's own edit might, and the whole laid out anew.
         edit_save([](nlohmann::json& save) { save["engine"]["mouse_location"] = {3, 4}; });
       },
       ""},
      {"of the format's version 4, upgraded as it loads",
       [] {
         edit_save([](nlohmann::json& save) {
           save["version"] = 4;
           save["engine"].erase("started");
           save["engine"].erase("kills");
         });
       },
       ""},
      {"from before recordings: it names none",
       [] { edit_save([](nlohmann::json& save) { save["engine"].erase("recording"); }); }, ""},
      {"its recording damaged",
       [] {
         std::ofstream{the_saves_recording(), std::ios::app} << "not a line\n";
       },
       "is damaged"},
      {"its recording's play since the save not replaying",
       [] {
         // A run killed before its q, whose recording then gained a checkpoint no game made.
         const PlayedRun killed = play(then(Key::c, some_play(33, 10)), 33);
         kill_before(killed, last_input(killed));
         const std::string path = the_saves_recording();
         std::string text = *read_if_there(path);
         text.insert(text.rfind("\n[") + 1, "{\"turn\":99999,\"digest\":\"0x0000000000000001\"}\n");
         write_file(path, text);
       },
       "does not replay from the save", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    play(then(Key::n, some_play(31, 20)), 31);
    c.change();
    const PlayedRun run = play(then(Key::c, some_play(32, 30)), 32);
    EXPECT_NE(run.notes.find(c.note), std::string::npos) << run.notes;
    const std::vector<std::size_t> points = stopping_points(run);
    ASSERT_FALSE(points.empty()) << run.notes;
    // Killed before the q that would have saved the play, and somewhere in the middle of it.
    for (const std::size_t at : {last_input(run), points[points.size() / 2]}) {
      const std::string what = std::string{c.what} + ", killed before call " + std::to_string(at);
      kill_before(run, at);
      const Continued continued = continue_game({}, 99);
      const std::optional<std::size_t> shown = frame_to_show(run, at);
      ASSERT_TRUE(shown.has_value()) << what;
      ASSERT_FALSE(continued.shown.empty()) << what << ": " << continued.run.notes;
      EXPECT_NE(continued.shown.find("brought back"), std::string::npos) << what << "\n" << continued.shown;
      EXPECT_SAME_SCREEN(continued.shown, run.frames[*shown], what + continued.run.notes);
      if (c.verifies) {
        EXPECT_EQ(verify_recording(the_saves_recording(), version).difference, std::nullopt) << what;
      }
    }
  }
}

TEST(Journal, TheTitleNamesTheRebuildWhenARecordingHoldsTheLostSave) {
  struct Case {
    const char* what;
    std::function<void()> make;
    bool named;
  };
  const std::vector<Case> cases{
      {"no save, no recording", [] {}, false},
      {"a deleted save", [] { play(then(Key::n, some_play(1, 5)), 1), fs::remove(save_filename); }, true},
      {"a damaged save", [] { play(then(Key::n, some_play(1, 5)), 1), write_file(save_filename, "not a saved game"); },
       true},
      {"the recorded game given up, the new one's save deleted",
       [] {
         play(then(Key::n, some_play(1, 5)), 1);
         play(then(Key::n, {Event::key_down(Key::q)}), 2);
         fs::remove(save_filename);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    c.make();
    const PlayedRun run = play({Event::key_down(Key::c)}, 3);
    ASSERT_GE(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[1].find("velkaran --recover") != std::string::npos, c.named) << c.what;
  }
}

}  // namespace
