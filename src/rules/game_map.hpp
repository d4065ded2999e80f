#pragma once
// A floor of the dungeon, and the world settings that make each next floor.
#include <libtcod/console.h>

#include <memory>
#include <unordered_map>
#include <vector>

// Entity must be complete here: the constructor's defaulted vector<unique_ptr<Entity>>
// argument needs its destructor wherever this header is included.
#include "entity.hpp"
#include "entity_container.hpp"
#include "grid.hpp"
#include "procgen.hpp"
#include "tile_types.hpp"

class Engine;

// The entities of a floor. Owns them; has no order that any rule may rely on. Finding, adding
// and taking out one entity cost the same however many the floor holds.
class EntitySet {
 public:
  EntitySet();
  ~EntitySet();
  EntitySet(EntitySet&&) noexcept;
  EntitySet& operator=(EntitySet&&) noexcept;

  bool contains(const Entity& entity) const;
  // Adds an entity; an entity already in the set stays in it once.
  Entity& add(std::unique_ptr<Entity> entity);
  // Takes an entity out of the set and hands it over (null when it is not a member).
  std::unique_ptr<Entity> take(const Entity& entity);
  std::size_t size() const { return entities_.size(); }

  auto begin() const { return entities_.begin(); }
  auto end() const { return entities_.end(); }

 private:
  std::vector<std::unique_ptr<Entity>> entities_;
  // Where each member stands in entities_. Written only by add and take, the one way in and the
  // one way out, so it always names exactly the members.
  std::unordered_map<const Entity*, std::size_t> slot_;
};

class GameMap : public EntityContainer {
 public:
  GameMap(Engine& engine, int width, int height, std::vector<std::unique_ptr<Entity>> entities = {});
  ~GameMap() override;

  GameMap& gamemap() override { return *this; }

  // Living actors and items of the floor, in unspecified order.
  std::vector<Actor*> actors() const;
  std::vector<Item*> items() const;

  Entity* get_blocking_entity_at_location(int location_x, int location_y) const;
  Actor* get_actor_at_location(int x, int y) const;
  bool in_bounds(int x, int y) const { return 0 <= x && x < width && 0 <= y && y < height; }

  void render(TCOD_Console& console) const;

  Engine& engine;
  int width;
  int height;
  EntitySet entities;
  Grid<tile_dt> tiles;
  Grid<bool> visible;
  Grid<bool> explored;
  std::pair<int, int> downstairs_location{0, 0};
};

class GameWorld {
 public:
  struct Args {
    Engine& engine;
    int map_width;
    int map_height;
    int max_rooms;
    int room_min_size;
    int room_max_size;
    int current_floor = 0;
  };
  explicit GameWorld(const Args& args);
  // The dungeon of a new game (80 x 43 floors of up to 30 rooms of 6 to 10 cells), its current
  // floor `current_floor`: what new_game plays and the seed catalogue prints.
  static Args new_game_args(Engine& engine, int current_floor = 0) {
    return {.engine = engine,
            .map_width = 80,
            .map_height = 43,
            .max_rooms = 30,
            .room_min_size = 6,
            .room_max_size = 10,
            .current_floor = current_floor};
  }

  // Makes the next, deeper floor current and places the player on it.
  void generate_floor();

  Engine& engine;
  int map_width;
  int map_height;
  int max_rooms;
  int room_min_size;
  int room_max_size;
  int current_floor;
};

// Ownership of the player for a floor being generated: from the engine before the first floor
// exists, else from the current floor.
std::unique_ptr<Actor> take_player_for_new_floor(Engine& engine);
// What floor number `floor` of `engine` is carved from: a map of `map_width` x `map_height`
// solid wall with the player taken onto it, and the floor's own stream.
FloorStart floor_start(Engine& engine, int map_width, int map_height, int floor);
