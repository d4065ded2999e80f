/*
 * Banks experience and announces when a level is due, while the level itself rises only when one
 * of the three stat increases is applied, each ending in increase_level().
 */
#include "components/level.hpp"

#include <string>

#include "engine.hpp"
#include "entity.hpp"

Level::Level(int current_level, int current_xp, int level_up_base, int level_up_factor, int xp_given)
    : current_level{current_level},
      current_xp{current_xp},
      level_up_base{level_up_base},
      level_up_factor{level_up_factor},
      xp_given{xp_given} {}

// The cast is unchecked, so parent must already point to an Actor.
Actor& Level::owner() const { return static_cast<Actor&>(*parent); }

void Level::add_xp(int xp) {
  // A zero level_up_base keeps an actor from gaining experience at all.
  if (xp == 0 || level_up_base == 0) return;
  current_xp += xp;
  MessageLog& log = engine().message_log;
  log.add_message("You gain " + std::to_string(xp) + " experience points.");
  if (requires_level_up()) log.add_message("You advance to level " + std::to_string(current_level + 1) + "!");
}

void Level::increase_level() {
  // Spends only the threshold, so any surplus carries over: 230 points against a threshold of 200
  // leave 30.
  current_xp -= experience_to_next_level();
  current_level += 1;
}

void Level::increase_max_hp(int amount) {
  Fighter& fighter = owner().fighter;
  fighter.max_hp += amount;
  fighter.set_hp(fighter.hp() + amount);
  engine().message_log.add_message("Your health improves!");
  increase_level();
}

void Level::increase_power(int amount) {
  owner().fighter.base_power += amount;
  engine().message_log.add_message("You feel stronger!");
  increase_level();
}

void Level::increase_defense(int amount) {
  owner().fighter.base_defense += amount;
  engine().message_log.add_message("Your movements are getting swifter!");
  increase_level();
}
