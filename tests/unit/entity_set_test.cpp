// A floor's entity set: membership stays exact through every sequence of adds and takes, and
// nothing is owned twice or lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "entity.hpp"
#include "game_map.hpp"
#include "random.hpp"

namespace {

std::set<const Entity*> members(const EntitySet& set) {
  std::set<const Entity*> seen;
  for (const auto& entity : set) EXPECT_TRUE(seen.insert(entity.get()).second) << "an entity is held twice";
  return seen;
}

// Random adds, re-adds and takes (of members, of the last member, of entities not in the set)
// against a plain set of pointers: after every step the set holds exactly the model's members,
// each once, and says so for every entity ever made.
TEST(EntitySet, MembershipFollowsEveryAddAndTake) {
  for (const std::uint64_t seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(seed);
    Random rng{seed};
    EntitySet set;
    std::set<const Entity*> model;
    std::vector<std::unique_ptr<Entity>> outside;  // made here or taken back out
    std::vector<const Entity*> ever;
    for (int step = 0; step < 2000; ++step) {
      const int kind = rng.randint(0, 9);
      if (kind <= 3 || model.empty()) {  // a new entity, or one taken earlier, goes in
        std::unique_ptr<Entity> entity;
        if (!outside.empty() && kind % 2 == 0) {
          const std::size_t pick = rng.index(outside.size());
          entity = std::move(outside[pick]);
          outside.erase(outside.begin() + static_cast<std::ptrdiff_t>(pick));
        } else {
          entity = std::make_unique<Entity>();
          ever.push_back(entity.get());
        }
        const Entity* added = entity.get();
        EXPECT_EQ(&set.add(std::move(entity)), added);
        model.insert(added);
      } else if (kind == 4) {  // a member added again stays in once
        auto it = model.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(rng.index(model.size())));
        Entity* again = const_cast<Entity*>(*it);
        set.add(std::unique_ptr<Entity>{again});
      } else if (kind == 5 && !outside.empty()) {  // an entity that is not a member is refused
        EXPECT_EQ(set.take(*outside.front()), nullptr);
      } else {  // a member comes out: sometimes the one that would fill the gap
        const Entity* target = nullptr;
        if (kind == 6) {
          for (const auto& entity : set) target = entity.get();
        } else {
          auto it = model.begin();
          std::advance(it, static_cast<std::ptrdiff_t>(rng.index(model.size())));
          target = *it;
        }
        std::unique_ptr<Entity> taken = set.take(*target);
        ASSERT_EQ(taken.get(), target);
        model.erase(target);
        outside.push_back(std::move(taken));
      }
      ASSERT_EQ(set.size(), model.size());
      ASSERT_EQ(members(set), model);
      for (const Entity* entity : ever) ASSERT_EQ(set.contains(*entity), model.count(entity) == 1);
    }
  }
}

// Moving a set keeps what it knows: the moved-to set finds and takes its members.
TEST(EntitySet, AMovedSetStillFindsItsMembers) {
  EntitySet original;
  std::vector<const Entity*> made;
  for (int i = 0; i < 5; ++i) made.push_back(&original.add(std::make_unique<Entity>()));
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

}  // namespace
