/*
 * Builds real game floors from fixed seeds and turns them into text whose changes can be compared.
 * One loop makes a fresh engine per floor and lends it to a callback; one caller draws the map,
 * the other walks the player over it and condenses the views into counts and a digest.
 */
#include "seed_catalogue.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "tile_types.hpp"

namespace {
constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
}  // namespace

void for_each_catalogue_floor(const std::function<void(std::uint64_t seed, int depth, Engine& engine)>& visit) {
  for (const std::uint64_t seed : {1ULL, 2ULL, 3ULL, 4ULL, 5ULL, 0xffffffffffffffffULL}) {
    for (const int depth : {1, 2, 3}) {
      // The clone's ownership passes straight from one unique_ptr to the other; the static_cast
      // requires the player prototype to be an Actor.
      auto player = std::unique_ptr<Actor>{static_cast<Actor*>(entity_factories::player().clone().release())};
      auto engine = std::make_shared<Engine>(std::move(player), GameSeed{seed});
      // The world is set up at depth - 1, so that generate_floor brings it to `depth`.
      engine->game_world = std::make_unique<GameWorld>(GameWorld::new_game_args(*engine, depth - 1));
      engine->game_world->generate_floor();
      visit(seed, depth, *engine);
    }
  }
}

std::string floor_as_text(const GameMap& map) {
  std::vector<std::string> rows(static_cast<std::size_t>(map.height), std::string(map.width, '?'));
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const tile_dt& tile = map.tiles(x, y);
      rows[y][x] = tile == tile_types::wall          ? '#'
                   : tile == tile_types::floor       ? '.'
                   : tile == tile_types::down_stairs ? '>'
                                                     : '?';
    }
  }
  // Entities come after the tiles so that their glyphs win, and the last one on a shared cell
  // shows. Positions are used unchecked and must lie on the map.
  for (const auto& entity : map.entities) rows[entity->y][entity->x] = static_cast<char>(entity->char_);
  std::string text;
  for (const auto& row : rows) text += row + '\n';
  return text;
}

std::string seed_catalogue() {
  std::string catalogue;
  for_each_catalogue_floor([&](std::uint64_t seed, int depth, Engine& engine) {
    catalogue += "seed " + std::to_string(seed) + " floor " + std::to_string(depth) + "\n";
    catalogue += floor_as_text(*engine.game_map);
  });
  return catalogue;
}

std::string catalogue_views() {
  std::string views;
  for_each_catalogue_floor([&](std::uint64_t seed, int depth, Engine& engine) {
    GameMap& map = *engine.game_map;
    long places = 0;
    long seen = 0;
    std::uint64_t digest = fnv_offset;
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        if (!map.tiles(x, y).walkable) continue;
        engine.player->x = x;
        engine.player->y = y;
        engine.update_fov();
        ++places;
        for (const bool visible : map.visible) {
          seen += visible ? 1 : 0;
          // The digest runs on across all the places of a floor, so the order of both loops is
          // part of its value; a view that moves without changing `seen` still alters it.
          digest = (digest ^ (visible ? 1U : 0U)) * fnv_prime;
        }
      }
    }
    char line[128];
    std::snprintf(line, sizeof line, "seed %llu floor %d: %ld places, %ld tiles seen, digest %016llx\n",
                  static_cast<unsigned long long>(seed), depth, places, seen, static_cast<unsigned long long>(digest));
    views += line;
  });
  return views;
}
