// The soak player trusts invariants.hpp to notice a broken game: each check must pass on sound
// games and fire on the fault it is for.
#include "invariants.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/ai.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "scenario.hpp"

namespace {

using scenario::Scenario;
namespace proto = entity_factories;

// True when some violation mentions `words`.
bool reports(const std::vector<std::string>& problems, const std::string& words) {
  return std::any_of(problems.begin(), problems.end(),
                     [&](const std::string& p) { return p.find(words) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& p : problems) out += p + "\n";
  return out;
}

const std::vector<std::string> kFloor{
    "########",
    "#@.k.!.#",
    "#..g..>#",
    "########",
};

TEST(Invariants, ASoundGameHasNone) {
  Scenario s{kFloor};
  Item& sword = s.give(proto::sword());
  s.give(proto::health_potion());
  s.player().equipment.toggle_equip(sword, false);
  // A corpse, and a monster confused twice over.
  s.actor_at(3, 1).fighter.take_damage(100);
  Actor& goblin = s.actor_at(3, 2);
  goblin.ai = std::make_unique<ConfusedEnemy>(goblin, std::move(goblin.ai), 3);
  goblin.ai = std::make_unique<ConfusedEnemy>(goblin, std::move(goblin.ai), 0);
  const auto problems = invariants::violations(*s.engine);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(Invariants, OwnershipFaults) {
  Scenario s{kFloor};
  Item& potion = *s.map().items().front();

  // Equipped but not carried.
  Item& dagger = s.spawn(proto::dagger(), 2, 1);
  s.player().equipment.weapon = &dagger;
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "weapon slot holds an item it does not carry"));
  s.player().equipment.weapon = nullptr;

  // Armour in the weapon slot.
  Item& armor = s.give(proto::leather_armor());
  s.player().equipment.weapon = &armor;
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "does not fit"));
  s.player().equipment.weapon = nullptr;

  // One item both on the floor and in a pack. The second owner is let go before it can free it.
  auto& pack = s.player().inventory.items;
  pack.emplace_back(&potion);
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "held in two places"));
  static_cast<void>(pack.back().release());
  pack.pop_back();

  // A parent that names the wrong container.
  potion.parent = &s.player().inventory;
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "parent elsewhere"));
  potion.parent = &s.map();

  // The player taken off the floor.
  auto owned = s.map().entities.take(s.player());
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "player is not in the current floor"));
  s.map().entities.add(std::move(owned));

  EXPECT_TRUE(invariants::violations(*s.engine).empty()) << joined(invariants::violations(*s.engine));
}

TEST(Invariants, LifeAndPositionFaults) {
  Scenario s{kFloor};
  Actor& kobold = s.actor_at(3, 1);
  Actor& goblin = s.actor_at(3, 2);

  // Hit points above the maximum.
  kobold.fighter.max_hp = kobold.fighter.hp() - 1;
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "outside [0,"));
  kobold.fighter.max_hp += 1;

  // Alive without an AI.
  auto ai = std::move(kobold.ai);
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "hit points but no AI"));
  kobold.ai = std::move(ai);

  // A confusion acting for someone else.
  goblin.ai = std::make_unique<ConfusedEnemy>(kobold, std::move(goblin.ai), 2);
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "acts for Kobold"));
  goblin.ai = static_cast<ConfusedEnemy&>(*goblin.ai).previous_ai->clone_for(goblin);

  // Two living actors on one tile, and one off the map.
  goblin.x = 3;
  goblin.y = 1;
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "shares its tile"));
  goblin.x = -1;
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "outside the 8 x 4 floor"));
  goblin.x = 3;
  goblin.y = 2;

  // The stairs: a second tile, and a location without stairs.
  s.map().tiles(1, 2) = tile_types::down_stairs;
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "2 down stairs"));
  s.map().tiles(1, 2) = tile_types::floor;
  s.map().downstairs_location = {5, 2};
  EXPECT_TRUE(reports(invariants::violations(*s.engine), "no down stairs at downstairs_location"));
  s.map().downstairs_location = {6, 2};

  EXPECT_TRUE(invariants::violations(*s.engine).empty()) << joined(invariants::violations(*s.engine));
}

TEST(MessageLogWatch, AcceptsGrowthAndStackingAndReportsEverythingElse) {
  MessageLog log;
  invariants::MessageLogWatch watch;
  log.add_message("one");
  log.add_message("two");
  EXPECT_TRUE(watch.observe(log).empty());
  log.add_message("two");  // stacks: the last one's count rises
  log.add_message("three");
  EXPECT_TRUE(watch.observe(log, false).empty());
  EXPECT_TRUE(watch.observe(log).empty());

  // A log cannot be edited, so each change is another log shown to a watch that saw `log`.
  auto seen = [&] {
    invariants::MessageLogWatch fresh;
    fresh.observe(log);
    return fresh;
  };
  auto changed = [](std::initializer_list<std::pair<const char*, int>> messages) {
    auto other = std::make_unique<MessageLog>();
    for (const auto& [text, count] : messages) other->append(other->intern(text), color::white, count);
    return other;
  };
  EXPECT_TRUE(reports(seen().observe(*changed({{"uno", 1}, {"two", 2}, {"three", 1}})), "message 0 changed"));
  // An older message's count falls.
  EXPECT_TRUE(reports(seen().observe(*changed({{"one", 1}, {"two", 1}, {"three", 1}})), "message 1 changed"));
  EXPECT_TRUE(reports(seen().observe(*changed({{"one", 1}, {"two", 2}})), "shrank from 3 to 2"));
  // The newest one may only count up.
  EXPECT_TRUE(seen().observe(*changed({{"one", 1}, {"two", 2}, {"three", 2}}), false).empty());
  EXPECT_TRUE(reports(seen().observe(*changed({{"one", 1}, {"two", 2}, {"trois", 1}}), false), "message 2 changed"));
}

}  // namespace
