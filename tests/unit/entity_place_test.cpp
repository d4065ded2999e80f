// Placing an entity whose ownership nobody hands over must not leave it with a floor for parent
// that does not hold it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "scenario.hpp"

namespace {

using scenario::Scenario;
namespace proto = entity_factories;

TEST(EntityPlace, WithoutAnOwnerToTakeItFromItThrowsAndChangesNothing) {
  Scenario s{{"#@..#"}};
  const std::size_t members = s.map().entities.size();

  // From nowhere, and from an inventory that has already let go of it, without handing it in.
  auto loose = scenario::clone_of(proto::health_potion());
  Item& carried = s.give(proto::dagger());
  auto let_go = s.player().inventory.take(carried);
  for (Item* item : {loose.get(), &carried}) {
    SCOPED_TRACE(item->name);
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
  EXPECT_EQ(loose->parent, nullptr);
  EXPECT_EQ(s.map().entities.size(), members);
}

}  // namespace
