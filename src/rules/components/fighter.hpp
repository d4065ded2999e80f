#pragma once
#include <string_view>

#include "color.hpp"
#include "components/base_component.hpp"

class Actor;

// The colour a dead actor's remains are drawn in.
inline constexpr color::Color corpse_color{191, 0, 0};

// Hit points, defense and power of an actor. Every change of hit points is clamped, and the
// owner becomes a corpse the moment they reach 0.

class Fighter : public BaseComponent {
 public:
  Fighter(int hp, int base_defense, int base_power);

  int hp() const { return _hp; }
  void set_hp(int value);  // clamps to [0, max_hp]; at 0 a living owner dies

  int defense_bonus() const;
  int power_bonus() const;
  int defense() const { return base_defense + defense_bonus(); }
  int power() const { return base_power + power_bonus(); }

  // Restores up to `amount` hit points; returns how many were restored. Logs nothing.
  int heal(int amount);
  // Lowers hit points by `amount` (may kill). Logs nothing. A blow that kills the player leaves
  // `cause` (who or what struck it) in the engine for the game's record.
  void take_damage(int amount, std::string_view cause = {});

  Actor& owner() const;

  int max_hp;
  int base_defense;
  int base_power;

 private:
  friend class SaveCodec;  // restores the stored hit points as they were
  friend class Level;      // a level-up raises the hit points with their maximum, which never kills
  void die();

  int _hp;
};
