#pragma once
// The two lines a replay shows in the bottom-right corner: what it is doing (its pace, paused,
// ended, or a turn being typed to go to) and the turn shown. They stand beside the message log,
// in the columns no screen writes, so each is cut to fit them whatever the pace or the turn.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The corner's width: from the column after the message log to the console's edge.
inline constexpr int replay_status_columns = 19;

struct ReplayState {
  bool paused = false;
  std::chrono::milliseconds interval{125};  // between two inputs
  std::string held;                         // "ended" or "differs" while the last screen is held
  std::int64_t turn = 0;
  std::optional<std::string> typing;  // the turn typed after the go-to key
};

// "Replay: 8/s" and "turn 12": each at most replay_status_columns wide. The pace is inputs a
// second, to one decimal below one.
std::pair<std::string, std::string> replay_status_lines(const ReplayState& state);
