// The world model: entities and their ownership, floors, field of view, the enemy phase and
// everything drawn on the game screen.
#include <gtest/gtest.h>
#include <libtcod/console.h>
#include <libtcod/fov.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color.hpp"
#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "render_functions.hpp"
#include "scenario.hpp"
#include "tile_types.hpp"

namespace {

namespace ef = entity_factories;
using scenario::Scenario;

// The AI comes from a factory because it holds a reference to its actor, so it can only be made
// once the actor exists. The result has no floor yet; the caller owns it.
std::unique_ptr<Actor> make_actor(const std::string& name, int hp, int defense, int power, int capacity) {
  return std::make_unique<Actor>(Actor::Args{
      .char_ = U'k',
      .name = name,
      .ai_cls = [](Actor& actor) { return std::make_unique<HostileEnemy>(actor); },
      .equipment = Equipment{},
      .fighter = Fighter{hp, defense, power},
      .inventory = Inventory{capacity},
      .level = Level{},
  });
}

// Forgets everything the player has seen, so a test can say exactly what is in view.
void forget_view(GameMap& map) {
  // Both layers have to go: a tile that is no longer visible but still explored would be drawn in
  // its dark form instead of as shroud.
  for (bool& seen : map.visible) seen = false;
  for (bool& known : map.explored) known = false;
}

// One console cell in comparable, printable form.
struct Cell {
  // Alpha is left out on purpose of both colours, so two cells compare equal when character,
  // foreground and background match.
  int ch;
  std::array<int, 3> fg;
  std::array<int, 3> bg;
  bool operator==(const Cell&) const = default;
};
// GoogleTest picks this up to print a failed comparison as characters and colours instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  return out << "{ch " << cell.ch << ", fg " << cell.fg[0] << "," << cell.fg[1] << "," << cell.fg[2] << ", bg "
             << cell.bg[0] << "," << cell.bg[1] << "," << cell.bg[2] << "}";
}
Cell cell_at(const TCOD_Console& console, int x, int y) {
  const TCOD_ConsoleTile& t = console.at(x, y);
  return {t.ch, {t.fg.r, t.fg.g, t.fg.b}, {t.bg.r, t.bg.g, t.bg.b}};
}
// Gives tile graphics the same shape as cell_at() gives console cells, so expected and drawn
// values can be compared directly.
Cell cell_of(const graphic_dt& g) { return {g.ch, {g.fg.r, g.fg.g, g.fg.b}, {g.bg.r, g.bg.g, g.bg.b}}; }
std::array<int, 3> rgb(const color::Color& c) { return {c.r, c.g, c.b}; }

// The characters of `length` cells of row `y` from column `x`.
std::string text_at(const TCOD_Console& console, int x, int y, int length) {
  // Each character code is narrowed to one char, so this suits plain ASCII text only. The caller
  // must keep x + length within the console, as nothing is clipped here.
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(console.at(x + i, y).ch);
  return text;
}

// A console filled with a sentinel cell that no drawing of the game produces.
tcod::ConsolePtr sentinel_console(int width, int height) {
  auto console = tcod::new_console(width, height);
  // These values must stay in step with kSentinel below: tests find untouched cells by comparing
  // against it, and a change on one side alone would make them fail.
  for (auto& t : *console) t = TCOD_ConsoleTile{'Z', {1, 2, 3, 255}, {4, 5, 6, 255}};
  return console;
}
const Cell kSentinel{'Z', {1, 2, 3}, {4, 5, 6}};

// ---------------------------------------------------------------------------------------------
// Entities

TEST(EntityConstruction, DefaultsAndTheThreeKinds) {
  const Entity plain;
  EXPECT_EQ(plain.x, 0);
  EXPECT_EQ(plain.y, 0);
  EXPECT_EQ(plain.char_, U'?');
  EXPECT_EQ(rgb(plain.color), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(plain.name, "<Unnamed>");
  EXPECT_FALSE(plain.blocks_movement);
  EXPECT_EQ(plain.render_order, RenderOrder::CORPSE);
  EXPECT_EQ(plain.parent, nullptr);

  const auto actor = make_actor("Kobold", 10, 1, 2, 0);
  EXPECT_EQ(actor->x, 0);
  EXPECT_EQ(actor->y, 0);
  EXPECT_TRUE(actor->blocks_movement);
  EXPECT_EQ(actor->render_order, RenderOrder::ACTOR);
  EXPECT_TRUE(actor->is_alive());
  EXPECT_EQ(actor->parent, nullptr);
  // Each component points back at its owner. Comparing with the actor's own address catches a
  // pointer left at a temporary the component was copied or moved from.
  EXPECT_EQ(actor->fighter.parent, actor.get());
  EXPECT_EQ(actor->level.parent, actor.get());
  EXPECT_EQ(actor->inventory.parent, actor.get());
  EXPECT_EQ(actor->equipment.parent, actor.get());
  // The AI holds a reference, not a pointer, so its address is what has to match the actor.
  EXPECT_EQ(&actor->ai->entity, actor.get());

  const Item item{Item::Args{.name = "Rock"}};
  EXPECT_EQ(item.consumable, nullptr);
  EXPECT_EQ(item.equippable, nullptr);
  EXPECT_FALSE(item.blocks_movement);
  EXPECT_EQ(item.render_order, RenderOrder::ITEM);
}

TEST(EntityDistance, IsEuclidean) {
  const Entity origin;
  EXPECT_DOUBLE_EQ(origin.distance(3, 4), 5.0);
  EXPECT_DOUBLE_EQ(origin.distance(0, 0), 0.0);
  EXPECT_NEAR(origin.distance(1, 1), 1.41421356, 1e-8);
  const Entity elsewhere{5, -2};
  // From (5, -2) to (2, 2) the offsets are -3 and 4, giving 5 again; a negative offset and a start
  // away from the origin must not matter.
  EXPECT_DOUBLE_EQ(elsewhere.distance(2, 2), 5.0);
}

// Counts by address, not by name or position, so a lost entity (0) and one listed twice (2) both
// differ from the expected 1.
int membership(const GameMap& map, const Entity& entity) {
  return static_cast<int>(
      std::count_if(map.entities.begin(), map.entities.end(), [&](const auto& e) { return e.get() == &entity; }));
}

TEST(EntityPlace, FromAnInventoryLeavesTheRestOfTheListAlone) {
  Scenario s{{"#@..#"}};
  Inventory& inventory = s.player().inventory;
  Item& first = s.give(ef::health_potion());
  Item& second = s.give(ef::dagger());
  Item& third = s.give(ef::sword());

  // take() hands over ownership, and the entity itself stays where it is in memory. That is why
  // the reference `second` can still be used for the call to place(), which receives the owner as
  // its last argument.
  auto taken = inventory.take(second);
  ASSERT_EQ(taken.get(), &second);
  second.place(3, 0, s.map(), std::move(taken));

  // With the middle one of three items gone, the outer two must close up in their old order; this
  // would expose a removal that swaps or drops a neighbour.
  ASSERT_EQ(inventory.items.size(), 2u);
  EXPECT_EQ(inventory.items[0].get(), &first);
  EXPECT_EQ(inventory.items[1].get(), &third);
  EXPECT_EQ(membership(s.map(), second), 1);
  EXPECT_EQ(second.parent, &s.map());
  EXPECT_EQ(std::pair(second.x, second.y), std::pair(3, 0));
}

TEST(EntityPlace, SameFloorNoParentAndBetweenFloors) {
  Scenario s{{"#@k.#"}};
  // No owner is passed when this actor is placed below, as the floor already holds it; place() has
  // to sort out the membership by itself.
  Actor& kobold = s.actor_at(2, 0);
  const std::size_t before = s.map().entities.size();

  // Onto the floor it already stands on: one membership, nothing lost.
  kobold.place(3, 0, s.map());
  EXPECT_EQ(s.map().entities.size(), before);
  // An unchanged total alone could hide one entity lost and another doubled, so the kobold's own
  // membership is counted as well.
  EXPECT_EQ(membership(s.map(), kobold), 1);
  EXPECT_EQ(kobold.x, 3);

  // Without a parent: nothing is taken from any floor.
  GameMap other{*s.engine, 5, 5};
  auto loose = scenario::clone_of(ef::health_potion());
  // The reference is taken before the move, because `loose` is empty afterwards and could no
  // longer be dereferenced.
  Item& loose_ref = *loose;
  loose_ref.place(1, 1, other, std::move(loose));
  EXPECT_EQ(s.map().entities.size(), before);
  EXPECT_EQ(other.entities.size(), 1u);
  EXPECT_EQ(loose_ref.parent, &other);

  // Between floors: it leaves the first and joins the second.
  kobold.place(2, 2, other);
  // Both sides are checked since ownership must really change hands: the kobold stays alive
  // through the move, is gone from the old floor and appears exactly once on the new one.
  EXPECT_EQ(membership(s.map(), kobold), 0);
  EXPECT_EQ(membership(other, kobold), 1);
  EXPECT_EQ(kobold.parent, &other);
  EXPECT_EQ(s.map().entities.size(), before - 1);
}

TEST(EntityClone, SpawnedClonesAreIndependentAndPointAtThemselves) {
  Scenario s{{"#@...#"}};
  const Actor& prototype = ef::kobold();
  Actor& first = s.spawn(prototype, 2, 0);
  Actor& second = s.spawn(prototype, 3, 0);
  ASSERT_NE(&first, &second);
  EXPECT_EQ(first.parent, &s.map());
  EXPECT_EQ(std::pair(second.x, second.y), std::pair(3, 0));
  // Spawning copies the prototype and must leave it without a floor, as the same object is the
  // source for later spawns.
  EXPECT_EQ(prototype.parent, nullptr);

  // Damage to one clone shows whether fighters are shared: 10 - 4 leaves 6 here, while the sibling
  // and the prototype keep 10.
  first.fighter.take_damage(4);
  EXPECT_EQ(first.fighter.hp(), 6);
  EXPECT_EQ(second.fighter.hp(), 10);
  EXPECT_EQ(prototype.fighter.hp(), 10);

  // A plain memberwise copy would leave these links at the prototype, so damage or turns could act
  // on the wrong actor. Each link must lead to the clone itself.
  for (Actor* clone : {&first, &second}) {
    EXPECT_EQ(clone->fighter.parent, clone);
    EXPECT_EQ(clone->level.parent, clone);
    EXPECT_EQ(clone->inventory.parent, clone);
    EXPECT_EQ(clone->equipment.parent, clone);
    ASSERT_NE(clone->ai, nullptr);
    EXPECT_EQ(&clone->ai->entity, clone);
  }
}

TEST(EntityClone, DeepCloneCarriesClonedItemsAndRepointsTheSlots) {
  auto original = make_actor("Knight", 20, 1, 3, 5);
  // Puts a clone straight into the inventory, so the parent has to be set by hand before the
  // append. The returned reference stays valid because only the owning pointer moves.
  auto add = [&](const Item& prototype) -> Item& {
    auto item = scenario::clone_of(prototype);
    Item& ref = *item;
    item->parent = &original->inventory;
    original->inventory.append(std::move(item));
    return ref;
  };
  add(ef::health_potion());
  Item& sword = add(ef::sword());
  Item& mail = add(ef::chain_mail());
  original->equipment.toggle_equip(sword, false);
  original->equipment.toggle_equip(mail, false);

  // clone() returns an owner of the base type, hence the cast. The owner must live as long as
  // `copy` is used.
  const auto copy_owner = original->clone();
  auto& copy = static_cast<Actor&>(*copy_owner);
  ASSERT_EQ(copy.inventory.items.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Item& cloned = *copy.inventory.items[i];
    // The copy needs item objects of its own. Shared ones would have two owners, and their parent
    // could name only one of the two inventories.
    EXPECT_NE(&cloned, original->inventory.items[i].get());
    EXPECT_EQ(cloned.name, original->inventory.items[i]->name);
    EXPECT_EQ(cloned.parent, &copy.inventory);
    if (cloned.equippable) {
      EXPECT_EQ(cloned.equippable->parent, &cloned);
    }
    if (cloned.consumable) {
      EXPECT_EQ(cloned.consumable->parent, &cloned);
    }
  }
  // The slots are plain pointers into the inventory, so the clone has to find its own items at the
  // same positions: the potion is at 0, the sword at 1 and the mail at 2.
  EXPECT_EQ(copy.equipment.weapon, copy.inventory.items[1].get());
  EXPECT_EQ(copy.equipment.armor, copy.inventory.items[2].get());
  // The bonuses must be read through the new slots: base power 3 plus 4 from the sword is 7, and
  // base defense 1 plus 3 from the mail is 4.
  EXPECT_EQ(copy.fighter.power(), 3 + 4);
  EXPECT_EQ(copy.fighter.defense(), 1 + 3);
  // The original keeps its own items and slots.
  EXPECT_EQ(original->equipment.weapon, &sword);
  EXPECT_EQ(sword.parent, &original->inventory);
}

TEST(EntityClone, ConfusionChainIsRepointedAtEveryLevel) {
  auto original = make_actor("Kobold", 10, 1, 2, 0);
  // Taken before the AI is moved into the chain. The object keeps its address there, so its path
  // can still be compared with the copy at the end.
  auto& hostile_ai = static_cast<HostileEnemy&>(*original->ai);
  hostile_ai.path = {{1, 1}, {2, 2}};
  auto older = std::make_unique<ConfusedEnemy>(*original, std::move(original->ai), 3);
  // The chain now runs from the newest confusion (5 turns) to the older one (3 turns) and down to
  // the hostile AI. Each level owns the one below, so cloning has to recurse.
  original->ai = std::make_unique<ConfusedEnemy>(*original, std::move(older), 5);

  const auto copy_owner = original->clone();
  auto& copy = static_cast<Actor&>(*copy_owner);
  // The dynamic casts check that each level keeps its concrete type when cloned; the different
  // turn counts show that the order is kept too.
  auto* newer = dynamic_cast<ConfusedEnemy*>(copy.ai.get());
  ASSERT_NE(newer, nullptr);
  auto* older_copy = dynamic_cast<ConfusedEnemy*>(newer->previous_ai.get());
  ASSERT_NE(older_copy, nullptr);
  auto* hostile_copy = dynamic_cast<HostileEnemy*>(older_copy->previous_ai.get());
  ASSERT_NE(hostile_copy, nullptr);
  EXPECT_EQ(&newer->entity, &copy);
  EXPECT_EQ(&older_copy->entity, &copy);
  EXPECT_EQ(&hostile_copy->entity, &copy);
  EXPECT_EQ(newer->turns_remaining, 5);
  EXPECT_EQ(older_copy->turns_remaining, 3);
  // The path is compared by value and the object by address: the copy continues the same route but
  // must not share the AI.
  EXPECT_EQ(hostile_copy->path, hostile_ai.path);
  EXPECT_NE(hostile_copy, &hostile_ai);
}

// ---------------------------------------------------------------------------------------------
// Floors

TEST(GameMapBasics, NewFloorAndBounds) {
  // The scenario is needed only for its engine, which a GameMap refers to; the floor under test is
  // the separate 7 by 4 one.
  Scenario s{{"@"}};
  const GameMap fresh{*s.engine, 7, 4};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 7; ++x) {
      EXPECT_EQ(fresh.tiles(x, y), tile_types::wall);
      EXPECT_FALSE(fresh.visible(x, y));
      EXPECT_FALSE(fresh.explored(x, y));
    }
  }
  EXPECT_EQ(fresh.downstairs_location, std::pair(0, 0));

  // The range is half open: (6, 3) is the last tile of a 7 by 4 floor, while x = 7 and y = 4 are
  // the first ones outside.
  const std::vector<std::pair<std::pair<int, int>, bool>> cases{{{0, 0}, true},  {{6, 3}, true},  {{-1, 0}, false},
                                                                {{7, 0}, false}, {{0, 4}, false}, {{0, -1}, false}};
  for (const auto& [xy, expected] : cases) {
    EXPECT_EQ(fresh.in_bounds(xy.first, xy.second), expected) << xy.first << "," << xy.second;
  }
}

TEST(GameMapBasics, CorpsesAreNeitherActorsNorBlockers) {
  Scenario s{{"#@ki.#"}};
  Actor& living = s.actor_at(2, 0);
  Actor& dead = s.actor_at(3, 0);
  Item& potion = s.spawn(ef::health_potion(), 3, 0);
  // Zero hit points make a corpse, which stays in the floor's entity set but must vanish from the
  // lookups for actors and blockers.
  dead.fighter.set_hp(0);

  const auto actors = s.map().actors();
  // Compared as sets because the entities come in no promised order; the single potion can be
  // compared as a plain list.
  EXPECT_EQ(std::set<Actor*>(actors.begin(), actors.end()), (std::set<Actor*>{&s.player(), &living}));
  EXPECT_EQ(s.map().items(), std::vector<Item*>{&potion});
  EXPECT_TRUE(s.map().entities.contains(dead));

  EXPECT_EQ(s.map().get_blocking_entity_at_location(2, 0), &living);
  EXPECT_EQ(s.map().get_actor_at_location(2, 0), &living);
  // The potion lies on this tile as well, so a null result shows that neither the corpse nor the
  // item blocks the way.
  EXPECT_EQ(s.map().get_blocking_entity_at_location(3, 0), nullptr);
  EXPECT_EQ(s.map().get_actor_at_location(3, 0), nullptr);
  EXPECT_EQ(s.map().get_actor_at_location(4, 0), nullptr);
}

TEST(GameMapBasics, AnActorWithoutAiIsDeadButStaysOnTheFloor) {
  Scenario s{{"#@k.#"}};
  Actor& kobold = s.actor_at(2, 0);
  // The hit points are left alone, so this shows that life depends on having an AI: every lookup
  // of living actors has to drop the kobold although it was never hurt.
  kobold.ai.reset();
  EXPECT_FALSE(kobold.is_alive());
  EXPECT_TRUE(s.map().entities.contains(kobold));
  EXPECT_EQ(s.map().get_actor_at_location(2, 0), nullptr);
  EXPECT_EQ(s.map().actors(), std::vector<Actor*>{&s.player()});
}

// ---------------------------------------------------------------------------------------------
// Drawing the floor

TEST(GameMapRender, UnseenFloorIsShroudAndCellsBeyondItAreUntouched) {
  Scenario s{{"#####", "#@k!#", "#####"}};
  forget_view(s.map());
  auto console = sentinel_console(8, 5);
  s.map().render(*console);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The floor is 5 by 3 on an 8 by 5 console. Inside it each cell becomes shroud, hiding
      // player, kobold and potion; the margin must keep the sentinel.
      const Cell expected = x < 5 && y < 3 ? cell_of(tile_types::SHROUD) : kSentinel;
      EXPECT_EQ(cell_at(*console, x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(cell_of(tile_types::SHROUD), (Cell{' ', {255, 255, 255}, {0, 0, 0}}));
}

TEST(GameMapRender, StairsRememberedAndInView) {
  Scenario s{{"#@.>#"}};
  forget_view(s.map());
  // Explored but not visible selects the dark graphic. Once the tile is visible too, below, the
  // light graphic wins over the remembered one.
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
  Scenario s{{"#@....#"}};
  // Setting the hit points to zero after spawning moves the imp from the actor layer to the corpse
  // layer, the lowest of the three.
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
  // The background is that of the lit floor: drawing an entity replaces the character and the
  // foreground only.
  const Cell kobold{'k', rgb(ef::kobold().color), std::array<int, 3>{200, 180, 50}};
  const Cell potion{'!', rgb(ef::health_potion().color), std::array<int, 3>{200, 180, 50}};
  // Columns 2 and 3 hold the same three things, with the kobold arriving first in one and last in
  // the other; the actor must win in both. Columns 4 and 5 do the same for item over corpse.
  EXPECT_EQ(cell_at(*console, 2, 0), kobold);
  EXPECT_EQ(cell_at(*console, 3, 0), kobold);
  EXPECT_EQ(cell_at(*console, 4, 0), potion);
  EXPECT_EQ(cell_at(*console, 5, 0), potion);
  EXPECT_EQ(cell_at(*console, 1, 0), (Cell{'@', {255, 255, 255}, {200, 180, 50}}));
}

TEST(GameMapRender, RememberedTileHidesWhatStandsOnIt) {
  Scenario s{{"#@.k#", "#####"}};
  forget_view(s.map());
  s.map().explored(3, 0) = true;
  // Sets both flags of this tile in one go, giving a lit neighbour to compare with the merely
  // remembered tile at column 3.
  s.map().explored(2, 0) = s.map().visible(2, 0) = true;
  auto console = sentinel_console(5, 2);
  s.map().render(*console);
  // The kobold stands here, yet the bare dark floor is expected: entities are drawn only on tiles
  // in view.
  EXPECT_EQ(cell_at(*console, 3, 0), cell_of(tile_types::floor.dark));
  EXPECT_EQ(cell_at(*console, 2, 0), cell_of(tile_types::floor.light));
  EXPECT_EQ(cell_at(*console, 0, 0), cell_of(tile_types::SHROUD));
  EXPECT_EQ(cell_at(*console, 0, 1), cell_of(tile_types::SHROUD));
}

TEST(GameMapRender, ConsoleSmallerThanTheFloorIsFilledWithoutOverrun) {
  Scenario s{{"########", "#@....k#", "########"}};
  // The floor is 8 by 3 and the console 4 by 2, so drawing must stop at the smaller size. The
  // kobold at column 6 falls outside and has to be skipped rather than written past the end.
  auto console = sentinel_console(4, 2);
  s.map().render(*console);
  EXPECT_EQ(cell_at(*console, 1, 1).ch, '@');
  EXPECT_EQ(cell_at(*console, 3, 1), cell_of(tile_types::floor.light));
}

// ---------------------------------------------------------------------------------------------
// Field of view

TEST(EngineFov, RadiusWallsAndMemory) {
  // A long hall, with a sealed room above it behind a solid wall.
  std::vector<std::string> rows{
      "########################", "#.....##################", "########################",
      "#@.....................#", "########################",
  };
  Scenario s{rows};
  GameMap& map = s.map();
  forget_view(map);
  s.engine->update_fov();

  EXPECT_TRUE(map.visible(1, 3));
  EXPECT_TRUE(map.visible(9, 3)) << "8 tiles away is inside the radius";
  EXPECT_FALSE(map.visible(10, 3)) << "9 tiles away is outside it";
  EXPECT_TRUE(map.visible(0, 3)) << "walls bounding the view are lit";
  EXPECT_TRUE(map.visible(4, 2));
  EXPECT_TRUE(map.visible(4, 4));
  EXPECT_FALSE(map.visible(2, 1)) << "behind a wall";
  // Memory was wiped and the view computed once, so what is remembered must equal what is seen,
  // tile for tile.
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) EXPECT_EQ(map.explored(x, y), map.visible(x, y)) << x << "," << y;
  }

  // From column 20 the radius of 8 reaches back to column 12. The first view ended at column 9, so
  // column 11 was never seen, while column 1 is out of view but remembered.
  s.player().place(20, 3, map);
  s.engine->update_fov();
  EXPECT_FALSE(map.visible(1, 3));
  EXPECT_TRUE(map.explored(1, 3)) << "a tile seen once stays remembered";
  EXPECT_FALSE(map.visible(0, 3));
  EXPECT_TRUE(map.explored(0, 3));
  EXPECT_TRUE(map.visible(12, 3));
  EXPECT_FALSE(map.visible(11, 3));
  EXPECT_FALSE(map.explored(11, 3)) << "out of reach from both places";
  EXPECT_FALSE(map.explored(2, 1));
}

TEST(EngineFov, MatchesLibtcodRestrictiveShadowcastingAmongPillars) {
  // Pillars scattered through a hall make the algorithms disagree about which tiles peek out
  // behind them; the game promises the restrictive one, radius 8, walls lit.
  std::vector<std::string> rows(21, std::string(31, '.'));
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 31; ++x) {
      const bool border = x == 0 || y == 0 || x == 30 || y == 20;
      // The formula spreads pillars in a fixed pattern, so each run sees the same hall. For
      // example (2, 4) gives 14 + 52 = 66, a multiple of 11, and becomes a wall.
      if (border || (x * 7 + y * 13) % 11 == 0) rows[y][x] = '#';
    }
  }
  rows[10][15] = '@';
  Scenario s{rows};
  GameMap& map = s.map();
  // The libtcod map is a C object, so the unique_ptr carries its delete function and frees it even
  // when an assertion leaves the test early.
  std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> reference{TCOD_map_new(map.width, map.height),
                                                                  &TCOD_map_delete};
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      // Both sides must work from the same tiles; otherwise a difference could come from the map
      // instead of the algorithm.
      TCOD_map_set_properties(reference.get(), x, y, map.tiles(x, y).transparent, map.tiles(x, y).walkable);
    }
  }
  for (const auto& [px, py] : std::vector<std::pair<int, int>>{{15, 10}, {4, 4}, {25, 17}, {9, 15}}) {
    // A viewpoint that lands on a pillar is passed over: (25, 17) gives 175 + 221 = 396, which is
    // 36 times 11.
    if (!map.tiles(px, py).walkable) continue;
    s.player().place(px, py, map);
    s.engine->update_fov();
    ASSERT_EQ(TCOD_map_compute_fov(reference.get(), px, py, 8, true, FOV_RESTRICTIVE), TCOD_E_OK);
    int differences = 0;
    for (int y = 0; y < map.height; ++y) {
      // Mismatches are summed up so that a wrong algorithm yields one failure per viewpoint, not
      // up to 651 for a hall of 31 by 21.
      for (int x = 0; x < map.width; ++x) differences += map.visible(x, y) != TCOD_map_is_in_fov(reference.get(), x, y);
    }
    EXPECT_EQ(differences, 0) << "player at " << px << "," << py;
  }
}

// ---------------------------------------------------------------------------------------------
// The enemy phase

// Counts its turns and does whatever the test asks on them.
class ScriptedAi : public BaseAI {
 public:
  ScriptedAi(Actor& entity, std::function<void(Actor&)> deed) : BaseAI{entity}, deed{std::move(deed)} {}
  void perform() override {
    // Counted before the deed runs, so a turn that ends in an exception still counts.
    ++turns;
    deed(entity);
  }
  // The clone gets a copy of the deed but starts with its own count at zero.
  std::unique_ptr<BaseAI> clone_for(Actor& actor) const override { return std::make_unique<ScriptedAi>(actor, deed); }
  std::string_view kind() const override { return "ScriptedAi"; }
  std::function<void(Actor&)> deed;
  int turns = 0;
};

// Replaces the actor's AI and destroys the old one. The returned reference is good only while the
// actor keeps this AI; killing the actor ends it.
ScriptedAi& script(Actor& actor, std::function<void(Actor&)> deed) {
  auto ai = std::make_unique<ScriptedAi>(actor, std::move(deed));
  ScriptedAi& ref = *ai;
  actor.ai = std::move(ai);
  return ref;
}

TEST(EngineEnemyTurns, OnlyThePlayerAliveMeansNothingHappens) {
  Scenario s{{"#@k.#"}};
  s.actor_at(2, 0).fighter.set_hp(0);
  const std::size_t mark = s.log_size();
  s.engine->handle_enemy_turns();
  // The player carries a hostile AI too; run, it would attack the player.
  EXPECT_EQ(s.player().fighter.hp(), 30);
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(std::pair(s.player().x, s.player().y), std::pair(1, 0));
}

TEST(EngineEnemyTurns, ActorKilledEarlierInThePassIsSkipped) {
  Scenario s{{"#@ki#"}};
  Actor& a = s.actor_at(2, 0);
  Actor& b = s.actor_at(3, 0);
  // Whoever goes first kills the other (its AI object goes with it); the victim must not act.
  int deeds = 0;
  // The counter and the victims are captured by reference, which is fine here because the pass
  // ends before this test returns.
  script(a, [&](Actor&) {
    ++deeds;
    b.fighter.set_hp(0);
  });
  script(b, [&](Actor&) {
    ++deeds;
    a.fighter.set_hp(0);
  });
  s.engine->handle_enemy_turns();
  EXPECT_EQ(deeds, 1);
  // For two bools, unequal means exactly one survivor, whichever of them the pass happened to
  // reach first.
  EXPECT_NE(a.is_alive(), b.is_alive());
}

TEST(EngineEnemyTurns, RefusalsAreSwallowedSilentlyAndOthersStillAct) {
  Scenario s{{"#@kig#"}};
  // Two of the three refuse, with an acting one among them. Whatever order the pass takes, a
  // refusal that ended it early would leave some turn count at 0.
  ScriptedAi& first = script(s.actor_at(2, 0), [](Actor&) { throw Impossible("That way is blocked."); });
  ScriptedAi& second = script(s.actor_at(3, 0), [](Actor&) {});
  ScriptedAi& third = script(s.actor_at(4, 0), [](Actor&) { throw Impossible("Nothing to attack."); });
  const std::size_t mark = s.log_size();
  EXPECT_NO_THROW(s.engine->handle_enemy_turns());
  EXPECT_EQ(first.turns, 1);
  EXPECT_EQ(second.turns, 1);
  EXPECT_EQ(third.turns, 1);
  EXPECT_EQ(s.log_size(), mark);
}

TEST(EngineEnemyTurns, AMonsterBornDuringThePassWaitsForTheNext) {
  Scenario s{{"#@k..#"}};
  Actor* child = nullptr;
  ScriptedAi* child_ai = nullptr;
  script(s.actor_at(2, 0), [&](Actor&) {
    // The parent acts again in the second pass. Without this check it would spawn another imp and
    // point child_ai at that one, whose count would still be 0.
    if (child) return;
    child = &s.spawn(ef::imp(), 4, 0);
    child_ai = &script(*child, [](Actor&) {});
  });
  s.engine->handle_enemy_turns();
  ASSERT_NE(child_ai, nullptr);
  // The imp joins the floor while the pass is running, so the pass must work from the actors it
  // found at its start.
  EXPECT_EQ(child_ai->turns, 0);
  s.engine->handle_enemy_turns();
  EXPECT_EQ(child_ai->turns, 1);
}

// ---------------------------------------------------------------------------------------------
// The status panel

struct BarCase {
  int hp;
  int max_hp;
  int filled;
};

TEST(StatusPanel, BarFillsTheTruncatedShare) {
  // The share of 20 columns is cut, not rounded: 29/30 gives 19.33 and so 19, 1/30 gives 0.67 and
  // so 0, and 32/50 gives 12.8 and so 12.
  for (const BarCase& c : std::vector<BarCase>{{30, 30, 20}, {29, 30, 19}, {1, 30, 0}, {0, 30, 0}, {32, 50, 12}}) {
    SCOPED_TRACE(std::to_string(c.hp) + "/" + std::to_string(c.max_hp));
    auto console = sentinel_console(30, 50);
    render_bar(*console, c.hp, c.max_hp, 20);
    const std::string text = "HP: " + std::to_string(c.hp) + "/" + std::to_string(c.max_hp);
    EXPECT_EQ(text_at(*console, 1, 45, static_cast<int>(text.size())), text);
    for (int x = 0; x < 20; ++x) {
      const Cell cell = cell_at(*console, x, 45);
      EXPECT_EQ(cell.bg, rgb(x < c.filled ? color::bar_filled : color::bar_empty)) << "column " << x;
      // The label starts at column 1, so column 0 belongs to the bar but not to the text. The
      // background is checked under the label as well, as text must not erase the fill.
      const bool under_text = x >= 1 && x < 1 + static_cast<int>(text.size());
      if (under_text) {
        EXPECT_EQ(cell.fg, rgb(color::bar_text)) << "column " << x;
      } else {
        EXPECT_EQ(cell.ch, 1) << "column " << x;
      }
    }
    // Column 20 and the rows above and below are the first cells outside the bar; the sentinel
    // there proves that the fill stops at its edges.
    EXPECT_EQ(cell_at(*console, 20, 45), kSentinel);
    EXPECT_EQ(cell_at(*console, 0, 44), kSentinel);
    EXPECT_EQ(cell_at(*console, 0, 46), kSentinel);
  }
}

TEST(StatusPanel, NamesAtLocation) {
  Scenario s{{"#@k!.k#"}};
  s.actor_at(2, 0).fighter.set_hp(0);
  s.spawn(ef::health_potion(), 1, 0);
  s.map().visible(5, 0) = false;  // remembered, not seen

  EXPECT_EQ(get_names_at_location(2, 0, s.map()), "Remains of kobold");
  EXPECT_EQ(get_names_at_location(3, 0, s.map()), "Health potion");
  // Two entities share this tile and their order isn't fixed, so both are accepted. Only the first
  // letter of the joined text is a capital, whichever name leads.
  const std::string both = get_names_at_location(1, 0, s.map());
  EXPECT_TRUE(both == "Player, health potion" || both == "Health potion, player") << both;
  EXPECT_EQ(get_names_at_location(4, 0, s.map()), "");
  EXPECT_EQ(get_names_at_location(5, 0, s.map()), "");
  // The mouse can point outside the floor. Such positions, here left of it, past its width of 7
  // and below its single row, must give empty text instead of reading a tile.
  EXPECT_EQ(get_names_at_location(-1, 0, s.map()), "");
  EXPECT_EQ(get_names_at_location(7, 0, s.map()), "");
  EXPECT_EQ(get_names_at_location(1, 1, s.map()), "");
}

TEST(EngineRender, DrawsFloorLogPanelAndNamesInTheirPlaces) {
  // The floor is stretched to 80 by 43, so it fills rows 0 to 42 and leaves the rows below to the
  // panel; (79, 42) is its last cell.
  Scenario s{{"#@/......#"}, {.width = 80, .height = 43}};
  s.engine->game_world->current_floor = 3;
  s.engine->message_log.add_message("Welcome.");
  // The pointer rests on the dagger at (2, 0), which is what makes its name appear in the panel at
  // column 21 of row 44.
  s.engine->mouse_location = {2, 0};

  auto console = sentinel_console(80, 50);
  s.engine->render(*console);
  EXPECT_EQ(cell_at(*console, 1, 0).ch, '@');
  EXPECT_EQ(cell_at(*console, 2, 0).ch, '/');
  EXPECT_EQ(cell_at(*console, 79, 42), cell_of(tile_types::SHROUD));
  EXPECT_EQ(text_at(*console, 0, 47, 16), "Dungeon level: 3");
  EXPECT_EQ(text_at(*console, 21, 44, 6), "Dagger");
  EXPECT_EQ(text_at(*console, 1, 45, 9), "HP: 30/30");
  EXPECT_EQ(text_at(*console, 21, 49, 8), "Welcome.");
  // Row 43 separates the floor from the panel and belongs to neither, so a drawing step that runs
  // one row too far shows up here.
  for (int x = 0; x < 80; ++x) EXPECT_EQ(cell_at(*console, x, 43), kSentinel) << "row 43 column " << x;
  EXPECT_EQ(cell_at(*console, 20, 44), kSentinel);
}

}  // namespace
