// Experience and level-ups: thresholds, gains and the three attribute choices.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "scene.hpp"
#include "scratch_directory.hpp"

namespace {

namespace ef = entity_factories;
using scenario::refusal;
using scenario::Scene;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Experience and levels

TEST(LevelThresholds, NextLevelNeedsStrictlyMoreThanTheThreshold) {
  // At level 1 the threshold is 350, so 350 is not enough and 351 is. The same 351 points fall
  // short at level 2, where 500 are needed.
  Scene s{{"#@#"}};
  Level& level = s.player().level;
  EXPECT_EQ(level.experience_to_next_level(), 350);
  level.current_xp = 350;
  EXPECT_FALSE(level.requires_level_up());
  level.current_xp = 351;
  EXPECT_TRUE(level.requires_level_up());
  level.current_level = 2;
  EXPECT_EQ(level.experience_to_next_level(), 500);
  EXPECT_FALSE(level.requires_level_up());
}

TEST(LevelAddXp, LogsGainsAndAnnouncesTheNextLevel) {
  Scene s{{"#@k#"}};
  Level& level = s.player().level;
  const std::size_t mark = s.log_size();

  // A gain of zero is dropped without a message.
  level.add_xp(0);
  s.actor_at(2, 0).level.add_xp(100);  // monsters never gain experience
  EXPECT_EQ(s.log_size(), mark);
  EXPECT_EQ(level.current_xp, 0);
  EXPECT_EQ(s.actor_at(2, 0).level.current_xp, 0);

  // This lands exactly on the threshold, so no level is announced; the single point added next
  // takes it over.
  level.add_xp(350);
  EXPECT_EQ(s.messages_since(mark), Lines{"You gain 350 experience points."});
  level.add_xp(1);
  EXPECT_EQ(s.messages_since(mark),
            (Lines{"You gain 350 experience points.", "You gain 1 experience points.", "You advance to level 2!"}));
  // Reaching the threshold does not raise the level by itself: that waits for the choice.
  EXPECT_EQ(level.current_level, 1);
  EXPECT_EQ(level.current_xp, 351);
}

TEST(LevelIncrease, EachChoiceRaisesItsStatAndTheLevel) {
  struct Case {
    std::function<void(Level&)> choose;
    std::string line;
    int max_hp, hp, power, defense;
  };
  // Raising the maximum by 20 also adds 20 to the current hit points: 30 becomes 50 and 12 becomes
  // 32. The other two choices add 1 to their stat and leave the hit points alone.
  const std::vector<Case> cases{
      {[](Level& l) { l.increase_max_hp(20); }, "Your health improves!", 50, 32, 3, 1},
      {[](Level& l) { l.increase_power(); }, "You feel stronger!", 30, 12, 4, 1},
      {[](Level& l) { l.increase_defense(); }, "Your movements are getting swifter!", 30, 12, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Scene s{{"#@#"}};
    Actor& player = s.player();
    // Starting below the maximum tells adding 20 apart from healing fully, which would give 50.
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
    // The level-up spends the old threshold and keeps the rest: 360 - 350 = 10. The threshold must
    // be taken before the level rises, since level 2 asks for 500.
    EXPECT_EQ(player.level.current_xp, 10);
    EXPECT_EQ(player.level.experience_to_next_level(), 500);
  }
}

using scenario::row_text;
using scenario::same_rgb;
using XY = std::pair<int, int>;
namespace proto = entity_factories;

// No choice is made between the awards, so the level stays at 1 and 361 is still over 350. The
// announcement depends on the state after each gain, not on crossing the threshold.
TEST(LevelAddXp, EveryAwardWhileALevelIsDueAnnouncesIt) {
  Scene s{{"#@#"}};
  Level& level = s.player().level;
  const std::size_t mark = s.log_size();
  level.add_xp(351);
  level.add_xp(10);
  EXPECT_EQ(s.messages_since(mark), (Lines{"You gain 351 experience points.", "You advance to level 2!",
                                           "You gain 10 experience points.", "You advance to level 2!"}));
}

}  // namespace
