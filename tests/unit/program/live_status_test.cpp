// The status of the game a run plays: its fields from the game, the recording's path absolute,
// `since` kept across floors, removed when the game ends or the run does; a folder that takes no
// file costs one note.
#include "live_status.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "game_recorder.hpp"
#include "main_game_screen.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "scenario.hpp"
#include "scratch_directory.hpp"
#include "server_status.hpp"
#include "setup_game.hpp"
#include "text_lines.hpp"

namespace {
namespace fs = std::filesystem;
using scenario::Scenario;

std::optional<LiveGame> only_game(const fs::path& dir) {
  const std::vector<LiveGame> games = live_games(dir);
  if (games.size() != 1) return std::nullopt;
  return games[0];
}

TEST(LiveStatus, ShowsTheGameFromItsStartAcrossFloorsUntilItEnds) {
  ScratchDirectory scratch;
  fs::create_directory("server");
  Scenario s{{"#####", "#@..#", "#####"}, {.seed = 3}};
  s.engine->turn = 40;
  std::ostringstream notes;
  std::int64_t now = 1'799'000'000;  // 2027-01-03T18:13:20Z
  LiveStatus status{"server", "alice", notes, [&] { return now; }};
  status.playing(*s.engine, "recordings/velkaran-x.rec");
  std::optional<LiveGame> shown = only_game("server");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->name, "alice");
  EXPECT_EQ(shown->floor, s.engine->game_world->current_floor);
  EXPECT_EQ(shown->level, 1);
  EXPECT_EQ(shown->turns, 40);
  EXPECT_EQ(shown->since, "2027-01-03T18:13:20Z");
  EXPECT_EQ(shown->recording, fs::current_path() / "recordings/velkaran-x.rec");

  // Deeper, later: the floor and turns move on, `since` is when the game began to be played.
  now += 600;
  s.engine->game_world->current_floor += 1;
  s.engine->turn = 90;
  status.playing(*s.engine, "recordings/velkaran-x.rec");
  shown = only_game("server");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->floor, s.engine->game_world->current_floor);
  EXPECT_EQ(shown->turns, 90);
  EXPECT_EQ(shown->since, "2027-01-03T18:13:20Z");

  status.ended();
  EXPECT_TRUE(fs::is_empty("server"));
  // The next game of the run has a `since` of its own.
  status.playing(*s.engine, "");
  shown = only_game("server");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->since, "2027-01-03T18:23:20Z");
  EXPECT_EQ(shown->recording, fs::path{});
  EXPECT_EQ(notes.str(), "");
}

TEST(LiveStatus, GoesWithTheRunAndAFolderThatTakesNoneIsOneNote) {
  ScratchDirectory scratch;
  fs::create_directory("server");
  Scenario s{{"#####", "#@..#", "#####"}, {.seed = 3}};
  std::ostringstream notes;
  {
    LiveStatus status{"server", "bob", notes};
    status.playing(*s.engine, "");
    EXPECT_TRUE(fs::exists("server/bob.status"));
  }
  EXPECT_FALSE(fs::exists("server/bob.status")) << "the run's end removes it, however it ends";
  {
    LiveStatus status{"no-such-folder", "bob", notes};
    for (int i = 0; i < 3; ++i) status.playing(*s.engine, "");
  }
  EXPECT_EQ(lines_of(notes.str()).size(), 1u) << notes.str();
  EXPECT_NE(notes.str().find("status"), std::string::npos) << notes.str();
}

// The recorder keeps the status: shown from the game's start, the floor followed, gone with the
// game; and each part of the recording names the player.
TEST(LiveStatus, TheRecorderShowsItsGameFromTheStartAndAtEachFloorUntilTheEnd) {
  ScratchDirectory scratch;
  fs::create_directory("server");
  const std::shared_ptr<Engine> engine = new_game(GameSeed{5, true});
  MainGameEventHandler screen{engine};
  std::ostringstream notes;
  GameRecorder recorder{{.folder = recording::folder,
                         .front_end = "test",
                         .game_version = "test-version",
                         .player = "alice",
                         .records = nullptr,
                         .clock = [] { return 1'799'000'000; },
                         .server_folder = "server"},
                        notes};
  recorder.started_new(*engine);
  std::optional<LiveGame> shown = only_game("server");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->name, "alice");
  EXPECT_EQ(shown->recording, fs::absolute(recorder.path()));
  const int first = shown->floor;
  recorder.handled(screen);
  engine->game_world->current_floor += 1;
  recorder.handled(screen);
  shown = only_game("server");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->floor, first + 1);
  const std::string recorded = recorder.path();
  recorder.finished();
  EXPECT_TRUE(fs::is_empty("server"));
  std::ifstream in{recorded};
  const std::string text{std::istreambuf_iterator<char>{in}, {}};
  EXPECT_NE(text.find("\"player\":\"alice\""), std::string::npos) << text;
  EXPECT_EQ(notes.str(), "");
}

}  // namespace
