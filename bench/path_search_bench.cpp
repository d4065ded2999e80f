// Monster pathfinding runs for every visible monster every turn, so find_path is timed against
// libtcod's own (inexact) A* and against one field-of-view computation on the same dungeon.
#include <benchmark/benchmark.h>
#include <libtcod/fov.h>
#include <libtcod/path.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "path_search.hpp"

namespace {

using Tile = std::pair<int, int>;

constexpr int kWidth = 80;
constexpr int kHeight = 43;
constexpr std::int8_t kOccupied = 11;  // a walkable tile holding a blocking entity, as in play
constexpr int kQueries = 256;
constexpr int kMinQueryDistance = 30;

struct Room {
  int x1, y1, x2, y2;  // interior is [x1, x2) × [y1, y2)
  bool overlaps(const Room& o) const { return x1 <= o.x2 && x2 >= o.x1 && y1 <= o.y2 && y2 >= o.y1; }
  Tile centre() const { return {(x1 + x2) / 2, (y1 + y2) / 2}; }
};

void carve_room(CostGrid& cost, const Room& room) {
  for (int y = room.y1; y < room.y2; ++y) {
    for (int x = room.x1; x < room.x2; ++x) cost(x, y) = 1;
  }
}

// Carves the straight run of tiles between two tiles sharing a row or a column.
void carve_leg(CostGrid& cost, Tile a, Tile b) {
  for (int y = std::min(a.second, b.second); y <= std::max(a.second, b.second); ++y) {
    for (int x = std::min(a.first, b.first); x <= std::max(a.first, b.first); ++x) cost(x, y) = 1;
  }
}

// An L-shaped corridor: two axis-aligned legs meeting at a corner, so no line drawing is needed.
void carve_corridor(CostGrid& cost, Tile from, Tile to, bool horizontal_first) {
  const Tile corner = horizontal_first ? Tile{to.first, from.second} : Tile{from.first, to.second};
  carve_leg(cost, from, corner);
  carve_leg(cost, corner, to);
}

struct Query {
  Tile start;
  Tile goal;
};

struct Dungeon {
  CostGrid cost{kWidth, kHeight, 0};
  std::vector<Query> queries;
};

std::vector<Tile> floor_tiles(const CostGrid& cost) {
  std::vector<Tile> tiles;
  for (int y = 0; y < cost.height(); ++y) {
    for (int x = 0; x < cost.width(); ++x) {
      if (cost(x, y) > 0) tiles.emplace_back(x, y);
    }
  }
  return tiles;
}

// Rooms joined in order by L-shaped corridors: every floor tile is reachable from every other.
Dungeon make_dungeon() {
  Dungeon dungeon;
  std::mt19937 rng(20241215);
  std::uniform_int_distribution<int> room_w(6, 12), room_h(5, 9);
  std::vector<Room> rooms;
  for (int attempt = 0; attempt < 60 && rooms.size() < 12; ++attempt) {
    const int w = room_w(rng), h = room_h(rng);
    const int x = std::uniform_int_distribution<int>(1, kWidth - w - 1)(rng);
    const int y = std::uniform_int_distribution<int>(1, kHeight - h - 1)(rng);
    const Room room{x, y, x + w, y + h};
    if (std::any_of(rooms.begin(), rooms.end(), [&](const Room& r) { return r.overlaps(room); })) continue;
    carve_room(dungeon.cost, room);
    if (!rooms.empty()) carve_corridor(dungeon.cost, rooms.back().centre(), room.centre(), rng() % 2 == 0);
    rooms.push_back(room);
  }

  std::vector<Tile> floor = floor_tiles(dungeon.cost);
  std::uniform_int_distribution<std::size_t> any_floor(0, floor.size() - 1);
  for (int i = 0; i < 12; ++i) {
    const Tile t = floor[any_floor(rng)];
    dungeon.cost(t.first, t.second) = kOccupied;
  }
  while (dungeon.queries.size() < kQueries) {
    const Tile a = floor[any_floor(rng)], b = floor[any_floor(rng)];
    if (std::max(std::abs(a.first - b.first), std::abs(a.second - b.second)) >= kMinQueryDistance) {
      dungeon.queries.push_back({a, b});
    }
  }
  return dungeon;
}

const Dungeon& dungeon() {
  static const Dungeon d = make_dungeon();
  return d;
}

// The goal is the player's tile, which costs as much as any occupied tile; set it for the query.
class GoalMarker {
 public:
  GoalMarker(CostGrid& cost, Tile goal) : cost_{cost}, goal_{goal}, saved_{cost(goal.first, goal.second)} {
    cost_(goal_.first, goal_.second) = kOccupied;
  }
  ~GoalMarker() { cost_(goal_.first, goal_.second) = saved_; }
  GoalMarker(const GoalMarker&) = delete;
  GoalMarker& operator=(const GoalMarker&) = delete;

 private:
  CostGrid& cost_;
  Tile goal_;
  std::int8_t saved_;
};

long path_cost(const CostGrid& cost, Tile from, const std::vector<Tile>& path) {
  long total = 0;
  for (const Tile& step : path) {
    const bool diagonal = step.first != from.first && step.second != from.second;
    total += (diagonal ? 3 : 2) * static_cast<long>(cost(step.first, step.second));
    from = step;
  }
  return total;
}

float tcod_step_cost(int, int, int x_to, int y_to, void* user_data) {
  return static_cast<float>((*static_cast<const CostGrid*>(user_data))(x_to, y_to));
}

struct TcodPath {
  // Diagonal cost 1.5 against cardinal 1 is the same 2 : 3 ratio find_path uses.
  explicit TcodPath(const CostGrid& cost)
      : path{TCOD_path_new_using_function(cost.width(), cost.height(), tcod_step_cost, const_cast<CostGrid*>(&cost),
                                          1.5f)} {}
  ~TcodPath() { TCOD_path_delete(path); }
  TcodPath(const TcodPath&) = delete;
  TcodPath& operator=(const TcodPath&) = delete;

  std::vector<Tile> compute(Query q) {
    std::vector<Tile> steps;
    if (!TCOD_path_compute(path, q.start.first, q.start.second, q.goal.first, q.goal.second)) return steps;
    steps.resize(static_cast<std::size_t>(TCOD_path_size(path)));
    for (int i = 0; i < TCOD_path_size(path); ++i) TCOD_path_get(path, i, &steps[i].first, &steps[i].second);
    return steps;
  }

  TCOD_path_t path;
};

using TcodMapPtr = std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)>;

TcodMapPtr make_fov_map(const CostGrid& cost) {
  TcodMapPtr map{TCOD_map_new(cost.width(), cost.height()), &TCOD_map_delete};
  for (int y = 0; y < cost.height(); ++y) {
    for (int x = 0; x < cost.width(); ++x) {
      const bool open = cost(x, y) > 0;
      TCOD_map_set_properties(map.get(), x, y, open, open);
    }
  }
  return map;
}

void compute_fov(TCOD_Map* map, Tile from) {
  TCOD_map_compute_fov(map, from.first, from.second, 8, true, FOV_RESTRICTIVE);
}

// Mean cost of a solver's paths over all queries (untimed), so the gap in quality is visible.
template <class Solver>
double mean_cost(CostGrid& cost, Solver solve) {
  long total = 0;
  for (const Query& q : dungeon().queries) {
    const GoalMarker marker(cost, q.goal);
    total += path_cost(cost, q.start, solve(q));
  }
  return static_cast<double>(total) / kQueries;
}

benchmark::Counter calls_per_second(const benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void add_counters(benchmark::State& state, double cost) {
  state.counters["mean_path_cost"] = cost;
  state.counters["calls_per_s"] = calls_per_second(state);
}

void BM_FindPath(benchmark::State& state) {
  CostGrid cost = dungeon().cost;
  auto solve = [&](Query q) { return find_path(cost, q.start, q.goal); };
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = dungeon().queries[i++ % kQueries];
    const GoalMarker marker(cost, q.goal);
    benchmark::DoNotOptimize(solve(q));
  }
  add_counters(state, mean_cost(cost, solve));
}
BENCHMARK(BM_FindPath);

void BM_TcodAStar(benchmark::State& state) {
  CostGrid cost = dungeon().cost;
  TcodPath tcod(cost);
  auto solve = [&](Query q) { return tcod.compute(q); };
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = dungeon().queries[i++ % kQueries];
    const GoalMarker marker(cost, q.goal);
    benchmark::DoNotOptimize(solve(q));
  }
  add_counters(state, mean_cost(cost, solve));
}
BENCHMARK(BM_TcodAStar);

void BM_TcodFov(benchmark::State& state) {
  const TcodMapPtr map = make_fov_map(dungeon().cost);
  std::size_t i = 0;
  for (auto _ : state) {
    compute_fov(map.get(), dungeon().queries[i++ % kQueries].start);
    benchmark::ClobberMemory();
  }
  state.counters["calls_per_s"] = calls_per_second(state);
}
BENCHMARK(BM_TcodFov);

// CPU time of this thread, so the ratios hold even when other work shares the machine.
double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// All three over the same query set in one loop, so the ratios come from identical conditions.
void BM_Ratios(benchmark::State& state) {
  CostGrid cost = dungeon().cost;
  TcodPath tcod(cost);
  const TcodMapPtr map = make_fov_map(cost);
  double ours = 0, theirs = 0, fov = 0;
  for (auto _ : state) {
    for (const Query& q : dungeon().queries) {
      const GoalMarker marker(cost, q.goal);
      const double t0 = thread_cpu_ns();
      benchmark::DoNotOptimize(find_path(cost, q.start, q.goal));
      const double t1 = thread_cpu_ns();
      benchmark::DoNotOptimize(tcod.compute(q));
      const double t2 = thread_cpu_ns();
      compute_fov(map.get(), q.start);
      benchmark::ClobberMemory();
      const double t3 = thread_cpu_ns();
      ours += t1 - t0;
      theirs += t2 - t1;
      fov += t3 - t2;
    }
  }
  const double calls = static_cast<double>(state.iterations()) * kQueries;
  const auto ns = [&](double total) { return total / calls; };
  state.counters["find_path_ns"] = ns(ours);
  state.counters["tcod_astar_ns"] = ns(theirs);
  state.counters["fov_ns"] = ns(fov);
  state.counters["tcod_astar_over_find_path"] = ns(theirs) / ns(ours);
  state.counters["find_path_over_fov"] = ns(ours) / ns(fov);
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond);

}  // namespace
