/*
 * Uses each kind of consumable on small text maps and checks its effect, the lines it logs and
 * whether the item leaves the inventory. Most tests build an ItemAction and run it through one
 * helper that turns a refusal into text, so a single comparison tells success from each kind of
 * refusal. Scrolls that need a target first answer with a request, and choosing a tile turns that
 * request into the ItemAction the other tests build by hand. A refused use must change nothing:
 * hit points, AI, log and inventory stay as they were.
 */
#include "components/consumable.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "actions.hpp"
#include "components/ai.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "exceptions.hpp"
#include "scene.hpp"

namespace {

using scenario::Scene;
using Lines = std::vector<std::string>;
namespace proto = entity_factories;

// Performs the action; returns the reason it was refused, or "" when it was not.
std::string refusal_of(Action&& action) {
  // Only Impossible counts as a refusal. Any other exception leaves this helper and fails the test
  // instead of being mistaken for one.
  try {
    action.perform();
  } catch (const Impossible& refusal) {
    return refusal.what();
  }
  return "";
}

// Asked only after a refusal, when the item must still exist. After a successful use the tests
// look for an empty inventory instead, so they never touch a reference to an item that may be
// gone.
bool carries(const Actor& actor, const Item& item) { return actor.inventory.contains(item); }

// The cases lie on both sides of the cap: 26 + 4 reaches exactly 30, while 28 + 4 would be 32, so
// only 2 are restored and the message must report 2, not 4.
TEST(HealingConsumable, RestoresWhatIsMissingUpToItsAmountAndIsUsedUp) {
  struct Case {
    int hp;
    int restored;
  };
  // The potion restores 4; the player's maximum is 30.
  for (const auto& [hp, restored] : {Case{20, 4}, Case{26, 4}, Case{28, 2}, Case{29, 1}}) {
    SCOPED_TRACE("hp " + std::to_string(hp));
    Scene s{{"@"}};
    s.player().fighter.set_hp(hp);
    Item& potion = s.give(proto::health_potion());

    EXPECT_EQ(refusal_of(ItemAction{s.player(), potion}), "");

    EXPECT_EQ(s.player().fighter.hp(), hp + restored);
    EXPECT_EQ(s.last_message(), "You consume the Health Potion, and recover " + std::to_string(restored) + " HP!");
    EXPECT_TRUE(scenario::same_rgb(s.last_message_color(), color::health_recovered));
    // The potion was the only thing carried, so an empty inventory means it was used up.
    EXPECT_TRUE(s.player().inventory.items.empty());
  }
}

// The player starts at the maximum of 30, so there is nothing to restore.
TEST(HealingConsumable, AtFullHealthIsRefusedAndKept) {
  Scene s{{"@"}};
  Item& potion = s.give(proto::health_potion());

  EXPECT_EQ(refusal_of(ItemAction{s.player(), potion}), "Your health is already full.");

  EXPECT_EQ(s.player().fighter.hp(), 30);
  EXPECT_TRUE(carries(s.player(), potion));
  // The reason travels in the exception alone; performing the action does not write it to the log.
  EXPECT_EQ(s.log_size(), 0u);
}

TEST(Consumable, ConsumeTakesTheItemOnlyOutOfAnInventory) {
  Scene s{{"@!"}};
  Item& on_floor = *s.map().items().at(0);
  // An item lying on the map has no inventory to leave, so consume() returns null and the map
  // keeps it.
  EXPECT_EQ(on_floor.consumable->consume(), nullptr);
  EXPECT_TRUE(s.map().entities.contains(on_floor));

  Item& carried = s.give(proto::health_potion());
  // consume() passes ownership to the caller. Holding the result keeps the potion alive for the
  // comparison below; dropping it would destroy the item.
  std::unique_ptr<Item> taken = carried.consumable->consume();
  EXPECT_EQ(taken.get(), &carried);
  EXPECT_TRUE(s.player().inventory.items.empty());
}

// The scroll's 20 damage exceeds the kobold's 10 hit points, so one use runs the whole chain from
// strike to reward.
TEST(LightningDamageConsumable, AKillLogsTheStrikeThenTheDeathThenTheExperience) {
  Scene s{{
      "#######",
      "#@.k..#",
      "#######",
  }};
  Actor& kobold = s.actor_at(3, 1);
  Item& scroll = s.give(proto::lightning_scroll());

  EXPECT_EQ(refusal_of(ItemAction{s.player(), scroll}), "");

  // The strike is logged before the damage is dealt or at least under the living name: death
  // renames the actor to "remains of Kobold", which must not show up here.
  EXPECT_EQ(s.messages(), (Lines{
                              "A lighting bolt strikes the Kobold with a loud thunder, for 20 damage!",
                              "Kobold is dead!",
                              "You gain 35 experience points.",
                          }));
  EXPECT_FALSE(kobold.is_alive());
  EXPECT_TRUE(s.player().inventory.items.empty());
}

// The distance is a straight line, not a count of steps: (5, 3) is about 5.83 away and (4, 4)
// about 5.66, both under 6, while (6, 0) is exactly 6 and (6, 1) about 6.08.
TEST(LightningDamageConsumable, StrikesOnlyWithinRange) {
  struct Case {
    int dx, dy;
    bool struck;
  };
  // The range is 5: anything closer than 6 counts.
  for (const auto& [dx, dy, struck] :
       {Case{5, 0, true}, Case{5, 3, true}, Case{6, 0, false}, Case{4, 4, true}, Case{6, 1, false}}) {
    SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
    Scene s{{
        "##########",
        "#@.......#",
        "#........#",
        "#........#",
        "#........#",
        "#........#",
        "##########",
    }};
    Actor& goblin = s.spawn(proto::goblin(), 1 + dx, 1 + dy);
    // The goblin must be in view in every case, or a refusal could come from sight instead of
    // range.
    ASSERT_TRUE(s.map().visible(goblin.x, goblin.y));
    Item& scroll = s.give(proto::lightning_scroll());

    const std::string refusal = refusal_of(ItemAction{s.player(), scroll});

    EXPECT_EQ(refusal, struck ? "" : "No enemy is close enough to strike.");
    // The goblin has 16 hit points and takes 20 damage; the stored value stops at 0 instead of
    // going to -4.
    EXPECT_EQ(goblin.fighter.hp(), struck ? 0 : 16);
    EXPECT_EQ(s.player().inventory.items.empty(), struck);
  }
}

TEST(LightningDamageConsumable, PicksTheNearestVisibleActorAndTheFirstFoundOnATie) {
  struct Case {
    std::vector<std::string> map;
    std::pair<int, int> struck;
  };
  // Distances from the player, in order: goblin 2 and kobold 3, then imp 3 and kobold 2, then 2
  // for both. Each case rules out a simpler choice: nearest without regard to sight, first found,
  // and last found on a tie.
  const std::vector<Case> cases{
      // The goblin behind the wall is nearer, but unseen.
      {{"#########", "#g#@..k.#", "#########"}, {6, 1}},
      // The imp is found first; the kobold is nearer.
      {{"#########", "#i..@.k.#", "#########"}, {6, 1}},
      // Both at distance 2: the first found keeps the bolt.
      {{"#########", "#.i.@.k.#", "#########"}, {2, 1}},
  };
  for (const auto& [rows, struck] : cases) {
    SCOPED_TRACE(rows[1]);
    Scene s{rows};
    Actor& target = s.actor_at(struck.first, struck.second);
    // Copied before the strike, because death changes the actor's name and the message uses the
    // old one.
    const std::string name = target.name;
    Item& scroll = s.give(proto::lightning_scroll());

    EXPECT_EQ(refusal_of(ItemAction{s.player(), scroll}), "");

    EXPECT_FALSE(target.is_alive());
    // Only the first line is compared, since the death and experience lines follow it.
    EXPECT_EQ(s.messages().at(0), "A lighting bolt strikes the " + name + " with a loud thunder, for 20 damage!");
    EXPECT_EQ(s.map().actors().size(), 2u);  // the player and the one spared
  }
}

// The kobold is only 2 tiles away but behind a wall. That leaves the player, at distance 0, who
// must not be picked as the nearest actor.
TEST(LightningDamageConsumable, WithNoOneElseInSightIsRefusedAndKept) {
  Scene s{{
      "######",
      "#@#k.#",
      "######",
  }};
  Item& scroll = s.give(proto::lightning_scroll());

  EXPECT_EQ(refusal_of(ItemAction{s.player(), scroll}), "No enemy is close enough to strike.");

  EXPECT_EQ(s.player().fighter.hp(), 30);
  EXPECT_EQ(s.actor_at(3, 1).fighter.hp(), 10);
  EXPECT_TRUE(carries(s.player(), scroll));
  EXPECT_EQ(s.log_size(), 0u);
}

// A scroll that needs a target asks for one (the screens show the cursor for it) and acts on the
// tile chosen.
TEST(TargetedConsumables, AskForATargetAndActWhereItIsChosen) {
  struct Case {
    const Item* prototype;
    std::optional<int> radius;  // none: a single target
  };
  for (const Case& c : {Case{&proto::confusion_scroll(), std::nullopt}, Case{&proto::fireball_scroll(), 3}}) {
    SCOPED_TRACE(c.prototype->name);
    Scene s{{
        "######",
        "#.@k.#",
        "######",
    }};
    Item& scroll = s.give(*c.prototype);

    // Called directly, because an ItemAction built with a target would skip the question being
    // tested.
    ItemUse use = scroll.consumable->get_action(s.player());

    EXPECT_EQ(s.last_message(), "Select a target location.");
    EXPECT_TRUE(scenario::same_rgb(s.last_message_color(), color::needs_target));
    // Must stop the test on failure, as std::get below throws when the variant holds something
    // else.
    ASSERT_TRUE(std::holds_alternative<TargetRequest>(use));
    TargetRequest& request = std::get<TargetRequest>(use);
    EXPECT_EQ(request.radius, c.radius);

    // Choosing a tile makes the item's action, aimed there.
    const std::unique_ptr<Action> chosen = request.act({3, 1});
    auto* action = dynamic_cast<ItemAction*>(chosen.get());
    ASSERT_NE(action, nullptr);
    // Addresses are compared, so the action must refer to this very scroll and this player, not to
    // equal copies.
    EXPECT_EQ(&action->item, &scroll);
    EXPECT_EQ(&action->entity, &s.player());
    EXPECT_EQ(action->target_xy, (std::pair{3, 1}));
  }
}

TEST(ConfusionConsumable, WrapsTheTargetsAiAndNestsOnASecondScroll) {
  Scene s{{
      "######",
      "#@.k.#",
      "######",
  }};
  Actor& kobold = s.actor_at(3, 1);
  // Kept as a raw pointer because the scroll moves ownership of the AI into the wrapper. The
  // object itself stays where it is, so its address can be checked afterwards.
  BaseAI* original = kobold.ai.get();

  EXPECT_EQ(refusal_of(ItemAction{s.player(), s.give(proto::confusion_scroll()), std::pair{3, 1}}), "");

  EXPECT_EQ(s.last_message(), "The eyes of the Kobold look vacant, as it starts to stumble around!");
  EXPECT_TRUE(scenario::same_rgb(s.last_message_color(), color::status_effect_applied));
  EXPECT_TRUE(s.player().inventory.items.empty());
  auto* confused = dynamic_cast<ConfusedEnemy*>(kobold.ai.get());
  ASSERT_NE(confused, nullptr);
  EXPECT_EQ(confused->turns_remaining, 10);
  EXPECT_EQ(&confused->entity, &kobold);
  EXPECT_EQ(confused->previous_ai.get(), original);

  // The second scroll wraps the first wrapper instead of replacing it or adding to its turns. The
  // chain is then outer, confused, original, and no earlier AI is lost.
  EXPECT_EQ(refusal_of(ItemAction{s.player(), s.give(proto::confusion_scroll()), std::pair{3, 1}}), "");

  auto* outer = dynamic_cast<ConfusedEnemy*>(kobold.ai.get());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->previous_ai.get(), confused);
  EXPECT_EQ(confused->previous_ai.get(), original);
}

TEST(ConfusionConsumable, RefusesBadTargetsWithoutChangingAnything) {
  struct Case {
    std::pair<int, int> target;
    std::string reason;
  };
  // The player stands at 1, kobolds at 3 and 5, and a wall at 4. The last two targets lie outside
  // the 8 by 3 map and must be refused like unseen tiles, without reading past its edges.
  const std::vector<Case> cases{
      {{1, 1}, "You cannot confuse yourself!"},
      {{2, 1}, "You must select an enemy to target."},
      {{5, 1}, "You cannot target an area that you cannot see."},  // a kobold stands there
      {{6, 1}, "You cannot target an area that you cannot see."},  // an empty unseen tile
      {{-1, 1}, "You cannot target an area that you cannot see."},
      {{3, 7}, "You cannot target an area that you cannot see."},
  };
  for (const auto& [target, reason] : cases) {
    SCOPED_TRACE(reason + " at " + std::to_string(target.first) + "," + std::to_string(target.second));
    Scene s{{
        "########",
        "#@.k#k.#",
        "########",
    }};
    // Without this, the case at (5, 1) would prove nothing: a visible kobold there would be a
    // valid target.
    ASSERT_FALSE(s.map().visible(5, 1));
    Item& scroll = s.give(proto::confusion_scroll());

    EXPECT_EQ(refusal_of(ItemAction{s.player(), scroll, target}), reason);

    EXPECT_TRUE(carries(s.player(), scroll));
    EXPECT_EQ(s.log_size(), 0u);
    // Goes over every actor, the player included, so a refusal that confused someone other than
    // the target would show too.
    for (Actor* actor : s.map().actors()) EXPECT_EQ(dynamic_cast<ConfusedEnemy*>(actor->ai.get()), nullptr);
  }
}

TEST(FireballDamageConsumable, HitsEveryoneWithinTheRadiusThePlayerIncluded) {
  Scene s{{
      "###########",
      "#.@......k#",
      "#.......g.#",
      "#.....k...#",
      "###########",
  }};
  // Centred on (5, 1): the player (2, 1) and the kobold (6, 3) are within 3, the goblin (8, 2)
  // is at 3.16 and the far kobold (9, 1) at 4.
  Actor& near_kobold = s.actor_at(6, 3);
  // Just outside the circle: 3 columns and 1 row away is the square root of 10. Measuring by the
  // larger of the two offsets would give 3 and hit it.
  Actor& goblin = s.actor_at(8, 2);
  Actor& far_kobold = s.actor_at(9, 1);
  Item& scroll = s.give(proto::fireball_scroll());

  EXPECT_EQ(refusal_of(ItemAction{s.player(), scroll, std::pair{5, 1}}), "");

  EXPECT_EQ(s.messages(), (Lines{
                              "The Player is engulfed in a fiery explosion, taking 12 damage!",
                              "The Kobold is engulfed in a fiery explosion, taking 12 damage!",
                              "Kobold is dead!",
                              "You gain 35 experience points.",
                          }));
  // 30 - 12 = 18: the blast takes its full damage, and the player's defense of 1 takes nothing
  // off.
  EXPECT_EQ(s.player().fighter.hp(), 18);
  EXPECT_FALSE(near_kobold.is_alive());
  EXPECT_EQ(goblin.fighter.hp(), 16);
  EXPECT_EQ(far_kobold.fighter.hp(), 10);
  EXPECT_TRUE(s.player().inventory.items.empty());
}

TEST(FireballDamageConsumable, RefusesAnUnseenAreaOrOneWithNobodyInIt) {
  struct Case {
    std::pair<int, int> target;
    std::string reason;
  };
  // The player is at 1, the wall at 10 and the kobold at 11. A blast at (6, 1) is 5 tiles from
  // both, beyond the radius of 3, and (20, 1) is off the map.
  const std::vector<Case> cases{
      {{11, 1}, "You cannot target an area that you cannot see."},  // the kobold behind the wall
      {{20, 1}, "You cannot target an area that you cannot see."},
      {{6, 1}, "There are no targets in the radius."},
  };
  for (const auto& [target, reason] : cases) {
    SCOPED_TRACE(reason);
    Scene s{{
        "#############",
        "#@........#k#",
        "#############",
    }};
    Item& scroll = s.give(proto::fireball_scroll());

    EXPECT_EQ(refusal_of(ItemAction{s.player(), scroll, target}), reason);

    EXPECT_TRUE(carries(s.player(), scroll));
    EXPECT_EQ(s.log_size(), 0u);
    EXPECT_EQ(s.player().fighter.hp(), 30);
    EXPECT_EQ(s.actor_at(11, 1).fighter.hp(), 10);
  }
}

// The blast goes on after the player's death: everyone in it is hit once.
TEST(FireballDamageConsumable, KillingThePlayerFirstStillHitsTheRest) {
  Scene s{{
      "######",
      "#@kk.#",
      "######",
  }};
  Actor& first = s.actor_at(2, 1);
  Actor& second = s.actor_at(3, 1);
  // Less than the 12 damage of the blast, so the player dies while others are still to be hit.
  s.player().fighter.set_hp(5);
  Item& scroll = s.give(proto::fireball_scroll());
  const std::size_t mark = s.log_size();

  // Performed without the helper, so a refusal would fail the test as an uncaught exception.
  ItemAction{s.player(), scroll, std::pair{1, 1}}.perform();

  EXPECT_EQ(s.messages_since(mark), (Lines{
                                        "The Player is engulfed in a fiery explosion, taking 12 damage!",
                                        "You died!",
                                        "The Kobold is engulfed in a fiery explosion, taking 12 damage!",
                                        "Kobold is dead!",
                                        "You gain 35 experience points.",
                                        "The Kobold is engulfed in a fiery explosion, taking 12 damage!",
                                        "Kobold is dead!",
                                        "You gain 35 experience points.",
                                    }));
  EXPECT_FALSE(s.player().is_alive());
  EXPECT_FALSE(first.is_alive());
  EXPECT_FALSE(second.is_alive());
  // The scroll is used up even though its user died from it.
  EXPECT_TRUE(s.player().inventory.items.empty());
}

}  // namespace
