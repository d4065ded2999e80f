// Every action an actor can take: melee, movement, bumping, waiting, picking up, using,
// dropping and equipping items, and the stairs.
#include "actions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "color.hpp"
#include "components/ai.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "random.hpp"
#include "scene.hpp"
#include "scratch_directory.hpp"
#include "tile_types.hpp"

namespace {

namespace ef = entity_factories;
using scenario::colour_of_message;
using scenario::on_floor;
using scenario::refusal;
using scenario::rgb;
using scenario::Scene;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Actions

TEST(MeleeAction, NothingToAttackWhereNoLivingActorStands) {
  // The player stands at x = 2, with the kobold at 1 and bare floor at 3, so the two steps in the
  // loop reach the corpse and the empty tile.
  Scene s{{"#k@.#"}};
  s.actor_at(1, 0).fighter.set_hp(0);
  // The log size is noted first so that the final check can show a refusal goes back to the caller
  // and adds no message.
  const std::size_t mark = s.log_size();
  for (int dx : {-1, 1}) {  // a corpse, an empty tile
    EXPECT_EQ(refusal([&] { MeleeAction{s.player(), dx, 0}.perform(); }), "Nothing to attack.") << dx;
  }
  EXPECT_EQ(refusal([&] { MeleeAction{s.player(), 0, 1}.perform(); }), "Nothing to attack.");  // a wall
  EXPECT_EQ(s.log_size(), mark);
}

// The player's power of 3 does 2 damage to the kobold, taking it from 10 to 8. The kobold's power
// of 2 against the player's defense of 1 does 1, taking the player from 30 to 29.
TEST(MeleeAction, DamageIsPowerMinusDefenseLoggedBeforeTheBlowLands) {
  Scene s{{"#@k#"}};
  Actor& player = s.player();
  Actor& kobold = s.actor_at(2, 0);
  std::size_t mark = s.log_size();

  MeleeAction{player, 1, 0}.perform();
  EXPECT_EQ(kobold.fighter.hp(), 8);
  EXPECT_EQ(s.messages_since(mark), Lines{"Player attacks Kobold for 2 hit points."});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::player_atk));

  mark = s.log_size();
  MeleeAction{kobold, -1, 0}.perform();
  EXPECT_EQ(player.fighter.hp(), 29);
  EXPECT_EQ(s.messages_since(mark), Lines{"Kobold attacks Player for 1 hit points."});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::enemy_atk));

  // Two hit points equal the damage of one blow, so this tests the exact edge: reaching 0 is
  // death. The attack line has to come before the death and experience lines, because landing the
  // blow is what sets those off.
  kobold.fighter.set_hp(2);
  mark = s.log_size();
  MeleeAction{player, 1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"Player attacks Kobold for 2 hit points.", "Kobold is dead!", "You gain 35 experience points."}));
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::player_atk));
  EXPECT_EQ(colour_of_message(s, mark + 1), rgb(color::enemy_die));
}

// One hit point against one damage. The player's death has its own wording and brings no
// experience line, so exactly two messages are expected.
TEST(MeleeAction, KillingBlowOnThePlayer) {
  Scene s{{"#@k#"}};
  s.player().fighter.set_hp(1);
  const std::size_t mark = s.log_size();
  MeleeAction{s.actor_at(2, 0), -1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark), (Lines{"Kobold attacks Player for 1 hit points.", "You died!"}));
  EXPECT_FALSE(s.player().is_alive());
}

// The attacker's name starts the sentence, so its first letter is raised and all the rest lowered:
// "sir ROBIN" becomes "Sir robin". The target's name is printed as it is stored.
TEST(MeleeAction, OnlyTheAttackersNameIsCapitalised) {
  Scene s{{"#@k#"}};
  s.player().name = "sir ROBIN";
  Actor& kobold = s.actor_at(2, 0);
  kobold.name = "the Kobold KING";
  const std::size_t mark = s.log_size();
  MeleeAction{s.player(), 1, 0}.perform();
  MeleeAction{kobold, -1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark), (Lines{"Sir robin attacks the Kobold KING for 2 hit points.",
                                           "The kobold king attacks sir ROBIN for 1 hit points."}));
}

TEST(MeleeAction, NoDamageWhenDefenseMatchesOrExceedsPower) {
  // Kobold power 2 against imp defense 2 (zero) and goblin defense 3 (negative).
  Scene s{{"#ikg#", "#@..#"}};
  // The kobold stands between the two, so one attacker can strike at both without moving.
  Actor& imp = s.actor_at(1, 0);
  Actor& kobold = s.actor_at(2, 0);
  Actor& goblin = s.actor_at(3, 0);
  const std::size_t mark = s.log_size();
  MeleeAction{kobold, -1, 0}.perform();
  MeleeAction{kobold, 1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"Kobold attacks Imp but does no damage.", "Kobold attacks Goblin but does no damage."}));
  // The colour goes by who attacks, not by whom it hits or whether it hurts: a monster's harmless
  // blow at another monster still has the enemy colour.
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::enemy_atk));
  // Both keep the hit points they started with. Against the goblin the sum is 2 - 3 = -1, which
  // must count as no damage and not be applied as a negative amount.
  EXPECT_EQ(imp.fighter.hp(), 5);
  EXPECT_EQ(goblin.fighter.hp(), 16);
}

// Experience for a death goes to the player whoever struck the blow. Here the player is two tiles
// from the goblin and takes no part, yet goes from 0 to 25.
TEST(MeleeAction, MonsterKillingMonsterPaysThePlayer) {
  Scene s{{"#@.gi#"}};
  Actor& imp = s.actor_at(4, 0);
  imp.fighter.set_hp(1);
  const std::size_t mark = s.log_size();
  MeleeAction{s.actor_at(3, 0), 1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"Goblin attacks Imp for 1 hit points.", "Imp is dead!", "You gain 25 experience points."}));
  EXPECT_EQ(s.player().level.current_xp, 25);
}

TEST(MovementAction, BlockedByBoundsWallsAndLivingActors) {
  Scene s{{"@.k", "#.."}};
  Actor& player = s.player();
  const std::size_t mark = s.log_size();
  // From the corner (0, 0) the first three steps leave the map to the west, the north and the
  // north-west; the last one meets the wall at (0, 1).
  const std::vector<std::pair<int, int>> blocked{{-1, 0}, {0, -1}, {-1, -1}, {0, 1}};
  for (const std::pair<int, int>& step : blocked) {
    const int dx = step.first;
    const int dy = step.second;
    EXPECT_EQ(refusal([&] { MovementAction{player, dx, dy}.perform(); }), "That way is blocked.") << dx << "," << dy;
    // A refused move must leave the position alone, which also lets the next step in the loop
    // start from (0, 0) again.
    EXPECT_EQ(std::pair(player.x, player.y), std::pair(0, 0));
  }
  // From (1, 0) the step east lands on the living kobold at (2, 0). A plain move is refused there
  // and never turns into an attack.
  player.place(1, 0, s.map());
  EXPECT_EQ(refusal([&] { MovementAction{player, 1, 0}.perform(); }), "That way is blocked.");
  player.place(2, 1, s.map());
  EXPECT_EQ(refusal([&] { MovementAction{player, 1, 0}.perform(); }), "That way is blocked.");  // off the east edge
  EXPECT_EQ(refusal([&] { MovementAction{player, 0, 1}.perform(); }), "That way is blocked.");  // off the south edge
  EXPECT_EQ(s.log_size(), mark);
}

// The first step enters the corpse's tile and the second the potion's, so the player ends at x =
// 3, sharing the tile with the item.
TEST(MovementAction, CorpsesAndItemsNeverBlock) {
  Scene s{{"#@k!#"}};
  Actor& player = s.player();
  s.actor_at(2, 0).fighter.set_hp(0);
  MovementAction{player, 1, 0}.perform();
  MovementAction{player, 1, 0}.perform();
  EXPECT_EQ(std::pair(player.x, player.y), std::pair(3, 0));
}

TEST(BumpAction, AttacksTheLivingWalksOverTheDead) {
  Scene s{{"#k@k#"}};
  Actor& player = s.player();
  Actor& left = s.actor_at(1, 0);
  Actor& right = s.actor_at(3, 0);
  left.fighter.set_hp(0);

  // A living actor on the target tile turns the bump into a melee attack: the kobold drops from 10
  // to 8 and the player stays at x = 2.
  BumpAction{player, 1, 0}.perform();
  EXPECT_EQ(right.fighter.hp(), 8);
  EXPECT_EQ(player.x, 2);

  // The dead kobold no longer counts as a target, so the same action becomes a move onto its tile.
  // One further step west meets the wall, and the refusal is the one for movement, not "Nothing to
  // attack."
  BumpAction{player, -1, 0}.perform();
  EXPECT_EQ(player.x, 1);
  EXPECT_EQ(refusal([&] { BumpAction{player, -1, 0}.perform(); }), "That way is blocked.");
}

TEST(WaitAction, ChangesNothing) {
  Scene s{{"#@k#"}};
  const std::size_t mark = s.log_size();
  WaitAction{s.player()}.perform();
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(s.player().x, 1);
  EXPECT_EQ(s.player().fighter.hp(), 30);
}

TEST(PickupAction, TakesOneItemPerActionFromTheActorsTile) {
  Scene s{{"#@/#"}};
  Actor& player = s.player();
  // Both items share the player's tile, while the dagger drawn as '/' lies one tile east. Two
  // pickups should therefore succeed and the third find nothing.
  Item& potion = s.spawn(ef::health_potion(), 1, 0);
  Item& scroll = s.spawn(ef::lightning_scroll(), 1, 0);
  const std::size_t mark = s.log_size();

  PickupAction{player}.perform();
  ASSERT_EQ(player.inventory.items.size(), 1u);
  Item* first = player.inventory.items[0].get();
  // Which of the two comes first is left open, so the checks accept either and the expected
  // messages are built from the names actually taken.
  EXPECT_TRUE(first == &potion || first == &scroll);
  // A pickup changes three things together: the inventory holds the item, its parent points at
  // that inventory, and the map no longer lists it. The object itself stays the same, so
  // references such as `potion` remain good.
  EXPECT_EQ(first->parent, &player.inventory);
  EXPECT_FALSE(on_floor(s, *first));

  PickupAction{player}.perform();
  ASSERT_EQ(player.inventory.items.size(), 2u);
  Item* second = player.inventory.items[1].get();
  EXPECT_NE(first, second);
  EXPECT_TRUE(second == &potion || second == &scroll);
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"You picked up the " + first->name + "!", "You picked up the " + second->name + "!"}));

  // The dagger next door is not on the player's tile.
  EXPECT_EQ(refusal([&] { PickupAction{player}.perform(); }), "There is nothing here to pick up.");
  EXPECT_EQ(player.inventory.items.size(), 2u);
}

TEST(PickupAction, FullInventoryRefusesButOnlyWhenThereIsSomethingToTake) {
  Scene s{{"#@.#"}};
  Actor& player = s.player();
  player.inventory.capacity = 1;
  s.give(ef::dagger());
  // The inventory is already full here, but the tile is empty, and that is reported first. The
  // check for an item has to come before the check for room.
  EXPECT_EQ(refusal([&] { PickupAction{player}.perform(); }), "There is nothing here to pick up.");

  Item& potion = s.spawn(ef::health_potion(), 1, 0);
  const std::size_t mark = s.log_size();
  EXPECT_EQ(refusal([&] { PickupAction{player}.perform(); }), "Your inventory is full.");
  // A refused pickup must leave the item wholly with the map, both in its list and in its parent
  // pointer.
  EXPECT_TRUE(on_floor(s, potion));
  EXPECT_EQ(potion.parent, &s.map());
  EXPECT_EQ(player.inventory.items.size(), 1u);
  EXPECT_EQ(s.log_size(), mark);
}

// The target is fixed when the action is built, not when it runs. Made at (1, 0), the action keeps
// aiming there after the player is placed at (2, 0). A target that is given is stored unchanged.
TEST(ItemAction, WithoutTargetAimsWhereTheActorStoodWhenMade) {
  Scene s{{"#@.#"}};
  Item& potion = s.give(ef::health_potion());
  ItemAction action{s.player(), potion};
  s.player().place(2, 0, s.map());
  EXPECT_EQ(action.target_xy, std::pair(1, 0));
  ItemAction aimed{s.player(), potion, std::pair{5, 6}};
  EXPECT_EQ(aimed.target_xy, std::pair(5, 6));
}

TEST(DropItem, TakesAnEquippedItemOffFirst) {
  Scene s{{"#.@#"}};
  Actor& player = s.player();
  Item& sword = s.give(ef::sword());
  player.equipment.toggle_equip(sword, false);
  // The mark is taken after the sword is equipped, so only what dropping it logs is compared.
  const std::size_t mark = s.log_size();
  DropItem{player, sword}.perform();
  EXPECT_EQ(s.messages_since(mark), (Lines{"You remove the Sword.", "You dropped the Sword."}));
  EXPECT_EQ(player.equipment.weapon, nullptr);
  // With the sword gone the power is back at the bare 3. Dropping an item without first taking it
  // off would leave the equipment slot pointing at something on the floor.
  EXPECT_EQ(player.fighter.power(), 3);
  EXPECT_TRUE(on_floor(s, sword));
  EXPECT_EQ(std::pair(sword.x, sword.y), std::pair(2, 0));

  Item& potion = s.give(ef::health_potion());
  DropItem{player, potion}.perform();
  EXPECT_EQ(s.last_message(), "You dropped the Health Potion.");
}

// One action serves both ways: the first use puts the mail on, the second takes it off. Defense
// goes from 1 to 4 and back, so the mail's share is 3.
TEST(EquipAction, TogglesWithMessages) {
  Scene s{{"#@#"}};
  Item& mail = s.give(ef::chain_mail());
  const std::size_t mark = s.log_size();
  EquipAction{s.player(), mail}.perform();
  EXPECT_EQ(s.player().fighter.defense(), 4);
  EquipAction{s.player(), mail}.perform();
  EXPECT_EQ(s.player().fighter.defense(), 1);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You equip the Chain Mail.", "You remove the Chain Mail."}));
}

TEST(TakeStairsAction, RefusedAwayFromTheStairs) {
  Scene s{{"#@.>#"}};
  // A descent replaces the map object, so an unchanged address shows that the player is still on
  // the same floor.
  GameMap* const floor = &s.map();
  EXPECT_EQ(refusal([&] { TakeStairsAction{s.player()}.perform(); }), "There are no stairs here.");
  EXPECT_EQ(&s.map(), floor);
  EXPECT_EQ(s.engine->game_world->current_floor, 1);
}

TEST(TakeStairsAction, DescendsToAFreshFloor) {
  Scene s{{"#@.>#"}, {.width = 80, .height = 43}};
  Actor& player = s.player();
  player.place(3, 0, s.map());
  // This pointer is kept only to compare addresses and is never followed after the descent.
  GameMap* const old_floor = &s.map();
  const std::size_t mark = s.log_size();

  TakeStairsAction{player}.perform();
  EXPECT_NE(&s.map(), old_floor);
  EXPECT_EQ(s.engine->game_world->current_floor, 2);
  // The same player object crosses to the new floor, so references to it survive. Its parent, the
  // new map's entity list and its position must all agree with the new floor.
  EXPECT_EQ(&s.player(), &player);
  EXPECT_EQ(player.parent, &s.map());
  EXPECT_TRUE(s.map().entities.contains(player));
  EXPECT_TRUE(s.map().tiles(player.x, player.y).walkable);
  EXPECT_EQ(s.messages_since(mark), Lines{"You descend the staircase."});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::descend));
}

using scenario::row_text;
using scenario::same_rgb;
using XY = std::pair<int, int>;
namespace proto = entity_factories;

// The player starts on plain floor at (1, 0) and the stairs are drawn at (4, 0). Each case changes
// either the tile or the recorded location, never both, to show which of them decides.
TEST(Stairs, OnlyTheRecordedPositionCountsNotTheTileUnderfoot) {
  struct Case {
    const char* name;
    bool stairs_tile_underfoot;
    bool recorded_here;
    bool descends;
  };
  for (const Case& c : {Case{"recorded spot of plain floor", false, true, true},
                        Case{"stairs tile elsewhere than recorded", true, false, false}}) {
    SCOPED_TRACE(c.name);
    Scene s{{"#@..>#"}, {.width = 80, .height = 43}};
    if (c.stairs_tile_underfoot) s.map().tiles(1, 0) = tile_types::down_stairs;
    if (c.recorded_here) s.map().downstairs_location = {1, 0};
    const std::string outcome = scenario::refusal([&] { TakeStairsAction{s.player()}.perform(); });
    // `refusal` gives back "<done>" when the action went through, so one comparison covers both
    // outcomes.
    EXPECT_EQ(outcome, c.descends ? "<done>" : "There are no stairs here.");
    EXPECT_EQ(s.engine->game_world->current_floor, c.descends ? 2 : 1);
  }
}

TEST(Stairs, TheNewFloorShowsNothingUntilTheViewIsComputed) {
  Scene s{{"#@>#"}, {.width = 80, .height = 43}};
  s.player().place(2, 0, s.map());
  TakeStairsAction{s.player()}.perform();
  // The map has to be fetched after the descent, because `s.map()` then gives the new floor.
  const GameMap& map = s.map();
  int visible = 0, explored = 0;
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) {
      visible += map.visible(x, y);
      explored += map.explored(x, y);
    }
  }
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(explored, 0);
  // Taking the stairs does not compute the view; that is a separate call, and until it is made no
  // tile is visible or explored.
  s.engine->update_fov();
  EXPECT_TRUE(map.visible(s.player().x, s.player().y));
}

}  // namespace
