#include "procgen.hpp"

#include <libtcod/bresenham.h>

#include <algorithm>

#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "random.hpp"
#include "tile_types.hpp"

// How many monsters and items a room may hold, rising with depth.
const MaxValueByFloor& max_monsters_by_floor() {
  static const MaxValueByFloor table{{1, 2}, {4, 3}, {6, 5}};
  return table;
}

const MaxValueByFloor& max_items_by_floor() {
  static const MaxValueByFloor table{{1, 1}, {4, 2}};
  return table;
}

// Which monsters and items turn up from a given depth on. A later entry for a prototype
// replaces its weight, so goblins grow commoner as the player goes down.
const WeightedChancesByFloor& enemy_chances() {
  namespace ef = entity_factories;
  static const WeightedChancesByFloor table{
      {0, {{&ef::kobold(), 70}}}, {2, {{&ef::imp(), 60}}},    {3, {{&ef::goblin(), 30}}},
      {4, {{&ef::goblin(), 40}}}, {5, {{&ef::goblin(), 50}}},
  };
  return table;
}

const WeightedChancesByFloor& item_chances() {
  namespace ef = entity_factories;
  static const WeightedChancesByFloor table{
      {0, {{&ef::health_potion(), 35}}},
      {2, {{&ef::confusion_scroll(), 10}, {&ef::sword(), 5}}},
      {4, {{&ef::lightning_scroll(), 25}, {&ef::leather_armor(), 15}}},
      {6, {{&ef::fireball_scroll(), 25}, {&ef::chain_mail(), 15}}},
  };
  return table;
}

int get_max_value_for_floor(const MaxValueByFloor& max_value_by_floor, int floor) {
  int current_value = 0;
  for (const auto& [floor_minimum, value] : max_value_by_floor) {
    if (floor_minimum > floor) break;
    current_value = value;
  }
  return current_value;
}

std::vector<const Entity*> get_entities_at_random(Random& rng, const WeightedChancesByFloor& weighted_chances_by_floor,
                                                  int number_of_entities, int floor) {
  // Merged in table order; a prototype seen again keeps its first position, so the draws
  // below depend only on the table, never on pointer values.
  std::vector<const Entity*> prototypes;
  std::vector<int> weights;
  for (const auto& [floor_minimum, entries] : weighted_chances_by_floor) {
    if (floor_minimum > floor) break;
    for (const auto& [prototype, weight] : entries) {
      const auto found = std::find(prototypes.begin(), prototypes.end(), prototype);
      if (found != prototypes.end()) {
        weights[static_cast<std::size_t>(found - prototypes.begin())] = weight;
      } else {
        prototypes.push_back(prototype);
        weights.push_back(weight);
      }
    }
  }

  std::vector<const Entity*> chosen;
  if (number_of_entities <= 0) return chosen;
  chosen.reserve(static_cast<std::size_t>(number_of_entities));
  for (int i = 0; i < number_of_entities; ++i) chosen.push_back(prototypes[rng.weighted_index(weights)]);
  return chosen;
}

namespace {
bool any_entity_at(const GameMap& dungeon, int x, int y) {
  return std::any_of(dungeon.entities.begin(), dungeon.entities.end(),
                     [&](const auto& entity) { return entity->x == x && entity->y == y; });
}
}  // namespace

void place_entities(Random& rng, const RectangularRoom& room, GameMap& dungeon, int floor_number) {
  // All counts and picks are drawn before any position, so a seed fixes what a room holds
  // independently of where things land.
  const int number_of_monsters = rng.randint(0, get_max_value_for_floor(max_monsters_by_floor(), floor_number));
  const int number_of_items = rng.randint(0, get_max_value_for_floor(max_items_by_floor(), floor_number));

  const auto monsters = get_entities_at_random(rng, enemy_chances(), number_of_monsters, floor_number);
  const auto items = get_entities_at_random(rng, item_chances(), number_of_items, floor_number);

  auto place_one = [&](const Entity* prototype) {
    const int x = rng.randint(room.x1 + 1, room.x2 - 1);
    const int y = rng.randint(room.y1 + 1, room.y2 - 1);
    // One try only: a crowded room simply ends up with fewer things in it.
    if (any_entity_at(dungeon, x, y)) return;
    prototype->spawn(dungeon, x, y);
  };
  for (const Entity* prototype : monsters) place_one(prototype);
  for (const Entity* prototype : items) place_one(prototype);
}

std::vector<std::pair<int, int>> tunnel_between(Random& rng, std::pair<int, int> start, std::pair<int, int> end) {
  const auto [x1, y1] = start;
  const auto [x2, y2] = end;
  const std::pair<int, int> corner = rng.coin() ? std::pair{x2, y1} : std::pair{x1, y2};

  std::vector<std::pair<int, int>> tiles;
  const auto add_leg = [&tiles](std::pair<int, int> from, std::pair<int, int> to) {
    for (const auto& [x, y] : tcod::BresenhamLine({from.first, from.second}, {to.first, to.second})) {
      tiles.emplace_back(x, y);
    }
  };
  add_leg(start, corner);
  add_leg(corner, end);
  return tiles;
}

std::unique_ptr<GameMap> generate_dungeon(int max_rooms, int room_min_size, int room_max_size, FloorStart start) {
  std::unique_ptr<GameMap> dungeon = std::move(start.dungeon);
  Actor& player = start.player;
  Random& rng = start.rng;
  const int map_width = dungeon->width;
  const int map_height = dungeon->height;
  std::vector<RectangularRoom> rooms;
  // Stays at the map's corner when only one room is accepted.
  std::pair<int, int> stairs_location{0, 0};

  for (int attempt = 0; attempt < max_rooms; ++attempt) {
    const int room_width = rng.randint(room_min_size, room_max_size);
    const int room_height = rng.randint(room_min_size, room_max_size);
    const int x = rng.randint(0, map_width - room_width - 1);
    const int y = rng.randint(0, map_height - room_height - 1);
    const RectangularRoom new_room{x, y, room_width, room_height};

    // Touching counts as intersecting, so two rooms always keep a wall between them.
    if (std::any_of(rooms.begin(), rooms.end(), [&](const RectangularRoom& r) { return new_room.intersects(r); })) {
      continue;
    }

    const auto area = new_room.inner();
    for (int ty = area.y_min; ty <= area.y_max; ++ty) {
      for (int tx = area.x_min; tx <= area.x_max; ++tx) dungeon->tiles(tx, ty) = tile_types::floor;
    }

    if (rooms.empty()) {
      const auto [cx, cy] = new_room.center();
      player.place(cx, cy, *dungeon);
    } else {
      for (const auto& [tx, ty] : tunnel_between(rng, rooms.back().center(), new_room.center())) {
        dungeon->tiles(tx, ty) = tile_types::floor;
      }
      // The last room joined to the rest gets the way down.
      stairs_location = new_room.center();
    }

    place_entities(rng, new_room, *dungeon, start.floor_number);
    rooms.push_back(new_room);
  }

  dungeon->tiles(stairs_location.first, stairs_location.second) = tile_types::down_stairs;
  dungeon->downstairs_location = stairs_location;
  return dungeon;
}
