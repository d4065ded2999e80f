#include "path_search.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>

// A* over the cost grid, written here rather than taken from libtcod: libtcod's A* stops as soon
// as the goal is first discovered, which returns costlier paths whenever the goal tile costs more
// than 1 (and in play the goal is the player's tile, which always does).
//
// Heuristic: h = 2 * max(dx, dy) + 1 * min(dx, dy), i.e. min(dx, dy) diagonal steps of 3 plus
// (max - min) cardinal steps of 2: the cost of the best route over tiles all costing 1. Every
// entered tile costs at least 1, so h never overestimates (admissible). It is also consistent:
// writing h = dx + dy + max(dx, dy), a cardinal step changes dx + dy by 1 and max by at most 1, so
// h changes by at most 2 while the step costs at least 2; a diagonal step changes dx + dy by at
// most 2 and max by at most 1, so h changes by at most 3 while the step costs at least 3.
//
// Every route ends by entering the goal, whose cost c is known, so away from the goal h also adds
// the surcharge 2 * (c - 1): the least extra that last step costs over a step onto a tile costing
// 1. This keeps h admissible and consistent (the only new case is the step into the goal, where h
// drops by base + 2 * (c - 1) while the step costs base * c, and base * c - base - 2 * (c - 1) =
// (base - 2) * (c - 1) >= 0). It is the same for every other tile, so it does not change their
// order; it lets the goal be settled before the band of tiles whose estimate falls within the
// surcharge of the best cost. The goal is usually the player (c = 11), and on far routes through
// a dungeon this roughly halves the tiles expanded.
//
// With a consistent heuristic a tile's cost is final when it is first taken off the open heap, so
// each tile is expanded once, and stopping when the goal is taken off the heap gives the least cost.
//
// Search state lives in per-thread scratch arrays reused across calls; a generation stamp marks
// which entries belong to the current search, so starting a search costs nothing proportional to
// the map size beyond copying the costs. Costs are 32-bit: a path's cost is at most 3 * 127 per
// tile, so this is exact for any grid under about eleven million tiles.
namespace {

constexpr std::uint32_t cardinal_step = 2;
constexpr std::uint32_t diagonal_step = 3;

// `entry_surcharge` is what entering the goal costs beyond a step onto a tile costing 1; it is 0 at
// the goal itself, which needs no further step.
std::uint32_t heuristic(int dx, int dy, std::uint32_t entry_surcharge) {
  if (dx == 0 && dy == 0) return 0;
  const auto ax = static_cast<std::uint32_t>(std::abs(dx));
  const auto ay = static_cast<std::uint32_t>(std::abs(dy));
  return cardinal_step * std::max(ax, ay) + (diagonal_step - cardinal_step) * std::min(ax, ay) + entry_surcharge;
}

// Open-heap entry. The key packs f = g + h in the high half and h in the low half, so a single
// integer comparison orders by f and, among equal f, prefers the tile nearer the goal (smaller h),
// which settles the goal sooner when many routes tie.
struct OpenEntry {
  std::uint64_t key;
  std::int32_t index;
};

std::uint64_t make_key(std::uint32_t g, std::uint32_t h) { return (std::uint64_t{g + h} << 32) | h; }
std::uint32_t cost_in_key(std::uint64_t key) {
  return static_cast<std::uint32_t>(key >> 32) - static_cast<std::uint32_t>(key);
}

// Binary min-heap on the key. Written out rather than using std::push_heap so the comparison is a
// plain integer compare inlined into the sift loops; a tile whose cost improves is simply pushed
// again and the outdated entry is skipped when popped, so no tile's place in the heap is tracked.
class OpenHeap {
 public:
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }

  void push(OpenEntry entry) {
    entries_.push_back(entry);
    sift_up(entries_.size() - 1, entry);
  }

  // Bottom-up pop: the hole left at the root sinks to a leaf along the smaller children (one
  // comparison per level), then the last entry rises from there. The last entry usually belongs
  // near the bottom, so this beats comparing it against both children at every level.
  OpenEntry pop() {
    const OpenEntry top = entries_.front();
    const OpenEntry last = entries_.back();
    entries_.pop_back();
    const std::size_t size = entries_.size();
    if (size == 0) return top;
    std::size_t hole = 0;
    for (std::size_t child = 1; child < size; child = 2 * hole + 1) {
      if (child + 1 < size && entries_[child + 1].key < entries_[child].key) ++child;
      entries_[hole] = entries_[child];
      hole = child;
    }
    sift_up(hole, last);
    return top;
  }

 private:
  void sift_up(std::size_t hole, OpenEntry entry) {
    while (hole > 0) {
      const std::size_t parent = (hole - 1) / 2;
      if (entries_[parent].key <= entry.key) break;
      entries_[hole] = entries_[parent];
      hole = parent;
    }
    entries_[hole] = entry;
  }

  std::vector<OpenEntry> entries_;
};

struct Node {
  std::uint32_t generation;  // the rest is meaningful only when this equals the search's generation
  std::uint32_t best_cost;
  std::int32_t came_from;
};

// The search works on a copy of the costs framed by a border of impassable tiles, so a neighbour
// is a fixed index offset away and never needs a bounds check.
class Scratch {
 public:
  void begin(const CostGrid& cost) {
    frame(cost.width(), cost.height());
    for (int y = 0; y < cost.height(); ++y) {
      std::copy_n(&cost(0, y), cost.width(), &cells_[index_of(0, y)]);
    }
    if (++generation_ == 0) {  // wrapped: old stamps could now look current
      for (Node& node : nodes_) node.generation = 0;
      generation_ = 1;
    }
    open_.clear();
  }

  int stride() const { return stride_; }
  int index_of(int x, int y) const { return (y + 1) * stride_ + x + 1; }
  int x_of(int index) const { return index % stride_ - 1; }
  int y_of(int index) const { return index / stride_ - 1; }
  std::int8_t cell(int index) const { return cells_[index]; }
  const Node& node(int index) const { return nodes_[index]; }

  bool improves(int index, std::uint32_t cost) const {
    const Node& n = nodes_[index];
    return n.generation != generation_ || cost < n.best_cost;
  }

  void record(int index, std::uint32_t cost, int from, std::uint32_t h) {
    nodes_[index] = {generation_, cost, from};
    open_.push({make_key(cost, h), index});
  }

  bool has_open() const { return !open_.empty(); }
  OpenEntry pop() { return open_.pop(); }

 private:
  void frame(int width, int height) {
    if (width + 2 == stride_ && height + 2 == framed_height_) return;
    stride_ = width + 2;
    framed_height_ = height + 2;
    const auto cells = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(framed_height_);
    cells_.assign(cells, 0);  // the border stays 0 (impassable): only the interior is copied into
    if (nodes_.size() < cells) nodes_.resize(cells, Node{0, 0, 0});
  }

  std::vector<std::int8_t> cells_;
  std::vector<Node> nodes_;
  OpenHeap open_;
  std::uint32_t generation_ = 0;
  int stride_ = 0;
  int framed_height_ = 0;
};

struct Step {
  int dx;
  int dy;
  std::uint32_t cost;
};

// A fixed expansion order keeps the choice among equally cheap paths deterministic.
constexpr Step neighbour_steps[] = {
    {0, -1, cardinal_step}, {1, 0, cardinal_step}, {0, 1, cardinal_step},  {-1, 0, cardinal_step},
    {1, -1, diagonal_step}, {1, 1, diagonal_step}, {-1, 1, diagonal_step}, {-1, -1, diagonal_step},
};

std::vector<std::pair<int, int>> trace_back(const Scratch& scratch, int start_index, int goal_index) {
  std::vector<std::pair<int, int>> path;
  for (int index = goal_index; index != start_index; index = scratch.node(index).came_from) {
    path.emplace_back(scratch.x_of(index), scratch.y_of(index));
  }
  std::reverse(path.begin(), path.end());
  return path;
}

bool inside(const CostGrid& grid, std::pair<int, int> tile) {
  return tile.first >= 0 && tile.second >= 0 && tile.first < grid.width() && tile.second < grid.height();
}

}  // namespace

std::vector<std::pair<int, int>> find_path(const CostGrid& cost, std::pair<int, int> start, std::pair<int, int> goal) {
  if (start == goal || !inside(cost, start) || !inside(cost, goal)) return {};
  if (cost(goal.first, goal.second) <= 0) return {};  // the goal is entered, so it must be enterable

  thread_local Scratch scratch;
  scratch.begin(cost);
  const int start_index = scratch.index_of(start.first, start.second);
  const int goal_index = scratch.index_of(goal.first, goal.second);
  int offsets[std::size(neighbour_steps)];
  for (std::size_t i = 0; i < std::size(neighbour_steps); ++i)
    offsets[i] = neighbour_steps[i].dy * scratch.stride() + neighbour_steps[i].dx;

  const std::uint32_t surcharge = cardinal_step * static_cast<std::uint32_t>(cost(goal.first, goal.second) - 1);
  scratch.record(start_index, 0, start_index,
                 heuristic(start.first - goal.first, start.second - goal.second, surcharge));
  while (scratch.has_open()) {
    const OpenEntry entry = scratch.pop();
    const std::uint32_t reached = cost_in_key(entry.key);
    if (reached != scratch.node(entry.index).best_cost) continue;  // superseded by a cheaper entry
    // Stop only when the goal is settled, not when first discovered: a cheaper route may still
    // reach it from another side, e.g. a cardinal step into a costly goal after a longer approach.
    if (entry.index == goal_index) return trace_back(scratch, start_index, goal_index);

    const int to_goal_x = scratch.x_of(entry.index) - goal.first;
    const int to_goal_y = scratch.y_of(entry.index) - goal.second;
    for (std::size_t i = 0; i < std::size(neighbour_steps); ++i) {
      const int next = entry.index + offsets[i];
      const std::int8_t enter = scratch.cell(next);
      if (enter <= 0) continue;
      const std::uint32_t next_cost = reached + neighbour_steps[i].cost * static_cast<std::uint32_t>(enter);
      if (scratch.improves(next, next_cost)) {
        const std::uint32_t h =
            heuristic(to_goal_x + neighbour_steps[i].dx, to_goal_y + neighbour_steps[i].dy, surcharge);
        scratch.record(next, next_cost, entry.index, h);
      }
    }
  }
  return {};
}
