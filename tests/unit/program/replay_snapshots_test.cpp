// The snapshots a replay keeps: one a span of stops, the nearest before a stop found, and their
// total held under the cap by thinning.
#include "replay_snapshots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ReplaySnapshot snapshot_at(std::int64_t stop, std::size_t payload_bytes = 100) {
  ReplaySnapshot snapshot;
  snapshot.stop = stop;
  snapshot.payload = std::string(payload_bytes, 'x');
  return snapshot;
}

std::vector<std::int64_t> stops_kept(const ReplaySnapshots& snapshots, std::int64_t last) {
  std::vector<std::int64_t> kept;
  for (std::int64_t stop = 0; stop <= last; ++stop)
    if (const ReplaySnapshot* found = snapshots.at_or_before(stop);
        found && (kept.empty() || kept.back() != found->stop))
      kept.push_back(found->stop);
  return kept;
}

TEST(ReplaySnapshots, KeepsTheFirstOfEachSpanAndFindsTheNearestBefore) {
  ReplaySnapshots snapshots{1 << 20, 10};
  // Stops where a snapshot can be taken (the game's own screen): some spans miss their first stop.
  for (const std::int64_t stop : {0, 3, 12, 15, 19, 27, 41}) {
    const bool wanted = snapshots.wants(stop);
    snapshots.keep(snapshot_at(stop));
    EXPECT_EQ(wanted, stop != 3 && stop != 15 && stop != 19) << stop;
  }
  EXPECT_EQ(stops_kept(snapshots, 50), (std::vector<std::int64_t>{0, 12, 27, 41}));
  struct Case {
    std::int64_t stop;
    std::int64_t found;
  };
  for (const Case c : {Case{0, 0}, {11, 0}, {12, 12}, {26, 12}, {40, 27}, {1000, 41}}) {
    ASSERT_NE(snapshots.at_or_before(c.stop), nullptr) << c.stop;
    EXPECT_EQ(snapshots.at_or_before(c.stop)->stop, c.found) << c.stop;
  }
  ReplaySnapshots later{1 << 20, 10};
  later.keep(snapshot_at(5));
  EXPECT_EQ(later.at_or_before(4), nullptr);  // before the first: from the start
}

TEST(ReplaySnapshots, ThinsToTheCapWhateverTheLengthOfTheGame) {
  const std::size_t each = snapshot_at(0).bytes();
  ReplaySnapshots snapshots{10 * each, 1};
  std::size_t most = 0;
  for (std::int64_t stop = 0; stop < 100'000; ++stop) {
    snapshots.keep(snapshot_at(stop));
    most = std::max(most, snapshots.bytes());
  }
  EXPECT_LE(most, 10 * each);
  // Spans doubled until ten fit, and the snapshots left are one at the start of each span.
  EXPECT_EQ(snapshots.span(), 16384);
  EXPECT_EQ(snapshots.count(), 7u);
  const std::vector<std::int64_t> kept = stops_kept(snapshots, 100'000);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], static_cast<std::int64_t>(i) * 16384);
}

TEST(ReplaySnapshots, OneSnapshotOverTheCapIsNotKept) {
  ReplaySnapshots snapshots{1000, 4};
  snapshots.keep(snapshot_at(0, 5000));
  EXPECT_EQ(snapshots.count(), 0u);
  EXPECT_EQ(snapshots.bytes(), 0u);
  EXPECT_EQ(snapshots.at_or_before(10), nullptr);
}

}  // namespace
