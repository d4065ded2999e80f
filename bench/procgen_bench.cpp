// How long one floor takes to generate and stock, next to one field-of-view computation on the
// same kind of floor: FOV runs every turn, so it is the natural yardstick for a cost paid once
// per descent.
#include <benchmark/benchmark.h>
#include <libtcod/fov.h>

#include <memory>

#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "procgen.hpp"
#include "random.hpp"

namespace {

constexpr int kMapWidth = 80;
constexpr int kMapHeight = 43;
constexpr int kMaxRooms = 30;
constexpr int kRoomMinSize = 6;
constexpr int kRoomMaxSize = 10;
constexpr int kFloor = 6;  // deep enough that every table entry and the largest room stock apply

// A game whose world says floor 6, so each generated floor is stocked from the deepest tables.
struct DeepGame {
  explicit DeepGame(std::uint64_t seed) : rng{seed} {
    auto player = std::unique_ptr<Actor>{static_cast<Actor*>(entity_factories::player().clone().release())};
    engine = std::make_shared<Engine>(std::move(player), rng);
    engine->game_world = std::make_unique<GameWorld>(GameWorld::Args{
        .engine = *engine,
        .map_width = kMapWidth,
        .map_height = kMapHeight,
        .max_rooms = kMaxRooms,
        .room_min_size = kRoomMinSize,
        .room_max_size = kRoomMaxSize,
        .current_floor = kFloor,
    });
  }
  // Replaces the current floor with a new one; the player moves over.
  GameMap& regenerate() {
    engine->game_map = generate_dungeon(kMaxRooms, kRoomMinSize, kRoomMaxSize,
                                        floor_start(*engine, kMapWidth, kMapHeight, engine->game_world->current_floor));
    return *engine->game_map;
  }

  Random rng;
  std::shared_ptr<Engine> engine;
};

void BM_GenerateStockedFloor(benchmark::State& state) {
  DeepGame game{1};
  std::size_t entities = 0;
  for (auto _ : state) {
    GameMap& floor = game.regenerate();
    entities += floor.entities.size();
    benchmark::DoNotOptimize(floor.tiles.data());
  }
  state.counters["entities/floor"] =
      benchmark::Counter(static_cast<double>(entities), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GenerateStockedFloor)->Unit(benchmark::kMicrosecond);

void BM_FovOnGeneratedFloor(benchmark::State& state) {
  DeepGame game{1};
  const GameMap& floor = game.regenerate();
  std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> map{TCOD_map_new(floor.width, floor.height), &TCOD_map_delete};
  for (int y = 0; y < floor.height; ++y) {
    for (int x = 0; x < floor.width; ++x) {
      TCOD_map_set_properties(map.get(), x, y, floor.tiles(x, y).transparent, floor.tiles(x, y).walkable);
    }
  }
  const Actor& player = *game.engine->player;
  for (auto _ : state) {
    TCOD_map_compute_fov(map.get(), player.x, player.y, 8, true, FOV_RESTRICTIVE);
    benchmark::DoNotOptimize(map.get());
  }
}
BENCHMARK(BM_FovOnGeneratedFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
