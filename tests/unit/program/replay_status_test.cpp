// The replay's corner: its two lines fit the columns beside the message log at every pace, for
// every turn a game can reach and whatever is typed.
#include "replay_status.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "save_limits.hpp"

namespace {
using std::chrono::milliseconds;
using Lines = std::pair<std::string, std::string>;

// The states of the corner, each with what the table gives it.
ReplayState playing(std::int64_t interval_ms, std::int64_t turn) {
  ReplayState state;
  state.interval = milliseconds{interval_ms};
  state.turn = turn;
  return state;
}
ReplayState paused(std::int64_t turn) {
  ReplayState state;
  state.paused = true;
  state.turn = turn;
  return state;
}
ReplayState held(const std::string& why, std::int64_t turn) {
  ReplayState state;
  state.held = why;
  state.turn = turn;
  return state;
}
ReplayState typing(const std::string& typed) {
  ReplayState state = paused(40);
  state.typing = typed;
  return state;
}

struct StatusCase {
  const char* what;
  ReplayState state;
  Lines shown;
};

TEST(ReplayStatus, EveryLineFitsBesideTheLog) {
  const std::int64_t last_turn = save_limits::max_turn;  // 14 digits
  const std::vector<StatusCase> cases{
      {"the first pace", playing(125, 12), {"Replay: 8/s", "turn 12"}},
      // "Replay: 500 inputs/s" once lost its last column.
      {"the fastest pace", playing(2, 7), {"Replay: 500/s", "turn 7"}},
      {"a pace of 1000/7", playing(7, 0), {"Replay: 142/s", "turn 0"}},
      // Whole inputs a second once showed the slowest pace as none.
      {"the slowest pace", playing(2000, 0), {"Replay: 0.5/s", "turn 0"}},
      {"one a second", playing(1000, 0), {"Replay: 1/s", "turn 0"}},
      {"paused at the last turn", paused(last_turn), {"Replay: paused", "turn 35184372088832"}},
      {"ended", held("ended", 3), {"Replay: ended", "turn 3, any key"}},
      {"ended at the widest turn with the hint", held("ended", 12345), {"Replay: ended", "turn 12345, any key"}},
      {"past it the turn keeps its room", held("differs", 123456), {"Replay: differs", "turn 123456"}},
      {"ended at the last turn", held("ended", last_turn), {"Replay: ended", "turn 35184372088832"}},
      {"typing", typing("9"), {"Replay: go to turn", "turn 9_"}},
      {"typing nothing yet", typing(""), {"Replay: go to turn", "turn _"}},
      {"typing the most digits", typing("123456789012"), {"Replay: go to turn", "turn 123456789012_"}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines shown = replay_status_lines(c.state);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.first.size(), static_cast<std::size_t>(replay_status_columns));
    EXPECT_LE(shown.second.size(), static_cast<std::size_t>(replay_status_columns));
  }
}

// Every pace the keys reach, from the slowest to the fastest, reads whole.
TEST(ReplayStatus, EveryPaceReadsWhole) {
  for (std::int64_t ms = 2000; ms >= 2; ms /= 2) {
    SCOPED_TRACE(ms);
    const std::string first = replay_status_lines(playing(ms, 0)).first;
    EXPECT_LE(first.size(), static_cast<std::size_t>(replay_status_columns));
    EXPECT_EQ(first.substr(first.size() - 2), "/s");
    EXPECT_NE(first, "Replay: 0/s");
  }
}

}  // namespace
