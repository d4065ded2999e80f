#pragma once
#include "components/base_component.hpp"

class Actor;

// Character level and experience. The level rises only through the three attribute increases.
class Level : public BaseComponent {
 public:
  explicit Level(int current_level = 1, int current_xp = 0, int level_up_base = 0, int level_up_factor = 150,
                 int xp_given = 0);

  int experience_to_next_level() const { return level_up_base + current_level * level_up_factor; }
  bool requires_level_up() const { return current_xp > experience_to_next_level(); }

  void add_xp(int xp);
  void increase_level();
  void increase_max_hp(int amount = 20);
  void increase_power(int amount = 1);
  void increase_defense(int amount = 1);

  Actor& owner() const;

  int current_level;
  int current_xp;
  int level_up_base;  // 0 marks an actor that never gains experience
  int level_up_factor;
  int xp_given;  // awarded to the player when the owner dies
};
