// Hit points, death and healing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "actions.hpp"
#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "game_map.hpp"
#include "scene.hpp"

namespace {

namespace ef = entity_factories;
using scenario::colour_of_message;
using scenario::on_floor;
using scenario::refusal;
using scenario::rgb;
using scenario::Scene;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Hit points and death

TEST(FighterHp, SetterClampsAndKillsAtZero) {
  struct Case {
    int value;
    int stored;
    bool alive;
  };
  // A kobold's maximum is 10, so 20 is stored as 10 and -5 as 0. Death follows from the stored
  // value, which is why both -5 and 0 kill.
  for (const Case& c : std::vector<Case>{{-5, 0, false}, {0, 0, false}, {1, 1, true}, {20, 10, true}, {10, 10, true}}) {
    SCOPED_TRACE(c.value);
    Scene s{{"#@k#"}};
    Actor& kobold = s.actor_at(2, 0);
    kobold.fighter.set_hp(c.value);
    EXPECT_EQ(kobold.fighter.hp(), c.stored);
    EXPECT_EQ(kobold.is_alive(), c.alive);
  }
}

// take_damage must lead to the same death as the setter: 10 - 10 = 0 kills, 10 - 9 = 1 does not.
TEST(FighterHp, BlowLeavingExactlyZeroKillsOneLeftDoesNot) {
  Scene s{{"#@kk#"}};
  Actor& first = s.actor_at(2, 0);
  Actor& second = s.actor_at(3, 0);
  first.fighter.take_damage(10);
  second.fighter.take_damage(9);
  EXPECT_FALSE(first.is_alive());
  EXPECT_TRUE(second.is_alive());
  EXPECT_EQ(second.fighter.hp(), 1);
}

TEST(FighterDeath, MonsterBecomesRemainsAndPaysThePlayer) {
  Scene s{{"#@k#"}};
  Actor& kobold = s.actor_at(2, 0);
  const std::size_t mark = s.log_size();
  // Reaching zero runs the whole death at once, with no attacker involved. The message still says
  // "Kobold", although the name has become "remains of Kobold" by the time the call returns.
  kobold.fighter.set_hp(0);

  EXPECT_EQ(s.messages_since(mark), (Lines{"Kobold is dead!", "You gain 35 experience points."}));
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::enemy_die));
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
  // Damage is the other way to reach zero, so it too must not log or pay the experience again.
  kobold.fighter.take_damage(3);
  EXPECT_EQ(s.messages_since(mark).size(), 2u);
  EXPECT_EQ(s.player().level.current_xp, 35);
  EXPECT_EQ(kobold.name, "remains of Kobold");
}

TEST(FighterDeath, PlayerDiesWithoutExperienceAndStillEarnsLater) {
  Scene s{{"#@ki#"}};
  Actor& player = s.player();
  const std::size_t mark = s.log_size();
  player.fighter.set_hp(0);
  // The player's own death logs one line and gives no experience.
  EXPECT_EQ(s.messages_since(mark), Lines{"You died!"});
  EXPECT_EQ(colour_of_message(s, mark), rgb(color::player_die));
  EXPECT_EQ(player.name, "remains of Player");
  EXPECT_EQ(player.char_, U'%');
  EXPECT_FALSE(player.is_alive());
  EXPECT_EQ(player.level.current_xp, 0);

  // Deaths after the player's still count toward the player's experience.
  s.actor_at(3, 0).fighter.set_hp(0);
  // The mark is still the one from before the player's death, so the first line appears again.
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
  // At 28 only 2 of the 4 points fit under the maximum of 30, and at 30 none do. The return value
  // is what was really gained, so a caller can report it or refuse.
  for (const Case& c : std::vector<Case>{{30, 4, 0, 30}, {28, 4, 2, 30}, {20, 4, 4, 24}}) {
    SCOPED_TRACE(c.hp);
    Scene s{{"#@#"}};
    Fighter& fighter = s.player().fighter;
    fighter.set_hp(c.hp);
    const std::size_t mark = s.log_size();
    EXPECT_EQ(fighter.heal(c.amount), c.recovered);
    EXPECT_EQ(fighter.hp(), c.after);
    // heal() itself logs nothing; the recovery message belongs to the item being used.
    EXPECT_EQ(s.log_size(), mark);
  }
}

}  // namespace
