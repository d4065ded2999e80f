#include "engine.hpp"

#include <libtcod/fov.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "components/ai.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "save_limits.hpp"

namespace {
constexpr int fov_radius = 8;

struct MapDeleter {
  void operator()(TCOD_Map* map) const { TCOD_map_delete(map); }
};

// The libtcod map that update_fov computes on, kept from call to call: only its cells are
// written again each time, straight from the tiles.
TCOD_Map& fov_map_of_size(int width, int height) {
  thread_local std::unique_ptr<TCOD_Map, MapDeleter> map;
  if (!map || map->width != width || map->height != height) {
    map.reset(TCOD_map_new(width, height));
    if (!map) throw std::runtime_error("could not allocate the field-of-view map");
  }
  return *map;
}
}  // namespace

Engine::Engine(std::unique_ptr<Actor> player, GameSeed seed)
    : player{player.get()}, seed{seed}, unplaced_player_{std::move(player)} {}

Engine::~Engine() = default;

std::unique_ptr<Actor> Engine::take_player_for_new_floor() {
  if (unplaced_player_) return std::move(unplaced_player_);
  if (!game_map) throw std::logic_error("the player is on no floor");
  auto owned = game_map->entities.take(*player);
  if (!owned) throw std::logic_error("the player is not on the current floor");
  return std::unique_ptr<Actor>{static_cast<Actor*>(owned.release())};
}

Random Engine::floor_random(int floor) const {
  return Random::for_stream(seed.value, RandomStream::floor, static_cast<std::uint64_t>(floor));
}

Random& Engine::stumbles() {
  if (!stumbles_ || stumbles_turn_ != turn) {
    stumbles_ = Random::for_stream(seed.value, RandomStream::stumbles, static_cast<std::uint64_t>(turn));
    stumbles_turn_ = turn;
  }
  return *stumbles_;
}

void Engine::handle_enemy_turns() {
  // The turn stops at the save's limit, so that a game there still saves (turn by turn alike:
  // a thousand years of play).
  if (turn < save_limits::max_turn) ++turn;
  std::vector<Actor*> snapshot = game_map->actors();
  std::erase(snapshot, player);
  // No deed of a monster changes a tile, so the floor's walkability is read once for the phase;
  // every route is still planned on a fresh cost grid.
  const TerrainSnapshot terrain{*game_map};
  for (Actor* actor : snapshot) {
    // An actor killed earlier in this pass has lost its AI and is passed over.
    if (!actor->ai) continue;
    try {
      actor->ai->perform();
    } catch (const Impossible&) {
      // A monster's refused deed costs it its turn and nothing else.
    }
  }
}

void Engine::update_fov() {
  GameMap& map = *game_map;
  TCOD_Map& fov_map = fov_map_of_size(map.width, map.height);
  // libtcod's cells are in the same row order as our grids.
  for (int y = 0; y < map.height; ++y) {
    const tile_dt* tile = &map.tiles(0, y);
    TCOD_MapCell* cell = fov_map.cells + static_cast<std::size_t>(y) * map.width;
    for (int x = 0; x < map.width; ++x) cell[x] = {tile[x].transparent, tile[x].walkable, false};
  }
  if (TCOD_map_compute_fov(&fov_map, player->x, player->y, fov_radius, true, FOV_RESTRICTIVE) < 0)
    throw std::runtime_error(TCOD_get_error());
  for (int y = 0; y < map.height; ++y) {
    const TCOD_MapCell* cell = fov_map.cells + static_cast<std::size_t>(y) * map.width;
    bool* visible = &map.visible(0, y);
    bool* explored = &map.explored(0, y);
    for (int x = 0; x < map.width; ++x) {
      visible[x] = cell[x].fov;
      explored[x] = explored[x] || cell[x].fov;
    }
  }
}

void Engine::render(TCOD_Console& console) const {
  game_map->render(console);
  message_log.render(console, 21, 45, 40, 5);
  provided().render_status_panel(console, *this);
}

void Engine::save_as(const std::string& filename) const { provided().save(*this, filename); }

const EngineServices& Engine::provided() const {
  if (!services) throw std::logic_error("this engine was made without the services it draws and saves through");
  return *services;
}
