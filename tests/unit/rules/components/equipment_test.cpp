// Wearing items: the weapon and armor slots and their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "scene.hpp"

namespace {

namespace ef = entity_factories;
using scenario::refusal;
using scenario::Scene;
using Lines = std::vector<std::string>;

// Power is the base 3 plus the weapon's bonus: 5 with the dagger, and 3 again once nothing is
// held.
TEST(EquipmentToggle, WeaponsReplaceEachOtherAndComeOffWhenChosenAgain) {
  Scene s{{"#@#"}};
  Actor& player = s.player();
  Item& dagger = s.give(ef::dagger());
  Item& sword = s.give(ef::sword());
  Equipment& equipment = player.equipment;
  // Taken after the items are given, so only lines logged by the toggles are compared.
  const std::size_t mark = s.log_size();

  equipment.toggle_equip(dagger);
  EXPECT_EQ(equipment.power_bonus(), 2);
  EXPECT_EQ(player.fighter.power(), 5);

  // The slot holds one weapon, so the dagger comes off first and the bonus is 4, not 2 + 4. The
  // dagger stays in the inventory: equipping only points at a carried item.
  equipment.toggle_equip(sword);
  EXPECT_EQ(equipment.power_bonus(), 4);
  EXPECT_FALSE(equipment.item_is_equipped(dagger));
  EXPECT_TRUE(player.inventory.contains(dagger));

  equipment.toggle_equip(sword);
  EXPECT_EQ(equipment.power_bonus(), 0);
  EXPECT_EQ(equipment.weapon, nullptr);
  EXPECT_EQ(player.fighter.power(), 3);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You equip the Dagger.", "You remove the Dagger.", "You equip the Sword.",
                                           "You remove the Sword."}));
}

// A weapon and a piece of armor are worn together, and each adds only to its own stat.
TEST(EquipmentToggle, ArmorHasItsOwnSlot) {
  Scene s{{"#@#"}};
  Actor& player = s.player();
  Item& sword = s.give(ef::sword());
  Item& mail = s.give(ef::chain_mail());
  Item& leather = s.give(ef::leather_armor());
  Equipment& equipment = player.equipment;

  equipment.toggle_equip(sword);
  equipment.toggle_equip(mail);
  EXPECT_EQ(equipment.weapon, &sword);
  EXPECT_EQ(equipment.armor, &mail);
  EXPECT_EQ(player.fighter.power(), 3 + 4);
  EXPECT_EQ(player.fighter.defense(), 1 + 3);

  const std::size_t mark = s.log_size();
  // Replacing armor lowers the defense bonus from 3 to 1 and must leave the weapon slot alone.
  equipment.toggle_equip(leather);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You remove the Chain Mail.", "You equip the Leather Armor."}));
  EXPECT_EQ(equipment.defense_bonus(), 1);
  EXPECT_EQ(equipment.weapon, &sword);
}

TEST(EquipmentToggle, SilencedToggleLogsNothing) {
  Scene s{{"#@#"}};
  Item& dagger = s.give(ef::dagger());
  Item& sword = s.give(ef::sword());
  Equipment& equipment = s.player().equipment;
  const std::size_t mark = s.log_size();
  // The false argument silences the message. The three calls cover putting on, swapping and taking
  // off, and a swap has two messages to hold back.
  equipment.toggle_equip(dagger, false);
  equipment.toggle_equip(sword, false);
  equipment.toggle_equip(sword, false);
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(equipment.weapon, nullptr);
}

// Items are told apart by identity, not by name. Were names compared, toggling the second dagger
// would look like choosing the worn one again and would leave the slot empty.
TEST(EquipmentToggle, TwoDaggersAreTwoItems) {
  Scene s{{"#@#"}};
  Item& first = s.give(ef::dagger());
  Item& second = s.give(ef::dagger());
  Equipment& equipment = s.player().equipment;
  equipment.toggle_equip(first);
  const std::size_t mark = s.log_size();
  equipment.toggle_equip(second);
  EXPECT_EQ(equipment.weapon, &second);
  EXPECT_FALSE(equipment.item_is_equipped(first));
  EXPECT_EQ(s.messages_since(mark), (Lines{"You remove the Dagger.", "You equip the Dagger."}));
}

}  // namespace
