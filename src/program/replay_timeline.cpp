/*
 * Records a replay's stops as runs of consecutive turns, with marks beside them, and turns both
 * into seek targets and a drawn bar. Stops are numbered from 0 in the order they are added, and
 * the lookups answer from what has been recorded so far. cell_of scales a stop to the bar's width,
 * and draw_replay_bar places the cursor and the marks with it alike.
 */
#include "replay_timeline.hpp"

#include <algorithm>
#include <iterator>

std::int64_t ReplayTimeline::add_stop(std::int64_t turn) {
  // A run ends when the turn is not one more than the last: turns 1 to 5 and then 5 to 7 give one
  // run from stop 0 at turn 1 and another from stop 5 at turn 5.
  if (runs_.empty() || turn != last_turn_ + 1) runs_.push_back({stops_, turn});
  last_turn_ = turn;
  return stops_++;
}

void ReplayTimeline::mark(Mark mark, std::int64_t stop) {
  // mark_differs passes -1 when there is no stop yet.
  if (stop < 0) return;
  const std::pair<Mark, std::int64_t> entry{mark, stop};
  if (std::find(marks_.begin(), marks_.end(), entry) == marks_.end()) marks_.push_back(entry);
}

std::int64_t ReplayTimeline::stop_at_turn(std::int64_t turn) const {
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const std::int64_t end = i + 1 < runs_.size() ? runs_[i + 1].stop : stops_;
    const std::int64_t last_turn = runs_[i].turn + (end - runs_[i].stop) - 1;
    // With runs from stop 0 at turn 1 and stop 5 at turn 5, and 8 stops, turn 6 is past the first
    // run's last turn (1 + 5 - 1 = 5), so the second gives 5 + (6 - 5) = 6. A turn skipped between
    // runs gives the later run's first stop.
    if (turn <= last_turn) return runs_[i].stop + std::max<std::int64_t>(turn - runs_[i].turn, 0);
  }
  return stops_;
}

std::vector<std::int64_t> ReplayTimeline::marks(Mark mark) const {
  std::vector<std::int64_t> stops;
  for (const auto& [kind, stop] : marks_)
    if (kind == mark) stops.push_back(stop);
  std::sort(stops.begin(), stops.end());
  return stops;
}

std::optional<std::int64_t> ReplayTimeline::next_floor(std::int64_t stop) const {
  for (const std::int64_t start : marks(Mark::floor))
    if (start > stop) return start;
  return std::nullopt;
}

std::int64_t ReplayTimeline::previous_floor(std::int64_t stop) const {
  const std::vector<std::int64_t> starts = marks(Mark::floor);
  // The floor `stop` is on begins at the last start at or before it; the one before that is wanted.
  const auto after = std::upper_bound(starts.begin(), starts.end(), stop);
  const auto on = after == starts.begin() ? after : std::prev(after);
  // With starts 0, 40 and 90, stop 100 gives 40 and stop 10 stays at 0. With no starts the answer
  // is 0.
  if (on == starts.begin()) return on == starts.end() ? 0 : *on;
  return *std::prev(on);
}

int ReplayTimeline::cell_of(std::int64_t stop, int width) const {
  if (stops_ <= 0 || width <= 1) return 0;
  const std::int64_t at = std::clamp<std::int64_t>(stop, 0, stops_);
  // Rounds down, so only the end itself reaches the last cell: of 200 stops at width 80, stop 100
  // falls in cell 39.
  return static_cast<int>(at * (width - 1) / stops_);
}

void draw_replay_bar(TCOD_Console& console, int row, const ReplayTimeline& timeline, std::int64_t current) {
  if (row < 0 || row >= console.h) return;
  static constexpr TCOD_ColorRGB played_fg{160, 160, 224};
  static constexpr TCOD_ColorRGB played_bg{0, 0, 96};
  static constexpr TCOD_ColorRGB coming_fg{128, 128, 128};
  static constexpr TCOD_ColorRGB coming_bg{0, 0, 0};
  static constexpr TCOD_ColorRGB cursor_fg{0, 0, 0};
  static constexpr TCOD_ColorRGB cursor_bg{255, 255, 255};
  const int width = console.w;
  const int cursor = timeline.cell_of(current, width);
  for (int x = 0; x < width; ++x) {
    const bool played = x < cursor;
    TCOD_ConsoleTile& tile = console.at(x, row);
    tile.ch = x == cursor ? '|' : played ? '=' : '-';
    const TCOD_ColorRGB fg = x == cursor ? cursor_fg : played ? played_fg : coming_fg;
    tile.fg = {fg.r, fg.g, fg.b, 255};
    const TCOD_ColorRGB bg = x == cursor ? cursor_bg : played ? played_bg : coming_bg;
    tile.bg = {bg.r, bg.g, bg.b, 255};
  }
  // Drawn from the least to the most telling, so that the death shows over a floor in its cell.
  struct Shown {
    ReplayTimeline::Mark mark;
    int glyph;
    TCOD_ColorRGB colour;
  };
  for (const Shown& shown :
       {Shown{ReplayTimeline::Mark::level_up, '+', {64, 224, 64}},
        Shown{ReplayTimeline::Mark::floor, '>', {255, 224, 64}}, Shown{ReplayTimeline::Mark::death, '%', {255, 64, 64}},
        Shown{ReplayTimeline::Mark::differs, '!', {255, 64, 255}}}) {
    for (const std::int64_t stop : timeline.marks(shown.mark)) {
      if (shown.mark == ReplayTimeline::Mark::floor && stop == 0) continue;  // the first floor begins with the game
      TCOD_ConsoleTile& tile = console.at(timeline.cell_of(stop, width), row);
      tile.ch = shown.glyph;
      // Only the cursor's background has a red of 255; a mark there changes the glyph but stays
      // black on white.
      if (tile.bg.r != cursor_bg.r) tile.fg = {shown.colour.r, shown.colour.g, shown.colour.b, 255};
    }
  }
}
