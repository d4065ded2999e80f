// What a turn reuses from one computation to the next: the floor's walkability during an enemy
// phase, and the field-of-view map between calls. Each must give exactly what reading everything
// afresh gives.
#include <gtest/gtest.h>
#include <libtcod/fov.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "random.hpp"
#include "scenario.hpp"
#include "setup_game.hpp"

namespace {

using scenario::Scenario;

// Written out here independently of the game: walkable tiles cost 1, walls 0, and every
// blocking entity on a walkable tile adds 10.
CostGrid reference_cost_grid(const GameMap& map) {
  CostGrid cost{map.width, map.height, 0};
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) cost(x, y) = map.tiles(x, y).walkable ? 1 : 0;
  }
  for (const auto& entity : map.entities) {
    if (entity->blocks_movement && map.in_bounds(entity->x, entity->y) && cost(entity->x, entity->y) > 0)
      cost(entity->x, entity->y) = static_cast<std::int8_t>(cost(entity->x, entity->y) + 10);
  }
  return cost;
}

std::shared_ptr<Engine> game_on_floor(Random& rng, int floor) {
  std::shared_ptr<Engine> engine = new_game(rng);
  while (engine->game_world->current_floor < floor) engine->game_world->generate_floor();
  return engine;
}

TEST(TerrainSnapshot, CostGridIsTheOneReadAfreshWhileEntitiesMove) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    Random rng{seed};
    const std::shared_ptr<Engine> engine = game_on_floor(rng, 4);
    GameMap& map = *engine->game_map;
    EXPECT_EQ(monster_cost_grid(map), reference_cost_grid(map));
    const TerrainSnapshot terrain{map};
    EXPECT_EQ(monster_cost_grid(map), reference_cost_grid(map));
    // Monsters step about during a phase; the grid follows them.
    std::vector<Actor*> actors = map.actors();
    ASSERT_GE(actors.size(), 3u);
    int moved = 0;
    for (Actor* actor : actors) {
      for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}) {
        const int x = actor->x + dx, y = actor->y + dy;
        if (map.in_bounds(x, y) && map.tiles(x, y).walkable && !map.get_blocking_entity_at_location(x, y)) {
          actor->move(dx, dy);
          ++moved;
          break;
        }
      }
      EXPECT_EQ(monster_cost_grid(map), reference_cost_grid(map));
    }
    EXPECT_GT(moved, 0);
  }
}

TEST(TerrainSnapshot, AppliesOnlyToItsOwnFloorAndOnlyWhileItLives) {
  Scenario a{{
      "#######",
      "#@.k..#",
      "#######",
  }};
  Scenario b{{
      "#####",
      "#@..#",
      "#.#.#",
      "#####",
  }};
  GameMap& floor_a = a.map();
  {
    const TerrainSnapshot terrain{floor_a};
    EXPECT_EQ(monster_cost_grid(b.map()), reference_cost_grid(b.map()));
    {
      const TerrainSnapshot inner{b.map()};
      EXPECT_EQ(monster_cost_grid(b.map()), reference_cost_grid(b.map()));
    }
    // The outer snapshot is in force again: a tile changed behind its back is not seen (which is
    // why it is only made where tiles cannot change).
    floor_a.tiles(5, 1) = tile_types::wall;
    EXPECT_EQ(monster_cost_grid(floor_a)(5, 1), 1);
  }
  // Gone with its scope: the change is read.
  EXPECT_EQ(monster_cost_grid(floor_a)(5, 1), 0);
  EXPECT_EQ(monster_cost_grid(floor_a), reference_cost_grid(floor_a));
}

// Every actor's place, health and remembered route.
struct ActorState {
  std::string name;
  int x, y, hp;
  std::vector<std::pair<int, int>> path;
  bool operator==(const ActorState&) const = default;
};

std::vector<ActorState> states(const GameMap& map) {
  std::vector<ActorState> out;
  for (const auto& entity : map.entities) {
    const auto* actor = dynamic_cast<const Actor*>(entity.get());
    if (!actor) continue;
    ActorState state{actor->name, actor->x, actor->y, actor->fighter.hp(), {}};
    if (const auto* hostile = dynamic_cast<const HostileEnemy*>(actor->ai.get())) state.path = hostile->path;
    out.push_back(std::move(state));
  }
  return out;
}

TEST(TerrainSnapshot, EnemyPhaseIsTheSameAsEachMonsterActingOnItsOwn) {
  const std::vector<std::string> rows = {
      "##################", "#k..#......k.....#", "#.k.#.####.#####.#", "#..k...@.....k...#",
      "#.#####.####.#.#.#", "#k....k.......kk.#", "##################",
  };
  Scenario phased{rows};
  Scenario one_by_one{rows};
  for (Scenario* s : {&phased, &one_by_one}) {
    s->player().fighter.max_hp = 1000;
    s->player().fighter.set_hp(1000);
  }
  for (int turn = 0; turn < 8; ++turn) {
    SCOPED_TRACE(turn);
    phased.engine->handle_enemy_turns();
    std::vector<Actor*> actors = one_by_one.map().actors();
    std::erase(actors, &one_by_one.player());
    for (Actor* actor : actors) {
      if (!actor->ai) continue;
      try {
        actor->ai->perform();
      } catch (const Impossible&) {
      }
    }
    ASSERT_EQ(states(phased.map()), states(one_by_one.map()));
    phased.engine->update_fov();
    one_by_one.engine->update_fov();
  }
  // The monsters did close in, so routes were planned.
  EXPECT_LT(phased.player().fighter.hp(), 1000);
}

// The field-of-view map is kept between calls; floors of other sizes and shapes in turn must each
// see exactly what a fresh libtcod map sees.
TEST(EngineFov, EachFloorInTurnMatchesAFreshLibtcodMap) {
  Scenario pillars{{
      "###########",
      "#.........#",
      "#.#.#.#.#.#",
      "#....@....#",
      "#.#.#.#.#.#",
      "###########",
  }};
  Scenario corridor{{
      "##############",
      "#@...........#",
      "######.#######",
      "     #.#      ",
      "     ###      ",
  }};
  for (Scenario* s : {&pillars, &corridor, &pillars, &corridor}) {
    GameMap& map = s->map();
    for (bool& seen : map.visible) seen = true;  // stale from another floor must not survive
    s->engine->update_fov();
    std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> fresh{TCOD_map_new(map.width, map.height), &TCOD_map_delete};
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        TCOD_map_set_properties(fresh.get(), x, y, map.tiles(x, y).transparent, map.tiles(x, y).walkable);
      }
    }
    ASSERT_EQ(TCOD_map_compute_fov(fresh.get(), s->player().x, s->player().y, 8, true, FOV_RESTRICTIVE), TCOD_E_OK);
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        EXPECT_EQ(map.visible(x, y), TCOD_map_is_in_fov(fresh.get(), x, y)) << x << "," << y;
        EXPECT_TRUE(!map.visible(x, y) || map.explored(x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
