// The game rules: hit points and death, experience, carrying and wearing items, and every
// action an actor can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "scenario.hpp"

namespace {

namespace ef = entity_factories;
using scenario::refusal;
using scenario::Scenario;
using Lines = std::vector<std::string>;

// Turns a colour into an array, which has == and which a failed expectation can print channel by
// channel.
std::array<int, 3> rgb(const color::Color& c) { return {c.r, c.g, c.b}; }
// The index counts from the start of the whole log. A log_size() taken before an action is
// therefore the index of the first message that action adds.
std::array<int, 3> colour_of_message(const Scenario& s, std::size_t index) {
  return rgb(s.engine->message_log[index].fg);
}

// Asks the map's own entity collection, so a carried item counts as off the floor even though its
// object still exists.
bool on_floor(const Scenario& s, const Entity& entity) { return s.map().entities.contains(entity); }

// ---------------------------------------------------------------------------------------------
// Hit points and death

TEST(FighterHp, SetterClampsAndKillsAtZero) {
  struct Case {
    int value;
    int stored;
    bool alive;
  };
  // The kobold's maximum is 10, so 20 is stored as 10, and -5 is stored as 0 and kills just as 0
  // does. The last row sets the value it already has.
  for (const Case& c : std::vector<Case>{{-5, 0, false}, {0, 0, false}, {1, 1, true}, {20, 10, true}, {10, 10, true}}) {
    SCOPED_TRACE(c.value);
    // Each row needs a fresh scenario because death is lasting: a kobold killed by one row could
    // not serve the next. In the drawing x counts characters from 0, so '@' is the player at 1 and
    // 'k' the kobold at 2.
    Scenario s{{"#@k#"}};
    Actor& kobold = s.actor_at(2, 0);
    kobold.fighter.set_hp(c.value);
    EXPECT_EQ(kobold.fighter.hp(), c.stored);
    EXPECT_EQ(kobold.is_alive(), c.alive);
  }
}

TEST(FighterHp, BlowLeavingExactlyZeroKillsOneLeftDoesNot) {
  Scenario s{{"#@kk#"}};
  Actor& first = s.actor_at(2, 0);
  Actor& second = s.actor_at(3, 0);
  // Both kobolds start with 10 hit points: 10 - 10 = 0 is death, while 10 - 9 = 1 is not.
  // take_damage subtracts the raw amount, as defense is already accounted for in the attack.
  first.fighter.take_damage(10);
  second.fighter.take_damage(9);
  EXPECT_FALSE(first.is_alive());
  EXPECT_TRUE(second.is_alive());
  EXPECT_EQ(second.fighter.hp(), 1);
}

TEST(FighterDeath, MonsterBecomesRemainsAndPaysThePlayer) {
  Scenario s{{"#@k#"}};
  Actor& kobold = s.actor_at(2, 0);
  // Remembers the log's length so that later checks see just the messages added from here on,
  // whatever the log held before.
  const std::size_t mark = s.log_size();
  kobold.fighter.set_hp(0);

  // The death line comes before the reward line, and the colour check below relies on that order
  // because it reads the entry at mark.
  EXPECT_EQ(s.messages_since(mark), (Lines{"Kobold is dead!", "You gain 35 experience points."}));
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::enemy_die));
  // Death changes the actor in place instead of replacing it, so the reference taken before the
  // blow still names the corpse, which stays on the map.
  EXPECT_EQ(kobold.char_, U'%');
  EXPECT_EQ(rgb(kobold.color), (std::array<int, 3>{191, 0, 0}));
  EXPECT_FALSE(kobold.blocks_movement);
  EXPECT_EQ(kobold.ai, nullptr);
  EXPECT_EQ(kobold.name, "remains of Kobold");
  EXPECT_EQ(kobold.render_order, RenderOrder::CORPSE);
  EXPECT_TRUE(on_floor(s, kobold));
  EXPECT_EQ(s.player().level.current_xp, 35);

  // A corpse's hit points may be set again; it does not die a second time.
  kobold.fighter.set_hp(0);
  // Neither setting 0 again nor further damage may repeat the death: the log stays at two lines
  // and the reward at 35, not 70.
  kobold.fighter.take_damage(3);
  EXPECT_EQ(s.messages_since(mark).size(), 2u);
  EXPECT_EQ(s.player().level.current_xp, 35);
  EXPECT_EQ(kobold.name, "remains of Kobold");
}

TEST(FighterDeath, PlayerDiesWithoutExperienceAndStillEarnsLater) {
  Scenario s{{"#@ki#"}};
  Actor& player = s.player();
  const std::size_t mark = s.log_size();
  player.fighter.set_hp(0);
  // Exactly one line: the player's own death must not be followed by an experience message.
  EXPECT_EQ(s.messages_since(mark), Lines{"You died!"});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::player_die));
  EXPECT_EQ(player.name, "remains of Player");
  EXPECT_EQ(player.char_, U'%');
  EXPECT_FALSE(player.is_alive());
  EXPECT_EQ(player.level.current_xp, 0);

  // Deaths after the player's still count toward the player's experience.
  s.actor_at(3, 0).fighter.set_hp(0);
  // The mark was taken before the first death, so the list holds both deaths in order. The imp's
  // reward still reaches the player, whose object outlives its own death.
  EXPECT_EQ(s.messages_since(mark), (Lines{"You died!", "Imp is dead!", "You gain 25 experience points."}));
  EXPECT_EQ(player.level.current_xp, 25);
}

TEST(FighterHeal, RestoresUpToTheMaximumAndReportsTheAmount) {
  struct Case {
    int hp;
    int amount;
    int recovered;
    int after;
  };
  // With a maximum of 30, healing 4 from 28 would give 32, so it stops at 30 and reports 2. At
  // full health it reports 0, and from 20 the whole 4 fits.
  for (const Case& c : std::vector<Case>{{30, 4, 0, 30}, {28, 4, 2, 30}, {20, 4, 4, 24}}) {
    SCOPED_TRACE(c.hp);
    Scenario s{{"#@#"}};
    Fighter& fighter = s.player().fighter;
    fighter.set_hp(c.hp);
    const std::size_t mark = s.log_size();
    EXPECT_EQ(fighter.heal(c.amount), c.recovered);
    EXPECT_EQ(fighter.hp(), c.after);
    // heal writes no message itself; a caller that wants one has to build it from the returned
    // amount.
    EXPECT_EQ(s.log_size(), mark);
  }
}

// ---------------------------------------------------------------------------------------------
// Experience and levels

TEST(LevelThresholds, NextLevelNeedsStrictlyMoreThanTheThreshold) {
  Scenario s{{"#@#"}};
  Level& level = s.player().level;
  EXPECT_EQ(level.experience_to_next_level(), 350);
  // Exactly 350 is not enough at level 1, as the comparison is strict; 351 is the first total that
  // qualifies.
  level.current_xp = 350;
  EXPECT_FALSE(level.requires_level_up());
  level.current_xp = 351;
  EXPECT_TRUE(level.requires_level_up());
  // Changing the level alone moves the threshold to 500, so the same 351 points no longer suffice.
  // The answer is worked out from the current fields, not remembered from the earlier call.
  level.current_level = 2;
  EXPECT_EQ(level.experience_to_next_level(), 500);
  EXPECT_FALSE(level.requires_level_up());
}

TEST(LevelAddXp, LogsGainsAndAnnouncesTheNextLevel) {
  Scenario s{{"#@k#"}};
  Level& level = s.player().level;
  const std::size_t mark = s.log_size();

  // A gain of zero is dropped silently, so no "You gain 0" line appears.
  level.add_xp(0);
  s.actor_at(2, 0).level.add_xp(100);  // monsters never gain experience
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(level.current_xp, 0);
  EXPECT_EQ(s.actor_at(2, 0).level.current_xp, 0);

  // 350 merely equals the threshold, so the gain is logged without an announcement; the single
  // point added next makes 351 and triggers it.
  level.add_xp(350);
  EXPECT_EQ(s.messages_since(mark), Lines{"You gain 350 experience points."});
  level.add_xp(1);
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"You gain 350 experience points.", "You gain 1 experience points.", "You advance to level 2!"}));
  // Reaching the threshold does not raise the level by itself: that waits for the choice.
  EXPECT_EQ(level.current_level, 1);
  // The points are not spent on the announcement either. They stay at 351 until one of the
  // increase methods is called.
  EXPECT_EQ(level.current_xp, 351);
}

TEST(LevelIncrease, EachChoiceRaisesItsStatAndTheLevel) {
  struct Case {
    // Wraps the call in a function so that rows can pick different methods, one of which takes an
    // argument, and apply them to the player of their own scenario.
    std::function<void(Level&)> choose;
    std::string line;
    int max_hp, hp, power, defense;
  };
  // Raising the maximum by 20 also raises the current hit points by 20, from 12 to 32. The other
  // two choices add 1 to their own stat and leave the rest at the starting values of 30, 12, 3 and
  // 1.
  const std::vector<Case> cases{
      {[](Level& l) { l.increase_max_hp(20); }, "Your health improves!", 50, 32, 3, 1},
      {[](Level& l) { l.increase_power(); }, "You feel stronger!", 30, 12, 4, 1},
      {[](Level& l) { l.increase_defense(); }, "Your movements are getting swifter!", 30, 12, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Scenario s{{"#@#"}};
    Actor& player = s.player();
    // Starts below the maximum, so a choice that healed fully would show up as a wrong hp value.
    player.fighter.set_hp(12);
    player.level.current_xp = 360;
    const std::size_t mark = s.log_size();
    c.choose(player.level);
    EXPECT_EQ(s.messages_since(mark), Lines{c.line});
    EXPECT_EQ(player.fighter.max_hp, c.max_hp);
    EXPECT_EQ(player.fighter.hp(), c.hp);
    EXPECT_EQ(player.fighter.power(), c.power);
    EXPECT_EQ(player.fighter.defense(), c.defense);
    EXPECT_EQ(player.level.current_level, 2);
    // The level 1 threshold is subtracted and the surplus carried over: 360 - 350 = 10. Resetting
    // to zero would lose points earned beyond the threshold.
    EXPECT_EQ(player.level.current_xp, 10);
    EXPECT_EQ(player.level.experience_to_next_level(), 500);
  }
}

// ---------------------------------------------------------------------------------------------
// Inventory and equipment

TEST(InventoryDrop, LaysTheItemOnTheOwnersTileSeveralMayShareIt) {
  Scenario s{{"#.@.#"}};
  Item& potion = s.give(ef::health_potion());
  Item& dagger = s.give(ef::dagger());
  Item& scroll = s.give(ef::lightning_scroll());
  Inventory& inventory = s.player().inventory;
  const std::size_t mark = s.log_size();

  // The dagger was given second, so dropping it first shows that the item is found by identity and
  // not by its position in the list.
  inventory.drop(dagger);
  inventory.drop(potion);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You dropped the Dagger.", "You dropped the Health Potion."}));
  ASSERT_EQ(inventory.items.size(), 1u);
  // The remaining entry is the very object that was given; removing its neighbours does not move
  // or copy it.
  EXPECT_EQ(inventory.items[0].get(), &scroll);
  for (Item* item : {&dagger, &potion}) {
    EXPECT_TRUE(on_floor(s, *item));
    // Dropping must also hand the parent link back to the map, otherwise the item would lie on the
    // floor while still pointing at the inventory.
    EXPECT_EQ(item->parent, &s.map());
    EXPECT_EQ(std::pair(item->x, item->y), std::pair(2, 0));
  }
}

TEST(EquipmentToggle, WeaponsReplaceEachOtherAndComeOffWhenChosenAgain) {
  Scenario s{{"#@#"}};
  Actor& player = s.player();
  Item& dagger = s.give(ef::dagger());
  Item& sword = s.give(ef::sword());
  Equipment& equipment = player.equipment;
  const std::size_t mark = s.log_size();

  equipment.toggle_equip(dagger);
  EXPECT_EQ(equipment.power_bonus(), 2);
  // Base power 3 plus the dagger's 2. The bonus is never written into the base, which is why the
  // value returns to 3 at the end.
  EXPECT_EQ(player.fighter.power(), 5);

  equipment.toggle_equip(sword);
  // 4 and not 6: the sword takes the dagger's place in the slot. The dagger is only unequipped and
  // stays in the inventory.
  EXPECT_EQ(equipment.power_bonus(), 4);
  EXPECT_FALSE(equipment.item_is_equipped(dagger));
  EXPECT_TRUE(player.inventory.contains(dagger));

  equipment.toggle_equip(sword);
  EXPECT_EQ(equipment.power_bonus(), 0);
  EXPECT_EQ(equipment.weapon, nullptr);
  EXPECT_EQ(player.fighter.power(), 3);
  // A swap logs two lines, the removal before the new item; taking the sword off by choosing it
  // again logs one.
  EXPECT_EQ(s.messages_since(mark), (Lines{"You equip the Dagger.", "You remove the Dagger.", "You equip the Sword.",
                                           "You remove the Sword."}));
}

TEST(EquipmentToggle, ArmorHasItsOwnSlot) {
  Scenario s{{"#@#"}};
  Actor& player = s.player();
  Item& sword = s.give(ef::sword());
  Item& mail = s.give(ef::chain_mail());
  Item& leather = s.give(ef::leather_armor());
  Equipment& equipment = player.equipment;

  equipment.toggle_equip(sword);
  equipment.toggle_equip(mail);
  EXPECT_EQ(equipment.weapon, &sword);
  EXPECT_EQ(equipment.armor, &mail);
  // Each slot feeds its own stat, so the sword adds 4 to power and the mail 3 to defense, and
  // filling one slot leaves the other alone.
  EXPECT_EQ(player.fighter.power(), 3 + 4);
  EXPECT_EQ(player.fighter.defense(), 1 + 3);

  const std::size_t mark = s.log_size();
  equipment.toggle_equip(leather);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You remove the Chain Mail.", "You equip the Leather Armor."}));
  // The leather's 1 replaces the mail's 3 instead of adding to it.
  EXPECT_EQ(equipment.defense_bonus(), 1);
  EXPECT_EQ(equipment.weapon, &sword);
}

TEST(EquipmentToggle, SilencedToggleLogsNothing) {
  Scenario s{{"#@#"}};
  Item& dagger = s.give(ef::dagger());
  Item& sword = s.give(ef::sword());
  Equipment& equipment = s.player().equipment;
  const std::size_t mark = s.log_size();
  // Passing false silences the removal inside a swap as well as the equipping. The three calls put
  // on the dagger, swap it for the sword and take the sword off.
  equipment.toggle_equip(dagger, false);
  equipment.toggle_equip(sword, false);
  equipment.toggle_equip(sword, false);
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(equipment.weapon, nullptr);
}

TEST(EquipmentToggle, TwoDaggersAreTwoItems) {
  Scenario s{{"#@#"}};
  Item& first = s.give(ef::dagger());
  Item& second = s.give(ef::dagger());
  Equipment& equipment = s.player().equipment;
  equipment.toggle_equip(first);
  const std::size_t mark = s.log_size();
  // The slot compares objects, not names. If equal items counted as the same, choosing the second
  // dagger would take the first one off and leave the slot empty.
  equipment.toggle_equip(second);
  EXPECT_EQ(equipment.weapon, &second);
  EXPECT_FALSE(equipment.item_is_equipped(first));
  EXPECT_EQ(s.messages_since(mark), (Lines{"You remove the Dagger.", "You equip the Dagger."}));
}

// ---------------------------------------------------------------------------------------------
// Actions

TEST(MeleeAction, NothingToAttackWhereNoLivingActorStands) {
  Scenario s{{"#k@.#"}};
  // Leaves a corpse that is still an entity on its tile, so the attack must look for a living
  // actor and not just for anything standing there.
  s.actor_at(1, 0).fighter.set_hp(0);
  const std::size_t mark = s.log_size();
  for (int dx : {-1, 1}) {  // a corpse, an empty tile
    // The action is passed as a callable so that refusal can run it and return the text it was
    // refused with.
    EXPECT_EQ(refusal([&] { MeleeAction{s.player(), dx, 0}.perform(); }), "Nothing to attack.") << dx;
  }
  EXPECT_EQ(refusal([&] { MeleeAction{s.player(), 0, 1}.perform(); }), "Nothing to attack.");  // a wall
  EXPECT_EQ(s.log_size(), mark);
}

TEST(MeleeAction, DamageIsPowerMinusDefenseLoggedBeforeTheBlowLands) {
  Scenario s{{"#@k#"}};
  Actor& player = s.player();
  Actor& kobold = s.actor_at(2, 0);
  // Reset before each blow below, so every check sees the messages of one attack only.
  std::size_t mark = s.log_size();

  MeleeAction{player, 1, 0}.perform();
  // Player power 3 less kobold defense 1 is 2, so 10 becomes 8. In return kobold power 2 less
  // player defense 1 is 1, taking the player from 30 to 29.
  EXPECT_EQ(kobold.fighter.hp(), 8);
  EXPECT_EQ(s.messages_since(mark), Lines{"Player attacks Kobold for 2 hit points."});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::player_atk));

  mark = s.log_size();
  MeleeAction{kobold, -1, 0}.perform();
  EXPECT_EQ(player.fighter.hp(), 29);
  EXPECT_EQ(s.messages_since(mark), Lines{"Kobold attacks Player for 1 hit points."});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::enemy_atk));

  // Leaves exactly what the next blow takes, so the attack, death and reward lines appear together
  // and their order can be checked.
  kobold.fighter.set_hp(2);
  mark = s.log_size();
  MeleeAction{player, 1, 0}.perform();
  // Dying logs its own messages while the damage is applied. The attack line comes first only
  // because it is written before that.
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"Player attacks Kobold for 2 hit points.", "Kobold is dead!", "You gain 35 experience points."}));
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::player_atk));
  EXPECT_EQ(colour_of_message(s, mark + 1), rgb(color::enemy_die));
}

TEST(MeleeAction, KillingBlowOnThePlayer) {
  Scenario s{{"#@k#"}};
  s.player().fighter.set_hp(1);
  const std::size_t mark = s.log_size();
  MeleeAction{s.actor_at(2, 0), -1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark), (Lines{"Kobold attacks Player for 1 hit points.", "You died!"}));
  EXPECT_FALSE(s.player().is_alive());
}

TEST(MeleeAction, OnlyTheAttackersNameIsCapitalised) {
  Scenario s{{"#@k#"}};
  s.player().name = "sir ROBIN";
  Actor& kobold = s.actor_at(2, 0);
  kobold.name = "the Kobold KING";
  const std::size_t mark = s.log_size();
  MeleeAction{s.player(), 1, 0}.perform();
  MeleeAction{kobold, -1, 0}.perform();
  // The attacker's name gets one capital at the front and the rest in lower case, while the
  // target's is printed as stored. The change is for display only: "sir ROBIN" is still intact
  // when he is the target.
  EXPECT_EQ(s.messages_since(mark), (Lines{"Sir robin attacks the Kobold KING for 2 hit points.",
                                           "The kobold king attacks sir ROBIN for 1 hit points."}));
}

TEST(MeleeAction, NoDamageWhenDefenseMatchesOrExceedsPower) {
  // Kobold power 2 against imp defense 2 (zero) and goblin defense 3 (negative).
  Scenario s{{"#ikg#", "#@..#"}};
  Actor& imp = s.actor_at(1, 0);
  Actor& kobold = s.actor_at(2, 0);
  Actor& goblin = s.actor_at(3, 0);
  const std::size_t mark = s.log_size();
  MeleeAction{kobold, -1, 0}.perform();
  MeleeAction{kobold, 1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"Kobold attacks Imp but does no damage.", "Kobold attacks Goblin but does no damage."}));
  // The colour follows the attacker, so a monster hitting another monster still uses the enemy
  // colour.
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::enemy_atk));
  EXPECT_EQ(imp.fighter.hp(), 5);
  // A power of 2 against a defense of 3 gives -1; subtracting that would heal the goblin to 17, so
  // its 16 shows that a negative result is not applied.
  EXPECT_EQ(goblin.fighter.hp(), 16);
}

TEST(MeleeAction, MonsterKillingMonsterPaysThePlayer) {
  Scenario s{{"#@.gi#"}};
  Actor& imp = s.actor_at(4, 0);
  // Goblin power 3 less imp defense 2 is 1, so a single hit point makes this blow fatal.
  imp.fighter.set_hp(1);
  const std::size_t mark = s.log_size();
  MeleeAction{s.actor_at(3, 0), 1, 0}.perform();
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"Goblin attacks Imp for 1 hit points.", "Imp is dead!", "You gain 25 experience points."}));
  // The reward depends on who died and not on who struck, so the player gains 25 without taking
  // part.
  EXPECT_EQ(s.player().level.current_xp, 25);
}

TEST(MovementAction, BlockedByBoundsWallsAndLivingActors) {
  // Drawn without a surrounding wall so that steps really leave the map. The player starts in the
  // corner at 0,0.
  Scenario s{{"@.k", "#.."}};
  Actor& player = s.player();
  const std::size_t mark = s.log_size();
  // The first three steps leave the map to the west, to the north and diagonally; the last one
  // runs into the wall at 0,1.
  const std::vector<std::pair<int, int>> blocked{{-1, 0}, {0, -1}, {-1, -1}, {0, 1}};
  for (const std::pair<int, int>& step : blocked) {
    const int dx = step.first;
    const int dy = step.second;
    EXPECT_EQ(refusal([&] { MovementAction{player, dx, dy}.perform(); }), "That way is blocked.") << dx << "," << dy;
    EXPECT_EQ(std::pair(player.x, player.y), std::pair(0, 0));
  }
  // Puts the player directly beside the living kobold at 2,0, so the refusal now comes from the
  // actor and not from the terrain.
  player.place(1, 0, s.map());
  EXPECT_EQ(refusal([&] { MovementAction{player, 1, 0}.perform(); }), "That way is blocked.");
  player.place(2, 1, s.map());
  EXPECT_EQ(refusal([&] { MovementAction{player, 1, 0}.perform(); }), "That way is blocked.");  // off the east edge
  EXPECT_EQ(refusal([&] { MovementAction{player, 0, 1}.perform(); }), "That way is blocked.");  // off the south edge
  EXPECT_EQ(s.log_size(), mark);
}

TEST(MovementAction, CorpsesAndItemsNeverBlock) {
  Scenario s{{"#@k!#"}};
  Actor& player = s.player();
  // The kobold's tile now holds a corpse and the next one an item; the two steps cross the first
  // and end on the second, going from 1 to 3.
  s.actor_at(2, 0).fighter.set_hp(0);
  MovementAction{player, 1, 0}.perform();
  MovementAction{player, 1, 0}.perform();
  EXPECT_EQ(std::pair(player.x, player.y), std::pair(3, 0));
}

TEST(BumpAction, AttacksTheLivingWalksOverTheDead) {
  Scenario s{{"#k@k#"}};
  Actor& player = s.player();
  Actor& left = s.actor_at(1, 0);
  Actor& right = s.actor_at(3, 0);
  left.fighter.set_hp(0);

  // A living actor on the target tile turns the bump into an attack: the kobold drops from 10 to 8
  // and the player stays at 2.
  BumpAction{player, 1, 0}.perform();
  EXPECT_EQ(right.fighter.hp(), 8);
  EXPECT_EQ(player.x, 2);

  // With only a corpse on the tile the same action becomes a step. The bump after it meets the
  // wall at 0 and passes on the movement refusal.
  BumpAction{player, -1, 0}.perform();
  EXPECT_EQ(player.x, 1);
  EXPECT_EQ(refusal([&] { BumpAction{player, -1, 0}.perform(); }), "That way is blocked.");
}

TEST(WaitAction, ChangesNothing) {
  Scenario s{{"#@k#"}};
  const std::size_t mark = s.log_size();
  WaitAction{s.player()}.perform();
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(s.player().x, 1);
  // Still 30 with a kobold next door: performing an action covers that one actor and does not run
  // the monsters' turns.
  EXPECT_EQ(s.player().fighter.hp(), 30);
}

TEST(PickupAction, TakesOneItemPerActionFromTheActorsTile) {
  Scenario s{{"#@/#"}};
  Actor& player = s.player();
  Item& potion = s.spawn(ef::health_potion(), 1, 0);
  Item& scroll = s.spawn(ef::lightning_scroll(), 1, 0);
  const std::size_t mark = s.log_size();

  PickupAction{player}.perform();
  ASSERT_EQ(player.inventory.items.size(), 1u);
  Item* first = player.inventory.items[0].get();
  // Which of two items on one tile goes first is left open, so either is accepted here and the
  // expected messages are built from the names actually picked up.
  EXPECT_TRUE(first == &potion || first == &scroll);
  // The same object moves from the map to the inventory: its parent changes and the map no longer
  // lists it.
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
  Scenario s{{"#@.#"}};
  Actor& player = s.player();
  // Together with the dagger below, this fills the inventory before the first attempt.
  player.inventory.capacity = 1;
  s.give(ef::dagger());
  // The empty tile is reported ahead of the full inventory, so the player is not told about space
  // when there is nothing to take.
  EXPECT_EQ(refusal([&] { PickupAction{player}.perform(); }), "There is nothing here to pick up.");

  Item& potion = s.spawn(ef::health_potion(), 1, 0);
  const std::size_t mark = s.log_size();
  EXPECT_EQ(refusal([&] { PickupAction{player}.perform(); }), "Your inventory is full.");
  // A refused pickup must leave everything as it was: the potion keeps its place and parent, and
  // nothing is logged.
  EXPECT_TRUE(on_floor(s, potion));
  EXPECT_EQ(potion.parent, &s.map());
  EXPECT_EQ(player.inventory.items.size(), 1u);
  EXPECT_EQ(s.log_size(), mark);
}

TEST(ItemAction, WithoutTargetAimsWhereTheActorStoodWhenMade) {
  Scenario s{{"#@.#"}};
  Item& potion = s.give(ef::health_potion());
  ItemAction action{s.player(), potion};
  s.player().place(2, 0, s.map());
  // The default target is fixed at construction, so moving the actor to 2,0 afterwards does not
  // shift it from 1,0.
  EXPECT_EQ(action.target_xy, std::pair(1, 0));
  // An explicit target is stored as given, even though 5,6 lies beyond the row drawn here.
  ItemAction aimed{s.player(), potion, std::pair{5, 6}};
  EXPECT_EQ(aimed.target_xy, std::pair(5, 6));
}

TEST(DropItem, TakesAnEquippedItemOffFirst) {
  Scenario s{{"#.@#"}};
  Actor& player = s.player();
  Item& sword = s.give(ef::sword());
  // Equipped silently and before the mark, so the log below holds only what the drop itself
  // causes.
  player.equipment.toggle_equip(sword, false);
  const std::size_t mark = s.log_size();
  DropItem{player, sword}.perform();
  EXPECT_EQ(s.messages_since(mark), (Lines{"You remove the Sword.", "You dropped the Sword."}));
  // The slot has to be cleared along with the drop; otherwise it would keep pointing at an item on
  // the floor and go on adding its power bonus.
  EXPECT_EQ(player.equipment.weapon, nullptr);
  EXPECT_EQ(player.fighter.power(), 3);
  EXPECT_TRUE(on_floor(s, sword));
  EXPECT_EQ(std::pair(sword.x, sword.y), std::pair(2, 0));

  Item& potion = s.give(ef::health_potion());
  DropItem{player, potion}.perform();
  EXPECT_EQ(s.last_message(), "You dropped the Health Potion.");
}

TEST(EquipAction, TogglesWithMessages) {
  Scenario s{{"#@#"}};
  Item& mail = s.give(ef::chain_mail());
  const std::size_t mark = s.log_size();
  EquipAction{s.player(), mail}.perform();
  // Base defense 1 plus the mail's 3. The same action performed again takes it off, so one action
  // serves for both directions.
  EXPECT_EQ(s.player().fighter.defense(), 4);
  EquipAction{s.player(), mail}.perform();
  EXPECT_EQ(s.player().fighter.defense(), 1);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You equip the Chain Mail.", "You remove the Chain Mail."}));
}

TEST(TakeStairsAction, RefusedAwayFromTheStairs) {
  Scenario s{{"#@.>#"}};
  GameMap* const floor = &s.map();
  EXPECT_EQ(refusal([&] { TakeStairsAction{s.player()}.perform(); }), "There are no stairs here.");
  // A change of floor shows as a different map object, so an unchanged address together with the
  // floor number proves that nothing happened.
  EXPECT_EQ(&s.map(), floor);
  EXPECT_EQ(s.engine->game_world->current_floor, 1);
}

TEST(TakeStairsAction, DescendsToAFreshFloor) {
  Scenario s{{"#@.>#"}, {.width = 80, .height = 43}};
  Actor& player = s.player();
  player.place(3, 0, s.map());
  // Kept only to compare addresses after the descent; the old map is not read through it.
  GameMap* const old_floor = &s.map();
  const std::size_t mark = s.log_size();

  TakeStairsAction{player}.perform();
  EXPECT_NE(&s.map(), old_floor);
  EXPECT_EQ(s.engine->game_world->current_floor, 2);
  // The player object itself travels to the new floor, so references to it stay valid while its
  // parent and the new map's entity list are updated.
  EXPECT_EQ(&s.player(), &player);
  EXPECT_EQ(player.parent, &s.map());
  EXPECT_TRUE(s.map().entities.contains(player));
  // The old coordinates mean nothing on the new map, so the arrival tile has to be checked for
  // being walkable.
  EXPECT_TRUE(s.map().tiles(player.x, player.y).walkable);
  EXPECT_EQ(s.messages_since(mark), Lines{"You descend the staircase."});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::descend));
}

}  // namespace
