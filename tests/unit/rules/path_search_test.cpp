#include "path_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Tile = std::pair<int, int>;
using Path = std::vector<Tile>;

constexpr long kUnreachable = -1;

bool inside(const CostGrid& cost, Tile t) {
  return t.first >= 0 && t.second >= 0 && t.first < cost.width() && t.second < cost.height();
}

long step_cost(const CostGrid& cost, Tile from, Tile to) {
  const bool diagonal = from.first != to.first && from.second != to.second;
  return (diagonal ? 3 : 2) * static_cast<long>(cost(to.first, to.second));
}

// Plain Dijkstra over the same movement rules, kept as simple as possible so it can be trusted.
long reference_least_cost(const CostGrid& cost, Tile start, Tile goal) {
  const int width = cost.width();
  std::vector<long> dist(cost.size(), std::numeric_limits<long>::max());
  using Item = std::pair<long, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  dist[start.second * width + start.first] = 0;
  queue.push({0, start.second * width + start.first});
  while (!queue.empty()) {
    const auto [d, index] = queue.top();
    queue.pop();
    if (d != dist[index]) continue;
    const Tile here{index % width, index / width};
    if (here == goal) return d;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const Tile next{here.first + dx, here.second + dy};
        if ((dx == 0 && dy == 0) || !inside(cost, next) || cost(next.first, next.second) <= 0) continue;
        const long nd = d + step_cost(cost, here, next);
        const int next_index = next.second * width + next.first;
        if (nd < dist[next_index]) {
          dist[next_index] = nd;
          queue.push({nd, next_index});
        }
      }
    }
  }
  return kUnreachable;
}

// Checks the path obeys the movement rules and returns what it costs.
long checked_cost(const CostGrid& cost, Tile start, Tile goal, const Path& path) {
  long total = 0;
  Tile previous = start;
  for (const Tile& step : path) {
    EXPECT_TRUE(inside(cost, step)) << "step (" << step.first << "," << step.second << ") is off the map";
    if (!inside(cost, step)) return total;
    EXPECT_LE(std::abs(step.first - previous.first), 1) << "step does not touch the previous tile";
    EXPECT_LE(std::abs(step.second - previous.second), 1) << "step does not touch the previous tile";
    EXPECT_NE(step, previous) << "path stands still";
    EXPECT_GT(cost(step.first, step.second), 0) << "path enters an impassable tile";
    total += step_cost(cost, previous, step);
    previous = step;
  }
  if (!path.empty()) {
    EXPECT_EQ(path.back(), goal);
  }
  return total;
}

// Text maps: '#' wall, '.' floor, 'M' a tile costing 11 (a monster), 'S' the start,
// 'G' a goal costing 1, 'P' a goal costing 11 (the player, as in play).
struct DrawnMap {
  CostGrid cost;
  Tile start;
  Tile goal;
};

DrawnMap draw(const std::vector<std::string>& rows) {
  DrawnMap map{CostGrid(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 0), {-1, -1}, {-1, -1}};
  for (int y = 0; y < map.cost.height(); ++y) {
    for (int x = 0; x < map.cost.width(); ++x) {
      const char c = rows[y][x];
      map.cost(x, y) = c == '#' ? 0 : (c == 'M' || c == 'P') ? 11 : 1;
      if (c == 'S') map.start = {x, y};
      if (c == 'G' || c == 'P') map.goal = {x, y};
    }
  }
  return map;
}

bool passes_through(const Path& path, Tile tile) { return std::find(path.begin(), path.end(), tile) != path.end(); }

// libtcod's A* stops when the goal is first discovered, which here is by the diagonal step from
// the start (cost 3 * 11 = 33 + 3). The least-cost path takes one step more so as to enter the
// costly goal cardinally: 3 + 2 + 22 = 27.
TEST(FindPath, EntersACostlyGoalCardinallyWhenThatIsCheaper) {
  const DrawnMap map = draw({
      "S...",
      "....",
      "..P.",
      "....",
  });
  const Path path = find_path(map.cost, map.start, map.goal);
  EXPECT_EQ(checked_cost(map.cost, map.start, map.goal, path), 27);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_TRUE(path[1].first == map.goal.first || path[1].second == map.goal.second) << "last step should be cardinal";
}

// A monster 'M' blocks the straight corridor; the detour down the U costs 12 + 4 * (depth - 1)
// against 28 straight through, so a shallow U is walked around and a deep one is not.
TEST(FindPath, WeighsACostlyTileAgainstTheDetourAroundIt) {
  struct Case {
    int depth;
    long expected_cost;
    bool through_monster;
  };
  for (const Case& c : {Case{3, 20, false}, Case{4, 24, false}, Case{6, 28, true}, Case{8, 28, true}}) {
    SCOPED_TRACE("U depth " + std::to_string(c.depth));
    std::vector<std::string> rows{"S.M.G"};
    rows.insert(rows.end(), c.depth, "#.#.#");
    rows.push_back("#...#");
    const DrawnMap map = draw(rows);
    const Path path = find_path(map.cost, map.start, map.goal);
    EXPECT_EQ(checked_cost(map.cost, map.start, map.goal, path), c.expected_cost);
    EXPECT_EQ(passes_through(path, {2, 0}), c.through_monster);
  }
}

// A diagonal step only looks at the tile it enters, so it may squeeze between two walls.
TEST(FindPath, CutsCornersDiagonallyBetweenWalls) {
  const DrawnMap map = draw({
      "S#..",
      "#.#.",
      "..#G",
  });
  const Path path = find_path(map.cost, map.start, map.goal);
  EXPECT_EQ(path, (Path{{1, 1}, {2, 0}, {3, 1}, {3, 2}}));
  EXPECT_EQ(checked_cost(map.cost, map.start, map.goal, path), 3 + 3 + 3 + 2);
}

TEST(FindPath, IgnoresTheCostOfTheStartTile) {
  DrawnMap map = draw({"S..G"});
  map.cost(0, 0) = 0;  // e.g. a monster standing in a doorway that is being closed
  EXPECT_EQ(find_path(map.cost, map.start, map.goal), (Path{{1, 0}, {2, 0}, {3, 0}}));
}

TEST(FindPath, GivesAnEmptyPathWhenThereIsNoWayOrNoNeedToMove) {
  const DrawnMap open = draw({
      "S..",
      "...",
      "..G",
  });
  const DrawnMap walled_in = draw({
      "S.#..",
      "..#G.",
      "..#..",
  });
  struct Case {
    const char* name;
    const DrawnMap& map;
    Tile start;
    Tile goal;
  };
  const std::vector<Case> cases{
      {"start is goal", open, {1, 1}, {1, 1}},
      {"goal behind a wall", walled_in, walled_in.start, walled_in.goal},
      {"goal is a wall", walled_in, walled_in.start, {2, 1}},
      {"goal off the map", open, open.start, {3, 0}},
      {"goal at negative coordinates", open, open.start, {-1, 0}},
      {"start off the map", open, {0, 3}, open.goal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(find_path(c.map.cost, c.start, c.goal).empty());
  }
}

TEST(FindPath, TreatsNegativeCostsAsImpassable) {
  DrawnMap map = draw({"S.G"});
  map.cost(1, 0) = -5;
  EXPECT_TRUE(find_path(map.cost, map.start, map.goal).empty());
  map.cost(2, 0) = -1;
  map.cost(1, 0) = 1;
  EXPECT_TRUE(find_path(map.cost, map.start, map.goal).empty());
}

struct RandomMapKind {
  int width;
  int height;
  double wall_density;
  double heavy_density;    // share of floor tiles costing 11
  bool any_positive_cost;  // floor costs drawn from the whole 1..127 range instead
};

CostGrid random_map(std::mt19937& rng, const RandomMapKind& kind) {
  CostGrid cost(kind.width, kind.height, 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> any_cost(1, 127);
  for (std::int8_t& cell : cost) {
    if (unit(rng) < kind.wall_density) {
      cell = 0;
    } else if (kind.any_positive_cost) {
      cell = static_cast<std::int8_t>(any_cost(rng));
    } else if (unit(rng) < kind.heavy_density) {
      cell = 11;
    }
  }
  return cost;
}

// Compares against the reference on many random maps, interleaving grid sizes so the search's
// reused scratch state is exercised across different maps.
TEST(FindPath, MatchesReferenceLeastCostOnRandomMaps) {
  const std::vector<RandomMapKind> kinds{
      {80, 43, 0.0, 0.05, false},  {80, 43, 0.2, 0.10, false}, {80, 43, 0.35, 0.05, false},
      {80, 43, 0.45, 0.20, false}, {80, 43, 0.6, 0.05, false}, {80, 43, 0.25, 0.0, true},
      {7, 5, 0.3, 0.2, false},     {1, 12, 0.1, 0.3, false},   {2, 2, 0.0, 0.5, true},
  };
  std::mt19937 rng(1234);
  int reached = 0;
  int unreached = 0;
  for (int round = 0; round < 12; ++round) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const CostGrid cost = random_map(rng, kinds[k]);
      std::uniform_int_distribution<int> any_x(0, cost.width() - 1);
      std::uniform_int_distribution<int> any_y(0, cost.height() - 1);
      for (int query = 0; query < 20; ++query) {
        const Tile start{any_x(rng), any_y(rng)};
        const Tile goal{any_x(rng), any_y(rng)};
        SCOPED_TRACE("round " + std::to_string(round) + " kind " + std::to_string(k) + " query " +
                     std::to_string(query));
        const Path path = find_path(cost, start, goal);
        const long least = start == goal ? kUnreachable : reference_least_cost(cost, start, goal);
        if (least == kUnreachable) {
          EXPECT_TRUE(path.empty());
          ++unreached;
          continue;
        }
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(checked_cost(cost, start, goal, path), least);
        EXPECT_EQ(find_path(cost, start, goal), path) << "same query gave a different path";
        ++reached;
      }
    }
  }
  // Both outcomes must have been exercised for the comparison above to mean anything.
  EXPECT_GT(reached, 500);
  EXPECT_GT(unreached, 100);
}

}  // namespace
