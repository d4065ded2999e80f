// Entities: construction, distance, ownership when placed, and clones.
#include "entity.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "color.hpp"
#include "components/ai.hpp"
#include "engine.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "scene.hpp"
#include "tile_types.hpp"

namespace {

namespace ef = entity_factories;
using scenario::rgb;
using scenario::Scene;

// Builds an actor that stands on no map, with the three fighter numbers and the capacity left to
// the caller. The AI comes from a function rather than a finished object because HostileEnemy
// needs a reference to its actor, which does not exist until the Actor itself is being
// constructed.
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
  // The components arrive inside Args and end up as members of the actor, so their parent pointers
  // must name the finished actor and not anything they were built or moved from.
  EXPECT_EQ(actor->fighter.parent, actor.get());
  EXPECT_EQ(actor->level.parent, actor.get());
  EXPECT_EQ(actor->inventory.parent, actor.get());
  EXPECT_EQ(actor->equipment.parent, actor.get());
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
  // The literal is the square root of 2 cut to eight decimals, hence a tolerance instead of the
  // exact comparison used for the whole-number cases.
  EXPECT_NEAR(origin.distance(1, 1), 1.41421356, 1e-8);
  // From (5, -2) to (2, 2) the offsets are -3 and 4, so the result is again 5; this covers a
  // negative offset and a start away from the origin.
  const Entity elsewhere{5, -2};
  EXPECT_DOUBLE_EQ(elsewhere.distance(2, 2), 5.0);
}

// Counts by address, not by name or value, so two clones of one prototype stay distinct. A count
// also tells an entity listed twice from one listed once, which a yes-or-no lookup would hide.
int membership(const GameMap& map, const Entity& entity) {
  return static_cast<int>(
      std::count_if(map.entities.begin(), map.entities.end(), [&](const auto& e) { return e.get() == &entity; }));
}

TEST(EntityPlace, FromAnInventoryLeavesTheRestOfTheListAlone) {
  Scene s{{"#@..#"}};
  Inventory& inventory = s.player().inventory;
  Item& first = s.give(ef::health_potion());
  Item& second = s.give(ef::dagger());
  Item& third = s.give(ef::sword());

  // take hands the ownership to the caller. While taken holds the item the reference second stays
  // valid, and moving the pointer into place does not move the item itself.
  auto taken = inventory.take(second);
  ASSERT_EQ(taken.get(), &second);
  second.place(3, 0, s.map(), std::move(taken));

  ASSERT_EQ(inventory.items.size(), 2u);
  EXPECT_EQ(inventory.items[0].get(), &first);
  EXPECT_EQ(inventory.items[1].get(), &third);
  EXPECT_EQ(membership(s.map(), second), 1);
  EXPECT_EQ(second.parent, &s.map());
  EXPECT_EQ(std::pair(second.x, second.y), std::pair(3, 0));
}

TEST(EntityPlace, SameFloorNoParentAndBetweenFloors) {
  Scene s{{"#@k.#"}};
  Actor& kobold = s.actor_at(2, 0);
  // Sizes are compared with this starting value, so the test does not depend on how many entities
  // the scene puts on the map.
  const std::size_t before = s.map().entities.size();

  // Onto the floor it already stands on: one membership, nothing lost.
  kobold.place(3, 0, s.map());
  EXPECT_EQ(s.map().entities.size(), before);
  EXPECT_EQ(membership(s.map(), kobold), 1);
  EXPECT_EQ(kobold.x, 3);

  // Without a parent: nothing is taken from any floor.
  GameMap other{*s.engine, 5, 5};
  auto loose = scenario::clone_of(ef::health_potion());
  // The reference is taken before the pointer is moved away, since loose is empty after the call
  // and could no longer be used to reach the item.
  Item& loose_ref = *loose;
  loose_ref.place(1, 1, other, std::move(loose));
  EXPECT_EQ(s.map().entities.size(), before);
  EXPECT_EQ(other.entities.size(), 1u);
  EXPECT_EQ(loose_ref.parent, &other);

  // Between floors: it leaves the first and joins the second.
  kobold.place(2, 2, other);
  // No ownership was handed in, so place had to get it from the kobold's parent, the first map.
  // The reference is still good because the object itself stays where it is and only its owner
  // changes.
  EXPECT_EQ(membership(s.map(), kobold), 0);
  EXPECT_EQ(membership(other, kobold), 1);
  EXPECT_EQ(kobold.parent, &other);
  EXPECT_EQ(s.map().entities.size(), before - 1);
}

TEST(EntityClone, SpawnedClonesAreIndependentAndPointAtThemselves) {
  Scene s{{"#@...#"}};
  const Actor& prototype = ef::kobold();
  Actor& first = s.spawn(prototype, 2, 0);
  Actor& second = s.spawn(prototype, 3, 0);
  ASSERT_NE(&first, &second);
  EXPECT_EQ(first.parent, &s.map());
  EXPECT_EQ(std::pair(second.x, second.y), std::pair(3, 0));
  EXPECT_EQ(prototype.parent, nullptr);

  // 10 - 4 leaves 6 for the first clone; the second clone and the prototype staying at 10 shows
  // that no fighter is shared.
  first.fighter.take_damage(4);
  EXPECT_EQ(first.fighter.hp(), 6);
  EXPECT_EQ(second.fighter.hp(), 10);
  EXPECT_EQ(prototype.fighter.hp(), 10);

  // A plain memberwise copy would leave these links aimed at the prototype, and the clone's
  // components would then act on the wrong actor.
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
  // Puts a clone of the prototype into the original's inventory and sets its parent by hand. The
  // inventory holds pointers, so the returned reference survives later appends.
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

  const auto copy_owner = original->clone();
  auto& copy = static_cast<Actor&>(*copy_owner);
  ASSERT_EQ(copy.inventory.items.size(), 3u);
  // Items are compared index by index, so the clone must keep their order as well as their number.
  for (std::size_t i = 0; i < 3; ++i) {
    const Item& cloned = *copy.inventory.items[i];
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
  // The order of adding was potion, sword, mail, so the weapon is index 1 and the armor index 2.
  // The slots must point at the copy's own items; otherwise they would dangle once the original is
  // gone.
  EXPECT_EQ(copy.equipment.weapon, copy.inventory.items[1].get());
  EXPECT_EQ(copy.equipment.armor, copy.inventory.items[2].get());
  // The base power 3 gains 4 from the sword, and the base defense 1 gains 3 from the mail.
  EXPECT_EQ(copy.fighter.power(), 3 + 4);
  EXPECT_EQ(copy.fighter.defense(), 1 + 3);
  // The original keeps its own items and slots.
  EXPECT_EQ(original->equipment.weapon, &sword);
  EXPECT_EQ(sword.parent, &original->inventory);
}

TEST(EntityClone, ConfusionChainIsRepointedAtEveryLevel) {
  auto original = make_actor("Kobold", 10, 1, 2, 0);
  // This reference outlives the moves below: the AI object stays in place while its owner changes
  // from the actor to the older confusion.
  auto& hostile_ai = static_cast<HostileEnemy&>(*original->ai);
  hostile_ai.path = {{1, 1}, {2, 2}};
  // Builds a chain of three: confusion with 5 turns, then confusion with 3, then the hostile AI.
  // The actor has no AI between this statement and the next.
  auto older = std::make_unique<ConfusedEnemy>(*original, std::move(original->ai), 3);
  original->ai = std::make_unique<ConfusedEnemy>(*original, std::move(older), 5);

  const auto copy_owner = original->clone();
  auto& copy = static_cast<Actor&>(*copy_owner);
  auto* newer = dynamic_cast<ConfusedEnemy*>(copy.ai.get());
  ASSERT_NE(newer, nullptr);
  auto* older_copy = dynamic_cast<ConfusedEnemy*>(newer->previous_ai.get());
  ASSERT_NE(older_copy, nullptr);
  auto* hostile_copy = dynamic_cast<HostileEnemy*>(older_copy->previous_ai.get());
  ASSERT_NE(hostile_copy, nullptr);
  // Each level carries its own entity reference, so repointing only the outermost would leave the
  // inner ones acting on the original once the confusion ends.
  EXPECT_EQ(&newer->entity, &copy);
  EXPECT_EQ(&older_copy->entity, &copy);
  EXPECT_EQ(&hostile_copy->entity, &copy);
  EXPECT_EQ(newer->turns_remaining, 5);
  EXPECT_EQ(older_copy->turns_remaining, 3);
  EXPECT_EQ(hostile_copy->path, hostile_ai.path);
  EXPECT_NE(hostile_copy, &hostile_ai);
}

namespace proto = entity_factories;

TEST(EntityPlace, WithoutAnOwnerToTakeItFromItThrowsAndChangesNothing) {
  Scene s{{"#@..#"}};
  const std::size_t members = s.map().entities.size();

  // From nowhere, and from an inventory that has already let go of it, without handing it in.
  auto loose = scenario::clone_of(proto::health_potion());
  Item& carried = s.give(proto::dagger());
  // let_go keeps the dagger alive, so carried can still be used although no inventory owns it.
  auto let_go = s.player().inventory.take(carried);
  for (Item* item : {loose.get(), &carried}) {
    SCOPED_TRACE(item->name);
    // Parent and position are recorded before the call, because a refused place must leave both as
    // they were.
    EntityContainer* const parent = item->parent;
    const int x = item->x;
    EXPECT_THROW(item->place(3, 0, s.map()), std::logic_error);
    EXPECT_EQ(item->parent, parent);
    EXPECT_EQ(item->x, x);
    EXPECT_FALSE(s.map().entities.contains(*item));
    EXPECT_EQ(s.map().entities.size(), members);
  }

  // Handing in the ownership of another entity is a mistake of the same kind.
  EXPECT_THROW(loose->place(3, 0, s.map(), std::move(let_go)), std::logic_error);
  // The pointer handed in owned the dagger and not the potion, so the potion must stay without a
  // parent.
  EXPECT_EQ(loose->parent, nullptr);
  EXPECT_EQ(s.map().entities.size(), members);
}

}  // namespace
