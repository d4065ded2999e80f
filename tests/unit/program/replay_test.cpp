// Games recorded as the program records them (the title menu, the main loop and the recorder,
// driven by a scripted front end) and played back by the replay: what matches, what does not,
// and what a replay leaves alone.
#include "replay.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "game_record.hpp"
#include "game_recorder.hpp"
#include "key_bindings.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "scratch_directory.hpp"
#include "scripted_screen.hpp"
#include "setup_game.hpp"
#include "text_lines.hpp"

namespace {
namespace fs = std::filesystem;

constexpr const char* version = "test-version";

std::string read_file(const fs::path& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, {}};
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream{path, std::ios::binary} << bytes; }

// `count` keys a player might press, drawn from `seed`: moves and waits mostly, and now and then
// a pickup, an item used or dropped, a screen opened and left.
std::vector<Event> wandering_keys(std::uint64_t seed, int count) {
  static const std::vector<Key> moves{Key::h, Key::j, Key::k, Key::l, Key::y, Key::u, Key::b, Key::n};
  Random pick{seed};
  std::vector<Event> keys;
  for (int i = 0; i < count; ++i) {
    const int roll = pick.randint(0, 99);
    if (roll < 80) {
      keys.push_back(Event::key_down(moves[pick.index(moves.size())]));
    } else if (roll < 85) {
      keys.push_back(Event::key_down(Key::period));
    } else if (roll < 89) {
      keys.push_back(Event::key_down(Key::g));
    } else if (roll < 93) {
      keys.push_back(Event::key_down(pick.randint(0, 1) ? Key::i : Key::d));
      keys.push_back(Event::key_down(static_cast<Key>(static_cast<int>(Key::a) + pick.randint(0, 2))));
      keys.push_back(Event::key_down(Key::escape));  // leaves a targeting screen an item opened
    } else if (roll < 96) {
      keys.push_back(Event::mouse_motion(pick.randint(0, 79), pick.randint(0, 42)));
    } else {
      keys.push_back(Event::key_down(pick.randint(0, 1) ? Key::c : Key::v));
      keys.push_back(Event::key_down(Key::escape));
    }
  }
  return keys;
}

// One run of the program: the title menu, `first` key there, then `keys`, then Escape (which
// ends a dead character's game), q (which saves and quits a living one) and a close request.
std::string play_run(Key first, const std::vector<Event>& keys, std::uint64_t seed,
                     std::optional<std::uint64_t> chosen_seed = std::nullopt, const std::string& game_version = version,
                     const game_record::GameRecords* records = nullptr, std::ostream* told = nullptr) {
  std::ostringstream notes;
  // A clock that moves a minute a call, so that a game's start and end differ.
  std::int64_t minutes = 0;
  GameRecorder recorder{{.folder = recording::folder,
                         .front_end = "test",
                         .game_version = game_version,
                         .records = records,
                         .clock = [&] { return 1'797'400'000 + 60 * ++minutes; },
                         .told = told},
                        notes};
  Random rng{seed};
  std::vector<std::deque<Event>> batches{{Event::key_down(first)}};
  // A tick in `keys` is a walk's pace running out with no input.
  for (const Event& key : keys) batches.push_back(key.type == EventType::tick ? std::deque<Event>{} : std::deque{key});
  batches.push_back({Event::key_down(Key::escape)});
  batches.push_back({Event::key_down(Key::q)});
  batches.push_back({Event::quit()});  // when q could not save: the window closed
  scripted::FakeFrontend frontend{std::move(batches)};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  run_main_loop(frontend, *console, main_menu(rng, chosen_seed, &recorder), out, err, &recorder);
  recorder.finished();
  EXPECT_EQ(notes.str(), "");
  return recorder.path();
}

fs::path only_recording() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator{recording::folder}) found.push_back(entry.path());
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? fs::path{} : found.front();
}

// The lines of `text` that hold `part` (starting with it, when `at_start`).
std::size_t lines_with(const std::string& text, const std::string& part, bool at_start = false) {
  std::size_t count = 0;
  for (const std::string& line : lines_of(text)) {
    const std::size_t found = line.find(part);
    count += found != std::string::npos && (!at_start || found == 0);
  }
  return count;
}

// `text` with the 16 hexadecimal digits after the first `before` replaced by `digits`.
std::string with_checksum(const std::string& text, const std::string& before, const std::string& digits) {
  const std::size_t at = text.find(before);
  if (at == std::string::npos) return text;
  std::string changed = text;
  changed.replace(at + before.size(), 16, digits);
  return changed;
}

TEST(Replay, RecordedGamesWithSavesAndContinuesReplayExactly) {
  int games_with_checkpoints = 0;
  for (const std::uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ScratchDirectory scratch;
    play_run(Key::n, wandering_keys(seed, 300), seed);
    const fs::path path = only_recording();
    const ReplayOutcome first = verify_recording(path.string(), version);
    EXPECT_EQ(first.difference, std::nullopt);
    EXPECT_GT(first.turns, 0);

    // A living character was saved: the next run continues it into the same recording.
    if (fs::exists(save_filename)) {
      play_run(Key::c, wandering_keys(seed + 100, 300), seed + 1);
      EXPECT_EQ(only_recording(), path);
      const std::string text = read_file(path);
      // The new game, its first save continued at once, and this run's.
      EXPECT_EQ(lines_with(text, "{\"start\":", true), 3u);
      EXPECT_EQ(lines_with(text, "\"continued\":"), 2u);
    }
    const std::string before = read_file(path);
    const std::string save_before = fs::exists(save_filename) ? read_file(save_filename) : "";
    const ReplayOutcome whole = verify_recording(path.string(), version);
    EXPECT_EQ(whole.difference, std::nullopt);
    EXPECT_GE(whole.turns, first.turns);
    // Checkpoints were compared, not just the end.
    if (whole.turns >= recording::checkpoint_turns) {
      EXPECT_GE(lines_with(before, "{\"digest\":", true) + lines_with(before, "{\"state\":", true), 1u);
      ++games_with_checkpoints;
    }

    // The replay wrote nothing: not the save, not the recording, no other recording.
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(fs::exists(save_filename) ? read_file(save_filename) : "", save_before);
    only_recording();
  }
  EXPECT_GE(games_with_checkpoints, 2);
}

// The story file written in this folder whose text holds `part`.
std::optional<std::string> story_holding(const std::string& part) {
  for (const auto& entry : fs::directory_iterator{"."}) {
    if (entry.path().extension() != game_record::extension) continue;
    const std::string text = read_file(entry.path());
    if (text.find(part) != std::string::npos) return text;
  }
  return std::nullopt;
}

// What the recording says its game's log told the player when it ended.
std::vector<std::string> told_in(const fs::path& path) {
  recording::Reader reader{path.string()};
  while (const std::optional<recording::Item> item = reader.next())
    if (const auto* over = std::get_if<recording::Over>(&*item)) return lines_of(over->told);
  return {};
}

// The fields of the only line of scores.txt.
std::vector<std::string> only_score() {
  const std::vector<std::string> lines = lines_of(read_file("scores.txt"));
  EXPECT_EQ(lines.size(), 1u);
  std::vector<std::string> fields;
  std::istringstream line{lines.empty() ? std::string{} : lines.front()};
  for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
  return fields;
}

TEST(Replay, VerifyingARecordingMakesTheStoryItsGameWrote) {
  std::ostringstream notes;
  const game_record::GameRecords records{{.folder = ".", .scores_file = "scores.txt", .game_version = version}, notes};
  // A death: wandering long enough, some seed's character dies.
  bool died = false;
  for (std::uint64_t seed = 1; seed <= 12 && !died; ++seed) {
    ScratchDirectory scratch;
    play_run(Key::n, wandering_keys(seed, 1500), seed, std::nullopt, version, &records);
    const std::optional<std::string> story = story_holding("Killed by:");
    if (!story) continue;
    died = true;
    const ReplayOutcome outcome = verify_recording(only_recording().string(), version);
    EXPECT_EQ(outcome.difference, std::nullopt);
    EXPECT_EQ(outcome.story, story);
    // The log told the score and the story's file as the table and the folder hold them; the
    // replay, whose last checksum holds the log, told the same.
    const std::vector<std::string> fields = only_score();
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(read_file(fields[8]), *story);
    EXPECT_EQ(told_in(only_recording()),
              (std::vector<std::string>{"Your score, " + fields[0] + ", is in scores.txt: velkaran --scores lists it.",
                                        "The story of your game is in " + fields[8] + "."}));
  }
  EXPECT_TRUE(died) << "no wandering character died";

  // Given up: a saved game replaced by a new one; its recording ends in the same story.
  ScratchDirectory scratch;
  const fs::path first = play_run(Key::n, wandering_keys(3, 40), 3, std::nullopt, version, &records);
  ASSERT_TRUE(fs::exists(save_filename));
  std::ostringstream told;
  play_run(Key::n, wandering_keys(4, 10), 4, std::nullopt, version, &records, &told);
  const std::optional<std::string> story = story_holding("given up for a new game");
  ASSERT_TRUE(story.has_value());
  // No log is left to tell: the player reads it where the program reports.
  const std::vector<std::string> fields = only_score();
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(read_file(fields[8]), *story);
  EXPECT_EQ(told.str(), "velkaran: the saved game given up: your score, " + fields[0] +
                            ", is in scores.txt: velkaran --scores lists it.\n"
                            "velkaran: the saved game given up: the story of your game is in " +
                            fields[8] + ".\n");
  EXPECT_EQ(told_in(first), std::vector<std::string>{});
  EXPECT_EQ(story->find("Seed:           unknown"), std::string::npos) << *story;
  const ReplayOutcome outcome = verify_recording(first.string(), version);
  EXPECT_EQ(outcome.difference, std::nullopt);
  EXPECT_EQ(outcome.story, story);
  EXPECT_EQ(notes.str(), "");

  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(verify_command(first.string(), version, out, err), 0);
  EXPECT_NE(out.str().find("\n\n" + *story), std::string::npos) << out.str();
}

// A saved game given up, whose new game was never saved (the program was killed first), is the
// same game when the next new game gives it up again: it keeps its one story and score.
TEST(Replay, AGameGivenUpTwiceLeavesOneStory) {
  std::ostringstream notes;
  const game_record::GameRecords records{{.folder = ".", .scores_file = "scores.txt", .game_version = version}, notes};
  ScratchDirectory scratch;
  play_run(Key::n, wandering_keys(3, 40), 3, std::nullopt, version, &records);
  ASSERT_TRUE(fs::exists(save_filename));
  const std::string old_save = read_file(save_filename);
  play_run(Key::n, {}, 4, std::nullopt, version, &records);
  write_file(save_filename, old_save);
  play_run(Key::n, {}, 5, std::nullopt, version, &records);
  std::size_t given_up = 0;
  for (const auto& entry : fs::directory_iterator{"."})
    given_up += entry.path().extension() == game_record::extension &&
                read_file(entry.path()).find("given up for a new game") != std::string::npos;
  EXPECT_EQ(given_up, 1u);
  EXPECT_EQ(lines_with(read_file("scores.txt"), "\tgiven up\t"), 1u);
  EXPECT_EQ(notes.str(), "");
}

// A game played with the player's own keys replays as it was played, whatever keys are in force
// when it is checked: its recording holds the commands its keys gave, and no keys.
TEST(Replay, ARecordingOfCommandsReplaysWhateverTheKeysInForce) {
  ScratchDirectory scratch;
  use_key_bindings(parse_keys("preset = left-hand\nlook = Shift+l\n"));
  // In the left-hand set q w e a d z x c move and s waits.
  std::vector<Event> keys;
  for (const Key key : {Key::d, Key::d, Key::x, Key::s, Key::a, Key::w, Key::q, Key::e, Key::z, Key::c})
    for (int i = 0; i < 3; ++i) keys.push_back(Event::key_down(key));
  const fs::path path = play_run(Key::n, keys, 11);
  use_key_bindings(KeyBindings::defaults());
  const std::string text = read_file(path);
  EXPECT_EQ(lines_with(text, "\"keys\":", false), 0u) << text.substr(0, 600);
  EXPECT_EQ(lines_with(text, R"(["k","s",0,"wait"])", false), 3u) << text.substr(0, 600);
  // The walks' messages named the left-hand key of travel_down: the replay names it too, and
  // gives the keys in force back when it ends.
  // (Each part's start line holds it: the new game's and the part that goes on from its first save.)
  EXPECT_EQ(lines_with(text, R"("travel key":"3")", false), lines_with(text, "{\"start\":", true))
      << text.substr(0, 600);
  EXPECT_GE(lines_with(text, R"("travel key":"3")", false), 1u) << text.substr(0, 600);
  const ReplayOutcome outcome = verify_recording(path.string(), version);
  EXPECT_EQ(outcome.difference, std::nullopt);
  EXPECT_GT(outcome.turns, 20);  // the left-hand keys moved and waited
  EXPECT_EQ(walk_words().travel_down_key, "t");

  // The default keys' recording, checked while other keys are in force.
  ScratchDirectory other;
  const fs::path plain = play_run(Key::n, wandering_keys(11, 60), 11);
  EXPECT_EQ(lines_with(read_file(plain), "\"keys\":"), 0u);
  use_key_bindings(KeyBindings::left_hand());
  EXPECT_EQ(verify_recording(plain.string(), version).difference, std::nullopt);
  use_key_bindings(KeyBindings::defaults());
}

// Walks and what ends them, drawn from `seed`: explore, travel to the way down and clicks, each
// followed by a few of its steps' ticks and then, as often as not, a key or a click that lands
// between two steps; and moves in between, to get away from what stopped a walk.
std::vector<Event> walking_inputs(std::uint64_t seed, int walks) {
  Random pick{seed};
  std::vector<Event> inputs;
  for (int i = 0; i < walks; ++i) {
    const int roll = pick.randint(0, 9);
    if (roll < 6)
      inputs.push_back(Event::key_down(Key::x));
    else if (roll < 8)
      inputs.push_back(Event::key_down(Key::t));
    else
      inputs.push_back(Event::mouse_button_down(pick.randint(0, 79), pick.randint(0, 42), 1));
    for (int ticks = pick.randint(0, 25); ticks > 0; --ticks) {
      inputs.push_back(Event::tick());
      if (pick.randint(0, 9) == 0) inputs.push_back(Event::mouse_motion(pick.randint(0, 79), pick.randint(0, 42)));
    }
    if (pick.coin()) inputs.push_back(pick.coin() ? Event::key_down(Key::g) : Event::mouse_button_down(5, 5, 1));
    for (const Event& move : wandering_keys(pick.next_seed(), pick.randint(0, 4))) inputs.push_back(move);
  }
  return inputs;
}

// The ticks are recorded inputs: an interrupting key replays between the same two steps, and a
// recording that lost a tick no longer shows the game.
TEST(Replay, WalksAndTheKeysThatInterruptThemReplayExactly) {
  for (const std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    ScratchDirectory scratch;
    const fs::path path = play_run(Key::n, walking_inputs(seed, 100), seed);
    const std::string text = read_file(path);
    EXPECT_GT(lines_with(text, "[\"t\"]", true), 10u);
    const ReplayOutcome outcome = verify_recording(path.string(), version);
    EXPECT_EQ(outcome.difference, std::nullopt);
    EXPECT_GT(outcome.turns, 20);

    const std::size_t tick = text.find("[\"t\"]\n");
    write_file("edited.rec", text.substr(0, tick) + text.substr(tick + 6));
    EXPECT_TRUE(verify_recording("edited.rec", version).difference.has_value());
  }
}

TEST(Replay, AChangedRecordingIsCaughtAtTheTurnItDiffers) {
  ScratchDirectory scratch;
  play_run(Key::n, wandering_keys(7, 400), 7, 0x5eed);
  const fs::path path = only_recording();
  const std::string text = read_file(path);
  ASSERT_EQ(lines_with(text, "\",\"turn\":50}"), 1u) << text.substr(0, 400);

  struct Case {
    const char* name;
    std::string edited;
    const char* difference;  // part of the reason
  };
  const std::string first_key = R"(["k","h",0,"move_west"])"
                                "\n";  // h, pressed before the first move
  const std::vector<Case> cases{
      {"a checkpoint that lies", with_checksum(text, "{\"digest\":\"0x", "0000000000000001"), "at turn 50"},
      {"an end that lies", with_checksum(text, "{\"end\":{\"state\":\"0x", "0000000000000001"),
       "differs from the recording"},
      {"inputs added",
       text.substr(0, text.find('\n', text.find("\"start\"")) + 1) + first_key + first_key + first_key + first_key +
           text.substr(text.find('\n', text.find("\"start\"")) + 1),
       "differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.edited, text);
    write_file("edited.rec", c.edited);
    const ReplayOutcome outcome = verify_recording("edited.rec", version);
    ASSERT_TRUE(outcome.difference.has_value());
    EXPECT_NE(outcome.difference->find(c.difference), std::string::npos) << *outcome.difference;
  }
}

TEST(Replay, ARecordingOfAnotherVersionIsRefusedNotShown) {
  ScratchDirectory scratch;
  play_run(Key::n, wandering_keys(3, 20), 3);
  const fs::path path = only_recording();
  try {
    verify_recording(path.string(), "another-version");
    FAIL() << "replayed";
  } catch (const recording::RecordingError& refusal) {
    EXPECT_EQ(std::string{refusal.what()},
              "recorded by velkaran test-version; this is velkaran another-version, which cannot replay it exactly");
  }
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(verify_command(path.string(), "another-version", out, err), 3);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("velkaran: cannot replay"), std::string::npos);
}

TEST(Replay, AGameContinuedByANewVersionStartsARecordingOfItsOwn) {
  ScratchDirectory scratch;
  const std::vector<Event> keys(8, Event::key_down(Key::period));
  const std::string old_path = play_run(Key::n, keys, 21, std::nullopt, "old-version");
  const std::string old_text = read_file(old_path);
  ASSERT_TRUE(fs::exists(save_filename));
  const std::string new_path = play_run(Key::c, keys, 22);
  ASSERT_NE(new_path, old_path);
  // The old recording is left as it was, and the new one holds the game it starts from.
  EXPECT_EQ(read_file(old_path), old_text);
  EXPECT_EQ(lines_with(read_file(new_path), "\"save\":"), 1u);
  const ReplayOutcome outcome = verify_recording(new_path, version);
  EXPECT_EQ(outcome.difference, std::nullopt);
  EXPECT_EQ(outcome.turns, 16);
}

TEST(Replay, AFailedSaveAndAFailedRemovalReplayAsThePlayerSawThem) {
  ScratchDirectory scratch;
  // A directory where the save goes: q fails, the game goes on with the reason shown.
  fs::create_directory(save_filename);
  fs::create_directory(save_filename / fs::path{"keeps it from being removed"});
  std::vector<Event> keys(5, Event::key_down(Key::l));
  keys.push_back(Event::key_down(Key::q));
  keys.push_back(Event::key_down(Key::space));  // closes the popup
  keys.insert(keys.end(), 5, Event::key_down(Key::h));
  play_run(Key::n, keys, 11);
  const std::string text = read_file(only_recording());
  EXPECT_GE(lines_with(text, "{\"save failed\":", true), 2u);  // the q, and the save on the way out

  const ReplayOutcome outcome = verify_recording(only_recording().string(), version);
  EXPECT_EQ(outcome.difference, std::nullopt);
}

TEST(Replay, ARecordingThatCannotBeWrittenCostsTheGameNothing) {
  ScratchDirectory scratch;
  write_file(recording::folder, "a file where the folder should be");
  std::ostringstream notes;
  GameRecorder recorder{
      {.folder = recording::folder, .front_end = "test", .game_version = version, .records = nullptr, .clock = nullptr},
      notes};
  Random rng{5};
  scripted::FakeFrontend frontend{{{Event::key_down(Key::n)}, {Event::key_down(Key::l)}, {Event::key_down(Key::q)}}};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(run_main_loop(frontend, *console, main_menu(rng, std::nullopt, &recorder), out, err, &recorder), 0);
  recorder.finished();
  EXPECT_EQ(out.str(), "Game saved.\n");
  EXPECT_TRUE(fs::is_regular_file(save_filename));
  EXPECT_EQ(lines_of(notes.str()).size(), 1u) << notes.str();
  EXPECT_NE(notes.str().find("not being recorded"), std::string::npos);
  EXPECT_EQ(recorder.path(), "");
}

// The replay's two status lines in a presented frame: "Replay: ..." and "turn N...".
std::pair<std::string, std::string> status_of(const std::string& frame) {
  const auto line = [&](int y) {
    std::string text = frame.substr(static_cast<std::size_t>(y) * 80 + 61, 19);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  return {line(48), line(49)};
}

// A clock for a replay shown at its own pace: it moves only when told, so its tests take no time.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  ReplayClock reading() {
    return [this] { return now; };
  }
};

TEST(Replay, ShownAtItsOwnPacePausesStepsOneTurnAndStops) {
  ScratchDirectory scratch;
  play_run(Key::n, std::vector<Event>(30, Event::key_down(Key::period)), 31, 31);
  const std::string path = only_recording().string();
  const std::string recorded = read_file(path);
  const std::string save_before = fs::exists(save_filename) ? read_file(save_filename) : "";
  // The viewer pauses, steps once, and stops; what the game draws is left out of the way.
  scripted::FakeFrontend display{
      {{Event::key_down(Key::space)}, {Event::key_down(Key::period)}, {Event::key_down(Key::q)}}};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream err;
  ManualClock clock;  // stopped: every wait is given the viewer's next key
  EXPECT_EQ(show_replay(display, *console, path, version, err, clock.reading()), 0);
  EXPECT_EQ(err.str(), "");

  std::vector<std::pair<std::string, std::string>> statuses;
  for (const std::string& frame : display.frames) statuses.push_back(status_of(frame));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front().first, "Replay: 8/s");
  // Paused at some turn, then exactly one turn further, and no further.
  const auto paused = std::find_if(statuses.begin(), statuses.end(),
                                   [](const auto& status) { return status.first == "Replay: paused"; });
  ASSERT_NE(paused, statuses.end());
  const int turn = std::stoi(paused->second.substr(5));
  EXPECT_EQ(statuses.back(),
            (std::pair<std::string, std::string>{"Replay: paused", "turn " + std::to_string(turn + 1)}));
  EXPECT_LT(turn + 1, 30);
  // Nothing was written.
  EXPECT_EQ(fs::exists(save_filename) ? read_file(save_filename) : "", save_before);
  EXPECT_EQ(read_file(only_recording()), recorded);
}

TEST(Replay, ShownOrVerifiedARecordingWhoseSaveDoesNotLoadIsRefused) {
  ScratchDirectory scratch;
  const recording::GameStart start{version, "test", "a.rec", {1, false}, 7, "{\"format\":\"velkaran-save\"}", 0};
  write_file("a.rec", "{\"format\":\"velkaran-recording\",\"version\":2}\n" + recording::line_of(start) + "\n");
  scripted::FakeFrontend display;
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream err;
  EXPECT_EQ(show_replay(display, *console, "a.rec", version, err), 3);
  EXPECT_EQ(err.str().rfind("velkaran: cannot replay a.rec: line 2: the saved game it continues does not load", 0), 0u)
      << err.str();
  EXPECT_TRUE(display.frames.empty());
  std::ostringstream out;
  std::ostringstream verify_err;
  EXPECT_EQ(verify_command("a.rec", version, out, verify_err), 3);
}

TEST(Replay, ShownToItsEndHoldsTheLastScreenUntilAKey) {
  ScratchDirectory scratch;
  play_run(Key::n, std::vector<Event>(3, Event::key_down(Key::period)), 32, 32);
  // A viewer who speeds the replay up while it plays (Up at its first three waits), and presses x
  // when it waits for a key. Each wait lasts as long as it may, on the replay's clock.
  struct Viewer : Frontend {
    explicit Viewer(ManualClock& clock) : clock{clock} {}
    void present(const TCOD_Console& console) override {
      std::string text;
      for (const TCOD_ConsoleTile& tile : console) text += tile.ch < 128 ? static_cast<char>(tile.ch) : '?';
      frames.push_back(std::move(text));
    }
    std::deque<Event> wait_events() override { return {Event::key_down(Key::x)}; }
    std::deque<Event> wait_events_for(std::chrono::milliseconds limit) override {
      clock.now += limit;
      if (speed_ups == 0) return {};
      --speed_ups;
      return {Event::key_down(Key::up)};
    }
    ManualClock& clock;
    int speed_ups = 3;  // 125 ms between inputs halved three times
    std::vector<std::string> frames;
  };
  ManualClock clock;
  Viewer display{clock};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream err;
  EXPECT_EQ(show_replay(display, *console, only_recording().string(), version, err, clock.reading()), 0);
  ASSERT_FALSE(display.frames.empty());
  EXPECT_TRUE(std::any_of(display.frames.begin(), display.frames.end(),
                          [](const std::string& frame) { return status_of(frame).first == "Replay: 66/s"; }));
  EXPECT_EQ(status_of(display.frames.back()),
            (std::pair<std::string, std::string>{"Replay: ended", "turn 3, any key"}));
}

// A viewer who presses a key every few milliseconds while a replay plays: keys that are no
// command of the replay's, and the pause twice over (paused and on again). Each wait ends at
// the next key, `gap` of the replay's clock later, or sooner when the replay is due.
struct KeysAllTheTime : Frontend {
  KeysAllTheTime(ManualClock& clock, std::chrono::milliseconds gap) : clock{clock}, gap{gap} {}
  void present(const TCOD_Console& console) override {
    std::string text;
    for (const TCOD_ConsoleTile& tile : console) text += tile.ch < 128 ? static_cast<char>(tile.ch) : '?';
    last = std::move(text);
  }
  std::deque<Event> wait_events() override { return next_key(); }
  std::deque<Event> wait_events_for(std::chrono::milliseconds limit) override {
    if (limit < gap) {
      clock.now += limit;
      return {};
    }
    clock.now += gap;
    return next_key();
  }
  std::deque<Event> next_key() {
    if (++pressed > 600) throw scripted::ScriptExhausted{};
    static const std::vector<Key> keys{Key::x, Key::a, Key::space, Key::space, Key::f1, Key::z};
    return {Event::key_down(keys[pressed % keys.size()])};
  }
  ManualClock& clock;
  std::chrono::milliseconds gap;
  int pressed = 0;
  std::string last;
};

// A viewer pressing keys faster than the pace once held the replay where it was: each key put
// the next input off by a whole interval.
TEST(Replay, ShownItKeepsItsPaceWhileKeysComeIn) {
  ScratchDirectory scratch;
  // Seed 1's character lives through its 300 turns of waiting: each input is a turn.
  play_run(Key::n, std::vector<Event>(300, Event::key_down(Key::period)), 1, 1);
  ASSERT_EQ(verify_recording(only_recording().string(), version).turns, 300);
  for (const int gap_ms : {10, 60}) {
    SCOPED_TRACE(gap_ms);
    ManualClock clock;
    KeysAllTheTime viewer{clock, std::chrono::milliseconds{gap_ms}};
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    std::ostringstream err;
    EXPECT_THROW(show_replay(viewer, *console, only_recording().string(), version, err, clock.reading()),
                 scripted::ScriptExhausted);
    // 8 inputs a second, a wait turn by turn, while the replay's clock went on: the turn shown is
    // what that time gives, less the keys' own gaps (about one a key that falls on a due input).
    const std::int64_t elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now.time_since_epoch()).count();
    const std::int64_t turn = std::stoll(status_of(viewer.last).second.substr(5));
    EXPECT_GT(elapsed_ms, 3'000);
    EXPECT_GE(turn, elapsed_ms / 125 * 9 / 10) << elapsed_ms << " ms";
    EXPECT_LE(turn, elapsed_ms / 125 + 1) << elapsed_ms << " ms";
  }
}

// A viewer who presses `keys`, one at each wait, and keeps the screen shown at each: every
// tile, its glyph and colours.
struct SeekingViewer : Frontend {
  explicit SeekingViewer(std::vector<Event> keys) : keys{std::move(keys)} {}
  void present(const TCOD_Console& console) override {
    std::string tiles;
    for (const TCOD_ConsoleTile& tile : console) {
      tiles += std::to_string(tile.ch) + ",";
      for (const std::uint8_t channel : {tile.fg.r, tile.fg.g, tile.fg.b, tile.bg.r, tile.bg.g, tile.bg.b})
        tiles += static_cast<char>(channel);
    }
    shown = std::move(tiles);
    text.clear();
    for (const TCOD_ConsoleTile& tile : console) text += tile.ch < 128 ? static_cast<char>(tile.ch) : '?';
  }
  std::deque<Event> wait_events() override {
    seen.push_back(shown);
    seen_text.push_back(text);
    if (next == keys.size()) throw scripted::ScriptExhausted{};
    return {keys[next++]};
  }
  std::vector<Event> keys;
  std::size_t next = 0;
  std::string shown;
  std::string text;
  std::vector<std::string> seen;  // the screen at each wait, when the next key was pressed
  std::vector<std::string> seen_text;
};

// Shows `path` to a viewer pressing `keys`, opened at `turn`; returns what the viewer saw.
SeekingViewer watched(const std::string& path, std::vector<Event> keys, std::optional<std::int64_t> turn,
                      int expected_status = 0, std::string* err_text = nullptr) {
  SeekingViewer viewer{std::move(keys)};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream err;
  ManualClock clock;
  EXPECT_EQ(show_replay(viewer, *console, path, version, err, clock.reading(), turn), expected_status) << err.str();
  if (err_text) *err_text = err.str();
  return viewer;
}

std::vector<Event> repeated(Key key, std::int64_t times) { return std::vector<Event>(times, Event::key_down(key)); }

TEST(ReplaySeek, SteppingOnToTheEndAndBackShowsEachTurnAsOpeningThereDoes) {
  ScratchDirectory scratch;
  play_run(Key::n, wandering_keys(5, 60), 5, 5);
  const std::string path = only_recording().string();
  const std::int64_t turns = verify_recording(path, version).turns;
  ASSERT_GT(turns, 30);
  // One part, from turn 0: a stop a turn, and the end after the last.
  const std::int64_t stops = turns + 1;
  std::vector<Event> keys = repeated(Key::period, stops);
  for (const Event& back : repeated(Key::comma, stops)) keys.push_back(back);
  keys.push_back(Event::key_down(Key::q));
  const SeekingViewer stepped = watched(path, keys, 0);
  ASSERT_EQ(stepped.seen.size(), keys.size());
  // Seen on the way on (stops 0 to the end) and back (the end to stop 0): the same screens.
  for (std::int64_t stop = 0; stop <= stops; ++stop) {
    SCOPED_TRACE(testing::Message() << "stop " << stop);
    EXPECT_TRUE(stepped.seen[stop] == stepped.seen[2 * stops - stop]) << stepped.seen_text[stop] << "\n"
                                                                      << stepped.seen_text[2 * stops - stop];
    EXPECT_EQ(status_of(stepped.seen_text[stop]).second.substr(0, 5 + std::to_string(std::min(stop, turns)).size()),
              "turn " + std::to_string(std::min(stop, turns)));
  }
  EXPECT_EQ(status_of(stepped.seen_text[stops]).first, "Replay: ended");
  // Opened at a turn (--turn), the replay shows what stepping there showed; past the end, the end.
  for (const std::int64_t turn : {std::int64_t{0}, std::int64_t{1}, std::int64_t{17}, turns - 1, turns, turns + 1000}) {
    SCOPED_TRACE(testing::Message() << "turn " << turn);
    const SeekingViewer opened = watched(path, {Event::key_down(Key::q)}, turn);
    ASSERT_EQ(opened.seen.size(), 1u);
    EXPECT_TRUE(opened.seen[0] == stepped.seen[std::min(turn, stops)]) << opened.seen_text[0];
  }
  // The start, the end and a turn typed after g (a digit taken back with Backspace) land there too.
  const std::string typed = std::to_string(turns / 2);
  std::vector<Event> going{Event::key_down(Key::end), Event::key_down(Key::home), Event::key_down(Key::g),
                           Event::key_down(Key::digit_9), Event::key_down(Key::backspace)};
  for (const char digit : typed) going.push_back(Event::key_down(static_cast<Key>(digit)));
  going.push_back(Event::key_down(Key::return_key));
  going.push_back(Event::key_down(Key::g));
  going.push_back(Event::key_down(Key::digit_1));
  going.push_back(Event::key_down(Key::escape));  // gives up: still there
  going.push_back(Event::key_down(Key::q));
  const SeekingViewer jumped = watched(path, going, 3);
  ASSERT_EQ(jumped.seen.size(), going.size());
  EXPECT_TRUE(jumped.seen[1] == stepped.seen[stops]) << jumped.seen_text[1];
  EXPECT_TRUE(jumped.seen[2] == stepped.seen[0]) << jumped.seen_text[2];
  EXPECT_EQ(status_of(jumped.seen_text[4]), (std::pair<std::string, std::string>{"Replay: go to turn", "turn 9_"}));
  EXPECT_TRUE(jumped.seen[6 + typed.size()] == stepped.seen[turns / 2]) << jumped.seen_text[6 + typed.size()];
  EXPECT_TRUE(jumped.seen.back() == stepped.seen[turns / 2]) << jumped.seen_text.back();
}

TEST(ReplaySeek, SteppingBackAcrossAGameSavedAndContinuedShowsWhatSteppingOnShowed) {
  ScratchDirectory scratch;
  play_run(Key::n, wandering_keys(8, 40), 8, 8);
  ASSERT_TRUE(fs::exists(save_filename));
  play_run(Key::c, wandering_keys(9, 40), 9);
  const std::string path = only_recording().string();
  // The new game, the part that goes on from its first save, and the continued game.
  ASSERT_EQ(lines_with(read_file(path), "{\"start\":", true), 3u);
  // The new game's part ends at its first save, before any input; the continued game begins at
  // the turn the first run saved: a stop of its own there.
  const std::int64_t stops = verify_recording(path, version).turns + 2;
  std::vector<Event> keys = repeated(Key::period, stops);
  for (const Event& back : repeated(Key::left, stops)) keys.push_back(back);
  keys.push_back(Event::key_down(Key::q));
  const SeekingViewer stepped = watched(path, keys, 0);
  ASSERT_EQ(stepped.seen.size(), keys.size());
  EXPECT_EQ(status_of(stepped.seen_text[stops]).first, "Replay: ended");
  for (std::int64_t stop = 0; stop <= stops; ++stop)
    EXPECT_TRUE(stepped.seen[stop] == stepped.seen[2 * stops - stop]) << "stop " << stop << "\n"
                                                                      << stepped.seen_text[stop] << "\n"
                                                                      << stepped.seen_text[2 * stops - stop];
}

TEST(ReplaySeek, ARecordingThatStopsMatchingSaysSoAtItsTurnHoweverItIsReached) {
  ScratchDirectory scratch;
  play_run(Key::n, repeated(Key::period, 60), 2, 2);
  const std::string path = only_recording().string();
  // The digest of turn 50 lies (the character lives through the 60 turns of this seed).
  write_file(path, with_checksum(read_file(path), "{\"digest\":\"0x", "0000000000000001"));
  const std::pair<std::string, std::string> differs{"Replay: differs", "turn 50, any key"};
  // Opened past it, sent to the end, or stepped into it: it differs at turn 50, said once.
  std::string err;
  const SeekingViewer viewer =
      watched(path,
              {Event::key_down(Key::home), Event::key_down(Key::end), Event::key_down(Key::left),
               Event::key_down(Key::period), Event::key_down(Key::x)},
              100, 1, &err);
  ASSERT_EQ(viewer.seen_text.size(), 5u);
  EXPECT_EQ(status_of(viewer.seen_text[0]), differs);
  EXPECT_EQ(status_of(viewer.seen_text[1]), (std::pair<std::string, std::string>{"Replay: paused", "turn 0"}));
  EXPECT_EQ(status_of(viewer.seen_text[2]), differs);
  EXPECT_EQ(status_of(viewer.seen_text[3]), (std::pair<std::string, std::string>{"Replay: paused", "turn 49"}));
  EXPECT_EQ(status_of(viewer.seen_text[4]), differs);
  EXPECT_EQ(lines_with(err, "the replay differs from the recording: the game differs from the recording at turn 50"),
            1u);
  // The bar marks where it differs (stop 50 of the 51 before the end), and the viewer is there.
  EXPECT_EQ(viewer.seen_text[0].substr(43 * 80, 80), std::string(50 * 79 / 51, '=') + "!--");
  // Before it, the replay opens as usual.
  const SeekingViewer before = watched(path, {Event::key_down(Key::q)}, 30);
  EXPECT_EQ(status_of(before.seen_text[0]), (std::pair<std::string, std::string>{"Replay: paused", "turn 30"}));
}

TEST(ReplaySeek, TheSnapshotsOfARealGameStayUnderTheirCapAndSeekingNeedsNone) {
  ScratchDirectory scratch;
  play_run(Key::n, repeated(Key::period, 60), 2, 2);
  const std::string path = only_recording().string();
  const ReplayIndex roomy = index_recording(path, version);
  EXPECT_EQ(roomy.stops, 62);  // turns 0 to 60, and one more for the part the new game's first save begins
  EXPECT_EQ(roomy.span, 16);
  EXPECT_EQ(roomy.snapshots, 4u);  // at stops 0, 16, 32 and 48
  const std::size_t cap = roomy.snapshot_bytes / 2;
  const ReplayIndex tight = index_recording(path, version, cap);
  EXPECT_LE(tight.snapshot_bytes, cap);
  EXPECT_GE(tight.snapshots, 1u);
  EXPECT_GT(tight.span, 16);
  // With none kept, a step back replays from the start, to the same screen.
  std::vector<Event> keys{Event::key_down(Key::period), Event::key_down(Key::period), Event::key_down(Key::left),
                          Event::key_down(Key::q)};
  const SeekingViewer kept = watched(path, keys, 40);
  ASSERT_EQ(kept.seen.size(), keys.size());
  SeekingViewer none{keys};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream err;
  ManualClock clock;
  EXPECT_EQ(show_replay(none, *console, path, version, err, clock.reading(), 40, 0), 0) << err.str();
  EXPECT_TRUE(none.seen == kept.seen);
  EXPECT_TRUE(none.seen[3] == none.seen[1]);
}

TEST(Seeds, AChosenSeedKeepsItsFloorsThroughSavesAndWhateverWasDoneBefore) {
  ScratchDirectory scratch;  // a character that dies here and is left deletes the save where it runs
  for (const std::uint64_t seed : {0ULL, 42ULL, 0xffffffffffffffffULL}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The third floor reached by going straight down...
    const std::shared_ptr<Engine> straight = new_game(GameSeed{seed, true});
    straight->game_world->generate_floor();
    straight->game_world->generate_floor();

    // ...and after wandering on the first floor, a save and a load, and more of the same.
    const std::shared_ptr<Engine> wandered = new_game(GameSeed{seed, true});
    HandlerPtr handler = std::make_shared<MainGameEventHandler>(wandered);
    try {
      for (const Event& key : wandering_keys(seed, 200))
        handler = handler->handle_events(handler->with_command(key, key_bindings()));
    } catch (const ExitRequest&) {
      // The character died and the game-over screen was left: the floor is what it was.
    }
    const std::shared_ptr<Engine> loaded = SaveCodec::decode(SaveCodec::encode(*wandered), GameSeed{seed + 1});
    EXPECT_EQ(loaded->seed.value, seed);
    EXPECT_TRUE(loaded->seed.fixed);
    loaded->game_world->generate_floor();
    loaded->game_world->generate_floor();

    // The floors are the same: tiles, stairs and what stands on them (the player's own state,
    // the log and the turn differ, so the floors are compared, not the whole games).
    const auto floor_of = [](const Engine& engine) {
      std::string text;
      const GameMap& map = *engine.game_map;
      for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) text += map.tiles(x, y).walkable ? '.' : '#';
      // The player, dead or alive, by where it stands.
      for (const auto& entity : map.entities)
        text += (entity.get() == engine.player ? std::string{"player"} : entity->name) + "@" +
                std::to_string(entity->x) + "," + std::to_string(entity->y) + ";";
      return text;
    };
    EXPECT_EQ(floor_of(*loaded), floor_of(*straight));
    EXPECT_EQ(loaded->game_map->downstairs_location, straight->game_map->downstairs_location);
  }
}

}  // namespace
