#include "components/consumable.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "actions.hpp"
#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "save_limits.hpp"

namespace {
// The links of an AI chain: each confusion and what it wraps.
std::size_t ai_links(const BaseAI* ai) {
  std::size_t links = 0;
  for (; ai; ++links) {
    const auto* confused = dynamic_cast<const ConfusedEnemy*>(ai);
    ai = confused ? confused->previous_ai.get() : nullptr;
  }
  return links;
}

// Out-of-bounds targets count as unseen, so the visibility grid is never read outside the floor.
bool target_is_visible(const GameMap& map, std::pair<int, int> target) {
  const auto [x, y] = target;
  return map.in_bounds(x, y) && map.visible(x, y);
}

// Who stands where an item is aimed, asked of the floor: a consumable reads its ItemAction as
// the user and the tile, and calls none of it.
Actor* actor_at(const GameMap& map, std::pair<int, int> target) {
  return map.get_actor_at_location(target.first, target.second);
}

// What the item does at the tile the player chooses.
TargetCallback aim_item_at(Actor& consumer, Item& item) {
  return [&consumer, &item](std::pair<int, int> xy) -> std::unique_ptr<Action> {
    return std::make_unique<ItemAction>(consumer, item, xy);
  };
}
}  // namespace

Item& Consumable::item() const { return static_cast<Item&>(*parent); }

ItemUse Consumable::get_action(Actor& consumer) { return std::make_unique<ItemAction>(consumer, item()); }

std::unique_ptr<Item> Consumable::consume() {
  auto* inventory = dynamic_cast<Inventory*>(item().parent);
  if (!inventory) return nullptr;
  return inventory->take(item());
}

std::unique_ptr<Item> HealingConsumable::activate(ItemAction& action) {
  Actor& consumer = action.entity;
  const int amount_recovered = consumer.fighter.heal(amount);
  if (amount_recovered <= 0) throw Impossible("Your health is already full.");
  parent->engine().message_log.add_message(
      "You consume the " + item().name + ", and recover " + std::to_string(amount_recovered) + " HP!",
      color::health_recovered);
  return consume();
}

std::unique_ptr<Item> LightningDamageConsumable::activate(ItemAction& action) {
  Actor& consumer = action.entity;
  const GameMap& map = *parent->engine().game_map;
  Actor* target = nullptr;
  double closest_distance = maximum_range + 1.0;
  for (Actor* actor : map.actors()) {
    if (actor == &consumer || !target_is_visible(map, {actor->x, actor->y})) continue;
    const double distance = consumer.distance(actor->x, actor->y);
    // Strictly closer, so of two at the same distance the first one found keeps the bolt.
    if (distance < closest_distance) {
      target = actor;
      closest_distance = distance;
    }
  }
  if (!target) throw Impossible("No enemy is close enough to strike.");
  // Logged before the damage, so a death's lines follow the strike.
  parent->engine().message_log.add_message("A lighting bolt strikes the " + target->name +
                                           " with a loud thunder, for " + std::to_string(damage) + " damage!");
  target->fighter.take_damage(damage);
  return consume();
}

ItemUse ConfusionConsumable::get_action(Actor& consumer) {
  parent->engine().message_log.add_message("Select a target location.", color::needs_target);
  return TargetRequest{std::nullopt, aim_item_at(consumer, item())};
}

std::unique_ptr<Item> ConfusionConsumable::activate(ItemAction& action) {
  Actor& consumer = action.entity;
  const GameMap& map = *parent->engine().game_map;
  Actor* target = actor_at(map, action.target_xy);
  if (!target_is_visible(map, action.target_xy)) throw Impossible("You cannot target an area that you cannot see.");
  if (!target) throw Impossible("You must select an enemy to target.");
  if (target == &consumer) throw Impossible("You cannot confuse yourself!");
  parent->engine().message_log.add_message(
      "The eyes of the " + target->name + " look vacant, as it starts to stumble around!",
      color::status_effect_applied);
  // The confusion wraps whatever drove the target, a confusion included, and restores it later;
  // a chain as deep as a save holds has its outermost confusion last longer instead.
  auto* outer = dynamic_cast<ConfusedEnemy*>(target->ai.get());
  if (outer && ai_links(outer) >= save_limits::max_ai_depth) {
    outer->turns_remaining = static_cast<int>(
        std::min<std::int64_t>(std::int64_t{outer->turns_remaining} + number_of_turns, save_limits::max_stat));
  } else {
    target->ai = std::make_unique<ConfusedEnemy>(*target, std::move(target->ai), number_of_turns);
  }
  return consume();
}

ItemUse FireballDamageConsumable::get_action(Actor& consumer) {
  parent->engine().message_log.add_message("Select a target location.", color::needs_target);
  return TargetRequest{radius, aim_item_at(consumer, item())};
}

std::unique_ptr<Item> FireballDamageConsumable::activate(ItemAction& action) {
  const auto [target_x, target_y] = action.target_xy;
  Engine& game = parent->engine();
  if (!target_is_visible(*game.game_map, action.target_xy))
    throw Impossible("You cannot target an area that you cannot see.");
  // Everyone alive when the blast goes off is hit once: the list is taken before the first
  // death, and a death (even the player's) does not stop the others from being reached.
  const std::vector<Actor*> caught = game.game_map->actors();
  bool targets_hit = false;
  for (Actor* actor : caught) {
    if (actor->distance(target_x, target_y) > radius) continue;
    game.message_log.add_message("The " + actor->name + " is engulfed in a fiery explosion, taking " +
                                 std::to_string(damage) + " damage!");
    actor->fighter.take_damage(damage, item().name);
    targets_hit = true;
  }
  if (!targets_hit) throw Impossible("There are no targets in the radius.");
  return consume();
}
