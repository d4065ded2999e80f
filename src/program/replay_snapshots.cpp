/*
 * Keeps game snapshots ordered by stop and under a byte cap, so that a replay can resume from a
 * nearby one. keep takes a snapshot only when its span is new, then thins until the total fits;
 * at_or_before relies on the increasing order for its binary search.
 */
#include "replay_snapshots.hpp"

#include <algorithm>
#include <limits>
#include <utility>

std::size_t ReplaySnapshot::bytes() const {
  return sizeof(*this) + payload.size() + (last_saved ? last_saved->size() : 0) + (story ? story->size() : 0);
}

ReplaySnapshots::ReplaySnapshots(std::size_t cap_bytes, std::int64_t span)
    : cap_{cap_bytes}, span_{std::max<std::int64_t>(span, 1)} {}

bool ReplaySnapshots::wants(std::int64_t stop) const {
  return kept_.empty() || kept_.back().stop / span_ < stop / span_;
}

void ReplaySnapshots::keep(ReplaySnapshot snapshot) {
  if (!wants(snapshot.stop)) return;
  bytes_ += snapshot.bytes();
  kept_.push_back(std::move(snapshot));
  while (bytes_ > cap_) thin();
}

void ReplaySnapshots::thin() {
  // A single snapshot over the cap is dropped too: the replay then goes from the start.
  if (kept_.size() <= 1 || span_ > std::numeric_limits<std::int64_t>::max() / 2) {
    // Doubling would free nothing here, or overflow; the zero total is what ends the loop in keep.
    kept_.clear();
    bytes_ = 0;
    return;
  }
  span_ *= 2;
  std::vector<ReplaySnapshot> thinned;
  bytes_ = 0;
  for (ReplaySnapshot& snapshot : kept_) {
    // The earlier snapshot of a merged pair stays: at span 32, stops 0, 16, 32 and 48 reduce to 0
    // and 32.
    if (!thinned.empty() && thinned.back().stop / span_ == snapshot.stop / span_) continue;
    bytes_ += snapshot.bytes();
    thinned.push_back(std::move(snapshot));
  }
  kept_ = std::move(thinned);
}

const ReplaySnapshot* ReplaySnapshots::at_or_before(std::int64_t stop) const {
  const auto after = std::upper_bound(kept_.begin(), kept_.end(), stop,
                                      [](std::int64_t s, const ReplaySnapshot& k) { return s < k.stop; });
  return after == kept_.begin() ? nullptr : &*std::prev(after);
}
