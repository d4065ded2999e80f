// Carrying items: dropping them on the owner's tile.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "scene.hpp"

namespace {

namespace ef = entity_factories;
using scenario::on_floor;
using scenario::refusal;
using scenario::Scene;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Inventory and equipment

TEST(InventoryDrop, LaysTheItemOnTheOwnersTileSeveralMayShareIt) {
  Scene s{{"#.@.#"}};
  Item& potion = s.give(ef::health_potion());
  Item& dagger = s.give(ef::dagger());
  Item& scroll = s.give(ef::lightning_scroll());
  Inventory& inventory = s.player().inventory;
  const std::size_t mark = s.log_size();

  // Dropped in another order than they were given, so neither the log nor the removal may depend
  // on an item's place in the inventory.
  inventory.drop(dagger);
  inventory.drop(potion);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You dropped the Dagger.", "You dropped the Health Potion."}));
  ASSERT_EQ(inventory.items.size(), 1u);
  // The scroll left behind is the same object, untouched by the two removals around it.
  EXPECT_EQ(inventory.items[0].get(), &scroll);
  for (Item* item : {&dagger, &potion}) {
    EXPECT_TRUE(on_floor(s, *item));
    // A dropped item belongs to the map, so its parent must change along with its position; the
    // old parent would still name the inventory.
    EXPECT_EQ(item->parent, &s.map());
    EXPECT_EQ(std::pair(item->x, item->y), std::pair(2, 0));
  }
}

}  // namespace
