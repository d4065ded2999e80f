/*
 * Plans walks with one Dijkstra search over the cells the player knows, which explore and travel
 * share and steer only by the goal test they pass in. The ground is first reduced to a grid of
 * open cells, then the search spreads from the player and records for each cell the one it was
 * reached from. A cell is handled as the number y * width + x, and the cost and predecessor grids
 * are addressed only by it.
 */
#include "explore_planner.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <queue>
#include <tuple>

namespace {
// Straight steps first, so that of two equally cheap routes the straighter is found first.
constexpr std::array<std::pair<int, int>, 8> steps{{
    {0, -1},
    {1, 0},
    {0, 1},
    {-1, 0},
    {1, -1},
    {1, 1},
    {-1, 1},
    {-1, -1},
}};
constexpr int straight_cost = 2;
constexpr int diagonal_cost = 3;

// Known walkable ground that no creature in view blocks.
Grid<bool> passable(const PlayerKnowledge& known) {
  Grid<bool> open(known.width, known.height, false);
  for (int y = 0; y < known.height; ++y)
    for (int x = 0; x < known.width; ++x) open(x, y) = known.known_walkable(x, y);
  // Must follow the fill above, which would otherwise reopen these cells.
  for (const SeenEntity& seen : known.in_view)
    if (seen.blocks_movement && known.in_bounds(seen.x, seen.y)) open(seen.x, seen.y) = false;
  return open;
}

// Follows the predecessors from goal to start, then reverses them. With width 10, index 23 becomes
// {3, 2}.
std::vector<Cell> route_back(const Grid<int>& came_from, int width, int goal_index, int start_index) {
  std::vector<Cell> route;
  for (int at = goal_index; at != start_index; at = came_from.data()[at]) route.push_back({at % width, at / width});
  return {route.rbegin(), route.rend()};
}
}  // namespace

std::vector<Cell> route_to_nearest(const PlayerKnowledge& known, const std::function<bool(Cell)>& is_goal) {
  const auto [px, py] = known.player;
  if (!known.in_bounds(px, py)) return {};
  const Grid<bool> open = passable(known);
  const int width = known.width;
  Grid<int> cost(width, known.height, std::numeric_limits<int>::max());
  Grid<int> came_from(width, known.height, -1);
  // (cost, cell index): the cheapest first, and of equal costs the lowest index, so the search
  // order is a function of the knowledge alone.
  using Entry = std::pair<int, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> frontier;
  const int start = py * width + px;
  cost.data()[start] = 0;
  frontier.push({0, start});
  while (!frontier.empty()) {
    const auto [so_far, at] = frontier.top();
    frontier.pop();
    if (so_far != cost.data()[at]) continue;  // a cheaper way here was already taken
    const int x = at % width;
    const int y = at / width;
    // Tested on leaving the queue, not on entering: a goal queued at cost 5 may still be beaten by
    // one at 4.
    if (at != start && is_goal({x, y})) return route_back(came_from, width, at, start);
    for (const auto& [dx, dy] : steps) {
      const int nx = x + dx;
      const int ny = y + dy;
      if (!known.in_bounds(nx, ny) || !open(nx, ny)) continue;
      const int next = so_far + (dx != 0 && dy != 0 ? diagonal_cost : straight_cost);
      const int index = ny * width + nx;
      // On a tie the first predecessor found stays, and the start's 0 is never replaced, so
      // route_back always ends there.
      if (next >= cost.data()[index]) continue;
      cost.data()[index] = next;
      came_from.data()[index] = at;
      frontier.push({next, index});
    }
  }
  return {};
}

bool borders_unexplored(const PlayerKnowledge& known, Cell cell) {
  const auto [x, y] = cell;
  if (!known.known_walkable(x, y)) return false;
  // Neighbours off the map do not count, or known ground along its edge would stay worth exploring
  // forever.
  for (const auto& [dx, dy] : steps)
    if (known.in_bounds(x + dx, y + dy) && !known.explored(x + dx, y + dy)) return true;
  return false;
}

std::vector<Cell> explore_route(const PlayerKnowledge& known) {
  return route_to_nearest(known, [&known](Cell cell) { return borders_unexplored(known, cell); });
}

// Gives an empty route when `goal` is the player's own cell, as the search never accepts its
// start.
std::vector<Cell> travel_route(const PlayerKnowledge& known, Cell goal) {
  return route_to_nearest(known, [goal](Cell cell) { return cell == goal; });
}
