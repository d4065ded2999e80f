#pragma once
// The whole-game snapshots a replay keeps as it passes, so that it can go back to any point by
// replaying forward from the nearest one before it. They are kept one a span of stops (a stop is
// a point the viewer can rest at: each turn, and each part's start), and their total is capped:
// when it grows past the cap the spans double and the later snapshot of each merged pair goes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "random.hpp"
#include "recording.hpp"

struct ReplaySnapshot {
  std::int64_t stop = 0;  // where it was taken
  std::int64_t part = 0;  // the part of the recording then being played
  std::string payload;    // the game, as its save holds it
  GameSeed seed;          // the game's seed, which a save of an unchosen seed does not hold
  // What the recording's last save held, for a later part that continues it.
  std::shared_ptr<const std::string> last_saved;
  std::optional<std::string> story;  // the story of a game that ended in an earlier part
  std::string player;                // the player's name in the part then being played
  recording::Reader::Position at;    // where the recording goes on
  // What it costs, counting a save it shares with others as its own: an upper bound.
  std::size_t bytes() const;
};

class ReplaySnapshots {
 public:
  // A snapshot every this many stops at first: a step back replays at most as many.
  static constexpr std::int64_t default_span = 16;

  explicit ReplaySnapshots(std::size_t cap_bytes, std::int64_t span = default_span);

  // Whether a snapshot taken at `stop` would be kept: its span holds none yet. Stops are given
  // in increasing order.
  bool wants(std::int64_t stop) const;
  void keep(ReplaySnapshot snapshot);
  // The last snapshot taken at or before `stop`, or nothing (the replay starts from the start).
  const ReplaySnapshot* at_or_before(std::int64_t stop) const;

  std::size_t bytes() const { return bytes_; }
  std::size_t count() const { return kept_.size(); }
  std::int64_t span() const { return span_; }

 private:
  void thin();

  std::size_t cap_;
  std::int64_t span_;
  std::size_t bytes_ = 0;
  std::vector<ReplaySnapshot> kept_;  // by stop
};
