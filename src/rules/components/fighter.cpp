/*
 * Holds an actor's hit points and turns it into a corpse when they run out. Healing and damage
 * both go through set_hp, which clamps the value and calls die for a living owner. die then
 * updates the kill count, the entity, the message log and the player's experience.
 */
#include "components/fighter.hpp"

#include <algorithm>

#include "engine.hpp"
#include "entity.hpp"
#include "save_limits.hpp"
#include "text.hpp"

Fighter::Fighter(int hp, int base_defense, int base_power)
    : max_hp{hp}, base_defense{base_defense}, base_power{base_power}, _hp{hp} {}

Actor& Fighter::owner() const { return static_cast<Actor&>(*parent); }

void Fighter::set_hp(int value) {
  _hp = std::max(0, std::min(value, max_hp));
  if (_hp == 0 && owner().is_alive()) die();
}

int Fighter::defense_bonus() const { return owner().equipment.defense_bonus(); }

int Fighter::power_bonus() const { return owner().equipment.power_bonus(); }

// With 28 of 30 hit points, heal(5) sets 30 and returns 2.
int Fighter::heal(int amount) {
  if (hp() == max_hp) return 0;
  const int new_hp_value = std::min(hp() + amount, max_hp);
  const int amount_recovered = new_hp_value - hp();
  set_hp(new_hp_value);
  return amount_recovered;
}

void Fighter::take_damage(int amount, std::string_view cause) {
  Engine& game = parent->engine();
  // Recorded before set_hp, which may run die; the test picks out the blow that will bring the
  // clamped value to 0.
  if (&owner() == game.player && owner().is_alive() && hp() - amount <= 0) game.cause_of_death = cause;
  set_hp(hp() - amount);
}

void Fighter::die() {
  Actor& actor = owner();
  Engine& game = parent->engine();
  // The message is chosen from the state before any change.
  const bool is_player = &actor == game.player;
  const std::string death_message = is_player ? "You died!" : actor.name + " is dead!";
  const color::Color death_message_color = is_player ? color::player_die : color::enemy_die;

  // Counted up to the save's limits: a kind beyond the most the save holds goes uncounted.
  if (!is_player && (game.kills.contains(actor.name) || game.kills.size() < save_limits::max_kill_kinds)) {
    // Counted before the rename below, so kills are keyed by the living name; a new kind starts at
    // 0.
    std::int64_t& killed = game.kills[actor.name];
    killed = std::min(killed + 1, save_limits::max_kills);
  }

  actor.char_ = U'%';
  actor.color = corpse_color;
  actor.blocks_movement = false;
  // Without its AI the actor is passed over in the enemy turns.
  actor.ai.reset();
  // A name at the save's longest still makes a corpse's name that saves.
  actor.name = utf8_prefix("remains of " + actor.name, save_limits::max_name_bytes);
  actor.render_order = RenderOrder::CORPSE;

  game.message_log.add_message(death_message, death_message_color);
  game.player->level.add_xp(actor.level.xp_given);
}
