#include "components/level.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine.hpp"
#include "entity.hpp"
#include "save_limits.hpp"

namespace {
// Experience, levels and stats stop at the largest a save holds, so that no turn can leave a
// game the loader would refuse; below those limits every rule is unchanged.
int raised(int value, std::int64_t amount, std::int64_t limit) {
  // A value already above the limit is kept, not lowered: with limit 100, 120 plus 5 gives 120,
  // while 98 plus 5 gives 100.
  return static_cast<int>(std::min<std::int64_t>(value + amount, std::max<std::int64_t>(value, limit)));
}
}  // namespace

Level::Level(int current_level, int current_xp, int level_up_base, int level_up_factor, int xp_given)
    : current_level{current_level},
      current_xp{current_xp},
      level_up_base{level_up_base},
      level_up_factor{level_up_factor},
      xp_given{xp_given} {}

Actor& Level::owner() const { return static_cast<Actor&>(*parent); }

void Level::add_xp(int xp) {
  if (xp == 0 || level_up_base == 0) return;
  current_xp = raised(current_xp, xp, save_limits::max_xp);
  MessageLog& log = parent->engine().message_log;
  log.add_message("You gain " + std::to_string(xp) + " experience points.");
  if (requires_level_up()) log.add_message("You advance to level " + std::to_string(current_level + 1) + "!");
}

void Level::increase_level() {
  // Pay before raising the level, because the cost depends on it: at level 1 with base 200 and
  // factor 150, 351 points leave 1. Raising first would charge 500.
  current_xp -= experience_to_next_level();
  current_level = raised(current_level, 1, save_limits::max_level);
}

void Level::increase_max_hp(int amount) {
  Fighter& fighter = owner().fighter;
  fighter.max_hp = raised(fighter.max_hp, amount, save_limits::max_stat);
  // The hit points rise with their maximum. A rise is no blow, so there is no death to check:
  // they are written here rather than through Fighter::set_hp, whose deaths pay a Level.
  fighter._hp = std::clamp(fighter._hp + amount, 0, fighter.max_hp);
  parent->engine().message_log.add_message("Your health improves!");
  increase_level();
}

void Level::increase_power(int amount) {
  Fighter& fighter = owner().fighter;
  fighter.base_power = raised(fighter.base_power, amount, save_limits::max_stat);
  parent->engine().message_log.add_message("You feel stronger!");
  increase_level();
}

void Level::increase_defense(int amount) {
  Fighter& fighter = owner().fighter;
  fighter.base_defense = raised(fighter.base_defense, amount, save_limits::max_stat);
  parent->engine().message_log.add_message("Your movements are getting swifter!");
  increase_level();
}
