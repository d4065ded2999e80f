/*
 * Holds the two worn-item pointers and sums what they give. Both slots may be null.
 */
#pragma once
#include <string>

#include "components/base_component.hpp"

class Actor;
class Item;

enum class EquipmentSlot { weapon, armor };

// The weapon and armor slots. Slots refer to items that stay in the owner's inventory.
class Equipment : public BaseComponent {
 public:
  explicit Equipment(Item* weapon = nullptr, Item* armor = nullptr) : weapon{weapon}, armor{armor} {}

  int power_bonus() const;
  int defense_bonus() const;

  // Compares addresses, so another item of the same kind does not count as worn.
  bool item_is_equipped(const Item& item) const { return weapon == &item || armor == &item; }

  void toggle_equip(Item& equippable_item, bool add_message = true);
  void equip_to_slot(EquipmentSlot slot, Item& item, bool add_message);
  void unequip_from_slot(EquipmentSlot slot, bool add_message);
  void equip_message(const std::string& item_name);
  void unequip_message(const std::string& item_name);

  // Returns a reference to the pointer itself, so assigning to slot(which) changes the weapon or
  // armor member.
  Item*& slot(EquipmentSlot which) { return which == EquipmentSlot::weapon ? weapon : armor; }

  Item* weapon;
  Item* armor;
};
