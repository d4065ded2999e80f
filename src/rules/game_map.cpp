#include "game_map.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "engine.hpp"
#include "entity.hpp"
#include "procgen.hpp"
#include "save_limits.hpp"

EntitySet::EntitySet() = default;
EntitySet::~EntitySet() = default;
EntitySet::EntitySet(EntitySet&&) noexcept = default;
EntitySet& EntitySet::operator=(EntitySet&&) noexcept = default;

bool EntitySet::contains(const Entity& entity) const { return slot_.contains(&entity); }

Entity& EntitySet::add(std::unique_ptr<Entity> entity) {
  Entity& added = *entity;
  if (contains(added)) {
    (void)entity.release();  // the set already owns it; two owners would free it twice
  } else {
    slot_.emplace(&added, entities_.size());
    entities_.push_back(std::move(entity));
  }
  return added;
}

std::unique_ptr<Entity> EntitySet::take(const Entity& entity) {
  const auto found = slot_.find(&entity);
  if (found == slot_.end()) return nullptr;
  const std::size_t slot = found->second;
  slot_.erase(found);
  auto taken = std::move(entities_[slot]);
  // The set has no order, so the last member may fill the gap.
  if (slot + 1 != entities_.size()) {
    entities_[slot] = std::move(entities_.back());
    slot_[entities_[slot].get()] = slot;
  }
  entities_.pop_back();
  return taken;
}

GameMap::GameMap(Engine& engine, int width, int height, std::vector<std::unique_ptr<Entity>> initial_entities)
    : engine{engine},
      width{width},
      height{height},
      tiles{width, height, tile_types::wall},
      visible{width, height, false},
      explored{width, height, false} {
  for (auto& entity : initial_entities) entities.add(std::move(entity));
}

GameMap::~GameMap() = default;

std::vector<Actor*> GameMap::actors() const {
  std::vector<Actor*> result;
  for (const auto& entity : entities) {
    auto* actor = dynamic_cast<Actor*>(entity.get());
    if (actor && actor->is_alive()) result.push_back(actor);
  }
  return result;
}

std::vector<Item*> GameMap::items() const {
  std::vector<Item*> result;
  for (const auto& entity : entities) {
    if (auto* item = dynamic_cast<Item*>(entity.get())) result.push_back(item);
  }
  return result;
}

Entity* GameMap::get_blocking_entity_at_location(int location_x, int location_y) const {
  for (const auto& entity : entities) {
    if (entity->blocks_movement && entity->x == location_x && entity->y == location_y) return entity.get();
  }
  return nullptr;
}

Actor* GameMap::get_actor_at_location(int x, int y) const {
  for (const auto& entity : entities) {
    auto* actor = dynamic_cast<Actor*>(entity.get());
    if (actor && actor->is_alive() && actor->x == x && actor->y == y) return actor;
  }
  return nullptr;
}

void GameMap::render(TCOD_Console& console) const {
  // Tile layer: one element-wise selection straight into the console's cell array, a row at a
  // time (the console may be wider than the floor).
  const int columns = std::min(width, console.w);
  const int rows = std::min(height, console.h);
  for (int y = 0; y < rows; ++y) {
    TCOD_ConsoleTile* out = console.tiles + static_cast<std::size_t>(y) * console.w;
    const tile_dt* tile_row = &tiles(0, y);
    const bool* visible_row = &visible(0, y);
    const bool* explored_row = &explored(0, y);
    for (int x = 0; x < columns; ++x) {
      out[x] = visible_row[x] ? tile_row[x].light : explored_row[x] ? tile_row[x].dark : tile_types::SHROUD;
    }
  }

  // Entity layer: corpses, then items, then actors, each only where the player sees it now.
  std::vector<const Entity*> shown;
  shown.reserve(entities.size());
  for (const auto& entity : entities) {
    if (in_bounds(entity->x, entity->y) && visible(entity->x, entity->y)) shown.push_back(entity.get());
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Entity* a, const Entity* b) {
    return static_cast<int>(a->render_order) < static_cast<int>(b->render_order);
  });
  for (const Entity* entity : shown) {
    if (entity->x >= console.w || entity->y >= console.h) continue;
    TCOD_ConsoleTile& cell = console.tiles[static_cast<std::size_t>(entity->y) * console.w + entity->x];
    cell.ch = static_cast<int>(entity->char_);
    cell.fg = {entity->color.r, entity->color.g, entity->color.b, 255};
  }
}

GameWorld::GameWorld(const Args& args)
    : engine{args.engine},
      map_width{args.map_width},
      map_height{args.map_height},
      max_rooms{args.max_rooms},
      room_min_size{args.room_min_size},
      room_max_size{args.room_max_size},
      current_floor{args.current_floor} {}

void GameWorld::generate_floor() {
  // The deepest floor a save holds is the last to be numbered: stairs below it lead to another
  // floor of the same number, so the game stays savable.
  current_floor = static_cast<int>(std::min<std::int64_t>(std::int64_t{current_floor} + 1, save_limits::max_floor));
  engine.game_map = generate_dungeon(max_rooms, room_min_size, room_max_size,
                                     floor_start(engine, map_width, map_height, current_floor));
}

std::unique_ptr<Actor> take_player_for_new_floor(Engine& engine) {
  if (engine.unplaced_player) return std::move(engine.unplaced_player);
  if (!engine.game_map) throw std::logic_error("the player is on no floor");
  auto owned = engine.game_map->entities.take(*engine.player);
  if (!owned) throw std::logic_error("the player is not on the current floor");
  return std::unique_ptr<Actor>{static_cast<Actor*>(owned.release())};
}

FloorStart floor_start(Engine& engine, int map_width, int map_height, int floor) {
  std::unique_ptr<Actor> owned_player = take_player_for_new_floor(engine);
  Actor& player = *owned_player;
  std::vector<std::unique_ptr<Entity>> entities;
  entities.push_back(std::move(owned_player));
  // A new floor is solid wall; rooms and corridors are carved out of it.
  return {std::make_unique<GameMap>(engine, map_width, map_height, std::move(entities)), player, floor,
          engine.seed.floor_random(floor)};
}
