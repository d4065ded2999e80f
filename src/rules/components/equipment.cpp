/*
 * Tracks an actor's worn weapon and armor and sums their bonuses. Bonuses are read from the slots
 * on every call, so a swap counts at once. toggle_equip picks the slot and leaves the change to
 * equip_to_slot or unequip_from_slot.
 */
#include "components/equipment.hpp"

#include "engine.hpp"
#include "entity.hpp"

namespace {
// An empty slot, or an item without an Equippable, adds 0.
int bonus_of(const Item* item, int Equippable::*bonus) {
  return item && item->equippable ? (*item->equippable).*bonus : 0;
}
}  // namespace

int Equipment::power_bonus() const {
  return bonus_of(weapon, &Equippable::power_bonus) + bonus_of(armor, &Equippable::power_bonus);
}

int Equipment::defense_bonus() const {
  return bonus_of(weapon, &Equippable::defense_bonus) + bonus_of(armor, &Equippable::defense_bonus);
}

void Equipment::equip_message(const std::string& item_name) {
  parent->engine().message_log.add_message("You equip the " + item_name + ".");
}

void Equipment::unequip_message(const std::string& item_name) {
  parent->engine().message_log.add_message("You remove the " + item_name + ".");
}

void Equipment::equip_to_slot(EquipmentSlot which, Item& item, bool add_message) {
  if (slot(which)) unequip_from_slot(which, add_message);
  slot(which) = &item;
  if (add_message) equip_message(item.name);
}

// With add_message the slot must be filled, since the item's name is read from it before it is
// cleared.
void Equipment::unequip_from_slot(EquipmentSlot which, bool add_message) {
  if (add_message) unequip_message(slot(which)->name);
  slot(which) = nullptr;
}

void Equipment::toggle_equip(Item& equippable_item, bool add_message) {
  const bool is_weapon =
      equippable_item.equippable && equippable_item.equippable->equipment_type == EquipmentType::WEAPON;
  const EquipmentSlot which = is_weapon ? EquipmentSlot::weapon : EquipmentSlot::armor;
  if (slot(which) == &equippable_item)
    unequip_from_slot(which, add_message);
  else
    equip_to_slot(which, equippable_item, add_message);
}
