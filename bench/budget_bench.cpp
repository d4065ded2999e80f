// The in-process part of the performance budget: each figure measured next to its baseline in
// the same process and the same conditions, so that only the ratio matters on a busy machine.
// measure.py measures what the player waits for in the real window; scripts/bench.sh prints both
// as one table.
//
// Times are this thread's CPU time unless a figure says wall clock; each sample of a figure is
// taken right after a sample of its baseline, so a burst of load hits both alike. A benchmark
// runs once and reports its figure as counters:
//   value      the figure (ns, unless named otherwise)
//   baseline   the baseline, measured alongside, in the same unit
//   ratio      value / baseline
//   target     the largest ratio allowed (absent when the figure has none)
//   met        1 when ratio <= target (and whatever else the figure requires)
//   ratio_min, ratio_max   the spread: the ratio of the medians in each fifth of the samples
//
// The FOV unit, the baseline of every per-turn figure, is one libtcod FOV_RESTRICTIVE
// computation, radius 8, walls lit, from a fixed and typical spot: the centre of the first room
// of the floor of budget::kFloorSeed, where a new game puts the player.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libtcod/console.h>
#include <libtcod/fov.h>
#include <libtcod/path.h>
#include <lzma.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "budget_scenes.hpp"
#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "frontend.hpp"
#include "game_map.hpp"
#include "game_recorder.hpp"
#include "key_bindings.hpp"
#include "key_tables.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "message_log.hpp"
#include "path_search.hpp"
#include "player_knowledge.hpp"
#include "procgen.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "replay.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "screen.hpp"
#include "setup_game.hpp"
#include "version.hpp"
#include "walk.hpp"
#include "walk_screen.hpp"

namespace {

using budget::chebyshev;
using budget::position;
using budget::Tile;

constexpr int kFovRadius = 8;

double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double wall_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Nearest-rank percentile, p in (0, 1].
double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) throw std::logic_error("no samples");
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double median(std::vector<double> samples) { return percentile(std::move(samples), 0.5); }

// The spread of a ratio of paired samples: the ratio of the statistic in each fifth of the
// samples, taken in the order they were measured.
std::pair<double, double> spread(const std::vector<double>& values, const std::vector<double>& baselines,
                                 double p = 0.5) {
  constexpr std::size_t parts = 5;
  double low = INFINITY, high = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    const std::size_t from = values.size() * part / parts, to = values.size() * (part + 1) / parts;
    const double ratio = percentile({values.begin() + from, values.begin() + to}, p) /
                         median({baselines.begin() + from, baselines.begin() + to});
    low = std::min(low, ratio);
    high = std::max(high, ratio);
  }
  return {low, high};
}

void report(benchmark::State& state, double value, double baseline, double target, bool also_met = true) {
  const double ratio = value / baseline;
  state.counters["value"] = value;
  state.counters["baseline"] = baseline;
  state.counters["ratio"] = ratio;
  state.counters["target"] = target;
  state.counters["met"] = ratio <= target && also_met ? 1 : 0;
}

void report_spread(benchmark::State& state, std::pair<double, double> ratios) {
  state.counters["ratio_min"] = ratios.first;
  state.counters["ratio_max"] = ratios.second;
}

// ---- the FOV unit ------------------------------------------------------------------------

using TcodMapPtr = std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)>;

TcodMapPtr tcod_map_of(const GameMap& floor) {
  TcodMapPtr map{TCOD_map_new(floor.width, floor.height), &TCOD_map_delete};
  for (int y = 0; y < floor.height; ++y) {
    for (int x = 0; x < floor.width; ++x) {
      TCOD_map_set_properties(map.get(), x, y, floor.tiles(x, y).transparent, floor.tiles(x, y).walkable);
    }
  }
  return map;
}

// One libtcod field-of-view computation as the game asks for it: restrictive, radius 8, walls lit.
void compute_fov(TCOD_Map* map, Tile from) {
  TCOD_map_compute_fov(map, from.first, from.second, kFovRadius, true, FOV_RESTRICTIVE);
  benchmark::DoNotOptimize(map->cells);
  benchmark::ClobberMemory();
}

// The FOV unit's floor and spot: where a new game of budget::kFloorSeed puts the player.
class FovUnit {
 public:
  FovUnit() {
    Random rng{budget::kFloorSeed};
    const std::shared_ptr<Engine> engine = new_game(rng);
    map_ = tcod_map_of(*engine->game_map);
    spot_ = position(*engine->player);
    compute_fov(map_.get(), spot_);
    for (int y = 0; y < engine->game_map->height; ++y) {
      for (int x = 0; x < engine->game_map->width; ++x) tiles_in_view_ += TCOD_map_is_in_fov(map_.get(), x, y);
    }
  }

  // One sample: ns per computation over a short batch, since one computation is not much
  // longer than reading the CPU clock.
  double sample() const {
    constexpr int batch = 32;
    const double start = thread_cpu_ns();
    for (int i = 0; i < batch; ++i) compute_fov(map_.get(), spot_);
    return (thread_cpu_ns() - start) / batch;
  }

  void describe(benchmark::State& state) const {
    state.counters["fov_x"] = spot_.first;
    state.counters["fov_y"] = spot_.second;
    state.counters["fov_tiles_in_view"] = tiles_in_view_;
  }

 private:
  TcodMapPtr map_{nullptr, &TCOD_map_delete};
  Tile spot_;
  int tiles_in_view_ = 0;
};

// ---- the enemy phase and a key press -----------------------------------------------------

void BM_BudgetEnemyPhase40InView(benchmark::State& state) {
  const FovUnit fov;
  budget::CrowdedFloor floor;
  constexpr int samples = 301;
  std::vector<double> phase_ns, fov_ns;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      floor.reset();
      fov_ns.push_back(fov.sample());
      const double start = thread_cpu_ns();
      floor.engine().handle_enemy_turns();
      phase_ns.push_back(thread_cpu_ns() - start);
    }
  }
  state.counters["monsters_in_view"] = floor.monsters_in_view();
  fov.describe(state);
  report(state, median(phase_ns), median(fov_ns), 150);
  report_spread(state, spread(phase_ns, fov_ns));
}
BENCHMARK(BM_BudgetEnemyPhase40InView)->Iterations(1)->Unit(benchmark::kMillisecond);

// One key press (wait a turn) as the main loop handles it: the handler, the enemy phase and the
// new field of view, then the screen drawn into a cleared root console; nothing is presented
// (measure.py times the whole way to the window).
void BM_BudgetKeyPress(benchmark::State& state) {
  const FovUnit fov;
  budget::CrowdedFloor floor;
  const HandlerPtr handler = std::make_shared<MainGameEventHandler>(floor.shared_engine());
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  const Event wait_key = handler->with_command(Event::key_down(Key::period), key_bindings());
  constexpr int samples = 2001;
  std::vector<double> press_ns, fov_ns;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      floor.reset();
      fov_ns.push_back(fov.sample());
      HandlerPtr next;
      const double start = thread_cpu_ns();
      next = handler->handle_events(handler->with_command(wait_key, key_bindings()));
      for (TCOD_ConsoleTile& tile : *root) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
      next->on_render(*root);
      benchmark::DoNotOptimize(root->tiles);
      press_ns.push_back(thread_cpu_ns() - start);
    }
  }
  state.counters["press_median"] = median(press_ns);
  report(state, percentile(press_ns, 0.99), median(fov_ns), 300);
  report_spread(state, spread(press_ns, fov_ns, 0.99));
}
BENCHMARK(BM_BudgetKeyPress)->Iterations(1)->Unit(benchmark::kMillisecond);

// How the enemy phase grows with the number of monsters that plan a route: 40, 160 and 640 on
// one floor (budget::AwakeCrowd), the three sampled in turn. Beside each, the route searches
// alone: find_path from every awake monster to the player on the cost grid of the starting
// position, built beforehand; what the phase costs beyond them is the game's own bookkeeping.
void BM_BudgetEnemyPhaseGrowth(benchmark::State& state) {
  const int counts[] = {40, 160, 640};
  std::vector<std::unique_ptr<budget::AwakeCrowd>> crowds;
  for (const int count : counts) crowds.push_back(std::make_unique<budget::AwakeCrowd>(count));
  constexpr int samples = 61;
  std::vector<std::vector<double>> phase_ns(crowds.size()), search_ns(crowds.size());
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      for (std::size_t c = 0; c < crowds.size(); ++c) {
        budget::AwakeCrowd& crowd = *crowds[c];
        crowd.reset();
        const CostGrid grid = monster_cost_grid(crowd.map());
        const Tile goal = position(crowd.player());
        double start = thread_cpu_ns();
        for (const Actor* actor : crowd.map().actors()) {
          if (actor != &crowd.player()) benchmark::DoNotOptimize(find_path(grid, position(*actor), goal).data());
        }
        search_ns[c].push_back(thread_cpu_ns() - start);
        start = thread_cpu_ns();
        crowd.engine().handle_enemy_turns();
        phase_ns[c].push_back(thread_cpu_ns() - start);
      }
    }
  }
  for (std::size_t c = 0; c < crowds.size(); ++c) {
    const std::string tag = std::to_string(counts[c]);
    state.counters["awake_" + tag] = crowds[c]->awake_monsters();
    state.counters["phase_" + tag] = median(phase_ns[c]);
    state.counters["search_" + tag] = median(search_ns[c]);
  }
  report(state, median(phase_ns[2]), median(phase_ns[0]), 20);
  report_spread(state, spread(phase_ns[2], phase_ns[0]));
}
BENCHMARK(BM_BudgetEnemyPhaseGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- routes between far tiles ------------------------------------------------------------

constexpr std::int8_t kBlockingEntityCost = 10;

// The cost grid a monster plans on: 1 on walkable tiles, 0 elsewhere, plus 10 under every
// blocking entity. Built here independently, for libtcod and for the reference search.
CostGrid cost_grid_of(const GameMap& map) {
  CostGrid cost{map.width, map.height, 0};
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) cost(x, y) = map.tiles(x, y).walkable ? 1 : 0;
  }
  for (const auto& entity : map.entities) {
    if (entity->blocks_movement && map.in_bounds(entity->x, entity->y) && cost(entity->x, entity->y) != 0)
      cost(entity->x, entity->y) = static_cast<std::int8_t>(cost(entity->x, entity->y) + kBlockingEntityCost);
  }
  return cost;
}

// The least cost from `start` to `goal` by plain Dijkstra: the yardstick of exactness.
long least_cost(const CostGrid& cost, Tile start, Tile goal) {
  std::vector<long> best(cost.size(), -1);
  using Entry = std::pair<long, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  const auto index = [&](int x, int y) { return y * cost.width() + x; };
  open.push({0, index(start.first, start.second)});
  best[static_cast<std::size_t>(index(start.first, start.second))] = 0;
  while (!open.empty()) {
    const auto [reached, at] = open.top();
    open.pop();
    if (reached != best[static_cast<std::size_t>(at)]) continue;
    const int x = at % cost.width(), y = at / cost.width();
    if (Tile{x, y} == goal) return reached;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx, ny = y + dy;
        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= cost.width() || ny >= cost.height()) continue;
        if (cost(nx, ny) <= 0) continue;
        const long next = reached + (dx != 0 && dy != 0 ? 3 : 2) * static_cast<long>(cost(nx, ny));
        long& known = best[static_cast<std::size_t>(index(nx, ny))];
        if (known < 0 || next < known) {
          known = next;
          open.push({next, index(nx, ny)});
        }
      }
    }
  }
  return -1;
}

// The cost of walking `path` from `start`, or -1 when it is no walk ending at `goal`.
long walked_cost(const CostGrid& cost, Tile start, const std::vector<Tile>& path, Tile goal) {
  if (path.empty() || path.back() != goal) return -1;
  long total = 0;
  Tile from = start;
  for (const Tile& step : path) {
    if (chebyshev(from, step) != 1 || cost(step.first, step.second) <= 0) return -1;
    total += (step.first != from.first && step.second != from.second ? 3 : 2) *
             static_cast<long>(cost(step.first, step.second));
    from = step;
  }
  return total;
}

float tcod_step_cost(int, int, int x_to, int y_to, void* user_data) {
  return static_cast<float>((*static_cast<const CostGrid*>(user_data))(x_to, y_to));
}

// A monster on a new game's floor walks to the player between random pairs of free floor tiles at
// least 30 tiles apart: get_path_to (which builds its own cost grid) against TCOD_path_compute on
// the same grid, built beforehand and not timed. Every route of ours must cost exactly the least.
void BM_BudgetPathFarPairs(benchmark::State& state) {
  Random rng{20260102};
  const std::shared_ptr<Engine> engine = new_game(rng);
  GameMap& map = *engine->game_map;
  Actor& player = *engine->player;
  auto& walker = static_cast<Actor&>(entity_factories::kobold().spawn(map, player.x, player.y));
  std::vector<Tile> free_tiles;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const Entity* blocker = map.get_blocking_entity_at_location(x, y);
      if (map.tiles(x, y).walkable && (!blocker || blocker == &player || blocker == &walker))
        free_tiles.emplace_back(x, y);
    }
  }
  struct Query {
    Tile from, to;
  };
  std::vector<Query> queries;
  Random pick{3};
  while (queries.size() < 256) {
    const Tile a = free_tiles[pick.index(free_tiles.size())], b = free_tiles[pick.index(free_tiles.size())];
    if (chebyshev(a, b) >= 30) queries.push_back({a, b});
  }

  CostGrid grid;
  TCOD_path_t tcod = nullptr;
  int exact = 0, routes = 0;
  double tcod_extra_cost = 0;
  constexpr int rounds = 8;
  std::vector<double> ours_ns(rounds, 0), tcod_ns(rounds, 0);  // per round of all queries
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t q = 0; q < queries.size(); ++q) {
        const auto [from, to] = queries[q];
        walker.x = from.first;
        walker.y = from.second;
        player.x = to.first;
        player.y = to.second;
        grid = cost_grid_of(map);
        if (!tcod) tcod = TCOD_path_new_using_function(grid.width(), grid.height(), tcod_step_cost, &grid, 1.5f);
        std::vector<Tile> ours;
        // Alternate which runs first, so neither always finds the caches warm.
        for (int turn = 0; turn < 2; ++turn) {
          if ((turn + round) % 2 == 0) {
            const double start = thread_cpu_ns();
            ours = walker.ai->get_path_to(to.first, to.second);
            ours_ns[round] += thread_cpu_ns() - start;
          } else {
            const double start = thread_cpu_ns();
            benchmark::DoNotOptimize(TCOD_path_compute(tcod, from.first, from.second, to.first, to.second));
            tcod_ns[round] += thread_cpu_ns() - start;
          }
        }
        if (round == 0) {
          const long best = least_cost(grid, from, to);
          ++routes;
          exact += best >= 0 && walked_cost(grid, from, ours, to) == best;
          std::vector<Tile> theirs(static_cast<std::size_t>(TCOD_path_size(tcod)));
          for (int i = 0; i < TCOD_path_size(tcod); ++i) TCOD_path_get(tcod, i, &theirs[i].first, &theirs[i].second);
          tcod_extra_cost +=
              static_cast<double>(walked_cost(grid, from, theirs, to) - best) / static_cast<double>(best);
        }
      }
    }
  }
  TCOD_path_delete(tcod);
  double ours_total = 0, tcod_total = 0;
  double low = INFINITY, high = 0;
  for (int round = 0; round < rounds; ++round) {
    ours_total += ours_ns[round];
    tcod_total += tcod_ns[round];
    low = std::min(low, ours_ns[round] / tcod_ns[round]);
    high = std::max(high, ours_ns[round] / tcod_ns[round]);
  }
  const double calls = static_cast<double>(rounds) * static_cast<double>(queries.size());
  state.counters["exact_routes"] = exact;
  state.counters["routes"] = routes;
  state.counters["tcod_extra_cost_pct"] = 100 * tcod_extra_cost / routes;
  report(state, ours_total / calls, tcod_total / calls, 1.0, exact == routes);
  report_spread(state, {low, high});  // over the rounds
}
BENCHMARK(BM_BudgetPathFarPairs)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a deep floor --------------------------------------------------------------------------

constexpr int kMapWidth = 80;
constexpr int kMapHeight = 43;
constexpr int kMaxRooms = 30;
constexpr int kRoomMinSize = 6;
constexpr int kRoomMaxSize = 10;

// A new game taken down to floor 6, where every table entry and the largest room stock apply.
std::shared_ptr<Engine> game_on_floor_six(Random& rng) {
  std::shared_ptr<Engine> engine = new_game(rng);
  while (engine->game_world->current_floor < 6) engine->game_world->generate_floor();
  engine->update_fov();
  return engine;
}

void BM_BudgetGenerateFloor6(benchmark::State& state) {
  const FovUnit fov;
  Random rng{20260103};
  const std::shared_ptr<Engine> engine = game_on_floor_six(rng);
  constexpr int samples = 301;
  std::vector<double> generate_ns, fov_ns;
  std::size_t entities = 0;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      fov_ns.push_back(fov.sample());
      const double start = thread_cpu_ns();
      std::unique_ptr<GameMap> floor =
          generate_dungeon(kMaxRooms, kRoomMinSize, kRoomMaxSize,
                           floor_start(*engine, kMapWidth, kMapHeight, engine->game_world->current_floor));
      generate_ns.push_back(thread_cpu_ns() - start);
      entities += floor->entities.size();
      engine->game_map = std::move(floor);
    }
  }
  state.counters["entities_per_floor"] = static_cast<double>(entities) / samples;
  report(state, median(generate_ns), median(fov_ns), 60);
  report_spread(state, spread(generate_ns, fov_ns));
}
BENCHMARK(BM_BudgetGenerateFloor6)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- saving and loading ------------------------------------------------------------------

// A game played down to floor 6: on each floor the player wanders and fights for a while (kept
// alive), so the save carries a long message log, explored tiles, hurt monsters and their routes.
std::shared_ptr<Engine> deep_game(Random& rng) {
  std::shared_ptr<Engine> engine = new_game(rng);
  Actor& hero = *engine->player;
  hero.fighter.max_hp = 1'000'000;
  const HandlerPtr handler = std::make_shared<MainGameEventHandler>(engine);
  static constexpr Key moves[] = {Key::h, Key::j, Key::k, Key::l, Key::y, Key::u, Key::b, Key::n};
  for (;;) {
    for (int turn = 0; turn < 200; ++turn) {
      hero.fighter.set_hp(hero.fighter.max_hp);
      handler->handle_events(
          handler->with_command(Event::key_down(moves[rng.index(std::size(moves))]), key_bindings()));
    }
    if (engine->game_world->current_floor == 6) break;
    engine->game_world->generate_floor();
    engine->update_fov();
  }
  hero.fighter.set_hp(hero.fighter.max_hp);
  return engine;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkaran-budget-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// liblzma alone: preset 6, CRC64, as the save file uses, into a buffer made big enough beforehand.
std::size_t lzma_compress(const std::string& payload, std::vector<std::uint8_t>& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&strm, 6, LZMA_CHECK_CRC64) != LZMA_OK) throw std::runtime_error("lzma_easy_encoder");
  strm.next_in = reinterpret_cast<const std::uint8_t*>(payload.data());
  strm.avail_in = payload.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  const std::size_t written = strm.total_out;
  lzma_end(&strm);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma_code (compress)");
  return written;
}

std::size_t lzma_decompress(const std::string& file, std::vector<std::uint8_t>& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, UINT64_MAX, 0) != LZMA_OK) throw std::runtime_error("lzma_stream_decoder");
  strm.next_in = reinterpret_cast<const std::uint8_t*>(file.data());
  strm.avail_in = file.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
  const std::size_t written = strm.total_out;
  lzma_end(&strm);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma_code (decompress)");
  return written;
}

// What saving the floor-6 game costs, warm, with no target of its own: the player waits for it
// when quitting, which measure.py times cold. Wall clock and CPU time of save_as, against
// liblzma alone on the payload; the difference between save_as's wall clock and its CPU time is
// mostly the crash-safe write's fsyncs. Each sample alternates whether the baseline runs first,
// as liblzma's allocations depend on what ran before.
void BM_BudgetSaveDeepGame(benchmark::State& state) {
  Random rng{20260104};
  const std::shared_ptr<Engine> engine = deep_game(rng);
  const TempDir dir;
  const std::string path = dir.file("savegame.sav");
  const std::string payload = SaveCodec::encode(*engine);
  std::vector<std::uint8_t> compressed(lzma_stream_buffer_bound(payload.size()));
  constexpr int samples = 61;
  std::vector<double> save_wall_ns, save_cpu_ns, lzma_ns;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      const auto time_lzma = [&] {
        const double start = thread_cpu_ns();
        benchmark::DoNotOptimize(lzma_compress(payload, compressed));
        lzma_ns.push_back(thread_cpu_ns() - start);
      };
      if (i % 2 == 0) time_lzma();
      const double wall_start = wall_ns(), cpu_start = thread_cpu_ns();
      engine->save_as(path);
      save_cpu_ns.push_back(thread_cpu_ns() - cpu_start);
      save_wall_ns.push_back(wall_ns() - wall_start);
      if (i % 2 != 0) time_lzma();
    }
  }
  // The file is exactly what the baseline makes of the payload.
  const std::size_t compressed_size = lzma_compress(payload, compressed);
  if (save_file::read_all(path) != std::string(reinterpret_cast<const char*>(compressed.data()), compressed_size))
    throw std::logic_error("the save is not the payload compressed");
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  state.counters["payload_bytes"] = static_cast<double>(payload.size());
  state.counters["messages"] = static_cast<double>(engine->message_log.size());
  state.counters["wall"] = median(save_wall_ns);
  state.counters["wall_p90"] = percentile(save_wall_ns, 0.9);
  state.counters["value"] = median(save_cpu_ns);
  state.counters["baseline"] = median(lzma_ns);
  state.counters["ratio"] = median(save_cpu_ns) / median(lzma_ns);
  report_spread(state, spread(save_cpu_ns, lzma_ns));
}
BENCHMARK(BM_BudgetSaveDeepGame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BudgetLoadDeepGame(benchmark::State& state) {
  Random rng{20260104};
  const TempDir dir;
  const std::string path = dir.file("savegame.sav");
  std::size_t payload_size = 0;
  {
    const std::shared_ptr<Engine> engine = deep_game(rng);
    engine->save_as(path);
    payload_size = SaveCodec::encode(*engine).size();
  }
  const std::string file = save_file::read_all(path);
  std::vector<std::uint8_t> payload(payload_size);
  constexpr int samples = 41;
  std::vector<double> load_ns, lzma_ns;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      double start = thread_cpu_ns();
      if (lzma_decompress(file, payload) != payload_size) throw std::logic_error("the save does not hold the payload");
      lzma_ns.push_back(thread_cpu_ns() - start);
      start = thread_cpu_ns();
      std::shared_ptr<Engine> loaded = load_game(path, rng);
      load_ns.push_back(thread_cpu_ns() - start);
      benchmark::DoNotOptimize(loaded.get());
    }
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  report(state, median(load_ns), median(lzma_ns), 5);
  report_spread(state, spread(load_ns, lzma_ns));
}
BENCHMARK(BM_BudgetLoadDeepGame)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- long games ------------------------------------------------------------------------------

// Saving and loading games of 10^3 to 10^6 messages, wall clock (the crash-safe write's fsyncs
// included), each against the 10^3 game measured in the same run. Loading must grow linearly.
void BM_BudgetLongGames(benchmark::State& state) {
  const TempDir dir;
  const std::string path = dir.file("savegame.sav");
  const std::size_t sizes[] = {1'000, 10'000, 100'000, 1'000'000};
  std::vector<double> save_ms, load_ms;
  for (auto _ : state) {
    for (const std::size_t messages : sizes) {
      Random rng{20260105};
      std::shared_ptr<Engine> engine = new_game(rng);
      budget::add_long_game_log(engine->message_log, rng, messages);
      const int samples = messages >= 1'000'000 ? 3 : 9;
      std::vector<double> saves, loads;
      for (int i = 0; i < samples; ++i) {
        double start = wall_ns();
        engine->save_as(path);
        saves.push_back(wall_ns() - start);
        start = wall_ns();
        benchmark::DoNotOptimize(load_game(path, rng).get());
        loads.push_back(wall_ns() - start);
      }
      save_ms.push_back(median(saves) / 1e6);
      load_ms.push_back(median(loads) / 1e6);
      const std::string tag = std::to_string(messages);
      state.counters["save_ms_" + tag] = save_ms.back();
      state.counters["load_ms_" + tag] = load_ms.back();
      state.counters["payload_bytes_per_message_" + tag] =
          static_cast<double>(SaveCodec::encode(*engine).size()) / static_cast<double>(messages);
      state.counters["file_bytes_" + tag] = static_cast<double>(std::filesystem::file_size(path));
    }
  }
  // The verdict: the 10^5 game loads within 150 times the 10^3 game, and a message costs at
  // most 12 payload bytes.
  const double per_message = state.counters["payload_bytes_per_message_100000"];
  report(state, load_ms[2], load_ms[0], 150, per_message <= 12);
}
BENCHMARK(BM_BudgetLongGames)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- recordings -------------------------------------------------------------------------------

// A front end that hands the loop one scripted key at a time and draws nothing.
class ScriptedKeys final : public Frontend {
 public:
  explicit ScriptedKeys(std::vector<Event> keys) : keys_{std::move(keys)} {}
  void present(const TCOD_Console&) override {}
  std::deque<Event> wait_events() override {
    if (next_ == keys_.size()) throw std::logic_error("the script ran out before the game ended");
    return {keys_[next_++]};
  }

 private:
  std::vector<Event> keys_;
  std::size_t next_ = 0;
};

// A run of the program as a player makes it: 'n' at the title menu, `moves` keys that walk,
// fight and wait, then Escape and q, which end the game dead or alive.
std::vector<Event> walking_run(std::uint64_t seed, int moves) {
  static const Key keys[] = {Key::h, Key::j, Key::k, Key::l, Key::y, Key::u, Key::b, Key::n, Key::period};
  Random pick{seed};
  std::vector<Event> run{Event::key_down(Key::n)};
  for (int i = 0; i < moves; ++i) run.push_back(Event::key_down(keys[pick.index(std::size(keys))]));
  run.push_back(Event::key_down(Key::escape));
  run.push_back(Event::key_down(Key::q));
  return run;
}

struct RunCost {
  double cpu_ns = 0;
  std::int64_t turns = 0;
  std::string recording;  // with the recorder on: its path
};

// One run through the main loop, in `dir`, with or without the recorder; the game's seed is
// chosen, so both play the same game.
RunCost play_run(const std::filesystem::path& dir, std::uint64_t seed, int moves, bool recorded) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::filesystem::remove("savegame.sav");
  std::ostringstream sink;
  GameRecorder recorder{
      {.folder = "recordings", .front_end = "bench", .game_version = "bench", .records = nullptr, .clock = nullptr},
      sink};
  Random rng{seed};
  ScriptedKeys frontend{walking_run(seed, moves)};
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  const HandlerPtr menu = main_menu(rng, seed, recorded ? &recorder : nullptr);
  RunCost cost;
  const double start = thread_cpu_ns();
  run_main_loop(frontend, *root, menu, sink, sink, recorded ? &recorder : nullptr);
  cost.cpu_ns = thread_cpu_ns() - start;
  if (recorded) {
    cost.recording = (dir / recorder.path()).string();
    recorder.finished();
    cost.turns = verify_recording(cost.recording, "bench").turns;
  }
  std::filesystem::current_path(previous);
  return cost;
}

// What recording costs a player: a run's CPU (every key handled and drawn, the checkpoints and
// the file's writes included) with the recorder against the same run without it, in the same
// process, the two alternating. Also what the recording costs on disk a turn, over the runs.
void BM_BudgetRecordingKeys(benchmark::State& state) {
  const TempDir dir;
  constexpr int runs = 15;
  constexpr int moves = 1500;
  std::vector<double> on_ns, off_ns;
  double bytes = 0, turns = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      const std::uint64_t seed = 7000 + static_cast<std::uint64_t>(i);
      const bool on_first = i % 2 == 0;
      const RunCost first = play_run(dir.path(), seed, moves, on_first);
      const RunCost second = play_run(dir.path(), seed, moves, !on_first);
      const RunCost& on = on_first ? first : second;
      const RunCost& off = on_first ? second : first;
      on_ns.push_back(on.cpu_ns);
      off_ns.push_back(off.cpu_ns);
      bytes += static_cast<double>(std::filesystem::file_size(on.recording));
      turns += static_cast<double>(on.turns);
    }
  }
  state.counters["recording_bytes_per_turn"] = bytes / turns;
  state.counters["turns"] = turns;
  // The recorder's own CPU an input: the difference of the medians over the run's inputs.
  state.counters["per_input_ns"] = (median(on_ns) - median(off_ns)) / static_cast<double>(walking_run(0, moves).size());
  report(state, median(on_ns), median(off_ns), 1.05);
  report_spread(state, spread(on_ns, off_ns));
}
BENCHMARK(BM_BudgetRecordingKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

// The journal's writes and syncs, in wall-clock time, each against the bare system calls on the
// same bytes in the same run (a file of their own beside the recording's, the two alternating):
// a move's line handed to the system (the recorder's write against write(2) of those bytes); a
// sync, as at a floor change, after 2 s of play and twice around a save (a line written and
// fsynced, against write(2) and fsync(2) of the same line).
double elapsed_ns(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count();
}

void BM_BudgetJournalSyncs(benchmark::State& state) {
  const TempDir dir;
  std::ostringstream notes;
  recording::Writer writer{notes};
  writer.create(dir.file("journal.rec"));
  const int bare = ::open(dir.file("bare.rec").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const recording::Item move = Event::key_down(Key::l);
  const std::string line = recording::line_of(move) + "\n";
  const auto bare_write = [&] { return ::write(bare, line.data(), line.size()) == static_cast<long>(line.size()); };
  constexpr int rounds = 200;
  std::vector<double> write_ns, bare_write_ns, sync_ns, bare_sync_ns;
  bool bare_ok = bare >= 0;
  for (auto _ : state) {
    for (int i = 0; i < rounds; ++i) {
      auto start = std::chrono::steady_clock::now();
      writer.write(move);
      write_ns.push_back(elapsed_ns(start));
      start = std::chrono::steady_clock::now();
      bare_ok = bare_write() && bare_ok;
      bare_write_ns.push_back(elapsed_ns(start));
      // Only the rounds' first quarter sync: fsync takes milliseconds on a disk.
      if (i % 4 != 0) continue;
      start = std::chrono::steady_clock::now();
      writer.write(move);
      writer.sync();
      sync_ns.push_back(elapsed_ns(start));
      start = std::chrono::steady_clock::now();
      bare_ok = bare_write() && ::fsync(bare) == 0 && bare_ok;
      bare_sync_ns.push_back(elapsed_ns(start));
    }
  }
  if (bare >= 0) ::close(bare);
  state.counters["move_us"] = median(write_ns) / 1e3;
  state.counters["bare_write_us"] = median(bare_write_ns) / 1e3;
  state.counters["move_ratio_min"] = spread(write_ns, bare_write_ns).first;
  state.counters["move_ratio_max"] = spread(write_ns, bare_write_ns).second;
  state.counters["floor_change_us"] = median(sync_ns) / 1e3;
  state.counters["bare_sync_us"] = median(bare_sync_ns) / 1e3;
  state.counters["sync_ratio_min"] = spread(sync_ns, bare_sync_ns).first;
  state.counters["sync_ratio_max"] = spread(sync_ns, bare_sync_ns).second;
  state.counters["save_extra_us"] = 2 * median(sync_ns) / 1e3;  // the recording's two syncs around a save
  state.counters["syncs"] = static_cast<double>(sync_ns.size());
  state.counters["ok"] = notes.str().empty() && bare_ok ? 1 : 0;
}
BENCHMARK(BM_BudgetJournalSyncs)->Iterations(1)->Unit(benchmark::kMillisecond);

// --verify: the CPU a recorded turn costs to replay and check, against the FOV unit.
// The recorded games of the corpus (tests/recordings): real games, the soak player's long ones
// among them, alive for most of their keys. Recordings of random keys die within a few dozen
// turns, and the keys after a death add no turn: they measured the keys, not the turns.
void BM_BudgetVerifyPerTurn(benchmark::State& state) {
  const FovUnit fov;
  std::vector<std::string> recordings;
  for (const auto& entry : std::filesystem::directory_iterator{VELKARAN_RECORDINGS_DIR})
    if (entry.path().extension() == ".rec") recordings.push_back(entry.path().string());
  std::sort(recordings.begin(), recordings.end());
  // A round checks every recording; its time over all their turns, so that the short games
  // (a death in a few turns) weigh what their turns do.
  std::vector<double> turn_ns, fov_ns;
  std::int64_t turns = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      double elapsed = 0;
      turns = 0;
      fov_ns.push_back(fov.sample());
      for (const std::string& recording : recordings) {
        const double start = thread_cpu_ns();
        const ReplayOutcome outcome = verify_recording(recording, VELKARAN_VERSION);
        elapsed += thread_cpu_ns() - start;
        if (outcome.difference) throw std::logic_error("a recording did not replay: " + *outcome.difference);
        turns += outcome.turns;
      }
      turn_ns.push_back(elapsed / static_cast<double>(std::max<std::int64_t>(turns, 1)));
    }
  }
  // A figure without a target: how long a recording takes to check, in turns a second.
  state.counters["value"] = median(turn_ns);
  state.counters["baseline"] = median(fov_ns);
  state.counters["ratio"] = median(turn_ns) / median(fov_ns);
  state.counters["recordings"] = static_cast<double>(recordings.size());
  state.counters["turns"] = static_cast<double>(turns);
  report_spread(state, spread(turn_ns, fov_ns));
}
BENCHMARK(BM_BudgetVerifyPerTurn)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- explore ------------------------------------------------------------------------------

namespace {
// The floor of budget::kFloorSeed with its monsters gone, so that explore walks it whole.
std::shared_ptr<Engine> quiet_floor() {
  Random rng{budget::kFloorSeed};
  std::shared_ptr<Engine> engine = new_game(rng);
  GameMap& map = *engine->game_map;
  for (Actor* actor : map.actors())
    if (actor != engine->player) map.entities.take(*actor);
  return engine;
}

void draw(const HandlerPtr& screen, TCOD_Console& root) {
  for (TCOD_ConsoleTile& tile : root) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
  screen->on_render(root);
  benchmark::DoNotOptimize(root.tiles);
}

// Explores the whole floor with 'x' alone, a frame drawn after every step, as the main loop
// would with no pause; `each_step` is told of the knowledge after each step.
template <class EachStep>
int explore_whole_floor(const std::shared_ptr<Engine>& engine, TCOD_Console& root, EachStep each_step) {
  HandlerPtr screen = std::make_shared<MainGameEventHandler>(engine);
  int steps = 0;
  for (int press = 0; press < 200; ++press) {
    screen = screen->handle_events(screen->with_command(Event::key_down(Key::x), key_bindings()));
    draw(screen, root);
    if (!dynamic_cast<WalkHandler*>(screen.get())) break;  // nothing left to explore
    while (dynamic_cast<WalkHandler*>(screen.get())) {
      screen = screen->handle_events(Event::tick());
      draw(screen, root);
      ++steps;
      each_step(*engine);
    }
  }
  return steps;
}
}  // namespace

// The planner's CPU for one step of explore, in FOV units: the route from what the player knows
// and the stop rules after the step, over every step of exploring the largest floor (the 30
// rooms of budget::kFloorSeed) whole. Making the knowledge from the game (knowledge_of) is
// reported beside it, on the floor explored whole, its largest.
void BM_BudgetExplorePlannerStep(benchmark::State& state) {
  const FovUnit fov;
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  std::vector<PlayerKnowledge> known;
  const std::shared_ptr<Engine> engine = quiet_floor();
  known.push_back(knowledge_of(*engine));
  explore_whole_floor(engine, *root, [&](const Engine& game) { known.push_back(knowledge_of(game)); });
  const Walk walk{WalkKind::explore};
  const WalkWords words{"t"};
  std::vector<double> plan_ns, fov_ns, knowledge_ns;
  for (auto _ : state) {
    for (std::size_t i = 1; i < known.size(); ++i) {
      fov_ns.push_back(fov.sample());
      const double start = thread_cpu_ns();
      benchmark::DoNotOptimize(walk_stop(walk, known[i - 1], known[i], words));
      benchmark::DoNotOptimize(walk_route(walk, known[i]));
      plan_ns.push_back(thread_cpu_ns() - start);
      const double made = thread_cpu_ns();
      benchmark::DoNotOptimize(knowledge_of(*engine));
      knowledge_ns.push_back(thread_cpu_ns() - made);
    }
  }
  state.counters["steps"] = static_cast<double>(known.size() - 1);
  // Floor never seen when explore says nothing is left (0: the floor was explored whole).
  int unexplored = 0;
  const GameMap& map = *engine->game_map;
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) unexplored += map.tiles(x, y).walkable && !map.explored(x, y);
  state.counters["unexplored_floor"] = unexplored;
  state.counters["plan_p99"] = percentile(plan_ns, 0.99);
  state.counters["knowledge_median"] = median(knowledge_ns);
  fov.describe(state);
  report(state, median(plan_ns), median(fov_ns), 60);
  report_spread(state, spread(plan_ns, fov_ns));
}
BENCHMARK(BM_BudgetExplorePlannerStep)->Iterations(1)->Unit(benchmark::kMillisecond);

// A whole floor explored by 'x' alone against the same steps typed as moves, wall clock, in the
// same run: what explore costs beyond the moves themselves (a frame is drawn after each step in
// both; explore's pauses between steps are left out).
void BM_BudgetExploreFloorAgainstMoves(benchmark::State& state) {
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  std::vector<Tile> path;
  explore_whole_floor(quiet_floor(), *root, [&](const Engine& game) { path.push_back(position(*game.player)); });
  std::map<Tile, Key> key_of;
  for (const auto& [key, step] : MOVE_KEYS) key_of.emplace(step, key);
  constexpr int samples = 21;
  std::vector<double> explore_ns, moves_ns;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      const std::shared_ptr<Engine> explored = quiet_floor();
      const double start = wall_ns();
      explore_whole_floor(explored, *root, [](const Engine&) {});
      explore_ns.push_back(wall_ns() - start);

      const std::shared_ptr<Engine> walked = quiet_floor();
      HandlerPtr screen = std::make_shared<MainGameEventHandler>(walked);
      const double typed = wall_ns();
      for (const Tile& to : path) {
        const Tile at = position(*walked->player);
        screen = screen->handle_events(screen->with_command(
            Event::key_down(key_of.at({to.first - at.first, to.second - at.second})), key_bindings()));
        draw(screen, *root);
      }
      moves_ns.push_back(wall_ns() - typed);
      if (position(*walked->player) != path.back()) throw std::logic_error("the typed moves went elsewhere");
    }
  }
  state.counters["steps"] = static_cast<double>(path.size());
  report(state, median(explore_ns), median(moves_ns), 3);
  report_spread(state, spread(explore_ns, moves_ns));
}
BENCHMARK(BM_BudgetExploreFloorAgainstMoves)->Iterations(1)->Unit(benchmark::kMillisecond);
