/*
 * Pins down the numbers behind the player, three monsters and eight items that the game clones its
 * entities from. Both tests walk a table with one row per prototype and trace each row by name, so
 * a failure tells which entry is off. A prototype must belong to no floor or inventory, hence the
 * check for a null parent at the end of each row. Changing the balance of the game means changing
 * the matching row here too.
 */
#include "entity_factories.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"

namespace {

namespace ef = entity_factories;
using Tile = std::pair<int, int>;
using Tiles = std::vector<Tile>;

// ---------------------------------------------------------------------------------------------
// Prototypes

TEST(EntityFactories, ActorPrototypes) {
  struct Case {
    const Actor& prototype;
    char32_t glyph;
    color::Color color;
    std::string name;
    // In the rows, monsters have no room to carry anything and a level base of 0, but give
    // experience when beaten. The player is the reverse: 26 slots, a base of 200 and nothing
    // given.
    int hp, defense, power, capacity, level_up_base, xp_given;
  };
  const Case cases[] = {
      {ef::player(), U'@', {255, 255, 255}, "Player", 30, 1, 3, 26, 200, 0},
      {ef::kobold(), U'k', {84, 36, 0}, "Kobold", 10, 1, 2, 0, 0, 35},
      {ef::imp(), U'i', {139, 0, 0}, "Imp", 5, 2, 2, 0, 0, 25},
      {ef::goblin(), U'g', {2, 64, 0}, "Goblin", 16, 3, 3, 0, 0, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Actor& a = c.prototype;
    EXPECT_EQ(a.char_, c.glyph);
    // Tying the channels compares all three at once as tuples of references.
    EXPECT_EQ(std::tie(a.color.r, a.color.g, a.color.b), std::tie(c.color.r, c.color.g, c.color.b));
    EXPECT_EQ(a.name, c.name);
    EXPECT_TRUE(a.blocks_movement);
    // Stops before the AI is used through a null pointer. A failure here leaves the test, so later
    // rows go unchecked.
    ASSERT_NE(a.ai, nullptr);
    // This holds for the player as well, which carries the same kind of AI as the monsters.
    EXPECT_EQ(a.ai->kind(), "HostileEnemy");
    EXPECT_EQ(a.fighter.max_hp, c.hp);
    // Current health equals the maximum: each prototype starts unhurt.
    EXPECT_EQ(a.fighter.hp(), c.hp);
    EXPECT_EQ(a.fighter.base_defense, c.defense);
    EXPECT_EQ(a.fighter.base_power, c.power);
    EXPECT_EQ(a.inventory.capacity, c.capacity);
    EXPECT_TRUE(a.inventory.items.empty());
    EXPECT_EQ(a.equipment.weapon, nullptr);
    EXPECT_EQ(a.equipment.armor, nullptr);
    // Five level fields in one comparison. Level 1, no experience and a factor of 150 are common
    // to all rows; just the base and the experience given vary.
    EXPECT_EQ(std::make_tuple(a.level.current_level, a.level.current_xp, a.level.level_up_base, a.level.level_up_factor,
                              a.level.xp_given),
              std::make_tuple(1, 0, c.level_up_base, 150, c.xp_given));
    EXPECT_EQ(a.parent, nullptr);
  }
}

TEST(EntityFactories, ItemPrototypes) {
  struct Case {
    const Item& prototype;
    char32_t glyph;
    color::Color color;
    std::string name;
    // For example "LightningDamageConsumable 20 5" stands for the kind, then damage 20, then
    // maximum range 5. Worn items have just their kind.
    std::string effect;  // the kind and its numbers
  };
  const Case cases[] = {
      {ef::health_potion(), U'!', {127, 0, 255}, "Health Potion", "HealingConsumable 4"},
      {ef::lightning_scroll(), U'~', {255, 255, 0}, "Lightning Scroll", "LightningDamageConsumable 20 5"},
      {ef::confusion_scroll(), U'~', {207, 63, 255}, "Confusion Scroll", "ConfusionConsumable 10"},
      {ef::fireball_scroll(), U'~', {255, 0, 0}, "Fireball Scroll", "FireballDamageConsumable 12 3"},
      {ef::dagger(), U'/', {0, 191, 255}, "Dagger", "Dagger"},
      {ef::sword(), U'/', {0, 191, 255}, "Sword", "Sword"},
      {ef::leather_armor(), U'[', {139, 69, 19}, "Leather Armor", "LeatherArmor"},
      {ef::chain_mail(), U'[', {139, 69, 19}, "Chain Mail", "ChainMail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Item& item = c.prototype;
    EXPECT_EQ(item.char_, c.glyph);
    EXPECT_EQ(std::tie(item.color.r, item.color.g, item.color.b), std::tie(c.color.r, c.color.g, c.color.b));
    EXPECT_EQ(item.name, c.name);
    EXPECT_FALSE(item.blocks_movement);
    // Each item is either used up or worn, never both.
    EXPECT_NE(item.consumable == nullptr, item.equippable == nullptr);
    std::ostringstream effect;
    // A dynamic_cast of a null pointer gives null, so items without a consumable fall through all
    // four casts to the equippable branch.
    if (const auto* healing = dynamic_cast<const HealingConsumable*>(item.consumable.get())) {
      effect << healing->kind() << ' ' << healing->amount;
    } else if (const auto* lightning = dynamic_cast<const LightningDamageConsumable*>(item.consumable.get())) {
      effect << lightning->kind() << ' ' << lightning->damage << ' ' << lightning->maximum_range;
    } else if (const auto* confusion = dynamic_cast<const ConfusionConsumable*>(item.consumable.get())) {
      effect << confusion->kind() << ' ' << confusion->number_of_turns;
    } else if (const auto* fireball = dynamic_cast<const FireballDamageConsumable*>(item.consumable.get())) {
      effect << fireball->kind() << ' ' << fireball->damage << ' ' << fireball->radius;
    } else if (item.equippable) {
      effect << item.equippable->kind();
    }
    // A consumable of a kind without a branch above leaves this text empty and fails here, so a
    // new kind needs both a branch and a row.
    EXPECT_EQ(effect.str(), c.effect);
    EXPECT_EQ(item.parent, nullptr);
  }
}

}  // namespace
