// The per-turn costs of a running game: drawing the screen, recomputing the view, one monster's
// route and a whole enemy phase. One libtcod field-of-view computation on the same floor is the
// yardstick: it is the cheapest thing the game does every turn.
#include <benchmark/benchmark.h>
#include <libtcod/console.h>
#include <libtcod/fov.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "message_log.hpp"
#include "random.hpp"
#include "render_functions.hpp"
#include "setup_game.hpp"

namespace {

using Tile = std::pair<int, int>;

// This thread's CPU time: the ratios below stay meaningful on a machine busy with other work.
double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

constexpr std::uint64_t kSeed = 7;
constexpr int kLogLength = 10'000;
constexpr int kMonsters = 40;

// A new game: a 30-room floor of 80 × 43, the player in the first room.
struct Game {
  Game() : rng{kSeed}, engine{new_game(rng)} {}
  GameMap& map() const { return *engine->game_map; }

  std::vector<Tile> free_floor_tiles() const {
    std::vector<Tile> tiles;
    for (int y = 0; y < map().height; ++y) {
      for (int x = 0; x < map().width; ++x) {
        if (map().tiles(x, y).walkable && !map().get_blocking_entity_at_location(x, y)) tiles.emplace_back(x, y);
      }
    }
    return tiles;
  }

  Random rng;
  std::shared_ptr<Engine> engine;
};

// A libtcod map with the floor's transparency, for the yardstick.
std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> tcod_map_of(const GameMap& floor) {
  std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> map{TCOD_map_new(floor.width, floor.height), &TCOD_map_delete};
  for (int y = 0; y < floor.height; ++y) {
    for (int x = 0; x < floor.width; ++x) {
      TCOD_map_set_properties(map.get(), x, y, floor.tiles(x, y).transparent, floor.tiles(x, y).walkable);
    }
  }
  return map;
}

// Nanoseconds of one libtcod FOV computation from the player's tile, averaged over many.
double fov_yardstick_ns(const Game& game) {
  auto map = tcod_map_of(game.map());
  const Actor& player = *game.engine->player;
  constexpr int repetitions = 5000;
  const double start = thread_cpu_ns();
  for (int i = 0; i < repetitions; ++i) {
    TCOD_map_compute_fov(map.get(), player.x, player.y, 8, true, FOV_RESTRICTIVE);
    benchmark::DoNotOptimize(map.get());
  }
  return (thread_cpu_ns() - start) / repetitions;
}

void BM_EngineTcodFovYardstick(benchmark::State& state) {
  Game game;
  auto map = tcod_map_of(game.map());
  const Actor& player = *game.engine->player;
  for (auto _ : state) {
    TCOD_map_compute_fov(map.get(), player.x, player.y, 8, true, FOV_RESTRICTIVE);
    benchmark::DoNotOptimize(map.get());
  }
}
BENCHMARK(BM_EngineTcodFovYardstick)->Unit(benchmark::kMicrosecond);

void BM_EngineUpdateFov(benchmark::State& state) {
  Game game;
  for (auto _ : state) {
    game.engine->update_fov();
    benchmark::DoNotOptimize(game.map().visible.data());
  }
}
BENCHMARK(BM_EngineUpdateFov)->Unit(benchmark::kMicrosecond);

// The whole game screen with every tile remembered, the left half in view, extra monsters and
// items on the floor and a long message log.
void BM_EngineRender(benchmark::State& state) {
  Game game;
  GameMap& floor = game.map();
  auto free_tiles = game.free_floor_tiles();
  for (std::size_t i = 0; i < free_tiles.size(); i += 23) {
    const auto [x, y] = free_tiles[i];
    const Entity& prototype =
        i % 2 ? static_cast<const Entity&>(entity_factories::kobold()) : entity_factories::health_potion();
    prototype.spawn(floor, x, y);
  }
  for (int y = 0; y < floor.height; ++y) {
    for (int x = 0; x < floor.width; ++x) {
      floor.explored(x, y) = true;
      floor.visible(x, y) = x < floor.width / 2;
    }
  }
  for (int i = 0; i < kLogLength; ++i) {
    game.engine->message_log.add_message("Message " + std::to_string(i) + std::string(i % 37, 'x'));
  }
  game.engine->mouse_location = {game.engine->player->x, game.engine->player->y};
  auto console = tcod::new_console(80, 50);
  for (auto _ : state) {
    // As the game screen draws it: the engine's floor and log, the screens' status panel.
    game.engine->render(*console);
    render_status_panel(*console, *game.engine);
    benchmark::DoNotOptimize(console->tiles);
  }
  state.counters["entities"] = static_cast<double>(floor.entities.size());
}
BENCHMARK(BM_EngineRender)->Unit(benchmark::kMicrosecond);

// The log panel (40 × 5) and the history window (72 × 42) over a log of two million messages:
// a long game's log drawn from a few hundred texts (argument 0), or a first message followed by
// messages that wrap to no line at all (argument 1), which drawing steps over at once. Both cost
// about the same per frame, whatever the log holds.
const MessageLog& two_million_messages(bool blank) {
  static MessageLog logs[2];
  MessageLog& log = logs[blank ? 1 : 0];
  if (!log.empty()) return log;
  constexpr std::size_t kMessages = 2'000'000;
  if (blank) {
    log.add_message("The first message, far above the rest.");
    const char* const nothing[] = {"", "\t", "\n\n", " \r\n ", "\u2028"};
    while (log.size() < kMessages) log.add_message(nothing[log.size() % 5], color::white, false);
  } else {
    while (log.size() < kMessages) {
      const std::size_t i = log.size();
      log.add_message("Kobold attacks Player for " + std::to_string(i % 397) + " hit points.");
    }
  }
  return log;
}

void BM_MessageLogPanel(benchmark::State& state) {
  const MessageLog& log = two_million_messages(state.range(0) == 1);
  auto console = tcod::new_console(80, 50);
  for (auto _ : state) {
    log.render(*console, 21, 45, 40, 5);
    benchmark::DoNotOptimize(console->tiles);
  }
  state.counters["messages"] = static_cast<double>(log.size());
  state.counters["texts"] = static_cast<double>(log.distinct_texts());
}
BENCHMARK(BM_MessageLogPanel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MessageLogHistory(benchmark::State& state) {
  const MessageLog& log = two_million_messages(state.range(0) == 1);
  auto console = tcod::new_console(74, 44);
  for (auto _ : state) {
    log.render_messages(*console, 1, 1, 72, 42, log.size());
    benchmark::DoNotOptimize(console->tiles);
  }
  state.counters["messages"] = static_cast<double>(log.size());
}
BENCHMARK(BM_MessageLogHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One monster's route between the two floor tiles farthest apart, and its cost in FOV
// computations on the same floor.
void BM_EngineGetPathToFarTile(benchmark::State& state) {
  Game game;
  const auto tiles = game.free_floor_tiles();
  Tile from = tiles.front();
  Tile to = tiles.back();
  long best = -1;
  for (const Tile& a : tiles) {
    for (const Tile& b : tiles) {
      const long dx = a.first - b.first;
      const long dy = a.second - b.second;
      if (dx * dx + dy * dy > best) {
        best = dx * dx + dy * dy;
        from = a;
        to = b;
      }
    }
  }
  auto& walker = static_cast<Actor&>(entity_factories::kobold().spawn(game.map(), from.first, from.second));
  std::size_t steps = 0;
  const double start = thread_cpu_ns();
  for (auto _ : state) {
    const auto path = walker.ai->get_path_to(to.first, to.second);
    steps = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  const double path_ns = (thread_cpu_ns() - start) / static_cast<double>(state.iterations());
  const double fov_ns = fov_yardstick_ns(game);
  state.counters["path_steps"] = static_cast<double>(steps);
  state.counters["fov_ns"] = fov_ns;
  state.counters["path_over_fov"] = path_ns / fov_ns;
}
BENCHMARK(BM_EngineGetPathToFarTile)->Unit(benchmark::kMicrosecond);

// One enemy phase with 40 hostile monsters that all see the player (the whole floor is marked
// in view, so every one of them plans a route this turn). Every monster and the player are put
// back between phases, so each timed phase starts from the same position.
void BM_EngineEnemyPhase40(benchmark::State& state) {
  Game game;
  GameMap& floor = game.map();
  Actor& player = *game.engine->player;
  player.fighter.max_hp = 1'000'000;

  auto free_tiles = game.free_floor_tiles();
  Random placement{kSeed + 1};
  int living = static_cast<int>(floor.actors().size()) - 1;
  while (living < kMonsters) {
    const std::size_t pick = placement.index(free_tiles.size());
    const auto [x, y] = free_tiles[pick];
    free_tiles.erase(free_tiles.begin() + static_cast<std::ptrdiff_t>(pick));
    if (std::max(std::abs(x - player.x), std::abs(y - player.y)) <= 1) continue;
    entity_factories::kobold().spawn(floor, x, y);
    ++living;
  }
  struct Start {
    Actor* actor;
    Tile at;
  };
  std::vector<Start> starts;
  for (Actor* actor : floor.actors()) {
    if (actor != &player) starts.push_back({actor, {actor->x, actor->y}});
  }
  for (bool& seen : floor.visible) seen = true;

  double phase_ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const Start& start : starts) {
      start.actor->x = start.at.first;
      start.actor->y = start.at.second;
      if (auto* hostile = dynamic_cast<HostileEnemy*>(start.actor->ai.get())) hostile->path.clear();
    }
    player.fighter.set_hp(player.fighter.max_hp);
    state.ResumeTiming();
    const double start = thread_cpu_ns();
    game.engine->handle_enemy_turns();
    phase_ns += thread_cpu_ns() - start;
  }
  const double fov_ns = fov_yardstick_ns(game);
  state.counters["monsters"] = static_cast<double>(starts.size());
  state.counters["fov_ns"] = fov_ns;
  state.counters["phase_over_fov"] = phase_ns / static_cast<double>(state.iterations()) / fov_ns;
}
BENCHMARK(BM_EngineEnemyPhase40)->Unit(benchmark::kMillisecond);

}  // namespace
