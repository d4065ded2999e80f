#pragma once
// Floor layout (rooms, corridors, stairs) and how each room is stocked.
#include <memory>
#include <utility>
#include <vector>

#include "random.hpp"

class Actor;
class Entity;
class GameMap;

class RectangularRoom {
 public:
  RectangularRoom(int x, int y, int width, int height) : x1{x}, y1{y}, x2{x + width}, y2{y + height} {}

  std::pair<int, int> center() const { return {(x1 + x2) / 2, (y1 + y2) / 2}; }
  // The carved area, bounds inclusive.
  struct Area {
    int x_min, x_max, y_min, y_max;
  };
  Area inner() const { return {x1 + 1, x2 - 1, y1 + 1, y2 - 1}; }
  // Non-strict: rooms whose outlines merely touch intersect.
  bool intersects(const RectangularRoom& other) const {
    return x1 <= other.x2 && x2 >= other.x1 && y1 <= other.y2 && y2 >= other.y1;
  }

  int x1, y1, x2, y2;
};

// (lowest floor, value) pairs in ascending order of floor.
using MaxValueByFloor = std::vector<std::pair<int, int>>;
// An ordered map from lowest floor to (prototype, weight) entries, in insertion order.
using WeightedChancesByFloor = std::vector<std::pair<int, std::vector<std::pair<const Entity*, int>>>>;

const MaxValueByFloor& max_monsters_by_floor();
const MaxValueByFloor& max_items_by_floor();
const WeightedChancesByFloor& enemy_chances();
const WeightedChancesByFloor& item_chances();

int get_max_value_for_floor(const MaxValueByFloor& max_value_by_floor, int floor);
std::vector<const Entity*> get_entities_at_random(Random& rng, const WeightedChancesByFloor& weighted_chances_by_floor,
                                                  int number_of_entities, int floor);
void place_entities(Random& rng, const RectangularRoom& room, GameMap& dungeon, int floor_number);

// The tiles of an L-shaped corridor from `start` to `end`; the corner is yielded by both legs.
std::vector<std::pair<int, int>> tunnel_between(Random& rng, std::pair<int, int> start, std::pair<int, int> end);

// What a new floor is carved from: a map of solid wall that holds the player alone, the floor's
// number and the stream it is drawn from (made by floor_start, game_map.hpp).
struct FloorStart {
  std::unique_ptr<GameMap> dungeon;
  Actor& player;
  int floor_number;
  Random rng;
};

// Carves and stocks `start.dungeon`, puts the player in its first room and hands it back.
std::unique_ptr<GameMap> generate_dungeon(int max_rooms, int room_min_size, int room_max_size, FloorStart start);
