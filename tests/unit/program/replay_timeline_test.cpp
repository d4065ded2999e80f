// A replay's timeline: turns to stops across parts, the floor jumps, and the bar that shows it.
#include "replay_timeline.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <string>

namespace {
using Mark = ReplayTimeline::Mark;

// Turns 0-9 on floor 1, 10-19 on floor 2 with a level up at 14; saved at 19 and continued there
// (a second stop at turn 19); then killed at 24 and continued from a save of turn 21 (turns go
// back), where the player dies at 26 on floor 3.
ReplayTimeline game_of_three_parts() {
  ReplayTimeline timeline;
  for (std::int64_t turn = 0; turn < 20; ++turn) timeline.add_stop(turn);
  for (std::int64_t turn = 19; turn <= 24; ++turn) timeline.add_stop(turn);
  for (std::int64_t turn = 21; turn <= 26; ++turn) timeline.add_stop(turn);
  timeline.mark(Mark::floor, 0);
  timeline.mark(Mark::floor, 10);
  timeline.mark(Mark::level_up, 14);
  timeline.mark(Mark::floor, 27);  // turn 22 of the last part
  timeline.mark(Mark::death, 31);
  return timeline;
}

TEST(ReplayTimeline, TurnsAreTheirFirstStopAndPastTheEndIsTheEnd) {
  const ReplayTimeline timeline = game_of_three_parts();
  EXPECT_EQ(timeline.stops(), 32);
  struct Case {
    std::int64_t turn;
    std::int64_t stop;
  };
  for (const Case c : {Case{0, 0}, {9, 9}, {19, 19}, {20, 21}, {24, 25}, {25, 30}, {26, 31}, {27, 32}, {1'000'000, 32}})
    EXPECT_EQ(timeline.stop_at_turn(c.turn), c.stop) << "turn " << c.turn;
}

TEST(ReplayTimeline, FloorJumpsGoToTheFirstStopOfTheNextOrPreviousFloor) {
  const ReplayTimeline timeline = game_of_three_parts();
  struct Case {
    std::int64_t from;
    std::optional<std::int64_t> next;
    std::int64_t previous;
  };
  for (const Case c :
       {Case{0, 10, 0}, {5, 10, 0}, {10, 27, 0}, {26, 27, 0}, {27, std::nullopt, 10}, {32, std::nullopt, 10}}) {
    SCOPED_TRACE(testing::Message() << "from " << c.from);
    EXPECT_EQ(timeline.next_floor(c.from), c.next);
    EXPECT_EQ(timeline.previous_floor(c.from), c.previous);
  }
  EXPECT_EQ(ReplayTimeline{}.previous_floor(3), 0);
}

std::string row_text(const TCOD_Console& console, int row) {
  std::string text;
  for (int x = 0; x < console.w; ++x) text += static_cast<char>(console.at(x, row).ch);
  return text;
}

TEST(ReplayTimeline, TheBarShowsThePlayedPartTheMarksAndWhereTheReplayIs) {
  const ReplayTimeline timeline = game_of_three_parts();  // 32 stops on 33 cells: one a stop
  const tcod::ConsolePtr console = tcod::new_console(33, 3);
  draw_replay_bar(*console, 1, timeline, 12);
  EXPECT_EQ(row_text(*console, 1), "==========>=|-+------------>---%-");
  // Where the replay is, highlighted; a mark there shows through.
  EXPECT_EQ(console->at(12, 1).bg.r, 255);
  EXPECT_EQ(console->at(11, 1).bg.r, 0);
  draw_replay_bar(*console, 1, timeline, 27);
  EXPECT_EQ(row_text(*console, 1), "==========>===+============>---%-");
  EXPECT_EQ(console->at(27, 1).bg.r, 255);
  draw_replay_bar(*console, 1, timeline, timeline.stops());
  EXPECT_EQ(row_text(*console, 1), "==========>===+============>===%|");
  // On 80 cells a mark stands at its stop's share of the width.
  EXPECT_EQ(timeline.cell_of(10, 80), 10 * 79 / 32);
  EXPECT_EQ(timeline.cell_of(32, 80), 79);
}

}  // namespace
