/*
 * Carries out the actions against the engine, which is reached through the acting entity's map.
 * Where a perform here refuses, it throws Impossible with the text that says why, ahead of its own
 * changes. BumpAction decides between the two directional deeds by looking for an actor on the
 * destination tile, then runs the chosen one on the spot.
 */
#include "actions.hpp"

#include <cctype>
#include <string>

#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "save_limits.hpp"
#include "text.hpp"

Engine& Action::engine() const { return entity.gamemap().engine; }

void PickupAction::perform() {
  const int actor_x = entity.x;
  const int actor_y = entity.y;
  Inventory& inventory = entity.inventory;
  GameMap& map = *engine().game_map;
  for (Item* item : map.items()) {
    if (item->x != actor_x || item->y != actor_y) continue;
    // Checked only once an item is found, so a full inventory on a bare tile still reports that
    // nothing is here. It comes before the take, so a refused item stays on the floor.
    if (static_cast<int>(inventory.items.size()) >= inventory.capacity) throw Impossible("Your inventory is full.");
    // Ownership passes from the map through `owned` to the inventory; `item` goes on pointing at
    // the same object for the message.
    auto owned = map.entities.take(*item);
    item->parent = &inventory;
    inventory.append(std::unique_ptr<Item>{static_cast<Item*>(owned.release())});
    engine().message_log.add_message("You picked up the " + item->name + "!");
    // One item is picked up per action, and the loop does not go on after the map has lost an
    // entity.
    return;
  }
  throw Impossible("There is nothing here to pick up.");
}

ItemAction::ItemAction(Actor& entity, Item& item, std::optional<std::pair<int, int>> target)
    : Action{entity}, item{item}, target_xy{target.value_or(std::pair{entity.x, entity.y})} {}

Actor* ItemAction::target_actor() const {
  return engine().game_map->get_actor_at_location(target_xy.first, target_xy.second);
}

void ItemAction::perform() {
  // An item with no consumable does nothing here, and is not refused.
  if (!item.consumable) return;
  // A used-up item is handed back here and lives until this function returns.
  auto consumed = item.consumable->activate(*this);
}

void DropItem::perform() {
  // A floor holds at most what its save can: a full one takes nothing more.
  if (entity.gamemap().entities.size() >= save_limits::max_entities)
    throw Impossible("There is no room to drop it here.");
  // Taken off while the inventory still holds it, so the equipment is not left with a dropped
  // item. The room check comes first, so a refusal leaves it worn.
  if (entity.equipment.item_is_equipped(item)) entity.equipment.toggle_equip(item);
  entity.inventory.drop(item);
}

void EquipAction::perform() { entity.equipment.toggle_equip(item); }

void TakeStairsAction::perform() {
  Engine& game = engine();
  if (std::pair{entity.x, entity.y} != game.game_map->downstairs_location)
    throw Impossible("There are no stairs here.");
  game.game_world->generate_floor();
  game.message_log.add_message("You descend the staircase.", color::descend);
}

// Worked out from where the actor stands at the call: from (10, 5) with dx -1 and dy 1 it gives
// (9, 6).
std::pair<int, int> ActionWithDirection::dest_xy() const { return {entity.x + dx, entity.y + dy}; }

Entity* ActionWithDirection::blocking_entity() const {
  const auto [x, y] = dest_xy();
  return engine().game_map->get_blocking_entity_at_location(x, y);
}

Actor* ActionWithDirection::target_actor() const {
  const auto [x, y] = dest_xy();
  return engine().game_map->get_actor_at_location(x, y);
}

void MeleeAction::perform() {
  Actor* target = target_actor();
  if (!target) throw Impossible("Nothing to attack.");
  Engine& game = engine();
  // Power 5 against defense 2 deals 3. Power 2 against defense 3 gives -1, which takes the branch
  // without damage and never reaches take_damage.
  const int damage = entity.fighter.power() - target->fighter.defense();
  const std::string description = capitalize(entity.name) + " attacks " + target->name;
  const color::Color attack_color = &entity == game.player ? color::player_atk : color::enemy_atk;
  if (damage > 0) {
    // Logged before the blow lands, so a death's lines follow it.
    game.message_log.add_message(description + " for " + std::to_string(damage) + " hit points.", attack_color);
    target->fighter.take_damage(damage, entity.name);
  } else {
    game.message_log.add_message(description + " but does no damage.", attack_color);
  }
}

void MovementAction::perform() {
  const auto [x, y] = dest_xy();
  const GameMap& map = *engine().game_map;
  // Bounds first, so the tile grid is never read outside the map.
  if (!map.in_bounds(x, y) || !map.tiles(x, y).walkable || map.get_blocking_entity_at_location(x, y))
    throw Impossible("That way is blocked.");
  entity.move(dx, dy);
}

// With no actor in the way the step is tried, so a wall or a blocking entity that is not an actor
// is refused by MovementAction.
void BumpAction::perform() {
  if (target_actor())
    MeleeAction{entity, dx, dy}.perform();
  else
    MovementAction{entity, dx, dy}.perform();
}
