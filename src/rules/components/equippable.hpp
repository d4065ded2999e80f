/*
 * Describes wearable items as a slot type with two bonuses, each concrete kind fixing its values
 * in its constructor. Copying goes through a template layer that knows the concrete kind, so an
 * item can be cloned through the base class.
 */
#pragma once
#include <memory>
#include <string_view>

#include "components/base_component.hpp"
#include "equipment_types.hpp"

// What an item gives when worn, and in which slot.
class Equippable : public BaseComponent {
 public:
  explicit Equippable(EquipmentType equipment_type, int power_bonus = 0, int defense_bonus = 0)
      : equipment_type{equipment_type}, power_bonus{power_bonus}, defense_bonus{defense_bonus} {}

  virtual std::unique_ptr<Equippable> clone() const = 0;
  // The kind's class name, as stored in save files.
  virtual std::string_view kind() const = 0;

  EquipmentType equipment_type;
  int power_bonus;
  int defense_bonus;
};

// Each kind passes itself as Kind, which makes the static_cast in clone() valid and lets the copy
// keep its full type. A new kind must derive from EquippableKind of itself.
template <class Kind>
class EquippableKind : public Equippable {
 public:
  using Equippable::Equippable;
  std::unique_ptr<Equippable> clone() const override {
    auto copy = std::make_unique<Kind>(static_cast<const Kind&>(*this));
    // The copied parent would still point at the original's owner, so it is cleared until the new
    // owner sets it.
    copy->parent = nullptr;
    return copy;
  }
};

class Dagger : public EquippableKind<Dagger> {
 public:
  // Power 2, defense 0; worn with ChainMail the totals are 2 and 3.
  Dagger() : EquippableKind{EquipmentType::WEAPON, 2, 0} {}
  std::string_view kind() const override { return "Dagger"; }
};

class Sword : public EquippableKind<Sword> {
 public:
  Sword() : EquippableKind{EquipmentType::WEAPON, 4, 0} {}
  std::string_view kind() const override { return "Sword"; }
};

class LeatherArmor : public EquippableKind<LeatherArmor> {
 public:
  LeatherArmor() : EquippableKind{EquipmentType::ARMOR, 0, 1} {}
  std::string_view kind() const override { return "LeatherArmor"; }
};

class ChainMail : public EquippableKind<ChainMail> {
 public:
  ChainMail() : EquippableKind{EquipmentType::ARMOR, 0, 3} {}
  std::string_view kind() const override { return "ChainMail"; }
};
