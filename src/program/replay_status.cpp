#include "replay_status.hpp"

namespace {
// Inputs a second: whole from one up, 0.5 for the slowest pace.
std::string pace_text(std::chrono::milliseconds interval) {
  const auto ms = interval.count() > 0 ? interval.count() : 1;
  if (ms <= 1000) return std::to_string(1000 / ms);
  const auto tenths = 10'000 / ms;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string fitted(std::string text) {
  if (text.size() > static_cast<std::size_t>(replay_status_columns)) text.resize(replay_status_columns);
  return text;
}
}  // namespace

std::pair<std::string, std::string> replay_status_lines(const ReplayState& state) {
  if (state.typing) return {"Replay: go to turn", fitted("turn " + *state.typing + "_")};
  const std::string turn = "turn " + std::to_string(state.turn);
  if (!state.held.empty()) {
    // The hint goes where a long game's turn needs its room: any key leaves all the same.
    const std::string hinted = turn + ", any key";
    return {fitted("Replay: " + state.held),
            fitted(hinted.size() <= static_cast<std::size_t>(replay_status_columns) ? hinted : turn)};
  }
  return {fitted(state.paused ? "Replay: paused" : "Replay: " + pace_text(state.interval) + "/s"), fitted(turn)};
}
