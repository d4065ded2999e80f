#pragma once
// Where things happen along a replay, learnt by playing it through once: its stops (the points
// the viewer rests at: each turn of each part), the turn of each, where each floor begins, where
// the player levels up and dies, and where it stops matching its recording. The viewer seeks
// by it and draws it as the bar at the bottom of the screen.
#include <libtcod/console.h>

#include <cstdint>
#include <optional>
#include <vector>

class ReplayTimeline {
 public:
  enum class Mark { floor, level_up, death, differs };

  // The next stop, at `turn`; returns its number (from 0).
  std::int64_t add_stop(std::int64_t turn);
  void mark(Mark mark, std::int64_t stop);
  // The recording stops matching it at its last stop.
  void mark_differs() { mark(Mark::differs, stops_ - 1); }

  // The stops there are; stops() itself is the end, after the last input.
  std::int64_t stops() const { return stops_; }
  // The first stop at `turn` or later, or the end when the game never reaches it.
  std::int64_t stop_at_turn(std::int64_t turn) const;
  // The first stop of the floor after the one `stop` is on, or nothing on the last floor.
  std::optional<std::int64_t> next_floor(std::int64_t stop) const;
  // The first stop of the floor before the one `stop` is on (of the first floor, on it).
  std::int64_t previous_floor(std::int64_t stop) const;
  // The stops where `mark` is, in order.
  std::vector<std::int64_t> marks(Mark mark) const;

  // The cell of a bar `width` cells wide that stands for `stop` (0 to stops()).
  int cell_of(std::int64_t stop, int width) const;

 private:
  // Stops whose turns follow one another, from `stop` at `turn`: a recording's stops are a few
  // such runs (one a part), whatever its length.
  struct Run {
    std::int64_t stop;
    std::int64_t turn;
  };
  std::vector<Run> runs_;
  std::int64_t stops_ = 0;
  std::int64_t last_turn_ = 0;
  std::vector<std::pair<Mark, std::int64_t>> marks_;
};

// The bar across `row` of `console`: the replay from its start to its end, played ('=') up to the
// `current` stop (highlighted) and to come ('-') after it, with the marks: '>' where a floor
// begins, '+' a level up, '%' the death, '!' where the recording stops matching.
void draw_replay_bar(TCOD_Console& console, int row, const ReplayTimeline& timeline, std::int64_t current);
