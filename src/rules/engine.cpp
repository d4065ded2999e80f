#include "engine.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "components/ai.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "field_of_view.hpp"
#include "save_limits.hpp"

namespace {
constexpr int fov_radius = 8;
}  // namespace

Engine::Engine(std::unique_ptr<Actor> player, GameSeed seed)
    : player{player.get()}, seed{seed}, unplaced_player{std::move(player)} {}

Engine::~Engine() = default;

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
  Grid<bool> transparent{map.width, map.height, false};
  std::transform(map.tiles.begin(), map.tiles.end(), transparent.begin(),
                 [](const tile_dt& tile) { return tile.transparent; });
  map.visible = compute_fov(transparent, player->x, player->y, fov_radius, /*light_walls=*/true);
  std::transform(map.explored.begin(), map.explored.end(), map.visible.begin(), map.explored.begin(),
                 [](bool explored, bool visible) { return explored || visible; });
}

void Engine::render(TCOD_Console& console) const {
  game_map->render(console);
  message_log.render(console, 21, 45, 40, 5);
}

void Engine::save_as(const std::string& filename) const { provided().save(*this, filename); }

GameStore& Engine::provided() const {
  if (!store) throw std::logic_error("this engine was made without the store it saves through");
  return *store;
}
