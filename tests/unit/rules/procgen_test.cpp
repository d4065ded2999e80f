#include "procgen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "random.hpp"
#include "seed_catalogue.hpp"
#include "tile_types.hpp"

namespace {

namespace ef = entity_factories;
using Tile = std::pair<int, int>;
using Tiles = std::vector<Tile>;

constexpr int kMapWidth = 80;
constexpr int kMapHeight = 43;

std::unique_ptr<Actor> fresh_player() {
  return std::unique_ptr<Actor>{static_cast<Actor*>(ef::player().clone().release())};
}

// A game as a new game sets it up, with no floor yet: the first generate_floor() makes floor
// `first_floor`.
struct Game {
  explicit Game(std::uint64_t seed, int first_floor = 1, int max_rooms = 30) {
    engine = std::make_shared<Engine>(fresh_player(), GameSeed{seed});
    engine->game_world = std::make_unique<GameWorld>(GameWorld::Args{
        .engine = *engine,
        .map_width = kMapWidth,
        .map_height = kMapHeight,
        .max_rooms = max_rooms,
        .room_min_size = 6,
        .room_max_size = 10,
        .current_floor = first_floor - 1,
    });
  }
  GameMap& next_floor() {
    engine->game_world->generate_floor();
    return *engine->game_map;
  }

  std::shared_ptr<Engine> engine;
};

// A floor with nothing on it yet, for stocking single rooms.
struct BareFloor {
  explicit BareFloor(std::uint64_t seed, int width = 20, int height = 20)
      : rng{seed}, engine{std::make_shared<Engine>(fresh_player(), GameSeed{seed})}, floor{*engine, width, height} {}
  Random rng;
  std::shared_ptr<Engine> engine;
  GameMap floor;
};

// The kinds that may appear on each depth, written out from the depth tables by hand.
std::set<std::string> allowed_names(int floor) {
  std::set<std::string> names{"Player", "Kobold", "Health Potion"};
  if (floor >= 2) names.insert({"Imp", "Confusion Scroll", "Sword"});
  if (floor >= 3) names.insert("Goblin");
  if (floor >= 4) names.insert({"Lightning Scroll", "Leather Armor"});
  if (floor >= 6) names.insert({"Fireball Scroll", "Chain Mail"});
  return names;
}

bool is_walkable(const GameMap& map, int x, int y) { return map.tiles(x, y).walkable; }

// Every field of an entity that play could disturb, as text, so a before/after pair compares at once.
std::string describe(const Entity& entity) {
  std::ostringstream out;
  out << entity.name << " '" << static_cast<std::uint32_t>(entity.char_) << "' (" << int{entity.color.r} << ','
      << int{entity.color.g} << ',' << int{entity.color.b} << ") at " << entity.x << ',' << entity.y
      << " parent=" << entity.parent << " blocks=" << entity.blocks_movement
      << " order=" << static_cast<int>(entity.render_order);
  if (const auto* actor = dynamic_cast<const Actor*>(&entity)) {
    out << " ai=" << (actor->ai ? actor->ai->kind() : "none") << " hp=" << actor->fighter.hp() << '/'
        << actor->fighter.max_hp << " def=" << actor->fighter.base_defense << " pow=" << actor->fighter.base_power
        << " inv=" << actor->inventory.items.size() << '/' << actor->inventory.capacity
        << " weapon=" << actor->equipment.weapon << " armor=" << actor->equipment.armor
        << " level=" << actor->level.current_level << ',' << actor->level.current_xp << ','
        << actor->level.level_up_base << ',' << actor->level.level_up_factor << ',' << actor->level.xp_given;
  }
  if (const auto* item = dynamic_cast<const Item*>(&entity)) {
    if (item->consumable) out << " consumable=" << item->consumable->kind();
    if (item->equippable) {
      out << " equippable=" << item->equippable->kind() << ',' << static_cast<int>(item->equippable->equipment_type)
          << ',' << item->equippable->power_bonus << ',' << item->equippable->defense_bonus;
    }
  }
  return out.str();
}

std::vector<const Entity*> all_prototypes() {
  return {&ef::player(),
          &ef::kobold(),
          &ef::imp(),
          &ef::goblin(),
          &ef::health_potion(),
          &ef::lightning_scroll(),
          &ef::confusion_scroll(),
          &ef::fireball_scroll(),
          &ef::dagger(),
          &ef::sword(),
          &ef::leather_armor(),
          &ef::chain_mail()};
}

// A seed whose first uniform() draw falls on the requested side of one half.
std::uint64_t seed_with_first_uniform(bool below_half) {
  for (std::uint64_t seed = 1;; ++seed) {
    Random probe{seed};
    if ((probe.uniform() < 0.5) == below_half) return seed;
  }
}

// ---------------------------------------------------------------------------------------------
// Rooms

TEST(RectangularRoom, CornersCentreAndCarvedArea) {
  const RectangularRoom room{0, 0, 6, 6};
  EXPECT_EQ(room.x2, 6);
  EXPECT_EQ(room.y2, 6);
  EXPECT_EQ(room.center(), (Tile{3, 3}));
  const auto area = room.inner();
  EXPECT_EQ(std::tie(area.x_min, area.x_max, area.y_min, area.y_max), std::make_tuple(1, 5, 1, 5));

  const RectangularRoom odd{10, 4, 7, 9};
  EXPECT_EQ(odd.center(), (Tile{13, 8}));
}

TEST(RectangularRoom, OutlinesThatTouchIntersect) {
  const RectangularRoom room{10, 10, 6, 6};  // outline covers 10..16 both ways
  struct Case {
    RectangularRoom other;
    bool intersects;
  };
  const Case cases[] = {
      {{16, 10, 6, 6}, true},   // shares the right outline column
      {{4, 10, 6, 6}, true},    // shares the left outline column
      {{10, 16, 6, 6}, true},   // shares the bottom outline row
      {{16, 16, 6, 6}, true},   // shares only the corner tile
      {{12, 12, 2, 2}, true},   // inside
      {{5, 5, 20, 20}, true},   // encloses
      {{17, 10, 6, 6}, false},  // one column of gap
      {{10, 3, 6, 6}, false},   // one row of gap above
      {{17, 17, 6, 6}, false},  // diagonal gap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "other at " << c.other.x1 << ',' << c.other.y1);
    EXPECT_EQ(room.intersects(c.other), c.intersects);
    EXPECT_EQ(c.other.intersects(room), c.intersects);
  }
}

// ---------------------------------------------------------------------------------------------
// Corridors

TEST(TunnelBetween, LegsInOrderWithTheCornerTwice) {
  struct Case {
    bool first_draw_below_half;
    Tile start, end;
    Tiles expected;
  };
  const Case cases[] = {
      // Corner (x2, y1): along the row first.
      {true,
       {3, 3},
       {10, 8},
       {{3, 3},
        {4, 3},
        {5, 3},
        {6, 3},
        {7, 3},
        {8, 3},
        {9, 3},
        {10, 3},
        {10, 3},
        {10, 4},
        {10, 5},
        {10, 6},
        {10, 7},
        {10, 8}}},
      // Corner (x1, y2): down the column first.
      {false,
       {3, 3},
       {10, 8},
       {{3, 3},
        {3, 4},
        {3, 5},
        {3, 6},
        {3, 7},
        {3, 8},
        {3, 8},
        {4, 8},
        {5, 8},
        {6, 8},
        {7, 8},
        {8, 8},
        {9, 8},
        {10, 8}}},
      // Walking back towards the origin.
      {true, {10, 8}, {7, 6}, {{10, 8}, {9, 8}, {8, 8}, {7, 8}, {7, 8}, {7, 7}, {7, 6}}},
      // Both ends in one row: one leg collapses to the single corner tile.
      {true, {2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {6, 5}}},
      {false, {2, 5}, {6, 5}, {{2, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
      // Start and end the same tile.
      {true, {4, 4}, {4, 4}, {{4, 4}, {4, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.start.first << ',' << c.start.second << ")->(" << c.end.first << ','
                                    << c.end.second << ") below_half=" << c.first_draw_below_half);
    const std::uint64_t seed = seed_with_first_uniform(c.first_draw_below_half);
    Random rng{seed};
    EXPECT_EQ(tunnel_between(rng, c.start, c.end), c.expected);
    // Exactly one draw is spent on the corner.
    Random shadow{seed};
    shadow.uniform();
    EXPECT_EQ(rng.uniform(), shadow.uniform());
  }
}

TEST(TunnelBetween, LongCorridorHasFourteenTilesThirteenDistinct) {
  Random rng{seed_with_first_uniform(true)};
  const Tiles tiles = tunnel_between(rng, {3, 3}, {10, 8});
  EXPECT_EQ(tiles.size(), 14u);
  EXPECT_EQ(std::set<Tile>(tiles.begin(), tiles.end()).size(), 13u);
  EXPECT_EQ(tiles.front(), (Tile{3, 3}));
  EXPECT_EQ(tiles.back(), (Tile{10, 8}));
}

// ---------------------------------------------------------------------------------------------
// Depth tables

TEST(DepthTables, MaxValueForFloor) {
  struct Case {
    int floor, monsters, items;
  };
  const Case cases[] = {{-1, 0, 0}, {0, 0, 0}, {1, 2, 1}, {3, 2, 1}, {4, 3, 2}, {5, 3, 2}, {6, 5, 2}, {100, 5, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "floor " << c.floor);
    EXPECT_EQ(get_max_value_for_floor(max_monsters_by_floor(), c.floor), c.monsters);
    EXPECT_EQ(get_max_value_for_floor(max_items_by_floor(), c.floor), c.items);
  }
  EXPECT_EQ(get_max_value_for_floor({}, 3), 0);
}

// get_entities_at_random must draw exactly as weighted_index over the merged weights in their
// merged order would: the same seed then yields the same picks and leaves the generator in the
// same state.
void expect_draws_match(const WeightedChancesByFloor& table, int floor,
                        const std::vector<std::pair<const Entity*, int>>& merged) {
  std::vector<int> weights;
  for (const auto& entry : merged) weights.push_back(entry.second);
  for (std::uint64_t seed : {1u, 7u, 99u}) {
    SCOPED_TRACE(testing::Message() << "floor " << floor << " seed " << seed);
    Random rng{seed};
    Random shadow{seed};
    std::vector<const Entity*> expected;
    for (int i = 0; i < 200; ++i) expected.push_back(merged[shadow.weighted_index(weights)].first);
    EXPECT_EQ(get_entities_at_random(rng, table, 200, floor), expected);
    EXPECT_EQ(rng.uniform(), shadow.uniform());
  }
}

TEST(DepthTables, EnemyWeightsMergeByDepth) {
  const Entity* kobold = &ef::kobold();
  const Entity* imp = &ef::imp();
  const Entity* goblin = &ef::goblin();
  expect_draws_match(enemy_chances(), 0, {{kobold, 70}});
  expect_draws_match(enemy_chances(), 2, {{kobold, 70}, {imp, 60}});
  expect_draws_match(enemy_chances(), 3, {{kobold, 70}, {imp, 60}, {goblin, 30}});
  expect_draws_match(enemy_chances(), 4, {{kobold, 70}, {imp, 60}, {goblin, 40}});
  expect_draws_match(enemy_chances(), 5, {{kobold, 70}, {imp, 60}, {goblin, 50}});
  expect_draws_match(enemy_chances(), 50, {{kobold, 70}, {imp, 60}, {goblin, 50}});
}

TEST(DepthTables, ItemWeightsMergeByDepth) {
  expect_draws_match(item_chances(), 1, {{&ef::health_potion(), 35}});
  expect_draws_match(item_chances(), 3, {{&ef::health_potion(), 35}, {&ef::confusion_scroll(), 10}, {&ef::sword(), 5}});
  expect_draws_match(item_chances(), 6,
                     {{&ef::health_potion(), 35},
                      {&ef::confusion_scroll(), 10},
                      {&ef::sword(), 5},
                      {&ef::lightning_scroll(), 25},
                      {&ef::leather_armor(), 15},
                      {&ef::fireball_scroll(), 25},
                      {&ef::chain_mail(), 15}});
}

TEST(DepthTables, ReweightedEntryKeepsItsPlaceAndWalkStopsAtFirstDeeperKey) {
  const Entity* a = &ef::kobold();
  const Entity* b = &ef::imp();
  const Entity* c = &ef::goblin();
  // `a` is re-weighted on floor 1 but stays first; the key 2 after the deeper 5 is never reached.
  const WeightedChancesByFloor table{
      {0, {{a, 1}, {b, 2}}},
      {1, {{c, 4}, {a, 8}}},
      {5, {{b, 100}}},
      {2, {{c, 100}}},
  };
  expect_draws_match(table, 3, {{a, 8}, {b, 2}, {c, 4}});
}

TEST(DepthTables, NoPicksDrawNothing) {
  Random rng{5};
  Random shadow{5};
  EXPECT_TRUE(get_entities_at_random(rng, enemy_chances(), 0, 3).empty());
  EXPECT_EQ(rng.uniform(), shadow.uniform());
}

// ---------------------------------------------------------------------------------------------
// Stocking a room

// The room's stock as (name, x, y), in no particular order.
std::multiset<std::tuple<std::string, int, int>> stock_of(const GameMap& map) {
  std::multiset<std::tuple<std::string, int, int>> stock;
  for (const auto& entity : map.entities) stock.emplace(entity->name, entity->x, entity->y);
  return stock;
}

TEST(PlaceEntities, CountsThenPicksThenPositionsOneTryEach) {
  const RectangularRoom room{2, 3, 5, 4};  // carved area x 3..6, y 4..6: crowded enough to collide
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    BareFloor bare{seed};
    place_entities(bare.rng, room, bare.floor, 6);

    // What the draws in their documented order lead to.
    Random shadow{seed};
    const int monsters = shadow.randint(0, 5);
    const int items = shadow.randint(0, 2);
    auto picks = get_entities_at_random(shadow, enemy_chances(), monsters, 6);
    const auto item_picks = get_entities_at_random(shadow, item_chances(), items, 6);
    picks.insert(picks.end(), item_picks.begin(), item_picks.end());
    std::multiset<std::tuple<std::string, int, int>> expected;
    std::set<Tile> taken;
    for (const Entity* prototype : picks) {
      const int x = shadow.randint(3, 6);
      const int y = shadow.randint(4, 6);
      if (taken.insert({x, y}).second) expected.emplace(prototype->name, x, y);
    }

    EXPECT_EQ(stock_of(bare.floor), expected);
    EXPECT_EQ(bare.rng.uniform(), shadow.uniform());
    for (const auto& entity : bare.floor.entities) EXPECT_EQ(entity->parent, &bare.floor);
  }
}

TEST(PlaceEntities, OneTileRoomHoldsAtMostOneThingAndAnOccupiedTileNone) {
  const RectangularRoom cell{4, 4, 2, 2};  // carved area is the single tile (5, 5)
  int rooms_with_something = 0;
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    BareFloor bare{seed};
    place_entities(bare.rng, cell, bare.floor, 6);
    ASSERT_LE(bare.floor.entities.size(), 1u);
    for (const auto& entity : bare.floor.entities) EXPECT_EQ((Tile{entity->x, entity->y}), (Tile{5, 5}));
    rooms_with_something += static_cast<int>(bare.floor.entities.size());

    // Anything already there, even a non-blocking item, keeps the tile for itself.
    BareFloor occupied{seed};
    Entity& potion = ef::health_potion().spawn(occupied.floor, 5, 5);
    place_entities(occupied.rng, cell, occupied.floor, 6);
    ASSERT_EQ(occupied.floor.entities.size(), 1u);
    EXPECT_TRUE(occupied.floor.entities.contains(potion));
  }
  EXPECT_GT(rooms_with_something, 0);
}

// ---------------------------------------------------------------------------------------------
// Whole floors

// Everything that must hold of a generated floor of more than one room (a one-room floor keeps
// its stairs in the corner, checked on its own below).
void check_floor(const Engine& engine, const GameMap& map, int depth) {
  const Actor& player = *engine.player;
  ASSERT_EQ(engine.game_map.get(), &map);
  ASSERT_TRUE(map.entities.contains(player));
  EXPECT_EQ(player.parent, &map);
  ASSERT_TRUE(map.in_bounds(player.x, player.y));
  EXPECT_EQ(map.tiles(player.x, player.y), tile_types::floor);

  // Tiles: only three kinds; one staircase, where the floor says; every carved tile keeps a
  // wall border round the map.
  int stairs = 0;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      const tile_dt& tile = map.tiles(x, y);
      ASSERT_TRUE(tile == tile_types::wall || tile == tile_types::floor || tile == tile_types::down_stairs)
          << x << ',' << y;
      if (tile == tile_types::down_stairs) {
        ++stairs;
        EXPECT_EQ((Tile{x, y}), map.downstairs_location);
      }
      if (tile.walkable) {
        EXPECT_TRUE(1 <= x && x <= kMapWidth - 2 && 1 <= y && y <= kMapHeight - 2) << x << ',' << y;
      }
    }
  }
  EXPECT_EQ(stairs, 1);
  EXPECT_NE(map.downstairs_location, (Tile{player.x, player.y}));

  // Every walkable tile can be reached from the player's tile, moving orthogonally only.
  Grid<bool> seen{map.width, map.height, false};
  std::vector<Tile> frontier{{player.x, player.y}};
  seen(player.x, player.y) = true;
  while (!frontier.empty()) {
    const auto [x, y] = frontier.back();
    frontier.pop_back();
    for (const auto& [dx, dy] : {Tile{1, 0}, Tile{-1, 0}, Tile{0, 1}, Tile{0, -1}}) {
      const int nx = x + dx, ny = y + dy;
      if (map.in_bounds(nx, ny) && !seen(nx, ny) && is_walkable(map, nx, ny)) {
        seen(nx, ny) = true;
        frontier.emplace_back(nx, ny);
      }
    }
  }
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      if (is_walkable(map, x, y)) {
        EXPECT_TRUE(seen(x, y)) << "cut off: " << x << ',' << y;
      }
    }
  }

  // Entities: on the floor, on floor tiles, one per tile, of kinds allowed at this depth.
  const auto allowed = allowed_names(depth);
  std::set<Tile> occupied;
  for (const auto& entity : map.entities) {
    SCOPED_TRACE(entity->name);
    EXPECT_EQ(entity->parent, &map);
    EXPECT_TRUE(allowed.count(entity->name));
    EXPECT_TRUE(occupied.insert({entity->x, entity->y}).second) << "shared tile " << entity->x << ',' << entity->y;
    EXPECT_TRUE(map.in_bounds(entity->x, entity->y) && is_walkable(map, entity->x, entity->y));
    if (entity.get() != &player) {
      EXPECT_NE(entity->name, "Player");
    }
  }
}

TEST(GenerateDungeon, ManySeededFloorsKeepEveryRule) {
  std::map<int, std::set<std::string>> seen_by_depth;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    Game game{seed};
    for (int depth = 1; depth <= 8; ++depth) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " floor " << depth);
      const GameMap& map = game.next_floor();
      ASSERT_EQ(game.engine->game_world->current_floor, depth);
      check_floor(*game.engine, map, depth);
      if (HasFailure()) return;  // one broken floor says enough
      for (const auto& entity : map.entities) seen_by_depth[depth].insert(entity->name);
    }
  }
  // Across so many floors every kind the tables allow turns up, so no table entry is dead.
  for (const int depth : {1, 2, 3, 4, 6, 8}) {
    SCOPED_TRACE(testing::Message() << "floor " << depth);
    EXPECT_EQ(seen_by_depth[depth], allowed_names(depth));
  }
}

// Replays a floor's draws (room size and place, the corridor's corner, the room's stock) from
// the floor's own stream to learn which rooms were accepted. How many numbers stocking a room
// takes does not depend on what already stands there, so a scratch floor stands in for the real one.
struct Replay {
  std::vector<RectangularRoom> rooms;
};

Replay replay_floor(std::uint64_t seed, int depth) {
  Random shadow = Random::for_stream(seed, RandomStream::floor, static_cast<std::uint64_t>(depth));
  auto engine = std::make_shared<Engine>(fresh_player(), GameSeed{seed});
  GameMap scratch{*engine, kMapWidth, kMapHeight};
  std::vector<RectangularRoom> rooms;
  for (int attempt = 0; attempt < 30; ++attempt) {
    const int w = shadow.randint(6, 10);
    const int h = shadow.randint(6, 10);
    const int x = shadow.randint(0, kMapWidth - w - 1);
    const int y = shadow.randint(0, kMapHeight - h - 1);
    const RectangularRoom room{x, y, w, h};
    // Rooms need a wall each, so any two must be apart by a column or a row of tiles.
    const bool apart = std::all_of(rooms.begin(), rooms.end(), [&](const RectangularRoom& r) {
      return room.x1 > r.x2 || r.x1 > room.x2 || room.y1 > r.y2 || r.y1 > room.y2;
    });
    if (!apart) continue;
    if (!rooms.empty()) shadow.uniform();
    place_entities(shadow, room, scratch, depth);
    rooms.push_back(room);
  }
  return {rooms};
}

TEST(GenerateDungeon, FloorIsBuiltFromRoomsThatNeverTouch) {
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    for (const int depth : {1, 6}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " floor " << depth);
      Game game{seed, depth};
      const GameMap& map = game.next_floor();
      const Replay replay = replay_floor(seed, depth);
      const auto& rooms = replay.rooms;
      ASSERT_GE(rooms.size(), 2u);

      for (const auto& room : rooms) {
        const auto area = room.inner();
        for (int y = area.y_min; y <= area.y_max; ++y) {
          for (int x = area.x_min; x <= area.x_max; ++x) ASSERT_TRUE(map.tiles(x, y).walkable) << x << ',' << y;
        }
      }
      const Actor& player = *game.engine->player;
      EXPECT_EQ((Tile{player.x, player.y}), rooms.front().center());
      EXPECT_EQ(map.downstairs_location, rooms.back().center());
    }
  }
}

TEST(GenerateDungeon, OneRoomFloorPutsTheStairsInTheCorner) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Game game{seed, /*first_floor=*/1, /*max_rooms=*/1};
    const GameMap& map = game.next_floor();
    EXPECT_EQ(map.downstairs_location, (Tile{0, 0}));
    EXPECT_EQ(map.tiles(0, 0), tile_types::down_stairs);

    // The carved tiles form one rectangle, 5 to 9 tiles a side, with the player at its centre.
    int x_min = kMapWidth, x_max = -1, y_min = kMapHeight, y_max = -1, carved = 0;
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        if (map.tiles(x, y) != tile_types::floor) continue;
        ++carved;
        x_min = std::min(x_min, x), x_max = std::max(x_max, x);
        y_min = std::min(y_min, y), y_max = std::max(y_max, y);
      }
    }
    const int w = x_max - x_min + 1, h = y_max - y_min + 1;
    EXPECT_EQ(carved, w * h);
    EXPECT_TRUE(5 <= w && w <= 9 && 5 <= h && h <= 9) << w << 'x' << h;
    const Actor& player = *game.engine->player;
    EXPECT_EQ((Tile{player.x, player.y}), (Tile{(x_min - 1 + x_max + 1) / 2, (y_min - 1 + y_max + 1) / 2}));
  }
}

TEST(GenerateDungeon, ThePlayerMovesFromFloorToFloor) {
  Game game{11};
  Actor* const player = game.engine->player;
  game.next_floor();
  const GameMap& second = game.next_floor();
  // The same player object, now owned by the new floor alone.
  EXPECT_EQ(game.engine->player, player);
  EXPECT_EQ(player->parent, &second);
  int players = 0;
  for (const auto& entity : second.entities) players += entity.get() == player;
  EXPECT_EQ(players, 1);
}

TEST(GenerateDungeon, PicksOfOnePrototypeAreIndependentClones) {
  // Deep floors are crowded enough that some floor soon holds two kobolds.
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    Game game{seed, /*first_floor=*/3};
    GameMap& map = game.next_floor();
    std::vector<Actor*> kobolds;
    for (Actor* actor : map.actors()) {
      if (actor->name == "Kobold") kobolds.push_back(actor);
    }
    if (kobolds.size() < 2) continue;

    Actor& first = *kobolds[0];
    Actor& second = *kobolds[1];
    ASSERT_NE(&first, &second);
    ASSERT_NE(&first, &ef::kobold());
    for (Actor* k : {&first, &second}) {
      EXPECT_EQ(k->fighter.parent, k);
      EXPECT_EQ(k->level.parent, k);
      EXPECT_EQ(k->inventory.parent, k);
      EXPECT_EQ(k->equipment.parent, k);
      ASSERT_NE(k->ai, nullptr);
      EXPECT_EQ(k->ai->kind(), "HostileEnemy");
    }
    EXPECT_NE(first.ai.get(), second.ai.get());

    first.fighter.max_hp = 99;
    first.fighter.base_power = 42;
    first.name = "Renamed";
    EXPECT_EQ(second.fighter.max_hp, 10);
    EXPECT_EQ(second.fighter.base_power, 2);
    EXPECT_EQ(second.name, "Kobold");
    EXPECT_EQ(ef::kobold().fighter.max_hp, 10);
    EXPECT_EQ(ef::kobold().name, "Kobold");
    return;
  }
  FAIL() << "no floor among the seeds held two kobolds";
}

TEST(GenerateDungeon, PrototypesAreUnchangedByPlay) {
  std::vector<std::string> before;
  for (const Entity* prototype : all_prototypes()) before.push_back(describe(*prototype));
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    Game game{seed};
    for (int depth = 1; depth <= 8; ++depth) {
      GameMap& map = game.next_floor();
      // Disturb the clones as play would.
      for (Actor* actor : map.actors()) {
        actor->fighter.base_power += 1;
        actor->move(1, 0);
      }
    }
  }
  std::vector<std::string> after;
  for (const Entity* prototype : all_prototypes()) after.push_back(describe(*prototype));
  EXPECT_EQ(after, before);
}

// The first three floors of seeds 1 to 5 and of the largest seed, drawn as text: what
// `velkaran --seed N` shows a player. A change to any draw, table, carving rule or to how a
// floor's stream is derived from the seed shows up here as a diff, and breaks every recording
// made before it. After a deliberate change, rewrite the file with
//   VELKARAN_UPDATE_GOLDEN=1 ./velkaran_rules_tests --gtest_filter='GenerateDungeon.SeedCatalogue'
// and review the diff before committing it.
TEST(GenerateDungeon, SeedCatalogue) {
  const std::string catalogue = seed_catalogue();

  const auto golden = std::filesystem::path{__FILE__}.parent_path() / "golden" / "procgen_seeds.txt";
  const char* update = std::getenv("VELKARAN_UPDATE_GOLDEN");
  if (update && std::string{update} == "1") {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream{golden, std::ios::binary} << catalogue;
    GTEST_SKIP() << "rewrote " << golden;
  }
  std::ifstream in{golden, std::ios::binary};
  ASSERT_TRUE(in) << "missing " << golden << "; create it with VELKARAN_UPDATE_GOLDEN=1";
  std::ostringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(catalogue, stored.str());
}

}  // namespace
