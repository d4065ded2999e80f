// A floor: its entity set, bounds, actors and corpses, and how it is drawn.
#include "game_map.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "color.hpp"
#include "components/ai.hpp"
#include "console_cell.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "random.hpp"
#include "scene.hpp"
#include "tile_types.hpp"

namespace {

// Collects the addresses and checks on the way that none comes up twice, which comparing the sizes
// or the final sets alone would not tell apart.
std::set<const Entity*> members(const EntitySet& set) {
  std::set<const Entity*> seen;
  for (const auto& entity : set) EXPECT_TRUE(seen.insert(entity.get()).second) << "an entity is held twice";
  return seen;
}

// Random adds, re-adds and takes (of members, of the last member, of entities not in the set)
// against a plain set of pointers: after every step the set holds exactly the model's members,
// each once, and says so for every entity ever made.
TEST(EntitySet, MembershipFollowsEveryAddAndTake) {
  // Fixed seeds repeat the same draws from run to run, and the trace names the seed of a failure.
  for (const std::uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    Random rng{seed};
    EntitySet set;
    // The model owns nothing. Each entity belongs either to the set or to `outside`, so none is
    // destroyed during a run and the pointers in `ever` stay good for every later question.
    std::set<const Entity*> model;
    std::vector<std::unique_ptr<Entity>> outside;  // made here or taken back out
    std::vector<const Entity*> ever;
    for (int step = 0; step < 2000; ++step) {
      // 0 to 3 add, 4 adds a member again, 5 tries to take a stranger, 6 takes the last member and
      // 7 to 9 take a random one.
      const int kind = rng.randint(0, 9);
      // An empty model forces an add whatever was drawn, so the branches below can pick a member
      // without checking for one.
      if (kind <= 3 || model.empty()) {  // a new entity, or one taken earlier, goes in
        std::unique_ptr<Entity> entity;
        // Even draws bring back an entity taken out earlier if there is one, so the set also meets
        // addresses it has held and forgotten.
        if (!outside.empty() && kind % 2 == 0) {
          const std::size_t pick = rng.index(outside.size());
          entity = std::move(outside[pick]);
          outside.erase(outside.begin() + static_cast<std::ptrdiff_t>(pick));
        } else {
          entity = std::make_unique<Entity>();
          ever.push_back(entity.get());
        }
        // The address is kept before the move, as `entity` is null afterwards.
        const Entity* added = entity.get();
        EXPECT_EQ(&set.add(std::move(entity)), added);
        model.insert(added);
      } else if (kind == 4) {  // a member added again stays in once
        auto it = model.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(rng.index(model.size())));
        // The object was created non-const, so casting the const away is allowed.
        Entity* again = const_cast<Entity*>(*it);
        // For a moment two owners hold the same entity. The set has to notice and let go of the
        // second one; destroying it would free a member it still holds.
        set.add(std::unique_ptr<Entity>{again});
      } else if (kind == 5 && !outside.empty()) {  // an entity that is not a member is refused
        // When nothing is outside there is no stranger to ask for, and the draw falls through to
        // taking a member.
        EXPECT_EQ(set.take(*outside.front()), nullptr);
      } else {  // a member comes out: sometimes the one that would fill the gap
        const Entity* target = nullptr;
        if (kind == 6) {
          // Running to the end leaves the last entity in the set's own order. Removal that fills a
          // gap with the last element meets its special case here, where the gap is that element.
          for (const auto& entity : set) target = entity.get();
        } else {
          auto it = model.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(rng.index(model.size())));
          target = *it;
        }
        std::unique_ptr<Entity> taken = set.take(*target);
        ASSERT_EQ(taken.get(), target);
        model.erase(target);
        // Keeping what was taken lets it be added again later, and lets contains() be asked about
        // it safely.
        outside.push_back(std::move(taken));
      }
      // Checked with ASSERT after each step, so a run stops at the first one that goes wrong
      // instead of piling up later failures.
      ASSERT_EQ(set.size(), model.size());
      ASSERT_EQ(members(set), model);
      // Asks about entities outside the set too, so an entry left behind by a removal is caught.
      for (const Entity* entity : ever) ASSERT_EQ(set.contains(*entity), model.count(entity) == 1);
    }
  }
}

// Moving a set keeps what it knows: the moved-to set finds and takes its members.
TEST(EntitySet, AMovedSetStillFindsItsMembers) {
  EntitySet original;
  std::vector<const Entity*> made;
  // add() returns a reference to the stored entity, so its address can be noted after the
  // ownership has gone in.
  for (int i = 0; i < 5; ++i) made.push_back(&original.add(std::make_unique<Entity>()));
  // Both ways of moving are covered: construction here and assignment below. The entities keep
  // their addresses, so the noted pointers remain valid.
  EntitySet moved{std::move(original)};
  EntitySet assigned;
  assigned = std::move(moved);
  for (const Entity* entity : made) EXPECT_TRUE(assigned.contains(*entity));
  EXPECT_NE(assigned.take(*made[1]), nullptr);
  EXPECT_FALSE(assigned.contains(*made[1]));
  EXPECT_EQ(assigned.size(), 4u);
  for (const Entity* entity : {made[0], made[2], made[3], made[4]}) EXPECT_NE(assigned.take(*entity), nullptr);
  EXPECT_EQ(assigned.size(), 0u);
}

namespace ef = entity_factories;
using scenario::forget_view;
using scenario::rgb;
using scenario::Scene;

using console_cell::Cell;
using console_cell::cell_at;
using console_cell::cell_of;
using console_cell::kSentinel;
using console_cell::sentinel_console;

// ---------------------------------------------------------------------------------------------
// Floors

TEST(GameMapBasics, NewFloorAndBounds) {
  Scene s{{"@"}};
  const GameMap fresh{*s.engine, 7, 4};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(fresh.tiles(x, y), tile_types::wall);
      EXPECT_FALSE(fresh.visible(x, y));
      EXPECT_FALSE(fresh.explored(x, y));
    }
  }
  EXPECT_EQ(fresh.downstairs_location, std::pair(0, 0));

  const std::vector<std::pair<std::pair<int, int>, bool>> cases{{{0, 0}, true},  {{6, 3}, true},  {{-1, 0}, false},
                                                                {{7, 0}, false}, {{0, 4}, false}, {{0, -1}, false}};
  for (const auto& [xy, expected] : cases) {
    EXPECT_EQ(fresh.in_bounds(xy.first, xy.second), expected) << xy.first << "," << xy.second;
  }
}

// A new floor takes the player from the engine before the first floor, from the current floor
// after it, and refuses when the player is on neither; it starts as solid wall holding the player
// alone, drawn from its own floor's stream.
TEST(NewFloor, TakesThePlayerFromTheEngineThenFromTheFloor) {
  auto engine = std::make_shared<Engine>(std::unique_ptr<Actor>{static_cast<Actor*>(ef::player().clone().release())},
                                         GameSeed{7});
  Actor* hero = engine->player;

  FloorStart start = floor_start(*engine, 9, 5, 3);
  EXPECT_EQ(&start.player, hero);
  EXPECT_EQ(engine->unplaced_player, nullptr);
  EXPECT_EQ(start.floor_number, 3);
  Random floor_three = engine->seed.floor_random(3);
  EXPECT_EQ(start.rng.randint(0, 1 << 30), floor_three.randint(0, 1 << 30));
  const GameMap& dungeon = *start.dungeon;
  EXPECT_EQ(std::pair(dungeon.width, dungeon.height), std::pair(9, 5));
  EXPECT_TRUE(
      std::all_of(dungeon.tiles.begin(), dungeon.tiles.end(), [](const tile_dt& t) { return t == tile_types::wall; }));
  EXPECT_EQ(members(dungeon.entities), (std::set<const Entity*>{hero}));

  EXPECT_THROW(take_player_for_new_floor(*engine), std::logic_error);  // no floor yet, nor an unplaced player
  engine->game_map = std::move(start.dungeon);
  const std::unique_ptr<Actor> taken = take_player_for_new_floor(*engine);
  EXPECT_EQ(taken.get(), hero);
  EXPECT_FALSE(engine->game_map->entities.contains(*hero));
  EXPECT_THROW(take_player_for_new_floor(*engine), std::logic_error);  // no longer on the current floor
}

TEST(GameMapBasics, CorpsesAreNeitherActorsNorBlockers) {
  Scene s{{"#@ki.#"}};
  Actor& living = s.actor_at(2, 0);
  Actor& dead = s.actor_at(3, 0);
  Item& potion = s.spawn(ef::health_potion(), 3, 0);
  dead.fighter.set_hp(0);

  const auto actors = s.map().actors();
  EXPECT_EQ(std::set<Actor*>(actors.begin(), actors.end()), (std::set<Actor*>{&s.player(), &living}));
  EXPECT_EQ(s.map().items(), std::vector<Item*>{&potion});
  EXPECT_TRUE(s.map().entities.contains(dead));

  EXPECT_EQ(s.map().get_blocking_entity_at_location(2, 0), &living);
  EXPECT_EQ(s.map().get_actor_at_location(2, 0), &living);
  EXPECT_EQ(s.map().get_blocking_entity_at_location(3, 0), nullptr);
  EXPECT_EQ(s.map().get_actor_at_location(3, 0), nullptr);
  EXPECT_EQ(s.map().get_actor_at_location(4, 0), nullptr);
}

TEST(GameMapBasics, AnActorWithoutAiIsDeadButStaysOnTheFloor) {
  Scene s{{"#@k.#"}};
  Actor& kobold = s.actor_at(2, 0);
  kobold.ai.reset();
  EXPECT_FALSE(kobold.is_alive());
  EXPECT_TRUE(s.map().entities.contains(kobold));
  EXPECT_EQ(s.map().get_actor_at_location(2, 0), nullptr);
  EXPECT_EQ(s.map().actors(), std::vector<Actor*>{&s.player()});
}

// ---------------------------------------------------------------------------------------------
// Drawing the floor

TEST(GameMapRender, UnseenFloorIsShroudAndCellsBeyondItAreUntouched) {
  Scene s{{"#####", "#@k!#", "#####"}};
  forget_view(s.map());
  auto console = sentinel_console(8, 5);
  s.map().render(*console);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      const Cell expected = x < 5 && y < 3 ? cell_of(tile_types::SHROUD) : kSentinel;
      EXPECT_EQ(cell_at(*console, x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(cell_of(tile_types::SHROUD), (Cell{' ', {255, 255, 255}, {0, 0, 0}}));
}

TEST(GameMapRender, StairsRememberedAndInView) {
  Scene s{{"#@.>#"}};
  forget_view(s.map());
  s.map().explored(3, 0) = true;
  auto console = sentinel_console(5, 1);
  s.map().render(*console);
  EXPECT_EQ(cell_at(*console, 3, 0), (Cell{'>', {0, 0, 100}, {50, 50, 150}}));

  s.map().visible(3, 0) = true;
  s.map().render(*console);
  EXPECT_EQ(cell_at(*console, 3, 0), (Cell{'>', {255, 255, 255}, {200, 180, 50}}));
}

TEST(GameMapRender, HigherLayersCoverLowerOnesWhateverTheSetOrder) {
  // Each tile gets its stack in a different order of arrival; the set promises no order.
  Scene s{{"#@....#"}};
  const auto corpse_at = [&](int x) { s.spawn(ef::imp(), x, 0).fighter.set_hp(0); };
  const auto kobold_at = [&](int x) { s.spawn(ef::kobold(), x, 0); };
  const auto potion_at = [&](int x) { s.spawn(ef::health_potion(), x, 0); };

  kobold_at(2);
  potion_at(2);
  corpse_at(2);
  corpse_at(3);
  potion_at(3);
  kobold_at(3);
  corpse_at(4);
  potion_at(4);
  potion_at(5);
  corpse_at(5);

  auto console = sentinel_console(7, 1);
  s.map().render(*console);
  const Cell kobold{'k', rgb(ef::kobold().color), std::array<int, 3>{200, 180, 50}};
  const Cell potion{'!', rgb(ef::health_potion().color), std::array<int, 3>{200, 180, 50}};
  EXPECT_EQ(cell_at(*console, 2, 0), kobold);
  EXPECT_EQ(cell_at(*console, 3, 0), kobold);
  EXPECT_EQ(cell_at(*console, 4, 0), potion);
  EXPECT_EQ(cell_at(*console, 5, 0), potion);
  EXPECT_EQ(cell_at(*console, 1, 0), (Cell{'@', {255, 255, 255}, {200, 180, 50}}));
}

TEST(GameMapRender, RememberedTileHidesWhatStandsOnIt) {
  Scene s{{"#@.k#", "#####"}};
  forget_view(s.map());
  s.map().explored(3, 0) = true;
  s.map().explored(2, 0) = s.map().visible(2, 0) = true;
  auto console = sentinel_console(5, 2);
  s.map().render(*console);
  EXPECT_EQ(cell_at(*console, 3, 0), cell_of(tile_types::floor.dark));
  EXPECT_EQ(cell_at(*console, 2, 0), cell_of(tile_types::floor.light));
  EXPECT_EQ(cell_at(*console, 0, 0), cell_of(tile_types::SHROUD));
  EXPECT_EQ(cell_at(*console, 0, 1), cell_of(tile_types::SHROUD));
}

TEST(GameMapRender, ConsoleSmallerThanTheFloorIsFilledWithoutOverrun) {
  Scene s{{"########", "#@....k#", "########"}};
  auto console = sentinel_console(4, 2);
  s.map().render(*console);
  EXPECT_EQ(cell_at(*console, 1, 1).ch, '@');
  EXPECT_EQ(cell_at(*console, 3, 1), cell_of(tile_types::floor.light));
}

}  // namespace
