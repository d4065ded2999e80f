#pragma once
// What using an item does. A consumed item is handed back to the caller by `activate`, so it
// stays valid until the ItemAction that used it has returned.
#include <memory>
#include <string_view>

#include "components/base_component.hpp"
#include "item_use.hpp"

class Actor;
class Item;
class ItemAction;

class Consumable : public BaseComponent {
 public:
  // The action that using the item leads to, or the target it asks for first.
  virtual ItemUse get_action(Actor& consumer);
  // Applies the effect or throws Impossible before changing anything. Returns the item when it
  // was used up (the caller keeps it alive until it is done), else null.
  virtual std::unique_ptr<Item> activate(ItemAction& action) = 0;
  // Takes the item out of the inventory that holds it and hands it over.
  std::unique_ptr<Item> consume();

  virtual std::unique_ptr<Consumable> clone() const = 0;
  // The kind's class name, as stored in save files.
  virtual std::string_view kind() const = 0;

  Item& item() const;
};

template <class Kind>
class ConsumableKind : public Consumable {
 public:
  std::unique_ptr<Consumable> clone() const override {
    auto copy = std::make_unique<Kind>(static_cast<const Kind&>(*this));
    copy->parent = nullptr;
    return copy;
  }
};

class HealingConsumable : public ConsumableKind<HealingConsumable> {
 public:
  explicit HealingConsumable(int amount) : amount{amount} {}
  std::unique_ptr<Item> activate(ItemAction& action) override;
  std::string_view kind() const override { return "HealingConsumable"; }
  int amount;
};

class LightningDamageConsumable : public ConsumableKind<LightningDamageConsumable> {
 public:
  LightningDamageConsumable(int damage, int maximum_range) : damage{damage}, maximum_range{maximum_range} {}
  std::unique_ptr<Item> activate(ItemAction& action) override;
  std::string_view kind() const override { return "LightningDamageConsumable"; }
  int damage;
  int maximum_range;
};

class ConfusionConsumable : public ConsumableKind<ConfusionConsumable> {
 public:
  explicit ConfusionConsumable(int number_of_turns) : number_of_turns{number_of_turns} {}
  ItemUse get_action(Actor& consumer) override;
  std::unique_ptr<Item> activate(ItemAction& action) override;
  std::string_view kind() const override { return "ConfusionConsumable"; }
  int number_of_turns;
};

class FireballDamageConsumable : public ConsumableKind<FireballDamageConsumable> {
 public:
  FireballDamageConsumable(int damage, int radius) : damage{damage}, radius{radius} {}
  ItemUse get_action(Actor& consumer) override;
  std::unique_ptr<Item> activate(ItemAction& action) override;
  std::string_view kind() const override { return "FireballDamageConsumable"; }
  int damage;
  int radius;
};
